/*
 * Builds the SQL that lists and narrows clients, suppliers, publishers or members, and runs the
 * modal dialog that shows the rows and returns one of them. PickParty creates the dialog for a
 * kind, passes in the typed text and reads the pick after exec(). In the dialog each search first
 * looks through the loaded rows and asks the database only when nothing there matches. Every
 * statement comes from PartyFinder and is loaded by openList, which resets the sort order and the
 * current row. Column order is the shared contract: the first column is the code, the second the
 * name handed back.
 */
#include "foundation/PartyPickers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "foundation/QueryDialog.h"
#include "foundation/Rights.h"

namespace zandor {

namespace {
// The member list is long; the pickers show only a handful until the
// operator narrows it.
constexpr int kMembersAtOpening = 10;
// Applies to members once a search or condition is given; the other kinds pass 0, which finish()
// takes as no limit.
constexpr int kMembersPerQuery = 100;

// Writes one placeholder per field, so the caller must bind as many values as there are fields,
// and at least one field is needed. {"name", "name_jp"} gives "(name ilike ? or name_jp ilike ?)";
// without the parentheses the "or" would bypass the conditions joined before it with "and".
QString orOfLike(const QStringList& fields) {
  QStringList terms;
  for (const QString& f : fields) terms << f + QStringLiteral(" ilike ?");
  return terms.size() == 1 ? terms.first() : u'(' + terms.join(QStringLiteral(" or ")) + u')';
}
}  // namespace

// The code must stay first and the name second in each list, because codeField() and currentRow()
// go by position. For publishers the second column is the short name, so that is what a pick
// returns as its name.
PartyFinder::PartyFinder(PartyKind kind, bool hideContact) : kind_(kind) {
  switch (kind_) {
    case PartyKind::Client:
    case PartyKind::Supplier:
      columns_ = {{"client_no", QStringLiteral("编码")}, {"name", QStringLiteral("名称")}};
      if (!hideContact) columns_ << PartyColumn{"contact", QStringLiteral("联系人")};
      // Selected but not shown: locate() compares the initials in the loaded rows, so they must be
      // part of each statement.
      helperFields_ = {"name_jp"};
      break;
    case PartyKind::Publisher:
      columns_ = {{"pub_no", QStringLiteral("出版社代码")},
                  {"shortname", QStringLiteral("出版社简称")},
                  {"name", QStringLiteral("出版社全称")}};
      break;
    case PartyKind::None:  // no picker of its own: the member list's shape
    case PartyKind::Member:
      columns_ = {{"member_id", QStringLiteral("会员代码")},     {"name", QStringLiteral("会员姓名")},
                  {"tel", QStringLiteral("电话")},               {"address", QStringLiteral("地址")},
                  {"memberkeepmoney", QStringLiteral("可用余额")}, {"yajin", QStringLiteral("押金")},
                  {"effectivedate", QStringLiteral("有效期至")}};
      break;
  }
}

// Holding this right takes the contact column away rather than granting it. The right is looked up
// only for clients and suppliers, the kinds that have such a column.
PartyFinder PartyFinder::forOperator(PartyKind kind) {
  const bool contactable = kind == PartyKind::Client || kind == PartyKind::Supplier;
  return PartyFinder(kind, contactable && HasRight(QStringLiteral("PHONE_KHGYS")));
}

QString PartyFinder::caption() const {
  switch (kind_) {
    case PartyKind::Client: return QStringLiteral("客户选择");
    case PartyKind::Supplier: return QStringLiteral("供应商选择");
    case PartyKind::Member: return QStringLiteral("会员查找");
    case PartyKind::Publisher:
    case PartyKind::None: break;
  }
  return QStringLiteral("选择窗");
}

// None shares the member table because the constructor also gives it the member columns; the two
// choices must change together or select() would name columns the table lacks.
QString PartyFinder::table() const {
  switch (kind_) {
    case PartyKind::Client: return QStringLiteral("bas_client");
    case PartyKind::Supplier: return QStringLiteral("bas_provide");
    case PartyKind::Publisher: return QStringLiteral("bas_publish");
    case PartyKind::Member:
    case PartyKind::None: break;
  }
  return QStringLiteral("bas_member");
}

QString PartyFinder::codeField() const { return columns_.first().field; }

// The order counts, since locate() tries the fields one after another. Each field must also be in
// select(), otherwise the rows at hand cannot be searched by it.
QStringList PartyFinder::searchFields(PartyBox box) const {
  switch (box) {
    case PartyBox::Code: return {codeField()};
    case PartyBox::Phone: return hasPhone() ? QStringList{"tel"} : QStringList{codeField()};
    case PartyBox::Name: break;
  }
  if (hasInitials()) return {"name", "name_jp"};
  if (kind_ == PartyKind::Publisher) return {"shortname", "name"};
  return {"name"};
}

QString PartyFinder::select() const {
  QStringList fields;
  for (const PartyColumn& c : columns_) fields << c.field;
  fields << helperFields_;
  return QStringLiteral("select ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" from ") + table();
}

QString PartyFinder::baseWhere() const {
  // Client "1" is the till's own retail client, never a party to pick.
  return kind_ == PartyKind::Client ? QStringLiteral("allowuse = 1 and client_no <> '1'")
                                    : QStringLiteral("allowuse = 1");
}

// Joins the parts in the order SQL requires; params must follow the order of the placeholders in
// where. The code settles the order among equal names, which also decides the rows a limit keeps.
// Members at opening end in "where allowuse = 1 order by name, member_id limit 10".
PartyStatement PartyFinder::finish(QString where, QVariantList params, int limit) const {
  QString sql = select() + QStringLiteral(" where ") + where + QStringLiteral(" order by name, ") + codeField();
  if (limit > 0) sql += QStringLiteral(" limit %1").arg(limit);
  return {sql, std::move(params)};
}

PartyStatement PartyFinder::shape() const { return {select() + QStringLiteral(" where false"), {}}; }

PartyStatement PartyFinder::opening() const {
  return finish(baseWhere(), {}, kind_ == PartyKind::Member ? kMembersAtOpening : 0);
}

PartyStatement PartyFinder::filtered(const QString& code, const QString& name, const QString& phone) const {
  QString where = baseWhere();
  QVariantList params;
  auto narrow = [&](PartyBox box, const QString& text) {
    // A blank box adds no condition, so with all boxes blank the result is the base list, for
    // members up to 100 rows instead of the opening 10.
    if (text.trimmed().isEmpty()) return;
    const QStringList fields = searchFields(box);
    where += QStringLiteral(" and ") + orOfLike(fields);
    // The same pattern is bound once for each placeholder orOfLike() wrote: a client name adds two
    // values, a code one.
    for (int i = 0; i < fields.size(); ++i) params << likeContains(text.trimmed());
  };
  narrow(PartyBox::Code, code);
  narrow(PartyBox::Name, name);
  // Without this check a kind without phones would search its code column a second time, as
  // searchFields() falls back to the code.
  if (hasPhone()) narrow(PartyBox::Phone, phone);
  return finish(where, params, kind_ == PartyKind::Member ? kMembersPerQuery : 0);
}

// Blank text would become the bare pattern "%", so the callers sort it out beforehand. The
// wildcard is added after escaping, so that it keeps its meaning.
PartyStatement PartyFinder::startingWith(PartyBox box, const QString& text) const {
  const QStringList fields = searchFields(box);
  QVariantList params;
  for (int i = 0; i < fields.size(); ++i) params << likeEscape(text.trimmed()) + u'%';
  return finish(baseWhere() + QStringLiteral(" and ") + orOfLike(fields), params,
                kind_ == PartyKind::Member ? kMembersPerQuery : 0);
}

PartyStatement PartyFinder::matching(const QueryCondition& condition) const {
  QString where = baseWhere();
  // The parentheses keep an "or" inside the operator's condition from letting in rows that
  // baseWhere() excludes.
  if (!condition.all && !condition.where.isEmpty()) where += QStringLiteral(" and (") + condition.where + u')';
  return finish(where, condition.all ? QVariantList{} : condition.params,
                kind_ == PartyKind::Member ? kMembersPerQuery : 0);
}

// The typed text is applied before exec(), so the list is already searched when the dialog
// appears. The dialog is destroyed on return, which is why the pick is handed back as a value.
std::optional<PartyPick> PickParty(PartyKind kind, const QString& typedText, QWidget* parent) {
  std::unique_ptr<TMDL_Find> dlg;
  switch (kind) {
    case PartyKind::Client: dlg = std::make_unique<TF_PubSelectCFrm>(parent); break;
    case PartyKind::Supplier: dlg = std::make_unique<TF_PubSelectFrm>(parent); break;
    case PartyKind::Member: dlg = std::make_unique<TF_PubSelectM>(parent); break;
    case PartyKind::Publisher: dlg = std::make_unique<TMDL_Find>(kind, parent); break;
    case PartyKind::None: return std::nullopt;
  }
  dlg->setTypedText(typedText);
  if (dlg->exec() != QDialog::Accepted) return std::nullopt;
  return dlg->picked();
}

}  // namespace zandor

using zandor::PartyBox;
using zandor::PartyKind;
using zandor::PartyPick;

TMDL_Find::TMDL_Find(PartyKind kind, QWidget* parent)
    : QDialog(parent), finder_(zandor::PartyFinder::forOperator(kind)) {
  setWindowTitle(finder_.caption());
  setModal(true);
  resize(620, 420);

  labID = new QLabel(QString::number(static_cast<int>(kind)), this);
  labID->setObjectName(QStringLiteral("labID"));
  labID->hide();

  EdtClientID = new QLineEdit(this);
  EdtClientName = new QLineEdit(this);
  EdtPhone = new QLineEdit(this);
  btnQry = new QPushButton(QStringLiteral("F2查询"), this);
  btnCondition = new QPushButton(QStringLiteral("条件查询"), this);
  btnOK = new QPushButton(QStringLiteral("(F3)确定"), this);
  // QDialog would otherwise let Enter press one of these buttons, while here Enter leads to the
  // list and picks there.
  for (QPushButton* b : {btnQry, btnCondition, btnOK}) b->setAutoDefault(false);

  auto* boxes = new QHBoxLayout;
  boxes->addWidget(new QLabel(QStringLiteral("代码"), this));
  boxes->addWidget(EdtClientID);
  boxes->addWidget(new QLabel(QStringLiteral("名称"), this));
  boxes->addWidget(EdtClientName);
  auto* phoneLabel = new QLabel(QStringLiteral("电话"), this);
  boxes->addWidget(phoneLabel);
  boxes->addWidget(EdtPhone);
  boxes->addWidget(btnQry);
  boxes->addWidget(btnCondition);
  boxes->addWidget(btnOK);
  phoneLabel->setVisible(finder_.hasPhone());
  EdtPhone->setVisible(finder_.hasPhone());

  // The proxy sorts without touching the query model, so every row number used in this dialog is a
  // proxy row and must be read through sorted_.
  QryFind = new QSqlQueryModel(this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(QryFind);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setModel(sorted_);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // No sort until a title is clicked: the list keeps the order it was read in.
  DBGridEh1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  DBGridEh1->setSortingEnabled(true);

  auto* notes = new QHBoxLayout;
  notes->addWidget(new QLabel(QStringLiteral("*按下标题头数据可排序！"), this));
  notes->addStretch();
  notes->addWidget(new QLabel(QStringLiteral("Enter选中 Esc退出"), this));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes);
  layout->addWidget(DBGridEh1);
  layout->addLayout(notes);

  connect(btnQry, &QPushButton::clicked, this, &TMDL_Find::btnQryClick);
  connect(btnCondition, &QPushButton::clicked, this, &TMDL_Find::btnConditionClick);
  connect(btnOK, &QPushButton::clicked, this, &TMDL_Find::btnOKClick);
  connect(DBGridEh1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.isValid()) btnOKClick();
  });
  // textEdited fires for typing only, not for setText(), so setTypedText() can fill the boxes
  // without starting a second search.
  connect(EdtClientID, &QLineEdit::textEdited, this, [this](const QString& t) { searchChanged(PartyBox::Code, t); });
  connect(EdtClientName, &QLineEdit::textEdited, this, [this](const QString& t) { searchChanged(PartyBox::Name, t); });
  connect(EdtPhone, &QLineEdit::textEdited, this, [this](const QString& t) { searchChanged(PartyBox::Phone, t); });
  for (QWidget* w : {static_cast<QWidget*>(EdtClientID), static_cast<QWidget*>(EdtClientName),
                     static_cast<QWidget*>(EdtPhone), static_cast<QWidget*>(DBGridEh1)})
    w->installEventFilter(this);
}

