#pragma once
// The rows a user selected in a grid, for the commands that act on each.
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QList>
#include <algorithm>
#include <functional>

// The selected rows of `view`, in row order.
inline QList<int> SelectedRowsInOrder(const QAbstractItemView* view) {
  QList<int> rows;
  if (!view->selectionModel()) return rows;
  for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Runs `pick` on each selected row in order; how many it took.
inline int PickSelectedRows(const QAbstractItemView* view, const std::function<bool(int row)>& pick) {
  int n = 0;
  for (int row : SelectedRowsInOrder(view))
    if (pick(row)) ++n;
  return n;
}
