/*
 * Base window for master data: a paged list on one side, the selected record in bound controls on
 * the other. OpenQuery() counts the rows and loadPage() shows one page; the current row's key then
 * drives LoadRecord(), which reads the record into buffer_ and keeps a copy in original_. While
 * editing_ is set the list is locked and control changes flow back into buffer_, until
 * SaveRecord() writes the differences in one transaction. Field types come from shape_, which
 * OpenQuery() or BeginInsert() must have filled before records are read or written.
 */
#include "foundation/MDL_BasFrm.h"

#include "foundation/AreaPicker.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/Busy.h"
#include "foundation/CaptionKeys.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/QueryDialog.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "platform/report/ReportEngine.h"

namespace {

const QString kChoose = QStringLiteral("请选择");
const QString kRetiredInstead = QStringLiteral(
    "这条资料已发往连锁的其他分店，那里的库存和单据可能用到它，所以没有删除，只是停用了："
    "开单和选择时不再出现，已有的单据照常显示。");

// The shortcut works only while the focus is in owner or one of its children, so several open
// windows can use the same key without a clash. That context needs the action to be added to
// owner, even when it also sits on a toolbar.
QAction* makeAction(QWidget* owner, const QString& text, const QKeySequence& key = {}) {
  auto* a = new QAction(text, owner);
  if (!key.isEmpty()) a->setShortcut(key);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  owner->addAction(a);
  return a;
}

bool isNumericType(int id) {
  switch (id) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Float: case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

bool isIntegerType(int id) { return isNumericType(id) && id != QMetaType::Float && id != QMetaType::Double; }

// `scale`: the decimals of a numeric column (-1 when unknown: then the
// decimals of the exact text the database gave). Amounts (two decimals)
// show both decimals, as money does everywhere ("73.50", not "73.5").
QString displayText(const QVariant& v, int typeId, int scale = -1) {
  if (v.isNull() || !v.isValid()) return {};
  // With no known scale the decimals are counted in the text: "73.50" has its point at 2 and a
  // length of 5, so 5 - 2 - 1 = 2. The count is used only in the numeric branch, so a point in
  // ordinary text does no harm.
  if (scale < 0 && v.typeId() == QMetaType::QString) {
    const QString t = v.toString().trimmed();
    const qsizetype point = t.indexOf(u'.');
    if (point >= 0) scale = static_cast<int>(t.size() - point - 1);
  }
  if (typeId == QMetaType::QDate) return zandor::formatDate(v.toDate());
  if (typeId == QMetaType::QDateTime) {
    const QDateTime dt = v.toDateTime();
    // A time of exactly midnight is taken as a plain date and shown without its time.
    return dt.time() == QTime(0, 0) ? zandor::formatDate(dt.date()) : zandor::formatDateTime(dt);
  }
  if (isNumericType(typeId)) {
    bool ok = false;
    const Decimal d = Decimal::fromVariant(v, &ok);
    if (!ok) return v.toString();
    return zandor::formatNumber(d, scale);
  }
  return v.toString();
}

// Tries the formats from the most to the least detailed, and a format must match the whole text:
// "2024/1/5" fails the two-digit patterns and is read by yyyy/M/d. A date without a time becomes
// midnight. The result can be invalid, so callers must test it.
QDateTime parseDateTime(const QString& text) {
  const QString t = text.trimmed();
  for (const char* f : {"yyyy/MM/dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm", "yyyy-MM-dd HH:mm",
                        "yyyy/MM/dd", "yyyy-MM-dd", "yyyy/M/d", "yyyy-M-d", "yyyyMMdd"}) {
    QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
    if (dt.isValid()) return dt;
  }
  const QDateTime iso = QDateTime::fromString(t, Qt::ISODateWithMs);
  return iso;
}

}  // namespace

// SaveRecord() puts this after 新增 or 修改 in its log row, so kind 27 logs 新增图书资料. A kind without a
// name logs the bare verb.
QString TMDL_BasFrm::DataKindLogText(int kind) {
  switch (kind) {
    case 17: return QStringLiteral("部门资料");
    case 18: return QStringLiteral("人员资料");
    case 19: return QStringLiteral("会员资料");
    case 20: return QStringLiteral("客户资料");
    case 21: return QStringLiteral("供应商资料");
    case 24: return QStringLiteral("仓库资料");
    case 26: return QStringLiteral("出版社资料");
    case 27: return QStringLiteral("图书资料");
    default: return {};
  }
}

// list_ has to exist before buildUi() runs, since the table view takes it as its model there.
TMDL_BasFrm::TMDL_BasFrm(QWidget* parent) : TRootFrm(parent), list_(new QSqlQueryModel(this)) {
  buildUi();
  acSave->setEnabled(false);
  asCancelDS->setEnabled(false);
}

TMDL_BasFrm::~TMDL_BasFrm() = default;

void TMDL_BasFrm::buildUi() {
  auto* root = new QVBoxLayout(this);
  ToolBar1 = new QToolBar(this);
  root->addWidget(ToolBar1);
  acInsert = makeAction(this, QStringLiteral("增加&A"), QKeySequence(Qt::CTRL | Qt::Key_A));
  acEdit = makeAction(this, QStringLiteral("修改&M"), QKeySequence(Qt::CTRL | Qt::Key_M));
  acDelete = makeAction(this, QStringLiteral("删除&D"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  acDelete->setEnabled(false);
  acSave = makeAction(this, QStringLiteral("保存&S"), QKeySequence(Qt::CTRL | Qt::Key_S));
  asCancelDS = makeAction(this, QStringLiteral("取消&Z"), QKeySequence(Qt::CTRL | Qt::Key_E));
  acPrior = makeAction(this, QStringLiteral("前条&L"), QKeySequence(Qt::CTRL | Qt::Key_L));
  acNext = makeAction(this, QStringLiteral("后条&N"), QKeySequence(Qt::CTRL | Qt::Key_N));
  acRefresh = makeAction(this, QStringLiteral("刷新&R"), QKeySequence(Qt::CTRL | Qt::Key_R));
  acSearch = makeAction(this, QStringLiteral("查询&F"), QKeySequence(Qt::CTRL | Qt::Key_F));
  acPrint = makeAction(this, QStringLiteral("打印&P"), QKeySequence(Qt::CTRL | Qt::Key_P));
  acExcel = makeAction(this, QStringLiteral("输出&O"), QKeySequence(Qt::CTRL | Qt::Key_O));
  acReturn = makeAction(this, QStringLiteral("关闭&Q"), QKeySequence(Qt::ALT | Qt::Key_F4));
  acSelectArea = makeAction(this, QStringLiteral("地区选取"));
  // Kept for the shortcut and the names the descendants know; they do nothing
  // here (F1 is taken by the window, so it does not reach the main window).
  acHelp = makeAction(this, QStringLiteral("帮助&H"), QKeySequence(Qt::Key_F1));
  acFreeze = makeAction(this, QStringLiteral("冻结"));
  acUnfreeze = makeAction(this, QStringLiteral("解冻"));
  acVoid = makeAction(this, QStringLiteral("作废"));
  for (QAction* a : {acInsert, acEdit, acDelete, acSave, asCancelDS, acPrior, acNext, acRefresh, acSearch, acPrint,
                     acExcel})
    ToolBar1->addAction(a);

  PopupMenu1Tool = new QMenu(this);
  N1excel = PopupMenu1Tool->addAction(QStringLiteral("从excel导入数据"));
  N1excel->setVisible(false);
  excel1in = PopupMenu1Tool->addAction(QStringLiteral("excel模版参考"));
  auto* excelButton = new QToolButton(this);
  excelButton->setText(QStringLiteral("导入"));
  excelButton->setMenu(PopupMenu1Tool);
  excelButton->setPopupMode(QToolButton::InstantPopup);
  ToolBar1->addWidget(excelButton);
  ToolBar1->addAction(acReturn);

  // Takes a pointer to a member and runs it inside runValidated(). The generic parameter lets it
  // accept the void methods as well as acSaveExecute(), whose bool result is dropped here.
  auto guard = [this](QAction* a, auto fn) {
    connect(a, &QAction::triggered, this, [this, fn] { runValidated([this, fn] { (this->*fn)(); }); });
  };
  guard(acInsert, &TMDL_BasFrm::acInsertExecute);
  guard(acEdit, &TMDL_BasFrm::acEditExecute);
  guard(acSave, &TMDL_BasFrm::acSaveExecute);
  guard(asCancelDS, &TMDL_BasFrm::asCancelDSExecute);
  guard(acDelete, &TMDL_BasFrm::acDeleteExecute);
  guard(acPrior, &TMDL_BasFrm::acPriorExecute);
  guard(acNext, &TMDL_BasFrm::acNextExecute);
  guard(acRefresh, &TMDL_BasFrm::acRefreshExecute);
  guard(acSearch, &TMDL_BasFrm::acSearchExecute);
  guard(acPrint, &TMDL_BasFrm::acPrintExecute);
  guard(acExcel, &TMDL_BasFrm::acExcelExecute);
  guard(acSelectArea, &TMDL_BasFrm::SelectArea);
  guard(N1excel, &TMDL_BasFrm::N1excelClick);
  guard(excel1in, &TMDL_BasFrm::excel1inClick);
  // Goes through closeEvent(), so the button gets the same question about unsaved data as the
  // window's own close.
  connect(acReturn, &QAction::triggered, this, &QWidget::close);

  auto* head = new QHBoxLayout;
  root->addLayout(head);
  lblTitle = new QLabel(this);
  lblRecordCount = new QLabel(QStringLiteral("记录数(点击刷新)"), this);
  lblPage = new QLabel(this);
  cbxAutoAdd = new QCheckBox(QStringLiteral("保存后自动新增"), this);
  cbxAutoAdd->hide();
  head->addWidget(lblTitle, 1);
  head->addWidget(cbxAutoAdd);
  head->addWidget(lblRecordCount);
  head->addWidget(lblPage);

  auto* split = new QSplitter(this);
  root->addWidget(split, 1);
  DBGridEh1 = new QTableView(split);
  // The view gets its model once and loadPage() refills that same model. setModel() creates a new
  // selection model, so setting another model later would cut the currentRowChanged connection
  // made below.
  DBGridEh1->setModel(list_);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pnlControl = new QWidget(split);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { runValidated([this] { currentRowChanged(); }); });
}

// --- record buffer ------------------------------------------------------------

QStringList TMDL_BasFrm::TableColumns() const {
  QStringList out;
  for (int i = 0; i < shape_.count(); ++i) out << shape_.fieldName(i).toLower();
  return out;
}

// Before shape_ is filled this is false for any name, and checks that depend on a column are then
// skipped.
bool TMDL_BasFrm::HasField(const QString& field) const { return shape_.indexOf(field.toLower()) >= 0; }

QVariant TMDL_BasFrm::FieldValue(const QString& field) const { return buffer_.value(field.toLower()); }

// All bound controls are rewritten from buffer_, not just the one for this field. Input typed
// during an edit survives because the handlers from BindField() have already stored it.
void TMDL_BasFrm::SetFieldValue(const QString& field, const QVariant& value) {
  buffer_.insert(field.toLower(), normalize(field, value));
  LoadControls();
}

// Read from the list row, not from buffer_. The result is invalid when no row is current or the
// list's SQL does not select the key column; a NULL key is valid but null, which is why callers
// test both.
QVariant TMDL_BasFrm::CurrentKey() const {
  const QModelIndex cur = DBGridEh1->currentIndex();
  if (!cur.isValid()) return {};
  const int col = list_->record().indexOf(KeyField.toLower());
  if (col < 0) return {};
  return list_->record(cur.row()).value(col);
}

void TMDL_BasFrm::BindField(const QString& field, QWidget* control) {
  bindings_ << Binding{field.toLower(), control};
  control->setProperty("zandorDataField", field.toLower());
  // Changing one control stores them all. The loading flag matters for combos, check boxes and
  // memos, whose signals also fire when LoadControls() sets them; without it a half-loaded panel
  // would be written back over buffer_. A line edit's textEdited comes from typing only.
  auto changed = [this] {
    if (editing_ && !loadingControls_) StoreControls();
  };
  if (auto* e = qobject_cast<QLineEdit*>(control)) connect(e, &QLineEdit::textEdited, this, changed);
  else if (auto* c = qobject_cast<QComboBox*>(control)) connect(c, &QComboBox::currentTextChanged, this, changed);
  else if (auto* b = qobject_cast<QCheckBox*>(control)) connect(b, &QCheckBox::toggled, this, changed);
  else if (auto* t = qobject_cast<QPlainTextEdit*>(control)) connect(t, &QPlainTextEdit::textChanged, this, changed);
}

// Converts a value to the type of its column, for buffer_ and for the SQL parameters. Text
// columns, unknown fields and null values pass unchanged. For the other types empty text becomes
// null, and so does text that cannot be read as the number or date the column needs.
QVariant TMDL_BasFrm::normalize(const QString& field, const QVariant& v) const {
  const int i = shape_.indexOf(field.toLower());
  if (i < 0 || v.isNull() || !v.isValid()) return v;
  const int type = shape_.field(i).metaType().id();
  if (type == QMetaType::QString || type == QMetaType::QByteArray) return v;
  const bool text = v.typeId() == QMetaType::QString;
  const QString s = text ? v.toString().trimmed() : QString();
  if (text && s.isEmpty()) return {};
  if (isIntegerType(type)) {
    bool ok = false;
    const Decimal d = Decimal::fromVariant(v, &ok);
    return ok ? QVariant(d.toLongLong()) : QVariant();
  }
  if (isNumericType(type)) {
    bool ok = false;
    const Decimal d = Decimal::fromVariant(v, &ok);
    // Decimals travel as their exact text, so a price never passes through a double on its way to
    // the database.
    return ok ? QVariant(d.toString()) : QVariant();
  }
  if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
    if (!text) return v;
    const QDateTime dt = parseDateTime(s);
    return dt.isValid() ? QVariant(dt) : QVariant();
  }
  return v;
}

// Hidden fields show "*" instead of their value, so storing them would put the asterisk into the
// record. Disabled controls are passed over too, which leaves what buffer_ holds for them.
// Controls must therefore be enabled, through setMode(), before their input can count.
void TMDL_BasFrm::StoreControls() {
  for (const Binding& b : bindings_) {
    if (HiddenFields.contains(b.field, Qt::CaseInsensitive) || !b.control->isEnabled()) continue;
    QVariant v;
    if (auto* e = qobject_cast<QLineEdit*>(b.control)) v = e->text();
    else if (auto* c = qobject_cast<QComboBox*>(b.control)) v = c->currentText();
    else if (auto* x = qobject_cast<QCheckBox*>(b.control)) v = x->isChecked() ? 1 : 0;
    else if (auto* t = qobject_cast<QPlainTextEdit*>(b.control)) v = t->toPlainText();
    else continue;
    buffer_.insert(b.field, normalize(b.field, v));
  }
}

void TMDL_BasFrm::LoadControls() {
  // Held while the controls are filled, so their change signals do not call StoreControls()
  // halfway through.
  loadingControls_ = true;
  for (const Binding& b : bindings_) {
    const bool hidden = HiddenFields.contains(b.field, Qt::CaseInsensitive);
    // A bound name that is not a column of the table is shown as plain text with unknown scale.
    // For real columns the field's precision tells displayText() how many decimals to show.
    const int i = shape_.indexOf(b.field);
    const QString text = hidden ? QStringLiteral("*")
                                : displayText(buffer_.value(b.field),
                                              i < 0 ? QMetaType::QString : shape_.field(i).metaType().id(),
                                              i < 0 ? -1 : shape_.field(i).precision());
    if (auto* e = qobject_cast<QLineEdit*>(b.control)) e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(b.control)) c->setCurrentText(text);
    else if (auto* x = qobject_cast<QCheckBox*>(b.control)) x->setChecked(buffer_.value(b.field).toInt() != 0);
    else if (auto* t = qobject_cast<QPlainTextEdit*>(b.control)) t->setPlainText(text);
  }
  loadingControls_ = false;
  // Runs after the loading flag is cleared, so controls changed in RecordShown() during an edit
  // are stored like user input. Calling SetFieldValue() from there comes back into this method and
  // needs a condition that ends the loop.
  RecordShown();
}

