#include "purchasing/PreOrderAllotment.h"

#include <QDateTime>
#include <algorithm>

#include "documents/BillSaver.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::purchasing {

AllotmentQuery bookSubscriptionsQuery(long long bookId, bool all) {
  return {QStringLiteral("select * from pub_salorder_bookid where book_id = ? and number4 <> 0") +
              (all ? QString() : QStringLiteral(" and flag_up = '0'")) + QStringLiteral(" order by client_no, self_addid"),
          {bookId}};
}

long long undistributedQty(long long received, long long listedTotal) {
  return std::max(0LL, received - listedTotal);
}

int allotRows(const QList<long long>& rowIds, QSqlDatabase db) {
  if (rowIds.isEmpty()) return 0;
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  int n = 0;
  for (long long id : rowIds) {
    if (!q.RunSQLMsg(QStringLiteral("update pub_salorder_bookid set flag_up = '1', lastuptime = getdate() "
                                    "where self_addid = ? and flag_up <> '4'"),
                     {id}))
      return -1;
    n += q.rowsAffected();
  }
  return tx.commit() ? n : -1;
}

AllotmentQuery openSubscriptionsQuery(const OpenListFilter& f) {
  AllotmentQuery q;
  // the stock of the default warehouse, summed over departments: one line per
  // register row whatever the number of stock rows
  q.sql = QStringLiteral(
      "select a.*, coalesce(s.lib, 0) as lib from pub_salorder_bookid a "
      "left join (select book_id, sum(lib) as lib from inv_libup where lib_no = ? group by book_id) s "
      "on s.book_id = a.book_id where a.number4 <> 0");
  q.params << f.defaultLib;
  if (!f.all) q.sql += QStringLiteral(" and a.flag_up = '0'");
  const QString title = f.title.trimmed();
  if (!title.isEmpty()) {
    const QChar c = title.at(0);
    const bool latin = c.unicode() >= 65 && c.unicode() <= 122;
    q.sql += latin ? QStringLiteral(" and upper(a.name_jp) like ?") : QStringLiteral(" and a.book_name like ?");
    q.params << zandor::likeContains(latin ? title.toUpper() : title);
  }
  if (!f.client.trimmed().isEmpty()) {
    q.sql += QStringLiteral(" and upper(a.client_no) = upper(?)");
    q.params << f.client.trimmed();
  }
  if (!f.goodsClass.trimmed().isEmpty()) {
    q.sql += QStringLiteral(" and a.goods_class = ?");
    q.params << f.goodsClass.trimmed();
  }
  if (f.from) {
    q.sql += QStringLiteral(" and a.ffdate >= ?");
    q.params << QDateTime(*f.from, QTime(0, 0));
  }
  if (f.to) {
    q.sql += QStringLiteral(" and a.ffdate < ?");
    q.params << QDateTime(f.to->addDays(1), QTime(0, 0));
  }
  if (!f.all) q.sql += QStringLiteral(" and coalesce(s.lib, 0) > 0");
  q.sql += QStringLiteral(" order by a.client_no, a.self_addid");
  return q;
}

long long receivedQty(long long bookId, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select coalesce(sum(d.number), 0) as number from pur_loaddetail d "
                                "join pur_loadmaster m on m.order_no = d.order_no where m.ctype = 'L' and d.book_id = ?"),
                 {bookId}) ||
      q.eof())
    return 0;
  return q.toLongLong(QStringLiteral("number"));
}

QList<AllottedRow> allottedRows(const QString& client, QSqlDatabase db) {
  QList<AllottedRow> out;
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(QStringLiteral("select a.self_addid, a.book_id, a.book_name, a.isbn, a.mode_id, a.flag_up, a.number1, a.number2, "
                                   "a.number3, a.number4, a.price, a.discount, b.price as book_price "
                                   "from pub_salorder_bookid a left join bas_bookinfo b on b.book_id = a.book_id "
                                   "where upper(a.client_no) = upper(?) and a.flag_up = '1' and a.number4 <> 0 "
                                   "order by a.self_addid"),
                    {client.trimmed()}))
    return out;
  for (; !q.eof(); q.next()) {
    AllottedRow r;
    r.id = q.toLongLong(QStringLiteral("self_addid"));
    r.bookId = q.toLongLong(QStringLiteral("book_id"));
    r.bookName = q.str(QStringLiteral("book_name"));
    r.isbn = q.str(QStringLiteral("isbn"));
    r.modeId = q.str(QStringLiteral("mode_id"));
    r.flagUp = q.str(QStringLiteral("flag_up"));
    r.number1 = q.toLongLong(QStringLiteral("number1"));
    r.number2 = q.toLongLong(QStringLiteral("number2"));
    r.number3 = q.toLongLong(QStringLiteral("number3"));
    r.number4 = q.toLongLong(QStringLiteral("number4"));
    const Decimal own = q.dec(QStringLiteral("price"));
    r.price = q.isNull(QStringLiteral("price")) || own.isZero() ? q.dec(QStringLiteral("book_price")) : own;
    r.discount = q.isNull(QStringLiteral("discount")) ? Decimal(1) : q.dec(QStringLiteral("discount"));
    out << r;
  }
  return out;
}

