/*
 * Runs three master-data windows over bas_publish, bas_department and bas_libinfo, built on
 * TMDL_BasFrm. Each constructor names the table and its key column and lays out the edit panel;
 * FormShow sets up the list before the base opens the window. The action overrides put rights
 * checks, locking of the key field and focus around the base actions. For saving, CheckData
 * refuses empty required fields, while BeforePost in the publisher and warehouse windows refuses a
 * new record whose code is taken. That check relies on EditMode() and on the key field being
 * read-only during an edit.
 */
#include "masterdata/BAS_OrgFrms.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/LookupCombo.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "masterdata/MasterPanel.h"

using namespace zandor::masterdata;

namespace {

// Passed to each PrintTemplate call of the three windows, so they share one wording for a failed
// print.
const QString kPrintFail =
    QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!");
const QString kDuplicate = QStringLiteral("重复信息");

// Puts the layout on pnlControl and returns the empty grid that PanelBuilder fills. Call it once
// per window, since a Qt widget accepts only one top-level layout. The closing stretch takes the
// spare height and keeps the fields together at the top; a note, when given, sits above them.
QGridLayout* panelGrid(TMDL_BasFrm* w, const QString& note = QString()) {
  auto* outer = new QVBoxLayout(w->pnlControl);
  if (!note.isEmpty()) outer->addWidget(new QLabel(note, w->pnlControl));
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  outer->addStretch();
  return grid;
}

// Binds the key as the single ? parameter of the SQL, so quotes in typed text can't alter the
// statement. The result is true only if the query opens and has at least one row.
bool keyExists(const QString& sql, const QVariant& key) {
  TbtAdoQuery q;
  return q.OpenSQLMsg(sql, {key}) && !q.eof();
}

// The last failing required field's message, shown once.
bool requireFields(TMDL_BasFrm* w, const QList<std::pair<const char*, const char*>>& fields) {
  QString msg;
  // There is no early exit, so a later empty field overwrites the message of an earlier one. With
  // both publisher fields empty the user reads the 出版社简称 message; once that is filled, the next
  // save reports 出版社代码.
  for (const auto& [field, text] : fields)
    if (w->FieldText(QString::fromLatin1(field)).isEmpty()) msg = QString::fromUtf8(text);
  if (msg.isEmpty()) return true;
  ShowWarning(msg);
  return false;
}

}  // namespace

// --- publishers -------------------------------------------------------------------------

TBAS_PublishFrm::TBAS_PublishFrm(QWidget* parent) : TMDL_BasFrm(parent) {
  setupMasterWindow(*this, 26, QStringLiteral("BAS_PublishFrm"), QStringLiteral("出版社资料"), QStringLiteral("bas_publish"),
                    QStringLiteral("pub_no"));
  FieldLabels = {{"PUB_NO", "出版社代码"}, {"SHORTNAME", "出版社简称"}, {"NAME", "出版社全称"},
                 {"PUB_CLASS", "出版社类别"}, {"AREACODE", "地区名称"}, {"POSTCODE", "邮编"},
                 {"EMAIL", "E-Mail或网站"}, {"BANK", "开户银行"}, {"BANK_NAME", "户名"},
                 {"BANK_NO", "银行帐号"}, {"TAX_NO", "税号"}, {"ARR_PLACE", "铁路到站"},
                 {"REMARK", "备注"}, {"ADDRESS", "地址"}};
  PanelBuilder b(this, panelGrid(this));
  DBEdtPubNo = b.edit(QStringLiteral("*代码："), "PUB_NO", 20);
  DBEdtPubNo->setToolTip(QStringLiteral("(建议使用书号的出版社代码)"));
  DBEdtShortName = b.edit(QStringLiteral("*出版社简称"), "SHORTNAME", 20);
  b.edit(QStringLiteral("出版社全称"), "NAME", 50);
  DBcbxClass = b.combo(QStringLiteral("出版社类别"), "PUB_CLASS", {});
  b.edit(QStringLiteral("地址"), "ADDRESS", 60);
  b.edit(QStringLiteral("邮编"), "POSTCODE", 20);
  b.edit(QStringLiteral("联系电话"), "PHONE", 80);
  b.edit(QStringLiteral("传真"), "FAX", 100);
  b.edit(QStringLiteral("E-Mail或网站"), "EMAIL", 30);
  b.edit(QStringLiteral("联系人"), "CONTACT", 60);
  b.edit(QStringLiteral("开户银行"), "BANK", 50);
  b.edit(QStringLiteral("户名"), "BANK_NAME", 50);
  b.edit(QStringLiteral("银行帐号"), "BANK_NO", 30);
  b.edit(QStringLiteral("税号"), "TAX_NO", 30);
  b.edit(QStringLiteral("铁路到站"), "ARR_PLACE", 100);
  b.readOnly(QStringLiteral("区域名称"), "AREANAME");
  connect(b.button(QStringLiteral("地区选取")), &QPushButton::clicked, acSelectArea, &QAction::trigger);
  b.newRow();
  b.edit(QStringLiteral("备注"), "REMARK", 100);
  // The two menu entries call N1Click and N2Click directly and so bypass acPrintExecute and its
  // base call.
  addPrintMenu(this, QStringLiteral("出版社通迅录预览"), QStringLiteral("出版社信封打印"), [this] { N1Click(); },
               [this] { N2Click(); });
  // deleting stays reachable through its key only: the action leaves the
  // tool bar but stays with the window, so its shortcut still works
  ToolBar1->removeAction(acDelete);
}

