#include "purchasing/PUR_LoadingFrm.h"

#include <QHeaderView>
#include <QMenu>
#include <QToolButton>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "purchasing/DirectSettleFrm.h"

using namespace zandor::documents;

namespace {
const QString kSellDiscount = QStringLiteral("SELL_DISCOUNT");
const QString kSellPrice = QStringLiteral("SELL_PRICE");
const QString kRetailPrice = QStringLiteral("RETAIL_PRICE");
const QString kDiscount = QStringLiteral("DISCOUNT");
}  // namespace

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
  Document()->addCalcField(QStringLiteral("DISPRICE"), [](const BillDocument&, const BillLine& l) -> QVariant {
    if (l.rec.isNull(QStringLiteral("PRICE")) || l.rec.isNull(kDiscount)) return {};
    return (l.rec.dec(QStringLiteral("PRICE")) * l.rec.dec(kDiscount)).rounded(4).toString();
  });
  DBGridEh1->setColumnHidden(10, true);  // the member discount

  DBEdtRespNo = new QLineEdit(this);
  HeadExtra->insertWidget(0, new QLabel(QStringLiteral("对方单号："), this));
  HeadExtra->insertWidget(1, DBEdtRespNo);
  connect(DBEdtRespNo, &QLineEdit::editingFinished, this, [this] { runValidated([this] { RespNoEntered(); }); });
  connect(Document(), &BillDocument::headerChanged, this, [this] {
    if (!DBEdtRespNo->hasFocus()) DBEdtRespNo->setText(Document()->header().str(QStringLiteral("RESP_NO")));
  });
  connect(Document(), &BillDocument::stateChanged, this,
          [this] { DBEdtRespNo->setReadOnly(!Document()->isEditing()); });
  DBEdtRespNo->setReadOnly(true);

  btnSetDiscount = new QAction(QStringLiteral("折扣策略"), this);
  btnSetDiscount->setToolTip(QStringLiteral("批量获取折扣策略"));
  ToolBar1->addAction(btnSetDiscount);
  connect(btnSetDiscount, &QAction::triggered, this, [this] { runValidated([this] { btnSetDiscountClick(); }); });

  // commands whose windows come with later work
  acCopyBill = WaitingCommand(QStringLiteral("报转进"), QStringLiteral("TFPubOrderSel"));
  acCopyRow = WaitingCommand(QStringLiteral("批转进"), QStringLiteral("TFPubOrderSel"));
  acPay = WaitingCommand(QStringLiteral("付款"), QStringLiteral("TF_PubPurPay"));
  acReceiptStatus = WaitingCommand(QStringLiteral("收货情况(根据采购报订单)"), QStringLiteral("TF_PubOrder_PurSH"));
  for (QAction* a : {acCopyBill, acCopyRow, acPay}) ToolBar1->addAction(a);
  connect(acPay, &QAction::triggered, this, [this] {
    zandor::settlement::RunDirectSettlement(this, acPay->objectName(), QStringLiteral("ARP_PAYMENT_IN"));
  });
  connect(acReceiptStatus, &QAction::triggered, this,
          [this] { zandor::ShowOrCreateForm(acReceiptStatus->objectName(), parentWidget()); });
  acOrderFF = new QAction(QStringLiteral("分发"), this);
  acOrderFF->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  acOrderFF->setVisible(false);
  acOrderFF->setEnabled(false);
  zandor::purchasing::GateAction(acOrderFF, [] { return false; });
  auto* tools = new QToolButton(this);
  tools->setText(QStringLiteral("工具"));
  tools->setPopupMode(QToolButton::InstantPopup);
  auto* toolMenu = new QMenu(tools);
  toolMenu->addAction(acReceiptStatus);
  toolMenu->addAction(acOrderFF);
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
    connect(a, &QAction::triggered, this,
            [this, t = QString::fromUtf8(name)] { runValidated([this, t] { PrintWith(t); }); });
  }
  prints->setMenu(printMenu);
  ToolBar1->addWidget(prints);
  connect(Document(), &BillDocument::stateChanged, this, [this, prints] { prints->setEnabled(!Document()->isEditing()); });

  lblLastLoad = new QLabel(this);
  LinePanel->insertWidget(LinePanel->count() - 1, new QLabel(QStringLiteral("最后进货时间："), this));
  LinePanel->insertWidget(LinePanel->count() - 1, lblLastLoad);

  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

void TPUR_LoadingFrm::FormShow() {
  TTradeBillFrm::FormShow();
  const bool show = GetSysConfig(QStringLiteral("purdiscount")) == QStringLiteral("yes");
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
  TTradeBillFrm::acInsertExecute();
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), QStringLiteral("0"));
  wwDBProvide->setFocus();
}

