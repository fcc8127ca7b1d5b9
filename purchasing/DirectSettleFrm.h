#pragma once
// The dialog that settles the bill shown in a bill window on the spot: 采购付款
// (a goods receipt or a return to supplier) and 批销收款 (a sales bill or a
// sales return). It shows what the bill owes, takes the amount and the money
// tendered, and writes one settlement document with one line for the bill.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/RootForms.h"
#include "purchasing/Settlement.h"

class TMDL_BillFrm;

class TDirectSettleFrm : public TRootNewFrm {
  Q_OBJECT
 public:
  TDirectSettleFrm(zandor::settlement::SettleKind kind, QWidget* parent = nullptr);

  // The bill to settle (set before the dialog is shown).
  void SetBill(const QString& orderNo) { orderNo_ = orderNo.trimmed(); }
  QString SavedBillNo() const { return savedNo_; }

  // 本次收款 / 本次付款 left: must be a number.
  bool EdtPaidExit();
  // 支付 left: a number not below the amount; the change follows.
  bool EdtPayExit();
  void BtnOkClick();

  QDateTimeEdit* DateEdit;
  QLabel* lblDue;
  QLabel* lblPaid;
  QLabel* lblOwed;
  QLineEdit* EdtRemark;
  QLineEdit* EdtInvoiceNo;
  QComboBox* cbxMoneyId;
  QLineEdit* EdtPaid;   // 本次收款 / 本次付款
  QLineEdit* EdtPay;    // 支付
  QLineEdit* EdtChange; // 找零
  QPushButton* BtnOk;
  QPushButton* BtnCancel;

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reads the bill again and shows its figures; false when it is gone.
  bool ReadBill(bool propose);
  bool ParseAmount(QLineEdit* box, Decimal* out);
  zandor::settlement::SettleKind kind_;
  QString orderNo_;
  QString savedNo_;
  QString stationCode_ = QStringLiteral("0");
  zandor::settlement::BillDue bill_;
};

// The 采购付款 dialog.
class TF_PubPurPay : public TDirectSettleFrm {
  Q_OBJECT
 public:
  explicit TF_PubPurPay(QWidget* parent = nullptr)
      : TDirectSettleFrm(zandor::settlement::SettleKind::Payment, parent) {}
};

namespace zandor::settlement {
// The 收款 / 付款 command of a bill window: the right, a bill that is only
// browsed and belongs to this department, then the registered dialog
// `dialogClass` for the bill shown, modally; the window shows the bill again
// after a settlement was saved.
void RunDirectSettlement(TMDL_BillFrm* window, const QString& dialogClass, const QString& right);
}  // namespace zandor::settlement
