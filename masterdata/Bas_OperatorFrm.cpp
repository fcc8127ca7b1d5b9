/*
 * Keeps the login accounts in sys_operator on top of the general master data window, which
 * supplies the list, the edit modes and the save. A save runs through acSaveExecute, which checks
 * the typed passwords; BeforePost then settles the id, and AfterPost writes rights, discounts and
 * the password hash beside the posted row. editedId_ ties these steps together: it holds the id
 * the row had when editing began and is empty for a new operator. It must therefore be set before
 * a save starts and stay unchanged until AfterPost has run.
 */
#include "masterdata/Bas_OperatorFrm.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "masterdata/MasterPanel.h"
#include "masterdata/PartnerRules.h"

using namespace zandor::masterdata;

namespace {
// Compared with trimmed ids. This account can be neither renamed nor deleted here.
const QString kAdmin = QStringLiteral("01");
const QString kRightsEditor = QStringLiteral("TF_SysOperatorMeMoFrm");

}  // namespace

TBas_OperatorFrm::TBas_OperatorFrm(QWidget* parent) : TMDL_BasFrm(parent) {
  setupMasterWindow(*this, 18, QStringLiteral("Bas_OperatorFrm"), QStringLiteral("人员权限资料"), QStringLiteral("sys_operator"),
                    QStringLiteral("operator_id"));
  FieldLabels = {{"OPERATOR_ID", "登录帐号"}, {"OPERATOR_NAME", "操作员姓名"}, {"IBPOSITION", "职位"},
                 {"STORE_NO", "部门"},        {"BUILD_DATE", "建立时间"},     {"STS_TIME", "最后登录时间"}};
  auto* outer = new QVBoxLayout(pnlControl);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  PanelBuilder b(this, grid);
  DBEdtId = b.edit(QStringLiteral("*登录帐号"), "OPERATOR_ID", 2);
  // Ids are kept in upper case because BeforePost looks for duplicates with upper(operator_id).
  forceUpperCase(DBEdtId);
  DBEdtName = b.edit(QStringLiteral("*操作员姓名"), "OPERATOR_NAME", 12);
  b.edit(QStringLiteral("职位"), "IBPOSITION", 16);
  b.readOnly(QStringLiteral("建立时间"), "BUILD_DATE");
  b.readOnly(QStringLiteral("最后登录时间"), "STS_TIME");
  // the department box is kept out of sight: new operators belong to this shop
  QLineEdit* store = b.edit(QStringLiteral("部门"), "STORE_NO", 5);
  store->setReadOnly(true);
  b.newRow();
  // The three password boxes are not bound to any field of the record, so the insert, edit and
  // save methods have to clear them by hand.
  EdtOldPass = passwordBox(pnlControl);
  EdtPass = passwordBox(pnlControl);
  EdtPass2 = passwordBox(pnlControl);
  // Rows 50 to 52 lie well below the rows filled by the panel builder, so more fields can be added
  // above without colliding with the passwords.
  grid->addWidget(new QLabel(QStringLiteral("旧密码："), pnlControl), 50, 0);
  grid->addWidget(EdtOldPass, 50, 1);
  grid->addWidget(new QLabel(QStringLiteral("*密码："), pnlControl), 51, 0);
  grid->addWidget(EdtPass, 51, 1);
  grid->addWidget(new QLabel(QStringLiteral("*重复密码："), pnlControl), 52, 0);
  grid->addWidget(EdtPass2, 52, 1);
  for (const char* note : {"*登录帐号是指进入本系统时输入的帐号，建议使用两位数字，以方便录入",
                           "*新增帐号不用输入旧密码,修改帐号资料必须要输入旧密码。",
                           "*密码长度最长不能超过12位。"})
    outer->addWidget(new QLabel(QString::fromUtf8(note), pnlControl));
  outer->addStretch();
  auto* rights = new QAction(QStringLiteral("权限设置&W"), this);
  ToolBar1->insertAction(acReturn, rights);
  connectValidated(rights, &QAction::triggered, this, &TBas_OperatorFrm::ToolButton12Click);
}

