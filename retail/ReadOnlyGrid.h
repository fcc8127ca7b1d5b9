#pragma once
// A grid the till's list windows show rows in: read-only, whole rows, one
// at a time.
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

namespace zandor::retail {

inline QTableView* readOnlyGrid(QWidget* parent, QStandardItemModel* m) {
  auto* v = new QTableView(parent);
  v->setModel(m);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->horizontalHeader()->setStretchLastSection(true);
  return v;
}

inline void appendTextRow(QStandardItemModel* m, const QStringList& texts) {
  QList<QStandardItem*> row;
  for (const QString& t : texts) row << new QStandardItem(t);
  m->appendRow(row);
}

}  // namespace zandor::retail
