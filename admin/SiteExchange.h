#pragma once
// The site exchange of a chain: each site's database sends the rows its own
// department created to the other site's database and receives the rows the
// other site created. The engine is a plain class over two connections, so
// tests drive it without the window.
//
// A run is safe to stop at any moment and to repeat:
//  - it takes the keys to move once (one snapshot of the source), streams
//    the rows with COPY into a staging table at the destination and writes
//    them there with one update and one insert per table, all in one
//    transaction, and only after that transaction committed marks exactly
//    those rows as sent at the source (a row changed again meanwhile stays
//    unmarked and travels again);
//  - a run that stops half-way leaves nothing at the destination and nothing
//    marked, and the next run sends it all; a repeat writes the same rows
//    again instead of doubling them;
//  - one run at a time: a second run touching either database is refused.
// What it writes:
//  - never a row of the destination's own department: a received row whose
//    key such a row holds stops the run (ownRowsHeldText), nothing written,
//    also between two databases of one department code (there every row is
//    the destination's own); a line of a bill of the destination's own
//    coming back (its table files read at the other site) is left as it is;
//  - never between two databases of one shop number: their bill numbers
//    would be the same (kSameShop);
//  - through the destination's own rules, which stay on, so stock and the
//    accounts of members and clients follow the received bills; the figures
//    those rules keep on a member or client row are never overwritten;
//  - deletions: rows the source deleted (its SYS_EXCHDEL) are deleted at
//    the destination, before the rows of the same table arrive;
//  - stock rows of the sending shop only (their department is the shop
//    number), those of the chosen warehouse that changed since last sent.
#include <QDateTime>
#include <QFuture>
#include <QSqlDatabase>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace zandor::admin {

enum class ExchangeKind { Keyed, Lines, Stock };

struct ExchangeTable {
  QString table;       // upper case, as the other site names it
  QString orderBy;
  QString progress;    // added after a copy step moved rows; empty: counted only
  QString countLabel;  // put before the count of the count commands
  ExchangeKind kind = ExchangeKind::Keyed;
  QString header;      // a line table's header table (its department)
  QString lineKey;     // a line's key within its bill: SEQ_NO, or the bill a settlement line settles
  // The line's own STORE_NO1 says something else (a settlement line: the
  // settled bill's department): its document's header alone decides whose it is.
  bool deptFromHeader = false;
};

// The exchanged tables: the 24 of the count list in that order, then those
// moved but not counted (no count label).
const QVector<ExchangeTable>& exchangeTables();
const ExchangeTable* exchangeTable(const QString& name);
inline const QString kStockStep = QStringLiteral("INV_LIBUP");
// The steps of the full send and the full receive: every exchanged table but
// the stock table (the rounding records after the settlement lines), the
// stock step last.
QStringList fullExchangeSteps();

struct PartialExchange {
  QString button;   // object name of the window's button
  QString caption;
  bool send = true;
  QStringList steps;
  QString logText;
};
const QVector<PartialExchange>& partialExchanges();

// The other site's server, as the window keeps it. The password lives in
// the data-source file (mode 0600) under the section kPeerDataSource, never
// in the settings table or the ini.
struct PeerSite {
  QString host;
  int port = 5432;
  QString database;
  QString user;
  QString password;
  int connectTimeout = 15;  // seconds (settings::PeerConnectTimeout)
};
inline const QString kPeerDataSource = QStringLiteral("zandor_peer_site");
PeerSite loadPeerSite();
bool savePeerSite(const PeerSite& peer, QString* error = nullptr);
// The databases of the other site's server that its login may connect to,
// for the window's chooser: asked of the typed database, or of the
// server's own one when that is not there (yet). nullopt with the message
// to show when the server cannot be reached.
std::optional<QStringList> peerDatabases(const PeerSite& peer, QString* message);

enum class ExchangeDirection { Send, Receive };

struct ExchangeResult {
  bool ok = false;
  QStringList progress;   // the steps' progress texts
  QString error;          // the message to show when !ok
  QString markWarning;    // marking failed after a good copy (rows travel again)
  qint64 rows = 0;
  qint64 older = 0;       // received rows left out: the version here is newer
};

struct EarlyMarks;
namespace exchange {
struct Sql;
}
// A table's columns and key as the exchange reads them (SiteExchangeParts.h).
struct TableShape;
struct StepTake;

