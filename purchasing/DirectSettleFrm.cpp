/*
 * Runs the dialog that settles one bill, from the command in the bill window to the saved
 * document. RunDirectSettlement checks the right, the window's state and the department, hands the
 * bill number to the dialog and refreshes the window after a save. FormShow reads the bill and
 * proposes the full balance, and leaving the amount boxes checks what was typed. BtnOkClick reads
 * the bill again and compares it with the balance shown before, which is kept in bill_, then
 * passes that balance on to the save. A changed balance at either point sends the operator back to
 * the new figures.
 */
#include "purchasing/DirectSettleFrm.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "documents/MDL_BillFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"

using namespace zandor::settlement;

namespace {
QString shortest(const Decimal& d) { return d.toString(); }
const QString kChangedMeanwhile = QStringLiteral("这张单刚被其他收付款单结算过，余额已重新读取，请核对后再确定！");
// Pads to eight characters, so 12.5 becomes "   12.50"; ParseAmount trims the blanks before it
// reads the text. The double serves only for this proposal.
QString proposed(const Decimal& d) { return QString::asprintf("%8.2f", d.toDouble()); }
}  // namespace

TDirectSettleFrm::TDirectSettleFrm(SettleKind kind, QWidget* parent) : TRootNewFrm(parent), kind_(kind) {
  const bool rece = kind == SettleKind::Receipt;
  setObjectName(rece ? QStringLiteral("F_PubSalRece") : QStringLiteral("F_PubPurPay"));
  setWindowTitle(rece ? QStringLiteral("批销收款") : QStringLiteral("采购付款"));
  DateEdit = new QDateTimeEdit(this);
  DateEdit->setCalendarPopup(true);
  lblDue = new QLabel(this);
  lblPaid = new QLabel(this);
  lblOwed = new QLabel(this);
  EdtRemark = new QLineEdit(this);
  EdtRemark->setMaxLength(40);
  EdtInvoiceNo = new QLineEdit(this);
  EdtInvoiceNo->setMaxLength(15);
  cbxMoneyId = new QComboBox(this);
  EdtPaid = new QLineEdit(this);
  EdtPay = new QLineEdit(this);
  EdtChange = new QLineEdit(this);
  // The change is worked out in EdtPayExit, never typed.
  EdtChange->setReadOnly(true);
  BtnOk = new QPushButton(QStringLiteral("确定&O"), this);
  BtnCancel = new QPushButton(QStringLiteral("取消&C"), this);

  auto* left = new QFormLayout;
  left->addRow(rece ? QStringLiteral("收款日期：") : QStringLiteral("付款日期："), DateEdit);
  left->addRow(rece ? QStringLiteral("应收总计：") : QStringLiteral("应付总计："), lblDue);
  left->addRow(rece ? QStringLiteral("已收：") : QStringLiteral("已付："), lblPaid);
  left->addRow(rece ? QStringLiteral("未收余额：") : QStringLiteral("未付余额："), lblOwed);
  left->addRow(rece ? QStringLiteral("收款单备注：") : QStringLiteral("付款单备注："), EdtRemark);
  left->addRow(QStringLiteral("票据号码"), EdtInvoiceNo);
  left->addRow(rece ? QStringLiteral("收款方式") : QStringLiteral("付款方式"), cbxMoneyId);
  auto* right = new QFormLayout;
  right->addRow(rece ? QStringLiteral("本次收款：") : QStringLiteral("本次付款："), EdtPaid);
  right->addRow(QStringLiteral("支付："), EdtPay);
  right->addRow(QStringLiteral("找零："), EdtChange);
  auto* panels = new QHBoxLayout;
  panels->addLayout(left);
  panels->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(panels);
  root->addLayout(buttons);

  connectValidated(BtnOk, &QPushButton::clicked, this, &TDirectSettleFrm::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDirectSettleFrm::FormShow() {
  DateEdit->setDateTime(QDateTime::currentDateTime());
  stationCode_ = zandor::settings::settingText(zandor::settings::BillNo);
  BindLookup(cbxMoneyId, DM().qryMoneyClass(), QStringLiteral("key_word"));
  // Cash must be in the list before it is selected, because setCurrentText on a combo that is not
  // editable picks only entries that exist.
  if (cbxMoneyId->findText(QStringLiteral("现金")) < 0) cbxMoneyId->insertItem(0, QStringLiteral("现金"));
  cbxMoneyId->setCurrentText(QStringLiteral("现金"));
  ReadBill(true);
  EdtPaid->setFocus();
  // With the proposal selected, the first key typed replaces it.
  EdtPaid->selectAll();
}

// Replaces bill_, so a caller that wants to compare with the earlier balance must copy it first.
// With propose the typed amounts are overwritten by the balance and the change is emptied; without
// it the operator's input stays.
bool TDirectSettleFrm::ReadBill(bool propose) {
  bill_ = readBillDue(settleKind(kind_), orderNo_);
  lblDue->setText(shortest(bill_.due()));
  lblPaid->setText(shortest(bill_.paid));
  lblOwed->setText(shortest(bill_.owed()));
  if (propose) {
    EdtPaid->setText(proposed(bill_.owed()));
    EdtPay->setText(proposed(bill_.owed()));
    EdtChange->clear();
  }
  return bill_.found;
}

// Callers must test the result before they use the amount. On a refusal the operator is warned and
// put back in the box.
bool TDirectSettleFrm::ParseAmount(QLineEdit* box, Decimal* out) {
  bool ok = false;
  *out = Decimal::fromString(box->text().trimmed(), &ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入有效数字！"));
    box->setFocus();
  }
  return ok;
}

bool TDirectSettleFrm::EdtPaidExit() {
  Decimal v;
  return ParseAmount(EdtPaid, &v);
}

bool TDirectSettleFrm::EdtPayExit() {
  Decimal pay, paid;
  if (!ParseAmount(EdtPay, &pay)) return false;
  bool ok = false;
  // The amount is parsed without a warning here, since the operator is leaving the other box. If
  // it is not a number, the comparison and the change are skipped and only the tendered sum is
  // checked.
  paid = Decimal::fromString(EdtPaid->text().trimmed(), &ok);
  if (ok && paid > pay) {
    ShowWarning(QStringLiteral("支付金额不可小于实收金额"));
    EdtPay->setFocus();
    return false;
  }
  // 100 tendered for 87.50 leaves 12.50 as change.
  if (ok) EdtChange->setText((pay - paid).toString(2));
  return true;
}

// Leaving a box by Enter, Tab or a click checks it; the focus stays on a
// box whose text is refused.
bool TDirectSettleFrm::eventFilter(QObject* watched, QEvent* event) {
  // (a message box taking the focus is no leaving; 确定 checks for itself and
  // 取消 writes nothing)
  const QWidget* next = QApplication::focusWidget();
  // When Qt sends FocusOut, focusWidget() already names the widget that gains the focus, so the
  // two buttons can be told apart from other targets. The isVisible test skips the check while the
  // dialog is hidden.
  if ((watched == EdtPaid || watched == EdtPay) && event->type() == QEvent::FocusOut && isVisible() &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && next != BtnOk && next != BtnCancel) {
    if (watched == EdtPaid) EdtPaidExit();
    else EdtPayExit();
  }
  // The event is passed on even after a refusal, so the box still does its own focus handling.
  return TRootNewFrm::eventFilter(watched, event);
}

void TDirectSettleFrm::BtnOkClick() {
  Decimal amount, pay;
  // The second box is parsed only when the first is good, so the operator gets one warning at a
  // time.
  if (!ParseAmount(EdtPaid, &amount) || !ParseAmount(EdtPay, &pay)) return;
  // Rounded before the comparison, so that the amount checked is the one saved: 10.004 becomes
  // 10.00 and passes with 10 tendered.
  amount = amount.rounded(2);  // amounts are kept in cents
  if (amount > pay) {
    ShowWarning(QStringLiteral("支付金额不可小于实收金额"));
    EdtPay->setFocus();
    return;
  }
  const bool rece = kind_ == SettleKind::Receipt;
  const QString doneCaption = QStringLiteral("收款已完成提示?");
  // A zero amount is allowed, but only after the operator confirms it.
  if (amount.isZero() &&
      !AskYesNo(rece ? QStringLiteral("收款已完成，是否继续？") : QStringLiteral("付款已完成，是否继续？"), doneCaption))
    return;
  // what the operator saw; the bill is read again, and settled only when
  // nobody settled it meanwhile (the save checks again under the bill's lock)
  const Decimal shown = bill_.owed();
  // Read without a proposal, so the typed amounts survive when the balance is unchanged.
  if (!ReadBill(false)) {
    ShowWarning(QStringLiteral("这张单已被删除，不能收付款！"));
    return;
  }
  if (bill_.owed() != shown) {
    // If 100 was shown and 60 is owed now, both boxes are set to 60.00 and nothing is saved until
    // the operator confirms again.
    ReadBill(true);
    ShowWarning(kChangedMeanwhile);
    return;
  }
  if (bill_.owed().isZero() && !AskYesNo(QStringLiteral("收款已完成，是否继续？"), doneCaption)) return;

  DirectSettlement s;
  s.orderNo = orderNo_;
  // The balance the operator saw goes along with the amount, and a difference found by the save
  // comes back as OwedChanged.
  s.shownOwed = shown;
  s.amount = amount;
  s.date = DateEdit->dateTime();
  s.remark = EdtRemark->text();
  s.invoiceNo = EdtInvoiceNo->text().trimmed();
  s.moneyId = cbxMoneyId->currentText();
  const DirectResult r =
      saveDirectSettlement(kind_, s, AppState().OperatorName, stationCode_, AppState().StoreNo1);
  // Only Saved closes the dialog with accept(), which is what makes the bill window refresh. The
  // other outcomes leave it open with its date, remark and invoice number.
  switch (r.outcome) {
    case DirectOutcome::Saved:
      savedNo_ = r.billNo;
      ShowInfo((rece ? QStringLiteral("收款成功!收款单号") : QStringLiteral("付款成功!付款单号")) + r.billNo);
      accept();
      return;
    case DirectOutcome::OwedChanged:
      ReadBill(true);
      ShowWarning(kChangedMeanwhile);
      return;
    case DirectOutcome::Overpaid:
      ShowWarning(QStringLiteral("付款金额不可大于未付余额！"));
      EdtPaid->setFocus();
      return;
    case DirectOutcome::NoBill:
      ShowWarning(QStringLiteral("这张单已被删除，不能收付款！"));
      return;
    case DirectOutcome::Failed:
      return;
  }
}

namespace zandor::settlement {

void RunDirectSettlement(TMDL_BillFrm* window, const QString& dialogClass, const QString& right) {
  if (!CheckRight(right)) return;
  const auto* doc = window->Document();
  if (doc->isEditing()) {
    ShowWarning(QStringLiteral("此功能需在浏览状态操作！"));
    return;
  }
  const QString no = doc->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (no.isEmpty()) return;
  const QString s1 = doc->header().str(QStringLiteral("STORE_NO1")).trimmed();
  // An empty department or "0" on the bill counts as no department and passes; otherwise it must
  // equal the operator's own.
  if (!s1.isEmpty() && s1 != QStringLiteral("0") && s1 != AppState().StoreNo1.trimmed()) {
    ShowWarning(QStringLiteral("这张单不是你所属部门的,你不能修改！"));
    return;
  }
  QWidget* w = zandor::CreateForm(dialogClass, window);
  // The form is created by its registered name, so its type is known only after the cast; a form
  // of another class is deleted unused.
  auto* dlg = qobject_cast<TDirectSettleFrm*>(w);
  if (!dlg) {
    delete w;
    return;
  }
  // FormShow reads the bill as the dialog opens, so the number must be there before exec().
  dlg->SetBill(no);
  const bool saved = dlg->exec() == QDialog::Accepted;
  delete dlg;
  // The refresh runs after the dialog is gone, and only when a settlement was written.
  if (saved) runValidated([window] { window->acRefreshExecute(); });
}

}  // namespace zandor::settlement
