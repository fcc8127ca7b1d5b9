/*
 * Searches transfer bills through one set of filter fields shared by two tabs, one listing bills
 * and the other their lines. The index of the current tab decides which fields show, which query
 * is built and which grid is filled, printed or exported. Filter gathers the fields,
 * transferQuerySql turns them into a statement and btnQryClick runs it. A double click in either
 * grid opens the bill of that row.
 */
#include "reports/PubFindExch.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "documents/PubFindBook.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Formats.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"
#include "reports/ReportOutput.h"

using namespace zandor::inventory;
using namespace zandor::reports;

namespace {
// One row stands for one bill, so the footer counts bills on the number column. The keys are the
// field names of the result; OpenRow and btnExportClick read order_no by name.
QVector<ReportColumn> listColumns() {
  return {{"ORDER_NO", "单号", Fmt::Text, Footer::Count},
          {"INLIB_NO", "调入仓号", Fmt::Int},
          {"OUTLIB_NO", "调出仓号", Fmt::Int},
          {"ORDER_DATE", "开单时间", Fmt::DateTime},
          {"RESP_NO", "对方单号"},
          {"REMARK", "备注"},
          {"BOOK_SUM", "数量合计", Fmt::Int, Footer::Sum},
          {"MONEY_M", "总金额", Fmt::Money, Footer::Sum},
          {"MONEY_S", "总实收金额", Fmt::Money, Footer::Sum},
          {"REC_NUM", "明细合计", Fmt::Int, Footer::Sum},
          {"OPERATOR", "操作员"},
          {"STORE_NO", "分部"}};
}

// A bill number repeats on each of its lines, so the count sits on the title column here and the
// number column carries the 合计 label instead.
QVector<ReportColumn> lineColumns() {
  return {{"ORDER_NO", "单号", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
          {"ORDER_DATE", "开单日期", Fmt::DateTime},
          {"REMARK", "备注"},
          {"OPERATOR", "操作员"},
          {"STORE_NO", "分部"},
          {"OUTLIB_NO", "调出仓号", Fmt::Int},
          {"INLIB_NO", "调入仓号", Fmt::Int},
          {"ISBN", "条码"},
          {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
          {"PUBLISH", "单位"},
          {"PRICE", "零售价", Fmt::Price},
          {"BOOK_ID", "内部序号", Fmt::Int},
          {"SEQ_NO", "明细号", Fmt::Int},
          {"NUMBER", "数量", Fmt::Int, Footer::Sum},
          {"DISCOUNT", "进货折扣", Fmt::Discount},
          {"MONEY_M", "金额", Fmt::Money, Footer::Sum},
          {"MONEY_S", "实收金额", Fmt::Money, Footer::Sum}};
}
}  // namespace

TF_PubFindExch::TF_PubFindExch(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("F_PubFindExch"));
  setWindowTitle(QStringLiteral("调拨单查询"));
  auto* root = new QVBoxLayout(this);
  auto* f = new QGridLayout;
  root->addLayout(f);
  // Both dates start at today with both boxes checked, so an untouched form asks for today's bills
  // only.
  DatePicker1 = new QDateEdit(QDate::currentDate(), this);
  DatePicker2 = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  FromDateCheck = new QCheckBox(QStringLiteral("从"), this);
  ToDateCheck = new QCheckBox(QStringLiteral("到"), this);
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  auto combo = [this] {
    auto* c = new QComboBox(this);
    // Editable, so a value can be typed as well as picked; Filter reads the text, not the index.
    c->setEditable(true);
    return c;
  };
  cbxStoreNo = combo();
  cbxOutLib = combo();
  cbxInLib = combo();
  cbxOperator = combo();
  cbxMode = combo();
  cbxSort = new QComboBox(this);
  // Filter passes on the index of the chosen entry, not its caption (开单时间 is 0, 单号 is 1), so the
  // order here must match what transferQuerySql expects.
  cbxSort->addItems({QStringLiteral("开单时间"), QStringLiteral("单号"), QStringLiteral("数量"), QStringLiteral("码洋"),
                     QStringLiteral("实洋"), QStringLiteral("折扣"), QStringLiteral("备注"), QStringLiteral("操作员")});
  edtRemark = new QLineEdit(this);
  edtOrderNo = new QLineEdit(this);
  edtRespNo = new QLineEdit(this);
  edtISBN = new QLineEdit(this);
  edtISBN->setObjectName(QStringLiteral("edtISBN"));
  edtbook_name = new QLineEdit(this);
  edtbook_name->setObjectName(QStringLiteral("edtbook_name"));
  btnSelBook = new QPushButton(QStringLiteral("检索书目"), this);
  btnSelBook->setToolTip(QStringLiteral("请用“检索书目”来输入ISBN号"));
  btnHistoryQry = new QPushButton(QStringLiteral("历史查询&W"), this);
  int c = 0;
  // Places a label and its field side by side and moves two columns on, back to 0 after column 7.
  // The column carries over from call to call whatever the row: from 4, 分部 takes columns 4 and 5,
  // 调出仓号 takes 6 and 7, and 调入仓号 starts the next row at 0.
  auto put = [&](const QString& label, QWidget* w, int row) {
    auto* l = new QLabel(label, this);
    // PageControl1Change finds a label through its buddy, as no pointer to the label is kept.
    l->setBuddy(w);
    f->addWidget(l, row, c);
    f->addWidget(w, row, c + 1);
    c += 2;
    if (c >= 8) c = 0;
  };
  f->addWidget(FromDateCheck, 0, 0);
  f->addWidget(DatePicker1, 0, 1);
  f->addWidget(ToDateCheck, 0, 2);
  f->addWidget(DatePicker2, 0, 3);
  // The date boxes and pickers already fill columns 0 to 3 of the first row.
  c = 4;
  put(QStringLiteral("分部"), cbxStoreNo, 0);
  put(QStringLiteral("调出仓号"), cbxOutLib, 0);
  put(QStringLiteral("调入仓号"), cbxInLib, 1);
  put(QStringLiteral("操作员"), cbxOperator, 1);
  put(QStringLiteral("结算方式"), cbxMode, 1);
  put(QStringLiteral("备注"), edtRemark, 1);
  put(QStringLiteral("单号"), edtOrderNo, 2);
  put(QStringLiteral("排序"), cbxSort, 2);
  put(QStringLiteral("对方单号"), edtRespNo, 2);
  put(QStringLiteral("条码"), edtISBN, 3);
  put(QStringLiteral("商品"), edtbook_name, 3);
  f->addWidget(btnSelBook, 3, 4);
  f->addWidget(btnHistoryQry, 3, 5);

  PageControl1 = new QTabWidget(this);
  DBGridEh1 = new ReportGrid(PageControl1);
  DBGridEh2 = new ReportGrid(PageControl1);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
  DBGridEh1->view()->setToolTip(QStringLiteral("双击可看单据明细"));
  DBGridEh1->model()->setColumns(listColumns());
  DBGridEh2->model()->setColumns(lineColumns());
  PageControl1->addTab(DBGridEh1, QStringLiteral("单据列表"));
  PageControl1->addTab(DBGridEh2, QStringLiteral("单据明细"));
  root->addWidget(PageControl1, 1);

  auto* buttons = new QHBoxLayout;
  btnQry = new QPushButton(QStringLiteral("查询&Q"), this);
  btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  btnExport = new QPushButton(QStringLiteral("输出&E"), this);
  btnQuit = new QPushButton(QStringLiteral("退出&C"), this);
  buttons->addStretch(1);
  for (QPushButton* b : {btnQry, btnPrint, btnExport, btnQuit}) buttons->addWidget(b);
  root->addLayout(buttons);

  connect(btnQry, &QPushButton::clicked, this, [this] { btnQryClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnSelBook, &QPushButton::clicked, this, &TF_PubFindExch::btnSelBookClick);
  connect(btnHistoryQry, &QPushButton::clicked, this, &TF_PubFindExch::btnHistoryQryClick);
  connect(btnQuit, &QPushButton::clicked, this, &QWidget::close);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TF_PubFindExch::PageControl1Change);
  for (ReportGrid* g : {DBGridEh1, DBGridEh2}) connect(g, &ReportGrid::rowDoubleClicked, this, &TF_PubFindExch::OpenRow);
  // The first tab became current before the signal was connected, so the fields are shown and
  // hidden once by hand.
  PageControl1Change();
}

// Fills the boxes from the lookup lists at show time and puts them on their first entry; dates and
// text fields keep their contents.
void TF_PubFindExch::FormShow() {
  BindLookup(cbxStoreNo, DM().StoreList(), QStringLiteral("store_no"), true);
  BindLookup(cbxOutLib, DM().qryLib(), QStringLiteral("lib_no"), true);
  BindLookup(cbxInLib, DM().qryLib(), QStringLiteral("lib_no"), true);
  BindLookup(cbxOperator, DM().OperatorList(false), QStringLiteral("operator_name"), true);
  BindLookup(cbxMode, DM().qryExchMode(), QStringLiteral("key_word"), true);
  for (QComboBox* b : {cbxStoreNo, cbxOutLib, cbxInLib, cbxOperator, cbxMode}) b->setCurrentIndex(0);
  PageControl1Change();
}

// Hiding a field does not clear it: Filter still passes its text on, and the lines flag of the
// query tells which tab is meant.
void TF_PubFindExch::PageControl1Change() {
  const bool lines = PageControl1->currentIndex() == 1;
  edtRespNo->setVisible(!lines);
  // The casts give the list one element type; with mixed pointer types the loop would not compile.
  for (QWidget* w : {static_cast<QWidget*>(edtISBN), static_cast<QWidget*>(edtbook_name),
                     static_cast<QWidget*>(btnSelBook), static_cast<QWidget*>(btnHistoryQry)})
    w->setVisible(lines);
  for (QLabel* l : findChildren<QLabel*>()) {
    if (l->buddy() == edtRespNo) l->setVisible(!lines);
    if (l->buddy() == edtISBN || l->buddy() == edtbook_name) l->setVisible(lines);
  }
}

ReportGrid* TF_PubFindExch::shownGrid() const { return PageControl1->currentIndex() == 1 ? DBGridEh2 : DBGridEh1; }

TransferQuery TF_PubFindExch::Filter() const {
  TransferQuery q;
  q.lines = PageControl1->currentIndex() == 1;
  // An unchecked box leaves the default, invalid date, which marks that end of the period as open.
  if (FromDateCheck->isChecked()) q.from = DatePicker1->date();
  if (ToDateCheck->isChecked()) q.to = DatePicker2->date();
  q.storeNo = cbxStoreNo->currentText();
  q.outLib = cbxOutLib->currentText();
  q.inLib = cbxInLib->currentText();
  q.operatorName = cbxOperator->currentText();
  q.modeId = cbxMode->currentText();
  q.remark = edtRemark->text();
  q.orderNo = edtOrderNo->text();
  q.respNo = edtRespNo->text();
  q.isbn = edtISBN->text();
  q.bookName = edtbook_name->text();
  // The property is absent until a title has been picked, and then reads as 0.
  q.bookId = property("SelBookId").toLongLong();
  q.sort = cbxSort->currentIndex();
  return q;
}

bool TF_PubFindExch::btnQryClick() {
  const SqlText s = transferQuerySql(Filter());
  // Taken before the statement runs, because the user may change tabs meanwhile and the rows
  // belong to the tab the query was built for.
  ReportGrid* grid = shownGrid();
  // a window closed while the statement ran is gone on return
  const QPointer<QWidget> self(this);
  ReportResult r = runReport({s.sql, s.params}, this);
  // The window is tested first, since after it is gone neither the grid nor any member may be
  // touched. A cancelled query ends without a message and keeps the old rows.
  if (!self || r.cancelled) return false;
  if (!r.ok) {
    // The detail goes to the log, while the user gets a general message; the old rows stay here
    // too.
    zandor::db::logError(QStringLiteral("transfer query"), r.error);
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  grid->model()->setResult(std::move(r));
  return true;
}

// Serves both tabs, as each result carries order_no. A row outside the fetched rows gives false
// and opens nothing.
bool TF_PubFindExch::OpenRow(int row) {
  const ReportResult& list = shownGrid()->model()->fetched();
  if (row < 0 || row >= list.rows.size()) return false;
  WarnIfStocktaking();
  // The bill number is handed over before the form is shown or created, and trimmed so that
  // padding does not become part of it.
  RequestOpenBill(QStringLiteral("TINV_EXCHFrm"), list.value(row, QStringLiteral("order_no")).toString().trimmed());
  return zandor::ShowOrCreateForm(QStringLiteral("TINV_EXCHFrm"), parentWidget()) != nullptr;
}

bool TF_PubFindExch::btnPrintClick() {
  const bool lines = PageControl1->currentIndex() == 1;
  return printReportGrid(this, lines ? QStringLiteral("调拨单查询明细报表") : QStringLiteral("调拨单查询主报表"),
                         shownGrid(), {});
}

// Needs the export right and a grid that has a result. The file name begins with the tail of the
// current row's bill number; with no current row it is just 调拨单.
bool TF_PubFindExch::btnExportClick() {
  if (!CheckRight(QStringLiteral("INVEXCH_FIND_XLS"))) return false;
  ReportGrid* g = shownGrid();
  if (!g->model()->isOpen()) return false;
  const int row = g->currentRow();
  const QString tail = row >= 0 ? billNoTail(g->model()->value(row, QStringLiteral("order_no")).toString()) : QString();
  const bool ok = exportReportGrid(g, tail + QStringLiteral("调拨单"));
  if (ok) ShowInfo(QStringLiteral("导出成功！"));
  return ok;
}

void TF_PubFindExch::btnSelBookClick() {
  // Drops the earlier pick first, so that leaving the finder without a choice does not keep
  // filtering by the old title.
  setProperty("SelBookId", QVariant());
  AppState().FindBookCaller = QStringLiteral("exchquery");
  TF_PubFindBook finder(this);
  // The same caller key goes to AppState and to the finder, and both must be set before exec,
  // which returns only once the finder is closed. No query is started afterwards.
  finder.Caller = QStringLiteral("exchquery");
  finder.types = zandor::EditState::Insert;
  finder.exec();
}

void TF_PubFindExch::btnHistoryQryClick() {
  const bool lines = PageControl1->currentIndex() == 1;
  // On the bill list no line is current, so -1 is passed as the row.
  showBookHistory(this, DBGridEh2->model()->fetched(), lines ? DBGridEh2->currentRow() : -1);
}

void registerFindExchForm() {
  zandor::registerForm(QStringLiteral("TF_PubFindExch"), [](QWidget* owner) { return new TF_PubFindExch(owner); });
}
