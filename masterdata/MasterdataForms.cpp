#include "masterdata/MasterdataForms.h"

#include "foundation/FormRegistry.h"
#include "masterdata/BAS_Bookinfofrm.h"

void registerMasterdataForms() {
  zandor::registerForm(QStringLiteral("TBAS_Bookinfofrm"), [](QWidget* owner) { return new TBAS_Bookinfofrm(owner); });
}
