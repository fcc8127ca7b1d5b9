/*
 * Runs the window in which a member's deposit, balance and points are topped up and a consumption
 * is taken from the balance. The form is either browsing or editing, and that state decides which
 * boxes and buttons work and whether moving in the list changes the member line. Adding or
 * changing a row fills the boxes; saving gathers them into a TopUp, hands it to saveTopUp or
 * modifyTopUp and reopens the list on the saved row. Printing reads the stored row again, so typed
 * but unsaved text does not reach the paper. The list's last condition is kept so that a refresh
 * can repeat it.
 */
#include "retail/SAL_AddMoneyFrm.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/GridExport.h"
#include "foundation/QueryDialog.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "platform/report/ReportEngine.h"
#include "retail/AddMoney.h"
#include "retail/HireRules.h"
#include "retail/TillDevices.h"

namespace zandor::retail {

namespace {
// An empty box counts as 0, while text that is no number gives nullopt, so the save can refuse a
// typing error without refusing a box left blank.
std::optional<Decimal> amount(const QLineEdit* e) {
  const QString t = e->text().trimmed();
  if (t.isEmpty()) return Decimal(0);
  bool ok = false;
  const Decimal d = Decimal::fromString(t, &ok);
  if (!ok) return std::nullopt;
  return d;
}
}  // namespace

// The order of the steps matters: the grid needs its model before its selection can be connected,
// and the form must be in browse mode before the first list opens, or selecting the first row
// would not show its member.
TSAL_AddMoneyFrm::TSAL_AddMoneyFrm(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("SAL_AddMoneyFrm"));
  setWindowTitle(QStringLiteral("会员充值消费"));
  auto* root = new QVBoxLayout(this);
  List = new QSqlQueryModel(this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setModel(List);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setMinimumSize(700, 120);
  root->addWidget(DBGrid1);
  lblFooter = new QLabel(this);
  lblFooter->setObjectName(QStringLiteral("lblFooter"));
  root->addWidget(lblFooter);
  Navigator = new TRecordNavigator(this);
  Navigator->setView(DBGrid1);
  root->addWidget(Navigator);

  auto* panel = new QGroupBox(this);
  auto* form = new QFormLayout(panel);
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
  edtOrderNo = edit("edtOrderNo");
  edtOrderNo->setReadOnly(true);
  edtMember = edit("edtMember");
  auto* btnPick = new QPushButton(QStringLiteral("..."), this);
  auto* memberRow = new QHBoxLayout;
  memberRow->addWidget(edtMember, 1);
  memberRow->addWidget(btnPick);
  edtDeposit = edit("edtDeposit");
  edtBalance = edit("edtBalance");
  edtPoints = edit("edtPoints");
  edtRemark = edit("edtRemark");
  edtRemark->setMaxLength(80);
  edtValid = edit("edtValid");
  edtValid->setPlaceholderText(QStringLiteral("yyyy/MM/dd"));
  lblMember = new QLabel(this);
  lblMember->setWordWrap(true);
  form->addRow(QStringLiteral("单号："), edtOrderNo);
  form->addRow(QStringLiteral("会员号："), memberRow);
  form->addRow(QStringLiteral("押金充值金额："), edtDeposit);
  form->addRow(QStringLiteral("可用余额充值："), edtBalance);
  form->addRow(QStringLiteral("积分手工充值："), edtPoints);
  form->addRow(QStringLiteral("备注："), edtRemark);
  form->addRow(QStringLiteral("充值有效期至："), edtValid);
  form->addRow(lblMember);
  root->addWidget(panel);

  auto* cons = new QGroupBox(QStringLiteral("会员消费"), this);
  auto* cl = new QHBoxLayout(cons);
  edtConsMember = edit("edtConsMember");
  edtConsMoney = edit("edtConsMoney");
  edtConsPass = edit("edtConsPass");
  edtConsPass->setEchoMode(QLineEdit::Password);
  cbxConsFirst = new QCheckBox(QStringLiteral("消费优先"), this);
  cl->addWidget(new QLabel(QStringLiteral("会员："), this));
  cl->addWidget(edtConsMember);
  cl->addWidget(new QLabel(QStringLiteral("消费金额："), this));
  cl->addWidget(edtConsMoney);
  cl->addWidget(new QLabel(QStringLiteral("密码："), this));
  cl->addWidget(edtConsPass);
  cl->addWidget(cbxConsFirst);
  cl->addWidget(new QLabel(QStringLiteral("(快捷键：Ctrl+X)"), this));
  root->addWidget(cons);

  auto* buttons = new QHBoxLayout;
  btnAdd = new QPushButton(QStringLiteral("增加&A"), this);
  btnModify = new QPushButton(QStringLiteral("修改&E"), this);
  btnSave = new QPushButton(QStringLiteral("保存&S"), this);
  btnCancel = new QPushButton(QStringLiteral("取消&C"), this);
  btnRefresh = new QPushButton(QStringLiteral("刷新&R"), this);
  btnFind = new QPushButton(QStringLiteral("查找&F"), this);
  btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  btnSavePrint = new QPushButton(QStringLiteral("存盘打印&Z"), this);
  btnExport = new QPushButton(QStringLiteral("导出&X"), this);
  btnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  btnDayReport = new QPushButton(QStringLiteral("充值日报"), this);
  btnDelete = new QPushButton(QStringLiteral("删除"), this);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  // Starts hidden but is wired below like the other buttons, so showing it is enough to put it to
  // use.
  btnDelete->setVisible(false);
  for (QPushButton* b : {btnAdd, btnModify, btnSave, btnCancel, btnRefresh, btnFind, btnPrint, btnSavePrint, btnExport,
                         btnDayReport, btnClose, btnDelete}) {
    // In a dialog, Enter pressed in an edit box clicks an auto-default button; switching that off
    // keeps Enter from adding, saving or printing by accident.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  connect(btnAdd, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acAddExecute);
  connect(btnModify, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acModifyExecute);
  connect(btnSave, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acSaveExecute);
  connect(btnCancel, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acCancelExecute);
  connect(btnRefresh, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acRefreshExecute);
  connect(btnFind, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acFindExecute);
  connect(btnExport, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acExportExecute);
  connect(btnDelete, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acDeleteExecute);
  Navigator->setHandler(TRecordNavigator::Refresh, [this] { acRefreshExecute(); });
  connect(btnPrint, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acPrintExecute);
  connect(btnSavePrint, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acSavePrintExecute);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnDayReport, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acDayReportExecute);
  connect(btnPick, &QPushButton::clicked, this, [this] {
    // The picker does nothing while browsing, because the boxes then show a stored row.
    if (!editing_) return;
    if (auto p = zandor::PickParty(zandor::PartyKind::Member, edtMember->text(), this)) {
      edtMember->setText(p->code);
      ShowMember(p->code);
    }
  });
  auto* focusCons = new QAction(this);
  focusCons->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  connect(focusCons, &QAction::triggered, this, [this] { edtConsMoney->setFocus(); });
  addAction(focusCons);
  // both member boxes show the one member of the row
  connect(edtConsMember, &QLineEdit::textEdited, edtMember, &QLineEdit::setText);
  // textEdited fires for typing and not for setText, so the two boxes can mirror each other
  // without calling back and forth.
  connect(edtMember, &QLineEdit::textEdited, edtConsMember, &QLineEdit::setText);
  // A consumption is shown as a deduction: 25 typed becomes -25 on leaving the box. Negative
  // amounts are left alone, so a second visit does not turn the sign back.
  connect(edtConsMoney, &QLineEdit::editingFinished, this, [this] {
    if (const auto d = amount(edtConsMoney); d && *d > Decimal(0)) edtConsMoney->setText((-*d).toString());
  });
  // Typing marks the form as modified, while values filled in by code do not, since setText does
  // not raise textEdited. The password box is left out because it is no part of the row's content.
  for (QLineEdit* e : {edtMember, edtDeposit, edtBalance, edtPoints, edtRemark, edtValid, edtConsMember, edtConsMoney})
    connect(e, &QLineEdit::textEdited, this, [this] {
      if (editing_) SetModified(true);
    });
  // The choice is remembered between openings: read here and written back by the destructor. It
  // decides which member box gets the focus when a row is added.
  cbxConsFirst->setChecked(zandor::settings::settingOn(zandor::settings::SalAddMoney));
  // Moving in the list shows that row's member, but during editing the member line belongs to the
  // row being typed and must not be replaced by a list change.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
    if (!editing_ && i.isValid()) ShowMember(List->record(i.row()).value(QStringLiteral("member_id")).toString());
  });
  setMode(Mode::Browse);
  // Opens on the one row LastOrderNo names and not on the whole table.
  OpenList(QStringLiteral("order_no = ?"), {LastOrderNo});
}

