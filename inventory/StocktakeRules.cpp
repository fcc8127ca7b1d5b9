#include "inventory/StocktakeRules.h"

#include <algorithm>
#include <functional>
#include <limits>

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

// The lock of bulk steps held for the session while a step of several
// transactions runs, given back when it leaves (also on an early return).
class SessionBulkHold {
 public:
  explicit SessionBulkHold(QSqlDatabase db) : db_(db) {
    held_ = TbtAdoQuery(db_).RunSQL(QStringLiteral("select zandor_bulk_hold()"));
  }
  ~SessionBulkHold() { TbtAdoQuery(db_).RunSQL(QStringLiteral("select zandor_bulk_release()")); }
  SessionBulkHold(const SessionBulkHold&) = delete;
  SessionBulkHold& operator=(const SessionBulkHold&) = delete;
  bool held() const { return held_; }

 private:
  QSqlDatabase db_;
  bool held_ = false;
};
const QString kNoMode = QStringLiteral("无法读取盘点状态，请检查网络!");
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
  if (v == QStringLiteral("ending")) return StocktakeMode::Ending;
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

// An end stopped between its batches (a crash, a lost connection) leaves
// the mode at 'ending' until it is called again.
const QString kEndUnfinished = QStringLiteral("上次结束盘点还没有完成，不能开始盘点！请先再点一次'结束盘点'把它做完。");

void tell(const StocktakeProgress& progress, int done, int total) {
  if (progress) progress(done, total);
}

StocktakeResult beginBatch(QSqlDatabase db, const StocktakeBegin& begin, int from, int to);
StocktakeResult beginSwitch(QSqlDatabase db, const StocktakeBegin& begin);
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
      return {false, kNoMode};
    if (q.eof()) return {false, modeRowMissing(true)};
    if (q.str(QStringLiteral("value1")).trimmed() == QStringLiteral("check"))
      return {false, QStringLiteral("盘点已经开始，不能重复开始盘点！")};
    if (q.str(QStringLiteral("value1")).trimmed() == QStringLiteral("ending")) return {false, kEndUnfinished};
  }
  const QVariant lib = begin.libNo ? QVariant(*begin.libNo) : QVariant(QMetaType::fromType<int>());
  TbtAdoQuery q(db);
  // The lock of bulk steps, from the first batch to the switch: an undo,
  // a merge or a cleanup between two batches would change rows already
  // copied (and the undo would reopen sheets this stocktake's end books).
  const SessionBulkHold hold(db);
  if (!hold.held()) return {false, kNoMode};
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

