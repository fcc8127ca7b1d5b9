/*
 * Lists receipts or out-bills and distributes received stock onto customers' order lines. The
 * window's btnQueryClick fills bills_ or lines_ depending on the tab, and listed_ records which
 * kind lines_ holds, so that distribute, merge and finish go by what is shown. btnDistributeClick
 * hands the current receipt line to a non-modal dialog, which lists the book's order lines and
 * passes a quantity to distributeReceiptLine. The dialog's nextRequested signal leads back to
 * NextLine, which queries again before moving on. After a change the lists are read from the
 * database anew, not patched in place.
 */
#include "purchasing/PubPurDistribute.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillContext.h"
#include "documents/PubFindBook.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Decimal.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "purchasing/DistributionRules.h"

using namespace zandor::purchasing;

namespace {

// Keyed by lower-case field name and built once, on first use. The table also decides visibility:
// runInto hides a column whose name is missing here, so a new query column needs an entry to be
// seen.
const QHash<QString, QString>& captions() {
  static const QHash<QString, QString> c{
      {QStringLiteral("order_date"), QStringLiteral("开单时间")}, {QStringLiteral("order_no"), QStringLiteral("单号")},
      {QStringLiteral("client_id"), QStringLiteral("单位编码")},  {QStringLiteral("name"), QStringLiteral("对方单位")},
      {QStringLiteral("operator"), QStringLiteral("操作员")},     {QStringLiteral("book_sum"), QStringLiteral("数量总计")},
      {QStringLiteral("money_m"), QStringLiteral("码洋")},        {QStringLiteral("money_s"), QStringLiteral("实洋")},
      {QStringLiteral("accountno"), QStringLiteral("对帐单号")},  {QStringLiteral("rec_num"), QStringLiteral("品种总计")},
      {QStringLiteral("remark"), QStringLiteral("备注")},         {QStringLiteral("resp_no"), QStringLiteral("对方单号")},
      {QStringLiteral("lib_no"), QStringLiteral("仓号")},         {QStringLiteral("mode_id"), QStringLiteral("结算方式")},
      {QStringLiteral("isbn"), QStringLiteral("书号")},           {QStringLiteral("book_name"), QStringLiteral("书名")},
      {QStringLiteral("book_id"), QStringLiteral("内部序号")},    {QStringLiteral("publish"), QStringLiteral("版别")},
      {QStringLiteral("price"), QStringLiteral("定价")},          {QStringLiteral("seq_no"), QStringLiteral("明细号")},
      {QStringLiteral("number"), QStringLiteral("数量")},         {QStringLiteral("discount"), QStringLiteral("折扣")},
      {QStringLiteral("dremark"), QStringLiteral("明细备注")},    {QStringLiteral("fint3"), QStringLiteral("已分发数量")},
      {QStringLiteral("fint2"), QStringLiteral("是否分发已完成")}, {QStringLiteral("notarrived"), QStringLiteral("未到数")},
      {QStringLiteral("inqty"), QStringLiteral("已到数")}};
  return c;
}

// Runs a query into a model and dresses the grid from the field names. Hidden columns stay
// readable through record(); line_seq, for one, has no caption and is still used by btnMergeClick.
// With orders set, the dialog's own captions replace the common ones.
bool runInto(QSqlQueryModel* model, QTableView* view, const DistributionQuery& q, bool orders = false) {
  QSqlQuery sq(zandor::db::main());
  sq.prepare(q.sql);
  for (const QVariant& v : q.params) sq.addBindValue(v);
  if (!sq.exec()) {
    zandor::db::logError(QStringLiteral("distribution list"), sq.lastError().text());
    // The old rows go as well, so that a failed query does not leave a list that looks current.
    model->clear();
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  // Rows may arrive in batches; loading them to the end lets the totals, the search in NextLine
  // and the printout loop over the complete result.
  model->setQuery(std::move(sq));
  while (model->canFetchMore()) model->fetchMore();
  // record() without a row still gives the field names when the result is empty, so an empty list
  // gets its captions too.
  const QSqlRecord rec = model->record();
  for (int i = 0; i < rec.count(); ++i) {
    QString name = rec.fieldName(i).toLower();
    auto it = captions().constFind(name);
    QString caption = it == captions().constEnd() ? QString() : *it;
    if (orders) {
      // the order grid's own words for the same columns
      static const QHash<QString, QString> o{{QStringLiteral("order_no"), QStringLiteral("收订单号")},
                                             {QStringLiteral("number"), QStringLiteral("收订数量")},
                                             {QStringLiteral("name"), QStringLiteral("客户名称")},
                                             {QStringLiteral("client_id"), QStringLiteral("客户编码")},
                                             {QStringLiteral("remark"), QStringLiteral("整单备注")},
                                             {QStringLiteral("book_id"), QString()}};
      // contains() is asked first because an empty caption is a valid answer here: book_id maps to
      // one and is thereby hidden in the order grid, though the common table names it.
      if (o.contains(name)) caption = o.value(name);
    }
    view->setColumnHidden(i, caption.isEmpty());
    if (!caption.isEmpty()) model->setHeaderData(i, Qt::Horizontal, caption);
  }
  return true;
}

QLineEdit* readOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}

}  // namespace

