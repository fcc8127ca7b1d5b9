/*
 * Lists pre-order subscriptions in three windows, allots them against a goods receipt, prints or
 * exports them, and hands allotted rows to a sales bill. The two list windows fill a
 * QSqlQueryModel through runInto(), and sumOf(), the allotment and the printout then read that
 * model, so they act on what was last listed. TFPubPurOrderFF has no book to list until SetLine()
 * is called. TFpubPurorderFFsell instead keeps its rows in rows_ next to an editable item model
 * and pairs the two by row number.
 */
#include "purchasing/PubPurOrderFF.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "platform/report/ReportEngine.h"

using namespace zandor::purchasing;
using zandor::documents::ShowReport;
using zandor::documents::templateFolder;

namespace {

// Column headings by lower-case field name. runInto() lowers each name before looking it up; a
// field without an entry here keeps the heading the model gives it.
const QHash<QString, QString>& captions() {
  static const QHash<QString, QString> c{
      {"client_no", "客户编码"},   {"client_name", "客户名称"}, {"book_name", "书名"},     {"number4", "本期应发"},
      {"number2", "本期已订"},     {"number3", "本期增减"},     {"mode_id", "经销包销方式"}, {"flag_up", "已配标记"},
      {"address", "客户地址"},     {"isbn", "书号"},           {"book_id", "内码"},       {"ffdate", "分发时间"},
      {"build_date", "建立时间"},  {"goods_class", "商品类别"}, {"lib", "库存"},          {"self_addid", "自增号"}};
  return c;
}

// Runs q and shows the result in view with just the columns in shown, in that order. The values
// are bound by position, so q.params must follow the order of the placeholders in q.sql. Names in
// shown must be lower case, since they are compared with lowered field names.
bool runInto(QSqlQueryModel* model, QTableView* view, const AllotmentQuery& q, const QStringList& shown) {
  QSqlQuery sq(zandor::db::main());
  sq.prepare(q.sql);
  for (const QVariant& v : q.params) sq.addBindValue(v);
  // A failed query empties the model, so rows of an earlier query cannot be totalled, allotted or
  // printed as if they were the new result.
  if (!sq.exec()) {
    zandor::db::logError(QStringLiteral("allotment list"), sq.lastError().text());
    model->clear();
    ShowWarning(QStringLiteral("系统数据出错:") + zandor::db::redactSql(q.sql));
    return false;
  }
  // QSqlQueryModel may load a large result in batches, and rowCount() counts just the rows loaded
  // so far. Fetching to the end is what lets sumOf(), btnAllotClick() and the printout walk all
  // rows by rowCount().
  model->setQuery(std::move(sq));
  while (model->canFetchMore()) model->fetchMore();
  const QSqlRecord rec = model->record();
  // Columns that are not shown are hidden, not dropped: callers still read self_addid and book_id
  // from the model's records.
  for (int i = 0; i < rec.count(); ++i) {
    const QString name = rec.fieldName(i).toLower();
    view->setColumnHidden(i, !shown.contains(name));
    if (captions().contains(name)) model->setHeaderData(i, Qt::Horizontal, captions().value(name));
  }
  // the shown order
  for (int to = 0; to < shown.size(); ++to) {
    // The logical index stays fixed while the visual one changes with each move, so it is looked
    // up anew every time. For query columns A B C and shown C, A, the first step gives C A B and
    // the second finds A already at 1. Starting from the current visual order also makes this work
    // when the same view is filled again.
    const int from = rec.indexOf(shown[to]);
    if (from >= 0) view->horizontalHeader()->moveSection(view->horizontalHeader()->visualIndex(from), to);
  }
  return true;
}

// Adds up one field over the rows loaded in the model. Null or non-numeric values convert to 0,
// and an empty model gives 0.
long long sumOf(const QSqlQueryModel* m, const QString& field) {
  long long s = 0;
  for (int r = 0; r < m->rowCount(); ++r) s += m->record(r).value(field).toLongLong();
  return s;
}

// A box for values the window is given or works out itself; the text can be selected and copied
// but not typed over.
QLineEdit* readOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}

}  // namespace

// --- 根据收订进货分发 ------------------------------------------------------------

