#pragma once
// 租书还书查询: rental and return bills and their lines, the most rented
// books, rentals by statistics class, the members' balances and the
// lending desk's daily settlement.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>

#include "foundation/RootForms.h"
#include "retail/HireRules.h"

class TF_PubFindHire : public TRootFrm {
  Q_OBJECT
 public:
  explicit TF_PubFindHire(QWidget* parent = nullptr);

  // The filters as typed.
  zandor::retail::HireFilter Filter() const;
  void btnQueryClick();     // 查询&Q: the tab shown
  void btnPrintClick();     // 打印&P
  bool btnExportClick();    // 输出&E
  void btnHistoryClick();   // 历史查询&W
  void btnFindBookClick();  // 检索书目
  void btnSettleClick();    // 开始结算
  void btnSettlePrintClick();  // 打印报表
  void OpenRow(const QModelIndex& index);
  void ShowTabControls();

  QTabWidget* PageControl1;
  QRadioButton *rbHire, *rbReturn;
  QLineEdit* wwDBDlgClient;  // 会员编码
  QPushButton* btnMember;
  QCheckBox *chkStart, *chkEnd;
  QDateEdit *dtStart, *dtEnd;
  QComboBox *cbxstore_no, *cbxjxcmode, *cbxlibno, *cbxOperator, *cbxgoodsclass, *cbxbusiclass, *cbxOrder;
  QLineEdit* wwMclient_id;  // 主要供应商
  QLabel* lblSupplierName;
  QLineEdit* wwDBComDlgArea;  // 地区 (the area's name; its code is AreaCode)
  QString AreaCode;
  QLineEdit* EdtOrderno;
  QLineEdit* EdtIsbn;
  QLineEdit* EdtBookName;
  QLabel* lblIsbn = nullptr;      // ISBN号
  QLabel* lblBookName = nullptr;  // 书名
  QPushButton *btnFindBook, *btnHistory;
  long long SelBookId = 0;
  QTableView* grids[5];
  QSqlQueryModel* models[5];
  QLabel* footers[5];
  // daily settlement
  QDateEdit* dtSettle;
  QLabel* lblFigures[9];  // a1, a2, a3, cash fees, balance fees, a4, a5, a6, a7
  QPushButton* btnSettle;

 protected:
  void FormShow() override;

 private:
  void fillLists();
  void showFooter(int tab);
  // the type the lists were made with, for double-clicks
  bool listedReturns_[2] = {false, false};
  QString areaName_;
};
