/*
 * Runs the till's payment step: the cashier types what the customer hands over and what is taken,
 * Enter works out the change, and a save stores the sale. The amount boxes carry the state between
 * the steps, and each save button checks them again because a click can skip the Enter steps.
 * saveAndFinish fixes the order: store the sale, open the drawer, print, close, then start a new
 * bill at the till. The receipt is built from copies kept at the save, not from the boxes. Once
 * the sale is stored, a failing drawer, printer or points exchange is reported or logged but does
 * not undo it.
 */
#include "retail/F_posPrint.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "retail/PointsExchange.h"
#include "retail/PosSpecFrm.h"
#include "retail/SAL_RetailFrm.h"

namespace dev = zandor::platform;

namespace zandor::retail {

namespace {
// Returns nullopt for text that is not a number, so callers can tell an unreadable amount from a
// real zero.
std::optional<Decimal> number(const QString& text) {
  bool ok = false;
  const Decimal d = Decimal::fromString(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return d;
}
const QString kNotNumber = QStringLiteral("请输入有效数字！");
const QString kTooLittle = QStringLiteral("支付金额不可小于实收金额");
}  // namespace

// Builds the widgets, binds the keys and reads the settings once, so a setting changed while the
// dialog is open applies to the next payment. The till may be null; the code that uses it checks
// for that.
TF_posPrint::TF_posPrint(TSAL_RetailFrm* till, QWidget* parent) : TRootNewFrm(parent), till_(till) {
  setObjectName(QStringLiteral("F_posPrint"));
  setWindowTitle(QStringLiteral("零售收款台(Ctrl+Z)可快速收款"));
  auto* root = new QVBoxLayout(this);
  auto* banner = new QLabel(QStringLiteral("多谢惠顾，欢迎下次再来!"), this);
  banner->setAlignment(Qt::AlignCenter);
  root->addWidget(banner);
  auto* grid = new QGridLayout;
  auto amount = [this](const char* name, bool readOnly) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    QFont f = e->font();
    f.setPointSize(f.pointSize() + 10);
    e->setFont(f);
    return e;
  };
  // Qt takes the Tab order from the order of creation: due, tendered, received, change. Edit4
  // therefore comes before Edit3, matching the order in which the cashier works.
  Edit1 = amount("Edit1", true);
  Edit2 = amount("Edit2", false);
  Edit4 = amount("Edit4", false);
  Edit3 = amount("Edit3", true);
  cbMode = new QComboBox(this);
  grid->addWidget(new QLabel(QStringLiteral("应收"), this), 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("支付"), this), 1, 0);
  grid->addWidget(Edit2, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("实收"), this), 2, 0);
  grid->addWidget(Edit4, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("找零"), this), 3, 0);
  grid->addWidget(Edit3, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("支付方式"), this), 4, 0);
  grid->addWidget(cbMode, 4, 1);
  root->addLayout(grid);
  TextBar = new QLabel(QStringLiteral("尊敬的操作员,如果你在收银中发现错误,请先存盘,再进行冲单!"), this);
  TextBar->setStyleSheet(QStringLiteral("color:red"));
  TextBar->setWordWrap(true);
  root->addWidget(TextBar);
  auto* buttons = new QHBoxLayout;
  btnPrintSave = new QPushButton(QStringLiteral("存盘打印/&1"), this);
  btnSave = new QPushButton(QStringLiteral("存盘/&2"), this);
  btnExit = new QPushButton(QStringLiteral("取消/ESC"), this);
  // the cashier presses Enter on the focused save button
  for (QPushButton* b : {btnPrintSave, btnSave, btnExit}) {
    // In a dialog an auto-default button reacts to Enter while it has the focus, which the focus
    // moves onto the save buttons rely on.
    b->setAutoDefault(true);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  connect(btnPrintSave, &QPushButton::clicked, this, &TF_posPrint::actPrintSaveExecute);
  connect(btnSave, &QPushButton::clicked, this, &TF_posPrint::actSaveExecute);
  connect(btnExit, &QPushButton::clicked, this, &TF_posPrint::actExitExecute);
  auto key = [this](QKeySequence k, std::function<void()> fn) {
    auto* a = new QAction(this);
    a->setShortcut(k);
    // With this context the keys work while any child box has the focus; the default context would
    // do so too, but would also react elsewhere in the window.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, [fn] { fn(); });
    addAction(a);
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { acFastSKExecute(); });
  auto unionPay = [this] {
    setMode(QStringLiteral("银联卡"));
    Edit2->setFocus();
  };
  key(Qt::Key_F3, unionPay);
  key(QKeySequence(Qt::ALT | Qt::Key_A), unionPay);
  key(Qt::Key_F2, [this] { acspecExecute(); });

  // settings of this payment
  UseBalance = zandor::settings::settingOn(zandor::settings::MemAuto);
  PosPrintFocus = zandor::settings::settingOn(zandor::settings::PosPrint);
  PosType = zandor::settings::settingText(zandor::settings::PosType);
  PosMoney = zandor::settings::settingOn(zandor::settings::PosMoney);
  RetailCtrl = zandor::settings::settingOn(zandor::settings::RetailCtrl);
  // This only greys the button. Escape arrives through reject, so actExitExecute tests RetailCtrl
  // as well.
  btnExit->setEnabled(!RetailCtrl);
  // The tolerance is how far a payment may stay under the amount due. With 0.5 and 20.30 due,
  // 19.80 passes because 19.80 + 0.5 is not below 20.30, while 19.79 is refused. An unreadable
  // setting leaves the member's initial value and warns.
  const QString tol = zandor::settings::settingTextOrSeed(zandor::settings::MoneySet);
  if (const auto t = number(tol))
    ChangeTolerance = *t;
  else
    ShowWarning(QStringLiteral("系统尾数设置错误，请到系统设置处进行设置！"));
  const QString head = zandor::settings::settingTextOrSeed(zandor::settings::RetailHead);
  bool ok = false;
  ReceiptSettings.headIndent = head.toInt(&ok);
  // A failed toInt has already written 0 into the indent, so the fallback has to be assigned, not
  // just reported.
  if (!ok) {
    ReceiptSettings.headIndent = 9;
    ShowWarning(QStringLiteral("请到系统设置第5项进行设置！"));
  }
  ReceiptSettings.tailLines = zandor::settings::settingText(zandor::settings::RetailTail).toInt(&ok);
  // Here an unreadable or negative count falls back to 6 without a warning; 0 is accepted.
  if (!ok || ReceiptSettings.tailLines < 0) ReceiptSettings.tailLines = 6;
  ReceiptSettings.moneyDisc = zandor::settings::settingOn(zandor::settings::MoneyDisc);
  ReceiptSettings.small = zandor::settings::settingOn(zandor::settings::PosSmall);
  ReceiptSettings.showPoints = zandor::settings::settingOn(zandor::settings::RetailNoJf);
  ReceiptSettings.showIsbn = zandor::settings::settingOn(zandor::settings::PrnShowIsbn);
  Narrow = zandor::settings::settingOn(zandor::settings::PaperCol);
  AutoPointsToBalance = zandor::settings::settingOn(zandor::settings::AutoJifenToYue);

  Display.init();
  // A customer display that does not start costs only a line in the text bar; the payment goes on
  // without it.
  if (!Display.lastError.isEmpty()) TextBar->setText(Display.lastError);
  if (till_) till_->lblLastChange->setText(QStringLiteral("上单找零："));

  // The list is bound before a mode is chosen, because setMode looks the mode up in it and adds it
  // when it is not there.
  BindLookup(cbMode, DM().DictList(QStringLiteral("JXCMODE_ID"), DictOrder::ByIdDesc), QStringLiteral("key_word"));
  setMode(QStringLiteral("现金"));
  // The member card becomes the proposed mode only when balance payment is switched on and the
  // till has a member; otherwise cash stays.
  if (UseBalance && till_ && !till_->edtMember->text().trimmed().isEmpty())
    setMode(QStringLiteral("会员充值卡"));
}

