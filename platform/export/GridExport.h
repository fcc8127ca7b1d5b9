#pragma once
// Writes a grid's model to a file as people use it elsewhere: an Excel
// workbook (.xlsx), tab-separated text (.txt) or comma-separated values
// (.csv). Every row of the model is written, with the given columns in the
// given order and their header captions as the first row.
//
// Numbers are plain decimals ("100000", never "1e+05") with the column's
// decimals where it has them; in a workbook they are number cells (money
// with two decimals), dates are date cells with a date format, and each
// column is as wide as the grid showed it (at least wide enough for a date).
// Text cells that a spreadsheet would run as a formula (starting with "=",
// "+", "-", "@", a tab or a carriage return, and not a plain number) get a
// leading apostrophe in .csv and .txt.
#include <QString>
#include <QVector>
#include <Qt>

class QAbstractItemModel;
class QVariant;

namespace zandor::platform {

enum class GridFormat { Xlsx, Text, Csv };
// .txt: UTF-8 with a byte-order mark, or GBK for Chinese spreadsheet
// programs that expect it. .csv is always UTF-8 with a byte-order mark.
enum class TextEncoding { Utf8Bom, Gbk };

struct GridColumn {
  enum class Kind { Auto, Text, Number, Date, DateTime };
  int column = 0;         // model column
  Kind kind = Kind::Auto; // Auto: by each value's type
  int decimals = -1;      // Number: decimals written; -1 as the value has them
  double width = 0;       // workbook column width in characters; 0: from the content
};

// A model that is not a database list tells the export what a column holds
// through headerData(section, Qt::Horizontal, role): GridColumnKindRole an
// int of GridColumn::Kind, GridColumnDecimalsRole the decimals of a number
// column. Without them a column goes by each value's type.
constexpr int GridColumnKindRole = Qt::UserRole + 0x4701;
constexpr int GridColumnDecimalsRole = Qt::UserRole + 0x4702;

// "xlsx", "txt", "csv".
QString gridFormatExtension(GridFormat f);

// `columns` empty means every column of the model. A model that fetches
// in blocks is read to its end first. Nothing appears under
// `path` unless the whole file was written.
bool exportModel(QAbstractItemModel& model, const QVector<int>& columns, const QString& path,
                 GridFormat format, QString* error);
bool exportModelColumns(QAbstractItemModel& model, const QVector<GridColumn>& columns, const QString& path,
                        GridFormat format, QString* error, TextEncoding encoding = TextEncoding::Utf8Bom);

// The text a grid cell stands for in .txt/.csv (dates as yyyy/MM/dd,
// numbers in plain decimal with `decimals` decimals when >= 0).
QString gridCellText(const QVariant& v, int decimals = -1);

// The text as written to .csv/.txt: an apostrophe before a text a
// spreadsheet would take for a formula.
QString guardFormulaText(const QString& text);

// The value as a workbook cell holds it: a number column's decimal texts
// become numbers, a date column's texts ("2024-02-29 00:00:00",
// "2024/02/29") dates; a date and time at 00:00 is a date.
QVariant gridWorkbookValue(const QVariant& v, const GridColumn& c);

// A text's width in workbook characters (a Chinese character takes two).
double gridTextWidth(const QString& s);

// Excel's number format for a number of decimals ("0", "0.00", "0.00##").
QString excelNumberFormat(int decimals);

}  // namespace zandor::platform
