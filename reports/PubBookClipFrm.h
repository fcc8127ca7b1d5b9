#pragma once
// The book clipboard window: named lists of book lines that outlive the
// window and the workstation. Copies lines in from the window that opened it
// (BookClipCaller), pastes them into an open bill, searches and deletes.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/RootForms.h"
#include "reports/ReportGrid.h"

namespace zandor::reports {
class HeaderSort;
// The window class a clipboard caller key reaches, and whether it takes
// pasted lines (bill windows) or only gives lines (analyses, stock list).
QString clipCallerClass(const QString& key, bool* isBill = nullptr);
}  // namespace zandor::reports

class TF_pubBookClipFrm : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_pubBookClipFrm(QWidget* parent = nullptr);

  QComboBox *cbxClipName, *DBCbxClipName;
  QLineEdit *edtISBN, *edtBookName, *EdtPrice, *EdtClipName;
  QCheckBox* cbxMultiSel;
  zandor::reports::ReportGrid* DBGridEh1;
  QPushButton *BtnCopy, *btnCopy1, *btnDelete, *btnDelAll, *btnFind, *btnExcel, *btnClose, *btnNewClip, *btnSaveItem,
      *btnShowClipAll, *btndelClipName;

  QString CurrentName() const { return DBCbxClipName->currentText().trimmed(); }

 public slots:
  // Copies the caller's rows (all / current) into the current clipboard.
  bool acCopyExecute();
  bool acCopySingleExecute();
  // Pastes the current (or, with 多选, every selected) line into the caller's bill.
  int btnCopy1Click();
  void acDeleteExecute();
  void btnDelAllClick();
  void btndelClipNameClick();
  bool acFindExecute();
  bool acExcelExecute();
  void btnNewClipClick();
  void btnSaveItemClick();
  void btnShowClipAllClick();
  void cbxClipNameChange(const QString& name);
  // Shows the lines of the current clipboard.
  bool ReloadLines();

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  bool copyFromCaller(const char* method);
  bool shown_ = false;
  zandor::reports::HeaderSort* sort_ = nullptr;
};

void registerBookClipForm();
// Shows the one clipboard window (a window of its own, on top), creating it
// when none is open.
QWidget* ShowBookClipWindow();
