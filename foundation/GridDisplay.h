#pragma once
// How the list grids show their cells: money columns of a database list
// (amounts, prices) with two decimals, whatever the statement or the
// driver gave ("73.5000" of a numeric(12,4) price, "73.5" of a double).
// The base windows give it to every grid they hold when first shown, so a
// window needs nothing of its own; the values themselves, what is saved and
// what is exported stay exact.
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace zandor {

class TGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Gives the grid delegate to every table below `w` that still has the
// view's default one (a window's own delegates stay).
void applyGridFormats(QWidget* w);

}  // namespace zandor