void TMDL_BasFrm::clearBuffer() {
  buffer_.clear();
  original_.clear();
  LoadControls();
}

// Reads the whole record from MasterTable by its key, because the list may show fewer columns or
// older values. Hidden columns are not selected and so are absent from buffer_. It returns false
// for a missing key, a failed query or a record that is gone, and then leaves the panel and
// buffer_ as they were.
bool TMDL_BasFrm::LoadRecord(const QVariant& key) {
  if (!key.isValid() || key.isNull() || MasterTable.isEmpty()) return false;
  QStringList cols;
  for (const QString& c : TableColumns())
    if (!HiddenFields.contains(c, Qt::CaseInsensitive)) cols << c;
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select %1 from %2 where %3 = ?").arg(cols.join(u','), MasterTable, KeyField), {key}) ||
      q.eof())
    return false;
  buffer_.clear();
  const QSqlRecord r = q.record();
  for (int i = 0; i < r.count(); ++i) buffer_.insert(r.fieldName(i).toLower(), q.value(i));
  // The untouched copy against which writeRecord() finds the changed columns, and from which it
  // takes the old key.
  original_ = buffer_;
  LoadControls();
  return true;
}

// --- list -----------------------------------------------------------------------

bool TMDL_BasFrm::OpenQuery(const QString& sql, const QVariantList& params) {
  // The table's structure is read once per window and kept; the later type lookups and column
  // checks rely on it.
  if (shape_.isEmpty() && !MasterTable.isEmpty()) shape_ = zandor::db::main().record(MasterTable.toLower());
  listSql_ = sql;
  listParams_ = params;
  TbtAdoQuery count;
  // Counts the rows of the list query itself, with its condition and parameters, so total_ fits
  // what paging can reach. When the count fails the list is emptied and no page is read.
  if (!count.OpenSQL(QStringLiteral("select count(*) from (") + sql + QStringLiteral(") zq"), params) || count.eof()) {
    list_->clear();
    total_ = 0;
    lblRecordCount->setText(QStringLiteral("记录数量:0"));
    return false;
  }
  total_ = count.value(0).toInt();
  // the count follows every opening: show, query, refresh
  lblRecordCount->setText(QStringLiteral("记录数量:") + QString::number(total_));
  loadPage(0, 0);
  // loadPage() only logs a failed read; the error stays in the model and turns into false here.
  return !list_->lastError().isValid();
}

