/*
 * Fills the window registry with the sales windows. Each entry pairs a text key with a lambda that
 * builds one window for a given owner, so code holding only the key can have it built without
 * knowing the class.
 */
#include "sales/SalesForms.h"

#include "foundation/FormRegistry.h"
#include "sales/F_multi.h"
#include "sales/OrderPickers.h"
#include "sales/PubSalOrderBookId.h"
#include "sales/PubSalRece.h"
#include "sales/SAL_OrderFrm.h"
#include "sales/SAL_RejectFrm.h"
#include "sales/SAL_SellFrm.h"

// No window is built here: a lambda runs its new when it is called. The compiler does not tie a
// key to its class, so renaming a class leaves the key as it was.
void registerSalesForms() {
  zandor::registerForm(QStringLiteral("TSAL_SellFrm"), [](QWidget* owner) { return new TSAL_SellFrm(owner); });
  zandor::registerForm(QStringLiteral("TSAL_OrderFrm"), [](QWidget* owner) { return new TSAL_OrderFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_PubOrder_salFH"), [](QWidget* owner) { return new TF_PubOrder_salFH(owner); });
  zandor::registerForm(QStringLiteral("TF_puborder_logoffsal"),
                       [](QWidget* owner) { return new TF_puborder_logoffsal(owner); });
  zandor::registerForm(QStringLiteral("TFpubSal_orderBook_id"),
                       [](QWidget* owner) { return new TFpubSal_orderBook_id(owner); });
  zandor::registerForm(QStringLiteral("TSAL_RejectFrm"), [](QWidget* owner) { return new TSAL_RejectFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_PubSalRece"), [](QWidget* owner) { return new TF_PubSalRece(owner); });
  zandor::registerForm(QStringLiteral("TF_rece"), [](QWidget* owner) { return new TF_rece(owner); });
  zandor::registerForm(QStringLiteral("TF_pay"), [](QWidget* owner) { return new TF_pay(owner); });
}
