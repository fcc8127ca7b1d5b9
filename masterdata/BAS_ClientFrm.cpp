/*
 * Runs the customer window and the supplier window from one shared class, told apart by the
 * PartnerTable value given at construction, together with the batch dialogs opened from them. The
 * constructor builds the toolbar and edit panel, and the first showing fills the lookups and sets
 * the list's columns, filter and order. A record then passes from the insert or edit action
 * through CheckData and BeforePost on its way to the table. insertFlag_ carries over from the
 * start of an edit to the save, where it helps decide whether another new record is opened. The
 * batch dialogs keep a pointer to their window and work on the codes it lists.
 */
#include "masterdata/BAS_ClientFrm.h"

#include "masterdata/JoinBasBookinfo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/LookupCombo.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "masterdata/MasterPanel.h"
#include "masterdata/PartnerExcel.h"
#include "platform/files/Files.h"

using namespace zandor::masterdata;

namespace {

const QString kPrintFail =
    QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!");
const QString kDuplicate = QStringLiteral("重复信息");

// One map serves both windows, so it also names fields that only one of them has on its panel,
// such as FST_MONEY for suppliers and FFLOAT2 for customers. The flag only changes the wording of
// a few captions.
QHash<QString, QString> partnerLabels(bool client) {
  return {{"CLIENT_NO", client ? "编码" : "供应商编码"},
          {"NAME", "名称"},
          {"NAME_JP", "名称简拼"},
          {"CLASS", client ? "客户类别" : "类别"},
          {"AREANAME", client ? "地区名称" : "区域名称"},
          {"CONTACT", "联系人"},
          {"PHONE", client ? "联系电话" : "电话"},
          {"FAX", "传真"},
          {"EMAIL", "E-Mail或网站"},
          {"ADDRESS", "地址"},
          {"POSTCODE", "邮编"},
          {"ARR_PLACE", "铁路到站"},
          {"BANK", "开户银行"},
          {"BANK_NAME", "户名"},
          {"BANK_NO", "银行帐号"},
          {"TAX_NO", "税号"},
          {"SALESMAN", "本公司负责人"},
          {"COMPACT_NO", "合同编号"},
          {"DEF_DISCOUNT", client ? "批销参考折扣" : "进货参考折扣"},
          {"FST_MONEY", "初始余额"},
          {"BUILD_DATE", "建立时间"},
          {"ALLOWUSE", "使用"},
          {"REMARK", "备注"},
          {"FFLOAT1", "进货折扣加点数"},
          {"FFLOAT2", "信用额度"},
          {"FFLOAT3", "销售总额"},
          {"FFLOAT4", "尚欠"},
          {"SHANGQIN", "尚欠"}};
}

// Column order of the customer list. It carries the totals ffloat3 and ffloat4 where the supplier
// list has allowuse and name_jp, and it places compact_no earlier.
const QStringList& clientGrid() {
  static const QStringList g = {"client_no", "name",      "areaname",  "contact",      "phone",  "fax",
                                "email",     "address",   "postcode",  "arr_place",    "compact_no", "bank",
                                "bank_name", "bank_no",   "tax_no",    "def_discount", "salesman",
                                "class",     "build_date", "ffloat3",  "ffloat4",      "remark"};
  return g;
}
const QStringList& provideGrid() {
  static const QStringList g = {"client_no", "name",    "areaname", "contact",   "phone",        "fax",
                                "email",     "address", "postcode", "arr_place", "bank",         "bank_name",
                                "bank_no",   "tax_no",  "def_discount", "salesman", "class",   "compact_no",
                                "build_date", "remark", "allowuse", "name_jp"};
  return g;
}
// Handed to masterList for customers and suppliers alike, so a column added here reaches both
// windows.
const QStringList& partnerQueryColumns() {
  static const QStringList q = {"client_no", "name", "class", "areaname", "phone",
                                "salesman",  "compact_no", "contact", "build_date"};
  return q;
}

}  // namespace

