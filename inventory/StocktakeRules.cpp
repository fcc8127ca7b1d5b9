#include "inventory/StocktakeRules.h"

#include <functional>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::inventory {

namespace {
// The mode row, locked for the rest of the transaction: two workstations
// beginning or ending at once queue here, and the second sees the first's result.
std::optional<QString> lockedMode(QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check' for update"))) return std::nullopt;
  return q.eof() ? QString() : q.str(QStringLiteral("value1")).trimmed();
}

StocktakeResult failed(zandor::db::Transaction& tx, const QString& message) {
  tx.rollback();
  return {false, message};
}
}  // namespace

StocktakeMode stocktakeMode(QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check'")) || q.eof())
    return StocktakeMode::Unknown;
  const QString v = q.str(QStringLiteral("value1")).trimmed();
  if (v == QStringLiteral("check")) return StocktakeMode::Running;
  if (v == QStringLiteral("uncheck")) return StocktakeMode::Idle;
  return StocktakeMode::Unknown;
}

QString cutToGbkBytes(const QString& text, int bytes) {
  QString out;
  int used = 0;
  for (const QChar c : text) {
    const int w = c.unicode() < 0x80 ? 1 : 2;
    if (used + w > bytes) break;
    used += w;
    out += c;
  }
  return out;
}

namespace {
// Runs one attempt of a begin or an end again after it lost a deadlock to a
// clerk's save (each attempt is its own transaction).
StocktakeResult retried(QSqlDatabase db, const QString& what, const std::function<StocktakeResult()>& attempt) {
  StocktakeResult r;
  zandor::db::retryOnDeadlock(
      db, what,
      [&] {
        r = attempt();
        return r.ok;
      },
      [&] { r = {false, QStringLiteral("数据回滚！")}; });
  return r;
}

StocktakeResult beginOnce(QSqlDatabase db, const QString& operatorName);
StocktakeResult endOnce(QSqlDatabase db, const StocktakeEnd& end);
}  // namespace

StocktakeResult beginStocktake(QSqlDatabase db, const QString& operatorName) {
  return retried(db, QStringLiteral("stocktake begin"), [&] { return beginOnce(db, operatorName); });
}

StocktakeResult endStocktake(QSqlDatabase db, const StocktakeEnd& end) {
  return retried(db, QStringLiteral("stocktake end"), [&] { return endOnce(db, end); });
}

namespace {
StocktakeResult beginOnce(QSqlDatabase db, const QString& operatorName) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<QString> mode = lockedMode(db);
  if (!mode) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  if (*mode == QStringLiteral("check")) return failed(tx, QStringLiteral("盘点已经开始，不能重复开始盘点！"));
  TbtAdoQuery q(db);
  // without the snapshot the count could not be compared or undone; the
  // rows are taken in key order, as the stock rules take them, so a save
  // under way is waited for instead of deadlocking
  if (!q.OpenSQL(QStringLiteral("select count(*) from (select 1 from inv_libup "
                                "order by book_id, lib_no, store_no for no key update) x")) ||
      !q.RunSQL(QStringLiteral("update inv_libup set lib_check = lib")))
    return failed(tx, QStringLiteral("有部分书库存量太大，请先对这部分书进行盘点！"));
  if (!q.RunSQL(QStringLiteral("update sys_config set value1 = 'check' where key1 = 'check'")) ||
      !q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                               "values ('开始盘点', '***开始盘点***', ?, getdate())"),
                QVariantList{operatorName}))
    return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

