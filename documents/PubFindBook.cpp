/*
 * Builds and runs the catalogue search of the book finder windows and hands the picked rows on.
 * Filter() reads the boxes into a FindBookFilter, findBookQuery turns that into one bound
 * statement, and btnQueryClick runs it and loads the rows into the grid's model. A pick, whether
 * by button, double-click, Enter or several rows at once, ends in btnSelectClick, which gives the
 * book either to a query window found by caller name or to pickHook. The opener therefore sets
 * types, and Caller or pickHook, before a pick can succeed. The numbered finders differ from
 * TF_PubFindBook1 by their title alone.
 */
#include "documents/PubFindBook.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "documents/BillKinds.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridRows.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"

namespace zandor::documents {

// The empty first entry stands for the default order. The other texts are the keys of the table in
// orderClause, so an entry renamed here alone would silently sort by the default.
QStringList findBookSortEntries() {
  return {QString(), QStringLiteral("ISBN"), QStringLiteral("版别"), QStringLiteral("名称"), QStringLiteral("商品类别"),
          QStringLiteral("统计分类"), QStringLiteral("库存"), QStringLiteral("货位号"), QStringLiteral("建立时间"),
          QStringLiteral("内部序号"), QStringLiteral("自编码"), QStringLiteral("定价")};
}

namespace {
// Turns a sort entry into the ORDER BY clause. The entry is just a lookup key and its text never
// enters the statement; an empty or unknown one sorts by build time, then price.
QString orderClause(const QString& entry) {
  static const QHash<QString, QString> orders = {
      {QStringLiteral("ISBN"), QStringLiteral("b.isbn")},
      {QStringLiteral("版别"), QStringLiteral("b.publish")},
      {QStringLiteral("名称"), QStringLiteral("b.book_name")},
      {QStringLiteral("商品类别"), QStringLiteral("b.goods_class")},
      {QStringLiteral("统计分类"), QStringLiteral("b.busi_class")},
      {QStringLiteral("库存"), QStringLiteral("a.lib")},
      {QStringLiteral("货位号"), QStringLiteral("a.lib_position")},
      {QStringLiteral("建立时间"), QStringLiteral("b.build_time")},
      {QStringLiteral("内部序号"), QStringLiteral("b.book_id")},
      {QStringLiteral("自编码"), QStringLiteral("b.self_no")},
      {QStringLiteral("定价"), QStringLiteral("b.price")}};
  // book_id comes last to settle ties between books, so that the limit does not cut equal sort
  // values at an arbitrary book. For 定价 the clause is " order by b.price, b.book_id".
  return QStringLiteral(" order by ") + orders.value(entry, QStringLiteral("b.build_time, b.price")) +
         QStringLiteral(", b.book_id");
}
// Tells initials from a title by the first two characters alone; what follows them is not looked
// at. A single character therefore counts as title text.
bool bothLetters(const QString& t) {
  auto letter = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('z'); };
  return t.size() >= 2 && letter(t[0]) && letter(t[1]);
}
}  // namespace

