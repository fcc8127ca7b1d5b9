// The marks of what a run sent: made while the run goes on (EarlyMarks)
// or once the other site has committed, on a few connections of their own.
#include "admin/SiteExchange.h"
#include "admin/SiteExchangeParts.h"

#include <QSqlError>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "foundation/Db.h"
#include "foundation/PgCopy.h"
#include "foundation/Query.h"

namespace zandor::admin {

using namespace exchange;

namespace exchange {

// `work` on a connection of its own, cloned from the connection `from`,
// opened, used and closed in a thread of the pool; the error it met, or an
// empty text.
QFuture<QString> onClone(const QString& from, std::function<QString(QSqlDatabase)> work, QThreadPool* pool) {
  return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [from, work = std::move(work)]() -> QString {
    const QString name = QStringLiteral("zandor_exchange_side_") + QUuid::createUuid().toString(QUuid::Id128);
    QString e;
    {
      QSqlDatabase db = QSqlDatabase::cloneDatabase(from, name);
      if (!db.open())
        e = db.lastError().text();
      else
        e = work(db);
      dropKeptStatements(db);
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return e;
  });
}

}  // namespace exchange

namespace {

// The marks of the exchange's own session: nothing travels back because of
// them, and no rule acts on them.
bool beginMarking(QSqlDatabase db, QString* err) {
  // A part's keys are looked up one by one by the table's key: a hash of the
  // whole table for each part would read it once per part. zandor.marking
  // tells the kept sums that these updates change the flag alone.
  return runOn(db, Sql() << QStringLiteral("select set_config('zandor.triggers_off', 'on', true), "
                                           "set_config('zandor.exchanging', 'on', true), "
                                           "set_config('zandor.marking', 'on', true), "
                                           "set_config('enable_hashjoin', 'off', true), "
                                           "set_config('enable_mergejoin', 'off', true)"),
               err);
}

}  // namespace

EarlyMarks::~EarlyMarks() {
  if (!finished) finish(false);
  if (!keysName.isEmpty()) {
    {
      QSqlDatabase keys = QSqlDatabase::database(keysName, false);
      dropKeptStatements(keys);
      keys.close();
    }
    QSqlDatabase::removeDatabase(keysName);
  }
}

bool EarlyMarks::open(QString* err) {
  keysName = QStringLiteral("zandor_exchange_keys_") + QUuid::createUuid().toString(QUuid::Id128);
  QSqlDatabase keys = QSqlDatabase::cloneDatabase(source, keysName);
  if (!keys.open()) {
    if (err) *err = keys.lastError().text();
    return false;
  }
  // (the part numbers only grow, so their index is written at its end)
  return runOn(keys,
               Sql() << QStringLiteral("create unlogged table if not exists zx_mark (tbl text not null, k text not null, "
                                       "xm xid not null, part integer not null)"),
               err) &&
         runOn(keys, Sql() << QStringLiteral("truncate zx_mark"), err) &&
         runOn(keys,
               Sql() << QStringLiteral("create index if not exists zx_mark_part on zx_mark (part)"),
               err);
}

bool EarlyMarks::copyKeys(QSqlDatabase src, int firstPart, qint64 rows, int partRows, QString* err) {
  if (keysName.isEmpty() && !open(err)) return false;
  QSqlDatabase keys = QSqlDatabase::database(keysName, false);
  qint64 moved = 0;
  return db::copyRows(src,
                      // (the list may hold the next step's keys already)
                      QStringLiteral("copy (select tbl, k, xm, part from zx_sent where part between ") +
                          QString::number(firstPart) + QStringLiteral(" and ") +
                          QString::number(firstPart + rows / partRows) + QStringLiteral(") to stdout"),
                      keys, QStringLiteral("copy zx_mark (tbl, k, xm, part) from stdin"), 100000, {}, &moved, err);
}

void EarlyMarks::queue(int firstPart, qint64 rows, int partRows, const QString& table) {
  {
    std::lock_guard lock(m);
    for (qint64 part = 0; part <= rows / partRows; ++part) parts.emplace_back(table, firstPart + int(part));
    partsLeft[table] += int(rows / partRows) + 1;
    queued += rows;
  }
  ready.notify_all();
  // a marker for each part's worth of rows so far (a run of a few rows
  // opens one connection, not one per table)
  startMarkers(int(std::min<qint64>(markers, queued / partRows + 1)));
}

void EarlyMarks::startMarkers(int upTo) {
  while (running.size() < upTo) running << onClone(source, [this](QSqlDatabase db) { return work(db); }, &pool);
}

QString EarlyMarks::work(QSqlDatabase db) {
  for (;;) {
    QPair<QString, int> part;
    {
      std::unique_lock lock(m);
      ready.wait(lock, [this] { return dropped || closed || !parts.empty(); });
      if (dropped || parts.empty()) return {};
      part = parts.front();
      parts.pop_front();
    }
    QString e;
    if (!SiteExchange::markTables(db, {part}, false, &e, QStringLiteral("zx_mark"), true))
      return e.isEmpty() ? QStringLiteral("marking failed") : e;
    std::lock_guard lock(m);
    --partsLeft[part.first];
  }
}

QStringList EarlyMarks::markedTables() {
  std::lock_guard lock(m);
  QStringList done;
  for (auto it = partsLeft.cbegin(); it != partsLeft.cend(); ++it)
    if (it.value() == 0) done << it.key();
  return done;
}

bool EarlyMarks::finish(bool kept) {
  finished = true;
  qint64 left = 0;
  {
    std::lock_guard lock(m);
    closed = true;
    dropped = !kept;
    left = qint64(parts.size());
  }
  ready.notify_all();
  // what is left to mark once the other site has committed, on every
  // connection the marks may have
  if (kept && left > 0) startMarkers(int(std::min<qint64>(lateMarkers, left)));
  bool ok = true;
  for (QFuture<QString>& f : running) {
    const QString e = f.result();
    if (!e.isEmpty()) {
      db::logError(QStringLiteral("site exchange marking"), e);
      ok = false;
    }
  }
  running.clear();
  {
    std::lock_guard lock(m);
    // parts no marker got to (every marker stopped at an error)
    if (!parts.empty()) ok = false;
    parts.clear();
  }
  if (keysName.isEmpty()) return kept;  // nothing was taken
  QSqlDatabase keys = QSqlDatabase::database(keysName, false);
  QString err;
  // The other site has every row: the marks stand, and the next run takes
  // none of them back. Otherwise they are taken back now; should that fail,
  // the next run does it before it selects anything.
  if (!runOn(keys,
             Sql() << (kept ? QStringLiteral("delete from sys_exchmark") : QStringLiteral("select zandor_exchange_unmark()")),
             &err))
    db::logError(QStringLiteral("site exchange marking"), err);
  runOn(keys, Sql() << QStringLiteral("truncate zx_mark"), &err);
  return ok && kept;
}

// The marks of `parts` on db, each part in a transaction of its own: the
// rows went across already, so a part marked stays right whatever becomes
// of the next, and a clerk's save that meets a row being marked waits for
// one part, not for the whole send. `deletions` marks the deletions sent as
// well (their list is this session's own).
bool SiteExchange::markTables(QSqlDatabase db, const QVector<MarkPart>& parts, bool deletions, QString* err,
                              const QString& list, bool noted) {
  auto inTransaction = [&](const Sql& m) {
    db::Transaction tx(db);
    if (!beginMarking(db, err) || !runOn(db, m, err)) return false;
    if (!tx.commit()) {
      if (err) *err = tx.errorString();
      return false;
    }
    return true;
  };
  if (deletions &&
      !inTransaction(Sql() << QStringLiteral("update sys_exchdel x set tranflag = '1' from zx_sentdel s where x.id = s.id")))
    return false;
  QMap<QString, TableShape> shapes;
  for (const auto& [table, part] : parts) {
    if (!shapes.contains(table) && !shapeOf(db, table, shapes[table], err)) return false;
    const TableShape& ss = shapes[table];
    Sql m;
    if (noted) {
      // the part's transaction, so that its marks can be taken back
      m << QStringLiteral("with noted as (insert into sys_exchmark (xid, tbl) values (pg_current_xact_id()::text::bigint, ");
      m.bind(table);
      m << QStringLiteral(")) ");
    }
    m << QStringLiteral("update ") + table + QStringLiteral(" t set tranflag = '1' from ") + list +
             QStringLiteral(" s where s.tbl = ");
    m.bind(table);
    m << QStringLiteral(" and s.part = ");
    m.bind(part);
    m << QStringLiteral(" and t.") + ss.pk + QStringLiteral(" = s.k::") + ss.pkType + QStringLiteral(" and t.xmin = s.xm");
    if (!inTransaction(m)) return false;
  }
  return true;
}

int SiteExchange::sideConnections() const { return sharedSentList_ ? std::clamp(markConnections, 1, 8) : 1; }

// A large send's marks leave the planner's figures of a table saying that
// nearly every row waits to be sent, so the next send's selection read the
// whole table instead of its index of unsent rows until the server analysed
// the table again by itself (at a million books the first send with nothing
// new took 8 s, the next one a fraction of it). A table that sent many rows
// is analysed right after its marks. Failing here leaves nothing wrong (a
// login that does not own the tables is not let analyse them and is told
// so in a warning).
//
// The tables are analysed side by side, the first on this connection, as
// their marks were made (one after another they took 2 s at a million
// books).
//
// A mark leaves the row's old entry in the table's index of unsent rows
// until the table is vacuumed: the next send's selection walked every one
// of them to its row and found it marked (a busy shop's year, 8.2 million
// rows: its first send with nothing new took 4.6 - 6.5 s, the next 1 - 2 s;
// with this walk, which the large send pays with about 11 s, 3.2 s).
// Each such table's index is walked once here, entry by entry (a walk that
// meets a dead row marks its entry dead, which a bitmap of the same rows
// would not), so the next selection skips them.
QVector<QFuture<QString>> SiteExchange::readyTables(QSqlDatabase src, const QStringList& except, bool here) {
  QVector<QPair<QString, qint64>> tables;
  for (auto it = sentRows_.cbegin(); it != sentRows_.cend(); ++it)
    if (it.value() >= largeSendRows && !except.contains(it.key())) tables.append({it.key(), it.value()});
  // the largest first, each to the connection with the fewest rows so far
  // (in the order of their names the catalogue and the sales lines met on
  // one connection, and the walks took as long as both)
  std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const int side = sideConnections();
  QVector<QStringList> groups(side);
  QVector<qint64> load(side, 0);
  for (const auto& [table, rows] : std::as_const(tables)) {
    const int i = int(std::min_element(load.cbegin(), load.cend()) - load.cbegin());
    groups[i] << table;
    load[i] += rows;
  }
  const auto analyse = [](QSqlDatabase db, const QStringList& names) {
    QString e;
    for (const QString& t : names) {
      if (!runOn(db, Sql() << QStringLiteral("analyze ") + t, &e)) return e;
      db::Transaction tx(db);
      if (!runOn(db,
                 Sql() << QStringLiteral("select set_config('enable_seqscan', 'off', true), "
                                         "set_config('enable_bitmapscan', 'off', true), "
                                         "set_config('enable_indexonlyscan', 'off', true)"),
                 &e) ||
          !runOn(db, Sql() << QStringLiteral("select count(*) from ") + t +
                                  QStringLiteral(" where coalesce(tranflag, '') <> '1'"),
                 &e))
        return e;
      tx.commit();
    }
    return QString();
  };
  QVector<QFuture<QString>> others;
  for (int i = here ? 1 : 0; i < side; ++i)
    if (!groups[i].isEmpty())
      others << onClone(src.connectionName(), [analyse, names = groups[i]](QSqlDatabase db) { return analyse(db, names); });
  if (here) logReadied({}, analyse(src, groups[0]));
  return others;
}

void SiteExchange::logReadied(QVector<QFuture<QString>> started, const QString& error) {
  QStringList errors{error};
  for (QFuture<QString>& f : started) errors << f.result();
  for (const QString& e : std::as_const(errors))
    if (!e.isEmpty()) db::logError(QStringLiteral("site exchange marking"), e);
}

void SiteExchange::readyNextSelection(QSqlDatabase src) { logReadied(readyTables(src, {}, true)); }

bool SiteExchange::markSent(QSqlDatabase src) {
  QString err;
  // the parts of the tables that sent rows (the n-th row of a take is in
  // its first part + n / markPartRows), the largest first
  QVector<QPair<MarkPart, qint64>> sent;
  const qint64 per = qMax(1, markPartRows);
  for (const SentTake& take : std::as_const(takes_)) {
    const qint64 n = take.rows;
    for (qint64 part = 0; part <= n / per; ++part) {
      const qint64 rows = std::min(n, (part + 1) * per - 1) - std::max<qint64>(1, part * per) + 1;
      if (rows > 0) sent.append({{take.table, take.firstPart + int(part)}, rows});
    }
  }
  std::stable_sort(sent.begin(), sent.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // A summary of each few pages' part numbers (the list lies in their
  // order): built in one read of the list, where a sorted index of millions
  // of keys took seconds of its own.
  if (!sent.isEmpty() &&
      !runOn(src,
             Sql() << QStringLiteral("create index if not exists zx_sent_part on zx_sent using brin (part) "
                                     "with (pages_per_range = 4)"),
             &err)) {
    db::logError(QStringLiteral("site exchange marking"), err);
    return false;
  }
  // Each part to the connection with the fewest rows so far. A mark is an
  // update of a row and of each of its indexes' entries, and a large site's
  // first send marks millions of rows: one connection alone took as long as
  // half of the rest of the run.
  const int markers = sideConnections();
  QVector<QVector<MarkPart>> groups(markers);
  QVector<qint64> load(markers, 0);
  for (const auto& [part, rows] : sent) {
    const int i = int(std::min_element(load.cbegin(), load.cend()) - load.cbegin());
    groups[i] << part;
    load[i] += rows;
  }
  // The first group on this connection, with the deletions' marks; the
  // others on connections of their own, opened, used and closed in their
  // threads.
  QVector<QFuture<QString>> others;
  for (int i = 1; i < markers; ++i) {
    if (groups[i].isEmpty()) continue;
    const QVector<MarkPart> tables = groups[i];
    others << onClone(src.connectionName(), [tables](QSqlDatabase db) {
      QString e;
      if (!markTables(db, tables, false, &e) && e.isEmpty()) e = QStringLiteral("marking failed");
      return e;
    });
  }
  bool ok = markTables(src, groups[0], true, &err);
  for (QFuture<QString>& f : others) {
    const QString e = f.result();
    if (!e.isEmpty()) {
      db::logError(QStringLiteral("site exchange marking"), e);
      ok = false;
    }
  }
  if (!ok && !err.isEmpty()) db::logError(QStringLiteral("site exchange marking"), err);
  if (ok) readyNextSelection(src);
  // the list is not kept between runs
  runOn(src, Sql() << QStringLiteral("truncate zx_sent"), &err);
  return ok;
}

bool SiteExchange::endEarlyMarks(QSqlDatabase src) {
  // The tables marked whole while the other site wrote are readied beside
  // the marks still to make (the run's snapshot, which kept their rows' old
  // versions alive, has ended): the catalogue's walk took 6 s after the
  // marks of a busy shop's sales lines.
  const QStringList marked = early_->markedTables();
  QStringList unmarked;
  for (const QString& t : sentRows_.keys())
    if (!marked.contains(t)) unmarked << t;
  QVector<QFuture<QString>> beside = readyTables(src, unmarked, false);
  bool ok = early_->finish(true);
  early_.reset();
  QString err;
  if (!markTables(src, {}, true, &err)) {
    db::logError(QStringLiteral("site exchange marking"), err);
    ok = false;
  }
  if (ok) logReadied(readyTables(src, marked, true));
  logReadied(beside);
  // the list is not kept between runs
  runOn(src, Sql() << QStringLiteral("truncate zx_sent"), &err);
  return ok;
}

}  // namespace zandor::admin