namespace {
// A register row as a message names it.
QString rowName(const TbtAdoQuery& q) {
  return QStringLiteral("客户%1《%2》(书号%3)")
      .arg(q.str(QStringLiteral("client_no")).trimmed(), q.str(QStringLiteral("book_name")).trimmed())
      .arg(q.toLongLong(QStringLiteral("book_id")));
}
}  // namespace

QString registerRowRefusal(long long rowId, const QString& loadedFlag, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select client_no, book_id, book_name, flag_up, sell_no from pub_salorder_bookid "
                                "where self_addid = ?"),
                 {rowId}) ||
      q.eof())
    return zandor::documents::BillSaver::kChangedMeanwhile;
  const bool wasDelivered = loadedFlag.trimmed() == QStringLiteral("4");
  const bool delivered = q.str(QStringLiteral("flag_up")).trimmed() == QStringLiteral("4");
  if (delivered && !wasDelivered)
    return QStringLiteral("%1的期刊预订记录已由销售单%2发货，不能修改或删除！请重新查询。")
        .arg(rowName(q), q.str(QStringLiteral("sell_no")).trimmed());
  if (wasDelivered && !delivered)
    return QStringLiteral("%1的期刊预订记录的销售单已删除或改小，已退回未发货，不能保存！请重新查询。").arg(rowName(q));
  return zandor::documents::BillSaver::kChangedMeanwhile;
}

std::optional<RegisterFigures> changeRegisterRow(long long rowId, const RegisterFigures& loaded,
                                                 const RegisterFigures& wanted, QSqlDatabase db) {
  const long long d2 = wanted.number2 - loaded.number2, d3 = wanted.number3 - loaded.number3;
  const bool modeChanged = wanted.modeId.trimmed() != loaded.modeId.trimmed();
  if (d2 == 0 && d3 == 0 && !modeChanged) return loaded;
  // Only the figures typed are moved, each by its difference, and only where
  // it still holds what the clerk saw: a figure changed at both workstations
  // is not added up behind the clerks' backs.
  QStringList sets, conds{QStringLiteral("self_addid = ?")};
  QVariantList setParams, condParams{rowId};
  if (d2 != 0) {
    sets << QStringLiteral("number2 = number2 + ?");
    setParams << d2;
    conds << QStringLiteral("number2 = ?");
    condParams << loaded.number2;
  }
  if (d3 != 0) {
    sets << QStringLiteral("number3 = number3 + ?");
    setParams << d3;
    conds << QStringLiteral("number3 = ?");
    condParams << loaded.number3;
  }
  sets << QStringLiteral("number4 = number2 + number3 + ?");
  setParams << d2 + d3;
  if (modeChanged) {
    sets << QStringLiteral("mode_id = ?");
    setParams << wanted.modeId.trimmed();
    conds << QStringLiteral("coalesce(trim(mode_id), '') = coalesce(?, '')");
    condParams << loaded.modeId.trimmed();
  }
  // a row delivered since it was read is no longer the clerk's to change,
  // nor one its bill gave back: either way it is not the row the clerk saw
  conds << (loaded.flagUp.trimmed() == QStringLiteral("4") ? QStringLiteral("coalesce(flag_up, '') = '4'")
                                                            : QStringLiteral("coalesce(flag_up, '') <> '4'"));
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(QStringLiteral("update pub_salorder_bookid set ") + sets.join(QStringLiteral(", ")) +
                        QStringLiteral(", lastuptime = getdate() where ") + conds.join(QStringLiteral(" and ")) +
                        QStringLiteral(" returning number2, number3, number4, mode_id, flag_up"),
                    setParams + condParams))
    return std::nullopt;
  if (q.eof()) {
    ShowWarning(registerRowRefusal(rowId, loaded.flagUp, db));
    return std::nullopt;
  }
  return RegisterFigures{q.toLongLong(QStringLiteral("number2")), q.toLongLong(QStringLiteral("number3")),
                         q.toLongLong(QStringLiteral("number4")), q.str(QStringLiteral("mode_id")),
                         q.str(QStringLiteral("flag_up"))};
}

