#pragma once
// The single-table window: chosen tables to dated .ddt files below the
// export folder, one file back into its table. The rules are TableFiles'.
#include <QList>
#include <QString>

#include "foundation/RootForms.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class TFPubDataTransFile : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFPubDataTransFile(QWidget* parent = nullptr);

  QDateEdit* DatePicker1;
  QTimeEdit* DTime1;
  QDateEdit* DatePicker2;
  QTimeEdit* DTime2;
  QList<QCheckBox*> TableBoxes;  // in export order
  QCheckBox* cbxAll1;
  QCheckBox* cbxAll2;
  QCheckBox* cbxAll3;
  QCheckBox* cbxusedate;
  QSpinBox* DBNumLib;
  QLineEdit* DBEdtLibNew;
  QLineEdit* Edit1;
  QPushButton* btnTransOut;
  QPushButton* btnTransIn;
  QPushButton* BtnInactiveArg;
  QPushButton* BtnactiveArg;
  QPushButton* btnGetDDate;
  QPushButton* btnExpolor;
  QListWidget* ListBoxTrans;
  QString CheckedCaption;
  // Set by 屏蔽触发器, cleared by 还原系统缺省触发器: this window's reads run
  // with the rules off. The switch is the window's, never the connection's:
  // the workstation's other work keeps its rules.
  bool rulesOffForReads = false;

  QCheckBox* box(const QString& name) const;
  bool btnTransOutClick();
  bool btnTransInClick();
  bool SingleBoxChecked();
  void btnGetDDateClick();
  void BtnInactiveArgClick();
  void BtnactiveArgClick();
};
