/*
 * Decides whether a warehouse transfer's header is acceptable, whether a line exceeds the stock
 * and whether the other side's number is already used; it also derives exchange file names and
 * builds the transfer query. The checks read the database and return their verdict, leaving
 * messages and saving to the caller. kExportMarker ties exchangeFileName() and respNoFromPath()
 * together: one writes it into the name, the other searches for it. transferQuerySql() runs
 * nothing and returns the text with its values in placeholder order.
 */
#include "inventory/TransferRules.h"

#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/files/Files.h"

namespace zandor::inventory {

namespace {
// Changing this text would make respNoFromPath() return empty for files named with the earlier
// marker.
const QString kExportMarker = QStringLiteral("调拨单导出");

bool warehouseExists(QSqlDatabase db, int libNo) {
  TbtAdoQuery q(db);
  return q.OpenSQL(QStringLiteral("select 1 from bas_libinfo where lib_no = ?"), QVariantList{libNo}) && !q.eof();
}
}  // namespace

QString transferHeaderRefusal(QSqlDatabase db, const QVariant& outLib, const QVariant& inLib) {
  bool outOk = false;
  bool inOk = false;
  const int out = outLib.toString().trimmed().toInt(&outOk);
  const int in = inLib.toString().trimmed().toInt(&inOk);
  // An empty or non-numeric choice fails the conversion and counts as no warehouse chosen, before
  // the database is asked.
  if (!outOk || !inOk) return QStringLiteral("请先选择仓库!");
  if (!warehouseExists(db, out) || !warehouseExists(db, in)) return QStringLiteral("无法取得仓库资料");
  if (out == in) return QStringLiteral("请更换仓库!");
  return {};
}

long long warehouseStock(QSqlDatabase db, long long bookId, int libNo) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select coalesce(sum(lib), 0) as lib from vwbookinfo where book_id = ? and lib_no = ?"),
                 QVariantList{bookId, libNo}) ||
      q.eof())
    return 0;
  // The view can hold several rows for one book and warehouse; the sum covers them all, and
  // coalesce turns no rows into 0.
  return q.value(QStringLiteral("lib")).toLongLong();
}

bool transferStockShort(QSqlDatabase db, long long bookId, int outLib, long long qty) {
  // The setting is tested first, so a workstation with the alarm off skips the stock query.
  if (zandor::settings::settingOn(zandor::settings::LibNoAlarm)) return false;
  // Taking out exactly the whole stock is not short: with 5 in stock, a quantity of 5 passes and 6
  // is reported.
  return warehouseStock(db, bookId, outLib) < qty;
}

bool respNoTaken(QSqlDatabase db, const QString& respNo, const QString& ownOrderNo) {
  const QString r = respNo.trimmed();
  if (r.isEmpty()) return false;
  TbtAdoQuery q(db);
  // Leaving out the transfer's own order number lets it be saved again with its number unchanged.
  return q.OpenSQL(QStringLiteral("select 1 from inv_exchmaster where resp_no = ? and order_no <> ? limit 1"),
                   QVariantList{r, ownOrderNo.trimmed()}) &&
         !q.eof();
}

QString billNoTail(const QString& billNo) {
  const int dot = billNo.indexOf(QLatin1Char('.'));
  // "A7.000123" has its dot at index 2, so the text from index 3 is taken: "000123". Only the
  // first dot counts; later ones stay in the tail.
  return (dot >= 0 ? billNo.mid(dot + 1, 15) : billNo.left(15)).trimmed();
}

QString exchangeFileName(const QString& folder, const QString& shopNo, const QString& billNo) {
  // shop and bill number come from data: they never leave the folder
  return zandor::platform::fileInFolder(folder, kExportMarker + shopNo.trimmed() + billNoTail(billNo) +
                                                    QStringLiteral(".ddt"));
}

QString respNoFromPath(const QString& path, const QString& shopNo) {
  const int at = path.indexOf(kExportMarker);
  // Both a path without the marker and a shop number longer than 2 characters give an empty
  // result.
  if (at < 0 || shopNo.trimmed().size() > 2) return {};
  return path.mid(at + kExportMarker.size(), 30).trimmed();
}

}  // namespace zandor::inventory

