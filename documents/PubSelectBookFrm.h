#pragma once
// The book chooser: shown over the matches of one entry when several books
// fit. Each pick hands one row of the list, with its quantity, to the window
// that opened it, while the chooser stays open.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <functional>

class TPubSelectBookFrm : public QDialog {
  Q_OBJECT
 public:
  // `onPick(row)` adds row `row` of `list` to the caller (SelectedBookQty is
  // set before it runs).
  TPubSelectBookFrm(QWidget* owner, QAbstractItemModel* list, std::function<void(int row)> onPick);
  ~TPubSelectBookFrm() override;

  // At most this many books come from one "pick all".
  static constexpr int kPickAllCap = 100;

  QTableView* DBGridEh1;
  QLineEdit* DBEdtNum;
  QCheckBox* cbxSelNumber;
  QCheckBox* cbxMultiSel;
  QCheckBox* cbxCount;
  QPushButton* btnSelect;  // hidden: the pick of the current row
  QPushButton* btnPick;
  QPushButton* btnAll;
  QPushButton* btnMulti;
  QPushButton* btnRetire;
  QPushButton* btnClose;

  int rowCount() const;
  // One pick of the current row (false when no line was handed over).
  bool PickCurrent();
  // Picks rows from the first: every row, or the first kPickAllCap of them.
  int PickAll();
  // Picks the rows selected in the grid.
  int PickSelected();
  // Retires the current book (right BAS_BOOKINFO_MODI, question first).
  bool Retire();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool pickRow(int row);
  QAbstractItemModel* list_;
  std::function<void(int)> onPick_;
};
