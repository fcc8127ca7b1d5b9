/*
 * Enters the purchasing windows in the form registry by name, each with a factory that builds the
 * window for a given owner.
 */
#include "purchasing/PurchasingForms.h"

#include "foundation/FormRegistry.h"
#include "purchasing/DirectSettleFrm.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PUR_OrderFrm.h"
#include "purchasing/PubOrderPurSH.h"
#include "purchasing/PubPurDistribute.h"
#include "purchasing/PubPurOrderFF.h"
#include "purchasing/PUR_RejectFrm.h"
#include "purchasing/PriceSetInv.h"

// Registering creates no window; a factory does so when it is called. The distribution, allotment
// and price windows are entered by their own functions, so a new window of those groups belongs
// there.
void registerPurchasingForms() {
  zandor::registerForm(QStringLiteral("TPUR_LoadingFrm"), [](QWidget* owner) { return new TPUR_LoadingFrm(owner); });
  zandor::registerForm(QStringLiteral("TPUR_OrderFrm"), [](QWidget* owner) { return new TPUR_OrderFrm(owner); });
  zandor::registerForm(QStringLiteral("TPUR_RejectFrm"), [](QWidget* owner) { return new TPUR_RejectFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_PubOrder_PurSH"),
                       [](QWidget* owner) { return new TF_PubOrder_PurSH(owner); });
  registerDistributionForms();
  registerAllotmentForms();
  zandor::registerForm(QStringLiteral("TF_PubPurPay"), [](QWidget* owner) { return new TF_PubPurPay(owner); });
  registerPriceSetInvForms();
}