// Switches the display off however the dialog ends, since a save leaves through accept and does
// not pass actExitExecute.
TF_posPrint::~TF_posPrint() { Display.setOn(false); }

void TF_posPrint::setMode(const QString& mode) {
  // A combo box that is not editable ignores setCurrentText for a text it does not hold, so a mode
  // absent from the dictionary is added first.
  if (cbMode->findText(mode) < 0) cbMode->addItem(mode);
  cbMode->setCurrentText(mode);
}

// Fills only due and received. The tendered and change boxes are emptied when the dialog is shown,
// so a preset for them would be lost.
void TF_posPrint::preset(const PaymentPreset& p) {
  Edit1->setText(p.due.toString());
  Edit4->setText(p.received.toString());
}

void TF_posPrint::showEvent(QShowEvent* e) {
  TRootNewFrm::showEvent(e);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Returning here keeps the amounts already typed.
  if (e->spontaneous()) return;
  ActRefreshMonitorExecute();
  Edit2->clear();
  Edit3->clear();
  Edit2->setFocus();
}

// Returns false so that a check can show its reason and fail in a single return statement.
bool TF_posPrint::refuse(const QString& text) {
  TextBar->setText(text);
  return false;
}

void TF_posPrint::ActRefreshMonitorExecute() {
  const auto due = number(Edit1->text());
  // Only the customer display gets the amount rounded to one decimal: 23.46 is shown as 23.5 while
  // Edit1 keeps 23.46. Text that is not a number is passed on as it stands.
  Display.show(2, due ? due->rounded(1).toString() : Edit1->text());
}

