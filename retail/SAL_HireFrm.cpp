/*
 * Builds the window where a clerk lends books to a member, together with the panel of member
 * figures and the help dialog it shows. A bill is started or reopened, the member is checked, the
 * password and book lines are entered, and the deposit and the amount paid give the change. The
 * shared state is the base form's Document() header plus acceptedMember_, the code that last
 * passed the checks, which decides whether the member must be checked again. The money boxes are
 * working copies: their values reach the header only in acSaveExecute, which repeats the checks
 * before handing over to the base form's save. Printing goes either to a template or to one of
 * three slip printer routes, picked by settings.
 */
#include "retail/SAL_HireFrm.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"

using namespace zandor::documents;
using namespace zandor::retail;

namespace {
const QString kHireMaster = QStringLiteral("sal_hiremaster");

QString money(Decimal d) { return d.toString(); }
}  // namespace

// --- member panel -----------------------------------------------------------

THireMemberPanel::THireMemberPanel(QWidget* parent) : QWidget(parent) {
  // Captions and values sit in pairs, two grid columns each, and col wraps at 12, so a row holds
  // six pairs. The eleven pairs added below fill row 0 with six and row 1 with five.
  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  int col = 0, row = 0;
  auto add = [&](const char* caption, QWidget* w) {
    g->addWidget(new QLabel(QString::fromUtf8(caption), this), row, col);
    g->addWidget(w, row, col + 1);
    col += 2;
    if (col >= 12) {
      col = 0;
      ++row;
    }
  };
  // The labels must exist before the add calls below, because add takes the pointer's value at
  // that moment.
  for (QLabel** l : {&lblName, &lblKind, &lblPoints, &lblBought, &lblRented, &lblDeposit, &lblBalance, &lblValid,
                     &lblRemark})
    *l = new QLabel(this);
  edtTopUps = new QLineEdit(QStringLiteral("0"), this);
  edtTopUps->setReadOnly(true);
  edtTopUps->setToolTip(QStringLiteral("总共余额充值金额"));
  edtFeesPaid = new QLineEdit(QStringLiteral("0"), this);
  edtFeesPaid->setReadOnly(true);
  edtFeesPaid->setToolTip(QStringLiteral("总计贡献租金"));
  add("姓名", lblName);
  add("会员类型", lblKind);
  add("累计积分", lblPoints);
  add("购书总额", lblBought);
  add("租书总额", lblRented);
  add("会员押金", lblDeposit);
  add("可用余额", lblBalance);
  add("有效期至", lblValid);
  add("会员备注", lblRemark);
  add("总计余额充值", edtTopUps);
  add("总计使用租金", edtFeesPaid);
  // loaded with the member, not shown
  edtCardCost = new QLineEdit(this);
  edtCardCost->setObjectName(QStringLiteral("CARDCOST"));
  edtCardCost->setToolTip(QStringLiteral("会员折扣"));
  edtBuildTime = new QLineEdit(this);
  edtBuildTime->setObjectName(QStringLiteral("BUILD_TIME"));
  edtBuildTime->setToolTip(QStringLiteral("生成时间"));
  // These two are children of the panel but are never put in the grid, so without hide() they
  // would appear over its top left corner.
  for (QLineEdit* e : {edtCardCost, edtBuildTime}) {
    e->setReadOnly(true);
    e->hide();
  }
}

// A blank id, or one without figures, leaves figures_ empty, and a default MemberFigures then
// fills the boxes. The amounts guarded by figures_ go blank in that case, so "no member" looks
// different from a member whose amount is zero. The two totals at the end are written without that
// guard.
void THireMemberPanel::showMember(const QString& memberId) {
  figures_ = memberId.trimmed().isEmpty() ? std::nullopt : memberFigures(memberId.trimmed());
  const MemberFigures f = figures_.value_or(MemberFigures{});
  lblName->setText(f.name);
  lblKind->setText(f.kind);
  lblPoints->setText(figures_ ? money(f.points) : QString());
  lblBought->setText(figures_ ? money(f.bought) : QString());
  lblRented->setText(figures_ ? money(f.rented) : QString());
  lblDeposit->setText(figures_ ? money(f.deposit) : QString());
  lblBalance->setText(figures_ ? money(f.balance) : QString());
  lblValid->setText(f.validUntil.isValid() ? f.validUntil.toString(QStringLiteral("yyyy/MM/dd")) : QString());
  lblRemark->setText(f.remark);
  lblRemark->setToolTip(f.remark);
  edtTopUps->setText(money(f.topUps));
  edtFeesPaid->setText(money(f.feesPaid));
  // cardCost is itself optional, so both the member and the value must be present before it is
  // dereferenced.
  edtCardCost->setText(figures_ && f.cardCost ? money(*f.cardCost) : QString());
  edtBuildTime->setText(f.builtAt.isValid() ? f.builtAt.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) : QString());
}

