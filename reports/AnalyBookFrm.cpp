/*
 * Builds the book statistics window, collects its filter boxes into an AnalyBookFilter and turns
 * that into the statement the base class runs. The constructor creates the boxes and commands;
 * FormShow later fills the lists, sets the defaults and applies the user's rights. For a query,
 * BuildQuery calls Filter(), which calls Kind(), and passes the filter to analyBookStatement. The
 * stock and chart commands work on the rows of the current Result(), so they depend on a query
 * having been run first.
 */
#include "reports/AnalyBookFrm.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <tuple>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "reports/AnalyBookChart.h"
#include "reports/ReportOutput.h"

using namespace zandor::reports;
using namespace zandor::reports::form;

namespace {
QComboBox* combo(QWidget* parent, const char* name) { return namedCombo(parent, name); }
QLineEdit* edit(QWidget* parent, const char* name) { return namedEdit(parent, name); }
}  // namespace

// The captions in orders reach the statement builder as plain text, so they must stay the same as
// those listed at AnalyBookFilter::order. The column names are the result's fields; BuildQuery and
// FormShow hide some of them by these same names, so a renamed column must be changed there too.
TFAnalyBook::TFAnalyBook(QWidget* parent)
    : TAnalyBookRows({.objectName = "FAnalyBook",
                      .title = "图书品种统计",
                      .templateName = QStringLiteral("图书品种统计报表"),
                      .exportRight = QStringLiteral("ANALY_BOOK_XLS"),
                      .exportName = QStringLiteral("图书品种统计"),
                      .clipKey = QStringLiteral("FANALYBOOK"),
                      .orders = {QStringLiteral("ISBN"), QStringLiteral("书名"), QStringLiteral("版别"),
                                 QStringLiteral("单价"), QStringLiteral("数量"), QStringLiteral("码洋"),
                                 QStringLiteral("实洋"), QStringLiteral("库存"), QStringLiteral("总库存"),
                                 QStringLiteral("最后进货时间")},
                      .columns = {{"ISBN", "条码", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                                  {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
                                  {"PUBLISH", "单位"},
                                  {"PRICE", "零售价", Fmt::Price},
                                  {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                                  {"FINT2", "总库存", Fmt::Int, Footer::Sum},
                                  {"LIB_LOW", "库存下限", Fmt::Int},
                                  {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                                  {"MONEY_DM", "金额", Fmt::Money, Footer::Sum},
                                  {"MONEY_DS", "实收金额", Fmt::Money, Footer::Sum},
                                  {"LIYUN", "毛利润", Fmt::Money, Footer::Sum},
                                  {"AVDISCOUNT", "平均折扣", Fmt::Discount},
                                  {"LIB_M", "库存码洋", Fmt::Money, Footer::Sum},
                                  {"LIB_S", "库存实洋", Fmt::Money, Footer::Sum},
                                  {"BCLIENT_ID", "主要供应商"},
                                  {"FTIME1", "最后进货时间", Fmt::DateTime},
                                  {"BOOK_ID", "内部序号", Fmt::Int},
                                  {"FINT3", "默认仓库存", Fmt::Int, Footer::Sum},
                                  {"CALPROVIDENAME", "主要供应商名"},
                                  {"CALPURALL", "进货总计", Fmt::Int, Footer::Sum},
                                  {"CALSALALL", "销售总计", Fmt::Int, Footer::Sum},
                                  {"CALPURL", "进货数量", Fmt::Int, Footer::Sum},
                                  {"CALPURR", "退货数量", Fmt::Int, Footer::Sum},
                                  {"CALSALL", "批销数量", Fmt::Int, Footer::Sum},
                                  {"CALSALR", "批退数量", Fmt::Int, Footer::Sum},
                                  {"CALSALT", "零售数量", Fmt::Int, Footer::Sum}},
                      .ddtName = QStringLiteral("图书品种统计")},
                     parent) {
  // a year lists a row per book sold: the first page shows while the rest
  // waits on the server, and the footer is summed there
  SetPaged(true);
  FilterBoxes b(FilterLayout, this);
  cbx_pub = combo(this, "cbx_pub");
  cbxbusiclass = combo(this, "cbxbusiclass");
  cbxDept = combo(this, "cbxDept");
  cbx_goodsclass = combo(this, "cbx_goodsclass");
  cbxISBNclass = combo(this, "cbxISBNclass");
  // The box is created but kept out of the layout, hidden and disabled. Filter() tests the
  // disabled state and then passes an empty class, so the box adds no condition.
  cbxISBNclass->setVisible(false);
  cbxISBNclass->setEnabled(false);
  cbxJxc_libno = combo(this, "cbxJxc_libno");
  cbxLibno = combo(this, "cbxLibno");
  edtISBN = edit(this, "edtISBN");
  wwDBDlgClient = edit(this, "wwDBDlgClient");
  wwMclient_id = edit(this, "wwMclient_id");
  EdtPrice = edit(this, "EdtPrice");
  edtBookName = edit(this, "edtBookName");
  DBClientTxt = new QLabel(this);
  cbxlib_low = new QCheckBox(QStringLiteral("显示库存低于和等于库存下限的"), this);
  cbxsum = new QCheckBox(QStringLiteral("不用合计"), this);
  cbxCalc = new QCheckBox(QStringLiteral("使用计算字段"), this);
  cbxCalc->setToolTip(QStringLiteral("可以合计出进销情况，但速度会慢。只有时间和对方单位条件，其他条件即使选了，也不起作用。"));
  auto* pick = new QPushButton(QStringLiteral("..."), this);
  connect(pick, &QPushButton::clicked, this, [this] { wwDBDlgClientCustomDlg(); });
  auto add = [&b](const QString& caption, QWidget* w) { return b.add(caption, w); };
  // Three of the caption labels are kept in members because FormShow may rename them.
  lblPub = add(QStringLiteral("单位"), cbx_pub);
  add(QStringLiteral("统计分类"), cbxbusiclass);
  add(QStringLiteral("分部"), cbxDept);
  add(QStringLiteral("商品类别"), cbx_goodsclass);
  add(QStringLiteral("进销仓号"), cbxJxc_libno);
  lblISBN = add(QStringLiteral("条码"), edtISBN);
  auto* partyBox = new QWidget(this);
  auto* ph = new QHBoxLayout(partyBox);
  ph->setContentsMargins(0, 0, 0, 0);
  ph->addWidget(wwDBDlgClient);
  ph->addWidget(pick);
  ph->addWidget(DBClientTxt);
  add(QStringLiteral("对方单位"), partyBox);
  add(QStringLiteral("主要供应商"), wwMclient_id);
  add(QStringLiteral("价格"), EdtPrice);
  lblBookName = add(QStringLiteral("商品"), edtBookName);
  add(QStringLiteral("仓号"), cbxLibno);
  b.g->addWidget(cbxlib_low, b.r + 1, 0, 1, 3);
  b.g->addWidget(cbxsum, b.r + 1, 3);
  b.g->addWidget(cbxCalc, b.r + 1, 4, 1, 2);

  // The buttons must stand in the order of AnalyBookKind, because Kind() takes the index of the
  // checked one as the kind. The fourth caption, for example, is index 3, kSalesNet, which is also
  // the one checked at the start.
  FilterLayout->addWidget(kindGroup(this,
                                    {QStringLiteral("实际进货(进货-进货退货)"), QStringLiteral("进货"),
                                     QStringLiteral("进货退货"), QStringLiteral("实际销售(销售-销售退货)"),
                                     QStringLiteral("批销"), QStringLiteral("批销退货"), QStringLiteral("批销-批销退货"),
                                     QStringLiteral("所有零售"), QStringLiteral("零售退货")},
                                    BillKinds, kSalesNet));
  cbxOrder->setCurrentText(QStringLiteral("数量"));

  // the book statistics keep their own order of commands
  ToolBtnChart = AddCommand(QStringLiteral("分析图表"), "ToolBtnChart");
  // ToolBtnHistory and ToolBtnClip, like the handlers they call, are inherited; the other three
  // buttons are declared in this class.
  ToolBtnHistory = AddCommand(QStringLiteral("历史查询&W"), "ToolBtnHistory");
  ToolBtnStock = AddCommand(QStringLiteral("库存更新"), "ToolBtnStock");
  ToolBtnStock->setToolTip(QStringLiteral("请先查出统计数据，点一下库存更新，再点一下查询即可"));
  ToolBtnRank = AddCommand(QStringLiteral("排行榜"), "ToolBtnRank");
  ToolBtnClip = AddCommand(QStringLiteral("粘贴板(书目夹)"), "ToolBtnClip");
  connect(ToolBtnChart, &QToolButton::clicked, this, [this] { btnChartClick(); });
  connect(ToolBtnHistory, &QToolButton::clicked, this, [this] { btnHistoryClick(); });
  connect(ToolBtnStock, &QToolButton::clicked, this, [this] { btnStockClick(); });
  // The ranking has no query of its own: the button only explains that sorting by 数量 gives it.
  connect(ToolBtnRank, &QToolButton::clicked, this, [] {
    ShowMsgBox(QStringLiteral("图书销售排行榜方法：'排序方式'选择'数量',再点'查询'即可！"), zandor::appTitle(), 2);
  });
  connect(ToolBtnClip, &QToolButton::clicked, this, [this] { acClipNameShowExecute(); });
}

// The setup runs on the first show only; without the guard a later show would bind the lists again
// and put the default warehouse back over the user's choice.
void TFAnalyBook::FormShow() {
  if (shown_) return;
  shown_ = true;
  // 手动更新进销存报表 names the book boxes as its grid's columns
  if (inherits("TFAnalyBookNew")) {
    // The test goes by class name, so the derived window's header is not needed here. It could not
    // be made in the constructor, where the object still counts as a TFAnalyBook and the test
    // would fail.
    lblPub->setText(QStringLiteral("版别"));
    lblISBN->setText(QStringLiteral("ISBN号"));
    lblBookName->setText(QStringLiteral("书名"));
  }
  // the filter boxes offer the shared lists, an empty row first for "any"
  const QString word = QStringLiteral("key_word"), lib = QStringLiteral("lib_no");
  for (auto [box, list, field] :
       {std::tuple{cbx_pub, DM().PublisherList(true), QStringLiteral("shortname")},
        std::tuple{cbxbusiclass, DM().DictList(QStringLiteral("BUSI_CLASS")), word},
        std::tuple{cbxDept, DM().StoreList(), QStringLiteral("store_no")},
        std::tuple{cbx_goodsclass, DM().DictList(QStringLiteral("GOODS_CLASS")), word},
        std::tuple{cbxISBNclass, DM().DictList(QStringLiteral("ISBN_CLASS")), word},
        std::tuple{cbxJxc_libno, DM().qryLib(), lib}, std::tuple{cbxLibno, DM().qryLib(), lib}})
    BindLookup(box, list, field, true);
  // The default is set after the lists are bound, so that they already hold the entry to select,
  // and before the rights below can lock both boxes on it.
  cbxJxc_libno->setCurrentText(AppState().DefaultLibNo);
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
  // The gross profit column is shown only to users who hold DISC_FIND.
  if (!HasRight(QStringLiteral("DISC_FIND"))) DBGridEh1->setColumnHidden(QStringLiteral("LIYUN"), true);
  // Holding this right restricts the user: the "no totals" box is ticked and locked, so BuildQuery
  // turns the footers off at each run.
  if (HasRight(QStringLiteral("ANALYBOOK_SUM"))) {
    cbxsum->setChecked(true);
    cbxsum->setEnabled(false);
  }
  // This right restricts as well: both warehouse boxes stay at the default set above.
  if (HasRight(QStringLiteral("SYS_LIBNO_EDIT"))) {
    cbxJxc_libno->setEnabled(false);
    cbxLibno->setEnabled(false);
  }
}

// The result is an AnalyBookKind value; kSalesNet is the fallback handed to checkedIndex.
int TFAnalyBook::Kind() const { return checkedIndex(BillKinds, kSalesNet); }

// Texts are passed as typed or chosen, and the price stays a text whose check is left to
// analyBookStatement. Of the two warehouse boxes only cbxJxc_libno goes into the filter; cbxLibno
// serves the stock refresh in btnStockClick.
AnalyBookFilter TFAnalyBook::Filter() const {
  AnalyBookFilter f;
  f.kind = Kind();
  f.publish = cbx_pub->currentText();
  f.busiClass = cbxbusiclass->currentText();
  f.storeNo = cbxDept->currentText();
  f.goodsClass = cbx_goodsclass->currentText();
  f.isbnClass = cbxISBNclass->isEnabled() ? cbxISBNclass->currentText() : QString();
  f.libNo = cbxJxc_libno->currentText();
  f.isbn = edtISBN->text();
  f.party = wwDBDlgClient->text();
  f.mainSupplier = wwMclient_id->text();
  f.price = EdtPrice->text();
  f.belowFloor = cbxlib_low->isChecked();
  f.bookName = edtBookName->text();
  FillPeriod(f);
  f.movementCounts = cbxCalc->isChecked();
  return f;
}

// Prepares the window as well as the statement: footers and movement columns are set from the
// check boxes here, so ticking one takes effect at the next query and not at once.
ReportStatement TFAnalyBook::BuildQuery() {
  Model()->setFootersEnabled(!cbxsum->isChecked());
  // The ISBN box is converted first because Filter() reads its text two lines below.
  convertIsbnBox(edtISBN);
  bool ok = true;
  ReportStatement st = analyBookStatement(Filter(), &ok);
  // ok turns false when the price box holds text that is no number; EdtPrice is passed along as
  // the box at fault.
  if (!ok) RaiseError(QStringLiteral("价格必须是数字！"), EdtPrice);
  // These columns belong to the movement counts, which the filter requests with the same check
  // box, so they appear and disappear together with that request.
  for (const char* f : {"CALPROVIDENAME", "CALPURALL", "CALSALALL", "CALPURL", "CALPURR", "CALSALL", "CALSALR", "CALSALT"})
    DBGridEh1->setColumnHidden(QString::fromLatin1(f), !cbxCalc->isChecked());
  return st;
}

// Adds the chosen partner to the base class's report variables. The label keeps the last picked
// name even after the code box is cleared, so an empty code has to blank the name here, or the
// report would print a partner that was not filtered on.
QMap<QString, QString> TFAnalyBook::ReportVariables() const {
  QMap<QString, QString> vars = TAnalyBookRows::ReportVariables();
  vars.insert(QStringLiteral("client_id"), wwDBDlgClient->text().trimmed());
  vars.insert(QStringLiteral("client_name"), wwDBDlgClient->text().trimmed().isEmpty() ? QString() : DBClientTxt->text());
  return vars;
}

// The kind decides which list opens: suppliers for the purchase kinds, clients for the sales and
// wholesale kinds, and nothing for the two retail kinds. Cancelling the picker leaves the earlier
// code and name in place.
void TFAnalyBook::wwDBDlgClientCustomDlg() {
  const int k = Kind();
  std::optional<zandor::PartyPick> pick;
  if (isPurchaseKind(k)) pick = zandor::PickParty(zandor::PartyKind::Supplier, QString(), this);
  else if (k == kRetail || k == kRetailReturn) return;
  else pick = zandor::PickParty(zandor::PartyKind::Client, QString(), this);
  if (!pick) return;
  wwDBDlgClient->setText(pick->code);
  DBClientTxt->setText(pick->name);
}

// Refreshes the stored stock totals of the books in the current result. It returns false without a
// message when there are no rows, and false with a message when the update fails. The grid is not
// reloaded here, so the new figures show only after the next query.
bool TFAnalyBook::btnStockClick() {
  const ReportResult& r = Result();
  if (r.rows.isEmpty()) return false;
  QList<qlonglong> ids;
  for (int i = 0; i < r.rows.size(); ++i) ids << r.value(i, QStringLiteral("book_id")).toLongLong();
  // The warehouse comes from cbxLibno, not from the filter's cbxJxc_libno; left empty, it makes
  // FINT3 count every warehouse.
  if (!refreshBookStock(ids, cbxLibno->currentText())) {
    ShowMsgBox(QStringLiteral("操作不成功!"), zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("操作已成功!"), zandor::appTitle(), 2);
  return true;
}

// The dialog is modal and lives on the stack; it copies its bars while being constructed.
void TFAnalyBook::btnChartClick() {
  TFAnalyBookG dlg(Result(), this);
  dlg.exec();
}
