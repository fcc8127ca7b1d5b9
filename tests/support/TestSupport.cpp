/*
 * Gives database tests a private database copied from a template, a fresh application state and
 * scripted answers to dialogs, and stages lock races between sessions. The fixture resets the
 * state, creates and opens the database, then installs the responder; its teardown removes the
 * responder before the database. Racing and holding sessions run on a shared thread pool, each on
 * a clone of a connection the calling thread opened first, while progress is read by polling
 * PostgreSQL's lock views. Separately, a test program's slots can be split into k/n parts through
 * an environment variable.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <QtConcurrent>

#include <fstream>
#include <string>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/SchemaInstaller.h"

namespace zandor::test {

void resetAppState() { AppState() = TAppState(); }

// The full reset comes first, so a field TestOperator does not carry cannot leak in from the
// previous case.
void resetAppState(const TestOperator& op) {
  resetAppState();
  TAppState& s = AppState();
  s.OperatorID = op.id;
  s.OperatorName = op.name;
  s.StoreNo = op.storeNo;
  s.LoginDate = op.loginDate;
  s.LibNoFree = op.libNoFree;
  s.AppPath = op.appPath;
}

QString testPassword() {
  // The suffix is joined to the macro's literal at compile time: a data folder "/tmp/pg" gives the
  // file "/tmp/pg.password", beside the folder and not in it.
  QFile f(QStringLiteral(ZANDOR_TEST_PGDATA ".password"));
  // A missing file only warns; the read below then yields nothing and the password is empty.
  if (!f.open(QIODevice::ReadOnly))
    qWarning("the test instance's password file %s is missing: run the tests through ctest", ZANDOR_TEST_PGDATA ".password");
  return QString::fromLatin1(f.readAll()).trimmed();
}

platform::DataSource testServer(const QString& database) {
  platform::DataSource ds;
  ds.name = database;
  ds.database = database;
  ds.server = QStringLiteral("127.0.0.1");
  ds.port = ZANDOR_TEST_PORT;
  ds.user = platform::defaultDbUser();
  ds.password = testPassword();
  return ds;
}

namespace {

// Field `n` of /proc/<pid>/stat, counted as proc(5) does (the command name,
// field 2, may hold spaces; the fields after it do not).
QByteArray statField(qint64 pid, int n) {
  // For a process that is gone the line stays empty, no ')' is found, and the empty result turns
  // into pid 0, which ends the walk in testRunTag.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The last ')' is sought because the command name may itself contain parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  // Skipping ") " makes field 3 the first list entry, hence n - 3: in "812 (ctest) S 790 …" field
  // 4 is entry 1, "790", the parent's pid.
  const QList<QByteArray> fields = QByteArray::fromStdString(line.substr(close + 2)).split(' ');
  return fields.value(n - 3);
}

QByteArray commandName(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return QByteArray::fromStdString(name);
}

}  // namespace

// Climbs the parent processes to the ctest that started this test and joins its pid to its start
// time (field 22), since a pid alone can be reused. Worked out once per process; empty when no
// ancestor is ctest.
QString testRunTag() {
  static const QString tag = [] {
    for (qint64 pid = statField(QCoreApplication::applicationPid(), 4).toLongLong(); pid > 1;
         pid = statField(pid, 4).toLongLong()) {
      if (commandName(pid) == "ctest") return QStringLiteral("%1_%2").arg(pid).arg(QString::fromLatin1(statField(pid, 22)));
    }
    return QString();
  }();
  return tag;
}

// Failures are not thrown but left in error_, so callers check ok() before use.
TestDatabase::TestDatabase(const QString& connectionName)
    : connection_(connectionName.isEmpty() ? db::kMainConnection : connectionName) {
  const QString run = testRunTag();
  // Returns while name_ is still empty, so the destructor has nothing to drop.
  if (run.isEmpty()) {
    error_ = QStringLiteral("not started by ctest, so there is no template of this run: "
                            "run the test through ctest (ctest -R 'db_|name')");
    return;
  }
  // the run's prefix lets a later run drop what a killed one left behind
  name_ = QStringLiteral("zt_%1_%2").arg(run, QUuid::createUuid().toString(QUuid::Id128).left(16));
  // With the run tag 4321_9988 the database is zt_4321_9988_ plus 16 hex digits, and its template
  // is zt_4321_9988_template.
  if (!SchemaInstaller::createDatabase(testServer(), name_, true, &error_, QStringLiteral("zt_%1_template").arg(run)))
    return;
  ok_ = db::open(testServer(name_), &error_, connection_);
}

// A database on the server at another port, from a template the caller names; it needs no run tag,
// so it also works outside ctest.
TestDatabase::TestDatabase(const QString& connectionName, int port, const QString& templateName)
    : port_(port), connection_(connectionName.isEmpty() ? db::kMainConnection : connectionName) {
  name_ = QStringLiteral("zt_peer_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
  if (!SchemaInstaller::createDatabase(serverOf(QString()), name_, true, &error_, templateName)) return;
  ok_ = db::open(serverOf(name_), &error_, connection_);
}

platform::DataSource TestDatabase::serverOf(const QString& database) const {
  platform::DataSource ds = testServer(database);
  if (port_ > 0) ds.port = port_;
  return ds;
}

// Connections go first, since PostgreSQL normally refuses to drop a database that still has
// sessions. name_ is set before creation, so a drop is tried even after a failed create; its error
// is ignored.
TestDatabase::~TestDatabase() {
  for (const QString& c : extras_ + QStringList{connection_}) db::closeConnection(c);
  QString err;
  if (!name_.isEmpty()) SchemaInstaller::dropDatabase(serverOf(QString()), name_, &err);
}

QSqlDatabase TestDatabase::db() const { return QSqlDatabase::database(connection_, false); }

// An open error is not reported here: the caller has to look at the returned handle. The name is
// recorded either way for the destructor to close. The method is const because RacingSession and
// holdUntil get the database by const reference.
QSqlDatabase TestDatabase::openExtra(const QString& connectionName) const {
  QString err;
  db::open(serverOf(name_), &err, connectionName);
  const_cast<TestDatabase*>(this)->extras_ << connectionName;
  return QSqlDatabase::database(connectionName, false);
}

// Shared by the session object and its worker thread. pid stays 0 until the backend is known; done
// is set last, after success or failure alike.
struct RacingSession::State {
  std::atomic<int> pid{0};
  std::atomic<bool> done{false};
};

// Starts the statements in one transaction on a pool thread and returns without waiting. The first
// error stops them and rolls back; otherwise the transaction commits.
RacingSession::RacingSession(const TestDatabase& db, QStringList statements, QList<QVariantList> params)
    : state_(std::make_shared<State>()) {
  // The serial keeps connection names unique in the process: racing1, racing1_observer and the
  // worker's clone racing1_thread.
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("racing%1").arg(++serial);
  observer_ = name + QStringLiteral("_observer");
  db.openExtra(name);
  db.openExtra(observer_);
  auto st = state_;
  future_ = QtConcurrent::run(sessionThreads(), [st, name, statements, params]() -> QString {
    QString error;
    {
      // a connection belongs to the thread that uses it
      QSqlDatabase c = QSqlDatabase::cloneDatabase(name, name + QStringLiteral("_thread"));
      if (!c.open()) {
        error = c.lastError().text();
      } else {
        QSqlQuery q(c);
        // The pid is published before the first statement, which may already block, so
        // waitUntilBlocked can find it.
        if (q.exec(QStringLiteral("select pg_backend_pid()")) && q.next()) st->pid = q.value(0).toInt();
        c.transaction();
        for (int i = 0; i < statements.size() && error.isEmpty(); ++i) {
          QSqlQuery s(c);
          // A missing entry gives an empty list, so params may be shorter than statements.
          const QVariantList p = params.value(i);
          bool ok;
          if (p.isEmpty()) {  // set, do: statements that cannot be prepared
            ok = s.exec(statements[i]);
          } else {
            s.prepare(statements[i]);
            for (int k = 0; k < p.size(); ++k) s.bindValue(k, p[k]);
            ok = s.exec();
          }
          if (!ok) error = s.lastError().text();
        }
        if (error.isEmpty()) {
          // A commit can fail too, for instance on a deferred constraint, and that counts as the
          // session's error.
          if (!c.commit()) error = c.lastError().text();
        } else {
          c.rollback();
        }
        c.close();
      }
    }
    // Done outside the block above, once the handle and its queries are gone; Qt warns if a
    // connection is removed while in use.
    QSqlDatabase::removeDatabase(name + QStringLiteral("_thread"));
    st->done = true;
    return error;
  });
}

// Waits for the worker, so a lock it is blocked on must be released before this object goes, or
// the wait lasts.
RacingSession::~RacingSession() { future_.waitForFinished(); }

// True once another session blocks this one; false if it finished first or patience ran out. It
// asks through the observer connection, as the session's own is busy inside its statement.
bool RacingSession::waitUntilBlocked() {
  QSqlDatabase obs = QSqlDatabase::database(observer_, false);
  QSqlQuery q(obs);
  bool blocked = false;
  pollUntil([&] {
    if (state_->done) return true;
    const int pid = state_->pid;
    if (pid == 0) return false;
    q.prepare(QStringLiteral("select cardinality(pg_blocking_pids(?)) > 0"));
    q.addBindValue(pid);
    blocked = q.exec() && q.next() && q.value(0).toBool();
    return blocked;
  });
  return blocked;
}

// Looks for a granted advisory lock on the key held by any session of this database, not this one
// alone. A single-number key is stored split in two: key 7 shows as classid 0, objid 7, so only
// non-negative keys can match.
bool RacingSession::waitUntilHolding(int key) {
  QSqlQuery q(QSqlDatabase::database(observer_, false));
  bool holding = false;
  pollUntil([&] {
    if (state_->done) return true;
    q.prepare(QStringLiteral("select exists (select 1 from pg_locks where locktype = 'advisory' and granted "
                             "and classid = 0 and objid = ? and database = (select oid from pg_database "
                             "where datname = current_database()))"));
    q.addBindValue(key);
    holding = q.exec() && q.next() && q.value(0).toBool();
    return holding;
  });
  return holding;
}

// The condition is asked before the deadline, so it runs at least once even with no patience. Time
// is checked only between looks; a slow condition can overrun it.
bool pollUntil(const std::function<bool()>& met, int patienceMs) {
  QDeadlineTimer patience(patienceMs);
  for (int look = 0;; ++look) {
    if (met()) return true;
    if (patience.hasExpired()) return false;
    // The first 50 looks follow without pause, the next 450 are 0.2 ms apart, later ones 2 ms.
    if (look >= 50) QThread::usleep(look < 500 ? 200 : 2000);
  }
}

// A session blocked on a lock occupies its thread, so these sessions get a pool of their own
// instead of the global one, whose size follows the processor count.
QThreadPool* sessionThreads() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(64);
    return p;
  }();
  return pool;
}

// Takes the advisory lock on `key` in another session and returns once it is held. The lock is
// kept until `condition` is true, `over` is set, `giveUp` is true without the condition, or
// patience runs out. The future yields true only if the condition was met.
QFuture<bool> holdUntil(const TestDatabase& db, int key, const QString& condition, const QVariantList& params,
                        std::shared_ptr<std::atomic<bool>> over, const QString& giveUp) {
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("holder%1").arg(++serial);
  db.openExtra(name);
  auto holding = std::make_shared<QSemaphore>();
  QFuture<bool> f = QtConcurrent::run(sessionThreads(), [name, key, condition, params, holding, over, giveUp] {
    bool met = false;
    {
      QSqlDatabase c = QSqlDatabase::cloneDatabase(name, name + QStringLiteral("_thread"));
      QSqlQuery q(c);
      // Both queries get the same params, so `condition` and `giveUp` need the same placeholders
      // in the same order. A failing query counts as false.
      auto holds = [&q, &params](const QString& sql) {
        q.prepare(sql);
        for (const QVariant& p : params) q.addBindValue(p);
        return q.exec() && q.next() && q.value(0).toBool();
      };
      if (c.open() && q.exec(QStringLiteral("select pg_advisory_lock(%1)").arg(key))) {
        holding->release();
        bool gaveUp = false;
        const bool ended = pollUntil([&] {
          if (over && over->load()) return true;
          // the step may reach the condition while the other is asked: ask
          // it last, so a step that waits both ways counts as met
          const bool stuck = !giveUp.isEmpty() && holds(giveUp);
          met = holds(condition);
          gaveUp = stuck && !met;
          return met || gaveUp;
        });
        if (gaveUp || !ended) {
          QStringList waits;
          if (q.exec(QStringLiteral("select pid || ' ' || coalesce(wait_event_type || ':' || wait_event, 'running') || "
                                    "' behind ' || pg_blocking_pids(pid)::text || ': ' || left(query, 60) "
                                    "from pg_stat_activity where datname = current_database() and pid <> "
                                    "pg_backend_pid() order by pid")))
            while (q.next()) waits << q.value(0).toString();
          qWarning("the hold on %d let go %s; sessions: %s", key, gaveUp ? "as the step went another way" : "after its patience",
                   qPrintable(waits.join(QLatin1String(" | "))));
        }
        // The lock belongs to the session, not to a transaction, so it is given up explicitly;
        // this lets the waiting step go on.
        q.exec(QStringLiteral("select pg_advisory_unlock(%1)").arg(key));
      } else {
        // Released on failure too, or the caller would wait in acquire() for good.
        holding->release();
      }
      q.finish();
      c.close();
    }
    QSqlDatabase::removeDatabase(name + QStringLiteral("_thread"));
    return met;
  });
  holding->acquire();
  return f;
}

// The one placeholder takes the pid of the session asked about; the key is written into the text.
// Follows blockers of blockers: if 10 waits for 11 and 11 waits for the key, it is true for 10.
// For 11 itself it is false when the key's holder waits for nothing. The plain union drops
// repeats, so a cycle ends.
QString waitsBehindAdvisory(int key) {
  return QStringLiteral(
             "with recursive behind(pid) as (select unnest(pg_blocking_pids(?)) "
             "union select unnest(pg_blocking_pids(b.pid)) from behind b) "
             "select exists (select 1 from pg_locks l join behind b on b.pid = l.pid "
             "where l.locktype = 'advisory' and l.classid = 0 and l.objid = %1 and not l.granted)")
      .arg(key);
}

int RacingSession::pid() const { return state_->pid; }

// Blocks until the worker ends; an empty text means the transaction committed.
QString RacingSession::finish() { return future_.result(); }

// High precision fetches numerics as text, so no digits are lost through double. An invalid value
// means either no row or a failure, which is also warned about.
QVariant TestDatabase::scalar(const QString& sql, const QVariantList& params) const {
  QSqlQuery q(db());
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  q.prepare(sql);
  for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
  if (!q.exec()) {
    qWarning("scalar failed: %s | %s", qPrintable(q.lastError().text()), qPrintable(sql));
    return {};
  }
  return q.next() ? q.value(0) : QVariant();
}

// Columns are joined by '|' and rows by a newline, as in "1|a\n2|b". A null looks like an empty
// text, and an error comes back in the result, where a comparison will show it.
QString TestDatabase::rows(const QString& sql) const {
  QSqlQuery q(db());
  if (!q.exec(sql)) return QStringLiteral("ERROR ") + q.lastError().text();
  QStringList out;
  while (q.next()) {
    QStringList r;
    for (int i = 0; i < q.record().count(); ++i) r << q.value(i).toString();
    out << r.join(u'|');
  }
  return out.join(u'\n');
}

bool TestDatabase::exec(const QString& sql, const QVariantList& params) const {
  QSqlQuery q(db());
  bool ok;
  if (params.isEmpty()) {
    ok = q.exec(sql);
  } else {
    q.prepare(sql);
    for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
    ok = q.exec();
  }
  if (!ok) qWarning("exec failed: %s | %s", qPrintable(q.lastError().text()), qPrintable(sql));
  return ok;
}

// The responder is global and is cleared, not restored, on destruction, so keep one alive at a
// time.
ScriptedResponder::ScriptedResponder() { setDialogResponder(this); }
ScriptedResponder::~ScriptedResponder() { setDialogResponder(nullptr); }

// Messages, inputs and file dialogs draw from one queue, so answers must be queued in the order
// the dialogs appear. With none left, the default button is pressed.
int ScriptedResponder::message(const MessageRequest& r) {
  texts << r.text;
  captions << r.caption;
  if (answers_.empty()) return r.defaultButton;
  Answer a = answers_.front();
  answers_.pop_front();
  return a.button;
}

// A refusal, or an empty queue, leaves `value` untouched.
bool ScriptedResponder::input(const InputRequest& r, QString& value) {
  texts << r.text;
  captions << r.caption;
  offered = r.items;
  if (answers_.empty()) return false;
  Answer a = answers_.front();
  answers_.pop_front();
  if (a.accept) value = a.text;
  return a.accept;
}

QString ScriptedResponder::file(const FileRequest& r) {
  texts << r.caption;
  captions << r.caption;
  if (answers_.empty()) return {};
  Answer a = answers_.front();
  answers_.pop_front();
  return a.accept ? a.text : QString();
}

// Granting twice is harmless, and a right stored with another flag is switched to 'Y'.
bool grantRight(const TestDatabase& db, const QString& op, const QString& right) {
  return db.exec(QStringLiteral("insert into sys_operatordetail (operator_id, yourright, cflag) values (?, ?, 'Y') "
                                "on conflict (operator_id, yourright) do update set cflag = 'Y'"),
                 {op, right});
}

void HomeTestBase::startSuite() {
  QVERIFY(home_.isValid());
  qputenv("ZANDOR_HOME", home_.path().toUtf8());
}

// On failure the macro returns from here, before the responder is made.
void DbTestBase::startCase() {
  resetAppState();
  db_ = new TestDatabase;
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  ui_ = new ScriptedResponder;
}

void DbTestBase::startCase(const TestOperator& op) {
  resetAppState(op);
  db_ = new TestDatabase;
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  ui_ = new ScriptedResponder;
}

// The pointers are cleared so that a repeated call deletes nothing twice.
void DbTestBase::endCase() {
  delete ui_;
  ui_ = nullptr;
  delete db_;
  db_ = nullptr;
}

// A failed check returns from this helper only; the calling test function runs on, though marked
// as failed.
void DbTestBase::grant(const QString& op, const QString& right) { QVERIFY(grantRight(*db_, op, right)); }

void DbTestBase::grant(const QString& op, const QStringList& rights) {
  for (const QString& r : rights) grant(op, r);
}

}  // namespace zandor::test

namespace zandor::test {
// With ZANDOR_TEST_PART set to k/n, appends the names of every n-th test function to the
// arguments, because Qt Test then runs just those named. Without a slash in the variable the
// arguments stay as given.
QStringList partArguments(const QObject& testObject, int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const QString part = qEnvironmentVariable("ZANDOR_TEST_PART");
  const qsizetype slash = part.indexOf(QLatin1Char('/'));
  if (slash < 0) return args;
  bool okK = false, okN = false;
  const int k = part.left(slash).toInt(&okK);
  const int n = part.mid(slash + 1).toInt(&okN);
  if (!okK || !okN || n < 1 || k < 1 || k > n) qFatal("ZANDOR_TEST_PART: expected k/n, got %s", qPrintable(part));
  // A function named on the command line (or an option other than the
  // output's) is the caller's choice: run as asked.
  for (qsizetype i = 1; i < args.size(); ++i)
    if (!args[i].startsWith(QLatin1Char('-'))) return args;
  // The functions Qt Test would run, in its order; the case fixtures
  // (init, cleanup, …) and the data functions are not parts of their own.
  static const QStringList fixtures{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                    QStringLiteral("init"), QStringLiteral("cleanup")};
  // Starting at methodOffset leaves out slots inherited from base classes.
  const QMetaObject* mo = testObject.metaObject();
  int index = 0;
  for (int m = mo->methodOffset(); m < mo->methodCount(); ++m) {
    const QMetaMethod method = mo->method(m);
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
        method.parameterCount() != 0 || method.returnType() != QMetaType::Void)
      continue;
    const QString name = QString::fromLatin1(method.name());
    if (fixtures.contains(name) || name.endsWith(QLatin1String("_data"))) continue;
    // Only functions that passed the filters advance the index. For 2/3 the positions 1, 4, 7
    // counted from 0 are taken, so the n parts together cover each function once.
    if (index++ % n == k - 1) args << name;
  }
  return args;
}
}  // namespace zandor::test
