/*
 * Runs the goods-receipt window on top of the general trade-bill window: entry of lines,
 * conversion from orders, discounts, printing and the extra work at save. A line entered by hand
 * passes through BookLineAdded, which may open the two write-off dialogs; lines from a conversion
 * skip them while converting_ is set. Two lists carry facts from editing to saving: pendingSal_
 * holds customer-order write-offs, converted_ the order and book pairs taken over from a purchase
 * order. Qry_BookinfoAfterPost uses both in the save's transaction, and acSaveExecute empties them
 * once the save has succeeded.
 */
#include "purchasing/PUR_LoadingFrm.h"

#include "purchasing/PubPurDistribute.h"
#include "purchasing/PubPurOrderFF.h"

#include <QHeaderView>
#include <QSet>
#include <QMenu>
#include <QToolButton>

#include "documents/CatalogueWriteBack.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/StageTap.h"
#include "documents/PubOrderSel.h"
#include "purchasing/DirectSettleFrm.h"

using namespace zandor::documents;

namespace {
// Shared by the column list, the value checks, the discount command and the catalogue write-back,
// so that they all name the same line fields.
const QString kSellDiscount = QStringLiteral("SELL_DISCOUNT");
const QString kSellPrice = QStringLiteral("SELL_PRICE");
const QString kRetailPrice = QStringLiteral("RETAIL_PRICE");
const QString kDiscount = QStringLiteral("DISCOUNT");
}  // namespace

// FSTR1 is loaded here but has no column in the grid: it carries the purchase-order number that
// ties a line to its order.
QStringList TPUR_LoadingFrm::LineFields() {
  return {QStringLiteral("seq_no"),       QStringLiteral("order_no"),    QStringLiteral("fint4"),
          QStringLiteral("fint3"),        QStringLiteral("fint2"),       QStringLiteral("book_id"),
          QStringLiteral("DREMARK"),      QStringLiteral("lib_no"),      QStringLiteral("order_dated"),
          QStringLiteral("lastuptime"),   QStringLiteral("tranflag"),    QStringLiteral("fstr1"),
          QStringLiteral("lib_position"), QStringLiteral("number"),      QStringLiteral("discount"),
          QStringLiteral("price"),        QStringLiteral("sell_discount"), QStringLiteral("sell_price"),
          QStringLiteral("retail_price"), QStringLiteral("fstr2"),       QStringLiteral("fstr3"),
          QStringLiteral("number_j")};
}