void TBAS_PublishFrm::FormShow() {
  // The lookup, columns, filter and order are prepared only while the list is not yet open, and
  // before the base FormShow runs. Showing the window again leaves them as they are.
  if (!ListOpened()) {
    BindLookup(DBcbxClass, DM().DictList(QStringLiteral("PUB_CLASS")), QStringLiteral("key_word"));
    applyMasterList(*this,
                    masterList(MasterTable,
                               {"pub_no", "shortname", "name", "pub_class", "areacode", "postcode", "email", "bank",
                                "bank_name", "bank_no", "tax_no", "arr_place", "remark"},
                               {"pub_no", "shortname", "name", "pub_class", "address"}),
                    {});
    Where = QStringLiteral(" ");
    Orderby = QStringLiteral(" order by SHORTNAME");
  }
  TMDL_BasFrm::FormShow();
}

void TBAS_PublishFrm::acInsertExecute() {
  if (!CheckRight(QStringLiteral("BAS_PUBLISH_IN"))) return;
  // An earlier edit leaves the code field read-only, so it is unlocked before the new record
  // starts.
  DBEdtPubNo->setReadOnly(false);
  TMDL_BasFrm::acInsertExecute();
  // The base insert may return without entering insert mode; the buffer must then stay untouched.
  if (EditMode() != zandor::EditState::Insert) return;
  // the publisher picker lists only publishers in use
  Buffer().insert(QStringLiteral("allowuse"), 1);
  DBEdtPubNo->setFocus();
}

// Without a current row nothing happens, not even a rights message. The code is the key of the
// row, so it is locked and focus goes to the short name instead.
void TBAS_PublishFrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(QStringLiteral("BAS_PUBLISH_MODI"))) return;
  DBEdtPubNo->setReadOnly(true);
  TMDL_BasFrm::acEditExecute();
  DBEdtShortName->setFocus();
}

bool TBAS_PublishFrm::CheckData() {
  return requireFields(this, {{"pub_no", "出版社代码为空，不能存盘！"}, {"shortname", "出版社简称为空，不能存盘！"}});
}

// Normalises the record before it is written. The duplicate check runs for inserts only, because
// an edited row would find itself. Returning false stops the save, with focus back on the code.
bool TBAS_PublishFrm::BeforePost(QVariantMap& rec) {
  const QString code = rec.value(QStringLiteral("pub_no")).toString().trimmed();
  if (EditMode() == zandor::EditState::Insert) {
    // Both sides are compared trimmed and in upper case: typing " ab1 " gives "ab1", which
    // collides with a stored "AB1". A code that passes is stored trimmed but in the case it was
    // typed.
    if (keyExists(QStringLiteral("select pub_no from bas_publish where upper(trim(pub_no)) = upper(?)"), code)) {
      ShowWarning(QStringLiteral("该出版社代码已存在，请重新命名！"), kDuplicate);
      DBEdtPubNo->setFocus();
      return false;
    }
    rec.insert(QStringLiteral("pub_no"), code);
  }
  // Applies to inserts and edits alike. The list is sorted by SHORTNAME, where a leading blank
  // would shift the row's place.
  rec.insert(QStringLiteral("shortname"), rec.value(QStringLiteral("shortname")).toString().trimmed());
  return true;
}

// Deleting asks for the same right as editing, BAS_PUBLISH_MODI. The check belongs here because
// the shortcut reaches the action without any button.
void TBAS_PublishFrm::acDeleteExecute() {
  if (!CheckRight(QStringLiteral("BAS_PUBLISH_MODI"))) return;
  TMDL_BasFrm::acDeleteExecute();
}

void TBAS_PublishFrm::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_PUBLISH_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBAS_PublishFrm::acPrintExecute() {
  TMDL_BasFrm::acPrintExecute();
  N1Click();
}
void TBAS_PublishFrm::N1Click() { PrintTemplate(QStringLiteral("出版社通讯录"), kPrintFail); }
void TBAS_PublishFrm::N2Click() { PrintTemplate(QStringLiteral("出版社信封"), kPrintFail); }

// --- departments -----------------------------------------------------------------------

