/*
 * Searches for bills, or for the single lines of bills, and opens the bill behind a row. The kind
 * chosen in RadioBillName indexes findBillKinds(), which supplies the right, the party type and
 * the window class; the current tab decides between the bill query and the line query.
 * btnQueryClick gathers the filter, and runInto fills the matching model and dresses its grid.
 * Printing and OpenRow then read that model by column name, hidden columns included. Changing the
 * kind rebinds the party list, and changing the tab, or picking a book, switches the boxes that
 * apply.
 */
#include "documents/PubFindBill.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillFind.h"
#include "documents/PubFindBook.h"
#include "foundation/DataModule.h"
#include "foundation/AppState.h"
#include "foundation/AreaPicker.h"
#include "foundation/Decimal.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

using namespace zandor::documents;
using zandor::ListRows;
using zandor::ListRowsModel;
using zandor::runListStatement;

namespace {
// Grid titles by lower-case column name. The table also decides visibility: runInto hides a column
// that has no entry here, so a new query column stays invisible until it gets a caption.
const QHash<QString, QString>& captions() {
  static const QHash<QString, QString> c{
      {QStringLiteral("order_date"), QStringLiteral("开单时间")}, {QStringLiteral("order_no"), QStringLiteral("单号")},
      {QStringLiteral("client_id"), QStringLiteral("单位编码")},  {QStringLiteral("name"), QStringLiteral("对方单位")},
      {QStringLiteral("operator"), QStringLiteral("操作员")},     {QStringLiteral("book_sum"), QStringLiteral("数量总计")},
      {QStringLiteral("money_m"), QStringLiteral("码洋")},        {QStringLiteral("money_s"), QStringLiteral("金额")},
      {QStringLiteral("accountno"), QStringLiteral("对帐单号")},  {QStringLiteral("rec_num"), QStringLiteral("品种总计")},
      {QStringLiteral("areaname"), QStringLiteral("区域名称")},   {QStringLiteral("remark"), QStringLiteral("备注")},
      {QStringLiteral("resp_no"), QStringLiteral("对方单号")},    {QStringLiteral("lib_no"), QStringLiteral("仓号")},
      {QStringLiteral("class"), QStringLiteral("类别")},          {QStringLiteral("isbn"), QStringLiteral("条码")},
      {QStringLiteral("book_name"), QStringLiteral("商品名称")},  {QStringLiteral("book_id"), QStringLiteral("内部序号")},
      {QStringLiteral("publish"), QStringLiteral("单位")},        {QStringLiteral("price"), QStringLiteral("零售价")},
      {QStringLiteral("seq_no"), QStringLiteral("明细序号")},     {QStringLiteral("number"), QStringLiteral("数量")},
      {QStringLiteral("discount"), QStringLiteral("折扣")},       {QStringLiteral("dremark"), QStringLiteral("明细备注")},
      {QStringLiteral("shop_name"), QStringLiteral("门店")},      {QStringLiteral("former_no"), QStringLiteral("原单号")}};
  return c;
}

// Runs a statement and shows it in one grid, returning true only when the rows were loaded.
// Cancelled and failed runs both empty the model; only a failure is logged and reported to the
// user.
bool runInto(ListRowsModel* model, QTableView* view, const SqlWithParams& q, QWidget* window) {
  ListRows rows = runListStatement(q.sql, q.params, window);
  if (rows.cancelled) {
    model->clear();
    return false;
  }
  if (!rows.ok) {
    qWarning("bill finder: %s\n%s", qPrintable(rows.error), qPrintable(q.sql));
    model->clear();
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  model->setRows(std::move(rows));
  // Taken after setRows, so it describes the new columns. Both queries' columns are matched by
  // name, since their positions can differ.
  const QSqlRecord rec = model->record();
  for (int i = 0; i < rec.count(); ++i) {
    const auto it = captions().constFind(rec.fieldName(i).toLower());
    // Set for every column, shown ones too, because the view remembers hidden sections by position
    // and an earlier result may have hidden this one.
    view->setColumnHidden(i, it == captions().constEnd());
    if (it != captions().constEnd()) model->setHeaderData(i, Qt::Horizontal, *it);
  }
  // Whose bill and its former number are shown when the list holds another
  // shop's bill or a renumbered one; a shop's own list stays as it was.
  const int store = rec.indexOf(QStringLiteral("store_no"));
  // A column missing from the statement gives -1, and the checks below then leave it alone.
  const int shop = rec.indexOf(QStringLiteral("shop_name"));
  const int former = rec.indexOf(QStringLiteral("former_no"));
  bool otherShop = false, renumbered = false;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QSqlRecord row = model->record(r);
    // store_no has no caption and so stays hidden, but its value is still readable here. Both
    // sides are trimmed, so padding does not make a bill look like another shop's.
    otherShop = otherShop || row.value(store).toString().trimmed() != AppState().StoreNo.trimmed();
    renumbered = renumbered || !row.value(former).toString().isEmpty();
  }
  if (shop >= 0) view->setColumnHidden(shop, !otherShop);
  if (former >= 0) view->setColumnHidden(former, !renumbered);
  // beside the number they qualify
  QHeaderView* head = view->horizontalHeader();
  const int no = rec.indexOf(QStringLiteral("order_no"));
  // The former number goes first, so the shop ends up nearest: with order_no at visual position 1
  // and both columns to its right, the result is order_no, shop_name, former_no. Visual positions
  // are read afresh for each move, because the move before it shifts them.
  for (int c : {former, shop})
    if (c >= 0 && no >= 0) head->moveSection(head->visualIndex(c), head->visualIndex(no) + 1);
  return true;
}

}  // namespace

