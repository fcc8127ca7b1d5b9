/*
 * Keeps the named Qt connections to PostgreSQL, opens and replaces them, and layers joinable
 * transactions and deadlock retries on top. The shared state is two mutex-guarded tables keyed by
 * connection name: one holds the depth and failure of the open transaction, the other whether a
 * watched connection lost a deadlock. Failed statements reach both through the static
 * noteFailure() functions; commit() and retryOnDeadlock() read the marks afterwards. A retried
 * save therefore runs as watch, attempt with its own Transaction, rollback, then a new watch.
 */
#include "foundation/Db.h"
#include "foundation/DbCounters.h"

#include <QHash>
#include <atomic>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <vector>
#include <cstdio>

namespace zandor::db {

namespace {
// Connections with an open Transaction: how many Transaction objects share
// it and whether a statement (or a joined Transaction) failed in it. Worker
// threads run transactions on their own connections, hence the lock.
struct OpenTransaction {
  // 1 for the outermost Transaction, plus one for each joined one still active; an outer and one
  // inner give 2.
  int depth = 0;
  bool failed = false;
};
QMutex& transactionMutex() {
  static QMutex m;
  return m;
}
// Callers hold transactionMutex() for as long as they use the table or an iterator into it.
QHash<QString, OpenTransaction>& openTransactions() {
  static QHash<QString, OpenTransaction> h;
  return h;
}
}  // namespace

QSqlDatabase main() { return QSqlDatabase::database(kMainConnection, false); }

namespace {
struct CloseHook {
  // Turns null when the owner is destroyed, which is how closeConnection() knows to skip the hook.
  QPointer<QObject> owner;
  std::function<void()> run;
};
std::vector<CloseHook>& closeHooks() {
  static std::vector<CloseHook> hooks;
  return hooks;
}
}  // namespace

void addMainConnectionCloseHook(QObject* owner, std::function<void()> hook) {
  closeHooks().push_back({owner, std::move(hook)});
}

// Hooks run first, while the main connection is still registered, so owners can release their
// queries. The braces around close() let that handle die before removeDatabase(), which Qt wants
// called with no handle to the connection left.
void closeConnection(const QString& name) {
  if (!QSqlDatabase::contains(name)) return;
  if (name == kMainConnection)
    for (const auto& h : closeHooks())
      if (h.owner) h.run();
  { QSqlDatabase::database(name, false).close(); }
  QSqlDatabase::removeDatabase(name);
}

static void configure(QSqlDatabase& db, const platform::DataSource& ds) {
  db.setHostName(ds.server);
  db.setPort(ds.port);
  db.setDatabaseName(ds.effectiveDatabase());
  db.setUserName(ds.user.isEmpty() ? platform::defaultDbUser() : ds.user);
  db.setPassword(ds.password.isEmpty() ? platform::defaultDbPassword() : ds.password);
  db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=zandor").arg(kConnectTimeoutSeconds));
}

namespace {
std::atomic<long long> openedCount{0};
// Counts the try before its outcome is known. A first open() adds one; a re-open whose probe
// succeeds adds two.
bool openCounted(QSqlDatabase& db) {
  ++openedCount;
  return db.open();
}
}  // namespace

long long connectionsOpened() { return openedCount.load(); }

bool open(const platform::DataSource& ds, QString* error, const QString& name) {
  if (!QSqlDatabase::contains(name)) {
    // Nothing under this name to keep (start-up): the connection itself is
    // the try, and a failure leaves the name unused as it was.
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
      configure(db, ds);
      ok = openCounted(db);
      if (ok) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("set datestyle to ISO, YMD"));
      } else if (error) {
        *error = db.lastError().text();
      }
    }
    if (!ok) QSqlDatabase::removeDatabase(name);
    return ok;
  }
  // Try the new settings on a side connection first, so a failure leaves the
  // connection in use untouched.
  const QString probeName = name + QStringLiteral("_probe_") + QUuid::createUuid().toString(QUuid::Id128);
  bool ok = false;
  {
    QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), probeName);
    configure(probe, ds);
    ok = openCounted(probe);
    if (!ok && error) *error = probe.lastError().text();
    probe.close();
  }
  QSqlDatabase::removeDatabase(probeName);
  if (!ok) return false;

  closeConnection(name);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
  configure(db, ds);
  if (!openCounted(db)) {
    if (error) *error = db.lastError().text();
    return false;
  }
  QSqlQuery q(db);
  q.exec(QStringLiteral("set datestyle to ISO, YMD"));
  return true;
}

QSqlDatabase cloneMain(const QString& newName) {
  QSqlDatabase db = QSqlDatabase::cloneDatabase(main(), newName);
  db.open();
  return db;
}

void logError(const QString& where, const QString& detail) {
  std::fprintf(stderr, "zandor: %s: %s\n", where.toUtf8().constData(), detail.toUtf8().constData());
  std::fflush(stderr);
}

// Strings go first, so digits inside quotes vanish with them. The number pattern's lookbehind
// spares names and placeholders such as t2, $1 and :p1: x='it''s 5' and t2=-3 becomes x=? and
// t2=?.
QString redactSql(const QString& sql) {
  static const QRegularExpression strLit(QStringLiteral("'(?:[^']|'')*'"));
  static const QRegularExpression numLit(QStringLiteral("(?<![A-Za-z_0-9.$:])-?\\d+(?:\\.\\d+)?(?![A-Za-z_0-9])"));
  QString s = sql;
  s.replace(strLit, QStringLiteral("?"));
  s.replace(numLit, QStringLiteral("?"));
  return s;
}

