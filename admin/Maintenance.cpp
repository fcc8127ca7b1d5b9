#include "admin/Maintenance.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <limits>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/BulkStep.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "foundation/StoreInfo.h"
#include "reports/SettlementReports.h"

namespace zandor::admin {

namespace {

QVariant nullOf(QMetaType::Type t) { return QVariant(QMetaType(t)); }
QVariant optInt(std::optional<int> v) { return v ? QVariant(*v) : nullOf(QMetaType::Int); }
QVariant optDay(std::optional<QDate> d) {
  return d && d->isValid() ? QVariant(d->startOfDay()) : nullOf(QMetaType::QDateTime);
}

const QString kLogSql =
    QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())");

// Runs `work` as one bulk step (the batch lock first, retried after a lost
// deadlock) with its log row; `work` returns the rows it changed, or a
// negative number when a statement failed (its error is the query's).
// Success only after the commit.
RepairResult inTransaction(const QString& opType, const QString& logNo, const std::function<int(TbtAdoQuery&)>& work) {
  RepairResult r;
  r.ok = db::runBulkStep(
      db::main(), {logNo, false},
      [&] {
        r.error.clear();
        TbtAdoQuery q;
        r.changed = work(q);
        if (r.changed < 0) {
          r.error = q.lastError().isEmpty() ? QStringLiteral("没有可处理的数据") : q.lastError();
          return false;
        }
        if (!q.RunSQL(kLogSql, {opType, logNo, AppState().OperatorName})) {
          r.error = q.lastError();
          return false;
        }
        return true;
      },
      &r.error);
  if (!r.ok) r.changed = 0;
  return r;
}

// The int a repair function returns, or -1 when the call failed.
int callCount(TbtAdoQuery& q, const QString& sql, const QVariantList& params) {
  if (!q.OpenSQL(sql, params) || q.eof()) return -1;
  return q.value(0).toInt();
}

}  // namespace

bool ExecPasswordOk(const QString& key, const QString& typed) { return reports::checkExecPassword(key, typed); }

QString ChangeExecPassword(const QString& key, const QString& current, const QString& replacement) {
  if (AppState().OperatorID != QLatin1String("01")) return QStringLiteral("只有管理员才能执行这个操作!");
  if (!ExecPasswordOk(key, current)) return QStringLiteral("执行密码不对,请重新输入!");
  if (replacement.trimmed().isEmpty()) return QStringLiteral("新密码不能为空!");
  const SecretResult r =
      RunSecretSQL(db::main(), QStringLiteral("select zandor_set_exec_password($1, $2)"), {key, replacement}, false);
  if (!r.ok || r.value != QLatin1String("t")) return QStringLiteral("操作不成功!");
  TbtAdoQuery q;
  q.RunSQL(kLogSql, {QStringLiteral("系统设置"), QStringLiteral("修改执行密码"), AppState().OperatorName});
  return {};
}

// --- maintenance tab ------------------------------------------------------------

RepairResult RepairBookIdCounter() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("图书资料自动修复"), [](TbtAdoQuery& q) {
    bool ok = false;
    const long long code = settings::settingText(settings::StoreNo1).trimmed().toLongLong(&ok);
    const long long lo = ok ? code : 0;
    // The band of a department code is code+1 .. code+9999999; without a
    // code every id is this site's.
    if (!q.OpenSQL(QStringLiteral("select max(book_id) as mx from bas_bookinfo "
                                  "where ? = 0 or (book_id > ? and book_id < ? + 10000000)"),
                   {lo, lo, lo}) ||
        q.eof() || q.isNull(QStringLiteral("mx")))
      return -1;  // no book of this site: nothing to repair from
    const long long highest = q.toLongLong(QStringLiteral("mx"));
    // A counter already past the highest book (an id handed out for a book
    // not saved yet) stays where it is.
    if (!q.RunSQL(QStringLiteral("insert into pub_maxid (ctype, max_id, lastuptime) values ('BOOKINFO', ?, getdate()) "
                                 "on conflict (ctype) do update set lastuptime = getdate(), max_id = greatest(excluded.max_id, "
                                 "case when ? = 0 or (pub_maxid.max_id > ? and pub_maxid.max_id < ? + 10000000) "
                                 "then pub_maxid.max_id else 0 end)"),
                  {highest, lo, lo, lo}))
      return -1;
    return q.rowsAffected();
  });
}