TF_PubFindBill::TF_PubFindBill(QWidget* parent) : TBillFinderFrm(parent) {
  QStringList kinds;
  // The buttons follow the order of findBillKinds(), as Kind() uses the checked id as an index
  // into that list.
  for (const FindBillKind& k : findBillKinds()) kinds << k.item;
  QVBoxLayout* root =
      MakeFrame("F_PubFindBill", QStringLiteral("单据查找/客户分析，供应商分析，单品种分析"), RadioBillName, kinds);

  auto* g = new QGridLayout;
  root->addLayout(g);
  MakePartyBoxes();
  MakePeriod();
  cbxclass = MakeChoice();
  cbxjxcmode = MakeChoice();
  cbxlibno = MakeChoice();
  wwDBComDlgArea = new QLineEdit(this);
  // Read-only, so the name can change only together with AreaCode when an area is picked.
  wwDBComDlgArea->setReadOnly(true);
  btnArea = new QPushButton(QStringLiteral("..."), this);
  cbxOperator = MakeChoice();
  MakeTextBoxes();
  MakeOrderBox();
  int r = 0;
  // Takes r by reference, so each ++r below moves the later calls to the next grid row.
  auto add = [&](int col, const QString& label, QWidget* w) { Place(g, r, col, label, w); };
  PlaceParty(g, r);
  add(2, QStringLiteral("地区"), SideBySide(wwDBComDlgArea, btnArea));
  ++r;
  PlacePeriod(g, r);
  add(2, QStringLiteral("排序"), cbxOrder);
  ++r;
  add(0, QStringLiteral("类别"), cbxclass);
  add(1, QStringLiteral("结算方式"), cbxjxcmode);
  add(2, QStringLiteral("仓号"), cbxlibno);
  ++r;
  add(0, QStringLiteral("操作员"), cbxOperator);
  add(1, QStringLiteral("备注"), EdtRemark);
  add(2, QStringLiteral("单号"), EdtOrderno);
  ++r;
  add(0, QStringLiteral("对方单号"), EdtResNo);
  add(1, QStringLiteral("对帐单号"), EdtAccNo);
  ++r;
  add(0, QStringLiteral("条码"), edtISBN);
  add(1, QStringLiteral("书名"), edtbook_name);

  auto* buttons = new QHBoxLayout;
  btnQuery = new QPushButton(QStringLiteral("查询&Q"), this);
  // Set after the text: a text with an ampersand creates a shortcut by itself, and this one
  // replaces it. btnHistory sets none and keeps Alt+W.
  btnQuery->setShortcut(QKeySequence(Qt::Key_F2));
  btnExport = new QPushButton(QStringLiteral("输出&E"), this);
  btnExport->setShortcut(QKeySequence(Qt::Key_F5));
  btnHistory = new QPushButton(QStringLiteral("历史查询&W"), this);
  btnPrint = new QPushButton(QStringLiteral("打印&P"), this);
  btnPrint->setShortcut(QKeySequence(Qt::Key_F3));
  btnSelBook = new QPushButton(QStringLiteral("检索商品"), this);
  // r still stands on the row of the barcode and title boxes, so the button appears beside the
  // boxes it serves.
  g->addWidget(btnSelBook, r, 4);
  btnClose = new QPushButton(QStringLiteral("退出&C"), this);
  btnClose->setShortcut(QKeySequence(Qt::Key_F4));
  for (QPushButton* b : {btnQuery, btnPrint, btnExport, btnHistory, btnClose}) buttons->addWidget(b);
  buttons->addStretch();
  root->addLayout(buttons);

  bills_ = new ListRowsModel(this);
  lines_ = new ListRowsModel(this);
  MakePages(bills_, lines_);
  auto* note = new QLabel(QStringLiteral("选择单据种类和条件后按查询(F2)。双击一行打开该单据；"
                                         "单据明细页可按条码、书名查找，并可查看该书的历史记录。"),
                          this);
  note->setWordWrap(true);
  // Added after the result pages, so that index 1 stays the line page. On this tab the code acts
  // as on the bill page, since it tests only for index 1.
  PageControl1->addTab(note, QStringLiteral("本报表说明"));
  root->addWidget(PageControl1, 1);
  lblFooter = new QLabel(QStringLiteral("合计："), this);
  root->addWidget(lblFooter);

  connect(RadioBillName, &QButtonGroup::idClicked, this, [this] { RadioBillNameClick(); });
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnHistory, &QPushButton::clicked, this, [this] { btnHistoryClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { runValidated([this] { btnPrintClick(); }); });
  connect(btnSelBook, &QPushButton::clicked, this, [this] { runValidated([this] { btnSelBookClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PagesChanged(); });
  connect(gridBills, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
  connect(gridLines, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
  connect(wwDBDlgClient, &QLineEdit::returnPressed, this, [this] { wwDBDlgClientKeyDown(); });
  connect(btnClient, &QPushButton::clicked, this, [this] {
    const FindParty p = findBillKinds().at(Kind()).party;
    // Kinds from 10 up open no picker. Below that, a party type other than Supplier or Member gets
    // the client picker, and a cancelled pick leaves the box as it was.
    if (Kind() >= 10) return;
    const zandor::PartyKind pk = p == FindParty::Supplier ? zandor::PartyKind::Supplier
                                 : p == FindParty::Member ? zandor::PartyKind::Member
                                                          : zandor::PartyKind::Client;
    if (auto pick = zandor::PickParty(pk, wwDBDlgClient->text().trimmed(), this)) wwDBDlgClient->setText(pick->code);
  });
  connect(btnArea, &QPushButton::clicked, this, [this] {
    if (auto a = zandor::PickArea(this)) {
      wwDBComDlgArea->setText(a->name.trimmed());
      AreaCode = a->code.trimmed();
    }
  });
  if (AppState().FindBillAnalysisMode == 1) PageControl1->setCurrentIndex(1);
  // Called directly because currentChanged is not emitted when the index stays as it is, and the
  // boxes would then keep their initial state.
  PagesChanged();
}

void TF_PubFindBill::FormShow() {
  TRootFrm::FormShow();
  if (!started_) {  // a restore keeps the conditions the clerk set
    started_ = true;
    // The blank first item stands for no class. The words of two dictionaries go into one list,
    // and findText drops a word both contain, so it appears once; if the query fails, only the
    // blank is offered.
    cbxclass->clear();
    cbxclass->addItem(QString());
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select key_word from pub_dict where name in ('PROVIDE_CLASS', 'CLIENT_CLASS') "
                                 "order by name, key_id"))) {
      for (; !q.eof(); q.next()) {
        const QString word = q.str(QStringLiteral("key_word")).trimmed();
        if (!word.isEmpty() && cbxclass->findText(word) < 0) cbxclass->addItem(word);
      }
    }
    cbxclass->setCurrentIndex(0);
    FillLists();
    RadioBillNameClick();  // the party list of the kind chosen
  }
  PagesChanged();
}

// checkedId is -1 while no button is checked; kind 0 stands in, so the result can be used with
// findBillKinds().at().
int TF_PubFindBill::Kind() const { return RadioBillName->checkedId() < 0 ? 0 : RadioBillName->checkedId(); }

void TF_PubFindBill::SetKind(int kind) {
  // kind must be the id of an existing button, as button() returns null for an unknown one.
  // setChecked does not emit idClicked, so the party list has to be refreshed by the call that
  // follows.
  RadioBillName->button(kind)->setChecked(true);
  RadioBillNameClick();
}

QString TF_PubFindBill::PartyTable() const { return partyTable_; }

void TF_PubFindBill::RadioBillNameClick() {
  const FindParty p = findBillKinds().at(Kind()).party;
  if (p == FindParty::Unchanged) return;  // other in/out bills keep the previous list
  // Members are looked up in bas_client too; only suppliers have a table of their own. The name is
  // later joined into SQL text, so it is chosen from fixed constants and not taken from input.
  partyTable_ = p == FindParty::Supplier ? QStringLiteral("bas_provide") : QStringLiteral("bas_client");
  BindLookup(cbxclient_id, DM().PartyList(partyTable_), QStringLiteral("entry"));
  // Clears the selection, so a party of the previous kind is not carried into the next query.
  cbxclient_id->setCurrentIndex(-1);
}

// Enables what the current tab can use: barcode, title, history and book search on the line page,
// the other side's number and the statement number elsewhere. A picked book, held in the dynamic
// property SelBookId, locks barcode and title; an unset property reads as 0.
void TF_PubFindBill::PagesChanged() {
  const bool lines = PageControl1->currentIndex() == 1;
  const bool bookPicked = property("SelBookId").toLongLong() > 0;
  for (QWidget* w : {static_cast<QWidget*>(edtISBN), static_cast<QWidget*>(edtbook_name)})
    w->setEnabled(lines && !bookPicked);
  for (QWidget* w : {static_cast<QWidget*>(btnHistory), static_cast<QWidget*>(btnSelBook)}) w->setEnabled(lines);
  EdtResNo->setEnabled(!lines);
  EdtAccNo->setEnabled(!lines);
}

// Resolves what was typed to one active party and returns false when there is none. An exact code
// wins; otherwise code, name, name_jp and contact are searched in turn, and the first column with
// a match ends the search.
bool TF_PubFindBill::wwDBDlgClientKeyDown() {
  const QString k = wwDBDlgClient->text().trimmed();
  const QString base = QStringLiteral("select client_no, name from ") + partyTable_ + QStringLiteral(" where allowuse = 1 and ");
  TbtAdoQuery q;
  const QString like = zandor::likeContains(k);
  q.OpenSQL(base + QStringLiteral("client_no = ?"), {k});
  // An exact match stops here: typing 10 takes party 10 even if 100 and 210 also contain it.
  if (q.recordCount() != 1) {
    q.OpenSQL(base + QStringLiteral("client_no like ? order by build_date, client_no"), {like});
    if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("name like ? order by build_date, client_no"), {like});
    if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("name_jp ilike ? order by build_date, client_no"), {like});
    if (q.isEmpty()) q.OpenSQL(base + QStringLiteral("contact like ? order by build_date, client_no"), {like});
  }
  if (q.isEmpty()) {
    ShowWarning(QStringLiteral("不存在此对方单位或已停用"));
    UnbindLookup(cbxclient_id);  // the box stays empty until the party kind is chosen again
    cbxclient_id->clear();
    wwDBDlgClient->setFocus();
    return false;
  }
  // Several matches are not offered for choice; the first in build_date, client_no order is taken.
  q.first();
  const QString code = q.str(QStringLiteral("client_no"));
  wwDBDlgClient->setText(code);
  // The list shows code and name joined by a hyphen, such as 1001-Name, and the text must match
  // exactly. If it is not there, -1 clears the selection while the code stays in the edit box.
  const int i = cbxclient_id->findText(code + QLatin1Char('-') + q.str(QStringLiteral("name")));
  cbxclient_id->setCurrentIndex(i);
  return true;
}

