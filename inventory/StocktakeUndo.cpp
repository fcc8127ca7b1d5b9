#include "inventory/StocktakeUndo.h"

#include <QHash>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::inventory {

namespace {

// Steps the progress counts while the undo runs: the plan taken, the rows
// held, the stock moved, the sheets reopened, committed.
constexpr int kUndoSteps = 5;
// Steps of a plan before its rows are read, and the rows read per page.
constexpr int kPlanSteps = 3;
constexpr int kPlanPage = 20000;

const QString kUnrecorded = QStringLiteral("这次盘点结束时没有记下盘点前的库存（旧版本结束的盘点），不能恢复！");

void tell(const StocktakeProgress& progress, int done, int total) {
  if (progress) progress(done, total);
}

// Reads the sheets of the range, their end, and each stock row's move
// into this transaction's work tables (zandor_undo_sheets, zandor_undo_end,
// zandor_undo_all, zandor_undo_rows) and the plan's sheets and totals.
// `whole` tells whether the range holds every booked sheet of its end.
bool readPlan(TbtAdoQuery& q, const QString& fromNo, const QString& toNo, StocktakeUndoPlan& plan, bool& whole,
              const StocktakeProgress& progress, int total) {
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
  if (!run(QStringLiteral("drop table if exists pg_temp.zandor_undo_sheets, pg_temp.zandor_undo_end, "
                          "pg_temp.zandor_undo_all, pg_temp.zandor_undo_rows")) ||
      !run(QStringLiteral("create temporary table zandor_undo_sheets (order_no text, invdate timestamp, lib_no integer, "
                          "store_no text, lines integer) on commit drop")) ||
      !run(QStringLiteral("insert into zandor_undo_sheets "
                          "select h.order_no, h.invdate, h.lib_no::integer as lib_no, h.store_no, "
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
  // The end the sheets were booked by (its stock rows are those of its
  // department), and every sheet it booked that is still booked.
  if (!run(QStringLiteral("create temporary table zandor_undo_end (t timestamp(3), store text, row_store text, "
                          "full_end boolean, lib_no integer, seq bigint) on commit drop")) ||
      !run(QStringLiteral("insert into zandor_undo_end "
                          "select h.end_date, h.store_no, zandor_stock_store_or(h.store_no, zandor_stock_store(null)), "
                          "       h.full_end, h.lib_no, h.stock_seq "
                          "  from inv_checkend h join (select min(invdate) as t, min(store_no) as store "
                          "                             from zandor_undo_sheets) s "
                          "    on h.end_date = s.t and h.store_no = s.store "
                          " order by h.stock_seq limit 1")) ||
      !q.OpenSQL(QStringLiteral("select count(*) from zandor_undo_end")))
    return false;
  if (q.value(0).toInt() == 0) {
    plan.error = kUnrecorded;
    return true;
  }
  if (!run(QStringLiteral("create temporary table zandor_undo_all on commit drop as "
                          "select h.order_no, h.lib_no::integer as lib_no, "
                          "       h.order_no in (select order_no from zandor_undo_sheets) as undone "
                          "  from inv_check h, zandor_undo_end e "
                          " where h.invflag = '1' and h.invdate = e.t and h.store_no = e.store "
                          "   and h.stock_seq is distinct from 0")) ||
      !q.OpenSQL(QStringLiteral("select not exists (select 1 from zandor_undo_all where not undone)")))
    return false;
  whole = q.value(0).toBool();
  // A sheet of the end deleted since (系统数据整理 of old count sheets): the
  // rows it counted no longer add up to what the end set on them. Its count
  // stands and cannot be undone, so neither can the end as a whole: the
  // range is then undone as a part of it.
  if (whole) {
    if (!q.OpenSQL(QStringLiteral(
            "select not exists (select 1 from ("
            "  select x.book_id, x.lib_no::integer as lib_no, sum(x.lib_set) as s, sum(x.lib_lines) as n "
            "    from inv_checkbefore x join zandor_undo_end e on x.end_date = e.t and x.store_no = e.store "
            "   group by 1, 2 having bool_and(x.lib_set is not null and x.lib_lines is not null)) b "
            "  left join (select d.book_id, a.lib_no, sum(d.number) as s, count(*) as n "
            "               from inv_checkdetail1 d join zandor_undo_all a on a.order_no = d.order_no "
            "              where d.book_id is not null and a.lib_no is not null group by 1, 2) c "
            "    on c.book_id = b.book_id and c.lib_no = b.lib_no "
            " where b.s <> coalesce(c.s, 0) or b.n <> coalesce(c.n, 0))")))
      return false;
    whole = q.value(0).toBool();
  }
  tell(progress, 1, total);
  // Each row the range counted (or, undoing the end whole, the end wrote):
  // what the range's sheets and the end's other sheets count on it, what
  // it held before the end, whether the end still stands on it after the
  // undo, and so the move.
  if (!run(QStringLiteral("create temporary table zandor_undo_rows (book_id integer, lib_no integer, store_no text, "
                          "cu bigint, nu bigint, cr bigint, in_rest boolean, stands boolean, recorded boolean, "
                          "before bigint, lost boolean, delta bigint, "
                          "set_seq bigint, set_by text, end_seq bigint, end_t timestamp(3), end_store text, "
                          "end_by text, kept_by text, now bigint) on commit drop")) ||
      !run(QStringLiteral(
               "insert into zandor_undo_rows (book_id, lib_no, store_no, cu, nu, cr, in_rest, stands, recorded, before, lost, "
               "                              set_seq, set_by) "
               "with c as (select d.book_id, a.lib_no, "
               "                  coalesce(sum(d.number) filter (where a.undone), 0)::bigint as cu, "
               "                  count(*) filter (where a.undone) as nu, count(*) as n, "
               "                  coalesce(sum(d.number) filter (where not a.undone), 0)::bigint as cr, "
               "                  bool_or(a.undone) as in_u, bool_or(not a.undone) as in_rest "
               "             from inv_checkdetail1 d join zandor_undo_all a on a.order_no = d.order_no "
               "            where d.book_id is not null and a.lib_no is not null group by d.book_id, a.lib_no), "
               "b as (select x.book_id, x.lib_no::integer as lib_no, sum(x.lib_before)::bigint as before, "
               "             case when bool_and(x.lib_set is not null and x.lib_lines is not null) "
               "                  then sum(x.lib_set) end as counted, sum(x.lib_lines) as lines, "
               "             min(x.set_seq) as set_seq, "
               "             (array_agg(x.set_by order by x.set_seq) filter (where x.set_seq is not null))[1] as set_by "
               "        from inv_checkbefore x join zandor_undo_end e on x.end_date = e.t and x.store_no = e.store "
               "       group by x.book_id, x.lib_no) "
               "select coalesce(c.book_id, b.book_id), coalesce(c.lib_no, b.lib_no), e.row_store, "
               "       coalesce(c.cu, 0), coalesce(c.nu, 0), coalesce(c.cr, 0), coalesce(c.in_rest, false), "
               "       not ?::boolean and e.full_end and (e.lib_no is null or e.lib_no = coalesce(c.lib_no, b.lib_no)), "
               "       b.book_id is not null, coalesce(b.before, 0), "
               "       case when b.counted is null then false "
               "            else b.counted <> coalesce(c.cu, 0) + coalesce(c.cr, 0) or b.lines <> coalesce(c.n, 0) end, "
               "       b.set_seq, b.set_by "
               "  from c full join b on b.book_id = c.book_id and b.lib_no = c.lib_no cross join zandor_undo_end e "
               " where coalesce(c.in_u, false) or (?::boolean and b.book_id is not null)"),
           {whole, whole}) ||
      !run(QStringLiteral("analyze zandor_undo_rows")))
    return false;
  // A row that sheets of the end outside the range count too: its count is
  // their sum, and the next end of the reopened sheets would set the row to
  // theirs alone, losing what the others counted. They are undone together.
  if (!q.OpenSQL(QStringLiteral(
          "select string_agg(distinct a.order_no, '、' order by a.order_no) as sheets, "
          "       (array_agg(r.book_id order by r.book_id, r.lib_no))[1] as book_id, "
          "       (array_agg(r.lib_no order by r.book_id, r.lib_no))[1] as lib_no "
          "  from zandor_undo_rows r join inv_checkdetail1 d on d.book_id = r.book_id "
          "  join zandor_undo_all a on a.order_no = d.order_no and a.lib_no = r.lib_no and not a.undone "
          " where r.in_rest")))
    return false;
  if (!q.isNull(QStringLiteral("sheets"))) {
    plan.error = QStringLiteral("单号范围外的盘点单%1也清点了范围内盘点单清点的图书（如内部序号%2 仓库%3），"
                                "同一种书的盘点单要一起恢复，请把这些盘点单也包括在单号范围内！")
                     .arg(q.str(QStringLiteral("sheets")))
                     .arg(q.toInt(QStringLiteral("book_id")))
                     .arg(q.toInt(QStringLiteral("lib_no")));
    return true;
  }
  // A row the range counts that a sheet of the end deleted since counted
  // too (undone whole, no row lost any): that count stands, and the
  // reopened sheets' next end would set the row to theirs alone.
  if (!q.OpenSQL(QStringLiteral("select book_id, lib_no from zandor_undo_rows where lost "
                                "order by book_id, lib_no limit 1")))
    return false;
  if (!q.eof()) {
    plan.error = QStringLiteral("这次盘点清点了内部序号%1 仓库%2图书的盘点单有的已被删除（系统数据整理），"
                                "不能和单号范围内的盘点单一起恢复，这些盘点单不能恢复！")
                     .arg(q.toInt(QStringLiteral("book_id")))
                     .arg(q.toInt(QStringLiteral("lib_no")));
    return true;
  }
  if (!run(QStringLiteral("update zandor_undo_rows set delta = case when stands then -cu else before - cu end")))
    return false;
  tell(progress, 2, total);
  // What set each row since, the first of: a later end that still stands
  // on it (a booked sheet of it counts the row, or a full one whose scope
  // holds the row), a clearing of every row, a step that set the books'
  // stock outright. A merge, a cleanup and an undo recorded the stock and
  // are none of these.
  if (!run(QStringLiteral(
          "update zandor_undo_rows r set end_seq = x.seq, end_t = x.end_date, end_store = x.store_no, end_by = x.by "
          "from (select distinct on (r.book_id, r.lib_no) r.book_id, r.lib_no, h.stock_seq as seq, h.end_date, h.store_no, "
          "             case when h.full_end then '结束全部盘点' else '结束部分盘点' end "
          "             || to_char(h.end_date, ' YYYY-MM-DD HH24:MI') as by "
          "        from zandor_undo_rows r cross join zandor_undo_end e "
          "        join inv_checkend h on h.stock_seq > e.seq "
          "       where zandor_stock_store_or(h.store_no, zandor_stock_store(null)) = r.store_no "
          "         and ((h.full_end and (h.lib_no is null or h.lib_no = r.lib_no)) "
          "              or exists (select 1 from inv_check s join inv_checkdetail1 d on d.order_no = s.order_no "
          "                          where s.invflag = '1' and s.invdate = h.end_date and s.store_no = h.store_no "
          "                            and s.stock_seq is distinct from 0 and s.lib_no = r.lib_no "
          "                            and d.book_id = r.book_id)) "
          "       order by r.book_id, r.lib_no, h.stock_seq) x "
          "where x.book_id = r.book_id and x.lib_no = r.lib_no")) ||
      !run(QStringLiteral(
          "update zandor_undo_rows r set set_seq = c.seq, set_by = c.by "
          "from (select j.stock_seq as seq, j.op_type as by from inv_stockjournal j, zandor_undo_end e "
          "       where j.kind = 'S' and j.book_id is null and j.stock_seq > e.seq order by j.stock_seq limit 1) c "
          "where r.set_seq is null or c.seq < r.set_seq")) ||
      !run(QStringLiteral("update zandor_undo_rows set kept_by = case when end_seq < coalesce(set_seq, end_seq + 1) "
                          "then end_by else coalesce(set_by, '') end "
                          "where end_seq is not null or set_seq is not null")) ||
      !run(QStringLiteral("update zandor_undo_rows r set now = s.lib from inv_libup s "
                          "where r.delta <> 0 and s.book_id = r.book_id and s.lib_no = r.lib_no and s.store_no = r.store_no")))
    return false;
  tell(progress, 3, total);
  // A row that moves back to what the end replaced, which the end did not
  // record (an end of an older version, or a record lost before these
  // were kept apart from the journal)
  if (!q.OpenSQL(QStringLiteral(
          "select count(*) filter (where kept_by is null and not stands and not recorded) as unknown, "
          "       count(*) filter (where kept_by is null and delta <> 0) as moved, "
          "       count(*) filter (where kept_by is not null and delta <> 0) as kept, "
          "       coalesce(sum(delta) filter (where kept_by is null and delta > 0), 0) as added, "
          "       coalesce(-sum(delta) filter (where kept_by is null and delta < 0), 0) as taken, "
          "       coalesce(sum(hashtextextended(concat_ws('|', book_id, lib_no, store_no, delta, kept_by), 0)::numeric) "
          "                filter (where delta <> 0), 0)::text || '/' || count(*) filter (where delta <> 0) as digest "
          "  from zandor_undo_rows")))
    return false;
  if (q.value(QStringLiteral("unknown")).toLongLong() > 0) {
    plan.error = kUnrecorded;
    return true;
  }
  plan.moved = q.value(QStringLiteral("moved")).toLongLong();
  plan.kept = q.value(QStringLiteral("kept")).toLongLong();
  plan.added = q.value(QStringLiteral("added")).toLongLong();
  plan.taken = q.value(QStringLiteral("taken")).toLongLong();
  plan.digest = q.str(QStringLiteral("digest"));
  return true;
}

// The plan's rows, kept ones first, a page at a time through a cursor of
// this transaction (the rows of a full end of a large catalogue are never
// all in one result).
bool readRows(TbtAdoQuery& q, StocktakeUndoPlan& plan, const StocktakeProgress& progress, int total) {
  if (!q.RunSQL(QStringLiteral("declare zandor_undo_rows_read no scroll cursor for "
                               "select book_id, lib_no, store_no, coalesce(now, 0) as now, delta, kept_by "
                               "  from zandor_undo_rows where delta <> 0 "
                               " order by kept_by is null, book_id, lib_no")))
    return false;
  plan.rows.reserve(static_cast<size_t>(plan.moved + plan.kept));
  QHash<QString, QString> shared;  // one copy of each department and reason for every row
  auto once = [&shared](const QString& s) {
    auto it = shared.constFind(s);
    return it != shared.constEnd() ? *it : *shared.insert(s, s);
  };
  for (int page = 0;; ++page) {
    if (!q.OpenSQL(QStringLiteral("fetch %1 from zandor_undo_rows_read").arg(kPlanPage))) return false;
    if (q.eof()) break;
    for (; !q.eof(); q.next())
      plan.rows.push_back({q.toInt(QStringLiteral("book_id")), q.toInt(QStringLiteral("lib_no")),
                           once(q.str(QStringLiteral("store_no"))), q.value(QStringLiteral("now")).toLongLong(),
                           q.value(QStringLiteral("delta")).toLongLong(),
                           q.isNull(QStringLiteral("kept_by")) ? QString() : once(q.str(QStringLiteral("kept_by")))});
    tell(progress, std::min(total - 1, kPlanSteps + page + 1), total);
  }
  return q.RunSQL(QStringLiteral("close zandor_undo_rows_read"));
}

bool sameUndo(const StocktakeUndoPlan& a, const StocktakeUndoPlan& b) {
  auto sheets = [](const StocktakeUndoPlan& p) {
    QStringList out;
    for (const auto& s : p.sheets) out << s.orderNo;
    return out;
  };
  return sheets(a) == sheets(b) && a.digest == b.digest;
}

StocktakeResult failed(zandor::db::Transaction& tx, const QString& message) {
  tx.rollback();
  return {false, message};
}

StocktakeResult undoOnce(QSqlDatabase db, const StocktakeUndo& undo, const StocktakeProgress& progress) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<StocktakeGate> gate = holdStocktakeGate(db);
  if (!gate || !gate->exists) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  // the sheets it reopens would be booked by the running stocktake's end
  if (gate->value == QStringLiteral("check"))
    return failed(tx, QStringLiteral("正在盘点，不能盘点恢复！请先结束这次盘点再恢复。"));
  // an end stopped between its batches: its sheets are not booked yet, some rows are
  if (gate->value == QStringLiteral("ending"))
    return failed(tx, QStringLiteral("上次结束盘点还没有完成，不能盘点恢复！请先再点一次'结束盘点'把它做完再恢复。"));
  TbtAdoQuery q(db);
  StocktakeUndoPlan plan;
  bool whole = false;
  // The plan stays what it is while this transaction runs: the gate keeps
  // every other stocktake step, merge and cleanup out, and booked sheets
  // do not change; only the quantities move, and the moves are relative.
  if (!readPlan(q, undo.fromNo, undo.toNo, plan, whole, {}, 0)) return failed(tx, q.lastError());
  if (!plan.error.isEmpty()) return failed(tx, plan.error);
  if (undo.confirmed && !sameUndo(plan, *undo.confirmed))
    return failed(tx, QStringLiteral("盘点单或要恢复的库存已被其它操作改变，请重新核对后再恢复！"));
  auto run = [&q](const QString& sql, const QVariantList& params = {}) { return q.RunSQL(sql, params); };
  // the books and stock rows it moves, held as a save holds them
  if (!run(QStringLiteral("select zandor_lock_books(array(select distinct book_id from zandor_undo_rows "
                          "where kept_by is null and delta <> 0 order by 1))")) ||
      !q.OpenSQL(QStringLiteral("select count(*) from (select 1 from inv_libup s join zandor_undo_rows r "
                                "on r.book_id = s.book_id and r.lib_no = s.lib_no and r.store_no = s.store_no "
                                "where r.kept_by is null and r.delta <> 0 "
                                "order by s.book_id, s.lib_no, s.store_no for no key update of s) x")))
    return failed(tx, q.lastError());
  tell(progress, 2, kUndoSteps);
  // Each row moves by its delta, relative to what it holds now (what was
  // sold or received since stays), as one movement of this moment: the
  // journal keeps the result as the row's snapshot, and the entries before
  // it (the end's among them) go, read by nothing any more.
  bool ok =
      run(QStringLiteral(
          "with moved as ("
          "  update inv_libup s set lib = s.lib + m.delta, lastuptime = getdate() from zandor_undo_rows m "
          "   where m.kept_by is null and m.delta <> 0 "
          "     and s.book_id = m.book_id and s.lib_no = m.lib_no and s.store_no = m.store_no "
          "  returning s.book_id, s.lib_no, s.store_no, s.lib, m.delta), "
          // a row gone since (its books are held: none comes meanwhile)
          "made as ("
          "  insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag, lastuptime) "
          "  select m.book_id, m.lib_no, m.store_no, m.delta, zandor_stock_discount(m.book_id), '0', '0', getdate() "
          "    from zandor_undo_rows m where m.kept_by is null and m.delta <> 0 "
          "     and not exists (select 1 from inv_libup s where s.book_id = m.book_id and s.lib_no = m.lib_no "
          "                        and s.store_no = m.store_no) "
          "   order by m.book_id, m.lib_no, m.store_no "
          "  returning book_id, lib_no, store_no, lib, lib as delta), "
          "v as (select * from moved union all select * from made), "
          "gone as (delete from inv_stockjournal j using v "
          "          where j.book_id = v.book_id and j.lib_no = v.lib_no and j.store_no = v.store_no) "
          "insert into inv_stockjournal (kind, book_id, lib_no, store_no, lib, lib_before, op_type) "
          "select 'S', v.book_id, v.lib_no, v.store_no, v.lib, v.lib - v.delta, '盘点恢复' "
          "  from v order by v.book_id, v.lib_no, v.store_no"));
  if (ok) tell(progress, 3, kUndoSteps);
  // What the end replaced: a later end that still stands on a kept row
  // would have replaced the moved quantity too (its own undo takes it
  // back); the end itself stands no more where these sheets were all that
  // set the row, nor anywhere once undone whole; where it still stands, it
  // set the row to the counts of its other sheets only.
  ok = ok &&
       run(QStringLiteral("insert into inv_checkbefore (end_date, store_no, book_id, lib_no, lib_before, lib_set, lib_lines) "
                          "select r.end_t, r.end_store, r.book_id, r.lib_no, r.delta, 0, 0 from zandor_undo_rows r "
                          " where r.end_seq < coalesce(r.set_seq, r.end_seq + 1) and r.delta <> 0 order by r.book_id, r.lib_no")) &&
       run(QStringLiteral("insert into inv_checkbefore (end_date, store_no, book_id, lib_no, lib_before, lib_set, lib_lines) "
                          "select e.t, e.store, r.book_id, r.lib_no, 0, -r.cu, -r.nu from zandor_undo_rows r, zandor_undo_end e "
                          " where r.stands and r.nu <> 0 order by r.book_id, r.lib_no")) &&
       run(QStringLiteral("delete from inv_checkbefore x using zandor_undo_end e "
                          "where x.end_date = e.t and x.store_no = e.store and (?::boolean or exists ("
                          "  select 1 from zandor_undo_rows r where r.book_id = x.book_id and r.lib_no = x.lib_no "
                          "   and not r.stands))"),
           {whole}) &&
       run(QStringLiteral("delete from inv_checkend h using zandor_undo_end e "
                          "where ?::boolean and h.end_date = e.t and h.store_no = e.store"),
           {whole}) &&
       run(QStringLiteral("update inv_checkdetail1 set invflag = '0' where order_no in "
                          "(select order_no from zandor_undo_sheets)")) &&
       run(QStringLiteral("update inv_check set invflag = '0', invdate = null, stock_seq = null "
                          "where order_no in (select order_no from zandor_undo_sheets)")) &&
       run(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values ('盘点恢复', ?, ?, getdate())"),
           {(plan.sheets.first().orderNo + QLatin1Char('~') + plan.sheets.last().orderNo).left(50), undo.operatorName});
  if (!ok) return failed(tx, q.lastError());
  tell(progress, 4, kUndoSteps);
  if (!tx.commit()) return {false, tx.errorString()};
  tell(progress, kUndoSteps, kUndoSteps);
  return {true, {}};
}

}  // namespace

StocktakeUndoPlan planStocktakeUndo(QSqlDatabase db, const QString& fromNo, const QString& toNo, bool withRows,
                                    const StocktakeProgress& progress) {
  StocktakeUndoPlan plan;
  bool whole = false;
  // read in a transaction of its own (its work tables go with it), nothing kept
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  int total = kPlanSteps + 1;
  bool ok = tx.isActive() && readPlan(q, fromNo, toNo, plan, whole, progress, total);
  if (ok && plan.error.isEmpty() && withRows) {
    total = kPlanSteps + 1 + static_cast<int>((plan.moved + plan.kept) / kPlanPage) + 1;
    ok = readRows(q, plan, progress, total);
  }
  if (!ok) {
    // the server's own words go to the log; the user reads ours
    zandor::db::logError(QStringLiteral("stocktake undo plan"), tx.isActive() ? q.lastError() : tx.errorString());
    plan = {};
    plan.error = QStringLiteral("无法读取要恢复的盘点单和库存，请检查网络后再试！");
  }
  tx.rollback();
  if (plan.error.isEmpty()) tell(progress, total, total);
  return plan;
}

StocktakeResult undoStocktake(QSqlDatabase db, const StocktakeUndo& undo, const StocktakeProgress& progress) {
  return retriedStep(db, QStringLiteral("stocktake undo"), [&] { return undoOnce(db, undo, progress); });
}

}  // namespace zandor::inventory