TPUR_LoadingFrm::TPUR_LoadingFrm(QWidget* parent) : TTradeBillFrm(0, parent) {
  setObjectName(QStringLiteral("PUR_LoadingFrm"));
  setWindowTitle(QStringLiteral("采购进货单"));
  lblTitleName->setText(QStringLiteral("进货单"));
  NoPartyEntryMsg = QStringLiteral("请选择供应商！");
  NoSuchPartyMsg = QStringLiteral("--无此供应商代码--");
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("条码"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("单位"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("商品名称"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("零售价"), true},
                               {QStringLiteral("NUMBER_J"), QStringLiteral("件数"), true},
                               {QStringLiteral("NUMBER"), QStringLiteral("数量"), true},
                               {kDiscount, QStringLiteral("进货折扣"), true},
                               {kSellDiscount, QStringLiteral("批销折扣"), true},
                               {kSellPrice, QStringLiteral("零折(零售折扣)"), true},
                               {kRetailPrice, QStringLiteral("会员折(会员折扣)"), true},
                               {QStringLiteral("MONEY_M"), QStringLiteral("金额"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实收金额"), false},
                               {QStringLiteral("DISPRICE"), QStringLiteral("进货价"), false},
                               {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), true},
                               {QStringLiteral("CALPACK"), QStringLiteral("件数+零头"), false},
                               {QStringLiteral("CSPACK"), QStringLiteral("册数"), false},
                               {QStringLiteral("AUTHOR"), QStringLiteral("供应商"), false},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("老版本序号"), false},
                               {QStringLiteral("FINT3"), QStringLiteral("分发数量"), false},
                               {QStringLiteral("FINT2"), QStringLiteral("是否还做分发标记"), false},
                               {QStringLiteral("FSTR2"), QStringLiteral("备用1"), true},
                               {QStringLiteral("FSTR3"), QStringLiteral("备用2"), true}});
  Document()->addUnitNetPriceField();
  // Columns are hidden by their position in the list above, counted from 0. A column inserted
  // before this one shifts the 10 here and also the 8 and 9 in FormShow.
  DBGridEh1->setColumnHidden(10, true);  // the member discount

  DBEdtRespNo = new QLineEdit(this);
  HeadExtra->insertWidget(0, new QLabel(QStringLiteral("对方单号："), this));
  HeadExtra->insertWidget(1, DBEdtRespNo);
  connectValidated(DBEdtRespNo, &QLineEdit::editingFinished, this, &TPUR_LoadingFrm::RespNoEntered);
  // While the clerk is in the field, a header change must not overwrite what is being typed;
  // RespNoEntered takes the text over when editing finishes.
  connect(Document(), &BillDocument::headerChanged, this, [this] {
    if (!DBEdtRespNo->hasFocus()) DBEdtRespNo->setText(Document()->header().str(QStringLiteral("RESP_NO")));
  });
  connect(Document(), &BillDocument::stateChanged, this,
          [this] { DBEdtRespNo->setReadOnly(!Document()->isEditing()); });
  // Sets the starting state by hand, since the connection above acts only on the next change of
  // state.
  DBEdtRespNo->setReadOnly(true);

  btnSetDiscount = new QAction(QStringLiteral("折扣策略"), this);
  btnSetDiscount->setToolTip(QStringLiteral("批量获取折扣策略"));
  ToolBar1->addAction(btnSetDiscount);
  connectValidated(btnSetDiscount, &QAction::triggered, this, &TPUR_LoadingFrm::btnSetDiscountClick);

  // commands whose windows come with later work
  acCopyBill = WaitingCommand(QStringLiteral("报转进"), QStringLiteral("TFPubOrderSel"));
  acCopyRow = WaitingCommand(QStringLiteral("批转进"), QStringLiteral("TFPubOrderSel"));
  acPay = WaitingCommand(QStringLiteral("付款"), QStringLiteral("TF_PubPurPay"));
  acReceiptStatus = WaitingCommand(QStringLiteral("收货情况(根据采购报订单)"), QStringLiteral("TF_PubOrder_PurSH"));
  for (QAction* a : {acCopyBill, acCopyRow, acPay}) ToolBar1->addAction(a);
  connectValidated(acCopyBill, &QAction::triggered, this, &TPUR_LoadingFrm::acCopyBillExecute);
  connectValidated(acCopyRow, &QAction::triggered, this, &TPUR_LoadingFrm::acCopyRowExecute);
  connect(acPay, &QAction::triggered, this, [this] {
    zandor::settlement::RunDirectSettlement(this, acPay->objectName(), QStringLiteral("ARP_PAYMENT_IN"));
  });
  connect(acReceiptStatus, &QAction::triggered, this, [this] {
    // The status window is reached by its form name, and its method is looked up at run time.
    // Renaming SetReceiptWindow there would still compile but cut this link.
    QWidget* w = zandor::ShowOrCreateForm(acReceiptStatus->objectName(), parentWidget());
    // the status window adds to this receipt
    if (w) QMetaObject::invokeMethod(w, "SetReceiptWindow", Q_ARG(QWidget*, this));
  });
  acOrderFF = new QAction(QStringLiteral("分发"), this);
  acOrderFF->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  connect(acOrderFF, &QAction::triggered, this, [this] { acOrderFFExecute(); });
  // 进货分发 of the receipt shown: its lines to the customers who ordered them
  acDistribute = new QAction(QStringLiteral("进货分发"), this);
  // The distribution window is handed nothing but the bill number, so the receipt must be in
  // Browse state and have one; lines still being edited would not reach it. The right is checked
  // after that, before the window is opened or created.
  connect(acDistribute, &QAction::triggered, this, [this] {
    const QString no = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
    if (Document()->state() != zandor::EditState::Browse || no.isEmpty()) {
      ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
      return;
    }
    if (!CheckRight(QStringLiteral("PUR_ORDER_IN"))) return;
    if (auto* w = qobject_cast<TF_PubpurDistribute*>(zandor::ShowOrCreateForm(QStringLiteral("TF_PubpurDistribute"),
                                                                              parentWidget())))
      w->ShowReceipt(no);
  });
  auto* tools = new QToolButton(this);
  tools->setText(QStringLiteral("工具"));
  tools->setPopupMode(QToolButton::InstantPopup);
  auto* toolMenu = new QMenu(tools);
  toolMenu->addAction(acReceiptStatus);
  toolMenu->addAction(acOrderFF);
  toolMenu->addAction(acDistribute);
  tools->setMenu(toolMenu);
  ToolBar1->addWidget(tools);

  // the print formats
  acPrintStandard = new QAction(QStringLiteral("标准单据预览"), this);
  acPrintDetail = new QAction(QStringLiteral("详细单据预览"), this);
  acPrintA4Half = new QAction(QStringLiteral("A4一半打印格式"), this);
  auto* prints = new QToolButton(this);
  prints->setText(QStringLiteral("打印格式"));
  prints->setPopupMode(QToolButton::InstantPopup);
  auto* printMenu = new QMenu(prints);
  for (auto [a, name] : {std::pair{acPrintStandard, "采购进货单1"}, std::pair{acPrintDetail, "采购进货单2"},
                         std::pair{acPrintA4Half, "A4一半右采购进货单1"}}) {
    printMenu->addAction(a);
    // The template name is copied into the lambda as a QString, because the loop's own variables
    // are gone by the time the action is triggered.
    connect(a, &QAction::triggered, this,
            [this, t = QString::fromUtf8(name)] { runValidated([this, t] { PrintWith(t); }); });
  }
  prints->setMenu(printMenu);
  ToolBar1->addWidget(prints);
  connect(Document(), &BillDocument::stateChanged, this, [this, prints] { prints->setEnabled(!Document()->isEditing()); });

  lblLastLoad = new QLabel(this);
  // Inserting at count() - 1 keeps the panel's last item last. With 3 items the caption goes to
  // index 2 and the value label to index 3, so the two stand in reading order.
  LinePanel->insertWidget(LinePanel->count() - 1, new QLabel(QStringLiteral("最后进货时间："), this));
  LinePanel->insertWidget(LinePanel->count() - 1, lblLastLoad);

  // The first bill is opened at the very end, so that signals raised while it loads find the
  // widgets and connections made above.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// The setting is read each time the window is shown, so a change to it takes effect at the next
// showing. It governs the wholesale and retail discount columns; the member discount stays hidden
// either way.
void TPUR_LoadingFrm::FormShow() {
  TTradeBillFrm::FormShow();
  const bool show = zandor::settings::settingOn(zandor::settings::PurDiscount);
  DBGridEh1->setColumnHidden(8, !show);
  DBGridEh1->setColumnHidden(9, !show);
}

void TPUR_LoadingFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("PUR_LOADING_IN"))) return;
  // receipts and returns draw from one number series
  if (zandor::FindForm(QStringLiteral("TPUR_RejectFrm"))) {
    ShowWarning(QStringLiteral("采购退货单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭采购退货单再新增!"));
    return;
  }
  // Both lists belong to one edit of one bill. What an abandoned edit left behind has to go before
  // the new bill starts, or its save could act on it.
  converted_.clear();
  pendingSal_.clear();
  TTradeBillFrm::acInsertExecute();
  // The base method returns nothing, so the document's state tells whether a new bill was really
  // started; the header defaults are set only then. CTYPE L marks the bill as a goods receipt, the
  // kind the distribution lists ask for.
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), QStringLiteral("0"));
  wwDBProvide->setFocus();
}

