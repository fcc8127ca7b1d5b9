/*
 * Maintains the shop's members in three windows. The main window lists and edits rows of
 * bas_member: a save takes the controls into the record buffer, through the checks and hooks here,
 * and on to the base class; the password takes its own path in AfterPost. The batch dialog has no
 * selection of its own: its commands ask the main window for the listed ids, and closing it
 * refreshes that window. The level window edits bas_memberlevel with one pending row at a time,
 * and moving_ keeps its own cursor moves from being taken for the clerk leaving a row.
 */
#include "masterdata/Bas_MemberFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/DataModule.h"
#include "foundation/LookupCombo.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "masterdata/MasterPanel.h"
#include "masterdata/PartnerExcel.h"
#include "masterdata/PartnerRules.h"
#include "platform/files/Files.h"

using namespace zandor::masterdata;

namespace {

const QString kPrintFail =
    QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!");
const QString kWindow = QStringLiteral("TBas_MemberFrm");
const QString kSaveFirst = QStringLiteral("请先保存会员资料");

// Pairs a caption with its order clause. The combo is filled from this list in the same order, so
// cbxorderChange can use the combo index as the index here. The clause is used as it stands, hence
// the leading blank.
const QList<std::pair<const char*, const char*>>& orders() {
  static const QList<std::pair<const char*, const char*>> o = {
      {"会员ID号", " order by MEMBER_ID"},   {"会员姓名", " order by NAME"},
      {"出生日期", " order by BIRTHDAY"},    {"工作单位", " order by WORKCOMPANY"},
      {"可用余额", " order by MEMBERKEEPMONEY"}, {"会员押金", " order by YAJIN"},
      {"消费总额", " order by BUYBOOKMONEY"}, {"积分", " order by JIFEN"},
      {"生成时间", " order by BUILD_TIME"}};
  return o;
}

QHash<QString, QString> memberLabels() {
  return {{"MEMBER_ID", "会员ID号"},   {"NAME", "会员姓名"},        {"ENGLISH_NAME", "英文名"},
          {"IDN", "证件ID"},           {"SEX", "性别"},             {"EDULEVEL", "教育水平"},
          {"MEMBERKIND", "会员类型"},  {"BIRTHDAY", "生日"},        {"AGE", "年龄"},
          {"TEL", "电话"},             {"ADDRESS", "住址"},         {"POSTCODE", "邮编"},
          {"EMAIL", "EMAIL"},          {"AREANAME", "区域名称"},    {"MEMBERLEVELID", "会员级别"},
          {"WORKCOMPANY", "工作单位"}, {"HOBBY", "爱好"},           {"REMARK", "备注"},
          {"BUILD_TIME", "建立时间"},  {"OPERATOR", "生成操作员"},  {"ALLOWUSE", "使用状态"},
          {"BUYBOOKMONEY", "消费总额"}, {"MONEY1", "会员积分"},     {"MEMBERKEEPMONEY", "可用余额"},
          {"YAJIN", "押金"},           {"EFFECTIVEDATE", "有效日期"}, {"MONEY", "租书总额"},
          {"FSTR2", "学校"},           {"FSTR3", "年级"},           {"CARDCOST", "会员折扣"},
          {"FFLOAT2", "会员折上折"},   {"FSTR1", "生日字符"}};
}

const QStringList& memberGrid() {
  static const QStringList g = {"member_id", "name",     "english_name", "idn",          "sex",
                                "edulevel",  "memberkind", "birthday",   "age",          "tel",
                                "address",   "postcode", "email",        "areaname",     "memberlevelid",
                                "workcompany", "hobby",  "remark",       "build_time",   "operator",
                                "allowuse",  "buybookmoney", "money1",   "memberkeepmoney", "yajin"};
  return g;
}

}  // namespace

TBas_MemberFrm::TBas_MemberFrm(QWidget* parent) : TMDL_BasFrm(parent) {
  setupMasterWindow(*this, 19, QStringLiteral("Bas_MemberFrm"), QStringLiteral("会员资料"), QStringLiteral("bas_member"),
                    QStringLiteral("member_id"));
  FieldLabels = memberLabels();
  cbxAutoAdd->show();
  N1excel->setVisible(true);
  buildPanel();
}

