#pragma once
// Writing a bill: the save (numbers, line numbering, quantity signs, totals,
// header and lines in one transaction, then the log row), the checks before
// a saved bill may be edited, and the audit.
//
// Nothing reaches the database before save(): a new bill and the changes of
// a modified bill live in the BillDocument until then. A save that fails
// anywhere rolls back its transaction and leaves the document as it was, so
// the user's entries are kept.
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

#include "documents/BillContext.h"
#include "documents/BillDocument.h"
#include "foundation/Db.h"

namespace zandor::documents {

// True when a bill header (STORE_NO, STORE_NO1) was made at this shop and
// department, so this workstation may change it.
bool belongsToDepartment(const BillRecord& header, const BillContext& ctx);

class BillSaver {
 public:
  BillSaver(BillDocument& doc, const BillContext& ctx, QSqlDatabase db = zandor::db::main());

  // Runs inside the save transaction of a new bill, after header and lines
  // were written; returning false rolls the save back.
  std::function<bool(QSqlDatabase)> confirmHook;
  // Runs inside every save transaction (new or modified bill) after the
  // lines were written, with the lines as written; false rolls back.
  std::function<bool(QSqlDatabase, const QList<BillLine>&)> linesWrittenHook;
  // Draws a new bill's number (bill table, number types); unset: the data
  // module's counter. A saver on a connection of another thread sets it.
  std::function<QString(const QString&, const QString&)> drawBillNo;
  // Draws a statement number (type, party, bill date as text); unset: the
  // data module's. Set together with drawBillNo.
  std::function<QString(const QString&, const QString&, const QString&)> drawAccountNo;

  // Validation only (party, lines, empty lines). Shows the message and
  // returns it; empty when the bill may be saved.
  QString validate() const;
  // The save. True when committed; the saved number is savedBillNo().
  // The caller reloads the bill (BillLoader::open) afterwards.
  // A save that loses a deadlock against another workstation is rolled back
  // and tried again (kDeadlockAttempts in all) before "数据回滚！" is shown.
  // A modified bill that another workstation saved since it was loaded is
  // refused with kChangedMeanwhile, and so is one given another party
  // while a settlement changed its PAID; one with a settled amount given
  // another party is refused with kSettledKeepsParty.
  bool save();
  QString savedBillNo() const { return savedNo_; }

  static constexpr int kDeadlockAttempts = zandor::db::kDeadlockAttempts;
  static const QString kChangedMeanwhile;
  // A bill with a settlement (PAID not 0) is changed by operator "01" only;
  // checked when the bill is opened for editing and again inside the save.
  static const QString kSettledNeedsAdministrator;
  // An audited bill likewise: an audit made while a clerk was editing
  // refuses that clerk's save too.
  static const QString kAuditedNeedsAdministrator;
  // A bill with a settled amount keeps its party, for "01" too: its
  // settlement lines pay this party's bill and would otherwise pay another's.
  static const QString kSettledKeepsParty;

  // Why the bill shown may not be edited, or empty (department, settled,
  // audited). Operator "01" may edit settled and audited bills.
  QString editRefusal() const;

  // Counts one audit on the bill shown and logs it, in one transaction.
  bool audit();

 private:
  bool saveAttempt();
  bool unchangedSinceLoaded();
  bool lockBooks(const QList<BillLine>& lines);
  bool writeHeader(const BillRecord& header, bool inserting, const QString& originalNo);
  bool writeLines(const QList<BillLine>& lines);
  bool insertRow(const QString& table, const BillRecord& rec, const QStringList& fields);
  bool insertRows(const QString& table, const std::vector<const BillRecord*>& recs, const QStringList& fields);
  bool insertArrays(const QString& table, const std::vector<const BillRecord*>& recs, const QStringList& cols,
                    bool* done);
  bool fail(const QString& message);

  BillDocument& doc_;
  BillContext ctx_;
  QSqlDatabase db_;
  QString savedNo_;
};

}  // namespace zandor::documents