// Checks the kind's right, builds the filter and runs the query of the current page. It returns
// false when the right is refused, when there is no statement for the kind, or when runInto does
// not load rows.
bool TF_PubFindBill::btnQueryClick() {
  const FindBillKind& k = findBillKinds().at(Kind());
  if (!k.right.isEmpty() && !CheckRight(k.right)) return false;
  FindBillFilter f;
  FinderFilter(f);
  // The box decides whether the area counts: with no text in it, a leftover AreaCode is not used.
  f.areaCode = wwDBComDlgArea->text().trimmed().isEmpty() ? QString() : AreaCode;
  f.klass = cbxclass->currentText();
  if (PageControl1->currentIndex() == 1) {
    const auto q = findLineQuery(Kind(), f);
    if (!q || !runInto(lines_, gridLines, *q, this)) return false;
    lblFooter->setText(QStringLiteral("合计：%1 条").arg(lines_->rowCount()));
    return true;
  }
  const auto q = findBillQuery(Kind(), f);
  if (!q || !runInto(bills_, gridBills, *q, this)) return false;
  const QSqlRecord rec = bills_->record();
  // Amounts are added as Decimal, not double, so cents do not drift over a long list; the quantity
  // is a whole number.
  Decimal m, s;
  long long qty = 0;
  for (int r = 0; r < bills_->rowCount(); ++r) {
    m += Decimal::fromVariant(bills_->index(r, rec.indexOf(QStringLiteral("money_m"))).data());
    s += Decimal::fromVariant(bills_->index(r, rec.indexOf(QStringLiteral("money_s"))).data());
    qty += bills_->index(r, rec.indexOf(QStringLiteral("book_sum"))).data().toLongLong();
  }
  lblFooter->setText(QStringLiteral("合计：%1 单  数量 %2  码洋 %3  金额 %4")
                         .arg(bills_->rowCount())
                         .arg(qty)
                         .arg(m.toString(2), s.toString(2)));
  return true;
}

