#pragma once
// "盘点恢复": undoes a stocktake end for the count sheets of a range of bill
// numbers (operator "01" with the execution password): the sheets go back
// to open and the stock their end set moves back by the difference it
// booked. The rule is zandor::inventory::undoStocktake; this window asks,
// shows what will move, confirms and runs it on a worker with progress.
#include "foundation/RootForms.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

class TF_SysSetCheck : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_SysSetCheck(QWidget* parent = nullptr);
  ~TF_SysSetCheck() override;
  QLineEdit* EdtFromNo;
  QLineEdit* EdtToNo;
  QLineEdit* EdtPass;
  QPushButton* btnCheck;  // 盘点恢复
  QProgressBar* Progress;
  QTableView* GridMoves;
  QStandardItemModel* Moves;
  void btnCheckClick();
  bool isRunning() const { return running_; }
  // Returns once an undo under way has finished (events go on).
  void WaitForRun();
  void done(int r) override;

 private:
  bool running_ = false;
  bool closing_ = false;
};
