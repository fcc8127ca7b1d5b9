#pragma once
// 进货分发: goods receipts (or the out bills distribution wrote) with their
// lines; from a receipt line the 分发操作 dialog hands copies on to the open
// customer-order lines of its book. The rules are in DistributionRules.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>

#include "documents/BillListFrm.h"
#include "foundation/RootForms.h"

class TF_pubPurDistribute1;

class TF_PubpurDistribute : public TBillFinderFrm {
  Q_OBJECT
 public:
  explicit TF_PubpurDistribute(QWidget* parent = nullptr);

  // True while the radio chooses out bills ("出库单").
  bool OutBills() const;
  // 查询&Q on the active page; false when refused or failed.
  bool btnQueryClick();
  // &F进货分发: opens (or reloads) the dialog on the current receipt line.
  bool btnDistributeClick();
  // 合并所有出库单明细到一张单中 over the selected out-bill lines.
  bool btnMergeClick();
  // 标记分发已完成 on the current receipt line.
  bool btnFinishClick();
  // "下一条进货单记录": the next receipt line, false at the end.
  bool NextLine();
  // Enter in the partner box: the lookup cascade; false when nothing matched.
  bool PartnerKeyDown();
  void btnSelBookClick();
  void OpenRow(int row);
  // The receipt shown in a bill window: its lines listed on the line page.
  Q_INVOKABLE void ShowReceipt(const QString& receiptNo);
  TF_pubPurDistribute1* Dialog() const { return dialog_; }
  QSqlQueryModel* BillModel() const { return bills_; }
  QSqlQueryModel* LineModel() const { return lines_; }

  QButtonGroup* RadioKind;
  QLabel *lblResNo, *lblAccNo, *lblISBN, *lblBookName;  // labels of the boxes that come and go
  QPushButton* btnSelBook;
  QCheckBox* chkShowFinished;  // 显示分发已完成的
  QCheckBox* chkMulti;         // 多选
  QPushButton* btnQuery;
  QPushButton* btnPrint;
  QPushButton* btnExport;
  QPushButton* btnClose;
  QPushButton* btnDistribute;
  QPushButton* btnMerge;
  QPushButton* btnFinish;
  QPushButton* btnHistory;

 protected:
  void FormShow() override;
  QSqlRecord LineRecord(int row) const override { return lines_->record(row); }

 private:
  void KindChanged();
  void PagesChanged();
  void ClearLists();
  bool printPage();
  QSqlQueryModel* bills_;
  QSqlQueryModel* lines_;
  // what the line list was made with: commands act on what is listed
  enum class Listed { None, Receipts, OutBills } listed_ = Listed::None;
  QPointer<TF_pubPurDistribute1> dialog_;
  bool started_ = false;
};

// 分发操作: the open customer-order lines of one receipt line's book.
class TF_pubPurDistribute1 : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_pubPurDistribute1(QWidget* parent = nullptr);

  // Loads a receipt line (from the window's line list) and lists its orders.
  void LoadLine(const QString& receiptNo, int seqNo, qlonglong bookId, const QString& publish, const QString& title,
                const QString& price, const QString& qty, const QString& isbn, const QString& discount,
                const QString& distributed);
  // &F查询收订记录
  bool btnQueryClick();
  // Double-click on an order line: asks for the quantity.
  void AskQuantity(int row);
  // The quantity order line `row` proposes: what it still awaits.
  QString ProposedQuantity(int row) const;
  // 生成其它出库单: one out bill for the current order line.
  bool btnCreateClick();

  QLineEdit* edtPublish;
  QLineEdit* edtTitle;
  QLineEdit* edtPrice;
  QLineEdit* edtQty;
  QLineEdit* edtIsbn;
  QLineEdit* edtDiscount;
  QLabel* lblDistributed;
  QCheckBox* chkAll;  // 显示本书所有收订记录（包含已完成的）
  QTableView* DBGrid1;
  QLineEdit* edtNumber;  // 分发数量
  QPushButton* btnQuery;
  QPushButton* btnCreate;
  QPushButton* btnNext;
  QPushButton* btnClose;
  QSqlQueryModel* Orders() const { return orders_; }
  QString ReceiptNo() const { return receiptNo_; }
  int SeqNo() const { return seqNo_; }

 Q_SIGNALS:
  void nextRequested();
  void distributed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSqlQueryModel* orders_;
  QString receiptNo_;
  int seqNo_ = 0;
  qlonglong bookId_ = 0;
};

void registerDistributionForms();
