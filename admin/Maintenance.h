#pragma once
// The repairs of the settings window's maintenance and chain tabs, the SQL
// executor and the stock, paid-amount, bill-total and cost repairs. Each
// repair is one transaction that writes only rows that differ, so running it
// again changes nothing; the windows only collect input and show results.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <optional>

namespace zandor::admin {

// The execution passwords (SYS_CONFIG, salted hashes checked in the database).
inline const char* kExecPassShort = "exec_pass_maint";
inline const char* kExecPassLong = "exec_pass_maint_long";
bool ExecPasswordOk(const QString& key, const QString& typed);
// Replaces an execution password after the current one was typed right.
// Only operator "01" may; returns the refusal message or empty.
QString ChangeExecPassword(const QString& key, const QString& current, const QString& replacement);

struct RepairResult {
  bool ok = false;
  bool cancelled = false;  // stopped by the operator; the batches done stay done
  int changed = 0;         // rows the repair wrote
  QString error;
  QString note;            // what else the step did, for the user (empty: nothing)
};

// Book-id counter of this site: the highest book id in the band of the
// department code (SYS_CONFIG store_no1), never below a number already
// handed out in that band. Fails when the band holds no book.
RepairResult RepairBookIdCounter();
// Stores the site's department code (after the short password). A site's
// code joins the chain as that site: the shop's bills and books take its
// numbers and its band, and `note` says how many did.
RepairResult SaveDepartmentCode(const QString& code);
// Gives purchase and sales bills without a department code the given one.
RepairResult UpdateEarlyBillsDepartment(const QString& code);
// Draws one number from the till's retail series (operator "01" only) and
// returns the next provisional number, or nothing when refused or failed.
std::optional<QString> AdvanceRetailBillNo();
// Moves the identity counters of the settlement lines, count lines, log and
// table-description rows up to their highest value (never down).
RepairResult RepairDetailCounters();
// The catalogue's last receipt date (FTIME1) from the stock rows' latest
// receipt date (STS_TIME).
RepairResult CopyLastReceiptDate();
// The business tables whose indexes are rebuilt and statistics refreshed.
QStringList MaintenanceTables();
// REINDEX and ANALYZE each table; the statements that failed, with their errors.
QStringList RebuildIndexes();

// "13.逐条执行自增号新增": every table of the identity list gets an identity
// column when it has none (zdrid), one statement per table; a table that
// has one already, or does not exist here, is passed over. A failing
// statement shows "系统数据出错:" with the statement as it happens and the
// next table follows. The tables that got the column.
QStringList AddIdentityColumnsOneByOne();

// SQL executor: one statement, in a transaction of its own, logged with the
// operator. A select hands back up to `maxRows` rows.
struct SqlRun {
  QString statement;
  bool ok = false;
  bool select = false;
  int rows = 0;  // rows affected, or rows returned by a select
  QString error;
  QStringList columns;
  QList<QVariantList> data;
};
// Runs on `db` (invalid: the main connection).
SqlRun RunMaintenanceStatement(const QString& statement, int maxRows = 1000, QSqlDatabase db = {});
// A connection of its own for one run of the SQL executor, closed when this
// goes: a session setting a typed statement makes (a `set`, rules switched
// off, a temporary table) dies with it and never reaches this workstation's
// saves.
class OwnConnection {
 public:
  OwnConnection();
  ~OwnConnection();
  OwnConnection(const OwnConnection&) = delete;
  OwnConnection& operator=(const OwnConnection&) = delete;
  QSqlDatabase db() const;
  bool isOpen() const;

