#pragma once
// The order statistics: open purchase orders (报订) or customer orders (收订)
// totalled per book against the stock of warehouse 1 of this department, and
// the order lines behind those totals. Rules without a window.
#include <QDateTime>
#include <QString>

#include "reports/AnalyCommon.h"

namespace zandor::reports {

enum class OrderKind { Purchase /* 报订 */, Customer /* 收订 */ };

struct AnalyOrderFilter {
  OrderKind kind = OrderKind::Purchase;
  QString storeNo;  // the workstation's department: whose warehouse-1 stock counts
  QString party, dept, goodsClass, areaCode, isbn, price, mainSupplier, bookName;
  bool all = false;  // 显示所有: also the books whose orders are complete
  bool useFrom = true, useTo = true;
  QDateTime from, to;  // inclusive bounds with their times of day
  QString order;
};

// One row per book with a stock row in warehouse 1 of `storeNo`: book_id,
// isbn, book_name, publish, price, lib, client_id (main supplier), corder_no,
// number, cinqty, diffnum (number - cinqty), lackbook (number - lib).
ReportStatement analyOrderStatement(const AnalyOrderFilter& f, bool* ok = nullptr, QString* bad = nullptr);

// The figures of one analysed book that the fulfilment detail repeats on
// each of its lines.
struct AnalysedBook {
  qlonglong bookId = 0;
  int corderNo = 0, number = 0, cinqty = 0, diffnum = 0, lib = 0, lackbook = 0;
};
QList<AnalysedBook> analysedBooks(const ReportResult& orderResult);

struct AnalyOrderDetailFilter {
  OrderKind kind = OrderKind::Customer;
  QString publish, party, isbn, price, bookName;
  bool all = false;
  bool useFrom = false, useTo = false;
  QDateTime from, to;
};

// Every order line of the analysed books (all of a book's lines while its
// analysed total is open, completed lines included), ordered by book.
ReportStatement analyOrderDetailStatement(const QList<AnalysedBook>& books, const AnalyOrderDetailFilter& f,
                                          bool* ok = nullptr, QString* bad = nullptr);

// A title typed in Latin letters (its first character 'A'..'z') is matched
// against the pinyin initials, any other against the title.
bool titleIsInitials(const QString& typed);

}  // namespace zandor::reports