RepairResult SaveDepartmentCode(const QString& code) {
  long long bills = 0;
  long long books = 0;
  RepairResult r = inTransaction(QStringLiteral("系统设置"), QStringLiteral("部门代码改为") + code.trimmed(),
                                 [&](TbtAdoQuery& q) {
                                   // The code of site n of a chain (n * 10000000) also gives the
                                   // site its shop number, which its bill numbers carry.
                                   bool ok = false;
                                   const long long c = code.trimmed().toLongLong(&ok);
                                   if (ok && c > 0 && c % 10000000 == 0 && c / 10000000 <= 99) {
                                     if (!q.OpenSQL(QStringLiteral("select bills, books from zandor_set_site(?)"),
                                                    {int(c / 10000000)}) ||
                                         q.eof())
                                       return -1;
                                     bills = q.toLongLong(QStringLiteral("bills"));
                                     books = q.toLongLong(QStringLiteral("books"));
                                     q.close();
                                   }
                                   settings::setSettingText(settings::StoreNo1, code.trimmed());
                                   return 1;
                                 });
  if (r.ok && (bills > 0 || books > 0))
    r.note = QStringLiteral("本店原有的%1张单据、%2种图书已改用本分店的编号，原来的单据号和内部序号仍可查到。")
                 .arg(bills)
                 .arg(books);
  if (r.ok) {
    // what this session draws numbers with from now on
    AppState().StoreNo1 = code.trimmed();
    LoadStoreInfo();
    // the departments took the site's numbers: their lists and the shop the
    // status bar names follow now, not at the next login
    DM().RefreshLists(QStringLiteral("bas_department"));
  }
  return r;
}

RepairResult UpdateEarlyBillsDepartment(const QString& code) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("早期单据连锁编码") + code, [&](TbtAdoQuery& q) {
    int n = 0;
    for (const QString& t : {QStringLiteral("pur_loadmaster"), QStringLiteral("sal_sellmaster")}) {
      if (!q.RunSQL(QStringLiteral("update %1 set store_no1 = ? where store_no1 is null").arg(t), {code})) return -1;
      n += q.rowsAffected();
    }
    return n;
  });
}

std::optional<QString> AdvanceRetailBillNo() {
  if (AppState().OperatorID != QLatin1String("01")) return std::nullopt;
  AppState().PosNo = settings::settingText(settings::PosNo);
  // the till numbers its sales in the series "L" + till number
  const QString series = QStringLiteral("L") + AppState().PosNo;
  QString next;
  if (!runGuarded([&] {
        DM().GetNewBillNo(QStringLiteral("SAL_SELLMASTER"), series);
        next = DM().GetTempBillNo(QStringLiteral("SAL_SELLMASTER"), series);
      }))
    return std::nullopt;
  TbtAdoQuery q;
  q.RunSQL(kLogSql, {QStringLiteral("零售单号调整"), next.left(50), AppState().OperatorName});
  return next;
}

RepairResult RepairDetailCounters() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("其它最大值修复"), [](TbtAdoQuery& q) {
    const QList<QPair<QString, QString>> counters = {{QStringLiteral("arp_recedetail"), QStringLiteral("self_addid")},
                                                     {QStringLiteral("arp_paydetail"), QStringLiteral("self_addid")},
                                                     {QStringLiteral("inv_checkdetail1"), QStringLiteral("self_addid")},
                                                     {QStringLiteral("sys_lognew"), QStringLiteral("log_id")},
                                                     {QStringLiteral("sys_tablede"), QStringLiteral("tabid")}};
    int n = 0;
    for (const auto& [table, column] : counters) {
      // a table or identity this database does not have is passed over
      if (!q.OpenSQL(QStringLiteral("select pg_get_serial_sequence(?, ?) as seq where to_regclass(?) is not null"),
                     {table, column, table}))
        return -1;
      if (q.eof() || q.isNull(QStringLiteral("seq"))) continue;
      const QString seq = q.str(QStringLiteral("seq"));
      // never below a number already handed out, nor below a stored row
      if (!q.OpenSQL(QStringLiteral("select setval(?::regclass, greatest((select coalesce(max(%1), 0) from %2), "
                                    "(select last_value from %3), 1), true)")
                         .arg(column, table, seq),
                     {seq}))
        return -1;
      ++n;
    }
    return n;
  });
}

RepairResult CopyLastReceiptDate() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("升级更新最后进货时间"), [](TbtAdoQuery& q) {
    if (!q.RunSQL(QStringLiteral("update bas_bookinfo b set ftime1 = s.t from (select book_id, max(sts_time) as t "
                                 "from inv_libup where sts_time is not null group by book_id) s "
                                 "where b.book_id = s.book_id and b.ftime1 is distinct from s.t")))
      return -1;
    return q.rowsAffected();
  });
}

QStringList MaintenanceTables() {
  return {QStringLiteral("bas_bookinfo"),    QStringLiteral("bas_client"),      QStringLiteral("bas_provide"),
          QStringLiteral("bas_member"),      QStringLiteral("inv_libup"),       QStringLiteral("inv_checkdetail1"),
          QStringLiteral("inv_check"),       QStringLiteral("inv_exchmaster"),  QStringLiteral("inv_exchdetail"),
          QStringLiteral("pur_loadmaster"),  QStringLiteral("pur_loaddetail"),  QStringLiteral("sal_sellmaster"),
          QStringLiteral("sal_selldetail"),  QStringLiteral("sys_lognew"),      QStringLiteral("pur_ordermaster"),
          QStringLiteral("pur_orderdetail"), QStringLiteral("sal_ordermaster"), QStringLiteral("sal_orderdetail")};
}

