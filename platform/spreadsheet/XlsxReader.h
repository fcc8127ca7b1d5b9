#pragma once
// Internal: the .xlsx reader behind readWorkbookSheet().
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "platform/spreadsheet/Spreadsheet.h"

namespace zandor::platform::detail {

// Excel's day number (1900 or 1904 system) as QDate, or QDateTime when it
// has a time of day.
QVariant excelSerialToDate(double serial, bool date1904);

class XlsxBook {
 public:
  bool open(const QString& path, QString* error);
  QStringList sheetNames() const;
  bool readSheet(int index, SheetData& out, QString* error) const;

 private:
  struct Sheet { QString name; QString part; };
  QString path_;
  QVector<Sheet> sheets_;
  QStringList strings_;
  QSet<int> dateStyles_;
  bool date1904_ = false;
};

}  // namespace zandor::platform::detail
