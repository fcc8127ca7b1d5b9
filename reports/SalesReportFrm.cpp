/*
 * Builds and runs one sales report window in three variants: a day report, a quantity analysis and
 * a member analysis. The constructor lays out filters, tabs and buttons for the variant; a query
 * gathers the filter boxes into a SalesReportFilter, turns that into a statement and fills the
 * grid of the current tab. Bills and lines are read page by page, the summary whole. Printing,
 * export, reprint and book history work from what the grid or the last hand-over query holds, so a
 * query has to come first. Tab 2 differs by variant, which is why the handlers test grid pointers
 * as well as tab numbers.
 */
#include "reports/SalesReportFrm.h"

#include <QButtonGroup>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "reports/AnalyForm.h"
#include "reports/BookClip.h"
#include "reports/HeaderSort.h"
#include "reports/ReportOutput.h"
#include "reports/PubBookClipFrm.h"
#include "platform/report/ReportEngine.h"
#include "retail/TillDevices.h"

using namespace zandor::reports;
using namespace zandor::reports::form;

namespace {

using C = ReportColumn;
// Caption of the total row; the column with Footer::Label carries it, which is the first column of
// the lists that use it.
const QString kTotal = QStringLiteral("合计：");

// The three payment columns have no footer sum. The result also holds sk_cash3, the credit amount,
// which gets no column here and so reaches the print but not the grid.
QVector<ReportColumn> handOverColumns() {
  return {{"OPERATOR", "操作员", Fmt::Text, Footer::Label, kTotal},
          {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
          {"NUMBER", "数量总计", Fmt::Int, Footer::Sum},
          {"MONEY_DM", "总码洋", Fmt::Money, Footer::Sum},
          {"MONEY_DS", "总实洋", Fmt::Money, Footer::Sum},
          {"MONEY_SS", "总收款", Fmt::Money, Footer::Sum},
          {"SK_CASH1", "现金", Fmt::Money},
          {"SK_CASH2", "银联卡", Fmt::Money},
          {"SK_CASH4", "会员充值卡", Fmt::Money}};
}

// Position matters: handOverResult fills its rows in this order, so a field added or moved here
// has to be added or moved there too.
const QStringList kHandOverFields = {"operator", "corder_no", "number",   "money_dm", "money_ds",
                                     "money_ss", "sk_cash1",  "sk_cash2", "sk_cash3", "sk_cash4"};

// Turns hand-over rows into a ReportResult, so that the grid and the print template can take them
// like a statement's result. An empty list still gives ok and the full field list with no rows,
// which btnPrintClick uses to leave that part of the takings print empty.
ReportResult handOverResult(const QList<zandor::retail::HandOverRow>& rows) {
  ReportResult r;
  r.ok = true;
  r.fields = kHandOverFields;
  // Amounts go in as text with two decimals, in the order of kHandOverFields: credit is the ninth
  // value and lands in sk_cash3, memberCard the tenth and lands in sk_cash4.
  for (const auto& h : rows)
    r.rows << QVariantList{h.operatorName,          h.bills,
                           h.quantity,              h.moneyM.toString(2),
                           h.moneyS.toString(2),    h.moneySS.toString(2),
                           h.cash.toString(2),      h.unionPay.toString(2),
                           h.credit.toString(2),    h.memberCard.toString(2)};
  return r;
}

// 日交款报表 carries the bill list ("master") and the hand-over rows
// ("rows"); each print fills one and leaves the other empty.
bool printDayTakings(QWidget* parent, const ReportResult& bills, const ReportResult& handOver,
                     const QMap<QString, QString>& vars) {
  using namespace zandor::platform;
  // Datasets are set only once the template has loaded. A failed load still goes on to
  // showLoadedReport with ok false and the error text, so both outcomes end in the same call.
  ReportEngine engine;
  QString error;
  const bool ok = engine.loadTemplate(zandor::documents::templateFolder(), QStringLiteral("日交款报表"), &error);
  if (ok) {
    engine.setDataset(QStringLiteral("master"), std::make_shared<TableDataset>(bills.fields, bills.rows));
    // Only the hand-over names are put in upper case; the bill fields keep the spelling of their
    // result. The two datasets therefore differ in case, and a field name used in the template has
    // to match its own dataset.
    QStringList upper;
    for (const QString& f : handOver.fields) upper << f.toUpper();
    engine.setDataset(QStringLiteral("rows"), std::make_shared<TableDataset>(upper, handOver.rows));
  }
  return showLoadedReport(parent, engine, ok, error, vars, QStringLiteral("day takings print"));
}

// Columns of the bill list. The variants share the first five; the member list then goes its own
// way and returns early, while the other two continue together and differ in captions and in the
// amounts the day report adds.
QVector<ReportColumn> listColumns(SalesVariant v) {
  QVector<ReportColumn> c{{"ORDER_DATE", "开单时间", Fmt::DateTime, Footer::Label, kTotal},
                          {"ORDER_NO", "单号", Fmt::Text, Footer::Count},
                          {"CLIENT_ID", "单位编码"},
                          {"BOOK_SUM", "数量总计", Fmt::Int, Footer::Sum},
                          {"REC_NUM", "品种总计", Fmt::Int, Footer::Sum}};
  // The member list has no 码洋 amount, settlement mode or salesman, but adds the member's work
  // company.
  if (v == SalesVariant::Member) {
    c << C{"MONEY_S", "金额", Fmt::Money, Footer::Sum} << C{"OTHER_FEE", "收银尾数", Fmt::Money, Footer::Sum}
      << C{"MONEYSS", "实收金额", Fmt::Money, Footer::Sum} << C{"POS_PAY", "支付", Fmt::Money}
      << C{"POS_CHANGE", "找零", Fmt::Money} << C{"NAME", "单位名称"} << C{"ACCOUNTNO", "对帐单号"}
      << C{"OPERATOR", "操作员"} << C{"MEMBER_ID", "会员号"} << C{"WORKCOMPANY", "会员工作单位"}
      << C{"AREANAME", "区域名称"} << C{"REMARK", "备注"};
    return c;
  }
  if (v == SalesVariant::DayReport) {
    c << C{"MONEY_M", "金额", Fmt::Money, Footer::Sum} << C{"MONEY_S", "实收金额", Fmt::Money, Footer::Sum};
  } else {
    c << C{"MONEY_M", "码洋", Fmt::Money, Footer::Sum};
  }
  // From here the day report and the quantity analysis share their columns, except for MONEYSS,
  // which only the day report shows.
  c << C{"PAID", "批销已收款", Fmt::Money, Footer::Sum} << C{"OTHER_FEE", "收银尾数", Fmt::Money, Footer::Sum};
  if (v == SalesVariant::DayReport) c << C{"MONEYSS", "实收金额", Fmt::Money, Footer::Sum};
  c << C{"POS_PAY", "支付", Fmt::Money} << C{"POS_CHANGE", "找零", Fmt::Money} << C{"NAME", "对方单位"}
    << C{"ACCOUNTNO", "对帐单号"} << C{"OPERATOR", "操作员"} << C{"MODE_ID", "结算方式"} << C{"FSTR1", "业务员"}
    << C{"MEMBER_ID", "会员号"} << C{"AREANAME", "区域名称"} << C{"REMARK", "备注"};
  return c;
}

// Columns of the line list, one complete list per variant; the last return serves the day report.
// There the same fields carry captions for general goods instead of books, for example ISBN
// becomes 条码 and PUBLISH becomes 单位. The reprinted slip takes its totals from the footers of
// BOOK_NAME, NUMBER, MONEY_M and MONEY_S in the day report's list, so those footers must stay.
QVector<ReportColumn> lineColumns(SalesVariant v) {
  if (v == SalesVariant::Member)
    return {{"ORDER_DATE", "开单时间", Fmt::DateTime, Footer::Label, kTotal},
            {"ORDER_NO", "单号"},
            {"SEQ_NO", "序号", Fmt::Int},
            {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
            {"PUBLISH", "版别"},
            {"PRICE", "单价", Fmt::Price},
            {"NUMBER", "数量", Fmt::Int, Footer::Sum},
            {"DISCOUNT", "折扣", Fmt::Discount, Footer::Avg},
            {"MONEY_M", "码洋", Fmt::Money, Footer::Sum},
            {"MONEY_S", "实洋", Fmt::Money, Footer::Sum},
            {"COST", "成本", Fmt::Money, Footer::Sum},
            {"GAINLY", "毛利润", Fmt::Money, Footer::Sum},
            {"ISBN", "ISBN"},
            {"CLIENT_ID", "单位编码"},
            {"NAME", "对方单位"},
            {"ACCOUNTNO", "对帐单号"},
            {"MEMBER_ID", "会员号"},
            {"WORKCOMPANY", "会员工作单位"},
            {"BCLIENT_ID", "主要供应商"}};
  // The quantity analysis leaves out discount, received amount, cost and profit and shows the
  // classifications instead.
  if (v == SalesVariant::Quantity)
    return {{"ORDER_DATE", "开单时间", Fmt::DateTime, Footer::Label, kTotal},
            {"ORDER_NO", "单号"},
            {"SEQ_NO", "序号", Fmt::Int},
            {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
            {"PRICE", "单价", Fmt::Price},
            {"NUMBER", "数量", Fmt::Int, Footer::Sum},
            {"MONEY_M", "码洋", Fmt::Money, Footer::Sum},
            {"NAME", "对方单位"},
            {"CLIENT_ID", "单位编码"},
            {"FSTR1", "业务员"},
            {"ISBN", "ISBN"},
            {"ACCOUNTNO", "对帐单号"},
            {"MEMBER_ID", "会员号"},
            {"BCLIENT_ID", "主要供应商"},
            {"PUBLISH_DATE", "出版时间", Fmt::Date},
            {"AUTHOR", "作者"},
            {"LIB_POSITION", "货位号"},
            {"BOOK_ID", "内部序号", Fmt::Int},
            {"DREMARK", "明细备注"},
            {"PUBLISH", "版别"},
            {"OPERATOR", "操作员"},
            {"GOODS_CLASS", "商品类别"},
            {"BUSI_CLASS", "统计分类"},
            {"ISBN_CLASS", "ISBN分类"},
            {"FSTR1_D", "收订单号"},
            {"SELF_ADDID_D", "系统自增号", Fmt::Int}};
  return {{"ORDER_DATE", "开单时间", Fmt::DateTime, Footer::Label, kTotal},
          {"ORDER_NO", "单号"},
          {"SEQ_NO", "序号", Fmt::Int},
          {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
          {"PRICE", "零售价", Fmt::Price},
          {"NUMBER", "数量", Fmt::Int, Footer::Sum},
          {"DISCOUNT", "进货折扣", Fmt::Discount, Footer::Avg},
          {"MONEY_M", "金额", Fmt::Money, Footer::Sum},
          {"MONEY_S", "实收金额", Fmt::Money, Footer::Sum},
          {"COST", "成本", Fmt::Money, Footer::Sum},
          {"GAINLY", "毛利润", Fmt::Money, Footer::Sum},
          {"NAME", "对方单位"},
          {"CLIENT_ID", "单位编码"},
          {"FSTR1", "业务员"},
          {"ISBN", "条码"},
          {"ACCOUNTNO", "对帐单号"},
          {"MEMBER_ID", "会员号"},
          {"BCLIENT_ID", "主要供应商"},
          {"PUBLISH_DATE", "生产时间", Fmt::Date},
          {"AUTHOR", "作者"},
          {"LIB_POSITION", "货位号"},
          {"BOOK_ID", "内部序号", Fmt::Int},
          {"DREMARK", "明细备注"},
          {"PUBLISH", "单位"},
          {"OPERATOR", "操作员"},
          {"PAIDD", "明细已收款(前提是整张批销单已收款)", Fmt::Money, Footer::Sum},
          {"GOODS_CLASS", "商品类别"},
          {"BUSI_CLASS", "统计分类"},
          {"FSTR1_D", "收订单号"},
          {"SELL_PRICE", "零售折扣", Fmt::Discount},
          {"LIYUN_LS", "零售折扣溢价", Fmt::Discount},
          {"SELF_ADDID_D", "系统自增号", Fmt::Int}};
}

// MONEY_M is not delivered by the statement: addQuantityFields puts it into the result before the
// grid gets it. It has no footer, while the quantity is summed.
QVector<ReportColumn> summaryColumns() {
  return {{"ISBN", "ISBN"},
          {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
          {"PUBLISH", "版别"},
          {"PRICE", "单价", Fmt::Price},
          {"NUMBER", "数量", Fmt::Int, Footer::Sum},
          {"MONEY_M", "码洋", Fmt::Money},
          {"CORDER_NO", "单据总计", Fmt::Int},
          {"BOOK_ID", "内部序号", Fmt::Int}};
}

QComboBox* combo(QWidget* parent, const char* name) { return namedCombo(parent, name); }
QLineEdit* edit(QWidget* parent, const char* name) { return namedEdit(parent, name); }
// A filter box on a shared list, an empty row first for "any".
void bindFilter(QComboBox* box, TLookupQuery* list, const QString& field) {
  // The text is saved before binding and put back afterwards, so that filling the list does not
  // lose what the box held. On a box that is not editable, setCurrentText selects a matching entry
  // and changes nothing when there is none.
  const QString keep = box->currentText();
  BindLookup(box, list, field, true);
  box->setCurrentText(keep);
}

}  // namespace

// Builds the whole window for one variant. Lists and rights are left to FormShow; here come the
// widgets, their layout and the signals. Widgets a variant does not use are still created and then
// hidden, because Filter() and the tab handling reach them through the same pointers.
TSalesBillReportFrm::TSalesBillReportFrm(SalesVariant variant, QWidget* parent) : TRootFrm(parent), variant_(variant) {
  const bool member = variant == SalesVariant::Member;
  const bool day = variant == SalesVariant::DayReport;
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  root->addLayout(top);
  auto* kinds = new QGroupBox(this);
  kinds->setObjectName(QStringLiteral("RadioBillName"));
  auto* kindsLay = new QVBoxLayout(kinds);
  // The position of a name is the number Kind() returns, so the order is part of the logic. Number
  // 1 means wholesale in the day and quantity variants but retail returns in the member variant;
  // code that tests for 1 has to know the variant.
  const QStringList kindNames = member ? QStringList{QStringLiteral("零售单(包零售退货)"), QStringLiteral("零售退货或冲单")}
                                       : QStringList{QStringLiteral("零售单(含零售退货)"), QStringLiteral("批销单(含批销退货单)"),
                                                     QStringLiteral("零售退货或冲单"), QStringLiteral("所有销售(批销+零售)")};
  auto* group = new QButtonGroup(this);
  for (const QString& n : kindNames) {
    auto* r = new QRadioButton(n, kinds);
    RadioBillName << r;
    group->addButton(r);
    kindsLay->addWidget(r);
  }
  // Checking the first button makes sure that a kind is chosen from the start.
  RadioBillName.first()->setChecked(true);
  top->addWidget(kinds);

  auto* f = new QGridLayout;
  top->addLayout(f, 1);
  FromDateCheck = new QCheckBox(QStringLiteral("起始时间"), this);
  FromDateCheck->setObjectName(QStringLiteral("FromDateCheck"));
  ToDateCheck = new QCheckBox(QStringLiteral("终止时间"), this);
  ToDateCheck->setObjectName(QStringLiteral("ToDateCheck"));
  DatePicker1 = new QDateEdit(QDate::currentDate(), this);
  DatePicker1->setObjectName(QStringLiteral("DatePicker1"));
  DatePicker2 = new QDateEdit(QDate::currentDate(), this);
  DatePicker2->setObjectName(QStringLiteral("DatePicker2"));
  // With today's date in both pickers, the times 00:00:00 and 23:59:59 make the default range the
  // whole current day.
  DTime1 = new QTimeEdit(QTime(0, 0, 0), this);
  DTime1->setObjectName(QStringLiteral("DTime1"));
  DTime2 = new QTimeEdit(QTime(23, 59, 59), this);
  DTime2->setObjectName(QStringLiteral("DTime2"));
  for (QDateEdit* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  for (QTimeEdit* t : {DTime1, DTime2}) t->setDisplayFormat(QString::fromLatin1(zandor::kTimeFormat));
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  // Unticking greys out the date and time but keeps their values. Filter() still copies them and
  // reports the tick separately in useFrom and useTo.
  connect(FromDateCheck, &QCheckBox::toggled, this, [this](bool on) {
    DatePicker1->setEnabled(on);
    DTime1->setEnabled(on);
  });
  connect(ToDateCheck, &QCheckBox::toggled, this, [this](bool on) {
    DatePicker2->setEnabled(on);
    DTime2->setEnabled(on);
  });

  wwDBDlgClient = edit(this, "wwDBDlgClient");
  btnClientPick = new QPushButton(QStringLiteral("..."), this);
  DBClientTxt = new QLabel(this);
  DBClientTxt->setObjectName(QStringLiteral("DBClientTxt"));
  cbxlibno = combo(this, "cbxlibno");
  cbxstore_no = combo(this, "cbxstore_no");
  cbxjxcmode = combo(this, "cbxjxcmode");
  edtPos = edit(this, "edtPos");
  cbxOperator = combo(this, "cbxOperator");
  cbxSaleMan = combo(this, "cbxSaleMan");
  edtRemark = edit(this, "edtRemark");
  edtRemark->setToolTip(QStringLiteral("备注条件，可模糊查询"));
  cbxgoodsclass = combo(this, "cbxgoodsclass");
  cbxbusiclass = combo(this, "cbxbusiclass");
  EdtPosition = edit(this, "EdtPosition");
  EdtOrderno = edit(this, "EdtOrderno");
  EdtResNo = edit(this, "EdtResNo");
  edtISBN = edit(this, "edtISBN");
  edtbook_name = edit(this, "edtbook_name");
  edtbook_name->setToolTip(QStringLiteral("优先使用ISBN条件，再使用书名条件"));
  edtmemcompany = edit(this, "edtmemcompany");
  edtmemcompany->setToolTip(QStringLiteral("可以模糊查询"));
  btnSelBook = new QPushButton(day ? QStringLiteral("检索商品") : QStringLiteral("检索书目"), this);
  btnSelBook->setObjectName(QStringLiteral("btnSelBook"));
  cbxOrder = new QComboBox(this);
  cbxOrder->setObjectName(QStringLiteral("cbxOrder"));
  // The index in this list goes into the filter as the sort order. The two entries the member
  // variant lacks stand at the end, so the indexes of the first seven are the same in the three
  // variants.
  QStringList orders{QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("数量"), QStringLiteral("码洋"),
                     QStringLiteral("实洋"),     QStringLiteral("折扣"), QStringLiteral("操作员")};
  if (!member) orders << QStringLiteral("单位编码") << QStringLiteral("对方单位");
  cbxOrder->addItems(orders);
  // Nothing is selected at first, so the filter's order is -1 until the user picks one.
  cbxOrder->setCurrentIndex(-1);
  cbxsum = new QCheckBox(QStringLiteral("不用合计"), this);
  cbxsum->setObjectName(QStringLiteral("cbxsum"));
  cbxMember = new QCheckBox(QStringLiteral("所有会员"), this);
  cbxMember->setObjectName(QStringLiteral("cbxMember"));
  // Members' book filters cannot be typed in; the search button beside them opens the book search.
  if (member) {
    edtISBN->setReadOnly(true);
    edtbook_name->setReadOnly(true);
  }

  int row = 0;
  // Puts a caption and its box in the current row. `col` counts pairs, not grid columns: pair 2
  // puts its label in column 4 and its box in column 5. `row` is captured by reference, so each
  // ++row below moves the following calls down a line.
  auto add = [&](const QString& caption, QWidget* w, int col, QWidget* extra = nullptr) {
    auto* l = new QLabel(caption, this);
    l->setBuddy(w);
    // PageControl1Change finds the caption of a box through this property in order to hide both
    // together. The widget therefore needs its object name before it is passed to add().
    l->setProperty("labelFor", w->objectName());
    f->addWidget(l, row, col * 2);
    if (extra) {
      auto* h = new QHBoxLayout;
      h->addWidget(w);
      h->addWidget(extra);
      f->addLayout(h, row, col * 2 + 1);
    } else {
      f->addWidget(w, row, col * 2 + 1);
    }
    return l;
  };
  // In the first row the two checkboxes stand where captions would, in columns 0 and 2, each
  // followed by its date and time in one cell.
  f->addWidget(FromDateCheck, row, 0);
  {
    auto* h = new QHBoxLayout;
    h->addWidget(DatePicker1);
    h->addWidget(DTime1);
    f->addLayout(h, row, 1);
  }
  f->addWidget(ToDateCheck, row, 2);
  {
    auto* h = new QHBoxLayout;
    h->addWidget(DatePicker2);
    h->addWidget(DTime2);
    f->addLayout(h, row, 3);
  }
  add(member ? QStringLiteral("会员名称") : QStringLiteral("对方单位"), wwDBDlgClient, 2, btnClientPick);
  // The first row has only three pairs, in columns 0 to 5, so column 6 is free for the name of the
  // chosen party.
  f->addWidget(DBClientTxt, row, 6);
  ++row;
  add(QStringLiteral("仓号"), cbxlibno, 0);
  add(QStringLiteral("分部"), cbxstore_no, 1);
  add(QStringLiteral("POS机号"), edtPos, 2);
  add(QStringLiteral("操作员"), cbxOperator, 3);
  ++row;
  add(QStringLiteral("商品类别"), cbxgoodsclass, 0);
  add(QStringLiteral("统计分类"), cbxbusiclass, 1);
  add(QStringLiteral("单号"), EdtOrderno, 2);
  add(QStringLiteral("对方单号"), EdtResNo, 3);
  ++row;
  const bool dayLabels = day;
  add(dayLabels ? QStringLiteral("条码") : QStringLiteral("ISBN号"), edtISBN, 0);
  add(dayLabels ? QStringLiteral("商品") : QStringLiteral("书名"), edtbook_name, 1, btnSelBook);
  add(QStringLiteral("排序"), cbxOrder, 2);
  ++row;
  if (member) {
    add(QStringLiteral("会员工作单位"), edtmemcompany, 0);
    // Starts in column 2 and spans two columns, taking the place of the second caption and box.
    f->addWidget(new QLabel(QStringLiteral("*左边查询可输入模糊条件"), this), row, 2, 1, 2);
    // These widgets get no place in the layout for members. As children of the window they would
    // otherwise show in its top left corner, over the other controls. Since cbxsum stays unticked
    // there, the footers are always on for members.
    for (QWidget* w : {static_cast<QWidget*>(cbxjxcmode), static_cast<QWidget*>(cbxSaleMan),
                       static_cast<QWidget*>(edtRemark), static_cast<QWidget*>(EdtPosition),
                       static_cast<QWidget*>(cbxsum), static_cast<QWidget*>(cbxMember)})
      w->hide();
  } else {
    add(QStringLiteral("结算方式"), cbxjxcmode, 0);
    add(QStringLiteral("业务员"), cbxSaleMan, 1);
    add(QStringLiteral("备注"), edtRemark, 2);
    add(QStringLiteral("货位号"), EdtPosition, 3);
    // Columns 8 and 9 lie just past the four pairs, which take columns 0 to 7.
    f->addWidget(cbxsum, row, 8);
    f->addWidget(cbxMember, row, 9);
    // Has no cell in these variants, so it has to be hidden for the same reason as the member
    // variant's unused boxes.
    edtmemcompany->hide();
  }

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  gridList = new ReportGrid(PageControl1);
  gridList->model()->setColumns(listColumns(variant));
  gridLines = new ReportGrid(PageControl1);
  gridLines->model()->setColumns(lineColumns(variant));
  // Stays null outside the quantity analysis; ActiveGrid, btnQryClick and btnHistoryQryClick rely
  // on that to tell what tab 2 is.
  gridSummary = nullptr;
  // a click on a column head orders the whole statement, not the page shown
  for (ReportGrid* grid : {gridList, gridLines})
    new HeaderSort(grid, [this, grid](const ReportStatement& st) {
      // Opening runs an event loop, so the window can be gone when it returns: `self` is tested
      // before anything else is done. A cancel by the user is not reported as an error.
      ReportResult failure;
      const QPointer<QWidget> self(this);
      if (!grid->model()->openPaged(st, this, &failure) && self && !failure.cancelled)
        ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
    });
  // The handlers go by tab index: 0 is the bill list, 1 the lines, 2 the page the variant adds
  // below. Inserting a tab before these would send queries, prints and exports to the wrong grid.
  PageControl1->addTab(gridList, QStringLiteral("单据列表"));
  PageControl1->addTab(gridLines, QStringLiteral("单据明细"));
  // Created without a parent. In two branches the tab widget takes ownership of it; the member
  // branch has no page for it and deletes it.
  auto* note = new QLabel(QStringLiteral("本报表是单据查询的辅助表,主要实现以下功能:单据明细可查毛利润,可看会员消费,可查每天收银情况!"));
  note->setWordWrap(true);
  if (day) {
    auto* handover = new QWidget(PageControl1);
    auto* hl = new QVBoxLayout(handover);
    // Created only for the day report; btnQryClick takes a non-null gridHandOver as the sign that
    // tab 2 shows the hand-over.
    gridHandOver = new ReportGrid(handover);
    gridHandOver->setObjectName(QStringLiteral("gridHandOver"));
    gridHandOver->model()->setColumns(handOverColumns());
    hl->addWidget(gridHandOver, 1);
    auto* hb = new QHBoxLayout;
    btnPrintSK2 = new QPushButton(QStringLiteral("打印交接单"), handover);
    btnPrintSK2->setToolTip(QStringLiteral("小票打印到端口(打印格式改不了)"));
    btnPrintSK1 = new QPushButton(QStringLiteral("打印交接单(有预览)"), handover);
    hb->addWidget(btnPrintSK2);
    hb->addWidget(btnPrintSK1);
    hb->addStretch(1);
    hl->addLayout(hb);
    connect(btnPrintSK2, &QPushButton::clicked, this, &TSalesBillReportFrm::acPrintSK2);
    connect(btnPrintSK1, &QPushButton::clicked, this, &TSalesBillReportFrm::PrintHandOver);
    PageControl1->addTab(handover, QStringLiteral("打印零售交接单"));
    PageControl1->addTab(note, QStringLiteral("本报表说明"));
  } else if (variant == SalesVariant::Quantity) {
    gridSummary = new ReportGrid(PageControl1);
    gridSummary->model()->setColumns(summaryColumns());
    // 码洋 is worked out after the query; the server orders by its formula
    new HeaderSort(
        gridSummary,
        [this](const ReportStatement& st) {
          // Sorting the summary reads the statement again as a whole instead of by pages, because
          // the computed amount has to be added to the rows before they are shown.
          ReportResult r = runReport(st, this);
          if (r.cancelled) return;
          if (!r.ok) {
            ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
            return;
          }
          // Must come before setResult, which takes the result over by move; without it a sorted
          // summary would lack its 码洋.
          addQuantityFields(r);
          gridSummary->model()->setResult(std::move(r));
        },
        {{QStringLiteral("money_m"), QStringLiteral("zs.number * zs.price")}});
    PageControl1->addTab(gridSummary, QStringLiteral("数量汇总分析"));
    PageControl1->addTab(note, QStringLiteral("本报表说明"));
  } else {
    PageControl1->addTab(new QWidget, QStringLiteral("会员辅助查询"));
    // No tab has taken the label, so nothing else would free it.
    delete note;
  }
  root->addWidget(PageControl1, 1);

  auto* buttons = new QHBoxLayout;
  root->addLayout(buttons);
  btnQry = new QPushButton(QStringLiteral("查询&Q"), this);
  btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  btnExport = new QPushButton(QStringLiteral("导出&E"), this);
  btnHistoryQry = new QPushButton(QStringLiteral("历史查询&W"), this);
  btnClip = new QPushButton(QStringLiteral("粘贴版"), this);
  btnClose = new QPushButton(QStringLiteral("退出&C"), this);
  for (QPushButton* b : {btnQry, btnPrint, btnExport, btnHistoryQry, btnClip, btnClose}) buttons->addWidget(b);
  buttons->addStretch(1);
  // Only hidden here; btnPrintClick refuses variants other than the day report on its own account
  // too.
  if (variant == SalesVariant::Quantity) btnPrint->hide();
  if (member) {
    // Members keep a disabled print button in view, while book history is hidden for good:
    // PageControl1Change leaves that button alone in this variant.
    btnPrint->setEnabled(false);
    btnHistoryQry->hide();
  }
  btnClip->setVisible(false);
  if (day) {
    // Exists only in the day report. It is inserted just before the close button, so that closing
    // stays last in the row.
    btnPrintPort = new QPushButton(QStringLiteral("重打小票"), this);
    btnPrintPort->setObjectName(QStringLiteral("btnPrintPort"));
    btnPrintPort->setToolTip(QStringLiteral("零售重打小票,先点明细页查询"));
    buttons->insertWidget(buttons->indexOf(btnClose), btnPrintPort);
    connect(btnPrintPort, &QPushButton::clicked, this, [this] { btnPrintPortClick(); });
  }

  connect(btnQry, &QPushButton::clicked, this, [this] { btnQryClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnHistoryQry, &QPushButton::clicked, this, [this] { btnHistoryQryClick(); });
  connect(btnSelBook, &QPushButton::clicked, this, [this] { btnSelBookClick(); });
  connect(btnClientPick, &QPushButton::clicked, this, [this] { wwDBDlgClientCustomDlg(); });
  // Connected only now, since QTabWidget already signals a change when its first tab is added, at
  // which time the buttons the handler shows and hides did not exist yet. That missed signal is
  // made up for by the direct call at the end of the constructor.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  connect(gridList, &ReportGrid::rowDoubleClicked, this, [this](int r) { OpenRowBill(gridList, r); });
  connect(gridLines, &ReportGrid::rowDoubleClicked, this, [this](int r) { OpenRowBill(gridLines, r); });
  PageControl1Change();
}

// Number of the checked radio button, by its place in the list the constructor fills. Falls back
// to 0 if none is checked. What a number stands for depends on the variant, most of all 1.
int TSalesBillReportFrm::Kind() const {
  for (int i = 0; i < RadioBillName.size(); ++i)
    if (RadioBillName[i]->isChecked()) return i;
  return 0;
}

// Takes a snapshot of the filter boxes for the statement builder. Boxes that the current tab hides
// are read as well. Fields the variant has no box for keep the defaults of SalesReportFilter.
SalesReportFilter TSalesBillReportFrm::Filter() const {
  SalesReportFilter f;
  f.variant = variant_;
  f.kind = Kind();
  f.useFrom = FromDateCheck->isChecked();
  f.useTo = ToDateCheck->isChecked();
  f.from = QDateTime(DatePicker1->date(), DTime1->time());
  f.to = QDateTime(DatePicker2->date(), DTime2->time());
  f.party = wwDBDlgClient->text().trimmed();
  f.libNo = cbxlibno->currentText();
  f.storeNo = cbxstore_no->currentText();
  f.operatorName = cbxOperator->currentText();
  f.orderNo = EdtOrderno->text();
  f.respNo = EdtResNo->text();
  f.posNo = edtPos->text();
  f.goodsClass = cbxgoodsclass->currentText();
  f.busiClass = cbxbusiclass->currentText();
  f.isbn = edtISBN->text();
  f.bookName = edtbook_name->text();
  // The chosen book's number comes from SelBookId and not from a box; the ISBN and title texts
  // travel beside it.
  f.bookId = SelBookId;
  f.order = cbxOrder->currentIndex();
  // Not the same as storeNo: that is the branch chosen in the filter, this is the store the
  // program itself runs for.
  f.shopNo = AppState().StoreNo;
  // The branches read just the boxes their variant shows, so hidden ones cannot narrow a query
  // unseen.
  if (variant_ == SalesVariant::Member) {
    f.workCompany = edtmemcompany->text();
  } else {
    f.modeId = cbxjxcmode->currentText();
    f.salesman = cbxSaleMan->currentText();
    f.remark = edtRemark->text();
    f.position = EdtPosition->text();
    f.allMembers = cbxMember->isChecked();
  }
  return f;
}

// Grid of the current tab for the export. On tab 2 this is null for the day and member variants,
// so callers have to test it; the hand-over grid is never returned.
ReportGrid* TSalesBillReportFrm::ActiveGrid() const {
  switch (PageControl1->currentIndex()) {
    case 0: return gridList;
    case 1: return gridLines;
    case 2: return gridSummary;
    default: return nullptr;
  }
}

// Fills the filter lists and applies the user's rights the first time the window is shown. Later
// calls return at once, which keeps the filters the user has set.
void TSalesBillReportFrm::FormShow() {
  if (shown_) return;
  shown_ = true;
  DatePicker1->setDate(QDate::currentDate());
  DatePicker2->setDate(QDate::currentDate());
  bindFilter(cbxlibno, DM().qryLib(), QStringLiteral("lib_no"));
  bindFilter(cbxstore_no, DM().StoreList(), QStringLiteral("store_no"));
  bindFilter(cbxjxcmode, DM().DictList(QStringLiteral("JXCMODE_ID")), QStringLiteral("key_word"));
  bindFilter(cbxOperator, DM().OperatorList(), QStringLiteral("operator_name"));
  bindFilter(cbxSaleMan, DM().OperatorList(), QStringLiteral("operator_name"));
  bindFilter(cbxgoodsclass, DM().DictList(QStringLiteral("GOODS_CLASS")), QStringLiteral("key_word"));
  bindFilter(cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), QStringLiteral("key_word"));
  // Without this right, the day report's line tab hides cost and gross profit. The columns are
  // hidden, not removed, so the result still holds both fields.
  if (variant_ == SalesVariant::DayReport && !HasRight(QStringLiteral("DISC_FIND"))) {
    gridLines->setColumnHidden(QStringLiteral("COST"), true);
    gridLines->setColumnHidden(QStringLiteral("GAINLY"), true);
  }
  if (variant_ != SalesVariant::Member && HasRight(QStringLiteral("SYS_LIBNO_EDIT"))) {
    // Has to follow the bindFilter calls, since those put back the text the box had before. The
    // box is then locked, but Filter() still reads it, so such a user's queries stay within the
    // default warehouse.
    cbxlibno->setCurrentText(AppState().DefaultLibNo);
    cbxlibno->setEnabled(false);
  }
  PageControl1Change();
}

// Shows the filter boxes that fit the current tab: book filters for lines and summary, the other
// party's bill number for the bill list. On the remaining tabs, such as the hand-over, the boxes
// stay as the previous tab left them.
void TSalesBillReportFrm::PageControl1Change() {
  const int tab = PageControl1->currentIndex();
  const bool summary = variant_ == SalesVariant::Quantity && tab == 2;
  if (tab == 0 || tab == 1 || summary) {
    const bool book = tab != 0;
    for (QWidget* w : {static_cast<QWidget*>(edtISBN), static_cast<QWidget*>(edtbook_name),
                       static_cast<QWidget*>(btnSelBook)}) {
      w->setVisible(book);
      // The caption has to go with its box, or it would stand alone beside an empty cell. Labels
      // are matched by the labelFor property that add() set.
      for (QLabel* l : findChildren<QLabel*>())
        if (l->property("labelFor").toString() == w->objectName()) l->setVisible(book);
    }
    // Skipped for members, where showing it again would undo the constructor's hide.
    if (variant_ != SalesVariant::Member) btnHistoryQry->setVisible(book);
    EdtResNo->setVisible(tab == 0);
    for (QLabel* l : findChildren<QLabel*>())
      if (l->property("labelFor").toString() == EdtResNo->objectName()) l->setVisible(tab == 0);
  }
  // Outside the condition on purpose of order: going from the summary to the note tab changes no
  // filter box, yet the button must still disappear.
  btnClip->setVisible(summary);
}

// Runs the query of one tab and fills its grid: filter, statement, the column sort still in force,
// then the read. Returns true only when the grid got its result; failures are reported here, a
// cancel is silent.
bool TSalesBillReportFrm::runTab(ReportGrid* grid, SalesTab tab) {
  SalesReportFilter f = Filter();
  // salesLinesAreMany is asked for the line tab alone, as && stops before it on the others. It
  // gets the filter already filled, so this must stay after Filter().
  f.manyLines = tab == SalesTab::Lines && salesLinesAreMany(f);
  ReportStatement st = salesReportStatement(f, tab);
  // The sort object is looked up among the grid's direct children. Applying it again keeps the
  // order chosen by a column click when the user queries anew.
  if (auto* sort = grid->findChild<HeaderSort*>(QString(), Qt::FindDirectChildrenOnly))
    // equal keys keep one order: bills by number, lines by their identity
    st = sort->apply(st, tab == SalesTab::List    ? QStringLiteral("order_no")
                         : tab == SalesTab::Lines ? QStringLiteral("self_addid_d")
                                                  : QStringLiteral("book_id"));
  // Set before the read, so that a query with 不用合计 ticked opens without its footers.
  grid->model()->setFootersEnabled(!cbxsum->isChecked());
  // Emptying the grid first means that a failed or cancelled query leaves no rows of the earlier
  // filter behind to be printed or exported.
  grid->model()->clearResult();
  // a window deleted outright while the statement ran is gone on return
  const QPointer<QWidget> self(this);
  if (tab != SalesTab::Summary) {
    // bills and lines may run to a year: read page by page as shown
    ReportResult failure;
    const bool ok = grid->model()->openPaged(st, this, &failure);
    // `self` comes first: once the window is gone no member may be touched, and just the local
    // outcome is returned. What remains after this line is a real failure that needs a message.
    if (!self || ok || failure.cancelled) return ok;
    ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
    return false;
  }
  ReportResult r = runReport(st, this);
  // Same rule as for the paged read: a vanished window or a cancel ends the work before the grid
  // is touched.
  if (!self || r.cancelled) return false;
  if (!r.ok) {
    ShowMsgBox(QStringLiteral("查询出错，请检查条件!"), zandor::appTitle(), 0);
    return false;
  }
  // Adds the computed columns while the result is still local; afterwards it is moved into the
  // model and `r` must not be used.
  addQuantityFields(r);
  grid->model()->setResult(std::move(r));
  return true;
}

// Tab 2 is decided by which grid exists: the hand-over in the day report, the summary in the
// quantity analysis. Members have neither, so their third tab queries nothing and gives false.
bool TSalesBillReportFrm::btnQryClick() {
  switch (PageControl1->currentIndex()) {
    case 0: return runTab(gridList, SalesTab::List);
    case 1: return runTab(gridLines, SalesTab::Lines);
    case 2:
      if (gridHandOver) return QueryHandOver();
      return gridSummary ? runTab(gridSummary, SalesTab::Summary) : false;
    default: return false;
  }
}

// Prints the current tab, for the day report only. The hand-over tab has its own print; the note
// tab gives false.
bool TSalesBillReportFrm::btnPrintClick() {
  if (variant_ != SalesVariant::DayReport) return false;
  const int tab = PageControl1->currentIndex();
  if (tab == 2) return PrintHandOver();
  if (tab > 1) return false;
  ReportGrid* grid = tab == 0 ? gridList : gridLines;
  const QString fmt = QString::fromLatin1(zandor::kDateFormat);
  // An unticked date goes to the template as an empty text, so a range open at one end does not
  // print the picker's idle value.
  const QMap<QString, QString> vars{
      {QStringLiteral("bdate"), FromDateCheck->isChecked() ? DatePicker1->date().toString(fmt) : QString()},
      {QStringLiteral("edate"), ToDateCheck->isChecked() ? DatePicker2->date().toString(fmt) : QString()}};
  // Bill lists of the retail kinds 0 and 2 use the takings template with an empty hand-over part.
  // Wholesale (1) and all sales (3) fall through to the plain list report, as does the line tab
  // whatever the kind.
  if (tab == 0 && (Kind() == 0 || Kind() == 2))
    return printDayTakings(this, grid->model()->result(), handOverResult({}), vars);
  const QString name = tab == 1 ? QStringLiteral("销售日报明细报表") : QStringLiteral("销售日报主报表");
  return printReportGrid(this, name, grid, vars);
}

// Loads the hand-over figures from the retail side instead of a report statement. Of the filter
// boxes only dates, operator and warehouse count. A failed query returns false and leaves the rows
// and grid of the last good one.
bool TSalesBillReportFrm::QueryHandOver() {
  zandor::retail::HandOverFilter f;
  // Without the tick the value stays a null QDateTime, which stands for no limit on that side.
  if (FromDateCheck->isChecked()) f.from = QDateTime(DatePicker1->date(), DTime1->time());
  if (ToDateCheck->isChecked()) f.to = QDateTime(DatePicker2->date(), DTime2->time());
  f.operatorName = cbxOperator->currentText().trimmed();
  f.libNo = cbxlibno->currentText().trimmed();
  const auto rows = zandor::retail::Qry_PrintSK(f);
  if (!rows) return false;
  // Kept beside the grid because both hand-over prints use these rows without querying again.
  HandOverRows = *rows;
  // Marks that a query has succeeded. Both prints do nothing until then; a query that found no
  // rows counts as well.
  HandOverOpen = true;
  gridHandOver->model()->setResult(handOverResult(HandOverRows));
  return true;
}

// Prints the hand-over of the last query on the receipt printer, without a preview. The slip
// variant decides the layout, the blank lines at the end and which device an error message names.
void TSalesBillReportFrm::acPrintSK2() {
  if (!HandOverOpen) return;
  using namespace zandor::retail;
  const SlipVariant v = slipVariant();
  // the raw slip ends with six blank lines; the setting is still checked
  const int setting = slipTailLines();
  const int tail = v == SlipVariant::Raw ? 6 : setting;
  HandOverSlip slip;
  slip.from = QDateTime(DatePicker1->date(), DTime1->time());
  slip.to = QDateTime(DatePicker2->date(), DTime2->time());
  slip.rows = HandOverRows;
  QString error;
  // A failure is logged and also shown. The message names the USB printer for the raw variant and
  // the receipt port for the others, so the user knows which device to look at.
  if (!printSlip(handOverSlipRows(slip, v), v, tail, &error)) {
    zandor::db::logError(QStringLiteral("hand-over slip"), error);
    ShowError(receiptFailureText(v == SlipVariant::Raw ? AppState().UsbPrinterName : receiptPort(), error));
  }
}

// Prints the hand-over rows through the takings template, as the counterpart of the bill list
// print: here the bills are left empty and the hand-over part is filled.
bool TSalesBillReportFrm::PrintHandOver() {
  if (!HandOverOpen) return false;
  // Unlike the list print, this one shows the time too, because a shift can begin or end within a
  // day. Capital MM is the month, small mm the minutes.
  const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss");
  ReportResult bills;
  bills.ok = true;
  return printDayTakings(
      this, bills, handOverResult(HandOverRows),
      {{QStringLiteral("bdate"), FromDateCheck->isChecked() ? QDateTime(DatePicker1->date(), DTime1->time()).toString(format) : QString()},
       {QStringLiteral("edate"), ToDateCheck->isChecked() ? QDateTime(DatePicker2->date(), DTime2->time()).toString(format) : QString()}});
}

// Prints a retail receipt again from the rows of the line tab. Warns on another tab; returns false
// without a message when nothing was queried or found.
bool TSalesBillReportFrm::btnPrintPortClick() {
  if (PageControl1->currentIndex() != 1) {
    ShowWarning(QStringLiteral("请选择单据明细页！"));
    return false;
  }
  ReportTableModel* m = gridLines->model();
  if (!m->isOpen()) return false;
  // every line the tab lists, a paged one read to its end
  const ReportResult& r = m->result();
  if (r.rows.isEmpty()) return false;
  // With no row selected the index is below 0 and becomes 0, the first row. The number and date on
  // the slip come from this row, while the loop below takes the lines from all rows listed.
  const int current = qMax(0, gridLines->currentRow());
  zandor::retail::ReprintData d;
  zandor::retail::fillReprintShop(d);
  d.orderNo = r.value(current, QStringLiteral("order_no")).toString().trimmed();
  d.orderDate = r.value(current, QStringLiteral("order_date")).toDateTime();
  // Member number and name are taken from the filter and its label, not from the rows, so they are
  // empty when the query named no member.
  d.memberId = wwDBDlgClient->text();
  d.memberName = DBClientTxt->text();
  for (int i = 0; i < r.rows.size(); ++i) {
    zandor::retail::RetailLine l;
    l.bookId = r.value(i, QStringLiteral("book_id")).toLongLong();
    l.isbn = r.value(i, QStringLiteral("isbn")).toString();
    l.bookName = r.value(i, QStringLiteral("book_name")).toString();
    l.number = r.value(i, QStringLiteral("number")).toInt();
    // Price and discount are read as exact decimals, not as floating point; a NULL gives 0.
    l.price = decimalAt(r, i, QStringLiteral("price"));
    l.discount = decimalAt(r, i, QStringLiteral("discount"));
    d.lines << l;
  }
  // the totals are the footer's, empty when 不用合计 is ticked
  auto shown = [m](const char* field) { return m->footerText(m->columnOf(QString::fromLatin1(field))); };
  // The values go in by position: line count, received amount, quantity, 码洋. BOOK_NAME stands for
  // the count because its footer counts rows. They are texts as displayed and are not added up
  // again here.
  d.totals = zandor::retail::ReprintTotals{shown("BOOK_NAME"), shown("MONEY_S"), shown("NUMBER"), shown("MONEY_M")};
  return zandor::retail::printReprint(d, this);
}

// Exports the grid of the current tab. The day and member variants each need a right of their own;
// the quantity analysis checks none here.
bool TSalesBillReportFrm::btnExportClick() {
  if (variant_ == SalesVariant::DayReport && !CheckRight(QStringLiteral("SAL_DATESALE_XLS"))) return false;
  if (variant_ == SalesVariant::Member && !CheckRight(QStringLiteral("ANALY_MEM_XLS"))) return false;
  ReportGrid* grid = ActiveGrid();
  // Stops on tabs without an export grid and before the first query. As `grid` is non-null from
  // here on, it cannot equal gridSummary by accident in the variants where that is null.
  if (!grid || !grid->model()->isOpen()) return false;
  const QString name = variant_ == SalesVariant::DayReport ? TodayYYYYMMDD() + QStringLiteral("销售日报")
                       : variant_ == SalesVariant::Quantity ? TodayYYYYMMDD() + QStringLiteral("销售数量统计")
                                                            : QStringLiteral("单据统计");
  // the summary is always written as a workbook
  if (grid == gridSummary) return exportReportWorkbook(grid, name, true);
  return exportReportGrid(grid, name);
}

// Lets the user pick the party that fits the kind of bill: a member for retail, a client for
// wholesale. With all sales (3) no single list fits, so nothing opens.
void TSalesBillReportFrm::wwDBDlgClientCustomDlg() {
  std::optional<zandor::PartyPick> pick;
  // Asked first because it sees the whole filter, variant included, whereas number 1 alone also
  // means retail returns in the member variant.
  if (isRetailKind(Filter())) pick = zandor::PickParty(zandor::PartyKind::Member, QString(), this);
  else if (Kind() == 1) pick = zandor::PickParty(zandor::PartyKind::Client, QString(), this);
  else return;
  // A dismissed picker leaves the earlier party in place.
  if (!pick) return;
  // The code goes into the box that Filter() reads; the name is for display and for the reprinted
  // receipt.
  wwDBDlgClient->setText(pick->code);
  DBClientTxt->setText(pick->name);
}

// Opens the book search as a modal dialog and deletes it afterwards. The caller's name is left in
// the application state before the form is created, so it is already there while the form is being
// built.
void TSalesBillReportFrm::btnSelBookClick() {
  AppState().FindBookCaller = variant_ == SalesVariant::DayReport ? QStringLiteral("report_sal")
                              : variant_ == SalesVariant::Member  ? QStringLiteral("report_mem")
                                                                  : QStringLiteral("sellnumber");
  QWidget* w = zandor::CreateForm(QStringLiteral("TF_PubFindBook"), this);
  auto* dlg = qobject_cast<QDialog*>(w);
  // Covers both a form that could not be created and one that is not a dialog; deleting a null
  // pointer does nothing.
  if (!dlg) {
    delete w;
    return;
  }
  dlg->exec();
  delete dlg;
}

// Shows the history of the current book. Any tab other than 2 uses the line grid; on tab 2 the
// variants without a summary get false.
bool TSalesBillReportFrm::btnHistoryQryClick() {
  ReportGrid* grid = PageControl1->currentIndex() == 2 ? gridSummary : gridLines;
  if (!grid) return false;
  return showBookHistory(this, grid->model()->result(), grid->currentRow());
}

// Opens the bill of a double-clicked row for editing where that is allowed, which is wholesale
// only. Members and retail kinds get a message instead.
void TSalesBillReportFrm::OpenRowBill(ReportGrid* grid, int row) {
  // fetched() gives the rows read so far and does not read a paged result to its end. A row the
  // user can click is among them, and the next line guards against any other index.
  const ReportResult& r = grid->model()->fetched();
  if (row < 0 || row >= r.rows.size()) return;
  if (variant_ == SalesVariant::Member) {
    ShowMsgBox(QStringLiteral("对不起，会员分析明细不能修改，只能查看明细!"), zandor::appTitle(), 0);
    return;
  }
  // Comes before the kind is looked at, so it can appear ahead of the retail message too; it does
  // not stop the opening.
  WarnIfStocktaking();
  const int kind = Kind();
  if (kind == 0 || kind == 2) {
    ShowMsgBox(QStringLiteral("对不起，零售单不能修改，只能查看明细!"), zandor::appTitle(), 0);
    return;
  }
  // All sales (3) mixes retail and wholesale and ends here without a message.
  if (kind != 1) return;
  if (!CheckRight(QStringLiteral("SAL_SELL_IN"))) return;
  // ctype is not a displayed column, so the statement has to deliver it all the same. L opens the
  // sales form, R the returns form; any other value leaves the class empty and nothing is opened.
  const QString ctype = r.value(row, QStringLiteral("ctype")).toString();
  const QString cls = ctype == QLatin1String("L") ? QStringLiteral("TSAL_SellFrm")
                      : ctype == QLatin1String("R") ? QStringLiteral("TSAL_RejectFrm")
                                                    : QString();
  if (cls.isEmpty() || !zandor::isFormRegistered(cls)) return;
  // The request is left before the form is shown, so that it is in place whether the form is
  // created now or was already open.
  RequestOpenBill(cls, r.value(row, QStringLiteral("order_no")).toString());
  zandor::ShowOrCreateForm(cls);
}

// Day report: this variant alone has the hand-over tab, the receipt reprint and a working print
// button.
TFReport_Sal::TFReport_Sal(QWidget* parent) : TSalesBillReportFrm(SalesVariant::DayReport, parent) {
  setObjectName(QStringLiteral("FReport_Sal"));
  setWindowTitle(QStringLiteral("销售日报"));
}

TFanalySellnumber::TFanalySellnumber(QWidget* parent) : TSalesBillReportFrm(SalesVariant::Quantity, parent) {
  setObjectName(QStringLiteral("FanalySellnumber"));
  setWindowTitle(QStringLiteral("销售数量分析"));
  // Connected here rather than in the base class because only the quantity analysis ever shows
  // this button. The base constructor has already created it at this point.
  connect(btnClip, &QPushButton::clicked, this, [this] { acClipNameShowExecute(); });
}

// Copies the whole summary to a book clip by listing all row indexes. Without a default clip name
// the clip called A is used.
void TFanalySellnumber::acCopyToClipExecute() {
  const ReportResult& r = gridSummary->model()->result();
  QVector<int> rows;
  for (int i = 0; i < r.rows.size(); ++i) rows << i;
  copyRowsToClip(r, rows, AppState().DefaultClipName.isEmpty() ? QStringLiteral("A") : AppState().DefaultClipName);
}

void TFanalySellnumber::acCopyToClipSingleExecute() {
  const int row = gridSummary->currentRow();
  // No current row means nothing to copy; the clip rules are otherwise those of the full copy.
  if (row < 0) return;
  copyRowsToClip(gridSummary->model()->result(), {row},
                 AppState().DefaultClipName.isEmpty() ? QStringLiteral("A") : AppState().DefaultClipName);
}

void TFanalySellnumber::acClipNameShowExecute() {
  // Set before the clip window opens, so that the window can tell which report it was called from.
  AppState().BookClipCaller = QStringLiteral("SELLNUMBER");
  ShowBookClipWindow();
}

TFReoprt_Mem::TFReoprt_Mem(QWidget* parent) : TSalesBillReportFrm(SalesVariant::Member, parent) {
  setObjectName(QStringLiteral("FReoprt_Mem"));
  setWindowTitle(QStringLiteral("会员分析"));
}
