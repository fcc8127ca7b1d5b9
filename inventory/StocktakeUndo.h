#pragma once
// Undoing a stocktake end: the booked count sheets of a range of bill
// numbers go back to open, and the stock their end set moves back by the
// difference the end booked, as one movement of its own moment. What was
// sold, received or moved since stays: the stock becomes what it would be
// had the end never booked those counts, and the recalculation agrees.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "inventory/StocktakeRules.h"

namespace zandor::inventory {

struct StocktakeUndoSheet {
  QString orderNo;
  int libNo = 0;
  int lines = 0;
};

// One stock row the undo moves: from `now` to `now + delta`.
struct StocktakeUndoMove {
  int bookId = 0;
  int libNo = 0;
  QString store;
  long long now = 0;
  long long delta = 0;
  bool operator==(const StocktakeUndoMove&) const = default;
};

struct StocktakeUndoPlan {
  QString error;  // why the range cannot be undone; empty when it can
  QList<StocktakeUndoSheet> sheets;
  QList<StocktakeUndoMove> moves;
  // rows the sheets counted whose stock a later count, merge, cleanup or
  // clearing has set since: they keep it
  int keptLater = 0;
};

// What an undo of the sheets numbered fromNo..toNo (inclusive) would do, as
// the stock stands now (nothing is written).
StocktakeUndoPlan planStocktakeUndo(QSqlDatabase db, const QString& fromNo, const QString& toNo);

struct StocktakeUndo {
  QString fromNo;
  QString toNo;
  QString operatorName;
  // the plan the user confirmed: the undo is refused when the sheets or the
  // differences it would book are no longer these (unset: not compared)
  std::optional<StocktakeUndoPlan> confirmed;
};

// In one transaction, holding the stocktake gate (refused while a stocktake
// runs), then the books and stock rows it moves as a save holds them: the
// sheets of the range go back to open (INVFLAG '0', unnumbered), each row
// their end set moves by what the end replaced minus what it set, the
// journal keeps the result as the row's snapshot, and "盘点恢复" is logged.
// Refused when the range holds a booked sheet of another site of a chain
// (named with its shop), no booked sheet, sheets of more than one end, or
// sheets whose end did not record what it replaced.
StocktakeResult undoStocktake(QSqlDatabase db, const StocktakeUndo& undo, const StocktakeProgress& progress = {});

}  // namespace zandor::inventory
