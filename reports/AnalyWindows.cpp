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
const QString kWord = QStringLiteral("key_word");
const QString kLib = QStringLiteral("lib_no");
QComboBox* combo(QWidget* parent, const char* name) { return namedCombo(parent, name); }
QLineEdit* edit(QWidget* parent, const char* name) { return namedEdit(parent, name); }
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
                      .ddtName = QStringLiteral("订货统计")},
                     parent) {
  FilterBoxes b(FilterLayout, this);
  wwDBDlgClient = edit(this, "wwDBDlgClient");
  DBClientTxt = new QLabel(this);
  wwDBComDlgArea = edit(this, "wwDBComDlgArea");
  edtISBN = edit(this, "edtISBN");
  EdtPrice = edit(this, "EdtPrice");
  wwMclient_id = edit(this, "wwMclient_id");
  edtBookName = edit(this, "edtBookName");
  cbxDept = combo(this, "cbxDept");
  cbxBookclass = combo(this, "cbxBookclass");
  cbxAll = new QCheckBox(QStringLiteral("显示所有，默认只显示未完成部分"), this);
  QWidget* kinds = radioRow(this, {{&rbPur, QStringLiteral("报订")}, {&rbSal, QStringLiteral("收订")}});
  b.add(QStringLiteral("对方单位"), partyBox(this, wwDBDlgClient, DBClientTxt, [this] { wwDBDlgClientCustomDlg(); }));
  b.add(QStringLiteral("分部"), cbxDept);
  b.add(QStringLiteral("商品类别"), cbxBookclass);
  b.add(QStringLiteral("地区"), areaBox(this, wwDBComDlgArea));
  b.add(QStringLiteral("条码"), edtISBN);
  b.add(QStringLiteral("价格"), EdtPrice);
  b.add(QStringLiteral("主要供应商"),
        partyBox(this, wwMclient_id, nullptr, [this] { pickInto(zandor::PartyKind::Supplier, wwMclient_id, nullptr, this); }));
  b.add(QStringLiteral("商品名称或简拼"), edtBookName);
  b.line(kinds, 2);
  b.line(cbxAll, 4);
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
  relabel();
}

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

void TFAnalyOrder::FormShow() {
  fillLookups({{cbxDept, DM().StoreList(), QStringLiteral("store_no")},
               {cbxBookclass, DM().DictList(QStringLiteral("GOODS_CLASS")), kWord}});
}

OrderKind TFAnalyOrder::Kind() const { return rbPur->isChecked() ? OrderKind::Purchase : OrderKind::Customer; }

AnalyOrderFilter TFAnalyOrder::Filter() const {
  AnalyOrderFilter f;
  f.kind = Kind();
  f.storeNo = AppState().StoreNo;
  f.party = wwDBDlgClient->text();
  f.dept = cbxDept->currentText();
  f.goodsClass = cbxBookclass->currentText();
  f.areaCode = AreaCode;
  f.isbn = edtISBN->text();
  f.price = EdtPrice->text();
  f.mainSupplier = wwMclient_id->text();
  f.bookName = edtBookName->text();
  f.all = cbxAll->isChecked();
  FillPeriod(f);
  return f;
}

ReportStatement TFAnalyOrder::BuildQuery() {
  convertIsbnBox(edtISBN);
  ReportStatement st = Checked(analyOrderStatement, Filter());
  queriedKind_ = Kind();
  return st;
}

QMap<QString, QString> TFAnalyOrder::ReportVariables() const {
  QMap<QString, QString> vars = TAnalyBookRows::ReportVariables();
  vars.insert({{QStringLiteral("cid"), wwDBDlgClient->text().trimmed()},
          {QStringLiteral("cname"), wwDBDlgClient->text().trimmed().isEmpty() ? QString() : DBClientTxt->text()},
          {QStringLiteral("ordername"), queriedKind_ == OrderKind::Purchase ? QStringLiteral("报订单订货统计报表")
                                                                            : QStringLiteral("收订单订货统计报表")}});
  return vars;
}