// Write-offs left from an edit that was not saved are dropped first; otherwise this edit's save
// could add them to the customer orders.
void TPUR_LoadingFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("PUR_LOADING_MODI"))) return;
  pendingSal_.clear();
  TTradeBillFrm::acEditExecute();
}

// When the save is refused both lists stay, so the clerk can correct the bill and save again
// without repeating the write-offs. After a success they must go, or the next save would raise the
// order counters a second time.
bool TPUR_LoadingFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  CheckSaveHeader();
  if (!TTradeBillFrm::acSaveExecute()) return false;
  pendingSal_.clear();
  converted_.clear();
  return true;
}

// Stores the other party's bill number in the header, an empty entry as null, and then looks for
// another bill with the same number. A match only warns: the value is already set and stays.
void TPUR_LoadingFrm::RespNoEntered() {
  if (!Document()->isEditing()) return;
  const QString resp = DBEdtRespNo->text().trimmed();
  Document()->setHeaderValue(QStringLiteral("RESP_NO"), resp.isEmpty() ? QVariant() : QVariant(resp));
  if (resp.isEmpty()) return;
  // any receipt-family bill (receipts, returns, other inbound) but this one
  TbtAdoQuery q;
  // A bill being modified is left out by the number it was loaded with, so it does not report
  // itself as a duplicate.
  if (q.OpenSQL(QStringLiteral("select 1 from pur_loadmaster where resp_no = ? and order_no <> ? limit 1"),
                QVariantList{resp, Document()->state() == EditState::Modify
                                       ? Document()->originalHeader().str(QStringLiteral("ORDER_NO"))
                                       : QStringLiteral("")}) &&
      !q.eof())
    ShowWarning(QStringLiteral("请注意，此对方单号已存在，请留意此单据已录入过!"));
}