TBAS_DepartmentFrm::TBAS_DepartmentFrm(QWidget* parent) : TMDL_BasFrm(parent) {
  setupMasterWindow(*this, 17, QStringLiteral("BAS_DepartmentFrm"), QStringLiteral("部门资料"), QStringLiteral("bas_department"),
                    QStringLiteral("store_no"));
  lblTitle->setText(QStringLiteral("公司/部门资料"));
  FieldLabels = {{"STORE_NO", "部门代码"}, {"STORE_NAME", "部门名称"}, {"ADDRESS", "地址"},
                 {"CONTACT", "联系人"},   {"PHONE", "联系电话"},     {"FAX", "传真"},
                 {"EMAIL", "E-Mail或网站"}, {"POSTCODE", "邮编"},     {"ARR_PLACE", "铁路到站"},
                 {"BANK_NAME", "开户名"}, {"BANK", "开户银行"},     {"BANK_NO", "银行帐号"},
                 {"TAX_NO", "税号"}};
  PanelBuilder b(this, panelGrid(this, QStringLiteral("*公司/部门资料是单据打印时打印标题显示的信息，望认真填写！")));
  DBEdtStoreNo = b.edit(QStringLiteral("*代码："), "STORE_NO", 10);
  DBEdtStoreName = b.edit(QStringLiteral("*名称："), "STORE_NAME", 80);
  DBEdtAddress = b.edit(QStringLiteral("地址"), "ADDRESS", 60);
  b.edit(QStringLiteral("邮编"), "POSTCODE", 20);
  b.edit(QStringLiteral("联系电话"), "PHONE", 80);
  b.edit(QStringLiteral("传真"), "FAX", 100);
  b.edit(QStringLiteral("E-Mail或网站"), "EMAIL", 30);
  b.edit(QStringLiteral("联系人"), "CONTACT", 60);
  b.edit(QStringLiteral("开户银行"), "BANK", 50);
  b.edit(QStringLiteral("开户名"), "BANK_NAME", 50);
  b.edit(QStringLiteral("银行帐号"), "BANK_NO", 200);
  b.edit(QStringLiteral("税号"), "TAX_NO", 30);
  b.edit(QStringLiteral("铁路到站"), "ARR_PLACE", 100);
  // adding and deleting stay reachable through their keys only (a tool
  // bar shows its buttons again; the actions leave it instead)
  for (QAction* a : {acInsert, acDelete}) ToolBar1->removeAction(a);
  // Both entries print directly, as in the publisher window, without passing through
  // acPrintExecute.
  addPrintMenu(this, QStringLiteral("部门资料预览"), QStringLiteral("打印部门信封"), [this] { N1Click(); },
               [this] { N2Click(); });
}

void TBAS_DepartmentFrm::FormShow() {
  if (!ListOpened()) {
    applyMasterList(*this,
                    masterList(MasterTable,
                               {"store_no", "store_name", "address", "contact", "phone", "fax", "email", "postcode",
                                "arr_place", "bank_name", "bank", "bank_no", "tax_no"},
                               {"store_no", "store_name"}),
                    {});
    Where = QStringLiteral(" ");
    Orderby = QStringLiteral(" order by store_no");
  }
  TMDL_BasFrm::FormShow();
}

void TBAS_DepartmentFrm::acInsertExecute() {
  // Undoes the lock that acEditExecute puts on both fields; otherwise an insert after an edit
  // could not be filled in.
  DBEdtStoreNo->setReadOnly(false);
  DBEdtStoreName->setReadOnly(false);
  TMDL_BasFrm::acInsertExecute();
  DBEdtStoreNo->setFocus();
}

// Both the code and the name are locked during an edit, unlike the other two windows, which lock
// only the code. Focus therefore starts at the address, the first field that can still be changed.
void TBAS_DepartmentFrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(QStringLiteral("BAS_DEPARTMENT_MODI"))) return;
  TMDL_BasFrm::acEditExecute();
  DBEdtStoreNo->setReadOnly(true);
  DBEdtStoreName->setReadOnly(true);
  DBEdtAddress->setFocus();
}

bool TBAS_DepartmentFrm::CheckData() {
  return requireFields(this, {{"store_no", "部门代码为空，不能存盘！"}, {"store_name", "部门名称为空，不能存盘！"}});
}

void TBAS_DepartmentFrm::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_DEPARTMENT_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBAS_DepartmentFrm::acPrintExecute() {
  TMDL_BasFrm::acPrintExecute();
  N1Click();
}
void TBAS_DepartmentFrm::N1Click() { PrintTemplate(QStringLiteral("部门资料"), kPrintFail); }
void TBAS_DepartmentFrm::N2Click() { PrintTemplate(QStringLiteral("公司部门信封"), kPrintFail); }