QStringList RebuildIndexes() {
  QStringList failed;
  TbtAdoQuery q;
  // the connected database, whichever it is; each statement on its own
  for (const QString& t : MaintenanceTables())
    for (const QString& sql : {QStringLiteral("reindex table %1").arg(t), QStringLiteral("analyze %1").arg(t)})
      if (!q.RunSQL(sql)) failed << sql + QStringLiteral(": ") + q.lastError();
  q.RunSQL(kLogSql, {QStringLiteral("系统设置"), QStringLiteral("重建索引"), AppState().OperatorName});
  return failed;
}

QStringList AddIdentityColumnsOneByOne() {
  static const char* tables[] = {
      "sal_selldetail", "sal_hiredetail", "sal_orderdetail", "pur_loaddetail", "pur_orderdetail", "inv_exchdetail",
      "sal_sellmaster", "sal_hiremaster", "sal_ordermaster", "pur_loadmaster", "pur_ordermaster", "inv_exchmaster",
      "inv_check", "arp_rece", "arp_pay", "inv_libup", "bas_bookinfo", "bas_client", "bas_department", "bas_libinfo",
      "bas_member", "bas_memberlevel", "bas_provide", "bas_publish", "inv_calmethod", "pub_dict", "pub_maxid",
      "pub_ordermaxid", "sal_addmoney", "sys_config", "sys_log", "sys_operator", "sys_operatordetail",
      "temp_anagroup_busi", "temp_anagroup_provide", "temp_anagroup_pub", "temp_anagroup_time", "temp_jxc"};
  QStringList added;
  TbtAdoQuery q;
  for (const char* t : tables) {
    const QString table = QString::fromLatin1(t);
    // a table holds one identity column at most: one already there is kept,
    // and a table this database does not have is passed over
    if (!q.OpenSQLMsg(QStringLiteral("select to_regclass(?) is not null as here, exists (select 1 from "
                                     "information_schema.columns where table_schema = current_schema() and "
                                     "table_name = ? and is_identity = 'YES') as has"),
                      {table, table}) ||
        q.eof())
      continue;
    if (!q.value(QStringLiteral("here")).toBool() || q.value(QStringLiteral("has")).toBool()) continue;
    // each statement on its own: a failure is shown with the statement and
    // the next table follows
    if (q.RunSQLMsg(QStringLiteral("alter table %1 add column zdrid integer generated by default as identity").arg(table)))
      added << table;
  }
  TbtAdoQuery log;
  log.RunSQL(kLogSql, {QStringLiteral("系统设置"), QStringLiteral("逐条执行自增号新增"), AppState().OperatorName});
  return added;
}

// --- SQL executor ---------------------------------------------------------------

QStringList SplitStatements(const QString& text) {
  QStringList out;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
    if (!line.trimmed().isEmpty()) out << line.trimmed();
  return out;
}

OwnConnection::OwnConnection()
    : name_(QStringLiteral("zandor_sqlexec_") + QUuid::createUuid().toString(QUuid::Id128)) {
  db::cloneMain(name_);
}

OwnConnection::~OwnConnection() {
  {
    QSqlDatabase c = QSqlDatabase::database(name_, false);
    dropKeptStatements(c);
  }
  db::closeConnection(name_);
}

QSqlDatabase OwnConnection::db() const { return QSqlDatabase::database(name_, false); }

bool OwnConnection::isOpen() const { return db().isOpen(); }

SqlRun RunMaintenanceStatement(const QString& statement, int maxRows, QSqlDatabase db) {
  SqlRun r;
  r.statement = statement.trimmed();
  if (!db.isValid()) db = db::main();
  {
    db::Transaction tx(db);
    TbtAdoQuery q(db);
    if (!tx.isActive()) {
      r.error = tx.errorString();
    } else if (!q.OpenSQL(r.statement)) {
      r.error = q.lastError();
      tx.rollback();
    } else {
      r.select = q.isOpen();
      if (r.select) {
        r.columns = q.columnNames();
        for (; !q.eof(); q.next()) {
          if (r.data.size() >= maxRows) break;
          QVariantList row;
          for (int c = 0; c < r.columns.size(); ++c) row << q.value(c);
          r.data << row;
        }
        r.rows = q.recordCount();
      } else {
        r.rows = q.rowsAffected();
      }
      q.close();
      r.ok = tx.commit();
      if (!r.ok) r.error = tx.errorString();
    }
  }
  // logged whatever the outcome, after the statement's own transaction, on
  // the program's connection (the statement's may have switched rules off)
  TbtAdoQuery log;
  log.RunSQL(kLogSql, {r.ok ? QStringLiteral("SQL语句执行器") : QStringLiteral("SQL语句执行失败"), r.statement.left(50),
                       AppState().OperatorName});
  return r;
}

namespace {
// The keys a list statement returns (the set a repair works on, taken once).
bool listOf(QSqlDatabase db, const QString& sql, const QVariantList& params, QStringList& out, QString& error) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(sql, params)) {
    error = q.lastError();
    return false;
  }
  for (; !q.eof(); q.next()) out << q.value(0).toString();
  return true;
}

