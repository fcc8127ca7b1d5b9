/*
 * Answers the questions a sales line raises: is there stock, is the book reserved, does the
 * client's credit hold, which discount applies. The free functions at the top calculate from
 * values or the bill in memory, and the SellLineReads methods fetch what they need through its
 * connection db_. Several SQL texts come from builder methods that take the book id as an
 * expression, so one wording serves a bound parameter or a column. The last function is the one
 * that writes, in its own transaction.
 */
#include "sales/SellRules.h"

#include "foundation/Query.h"

namespace zandor::sales {

using documents::BillDocument;
using documents::BillLine;

// With net 100, other fees 5 and 30 paid the share is 75; paying more than net plus fees makes it
// negative.
Decimal billShare(const Decimal& net, const Decimal& otherFee, const Decimal& paid) { return net + otherFee - paid; }

// A limit of zero means no limit. The share saved earlier is taken out before the new one goes in,
// so changing a bill does not count it twice: owed 900, saved 200, new 350 gives 1050, which
// exceeds a limit of 1000. Reaching the limit exactly is allowed.
bool creditExceeded(const ClientAccount& a, const Decimal& savedShare, const Decimal& newShare) {
  if (a.creditLimit.isZero()) return false;
  return a.owed - savedShare + newShare > a.creditLimit;
}

// The list is separated by asterisks, and blank entries are dropped. "A01* b02" lets client "B02"
// through but not "A0", since whole codes are compared. A list naming nobody reserves the book for
// nobody.
bool reservedForOthers(const QString& reserved, const QString& client) {
  const QStringList codes = reserved.split(QLatin1Char('*'), Qt::SkipEmptyParts);
  QStringList named;
  for (const QString& c : codes)
    if (!c.trimmed().isEmpty()) named << c.trimmed();
  if (named.isEmpty()) return false;
  return !named.contains(client.trimmed(), Qt::CaseInsensitive);
}

// Tells how much more of the book the bill would take than it already has. If the bill holds 8, of
// which this row has 3, and the row becomes 5, then 10 are wanted; with 6 stored for the same
// warehouse the result is 4. After a change of warehouse nothing is subtracted, so all 10 count. A
// row out of range, or one holding another book, leaves rowQty unused.
long long stockIncrease(const BillDocument& doc, long long bookId, int row, long long rowQty) {
  const QString kBook = QStringLiteral("BOOK_ID");
  // the bill's kept quantity of the book, with the row's quantity as it will be
  long long wanted = doc.bookQuantity(bookId);
  if (row >= 0 && row < doc.lineCount()) {
    const BillLine& l = doc.line(row);
    if (!l.rec.isNull(kBook) && l.rec.toLongLong(kBook) == bookId)
      wanted += rowQty - l.rec.toLongLong(QStringLiteral("NUMBER"));
  }
  const bool sameWarehouse = documents::sameValue(doc.originalHeader().value(QStringLiteral("LIB_NO")),
                                                  doc.header().value(QStringLiteral("LIB_NO")));
  // a modified bill's stored lines already took their quantity from this warehouse
  const long long taken =
      doc.state() == documents::EditState::Modify && sameWarehouse ? doc.storedBookQuantity(bookId) : 0;
  return wanted - taken;
}

// The same calculation for each book on the bill at once, with the row quantities as they stand.
// Repeated lines of a book add up, because a new hash entry starts at 0.
QHash<long long, long long> stockIncreases(const BillDocument& doc) {
  const QString kBook = QStringLiteral("BOOK_ID");
  const QString kNumber = QStringLiteral("NUMBER");
  QHash<long long, long long> increase;
  for (const BillLine& l : doc.lines())
    if (!l.rec.isNull(kBook)) increase[l.rec.toLongLong(kBook)] += l.rec.toLongLong(kNumber);
  const bool sameWarehouse = documents::sameValue(doc.originalHeader().value(QStringLiteral("LIB_NO")),
                                                  doc.header().value(QStringLiteral("LIB_NO")));
  if (doc.state() == documents::EditState::Modify && sameWarehouse) {
    // only books the bill still holds are asked about
    auto count = [&](const documents::BillRecord& original) {
      if (original.isNull(kBook)) return;
      const auto it = increase.find(original.toLongLong(kBook));
      if (it != increase.end()) *it -= original.toLongLong(kNumber);
    };
    // The original record is subtracted rather than the edited one: a line raised from 3 to 5 nets
    // 2, and a line switched to another book is credited to the book it was stored with.
    for (const BillLine& l : doc.lines())
      if (!l.isNew()) count(l.original);
    // Deleted lines give their quantity back as well: a book with a new line of 4 and a deleted
    // one of 6 ends at -2.
    for (const documents::BillRecord& gone : doc.deletedLines()) count(gone);
  }
  return increase;
}


// The expression is pasted into the SQL as it is, so pass a placeholder or a column, not typed
// text. With "?" the book is bound first and the warehouse second.
QString SellLineReads::stockSql(const QString& bookIdExpr) {
  return QStringLiteral("select coalesce(sum(lib), 0) from view_inv_libup where book_id = ") + bookIdExpr +
         QStringLiteral(" and lib_no = ?");
}

QString SellLineReads::stockFloorSql(const QString& bookIdExpr) {
  // a book without a row has no floor either
  return QStringLiteral("select coalesce((select lib_low from bas_bookinfo where book_id = ") + bookIdExpr +
         QStringLiteral("), 0)");
}

QString SellLineReads::reservedClientsSql(const QString& bookIdExpr) {
  return QStringLiteral("select client_id_str from bas_bookinfo where book_id = ") + bookIdExpr;
}

// The exists form returns one boolean row even without a match; the client is bound after the
// book.
QString SellLineReads::hasOpenOrderSql(const QString& bookIdExpr) {
  return QStringLiteral("select exists (select 1 from vwsal_orderdetaild where book_id = ") + bookIdExpr +
         QStringLiteral(" and client_id = ? and number > outqty)");
}

long long SellLineReads::stock(long long bookId, int libNo) const {
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(stockSql(QStringLiteral("?")), QVariantList{bookId, libNo}) || q.eof()) return 0;
  return q.value(0).toLongLong();
}

