#include "foundation/Query.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QThread>
#include <QHash>
#include <libpq-fe.h>
#include <atomic>
#include <vector>

#include "foundation/Messages.h"
#include "foundation/PgCopy.h"
#include "foundation/RuleRefusal.h"
#include "foundation/StageTap.h"
#include "foundation/StatementTap.h"

QString zandor::db::ruleRefusal(const QSqlError& error) {
  // the server's text: "<severity>:  <message>" then DETAIL/HINT/CONTEXT
  // lines, and the driver's "(<sqlstate>)" at the very end
  QString text = error.databaseText();
  const QString state = error.nativeErrorCode();
  // ZR001: the stock rules' own code for a refusal a clerk can act on
  const bool raisedByRule = state.startsWith(QStringLiteral("P0")) || state == QLatin1String("ZR001") ||
                            text.contains(QStringLiteral(" at RAISE"));
  if (!raisedByRule) return {};
  if (!state.isEmpty() && text.endsWith(QLatin1Char('(') + state + QLatin1Char(')')))
    text.chop(state.size() + 2);
  QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  const qsizetype colon = first.indexOf(QStringLiteral(":  "));
  if (colon >= 0 && colon < 16) first = first.mid(colon + 3).trimmed();
  return first;
}

namespace {

// The statements kept for one connection: idle prepared queries by their
// text. It hangs below the connection's driver, so it goes with it; the
// driver's own pointer in each kept query is then already cleared and no
// DEALLOCATE is sent to a connection that no longer exists.
class StatementCache : public TSessionData {
 public:
  static constexpr int kLimit = 256;
  static constexpr int kMaxValues = 100;
  explicit StatementCache(QSqlDriver* driver) : TSessionData(driver, name()) {}
  static QString name() { return QStringLiteral("zandor_kept_statements"); }
  void newSession() override { forget(); }
  QHash<QString, QList<QSqlQuery>> idle;
  QHash<QString, QStringList> names;  // the result's column names, by text
  QList<QString> order;  // oldest first, one entry per idle query
  int count = 0;

  void forget() {
    // The server dropped these statements with its old session; deallocating
    // them on the new one would fail (and abort a transaction in progress),
    // so the few small objects are let go without a word to the server.
    for (auto& list : idle)
      for (QSqlQuery& q : list) new QSqlQuery(std::move(q));
    idle.clear();
    names.clear();
    order.clear();
    count = 0;
  }
  void clear() {
    idle.clear();
    names.clear();
    order.clear();
    count = 0;
  }
};

std::atomic<long long> sentCount{0};
zandor::StatementTap statementTap;

const void* connectionHandle(const QSqlDatabase& db) {
  const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
  return h.isValid() ? *static_cast<const void* const*>(h.constData()) : nullptr;
}

StatementCache* cacheOf(const QSqlDatabase& db, bool create) {
  return SessionData<StatementCache>(db, StatementCache::name(), create);
}

}  // namespace

TSessionData::TSessionData(QSqlDriver* driver, const QString& name) : QObject(driver) { setObjectName(name); }

