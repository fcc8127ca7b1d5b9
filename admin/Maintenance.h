#pragma once
// The repairs of the settings window's maintenance and chain tabs, the SQL
// executor and the stock, paid-amount, bill-total and cost repairs. Each
// repair is one transaction that writes only rows that differ, so running it
// again changes nothing; the windows only collect input and show results.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace zandor::admin {

// The execution passwords (SYS_CONFIG, salted hashes checked in the database).
inline const char* kExecPassShort = "exec_pass_maint";
inline const char* kExecPassLong = "exec_pass_maint_long";
bool ExecPasswordOk(const QString& key, const QString& typed);
// Replaces an execution password after the current one was typed right.
// Only operator "01" may; returns the refusal message or empty.
QString ChangeExecPassword(const QString& key, const QString& current, const QString& replacement);

struct RepairResult {
  bool ok = false;
  int changed = 0;  // rows the repair wrote
  QString error;
};

// Book-id counter of this site: the highest book id in the band of the
// department code (SYS_CONFIG store_no1), never below a number already
// handed out in that band. Fails when the band holds no book.
RepairResult RepairBookIdCounter();
// Stores the site's department code (after the short password) and repairs
// the counter for its band.
RepairResult SaveDepartmentCode(const QString& code);
// Gives purchase and sales bills without a department code the given one.
RepairResult UpdateEarlyBillsDepartment(const QString& code);
// Draws one number from the till's retail series (operator "01" only) and
// returns the next provisional number, or nothing when refused or failed.
std::optional<QString> AdvanceRetailBillNo();
// Moves the identity counters of the settlement lines, count lines, log and
// table-description rows up to their highest value (never down).
RepairResult RepairDetailCounters();
// The catalogue's last receipt date (FTIME1) from the stock rows' latest
// receipt date (STS_TIME).
RepairResult CopyLastReceiptDate();
// The business tables whose indexes are rebuilt and statistics refreshed.
QStringList MaintenanceTables();
// REINDEX and ANALYZE each table; the statements that failed, with their errors.
QStringList RebuildIndexes();

// SQL executor: one statement, in a transaction of its own, logged with the
// operator. A select hands back up to `maxRows` rows.
struct SqlRun {
  QString statement;
  bool ok = false;
  bool select = false;
  int rows = 0;  // rows affected, or rows returned by a select
  QString error;
  QStringList columns;
  QList<QVariantList> data;
};
SqlRun RunMaintenanceStatement(const QString& statement, int maxRows = 1000);
// Statements of the box: one per line; blank lines are left out.
QStringList SplitStatements(const QString& text);

// Stock rows rebuilt from the documents (last booked count plus the
// movements after it) for a warehouse and department (unset: all) and a
// book-id range (unset: open). One transaction; the log row names the run.
struct StockScope {
  std::optional<int> lib;
  QString store;  // empty: every department
  std::optional<int> bookFrom, bookTo;
};
RepairResult RecalcStock(const StockScope& scope);
// Main supplier and cost discount of the books in range from their latest
// goods receipt line.
RepairResult RecalcSupplierAndDiscount(std::optional<int> bookFrom, std::optional<int> bookTo);
// Every stock row deleted (the long password was checked by the window).
RepairResult DeleteAllStock();
// Lines of sales and purchase bills dated in [from, to) take their bill's date.
RepairResult SetLineDatesFromBills(const QDate& from, const QDate& to);

// Sales bills (or goods receipts) whose paid amount misses the amount due
// by at most one cent are marked paid in full; retail bills are left alone.
RepairResult SettleRoundingRests(bool sales);
// PAID rebuilt as the sum of the settlement lines naming the bill: the
// bills named by lines numbered in [first, end), or the bills of a period
// and bill number.
struct PaidScope {
  std::optional<int> first, end;
  std::optional<QDate> from, to;  // bill dates, `to` included
  QString orderNo;
};
RepairResult RebuildPaid(bool receipts, const PaidScope& scope);
// Header totals of sales, goods receipts and both order kinds dated in
// [from, to) rebuilt from their lines.
RepairResult RebuildBillTotals(const QDate& from, const QDate& to);
// Cost of every sales line from its book's lowest stock discount.
RepairResult RecalcSalesCost();

}  // namespace zandor::admin
