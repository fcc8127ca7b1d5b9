/*
 * Turns clicks on a grid's column heads into a new order of the statement behind the rows. apply()
 * must see each fresh statement, since it stores the base that later clicks wrap again; a click
 * notes column and direction and passes the newly ordered statement to the rerun callback. The
 * stored base is never itself wrapped, so repeated clicks do not nest.
 */
#include "reports/HeaderSort.h"

#include <QHeaderView>
#include <QRegularExpression>

namespace zandor::reports {

HeaderSort::HeaderSort(ReportGrid* grid, std::function<void(const ReportStatement&)> rerun,
                       QHash<QString, QString> expressions)
    : QObject(grid), grid_(grid), rerun_(std::move(rerun)), expressions_(std::move(expressions)) {
  QHeaderView* head = grid->view()->horizontalHeader();
  head->setSectionsClickable(true);
  head->setSortIndicatorShown(true);
  // Section -1 means that no column is marked; it is set before the connect, so it does not count
  // as a click.
  head->setSortIndicator(-1, Qt::AscendingOrder);
  // the head flips its indicator on a click; the rows follow it
  connect(head, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
    if (column < 0 || column >= grid_->model()->columns().size()) return;
    column_ = column;
    order_ = order;
    // an empty grid waits for its query
    if (rerun_ && listed_ && grid_->model()->isOpen()) rerun_(sorted());
  });
}

ReportStatement HeaderSort::apply(const ReportStatement& st, const QString& tiebreak) {
  base_ = st;
  tiebreak_ = tiebreak;
  listed_ = true;
  return sorted();
}

ReportStatement HeaderSort::sorted() const {
  // The column list may have become shorter since the click, so the index is checked again here.
  if (column_ < 0 || column_ >= grid_->model()->columns().size()) return base_;
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  // the field names come from the grid's fixed column list, never from input
  const QString field = grid_->model()->columns().at(column_).field.toLower();
  QString key = expressions_.value(field);
  // Without an expression the field itself is the key, provided it is a plain identifier;
  // otherwise the statement stays in its own order. A descending click on PRICE with the tiebreak
  // book_id ends in "order by zs.price desc, zs.book_id".
  if (key.isEmpty()) {
    if (!plain.match(field).hasMatch()) return base_;
    key = QStringLiteral("zs.") + field;
  }
  // Starting from a copy carries the bound values along; the wrapping adds no placeholder, so
  // their positions still fit.
  ReportStatement st = base_;
  st.sql = QStringLiteral("select * from (") + st.sql + QStringLiteral(") zs order by ") + key +
           (order_ == Qt::DescendingOrder ? QStringLiteral(" desc") : QString()) + QStringLiteral(", zs.") + tiebreak_;
  return st;
}

}  // namespace zandor::reports