// The three sale-side discounts only have to pass CheckNumberText; the base class's check is not
// run for them. The other fields go to the base check.
bool TPUR_LoadingFrm::LineValueCheck(int row, const QString& field, const QVariant& value) {
  if (field == kSellDiscount || field == kSellPrice || field == kRetailPrice)
    return zandor::purchasing::CheckNumberText(value);
  return TTradeBillFrm::LineValueCheck(row, field, value);
}

// The customer orders this receipt served, then the catalogue write-back
// (documents/CatalogueWriteBack), in the save's transaction.
bool TPUR_LoadingFrm::Qry_BookinfoAfterPost(QSqlDatabase db, const QList<BillLine>& lines) {
  // Runs first because a refused conversion makes the rest pointless. The write-offs of deleted
  // lines are then given back before new ones are added: the give-back finds order lines by
  // receipt number, and afterwards it would also lower lines that this save had just stamped with
  // that number.
  if (!CheckConvertedOrders(db, lines)) return false;
  TbtAdoQuery q(db);
  // saved lines deleted in this edit give their customer-order write-offs back
  for (const BillRecord& gone : Document()->deletedLines())
    if (!zandor::purchasing::giveBackCustomerWriteOffs(db, Document()->originalHeader().str(QStringLiteral("ORDER_NO")).trimmed(),
                                                       gone.toLongLong(QStringLiteral("BOOK_ID")),
                                                       gone.toLongLong(QStringLiteral("NUMBER"))))
      return false;
  QSet<qlonglong> books;
  for (const BillLine& l : lines) books.insert(l.rec.toLongLong(QStringLiteral("BOOK_ID")));
  // The receipt number is taken from the saved lines, since the dialogs ran before the save. The
  // update adds to inqty in the database instead of writing the figure the dialog showed: if
  // another receipt has raised it from 3 to 5 meanwhile, writing off 4 gives 9, not 7. purno is
  // what giveBackCustomerWriteOffs looks for later.
  if (!pendingSal_.isEmpty() && !lines.isEmpty()) {
    const QString receipt = lines.first().rec.str(QStringLiteral("ORDER_NO"));
    for (const zandor::purchasing::PendingWriteOff& w : pendingSal_)
      // a line added and deleted again before the save writes nothing off
      if (books.contains(w.bookId) && !q.RunSQLMsg(QStringLiteral("update sal_orderdetail set inqty = inqty + ?, purno = ? "
                                      "where order_no = ? and seq_no = ? and book_id = ?"),
                       {w.qty, receipt, w.orderNo, w.seqNo, w.bookId}))
        return false;
  }
  // Comes last, and its result decides the whole step. The sale-side fields are paired with their
  // own names in lower case, the purchase discount with in_price.
  return WriteBackToCatalogue(db, lines,
                              {{kSellDiscount, QStringLiteral("sell_discount")},
                               {kSellPrice, QStringLiteral("sell_price")},
                               {kRetailPrice, QStringLiteral("retail_price")},
                               {kDiscount, QStringLiteral("in_price")}});
}