FindBookSql findBookQuery(const FindBookFilter& f, int limit) {
  FindBookSql out;
  QStringList join = {QStringLiteral("a.book_id = b.book_id")};
  QVariantList joinParams;
  QStringList where = {QStringLiteral("b.allowuse = 1")};
  QVariantList params;
  // Adds a comparison with a number; an empty box adds nothing. Whole-number filters refuse a
  // fraction: "12.5" as a price is accepted, as a book number it sets the error.
  auto number = [&](const QString& text, const QString& term, bool decimal) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return;
    bool ok = false;
    QVariant v;
    if (decimal) {
      const Decimal d = Decimal::fromString(t, &ok);
      // Bound as decimal text rather than as a double, so the comparison with b.price stays exact.
      v = d.toString();
    } else {
      v = t.toLongLong(&ok);
    }
    if (!ok) {
      out.error = QStringLiteral("请检查条件！");
      return;
    }
    where << term;
    params << v;
  };
  // Adds a case-insensitive containment test, or nothing for a blank box. The column name is
  // spliced into the statement, so pass fixed names here, never input.
  auto contains = [&](const QString& text, const QString& column) {
    if (text.trimmed().isEmpty()) return;
    where << column + QStringLiteral(" ilike ?");
    params << likeContains(text.trimmed());
  };
  // Without a warehouse or a department the join matches on book_id alone, and a book with several
  // inv_libup rows is listed once per row.
  if (!f.libNo.trimmed().isEmpty()) {
    bool ok = false;
    const int lib = f.libNo.trimmed().toInt(&ok);
    if (!ok) out.error = QStringLiteral("请检查条件！");
    join << QStringLiteral("a.lib_no = ?");
    joinParams << lib;
  }
  // The department is used twice, on the stock row and on the book itself, so its value goes into
  // both parameter lists.
  if (!f.storeNo.trimmed().isEmpty()) {
    join << QStringLiteral("a.store_no = ?");
    joinParams << f.storeNo.trimmed();
    where << QStringLiteral("b.store_no = ?");
    params << f.storeNo.trimmed();
  }
  // Two forms need two placeholders and two values. With any other number of forms the typed text
  // is matched as it stands.
  if (const QStringList forms = IsbnForms(f.isbn); forms.size() == 2) {
    // a scanned ISBN finds the book under either of its forms
    where << QStringLiteral("(b.isbn ilike ? or b.isbn ilike ?)");
    params << likeContains(forms.first()) << likeContains(forms.last());
  } else {
    contains(f.isbn, QStringLiteral("b.isbn"));
  }
  // bookTextContains gets the parameter list to add its own values, so this call has to keep its
  // place among the other terms.
  if (const QString word = f.nameOrInitials.trimmed(); !word.isEmpty())
    where << bookTextContains(bothLetters(word) ? BookText::Initials : BookText::Title, word, &params, QStringLiteral("b"));
  contains(f.busiClass, QStringLiteral("b.busi_class"));
  number(f.price, QStringLiteral("b.price = ?"), true);
  // The range is half-open: 100 and 200 list the book numbers 100 to 199. The stock range below
  // works the same way.
  number(f.idFrom, QStringLiteral("b.book_id >= ?"), false);
  number(f.idTo, QStringLiteral("b.book_id < ?"), false);
  contains(f.publish, QStringLiteral("b.publish"));
  contains(f.goodsClass, QStringLiteral("b.goods_class"));
  // A book without a stock row has a null a.lib and counts as zero here, so "below 1" lists it
  // too.
  number(f.stockFrom, QStringLiteral("coalesce(a.lib, 0) >= ?"), false);
  number(f.stockTo, QStringLiteral("coalesce(a.lib, 0) < ?"), false);
  contains(f.author, QStringLiteral("b.author"));
  // This tests the joined stock row in the where part, so a book without such a row drops out once
  // a position is given.
  contains(f.position, QStringLiteral("a.lib_position"));
  contains(f.selfNo, QStringLiteral("b.self_no"));
  // Without the right to see it, the cost discount is replaced by a null of the same name. The
  // result keeps its columns in either case, and lookups by field name go on working.
  out.sql = QStringLiteral(
                "select b.book_id, b.isbn, b.book_name, a.lib, b.publish, b.price, b.self_no, a.lib_position, "
                "b.sell_discount, b.name_jp, a.lib_no, b.author, b.publish_date, ") +
            (f.showCost ? QStringLiteral("a.discount") : QStringLiteral("null::numeric as discount")) +
            QStringLiteral(", b.build_time, b.pack, "
                "b.allowuse, b.isbn_class, b.retail_price, b.sell_price, a.lib_check, b.fst_lib, a.sts_time, "
                "b.store_no, b.lib_low "
                "from bas_bookinfo b left join inv_libup a on ") +
            join.join(QStringLiteral(" and ")) + QStringLiteral(" where ") + where.join(QStringLiteral(" and ")) +
            orderClause(f.order) + QStringLiteral(" limit ?");
  // Values are bound by position and the join stands before the where part in the statement, so
  // its values go first and the limit last.
  out.params = joinParams + params;
  out.params << limit;
  return out;
}

