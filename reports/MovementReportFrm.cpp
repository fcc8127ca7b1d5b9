/*
 * Builds the stock movement windows: per-book reports, a picker that feeds a purchase bill, daily
 * sums and sums by group. Each BuildQuery() reads the filter controls, passes them to a statement
 * builder and returns the statement to the base window, which runs it; a bad entry is reported
 * through RaiseError() together with the control it belongs to. Several windows keep the filter,
 * statement or dates of their last query, so that later commands work on what was listed and not
 * on what the boxes say now. One command, the counter update, does its work on a second thread
 * while a local event loop keeps the window alive. The function at the end registers the windows
 * under their class names and has to run before they can be opened by name.
 */
#include "reports/MovementReportFrm.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

#include "documents/MDL_BillFrm.h"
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
#include "reports/ReportOutput.h"

using namespace zandor::reports;
using zandor::reports::Fmt;
using zandor::reports::Footer;

namespace {
QString dateText(const QDate& d) { return d.toString(QString::fromLatin1(zandor::kDateFormat)); }

// A toolbar inserts in front of an action, not a widget, so the loop looks up the action that
// carries `before`. If there is none, `at` stays null and the button goes to the end. Repeated
// calls with the same `before` keep their order: three buttons put before the close button appear
// in the order of the calls.
QToolButton* toolBefore(QToolBar* bar, QToolButton* before, const QString& caption, const char* name) {
  auto* b = new QToolButton(bar);
  b->setText(caption);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction* at = nullptr;
  for (QAction* a : bar->actions())
    if (bar->widgetForAction(a) == before) at = a;
  bar->insertWidget(at, b);
  return b;
}

// Rewrites the box itself, so the user sees the number that is searched for. It does nothing when
// the shop works with 13 digits or when the box is blank. A caller that builds a filter has to
// call this before the filter reads the box.
void convertIsbnBox(QLineEdit* e) {
  if (!UseIsbn13() && !e->text().trimmed().isEmpty()) e->setText(Ean13ToIsbn10(e->text().trimmed()));
}
}  // namespace

// --- 手动更新进销存报表 ---------------------------------------------------------------

