#pragma once
// The query classes: the one way the program runs SQL.
//
//   RunSQL / OpenSQL        swallow errors (logged to stderr); an open that
//                           failed leaves the query closed.
//   RunSQLMsg / OpenSQLMsg  show "系统数据出错:" + the statement (values
//                           replaced by placeholders) and return normally.
//
// Every value from outside goes in through `params`: positional ("?") as a
// QVariantList, or named (":name") as a QVariantMap. An opened query stands
// on its first row, like a dataset: test eof(), read fields, call next().
//
// A statement with values is prepared once per connection and kept: the
// next query of the same text on that connection executes the kept
// statement (one round trip) instead of preparing, executing and
// deallocating it again. A kept statement belongs to one query object at a
// time, so nested queries of one text each get their own.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

class QSqlDriver;

// Data kept for one server session of a connection (its kept statements, the
// line tables' column facts). It hangs below the connection's driver, so it
// goes with the connection; when the driver stands on a new server session
// (a reconnect), newSession() lets go of what the old session had.
class TSessionData : public QObject {
 public:
  TSessionData(QSqlDriver* driver, const QString& name);
  virtual void newSession() = 0;

 private:
  friend TSessionData* SessionDataOf(const QSqlDatabase&, const QString&, TSessionData* (*)(QSqlDriver*));
  const void* session_ = nullptr;
};

// The session data named `name` of db's current session; made by `make`
// when missing (only on the driver's own thread), nullptr without `make`.
TSessionData* SessionDataOf(const QSqlDatabase& db, const QString& name, TSessionData* (*make)(QSqlDriver*));
template <class T>
T* SessionData(const QSqlDatabase& db, const QString& name, bool create = true) {
  TSessionData* (*make)(QSqlDriver*) = [](QSqlDriver* d) -> TSessionData* { return new T(d); };
  return static_cast<T*>(SessionDataOf(db, name, create ? make : nullptr));
}

class TbtAdoQuery {
 public:
  explicit TbtAdoQuery(QSqlDatabase db = zandor::db::main());
  virtual ~TbtAdoQuery();
  TbtAdoQuery(const TbtAdoQuery&) = delete;
  TbtAdoQuery& operator=(const TbtAdoQuery&) = delete;

  bool RunSQL(const QString& sql) { return exec(sql, {}, false, false); }
  bool RunSQL(const QString& sql, const QVariantList& params) { return exec(sql, params, false, false); }
  bool RunSQL(const QString& sql, const QVariantMap& params) { return exec(sql, params, false, false); }
  bool RunSQLMsg(const QString& sql) { return exec(sql, {}, true, false); }
  bool RunSQLMsg(const QString& sql, const QVariantList& params) { return exec(sql, params, true, false); }
  bool RunSQLMsg(const QString& sql, const QVariantMap& params) { return exec(sql, params, true, false); }
  bool OpenSQL(const QString& sql) { return exec(sql, {}, false, true); }
  bool OpenSQL(const QString& sql, const QVariantList& params) { return exec(sql, params, false, true); }
  bool OpenSQL(const QString& sql, const QVariantMap& params) { return exec(sql, params, false, true); }
  bool OpenSQLMsg(const QString& sql) { return exec(sql, {}, true, true); }
  bool OpenSQLMsg(const QString& sql, const QVariantList& params) { return exec(sql, params, true, true); }
  bool OpenSQLMsg(const QString& sql, const QVariantMap& params) { return exec(sql, params, true, true); }

  // Attached controls (grids, edits) are switched off while the query
  // re-opens and switched on again in every case.
  void setControlsHook(std::function<void(bool enabled)> hook) { controls_ = std::move(hook); }

  void close();
  bool isOpen() const { return open_; }
  bool isEmpty() const { return !open_ || rowCount_ == 0; }
  bool eof() const { return !open_ || !q_.isValid(); }
  bool next();
  bool first();
  bool seek(int row);
  int recordCount() const { return open_ ? rowCount_ : 0; }
  int rowsAffected() const { return rowsAffected_; }

