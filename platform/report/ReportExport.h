#pragma once
// A laid-out report in other forms than paper and PDF, as its preview offers
// them: a workbook whose rows are the report's printed lines (the figures
// the template formats, sums and counts as number cells shown as printed,
// so they sum; codes of digits only such as ISBNs stay text), and an HTML
// page that shows every page as it prints. Both files appear under their
// names only when complete.
#include <QString>

namespace zandor::platform {

class ReportEngine;

bool exportReportXlsx(ReportEngine& engine, const QString& path, QString* error);
bool exportReportHtml(ReportEngine& engine, const QString& path, QString* error);

}  // namespace zandor::platform
