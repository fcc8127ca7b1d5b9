/*
 * Shows the takings per operator for chosen conditions with the retail bills behind them, prints
 * the hand-over slip and reprints receipts. One query fills both tabs: the totals go to
 * HandOverRows and the first grid, the bills to the second tab, where the current bill's lines are
 * loaded on each change of row. Both ways of printing the slip work from HandOverRows and do
 * nothing unless HandOverOpen says that the last query delivered them. Receipts are reprinted from
 * the stored sale, not from the grid's texts.
 */
#include "retail/RetailHandOver.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "retail/TillDevices.h"
#include "retail/ReadOnlyGrid.h"

namespace zandor::retail {


// The window starts with both time limits on, covering today from 00:00:00 to 23:59:59, and with
// the current operator's name filled in. FormShow queries with these values unless they were
// changed before.
TFRetailHandOver::TFRetailHandOver(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("TFRetailHandOver"));
  setWindowTitle(QStringLiteral("零售交接单与重打小票"));
  resize(900, 600);
  auto* root = new QVBoxLayout(this);
  auto* conds = new QGridLayout;
  cbFrom = new QCheckBox(QStringLiteral("开始时间"), this);
  cbTo = new QCheckBox(QStringLiteral("终止时间"), this);
  dtFrom = new QDateTimeEdit(QDateTime(QDate::currentDate(), QTime(0, 0, 0)), this);
  dtTo = new QDateTimeEdit(QDateTime(QDate::currentDate(), QTime(23, 59, 59)), this);
  for (QDateTimeEdit* e : {dtFrom, dtTo}) {
    e->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    e->setCalendarPopup(true);
  }
  cbFrom->setChecked(true);
  cbTo->setChecked(true);
  edtOperator = new QLineEdit(AppState().OperatorName, this);
  edtLibNo = new QLineEdit(this);
  btnQuery = new QPushButton(QStringLiteral("查询&Q"), this);
  conds->addWidget(cbFrom, 0, 0);
  conds->addWidget(dtFrom, 0, 1);
  conds->addWidget(cbTo, 0, 2);
  conds->addWidget(dtTo, 0, 3);
  conds->addWidget(new QLabel(QStringLiteral("操作员"), this), 1, 0);
  conds->addWidget(edtOperator, 1, 1);
  conds->addWidget(new QLabel(QStringLiteral("仓号"), this), 1, 2);
  conds->addWidget(edtLibNo, 1, 3);
  conds->addWidget(btnQuery, 1, 4);
  root->addLayout(conds);

  Tabs = new QTabWidget(this);
  auto* skPage = new QWidget(Tabs);
  auto* sk = new QVBoxLayout(skPage);
  Qry_PrintSKModel = new QStandardItemModel(0, 9, this);
  Qry_PrintSKModel->setHorizontalHeaderLabels({QStringLiteral("操作员"), QStringLiteral("单据总计"),
                                               QStringLiteral("数量总计"), QStringLiteral("总码洋"),
                                               QStringLiteral("总实洋"), QStringLiteral("总收款"),
                                               QStringLiteral("现金"), QStringLiteral("银联卡"),
                                               QStringLiteral("会员充值卡")});
  gridSK = readOnlyGrid(skPage, Qry_PrintSKModel);
  lblFooter = new QLabel(skPage);
  btnPrint2 = new QPushButton(QStringLiteral("打印交接单"), skPage);
  btnPrint2->setToolTip(QStringLiteral("小票打印到端口(打印格式改不了)"));
  sk->addWidget(gridSK, 1);
  sk->addWidget(lblFooter);
  btnPrint1 = new QPushButton(QStringLiteral("打印交接单(有预览)"), skPage);
  auto* skButtons = new QHBoxLayout;
  skButtons->addWidget(btnPrint2);
  skButtons->addWidget(btnPrint1);
  skButtons->addStretch(1);
  sk->addLayout(skButtons);
  Tabs->addTab(skPage, QStringLiteral("打印零售交接单"));

  auto* linesPage = new QWidget(Tabs);
  auto* lp = new QVBoxLayout(linesPage);
  Bills = new QStandardItemModel(0, 6, this);
  Bills->setHorizontalHeaderLabels({QStringLiteral("单号"), QStringLiteral("开单时间"), QStringLiteral("会员号"),
                                    QStringLiteral("实洋"), QStringLiteral("支付方式"), QStringLiteral("操作员")});
  Lines = new QStandardItemModel(0, 7, this);
  Lines->setHorizontalHeaderLabels({QStringLiteral("条码"), QStringLiteral("书名"), QStringLiteral("定价"),
                                    QStringLiteral("数量"), QStringLiteral("折扣"), QStringLiteral("码洋"),
                                    QStringLiteral("实洋")});
  gridBills = readOnlyGrid(linesPage, Bills);
  gridLines = readOnlyGrid(linesPage, Lines);
  btnPrintPort = new QPushButton(QStringLiteral("重打小票"), linesPage);
  btnPrintPort->setToolTip(QStringLiteral("零售重打小票,先点明细页查询"));
  lp->addWidget(gridBills, 1);
  lp->addWidget(gridLines, 1);
  lp->addWidget(btnPrintPort, 0, Qt::AlignLeft);
  Tabs->addTab(linesPage, QStringLiteral("单据明细"));
  root->addWidget(Tabs, 1);
  auto* close = new QPushButton(QStringLiteral("关闭&C"), this);
  root->addWidget(close, 0, Qt::AlignRight);

