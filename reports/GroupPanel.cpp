/*
 * Shows the rows of a report grid as a tree, grouped by a column chosen in a combo box. A change
 * of the combo or a reset of the grid's model leads to rebuild(), which swaps the visibility of
 * grid and tree and then builds the tree anew from the grid's model. The tree holds copies of the
 * displayed texts, so it is a snapshot that lasts until the next rebuild.
 */
#include "reports/GroupPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>

namespace zandor::reports {

namespace {
// Whole number columns are summed without decimals; every other format, prices and discounts
// included, is rounded to two places.
QString sumText(const Decimal& d, Fmt fmt) {
  return fmt == Fmt::Int ? QString::number(d.toLongLong()) : d.rounded(2).toString(2);
}
}  // namespace

ReportGroupPanel::ReportGroupPanel(ReportGrid* grid, QBoxLayout* layout) : QWidget(grid->parentWidget()), grid_(grid) {
  setObjectName(QStringLiteral("GroupPanel"));
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  cbxGroup = new QComboBox(this);
  cbxGroup->setObjectName(QStringLiteral("cbxGroup"));
  h->addWidget(new QLabel(QStringLiteral("分组"), this));
  h->addWidget(cbxGroup);
  h->addStretch(1);
  tree = new QTreeView(grid->parentWidget());
  tree->setObjectName(QStringLiteral("GroupTree"));
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setVisible(false);
  groups = new QStandardItemModel(this);
  tree->setModel(groups);
  // The index is read before anything is inserted. With the grid at 1, the panel takes 1 and
  // pushes the grid to 2, so the tree goes to at + 2 = 3, right below the grid.
  const int at = layout->indexOf(grid);
  layout->insertWidget(at, this);
  layout->insertWidget(at + 2, tree, 1);

  // Filled before the signals are connected, because the first item added already changes the
  // current index and would start a rebuild. The empty data value of this item is what rebuild()
  // reads as "no grouping".
  cbxGroup->addItem(QStringLiteral("不分组"), QString());
  for (const ReportColumn& c : grid->model()->columns()) cbxGroup->addItem(c.caption, c.field);
  connect(cbxGroup, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
  connect(grid->model(), &QAbstractItemModel::modelReset, this, [this] { rebuild(); });
}

void ReportGroupPanel::setGroupField(const QString& field) {
  // MatchFixedString compares without regard to case. An unknown field gives -1, which the next
  // line turns into 0, the plain grid.
  const int i = field.isEmpty() ? 0 : cbxGroup->findData(field.toUpper(), Qt::UserRole, Qt::MatchFixedString);
  cbxGroup->setCurrentIndex(qMax(0, i));
}

QString ReportGroupPanel::groupField() const { return cbxGroup->currentData().toString(); }

void ReportGroupPanel::rebuild() {
  const QString field = groupField();
  grid_->setVisible(field.isEmpty());
  tree->setVisible(!field.isEmpty());
  // clear() drops the column headings together with the rows, so they have to be set again on each
  // rebuild.
  groups->clear();
  if (field.isEmpty()) return;
  ReportTableModel* m = grid_->model();
  const QVector<ReportColumn>& cols = m->columns();
  QStringList heads;
  for (const ReportColumn& c : cols) heads << c.caption;
  groups->setHorizontalHeaderLabels(heads);
  const int key = m->columnOf(field);
  if (key < 0 || !m->isOpen()) return;
  // groups in the order of their first row, rows in the grid's order
  const int n = m->rowCount();
  QMap<QString, int> index;
  QList<QList<int>> members;
  QStringList values;
  for (int r = 0; r < n; ++r) {
    // Rows are grouped by the displayed text, so values that look alike after formatting share a
    // group. Rows with A, B, A give the groups {0, 2} and {1}.
    const QString v = m->data(m->index(r, key), Qt::DisplayRole).toString();
    auto it = index.find(v);
    if (it == index.end()) {
      it = index.insert(v, members.size());
      members << QList<int>();
      values << v;
    }
    members[*it] << r;
  }
  const QString caption = cols[key].caption;
  for (int g = 0; g < members.size(); ++g) {
    QList<QStandardItem*> head;
    for (int c = 0; c < cols.size(); ++c) {
      QString text;
      // The first column carries the group's title, so a sum of that column is not shown in the
      // head row.
      if (c == 0)
        text = QStringLiteral("%1：%2 (%3)").arg(caption, values[g]).arg(members[g].size());
      else if (cols[c].footer == Footer::Sum) {
        Decimal s;
        for (int r : members[g]) s += Decimal::fromVariant(m->value(r, cols[c].field));
        text = sumText(s, cols[c].fmt);
      }
      head << new QStandardItem(text);
    }
    for (int r : members[g]) {
      QList<QStandardItem*> row;
      for (int c = 0; c < cols.size(); ++c) row << new QStandardItem(m->data(m->index(r, c), Qt::DisplayRole).toString());
      // Children hang on the item in the first column, because QTreeView shows only the children
      // of column 0.
      head.first()->appendRow(row);
    }
    groups->appendRow(head);
  }
  // Hidden columns are taken over at each rebuild; hiding one in the grid afterwards reaches the
  // tree with the next one.
  for (int c = 0; c < cols.size(); ++c) tree->setColumnHidden(c, grid_->view()->isColumnHidden(c));
  tree->expandAll();
}

}  // namespace zandor::reports
