/*
 * Defines the rights an operator can hold, loads and saves them, and shows them as lists of ticks.
 * RightLists is the table everything hangs on: the window builds one list widget per entry, and an
 * item's position there leads back to its code. Showing the window loads the stored rights into
 * the ticks; presets and the column buttons change ticks only; saving collects the ticked codes,
 * writes the differences and loads again. The operator id must be set before the window is shown,
 * because a later change of the id does not reload the ticks here.
 */
#include "admin/OperatorRights.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::admin {

namespace {
// Keeps the order of the stems, so "BAS_CLIENT" with "_IN" becomes "BAS_CLIENT_IN" and stays level
// with its caption.
QStringList withSuffix(const QStringList& stems, const QString& suffix) {
  QStringList out;
  for (const QString& s : stems) out << s + suffix;
  return out;
}
}  // namespace

// Built on the first call and shared from then on. Position is the only link between a caption and
// its code, so both must be inserted at the same place. The order of the lists counts as well:
// EnsuredRightCodes and PresetRights pick them by number, 4 being OtherBox and 5 XLSBox.
const QList<RightList>& RightLists() {
  static const QList<RightList> lists = [] {
    const QStringList basCaptions = {"图书资料", "客户资料", "供应商资料", "出版社资料", "地区资料",
                                     "仓库资料", "部门资料", "会员资料", "自定义类别"};
    const QStringList basStems = {"BAS_BOOKINFO", "BAS_CLIENT",     "BAS_PROVIDE", "BAS_PUBLISH",  "BAS_AREA",
                                  "BAS_LIBINFO",  "BAS_DEPARTMENT", "BAS_MEMBER",  "BAS_SELFCLASS"};
    // Positions 13 and 14 carry the captions of the windows that check these
    // codes: INV_BILL_IN_* opens the other-in bill, INV_BILL_OUT_* the other-out bill.
    QStringList billCaptions = {"报订", "进货", "进货退货", "收订", "零售", "批销", "销售退货", "收款",
                                "付款", "调拨单", "租书单", "还书单", "会员充值", "其它入库单", "其它出库单"};
    const QStringList billStems = {"PUR_ORDER",   "PUR_LOADING", "PUR_REJECT", "SAL_ORDER",      "SAL_RETAIL",
                                   "SAL_SELL",    "SAL_REJECT",  "ARP_RECEIVE", "ARP_PAYMENT",   "INV_EXCH",
                                   "SAL_HIRE",    "SAL_HIRERE",  "SAL_ADDMONEY", "INV_BILL_IN", "INV_BILL_OUT"};
    QStringList billModifyCaptions = billCaptions;
    // Position 4 is SAL_RETAIL, so SAL_RETAIL_MODI gets a caption of its own while SAL_RETAIL_IN
    // keeps "零售".
    billModifyCaptions[4] = QStringLiteral("零售冲单");
    // The captions at 20, 21, 23 and 26 say "不能": ticking them takes something away from the
    // operator. PresetRights names the entries of this list by number, so an insertion in the
    // middle would shift what the presets grant.
    const QStringList otherCaptions = {"人员权限", "系统设置", "盘点", "库存查询", "单据查询,经营牌", "往来单位统计",
                                       "图书品种统计", "订货统计", "结算统计", "会员统计", "销售日报", "会员分析",
                                       "滞销书", "盘存统计", "打印对帐单", "调拨单查询", "租书还书查询", "收付款查询",
                                       "查看库存折扣，毛利润", "零售收银改折扣", "零售时不能选会员", "整个系统不能改仓号",
                                       "会员充值查询", "图书品种统计不能合计", "允许改开单时间", "经营牌",
                                       "不能看客户供应商电话"};
    const QStringList otherCodes = {"BAS_OPERATOR", "SYS_SETUP",   "INV_PD",        "INV_LIST",      "BILL_LIST",
                                    "ANALY_CUST",   "ANALY_BOOK",  "ANALY_ORDER",   "ANALY_ARP",     "ANALY_MEMBER",
                                    "SAL_DATESALE", "ANALY_MEMBERREP", "ANALY_ZXBOOK", "ANALY_CHECK", "ARP_PRINT",
                                    "INVEXCH_FIND", "SALHIRE_FIND", "ARP_FIND",     "DISC_FIND",     "RETAIL_DISC_EDIT",
                                    "RETAIL_MEM_EDIT", "SYS_LIBNO_EDIT", "ANALYADDMONEY", "ANALYBOOK_SUM",
                                    "ALLOWEDIT_ORDERDATE", "ANALY_JYP", "PHONE_KHGYS"};
    const QStringList xlsCaptions = {"图书资料", "客户资料", "供应商资料", "出版社资料", "仓库资料", "部门资料",
                                     "会员资料", "自定义类别", "人员权限", "库存查询", "会员充值", "单据查询",
                                     "往来单位统计", "图书品种统计", "订货统计", "结算统计", "会员统计", "销售日报",
                                     "会员分析", "滞销书", "盘存统计", "打印对帐单", "调拨单查询", "租书还书查询",
                                     "收付款查询"};
    // Written out in full because a suffix would not give them all: ANALY_MEMBERREP in OtherBox
    // goes with ANALY_MEM_XLS here.
    const QStringList xlsCodes = {"BAS_BOOKINFO_XLS", "BAS_CLIENT_XLS",  "BAS_PROVIDE_XLS", "BAS_PUBLISH_XLS",
                                  "BAS_LIBINFO_XLS",  "BAS_DEPARTMENT_XLS", "BAS_MEMBER_XLS", "BAS_SELFCLASS_XLS",
                                  "BAS_OPERATOR_XLS", "INV_LIST_XLS",    "SAL_ADDMONEY_XLS", "BILL_LIST_XLS",
                                  "ANALY_CUST_XLS",   "ANALY_BOOK_XLS",  "ANALY_ORDER_XLS", "ANALY_ARP_XLS",
                                  "ANALY_MEMBER_XLS", "SAL_DATESALE_XLS", "ANALY_MEM_XLS",  "ANALY_ZXBOOK_XLS",
                                  "ANALY_CHECK_XLS",  "ARP_PRINT_XLS",   "INVEXCH_FIND_XLS", "SALHIRE_FIND_XLS",
                                  "ARP_FIND_XLS"};
    return QList<RightList>{
        {"Bas_InputBox", "资料权限", basCaptions, withSuffix(basStems, "_IN")},
        {"Bas_ModifyBox", "资料修改权限", basCaptions, withSuffix(basStems, "_MODI")},
        {"Bill_InputBox", "单据权限", billCaptions, withSuffix(billStems, "_IN")},
        {"Bill_ModifyBox", "单据修改权限", billModifyCaptions, withSuffix(billStems, "_MODI")},
        {"OtherBox", "其他权限", otherCaptions, otherCodes},
        {"XLSBox", "输出Excel权限", xlsCaptions, xlsCodes},
    };
  }();
  return lists;
}

