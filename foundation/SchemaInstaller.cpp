/*
 * Brings a PostgreSQL database to the current schema and creates or drops whole databases. apply
 * works on a connection its caller has opened: it takes an advisory lock, makes sure the record
 * table exists, runs each embedded script in one transaction with its record row, and last gives
 * operator 01 its rights. createDatabase and dropDatabase check the names first, then work through
 * a short-lived connection to the server's postgres database, because a session cannot drop the
 * database it is connected to.
 */
#include "foundation/SchemaInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <libpq-fe.h>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include "foundation/Db.h"
#include "foundation/RightCodes.h"

// The resource lives in a static library: initialise it explicitly so the
// linker keeps it.
static void initSchemaResource() { Q_INIT_RESOURCE(schema); }

namespace zandor {

QStringList SchemaInstaller::files() {
  static const bool once = (initSchemaResource(), true);
  Q_UNUSED(once);
  QDir dir(QStringLiteral(":/schema"));
  QStringList names = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  QStringList paths;
  for (const QString& n : names) paths << dir.filePath(n);
  return paths;
}

// The count of scripts serves as the version, so it moves only when scripts are added or removed;
// an edited script shows in its checksum alone.
int SchemaInstaller::version() { return static_cast<int>(files().size()); }

// A whole file of statements. The Qt driver reports only the first
// statement's result, so a later failing statement would pass unnoticed:
// run the text through libpq directly, which stops at the first error.
static bool runScript(QSqlDatabase& db, const QByteArray& sql, QString* error) {
  // The variant holds the PGconn pointer itself, hence the read through a pointer to it. The
  // connection stays the driver's, so the script runs in the session and open transaction of db
  // and must not be finished here.
  const QVariant h = db.driver()->handle();
  PGconn* conn = h.isValid() ? *static_cast<PGconn* const*>(h.data()) : nullptr;
  if (!conn) {
    if (error) *error = QStringLiteral("no PostgreSQL connection");
    return false;
  }
  PGresult* r = PQexec(conn, sql.constData());
  const ExecStatusType st = PQresultStatus(r);
  // A script of nothing but comments gives PGRES_EMPTY_QUERY and counts as applied.
  const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
  if (!ok && error) *error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
  PQclear(r);
  return ok;
}

static bool run(QSqlDatabase& db, const QString& sql, QString* error) {
  QSqlQuery q(db);
  if (!q.exec(sql)) {
    if (error) *error = q.lastError().text();
    return false;
  }
  return true;
}

// A forced drop cannot end the server's autovacuum worker when the
// program's login is no superuser, while a plain drop ends that worker
// itself but refuses while a session is connected: on that refusal the
// plain drop is tried, and both again for a few moments.
static bool dropForced(QSqlDatabase& db, const QString& name, bool ifExists, QString* error) {
  const QString head = QStringLiteral("drop database %1%2").arg(ifExists ? QStringLiteral("if exists ") : QString(), name);
  for (int attempt = 0;; ++attempt) {
    QSqlQuery q(db);
    if (q.exec(head + QStringLiteral(" with (force)"))) return true;
    // 42501 is PostgreSQL's insufficient privilege; any other error ends the loop at once. This
    // one is tried 21 times, 100 ms apart, so after about two seconds of waiting the text of the
    // last forced drop is returned.
    const bool busy = q.lastError().nativeErrorCode() == QLatin1String("42501");
    if (busy && QSqlQuery(db).exec(head)) return true;
    if (!busy || attempt >= 20) {
      if (error) *error = q.lastError().text();
      return false;
    }
    QThread::msleep(100);
  }
}

bool SchemaInstaller::apply(QSqlDatabase db, QString* error, const std::function<void(const QString&)>& progress) {
  // The idempotent files report every "already exists, skipping"; keep the
  // output to what matters.
  run(db, QStringLiteral("set client_min_messages = warning"), nullptr);
  // One installer at a time per database.
  if (!run(db, QStringLiteral("select pg_advisory_lock(hashtext('zandor-schema'))"), error)) return false;
  // The lock belongs to the session, not to a transaction, so it outlasts the commit after each
  // script and needs this release on every way out. The transactions below are declared later and
  // so end earlier; inside an aborted one PostgreSQL would refuse the unlock.
  auto unlock = qScopeGuard([&] { run(db, QStringLiteral("select pg_advisory_unlock(hashtext('zandor-schema'))"), nullptr); });
  const QString versionDdl = QStringLiteral(
      "create table if not exists SYS_SCHEMAVERSION (VERSION integer not null, FILE_NAME varchar(100) not null "
      "primary key, CHECKSUM varchar(64) not null, APPLIED_AT timestamp(3) not null default "
      "clock_timestamp())");
  if (!run(db, versionDdl, error)) return false;

  const int ver = version();
  for (const QString& path : files()) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      if (error) *error = path + QStringLiteral(": ") + f.errorString();
      return false;
    }
    const QByteArray body = f.readAll();
    const QString name = QFileInfo(path).fileName();
    if (progress) progress(name);
    const QString sum = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    // Script and record row commit together, so a script that is rolled back leaves no new row. A
    // commit inside a script would end this transaction early and break that.
    zandor::db::Transaction tx(db);
    if (!tx.isActive()) {
      if (error) *error = tx.errorString();
      return false;
    }
    QString err;
    bool ok = runScript(db, body, &err);
    if (ok) {
      QSqlQuery q(db);
      // A repeated run overwrites the file's row. With 12 scripts the rows carry VERSION 12; once
      // a thirteenth is added, the next complete run sets 13 in all of them.
      ok = q.prepare(QStringLiteral(
          "insert into SYS_SCHEMAVERSION (VERSION, FILE_NAME, CHECKSUM, APPLIED_AT) values (?, ?, ?, clock_timestamp()) "
          "on conflict (FILE_NAME) do update set VERSION = excluded.VERSION, CHECKSUM = excluded.CHECKSUM, "
          "APPLIED_AT = excluded.APPLIED_AT"));
      if (ok) {
        q.addBindValue(ver);
        q.addBindValue(name);
        q.addBindValue(sum);
        ok = q.exec();
      }
      if (!ok) err = q.lastError().text();
    }
    // The commit is tried only when script and row went through. If the commit itself fails, err
    // is still empty and the transaction's text is used.
    if (!ok || !tx.commit()) {
      tx.rollback();
      if (error) *error = name + QStringLiteral(": ") + (err.isEmpty() ? tx.errorString() : err);
      return false;
    }
  }

  // The administrator holds every granting right; the restricting ones stay "N".
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return false;
  QSqlQuery q(db);
  // Without an operator 01 the select yields no row, which is no error. Rights already stored are
  // left as they are, so later changes to them survive another run.
  q.prepare(QStringLiteral(
      "insert into SYS_OPERATORDETAIL (OPERATOR_ID, YOURRIGHT, CFLAG, STORE_NO) "
      "select '01', ?, ?, STORE_NO from SYS_OPERATOR where OPERATOR_ID = '01' on conflict do nothing"));
  for (const QString& code : RightCodes()) {
    q.addBindValue(code);
    q.addBindValue(RestrictingRightCodes().contains(code) ? QStringLiteral("N") : QStringLiteral("Y"));
    if (!q.exec()) {
      if (error) *error = q.lastError().text();
      return false;  // the transaction rolls back as it ends
    }
  }
  return tx.commit();
}

