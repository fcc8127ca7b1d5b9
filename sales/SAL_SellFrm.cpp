/*
 * Runs the sales bill window: entering and saving what a client buys, with checks of credit, stock
 * and discount. Quantities and discounts are checked as they are typed, through LineValueCheck,
 * and a newly added book passes BookLineAdded, which uses facts that EntryProbes had read along
 * with the book. The save then checks the bill as a whole, since stock and debts may have moved
 * meanwhile, and works out line costs before the base class stores it. reads_ supplies the figures
 * from the database, and HeaderLibNo decides which warehouse they are for.
 */
#include "sales/SAL_SellFrm.h"

#include <QDialog>
#include <QMenu>
#include <QSet>
#include <QToolButton>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "purchasing/DirectSettleFrm.h"

using namespace zandor::documents;
using namespace zandor::sales;

namespace {
const QString kBook = QStringLiteral("BOOK_ID");
const QString kNumber = QStringLiteral("NUMBER");
const QString kDiscount = QStringLiteral("DISCOUNT");
const QString kClient = QStringLiteral("CLIENT_ID");
// The class name of the order picker. It serves both to ask whether that window is registered and
// to create it.
const QString kCloseOut = QStringLiteral("TF_puborder_logoffsal");
// what a new line's rules read with the book in the entry's lookup
const QString kStockFact = QStringLiteral("sales_stock");
// These names tie each probe in EntryProbes to its use in BookLineAdded; a fact asked for under
// another name would not be found there.
const QString kFloorFact = QStringLiteral("sales_stock_floor");
const QString kOrderHintFact = QStringLiteral("sales_ordernohint");
const QString kOpenOrderFact = QStringLiteral("sales_open_order");
const QString kReserveFact = QStringLiteral("sales_client_id_str");
const QString kReservedFact = QStringLiteral("sales_reserved_clients");

// A switch read with the book, as settingOnFrom takes it (null: no row).
EntryProbe settingProbe(const QString& name, const zandor::settings::Setting& s) {
  // The setting's key is the one value bound to the settings query.
  return {name, zandor::settings::settingValueSql(),
          {QString::fromLatin1(s.key)}};
}

// The switch as the lookup read it, else as it is now.
bool switchOn(const std::optional<QVariant>& read, const zandor::settings::Setting& s) {
  // The two empty cases differ: no optional means that the lookup did not read the switch, so it
  // is read now; an optional holding null means it was read and has no row, which settingOnFrom
  // handles.
  return read ? zandor::settings::settingOnFrom(s, *read) : zandor::settings::settingOn(s);
}
}  // namespace

// The sales return window takes this same list and removes fstr1 by its exact spelling, so a
// change here reaches returns as well.
QStringList TSAL_SellFrm::LineFields() {
  return {QStringLiteral("seq_no"),      QStringLiteral("order_no"),   QStringLiteral("fint4"),
          QStringLiteral("book_id"),     QStringLiteral("cost"),       QStringLiteral("number"),
          QStringLiteral("order_dated"), QStringLiteral("lastuptime"), QStringLiteral("tranflag"),
          QStringLiteral("fstr1"),       QStringLiteral("discount"),   QStringLiteral("lib_position"),
          QStringLiteral("lib_no"),      QStringLiteral("dremark"),    QStringLiteral("price"),
          QStringLiteral("number_j"),    QStringLiteral("isbn"),       QStringLiteral("book_name"),
          QStringLiteral("publish"),     QStringLiteral("author"),     QStringLiteral("order_line")};
}

