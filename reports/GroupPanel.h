#pragma once
// The grouping panel above a report grid: the clerk picks one of the grid's
// columns and the rows show in groups of that column's value, each group
// headed by its value and its row count, with the sums of the grid's summed
// columns; "不分组" shows the plain grid again. The rows are those the grid
// holds; a new result regroups them.
#include <QBoxLayout>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>

#include "reports/ReportGrid.h"

namespace zandor::reports {

class ReportGroupPanel : public QWidget {
  Q_OBJECT
 public:
  // Puts itself and the group tree into `layout` at the grid's place.
  ReportGroupPanel(ReportGrid* grid, QBoxLayout* layout);

  QComboBox* cbxGroup;  // "不分组" and the grid's captions
  QTreeView* tree;      // the groups and their rows
  QStandardItemModel* groups;

  // Groups by a result field (any case; "" shows the plain grid).
  void setGroupField(const QString& field);
  QString groupField() const;

 private:
  void rebuild();
  ReportGrid* grid_;
};

}  // namespace zandor::reports
