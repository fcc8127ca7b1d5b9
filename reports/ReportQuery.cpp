#include "reports/ReportQuery.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QThreadPool>
#include <QThreadStorage>
#include <QTimer>
#include <QDate>
#include <QDateTime>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/Db.h"
#include "foundation/PgParams.h"
#include "foundation/Query.h"

#include <libpq-fe.h>

using namespace zandor::pgparams;  // numbered marks, parameter texts, type ids

namespace zandor::reports {

int ReportResult::fieldIndex(const QString& name) const {
  if (indexedFields_ > fields.size()) {  // fields were replaced
    fieldIndex_.clear();
    indexedFields_ = 0;
  }
  for (; indexedFields_ < fields.size(); ++indexedFields_) {
    const QString key = fields[indexedFields_].toLower();
    if (!fieldIndex_.contains(key)) fieldIndex_.insert(key, int(indexedFields_));  // the first of a name
  }
  auto it = fieldIndex_.constFind(name);  // names are mostly asked in lower case already
  if (it == fieldIndex_.constEnd()) it = fieldIndex_.constFind(name.toLower());
  return it == fieldIndex_.constEnd() ? -1 : it.value();
}

QVariant ReportResult::value(int row, const QString& name) const {
  const int c = fieldIndex(name);
  if (c < 0 || row < 0 || row >= rows.size()) return {};
  return rows[row].value(c);
}

namespace {

ReportResult runStatement(QSqlDatabase db, const ReportStatement& st, const std::atomic<bool>* cancel) {
  ReportResult r;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  // numeric columns arrive as their exact text
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  // (the connection may be shared: the setting holds for this statement,
  // and goes back to what the connection had, which for a report
  // connection is off too, not to the server's default)
  QString jitBefore;
  if (st.uncompiled && q.exec(QStringLiteral("select current_setting('jit')")) && q.next()) {
    jitBefore = q.value(0).toString();
    q.exec(QStringLiteral("set jit = off"));
  }
  const auto compiled = qScopeGuard([&] {
    if (jitBefore.isEmpty()) return;
    QSqlQuery back(db);
    back.prepare(QStringLiteral("select set_config('jit', ?, false)"));
    back.addBindValue(jitBefore);
    back.exec();
  });
  bool ok = q.prepare(st.sql);
  for (int i = 0; ok && i < st.params.size(); ++i) q.bindValue(i, st.params[i]);
  ok = ok && q.exec();
  if (!ok) {
    r.error = q.lastError().text();
    // a statement stopped on purpose is no fault
    if (!cancel || !cancel->load()) db::logError(QStringLiteral("report"), r.error + QStringLiteral(" in ") + st.sql);
    return r;
  }
  const QSqlRecord rec = q.record();
  for (int c = 0; c < rec.count(); ++c) r.fields << rec.fieldName(c).toLower();
  while (q.next()) {
    if (cancel && cancel->load() && (r.rows.size() % 1000) == 0) {
      r.cancelled = true;
      return r;
    }
    QVariantList row;
    row.reserve(rec.count());
    for (int c = 0; c < rec.count(); ++c) row << q.value(c);
    r.rows << row;
  }
  if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError) {
    r.error = q.lastError().text();
    return r;
  }
  r.ok = true;
  return r;
}

struct ConnParams {
  QString driver, host, name, user, password, options;
  int port = -1;
  bool operator==(const ConnParams&) const = default;
};

// The connection a report thread keeps between reports: opening one costs
// more than a short report. Reports run on a few threads of their own that
// stay (reportPool); a thread's connection is closed when the thread ends.
struct KeptConnection {
  QString name;
  ConnParams params;
  ~KeptConnection() {
    if (name.isEmpty()) return;
    {
      QSqlDatabase d = QSqlDatabase::database(name, false);
      d.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
};
// Qt deletes a thread's stored value as the thread finishes, before a wait
// for the thread returns; a thread_local's destructor runs only after that,
// while the waiting thread has gone on. So a pool (or a cursor's thread)
// that has ended has closed its connections: at the program's exit they
// were otherwise closed while the list of connections was being destroyed.
QThreadStorage<KeptConnection*> keptConnections;
KeptConnection& keptForThread() {
  if (!keptConnections.hasLocalData()) keptConnections.setLocalData(new KeptConnection);
  return *keptConnections.localData();
}

PGconn* pgConnection(QSqlDatabase d) {
  const QVariant h = d.isOpen() ? d.driver()->handle() : QVariant();
  return h.isValid() ? *static_cast<PGconn* const*>(h.constData()) : nullptr;
}

// What the window's thread and a report thread share about one statement
// as long as it may run: whether it is to stop, and the means to stop it
// on the server while it runs (none once it has ended, so a late stop never
// reaches the connection's next report).
struct RunState {
  std::mutex m;
  std::atomic<bool> stop{false};
  PGcancel* cancel = nullptr;
  // On the report thread before the statement: false when it is not to run.
  bool arm(QSqlDatabase d) {
    const std::lock_guard<std::mutex> lock(m);
    if (stop) return false;
    if (PGconn* conn = pgConnection(d)) cancel = PQgetCancel(conn);
    return true;
  }
  // On the report thread once the statement has ended.
  void disarm() {
    const std::lock_guard<std::mutex> lock(m);
    if (cancel) PQfreeCancel(cancel);
    cancel = nullptr;
  }
  // From any thread, before, while or after it runs.
  void stopNow() {
    const std::lock_guard<std::mutex> lock(m);
    stop = true;
    if (cancel) {
      char error[256];
      PQcancel(cancel, error, sizeof error);
    }
  }
};
std::mutex lateRunsMutex;
std::set<std::shared_ptr<RunState>> lateRuns;

QThreadPool* pool = nullptr;
void endReportPool() {
  if (!pool) return;
  // What still runs is of no use once the program ends, and a late sum may
  // run for minutes or wait for a lock: stopped on the server rather than
  // waited for. A stop that reached a connection just before its statement
  // did is lost, so it is repeated while anything runs.
  do {
    std::set<std::shared_ptr<RunState>> running;
    {
      const std::lock_guard<std::mutex> lock(lateRunsMutex);
      running = lateRuns;
    }
    for (const auto& run : running) run->stopNow();
  } while (!pool->waitForDone(100));
  delete pool;  // its threads have closed their connections when this returns
  pool = nullptr;
}
QThreadPool* reportPool() {
  if (!pool) {
    pool = new QThreadPool;
    pool->setExpiryTimeout(-1);
    // one thread per report running at once (windows may each run one)
    pool->setMaxThreadCount(4);
    // run before the database connections are cleaned up (routines run
    // last added first)
    static const bool ended = (qAddPostRoutine(endReportPool), true);
    (void)ended;
  }
  return pool;
}

// This thread's report connection to `p`'s database, opened (again) when
// closed or when the program's database changed since.
QSqlDatabase keptConnection(const ConnParams& p, QString* error) {
  static std::atomic<int> seq{0};
  KeptConnection& kept = keptForThread();
  if (kept.name.isEmpty()) kept.name = QStringLiteral("report_%1").arg(++seq);
  QSqlDatabase d = QSqlDatabase::database(kept.name, false);
  if (d.isValid() && d.isOpen() && kept.params == p) return d;
  if (!d.isValid()) d = QSqlDatabase::addDatabase(p.driver, kept.name);
  d.close();
  d.setHostName(p.host);
  d.setPort(p.port);
  d.setDatabaseName(p.name);
  d.setUserName(p.user);
  d.setPassword(p.password);
  d.setConnectOptions(p.options);
  if (!d.open()) {
    *error = d.lastError().text();
    return d;
  }
  kept.params = p;
  QSqlQuery q(d);
  // one statement per report: compiling it costs more than it saves; a
  // report's sorts and groupings over a year of lines spill to disk at the
  // server's default work memory (4 MB); a year of lines summed per book
  // is shared out over more processes than the server's default two
  q.exec(QStringLiteral("set jit = off"));
  q.exec(QStringLiteral("set work_mem = '64MB'"));
  q.exec(QStringLiteral("set max_parallel_workers_per_gather = 4"));
  return d;
}

int backendPid(QSqlDatabase d) {
  if (!d.isOpen()) return 0;
  QSqlQuery q(d);
  return q.exec(QStringLiteral("select pg_backend_pid()")) && q.next() ? q.value(0).toInt() : 0;
}

}  // namespace

ReportResult runReportStatement(QSqlDatabase db, const ReportStatement& st) { return runStatement(db, st, nullptr); }

LateReport runReportLater(const ReportStatement& st) {
  const QSqlDatabase main = db::main();
  const ConnParams p{main.driverName(), main.hostName(),       main.databaseName(), main.userName(),
                     main.password(),   main.connectOptions(), main.port()};
  auto run = std::make_shared<RunState>();
  {
    const std::lock_guard<std::mutex> lock(lateRunsMutex);
    lateRuns.insert(run);
  }
  auto stopped = [run](ReportResult r) {
    run->disarm();
    if (run->stop) {
      r.ok = false;
      r.cancelled = true;
    }
    const std::lock_guard<std::mutex> lock(lateRunsMutex);
    lateRuns.erase(run);
    return r;
  };
  QFuture<ReportResult> rows = QtConcurrent::run(reportPool(), [p, st, run, stopped]() {
    ReportResult r;
    QSqlDatabase d = keptConnection(p, &r.error);
    if (!d.isOpen() || !backendPid(d)) {
      d.close();
      d = keptConnection(p, &r.error);
    }
    if (!d.isOpen() || !run->arm(d)) return stopped(r);
    return stopped(runStatement(d, st, &run->stop));
  });
  return {rows, [run] { run->stopNow(); }};
}

void endReportThreads() { endReportPool(); }

void addCalcField(ReportResult& r, const QString& name,
                  const std::function<QVariant(const ReportResult& r, int row)>& rule) {
  QVector<QVariant> values;
  values.reserve(r.rows.size());
  for (int i = 0; i < r.rows.size(); ++i) values << rule(r, i);
  int c = r.fieldIndex(name);
  if (c < 0) {
    r.fields << name.toLower();
    for (int i = 0; i < r.rows.size(); ++i) r.rows[i] << values[i];
  } else {
    for (int i = 0; i < r.rows.size(); ++i) r.rows[i][c] = values[i];
  }
}

Decimal decimalAt(const ReportResult& r, int row, const QString& field, bool* isNull) {
  const QVariant v = r.value(row, field);
  if (isNull) *isNull = v.isNull();
  return v.isNull() ? Decimal() : Decimal::fromVariant(v);
}

namespace {

// One statement of a run: the pool whose thread runs it (its kept
// connection) and what it does on that connection.
struct Job {
  QThreadPool* pool;
  // `pid`: the connection's server process
  std::function<ReportResult(QSqlDatabase, const std::atomic<bool>* cancel, int pid)> body;
};

// Runs the jobs at the same time, each on its pool's thread over that
// thread's kept connection to the main connection's database; the calling
// thread keeps its event loop running until every job has ended. The
// progress's cancel stops them all on the server.
QVector<ReportResult> runJobs(const QVector<Job>& jobs, ReportProgress* progress) {
  const QSqlDatabase main = db::main();
  const ConnParams p{main.driverName(), main.hostName(),       main.databaseName(), main.userName(),
                     main.password(),   main.connectOptions(), main.port()};
  QVector<std::shared_ptr<RunState>> states;
  QVector<QFuture<ReportResult>> futures;
  for (const Job& job : jobs) {
    auto run = std::make_shared<RunState>();
    states << run;
    auto body = job.body;
    futures << QtConcurrent::run(job.pool, [p, body, run]() {
      ReportResult r;
      QSqlDatabase d = keptConnection(p, &r.error);
      // the process id tells too whether a kept connection still lives (the
      // server may have ended it meanwhile): if not, it is opened again
      int pid = backendPid(d);
      if (!pid && d.isOpen()) {
        d.close();
        d = keptConnection(p, &r.error);
        pid = backendPid(d);
      }
      if (!pid) {
        if (r.error.isEmpty()) r.error = d.lastError().text();
        return r;
      }
      if (run->arm(d)) r = body(d, &run->stop, pid);
      else r.cancelled = true;
      run->disarm();
      return r;
    });
  }

  QEventLoop loop;
  int pending = int(futures.size());
  std::vector<std::unique_ptr<QFutureWatcher<ReportResult>>> watchers;
  for (const QFuture<ReportResult>& f : futures) {
    auto w = std::make_unique<QFutureWatcher<ReportResult>>();
    QObject::connect(w.get(), &QFutureWatcher<ReportResult>::finished, &loop, [&loop, &pending] {
      if (--pending == 0) loop.quit();
    });
    w->setFuture(f);
    watchers.push_back(std::move(w));
  }
  const auto cancelRunning = [states] {
    for (const auto& run : states)
      if (run->stop.load()) run->stopNow();
  };
  if (progress)
    progress->started([states] {
      for (const auto& run : states) run->stopNow();
    });
  // A cancel that reaches a job between its check of the flag and the start
  // of its statement finds the connection idle and is lost; the statement
  // would then wait as long as what it waits for. Repeating the cancel while
  // a cancelled job still runs closes that gap.
  QTimer again;
  again.setInterval(100);
  QObject::connect(&again, &QTimer::timeout, &loop, cancelRunning);
  bool allDone = true;
  for (const QFuture<ReportResult>& f : futures) allDone = allDone && f.isFinished();
  if (!allDone) {
    again.start();
    loop.exec();
  }
  for (QFuture<ReportResult>& f : futures) f.waitForFinished();
  if (progress) progress->finished();
  QVector<ReportResult> out;
  for (int i = 0; i < futures.size(); ++i) {
    ReportResult r = futures[i].result();
    if (states[i]->stop.load()) {
      r.cancelled = true;
      r.ok = false;
    }
    out << r;
  }
  return out;
}

}  // namespace

ReportResult runReportInBackground(const ReportStatement& st, ReportProgress* progress) {
  return runJobs({{reportPool(), [st](QSqlDatabase d, const std::atomic<bool>* cancel, int) {
                     return runStatement(d, st, cancel);
                   }}},
                 progress)
      .first();
}

namespace {


// Runs `f` on the pool's thread and waits for it. (A QFuture's wait may run
// a task not yet started in the waiting thread instead, away from the
// connection that thread owns.)
template <class F>
auto onThread(QThreadPool* pool, F f) {
  using R = decltype(f());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  std::future<R> done = task->get_future();
  pool->start([task] { (*task)(); });
  return done.get();
}

}  // namespace

// What the cursor's thread keeps between its tasks: its connection holds
// the open cursor (in a read-only transaction) from open() to close().
struct ReportCursor::Session {
  QThreadPool thread;
  QString connection;   // the thread's kept connection, while a cursor is open
  bool open = false;
  bool streaming = false;  // a plain statement whose rows are still coming
  bool countColumn = false;  // its rows end with their count, not shown
  QStringList fields;
  Session() {
    thread.setMaxThreadCount(1);  // one thread: the cursor lives on its connection
    thread.setExpiryTimeout(-1);
  }
};

namespace {

// A report shows a time of day as a time, where the lists keep it as text.
QMetaType typeOf(Oid oid) {
  return oid == kTime ? QMetaType(QMetaType::QTime) : metaTypeOf(oid);
}

// One value as the query classes give it (numbers of type numeric as their
// exact text, NULL as a null of the column's type), read straight from
// libpq's text: one result per page instead of the driver's one per row.
QVariant pgValue(const PGresult* res, int row, int col, Oid oid) {
  if (PQgetisnull(res, row, col)) return QVariant(typeOf(oid));
  const char* text = PQgetvalue(res, row, col);
  const int len = PQgetlength(res, row, col);
  switch (oid) {
    case kBool: return QVariant(text[0] == 't');
    case kInt2: case kInt4: return QVariant(QByteArray::fromRawData(text, len).toInt());
    case kInt8:  // the driver's: unsigned unless negative
      if (text[0] == '-') return QVariant(QByteArray::fromRawData(text, len).toLongLong());
      return QVariant(QByteArray::fromRawData(text, len).toULongLong());
    case kFloat4: case kFloat8: return QVariant(QByteArray::fromRawData(text, len).toDouble());
    case kNumeric: return QVariant(QString::fromLatin1(text, len));
    case kDate: return QVariant(QDate::fromString(QString::fromLatin1(text, len), Qt::ISODate));
    case kTime: return QVariant(QTime::fromString(QString::fromLatin1(text, len), Qt::ISODateWithMs));
    case kTimestamp: case kTimestampTz: {
      // "2026-12-01 08:30:00.123456" (a zone suffix of timestamptz dropped)
      QString t = QString::fromLatin1(text, std::min(len, 26));
      if (t.size() > 10) t[10] = u'T';
      static const QRegularExpression zoneSuffix(QStringLiteral("[+-]\\d\\d(:?\\d\\d)?$"));
      const int zone = t.indexOf(zoneSuffix, 19);
      if (zone > 0) t.truncate(zone);
      return QVariant(QDateTime::fromString(t.left(23), Qt::ISODateWithMs));
    }
    default: return QVariant(QString::fromUtf8(text, len));
  }
}

// The results of a page as libpq made them on the cursor's thread. Their
// values become QVariants on the thread that asked for the page: made on the
// cursor's thread and freed on the window's, a year of rows kept the memory
// allocator growing and shrinking the thread's heap for most of the time.
struct RawPage {
  std::vector<PGresult*> parts;
  RawPage() = default;
  RawPage(const RawPage&) = delete;
  RawPage& operator=(const RawPage&) = delete;
  ~RawPage() {
    for (PGresult* p : parts) PQclear(p);
  }
};

QStringList fieldsOf(const PGresult* res) {
  QStringList fields;
  for (int c = 0; c < PQnfields(res); ++c) fields << QString::fromUtf8(PQfname(res, c)).toLower();
  return fields;
}

// Appends the rows of the page to `r` and frees the page.
void takeRows(RawPage& page, ReportResult& r, bool dropLast = false) {
  qsizetype n = 0;
  for (const PGresult* res : page.parts) n += PQntuples(res);
  r.rows.reserve(r.rows.size() + n);
  std::vector<Oid> types;
  for (PGresult* res : page.parts) {
    const int cols = std::max(0, PQnfields(res) - (dropLast ? 1 : 0));
    if (types.size() != size_t(cols)) {
      types.resize(size_t(cols));
      for (int c = 0; c < cols; ++c) types[size_t(c)] = PQftype(res, c);
    }
    for (int i = 0; i < PQntuples(res); ++i) {
      QVariantList row;
      row.reserve(cols);
      for (int c = 0; c < cols; ++c) row << pgValue(res, i, c, types[size_t(c)]);
      r.rows << std::move(row);
    }
    PQclear(res);
  }
  page.parts.clear();
}

// Reads the cursor's next `rows` rows on the cursor's thread into `page`.
ReportResult fetchPage(PGconn* conn, int rows, bool* atEnd, RawPage& page) {
  ReportResult r;
  PGresult* res = PQexec(conn, QByteArray("fetch forward " + QByteArray::number(rows) + " from zandor_report").constData());
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    r.error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    PQclear(res);
    *atEnd = true;
    return r;
  }
  r.fields = fieldsOf(res);
  *atEnd = PQntuples(res) < rows;
  page.parts.push_back(res);
  r.ok = true;
  return r;
}

// Takes the next (up to) `rows` rows of the plain statement running on
// `conn` in single-row mode into `page`; at its end (or an error) the
// connection is idle again.
ReportResult streamPage(PGconn* conn, int rows, bool* atEnd, RawPage& page) {
  ReportResult r;
  *atEnd = false;
  for (int n = 0; n < rows;) {
    PGresult* res = PQgetResult(conn);
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_COMMAND_OK;
    if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
      // the end comes as a result without rows, its columns when there was none
      if (r.fields.isEmpty()) r.fields = fieldsOf(res);
      page.parts.push_back(res);
      if (st == PGRES_SINGLE_TUPLE) {
        ++n;
        continue;
      }
    } else if (res) {
      r.error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
      PQclear(res);
    }
    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
    *atEnd = true;
    break;
  }
  r.ok = r.error.isEmpty();
  return r;
}

}  // namespace

