/*
 * Holds the analysis windows and connects them to the rules that build their SQL. A window
 * describes its titles, grid columns and filter boxes, with most boxes tied to a member of a
 * filter struct. For a search, BuildQuery gathers the input, usually through Filter(), and has the
 * statement function check it and build the query, whose result fills the columns of the same
 * names. What was queried, such as the kind or the warehouse, is kept where later steps need it,
 * since the boxes may have changed by then. registerAnalysisForms makes the windows available by
 * class name.
 */
#include "reports/AnalyWindows.h"

#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QPieSeries>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "reports/AnalyBook.h"

using namespace zandor::reports;
using namespace zandor::reports::form;
using zandor::reports::Fmt;
using zandor::reports::Footer;

namespace {
// The field of the dictionary lists whose text goes into the two partner class boxes of the
// partner statistics.
const QString kWord = QStringLiteral("key_word");
// The partners of a window whose radio buttons choose purchases or sales.
zandor::PartyKind partnerOf(const QRadioButton* purchase) {
  // Evaluated at the moment of asking, so a box that calls this from its lambda follows the
  // buttons. Whatever is not a checked purchase button counts as Client.
  return purchase->isChecked() ? zandor::PartyKind::Supplier : zandor::PartyKind::Client;
}
}  // namespace

// --- 订货统计 ---------------------------------------------------------------------------

TFAnalyOrder::TFAnalyOrder(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyOrder",
                      .title = "订货统计",
                      .templateName = QStringLiteral("订货统计报表"),
                      .exportRight = QStringLiteral("ANALY_ORDER_XLS"),
                      .exportName = QStringLiteral("订货统计"),
                      .clipKey = QStringLiteral("FANALYORDER"),
                      .orders = {QString(), QStringLiteral("条码"), QStringLiteral("商品名称"), QStringLiteral("零售价"),
                                 QStringLiteral("未完成数"), QStringLiteral("缺书量")},
                      .history = true,
                      .clip = true,
                      .clipCaption = QStringLiteral("粘贴板"),
                      .times = true,
                      .ddtName = QStringLiteral("订货统计"),
                      .boxes = {box::party(&wwDBDlgClient, "wwDBDlgClient", QStringLiteral("对方单位"),
                                           &AnalyOrderFilter::party, [this] { return partnerOf(rbPur); }, &DBClientTxt),
                                box::combo(&cbxDept, "cbxDept", QStringLiteral("分部"), &AnalyOrderFilter::dept,
                                           lists::stores()),
                                box::combo(&cbxBookclass, "cbxBookclass", QStringLiteral("商品类别"),
                                           &AnalyOrderFilter::goodsClass, lists::dict("GOODS_CLASS")),
                                box::area(&wwDBComDlgArea, "wwDBComDlgArea", QStringLiteral("地区"),
                                          &AnalyOrderFilter::areaCode),
                                box::text(&edtISBN, "edtISBN", QStringLiteral("条码"), &AnalyOrderFilter::isbn),
                                box::text(&EdtPrice, "EdtPrice", QStringLiteral("价格"), &AnalyOrderFilter::price),
                                box::party(&wwMclient_id, "wwMclient_id", QStringLiteral("主要供应商"),
                                           &AnalyOrderFilter::mainSupplier, zandor::PartyKind::Supplier),
                                box::text(&edtBookName, "edtBookName", QStringLiteral("商品名称或简拼"),
                                          &AnalyOrderFilter::bookName),
                                box::radios({{&rbPur, QStringLiteral("报订")}, {&rbSal, QStringLiteral("收订")}}, 2),
                                box::check(&cbxAll, QStringLiteral("显示所有，默认只显示未完成部分"),
                                           &AnalyOrderFilter::all, 4)}},
                     parent) {
  // BuildBoxes has to run in the constructor's body. The description given to the base class holds
  // only addresses of this class's members and lambdas that capture this, and those members begin
  // their life after the base constructor has returned. Before this call rbPur, wwDBDlgClient and
  // the other box pointers point to nothing usable, so the connections and relabel() come after
  // it.
  BuildBoxes();
  ToolBtnDetail = AddCommand(QStringLiteral("导出订货详细"), "ToolBtnDetail");
  connect(ToolBtnDetail, &QToolButton::clicked, this, [this] { btnDetailClick(); });
  // a party of the other kind would be a wrong code: the box starts again;
  // the rows listed were of the other kind, so they go with their headers
  connect(rbPur, &QRadioButton::toggled, this, [this] {
    wwDBDlgClient->clear();
    DBClientTxt->clear();
    Model()->clearResult();
    relabel();
  });
  // toggled fires only on a change, so the first set of headers has to be put up by hand.
  relabel();
}