// Checks the tendered amount and moves on to the received box. The change is not worked out yet,
// because it depends on the received amount.
void TF_posPrint::Edit2Enter() {
  const auto tendered = number(Edit2->text());
  const auto due = number(Edit1->text());
  if (!tendered || !due) {
    refuse(kNotNumber);
    return;
  }
  if (*tendered + ChangeTolerance < *due) {
    refuse(kTooLittle);
    return;
  }
  Edit4->setFocus();
  Display.show(3, Edit2->text().trimmed());
}

// Accepts a received amount from due minus the tolerance up to due plus 10, both ends included.
// With 50 due and a tolerance of 0.5, 49.50 and 60 pass, 49.49 and 60.01 do not. It is used on
// Enter and again at the save.
bool TF_posPrint::receivedFits() {
  const auto received = number(Edit4->text());
  const auto due = number(Edit1->text());
  if (!received || !due) return refuse(kNotNumber);
  if (*received + ChangeTolerance < *due) return refuse(kTooLittle);
  if (*received - *due > Decimal(10)) return refuse(QStringLiteral("支付金额不可大于实收金额加10元以上"));
  return true;
}

void TF_posPrint::Edit4Enter() {
  if (!receivedFits()) return;
  // receivedFits has just parsed the same text, so the optional holds a value here.
  const Decimal received = *number(Edit4->text());
  // The change is tendered minus received, not minus due: 50 tendered and 48 received for 47.60
  // due gives 2. If the tendered text is not a number the change box is left alone, and if it is
  // still empty changeWorkedOut stops the save.
  if (const auto tendered = number(Edit2->text())) Edit3->setText((*tendered - received).toString());
  Edit3->setFocus();
  Display.show(4, Edit3->text());
}

// Enters an exact payment with a change of 0, which also satisfies changeWorkedOut. It saves
// nothing: the focus goes to a save button and the cashier still has to press it.
void TF_posPrint::acFastSKExecute() {
  Edit2->setText(Edit1->text());
  Edit4->setText(Edit1->text());
  Edit3->setText(QStringLiteral("0"));
  if (UseBalance) setMode(QStringLiteral("会员充值卡"));
  (PosPrintFocus ? btnPrintSave : btnSave)->setFocus();
}

// Compares the tendered amount with the amount due, using the same tolerance as Edit2Enter. It is
// repeated at the save because the text can be edited after Enter.
bool TF_posPrint::tenderedCovers() {
  if (Edit2->text().trimmed().isEmpty()) return refuse(QStringLiteral("请输入金额"));
  const auto tendered = number(Edit2->text());
  const auto due = number(Edit1->text());
  if (!tendered || !due) return refuse(kNotNumber);
  if (*tendered + ChangeTolerance < *due) return refuse(kTooLittle);
  return true;
}

// The change is worked out by Enter in the received box; a save before it
// says what is still to do instead of doing nothing.
bool TF_posPrint::changeWorkedOut() {
  if (!Edit3->text().trimmed().isEmpty()) return true;
  // The boxes are tested in the order they are filled in, so the message names the first step
  // still open.
  if (Edit2->text().trimmed().isEmpty()) return refuse(QStringLiteral("请输入金额"));
  if (Edit4->text().trimmed().isEmpty()) return refuse(QStringLiteral("请输入实收金额后回车"));
  return refuse(QStringLiteral("请在实收框回车算出找零后再存盘"));
}

