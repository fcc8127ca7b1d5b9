#pragma once
// What receipts from clients and payments to suppliers share: their tables,
// numbers and settled bills, the amounts a bill still owes, and the direct
// settlement of one bill from its own window (收款 at a sales bill or
// return, 付款 at a goods receipt or supplier return).
//
// The settled bill's PAID and the client's amount owed are kept by the
// database rules of the settlement lines; this code writes documents and
// lines and never touches those amounts itself.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::settlement {

enum class SettleKind { Receipt = 15, Payment = 16 };

struct SettleKindInfo {
  SettleKind kind;
  QString table;        // ARP_RECE / ARP_PAY
  QString detailTable;  // ARP_RECEDETAIL / ARP_PAYDETAIL
  QString billTable;    // SAL_SELLMASTER / PUR_LOADMASTER
  QString partyTable;   // bas_client / bas_provide
  QString prefix;       // SK / FK
  QString docName;      // 收款单 / 付款单
  QString billName;     // 批销单 / 进货单
  bool linesKeepDepartment;  // receipt lines carry the bill's STORE_NO1
};
const SettleKindInfo& settleKind(SettleKind kind);

// Number types of a new document: the prefix followed by the workstation's
// bill-number code (no code when it is "0").
QString settleNumberTypes(const SettleKindInfo& k, const QString& stationCode);

// A settled bill's header as a settlement reads it (NULL amounts as 0).
struct BillDue {
  bool found = false;
  QString orderNo;
  QString client;
  QString ctype;
  QString modeId;
  QString storeNo1;
  QDateTime orderDate;
  QVariant libNo;
  Decimal moneyS;
  Decimal otherFee;
  Decimal paid;
  Decimal due() const { return moneyS + otherFee; }
  Decimal owed() const { return moneyS + otherFee - paid; }
};
// Reads bill `orderNo`; `lock` takes its row lock for the caller's
// transaction. A failed read is reported (message) and gives found=false.
BillDue readBillDue(const SettleKindInfo& k, const QString& orderNo, QSqlDatabase db = zandor::db::main(),
                    bool lock = false);

// One settlement of one bill from the bill's own window.
struct DirectSettlement {
  QString orderNo;       // the bill
  Decimal shownOwed;     // what the dialog showed as still owed
  Decimal amount;        // 本次收款 / 本次付款
  QDateTime date;        // the dialog's date and time
  QString remark;        // typed remark (the fixed prefix is added)
  QString invoiceNo;
  QString moneyId;       // payment way
};

enum class DirectOutcome {
  Saved,
  OwedChanged,   // another document settled the bill meanwhile: nothing written
  Overpaid,      // a payment above what the bill still owes: nothing written
  NoBill,        // the bill is gone
  Failed,        // a database failure: rolled back, message shown
};

struct DirectResult {
  DirectOutcome outcome = DirectOutcome::Failed;
  QString billNo;   // the new document's number when saved
  BillDue bill;     // the bill as read under its lock
};

// Writes the document header and its one line in one transaction, after
// locking the bill and checking that it still owes what the dialog showed.
// Payments may not pay more than is owed (a refund of a return no more than
// is refundable); receipts may (the excess is the client's credit). The log
// row goes in the same transaction; a save that loses a deadlock is tried
// again.
DirectResult saveDirectSettlement(SettleKind kind, const DirectSettlement& s, const QString& operatorName,
                                  const QString& stationCode, const QString& storeNo1,
                                  QSqlDatabase db = zandor::db::main());

}  // namespace zandor::settlement