TSAL_AddMoneyFrm::~TSAL_AddMoneyFrm() {
  zandor::settings::setSettingOn(zandor::settings::SalAddMoney, cbxConsFirst->isChecked());
}

// Keeps mode_, editing_, the modified mark and the state of boxes and buttons in step, so a change
// of mode should go through here. Entering a mode also drops the modified mark, because the boxes
// then hold a fresh starting state. Close is disabled during editing: the user has to save or
// cancel first. Save-and-print stays enabled in both modes, as it saves only when something is
// being edited.
void TSAL_AddMoneyFrm::setMode(Mode m) {
  mode_ = m;
  const bool on = m != Mode::Browse;
  editing_ = on;
  SetModified(false);
  for (QLineEdit* e : {edtMember, edtDeposit, edtBalance, edtPoints, edtRemark, edtValid, edtConsMember, edtConsMoney,
                       edtConsPass})
    e->setReadOnly(!on);
  // a changed row keeps its member and its number
  edtMember->setEnabled(m != Mode::Modify);
  edtConsMember->setEnabled(m != Mode::Modify);
  edtOrderNo->setEnabled(m != Mode::Modify);
  btnSave->setEnabled(on);
  btnCancel->setEnabled(on);
  for (QPushButton* b : {btnAdd, btnModify, btnFind, btnClose, btnRefresh}) b->setEnabled(!on);
  // the list, its navigator and print follow the state of Save
  DBGrid1->setEnabled(!on);
  Navigator->setEditing(on);
  btnPrint->setEnabled(!on);
}