// Sets the grid's columns for the kind now chosen. The statement uses the same field names for
// both kinds, so only the headers of NUMBER and CINQTY differ. The description in the constructor
// names no columns, which makes this the one place where a column of the window is added or
// removed.
void TFAnalyOrder::relabel() {
  const bool pur = rbPur->isChecked();
  Model()->setColumns({{"ISBN", "条码"},
                       {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
                       {"PUBLISH", "单位"},
                       {"PRICE", "零售价", Fmt::Price},
                       {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                       {"NUMBER", pur ? "报订数" : "收订数", Fmt::Int, Footer::Sum},
                       {"CINQTY", pur ? "已进货数" : "已发货数", Fmt::Int, Footer::Sum},
                       {"DIFFNUM", "未完成数", Fmt::Int, Footer::Sum},
                       {"LIB", "库存", Fmt::Int, Footer::Sum},
                       {"LACKBOOK", "缺书量", Fmt::Int, Footer::Sum},
                       {"CLIENT_ID", "主要供应商"},
                       {"BOOK_ID", "内部序号", Fmt::Int}});
}

// What the buttons say now; queriedKind_ is the kind of the last query built. The two differ
// between a switch of the buttons and the next search.
OrderKind TFAnalyOrder::Kind() const { return rbPur->isChecked() ? OrderKind::Purchase : OrderKind::Customer; }

AnalyOrderFilter TFAnalyOrder::Filter() const {
  AnalyOrderFilter f;
  f.kind = Kind();
  // Does not come from a box: the workstation's department decides whose warehouse 1 stock stands
  // beside the orders. The 分部 box fills dept, which is a separate condition.
  f.storeNo = AppState().StoreNo;
  ReadBoxes(f);
  // The filter's bounds are moments and not days, which is why the description asks for times:
  // with an end of 18:00:00, an order of 18:00:01 is outside.
  FillPeriod(f);
  return f;
}

ReportStatement TFAnalyOrder::BuildQuery() {
  // Comes before Filter(), which reads whatever text the barcode box holds by then.
  convertIsbnBox(edtISBN);
  ReportStatement st = Checked(analyOrderStatement, Filter());
  // Kept for the heading of the printout and for the detail window. It is set after the statement
  // has been built, so it goes with the query last made and not with a button pressed since.
  queriedKind_ = Kind();
  return st;
}

QMap<QString, QString> TFAnalyOrder::ReportVariables() const {
  QMap<QString, QString> vars = TAnalyBookRows::ReportVariables();
  // Inserting a map overwrites equal keys, so these three win over the base class's values. The
  // partner's name is passed on only together with a code; a name still standing in the display
  // box cannot end up on a report that was not limited to that partner.
  vars.insert({{QStringLiteral("cid"), wwDBDlgClient->text().trimmed()},
          {QStringLiteral("cname"), wwDBDlgClient->text().trimmed().isEmpty() ? QString() : DBClientTxt->text()},
          {QStringLiteral("ordername"), queriedKind_ == OrderKind::Purchase ? QStringLiteral("报订单订货统计报表")
                                                                            : QStringLiteral("收订单订货统计报表")}});
  return vars;
}

// Offers suppliers or clients as the buttons stand at this moment, and hands over both the code
// box and the name box so that they are filled as a pair.
void TFAnalyOrder::wwDBDlgClientCustomDlg() {
  pickInto(partnerOf(rbPur), wwDBDlgClient, DBClientTxt, this);
}

// Hands the books listed here to the detail window, which then searches for their order lines. The
// books and their totals come from the result and not from a new query, so the detail works on
// exactly what this window shows. Without an open result the list handed over is empty.
void TFAnalyOrder::btnDetailClick() {
  auto* w = qobject_cast<TFAnalyOrderDetailOUT*>(zandor::ShowOrCreateForm(QStringLiteral("TFAnalyOrderDetailOUT")));
  // qobject_cast gives null both when no form came back and when it is of another class; nothing
  // is handed over then.
  if (!w) return;
  // the detail lists the books of the rows this window shows, of the kind
  // they were analysed as
  w->SetAnalysis(Model()->isOpen() ? analysedBooks(Result()) : QList<AnalysedBook>{}, queriedKind_);
}

// --- 导出订货详细 -------------------------------------------------------------------------

TFAnalyOrderDetailOUT::TFAnalyOrderDetailOUT(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyOrderDetailOUT",
                      .title = "导出订货详细",
                      .exportName = QStringLiteral("订货详细导出"),
                      .columns = {{"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
                                  {"PUBLISH", "版别"},
                                  {"PRICE", "单价", Fmt::Price},
                                  {"NAME", "单位名称"},
                                  {"ORDER_DATE", "开单日期", Fmt::DateTime},
                                  {"ORDER_NO", "单号"},
                                  {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                                  {"OUTQTY", "已发货数", Fmt::Int},
                                  {"DIFFQTY", "未完成数", Fmt::Int},
                                  {"DISCOUNT", "折扣", Fmt::Discount},
                                  {"LIB", "库存", Fmt::Int, Footer::Sum},
                                  {"LACKBOOK", "缺书量", Fmt::Int, Footer::Sum},
                                  {"BOOK_ID", "内部序号", Fmt::Int},
                                  {"CLIENT_ID", "客户编码"},
                                  {"DREMARK", "明细备注"},
                                  {"ISBN", "ISBN"}},
                      .history = true,
                      .times = true,
                      .boxes = {box::text(&edtPublish, "edtPublish", QStringLiteral("版别"),
                                          &AnalyOrderDetailFilter::publish),
                                box::party(&wwDBDlgClient, "wwDBDlgClient", QStringLiteral("对方单位"),
                                           &AnalyOrderDetailFilter::party, [this] { return partnerOf(rbPur); }),
                                box::text(&edtISBN, "edtISBN", QStringLiteral("条码"), &AnalyOrderDetailFilter::isbn),
                                box::text(&EdtPrice, "EdtPrice", QStringLiteral("价格"), &AnalyOrderDetailFilter::price),
                                box::text(&edtBookName, "edtBookName", QStringLiteral("书名"),
                                          &AnalyOrderDetailFilter::bookName),
                                box::radios({{&rbSal, QStringLiteral("收订")}, {&rbPur, QStringLiteral("报订")}}, 2),
                                box::check(&cbxAll, QStringLiteral("显示所有，默认只显示未完成部分"),
                                           &AnalyOrderDetailFilter::all, 4)}},
                     parent) {
  BuildBoxes();
  // Both bounds start switched off, so order lines are not limited by date at first. The totals
  // handed over were already limited by the period of the order window, and a second period would
  // apply only to the lines.
  FromDateCheck->setChecked(false);
  ToDateCheck->setChecked(false);
  // The description of this window names no report template, so the print button is switched off.
  ToolBtnPrint->setEnabled(false);
  GroupPanel = new ReportGroupPanel(DBGridEh1, MainLayout);
}

// Takes over the books and the kind of the order window. Setting the button makes the line search
// start with the same kind as the totals, and the old rows go because they came from the previous
// list of books. No query is started here; the lines appear with the next search.
void TFAnalyOrderDetailOUT::SetAnalysis(const QList<AnalysedBook>& books, OrderKind kind) {
  books_ = books;
  (kind == OrderKind::Purchase ? rbPur : rbSal)->setChecked(true);
  Model()->clearResult();
}

// Builds the line query from two sources: the boxes of this window, and books_ with the totals
// from the last SetAnalysis. The totals are as old as that call, so a changed order shows up in
// them only after the order window has searched and handed over again.
ReportStatement TFAnalyOrderDetailOUT::BuildQuery() {
  convertIsbnBox(edtISBN);
  AnalyOrderDetailFilter f;
  f.kind = rbPur->isChecked() ? OrderKind::Purchase : OrderKind::Customer;
  ReadBoxes(f);
  FillPeriod(f);
  bool ok = true;
  QString bad;
  // The statement needs the book list besides the filter, so it does not have the filter, ok, bad
  // form of the functions used with Checked; its outcome is examined right here.
  ReportStatement st = analyOrderDetailStatement(books_, f, &ok, &bad);
  if (!ok) RaiseError(QStringLiteral("%1必须是数字！").arg(bad), nullptr);
  return st;
}

// --- 往来单位统计 -------------------------------------------------------------------------

TFAnalyCust::TFAnalyCust(QWidget* parent)
    : TAnalysisWindow({.objectName = "FAnalyCust",
                       .title = "往来单位统计",
                       .templateName = QStringLiteral("往来单位统计报表"),
                       .exportRight = QStringLiteral("ANALY_CUST_XLS"),
                       .exportName = QStringLiteral("往来单位统计"),
                       .orders = {QString(), QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("地区名称"),
                                  QStringLiteral("数量"), QStringLiteral("码洋"), QStringLiteral("实洋")},
                       .columns = {{"CLIENT_ID", "编码", Fmt::Text, Footer::Label, QStringLiteral("总计：")},
                                   {"NAME", "名称", Fmt::Text, Footer::Count},
                                   {"CONTACT", "联系人"},
                                   {"AREANAME", "地区名称"},
                                   {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                                   {"BOOK_SSUM", "数量总计", Fmt::Int, Footer::Sum},
                                   {"MONEY_DM", "金额总计", Fmt::Money, Footer::Sum},
                                   {"MONEY_DS", "实收金额总计", Fmt::Money, Footer::Sum},
                                   {"AVDISCOUNT", "平均折扣", Fmt::Discount, Footer::Avg},
                                   {"PHONE", "联系电话"}},
                       .boxes = {box::combo(&cbxDept, "cbxDept", QStringLiteral("分部"), &AnalyCustFilter::dept,
                                            lists::stores()),
                                 box::combo(&cbxbusiclass, "cbxbusiclass", QStringLiteral("统计分类"),
                                            &AnalyCustFilter::busiClass, lists::dict("BUSI_CLASS")),
                                 box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), &AnalyCustFilter::libNo,
                                            lists::libs()),
                                 box::combo(&cbxJxcmode, "cbxJxcmode", QStringLiteral("结算方式"),
                                            &AnalyCustFilter::modeId, lists::dict("JXCMODE_ID")),
                                 box::cell(QStringLiteral("单位类别"), [this] { return partnerClassCell(); }),
                                 box::combo(&cbxMan, "cbxMan", QStringLiteral("负责人"), &AnalyCustFilter::salesman,
                                            lists::operators()),
                                 box::area(&edtArea, "edtArea", QStringLiteral("地区"), &AnalyCustFilter::areaCode),
                                 box::text(&edtid, "edtid", QStringLiteral("编号部分字"), &AnalyCustFilter::codePart),
                                 box::text(&edtISBN, "edtISBN", QStringLiteral("条码"), &AnalyCustFilter::isbn),
                                 box::text(&EdtPrice, "EdtPrice", QStringLiteral("价格"), &AnalyCustFilter::price),
                                 box::text(&edtBookName, "edtBookName", QStringLiteral("商品名称"),
                                           &AnalyCustFilter::bookName),
                                 box::text(&edtname, "edtname", QStringLiteral("单位名称部分字"),
                                           &AnalyCustFilter::namePart),
                                 box::text(&Edtbookid, "Edtbookid", QStringLiteral("内部序号"),
                                           &AnalyCustFilter::bookId)}},
                      parent) {
  BuildBoxes();
  // A caption's position in this list is the kind's number, because Kind() returns the index of
  // the checked button. Captions therefore have to stay in the order of the kind constants.
  // kCustLoad is the starting choice here and the fallback in Kind().
  FilterLayout->addWidget(kindGroup(this,
                                    {QStringLiteral("进货单"), QStringLiteral("进货退货"), QStringLiteral("总进货(进-退)"),
                                     QStringLiteral("批销单"), QStringLiteral("批销退货"), QStringLiteral("总批销(批-退)")},
                                    Kinds, kCustLoad));
  // A change of kind toggles two buttons, the old one off and the new one on. Reacting only to the
  // one switched on runs kindChanged once for each change, at a point where the new button is
  // already checked.
  for (QRadioButton* r : Kinds)
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) kindChanged();
    });
  ToolBtnChart = AddToolButton(ToolBar, QStringLiteral("分析图表"), "ToolBtnChart");
  // Places the button before the second to last entry of the bar: with 8 entries that is the one
  // at index 6. The index is counted from the end, so it holds however many buttons the base class
  // adds, as long as there are at least two entries.
  ToolBar->insertWidget(ToolBar->actions().at(ToolBar->actions().size() - 2), ToolBtnChart);
  connect(ToolBtnChart, &QToolButton::clicked, this, [this] { btnChartClick(); });
  // The buttons' connections did not exist when the starting kind was set, so the class boxes get
  // their first visibility here. BuildBoxes must have run by now, because kindChanged uses the
  // widgets that partnerClassCell creates.
  kindChanged();
}

