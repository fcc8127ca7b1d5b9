#include "retail/SAL_AddMoneyFrm.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "retail/AddMoney.h"
#include "retail/TillDevices.h"

namespace zandor::retail {

namespace {
std::optional<Decimal> amount(const QLineEdit* e) {
  const QString t = e->text().trimmed();
  if (t.isEmpty()) return Decimal(0);
  bool ok = false;
  const Decimal d = Decimal::fromString(t, &ok);
  if (!ok) return std::nullopt;
  return d;
}
}  // namespace

TSAL_AddMoneyFrm::TSAL_AddMoneyFrm(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("SAL_AddMoneyFrm"));
  setWindowTitle(QStringLiteral("会员充值消费"));
  auto* root = new QVBoxLayout(this);
  List = new QSqlQueryModel(this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setModel(List);
  DBGrid1->setMinimumSize(700, 120);
  root->addWidget(DBGrid1);

  auto* panel = new QGroupBox(this);
  auto* form = new QFormLayout(panel);
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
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
  btnSave = new QPushButton(QStringLiteral("保存&S"), this);
  btnCancel = new QPushButton(QStringLiteral("取消&C"), this);
  btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  btnSavePrint = new QPushButton(QStringLiteral("存盘打印&Z"), this);
  btnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  btnDayReport = new QPushButton(QStringLiteral("充值日报"), this);
  for (QPushButton* b : {btnAdd, btnSave, btnCancel, btnPrint, btnSavePrint, btnDayReport, btnClose}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  connect(btnAdd, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acAddExecute);
  connect(btnSave, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acSaveExecute);
  connect(btnCancel, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acCancelExecute);
  connect(btnPrint, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acPrintExecute);
  connect(btnSavePrint, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acSavePrintExecute);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnDayReport, &QPushButton::clicked, this, &TSAL_AddMoneyFrm::acDayReportExecute);
  connect(btnPick, &QPushButton::clicked, this, [this] {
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
  connect(edtMember, &QLineEdit::textEdited, edtConsMember, &QLineEdit::setText);
  connect(edtConsMoney, &QLineEdit::editingFinished, this, [this] {
    if (const auto d = amount(edtConsMoney); d && *d > Decimal(0)) edtConsMoney->setText((-*d).toString());
  });
  cbxConsFirst->setChecked(zandor::settings::settingOn(zandor::settings::SalAddMoney));
  setEditing(false);
  reload();
}

TSAL_AddMoneyFrm::~TSAL_AddMoneyFrm() {
  zandor::settings::setSettingOn(zandor::settings::SalAddMoney, cbxConsFirst->isChecked());
}

void TSAL_AddMoneyFrm::setEditing(bool on) {
  editing_ = on;
  for (QLineEdit* e : {edtMember, edtDeposit, edtBalance, edtPoints, edtRemark, edtValid, edtConsMember, edtConsMoney,
                       edtConsPass})
    e->setReadOnly(!on);
  btnSave->setEnabled(on);
  btnCancel->setEnabled(on);
  btnAdd->setEnabled(!on);
  btnClose->setEnabled(!on);
  btnPrint->setEnabled(!on && !LastOrderNo.isEmpty());
}

void TSAL_AddMoneyFrm::reload() {
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select order_date as 开单日期, order_no as 单号, member_id as 会员号, money_yj as 押金充值金额, "
                               "money_keep as 可用余额充值, ffloat1 as 积分手工充值, operator as 操作员, remark as 备注 "
                               "from sal_addmoney where order_no = ? order by order_no"),
                {LastOrderNo}))
    List->setQuery(q.takeQuery());
}

void TSAL_AddMoneyFrm::ShowMember(const QString& id) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select name, money1, memberkeepmoney, yajin, buybookmoney, cardcost, memberkind, "
                                "effectivedate from bas_member where member_id = ?"),
                 {id.trimmed()}) ||
      q.eof()) {
    lblMember->clear();
    return;
  }
  lblMember->setText(QStringLiteral("%1  积分:%2  余额:%3  押金:%4  购书总额:%5  会员折扣:%6  会员类型:%7  有效期至:%8")
                         .arg(q.str("name"), q.dec("money1").toString(2), q.dec("memberkeepmoney").toString(2),
                              q.dec("yajin").toString(2), q.dec("buybookmoney").toString(2), q.dec("cardcost").toString(),
                              q.str("memberkind"),
                              q.value("effectivedate").toDateTime().toString(QStringLiteral("yyyy/MM/dd"))));
}