// The condition and its values are stored together because reload runs them for both the rows and
// the footer, and again at each refresh. An empty condition lists the whole table.
void TSAL_AddMoneyFrm::OpenList(const QString& where, const QVariantList& params) {
  where_ = where;
  params_ = params;
  reload();
}

void TSAL_AddMoneyFrm::reload() {
  const QString cond = where_.isEmpty() ? QString() : QStringLiteral(" where ") + where_;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select order_date, order_no, member_id, money_yj, money_keep, ffloat1, operator, remark "
                               "from sal_addmoney") +
                    cond + QStringLiteral(" order by order_no"),
                params_)) {
    // takeQuery hands the result over to the model, after which q is free for the footer. The
    // captions come after setQuery because the model refuses header data for columns it does not
    // have yet, and they follow the order of the select list.
    List->setQuery(q.takeQuery());
    static const char* captions[] = {"开单日期", "单号", "会员号", "押金充值金额", "可用余额充值", "积分手工充值", "操作员", "备注"};
    for (int c = 0; c < 8; ++c) List->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]));
  }
  // the footer is worked out by the server over the same rows
  if (q.OpenSQL(QStringLiteral("select count(order_no), coalesce(sum(money_yj), 0), coalesce(sum(money_keep), 0) "
                               "from sal_addmoney") +
                    cond,
                params_) &&
      !q.eof())
    lblFooter->setText(QStringLiteral("合计：%1单  押金充值金额：%2  可用余额充值：%3")
                           .arg(q.value(0).toInt())
                           .arg(Decimal::fromVariant(q.value(1)).toString(2), Decimal::fromVariant(q.value(2)).toString(2)));
  // Making the first row current also triggers the row-change handler, which fills the member line
  // while browsing. Without a current row, print, change and delete would have no number to work
  // on.
  if (List->rowCount() > 0) DBGrid1->setCurrentIndex(List->index(0, 1));
  Navigator->refresh();
}

// Gives an empty string when no row is current, which the callers take as nothing to act on.
QString TSAL_AddMoneyFrm::CurrentOrderNo() const {
  const int row = DBGrid1->currentIndex().row();
  if (row < 0 || row >= List->rowCount()) return {};
  return List->record(row).value(QStringLiteral("order_no")).toString();
}