// --- the window ------------------------------------------------------------------

TF_PubpurDistribute::TF_PubpurDistribute(QWidget* parent) : TBillFinderFrm(parent) {
  QVBoxLayout* root = MakeFrame("F_PubpurDistribute", QStringLiteral("进货分发"), RadioKind,
                                {QStringLiteral("进货单"), QStringLiteral("出库单")}, true);

  auto* g = new QGridLayout;
  root->addLayout(g);
  MakePartyBoxes();
  MakePeriod();
  cbxlibno = MakeChoice();
  cbxjxcmode = MakeChoice();
  cbxOperator = MakeChoice();
  MakeTextBoxes();
  btnSelBook = new QPushButton(QStringLiteral("检索书目"), this);
  MakeOrderBox();
  chkShowFinished = new QCheckBox(QStringLiteral("显示分发已完成的"), this);
  chkMulti = new QCheckBox(QStringLiteral("多选"), this);
  chkMulti->setToolTip(QStringLiteral("多选后，可以批量统一数量，统一折扣"));

  int r = 0;
  // r is captured by reference, so each ++r below moves the following add calls to the next grid
  // row.
  auto add = [&](int col, const QString& label, QWidget* w) { return Place(g, r, col, label, w); };
  PlaceParty(g, r);
  add(2, QStringLiteral("排序"), cbxOrder);
  ++r;
  PlacePeriod(g, r);
  add(2, QStringLiteral("仓号"), cbxlibno);
  ++r;
  add(0, QStringLiteral("结算方式"), cbxjxcmode);
  add(1, QStringLiteral("操作员"), cbxOperator);
  add(2, QStringLiteral("备注"), EdtRemark);
  ++r;
  add(0, QStringLiteral("单号"), EdtOrderno);
  // The returned label is kept so that PagesChanged can hide it together with its box.
  lblResNo = add(1, QStringLiteral("对方单号"), EdtResNo);
  lblAccNo = add(2, QStringLiteral("对帐单号"), EdtAccNo);
  ++r;
  lblISBN = add(0, QStringLiteral("条码"), edtISBN);
  lblBookName = add(1, QStringLiteral("商品"), edtbook_name);
  g->addWidget(btnSelBook, r, 4);
  g->addWidget(chkShowFinished, r, 5);

  auto* buttons = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("查询&Q"), this);
  btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  btnExport = new QPushButton(QStringLiteral("输出&E"), this);
  btnDistribute = new QPushButton(QStringLiteral("&F进货分发"), this);
  btnMerge = new QPushButton(QStringLiteral("合并所有出库单明细到一张单中"), this);
  btnFinish = new QPushButton(QStringLiteral("标记分发已完成"), this);
  btnFinish->setToolTip(QStringLiteral("0表示未完成，1表示已完成"));
  btnHistory = new QPushButton(QStringLiteral("历史查询&W"), this);
  btnClose = new QPushButton(QStringLiteral("退出&C"), this);
  for (QWidget* b : std::initializer_list<QWidget*>{btnQuery, btnPrint, btnExport, btnDistribute, btnMerge, chkMulti,
                                                     btnFinish, btnHistory, btnClose})
    buttons->addWidget(b);
  buttons->addStretch();
  root->addLayout(buttons);

  bills_ = new QSqlQueryModel(this);
  lines_ = new QSqlQueryModel(this);
  MakePages(bills_, lines_);
  // one line at a time, unless 多选 is ticked
  for (QTableView* v : {gridBills, gridLines}) v->setSelectionMode(QAbstractItemView::SingleSelection);
  root->addWidget(PageControl1, 1);
  lblFooter = new QLabel(QStringLiteral("合计："), this);
  root->addWidget(lblFooter);

  connect(RadioKind, &QButtonGroup::idClicked, this, [this] { KindChanged(); });
  connectValidated(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connectValidated(btnPrint, &QPushButton::clicked, this, [this] { printPage(); });
  connectValidated(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connectValidated(btnDistribute, &QPushButton::clicked, this, [this] { btnDistributeClick(); });
  connectValidated(btnMerge, &QPushButton::clicked, this, [this] { btnMergeClick(); });
  connectValidated(btnFinish, &QPushButton::clicked, this, [this] { btnFinishClick(); });
  connectValidated(btnHistory, &QPushButton::clicked, this, [this] { btnHistoryClick(); });
  connectValidated(btnSelBook, &QPushButton::clicked, this, [this] { btnSelBookClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PagesChanged(); });
  // 多选 affects the lines grid alone; the bills grid stays at one row. Several selected lines
  // matter to btnMergeClick, while distributing and finishing go by the current row.
  connect(chkMulti, &QCheckBox::toggled, this, [this](bool on) {
    gridLines->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
  connect(gridBills, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
  connect(gridLines, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
  connect(wwDBDlgClient, &QLineEdit::returnPressed, this, [this] { PartnerKeyDown(); });
  // The picker offers clients or suppliers according to the chosen bill kind. A cancelled pick
  // leaves the typed text as it was.
  connect(btnClient, &QPushButton::clicked, this, [this] {
    const zandor::PartyKind pk = OutBills() ? zandor::PartyKind::Client : zandor::PartyKind::Supplier;
    if (auto pick = zandor::PickParty(pk, wwDBDlgClient->text().trimmed(), this)) wwDBDlgClient->setText(pick->code);
  });
  if (AppState().FindBillAnalysisMode == 1) PageControl1->setCurrentIndex(1);
  // currentChanged fires only when the tab really changes, so the visibility of the boxes has to
  // be set once here for a window that opens on the first page.
  PagesChanged();
}

void TF_PubpurDistribute::FormShow() {
  TRootFrm::FormShow();
  if (started_) return;  // a restore keeps the conditions the clerk set
  started_ = true;
  FillLists();
  KindChanged();
}

// Id 1 is 出库单, the second radio button; ShowReceipt selects 进货单 through id 0.
bool TF_PubpurDistribute::OutBills() const { return RadioKind->checkedId() == 1; }

// listed_ is reset along with the models, because the actions on lines trust it to describe the
// rows in lines_.
void TF_PubpurDistribute::ClearLists() {
  bills_->clear();
  lines_->clear();
  listed_ = Listed::None;
  lblFooter->setText(QStringLiteral("合计："));
}

// Clients and suppliers live in different tables, so the party list is bound anew for each kind.
// Index -1 leaves no party chosen, where otherwise an entry of the new list could slip in as a
// condition.
void TF_PubpurDistribute::KindChanged() {
  // a list made for the other kind must not be acted on
  ClearLists();
  BindLookup(cbxclient_id, DM().PartyList(OutBills() ? QStringLiteral("bas_client") : QStringLiteral("bas_provide")),
             QStringLiteral("entry"));
  cbxclient_id->setCurrentIndex(-1);
  PagesChanged();
}

void TF_PubpurDistribute::PagesChanged() {
  // Page 1 holds the lines and page 0 the bills; the same test is used by the query, the printout
  // and OpenRow.
  const bool lines = PageControl1->currentIndex() == 1;
  // a box and its label come and go together
  for (QWidget* w : std::initializer_list<QWidget*>{edtISBN, lblISBN, edtbook_name, lblBookName, btnSelBook, btnHistory,
                                                     btnMerge, chkMulti, btnFinish, chkShowFinished})
    w->setVisible(lines);
  for (QWidget* w : std::initializer_list<QWidget*>{EdtResNo, lblResNo, EdtAccNo, lblAccNo}) w->setVisible(!lines);
}

// Queries the page in front and leaves the other list alone. It returns false when no query could
// be built from the filter or when running it failed.
bool TF_PubpurDistribute::btnQueryClick() {
  DistributionFilter f;
  f.outBills = OutBills();
  FinderFilter(f);
  f.showFinished = chkShowFinished->isChecked();
  if (PageControl1->currentIndex() == 1) {
    const auto q = distributionLineQuery(f);
    // Set to None before the query runs and to the real kind after it succeeded, so a failure in
    // between leaves nothing that can be distributed, merged or finished.
    listed_ = Listed::None;
    if (!q || !runInto(lines_, gridLines, *q)) return false;
    // Taken from the filter that was run, so it still tells the truth about these rows if the
    // radio buttons change later.
    listed_ = f.outBills ? Listed::OutBills : Listed::Receipts;
    long long qty = 0, done = 0;
    for (int r = 0; r < lines_->rowCount(); ++r) {
      qty += lines_->record(r).value(QStringLiteral("number")).toLongLong();
      done += lines_->record(r).value(QStringLiteral("fint3")).toLongLong();
    }
    lblFooter->setText(QStringLiteral("合计：%1 条  数量 %2  已分发 %3").arg(lines_->rowCount()).arg(qty).arg(done));
    // Selecting the first row also makes it the current one, which the actions below start from.
    if (lines_->rowCount() > 0) gridLines->selectRow(0);
    return true;
  }
  const auto q = distributionBillQuery(f);
  if (!q || !runInto(bills_, gridBills, *q)) return false;
  // The money columns are summed as Decimal, which avoids the rounding drift of floating point,
  // and are cut to two places for display only.
  Decimal m, s;
  long long qty = 0;
  for (int r = 0; r < bills_->rowCount(); ++r) {
    const QSqlRecord rec = bills_->record(r);
    m += Decimal::fromVariant(rec.value(QStringLiteral("money_m")));
    s += Decimal::fromVariant(rec.value(QStringLiteral("money_s")));
    qty += rec.value(QStringLiteral("book_sum")).toLongLong();
  }
  lblFooter->setText(QStringLiteral("合计：%1 单  数量 %2  码洋 %3  实洋 %4")
                         .arg(bills_->rowCount())
                         .arg(qty)
                         .arg(m.toString(2), s.toString(2)));
  return true;
}

// Shows the lines of one receipt. setChecked does not emit idClicked, so KindChanged is called by
// hand. The tab must be switched before btnQueryClick, which looks at the current page to decide
// what to list.
void TF_PubpurDistribute::ShowReceipt(const QString& receiptNo) {
  RadioKind->button(0)->setChecked(true);
  KindChanged();
  FromDateCheck->setChecked(false);
  ToDateCheck->setChecked(false);
  EdtOrderno->setText(receiptNo);
  cbxlibno->setCurrentText(QString());
  PageControl1->setCurrentIndex(1);
  btnQueryClick();
}

// Works on receipt lines only. The first test asks for a lines query when there is none; the
// second turns away a list of out-bill lines.
bool TF_PubpurDistribute::btnDistributeClick() {
  if (listed_ == Listed::None || lines_->rowCount() == 0) {
    ShowWarning(QStringLiteral("请选择明细查询!"));
    return false;
  }
  if (listed_ != Listed::Receipts) {
    ShowWarning(QStringLiteral("只有进货单明细才能分发，请选择进货单查询!"));
    return false;
  }
  // Without a current row the first line is taken; the list is known not to be empty at this
  // point.
  int row = gridLines->currentIndex().row();
  if (row < 0) row = 0;
  gridLines->selectRow(row);
  const QSqlRecord rec = lines_->record(row);
  // The dialog deletes itself on closing, so dialog_ has to become null by then for this test to
  // create a new one. While it is open the same dialog is reused and loaded with the new line, and
  // the signal stays connected once.
  if (!dialog_) {
    dialog_ = new TF_pubPurDistribute1(this);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &TF_pubPurDistribute1::nextRequested, this, [this] { NextLine(); });
  }
  auto text = [&rec](const char* f) { return rec.value(QString::fromLatin1(f)).toString(); };
  dialog_->LoadLine(text("order_no"), rec.value(QStringLiteral("seq_no")).toInt(),
                    rec.value(QStringLiteral("book_id")).toLongLong(), text("publish"), text("book_name"), text("price"),
                    text("number"), text("isbn"), text("discount"), text("fint3"));
  dialog_->show();
  dialog_->raise();
  return true;
}

// Moves the dialog on to the line after the current one. It returns false at the end of the list,
// and the dialog then keeps the line it shows.
bool TF_PubpurDistribute::NextLine() {
  if (listed_ != Listed::Receipts) return false;
  // the list again, so the line shows what was distributed meanwhile
  const int row = gridLines->currentIndex().row();
  // Order number and line number are read before the query, because the row index may point to a
  // different line afterwards.
  const QString no = lines_->record(row).value(QStringLiteral("order_no")).toString();
  const int seq = lines_->record(row).value(QStringLiteral("seq_no")).toInt();
  btnQueryClick();
  int at = -1;
  for (int r = 0; r < lines_->rowCount(); ++r)
    if (lines_->record(r).value(QStringLiteral("order_no")).toString() == no &&
        lines_->record(r).value(QStringLiteral("seq_no")).toInt() == seq)
      at = r;
  // at is the old line's new place: found at row 3, the next is row 4. If the line is no longer
  // listed, at stays -1 and row 0 comes next; after a failed query the list is empty and the test
  // ends the move.
  if (at + 1 >= lines_->rowCount()) return false;
  gridLines->selectRow(at + 1);
  return btnDistributeClick();
}

// Merges the selected out-bill lines into the bill of the current row. With rows 5, 2 and 3
// selected and 3 current, the bill of row 3 is the target and the lines are passed in the order 2,
// 3, 5.
bool TF_PubpurDistribute::btnMergeClick() {
  if (listed_ == Listed::None || lines_->rowCount() == 0) return false;
  if (listed_ != Listed::OutBills) {
    ShowWarning(QStringLiteral("只有出库单明细才能合并，请选择出库单查询!"));
    return false;
  }
  const int cur = gridLines->currentIndex().row();
  if (cur < 0) return false;
  const QString target = lines_->record(cur).value(QStringLiteral("order_no")).toString();
  QList<QPair<QString, int>> picked;
  QModelIndexList rows = gridLines->selectionModel()->selectedRows();
  // The selection comes in no fixed order, so it is sorted to hand over the lines as the grid
  // shows them.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  // Lines are identified here by order_no and line_seq, not by seq_no as receipt lines are.
  for (const QModelIndex& i : rows)
    picked.append({lines_->record(i.row()).value(QStringLiteral("order_no")).toString(),
                   lines_->record(i.row()).value(QStringLiteral("line_seq")).toInt()});
  ShowInfo(QStringLiteral("选中合并后的单号为:") + target);
  bool ok = false;
  const QString msg = mergeOutBills(target, picked, AppState().OperatorName, &ok);
  if (ok)
    ShowInfo(msg);
  else
    ShowWarning(msg);
  // Runs after a failure too, so the grid shows what the database holds either way.
  btnQueryClick();
  return ok;
}

bool TF_PubpurDistribute::btnFinishClick() {
  // out-bill lines have nothing to finish
  if (listed_ != Listed::Receipts || lines_->rowCount() == 0) return false;
  const int row = gridLines->currentIndex().row();
  if (row < 0) return false;
  // Marks the current row alone, even if 多选 has several selected. The record is copied out before
  // btnQueryClick replaces the rows.
  const QSqlRecord rec = lines_->record(row);
  if (!markReceiptLineFinished(rec.value(QStringLiteral("order_no")).toString(),
                               rec.value(QStringLiteral("seq_no")).toInt()))
    return false;
  ShowInfo(QStringLiteral("操作已完成!"));
  btnQueryClick();
  return true;
}

// Resolves what was typed to one party in use. The searches go from narrow to wide, and each runs
// only if the one before found nothing: exact code ignoring case, part of the code, name, name_jp,
// contact. If several match, the first in the query's order is taken without asking.
bool TF_PubpurDistribute::PartnerKeyDown() {
  const QString k = wwDBDlgClient->text().trimmed();
  const QString table = OutBills() ? QStringLiteral("bas_client") : QStringLiteral("bas_provide");
  const QString base = QStringLiteral("select client_no, name from ") + table + QStringLiteral(" where allowuse = 1 and ");
  TbtAdoQuery q;
  const QString like = zandor::likeContains(k);
  q.OpenSQL(base + QStringLiteral("upper(client_no) = upper(?)"), {k});
  if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("client_no ilike ? order by build_date, client_no"), {like});
  if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("name like ? order by name"), {like});
  if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("name_jp ilike ? order by name"), {like});
  if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("contact like ? order by name"), {like});
  if (q.isEmpty()) {
    ShowWarning(QStringLiteral("不存在此对方单位或已停用"));
    // The choice is cleared so that an earlier party does not stay selected beside a text that
    // matched nothing; the text itself is left for correction.
    cbxclient_id->setCurrentIndex(-1);
    wwDBDlgClient->setFocus();
    return false;
  }
  q.first();
  // the code as the record has it, so the exact-match conditions find it
  const QString code = q.str(QStringLiteral("client_no")).trimmed();
  wwDBDlgClient->setText(code);
  // The list's entries are looked up in the form code-name, for example A01-North. If no entry
  // reads exactly so, findText gives -1 and nothing is chosen, while the code stays in the box.
  cbxclient_id->setCurrentIndex(cbxclient_id->findText(code + QLatin1Char('-') + q.str(QStringLiteral("name"))));
  return true;
}