// --- help ---------------------------------------------------------------------

TAboutHire::TAboutHire(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutHire"));
  setWindowTitle(QStringLiteral("租书说明"));
  auto* l = new QVBoxLayout(this);
  auto* text = new QPlainTextEdit(helpText(), this);
  text->setReadOnly(true);
  QFont f = text->font();
  f.setPixelSize(16);
  text->setFont(f);
  text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  l->addWidget(text);
  resize(560, 420);
}

// Fixed text; no fee is calculated here. By its second example, a book priced 20 and kept 5 days
// costs 3.8 for the first three days plus 2 x 5% x 20 = 2, together 5.8, before the member's
// discount.
QString TAboutHire::helpText() {
  return QStringLiteral(
      "一、租书天数按日历日期计算：\n"
      "    例如1号8点借书，2号14点还书，算一天；当天借当天还，也算一天。\n\n"
      "二、图书资料中的租书设置：\n"
      "    借阅租金：每次借阅收取的基本租金；\n"
      "    租期天数：基本租金包含的天数；\n"
      "    续阅系数：超过租期后每天按定价收取的比例（5%即0.05）；\n"
      "    续阅租金：超过租期后每天另收的固定租金。\n"
      "    会员租书折扣乘在全部租金上。\n\n"
      "    方式1：每天1元\n"
      "        借阅租金 1，租期天数 1，续阅系数 不填，续阅租金 1。\n"
      "    方式2：前三天3.8元，以后每天按定价的5%收取\n"
      "        借阅租金 3.8，租期天数 3，续阅系数 5%，续阅租金 不填。\n");
}

// --- rental window ----------------------------------------------------------------