void TF_posPrint::actPrintSaveExecute() {
  // An empty received box is not refused here; actSaveBillExecute then books the amount due as
  // received.
  if (!changeWorkedOut() || !tenderedCovers()) return;
  ActRefreshMonitorExecute();
  saveAndFinish(true);
}

void TF_posPrint::actSaveExecute() {
  if (!changeWorkedOut() || !tenderedCovers()) return;
  if (Edit4->text().trimmed().isEmpty()) {
    refuse(QStringLiteral("请输入实收金额后回车"));
    return;
  }
  saveAndFinish(false);
}

void TF_posPrint::actExitExecute() {
  if (RetailCtrl) return;
  // Set before leaving, because closeEvent ignores a close until this flag is up. The qualified
  // call below goes past the dialog's own reject, which would lead back here.
  closing_ = true;
  Display.setOn(false);
  QDialog::reject();
}

void TF_posPrint::reject() {
  // Escape and the close box are the cancel button; with retailctrl the
  // dialog is left only by saving
  if (!closing_) actExitExecute();
}

void TF_posPrint::closeEvent(QCloseEvent* e) {
  // the window's own close box neither cancels nor saves: the sale is left
  // only through save or cancel
  if (!closing_) {
    e->ignore();
    return;
  }
  // The base handling may call reject again; closing_ is set by now, so that call does nothing.
  TRootNewFrm::closeEvent(e);
}

// The result says whether the sale was stored. A failed drawer or receipt is reported by its own
// method and does not change it, so the till still moves on and the same sale is not saved twice.
bool TF_posPrint::saveAndFinish(bool print) {
  if (!actSaveBillExecute()) return false;
  // the drawer opens only for a sale that is stored
  ActOpenMoneyBoxExecute();
  if (print) actPrintExecute();
  closing_ = true;
  // payAllFromBalance reaches this point without showing the dialog itself, so accept is called
  // only when it is on screen.
  if (isVisible()) accept();
  if (till_) {
    // After an agreed shortfall this box already shows the cash still to collect, and the change
    // must not overwrite it.
    if (shortfall_.isZero()) till_->edtLastChange->setText(Edit3->text());
    till_->LastBillNo = SavedBillNo;
    // Starting the new bill comes last, since receiptData still reads the member's name from the
    // till.
    till_->NewBill();
  }
  return true;
}

