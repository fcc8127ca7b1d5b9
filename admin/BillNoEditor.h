#pragma once
// "系统单号编辑": the counters bill numbers (PUB_ORDERMAXID) and record ids
// (PUB_MAXID) are drawn from. A counter is never set below a number a stored
// bill or book already carries, so no number is handed out twice.
#include <QString>

#include "foundation/RootForms.h"

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace zandor::admin {
// Both return the message that refused the change, or empty when stored.
QString SetBillNoCounter(const QString& ctype, const QString& types, const QString& month, qlonglong value);
QString SetIdCounter(const QString& ctype, qlonglong value);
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

  void BtnOpenClick();

 private:
  void orderEdited(int row);
  void maxEdited(int row);
  bool loading_ = false;
};