bool updateOrdered(AllottedRow& row, long long number2, long long number3, QSqlDatabase db) {
  RegisterFigures wanted = row.figures();
  wanted.number2 = number2;
  wanted.number3 = number3;
  const std::optional<RegisterFigures> stored = changeRegisterRow(row.id, row.figures(), wanted, db);
  if (!stored) return false;
  row.number2 = stored->number2;
  row.number3 = stored->number3;
  row.number4 = stored->number4;
  row.modeId = stored->modeId;
  row.flagUp = stored->flagUp;
  return true;
}

// The delivery is half of a rule: this marks the rows a bill's save
// delivers (flag 4, SELL_NO, SELL_QTY) and checks that the bill sends what
// they owe; the database takes the marks back when the bill stops sending
// those copies or goes to another client (sales/schema/350_sales_documents.sql:
// zandor_allotment_give_back and the rules on SAL_SELLDETAIL and
// SAL_SELLMASTER that call it). A change to what "delivered" means is made
// on both sides.
AllotmentDelivery deliverTakenRows(const QString& billNo, const QList<TakenAllotment>& rows, QSqlDatabase db) {
  QList<TakenAllotment> ordered = rows;
  std::sort(ordered.begin(), ordered.end(),
            [](const TakenAllotment& a, const TakenAllotment& b) { return a.rowId < b.rowId; });
  TbtAdoQuery q(db);
  QList<long long> books;
  for (const TakenAllotment& t : ordered) {
    // the row's lock holds to the commit: the register's change of it waits
    // for this bill, or this bill reads what the register committed
    if (!q.OpenSQLMsg(QStringLiteral("select r.client_no, r.book_id, r.book_name, r.number4, r.flag_up, m.client_id, "
                                     "upper(trim(m.client_id)) is not distinct from upper(trim(r.client_no)) as theirs "
                                     "from pub_salorder_bookid r left join sal_sellmaster m on m.order_no = ? "
                                     "where r.self_addid = ? for update of r"),
                      {billNo, t.rowId}))
      return {};
    if (q.eof() || !QStringList{QStringLiteral("0"), QStringLiteral("1")}.contains(q.str(QStringLiteral("flag_up")).trimmed()))
      return {false, kMsgAllotmentDelivered};
    // a row taken for one client is not delivered by a bill that now goes
    // to another (the client changed after the row was taken)
    if (!q.value(QStringLiteral("theirs")).toBool())
      return {false, QStringLiteral("%1的期刊预订记录不是本单客户%2的，不能保存！请删除该明细，或将客户改回%3。")
                         .arg(rowName(q), q.str(QStringLiteral("client_id")).trimmed(),
                              q.str(QStringLiteral("client_no")).trimmed())};
    const long long now = q.toLongLong(QStringLiteral("number4"));
    if (now != t.quantity)
      return {false,
              QStringLiteral("期刊预订记录已变动：%1本期应发由%2改为%3，不能保存！"
                             "明细已改为现在的数量，请核对后重新保存。")
                  .arg(rowName(q))
                  .arg(t.quantity)
                  .arg(now),
              TakenAllotment{t.rowId, t.bookId, now}};
    if (!q.RunSQLMsg(QStringLiteral("update pub_salorder_bookid set sell_flag = flag_up, flag_up = '4', "
                                    "ffdate = getdate(), sell_no = ?, sell_qty = number4 where self_addid = ?"),
                     {billNo, t.rowId}))
      return {};
    if (!books.contains(t.bookId)) books << t.bookId;
  }
  // A row is delivered whole: the bill sends of its book what its rows are
  // to deliver, no copy more or less (a line typed over after the row was
  // taken would close the row at a quantity nobody subscribed).
  for (long long book : books) {
    if (!q.OpenSQLMsg(QStringLiteral("select r.client_no, r.book_id, r.book_name, "
                                     "(select coalesce(sum(s.sell_qty), 0) from pub_salorder_bookid s "
                                     "where s.sell_no = ? and s.book_id = ? and s.flag_up = '4') as owed, "
                                     "(select coalesce(sum(d.number), 0) from sal_selldetail d "
                                     "where d.order_no = ? and d.book_id = ?) as sent "
                                     "from pub_salorder_bookid r where r.sell_no = ? and r.book_id = ? "
                                     "order by r.self_addid limit 1"),
                      {billNo, book, billNo, book, billNo, book}))
      return {};
    if (q.eof()) return {false, kMsgAllotmentDelivered};
    const long long owed = q.toLongLong(QStringLiteral("owed")), sent = q.toLongLong(QStringLiteral("sent"));
    if (owed != sent)
      return {false, QStringLiteral("%1的期刊预订记录本期应发%2，本单发%3，数量不符，不能保存！"
                                    "请将明细数量改为%2，或删除该明细。")
                         .arg(rowName(q))
                         .arg(owed)
                         .arg(sent)};
  }
  return {true, {}};
}

}  // namespace zandor::purchasing