// Stores the sale in this order: amounts, member password, shortfall question, sale lines, then
// the saver. Each refusal before the saver leaves the sale unsaved and the dialog open for another
// try.
bool TF_posPrint::actSaveBillExecute() {
  if (!till_) return false;
  const QString member = till_->edtMember->text().trimmed();
  // the received box may have been changed without Enter: its checks run again
  if (!Edit4->text().trimmed().isEmpty() && !receivedFits()) return false;
  const auto due = number(Edit1->text());
  // An empty received box counts as exactly the amount due.
  const auto received = number(Edit4->text().trimmed().isEmpty() ? Edit1->text() : Edit4->text());
  if (!due || !received) return refuse(kNotNumber);
  // Cleared on every try, so a shortfall agreed before a failed save does not carry over to the
  // next one.
  shortfall_ = Decimal();
  if (UseBalance && !member.isEmpty()) {
    if (!till_->CheckMemberPassword()) {
      ShowError(QStringLiteral("会员密码不对,请重新输入密码！"));
      return false;
    }
    // A nonzero result is the cash the member has to add. The cashier must agree to it, and the
    // agreed sum goes to the saver in pay.agreedShortfall.
    const Decimal s = balanceShortfall(till_->MemberBalance, *received);
    if (!s.isZero()) {
      if (!AskYesNo(QStringLiteral("可用余额不足,不足是否用现金支付！请补现金:") + s.toString() + QStringLiteral("元"),
                    QStringLiteral("充值提示")))
        return false;
      shortfall_ = s;
      till_->lblLastChange->setText(QStringLiteral("应补现金："));
      till_->edtLastChange->setText(s.toString());
    }
  }
  // Only the last line is tested: a bill with no lines, or one ending in a line without a book, is
  // refused.
  if (till_->Sale.lines.isEmpty() || till_->Sale.lines.last().bookId == 0) {
    ShowError(QStringLiteral("没有明细不能保存!"));
    return false;
  }
  RetailPayment pay;
  pay.due = *due;
  pay.received = *received;
  // An unreadable tendered amount falls back to the received one, and an unreadable change to 0.
  pay.tendered = number(Edit2->text()).value_or(*received);
  pay.change = number(Edit3->text()).value_or(Decimal());
  pay.modeId = cbMode->currentText();
  pay.useBalance = UseBalance;
  pay.memberPassword = till_->edtPass->text();
  pay.agreedShortfall = shortfall_;
  RetailSaveContext ctx = till_->SaveContext();
  // Set by payAllFromBalance. On a dialog where it was never set, the property is an invalid
  // QVariant and reads as false.
  ctx.paysAllFromBalance = property("paysAllFromBalance").toBool();
  // The member is written into a copy, leaving the till's own sale as it was if the save fails.
  RetailSale sale = till_->Sale;
  sale.memberId = member;
  RetailSaver saver;
  const RetailSaveResult r = saver.save(sale, pay, ctx);
  if (!r.ok) {
    // a balance that changed meanwhile is read again for the next try
    if (UseBalance && !member.isEmpty()) till_->MemberExit();
    if (!shortfall_.isZero()) till_->lblLastChange->setText(QStringLiteral("上单找零："));
    return false;
  }
  SavedBillNo = r.billNo;
  // Both receipt forms take their lines and amounts from these copies, so they match what was
  // saved even if the boxes change.
  saved_ = sale;
  savedPay_ = pay;
  // The deduction is carried as a negative amount and negated for the message: -35 is shown as 35.
  if (UseBalance && !member.isEmpty())
    ShowInfo(QStringLiteral("系统已成功扣减会员余额:") + (-r.deducted).toString() + QStringLiteral("元!"));
  // Runs before the receipt is printed, so the balance and points read by receiptData already
  // include the exchange.
  if (AutoPointsToBalance && !member.isEmpty()) acJifenTomoneyExecute(member);
  return true;
}

// Turns the member's points into balance after the sale. The exchange's own messages are off, so a
// failure goes to the log without interrupting the cashier.
void TF_posPrint::acJifenTomoneyExecute(const QString& memberId) {
  PointsExchangeContext c;
  c.operatorName = AppState().OperatorName;
  c.storeNo = AppState().StoreNo;
  c.showMessages = false;
  const PointsExchange r = exchangePoints(memberId, ExchangeKind::Whole, Decimal(), Decimal(), c);
  if (!r.ok) {
    // the sale is saved; the points stay for the next sale
    zandor::db::logError(QStringLiteral("points exchange"), r.message);
    return;
  }
  // With no points exchanged there is nothing to announce.
  if (r.points.isZero()) return;
  ShowInfo(QStringLiteral("系统已成功增加会员余额:") + r.yuan.toString() + QStringLiteral("元!扣减会员积分:") +
           r.points.toString() + QStringLiteral("分!"));
}

void TF_posPrint::acspecExecute() {
  TFPosSpecFrm w(till_, this, this);
  w.exec();
}

// Enters an exact payment by member card and turns balance payment on for this dialog even if the
// setting is off. Unlike payAllFromBalance it does not save.
void TF_posPrint::payFromBalance() {
  UseBalance = true;
  setMode(QStringLiteral("会员充值卡"));
  Edit2->setText(Edit1->text());
  Edit4->setText(Edit1->text());
  Edit3->setText(QStringLiteral("0"));
}

void TF_posPrint::ActOpenMoneyBoxExecute() {
  const QString failure = openCashDrawer(till_ && till_->UsbMoneyBoxAtOpen, PosMoney);
  if (!failure.isEmpty()) {
    LastDeviceMessage = failure;
    zandor::db::logError(QStringLiteral("cash drawer"), failure);
    ShowWarning(failure);
  }
}