// If the base refuses to close, the window stays and the company query is left open. It is closed
// only once the base has agreed.
bool TBAS_DepartmentFrm::FormCloseQuery() {
  if (!TMDL_BasFrm::FormCloseQuery()) return false;
  // the next print reads the letterhead again
  DM().Qry_company()->close();
  return true;
}

// --- warehouses ------------------------------------------------------------------------

TBAS_LibNoFrm::TBAS_LibNoFrm(QWidget* parent) : TMDL_BasFrm(parent) {
  setupMasterWindow(*this, 24, QStringLiteral("BAS_LibNoFrm"), QStringLiteral("仓库资料"), QStringLiteral("bas_libinfo"),
                    QStringLiteral("lib_no"));
  FieldLabels = {{"LIB_NO", "仓库代码"}, {"LIB_NAME", "仓库名称"}, {"STORE_NO", "所属部门"}, {"REMARK", "备注"}};
  PanelBuilder b(this, panelGrid(this, QStringLiteral("*仓库代码请输入整数")));
  DBEdtLibNo = b.edit(QStringLiteral("*仓库代码"), "LIB_NO");
  // Limits the code to whole numbers from 1 to 32767: 32767 is acceptable, 40000 is not. The edit
  // is the validator's parent and deletes it along with itself.
  DBEdtLibNo->setValidator(new QIntValidator(1, 32767, DBEdtLibNo));
  DBEdtLibName = b.edit(QStringLiteral("*仓库名称"), "LIB_NAME", 20);
  DBcbxStoreNo = b.combo(QStringLiteral("*所属部门"), "STORE_NO", {}, false);
  b.edit(QStringLiteral("备注"), "REMARK", 50);
}

void TBAS_LibNoFrm::FormShow() {
  if (!ListOpened()) {
    // Fills the department box before the list and the base FormShow need it, once per opened
    // list.
    BindLookup(DBcbxStoreNo, DM().StoreList(), QStringLiteral("store_no"));
    applyMasterList(*this, masterList(MasterTable, {"lib_no", "lib_name", "store_no", "remark"},
                                      {"lib_no", "lib_name", "store_no"}),
                    {});
    Where = QStringLiteral(" ");
    Orderby = QStringLiteral(" order by lib_no");
  }
  TMDL_BasFrm::FormShow();
}

void TBAS_LibNoFrm::acInsertExecute() {
  if (!CheckRight(QStringLiteral("BAS_LIBINFO_IN"))) return;
  DBEdtLibNo->setReadOnly(false);
  TMDL_BasFrm::acInsertExecute();
  // The default department is set only if the base really began an insert; otherwise it would be
  // written while no new record is being entered.
  if (EditMode() != zandor::EditState::Insert) return;
  // a new warehouse belongs to this shop unless another department is chosen
  SetFieldValue(QStringLiteral("store_no"), AppState().StoreNo);
  DBEdtLibNo->setFocus();
}

void TBAS_LibNoFrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(QStringLiteral("BAS_LIBINFO_MODI"))) return;
  DBEdtLibNo->setReadOnly(true);
  TMDL_BasFrm::acEditExecute();
  DBEdtLibName->setFocus();
}

bool TBAS_LibNoFrm::CheckData() {
  return requireFields(this, {{"lib_no", "仓库代码为空，不能存盘！"},
                              {"lib_name", "仓库名称为空，不能存盘！"},
                              {"store_no", "所属部门为空，不能存盘！"}});
}

// Only a new warehouse is checked against the table, since the code can't be changed in an edit.
// Unlike the publisher code, the value is compared as it stands, without trimming or case folding.
bool TBAS_LibNoFrm::BeforePost(QVariantMap& rec) {
  if (EditMode() == zandor::EditState::Insert &&
      keyExists(QStringLiteral("select lib_no from bas_libinfo where lib_no = ?"), rec.value(QStringLiteral("lib_no")))) {
    ShowWarning(QStringLiteral("该仓号已存在，请重新命名！"), kDuplicate);
    DBEdtLibNo->setFocus();
    return false;
  }
  return true;
}

void TBAS_LibNoFrm::acDeleteExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(QStringLiteral("BAS_LIBINFO_MODI"))) return;
  // Warehouse 1 is kept whatever rights the user holds: key 1 ends with the message, key 2 goes on
  // to the base delete. The rights check comes first, so a user without the right never gets this
  // far.
  if (CurrentKey().toInt() == 1) {
    ShowMsgBox(QStringLiteral("这是系统定义仓库，不能删除！"), zandor::appTitle(), 0);
    return;
  }
  TMDL_BasFrm::acDeleteExecute();
}

void TBAS_LibNoFrm::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_LIBINFO_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBAS_LibNoFrm::acPrintExecute() {
  TMDL_BasFrm::acPrintExecute();
  PrintTemplate(QStringLiteral("仓库资料"), kPrintFail);
}

