/*
 * Loads another document as the raw material of a sales bill, and guards the customer orders
 * behind such bills. The kind of source selects the picker's tag and texts as well as the pair of
 * queries, one for the header and one for the lines, that fill a plain in-memory result. The order
 * check runs inside the caller's transaction, while renumbering opens its own. Failures come back
 * as return values: a result not marked found, an order number, or a message text.
 */
#include "sales/SellConversions.h"

#include "foundation/Query.h"

namespace zandor::sales {

// The tags differ from the enum's own values (Order is 0 there and 1 here, and 2 is not used), so
// a cast cannot replace the switch.
int pickerTag(SourceKind kind) {
  switch (kind) {
    case SourceKind::Order: return 1;
    case SourceKind::Receipt: return 3;
    case SourceKind::Sale: return 4;
    case SourceKind::Transfer: return 5;
  }
  return 0;
}

QString pickerCaption(SourceKind kind) {
  switch (kind) {
    case SourceKind::Order: return QStringLiteral("收订单转批销单");
    case SourceKind::Receipt: return QStringLiteral("进货单转批销单");
    case SourceKind::Sale: return QStringLiteral("批销单(或批销退货单)转批销单");
    case SourceKind::Transfer: return QStringLiteral("调拨单转批销单");
  }
  return {};
}

// The wording follows what readSource does with the client: a receipt leaves it empty, so the
// clerk is told to change it, while a sale or transfer fills one in that may merely need a look.
QString closingMessage(SourceKind kind) {
  switch (kind) {
    case SourceKind::Order: return {};
    case SourceKind::Receipt: return QStringLiteral("请更换客户!");
    case SourceKind::Sale:
    case SourceKind::Transfer: return QStringLiteral("请留意是否要更换客户!");
  }
  return {};
}

// Callers must test found before using the rest: when the line query fails, client and purNo may
// already be set while found is still false. For kinds other than Order, a header without lines
// still counts as found.
SourceDocument readSource(SourceKind kind, const QString& no, QSqlDatabase db) {
  SourceDocument d;
  TbtAdoQuery q(db);
  QString head;
  QString lines;
  switch (kind) {
    case SourceKind::Order:
      head = QStringLiteral("select client_id from sal_ordermaster where order_no = ?");
      // Each line carries the remainder: 10 ordered with 4 delivered is read as 6, and a line with
      // 10 of 10 delivered is filtered out.
      lines = QStringLiteral(
          "select book_id, seq_no, number - outqty as number, price, discount, self_addid from sal_orderdetail "
          "where order_no = ? and number > outqty order by seq_no");
      break;
    case SourceKind::Receipt:
      head = QStringLiteral("select client_id from pur_loadmaster where order_no = ?");
      lines = QStringLiteral(
          "select book_id, seq_no, number, price, discount from pur_loaddetail where order_no = ? order by seq_no");
      break;
    case SourceKind::Sale:
      head = QStringLiteral("select client_id from sal_sellmaster where order_no = ? and ctype in ('L', 'R')");
      // A sales line without a book is read as book 1.
      lines = QStringLiteral(
          "select coalesce(book_id, 1) as book_id, seq_no, number, price, discount from sal_selldetail "
          "where order_no = ? order by seq_no");
      break;
    case SourceKind::Transfer:
      // The transfer header supplies no client, so the constant '1' stands in; the query still
      // yields no row when the number does not exist.
      head = QStringLiteral("select '1' as client_id from inv_exchmaster where order_no = ?");
      lines = QStringLiteral(
          "select book_id, seq_no, number, price, discount from inv_exchdetail where order_no = ? order by seq_no");
      break;
  }
  if (!q.OpenSQL(head, QVariantList{no}) || q.eof()) return d;
  // The client has to be taken now, because the same query object is reopened for the lines below.
  if (kind != SourceKind::Receipt) d.client = q.str(QStringLiteral("client_id")).trimmed();
  if (kind == SourceKind::Order) d.purNo = no;
  if (!q.OpenSQL(lines, QVariantList{no})) return d;
  for (; !q.eof(); q.next()) {
    SourceLine l;
    l.bookId = q.value(QStringLiteral("book_id")).toLongLong();
    l.seqNo = q.toInt(QStringLiteral("seq_no"));
    l.number = q.value(QStringLiteral("number")).toLongLong();
    l.price = Decimal::fromVariant(q.value(QStringLiteral("price")));
    l.discount = Decimal::fromVariant(q.value(QStringLiteral("discount")));
    if (kind == SourceKind::Order) {
      l.orderNo = no;
      l.orderLine = q.value(QStringLiteral("self_addid")).toLongLong();
    }
    d.lines << l;
  }
  // an order that owes nothing more cannot be delivered again
  d.found = kind != SourceKind::Order || !d.lines.isEmpty();
  return d;
}

// Compares stored quantities only and adds nothing from the deliveries passed in, so outqty must
// already include the lines being saved. The row locks last until the caller's transaction ends.
// Example without an order line: a book ordered as 10 and 5 with 12 and 2 delivered passes, as 14
// is within 15; naming the first line reports the order, as 12 exceeds 10.
QString overDeliveredOrder(QSqlDatabase db, const QList<OrderDelivery>& deliveries) {
  TbtAdoQuery q(db);
  for (const OrderDelivery& d : deliveries) {
    // the lock keeps a second clerk's save waiting until this one is decided
    const bool ok =
        d.line > 0 ? q.OpenSQL(QStringLiteral("select number, outqty from sal_orderdetail where self_addid = ? "
                                              "and order_no = ? for update"),
                               QVariantList{d.line, d.order})
                   : q.OpenSQL(QStringLiteral("select number, outqty from sal_orderdetail where order_no = ? "
                                              "and book_id = ? order by seq_no for update"),
                               QVariantList{d.order, d.book});
    // A failed query returns the order number too, so the caller sees the same answer as for an
    // over-delivery.
    if (!ok) return d.order;
    long long ordered = 0;
    long long delivered = 0;
    for (; !q.eof(); q.next()) {
      ordered += q.value(QStringLiteral("number")).toLongLong();
      delivered += q.value(QStringLiteral("outqty")).toLongLong();
    }
    if (delivered > ordered) return d.order;
  }
  return {};
}

QString renumberOrder(const QString& oldNo, const QString& newNo, const QString& operatorName, QSqlDatabase db) {
  const QString to = newNo.trimmed();
  if (to.isEmpty()) return QStringLiteral("请输入新单号!");
  // Must come before the lookup below, which would otherwise find the order itself and report its
  // number as taken.
  if (to == oldNo) return QStringLiteral("更改完成!");
  // The statements further down are chained with &&, so the first failure skips the rest, commit
  // included. The header update must hit exactly one row, which stops an unknown old number before
  // its lines are touched. The set_config calls pass true as last argument, which limits the
  // setting to this transaction.
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  if (!tx.isActive()) return QStringLiteral("更改不成功!");
  if (!q.OpenSQL(QStringLiteral("select 1 from sal_ordermaster where order_no = ? for update"), QVariantList{to}) ||
      !q.eof())
    return QStringLiteral("新单号已存在，请换一个单号!");
  // The sales lines follow by name with the delivery rule quiet: the
  // quantities they delivered move with the order lines themselves.
  const bool ok =
      q.RunSQL(QStringLiteral("update sal_ordermaster set order_no = ?, lastuptime = getdate() where order_no = ?"),
               QVariantList{to, oldNo}) &&
      q.rowsAffected() == 1 &&
      q.RunSQL(QStringLiteral("update sal_orderdetail set order_no = ?, lastuptime = getdate() where order_no = ?"),
               QVariantList{to, oldNo}) &&
      q.RunSQL(QStringLiteral("select set_config('zandor.off.tr_selldetail_upd', 'on', true)")) &&
      q.RunSQL(QStringLiteral("update sal_selldetail set fstr1 = ? where fstr1 = ?"), QVariantList{to, oldNo}) &&
      q.RunSQL(QStringLiteral("select set_config('zandor.off.tr_selldetail_upd', 'off', true)")) &&
      q.RunSQL(QStringLiteral("update sal_sellmaster set purno = ? where purno = ?"), QVariantList{to, oldNo}) &&
      q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
               QVariantList{QStringLiteral("更改订单号"), oldNo.left(30), operatorName}) &&
      tx.commit();
  return ok ? QStringLiteral("更改完成!") : QStringLiteral("更改不成功!");
}

}  // namespace zandor::sales