// Builds one cell with two pairs of label and box, of which kindChanged shows one at a time. The
// cell is not tied to a member of the filter, which is why FormShow loads its lists and Filter()
// reads its value separately.
QWidget* TFAnalyCust::partnerClassCell() {
  // the class box of the partners the kind lists, each with its own label
  lblProvider = new QLabel(QStringLiteral("供应商类别"), this);
  lblCust = new QLabel(QStringLiteral("客户类别"), this);
  cbxProvider = namedCombo(this, "cbxProvider");
  cbxCust = namedCombo(this, "cbxCust");
  auto* cls = new QWidget(this);
  auto* ch = new QHBoxLayout(cls);
  // Without this the inner layout would add its own margins and set the pair off from the
  // neighbouring boxes.
  ch->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{lblProvider, cbxProvider, lblCust, cbxCust}) ch->addWidget(w);
  return cls;
}

// Only shows and hides. A class chosen in the box that disappears stays there and is back when the
// kind returns; it does not narrow the query in the meantime, as Filter() reads the box that
// belongs to the kind. The rows already listed stay too, which is why queriedKind_ exists.
void TFAnalyCust::kindChanged() {
  const bool sup = isSupplierKind(Kind());
  for (QWidget* w : std::initializer_list<QWidget*>{lblProvider, cbxProvider}) w->setVisible(sup);
  for (QWidget* w : std::initializer_list<QWidget*>{lblCust, cbxCust}) w->setVisible(!sup);
}

void TFAnalyCust::FormShow() {
  TAnalysisWindow::FormShow();
  // The two class boxes come from partnerClassCell and not from a described list, so their entries
  // are loaded here, suppliers and clients each from their own dictionary.
  fillLookups({{cbxProvider, DM().DictList(QStringLiteral("PROVIDE_CLASS")), kWord},
               {cbxCust, DM().DictList(QStringLiteral("CLIENT_CLASS")), kWord}});
  // Set after the base class has run: a combo box that is not editable accepts only a text that is
  // already among its entries.
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
  // This right works as a lock: an operator who holds it stays on the default warehouse, one who
  // lacks it may choose another. Mind the direction when the condition is changed.
  if (HasRight(QStringLiteral("SYS_LIBNO_EDIT"))) cbxLibno->setEnabled(false);
  // an operator kept from partners' contacts sees them nowhere: not on
  // screen, not in an export of this grid, and the statement leaves them
  // out, so no print has them either
  const bool hide = HasRight(QStringLiteral("PHONE_KHGYS"));
  DBGridEh1->setColumnHidden(QStringLiteral("CONTACT"), hide);
  DBGridEh1->setColumnHidden(QStringLiteral("PHONE"), hide);
}

int TFAnalyCust::Kind() const { return checkedIndex(Kinds, kCustLoad); }

AnalyCustFilter TFAnalyCust::Filter() const {
  AnalyCustFilter f;
  f.kind = Kind();
  ReadBoxes(f);
  // Takes the class from the box that goes with the kind. A supplier class left in the hidden box
  // would otherwise be applied to clients, whose classes come from another dictionary.
  f.partnerClass = isSupplierKind(f.kind) ? cbxProvider->currentText() : cbxCust->currentText();
  f.hideContact = HasRight(QStringLiteral("PHONE_KHGYS"));
  FillPeriod(f);
  return f;
}

ReportStatement TFAnalyCust::BuildQuery() {
  convertIsbnBox(edtISBN);
  ReportStatement st = Checked(analyCustStatement, Filter());
  // RowDoubleClicked depends on this. The rows of the last query stay listed when the kind is
  // switched, and their codes still belong to the suppliers or clients they were listed as.
  queriedKind_ = Kind();
  return st;
}

void TFAnalyCust::RowDoubleClicked(int row) {
  // the rows are of the kind they were listed with
  const bool sup = isSupplierKind(queriedKind_);
  // Suppliers and clients have separate record windows with separate rights, so right, window and
  // code must all follow the same kind.
  OpenRecord(sup ? QStringLiteral("BAS_PROVIDE_IN") : QStringLiteral("BAS_CLIENT_IN"),
             sup ? QStringLiteral("TBAS_ProvideFrm") : QStringLiteral("TBAS_ClientFrm"),
             Result().value(row, QStringLiteral("client_id")).toString());
}

