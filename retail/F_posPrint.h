#pragma once
// The payment dialog of the till "零售收款台(Ctrl+Z)可快速收款": takes the
// customer's money, drives the customer display, saves the sale in one
// transaction, then opens the drawer and prints the receipt, and hands a new
// empty sale back to the till.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/RootForms.h"
#include "retail/Receipt.h"
#include "retail/RetailPricing.h"
#include "retail/RetailSaver.h"
#include "retail/TillDevices.h"

namespace zandor::retail {

class TSAL_RetailFrm;

class TF_posPrint : public TRootNewFrm {
  Q_OBJECT
 public:
  TF_posPrint(TSAL_RetailFrm* till, QWidget* parent = nullptr);
  ~TF_posPrint() override;

  // Amounts the till proposes.
  void preset(const PaymentPreset& p);
  // Alt+C of the till: everything from the member balance, without showing.
  void payAllFromBalance();

  void Edit2Enter();  // tendered
  void Edit4Enter();  // received
  void acFastSKExecute();
  void actPrintSaveExecute();
  void actSaveExecute();
  void actExitExecute();
  // The save; false when it stopped (the dialog stays open).
  bool actSaveBillExecute();
  // The receipt of the sale just saved; false when it did not print.
  bool actPrintExecute();
  void ActRefreshMonitorExecute();
  // F2 "特殊F2": the points window.
  void acspecExecute();
  // The sale is paid from the member balance: method 会员充值卡, tendered and
  // received the amount due, no change.
  void payFromBalance();
  // After a saved member sale (autojifentoyue = "1"): whole yuan of the
  // member's points into balance. Failures never touch the saved sale.
  void acJifenTomoneyExecute(const QString& memberId);
  void ActOpenMoneyBoxExecute();

  QLineEdit* Edit1;  // 应收
  QLineEdit* Edit2;  // 支付
  QLineEdit* Edit4;  // 实收
  QLineEdit* Edit3;  // 找零
  QComboBox* cbMode;
  QLabel* TextBar;
  QPushButton* btnPrintSave;
  QPushButton* btnSave;
  QPushButton* btnExit;

  // settings read at creation
  bool UseBalance = false;
  bool PosPrintFocus = false;  // posprint = "yes"
  QString PosType;
  bool PosMoney = false;
  bool RetailCtrl = false;
  Decimal ChangeTolerance;
  ReceiptData ReceiptSettings;
  bool Narrow = false;  // papercol = "33"
  bool AutoPointsToBalance = false;  // SYS_CONFIG autojifentoyue = "1"
  TPOS_Display Display;
  TPOS_Print Printer;

  QString SavedBillNo;
  QString LastDeviceMessage;  // drawer or printer failure after the save

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool saveAndFinish(bool print);
  bool refuse(const QString& text);
  // Chooses a payment method (added when the dictionary lacks it).
  void setMode(const QString& mode);
  // The tendered amount is a number and covers the amount due.
  bool tenderedCovers();
  bool changeWorkedOut();
  // The received amount is a number, covers the amount due and exceeds it
  // by at most 10 (the checks of Enter in the received box).
  bool receivedFits();
  ReceiptData receiptData() const;
  // The receipt through the report template 零售.rmf (postype other than "0").
  bool printTemplateReceipt(const ReceiptData& d);
  TSAL_RetailFrm* till_;
  bool closing_ = false;
  Decimal shortfall_;
  RetailSale saved_;
  RetailPayment savedPay_;
};

}  // namespace zandor::retail

using zandor::retail::TF_posPrint;
