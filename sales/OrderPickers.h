#pragma once
// The two windows that let the sales bill deliver customer orders: the
// delivery status window (the client's open order lines with stock, added
// to the bill) and the close-out picker (the order line a newly added book
// delivers).
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QVariantList>

class QGridLayout;
class QSqlQueryModel;

namespace zandor::sales {

struct OrderPickFilter {
  QString client;
  bool allLines = false;    // 显示所有本客户所有收订记录(包含已完成的)
  bool allClients = false;  // 显示所有客户订单(要有书号或书名等至少一个条件)
  QString isbn, title, price, author, publish, remark, dremark, selfNo;
  int libNo = 1;            // the stock column's warehouse (the sales bill's)
};

struct OrderPickQuery {
  QString sql;
  QVariantList params;
  QString refusal;  // non-empty: the message instead of a query
};

// A captioned edit box at row `r`, column pair `c` of a box grid (the
// caption left of the box).
QLineEdit* addCaptionedEdit(QWidget* owner, QGridLayout* grid, const QString& caption, int r, int c);

// The query of the delivery status window; every typed value bound.
OrderPickQuery orderPickQuery(const OrderPickFilter& f);

// 报订备注: the book's purchase-order remarks, each "remark*date*supplier。",
// within the last 240 days unless `allYears`.
QString PurchaseOrderRemarks(long long bookId, bool allYears);

}  // namespace zandor::sales

// 发货情况(根据收订记录)按住CTRL键多选
class TF_PubOrder_salFH : public QDialog {
  Q_OBJECT
 public:
  explicit TF_PubOrder_salFH(QWidget* parent = nullptr);

  void btnFindClick();
  // Adds the given rows of the grid to the open sales bill; the number added.
  int AddRows(const QList<int>& rows);
  int btnSelClick();      // &S选中
  int btnSelAutoClick();  // &A自动: rows whose stock covers what is outstanding
  // &E输出excel: the grid to a workbook named as chosen plus the client's
  // code and name
  bool btnExcelOutClick();

  QLineEdit *edtISBN, *edtName, *edtPrice, *edtAuthor, *edtPublish, *edtRemark, *edtDRemark, *edtSelfNo;
  QCheckBox *cbxIsbnClear, *cbxAll, *cbxAllClient, *cbxMultiSel, *cbxAllYears;
  QTableView* DBGridEh1;
  QPlainTextEdit* memoPurRemark;
  QSqlQueryModel* Qry;
  QString ClientId;
  QString ClientName;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  int column(const QString& name) const;
  void ShowRemark();
};

// 收订单注销
class TF_puborder_logoffsal : public QDialog {
  Q_OBJECT
 public:
  explicit TF_puborder_logoffsal(QWidget* parent = nullptr);
  // Loads the client's open order lines of the book (properties BookId,
  // ClientId) when shown.
  void Load();
  void btnOKClick();
  QLineEdit *edtPublish, *edtName, *edtPrice, *edtQty;
  QTableView* grid;
  QSqlQueryModel* Qry;

 protected:
  void showEvent(QShowEvent* e) override;
};
