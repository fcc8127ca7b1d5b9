#pragma once
// 盘点机导入到盘点单: a terminal's count file read into the open count
// sheet. The page shown decides the terminal model.
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <optional>

#include "inventory/TerminalFiles.h"

class TF_check;

class TF_pubCheckMachineSel_in : public QDialog {
  Q_OBJECT
 public:
  TF_pubCheckMachineSel_in(TF_check* sheet, QWidget* parent = nullptr);

  // 第一步：选择数据库 (the file chooser when `file` is empty).
  bool btnSelectClick(const QString& file = QString());
  // 第二步：查看盘点机数据: the file read again.
  bool btnViewClick();
  // 第三步：开始导出盘点机数据到盘点单: every record as a count line.
  bool btnImportClick();
  zandor::inventory::TerminalModel Model() const;

  QTabWidget* PageControl1;
  QTableWidget* gridZhenzhong;
  QTableWidget* gridHoukuan;
  QPushButton* btnSelect;
  QPushButton* btnView;
  QPushButton* btnImport;
  QPushButton* btnClose;

 private:
  bool readFile(bool showSuccess);
  TF_check* sheet_;
  QString file_;
  std::optional<QList<zandor::inventory::TerminalCount>> counts_;
};