void TBas_MemberFrm::buildPanel() {
  auto* outer = new QVBoxLayout(pnlControl);
  auto* bar = new QHBoxLayout;
  outer->addLayout(bar);
  cbxorder = new QComboBox(pnlControl);
  for (const auto& o : orders()) cbxorder->addItem(QString::fromUtf8(o.first));
  cbxorder->setCurrentIndex(-1);
  EdtMemIdFind = new QLineEdit(pnlControl);
  EdtBirthDay = new QLineEdit(pnlControl);
  EdtBirthDay->setMaxLength(4);
  EdtBirthDay->setToolTip(QStringLiteral("输入月(两位)日(两位)按回车后查询"));
  bar->addWidget(new QLabel(QStringLiteral("排序方式："), pnlControl));
  bar->addWidget(cbxorder);
  bar->addWidget(new QLabel(QStringLiteral("会员ID号查询："), pnlControl));
  bar->addWidget(EdtMemIdFind);
  bar->addWidget(new QLabel(QStringLiteral("生日查询："), pnlControl));
  bar->addWidget(EdtBirthDay);
  // The activated signal fires on the clerk's own choice, also when the same entry is picked
  // again, so setting the index in code does not reload the list.
  connectValidated(cbxorder, &QComboBox::activated, this, &TBas_MemberFrm::cbxorderChange);
  connectValidated(EdtMemIdFind, &QLineEdit::returnPressed, this, &TBas_MemberFrm::EdtMemIdFindKeyDown);
  connectValidated(EdtBirthDay, &QLineEdit::returnPressed, this, &TBas_MemberFrm::EdtBirthDayKeyDown);

  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  outer->addStretch();
  PanelBuilder b(this, grid);
  DBEdtMemberId = b.edit(QStringLiteral("*会员ID号"), "MEMBER_ID", 50);
  forceUpperCase(DBEdtMemberId);
  DBEdtName = b.edit(QStringLiteral("*会员姓名"), "NAME", 50);
  DBcbxKind = b.combo(QStringLiteral("*会员类型"), "MEMBERKIND", {});
  b.edit(QStringLiteral("英文名"), "ENGLISH_NAME", 20);
  b.combo(QStringLiteral("性别"), "SEX", {QString(), QStringLiteral("男"), QStringLiteral("女")}, false);
  b.edit(QStringLiteral("证件号"), "CARDNUMBER", 50);
  DBEdtBirthday = b.edit(QStringLiteral("出生日期"), "BIRTHDAY");
  DBEdtBirthday->setToolTip(QStringLiteral("yyyy/MM/dd"));
  b.readOnly(QStringLiteral("年龄"), "AGE");
  b.readOnly(QStringLiteral("生日字符"), "FSTR1");
  b.combo(QStringLiteral("教育水平"), "EDULEVEL",
          {QString(), "博士后", "博士", "硕士", "本科", "大专", "中专", "高中", "初中", "小学", "其它"}, false);
  b.edit(QStringLiteral("工作单位"), "WORKCOMPANY", 50);
  b.edit(QStringLiteral("爱好"), "HOBBY", 50);
  b.edit(QStringLiteral("住址"), "ADDRESS", 200);
  b.edit(QStringLiteral("邮编"), "POSTCODE", 10);
  b.edit(QStringLiteral("电话"), "TEL", 50);
  b.edit(QStringLiteral("EMAIL"), "EMAIL", 50);
  b.readOnly(QStringLiteral("区域名称"), "AREANAME");
  connect(b.button(QStringLiteral("地区选取")), &QPushButton::clicked, acSelectArea, &QAction::trigger);
  b.number(QStringLiteral("会员折扣"), "CARDCOST");
  b.number(QStringLiteral("会员折上折"), "FFLOAT2");
  DBEdtValid = b.edit(QStringLiteral("有效期至"), "EFFECTIVEDATE");
  // The two password boxes are tied to no column, so what is typed in them does not enter the
  // record buffer. acSaveExecute compares them and AfterPost writes the password. Their grid rows
  // are fixed at 100 and 101, far below the fields laid out by b.
  EdtPass = passwordBox(pnlControl);
  EdtPass2 = passwordBox(pnlControl);
  b.newRow();
  grid->addWidget(new QLabel(QStringLiteral("密码："), pnlControl), 100, 0);
  grid->addWidget(EdtPass, 100, 1);
  grid->addWidget(new QLabel(QStringLiteral("重复密码："), pnlControl), 100, 2);
  grid->addWidget(EdtPass2, 100, 3);
  grid->addWidget(new QLabel(QStringLiteral("*会员密码不是必输项。修改资料时密码留空则保持原密码。"), pnlControl), 101, 0, 1, 4);
  PanelBuilder money(this, grid);  // below the password rows
  money.readOnly(QStringLiteral("可用余额"), "MEMBERKEEPMONEY");
  money.readOnly(QStringLiteral("会员押金"), "YAJIN");
  money.readOnly(QStringLiteral("购买总额"), "BUYBOOKMONEY");
  money.readOnly(QStringLiteral("积分"), "MONEY1");
  money.readOnly(QStringLiteral("生成操作员"), "OPERATOR");
  money.readOnly(QStringLiteral("生成时间"), "BUILD_TIME");
  money.check(QStringLiteral("使用"), "ALLOWUSE");
  money.newRow();
  money.edit(QStringLiteral("备注"), "REMARK", 255);

  auto* batch = new QAction(QStringLiteral("批量设定&W"), this);
  auto* level = new QAction(QStringLiteral("会员级别&J"), this);
  ToolBar1->insertAction(acReturn, batch);
  ToolBar1->insertAction(acReturn, level);
  connectValidated(batch, &QAction::triggered, this, &TBas_MemberFrm::ToolButton12Click);
  connectValidated(level, &QAction::triggered, this, &TBas_MemberFrm::ToolbtnLevelClick);
  addPrintMenu(this, QStringLiteral("会员通讯录预览"), QStringLiteral("会员信封打印"), [this] { acPrintExecute(); },
               [this] { N3Click(); });
}

// The first showing builds the statement, the search and the order. Once the list is open, a later
// showing goes straight to the base class and leaves all three as they are.
void TBas_MemberFrm::FormShow() {
  if (ListOpened()) {
    TMDL_BasFrm::FormShow();
    return;
  }
  BindLookup(DBcbxKind, DM().DictList(QStringLiteral("MEMBER_CLASS")), QStringLiteral("key_word"));
  // the till password is never read into the window
  const MasterList list =
      masterList(MasterTable, memberGrid(),
                 {"member_id", "name", "english_name", "sex", "age", "birthday", "workcompany", "memberkind",
                  "memberlevelid", "effectivedate", "memberkeepmoney", "buybookmoney", "allowuse", "build_time",
                  "yajin", "money", "money1", "fstr2", "fstr3"},
                 {}, {QStringLiteral("pass")});
  applyMasterList(*this, list, {QStringLiteral("pass")});
  fullSql_ = SQL;
  const QString key = RecordKey(kWindow).trimmed();
  Orderby = QStringLiteral(" order by BUILD_TIME");
  if (!key.isEmpty()) {
    Where = QStringLiteral(" where member_id = ?");
    WhereParams = {key};
  } else {
    // the first list holds the 100 members created first; a refresh lists all
    SQL = QStringLiteral("select * from (") + fullSql_ + QStringLiteral(" order by BUILD_TIME limit 100) m ");
    Where = QStringLiteral(" ");
    WhereParams.clear();
  }
  TMDL_BasFrm::FormShow();
  // Back to the full statement before anything else is asked. The searches append their Where to
  // SQL, and against the wrapped form they would look only among the first 100 members.
  SQL = fullSql_;
}