TSessionData* SessionDataOf(const QSqlDatabase& db, const QString& name, TSessionData* (*make)(QSqlDriver*)) {
  QSqlDriver* d = db.driver();
  if (!d || !db.isOpen()) return nullptr;
  auto* c = static_cast<TSessionData*>(d->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
  if (!c) {
    if (!make || d->thread() != QThread::currentThread()) return nullptr;
    c = make(d);
  }
  const void* h = connectionHandle(db);
  if (c->session_ != h) {
    c->newSession();
    c->session_ = h;
  }
  return c;
}

TbtAdoQuery::TbtAdoQuery(QSqlDatabase db) : db_(std::move(db)), q_(db_) {
  q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

TbtAdoQuery::~TbtAdoQuery() {
  // a statement sent and never waited for still holds the connection
  if (sent_) Finish();
  release();
}

void TbtAdoQuery::release() {
  if (keptSql_.isEmpty()) return;
  const QString sql = std::move(keptSql_);
  keptSql_.clear();
  q_.finish();
  StatementCache* c = cacheOf(db_, false);
  if (c) {
    if (c->count >= StatementCache::kLimit && !c->order.isEmpty()) {
      const QString oldest = c->order.takeFirst();
      auto it = c->idle.find(oldest);
      if (it != c->idle.end() && !it->isEmpty()) {
        it->removeFirst();
        if (it->isEmpty()) {
          c->idle.erase(it);
          c->names.remove(oldest);
        }
        --c->count;
      }
    }
    if (!names_.isEmpty()) c->names.insert(sql, names_);
    c->idle[sql].append(q_);
    c->order.append(sql);
    ++c->count;
  }
  q_ = QSqlQuery(db_);
  q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

void TbtAdoQuery::close() {
  q_.finish();
  release();
  names_.clear();
  open_ = false;
  rowCount_ = 0;
}

void TbtAdoQuery::begin(const QString& sql, const QVariant& params) {
  if (sent_) Finish();
  sentError_ = QSqlError();
  close();
  sql_ = sql;
  error_.clear();
  rowsAffected_ = -1;
  ++sentCount;
  if (statementTap) {
    zandor::TimedStage tapped("statement tap");
    statementTap(sql, params);
  }
}

bool TbtAdoQuery::exec(const QString& sql, const QVariant& params, bool showMsg, bool open) {
  if (open && controls_) controls_(false);
  begin(sql, params);
  zandor::TimedStage stage("statement");
  // Re-create the query so a closed/re-opened connection is picked up.
  q_ = QSqlQuery(db_);
  q_.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok;
  const bool hasParams = (params.typeId() == QMetaType::QVariantList && !params.toList().isEmpty()) ||
                         (params.typeId() == QMetaType::QVariantMap && !params.toMap().isEmpty());
  if (!hasParams) {
    ok = q_.exec(sql);
  } else {
    bool kept = false;
    const int count = params.typeId() == QMetaType::QVariantList ? int(params.toList().size()) : int(params.toMap().size());
    // long generated statements (a bill's lines in one insert) are rarely
    // repeated: they are not worth a kept plan on the server
    StatementCache* c = count <= StatementCache::kMaxValues ? cacheOf(db_, true) : nullptr;
    if (c) {
      auto it = c->idle.find(sql);
      if (it != c->idle.end() && !it->isEmpty()) {
        q_ = it->takeLast();
        if (it->isEmpty()) c->idle.erase(it);
        c->order.removeOne(sql);
        --c->count;
        kept = true;
        names_ = c->names.value(sql);
        // values of the previous run must not stand in for missing ones
        // (those given now are bound over below)
        const int given = params.typeId() == QMetaType::QVariantList ? count : 0;
        for (int i = given; i < q_.boundValues().size(); ++i) q_.bindValue(i, QVariant());
      }
    }
    ok = kept || q_.prepare(sql);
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
    // a statement that failed is prepared afresh next time
    if (ok && c) keptSql_ = sql;
  }
  if (!ok) {
    fail(sql, showMsg, q_.lastError());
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

void TbtAdoQuery::fail(const QString& sql, bool showMsg, const QSqlError& error) {
  error_ = error.text();
  open_ = false;
  rowCount_ = 0;
  zandor::db::logError(QStringLiteral("sql"), error_ + QStringLiteral(" | ") + sql);
  zandor::db::Transaction::noteFailure(db_.connectionName());
  // a save that lost a deadlock is tried again before anyone is told
  const bool quiet = zandor::db::DeadlockWatch::noteFailure(db_.connectionName(), error.nativeErrorCode());
  if (showMsg && !quiet) {
    // a rule's refusal is said in the rule's own words; anything else is
    // the statement (without its values)
    const QString refusal = zandor::db::ruleRefusal(error);
    ShowMsgBox(refusal.isEmpty() ? QStringLiteral("系统数据出错:") + zandor::db::redactSql(sql) : refusal, QString(),
               -1);
  }
}

QSqlError TbtAdoQuery::lastSqlError() const { return sentError_.isValid() ? sentError_ : q_.lastError(); }

bool TbtAdoQuery::Send(const QString& sql) {
  begin(sql, {});
  // (no kept statement: the query's own is not used for this one)
  q_ = QSqlQuery(db_);
  PGconn* c = zandor::db::pgConnection(db_);
  if (c && PQsendQuery(c, sql.toUtf8().constData())) {
    sent_ = true;
    return true;
  }
  sentError_ = QSqlError(QStringLiteral("not sent"), c ? QString::fromUtf8(PQerrorMessage(c)).trimmed()
                                                       : QStringLiteral("no PostgreSQL connection"),
                         QSqlError::ConnectionError);
  fail(sql, false, sentError_);
  return false;
}

bool TbtAdoQuery::Running() {
  if (!sent_) return false;
  PGconn* c = zandor::db::pgConnection(db_);
  // (a lost connection is not running: Finish() then says why)
  return c && PQconsumeInput(c) && PQisBusy(c);
}

bool TbtAdoQuery::Finish() {
  if (!sent_) return false;
  sent_ = false;
  PGconn* c = zandor::db::pgConnection(db_);
  if (!c) {
    sentError_ = QSqlError(QStringLiteral("lost"), QStringLiteral("no PostgreSQL connection"), QSqlError::ConnectionError);
    fail(sql_, false, sentError_);
    return false;
  }
  zandor::TimedStage stage("statement");
  // every result is taken, so the connection answers the driver again; a
  // statement with none was taken by someone else (it is not known to have
  // run)
  int results = 0;
  while (PGresult* res = PQgetResult(c)) {
    ++results;
    const ExecStatusType st = PQresultStatus(res);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      rowsAffected_ = QString::fromLatin1(PQcmdTuples(res)).toInt();
    } else if (!sentError_.isValid()) {
      // as the driver words it, so that a rule's refusal reads the same
      const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      sentError_ = QSqlError(QStringLiteral("Unable to run the statement"),
                             QString::fromUtf8(PQresultErrorMessage(res)).trimmed(), QSqlError::StatementError,
                             state ? QString::fromLatin1(state) : QString());
    }
    PQclear(res);
  }
  if (results == 0 && !sentError_.isValid())
    sentError_ = QSqlError(QStringLiteral("no result"), QStringLiteral("the statement sent gave no result"),
                           QSqlError::StatementError);
  if (sentError_.isValid()) {
    rowsAffected_ = -1;
    fail(sql_, false, sentError_);
    return false;
  }
  return true;
}

QSqlQuery TbtAdoQuery::takeQuery() {
  // the model owns it from now on: it leaves the cache
  keptSql_.clear();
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

const QStringList& TbtAdoQuery::columnNames() const {
  if (names_.isEmpty() && open_) {
    const QSqlRecord r = q_.record();
    names_.reserve(r.count());
    for (int i = 0; i < r.count(); ++i) names_ << r.fieldName(i);
  }
  return names_;
}

QVariant TbtAdoQuery::value(const QString& field) const {
  if (!open_ || !q_.isValid()) return {};
  const QStringList& names = columnNames();
  // Column names compare without regard to case, as the SQL texts assume.
  qsizetype i = names.indexOf(field);
  if (i < 0)
    for (qsizetype k = 0; k < names.size(); ++k)
      if (names[k].compare(field, Qt::CaseInsensitive) == 0) {
        i = k;
        break;
      }
  return i < 0 ? QVariant() : q_.value(int(i));
}

QVariant TbtAdoQuery::value(int column) const {
  if (!open_ || !q_.isValid()) return {};
  return q_.value(column);
}

namespace zandor {

void dropKeptStatements(const QSqlDatabase& db) {
  if (StatementCache* c = cacheOf(db, false)) c->clear();
}

long long statementsSent() { return sentCount.load(); }

void setStatementTap(StatementTap tap) { statementTap = std::move(tap); }

StageListener* detail::stageListener = nullptr;

void setStageListener(StageListener* listener) { detail::stageListener = listener; }

int keptStatementCount(const QSqlDatabase& db) {
  StatementCache* c = cacheOf(db, false);
  return c ? c->count : 0;
}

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

namespace {
template <typename T>
QString arrayParam(const QList<T>& ids) {
  QStringList s;
  s.reserve(ids.size());
  for (T id : ids) s << QString::number(id);
  return u'{' + s.join(u',') + u'}';
}
}  // namespace
QString intArrayParam(const QList<long long>& ids) { return arrayParam(ids); }
QString intArrayParam(const QList<int>& ids) { return arrayParam(ids); }
QString textArrayParam(const QStringList& items) {
  QStringList quoted;
  quoted.reserve(items.size());
  for (QString v : items) {
    v.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    quoted << u'"' + v + u'"';
  }
  return u'{' + quoted.join(u',') + u'}';
}

std::optional<bool> CheckOperatorPassword(const QString& operatorId, const QString& password, bool showMsg) {
  const SecretResult r =
      RunSecretSQL(db::main(), QStringLiteral("select zandor_check_password($1, $2)"), {operatorId, password}, showMsg);
  if (!r.ok) return std::nullopt;
  return r.value == QStringLiteral("t");
}

}  // namespace zandor