void TPUR_LoadingFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("PUR_LOADING_MODI"))) return;
  TTradeBillFrm::acEditExecute();
}

bool TPUR_LoadingFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  CheckSaveHeader();
  return TTradeBillFrm::acSaveExecute();
}

void TPUR_LoadingFrm::RespNoEntered() {
  if (!Document()->isEditing()) return;
  const QString resp = DBEdtRespNo->text().trimmed();
  Document()->setHeaderValue(QStringLiteral("RESP_NO"), resp.isEmpty() ? QVariant() : QVariant(resp));
  if (resp.isEmpty()) return;
  // any receipt-family bill (receipts, returns, other inbound) but this one
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select 1 from pur_loadmaster where resp_no = ? and order_no <> ? limit 1"),
                QVariantList{resp, Document()->state() == kModify
                                       ? Document()->originalHeader().str(QStringLiteral("ORDER_NO"))
                                       : QStringLiteral("")}) &&
      !q.eof())
    ShowWarning(QStringLiteral("请注意，此对方单号已存在，请留意此单据已录入过!"));
}

bool TPUR_LoadingFrm::LineValueCheck(int row, const QString& field, const QVariant& value) {
  if (field == kSellDiscount || field == kSellPrice || field == kRetailPrice)
    return zandor::purchasing::CheckNumberText(value);
  return TTradeBillFrm::LineValueCheck(row, field, value);
}

// Written in the save's transaction, so a receipt that is cancelled or fails
// leaves the catalogue as it was. Only lines added or changed in this edit
// pass their discounts on; the catalogue keeps what later receipts wrote for
// the untouched ones.
bool TPUR_LoadingFrm::Qry_BookinfoAfterPost(QSqlDatabase db, const QList<BillLine>& lines) {
  TbtAdoQuery q(db);
  for (const BillLine& l : lines) {
    bool touched = l.isNew();
    for (const QString& f : {kDiscount, kSellDiscount, kSellPrice, kRetailPrice})
      if (!touched && !sameValue(l.original.value(f), l.rec.value(f))) touched = true;
    if (!touched) continue;
    const QVariant book = l.rec.value(QStringLiteral("BOOK_ID"));
    for (const auto& [lineField, bookColumn] :
         {std::pair{kSellDiscount, "sell_discount"}, std::pair{kSellPrice, "sell_price"},
          std::pair{kRetailPrice, "retail_price"}, std::pair{kDiscount, "in_price"}}) {
      const QVariant v = l.rec.value(lineField);
      if (v.isNull() || v.toString().trimmed().isEmpty()) continue;
      if (!q.RunSQLMsg(QStringLiteral("update bas_bookinfo set ") + QString::fromLatin1(bookColumn) +
                           QStringLiteral(" = ? where book_id = ?"),
                       QVariantList{Decimal::fromVariant(v).toVariant(), book}))
        return false;
    }
  }
  return true;
}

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
    if (book.isNull()) continue;
    QString cls;
    if (q.OpenSQL(QStringLiteral("select busi_class from bas_bookinfo where book_id = ?"), QVariantList{book}) &&
        !q.eof())
      cls = q.str(QStringLiteral("busi_class"));
    const Decimal cost = Decimal::fromVariant(doc->lineValue(row, kDiscount));
    const Decimal retail = CalcDiscountByRule(QStringLiteral("0"), cls, cost);
    const Decimal wholesale = CalcDiscountByRule(QStringLiteral("2"), cls, cost);
    // a value the line refuses has shown its reason; success is not claimed then
    allTaken = doc->setLineValue(row, kSellDiscount, wholesale.toString()) && allTaken;
    allTaken = doc->setLineValue(row, kSellPrice, retail.toString()) && allTaken;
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
                           {{QStringLiteral("VALUE1"), GetSysConfig(QStringLiteral("purretail"))}})));
  PrintTemplate(templateName, options);
}

void TPUR_LoadingFrm::ShowCurrentLine() {
  TTradeBillFrm::ShowCurrentLine();
  if (!lblLastLoad) return;
  const QModelIndex cur = DBGridEh1->currentIndex();
  const bool have = cur.isValid() && cur.row() < Document()->lineCount();
  lblLastLoad->setText(have ? Document()->lineValue(cur.row(), QStringLiteral("FTIME1")).toDateTime().toString(
                                  QStringLiteral("yyyy/MM/dd hh:mm"))
                            : QString());
}