class SiteExchange {
 public:
  // `local` is a connection of this site's own (not the main one: a run
  // holds transactions on it); the other site is opened by connectPeer().
  SiteExchange(QSqlDatabase local, QString localCode, bool sameCodeAllowed);
  ~SiteExchange();
  SiteExchange(const SiteExchange&) = delete;
  SiteExchange& operator=(const SiteExchange&) = delete;

  // Opens the other site and checks it before anything moves: reachable,
  // login accepted, the same schema for every exchanged table, a different
  // department code (unless allowed). False with the message to show.
  bool connectPeer(const PeerSite& peer, QString* message);
  // The same on a connection opened elsewhere (tests).
  bool usePeer(QSqlDatabase peer, QString* message);
  QString peerCode() const { return peerCode_; }
  QString peerRetailLib() const { return peerRetailLib_; }
  QSqlDatabase peer() const { return peer_; }

  // Runs the steps in the given order. `from` and `to` bound LASTUPTIME,
  // both inclusive to the second. `stockLib` is the warehouse of the stock step.
  ExchangeResult run(ExchangeDirection dir, const QStringList& steps, const QDateTime& from,
                     const QDateTime& to, int stockLib);
  // How many rows a run would select, per table of the count list
  // (department and flag filter for every table; of the stock, the sending
  // shop's warehouse `stockLib`, as the run's stock step); a row a run
  // marked before it was stopped counts as waiting, as the next run sends
  // it again. Only tables with rows. nullopt with `error` when a selection
  // failed.
  std::optional<QVector<QPair<QString, qint64>>> count(ExchangeDirection dir, const QDateTime& from,
                                                      const QDateTime& to, QString* error, int stockLib = 1);

  // Called every `batchRows` rows carried across and at the end of a table
  // (tests stop a run there by closing a connection; the window shows it).
  std::function<void(const QString& table, qint64 rowsSoFar)> afterBatch;
  // Called when a step begins: its table, the steps done, the steps in all.
  std::function<void(const QString& table, int done, int total)> stepStarted;
  // Called once the other site has committed, before the run waits for the
  // last of the sent rows' marks.
  std::function<void()> markingStarted;
  // Rows between two afterBatch calls. Rows stream across one at a time,
  // so memory stays bounded whatever this is.
  int batchRows = 2000;
  // Rows of one table marked sent by one statement in a transaction of its
  // own; the parts are shared out among the marking connections.
  int markPartRows = 50000;
  // Connections that mark the parts side by side (at most 8). Eight
  // marked a million-book send no faster than four (54 s against 51 s):
  // the catalogue's parts, each row written with its fifteen index entries,
  // decide when the marks end.
  int markConnections = 4;
  // Connections that mark while the other site is still writing: the whole
  // of its writing is theirs to mark in, and fewer of them write into the
  // server's log beside it. What is left after its commit is marked on all
  // markConnections.
  int earlyMarkConnections = 2;
  // A table that sent this many rows or more is analysed right after the
  // marks, so the next send's selection uses its index of unsent rows.
  qint64 largeSendRows = 10000;
  // A later step of this many rows or more is copied across while the other
  // site still writes an earlier one, into a table of its own there
  // (zx_stage_<table>, written by a connection of its own), so that its
  // step finds its rows waiting; 0: every step's rows are copied when its
  // step comes. A shop's first send copies millions of lines, and the other
  // site stood idle while they came.
  qint64 stageAheadRows = 10000;
  // The working memory of each sort and hash of the run's two transactions
  // (work_mem, for them only, e.g. "256MB"; empty: the server's own). A
  // site's first exchange joins millions of lines to their bills and books
  // in the receiving rules, which in the server's default 4 MB go to disk
  // in passes; 256 MB sent 975,500 rows no faster than 4 MB within the
  // spread of runs on a shared machine, so the server's own is kept until
  // a larger send shows a gain (exchange_bench: EXCHANGE_BENCH_WORKMEM).
  QString runWorkMem;

  static constexpr qint64 kLockKey = 0x5A5845584348LL;  // one exchange at a time

