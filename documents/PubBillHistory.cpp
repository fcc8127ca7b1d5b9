/*
 * Finds and shows the trade lines of one book. A table of history kinds pairs each kind with a
 * line source and a condition; billHistoryQuery wraps the source as subquery h and writes each
 * filter against it. The window gathers the filter from its controls, checks the kind's right,
 * binds the values and hands the executed query to Qry_History, which the grid, the export and the
 * report read. A kind is known by its position in kEntries, which is also the position of its
 * radio button. Book, party and kind are set before the query runs; the stock label has a query of
 * its own.
 */
#include "documents/PubBillHistory.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "documents/BillPrinting.h"
#include "platform/report/ReportEngine.h"

namespace zandor::documents {
namespace {

// The join a kind reads from. Kinds that share a source differ by their condition: purchases and
// purchase returns both read PurLoad and are told apart by the sign of number.
enum Source { PurLoad, PurOrder, SalSell, SalOrder, Check, Exch };

// Each line source with the columns the window shows; the party and the
// warehouse come from the header where the line has none.
QString sourceSql(Source s) {
  // The six statements return the same fifteen column names, because the outer select, the
  // conditions in kEntries and the filters address them as h.column whichever source is used. A
  // column the source lacks is a null cast to its type. A column newly used outside must therefore
  // be added to every case.
  switch (s) {
    // The left join keeps a bill whose client_id has no row in bas_provide, with a null name; the
    // inner join to the master drops a line that has no header.
    case PurLoad:
      return QStringLiteral(
          "select m.order_date, m.client_id, p.name, m.order_no, d.number, d.discount, d.price, m.remark, "
          "d.fint4 as seq_no, d.book_id, m.ctype, coalesce(d.lib_no, m.lib_no) as lib_no, null::text as member_id, "
          "null::smallint as outlib_no, null::smallint as inlib_no "
          "from pur_loaddetail d join pur_loadmaster m on m.order_no = d.order_no "
          "left join bas_provide p on p.client_no = m.client_id");
    case PurOrder:
      return QStringLiteral(
          "select m.order_date, m.client_id, p.name, m.order_no, d.number, d.discount, d.price, m.remark, "
          "d.seq_no, d.book_id, null::text as ctype, d.lib_no, null::text as member_id, "
          "null::smallint as outlib_no, null::smallint as inlib_no "
          "from pur_orderdetail d join pur_ordermaster m on m.order_no = d.order_no "
          "left join bas_provide p on p.client_no = m.client_id");
    case SalSell:
      return QStringLiteral(
          "select m.order_date, m.client_id, c.name, m.order_no, d.number, d.discount, d.price, m.remark, "
          "d.fint4 as seq_no, d.book_id, m.ctype, coalesce(d.lib_no, m.lib_no) as lib_no, m.member_id, "
          "null::smallint as outlib_no, null::smallint as inlib_no "
          "from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
          "left join bas_client c on c.client_no = m.client_id");
    case SalOrder:
      return QStringLiteral(
          "select m.order_date, m.client_id, c.name, m.order_no, d.number, d.discount, d.price, m.remark, "
          "d.seq_no, d.book_id, null::text as ctype, d.lib_no, null::text as member_id, "
          "null::smallint as outlib_no, null::smallint as inlib_no "
          "from sal_orderdetail d join sal_ordermaster m on m.order_no = d.order_no "
          "left join bas_client c on c.client_no = m.client_id");
    case Check:
      return QStringLiteral(
          "select m.order_date, m.client_id, null::text as name, m.order_no, d.number, d.discount, d.price, "
          "m.remark, d.fint4 as seq_no, d.book_id, null::text as ctype, m.lib_no, null::text as member_id, "
          "null::smallint as outlib_no, null::smallint as inlib_no "
          "from inv_checkdetail1 d join inv_check m on m.order_no = d.order_no");
    // A transfer has two warehouses, so lib_no is null here and a filter on it would match
    // nothing; billHistoryQuery compares outlib_no or inlib_no instead.
    case Exch:
      return QStringLiteral(
          "select m.order_date, m.client_id, null::text as name, m.order_no, d.number, d.discount, d.price, "
          "m.remark, d.fint4 as seq_no, d.book_id, null::text as ctype, null::smallint as lib_no, "
          "null::text as member_id, m.outlib_no, m.inlib_no "
          "from inv_exchdetail d join inv_exchmaster m on m.order_no = d.order_no");
  }
  return {};
}

// One history kind: its label, its source, the narrowing condition and the right that
// btnQueryClick checks.
struct Entry {
  const char* name;
  Source source;
  // SQL joined to the other conditions with "and"; empty when the source needs no narrowing. It
  // must name columns through h and hold no placeholder, since no value is bound for it.
  const char* condition;
  const char* right;
};
// The order is fixed by its users: the radio buttons, billHistoryRight, the entry argument of
// ShowLineBookHistory and the constants below all count positions here. A row inserted in the
// middle shifts them, so a new kind is simplest to add at the end.
const Entry kEntries[] = {
    {"进货", PurLoad, "h.number >= 0 and h.ctype <> 'O'", "PUR_LOADING_IN"},
    {"报订", PurOrder, "", "PUR_ORDER_IN"},
    {"进货退货", PurLoad, "h.number < 0 and h.ctype <> 'O'", "PUR_REJECT_IN"},
    {"批销", SalSell, "h.number >= 0 and h.ctype in ('R', 'L')", "SAL_SELL_IN"},
    {"收订", SalOrder, "", "SAL_ORDER_IN"},
    {"批销退货", SalSell, "h.number < 0 and h.ctype in ('R', 'L')", "SAL_REJECT_IN"},
    {"零售", SalSell, "h.ctype = 'T' and h.client_id = '1'", "SAL_RETAIL_IN"},
    {"盘点", Check, "", "INV_PD"},
    {"调拨调出", Exch, "", "INV_EXCH_IN"},
    {"调拨调入", Exch, "", "INV_EXCH_IN"},
    {"进,进退", PurLoad, "h.ctype <> 'O'", "PUR_REJECT_IN"},
    {"批,批退", SalSell, "h.ctype in ('R', 'L')", "SAL_REJECT_IN"},
    {"其他入库", PurLoad, "h.ctype = 'O'", ""},
    {"其他出库", SalSell, "h.ctype = 'O'", ""},
};
constexpr int kEntryCount = int(sizeof(kEntries) / sizeof(kEntries[0]));
// Positions in kEntries of the kinds that billHistoryQuery treats specially; they have to move
// with their rows. Counting from 0, 零售 is 6 and 盘点 is 7.
constexpr int kRetail = 6, kCheck = 7, kExchOut = 8, kExchIn = 9;

}  // namespace

QStringList billHistoryNames() {
  QStringList out;
  for (const Entry& e : kEntries) out << QString::fromUtf8(e.name);
  return out;
}

QString billHistoryRight(int entry) {
  // An entry outside the table gives the same empty text as a kind that needs no right.
  // btnQueryClick passes a radio button position, which lies inside the table.
  return entry >= 0 && entry < kEntryCount ? QString::fromLatin1(kEntries[entry].right) : QString();
}

BillHistorySql billHistoryQuery(const BillHistoryFilter& f) {
  // Clamping keeps the table access in bounds: -1 reads row 0.
  const Entry& e = kEntries[std::clamp(f.entry, 0, kEntryCount - 1)];
  // where and params grow in step. The placeholders are positional, so each condition with a
  // question mark must be followed at once by its value, in the same order.
  QStringList where = {QStringLiteral("h.book_id = ?")};
  QVariantList params = {f.bookId};
  if (*e.condition) where << QString::fromUtf8(e.condition);
  if (f.from.isValid()) {
    where << QStringLiteral("h.order_date >= ?");
    params << QDateTime(f.from, QTime(0, 0));
  }
  if (f.to.isValid()) {
    where << QStringLiteral("h.order_date < ?");
    // The bound is midnight after the last day, so a bill written at 23:59 on f.to is still
    // included; comparing with f.to itself would lose that whole day.
    params << QDateTime(f.to.addDays(1), QTime(0, 0));
  }
  // "全部单位" keeps every row, with or without a party; a retail bill's
  // party is its member
  if (!f.allParties && f.entry != kCheck && f.entry != kExchOut && f.entry != kExchIn) {
    where << (f.entry == kRetail ? QStringLiteral("h.member_id = ?") : QStringLiteral("h.client_id = ?"));
    // With allParties off, an empty party is still bound and matches only rows whose code is
    // empty. Stock checks and transfers never get this condition.
    params << f.party.trimmed();
  }
  // Order kinds get no warehouse condition, whatever f.libNo holds. The two transfer kinds share
  // source and condition and differ only here: warehouse 3 becomes outlib_no = 3 for 调拨调出 and
  // inlib_no = 3 for 调拨调入, and with no warehouse both list the same rows.
  if (!f.libNo.trimmed().isEmpty() && e.source != PurOrder && e.source != SalOrder) {
    where << (f.entry == kExchOut ? QStringLiteral("h.outlib_no = ?")
              : f.entry == kExchIn ? QStringLiteral("h.inlib_no = ?")
                                   : QStringLiteral("h.lib_no = ?"));
    params << f.libNo.trimmed().toInt();
  }
  BillHistorySql s;
  // The column order is the order of the captions in btnQueryClick, so both change together.
  // deprice is the price after discount to four decimals: 19.99 at 0.855 is 17.09145 and shows as
  // 17.0915.
  s.sql = QStringLiteral("select h.order_date, h.client_id, h.name, h.order_no, h.number, h.discount, h.price, "
                         "round(h.price * h.discount, 4) as deprice, h.remark, h.seq_no from (") +
          sourceSql(e.source) + QStringLiteral(") h where ") + where.join(QStringLiteral(" and ")) +
          QStringLiteral(" order by h.order_date, h.order_no, h.seq_no");
  s.params = params;
  return s;
}

}  // namespace zandor::documents