TSAL_SellFrm::TSAL_SellFrm(QWidget* parent) : TTradeBillFrm(5, parent) {
  setObjectName(QStringLiteral("SAL_SellFrm"));
  setWindowTitle(QStringLiteral("销售批销单"));
  lblTitleName->setText(QStringLiteral("批销单"));
  NoPartyEntryMsg = QStringLiteral("请选择客户！");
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
                               {QStringLiteral("PUBLISH_DATE"), QStringLiteral("出版日期"), false},
                               {QStringLiteral("SELF_NO"), QStringLiteral("自编码"), false},
                               {QStringLiteral("ISBN_CLASS"), QStringLiteral("ISBN分类"), false},
                               {QStringLiteral("GOODS_CLASS"), QStringLiteral("商品类别"), false},
                               {QStringLiteral("BUSI_CLASS"), QStringLiteral("统计分类"), false},
                               {QStringLiteral("BOOK_SIZE"), QStringLiteral("开本"), false},
                               {QStringLiteral("BOOK_SET"), QStringLiteral("装帧"), false},
                               {QStringLiteral("PACK"), QStringLiteral("包册数"), false},
                               {QStringLiteral("TRANFLAG"), QStringLiteral("传输标记"), false},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("明细号"), false},
                               {QStringLiteral("FSTR1"), QStringLiteral("收订单号"), false}});
  Document()->addUnitNetPriceField();

  lblCredit = new QLabel(this);
  lblOwed = new QLabel(this);
  lblOwed->setStyleSheet(QStringLiteral("color: blue"));
  cbxSalesman = new QComboBox(this);
  cbxSalesman->setEnabled(false);
  HeadExtra->insertWidget(0, new QLabel(QStringLiteral("信用："), this));
  HeadExtra->insertWidget(1, lblCredit);
  HeadExtra->insertWidget(2, new QLabel(QStringLiteral("尚欠："), this));
  HeadExtra->insertWidget(3, lblOwed);
  HeadExtra->insertWidget(4, new QLabel(QStringLiteral("业务员："), this));
  HeadExtra->insertWidget(5, cbxSalesman);
  // The client's credit, debt and name are refreshed with the header, so choosing another client
  // shows that client's figures at once.
  connect(Document(), &BillDocument::headerChanged, this, &TSAL_SellFrm::ShowClient);
  connect(Document(), &BillDocument::stateChanged, this, [this] { cbxSalesman->setEnabled(Document()->isEditing()); });
  // Reacts to a choice by the user alone; the setCurrentText calls in ShowClient and FormShow do
  // not write to the header.
  connect(cbxSalesman, &QComboBox::textActivated, this, [this](const QString& name) {
    if (Document()->isEditing()) Document()->setHeaderValue(QStringLiteral("FSTR1"), name);
  });

  // the quantity/discount pop-up menu of the lines
  NComDiscount = new QAction(QStringLiteral("统一加折扣0.01"), this);
  NComNumber = new QAction(QStringLiteral("统一减折扣0.01"), this);
  connectValidated(NComDiscount, &QAction::triggered, this, &TSAL_SellFrm::NComDiscountClick);
  connectValidated(NComNumber, &QAction::triggered, this, &TSAL_SellFrm::NComNumberClick);
  // With this policy the grid shows its own actions as the context menu, so adding them below is
  // all the menu needs.
  DBGridEh1->setContextMenuPolicy(Qt::ActionsContextMenu);
  DBGridEh1->addAction(NComDiscount);
  DBGridEh1->addAction(NComNumber);

  acINVToSal = new QAction(QStringLiteral("转为出库单"), this);
  acINVToSal->setVisible(false);
  addAction(acINVToSal);
  connectValidated(acINVToSal, &QAction::triggered, this, &TSAL_SellFrm::acINVToSalExecute);

  // The action's object name is later handed on as the class of the window to open, here and for
  // the two other commands made this way.
  ToolButton7 = WaitingCommand(QStringLiteral("收款&Z"), QStringLiteral("TF_PubSalRece"));
  NYDFH = WaitingCommand(QStringLiteral("发货情况(根据销售收订单)"), QStringLiteral("TF_PubOrder_salFH"));
  acFFSell = new QAction(QStringLiteral("单个开单(分发发货)"), this);
  connectValidated(acFFSell, &QAction::triggered, this, &TSAL_SellFrm::acFFSellExecute);
  acFFSell->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  acShowwFF = WaitingCommand(QStringLiteral("显示未分发表"), QStringLiteral("TFPubPurOrderFF1"));
  acShowwFF->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
  acAutoinsertdetail = new QAction(QStringLiteral("自动插入收订明细(有库存才插入)"), this);
  acAutoinsertdetail->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
  acCopyBill = new QAction(QStringLiteral("收转批"), this);
  acCopyRow = new QAction(QStringLiteral("进转批"), this);
  acPack = new QAction(QStringLiteral("批转批"), this);
  acCopyBill1 = new QAction(QStringLiteral("调转批"), this);
  for (QAction* a : {ToolButton7, acCopyBill, acCopyRow, acPack, acCopyBill1}) ToolBar1->addAction(a);
  auto* tools = new QToolButton(this);
  tools->setText(QStringLiteral("工具"));
  tools->setPopupMode(QToolButton::InstantPopup);
  auto* toolMenu = new QMenu(tools);
  for (QAction* a : {NYDFH, acFFSell, acShowwFF, acAutoinsertdetail, acINVToSal}) toolMenu->addAction(a);
  tools->setMenu(toolMenu);
  ToolBar1->addWidget(tools);
  connect(ToolButton7, &QAction::triggered, this, [this] {
    zandor::settlement::RunDirectSettlement(this, ToolButton7->objectName(), QStringLiteral("ARP_RECEIVE_IN"));
  });
  connect(NYDFH, &QAction::triggered, this, [this] { zandor::ShowOrCreateForm(NYDFH->objectName(), parentWidget()); });
  connect(acShowwFF, &QAction::triggered, this,
          [this] { zandor::ShowOrCreateForm(acShowwFF->objectName(), parentWidget()); });

  BuildDocumentCommands();

  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// Binding the list can change what the box displays, so the text is kept aside and put back before
