/*
 * Declares three windows that specialise TMDL_BasFrm, each for one table. The overridden slots
 * guard or extend the base actions, and the protected overrides hook into showing, checking,
 * saving and closing. The public edit and combo pointers are assigned in the constructors and
 * later used to lock, focus or fill those controls.
 */
#pragma once
// The organisation's reference lists: publishers (出版社资料), company and
// department rows (部门资料, the letterhead of printed bills) and warehouses
// (仓库资料).
#include <QComboBox>
#include <QLineEdit>

#include "foundation/MDL_BasFrm.h"

class TBAS_PublishFrm : public TMDL_BasFrm {
  Q_OBJECT
 public:
  explicit TBAS_PublishFrm(QWidget* parent = nullptr);
 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  void acDeleteExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
  void N1Click();
  void N2Click();
 public:
  QLineEdit* DBEdtPubNo;
  QLineEdit* DBEdtShortName;
  QComboBox* DBcbxClass;
 protected:
  void FormShow() override;
  bool CheckData() override;
  // May change the record it receives: the code (on insert) and the short name are trimmed in
  // place.
  bool BeforePost(QVariantMap& record) override;
};

class TBAS_DepartmentFrm : public TMDL_BasFrm {
  Q_OBJECT
 public:
  explicit TBAS_DepartmentFrm(QWidget* parent = nullptr);
 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
  void N1Click();
  void N2Click();
 public:
  QLineEdit* DBEdtStoreNo;
  QLineEdit* DBEdtStoreName;
  QLineEdit* DBEdtAddress;
 protected:
  void FormShow() override;
  bool CheckData() override;
  // Besides answering whether the window may close, it closes the shared company query.
  bool FormCloseQuery() override;
};

class TBAS_LibNoFrm : public TMDL_BasFrm {
  Q_OBJECT
 public:
  explicit TBAS_LibNoFrm(QWidget* parent = nullptr);
 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  // Refuses the warehouse with code 1.
  void acDeleteExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
 public:
  QLineEdit* DBEdtLibNo;
  QLineEdit* DBEdtLibName;
  QComboBox* DBcbxStoreNo;
 protected:
  void FormShow() override;
  bool CheckData() override;
  bool BeforePost(QVariantMap& record) override;
};
