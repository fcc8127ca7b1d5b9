#pragma once
// The window "自定义类别": keeps one list of the category dictionary at a
// time (chosen in the list chooser) through the master-data record cycle.
// The rules live in CategoryDictionary; closing the window re-reads the data
// module's payment-way and settlement-mode lists so boxes opened afterwards
// offer the new values.
#include <QString>

#include "foundation/MDL_BasFrm.h"
#include "masterdata/CategoryDictionary.h"

class QComboBox;
class QLineEdit;

class TF_Bas_SelfDefineType : public TMDL_BasFrm {
  Q_OBJECT

 public:
  explicit TF_Bas_SelfDefineType(QWidget* parent = nullptr);

  QComboBox* selfType = nullptr;   // the list chooser
  QLineEdit* edtKeyWord = nullptr; // "*类别值："

  // PUB_DICT.NAME of the list shown.
  QString currentList() const;

  void selfTypeChange(int index);

 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  void acDeleteExecute() override;
  void acExcelExecute() override;

 protected:
  void FormShow() override;
  bool CheckData() override;
  bool BeforePost(QVariantMap& record) override;
  bool AfterPost(QSqlDatabase db, const QVariantMap& record) override;
  void UpdateActionStates() override;

 private:
  void selectList();

  zandor::masterdata::CategoryDictionary dict_;
};