// Serves double-clicks from both grids; the page in front tells which model the row belongs to.
void TF_PubpurDistribute::OpenRow(int row) {
  const bool lines = PageControl1->currentIndex() == 1;
  QSqlQueryModel* model = lines ? lines_ : bills_;
  if (row < 0 || row >= model->rowCount()) return;
  const QString no = model->record(row).value(QStringLiteral("order_no")).toString();
  // Lines go by listed_, the kind they were queried for; bills go by the radio buttons, which is
  // sound because KindChanged empties the list on a switch.
  const bool out = lines ? listed_ == Listed::OutBills : OutBills();
  const QString cls = out ? QStringLiteral("TINV_BillOutFrm") : QStringLiteral("TPUR_LoadingFrm");
  // The right is asked for receipts only; out-bills pass here without a test.
  if (!out && !CheckRight(QStringLiteral("PUR_LOADING_IN"))) return;
  if (!zandor::isFormRegistered(cls)) return;
  // The bill number is handed over before the window is shown or created.
  RequestOpenBill(cls, no);
  zandor::ShowOrCreateForm(cls, parentWidget());
}

void TF_PubpurDistribute::btnSelBookClick() {
  // An invalid QVariant removes the dynamic property, so a book id from an earlier search is gone
  // before the finder opens. exec() then blocks until the finder is closed.
  setProperty("SelBookId", QVariant());
  AppState().FindBookCaller = QStringLiteral("purdistrib");
  TF_PubFindBook finder(this);
  finder.Caller = QStringLiteral("purdistrib");
  finder.types = zandor::EditState::Insert;
  finder.exec();
}

