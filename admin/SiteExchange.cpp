// A run of the site exchange: the engine's life, its locks, the run's
// transactions and steps in order, and the counts of the count commands.
// The steps themselves are in SiteExchangeCopy.cpp and
// SiteExchangeDeletions.cpp, the marks in SiteExchangeMarks.cpp, the other
// site in SiteExchangePeer.cpp, the tables in SiteExchangeTables.cpp.
#include "admin/SiteExchange.h"
#include "admin/ReceivedRows.h"
#include "admin/SiteExchangeParts.h"

#include <algorithm>
#include <utility>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::admin {

using namespace exchange;

SiteExchange::SiteExchange(QSqlDatabase local, QString localCode, bool sameCodeAllowed)
    : local_(std::move(local)), localCode_(std::move(localCode)), sameCodeAllowed_(sameCodeAllowed) {}

SiteExchange::~SiteExchange() {
  releaseLocks();
  if (!peerConnection_.isEmpty()) {
    peer_ = QSqlDatabase();
    dropKeptStatements(QSqlDatabase::database(peerConnection_, false));
    QSqlDatabase::removeDatabase(peerConnection_);
  }
}

bool SiteExchange::takeLocks(QString* message) {
  auto tryLock = [](QSqlDatabase db) {
    TbtQuery q(db);
    return q.OpenSQL(QStringLiteral("select pg_try_advisory_lock(?)"), {kLockKey}) &&
           q.value(0).toBool();
  };
  if (!tryLock(local_)) {
    if (message) *message = kExchangeBusy;
    return false;
  }
  if (!tryLock(peer_)) {
    TbtQuery(local_).RunSQL(QStringLiteral("select pg_advisory_unlock(?)"), {kLockKey});
    if (message) *message = kExchangeBusy;
    return false;
  }
  locked_ = true;
  return true;
}

void SiteExchange::releaseLocks() {
  if (!locked_) return;
  locked_ = false;
  if (local_.isOpen()) TbtQuery(local_).RunSQL(QStringLiteral("select pg_advisory_unlock(?)"), {kLockKey});
  if (peer_.isOpen()) TbtQuery(peer_).RunSQL(QStringLiteral("select pg_advisory_unlock(?)"), {kLockKey});
}

namespace {

// The transaction that writes the rows is a bulk step at the site it writes
// (this one when receiving, the other when sending): a merge, a cleanup or
// a stocktake's begin or end there waits for it, and it waits for them
// before it writes anything, so no received line names a book or client
// merged away under it, and the merges it replays itself go on under the
// same lock. The clerks' saves never take that lock and do not wait for it.
bool beginApplying(QSqlDatabase dst, const Sql& exchanging, QString* err) {
  return runOn(dst, Sql() << QStringLiteral("select zandor_bulk_begin('数据交换')"), err) && runOn(dst, exchanging, err);
}

}  // namespace

