#pragma once
// The return to supplier: books sent back to the supplier they came from.
// Quantities are typed positive and stored negative, so the save takes them
// out of stock; the supplier's refund is booked as a negative payment.
#include <QAction>

#include "purchasing/TradeBillFrm.h"

class TPUR_RejectFrm : public TTradeBillFrm {
  Q_OBJECT
 public:
  explicit TPUR_RejectFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  bool BookLineAdded(int row) override;

  QLineEdit* DBEdtRespNo;  // 原进货单号
  QAction* acPay;          // 付款
  QAction* acCopyBill;     // 报转退
  QAction* acPurRtoExch;   // 调转退

 protected:
  void acPrintExecute() override;
  bool LineValueCheck(int row, const QString& field, const QVariant& value) override;

 private:
  // Warns when more is returned than the supplier delivered (the value stays).
  void CheckReturnedQty(int row, long long qty);
};