TBAS_PartnerFrm::TBAS_PartnerFrm(PartnerTable table, QWidget* parent) : TMDL_BasFrm(parent), table_(table) {
  setupMasterWindow(*this, isClient() ? 20 : 21,
                    isClient() ? QStringLiteral("BAS_ClientFrm") : QStringLiteral("BAS_ProvideFrm"),
                    isClient() ? QStringLiteral("客户资料") : QStringLiteral("供应商资料"), partnerTableName(table),
                    QStringLiteral("client_no"));
  FieldLabels = partnerLabels(isClient());
  cbxAutoAdd->show();
  N1excel->setVisible(true);
  buildPanel();
}

// Builds the right's name from the kind of partner and the action: "IN" becomes BAS_CLIENT_IN in
// the customer window and BAS_PROVIDE_IN in the supplier window.
QString TBAS_PartnerFrm::rightCode(const char* suffix) const {
  return (isClient() ? QStringLiteral("BAS_CLIENT_") : QStringLiteral("BAS_PROVIDE_")) + QString::fromLatin1(suffix);
}

// The name under which FormShow asks for a record key, so a caller that opens the window on one
// partner must use exactly this text.
QString TBAS_PartnerFrm::windowClass() const {
  return isClient() ? QStringLiteral("TBAS_ClientFrm") : QStringLiteral("TBAS_ProvideFrm");
}

void TBAS_PartnerFrm::buildPanel() {
  auto* outer = new QVBoxLayout(pnlControl);
  auto* bar = new QHBoxLayout;
  outer->addLayout(bar);
  cbxorder = new QComboBox(pnlControl);
  cbxorder->addItems({QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("建立时间")});
  // No order is picked at first; the list starts by client_no, which FormShow sets on its own.
  cbxorder->setCurrentIndex(-1);
  bar->addWidget(new QLabel(QStringLiteral("排序方式："), pnlControl));
  bar->addWidget(cbxorder);
  bar->addStretch();
  // activated fires only on the operator's own choice, so setting the index in code does not
  // reload the list, while picking the same entry again does.
  connectValidated(cbxorder, &QComboBox::activated, this, &TBAS_PartnerFrm::cbxorderChange);

  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  outer->addStretch();
  PanelBuilder b(this, grid);
  DBEdtCode = b.edit(isClient() ? QStringLiteral("*编码") : QStringLiteral("*供应商编码"), "CLIENT_NO", 6);
  forceUpperCase(DBEdtCode);
  DBEdtName = b.edit(QStringLiteral("*名称"), "NAME", 50);
  // Created empty here, as is the salesman box below; FormShow binds their lists when the window
  // is first shown.
  DBcbxClass = b.combo(isClient() ? QStringLiteral("客户类别") : QStringLiteral("类别"), "CLASS", {});
  b.readOnly(QStringLiteral("名称简拼"), "NAME_JP");
  DBEdtArea = b.readOnly(QStringLiteral("区域名称"), "AREANAME");
  QPushButton* area = b.button(QStringLiteral("地区选取"));
  connect(area, &QPushButton::clicked, acSelectArea, &QAction::trigger);
  b.edit(QStringLiteral("联系人"), "CONTACT", 30);
  DBEdtPhone = b.edit(QStringLiteral("联系电话"), "PHONE", 80);
  b.edit(QStringLiteral("传真"), "FAX", 30);
  b.edit(QStringLiteral("E-Mail或网站"), "EMAIL", 50);
  DBEdtAddress = b.edit(QStringLiteral("地址"), "ADDRESS", 100);
  b.edit(QStringLiteral("邮编"), "POSTCODE", 20);
  b.edit(QStringLiteral("铁路到站"), "ARR_PLACE", 100);
  b.edit(QStringLiteral("开户银行"), "BANK", 50);
  b.edit(QStringLiteral("户名"), "BANK_NAME", 50);
  b.edit(QStringLiteral("银行帐号"), "BANK_NO", 50);
  b.edit(QStringLiteral("税号"), "TAX_NO", 30);
  b.edit(QStringLiteral("合同编号"), "COMPACT_NO", 25);
  DBcbxSalesman = b.combo(QStringLiteral("本公司负责人"), "SALESMAN", {});
  DBEdtDiscount = b.number(isClient() ? QStringLiteral("批销参考折扣") : QStringLiteral("进货参考折扣"), "DEF_DISCOUNT");
  // The boxes in each branch exist for one kind of partner only. Code shared by both windows has
  // to test such a pointer before using it, as CheckData does.
  if (isClient()) {
    DBEdtAddPoints = b.number(QStringLiteral("批销折扣加扣点数"), "FFLOAT1");
    DBEdtAddPoints->setToolTip(QStringLiteral("说明:此功能是开单时在进货折扣上加上您设置的折扣点数"));
    DBEdtCredit = b.number(QStringLiteral("信用额度"), "FFLOAT2");
    DBEdtTurnover = b.readOnly(QStringLiteral("总实洋"), "FFLOAT3");
    DBEdtOwed = b.readOnly(QStringLiteral("总尚欠"), "FFLOAT4");
    DBEdtOwed->setToolTip(QStringLiteral("此处只计算欠款，预付款未计算。因为只是为了显示信用。"));
  } else {
    DBEdtFstMoney = b.number(QStringLiteral("初始余额"), "FST_MONEY");
  }
  b.readOnly(QStringLiteral("生成时间"), "BUILD_DATE");
  b.check(QStringLiteral("使用"), "ALLOWUSE");
  b.newRow();
  b.edit(QStringLiteral("备注"), "REMARK", 100);

  // toolbar: batch dialog and print menu
  auto* batch = new QAction(QStringLiteral("批量设定"), this);
  // Both extra actions are inserted in front of acReturn, so the batch action comes first, the
  // merge action second, and acReturn stays behind them.
  ToolBar1->insertAction(acReturn, batch);
  connectValidated(batch, &QAction::triggered, this, &TBAS_PartnerFrm::ToolButton12Click);
  auto* join = new QAction(isClient() ? QStringLiteral("资料合并") : QStringLiteral("供应商合并"), this);
  join->setObjectName(QStringLiteral("acJoin"));
  ToolBar1->insertAction(acReturn, join);
  connectValidated(join, &QAction::triggered, this, &TBAS_PartnerFrm::JoinClick);
  const QString who = isClient() ? QStringLiteral("客户") : QStringLiteral("供应商");
  addPrintMenu(this, who + QStringLiteral("通迅录预览"), who + QStringLiteral("信封打印"), [this] { N2Click(); },
               [this] { N3Click(); });
}

