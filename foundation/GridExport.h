#pragma once
// The export command of every list window: a save dialog offering an Excel
// workbook, tab-separated text and comma-separated values, then the grid's
// visible columns (in their shown order, with their captions) and every
// row written to the chosen file, and "导出成功！" or
// "导出文件失败或没安装Excel！".
#include <QString>
#include <QVector>

#include "platform/export/GridExport.h"

class QAbstractItemModel;
class QTableView;

namespace zandor {

// The filter list of the export dialog.
QString gridExportFilter();

struct GridExportTarget {
  platform::GridFormat format = platform::GridFormat::Xlsx;
  platform::TextEncoding encoding = platform::TextEncoding::Utf8Bom;
  QString path;  // with the type's extension
};

// The file type follows the chosen filter; without one, the extension of
// the typed name (xlsx/xls, txt, csv), else Excel. The type's extension is
// appended when the name does not already end in it (any case).
GridExportTarget resolveGridExportTarget(const QString& chosenName, const QString& selectedFilter);

// The visible columns of a view in their shown order.
QVector<int> visibleColumns(const QTableView& view);

// The columns of `model` to export, with what the database says of them
// (numbers with their scale, dates, texts) when it is a query model, and
// the widths `view` shows them in when given (the view may show another
// model with the same columns).
QVector<platform::GridColumn> gridExportColumns(const QAbstractItemModel& model, const QVector<int>& columns,
                                                const QTableView* view = nullptr);

}  // namespace zandor

// Asks for the file and exports; true when a file was written. A cancelled
// dialog returns false without a message. `proposedName` is the file name
// offered in the export folder.
bool ExportGrid(QTableView* view, const QString& proposedName = QStringLiteral("资料保存"));
bool ExportGridModel(QAbstractItemModel* model, const QVector<int>& columns,
                     const QString& proposedName = QStringLiteral("资料保存"));
bool ExportGridColumns(QAbstractItemModel* model, const QVector<zandor::platform::GridColumn>& columns,
                       const QString& proposedName = QStringLiteral("资料保存"));