TFPubPurOrderFF::TFPubPurOrderFF(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FPubPurOrderFF"));
  setWindowTitle(QStringLiteral("根据收订进货分发"));
  auto* root = new QVBoxLayout(this);
  auto* f = new QGridLayout;
  edtIsbn = readOnlyEdit(this);
  edtTitle = readOnlyEdit(this);
  edtPrice = readOnlyEdit(this);
  edtQty = readOnlyEdit(this);
  edtLeft = readOnlyEdit(this);
  int c = 0;
  for (auto [label, e] : {std::pair{QStringLiteral("书号"), edtIsbn}, std::pair{QStringLiteral("名称"), edtTitle},
                          std::pair{QStringLiteral("定价"), edtPrice}, std::pair{QStringLiteral("本次进货数量:"), edtQty},
                          std::pair{QStringLiteral("未发数量:"), edtLeft}}) {
    // Three label and box pairs fit on a grid row. The fifth pair has c = 4, which gives row 4 / 3
    // = 1, label column (4 % 3) * 2 = 2 and box column 3.
    f->addWidget(new QLabel(label, this), c / 3, (c % 3) * 2);
    f->addWidget(e, c / 3, (c % 3) * 2 + 1);
    ++c;
  }
  root->addLayout(f);
  auto* b = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("&Q查询分发数量"), this);
  chkAll = new QCheckBox(QStringLiteral("显示已分发过的"), this);
  btnAllot = new QPushButton(QStringLiteral("&F确认产生分发记录"), this);
  btnPrint = new QPushButton(QStringLiteral("&P打印预览"), this);
  btnExport = new QPushButton(QStringLiteral("&E输出"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  for (QWidget* w : std::initializer_list<QWidget*>{btnQuery, chkAll, btnAllot, btnPrint, btnExport, btnClose}) b->addWidget(w);
  root->addLayout(b);
  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rows_ = new QSqlQueryModel(this);
  DBGrid1->setModel(rows_);
  root->addWidget(DBGrid1, 1);
  resize(820, 480);
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  // Listing again at once keeps the rows in step with the box, which matters because
  // btnAllotClick() works on the rows listed.
  connect(chkAll, &QCheckBox::toggled, this, [this] { btnQueryClick(); });
  connect(btnAllot, &QPushButton::clicked, this, [this] { btnAllotClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Takes over the receipt line and lists its subscriptions straight away. bookId_ and received_
// have to be set before btnQueryClick(), which builds the query from the first and the remaining
// quantity from the second.
void TFPubPurOrderFF::SetLine(const QString& isbn, const QString& title, const QString& price, long long bookId,
                              long long qty) {
  edtIsbn->setText(isbn);
  edtTitle->setText(title);
  edtPrice->setText(price);
  edtQty->setText(QString::number(qty));
  bookId_ = bookId;
  received_ = qty;
  btnQueryClick();
}

// Lists the subscriptions of bookId_ and shows what is left of the receipt, worked out by
// undistributedQty() from the received quantity and the sum of number4 over the listed rows. The
// chkAll box therefore affects the sum as well as the list.
bool TFPubPurOrderFF::btnQueryClick() {
  if (!runInto(rows_, DBGrid1, bookSubscriptionsQuery(bookId_, chkAll->isChecked()),
               {"client_no", "client_name", "number2", "number3", "number4", "mode_id", "flag_up", "address"}))
    return false;
  edtLeft->setText(QString::number(undistributedQty(received_, sumOf(rows_, QStringLiteral("number4")))));
  return true;
}

// Allots every listed row, whatever is selected in the grid, identifying each by the hidden
// self_addid column. Returns the number of rows allotted, 0 without a message when nothing is
// listed, or -1 when allotRows() reports failure with a negative result.
int TFPubPurOrderFF::btnAllotClick() {
  QList<long long> ids;
  for (int r = 0; r < rows_->rowCount(); ++r) ids << rows_->record(r).value(QStringLiteral("self_addid")).toLongLong();
  if (ids.isEmpty()) return 0;
  const int n = allotRows(ids);
  if (n < 0) return -1;
  // Fewer rows than were passed in means some were left as they were, and the message tells how
  // many: 10 ids with n = 7 reports 3.
  if (n == ids.size())
    ShowInfo(QStringLiteral("操作已成!"));
  else
    ShowInfo(QStringLiteral("操作已成!已发货的%1条没有重新分发。").arg(ids.size() - n));
  // The allotment changes stored rows, while the model still holds the old result, so the list and
  // the remaining quantity are read again.
  btnQueryClick();
  return n;
}

bool TFPubPurOrderFF::btnExportClick() { return ExportGrid(DBGrid1, QStringLiteral("进货分发导出")); }

// --- 显示未分发表 ----------------------------------------------------------------

TFPubPurOrderFF1::TFPubPurOrderFF1(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("FPubPurOrderFF1"));
  setWindowTitle(QStringLiteral("显示未分发表"));
  // The window deletes itself when closed, so a caller must not keep using a plain pointer to it
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* root = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  edtTitle = new QLineEdit(this);
  // upper case, as the pinyin initials are kept
  connect(edtTitle, &QLineEdit::textEdited, this, [this](const QString& t) {
    // setText() does not emit textEdited, so this handler does not call itself again.
    if (t != t.toUpper()) edtTitle->setText(t.toUpper());
  });
  edtClient = new QLineEdit(this);
  cbxClass = new QComboBox(this);
  chkFrom = new QCheckBox(QStringLiteral("分发起始日期"), this);
  chkTo = new QCheckBox(QStringLiteral("终止日期"), this);
  chkAll = new QCheckBox(QStringLiteral("显示已分发过的"), this);
  // The dates start as yesterday and today, but btnQueryClick() uses each one only when its check
  // box is ticked.
  dtFrom = new QDateEdit(QDate::currentDate().addDays(-1), this);
  dtTo = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* d : {dtFrom, dtTo}) d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  edtReceived = readOnlyEdit(this);
  edtLeft = readOnlyEdit(this);
  g->addWidget(new QLabel(QStringLiteral("书名或简拼:"), this), 0, 0);
  g->addWidget(edtTitle, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("客户ID"), this), 0, 2);
  g->addWidget(edtClient, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("类别"), this), 0, 4);
  g->addWidget(cbxClass, 0, 5);
  g->addWidget(chkFrom, 1, 0);
  g->addWidget(dtFrom, 1, 1);
  g->addWidget(chkTo, 1, 2);
  g->addWidget(dtTo, 1, 3);
  g->addWidget(chkAll, 1, 4);
  g->addWidget(new QLabel(QStringLiteral("本次进货数量:"), this), 2, 0);
  g->addWidget(edtReceived, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("未发数量:"), this), 2, 2);
  g->addWidget(edtLeft, 2, 3);
  g->addWidget(new QLabel(QStringLiteral("(查单本书才用到上面的三个条件,标记0，未分发打印)"), this), 2, 4, 1, 2);
  root->addLayout(g);
  auto* b = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("&Q查询分发数量"), this);
  btnRefresh = new QPushButton(QStringLiteral("&R刷新"), this);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  // Hidden, yet connected below to the same query as btnQuery and given an object name, so it can
  // still be found and clicked from code.
  btnRefresh->setVisible(false);
  btnPrint = new QPushButton(QStringLiteral("&P打印预览"), this);
  btnExport = new QPushButton(QStringLiteral("&E输出"), this);
  btnClose = new QPushButton(QStringLiteral("&Q关闭"), this);
  for (QPushButton* p : {btnQuery, btnRefresh, btnPrint, btnExport, btnClose}) b->addWidget(p);
  b->addStretch();
  root->addLayout(b);
  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rows_ = new QSqlQueryModel(this);
  DBGrid1->setModel(rows_);
  root->addWidget(DBGrid1, 1);
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