void TFAnalyOrder::wwDBDlgClientCustomDlg() {
  pickInto(rbPur->isChecked() ? zandor::PartyKind::Supplier : zandor::PartyKind::Client, wwDBDlgClient, DBClientTxt,
           this);
}

void TFAnalyOrder::btnDetailClick() {
  auto* w = qobject_cast<TFAnalyOrderDetailOUT*>(zandor::ShowOrCreateForm(QStringLiteral("TFAnalyOrderDetailOUT")));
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
                      .times = true},
                     parent) {
  FilterBoxes b(FilterLayout, this);
  edtPublish = edit(this, "edtPublish");
  wwDBDlgClient = edit(this, "wwDBDlgClient");
  edtISBN = edit(this, "edtISBN");
  EdtPrice = edit(this, "EdtPrice");
  edtBookName = edit(this, "edtBookName");
  cbxAll = new QCheckBox(QStringLiteral("显示所有，默认只显示未完成部分"), this);
  QWidget* kinds = radioRow(this, {{&rbSal, QStringLiteral("收订")}, {&rbPur, QStringLiteral("报订")}});
  b.add(QStringLiteral("版别"), edtPublish);
  b.add(QStringLiteral("对方单位"), partyBox(this, wwDBDlgClient, nullptr, [this] {
          pickInto(rbPur->isChecked() ? zandor::PartyKind::Supplier : zandor::PartyKind::Client, wwDBDlgClient, nullptr,
                   this);
        }));
  b.add(QStringLiteral("条码"), edtISBN);
  b.add(QStringLiteral("价格"), EdtPrice);
  b.add(QStringLiteral("书名"), edtBookName);
  b.line(kinds, 2);
  b.line(cbxAll, 4);
  FromDateCheck->setChecked(false);
  ToDateCheck->setChecked(false);
  ToolBtnPrint->setEnabled(false);
  GroupPanel = new ReportGroupPanel(DBGridEh1, MainLayout);
}

void TFAnalyOrderDetailOUT::SetAnalysis(const QList<AnalysedBook>& books, OrderKind kind) {
  books_ = books;
  (kind == OrderKind::Purchase ? rbPur : rbSal)->setChecked(true);
  Model()->clearResult();
}

ReportStatement TFAnalyOrderDetailOUT::BuildQuery() {
  convertIsbnBox(edtISBN);
  AnalyOrderDetailFilter f;
  f.kind = rbPur->isChecked() ? OrderKind::Purchase : OrderKind::Customer;
  f.publish = edtPublish->text();
  f.party = wwDBDlgClient->text();
  f.isbn = edtISBN->text();
  f.price = EdtPrice->text();
  f.bookName = edtBookName->text();
  f.all = cbxAll->isChecked();
  FillPeriod(f);
  bool ok = true;
  QString bad;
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
                                   {"PHONE", "联系电话"}}},
                      parent) {
  FilterBoxes b(FilterLayout, this);
  cbxDept = combo(this, "cbxDept");
  cbxbusiclass = combo(this, "cbxbusiclass");
  cbxLibno = combo(this, "cbxLibno");
  cbxJxcmode = combo(this, "cbxJxcmode");
  cbxProvider = combo(this, "cbxProvider");
  cbxCust = combo(this, "cbxCust");
  cbxMan = combo(this, "cbxMan");
  edtArea = edit(this, "edtArea");
  edtid = edit(this, "edtid");
  edtISBN = edit(this, "edtISBN");
  EdtPrice = edit(this, "EdtPrice");
  edtBookName = edit(this, "edtBookName");
  edtname = edit(this, "edtname");
  Edtbookid = edit(this, "Edtbookid");
  b.add(QStringLiteral("分部"), cbxDept);
  b.add(QStringLiteral("统计分类"), cbxbusiclass);
  b.add(QStringLiteral("仓号"), cbxLibno);
  b.add(QStringLiteral("结算方式"), cbxJxcmode);
  lblProvider = new QLabel(QStringLiteral("供应商类别"), this);
  lblCust = new QLabel(QStringLiteral("客户类别"), this);
  auto* cls = new QWidget(this);
  auto* ch = new QHBoxLayout(cls);
  ch->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{lblProvider, cbxProvider, lblCust, cbxCust}) ch->addWidget(w);
  b.add(QStringLiteral("单位类别"), cls);
  b.add(QStringLiteral("负责人"), cbxMan);
  b.add(QStringLiteral("地区"), areaBox(this, edtArea));
  b.add(QStringLiteral("编号部分字"), edtid);
  b.add(QStringLiteral("条码"), edtISBN);
  b.add(QStringLiteral("价格"), EdtPrice);
  b.add(QStringLiteral("商品名称"), edtBookName);
  b.add(QStringLiteral("单位名称部分字"), edtname);
  b.add(QStringLiteral("内部序号"), Edtbookid);
  FilterLayout->addWidget(kindGroup(this,
                                    {QStringLiteral("进货单"), QStringLiteral("进货退货"), QStringLiteral("总进货(进-退)"),
                                     QStringLiteral("批销单"), QStringLiteral("批销退货"), QStringLiteral("总批销(批-退)")},
                                    Kinds, kCustLoad));
  for (QRadioButton* r : Kinds)
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) kindChanged();
    });
  ToolBtnChart = AddToolButton(ToolBar, QStringLiteral("分析图表"), "ToolBtnChart");
  ToolBar->insertWidget(ToolBar->actions().at(ToolBar->actions().size() - 2), ToolBtnChart);
  connect(ToolBtnChart, &QToolButton::clicked, this, [this] { btnChartClick(); });
  kindChanged();
}

