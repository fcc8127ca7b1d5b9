#pragma once
// Test support shared by every test executable:
//  - TestDatabase: a fresh database cloned from the prepared template, opened
//    as the program's main connection; dropped when the object goes away.
//  - ScriptedResponder: answers every dialog from a script and records the
//    exact texts shown.
//  - DbTestBase: the case set-up most window tests share.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QFuture>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "foundation/Messages.h"
#include "platform/datasource/DataSource.h"

// How many sessions of this test's own database wait for a lock, as SQL.
// Tests run side by side on one server: a wait in another test's database
// must not let this test's held session go on before its rival waits.
#define LOCK_WAITS_HERE                                                    \
  "(select count(*) from pg_locks l where not l.granted and l.pid in "     \
  "(select pid from pg_stat_activity where datname = current_database()))"

// The bulk steps' batch lock (zandor_bulk_begin) of this test's database,
// as a condition on a row of pg_locks. pg_locks lists the whole server, and
// the test programs running beside this one take their own batch locks.
#define BATCH_LOCK_ROW                                                     \
  "locktype = 'advisory' and objsubid = 1 "                               \
  "and objid::bigint = (hashtext('zandor-bulk-step')::bigint & 4294967295) " \
  "and database = (select oid from pg_database where datname = current_database())"

namespace zandor::test {

// The logged-in state of a test. resetAppState() gives the state of a fresh
// program (nobody logged in); with an operator it then sets what a login
// sets and the tests rely on. Every test resets through it, so no state of
// one case leaks into the next.
struct TestOperator {
  QString id = QStringLiteral("01");
  QString name = QStringLiteral("管理员");
  QString storeNo = QStringLiteral("01");
  QString loginDate;     // empty: left as a fresh program has it
  bool libNoFree = false;
  QString appPath;       // program folder (with trailing separator); empty: the default
};
void resetAppState();
void resetAppState(const TestOperator& op);

// The test instance's password, which testrun.sh keeps beside its data
// folder (never in a test's environment or flags).
QString testPassword();
// The test server (loopback, the port of this build folder).
platform::DataSource testServer(const QString& database = QString());

// The ctest run this program belongs to ("<pid>_<start time>" of its nearest
// ctest ancestor; empty when ctest did not start it). Its databases are named
// zt_<run>_..., cloned from zt_<run>_template (tests/support/testrun.sh).
QString testRunTag();

class TestDatabase {
 public:
  // Clones the template into a new database and opens it as the main
  // connection "VavIdiz" (or as `connectionName`).
  explicit TestDatabase(const QString& connectionName = QString());
  // A database of the server on `port` of this machine (the test login and
  // password), cloned from that server's database `templateName`.
  TestDatabase(const QString& connectionName, int port, const QString& templateName);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  const QString& name() const { return name_; }
  QSqlDatabase db() const;
  platform::DataSource dataSource() const { return serverOf(name_); }
  // A further connection to the same database (another "workstation").
  QSqlDatabase openExtra(const QString& connectionName) const;

  // Runs a statement and returns the first column of the first row.
  QVariant scalar(const QString& sql, const QVariantList& params = {}) const;
  // Runs a statement; QFAIL-style failures are reported by the caller.
  bool exec(const QString& sql, const QVariantList& params = {}) const;
  // Every row of a statement as text: columns joined by '|', rows by '\n'
  // ("ERROR <message>" when it fails), for comparing whole tables.
  QString rows(const QString& sql) const;

 private:
  // the server with `database`
  platform::DataSource serverOf(const QString& database) const;

  int port_ = 0;  // another server's; 0: the test server
  QString name_;
  QString connection_;
  QStringList extras_;
  bool ok_ = false;
  QString error_;
};

// A workstation racing the test: runs statements, one after another in one
// transaction on its own connection in another thread, then commits. The
// test waits until that workstation is stuck behind a lock it holds itself
// (waitUntilBlocked), then releases the lock and reads the outcome
// (finish: the first error text, empty when everything committed).
class RacingSession {
 public:
  RacingSession(const TestDatabase& db, QStringList statements, QList<QVariantList> params = {});
  ~RacingSession();
  // True once the other session waits for a lock; false if it finished
  // (or could not start) without ever waiting.
  bool waitUntilBlocked();
  // True once the other session holds the advisory lock `key` (a statement
  // takes it with pg_advisory_xact_lock to say "I hold what I need").
  bool waitUntilHolding(int key);
  // The other session's server process, 0 until it has connected.
  int pid() const;
  QString finish();

 private:
  struct State;
  std::shared_ptr<State> state_;
  QFuture<QString> future_;
  QString observer_;
};

struct Answer {
  int button = BtnOk;     // for message boxes
  bool accept = true;     // for input/file dialogs
  QString text;           // input text or file name
};

// Runs `fn` on the next modal window of type T once it is shown (the test
// then drives a dialog that exec() keeps open).
template <class T>
void whenModal(std::function<void(T*)> fn) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      fn(w);
    }
  });
  timer->start();
}

class ScriptedResponder : public DialogResponder {
 public:
  ScriptedResponder();   // installs itself
  ~ScriptedResponder() override;  // restores the interactive responder

  // Queue answers; when the queue is empty a message box gets its default
  // button and an input/file dialog is cancelled.
  void push(Answer a) { answers_.push_back(std::move(a)); }
  void pushButton(int button) { push({button, true, {}}); }
  void pushText(const QString& text) { push({BtnOk, true, text}); }
  void pushCancel() { push({BtnCancel, false, {}}); }

