/*
 * Runs the sales return window, in which a client's returned books are entered by hand or copied
 * from an earlier sale or return. It sets up the shared return bill class with this window's
 * texts, columns and commands, and adds three header boxes: the original sale number, the
 * no-return-rate mark and the salesman. Header and boxes are kept in step both ways:
 * ShowReturnHeader fills the boxes from the document, and ReturnHeaderEdited writes two of them
 * back. ConvertFrom starts a new return through acInsertExecute, so a copied return meets the same
 * rights and checks as a typed one.
 */
#include "sales/SAL_RejectFrm.h"

#include <QAction>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "purchasing/DirectSettleFrm.h"
#include "sales/PubOrderSel.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SellConversions.h"

using namespace zandor::documents;

namespace {
const QString kNumber = QStringLiteral("NUMBER");
const QString kDiscount = QStringLiteral("DISCOUNT");
const QString kIsRate = QStringLiteral("IS_RATE");
}  // namespace

// The sales bill's line columns; returns deliver no customer order.
QStringList TSAL_RejectFrm::LineFields() {
  // Built from the sales bill's list, so a column added there arrives here too. The match is
  // case-sensitive: the name must be spelled in lower case, as in that list.
  QStringList f = TSAL_SellFrm::LineFields();
  f.removeAll(QStringLiteral("fstr1"));
  return f;
}

TSAL_RejectFrm::TSAL_RejectFrm(QWidget* parent) : TReturnBillFrm(6, parent) {
  setObjectName(QStringLiteral("SAL_RejectFrm"));
  setWindowTitle(QStringLiteral("销售退货单"));
  lblTitleName->setText(QStringLiteral("销售退货单"));
  NoPartyEntryMsg = QStringLiteral("请选择客户！");
  ReturnTemplate = QStringLiteral("销售退货单");
  SmallTemplate = QStringLiteral("销售退货小票");
  HalfTemplate = QStringLiteral("A4一半右销售退货单");
  CheckPartyOnEntry = true;
  NameEmptyParty = true;
  NeverTradedMsg = QStringLiteral("此客户未有此书的批销记录，请查看历史查询！");
  TooManyMsg = QStringLiteral("退货数量超出批销单数量！");
  RemainLabel = QStringLiteral("批销剩余:");
  NoSuchPartyMsg = QStringLiteral("--无此客户代码--");
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("书号"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("出版社"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("零售价"), true},
                               {QStringLiteral("NUMBER_J"), QStringLiteral("件数"), true},
                               {kNumber, QStringLiteral("数量"), true},
                               {kDiscount, QStringLiteral("批销折扣"), true},
                               {QStringLiteral("MONEY_M"), QStringLiteral("码洋"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实洋"), false},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true},
                               {QStringLiteral("DISPRICE"), QStringLiteral("批销价"), false},
                               {QStringLiteral("CALPACK"), QStringLiteral("件数+零头"), false},
                               {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), true},
                               {QStringLiteral("CSPACK"), QStringLiteral("册数"), false},
                               {QStringLiteral("AUTHOR"), QStringLiteral("作者"), false},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("明细号"), false}});

  DBEdtRespNo = new QLineEdit(this);
  // TO_DATE is the day the returned books arrived: the bill window's date box
  // under this window's own name, so the column has one box only
  DBEdtToDate = DBDateTimeInvoice;
  lblToDate->setText(QStringLiteral("收货日期："));
  cbxIsRate = new QCheckBox(QStringLiteral("不计退货率"), this);
  HeadExtra->insertWidget(0, new QLabel(QStringLiteral("原销售单号："), this));
  HeadExtra->insertWidget(1, DBEdtRespNo);
  HeadExtra->insertWidget(2, cbxIsRate);
  cbxSalesman = new QComboBox(this);
  cbxSalesman->setEnabled(false);
  HeadExtra->insertWidget(3, new QLabel(QStringLiteral("业务员："), this));
  HeadExtra->insertWidget(4, cbxSalesman);
  // textActivated fires when the user picks a name, not when the code sets the text, so showing a
  // bill does not write its salesman back.
  connect(cbxSalesman, &QComboBox::textActivated, this, [this](const QString& name) {
    if (Document()->isEditing()) Document()->setHeaderValue(QStringLiteral("FSTR1"), name);
  });
  connect(DBEdtRespNo, &QLineEdit::editingFinished, this, &TSAL_RejectFrm::ReturnHeaderEdited);
  // Unlike the salesman's signal, toggled also fires when the code changes the tick, which is why
  // ShowReturnHeader blocks it.
  connect(cbxIsRate, &QCheckBox::toggled, this, &TSAL_RejectFrm::ReturnHeaderEdited);
  connect(Document(), &BillDocument::headerChanged, this, &TSAL_RejectFrm::ShowReturnHeader);
  // The three header boxes follow the edit state, so they can be changed only while a bill is
  // being entered or modified.
  connect(Document(), &BillDocument::stateChanged, this, [this] {
    const bool editing = Document()->isEditing();
    DBEdtRespNo->setReadOnly(!editing);
    cbxIsRate->setEnabled(editing);
    cbxSalesman->setEnabled(editing);
  });
  // Sets the browsing look by hand, as no state change has been reported yet; the salesman box was
  // disabled when it was made.
  DBEdtRespNo->setReadOnly(true);
  cbxIsRate->setEnabled(false);

  acPrintTwo = new QAction(QStringLiteral("打印格式二"), this);
  // insertAction places the new entry directly before the small-ticket print.
  PrintMenu->insertAction(acPrintSmall, acPrintTwo);
  connect(acPrintTwo, &QAction::triggered, this,
          [this] { runValidated([this] { PrintTemplate(QStringLiteral("销售退货单2")); }); });
  // the print menu offers the line export only; the exchange file is on the line tools
  PrintMenu->removeAction(acBillOutMDL);

  ToolButton5 = WaitingCommand(QStringLiteral("收款&Z"), QStringLiteral("TF_PubSalRece"));
  acCopyBill = new QAction(QStringLiteral("批转批退&B"), this);
  connectValidated(acCopyBill, &QAction::triggered, this, &TSAL_RejectFrm::acCopyBillExecute);
  for (QAction* a : {ToolButton5, acCopyBill}) ToolBar1->addAction(a);
  connect(ToolButton5, &QAction::triggered, this, [this] {
    zandor::settlement::RunDirectSettlement(this, ToolButton5->objectName(), QStringLiteral("ARP_RECEIVE_IN"));
  });

  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// The salesman list is bound when the window is shown, after the constructor has already opened a
