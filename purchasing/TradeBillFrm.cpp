/*
 * Adds the shared trade behaviour to the bill window by hooking into its document. Signals of
 * Document() drive the display: header changes fill the extra boxes, state changes lock the fee
 * box and refresh the waiting commands, and line changes turn packs into a quantity. Typed values
 * go the other way, through the fee box and the line check. CheckSaveHeader reads the boxes once
 * more before a save, because the checks made during entry only warn or ignore bad text.
 */
#include "purchasing/TradeBillFrm.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"

using namespace zandor::documents;

namespace zandor::purchasing {

// The gate only ever switches the action off, so whoever wants it on must call setEnabled(true)
// and the gate then lets that stand or reverts it.
void GateAction(QAction* a, std::function<bool()> enabled) {
  auto check = [a, enabled] {
    if (a->isEnabled() && !enabled()) a->setEnabled(false);
  };
  // Disabling emits changed again, but by then isEnabled() is false, so the nested call ends at
  // once. With the action as context, the connection goes when the action does.
  QObject::connect(a, &QAction::changed, a, check);
  check();
}

bool CheckNumberText(const QVariant& value) {
  const QString t = value.toString().trimmed();
  // Empty text starts out as accepted, so it skips both the parse and the message.
  bool ok = t.isEmpty();
  if (!ok) Decimal::fromString(t, &ok);
  if (!ok) ShowWarning(QStringLiteral("请输入数字！"));
  return ok;
}

}  // namespace zandor::purchasing

TTradeBillFrm::TTradeBillFrm(int kind, QWidget* parent) : TMDL_BillFrm(kind, parent) {
  HeadExtra = new QHBoxLayout;
  edtOtherFee = new QLineEdit(this);
  lblPaid = new QLabel(this);
  lblAccountNo = new QLabel(this);
  HeadExtra->addWidget(new QLabel(QStringLiteral("其它费用："), this));
  HeadExtra->addWidget(edtOtherFee);
  HeadExtra->addWidget(new QLabel(Kind().party == PartyKind::Client ? QStringLiteral("已收款：")
                                                                     : QStringLiteral("已付款："),
                                  this));
  HeadExtra->addWidget(lblPaid);
  HeadExtra->addWidget(new QLabel(QStringLiteral("对帐单号："), this));
  HeadExtra->addWidget(lblAccountNo);
  HeadExtra->addStretch();
  // below the bill window's header block
  if (auto* root = qobject_cast<QVBoxLayout*>(layout())) root->insertLayout(2, HeadExtra);

  // The lambdas call the virtual methods when a value arrives, so a derived window's override
  // takes part although the hook is set here.
  Document()->setLineCheck(
      [this](int row, const QString& field, const QVariant& value) { return LineValueCheck(row, field, value); });
  connect(Document(), &BillDocument::lineValueChanged, this,
          [this](int row, const QString& field) { LineValueChanged(row, field); });
  connect(Document(), &BillDocument::headerChanged, this, &TTradeBillFrm::ShowHeaderExtras);
  connect(Document(), &BillDocument::stateChanged, this, [this] {
    edtOtherFee->setReadOnly(!Document()->isEditing());
    RefreshWaitingCommands();
  });
  // Locked until the first stateChanged reports an editing document.
  edtOtherFee->setReadOnly(true);
  // Text that does not parse leaves the header value as it was, without a message; CheckSaveHeader
  // refuses it later.
  connect(edtOtherFee, &QLineEdit::editingFinished, this, [this] {
    if (!Document()->isEditing()) return;
    bool ok = false;
    const Decimal fee = Decimal::fromString(edtOtherFee->text().trimmed(), &ok);
    if (ok) Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), fee.toString());
  });
}

void TTradeBillFrm::ShowHeaderExtras() {
  const BillRecord& h = Document()->header();
  // A header change arriving while the user types must not overwrite the unfinished text. A null
  // fee shows as an empty box, not as 0, and CheckSaveHeader refuses an empty box.
  if (!edtOtherFee->hasFocus())
    edtOtherFee->setText(h.isNull(QStringLiteral("OTHER_FEE")) ? QString()
                                                                : h.dec(QStringLiteral("OTHER_FEE")).toString(2));
  lblPaid->setText(h.isNull(QStringLiteral("PAID")) ? QString() : h.dec(QStringLiteral("PAID")).toString(2));
  lblAccountNo->setText(h.str(QStringLiteral("ACCOUNTNO")));
}

