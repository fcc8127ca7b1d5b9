#include "foundation/Query.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <libpq-fe.h>
#include <vector>

#include "foundation/Messages.h"

TbtAdoQuery::TbtAdoQuery(QSqlDatabase db) : db_(std::move(db)), q_(db_) {
  q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

void TbtAdoQuery::close() {
  q_.finish();
  open_ = false;
  rowCount_ = 0;
}

bool TbtAdoQuery::exec(const QString& sql, const QVariant& params, bool showMsg, bool open) {
  if (open && controls_) controls_(false);
  close();
  sql_ = sql;
  error_.clear();
  rowsAffected_ = -1;
  // Re-create the query so a closed/re-opened connection is picked up.
  q_ = QSqlQuery(db_);
  q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok;
  const bool hasParams = (params.typeId() == QMetaType::QVariantList && !params.toList().isEmpty()) ||
                         (params.typeId() == QMetaType::QVariantMap && !params.toMap().isEmpty());
  if (!hasParams) {
    ok = q_.exec(sql);
  } else {
    ok = q_.prepare(sql);
    if (ok) {
      if (params.typeId() == QMetaType::QVariantList) {
        const QVariantList l = params.toList();
        for (int i = 0; i < l.size(); ++i) q_.bindValue(i, l[i]);
      } else {
        const QVariantMap m = params.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
          q_.bindValue(it.key().startsWith(u':') ? it.key() : u':' + it.key(), it.value());
      }
      ok = q_.exec();
    }
  }
  if (!ok) {
    fail(sql, showMsg);
    if (open && controls_) controls_(true);
    return false;
  }
  rowsAffected_ = q_.numRowsAffected();
  if (open) {
    open_ = q_.isSelect();
    rowCount_ = open_ ? q_.size() : 0;
    if (open_) q_.first();
    if (controls_) controls_(true);
  }
  return true;
}

void TbtAdoQuery::fail(const QString& sql, bool showMsg) {
  error_ = q_.lastError().text();
  open_ = false;
  rowCount_ = 0;
  zandor::db::logError(QStringLiteral("sql"), error_ + QStringLiteral(" | ") + sql);
  zandor::db::Transaction::noteFailure(db_.connectionName());
  // a save that lost a deadlock is tried again before anyone is told
  const bool quiet = zandor::db::DeadlockWatch::noteFailure(db_.connectionName(), q_.lastError().nativeErrorCode());
  if (showMsg && !quiet) ShowMsgBox(QStringLiteral("系统数据出错:") + zandor::db::redactSql(sql), QString(), -1);
}

QSqlQuery TbtAdoQuery::takeQuery() {
  QSqlQuery taken = std::move(q_);
  q_ = QSqlQuery(db_);
  q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
  open_ = false;
  rowCount_ = 0;
  return taken;
}

bool TbtAdoQuery::next() { return open_ && q_.next(); }
bool TbtAdoQuery::first() { return open_ && q_.first(); }
bool TbtAdoQuery::seek(int row) { return open_ && q_.seek(row); }

QVariant TbtAdoQuery::value(const QString& field) const {
  if (!open_ || !q_.isValid()) return {};
  const QSqlRecord r = q_.record();
  int i = r.indexOf(field);
  if (i < 0) {
    // Column names compare without regard to case, as the SQL texts assume.
    for (int k = 0; k < r.count(); ++k)
      if (r.fieldName(k).compare(field, Qt::CaseInsensitive) == 0) { i = k; break; }
  }
  return i < 0 ? QVariant() : q_.value(i);
}

QVariant TbtAdoQuery::value(int column) const {
  if (!open_ || !q_.isValid()) return {};
  return q_.value(column);
}

namespace zandor {

SecretResult RunSecretSQL(QSqlDatabase db, const QString& sql, const QStringList& params, bool showMsg) {
  SecretResult out;
  const QVariant h = db.isOpen() ? db.driver()->handle() : QVariant();
  PGconn* conn = h.isValid() ? *static_cast<PGconn* const*>(h.data()) : nullptr;
  QString error = QStringLiteral("no PostgreSQL connection");
  if (conn) {
    std::vector<QByteArray> values;
    std::vector<const char*> ptrs;
    values.reserve(params.size());
    for (const QString& p : params) values.push_back(p.toUtf8());
    for (const QByteArray& v : values) ptrs.push_back(v.constData());
    PGresult* r = PQexecParams(conn, sql.toUtf8().constData(), static_cast<int>(ptrs.size()), nullptr, ptrs.data(),
                               nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    out.ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (out.ok) {
      if (PQntuples(r) > 0 && PQnfields(r) > 0 && !PQgetisnull(r, 0, 0))
        out.value = QString::fromUtf8(PQgetvalue(r, 0, 0));
      out.rows = QByteArray(PQcmdTuples(r)).toInt();
    } else {
      error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    }
    PQclear(r);
  }
  if (!out.ok) {
    // the statement, never its values
    db::logError(QStringLiteral("sql"), error + QStringLiteral(" | ") + sql);
    db::Transaction::noteFailure(db.connectionName());
    if (showMsg) ShowMsgBox(QStringLiteral("系统数据出错:") + db::redactSql(sql), QString(), -1);
  }
  return out;
}

QString likeEscape(const QString& text) {
  QString s;
  s.reserve(text.size() + 4);
  for (QChar c : text) {
    if (c == u'\\' || c == u'%' || c == u'_') s += u'\\';
    s += c;
  }
  return s;
}

QString likeContains(const QString& text) { return u'%' + likeEscape(text) + u'%'; }

std::optional<bool> CheckOperatorPassword(const QString& operatorId, const QString& password, bool showMsg) {
  const SecretResult r =
      RunSecretSQL(db::main(), QStringLiteral("select zandor_check_password($1, $2)"), {operatorId, password}, showMsg);
  if (!r.ok) return std::nullopt;
  return r.value == QStringLiteral("t");
}

}  // namespace zandor