// Shows the page that starts at offset and selects the given row within it. A negative offset
// counts as 0. The statement and parameters are those last stored by OpenQuery(), so paging keeps
// the current condition.
void TMDL_BasFrm::loadPage(int offset, int row) {
  offset_ = qMax(0, offset);
  QSqlQuery q(zandor::db::main());
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);  // prices and amounts exact, never through a double
  q.prepare(listSql_ + QStringLiteral(" limit ? offset ?"));
  int i = 0;
  for (const QVariant& p : listParams_) q.bindValue(i++, p);
  // Limit and offset are bound last because their placeholders stand behind the list's own;
  // binding is by position.
  q.bindValue(i++, PageRows);
  q.bindValue(i, offset_);
  if (!q.exec()) zandor::db::logError(QStringLiteral("master list"), q.lastError().text());
  // The model reads its rows in batches. Fetching to the end makes rowCount() the true size of the
  // page, which acNextExecute() needs to tell a page edge from the end of the list.
  list_->setQuery(std::move(q));
  while (list_->canFetchMore()) list_->fetchMore();
  const QSqlRecord r = list_->record();
  for (int c = 0; c < r.count(); ++c) {
    const QString name = r.fieldName(c).toLower();
    for (auto it = FieldLabels.begin(); it != FieldLabels.end(); ++it)
      if (it.key().toLower() == name) list_->setHeaderData(c, Qt::Horizontal, it.value());
    // Hiding happens in the view only. The model keeps the column, so CurrentKey() still finds a
    // key the user does not see.
    DBGridEh1->setColumnHidden(c, HiddenFields.contains(name, Qt::CaseInsensitive) ||
                                      GridHiddenColumns.contains(name, Qt::CaseInsensitive));
  }
  // Rounds up: with 250 rows and PageRows 100, (250 + 99) / 100 = 3 pages, and offset 200 is shown
  // as page 3. When PageRows is 0 the count is 1, and the division in the next line is not
  // reached.
  const int pages = PageRows > 0 ? (total_ + PageRows - 1) / PageRows : 1;
  lblPage->setText(pages > 1 ? QStringLiteral("第%1/%2页").arg(offset_ / PageRows + 1).arg(pages) : QString());
  const int rows = list_->rowCount();
  if (rows == 0) {
    clearBuffer();
  } else {
    // The wanted row is clamped to the page: row 9 on a page with 9 rows selects row 8. An empty
    // page clears the panel instead.
    DBGridEh1->setCurrentIndex(list_->index(qBound(0, row, rows - 1), 0));
    currentRowChanged();
  }
  UpdateActionStates();
}

