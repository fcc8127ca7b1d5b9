#include "foundation/GridDisplay.h"

#include <QAbstractProxyModel>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <typeinfo>

#include "foundation/Decimal.h"
#include "foundation/Formats.h"

namespace zandor {

namespace {
// What the database says of the column of `index`, through any proxies
// (sorting, captions) down to the list's query model; empty for a model
// of the window's own, which formats its cells itself.
QSqlField sourceField(const QModelIndex& index) {
  QModelIndex i = index;
  const QAbstractItemModel* m = i.model();
  while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m)) {
    i = proxy->mapToSource(i);
    m = proxy->sourceModel();
    if (!i.isValid()) return QSqlField();
  }
  const auto* query = qobject_cast<const QSqlQueryModel*>(m);
  if (!query) return QSqlField();
  const QSqlRecord rec = query->record();
  return i.column() < rec.count() ? rec.field(i.column()) : QSqlField();
}
}  // namespace

void TGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!option->features.testFlag(QStyleOptionViewItem::HasDisplay)) return;
  const QSqlField f = sourceField(index);
  if (f.metaType().id() != QMetaType::Double || !isMoneyColumn(f.name(), f.precision())) return;
  const QVariant v = index.data(Qt::DisplayRole);
  bool ok = false;
  const Decimal d = Decimal::fromVariant(v, &ok);
  if (ok && !v.isNull()) option->text = formatMoney(d);
}

void applyGridFormats(QWidget* w) {
  for (QTableView* view : w->findChildren<QTableView*>()) {
    QAbstractItemDelegate* current = view->itemDelegate();
    // the exact type: a window's own delegate need not declare Q_OBJECT
    if (!current || typeid(*current) != typeid(QStyledItemDelegate)) continue;
    view->setItemDelegate(new TGridDelegate(view));
    if (current->parent() == view) current->deleteLater();
  }
}

}  // namespace zandor
