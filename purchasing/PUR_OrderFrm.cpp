/*
 * Builds the purchase order window on top of TTradeBillFrm and adds what an order needs around the
 * shared bill handling. The constructor sets the texts, grid columns, toolbar and print menu, then
 * opens a bill, so the window starts with something to show. Insert and edit check a right before
 * handing over to the base class. Save first settles the supplier code and the received quantities
 * in Document(), which the base save then works from. Conversion and statistics commands pass this
 * form to shared pickers, which work on it directly.
 */
#include "purchasing/PUR_OrderFrm.h"

#include <QMenu>
#include <QToolButton>

#include "documents/BillLinePicker.h"
#include "documents/PubOrderSel.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"

using namespace zandor::documents;

// Names the line fields handed to SetLineFields. Grid columns such as ISBN, BOOK_NAME and MONEY_M
// are not among them, so a new column needs an entry here only if it is a field of the order line
// itself.
QStringList TPUR_OrderFrm::LineFields() {
  return {QStringLiteral("order_no"),    QStringLiteral("seq_no"),     QStringLiteral("book_id"),
          QStringLiteral("fint4"),       QStringLiteral("number"),     QStringLiteral("inqty"),
          QStringLiteral("order_dated"), QStringLiteral("dremark"),    QStringLiteral("lastuptime"),
          QStringLiteral("tranflag"),    QStringLiteral("discount"),   QStringLiteral("price"),
          QStringLiteral("lib_no")};
}

TPUR_OrderFrm::TPUR_OrderFrm(QWidget* parent) : TTradeBillFrm(3, parent) {
  setObjectName(QStringLiteral("PUR_OrderFrm"));
  setWindowTitle(QStringLiteral("采购报订单"));
  lblTitleName->setText(QStringLiteral("报订单"));
  NoPartyEntryMsg = QStringLiteral("请选择供应商！");
  NoSuchPartyMsg = QStringLiteral("--无此供应商代码--");
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("条码"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("单位"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("商品名称"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("价格"), false},
                               {QStringLiteral("NUMBER"), QStringLiteral("报订数量"), true},
                               {QStringLiteral("DISCOUNT"), QStringLiteral("进货折扣"), true},
                               {QStringLiteral("MONEY_M"), QStringLiteral("金额"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实收金额"), false},
                               {QStringLiteral("INQTY"), QStringLiteral("已收数量"), false},
                               {QStringLiteral("AUTHOR"), QStringLiteral("供应商"), false},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true},
                               {QStringLiteral("CLIENT_ID"), QStringLiteral("主要供应商"), false},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("老版本序号"), false}});

  // For the three statistics commands the window class given here is repeated in the click handler
  // below; change both together.
  acCopyBill = WaitingCommand(QStringLiteral("收转报"), QStringLiteral("TFPubOrderSel"));
  acCopyBill->setToolTip(QStringLiteral("进转报"));
  acStat1 = WaitingCommand(QStringLiteral("统计1"), QStringLiteral("TFAnalyBook1"));
  acStat1->setToolTip(QStringLiteral("图书品种统计"));
  acStat2 = WaitingCommand(QStringLiteral("统计2"), QStringLiteral("TFAnalyOrder1"));
  acStat2->setToolTip(QStringLiteral("订货统计"));
  acStat3 = WaitingCommand(QStringLiteral("统计3"), QStringLiteral("TINVJXCNew_1"));
  acStat3->setToolTip(QStringLiteral("进销存报表"));
  for (QAction* a : {acCopyBill, acStat1, acStat2, acStat3}) ToolBar1->addAction(a);
  connectValidated(acCopyBill, &QAction::triggered, this, &TPUR_OrderFrm::acCopyBillExecute);
  connect(acStat1, &QAction::triggered, this,
          [this] { StatisticsClick(QStringLiteral("ANALY_BOOK"), QStringLiteral("TFAnalyBook1")); });
  connect(acStat2, &QAction::triggered, this,
          [this] { StatisticsClick(QStringLiteral("ANALY_ORDER"), QStringLiteral("TFAnalyOrder1")); });
  connect(acStat3, &QAction::triggered, this,
          [this] { StatisticsClick(QStringLiteral("BILL_LIST"), QStringLiteral("TINVJXCNew_1")); });

  // The two print actions are made here, while acBillOutMDL and acBillOutExcel are inherited
  // members, so they must exist before the menu is filled.
  acPrintStandard = new QAction(QStringLiteral("标准单据预览"), this);
  acPrintSupplier = new QAction(QStringLiteral("含供应商格式(辅助退货)"), this);
  PrintMenu = new QMenu(this);
  PrintMenu->addAction(acPrintStandard);
  PrintMenu->addAction(acPrintSupplier);
  // the order's lines leave as the returns' do: the exchange file and a workbook
  PrintMenu->addSeparator();
  PrintMenu->addAction(acBillOutMDL);
  PrintMenu->addAction(acBillOutExcel);
  auto* printButton = new QToolButton(this);
  printButton->setText(QStringLiteral("打印格式"));
  // The button has no action of its own: a click opens the menu straight away.
  printButton->setPopupMode(QToolButton::InstantPopup);
  printButton->setMenu(PrintMenu);
  ToolBar1->addWidget(printButton);
  connect(acPrintStandard, &QAction::triggered, this,
          [this] { runValidated([this] { PrintTemplate(QStringLiteral("采购报订单")); }); });
  connect(acPrintSupplier, &QAction::triggered, this,
          [this] { runValidated([this] { PrintTemplate(QStringLiteral("采购报订单含供应商")); }); });

  // LocateBill comes before OpenBill because it picks the bill to be opened.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// The editing test stands first, so during an edit the right is not even checked and the current
// order stays untouched.
void TPUR_OrderFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("PUR_ORDER_IN"))) return;
  TTradeBillFrm::acInsertExecute();
  // The base method returns nothing, so the editing state is the one sign that a new order really
  // began; without it the focus stays where it was.
  if (!Document()->isEditing()) return;
  wwDBProvide->setFocus();
}