void TMDL_BasFrm::currentRowChanged() {
  // During an edit buffer_ holds unsaved input, and loading another record would overwrite it.
  if (editing_) return;
  const QVariant key = CurrentKey();
  if (key.isValid() && !key.isNull()) LoadRecord(key);
  else clearBuffer();
  // Position in the whole list, not in the page: offset 100 with row 0 is position 100, so going
  // back stays possible from the first row of a later page.
  const int pos = offset_ + DBGridEh1->currentIndex().row();
  acPrior->setEnabled(!editing_ && pos > 0);
  acNext->setEnabled(!editing_ && pos < total_ - 1);
}

// Searches the loaded page only; a record on another page is not found. Keys are compared as text,
// so the type a key arrives in does not matter.
bool TMDL_BasFrm::LocateKey(const QVariant& key) {
  const int col = list_->record().indexOf(KeyField.toLower());
  if (col < 0) return false;
  for (int r = 0; r < list_->rowCount(); ++r) {
    if (list_->record(r).value(col).toString() == key.toString()) {
      DBGridEh1->setCurrentIndex(list_->index(r, 0));
      currentRowChanged();
      return true;
    }
  }
  return false;
}

// Reads the full list without paging into a model of its own, which the caller owns. Captions can
// be copied by column number because list_ was filled from the same statement.
std::unique_ptr<QSqlQueryModel> TMDL_BasFrm::FullListModel(bool captions) const {
  auto m = std::make_unique<QSqlQueryModel>();
  QSqlQuery q(zandor::db::main());
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  q.prepare(listSql_);
  int i = 0;
  for (const QVariant& p : listParams_) q.bindValue(i++, p);
  if (!q.exec()) zandor::db::logError(QStringLiteral("master list"), q.lastError().text());
  m->setQuery(std::move(q));
  while (m->canFetchMore()) m->fetchMore();
  if (captions)
    for (int c = 0; c < m->columnCount(); ++c)
      m->setHeaderData(c, Qt::Horizontal, list_->headerData(c, Qt::Horizontal));
  return m;
}

void TMDL_BasFrm::OpenData() {
  DBGridEh1->setEnabled(false);
  // The three parts are joined as they are, so Where and Orderby must bring their own keyword and
  // leading space.
  const bool ok = OpenQuery(SQL + Where + Orderby, WhereParams);
  DBGridEh1->setEnabled(!editing_);
  if (!ok) {
    const QString err = list_->lastError().text();
    if (err.contains(QStringLiteral("连接占线")))
      ShowWarning(QStringLiteral("网络繁忙,请稍后再试!"));
    else
      ShowWarning(QStringLiteral("打开不成功!") + zandor::db::redactSql(SQL + Where + Orderby));
    Abort();
  }
}

// An open edit has to be settled first, since currentRowChanged() loads nothing while editing_ is
// set. A save that fails keeps the edit open and skips the reload; answering no drops the input.
void TMDL_BasFrm::RefreshData() {
  if (editing_) {
    if (AskYesNo(QStringLiteral("是否保存数据？"), kChoose)) {
      if (!SaveRecord()) return;
    } else {
      asCancelDSExecute();
    }
  }
  OpenData();
}

