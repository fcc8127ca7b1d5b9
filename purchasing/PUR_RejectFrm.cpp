/*
 * Builds the purchase return window on top of TReturnBillFrm, which is steered by the messages,
 * template names and flags set in the constructor. The window adds a box for the original receipt
 * number that is kept in step with the RESP_NO header value through the document's signals.
 * Further commands convert other bills into a return or start a payment. Insert, edit and save do
 * their own checks first and then call the base class, and insert also fills header defaults once
 * the new bill is in editing.
 */
#include "purchasing/PUR_RejectFrm.h"

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "documents/PubOrderSel.h"
#include "purchasing/DirectSettleFrm.h"

using namespace zandor::documents;

namespace {
const QString kNumber = QStringLiteral("NUMBER");
const QString kDiscount = QStringLiteral("DISCOUNT");
}  // namespace

// Unlike the purchase order, a return line carries lib_position and number_j, and it has no inqty.
QStringList TPUR_RejectFrm::LineFields() {
  return {QStringLiteral("order_no"),    QStringLiteral("fint4"),      QStringLiteral("seq_no"),
          QStringLiteral("book_id"),     QStringLiteral("lib_position"), QStringLiteral("number"),
          QStringLiteral("order_dated"), QStringLiteral("lastuptime"), QStringLiteral("tranflag"),
          QStringLiteral("price"),       QStringLiteral("discount"),   QStringLiteral("lib_no"),
          QStringLiteral("DREMARK"),     QStringLiteral("number_j")};
}

