#pragma once
// Order write-off at receipt: after a line is added the receipt offers the
// open purchase-order lines of the book from its supplier and the open
// customer-order lines of the book. What is written off reaches the database
// only with the receipt's save, in its transaction, under its real number.
#include <QDialog>
#include <QSqlDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

namespace zandor::purchasing {

struct OpenOrderLine {
  QString orderNo;
  int seqNo = 0;
  qlonglong bookId = 0;
  QString name;  // customer (customer orders)
  QString discount;
  long long number = 0;
  long long inqty = 0;
};
QList<OpenOrderLine> openPurchaseOrderLines(qlonglong bookId, const QString& supplier);
QList<OpenOrderLine> openCustomerOrderLines(qlonglong bookId);
// Whether the two lists above would hold a line, as boolean SQL over the
// book id `bookIdExpr` (the purchase orders' one binds the supplier).
QString hasOpenPurchaseOrdersSql(const QString& bookIdExpr);
QString hasOpenCustomerOrdersSql(const QString& bookIdExpr);

// A customer-order write-off waiting for the receipt's save.
struct PendingWriteOff {
  QString orderNo;
  int seqNo = 0;
  qlonglong bookId = 0;
  long long qty = 0;
};

// A saved receipt line of `qty` copies of `bookId` was deleted: the
// customer-order lines written off against receipt `receiptNo` for that
// book give the quantity back (never below 0), and the book's main supplier
// becomes the lowest supplier code among its remaining receipt-family
// lines. Run in the receipt's save transaction, so a receipt that is not
// saved gives nothing back.
bool giveBackCustomerWriteOffs(QSqlDatabase db, const QString& receiptNo, qlonglong bookId, long long qty);

}  // namespace zandor::purchasing

// 报订单注销: the receipt line written off against one purchase-order line.
class TF_puborder_logoffpur : public QDialog {
  Q_OBJECT
 public:
  TF_puborder_logoffpur(const QList<zandor::purchasing::OpenOrderLine>& rows, const QString& publish,
                        const QString& title, const QString& price, long long arriving, QWidget* parent = nullptr);
  QString SelectedOrder() const;
  long long Quantity() const { return edtQty->text().trimmed().toLongLong(); }
  QLineEdit* edtQty;  // 当前到货数
  QTableView* DBGrid1;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  QList<zandor::purchasing::OpenOrderLine> rows_;
};

// 销售收订单转进货注销: arrivals written off against customer-order lines.
class TF_puborder_logoffpur_sal : public QDialog {
  Q_OBJECT
 public:
  TF_puborder_logoffpur_sal(const QList<zandor::purchasing::OpenOrderLine>& rows, const QString& publish,
                            const QString& title, const QString& price, long long arriving,
                            QWidget* parent = nullptr);
  // "&A本次注销收订数量": one write-off against the selected line; false when
  // refused or the prompt was cancelled.
  bool btnWriteOffClick();
  long long Quantity() const { return edtQty->text().trimmed().toLongLong(); }
  const QList<zandor::purchasing::PendingWriteOff>& WriteOffs() const { return pending_; }
  QLineEdit* edtQty;  // 当前进货数
  QTableView* DBGrid1;
  QPushButton* btnWriteOff;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void ShowRows();
  QList<zandor::purchasing::OpenOrderLine> rows_;
  QList<zandor::purchasing::PendingWriteOff> pending_;
  QStandardItemModel* model_;
  long long writtenOff_ = 0;
  bool overLimit_ = false;
};
