#include "foundation/GridExport.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "platform/files/Files.h"

namespace zandor {

namespace {
const QString kExcelFilter = QStringLiteral("Microsoft Excel Workbook (*.xlsx)");
const QString kTextFilter = QStringLiteral("Text files (*.txt)");
const QString kGbkTextFilter = QStringLiteral("Text files, GBK (*.txt)");
const QString kCsvFilter = QStringLiteral("Comma separated values (*.csv)");
}  // namespace

QString gridExportFilter() {
  return kExcelFilter + QStringLiteral(";;") + kTextFilter + QStringLiteral(";;") + kGbkTextFilter +
         QStringLiteral(";;") + kCsvFilter;
}

GridExportTarget resolveGridExportTarget(const QString& chosenName, const QString& selectedFilter) {
  using platform::GridFormat;
  GridExportTarget t;
  if (selectedFilter == kTextFilter) {
    t.format = GridFormat::Text;
  } else if (selectedFilter == kGbkTextFilter) {
    t.format = GridFormat::Text;
    t.encoding = platform::TextEncoding::Gbk;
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

QVector<platform::GridColumn> gridExportColumns(const QAbstractItemModel& model, const QVector<int>& columns,
                                                const QTableView* view) {
  using platform::GridColumn;
  QVector<int> cols = columns;
  if (cols.isEmpty())
    for (int c = 0; c < model.columnCount(); ++c) cols << c;
  const auto* query = qobject_cast<const QSqlQueryModel*>(&model);
  const QSqlRecord rec = query ? query->record() : QSqlRecord();
  QVector<GridColumn> out;
  for (int c : cols) {
    GridColumn g;
    g.column = c;
    if (c < rec.count()) {
      const QSqlField f = rec.field(c);
      switch (f.metaType().id()) {
        case QMetaType::Double:
          // numeric(14,2) money keeps two decimals, numeric(12,4) prices four
          g.kind = GridColumn::Kind::Number;
          g.decimals = f.precision() >= 0 && f.precision() <= 10 ? f.precision() : -1;
          break;
        case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::UInt:
        case QMetaType::ULongLong:
          g.kind = GridColumn::Kind::Number;
          g.decimals = 0;
          break;
        case QMetaType::QDate: g.kind = GridColumn::Kind::Date; break;
        case QMetaType::QDateTime: g.kind = GridColumn::Kind::DateTime; break;
        case QMetaType::QString: g.kind = GridColumn::Kind::Text; break;
        default: break;
      }
    }
    // A grid pixel is about a seventh of a workbook character.
    if (view && c < view->horizontalHeader()->count() && !view->isColumnHidden(c))
      g.width = std::max(4.0, (view->columnWidth(c) - 5) / 7.0);
    out << g;
  }
  return out;
}

}  // namespace zandor

bool ExportGridModel(QAbstractItemModel* model, const QVector<int>& columns, const QString& proposedName) {
  if (!model) return false;
  return ExportGridColumns(model, zandor::gridExportColumns(*model, columns), proposedName);
}

bool ExportGridColumns(QAbstractItemModel* model, const QVector<zandor::platform::GridColumn>& columns,
                       const QString& proposedName) {
  if (!model) return false;
  QString folder = zandor::platform::exportFolderPath();
  zandor::platform::ensureFolder(folder);  // only a proposal; the user may pick another folder
  QString filter;
  const QString chosen = ChooseSaveFile(QStringLiteral("输出"), folder + u'/' + proposedName,
                                        zandor::gridExportFilter(), &filter);
  if (chosen.isEmpty()) return false;
  const zandor::GridExportTarget target = zandor::resolveGridExportTarget(chosen, filter);
  QString error;
  if (!zandor::platform::exportModelColumns(*model, columns, target.path, target.format, &error, target.encoding)) {
    zandor::db::logError(QStringLiteral("grid export"), error);
    // The reason (a full disk, a character GBK cannot hold) goes below the message.
    ShowMsgBox(QStringLiteral("导出文件失败或没安装Excel！") + u'\n' + error, zandor::appTitle(), 0);
    return false;
  }
  ShowMsgBox(QStringLiteral("导出成功！"), zandor::appTitle(), 2);
  return true;
}

bool ExportGrid(QTableView* view, const QString& proposedName) {
  if (!view || !view->model()) return false;
  return ExportGridColumns(view->model(), zandor::gridExportColumns(*view->model(), zandor::visibleColumns(*view), view),
                           proposedName);
}
