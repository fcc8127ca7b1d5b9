#pragma once
// The three windows of pre-order allotment: 根据收订进货分发 (a receipt line
// allots the open subscriptions of its title), 显示未分发表 (open
// subscriptions with the stock on hand, printed as a distribution list) and
// 分发发货 (one customer's allotted rows into the sales bill being entered).
// Rules in PreOrderAllotment.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>

#include "foundation/RootForms.h"
#include "purchasing/PreOrderAllotment.h"

class TFPubPurOrderFF : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPubPurOrderFF(QWidget* parent = nullptr);
  // The receipt line: ISBN, title, price, book id and quantity received.
  void SetLine(const QString& isbn, const QString& title, const QString& price, long long bookId, long long qty);
  bool btnQueryClick();  // &Q查询分发数量
  int btnAllotClick();   // &F确认产生分发记录
  bool btnPrintClick();  // &P打印预览
  bool btnExportClick();

  QLineEdit *edtIsbn, *edtTitle, *edtPrice, *edtQty, *edtLeft;
  QCheckBox* chkAll;  // 显示已分发过的
  QPushButton *btnQuery, *btnAllot, *btnPrint, *btnExport, *btnClose;
  QTableView* DBGrid1;
  QSqlQueryModel* Rows() const { return rows_; }

 private:
  QSqlQueryModel* rows_;
  long long bookId_ = 0;
  long long received_ = 0;
};

class TFPubPurOrderFF1 : public TRootFrm {
  Q_OBJECT
 public:
  explicit TFPubPurOrderFF1(QWidget* parent = nullptr);
  bool btnQueryClick();    // &Q查询分发数量 (and the hidden &R刷新)
  bool btnPrintClick();    // &P打印预览
  bool btnExportClick();   // &E输出

  QLineEdit* edtTitle;   // 书名或简拼:
  QLineEdit* edtClient;  // 客户ID
  QComboBox* cbxClass;   // 类别
  QCheckBox *chkFrom, *chkTo, *chkAll;
  QDateEdit *dtFrom, *dtTo;
  QLineEdit *edtReceived, *edtLeft;
  QPushButton *btnQuery, *btnRefresh, *btnPrint, *btnExport, *btnClose;
  QTableView* DBGrid1;
  QSqlQueryModel* Rows() const { return rows_; }

 protected:
  void FormShow() override;

 private:
  QSqlQueryModel* rows_;
  bool started_ = false;
};

class TFpubPurorderFFsell : public TRootNewFrm {
  Q_OBJECT
 public:
  // `addLine` puts one allotted row into the sales bill (false: refused).
  TFpubPurorderFFsell(const QString& client, std::function<bool(const zandor::purchasing::AllottedRow&)> addLine,
                      QWidget* parent = nullptr);
  bool btnQueryClick();  // &Q查询待开单记录
  int btnSelectClick();  // &S选中
  int btnAllClick();     // &A全选

  QPushButton *btnQuery, *btnSelect, *btnAll, *btnClose;
  QTableView* DBGrid1;
  QStandardItemModel* Rows() const { return model_; }

 private:
  int add(const QList<int>& rows);
  void edited(QStandardItem* item);
  QString client_;
  std::function<bool(const zandor::purchasing::AllottedRow&)> addLine_;
  QList<zandor::purchasing::AllottedRow> rows_;
  QStandardItemModel* model_;
  bool loading_ = false;
};

void registerAllotmentForms();