// An unknown member or a failed read clears the line, so the data of the member shown before does
// not stay next to another number.
void TSAL_AddMoneyFrm::ShowMember(const QString& id) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select name, money1, memberkeepmoney, yajin, buybookmoney, cardcost, memberkind, "
                                "effectivedate, money, build_time, remark from bas_member where member_id = ?"),
                 {id.trimmed()}) ||
      q.eof()) {
    lblMember->clear();
    return;
  }
  const QString date = QStringLiteral("yyyy/MM/dd");
  // Each part is filled in one call and the parts are joined afterwards, so a percent sign in a
  // name or remark is not taken for a place to fill.
  lblMember->setText(QStringLiteral("%1  积分:%2  余额:%3  押金:%4  购书总额:%5  会员折扣:%6  会员类型:%7  有效期至:%8"
                                    "  租书总额:%9")
                         .arg(q.str("name"), q.dec("money1").toString(2), q.dec("memberkeepmoney").toString(2),
                              q.dec("yajin").toString(2), q.dec("buybookmoney").toString(2), q.dec("cardcost").toString(),
                              q.str("memberkind"), q.value("effectivedate").toDateTime().toString(date),
                              q.dec("money").toString(2)) +
                     QStringLiteral("  生成时间:%1  会员备注:%2")
                         .arg(q.value("build_time").toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                              q.str("remark")));
}

bool TSAL_AddMoneyFrm::acAddExecute() {
  if (!CheckRight(QStringLiteral("SAL_ADDMONEY_IN"))) return false;
  for (QLineEdit* e : {edtMember, edtRemark, edtValid, edtConsMember, edtConsPass}) e->clear();
  // Amounts start at 0 and not blank, and the 0 in the consumption box matters: any other value
  // there replaces the balance amount at the save.
  for (QLineEdit* e : {edtDeposit, edtBalance, edtPoints, edtConsMoney}) e->setText(QStringLiteral("0"));
  lblMember->clear();
  // the number the row will probably get; the save draws the real one
  edtOrderNo->setText(DM().GetTempBillNo(QStringLiteral("AddMoney"), QString()));
  modifying_.clear();
  setMode(Mode::Add);
  (cbxConsFirst->isChecked() ? edtConsMember : edtMember)->setFocus();
  return true;
}

// The refusals come before any box is touched, and the mode changes only once the row has been
// read. A row that is gone therefore leaves the form browsing.
bool TSAL_AddMoneyFrm::acModifyExecute() {
  if (!CheckRight(QStringLiteral("SAL_ADDMONEY_MODI"))) return false;
  const QString no = CurrentOrderNo();
  if (no.isEmpty()) return false;
  // a return's fee and a till's deduction are shown here and kept by their bills
  if (const QString why = billOwnedRowRefusal(no); !why.isEmpty()) {
    ShowWarning(why);
    return false;
  }
  // said before anything is typed; the save refuses it as well
  if (!pointsExchangePartner(no).isEmpty()) {
    ShowWarning(pointsExchangeRefusal());
    return false;
  }
  // seen_ keeps the amounts and remark as they were when the change began; the save passes them to
  // modifyTopUp together with the new values.
  if (!showStored(no, &seen_)) return false;
  modifying_ = no;
  setMode(Mode::Modify);
  // The member and number boxes are locked for a change, so the balance is the first useful place
  // to type.
  edtBalance->setFocus();
  return true;
}

// Reads the row from the table and not from the list, which may be older. When it cannot be read
// the function returns false before touching a box, so the caller decides what to show.
bool TSAL_AddMoneyFrm::showStored(const QString& no, TopUp* row) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select member_id, money_yj, money_keep, ffloat1, remark from sal_addmoney where order_no = ?"),
                 {no}) ||
      q.eof())
    return false;
  edtOrderNo->setText(no);
  edtMember->setText(q.str(QStringLiteral("member_id")));
  edtConsMember->setText(edtMember->text());
  edtDeposit->setText(q.dec(QStringLiteral("money_yj")).toString());
  edtBalance->setText(q.dec(QStringLiteral("money_keep")).toString());
  edtPoints->setText(q.dec(QStringLiteral("ffloat1")).toString());
  edtRemark->setText(q.str(QStringLiteral("remark")));
  // Must go back to 0: a consumption left from an earlier entry would replace the stored balance
  // amount at the next save.
  edtConsMoney->setText(QStringLiteral("0"));
  edtValid->clear();
  edtConsPass->clear();
  ShowMember(edtMember->text());
  // The copy takes amounts from the query, not from the boxes, and leaves the member, password and
  // validity date at their defaults. Callers that only want the display pass no row.
  if (row) {
    *row = TopUp{};
    row->deposit = q.dec(QStringLiteral("money_yj"));
    row->balance = q.dec(QStringLiteral("money_keep"));
    row->points = q.dec(QStringLiteral("ffloat1"));
    row->remark = edtRemark->text();
  }
  return true;
}