// Opens the bill of a double-clicked row, from either grid. Retail bills are refused before a
// window is looked up.
void TF_PubFindBill::OpenRow(int row) {
  const bool lines = PageControl1->currentIndex() == 1;
  ListRowsModel* model = lines ? lines_ : bills_;
  if (row < 0 || row >= model->rowCount()) return;
  const FindBillKind& k = findBillKinds().at(Kind());
  WarnIfStocktaking();
  if (k.retail) {
    ShowWarning(QStringLiteral("对不起，零售单不能修改，只能查看明细!"));
    return;
  }
  const QSqlRecord rec = model->record(row);
  // The quantity is passed to findBillWindow, which takes it together with the kind to name the
  // window: the line's own number on the line page, the bill's total on the other.
  const long long qty = rec.value(lines ? QStringLiteral("number") : QStringLiteral("book_sum")).toLongLong();
  const QString cls = findBillWindow(Kind(), qty);
  // Ends silently when the kind has no window or its class is not registered.
  if (cls.isEmpty() || !zandor::isFormRegistered(cls)) return;
  // kinds 8 and 9 open either window without a right
  if (k.negativeWindowClass.isEmpty() && !k.right.isEmpty() && !CheckRight(k.right)) return;
  // The bill number is handed over before the window is shown or created. The finder passes its
  // own parent as owner rather than itself.
  RequestOpenBill(cls, rec.value(QStringLiteral("order_no")).toString());
  zandor::ShowOrCreateForm(cls, parentWidget());
}