// One statement that returns how many rows it changed, in a short
// transaction of its own that is a bulk step (a merge, a cleanup or a
// stocktake end waits for the batch, the batch for them), tried again after
// a lost deadlock. `what` names the step to the user.
bool countInShortTransaction(QSqlDatabase db, const QString& what, const QString& sql, const QVariantList& params,
                             int& changed, QString& error) {
  return db::runBulkStep(
      db, {what, false},
      [&] {
        TbtAdoQuery q(db);
        if (!q.OpenSQL(sql, params) || q.eof()) {
          error = q.lastError();
          return false;
        }
        changed = q.value(0).toInt();
        return true;
      },
      &error);
}

// Runs `sql` (one call with the batch's keys as its last parameter) over
// `keys` in batches of `size`, each one short transaction tried again after
// a lost deadlock; then the log row. Progress after each committed batch.
RepairResult inBatches(QSqlDatabase db, const QStringList& keys, int size, const QString& sql,
                       const QVariantList& leading, const BatchProgress& progress, RepairResult r = {}) {
  for (qsizetype i = 0; i < keys.size() && r.error.isEmpty(); i += size) {
    const QStringList chunk = keys.mid(i, size);
    int changed = 0;
    QString error;
    QVariantList params = leading;
    params << textArrayParam(chunk);
    const bool ok = countInShortTransaction(db, QStringLiteral("数据修复"), sql, params, changed, error);
    if (!ok) {
      r.error = error.isEmpty() ? QStringLiteral("操作不成功!") : error;
      break;
    }
    r.changed += changed;
    if (progress) progress(int(std::min<qsizetype>(keys.size(), i + size)), int(keys.size()), chunk);
  }
  return r;
}

void logRun(QSqlDatabase db, const QString& opType, const QString& logNo) {
  TbtAdoQuery log(db);
  log.RunSQL(kLogSql, {opType, logNo, AppState().OperatorName});
}
}  // namespace

// --- stock ----------------------------------------------------------------------

namespace {
QVariant optTime(const std::optional<QDateTime>& t) {
  return t && t->isValid() ? QVariant(*t) : nullOf(QMetaType::QDateTime);
}
}  // namespace

int nextStockBatchSteps(int work, double elapsedMs, int targetMs, int maxWork) {
  const int most = std::max(1, std::min(maxWork, 2 * std::max(1, work)));
  if (elapsedMs <= 0) return most;
  const double fit = std::max(1, work) * double(targetMs) / elapsedMs;
  return std::clamp(int(fit), 1, most);
}

namespace {
// A step of a stock recalculation with the lines it holds: a range of book
// ids (the first and the last open as the scope is), or a chunk of the
// listed books.
struct StockStep {
  std::optional<int> from, to;
  QList<int> books;
  int bookCount = 0;
  qint64 lines = 0;
  qint64 work() const { return std::max<qint64>(1, bookCount + lines); }
};

// The steps of a run over `s`, taken once, each about a batch's
// kStockStepsPerBatch-th part; none, with the error in `error`, where they
// could not be read.
std::optional<QList<StockStep>> stockSteps(QSqlDatabase db, const StockScope& s, int batchBooks, int batchLines,
                                           QString& error) {
  QList<StockStep> steps;
  QList<int> ids;
  if (s.books) {
    ids = *s.books;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.isEmpty()) return steps;
  }
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select UPPER_ID, BOOKS, LINES from zandor_stock_recalc_steps(?, ?, ?::integer[], ?, ?)"),
                 {optInt(s.books ? std::optional<int>() : s.bookFrom), optInt(s.books ? std::optional<int>() : s.bookTo),
                  s.books ? QVariant(intArrayParam(ids)) : nullOf(QMetaType::QString),
                  std::max(1, batchBooks / kStockStepsPerBatch), std::max(1, batchLines / kStockStepsPerBatch)})) {
    error = q.lastError();
    return std::nullopt;
  }
  std::optional<int> lo = s.books ? std::optional<int>() : s.bookFrom;
  qsizetype at = 0;  // the next listed id
  for (; !q.eof(); q.next()) {
    const int upper = q.value(0).toInt();
    StockStep step{lo, upper, {}, q.value(1).toInt(), q.value(2).toLongLong()};
    if (s.books) {
      for (; at < ids.size() && ids.at(at) <= upper; ++at) step.books << ids.at(at);
      if (step.books.isEmpty()) continue;
      step.from = step.books.first();
    }
    steps << step;
    lo = upper + 1;
  }
  q.close();
  if (!s.books && (steps.isEmpty() || !s.bookTo || *lo <= *s.bookTo)) steps << StockStep{lo, s.bookTo, {}, 0, 0};
  return steps;
}