TSAL_HireFrm::TSAL_HireFrm(QWidget* parent) : TMDL_BillFrm(8, parent) {
  setObjectName(QStringLiteral("SAL_HireFrm"));
  setWindowTitle(QStringLiteral("租借单"));
  lblTitleName->setText(QStringLiteral("租借单"));
  MasterTable = QStringLiteral("SAL_HIREMASTER");
  SetLineFields(rentalLineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                                     {QStringLiteral("ISBN"), QStringLiteral("ISBN"), false},
                                     {QStringLiteral("PUBLISH"), QStringLiteral("版别"), false},
                                     {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                                     {QStringLiteral("PRICE"), QStringLiteral("定价"), true},
                                     {QStringLiteral("NUMBER"), QStringLiteral("数量"), false},
                                     {QStringLiteral("MONEY_M"), QStringLiteral("金额"), false},
                                     {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), false},
                                     {QStringLiteral("AUTHOR"), QStringLiteral("作者"), false}});
  // Only labels that exist already, those of the base form, are found here. They are matched by
  // their exact caption, so a caption changed in the base form would simply stop being renamed or
  // hidden.
  for (QLabel* l : findChildren<QLabel*>()) {
    if (l->text() == QStringLiteral("单位：")) l->setText(QStringLiteral("会员："));
    if (l->text() == QStringLiteral("统一折扣") || l->text() == QStringLiteral("统一数量")) l->hide();
  }
  edtPubDiscount->hide();
  edtPublicQty->hide();
  // The client is not picked by hand on a rental: CLIENT_ID is filled with the member's code in
  // MemberEntered and again at save.
  cbxclient_id->hide();

  auto* root = qobject_cast<QVBoxLayout*>(layout());
  auto* passRow = new QHBoxLayout;
  EdtPass = new QLineEdit(this);
  EdtPass->setObjectName(QStringLiteral("EdtPass"));
  EdtPass->setEchoMode(QLineEdit::Password);
  EdtPass->setStyleSheet(QStringLiteral("lineedit-password-character: 35;"));  // '#'
  passRow->addWidget(new QLabel(QStringLiteral("密码："), this));
  passRow->addWidget(EdtPass);
  acAbout = new QAction(QStringLiteral("租书说明"), this);
  auto* about = new QToolButton(this);
  about->setDefaultAction(acAbout);
  passRow->addWidget(about);
  passRow->addStretch(1);
  MemberPanel = new THireMemberPanel(this);
  // The cast gives null when the form's layout is not a QVBoxLayout. The password row goes in
  // first at index 2, so that the panel at index 3 lands directly below it.
  if (root) {
    root->insertLayout(2, passRow);
    root->insertWidget(3, MemberPanel);
  }
  connect(acAbout, &QAction::triggered, this, [this] {
    TAboutHire dlg(this);
    dlg.exec();
  });

  // bottom: deposit, tendered, change
  auto* pay = new QHBoxLayout;
  EdtMoney = new QLineEdit(QStringLiteral("0"), this);
  EdtMoney->setObjectName(QStringLiteral("EdtMoney"));
  EdtPos = new QLineEdit(QStringLiteral("0"), this);
  EdtPos->setObjectName(QStringLiteral("EdtPos"));
  EdtChange = new QLineEdit(QStringLiteral("0"), this);
  EdtChange->setObjectName(QStringLiteral("EdtChange"));
  EdtChange->setReadOnly(true);
  DBTextMoneyNo = new QLabel(this);
  for (auto [caption, w] : {std::pair<const char*, QWidget*>{"押金", EdtMoney}, {"支付", EdtPos},
                            {"找零", EdtChange}, {"交押金", DBTextMoneyNo}}) {
    pay->addWidget(new QLabel(QString::fromUtf8(caption), this));
    pay->addWidget(w);
  }
  pay->addWidget(new QLabel(QStringLiteral("Ctrl+Z押金光标定位"), this));
  pay->addStretch(1);
  if (root) root->addLayout(pay);
  // EdtPass is included only for the Ctrl+Z branch of eventFilter; the key and focus branches
  // there name the money boxes.
  for (QLineEdit* e : {EdtMoney, EdtPos, EdtChange, EdtPass}) e->installEventFilter(this);

  acFocus = new QAction(this);
  // The shortcut works while the focus is on this form or one of its children, and the action must
  // be added to the form for that. A focused line edit would take Ctrl+Z as undo first, which
  // eventFilter prevents.
  acFocus->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  acFocus->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(acFocus);
  connect(acFocus, &QAction::triggered, this, &TSAL_HireFrm::acFocusExecute);

  PrintMenu = new QMenu(this);
  connect(PrintMenu->addAction(QStringLiteral("打印")), &QAction::triggered, this,
          [this] { runValidated([this] { acPrintExecute(); }); });
  connect(PrintMenu->addAction(QStringLiteral("小票打印")), &QAction::triggered, this,
          [this] { runValidated([this] { PrintSmallTemplate(); }); });
  connect(PrintMenu->addAction(QStringLiteral("小票打印机打印")), &QAction::triggered, this,
          [this] { runValidated([this] { PrintSlipPrinter(); }); });
  acPrint->setMenu(PrintMenu);

  // the member box: Enter checks it and goes on to the password
  connect(wwDBProvide, &QLineEdit::returnPressed, this, [this] {
    runValidated([this] {
      if (MemberEntered()) EdtPass->setFocus();
    });
  });
  connect(wwDBProvide, &QLineEdit::editingFinished, this, [this] {
    // Enter has checked this text already (and said so)
    const QString typed = wwDBProvide->text().trimmed();
    // Leaving the box must not repeat a check Enter has just made. An accepted code equals
    // acceptedMember_. A refused one, say "123", clears acceptedMember_ but stays in lastChecked_,
    // so the clerk is not warned twice about the same text.
    if (Document()->isEditing() && typed != acceptedMember_ && typed != lastChecked_)
      runValidated([this] { MemberEntered(); });
  });
  connect(EdtPass, &QLineEdit::returnPressed, this, [this] { EdtISBN->setFocus(); });
  // Outside editing, the member stored on the bill counts as accepted. acceptedShown_ remembers
  // whom the panel was last filled for from here, so changes to other header values do not load
  // the figures again.
  connect(Document(), &BillDocument::headerChanged, this, [this] {
    const BillRecord& h = Document()->header();
    DBTextMoneyNo->setText(h.dec(QStringLiteral("MONEY_NO")).toString());
    const QString m = h.str(QStringLiteral("MEMBER_ID")).trimmed();
    if (!Document()->isEditing()) acceptedMember_ = m;
    if (m != acceptedShown_) {
      acceptedShown_ = m;
      MemberPanel->showMember(m);
    }
  });

  // This comes after the connections, so that header changes raised while a bill is opened reach
  // the handler above.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