// ShowClient shows the header's value.
void TSAL_SellFrm::FormShow() {
  TTradeBillFrm::FormShow();
  const QString current = cbxSalesman->currentText();
  BindLookup(cbxSalesman, DM().OperatorList(true), QStringLiteral("operator_name"));
  cbxSalesman->setCurrentText(current);
  ShowClient();
}

// The bill's warehouse for stock and cost reads. When LIB_NO does not convert to a number, the
// window's default warehouse is used.
int TSAL_SellFrm::HeaderLibNo() const {
  bool ok = false;
  const int lib = Document()->header().value(QStringLiteral("LIB_NO")).toInt(&ok);
  return ok ? lib : DefaultBillLibNo;
}

// Fills the salesman and the client's figures from the header. Without a client code no account is
// read and both figures are blank.
void TSAL_SellFrm::ShowClient() {
  const BillRecord& h = Document()->header();
  cbxSalesman->setCurrentText(h.str(QStringLiteral("FSTR1")));
  const QString code = h.str(kClient).trimmed();
  const ClientAccount a = code.isEmpty() ? ClientAccount{} : reads_.client(code);
  lblCredit->setText(a.found ? a.creditLimit.toString(2) : QString());
  lblOwed->setText(a.found ? a.owed.toString(2) : QString());
  // For an unknown client the name box is left alone, so a message placed there is not wiped.
  if (a.found) dxDBEdtClientName->setText(a.name);
}

// Starts a sales bill for an operator holding SAL_SELL_IN. It is refused while the returns window
// is open, as that window refuses while this one is.
void TSAL_SellFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("SAL_SELL_IN"))) return;
  // sales bills and sales returns draw from one number series
  if (zandor::FindForm(QStringLiteral("TSAL_RejectFrm"))) {
    ShowWarning(QStringLiteral("销售退货单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭销售退货单再新增!"));
    return;
  }
  TTradeBillFrm::acInsertExecute();
  if (!Document()->isEditing()) return;
  // Entries taken for an earlier bill must not be matched against the books of the new one.
  takenSubscriptions_.clear();
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), QStringLiteral("0"));
  Document()->setHeaderValue(QStringLiteral("PAID"), QStringLiteral("0"));
  wwDBProvide->setFocus();
}

void TSAL_SellFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("SAL_SELL_MODI"))) return;
  // The same fresh start for a modified bill: entries left from an abandoned edit do not belong to
  // it.
  takenSubscriptions_.clear();
  TTradeBillFrm::acEditExecute();
}