TFAnalyBookNew::TFAnalyBookNew(QWidget* parent) : TFAnalyBook(parent) {
  setObjectName(QStringLiteral("FAnalyBookNew"));
  setWindowTitle(QStringLiteral("手动更新进销存报表"));
  // The two inherited boxes are unticked as well as hidden, so that neither can go on affecting
  // the query where the user cannot see it.
  cbxlib_low->setChecked(false);
  cbxlib_low->setVisible(false);
  cbxCalc->setChecked(false);
  cbxCalc->setVisible(false);
  cbxFifo = new QCheckBox(QStringLiteral("使用先进先出法计算供应商销售情况(是按起始时间到现在的所有销售)"), this);
  cbxFifo->setObjectName(QStringLiteral("cbxFifo"));
  FilterLayout->addWidget(cbxFifo);
  ToolBtnStock->setText(QStringLiteral("进销存更新"));
  ToolBtnStock->setToolTip(QStringLiteral("请先查出统计数据，点一下进销存更新，再点一下查询即可"));
  // Removes whatever this window already had connected to the button's click. Without this, one
  // click would run the earlier handler as well as the counter update.
  disconnect(ToolBtnStock, &QToolButton::clicked, this, nullptr);
  connect(ToolBtnStock, &QToolButton::clicked, this, [this] { btnJxcUpdateClick(); });

  Model()->setColumns({{"ISBN", "ISBN号", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                       {"BOOK_NAME", "书名", Fmt::Text, Footer::Count},
                       {"PUBLISH", "版别"},
                       {"PRICE", "单价", Fmt::Price},
                       {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                       {"FINT3", "默认仓库存", Fmt::Int, Footer::Sum},
                       {"FINT2", "总库存", Fmt::Int, Footer::Sum},
                       {"CORDER_NO", "单据总计", Fmt::Int, Footer::Sum},
                       {"MONEY_DM", "码洋", Fmt::Money, Footer::Sum},
                       {"MONEY_DS", "实洋", Fmt::Money, Footer::Sum},
                       {"SAL_ALL", "所有销售", Fmt::Int, Footer::Sum},
                       {"PUR_ALL", "所有进货", Fmt::Int, Footer::Sum},
                       {"LIYUN", "毛利润", Fmt::Money, Footer::Sum},
                       {"BCLIENT_ID", "主要供应商"},
                       {"FTIME1", "最后进货时间", Fmt::DateTime},
                       {"BOOK_ID", "内部序号", Fmt::Int},
                       {"SAL_SELL", "批销", Fmt::Int, Footer::Sum},
                       {"SAL_REJECT", "批退", Fmt::Int, Footer::Sum},
                       {"SAL_RETAIL", "零售", Fmt::Int, Footer::Sum},
                       {"PUR_LOAD", "进货", Fmt::Int, Footer::Sum},
                       {"PUR_REJECT", "进退", Fmt::Int, Footer::Sum}});
}

void TFAnalyBookNew::FormShow() {
  TFAnalyBook::FormShow();
  // Set after the inherited FormShow(), so that this start, 30 days back, is the one that remains
  // whatever the base put there.
  dtBegin->setDate(QDate::currentDate().addDays(-30));
}

ReportStatement TFAnalyBookNew::BuildQuery() {
  // Ticking cbxsum turns the footers off for this query; the setting is renewed at each run
  // because the box may have changed.
  Model()->setFootersEnabled(!cbxsum->isChecked());
  convertIsbnBox(edtISBN);
  bool ok = true;
  const AnalyBookFilter f = Filter();
  ReportStatement st = analyBookNewStatement(f, &ok);
  if (!ok) RaiseError(QStringLiteral("价格必须是数字！"), EdtPrice);
  // Filter and statement are kept as a pair for btnJxcUpdateClick(), which must update the books
  // that were listed for the period they were listed for, even if the boxes have been changed
  // since.
  queried_ = f;
  queriedStatement_ = st;
  return st;
}

// Recomputes the movement counters for the books of the last query. The method collects its input
// on the window's thread, starts a worker, waits in a local event loop and then reports the
// outcome. It returns true only when the refresh ran to its end. The grid is not reloaded here:
// the button's tooltip tells the user to query again to see the new figures.
bool TFAnalyBookNew::btnJxcUpdateClick() {
  // the rows read so far: the refresh reads the whole result on the server,
  // never into the program
  const ReportResult& r = Model()->fetched();
  const int row = DBGridEh1->currentRow();
  // The row number is tested before it is used to read a value. A current row without a book id
  // also ends the command, since the refresh goes by books.
  if (!Model()->isOpen() || r.rows.isEmpty() || row < 0 || r.value(row, QStringLiteral("book_id")).isNull())
    return false;
  CounterRefresh c;
  // every book of the result, as its statement gives them on the server
  // (not only the rows read into the grid so far)
  c.books.sql = queriedStatement_.sql;
  c.books.params = queriedStatement_.params;
  // the counters follow the period and warehouse the listed rows were
  // analysed for, whatever the boxes say now; 仓号 only names the stock
  c.stockLibNo = cbxLibno->currentText();
  c.movementLibNo = queried_.libNo;
  // An open or invalid start becomes the year 1900 and an open or invalid end becomes today, so a
  // query without dates refreshes from 1900 up to today.
  c.from = queried_.useFrom && queried_.from.isValid() ? queried_.from : QDate(1900, 1, 1);
  c.to = queried_.useTo && queried_.to.isValid() ? queried_.to : QDate::currentDate();
  c.fifo = cbxFifo->isChecked();
  // A positive refreshBatch_ takes the place of the standard batch size; zero or a negative value
  // falls back to it.
  c.batchSize = refreshBatch_ > 0 ? refreshBatch_ : CounterRefresh::kCounterBatch;
  // The refresh runs on a worker over a connection of its own, batch by
  // batch, while the window keeps painting; 取消 stops it after the batch
  // under way (the books done keep their new counters).
  struct Outcome {
    // Starts as not done, so a worker whose connection cannot be opened comes back as a failure
    // without further code.
    bool ok = false, cancelled = false;
    int done = 0;
  };
  // These three are touched by two threads, hence atomic, and are held by shared pointers so that
  // they live as long as any lambda that uses them. A total of 0 means that the worker has not yet
  // reported a count.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<int>>(0);
  auto total = std::make_shared<std::atomic<int>>(0);
  // The first maximum is only the number of rows read into the grid so far. With 200 rows read out
  // of 5000 books it starts at 200 and moves to 5000 once the worker has reported its total.
  QProgressDialog progress(QStringLiteral("正在更新进销存数据，请稍候...."), QStringLiteral("取消"), 0,
                           static_cast<int>(r.rows.size()), this);
  progress.setWindowTitle(QStringLiteral("请稍候,正在处理...."));
  progress.setWindowModality(Qt::WindowModal);
  // With automatic closing and resetting on, the dialog would finish by itself on reaching its
  // maximum, which can happen early while the maximum is still the provisional one.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(800);
  // The button only raises the flag. The worker sees it at its next progress call, where the
  // callback returns false.
  connect(&progress, &QProgressDialog::canceled, this, [stop] { stop->store(true); });
  const QString mainName = zandor::db::main().connectionName();
  QFutureWatcher<Outcome> watcher;
  QEventLoop loop;
  // Connected before setFuture(), so that the end of even a very short run is not missed and the
  // loop below is sure to be told to quit.
  connect(&watcher, &QFutureWatcher<Outcome>::finished, &loop, &QEventLoop::quit);
  QTimer tick;
  // The timer fires on the window's thread and copies the worker's numbers into the dialog ten
  // times a second. The worker itself must not touch a widget.
  connect(&tick, &QTimer::timeout, &progress, [&progress, done, total] {
    if (total->load() > 0) progress.setMaximum(total->load());
    progress.setValue(done->load());
  });
  tick.start(100);
  // Everything is captured by value, the refresh settings included, so the worker reads neither
  // the controls nor the members of the window while the user may be changing them.
  watcher.setFuture(QtConcurrent::run([c, mainName, stop, done, total] {
    Outcome o;
    // Connection names are shared by the whole program, so each run takes a fresh one and cannot
    // replace a connection that is still in use.
    const QString name = QStringLiteral("zandor_counters_") + QUuid::createUuid().toString(QUuid::Id128);
    {
      // made on the worker's own thread, the only one that uses it
      QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, name);
      if (db.open()) {
        QString error;
        o.ok = refreshMovementCounters(c, &error, db,
                                       [stop, done, total](int n, int all) {
                                         // The total is stored before the count, so that the first
                                         // count is not shown against the provisional maximum for
                                         // longer than needed.
                                         total->store(all);
                                         done->store(n);
                                         return !stop->load();
                                       },
                                       &o.cancelled);
        zandor::dropKeptStatements(db);
        db.close();
      }
    }
    // Stands outside the inner block on purpose: the QSqlDatabase object must be destroyed before
    // its connection is removed, otherwise Qt warns that it is still in use.
    QSqlDatabase::removeDatabase(name);
    o.done = done->load();
    return o;
  }));
  // Events go on being handled here, which paints the window and lets the cancel button work. The
  // locals that the lambdas refer to stay alive because the method does not return until the
  // worker has finished.
  loop.exec();
  tick.stop();
  progress.reset();
  const Outcome o = watcher.result();
  // Tested before ok, so that a stopped run is reported with the number of books already done and
  // not as an error.
  if (o.cancelled) {
    ShowMsgBox(QStringLiteral("已取消，已更新") + QString::number(o.done) + QStringLiteral("种图书。"), zandor::appTitle(), 2);
    return false;
  }
  if (!o.ok) {
    ShowMsgBox(QStringLiteral("操作不成功!"), zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("操作已成功!"), zandor::appTitle(), 2);
  return true;
}

// --- common base ------------------------------------------------------------------------

TMovementReportBase::TMovementReportBase(QWidget* parent) : TMDL_ReportFrm(parent) {
  grid_ = new QGridLayout;
  FilterLayout->addLayout(grid_, 1);
  dtBegin = new QDateEdit(QDate::currentDate(), this);
  dtBegin->setObjectName(QStringLiteral("dtBegin"));
  dtEnd = new QDateEdit(QDate::currentDate(), this);
  dtEnd->setObjectName(QStringLiteral("dtEnd"));
  for (QDateEdit* d : {dtBegin, dtEnd}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
  }
  // The two dates and the warehouse take the first three cells of the filter grid, so the filters
  // of a descendant follow from the fourth cell on.
  AddFilter(QStringLiteral("起始日期"), dtBegin);
  AddFilter(QStringLiteral("终止日期"), dtEnd);
  cbxLibno = AddCombo(QStringLiteral("仓号"), "cbxLibno");
}

// Places four filters to a row, each using two grid columns, one for the caption and one for the
// control. With cells_ at 5 the filter goes to row 1, caption in column 2 and control in column 3.
// The order of the calls is therefore the order on screen.
void TMovementReportBase::AddFilter(const QString& caption, QWidget* w) {
  const int r = cells_ / 4, c = cells_ % 4;
  grid_->addWidget(new QLabel(caption, this), r, c * 2);
  grid_->addWidget(w, r, c * 2 + 1);
  ++cells_;
}

// The box is editable, so a value missing from the list can be typed, and the filters read its
// text rather than its index. A caller that needs a fixed choice turns editing off afterwards.
QComboBox* TMovementReportBase::AddCombo(const QString& caption, const char* name) {
  auto* c = new QComboBox(this);
  c->setEditable(true);
  c->setObjectName(QString::fromLatin1(name));
  AddFilter(caption, c);
  return c;
}

QLineEdit* TMovementReportBase::AddEdit(const QString& caption, const char* name) {
  auto* e = new QLineEdit(this);
  e->setObjectName(QString::fromLatin1(name));
  AddFilter(caption, e);
  return e;
}

// Returns the edit that holds the supplier's code, which is what the filters read; the label
// beside it shows the name for the user only. Closing the picker without a choice leaves both as
// they were. Pass nameLabel to get hold of the label, or null if it is not needed.
QLineEdit* TMovementReportBase::AddSupplierBox(const QString& caption, const char* name, QLabel** nameLabel) {
  auto* box = new QWidget(this);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  auto* e = new QLineEdit(box);
  e->setObjectName(QString::fromLatin1(name));
  auto* pick = new QPushButton(QStringLiteral("..."), box);
  auto* label = new QLabel(box);
  h->addWidget(e);
  h->addWidget(pick);
  h->addWidget(label);
  connect(pick, &QPushButton::clicked, this, [this, e, label] {
    const auto p = zandor::PickParty(zandor::PartyKind::Supplier, QString(), this);
    if (!p) return;
    e->setText(p->code);
    label->setText(p->name);
  });
  AddFilter(caption, box);
  if (nameLabel) *nameLabel = label;
  return e;
}

// The warehouse list is always bound. A window that has no publisher or class box passes null for
// it, and that list is then not bound.
void TMovementReportBase::FillLists(QComboBox* publisher, QComboBox* busiClass) {
  BindLookup(cbxLibno, DM().qryLib(), QStringLiteral("lib_no"), true);
  if (publisher) BindLookup(publisher, DM().PublisherList(true), QStringLiteral("shortname"), true);
  if (busiClass) BindLookup(busiClass, DM().DictList(QStringLiteral("BUSI_CLASS")), QStringLiteral("key_word"), true);
}

QMap<QString, QString> TMovementReportBase::ReportVariables() const {
  return {{QStringLiteral("bdate"), dateText(dtBegin->date())}, {QStringLiteral("edate"), dateText(dtEnd->date())}};
}

bool TMovementReportBase::HasCurrentBook() const {
  // A negative row means that nothing is selected and is ruled out before the model is asked for a
  // value.
  const int row = DBGridEh1->currentRow();
  // the row shown: a paged result is not read to its end for it
  return row >= 0 && !Model()->value(row, QStringLiteral("book_id")).isNull();
}

void TMovementReportBase::OpenBook(int row) {
  const QVariant id = Model()->value(row, QStringLiteral("book_id"));
  if (id.isNull() || !CheckRight(QStringLiteral("BAS_BOOKINFO_IN"))) return;
  // The key is stored before the form is shown, so that it is already in place when the book
  // window starts to look for its record.
  SetRecordKey(QStringLiteral("TBAS_Bookinfofrm"), id.toString());
  zandor::ShowOrCreateForm(QStringLiteral("TBAS_Bookinfofrm"));
}

// Reads the controls shared by the book reports. They are created in the constructors of the
// descendants, so a new descendant has to create each of them before its first query; the Filter()
// methods then add what only their own window has.
JxcFilter TJxcBookReport::BookFilter() const {
  JxcFilter f;
  f.from = dtBegin->date();
  f.to = dtEnd->date();
  f.libNo = cbxLibno->currentText();
  f.isbn = edtISBN->text();
  f.bookName = edtBookName->text();
  f.publish = cbx_pub->currentText();
  f.busiClass = cbxbusiclass->currentText();
  f.mainSupplier = wwMclient_id->text();
  return f;
}

// --- 进销存快速报表 ----------------------------------------------------------------------

TINVJXCNewAFrm::TINVJXCNewAFrm(QWidget* parent) : TJxcBookReport(parent) {
  setObjectName(QStringLiteral("INVJXCNewAFrm"));
  setWindowTitle(QStringLiteral("进销存快速报表"));
  // a year moves most of the catalogue: read it as it is scrolled
  SetPaged(true);
  cbx_pub = AddCombo(QStringLiteral("版别"), "cbx_pub");
  wwMclient_id = AddSupplierBox(QStringLiteral("主要供应商"), "wwMclient_id", &lblClient);
  edtBookName = AddEdit(QStringLiteral("书名"), "edtBookName");
  edtISBN = AddEdit(QStringLiteral("ISBN"), "edtISBN");
  cbxbusiclass = AddCombo(QStringLiteral("统计分类"), "cbxbusiclass");
  EdtPrice = AddEdit(QStringLiteral("定价"), "EdtPrice");
  ToolBtnHistory = toolBefore(ToolBar, ToolBtnClose, QStringLiteral("历史查询&W"), "ToolBtnHistory");
  connect(ToolBtnHistory, &QToolButton::clicked, this, [this] { btnHistoryClick(); });
  Model()->setColumns({{"ISBN", "条码", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                       {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
                       {"PUBLISH", "单位"},
                       {"PRICE", "零售价", Fmt::Price},
                       {"BUSI_CLASS", "统计分类"},
                       {"CLIENT_ID", "主要供应商"},
                       {"LOADLNUM", "进货", Fmt::Int, Footer::Sum},
                       {"LOADRNUM", "进退", Fmt::Int, Footer::Sum},
                       {"SELLLNUM", "批销", Fmt::Int, Footer::Sum},
                       {"SELLRNUM", "批退", Fmt::Int, Footer::Sum},
                       {"SELLTNUM", "零售", Fmt::Int, Footer::Sum},
                       {"LIB", "库存", Fmt::Int, Footer::Sum},
                       {"EXCHINNUM", "调入", Fmt::Int, Footer::Sum},
                       {"EXCHOUTNUM", "调出", Fmt::Int, Footer::Sum},
                       {"LIB_NO", "仓号", Fmt::Int},
                       {"BOOK_ID", "内部序号", Fmt::Int}});
}

void TINVJXCNewAFrm::FormShow() {
  FillLists(cbx_pub, cbxbusiclass);
  // Set after the lists are bound, so that the default warehouse goes into a box that already has
  // its entries.
  cbxLibno->setCurrentText(AppState().DefaultLibNo);
  dtBegin->setDate(QDate::currentDate().addDays(-30));
  dtEnd->setDate(QDate::currentDate());
}

JxcFilter TINVJXCNewAFrm::Filter() const {
  JxcFilter f = BookFilter();
  f.price = EdtPrice->text();
  // a period of few lines sums its lines first
  f.linesOnly = !jxcWalkPays(f);
  return f;
}

ReportStatement TINVJXCNewAFrm::BuildQuery() {
  QString error;
  ReportStatement st = jxcQuickStatement(Filter(), &error);
  // The message decides which control is shown as wrong: one that begins with 仓号 points to the
  // warehouse box, any other to the price box. Rewording the message in the statement builder
  // would change the control. The cast gives both branches a common pointer type.
  if (!error.isEmpty()) RaiseError(error, error.startsWith(QStringLiteral("仓号")) ? static_cast<QWidget*>(cbxLibno) : EdtPrice);
  return st;
}

bool TINVJXCNewAFrm::btnHistoryClick() {
  // The rows read so far are enough, because the selected row is among them; asking for Result()
  // would read a long report to its end.
  return showBookHistory(this, Model()->fetched(), DBGridEh1->currentRow());
}

bool TINVJXCNewAFrm::ToolBtnPrintClick() {
  // Printing starts only with a book selected, so an empty grid gives no printout.
  if (!HasCurrentBook()) return false;
  return TMovementReportBase::ToolBtnPrintClick();
}

// --- 进销存报表快速查询 ------------------------------------------------------------------

TINVJXCNew::TINVJXCNew(QWidget* parent) : TJxcBookReport(parent) {
  setObjectName(QStringLiteral("INVJXCNew"));
  setWindowTitle(QStringLiteral("进销存报表快速查询"));
  SetPaged(true);
  edtISBN = AddEdit(QStringLiteral("ISBN"), "edtISBN");
  edtBookName = AddEdit(QStringLiteral("书名"), "edtBookName");
  for (QLineEdit* e : {edtISBN, edtBookName})
    connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      // setText() does not raise textEdited, so this does not call itself again. It does move the
      // cursor to the end, which is why the position is put back: typing c inside AB gives ACB
      // with the cursor still behind the C.
      if (t != t.toUpper()) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
      }
    });
  cbx_pub = AddCombo(QStringLiteral("版别"), "cbx_pub");
  cbxbusiclass = AddCombo(QStringLiteral("统计分类"), "cbxbusiclass");
  wwMclient_id = AddSupplierBox(QStringLiteral("主要供应商"), "wwMclient_id", &lblClient);
  cbxOrder = AddCombo(QStringLiteral("排序"), "cbxOrder");
  cbxOrder->setEditable(false);
  // The chosen text itself goes into the filter as the order, so these captions must agree with
  // what the statement builder expects. The empty first entry means that no order is chosen.
  cbxOrder->addItems({QString(), QStringLiteral("内部序号"), QStringLiteral("ISBN"), QStringLiteral("书名"),
                      QStringLiteral("出版社")});
  cbxAfterOrder = AddCombo(QStringLiteral("更新后排序"), "cbxAfterOrder");
  cbxAfterOrder->setEditable(false);
  // Used only by btnRefreshClick(), which passes the text on as it stands. The first query does
  // not look at this box.
  cbxAfterOrder->addItems({QString(), QStringLiteral("批销"), QStringLiteral("批退"), QStringLiteral("零售"),
                           QStringLiteral("进货"), QStringLiteral("进退"), QStringLiteral("调入"), QStringLiteral("调出"),
                           QStringLiteral("所有销售"), QStringLiteral("所有进货")});
  connect(edtISBN, &QLineEdit::returnPressed, this, [this] { convertIsbnBox(edtISBN); });
  ToolBtnRefresh = toolBefore(ToolBar, ToolBtnClose, QStringLiteral("数据更新"), "ToolBtnRefresh");
  ToolBtnHistory = toolBefore(ToolBar, ToolBtnClose, QStringLiteral("历史查询&W"), "ToolBtnHistory");
  ToolBtnAbout = toolBefore(ToolBar, ToolBtnClose, QStringLiteral("说明"), "ToolBtnAbout");
  connect(ToolBtnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
  connect(ToolBtnHistory, &QToolButton::clicked, this, [this] { btnHistoryClick(); });
  connect(ToolBtnAbout, &QToolButton::clicked, this, [this] { btnAboutClick(); });
  Model()->setColumns({{"LIB_NO", "仓号", Fmt::Int, Footer::Label, QStringLiteral("合计：")},
                       {"ISBN", "ISBN", Fmt::Text, Footer::Count},
                       {"PUBLISH", "版别"},
                       {"BOOK_NAME", "书名"},
                       {"PRICE", "价格", Fmt::Price},
                       {"PUR_ALL", "所有进货", Fmt::Int, Footer::Sum},
                       {"SAL_ALL", "所有销售", Fmt::Int, Footer::Sum},
                       {"INV_LIBUP", "库存", Fmt::Int, Footer::Sum},
                       {"SAL_SELL", "批销", Fmt::Int, Footer::Sum},
                       {"SAL_REJECT", "批退", Fmt::Int, Footer::Sum},
                       {"SAL_RETAIL", "零售", Fmt::Int, Footer::Sum},
                       {"PUR_LOAD", "进货", Fmt::Int, Footer::Sum},
                       {"PUR_REJECT", "进退", Fmt::Int, Footer::Sum},
                       {"INV_EXCHIN", "调入", Fmt::Int, Footer::Sum},
                       {"INV_EXCHOUT", "调出", Fmt::Int, Footer::Sum},
                       {"INV_CHECK", "盘点", Fmt::Int, Footer::Sum},
                       {"INV_CHECKINV", "最后一次盘点前库存", Fmt::Int, Footer::Sum},
                       {"BOOK_ID", "内部序号", Fmt::Int}});
  DBGridBooks = new ReportGrid(this);
  DBGridBooks->setObjectName(QStringLiteral("DBGridBooks"));
  DBGridBooks->model()->setColumns({{"BOOK_ID", "内部序号", Fmt::Int}});
  auto* split = new QSplitter(Qt::Horizontal, this);
  // The splitter takes the grid's place while the grid is still in the main layout. Once the grid
  // has been moved into the splitter, the layout could no longer find it to replace.
  MainLayout->replaceWidget(DBGridEh1, split);
  split->addWidget(DBGridBooks);
  split->addWidget(DBGridEh1);
  // Only the result grid, at index 1, grows with the window; the narrow list of books keeps its
  // width.
  split->setStretchFactor(1, 1);
  split->setSizes({120, 880});
}

bool TINVJXCNew::ToolBtnFindClick() {
  // Emptied first, so that the books of an earlier run do not stay on view when this query fails
  // or is cancelled.
  DBGridBooks->model()->clearResult();
  if (!TMovementReportBase::ToolBtnFindClick()) return false;
  // the books worked on, as they were chosen for the run, read as the list
  // is scrolled (without a condition that is the whole catalogue)
  DBGridBooks->model()->openPaged(jxcNewBooksStatement(queried_), this);
  ShowMsgBox(QStringLiteral("数据处理完成!"), zandor::appTitle(), 2);
  return true;
}

void TINVJXCNew::FormShow() {
  FillLists(cbx_pub, cbxbusiclass);
  // the first warehouse is chosen; clearing the box reports every warehouse
  if (cbxLibno->count() > 1) cbxLibno->setCurrentIndex(1);
}

JxcFilter TINVJXCNew::Filter() const {
  JxcFilter f = BookFilter();
  f.order = cbxOrder->currentText();
  return f;
}

ReportStatement TINVJXCNew::BuildQuery() {
  const JxcFilter f = Filter();
  // Only ISBN, title, publisher and class count as conditions here; a supplier, a warehouse or a
  // date range alone still brings up the question. Answering no returns an empty statement, which
  // the base window takes as nothing to run.
  if (f.isbn.trimmed().isEmpty() && f.bookName.trimmed().isEmpty() && f.publish.trimmed().isEmpty() &&
      f.busiClass.trimmed().isEmpty() && !AskYesNo(QStringLiteral("没有任何条件，可能需要几分钟，是否继续?"), QStringLiteral("提示")))
    return {};
  QString error;
  ReportStatement st = jxcNewStatement(f, QString(), &error);
  if (!error.isEmpty()) RaiseError(error, cbxLibno);
  // Kept for the refresh and for the list of books. hasRun_ says that a statement has been built,
  // not that it has already run with success.
  queried_ = f;
  hasRun_ = true;
  return st;
}

// Runs the last query again with the filter kept from that time, sorted by the second order box.
// Changes made in the other boxes since then have no effect until the next full query, and the
// list of books on the left is not read again.
bool TINVJXCNew::btnRefreshClick() {
  if (!hasRun_) return false;
  bool ok = false;
  runValidated([&] { ok = OpenQuery(jxcNewStatement(queried_, cbxAfterOrder->currentText())); });
  return ok;
}

void TINVJXCNew::btnAboutClick() {
  QDialog dlg(this);
  dlg.setObjectName(QStringLiteral("TINVJXCNew_About"));
  dlg.setWindowTitle(QStringLiteral("进销存报表说明"));
  auto* lay = new QVBoxLayout(&dlg);
  for (const char* line : {"说明：这个报表零售用户最好统计一个系列的图书会比较快。但对", "批销用户来讲查所有的图书也是很快的。",
                           "功能：这个报表主要针对一段时间数据流动统计使用。", "说明：先点击查询，数据处理完成后，再点击数据更新。",
                           "如果仓号不输入，则统计所有仓号总数。但如果图书资", "料量特别大，ISBN默认有一个条件，删除这个条件将查",
                           "所有的图书，速度会比较慢！"})
    lay->addWidget(new QLabel(QString::fromUtf8(line), &dlg));
  auto* ok = new QPushButton(QStringLiteral("确定"), &dlg);
  connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  lay->addWidget(ok);
  // Blocks until the dialog is closed. The dialog lives on the stack, so its labels and its button
  // are deleted with it on return.
  dlg.exec();
}

bool TINVJXCNew::btnHistoryClick() { return showBookHistory(this, Model()->fetched(), DBGridEh1->currentRow()); }

void TINVJXCNew::RowDoubleClicked(int row) {
  // Inside the picker a double click chooses the book through acSelectExecute(). Without this test
  // it would open the book's record as well.
  if (!PickerMode) OpenBook(row);
}

bool TINVJXCNew::ToolBtnPrintClick() {
  if (!HasCurrentBook()) return false;
  return TMovementReportBase::ToolBtnPrintClick();
}

// --- picker of the purchase order ----------------------------------------------------

TINVJXCNew_1::TINVJXCNew_1(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("INVJXCNew_1"));
  setWindowTitle(QStringLiteral("进销存报表"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  Report = new TINVJXCNew(this);
  // Makes the report an ordinary child widget. With window flags it would open as a window of its
  // own instead of filling the dialog's layout.
  Report->setWindowFlags(Qt::Widget);
  Report->PickerMode = true;
  lay->addWidget(Report);
  acSelect = new QAction(QStringLiteral("选书"), this);
  acSelect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12));
  addAction(acSelect);
  auto* b = new QToolButton(Report->ToolBar);
  b->setDefaultAction(acSelect);
  // Puts the select button in front of the first toolbar entry. value(0) gives null on an empty
  // toolbar, and the button is then simply appended.
  Report->ToolBar->insertWidget(Report->ToolBar->actions().value(0), b);
  connect(acSelect, &QAction::triggered, this, [this] { acSelectExecute(); });
  // The report's own close handler closes only the embedded widget, so the dialog needs this
  // connection to end as well.
  connect(Report->ToolBtnClose, &QToolButton::clicked, this, &QDialog::reject);
  connect(Report->DBGridEh1, &ReportGrid::rowDoubleClicked, this, [this](int) { acSelectExecute(); });
  // Enter in the grid picks the row and moves on, for a run of books
  auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), Report->DBGridEh1->view(), nullptr, nullptr,
                              Qt::WidgetShortcut);
  connect(enter, &QShortcut::activated, this, [this] { acSelectExecute(); });
  resize(1000, 600);
}