TMDL_Find::~TMDL_Find() = default;

void TMDL_Find::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TMDL_Find::FormShow() {
  // A list already loaded by setTypedText() is kept; reading the opening list here would throw its
  // result away.
  if (!opened_) openList(finder_.opening());
  EdtClientID->setFocus();
}

bool TMDL_Find::openList(const zandor::PartyStatement& st) {
  // Set before the query runs, so a failed opening is not repeated by the next keystroke or when
  // the dialog is shown.
  opened_ = true;
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(st.sql, st.params)) {
    // The caller then finds nothing to take and keeps its party box.
    QryFind->clear();
    return false;
  }
  // Undoes a sort chosen by a title click, so the new rows appear in the order of the statement.
  DBGridEh1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // All rows are fetched at once, because locate(), rowCount() and the sorting see only rows the
  // model has loaded.
  QryFind->setQuery(q.takeQuery());
  while (QryFind->canFetchMore()) QryFind->fetchMore();
  const auto& cols = finder_.columns();
  // Columns past the shown ones are helpers and get hidden: a client list with contact has three
  // titles, so column 3, name_jp, disappears.
  for (int i = 0; i < QryFind->columnCount(); ++i) {
    if (i < cols.size()) QryFind->setHeaderData(i, Qt::Horizontal, cols[i].title);
    DBGridEh1->setColumnHidden(i, i >= cols.size());
  }
  // With the first row current, Enter or F3 can pick at once.
  if (sorted_->rowCount() > 0) DBGridEh1->setCurrentIndex(sorted_->index(0, 0));
  return true;
}