// The client's totals are the database's: the header rules add a new bill,
// and move the difference of a modified one inside the save's transaction.
bool TSAL_SellFrm::acSaveExecute() {
  // The order matters: the open cell is committed first so that the checks see its value, credit
  // and stock are tested before anything is stored, and costs are computed from the final lines.
  // The two checks stop the save through RaiseError, which is why no result is tested.
  if (!Document()->isEditing()) return false;
  DBGridEh1->commitOpenEditor();
  CheckSaveHeader();  // stores the party as its record spells it
  CheckCredit();
  CheckStockOfBill();
  SetLineCosts();
  // Emptied before the save, so that a value found afterwards can only come from this attempt and
  // not from an earlier refusal.
  changedAllotment_.reset();
  const bool saved = TTradeBillFrm::acSaveExecute();
  // Shown again after the attempt because a stored bill changes what the client owes.
  ShowClient();
  // The refused bill shows the row as the register left it: its line (when
  // it still holds what was taken) and the figure the next save compares.
  if (!saved && changedAllotment_) {
    for (auto& t : takenSubscriptions_) {
      if (t.rowId != changedAllotment_->rowId) continue;
      const int row = Document()->lineOfBook(t.bookId);
      // The line is corrected only while it still holds the quantity taken. If 10 were taken and
      // the register now says 8, a line of 10 becomes 8, but a line the user changed to 6 stays 6.
      // The remembered quantity becomes 8 either way.
      if (row >= 0 && Document()->lineValue(row, QStringLiteral("NUMBER")).toLongLong() == t.quantity)
        Document()->setLineValue(row, QStringLiteral("NUMBER"), changedAllotment_->quantity);
      t.quantity = changedAllotment_->quantity;
    }
  }
  return saved;
}

// Compares the client's debt, with this bill's share in it, to the credit limit and stops the save
// when it is exceeded. The share comes from the net sum, the other fee and the amount paid.
void TSAL_SellFrm::CheckCredit() {
  const BillDocument* doc = Document();
  const QString client = doc->header().str(kClient).trimmed();
  const ClientAccount a = reads_.client(client);
  // A limit of zero means that no limit is checked.
  if (a.creditLimit.isZero()) return;
  const BillRecord& h = doc->header();
  const Decimal newShare =
      billShare(doc->totals().netSum, h.dec(QStringLiteral("OTHER_FEE")), h.dec(QStringLiteral("PAID")));
  // a modified bill is already in the amount owed of the client it was saved for
  Decimal savedShare;
  // The old share is worked out from the header as it was loaded. It stays empty for a new bill
  // and when the client was changed, because then the new client's debt does not include this bill
  // yet.
  const BillRecord& was = doc->originalHeader();
  if (doc->state() == EditState::Modify && was.str(kClient).trimmed() == client)
    savedShare = billShare(was.dec(QStringLiteral("MONEY_S")), was.dec(QStringLiteral("OTHER_FEE")),
                           was.dec(QStringLiteral("PAID")));
  if (creditExceeded(a, savedShare, newShare))
    RaiseError(QStringLiteral("对不起，客户的欠款已大于赊销额度，本单不能保存，请选另一客户或与管理员联系!"), wwDBProvide);
}

// The whole bill again: lines entered one by one each passed the check, but
// together, or after another workstation sold meanwhile, they may not.
void TSAL_SellFrm::CheckStockOfBill() {
  // Runs only where a shortage is refused. Where it merely warns, the warning was given at entry
  // and the save goes on.
  if (NoStockAlarm || !RefuseBeyondStock) return;
  const BillDocument* doc = Document();
  // what the bill takes of each book, then the stock of those that take
  // more, in one pass and one statement whatever the bill's length
  const QHash<long long, long long> increase = stockIncreases(*doc);
  QList<long long> rising;
  // Books whose quantity stayed the same or fell take nothing more from the stock and are not
  // asked about.
  for (auto it = increase.cbegin(); it != increase.cend(); ++it)
    if (it.value() > 0) rising << it.key();
  if (rising.isEmpty()) return;
  // What is left above the floor for each rising book, in the bill's warehouse. A book missing
  // from the answer counts as 0 below, so a rise in it is refused.
  const QHash<long long, long long> room = reads_.stockAboveFloor(rising, HeaderLibNo());
  for (int row = 0; row < doc->lineCount(); ++row) {
    if (doc->line(row).rec.isNull(kBook)) continue;
    const long long book = doc->line(row).rec.toLongLong(kBook);
    const long long wanted = increase.value(book);
    // wanted is the rise of the book over the whole bill, not of this row. With 5 more wanted and
    // 3 available, the first row holding the book is reported.
    if (wanted > 0 && room.value(book) < wanted) {
      // Moves the cursor to the line first, so the user sees which one the message means.
      DBGridEh1->setCurrentIndex(doc->index(row, 0));
      RaiseError(QStringLiteral("库存不足,此条记录不能开单！"), DBGridEh1);
    }
  }
}

