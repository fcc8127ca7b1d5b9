#include "foundation/GridDisplay.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QTreeView>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QPointer>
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
// A view that still has the delegate every view is made with gets the grid
// delegate; a window's own delegate stays.
void giveGridDelegate(QAbstractItemView* view) {
  QAbstractItemDelegate* current = view->itemDelegate();
  // the exact type: a window's own delegate need not declare Q_OBJECT
  if (!current || typeid(*current) != typeid(QStyledItemDelegate)) return;
  view->setItemDelegate(new TGridDelegate(view));
  if (current->parent() == view) current->deleteLater();
}

class GridPolishHook : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
      if (auto* table = qobject_cast<QTableView*>(watched))
        giveGridDelegate(table);
      else if (auto* tree = qobject_cast<QTreeView*>(watched))
        giveGridDelegate(tree);
    }
    return false;
  }
};
}  // namespace

QString TGridDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  switch (value.metaType().id()) {
    case QMetaType::QDate:
      return formatDate(value.toDate());
    case QMetaType::QDateTime:
      return formatDateTime(value.toDateTime());
    case QMetaType::QTime:
      return formatTime(value.toTime());
    default:
      return QStyledItemDelegate::displayText(value, locale);
  }
}

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  // a date typed in a grid reads as the same date shows
  if (auto* dateTime = qobject_cast<QDateTimeEdit*>(editor)) {
    switch (index.data(Qt::EditRole).metaType().id()) {
      case QMetaType::QDate:
        dateTime->setDisplayFormat(QLatin1String(kDateFormat));
        break;
      case QMetaType::QTime:
        dateTime->setDisplayFormat(QLatin1String(kTimeFormat));
        break;
      default:
        dateTime->setDisplayFormat(QLatin1String(kDateTimeFormat));
        break;
    }
  }
  return editor;
}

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
  for (QTableView* view : w->findChildren<QTableView*>()) giveGridDelegate(view);
}

bool isEditorEnter(const QAbstractItemView* view, const QObject* watched, const QEvent* event) {
  if (!view || event->type() != QEvent::KeyPress || watched != view->viewport()) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void installGridFormats() {
  static QPointer<QObject> hook;
  if (hook || !qApp) return;
  hook = new GridPolishHook(qApp);
  qApp->installEventFilter(hook);
}

}  // namespace zandor