static bool withMaintenance(const platform::DataSource& server, QString* error,
                            const std::function<bool(QSqlDatabase&)>& fn) {
  const QString cname = QStringLiteral("zandor_maint_") + QUuid::createUuid().toString(QUuid::Id128);
  bool ok = false;
  {
    // The inner block ends db before removeDatabase is called: Qt requires that no QSqlDatabase
    // object still uses the connection by then.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), cname);
    db.setHostName(server.server);
    db.setPort(server.port);
    db.setDatabaseName(QStringLiteral("postgres"));
    db.setUserName(server.user.isEmpty() ? platform::defaultDbUser() : server.user);
    db.setPassword(server.password.isEmpty() ? platform::defaultDbPassword() : server.password);
    if (!db.open()) {
      if (error) *error = db.lastError().text();
    } else {
      ok = fn(db);
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(cname);
  return ok;
}

static bool validDbName(const QString& name) {
  // The name goes into the statements as unquoted text, since it cannot be a bound value. One
  // leading character plus up to 62 more makes 63, PostgreSQL's limit: shop_2 passes, 2shop and
  // shop-2 do not.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  return re.match(name).hasMatch();
}

bool SchemaInstaller::createDatabase(const platform::DataSource& server, const QString& name, bool recreate,
                                     QString* error, const QString& templateName) {
  if (!validDbName(name) || (!templateName.isEmpty() && !validDbName(templateName))) {
    if (error) *error = QStringLiteral("invalid database name");
    return false;
  }
  return withMaintenance(server, error, [&](QSqlDatabase& db) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select 1 from pg_database where datname = ?"));
    // PostgreSQL folds an unquoted name to lower case: Shop2 is created as shop2, so the lookup
    // has to ask for shop2.
    q.addBindValue(name.toLower());
    if (!q.exec()) {
      if (error) *error = q.lastError().text();
      return false;
    }
    const bool exists = q.next();
    if (exists && !recreate) return true;
    if (exists && !dropForced(db, name, false, error)) return false;
    QString sql = QStringLiteral("create database %1 encoding 'UTF8'").arg(name);
    // A clone takes over the template's content and locale. An empty database starts from
    // template0, which PostgreSQL lets be combined with another encoding and locale; C sorts text
    // by byte value.
    if (!templateName.isEmpty())
      sql += QStringLiteral(" template %1 strategy file_copy").arg(templateName);
    else
      sql += QStringLiteral(" template template0 lc_collate 'C' lc_ctype 'C'");
    return run(db, sql, error);
  });
}

bool SchemaInstaller::dropDatabase(const platform::DataSource& server, const QString& name, QString* error) {
  if (!validDbName(name)) {
    if (error) *error = QStringLiteral("invalid database name");
    return false;
  }
  return withMaintenance(server, error, [&](QSqlDatabase& db) {
    return dropForced(db, name, true, error);
  });
}

}  // namespace zandor