// One batch of a run written: the books [from, to] of the scope (only
// `books` where listed), which hold `lines` lines. A batch of more lines
// than a batch holds is read without holding its books, then its wrong
// rows corrected by what they were off where the stock was only moved
// since (read again a few times where it was set),
// `took` timing the write alone; otherwise, and where those tries found
// changes each time, it is worked in one short transaction holding its
// books, a batch that loses a deadlock to a save tried again. The rows
// changed in `changed`; false with `error` where it failed.
bool recalcStockBatch(QSqlDatabase db, const StockScope& s, const StockRun& run, std::optional<int> from,
                      std::optional<int> to, const QList<int>& books, qint64 lines, int batchLines, QElapsedTimer& took,
                      int& changed, QString& error) {
  const QVariant lib = optInt(s.lib);
  const QVariant store = s.store.isEmpty() ? nullOf(QMetaType::QString) : QVariant(s.store);
  const QVariant bookList = books.isEmpty() ? nullOf(QMetaType::QString) : QVariant(intArrayParam(books));
  changed = -1;
  for (int tries = 0; changed < 0 && lines > batchLines && tries < kStockUnheldTries; ++tries) {
    TbtAdoQuery read(db);
    if (!read.RunSQL(QStringLiteral(
            "create temporary table if not exists zandor_recalc_seen (book_id integer, lib_no smallint, "
            "store_no varchar, want bigint, seen boolean, seen_lib integer, seen_version text, snap_seq bigint, seen_epoch bigint)")) ||
        !read.RunSQL(QStringLiteral("delete from zandor_recalc_seen")) ||
        !read.RunSQL(QStringLiteral("insert into zandor_recalc_seen "
                                    "select * from zandor_stock_recalc_read(?, ?, ?, ?, ?, ?, ?::integer[])"),
                     {lib, store, optInt(from), optInt(to), optTime(s.fullFrom), optTime(s.fullTo), bookList})) {
      error = read.lastError();
      return false;
    }
    if (run.readUnheld) run.readUnheld();
    took.restart();
    if (!countInShortTransaction(db, QStringLiteral("重算库存"),
                                 QStringLiteral("select zandor_stock_recalc_write(?, ?, ?, ?, ?::integer[])"),
                                 {lib, store, optInt(from), optInt(to), bookList}, changed, error))
      return false;
  }
  if (changed >= 0) return true;
  return countInShortTransaction(
      db, QStringLiteral("重算库存"), QStringLiteral("select zandor_stock_recalc_batch(?, ?, ?, ?, ?, ?, ?::integer[])"),
      {lib, store, optInt(from), optInt(to), optTime(s.fullFrom), optTime(s.fullTo), bookList}, changed, error);
}
}  // namespace

RepairResult RecalcStock(const StockScope& s, const StockRun& run) {
  RepairResult r;
  QSqlDatabase db = run.db.isValid() ? run.db : db::main();
  const int batchBooks = std::max(1, run.batchBooks);
  const int batchLines = std::max(1, run.batchLines);
  const qint64 maxWork = std::min<qint64>(std::numeric_limits<int>::max(), qint64(batchBooks) + batchLines);
  const std::optional<QList<StockStep>> planned = stockSteps(db, s, batchBooks, batchLines, r.error);
  if (!planned) return r;
  const QList<StockStep>& steps = *planned;
  if (run.planned) {
    qint64 lines = 0;
    for (const StockStep& step : steps) lines += step.lines;
    run.planned(int(steps.size()), lines);
  }

  const QString op = run.operatorName.isEmpty() ? AppState().OperatorName : run.operatorName;
  qint64 remaining = 0;
  for (const StockStep& step : steps) remaining += step.work();
  qint64 budget = 0;  // one step at first
  qsizetype next = 0;
  int done = 0;
  const auto expected = [&] {
    const qint64 per = std::max<qint64>(1, budget > 0 ? budget : (steps.isEmpty() ? 1 : steps.first().work()));
    return done + int((remaining + per - 1) / per);
  };
  // The run is logged when it starts, before its first batch commits: a
  // run killed part way still leaves a row saying it began and over how
  // many batches; the row at its end says how it ended.
  {
    TbtAdoQuery log(db);
    const QString name = run.logNo.startsWith(QStringLiteral("结束")) ? run.logNo.mid(2) : run.logNo;
    if (!log.RunSQL(kLogSql, {QStringLiteral("系统设置"),
                              QStringLiteral("开始%1(%2批)").arg(name).arg(expected()).left(50), op})) {
      r.error = log.lastError();
      return r;
    }
  }
  while (next < steps.size()) {
    if (run.cancel && run.cancel->load()) {
      r.cancelled = true;
      break;
    }
    // as many steps as the budget, the books and the lines allow; one at least
    qsizetype last = next;
    qint64 work = steps.at(next).work(), lines = steps.at(next).lines;
    int bookCount = steps.at(next).bookCount;
    while (last + 1 < steps.size()) {
      const StockStep& more = steps.at(last + 1);
      if (work + more.work() > budget || bookCount + more.bookCount > batchBooks || lines + more.lines > batchLines) break;
      work += more.work();
      lines += more.lines;
      bookCount += more.bookCount;
      ++last;
    }
    QList<int> books;
    for (qsizetype i = next; i <= last; ++i) books << steps.at(i).books;
    const std::optional<int> from = steps.at(next).from, to = steps.at(last).to;
    int changed = -1;
    QString error;
    QElapsedTimer took;
    took.start();
    if (!recalcStockBatch(db, s, run, from, to, books, lines, batchLines, took, changed, error)) {
      r.error = error.isEmpty() ? QStringLiteral("操作不成功!") : error;
      break;
    }
    r.changed += changed;
    ++done;
    remaining -= work;
    // (a batch read unheld says nothing of what fits a held one)
    if (lines <= batchLines)
      budget = nextStockBatchSteps(int(std::min(work, maxWork)), double(took.nsecsElapsed()) / 1e6, run.batchTargetMs,
                                   int(maxWork));
    next = last + 1;
    if (run.progress) run.progress(done, expected(), from.value_or(-1), to.value_or(-1), changed);
  }
  r.ok = r.error.isEmpty() && !r.cancelled;
  // A run over every book also sets the group summaries' kept stock value
  // again from the stock it leaves, as it sets the stock from the
  // documents: whatever drifted while the rules were out of reach.
  if (r.ok && !s.books && !s.bookFrom && !s.bookTo) {
    int groups = 0;
    QString error;
    if (!countInShortTransaction(db, QStringLiteral("重算库存"), QStringLiteral("select zandor_group_stock_rebuild()"), {},
                                 groups, error)) {
      r.error = error.isEmpty() ? QStringLiteral("操作不成功!") : error;
      r.ok = false;
    }
  }
  // the log names the run, also one cancelled or failed part way
  TbtAdoQuery log(db);
  log.RunSQL(kLogSql, {QStringLiteral("系统设置"),
                       r.ok ? run.logNo : QStringLiteral("%1(%2/%3批)").arg(run.logNo).arg(done).arg(expected()).left(50),
                       op});
  return r;
}