// Cost of each line entered or changed in this edit, from the stock's
// purchase discount of the bill's warehouse (one statement for all of them).
void TSAL_SellFrm::SetLineCosts() {
  // Works in two passes: collect the rows that need a cost and their books, then read the
  // discounts once and write the costs. Untouched lines keep the cost stored with them, even if
  // the purchase discount has changed since.
  BillDocument* doc = Document();
  QList<int> rows;
  QList<long long> books;
  QSet<long long> asked;
  for (int row = 0; row < doc->lineCount(); ++row) {
    const BillLine& l = doc->line(row);
    if (l.rec.isNull(kBook)) continue;
    bool changed = l.isNew() || l.rec.isNull(QStringLiteral("COST"));
    // These three fields are compared with their loaded values, as the cost depends on them; a
    // changed selling discount does not call for a new cost.
    for (const QString& f : {kBook, kNumber, QStringLiteral("PRICE")})
      if (!changed && !sameValue(l.original.value(f), l.rec.value(f))) changed = true;
    if (!changed) continue;
    rows << row;
    const long long book = l.rec.toLongLong(kBook);
    // rows lists each changed line, books each book once, so two lines of one book ask for its
    // discount a single time.
    if (!asked.contains(book)) {
      asked.insert(book);
      books << book;
    }
  }
  if (rows.isEmpty()) return;
  const QHash<long long, Decimal> discount = reads_.costDiscounts(books, HeaderLibNo());
  for (int row : rows) {
    const BillLine& l = doc->line(row);
    const Decimal c = discount.value(l.rec.toLongLong(kBook));
    // Quantity times retail price times purchase discount: 10 copies at 25.00 with 0.60 cost
    // 150.0000. A line with a negative quantity gets a negative cost.
    const Decimal cost = Decimal::fromLongLong(l.rec.toLongLong(kNumber)) * l.rec.dec(QStringLiteral("PRICE")) * c;
    doc->setLineValue(row, QStringLiteral("COST"), cost.rounded(4).toString());
  }
}

// Judges a typed value while the line still holds the old one, which is how the old quantity can
// be read here. A quantity is decided by CheckQuantity alone; a discount may raise a warning and
// then goes on to the base class like the other fields.
bool TSAL_SellFrm::LineValueCheck(int row, const QString& field, const QVariant& value) {
  if (field == kNumber) {
    const long long oldQty = Document()->line(row).rec.toLongLong(kNumber);
    return CheckQuantity(row, oldQty, value.toLongLong());
  }
  if (field == kDiscount && !value.isNull()) CheckDiscount(row, Decimal::fromVariant(value));
  return TTradeBillFrm::LineValueCheck(row, field, value);
}

