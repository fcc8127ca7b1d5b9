#pragma once
// Undoing booked count sheets: the sheets of a range of bill numbers (all
// of one stocktake end) go back to open, and each stock row moves by what
// those sheets contributed to what their end set, as one movement of its
// own moment. What was sold, received or moved since stays: the stock
// becomes what it would be had the end never booked those counts, and the
// recalculation agrees.
//
// What a range contributed to a row:
//  - the range holds every booked sheet of the end: the end is undone
//    whole, every row it wrote goes back by what it set minus what the
//    row held before (the rows a full end zeroed too);
//  - the end was a full one whose scope holds the row (uncounted, it
//    would set it to 0): the row goes down by the range's counts, the end
//    still stands on it;
//  - else the end set the row only for these counts: it goes back by what
//    it set minus what the row held before.
// A range that counts a row which a booked sheet of the end outside it
// counts too is refused, naming those sheets: the row was set to the sum
// of both, and the next end of the reopened sheets would set it to theirs
// alone, losing what the others counted. So is a range counting a row
// that a sheet of the end deleted since (系统数据整理) counted too: that
// count stands and cannot be undone with it; nor, then, can the end be
// undone whole (its rows go as for a part of it).
// A row whose stock a later step set outright (a later count still booked,
// 删除所有库存值, stock read from a file or a data transfer) keeps that, and
// is named; a step that only recorded the stock (a book merge, 系统数据整理,
// the undo of a later stocktake) changes nothing of the above.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

#include "inventory/StocktakeRules.h"

namespace zandor::inventory {

struct StocktakeUndoSheet {
  QString orderNo;
  int libNo = 0;
  int lines = 0;
};

// One stock row of the plan: it moves from `now` to `now + delta`, or,
// when `keptBy` names what set it since the end, it keeps what it holds.
struct StocktakeUndoRow {
  int bookId = 0;
  int libNo = 0;
  QString store;
  long long now = 0;
  long long delta = 0;
  QString keptBy;
};

struct StocktakeUndoPlan {
  QString error;  // why the range cannot be undone; empty when it can
  QList<StocktakeUndoSheet> sheets;
  long long moved = 0;   // rows that move
  long long kept = 0;    // rows that would move but a later step set since
  long long added = 0;   // copies the moves add in all
  long long taken = 0;   // copies the moves take away in all
  // What the undo would do (sheets aside), compared with the plan the user
  // confirmed; the quantities clerks move meanwhile are not in it.
  QString digest;
  // The kept rows and then the moves, each by book, warehouse, department
  // (read only when asked for).
  std::vector<StocktakeUndoRow> rows;
};

// What an undo of the sheets numbered fromNo..toNo (inclusive) would do, as
// the stock stands now (nothing is written). With `withRows` the rows are
// read too, a page at a time; `progress` follows the reading (it is meant
// for a worker thread with a connection of its own).
StocktakeUndoPlan planStocktakeUndo(QSqlDatabase db, const QString& fromNo, const QString& toNo, bool withRows = true,
                                    const StocktakeProgress& progress = {});

struct StocktakeUndo {
  QString fromNo;
  QString toNo;
  QString operatorName;
  // the plan the user confirmed: the undo is refused when the sheets or
  // what it would do are no longer these (unset: not compared)
  std::optional<StocktakeUndoPlan> confirmed;
};

// In one transaction, holding the stocktake gate (refused while a stocktake
// runs), then the books and stock rows it moves as a save holds them: the
// sheets of the range go back to open (INVFLAG '0', unnumbered), each row
// moves as its plan says, the journal keeps the result as the row's
// snapshot, what the end replaced is kept up to date (a later end that
// stands on a kept row would have replaced the moved quantity instead),
// and "盘点恢复" is logged. Refused when the range holds a booked sheet of
// another site of a chain (named with its shop), no booked sheet, sheets of
// more than one end, or sheets whose end did not record what it replaced.
StocktakeResult undoStocktake(QSqlDatabase db, const StocktakeUndo& undo, const StocktakeProgress& progress = {});

}  // namespace zandor::inventory