// Recalculates the three sale-side discounts of each line from its purchase discount and the class
// of its book. The purchase discount itself is only read.
void TPUR_LoadingFrm::btnSetDiscountClick() {
  BillDocument* doc = Document();
  if (doc->lineCount() == 0) return;
  // on a bill that is only shown nothing can change
  if (!doc->isEditing()) {
    ShowWarning(QStringLiteral("此功能需在编辑状态操作！"));
    return;
  }
  const Decimal memberOff = GetMemberDiscount();
  bool allTaken = true;
  TbtAdoQuery q;
  for (int row = 0; row < doc->lineCount(); ++row) {
    const QVariant book = doc->lineValue(row, QStringLiteral("BOOK_ID"));
    // A line without a book has no class to look up and keeps its discounts.
    if (book.isNull()) continue;
    QString cls;
    // A book that is not found leaves the class empty, and the rule is then asked with that.
    if (q.OpenSQL(QStringLiteral("select busi_class from bas_bookinfo where book_id = ?"), QVariantList{book}) &&
        !q.eof())
      cls = q.str(QStringLiteral("busi_class"));
    const Decimal cost = Decimal::fromVariant(doc->lineValue(row, kDiscount));
    const Decimal retail = CalcDiscountByRule(QStringLiteral("0"), cls, cost);
    const Decimal wholesale = CalcDiscountByRule(QStringLiteral("2"), cls, cost);
    // a value the line refuses has shown its reason; success is not claimed then
    allTaken = doc->setLineValue(row, kSellDiscount, wholesale.toString()) && allTaken;
    // setLineValue stands before && so that it runs even after an earlier refusal; the other way
    // round, one refused value would leave all later lines unchanged.
    allTaken = doc->setLineValue(row, kSellPrice, retail.toString()) && allTaken;
    // The member discount is derived from the retail one: a retail value of 85 and a member
    // reduction of 5 give 80.
    allTaken = doc->setLineValue(row, kRetailPrice, (retail - memberOff).toString()) && allTaken;
  }
  if (allTaken) ShowInfo(QStringLiteral("操作成功!"));
}

void TPUR_LoadingFrm::acPrintExecute() { PrintWith(QStringLiteral("采购进货单1")); }

void TPUR_LoadingFrm::PrintWith(const QString& templateName) {
  // the purchase footer sentence (SYS_CONFIG purretail) goes with every format
  BillReportOptions options;
  options.extra.insert(QStringLiteral("footer"),
                       std::make_shared<zandor::platform::TableDataset>(zandor::platform::TableDataset::fromRecord(
                           {{QStringLiteral("VALUE1"), zandor::settings::settingText(zandor::settings::PurRetail)}})));
  PrintTemplate(templateName, options);
}

// Can be called before the constructor has created the label, hence the null test. A line without
// a last receipt time shows an empty text, because an invalid date formats to nothing.
void TPUR_LoadingFrm::ShowCurrentLine() {
  zandor::TimedStage stage("current line");
  TTradeBillFrm::ShowCurrentLine();
  if (!lblLastLoad) return;
  const QModelIndex cur = DBGridEh1->currentIndex();
  const bool have = cur.isValid() && cur.row() < Document()->lineCount();
  lblLastLoad->setText(have ? Document()->lineValue(cur.row(), QStringLiteral("FTIME1")).toDateTime().toString(
                                  QStringLiteral("yyyy/MM/dd hh:mm"))
                            : QString());
}

// The chosen number goes through the application-wide SelOrderNo, which therefore changes even
// when the choice was cancelled; an empty number ends the command.
void TPUR_LoadingFrm::acCopyBillExecute() {
  if (Document()->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("请先将当前单据存盘或取消"));
    return;
  }
  const ConversionSpec& spec = conversion::kOrderToReceipt;
  AppState().SelOrderNo = ChooseSourceBill(spec.tag, spec.caption, this);
  if (!AppState().SelOrderNo.isEmpty()) ConvertFromOrder(AppState().SelOrderNo);
}

// Takes over a whole purchase order and remembers which order and book pairs came from it.
// converting_ is reset before the result is tested, or a failed conversion would leave it set and
// lines entered by hand afterwards would get no dialogs.
bool TPUR_LoadingFrm::ConvertFromOrder(const QString& orderNo) {
  converting_ = true;
  const bool ok = ConvertSourceBillNo(*this, conversion::kOrderToReceipt, orderNo);
  converting_ = false;
  if (!ok) return false;
  // Goes through all lines of the bill. One without an order number adds a pair with an empty
  // order, which does no harm, as CheckConvertedOrders passes over lines without an order.
  for (int row = 0; row < Document()->lineCount(); ++row)
    converted_.insert({Document()->lineValue(row, QStringLiteral("FSTR1")).toString(),
                       Document()->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong()});
  return true;
}