// ShowColumns walks this list, so its order is the order on screen. A field of the statement that
// is absent here stays hidden but can still be read from the record.
const QList<QPair<QString, QString>>& findBookColumns() {
  static const QList<QPair<QString, QString>> columns = {
      {QStringLiteral("isbn"), QStringLiteral("ISBN")},
      {QStringLiteral("book_name"), QStringLiteral("书名")},
      {QStringLiteral("lib"), QStringLiteral("库存")},
      {QStringLiteral("publish"), QStringLiteral("出版社")},
      {QStringLiteral("price"), QStringLiteral("定价")},
      {QStringLiteral("self_no"), QStringLiteral("自编码")},
      {QStringLiteral("lib_position"), QStringLiteral("货位号")},
      {QStringLiteral("sell_discount"), QStringLiteral("批销折扣")},
      {QStringLiteral("name_jp"), QStringLiteral("简拼")},
      {QStringLiteral("lib_no"), QStringLiteral("仓号")},
      {QStringLiteral("author"), QStringLiteral("作者")},
      {QStringLiteral("book_id"), QStringLiteral("内部序号")},
      {QStringLiteral("publish_date"), QStringLiteral("出版日期")},
      {QStringLiteral("discount"), QStringLiteral("折扣")},
      {QStringLiteral("build_time"), QStringLiteral("书目建立时间")}};
  return columns;
}

namespace {
// Prices shown with two decimals; the value itself stays exact.
class TwoDecimalsDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // A null or a value that is no number falls back to the default text instead of showing as a
  // zero price. A price of 12.5 shows as 12.50.
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    bool ok = false;
    const Decimal d = Decimal::fromVariant(value, &ok);
    if (!ok || value.isNull()) return QStyledItemDelegate::displayText(value, locale);
    return d.rounded(2).toString(2);
  }
};
}  // namespace

// An unknown kind gives an empty name, the same answer as a kind without a finder.
QString finderClassForKind(int kind) {
  const BillKindInfo* k = findBillKind(kind);
  return k ? k->finderClass : QString();
}

// Caller names match in any letter case: "billquery" gives TF_PubFindBill. An empty answer sends
// btnSelectClick on to pickHook.
QString queryWindowForCaller(const QString& caller) {
  static const QHash<QString, QString> windows = {
      {"BILLQUERY", "TF_PubFindBill"},  {"REPORT_SAL", "TFReport_Sal"},       {"HIREQUERY", "TF_PubFindHire"},
      {"REPORT_MEM", "TFReoprt_Mem"},   {"EXCHQUERY", "TF_PubFindExch"},      {"PURDISTRIB", "TF_PubpurDistribute"},
      {"SELLNUMBER", "TFanalySellnumber"}};
  return windows.value(caller.toUpper());
}

}  // namespace zandor::documents

using namespace zandor::documents;

namespace {
// Editable because Filter() reads the text and not the index: a typed fragment that is in no list
// still filters.
QComboBox* editableCombo(QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  return c;
}
// A box on a shared list, an empty row first for "any".
void fill(QComboBox* box, TLookupQuery* list, const QString& field, bool selectFirst) {
  BindLookup(box, list, field, true);
  // Index 0 is the empty row, so index 1 is the first real entry. A list that holds nothing but
  // the empty row stays on it.
  box->setCurrentIndex(selectFirst && box->count() > 1 ? 1 : 0);
}
}  // namespace

