#include "foundation/Formats.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace zandor {

QString formatDate(const QDate& d) { return d.toString(QLatin1String(kDateFormat)); }
QString formatTime(const QTime& t) { return t.toString(QLatin1String(kTimeFormat)); }
QString formatDateTime(const QDateTime& dt) { return dt.toString(QLatin1String(kDateTimeFormat)); }
QString formatMoney(const Decimal& v) { return v.rounded(kMoneyDecimals).toString(kMoneyDecimals); }

}  // namespace zandor
