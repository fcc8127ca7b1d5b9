#pragma once
// "操作员个人折扣设置": an operator's lowest retail line discount and the
// shop-wide switch that makes these floors count at the till.
#include <QString>

#include "admin/OperatorDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zandor::admin {
// The stored floor as text ("" when the operator has none).
QString OperatorRetailDiscount(const QString& operatorId);
// Stores the floor (one row per operator) and the switch in one transaction.
// Returns the message to show: "已操作成功!" or why nothing was stored.
QString SaveOperatorDiscount(const QString& operatorId, const QString& discountText, bool useFloors);
}  // namespace zandor::admin

class TF_sysOperatorDiscount : public TOperatorDialog {
  Q_OBJECT

 public:
  explicit TF_sysOperatorDiscount(QWidget* parent = nullptr);

  QLineEdit* EdtDiscount;
  QCheckBox* cbxUse;
  QPushButton* BtnSave;

  void BtnSaveClick();

 protected:
  void operatorChanged() override;
};
