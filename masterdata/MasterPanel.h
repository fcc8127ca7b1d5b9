#pragma once
// Pieces the partner and organisation windows share: the list statement in
// the order the grid shows its columns (columns the operator may not see are
// selected as NULL, columns never shown are not selected at all), and a form
// builder that puts captioned boxes straight onto the edit panel, so the
// base window enables and disables them with the record cycle.
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QString>
#include <functional>
#include <QStringList>

#include "foundation/MDL_BasFrm.h"

namespace zandor::masterdata {

struct MasterList {
  QString sql;               // "select ... from <table>"
  QStringList gridHidden;    // listed for the window's use, not shown
  QString queryFields;       // ",0,1,..." positions of the offered columns
};

// A column the list calculates: its name and its SQL expression over the
// table's columns.
struct ComputedColumn {
  QString name;
  QString expression;
};

// `grid` in grid order; the table's other columns follow, hidden from the
// grid, then the `computed` ones, also hidden (prints and exports read them).
// `masked` become NULL; `omitted` are not selected.
MasterList masterList(const QString& table, const QStringList& grid, const QStringList& queryColumns,
                      const QStringList& masked = {}, const QStringList& omitted = {},
                      const QList<ComputedColumn>& computed = {});

// Applies the list to the window (SQL, hidden grid columns, query fields).
void applyMasterList(TMDL_BasFrm& w, const MasterList& list, const QStringList& masked);

// Numbers typed into boxes: digits, one point, an optional minus.
QValidator* numberValidator(QObject* parent, bool negative = false);

// Builds the edit panel: two caption/box pairs per row, below whatever the
// grid holds already (a second builder on the same grid goes on after the
// rows of the first and after rows placed by hand).
class PanelBuilder {
 public:
  PanelBuilder(TMDL_BasFrm* form, QGridLayout* grid);
  QLineEdit* edit(const QString& caption, const QString& field, int maxLength = 0);
  QLineEdit* number(const QString& caption, const QString& field);
  QLineEdit* readOnly(const QString& caption, const QString& field);
  QComboBox* combo(const QString& caption, const QString& field, const QStringList& items, bool editable = true);
  QCheckBox* check(const QString& caption, const QString& field);
  // An unbound box (passwords).
  QLineEdit* plain(const QString& caption, int maxLength = 0);
  QPushButton* button(const QString& caption);
  // Ends the row begun (nothing on an empty row).
  void newRow();
  QWidget* panel() const;

 private:
  void place(const QString& caption, QWidget* w);
  TMDL_BasFrm* form_;
  QGridLayout* grid_;
  int row_ = 0;
  int col_ = 0;
};

// The settings every window of this folder starts with.
void setupMasterWindow(TMDL_BasFrm& w, unsigned char kind, const QString& objectName, const QString& caption,
                       const QString& table, const QString& key);
// A print pop-up on the toolbar (before the close action) with two templates.
void addPrintMenu(TMDL_BasFrm* w, const QString& first, const QString& second, const std::function<void()>& a,
                  const std::function<void()>& b);
// A password box: at most 12 characters, shown masked, bound to no field.
QLineEdit* passwordBox(QWidget* parent);

// Makes a line edit turn what is typed into capitals.
void forceUpperCase(QLineEdit* e);

// The key of every row the window lists (for the batch commands).
QStringList listedKeys(const QSqlQueryModel& fullList, const QString& keyField);

}  // namespace zandor::masterdata
