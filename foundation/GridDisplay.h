#pragma once
// How the list grids show their cells: money columns of a database list
// (amounts, prices) with two decimals, whatever the statement or the
// driver gave ("73.5000" of a numeric(12,4) price, "73.5" of a double);
// dates, times and date-times in the program's own formats, whatever the
// workstation's locale would make of them ("14 Dec 2026").
// Every grid of the program gets it when first shown (the base windows and
// an application-wide hook for grids of any other window), so a window
// needs nothing of its own; the values themselves, what is saved and what
// is exported stay exact.
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace zandor {

class TGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QString displayText(const QVariant& value, const QLocale& locale) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Gives the grid delegate to every table below `w` that still has the
// view's default one (a window's own delegates stay).
void applyGridFormats(QWidget* w);

// Enter typed in an open cell editor, passed on to the grid's viewport (the
// editor does not take it): the delegate commits and closes the editor from
// the event loop, so a window that also moves the grid's current cell on it
// would close the editor under the delegate (which then commits an editor
// the grid no longer has) and move twice. A window that moves on Enter
// filters the viewport too and drops this one (its delegate's close of the
// editor is where it moves on).
bool isEditorEnter(const QAbstractItemView* view, const QObject* watched, const QEvent* event);

// Gives the grid delegate to every table and tree view of the application
// as it is first polished, with the same rule as above. Safe to call again.
void installGridFormats();

}  // namespace zandor
