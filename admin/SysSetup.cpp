/*
 * Builds a tabbed settings window around tables that bind settings to widgets, and saves what the
 * widgets hold. addCheck and addText create a field and record it in checks_ or texts_; load()
 * fills the recorded fields, and collect() turns them back into values for SaveSysSetup. Some
 * combo boxes, the printer radio buttons and the default warehouse are handled one by one beside
 * the tables. The window is either showing or editing: setEditing switches the tabs and buttons, a
 * successful save or a cancel returns to showing, and closing is refused while editing. One tab
 * starts the database upgrade.
 */
#include "admin/SysSetup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "admin/SysMaintenance.h"
#include "admin/Upgrade.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

using namespace zandor::settings;

namespace zandor::admin {

namespace {
bool isNumber(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}
}  // namespace

// Writes the seed only where no value is stored, so a number someone changed stays. load() calls
// this before it reads the fields.
void EnsureNumberDefaults() {
  for (const Setting* s : {&MoneySet, &RetailHead, &SellA4Head, &SellA4Tail})
    if (!settingExists(*s)) setSettingText(*s, QString::fromUtf8(s->seed));
}

// Returns the texts in the order of the list in the loop, and ToolbtnSetClick reads them by
// position. Changing the order here alone would put a footer into the wrong box.
QStringList EnsureFooterRows() {
  QStringList texts;
  TbtAdoQuery q;
  for (const Setting* s : {&PrintTail, &PurRetail, &RetailStr}) {
    // Only a missing row is created: a footer someone emptied stays empty.
    q.RunSQL(QStringLiteral("insert into sys_config (key1, value1, lastuptime) values (?, ?, getdate()) "
                            "on conflict (key1) do nothing"),
             {QString::fromLatin1(s->key), QString::fromUtf8(s->seed)});
    texts << settingText(*s);
  }
  return texts;
}

// The code must fit two widths at once, and the smaller result wins. For a two-character shop
// number the type column leaves 10 - 3 = 7 and the bill number leaves 20 - 3 - 2 - 4 - 6 = 5, so
// the answer is 5; a four-character shop number leaves 3. Seven or more characters would leave
// zero or less, and the result is then held at 1.
int StationBillCodeMaxLength(const QString& storeNo) {
  constexpr int typesWidth = 10, numberWidth = 20, longestPrefix = 3, month = 4, runningDigits = 6;
  // before a login names the shop, the usual two-character shop number
  const int shop = storeNo.trimmed().isEmpty() ? 2 : int(storeNo.trimmed().size());
  return std::max(1, std::min(typesWidth - longestPrefix, numberWidth - longestPrefix - shop - month - runningDigits));
}

QString StationBillCodeHint(const QString& storeNo) {
  return QStringLiteral("其它单据代码最多%1位：它接在单据前缀（如CK_）后面，单号里还要放分店号、年月和流水号，"
                        "再长会使单据保存不了或单号重复。")
      .arg(StationBillCodeMaxLength(storeNo));
}

// Returns an empty string on success and otherwise the message to show. The checks come before the
// first write, so a refused value changes nothing: the till form must be closed, the warehouse
// must exist and the numbers must parse. A blank warehouse counts as 1. oldRetailLib is what the
// window last loaded or saved, and serves to detect and log a change.
QString SaveSysSetup(const QList<SettingValue>& values, QString retailLib, const QString& oldRetailLib) {
  if (FindForm(QStringLiteral("TSAL_RetailFrm"))) return QStringLiteral("请先关闭销售零售单!");
  retailLib = retailLib.trimmed();
  if (retailLib.isEmpty()) retailLib = QStringLiteral("1");
  bool libOk = false;
  const int lib = retailLib.toInt(&libOk);
  if (libOk) {
    TbtAdoQuery q;
    libOk = q.OpenSQL(QStringLiteral("select lib_no from bas_libinfo where lib_no = ?"), {lib}) && !q.eof();
  }
  if (!libOk) return QStringLiteral("零售使用仓库号没设对,请重设!");
  for (const SettingValue& v : values) {
    if (v.number && !isNumber(v.value)) return v.caption + QStringLiteral(" 必须是数字，请重新输入！");
    if (v.setting == &BillNo && v.value.trimmed().size() > StationBillCodeMaxLength(AppState().StoreNo))
      return StationBillCodeHint(AppState().StoreNo);
  }

  {
    db::Transaction tx;
    TbtAdoQuery q;
    bool ok = tx.isActive();
    // A change of warehouse is logged first. If the transaction did not start or this insert
    // fails, ok is false, no setting is written and nothing is committed.
    if (ok && retailLib != oldRetailLib.trimmed())
      ok = q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                    {QStringLiteral("系统设置"),
                     QStringLiteral("缺省仓号改为") + retailLib + QStringLiteral("。老仓号为") + oldRetailLib.trimmed(),
                     AppState().OperatorName});
    for (const SettingValue& v : values)
      if (ok && v.setting->store == Store::SysConfig) setSettingText(*v.setting, v.value);
    if (!ok || !tx.commit()) return QStringLiteral("保存设置不成功，设置未作改动！");
  }
  // The workstation file after the database, so a failed save leaves both as they were.
  setSettingText(RetailLib, retailLib);
  for (const SettingValue& v : values)
    if (v.setting->store == Store::Ini) setSettingText(*v.setting, v.value);
  AppState().AddBillFlag = settingOn(AddBill);
  return {};
}

