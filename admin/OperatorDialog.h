#pragma once
// Base of the dialogs that work on one operator (rights, personal discount):
// the caller sets the properties OperatorId and OperatorName before showing,
// the dialog shows them in two read-only boxes "帐号：" and "姓名：".
#include <QString>

#include "foundation/RootForms.h"

class QLineEdit;

class TOperatorDialog : public TRootNewFrm {
  Q_OBJECT
  Q_PROPERTY(QString OperatorId READ operatorId WRITE setOperatorId)
  Q_PROPERTY(QString OperatorName READ operatorName WRITE setOperatorName)

 public:
  explicit TOperatorDialog(QWidget* parent = nullptr);

  QString operatorId() const;
  void setOperatorId(const QString& id);
  QString operatorName() const;
  void setOperatorName(const QString& name);

  QLineEdit* EdtOperatorId;
  QLineEdit* EdtOperatorName;

 protected:
  // After the operator id was set (reads the operator's stored values).
  virtual void operatorChanged() {}
};
