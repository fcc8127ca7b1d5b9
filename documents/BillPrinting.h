#pragma once
// Printing a bill from its report template: the template print/<name>.rmf of
// the program folder over the datasets "header" (the bill's header with the
// party's name, phone and address), "lines" (every stored, book and computed
// field of the lines) and "company" (the shop row), shown in the preview.
// The print counter PRINT_NUM counts a print only when a printer took it.
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

#include "documents/BillDocument.h"
#include "foundation/Db.h"
#include "platform/report/ReportEngine.h"

class QWidget;

namespace zandor::documents {

// The program folder's template folder (created when missing).
QString templateFolder();

// The bill's header as printed: with the party's CLIENTNAME, C_PHONE and
// C_ADDRESS and the mode as MODENAME.
BillRecord headerForPrint(const BillDocument& doc);

// The shop row of the data module as the dataset "company" of a template.
std::shared_ptr<platform::TableDataset> companyDataset();

// Binds the bill's datasets to `engine`.
void bindBillReport(platform::ReportEngine& engine, const BillDocument& doc);

// How a loaded report reaches paper: the preview by default. Tests and the
// print-at-once settings replace it; nullptr restores the preview.
using ReportOutput = std::function<platform::PrintResult(platform::ReportEngine& engine, QWidget* parent)>;
void setReportOutput(ReportOutput output);
// Sends a loaded report the way set above (the preview by default).
platform::PrintResult ShowReport(platform::ReportEngine& engine, QWidget* parent);
// The same for a report printed at once, without preview or dialog (the
// default printer by default).
void setReportPrintAtOnce(ReportOutput output);
platform::PrintResult PrintReportAtOnce(platform::ReportEngine& engine, QWidget* parent);

// False (after the message) when the net total shown and the saved one
// differ by more than 0.99.
bool CheckPrintTotals(const Decimal& shown, const Decimal& saved);

// PRINT_NUM + 1 on the bill of a bill header table (an empty counter counts
// as 0). False for a table that is no bill header table or a failed update.
bool IncPrintCount(const QString& table, const QString& billNo, QSqlDatabase db = zandor::db::main());

struct BillReportOptions {
  // more datasets for the template (e.g. "footer" with the footer text)
  QMap<QString, std::shared_ptr<platform::ReportDataset>> extra;
  // straight to the default printer instead of the preview
  bool printAtOnce = false;
};

// The print command of a bill window: the totals check against the saved
// MONEY_S, the template, the output, and the counter on the kind's header
// table after a real print. A template or printer failure shows
// "未装打印机驱动。..." with the caption "安装打印机".
platform::PrintResult PrintBillTemplate(const BillDocument& doc, const Decimal& shownNet, const QString& templateName,
                                        QWidget* parent, const BillReportOptions& options = {});

// Start-up: the report dialogs go through the program's dialog seam, and the
// shipped templates the program folder lacks are copied into its print/.
void SetupPrinting();
// Copies the shipped templates missing in `folder`; the number copied or -1.
int InstallShippedTemplates(const QString& folder);

}  // namespace zandor::documents