namespace {
StocktakeResult beginBatch(QSqlDatabase db, const StocktakeBegin& begin, int from, int to) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  TbtAdoQuery q(db);
  // a bulk step's writes (granted at once: the begin holds the lock)
  if (!q.RunSQL(QStringLiteral("select zandor_bulk_begin('盘点')")))
    return failed(tx, kNoMode);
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
  if (!mode) return failed(tx, kNoMode);
  if (!mode->exists) return failed(tx, modeRowMissing(true));
  if (mode->value == QStringLiteral("check")) return failed(tx, QStringLiteral("盘点已经开始，不能重复开始盘点！"));
  if (mode->value == QStringLiteral("ending")) return failed(tx, kEndUnfinished);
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
    return kNoMode;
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
    return kNoMode;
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
  bool ok = run(QStringLiteral(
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
            // that comes later waits for the lock of bulk steps this end holds
            run(QStringLiteral("delete from zandor_end_counted c where not exists "
                               "(select 1 from bas_bookinfo b where b.book_id = c.book_id)")) &&
            run(QStringLiteral("analyze zandor_end_counted"));
  return ok;
}

// For a full end, every (book, warehouse) of its scope that the documents
// name, gathered (and analysed before it is looked up: the statistics of
// the lines may still count sheets just booked as open, a partial end a
// moment ago, and planned as a handful the lookup of some hundred thousand
// pairs went row by row through the stock key).
bool namedRows(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& lib) {
  const auto run = endRunner(q);
  return run(QStringLiteral("create temporary table zandor_end_named (book_id integer, lib_no integer) on commit drop")) &&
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
         run(QStringLiteral("analyze zandor_end_named"));
}

// The end under way as its first transaction recorded it (INV_CHECKRUN).
struct EndRun {
  StocktakeEnd end;  // department, full or not, warehouse, operator: as the end began
  QVariant countTime;
  QList<int> bounds;  // the last book of each batch but the last
  int batches = 0;
  int next = 0;
  QString kind() const { return end.full ? QStringLiteral("结束全部盘点") : QStringLiteral("结束部分盘点"); }
  QVariant lib() const { return end.libNo ? QVariant(*end.libNo) : QVariant(QMetaType::fromType<int>()); }
  // the books of batch i: the first from the lowest, the last to the highest
  // (a book added since the end began is written by the last)
  int from(int i) const { return i == 0 ? std::numeric_limits<int>::min() : bounds.at(i - 1) + 1; }
  int to(int i) const { return i == batches - 1 ? std::numeric_limits<int>::max() : bounds.at(i); }
};

// The recorded end, its row locked for this transaction (false when it
// cannot be read; `found` false when there is none).
bool readRun(TbtAdoQuery& q, EndRun& run, bool& found) {
  if (!q.OpenSQL(QStringLiteral("select end_date, store_no, full_end, lib_no, op_name, array_to_string(bounds, ',') as bounds, "
                                "batches, next_batch from inv_checkrun for update")))
    return false;
  found = !q.eof();
  if (!found) return true;
  run.countTime = q.value(QStringLiteral("end_date"));
  run.end.shop = q.str(QStringLiteral("store_no"));
  run.end.full = q.value(QStringLiteral("full_end")).toBool();
  run.end.libNo = q.isNull(QStringLiteral("lib_no")) ? std::nullopt : std::optional<int>(q.toInt(QStringLiteral("lib_no")));
  run.end.operatorName = q.str(QStringLiteral("op_name"));
  run.bounds.clear();
  for (const QString& b : q.str(QStringLiteral("bounds")).split(QLatin1Char(','), Qt::SkipEmptyParts)) run.bounds << b.toInt();
  run.batches = q.toInt(QStringLiteral("batches"));
  run.next = q.toInt(QStringLiteral("next_batch"));
  return true;
}

const QString kRunLost = QStringLiteral("盘点状态是正在结束盘点，但没有这次结束盘点的记录，不能继续结束盘点！"
                                        "请到'设置'-'4.升级操作'运行'第一步：最新数据库脚本升级'后再试。");

// The first transaction of an end: the open sheets of the department and
// what they count taken (the mode row held meanwhile: a sheet saved first
// has been waited for, one saved later is refused), the count time and
// the sheets' number drawn, all of it kept in INV_CHECKRUN / INV_CHECKRUNROW
// and the mode switched to 'ending'. When the mode already says 'ending'
// an end was left half-way: it goes on as it was recorded.
StocktakeResult startEnd(QSqlDatabase db, const StocktakeEnd& end, EndRun& out) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<LockedMode> mode = lockedMode(db);
  if (!mode) return failed(tx, kNoMode);
  if (!mode->exists) return failed(tx, modeRowMissing(false));
  TbtAdoQuery q(db);
  EndRun run;
  bool found = false;
  if (mode->value == QStringLiteral("ending")) {
    if (!readRun(q, run, found)) return failed(tx, q.lastError());
    if (!found) return failed(tx, kRunLost);
    if (!tx.commit()) return {false, tx.errorString()};
    out = run;
    return {true, {}};
  }
  if (mode->value != QStringLiteral("check")) return failed(tx, QStringLiteral("还没有开始盘点，不能结束盘点！"));
  const auto exec = endRunner(q);
  run.end = end;
  const QVariant lib = run.lib();
  bool ok = gatherOpenSheets(q, end);
  if (!ok) return failed(tx, q.lastError());
  if (const QString notBegun = warehousesNotBegun(q, end); !notBegun.isEmpty()) return failed(tx, notBegun);
  ok = countOpenSheets(q) && (!end.full || namedRows(q, end, lib)) &&
       exec(QStringLiteral("delete from inv_checkrun")) && exec(QStringLiteral("truncate inv_checkrunrow")) &&
       exec(QStringLiteral("insert into inv_checkrunrow (book_id, lib_no, counted, qty, lines, pos, discount) "
                           "select book_id, lib_no, true, qty, lines, pos, discount from zandor_end_counted"));
  // the rows the documents name without a stock row (made by their batch,
  // as a counted row without one is)
  if (ok && end.full)
    ok = exec(QStringLiteral("insert into inv_checkrunrow (book_id, lib_no, counted) "
                             "select n.book_id, n.lib_no, false from zandor_end_named n "
                             " where exists (select 1 from bas_bookinfo b where b.book_id = n.book_id) "
                             "   and not exists (select 1 from inv_libup s where s.book_id = n.book_id "
                             "                      and s.lib_no = n.lib_no and s.store_no = ?) "
                             "on conflict do nothing"),
              {end.shop});
  // One count time for everything this end books, so the sheets of one
  // stocktake count as one count wherever they are read back; and the
  // sheets' number, drawn before any batch's snapshot of the rows it writes
  // (see the stock truth's rules: a row's snapshot of its batch, numbered
  // later, is what the recalculation reads for it).
  // The batches: books in key order, cut after every `batchRows` rows the
  // end holds (its scope's rows and the counted ones), a book never split.
  ok = ok && q.OpenSQL(QStringLiteral(
                 "with k as (select book_id from inv_libup "
                 "            where ? and store_no = ? and (?::integer is null or lib_no = ?::integer) "
                 "           union all select book_id from inv_checkrunrow) "
                 "select getdate() as t, nextval('zandor_stock_seq') as seq, exists (select 1 from k) as any_rows, "
                 "       (select array_to_string(array_agg(distinct b order by b), ',') "
                 "          from (select book_id as b, row_number() over (order by book_id) as n from k) x "
                 "         where n % ? = 0 and b < (select max(book_id) from k)) as bounds"),
             {end.full, end.shop, lib, lib, std::max(1, end.batchRows)});
  if (!ok || q.eof()) return failed(tx, q.lastError());
  run.countTime = q.value(QStringLiteral("t"));
  const QVariant seq = q.value(QStringLiteral("seq"));
  const QString bounds = q.str(QStringLiteral("bounds"));
  for (const QString& b : bounds.split(QLatin1Char(','), Qt::SkipEmptyParts)) run.bounds << b.toInt();
  run.batches = q.value(QStringLiteral("any_rows")).toBool() ? static_cast<int>(run.bounds.size()) + 1 : 0;
  ok = exec(QStringLiteral("insert into inv_checkrun (end_date, store_no, full_end, lib_no, stock_seq, op_name, sheets, "
                           "bounds, batches) "
                           "select ?, ?, ?, ?, ?, ?, array(select order_no from zandor_end_sheets order by order_no), "
                           "       coalesce(string_to_array(?, ','), '{}')::integer[], ?"),
            {run.countTime, end.shop, end.full, lib, seq, end.operatorName, bounds, run.batches}) &&
       exec(QStringLiteral("update sys_config set value1 = 'ending' where key1 = 'check'"));
  if (!ok) return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  out = run;
  return {true, {}};
}

// What batch `from`..`to` writes besides its scope's rows, from what the
// first transaction kept; a counted book the warehouse has no row for, and
// for a full end every (book, warehouse) of its scope that the documents
// name without a row (after the rows were cleared, say), get a row at 0
// first: a sale that comes later finds the row held and is booked after the
// count, one that came first has committed and its row is held below with
// the others.
bool makeMissingRows(TbtAdoQuery& q, const StocktakeEnd& end, long long from, long long to) {
  const auto run = endRunner(q);
  // (the batch's work tables go with its transaction, committed or not)
  bool ok = run(QStringLiteral("create temporary table zandor_end_counted (book_id integer, lib_no integer, qty bigint, "
                               "lines bigint, pos text, discount numeric, counted boolean) on commit drop")) &&
            run(QStringLiteral("insert into zandor_end_counted select book_id, lib_no, qty, lines, pos, discount, counted "
                               "from inv_checkrunrow where book_id between ? and ?"),
                {from, to}) &&
            run(QStringLiteral("create temporary table zandor_end_made (book_id integer, lib_no integer) on commit drop")) &&
            q.OpenSQL(QStringLiteral("select exists (select 1 from zandor_end_counted c where not exists (select 1 "
                                     "from inv_libup s where s.book_id = c.book_id and s.lib_no = c.lib_no and s.store_no = ?))"),
                      {end.shop});
  // (a batch with nothing to make runs no insert, nor the stock rows' rules of one)
  const bool missing = ok && q.value(0).toBool();
  return ok && (!missing || run(QStringLiteral("with made as (insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag, "
                            "lastuptime) "
                            "select c.book_id, c.lib_no, ?, 0, "
                            "       case when c.counted then coalesce(c.discount, 0.65) else zandor_stock_discount(c.book_id) end, "
                            "       '0', '0', getdate() "
                            "  from zandor_end_counted c "
                            " where exists (select 1 from bas_bookinfo b where b.book_id = c.book_id) "
                            "   and not exists (select 1 from inv_libup s "
                            "    where s.book_id = c.book_id and s.lib_no = c.lib_no and s.store_no = ?) "
                            " order by c.book_id, c.lib_no on conflict do nothing returning book_id, lib_no) "
                            "insert into zandor_end_made select * from made"),
             {end.shop, end.shop})) &&
         // only the counted ones are counts: the named ones were wanted made
         run(QStringLiteral("delete from zandor_end_counted where not counted")) &&
         run(QStringLiteral("analyze zandor_end_counted"));
}

bool holdEndRows(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& lib, long long from, long long to) {
  const auto run = endRunner(q);
  // What the batch writes is held before it is written: the counted rows
  // and, for a full end, every row of its scope, of the batch's books, each
  // by key as the stock rules take them (nothing else: a till of another
  // batch, warehouse or department goes on). A movement that held one first
  // has committed by then and is under the count; one that comes later
  // waits and is booked after it. The quantity held is the one the count
  // replaces.
  const QString heldRows =
      end.full ? QStringLiteral("select s.book_id, s.lib_no, coalesce(s.lib, 0) from inv_libup s where s.store_no = ? "
                                "  and s.book_id between ? and ? "
                                "  and (?::integer is null or s.lib_no = ?::integer or exists (select 1 "
                                "       from zandor_end_counted c where c.book_id = s.book_id and c.lib_no = s.lib_no)) ")
               : QStringLiteral("select s.book_id, s.lib_no, coalesce(s.lib, 0) from inv_libup s "
                                " where s.self_addid in (select s.self_addid from inv_libup s join zandor_end_counted c "
                                "  on c.book_id = s.book_id and c.lib_no = s.lib_no where s.store_no = ?) ");
  const QVariantList held = end.full ? QVariantList{end.shop, from, to, lib, lib} : QVariantList{end.shop};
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

bool journalRows(TbtAdoQuery& q, const StocktakeEnd& end, const QVariant& countTime, const QString& kind) {
  const auto run = endRunner(q);
  // The journal books what the batch set on each row it wrote, with what the
  // row held before (for the undo), numbered now, while the batch holds its
  // rows: the counted rows and the rows a full end zeroed that held stock or
  // that it made. A row already at 0 keeps no entry (nothing moved), and no
  // count line is written for a zero: the count lines stay the counted
  // ones. What the new entries supersede (the rows' earlier snapshots and
  // late movements) is read by nothing any more and goes, so the journal
  // holds one snapshot per row however often it is counted.
  return run(QStringLiteral("create temporary table zandor_end_snap (book_id integer, lib_no integer, lib bigint, "
                            "before bigint, lines bigint) on commit drop")) &&
         run(QStringLiteral("insert into zandor_end_snap "
                            "select e.book_id, e.lib_no, coalesce(c.qty, 0) as lib, e.lib as before, "
                            "       coalesce(c.lines, 0) as lines "
                            "  from zandor_end_rows e left join zandor_end_counted c "
                            "    on c.book_id = e.book_id and c.lib_no = e.lib_no "
                            " where c.book_id is not null or e.lib <> 0 "
                            "    or exists (select 1 from zandor_end_made m where m.book_id = e.book_id "
                            "                 and m.lib_no = e.lib_no)")) &&
         run(QStringLiteral("delete from inv_stockjournal j using zandor_end_snap n "
                            "where j.book_id = n.book_id and j.lib_no = n.lib_no and j.store_no = ?"),
             {end.shop}) &&
         run(QStringLiteral("insert into inv_stockjournal (kind, book_id, lib_no, store_no, lib, lib_before, op_date, op_type) "
                            "select 'S', n.book_id, n.lib_no, ?, n.lib, n.before, ?, ? from zandor_end_snap n "
                            "order by n.book_id, n.lib_no"),
             {end.shop, countTime, kind}) &&
         // and, apart from the journal (whose entries later snapshots
         // supersede), what each of those rows held before the end, what it
         // was set to and by how many count lines, for the undo of any of its sheets
         run(QStringLiteral("insert into inv_checkbefore (end_date, store_no, book_id, lib_no, lib_before, lib_set, lib_lines) "
                            "select ?, ?, n.book_id, n.lib_no, n.before, n.lib, n.lines from zandor_end_snap n "
                            "order by n.book_id, n.lib_no"),
             {countTime, end.shop});
}

// Progress of an end: the set taken, then each batch's rows held and its
// batch committed, then the sheets booked.
int endSteps(const EndRun& run) { return 2 * run.batches + 2; }

// Batch i of the end: a short transaction of its own that holds only its
// books' rows, writes them and journals them with numbers drawn meanwhile,
// and records the next batch with them, so a batch is written once however
// often the end is called.
StocktakeResult endBatch(QSqlDatabase db, const EndRun& run, int i, const StocktakeProgress& progress) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  TbtAdoQuery q(db);
  // a bulk step's writes (granted at once: the end holds the lock)
  if (!q.RunSQL(QStringLiteral("select zandor_bulk_begin('盘点')"))) return failed(tx, q.lastError());
  EndRun now;
  bool found = false;
  if (!readRun(q, now, found)) return failed(tx, q.lastError());
  if (!found) return failed(tx, kRunLost);
  if (now.next > i) return {true, {}};  // written already
  const long long from = run.from(i), to = run.to(i);
  bool ok = makeMissingRows(q, run.end, from, to) && holdEndRows(q, run.end, run.lib(), from, to);
  if (ok) tell(progress, 2 + 2 * i, endSteps(run));
  ok = ok && writeCounts(q, run.end, run.countTime) && journalRows(q, run.end, run.countTime, run.kind()) &&
       q.RunSQL(QStringLiteral("update inv_checkrun set next_batch = ?"), {i + 1});
  if (!ok) return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

// The last transaction: the sheets and their lines booked (each written
// once) at the count time and with the number drawn before the batches,
// what the end was kept for its undo, the mode switched off, the end
// logged and its record emptied.
StocktakeResult finishEnd(QSqlDatabase db, const EndRun& run) {
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return {false, tx.errorString()};
  const std::optional<LockedMode> mode = lockedMode(db);
  if (!mode) return failed(tx, kNoMode);
  if (!mode->exists) return failed(tx, modeRowMissing(false));
  if (mode->value != QStringLiteral("ending")) return failed(tx, QStringLiteral("还没有开始盘点，不能结束盘点！"));
  TbtAdoQuery q(db);
  const auto exec = endRunner(q);
  EndRun now;
  bool found = false;
  if (!readRun(q, now, found)) return failed(tx, q.lastError());
  if (!found) return failed(tx, kRunLost);
  if (now.next < now.batches) return failed(tx, QStringLiteral("数据回滚！"));
  // the sheets take the number drawn first, not one of now: the booking
  // rule, which draws one, is off for this statement
  const bool ok =
      exec(QStringLiteral("update inv_checkdetail1 set invflag = '1' where order_no in "
                          "(select unnest(sheets) from inv_checkrun) and invflag is distinct from '1'")) &&
      exec(QStringLiteral("select set_config('zandor.off.tr_inv_check_booked_upd', 'on', true)")) &&
      exec(QStringLiteral("update inv_check h set invflag = '1', invdate = r.end_date, stock_seq = r.stock_seq "
                          "from inv_checkrun r where h.order_no = any(r.sheets)")) &&
      exec(QStringLiteral("select set_config('zandor.off.tr_inv_check_booked_upd', 'off', true)")) &&
      exec(QStringLiteral("insert into inv_checkend (end_date, store_no, full_end, lib_no) values (?, ?, ?, ?)"),
           {run.countTime, run.end.shop, run.end.full, run.end.full ? run.lib() : QVariant(QMetaType::fromType<int>())}) &&
      exec(QStringLiteral("update sys_config set value1 = 'uncheck' where key1 = 'check'")) &&
      exec(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
           {cutToGbkBytes(run.kind() + run.end.operatorName, 20), QStringLiteral("***") + run.kind() + QStringLiteral("***"),
            run.end.operatorName}) &&
      exec(QStringLiteral("delete from inv_checkrun")) && exec(QStringLiteral("truncate inv_checkrunrow"));
  if (!ok) return failed(tx, q.lastError());
  if (!tx.commit()) return {false, tx.errorString()};
  return {true, {}};
}

}  // namespace

StocktakeResult endStocktake(QSqlDatabase db, const StocktakeEnd& end, const StocktakeProgress& progress) {
  // The lock of bulk steps, from the first transaction to the last: a
  // merge, a cleanup or another stocktake step waits for the whole end
  // instead of changing rows or count lines between two batches.
  const SessionBulkHold hold(db);
  if (!hold.held()) return {false, kNoMode};
  EndRun run;
  StocktakeResult r = retried(db, QStringLiteral("stocktake end"), [&] { return startEnd(db, end, run); });
  if (!r.ok) return r;
  tell(progress, 1, endSteps(run));
  for (int i = run.next; i < run.batches; ++i) {
    r = retried(db, QStringLiteral("stocktake end"), [&] { return endBatch(db, run, i, progress); });
    if (!r.ok) return r;
    tell(progress, 3 + 2 * i, endSteps(run));
  }
  r = retried(db, QStringLiteral("stocktake end"), [&] { return finishEnd(db, run); });
  if (r.ok) tell(progress, endSteps(run), endSteps(run));
  return r;
}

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