QList<int> BooksMovedSince(const QDateTime& since, std::optional<int> lib) {
  QList<int> out;
  TbtAdoQuery q;
  const QString sql = QStringLiteral(
      "select distinct book_id from ("
      "select d.book_id, d.lib_no from pur_loaddetail d join pur_loadmaster m on m.order_no = d.order_no "
      " where m.order_date >= ? "
      "union all select d.book_id, d.lib_no from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
      " where m.order_date >= ? "
      "union all select d.book_id, d.lib_no from sal_hiredetail d join sal_hiremaster m on m.order_no = d.order_no "
      " where m.order_date >= ? "
      "union all select d.book_id, coalesce(d.inlib_no, m.inlib_no) from inv_exchdetail d "
      " join inv_exchmaster m on m.order_no = d.order_no where m.order_date >= ? "
      "union all select d.book_id, coalesce(d.outlib_no, m.outlib_no) from inv_exchdetail d "
      " join inv_exchmaster m on m.order_no = d.order_no where m.order_date >= ? "
      // booked after the last count booked by then, whatever their dates
      // (the order the stock follows), and what the journal moved since (a
      // stocktake end's own entries, numbered after its sheets, are the
      // count, not a movement since it)
      "union all select book_id, lib_no from pur_loaddetail where stock_seq > (select s from since_seq) "
      "union all select book_id, lib_no from sal_selldetail where stock_seq > (select s from since_seq) "
      "union all select book_id, lib_no from sal_hiredetail where stock_seq > (select s from since_seq) "
      "union all select book_id, inlib_no from inv_exchdetail where stock_seq > (select s from since_seq) "
      "union all select book_id, outlib_no from inv_exchdetail where stock_seq > (select s from since_seq) "
      "union all select book_id, lib_no from inv_stockjournal where stock_seq > (select s from since_seq) "
      " and not (kind = 'S' and op_type in ('结束全部盘点', '结束部分盘点') and op_date <= ?)) x "
      "where book_id is not null and (?::integer is null or lib_no = ?::integer) order by book_id");
  if (q.OpenSQL(QStringLiteral("with since_seq as (select max(stock_seq) as s from inv_check where invflag = '1' "
                               "and coalesce(invdate, order_date) <= ?) ") + sql,
                {since, since, since, since, since, since, since, optInt(lib), optInt(lib)}))
    for (; !q.eof(); q.next()) out << q.value(0).toInt();
  return out;
}

QList<int> BooksCountedIn(const QDateTime& from, const QDateTime& to) {
  QList<int> out;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select distinct d.book_id from inv_checkdetail1 d join inv_check m on m.order_no = d.order_no "
                               "where d.book_id is not null and m.order_date >= ? and m.order_date < ? order by 1"),
                {from, to}))
    for (; !q.eof(); q.next()) out << q.value(0).toInt();
  return out;
}