TPUR_RejectFrm::TPUR_RejectFrm(QWidget* parent) : TReturnBillFrm(2, parent) {
  setObjectName(QStringLiteral("PUR_RejectFrm"));
  setWindowTitle(QStringLiteral("采购退货单"));
  lblTitleName->setText(QStringLiteral("采购退货单"));
  NoPartyEntryMsg = QStringLiteral("请选择供应商！");
  ReturnTemplate = QStringLiteral("采购退货单");
  SmallTemplate = QStringLiteral("采购退货小票");
  HalfTemplate = QStringLiteral("A4一半右采购退货单");
  CheckPartyOnEntry = true;
  NeverTradedMsg = QStringLiteral("此供应商未有此书的进货记录，请查看历史查询！");
  TooManyMsg = QStringLiteral("退货数量超出进货数量！");
  RemainLabel = QStringLiteral("剩余进货:");
  NoSuchPartyMsg = QStringLiteral("--无此供应商代码--");
  // PRICE is flagged true here, while the purchase order has it false.
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("条码"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("单位"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("商品名称"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("零售价格"), true},
                               {QStringLiteral("NUMBER_J"), QStringLiteral("件数"), true},
                               {kNumber, QStringLiteral("数量"), true},
                               {kDiscount, QStringLiteral("进货折扣"), true},
                               {QStringLiteral("MONEY_M"), QStringLiteral("金额"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实收金额"), false},
                               {QStringLiteral("DISPRICE"), QStringLiteral("进货价"), false},
                               {QStringLiteral("CSPACK"), QStringLiteral("册数"), false},
                               {QStringLiteral("CALPACK"), QStringLiteral("包装系数"), false},
                               {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), true},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("老版本序号"), false}});

  DBEdtRespNo = new QLineEdit(this);
  // Positions 0 and 1 put the label and its box ahead of whatever HeadExtra already holds.
  HeadExtra->insertWidget(0, new QLabel(QStringLiteral("原进货单号："), this));
  HeadExtra->insertWidget(1, DBEdtRespNo);
  // Read-only from the start, because the stateChanged handler below acts only once the state
  // changes.
  DBEdtRespNo->setReadOnly(true);
  // This signal can also come when focus merely leaves the box, hence the editing test: browsing
  // through bills must not write to the header.
  connect(DBEdtRespNo, &QLineEdit::editingFinished, this, [this] {
    if (!Document()->isEditing()) return;
    const QString resp = DBEdtRespNo->text().trimmed();
    // A blank entry is stored as null rather than as empty text: " A12 " becomes "A12", while a
    // few spaces become null.
    Document()->setHeaderValue(QStringLiteral("RESP_NO"), resp.isEmpty() ? QVariant() : QVariant(resp));
  });
  // The box is left alone while it has focus, since a header change from elsewhere would otherwise
  // overwrite a number that is half typed.
  connect(Document(), &BillDocument::headerChanged, this, [this] {
    if (!DBEdtRespNo->hasFocus()) DBEdtRespNo->setText(Document()->header().str(QStringLiteral("RESP_NO")));
  });
  connect(Document(), &BillDocument::stateChanged, this,
          [this] { DBEdtRespNo->setReadOnly(!Document()->isEditing()); });

  acCopyBill = WaitingCommand(QStringLiteral("报转退"), QStringLiteral("TFPubOrderSel"));
  acCopyBill->setToolTip(QStringLiteral("从报订单转进货退货单"));
  acPurRtoExch = WaitingCommand(QStringLiteral("调转退"), QStringLiteral("TFPubOrderSel"));
  acPurRtoExch->setToolTip(QStringLiteral("要建一个供应商代码为1的资料"));
  acPay = WaitingCommand(QStringLiteral("付款"), QStringLiteral("TF_PubPurPay"));
  for (QAction* a : {acCopyBill, acPurRtoExch, acPay}) ToolBar1->addAction(a);
  // The two conversions differ only in the constant passed. runValidated wraps them because they
  // run straight from a click, with no calling method to deal with a failed check.
  connect(acCopyBill, &QAction::triggered, this,
          [this] { runValidated([this] { ConvertSourceBill(*this, conversion::kOrderToReturn); }); });
  connect(acPurRtoExch, &QAction::triggered, this,
          [this] { runValidated([this] { ConvertSourceBill(*this, conversion::kTransferToReturn); }); });
  // The action's object name is read at the click and handed to the settlement together with the
  // right, so renaming the action changes what the settlement receives.
  connect(acPay, &QAction::triggered, this, [this] {
    zandor::settlement::RunDirectSettlement(this, acPay->objectName(), QStringLiteral("ARP_PAYMENT_IN"));
  });

  // The bill is located first and opened second, as the last step, when the widgets and signal
  // handlers that show it are in place.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// Three things can stop a new return before the base class is called: a bill already in editing, a
// missing right, or an open receipt window. The window is looked up by its class name as text, so
// renaming TPUR_LoadingFrm would silently switch that test off.
void TPUR_RejectFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("PUR_REJECT_IN"))) return;
  // receipts and returns draw from one number series
  if (zandor::FindForm(QStringLiteral("TPUR_LoadingFrm"))) {
    ShowWarning(QStringLiteral("采购进货单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭采购进货单再新增!"));
    return;
  }
  TReturnBillFrm::acInsertExecute();
  // The header values below belong to the new bill, so they are set only after the base class has
  // started it; if it did not, they would land on the bill that was shown before.
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("R"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), QStringLiteral("0"));
  Document()->setHeaderValue(QStringLiteral("PAID"), QStringLiteral("0"));
  wwDBProvide->setFocus();
}

// An open receipt window does not matter here, as it does for insert: an existing return is
// changed and no new one is added.
void TPUR_RejectFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("PUR_REJECT_MODI"))) return;
  TReturnBillFrm::acEditExecute();
}

// The open cell editor is committed first so that the last typed value is saved too. The result of
// CheckSaveHeader is not used, so it can stop the save only by throwing. Past it, the trimmed
// supplier text goes into the header as it stands, without the lookup that the purchase order
// makes here.
bool TPUR_RejectFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  DBGridEh1->commitOpenEditor();
  CheckSaveHeader();
  Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), wwDBProvide->text().trimmed());
  return TReturnBillFrm::acSaveExecute();
}