int TMDL_Find::rowCount() const { return sorted_->rowCount(); }

// Gives -1 for a field the current result lacks, as after a failed query has cleared the model;
// locate() skips such fields.
int TMDL_Find::fieldColumn(const QString& field) const { return QryFind->record().indexOf(field); }

std::optional<PartyPick> TMDL_Find::currentRow() const {
  const QModelIndex cur = DBGridEh1->currentIndex();
  if (!cur.isValid()) return std::nullopt;
  const int r = cur.row();
  return PartyPick{sorted_->index(r, 0).data().toString().trimmed(), sorted_->index(r, 1).data().toString().trimmed()};
}

// Compares prefixes without regard to case, like the ilike in startingWith(), so rows fetched for
// a text are found again here. On a miss the current row stays where it was.
bool TMDL_Find::locate(PartyBox box, const QString& text) {
  const QString wanted = text.trimmed();
  if (wanted.isEmpty()) return false;
  QList<int> columns;
  for (const QString& f : finder_.searchFields(box))
    if (const int c = fieldColumn(f); c >= 0) columns << c;
  // The first field decides first (a name before the initials).
  for (int c : columns) {
    for (int r = 0; r < sorted_->rowCount(); ++r) {
      if (sorted_->index(r, c).data().toString().startsWith(wanted, Qt::CaseInsensitive)) {
        DBGridEh1->setCurrentIndex(sorted_->index(r, 0));
        DBGridEh1->scrollTo(sorted_->index(r, 0));
        return true;
      }
    }
  }
  return false;
}

