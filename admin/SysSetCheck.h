#pragma once
// "盘点恢复": undoes the count sheets of a range of bill numbers (operator
// "01" with the execution password): the sheets go back to open and each
// stock row moves by what they contributed to their end. The rule is
// zandor::inventory::undoStocktake; this window reads the plan on a worker
// (its own connection, with progress), shows the sheets and totals with the
// rows a page at a time, names what will move and what keeps a later
// setting, confirms and runs the undo on a worker with progress.
#include "foundation/RootForms.h"
#include "inventory/StocktakeUndo.h"

class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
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
  QLabel* Totals;         // the sheets and totals of the plan read
  QTableView* GridMoves;
  QAbstractItemModel* Moves;  // the plan's rows, a page at a time
  void btnCheckClick();
  bool isRunning() const { return running_; }
  // Returns once the plan is read and the undo under way (if confirmed)
  // has finished (events go on).
  void WaitForRun();
  void done(int r) override;

 private:
  void planRead(zandor::inventory::StocktakeUndoPlan plan, const QString& from, const QString& to);
  void finished();
  bool running_ = false;
  bool closing_ = false;
};
