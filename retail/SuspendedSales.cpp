/*
 * Parks a sale that is still being rung up in two work tables and hands it back later. The header
 * row goes in first, and its generated self_addid ties the lines to it and is the id that callers
 * pass back in. The header's ctype carries the state: '' while the sale is open, '1' once it has
 * been taken back, after which the row stays listed under ParkedList::All. No state is kept
 * between calls; everything shared lives in the tables.
 */
#include "retail/SuspendedSales.h"

#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::retail {

namespace {
// An empty text is bound as a null of string type, so an absent remark or member id is stored as
// NULL and not as ''.
QVariant nullIfEmpty(const QString& s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }

// Reads from the current row to the end, so the query must be freshly opened with the columns of
// kLineSql. No rows give an empty list.
QList<RetailLine> readLines(TbtAdoQuery& q) {
  QList<RetailLine> lines;
  for (; !q.eof(); q.next()) {
    RetailLine l;
    l.bookId = q.value(QStringLiteral("book_id")).toLongLong();
    l.number = q.value(QStringLiteral("number")).toInt();
    l.discount = q.dec(QStringLiteral("discount"));
    l.price = q.dec(QStringLiteral("price"));
    l.isbn = q.str(QStringLiteral("isbn"));
    l.bookName = q.str(QStringLiteral("book_name"));
    l.publish = q.str(QStringLiteral("publish"));
    l.author = q.str(QStringLiteral("author"));
    lines << l;
  }
  return lines;
}
// Sorting by the line's own generated key returns the lines in the order parkSale inserted them.
const QString kLineSql = QStringLiteral(
    "select book_id, number, discount, price, isbn, book_name, publish, author from temp_saldetail_hang "
    "where hang_id = ? order by self_addid");
}  // namespace

// Till "01" at five past nine and three seconds gets a number ending in "*09:05:03". It resolves
// to one second, so the other functions find a sale by self_addid and not by this text.
QString parkingNumber(const QString& posNo, const QDateTime& at) {
  return posNo + QStringLiteral("挂") + at.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("*") +
         at.toString(QStringLiteral("HH:mm:ss"));
}

std::optional<int> parkSale(const ParkedHeader& header, const QList<RetailLine>& lines, const QString& posNo,
                            const QString& operatorId, QSqlDatabase db) {
  // One clock reading serves both the number and order_date, so the two cannot disagree.
  const QDateTime now = QDateTime::currentDateTime();
  const QString no = parkingNumber(posNo, now);
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  // The returning clause makes this insert yield a row, which is why it is opened like a select.
  // The chain stops at the first failure: without an active transaction nothing is sent.
  if (!tx.isActive() ||
      !q.OpenSQLMsg(QStringLiteral("insert into temp_salmaster_hang (order_no, ctype, lib_no, order_date, remark, "
                                "store_no, member_id) values (?, '', ?, ?, ?, ?, ?) returning self_addid"),
                 {no, header.libNo, now, nullIfEmpty(header.remark), operatorId, nullIfEmpty(header.memberId)}) ||
      q.eof())
    return std::nullopt;
  const int id = q.value(0).toInt();
  // Incremented before use, so three lines get seq_no 1, 2 and 3.
  int seq = 0;
  for (const RetailLine& l : lines) {
    if (!q.RunSQLMsg(QStringLiteral("insert into temp_saldetail_hang (hang_id, order_no, seq_no, book_id, number, "
                                 "discount, price, isbn, book_name, publish, author) "
                                 "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {id, no, ++seq, l.bookId, l.number, l.discount.toVariant(), l.price.toVariant(), l.isbn, l.bookName,
                   l.publish, l.author}))
      return std::nullopt;  // the transaction rolls back: no header without its lines
  }
  if (!tx.commit()) return std::nullopt;
  return id;
}

// The operator counts only for OwnOpen. A failed query returns the same empty list as a table with
// no match.
QList<ParkedSale> listParkedSales(ParkedList which, const QString& operatorId, QSqlDatabase db) {
  QString sql = QStringLiteral(
      "select self_addid, order_no, order_date, member_id, remark, lib_no, store_no, ctype from temp_salmaster_hang");
  QVariantList params;
  if (which == ParkedList::OwnOpen) {
    sql += QStringLiteral(" where ctype = '' and store_no = ?");
    params << operatorId;
  } else if (which == ParkedList::AllOpen) {
    sql += QStringLiteral(" where ctype = ''");
  }
  sql += QStringLiteral(" order by self_addid desc");
  QList<ParkedSale> list;
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(sql, params)) return list;
  for (; !q.eof(); q.next()) {
    ParkedSale p;
    p.id = q.value(QStringLiteral("self_addid")).toInt();
    p.orderNo = q.str(QStringLiteral("order_no"));
    p.orderDate = q.value(QStringLiteral("order_date")).toDateTime();
    p.header.memberId = q.str(QStringLiteral("member_id"));
    p.header.remark = q.str(QStringLiteral("remark"));
    p.header.libNo = q.value(QStringLiteral("lib_no")).toInt();
    p.operatorId = q.str(QStringLiteral("store_no"));
    p.takenBack = q.str(QStringLiteral("ctype")) == QStringLiteral("1");
    list << p;
  }
  return list;
}

QList<RetailLine> parkedLines(int id, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(kLineSql, {id})) return {};
  return readLines(q);
}

std::optional<TakenBack> takeBackParkedSale(int id, QSqlDatabase db) {
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  // the conditional update is the claim: a second till finds no open row
  if (!tx.isActive() ||
      !q.OpenSQLMsg(QStringLiteral("update temp_salmaster_hang set ctype = '1' where self_addid = ? and ctype = '' "
                                   "returning member_id, remark, lib_no"),
                    {id}))
    return std::nullopt;
  if (q.eof()) {
    // Ends the transaction before the message appears, so it is not held open while the clerk
    // reads.
    tx.rollback();
    ShowWarning(QStringLiteral("此挂单已被取走或删除!"));
    return std::nullopt;
  }
  TakenBack t;
  t.header.memberId = q.str(QStringLiteral("member_id"));
  t.header.remark = q.str(QStringLiteral("remark"));
  t.header.libNo = q.value(QStringLiteral("lib_no")).toInt();
  // Reuses q, so the header fields must be copied out first. Leaving here comes before the commit,
  // so the claim is not kept.
  if (!q.OpenSQLMsg(kLineSql, {id})) return std::nullopt;
  t.lines = readLines(q);
  if (!tx.commit()) return std::nullopt;
  return t;
}

// Looks at the id and not at ctype, so a sale already taken back can be deleted too.
bool deleteParkedSale(int id, QSqlDatabase db) {
  TbtAdoQuery q(db);
  return q.RunSQLMsg(QStringLiteral("delete from temp_salmaster_hang where self_addid = ?"), {id});
}

}  // namespace zandor::retail