// These are the keys the batch dialog works on. It asks for them anew at each command, so the list
// standing in this window decides whose discounts, points or balance change.
QStringList TBas_MemberFrm::ListedIds() const {
  const auto model = FullListModel(false);
  return listedKeys(*model, KeyField);
}

void TBas_MemberFrm::cbxorderChange() {
  const int i = cbxorder->currentIndex();
  if (i < 0 || i >= orders().size()) return;
  Orderby = QString::fromUtf8(orders()[i].second);
  acRefreshExecute();
}

// Replaces the previous search instead of narrowing it; an empty box leaves list and search
// untouched. The id is normalised as BeforePost does on saving, so typing a01 finds A01.
void TBas_MemberFrm::EdtMemIdFindKeyDown() {
  const QString text = EdtMemIdFind->text().trimmed();
  if (text.isEmpty()) return;
  // ids are kept in capitals
  Where = QStringLiteral(" where member_id = ?");
  WhereParams = {normalizeCode(text)};
  OpenQuery(SQL + Where, WhereParams);
}

// The text is matched whole against fstr1, so month and day both need two digits: 5 March is typed
// 0305, and 305 does not match it. Where is replaced, so an id searched for earlier no longer
// counts.
void TBas_MemberFrm::EdtBirthDayKeyDown() {
  const QString text = EdtBirthDay->text().trimmed();
  if (text.isEmpty()) return;
  Where = QStringLiteral(" where fstr1 = ?");
  WhereParams = {text};
  OpenQuery(SQL + Where, WhereParams);
}

void TBas_MemberFrm::acInsertExecute() {
  if (!CheckRight(QStringLiteral("BAS_MEMBER_IN"))) return;
  // The boxes lie outside the record, so without this a password typed earlier would be carried
  // into the new member.
  EdtPass->clear();
  EdtPass2->clear();
  TMDL_BasFrm::acInsertExecute();
  if (EditMode() != zandor::EditState::Insert) return;
  const QVariantMap defaults = memberInsertDefaults(QDateTime::currentDateTime());
  for (auto it = defaults.begin(); it != defaults.end(); ++it) Buffer().insert(it.key(), it.value());
  LoadControls();
  // Remembered in a flag of its own because the edit mode has already ended when acSaveExecute
  // decides whether to open the next blank member.
  insertFlag_ = true;
  DBEdtMemberId->setFocus();
}

// memberDeletionRefusal gives the reason a member cannot go, and an empty text lets the deletion
// proceed. It is asked only for a row with a key that this shop may delete; the other cases go
// directly to the base class.
void TBas_MemberFrm::acDeleteExecute() {
  const QVariant key = CurrentKey();
  // another shop's member is that shop's to delete, whatever rows he has
  if (key.isValid() && !key.isNull() && OtherSiteDeleteRefusal(key).isEmpty())
    if (const QString why = memberDeletionRefusal(key.toString()); !why.isEmpty()) {
      ShowWarning(why);
      return;
    }
  TMDL_BasFrm::acDeleteExecute();
}

void TBas_MemberFrm::acEditExecute() {
  if (!CurrentKey().isValid()) return;
  if (!CheckRight(QStringLiteral("BAS_MEMBER_MODI"))) return;
  TMDL_BasFrm::acEditExecute();
  // the stored password stays unless a new one is typed twice
  EdtPass->clear();
  EdtPass2->clear();
  insertFlag_ = false;
  DBEdtMemberId->setFocus();
}

// The three required fields overwrite one another's message: with id, name and kind all empty, the
// clerk reads the one about the kind. The date checks run only while no message is set.
bool TBas_MemberFrm::CheckData() {
  QString msg;
  if (FieldText(QStringLiteral("member_id")).isEmpty()) msg = QStringLiteral("会员ID号为空，不能存盘！");
  if (FieldText(QStringLiteral("name")).isEmpty()) msg = QStringLiteral("会员姓名为空，不能存盘！");
  if (FieldText(QStringLiteral("memberkind")).isEmpty()) msg = QStringLiteral("会员类型为空，不能存盘！");
  // a typed date that cannot be read would be stored as empty
  if (msg.isEmpty() && !DBEdtBirthday->text().trimmed().isEmpty() && FieldValue(QStringLiteral("birthday")).isNull())
    msg = QStringLiteral("出生日期不是日期，不能存盘！");
  // An empty box passes, since the date is optional. Something like 2025/02/30 does not: there is
  // text, but no date came of it.
  if (msg.isEmpty() && !DBEdtValid->text().trimmed().isEmpty() && FieldValue(QStringLiteral("effectivedate")).isNull())
    msg = QStringLiteral("有效期至不是日期，不能存盘！");
  if (msg.isEmpty()) return true;
  ShowWarning(msg);
  return false;
}

