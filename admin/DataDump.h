#pragma once
// The data dump: chosen tables of the business database are copied into a
// second database on the same server (the dump database), which another
// site's administrator can take over, and copied back from it. SYS_TABLEDE
// lists the tables the dump knows, their order, the column its time window
// applies to and the operator's choice.
//
// A copy is one transaction at the destination: a run that fails half-way
// leaves the destination as it was. Rows are streamed in bulk, and a row
// already there is updated instead of doubled, so a repeated run gives what
// one run gives. The destination's rules are off for that transaction only.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/datasource/DataSource.h"

namespace zandor::admin {

// The dump database's name: the setting `dump_database`, else the business
// database's name with "_temp".
QString dumpDatabaseName(QSqlDatabase business);
// Opens the dump database as connection `connection` on the server and
// login of `business`, creating it (with this program's tables) when it is
// missing. False with the message to show.
bool openDumpDatabase(QSqlDatabase business, const QString& name, const QString& connection, QString* message);

enum class DumpDirection { Out, In };  // business -> dump, dump -> business

struct DumpResult {
  bool ok = false;
  QStringList lines;  // one per table copied
  QString error;      // the message to show when !ok
  qint64 rows = 0;
};

class DataDump {
 public:
  DataDump(QSqlDatabase business, QSqlDatabase dump);

  // The operator's choice, kept in SYS_TABLEDE.
  void selectTable(const QString& name, bool chosen);
  void deselectAll();
  QStringList chosenTables();

  // Empties the dump database's tables (one transaction: all or none).
  DumpResult clearDump();
  // Copies the tables chosen in SYS_TABLEDE (read once, when the run
  // starts) in their order, narrowed by [from, to] (to the second). Rows
  // move in bulk: COPY into a staging table at the destination, then one
  // statement per table. A bill's lines are replaced as a whole by the
  // lines it has at the source, so a changed line is never doubled and a
  // removed one goes.
  //
  // Loading into the business database (In), rows of this site's own
  // department are never changed: a received row of another department
  // whose key is held by a row of this site's own (or by a row made here
  // without a department) stops the run with a message naming table and
  // keys, and nothing is written; this site's own rows coming back are left
  // as they are. A site without a department code cannot tell the rows
  // apart and loads nothing. Dumping out, rows without a department carry
  // this site's code in the dump.
  // A run that loses a deadlock to a clerk's save (a till holding a member
  // or client the run's accounts need, while waiting for a book the run
  // holds) is rolled back and made again, as a save is.
  DumpResult transfer(DumpDirection dir, const QDateTime& from, const QDateTime& to);

  int batchRows = 2000;
  // Called while rows stream in, every batchRows rows (tests stop a run there).
  std::function<void(const QString& table, qint64 rowsSoFar)> afterBatch;

 private:
  DumpResult transferOnce(DumpDirection dir, const QDateTime& from, const QDateTime& to);

  QSqlDatabase business_;
  QSqlDatabase dump_;
};

// The 23 tables of the window's boxes, in the order of deselection.
const QStringList& dumpTableNames();

}  // namespace zandor::admin