void TFAnalyCust::kindChanged() {
  const bool sup = isSupplierKind(Kind());
  for (QWidget* w : std::initializer_list<QWidget*>{lblProvider, cbxProvider}) w->setVisible(sup);
  for (QWidget* w : std::initializer_list<QWidget*>{lblCust, cbxCust}) w->setVisible(!sup);
}

void TFAnalyCust::FormShow() {
  fillLookups({{cbxDept, DM().StoreList(), QStringLiteral("store_no")},
               {cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), kWord},
               {cbxLibno, DM().qryLib(), kLib},
               {cbxJxcmode, DM().DictList(QStringLiteral("JXCMODE_ID")), kWord},
               {cbxProvider, DM().DictList(QStringLiteral("PROVIDE_CLASS")), kWord},
               {cbxCust, DM().DictList(QStringLiteral("CLIENT_CLASS")), kWord},
               {cbxMan, DM().OperatorList(true), QStringLiteral("name")}});
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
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
  f.dept = cbxDept->currentText();
  f.busiClass = cbxbusiclass->currentText();
  f.libNo = cbxLibno->currentText();
  f.modeId = cbxJxcmode->currentText();
  f.partnerClass = isSupplierKind(f.kind) ? cbxProvider->currentText() : cbxCust->currentText();
  f.salesman = cbxMan->currentText();
  f.areaCode = AreaCode;
  f.codePart = edtid->text();
  f.isbn = edtISBN->text();
  f.price = EdtPrice->text();
  f.bookName = edtBookName->text();
  f.namePart = edtname->text();
  f.bookId = Edtbookid->text();
  f.hideContact = HasRight(QStringLiteral("PHONE_KHGYS"));
  FillPeriod(f);
  return f;
}

ReportStatement TFAnalyCust::BuildQuery() {
  convertIsbnBox(edtISBN);
  ReportStatement st = Checked(analyCustStatement, Filter());
  queriedKind_ = Kind();
  return st;
}

