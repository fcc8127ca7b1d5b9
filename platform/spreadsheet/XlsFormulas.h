#pragma once
// Internal: the cached results of the formula cells of an .xls workbook.
// libfreexl skips formula cells, although the file keeps the value each
// formula had when it was last calculated; this reads those values from the
// workbook stream itself (compound file, records FORMULA and STRING of
// Excel 97-2003 (BIFF8) and of Excel 5.0/95 (BIFF5/7)).
#include <QString>
#include <QVariant>
#include <QVector>

namespace zandor::platform::detail {

struct XlsFormulaCell {
  int row = 0, col = 0;
  QVariant value;   // double, QString, bool, QDate/QDateTime; invalid for an error
  QString error;    // "#DIV/0!" and the like when the formula ended in an error
};

// The formula cells of the sheet at `sheetIndex` (workbook order). False
// with a message when the file cannot be read this way (an older BIFF
// version, a damaged compound file).
bool readXlsFormulaCells(const QString& path, int sheetIndex, QVector<XlsFormulaCell>& out, QString* error);

// libfreexl sets aside memory for every cell a sheet declares (its
// DIMENSIONS record), however few it holds. Unchanged: every sheet declares
// about what it holds. Fitted: `fitted` holds the file's bytes with each
// sheet's declared size cut down to the cells it holds. TooLarge: a sheet's
// cells span more than `maxCells`. Unknown: not a BIFF8 workbook this can read.
enum class XlsFit { Unchanged, Fitted, TooLarge, Unknown };
XlsFit fitXlsDimensions(const QString& path, qint64 maxCells, QByteArray& fitted);

// "A1" style name of a cell (row and column from 0).
QString cellName(int row, int col);

}  // namespace zandor::platform::detail