// On the cursor's thread: ends its transaction, and with it the cursor and
// the locks that keep the tables from being altered meanwhile (a result
// read to its end holds none).
void ReportCursor::endTransaction(Session* s) {
  if (!s->open) return;
  QSqlDatabase d = QSqlDatabase::database(s->connection, false);
  if (PGconn* conn = pgConnection(d)) {
    if (s->streaming) {
      // the rows not taken yet are dropped: the statement is stopped
      if (PGcancel* c = PQgetCancel(conn)) {
        char buf[256];
        PQcancel(c, buf, sizeof buf);
        PQfreeCancel(c);
      }
      while (PGresult* r = PQgetResult(conn)) PQclear(r);
    } else {
      PQclear(PQexec(conn, "rollback"));
    }
  }
  s->open = false;
  s->streaming = false;
}

ReportCursor::ReportCursor() : s_(std::make_unique<Session>()) {}

ReportCursor::~ReportCursor() {
  close();
  // the thread closes its connection as it ends
}

void ReportCursor::close() {
  Session* s = s_.get();  // the cursor outlives its tasks: each is waited for
  // ending the transaction drops the cursor and the rows not read
  if (s->open) onThread(&s->thread, [s] { endTransaction(s); });
  s->open = false;
  atEnd_ = true;
}

