#pragma once
// 单据查找: bills of one kind, or their lines, by conditions; a listed bill
// opens in its document window. The statements are in BillFind.
#include "documents/BillListFrm.h"
#include "foundation/ListQuery.h"

class TF_PubFindBill : public TBillFinderFrm {
  Q_OBJECT
 public:
  explicit TF_PubFindBill(QWidget* parent = nullptr);

  int Kind() const;
  void SetKind(int kind);
  // 查询&Q on the active page; false when refused or failed.
  bool btnQueryClick();
  // Double-click on row `row` of the active page.
  void OpenRow(int row);
  // Enter in the party box: the lookup cascade; false when nothing matched.
  bool wwDBDlgClientKeyDown();
  void RadioBillNameClick();
  // 打印&P: the active page's rows through print/单据查询主报表.rmf or
  // print/单据查询明细报表.rmf; false when nothing was shown.
  bool btnPrintClick();
  // 检索商品: the book finder; a pick fills and locks 条码 and 书名.
  void btnSelBookClick();
  // The rows of the active page as the print templates read them (the
  // lines with their list and net amounts).
  void PrintRows(QStringList& fields, QVector<QVariantList>& rows) const;
  zandor::ListRowsModel* BillModel() const { return bills_; }
  zandor::ListRowsModel* LineModel() const { return lines_; }

  QButtonGroup* RadioBillName;
  QComboBox* cbxclass;
  QLineEdit* wwDBComDlgArea;
  QPushButton* btnArea;
  QPushButton* btnQuery;
  QPushButton* btnExport;
  QPushButton* btnPrint;
  QPushButton* btnSelBook;
  QPushButton* btnHistory;
  QPushButton* btnClose;
  QString AreaCode;

 protected:
  void FormShow() override;
  QSqlRecord LineRecord(int row) const override { return lines_->record(row); }

 private:
  void PagesChanged();
  QString PartyTable() const;
  zandor::ListRowsModel* bills_;
  zandor::ListRowsModel* lines_;
  QString partyTable_ = QStringLiteral("bas_provide");
  bool started_ = false;  // the boxes are filled once per opening
};

void registerFindBillForm();