using namespace zandor::documents;

TFPubBillHistory::TFPubBillHistory(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FPubBillHistory"));
  setWindowTitle(QStringLiteral("历史查询"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  auto* root = new QVBoxLayout(this);
  auto* info = new QHBoxLayout;
  root->addLayout(info);
  ST_BookName = new QLabel(this);
  ST_ISBN = new QLabel(this);
  St_Publish = new QLabel(this);
  // Hidden, yet SetBook still fills it, so the publisher stays available as its text.
  St_Publish->hide();
  ST_Lib = new QLabel(this);
  info->addWidget(new QLabel(QStringLiteral("商品名称"), this));
  info->addWidget(ST_BookName);
  info->addWidget(new QLabel(QStringLiteral("条码"), this));
  info->addWidget(ST_ISBN);
  info->addWidget(new QLabel(QStringLiteral("各仓总库存："), this));
  info->addWidget(ST_Lib);
  auto* kinds = new QGridLayout;
  root->addLayout(kinds);
  const QStringList names = billHistoryNames();
  for (int i = 0; i < names.size(); ++i) {
    auto* r = new QRadioButton(names[i], this);
    RadioBillName << r;
    // Seven buttons to a row: button 9 lands in row 1, column 2.
    kinds->addWidget(r, i / 7, i % 7);
  }
  // One button is checked from the start, so entry() has a choice to report before the user
  // clicks.
  RadioBillName.first()->setChecked(true);
  auto* cond = new QHBoxLayout;
  root->addLayout(cond);
  FromDateCheck = new QCheckBox(this);
  ToDateCheck = new QCheckBox(this);
  FromDateCheck->setChecked(true);
  ToDateCheck->setChecked(true);
  FromDate = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-180), this);
  ToDate = new QDateTimeEdit(QDateTime::currentDateTime(), this);
  cbx_client = new QCheckBox(QStringLiteral("全部单位"), this);
  cbxLibno = new QComboBox(this);
  cbxLibno->setToolTip(QStringLiteral("调拨为调出仓"));
  for (QWidget* w : std::initializer_list<QWidget*>{FromDateCheck, FromDate, ToDateCheck, ToDate, cbx_client})
    cond->addWidget(w);
  cond->addWidget(new QLabel(QStringLiteral("仓号"), this));
  cond->addWidget(cbxLibno);
  Qry_History = new QSqlQueryModel(this);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setModel(Qry_History);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  root->addWidget(DBGridEh1, 1);
  auto* buttons = new QHBoxLayout;
  root->addLayout(buttons);
  btnQuery = new QPushButton(QStringLiteral("&Q查询"), this);
  btnExport = new QPushButton(QStringLiteral("&E导出"), this);
  btnPrint = new QPushButton(QStringLiteral("&P打印"), this);
  btnClose = new QPushButton(QStringLiteral("&C关闭"), this);
  for (QPushButton* b : {btnQuery, btnExport, btnPrint, btnClose}) {
    // Without this, Enter in a dialog could press one of these buttons.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // Connected after ST_Lib exists, because filling the box below can already change its text and
  // run ShowStock, which writes to that label.
  connect(cbxLibno, &QComboBox::currentTextChanged, this, [this] { ShowStock(); });
  BindLookup(cbxLibno, DM().qryLib(), QStringLiteral("lib_no"), true);
  // findText gives -1 when the default warehouse is not in the list; the first item is taken then.
  cbxLibno->setCurrentIndex(std::max(0, cbxLibno->findText(AppState().DefaultLibNo)));
  cbxLibno->setEnabled(!HasRight(QStringLiteral("SYS_LIBNO_EDIT")));
  resize(860, 480);
}

TFPubBillHistory::~TFPubBillHistory() = default;

void TFPubBillHistory::SetBook(qlonglong bookId, const QString& publish, const QString& bookName,
                               const QString& isbn) {
  BookId = bookId;
  St_Publish->setText(publish);
  ST_BookName->setText(bookName);
  ST_ISBN->setText(isbn);
  ShowStock();
}

// Party is used only while the box is unticked; btnQueryClick reads the box again at each query.
void TFPubBillHistory::SetParty(const QString& party, bool allParties) {
  Party = party;
  cbx_client->setChecked(allParties);
}

void TFPubBillHistory::SetBillType(int e) {
  // A position outside the list is ignored and keeps the present choice, which is how the default
  // of -1 leaves the first kind checked.
  if (e >= 0 && e < RadioBillName.size()) RadioBillName[e]->setChecked(true);
}

int TFPubBillHistory::entry() const {
  for (int i = 0; i < RadioBillName.size(); ++i)
    if (RadioBillName[i]->isChecked()) return i;
  return 0;
}

void TFPubBillHistory::FormShow() { ShowStock(); }

void TFPubBillHistory::ShowStock() {
  TbtAdoQuery q;
  // sum over no rows is null; coalesce turns that into 0 for a book without stock rows.
  QString sql = QStringLiteral("select coalesce(sum(lib), 0) as countlib from vwbookinfo where book_id = ?");
  QVariantList params = {BookId};
  bool ok = false;
  const int lib = cbxLibno->currentText().trimmed().toInt(&ok);
  // An empty box does not convert to a number, so the condition is left out and the stock of all
  // warehouses is added up.
  if (ok) {
    sql += QStringLiteral(" and lib_no = ?");
    params << lib;
  }
  if (!q.OpenSQL(sql, params)) {
    ST_Lib->setText(QStringLiteral("请检查网络!"));
    return;
  }
  ST_Lib->setText(q.eof() ? QStringLiteral("0") : q.str(QStringLiteral("countlib")));
}

bool TFPubBillHistory::btnQueryClick() {
  const int e = entry();
  const QString right = billHistoryRight(e);
  if (!right.isEmpty() && !CheckRight(right)) return false;
  BillHistoryFilter f;
  f.entry = e;
  f.bookId = BookId;
  f.party = Party;
  f.allParties = cbx_client->isChecked();
  // Only the date part is passed on; the time shown in the editor has no effect. An unticked box
  // leaves the date null, which means no bound on that side.
  if (FromDateCheck->isChecked()) f.from = FromDate->date();
  if (ToDateCheck->isChecked()) f.to = ToDate->date();
  f.libNo = cbxLibno->currentText();
  const BillHistorySql s = billHistoryQuery(f);
  QSqlQuery q(zandor::db::main());
  // Set before the query runs: exact numeric columns then arrive as text rather than being rounded
  // through a double.
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  bool ok = q.prepare(s.sql);
  // Binding and execution are skipped once prepare fails, so lastError still holds the reason from
  // prepare.
  for (int i = 0; ok && i < s.params.size(); ++i) q.bindValue(i, s.params[i]);
  ok = ok && q.exec();
  LastSql = s.sql;
  if (!ok) {
    zandor::db::logError(QStringLiteral("trade history"), q.lastError().text());
    // Drops the previous result, so rows of another kind do not stay under the newly chosen
    // button.
    Qry_History->clear();
    ShowError(QStringLiteral("系统数据出错:") + zandor::db::redactSql(s.sql));
    return false;
  }
  // The model takes over the executed query. It may load rows in batches, so the loop after this
  // fetches the rest; otherwise export and print could see only the first batch.
  Qry_History->setQuery(std::move(q));
  while (Qry_History->canFetchMore()) Qry_History->fetchMore();
  static const char* captions[] = {"开单时间", "编码", "对方单位", "单号", "数量", "折扣", "价格", "折后价", "整单备注", "明细序号"};
  for (int c = 0; c < 10 && c < Qry_History->columnCount(); ++c)
    Qry_History->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(captions[c]));
  return true;
}

