#include "admin/ReceivedRows.h"

#include "foundation/Decimal.h"
#include "foundation/Query.h"

namespace zandor::admin {

bool nameKeptRecords(QSqlDatabase db, const QString& table, const QString& staging, QString* error) {
  TbtQuery q(db);
  if (q.RunSQL(QStringLiteral("select zandor_name_kept_records(?::regclass, ?)"), {staging, table})) return true;
  if (error) *error = q.lastError();
  return false;
}

bool leaveOutBooksNotHere(QSqlDatabase db, const QString& staging, QString* error, QStringList* left, const QString& key) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("with gone as (delete from ") + staging +
                 QStringLiteral(" s where not exists (select 1 from bas_bookinfo b where b.book_id = s.book_id) "
                                "returning s.") +
                 key + QStringLiteral("::text as k) select k from gone"))) {
    if (error) *error = q.lastError();
    return false;
  }
  for (; !q.eof(); q.next())
    if (left) *left << q.value(0).toString();
  return true;
}

const QString kWaitingTables = QStringLiteral("'SAL_SELLMASTER', 'SAL_ADDMONEY'");

std::optional<QSet<long long>> booksHere(QSqlDatabase db, const QList<long long>& books, QString* error) {
  TbtQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select book_id from bas_bookinfo where book_id = any(?::integer[])"),
                 {intArrayParam(books)})) {
    if (error) *error = q.lastError();
    return std::nullopt;
  }
  QSet<long long> here;
  for (; !q.eof(); q.next()) here.insert(q.value(0).toLongLong());
  return here;
}

QString bookNotHereLine(const QVariant& book) { return QStringLiteral("没有这种图书，库存未导入：") + book.toString(); }

const QVector<SiteOwnColumn>& siteOwnColumns(const QString& table) {
  static const QVector<SiteOwnColumn> member = {
      {QStringLiteral("carriedbuymoney"), {QStringLiteral("buybookmoney"), QStringLiteral("money1")},
       QStringLiteral("member_id")}};
  static const QVector<SiteOwnColumn> client = {
      {QStringLiteral("carriedturnover"), {QStringLiteral("ffloat3")}, QStringLiteral("client_no")},
      {QStringLiteral("carriedowed"), {QStringLiteral("ffloat4")}, QStringLiteral("client_no")}};
  static const QVector<SiteOwnColumn> none;
  if (table.compare(QLatin1String("BAS_MEMBER"), Qt::CaseInsensitive) == 0) return member;
  if (table.compare(QLatin1String("BAS_CLIENT"), Qt::CaseInsensitive) == 0) return client;
  return none;
}