StocktakeResult endOnce(QSqlDatabase db, const StocktakeEnd& end) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  // The mode row stays locked until the end commits: a count sheet saved
  // meanwhile is refused by the sheets' rule instead of slipping in between
  // two of the statements below.
  const std::optional<QString> mode = lockedMode(db);
  if (!mode) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  if (*mode != QStringLiteral("check")) return failed(tx, QStringLiteral("还没有开始盘点，不能结束盘点！"));
  TbtAdoQuery q(db);
  auto run = [&q](const QString& sql, const QVariantList& params = {}) { return q.RunSQL(sql, params); };
  // The set this end books, taken once: the open sheets of this department
  // and their lines, marked '2' (seen by nobody else: the mark becomes '1'
  // before the commit). Sheets of other departments stay open for their
  // own end.
  bool ok = run(QStringLiteral("update inv_check set invflag = '2' where invflag = '0' and store_no = ?"), {end.shop}) &&
            run(QStringLiteral("update inv_checkdetail1 d set invflag = '2' from inv_check m "
                               "where m.order_no = d.order_no and m.invflag = '2'"));
  const QVariant lib = end.libNo ? QVariant(*end.libNo) : QVariant(QMetaType::fromType<int>());
  // What this end writes is held before its count time is taken: its books
  // (the counted ones and, for a full end, those with a row in its scope),
  // then the stock rows it sets, each by key, as the stock rules take them.
  // A movement that held one of them first has committed by then and is
  // dated before the count; one that comes later waits and is booked after
  // it, so the stock rebuilt from the documents (movements dated at or after
  // the count) agrees with what this end leaves.
  ok = ok &&
       q.OpenSQL(QStringLiteral("select count(*) from (select 1 from bas_bookinfo b where b.book_id in "
                                "(select c.book_id from vwinv_checkdetail1 c where c.invflag = '2') or (? and "
                                "b.book_id in (select s.book_id from inv_libup s where s.store_no = ? and "
                                "(?::integer is null or s.lib_no = ?::integer))) "
                                "order by b.book_id for no key update) x"),
                 {end.full, end.shop, lib, lib}) &&
       run(QStringLiteral("drop table if exists pg_temp.zandor_end_rows")) &&
       // the rows a full end zeroes are exactly these (a row a movement adds
       // meanwhile is not in the count and keeps its movements)
       run(QStringLiteral("create temporary table zandor_end_rows (self_addid bigint, zeroed boolean) on commit drop")) &&
       run(QStringLiteral("with held as (select s.self_addid, (? and (?::integer is null or s.lib_no = ?::integer)) as zeroed "
                          "  from inv_libup s where s.store_no = ? and "
                          "((? and (?::integer is null or s.lib_no = ?::integer)) or exists (select 1 from "
                          "vwinv_checkdetail1 c where c.invflag = '2' and c.book_id = s.book_id and "
                          "c.lib_no = s.lib_no)) order by s.book_id, s.lib_no, s.store_no for no key update) "
                          "insert into zandor_end_rows select * from held"),
           {end.full, lib, lib, end.shop, end.full, lib, lib});
  // One count time for everything this end books, so the sheets of one
  // stocktake count as one count wherever they are read back.
  if (!ok || !q.OpenSQL(QStringLiteral("select getdate() as t")) || q.eof()) return failed(tx, q.lastError());
  const QVariant countTime = q.value(QStringLiteral("t"));
  ok = run(QStringLiteral("update inv_check set invdate = ? where invflag = '2'"), {countTime});

  // the counted (book, warehouse) pairs of the set, with what they add:
  // every count, every shelf ("*" + shelf, one after another in line
  // order) and the discount of the last line
  const QString counted = QStringLiteral(
      "select c.book_id, c.lib_no, sum(c.number) as qty, "
      "       string_agg(case when coalesce(trim(c.lib_position), '') in ('', '0') then coalesce(c.lib_position, '') "
      "                       else left('*' || trim(c.lib_position), 40) end, '' order by c.order_no, c.seq_no) as pos, "
      "       (array_agg(c.discount order by c.order_no desc, c.seq_no desc))[1] as discount "
      "  from vwinv_checkdetail1 c join bas_bookinfo b on b.book_id = c.book_id "
      " where c.invflag = '2' and c.lib_no is not null "
      " group by c.book_id, c.lib_no");
  if (ok && end.full) {
    // Every stock row the full end zeroes without a count gets a count line
    // of 0 (one booked sheet per warehouse), so stock rebuilt from the
    // count lines keeps the zero. They are written booked ('1'): the steps
    // below book only the counted set.
    ok = run(QStringLiteral(
                 "with zeroed as ("
                 "  select s.book_id, s.lib_no, s.lib, s.discount, s.lib_position from inv_libup s "
                 "    join zandor_end_rows e on e.self_addid = s.self_addid and e.zeroed "
                 "   where s.lib <> 0 "
                 "     and not exists (select 1 from vwinv_checkdetail1 c where c.invflag = '2' "
                 "                        and c.book_id = s.book_id and c.lib_no = s.lib_no)), "
                 "sheets as ("
                 "  select w.lib_no, spbillno(?, 'INV_CHECK', '', to_char(?::timestamp, 'YYYYMM')) as order_no "
                 "    from (select distinct lib_no from zeroed) w), "
                 "heads as ("
                 "  insert into inv_check (order_no, order_date, invdate, lib_no, store_no, operator, biller, invflag, remark) "
                 "  select order_no, ?, ?, lib_no, ?, ?, ?, '1', '全部盘点未盘到，库存清0' from sheets returning order_no) "
                 "insert into inv_checkdetail1 (order_no, seq_no, fint4, book_id, invqty, number, diffqty, discount, price, "
                 "                              lib_position, order_dated, lastuptime, invflag) "
                 "select h.order_no, row_number() over w, row_number() over w, z.book_id, z.lib, 0, -z.lib, "
                 "       coalesce(z.discount, 0.65), coalesce(b.price, 0), left(z.lib_position, 60), ?, ?, '1' "
                 "  from zeroed z join sheets h on h.lib_no = z.lib_no "
                 "  left join bas_bookinfo b on b.book_id = z.book_id "
                 "window w as (partition by z.lib_no order by z.book_id)"),
             {end.shop, countTime, countTime, countTime, end.shop, end.operatorName, end.operatorName, countTime,
              countTime});
    ok = ok && run(QStringLiteral("update inv_libup s set lib = 0, lib_position = '' from zandor_end_rows e "
                                  "where e.self_addid = s.self_addid and e.zeroed"));
  }
  // a counted book the warehouse had no row for keeps its count
  ok = ok && run(QStringLiteral("insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag, lastuptime) "
                                "select c.book_id, c.lib_no, ?, 0, coalesce(c.discount, 0.65), '0', '0', ? "
                                "  from (") + counted + QStringLiteral(") c on conflict do nothing"),
                 {end.shop, countTime});
  // A counted row is set to its count, also one outside the warehouse a
  // full end zeroed (a sheet of another warehouse): its count replaces the
  // stock, as the recalculation reads it, instead of adding to it.
  if (ok)
    ok = run(QStringLiteral("update inv_libup u set lib = 0, sts = '0', lib_position = '' from (") + counted +
                 QStringLiteral(") c where u.store_no = ? and u.book_id = c.book_id and u.lib_no = c.lib_no"),
             {end.shop});
  ok = ok && run(QStringLiteral("update inv_libup u set lib = coalesce(u.lib, 0) + c.qty, ftime1 = ?, "
                                "lastuptime = ?, sts = '0', "
                                "lib_position = left(coalesce(u.lib_position, '') || c.pos, 60), discount = c.discount "
                                "from (") + counted +
                     QStringLiteral(") c where u.store_no = ? and u.book_id = c.book_id and u.lib_no = c.lib_no"),
                 {countTime, countTime, end.shop});
  ok = ok && run(QStringLiteral("update inv_checkdetail1 set invflag = '1' where invflag = '2'")) &&
       run(QStringLiteral("update inv_check set invflag = '1' where invflag = '2'"));
  if (ok && end.full) ok = run(QStringLiteral("update inv_libup set fint4 = lib_check"));
  const QString kind = end.full ? QStringLiteral("结束全部盘点") : QStringLiteral("结束部分盘点");
  ok = ok && run(QStringLiteral("update sys_config set value1 = 'uncheck' where key1 = 'check'")) &&
       run(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
           {cutToGbkBytes(kind + end.operatorName, 20), QStringLiteral("***") + kind + QStringLiteral("***"),
            end.operatorName});
  if (!ok) return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

}  // namespace

CountStock countStock(QSqlDatabase db, long long bookId, int libNo, const QString& shop) {
  CountStock s;
  TbtAdoQuery q(db);
  if (q.OpenSQL(QStringLiteral("select lib, discount from inv_libup where book_id = ? and lib_no = ? and store_no = ?"),
                QVariantList{bookId, libNo, shop}) &&
      !q.eof()) {
    s.qty = q.value(QStringLiteral("lib")).toLongLong();
    if (!q.isNull(QStringLiteral("discount"))) s.discount = q.str(QStringLiteral("discount"));
  }
  if (q.OpenSQL(QStringLiteral("select price from bas_bookinfo where book_id = ?"), QVariantList{bookId}) && !q.eof() &&
      !q.isNull(QStringLiteral("price")))
    s.price = q.str(QStringLiteral("price"));
  return s;
}

}  // namespace zandor::inventory
