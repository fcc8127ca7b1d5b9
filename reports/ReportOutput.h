#pragma once
// What every report window does with its result: print it through a
// template, export its grid, show a row's book in the trade history.
#include <QMap>
#include <QString>

#include "reports/ReportGrid.h"

class QWidget;

namespace zandor::reports {

// The template print/<name>.rmf over the datasets "master" (the result),
// "company" (the shop row) and "vars" (one row of report variables). A
// failure shows "未装打印机驱动。…" under "安装打印机".
bool printReportResult(QWidget* parent, const QString& templateName, const ReportResult& r,
                       const QMap<QString, QString>& vars);
// The grid's visible columns and every row, numbers and dates as values:
// the common export dialog (xlsx, txt, csv) ...
bool exportReportGrid(ReportGrid* grid, const QString& proposedName);
// ... or always a workbook; "导出成功！" afterwards only when `confirm`.
bool exportReportWorkbook(ReportGrid* grid, const QString& proposedName, bool confirm);
// The trade history of the row's book ("请选择书目！" without one).
bool showBookHistory(QWidget* parent, const ReportResult& r, int row);

}  // namespace zandor::reports
