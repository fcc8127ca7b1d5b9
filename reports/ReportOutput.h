#pragma once
// What every report window does with its result: print it through a
// template, export its grid, show a row's book in the trade history.
#include <QMap>
#include <QString>

#include "reports/ReportGrid.h"

class QWidget;

namespace zandor::platform {
class ReportEngine;
}

namespace zandor::reports {

// Adds "company" (the shop row) and "vars" (one row of report variables) to
// a template `engine` loaded and filled by the caller (`ok` false: it was
// not) and shows it; a failure is logged under `logWhat` and shows
// "未装打印机驱动。…" under "安装打印机".
bool showLoadedReport(QWidget* parent, platform::ReportEngine& engine, bool ok, const QString& error,
                      const QMap<QString, QString>& vars, const QString& logWhat);

// The template print/<name>.rmf over the datasets "master" (the result),
// "company" (the shop row) and "vars" (one row of report variables). A
// failure shows "未装打印机驱动。…" under "安装打印机".
bool printReportResult(QWidget* parent, const QString& templateName, const ReportResult& r,
                       const QMap<QString, QString>& vars);
// The same over a grid's whole result. A paged grid still holding part of
// it feeds a template that reads its rows once and in order from a cursor
// of the same statement (the grid keeps what it showed); another template
// gets every row read into the grid first.
bool printReportGrid(QWidget* parent, const QString& templateName, ReportGrid* grid,
                     const QMap<QString, QString>& vars);
// The grid's visible columns and every row, numbers and dates as values:
// the common export dialog (xlsx, txt, csv) ... A paged grid still holding
// part of its result is written from a cursor of the same statement, row by
// row as it is read, without filling the grid; the count and the first rows
// run under the progress box, whose 取消 stops the export without a file.
bool exportReportGrid(ReportGrid* grid, const QString& proposedName);
// ... or always a workbook; "导出成功！" afterwards only when `confirm`.
bool exportReportWorkbook(ReportGrid* grid, const QString& proposedName, bool confirm);
// The trade history of the row's book ("请选择书目！" without one).
bool showBookHistory(QWidget* parent, const ReportResult& r, int row);

}  // namespace zandor::reports