void TSAL_AddMoneyFrm::acCancelExecute() {
  // The number has to be taken before modifying_ is cleared and the mode goes back to browsing, or
  // the changed row could not be shown again.
  const QString no = mode_ == Mode::Modify ? modifying_ : QString();
  modifying_.clear();
  setMode(Mode::Browse);
  // what was typed and given up does not stay on screen as if it were the
  // row: a changed row shows as it is stored now, a new one leaves nothing
  if (!no.isEmpty() && showStored(no)) return;
  for (QLineEdit* e : {edtOrderNo, edtMember, edtDeposit, edtBalance, edtPoints, edtRemark, edtValid, edtConsMember,
                       edtConsMoney, edtConsPass})
    e->clear();
  lblMember->clear();
}

// Repeats the last condition, so a list narrowed by a search stays narrowed, and reopens the
// shared member query as well.
void TSAL_AddMoneyFrm::acRefreshExecute() {
  reload();
  DM().qryMember()->reopen();
}

void TSAL_AddMoneyFrm::acFindExecute() {
  if (editing_) return;
  // Names and labels are matched by position, and both follow the column order that reload
  // selects.
  static const char* names[] = {"order_date", "order_no", "member_id", "money_yj", "money_keep", "ffloat1", "operator", "remark"};
  static const char* labels[] = {"开单日期", "单号", "会员号", "押金充值金额", "可用余额充值", "积分手工充值", "操作员", "备注"};
  QHash<QString, QString> captions;
  for (int i = 0; i < 8; ++i) captions.insert(QString::fromLatin1(names[i]), QString::fromUtf8(labels[i]));
  const auto fields = zandor::queryFieldsFromRecord(List->record(), captions);
  const zandor::QueryCondition c = ShowQueryDialog(this, fields, QStringLiteral(",0,1,2,3,4,5,6,7,"));
  // An empty condition leaves the present list alone. A request for all rows is a separate case
  // and drops the stored condition.
  if (c.isEmpty()) return;
  if (c.all)
    OpenList(QString());
  else
    OpenList(c.where, c.params);
}

bool TSAL_AddMoneyFrm::acExportExecute() {
  if (!CheckRight(QStringLiteral("SAL_ADDMONEY_XLS"))) return false;
  return ExportGrid(DBGrid1, QStringLiteral("会员充值"));
}

// Works on the current list row and not while editing. The question comes up only for a row with
// an exchange partner, and answering no leaves both rows as they are.
bool TSAL_AddMoneyFrm::acDeleteExecute() {
  const QString no = CurrentOrderNo();
  if (editing_ || no.isEmpty()) return false;
  if (const QString why = billOwnedRowRefusal(no); !why.isEmpty()) {
    ShowWarning(why);
    return false;
  }
  if (const QString partner = pointsExchangePartner(no);
      !partner.isEmpty() &&
      !AskYesNo(QStringLiteral("积分兑换的积分和余额两条记录（%1、%2）将一起删除，是否继续？").arg(no, partner)))
    return false;
  if (!deleteTopUp(no, AppState().OperatorName)) return false;
  reload();
  return true;
}