// Lookups, columns, filter and order are prepared once, before the base FormShow is called. When
// the list is already open, a later showing goes straight to the base and keeps the order the
// operator has chosen since.
void TBAS_PartnerFrm::FormShow() {
  if (ListOpened()) {
    TMDL_BasFrm::FormShow();
    return;
  }
  BindLookup(DBcbxClass, DM().DictList(isClient() ? QStringLiteral("CLIENT_CLASS") : QStringLiteral("PROVIDE_CLASS")),
             QStringLiteral("key_word"));
  BindLookup(DBcbxSalesman, DM().OperatorList(), QStringLiteral("operator_name"));

  // an operator held to hidden phone numbers never receives them: the list,
  // the record, prints and exports carry NULL in their place
  masked_ = HasRight(QStringLiteral("PHONE_KHGYS"));
  // This right restricts instead of granting: an operator who holds it loses the address as well
  // as the phone, and without it the list of hidden columns is empty. The same list goes to
  // masterList and applyMasterList, so the two must be changed together.
  const QStringList masked =
      masked_ ? QStringList{QStringLiteral("phone"), QStringLiteral("address")} : QStringList();
  // the list's calculated 尚欠 (turnover less the amount owed): shown
  // nowhere in the window, read by the print templates
  QList<ComputedColumn> computed;
  // With ffloat3 at 500 and ffloat4 at 120 the column gives 380. Suppliers get no such column, as
  // their list has neither total.
  if (isClient()) computed << ComputedColumn{QStringLiteral("shangqin"), QStringLiteral("ffloat3 - ffloat4")};
  applyMasterList(*this, masterList(MasterTable, isClient() ? clientGrid() : provideGrid(), partnerQueryColumns(),
                                    masked, {}, computed),
                  masked);
  // A key left for this window narrows the list to that one partner. The allowuse filter does not
  // apply then, so a partner out of use can still be opened this way. The key is bound as a
  // parameter, not joined into the SQL.
  const QString key = RecordKey(windowClass()).trimmed();
  if (!key.isEmpty()) {
    Where = QStringLiteral(" where client_no = ?");
    WhereParams = {key};
  } else {
    // The normal list leaves out partners that are not in use and, for customers, code 1, the
    // system's retail customer that acDeleteExecute protects.
    Where = isClient() ? QStringLiteral(" where client_no<>'1' and allowuse=1 ") : QStringLiteral(" where allowuse=1 ");
    // These clauses have no placeholder, so no parameter may remain to be bound.
    WhereParams.clear();
  }
  Orderby = QStringLiteral(" order by client_no");
  TMDL_BasFrm::FormShow();
  // The list already withholds the stored values; the password echo also covers whatever is typed
  // into the two boxes.
  if (masked_) {
    DBEdtPhone->setEchoMode(QLineEdit::Password);
    DBEdtAddress->setEchoMode(QLineEdit::Password);
  }
}

