/*
 * Turns an AnalysisSpec into a working analysis window, with small widget builders beneath it. A
 * filter box is a set of closures: one creates the widget and stores it in a window member,
 * another fills its list. They hold the members' addresses, so the boxes must be built before they
 * are filled. The window first applies its title, sort choices and toolbar commands, then lays the
 * boxes out through BuildBoxes and loads their lists in FormShow. Date and time boxes become
 * either date-times for a filter or texts for report variables.
 */
#include "reports/AnalyForm.h"

#include <QPushButton>

#include "foundation/AppState.h"
#include "foundation/AreaPicker.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/PartyPickers.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "reports/ReportOutput.h"

namespace zandor::reports {

namespace form {

QComboBox* namedCombo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QLineEdit* namedEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// Copies of this struct share the layout but each has its own r and c, so adding should continue
// on one copy only.
FilterBoxes::FilterBoxes(QHBoxLayout* into, QWidget* w) : g(new QGridLayout), owner(w) { into->addLayout(g, 1); }

// Each pair takes two grid columns, so four pairs fill the eight columns that line() spans by
// default. The sixth pair, for example, is added with r = 1 and c = 1 and lands in row 1, columns
// 2 and 3.
QLabel* FilterBoxes::add(const QString& caption, QWidget* box) {
  auto* l = new QLabel(caption, owner);
  l->setBuddy(box);
  g->addWidget(l, r, c * 2);
  g->addWidget(box, r, c * 2 + 1);
  if (++c == 4) {
    c = 0;
    ++r;
  }
  return l;
}

void FilterBoxes::line(QWidget* w, int span) {
  // A partly filled row is closed first, or the wide widget would be laid over its boxes. After
  // five pairs (r = 1, c = 1) the widget goes to row 2 and the next pair starts row 3.
  if (c) {
    c = 0;
    ++r;
  }
  g->addWidget(w, r++, 0, 1, span);
}

// `owner` is also the connection's context, so the picker callback is dropped once the window is
// destroyed. Without a name label the row holds only the box and its button.
QWidget* partyBox(QWidget* owner, QLineEdit* box, QLabel* name, std::function<void()> pick) {
  auto* w = new QWidget(owner);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* b = new QPushButton(QStringLiteral("..."), w);
  b->setFixedWidth(28);
  QObject::connect(b, &QPushButton::clicked, owner, std::move(pick));
  h->addWidget(box);
  h->addWidget(b);
  if (name) h->addWidget(name);
  return w;
}

QWidget* areaBox(TMDL_Analyse* owner, QLineEdit* box) {
  // Typing is blocked because the text is only the area's name; a typed name would leave AreaCode
  // at the old area.
  box->setReadOnly(true);
  auto* w = new QWidget(owner);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* pick = new QPushButton(QStringLiteral("..."), w);
  auto* clear = new QPushButton(QStringLiteral("×"), w);
  for (QPushButton* b : {pick, clear}) b->setFixedWidth(28);
  h->addWidget(box);
  h->addWidget(pick);
  h->addWidget(clear);
  QObject::connect(pick, &QPushButton::clicked, owner, [owner, box] {
    const auto a = zandor::PickArea(owner);
    // A cancelled pick changes neither the code nor the shown name. Both are otherwise set
    // together, as they are cleared together below.
    if (!a) return;
    owner->AreaCode = a->code;
    owner->AreaName = a->name;
    box->setText(a->name);
  });
  QObject::connect(clear, &QPushButton::clicked, owner, [owner, box] {
    owner->AreaCode.clear();
    owner->AreaName.clear();
    box->clear();
  });
  return w;
}

void pickInto(PartyKind kind, QLineEdit* box, QLabel* name, QWidget* parent) {
  // Leaving the picker without a choice keeps the present code and name.
  const auto pick = zandor::PickParty(kind, QString(), parent);
  if (!pick) return;
  box->setText(pick->code);
  if (name) name->setText(pick->name);
}

// The buttons share one new parent widget, which makes them exclusive among themselves and
// independent of other radio rows in the window. Each button is written to the caller's pointer
// before the first is ticked through it.
QWidget* radioRow(QWidget* parent, const QList<std::pair<QRadioButton**, QString>>& buttons) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  for (const auto& [out, caption] : buttons) {
    *out = new QRadioButton(caption, w);
    h->addWidget(*out);
  }
  if (!buttons.isEmpty()) (*buttons.first().first)->setChecked(true);
  return w;
}

// `buttons` is appended to and then indexed by `checked`, so it should arrive empty for that index
// to match `names`. A value outside the list, such as -1, ticks nothing.
QGroupBox* kindGroup(QWidget* parent, const QStringList& names, QList<QRadioButton*>& buttons, int checked) {
  auto* box = new QGroupBox(parent);
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < names.size(); ++i) {
    auto* b = new QRadioButton(names[i], box);
    buttons << b;
    // Fills downwards, three to a column: index 4 goes to row 1, column 1.
    grid->addWidget(b, i % 3, i / 3);
  }
  if (checked >= 0 && checked < buttons.size()) buttons[checked]->setChecked(true);
  return box;
}