// Returns false when the quantity must not be taken; a mere warning returns true. Callers that
// already hold the stock and floor pass them in and save two reads. A line without a book passes
// unchecked.
bool TSAL_SellFrm::CheckQuantity(int row, long long oldQty, long long newQty, const std::optional<QVariant>& knownStock,
                                 const std::optional<QVariant>& knownFloor) {
  const BillRecord& line = Document()->line(row).rec;
  if (line.isNull(kBook)) return true;
  const long long book = line.toLongLong(kBook);
  // only a rise can run short; what the whole bill wants of the book counts
  if (!NoStockAlarm && newQty > oldQty) {
    // The new quantity stands in for the row's present one, and other lines of the same book are
    // counted too, so splitting a large quantity over two lines does not get round the stock.
    const long long increase = stockIncrease(*Document(), book, row, newQty);
    const long long stock = knownStock ? knownStock->toLongLong() : reads_.stock(book, HeaderLibNo());
    const long long floor = knownFloor ? knownFloor->toLongLong() : reads_.stockFloor(book);
    // With 20 in stock and a floor of 5, 15 may go out: a rise of 15 passes and one of 16 is
    // short.
    if (stock - floor < increase) {
      // Going from -3 to 0 is also a rise, but 0 takes no copies out, so it is not refused and
      // gets the warning at most.
      if (RefuseBeyondStock && newQty != 0) {
        ShowWarning(QStringLiteral("库存不足,此条记录不能开单！"));
        return false;
      }
      ShowWarning(QStringLiteral("库存报警! 出货量:") + QString::number(newQty) + QStringLiteral("  现有总库存只有:") +
                  QString::number(stock) + QStringLiteral(" 库存下限:") + QString::number(floor));
      return true;
    }
  }
  if (newQty < 0) {
    // A negative quantity is a return on a sales bill. It is compared with what the client bought:
    // with 4 sold, -6 warns because 4 is less than 6, and the line is accepted all the same.
    const long long sold = reads_.soldToClient(book, Document()->header().str(kClient));
    if (sold < -newQty)
      ShowWarning(QStringLiteral("退货数量超出批销单数量！ 退货:") + QString::number(newQty) + QStringLiteral(" 批销:") +
                  QString::number(sold) + QStringLiteral(" 请查看历史查询！"));
  }
  return true;
}

// The discount as stored (a typed 58 is 0.58) is compared, so a percentage
// below the purchase discount warns as well.
void TSAL_SellFrm::CheckDiscount(int row, const Decimal& discount) {
  const BillRecord& line = Document()->line(row).rec;
  // The comparison is made only when IsLowCostAllowed() returns true and the line has a book.
  if (!IsLowCostAllowed() || line.isNull(kBook)) return;
  Decimal purchase;
  // Stays silent when no purchase discount is found. With 0.60 on the purchase side, a selling
  // discount of 0.58 warns and 0.60 does not; the value is kept in both cases.
  if (reads_.purchaseDiscount(line.toLongLong(kBook), HeaderLibNo(), &purchase) && discount < purchase)
    ShowWarning(QStringLiteral("折扣低于进货折扣,请留意历史查询!"));
}

// Lists what the entry's lookup should read together with the book, so that BookLineAdded need not
// query each fact separately. The conditions follow the rules there; a fact left out is read by
// that method when it needs it.
QList<EntryProbe> TSAL_SellFrm::EntryProbes() const {
  QList<EntryProbe> probes;
  // the stock rule looks only at a line that starts with copies
  if (!NoStockAlarm && AppState().SelectedBookQty > 0)
    probes << EntryProbe{kStockFact, SellLineReads::stockSql(QStringLiteral("m.book_id")), {HeaderLibNo()}}
           << EntryProbe{kFloorFact, SellLineReads::stockFloorSql(QStringLiteral("m.book_id")), {}};
  probes << settingProbe(kOrderHintFact, zandor::settings::OrderNoHint);
  if (zandor::isFormRegistered(kCloseOut))
    probes << EntryProbe{kOpenOrderFact, SellLineReads::hasOpenOrderSql(QStringLiteral("m.book_id")),
                         {Document()->header().str(kClient).trimmed()}};
  probes << settingProbe(kReserveFact, zandor::settings::ClientIdStr)
         << EntryProbe{kReservedFact, SellLineReads::reservedClientsSql(QStringLiteral("m.book_id")), {}};
  return probes;
}

