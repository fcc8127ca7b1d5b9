#pragma once
// Running the statement of a report or analysis.
//
// A report's statement runs on a worker thread over a connection of its own
// (the main connection stays free for the window), its rows are read into
// memory, and a progress box with "取消" appears when it takes long;
// cancelling asks the server to stop that statement. Reading never locks the
// bill tables for other workstations (readers do not block writers).
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QWidget;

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
};

struct ReportStatement {
  QString sql;
  QVariantList params;  // positional, bound in order
};

// Runs the statement on `db` in the calling thread (the worker body; tests
// use it for a second workstation).
ReportResult runReportStatement(QSqlDatabase db, const ReportStatement& st);

// Runs the statement on a worker thread over a fresh connection to the main
// connection's database, with progress and cancel.
ReportResult runReport(const ReportStatement& st, QWidget* parent);

}  // namespace zandor::reports
