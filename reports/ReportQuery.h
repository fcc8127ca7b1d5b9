#pragma once
// Running the statement of a report or analysis.
//
// A report's statement runs on a worker thread over a connection of its own,
// kept between reports (the main connection stays free for the window), its
// rows are read into memory, and a progress box with "取消" appears when it takes long;
// cancelling asks the server to stop that statement. Reading never locks the
// bill tables for other workstations (readers do not block writers).
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

#include "foundation/Decimal.h"

namespace zandor::reports {

struct ReportResult {
  QStringList fields;            // column names as the statement gives them (lower case)
  QVector<QVariantList> rows;
  bool ok = false;
  bool cancelled = false;
  QString error;

  int fieldIndex(const QString& name) const;  // case-insensitive, -1 when absent
  bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
  QVariant value(int row, const QString& name) const;

  // fieldIndex's lookup (lower-case name to column), made as fields grow:
  // computed columns and sums ask it for every row
  mutable QHash<QString, int> fieldIndex_ = {};
  mutable qsizetype indexedFields_ = 0;
};

struct ReportStatement {
  QString sql;
  QVariantList params;  // positional, bound in order
};

// Runs the statement on `db` in the calling thread (the worker body; tests
// use it for a second workstation).
ReportResult runReportStatement(QSqlDatabase db, const ReportStatement& st);

// What shows a running statement and lets the user stop it; a window
// supplies a progress box (runReport in ReportGrid.h), tests and workers may
// pass none.
class ReportProgress {
 public:
  virtual ~ReportProgress() = default;
  // The statement has started; `cancel` asks the server to stop it (call it
  // from the thread that called runReportInBackground).
  virtual void started(const std::function<void()>& cancel) = 0;
  // The statement has ended: done, failed or cancelled.
  virtual void finished() = 0;
};

// Runs the statement on a report thread over a connection of its own to the
// main connection's database, kept open for the thread's next report; the
// calling thread keeps its event loop running until the statement ends.
// `progress` may be null.
ReportResult runReportInBackground(const ReportStatement& st, ReportProgress* progress);

// Appends a computed column to a result, worked out per row.
void addCalcField(ReportResult& r, const QString& name,
                  const std::function<QVariant(const ReportResult& r, int row)>& rule);
// The exact value of a field (NULL reads as 0 and sets *isNull).
Decimal decimalAt(const ReportResult& r, int row, const QString& field, bool* isNull = nullptr);

}  // namespace zandor::reports
