#include "inventory/InventoryForms.h"

#include "foundation/FormRegistry.h"
#include "inventory/INV_EXCHFrm.h"

void registerInventoryForms() {
  zandor::registerForm(QStringLiteral("TINV_EXCHFrm"), [](QWidget* owner) { return new TINV_EXCHFrm(owner); });
}