// Adds one line for a given order without opening the write-off dialogs. It counts on AddBookLine
// putting the new line at the end and sets quantity, discount and order number there; a null
// discount leaves the one the line came with.
bool TPUR_LoadingFrm::AddOrderLine(qlonglong book, long long qty, const QVariant& discount, const QString& orderNo) {
  if (!Document()->isEditing()) return false;
  converting_ = true;
  const bool ok = AddBookLine(book, qty);
  converting_ = false;
  if (!ok) return false;
  const int row = Document()->lineCount() - 1;
  Document()->setLineValue(row, QStringLiteral("NUMBER"), qty);
  if (!discount.isNull()) Document()->setLineValue(row, QStringLiteral("DISCOUNT"), discount);
  Document()->setLineValue(row, QStringLiteral("FSTR1"), orderNo);
  return true;
}

// converting_ is set here too, so that each converted line does not stop at the write-off dialogs.
void TPUR_LoadingFrm::acCopyRowExecute() {
  converting_ = true;
  ConvertSourceBill(*this, conversion::kSaleToReceipt);
  converting_ = false;
}

namespace {
// These names link the two sides: EntryProbes registers a probe under each, and BookLineAdded asks
// for its answer by the same name.
const QString kOpenPurchaseOrders = QStringLiteral("open_purchase_orders");
const QString kOpenCustomerOrders = QStringLiteral("open_customer_orders");
}  // namespace

// Lets the book lookup answer beforehand whether there are open orders. m.book_id refers to the
// book row of the surrounding query, so the supplier is the one value bound for purchase orders
// and the customer probe binds none.
QList<zandor::documents::EntryProbe> TPUR_LoadingFrm::EntryProbes() const {
  return {{kOpenPurchaseOrders, zandor::purchasing::hasOpenPurchaseOrdersSql(QStringLiteral("m.book_id")),
           {wwDBProvide->text().trimmed()}},
          {kOpenCustomerOrders, zandor::purchasing::hasOpenCustomerOrdersSql(QStringLiteral("m.book_id")), {}}};
}

// Offers the open orders of a newly entered book, purchase orders first, then customer orders.
// Cancelling either dialog still returns true: the line stays on the bill and just gets no
// write-off from that dialog.
bool TPUR_LoadingFrm::BookLineAdded(int row) {
  if (!TTradeBillFrm::BookLineAdded(row)) return false;
  // converted lines write their order off through FSTR1 instead
  if (converting_) return true;
  BillDocument* doc = Document();
  const qlonglong book = doc->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong();
  // the entry's lookup may have found already that there is nothing to offer
  const bool noPurchaseOrders = SelectedBookProbe(kOpenPurchaseOrders, book) == false;
  // Only an answer of false skips a query. In other cases the list is read, and an empty list
  // opens no dialog.
  const bool noCustomerOrders = SelectedBookProbe(kOpenCustomerOrders, book) == false;
  if ((noPurchaseOrders && noCustomerOrders) || zandor::settings::settingOn(zandor::settings::OrderNoHint)) return true;
  const QString publish = doc->lineValue(row, QStringLiteral("PUBLISH")).toString();
  const QString title = doc->lineValue(row, QStringLiteral("BOOK_NAME")).toString();
  const QString price = doc->lineValue(row, QStringLiteral("PRICE")).toString();
  const auto poRows = noPurchaseOrders ? QList<zandor::purchasing::OpenOrderLine>()
                          : zandor::purchasing::openPurchaseOrderLines(book, wwDBProvide->text());
  if (!poRows.isEmpty()) {
    TF_puborder_logoffpur d(poRows, publish, title, price, doc->lineValue(row, QStringLiteral("NUMBER")).toLongLong(),
                            this);
    // The confirmed quantity is put on the line before the customer part reads it back. If 10 were
    // entered and 8 confirmed here, the second dialog starts from 8.
    if (d.exec() == QDialog::Accepted && !d.SelectedOrder().isEmpty()) {
      doc->setLineValue(row, QStringLiteral("FSTR1"), d.SelectedOrder());
      doc->setLineValue(row, QStringLiteral("NUMBER"), d.Quantity());
    }
  }
  auto coRows = noCustomerOrders ? QList<zandor::purchasing::OpenOrderLine>()
                     : zandor::purchasing::openCustomerOrderLines(book);
  // another shop's customer order is written off at that shop only (its
  // lines are its own and would not travel back from here): not offered
  QSet<QString> foreignOrders;
  // An order already found to be foreign is not looked up again for its next line. The lines are
  // dropped only after the loop, because removing them inside it would upset the iteration.
  for (const auto& o : coRows) {
    TbtAdoQuery q;
    if (!foreignOrders.contains(o.orderNo) &&
        q.OpenSQL(QStringLiteral("select 1 from sal_ordermaster where order_no = ? and zandor_other_site(store_no1)"),
                  {o.orderNo}) &&
        !q.eof())
      foreignOrders.insert(o.orderNo);
  }
  coRows.removeIf([&](const zandor::purchasing::OpenOrderLine& o) { return foreignOrders.contains(o.orderNo); });
  if (!coRows.isEmpty()) {
    TF_puborder_logoffpur_sal d(coRows, publish, title, price,
                                doc->lineValue(row, QStringLiteral("NUMBER")).toLongLong(), this);
    // Nothing reaches the customer orders yet. The write-offs join those of earlier lines in
    // pendingSal_ and wait for Qry_BookinfoAfterPost.
    if (d.exec() == QDialog::Accepted) {
      doc->setLineValue(row, QStringLiteral("NUMBER"), d.Quantity());
      pendingSal_ += d.WriteOffs();
    }
  }
  return true;
}