ReportResult ReportCursor::open(const ReportStatement& st, int rows, ReportProgress* progress,
                                const ReportStatement* sums, ReportResult* sumsOut) {
  close();
  Session* s = s_.get();  // the cursor outlives its tasks: each is waited for
  QVector<Job> jobs;
  auto atEnd = std::make_shared<bool>(false);
  auto count = std::make_shared<qlonglong>(-1);
  auto page = std::make_shared<RawPage>();
  count_ = -1;
  jobs << Job{&s->thread, [s, st, rows, atEnd, count, page, counting = counting_](QSqlDatabase d,
                                                                                 const std::atomic<bool>*, int) {
                ReportResult r;
                PGconn* conn = pgConnection(d);
                if (!conn) {
                  r.error = QStringLiteral("no PostgreSQL connection");
                  return r;
                }
                s->connection = d.connectionName();
                s->countColumn = false;
                // the plan is made as the statement arrives: the setting
                // holds for this statement, and the next one on this
                // connection (a cursor's own) sets its own
                PQclear(PQexec(conn, st.sortedGroups ? "set enable_hashagg = off" : "reset enable_hashagg"));
                // (never compiled here: a report connection keeps jit off
                // for every statement, see keptConnection)
                PQclear(PQexec(conn, "set jit = off"));
                if (st.wholeFirst) {
                  // a plain statement (its own snapshot), its rows taken off
                  // the connection page by page; counted, each row carries
                  // the count of all (worked out once, with the rows, where
                  // a count first would run the whole statement twice)
                  const ParamTexts values(st.params);
                  const QString rowsOnly = withoutFinalOrder(st.sql);
                  const QByteArray sql =
                      numberedMarks(counting ? QStringLiteral("select zandor_rows.*, count(*) over () as zandor_count "
                                                              "from (") +
                                                   rowsOnly + QStringLiteral(") zandor_rows") +
                                                   st.sql.mid(rowsOnly.size())
                                             : st.sql);
                  if (!PQsendQueryParams(conn, sql.constData(), values.count(), nullptr, values.values(), nullptr,
                                         nullptr, 0) ||
                      !PQsetSingleRowMode(conn)) {
                    r.error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
                    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
                    return r;
                  }
                  s->open = true;
                  s->streaming = true;
                  s->countColumn = counting;
                  r = streamPage(conn, rows, atEnd.get(), *page);
                  if (!r.ok) db::logError(QStringLiteral("report"), r.error + QStringLiteral(" in ") + st.sql);
                  if (counting && r.ok) {
                    *count = 0;
                    for (const PGresult* res : page->parts)
                      if (PQntuples(res) > 0) {
                        *count = QByteArray(PQgetvalue(res, 0, PQnfields(res) - 1)).toLongLong();
                        break;
                      }
                    if (!r.fields.isEmpty()) r.fields.removeLast();
                  }
                  s->fields = r.fields;
                  if (*atEnd) s->open = s->streaming = false;
                  return r;
                }
                // A server-side cursor: the planner picks a plan that gives the
                // first rows early, and the server keeps what is not read yet.
                // One read-only snapshot for every page.
                PGresult* res = PQexec(conn, "begin isolation level repeatable read read only");
                const bool begun = PQresultStatus(res) == PGRES_COMMAND_OK;
                PQclear(res);
                if (!begun) {
                  r.error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
                  return r;
                }
                s->open = true;
                const ParamTexts values(st.params);
                if (counting) {
                  const QByteArray counted =
                      "select count(*) from (" + numberedMarks(withoutFinalOrder(st.sql)) + ") zandor_rows";
                  res = PQexecParams(conn, counted.constData(), values.count(), nullptr, values.values(), nullptr,
                                     nullptr, 0);
                  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
                    r.error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
                    PQclear(res);
                    db::logError(QStringLiteral("report"), r.error + QStringLiteral(" in ") + st.sql);
                    return r;
                  }
                  *count = QByteArray(PQgetvalue(res, 0, 0)).toLongLong();
                  PQclear(res);
                }
                const QByteArray sql = "declare zandor_report no scroll cursor for " + numberedMarks(st.sql);
                res = PQexecParams(conn, sql.constData(), values.count(), nullptr, values.values(), nullptr, nullptr, 0);
                const bool declared = PQresultStatus(res) == PGRES_COMMAND_OK;
                if (!declared) {
                  r.error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
                  PQclear(res);
                  db::logError(QStringLiteral("report"), r.error + QStringLiteral(" in ") + st.sql);
                  return r;
                }
                PQclear(res);
                r = fetchPage(conn, rows, atEnd.get(), *page);
                if (!r.ok) db::logError(QStringLiteral("report"), r.error + QStringLiteral(" in ") + st.sql);
                s->fields = r.fields;
                if (*atEnd) endTransaction(s);
                return r;
              }};
  if (sums)
    jobs << Job{reportPool(), [st = *sums](QSqlDatabase d, const std::atomic<bool>* cancel, int) {
                  return runStatement(d, st, cancel);
                }};
  QVector<ReportResult> out = runJobs(jobs, progress);
  ReportResult r = out.first();
  if (r.ok) takeRows(*page, r, s->countColumn);
  if (sumsOut) *sumsOut = sums ? out.value(1) : ReportResult();
  // a failed aggregate leaves the footer empty, not the rows unshown; a
  // cancel stops both
  if (sums && out.value(1).cancelled) r.cancelled = true;
  if (sums && !out.value(1).ok && !out.value(1).cancelled)
    db::logError(QStringLiteral("report sums"), out.value(1).error + QStringLiteral(" in ") + sums->sql);
  if (!r.ok || r.cancelled) {
    r.ok = false;
    close();
    return r;
  }
  atEnd_ = *atEnd;
  count_ = *count;
  return r;
}

