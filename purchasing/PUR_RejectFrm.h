#pragma once
// The return to supplier: books sent back to the supplier they came from.
// Quantities are typed positive and stored negative, so the save takes them
// out of stock; the supplier's refund is booked as a negative payment.
#include <QAction>

#include "purchasing/ReturnBillFrm.h"

class TPUR_RejectFrm : public TReturnBillFrm {
  Q_OBJECT
 public:
  explicit TPUR_RejectFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;

  QLineEdit* DBEdtRespNo;  // 原进货单号
  QAction* acPay;          // 付款
  QAction* acCopyBill;     // 报转退
  QAction* acPurRtoExch;   // 调转退
};