// Creates the boxes, the grid and its model, and connects them. Lists and rights wait for
// FormShow, because types and Caller are set after construction.
TF_PubFindBook::TF_PubFindBook(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_PubFindBook"));
  setWindowTitle(QStringLiteral("查找书目(模糊查找)(按住Ctrl键可多选)"));
  // Not modal, so the window that opened the finder can be used beside it.
  setModal(false);
  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  root->addLayout(grid);
  auto edit = [this](bool upper) {
    auto* e = new QLineEdit(this);
    // textEdited reports typing but not setText, so replacing the text here does not call this
    // handler again. setText moves the cursor to the end, hence the saved position.
    if (upper) connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      if (t != t.toUpper()) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
      }
    });
    return e;
  };
  edtBookName = edit(true);
  edtISBN = edit(true);
  EdtPrice = edit(false);
  // EdtMaxLib holds the lower bound of 内部序号 and EdtMinLib the upper one; EdtMaxLib1 and EdtMinLib1
  // do the same for 库存. Filter() relies on this pairing.
  EdtMaxLib = edit(false);
  EdtMinLib = edit(false);
  EdtSelfNo = edit(true);
  EdtAuthor = edit(true);
  EdtMaxLib1 = edit(false);
  EdtMinLib1 = edit(false);
  edt_position = edit(false);
  DBEdtNum = edit(false);
  cbxPub = editableCombo(this);
  cbxBusiClass = editableCombo(this);
  cbxorder = new QComboBox(this);
  cbxorder->addItems(findBookSortEntries());
  cbxLibno = editableCombo(this);
  cbxstore_no = editableCombo(this);
  cbxgoodsClass = editableCombo(this);
  cbxCount = new QCheckBox(QStringLiteral("显示合计"), this);
  cbxMulSel = new QCheckBox(QStringLiteral("允许多选"), this);
  const QList<QPair<const char*, QWidget*>> boxes = {
      {"商品或简拼", edtBookName}, {"条码", edtISBN},        {"单位", cbxPub},          {"零售价", EdtPrice},
      {"统计分类", cbxBusiClass},  {"排序", cbxorder},       {"内部序号>=", EdtMaxLib}, {"<", EdtMinLib},
      {"仓号", cbxLibno},          {"分部", cbxstore_no},    {"自编码", EdtSelfNo},     {"作者", EdtAuthor},
      {"商品类别", cbxgoodsClass}, {"库存>=", EdtMaxLib1},   {"<", EdtMinLib1},         {"货位号", edt_position},
      {"数量", DBEdtNum}};
  // Four pairs of label and box to a row: box 5 goes to row 1, columns 2 and 3. The seventeenth
  // box starts row 4, which leaves columns 4 and 5 there for the two check boxes.
  for (int i = 0; i < boxes.size(); ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(boxes[i].first), this), i / 4, (i % 4) * 2);
    grid->addWidget(boxes[i].second, i / 4, (i % 4) * 2 + 1);
  }
  grid->addWidget(cbxCount, 4, 4);
  grid->addWidget(cbxMulSel, 4, 5);

  btQry_findbook = new QSqlQueryModel(this);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setModel(btQry_findbook);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Enter in the grid and in the ISBN box is handled by eventFilter.
  DBGridEh1->installEventFilter(this);
  edtISBN->installEventFilter(this);
  root->addWidget(DBGridEh1, 1);
  lblFooter = new QLabel(this);
  root->addWidget(lblFooter);
  connect(cbxCount, &QCheckBox::toggled, this, &TF_PubFindBook::ShowFooter);
  auto* buttons = new QHBoxLayout;
  root->addLayout(buttons);
  btnQuery = new QPushButton(QStringLiteral("查找F2"), this);
  btnSelect = new QPushButton(QStringLiteral("选中F3"), this);
  btnClose = new QPushButton(QStringLiteral("退出F4"), this);
  btnAll = new QPushButton(QStringLiteral("全选F5"), this);
  auto* btnMulti = new QPushButton(QStringLiteral("&D多选"), this);
  btnQuery->setShortcut(Qt::Key_F2);
  btnSelect->setShortcut(Qt::Key_F3);
  btnClose->setShortcut(Qt::Key_F4);
  btnAll->setShortcut(Qt::Key_F5);
  for (QPushButton* b : {btnQuery, btnSelect, btnAll, btnMulti, btnClose}) {
    // Otherwise Enter in one of the dialog's boxes could press a button.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  // The picks are connected through connectValidated, and Enter in the grid goes through
  // runValidated; searching and closing use a plain connect. A new way to pick should follow the
  // picks.
  connectValidated(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connectValidated(btnAll, &QPushButton::clicked, this, &TF_PubFindBook::btnAllClick);
  connectValidated(btnMulti, &QPushButton::clicked, this, &TF_PubFindBook::PickSelected);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  connectValidated(DBGridEh1, &QTableView::doubleClicked, this, [this] { btnSelectClick(); });
  connect(cbxMulSel, &QCheckBox::toggled, this, [this](bool on) {
    DBGridEh1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
  // Unless 13-digit numbers are in use, an edited ISBN is replaced by what Ean13ToIsbn10 makes of
  // it. The setText does not raise textEdited, so this does not loop.
  connect(edtISBN, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (UseIsbn13()) return;
    const QString ten = Ean13ToIsbn10(t);
    if (ten != t) edtISBN->setText(ten);
  });
  resize(900, 560);
}

TF_PubFindBook::~TF_PubFindBook() = default;

// Refills the lists, which puts the filters back to their start: publisher and classes empty,
// warehouse and department on their first entry. types is read here, so it has to be set before
// the window is shown.
void TF_PubFindBook::FormShow() {
  const QString word = QStringLiteral("key_word");
  fill(cbxPub, DM().PublisherList(), QStringLiteral("shortname"), false);
  fill(cbxBusiClass, DM().DictList(QStringLiteral("BUSI_CLASS")), word, false);
  fill(cbxgoodsClass, DM().DictList(QStringLiteral("GOODS_CLASS")), word, false);
  fill(cbxLibno, DM().qryLib(), QStringLiteral("lib_no"), true);
  fill(cbxstore_no, DM().StoreList(), QStringLiteral("store_no"), true);
  const bool mayPick = types != zandor::EditState::Browse;
  btnSelect->setEnabled(mayPick);
  btnAll->setEnabled(mayPick);
  // Rows of an earlier search may still be in the grid, so the right is applied again. Before the
  // first search there is no such column and the index is -1.
  const int disc = btQry_findbook->record().indexOf(QStringLiteral("discount"));
  if (disc >= 0) DBGridEh1->setColumnHidden(disc, !HasRight(QStringLiteral("DISC_FIND")));
}

// Enter searches from the ISBN box and picks from the grid. Returning true consumes the key, so
// neither the widget nor the dialog acts on it as well.
bool TF_PubFindBook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == edtISBN) {
        btnQueryClick();
        return true;
      }
      if (watched == DBGridEh1) {
        runValidated([this] { btnSelectClick(); });
        return true;
      }
    }
  }
  return TRootNewFrm::eventFilter(watched, event);
}