// The order matters. Conditions that need no record data come first, then StoreControls brings the
// typed values into the buffer so that id and name can be checked, and only then does the base
// class save. The refusals before that call return without ending the edit, so the clerk can
// correct the entry.
bool TBas_MemberFrm::acSaveExecute() {
  if (!IsEditing()) return TMDL_BasFrm::acSaveExecute();
  if (zandor::FindForm(QStringLiteral("TSAL_HireFrm")) || zandor::FindForm(QStringLiteral("TSAL_RetailFrm"))) {
    ShowMsgBox(QStringLiteral("请先关闭租书单和销售零售单!"), zandor::appTitle(), 0);
    return false;
  }
  if (EdtPass->text() != EdtPass2->text()) {
    ShowWarning(QStringLiteral("前后密码不一致，请重新输入！"));
    EdtPass->clear();
    EdtPass2->clear();
    EdtPass->setFocus();
    return false;
  }
  StoreControls();
  // Both ids are compared in normalised form, so retyping A01 as a01 is no rename and does not
  // collide with the member's own row.
  const QString id = normalizeCode(FieldText(QStringLiteral("member_id")));
  const bool inserting = EditMode() == zandor::EditState::Insert;
  const bool renamed = !inserting && id != normalizeCode(CurrentKey().toString());
  // A taken id stops the save, for a new member as well as for a rename; an empty one is left to
  // CheckData. A name already in use only brings a warning, and the save goes on.
  if ((inserting || renamed) && !id.isEmpty() && memberIdExists(id)) {
    ShowWarning(QStringLiteral("该会员ID已存在，请重新命名！"), QStringLiteral("重复信息"));
    DBEdtMemberId->setFocus();
    return false;
  }
  if (inserting && memberNameExists(FieldText(QStringLiteral("name"))))
    ShowWarning(QStringLiteral("警告！该会员名称已存在，请检查是否需要重新命名！"), QStringLiteral("重复信息"));
  if (!TMDL_BasFrm::acSaveExecute()) {
    ShowWarning(QStringLiteral("保存失败!请取消后重新新增!"));
    return false;
  }
  // Emptied only now, since AfterPost takes the new password from EdtPass. After a failed save the
  // boxes keep what was typed.
  EdtPass->clear();
  EdtPass2->clear();
  // a renamed member may fall out of a list chosen by its old id: show it
  if (renamed && !LocateKey(id)) {
    Where = QStringLiteral(" where member_id = ?");
    WhereParams = {id};
    OpenData();
  }
  if (insertFlag_ && cbxAutoAdd->isChecked()) acInsertExecute();
  return true;
}

// Makes the last changes to the record before it is written. The id gets the same form here as in
// the duplicate check and the search; otherwise a saved id might not be found again.
bool TBas_MemberFrm::BeforePost(QVariantMap& rec) {
  rec.insert(QStringLiteral("member_id"), normalizeCode(rec.value(QStringLiteral("member_id")).toString()));
  rec.insert(QStringLiteral("name"), rec.value(QStringLiteral("name")).toString().trimmed());
  // A new member starts with nothing paid in and nothing spent, whatever the buffer holds. On an
  // edit the amounts and the operator are not touched here.
  if (EditMode() == zandor::EditState::Insert) {
    rec.insert(QStringLiteral("operator"), AppState().OperatorName);
    rec.insert(QStringLiteral("memberkeepmoney"), 0);
    rec.insert(QStringLiteral("buybookmoney"), 0);
  }
  // discounts the table keeps as numbers are never emptied
  for (const char* f : {"cardcost", "ffloat2"}) {
    const QString k = QString::fromLatin1(f);
    // 1 stands for no discount. Only a field that is present and null is filled: an emptied
    // cardcost is stored as 1, while one the record does not carry is not added to it.
    if (rec.contains(k) && rec.value(k).isNull()) rec.insert(k, 1);
  }
  return true;
}

// Works on the connection it is handed and with the id from rec, which after a rename is already
// the new one. False reports that the password could not be written.
bool TBas_MemberFrm::AfterPost(QSqlDatabase db, const QVariantMap& rec) {
  const QString pass = EdtPass->text().trimmed();
  // Empty means keep: an edit without a typed password leaves pass alone. Blanks alone count as
  // empty too, because the text is trimmed first.
  if (pass.isEmpty()) return true;
  // the password travels apart from the statement text, hashed as the
  // operators' passwords are
  return zandor::RunSecretSQL(db, QStringLiteral("update bas_member set pass = zandor_password_hash($1) where member_id = $2"),
                              {pass, rec.value(QStringLiteral("member_id")).toString()})
      .ok;
}

QStringList TBas_MemberFrm::ServerTimeFields(bool inserting) const {
  if (inserting) return {QStringLiteral("build_time")};
  return {};
}

void TBas_MemberFrm::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_MEMBER_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

void TBas_MemberFrm::acPrintExecute() {
  TMDL_BasFrm::acPrintExecute();
  PrintTemplate(QStringLiteral("会员资料"), kPrintFail);
}

void TBas_MemberFrm::N3Click() { PrintTemplate(QStringLiteral("会员信封"), kPrintFail); }

void TBas_MemberFrm::ToolButton12Click() {
  // The batch commands write to the listed members and the dialog refreshes this window on
  // closing, so an edit in progress has to be finished first.
  if (IsEditing()) {
    ShowMsgBox(kSaveFirst, QStringLiteral("系统提示"), 0);
    return;
  }
  TFPriceSetMem dlg(this);
  dlg.exec();
}

void TBas_MemberFrm::ToolbtnLevelClick() {
  if (IsEditing()) {
    ShowMsgBox(kSaveFirst, QStringLiteral("系统提示"), 0);
    return;
  }
  TFBas_MemberLevel dlg(this);
  dlg.exec();
}

// Despite its name, nothing is read in here: the member template workbook is written and then
// opened from the path that writeMemberTemplate fills in.
void TBas_MemberFrm::excel1inClick() {
  QString path, error;
  if (!writeMemberTemplate(&path, &error)) {
    zandor::db::logError(QStringLiteral("excel template"), error);
    ShowWarning(QStringLiteral("导出excel失败，请先关闭相关excel文件！"));
    return;
  }
  openWrittenFile(path);
}

