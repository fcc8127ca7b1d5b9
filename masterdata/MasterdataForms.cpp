/*
 * Fills the form registry with one factory per window class, keyed by the class name as a string,
 * so a window can be opened by name without including its header. Nothing is constructed here; a
 * factory creates a new window when it is called and passes the owner on as its parent. Some
 * groups of windows are registered through functions of their own, called in between.
 */
#include "masterdata/MasterdataForms.h"

#include "foundation/FormRegistry.h"
#include "foundation/PartyPickers.h"
#include "masterdata/AreaTreeFrm.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/Bas_Bookimp.h"
#include "masterdata/BookBip.h"
#include "masterdata/ImportBookBip.h"
#include "masterdata/BAS_ClientFrm.h"
#include "masterdata/BAS_OrgFrms.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/Bas_OperatorFrm.h"
#include "masterdata/JoinBasBookinfo.h"
#include "masterdata/PriceSet.h"
#include "masterdata/SelfDefineTypeFrm.h"

// To add a window, include its header above and register its factory here, or in the group
// function it belongs to.
void registerMasterdataForms() {
  // The string is independent of the C++ type, so renaming a class does not change the name it is
  // registered under. The explicit QWidget* return type gives all the factories one signature.
  zandor::registerForm(QStringLiteral("TBAS_Bookinfofrm"), [](QWidget* owner) -> QWidget* { return new TBAS_Bookinfofrm(owner); });
  registerPickerForms();
  zandor::registerForm(QStringLiteral("TF_Bas_SelfDefineType"),
                       [](QWidget* owner) -> QWidget* { return new TF_Bas_SelfDefineType(owner); });
  zandor::registerForm(QStringLiteral("TBAS_ClientFrm"), [](QWidget* owner) -> QWidget* { return new TBAS_ClientFrm(owner); });
  zandor::registerForm(QStringLiteral("TBAS_ProvideFrm"), [](QWidget* owner) -> QWidget* { return new TBAS_ProvideFrm(owner); });
  zandor::registerForm(QStringLiteral("TBAS_PublishFrm"), [](QWidget* owner) -> QWidget* { return new TBAS_PublishFrm(owner); });
  zandor::registerForm(QStringLiteral("TBAS_DepartmentFrm"),
                       [](QWidget* owner) -> QWidget* { return new TBAS_DepartmentFrm(owner); });
  zandor::registerForm(QStringLiteral("TBAS_LibNoFrm"), [](QWidget* owner) -> QWidget* { return new TBAS_LibNoFrm(owner); });
  zandor::registerForm(QStringLiteral("TBas_MemberFrm"), [](QWidget* owner) -> QWidget* { return new TBas_MemberFrm(owner); });
  zandor::registerForm(QStringLiteral("TFBas_MemberLevel"),
                       [](QWidget* owner) -> QWidget* { return new TFBas_MemberLevel(owner); });
  zandor::registerForm(QStringLiteral("TBas_OperatorFrm"),
                       [](QWidget* owner) -> QWidget* { return new TBas_OperatorFrm(owner); });
  zandor::registerForm(QStringLiteral("TF_tree"), [](QWidget* owner) -> QWidget* { return new TF_tree(owner); });
  // These calls take no owner, because they register factories too and open nothing.
  registerPriceSetForms();
  registerJoinForms();
  zandor::registerForm(QStringLiteral("TFPubViewBookBip"),
                       [](QWidget* owner) -> QWidget* { return new TFPubViewBookBip(owner); });
  zandor::registerForm(QStringLiteral("TFBas_Bookimp"), [](QWidget* owner) -> QWidget* { return new TFBas_Bookimp(owner); });
  zandor::registerForm(QStringLiteral("TFImportBookBip"),
                       [](QWidget* owner) -> QWidget* { return new TFImportBookBip(owner); });
}
