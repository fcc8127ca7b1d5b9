#pragma once
// Stock movement reports, the period and group summaries and the movement
// counters of the books. Rules without a window: each report is one
// statement over the database routines jxc, caljxc, p_booklist, calsum and
// grpbusi/grppub/grpprovide, which return the run's rows to that statement
// alone (no table shared between workstations).
//
// Periods are whole days from `from` through `to`; an end before the start
// gives an empty result. An empty warehouse box means every warehouse; a
// warehouse or price that is not a number is refused with `error` set.
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "reports/AnalyBook.h"
#include "reports/ReportQuery.h"

namespace zandor::reports {

// Filters of the movement reports; empty texts add no condition.
struct JxcFilter {
  QDate from, to;
  QString libNo;         // warehouse ("" = all)
  QString isbn, bookName, publish, busiClass, mainSupplier, price;
  // the single-title report only
  QString storeNo, goodsClass, isbnClass;
  QString order;         // 进销存报表快速查询: 内部序号, ISBN, 书名, 出版社
  // 进销存快速报表: the lines alone, never the kept monthly sums (to check
  // the sums against)
  bool linesOnly = false;
};

// The warehouse of a box: ok with 0 for an empty box (every warehouse);
// false when the text is no warehouse number.
bool parseLibNo(const QString& text, int* libNo);

// 进销存快速报表: per book and warehouse with movement in the period, the
// quantities of each kind summed over the days, next to the stock of that
// warehouse (0 when the book has no stock row there).
ReportStatement jxcQuickStatement(const JxcFilter& f, QString* error = nullptr);
// Whether 进销存快速报表 of the period pays for walking the books rather
// than summing its lines first: when the period holds several lines per
// book of the catalogue (the walk's whole read costs per book, the lines'
// first page per line). Counted from the kept day sums, on `db`.
bool jxcWalkPays(const JxcFilter& f, QSqlDatabase db = db::main());
// 进销存报表快速查询: per book of the filter, the counters of the period in
// the warehouse (all warehouses: totals, LIB_NO 0), the stock and the last
// stocktake. `afterOrder` is the 更新后排序 caption ("" = the book order).
ReportStatement jxcNewStatement(const JxcFilter& f, const QString& afterOrder = QString(), QString* error = nullptr);
// The ids of the books it reports on, in the order of its 排序 box.
ReportStatement jxcNewBooksStatement(const JxcFilter& f);
// 进销存报表 (single title): per book and warehouse that has stock or moved in
// the period, its stock and the quantity, list and net amount of receipts,
// returns to suppliers, sales, sales returns and stocktake differences.
ReportStatement jxcSingleStatement(const JxcFilter& f, QString* error = nullptr);
// The single-title report's calculated columns: 实际进货, 实际销售.
void addJxcSingleFields(ReportResult& r);

// 经理日报 / 经理月报: one row per day of the period with movement.
ReportStatement dateSumStatement(const QDate& from, const QDate& to);

enum class GroupKind { BusiClass, Publisher, Provider };
// The group summaries: one row per group key, sorted by it; the supplier
// summary adds the supplier's name (NAME).
ReportStatement groupSumStatement(GroupKind kind, const QDate& from, const QDate& to, const QString& libNo,
                                  QString* error = nullptr);
// The stock value the group summaries read is kept per group as the
// folded figures plus the changes appended since; a summary first folds
// them (in a transaction of its own) when at least `least` wait, so what it
// reads stays a few thousand rows. False when the statement failed.
// The group summaries' movement sums (below) are folded with it.
inline constexpr int kGroupStockFoldLeast = 2000;
bool foldGroupStock(QSqlDatabase db, int least = kGroupStockFoldLeast);
// The purchase and sales lines are kept summed per day and kind, and per
// month, warehouse and group, as the folded figures plus the changes
// appended since; 经理日报 and the group summaries fold them first in the
// same way.
bool foldMovementSums(QSqlDatabase db, int least = kGroupStockFoldLeast);

// 手动更新进销存报表: the book statistics with the movement counters of each
// book (sorted as the book statistics are).
ReportStatement analyBookNewStatement(const AnalyBookFilter& f, bool* ok = nullptr);

// The refresh of the movement counters of the books of an analysis result.
struct CounterRefresh {
  // The books: the rows of the analysis statement (its BOOK_ID and, as the
  // first-in-first-out cap, its NUMBER), read on the server; or, when it is
  // empty, the books listed here with their NUMBER.
  ReportStatement books;
  QList<qlonglong> bookIds;
  QList<Decimal> analysed;   // the result's NUMBER per book (first-in-first-out cap)
  QString stockLibNo;        // 仓号: FINT3 ("" = every warehouse)
  QString movementLibNo;     // 进销仓号: the counters' warehouse ("" = every warehouse)
  QDate from, to;            // whole days
  bool fifo = false;
  int batchSize = kCounterBatch;  // books per transaction
  static constexpr int kCounterBatch = 2000;
};
// Sets FINT2, FINT3, SAL_SELL, SAL_REJECT, SAL_RETAIL, SAL_ALL, PUR_LOAD,
// PUR_REJECT and PUR_ALL of every book (its row of ZANDOR_BOOK_COUNTERS),
// on `db`: the books and the period's
// lines of all of them are summed once, first, into a table of the
// connection (the set stays on the server); then, in the order of the books' keys
// and in batches of `batchSize` books, each its own short transaction (a
// batch that lost a deadlock is tried again), the batch's books moved since
// are summed again and the books whose figures changed are rewritten
// (the catalogue's rows are not written). Then the books done that bills
// written since the first sum name (a re-dated header moves no stock row)
// are summed and rewritten again, in batches the same way. After each
// batch of the first round `step` hears how many books are done; when it
// answers false the refresh stops there with *cancelled set (the batches
// done stay, caught up as above). The other six counters are left as they
// are.
bool refreshMovementCounters(const CounterRefresh& r, QString* error = nullptr, QSqlDatabase db = db::main(),
                             const std::function<bool(int done, int total)>& step = {}, bool* cancelled = nullptr);

}  // namespace zandor::reports