namespace zandor::inventory {

SqlText transferQuerySql(const TransferQuery& f) {
  SqlText s;
  // a line's amounts at its list price and at its discount, each to the fen
  s.sql = f.lines ? QStringLiteral("select *, number * price as money_m, round(number * price * discount, 2) as money_s "
                                   "from VWINV_EXCHDETAIL ")
                  : QStringLiteral("SELECT * FROM INV_EXCHMASTER ");
  // This fixed condition is present in every statement, so each filter can simply be appended with
  // " and ".
  s.sql += QStringLiteral(" where operator<>'a' ");
  // Appends condition and value together; the placeholders are positional, so params must grow in
  // the same order as the text.
  auto add = [&s](const QString& cond, const QVariant& v) {
    s.sql += QStringLiteral(" and ") + cond;
    s.params << v;
  };
  auto addInt = [&](const QString& col, const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Text that is not a number is compared with -1 instead of being dropped, so a typing slip
    // does not widen the result to all warehouses.
    if (!text.trimmed().isEmpty()) add(col + QStringLiteral(" = ?"), ok ? QVariant(v) : QVariant(-1));
  };
  if (f.from) add(QStringLiteral("order_date >= ?"), f.from->startOfDay());
  // A to-date of 5 March becomes "before 6 March 00:00", which keeps orders made at any time on
  // the 5th.
  if (f.to) add(QStringLiteral("order_date < ?"), f.to->addDays(1).startOfDay());
  addInt(QStringLiteral("outlib_no"), f.outLib);
  addInt(QStringLiteral("inlib_no"), f.inLib);
  if (!f.operatorName.trimmed().isEmpty()) add(QStringLiteral("operator = ?"), f.operatorName.trimmed());
  if (!f.storeNo.trimmed().isEmpty()) add(QStringLiteral("store_no = ?"), f.storeNo.trimmed());
  if (f.lines) {
    // The chosen book's id counts only while both boxes are still filled. Otherwise the ISBN is
    // matched exactly, and the title by substring only when the ISBN is empty.
    if (!f.isbn.trimmed().isEmpty() && !f.bookName.trimmed().isEmpty() && f.bookId > 0)
      add(QStringLiteral("book_id = ?"), f.bookId);
    else if (!f.isbn.trimmed().isEmpty())
      add(QStringLiteral("isbn = ?"), f.isbn.trimmed());
    else if (!f.bookName.trimmed().isEmpty())
      add(QStringLiteral("book_name like ?"), likeContains(f.bookName.trimmed()));
  }
  if (!f.orderNo.trimmed().isEmpty()) add(QStringLiteral("order_no like ?"), likeContains(f.orderNo.trimmed()));
  if (!f.modeId.trimmed().isEmpty()) add(QStringLiteral("mode_id = ?"), f.modeId.trimmed());
  // The other side's number filters the list page only; on the lines page it is ignored.
  if (!f.lines && !f.respNo.trimmed().isEmpty()) add(QStringLiteral("resp_no like ?"), likeContains(f.respNo.trimmed()));
  if (!f.remark.trimmed().isEmpty()) add(QStringLiteral("remark like ?"), likeContains(f.remark.trimmed()));
  // Both tables are indexed by f.sort and must stay 8 entries long, in the order given at
  // TransferQuery::sort. An empty entry means that page has no such ordering: sort 3 gives
  // "money_m desc" for the list and no order by for the lines.
  static const char* listOrder[] = {"order_date", "order_no", "book_sum desc", "money_m desc", "money_s desc", "", "remark",
                                    "operator"};
  static const char* lineOrder[] = {"order_date", "order_no", "number desc", "", "", "discount", "", ""};
  // The sort column comes from these fixed texts because it cannot be bound as a parameter; a
  // value outside 0 to 7 leaves the rows unordered.
  const QString order = f.sort >= 0 && f.sort < 8 ? QString::fromLatin1(f.lines ? lineOrder[f.sort] : listOrder[f.sort])
                                                  : QString();
  if (!order.isEmpty()) s.sql += QStringLiteral(" order by ") + order;
  return s;
}

}  // namespace zandor::inventory