// The batch dialogs call this at each button press, so their work covers the listed partners and
// not just the current one.
QStringList TBAS_PartnerFrm::ListedCodes() const {
  const auto model = FullListModel(false);
  return listedKeys(*model, KeyField);
}

void TBAS_PartnerFrm::cbxorderChange() {
  // The entries stand in the same order as the items buildPanel puts into cbxorder: index 2, 建立时间,
  // gives " order by build_date". A change to one list needs the same change in the other.
  static const char* orders[] = {" order by client_no", " order by name", " order by build_date"};
  const int i = cbxorder->currentIndex();
  // An index of -1 means nothing is chosen, and it would read outside the array.
  if (i < 0 || i > 2) return;
  Orderby = QString::fromLatin1(orders[i]);
  acRefreshExecute();
}

void TBAS_PartnerFrm::acInsertExecute() {
  if (!CheckRight(rightCode("IN"))) return;
  // An earlier edit may have left the code box locked, and a new partner needs its code typed.
  DBEdtCode->setReadOnly(false);
  TMDL_BasFrm::acInsertExecute();
  // The base call may return without having started a new record. Stopping here keeps the defaults
  // out of another record's buffer and leaves insertFlag_ as it was.
  if (!IsEditing() || EditMode() != zandor::EditState::Insert) return;
  Buffer().insert(QStringLiteral("allowuse"), 1);
  if (isClient()) {
    for (const char* f : {"ffloat1", "ffloat2", "ffloat3", "ffloat4"}) Buffer().insert(QString::fromLatin1(f), 0);
  } else {
    Buffer().insert(QStringLiteral("fst_money"), 0);
  }
  // The defaults went straight into the buffer, so the controls must be loaded again to show them.
  LoadControls();
  insertFlag_ = true;
  DBEdtCode->setFocus();
}

void TBAS_PartnerFrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(rightCode("MODI"))) return;
  // The code is the record's key, so it cannot be retyped during an edit. The box stays locked
  // until acInsertExecute opens it again.
  DBEdtCode->setReadOnly(true);
  TMDL_BasFrm::acEditExecute();
  DBEdtName->setFocus();
  // an edited supplier is followed by a new one when "保存后自动新增" is ticked
  insertFlag_ = !isClient();
}

