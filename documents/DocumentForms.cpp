/*
 * Fills the window registry with factories keyed by name, so that a window can be looked up
 * without its header. A factory builds its form only when called, with the caller's widget as
 * parent; the finder, audit and history windows are registered by functions of their own.
 */
#include "documents/DocumentForms.h"

#include "documents/INV_BillInFrm.h"
#include "documents/INV_BillOutFrm.h"
#include "documents/PubAuditBill.h"
#include "documents/PubBillHistory.h"
#include "documents/PubFindBill.h"
#include "documents/PubFindBook.h"
#include "documents/PubOrderSel.h"
#include "foundation/FormRegistry.h"

void registerDocumentForms() {
  zandor::registerForm(QStringLiteral("TINV_BillInFrm"), [](QWidget* owner) { return new TINV_BillInFrm(owner); });
  zandor::registerForm(QStringLiteral("TINV_BillOutFrm"), [](QWidget* owner) { return new TINV_BillOutFrm(owner); });
  zandor::registerForm(QStringLiteral("TFPubOrderSel"), [](QWidget* owner) { return new TFPubOrderSel(owner); });
  registerAuditBillForm();
  registerFindBillForm();
  registerBookFinders();
  registerBillHistory();
}
