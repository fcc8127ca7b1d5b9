#pragma once
// The export command of every list window: a save dialog offering an Excel
// workbook, tab-separated text and comma-separated values, then the grid's
// visible columns (in their shown order, with their captions) and every
// row written to the chosen file, and "导出成功！" or
// "导出文件失败或没安装Excel！".
#include <QAbstractTableModel>
#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <memory>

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

// The file type follows the extension of the typed name (xlsx/xls, txt,
// csv), else the chosen filter, else Excel; a .txt name under the GBK
// filter is GBK text. The type's extension is appended when the name does
// not already end in it (any case); a typed ".xls" becomes ".xlsx".
GridExportTarget resolveGridExportTarget(const QString& chosenName, const QString& selectedFilter);

// The visible columns of a view in their shown order.
QVector<int> visibleColumns(const QTableView& view);

// The columns of `model` to export, with what the database says of them
// (numbers with their scale, dates, texts) when it is a query model, and
// the widths `view` shows them in when given (the view may show another
// model with the same columns).
QVector<platform::GridColumn> gridExportColumns(const QAbstractItemModel& model, const QVector<int>& columns,
                                                const QTableView* view = nullptr);

// A list read once from top to bottom, for exports of any length: the
// statement ("?" marks, values bound) runs on a connection of its own, the
// server sends the rows one at a time and only the current one is held, so
// a million rows take no more memory than one. rowCount() is counted first
// in the same snapshot. Cells are to be read in row order (a writer's single
// pass); a row already passed reads as empty. Numbers come as exact text,
// dates and times as such, like the lists' own query models.
class StreamedQueryModel : public QAbstractTableModel {
 public:
  StreamedQueryModel(const QString& sql, const QVariantList& params, QObject* parent = nullptr);
  ~StreamedQueryModel() override;

  bool ok() const { return error_.isEmpty(); }
  QString lastError() const { return error_; }
  // Column names and types (numbers with their scale as precision).
  QSqlRecord record() const { return record_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

 private:
  struct Stream;
  bool advanceTo(int row) const;
  std::unique_ptr<Stream> s_;
  QSqlRecord record_;
  QHash<int, QVariant> captions_;
  int rows_ = 0;
  QString error_;
};

}  // namespace zandor

// Asks for the file and exports; true when a file was written. A cancelled
// dialog returns false without a message. `proposedName` is the file name
// offered in the export folder.
bool ExportGrid(QTableView* view, const QString& proposedName = QStringLiteral("资料保存"));
bool ExportGridModel(QAbstractItemModel* model, const QVector<int>& columns,
                     const QString& proposedName = QStringLiteral("资料保存"));
bool ExportGridColumns(QAbstractItemModel* model, const QVector<zandor::platform::GridColumn>& columns,
                       const QString& proposedName = QStringLiteral("资料保存"));
// The same dialog and messages around a writer of the caller's: `write`
// writes the chosen file and returns false when it failed (*error says why)
// or when the user stopped it (*stopped set: no message).
bool ExportGridWith(const std::function<bool(const zandor::GridExportTarget&, QString* error, bool* stopped)>& write,
                    const QString& proposedName = QStringLiteral("资料保存"));