// Fills the class list on the first show only; without started_ a later show would append the same
// entries again. The blank first entry lets the user leave the class filter empty.
void TFPubPurOrderFF1::FormShow() {
  TRootFrm::FormShow();
  if (started_) return;
  started_ = true;
  cbxClass->addItem(QString());
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select key_word from pub_dict where name = 'GOODS_CLASS' order by key_id")))
    for (; !q.eof(); q.next()) cbxClass->addItem(q.str(QStringLiteral("key_word")).trimmed());
}

// Gathers the filter from the boxes, lists the matching subscriptions and, when a title was
// entered, fills the two quantity boxes. Returns false if the query failed.
bool TFPubPurOrderFF1::btnQueryClick() {
  OpenListFilter f;
  f.title = edtTitle->text();
  f.client = edtClient->text();
  f.goodsClass = cbxClass->currentText();
  // An unticked box leaves the date in the filter at its default value.
  if (chkFrom->isChecked()) f.from = dtFrom->date();
  if (chkTo->isChecked()) f.to = dtTo->date();
  f.all = chkAll->isChecked();
  f.defaultLib = AppState().DefaultLibNo.toInt();
  // A default store that is missing or not a number converts to 0, and store 1 is used in its
  // place.
  if (f.defaultLib <= 0) f.defaultLib = 1;
  if (!runInto(rows_, DBGrid1, openSubscriptionsQuery(f),
               {"client_no", "client_name", "book_name", "number4", "number2", "number3", "mode_id", "flag_up",
                "address", "isbn", "book_id", "ffdate", "build_date", "goods_class", "lib", "self_addid"}))
    return false;
  // Cleared on each successful query, so a list made without a title does not keep quantities from
  // the search before it.
  edtReceived->clear();
  edtLeft->clear();
  if (!f.title.trimmed().isEmpty() && rows_->rowCount() > 0) {
    const long long book = rows_->record(0).value(QStringLiteral("book_id")).toLongLong();
    if (book > 0) {
      // The received quantity belongs to the book of the first row. With 100 received and listed
      // rows of 30 and 20 in number4, the second box shows 50.
      const long long received = receivedQty(book);
      edtReceived->setText(QString::number(received));
      edtLeft->setText(QString::number(received - sumOf(rows_, QStringLiteral("number4"))));
    }
  }
  return true;
}

