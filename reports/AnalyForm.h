#pragma once
// The skeleton the analysis windows fill in. A window is mostly a table:
// its name and caption, the template it prints, the right and file name of
// its export, its clipboard key, its sort choices, its toolbar commands, its
// grid's columns and its filter boxes, each box a row naming its kind,
// caption, list and the filter field it fills (AnalysisSpec). TAnalysisWindow
// makes the window from that table once, lays the boxes out four to a row,
// fills their lists at each opening and reads them into the window's
// filter, which the window hands to the statement rule of AnalyOrder.h,
// AnalyCust.h, AnalyStock.h or AnalyBook.h.
// The small pieces every analysis and report window builds its boxes from
// are here too, so a box behaves the same in each.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#include "foundation/PartyKind.h"
#include "reports/MDL_ReportFrm.h"

class TLookupQuery;

namespace zandor::reports {

// --- boxes (in a namespace of their own: the windows' own helpers keep their names)

namespace form {

// An editable combo box and a line edit with their object names.
QComboBox* namedCombo(QWidget* parent, const char* name);
QLineEdit* namedEdit(QWidget* parent, const char* name);

// Caption and box pairs, four to a row, in a grid added to `into`.
struct FilterBoxes {
  QGridLayout* g;
  QWidget* owner;
  int r = 0, c = 0;
  FilterBoxes(QHBoxLayout* into, QWidget* w);
  // The caption's label (its buddy the box).
  QLabel* add(const QString& caption, QWidget* box);
  // A widget on a line of its own, `span` grid columns wide.
  void line(QWidget* w, int span = 8);
};

// A party box: the code, a picker button and the name beside it.
QWidget* partyBox(QWidget* owner, QLineEdit* box, QLabel* name, std::function<void()> pick);
// An area box: the name of the area picked from the area tree, whose code
// (kept in the window's AreaCode) is what the statement compares; "×"
// takes the area off again.
QWidget* areaBox(TMDL_Analyse* owner, QLineEdit* box);
// Picks a party of `kind` into the box (code) and the label (name).
void pickInto(PartyKind kind, QLineEdit* box, QLabel* name, QWidget* parent);
// A row of radio buttons in a widget of its own; the first is checked.
QWidget* radioRow(QWidget* parent, const QList<std::pair<QRadioButton**, QString>>& buttons);
// A group of radio buttons, three to a column; `checked` is ticked.
QGroupBox* kindGroup(QWidget* parent, const QStringList& names, QList<QRadioButton*>& buttons, int checked);
// The index of the ticked button, `fallback` when none is.
int checkedIndex(const QList<QRadioButton*>& buttons, int fallback);
// Boxes on the shared lists, an empty row first for "any".
void fillLookups(std::initializer_list<std::tuple<QComboBox*, TLookupQuery*, QString>> boxes);
// The ISBN box as the statements compare it: ISBN-10 when the shop does
// not use the 13 digits.
void convertIsbnBox(QLineEdit* box);
// A date box's text for a report variable ("" when its tick is off).
QString dateVar(const QCheckBox* on, const QDateEdit* d);

// --- filter boxes as rows of a window's table

// One filter box of a window: how it is made and laid out, the list it
// offers and the filter field it fills. The functions of `box` below make
// them; a window lists them in its table and the three functions after
// them build, fill and read every box alike.
struct FilterBox {
  QString caption;  // the label; a box without one takes a line of its own
  int span = 8;     // that line's width in grid columns
  // Makes the box (setting the window's member) and returns what is laid out.
  std::function<QWidget*(QWidget* window)> make;
  std::function<void()> fill;  // the box's list, at each opening
  std::function<void(void* filter, const QWidget* window)> read;
  const std::type_info* filterType = nullptr;  // the filter `read` writes
};

// A shared list a combo box offers (an empty row first for "any") and the
// field of it the box shows.
struct BoxList {
  std::function<TLookupQuery*()> list;
  QString field;
};

namespace lists {
BoxList dict(const char* name);  // a dictionary of PUB_DICT
BoxList stores();
BoxList libs();
BoxList publishers();
BoxList operators();
}  // namespace lists

namespace box {

// The box `b` whose value (`get`) goes into `field` of the filter.
template <class F, class V, class Get>
FilterBox reads(FilterBox b, V F::*field, Get get) {
  b.filterType = &typeid(F);
  b.read = [field, get](void* f, const QWidget* window) { static_cast<F*>(f)->*field = get(window); };
  return b;
}

// A text box.
FilterBox text(QLineEdit** out, const char* name, const QString& caption);
template <class F>
FilterBox text(QLineEdit** out, const char* name, const QString& caption, QString F::*field) {
  return reads(text(out, name, caption), field, [out](const QWidget*) { return (*out)->text(); });
}
// An editable combo box over a shared list.
FilterBox combo(QComboBox** out, const char* name, const QString& caption, BoxList list);
template <class F>
FilterBox combo(QComboBox** out, const char* name, const QString& caption, QString F::*field, BoxList list) {
  return reads(combo(out, name, caption, std::move(list)), field,
               [out](const QWidget*) { return (*out)->currentText(); });
}
// A partner or member code with its picker; the kind is asked at each pick
// (it may follow the window's radio buttons), the picked name goes into
// `nameOut`'s label beside the box where one is wanted.
FilterBox party(QLineEdit** out, const char* name, const QString& caption, std::function<PartyKind()> kind,
                QLabel** nameOut = nullptr);
template <class F>
FilterBox party(QLineEdit** out, const char* name, const QString& caption, QString F::*field,
                std::function<PartyKind()> kind, QLabel** nameOut = nullptr) {
  return reads(party(out, name, caption, std::move(kind), nameOut), field,
               [out](const QWidget*) { return (*out)->text(); });
}
template <class F>
FilterBox party(QLineEdit** out, const char* name, const QString& caption, QString F::*field, PartyKind kind) {
  return party(out, name, caption, field, [kind] { return kind; });
}
// An area box of an analysis window: it shows the area's name, the filter
// takes the window's AreaCode.
FilterBox area(QLineEdit** out, const char* name, const QString& caption);
template <class F>
FilterBox area(QLineEdit** out, const char* name, const QString& caption, QString F::*field) {
  return reads(area(out, name, caption), field,
               [](const QWidget* w) { return static_cast<const TMDL_Analyse*>(w)->AreaCode; });
}
// A date box with its calendar.
FilterBox date(QDateEdit** out, const char* name, const QString& caption, QDate initial);
template <class F>
FilterBox date(QDateEdit** out, const char* name, const QString& caption, QDate F::*field, QDate initial) {
  return reads(date(out, name, caption, initial), field, [out](const QWidget*) { return (*out)->date(); });
}
// A tick on a line of its own, `span` grid columns wide.
FilterBox check(QCheckBox** out, const QString& caption, int span);
template <class F>
FilterBox check(QCheckBox** out, const QString& caption, bool F::*field, int span) {
  return reads(check(out, caption, span), field, [out](const QWidget*) { return (*out)->isChecked(); });
}
// Radio buttons on a line of their own; the first is ticked. What they
// choose is the window's to read.
FilterBox radios(QList<std::pair<QRadioButton**, QString>> buttons, int span);
// A labelled cell the window makes itself.
FilterBox cell(const QString& caption, std::function<QWidget*()> make);

}  // namespace box

// Makes the rows' boxes in a grid added to `into` (four to a row) and
// returns the grid for what the window lays out after them.
FilterBoxes buildBoxes(const QVector<FilterBox>& rows, QWidget* window, QHBoxLayout* into);
// Fills the combo boxes' lists.
void fillBoxes(const QVector<FilterBox>& rows);
// Every box that names a field of `F` into `f`.
template <class F>
void readBoxes(const QVector<FilterBox>& rows, F& f, const QWidget* window) {
  for (const FilterBox& b : rows) {
    if (!b.read) continue;
    Q_ASSERT(*b.filterType == typeid(F));
    b.read(&f, window);
  }
}

}  // namespace form

// --- the window table ----------------------------------------------------------------

struct AnalysisSpec {
  const char* objectName;
  const char* title;
  QString templateName;  // print: template of the print folder ("" prints nothing)
  QString exportRight;   // export: right asked first ("" none)
  QString exportName;    // export: proposed file name
  QString clipKey;       // book clipboard key ("" none)
  QStringList orders;    // the sort box's choices (none: the box is hidden)
  QVector<ReportColumn> columns;
  bool history = false;  // 历史查询&W
  bool clip = false;     // 粘贴板(书目夹)
  QString clipCaption = QStringLiteral("粘贴板(书目夹)");
  bool times = false;    // time pickers beside the dates
  QString ddtName;       // 输出为Zandor接口文件 base name ("" none)
  // The filter boxes in the order they are laid out (made by the window's
  // constructor through BuildBoxes, as they set its members).
  QVector<form::FilterBox> boxes;
};

class TAnalysisWindow : public TMDL_Analyse {
  Q_OBJECT
 public:
  TAnalysisWindow(const AnalysisSpec& spec, QWidget* parent);
  QToolButton* ToolBtnHistory = nullptr;
  QToolButton* ToolBtnClip = nullptr;