// Starts from the layout settings read in the constructor and adds the shop, the saved sale and
// the payment.
ReceiptData TF_posPrint::receiptData() const {
  ReceiptData d = ReceiptSettings;
  const TAppState& s = AppState();
  d.shopName = s.StoreName;
  d.shopPhone = s.ShopPhone;
  d.shopAddress = s.ShopAddress;
  d.billNo = SavedBillNo;
  d.memberId = saved_.memberId;
  d.memberName = till_ ? till_->MemberName : QString();
  d.recNum = saved_.recNum();
  d.bookSum = saved_.bookSum();
  d.lines = saved_.lines;
  d.received = savedPay_.received;
  d.tendered = savedPay_.tendered;
  d.change = savedPay_.change;
  d.operatorId = s.OperatorID;
  if (!d.memberId.isEmpty()) {
    TbtAdoQuery q;
    // Balance and points are read from the member record after the save, so the receipt shows what
    // is left after this sale. If the query fails or finds no row, both keep their initial values.
    if (q.OpenSQL(QStringLiteral("select memberkeepmoney, money1 from bas_member where member_id = ?"), {d.memberId}) &&
        !q.eof()) {
      d.balance = q.dec(QStringLiteral("memberkeepmoney"));
      d.points = q.dec(QStringLiteral("money1"));
    }
  }
  d.footer = zandor::settings::settingText(zandor::settings::RetailStr);
  if (d.footer.isEmpty()) d.footer = QStringLiteral("请保留小票,以备查验,谢谢!");
  d.printedAt = QDateTime::currentDateTime();
  return d;
}

// PosType "0" prints plain rows, raw to the USB printer when that is switched on and otherwise
// through the configured device in narrow or wide form. Any other value prints from the report
// template.
bool TF_posPrint::actPrintExecute() {
  const ReceiptData d = receiptData();
  QString error;
  bool ok = false;
  QString target;
  if (PosType == QStringLiteral("0") && AppState().UseUsbPrint) {
    target = AppState().UsbPrinterName;
    ok = printRowsRaw(receiptRawRows(d), d.tailLines, &error);
  } else if (PosType == QStringLiteral("0")) {
    target = Printer.device();
    ok = printReceiptRows(Narrow ? receiptNarrow(d) : receiptWide(d), d.tailLines, target, &error);
  } else {
    // Returns directly because the template path reports its own failure; going on to the check
    // below would report it twice.
    return printTemplateReceipt(d);
  }
  if (!ok) {
    // the cause goes into the message: the clerk sees which port or printer
    // did not take the receipt; the sale itself is saved
    LastDeviceMessage = receiptFailureText(target, error);
    zandor::db::logError(QStringLiteral("receipt"), error);
    ShowError(LastDeviceMessage);
  }
  return ok;
}