// Later tests overwrite earlier messages: with both code and name empty, the operator is told
// about the name. Number boxes are looked at only once both are filled, and the first bad one
// takes the focus, so "abc" in 初始余额 gives "初始余额必须是数字！".
bool TBAS_PartnerFrm::CheckData() {
  QString msg;
  const QString who = isClient() ? QStringLiteral("客户") : QStringLiteral("供应商");
  if (FieldText(QStringLiteral("client_no")).isEmpty()) msg = who + QStringLiteral("编码为空，不能存盘！");
  if (FieldText(QStringLiteral("name")).isEmpty()) msg = who + QStringLiteral("名称为空，不能存盘！");
  if (msg.isEmpty()) {
    // a number box holding something that is not a number would be lost
    QList<std::pair<QLineEdit*, QString>> numbers;
    if (DBEdtDiscount) numbers.append({DBEdtDiscount, QStringLiteral("参考折扣")});
    if (DBEdtCredit) numbers.append({DBEdtCredit, QStringLiteral("信用额度")});
    if (DBEdtAddPoints) numbers.append({DBEdtAddPoints, QStringLiteral("批销折扣加扣点数")});
    if (DBEdtFstMoney) numbers.append({DBEdtFstMoney, QStringLiteral("初始余额")});
    for (const auto& [box, label] : numbers) {
      const QString t = box->text().trimmed();
      // Starts as true so that an empty box passes without being parsed.
      bool ok = true;
      if (!t.isEmpty()) Decimal::fromString(t, &ok);
      if (!ok) {
        msg = label + QStringLiteral("必须是数字！");
        box->setFocus();
        break;
      }
    }
  }
  if (msg.isEmpty()) return true;
  ShowWarning(msg);
  return false;
}

// Gives the record its final values before it is written. The duplicate tests run for a new record
// only; each one that fails warns, puts the focus in the box concerned and returns false.
bool TBAS_PartnerFrm::BeforePost(QVariantMap& rec) {
  const QString code = normalizeCode(rec.value(QStringLiteral("client_no")).toString());
  const QString name = rec.value(QStringLiteral("name")).toString().trimmed();
  if (EditMode() == zandor::EditState::Insert) {
    if (partnerCodeExists(table_, code)) {
      ShowWarning(QStringLiteral("该编码已存在，请重新命名！"), kDuplicate);
      DBEdtCode->setFocus();
      return false;
    }
    if (partnerNameExists(table_, name)) {
      ShowWarning(QStringLiteral("该客户名称已存在，请重新命名！"), kDuplicate);
      DBEdtName->setFocus();
      return false;
    }
    // Stores the normalized code, the same form that was tested for duplicates. The next line puts
    // every new partner in use, whatever the 使用 box says at its first save.
    rec.insert(QStringLiteral("client_no"), code);
    rec.insert(QStringLiteral("allowuse"), 1);
  }
  rec.insert(QStringLiteral("name"), name);
  // Derived again at each post, so the initials follow a changed name.
  rec.insert(QStringLiteral("name_jp"), GetPYInitials(name));
  // amounts the table keeps as numbers are never emptied
  for (const char* f : {"ffloat1", "ffloat2", "fst_money"}) {
    const QString k = QString::fromLatin1(f);
    // Only fields the record already contains are filled, so a field belonging to the other kind
    // of partner is not added. A null credit limit, for example, is stored as 0.
    if (rec.contains(k) && rec.value(k).isNull()) rec.insert(k, 0);
  }
  // During an edit a missing or null flag counts as in use, while an explicit 0 is kept, which is
  // how a partner is taken out of the normal list.
  if (rec.value(QStringLiteral("allowuse")).isNull()) rec.insert(QStringLiteral("allowuse"), 1);
  return true;
}

// Names build_date for a new record only, so an edit leaves the creation time alone.
QStringList TBAS_PartnerFrm::ServerTimeFields(bool inserting) const {
  if (inserting) return {QStringLiteral("build_date")};
  return {};
}

bool TBAS_PartnerFrm::acSaveExecute() {
  if (!TMDL_BasFrm::acSaveExecute()) return false;
  // The flag is set by a new record and by a supplier edit, and cleared by a customer edit. The
  // result stays true even if the next record cannot be started, because the save itself has
  // succeeded.
  if (insertFlag_ && cbxAutoAdd->isChecked()) acInsertExecute();
  return true;
}

