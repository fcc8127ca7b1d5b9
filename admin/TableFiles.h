#pragma once
// Single tables travel between sites as .ddt files: chosen tables, narrowed
// by a time window, are written below the export folder, and one file is
// read back into its table, adding the rows whose key is not there yet.
//
// An import is one transaction: a damaged, foreign or wrong-table file, or a
// row that cannot be written, leaves the table as it was (also the
// statistics categories, which an import empties and refills).
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include "foundation/Db.h"

namespace zandor::admin {

struct TableFileEntry {
  QString box;          // object name of the window's check box
  QString caption;      // the box's caption (an import file's name holds it)
  QString table;        // lower case
  QString filterColumn; // compared with the time window; empty: no filter
  QString folder;       // below the export folder
  QString name;         // first part of the file name
  int column = 1;       // the window's column of boxes (1..3)
};

// The boxes in export order ("盘点单明细" exports two tables: its entry
// names the current table, oldCheckLines() the old one).
const QVector<TableFileEntry>& tableFileEntries();
const TableFileEntry* tableFileEntry(const QString& box);

struct TableExportOptions {
  QDateTime from;           // inclusive
  QDateTime to;             // inclusive, to the second
  bool noTimeFilter = false;
  int stockLib = 1;
  bool stockOnlyChanged = false;  // only stock rows changed in the window
  QString exportFolder;           // the base folder
  QString dateText;               // yyyymmdd in the file names
};

// Exports one table; the number of rows written (0: no file), -1 on error.
qint64 exportTableFile(QSqlDatabase db, const QString& table, const QString& filterColumn,
                       const TableExportOptions& o, const QString& folder, const QString& name, QString* path,
                       QString* error);

// Exports the ticked entries in their order; returns the list lines
// ("1.图书资料已成功导出!"); `error` set when a table failed (the lines so far stay).
QStringList exportTableFiles(QSqlDatabase db, const QStringList& boxes, const TableExportOptions& o,
                             const QString& operatorName, QString* error);

struct TableImportResult {
  bool ok = false;
  qint64 added = 0;
  qint64 skipped = 0;
  qint64 replaced = 0;     // stock rows
  QStringList lines;       // "已处理：" + book id for replaced stock rows
  QString error;           // names the file and the row
};

// Reads `path` into the entry's table in one transaction. With
// `rulesOff` the database rules are off for that transaction only. A read
// that loses a deadlock to a clerk's save is rolled back and made again.
TableImportResult importTableFile(QSqlDatabase db, const TableFileEntry& entry, const QString& path, bool rulesOff);

// Fills each bill's date into its lines (the date the line export filters
// by), pair by pair; returns the list lines. `billsOnly`: the six bill
// pairs, without the settlements and count sheets.
QStringList fillLineDates(QSqlDatabase db, bool billsOnly = false);

}  // namespace zandor::admin