namespace {
// The distribution list "采购进货预订分发表" of the rows listed, with the
// received and not yet allotted quantities as shown.
bool printAllotmentList(QSqlQueryModel* rowsModel, const QString& received, const QString& left, QWidget* parent) {
  using namespace zandor::platform;
  // Copies the whole model into plain rows for the report, hidden columns included, with
  // lower-case field names. Nothing is queried again, so the printout matches the list on screen.
  QStringList fields;
  QVector<QVariantList> rows;
  const QSqlRecord rec = rowsModel->record();
  for (int c = 0; c < rec.count(); ++c) fields << rec.fieldName(c).toLower();
  for (int r = 0; r < rowsModel->rowCount(); ++r) {
    QVariantList row;
    for (int c = 0; c < rec.count(); ++c) row << rowsModel->record(r).value(c);
    rows << row;
  }
  QVariantMap vars{{QStringLiteral("operatorname"), AppState().OperatorName},
                   {QStringLiteral("purnumber"), received},
                   {QStringLiteral("purnextnumber"), left}};
  // The company record is opened before ModelDataset wraps it, so the report has data to read.
  TLookupQuery* company = DM().Qry_company();
  company->open();
  ReportEngine engine;
  QString error;
  bool ok = engine.loadTemplate(templateFolder(), QStringLiteral("采购进货预订分发表"), &error);
  if (ok) {
    engine.setDataset(QStringLiteral("master"), std::make_shared<TableDataset>(fields, rows));
    engine.setDataset(QStringLiteral("company"), std::make_shared<ModelDataset>(company));
    engine.setDataset(QStringLiteral("vars"), std::make_shared<TableDataset>(TableDataset::fromRecord(vars)));
    // Only PrintResult::Failed counts as an error; any other result leaves ok true.
    ok = ShowReport(engine, parent) != PrintResult::Failed;
  }
  // Reached both when the template did not load and when showing the report failed. error is
  // passed only to loadTemplate(), so the log text comes from that step.
  if (!ok) {
    zandor::db::logError(QStringLiteral("allotment print"), error);
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
  }
  return ok;
}
}  // namespace

// Passes the boxes as they stand; after a query without a title they are empty, and the report
// receives empty quantities.
bool TFPubPurOrderFF1::btnPrintClick() { return printAllotmentList(rows_, edtReceived->text(), edtLeft->text(), this); }

// Here the received quantity is that of the receipt line set by SetLine().
bool TFPubPurOrderFF::btnPrintClick() { return printAllotmentList(rows_, edtQty->text(), edtLeft->text(), this); }

bool TFPubPurOrderFF1::btnExportClick() { return ExportGrid(DBGrid1, QStringLiteral("分发表导出")); }

// --- 分发发货 --------------------------------------------------------------------

