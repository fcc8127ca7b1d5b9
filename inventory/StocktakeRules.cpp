#include "inventory/StocktakeRules.h"

#include <algorithm>
#include <functional>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::inventory {

namespace {
using LockedMode = StocktakeGate;
std::optional<LockedMode> lockedMode(QSqlDatabase db) { return holdStocktakeGate(db); }

StocktakeResult failed(zandor::db::Transaction& tx, const QString& message) {
  tx.rollback();
  return {false, message};
}
}  // namespace

// The mode row, locked for the rest of the transaction: two workstations
// beginning, ending or undoing at once queue here, and the second sees the
// first's result; a count sheet saved meanwhile is refused by the sheets'
// rule. Unset when it cannot be read; `exists` false when the row is gone.
std::optional<StocktakeGate> holdStocktakeGate(QSqlDatabase db) {
  TbtAdoQuery q(db);
  // a begin, an end or an undo is a bulk step: a merge or a cleanup waits for it, and it for them
  if (!q.RunSQL(QStringLiteral("select zandor_bulk_begin('盘点')")) ||
      !q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check' for update")))
    return std::nullopt;
  if (q.eof()) return StocktakeGate{};
  return StocktakeGate{true, q.str(QStringLiteral("value1")).trimmed()};
}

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

StocktakeResult retriedStep(QSqlDatabase db, const QString& what, const std::function<StocktakeResult()>& attempt) {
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

namespace {
StocktakeResult retried(QSqlDatabase db, const QString& what, const std::function<StocktakeResult()>& attempt) {
  return retriedStep(db, what, attempt);
}

// The mode row is made with the database; without it a begin or an end
// would change stock and switch nothing on or off.
QString modeRowMissing(bool begin) {
  return QStringLiteral("系统参数中没有盘点状态记录，不能%1盘点！请到'设置'-'4.升级操作'运行"
                        "'第一步：最新数据库脚本升级'重建系统参数后再试。")
      .arg(begin ? QStringLiteral("开始") : QStringLiteral("结束"));
}

void tell(const StocktakeProgress& progress, int done, int total) {
  if (progress) progress(done, total);
}

StocktakeResult beginBatch(QSqlDatabase db, const StocktakeBegin& begin, int from, int to);
StocktakeResult beginSwitch(QSqlDatabase db, const StocktakeBegin& begin);
StocktakeResult endOnce(QSqlDatabase db, const StocktakeEnd& end, const StocktakeProgress& progress);
}  // namespace

StocktakeResult beginStocktake(QSqlDatabase db, const QString& operatorName) {
  StocktakeBegin b;
  b.operatorName = operatorName;
  return beginStocktake(db, b);
}

// The snapshot is copied in batches of books, each a short transaction of
// its own, and only the rows of the department and warehouse counted: a
// till waits at most for one batch, and one of another warehouse or
// department not at all (unless its book also has a row in the counted
// scope, which the stock rules hold with the book). The mode is switched on
// after the last batch, so a begin that stops half-way leaves no stocktake
// running, only some snapshots renewed.
StocktakeResult beginStocktake(QSqlDatabase db, const StocktakeBegin& begin, const StocktakeProgress& progress) {
  {
    // refused before any snapshot is renewed; asked again when switching on
    TbtAdoQuery q(db);
    if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check'")))
      return {false, QStringLiteral("无法读取盘点状态，请检查网络!")};
    if (q.eof()) return {false, modeRowMissing(true)};
    if (q.str(QStringLiteral("value1")).trimmed() == QStringLiteral("check"))
      return {false, QStringLiteral("盘点已经开始，不能重复开始盘点！")};
  }
  const QVariant lib = begin.libNo ? QVariant(*begin.libNo) : QVariant(QMetaType::fromType<int>());
  TbtAdoQuery q(db);
  // The lock of bulk steps, from the first batch to the switch: an undo,
  // a merge or a cleanup between two batches would change rows already
  // copied (and the undo would reopen sheets this stocktake's end books).
  if (!q.RunSQL(QStringLiteral("select zandor_bulk_hold()"))) return {false, QStringLiteral("无法读取盘点状态，请检查网络!")};
  struct Release {
    QSqlDatabase db;
    ~Release() { TbtAdoQuery(db).RunSQL(QStringLiteral("select zandor_bulk_release()")); }
  } release{db};
  if (!q.OpenSQL(QStringLiteral("select min(book_id) as lo, max(book_id) as hi from inv_libup "
                                "where (coalesce(?, '') = '' or store_no = ?) and (?::integer is null or lib_no = ?::integer)"),
                 {begin.shop, begin.shop, lib, lib}))
    return {false, QStringLiteral("有部分书库存量太大，请先对这部分书进行盘点！")};
  const int batch = std::max(1, begin.batchBooks);
  const bool none = q.isNull(QStringLiteral("lo"));
  const long long lo = none ? 0 : q.value(QStringLiteral("lo")).toLongLong();
  const long long hi = none ? -1 : q.value(QStringLiteral("hi")).toLongLong();
  const int batches = static_cast<int>((hi - lo + batch) / batch);
  for (int i = 0; i < batches; ++i) {
    const long long from = lo + static_cast<long long>(i) * batch;
    const long long to = std::min(hi, from + batch - 1);
    const StocktakeResult r = retried(db, QStringLiteral("stocktake begin"),
                                      [&] { return beginBatch(db, begin, static_cast<int>(from), static_cast<int>(to)); });
    if (!r.ok) return r;
    tell(progress, i + 1, batches + 1);
  }
  const StocktakeResult r = retried(db, QStringLiteral("stocktake begin"), [&] { return beginSwitch(db, begin); });
  if (r.ok) tell(progress, batches + 1, batches + 1);
  return r;
}

StocktakeResult endStocktake(QSqlDatabase db, const StocktakeEnd& end, const StocktakeProgress& progress) {
  return retried(db, QStringLiteral("stocktake end"), [&] { return endOnce(db, end, progress); });
}

namespace {
StocktakeResult beginBatch(QSqlDatabase db, const StocktakeBegin& begin, int from, int to) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  TbtAdoQuery q(db);
  // a bulk step's writes (granted at once: the begin holds the lock)
  if (!q.RunSQL(QStringLiteral("select zandor_bulk_begin('盘点')")))
    return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  const QVariant lib = begin.libNo ? QVariant(*begin.libNo) : QVariant(QMetaType::fromType<int>());
  const QVariantList params{from, to, begin.shop, begin.shop, lib, lib};
  const QString scope = QStringLiteral(
      "book_id between ? and ? and (coalesce(?, '') = '' or store_no = ?) and (?::integer is null or lib_no = ?::integer) "
      "and lib_check is distinct from lib");
  // the rows are taken in key order, as the stock rules take them, so a
  // save under way is waited for instead of deadlocking; a row that already
  // holds its quantity is neither held nor written
  if (!q.OpenSQL(QStringLiteral("select count(*) from (select 1 from inv_libup where ") + scope +
                     QStringLiteral(" order by book_id, lib_no, store_no for no key update) x"),
                 params) ||
      !q.RunSQL(QStringLiteral("update inv_libup set lib_check = lib where ") + scope, params))
    return failed(tx, QStringLiteral("有部分书库存量太大，请先对这部分书进行盘点！"));
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

StocktakeResult beginSwitch(QSqlDatabase db, const StocktakeBegin& begin) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<LockedMode> mode = lockedMode(db);
  if (!mode) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  if (!mode->exists) return failed(tx, modeRowMissing(true));
  if (mode->value == QStringLiteral("check")) return failed(tx, QStringLiteral("盘点已经开始，不能重复开始盘点！"));
  TbtAdoQuery q(db);
  // what this begin copied, for the end to check against (empty: every one)
  if (!q.RunSQL(QStringLiteral("update sys_config set value1 = 'check' where key1 = 'check'")) ||
      !q.RunSQL(QStringLiteral("insert into sys_config (key1, value1) values ('check_scope', ?) "
                               "on conflict (key1) do update set value1 = excluded.value1, lastuptime = getdate()"),
                {begin.shop.trimmed() + QLatin1Char('|') + (begin.libNo ? QString::number(*begin.libNo) : QString())}) ||
      !q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                               "values ('开始盘点', '***开始盘点***', ?, getdate())"),
                QVariantList{begin.operatorName}))
    return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

// Steps of an end the progress counts: the set taken, the rows held, the
// count time taken, the stock written, committed.
constexpr int kEndSteps = 5;

// What a begin copied (SYS_CONFIG 'check_scope', "department|warehouse",
// each empty for every one; no row: a begin made before it was kept, taken
// as every one). An end writes only rows whose quantities its begin copied
// aside, or FINT4 and the report of the missed books would compare with a
// stale copy: it names the warehouses it would write that were not begun
// (its own for a full end, every one when none is chosen, and those of the
// open sheets), empty when it covers only what was begun.
StocktakeScope parseScope(const QString& scope) {
  StocktakeScope s;
  s.shop = scope.section(QLatin1Char('|'), 0, 0).trimmed();
  bool ok = false;
  const int lib = scope.section(QLatin1Char('|'), 1, 1).trimmed().toInt(&ok);
  if (ok) s.libNo = lib;
  return s;
}

QString warehousesNotBegun(TbtAdoQuery& q, const StocktakeEnd& end) {
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check_scope'")))
    return QStringLiteral("无法读取盘点状态，请检查网络!");
  if (q.eof()) return {};
  const StocktakeScope scope = parseScope(q.str(QStringLiteral("value1")));
  const QVariant begunLib = scope.libNo ? QVariant(*scope.libNo) : QVariant(QMetaType::fromType<int>());
  const bool otherShop = !scope.shop.isEmpty() && scope.shop != end.shop.trimmed();
  const QVariant lib = end.libNo ? QVariant(*end.libNo) : QVariant(QMetaType::fromType<int>());
  if (!q.OpenSQL(QStringLiteral(
                     "select string_agg(l::text, '、' order by l) from ("
                     "  select lib_no::integer as l from zandor_end_sheets where lib_no is not null "
                     "  union select ?::integer where ? and ?::integer is not null "
                     "  union select lib_no::integer from bas_libinfo where ? and ?::integer is null "
                     "  union select lib_no::integer from inv_libup where ? and ?::integer is null and store_no = ?) x "
                     "where ? or (?::integer is not null and l <> ?::integer)"),
                 {lib, end.full, lib, end.full, lib, end.full, lib, end.shop, otherShop, begunLib, begunLib}))
    return QStringLiteral("无法读取盘点状态，请检查网络!");
  const QString notBegun = q.eof() ? QString() : q.value(0).toString().trimmed();
  if (notBegun.isEmpty()) return {};
  const QString begun = (otherShop ? QStringLiteral("部门") + scope.shop + QStringLiteral("的") : QString()) +
                        (scope.libNo ? QStringLiteral("仓库") + QString::number(*scope.libNo) : QStringLiteral("所有仓库"));
  return QStringLiteral("仓库%1没有开始盘点（开始盘点的是%2），不能结束盘点！请只结束已开始盘点的仓库；"
                        "其它仓库的盘点单请在这些仓库开始盘点后再结束。")
      .arg(notBegun, begun);
}

// Each step of an end runs its statements on the end's one connection.
auto endRunner(TbtAdoQuery& q) {
  return [&q](const QString& sql, const QVariantList& params = {}) { return q.RunSQL(sql, params); };
}

// The open sheets of this department and what they count per (book,
// warehouse), gathered into the end's work tables.
bool gatherOpenSheets(TbtAdoQuery& q, const StocktakeEnd& end) {
  const auto run = endRunner(q);
  // The open sheets of this department (sheets of other departments stay
  // open for their own end) and what they count per (book, warehouse):
  // every count summed, every shelf ("*" + shelf, one after another in line
  // order) and the discount of the last line.
  bool ok =
      run(QStringLiteral("drop table if exists pg_temp.zandor_end_sheets, pg_temp.zandor_end_counted, "
                         "pg_temp.zandor_end_rows, pg_temp.zandor_end_made, pg_temp.zandor_end_snap, "
                         "pg_temp.zandor_end_named")) &&
      run(QStringLiteral("create temporary table zandor_end_sheets (order_no text, lib_no integer) on commit drop")) &&
      run(QStringLiteral("create temporary table zandor_end_counted (book_id integer, lib_no integer, qty bigint, "
                         "lines bigint, pos text, discount numeric) on commit drop")) &&
      run(QStringLiteral("insert into zandor_end_sheets select order_no, lib_no from inv_check "
                         "where invflag = '0' and store_no = ?"),
          {end.shop});
  return ok;
}

bool countOpenSheets(TbtAdoQuery& q) {
  const auto run = endRunner(q);
  bool ok = run(QStringLiteral("create temporary table zandor_end_made (book_id integer, lib_no integer) on commit drop")) &&
      run(QStringLiteral(
              "insert into zandor_end_counted "
              "select d.book_id, s.lib_no::integer as lib_no, sum(coalesce(d.number, 0))::bigint as qty, "
              "       count(*) as lines, string_agg(case when coalesce(trim(d.lib_position), '') in ('', '0') then coalesce(d.lib_position, '') "
              "                       else left('*' || trim(d.lib_position), 40) end, '' order by d.order_no, d.seq_no) as pos, "
              "       (array_agg(d.discount order by d.order_no desc, d.seq_no desc))[1] as discount "
              "  from inv_checkdetail1 d join zandor_end_sheets s on s.order_no = d.order_no "
              " where d.book_id is not null and s.lib_no is not null "
              " group by d.book_id, s.lib_no")) &&
      // a book merged away counts nothing; a merge under way moves count
      // lines, so the sheets' rule has made this end wait for it, and one
      // that comes later is refused by that rule until this end is done
      run(QStringLiteral("delete from zandor_end_counted c where not exists "
                         "(select 1 from bas_bookinfo b where b.book_id = c.book_id)")) &&
      run(QStringLiteral("analyze zandor_end_counted"));
  return ok;
}

bool makeMissingRows(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& lib) {
  const auto run = endRunner(q);
  // A counted book the warehouse has no row for, and for a full end every
  // (book, warehouse) of its scope that the documents name without a row
  // (after the rows were cleared, say), get a row at 0 first: a sale that
  // comes later finds the row held and is booked after the count, one that
  // came first has committed and its row is held below with the others.
  bool ok = run(QStringLiteral("with made as (insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag, "
                                "lastuptime) "
                                "select c.book_id, c.lib_no, ?, 0, coalesce(c.discount, 0.65), '0', '0', getdate() "
                                "  from zandor_end_counted c where not exists (select 1 from inv_libup s "
                                "    where s.book_id = c.book_id and s.lib_no = c.lib_no and s.store_no = ?) "
                                " order by c.book_id, c.lib_no on conflict do nothing returning book_id, lib_no) "
                                "insert into zandor_end_made select * from made"),
                 {end.shop, end.shop});
  // The pairs are gathered and analysed before they are looked up: the
  // statistics of the lines may still count sheets just booked as open (a
  // partial end a moment ago), and planned as a handful the lookup of some
  // hundred thousand pairs went row by row through the stock key.
  if (ok && end.full)
    ok = run(QStringLiteral(
                 "create temporary table zandor_end_named (book_id integer, lib_no integer) on commit drop")) &&
         run(QStringLiteral(
                 "with dflt as (select zandor_stock_store(null) as d), named as ("
                 "  select d.book_id, m.lib_no::integer as lib_no, zandor_stock_store_or(m.store_no, x.d) as store "
                 "    from inv_checkdetail1 d join inv_check m on m.order_no = d.order_no, dflt x where m.invflag = '1' "
                 "  union all "
                 "  select d.book_id, d.lib_no, zandor_stock_store_or(coalesce(nullif(d.store_no, ''), "
                 "         (select h.store_no from pur_loadmaster h where h.order_no = d.order_no)), x.d) "
                 "    from pur_loaddetail d, dflt x "
                 "  union all "
                 "  select d.book_id, d.lib_no, zandor_stock_store_or(coalesce(nullif(d.store_no, ''), "
                 "         (select h.store_no from sal_sellmaster h where h.order_no = d.order_no)), x.d) "
                 "    from sal_selldetail d, dflt x "
                 "  union all "
                 "  select d.book_id, d.lib_no, zandor_stock_store_or(coalesce(nullif(d.store_no, ''), "
                 "         (select h.store_no from sal_hiremaster h where h.order_no = d.order_no)), x.d) "
                 "    from sal_hiredetail d, dflt x "
                 "  union all "
                 "  select d.book_id, w.lib_no, zandor_stock_store_or(coalesce(nullif(d.store_no, ''), h.store_no), x.d) "
                 "    from inv_exchdetail d left join inv_exchmaster h on h.order_no = d.order_no "
                 "    cross join lateral (values (coalesce(d.inlib_no, h.inlib_no)), (coalesce(d.outlib_no, h.outlib_no))) "
                 "               w(lib_no), dflt x) "
                 "insert into zandor_end_named select distinct n.book_id, n.lib_no from named n "
                 " where n.store = ? and n.book_id is not null and n.lib_no is not null "
                 "   and (?::integer is null or n.lib_no = ?::integer)"),
             {end.shop, lib, lib}) &&
         run(QStringLiteral("analyze zandor_end_named")) &&
         run(QStringLiteral(
                 "with made as (insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag, "
                 "lastuptime) "
                 "select k.book_id, k.lib_no, ?, 0, zandor_stock_discount(k.book_id), '0', '0', getdate() "
                 "  from zandor_end_named k "
                 " where exists (select 1 from bas_bookinfo b where b.book_id = k.book_id) "
                 "   and not exists (select 1 from inv_libup s where s.book_id = k.book_id and s.lib_no = k.lib_no "
                 "                      and s.store_no = ?) "
                 " order by k.book_id, k.lib_no on conflict do nothing returning book_id, lib_no) "
                 "insert into zandor_end_made select * from made"),
             {end.shop, end.shop});
  return ok;
}

bool holdEndRows(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& lib) {
  const auto run = endRunner(q);
  // What this end writes is held before its count time is taken: the
  // counted rows and, for a full end, every row of its scope, each by key as
  // the stock rules take them (nothing else: a till of another warehouse or
  // department goes on). A movement that held one first has committed by
  // then and was booked before the count; one that comes later waits and is
  // booked after it. The quantity held is the one the count replaces.
  // A full end reads its scope in one pass (a counted row of another
  // warehouse with it), not as a union of the scope's and the counted rows'
  // keys: at a million rows that union was a sort of every key before the
  // rows were even read.
  const QString heldRows =
      end.full ? QStringLiteral("select s.book_id, s.lib_no, coalesce(s.lib, 0) from inv_libup s where s.store_no = ? "
                                "  and (?::integer is null or s.lib_no = ?::integer or exists (select 1 "
                                "       from zandor_end_counted c where c.book_id = s.book_id and c.lib_no = s.lib_no)) ")
               : QStringLiteral("select s.book_id, s.lib_no, coalesce(s.lib, 0) from inv_libup s "
                                " where s.self_addid in (select s.self_addid from inv_libup s join zandor_end_counted c "
                                "  on c.book_id = s.book_id and c.lib_no = s.lib_no where s.store_no = ?) ");
  const QVariantList held = end.full ? QVariantList{end.shop, lib, lib} : QVariantList{end.shop};
  bool ok =
       run(QStringLiteral("create temporary table zandor_end_rows (book_id integer, lib_no integer, lib bigint) "
                          "on commit drop")) &&
       run(QStringLiteral("with held as (") + heldRows +
               QStringLiteral(" order by s.book_id, s.lib_no, s.store_no for no key update) "
                              "insert into zandor_end_rows select * from held"),
           held) &&
       run(QStringLiteral("analyze zandor_end_rows"));
  return ok;
}

bool writeCounts(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& countTime) {
  const auto run = endRunner(q);
  // Each held row written once: a counted one set to its count (also one of
  // another warehouse than a full end's: its count replaces the stock, as
  // the recalculation reads it), an uncounted one of a full end to 0; a full
  // end keeps the quantity of the begin beside it in FINT4. An uncounted row
  // that already holds all that (at 0, no shelf, FINT4 as begun) is held
  // but not written: nothing of it changes, and it is neither stamped for
  // the exchange nor a new version of the row (in a large catalogue most
  // rows of a full end are such).
  bool ok = run(QStringLiteral(
                     "update inv_libup u set lib = coalesce(c.qty, 0), "
                     "  lib_position = case when c.book_id is null then '' else left(c.pos, 60) end, "
                     "  ftime1 = case when c.book_id is null then u.ftime1 else ?::timestamp end, "
                     "  lastuptime = case when c.book_id is null then u.lastuptime else ?::timestamp end, "
                     "  sts = case when c.book_id is null then u.sts else '0' end, "
                     "  discount = case when c.book_id is null then u.discount else coalesce(c.discount, u.discount) end, "
                     "  fint4 = case when ? then u.lib_check else u.fint4 end "
                     "from zandor_end_rows e left join zandor_end_counted c on c.book_id = e.book_id and c.lib_no = e.lib_no "
                     "where u.book_id = e.book_id and u.lib_no = e.lib_no and u.store_no = ? "
                     "  and not (c.book_id is null and u.lib is not distinct from 0 "
                     "           and u.lib_position is not distinct from '' "
                     "           and (not ? or u.fint4 is not distinct from u.lib_check))"),
                 {countTime, countTime, end.full, end.shop, end.full});
  return ok;
}

bool bookSheetsAndJournal(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& lib, const QVariant& countTime,
                          const QString& kind) {
  const auto run = endRunner(q);
  // the sheets and their lines booked, each written once
  bool ok =
       run(QStringLiteral("update inv_checkdetail1 set invflag = '1' where order_no in "
                          "(select order_no from zandor_end_sheets) and invflag is distinct from '1'")) &&
       run(QStringLiteral("update inv_check set invflag = '1', invdate = ? where order_no in "
                          "(select order_no from zandor_end_sheets)"),
           {countTime});
  // The journal books what the end set on each row it wrote, with what the
  // row held before (for the undo): the counted rows and the rows a full
  // end zeroed that held stock or that it made. A row already at 0 keeps no
  // entry (nothing moved), and no count line is written for a zero: the
  // count lines stay the counted ones. What the new entries supersede (the
  // rows' earlier snapshots and late movements) is read by nothing any more
  // and goes, so the journal holds one snapshot per row however often it is
  // counted.
  ok = ok &&
       run(QStringLiteral("create temporary table zandor_end_snap (book_id integer, lib_no integer, lib bigint, "
                          "before bigint, lines bigint) on commit drop")) &&
       run(QStringLiteral("insert into zandor_end_snap "
                          "select e.book_id, e.lib_no, coalesce(c.qty, 0) as lib, e.lib as before, "
                          "       coalesce(c.lines, 0) as lines "
                          "  from zandor_end_rows e left join zandor_end_counted c "
                          "    on c.book_id = e.book_id and c.lib_no = e.lib_no "
                          " where c.book_id is not null or e.lib <> 0 "
                          "    or exists (select 1 from zandor_end_made m where m.book_id = e.book_id "
                          "                 and m.lib_no = e.lib_no)")) &&
       run(QStringLiteral("analyze zandor_end_snap")) &&
       run(QStringLiteral("delete from inv_stockjournal j using zandor_end_snap n "
                          "where j.book_id = n.book_id and j.lib_no = n.lib_no and j.store_no = ?"),
           {end.shop}) &&
       run(QStringLiteral("insert into inv_stockjournal (kind, book_id, lib_no, store_no, lib, lib_before, op_date, op_type) "
                          "select 'S', n.book_id, n.lib_no, ?, n.lib, n.before, ?, ? from zandor_end_snap n "
                          "order by n.book_id, n.lib_no"),
           {end.shop, countTime, kind}) &&
       // and, apart from the journal (whose entries later snapshots
       // supersede), what the end was and what each of those rows held
       // before it, what it was set to and by how many count lines, for the undo of any of its sheets
       run(QStringLiteral("insert into inv_checkend (end_date, store_no, full_end, lib_no) values (?, ?, ?, ?)"),
           {countTime, end.shop, end.full, end.full ? lib : QVariant(QMetaType::fromType<int>())}) &&
       run(QStringLiteral("insert into inv_checkbefore (end_date, store_no, book_id, lib_no, lib_before, lib_set, lib_lines) "
                          "select ?, ?, n.book_id, n.lib_no, n.before, n.lib, n.lines from zandor_end_snap n "
                          "order by n.book_id, n.lib_no"),
           {countTime, end.shop});
  return ok;
}

StocktakeResult endOnce(QSqlDatabase db, const StocktakeEnd& end, const StocktakeProgress& progress) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  // The mode row stays locked until the end commits: a count sheet saved
  // meanwhile is refused by the sheets' rule, so the open sheets read below
  // stay exactly the set this end books; a save that came first has been
  // waited for.
  const std::optional<LockedMode> mode = lockedMode(db);
  if (!mode) return failed(tx, QStringLiteral("无法读取盘点状态，请检查网络!"));
  if (!mode->exists) return failed(tx, modeRowMissing(false));
  if (mode->value != QStringLiteral("check")) return failed(tx, QStringLiteral("还没有开始盘点，不能结束盘点！"));
  TbtAdoQuery q(db);
  const auto run = endRunner(q);
  const QVariant lib = end.libNo ? QVariant(*end.libNo) : QVariant(QMetaType::fromType<int>());
  bool ok = gatherOpenSheets(q, end);
  if (!ok) return failed(tx, q.lastError());
  if (const QString notBegun = warehousesNotBegun(q, end); !notBegun.isEmpty()) return failed(tx, notBegun);
  ok = countOpenSheets(q);
  ok = ok && makeMissingRows(q, end, lib);
  if (ok) tell(progress, 1, kEndSteps);
  ok = ok && holdEndRows(q, end, lib);
  if (ok) tell(progress, 2, kEndSteps);
  // One count time for everything this end books, so the sheets of one
  // stocktake count as one count wherever they are read back.
  if (!ok || !q.OpenSQL(QStringLiteral("select getdate() as t")) || q.eof()) return failed(tx, q.lastError());
  const QVariant countTime = q.value(QStringLiteral("t"));
  const QString kind = end.full ? QStringLiteral("结束全部盘点") : QStringLiteral("结束部分盘点");
  if (ok) tell(progress, 3, kEndSteps);
  ok = ok && writeCounts(q, end, countTime);
  if (ok) tell(progress, 4, kEndSteps);
  ok = ok && bookSheetsAndJournal(q, end, lib, countTime, kind);
  ok = ok && run(QStringLiteral("update sys_config set value1 = 'uncheck' where key1 = 'check'")) &&
       run(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
           {cutToGbkBytes(kind + end.operatorName, 20), QStringLiteral("***") + kind + QStringLiteral("***"),
            end.operatorName});
  if (!ok) return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  tell(progress, kEndSteps, kEndSteps);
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

std::optional<StocktakeScope> begunScope(QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select value1 from sys_config where key1 = 'check_scope'"))) return std::nullopt;
  return q.eof() ? StocktakeScope{} : parseScope(q.str(QStringLiteral("value1")));
}

}  // namespace zandor::inventory