void TFAnalyCust::btnChartClick() {
  // 客户,供应商统计图表: each partner's share of the net amount
  QDialog dlg(this);
  dlg.setWindowTitle(QStringLiteral("客户,供应商统计图表"));
  auto* series = new QPieSeries;
  const ReportResult& r = Result();
  // At most the first 200 rows go into the chart, so the order of the list decides which partners
  // are drawn. Amounts of zero or less are left out, as a pie has no slice for them. Amounts of
  // 600, 300 and -100 give two slices, 66.7% and 33.3% of a total of 900.
  for (int i = 0; i < r.rows.size() && i < 200; ++i) {
    // The conversion to double serves only the drawing; the result keeps its own values.
    const double v = Decimal::fromVariant(r.value(i, QStringLiteral("money_ds"))).toDouble();
    if (v > 0) series->append(r.value(i, QStringLiteral("name")).toString(), v);
  }
  // Needs a loop of its own: a slice's percentage depends on the sum of all slices, so it is final
  // only after the last one has been added. Until here label() holds the bare partner name;
  // afterwards it reads like 'name 66.7%'.
  for (QPieSlice* s : series->slices())
    s->setLabel(QStringLiteral("%1 %2%").arg(s->label()).arg(s->percentage() * 100, 0, 'f', 1));
  series->setLabelsVisible(true);
  // Ownership runs in a chain: the chart takes the series, the view takes the chart, and the view
  // is a child of the dialog. All of them go when dlg is destroyed at the end of the function, so
  // none is deleted by hand.
  auto* chart = new QChart;
  chart->setTitle(QStringLiteral("往来单位统计报表"));
  chart->addSeries(series);
  auto* view = new QChartView(chart, &dlg);
  auto* lay = new QVBoxLayout(&dlg);
  lay->addWidget(view);
  dlg.resize(800, 600);
  dlg.exec();
}

// --- 往来单位退货率分析 ----------------------------------------------------------------------

TFAnalyJXCCust::TFAnalyJXCCust(QWidget* parent)
    : TMDL_ReportFrmNew(parent),
      boxes_{box::date(&dtBegin, "dtBegin", QStringLiteral("起始日期"), &AnalyJxcCustFilter::from,
                       QDate::currentDate().addDays(-180)),
             box::date(&dtEnd, "dtEnd", QStringLiteral("终止日期"), &AnalyJxcCustFilter::to, QDate::currentDate()),
             box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), &AnalyJxcCustFilter::libNo, lists::libs()),
             box::text(&edtBookName, "edtBookName", QStringLiteral("书名部分字"), &AnalyJxcCustFilter::bookName),
             box::party(&wwDBDlgClient, "wwDBDlgClient", QStringLiteral("对方单位"), &AnalyJxcCustFilter::party,
                        [this] { return partnerOf(rbPur); }, &DBClientTxt),
             box::combo(&cbxbusiclass, "cbxbusiclass", QStringLiteral("统计分类"), &AnalyJxcCustFilter::busiClass,
                        lists::dict("BUSI_CLASS")),
             box::radios({{&rbPur, QStringLiteral("进货")}, {&rbSal, QStringLiteral("销售")}}, 2)} {
  // This window builds on the report base class directly and hands it no description. It therefore
  // names itself, makes its boxes and sets its columns here, and it keeps the list boxes_ so that
  // FormShow and Filter() can fill and read the same boxes later.
  setObjectName(QStringLiteral("FAnalyJXCCust"));
  setWindowTitle(QStringLiteral("往来单位退货率分析"));
  // The widgets behind rbPur, wwDBDlgClient and the other pointers come into being here, so
  // whatever touches them has to follow.
  buildBoxes(boxes_, this, FilterLayout);
  // Suppliers and clients are different partners, so code and name are emptied when the direction
  // changes. One connection is enough, because rbPur's toggled fires when it is switched on as
  // well as when it is switched off.
  connect(rbPur, &QRadioButton::toggled, this, [this] {
    wwDBDlgClient->clear();
    DBClientTxt->clear();
  });
  // The return rate has no footer, since the rates of single partners do not add up to a rate for
  // the whole list; the quantities it is shown beside do have sums.
  Model()->setColumns({{"CLIENT_NO", "单位编码", Fmt::Text, Footer::Count},
                       {"NAME", "单位名称"},
                       {"NUMBER_L", "进销数量", Fmt::Int, Footer::Sum},
                       {"NUMBER_R", "退货数量", Fmt::Int, Footer::Sum},
                       {"NUMBER_ALL", "合计进销数量", Fmt::Int, Footer::Sum},
                       {"NUMBERRCAL", "退货率", Fmt::Discount},
                       {"MONEY_M_L", "进货码洋", Fmt::Money, Footer::Sum},
                       {"MONEY_S_L", "进货实洋", Fmt::Money, Footer::Sum},
                       {"MONEY_M_R", "退货码洋", Fmt::Money, Footer::Sum},
                       {"MONEY_S_R", "退货实洋", Fmt::Money, Footer::Sum}});
}

void TFAnalyJXCCust::FormShow() {
  fillBoxes(boxes_);
  // As in the partner statistics, holding this right locks the warehouse box and lacking it leaves
  // the choice free.
  if (HasRight(QStringLiteral("SYS_LIBNO_EDIT"))) cbxLibno->setEnabled(false);
}

AnalyJxcCustFilter TFAnalyJXCCust::Filter() const {
  AnalyJxcCustFilter f;
  // The radio buttons are not tied to a member of the filter, so the direction is copied by hand;
  // the other boxes go through readBoxes.
  f.sales = rbSal->isChecked();
  readBoxes(boxes_, f, this);
  return f;
}

ReportStatement TFAnalyJXCCust::BuildQuery() {
  bool ok = true;
  QString bad;
  ReportStatement st = analyJxcCustStatement(Filter(), &ok, &bad);
  // The text names the field the statement reported, and the warehouse box goes along as the
  // widget the message belongs to.
  if (!ok) RaiseError(QStringLiteral("%1必须是数字！").arg(bad), cbxLibno);
  return st;
}

// The variables are read from the boxes at the time of printing, so they show what the boxes say
// then, even if that has changed since the search. fclientname is the partner of the current row
// and thus depends on where the cursor stands; with no current row (-1) it is empty.
QMap<QString, QString> TFAnalyJXCCust::ReportVariables() const {
  const QString fmt = QString::fromLatin1(zandor::kDateFormat);
  const int row = DBGridEh1->currentRow();
  return {{QStringLiteral("bdate"), dtBegin->date().toString(fmt)},
          {QStringLiteral("edate"), dtEnd->date().toString(fmt)},
          {QStringLiteral("book_name"), edtBookName->text()},
          {QStringLiteral("busi_class"), cbxbusiclass->currentText()},
          {QStringLiteral("fclientname"), row >= 0 ? Result().value(row, QStringLiteral("name")).toString() : QString()}};
}

// --- 滞销书分析 ---------------------------------------------------------------------------