// Copies the boxes as typed; trimming and number checks are left to findBookQuery. The quantity
// box is no filter and is read at the pick.
FindBookFilter TF_PubFindBook::Filter() const {
  FindBookFilter f;
  f.libNo = cbxLibno->currentText();
  f.storeNo = cbxstore_no->currentText();
  f.isbn = edtISBN->text();
  f.showCost = HasRight(QStringLiteral("DISC_FIND"));
  f.nameOrInitials = edtBookName->text();
  f.busiClass = cbxBusiClass->currentText();
  f.price = EdtPrice->text();
  f.idFrom = EdtMaxLib->text();
  f.idTo = EdtMinLib->text();
  f.publish = cbxPub->currentText();
  f.goodsClass = cbxgoodsClass->currentText();
  f.stockFrom = EdtMaxLib1->text();
  f.stockTo = EdtMinLib1->text();
  f.author = EdtAuthor->text();
  f.position = edt_position->text();
  f.selfNo = EdtSelfNo->text();
  f.order = cbxorder->currentText();
  return f;
}

// Runs the search and shows its rows; true also when nothing was found. A refused filter leaves
// the previous rows in the grid, a failed statement empties it.
bool TF_PubFindBook::btnQueryClick() {
  const FindBookSql s = findBookQuery(Filter(), kMaxRows);
  if (!s.error.isEmpty()) {
    ShowWarning(s.error);
    return false;
  }
  QSqlQuery q(zandor::db::main());
  // Numbers then arrive as text without passing through a double, which keeps prices exact. It has
  // to be set before exec to apply to this result.
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok = q.prepare(s.sql);
  for (int i = 0; ok && i < s.params.size(); ++i) q.bindValue(i, s.params[i]);
  ok = ok && q.exec();
  if (!ok) {
    zandor::db::logError(QStringLiteral("book finder"), q.lastError().text());
    // Without this the rows of the previous search would stay and could be picked as if they
    // answered this one.
    btQry_findbook->clear();
    ShowWarning(QStringLiteral("请检查条件！"));
    return false;
  }
  // The model may load rows in batches, so the rest is fetched at once: the footer and 全选 go by
  // rowCount and would otherwise miss rows.
  btQry_findbook->setQuery(std::move(q));
  while (btQry_findbook->canFetchMore()) btQry_findbook->fetchMore();
  ShowColumns();
  // Up to 1000 rows the stock sum is switched on, above that off, whatever the operator chose
  // before. setChecked calls ShowFooter only when the tick changes, hence the direct call after
  // it.
  cbxCount->setChecked(btQry_findbook->rowCount() <= 1000);
  ShowFooter();
  const int disc = btQry_findbook->record().indexOf(QStringLiteral("discount"));
  // Has to follow ShowColumns, which makes the listed columns visible again, the discount among
  // them.
  if (disc >= 0) DBGridEh1->setColumnHidden(disc, !HasRight(QStringLiteral("DISC_FIND")));
  // Column 0 is the hidden book_id, so the cursor goes to column 1, the ISBN. With a current row
  // set, 选中 works straight after a search.
  if (btQry_findbook->rowCount() > 0) DBGridEh1->setCurrentIndex(btQry_findbook->index(0, 1));
  return true;
}

