#include "reports/ReportQuery.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::reports {

int ReportResult::fieldIndex(const QString& name) const {
  for (int i = 0; i < fields.size(); ++i)
    if (fields[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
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
  bool ok = q.prepare(st.sql);
  for (int i = 0; ok && i < st.params.size(); ++i) q.bindValue(i, st.params[i]);
  ok = ok && q.exec();
  if (!ok) {
    r.error = q.lastError().text();
    db::logError(QStringLiteral("report"), r.error + QStringLiteral(" in ") + st.sql);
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
};

}  // namespace

ReportResult runReportStatement(QSqlDatabase db, const ReportStatement& st) { return runStatement(db, st, nullptr); }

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

ReportResult runReportInBackground(const ReportStatement& st, ReportProgress* progress) {
  const QSqlDatabase main = db::main();
  ConnParams p{main.driverName(), main.hostName(),     main.databaseName(), main.userName(),
               main.password(),   main.connectOptions(), main.port()};
  static std::atomic<int> seq{0};
  const QString conn = QStringLiteral("report_%1").arg(++seq);
  auto pid = std::make_shared<std::atomic<int>>(0);
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  QFuture<ReportResult> future = QtConcurrent::run([p, conn, st, pid, cancel]() {
    ReportResult r;
    {
      QSqlDatabase d = QSqlDatabase::addDatabase(p.driver, conn);
      d.setHostName(p.host);
      d.setPort(p.port);
      d.setDatabaseName(p.name);
      d.setUserName(p.user);
      d.setPassword(p.password);
      d.setConnectOptions(p.options);
      if (!d.open()) {
        r.error = d.lastError().text();
      } else {
        QSqlQuery q(d);
        if (q.exec(QStringLiteral("select pg_backend_pid()")) && q.next()) pid->store(q.value(0).toInt());
        q.finish();
        // one statement per report: compiling it costs more than it saves
        q.exec(QStringLiteral("set jit = off"));
        q.finish();
        if (!cancel->load()) r = runStatement(d, st, cancel.get());
        else r.cancelled = true;
        d.close();
      }
    }
    QSqlDatabase::removeDatabase(conn);
    return r;
  });

  QFutureWatcher<ReportResult> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<ReportResult>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(future);
  if (progress)
    progress->started([pid, cancel] {
      cancel->store(true);
      if (const int id = pid->load()) {
        TbtAdoQuery q;
        q.RunSQL(QStringLiteral("select pg_cancel_backend(?)"), QVariantList{id});
      }
    });
  if (!future.isFinished()) loop.exec();
  if (progress) progress->finished();
  ReportResult r = future.result();
  if (cancel->load()) {
    r.cancelled = true;
    r.ok = false;
  }
  return r;
}

}  // namespace zandor::reports