void TBas_OperatorFrm::FormShow() {
  // The list is set up only on the first showing; a later one keeps the filter and order then in
  // force.
  if (!ListOpened()) {
    // the password hash is never read into the window
    applyMasterList(*this,
                    masterList(MasterTable, {"operator_id", "operator_name", "ibposition", "store_no", "build_date"},
                               {"operator_id", "operator_name", "ibposition"}, {}, {QStringLiteral("pass")}),
                    {QStringLiteral("pass")});
    Where = QStringLiteral(" ");
    Orderby = QStringLiteral(" order by BUILD_DATE, operator_id");
  }
  TMDL_BasFrm::FormShow();
}

void TBas_OperatorFrm::acInsertExecute() {
  TMDL_BasFrm::acInsertExecute();
  // The base class may not have entered insert mode, and then the boxes and editedId_ must stay as
  // they are.
  if (EditMode() != zandor::EditState::Insert) return;
  EdtPass->clear();
  EdtPass2->clear();
  DBEdtId->setReadOnly(false);
  // CheckData rejects an empty store_no and its box is read-only, so the value has to be filled in
  // here.
  SetFieldValue(QStringLiteral("store_no"), AppState().StoreNo);
  EdtOldPass->clear();
  EdtOldPass->setReadOnly(true);
  // Without this, adding an operator right after editing 01 would make BeforePost force the new
  // row's id to 01.
  editedId_.clear();
  DBEdtId->setFocus();
}

void TBas_OperatorFrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  editedId_ = CurrentKey().toString().trimmed();
  // the administrator keeps its id
  DBEdtId->setReadOnly(editedId_ == kAdmin);
  TMDL_BasFrm::acEditExecute();
  EdtOldPass->setReadOnly(false);
  EdtOldPass->clear();
  EdtPass->clear();
  EdtPass2->clear();
  DBEdtName->setFocus();
}

// The password is required on a change too, because AfterPost rewrites the hash on every save. To
// keep the old password, the user types it again as the new one.
bool TBas_OperatorFrm::CheckData() {
  if (FieldText(QStringLiteral("store_no")).isEmpty() || FieldText(QStringLiteral("operator_id")).isEmpty() ||
      FieldText(QStringLiteral("operator_name")).isEmpty() || EdtPass->text().trimmed().isEmpty()) {
    ShowWarning(QStringLiteral("请检查不能为空项目，不能存盘！"));
    return false;
  }
  return true;
}

bool TBas_OperatorFrm::acSaveExecute() {
  if (!IsEditing()) return TMDL_BasFrm::acSaveExecute();
  // The check uses the id from before the edit, since a newly typed id has no account yet. A check
  // that returns no result counts as a wrong password.
  if (EditMode() == zandor::EditState::Modify && !zandor::CheckOperatorPassword(editedId_, EdtOldPass->text().trimmed()).value_or(false)) {
    ShowWarning(QStringLiteral("旧密码输入错误，不能修改资料！"));
    EdtOldPass->setFocus();
    return false;
  }
  if (EdtPass->text() != EdtPass2->text()) {
    ShowWarning(QStringLiteral("前后密码不一致，请重新输入！"));
    EdtPass->clear();
    EdtPass2->clear();
    EdtPass->setFocus();
    return false;
  }
  // The boxes are emptied only after a successful save: AfterPost still reads EdtPass, and after a
  // failure the user can correct the record without retyping.
  if (!TMDL_BasFrm::acSaveExecute()) return false;
  EdtOldPass->clear();
  EdtPass->clear();
  EdtPass2->clear();
  return true;
}

bool TBas_OperatorFrm::BeforePost(QVariantMap& rec) {
  const QString id = normalizeCode(rec.value(QStringLiteral("operator_id")).toString());
  rec.insert(QStringLiteral("operator_id"), id);
  rec.insert(QStringLiteral("operator_name"), rec.value(QStringLiteral("operator_name")).toString().trimmed());
  if (editedId_ == kAdmin) rec.insert(QStringLiteral("operator_id"), kAdmin);
  // An unchanged id skips the search, which would otherwise find the operator's own row. Renaming
  // 02 to 07 searches for 07 and stops if it is taken.
  if (EditMode() == zandor::EditState::Insert || id != editedId_) {
    TbtAdoQuery q;
    if (q.OpenSQLMsg(QStringLiteral("select operator_id from sys_operator where upper(operator_id) = ?"), {id}) &&
        !q.eof()) {
      ShowWarning(QStringLiteral("该帐号已存在，请重新命名！"), QStringLiteral("重复信息"));
      DBEdtId->setFocus();
      return false;
    }
  }
  return true;
}