// --- states ---------------------------------------------------------------------

void TMDL_BasFrm::setMode(zandor::EditState mode, bool editing) {
  // Both flags are set before the calls below, which read them. editMode_ tells writeRecord()
  // whether to insert or update; editing_ tells whether the panel is open for input.
  editMode_ = mode;
  editing_ = editing;
  // a record being inserted or edited is unsaved work: the title marks it
  // and closing asks about it (FormCloseQuery)
  zandor::setModified(this, editing);
  // Not cleared again here: after the first mode change, deleting is held back only by an open
  // edit.
  deleteArmed_ = true;
  EnablePanelControls(editing);
  UpdateActionStates();
  if (!editing) {
    // The edit that had the keyboard is disabled now: the list takes it, so
    // the window's command keys (Ctrl+A for the next record) go on working.
    QWidget* f = window()->focusWidget();
    // The list was enabled by UpdateActionStates() just above; a disabled widget could not take
    // the focus. Focus in an enabled widget outside the panel is left where it is.
    if (isVisible() && (!f || !f->isEnabled() || !isAncestorOf(f) || pnlControl->isAncestorOf(f)))
      DBGridEh1->setFocus(Qt::OtherFocusReason);
  }
}

// Brings the actions, the delete hint and the list's lock in line with editing_, deleteArmed_ and
// the current position. It has to run after any of these changes, as setMode(), loadPage() and the
// two record steps do.
void TMDL_BasFrm::UpdateActionStates() {
  acSave->setEnabled(editing_);
  asCancelDS->setEnabled(editing_);
  for (QAction* a : {acInsert, acRefresh, acReturn, acPrint, acExcel, acEdit, acSearch})
    a->setEnabled(!editing_);
  acDelete->setEnabled(!editing_ && deleteArmed_);
  // a greyed 删除 says what makes it work (its default tip is the caption)
  QString why;
  // The reasons are tested from the most lasting to the most passing, and the first that applies
  // is shown. The administrator's right affects only this hint; acDeleteExecute() does the real
  // check.
  if (!IsAdministrator())
    why = QStringLiteral("只有系统管理员(01)可以删除资料");
  else if (editing_)
    why = QStringLiteral("请先保存或取消正在编辑的资料，再删除");
  else if (!deleteArmed_)
    why = QStringLiteral("删除在第一次增加、修改、保存或取消之后可用：先选中资料，按“修改”再按“取消”即可删除");
  acDelete->setToolTip(why);
  acDelete->setStatusTip(why);
  const int pos = offset_ + DBGridEh1->currentIndex().row();
  acPrior->setEnabled(!editing_ && pos > 0);
  // Without a current row the row number is -1, which would look like a position before the first
  // record; the validity test keeps the action off then.
  acNext->setEnabled(!editing_ && DBGridEh1->currentIndex().isValid() && pos < total_ - 1);
  DBGridEh1->setEnabled(!editing_);
}

// Handles only direct children of the panel, because widgets nested deeper follow their parent's
// state. Labels are left alone and stay readable.
void TMDL_BasFrm::EnablePanelControls(bool on) {
  for (QObject* o : pnlControl->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || qobject_cast<QLabel*>(w)) continue;
    // a control that works on the list (its order, a quick filter) is for browsing
    if (w->property("zandorListControl").toBool()) {
      w->setEnabled(!on);
      continue;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      // Only the pages are switched, not the tab widget, so the user can still turn tabs while
      // browsing.
      for (int i = 0; i < tabs->count(); ++i) tabs->widget(i)->setEnabled(on);
    } else {
      w->setEnabled(on);
    }
  }
  // controls of hidden columns never take input
  for (const Binding& b : bindings_)
    if (HiddenFields.contains(b.field, Qt::CaseInsensitive)) b.control->setEnabled(false);
}

// True means the caller may go on. Answer 0 saves and passes on the result, so a failed save stops
// the caller; 1 discards the input; any other answer leaves the edit open.
bool TMDL_BasFrm::AskSavePending() {
  if (!editing_) return true;
  switch (AskYesNoCancel(QStringLiteral("是否保存数据？"), kChoose)) {
    case 0:
      return acSaveExecute();
    case 1:
      asCancelDSExecute();
      return true;
    default:
      return false;
  }
}

// --- the cycle -------------------------------------------------------------------

void TMDL_BasFrm::acInsertExecute() {
  if (!AskSavePending()) return;
  BeginInsert();
}

void TMDL_BasFrm::BeginInsert() {
  BusyScope busy;
  // An insert can start before a list was opened. Without shape_ writeRecord() would recognise no
  // column and leave out all the values.
  if (shape_.isEmpty() && !MasterTable.isEmpty()) shape_ = zandor::db::main().record(MasterTable.toLower());
  buffer_.clear();
  original_.clear();
  // The mode comes before the controls are filled, so RecordShown() already sees an insert in
  // progress.
  setMode(zandor::EditState::Insert, true);
  LoadControls();
}

void TMDL_BasFrm::acEditExecute() {
  const QVariant key = CurrentKey();
  if (!key.isValid() || key.isNull()) return;
  if (HasField(QStringLiteral("store_no1"))) {
    // a record of another department is kept by that department
    const QString dept = FieldText(QStringLiteral("store_no1"));
    // Editing is allowed for the user's own department, for records marked "0" and for those with
    // no department. Tables without store_no1 skip the check.
    if (dept != AppState().StoreNo1.trimmed() && dept != u"0" && !dept.isEmpty()) {
      ShowMsgBox(QStringLiteral("这个资料不是你所属部门的,你不能修改！"), zandor::appTitle(), 0);
      return;
    }
  }
  BeginEdit();
}

void TMDL_BasFrm::BeginEdit() {
  // The fresh read also renews original_, so the save compares with the values present when the
  // edit began. If the record can no longer be read, the panel stays closed.
  BusyScope busy;
  // the panel edits the record as it is now, not as it was listed
  if (!LoadRecord(CurrentKey())) {
    setMode(zandor::EditState::Modify, false);
    return;
  }
  setMode(zandor::EditState::Modify, true);
}