// Copies the current page's model for the report, hidden columns included, in the model's order
// and not in the order the user sees. fields and rows are emptied first, and each row ends up as
// long as fields.
void TF_PubFindBill::PrintRows(QStringList& fields, QVector<QVariantList>& rows) const {
  const bool lines = PageControl1->currentIndex() == 1;
  const ListRowsModel* m = lines ? lines_ : bills_;
  const QSqlRecord rec = m->record();
  fields.clear();
  rows.clear();
  for (int c = 0; c < rec.count(); ++c) fields << rec.fieldName(c).toLower();
  // Looked up before the amount fields are appended; -1 means the query has no such column, and
  // the amounts are then left out.
  const int number = static_cast<int>(fields.indexOf(QStringLiteral("number")));
  const int price = static_cast<int>(fields.indexOf(QStringLiteral("price")));
  const int discount = static_cast<int>(fields.indexOf(QStringLiteral("discount")));
  const bool amounts = lines && number >= 0 && price >= 0 && discount >= 0;
  if (amounts) fields << QStringLiteral("money_m") << QStringLiteral("money_s");
  for (int r = 0; r < m->rowCount(); ++r) {
    QVariantList row;
    const QSqlRecord data = m->record(r);
    for (int c = 0; c < rec.count(); ++c) row << data.value(c);
    if (amounts) {
      // the line's list and net amounts, unrounded
      const Decimal list = Decimal::fromVariant(data.value(number)) * Decimal::fromVariant(data.value(price));
      // Three copies at 20.00 with discount 0.75 give 60 as list amount and 45 as net amount, in
      // the order of the two fields appended above.
      row << list.toString() << (list * Decimal::fromVariant(data.value(discount))).toString();
    }
    rows << row;
  }
}