void TFAnalyCust::RowDoubleClicked(int row) {
  // the rows are of the kind they were listed with
  const bool sup = isSupplierKind(queriedKind_);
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
  for (int i = 0; i < r.rows.size() && i < 200; ++i) {
    const double v = Decimal::fromVariant(r.value(i, QStringLiteral("money_ds"))).toDouble();
    if (v > 0) series->append(r.value(i, QStringLiteral("name")).toString(), v);
  }
  for (QPieSlice* s : series->slices())
    s->setLabel(QStringLiteral("%1 %2%").arg(s->label()).arg(s->percentage() * 100, 0, 'f', 1));
  series->setLabelsVisible(true);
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

TFAnalyJXCCust::TFAnalyJXCCust(QWidget* parent) : TMDL_ReportFrmNew(parent) {
  setObjectName(QStringLiteral("FAnalyJXCCust"));
  setWindowTitle(QStringLiteral("往来单位退货率分析"));
  FilterBoxes b(FilterLayout, this);
  QWidget* kinds = radioRow(this, {{&rbPur, QStringLiteral("进货")}, {&rbSal, QStringLiteral("销售")}});
  dtBegin = new QDateEdit(QDate::currentDate().addDays(-180), this);
  dtEnd = new QDateEdit(QDate::currentDate(), this);
  dtBegin->setObjectName(QStringLiteral("dtBegin"));
  dtEnd->setObjectName(QStringLiteral("dtEnd"));
  for (QDateEdit* d : {dtBegin, dtEnd}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  cbxLibno = combo(this, "cbxLibno");
  cbxbusiclass = combo(this, "cbxbusiclass");
  edtBookName = edit(this, "edtBookName");
  wwDBDlgClient = edit(this, "wwDBDlgClient");
  DBClientTxt = new QLabel(this);
  b.add(QStringLiteral("起始日期"), dtBegin);
  b.add(QStringLiteral("终止日期"), dtEnd);
  b.add(QStringLiteral("仓号"), cbxLibno);
  b.add(QStringLiteral("书名部分字"), edtBookName);
  b.add(QStringLiteral("对方单位"), partyBox(this, wwDBDlgClient, DBClientTxt, [this] {
          pickInto(rbPur->isChecked() ? zandor::PartyKind::Supplier : zandor::PartyKind::Client, wwDBDlgClient,
                   DBClientTxt, this);
        }));
  b.add(QStringLiteral("统计分类"), cbxbusiclass);
  b.line(kinds, 2);
  connect(rbPur, &QRadioButton::toggled, this, [this] {
    wwDBDlgClient->clear();
    DBClientTxt->clear();
  });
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
  fillLookups({{cbxLibno, DM().qryLib(), kLib}, {cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), kWord}});
  if (HasRight(QStringLiteral("SYS_LIBNO_EDIT"))) cbxLibno->setEnabled(false);
}

AnalyJxcCustFilter TFAnalyJXCCust::Filter() const {
  AnalyJxcCustFilter f;
  f.sales = rbSal->isChecked();
  f.from = dtBegin->date();
  f.to = dtEnd->date();
  f.libNo = cbxLibno->currentText();
  f.bookName = edtBookName->text();
  f.party = wwDBDlgClient->text();
  f.busiClass = cbxbusiclass->currentText();
  return f;
}

ReportStatement TFAnalyJXCCust::BuildQuery() {
  bool ok = true;
  QString bad;
  ReportStatement st = analyJxcCustStatement(Filter(), &ok, &bad);
  if (!ok) RaiseError(QStringLiteral("%1必须是数字！").arg(bad), cbxLibno);
  return st;
}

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
                      .clip = true},
                     parent) {
  FilterBoxes b(FilterLayout, this);
  edtZX = edit(this, "edtZX");
  edtZX->setText(QStringLiteral("90"));
  edtISBN = edit(this, "edtISBN");
  edtBookName = edit(this, "edtBookName");
  wwMclient_id = edit(this, "wwMclient_id");
  edtLibFrom = edit(this, "edtLibFrom");
  edtLibTo = edit(this, "edtLibTo");
  edtPriceFrom = edit(this, "edtPriceFrom");
  edtPriceTo = edit(this, "edtPriceTo");
  cbxISBNclass = combo(this, "cbxISBNclass");
  cbxGoodsclass = combo(this, "cbxGoodsclass");
  cbxbusiclass = combo(this, "cbxbusiclass");
  cbxPub = combo(this, "cbxPub");
  cbxLibno = combo(this, "cbxLibno");
  cbxIsNull = new QCheckBox(QStringLiteral("显示没有销售记录的书"), this);
  b.add(QStringLiteral("滞销 N 天"), edtZX);
  b.add(QStringLiteral("ISBN号"), edtISBN);
  b.add(QStringLiteral("书名部分字"), edtBookName);
  b.add(QStringLiteral("ISBN分类"), cbxISBNclass);
  b.add(QStringLiteral("商品类别"), cbxGoodsclass);
  b.add(QStringLiteral("统计分类"), cbxbusiclass);
  b.add(QStringLiteral("版别"), cbxPub);
  b.add(QStringLiteral("主要供应商"),
        partyBox(this, wwMclient_id, nullptr, [this] { pickInto(zandor::PartyKind::Supplier, wwMclient_id, nullptr, this); }));
  b.add(QStringLiteral("库存数>="), edtLibFrom);
  b.add(QStringLiteral("到<"), edtLibTo);
  b.add(QStringLiteral("价格>="), edtPriceFrom);
  b.add(QStringLiteral("<"), edtPriceTo);
  b.add(QStringLiteral("仓号"), cbxLibno);
  b.line(cbxIsNull, 4);
  for (QWidget* w : std::initializer_list<QWidget*>{FromDateCheck, dtBegin, ToDateCheck, dtEnd}) w->setVisible(false);
  ToolBtnBatch = AddCommand(QStringLiteral("批量设定&P"), "ToolBtnBatch");
  connect(ToolBtnBatch, &QToolButton::clicked, this, [this] { btnBatchClick(); });
  ToolBtnBatch->setEnabled(zandor::isFormRegistered(QStringLiteral("TFpricesetZXbook")));
}