// 15 codes, the 25 of XLSBox and 14 more make 54. A listed right left out here, such as
// BAS_BOOKINFO_IN, gets its row only when SaveOperatorRights first grants it.
const QStringList& EnsuredRightCodes() {
  static const QStringList codes = [] {
    QStringList c = {"SAL_DATESALE",   "INV_EXCH_IN",   "SAL_HIRE_IN",    "SAL_HIRERE_IN",  "SAL_ADDMONEY_IN",
                     "INV_EXCH_MODI",  "SAL_HIRE_MODI", "SAL_HIRERE_MODI", "SAL_ADDMONEY_MODI", "ANALY_MEMBERREP",
                     "ANALY_ZXBOOK",   "ANALY_CHECK",   "ARP_PRINT",      "INVEXCH_FIND",   "SALHIRE_FIND"};
    c += RightLists()[5].codes;
    c += QStringList{"ARP_FIND",        "DISC_FIND",       "RETAIL_DISC_EDIT", "RETAIL_MEM_EDIT", "SYS_LIBNO_EDIT",
                     "ANALYADDMONEY",   "ANALYBOOK_SUM",   "ALLOWEDIT_ORDERDATE", "ANALY_JYP",    "INV_BILL_IN_IN",
                     "INV_BILL_OUT_IN", "INV_BILL_IN_MODI", "INV_BILL_OUT_MODI", "PHONE_KHGYS"};
    return c;
  }();
  return codes;
}