  // The rule every load of another site's rows follows (the exchange, the
  // data dump's 数据转入): a received row never takes the place of one of
  // this site's own. `staging` holds the received rows of `t` with the
  // columns of `t` at `db`; the result is up to five keys (a line: bill
  // number "/" sequence, a stock row: book "/" warehouse) of rows whose key
  // a row of this site holds, empty when there is none; nullopt with
  // `error` when the check itself failed. This site's own rows are those of
  // department `code` or without one (a line: whose bill is), and stock
  // rows of shop `shop`. `arrived` (tbl, k), when given, lists the bills
  // that arrived in the same load: their lines are not this site's own.
  static std::optional<QStringList> ownRowsHeld(QSqlDatabase db, const ExchangeTable& t, const QString& staging,
                                                const QString& code, const QString& shop, QString* error,
                                                const QString& arrived = {});

 private:
  // Department codes and shop numbers of the sending and the receiving side.
  struct Sides {
    QString srcCode, dstCode, srcShop, dstShop;
  };
  static bool shapeOf(QSqlDatabase db, const QString& table, TableShape& shape, QString* error);
  // Marks what the run sent (zx_sent, zx_sentdel at src) as sent.
  bool markSent(QSqlDatabase src);
  // Where the list of what went is a table other connections see, each
  // take's rows are marked while the run goes on (EarlyMarks in the .cpp);
  // after the other site's commit the run waits for them and marks the
  // deletions sent. False when some rows were left unmarked.
  bool endEarlyMarks(QSqlDatabase src);
  // Analyses each table that sent largeSendRows rows or more.
  void readyNextSelection(QSqlDatabase src);
  // The same for such tables but those of `except`: the first share on src
  // when `here` (waited for), the others on connections of their own,
  // returned running; logReadied waits for them and logs what failed.
  QVector<QFuture<QString>> readyTables(QSqlDatabase src, const QStringList& except, bool here);
  static void logReadied(QVector<QFuture<QString>> started, const QString& error = {});
  // The connections the marks and the analyses after them are shared
  // among: markConnections (1 to 8), or this one alone where the list of
  // what went is this session's own.
  int sideConnections() const;
  // A part of one table's sent rows (zx_sent.part), marked in one statement.
  using MarkPart = QPair<QString, int>;
  // `list`: the table of keys the parts are read from; `noted`: each
  // part's transaction noted in SYS_EXCHMARK (marks made before the other
  // site's commit).
  static bool markTables(QSqlDatabase db, const QVector<MarkPart>& parts, bool deletions, QString* err,
                         const QString& list = QStringLiteral("zx_sent"), bool noted = false);
  friend struct EarlyMarks;
  static std::optional<QString> shopOf(QSqlDatabase db);
  // One step: the keys taken (or `taken`, taken before), the rows staged
  // here and written. `meanwhile` runs at the sending site while this site
  // writes the step's new rows (the next step's keys taken); `takeIndex`:
  // the step's entry in takes_, -1 when it took nothing.
  // `staged`: the rows stageAhead copied for the step before it began.
  // `meanwhile` is told whether the other site still writes.
  bool copyStep(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t, bool stock,
                const QVariantMap& filterParams, ExchangeResult& r, std::optional<StepTake> taken,
                std::optional<qint64> staged,
                const std::function<bool(const std::function<bool()>& writing)>& meanwhile, int* takeIndex);
  // The sending site's part of a step before its rows go: its keys taken
  // into the run's list, their pending figures summed. nullopt when that
  // failed (r.error says why).
  std::optional<StepTake> takeStep(QSqlDatabase src, const Sides& sd, const ExchangeTable& t, bool stock,
                                   const QVariantMap& filterParams, ExchangeResult& r);
  // A later step's rows (its keys taken) copied from src into its staging
  // table at the receiving site `dst`, on the run's staging connection
  // there: the rows copied, -1 when that site keeps no staging tables (the
  // step's rows then come with their step), nullopt when the copy failed
  // (r.error says why; the run stops).
  std::optional<qint64> stageAhead(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t,
                                   const StepTake& take, ExchangeResult& r);
  // The staging tables dropped and their connection closed (the run's
  // transaction at the receiving site has ended).
  void endStaging();
  bool applyDeletions(QSqlDatabase src, QSqlDatabase dst, const Sides& sd, const ExchangeTable& t,
                      const TableShape& dstShape, const QVariantMap& filterParams, ExchangeResult& r);
  // The keys of the rows a step moves taken into the run's list (zx_sent;
  // `listKeys`: also into zx_keys); the rows, or -1 when that failed.
  qint64 takeKeys(QSqlDatabase src, const ExchangeTable& t, const TableShape& srcShape, const exchange::Sql& filter,
                  bool listKeys, ExchangeResult& r);
  bool takeLocks(QString* message);
  void releaseLocks();

