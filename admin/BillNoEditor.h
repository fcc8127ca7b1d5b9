#pragma once
// "系统单号编辑": the counters bill numbers (PUB_ORDERMAXID) and record ids
// (PUB_MAXID) are drawn from. A counter is never set below a number a stored
// bill or book already carries, so no number is handed out twice.
#include <QString>

#include "foundation/RootForms.h"

class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;

namespace zandor::admin {
// Both return the message that refused the change, or empty when stored.
QString SetBillNoCounter(const QString& ctype, const QString& types, const QString& month, qlonglong value);
QString SetIdCounter(const QString& ctype, qlonglong value);
// A new counter row, never below a number already in use of that kind; the
// table name and the kind are stored as the numbering procedures look them up.
QString AddBillNoCounter(const QString& ctype, const QString& types, const QString& month, qlonglong value);
QString AddIdCounter(const QString& ctype, qlonglong value);
// A counter row goes only while no stored number depends on it: without the
// row the next number would start again at 1.
QString DeleteBillNoCounter(const QString& ctype, const QString& types, const QString& month);
QString DeleteIdCounter(const QString& ctype);
}  // namespace zandor::admin

class TF_sysBillNo : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TF_sysBillNo(QWidget* parent = nullptr);

  QTableView* DBGridOrder;  // PUB_ORDERMAXID
  QTableView* DBGridMax;    // PUB_MAXID
  QStandardItemModel* OrderModel;
  QStandardItemModel* MaxModel;
  QPushButton* BtnOpen;
  QPushButton* BtnClose;

  // The record navigator under each grid: first, prior, next, last,
  // insert, delete, edit, post, cancel.
  enum NavButton { NavFirst, NavPrior, NavNext, NavLast, NavInsert, NavDelete, NavEdit, NavPost, NavCancel, NavCount };
  QToolButton* OrderNav[NavCount];
  QToolButton* MaxNav[NavCount];

  void BtnOpenClick();
  // A typed new row not yet posted (-1: none).
  int pendingOrderRow() const { return pending_[0]; }
  int pendingMaxRow() const { return pending_[1]; }

 public slots:
  void reject() override;

 private:
  void orderEdited(int row);
  void maxEdited(int row);
  void navigate(int grid, NavButton b);
  bool postNew(int grid);
  void deleteRow(int grid);
  void updateNavigators();
  QTableView* gridView(int grid) const { return grid == 0 ? DBGridOrder : DBGridMax; }
  QStandardItemModel* gridModel(int grid) const { return grid == 0 ? OrderModel : MaxModel; }
  bool loading_ = false;
  bool opened_ = false;
  int pending_[2] = {-1, -1};
};
