/*
 * Takes a report's rows to a printed template, a file or the trade history dialog. Printing goes
 * through printReport, which fills the "master" dataset from memory or from a stream, then through
 * showLoadedReport, which adds the shared datasets and shows the result. Exports branch on whether
 * the grid is partial: exportStreamed reads the statement again through its own cursor, while
 * typedCopy duplicates a complete result. A user's cancel is kept apart from a failure on the
 * streamed paths, so it brings up no error message.
 */
#include "reports/ReportOutput.h"

#include <QDialog>
#include <memory>

#include "documents/BillPrinting.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "platform/export/GridExport.h"
#include "platform/files/Files.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportEngine.h"

namespace zandor::reports {

namespace {

// The rows a print reads: the result held in memory, or (`grid` paged and
// partly read, the template reading in order) a stream of the grid's
// statement. False when the print failed, or quietly when 取消 stopped the
// stream.
bool printReport(QWidget* parent, const QString& templateName, const ReportResult* r, ReportGrid* grid,
                 const QMap<QString, QString>& vars) {
  using namespace zandor::platform;
  ReportEngine engine;
  QString error;
  std::unique_ptr<ReportStreamModel> stream;  // outlives the engine's datasets
  bool ok = engine.loadTemplate(zandor::documents::templateFolder(), templateName, &error);
  if (ok) {
    if (grid && grid->model()->isPartial() && engine.readsInOrder(QStringLiteral("master"))) {
      stream = std::make_unique<ReportStreamModel>();
      ReportResult failure;
      if (!stream->open(grid->model()->pagedStatement(), parent, &failure)) {
        // Leaving here skips showLoadedReport, which would log the stop as an error and show the
        // printer warning.
        if (failure.cancelled) return false;
        ok = false;
        error = failure.error;
      } else {
        engine.setDataset(QStringLiteral("master"),
                          std::make_shared<ModelDataset>(stream.get(), QHash<QString, int>{}, Qt::DisplayRole,
                                                         ModelDataset::Access::Forward));
      }
    } else {
      // Exactly one of `r` and `grid` is set: printReportResult passes no grid, so the test above
      // falls through to here without touching it, and printReportGrid passes no `r`.
      const ReportResult& rows = r ? *r : grid->model()->result();
      engine.setDataset(QStringLiteral("master"), std::make_shared<TableDataset>(rows.fields, rows.rows));
    }
  }
  // Also reached when loading or opening the stream failed, so that logging and the warning happen
  // in one place.
  return showLoadedReport(parent, engine, ok, error, vars, QStringLiteral("report print"));
}

}  // namespace

bool showLoadedReport(QWidget* parent, platform::ReportEngine& engine, bool ok, const QString& error,
                      const QMap<QString, QString>& vars, const QString& logWhat) {
  using namespace zandor::platform;
  // With `ok` false the engine is left untouched and only the log and the warning below run.
  if (ok) {
    TLookupQuery* company = DM().Qry_company();
    company->open();
    engine.setDataset(QStringLiteral("company"), std::make_shared<ModelDataset>(company));
    QVariantMap v;
    for (auto it = vars.begin(); it != vars.end(); ++it) v.insert(it.key(), it.value());
    engine.setDataset(QStringLiteral("vars"), std::make_shared<TableDataset>(TableDataset::fromRecord(v)));
    // Both datasets must be set before this call. An outcome other than Failed counts as success.
    ok = zandor::documents::ShowReport(engine, parent) != PrintResult::Failed;
  }
  if (!ok) {
    zandor::db::logError(logWhat, error);
    ShowWarning(QStringLiteral("未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!"),
                QStringLiteral("安装打印机"));
  }
  return ok;
}

bool printReportResult(QWidget* parent, const QString& templateName, const ReportResult& r,
                       const QMap<QString, QString>& vars) {
  return printReport(parent, templateName, &r, nullptr, vars);
}

bool printReportGrid(QWidget* parent, const QString& templateName, ReportGrid* grid,
                     const QMap<QString, QString>& vars) {
  return printReport(parent, templateName, nullptr, grid, vars);
}

namespace {
// numbers and dates as values, so a workbook gets numbers, not their texts
std::unique_ptr<ReportTableModel> typedCopy(ReportGrid* grid, QVector<int>& cols) {
  // The typed setting goes on a separate model, so the grid on screen keeps showing its texts.
  // `cols` is appended to and must arrive empty: with columns 0 to 3 and column 1 hidden it ends
  // as 0, 2, 3.
  auto typed = std::make_unique<ReportTableModel>();
  typed->setColumns(grid->model()->columns());
  typed->setResult(grid->model()->result());
  typed->setTypedValues(true);
  for (int c = 0; c < typed->columnCount(); ++c)
    if (!grid->view()->isColumnHidden(c)) cols << c;
  return typed;
}

// The indexes count the grid model's columns; they fit the stream in exportStreamed because that
// is built from the same column list.
QVector<int> shownColumns(ReportGrid* grid) {
  QVector<int> cols;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    if (!grid->view()->isColumnHidden(c)) cols << c;
  return cols;
}

// Writes the grid's shown columns of every row of its statement, read from
// a cursor of its own as the file is written.
bool exportStreamed(ReportGrid* grid, const QString& path, platform::GridFormat format,
                    platform::TextEncoding encoding, QString* error, bool* stopped) {
  ReportStreamModel stream(grid->model()->columns());
  ReportResult failure;
  // `stopped` and `error` are written only when opening fails, so the caller sets `stopped` to
  // false beforehand.
  if (!stream.open(grid->model()->pagedStatement(), grid->window(), &failure)) {
    *stopped = failure.cancelled;
    *error = failure.error;
    return false;
  }
  return platform::exportModelColumns(stream, gridExportColumns(stream, shownColumns(grid)), path, format, error,
                                      encoding);
}
}  // namespace

bool exportReportGrid(ReportGrid* grid, const QString& proposedName) {
  if (grid->model()->isPartial())
    return ExportGridWith(
        [grid](const GridExportTarget& t, QString* error, bool* stopped) {
          return exportStreamed(grid, t.path, t.format, t.encoding, error, stopped);
        },
        proposedName);
  QVector<int> cols;
  auto typed = typedCopy(grid, cols);
  // `typed` owns the model and lives until this call has returned.
  return ExportGridModel(typed.get(), cols, proposedName);
}

bool exportReportWorkbook(ReportGrid* grid, const QString& proposedName, bool confirm) {
  using namespace zandor::platform;
  const QString chosen = ChooseSaveFile(QStringLiteral("输出"), exportFolderPath() + u'/' + proposedName,
                                        QStringLiteral("Excel (*.xlsx)"));
  // An empty name means no file was chosen: nothing is written and no message appears.
  if (chosen.isEmpty()) return false;
  const QString path = withExtension(chosen, QStringLiteral("xlsx"));
  QString error;
  bool ok = false;
  if (grid->model()->isPartial()) {
    bool stopped = false;
    ok = exportStreamed(grid, path, GridFormat::Xlsx, TextEncoding::Utf8Bom, &error, &stopped);
    // exportStreamed returns false for a stop as well as for a failure; only this flag tells them
    // apart and keeps the error box away.
    if (stopped) return false;
  } else {
    QVector<int> cols;
    auto typed = typedCopy(grid, cols);
    ok = exportModel(*typed, cols, path, GridFormat::Xlsx, &error);
  }
  if (!ok) {
    zandor::db::logError(QStringLiteral("grid export"), error);
    ShowMsgBox(QStringLiteral("导出文件失败或没安装Excel！"), zandor::appTitle(), 0);
    return false;
  }
  if (confirm) ShowMsgBox(QStringLiteral("导出成功！"), zandor::appTitle(), 2);
  return true;
}

bool showBookHistory(QWidget* parent, const ReportResult& r, int row) {
  // A row past the end, a result without a book_id column and a null id all end here too, since
  // value() gives a null variant for each.
  if (row < 0 || r.value(row, QStringLiteral("book_id")).isNull()) {
    ShowMsgBox(QStringLiteral("请选择书目！"), zandor::appTitle(), 0);
    return false;
  }
  auto* dlg = qobject_cast<QDialog*>(zandor::CreateForm(QStringLiteral("TFPubBillHistory"), parent));
  if (!dlg) return false;
  // The form is created and called by name, so argument types are matched at run time, not by the
  // compiler; the id is converted to qlonglong for that reason.
  QMetaObject::invokeMethod(dlg, "SetBook", Q_ARG(qlonglong, r.value(row, QStringLiteral("book_id")).toLongLong()),
                            Q_ARG(QString, r.value(row, QStringLiteral("publish")).toString()),
                            Q_ARG(QString, r.value(row, QStringLiteral("book_name")).toString()),
                            Q_ARG(QString, r.value(row, QStringLiteral("isbn")).toString()));
  QMetaObject::invokeMethod(dlg, "SetParty", Q_ARG(QString, QString()), Q_ARG(bool, true));
  bool ok = false;
  // The query is run before exec(), which returns only once the dialog has been closed.
  QMetaObject::invokeMethod(dlg, "btnQueryClick", Q_RETURN_ARG(bool, ok));
  dlg->exec();
  // Deleted here rather than left to `parent`, which would otherwise gather one closed dialog per
  // call.
  delete dlg;
  return true;
}

}  // namespace zandor::reports
