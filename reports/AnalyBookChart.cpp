/*
 * Turns a result of the book statistics into a horizontal bar chart in a dialog. bookChartBars
 * reduces each row to a label, a quantity and a percentage text, and the constructor builds the
 * chart from that copy, so the dialog does not read the result again. The percentages are separate
 * text items over the chart, which PlaceMarks positions by the same index as the bars.
 */
#include "reports/AnalyBookChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/Decimal.h"

namespace zandor::reports {

QVector<BookChartBar> bookChartBars(const ReportResult& r) {
  QVector<BookChartBar> bars;
  double total = 0;
  for (int i = 0; i < r.rows.size(); ++i) {
    BookChartBar b;
    b.label = r.value(i, QStringLiteral("publish")).toString().trimmed();
    b.value = Decimal::fromVariant(r.value(i, QStringLiteral("number"))).toDouble();
    total += std::abs(b.value);
    bars << b;
  }
  for (BookChartBar& b : bars) {
    // Rows of 30, 10 and -10 total 50 and get 60%, 20% and -20%. A total of 0 gives each bar 0
    // instead of dividing by zero.
    const double share = total == 0 ? 0 : b.value * 100 / total;
    // two decimals at most, without trailing zeros: 12.5%, 33.33%, 100%
    b.mark = QString::number(std::round(share * 100) / 100, 'f', 2);
    while (b.mark.endsWith(u'0')) b.mark.chop(1);
    // The point stops the loop above, so "100.00" becomes "100." and then "100", never "1".
    if (b.mark.endsWith(u'.')) b.mark.chop(1);
    // A tiny negative share such as -0.001 rounds to "-0.00" and is trimmed to "-0".
    if (b.mark == QStringLiteral("-0")) b.mark = QStringLiteral("0");
    b.mark += u'%';
  }
  return bars;
}

}  // namespace zandor::reports

using namespace zandor::reports;

TFAnalyBookG::TFAnalyBookG(const ReportResult& r, QWidget* parent) : QDialog(parent), bars_(bookChartBars(r)) {
  setObjectName(QStringLiteral("FAnalyBookG"));
  setWindowTitle(QStringLiteral("品种统计图表"));
  auto* set = new QBarSet(QStringLiteral("数量"));
  QStringList categories;
  for (int i = 0; i < bars_.size(); ++i) {
    *set << bars_[i].value;
    // a category axis keeps one entry per distinct text, and books of one
    // publisher share it: each row gets a text of its own that reads the same
    QString c = bars_[i].label;
    while (categories.contains(c)) c += QChar(0x200B);
    categories << c;
  }
  Series = new QHorizontalBarSeries;
  Series->append(set);
  Chart = new QChart;
  Chart->setTitle(QStringLiteral("品种统计"));
  Chart->legend()->hide();
  Chart->addSeries(Series);
  auto* axisY = new QBarCategoryAxis;
  axisY->append(categories);
  Chart->addAxis(axisY, Qt::AlignLeft);
  // An axis can be attached only once both it and the series belong to the chart.
  Series->attachAxis(axisY);
  auto* axisX = new QValueAxis;
  Chart->addAxis(axisX, Qt::AlignBottom);
  Series->attachAxis(axisX);
  for (const BookChartBar& b : bars_) {
    auto* mark = new QGraphicsSimpleTextItem(b.mark, Chart);
    Marks << mark;
  }
  // The marks sit at pixel positions, so they must be placed again whenever the plot area moves or
  // is resized.
  connect(Chart, &QChart::plotAreaChanged, this, [this] { PlaceMarks(); });
  auto* view = new QChartView(Chart, this);
  view->setRenderHint(QPainter::Antialiasing);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(view);
  resize(800, 600);
  PlaceMarks();
}

// Each mark sits just past the end of its bar.
void TFAnalyBookG::PlaceMarks() {
  for (int i = 0; i < Marks.size(); ++i) {
    const QPointF end = Chart->mapToPosition(QPointF(bars_[i].value, i), Series);
    const QRectF box = Marks[i]->boundingRect();
    Marks[i]->setPos(end.x() + (bars_[i].value < 0 ? -box.width() - 4 : 4), end.y() - box.height() / 2);
  }
}