void TBas_MemberFrm::N1excelClick() {
  const QString file =
      ChooseOpenFile(QStringLiteral("从excel导入数据"), zandor::platform::exportFolderPath(), kExcelFilter);
  if (file.isEmpty()) {
    ShowInfo(QStringLiteral("操作已完成！"));
    return;
  }
  const ImportResult r = importMembers(file);
  // the new members are listed at once
  if (r.inserted > 0) OpenData();
  ShowInfo(importReport(r));
}

// --- batch dialog ------------------------------------------------------------------------

TFPriceSetMem::TFPriceSetMem(TBas_MemberFrm* owner) : TRootNewFrm(owner), owner_(owner) {
  setWindowTitle(QStringLiteral("会员折扣批量设定"));
  auto* top = new QVBoxLayout(this);
  for (const char* t : {"*注意:这项设置会改变浏览框中的会员资料的折扣设置。",
                        "使用方法：先将需要进行折扣设定的会员用“查询”查找出来，然后",
                        "点击本页面的“保存设置”，本命令只改变查询结果会员的折扣。",
                        "要取消折扣设置,只须将相关折扣设为1即可。"})
    top->addWidget(new QLabel(QString::fromUtf8(t), this));
  auto* grid = new QGridLayout;
  top->addLayout(grid);
  auto box = [&](int row, const QString& caption, bool number) {
    auto* e = new QLineEdit(this);
    if (number) e->setValidator(numberValidator(e));
    grid->addWidget(new QLabel(caption, this), row, 0);
    grid->addWidget(e, row, 1);
    return e;
  };
  edtDiscount = box(0, QStringLiteral("会员折扣："), true);
  edtExtra = box(1, QStringLiteral("会员折上折："), true);
  edtValid = box(2, QStringLiteral("有效期至："), false);
  edtValid->setPlaceholderText(QStringLiteral("yyyy/MM/dd"));
  edtAmount = box(3, QStringLiteral("会员批量充值金额"), true);
  // a negative amount is a consumption, asked as one typed in 会员充值
  edtAmount->setValidator(numberValidator(edtAmount, true));
  // The two radio buttons share a parent and so exclude each other. Neither is ticked at the
  // start, and btnRecalcPointsClick reads only rbClear, so making no choice means the same as
  // rbAdd.
  rbAdd = new QRadioButton(QStringLiteral("在现有基础上累加"), this);
  rbClear = new QRadioButton(QStringLiteral("先清0再重算"), this);
  grid->addWidget(rbAdd, 4, 0);
  grid->addWidget(rbClear, 4, 1);
  auto* buttons = new QHBoxLayout;
  top->addLayout(buttons);
  auto add = [&](const QString& caption, void (TFPriceSetMem::*fn)()) {
    auto* b = new QPushButton(caption, this);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, fn] { runValidated([this, fn] { (this->*fn)(); }); });
    return b;
  };
  add(QStringLiteral("&S保存设置"), &TFPriceSetMem::btnSaveClick);
  add(QStringLiteral("&J积分清零"), &TFPriceSetMem::btnClearPointsClick);
  add(QStringLiteral("&F积分金额重算"), &TFPriceSetMem::btnRecalcPointsClick)
      ->setToolTip(QStringLiteral("积分重算和销售总额重算(需要先将积分进行清0操作，否则会加上原积分)"));
  add(QStringLiteral("&B生日重算"), &TFPriceSetMem::btnBirthClick);
  add(QStringLiteral("批量会员充值"), &TFPriceSetMem::btnTopUpClick)->setToolTip(QStringLiteral("先输入批量充值金额"));
  auto* quit = new QPushButton(QStringLiteral("&Q退出"), this);
  buttons->addWidget(quit);
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TFPriceSetMem::btnSaveClick() {
  MemberDiscounts d;
  // An empty box, an unreadable number and zero all leave the value unset in d, so typing 0 does
  // not ask for a discount of 0. To take a discount away the clerk enters 1.
  auto number = [](QLineEdit* e, std::optional<Decimal>& out) {
    bool ok = false;
    const Decimal v = Decimal::fromString(e->text().trimmed(), &ok);
    if (ok && !v.isZero()) out = v;
  };
  number(edtDiscount, d.discount);
  number(edtExtra, d.extra);
  const QString valid = edtValid->text().trimmed();
  if (!valid.isEmpty()) {
    QDate date;
    // The forms are tried in order until one fits: 2025/3/7 fails the two-digit forms and is read
    // by yyyy/M/d, 20250307 by the last. A date that fits none is refused before
    // setMemberDiscounts runs, so no discount is changed either.
    for (const char* f : {"yyyy/MM/dd", "yyyy-MM-dd", "yyyy/M/d", "yyyy-M-d", "yyyyMMdd"})
      if (!date.isValid()) date = QDate::fromString(valid, QLatin1String(f));
    if (!date.isValid()) RaiseError(QStringLiteral("有效期至不是日期！"), edtValid);
    d.validUntil = date;
  }
  setMemberDiscounts(owner_->ListedIds(), d);
}

void TFPriceSetMem::btnClearPointsClick() {
  if (!AskYesNo(QStringLiteral("将查询出来的会员积分清零吗？"), QStringLiteral("会员积分"))) return;
  clearMemberPoints(owner_->ListedIds(), AppState().OperatorName);
}

void TFPriceSetMem::btnRecalcPointsClick() {
  if (!CheckAdminOnly()) return;
  if (!AskYesNo(QStringLiteral("将查询出来的会员积分重算吗？"), QStringLiteral("会员积分重算"))) return;
  recalcMemberPoints(owner_->ListedIds(), rbClear->isChecked(), AppState().OperatorName);
}

void TFPriceSetMem::btnBirthClick() { recalcMemberBirthKeys(owner_->ListedIds()); }

