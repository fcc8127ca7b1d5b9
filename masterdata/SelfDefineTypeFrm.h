#pragma once
// The window "自定义类别": keeps one list of the category dictionary at a
// time (chosen in the list chooser). The rules live in CategoryDictionary;
// closing the window re-reads the data module's payment-way and
// settlement-mode lists so boxes opened afterwards offer the new values.
#include <QString>

#include "foundation/RootForms.h"
#include "masterdata/CategoryDictionary.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSqlQueryModel;
class QTableView;
class QWidget;

class TF_Bas_SelfDefineType : public TRootFrm {
  Q_OBJECT

 public:
  explicit TF_Bas_SelfDefineType(QWidget* parent = nullptr);

  QComboBox* selfType = nullptr;   // the list chooser
  QTableView* DBGridEh1 = nullptr; // the values (KEY_WORD only)
  QWidget* pnlControl = nullptr;
  QLineEdit* edtKeyWord = nullptr; // "*类别值："
  QLabel* lblRecordCount = nullptr;

  QAction* acInsert = nullptr;
  QAction* acEdit = nullptr;
  QAction* acDelete = nullptr;
  QAction* acSave = nullptr;
  QAction* asCancelDS = nullptr;
  QAction* acRefresh = nullptr;
  QAction* acExcel = nullptr;
  QAction* acReturn = nullptr;

  QString EditMode;  // "insert", "edit", "browse"
  QString currentList() const;
  int rowCount() const;
  QString valueAt(int row) const;

  void selfTypeChange(int index);
  void acInsertExecute();
  void acEditExecute();
  void asCancelDSExecute();
  bool acSaveExecute();
  void acDeleteExecute();
  void acExcelExecute();
  void acRefreshExecute();

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool OpenData();
  void UpdateActionStates();
  bool editing() const { return EditMode == u"insert" || EditMode == u"edit"; }
  int currentId() const;
  void showCurrent();
  void selectId(int zdrid);

  zandor::masterdata::CategoryDictionary dict_;
  QSqlQueryModel* Qry_Master = nullptr;
  bool shown_ = false;
};