bool TF_PubFindBill::btnPrintClick() {
  const bool lines = PageControl1->currentIndex() == 1;
  QStringList fields;
  QVector<QVariantList> rows;
  PrintRows(fields, rows);
  QString cname;
  // A party name goes to the report only if a party was typed and a line is selected; it is read
  // from that line, since the box holds the code.
  if (lines && !wwDBDlgClient->text().trimmed().isEmpty() && gridLines->currentIndex().isValid())
    cname = lines_->record(gridLines->currentIndex().row()).value(QStringLiteral("name")).toString();
  return PrintPage(fields, rows, cname, "bill finder print");
}

void TF_PubFindBill::btnSelBookClick() {
  // a new search: the boxes open again until the finder picks a book
  setProperty("SelBookId", QVariant());
  edtISBN->setEnabled(true);
  edtbook_name->setEnabled(true);
  AppState().FindBookCaller = QStringLiteral("billquery");
  TF_PubFindBook finder(this);
  finder.Caller = QStringLiteral("billquery");
  // the finder only hands a book over, it adds nothing anywhere
  finder.types = zandor::EditState::Insert;
  // Modal, so the next call sees the outcome: PagesChanged reads SelBookId again and locks the
  // barcode and title boxes if it is now above 0.
  finder.exec();
  PagesChanged();
}

void registerFindBillForm() {
  zandor::registerForm(QStringLiteral("TF_PubFindBill"), [](QWidget* owner) { return new TF_PubFindBill(owner); });
}
