#include "foundation/GridExport.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>

#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "platform/files/Files.h"

namespace zandor {

namespace {
const QString kExcelFilter = QStringLiteral("Microsoft Excel Workbook (*.xlsx)");
const QString kTextFilter = QStringLiteral("Text files (*.txt)");
const QString kCsvFilter = QStringLiteral("Comma separated values (*.csv)");
}  // namespace

QString gridExportFilter() {
  return kExcelFilter + QStringLiteral(";;") + kTextFilter + QStringLiteral(";;") + kCsvFilter;
}

GridExportTarget resolveGridExportTarget(const QString& chosenName, const QString& selectedFilter) {
  using platform::GridFormat;
  GridExportTarget t;
  if (selectedFilter == kTextFilter) {
    t.format = GridFormat::Text;
  } else if (selectedFilter == kCsvFilter) {
    t.format = GridFormat::Csv;
  } else if (selectedFilter.isEmpty()) {
    const QString suffix = QFileInfo(chosenName).suffix().toLower();
    if (suffix == u"txt") t.format = GridFormat::Text;
    else if (suffix == u"csv") t.format = GridFormat::Csv;
  }
  t.path = platform::withExtension(chosenName, platform::gridFormatExtension(t.format));
  return t;
}

QVector<int> visibleColumns(const QTableView& view) {
  QVector<int> cols;
  const QHeaderView* h = view.horizontalHeader();
  for (int v = 0; v < h->count(); ++v) {
    const int logical = h->logicalIndex(v);
    if (!h->isSectionHidden(logical)) cols << logical;
  }
  return cols;
}

}  // namespace zandor

bool ExportGridModel(QAbstractItemModel* model, const QVector<int>& columns, const QString& proposedName) {
  if (!model) return false;
  QString folder = zandor::platform::exportFolderPath();
  zandor::platform::ensureFolder(folder);  // only a proposal; the user may pick another folder
  QString filter;
  const QString chosen = ChooseSaveFile(QStringLiteral("输出"), folder + u'/' + proposedName,
                                        zandor::gridExportFilter(), &filter);
  if (chosen.isEmpty()) return false;
  const zandor::GridExportTarget target = zandor::resolveGridExportTarget(chosen, filter);
  QString error;
  if (!zandor::platform::exportModel(*model, columns, target.path, target.format, &error)) {
    zandor::db::logError(QStringLiteral("grid export"), error);
    ShowMsgBox(QStringLiteral("导出文件失败或没安装Excel！"), zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("导出成功！"), zandor::appTitle(), 2);
  return true;
}

bool ExportGrid(QTableView* view, const QString& proposedName) {
  if (!view || !view->model()) return false;
  return ExportGridModel(view->model(), zandor::visibleColumns(*view), proposedName);
}
