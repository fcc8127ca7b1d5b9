#include "inventory/StocktakeUndo.h"

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::inventory {

namespace {

// The journal entries a stocktake end leaves on the rows it set (see
// endStocktake): what it set and what the row held before.
const QString kEndEntries = QStringLiteral("j.kind = 'S' and j.op_type in ('结束全部盘点', '结束部分盘点') "
                                           "and j.lib_before is not null");

// Steps the progress counts: the plan taken, the rows held, the stock
// moved, the sheets reopened, committed.
constexpr int kUndoSteps = 5;

// Reads the sheets of the range, the rows their end set and what moving
// each back means, into this transaction's work tables
// (zandor_undo_sheets, zandor_undo_keys, zandor_undo_moves). With `hold`,
// the books and stock rows of the rows to move are held (as a save holds
// them) before their records and quantities are read.
bool readPlan(TbtAdoQuery& q, const QString& fromNo, const QString& toNo, bool hold, StocktakeUndoPlan& plan) {
  auto run = [&q](const QString& sql, const QVariantList& params = {}) { return q.RunSQL(sql, params); };
  // A sheet booked at another site of the chain (come by the exchange, the
  // dump or a table file) counted that site's stock and is undone there:
  // reopened here, with that site's stock rows here moved back, it would
  // part this copy from the owner's, who never hears of it (a site's
  // sheets travel from it alone).
  if (!q.OpenSQL(QStringLiteral("select order_no, zandor_stamp_shop(store_no1) as shop from inv_check "
                                "where invflag = '1' and order_no between ? and ? "
                                "  and zandor_other_site(nullif(trim(store_no1), '0')) order by order_no limit 1"),
                 {fromNo.trimmed(), toNo.trimmed()}))
    return false;
  if (!q.eof()) {
    plan.error = QStringLiteral("盘点单%1是门店%2的单据,只能在门店%2恢复！")
                     .arg(q.str(QStringLiteral("order_no")), q.str(QStringLiteral("shop")));
    return true;
  }
  if (!run(QStringLiteral("drop table if exists pg_temp.zandor_undo_sheets, pg_temp.zandor_undo_keys, "
                          "pg_temp.zandor_undo_moves")) ||
      !run(QStringLiteral("create temporary table zandor_undo_sheets (order_no text, invdate timestamp, lib_no integer, "
                          "store_no text, stock_seq bigint, lines integer) on commit drop")) ||
      !run(QStringLiteral("insert into zandor_undo_sheets "
                          "select h.order_no, h.invdate, h.lib_no::integer as lib_no, h.store_no, h.stock_seq, "
                          "       (select count(*) from inv_checkdetail1 d where d.order_no = h.order_no)::integer as lines "
                          "  from inv_check h where h.invflag = '1' and h.stock_seq is distinct from 0 "
                          "   and h.order_no between ? and ?"),
           {fromNo.trimmed(), toNo.trimmed()}) ||
      !q.OpenSQL(QStringLiteral("select order_no, coalesce(lib_no, 0) as lib_no, lines from zandor_undo_sheets "
                                "order by order_no")))
    return false;
  for (; !q.eof(); q.next())
    plan.sheets << StocktakeUndoSheet{q.str(QStringLiteral("order_no")), q.toInt(QStringLiteral("lib_no")),
                                      q.toInt(QStringLiteral("lines"))};
  if (plan.sheets.isEmpty()) {
    plan.error = QStringLiteral("单号范围内没有已结束盘点的盘点单！");
    return true;
  }
  if (!q.OpenSQL(QStringLiteral("select count(distinct invdate) as ends, count(*) filter (where invdate is null) as bare, "
                                "count(distinct store_no) as shops from zandor_undo_sheets")))
    return false;
  if (q.toInt(QStringLiteral("ends")) > 1 || q.toInt(QStringLiteral("shops")) > 1) {
    plan.error = QStringLiteral("单号范围内的盘点单不是同一次结束盘点记帐的，请一次只恢复一次盘点！");
    return true;
  }
  if (q.toInt(QStringLiteral("bare")) > 0) {
    plan.error = QStringLiteral("单号范围内有没有记帐时间的盘点单，这次盘点不能恢复！");
    return true;
  }
  // The rows the sheets counted, and when the range holds every sheet the
  // end booked, also the rows it zeroed (its journal entries).
  if (!run(QStringLiteral("create temporary table zandor_undo_keys (book_id integer, lib_no integer, store_no text, "
                          "t timestamp, seq bigint) on commit drop")) ||
      !run(QStringLiteral(
               "insert into zandor_undo_keys "
               "with e as (select min(invdate) as t, min(store_no) as store, max(stock_seq) as seq from zandor_undo_sheets), "
               "whole as (select not exists (select 1 from inv_check h, e where h.invflag = '1' and h.invdate = e.t "
               "                               and h.store_no is not distinct from e.store "
               "                               and h.stock_seq is distinct from 0 "
               "                               and h.order_no not in (select order_no from zandor_undo_sheets)) as w) "
               "select distinct d.book_id, s.lib_no, zandor_stock_store_or(s.store_no, zandor_stock_store(null))::text "
               "       as store_no, e.t, e.seq "
               "  from inv_checkdetail1 d join zandor_undo_sheets s on s.order_no = d.order_no, e "
               " where d.book_id is not null and s.lib_no is not null "
               "union "
               "select j.book_id, j.lib_no::integer, j.store_no::text, e.t, e.seq "
               "  from inv_stockjournal j, e, whole "
               " where whole.w and j.op_date = e.t and j.store_no = zandor_stock_store_or(e.store, zandor_stock_store(null)) "
               "   and ") + kEndEntries))
    return false;
  if (hold && (!run(QStringLiteral("select zandor_lock_books(array(select distinct book_id from zandor_undo_keys "
                                   "order by 1))")) ||
               !q.OpenSQL(QStringLiteral("select count(*) from (select 1 from inv_libup s join zandor_undo_keys k "
                                         "on k.book_id = s.book_id and k.lib_no = s.lib_no and k.store_no = s.store_no "
                                         "order by s.book_id, s.lib_no, s.store_no for no key update of s) x"))))
    return false;
  // Each row's entry of that end: the difference it booked, and whether a
  // later snapshot (a count, a merge, a cleanup, a clearing) has set the
  // row since, in which case the row keeps what that set. A row without an
  // entry and without a later snapshot was set by an end that kept no
  // record of what it replaced.
  if (!run(QStringLiteral("create temporary table zandor_undo_moves (book_id integer, lib_no integer, store_no text, "
                          "entry bigint, delta bigint, later boolean, now bigint) on commit drop")) ||
      !run(QStringLiteral(
               "insert into zandor_undo_moves "
               "select k.book_id, k.lib_no, k.store_no, j.self_addid as entry, (j.lib_before - j.lib) as delta, "
               "       zandor_stock_snapped_since(k.book_id, k.lib_no, k.store_no, coalesce(j.stock_seq, k.seq) + 1, "
               "                                  k.t, zandor_stock_store(null)) as later, "
               "       coalesce((select s.lib from inv_libup s where s.book_id = k.book_id and s.lib_no = k.lib_no "
               "                   and s.store_no = k.store_no), 0) as now "
               "  from zandor_undo_keys k left join inv_stockjournal j "
               "    on j.book_id = k.book_id and j.lib_no = k.lib_no and j.store_no = k.store_no and j.op_date = k.t and ") +
           kEndEntries) ||
      !q.OpenSQL(QStringLiteral("select count(*) filter (where entry is null and not later) as unknown, "
                                "count(*) filter (where later) as kept from zandor_undo_moves")))
    return false;
  if (q.toInt(QStringLiteral("unknown")) > 0) {
    plan.error = QStringLiteral("这次盘点结束时没有记下盘点前的库存（旧版本结束的盘点），不能恢复！");
    return true;
  }
  plan.keptLater = q.toInt(QStringLiteral("kept"));
  if (!q.OpenSQL(QStringLiteral("select book_id, lib_no, store_no, now, delta from zandor_undo_moves "
                                "where not later and delta <> 0 order by book_id, lib_no, store_no")))
    return false;
  for (; !q.eof(); q.next())
    plan.moves << StocktakeUndoMove{q.toInt(QStringLiteral("book_id")), q.toInt(QStringLiteral("lib_no")),
                                    q.str(QStringLiteral("store_no")), q.value(QStringLiteral("now")).toLongLong(),
                                    q.value(QStringLiteral("delta")).toLongLong()};
  return true;
}

// The differences without the quantities, which clerks move meanwhile.
bool sameUndo(const StocktakeUndoPlan& a, const StocktakeUndoPlan& b) {
  auto sheets = [](const StocktakeUndoPlan& p) {
    QStringList out;
    for (const auto& s : p.sheets) out << s.orderNo;
    return out;
  };
  auto moves = [](const StocktakeUndoPlan& p) {
    QStringList out;
    for (const auto& m : p.moves)
      out << QStringLiteral("%1@%2/%3:%4").arg(m.bookId).arg(m.libNo).arg(m.store).arg(m.delta);
    return out;
  };
  return sheets(a) == sheets(b) && moves(a) == moves(b);
}

StocktakeResult failed(zandor::db::Transaction& tx, const QString& message) {
  tx.rollback();
  return {false, message};
}

void tell(const StocktakeProgress& progress, int done) {
  if (progress) progress(done, kUndoSteps);
}

StocktakeResult undoOnce(QSqlDatabase db, const StocktakeUndo& undo, const StocktakeProgress& progress) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<StocktakeGate> gate = holdStocktakeGate(db);
  if (!gate || !gate->exists) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  // the sheets it reopens would be booked by the running stocktake's end
  if (gate->value == QStringLiteral("check"))
    return failed(tx, QStringLiteral("正在盘点，不能盘点恢复！请先结束这次盘点再恢复。"));
  TbtAdoQuery q(db);
  StocktakeUndoPlan plan;
  if (!readPlan(q, undo.fromNo, undo.toNo, true, plan)) return failed(tx, q.lastError());
  if (!plan.error.isEmpty()) return failed(tx, plan.error);
  if (undo.confirmed && !sameUndo(plan, *undo.confirmed))
    return failed(tx, QStringLiteral("盘点单或要恢复的库存已被其它操作改变，请重新核对后再恢复！"));
  tell(progress, 2);
  auto run = [&q](const QString& sql, const QVariantList& params = {}) { return q.RunSQL(sql, params); };
  // Each row moves by the difference, relative to what it holds now (what
  // was sold or received since stays), as one movement of this moment: the
  // journal keeps the result as the row's snapshot, and the entries before
  // it (the end's among them) go, read by nothing any more.
  bool ok =
      run(QStringLiteral(
          "with moved as ("
          "  insert into inv_libup as s (book_id, lib_no, store_no, lib, discount, sts, trans_flag, lastuptime) "
          "  select m.book_id, m.lib_no, m.store_no, m.delta, zandor_stock_discount(m.book_id), '0', '0', getdate() "
          "    from zandor_undo_moves m where not m.later and m.delta <> 0 order by m.book_id, m.lib_no, m.store_no "
          "  on conflict (book_id, lib_no, store_no) do update set lib = s.lib + excluded.lib, lastuptime = getdate() "
          "  returning s.book_id, s.lib_no, s.store_no, s.lib), "
          "gone as (delete from inv_stockjournal j using moved v "
          "          where j.book_id = v.book_id and j.lib_no = v.lib_no and j.store_no = v.store_no) "
          "insert into inv_stockjournal (kind, book_id, lib_no, store_no, lib, lib_before, op_type) "
          "select 'S', v.book_id, v.lib_no, v.store_no, v.lib, v.lib - m.delta, '盘点恢复' "
          "  from moved v join zandor_undo_moves m on m.book_id = v.book_id and m.lib_no = v.lib_no "
          "   and m.store_no = v.store_no order by v.book_id, v.lib_no, v.store_no"));
  if (ok) tell(progress, 3);
  ok = ok &&
       run(QStringLiteral("update inv_checkdetail1 set invflag = '0' where order_no in "
                          "(select order_no from zandor_undo_sheets)")) &&
       run(QStringLiteral("update inv_check set invflag = '0', invdate = null, stock_seq = null "
                          "where order_no in (select order_no from zandor_undo_sheets)")) &&
       run(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values ('盘点恢复', ?, ?, getdate())"),
           {(plan.sheets.first().orderNo + QLatin1Char('~') + plan.sheets.last().orderNo).left(50), undo.operatorName});
  if (!ok) return failed(tx, q.lastError());
  tell(progress, 4);
  if (!tx.commit()) return {false, tx.errorString()};
  tell(progress, kUndoSteps);
  return {true, {}};
}

}  // namespace

StocktakeUndoPlan planStocktakeUndo(QSqlDatabase db, const QString& fromNo, const QString& toNo) {
  StocktakeUndoPlan plan;
  // read in a transaction of its own (its work tables go with it), nothing kept
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  if (!tx.isActive() || !readPlan(q, fromNo, toNo, false, plan)) {
    plan = {};
    plan.error = tx.isActive() ? q.lastError() : tx.errorString();
  }
  tx.rollback();
  return plan;
}

StocktakeResult undoStocktake(QSqlDatabase db, const StocktakeUndo& undo, const StocktakeProgress& progress) {
  return retriedStep(db, QStringLiteral("stocktake undo"), [&] { return undoOnce(db, undo, progress); });
}

}  // namespace zandor::inventory
