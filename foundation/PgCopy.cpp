/*
 * Streams rows from one PostgreSQL database to another by feeding a COPY out on the source
 * straight into a COPY in on the target, through the libpq connections beneath Qt's. Rows pass one
 * at a time, so the table is never held in memory whole. Both connections are drained of results
 * at the end, since libpq accepts no new command before that.
 */
#include "foundation/PgCopy.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>

namespace zandor::db {

namespace {

QString pgError(PGconn* c) { return c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QStringLiteral("no connection"); }

// Ends a command's results; false with the first error when one failed.
bool finishResults(PGconn* c, QString* error) {
  bool ok = true;
  while (PGresult* res = PQgetResult(c)) {
    const ExecStatusType st = PQresultStatus(res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_OUT && st != PGRES_COPY_IN) {
      // Later failures do not replace the first message.
      if (ok && error) *error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
      ok = false;
    }
    PQclear(res);
  }
  return ok;
}

// Stops a COPY out early: the server is asked to stop, what it still sends
// is dropped.
void abandonCopyOut(PGconn* c) {
  if (PGcancel* k = PQgetCancel(c)) {
    char e[256];
    PQcancel(k, e, sizeof e);
    PQfreeCancel(k);
  }
  for (;;) {
    char* rest = nullptr;
    const int m = PQgetCopyData(c, &rest, 0);
    if (rest) PQfreemem(rest);
    // Negative means the copy has ended or failed; the blocking call does not return 0.
    if (m < 0) break;
  }
}

}  // namespace

pg_conn* pgConnection(const QSqlDatabase& db) {
  // The handle holds a pointer to the connection, which the Qt driver still owns; callers must not
  // close it.
  const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
  return h.isValid() ? *static_cast<PGconn* const*>(h.constData()) : nullptr;
}

// Progress comes after every `every` rows and once at the end: 2500 rows with 1000 give 1000, 2000
// and 2500.
bool copyRows(const QSqlDatabase& src, const QString& copyOut, const QSqlDatabase& dst, const QString& copyIn,
              int every, const std::function<void(qint64)>& onRows, qint64* rows, QString* error) {
  PGconn* s = pgConnection(src);
  PGconn* d = pgConnection(dst);
  qint64 n = 0;
  if (rows) *rows = 0;
  if (!s || !d) {
    if (error) *error = QStringLiteral("no PostgreSQL connection");
    return false;
  }
  const QByteArray out = copyOut.toUtf8();
  const QByteArray in = copyIn.toUtf8();
  if (!PQsendQuery(s, out.constData())) {
    if (error) *error = pgError(s);
    return false;
  }
  // The source starts first, so a faulty query never opens the target's COPY.
  PGresult* rs = PQgetResult(s);
  const bool outOk = rs && PQresultStatus(rs) == PGRES_COPY_OUT;
  if (!outOk && error) *error = rs ? QString::fromUtf8(PQresultErrorMessage(rs)).trimmed() : pgError(s);
  PQclear(rs);
  if (!outOk) {
    finishResults(s, nullptr);
    return false;
  }
  PGresult* rd = PQexec(d, in.constData());
  bool ok = rd && PQresultStatus(rd) == PGRES_COPY_IN;
  if (!ok && error) *error = rd ? QString::fromUtf8(PQresultErrorMessage(rd)).trimmed() : pgError(d);
  PQclear(rd);
  const bool dstOpen = ok;
  if (!ok) {
    finishResults(d, nullptr);
    abandonCopyOut(s);
  }
  while (ok) {
    char* buf = nullptr;
    const int len = PQgetCopyData(s, &buf, 0);
    if (len == -1) break;  // all rows read
    if (len < 0) {
      if (error) *error = pgError(s);
      ok = false;
      break;
    }
    const bool put = PQputCopyData(d, buf, len) == 1;
    PQfreemem(buf);
    if (!put) {
      if (error) *error = pgError(d);
      ok = false;
      abandonCopyOut(s);
      break;
    }
    ++n;
    if (rows) *rows = n;
    if (every > 0 && n % every == 0 && onRows) onRows(n);
  }
  QString srcErr;
  // Drained even after a failure, but the earlier error stays.
  if (!finishResults(s, &srcErr) && ok) {
    ok = false;
    if (error) *error = srcErr;
  }
  if (dstOpen) {
    // An error text makes the server fail the COPY, so a partial copy is not kept.
    if (PQputCopyEnd(d, ok ? nullptr : "source failed") != 1 && ok) {
      ok = false;
      if (error) *error = pgError(d);
    }
    QString dstErr;
    if (!finishResults(d, &dstErr) && ok) {
      ok = false;
      if (error) *error = dstErr;
    }
  }
  if (ok && onRows) onRows(n);
  return ok;
}

}  // namespace zandor::db