// Hides the whole result first, then shows the fields of findBookColumns one by one in their
// order.
void TF_PubFindBook::ShowColumns() {
  const QSqlRecord rec = btQry_findbook->record();
  QHeaderView* header = DBGridEh1->horizontalHeader();
  // the statement's other fields serve the hand-over, not the operator
  for (int c = 0; c < rec.count(); ++c) DBGridEh1->setColumnHidden(c, true);
  int visual = 0;
  for (const auto& [field, caption] : zandor::documents::findBookColumns()) {
    const int c = rec.indexOf(field);
    if (c < 0) continue;
    btQry_findbook->setHeaderData(c, Qt::Horizontal, caption);
    DBGridEh1->setColumnHidden(c, false);
    // moveSection takes positions on screen, not field numbers, so the present place is looked up
    // anew after each move. visual advances only for fields that are in the result.
    header->moveSection(header->visualIndex(c), visual++);
  }
  const int price = rec.indexOf(QStringLiteral("price"));
  // Created on the first search and kept for later ones; the grid is its parent and frees it.
  if (price >= 0 && !DBGridEh1->itemDelegateForColumn(price))
    DBGridEh1->setItemDelegateForColumn(price, new TwoDecimalsDelegate(DBGridEh1));
}

// Counts and sums the loaded rows, so a search cut off at kMaxRows shows the totals of what is
// listed. A null stock adds zero.
void TF_PubFindBook::ShowFooter() {
  const int rows = btQry_findbook->rowCount();
  QString text = QStringLiteral("合计：") + QString::number(rows) + QStringLiteral("种");
  const int lib = btQry_findbook->record().indexOf(QStringLiteral("lib"));
  if (cbxCount->isChecked() && lib >= 0) {
    long long sum = 0;
    for (int r = 0; r < rows; ++r) sum += btQry_findbook->record(r).value(lib).toLongLong();
    text += QStringLiteral("  库存合计：") + QString::number(sum);
  }
  lblFooter->setText(text);
}

// Single picks, 全选 and 多选 all come through here. False means that nothing was handed over: Browse
// state, no valid row, no readable book_id, no receiver, or a receiver that refused.
bool TF_PubFindBook::btnSelectClick(int row) {
  if (types == zandor::EditState::Browse) return false;
  // Without a current row this gives -1 again, which the next test turns away.
  if (row < 0) row = DBGridEh1->currentIndex().row();
  if (row < 0 || row >= btQry_findbook->rowCount()) return false;
  const QSqlRecord rec = btQry_findbook->record(row);
  bool ok = false;
  const long long id = rec.value(QStringLiteral("book_id")).toLongLong(&ok);
  if (!ok) return false;
  if (DBEdtNum->text().trimmed().isEmpty()) DBEdtNum->setText(QStringLiteral("0"));
  // The quantity travels in the shared application state, not as an argument, so it is set before
  // the hand-over. Text that is no number counts as 0.
  AppState().SelectedBookQty = DBEdtNum->text().trimmed().toInt();
  // The window's own Caller goes before the shared one.
  const QString caller = Caller.isEmpty() ? AppState().FindBookCaller : Caller;
  const QString queryWindow = queryWindowForCaller(caller);
  // A query window takes precedence: when the caller names one, pickHook is not asked, even if
  // that window is not found.
  if (!queryWindow.isEmpty())
    return handToQueryWindow(queryWindow, id, rec.value(QStringLiteral("isbn")).toString(),
                             rec.value(QStringLiteral("book_name")).toString());
  if (!pickHook) return false;
  bool libOk = false;
  int lib = cbxLibno->currentText().trimmed().toInt(&libOk);
  // An empty or unreadable warehouse box hands over warehouse 1.
  if (!libOk) lib = 1;
  return pickHook(id, lib);
}

