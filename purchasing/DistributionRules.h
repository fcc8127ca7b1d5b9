#pragma once
// Handing received goods on to the customers who ordered them. A
// distribution takes copies of one goods-receipt line and delivers them on
// one customer-order line of the same book as an other outbound bill to
// that customer. Everything one distribution writes (the bill with its
// totals, the stock it takes, the counters on both lines, the log row)
// commits together or not at all, and the counters are raised only while
// the lines still hold the quantity: two clerks distributing the same line
// at once never hand out more than it holds.
#include <QDate>
#include <QList>
#include <QPair>
#include <QVariantList>
#include <optional>
#include <QSqlDatabase>
#include <QString>
#include <functional>

#include "documents/BillContext.h"
#include "foundation/Db.h"

namespace zandor::purchasing {

struct DistributionRequest {
  QString receiptNo;  // goods receipt and its line (SEQ_NO)
  int receiptSeq = 0;
  QString orderNo;  // customer order and its line (SEQ_NO)
  int orderSeq = 0;
  long long qty = 0;
};

struct DistributionResult {
  bool ok = false;
  QString billNo;   // the out bill written
  QString message;  // what to tell the clerk (success or why refused)
};

// Draws a bill number for table `table` with the types text `types`. The
// default draws it on the data module's counter connection, so a number
// drawn for a distribution that fails is never handed to another bill.
using BillNumberSource = std::function<QString(const QString& table, const QString& types)>;

// The types text of distribution out bills: "CK_" and the workstation's
// bill-number code unless that is "0".
QString distributionNumberTypes(const documents::BillContext& ctx);

// One distribution in one transaction on `db` (joining one already open).
// Refused, with nothing written, when the quantity is not above 0, when it
// exceeds what the receipt line has not yet distributed or what the order
// line still awaits, or when the two lines are not of the same book.
DistributionResult distributeReceiptLine(const DistributionRequest& req, const documents::BillContext& ctx,
                                         QSqlDatabase db = zandor::db::main(), BillNumberSource numbers = {});

// Merges out-bill lines (bill number, line number as shown: FINT4) into the target out bill.
// Checked first, nothing moved when refused: every bill involved must be an
// out bill of the target's customer, neither settled nor audited. The lines
// move inside one transaction; the target's totals and those of the bills
// that gave lines are recomputed (the customer's account follows through
// the header rules, so it stays as it was), and a bill left without lines
// is removed. Returns the message to show; `ok` tells whether it merged.
// A line is named by its bill and its own key SEQ_NO (the list's line_seq),
// never by the display number a modify renumbers.
QString mergeOutBills(const QString& target, const QList<QPair<QString, int>>& lines, const QString& operatorName,
                      bool* ok = nullptr, QSqlDatabase db = zandor::db::main());

// The conditions of the distribution window's two lists.
struct DistributionFilter {
  bool outBills = false;  // out bills ('O') instead of goods receipts ('L')
  QString party;
  std::optional<QDate> from, to;
  QString lib;  // receipts only
  QString operatorName, remark, mode, orderNo, respNo, accountNo;
  qlonglong bookId = 0;  // a book chosen in the book finder (with both boxes filled)
  QString isbn, bookName;
  bool showFinished = false;  // receipt lines marked finished too
  // 开单时间 单号 数量 码洋 实洋 折扣 备注 操作员 单位编码 对方单位; -1 none
  int order = -1;
};
struct DistributionQuery {
  QString sql;
  QVariantList params;
};
// Bill list and line list; nullopt when a typed number is not one.
std::optional<DistributionQuery> distributionBillQuery(const DistributionFilter& f);
std::optional<DistributionQuery> distributionLineQuery(const DistributionFilter& f);

// The open customer-order lines of a book (all of them with `all`).
DistributionQuery openOrderLinesQuery(qlonglong bookId, bool all);

// "标记分发已完成": marks a receipt line fully distributed. False when the
// line is not a goods-receipt line.
bool markReceiptLineFinished(const QString& receiptNo, int seqNo, QSqlDatabase db = zandor::db::main());

}  // namespace zandor::purchasing