TFAnalyZXBook::TFAnalyZXBook(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyZXBook",
                      .title = "滞销书分析",
                      .templateName = QStringLiteral("滞销书统计报表"),
                      .exportRight = QStringLiteral("ANALY_ZXBOOK_XLS"),
                      .exportName = QStringLiteral("滞销书分析"),
                      .clipKey = QStringLiteral("FANALYZX"),
                      .orders = {QString(), QStringLiteral("ISBN"), QStringLiteral("书名"), QStringLiteral("版别"),
                                 QStringLiteral("单价"), QStringLiteral("最后销售时间"), QStringLiteral("库存")},
                      .columns = {{"LIB_NO", "仓号", Fmt::Int},
                                  {"ISBN", "ISBN", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                  {"BOOK_NAME", "商品资料", Fmt::Text, Footer::Count},
                                  {"PUBLISH", "版别"},
                                  {"PRICE", "单价", Fmt::Price},
                                  {"LIB", "当前库存", Fmt::Int, Footer::Sum},
                                  {"STS_TIME", "最后销售时间", Fmt::DateTime},
                                  {"MONEY_DM", "滞销书码洋", Fmt::Money, Footer::Sum},
                                  {"BUSI_CLASS", "统计分类"},
                                  {"ISBN_CLASS", "ISBN分类"},
                                  {"GOODS_CLASS", "商品类别"},
                                  {"CLIENT_ID", "主要供应商"},
                                  {"AUTHOR", "作者"},
                                  {"FTIME1", "最后盘点时间", Fmt::DateTime},
                                  {"BOOK_ID", "内部序号", Fmt::Int}},
                      .history = true,
                      .clip = true,
                      .boxes = {box::text(&edtZX, "edtZX", QStringLiteral("滞销 N 天"), &AnalyZxFilter::days),
                                box::text(&edtISBN, "edtISBN", QStringLiteral("ISBN号"), &AnalyZxFilter::isbn),
                                box::text(&edtBookName, "edtBookName", QStringLiteral("书名部分字"),
                                          &AnalyZxFilter::bookName),
                                box::combo(&cbxISBNclass, "cbxISBNclass", QStringLiteral("ISBN分类"),
                                           &AnalyZxFilter::isbnClass, lists::dict("ISBN_CLASS")),
                                box::combo(&cbxGoodsclass, "cbxGoodsclass", QStringLiteral("商品类别"),
                                           &AnalyZxFilter::goodsClass, lists::dict("GOODS_CLASS")),
                                box::combo(&cbxbusiclass, "cbxbusiclass", QStringLiteral("统计分类"),
                                           &AnalyZxFilter::busiClass, lists::dict("BUSI_CLASS")),
                                box::combo(&cbxPub, "cbxPub", QStringLiteral("版别"), &AnalyZxFilter::publish,
                                           lists::publishers()),
                                box::party(&wwMclient_id, "wwMclient_id", QStringLiteral("主要供应商"),
                                           &AnalyZxFilter::mainSupplier, zandor::PartyKind::Supplier),
                                box::text(&edtLibFrom, "edtLibFrom", QStringLiteral("库存数>="), &AnalyZxFilter::libFrom),
                                box::text(&edtLibTo, "edtLibTo", QStringLiteral("到<"), &AnalyZxFilter::libTo),
                                box::text(&edtPriceFrom, "edtPriceFrom", QStringLiteral("价格>="),
                                          &AnalyZxFilter::priceFrom),
                                box::text(&edtPriceTo, "edtPriceTo", QStringLiteral("<"), &AnalyZxFilter::priceTo),
                                box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), &AnalyZxFilter::libNo,
                                           lists::libs()),
                                box::check(&cbxIsNull, QStringLiteral("显示没有销售记录的书"), &AnalyZxFilter::neverSold,
                                           4)}},
                     parent) {
  BuildBoxes();
  // Only a starting value; the box can be changed, but BuildQuery refuses it empty.
  edtZX->setText(QStringLiteral("90"));
  // The list counts back a number of days from now, so the base class's period has no meaning
  // here. The boxes are hidden and Filter() does not read them.
  for (QWidget* w : std::initializer_list<QWidget*>{FromDateCheck, dtBegin, ToDateCheck, dtEnd}) w->setVisible(false);
  ToolBtnBatch = AddCommand(QStringLiteral("批量设定&P"), "ToolBtnBatch");
  connect(ToolBtnBatch, &QToolButton::clicked, this, [this] { btnBatchClick(); });
  // The batch dialog is not registered with the windows below, so its presence is asked for by
  // name. FormShow asks again, because the dialog may be registered after this window was built.
  ToolBtnBatch->setEnabled(zandor::isFormRegistered(QStringLiteral("TFpricesetZXbook")));
}

void TFAnalyZXBook::FormShow() {
  TAnalysisWindow::FormShow();
  // The warehouse chosen here also reaches the batch dialog, through queriedLib_, once a search
  // has been made with it.
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
  ToolBtnBatch->setEnabled(zandor::isFormRegistered(QStringLiteral("TFpricesetZXbook")));
}

// Leaves now unset, which makes the statement count back from the current time. The filter has no
// period, so FillPeriod is not used and the order is read from its box directly.
AnalyZxFilter TFAnalyZXBook::Filter() const {
  AnalyZxFilter f;
  ReadBoxes(f);
  f.order = cbxOrder->currentText();
  return f;
}

ReportStatement TFAnalyZXBook::BuildQuery() {
  // Catches the empty box before anything is built. Text that is no number and negative days pass
  // this point and are refused by analyZxStatement.
  if (edtZX->text().trimmed().isEmpty()) RaiseError(QStringLiteral("请输入滞销天数!"), edtZX);
  bool ok = true;
  QString bad;
  ReportStatement st = analyZxStatement(Filter(), &ok, &bad);
  // bad is compared with the caption that analyZxStatement returns for the days, so the two
  // literals must stay equal. If one of them changed, a bad number of days would get the general
  // message below and its box would no longer be passed along.
  if (!ok && bad == QStringLiteral("滞销 N 天")) RaiseError(QStringLiteral("请输入滞销天数!"), edtZX);
  // A bad price limit gives 价格必须是数字！ The lower and the upper limit report the same caption, so bad
  // alone cannot tell which box to pass, and none is.
  if (!ok) RaiseError(QStringLiteral("%1必须是数字！").arg(bad), nullptr);
  // Noted once the filter has passed the checks, so it goes with the statement returned and a
  // later change of the box does not affect it.
  queriedLib_ = cbxLibno->currentText().trimmed();
  return st;
}

// Replaces the base class's variables instead of adding to them: this report states a number of
// days and has no period.
QMap<QString, QString> TFAnalyZXBook::ReportVariables() const { return {{QStringLiteral("zxdate"), edtZX->text()}}; }

// Opens the batch dialog for the books listed. The dialog is known only by its registered name, so
// the data goes over as dynamic properties and no header is needed. True means that the dialog was
// created; whether anything was changed in it is not reported.
bool TFAnalyZXBook::btnBatchClick() {
  const QString cls = QStringLiteral("TFpricesetZXbook");
  if (!zandor::isFormRegistered(cls)) return false;
  QVariantList ids;
  const ReportResult& r = Result();
  // One id for each listed row, without removing repeats: a book listed for two warehouses is in
  // the list twice.
  for (int i = 0; i < r.rows.size(); ++i) ids << r.value(i, QStringLiteral("book_id"));
  QWidget* w = zandor::CreateForm(cls, this);
  if (!w) return false;
  // The properties are set after the dialog's constructor has finished and before exec. Code in
  // that constructor cannot see them yet; they are there from the moment the dialog is shown.
  w->setProperty("BookIds", ids);
  // a shelf set in the dialog goes to the warehouse the list was made of
  // ("" when it listed every warehouse), not to the book's other stock
  w->setProperty("LibNo", queriedLib_);
  if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
  // exec returns only when the dialog has been closed, so it is no longer in use here. Without the
  // delete it would stay a child of this window, and each click would leave one more behind.
  delete w;
  return true;
}

// --- 盘存统计 -----------------------------------------------------------------------------