TFpubPurorderFFsell::TFpubPurorderFFsell(const QString& client, std::function<bool(const AllottedRow&)> addLine,
                                         QWidget* parent)
    : TRootNewFrm(parent), client_(client), addLine_(std::move(addLine)) {
  setObjectName(QStringLiteral("FpubPurorderFFsell"));
  setWindowTitle(QStringLiteral("分发发货"));
  auto* root = new QVBoxLayout(this);
  auto* b = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("&Q查询待开单记录"), this);
  btnSelect = new QPushButton(QStringLiteral("&S选中"), this);
  btnAll = new QPushButton(QStringLiteral("&A全选"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  for (QPushButton* p : {btnQuery, btnSelect, btnAll, btnClose}) {
    // Buttons in a dialog are auto-default, so Enter pressed while editing a quantity in the grid
    // could trigger one of them.
    p->setAutoDefault(false);
    b->addWidget(p);
  }
  b->addStretch();
  root->addLayout(b);
  model_ = new QStandardItemModel(this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setModel(model_);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  root->addWidget(DBGrid1, 1);
  resize(820, 420);
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnAll, &QPushButton::clicked, this, [this] { btnAllClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(DBGrid1, &QTableView::doubleClicked, this, [this] { btnSelectClick(); });
  // Fires for changes made by code as well as by the user; edited() tells them apart by loading_.
  connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* i) { edited(i); });
  // Comes last because it needs the model and the grid to exist.
  btnQueryClick();
}

// Reads the customer's allotted rows and rebuilds the grid from them. Model row r must stay
// rows_[r], as edited() and add() use one index for both; sorting or filtering the model alone
// would break that. loading_ is set throughout so that edited() ignores changes made here.
bool TFpubPurorderFFsell::btnQueryClick() {
  loading_ = true;
  rows_ = allottedRows(client_);
  model_->clear();
  model_->setHorizontalHeaderLabels({QStringLiteral("书号"), QStringLiteral("书名"), QStringLiteral("上期订数"),
                                     QStringLiteral("本期已订"), QStringLiteral("本期增减"), QStringLiteral("本期应发"),
                                     QStringLiteral("价格"), QStringLiteral("经销包销方式"), QStringLiteral("内码")});
  for (const AllottedRow& r : rows_) {
    QList<QStandardItem*> items{new QStandardItem(r.isbn),
                                new QStandardItem(r.bookName),
                                new QStandardItem(QString::number(r.number1)),
                                new QStandardItem(QString::number(r.number2)),
                                new QStandardItem(QString::number(r.number3)),
                                new QStandardItem(QString::number(r.number4)),
                                new QStandardItem(r.price.toString(2)),
                                new QStandardItem(r.modeId),
                                new QStandardItem(QString::number(r.bookId))};
    // Just columns 3 and 4, the ordered quantity (number2) and its adjustment (number3), can be
    // edited, and edited() reads the same two positions. A change in the column order has to be
    // made in both places.
    for (int c = 0; c < items.size(); ++c)
      if (c != 3 && c != 4) items[c]->setEditable(false);
    model_->appendRow(items);
  }
  if (!rows_.isEmpty()) DBGrid1->selectRow(0);
  loading_ = false;
  return true;
}

// Stores a changed quantity. Both cells of the row are parsed, whichever was edited, because
// updateOrdered() takes the pair. Text such as "12a" or an empty cell fails the parse, so nothing
// is stored, a warning appears and the list is read again. When the numbers are good but
// updateOrdered() refuses them, the list is read again without a warning from here.
void TFpubPurorderFFsell::edited(QStandardItem* item) {
  if (loading_ || !item || item->row() >= rows_.size()) return;
  const int r = item->row();
  bool ok2 = false, ok3 = false;
  const long long n2 = model_->item(r, 3)->text().trimmed().toLongLong(&ok2);
  const long long n3 = model_->item(r, 4)->text().trimmed().toLongLong(&ok3);
  if (!ok2 || !ok3 || !updateOrdered(rows_[r], n2, n3)) {
    if (!ok2 || !ok3) ShowWarning(QStringLiteral("请输入数字！"));
    // listed again once the item that called here has finished its change
    // (the list clears the model, and with it this item)
    QMetaObject::invokeMethod(this, [this] { btnQueryClick(); }, Qt::QueuedConnection);
    return;
  }
  // the row as stored: what the register changed meanwhile shows too
  loading_ = true;
  // setText() raises itemChanged again, so loading_ is set around these three lines to keep
  // edited() from calling itself.
  model_->item(r, 3)->setText(QString::number(rows_[r].number2));
  model_->item(r, 4)->setText(QString::number(rows_[r].number3));
  model_->item(r, 5)->setText(QString::number(rows_[r].number4));
  loading_ = false;
}

// Offers the given rows to addLine_ in order and returns how many were accepted. A row number out
// of range is skipped, while the first refusal, or a missing callback, ends the run: if the third
// of five rows is refused, the result is 2 and the last two are not offered.
int TFpubPurorderFFsell::add(const QList<int>& rows) {
  int n = 0;
  for (int r : rows) {
    if (r < 0 || r >= rows_.size()) continue;
    if (!addLine_ || !addLine_(rows_[r])) break;
    ++n;
  }
  return n;
}

// Uses the current row only, even if several are selected. With no current row the index is -1,
// which add() skips, giving 0.
int TFpubPurorderFFsell::btnSelectClick() { return add({DBGrid1->currentIndex().row()}); }

int TFpubPurorderFFsell::btnAllClick() {
  QList<int> all;
  for (int r = 0; r < rows_.size(); ++r) all << r;
  return add(all);
}

// Only the list window can be opened by name. The sales window needs a customer and a callback,
// which a factory given just an owner cannot supply, and TFPubPurOrderFF needs SetLine() from its
// caller.
void registerAllotmentForms() {
  zandor::registerForm(QStringLiteral("TFPubPurOrderFF1"), [](QWidget* owner) { return new TFPubPurOrderFF1(owner); });
}