// A hit among the loaded rows only moves the current row, without a query. On a miss the new
// statement starts from the whole table, not from the rows an earlier search left, so a changed
// text can bring back rows that had dropped out.
void TMDL_Find::searchChanged(PartyBox box, const QString& text) {
  if (!opened_) openList(finder_.opening());
  // An emptied code or name box goes back to the text searched for last.
  QString wanted = text;
  if (text.trimmed().isEmpty()) {
    if (box == PartyBox::Phone || remembered_.trimmed().isEmpty()) return;
    wanted = remembered_;
  } else if (box != PartyBox::Phone) {
    remembered_ = text;
  }
  if (locate(box, wanted)) return;
  // Not in the rows at hand (the member list shows only a few): ask the
  // database for the rows that begin with it.
  if (openList(finder_.startingWith(box, wanted))) locate(box, wanted);
}

// Tries the text as a code first. If no code begins with it, the code search has left an empty
// list, so the text moves to the name box and the database is asked for names or initials
// beginning with it.
void TMDL_Find::setTypedText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return;
  if (!opened_) openList(finder_.opening());
  EdtClientID->setText(t);
  searchChanged(PartyBox::Code, t);
  // searchChanged() reports no result, so the current row itself shows whether a code matched.
  if (currentRow() && currentRow()->code.startsWith(t, Qt::CaseInsensitive)) return;
  EdtClientID->clear();
  EdtClientName->setText(t);
  if (!locate(PartyBox::Name, t)) openList(finder_.startingWith(PartyBox::Name, t));
}

