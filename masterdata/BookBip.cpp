/*
 * Shows the reference catalogue table bas_bookbip in two tabs, page by page, and can copy the
 * selected book into the shop's own catalogue. Each tab has its own grid, model and listing, and
 * the listing holds the condition, its parameters, the start key of each page up to the current
 * one, and whether more rows follow. OpenPage begins a listing, NextPage and PriorPage move within
 * it, and all three go through showPage, which runs the query, fills the model and refreshes the
 * paging controls. A listing must be opened before paging can do anything.
 */
#include "masterdata/BookBip.h"

#include <QHBoxLayout>
#include <limits>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "masterdata/BookCatalogue.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/QueryDialog.h"

namespace {
const QString kNotInstalled = QStringLiteral(
    "如果需要使用书目库,请运行Zandor软件光碟里\"同行书目导入\"目录下的\"Zandor书目库安装\"安装程序进行安装。");
const QString kInstallFirst = QStringLiteral("请确定已从光盘安装参考书目!");

// Grid columns and their captions.
const QList<QPair<QString, QString>>& gridColumns() {
  // The order matters: showPage builds its select list from this table, so a position here is also
  // the model's column number. book_id must stay last, because adopting, paging and column hiding
  // all find it at size - 1.
  static const QList<QPair<QString, QString>> c = {
      {QStringLiteral("isbn"), QStringLiteral("ISBN")},          {QStringLiteral("book_name"), QStringLiteral("书名")},
      {QStringLiteral("publish"), QStringLiteral("出版社")},     {QStringLiteral("price"), QStringLiteral("价格")},
      {QStringLiteral("author"), QStringLiteral("作者")},        {QStringLiteral("isbn_class"), QStringLiteral("ISBN分类")},
      {QStringLiteral("busi_class"), QStringLiteral("统计分类")}, {QStringLiteral("book_set"), QStringLiteral("装帧")},
      {QStringLiteral("pub_time"), QStringLiteral("版次")},      {QStringLiteral("book_size"), QStringLiteral("开本")},
      {QStringLiteral("print_time"), QStringLiteral("印次")},    {QStringLiteral("paper_count"), QStringLiteral("页数")},
      {QStringLiteral("build_time"), QStringLiteral("建立时间")}, {QStringLiteral("book_id"), QStringLiteral("内部序号")}};
  return c;
}
}  // namespace

