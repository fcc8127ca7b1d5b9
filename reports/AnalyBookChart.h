#pragma once
// 品种统计图表: the chart of the book statistics' current result.
#include <QDialog>
#include <QVector>

#include "reports/ReportQuery.h"

QT_BEGIN_NAMESPACE
class QChart;
class QGraphicsSimpleTextItem;
class QHorizontalBarSeries;
QT_END_NAMESPACE

namespace zandor::reports {

// One bar of the chart: a result row's quantity under its publisher, marked
// with its share of all rows' quantities.
struct BookChartBar {
  QString label;
  double value = 0;
  QString mark;
};

// The bars of a result, one per row in row order. The share is taken of the
// sum of the absolute quantities, so returns (negative rows) show as a
// negative share and do not make the other shares exceed 100%.
QVector<BookChartBar> bookChartBars(const ReportResult& r);

}  // namespace zandor::reports

class TFAnalyBookG : public QDialog {
  Q_OBJECT
 public:
  TFAnalyBookG(const zandor::reports::ReportResult& r, QWidget* parent = nullptr);
  QChart* Chart;
  QHorizontalBarSeries* Series;
  // the percentage mark beside each bar, in row order
  QVector<QGraphicsSimpleTextItem*> Marks;

 private:
  void PlaceMarks();
  QVector<zandor::reports::BookChartBar> bars_;
};