  connect(btnQuery, &QPushButton::clicked, this, &TFRetailHandOver::btnQueryClick);
  connect(btnPrint2, &QPushButton::clicked, this, &TFRetailHandOver::acPrintSK2);
  connect(btnPrint1, &QPushButton::clicked, this, &TFRetailHandOver::btnPrint1Click);
  connect(btnPrintPort, &QPushButton::clicked, this, &TFRetailHandOver::btnPrintPortClick);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Connected after readOnlyGrid has set the model, since the selection model exists only from
  // then on. Filling the bills and making one current is thus enough to load its lines.
  connect(gridBills->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { showBillLines(); });
}

// The query must run first because selectBill searches only the rows already loaded. If
// ReprintBillNo is not among them, the first bill stays current.
void TFRetailHandOver::FormShow() {
  btnQueryClick();
  if (!ReprintBillNo.isEmpty()) selectBill(ReprintBillNo);
}

// An unticked box leaves its limit as HandOverFilter sets it by default, whatever the date field
// shows. Operator and store number are trimmed, so blanks alone count as empty.
HandOverFilter TFRetailHandOver::filter() const {
  HandOverFilter f;
  if (cbFrom->isChecked()) f.from = dtFrom->dateTime();
  if (cbTo->isChecked()) f.to = dtTo->dateTime();
  f.operatorName = edtOperator->text().trimmed();
  f.libNo = edtLibNo->text().trimmed();
  return f;
}

void TFRetailHandOver::btnQueryClick() {
  const HandOverFilter f = filter();
  Qry_PrintSKModel->removeRows(0, Qry_PrintSKModel->rowCount());
  Bills->removeRows(0, Bills->rowCount());
  Lines->removeRows(0, Lines->rowCount());
  // Cleared before the query, because HandOverRows keeps its old content when the query fails and
  // must not be printed as the new result.
  HandOverOpen = false;
  const auto rows = Qry_PrintSK(f);
  if (!rows) return;
  HandOverRows = *rows;
  HandOverOpen = true;
  int bills = 0;
  long long quantity = 0;
  Decimal m, s, ss;
  for (const HandOverRow& r : HandOverRows) {
    // The row's credit amount has no column in this grid; it appears only in the report with
    // preview.
    appendTextRow(Qry_PrintSKModel, {r.operatorName, QString::number(r.bills), QString::number(r.quantity),
                              r.moneyM.toString(2), r.moneyS.toString(2), r.moneySS.toString(2), r.cash.toString(2),
                              r.unionPay.toString(2), r.memberCard.toString(2)});
    bills += r.bills;
    quantity += r.quantity;
    m += r.moneyM;
    s += r.moneyS;
    ss += r.moneySS;
  }
  // Each arg call replaces the lowest marker still left, so the order matters: bills take %1, the
  // quantity %2. The last call fills %3 to %5 at once.
  lblFooter->setText(QStringLiteral("合计：单据%1  数量%2  码洋%3  实洋%4  收款%5")
                         .arg(bills)
                         .arg(quantity)
                         .arg(m.toString(2), s.toString(2), ss.toString(2)));

  // the retail bills of the same conditions, newest first
  QVariantList p;
  // handOverWhere writes the condition text and puts its values into p, so both must reach
  // OpenSQLMsg together. The same filter served the totals, which keeps the two tabs on the same
  // conditions. A bill without a member gives an empty text instead of null.
  QString sql = QStringLiteral("select order_no, order_date, coalesce(member_id, '') as member_id, money_s, mode_id, "
                               "operator from sal_sellmaster") +
                handOverWhere(f, &p).value_or(QString());
  // The order number decides between bills of the same time. Only the newest 2000 are listed, so
  // an older bill can't be selected until the conditions are narrowed, although the totals are not
  // limited here.
  sql += QStringLiteral(" order by order_date desc, order_no desc limit 2000");
  TbtAdoQuery q;
  // The totals are already in place at this point, so the slip can still be printed when only the
  // bill list fails.
  if (!q.OpenSQLMsg(sql, p)) return;
  for (; !q.eof(); q.next())
    appendTextRow(Bills, {q.str(QStringLiteral("order_no")),
                   q.value(QStringLiteral("order_date")).toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                   q.str(QStringLiteral("member_id")), q.dec(QStringLiteral("money_s")).toString(2),
                   q.str(QStringLiteral("mode_id")), q.str(QStringLiteral("operator"))});
  // Making the first bill current also loads its lines, through the connection made in the
  // constructor.
  if (Bills->rowCount() > 0) gridBills->setCurrentIndex(Bills->index(0, 0));
}