// Fills four datasets, header, lines, company and vars, for the retail template. Their names and
// field names are what a template refers to, so renaming one here breaks the templates that use
// it.
bool TF_posPrint::printTemplateReceipt(const ReceiptData& d) {
  using namespace zandor::platform;
  ReportEngine engine;
  QString error;
  bool ok = engine.loadTemplate(zandor::documents::templateFolder(), QStringLiteral("零售"), &error);
  if (ok) {
    QVariantMap h;
    h.insert(QStringLiteral("ORDER_NO"), d.billNo);
    h.insert(QStringLiteral("ORDER_DATE"), d.printedAt);
    h.insert(QStringLiteral("MEMBER_ID"), d.memberId);
    h.insert(QStringLiteral("MEMNAME"), d.memberName);
    h.insert(QStringLiteral("MONEY_M"), saved_.sumM().toDouble());
    h.insert(QStringLiteral("MONEY_S"), savedPay_.due.toDouble());
    // The part of the received amount beyond the due one: 48 received for 47.60 gives 0.40. It is
    // negative when the tolerance let a smaller amount through.
    h.insert(QStringLiteral("OTHER_FEE"), (savedPay_.received - savedPay_.due).toDouble());
    h.insert(QStringLiteral("POS_PAY"), d.tendered.toDouble());
    h.insert(QStringLiteral("POS_CHANGE"), d.change.toDouble());
    h.insert(QStringLiteral("BOOK_SUM"), d.bookSum);
    h.insert(QStringLiteral("REC_NUM"), d.recNum);
    h.insert(QStringLiteral("OPERATOR"), AppState().OperatorName);
    h.insert(QStringLiteral("MODE_ID"), savedPay_.modeId);
    engine.setDataset(QStringLiteral("header"), std::make_shared<TableDataset>(TableDataset::fromRecord(h)));
    // The values of each row are matched to these names by position, so a field added here needs
    // its value at the same place in the loop below.
    const QStringList fields = {"SEQ_NO", "ISBN", "BOOK_NAME", "PUBLISH", "AUTHOR", "PRICE",
                                "NUMBER", "DISCOUNT", "MONEY_M", "MONEY_S", "MONEY_DISC"};
    QVector<QVariantList> rows;
    int seq = 0;
    for (const RetailLine& l : d.lines)
      rows << QVariantList{++seq, l.isbn, l.bookName, l.publish, l.author, l.price.toDouble(), l.number,
                           l.discount.toDouble(), l.moneyM().toDouble(), l.moneyS().toDouble(), l.moneyDisc().toDouble()};
    engine.setDataset(QStringLiteral("lines"), std::make_shared<TableDataset>(fields, rows));
    engine.setDataset(QStringLiteral("company"), zandor::documents::companyDataset());
    QVariantMap vars;
    vars.insert(QStringLiteral("operator_id"), AppState().OperatorID);
    // Without a member, points and balance are passed as empty text, so the receipt does not show
    // 0.00 for them.
    vars.insert(QStringLiteral("JIFEN"), d.memberId.isEmpty() ? QString() : d.points.toString(2));
    vars.insert(QStringLiteral("MEMKEEPMONEY"), d.memberId.isEmpty() ? QString() : d.balance.toString(2));
    vars.insert(QStringLiteral("FOOTER"), d.footer);
    engine.setDataset(QStringLiteral("vars"), std::make_shared<TableDataset>(TableDataset::fromRecord(vars)));
    const bool atOnce = zandor::settings::settingOn(zandor::settings::PrtRetail);
    const PrintResult r = atOnce ? engine.printTo(QString(), &error) : zandor::documents::ShowReport(engine, this);
    // Any result but Failed counts as done and brings no error message.
    ok = r != PrintResult::Failed;
  }
  if (!ok) {
    // Reached both when the template did not load and when printing failed; error holds the cause
    // for the log, while the cashier sees one general message.
    LastDeviceMessage = error;
    zandor::db::logError(QStringLiteral("receipt template"), error);
    ShowError(QStringLiteral("打印机未准备好!"));
  }
  return ok;
}

// Pays the whole sale from the member's balance and saves and prints at once. The total comes from
// the sale's lines, not from Edit1. The button checks are bypassed, but due, tendered and received
// are all set to the same total.
void TF_posPrint::payAllFromBalance() {
  if (!till_) return;
  const QString total = till_->Sale.sumS().toString(2);
  Edit1->setText(total);
  Edit2->setText(total);
  Edit4->setText(total);
  Edit3->setText(QStringLiteral("0"));
  setMode(QStringLiteral("会员充值卡"));
  UseBalance = true;
  // Must be set before saveAndFinish, since actSaveBillExecute reads it into the save context.
  setProperty("paysAllFromBalance", true);
  saveAndFinish(true);
}

bool TF_posPrint::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier, so it is masked out. With Ctrl, Alt or
    // Shift held, the key is left to the normal handling.
    const bool plain = (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = plain && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter);
    const bool down = plain && k->key() == Qt::Key_Down;
    // Returning true consumes the key; otherwise Enter in a box would go on to the dialog and
    // could press its default button. Down works like Enter in these two boxes.
    if ((enter || down) && watched == Edit2) {
      Edit2Enter();
      return true;
    }
    if ((enter || down) && watched == Edit4) {
      Edit4Enter();
      return true;
    }
    if (enter && watched == Edit3) {
      (PosPrintFocus ? btnPrintSave : btnSave)->setFocus();
      return true;
    }
    // Only Enter is taken here, leaving Down to move through the payment modes.
    if (enter && watched == cbMode) {
      Edit4->setFocus();
      return true;
    }
  }
  // Left or Up on the print-save button goes back to the tendered box (on
  // release; the press must not walk the focus to the next button first)
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched == btnPrintSave) {
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_Left || k->key() == Qt::Key_Up) &&
        (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (event->type() == QEvent::KeyRelease) Edit2->setFocus();
      return true;
    }
  }
  return TRootNewFrm::eventFilter(watched, event);
}

}  // namespace zandor::retail
