/*
 * Writes a receipt or payment document that settles one bill, for clients and suppliers through
 * the same code. settleKind supplies the table names and number prefix of the two kinds, and
 * readBillDue reads the bill, with its row lock when asked. saveDirectSettlement runs
 * directAttempt under the deadlock retry: lock the bill, compare what it owes with the dialog,
 * draw a number, then insert header, line and log row and commit. The checks must follow the lock,
 * since before it another clerk could still change the amount.
 */
#include "purchasing/Settlement.h"

#include "foundation/Action.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::settlement {

// Both entries are static locals, built once and kept to the end of the program, so callers may
// hold the reference.
const SettleKindInfo& settleKind(SettleKind kind) {
  static const SettleKindInfo rece{SettleKind::Receipt, QStringLiteral("ARP_RECE"), QStringLiteral("ARP_RECEDETAIL"),
                                   QStringLiteral("SAL_SELLMASTER"), QStringLiteral("bas_client"),
                                   QStringLiteral("SK"), QStringLiteral("收款单"), QStringLiteral("批销单"), true};
  static const SettleKindInfo pay{SettleKind::Payment, QStringLiteral("ARP_PAY"), QStringLiteral("ARP_PAYDETAIL"),
                                  QStringLiteral("PUR_LOADMASTER"), QStringLiteral("bas_provide"),
                                  QStringLiteral("FK"), QStringLiteral("付款单"), QStringLiteral("进货单"), false};
  return kind == SettleKind::Receipt ? rece : pay;
}

// With prefix SK, station code 3 gives SK3, while 0 or a blank code gives SK alone.
QString settleNumberTypes(const SettleKindInfo& k, const QString& stationCode) {
  const QString code = stationCode.trimmed();
  return k.prefix + (code == QStringLiteral("0") ? QString() : code);
}

// The row lock lasts until the transaction on db ends, so a caller asking for it must have one
// open on the same connection.
BillDue readBillDue(const SettleKindInfo& k, const QString& orderNo, QSqlDatabase db, bool lock) {
  BillDue b;
  TbtAdoQuery q(db);
  // the table name comes from the fixed kind table
  if (!q.OpenSQLMsg(QStringLiteral("select order_no, client_id, ctype, mode_id, store_no1, order_date, lib_no, "
                                   "coalesce(money_s, 0) as money_s, coalesce(other_fee, 0) as other_fee, "
                                   "coalesce(paid, 0) as paid from ") +
                        k.billTable + QStringLiteral(" where order_no = ?") +
                        (lock ? QStringLiteral(" for update") : QString()),
                    QVariantList{orderNo.trimmed()}) ||
      q.eof())
    return b;
  b.found = true;
  b.orderNo = q.str(QStringLiteral("order_no"));
  b.client = q.str(QStringLiteral("client_id")).trimmed();
  b.ctype = q.str(QStringLiteral("ctype"));
  b.modeId = q.str(QStringLiteral("mode_id"));
  b.storeNo1 = q.str(QStringLiteral("store_no1")).trimmed();
  b.orderDate = q.value(QStringLiteral("order_date")).toDateTime();
  b.libNo = q.value(QStringLiteral("lib_no"));
  b.moneyS = q.dec(QStringLiteral("money_s"));
  b.otherFee = q.dec(QStringLiteral("other_fee"));
  b.paid = q.dec(QStringLiteral("paid"));
  return b;
}