 public slots:
  // 历史查询: the trade history of the current row's book.
  bool btnHistoryClick();

 protected:
  QString TemplateName() const override { return spec_.templateName; }
  QString ExportRight() const override { return spec_.exportRight; }
  QString ExportName() const override { return spec_.exportName.isEmpty() ? TMDL_Analyse::ExportName() : spec_.exportName; }
  QString ClipKey() const override { return spec_.clipKey; }
  QString DdtBaseName() const override { return spec_.ddtName; }
  // The period of the date boxes as report variables "bdate" and "edate".
  QMap<QString, QString> ReportVariables() const override;

  // The table's filter boxes, four to a row; what the window lays out
  // after them goes on the grid returned.
  form::FilterBoxes BuildBoxes();
  // Fills the boxes' lists; a window's own start-up step runs it first.
  void FormShow() override;
  // The boxes into a filter of the window's kind.
  template <class F>
  void ReadBoxes(F& f) const {
    form::readBoxes(spec_.boxes, f, this);
  }
  // A toolbar command before 关闭.
  QToolButton* AddCommand(const QString& caption, const char* name);
  QDateTime BeginAt() const;
  QDateTime EndAt() const;
  // The period (and the sort, where the filter has one) into a filter:
  // dates with their times where the filter takes date-times.
  template <class F>
  void FillPeriod(F& f) const {
    f.useFrom = FromDateCheck->isChecked();
    f.useTo = ToDateCheck->isChecked();
    if constexpr (std::is_same_v<decltype(f.from), QDateTime>) {
      f.from = BeginAt();
      f.to = EndAt();
    } else {
      f.from = dtBegin->date();
      f.to = dtEnd->date();
    }
    if constexpr (requires { f.order; }) f.order = cbxOrder->currentText();
  }
  // Runs a statement rule; a box that holds no number raises "<box>必须是数字！"
  // (focused on `focus`).
  template <class F>
  ReportStatement Checked(ReportStatement (*rule)(const F&, bool*, QString*), const F& f, QWidget* focus = nullptr) {
    bool ok = true;
    QString bad;
    ReportStatement st = rule(f, &ok, &bad);
    if (!ok) RaiseError(QStringLiteral("%1必须是数字！").arg(bad), focus);
    return st;
  }
  // Opens the record `key` in the window `cls` after the right `right`.
  void OpenRecord(const QString& right, const QString& cls, const QString& key);

  QTimeEdit *DTime1 = nullptr, *DTime2 = nullptr;
  const AnalysisSpec spec_;

 private:
  void addTimePickers();
};

// A book-row analysis: 历史查询 and the double-click on a row open the book.
class TAnalyBookRows : public TAnalysisWindow {
  Q_OBJECT
 public:
  using TAnalysisWindow::TAnalysisWindow;

 protected:
  void RowDoubleClicked(int row) override;
};

}  // namespace zandor::reports
