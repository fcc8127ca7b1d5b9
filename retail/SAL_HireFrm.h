#pragma once
// 租借单: copies lent to a member against a deposit. A bill of the engine
// (kind 8) with a member for a party, the member's password at every save
// and the deposit, tendered and change boxes.
#include <QAction>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "documents/MDL_BillFrm.h"
#include "retail/HireRules.h"

// The member's figures shown in the header of both rental windows.
class THireMemberPanel : public QWidget {
  Q_OBJECT
 public:
  explicit THireMemberPanel(QWidget* parent = nullptr);
  // Reads and shows the member's figures (blank for none).
  void showMember(const QString& memberId);
  const std::optional<zandor::retail::MemberFigures>& figures() const { return figures_; }

  QLabel *lblName, *lblKind, *lblPoints, *lblBought, *lblRented, *lblDeposit, *lblBalance, *lblValid, *lblRemark;
  QLineEdit* edtTopUps;   // 总计余额充值
  QLineEdit* edtFeesPaid; // 总计使用租金
  QLineEdit* edtCardCost;   // CARDCOST 会员折扣 (hidden)
  QLineEdit* edtBuildTime;  // BUILD_TIME 生成时间 (hidden)

 private:
  std::optional<zandor::retail::MemberFigures> figures_;
};

// 租书说明: the day count and the book's fee settings, for the operator.
class TAboutHire : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutHire(QWidget* parent = nullptr);
  static QString helpText();
};

class TSAL_HireFrm : public TMDL_BillFrm {
  Q_OBJECT
 public:
  explicit TSAL_HireFrm(QWidget* parent = nullptr);

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void acSearchExecute() override;
  void acPrintExecute() override;

  // The member typed or picked: exists and enabled, not expired; the
  // books still out are warned about. False refuses the value.
  bool MemberEntered();
  // Enter or Down in the deposit and tendered boxes.
  void EdtMoneyKeyPress();
  void EdtPosKeyPress();
  // Leaving the tendered box: the change.
  bool EdtPosExit();
  // Ctrl+Z: deposit and tendered to 0, the cursor to the deposit box.
  void acFocusExecute();
  void PrintSmallTemplate();  // 小票打印
  void PrintSlipPrinter();    // 小票打印机打印

  THireMemberPanel* MemberPanel;
  QLineEdit* EdtPass;
  QLineEdit* EdtMoney;   // 押金
  QLineEdit* EdtPos;     // 支付
  QLineEdit* EdtChange;  // 找零
  QLabel* DBTextMoneyNo; // 交押金
  QAction* acFocus;
  QAction* acAbout;      // 租书说明
  QMenu* PrintMenu;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool BookLineAdded(int row) override;

 private:
  QString member() const;
  QString acceptedMember_;  // the member the checks accepted
  QString acceptedShown_;   // the member the panel shows
  QString lastChecked_;     // the text the member checks last ran on
};