void TFAnalyZXBook::FormShow() {
  fillLookups({{cbxISBNclass, DM().DictList(QStringLiteral("ISBN_CLASS")), kWord},
               {cbxGoodsclass, DM().DictList(QStringLiteral("GOODS_CLASS")), kWord},
               {cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), kWord},
               {cbxPub, DM().PublisherList(true), QStringLiteral("shortname")},
               {cbxLibno, DM().qryLib(), kLib}});
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
  ToolBtnBatch->setEnabled(zandor::isFormRegistered(QStringLiteral("TFpricesetZXbook")));
}

AnalyZxFilter TFAnalyZXBook::Filter() const {
  AnalyZxFilter f;
  f.days = edtZX->text();
  f.isbn = edtISBN->text();
  f.bookName = edtBookName->text();
  f.isbnClass = cbxISBNclass->currentText();
  f.goodsClass = cbxGoodsclass->currentText();
  f.busiClass = cbxbusiclass->currentText();
  f.publish = cbxPub->currentText();
  f.mainSupplier = wwMclient_id->text();
  f.libNo = cbxLibno->currentText();
  f.libFrom = edtLibFrom->text();
  f.libTo = edtLibTo->text();
  f.priceFrom = edtPriceFrom->text();
  f.priceTo = edtPriceTo->text();
  f.neverSold = cbxIsNull->isChecked();
  f.order = cbxOrder->currentText();
  return f;
}

ReportStatement TFAnalyZXBook::BuildQuery() {
  if (edtZX->text().trimmed().isEmpty()) RaiseError(QStringLiteral("请输入滞销天数!"), edtZX);
  bool ok = true;
  QString bad;
  ReportStatement st = analyZxStatement(Filter(), &ok, &bad);
  if (!ok && bad == QStringLiteral("滞销 N 天")) RaiseError(QStringLiteral("请输入滞销天数!"), edtZX);
  if (!ok) RaiseError(QStringLiteral("%1必须是数字！").arg(bad), nullptr);
  queriedLib_ = cbxLibno->currentText().trimmed();
  return st;
}

QMap<QString, QString> TFAnalyZXBook::ReportVariables() const { return {{QStringLiteral("zxdate"), edtZX->text()}}; }

