/*
 * Turns dates, times and decimals into display text, and decides from a column's name and scale
 * whether it holds money.
 */
#include "foundation/Formats.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace zandor {

QString formatDate(const QDate& d) { return d.toString(QLatin1String(kDateFormat)); }
QString formatTime(const QTime& t) { return t.toString(QLatin1String(kTimeFormat)); }
QString formatDateTime(const QDateTime& dt) { return dt.toString(QLatin1String(kDateTimeFormat)); }
QString formatMoney(const Decimal& v) { return v.rounded(kMoneyDecimals).toString(kMoneyDecimals); }

QString formatNumber(const Decimal& v, int scale) { return scale == kMoneyDecimals ? formatMoney(v) : v.toString(); }

bool isMoneyColumn(const QString& name, int scale) {
  const QString n = name.trimmed().toLower();
  // Tested before the scale, so a discount column with kMoneyDecimals places is still not money;
  // lowercasing makes Discount match too.
  if (n.contains(QLatin1String("discount"))) return false;
  return scale == kMoneyDecimals || n == QLatin1String("price") || n == QLatin1String("book_price") ||
         n.contains(QLatin1String("money"));
}

}  // namespace zandor