ExchangeResult SiteExchange::run(ExchangeDirection dir, const QStringList& steps, const QDateTime& from,
                                 const QDateTime& to, int stockLib) {
  ExchangeResult r;
  if (!peer_.isOpen()) {
    r.error = kPeerNotReady;
    return r;
  }
  if (!takeLocks(&r.error)) return r;
  const bool send = dir == ExchangeDirection::Send;
  QSqlDatabase src = send ? local_ : peer_;
  QSqlDatabase dst = send ? peer_ : local_;
  const QString localShop = localShop_.value_or(QString());
  const QString peerShop = peerShop_.value_or(QString());
  const Sides sd{send ? localCode_ : peerCode_, send ? peerCode_ : localCode_, send ? localShop : peerShop,
                 send ? peerShop : localShop};
  QVariantMap fp{{QStringLiteral("from"), from},
                 {QStringLiteral("to"), to.addSecs(1)},
                 {QStringLiteral("lib"), stockLib}};
  QString err;
  struct Unlock {
    SiteExchange* self;
    ~Unlock() { self->releaseLocks(); }
  } unlock{this};
  // (left after the run's transactions, which may have read the tables)
  struct EndStaging {
    SiteExchange* self;
    ~EndStaging() { self->endStaging(); }
  } staging{this};
  stagingRefused_ = false;

  // The list of what went is a table of the database (not of this session)
  // so that the marks can be set by several connections at once; one run at
  // a time holds a database (the exchange's lock), so one list serves. A
  // login that may not make tables there (not the database's owner) keeps
  // the list in its session and sets the marks alone.
  const QString sentColumns =
      QStringLiteral(" zx_sent (tbl text not null, k text not null, xm xid not null, part integer not null default 0)");
  sharedSentList_ = runOn(src, Sql() << QStringLiteral("create unlogged table if not exists") + sentColumns, &err) &&
                    runOn(src, Sql() << QStringLiteral("alter table zx_sent add column if not exists part integer not null default 0"),
                          &err);
  sentRows_.clear();
  takes_.clear();
  nextPart_ = 0;
  if ((!sharedSentList_ && !runOn(src, Sql() << QStringLiteral("create temp table if not exists") + sentColumns, &err)) ||
      // the marks' index is made for them (built whole, it costs a fraction
      // of keeping it up while millions of keys are taken)
      !runOn(src,
             Sql() << (sharedSentList_ ? QStringLiteral("drop index if exists zx_sent_part")
                                       : QStringLiteral("drop index if exists pg_temp.zx_sent_part")),
             &err) ||
      !runOn(src, Sql() << QStringLiteral("create temp table if not exists zx_sentdel (id bigint not null, key1 text, "
                                         "seq_no integer, key2 text)"),
             &err) ||
      !runOn(src, Sql() << QStringLiteral("truncate zx_sent, zx_sentdel"), &err) ||
      // the keys the kept figures ask about, row by row, while the list
      // grows: a few tables' keys, kept up cheaply as they are taken
      !runOn(src, Sql() << QStringLiteral("create index if not exists zx_sent_waiting on zx_sent (tbl, k) where tbl in (") +
                               kWaitingTables + QStringLiteral(")"),
             &err)) {
    db::logError(QStringLiteral("site exchange"), err);
    r.error = kPeerNotReady;
    return r;
  }
  // Each step analyses the list for its join: a small sample tells a large
  // take from a small one, where the full one read 30,000 rows of the whole
  // run's list each time. (Left as it is where the login does not own the
  // list: it is a figure for the planner only.)
  {
    QString ignored;
    runOn(src,
          Sql() << QStringLiteral("alter table zx_sent alter tbl set statistics 10, alter k set statistics 10, "
                                  "alter xm set statistics 10, alter part set statistics 10"),
          &ignored);
  }
  // What a run that did not end well marked is taken back before anything
  // is selected (see EarlyMarks). Where that cannot be done (a database
  // set up before the marks were noted), the rows are marked after the
  // other site's commit, as they were then.
  const bool earlyMarks = sharedSentList_ && runOn(src, Sql() << QStringLiteral("select zandor_exchange_unmark()"), &err);
  if (sharedSentList_ && !earlyMarks) db::logError(QStringLiteral("site exchange marking"), err);
  // A run that loses a deadlock to a clerk's save here is rolled back whole
  // and tried again, as a save is.
  for (int attempt = 1;; ++attempt) {
    db::DeadlockWatch watch(dst);
    const auto again = [&] {
      if (!watch.hit() || attempt >= db::kDeadlockAttempts) return false;
      db::logError(QStringLiteral("site exchange"), QStringLiteral("lost a deadlock, attempt %1").arg(attempt));
      r = ExchangeResult();
      sentRows_.clear();
      return true;
    };
    db::Transaction readTx(src);
    db::Transaction writeTx(dst);
    // (left before the transactions, so a run that failed has taken its
    // marks back, as EarlyMarks does when it goes, before the next attempt
    // selects)
    struct EarlyEnd {
      std::shared_ptr<EarlyMarks>& marks;
      bool kept = false;
      ~EarlyEnd() {
        if (!kept) marks.reset();
      }
    } earlyEnd{early_};
    if (earlyMarks)
      early_ = std::make_shared<EarlyMarks>(src.connectionName(), std::clamp(earlyMarkConnections, 1, 8), sideConnections());
    // The receiving site's rules act on every received row (stock, members'
    // and clients' accounts); what they and the exchange write keeps its
    // flag and time there, so it does not travel back.
    Sql exchanging;
    exchanging << QStringLiteral("select set_config('zandor.exchanging', 'on', true), set_config('zandor.exchange_site', ");
    exchanging.bind(sd.srcCode);
    exchanging << QStringLiteral(", true), set_config('zandor.exchange_shop', ");
    exchanging.bind(sd.srcShop);
    exchanging << QStringLiteral(", true), set_config('zandor.exchange_lib', ");
    exchanging.bind(QString::number(stockLib));
    exchanging << QStringLiteral(", true)");
    Sql memory;
    if (!runWorkMem.isEmpty()) {
      memory << QStringLiteral("select set_config('work_mem', ");
      memory.bind(runWorkMem);
      memory << QStringLiteral(", true)");
      exchanging << QStringLiteral(", set_config('work_mem', ");
      exchanging.bind(runWorkMem);
      exchanging << QStringLiteral(", true)");
    }
    if (!runOn(src, Sql() << QStringLiteral("set transaction isolation level repeatable read"), &err) ||
        (!runWorkMem.isEmpty() && !runOn(src, memory, &err)) ||
        // (each statement sees what was committed before it: the rows copied
        // ahead by the staging connection, whatever the server's default)
        !runOn(dst, Sql() << QStringLiteral("set transaction isolation level read committed"), &err) ||
        !beginApplying(dst, exchanging, &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_orders (o text) on commit delete rows"), &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_porders (o text) on commit delete rows"), &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_heads (tbl text, k text) on commit delete rows"),
               &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_older (tbl text, k text) on commit delete rows"),
               &err) ||
        !runOn(dst, Sql() << QStringLiteral("create temp table if not exists zx_deliv (o text, q integer, fo text, oseq integer) "
                                           "on commit delete rows"),
               &err)) {
      db::logError(QStringLiteral("site exchange"), err);
      r.error = kPeerNotReady;
      if (again()) continue;
      return r;
    }
    int done = 0;
    bool copied = true;
    // the keys of the steps taken while the other site wrote a step before
    // them, by their place in the run
    QHash<int, StepTake> ahead;
    // the rows of the steps copied across while the other site wrote a
    // step before them, by their place in the run
    QHash<int, qint64> staged;
    // the steps whose keys the marks have, and those queued for marking
    QSet<int> keysHanded;
    QSet<int> marksQueued;
    for (int k = 0; k < steps.size(); ++k) {
      const ExchangeTable* t = exchangeTable(steps[k]);
      if (!t) continue;
      if (stepStarted) stepStarted(t->table, done, steps.size());
      // While the other site writes this step's rows, this side hands the
      // step's keys over to the marks, takes the keys of every step still
      // to come (each in the run's one snapshot, so whenever it is taken)
      // and copies the rows of the next large one across, and of the large
      // ones after it as long as the other site is still writing: the two
      // sites no longer wait for each other there. (Taken one step ahead
      // only, most keys were taken beside a step of a few rows; copied all
      // beside such a step, every later step's rows made the other site wait
      // for them all, and were written there twice.)
      int take = -1;
      const auto handKeys = [&](int step, int takeAt) {
        if (!early_ || keysHanded.contains(step) || takeAt < 0 || takes_[takeAt].rows <= 0) return true;
        if (!early_->copyKeys(src, takes_[takeAt].firstPart, takes_[takeAt].rows, qMax(1, markPartRows), &err)) {
          db::logError(QStringLiteral("site exchange marking"), err);
          r.error = stepFailed(takes_[takeAt].table);
          return false;
        }
        keysHanded.insert(step);
        return true;
      };
      const auto meanwhile = [&](const std::function<bool()>& writing) {
        if (!handKeys(k, take)) return false;
        for (int j = k + 1; j < steps.size(); ++j) {
          const ExchangeTable* later = exchangeTable(steps[j]);
          if (!later || ahead.contains(j)) continue;
          std::optional<StepTake> taken = takeStep(src, sd, *later, later->kind == ExchangeKind::Stock, fp, r);
          if (!taken) return false;
          ahead.insert(j, *taken);
        }
        bool next = true;
        for (int j = k + 1; j < steps.size() && stageAheadRows > 0; ++j) {
          const ExchangeTable* later = exchangeTable(steps[j]);
          if (!later || !ahead.contains(j) || ahead[j].rows < stageAheadRows) continue;
          const bool isNext = std::exchange(next, false);
          // (a table twice in the steps is staged once: its staging table
          // may be in use by then)
          if (staged.contains(j) || std::any_of(staged.keyBegin(), staged.keyEnd(),
                                                [&](int i) { return exchangeTable(steps[i]) == later; }))
            continue;
          if (!isNext && !writing()) break;
          const std::optional<qint64> rows = stageAhead(src, dst, sd, *later, ahead[j], r);
          if (!rows) return false;
          if (*rows < 0) break;
          staged.insert(j, *rows);
          // Its rows are at the other site now, so they may be marked; but
          // not the stock rows, which leave out there the rows of books it
          // does not have yet (and unlist them here, to travel again).
          if (later->kind != ExchangeKind::Stock && !handKeys(j, ahead[j].index)) return false;
        }
        return true;
      };
      std::optional<StepTake> mine;
      if (const auto it = ahead.constFind(k); it != ahead.cend()) mine = *it;
      std::optional<qint64> stagedRows;
      if (const auto it = staged.constFind(k); it != staged.cend()) stagedRows = *it;
      if (!(copied = copyStep(src, dst, sd, *t, t->kind == ExchangeKind::Stock, fp, r, mine, stagedRows, meanwhile,
                              &take)))
        break;
      // The step's rows are marked once the other site has written them,
      // and so are the rows of the later steps already copied across, the
      // one it writes last first: all while it writes the next steps.
      // (Marked while it wrote the same rows, its writing met the marks'
      // writing in the log; the copied rows' marks left until their own
      // step was written were the last 20 s of a large send.)
      if (early_ && take >= 0 && !(copied = handKeys(k, take))) break;
      const auto queueMarks = [&](int j, int at) {
        if (!keysHanded.contains(j) || marksQueued.contains(j) || at < 0) return;
        marksQueued.insert(j);
        early_->queue(takes_[at].firstPart, takes_[at].rows, qMax(1, markPartRows), takes_[at].table);
      };
      queueMarks(k, take);
      for (int j = int(steps.size()) - 1; j > k; --j) queueMarks(j, ahead.value(j).index);
      ++done;
    }
    if (!copied) {
      r.progress.clear();
      r.rows = 0;
      if (again()) continue;
      return r;
    }
    if (r.older > 0) r.progress << olderRowsLine(r.older);
    if (!rederiveDeliveries(dst, &err)) {
      db::logError(QStringLiteral("site exchange deliveries"), err);
      r.progress.clear();
      r.rows = 0;
      r.error = stepFailed(QStringLiteral("SAL_ORDERDETAIL"));
      if (again()) continue;
      return r;
    }
    if (!writeTx.commit()) {
      db::logError(QStringLiteral("site exchange commit"), writeTx.errorString());
      r.progress.clear();
      r.rows = 0;
      r.error = QStringLiteral("数据交换失败，这次交换的数据一条也没有写入，下次会全部重新交换。");
      if (again()) continue;
      return r;
    }
    earlyEnd.kept = true;
    readTx.commit();
    break;
  }
  // (the copies ahead are not kept through the marks)
  endStaging();
  r.ok = true;
  if (markingStarted) markingStarted();
  // Mark exactly the rows that went across and have not changed since: one
  // statement per table, the tables spread over a few connections of their
  // own (marking a large site's rows is an update of every one of them, and
  // its tables do not touch each other while the rules are off).
  if (!(early_ ? endEarlyMarks(src) : markSent(src)))
    r.markWarning = QStringLiteral("数据已传送，但未能标记为已传送，下次会重新传送。");
  return r;
}

