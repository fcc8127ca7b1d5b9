#pragma once
// The count sheet: the books counted in one warehouse, each with the stock
// it had when the line was entered and the quantity found. Sheets move no
// stock; the end of the stocktake books them (StocktakeRules).
#include <QComboBox>
#include <QMap>
#include <QSet>
#include <QLineEdit>
#include <QPushButton>

#include "documents/MDL_BillFrm.h"

namespace zandor::inventory {
struct TerminalCount;
}

class TF_check : public TMDL_BillFrm {
  Q_OBJECT
 public:
  explicit TF_check(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void acPrintExecute() override;
  // 重新获取库存数和折扣&R: every line's stock, discount and price again.
  void btnGetInvClick();
  // Enter in 货位: one shelf for every line, after the question.
  void edt_positionKeyPress();
  // 盘点机接口导入: the workbook check.xls of the program folder (or `file`).
  // Its rows are marked taken (sts '1') only when this sheet is saved; until
  // then a second import of the same file leaves them out of this sheet.
  bool btnInClick(const QString& file = QString());
  // 常用盘点机接口选择: the terminal import dialog, modal.
  void btnMachineSelClick();
  // Lines counted by a terminal (book id, count, shelf), each with its
  // stock, discount and price read for this sheet's warehouse. All or none.
  bool AddCountedLines(const QList<zandor::inventory::TerminalCount>& counts);
  // The sheet's warehouse (0 when none).
  int SheetLibNo() const;

  QComboBox* cbxBiller;
  QLineEdit* edt_position;
  QPushButton* btnIn;
  QPushButton* btnGetInv;
  QPushButton* btnMachineSel;

 private:
  void UpdateDiff(int row);
  // Workbook rows imported into the unsaved sheet: file -> (row, book).
  using ImportedRows = QMap<QString, QList<QPair<int, long long>>>;
  ImportedRows importedRows_;
  // Marks the workbook rows `imported` into the sheet just saved, of the
  // books it holds (`savedBooks`), and says what could not be marked.
  void MarkImportedRows(const ImportedRows& imported, const QSet<long long>& savedBooks);
};