// The window watches every key of the program (the base window's keyboard
// rules); nothing is entered before the party is known.
bool TTradeBillFrm::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the party box by the keyboard or the mouse checks what it holds;
  // a message box of the box's own look-up taking the focus does not.
  if (watched == wwDBProvide && event->type() == QEvent::FocusOut && CheckPartyOnEntry && Document()->isEditing()) {
    const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
    if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::MouseFocusReason ||
        why == Qt::ShortcutFocusReason || why == Qt::OtherFocusReason)
      runValidated([this] { WarnUnknownParty(); });
  }
  if (watched == EdtISBN && event->type() == QEvent::KeyPress && Document()->isEditing() &&
      wwDBProvide->text().trimmed().isEmpty()) {
    const auto* k = static_cast<QKeyEvent*>(event);
    // Keys that carry no text, such as the arrows, still pass; returning true below swallows the
    // others before the box sees them.
    if (!k->text().isEmpty() || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      ShowWarning(NoPartyEntryMsg);
      wwDBProvide->setFocus();
      return true;
    }
  }
  return TMDL_BillFrm::eventFilter(watched, event);
}

bool TTradeBillFrm::LineValueCheck(int, const QString& field, const QVariant& value) {
  if (field == QStringLiteral("NUMBER_J")) return zandor::purchasing::CheckNumberText(value);
  return true;
}

void TTradeBillFrm::LineValueChanged(int row, const QString& field) {
  // The write to NUMBER further down is a line change too; this test keeps it from being converted
  // again.
  if (field != QStringLiteral("NUMBER_J") || !Document()->isEditing()) return;
  const Decimal packs = Decimal::fromVariant(Document()->lineValue(row, field));
  // Zero packs leave a quantity entered by hand untouched.
  if (packs.isZero()) return;
  Document()->setLineValue(row, QStringLiteral("NUMBER"), static_cast<qlonglong>(PacksToQuantity(row, packs)));
}

long long TTradeBillFrm::PacksToQuantity(int row, const Decimal& packs) const {
  // With PACK 12, 1.3 packs make 15.6 and so 15; a missing or negative PACK counts as 1.
  long long pack = Document()->lineValue(row, QStringLiteral("PACK")).toLongLong();
  if (pack <= 0) pack = 1;
  return (packs * Decimal::fromLongLong(pack)).toLongLong();
}

void TTradeBillFrm::CheckSaveHeader() {
  if (DBcbxLibno->currentText().trimmed().isEmpty()) RaiseError(QStringLiteral("仓库不可为空"), DBcbxLibno);
  if (edtOtherFee->text().trimmed().isEmpty())
    RaiseError(QStringLiteral("其它费用不能为空，请设为0！"), edtOtherFee);
  bool ok = false;
  const Decimal fee = Decimal::fromString(edtOtherFee->text().trimmed(), &ok);
  if (!ok) RaiseError(QStringLiteral("请输入数字！"), edtOtherFee);
  // Stored again from the box, since a save may start before editingFinished has fired.
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), fee.toString());
  if (NameEmptyParty && wwDBProvide->text().trimmed().isEmpty()) RaiseError(Kind().emptyPartyMsg, wwDBProvide);
  // the party as its record spells it: the account rules match codes exactly
  const QString party = DM().RecordCode(PartyTable, QStringLiteral("client_no"), wwDBProvide->text());
  if (party.isEmpty()) {
    ShowMsgBox(NoSuchPartyMsg, QStringLiteral("信息"), 2);
    wwDBProvide->setFocus();
    Abort();
  }
  wwDBProvide->setText(party);
  Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), party);
}

// True means the code was reported as unknown; an empty box or a window without a PartyTable is
// not checked.
bool TTradeBillFrm::WarnUnknownParty() {
  const QString typed = wwDBProvide->text().trimmed();
  if (typed.isEmpty() || PartyTable.isEmpty() || DM().CodeExists(PartyTable, QStringLiteral("client_no"), typed))
    return false;
  ShowMsgBox(NoSuchPartyMsg, QStringLiteral("信息"), 2);
  return true;
}

QAction* TTradeBillFrm::WaitingCommand(const QString& caption, const QString& className) {
  auto* a = new QAction(caption, this);
  // RefreshWaitingCommands reads the class name back from the object name, so it must not be
  // changed.
  a->setObjectName(className);
  addAction(a);
  zandor::purchasing::GateAction(a, [className] { return zandor::isFormRegistered(className); });
  waiting_ << a;
  return a;
}

// A window registered later switches its command on the next time the bill
// window is shown or changes state.
void TTradeBillFrm::RefreshWaitingCommands() {
  // Needed because the gate never enables an action by itself.
  for (QAction* a : waiting_) a->setEnabled(zandor::isFormRegistered(a->objectName()));
}

void TTradeBillFrm::FormShow() {
  TMDL_BillFrm::FormShow();
  RefreshWaitingCommands();
}
