#include "masterdata/MasterdataForms.h"

#include "foundation/FormRegistry.h"
#include "foundation/PartyPickers.h"
#include "masterdata/AreaTreeFrm.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/SelfDefineTypeFrm.h"

void registerMasterdataForms() {
  zandor::registerForm(QStringLiteral("TBAS_Bookinfofrm"), [](QWidget* owner) -> QWidget* { return new TBAS_Bookinfofrm(owner); });
  registerPickerForms();
  zandor::registerForm(QStringLiteral("TF_Bas_SelfDefineType"),
                       [](QWidget* owner) -> QWidget* { return new TF_Bas_SelfDefineType(owner); });
  zandor::registerForm(QStringLiteral("TF_tree"), [](QWidget* owner) -> QWidget* { return new TF_tree(owner); });
}