void TBAS_PartnerFrm::acExcelExecute() {
  if (!CheckRight(rightCode("XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBAS_PartnerFrm::acPrintExecute() {
  TMDL_BasFrm::acPrintExecute();
  N2Click();
}

// Reached from the print action as well as from the first entry of the print menu.
void TBAS_PartnerFrm::N2Click() {
  PrintTemplate(isClient() ? QStringLiteral("客户通讯录") : QStringLiteral("供应商通讯录"), kPrintFail);
}

void TBAS_PartnerFrm::N3Click() {
  PrintTemplate(isClient() ? QStringLiteral("客户信封") : QStringLiteral("供应商信封"), kPrintFail);
}

void TBAS_PartnerFrm::ToolButton12Click() {
  // The batch dialogs write to listed partners, and the customer one reloads the list on closing,
  // so an open edit has to be finished first.
  if (IsEditing()) {
    ShowMsgBox(isClient() ? QStringLiteral("请先保存客户资料") : QStringLiteral("请先保存资料"),
               QStringLiteral("系统提示"), 0);
    return;
  }
  if (isClient()) {
    TFPriceSetClient dlg(this);
    dlg.exec();
  } else {
    TFPriceSetProvide dlg(this);
    dlg.exec();
  }
}

// Refuses during an edit, like the batch action, and then opens the merge dialog on panel 1 for
// customers or panel 2 for suppliers.
void TBAS_PartnerFrm::JoinClick() {
  if (IsEditing()) {
    ShowMsgBox(isClient() ? QStringLiteral("请先保存客户资料") : QStringLiteral("请先保存资料"),
               QStringLiteral("系统提示"), 0);
    return;
  }
  TFpubJoinBasBookinfo dlg(this);
  dlg.SetPanel(isClient() ? 1 : 2);
  dlg.exec();
}

void TBAS_PartnerFrm::excel1inClick() {
  QString path, error;
  if (!writePartnerTemplate(table_, &path, &error)) {
    // The real error goes to the log, while the operator sees a fixed hint to close the Excel
    // file. The path is used only after a successful write.
    zandor::db::logError(QStringLiteral("excel template"), error);
    ShowWarning(QStringLiteral("导出excel失败，请先关闭相关excel文件！"));
    return;
  }
  openWrittenFile(path);
}

void TBAS_PartnerFrm::N1excelClick() {
  const QString file =
      ChooseOpenFile(QStringLiteral("从excel导入数据"), zandor::platform::exportFolderPath(), kExcelFilter);
  if (!file.isEmpty()) {
    const ImportResult r = importPartners(table_, file);
    // the new partners are listed at once
    if (r.inserted > 0) {
      DM().RefreshLists(MasterTable);
      OpenData();
    }
    ShowInfo(importReport(r));
    return;
  }
  ShowInfo(QStringLiteral("操作已完成！"));
}

// --- the two windows -------------------------------------------------------------------

TBAS_ClientFrm::TBAS_ClientFrm(QWidget* parent) : TBAS_PartnerFrm(PartnerTable::Client, parent) {}

void TBAS_ClientFrm::acDeleteExecute() {
  if (!CurrentKey().isValid()) return;
  // The normal list hides this customer, but opening the window by record key can still reach it,
  // so the delete needs its own test. The key is trimmed so that padding cannot defeat the
  // comparison.
  if (CurrentKey().toString().trimmed() == u"1") {
    ShowMsgBox(QStringLiteral("这是系统零售客户，不能删除！"), zandor::appTitle(), 0);
    return;
  }
  TMDL_BasFrm::acDeleteExecute();
}

TBAS_ProvideFrm::TBAS_ProvideFrm(QWidget* parent) : TBAS_PartnerFrm(PartnerTable::Supplier, parent) {}

// --- batch dialogs ------------------------------------------------------------------------

TFPriceSetClient::TFPriceSetClient(TBAS_PartnerFrm* owner) : TRootNewFrm(owner), owner_(owner) {
  setWindowTitle(QStringLiteral("批量设定"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("*注意：这项设置会改变浏览框中的客户资料。"), this));
  top->addWidget(new QLabel(QStringLiteral("使用方法：先将需要进行设定的用“查询”查找出来，再点击相关按钮。"), this));
  auto* row = new QHBoxLayout;
  edtCredit = new QLineEdit(this);
  edtCredit->setValidator(numberValidator(edtCredit));
  row->addWidget(new QLabel(QStringLiteral("信用额度"), this));
  row->addWidget(edtCredit);
  top->addLayout(row);
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton(QStringLiteral("&S保存设置"), this);
  auto* recalc = new QPushButton(QStringLiteral("&S重新计算总尚欠"), this);
  auto* jp = new QPushButton(QStringLiteral("R重算简拼"), this);
  auto* quit = new QPushButton(QStringLiteral("&Q退出"), this);
  for (QPushButton* b : {save, recalc, jp, quit}) buttons->addWidget(b);
  top->addLayout(buttons);
  connectValidated(save, &QPushButton::clicked, this, &TFPriceSetClient::btnSaveClick);
  connectValidated(recalc, &QPushButton::clicked, this, &TFPriceSetClient::btnRecalcClick);
  connectValidated(jp, &QPushButton::clicked, this, &TFPriceSetClient::btnJpClick);
  // Quitting goes through reject, which ends in done(), where the list is refreshed.
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets one credit limit for all listed customers. A false result without an error text ends
// silently; the completion message appears only on success.
void TFPriceSetClient::btnSaveClick() {
  QString error;
  if (!setClientCredit(owner_->ListedCodes(), edtCredit->text(), &error)) {
    if (!error.isEmpty()) ShowWarning(error);
    return;
  }
  ShowMsgBox(QStringLiteral("执行完毕!"), zandor::appTitle(), 0);
}

// Asks first because the recalculation covers every listed customer. The window's list shows the
// new totals once the dialog closes.
void TFPriceSetClient::btnRecalcClick() {
  if (!AskYesNo(QStringLiteral("将查询出来的客户尚欠重算吗？"), QStringLiteral("尚欠重算"))) return;
  recalcClientTotals(owner_->ListedCodes());
}

void TFPriceSetClient::btnJpClick() {
  if (recalcPartnerInitials(PartnerTable::Client, owner_->ListedCodes()))
    ShowMsgBox(QStringLiteral("已执行完毕！"), zandor::appTitle(), 0);
}

// QDialog's accept and reject both end here, so the refresh runs whichever way the dialog is
// closed. No connectValidated connection leads to this override, so it wraps the refresh in
// runValidated itself.
void TFPriceSetClient::done(int r) {
  TRootNewFrm::done(r);
  // the list shows the new values
  runValidated([this] { owner_->acRefreshExecute(); });
}

// Offers the initials only: the supplier panel has no credit limit or amount owed to set in bulk.
TFPriceSetProvide::TFPriceSetProvide(TBAS_PartnerFrm* owner) : TRootNewFrm(owner), owner_(owner) {
  setWindowTitle(QStringLiteral("批量设定"));
  auto* top = new QVBoxLayout(this);
  auto* jp = new QPushButton(QStringLiteral("R重算简拼"), this);
  auto* quit = new QPushButton(QStringLiteral("&Q退出"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(jp);
  buttons->addWidget(quit);
  top->addLayout(buttons);
  connectValidated(jp, &QPushButton::clicked, this, &TFPriceSetProvide::btnJpClick);
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

// The same recalculation as in the customer dialog, pointed at the supplier table; the message
// appears only when the call reports success.
void TFPriceSetProvide::btnJpClick() {
  if (recalcPartnerInitials(PartnerTable::Supplier, owner_->ListedCodes()))
    ShowMsgBox(QStringLiteral("已执行完毕！"), zandor::appTitle(), 0);
}