bool LogRestoreDefaults() {
  TbtAdoQuery q;
  return q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                     {QStringLiteral("系统设置"), QStringLiteral("还原缺省设置"), AppState().OperatorName});
}

}  // namespace zandor::admin

namespace {
// A tab's rows scroll: the parameter tab alone is taller than a small screen.
QWidget* page(QTabWidget* tabs, const QString& title) {
  // Returns the inner widget, not the scroll area that becomes the tab, so callers add their rows
  // to the part that scrolls. Its layout is made here as a QVBoxLayout, which the unchecked cast
  // in vbox() depends on.
  auto* scroll = new QScrollArea(tabs);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* w = new QWidget(scroll);
  auto* lay = new QVBoxLayout(w);
  lay->setAlignment(Qt::AlignTop);
  scroll->setWidget(w);
  tabs->addTab(scroll, title);
  return w;
}
QVBoxLayout* vbox(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

// The window opens wide enough for every tab's title and tall enough for
// its tallest tab's rows, as far as the screen allows: the window takes its
// layout's size, and scroll areas alone ask for little.
void fitTabs(QTabWidget* tabs) {
  // The bar gives only its width here, as its height is added below. A bar of 700 by 30 and a
  // largest page of 600 by 900 give 700 by 900, then 732 by 946 with the margins; a screen with
  // 1366 by 728 available cuts this to 732 by 568.
  QSize need = tabs->tabBar()->sizeHint();
  need.setHeight(0);
  for (int i = 0; i < tabs->count(); ++i) {
    QWidget* content = tabs->widget(i);
    if (auto* scroll = qobject_cast<QScrollArea*>(content); scroll && scroll->widget()) content = scroll->widget();
    need = need.expandedTo(content->sizeHint());
  }
  // the tab bar, the page's frame and room for a scroll bar
  need += QSize(32, tabs->tabBar()->sizeHint().height() + 16);
  if (const QScreen* screen = tabs->screen()) {
    // the tool bar row, the title bar and the panel stay on the screen too
    const QSize room = screen->availableGeometry().size() - QSize(48, 160);
    need = need.boundedTo(room);
  }
  tabs->setMinimumSize(need);
}
}  // namespace

// The fields must exist before load() runs near the end, because it walks checks_ and texts_ and
// also sets the combo boxes and radio buttons directly; a field added after it would stay
// unfilled. fitTabs comes last since it measures the finished rows.
TF_SysSetup::TF_SysSetup(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_SysSetup"));
  setWindowTitle(QStringLiteral("系统设置"));
  resize(760, 620);
  auto* top = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  ToolbtnSet = new QPushButton(QStringLiteral("修改设置&E"), this);
  ToolBtnSave = new QPushButton(QStringLiteral("保存设置&S"), this);
  ToolBtnCancel = new QPushButton(QStringLiteral("取消设置&Z"), this);
  ToolBtnClose = new QPushButton(QStringLiteral("关闭&C"), this);
  for (QPushButton* b : {ToolbtnSet, ToolBtnSave, ToolBtnCancel, ToolBtnClose}) {
    b->setAutoDefault(false);
    bar->addWidget(b);
  }
  bar->addStretch();
  top->addLayout(bar);
  PageControl1 = new QTabWidget(this);
  top->addWidget(PageControl1);

  // 1. till
  QWidget* retail = page(PageControl1, QStringLiteral("1.零售参数"));
  QLineEdit* posno = addText(retail, PosNo, QStringLiteral("1.本POS机代码"), TextKind::HideError);
  posno->setToolTip(QStringLiteral("*本POS代码是开零售单时用的机器码,各台电脑代码不能重复!"));
  addCheck(retail, PosPrint, QStringLiteral("2.使用小票打印机:"));
  RadioPosType0 = new QRadioButton(QStringLiteral("自带硬中文字库：例如Star320，Epson LQ300K，中崎POS58"), retail);
  RadioPosType1 = new QRadioButton(QStringLiteral("不带硬汉字库，打印中文需装驱动：例如Epson TM-U300A等。"), retail);
  vbox(retail)->addWidget(RadioPosType0);
  vbox(retail)->addWidget(RadioPosType1);
  addCheck(retail, PosMoney, QStringLiteral("使用并口钱箱"));
  addCheck(retail, PaperCol, QStringLiteral("窄行纸(每行33个字符)"));
  addCheck(retail, PosSmall, QStringLiteral("节省打印:"));
  addCheck(retail, PrnShowIsbn, QStringLiteral("窄行小票显示书号"));
  addCheck(retail, MoneyDisc, QStringLiteral("小票显示优惠价:"));
  addCheck(retail, ComPort, QStringLiteral("4.使用顾客显示屏"));
  cbxComPortSet = new QComboBox(retail);
  cbxComPortSet->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
  cbxComPortBote = new QComboBox(retail);
  cbxComPortBote->addItems({QStringLiteral("2400"), QStringLiteral("9600")});
  auto* ports = new QHBoxLayout;
  ports->addWidget(cbxComPortSet);
  ports->addWidget(cbxComPortBote);
  ports->addStretch();
  vbox(retail)->addLayout(ports);
  addCheck(retail, RetailCtrl, QStringLiteral("使用零售防作弊控制"));
  addCheck(retail, MemAuto, QStringLiteral("会员零售自动减余额"));
  addCheck(retail, LsJiao, QStringLiteral("零售四舍五入到元位"));
  addCheck(retail, LsJiao7To10, QStringLiteral("零售收银3进5，7进10处理尾数"));
  addText(retail, RetailTail, QStringLiteral("未尾走几行"), TextKind::RetailTail);
  EdtRetailLib = addText(retail, RetailLib, QStringLiteral("单据缺省仓号"), TextKind::Plain);
  // addText has just put the warehouse at the end of texts_, so this line must follow it directly;
  // after another addText it would drop the wrong field. load(), textBox() and ToolBtnSaveClick
  // use EdtRetailLib by name instead.
  texts_.removeLast();  // the warehouse is checked and saved on its own
  QLineEdit* billCode = addText(retail, BillNo, QStringLiteral("其它单据代码"), TextKind::ZeroIfEmpty,
                                zandor::admin::StationBillCodeMaxLength(AppState().StoreNo));
  billCode->setToolTip(zandor::admin::StationBillCodeHint(AppState().StoreNo));
  addText(retail, RetailTop, QStringLiteral("1.零售单收银系统抬头:"), TextKind::HideError, 20);
  addText(retail, MoneySet, QStringLiteral("3.零售收款时可去除收款尾数,最大金额设置:  <="), TextKind::Number);
  addText(retail, RetailHead, QStringLiteral("5.零售小票头空几个字符"), TextKind::Number);
  addCheck(retail, FdAdrTel, QStringLiteral("打印小票时使用分店地址电话"));
  // member points of the till: how many make a yuan, and turning them into balance after a sale
  addText(retail, JifenToMoney, QStringLiteral("6.会员积分转充值金额，"), TextKind::NumberIfFilled, 0,
          QStringLiteral("分等于1元。"));
  addCheck(retail, AutoJifenToYue, QStringLiteral("积分自动转余额"));
  btnUsbPrintSel = new QPushButton(QStringLiteral("USB打印机及开钱箱选择"), retail);
  vbox(retail)->addWidget(btnUsbPrintSel);

  // 3. parameters
  QWidget* params = page(PageControl1, QStringLiteral("3.参数设置"));
  EdtPrintTail = addText(params, PrintTail, QStringLiteral("3.批销单结尾备注:"), TextKind::Plain, 200);
  EdtPurRetail = addText(params, PurRetail, QStringLiteral("4.采购退货单尾注:"), TextKind::Plain, 200);
  EdtRetailStr = addText(params, RetailStr, QStringLiteral("2.零售单结尾备注:"), TextKind::Plain, 48);
  addCheck(params, LowCost, QStringLiteral("6.销售低于成本报警"));
  addCheck(params, Isbn13, QStringLiteral("7.使用13位条形码"));
  addCheck(params, PrtRetail, QStringLiteral("8.零售,充值不要预览"));
  addCheck(params, PrtSell, QStringLiteral("9.批销打印不要预览"));
  addCheck(params, AddBill, QStringLiteral("10.开单时按书名排序"));
  addCheck(params, IsbnDisc, QStringLiteral("11.根据ISBN跟踪折扣"));
  addCheck(params, FstLib, QStringLiteral("12.资料输入期初库存"));
  addCheck(params, LibDisEnb, QStringLiteral("13.库存不足不能开单"));
  addCheck(params, UseSellDis, QStringLiteral("14.开批销单，先用设好的批销折扣"));
  addCheck(params, IsSub, QStringLiteral("15.分部,不录图书资料"));
  addCheck(params, LibNoAlarm, QStringLiteral("16.库存不足不需要报警"));
  addCheck(params, EdtPrice, QStringLiteral("17.单据价格可以修改计算折扣"));
  cbxDefModId = new QComboBox(params);
  auto* mode = new QFormLayout;
  mode->addRow(QStringLiteral("18.开单时默认结算方式："), cbxDefModId);
  vbox(params)->addLayout(mode);
  addCheck(params, SellA4Is, QStringLiteral("19.批销打印默认A4即打即停"));
  addCheck(params, UseJp, QStringLiteral("20.使用相同书号检索码查找"));
  addCheck(params, InvLibNo, QStringLiteral("21.库存查询使用多部门"));
  addCheck(params, RetailNoJf, QStringLiteral("22.零售打印会员积分"));
  addCheck(params, FindFast, QStringLiteral("23.使用该条，选书时显示的库存为1仓的,不是本仓的"));
  addCheck(params, BillAutoSave, QStringLiteral("24.不使用第一次新增单据5分钟自动保存"));
  addCheck(params, PurDiscount, QStringLiteral("25.零售为主：进货单增加零售折扣，会员折扣"));
  addCheck(params, OrderNoHint, QStringLiteral("25.开单时不需要订货注销提示。"));
  addCheck(params, ClientIdStr, QStringLiteral("26.图书资料设定专用客户开单"));
  addText(params, SellA4Head, QStringLiteral("5.批销单A4即打即停设置: 抬头空字符个数"), TextKind::Number);
  addText(params, SellA4Tail, QStringLiteral("未尾走几行"), TextKind::Number);
  btnDefault = new QPushButton(QStringLiteral("还原缺省设置"), params);
  vbox(params)->addWidget(btnDefault);

  // 4. upgrade
  QWidget* upgrade = page(PageControl1, QStringLiteral("4.升级操作"));
  vbox(upgrade)->addWidget(new QLabel(QStringLiteral("* 强烈要求：升级之前，在服务器那台电脑进行数据备份。"), upgrade));
  vbox(upgrade)->addWidget(new QLabel(QStringLiteral("单机对本机进行数据备份。"), upgrade));
  btn20050615 = new QPushButton(QStringLiteral("第一步：最新数据库脚本升级"), upgrade);
  btnAddIdentity = new QPushButton(QStringLiteral("第二步：增加自动标识符"), upgrade);
  vbox(upgrade)->addWidget(btn20050615);
  vbox(upgrade)->addWidget(btnAddIdentity);
  auto* steps = new QPlainTextEdit(upgrade);
  steps->setObjectName(QStringLiteral("UpgradeSteps"));
  steps->setReadOnly(true);
  vbox(upgrade)->addWidget(steps);

  // 6. chain
  QWidget* chain = page(PageControl1, QStringLiteral("6.连锁设置"));
  cbxStoreNo1 = new QComboBox(chain);
  for (int i = 1; i <= 6; ++i) cbxStoreNo1->addItem(QString::number(i * 10000000));
  auto* dept = new QFormLayout;
  dept->addRow(QStringLiteral("1.部门代码"), cbxStoreNo1);
  vbox(chain)->addLayout(dept);
  addCheck(chain, EnbSameStore, QStringLiteral("2.同一部门也可以进行数据交换"));
  addText(chain, FdAdress, QStringLiteral("4.本分店地址"), TextKind::NonBlank);
  addText(chain, FdTelphone, QStringLiteral("5.本分店电话"), TextKind::NonBlank);
  zandor::admin::addMaintenanceTabs(PageControl1, chain, cbxStoreNo1);

  connect(ToolbtnSet, &QPushButton::clicked, this, &TF_SysSetup::ToolbtnSetClick);
  connect(ToolBtnSave, &QPushButton::clicked, this, &TF_SysSetup::ToolBtnSaveClick);
  connect(ToolBtnCancel, &QPushButton::clicked, this, &TF_SysSetup::ToolBtnCancelClick);
  connect(ToolBtnClose, &QPushButton::clicked, this, &TF_SysSetup::reject);
  connect(btnDefault, &QPushButton::clicked, this, &TF_SysSetup::btnDefaultClick);
  connect(btnUsbPrintSel, &QPushButton::clicked, this, &TF_SysSetup::btnUsbPrintSelClick);
  connect(btn20050615, &QPushButton::clicked, this, &TF_SysSetup::btn20050615Click);
  connect(btnAddIdentity, &QPushButton::clicked, this, &TF_SysSetup::btnAddIdentityClick);
  load();
  fitTabs(PageControl1);
}

// Binds a box to a setting: the binding holds the two stored texts for ticked and clear, which
// load() compares and collect() writes. It also keeps the address of s, so s must live as long as
// the window.
QCheckBox* TF_SysSetup::addCheck(QWidget* pg, const Setting& s, const QString& caption) {
  Q_ASSERT(s.on && s.off);  // a box is a switch of the settings catalogue
  auto* box = new QCheckBox(caption, pg);
  box->setObjectName(QString::fromLatin1(s.key));
  vbox(pg)->addWidget(box);
  checks_.append({&s, box, QString::fromUtf8(s.on), QString::fromUtf8(s.off)});
  return box;
}

// kind decides how load() shows the value and how collect() treats blank or numeric text. A
// maxLength of 0 sets no limit, and a suffix goes behind the box on the same row. The caption is
// kept in the binding because SaveSysSetup names the field by it when a number is wrong. As in
// addCheck, the setting's address is kept, not a copy.
QLineEdit* TF_SysSetup::addText(QWidget* pg, const Setting& s, const QString& caption, TextKind kind, int maxLength,
                                const QString& suffix) {
  auto* edit = new QLineEdit(pg);
  edit->setObjectName(QString::fromLatin1(s.key));
  if (maxLength > 0) edit->setMaxLength(maxLength);
  auto* row = new QFormLayout;
  if (suffix.isEmpty()) {
    row->addRow(caption, edit);
  } else {
    auto* field = new QHBoxLayout;
    field->addWidget(edit);
    field->addWidget(new QLabel(suffix, pg));
    field->addStretch();
    row->addRow(caption, field);
  }
  vbox(pg)->addLayout(row);
  texts_.append({&s, edit, kind, caption});
  return edit;
}

QCheckBox* TF_SysSetup::checkBox(const QString& key) const {
  for (const CheckBind& c : checks_)
    if (key == QLatin1String(c.s->key)) return c.box;
  return nullptr;
}

// The warehouse is tested first because it is not in texts_. An unknown key gives null.
QLineEdit* TF_SysSetup::textBox(const QString& key) const {
  if (key == QLatin1String(RetailLib.key)) return EdtRetailLib;
  for (const TextBind& t : texts_)
    if (key == QLatin1String(t.s->key)) return t.edit;
  return nullptr;
}

// Shows the stored values and leaves edit mode. The constructor and the cancel button both use it,
// so it must also overwrite whatever was typed.
void TF_SysSetup::load() {
  zandor::admin::EnsureNumberDefaults();
  BindLookup(cbxDefModId, DM().DictList(QStringLiteral("JXCMODE_ID")), QStringLiteral("key_word"), true);
  // A box is ticked only if the stored text equals its on text exactly. Any other text shows it
  // clear, and a save then writes the off text.
  for (const CheckBind& c : checks_) c.box->setChecked(settingText(*c.s) == c.on);
  for (const TextBind& t : texts_) {
    const QString v = settingText(*t.s);
    if (t.kind == TextKind::HideError && v == u"error")
      t.edit->clear();
    else if (t.kind == TextKind::RetailTail) {
      bool ok = false;
      // Text that is not a whole number is shown as 6: blank or abc gives 6, while 3 stays 3.
      const int n = v.trimmed().toInt(&ok);
      t.edit->setText(QString::number(ok ? n : 6));
    }
    else
      t.edit->setText(v);
  }
  (settingText(PosType) == u"0" ? RadioPosType0 : RadioPosType1)->setChecked(true);
  // The stored codes are short forms: 2 selects COM2 and 96 selects 9600, and anything else
  // selects the first entry, COM1 or 2400. collect() writes the same codes back.
  cbxComPortSet->setCurrentIndex(settingText(ComPortSet) == u"2" ? 1 : 0);
  cbxComPortBote->setCurrentIndex(settingText(ComPortBote) == u"96" ? 1 : 0);
  const QString modeText = settingText(DefModId);
  // A combo box that cannot be typed into ignores setCurrentText for a text it lacks, so a stored
  // mode outside the list is added first. Otherwise the next save would replace it with whatever
  // entry was selected.
  if (cbxDefModId->findText(modeText) < 0) cbxDefModId->addItem(modeText);
  cbxDefModId->setCurrentText(modeText);
  const QString store = settingText(StoreNo1);
  if (!store.isEmpty() && cbxStoreNo1->findText(store) < 0) cbxStoreNo1->addItem(store);
  cbxStoreNo1->setCurrentIndex(store.isEmpty() ? -1 : cbxStoreNo1->findText(store));
  EdtRetailLib->setText(settingText(RetailLib));
  shownRetailLib_ = EdtRetailLib->text();
  setEditing(false);
}

void TF_SysSetup::FormShow() { setEditing(editing_); }

// The buttons split between the two states: save and cancel work only while editing, edit and
// close only while not. Disabling the tab widget locks the fields on its pages with it.
void TF_SysSetup::setEditing(bool on) {
  editing_ = on;
  PageControl1->setEnabled(on);
  ToolBtnSave->setEnabled(on);
  ToolBtnCancel->setEnabled(on);
  ToolbtnSet->setEnabled(!on);
  ToolBtnClose->setEnabled(!on);
  // The button sits on a tab, so it also needs edit mode to be pressed. Without a registered
  // TFpubPrintSet form it stays disabled in both states.
  btnUsbPrintSel->setEnabled(zandor::isFormRegistered(QStringLiteral("TFpubPrintSet")));
}

// The footer rows are created when editing starts, not when the window is merely opened, and the
// boxes take the texts read at that moment.
void TF_SysSetup::ToolbtnSetClick() {
  setEditing(true);
  const QStringList footers = zandor::admin::EnsureFooterRows();
  EdtPrintTail->setText(footers.value(0));
  EdtPurRetail->setText(footers.value(1));
  EdtRetailStr->setText(footers.value(2));
}

// Gives each value with its caption and whether it must be a number. A setting left out of the
// list keeps its stored value, which is how the blank cases below work: an empty NumberIfFilled or
// a blank NonBlank field is not saved at all. The default warehouse is not in the list;
// ToolBtnSaveClick passes it separately.
QList<zandor::admin::SettingValue> TF_SysSetup::collect() const {
  QList<zandor::admin::SettingValue> out;
  for (const CheckBind& c : checks_) out.append({c.s, c.box->isChecked() ? c.on : c.off, c.box->text(), false});
  for (const TextBind& t : texts_) {
    const QString v = t.edit->text();
    switch (t.kind) {
      case TextKind::Plain:
      case TextKind::HideError: out.append({t.s, v, t.caption, false}); break;
      case TextKind::Number:
      case TextKind::RetailTail: out.append({t.s, v.trimmed(), t.caption, true}); break;
      case TextKind::NumberIfFilled:
        if (!v.isEmpty()) out.append({t.s, v.trimmed(), t.caption, true});
        break;
      case TextKind::NonBlank:
        if (!v.trimmed().isEmpty()) out.append({t.s, v, t.caption, false});
        break;
      case TextKind::ZeroIfEmpty: out.append({t.s, v.isEmpty() ? QStringLiteral("0") : v, t.caption, false}); break;
    }
  }
  // The first button stores 0. The second stores 1, unless UseUsbPrint is 1: PosType is then left
  // out and stays as it was.
  if (RadioPosType0->isChecked())
    out.append({&PosType, QStringLiteral("0"), {}, false});
  else if (!settingIs(UseUsbPrint, "1"))
    out.append({&PosType, QStringLiteral("1"), {}, false});
  out.append({&ComPortSet, cbxComPortSet->currentIndex() == 1 ? QStringLiteral("2") : QStringLiteral("1"), {}, false});
  out.append({&ComPortBote, cbxComPortBote->currentIndex() == 1 ? QStringLiteral("96") : QStringLiteral("24"), {}, false});
  if (!cbxDefModId->currentText().trimmed().isEmpty()) out.append({&DefModId, cbxDefModId->currentText(), {}, false});
  return out;
}

void TF_SysSetup::ToolBtnSaveClick() {
  const QString refused = zandor::admin::SaveSysSetup(collect(), EdtRetailLib->text(), shownRetailLib_);
  if (!refused.isEmpty()) {
    ShowMsgBox(refused, zandor::appTitle(), 2);
    return;
  }
  // SaveSysSetup has stored 1 for a blank warehouse, so the box is made to show the same. The
  // saved number becomes the new point of comparison, so a second save does not log the same
  // change again.
  if (EdtRetailLib->text().trimmed().isEmpty()) EdtRetailLib->setText(QStringLiteral("1"));
  shownRetailLib_ = EdtRetailLib->text().trimmed();
  setEditing(false);
}

// Back to what is stored: the screen never shows a value that was not saved.
void TF_SysSetup::ToolBtnCancelClick() { load(); }

// Resets just the check boxes and leaves texts, combo boxes and radio buttons alone. No setting is
// stored until the save, and cancel brings the old ticks back; the log row is written at the
// click. Both keys used here must have been given to addCheck, since checkBox() returns null for
// one it does not know.
void TF_SysSetup::btnDefaultClick() {
  for (const CheckBind& c : checks_) c.box->setChecked(false);
  checkBox(QLatin1String(Isbn13.key))->setChecked(true);
  checkBox(QLatin1String(BillAutoSave.key))->setChecked(true);
  zandor::admin::LogRestoreDefaults();
}

void TF_SysSetup::btnUsbPrintSelClick() {
  QWidget* w = zandor::CreateForm(QStringLiteral("TFpubPrintSet"), this);
  // The cast gives null both when no form was created and when the form is not a dialog. Nothing
  // is run then, and the delete below accepts null.
  if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->exec();
  delete w;
}

void TF_SysSetup::btn20050615Click() {
  auto* box = findChild<QPlainTextEdit*>(QStringLiteral("UpgradeSteps"));
  box->clear();
  const auto result = zandor::admin::RunUpgrade([box](const zandor::admin::UpgradeStep& s) {
    box->appendPlainText((s.ok ? QStringLiteral("完成：") : QStringLiteral("失败：")) + s.name +
                         (s.error.isEmpty() ? QString() : QStringLiteral("  ") + s.error));
    // Events are handled after each step so that its line appears while the upgrade is still
    // running. User input is held back, or a click could start the upgrade again in the middle.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  if (result.ok)
    ShowInfo(result.message());
  else
    ShowError(result.message());
}

void TF_SysSetup::btnAddIdentityClick() { zandor::admin::AddSelfIdentity(); }

// Esc and the close button come this way; closeEvent() makes the same test for the title bar's
// button.
void TF_SysSetup::reject() {
  if (editing_) return;  // leave edit mode through save or cancel first
  TRootNewFrm::reject();
}

void TF_SysSetup::closeEvent(QCloseEvent* e) {
  if (editing_) {
    e->ignore();
    return;
  }
  TRootNewFrm::closeEvent(e);
}
