/*
 * Searches transfers by bill or by line and opens, prints or exports what was found. The current
 * tab decides nearly everything: Filter passes it to transferQuerySql, shownList and shownGrid
 * pick the model and table, and PageControl1Change shows the fields that apply. Each tab keeps its
 * own last result, and printing and export work on that result without querying again. The lines
 * tab has two computed amounts that exist only in its model, not in the query.
 */
#include "inventory/PubFindExch.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/PubBillHistory.h"
#include "documents/PubFindBook.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"
#include "platform/report/ReportEngine.h"
#include "documents/BillPrinting.h"

using namespace zandor::inventory;

namespace {
// The lines page adds the two amounts of each line.
class ExchLinesModel : public QSqlQueryModel {
 public:
  using QSqlQueryModel::QSqlQueryModel;
  // The two extra columns appear only once a query has supplied columns. Before that the count
  // stays 0, which btnExportClick uses to tell that nothing has been queried yet.
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : QSqlQueryModel::columnCount() + (QSqlQueryModel::columnCount() > 0 ? 2 : 0);
  }
  // Columns below base come from the query; base is the amount at full price and base + 1 that
  // amount after discount. With price 20.00, number 3 and discount 0.8 they show 60.00 and 48.00.
  // The second is worked out from the unformatted product, not from the displayed text. The query
  // must therefore return columns named price, number and discount.
  QVariant data(const QModelIndex& i, int role = Qt::DisplayRole) const override {
    const int base = QSqlQueryModel::columnCount();
    if (i.column() < base) return QSqlQueryModel::data(i, role);
    if (role != Qt::DisplayRole) return {};
    const QSqlRecord r = record(i.row());
    const Decimal m = Decimal::fromVariant(r.value(QStringLiteral("price"))) * Decimal(r.value(QStringLiteral("number")).toInt());
    if (i.column() == base) return m.toString(2);
    return (m * Decimal::fromVariant(r.value(QStringLiteral("discount")))).toString(2);
  }
  QVariant headerData(int s, Qt::Orientation o, int role = Qt::DisplayRole) const override {
    const int base = QSqlQueryModel::columnCount();
    if (o == Qt::Horizontal && role == Qt::DisplayRole && s >= base)
      return s == base ? QStringLiteral("金额") : QStringLiteral("实收金额");
    return QSqlQueryModel::headerData(s, o, role);
  }
};
}  // namespace