std::optional<QVector<QPair<QString, qint64>>> SiteExchange::count(ExchangeDirection dir, const QDateTime& from,
                                                                  const QDateTime& to, QString* error, int stockLib) {
  const bool send = dir == ExchangeDirection::Send;
  QSqlDatabase src = send ? local_ : peer_;
  const QString code = send ? localCode_ : peerCode_;
  // the stock a send moves: the sending shop's one warehouse
  const QString shop = (send ? localShop_ : peerShop_).value_or(QString());
  QVector<QPair<QString, qint64>> out;
  for (const auto& t : exchangeTables()) {
    if (t.countLabel.isEmpty()) continue;
    TableShape s;
    if (!shapeOf(src, t.table, s, error)) return std::nullopt;
    Sql q;
    q << QStringLiteral("select count(*) from ") + t.table + QStringLiteral(" t where");
    q.append(exchangeFilter(t, s.hasStoreNo1, t.kind == ExchangeKind::Stock, code, from, to.addSecs(1), stockLib,
                            shop, true));
    TbtQuery c(src);
    if (!c.OpenSQL(q.text, q.params)) {
      if (error) *error = QStringLiteral("系统数据出错:") + db::redactSql(q.text);
      return std::nullopt;
    }
    const qint64 n = c.value(0).toLongLong();
    if (n > 0) out.append({t.countLabel, n});
  }
  return out;
}

}  // namespace zandor::admin