// Copies the list of the page in front into plain names and rows for PrintPage. Columns hidden in
// the grid are included, and each row keeps the order of fields.
bool TF_PubpurDistribute::printPage() {
  const bool lines = PageControl1->currentIndex() == 1;
  const QSqlQueryModel* m = lines ? lines_ : bills_;
  QStringList fields;
  QVector<QVariantList> rows;
  const QSqlRecord rec = m->record();
  for (int c = 0; c < rec.count(); ++c) fields << rec.fieldName(c).toLower();
  for (int r = 0; r < m->rowCount(); ++r) {
    QVariantList row;
    const QSqlRecord data = m->record(r);
    for (int c = 0; c < rec.count(); ++c) row << data.value(c);
    rows << row;
  }
  return PrintPage(fields, rows, QString(), "distribution print");
}

// --- the dialog ------------------------------------------------------------------

TF_pubPurDistribute1::TF_pubPurDistribute1(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_pubPurDistribute1"));
  setWindowTitle(QStringLiteral("分发操作"));
  // With a parent and Qt::Window it is a window of its own, and being non-modal it lets the clerk
  // keep working in the list behind it.
  setWindowFlag(Qt::Window);
  setModal(false);
  auto* root = new QVBoxLayout(this);
  auto* f = new QGridLayout;
  edtPublish = readOnlyEdit(this);
  edtTitle = readOnlyEdit(this);
  edtPrice = readOnlyEdit(this);
  edtQty = readOnlyEdit(this);
  edtIsbn = readOnlyEdit(this);
  edtDiscount = readOnlyEdit(this);
  const QList<QPair<QString, QLineEdit*>> boxes{{QStringLiteral("版别"), edtPublish},
                                                {QStringLiteral("名称"), edtTitle},
                                                {QStringLiteral("定价"), edtPrice},
                                                {QStringLiteral("本次进货数量"), edtQty},
                                                {QStringLiteral("书号"), edtIsbn},
                                                {QStringLiteral("本次进货折扣"), edtDiscount}};
  // Three label and box pairs to a row: i = 4 (书号) goes to row 1, columns 2 and 3. The label for
  // the distributed quantity then spans all six columns of row 2.
  for (int i = 0; i < boxes.size(); ++i) {
    f->addWidget(new QLabel(boxes[i].first, this), i / 3, (i % 3) * 2);
    f->addWidget(boxes[i].second, i / 3, (i % 3) * 2 + 1);
  }
  lblDistributed = new QLabel(this);
  f->addWidget(lblDistributed, 2, 0, 1, 6);
  root->addLayout(f);

  auto* top = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("&F查询收订记录"), this);
  chkAll = new QCheckBox(QStringLiteral("显示本书所有收订记录（包含已完成的）"), this);
  top->addWidget(btnQuery);
  top->addWidget(chkAll);
  top->addStretch();
  root->addLayout(top);
  DBGrid1 = new QTableView(this);
  DBGrid1->setToolTip(QStringLiteral("*有多条记录时，选中那一条那一条就生效。"));
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  orders_ = new QSqlQueryModel(this);
  // Must come before the currentRowChanged connection below, since setModel gives the view a new
  // selection model. Setting another model later would leave that connection on the old one.
  DBGrid1->setModel(orders_);
  DBGrid1->installEventFilter(this);
  root->addWidget(DBGrid1, 1);
  root->addWidget(new QLabel(QStringLiteral("双击要分发的收订记录，系统将会弹出数量窗口。"), this));

  auto* bottom = new QHBoxLayout;
  // Read-only, so the quantity comes from the proposal, from the input box of AskQuantity or from
  // Return in the grid, not from typing here.
  edtNumber = readOnlyEdit(this);
  edtNumber->installEventFilter(this);
  btnCreate = new QPushButton(QStringLiteral("生成其它出库单"), this);
  btnNext = new QPushButton(QStringLiteral("下一条进货单记录"), this);
  btnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  bottom->addWidget(new QLabel(QStringLiteral("分发数量"), this));
  bottom->addWidget(edtNumber);
  for (QPushButton* b : {btnCreate, btnNext, btnClose}) bottom->addWidget(b);
  root->addLayout(bottom);

  connectValidated(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(chkAll, &QCheckBox::toggled, this, [this] { btnQueryClick(); });
  connectValidated(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
  // The dialog knows nothing of the receipt list; the window that owns it picks the next line and
  // calls LoadLine again.
  connect(btnNext, &QPushButton::clicked, this, [this] { Q_EMIT nextRequested(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { AskQuantity(i.row()); });
  // the order row chosen proposes its quantity, as the double-click does
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& i) { edtNumber->setText(ProposedQuantity(i.row())); });
}

// Gives the notarrived amount, but not less than zero: 7 proposes 7, -2 proposes 0, which
// btnCreateClick then refuses. An invalid row gives an empty text, which clears the quantity box.
QString TF_pubPurDistribute1::ProposedQuantity(int row) const {
  if (row < 0 || row >= orders_->rowCount()) return {};
  // what the order still awaits
  return QString::number(std::max(0LL, orders_->record(row).value(QStringLiteral("notarrived")).toLongLong()));
}

// Loads another receipt line into the dialog, also while it is open. The key fields are set first
// because btnQueryClick reads bookId_ and btnCreateClick later names the line by receiptNo_ and
// seqNo_.
void TF_pubPurDistribute1::LoadLine(const QString& receiptNo, int seqNo, qlonglong bookId, const QString& publish,
                                    const QString& title, const QString& price, const QString& qty,
                                    const QString& isbn, const QString& discount, const QString& distributed) {
  receiptNo_ = receiptNo;
  seqNo_ = seqNo;
  bookId_ = bookId;
  edtPublish->setText(publish);
  edtTitle->setText(title);
  edtPrice->setText(price);
  edtQty->setText(qty);
  edtIsbn->setText(isbn);
  edtDiscount->setText(discount);
  lblDistributed->setText(QStringLiteral("进货单号 %1  明细号 %2  已分发数量 %3").arg(receiptNo).arg(seqNo).arg(distributed));
  // Cleared first so that the previous line's quantity cannot remain, then filled with the
  // proposal of the order row the query made current.
  edtNumber->clear();
  btnQueryClick();
  edtNumber->setText(ProposedQuantity(DBGrid1->currentIndex().row()));
}

// Lists the order lines for the book, finished ones too if chkAll is ticked. The first row becomes
// current, and focus goes to the grid so that Return reaches eventFilter at once.
bool TF_pubPurDistribute1::btnQueryClick() {
  if (bookId_ <= 0) return false;
  if (!runInto(orders_, DBGrid1, openOrderLinesQuery(bookId_, chkAll->isChecked()), true)) return false;
  if (orders_->rowCount() > 0) DBGrid1->selectRow(0);
  DBGrid1->setFocus();
  return true;
}

void TF_pubPurDistribute1::AskQuantity(int row) {
  if (row < 0 || row >= orders_->rowCount()) return;
  DBGrid1->selectRow(row);
  QString answer = ProposedQuantity(row);
  // The proposal is kept aside because answer is handed to the input box; cancelling falls back to
  // it, so the quantity box is filled either way. Whether the text is a usable number is left to
  // btnCreateClick.
  const QString proposal = answer;
  if (!InputQuery(QStringLiteral("请输入本次分发数量"), QStringLiteral("选中的记录进行分发"), answer)) answer = proposal;
  edtNumber->setText(answer.trimmed());
  btnCreate->setFocus();
}

// Distributes the quantity from the receipt line to the current order row. Bad input or a refusal
// by distributeReceiptLine ends it before anything in the dialog is refreshed.
bool TF_pubPurDistribute1::btnCreateClick() {
  const int row = DBGrid1->currentIndex().row();
  if (row < 0 || row >= orders_->rowCount()) return false;
  bool ok = false;
  // The whole text must be an integer: an empty text or 3.5 clears ok, and 0 or less fails the
  // second test.
  const long long qty = edtNumber->text().trimmed().toLongLong(&ok);
  if (!ok || qty <= 0) {
    ShowWarning(QStringLiteral("分发数量必须是大于0的整数!"));
    return false;
  }
  const QSqlRecord rec = orders_->record(row);
  const DistributionResult r = distributeReceiptLine(
      {receiptNo_, seqNo_, rec.value(QStringLiteral("order_no")).toString(), rec.value(QStringLiteral("seq_no")).toInt(), qty},
      zandor::documents::BillContext::fromAppState());
  if (!r.ok) {
    ShowWarning(r.message);
    return false;
  }
  ShowInfo(r.message);
  // The quantity LoadLine was given is out of date after a distribution, so fint3 is read back
  // from the receipt line. If that finds no row, the label keeps its old text.
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select fint3 from pur_loaddetail where order_no = ? and seq_no = ?"), {receiptNo_, seqNo_}) &&
      !q.eof())
    lblDistributed->setText(QStringLiteral("进货单号 %1  明细号 %2  已分发数量 %3")
                                .arg(receiptNo_)
                                .arg(seqNo_)
                                .arg(q.toLongLong(QStringLiteral("fint3"))));
  // Reads the order lines again so that the next proposal starts from what is still open; the
  // signal goes out after the dialog is up to date.
  btnQueryClick();
  edtNumber->setText(ProposedQuantity(DBGrid1->currentIndex().row()));
  Q_EMIT distributed();
  return true;
}

// Lets the clerk work by Return alone: from the grid to the quantity box, from there to btnCreate.
// Returning true swallows the key, so it triggers nothing else in the dialog.
bool TF_pubPurDistribute1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == DBGrid1) {
        // Return takes the row's full number, where a double-click proposes notarrived: with
        // number 10 and notarrived 4 it fills in 10.
        const int row = DBGrid1->currentIndex().row();
        if (row >= 0 && row < orders_->rowCount())
          edtNumber->setText(orders_->record(row).value(QStringLiteral("number")).toString());
        edtNumber->setFocus();
        return true;
      }
      if (watched == edtNumber) {
        btnCreate->setFocus();
        return true;
      }
    }
  }
  return TRootNewFrm::eventFilter(watched, event);
}

// Makes the window creatable by its class name. The dialog is not registered, since
// btnDistributeClick creates it directly and it needs a line loaded.
void registerDistributionForms() {
  zandor::registerForm(QStringLiteral("TF_PubpurDistribute"),
                       [](QWidget* owner) { return new TF_PubpurDistribute(owner); });
}
