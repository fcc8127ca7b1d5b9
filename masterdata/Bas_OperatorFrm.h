#pragma once
// The operator window (人员权限资料): the people who log in. A new operator
// is written together with its right rows (all denied) in one transaction;
// passwords are kept as salted hashes and checked in the database. Rights
// are granted in the rights editor, opened from here when it is installed.
#include <QLineEdit>

#include "foundation/MDL_BasFrm.h"

class TBas_OperatorFrm : public TMDL_BasFrm {
  Q_OBJECT

 public:
  explicit TBas_OperatorFrm(QWidget* parent = nullptr);

 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void acDeleteExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
  void ToolButton12Click();

 public:
  QLineEdit* DBEdtId;
  QLineEdit* DBEdtName;
  QLineEdit* EdtOldPass;
  QLineEdit* EdtPass;
  QLineEdit* EdtPass2;

 protected:
  void FormShow() override;
  bool CheckData() override;
  bool BeforePost(QVariantMap& record) override;
  bool AfterPost(QSqlDatabase db, const QVariantMap& record) override;
  QStringList ServerTimeFields(bool inserting) const override;

 private:
  QString editedId_;
};
