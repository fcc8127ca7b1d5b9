/*
 * Adds up the bills of a period with one query per entry of a fixed table, and puts the two sums
 * of entry r at places 2r and 2r + 1 of the array. The label texts are made from that array alone,
 * so the order of the entries decides which label shows which figure.
 */
#include "app/TurnoverBoard.h"

#include <QDateTime>

#include "foundation/Query.h"

namespace {
struct Row {
  const char* table;
  const char* ctype;   // empty: no kind condition
  bool byWarehouse;    // the order tables are never filtered by warehouse
};
// One row per pair of labels, in the order of the board.
const Row kRows[7] = {
    {"sal_sellmaster", "L", true},  {"sal_sellmaster", "T", true},  {"sal_ordermaster", "", false},
    {"pur_loadmaster", "L", true},  {"pur_ordermaster", "", false}, {"sal_sellmaster", "R", true},
    {"pur_loadmaster", "R", true},
};
}  // namespace

TurnoverBoard TurnoverBoard::compute(const QDate& from, const QDate& to, const std::optional<QString>& libNo) {
  TurnoverBoard b;
  const QDateTime begin(from, QTime(0, 0));
  const QDateTime end(to.addDays(1), QTime(0, 0));
  for (int r = 0; r < 7; ++r) {
    const Row& row = kRows[r];
    // A table name cannot be a bound parameter, so it goes into the text; it comes only from the
    // constants above.
    QString sql = QStringLiteral("select sum(money_m) as m, sum(money_s) as s from %1 where order_date >= ? and order_date < ?")
                      .arg(QLatin1String(row.table));
    QVariantList params{begin, end};
    if (*row.ctype) {
      sql += QStringLiteral(" and ctype = ?");
      params << QString::fromLatin1(row.ctype);
    }
    if (row.byWarehouse && libNo) {
      sql += QStringLiteral(" and cast(lib_no as varchar) = ?");
      params << *libNo;
    }
    TbtAdoQuery q;
    if (!q.OpenSQL(sql, params) || q.eof()) continue;  // a table this database lacks counts as no bills
    // Over no rows SQL's sum is null, not 0: the place stays empty and its label reads "0" instead
    // of "0.00".
    if (!q.isNull(QStringLiteral("m"))) b.sums[2 * r] = q.dec(QStringLiteral("m"));
    if (!q.isNull(QStringLiteral("s"))) b.sums[2 * r + 1] = q.dec(QStringLiteral("s"));
  }
  return b;
}

QString TurnoverBoard::labelText(int i) const {
  const QString prefix = i % 2 == 0 ? QStringLiteral("码洋：") : QStringLiteral("实洋：");
  if (i < 0 || i >= 14 || !sums[i]) return prefix + u'0';
  // Pads to eight characters, so 12.5 becomes "   12.50"; a longer number is not cut.
  return prefix + sums[i]->rounded(2).toString(2).rightJustified(8, u' ');
}
