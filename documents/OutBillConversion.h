#pragma once
// Turning an other outbound bill into a wholesale sales bill in place: the
// bill takes a new sales number and a statement number, becomes CTYPE 'L'
// and notes its old number in the remark. The goods left stock with the
// outbound bill and the client's account already holds it, so neither moves.
#include <QSqlDatabase>
#include <QString>

#include "documents/BillContext.h"
#include "foundation/Db.h"

namespace zandor::documents {

// The note the converted bill's remark ends with.
QString conversionRemark(const QString& oldRemark, const QString& oldNo);

// Checks the rights (INV_BILL_OUT_MODI and SAL_SELL_IN), that the bill is
// still an outbound bill and belongs to this shop and department, then
// rewrites it in one transaction with its log row. Shows "转换成功!" or the
// reason and returns the new number, or the empty string when nothing
// changed.
QString ConvertOutBillToSale(const QString& billNo, const BillContext& ctx, QSqlDatabase db = zandor::db::main());

}  // namespace zandor::documents
