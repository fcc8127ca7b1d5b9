#pragma once
// A click on a column head of a report grid orders its rows by that column,
// a second click on it the other way. The order is asked of the server, so
// a result that is paged or streamed is sorted as a whole, not page by page,
// and the rows listed stay the ones of the statement that listed them (a
// condition changed since then takes no part).
#include <QHash>
#include <QObject>
#include <functional>

#include "reports/ReportGrid.h"

namespace zandor::reports {

class HeaderSort : public QObject {
  Q_OBJECT
 public:
  // After a click on a grid that holds a result, `rerun` runs the statement
  // that listed it in the new order. `expressions` give the SQL of grid
  // fields the statement does not select under their own names (worked out
  // after the query).
  HeaderSort(ReportGrid* grid, std::function<void(const ReportStatement&)> rerun,
             QHash<QString, QString> expressions = {});

  // The statement ordered by the clicked column, then by `tiebreak` (a
  // column of the statement that keeps equal rows in a stable order); the
  // statement itself while no column was clicked. It is kept for the clicks.
  ReportStatement apply(const ReportStatement& st, const QString& tiebreak);
  int column() const { return column_; }
  Qt::SortOrder order() const { return order_; }

 private:
  ReportStatement sorted() const;
  ReportGrid* grid_;
  std::function<void(const ReportStatement&)> rerun_;
  QHash<QString, QString> expressions_;
  ReportStatement base_;
  QString tiebreak_;
  bool listed_ = false;
  int column_ = -1;
  Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace zandor::reports