int checkedIndex(const QList<QRadioButton*>& buttons, int fallback) {
  for (int i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) return i;
  return fallback;
}

void fillLookups(std::initializer_list<std::tuple<QComboBox*, TLookupQuery*, QString>> boxes) {
  for (const auto& [box, list, field] : boxes) BindLookup(box, list, field, true);
}

void convertIsbnBox(QLineEdit* box) {
  // The box itself is rewritten, so the user sees the number that is compared. A blank box is left
  // alone.
  if (!UseIsbn13() && !box->text().trimmed().isEmpty()) box->setText(Ean13ToIsbn10(box->text().trimmed()));
}

QString dateVar(const QCheckBox* on, const QDateEdit* d) {
  return on->isChecked() ? d->date().toString(QString::fromLatin1(zandor::kDateFormat)) : QString();
}

namespace lists {
// The list is wrapped in a function, so the data module is asked when the box is filled and not
// when the table is written. The name is copied into the closure and need not outlive this call.
BoxList dict(const char* name) {
  return {[n = QString::fromLatin1(name)] { return DM().DictList(n); }, QStringLiteral("key_word")};
}
BoxList stores() { return {[] { return DM().StoreList(); }, QStringLiteral("store_no")}; }
BoxList libs() { return {[] { return DM().qryLib(); }, QStringLiteral("lib_no")}; }
BoxList publishers() { return {[] { return DM().PublisherList(true); }, QStringLiteral("shortname")}; }
BoxList operators() { return {[] { return DM().OperatorList(true); }, QStringLiteral("name")}; }
}  // namespace lists

namespace box {

// `out` is the address of a window member, which is still unset when the table is written; make()
// sets it. `name` is kept as a bare pointer and must live until then, as a string literal does.
FilterBox text(QLineEdit** out, const char* name, const QString& caption) {
  FilterBox b;
  b.caption = caption;
  b.make = [out, name](QWidget* window) { return *out = namedEdit(window, name); };
  return b;
}

FilterBox combo(QComboBox** out, const char* name, const QString& caption, BoxList list) {
  FilterBox b;
  b.caption = caption;
  b.make = [out, name](QWidget* window) { return *out = namedCombo(window, name); };
  // Reads *out when it runs, so make() must have set the combo box before.
  b.fill = [out, list = std::move(list)] { BindLookup(*out, list.list(), list.field, true); };
  return b;
}

FilterBox party(QLineEdit** out, const char* name, const QString& caption, std::function<PartyKind()> kind,
                QLabel** nameOut) {
  FilterBox b;
  b.caption = caption;
  b.make = [out, name, kind = std::move(kind), nameOut](QWidget* window) {
    *out = namedEdit(window, name);
    QLabel* label = nameOut ? (*nameOut = new QLabel(window)) : nullptr;
    QLineEdit* code = *out;
    // The kind is asked at the click, while the code box and label are fixed when the row is made.
    return partyBox(window, code, label, [kind, code, label, window] { pickInto(kind(), code, label, window); });
  };
  return b;
}

FilterBox area(QLineEdit** out, const char* name, const QString& caption) {
  FilterBox b;
  b.caption = caption;
  b.make = [out, name](QWidget* window) {
    *out = namedEdit(window, name);
    // The window must be a TMDL_Analyse: the cast gives null for any other widget, and the
    // picker's handlers write to its AreaCode and AreaName.
    return areaBox(qobject_cast<TMDL_Analyse*>(window), *out);
  };
  return b;
}

FilterBox date(QDateEdit** out, const char* name, const QString& caption, QDate initial) {
  FilterBox b;
  b.caption = caption;
  b.make = [out, name, initial](QWidget* window) {
    auto* d = *out = new QDateEdit(initial, window);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QString::fromLatin1(zandor::kDateFormat));
    return d;
  };
  return b;
}

FilterBox check(QCheckBox** out, const QString& caption, int span) {
  FilterBox b;
  b.span = span;
  b.make = [out, caption](QWidget* window) { return *out = new QCheckBox(caption, window); };
  return b;
}

FilterBox radios(QList<std::pair<QRadioButton**, QString>> buttons, int span) {
  FilterBox b;
  b.span = span;
  b.make = [buttons = std::move(buttons)](QWidget* window) { return radioRow(window, buttons); };
  return b;
}

FilterBox cell(const QString& caption, std::function<QWidget*()> make) {
  FilterBox b;
  b.caption = caption;
  // The window argument is dropped; the caller's function has to know its own parent.
  b.make = [make = std::move(make)](QWidget*) { return make(); };
  return b;
}

}  // namespace box

FilterBoxes buildBoxes(const QVector<FilterBox>& rows, QWidget* window, QHBoxLayout* into) {
  FilterBoxes grid(into, window);
  for (const FilterBox& b : rows) {
    QWidget* w = b.make(window);
    // An empty caption, as check() and radios() leave it, sends the box to a line of its own; a
    // captioned one takes the next pair of cells.
    if (b.caption.isEmpty()) grid.line(w, b.span);
    else grid.add(b.caption, w);
  }
  return grid;
}

