#include "masterdata/MasterdataForms.h"

#include "foundation/FormRegistry.h"
#include "foundation/PartyPickers.h"
#include "masterdata/AreaTreeFrm.h"
#include "masterdata/SelfDefineTypeFrm.h"

void registerMasterdataForms() {
  // --- party pickers, category dictionary and area tree ---
  registerPickerForms();
  zandor::registerForm(QStringLiteral("TF_Bas_SelfDefineType"),
                       [](QWidget* owner) -> QWidget* { return new TF_Bas_SelfDefineType(owner); });
  zandor::registerForm(QStringLiteral("TF_tree"), [](QWidget* owner) -> QWidget* { return new TF_tree(owner); });
  // --- end of party pickers, category dictionary and area tree ---
}