QString TSAL_HireFrm::member() const { return Document()->header().str(QStringLiteral("MEMBER_ID")).trimmed(); }

void TSAL_HireFrm::acInsertExecute() {
  if (!CheckRight(QStringLiteral("SAL_HIRE_IN"))) return;
  TMDL_BillFrm::acInsertExecute();
  // The base form may not have started a bill; the header is touched only once editing has really
  // begun.
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), 0);
  // With both cleared, the next member entered counts as new, even if it is the same one as on the
  // last bill, and gets the full check and the warning about books still out.
  acceptedMember_.clear();
  lastChecked_.clear();
  EdtPass->clear();
  // the boxes are copied into the bill at save: a new bill takes no money
  // from the bill shown before
  for (QLineEdit* e : {EdtMoney, EdtPos, EdtChange}) e->setText(QStringLiteral("0"));
  wwDBProvide->setFocus();
}

void TSAL_HireFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("SAL_HIRE_MODI"))) return;
  // The returned copies are counted before the base form enters editing, so a refusal leaves the
  // bill just as it was.
  const QString no = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (copiesReturned(no) > 0) {
    // its copies are on return bills now; a changed line would leave them behind
    ShowWarning(kMsgRentalReturned);
    return;
  }
  TMDL_BillFrm::acEditExecute();
  if (!Document()->isEditing()) return;
  // acSaveExecute compares the password on every save, so it has to be entered again for a change
  // too.
  EdtPass->clear();
  // the boxes are copied into the bill at save: they start from what it holds
  const BillRecord& h = Document()->header();
  EdtMoney->setText(h.dec(QStringLiteral("MONEY_NO")).toString());
  EdtPos->setText(h.dec(QStringLiteral("POS_PAY")).toString());
  EdtChange->setText(h.dec(QStringLiteral("POS_CHANGE")).toString());
  // Taking the stored member as accepted lets a save with the box unchanged skip MemberEntered;
  // only the expiry date is then looked at again.
  acceptedMember_ = h.str(QStringLiteral("MEMBER_ID")).trimmed();
  wwDBProvide->setText(acceptedMember_);
}

void TSAL_HireFrm::acSearchExecute() { zandor::ShowOrCreateForm(QStringLiteral("TF_PubFindHire"), parentWidget()); }

// Checks the text of the member box and, when it passes, writes the member to the bill. Returns
// true only for an enabled, unexpired member while the bill is being edited; callers use that to
// move on or to stop the save.
bool TSAL_HireFrm::MemberEntered() {
  if (!Document()->isEditing()) return false;
  const QString typed = wwDBProvide->text().trimmed();
  lastChecked_ = typed;
  // Every refusal takes the member off the bill and forgets the accepted code, so a member
  // accepted earlier cannot stay on the bill under a different text in the box. The typed text is
  // left for correction.
  auto refuse = [this] {
    Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), QString());
    Document()->setHeaderValue(QStringLiteral("MEMBER_ID"), QString());
    acceptedMember_.clear();
    wwDBProvide->setFocus();
    return false;
  };
  if (typed.isEmpty()) return refuse();
  const QString code = enabledMember(typed);
  if (code.isEmpty()) {
    ShowMsgBox(kMsgUnknownMember, QStringLiteral("信息"), 2);
    return refuse();
  }
  if (memberExpired(code, QDateTime::currentDateTime())) {
    ShowWarning(kMsgExpired);
    return refuse();
  }
  // The box takes the code the lookup returned, so its text equals acceptedMember_ from here on
  // and later comparisons hold.
  wwDBProvide->setText(code);
  Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), code);
  Document()->setHeaderValue(QStringLiteral("MEMBER_ID"), code);
  // Must be worked out before acceptedMember_ is overwritten. Checking the same member again then
  // does not repeat the warning about books still out.
  const bool changed = code != acceptedMember_;
  acceptedMember_ = code;
  // Called directly because the headerChanged handler skips a member it has already shown; this
  // way the figures are read afresh on each successful check.
  MemberPanel->showMember(code);
  if (changed) {
    const QString out = booksOutWarning(code);
    if (!out.isEmpty()) ShowWarning(out);
  }
  return true;
}

