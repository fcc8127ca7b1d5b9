#pragma once
// Writes a grid's model to a file as people use it elsewhere: an Excel
// workbook (.xlsx), tab-separated text (.txt) or comma-separated values
// (.csv). Every row of the model is written, with the given columns in the
// given order and their header captions as the first row.
#include <QString>
#include <QVector>

class QAbstractItemModel;

namespace zandor::platform {

enum class GridFormat { Xlsx, Text, Csv };

// "xlsx", "txt", "csv".
QString gridFormatExtension(GridFormat f);

// `columns` empty means every column of the model. A model that fetches
// in blocks is read to its end first. Nothing appears under
// `path` unless the whole file was written.
bool exportModel(QAbstractItemModel& model, const QVector<int>& columns, const QString& path,
                 GridFormat format, QString* error);

// The text a grid cell stands for in .txt/.csv (dates as yyyy/MM/dd, numbers
// without a needless ".0").
QString gridCellText(const QVariant& v);

}  // namespace zandor::platform
