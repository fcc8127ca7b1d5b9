#pragma once
// The book statistics: purchase or sales lines totalled per book over a date
// range and a set of filters, with optional movement counts, and the stock
// refresh of the two stock totals kept on each book. Rules without a window.
#include <QDate>
#include <QString>

#include "reports/ReportQuery.h"

namespace zandor::reports {

// The nine kinds of the window, in its order (default kSalesNet).
enum AnalyBookKind {
  kPurNet = 0, kPurLoad, kPurReturn, kSalesNet, kSell, kSellReturn, kSellNet, kRetail, kRetailReturn
};
bool isPurchaseKind(int kind);

struct AnalyBookFilter {
  int kind = kSalesNet;
  QString publish, busiClass, storeNo, goodsClass, isbnClass, libNo, isbn, party, mainSupplier, price, bookName;
  bool belowFloor = false;
  bool useFrom = true, useTo = true;
  QDate from, to;
  QString order;       // sort caption: ISBN, 书名, 版别, 单价, 数量, 码洋, 实洋, 库存, 总库存, 最后进货时间
  bool movementCounts = false;
  // the lines alone, never the monthly sums (to check the sums against)
  bool linesOnly = false;
};

// The statement (one per run), with the figures worked out per book (LIYUN,
// AVDISCOUNT, LIB_M, LIB_S). ok=false when the price is no number.
ReportStatement analyBookStatement(const AnalyBookFilter& f, bool* ok = nullptr);
// Sets FINT2 (stock over every warehouse) and FINT3 (stock of `libNo`; an
// empty `libNo` means every warehouse) of the books in one statement.
bool refreshBookStock(const QList<qlonglong>& bookIds, const QString& libNo);

}  // namespace zandor::reports
