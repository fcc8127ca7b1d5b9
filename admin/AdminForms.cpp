/*
 * Fills the window registry with the administration windows, so that each can be created from its
 * class name as a string. Registration stores one factory per class and builds no window; a widget
 * is made when its factory is called with an owner.
 */
#include "admin/AdminForms.h"

#include "admin/BackupRestore.h"
#include "admin/BillNoEditor.h"
#include "admin/OperatorDiscount.h"
#include "admin/OperatorRights.h"
#include "admin/PasswordChange.h"
#include "admin/PubUnCab.h"
#include "admin/SysDel.h"
#include "admin/PubDataTrans.h"
#include "admin/PubDataTransFile.h"
#include "admin/PubDataTransNewFrm1.h"
#include "admin/SysLog.h"
#include "admin/SysSetup.h"
#include "foundation/FormRegistry.h"

namespace {
template <class T>
void add(const char* cls) {
  // T is fixed by the template instance, so the lambda needs no capture. The text must match the
  // name callers look up.
  zandor::registerForm(QString::fromLatin1(cls), [](QWidget* owner) -> QWidget* { return new T(owner); });
}
}  // namespace

void registerAdminForms() {
  add<TF_pubCahngePass>("TF_pubCahngePass");
  add<TF_SysSetup>("TF_SysSetup");
  add<TF_SysOperatorMeMoFrm>("TF_SysOperatorMeMoFrm");
  add<TF_sysOperatorDiscount>("TF_sysOperatorDiscount");
  add<TFsyslog>("TFsyslog");
  add<TF_sysBillNo>("TF_sysBillNo");
  add<TFBackCab>("TFBackCab");
  add<TFSysDel>("TFSysDel");
  add<TFpubunCab>("TFpubunCab");
  add<TFpubDataTransNewFrm1>("TFpubDataTransNewFrm1");
  add<TFPubDataTransFile>("TFPubDataTransFile");
  add<TFPubDataTrans>("TFPubDataTrans");
}
