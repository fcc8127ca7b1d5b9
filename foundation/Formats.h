#pragma once
// The program's fixed formats for dates, times and money (independent of the
// workstation's locale), shared by windows and the rules that write texts.
#include <QString>

#include "foundation/Decimal.h"

class QDate;
class QDateTime;
class QTime;

namespace zandor {
inline constexpr const char* kDateFormat = "yyyy/MM/dd";
inline constexpr const char* kTimeFormat = "HH:mm:ss";
inline constexpr const char* kDateTimeFormat = "yyyy/MM/dd HH:mm:ss";
inline constexpr int kMoneyDecimals = 2;

QString formatDate(const QDate& d);
QString formatTime(const QTime& t);
QString formatDateTime(const QDateTime& dt);
QString formatMoney(const Decimal& v);
// A number of a column declared with `scale` decimals: amounts (two
// decimals) with both decimals, as money shows everywhere ("73.50", never
// "73.5"); any other number with its exact digits.
QString formatNumber(const Decimal& v, int scale);
// Whether a numeric column of a list is money, shown with two decimals: an
// amount (declared with two decimals), a price ("price", "book_price"), or
// an amount a statement computes without a declared scale (a name with
// "money"). Discounts, rates and quantities keep their own form; so do the
// book's "..._price" columns, which hold discounts.
bool isMoneyColumn(const QString& name, int scale);
}  // namespace zandor
