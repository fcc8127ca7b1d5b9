#pragma once
// Database connections and transactions. The main connection is named
// "VavIdiz"; every window query, data-module query and bill transaction runs
// on it unless a job opens its own connection (worker threads).
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>

#include "platform/datasource/DataSource.h"

namespace zandor::db {

inline const QString kMainConnection = QStringLiteral("VavIdiz");
// The reference catalogue's connection (opened on demand by the data module).
inline const QString kBookBipConnection = QStringLiteral("bookbip");
// How long opening a connection may wait for the server, in seconds. A
// server far away or busy gets the same patience as the original program
// gave it; a refused connection still fails at once.
inline constexpr int kConnectTimeoutSeconds = 300;

// The main connection (may be closed).
QSqlDatabase main();

// Opens (or re-opens) the connection `name` on the data source. On failure
// the previous connection of that name stays as it was, and `error` holds
// the driver's text.
bool open(const platform::DataSource& ds, QString* error, const QString& name = kMainConnection);
// Objects that keep results on the main connection (lookup models) register
// here; the hooks run before that connection is replaced or removed, so no
// result outlives its connection.
void addMainConnectionCloseHook(QObject* owner, std::function<void()> hook);  // dropped with its owner
// Closes and removes connection `name` (running the hooks for the main one).
void closeConnection(const QString& name = kMainConnection);
// A new connection for a worker thread or a second session, as the main one.
QSqlDatabase cloneMain(const QString& newName);

// Writes a diagnostic line to stderr (errors swallowed by design still show here).
void logError(const QString& where, const QString& detail);

// Replaces literal values in a statement by "?" so it can be shown to a
// user without exposing data or secrets.
QString redactSql(const QString& sql);

// One database transaction. Rolls back unless commit() succeeded. A statement
// that fails on the connection while the transaction is open marks it failed,
// and commit() then rolls back and returns false, so nothing half-written
// remains.
//
// Nesting: a Transaction made while its connection already has one open
// joins it instead of starting a second one (PostgreSQL would ignore the
// second BEGIN, the inner COMMIT would commit the outer work and the outer
// ROLLBACK would then undo nothing). Only the outermost Transaction talks to
// the database. A joined one's commit() commits nothing: it returns false
// when the work so far has failed, true otherwise. A joined one that ends
// without commit() (or is rolled back) marks the whole transaction failed,
// so the outermost commit() rolls everything back and returns false. A rule
// may therefore always open its own Transaction, whether or not its caller
// has one. Opening the connection's transaction by hand (QSqlDatabase::
// transaction()) while a Transaction is open is a fault: don't.
class Transaction {
 public:
  explicit Transaction(QSqlDatabase db = main());
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool isActive() const { return active_; }
  // True when this Transaction joined one already open on its connection.
  bool isJoined() const { return joined_; }
  bool commit();
  void rollback();
  QString errorString() const { return error_; }

  // True when a Transaction is open on `connectionName`.
  static bool isOpenOn(const QString& connectionName);
  // Called by the query classes when a statement fails on `connectionName`.
  static void noteFailure(const QString& connectionName);

 private:
  QSqlDatabase db_;
  bool active_ = false;
  bool joined_ = false;
  QString error_;
};

// A save that may lose a deadlock to another workstation. While a watch is
// alive on a connection, a statement there that loses a deadlock (SQLSTATE
// 40P01, or a serialization failure 40001) is noted instead of shown, and so
// is every later failure on that connection (its transaction is lost
// anyway); the owner rolls back, tries again and speaks to the user only
// when it gives up.
class DeadlockWatch {
 public:
  explicit DeadlockWatch(QSqlDatabase db = main());
  ~DeadlockWatch();
  DeadlockWatch(const DeadlockWatch&) = delete;
  DeadlockWatch& operator=(const DeadlockWatch&) = delete;

  bool hit() const { return hitOn(name_); }

  // For the query classes: notes a failure with `sqlState` on the
  // connection; true when the failure is to stay quiet.
  static bool noteFailure(const QString& connectionName, const QString& sqlState);
  // True when a watched connection has lost a deadlock since its watch began.
  static bool hitOn(const QString& connectionName);

 private:
  QString name_;
};

// How many times a save that keeps losing deadlocks is tried in all.
inline constexpr int kDeadlockAttempts = 5;

// The one retry path of every save. Runs `attempt` (one whole save in its
// own Transaction on `db`, rolled back when it returns false) under a
// DeadlockWatch; an attempt that lost a deadlock is tried again, up to
// kDeadlockAttempts in all, and `giveUp` speaks to the user only when the
// last one lost too. An attempt that fails for any other reason has said
// why itself and is not repeated. `what` names the save in the error log.
bool retryOnDeadlock(QSqlDatabase db, const QString& what, const std::function<bool()>& attempt,
                     const std::function<void()>& giveUp);
// True while the save running on `db` has lost a deadlock in its current
// attempt: its own messages ("保存失败" and the like) stay unsaid, the
// retry decides what the user hears.
inline bool lostDeadlock(const QSqlDatabase& db) { return DeadlockWatch::hitOn(db.connectionName()); }

}  // namespace zandor::db