bool TFPubBillHistory::btnExportClick() {
  if (!CheckAdmin(AppState().OperatorID)) return false;
  return ExportGrid(DBGridEh1, QStringLiteral("历史查询"));
}

bool TFPubBillHistory::btnPrintClick() {
  zandor::platform::ReportEngine engine;
  QString error;
  if (!engine.loadTemplate(zandor::documents::templateFolder(), QStringLiteral("历史查询报表"), &error)) {
    ShowMsgBox(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
               QStringLiteral("安装打印机"), 0);
    return false;
  }
  // by the query's column names; the grid's titles are captions
  QHash<QString, int> fields;
  // The record keeps the SQL column names, while setHeaderData changed only the titles shown, so
  // the template can address a field such as deprice whatever its caption says.
  const QSqlRecord columns = Qry_History->record();
  for (int c = 0; c < columns.count(); ++c) fields.insert(columns.fieldName(c), c);
  engine.setDataset(QStringLiteral("history"), std::make_shared<zandor::platform::ModelDataset>(Qry_History, fields));
  engine.setDataset(QStringLiteral("params"),
                    std::make_shared<zandor::platform::TableDataset>(zandor::platform::TableDataset::fromRecord(
                        {{QStringLiteral("pam_isbn"), ST_ISBN->text()},
                         {QStringLiteral("pam_bookname"), ST_BookName->text()}})));
  return zandor::documents::ShowReport(engine, this) != zandor::platform::PrintResult::Failed;
}

void registerBillHistory() {
  zandor::registerForm(QStringLiteral("TFPubBillHistory"), [](QWidget* o) { return new TFPubBillHistory(o); });
}

// Runs the query before the modal window opens, so the rows are there at once. The query's result
// is not looked at: without the right, or after an error, the window still opens with an empty
// grid, and the function returns true.
bool ShowLineBookHistory(QWidget* parent, const QSqlRecord& line, int entry) {
  if (line.isEmpty() || line.value(QStringLiteral("book_id")).isNull()) {
    ShowWarning(QStringLiteral("请选择书目！"));
    return false;
  }
  TFPubBillHistory h(parent);
  h.SetBook(line.value(QStringLiteral("book_id")).toLongLong(), line.value(QStringLiteral("publish")).toString(),
            line.value(QStringLiteral("book_name")).toString(), line.value(QStringLiteral("isbn")).toString());
  h.SetParty(QString(), true);
  h.SetBillType(entry);
  h.btnQueryClick();
  h.exec();
  return true;
}