bool TSAL_AddMoneyFrm::acAddExecute() {
  if (!CheckRight(QStringLiteral("SAL_ADDMONEY_IN"))) return false;
  for (QLineEdit* e : {edtMember, edtRemark, edtValid, edtConsMember, edtConsPass}) e->clear();
  for (QLineEdit* e : {edtDeposit, edtBalance, edtPoints, edtConsMoney}) e->setText(QStringLiteral("0"));
  lblMember->clear();
  setEditing(true);
  (cbxConsFirst->isChecked() ? edtConsMember : edtMember)->setFocus();
  return true;
}

void TSAL_AddMoneyFrm::acCancelExecute() { setEditing(false); }

bool TSAL_AddMoneyFrm::acSaveExecute() {
  if (!editing_) return false;
  TopUp t;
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
    const QDate d = QDate::fromString(valid, QStringLiteral("yyyy/MM/dd"));
    if (!d.isValid()) {
      ShowWarning(QStringLiteral("有效期请按yyyy/MM/dd输入！"));
      return false;
    }
    t.validUntil = d;
  }
  const TopUpResult r = saveTopUp(t, AppState().OperatorName, AppState().StoreNo);
  if (!r.ok) return false;
  LastOrderNo = r.orderNo;
  setEditing(false);
  reload();
  edtMember->setText(r.memberId);
  ShowMember(r.memberId);
  return true;
}

bool TSAL_AddMoneyFrm::acPrintExecute() {
  if (LastOrderNo.isEmpty()) return false;
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select a.*, m.name as memname, m.yajin, m.memberkeepmoney, m.jifen from sal_addmoney a "
                                "left join bas_member m on m.member_id = a.member_id where a.order_no = ?"),
                 {LastOrderNo}) ||
      q.eof())
    return false;
  const TAppState& s = AppState();
  TopUpSlip slip;
  slip.shopName = s.StoreName;
  slip.shopPhone = s.ShopPhone;
  slip.shopAddress = s.ShopAddress;
  slip.orderDate = q.value("order_date").toDateTime();
  slip.orderNo = LastOrderNo;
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
    QString text;
    for (const auto& row : topUpSlip(slip, true, true)) text += row.join(QString()) + QLatin1Char('\n');
    ok = zandor::platform::RawPrint(s.UsbPrinterName, text, &error);
  } else {
    const bool narrow = zandor::settings::settingOn(zandor::settings::PaperCol);
    ok = printReceiptRows(topUpSlip(slip, narrow), 0, receiptPort(), &error);
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("top-up slip"), error);
    ShowWarning(receiptFailureText(s.UseUsbPrint ? s.UsbPrinterName : receiptPort(), error));
  }
  return ok;
}

void TSAL_AddMoneyFrm::acSavePrintExecute() {
  if (editing_ && !acSaveExecute()) return;
  acPrintExecute();
}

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
      return true;
    }
  }
  if (event->type() == QEvent::FocusOut && (watched == edtMember || watched == edtConsMember) && editing_) {
    auto* box = static_cast<QLineEdit*>(watched);
    // the member's own code, whatever letters or blanks were typed
    const QString id = memberRecordCode(box->text());
    if (!id.isEmpty() && id != box->text()) box->setText(id);
    if (!id.isEmpty()) ShowMember(id);
  }
  return TRootNewFrm::eventFilter(watched, event);
}

}  // namespace zandor::retail

// 充值日报: the top-up query is a report window of its own; this modal dialog
// closes first so the report can take the keyboard.
void TSAL_AddMoneyFrm::acDayReportExecute() {
  if (!CheckRight(QStringLiteral("ANALYADDMONEY"))) return;
  reject();
  zandor::ShowOrCreateForm(QStringLiteral("TFAnalyAddMoney"));
}