namespace {
// One try of the whole save. The outcome starts as Failed, so a path that returns without setting
// it counts as a failure, while the refusals set their own outcome and return before anything is
// inserted.
DirectResult directAttempt(SettleKind kind, const DirectSettlement& s, const QString& operatorName,
                           const QString& stationCode, const QString& storeNo1, QSqlDatabase db) {
  const SettleKindInfo& k = settleKind(kind);
  DirectResult r;
  // an attempt that lost a deadlock is retried; the caller speaks if it gives up
  auto fail = [&db, &r] {
    if (!zandor::db::lostDeadlock(db)) ShowError(QStringLiteral("数据回滚！"));
    return r;
  };
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return fail();
  // The bill's row lock makes a second clerk settling the same bill wait
  // here and then see the amount the first one left owing.
  r.bill = readBillDue(k, s.orderNo, db, true);
  // A deadlock lost during the read also leaves found false, so it is tested before NoBill; the
  // outcome stays Failed and no message is shown here.
  if (zandor::db::lostDeadlock(db)) return r;
  if (!r.bill.found) {
    r.outcome = DirectOutcome::NoBill;
    return r;
  }
  // A difference either way refuses the save: with 100 of goods, 5 of fees and 30 paid the bill
  // owes 75, and a dialog that still showed 105 is out of date.
  if (r.bill.owed() != s.shownOwed) {
    r.outcome = DirectOutcome::OwedChanged;
    return r;
  }
  if (kind == SettleKind::Payment) {
    // Owed 100 refuses a payment of 120; a return owing -50 refuses -60 but takes -40.
    const Decimal owed = r.bill.owed();
    // a refund of a return (negative) no more than is refundable
    if (owed.isNegative() ? s.amount < owed : s.amount > owed) {
      r.outcome = DirectOutcome::Overpaid;
      return r;
    }
  }

  QString no;
  try {
    no = DM().GetNewBillNo(k.table, settleNumberTypes(k, stationCode));
  } catch (const ActionAborted&) {
    return r;
  }
  // The head comes first and takes 7 of the 50 characters kept, so a long typed remark loses its
  // end.
  const QString remarkHead = kind == SettleKind::Receipt ? QStringLiteral("批销直接收款。") : QStringLiteral("进货直接付款。");
  TbtAdoQuery q(db);
  // The chain stops at the first step that fails, so commit is reached only after all three
  // inserts have worked. prepaid and outamount record the bill as it stood before this document.
  const bool ok =
      !no.isEmpty() &&
      q.RunSQLMsg(QStringLiteral("insert into ") + k.table +
                      QStringLiteral(" (billno, billdate, insertdate, amount, custno, lib_no, money_id, invoiceno, "
                                     "remark, operator, store_no1, fstr1, lastuptime) "
                                     "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '0', getdate())"),
                  QVariantList{no, s.date, s.date, s.amount.toVariant(), r.bill.client, r.bill.libNo, s.moneyId,
                               s.invoiceNo.left(15), (remarkHead + s.remark).left(50), operatorName,
                               kind == SettleKind::Receipt ? QVariant(storeNo1) : QVariant()}) &&
      q.RunSQLMsg(QStringLiteral("insert into ") + k.detailTable +
                      QStringLiteral(" (billno, idenc, outno, totalamount, prepaid, outamount, paid, fstr1, ftime1, "
                                     "order_dated, store_no1) values (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  QVariantList{no, r.bill.orderNo, r.bill.moneyS.toVariant(), r.bill.paid.toVariant(),
                               r.bill.owed().toVariant(), s.amount.toVariant(), r.bill.modeId, r.bill.orderDate,
                               QDateTime::currentDateTime(),
                               k.linesKeepDepartment ? QVariant(storeNo1) : QVariant()}) &&
      // the log row goes with the document (one commit)
      q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                 "values (?, ?, ?, getdate())"),
                  QVariantList{kind == SettleKind::Receipt ? QStringLiteral("新增收款单") : QStringLiteral("新增付款单"),
                               no, operatorName}) &&
      tx.commit();
  if (!ok) {
    tx.rollback();
    return fail();
  }
  r.outcome = DirectOutcome::Saved;
  r.billNo = no;
  return r;
}
}  // namespace

DirectResult saveDirectSettlement(SettleKind kind, const DirectSettlement& s, const QString& operatorName,
                                  const QString& stationCode, const QString& storeNo1, QSqlDatabase db) {
  DirectResult r;
  zandor::db::retryOnDeadlock(
      db, QStringLiteral("direct settlement"),
      [&] {
        // Only Failed gives false; refusals such as OwedChanged give true and end the retry, since
        // they are answers and not failures. Each try overwrites r, so the result of the last one
        // is returned.
        r = directAttempt(kind, s, operatorName, stationCode, storeNo1, db);
        return r.outcome != DirectOutcome::Failed;
      },
      [] { ShowError(QStringLiteral("数据回滚！")); });
  return r;
}

}  // namespace zandor::settlement