// Applies the rules for a new line in turn: stock, a customer order still open for the book, and
// books reserved for certain clients. Returning false turns the line down.
bool TSAL_SellFrm::BookLineAdded(int row) {
  BillDocument* doc = Document();
  const long long qty = doc->line(row).rec.toLongLong(kNumber);
  const long long book = doc->line(row).rec.toLongLong(kBook);
  const QString client = doc->header().str(kClient).trimmed();
  // what the entry's lookup read with the book, when the line comes from it
  auto fact = [&](const QString& name) { return SelectedBookFact(name, book); };
  // the line just added held nothing before
  if (!CheckQuantity(row, 0, qty, fact(kStockFact), fact(kFloorFact))) doc->setLineValue(row, kNumber, 0);
  if (copyingLines_) {
    // a copied line keeps its source's order; a refused quantity ends the copy
    if (doc->line(row).rec.toLongLong(kNumber) != qty) copyRefused_ = true;
    return !copyRefused_;
  }
  // The picker is offered when this switch is off and the window is registered.
  if (!switchOn(fact(kOrderHintFact), zandor::settings::OrderNoHint) && zandor::isFormRegistered(kCloseOut)) {
    // No value means that the lookup did not answer, and the database is asked instead; a known
    // false saves that query.
    const std::optional<bool> known = SelectedBookProbe(kOpenOrderFact, book);
    if (known ? *known : reads_.hasOpenOrder(book, client)) {
      // the picker receives the line and hands back the order and quantity
      QWidget* picker = zandor::CreateForm(kCloseOut, this);
      auto* dlg = qobject_cast<QDialog*>(picker);
      if (dlg) {
        // The picker is reached through named properties: BookId and ClientId go in; OrderNo,
        // OrderLine and Qty come back. A renamed property would not fail to compile but would read
        // as empty.
        dlg->setProperty("BookId", book);
        dlg->setProperty("ClientId", client);
        // Accepting without an order number leaves the line as it was typed, the same as
        // cancelling.
        if (dlg->exec() == QDialog::Accepted && !dlg->property("OrderNo").toString().isEmpty()) {
          doc->setLineValue(row, QStringLiteral("FSTR1"), dlg->property("OrderNo"));
          // Without a positive line number the order is still noted in FSTR1, but the link to one
          // of its lines stays unset.
          if (dlg->property("OrderLine").toLongLong() > 0)
            doc->setLineValue(row, QStringLiteral("ORDER_LINE"), dlg->property("OrderLine"));
          doc->setLineValue(row, kNumber, dlg->property("Qty"));
        }
      }
      // Stands outside the dialog test, so a created window that is no dialog is freed too;
      // deleting null does nothing.
      delete picker;
    }
  }
  const std::optional<QVariant> reserved = fact(kReservedFact);
  // Evaluated from left to right: the user is asked only when the switch is on and the book is
  // reserved for others. Answering no turns the line down.
  if (switchOn(fact(kReserveFact), zandor::settings::ClientIdStr) &&
      reservedForOthers(reserved ? reserved->toString() : reads_.reservedClients(book), client) &&
      !AskYesNo(QStringLiteral("资料未选这个客户,是否继续？"), QStringLiteral("是否继续？")))
    return false;
  return true;
}

// Asks once, then moves the discount of each line by the step, outside an edit not at all. Decimal
// arithmetic keeps the result exact: 0.58 plus 0.01 is stored as 0.59.
void TSAL_SellFrm::StepDiscounts(const Decimal& step, const QString& question) {
  BillDocument* doc = Document();
  if (!doc->isEditing() || !AskYesNo(question, QStringLiteral("提示"))) return;
  for (int row = 0; row < doc->lineCount(); ++row)
    doc->setLineValue(row, kDiscount, (Decimal::fromVariant(doc->lineValue(row, kDiscount)) + step).toString());
}

void TSAL_SellFrm::NComDiscountClick() {
  TTradeBillFrm::NComDiscountClick();
  StepDiscounts(Decimal::fromString(QStringLiteral("0.01")), QStringLiteral("统一加折扣0.01？"));
}

// The counterpart of NComDiscountClick: the same routine with a negative step, so 0.58 becomes
// 0.57.
void TSAL_SellFrm::NComNumberClick() {
  TTradeBillFrm::NComNumberClick();
  StepDiscounts(Decimal::fromString(QStringLiteral("-0.01")), QStringLiteral("统一减折扣0.01？"));
}

// Turns the saved bill shown into a stock-out bill. It does nothing, without a message, for an
// operator other than 01 or while a bill is being edited.
void TSAL_SellFrm::acINVToSalExecute() {
  if (AppState().OperatorID != QStringLiteral("01") || Document()->state() != EditState::Browse) return;
  const QString no = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (no.isEmpty()) return;
  const bool ok = zandor::sales::ConvertSaleToOutBill(no, AppState().OperatorName);
  if (!ok) {
    ShowWarning(QStringLiteral("转换不成功!"));
    return;
  }
  ShowInfo(QStringLiteral("转换成功!"));
  // The window looks up a bill afresh instead of reloading the number that was just converted.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  OpenBill();
}