// Puts the id into the window's SelBookId property and the ISBN and title into its boxes, found by
// object name; a box the window lacks is skipped. Closes the finder afterwards, whereas a pick
// through pickHook leaves it open.
bool TF_PubFindBook::handToQueryWindow(const QString& windowClass, long long id, const QString& isbn,
                                       const QString& name) {
  QWidget* w = zandor::FindForm(windowClass);
  if (!w) return false;
  w->setProperty("SelBookId", id);
  // The bill query gets its two boxes disabled, so the text shown cannot drift from the id handed
  // over.
  const bool lock = windowClass == QStringLiteral("TF_PubFindBill");
  if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("edtISBN"))) {
    e->setText(isbn);
    if (lock) e->setEnabled(false);
  }
  if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("edtbook_name"))) {
    e->setText(name);
    if (lock) e->setEnabled(false);
  }
  close();
  return true;
}

// Passes each row by number, so the grid's selection plays no part. Returns how many were taken,
// not how many were listed.
int TF_PubFindBook::btnAllClick() {
  if (types == zandor::EditState::Browse) return 0;
  int n = 0;
  for (int row = 0; row < btQry_findbook->rowCount(); ++row)
    if (btnSelectClick(row)) ++n;
  return n;
}

// Browse state needs no test here, since btnSelectClick refuses each row itself.
int TF_PubFindBook::PickSelected() {
  return PickSelectedRows(DBGridEh1, [this](int row) { return btnSelectClick(row); });
}

TF_PubFindBook1::TF_PubFindBook1(QWidget* parent) : TF_PubFindBook(parent) {
  setWindowTitle(QStringLiteral("查书（批销单）"));
  // beside its bill, above the other windows
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
}

// The base constructor runs first and sets its own title, which this one then replaces. The object
// name stays F_PubFindBook for these classes too.
#define ZANDOR_BILL_FINDER_CAPTION(N, CAPTION)                                        \
  TF_PubFindBook##N::TF_PubFindBook##N(QWidget* parent) : TF_PubFindBook1(parent) { \
    setWindowTitle(QStringLiteral(CAPTION));                                          \
  }
// The numbers have to agree with the class list in the header and the registrations below; a new
// finder needs an entry in all three.
ZANDOR_BILL_FINDER_CAPTION(2, "查书(销售退货单)")
ZANDOR_BILL_FINDER_CAPTION(3, "查书(销售收订单)")
ZANDOR_BILL_FINDER_CAPTION(4, "查书(租借单)")
ZANDOR_BILL_FINDER_CAPTION(5, "查书(采购进货单)")
ZANDOR_BILL_FINDER_CAPTION(6, "查书(采购报订单)")
ZANDOR_BILL_FINDER_CAPTION(7, "查书(采购退货单)")
ZANDOR_BILL_FINDER_CAPTION(8, "查书(调拨单)")
ZANDOR_BILL_FINDER_CAPTION(9, "查书(盘点单)")
ZANDOR_BILL_FINDER_CAPTION(10, "查书(入库单)")
ZANDOR_BILL_FINDER_CAPTION(11, "查书(出库单)")
#undef ZANDOR_BILL_FINDER_CAPTION

void registerBookFinders() {
  using zandor::registerForm;
  registerForm(QStringLiteral("TF_PubFindBook"), [](QWidget* o) { return new TF_PubFindBook(o); });
  registerForm(QStringLiteral("TF_PubFindBook1"), [](QWidget* o) { return new TF_PubFindBook1(o); });
// #N turns the number into text, so 2 registers the name "TF_PubFindBook2" for the class of that
// name.
#define ZANDOR_REGISTER_FINDER(N) \
  registerForm(QStringLiteral("TF_PubFindBook" #N), [](QWidget* o) { return new TF_PubFindBook##N(o); });
  ZANDOR_REGISTER_FINDER(2)
  ZANDOR_REGISTER_FINDER(3)
  ZANDOR_REGISTER_FINDER(4)
  ZANDOR_REGISTER_FINDER(5)
  ZANDOR_REGISTER_FINDER(6)
  ZANDOR_REGISTER_FINDER(7)
  ZANDOR_REGISTER_FINDER(8)
  ZANDOR_REGISTER_FINDER(9)
  ZANDOR_REGISTER_FINDER(10)
  ZANDOR_REGISTER_FINDER(11)
#undef ZANDOR_REGISTER_FINDER
}