bool TINVJXCNew_1::acSelectExecute() {
  const ReportTableModel* r = Report->Model();
  const int row = Report->DBGridEh1->currentRow();
  const QVariant id = r->value(row, QStringLiteral("book_id"));
  if (row < 0 || id.isNull()) return false;
  // The book goes to the bill that owns this dialog. Opened with any other parent, the picker
  // shows the report but adds nothing.
  auto* bill = qobject_cast<TMDL_BillFrm*>(parentWidget());
  if (!bill) return false;
  QString typed;
  InputQuery(QStringLiteral("请输入您的报订数量"), QStringLiteral("请输入您的报订数量"), typed);
  bool ok = false;
  long long qty = typed.trimmed().toLongLong(&ok);
  // Anything that is not a whole number, an empty text included, falls back to the row's total
  // sales: "12" orders 12, while "" on a row with sal_all 30 orders 30.
  if (!ok) qty = decimalAt(r->fetched(), row, QStringLiteral("sal_all")).toLongLong();
  const bool added = bill->AddBookLine(id.toLongLong(), qty);
  // The selection moves on only when the bill has taken the line, so a refused book stays
  // selected. On the last of 10 rows, row 9, the test 10 < 10 fails and the selection stays there.
  if (added && row + 1 < r->rowCount()) {
    QTableView* v = Report->DBGridEh1->view();
    // qMax keeps the column at 0 or above: without a current cell the column is -1, which would
    // give an invalid index.
    v->setCurrentIndex(v->model()->index(row + 1, qMax(0, v->currentIndex().column())));
  }
  return added;
}