void TFPriceSetMem::btnTopUpClick() {
  bool ok = false;
  // Rounded before the zero test, so 0.004 becomes 0.00 and is refused just like an empty box.
  const Decimal amount = Decimal::fromString(edtAmount->text().trimmed(), &ok).rounded(2);
  // nothing to top up: no rows of zero
  if (!ok || amount.isZero()) RaiseError(QStringLiteral("请先输入批量充值金额！"), edtAmount);
  if (!AskYesNo(QStringLiteral("是否进行批量充值？"), QStringLiteral("批量充值"))) return;
  const BatchTopUpResult r = topUpMembers(
      owner_->ListedIds(), amount, AppState().OperatorName, AppState().StoreNo,
      [](const QString& id, const QString& name) -> std::optional<QString> {
        // topUpMembers asks for a member's password through this callback. nullopt says the clerk
        // cancelled, which an empty string could not tell apart from an empty password. The
        // two-argument arg fills both places in one pass, so a percent sign in an id is not taken
        // for a placeholder.
        QString typed;
        if (!InputQuery(QStringLiteral("批量充值"),
                        QStringLiteral("会员%1(%2)的消费密码：").arg(id.trimmed(), name.trimmed()), typed, true))
          return std::nullopt;
        return typed;
      });
  // nothing written: the failure was said where it happened, a cancel needs no word
  if (r.written < 0) return;
  if (r.leftOut.isEmpty()) {
    ShowInfo(QStringLiteral("批量充值完成，共%1个会员。").arg(r.written));
    return;
  }
  ShowWarning(QStringLiteral("批量充值完成%1个会员，以下%2个会员没有充值：\n").arg(r.written).arg(r.leftOut.size()) +
              r.leftOut.join(QLatin1Char('\n')));
}

// Closing the dialog passes here whichever way it is done, so the list behind it shows the changed
// discounts and balances. owner_ outlives the dialog, which is a local variable of its
// ToolButton12Click.
void TFPriceSetMem::done(int r) {
  TRootNewFrm::done(r);
  runValidated([this] { owner_->acRefreshExecute(); });
}

// --- member levels ---------------------------------------------------------------------

namespace {
// The level number is drawn by the database when the row is first written.
class MemberLevelModel : public QSqlTableModel {
 public:
  using QSqlTableModel::QSqlTableModel;
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    if (index.column() == fieldIndex(QStringLiteral("memberlevelid"))) f &= ~Qt::ItemIsEditable;
    return f;
  }
};

// btnPostClick tests these in this order and stops at the first that does not read as a number.
// The level name is not among them and may stay empty.
const QList<std::pair<const char*, const char*>>& requiredLevelFields() {
  static const QList<std::pair<const char*, const char*>> fields = {
      {"minbuybookmoney", "消费最低积分为空，不能存盘！"},
      {"maxbuybookmoney", "消费最大积分为空，不能存盘！"},
      {"discount", "折扣为空，不能存盘！"}};
  return fields;
}
}  // namespace

TFBas_MemberLevel::TFBas_MemberLevel(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("会员级别设置"));
  model_ = new MemberLevelModel(this, zandor::db::main());
  model_->setTable(QStringLiteral("bas_memberlevel"));
  // Edits stay in the model until submitAll, which lets btnPostClick check a row before it is
  // written and btnCancelClick take it back.
  model_->setEditStrategy(QSqlTableModel::OnManualSubmit);
  model_->setSort(0, Qt::AscendingOrder);
  grid = new QTableView(this);
  grid->setModel(model_);
  // the modified flag follows the row not yet written, so 关闭 asks about
  // it; a row inserted and left blank holds nothing to ask about
  const auto follow = [this] {
    const int pending = pendingRow();
    SetModified(pending >= 0 && !blankRow(pending));
    updateNavigator();
  };
  connect(model_, &QAbstractItemModel::dataChanged, this, follow);
  connect(model_, &QAbstractItemModel::rowsInserted, this, follow);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, follow);
  connect(model_, &QAbstractItemModel::headerDataChanged, this, follow);
  connect(model_, &QAbstractItemModel::modelReset, this, follow);
  // Connected after setModel, because that call gives the view a new selection model and an
  // earlier connection would hang on the old one.
  connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            runValidated([&] { currentRowChanged(current, previous); });
          });
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("*会员级别保存后自已产生。"), this));
  auto* nav = new QHBoxLayout;
  // The row order is tied to NavButton: b serves as index into this table and into Nav and is cast
  // to the enum for navigate, so a new button needs the same place in all of them.
  static const char* const texts[NavCount][2] = {
      {"|<", "第一条"}, {"<", "上一条"}, {">", "下一条"}, {">|", "最后一条"}, {"+", "插入"},
      {"-", "删除"},    {"^", "编辑"},   {"√", "保存"},   {"×", "取消"}};
  for (int b = 0; b < NavCount; ++b) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(texts[b][0]));
    button->setToolTip(QString::fromUtf8(texts[b][1]));
    button->setObjectName(QStringLiteral("Nav%1").arg(b));
    connect(button, &QToolButton::clicked, this, [this, b] { runValidated([&] { navigate(NavButton(b)); }); });
    Nav[b] = button;
    nav->addWidget(button);
  }
  nav->addStretch();
  top->addLayout(nav);
  top->addWidget(grid, 1);
  auto* buttons = new QHBoxLayout;
  top->addLayout(buttons);
  buttons->addStretch();
  auto* quit = new QPushButton(QStringLiteral("关闭&Q"), this);
  buttons->addWidget(quit);
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
  updateNavigator();
}

