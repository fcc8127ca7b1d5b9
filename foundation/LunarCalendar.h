#pragma once
// Chinese lunisolar dates for the calendar window, computed by ICU's Chinese
// calendar (astronomical new moons and solar terms at UTC+8) rather than a
// table of our own, so years beyond any table stay right.
#include <QDate>
#include <QString>

namespace zandor {

struct LunarDate {
  bool valid = false;
  int cycleYear = 0;  // 1..60 in the sexagenary cycle, 1 = 甲子
  int month = 0;      // 1..12
  bool leapMonth = false;
  int day = 0;        // 1..30

  QString yearName() const;   // "丙午"
  QString zodiac() const;     // "马"
  QString monthName() const;  // "正月", "闰二月", "冬月", "腊月"
  QString dayName() const;    // "初一", "廿九", "三十"
  // "丙午(马)年正月初一"
  QString text() const;
  // What a day's cell shows under its number: the month's name on its first
  // day, else the day's name.
  QString cellText() const;
};

// The lunar date of a Gregorian day; invalid for an invalid date or when ICU
// cannot give one.
LunarDate lunarDate(QDate date);

}  // namespace zandor