  QSqlDatabase local_;
  QSqlDatabase peer_;
  QString peerConnection_;  // set when this object opened the peer itself
  QString localCode_;
  QString peerCode_;
  QString peerRetailLib_;
  std::optional<QString> localShop_;
  std::optional<QString> peerShop_;
  bool sameCodeAllowed_ = false;
  bool locked_ = false;
  bool sharedSentList_ = false;  // zx_sent is a table other connections see
  QMap<QString, qint64> sentRows_;  // rows of each table in zx_sent
  // Each table's keys taken into zx_sent: its first part and its rows.
  struct SentTake {
    QString table;
    int firstPart = 0;
    qint64 rows = 0;
  };
  QVector<SentTake> takes_;
  int nextPart_ = 0;  // the part number the next take starts with
  std::shared_ptr<EarlyMarks> early_;  // the marks made while the run goes on
  QString stageConnection_;     // the receiving site's staging connection, once opened
  bool stagingRefused_ = false;  // that site keeps no staging tables this run
  QStringList stageTables_;     // the staging tables made this run
};

// One command of the exchange window as a worker does it. Qt's database
// connections belong to the thread that opened them, so the job opens
// this site's own connection (a clone of `mainConnection`) and the other
// site's under names of its own in the calling thread, connects, runs or
// counts, and closes and removes both before it returns. A run is all or
// nothing at the receiving side whatever happens to the window meanwhile.
struct ExchangeJob {
  enum class Kind { Connect, Run, Count, Databases };
  Kind kind = Kind::Run;
  QString mainConnection;
  QString localCode;
  bool sameCodeAllowed = false;
  PeerSite peer;
  ExchangeDirection dir = ExchangeDirection::Send;
  QStringList steps;
  QDateTime from, to;
  int sendLib = 1;  // a send's stock warehouse; a receive takes the other site's default
};
struct ExchangeJobResult {
  bool connected = false;
  QString message;  // why connecting or counting failed
  ExchangeResult run;
  QVector<QPair<QString, qint64>> counts;
  bool counted = false;
  QStringList databases;  // Databases: the other server's databases
};
// `stepStarted` and `afterBatch` are the engine's (called on the job's thread).
ExchangeJobResult runExchangeJob(const ExchangeJob& job,
                                 const std::function<void(const QString& table, int done, int total)>& stepStarted = {},
                                 const std::function<void(const QString& table, qint64 rowsSoFar)>& afterBatch = {});

// Texts of the exchange.
inline const QString kPeerNotReady = QStringLiteral("对方数据库未设好,数据交换将终止!");
inline const QString kSameCode = QStringLiteral("部门代码相同，不能交换！");
// %1 the shop number both sites have
inline const QString kSameShop = QStringLiteral(
    "两个分店的店号相同（%1），单据号会重复，不能交换！请在其中一个分店的 系统设置 → 6.连锁设置 里选另一个部门代码"
    "（例如 20000000，即 2 号店、店号 02），输入执行密码后按“保存代码设置”。已有单据和库存的门店也可以这样改："
    "原有单据和对帐单号一起改用新店号重新编号（在单据查询里按原单号仍能查到），库存和新单据也从此用新店号。");
// %1 the table, %2 received bill / this site's bill (statement number)
inline const QString kStatementNoHeld = QStringLiteral(
    "数据交换终止：收到的%1单据与本店的单据对帐单号相同（%2）。这次交换的数据一条也没有写入，请改掉其中一张单据的对帐单号后再交换。");
// %1 the table, %2 the rule's reason, %3 the refused row's key
inline const QString kRuleRefused = QStringLiteral(
    "数据交换失败（%1）：%2（%1：%3）。这次交换的数据一条也没有写入，下次会全部重新交换。");
inline const QString kExchangeBusy = QStringLiteral("另一个数据交换正在进行，请等它结束后再试！");
inline const QString kExchangeRunning = QStringLiteral("正在交换数据，请等交换完成后再关闭这个窗口!");

}  // namespace zandor::admin