QSet<QString> LoadOperatorRights(const QString& operatorId) {
  const QString id = operatorId.trimmed();
  TbtAdoQuery q;
  // An existing row is left alone, so a right already at 'Y' survives each showing and only
  // missing rows come in as 'N'. As the query below reads 'Y' rows only, the new rows do not
  // change the result.
  for (const QString& code : EnsuredRightCodes())
    q.RunSQL(QStringLiteral("insert into sys_operatordetail (operator_id, yourright, cflag, store_no) values (?, ?, 'N', ?) "
                            "on conflict (operator_id, yourright) do nothing"),
             {id, code, AppState().StoreNo});
  QSet<QString> granted;
  if (q.OpenSQLMsg(QStringLiteral("select yourright from sys_operatordetail where operator_id = ? and cflag = 'Y'"), {id}))
    for (; !q.eof(); q.next()) granted.insert(q.str(QStringLiteral("yourright")).trimmed());
  return granted;
}

// Takes the set by value because it may add to it. Stored codes that stand in none of the lists
// are not touched.
bool SaveOperatorRights(const QString& operatorId, QSet<QString> granted) {
  const QString id = operatorId.trimmed();
  // The administrator never loses the right to the operator window and this editor.
  if (id == u"01") granted.insert(QStringLiteral("BAS_OPERATOR"));
  db::Transaction tx;
  TbtAdoQuery q;
  bool ok = tx.isActive();
  QHash<QString, QString> stored;
  if (ok) {
    // "for update" holds the operator's rows until the transaction ends, so a second save for the
    // same operator waits and the flags compared below stay true. Rows that do not exist yet
    // cannot be locked; the "on conflict" of the insert covers those.
    ok = q.OpenSQLMsg(QStringLiteral("select yourright, cflag from sys_operatordetail where operator_id = ? for update"), {id});
    for (; ok && !q.eof(); q.next()) stored.insert(q.str(QStringLiteral("yourright")).trimmed(), q.str(QStringLiteral("cflag")));
  }
  for (const RightList& list : RightLists()) {
    for (const QString& code : list.codes) {
      if (!ok) break;
      const QString flag = granted.contains(code) ? QStringLiteral("Y") : QStringLiteral("N");
      const auto it = stored.constFind(code);
      // Null when the code has no row, which equals neither flag. Stored 'N' and now ticked gives
      // one write and one log row; stored 'Y' and still ticked is skipped.
      const QString before = it == stored.cend() ? QString() : *it;
      if (before == flag) continue;
      if (it == stored.cend() && flag == u"N") continue;  // no row means not granted already
      ok = q.RunSQLMsg(QStringLiteral("insert into sys_operatordetail (operator_id, yourright, cflag, store_no, lastuptime) "
                                      "values (?, ?, ?, ?, getdate()) on conflict (operator_id, yourright) "
                                      "do update set cflag = excluded.cflag, lastuptime = getdate()"),
                       {id, code, flag, AppState().StoreNo});
      // The log row shares the transaction with the change, so neither is kept without the other.
      // Granting INV_PD to operator 02 logs "02授予INV_PD".
      if (ok)
        ok = q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                         {QStringLiteral("权限设置"),
                          id + (flag == u"Y" ? QStringLiteral("授予") : QStringLiteral("收回")) + code,
                          AppState().OperatorName});
      // Remembers the new flag, so a code standing in a second list would be neither written nor
      // logged twice.
      stored.insert(code, flag);
    }
  }
  if (ok) ok = tx.commit();
  if (!ok) ShowWarning(QStringLiteral("权限保存不成功，权限未作改动！"));
  return ok;
}