 private:
  QString name_;
};
// Statements of the box: one per line; blank lines are left out.
QStringList SplitStatements(const QString& text);

// Stock rows rebuilt from the documents (last snapshot plus the movements
// booked after it) for a warehouse and department (unset: all) and
// a book-id range (unset: open), or only the listed books. A full stocktake
// named by its window (全部盘点) counts every book of the scope as counted
// at its end: 0 unless counted in the window.
struct StockScope {
  std::optional<int> lib;
  QString store;  // empty: every department
  std::optional<int> bookFrom, bookTo;
  std::optional<QDateTime> fullFrom, fullTo;
  std::optional<QList<int>> books;  // set: only these books
};
// Books per batch of the stock recalculation at most: each batch is one
// short transaction holding its books, so a till sale of one of them waits
// at most one batch and every other sale not at all.
inline constexpr int kStockBatchBooks = 10000;
// Lines per batch at most (what the recalculation reads for its books:
// counts, receipts, sales, rentals, transfers, the journal), unless one
// book alone holds more: a batch's time is its lines', so a band of best
// sellers is worked in batches of few books. A batch of more lines (a best
// seller's year) is read first without holding its books and then, in a
// short transaction, each row the read found wrong is corrected by what it
// was off (a sale since moved the row and its lines alike, and left that
// as it was); where the stock was set since instead (a count, a merge,
// another recalculation), or the read found a row missing that the
// documents give stock (made at 0 first), it is read again, and after
// kStockUnheldTries reads it is worked holding its books as the others are.
inline constexpr int kStockUnheldTries = 4;
inline constexpr int kStockBatchLines = 30000;
// The run's books are cut once into steps of a tenth of both, the lines of
// each book counted before the first batch; a step's work is its books
// plus its lines. A batch is a number of consecutive steps, one at first,
// then as much work as the last batch's time says fits in the target (at
// most twice the last batch's work, at most kStockBatchBooks books and
// kStockBatchLines lines): a till waits for a batch of the target's length
// whatever the load and whatever the books hold.
inline constexpr int kStockStepsPerBatch = 10;
inline constexpr int kStockBatchTargetMs = 300;
// Work of the next batch after one of `work` units took `elapsedMs`.
int nextStockBatchSteps(int work, double elapsedMs, int targetMs, int maxWork);
// How a recalculation runs: on `db` (a worker's own connection; invalid:
// the main one), in batches, telling `progress` after each committed batch
// (batches done, batches in all as now expected, the batch's first and last
// book id, -1 for open, rows it changed) and stopping before the next batch
// once `cancel` is set. `logNo` names the run in the log.
struct StockRun {
  QSqlDatabase db;
  int batchBooks = kStockBatchBooks;
  int batchLines = kStockBatchLines;
  int batchTargetMs = kStockBatchTargetMs;
  std::function<void(int done, int total, int firstBook, int lastBook, int changed)> progress;
  // told once the steps are taken, before the first batch: how many, and
  // the lines they hold
  std::function<void(int steps, qint64 lines)> planned;
  const std::atomic<bool>* cancel = nullptr;
  // told after a batch whose lines are more than a batch holds was read
  // without holding its books, before it is written
  std::function<void()> readUnheld;
  QString operatorName;  // empty: the logged-in operator's
  QString logNo = QStringLiteral("结束重算库存");
};
RepairResult RecalcStock(const StockScope& scope, const StockRun& run = {});
// Books of the scope's warehouse and department with a movement dated at or
// after `since` or booked after the last count booked by then, and books
// counted on sheets dated in [from, to).
QList<int> BooksMovedSince(const QDateTime& since, std::optional<int> lib);
QList<int> BooksCountedIn(const QDateTime& from, const QDateTime& to);
// Books with lines of one kind dated (line date) in [from, to), in the
// warehouse when given (transfers: in or out of it). None, with the
// query's error in `error`, when they could not be read.
enum class LineKind { Purchase, Sale, Transfer };
std::optional<QList<int>> BooksWithLines(LineKind kind, const QDateTime& from, const QDateTime& to,
                                         std::optional<int> lib, QString& error);
// Begin and end of the latest full stocktake the log names, if any.
std::optional<std::pair<QDateTime, QDateTime>> LastFullStocktake();
// Main supplier and cost discount of the books in range from their latest
// goods receipt line.
RepairResult RecalcSupplierAndDiscount(std::optional<int> bookFrom, std::optional<int> bookTo, QSqlDatabase db = {});
// Every stock row deleted (the long password was checked by the window).
RepairResult DeleteAllStock();
// Lines of sales and purchase bills dated in [from, to) take their bill's date.
RepairResult SetLineDatesFromBills(const QDate& from, const QDate& to);

// Sales bills (or goods receipts) of this site's department whose paid
// amount misses the amount due by at most one cent are marked paid in full
// (the client's account stays); retail bills are left alone. What was
// written off is kept per bill in PAID_ROUNDING, whose rule moves PAID.
RepairResult SettleRoundingRests(bool sales);
// PAID rebuilt as the sum of the settlement lines naming the bill: the
// bills named by lines numbered in [first, end), or the bills of a period
// and bill number.
struct PaidScope {
  std::optional<int> first, end;
  std::optional<QDate> from, to;  // bill dates, `to` included
  QString orderNo;
};
// Bills per batch of the paid-amount and bill-total repairs (each batch one
// short transaction holding its bills).
inline constexpr int kRepairBatchBills = 1000;
// After each committed batch: bills done, bills in all, the batch's numbers.
using BatchProgress = std::function<void(int done, int total, const QStringList& bills)>;
RepairResult RebuildPaid(bool receipts, const PaidScope& scope, const BatchProgress& progress = {},
                         QSqlDatabase db = {});
// Header totals of sales, goods receipts and both order kinds dated in
// [from, to) rebuilt from their lines.
RepairResult RebuildBillTotals(const QDate& from, const QDate& to, const BatchProgress& progress = {},
                               QSqlDatabase db = {});
// Cost of every sales line from its book's lowest stock discount.
RepairResult RecalcSalesCost();

}  // namespace zandor::admin