std::optional<QList<int>> BooksWithLines(LineKind kind, const QDateTime& from, const QDateTime& to,
                                         std::optional<int> lib, QString& error) {
  QString sql;
  QVariantList params{from, to, optInt(lib), optInt(lib)};
  switch (kind) {
    case LineKind::Purchase:
      sql = QStringLiteral("select distinct book_id from pur_loaddetail where number <> 0 and order_dated >= ? "
                           "and order_dated < ? and (?::integer is null or lib_no = ?::integer) and book_id is not null "
                           "order by 1");
      break;
    case LineKind::Sale:
      sql = QStringLiteral("select distinct book_id from sal_selldetail where number <> 0 and order_dated >= ? "
                           "and order_dated < ? and (?::integer is null or lib_no = ?::integer) and book_id is not null "
                           "order by 1");
      break;
    case LineKind::Transfer:
      sql = QStringLiteral("select distinct book_id from inv_exchdetail where number <> 0 and order_dated >= ? "
                           "and order_dated < ? and (?::integer is null or inlib_no = ?::integer or outlib_no = ?::integer) "
                           "and book_id is not null order by 1");
      params << optInt(lib);
      break;
  }
  QList<int> out;
  TbtAdoQuery q;
  if (!q.OpenSQL(sql, params)) {
    error = q.lastError();
    return std::nullopt;
  }
  for (; !q.eof(); q.next()) out << q.value(0).toInt();
  return out;
}

std::optional<std::pair<QDateTime, QDateTime>> LastFullStocktake() {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral(
          "select b.op_date as began, e.op_date as ended from "
          "(select max(op_date) as op_date from sys_lognew where order_no = '***结束全部盘点***') e "
          "cross join lateral (select max(op_date) as op_date from sys_lognew "
          "                     where order_no = '***开始盘点***' and op_date <= e.op_date) b "
          "where e.op_date is not null and b.op_date is not null")) ||
      q.eof())
    return std::nullopt;
  return std::pair{q.value(0).toDateTime(), q.value(1).toDateTime()};
}

RepairResult RecalcSupplierAndDiscount(std::optional<int> bookFrom, std::optional<int> bookTo, QSqlDatabase db) {
  if (!db.isValid()) db = db::main();
  RepairResult r;
  QStringList uppers;
  if (!listOf(db, QStringLiteral("select zandor_stock_recalc_bounds(?, ?, ?)"),
              {optInt(bookFrom), optInt(bookTo), kStockBatchBooks}, uppers, r.error))
    return r;
  // ranges of book ids, the first and the last open as the bounds are
  QList<std::pair<std::optional<int>, std::optional<int>>> ranges;
  std::optional<int> lo = bookFrom;
  for (const QString& u : uppers) {
    ranges.append({lo, u.toInt()});
    lo = u.toInt() + 1;
  }
  if (ranges.isEmpty() || !bookTo || *lo <= *bookTo) ranges.append({lo, bookTo});
  for (const auto& range : ranges) {
    const std::optional<int> from = range.first, to = range.second;
    int changed = 0;
    QString error;
    const bool ok = countInShortTransaction(db, QStringLiteral("重算供应商"),
                                            QStringLiteral("select zandor_recalc_supplier_discount(?, ?)"),
                                            {optInt(from), optInt(to)}, changed, error);
    if (!ok) {
      r.error = error.isEmpty() ? QStringLiteral("操作不成功!") : error;
      return r;
    }
    r.changed += changed;
  }
  r.ok = true;
  logRun(db, QStringLiteral("系统设置"), QStringLiteral("结束重算供应商"));
  return r;
}

RepairResult DeleteAllStock() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("删除所有库存值"), [](TbtAdoQuery& q) {
    // Every book held first, as the stock rules hold them: a sale under way
    // either is deleted with its row or comes after the clearing. The
    // clearing is journalled as every row set to 0, so the recalculation
    // starts from it instead of bringing the deleted stock back.
    if (!q.OpenSQL(QStringLiteral("select count(*) from (select 1 from bas_bookinfo order by book_id "
                                  "for no key update) x")) ||
        !q.RunSQL(QStringLiteral("delete from inv_libup")))
      return -1;
    const int n = q.rowsAffected();
    if (!q.RunSQL(QStringLiteral("select zandor_stock_clear_all('删除所有库存值')")))
      return -1;
    return n;
  });
}

RepairResult SetLineDatesFromBills(const QDate& from, const QDate& to) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("更新单据明细时间"), [&](TbtAdoQuery& q) {
    // Only the line date changes; the line rules of this transaction stay
    // out of it (they would move nothing, line by line). The exchange stamp
    // is not among them: a rewritten line is sent again, also one a run had
    // marked sent before.
    if (!q.RunSQL(QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"))) return -1;
    int n = 0;
    for (const auto& [head, lines] : {std::pair{QStringLiteral("sal_sellmaster"), QStringLiteral("sal_selldetail")},
                                      std::pair{QStringLiteral("pur_loadmaster"), QStringLiteral("pur_loaddetail")}}) {
      if (!q.RunSQL(QStringLiteral("update %2 d set order_dated = m.order_date from %1 m where m.order_no = d.order_no "
                                   "and m.book_sum <> 0 and m.order_date >= ? and m.order_date < ? "
                                   "and d.order_dated is distinct from m.order_date")
                        .arg(head, lines),
                    {from.startOfDay(), to.addDays(1).startOfDay()}))
        return -1;
      n += q.rowsAffected();
    }
    if (!q.RunSQL(QStringLiteral("select set_config('zandor.triggers_off', 'off', true)"))) return -1;
    return n;
  });
}