long long SellLineReads::stockFloor(long long bookId) const {
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(stockFloorSql(QStringLiteral("?")), QVariantList{bookId}) || q.eof()) return 0;
  return q.value(0).toLongLong();
}

// The coalesce keeps lines whose ctype is null, since null not in (...) is not true in SQL and
// would drop them.
long long SellLineReads::soldToClient(long long bookId, const QString& client) const {
  // archived returns ('3') are returns as well
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(QStringLiteral("select coalesce(sum(number), 0) as qty from vwsal_selldetail "
                                "where book_id = ? and client_id = ? and coalesce(ctype, '') not in ('R', '3')"),
                 QVariantList{bookId, client.trimmed()}) ||
      q.eof())
    return 0;
  return q.toLongLong(QStringLiteral("qty"));
}

// Sorting the comparison in descending order puts the requested warehouse first; otherwise the
// lowest lib_no and store_no win. Only that first row counts, so a null discount there returns
// false even if later rows have one. On false, out is left untouched.
bool SellLineReads::purchaseDiscount(long long bookId, int libNo, Decimal* out) const {
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(QStringLiteral("select discount from inv_libup where book_id = ? "
                                "order by (lib_no = ?) desc, lib_no, store_no limit 1"),
                 QVariantList{bookId, libNo}) ||
      q.eof() || q.isNull(QStringLiteral("discount")))
    return false;
  *out = q.dec(QStringLiteral("discount"));
  return true;
}

// If the shared rule returns no entry for the book, value() yields a default-constructed Decimal.
Decimal SellLineReads::costDiscount(long long bookId, int libNo) const {
  return purchasing::costDiscounts({bookId}, libNo, db_).value(bookId);
}

QHash<long long, Decimal> SellLineReads::costDiscounts(const QList<long long>& bookIds, int libNo) const {
  // the rule every line that takes stock out shares
  return purchasing::costDiscounts(bookIds, libNo, db_);
}

// One query covers the whole list. The zeros entered first give each requested book an entry even
// when the query fails. Room can be negative: stock 5 with a floor of 8 gives -3.
QHash<long long, long long> SellLineReads::stockAboveFloor(const QList<long long>& bookIds, int libNo) const {
  QHash<long long, long long> out;
  for (long long id : bookIds) out.insert(id, 0);
  if (bookIds.isEmpty()) return out;
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(QStringLiteral("select b.id as book_id, "
                                "coalesce((select sum(v.lib) from view_inv_libup v where v.book_id = b.id and v.lib_no = ?), 0)"
                                " - coalesce((select i.lib_low from bas_bookinfo i where i.book_id = b.id), 0) as room "
                                "from unnest(?::integer[]) as b(id)"),
                 QVariantList{libNo, intArrayParam(bookIds)}))
    return out;
  for (; !q.eof(); q.next()) out.insert(q.toLongLong(QStringLiteral("book_id")), q.toLongLong(QStringLiteral("room")));
  return out;
}

// A null column, a missing book and a failed query all come back as empty text, which
// reservedForOthers takes as not reserved.
QString SellLineReads::reservedClients(long long bookId) const {
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(reservedClientsSql(QStringLiteral("?")), QVariantList{bookId}) || q.eof()) return {};
  return q.value(0).toString();
}

bool SellLineReads::hasOpenOrder(long long bookId, const QString& client) const {
  TbtAdoQuery q(db_);
  return q.OpenSQL(hasOpenOrderSql(QStringLiteral("?")), QVariantList{bookId, client.trimmed()}) && !q.eof() &&
         q.value(0).toBool();
}

// Test found before relying on the amounts: an unknown code and a failed query both return the
// account as constructed.
ClientAccount SellLineReads::client(const QString& code) const {
  ClientAccount a;
  TbtAdoQuery q(db_);
  if (!q.OpenSQL(QStringLiteral("select name, ffloat2, ffloat3, ffloat4 from bas_client where client_no = ?"),
                 QVariantList{code.trimmed()}) ||
      q.eof())
    return a;
  a.found = true;
  a.name = q.str(QStringLiteral("name"));
  a.creditLimit = q.dec(QStringLiteral("ffloat2"));
  a.turnover = q.dec(QStringLiteral("ffloat3"));
  a.owed = q.dec(QStringLiteral("ffloat4"));
  return a;
}

// The condition on 'L' makes a repeated conversion match no row, so it returns false before a
// second log entry is written. The type change and its log entry are committed together.
bool ConvertSaleToOutBill(const QString& billNo, const QString& operatorName, QSqlDatabase db) {
  const QString no = billNo.trimmed();
  if (no.isEmpty()) return false;
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  return tx.isActive() &&
         q.RunSQL(QStringLiteral("update sal_sellmaster set ctype = 'O' where order_no = ? and ctype = 'L'"),
                  QVariantList{no}) &&
         q.rowsAffected() == 1 &&
         q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                 "values (?, ?, ?, getdate())"),
                  QVariantList{QStringLiteral("批销转出库"), no, operatorName}) &&
         tx.commit();
}

}  // namespace zandor::sales
