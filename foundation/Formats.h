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
}  // namespace zandor
