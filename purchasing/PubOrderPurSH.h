#pragma once
// 收货情况: the open purchase-order lines of the receipt's supplier, beside
// the receipt; chosen rows become receipt lines written off against their
// order.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>

#include "foundation/RootForms.h"

#include "purchasing/PUR_LoadingFrm.h"

class TF_PubOrder_PurSH : public TRootFrm {
  Q_OBJECT
 public:
  explicit TF_PubOrder_PurSH(QWidget* parent = nullptr);
  // Lists the open lines of `supplier` (all lines when 显示所有… is ticked).
  bool Query(const QString& supplier);
  // The receipt this window adds to (else the open receipt window).
  void SetReceipt(TPUR_LoadingFrm* r) { receipt_ = r; }
  Q_INVOKABLE void SetReceiptWindow(QWidget* w) {
    receipt_ = qobject_cast<TPUR_LoadingFrm*>(w);
    if (receipt_) Query(receipt_->wwDBProvide->text().trimmed());
  }
  // 选中 (the current row, or every selected one with 多选), 自动 (rows whose
  // stock does not cover what is outstanding). The number of lines added.
  int btnSelectClick();
  int btnAutoClick();
  int AddRows(const QList<int>& rows);
  // 输出excel: the list as a workbook named after the supplier; false when
  // nothing was written.
  bool btnExportClick();
  // The memo: 收订备注 of the current row.
  void ShowMemo();

  QCheckBox* cbxAll;
  QCheckBox* cbxMulti;
  QCheckBox* cbxAllYears;  // 显示所有年份报订备注: customer-order remarks older than 8 months too
  // filters of 查询
  QLineEdit* edtISBN;
  QLineEdit* edtBookName;
  QLineEdit* edtPrice;
  QLineEdit* edtSelfNo;
  QLineEdit* edtAuthor;
  QLineEdit* edtPublish;
  QLineEdit* edtRemark;
  QLineEdit* edtDRemark;
  QPlainTextEdit* Memo1;
  QPushButton* btnExport;
  QPushButton* btnQuery;
  QPushButton* btnSelect;
  QPushButton* btnAuto;
  QTableView* DBGrid1;
  QSqlQueryModel* Model() const { return model_; }

 protected:
  void FormShow() override;

 private:
  TPUR_LoadingFrm* Receipt() const;
  QSqlQueryModel* model_;
  QString supplier_;
  QString supplierName_;
  QPointer<TPUR_LoadingFrm> receipt_;
};