void TFBas_MemberLevel::FormShow() {
  // Loading resets the model and can move the current cell; with moving_ set this is not taken for
  // the clerk leaving a row.
  moving_ = true;
  model_->select();
  moving_ = false;
  const QHash<QString, QString> labels = {{"memberlevelid", "会员级别"},
                                          {"memberlevel", "级别名称"},
                                          {"minbuybookmoney", "消费最低积分"},
                                          {"maxbuybookmoney", "消费最大积分"},
                                          {"discount", "折扣"}};
  const QSqlRecord r = model_->record();
  // Columns without a caption in labels are hidden, so a column added to the table stays out of
  // sight until it gets one.
  for (int c = 0; c < r.count(); ++c) {
    const QString name = r.fieldName(c).toLower();
    if (labels.contains(name)) model_->setHeaderData(c, Qt::Horizontal, labels.value(name));
    else grid->setColumnHidden(c, true);
  }
  if (model_->rowCount() > 0) moveTo(0);
  updateNavigator();
}

// Gives the first row with unsaved changes, or -1. One is enough because a row is posted or
// dropped before the next is begun. A row just inserted counts as dirty before anything is typed,
// which is why blankRow is asked as well.
int TFBas_MemberLevel::pendingRow() const {
  for (int row = 0; row < model_->rowCount(); ++row)
    for (int c = 0; c < model_->columnCount(); ++c)
      if (model_->isDirty(model_->index(row, c))) return row;
  return -1;
}

// A row inserted and left without a value typed is dropped, not refused.
bool TFBas_MemberLevel::blankRow(int row) const {
  // A row that has its number is already stored, so emptying its cells does not make it blank:
  // leaving it still goes to btnPostClick, which refuses it.
  if (!model_->data(model_->index(row, model_->fieldIndex(QStringLiteral("memberlevelid")))).isNull()) return false;
  for (const char* f : {"memberlevel", "minbuybookmoney", "maxbuybookmoney", "discount"}) {
    const QVariant v = model_->data(model_->index(row, model_->fieldIndex(QString::fromLatin1(f))));
    if (!v.isNull() && !v.toString().trimmed().isEmpty()) return false;
  }
  return true;
}

int TFBas_MemberLevel::rowOfLevel(const QVariant& id) const {
  // A null id would convert to 0, and so would the number of a row not yet written, and the two
  // would match.
  if (id.isNull()) return -1;
  const int col = model_->fieldIndex(QStringLiteral("memberlevelid"));
  for (int row = 0; row < model_->rowCount(); ++row)
    if (model_->data(model_->index(row, col)).toLongLong() == id.toLongLong()) return row;
  return -1;
}

void TFBas_MemberLevel::moveTo(int row) {
  // Rows out of range are ignored, so callers may ask for row - 1 on the first row or pass -1 for
  // an empty table. The column is kept, so stepping through the rows stays in the same field.
  if (row < 0 || row >= model_->rowCount()) return;
  const int col = grid->currentIndex().isValid() ? grid->currentIndex().column()
                                                 : model_->fieldIndex(QStringLiteral("memberlevel"));
  grid->setCurrentIndex(model_->index(row, col));
}

// Leaving a row posts it, as a data set does; a row that cannot be written
// keeps the cursor.
void TFBas_MemberLevel::currentRowChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (moving_ || !previous.isValid() || previous.row() == current.row()) {
    updateNavigator();
    return;
  }
  if (pendingRow() != previous.row()) {
    updateNavigator();
    return;
  }
  // The level number of the destination is noted before posting, because a successful submitAll
  // reloads the sorted table and the row number in current may then belong to another level.
  const QVariant target =
      current.isValid()
          ? model_->data(model_->index(current.row(), model_->fieldIndex(QStringLiteral("memberlevelid"))))
          : QVariant();
  const int targetRow = current.row();
  moving_ = true;
  bool stay = false;
  if (blankRow(previous.row())) {
    model_->revertAll();
  } else if (!btnPostClick()) {
    stay = true;
  }
  if (stay) {
    grid->setCurrentIndex(previous);
  } else {
    const int row = rowOfLevel(target);
    // The destination is found again by its number where possible. Otherwise the old row number is
    // capped at the last row: target row 4 with four rows left gives row 3. An invalid index has
    // column -1, hence the floor of 0.
    grid->setCurrentIndex(model_->index(row >= 0 ? row : qMin(targetRow, model_->rowCount() - 1),
                                        qMax(current.column(), 0)));
  }
  moving_ = false;
  updateNavigator();
}

void TFBas_MemberLevel::navigate(NavButton b) {
  // what is typed into an open cell counts, as it does when the clerk
  // leaves the cell
  if (QWidget* editor = grid->indexWidget(grid->currentIndex())) {
    emit grid->itemDelegate()->commitData(editor);
    emit grid->itemDelegate()->closeEditor(editor);
  }
  const int rows = model_->rowCount();
  const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
  switch (b) {
    case NavFirst: moveTo(0); break;
    case NavPrior: moveTo(row - 1); break;
    case NavNext: moveTo(row + 1); break;
    case NavLast: moveTo(rows - 1); break;
    case NavInsert: btnInsertClick(); break;
    case NavDelete: btnDeleteClick(); break;
    case NavEdit:
      if (row >= 0) {
        grid->setFocus();
        grid->edit(grid->currentIndex());
      }
      break;
    case NavPost: btnPostClick(); break;
    case NavCancel: btnCancelClick(); break;
    case NavCount: break;
  }
  // Opening a cell, or closing it without a change, makes the model signal nothing, yet an open
  // cell counts as pending, so the buttons are set again here.
  updateNavigator();
}

