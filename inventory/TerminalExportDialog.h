#pragma once
// 库存数据导入到盘点机: the stock list written into the terminal's table
// "store". The stock list hands its rows over; the dialog never reads a
// window.
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

#include "inventory/TerminalFiles.h"

class TF_pubCheckMachineSel : public QDialog {
  Q_OBJECT
 public:
  TF_pubCheckMachineSel(QList<zandor::inventory::StoreRow> rows, QWidget* parent = nullptr);
  // For a window below this layer (the stock list), which creates the
  // dialog through the window registry: one map per listed book with
  // book_id, isbn, book_name, price, publish and lib (null: unknown).
  Q_INVOKABLE void SetStockRows(const QVariantList& rows);

  // 第一步：选择数据库 (the file chooser when `file` is empty).
  bool btnSelectClick(const QString& file = QString());
  // 第二步：开始导出库存数据到盘点机: the rows appended to the table, or
  // put in place of its records when 选中则删除早期数据 is ticked and the
  // question was answered yes.
  bool btnExportClick();
  // 第三步：查看盘点机数据.
  bool btnViewClick();

  QPushButton* btnSelect;
  QPushButton* btnExport;
  QPushButton* btnView;
  QPushButton* btnClose;
  QCheckBox* cbxDelete;
  QTableWidget* grid;

 private:
  QList<zandor::inventory::StoreRow> rows_;
  QString file_;
};