TF_PubFindExch::TF_PubFindExch(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("F_PubFindExch"));
  setWindowTitle(QStringLiteral("调拨单查询"));
  auto* root = new QVBoxLayout(this);
  auto* f = new QGridLayout;
  root->addLayout(f);
  DatePicker1 = new QDateEdit(QDate::currentDate(), this);
  DatePicker2 = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  }
  FromDateCheck = new QCheckBox(QStringLiteral("从"), this);
  ToDateCheck = new QCheckBox(QStringLiteral("到"), this);
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  auto combo = [this] {
    auto* c = new QComboBox(this);
    // Editable, so a value outside the lists can be typed; Filter reads the text and not the
    // selected entry.
    c->setEditable(true);
    return c;
  };
  cbxStoreNo = combo();
  cbxOutLib = combo();
  cbxInLib = combo();
  cbxOperator = combo();
  cbxMode = combo();
  cbxSort = new QComboBox(this);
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
  // Places a label and its field side by side and moves c on by two, back to 0 after column 7. The
  // row comes from the caller, so the order of the calls matters. Row 2 ends with c at 6, so the
  // ISBN field lands in columns 6 and 7 of row 3, the title in 0 and 1, and the two buttons fit at
  // 4 and 5.
  auto put = [&](const QString& label, QWidget* w, int row) {
    auto* l = new QLabel(label, this);
    // Besides the keyboard shortcut, the buddy is how PageControl1Change finds the label that
    // belongs to a field.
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
  DBGridEh1 = new QTableView(this);
  DBGridEh2 = new QTableView(this);
  DBGridEh1->setToolTip(QStringLiteral("双击可看单据明细"));
  Qry_BillMaster = new QSqlQueryModel(this);
  Qry_BillMemo = new ExchLinesModel(this);
  DBGridEh1->setModel(Qry_BillMaster);
  DBGridEh2->setModel(Qry_BillMemo);
  for (QTableView* g : {DBGridEh1, DBGridEh2}) {
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
  }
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
  for (QTableView* g : {DBGridEh1, DBGridEh2})
    connect(g, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
  // The tabs were added before the signal was connected, so the first page's fields are set up by
  // a direct call.
  PageControl1Change();
}

// Fills the lists on showing and puts each box on its first entry, so a search starts from the
// same state every time the window is shown.
void TF_PubFindExch::FormShow() {
  BindLookup(cbxStoreNo, DM().StoreList(), QStringLiteral("store_no"), true);
  BindLookup(cbxOutLib, DM().qryLib(), QStringLiteral("lib_no"), true);
  BindLookup(cbxInLib, DM().qryLib(), QStringLiteral("lib_no"), true);
  BindLookup(cbxOperator, DM().OperatorList(false), QStringLiteral("operator_name"), true);
  BindLookup(cbxMode, DM().qryExchMode(), QStringLiteral("key_word"), true);
  for (QComboBox* b : {cbxStoreNo, cbxOutLib, cbxInLib, cbxOperator, cbxMode}) b->setCurrentIndex(0);
  PageControl1Change();
}

// The other side's number is offered for the bill list only, the book fields for the lines only.
// Hidden fields keep their text, and Filter still passes it on.
void TF_PubFindExch::PageControl1Change() {
  const bool lines = PageControl1->currentIndex() == 1;
  edtRespNo->setVisible(!lines);
  for (QWidget* w : {static_cast<QWidget*>(edtISBN), static_cast<QWidget*>(edtbook_name),
                     static_cast<QWidget*>(btnSelBook), static_cast<QWidget*>(btnHistoryQry)})
    w->setVisible(lines);
  for (QLabel* l : findChildren<QLabel*>()) {
    if (l->buddy() == edtRespNo) l->setVisible(!lines);
    if (l->buddy() == edtISBN || l->buddy() == edtbook_name) l->setVisible(lines);
  }
}

QTableView* TF_PubFindExch::shownGrid() const { return PageControl1->currentIndex() == 1 ? DBGridEh2 : DBGridEh1; }
QSqlQueryModel* TF_PubFindExch::shownList() const {
  return PageControl1->currentIndex() == 1 ? Qry_BillMemo : Qry_BillMaster;
}

TransferQuery TF_PubFindExch::Filter() const {
  TransferQuery q;
  q.lines = PageControl1->currentIndex() == 1;
  // An unchecked date is left unset in the query, so the period is open on that side.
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
  // The book id travels as a dynamic property of the window; when it is not set this gives 0.
  q.bookId = property("SelBookId").toLongLong();
  // Only the position is passed on, so the entries of cbxSort must stay in the order
  // transferQuerySql expects.
  q.sort = cbxSort->currentIndex();
  return q;
}

// Runs the search for the current tab and puts the result into that tab's model. On failure the
// database's error goes to the log, the operator sees a general message, and the earlier result
// stays in the list.
bool TF_PubFindExch::btnQryClick() {
  const SqlText s = transferQuerySql(Filter());
  QSqlQuery q(zandor::db::main());
  // Asks the driver for numbers in full precision instead of doubles, so the amounts computed by
  // Decimal do not start from rounded prices.
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok = q.prepare(s.sql);
  // The parameters are bound by position and must be in the order of the placeholders. A failed
  // prepare skips both the binding and the execution.
  for (int i = 0; ok && i < s.params.size(); ++i) q.bindValue(i, s.params[i]);
  ok = ok && q.exec();
  if (!ok) {
    zandor::db::logError(QStringLiteral("transfer query"), q.lastError().text());
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  // The model takes over the query and may load only a first block of rows. The loop fetches the
  // rest, since printing and the row checks rely on rowCount being the full number.
  shownList()->setQuery(std::move(q));
  while (shownList()->canFetchMore()) shownList()->fetchMore();
  return true;
}

// Works for both lists, as each has an order_no column. The bill number is left with
// RequestOpenBill before the transfer window is shown or created, so the request is already there
// when the window comes up. A row outside the list gives false.
bool TF_PubFindExch::OpenRow(int row) {
  QSqlQueryModel* list = shownList();
  if (row < 0 || row >= list->rowCount()) return false;
  WarnIfStocktaking();
  RequestOpenBill(QStringLiteral("TINV_EXCHFrm"), list->record(row).value(QStringLiteral("order_no")).toString().trimmed());
  return zandor::ShowOrCreateForm(QStringLiteral("TINV_EXCHFrm"), parentWidget()) != nullptr;
}

// Copies the shown list into a table for the report, together with the company data, and uses a
// different template for each tab.
bool TF_PubFindExch::btnPrintClick() {
  using namespace zandor::platform;
  const bool lines = PageControl1->currentIndex() == 1;
  QSqlQueryModel* list = shownList();
  QStringList fields;
  // The record holds only the queried fields, not the two computed ones, so rec.count() is also
  // the index of the first amount. With 12 queried fields the amounts are read from columns 12 and
  // 13, in the order of the two names added below.
  const QSqlRecord rec = list->record();
  for (int i = 0; i < rec.count(); ++i) fields << rec.fieldName(i);
  // the lines page prints the two amounts it computes as well
  if (lines) fields << QStringLiteral("money_m") << QStringLiteral("money_s");
  QVector<QVariantList> rows;
  for (int r = 0; r < list->rowCount(); ++r) {
    QVariantList v;
    for (int i = 0; i < rec.count(); ++i) v << list->record(r).value(i);
    if (lines)
      v << list->data(list->index(r, rec.count())) << list->data(list->index(r, rec.count() + 1));
    rows << v;
  }
  TLookupQuery* company = DM().Qry_company();
  company->open();
  ReportEngine engine;
  QString error;
  bool ok = engine.loadTemplate(zandor::documents::templateFolder(),
                                lines ? QStringLiteral("调拨单查询明细报表") : QStringLiteral("调拨单查询主报表"), &error);
  if (ok) {
    engine.setDataset(QStringLiteral("master"), std::make_shared<TableDataset>(fields, rows));
    engine.setDataset(QStringLiteral("company"), std::make_shared<ModelDataset>(company));
    // Any result but Failed counts as success, so an operator who does not go on to print gets no
    // error message.
    ok = zandor::documents::ShowReport(engine, this) != PrintResult::Failed;
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("transfer query print"), error);
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
  }
  return ok;
}

bool TF_PubFindExch::btnExportClick() {
  if (!CheckRight(QStringLiteral("INVEXCH_FIND_XLS"))) return false;
  QTableView* g = shownGrid();
  // Stops only when nothing has been queried. A search that found no rows still has columns and is
  // exported with its headings alone.
  if (shownList()->rowCount() == 0 && shownList()->columnCount() == 0) return false;
  QString tail;
  // The proposed name begins with the end of the selected row's bill number; without a selected
  // row it is just the word for transfer.
  if (g->currentIndex().isValid())
    tail = billNoTail(shownList()->record(g->currentIndex().row()).value(QStringLiteral("order_no")).toString());
  const bool ok = ExportGrid(g, tail + QStringLiteral("调拨单"));
  if (ok) ShowInfo(QStringLiteral("导出成功！"));
  return ok;
}

// The earlier book is cleared first, so closing the finder without a choice leaves the search
// without a book id. The caller's name is set both in the shared state and on the finder itself.
void TF_PubFindExch::btnSelBookClick() {
  setProperty("SelBookId", QVariant());
  AppState().FindBookCaller = QStringLiteral("exchquery");
  TF_PubFindBook finder(this);
  finder.Caller = QStringLiteral("exchquery");
  finder.types = zandor::EditState::Insert;
  finder.exec();
}

void TF_PubFindExch::btnHistoryQryClick() {
  const QModelIndex i = DBGridEh2->currentIndex();
  // Without a selected line, or on the bill list, an empty record is passed, so the history opens
  // with no book given.
  ShowLineBookHistory(this, PageControl1->currentIndex() == 1 && i.isValid() ? Qry_BillMemo->record(i.row()) : QSqlRecord());
}

// The name must match the one the transfer window's search action asks for.
void registerFindExchForm() {
  zandor::registerForm(QStringLiteral("TF_PubFindExch"), [](QWidget* owner) { return new TF_PubFindExch(owner); });
}