bool TMDL_BasFrm::acSaveExecute() {
  // Has to be read before SaveRecord(), which sets the mode back to Browse when it succeeds.
  const bool inserting = editMode_ == zandor::EditState::Insert;
  if (!SaveRecord()) return false;
  const QVariant key = FieldValue(KeyField);
  if (inserting) {
    RefreshData();
    if (!LocateKey(key)) {
      // The list's condition leaves the new record out (the book window opens
      // on no book): widen it by the new key, so the records listed before
      // stay in the list with the new one.
      static const QRegularExpression lead(QStringLiteral("^\\s*where\\s+"),
                                           QRegularExpression::CaseInsensitiveOption);
      QString cond = Where;
      const QRegularExpressionMatch m = lead.match(cond);
      if (m.hasMatch()) {
        cond = cond.mid(m.capturedLength()).trimmed();
        // The brackets keep an "or" inside the old condition from mixing with the new one: " where
        // a = 1" becomes " where (a = 1) or KeyField = ?", with the key field's name filled in.
        // The key goes to the end of WhereParams because its placeholder is the last.
        Where = QStringLiteral(" where (%1) or %2 = ?").arg(cond, KeyField);
        WhereParams << key;
      } else {
        // Without a condition to widen, the list is narrowed to the new record alone, and any
        // earlier parameters are replaced along with the text.
        Where = QStringLiteral(" where %1 = ?").arg(KeyField);
        WhereParams = {key};
      }
      OpenData();
      LocateKey(key);
    }
  } else {
    // An update does not change the number of rows, so the same page is read again without a new
    // count and the same row is selected.
    const int row = DBGridEh1->currentIndex().row();
    loadPage(offset_, row);
  }
  return true;
}

// Each test applies only to tables that have the column. When both are empty the second message
// replaces the first, so the user sees the one about the book name.
bool TMDL_BasFrm::CheckData() {
  QString msg;
  if (HasField(QStringLiteral("ISBN")) && FieldText(QStringLiteral("ISBN")).isEmpty())
    msg = QStringLiteral("ISBN为空，不能存盘！");
  if (HasField(QStringLiteral("BOOK_NAME")) && FieldText(QStringLiteral("BOOK_NAME")).isEmpty())
    msg = QStringLiteral("书名为空，不能存盘！");
  if (msg.isEmpty()) return true;
  ShowWarning(msg);
  return false;
}

bool TMDL_BasFrm::SaveRecord() {
  // A save called outside an edit first loads the current record and opens the panel, because
  // StoreControls() ignores disabled controls.
  if (!editing_) {
    if (!CurrentKey().isValid()) return false;
    if (!LoadRecord(CurrentKey())) return false;
    setMode(zandor::EditState::Modify, true);
  }
  StoreControls();
  if (!CheckData()) return false;
  // A copy goes to BeforePost() and the write, so values added there do not reach buffer_ when the
  // save fails. The edit then stays open with the user's input.
  QVariantMap rec = buffer_;
  if (!BeforePost(rec)) return false;

  BusyScope busy;
  QSqlDatabase db = zandor::db::main();
  zandor::db::Transaction t(db);
  bool ok = t.isActive();
  try {
    // The order matters: writeRecord() puts a new record's key into rec, and AfterPost() can use
    // it inside the same transaction. A failure in either step skips what follows.
    ok = ok && writeRecord(rec) && AfterPost(db, rec);
    if (ok) {
      // the log row of a master record carries an empty (not a missing) number
      TbtAdoQuery log(db);
      const QString opType = (editMode_ == zandor::EditState::Insert ? QStringLiteral("新增") : QStringLiteral("修改")) +
                             DataKindLogText(DataKind);
      // The log row belongs to the transaction, so no change is kept without its log entry and no
      // entry without its change.
      ok = log.RunSQLMsg(QStringLiteral("insert into sys_lognew (OP_TYPE, ORDER_NO, op_name, OP_DATE) "
                                        "values (?, ?, ?, getdate())"),
                         {opType, QStringLiteral(""), AppState().OperatorName});
    }
  } catch (const ActionAborted&) {
    ok = false;  // the failing step has shown its message
  }
  if (!ok) {
    t.rollback();
    return false;
  }
  if (!t.commit()) {
    ShowError(QStringLiteral("数据回滚！"));
    return false;
  }
  // the combos of every window bound to this table's lookup lists follow
  DM().RefreshLists(MasterTable);
  // Comes after the log row, which still needed editMode_, and after the commit. The reload then
  // shows the stored record, including the times the server set and a key that was just created or
  // changed.
  setMode(zandor::EditState::Browse, false);
  LoadRecord(rec.value(KeyField.toLower()));
  return true;
}