// Only returns a set of codes; nothing is stored until the user saves the ticks.
QSet<QString> PresetRights(RightsPreset preset) {
  const QList<RightList>& l = RightLists();
  QSet<QString> s;
  // Every preset gets the first four lists whole: 9 + 9 + 15 + 15 = 48 codes to enter and to
  // modify data and bills.
  for (int i = 0; i < 4; ++i)
    for (const QString& c : l[i].codes) s.insert(c);
  const bool excel = preset == RightsPreset::Administrator || preset == RightsPreset::Manager;
  if (excel)
    for (const QString& c : l[5].codes) s.insert(c);
  const QStringList& other = l[4].codes;
  QList<int> positions;
  switch (preset) {
    case RightsPreset::Administrator:
    case RightsPreset::Manager:
      // Of the 27 positions the manager gets 24, without the restrictions at 20, 21 and 23. The
      // administrator is also spared 26, which leaves 23.
      for (int i = 0; i < other.size(); ++i)
        if (i != 20 && i != 21 && i != 23 && (preset == RightsPreset::Manager || i != 26)) positions << i;
      break;
    case RightsPreset::Supervisor:
      // Leaves out BAS_OPERATOR, SYS_SETUP, INV_PD, DISC_FIND and ANALYADDMONEY. The other 22
      // stay, the four restrictions among them.
      for (int i = 0; i < other.size(); ++i)
        if (i != 0 && i != 1 && i != 2 && i != 18 && i != 22) positions << i;
      break;
    // Eleven codes: the queries and statistics from INV_LIST to ANALY_MEMBER, three restrictions,
    // and ALLOWEDIT_ORDERDATE at 24.
    case RightsPreset::Operator: positions = {3, 4, 5, 6, 7, 8, 9, 20, 21, 23, 24}; break;
  }
  for (int i : positions) s.insert(other[i]);
  return s;
}

}  // namespace zandor::admin

using namespace zandor::admin;