bool TFAnalyZXBook::btnBatchClick() {
  const QString cls = QStringLiteral("TFpricesetZXbook");
  if (!zandor::isFormRegistered(cls)) return false;
  QVariantList ids;
  const ReportResult& r = Result();
  for (int i = 0; i < r.rows.size(); ++i) ids << r.value(i, QStringLiteral("book_id"));
  QWidget* w = zandor::CreateForm(cls, this);
  if (!w) return false;
  w->setProperty("BookIds", ids);
  // a shelf set in the dialog goes to the warehouse the list was made of
  // ("" when it listed every warehouse), not to the book's other stock
  w->setProperty("LibNo", queriedLib_);
  if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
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
                      .times = true},
                     parent) {
  FilterBoxes b(FilterLayout, this);
  cbxPub = combo(this, "cbxPub");
  cbxbusiclass = combo(this, "cbxbusiclass");
  cbxDept = combo(this, "cbxDept");
  cbxGoodsclass = combo(this, "cbxGoodsclass");
  cbxISBNclass = combo(this, "cbxISBNclass");
  cbxLibno = combo(this, "cbxLibno");
  edtISBN = edit(this, "edtISBN");
  EdtPrice = edit(this, "EdtPrice");
  edtBookName = edit(this, "edtBookName");
  b.add(QStringLiteral("版别"), cbxPub);
  b.add(QStringLiteral("统计分类"), cbxbusiclass);
  b.add(QStringLiteral("分部"), cbxDept);
  b.add(QStringLiteral("商品类别"), cbxGoodsclass);
  b.add(QStringLiteral("ISBN分类"), cbxISBNclass);
  b.add(QStringLiteral("仓号"), cbxLibno);
  b.add(QStringLiteral("ISBN号"), edtISBN);
  b.add(QStringLiteral("价格"), EdtPrice);
  b.add(QStringLiteral("书名部分字"), edtBookName);
  b.line(new QLabel(QStringLiteral("查重复盘点，盘点两次以上的，只需按单据总计排序，数字大于1的则是重复盘点的。"), this));
  ToolBtnLeak = AddCommand(QStringLiteral("漏盘查询"), "ToolBtnLeak");
  connect(ToolBtnLeak, &QToolButton::clicked, this,
          [] { zandor::ShowOrCreateForm(QStringLiteral("TFAnalyINVLeak")); });
}

void TFAnalyINVCheck::FormShow() {
  fillLookups({{cbxPub, DM().PublisherList(true), QStringLiteral("shortname")},
               {cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), kWord},
               {cbxDept, DM().StoreList(), QStringLiteral("store_no")},
               {cbxGoodsclass, DM().DictList(QStringLiteral("GOODS_CLASS")), kWord},
               {cbxISBNclass, DM().DictList(QStringLiteral("ISBN_CLASS")), kWord},
               {cbxLibno, DM().qryLib(), kLib}});
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
}

AnalyCheckFilter TFAnalyINVCheck::Filter() const {
  AnalyCheckFilter f;
  f.publish = cbxPub->currentText();
  f.busiClass = cbxbusiclass->currentText();
  f.storeNo = cbxDept->currentText();
  f.goodsClass = cbxGoodsclass->currentText();
  f.isbnClass = cbxISBNclass->currentText();
  f.libNo = cbxLibno->currentText();
  f.isbn = edtISBN->text();
  f.price = EdtPrice->text();
  f.bookName = edtBookName->text();
  FillPeriod(f);
  return f;
}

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
                      .times = true},
                     parent) {
  FilterBoxes b(FilterLayout, this);
  cbxAllLeak = new QCheckBox(QStringLiteral("包含所有漏盘品种"), this);
  cbxLibno = combo(this, "cbxLibno");
  b.add(QStringLiteral("仓号"), cbxLibno);
  b.line(cbxAllLeak, 4);
  b.line(new QLabel(QStringLiteral("漏盘查询(只有结束全部盘点后马上查询才有效,最好打印或输出。"
                                   "第一次使用此功能要点击一下“校验时间”按钮)"),
                    this));
  // the stocktake always has its two ends
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  FromDateCheck->setVisible(false);
  ToDateCheck->setVisible(false);
  auto* l1 = new QLabel(QStringLiteral("最后一次盘点开始时间"), this);
  auto* l2 = new QLabel(QStringLiteral("最后一次盘点结束时间"), this);
  DateLayout->insertWidget(DateLayout->indexOf(dtBegin), l1);
  DateLayout->insertWidget(DateLayout->indexOf(dtEnd), l2);
  ToolBtnCheckTime = AddCommand(QStringLiteral("校验时间"), "ToolBtnCheckTime");
  ToolBtnCheckTime->setToolTip(QStringLiteral("较验上次盘点时间"));
  connect(ToolBtnCheckTime, &QToolButton::clicked, this, [this] { btnCheckTimeClick(); });
}