// Returns false to turn the line down. Without a member on the bill there is nothing to compare,
// so the line passes here and acSaveExecute makes the same check for every line once the member is
// known.
bool TSAL_HireFrm::BookLineAdded(int row) {
  // a copy the member still has out on another rental is not lent again
  const QString m = member();
  const long long book = Document()->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong();
  if (!m.isEmpty() && bookOutWithMember(m, book, Document()->header().str(QStringLiteral("ORDER_NO")).trimmed())) {
    ShowWarning(kMsgOneCopy);
    return false;
  }
  return true;
}

void TSAL_HireFrm::acFocusExecute() {
  // Both boxes are zeroed before the focus moves. If the focus was in EdtPos, leaving it runs
  // EdtPosExit, which then works with 0 and 0 and sets the change to 0.
  EdtMoney->setText(QStringLiteral("0"));
  EdtPos->setText(QStringLiteral("0"));
  EdtMoney->setFocus();
  EdtMoney->selectAll();
}

void TSAL_HireFrm::EdtMoneyKeyPress() {
  if (!parseAmount(EdtMoney->text())) {
    ShowWarning(kMsgNotNumber);
    return;
  }
  // The deposit is offered as the amount paid and selected, so the clerk can accept it or type
  // over it. For a deposit of 70, EdtPos shows 70; typing 100 replaces it.
  EdtPos->setText(EdtMoney->text().trimmed());
  EdtPos->setFocus();
  EdtPos->selectAll();
}

// Enter or Down in the paid box. Unlike EdtPosExit, it refuses an amount below the deposit, such
// as 50 against 70. A deposit that cannot be read is left for EdtPosExit to report.
void TSAL_HireFrm::EdtPosKeyPress() {
  const auto pos = parseAmount(EdtPos->text());
  if (!pos) {
    ShowWarning(kMsgNotNumber);
    return;
  }
  const auto deposit = parseAmount(EdtMoney->text());
  if (deposit && *pos < *deposit) {
    ShowWarning(kMsgTenderedShort);
    return;
  }
  // On success the focus rests on the change box, where another Enter saves the bill.
  if (EdtPosExit()) EdtChange->setFocus();
}

// Works out the change, for example 100 paid on a deposit of 70 gives 30. Returns false after a
// warning when either amount cannot be read. Whether the payment is too small is not compared
// here, but on Enter and at save.
bool TSAL_HireFrm::EdtPosExit() {
  const auto pos = parseAmount(EdtPos->text());
  if (!pos) {
    ShowWarning(kMsgNotNumber);
    EdtPos->setFocus();
    return false;
  }
  // With no deposit typed there is nothing to subtract, and the change box keeps its text.
  if (EdtMoney->text().trimmed().isEmpty()) return true;
  const auto deposit = parseAmount(EdtMoney->text());
  if (!deposit) {
    ShowWarning(kMsgNotNumber);
    EdtPos->setFocus();
    return false;
  }
  EdtChange->setText((*pos - *deposit).toString());
  return true;
}

bool TSAL_HireFrm::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+Z is the deposit key here, not a box's undo
  if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched)) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Z && k->modifiers() == Qt::ControlModifier) {
      // Ignoring the event and returning true keeps the line edit from claiming the key, so Qt
      // goes on to trigger the acFocus shortcut.
      event->ignore();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && (watched == EdtMoney || watched == EdtPos || watched == EdtChange)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Down acts like Enter in the deposit and paid boxes, but not in the change box, so an arrow
    // key cannot start a save.
    const bool go = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down;
    if (go && watched == EdtMoney) {
      runValidated([this] { EdtMoneyKeyPress(); });
      return true;
    }
    if (go && watched == EdtPos) {
      runValidated([this] { EdtPosKeyPress(); });
      return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == EdtChange) {
      runValidated([this] { acSaveExecute(); });
      return true;
    }
  }
  if (event->type() == QEvent::FocusOut && watched == EdtPos && Document()->isEditing() && !Saving) {
    // Opening a popup or switching to another window also takes the focus away, but the clerk has
    // not finished with the box then, so no check runs. The event is still passed on below, since
    // the box needs its own focus handling.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
      runValidated([this] { EdtPosExit(); });
  }
  return TMDL_BillFrm::eventFilter(watched, event);
}

