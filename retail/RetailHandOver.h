#pragma once
// The till's hand-over and reprint window: the tab "打印零售交接单" sums the
// retail takings of a time range per operator and payment mode and prints
// the cashier hand-over slip on the receipt printer; the tab "单据明细" lists
// the retail bills of the range with the selected bill's lines and prints
// that bill again as a receipt marked "*重打小票".
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include "foundation/RootForms.h"
#include "retail/HandOver.h"

namespace zandor::retail {

class TFRetailHandOver : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFRetailHandOver(QWidget* parent = nullptr);

  void btnQueryClick();      // 查询&Q: the hand-over rows and the bill list
  void acPrintSK2();         // 打印交接单: the slip on the receipt printer
  void btnPrint1Click();     // 打印交接单(有预览): the template 收款交接单
  void btnPrintPortClick();  // 重打小票
  HandOverFilter filter() const;
  // Selects a bill of the list (the till's last sale when the window opens).
  bool selectBill(const QString& orderNo);

  QString ReprintBillNo;
  QTabWidget* Tabs;
  QCheckBox* cbFrom;
  QCheckBox* cbTo;
  QDateTimeEdit* dtFrom;
  QDateTimeEdit* dtTo;
  QLineEdit* edtOperator;
  QLineEdit* edtLibNo;
  QPushButton* btnQuery;
  QTableView* gridSK;
  QStandardItemModel* Qry_PrintSKModel;
  QLabel* lblFooter;
  QPushButton* btnPrint2;
  QPushButton* btnPrint1;
  QTableView* gridBills;
  QStandardItemModel* Bills;
  QTableView* gridLines;
  QStandardItemModel* Lines;
  QPushButton* btnPrintPort;
  QList<HandOverRow> HandOverRows;
  bool HandOverOpen = false;

 protected:
  void FormShow() override;

 private:
  void showBillLines();
};

}  // namespace zandor::retail

using zandor::retail::TFRetailHandOver;
