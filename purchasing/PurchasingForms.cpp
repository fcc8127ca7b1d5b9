#include "purchasing/PurchasingForms.h"

#include "foundation/FormRegistry.h"
#include "purchasing/PUR_LoadingFrm.h"

void registerPurchasingForms() {
  zandor::registerForm(QStringLiteral("TPUR_LoadingFrm"), [](QWidget* owner) { return new TPUR_LoadingFrm(owner); });
}
