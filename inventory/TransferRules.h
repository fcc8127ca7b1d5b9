#pragma once
// Rules of the warehouse transfer that need no window: which headers may be
// saved, the stock warning of a line, the other side's number, and the
// exchange file's name. The stock itself moves in the database (the transfer
// line triggers), inside the save's transaction.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace zandor::inventory {

// Why a transfer with these warehouses may not be saved; empty when it may.
// Both warehouses must be known, and different: a transfer into the
// warehouse it leaves moves nothing and is a slip of the clerk.
QString transferHeaderRefusal(QSqlDatabase db, const QVariant& outLib, const QVariant& inLib);

// The book's stock in a warehouse over every department (0 without a row).
long long warehouseStock(QSqlDatabase db, long long bookId, int libNo);

// True when `qty` exceeds what the out-warehouse holds and the workstation
// has not switched the stock alarm off (libnoalarm "yes").
bool transferStockShort(QSqlDatabase db, long long bookId, int outLib, long long qty);

// True when another transfer than `ownOrderNo` already carries the other
// side's number `respNo` (an empty number is never taken).
bool respNoTaken(QSqlDatabase db, const QString& respNo, const QString& ownOrderNo);

// The exchange file of a transfer: "调拨单导出" + shop + the bill number's
// tail + ".ddt", inside `folder`.
QString exchangeFileName(const QString& folder, const QString& shopNo, const QString& billNo);
// The bill number's tail: after its first "." (15 characters at most), else
// its first 15 characters; trimmed.
QString billNoTail(const QString& billNo);
// The other side's number an imported file gives: the path after the
// "调拨单导出" marker (30 characters at most, trimmed) when the shop number is
// at most 2 characters long; otherwise empty.
QString respNoFromPath(const QString& path, const QString& shopNo);

}  // namespace zandor::inventory

#include <QDate>
#include <QVariantList>
#include <optional>

namespace zandor::inventory {

// The transfer query's filter; an empty box adds no condition.
struct TransferQuery {
  bool lines = false;  // 单据明细 (VWINV_EXCHDETAIL) instead of 单据列表
  std::optional<QDate> from, to;
  QString outLib, inLib, operatorName, storeNo;
  QString isbn, bookName;  // lines only
  long long bookId = 0;    // the book chosen in the finder (with both boxes filled)
  QString orderNo, modeId, respNo, remark;
  int sort = 0;  // 开单时间, 单号, 数量, 码洋, 实洋, 折扣, 备注, 操作员
};
struct SqlText {
  QString sql;
  QVariantList params;
};
// The statement of the page, every value bound; the to-date takes its
// whole day (half-open range). The lines carry their amounts MONEY_M
// (number × price) and MONEY_S (× discount, to the fen).
SqlText transferQuerySql(const TransferQuery& q);

}  // namespace zandor::inventory
