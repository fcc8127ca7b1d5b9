#include "documents/DocumentForms.h"

#include "documents/INV_BillInFrm.h"
#include "documents/INV_BillOutFrm.h"
#include "foundation/FormRegistry.h"

void registerDocumentForms() {
  zandor::registerForm(QStringLiteral("TINV_BillInFrm"), [](QWidget* owner) { return new TINV_BillInFrm(owner); });
  zandor::registerForm(QStringLiteral("TINV_BillOutFrm"), [](QWidget* owner) { return new TINV_BillOutFrm(owner); });
}