  QStringList texts;      // every message/prompt text, in order
  QStringList captions;
  QStringList offered;    // the items of the last choice (ChooseItem)
  int count() const { return static_cast<int>(texts.size()); }
  QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
  void clear() { texts.clear(); captions.clear(); answers_.clear(); }

  int message(const MessageRequest& r) override;
  bool input(const InputRequest& r, QString& value) override;
  QString file(const FileRequest& r) override;

 private:
  std::deque<Answer> answers_;
};

// The threads of the sessions a test runs beside its own (a rival save, a
// second workstation, a holder): as many as it starts, whatever the
// machine's cores. The global pool has a thread per core: on a two-core
// runner a third session that blocks would wait for a thread, never start,
// and the test would wait for it in vain.
QThreadPool* sessionThreads();

// Asks `met` until it says yes; false when it never did while `patience`
// lasted, which guards against a hang and measures nothing. After the first
// quick looks each look pauses a little: a poll that never pauses takes a
// core (and the lock manager's partitions, when it reads pg_locks) from the
// very step it waits for, and on a loaded two-core runner that step then
// needs longer than any fixed count of looks allows.
bool pollUntil(const std::function<bool()>& met, int patienceMs = 300000);

// Holds advisory lock `key` on a connection of `db` and in a thread of its
// own until `condition` (a query of one boolean with its parameters) is
// true, then lets go: for a step that blocks the thread running it, and for
// a session held behind `key` until the step has reached the state the
// condition names. True when the condition was met while the lock was held;
// false when it never was (the caller asserts it: a test that waits must
// have waited). It also lets go once `over` is set, with false: a step that
// finished without reaching that state must not be held up by what only
// waited for it. And it lets go, with false, once `giveUp` (same
// parameters) is true: for a step that went another way and now waits for
// what this lock holds up, which would otherwise wait out the patience.
// Each time it lets go without the condition it prints who waited for whom.
QFuture<bool> holdUntil(const TestDatabase& db, int key, const QString& condition, const QVariantList& params = {},
                        std::shared_ptr<std::atomic<bool>> over = {}, const QString& giveUp = {});

// A query of one boolean, with one parameter (a backend's pid): that
// backend waits, directly or behind other sessions waiting in turn, for a
// session that waits for advisory lock `key`.
QString waitsBehindAdvisory(int key);

// Gives operator `op` the right `right` (a row with cflag 'Y').
bool grantRight(const TestDatabase& db, const QString& op, const QString& right);

// A file's bytes (empty when it cannot be read).
// The seed of a random-work test: the environment variable's when it is
// set (to rerun a failure), else the test's own; printed either way.
inline unsigned randomWorkSeed(const char* variable, unsigned fallback) {
  const unsigned seed = qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable).toUInt() : fallback;
  qInfo("seed %u (%s)", seed, variable);
  return seed;
}

inline QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes `bytes` as the whole file; false when it cannot be written.
inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Text typed into a box: set, and told to the box's listeners as an edit.
inline void typeInto(QLineEdit* e, const QString& text) {
  e->setText(text);
  Q_EMIT e->textEdited(text);
}

// A window of class W, shown and owned by the test (closing it does not
// free it).
template <class W>
std::unique_ptr<W> openOwned() {
  auto w = std::make_unique<W>();
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->show();
  return w;
}

// A cloned database without anything else: test classes open it from
// initTestCase (one for the whole test) or from init (one per case).
class DatabaseTestBase : public QObject {
 protected:
  TestDatabase* db_ = nullptr;

  void openDatabase() {
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
  }
  void closeDatabase() {
    delete db_;
    db_ = nullptr;
  }
};

// A home folder for the workstation file of the whole test (ZANDOR_HOME);
// test classes derive from it and call startSuite from initTestCase.
class HomeTestBase : public QObject {
 protected:
  QTemporaryDir home_;

  void startSuite();
};

// The world most window tests share: the home folder above and, per case,
// the state of a fresh program (nobody logged in), a cloned database and a
// scripted message seam. Test classes derive from it, call these from their
// initTestCase/init/cleanup and add what their own cases need.
class DbTestBase : public HomeTestBase {
 protected:
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;

  void startCase();
  // The same with `op` logged in.
  void startCase(const TestOperator& op);
  void endCase();

  QVariant scalar(const QString& sql, const QVariantList& params = {}) const { return db_->scalar(sql, params); }
  void grant(const QString& op, const QString& right);
  void grant(const QString& op, const QStringList& rights);
};

}  // namespace zandor::test

namespace zandor::test {
// The arguments a test program runs with: as given, or, when ZANDOR_TEST_PART
// is "k/n" and no function was named, every n-th test function from the k-th
// on (a program registered in parts, see zandor_add_test's PARTS).
QStringList partArguments(const QObject& testObject, int argc, char** argv);
}  // namespace zandor::test

// QTEST_MAIN that honours ZANDOR_TEST_PART.
#define ZANDOR_TEST_MAIN(TestObject)                                            \
  int main(int argc, char* argv[]) {                                            \
    QApplication app(argc, argv);                                               \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                    \
    TestObject tc;                                                              \
    QTEST_SET_MAIN_SOURCE_PATH                                                  \
    return QTest::qExec(&tc, zandor::test::partArguments(tc, argc, argv));      \
  }
