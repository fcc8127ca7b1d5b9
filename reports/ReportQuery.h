#pragma once
// Running the statement of a report or analysis.
//
// A report's statement runs on a worker thread over a connection of its own,
// kept between reports (the main connection stays free for the window), and
// a progress box with "取消" appears when it takes long; cancelling asks the
// server to stop that statement. A small result is read into memory whole;
// a large one is read page by page through a ReportCursor. Reading never
// locks the bill tables for other workstations (readers do not block
// writers).
#include <QFuture>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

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
  // Its first row comes only once every row is worked out (a sorted
  // aggregate): a paged read sends it as a plain statement, which the server
  // may split over parallel workers (never a cursor's), and takes its rows
  // off the connection as they are asked for.
  bool wholeFirst = false;
  // Its groups are about as many as the rows it groups (each book of a year
  // of lines): so read, it groups by sorting, not hashing, so that the
  // parallel workers' partial groups reach the leader in order and are
  // merged as they come instead of hashed once more in one process.
  bool sortedGroups = false;
  // Its plan's cost counts every row it may give (a walk of every book,
  // each worked out as it is taken), which a paged read never pays at
  // once: it runs without the server's compiling of the plan (JIT, started
  // above a cost), which would take longer than its first page. (The report
  // connections never compile; this tells runReportStatement on another.)
  bool uncompiled = false;
  // The footer's figures of a paged read may come from cheaper rows than
  // the statement's own: `sumsRows` gives the same rows with the columns the
  // footer sums (empty: the statement's own rows), bound with `sumsParams`.
  // The fields of `lateFields` are summed over `lateRows` instead, after the
  // first page shows (their rows need more work than the first page);
  // "zcount" among them counts the rows there too.
  QString sumsRows;
  QVariantList sumsParams;
  // Or the statement's rows carry the footer's count and sums themselves
  // (ZCOUNT and S_<field>, worked out over every row), so the first page
  // comes with them from one pass.
  bool sumsInRows = false;
  QStringList lateFields;
  QString lateRows;
  QVariantList lateParams;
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
// The same without waiting: the statement runs on a report thread and
// connection while the caller goes on; `rows` holds its result. `stop`
// asks the server to stop it (from any thread, before, while or after it
// runs; its result then says cancelled): a caller that no longer wants the
// rows stops it rather than leave a report thread and a server process busy
// with it.
struct LateReport {
  QFuture<ReportResult> rows;
  std::function<void()> stop;
};
LateReport runReportLater(const ReportStatement& st);
// Stops what the report threads still run and ends them; each has closed
// its connection when this returns. The program's exit calls it; the next
// report starts them again.
void endReportThreads();

// A result read page by page. The statement runs as a server-side cursor
// on a report thread and connection that belong to this cursor (kept for
// its next statements), in a read-only transaction that lasts until
// close(): a year of lines costs the memory of the pages asked for, not of
// the year, and the server plans for the first rows to come early.
class ReportCursor {
 public:
  ReportCursor();
  ~ReportCursor();
  ReportCursor(const ReportCursor&) = delete;
  ReportCursor& operator=(const ReportCursor&) = delete;

  // Starts `st` (ending the statement before) and reads its first `rows`
  // rows. With `sums`, that statement (the footer's aggregates over the same
  // rows) runs at the same time on another report connection and its one
  // row lands in *sumsOut. `progress` covers both: its cancel stops both.
  ReportResult open(const ReportStatement& st, int rows, ReportProgress* progress,
                    const ReportStatement* sums = nullptr, ReportResult* sumsOut = nullptr);
  // The next (up to) `rows` rows; fields are those of open().
  ReportResult next(int rows);
  bool atEnd() const { return atEnd_; }
  // With counting on, open() counts the statement's rows first, in the
  // cursor's own snapshot, so the count is exactly the rows it gives (what
  // a writer that needs the number up front reads); -1 when not counted.
  void setCounting(bool on) { counting_ = on; }
  qlonglong rowCount() const { return count_; }
  // Ends the cursor; the rows not read yet are never sent.
  void close();

 private:
  struct Session;
  static void endTransaction(Session* s);
  std::unique_ptr<Session> s_;
  bool atEnd_ = true;
  bool counting_ = false;
  qlonglong count_ = -1;
};

// The statement's rows without its final sort: what an aggregate over them
// needs (sorting first costs a sort of every row for nothing).
QString withoutFinalOrder(const QString& sql);

// Appends a computed column to a result, worked out per row.
void addCalcField(ReportResult& r, const QString& name,
                  const std::function<QVariant(const ReportResult& r, int row)>& rule);
// The exact value of a field (NULL reads as 0 and sets *isNull).
Decimal decimalAt(const ReportResult& r, int row, const QString& field, bool* isNull = nullptr);

}  // namespace zandor::reports
