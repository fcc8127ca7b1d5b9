/*
 * Ties the names of eight retail windows to functions that create them, so that the window
 * registry can build one from its name.
 */
#include "retail/RetailForms.h"

#include "foundation/FormRegistry.h"
#include "retail/FpubPrintSet.h"
#include "retail/RetailHandOver.h"
#include "retail/SAL_AddMoneyFrm.h"
#include "retail/PubFindHire.h"
#include "retail/SAL_HireFrm.h"
#include "retail/SAL_HireReFrm.h"
#include "retail/SAL_RetailFrm.h"
#include "retail/sysSetDiscount.h"

// No window is built here; a lambda makes a new one each time it is called and hands the owner to
// the constructor. The text is the lookup key, so renaming a class does not change it, and a
// changed key must also change wherever the window is asked for by name.
void registerRetailForms() {
  zandor::registerForm(QStringLiteral("TSAL_RetailFrm"), [](QWidget* owner) { return new TSAL_RetailFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_sysSetDiscount"), [](QWidget* owner) { return new TF_sysSetDiscount(owner); });
  zandor::registerForm(QStringLiteral("TSAL_AddMoneyFrm"), [](QWidget* owner) { return new TSAL_AddMoneyFrm(owner); });
  zandor::registerForm(QStringLiteral("TFRetailHandOver"), [](QWidget* owner) { return new TFRetailHandOver(owner); });
  zandor::registerForm(QStringLiteral("TSAL_HireFrm"), [](QWidget* owner) { return new TSAL_HireFrm(owner); });
  zandor::registerForm(QStringLiteral("TSAL_HireReFrm"), [](QWidget* owner) { return new TSAL_HireReFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_PubFindHire"), [](QWidget* owner) { return new TF_PubFindHire(owner); });
  zandor::registerForm(QStringLiteral("TFpubPrintSet"), [](QWidget* owner) { return new TFpubPrintSet(owner); });
}
