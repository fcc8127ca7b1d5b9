#pragma once
// 还书单: the copies of one rental coming back, each with its days and its
// fee, the deposit handed back, and afterwards whether the fees came from
// the member's balance or in cash. A bill of the engine (kind 9).
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QSqlQueryModel>
#include <QTableView>

#include "documents/MDL_BillFrm.h"
#include "retail/HireRules.h"

class THireMemberPanel;

// 借书查询生成还书单: rental lines by member, dates, book and status; the
// chosen row's rental number is the result.
class TFPubHireSel : public QDialog {
  Q_OBJECT
 public:
  explicit TFPubHireSel(QWidget* parent = nullptr);
  // The rental chosen (empty when none or cancelled).
  QString ChosenRentalNo;

  void BtnQueryClick();  // 查询&F
  void BtnOkClick();     // &Y 确定
  void BtnCancelClick(); // &C 取消
  bool BtnExportClick(); // 输出&E
  void EdtIsbnKeyPress();  // Enter in the ISBN box

  QLineEdit* edtMember;
  QPushButton* btnMember;  // 会员查找
  QLabel* lblMemberName;
  QCheckBox* chkStart;
  QCheckBox* chkEnd;
  QDateEdit* dtStart;
  QDateEdit* dtEnd;
  QLineEdit* edtIsbn;
  QLineEdit* edtName;
  QComboBox* cbxStatus;  // 还书状态: 未还 / 已还
  QComboBox* cbxBusiClass;   // 统计分类
  QComboBox* cbxGoodsClass;  // 商品类别
  QTableView* grid;
  QSqlQueryModel* model;
};

class TSAL_HireReFrm : public TMDL_BillFrm {
  Q_OBJECT
 public:
  explicit TSAL_HireReFrm(QWidget* parent = nullptr);

  // The add button: a return started from a rental chosen in the finder.
  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void acSearchExecute() override;
  void acPrintExecute() override;
  // 租书查询&B with a rental number (the finder's choice).
  bool StartReturn(const QString& rentalNo);
  // Shows the finder; the rental it gives, or empty.
  virtual QString ChooseRental();

  void BtnRecalcClick();         // 租金重算&W
  void EdtAllFeeKeyPress();      // Enter in 统一租金
  void acZJFocusExecute();       // Ctrl+X
  void acAllZJExecute();         // Ctrl+Alt+Z
  void acfocusExecute();         // Ctrl+Z: the refund
  void EdtPosKeyPress();         // Enter/Down in the refund box: save
  // 本单用余额支付 / 本单用现金支付 (browsing only).
  void PayWayClick(zandor::retail::FeePayWay way);
  void PrintSmallTemplate();
  void PrintSlipPrinter();
  // Fees to come from a balance that does not cover them: asks to take
  // them in cash (the bill switches to 现金支付); false when refused.
  bool FeeWayAccepted();
  // The deposit handed back with the bill as it stands: for a new return,
  // worked out from the rental as the desk last read it (at the start, at
  // Ctrl+Z, after a refused save), never read behind the clerk's back.
  Decimal ShownDeposit() const;

  THireMemberPanel* MemberPanel;
  QLabel* DBTextPayWay;   // 支付方式
  QLabel* DBTextMoneyNo;  // 押金
  QLabel* DBTextFee;      // 总租金
  QLabel* DBTextPurNo;    // 借书单号
  QLineEdit* EdtPos;      // 退押金(已减租金)
  QLineEdit* EdtAllFee;   // 统一租金
  QPushButton* BtnRecalc;
  QPushButton* BtnBalance;
  QPushButton* BtnCash;
  QAction *acZJFocus, *acAllZJ, *acfocus, *acAbout;
  QMenu* PrintMenu;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Decimal memberDiscount() const;
  void ShowReturnHeader();
  // Reads the rental's deposit and the copies it still has out again, and
  // shows the deposit the return hands back on them.
  void ReadRentalDeposit();
  // The refund of the bill as it stands into the refund box.
  void ShowRefund();
  QString shownMember_;
  // the rental as the desk read it, for a new return
  Decimal rentalDepositRead_;
  int copiesOutRead_ = 0;
};
