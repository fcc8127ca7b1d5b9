/*
 * Converts a Gregorian day to a Chinese lunar date through ICU and spells it in Chinese
 * characters. lunarDate() fills a LunarDate only after the ICU values have passed their range
 * checks; otherwise it returns the default one with valid false. The naming methods index the
 * constant tables with those numbers and give an empty string for an invalid date.
 */
#include "foundation/LunarCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>

#include <memory>

namespace zandor {
namespace {
const char16_t* const kStems[] = {u"甲", u"乙", u"丙", u"丁", u"戊", u"己", u"庚", u"辛", u"壬", u"癸"};
const char16_t* const kBranches[] = {u"子", u"丑", u"寅", u"卯", u"辰", u"巳",
                                     u"午", u"未", u"申", u"酉", u"戌", u"亥"};
const char16_t* const kAnimals[] = {u"鼠", u"牛", u"虎", u"兔", u"龙", u"蛇",
                                    u"马", u"羊", u"猴", u"鸡", u"狗", u"猪"};
const char16_t* const kMonths[] = {u"正", u"二", u"三", u"四", u"五", u"六",
                                   u"七", u"八", u"九", u"十", u"冬", u"腊"};
const char16_t* const kDigits[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十"};

QString s(const char16_t* t) { return QString::fromUtf16(t); }

constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr int kChinaOffsetMs = 8 * 3600 * 1000;
}  // namespace

QString LunarDate::yearName() const {
  if (!valid) return {};
  // Stem and branch advance together with periods of 10 and 12, so the pair repeats after 60
  // years: cycleYear 43 gives 42 % 10 = 2 and 42 % 12 = 6, which is 丙午.
  return s(kStems[(cycleYear - 1) % 10]) + s(kBranches[(cycleYear - 1) % 12]);
}

QString LunarDate::zodiac() const { return valid ? s(kAnimals[(cycleYear - 1) % 12]) : QString(); }

QString LunarDate::monthName() const {
  if (!valid) return {};
  return (leapMonth ? QStringLiteral("闰") : QString()) + s(kMonths[month - 1]) + QStringLiteral("月");
}

QString LunarDate::dayName() const {
  if (!valid) return {};
  if (day <= 10) return QStringLiteral("初") + s(kDigits[day - 1]);
  if (day < 20) return QStringLiteral("十") + s(kDigits[day - 11]);
  if (day == 20) return QStringLiteral("二十");
  if (day < 30) return QStringLiteral("廿") + s(kDigits[day - 21]);
  return QStringLiteral("三十");
}

QString LunarDate::text() const {
  if (!valid) return {};
  return yearName() + u'(' + zodiac() + QStringLiteral(")年") + monthName() + dayName();
}

QString LunarDate::cellText() const { return day == 1 ? monthName() : dayName(); }

LunarDate lunarDate(QDate date) {
  LunarDate r;
  if (!date.isValid()) return r;
  UErrorCode st = U_ZERO_ERROR;
  // The Chinese calendar counts days in China's time; noon there is well
  // inside the day whatever the workstation's zone.
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(
      new icu::SimpleTimeZone(kChinaOffsetMs, icu::UnicodeString(u"UTC+8")), icu::Locale("zh_CN@calendar=chinese"),
      st));
  if (U_FAILURE(st) || !cal) return r;
  // 1970-01-01 is Julian day 2440588, so it gives 0 days plus 12 hours minus 8 hours: 04:00 UTC,
  // noon in China.
  const UDate noon =
      static_cast<UDate>((date.toJulianDay() - kUnixEpochJulianDay) * 86400000.0 + 12 * 3600000.0 - kChinaOffsetMs);
  cal->setTime(noon, st);
  const int year = cal->get(UCAL_YEAR, st);
  const int month = cal->get(UCAL_MONTH, st) + 1;
  const int leap = cal->get(UCAL_IS_LEAP_MONTH, st);
  const int day = cal->get(UCAL_DATE, st);
  // ICU calls do nothing once st holds an error, so one test covers setTime and the four reads.
  // The ranges keep the name tables from being read past their ends.
  if (U_FAILURE(st) || year < 1 || year > 60 || month < 1 || month > 12 || day < 1 || day > 30) return r;
  r.valid = true;
  r.cycleYear = year;
  r.month = month;
  r.leapMonth = leap != 0;
  r.day = day;
  return r;
}

}  // namespace zandor