TFAnalyINVCheck::TFAnalyINVCheck(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyINVCheck",
                      .title = "盘存统计",
                      .templateName = QStringLiteral("盘存统计报表"),
                      .exportRight = QStringLiteral("ANALY_CHECK_XLS"),
                      .exportName = QStringLiteral("盘存统计"),
                      .clipKey = QStringLiteral("FANALYINVCHECK"),
                      .orders = {QString(), QStringLiteral("ISBN"), QStringLiteral("书名"), QStringLiteral("版别"),
                                 QStringLiteral("单价"), QStringLiteral("单据总计"), QStringLiteral("盘点数"),
                                 QStringLiteral("电脑库存数")},
                      .columns = {{"ISBN", "ISBN", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                  {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
                                  {"PUBLISH", "版别"},
                                  {"PRICE", "单价", Fmt::Price},
                                  {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                                  {"NUMBER", "盘点数", Fmt::Int, Footer::Sum},
                                  {"CINVQTY", "电脑库存数", Fmt::Int, Footer::Sum},
                                  {"CDIFFQTY", "盈亏数", Fmt::Int, Footer::Sum},
                                  {"DISCOUNT", "折扣", Fmt::Discount},
                                  {"MONEY_DM", "盘点后码洋", Fmt::Money, Footer::Sum},
                                  {"MONEY_DS", "盘点后实洋", Fmt::Money, Footer::Sum},
                                  {"MONEY_DM1", "盘点前码洋", Fmt::Money, Footer::Sum},
                                  {"MONEY_DS1", "盘点前实洋", Fmt::Money, Footer::Sum},
                                  {"MONEY_DM2", "盈亏码洋", Fmt::Money, Footer::Sum},
                                  {"MONEY_DS2", "盈亏实洋", Fmt::Money, Footer::Sum},
                                  {"BOOK_ID", "内部序号", Fmt::Int}},
                      .history = true,
                      .clip = true,
                      .times = true,
                      .boxes = {box::combo(&cbxPub, "cbxPub", QStringLiteral("版别"), &AnalyCheckFilter::publish,
                                           lists::publishers()),
                                box::combo(&cbxbusiclass, "cbxbusiclass", QStringLiteral("统计分类"),
                                           &AnalyCheckFilter::busiClass, lists::dict("BUSI_CLASS")),
                                box::combo(&cbxDept, "cbxDept", QStringLiteral("分部"), &AnalyCheckFilter::storeNo,
                                           lists::stores()),
                                box::combo(&cbxGoodsclass, "cbxGoodsclass", QStringLiteral("商品类别"),
                                           &AnalyCheckFilter::goodsClass, lists::dict("GOODS_CLASS")),
                                box::combo(&cbxISBNclass, "cbxISBNclass", QStringLiteral("ISBN分类"),
                                           &AnalyCheckFilter::isbnClass, lists::dict("ISBN_CLASS")),
                                box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), &AnalyCheckFilter::libNo,
                                           lists::libs()),
                                box::text(&edtISBN, "edtISBN", QStringLiteral("ISBN号"), &AnalyCheckFilter::isbn),
                                box::text(&EdtPrice, "EdtPrice", QStringLiteral("价格"), &AnalyCheckFilter::price),
                                box::text(&edtBookName, "edtBookName", QStringLiteral("书名部分字"),
                                          &AnalyCheckFilter::bookName)}},
                     parent) {
  // The hint rests on CORDER_NO, which counts a book's stocktake lines: a 2 means that the book
  // was entered on two lines within the filter.
  BuildBoxes().line(new QLabel(QStringLiteral("查重复盘点，盘点两次以上的，只需按单据总计排序，数字大于1的则是重复盘点的。"), this));
  ToolBtnLeak = AddCommand(QStringLiteral("漏盘查询"), "ToolBtnLeak");
  // The second window is reached by its registered name and takes nothing over from this one; the
  // start and end of the stocktake are entered there.
  connect(ToolBtnLeak, &QToolButton::clicked, this,
          [] { zandor::ShowOrCreateForm(QStringLiteral("TFAnalyINVLeak")); });
}

void TFAnalyINVCheck::FormShow() {
  TAnalysisWindow::FormShow();
  // Comes after the base class's FormShow, as the default can be selected only once the warehouse
  // list has its entries.
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
}

AnalyCheckFilter TFAnalyINVCheck::Filter() const {
  AnalyCheckFilter f;
  ReadBoxes(f);
  // Both bounds carry a time and are used as they stand. With an end of 31 March 18:00:00, a
  // stocktake dated 18:00:01 that evening is left out, where a period of whole days would include
  // it.
  FillPeriod(f);
  return f;
}

// The warehouse number and the price are the two inputs that the statement can refuse here.
ReportStatement TFAnalyINVCheck::BuildQuery() { return Checked(analyCheckStatement, Filter()); }

// --- 盘存统计漏盘查询 ----------------------------------------------------------------------

TFAnalyINVLeak::TFAnalyINVLeak(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyINVLeak",
                      .title = "盘存统计漏盘查询",
                      .templateName = QStringLiteral("全部盘点漏盘报表"),
                      .exportName = QStringLiteral("盘存统计漏盘查询"),
                      .clipKey = QStringLiteral("FANALYINVLEAK"),
                      .orders = {QString(), QStringLiteral("ISBN"), QStringLiteral("书名"), QStringLiteral("单价"),
                                 QStringLiteral("当前库存"), QStringLiteral("历史库存"), QStringLiteral("折扣"),
                                 QStringLiteral("最后盘点时间")},
                      .columns = {{"LIB_NO", "仓号", Fmt::Int},
                                  {"ISBN", "ISBN", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                  {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
                                  {"PRICE", "单价", Fmt::Price},
                                  {"PUBLISH", "版别"},
                                  {"LIB", "盘点后库存", Fmt::Int, Footer::Sum},
                                  {"LIB_CHECK", "盘点前库存", Fmt::Int, Footer::Sum},
                                  {"DIFFLIB", "盈亏数量", Fmt::Int, Footer::Sum},
                                  {"DIFFMONEY_M", "盈亏码洋", Fmt::Money, Footer::Sum},
                                  {"DIFFMONEY_S", "盈亏实洋", Fmt::Money, Footer::Sum},
                                  {"DISCOUNT", "折扣", Fmt::Discount},
                                  {"FTIME1", "最后盘点时间", Fmt::DateTime},
                                  {"LIB_POSITION", "货位号"},
                                  {"AUTHOR", "作者"},
                                  {"BOOK_ID", "内部序号", Fmt::Int},
                                  {"FINT4", "全部盘点参考数", Fmt::Int}},
                      .clip = true,
                      .times = true,
                      .boxes = {box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), lists::libs()),
                                box::check(&cbxAllLeak, QStringLiteral("包含所有漏盘品种"), &AnalyLeakFilter::allMissed,
                                           4)}},
                     parent) {
  BuildBoxes().line(new QLabel(QStringLiteral("漏盘查询(只有结束全部盘点后马上查询才有效,最好打印或输出。"
                                              "第一次使用此功能要点击一下“校验时间”按钮)"),
                               this));
  // the stocktake always has its two ends
  FromDateCheck->setChecked(true);
  // Both switches are set before they are hidden, because the operator cannot reach them
  // afterwards.
  ToDateCheck->setChecked(true);
  FromDateCheck->setVisible(false);
  ToDateCheck->setVisible(false);
  auto* l1 = new QLabel(QStringLiteral("最后一次盘点开始时间"), this);
  auto* l2 = new QLabel(QStringLiteral("最后一次盘点结束时间"), this);
  // The position is looked up anew for each label, because the first one moves all that follows by
  // one. With dtBegin at 1 and dtEnd at 3, the first label takes 1, dtEnd moves to 4, and the
  // second label is put at 4, just before it.
  DateLayout->insertWidget(DateLayout->indexOf(dtBegin), l1);
  DateLayout->insertWidget(DateLayout->indexOf(dtEnd), l2);
  // The query compares count times, and a stock row without one matches neither side of the
  // comparison. This command gives such rows a time, after which the query can find them.
  ToolBtnCheckTime = AddCommand(QStringLiteral("校验时间"), "ToolBtnCheckTime");
  ToolBtnCheckTime->setToolTip(QStringLiteral("较验上次盘点时间"));
  connect(ToolBtnCheckTime, &QToolButton::clicked, this, [this] { btnCheckTimeClick(); });
}

void TFAnalyINVLeak::FormShow() {
  TAnalysisWindow::FormShow();
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
}