// Checks the input, then stores it as a new or changed row. While a check or the store fails the
// form stays in editing with the typed text, so the user can correct it and save again.
bool TSAL_AddMoneyFrm::acSaveExecute() {
  if (!editing_) return false;
  TopUp t;
  // The main member box comes first; the one in the consumption panel counts only when the main
  // one is blank.
  t.memberId = edtMember->text().trimmed().isEmpty() ? edtConsMember->text() : edtMember->text();
  const auto deposit = amount(edtDeposit);
  const auto points = amount(edtPoints);
  auto balance = amount(edtBalance);
  const auto cons = amount(edtConsMoney);
  if (!deposit || !points || !balance || !cons) {
    ShowWarning(QStringLiteral("请输入有效数字！"));
    return false;
  }
  // a consumption typed in the bottom panel is the row's balance change
  if (!cons->isZero()) balance = cons->isNegative() ? *cons : -*cons;
  t.deposit = *deposit;
  t.points = *points;
  t.balance = *balance;
  t.remark = edtRemark->text();
  t.password = edtConsPass->text();
  const QString valid = edtValid->text().trimmed();
  if (!valid.isEmpty()) {
    // The date must fit the format and exist in the calendar: 2024/02/30 is refused. A blank box
    // sets no date at all.
    const QDate d = QDate::fromString(valid, QStringLiteral("yyyy/MM/dd"));
    if (!d.isValid()) {
      ShowWarning(QStringLiteral("有效期请按yyyy/MM/dd输入！"));
      return false;
    }
    t.validUntil = d;
  }
  // A change goes by the number kept in modifying_, not by the text in the number box.
  const TopUpResult r = mode_ == Mode::Modify ? modifyTopUp(modifying_, t, AppState().OperatorName, db::main(), seen_)
                                             : saveTopUp(t, AppState().OperatorName, AppState().StoreNo);
  if (!r.ok) return false;
  // The number comes from the result because the one shown while adding was only a forecast.
  // Browse mode is set before the list reopens, so selecting the saved row reads the member again
  // with the new balance.
  LastOrderNo = r.orderNo;
  modifying_.clear();
  setMode(Mode::Browse);
  OpenList(QStringLiteral("order_no = ?"), {LastOrderNo});
  // the boxes show the row as stored (1234.565 typed is 1234.57 kept), not
  // what was typed; the password goes with the save
  if (!showStored(r.orderNo, nullptr)) {
    // The row is saved but could not be read back, so at least its number and member are shown;
    // the save still counts as done.
    edtOrderNo->setText(r.orderNo);
    ShowMember(r.memberId);
  }
  return true;
}

bool TSAL_AddMoneyFrm::acPrintExecute() {
  // Prints the selected row, or the last saved one when the list has no current row.
  const QString no = CurrentOrderNo().isEmpty() ? LastOrderNo : CurrentOrderNo();
  if (no.isEmpty()) return false;
  if (!zandor::settings::settingOn(zandor::settings::PosPrint)) return printTemplate(no);
  return printSlip(no);
}

// The steps are chained through ok, so a template that does not load or a row that is not found
// skips the printing and ends in the same warning. The error text itself goes to the log.
bool TSAL_AddMoneyFrm::printTemplate(const QString& orderNo) {
  using namespace zandor::platform;
  ReportEngine engine;
  QString error;
  bool ok = engine.loadTemplate(zandor::documents::templateFolder(), QStringLiteral("会员充值单1"), &error);
  TbtAdoQuery q;
  ok = ok && q.OpenSQL(QStringLiteral("select a.*, m.name as memname, m.yajin, m.memberkeepmoney, m.money1 from "
                                      "sal_addmoney a left join bas_member m on m.member_id = a.member_id where "
                                      "a.order_no = ?"),
                       {orderNo}) &&
       !q.eof();
  if (ok) {
    QVariantMap row;
    const QSqlRecord rec = q.record();
    // Field names are put in upper case, so the master data set offers them that way whatever case
    // the database returns.
    for (int i = 0; i < rec.count(); ++i) row.insert(rec.fieldName(i).toUpper(), q.value(i));
    engine.setDataset(QStringLiteral("master"), std::make_shared<TableDataset>(TableDataset::fromRecord(row)));
    engine.setDataset(QStringLiteral("company"), zandor::documents::companyDataset());
    QVariantMap v;
    // The sign of the balance change picks the heading: -25 prints as a consumption, 0 or more as
    // a top-up.
    v.insert(QStringLiteral("A1"), q.dec(QStringLiteral("money_keep")).isNegative() ? QStringLiteral("会员消费:")
                                                                                   : QStringLiteral("会员充值:"));
    engine.setDataset(QStringLiteral("vars"), std::make_shared<TableDataset>(TableDataset::fromRecord(v)));
    const bool atOnce = zandor::settings::settingOn(zandor::settings::PrtRetail);
    // With the setting on the report goes straight to the printer, otherwise it opens through
    // ShowReport. Any result but Failed counts as success.
    const PrintResult r = atOnce ? engine.printTo(QString(), &error) : zandor::documents::ShowReport(engine, this);
    ok = r != PrintResult::Failed;
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("top-up template"), error);
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
  }
  return ok;
}