TFPubViewBookBip::TFPubViewBookBip(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("查看参考书目"));
  PageControl1 = new QTabWidget(this);
  DBGrid1 = new QTableView(this);
  DBGrid2 = new QTableView(this);
  model1_ = new QSqlQueryModel(this);
  model2_ = new QSqlQueryModel(this);
  DBGrid1->setModel(model1_);
  DBGrid2->setModel(model2_);
  for (auto* g : {DBGrid1, DBGrid2}) {
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  // Tab 0 must stay the external catalogue and tab 1 the internal one: the handlers choose grid,
  // model and listing by this index.
  PageControl1->addTab(DBGrid1, QStringLiteral("外部文件书目库"));
  PageControl1->addTab(DBGrid2, QStringLiteral("数据库内部书目库"));
  BitBtn1 = new QPushButton(QStringLiteral("查看书目"), this);
  BitBtn3 = new QPushButton(QStringLiteral("累计总数"), this);
  btnFind = new QPushButton(QStringLiteral("查询"), this);
  BitBtn2 = new QPushButton(QStringLiteral("&C关闭"), this);
  btnAdopt = new QPushButton(QStringLiteral("加入本店书目"), this);
  LabCount = new QLabel(QStringLiteral("点击累计总数"), this);
  LabFooter = new QLabel(this);
  btnPrior = new QPushButton(QStringLiteral("上一页"), this);
  btnNext = new QPushButton(QStringLiteral("下一页"), this);
  btnPrior->setEnabled(false);
  btnNext->setEnabled(false);
  auto* pages = new QHBoxLayout;
  pages->addWidget(LabFooter, 1);
  pages->addWidget(btnPrior);
  pages->addWidget(btnNext);
  auto* buttons = new QHBoxLayout;
  for (auto* b : {BitBtn1, BitBtn3, btnFind, btnAdopt}) buttons->addWidget(b);
  buttons->addWidget(LabCount, 1);
  buttons->addWidget(BitBtn2);
  auto* top = new QVBoxLayout(this);
  top->addLayout(buttons);
  top->addWidget(PageControl1, 1);
  top->addLayout(pages);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  connect(BitBtn2, &QPushButton::clicked, this, &TFPubViewBookBip::BitBtn2Click);
  connect(btnAdopt, &QPushButton::clicked, this, [this] { btnAdoptClick(); });
  connect(btnPrior, &QPushButton::clicked, this, [this] { PriorPage(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { NextPage(); });
  // Connected last, when the labels and buttons that updatePaging touches exist. Each tab keeps
  // its own listing, so switching tabs has to redraw the footer and the page buttons.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { updatePaging(); });
}

// Returns false without a message when no row is current; a refusal by adoptReferenceBook is shown
// with the text it left in msg.
bool TFPubViewBookBip::btnAdoptClick() {
  QTableView* grid = PageControl1->currentIndex() == 0 ? DBGrid1 : DBGrid2;
  const QModelIndex cur = grid->currentIndex();
  if (!cur.isValid()) return false;
  // The id column is hidden in the view, but the model still holds it, so it can be read from
  // there.
  const long long id =
      grid->model()->index(cur.row(), static_cast<int>(gridColumns().size()) - 1).data().toLongLong();
  QString msg;
  const auto added = zandor::masterdata::adoptReferenceBook(zandor::db::main(), id, AppState().StoreNo,
                                                            BookIdBandStart(), &msg);
  if (!added) {
    ShowWarning(msg);
    return false;
  }
  ShowInfo(QStringLiteral("已加入本店书目，内部序号：") + QString::number(*added));
  return true;
}

TFPubViewBookBip::~TFPubViewBookBip() {
  model1_->clear();
  model2_->clear();
}

// `where` may contain ? placeholders, filled from `params` in order; an empty `where` lists the
// whole table. If the first page can't be read, the previous listing is put back, so it still
// matches the rows that remain in the grid.
bool TFPubViewBookBip::OpenPage(const QString& where, const QVariantList& params) {
  const int tab = PageControl1->currentIndex() == 0 ? 0 : 1;
  Listing& l = listing_[tab];
  const Listing was = l;
  l = Listing{where, params, {}, false};
  // The smallest long long stands for "no lower bound" and marks the first page.
  if (!showPage(tab, std::numeric_limits<long long>::min())) {
    l = was;
    return false;
  }
  return true;
}

// The next page starts after the last id shown: if this page ends at book_id 120, the next one
// asks for book_id > 120. Rows added or removed on earlier pages therefore don't shift it, as a
// row offset would.
bool TFPubViewBookBip::NextPage() {
  const int tab = PageControl1->currentIndex() == 0 ? 0 : 1;
  QSqlQueryModel* model = tab == 0 ? model1_ : model2_;
  if (!listing_[tab].more || model->rowCount() == 0) return false;
  const int idColumn = static_cast<int>(gridColumns().size()) - 1;
  return showPage(tab, model->index(model->rowCount() - 1, idColumn).data().toLongLong());
}

bool TFPubViewBookBip::PriorPage() {
  const int tab = PageControl1->currentIndex() == 0 ? 0 : 1;
  Listing& l = listing_[tab];
  if (l.starts.size() < 2) return false;
  // With starts at [min, 120, 250] on page 3, 250 is dropped and 120 taken out; showPage then
  // reads page 2 from 120 and appends it again, leaving [min, 120].
  l.starts.removeLast();
  const long long after = l.starts.takeLast();
  return showPage(tab, after);
}

// Reads the page of rows whose book_id is above `after`. The listing and the model change only
// once both queries have succeeded, so a false return leaves the grid as it was.
bool TFPubViewBookBip::showPage(int tab, long long after) {
  Listing& l = listing_[tab];
  QSqlQueryModel* model = tab == 0 ? model1_ : model2_;
  const bool first = after == std::numeric_limits<long long>::min();
  QStringList cols;
  for (const auto& c : gridColumns()) cols << c.first;
  // The parentheses keep an "or" in the condition from bypassing the key bound. Placeholders must
  // be bound in the order they appear: condition, key, limit.
  const QString sql = QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from bas_bookbip where ") +
                      (l.where.isEmpty() ? QString() : QStringLiteral("(") + l.where + QStringLiteral(") and ")) +
                      (first ? QStringLiteral("true") : QStringLiteral("book_id > ?")) +
                      QStringLiteral(" order by book_id limit ?");
  auto page = [&](int rows) {
    QSqlQuery q(zandor::db::main());
    q.prepare(sql);
    for (const QVariant& v : l.params) q.addBindValue(v);
    if (!first) q.addBindValue(after);
    q.addBindValue(rows);
    if (!q.exec()) zandor::db::logError(QStringLiteral("reference catalogue"), q.lastError().text());
    return q;
  };
  // Whether a page follows: one row beyond this page, by its key.
  QSqlQuery probe = page(PageRows + 1);
  // A failed query is inactive and already logged by the lambda.
  if (!probe.isActive()) return false;
  int n = 0;
  while (probe.next()) ++n;
  QSqlQuery q = page(PageRows);
  if (!q.isActive()) return false;
  // If PageRows were 100, the probe would ask for 101 rows: 101 found means another page, exactly
  // 100 means this is the last.
  l.more = n > PageRows;
  // The model may load rows in portions, so all are fetched now: NextPage needs the true last row
  // and the footer the full row count. Captions and hiding come afterwards because they need the
  // columns to exist.
  model->setQuery(std::move(q));
  while (model->canFetchMore()) model->fetchMore();
  for (int i = 0; i < gridColumns().size(); ++i) model->setHeaderData(i, Qt::Horizontal, gridColumns()[i].second);
  (tab == 0 ? DBGrid1 : DBGrid2)->setColumnHidden(static_cast<int>(gridColumns().size()) - 1, true);
  // One entry per page up to this one, so the size of starts is the page number.
  l.starts << after;
  updatePaging();
  return true;
}

void TFPubViewBookBip::updatePaging() {
  const int tab = PageControl1->currentIndex() == 0 ? 0 : 1;
  const Listing& l = listing_[tab];
  QSqlQueryModel* model = tab == 0 ? model1_ : model2_;
  btnPrior->setEnabled(l.starts.size() > 1);
  btnNext->setEnabled(l.more);
  // Blank until the tab has been listed. The total is the number of rows on this page, not in the
  // whole listing.
  LabFooter->setText(l.starts.isEmpty() ? QString()
                                        : QStringLiteral("合计：") + QString::number(model->rowCount()) +
                                              QStringLiteral("    第") + QString::number(l.starts.size()) +
                                              QStringLiteral("页"));
}

bool TFPubViewBookBip::BitBtn1Click() {
  // Only the external tab needs the catalogue opened first.
  if (PageControl1->currentIndex() == 0) {
    QString error;
    if (!DM().OpenBookBip(&error)) {
      zandor::db::logError(QStringLiteral("reference catalogue"), error);
      ShowWarning(kNotInstalled);
      return false;
    }
  }
  if (!OpenPage({}, {})) {
    ShowWarning(kNotInstalled);
    return false;
  }
  return true;
}

bool TFPubViewBookBip::BitBtn3Click() {
  if (!AskYesNo(QStringLiteral("警告：点击此按钮将对整个书目库进行统计，速度较慢，请耐心等待！是否继续？"),
                QStringLiteral("Zandor软件")))
    return false;
  TbtAdoQuery q;
  // count(isbn) leaves out rows whose isbn is null.
  if (!q.OpenSQL(QStringLiteral("select count(isbn) from bas_bookbip"))) {
    ShowWarning(kInstallFirst);
    return false;
  }
  LabCount->setText(QStringLiteral("所有参考书目总数:") + q.value(0).toString());
  return true;
}

bool TFPubViewBookBip::btnFindClick() {
  // Fetches no rows: it shows whether the table can be read and supplies the field definitions for
  // the query dialog.
  QSqlQuery probe(zandor::db::main());
  if (!probe.exec(QStringLiteral("select * from bas_bookbip limit 0"))) {
    ShowWarning(kInstallFirst);
    return false;
  }
  // The first ten columns of the list may be searched.
  QHash<QString, QString> labels;
  for (const auto& c : gridColumns()) labels.insert(c.first, c.second);
  QSqlRecord rec;
  // Picked by name and in an order of their own, independent of gridColumns.
  for (const char* n : {"isbn", "book_name", "publish", "price", "book_size", "isbn_class", "busi_class", "page_word",
                        "author", "book_set"})
    rec.append(probe.record().field(QString::fromLatin1(n)));
  const zandor::QueryCondition c =
      ShowQueryDialog(this, zandor::queryFieldsFromRecord(rec, labels), QStringLiteral(",0,1,2,3,4,5,6,7,8,9,"));
  // No condition given: the current listing stays as it is.
  if (c.isEmpty()) return false;
  if (!OpenPage(c.all ? QString() : c.where, c.params)) {
    ShowWarning(kInstallFirst);
    return false;
  }
  return true;
}

void TFPubViewBookBip::BitBtn2Click() {
  DM().CloseBookBip();
  // Passing false matters: by default QSqlDatabase::database opens a closed connection, and the
  // check would then undo the close it is testing. The warning doesn't keep the window open.
  if (QSqlDatabase::contains(zandor::db::kBookBipConnection) &&
      QSqlDatabase::database(zandor::db::kBookBipConnection, false).isOpen())
    ShowWarning(QStringLiteral("关闭书目库不成功!"));
  accept();
}