void TFBas_MemberLevel::updateNavigator() {
  // The constructor connects the model's signals before it makes the buttons, so the first call
  // may come while Nav is still empty.
  if (!Nav[0]) return;
  const int rows = model_->rowCount();
  const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
  // an open cell counts as an edit begun
  const bool pending = pendingRow() >= 0 || (row >= 0 && grid->indexWidget(grid->currentIndex()));
  // With three rows and the cursor on row 0, first and prior are off while next and last are on;
  // on row 2 it is the reverse.
  Nav[NavFirst]->setEnabled(row > 0);
  Nav[NavPrior]->setEnabled(row > 0);
  Nav[NavNext]->setEnabled(row >= 0 && row < rows - 1);
  Nav[NavLast]->setEnabled(row >= 0 && row < rows - 1);
  Nav[NavInsert]->setEnabled(true);
  Nav[NavDelete]->setEnabled(row >= 0);
  Nav[NavEdit]->setEnabled(row >= 0 && !pending);
  Nav[NavPost]->setEnabled(pending);
  Nav[NavCancel]->setEnabled(pending);
}

void TFBas_MemberLevel::btnInsertClick() {
  // the row being edited is posted first; when it cannot be, no new row
  if (pendingRow() >= 0 && !btnPostClick()) return;
  // The row is appended, so the old row count is its index. Inserting already makes it the pending
  // row, and moving_ keeps the cursor's step onto it from being handled as leaving a row.
  const int row = model_->rowCount();
  moving_ = true;
  model_->insertRow(row);
  grid->setCurrentIndex(model_->index(row, model_->fieldIndex(QStringLiteral("memberlevel"))));
  moving_ = false;
  updateNavigator();
}

void TFBas_MemberLevel::btnDeleteClick() {
  const QModelIndex cur = grid->currentIndex();
  if (!cur.isValid()) return;
  const int pending = pendingRow();
  if (pending == cur.row() &&
      model_->data(model_->index(cur.row(), model_->fieldIndex(QStringLiteral("memberlevelid")))).isNull()) {
    btnCancelClick();  // a row never written has nothing to delete
    return;
  }
  if (!AskYesNo(QStringLiteral("确定要删除这条记录吗？"))) return;
  const int row = cur.row();
  moving_ = true;
  model_->revertAll();  // edits of the row go with it
  // Under manual submit removeRow only marks a stored row, and submitAll carries the deletion out.
  // After the revert above, the deletion is the one change it has to send.
  model_->removeRow(row);
  const bool ok = model_->submitAll();
  if (!ok) {
    zandor::db::logError(QStringLiteral("member levels"), model_->lastError().text());
    ShowWarning(QStringLiteral("删除失败!") + model_->lastError().databaseText());
    model_->revertAll();
  }
  // After deleting row 2 of three, two rows are left and the cursor goes to row 1. With none left
  // the result is -1 and moveTo does nothing.
  moveTo(qMin(row, model_->rowCount() - 1));
  moving_ = false;
  updateNavigator();
}

bool TFBas_MemberLevel::btnPostClick() {
  const int row = pendingRow();
  // Nothing pending counts as success, so a caller that must have the row written first can simply
  // go on.
  if (row < 0) return true;
  const int idCol = model_->fieldIndex(QStringLiteral("memberlevelid"));
  for (const auto& [field, msg] : requiredLevelFields()) {
    const int col = model_->fieldIndex(QString::fromLatin1(field));
    bool ok = false;
    Decimal::fromVariant(model_->data(model_->index(row, col)), &ok);
    if (!ok) {
      ShowWarning(QString::fromUtf8(msg));
      // Saved and restored instead of set to false, because currentRowChanged calls this with
      // moving_ already true and still needs it so afterwards.
      const bool was = moving_;
      moving_ = true;
      grid->setCurrentIndex(model_->index(row, col));
      moving_ = was;
      return false;
    }
  }
  // Read before submitAll, which reloads the table. Null marks a new row whose number the database
  // has yet to draw.
  QVariant id = model_->data(model_->index(row, idCol));
  const bool inserting = id.isNull();
  const int column = grid->currentIndex().isValid() ? grid->currentIndex().column() : 0;
  const bool was = moving_;
  moving_ = true;
  if (!model_->submitAll()) {
    moving_ = was;
    zandor::db::logError(QStringLiteral("member levels"), model_->lastError().text());
    ShowWarning(QStringLiteral("保存失败!") + model_->lastError().databaseText());
    return false;
  }
  if (inserting) {
    // the number this connection's insert just drew
    TbtAdoQuery q(model_->database());
    // PostgreSQL keeps currval per session, so it has to be asked on the model's own connection,
    // and a level inserted by another clerk at the same moment does not change the answer.
    if (q.OpenSQL(QStringLiteral("select currval(pg_get_serial_sequence('bas_memberlevel', 'memberlevelid'))")) &&
        !q.isEmpty())
      id = q.value(0);
  }
  // The reload sorts the rows again, so the cursor is put back by level number. If the new number
  // could not be read, id is still null, the result is -1 and the cursor is not moved here.
  const int at = rowOfLevel(id);
  if (at >= 0) grid->setCurrentIndex(model_->index(at, column));
  moving_ = was;
  updateNavigator();
  return true;
}

void TFBas_MemberLevel::btnCancelClick() {
  const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
  moving_ = true;
  model_->revertAll();
  // Reverting removes a row that was never written: with four stored levels and the cursor on the
  // new row 4, it goes back to row 3.
  moveTo(qMin(row, model_->rowCount() - 1));
  moving_ = false;
  updateNavigator();
}

// Passes on the result of btnPostClick, so a row refused by the field checks or by the database is
// reported as not saved, and having nothing to save as success.
bool TFBas_MemberLevel::SaveModified() { return btnPostClick(); }

void TFBas_MemberLevel::DiscardModified() {
  // the cursor leaving a dropped row must not post it
  moving_ = true;
  model_->revertAll();
  moving_ = false;
}