// bill. The header is shown again afterwards so that the box displays that bill's salesman from
// the filled list.
void TSAL_RejectFrm::FormShow() {
  TReturnBillFrm::FormShow();
  BindLookup(cbxSalesman, DM().OperatorList(true), QStringLiteral("operator_name"));
  ShowReturnHeader();
}

void TSAL_RejectFrm::ShowReturnHeader() {
  const BillRecord& h = Document()->header();
  cbxSalesman->setCurrentText(h.str(QStringLiteral("FSTR1")));
  // Without the blocker, setting the tick would call ReturnHeaderEdited, which writes to the
  // header while it is just being shown.
  const QSignalBlocker block(cbxIsRate);
  // While the cursor is in the box its text may be half typed; a header change coming from
  // elsewhere must not overwrite it.
  if (!DBEdtRespNo->hasFocus()) DBEdtRespNo->setText(h.str(QStringLiteral("RESP_NO")));
  cbxIsRate->setChecked(h.toInt(kIsRate) == 1);
}

// Serves both the number box and the tick, and writes both fields whichever one changed. An empty
// number is stored as null rather than as an empty text. Outside an edit it does nothing.
void TSAL_RejectFrm::ReturnHeaderEdited() {
  if (!Document()->isEditing()) return;
  const QString resp = DBEdtRespNo->text().trimmed();
  Document()->setHeaderValue(QStringLiteral("RESP_NO"), resp.isEmpty() ? QVariant() : QVariant(resp));
  Document()->setHeaderValue(kIsRate, cbxIsRate->isChecked() ? 1 : 0);
}

