#pragma once
// "收银特殊处理" (F2 of the payment dialog): the member's points into balance,
// either the typed points or exactly the amount of this sale, which the
// payment dialog then takes from the balance.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/RootForms.h"
#include "retail/PointsExchange.h"

namespace zandor::retail {

class TF_posPrint;
class TSAL_RetailFrm;

class TFPosSpecFrm : public TRootNewFrm {
  Q_OBJECT
 public:
  TFPosSpecFrm(TSAL_RetailFrm* till, TF_posPrint* payment, QWidget* parent = nullptr);

  void btnChangeMoneyClick();  // 立即兑换&X
  void btnuseMoneyClick();     // 直接使用积分自动换成(本次消费金额)&A
  // Points pay the whole sale; false when refused.
  bool acOnlyToMoneyExecute();

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* DBNumJifenTomoney;
  QPushButton* btnChangeMoney;
  QPushButton* btnuseMoney;
  QPushButton* btnClose;

 private:
  PointsExchangeContext context() const;
  void afterExchange();
  TSAL_RetailFrm* till_;
  TF_posPrint* payment_;
  QString member_;
  Decimal shownPoints_;
};

}  // namespace zandor::retail

using zandor::retail::TFPosSpecFrm;
