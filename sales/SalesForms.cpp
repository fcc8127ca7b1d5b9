#include "sales/SalesForms.h"

#include "foundation/FormRegistry.h"
#include "sales/SAL_SellFrm.h"

void registerSalesForms() {
  zandor::registerForm(QStringLiteral("TSAL_SellFrm"), [](QWidget* owner) { return new TSAL_SellFrm(owner); });
}
