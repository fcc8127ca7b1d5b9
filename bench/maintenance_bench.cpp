// The maintenance repairs on a large database: stock recalculation of every
// book (default 1,000,000 books and 5,000,000 lines; target 60 s) and the
// bill-total rebuild of 100,000 bills (target 30 s), each next to the bare
// aggregate of the same rows in the same run. Rows are generated set-based
// with the rules off. Prints figures, never fails on speed. A smaller size:
// the first argument or ZANDOR_BENCH_BOOKS.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

#include "tests/support/TestSupport.h"

using namespace zandor::test;

namespace {

bool run(QSqlDatabase c, const QString& sql) {
  QSqlQuery q(c);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
  return false;
}

// Milliseconds of `sql` in a transaction that is rolled back (the database
// stays as generated for the next figure), or -1.
double timed(QSqlDatabase c, const QString& sql) {
  c.transaction();
  QElapsedTimer t;
  t.start();
  const bool ok = run(c, sql);
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  c.rollback();
  return ok ? ms : -1;
}

void report(const char* what, double ms, double bare, double targetMs) {
  std::printf("%-34s %9.0f ms  bare %9.0f ms  ratio %5.2f  target %6.0f ms  %s\n", what, ms, bare,
              bare > 0 ? ms / bare : 0.0, targetMs, ms >= 0 && ms <= targetMs ? "meets" : "misses");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // the size from the command line or ZANDOR_BENCH_BOOKS (a quick run under ctest)
  int books = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : qEnvironmentVariableIntValue("ZANDOR_BENCH_BOOKS");
  if (books <= 0) books = 1000000;
  const int lines = books * 5;
  const int bills = 100000;
  TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  const QString off = QStringLiteral("select set_config('zandor.triggers_off', 'on', false)");
  if (!run(c, off) ||
      !run(c, QStringLiteral("insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (2, '二仓', '01') "
                             "on conflict do nothing")) ||
      !run(c, QStringLiteral("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                             "select g, '978' || lpad(g::text, 10, '0'), '书' || g, 10, '01' "
                             "from generate_series(1, %1) g").arg(books)) ||
      // bills: half receipts, half sales, over two years
      !run(c, QStringLiteral("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                             "select 'R' || g, 'L', 'S1', 1 + g % 2, '01', timestamp '2025-01-01' + g * interval '5 min' "
                             "from generate_series(1, %1) g").arg(bills / 2)) ||
      !run(c, QStringLiteral("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                             "select 'S' || g, 'L', 'C01', 1 + g % 2, '01', timestamp '2025-01-01' + g * interval '5 min' "
                             "from generate_series(1, %1) g").arg(bills / 2)) ||
      !run(c, QStringLiteral("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                             "STORE_NO) select 'R' || (1 + g % %2), g, 1 + g % %3, 1 + g % 7, 10, 0.6, 1 + g % 2, '01' "
                             "from generate_series(1, %1) g").arg(lines * 3 / 5).arg(bills / 2).arg(books)) ||
      !run(c, QStringLiteral("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                             "STORE_NO) select 'S' || (1 + g % %2), g, 1 + g % %3, 1 + g % 3, 10, 0.8, 1 + g % 2, '01' "
                             "from generate_series(1, %1) g").arg(lines * 2 / 5).arg(bills / 2).arg(books)) ||
      !run(c, QStringLiteral("analyze")))
    return 1;

  const double bareStock = timed(c, QStringLiteral("select count(*), sum(LIB) from zandor_recalc_stock()"));
  const double stock = timed(c, QStringLiteral("select zandor_stock_recalc_batch(null, null, null, null)"));
  report("stock recalculation, all books", stock, bareStock, 60000);

  const double bareTotals = timed(c, QStringLiteral(
      "select h.order_no, sum(d.price * d.number), sum(round(d.price * d.discount * d.number, 2)), sum(d.number), "
      "count(d.order_no) from sal_sellmaster h left join sal_selldetail d on d.order_no = h.order_no group by h.order_no "
      "union all select h.order_no, sum(d.price * d.number), sum(round(d.price * d.discount * d.number, 2)), "
      "sum(d.number), count(d.order_no) from pur_loadmaster h left join pur_loaddetail d on d.order_no = h.order_no "
      "group by h.order_no"));
  const double totals = timed(c, QStringLiteral(
      "select zandor_rebuild_bill_totals('sal_sellmaster', null, null) + "
      "zandor_rebuild_bill_totals('pur_loadmaster', null, null)"));
  report("bill totals, 100,000 bills", totals, bareTotals, 30000);
  return 0;
}