// Builds the insert or update from rec and returns false when nothing was stored. An insert takes
// the values that are not null; an update takes only columns that differ from original_, so other
// columns changed elsewhere meanwhile are not overwritten. Time columns are filled by the server
// with getdate().
bool TMDL_BasFrm::writeRecord(QVariantMap& rec) {
  const bool inserting = editMode_ == zandor::EditState::Insert;
  const QStringList columns = TableColumns();
  QStringList timed = ServerTimeFields(inserting);
  for (QString& f : timed) f = f.toLower();
  if (columns.contains(QStringLiteral("lastuptime")) && !timed.contains(QStringLiteral("lastuptime")))
    timed << QStringLiteral("lastuptime");
  const QString key = KeyField.toLower();

  // Null equals only null. Numbers are compared as Decimal and not as text, since both sides may
  // hold the same amount in different types.
  auto same = [this](const QString& f, const QVariant& a, const QVariant& b) {
    if (a.isNull() != b.isNull()) return false;
    if (a.isNull()) return true;
    const QVariant na = normalize(f, a), nb = normalize(f, b);
    const int i = shape_.indexOf(f);
    if (i >= 0 && isNumericType(shape_.field(i).metaType().id()))
      return Decimal::fromVariant(na) == Decimal::fromVariant(nb);
    return na == nb;
  };

  QStringList names, marks;
  QVariantList params;
  for (auto it = rec.begin(); it != rec.end(); ++it) {
    const QString& f = it.key();
    // Entries that are not columns of the table are dropped, so rec may carry helper values. The
    // time columns are added separately below; taking them here too would name them twice.
    if (!columns.contains(f) || timed.contains(f)) continue;
    // a column hidden from this operator keeps what it holds; a new record
    // takes only the window's own default for it
    if (!inserting && HiddenFields.contains(f, Qt::CaseInsensitive)) continue;
    if (inserting) {
      // A column left out of the insert gets the database's default, which an explicit null would
      // suppress.
      if (it.value().isNull()) continue;
    } else {
      if (same(f, it.value(), original_.value(f))) continue;
    }
    names << f;
    params << normalize(f, it.value());
  }
  TbtAdoQuery q;
  if (inserting) {
    for (int i = 0; i < names.size(); ++i) marks << QStringLiteral("?");
    // These names go behind the bound ones and bring getdate() instead of a placeholder, so the
    // number of "?" still equals the number of params.
    for (const QString& f : timed) {
      names << f;
      marks << QStringLiteral("getdate()");
    }
    const bool ok = q.OpenSQLMsg(QStringLiteral("insert into %1 (%2) values (%3) returning %4")
                                     .arg(MasterTable, names.join(u','), marks.join(u','), key),
                                 params);
    if (!ok || q.eof()) return false;
    // The database may have generated the key, so it is taken from the returned row; AfterPost()
    // and the reload in SaveRecord() depend on it.
    rec.insert(key, q.value(0));
    return true;
  }
  QStringList sets;
  for (const QString& f : names) sets << f + QStringLiteral(" = ?");
  for (const QString& f : timed) sets << f + QStringLiteral(" = getdate()");
  // a changed record is sent to the other sites again
  if (columns.contains(QStringLiteral("tranflag"))) sets << QStringLiteral("tranflag = '0'");
  // a window that lets the key be edited (member ids) renames the record
  params << (original_.contains(key) ? original_.value(key) : rec.value(key));
  // The key for the condition is bound last. If the user changed it from 5 to 7, 7 is among the
  // set values while the condition still looks for 5.
  if (!q.RunSQLMsg(QStringLiteral("update %1 set %2 where %3 = ?").arg(MasterTable, sets.join(u", "), key), params))
    return false;
  // another workstation may have deleted the record meanwhile: never report
  // a save that changed nothing as done
  if (q.rowsAffected() != 1) {
    ShowWarning(QStringLiteral("这个资料已被删除，不能保存修改！"));
    return false;
  }
  return true;
}

// Drops the input by reading the record of the list's current row again. After a cancelled insert
// this brings back the record that was selected before, as the list did not move during the edit.
void TMDL_BasFrm::asCancelDSExecute() {
  setMode(zandor::EditState::Browse, false);
  const QVariant key = CurrentKey();
  if (key.isValid() && !key.isNull()) LoadRecord(key);
  else clearBuffer();
}

// Returns the database's reason why this record must not be deleted here, or an empty string. A
// table without store_no1, a failed query and a missing row give the empty string as well, and the
// caller reads that as no objection.
QString TMDL_BasFrm::OtherSiteDeleteRefusal(const QVariant& key) const {
  if (!HasField(QStringLiteral("store_no1"))) return {};
  // the record as it is now, not as it was listed
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select zandor_site_owner_refusal(?, store_no1, '删除') as why from %1 where %2 = ?")
                     .arg(MasterTable, KeyField),
                 {MasterTable.toLower(), key}) ||
      q.eof())
    return {};
  return q.str(QStringLiteral("why"));
}

void TMDL_BasFrm::acDeleteExecute() {
  const QVariant key = CurrentKey();
  // This is where the administrator's right is enforced; other users get no message, only the hint
  // on the action.
  if (!key.isValid() || key.isNull() || !IsAdministrator()) return;
  if (const QString why = OtherSiteDeleteRefusal(key); !why.isEmpty()) {
    ShowMsgBox(why, zandor::appTitle(), 0);
    return;
  }
  if (!AskYesNo(QStringLiteral("删除资料会影响早期开过的单据统计,确定要删除吗？"), kChoose)) return;
  TbtAdoQuery q;
  if (!q.RunSQLMsg(QStringLiteral("delete from %1 where %2 = ?").arg(MasterTable, KeyField), {key})) return;
  // A record another site of the chain may hold is retired instead by the
  // database's rule (zandor_may_be_elsewhere): the user learns what stayed.
  if (q.rowsAffected() == 0 && HasField(QStringLiteral("allowuse"))) {
    TbtAdoQuery kept;
    if (kept.OpenSQL(QStringLiteral("select 1 from %1 where %2 = ? and allowuse = 0").arg(MasterTable, KeyField), {key}) &&
        !kept.eof())
      ShowInfo(kRetiredInstead);
  }
  DM().RefreshLists(MasterTable);
  const int row = DBGridEh1->currentIndex().row();
  OpenQuery(listSql_, listParams_);
  loadPage(offset_, row);
}

// Within a page, moving the current row makes the selection signal load the record. At the top
// edge the previous page is loaded with its last row selected: with PageRows 100, row 0 at offset
// 200 leads to offset 100, row 99.
void TMDL_BasFrm::acPriorExecute() {
  if (!AskSavePending()) return;
  BusyScope busy;
  const int row = DBGridEh1->currentIndex().row();
  if (row > 0) {
    DBGridEh1->setCurrentIndex(list_->index(row - 1, 0));
  } else if (offset_ > 0) {
    loadPage(offset_ - PageRows, PageRows - 1);
  }
  UpdateActionStates();
}

void TMDL_BasFrm::acNextExecute() {
  if (!AskSavePending()) return;
  BusyScope busy;
  const int row = DBGridEh1->currentIndex().row();
  // At the bottom edge the next page is loaded only if rows remain: offset 0 with 100 rows of 250
  // goes on to offset 100, row 0. On the last record neither branch runs.
  if (row + 1 < list_->rowCount()) {
    DBGridEh1->setCurrentIndex(list_->index(row + 1, 0));
  } else if (offset_ + list_->rowCount() < total_) {
    loadPage(offset_ + PageRows, 0);
  }
  UpdateActionStates();
}