  QVariant value(const QString& field) const;
  QVariant value(int column) const;
  QString str(const QString& field) const { return value(field).toString(); }
  int toInt(const QString& field) const { return value(field).toInt(); }
  long long toLongLong(const QString& field) const { return value(field).toLongLong(); }
  Decimal dec(const QString& field) const { return Decimal::fromVariant(value(field)); }
  bool isNull(const QString& field) const { return value(field).isNull(); }
  QSqlRecord record() const { return q_.record(); }
  // The open result's column names. The driver describes every column anew
  // each time it is asked, which costs more than a short lookup's values:
  // they are read once per open, and a kept statement keeps them with it.
  const QStringList& columnNames() const;

  QString sql() const { return sql_; }
  QString lastError() const { return error_; }
  QSqlDatabase database() const { return db_; }
  QSqlQuery& query() { return q_; }
  // The failure of the last statement as the driver gives it (empty when
  // it ran), also for one sent with Send().
  QSqlError lastSqlError() const;

  // A statement without values sent without waiting for it: the server
  // runs it while the program goes on with other connections. Nothing
  // else may use this connection until Finish() has taken its end, which
  // is then what RunSQL would have returned. False at once when it could
  // not be sent.
  bool Send(const QString& sql);
  bool Finish();
  // Whether the statement sent is still running at the server (asked
  // without waiting); false once it has ended or when none was sent.
  bool Running();
  // Hands the opened result over (to a grid's QSqlQueryModel); the query is
  // closed afterwards.
  QSqlQuery takeQuery();

 private:
  // what every statement starts with: the last one's result and failure
  // let go, the statement counted and shown to the tap
  void begin(const QString& sql, const QVariant& params);
  bool exec(const QString& sql, const QVariant& params, bool showMsg, bool open);
  void fail(const QString& sql, bool showMsg, const QSqlError& error);
  // Gives a kept statement back to its connection's cache.
  void release();

  QSqlDatabase db_;
  QSqlQuery q_;
  QString sql_;
  QString error_;
  bool open_ = false;
  int rowCount_ = 0;
  int rowsAffected_ = -1;
  QString keptSql_;  // text of the kept statement q_ holds, empty if none
  bool sent_ = false;  // a statement of Send() waits for Finish()
  QSqlError sentError_;
  mutable QStringList names_;  // columnNames(), empty until read
  std::function<void(bool)> controls_;
};

// The same four methods for the windows that worked through the older
// database engine (site exchange, a few reports): one implementation.
class TbtQuery : public TbtAdoQuery {
 public:
  using TbtAdoQuery::TbtAdoQuery;
};

namespace zandor {
// Drops the statements kept for `db` (before a connection is closed and
// opened again under the same name).
void dropKeptStatements(const QSqlDatabase& db);
// How many statements are kept for `db` (idle ones).
int keptStatementCount(const QSqlDatabase& db);
// Statements the query classes sent since the program started (for the
// benchmarks: how many statements a save or a scan costs).
long long statementsSent();

// A statement that carries a password (login check, password change,
// system initialisation). The values travel apart from the statement text
// ($1, $2, ... as libpq parameters), so the server never writes them to its
// log, not even when the statement fails. `value` is the first column of the
// first row as text ("t"/"f" for a boolean); `rows` the rows affected.
struct SecretResult {
  bool ok = false;
  QString value;
  int rows = 0;
};
SecretResult RunSecretSQL(QSqlDatabase db, const QString& sql, const QStringList& params, bool showMsg = true);
// An operator's password checked in the database against its salted hash on
// the main connection (the password travels as a secret parameter): true or
// false, or nothing when the database did not answer.
std::optional<bool> CheckOperatorPassword(const QString& operatorId, const QString& password, bool showMsg = true);

// Escapes a text for a LIKE pattern (with "\" as the escape character):
// "%", "_" and "\" lose their wildcard meaning.
QString likeEscape(const QString& text);
// "%text%" for containment searches, escaped.
QString likeContains(const QString& text);
// Whole numbers as one bound array value ("{1,2,3}"), for `?::integer[]`.
QString intArrayParam(const QList<long long>& ids);
QString intArrayParam(const QList<int>& ids);
// Texts as one bound array value, every element quoted, for `?::text[]`.
QString textArrayParam(const QStringList& items);
}  // namespace zandor