// Two clerks may convert the same order at once; both see the same
// outstanding quantity. The receipt's write-off runs in the save's
// transaction (the line trigger raises INQTY and holds the order line's row
// lock until commit), so the second save sees the first one's quantity and
// is refused instead of receiving the same outstanding quantity twice.
bool TPUR_LoadingFrm::CheckConvertedOrders(QSqlDatabase db, const QList<BillLine>& lines) {
  if (converted_.isEmpty()) return true;
  TbtAdoQuery q(db);
  // Only lines whose order and book came from a conversion are checked, and only with a quantity
  // above 0.
  for (const BillLine& l : lines) {
    const QString order = l.rec.str(QStringLiteral("FSTR1")).trimmed();
    const qlonglong book = l.rec.value(QStringLiteral("BOOK_ID")).toLongLong();
    if (order.isEmpty() || !converted_.contains({order, book})) continue;
    if (l.rec.value(QStringLiteral("NUMBER")).toLongLong() <= 0) continue;
    // A saved line with the same quantity and order as before receives nothing new in this save,
    // so it is not held against the order.
    if (!l.isNew() && sameValue(l.original.value(QStringLiteral("NUMBER")), l.rec.value(QStringLiteral("NUMBER"))) &&
        sameValue(l.original.value(QStringLiteral("FSTR1")), l.rec.value(QStringLiteral("FSTR1"))))
      continue;
    // The sums span all lines of the order for this book, because the pair remembered at
    // conversion holds no line number. Without a matching line both sums are 0 and the check
    // passes.
    if (!q.OpenSQLMsg(QStringLiteral("select coalesce(sum(number), 0) as number, coalesce(sum(inqty), 0) as inqty "
                                     "from pur_orderdetail where order_no = ? and book_id = ?"),
                      {order, book}))
      return false;
    // The counter already includes this receipt. Example: 10 ordered, two clerks convert all 10;
    // the first save brings inqty to 10, which passes as equal, and the second brings it to 20,
    // which is above 10 and refused.
    if (q.toLongLong(QStringLiteral("inqty")) > q.toLongLong(QStringLiteral("number"))) {
      ShowWarning(QStringLiteral("报订单") + order + QStringLiteral("的《") + l.rec.str(QStringLiteral("BOOK_NAME")) +
                  QStringLiteral("》已由其他进货单收货，未到数量不足，请重新转单!"));
      return false;
    }
  }
  return true;
}

void TPUR_LoadingFrm::acOrderFFExecute() {
  BillDocument* doc = Document();
  const int row = DBGridEh1->currentIndex().row();
  // Without a selected line the row is -1 and the command does nothing. A line with a negative
  // quantity is passed over just as quietly; 0 is let through.
  if (row < 0 || row >= doc->lineCount()) return;
  const long long qty = doc->lineValue(row, QStringLiteral("NUMBER")).toLongLong();
  if (qty < 0) return;
  TFPubPurOrderFF dialog(this);
  dialog.SetLine(doc->lineValue(row, QStringLiteral("ISBN")).toString(),
                 doc->lineValue(row, QStringLiteral("BOOK_NAME")).toString(),
                 doc->lineValue(row, QStringLiteral("PRICE")).toString(),
                 doc->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong(), qty);
  dialog.exec();
}