bool isSiteOwnColumn(const QString& table, const QString& column) {
  for (const SiteOwnColumn& c : siteOwnColumns(table))
    if (c.column.compare(column, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool fitSiteOwnColumns(QSqlDatabase db, const QString& table, const QString& staging, QString* error) {
  const QVector<SiteOwnColumn>& own = siteOwnColumns(table);
  if (own.isEmpty()) return true;
  // (every expression reads the staged row as it came)
  QStringList set;
  for (const SiteOwnColumn& c : own) {
    const QString here = QStringLiteral("coalesce((select d.%1 from %2 d where d.%3 = s.%3), 0)").arg(c.column, table, c.key);
    set << c.column + QStringLiteral(" = ") + here;
    for (const QString& h : c.holders)
      set << QStringLiteral("%1 = s.%1 - coalesce(s.%2, 0) + ").arg(h, c.column) + here;
  }
  TbtQuery q(db);
  if (q.RunSQL(QStringLiteral("update ") + staging + QStringLiteral(" s set ") + set.join(QStringLiteral(", ")))) return true;
  if (error) *error = q.lastError();
  return false;
}

void fitNewRow(const QString& table, const QStringList& columns, QVariantList& values) {
  for (const SiteOwnColumn& c : siteOwnColumns(table)) {
    const int at = int(columns.indexOf(c.column));
    if (at < 0 || at >= values.size()) continue;
    const Decimal carried = Decimal::fromVariant(values[at]);
    values[at] = 0;
    for (const QString& h : c.holders)
      if (const int i = int(columns.indexOf(h)); i >= 0 && i < values.size() && !values[i].isNull())
        values[i] = (Decimal::fromVariant(values[i]) - carried).toVariant();
  }
}

namespace {

// A row of the sender's department at table `table` (alias x, key column
// `key`) that waits to be sent and is not among this run's rows yet (the
// list of this run's keys has an index for the tables asked about here).
QString waiting(const QString& x, const QString& table, const QString& key) {
  return QStringLiteral("coalesce(%1.tranflag, '') <> '1' and coalesce(nullif(%1.store_no1, ''), ?) = ? "
                        "and not exists (select 1 from zx_sent y where y.tbl = '%2' and y.k = %1.%3::text)")
      .arg(x, table, key);
}
// The same for a settlement line, whose document decides whose it is.
// Every list of steps moves settlement lines after the bills and partners
// they change, so none of this run's rows is a settlement line yet.
QString lineWaiting(const QString& x, const QString& header) {
  return QStringLiteral("coalesce(%1.tranflag, '') <> '1' and coalesce((select nullif(h.store_no1, '') from %2 h "
                        "where h.billno = %1.billno limit 1), ?) = ?")
      .arg(x, header);
}
// A stored receipt line (alias l) that acted on its bill at this database.
QString receiptActed() {
  return QStringLiteral("zandor_rece_applied(l.store_no1, (select r.store_no1 from ARP_RECE r where r.billno = l.billno))");
}

}  // namespace

const QVector<KeptColumn>& keptColumns(const QString& table) {
  // the amounts of `from` per key, as `pending` holds them
  auto by = [](const QString& key, const QString& what, const QString& from, const QString& where) {
    return QStringLiteral("select (") + key + QStringLiteral(")::text as k, sum(") + what + QStringLiteral(") as v from ") +
           from + QStringLiteral(" where ") + where + QStringLiteral(" group by 1");
  };
  // the amount of one row, %K its key, as `here` holds it
  auto sum = [](const QString& what, const QString& from, const QString& where) {
    return QStringLiteral("(select sum(") + what + QStringLiteral(") from ") + from + QStringLiteral(" where ") + where +
           QLatin1Char(')');
  };
  const QString topUp = waiting(QStringLiteral("x"), QStringLiteral("SAL_ADDMONEY"), QStringLiteral("order_no"));
  const QString retail = QStringLiteral("zandor_is_retail(x.ctype) and ") +
                         waiting(QStringLiteral("x"), QStringLiteral("SAL_SELLMASTER"), QStringLiteral("order_no"));
  const QString credit = QStringLiteral("not zandor_is_retail(x.ctype) and ") +
                         waiting(QStringLiteral("x"), QStringLiteral("SAL_SELLMASTER"), QStringLiteral("order_no"));
  const QString creditLine = QStringLiteral("not zandor_is_retail(x.ctype) and ") + receiptActed();
  const QString member = QStringLiteral("x.member_id");
  const QString client = QStringLiteral("x.client_id");
  static const QVector<KeptColumn> members = {
      {QStringLiteral("memberkeepmoney"),
       {by(member, QStringLiteral("x.money_keep"), QStringLiteral("SAL_ADDMONEY x"), topUp)}},
      {QStringLiteral("yajin"), {by(member, QStringLiteral("x.money_yj"), QStringLiteral("SAL_ADDMONEY x"), topUp)}},
      // The points are the member's purchases, his top-ups' points and an
      // adjustment no row records (积分清零): a received row brings the
      // sender's adjustment on this site's two parts, which the rows here
      // keep (the parts travel less the rows on their way, so the received
      // points less the received parts are the adjustment).
      {QStringLiteral("money1"),
       {by(member, QStringLiteral("x.ffloat1"), QStringLiteral("SAL_ADDMONEY x"), topUp),
        by(member, QStringLiteral("x.money_s"), QStringLiteral("SAL_SELLMASTER x"), retail)},
       QStringLiteral("coalesce((select m.buybookmoney + m.addmoneypoints from BAS_MEMBER m where m.member_id = %K), "
                      "s.buybookmoney + s.addmoneypoints) - s.buybookmoney - s.addmoneypoints")},
      {QStringLiteral("buybookmoney"),
       {by(member, QStringLiteral("x.money_s"), QStringLiteral("SAL_SELLMASTER x"), retail)}},
      // the top-up part of the points, kept beside them by the same rows
      {QStringLiteral("addmoneypoints"),
       {by(member, QStringLiteral("x.ffloat1"), QStringLiteral("SAL_ADDMONEY x"), topUp)}},
  };
  // A rounding record moves its bill's PAID by its own rule, at the sender
  // and here alike (without moving the client's account): the bill travels
  // without the sender's write-off and is written with this site's, and a
  // record on its way adds itself when it comes. What a cleanup of
  // settlements carried on a bill (PAID_CARRIED) is its site's own, as an
  // account's carried part is: the bill travels without the sender's and
  // is written with this site's. `record` is either table, r its row.
  auto perBill = [&](const char* record, const char* side) {
    return by(QStringLiteral("r.order_no"), QStringLiteral("r.amount"), QLatin1String(record) + QStringLiteral(" r"),
              QStringLiteral("r.side = '") + QLatin1String(side) + QLatin1Char('\''));
  };
  auto perBillHere = [&](const char* record, const char* side) {
    return QStringLiteral(" + coalesce(") +
           sum(QStringLiteral("r.amount"), QLatin1String(record) + QStringLiteral(" r"),
               QStringLiteral("r.side = '") + QLatin1String(side) + QStringLiteral("' and r.order_no = %K")) +
           QStringLiteral(", 0)");
  };
  auto rounding = [&](const char* side) { return perBill("PAID_ROUNDING", side); };
  auto roundingHere = [&](const char* side) { return perBillHere("PAID_ROUNDING", side); };
  auto carried = [&](const char* side) { return perBill("PAID_CARRIED", side); };
  auto carriedHere = [&](const char* side) { return perBillHere("PAID_CARRIED", side); };
  auto orZero = [](const QString& e) { return QStringLiteral("coalesce(") + e + QStringLiteral(", 0)"); };
  static const QVector<KeptColumn> clients = {
      {QStringLiteral("ffloat3"),
       {by(client, QStringLiteral("x.money_s + x.other_fee"), QStringLiteral("SAL_SELLMASTER x"), credit)}},
      {QStringLiteral("ffloat4"),
       {by(client, QStringLiteral("x.money_s + x.other_fee - x.paid"), QStringLiteral("SAL_SELLMASTER x"), credit),
        // a waiting credit bill arrives without its write-off, which stays
        // off the client's account when its record comes
        by(client, QStringLiteral("r.amount"),
           QStringLiteral("PAID_ROUNDING r join SAL_SELLMASTER x on x.order_no = r.order_no"),
           QStringLiteral("r.side = 'S' and ") + credit),
        // a waiting bill arrives paid by the lines that acted here, and the
        // waiting lines take theirs off when they come: what the sender's
        // lines did to the client is added back for the waiting bills and
        // taken off for the waiting lines
        by(client,
           QStringLiteral("l.paid * ((case when ") +
               waiting(QStringLiteral("x"), QStringLiteral("SAL_SELLMASTER"), QStringLiteral("order_no")) +
               QStringLiteral(" then 1 else 0 end) - (case when ") +
               lineWaiting(QStringLiteral("l"), QStringLiteral("ARP_RECE")) + QStringLiteral(" then 1 else 0 end))"),
           QStringLiteral("ARP_RECEDETAIL l join SAL_SELLMASTER x on x.order_no = l.outno"), creditLine)}},
  };
  static const QVector<KeptColumn> sale = {
      {QStringLiteral("paid"),
       {by(QStringLiteral("l.outno"), QStringLiteral("l.paid"), QStringLiteral("ARP_RECEDETAIL l"), receiptActed()),
        rounding("S"), carried("S")},
       orZero(sum(QStringLiteral("l.paid"), QStringLiteral("ARP_RECEDETAIL l"), QStringLiteral("l.outno = %K and ") + receiptActed())) +
           roundingHere("S") + carriedHere("S")},
  };
  static const QVector<KeptColumn> purchase = {
      {QStringLiteral("paid"),
       {by(QStringLiteral("l.outno"), QStringLiteral("l.paid"), QStringLiteral("ARP_PAYDETAIL l"), QStringLiteral("true")),
        rounding("P"), carried("P")},
       orZero(sum(QStringLiteral("l.paid"), QStringLiteral("ARP_PAYDETAIL l"), QStringLiteral("l.outno = %K"))) +
           roundingHere("P") + carriedHere("P")},
  };
  static const QVector<KeptColumn> none;
  if (table == QLatin1String("BAS_MEMBER")) return members;
  if (table == QLatin1String("BAS_CLIENT")) return clients;
  if (table == QLatin1String("SAL_SELLMASTER")) return sale;
  if (table == QLatin1String("PUR_LOADMASTER")) return purchase;
  return none;
}

const QVector<DerivedColumn>& derivedColumns(const QString& table) {
  static const QVector<DerivedColumn> sale = {
      {QStringLiteral("sts"), QStringLiteral("case when d.sts = '1' then d.sts else s.sts end")}};
  static const QVector<DerivedColumn> orderLine = {{QStringLiteral("outqty"), {}}};
  static const QVector<DerivedColumn> purchaseOrderLine = {{QStringLiteral("inqty"), {}}};
  static const QVector<DerivedColumn> book = {{QStringLiteral("sts_time"), QStringLiteral("greatest(d.sts_time, s.sts_time)")}};
  static const QVector<DerivedColumn> none;
  if (table == QLatin1String("BAS_BOOKINFO")) return book;
  if (table == QLatin1String("SAL_SELLMASTER")) return sale;
  if (table == QLatin1String("SAL_ORDERDETAIL")) return orderLine;
  if (table == QLatin1String("PUR_ORDERDETAIL")) return purchaseOrderLine;
  return none;
}

}  // namespace zandor::admin