// --- settlement, totals, cost --------------------------------------------------------

RepairResult SettleRoundingRests(bool sales) {
  return inTransaction(sales ? QStringLiteral("收款平帐") : QStringLiteral("付款平帐"), QStringLiteral("系统设置自动平帐"),
                       [&](TbtAdoQuery& q) {
                         // The rest written off is recorded per bill, and the
                         // record's rule raises the bill's PAID by it without
                         // moving the client's account; a rebuild of PAID from the
                         // settlement lines keeps it, and the record travels to the
                         // other site of a chain, where the same rule acts. A site
                         // writes off its own bills only (without a department
                         // code every bill is its own): the other site's bills are
                         // written off there and come with their records.
                         const QString sql = QStringLiteral(
                             "with o as (select coalesce((select value1 from sys_config where key1 = 'store_no1'), '') as code), "
                             "x as (select m.order_no, m.money_s + m.other_fee - m.paid as rest, "
                             "             coalesce(nullif(m.store_no1, ''), nullif(o.code, '')) as dept "
                             "        from %1 m, o "
                             "       where abs(m.paid - m.money_s - m.other_fee) <= 0.01 and "
                             "             abs(m.paid - m.money_s - m.other_fee) > 0 %2 "
                             "         and (o.code = '' or coalesce(nullif(m.store_no1, ''), o.code) = o.code) "
                             "       order by m.order_no for update of m), "
                             "r as (insert into paid_rounding (side, order_no, amount, store_no1) "
                             "       select ?, x.order_no, x.rest, x.dept from x "
                             "       on conflict (side, order_no) do update set amount = paid_rounding.amount + "
                             "       excluded.amount, store_no1 = excluded.store_no1 returning 1) "
                             "select count(*) from r")
                                                 .arg(sales ? QStringLiteral("sal_sellmaster") : QStringLiteral("pur_loadmaster"),
                                                      sales ? QStringLiteral("and not zandor_is_retail(m.ctype)") : QString());
                         if (!q.OpenSQL(sql, {sales ? QStringLiteral("S") : QStringLiteral("P")}) || q.eof()) return -1;
                         return q.value(0).toInt();
                       });
}

RepairResult RebuildPaid(bool receipts, const PaidScope& s, const BatchProgress& progress, QSqlDatabase db) {
  if (!db.isValid()) db = db::main();
  RepairResult r;
  QStringList bills;
  if (!listOf(db, QStringLiteral("select zandor_rebuild_paid_list(?, ?, ?, ?, ?, ?)"),
              {receipts, optInt(s.first), optInt(s.end), optDay(s.from),
               s.to ? optDay(s.to->addDays(1)) : optDay(std::nullopt),
               s.orderNo.trimmed().isEmpty() ? nullOf(QMetaType::QString) : QVariant(s.orderNo.trimmed())},
              bills, r.error))
    return r;
  r = inBatches(db, bills, kRepairBatchBills, QStringLiteral("select zandor_rebuild_paid_bills(?, ?::text[])"),
                {receipts}, progress);
  r.ok = r.error.isEmpty();
  if (r.ok) logRun(db, receipts ? QStringLiteral("重算收款") : QStringLiteral("重算付款"), QStringLiteral("系统设置"));
  return r;
}

RepairResult RebuildBillTotals(const QDate& from, const QDate& to, const BatchProgress& progress, QSqlDatabase db) {
  if (!db.isValid()) db = db::main();
  RepairResult r;
  for (const QString& t : {QStringLiteral("sal_sellmaster"), QStringLiteral("pur_loadmaster"),
                           QStringLiteral("pur_ordermaster"), QStringLiteral("sal_ordermaster")}) {
    QStringList bills;
    if (!listOf(db, QStringLiteral("select zandor_rebuild_bill_totals_list(?, ?, ?)"),
                {t, from.startOfDay(), to.startOfDay()}, bills, r.error))
      return r;
    r = inBatches(db, bills, kRepairBatchBills,
                  QStringLiteral("select zandor_rebuild_bill_totals_bills(?, ?::text[])"), {t}, progress, r);
    if (!r.error.isEmpty()) return r;
  }
  r.ok = true;
  logRun(db, QStringLiteral("系统设置"), QStringLiteral("更新各单单据列表"));
  return r;
}

RepairResult RecalcSalesCost() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("毛利润重算"), [](TbtAdoQuery& q) {
    return callCount(q, QStringLiteral("select zandor_recalc_sales_cost()"), {});
  });
}

}  // namespace zandor::admin