AnalyLeakFilter TFAnalyINVLeak::Filter() const {
  AnalyLeakFilter f;
  ReadBoxes(f);
  // The leak filter has no switches for its bounds, so the two moments are taken directly and not
  // through FillPeriod. The statement uses both without a condition.
  f.from = BeginAt();
  f.to = EndAt();
  f.order = cbxOrder->currentText();
  return f;
}

// No Checked here: the filter holds no typed number, so the statement has no bad field to report.
ReportStatement TFAnalyINVLeak::BuildQuery() { return analyLeakStatement(Filter()); }

bool TFAnalyINVLeak::btnCheckTimeClick() {
  // Only a negative result is a failure. Zero means that no row lacked a count time and is
  // reported as a success like any other count. The list is not searched again, so newly found
  // rows appear with the next search.
  if (fillMissingCountTimes(QDateTime::currentDateTime()) < 0) {
    ShowMsgBox(QStringLiteral("操作不成功,请重试!"), zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("操作已成功!"), zandor::appTitle(), 2);
  return true;
}

// --- 调拨统计 -----------------------------------------------------------------------------

TFAnalyExch::TFAnalyExch(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyExch",
                      .title = "调拨统计",
                      .templateName = QStringLiteral("调拨统计报表"),
                      .exportName = QStringLiteral("调拨统计"),
                      .clipKey = QStringLiteral("FANALYEXCH"),
                      .columns = {{"ISBN", "ISBN", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                  {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
                                  {"PUBLISH", "版别"},
                                  {"PRICE", "单价", Fmt::Price},
                                  {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                                  {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                                  {"LIB", "库存", Fmt::Int, Footer::Sum},
                                  {"DISCOUNT", "调拨折扣", Fmt::Discount, Footer::Avg},
                                  {"MONEY_CM", "总码洋", Fmt::Money, Footer::Sum},
                                  {"MONEY_CS", "总实洋", Fmt::Money, Footer::Sum},
                                  {"BUSI_CLASS", "统计分类"},
                                  {"GOODS_CLASS", "商品类别"},
                                  {"CLIENT_ID", "主要供应商"},
                                  {"STS_TIME", "最后进货时间", Fmt::DateTime},
                                  {"LIB_POSITION", "货位号"},
                                  {"LIB_NO", "仓号", Fmt::Int},
                                  {"BOOK_ID", "内部序号", Fmt::Int}},
                      .history = true,
                      .clip = true,
                      .boxes = {box::combo(&cbxbusiclass, "cbxbusiclass", QStringLiteral("统计分类"),
                                           &AnalyExchFilter::busiClass, lists::dict("BUSI_CLASS")),
                                box::combo(&cbxGoodsclass, "cbxGoodsclass", QStringLiteral("商品类别"),
                                           &AnalyExchFilter::goodsClass, lists::dict("GOODS_CLASS")),
                                box::text(&EdtPrice, "EdtPrice", QStringLiteral("价格"), &AnalyExchFilter::price),
                                box::text(&edtISBN, "edtISBN", QStringLiteral("ISBN号"), &AnalyExchFilter::isbn),
                                box::text(&edtBookName, "edtBookName", QStringLiteral("书名"), &AnalyExchFilter::bookName),
                                box::party(&wwMclient_id, "wwMclient_id", QStringLiteral("主要供应商"),
                                           &AnalyExchFilter::mainSupplier, zandor::PartyKind::Supplier),
                                box::text(&edtDiscFrom, "edtDiscFrom", QStringLiteral("折扣>="),
                                          &AnalyExchFilter::discFrom),
                                box::text(&edtDiscTo, "edtDiscTo", QStringLiteral("<"), &AnalyExchFilter::discTo),
                                box::combo(&cbxOutLib, "cbxOutLib", QStringLiteral("调出仓号"), &AnalyExchFilter::outLib,
                                           lists::libs()),
                                box::combo(&cbxInLib, "cbxInLib", QStringLiteral("调入仓号"), &AnalyExchFilter::inLib,
                                           lists::libs()),
                                box::combo(&cbxMode, "cbxMode", QStringLiteral("调拨方式"), &AnalyExchFilter::modeId,
                                           lists::dict("EXCH_CLASS"))}},
                     parent) {
  BuildBoxes();
}

void TFAnalyExch::FormShow() {
  TAnalysisWindow::FormShow();
  // Only the outgoing side is preset, so the window opens on transfers out of warehouse 1. The
  // stock column does not follow this box: the statement takes it from warehouse 1 of the
  // department in any case.
  cbxOutLib->setCurrentText(QStringLiteral("1"));
}

AnalyExchFilter TFAnalyExch::Filter() const {
  AnalyExchFilter f;
  // Selects the stock row that is joined to each book. A book without one in warehouse 1 of this
  // department is not listed, even if it was transferred in the period.
  f.storeNo = AppState().StoreNo;
  ReadBoxes(f);
  // This filter takes plain dates, and the statement counts the last day in full: a period from 1
  // March to 1 March covers all bills of that day.
  FillPeriod(f);
  return f;
}

// The price, the two discount limits and the two warehouse numbers are the inputs that can be
// refused here.
ReportStatement TFAnalyExch::BuildQuery() { return Checked(analyExchStatement, Filter()); }

// --- 版别统计(库存) -------------------------------------------------------------------------

TFAnalyGroupPub::TFAnalyGroupPub(QWidget* parent)
    : TAnalysisWindow({.objectName = "FAnalyGroupPub",
                       .title = "版别统计(库存)",
                       .templateName = QStringLiteral("统计分析版别库存"),
                       .exportName = QStringLiteral("版别统计"),
                       .orders = {QString(), QStringLiteral("版别")},
                       .columns = {{"PUBLISH", "版别", Fmt::Text, Footer::Count},
                                   {"LIB", "库存", Fmt::Int, Footer::Sum},
                                   {"MONEY_M", "码洋", Fmt::Money, Footer::Sum},
                                   {"MONEY_S", "实洋", Fmt::Money, Footer::Sum},
                                   {"PRICE", "平均单价", Fmt::Price},
                                   {"DISCOUNT", "平均折扣", Fmt::Discount}}},
                      parent) {
  // stock has no period
  for (QWidget* w : std::initializer_list<QWidget*>{FromDateCheck, dtBegin, ToDateCheck, dtEnd}) w->setEnabled(false);
}

// The order is the only input. Its first entry is empty and leads to the statement's default,
// which sorts by publisher as well.
ReportStatement TFAnalyGroupPub::BuildQuery() { return analyGroupPubStatement(cbxOrder->currentText()); }

// Blanks the two period variables. The date boxes are switched off but still hold dates, and on
// paper those would look like a period the figures were limited to.
QMap<QString, QString> TFAnalyGroupPub::ReportVariables() const {
  return {{QStringLiteral("bdate"), QString()}, {QStringLiteral("edate"), QString()}};
}

// --- 图书统计分类分析 ----------------------------------------------------------------------

TFAnalyBusiClass::TFAnalyBusiClass(QWidget* parent)
    : TAnalysisWindow({.objectName = "FAnalyBusiClass",
                       .title = "图书统计分类分析",
                       .templateName = QStringLiteral("统计分析统计分类"),
                       .exportName = QStringLiteral("统计分类分析"),
                       .orders = {QString(), QStringLiteral("统计分类"), QStringLiteral("数量"), QStringLiteral("码洋合计"),
                                  QStringLiteral("实洋合计")},
                       .columns = {{"BUSI_CLASS", "统计分类", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                   {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                                   {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                                   {"MONEY_DM", "码洋合计", Fmt::Money, Footer::Sum},
                                   {"MONEY_DS", "实洋合计", Fmt::Money, Footer::Sum},
                                   {"LIYUN", "毛利润", Fmt::Money, Footer::Sum}},
                       .boxes = {box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), &AnalyBusiFilter::libNo,
                                            lists::libs())}},
                      parent) {
  BuildBoxes();
  // Nine buttons in the order of the kinds 0 to 8, which analyBusiStatement uses as an index into
  // its conditions. 批销退货 stands at 5 and so selects the bills with ctype 'R'. A caption inserted
  // in the middle would shift all the kinds after it.
  FilterLayout->addWidget(kindGroup(this,
                                    {QStringLiteral("实际进货(进货-进货退货)"), QStringLiteral("进货"),
                                     QStringLiteral("进货退货"), QStringLiteral("实际销售(所有销售-销售退货)"),
                                     QStringLiteral("批销"), QStringLiteral("批销退货"), QStringLiteral("批销-批销退货"),
                                     QStringLiteral("所有零售"), QStringLiteral("零售退货")},
                                    Kinds, kSalesNet));
  // The period starts 30 days back, so opening the window does not ask for the bills of a longer
  // time.
  dtBegin->setDate(QDate::currentDate().addDays(-30));
}

void TFAnalyBusiClass::FormShow() {
  TAnalysisWindow::FormShow();
  // With the setting on, the second entry is selected. The count is checked first, because an
  // index past the end would leave the box without a selection.
  if (zandor::settings::settingOn(zandor::settings::InvLibNo) && cbxLibno->count() > 1) cbxLibno->setCurrentIndex(1);
  // This right permits, unlike those that lock the warehouse box elsewhere: without DISC_FIND the
  // margin column is hidden. Filter() makes the same test, and the two have to be changed
  // together.
  if (!HasRight(QStringLiteral("DISC_FIND"))) DBGridEh1->setColumnHidden(QStringLiteral("LIYUN"), true);
}

// The index of the checked button is the kind's number; kSalesNet serves as the fallback, as it
// does for the button first checked.
int TFAnalyBusiClass::Kind() const { return checkedIndex(Kinds, kSalesNet); }

AnalyBusiFilter TFAnalyBusiClass::Filter() const {
  AnalyBusiFilter f;
  f.kind = Kind();
  ReadBoxes(f);
  // the margin an operator may not see is not worked out at all, so no
  // print or export carries it
  f.hideMargin = !HasRight(QStringLiteral("DISC_FIND"));
  // The bounds are dates without times; the statement stretches the last one to the end of its
  // day.
  FillPeriod(f);
  return f;
}

// The warehouse is the one typed number of this window, so its box can be named as the place of
// any error.
ReportStatement TFAnalyBusiClass::BuildQuery() { return Checked(analyBusiStatement, Filter(), cbxLibno); }

// --- 会员统计 -----------------------------------------------------------------------------

TFAnaMember::TFAnaMember(QWidget* parent)
    : TAnalysisWindow({.objectName = "FAnaMember",
                       .title = "会员统计",
                       .templateName = QStringLiteral("会员统计报表"),
                       .exportRight = QStringLiteral("ANALY_MEMBER_XLS"),
                       .exportName = QStringLiteral("会员统计"),
                       .orders = {QString(), QStringLiteral("会员号"), QStringLiteral("会员名称"), QStringLiteral("积分"),
                                  QStringLiteral("购书总额"), QStringLiteral("数量"), QStringLiteral("码洋"),
                                  QStringLiteral("实洋")},
                       .columns = {{"MEMBER_ID", "会员编号", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                   {"NAME", "名称", Fmt::Text, Footer::Count},
                                   {"MEMBERKIND", "会员类型"},
                                   {"MONEY1", "积分", Fmt::Money, Footer::Sum},
                                   {"BUYBOOKMONEY", "购物总额", Fmt::Money, Footer::Sum},
                                   {"CORDER_NO", "单号总计", Fmt::Int, Footer::Sum},
                                   {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                                   {"MONEY_DS", "金额", Fmt::Money, Footer::Sum},
                                   {"EFFECTIVEDATE", "有效时间", Fmt::Date}},
                       .boxes = {box::party(&edtMember, "edtMember", QStringLiteral("会员号"),
                                            &AnalyMemberFilter::memberId, zandor::PartyKind::Member),
                                 box::combo(&cbxKind, "cbxKind", QStringLiteral("会员类型"),
                                            &AnalyMemberFilter::memberKind, lists::dict("MEMBER_CLASS")),
                                 box::combo(&cbxLibno, "cbxLibno", QStringLiteral("仓号"), &AnalyMemberFilter::libNo,
                                            lists::libs())}},
                      parent) {
  BuildBoxes();
  // Enter in the member box starts the search just as the find button does. The box exists only
  // after BuildBoxes, so the connection comes second.
  connect(edtMember, &QLineEdit::returnPressed, this, [this] { ToolBtnFindClick(); });
}

AnalyMemberFilter TFAnaMember::Filter() const {
  AnalyMemberFilter f;
  ReadBoxes(f);
  FillPeriod(f);
  return f;
}

// The statement checks a single number, the warehouse, and so the error can be tied to that box.
ReportStatement TFAnaMember::BuildQuery() { return Checked(analyMemberStatement, Filter(), cbxLibno); }

// Opens the member's record. The key is read from the result by field name, so it does not depend
// on the order of the columns in the grid.
void TFAnaMember::RowDoubleClicked(int row) {
  OpenRecord(QStringLiteral("BAS_MEMBER_IN"), QStringLiteral("TBas_MemberFrm"),
             Result().value(row, QStringLiteral("member_id")).toString());
}

// --- registry ---------------------------------------------------------------------------

void registerAnalysisForms() {
  using zandor::registerForm;
  // The names are keys that other code asks for: btnDetailClick opens TFAnalyOrderDetailOUT and
  // the stocktake window opens TFAnalyINVLeak by these strings. A changed name still compiles and
  // shows itself only when the button is pressed. The functions given here build a window with its
  // owner when they are called, so registering creates none.
  registerForm(QStringLiteral("TFAnalyOrder"), [](QWidget* o) { return new TFAnalyOrder(o); });
  registerForm(QStringLiteral("TFAnalyOrderDetailOUT"), [](QWidget* o) { return new TFAnalyOrderDetailOUT(o); });
  registerForm(QStringLiteral("TFAnalyCust"), [](QWidget* o) { return new TFAnalyCust(o); });
  registerForm(QStringLiteral("TFAnalyJXCCust"), [](QWidget* o) { return new TFAnalyJXCCust(o); });
  registerForm(QStringLiteral("TFAnalyZXBook"), [](QWidget* o) { return new TFAnalyZXBook(o); });
  registerForm(QStringLiteral("TFAnalyINVCheck"), [](QWidget* o) { return new TFAnalyINVCheck(o); });
  registerForm(QStringLiteral("TFAnalyINVLeak"), [](QWidget* o) { return new TFAnalyINVLeak(o); });
  registerForm(QStringLiteral("TFAnalyExch"), [](QWidget* o) { return new TFAnalyExch(o); });
  registerForm(QStringLiteral("TFAnalyGroupPub"), [](QWidget* o) { return new TFAnalyGroupPub(o); });
  registerForm(QStringLiteral("TFAnalyBusiClass"), [](QWidget* o) { return new TFAnalyBusiClass(o); });
  registerForm(QStringLiteral("TFAnaMember"), [](QWidget* o) { return new TFAnaMember(o); });
}