void TMDL_Find::btnQryClick() {
  openList(finder_.filtered(EdtClientID->text(), EdtClientName->text(), EdtPhone->text()));
  // Moves the focus to the list so that the next Enter picks.
  DBGridEh1->setFocus();
}

void TMDL_Find::btnConditionClick() {
  const auto& cols = finder_.columns();
  QHash<QString, QString> labels;
  // Lists the shown columns only, for three of them ",0,1,2,"; the helper column behind them is
  // left out.
  QString positions = QStringLiteral(",");
  for (int i = 0; i < cols.size(); ++i) {
    labels.insert(cols[i].field, cols[i].title);
    positions += QString::number(i) + u',';
  }
  TbtAdoQuery shape;
  if (!shape.OpenSQLMsg(finder_.shape().sql)) return;
  const zandor::QueryCondition c =
      ShowQueryDialog(this, zandor::queryFieldsFromRecord(shape.record(), labels), positions);
  // Leaving the condition dialog without a condition keeps the present list.
  if (c.isEmpty()) return;
  openList(finder_.matching(c));
  DBGridEh1->setFocus();
}

// With no current row the dialog closes as cancelled, so PickParty returns nothing rather than an
// empty code.
void TMDL_Find::btnOKClick() {
  picked_ = currentRow();
  if (picked_) accept();
  else reject();
}

// Enter is swallowed because QDialog could press a default button with it; Escape goes on to
// QDialog, which rejects.
void TMDL_Find::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_F2: btnQryClick(); return;
    case Qt::Key_F3: btnOKClick(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: return;  // only the list picks with Enter
    default: QDialog::keyPressEvent(e);
  }
}

// Sees the keys before the boxes and the list do. Enter in a search box moves to the list, and a
// second Enter there picks; returning true ends the handling of the key.
bool TMDL_Find::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (watched == DBGridEh1) btnOKClick();
      else DBGridEh1->setFocus();
      return true;
    }
    // Up and down in a search box move through the list.
    if (watched != DBGridEh1 && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && rowCount() > 0) {
      // Without a current row row() is -1: Down then gives 0, the first row, and Up gives -2,
      // which the range check drops.
      const int r = DBGridEh1->currentIndex().row() + (k->key() == Qt::Key_Down ? 1 : -1);
      if (r >= 0 && r < rowCount()) DBGridEh1->setCurrentIndex(sorted_->index(r, 0));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

TF_PubSelectFrm::TF_PubSelectFrm(QWidget* parent) : TMDL_Find(PartyKind::Supplier, parent) {}
// Lets the client dialog derive from the supplier one while passing its own kind.
TF_PubSelectFrm::TF_PubSelectFrm(PartyKind kind, QWidget* parent) : TMDL_Find(kind, parent) {}
TF_PubSelectCFrm::TF_PubSelectCFrm(QWidget* parent) : TF_PubSelectFrm(PartyKind::Client, parent) {}
TF_PubSelectM::TF_PubSelectM(QWidget* parent) : TMDL_Find(PartyKind::Member, parent) {}

// The operator's right is read when a factory creates a dialog, not at registration, so
// registering before login is possible.
void registerPickerForms() {
  zandor::registerForm(QStringLiteral("TF_PubSelectFrm"), [](QWidget* o) -> QWidget* { return new TF_PubSelectFrm(o); });
  zandor::registerForm(QStringLiteral("TF_PubSelectCFrm"),
                       [](QWidget* o) -> QWidget* { return new TF_PubSelectCFrm(o); });
  zandor::registerForm(QStringLiteral("TF_PubSelectM"), [](QWidget* o) -> QWidget* { return new TF_PubSelectM(o); });
}
