#pragma once
// "操作员个人折扣设置": an operator's lowest retail line discount and the
// shop-wide switch that makes these floors count at the till.
#include <QString>

#include "foundation/RootForms.h"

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

class TF_sysOperatorDiscount : public TRootNewFrm {
  Q_OBJECT
  Q_PROPERTY(QString OperatorId READ operatorId WRITE setOperatorId)
  Q_PROPERTY(QString OperatorName READ operatorName WRITE setOperatorName)

 public:
  explicit TF_sysOperatorDiscount(QWidget* parent = nullptr);

  QString operatorId() const;
  void setOperatorId(const QString& id);
  QString operatorName() const;
  void setOperatorName(const QString& name);

  QLineEdit* EdtOperatorId;
  QLineEdit* EdtOperatorName;
  QLineEdit* EdtDiscount;
  QCheckBox* cbxUse;
  QPushButton* BtnSave;

  void BtnSaveClick();
};