void TMDL_BasFrm::acRefreshExecute() { RefreshData(); }

void TMDL_BasFrm::acSearchExecute() { QueryData(); }

void TMDL_BasFrm::QueryData() {
  QList<zandor::QueryField> fields = zandor::queryFieldsFromRecord(list_->record(), FieldLabels);
  const QStringList columns = TableColumns();
  for (zandor::QueryField& f : fields) {
    // computed and hidden columns cannot be asked for
    if (!columns.contains(f.name.toLower()) || HiddenFields.contains(f.name, Qt::CaseInsensitive))
      f.dataField = false;
  }
  DBGridEh1->setEnabled(false);
  const zandor::QueryCondition c = ShowQueryDialog(this, fields, QueryFields);
  DBGridEh1->setEnabled(!editing_);
  // No condition came back from the dialog, so the list and Where stay as they are.
  if (c.isEmpty()) return;
  // Clearing Where as well makes a later RefreshData() reopen the unfiltered list.
  if (c.all) {
    Where.clear();
    WhereParams.clear();
    OpenQuery(SQL);
  } else {
    // Text and parameters are replaced together, since the placeholders must match. The leading
    // "where" is also what acSaveExecute() looks for when it widens the condition.
    Where = QStringLiteral(" where ") + c.where;
    WhereParams = c.params;
    OpenQuery(SQL + Where, WhereParams);
  }
}

void TMDL_BasFrm::acExcelExecute() {
  // the rows stream from the server to the file: a whole catalogue never
  // sits in memory
  zandor::StreamedQueryModel model(listSql_, listParams_);
  if (!model.ok()) {
    ShowWarning(QStringLiteral("打开不成功!") + zandor::db::redactSql(listSql_));
    return;
  }
  for (int c = 0; c < model.columnCount(); ++c)
    model.setHeaderData(c, Qt::Horizontal, list_->headerData(c, Qt::Horizontal));
  // The file holds all pages of the list, but only the columns visible in the grid.
  ExportGridColumns(&model, zandor::gridExportColumns(model, zandor::visibleColumns(*DBGridEh1), DBGridEh1));
}

void TMDL_BasFrm::PrintTemplate(const QString& name, const QString& failMsg) {
  using namespace zandor::platform;
  std::unique_ptr<QAbstractItemModel> rows;  // outlives the engine's datasets
  ReportEngine engine;
  QString error;
  TLookupQuery* company = DM().Qry_company();
  company->open();
  bool ok = engine.loadTemplate(AppState().AppPath + QStringLiteral("print"), name, &error);
  if (ok) {
    if (engine.readsInOrder(QStringLiteral("master"))) {
      // the rows stream from the server as the pages are laid out, the way
      // the export reads them: a whole catalogue never sits in memory
      std::unique_ptr<zandor::StreamedQueryModel> stream;
      {
        BusyScope busy;
        stream = std::make_unique<zandor::StreamedQueryModel>(listSql_, listParams_);
      }
      if (!stream->ok()) {
        ShowWarning(QStringLiteral("打开不成功!") + zandor::db::redactSql(listSql_));
        return;
      }
      // The dataset gets a plain pointer. Moving the owner into rows below keeps the same object
      // alive until the preview has ended. The rows can be read forward only, which is why this
      // path needs a template that reads in order.
      engine.setDataset(QStringLiteral("master"), std::make_shared<ModelDataset>(stream.get(), QHash<QString, int>{},
                                                                                Qt::DisplayRole,
                                                                                ModelDataset::Access::Forward));
      rows = std::move(stream);
    } else {
      // a template that groups or sums the list needs every row at hand
      auto full = FullListModel(false);
      engine.setDataset(QStringLiteral("master"), std::make_shared<ModelDataset>(full.get()));
      rows = std::move(full);
    }
    engine.setDataset(QStringLiteral("company"), std::make_shared<ModelDataset>(company));
    // Only Failed counts as an error, so a preview that ends in another way shows no message. The
    // engine's warnings go to the log when loading gave no error text.
    ok = engine.preview(this, name) != PrintResult::Failed;
    if (!ok && error.isEmpty()) error = engine.warnings().join(u'\n');
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("print"), error);
    ShowMsgBox(failMsg, QStringLiteral("安装打印机"), 0);
  }
}

void TMDL_BasFrm::SelectArea() {
  if (!CheckRight(QStringLiteral("BAS_AREA_IN"))) return;
  // leaving the area window without a pick leaves the record's area alone
  const auto pick = zandor::PickArea(this);
  // The pick is used only while a record is open for input; otherwise it would change buffer_ with
  // no save to follow.
  if (!pick || !editing_) return;
  if (HasField(QStringLiteral("AREANAME"))) SetFieldValue(QStringLiteral("AREANAME"), pick->name);
  if (HasField(QStringLiteral("AREACODE"))) SetFieldValue(QStringLiteral("AREACODE"), pick->code);
}

// --- show and close -----------------------------------------------------------------

void TMDL_BasFrm::showEvent(QShowEvent* e) {
  TRootFrm::showEvent(e);
}

void TMDL_BasFrm::FormShow() {
  TRootFrm::FormShow();
  if (opened_) return;  // brought to the front again: the list stays as it is
  // Set before the list is opened, so a failed opening is not repeated each time the window is
  // shown; the refresh action can still try again.
  opened_ = true;
  runGuarded([this] { OpenData(); });
  EnablePanelControls(false);
  cbxAutoAdd->setChecked(zandor::settings::settingOn(zandor::settings::BasAutoAdd));
}

bool TMDL_BasFrm::FormCloseQuery() {
  // The check box is remembered even if the user then decides not to close.
  zandor::settings::setSettingOn(zandor::settings::BasAutoAdd, cbxAutoAdd->isChecked());
  if (editing_ && !AskYesNo(QStringLiteral("数据没有保存，确定要本子窗口关闭吗?"))) return false;
  return true;
}

void TMDL_BasFrm::closeEvent(QCloseEvent* e) {
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  // Cleared directly and not through setMode(), which would also switch controls and move the
  // focus in a window that is closing.
  editing_ = false;
  list_->clear();
  TRootFrm::closeEvent(e);
}