Transaction::Transaction(QSqlDatabase db) : db_(std::move(db)) {
  const QString name = db_.connectionName();
  {
    QMutexLocker lock(&transactionMutex());
    auto it = openTransactions().find(name);
    if (it != openTransactions().end()) {
      ++it->depth;
      active_ = true;
      joined_ = true;
      return;
    }
  }
  active_ = db_.transaction();
  // Without a successful begin nothing is registered and active_ stays false, so commit() returns
  // false and the destructor does nothing.
  if (!active_) {
    error_ = db_.lastError().text();
    logError(QStringLiteral("begin transaction"), error_);
    return;
  }
  QMutexLocker lock(&transactionMutex());
  openTransactions().insert(name, OpenTransaction{1, false});
}

Transaction::~Transaction() {
  if (active_) rollback();
}

bool Transaction::isOpenOn(const QString& connectionName) {
  QMutexLocker lock(&transactionMutex());
  return openTransactions().contains(connectionName);
}

bool Transaction::commit() {
  if (!active_) return false;
  const QString name = db_.connectionName();
  bool failed = false;
  {
    // The lock must be released before the rollback() below, which takes the same non-recursive
    // mutex.
    QMutexLocker lock(&transactionMutex());
    auto it = openTransactions().find(name);
    failed = it != openTransactions().end() && it->failed;
    if (!joined_ && it != openTransactions().end() && it->depth > 1) {
      // a joined part is still working: committing now would cut it in two
      logError(QStringLiteral("commit"), QStringLiteral("outer transaction committed while an inner one is open"));
      failed = true;
    }
    if (joined_) {
      // the outermost Transaction decides; this one only leaves
      if (it != openTransactions().end()) --it->depth;
      active_ = false;
      if (failed) error_ = QStringLiteral("a statement failed inside the transaction");
      return !failed;
    }
  }
  if (failed) {
    error_ = QStringLiteral("a statement failed inside the transaction");
    rollback();
    return false;
  }
  const bool ok = db_.commit();
  if (!ok) {
    error_ = db_.lastError().text();
    logError(QStringLiteral("commit"), error_);
    db_.rollback();
  }
  QMutexLocker lock(&transactionMutex());
  openTransactions().remove(name);
  active_ = false;
  return ok;
}

// active_ is cleared first, so a second rollback() or the destructor does nothing more. For a
// joined one, depth 2 falls to 1 and failed is set; the outermost commit() then finds the mark,
// rolls back and returns false.
void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  const QString name = db_.connectionName();
  if (joined_) {
    // an inner part gave up: the whole transaction must not commit
    QMutexLocker lock(&transactionMutex());
    auto it = openTransactions().find(name);
    if (it != openTransactions().end()) {
      --it->depth;
      it->failed = true;
    }
    return;
  }
  db_.rollback();
  QMutexLocker lock(&transactionMutex());
  openTransactions().remove(name);
}

void Transaction::noteFailure(const QString& connectionName) {
  QMutexLocker lock(&transactionMutex());
  auto it = openTransactions().find(connectionName);
  if (it != openTransactions().end()) it->failed = true;
}

namespace {
// Watched connections and whether they lost a deadlock.
QMutex& watchMutex() {
  static QMutex m;
  return m;
}
QHash<QString, bool>& watchedConnections() {
  static QHash<QString, bool> h;
  return h;
}
}  // namespace

DeadlockWatch::DeadlockWatch(QSqlDatabase db) : name_(db.connectionName()) {
  QMutexLocker lock(&watchMutex());
  watchedConnections().insert(name_, false);
}

DeadlockWatch::~DeadlockWatch() {
  QMutexLocker lock(&watchMutex());
  watchedConnections().remove(name_);
}

// The mark outlasts the statement that set it: after 40P01, a later failure with another state
// also returns true, while that same state before any deadlock returns false. Unwatched
// connections return false.
bool DeadlockWatch::noteFailure(const QString& connectionName, const QString& sqlState) {
  QMutexLocker lock(&watchMutex());
  auto it = watchedConnections().find(connectionName);
  if (it == watchedConnections().end()) return false;
  if (sqlState == QLatin1String("40P01") || sqlState == QLatin1String("40001")) *it = true;
  return *it;
}

bool DeadlockWatch::hitOn(const QString& connectionName) {
  QMutexLocker lock(&watchMutex());
  return watchedConnections().value(connectionName, false);
}

bool retryOnDeadlock(QSqlDatabase db, const QString& what, const std::function<bool()>& attempt,
                     const std::function<void()>& giveUp) {
  for (int n = 1;; ++n) {
    // Made anew per attempt, so a mark from the last one can't make an ordinary failure look like
    // a deadlock.
    DeadlockWatch watch(db);
    if (attempt()) return true;
    if (!watch.hit()) return false;
    logError(what, QStringLiteral("lost a deadlock, attempt %1").arg(n));
    // n counts from 1, so with kDeadlockAttempts at 5 the fifth lost attempt calls giveUp, if one
    // was passed, and ends the loop.
    if (n >= kDeadlockAttempts) {
      if (giveUp) giveUp();
      return false;
    }
  }
}

}  // namespace zandor::db