// --- 进销存报表 (single title) -----------------------------------------------------------

TINVJXCFrm::TINVJXCFrm(QWidget* parent) : TJxcBookReport(parent) {
  setObjectName(QStringLiteral("INVJXCFrm"));
  setWindowTitle(QStringLiteral("进销存报表"));
  edtISBN = AddEdit(QStringLiteral("ISBN"), "edtISBN");
  edtBookName = AddEdit(QStringLiteral("书名或书名简拼"), "edtBookName");
  EdtPrice = AddEdit(QStringLiteral("价格"), "EdtPrice");
  cbxDept = AddCombo(QStringLiteral("部门"), "cbxDept");
  cbx_pub = AddCombo(QStringLiteral("出版社"), "cbx_pub");
  cbx_goodsclass = AddCombo(QStringLiteral("商品类别"), "cbx_goodsclass");
  cbxISBNclass = AddCombo(QStringLiteral("ISBN分类"), "cbxISBNclass");
  cbxbusiclass = AddCombo(QStringLiteral("统计分类"), "cbxbusiclass");
  wwMclient_id = AddSupplierBox(QStringLiteral("供应商"), "wwMclient_id", &lblClient);
  FilterLayout->addWidget(new QLabel(QStringLiteral("说明：进销存报表请输入ISBN或书名条件。"), this));
  ToolBtnHistory = toolBefore(ToolBar, ToolBtnClose, QStringLiteral("历史查询&W"), "ToolBtnHistory");
  connect(ToolBtnHistory, &QToolButton::clicked, this, [this] { btnHistoryClick(); });
  Model()->setColumns({{"LIB_NO", "仓号", Fmt::Int},
                       {"ISBN", "ISBN"},
                       {"BOOK_NAME", "名称", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                       {"PUBLISH", "版别"},
                       {"PRICE", "定价", Fmt::Price, Footer::Count},
                       {"LIB", "库存", Fmt::Int, Footer::Sum},
                       {"REAL_LOAD", "实际进货", Fmt::Int, Footer::Sum},
                       {"REAL_SELL", "实际销售", Fmt::Int, Footer::Sum},
                       {"LOAD_NUM", "进货数量", Fmt::Int, Footer::Sum},
                       {"REJ_NUM", "进退数量", Fmt::Int, Footer::Sum},
                       {"SELL_NUM", "销售数量", Fmt::Int, Footer::Sum},
                       {"SELLR_NUM", "销退数量", Fmt::Int, Footer::Sum},
                       {"LOAD_M", "进货码洋", Fmt::Money, Footer::Sum},
                       {"LOAD_S", "进货实洋", Fmt::Money, Footer::Sum},
                       {"REJ_M", "进退码洋", Fmt::Money, Footer::Sum},
                       {"REJ_S", "进退实洋", Fmt::Money, Footer::Sum},
                       {"SELL_M", "销售码洋", Fmt::Money, Footer::Sum},
                       {"SELL_S", "销售实洋", Fmt::Money, Footer::Sum},
                       {"SELLR_M", "销退码洋", Fmt::Money, Footer::Sum},
                       {"SELLR_S", "销退实洋", Fmt::Money, Footer::Sum},
                       {"CHK_NUM", "盘盈亏数", Fmt::Int, Footer::Sum}});
  // The column stays in the model and can be shown again; the export leaves it out as long as it
  // is hidden, because it takes visible columns only.
  DBGridEh1->setColumnHidden(QStringLiteral("CHK_NUM"), true);
}

void TINVJXCFrm::FormShow() {
  FillLists(cbx_pub, cbxbusiclass);
  BindLookup(cbxDept, DM().StoreList(), QStringLiteral("store_no"), true);
  BindLookup(cbx_goodsclass, DM().DictList(QStringLiteral("GOODS_CLASS")), QStringLiteral("key_word"), true);
  BindLookup(cbxISBNclass, DM().DictList(QStringLiteral("ISBN_CLASS")), QStringLiteral("key_word"), true);
  // Starts blank because BuildQuery() accepts a warehouse as the only condition. A preset one
  // would let a query through with neither ISBN nor title.
  cbxLibno->setCurrentText(QString());
}

JxcFilter TINVJXCFrm::Filter() const {
  JxcFilter f = BookFilter();
  f.price = EdtPrice->text();
  f.storeNo = cbxDept->currentText();
  f.goodsClass = cbx_goodsclass->currentText();
  f.isbnClass = cbxISBNclass->currentText();
  return f;
}

ReportStatement TINVJXCFrm::BuildQuery() {
  if (edtISBN->text().trimmed().isEmpty() && edtBookName->text().trimmed().isEmpty() &&
      cbxLibno->currentText().trimmed().isEmpty())
    RaiseError(QStringLiteral("请输入ISBN或书名条件！"), edtISBN);
  // Comes before Filter(), which reads the box again and so picks up the converted number.
  convertIsbnBox(edtISBN);
  QString error;
  ReportStatement st = jxcSingleStatement(Filter(), &error);
  if (!error.isEmpty()) RaiseError(error, error.startsWith(QStringLiteral("仓号")) ? static_cast<QWidget*>(cbxLibno) : EdtPrice);
  return st;
}

// Called by OpenQuery() before the rows reach the model, which works because this window is not
// paged. If it were switched to pages, these fields would have to come from the statement.
void TINVJXCFrm::CalcFields(ReportResult& r) { addJxcSingleFields(r); }

bool TINVJXCFrm::ToolBtnPrintClick() {
  if (DBGridEh1->currentRow() < 0) return false;
  return PrintResult(TemplateName(), ReportVariables());
}

// The window reads its result in one piece, so asking for the whole of it costs no further
// reading.
bool TINVJXCFrm::btnHistoryClick() { return showBookHistory(this, Result(), DBGridEh1->currentRow()); }

void TINVJXCFrm::RowDoubleClicked(int row) { OpenBook(row); }

// --- 经理日报 / 经理月报 ----------------------------------------------------------------------

TFAnaly_DateSum::TFAnaly_DateSum(QWidget* parent) : TMovementReportBase(parent) {
  setObjectName(QStringLiteral("FAnaly_DateSum"));
  setWindowTitle(QStringLiteral("经理日报"));
  cbxLibno->setVisible(false);
  ToolBtnRefresh = toolBefore(ToolBar, ToolBtnClose, QStringLiteral("数据更新"), "ToolBtnRefresh");
  connect(ToolBtnRefresh, &QToolButton::clicked, this, [this] { btnRefreshClick(); });
  acPrintMonth = new QAction(QStringLiteral("经理月报"), this);
  acPrintSales = new QAction(QStringLiteral("经理销售月报"), this);
  acPrintPurchase = new QAction(QStringLiteral("经理进货月报"), this);
  auto* menu = new QMenu(ToolBtnPrint);
  for (QAction* a : {acPrintMonth, acPrintSales, acPrintPurchase}) menu->addAction(a);
  ToolBtnPrint->setMenu(menu);
  // The button itself prints the template named by TemplateName(); the arrow opens the three
  // monthly forms, which print the same rows through other templates.
  ToolBtnPrint->setPopupMode(QToolButton::MenuButtonPopup);
  connect(acPrintMonth, &QAction::triggered, this, [this] { PrintTemplate(QStringLiteral("经理月报")); });
  connect(acPrintSales, &QAction::triggered, this, [this] { PrintTemplate(QStringLiteral("经理销售月报")); });
  connect(acPrintPurchase, &QAction::triggered, this, [this] { PrintTemplate(QStringLiteral("经理进货月报")); });
  Model()->setColumns({{"ORDER_DATE", "日期", Fmt::Date, Footer::Label, QStringLiteral("合计：")},
                       {"SAL_ALLNUM", "当日销售数量", Fmt::Int, Footer::Sum},
                       {"SAL_ALLM", "当日销售码洋", Fmt::Money, Footer::Sum},
                       {"SAL_ALLS", "当日销售实洋", Fmt::Money, Footer::Sum},
                       {"SAL_SELLNUM", "批销数量", Fmt::Int, Footer::Sum},
                       {"SAL_SELLM", "批销码洋", Fmt::Money, Footer::Sum},
                       {"SAL_SELLS", "批销实洋", Fmt::Money, Footer::Sum},
                       {"SAL_RETAILNUM", "零售数量", Fmt::Int, Footer::Sum},
                       {"SAL_RETAILM", "零售码洋", Fmt::Money, Footer::Sum},
                       {"SAL_RETAILS", "零售实洋", Fmt::Money, Footer::Sum},
                       {"SAL_REJECTNUM", "销退数量", Fmt::Int, Footer::Sum},
                       {"SAL_REJECTM", "销退码洋", Fmt::Money, Footer::Sum},
                       {"SAL_REJECTS", "销退实洋", Fmt::Money, Footer::Sum},
                       {"PUR_ALLNUM", "当日进货数量", Fmt::Int, Footer::Sum},
                       {"PUR_ALLM", "当日进货码洋", Fmt::Money, Footer::Sum},
                       {"PUR_ALLS", "当日进货实洋", Fmt::Money, Footer::Sum},
                       {"PUR_LOADNUM", "进货数量", Fmt::Int, Footer::Sum},
                       {"PUR_LOADM", "进货码洋", Fmt::Money, Footer::Sum},
                       {"PUR_LOADS", "进货实洋", Fmt::Money, Footer::Sum},
                       {"PUR_REJECTNUM", "退货数量", Fmt::Int, Footer::Sum},
                       {"PUR_REJECTM", "退货码洋", Fmt::Money, Footer::Sum},
                       {"PUR_REJECTS", "退货实洋", Fmt::Money, Footer::Sum}});
}

// Only the start is set; the end keeps the current date it got in the constructor.
void TFAnaly_DateSum::FormShow() { dtBegin->setDate(QDate::currentDate().addDays(-30)); }

// Notes the two dates for btnRefreshClick(). The fold is done before the statement is returned, so
// that the query which follows already reads the folded sums.
ReportStatement TFAnaly_DateSum::BuildQuery() {
  queriedFrom_ = dtBegin->date();
  queriedTo_ = dtEnd->date();
  // a fold that fails leaves the figures to be read unfolded: the same sums
  foldMovementSums(zandor::db::main());
  return dateSumStatement(queriedFrom_, queriedTo_);
}

bool TFAnaly_DateSum::btnRefreshClick() {
  // The stored date is invalid until the first query has been built, so the refresh does nothing
  // before that.
  if (!queriedFrom_.isValid()) return false;
  bool ok = false;
  foldMovementSums(zandor::db::main());
  // Uses the dates of the last query, not those in the boxes, so the same period is read again
  // with its current figures.
  runValidated([&] { ok = OpenQuery(dateSumStatement(queriedFrom_, queriedTo_)); });
  return ok;
}

bool TFAnaly_DateSum::PrintTemplate(const QString& name) {
  // A selected row shows that there is a result to print; without one the button and the menu
  // entries do nothing.
  if (DBGridEh1->currentRow() < 0) return false;
  return PrintResult(name, ReportVariables());
}

bool TFAnaly_DateSum::ToolBtnPrintClick() { return PrintTemplate(TemplateName()); }

TFAnaly_MonthSum::TFAnaly_MonthSum(QWidget* parent) : TFAnaly_DateSum(parent) {
  setObjectName(QStringLiteral("FAnaly_MonthSum"));
  setWindowTitle(QStringLiteral("经理月报"));
  ToolBtnPrint->setMenu(nullptr);
  ToolBtnPrint->setEnabled(false);
  // the month report lists the table's columns in its own order, no footer
  QVector<ReportColumn> cols = Model()->columns();
  // The columns are taken from the daily report and only lose their footers, so a column added
  // there appears here as well.
  for (ReportColumn& c : cols) c.footer = Footer::None;
  Model()->setColumns(cols);
}

// --- group summaries -------------------------------------------------------------------

TFAnaGroupBase::TFAnaGroupBase(GroupKind kind, QWidget* parent) : TMovementReportBase(parent), kind_(kind) {
  // The value of kind is the index into both arrays, so their order must follow the enumeration:
  // class, publisher, supplier. A new kind needs an entry in each of them.
  static const char* const titles[] = {"统计分类汇总查询", "版别汇总查询", "供应商汇总查询"};
  static const char* const names[] = {"FAnaGroupBusi", "FAnaGroupPub", "FAnaGroupProvide"};
  const int k = static_cast<int>(kind);
  setObjectName(QString::fromLatin1(names[k]));
  setWindowTitle(QString::fromUtf8(titles[k]));
  QVector<ReportColumn> cols;
  // Only the leading columns depend on the kind, and the first of them carries the caption of the
  // footer. A supplier takes two columns, code and name; the six money columns that follow are the
  // same for all three.
  if (kind == GroupKind::BusiClass) cols << ReportColumn{"BUSI_CLASS", "统计分类", Fmt::Text, Footer::Label, "合计："};
  else if (kind == GroupKind::Publisher) cols << ReportColumn{"PUBLISH", "版别", Fmt::Text, Footer::Label, "合计："};
  else
    cols << ReportColumn{"CLIENT_ID", "供应商编码", Fmt::Text, Footer::Label, "合计："} << ReportColumn{"NAME", "名称"};
  cols << ReportColumn{"PUR_ALLM", "采购总码洋", Fmt::Money, Footer::Sum}
       << ReportColumn{"PUR_ALLS", "采购总实洋", Fmt::Money, Footer::Sum}
       << ReportColumn{"SAL_ALLM", "销售总码洋", Fmt::Money, Footer::Sum}
       << ReportColumn{"SAL_ALLS", "销售总实洋", Fmt::Money, Footer::Sum}
       << ReportColumn{"INV_ALLM", "库存总码洋", Fmt::Money, Footer::Sum}
       << ReportColumn{"INV_ALLS", "库存实洋", Fmt::Money, Footer::Sum};
  Model()->setColumns(cols);
}

void TFAnaGroupBase::FormShow() {
  // These windows have neither a publisher box nor a class box, so only the warehouses are bound.
  FillLists(nullptr, nullptr);
  cbxLibno->setCurrentText(QStringLiteral("1"));
  dtBegin->setDate(QDate::currentDate().addDays(-30));
}

ReportStatement TFAnaGroupBase::BuildQuery() {
  // a fold that fails leaves the figures to be read unfolded: the same sums
  foldGroupStock(zandor::db::main());
  QString error;
  ReportStatement st = groupSumStatement(kind_, dtBegin->date(), dtEnd->date(), cbxLibno->currentText(), &error);
  if (!error.isEmpty()) RaiseError(error, cbxLibno);
  return st;
}

QString TFAnaGroupBase::TemplateName() const {
  switch (kind_) {
    case GroupKind::BusiClass: return QStringLiteral("汇总统计分类查询");
    case GroupKind::Publisher: return QStringLiteral("汇总版别查询");
    case GroupKind::Provider: return QStringLiteral("汇总供应商查询");
  }
  // Reached only with a value outside the three kinds. The switch has no default, so a compiler
  // can warn when a new kind is added without a template.
  return {};
}

bool TFAnaGroupBase::ToolBtnPrintClick() {
  if (DBGridEh1->currentRow() < 0) return false;
  return PrintResult(TemplateName(), ReportVariables());
}

// Each entry ties a class name to a function that creates the window when it is asked for. The
// names must match those used to open the forms. The argument becomes the parent, which matters
// for TINVJXCNew_1: it has to be the bill that receives the chosen books.
void registerMovementReportForms() {
  using zandor::registerForm;
  registerForm(QStringLiteral("TFAnalyBookNew"), [](QWidget* o) { return new TFAnalyBookNew(o); });
  registerForm(QStringLiteral("TINVJXCNewAFrm"), [](QWidget* o) { return new TINVJXCNewAFrm(o); });
  registerForm(QStringLiteral("TINVJXCNew"), [](QWidget* o) { return new TINVJXCNew(o); });
  registerForm(QStringLiteral("TINVJXCNew_1"), [](QWidget* o) { return new TINVJXCNew_1(o); });
  registerForm(QStringLiteral("TINVJXCFrm"), [](QWidget* o) { return new TINVJXCFrm(o); });
  registerForm(QStringLiteral("TFAnaly_DateSum"), [](QWidget* o) { return new TFAnaly_DateSum(o); });
  registerForm(QStringLiteral("TFAnaly_MonthSum"), [](QWidget* o) { return new TFAnaly_MonthSum(o); });
  registerForm(QStringLiteral("TFAnaGroupBusi"), [](QWidget* o) { return new TFAnaGroupBusi(o); });
  registerForm(QStringLiteral("TFAnaGroupPub"), [](QWidget* o) { return new TFAnaGroupPub(o); });
  registerForm(QStringLiteral("TFAnaGroupProvide"), [](QWidget* o) { return new TFAnaGroupProvide(o); });
}