TF_SysOperatorMeMoFrm::TF_SysOperatorMeMoFrm(QWidget* parent) : TOperatorDialog(parent) {
  setObjectName(QStringLiteral("F_SysOperatorMeMoFrm"));
  setWindowTitle(QStringLiteral("权限设置"));
  resize(980, 640);
  auto* top = new QVBoxLayout(this);
  auto* who = new QHBoxLayout;
  auto* idForm = new QFormLayout;
  idForm->addRow(QStringLiteral("帐号："), EdtOperatorId);
  auto* nameForm = new QFormLayout;
  nameForm->addRow(QStringLiteral("姓名："), EdtOperatorName);
  who->addLayout(idForm);
  who->addLayout(nameForm);
  top->addLayout(who);

  auto* grid = new QGridLayout;
  int col = 0;
  // Lists must grow in step with RightLists(), since the methods below use one index for both. For
  // the same reason the items stay in caption order and must not be sorted.
  for (const RightList& rl : RightLists()) {
    auto* box = new QGroupBox(rl.group, this);
    auto* lay = new QVBoxLayout(box);
    auto* list = new QListWidget(box);
    list->setObjectName(rl.name);
    for (const QString& c : rl.captions) {
      auto* item = new QListWidgetItem(c, list);
      // The flags leave out selection, so an item can be ticked but not highlighted.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
    auto* all = new QPushButton(QStringLiteral("本列全部选中"), box);
    // In a dialog a push button is an auto-default one unless told otherwise, and Enter could then
    // tick a whole column.
    all->setAutoDefault(false);
    connect(all, &QPushButton::clicked, list, [list] {
      for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
    });
    lay->addWidget(list);
    lay->addWidget(all);
    grid->addWidget(box, 0, col++);
    Lists << list;
  }
  top->addLayout(grid, 1);

  auto* presets = new QGroupBox(QStringLiteral("参考权限"), this);
  auto* pl = new QHBoxLayout(presets);
  const QList<std::pair<QString, RightsPreset>> presetDefs = {
      {QStringLiteral("管理员权限参考"), RightsPreset::Administrator},
      {QStringLiteral("经理权限参考"), RightsPreset::Manager},
      {QStringLiteral("主管权限参考"), RightsPreset::Supervisor},
      {QStringLiteral("操作员权限参考"), RightsPreset::Operator}};
  for (const auto& [caption, p] : presetDefs) {
    auto* b = new QPushButton(caption, presets);
    b->setAutoDefault(false);
    // The copy "p = p" is needed: the binding ends with the loop pass, and C++17 does not let a
    // lambda capture a structured binding by its plain name.
    connect(b, &QPushButton::clicked, this, [this, p = p] { ApplyPreset(p); });
    pl->addWidget(b);
    PresetButtons << b;
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(presets);
  BtnDiscount = new QPushButton(QStringLiteral("个人折扣设置"), this);
  BtnSave = new QPushButton(QStringLiteral("&S保存设置"), this);
  BtnQuit = new QPushButton(QStringLiteral("&Q退出"), this);
  for (QPushButton* b : {BtnDiscount, BtnSave, BtnQuit}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  top->addLayout(buttons);
  connect(BtnSave, &QPushButton::clicked, this, &TF_SysOperatorMeMoFrm::BtnSaveClick);
  connect(BtnQuit, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnDiscount, &QPushButton::clicked, this, &TF_SysOperatorMeMoFrm::BtnDiscountClick);
}

// Goes through all the lists instead of stopping at the first match, so a code held by two of them
// would be ticked in both.
bool TF_SysOperatorMeMoFrm::setTicked(const QString& code, bool on) {
  bool found = false;
  for (int l = 0; l < Lists.size(); ++l) {
    const int pos = static_cast<int>(RightLists()[l].codes.indexOf(code));
    if (pos < 0) continue;
    Lists[l]->item(pos)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    found = true;
  }
  return found;
}

bool TF_SysOperatorMeMoFrm::isTicked(const QString& code) const { return tickedCodes().contains(code); }

QSet<QString> TF_SysOperatorMeMoFrm::tickedCodes() const {
  QSet<QString> s;
  // Reads the code from RightLists() at the item's own position; the caption plays no part.
  for (int l = 0; l < Lists.size(); ++l)
    for (int i = 0; i < Lists[l]->count(); ++i)
      if (Lists[l]->item(i)->checkState() == Qt::Checked) s.insert(RightLists()[l].codes[i]);
  return s;
}

// Sets each item either way, so ticks changed but not saved are lost. Granted codes that no list
// holds are not shown.
void TF_SysOperatorMeMoFrm::LoadRights() {
  const QSet<QString> granted = LoadOperatorRights(operatorId());
  for (int l = 0; l < Lists.size(); ++l)
    for (int i = 0; i < Lists[l]->count(); ++i)
      Lists[l]->item(i)->setCheckState(granted.contains(RightLists()[l].codes[i]) ? Qt::Checked : Qt::Unchecked);
}

void TF_SysOperatorMeMoFrm::FormShow() { LoadRights(); }

void TF_SysOperatorMeMoFrm::BtnSaveClick() {
  if (!AskYesNo(QStringLiteral("确认保存吗？"), QStringLiteral("保存"))) return;
  // Loading again shows what was really stored: for operator 01 the tick of BAS_OPERATOR comes
  // back even if it was taken off. After a failed save the ticks stay as the user left them.
  if (SaveOperatorRights(operatorId(), tickedCodes())) LoadRights();
}

// Replaces the present ticks rather than adding to them: whatever the preset lacks is unticked.
void TF_SysOperatorMeMoFrm::ApplyPreset(RightsPreset p) {
  const QSet<QString> s = PresetRights(p);
  for (int l = 0; l < Lists.size(); ++l)
    for (int i = 0; i < Lists[l]->count(); ++i)
      Lists[l]->item(i)->setCheckState(s.contains(RightLists()[l].codes[i]) ? Qt::Checked : Qt::Unchecked);
}

void TF_SysOperatorMeMoFrm::BtnDiscountClick() {
  QWidget* w = zandor::CreateForm(QStringLiteral("TF_sysOperatorDiscount"), this);
  if (!w) return;
  // The form is created by name and known here only as a QWidget, so the values go in as
  // properties. Setting OperatorId also makes the discount dialog read its stored value, so it
  // must happen before exec.
  w->setProperty("OperatorId", operatorId().trimmed());
  w->setProperty("OperatorName", operatorName());
  if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->exec();
  // exec returns once the dialog is closed, so it can be deleted here at once.
  delete w;
}
