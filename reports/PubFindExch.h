#pragma once
// 调拨单查询: transfers or their lines by date, warehouses, operator,
// department, mode, number, other-side number, remark and book; printed,
// exported, and opened in the transfer window. Both pages are report grids
// (captions, formats, a sum footer), so the window sits with the reports.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "foundation/RootForms.h"
#include "inventory/TransferRules.h"
#include "reports/ReportGrid.h"

class TF_PubFindExch : public TRootFrm {
  Q_OBJECT
 public:
  explicit TF_PubFindExch(QWidget* parent = nullptr);

  // The filter as the boxes hold it, for the page shown.
  zandor::inventory::TransferQuery Filter() const;
  // 查询&Q: the page's list; "查询出错，请检查条件!" on failure.
  bool btnQryClick();
  // A double click on a row: the transfer in its window.
  bool OpenRow(int row);
  bool btnPrintClick();
  bool btnExportClick();
  void btnSelBookClick();
  void btnHistoryQryClick();

  QDateEdit* DatePicker1;
  QDateEdit* DatePicker2;
  QCheckBox* FromDateCheck;
  QCheckBox* ToDateCheck;
  QComboBox* cbxStoreNo;
  QComboBox* cbxOutLib;
  QComboBox* cbxInLib;
  QComboBox* cbxOperator;
  QComboBox* cbxMode;
  QLineEdit* edtRemark;
  QLineEdit* edtOrderNo;
  QComboBox* cbxSort;
  QLineEdit* edtRespNo;
  QLineEdit* edtISBN;
  QLineEdit* edtbook_name;
  QPushButton* btnSelBook;
  QPushButton* btnHistoryQry;
  QPushButton* btnQry;
  QPushButton* btnPrint;
  QPushButton* btnExport;
  QPushButton* btnQuit;
  QTabWidget* PageControl1;
  zandor::reports::ReportGrid* DBGridEh1;  // 单据列表
  zandor::reports::ReportGrid* DBGridEh2;  // 单据明细

 protected:
  void FormShow() override;

 private:
  void PageControl1Change();
  zandor::reports::ReportGrid* shownGrid() const;
};

void registerFindExchForm();