// Starts a return for an operator holding SAL_REJECT_IN. The sales bill window makes the
// mirror-image check, so new bills of the two kinds are not entered side by side in one program.
void TSAL_RejectFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("SAL_REJECT_IN"))) return;
  // sales bills and sales returns draw from one number series
  if (zandor::FindForm(QStringLiteral("TSAL_SellFrm"))) {
    ShowWarning(QStringLiteral("销售批销单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭销售批销单再新增!"));
    return;
  }
  TReturnBillFrm::acInsertExecute();
  // The base class may have declined; the defaults are for a return that was really started.
  if (!Document()->isEditing()) return;
  // Marks the bill as a return; the sales bill window writes L in the same column.
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("R"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), QStringLiteral("0"));
  // the client's account rules need a number here
  Document()->setHeaderValue(QStringLiteral("PAID"), QStringLiteral("0"));
  Document()->setHeaderValue(kIsRate, 0);
  wwDBProvide->setFocus();
}

void TSAL_RejectFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("SAL_REJECT_MODI"))) return;
  TReturnBillFrm::acEditExecute();
}

// The client's totals follow in the database, also for a modified return.
bool TSAL_RejectFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  DBGridEh1->commitOpenEditor();
  CheckSaveHeader();  // stores the party as its record spells it
  // Repeated here because the number box reports its text when it loses the focus or Enter is
  // pressed. A save started by a shortcut can come before that, and the typed number would be
  // missing.
  ReturnHeaderEdited();
  return TReturnBillFrm::acSaveExecute();
}

// The state is tested before the picker opens, so nobody chooses a bill in vain; ConvertFrom tests
// it again for other callers.
void TSAL_RejectFrm::acCopyBillExecute() {
  using namespace zandor::sales;
  if (Document()->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return;
  }
  TFSalOrderSel picker(pickerTag(SourceKind::Sale), QStringLiteral("批销单(或批销退货单)转批销退货单"), this);
  if (picker.exec() != QDialog::Accepted || picker.SelOrderNo.trimmed().isEmpty()) return;
  ConvertFrom(picker.SelOrderNo.trimmed());
}

// Whatever can refuse the copy comes before acInsertExecute: the state, the warehouse and the
// source bill. Until then the window still shows its former bill unchanged.
bool TSAL_RejectFrm::ConvertFrom(const QString& no) {
  using namespace zandor::sales;
  BillDocument* doc = Document();
  if (doc->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return false;
  }
  TbtAdoQuery q;
  // min() over an empty table still gives one row, holding null, so the null test is what notices
  // that there is no warehouse.
  if (!q.OpenSQL(QStringLiteral("select min(lib_no) as lib from bas_libinfo")) || q.eof() ||
      q.isNull(QStringLiteral("lib"))) {
    ShowWarning(QStringLiteral("无法取得仓库资料"));
    return false;
  }
  const SourceDocument src = readSource(SourceKind::Sale, no);
  if (!src.found) return false;
  acInsertExecute();
  // acInsertExecute returns nothing; a missing right or an open sales window shows only in the
  // state not having changed.
  if (!doc->isEditing()) return false;
  // setText does not emit editingFinished, so it is sent by hand to make the window take the
  // client as if typed. This comes before the lines, so they are added with the client known.
  if (!src.client.isEmpty()) {
    wwDBProvide->setText(src.client);
    Q_EMIT wwDBProvide->editingFinished();
  }
  for (const SourceLine& l : src.lines) {
    // typed as returned copies: a sale's 5 and a return's -5 both return 5,
    // and the save stores them negative
    if (!AddBookLine(l.bookId, l.number < 0 ? -l.number : l.number)) break;
    // The added line is taken to be the last one; number, price and discount below are written to
    // it.
    const int row = doc->lineCount() - 1;
    // the return's line keeps the sale line's number, as the other conversions do
    if (l.seqNo > 0) doc->keepLineSeqNo(row, l.seqNo);
    // The source's price and discount are written after the line is added, replacing what the
    // entry put there. They pass as text, so no binary rounding creeps in.
    doc->setLineValue(row, QStringLiteral("PRICE"), l.price.toString());
    doc->setLineValue(row, kDiscount, l.discount.toString());
  }
  ShowInfo(QStringLiteral("请留意是否要更换客户!"));
  // Also reached when a line was refused and the loop stopped: the return stays open for editing
  // with the lines added so far.
  return true;
}