void TFAnalyINVLeak::FormShow() {
  fillLookups({{cbxLibno, DM().qryLib(), kLib}});
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
}

AnalyLeakFilter TFAnalyINVLeak::Filter() const {
  AnalyLeakFilter f;
  f.allMissed = cbxAllLeak->isChecked();
  f.from = BeginAt();
  f.to = EndAt();
  f.order = cbxOrder->currentText();
  return f;
}

ReportStatement TFAnalyINVLeak::BuildQuery() { return analyLeakStatement(Filter()); }

bool TFAnalyINVLeak::btnCheckTimeClick() {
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
                      .clip = true},
                     parent) {
  FilterBoxes b(FilterLayout, this);
  cbxbusiclass = combo(this, "cbxbusiclass");
  cbxGoodsclass = combo(this, "cbxGoodsclass");
  cbxOutLib = combo(this, "cbxOutLib");
  cbxInLib = combo(this, "cbxInLib");
  cbxMode = combo(this, "cbxMode");
  EdtPrice = edit(this, "EdtPrice");
  edtISBN = edit(this, "edtISBN");
  edtBookName = edit(this, "edtBookName");
  wwMclient_id = edit(this, "wwMclient_id");
  edtDiscFrom = edit(this, "edtDiscFrom");
  edtDiscTo = edit(this, "edtDiscTo");
  b.add(QStringLiteral("统计分类"), cbxbusiclass);
  b.add(QStringLiteral("商品类别"), cbxGoodsclass);
  b.add(QStringLiteral("价格"), EdtPrice);
  b.add(QStringLiteral("ISBN号"), edtISBN);
  b.add(QStringLiteral("书名"), edtBookName);
  b.add(QStringLiteral("主要供应商"),
        partyBox(this, wwMclient_id, nullptr, [this] { pickInto(zandor::PartyKind::Supplier, wwMclient_id, nullptr, this); }));
  b.add(QStringLiteral("折扣>="), edtDiscFrom);
  b.add(QStringLiteral("<"), edtDiscTo);
  b.add(QStringLiteral("调出仓号"), cbxOutLib);
  b.add(QStringLiteral("调入仓号"), cbxInLib);
  b.add(QStringLiteral("调拨方式"), cbxMode);
}

void TFAnalyExch::FormShow() {
  fillLookups({{cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), kWord},
               {cbxGoodsclass, DM().DictList(QStringLiteral("GOODS_CLASS")), kWord},
               {cbxOutLib, DM().qryLib(), kLib},
               {cbxInLib, DM().qryLib(), kLib},
               {cbxMode, DM().DictList(QStringLiteral("EXCH_CLASS")), kWord}});
  cbxOutLib->setCurrentText(QStringLiteral("1"));
}

AnalyExchFilter TFAnalyExch::Filter() const {
  AnalyExchFilter f;
  f.storeNo = AppState().StoreNo;
  f.busiClass = cbxbusiclass->currentText();
  f.goodsClass = cbxGoodsclass->currentText();
  f.price = EdtPrice->text();
  f.isbn = edtISBN->text();
  f.bookName = edtBookName->text();
  f.mainSupplier = wwMclient_id->text();
  f.discFrom = edtDiscFrom->text();
  f.discTo = edtDiscTo->text();
  f.outLib = cbxOutLib->currentText();
  f.inLib = cbxInLib->currentText();
  f.modeId = cbxMode->currentText();
  FillPeriod(f);
  return f;
}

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

