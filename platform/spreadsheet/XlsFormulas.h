#pragma once
// Internal: the cached results of the formula cells of an .xls workbook.
// libfreexl skips formula cells, although the file keeps the value each
// formula had when it was last calculated; this reads those values from the
// workbook stream itself (compound file, BIFF8 records FORMULA and STRING).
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

// "A1" style name of a cell (row and column from 0).
QString cellName(int row, int col);

}  // namespace zandor::platform::detail
