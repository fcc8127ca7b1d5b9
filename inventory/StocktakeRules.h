#pragma once
// Stocktaking without a window: the shop-wide mode, the begin (quantities
// copied aside) and the end (open count sheets booked into stock), each in
// batches of short transactions, and the stock figures a count line starts
// from.
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

namespace zandor::inventory {

enum class StocktakeMode { Idle, Running, Ending, Unknown };
// SYS_CONFIG "check": "check" running, "uncheck" idle, "ending" an end
// under way or stopped between its batches, anything else unknown.
StocktakeMode stocktakeMode(QSqlDatabase db);

// The gate every stocktake step (begin, end, undo) holds for its
// transaction: the stocktake mode row, locked, and what it says (`exists`
// false when the row is missing; unset when it cannot be read). Steps that
// hold it never overlap, and count sheets cannot be saved meanwhile.
struct StocktakeGate {
  bool exists = false;
  QString value;
};
std::optional<StocktakeGate> holdStocktakeGate(QSqlDatabase db);

struct StocktakeResult {
  bool ok = false;
  QString message;  // why it was refused or failed; empty on success
};

// Runs `attempt` (one transaction) again after it lost a deadlock to a
// clerk's save, as saves are made again; "数据回滚！" when it finally gives up.
StocktakeResult retriedStep(QSqlDatabase db, const QString& what, const std::function<StocktakeResult()>& attempt);

// How far a begin or an end has got, for a progress bar: steps done of
// steps in all (called on the thread that runs it).
using StocktakeProgress = std::function<void(int done, int total)>;

// Books per batch of a begin: each batch is one short transaction.
inline constexpr int kStocktakeBatchBooks = 10000;
// Stock rows per batch of an end: each batch holds and writes the rows of
// its books in one short transaction (a till waits at most for one).
inline constexpr int kStocktakeEndBatchRows = 2000;

struct StocktakeBegin {
  QString shop;               // the department counted; empty: every one
  std::optional<int> libNo;   // the warehouse counted; unset: every one
  QString operatorName;
  int batchBooks = kStocktakeBatchBooks;
};
// Copies the quantity of every stock row of the scope into LIB_CHECK, in
// batches of books (a till waits at most for one batch; rows outside the
// scope are not touched), then switches the mode on and logs "开始盘点".
// Refused while a stocktake runs and when the mode row is missing; a failed
// batch stops the begin with the mode off.
StocktakeResult beginStocktake(QSqlDatabase db, const StocktakeBegin& begin, const StocktakeProgress& progress = {});
// The same over every stock row of the database.
StocktakeResult beginStocktake(QSqlDatabase db, const QString& operatorName);

// What the running stocktake's begin copied: its department and warehouse,
// each unset for every one (also when no begin kept it); none when it cannot
// be read.
struct StocktakeScope {
  QString shop;
  std::optional<int> libNo;
};
std::optional<StocktakeScope> begunScope(QSqlDatabase db);

struct StocktakeEnd {
  bool full = false;             // uncounted stock of the shop goes to 0
  std::optional<int> libNo;      // a full end limited to one warehouse
  QString shop;                  // the workstation's department
  QString operatorName;
  int batchRows = kStocktakeEndBatchRows;  // about as many rows held by each batch
};
// Books the open count sheets of the shop into stock, flags exactly those
// booked (with the end's count time as their INVDATE), switches the mode
// off and logs the end. It runs in short transactions: the first takes the
// open sheets, what they count and the count time and switches the mode to
// "ending"; each batch of books then holds, writes and journals its rows
// (a till waits at most for one batch); the last books the sheets, logs
// and switches the mode off. Stopped between two (a crash), the mode stays
// "ending" (sheets, a begin and an undo refused) and the next call goes on
// with the end as it began, whatever it is asked (the batches written
// stay written). Sheets of other departments stay
// open. Every counted (book, warehouse) row is set to its count; a partial
// end holds and writes only those, a full end also every row of the shop
// (of the chosen warehouse), setting the uncounted ones to 0 without a count
// line (the count lines stay the counted ones): the stock journal keeps
// what the end set on each row it wrote, with what the row held before,
// for the counted rows and the zeroed ones that held stock or that the
// documents name but were missing (a row already at 0 gets nothing). A full
// end keeps the begin's quantities of the rows it writes in FINT4. A
// counted book without a stock row gets one. Each stock row, sheet and
// count line is written once. Refused when no stocktake runs, when the mode
// row is missing, and when the end would write a warehouse (or department)
// the begin did not copy (the message names them). While it runs, count
// sheets cannot be saved (the sheets' rule refuses them with a message).
// Progress: 1 the set taken, 2 + 2i batch i holds its rows, 3 + 2i batch i
// committed, the last the sheets booked.
StocktakeResult endStocktake(QSqlDatabase db, const StocktakeEnd& end, const StocktakeProgress& progress = {});

// The log text cut to `bytes` as the log column counts them (two bytes for
// a Chinese character).
QString cutToGbkBytes(const QString& text, int bytes);

// What a count line reads from stock: the quantity and cost discount of the
// book in the warehouse of the shop (0 and 0.65 without a row), and the
// book's list price (0 without one).
struct CountStock {
  long long qty = 0;
  QString discount = QStringLiteral("0.65");
  QString price = QStringLiteral("0");
};
CountStock countStock(QSqlDatabase db, long long bookId, int libNo, const QString& shop);

}  // namespace zandor::inventory