// The checks of the boxes run again here: a clerk may save without ever
// pressing Enter in them.
bool TSAL_HireFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  // A text changed since the last accepted check, or no accepted member at all, needs the full
  // check. Otherwise only the expiry is tested again, because a member taken over from a stored
  // bill in acEditExecute was not tested for it there.
  if (wwDBProvide->text().trimmed() != acceptedMember_ || acceptedMember_.isEmpty()) {
    if (!MemberEntered()) return false;
  } else if (memberExpired(acceptedMember_, QDateTime::currentDateTime())) {
    ShowWarning(kMsgExpired);
    wwDBProvide->setFocus();
    return false;
  }
  const QString m = acceptedMember_;
  if (!rentalPasswordMatches(m, EdtPass->text())) {
    ShowWarning(kMsgWrongPassword);
    EdtPass->setFocus();
    return false;
  }
  RentalPayment pay;
  const QString refusal = checkRentalPayment(EdtMoney->text(), EdtPos->text(), &pay);
  if (!refusal.isEmpty()) {
    ShowWarning(refusal);
    (refusal == kMsgTenderedShort ? EdtPos : EdtMoney)->setFocus();
    return false;
  }
  // Lines may have been added before a member was entered, or the member changed afterwards, so
  // BookLineAdded alone does not cover every line.
  for (int r = 0; r < Document()->lineCount(); ++r) {
    const long long book = Document()->lineValue(r, QStringLiteral("BOOK_ID")).toLongLong();
    if (bookOutWithMember(m, book, Document()->header().str(QStringLiteral("ORDER_NO")).trimmed())) {
      ShowWarning(kMsgOneCopy);
      return false;
    }
  }
  const auto f = memberFigures(m);
  // Short cover is a question, not a refusal: the clerk may answer yes and save. The test is
  // skipped when the member has no figures.
  if (f && coverIsShort(f->deposit, f->balance, pay.deposit, Document()->totals().listSum) &&
      !AskYesNo(kMsgCoverShort, QStringLiteral("提示")))
    return false;
  // The payment reaches the header only after every check has passed, so a refused save leaves the
  // stored amounts alone. These values must be set before the base form's save is called.
  EdtChange->setText(pay.change.toString());
  Document()->setHeaderValue(QStringLiteral("MEMBER_ID"), m);
  Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), m);
  Document()->setHeaderValue(QStringLiteral("POS_PAY"), pay.tendered.toVariant());
  Document()->setHeaderValue(QStringLiteral("POS_CHANGE"), pay.change.toVariant());
  Document()->setHeaderValue(QStringLiteral("MONEY_NO"), pay.deposit.toVariant());
  return TMDL_BillFrm::acSaveExecute();
}

void TSAL_HireFrm::acPrintExecute() {
  if (zandor::settings::settingOn(zandor::settings::PosPrint)) {
    PrintSlipPrinter();
    return;
  }
  PrintTemplate(QStringLiteral("租书单1"));
}

void TSAL_HireFrm::PrintSmallTemplate() { PrintTemplate(QStringLiteral("租书单小票")); }

// Exactly one route is tried, with USB taking precedence over the PaperCol setting and the plain
// port as the fallback. A failed route does not lead to another one, and the print count goes up
// only after a successful print.
void TSAL_HireFrm::PrintSlipPrinter() {
  bool ok = false;
  if (AppState().UseUsbPrint)
    ok = PrintSlipDriver();
  else if (zandor::settings::settingOn(zandor::settings::PaperCol))
    ok = PrintSlipPort33();
  else
    ok = PrintSlipPort();
  if (ok) IncPrintCount(kHireMaster);
}