void TPUR_OrderFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("PUR_ORDER_MODI"))) return;
  TTradeBillFrm::acEditExecute();
}

// Committing the open cell editor comes first, so that a quantity still being typed reaches the
// document before the save. A result of false means that no order was being edited, that the
// supplier was refused, or that the base save failed. Only a null INQTY becomes 0: on an edited
// order a line with 5 already received keeps its 5.
bool TPUR_OrderFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  DBGridEh1->commitOpenEditor();
  // an order has no warehouse or other-fee check, only a usable supplier
  const QString party = DM().RecordCode(QStringLiteral("bas_provide"), QStringLiteral("client_no"), wwDBProvide->text());
  // An empty code ends the save before the header is touched; the order stays in editing and the
  // user can correct the supplier at once.
  if (party.isEmpty()) {
    ShowMsgBox(QStringLiteral("--无此供应商代码--"), QStringLiteral("信息"), 2);
    wwDBProvide->setFocus();
    return false;
  }
  // The code found by the lookup replaces the typed text and goes into the header too, so the
  // screen and the saved order agree.
  wwDBProvide->setText(party);
  Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), party);
  // lines of an order start with nothing received
  for (int row = 0; row < Document()->lineCount(); ++row)
    if (Document()->lineValue(row, QStringLiteral("INQTY")).isNull())
      Document()->setLineValue(row, QStringLiteral("INQTY"), 0);
  return TTradeBillFrm::acSaveExecute();
}

void TPUR_OrderFrm::StatisticsClick(const QString& right, const QString& windowClass) {
  OpenBillLinePicker(*this, right, windowClass);
}

// The conversion constant decides which kind of source bill is offered and how it is turned into
// an order.
void TPUR_OrderFrm::acCopyBillExecute() {
  zandor::documents::ConvertSourceBill(*this, zandor::documents::conversion::kCustomerOrderToPurchaseOrder);
}

// Uses the same template as acPrintStandard, so both commands give the same layout; a renamed
// template must be changed in both places.
void TPUR_OrderFrm::acPrintExecute() {
  PrintTemplate(QStringLiteral("采购报订单"));
  // the counter lives with the template print (counted after a real print)
}
