/*
 * Maps window names to functions that create the window for a given owner. Other code opens a
 * window by this text, as the transfer search does with "TINV_EXCHFrm", so a changed name must
 * change there too.
 */
#include "inventory/InventoryForms.h"

#include "foundation/FormRegistry.h"
#include "inventory/F_check.h"
#include "inventory/INVCheckAsk.h"
#include "inventory/INV_EXCHFrm.h"
#include "inventory/TerminalExportDialog.h"

void registerInventoryForms() {
  zandor::registerForm(QStringLiteral("TINV_EXCHFrm"), [](QWidget* owner) { return new TINV_EXCHFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_pubCheckMachineSel"),
                       [](QWidget* owner) { return new TF_pubCheckMachineSel({}, owner); });
  zandor::registerForm(QStringLiteral("TF_check"), [](QWidget* owner) { return new TF_check(owner); });
  zandor::registerForm(QStringLiteral("TFINVCheckAsk"), [](QWidget* owner) { return new TFINVCheckAsk(owner); });
}
