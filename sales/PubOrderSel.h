#pragma once
// 单据转换 of the sales bill: the document picker of its conversions (the
// purchasing conversions use documents/PubOrderSel). Its tag chooses the list
// (1 customer orders owing books, 3 goods receipts, 4 sales bills and
// returns, 5 transfers); the chosen number is in SelOrderNo (empty when
// cancelled).
#include <QDialog>
#include <QLineEdit>
#include <QTableView>

class QSqlQueryModel;

class TFSalOrderSel : public QDialog {
  Q_OBJECT
 public:
  TFSalOrderSel(int tag, const QString& caption, QWidget* parent = nullptr);
  QString SelOrderNo;
  QLineEdit* edtOrderNo;  // 单号
  QTableView* grid;
  void Query();

 private:
  void Choose();
  int tag_;
  QSqlQueryModel* model_;
};