ReportResult ReportCursor::next(int rows) {
  ReportResult r;
  Session* s = s_.get();  // the cursor outlives its tasks: each is waited for
  if (atEnd_ || !s->open) {
    r.fields = s->fields;
    r.ok = true;
    atEnd_ = true;
    return r;
  }
  auto atEnd = std::make_shared<bool>(false);
  RawPage page;
  r = onThread(&s->thread, [s, rows, atEnd, &page] {
    PGconn* conn = pgConnection(QSqlDatabase::database(s->connection, false));
    if (!conn) {
      ReportResult failed;
      failed.error = QStringLiteral("no PostgreSQL connection");
      *atEnd = true;
      s->open = s->streaming = false;
      return failed;
    }
    if (s->streaming) {
      ReportResult read = streamPage(conn, rows, atEnd.get(), page);
      if (s->countColumn && !read.fields.isEmpty()) read.fields.removeLast();
      if (*atEnd) s->open = s->streaming = false;
      return read;
    }
    ReportResult read = fetchPage(conn, rows, atEnd.get(), page);
    if (*atEnd) endTransaction(s);
    return read;
  });
  takeRows(page, r, s->countColumn);
  atEnd_ = *atEnd;
  if (!r.ok) atEnd_ = true;
  if (r.fields.isEmpty()) r.fields = s->fields;
  return r;
}

QString withoutFinalOrder(const QString& sql) {
  // a final "order by" with no bracket or quote after it belongs to the
  // statement itself, not to a sub-select or a text
  static const QRegularExpression order(QStringLiteral("\\s+order\\s+by\\s[^()']*$"),
                                        QRegularExpression::CaseInsensitiveOption);
  QString out = sql;
  return out.remove(order);
}

}  // namespace zandor::reports
