#pragma once
// The skeleton the analysis windows fill in. A window is mostly a table:
// its name and caption, the template it prints, the right and file name of
// its export, its clipboard key, its sort choices, its toolbar commands and
// its grid's columns (AnalysisSpec). TAnalysisWindow makes the window from
// that table once; the window adds its filter boxes (laid out four to a row
// by FilterBoxes), gathers them into its filter and hands the filter to the
// statement rule of AnalyOrder.h, AnalyCust.h, AnalyStock.h or AnalyBook.h.
// The small pieces every analysis and report window builds its boxes from
// are here too, so a box behaves the same in each.
#include <QCheckBox>
#include <QComboBox>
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
QWidget* radioRow(QWidget* parent, std::initializer_list<std::pair<QRadioButton**, QString>> buttons);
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