// Amounts come from the top-up row but balance, deposit total and points from the member row as it
// is now, so a slip printed again later shows the member's present figures. A missing row returns
// false without a message.
bool TSAL_AddMoneyFrm::printSlip(const QString& orderNo) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select a.*, m.name as memname, m.yajin, m.memberkeepmoney, m.jifen from sal_addmoney a "
                                "left join bas_member m on m.member_id = a.member_id where a.order_no = ?"),
                 {orderNo}) ||
      q.eof())
    return false;
  const TAppState& s = AppState();
  TopUpSlip slip;
  slip.shopName = s.StoreName;
  slip.shopPhone = s.ShopPhone;
  slip.shopAddress = s.ShopAddress;
  slip.orderDate = q.value("order_date").toDateTime();
  slip.orderNo = orderNo;
  slip.memberId = q.str("member_id");
  slip.memberName = q.str("memname");
  slip.deposit = q.dec("money_yj");
  slip.balance = q.dec("money_keep");
  slip.memberDeposit = q.dec("yajin");
  slip.memberBalance = q.dec("memberkeepmoney");
  slip.memberPoints = q.str("jifen");
  slip.operatorId = s.OperatorID;
  slip.remark = q.str("remark");
  QString error;
  bool ok = false;
  if (s.UseUsbPrint) {
    // The USB path always asks for the narrow layout; the paper width setting applies only to the
    // receipt port.
    ok = printRowsRaw(topUpSlip(slip, true, true), 0, &error);
  } else {
    const bool narrow = zandor::settings::settingOn(zandor::settings::PaperCol);
    ok = printReceiptRows(topUpSlip(slip, narrow), 0, receiptPort(), &error);
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("top-up slip"), error);
    // The warning names the device that was really tried, the USB printer or the receipt port.
    ShowWarning(receiptFailureText(s.UseUsbPrint ? s.UsbPrinterName : receiptPort(), error));
  }
  return ok;
}

void TSAL_AddMoneyFrm::acSavePrintExecute() {
  // When the save is refused nothing is printed. After a good save the list holds just the saved
  // row, so the print picks that one up; outside editing the selected row is printed again.
  if (editing_ && !acSaveExecute()) return;
  acPrintExecute();
}

// An early check for the clerk that stores nothing: a wrong password keeps the focus in the box, a
// right one moves it to save-and-print. The password is still handed to the save with the row.
void TSAL_AddMoneyFrm::ConsPassEnter() {
  const QString member = edtConsMember->text().trimmed().isEmpty() ? edtMember->text() : edtConsMember->text();
  if (!checkMemberPassword(memberRecordCode(member), edtConsPass->text().trimmed())) {
    ShowWarning(QStringLiteral("会员消费密码不对,请重新输入！"));
    edtConsPass->setFocus();
    return;
  }
  btnSavePrint->setFocus();
}

bool TSAL_AddMoneyFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == edtConsPass) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      ConsPassEnter();
      // Enter is used up here, so the dialog does not handle the same key press as well.
      return true;
    }
  }
  // Runs only while editing, and the event still goes on to the base class so that the box
  // finishes losing its focus.
  if (event->type() == QEvent::FocusOut && (watched == edtMember || watched == edtConsMember) && editing_) {
    auto* box = static_cast<QLineEdit*>(watched);
    // the member's own code, whatever letters or blanks were typed
    const QString id = memberRecordCode(box->text());
    // An empty code leaves the typed text and the member line as they are.
    if (!id.isEmpty() && id != box->text()) box->setText(id);
    if (!id.isEmpty()) ShowMember(id);
  }
  return TRootNewFrm::eventFilter(watched, event);
}

}  // namespace zandor::retail

// 充值日报: the top-up query is a report window of its own; this modal dialog
// closes first so the report can take the keyboard.
void TSAL_AddMoneyFrm::acDayReportExecute() {
  // Asked before the window closes, so a user without the right stays where they were.
  if (!CheckRight(QStringLiteral("ANALYADDMONEY"))) return;
  reject();
  zandor::ShowOrCreateForm(QStringLiteral("TFAnalyAddMoney"));
}