// Compares the whole order number with the first column, so that column must stay the number.
// Without a match the current row is left alone.
bool TFRetailHandOver::selectBill(const QString& orderNo) {
  for (int r = 0; r < Bills->rowCount(); ++r)
    if (Bills->item(r, 0)->text() == orderNo) {
      gridBills->setCurrentIndex(Bills->index(r, 0));
      return true;
    }
  return false;
}

void TFRetailHandOver::showBillLines() {
  Lines->removeRows(0, Lines->rowCount());
  const int row = gridBills->currentIndex().row();
  // Removing the bills also changes the current row and leads here with none left; the lines stay
  // empty then.
  if (row < 0) return;
  // The lines were cleared before loading, so a sale that can't be loaded leaves the grid empty,
  // and btnPrintPortClick then refuses to print.
  const auto sale = loadRetailSale(Bills->item(row, 0)->text());
  if (!sale) return;
  for (const RetailLine& l : sale->lines)
    appendTextRow(Lines, {l.isbn, l.bookName, l.price.toString(2), QString::number(l.number), l.discount.toString(),
                   l.moneyM().toString(2), l.moneyS().toString(2)});
}

void TFRetailHandOver::acPrintSK2() {
  if (!HandOverOpen) return;
  const SlipVariant v = slipVariant();
  // the raw slip ends with six blank lines; the setting is still checked
  const int setting = slipTailLines();
  const int tail = v == SlipVariant::Raw ? 6 : setting;
  HandOverSlip slip;
  slip.from = dtFrom->dateTime();
  slip.to = dtTo->dateTime();
  slip.rows = HandOverRows;
  QString error;
  // The same variant must go to the layout and to the printing, since it decides both how the rows
  // look and which way they leave.
  if (!printSlip(handOverSlipRows(slip, v), v, tail, &error)) {
    zandor::db::logError(QStringLiteral("hand-over slip"), error);
    // The message names the device that was used: the USB printer for the raw form, the receipt
    // port for the others.
    ShowError(receiptFailureText(v == SlipVariant::Raw ? AppState().UsbPrinterName : receiptPort(), error));
  }
}

void TFRetailHandOver::btnPrintPortClick() {
  // Index 1 is the page of bills because it is added second; another order of tabs needs another
  // number here.
  if (Tabs->currentIndex() != 1) {
    ShowWarning(QStringLiteral("请选择单据明细页！"));
    return;
  }
  const int row = gridBills->currentIndex().row();
  if (row < 0 || Lines->rowCount() == 0) return;
  // Loaded again by its number, because the grids hold only formatted texts and not the whole
  // sale.
  const auto sale = loadRetailSale(Bills->item(row, 0)->text());
  if (sale) printReprint(*sale, this);
}

namespace {
using namespace zandor::platform;
// Wraps single named values as a dataset, since the report engine takes its data only in that form
// here.
std::shared_ptr<TableDataset> vars(const QVariantMap& m) {
  return std::make_shared<TableDataset>(TableDataset::fromRecord(m));
}
}  // namespace

void TFRetailHandOver::btnPrint1Click() {
  if (!HandOverOpen) return;
  ReportEngine engine;
  QString error;
  // The template is loaded before any data is prepared; if that fails, its reason is shown and no
  // report opens.
  if (!engine.loadTemplate(zandor::documents::templateFolder(), QStringLiteral("收款交接单"), &error)) {
    ShowWarning(error);
    return;
  }
  // Values are matched to these names by position, so a new field needs its value at the same
  // place in each row below. SK_CASH1 to SK_CASH4 carry cash, union pay, credit and member card in
  // that order.
  const QStringList fields = {"OPERATOR", "CORDER_NO", "NUMBER",   "MONEY_DM", "MONEY_DS",
                              "MONEY_SS", "SK_CASH1",  "SK_CASH2", "SK_CASH3", "SK_CASH4"};
  QVector<QVariantList> rows;
  // Amounts are passed as text with two decimals, so they read as in the grid; the counts of bills
  // and pieces stay numbers.
  for (const HandOverRow& r : HandOverRows)
    rows << QVariantList{r.operatorName,       r.bills,
                         r.quantity,           r.moneyM.toString(2),
                         r.moneyS.toString(2), r.moneySS.toString(2),
                         r.cash.toString(2),   r.unionPay.toString(2),
                         r.credit.toString(2), r.memberCard.toString(2)};
  engine.setDataset(QStringLiteral("rows"), std::make_shared<TableDataset>(fields, rows));
  engine.setDataset(QStringLiteral("company"), zandor::documents::companyDataset());
  const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss");
  QVariantMap v;
  // A limit that is switched off is passed as empty text, so the report does not show a date that
  // was not applied.
  v.insert(QStringLiteral("bdate"), cbFrom->isChecked() ? dtFrom->dateTime().toString(format) : QString());
  v.insert(QStringLiteral("edate"), cbTo->isChecked() ? dtTo->dateTime().toString(format) : QString());
  engine.setDataset(QStringLiteral("vars"), vars(v));
  // Rows, company and vars must all be set by now, as the report is shown from the engine as it
  // stands.
  zandor::documents::ShowReport(engine, this);
}

}  // namespace zandor::retail
