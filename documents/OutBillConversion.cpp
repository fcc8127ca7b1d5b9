/*
 * Converts one outbound bill inside a single transaction. ConvertOutBillToSale locks the header
 * row, checks kind and department against that locked row, draws the two new numbers, then updates
 * header, lines and log in that order. One TbtAdoQuery runs all the statements here, so the header
 * values needed later are copied out before the first update. A return before the commit gives the
 * empty string.
 */
#include "documents/OutBillConversion.h"

#include <algorithm>

#include "documents/BillKinds.h"
#include "documents/BillSaver.h"
#include "foundation/Action.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

namespace zandor::documents {

namespace {
constexpr int kRemarkLength = 80;  // REMARK of the bill headers
}

// The note is six characters plus the old number, so a 12-character number takes 18 of the 80 and
// leaves 62 for the start of the old remark. When the note alone reaches 80, max gives 0 and the
// old remark is dropped.
QString conversionRemark(const QString& oldRemark, const QString& oldNo) {
  const QString note = QStringLiteral("原出库单号：") + oldNo;
  if (oldRemark.isEmpty()) return note;
  // the note is kept whole; a long remark gives way to it
  return oldRemark.left(std::max<qsizetype>(0, kRemarkLength - note.size())) + note;
}

QString ConvertOutBillToSale(const QString& billNo, const BillContext& ctx, QSqlDatabase db) {
  const QString oldNo = billNo.trimmed();
  if (oldNo.isEmpty()) return {};
  if (!CheckRight(QStringLiteral("INV_BILL_OUT_MODI")) || !CheckRight(QStringLiteral("SAL_SELL_IN"))) return {};

  zandor::db::Transaction tx(db);
  if (!tx.isActive()) {
    ShowError(QStringLiteral("数据回滚！"));
    return {};
  }
  TbtAdoQuery q(db);
  // the row stays locked until the commit, so two workstations cannot
  // convert the same bill
  if (!q.OpenSQLMsg(QStringLiteral("select ctype, client_id, order_date, remark, store_no, store_no1 "
                                   "from sal_sellmaster where order_no = ? for update"),
                    QVariantList{oldNo}))
    return {};
  if (q.eof() || q.str(QStringLiteral("ctype")) != QStringLiteral("O")) {
    ShowWarning(QStringLiteral("这张单已不是出库单，不能转换！"));
    return {};
  }
  // belongsToDepartment takes a BillRecord, so the two store fields are copied into one made for
  // this check.
  BillRecord h;
  h.setValue(QStringLiteral("STORE_NO"), q.value(QStringLiteral("store_no")));
  h.setValue(QStringLiteral("STORE_NO1"), q.value(QStringLiteral("store_no1")));
  if (!belongsToDepartment(h, ctx)) {
    ShowWarning(QStringLiteral("这张单不是你所属部门的,你不能修改！"));
    return {};
  }
  const QString client = q.str(QStringLiteral("client_id")).trimmed();
  const QString orderDate = q.value(QStringLiteral("order_date")).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const QString remark = conversionRemark(q.str(QStringLiteral("remark")), oldNo);

  QString newNo, accountNo;
  // Both numbers are drawn before the first update, so an ActionAborted here leaves the bill's
  // rows as they were.
  try {
    accountNo = DM().GetNewAccountNo(QStringLiteral("CLIENT"), client, orderDate);
    // the workstation's code goes into the number as it is, "0" included
    newNo = DM().GetNewBillNo(billKind(5).masterTable, ctx.stationBillCode.trimmed());
  } catch (const ActionAborted&) {
    return {};
  }

  // The lines only change their number: the goods are out of stock already.
  // Switched off for this transaction only.
  if (!q.RunSQLMsg(QStringLiteral("select set_config('zandor.off.tr_selldetail_upd', 'on', true)"))) return {};
  if (!q.RunSQLMsg(QStringLiteral("update sal_sellmaster set ctype = 'L', accountno = ?, remark = ?, order_no = ?, "
                                  "lastuptime = getdate(), tranflag = '0' where order_no = ? and ctype = 'O'"),
                   QVariantList{accountNo, remark, newNo, oldNo}))
    return {};
  // The update repeats ctype = 'O' in its condition. A count other than one means this header was
  // not converted, and its lines must then keep their old number.
  if (q.rowsAffected() != 1) {
    ShowWarning(QStringLiteral("这张单已不是出库单，不能转换！"));
    return {};
  }
  // The || chain stops at the first statement that fails, so the commit is reached only after the
  // lines, the switch and the log row have succeeded. The log row carries the old number.
  if (!q.RunSQLMsg(QStringLiteral("update sal_selldetail set order_no = ?, lastuptime = getdate(), tranflag = '0' "
                                  "where order_no = ?"),
                   QVariantList{newNo, oldNo}) ||
      !q.RunSQLMsg(QStringLiteral("select set_config('zandor.off.tr_selldetail_upd', 'off', true)")) ||
      !q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                  "values ('出库转批销', ?, ?, getdate())"),
                   QVariantList{oldNo, ctx.operatorName}))
    return {};
  if (!tx.commit()) {
    ShowError(QStringLiteral("数据回滚！"));
    return {};
  }
  ShowInfo(QStringLiteral("转换成功!"));
  return newNo;
}

}  // namespace zandor::documents