ReportStatement TFAnalyGroupPub::BuildQuery() { return analyGroupPubStatement(cbxOrder->currentText()); }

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
                                   {"LIYUN", "毛利润", Fmt::Money, Footer::Sum}}},
                      parent) {
  FilterBoxes b(FilterLayout, this);
  cbxLibno = combo(this, "cbxLibno");
  b.add(QStringLiteral("仓号"), cbxLibno);
  FilterLayout->addWidget(kindGroup(this,
                                    {QStringLiteral("实际进货(进货-进货退货)"), QStringLiteral("进货"),
                                     QStringLiteral("进货退货"), QStringLiteral("实际销售(所有销售-销售退货)"),
                                     QStringLiteral("批销"), QStringLiteral("批销退货"), QStringLiteral("批销-批销退货"),
                                     QStringLiteral("所有零售"), QStringLiteral("零售退货")},
                                    Kinds, kSalesNet));
  dtBegin->setDate(QDate::currentDate().addDays(-30));
}

void TFAnalyBusiClass::FormShow() {
  fillLookups({{cbxLibno, DM().qryLib(), kLib}});
  if (zandor::settings::settingOn(zandor::settings::InvLibNo) && cbxLibno->count() > 1) cbxLibno->setCurrentIndex(1);
  if (!HasRight(QStringLiteral("DISC_FIND"))) DBGridEh1->setColumnHidden(QStringLiteral("LIYUN"), true);
}

int TFAnalyBusiClass::Kind() const { return checkedIndex(Kinds, kSalesNet); }

AnalyBusiFilter TFAnalyBusiClass::Filter() const {
  AnalyBusiFilter f;
  f.kind = Kind();
  f.libNo = cbxLibno->currentText();
  // the margin an operator may not see is not worked out at all, so no
  // print or export carries it
  f.hideMargin = !HasRight(QStringLiteral("DISC_FIND"));
  FillPeriod(f);
  return f;
}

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
                                   {"EFFECTIVEDATE", "有效时间", Fmt::Date}}},
                      parent) {
  FilterBoxes b(FilterLayout, this);
  edtMember = edit(this, "edtMember");
  cbxKind = combo(this, "cbxKind");
  cbxLibno = combo(this, "cbxLibno");
  b.add(QStringLiteral("会员号"),
        partyBox(this, edtMember, nullptr, [this] { pickInto(zandor::PartyKind::Member, edtMember, nullptr, this); }));
  b.add(QStringLiteral("会员类型"), cbxKind);
  b.add(QStringLiteral("仓号"), cbxLibno);
  connect(edtMember, &QLineEdit::returnPressed, this, [this] { ToolBtnFindClick(); });
}

void TFAnaMember::FormShow() {
  fillLookups({{cbxKind, DM().DictList(QStringLiteral("MEMBER_CLASS")), kWord}, {cbxLibno, DM().qryLib(), kLib}});
}

AnalyMemberFilter TFAnaMember::Filter() const {
  AnalyMemberFilter f;
  f.memberId = edtMember->text();
  f.memberKind = cbxKind->currentText();
  f.libNo = cbxLibno->currentText();
  FillPeriod(f);
  return f;
}

ReportStatement TFAnaMember::BuildQuery() { return Checked(analyMemberStatement, Filter(), cbxLibno); }

void TFAnaMember::RowDoubleClicked(int row) {
  OpenRecord(QStringLiteral("BAS_MEMBER_IN"), QStringLiteral("TBas_MemberFrm"),
             Result().value(row, QStringLiteral("member_id")).toString());
}

// --- registry ---------------------------------------------------------------------------

void registerAnalysisForms() {
  using zandor::registerForm;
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