void fillBoxes(const QVector<FilterBox>& rows) {
  for (const FilterBox& b : rows)
    if (b.fill) b.fill();
}

}  // namespace form

using namespace form;

// --- TAnalysisWindow -------------------------------------------------------------------

TAnalysisWindow::TAnalysisWindow(const AnalysisSpec& spec, QWidget* parent) : TMDL_Analyse(parent), spec_(spec) {
  // The boxes are not built here. Their closures write to members of the derived window, which are
  // initialised only after this constructor ends, so that window calls BuildBoxes from its own
  // constructor.
  setObjectName(QString::fromLatin1(spec.objectName));
  setWindowTitle(QString::fromUtf8(spec.title));
  if (spec.orders.isEmpty()) HideOrder();
  else cbxOrder->addItems(spec.orders);
  if (spec.times) addTimePickers();
  if (spec.history) {
    ToolBtnHistory = AddCommand(QStringLiteral("历史查询&W"), "ToolBtnHistory");
    connect(ToolBtnHistory, &QToolButton::clicked, this, [this] { btnHistoryClick(); });
  }
  if (spec.clip) {
    ToolBtnClip = AddCommand(spec.clipCaption, "ToolBtnClip");
    connect(ToolBtnClip, &QToolButton::clicked, this, [this] { acClipNameShowExecute(); });
  }
  if (!spec.columns.isEmpty()) Model()->setColumns(spec.columns);
}

FilterBoxes TAnalysisWindow::BuildBoxes() { return buildBoxes(spec_.boxes, this, FilterLayout); }

// Needs BuildBoxes to have run, since the fill functions use the combo boxes it made.
void TAnalysisWindow::FormShow() { fillBoxes(spec_.boxes); }

QToolButton* TAnalysisWindow::AddCommand(const QString& caption, const char* name) {
  auto* b = new QToolButton(ToolBar);
  b->setText(caption);
  b->setObjectName(QString::fromLatin1(name));
  // Inserts before the last action, so the closing command stays at the end and added commands
  // keep the order of their calls. The toolbar must already hold at least one action.
  ToolBar->insertWidget(ToolBar->actions().at(ToolBar->actions().size() - 1), b);
  return b;
}

void TAnalysisWindow::addTimePickers() {
  DTime1 = new QTimeEdit(QTime(0, 0, 0), FromDateCheck->parentWidget());
  DTime2 = new QTimeEdit(QTime(23, 59, 59), FromDateCheck->parentWidget());
  DTime1->setObjectName(QStringLiteral("DTime1"));
  DTime2->setObjectName(QStringLiteral("DTime2"));
  for (QTimeEdit* t : {DTime1, DTime2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  // The position is looked up again for the second picker, because inserting the first has shifted
  // the items after it.
  DateLayout->insertWidget(DateLayout->indexOf(dtBegin) + 1, DTime1);
  DateLayout->insertWidget(DateLayout->indexOf(dtEnd) + 1, DTime2);
  connect(FromDateCheck, &QCheckBox::toggled, DTime1, &QWidget::setEnabled);
  connect(ToDateCheck, &QCheckBox::toggled, DTime2, &QWidget::setEnabled);
}

// Without pickers the period covers whole days: from 5 March to 5 March runs from 00:00:00.000 to
// 23:59:59.999. With them, the times come from the pickers.
QDateTime TAnalysisWindow::BeginAt() const { return QDateTime(dtBegin->date(), DTime1 ? DTime1->time() : QTime(0, 0)); }
QDateTime TAnalysisWindow::EndAt() const {
  return QDateTime(dtEnd->date(), DTime2 ? DTime2->time() : QTime(23, 59, 59, 999));
}

// A date whose tick is off is passed as an empty text, so both variables exist in either case.
QMap<QString, QString> TAnalysisWindow::ReportVariables() const {
  return {{QStringLiteral("bdate"), dateVar(FromDateCheck, dtBegin)}, {QStringLiteral("edate"), dateVar(ToDateCheck, dtEnd)}};
}

// the rows read so far hold the current row (a paged grid is not read on)
bool TAnalysisWindow::btnHistoryClick() { return showBookHistory(this, Model()->fetched(), DBGridEh1->currentRow()); }

void TAnalysisWindow::OpenRecord(const QString& right, const QString& cls, const QString& key) {
  // An empty key ends the call before the right is checked.
  if (key.isEmpty() || !CheckRight(right)) return;
  // The key is stored under the class name before the window is shown, so it is already there when
  // the window opens.
  SetRecordKey(cls, key);
  zandor::ShowOrCreateForm(cls);
}

void TAnalyBookRows::RowDoubleClicked(int row) {
  const QVariant id = Model()->value(row, QStringLiteral("book_id"));
  // A row without a book id ignores the double-click.
  if (!id.isNull()) OpenRecord(QStringLiteral("BAS_BOOKINFO_IN"), QStringLiteral("TBAS_Bookinfofrm"), id.toString());
}

}  // namespace zandor::reports