bool TBas_OperatorFrm::AfterPost(QSqlDatabase db, const QVariantMap& rec) {
  const QString id = rec.value(QStringLiteral("operator_id")).toString();
  // Working on the connection handed in keeps these writes together with the row just posted;
  // returning false reports the failure to the base class.
  TbtAdoQuery q(db);
  if (EditMode() == zandor::EditState::Insert) {
    // a new operator starts without the lowest discounts of an earlier one of that id
    if (!insertOperatorRights(db, id, AppState().StoreNo) ||
        !q.RunSQLMsg(QStringLiteral("delete from pub_operatordiscount where operator_id = ?"), {id}))
      return false;
  } else if (id != editedId_) {
    // a renamed operator keeps its rights and its lowest discounts
    if (!q.RunSQLMsg(QStringLiteral("update sys_operatordetail set operator_id = ? where operator_id = ?"),
                     {id, editedId_}) ||
        !q.RunSQLMsg(QStringLiteral("delete from pub_operatordiscount where operator_id = ?"), {id}) ||
        !q.RunSQLMsg(QStringLiteral("update pub_operatordiscount set operator_id = ? where operator_id = ?"),
                     {id, editedId_}))
      return false;
  }
  // The password travels apart from the statement text, so no server log holds it.
  return zandor::RunSecretSQL(db, QStringLiteral("update sys_operator set pass = zandor_password_hash($1) where operator_id = $2"),
                              {EdtPass->text().trimmed(), id})
      .ok;
}

QStringList TBas_OperatorFrm::ServerTimeFields(bool inserting) const {
  // The creation time is taken from the server on insert only, so later edits leave it alone.
  if (inserting) return {QStringLiteral("build_date")};
  return {};
}

void TBas_OperatorFrm::acDeleteExecute() {
  const QVariant key = CurrentKey();
  if (!key.isValid() || key.isNull()) return;
  if (key.toString().trimmed() == kAdmin) {
    ShowMsgBox(QStringLiteral("这是管理员帐号，不能删除！"), zandor::appTitle(), 0);
    return;
  }
  if (!IsAdministrator()) return;
  if (!AskYesNo(QStringLiteral("删除资料会影响早期开过的单据统计,确定要删除吗？"), QStringLiteral("请选择"))) return;
  // the operator, its rights and its lowest discounts go together
  zandor::db::Transaction t;
  TbtAdoQuery q;
  // The chain stops at the first failed statement, so the commit is reached only when all three
  // deletes succeeded.
  if (!q.RunSQLMsg(QStringLiteral("delete from sys_operatordetail where operator_id = ?"), {key}) ||
      !q.RunSQLMsg(QStringLiteral("delete from pub_operatordiscount where operator_id = ?"), {key}) ||
      !q.RunSQLMsg(QStringLiteral("delete from sys_operator where operator_id = ?"), {key}) || !t.commit())
    return;
  DM().RefreshLists(MasterTable);
  OpenData();
}

void TBas_OperatorFrm::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_OPERATOR_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBas_OperatorFrm::acPrintExecute() {
  TMDL_BasFrm::acPrintExecute();
  PrintTemplate(QStringLiteral("操作员资料"),
                QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"));
}

void TBas_OperatorFrm::ToolButton12Click() {
  // The rights window receives the id and name from the current record, which during an edit could
  // hold an id not yet saved.
  if (IsEditing()) {
    ShowMsgBox(QStringLiteral("请先保存人员信息"), QStringLiteral("系统提示"), 0);
    return;
  }
  if (!zandor::isFormRegistered(kRightsEditor)) {
    ShowMsgBox(QStringLiteral("权限设置窗口尚未安装！"), QStringLiteral("系统提示"), 0);
    return;
  }
  QWidget* w = zandor::CreateForm(kRightsEditor, this);
  // Both values are passed as named properties before the dialog runs, so this code needs no
  // header of the rights window.
  w->setProperty("OperatorId", FieldText(QStringLiteral("operator_id")));
  w->setProperty("OperatorName", FieldText(QStringLiteral("operator_name")));
  // exec returns only once the dialog is closed, so the window can be deleted straight afterwards.
  if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->exec();
  delete w;
}
