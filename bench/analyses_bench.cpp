// The order, partner, stock and member analyses over a generated shop:
// books (default 1,000,000; the first argument gives another count) and as
// many sales bills of five lines (5,000,000 lines) over 2024 and 2025, receipts,
// orders, stocktakes and transfers. Each analysis for the year 2025 (the
// slow-seller analysis over all books) is timed to its rows beside the bare
// aggregate over the same rows. Prints the figures and never fails on speed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "reports/AnalyCust.h"
#include "reports/AnalyOrder.h"
#include "reports/AnalyStock.h"
#include "tests/support/TestSupport.h"

using namespace zandor::reports;
using namespace zandor::test;

namespace {
// Reports a failed statement on stderr with the database's message and the full SQL, then returns
// false so that the chain of inserts in main stops at that point. The connection is passed by
// value, but a QSqlDatabase copy refers to the same connection, so session settings made here hold
// for later calls.
bool run(QSqlDatabase c, const QString& sql) {
  QSqlQuery q(c);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
  return false;
}

// median of three runs, in milliseconds
double median(const std::function<void()>& f) {
  // Three timings, of which the middle one counts, so a slow first run on cold caches does not
  // decide the figure: 900, 310 and 300 ms give 310.
  double t[3];
  for (double& x : t) {
    QElapsedTimer e;
    e.start();
    f();
    x = static_cast<double>(e.nsecsElapsed()) / 1e6;
  }
  std::sort(t, t + 3);
  return t[1];
}

// Times the analysis and then its bare aggregate on the same connection, three runs each. The row
// count is set inside the timed lambda, so it is known only once median() has returned, and it
// comes from the last run.
void report(QSqlDatabase c, const char* name, const ReportStatement& st, const QString& bare, double targetMs) {
  int rows = 0;
  const double ms = median([&] { rows = runReportStatement(c, st).rows.size(); });
  const double bareMs = median([&] { run(c, bare); });
  // The target is checked against the unrounded time while the line prints whole milliseconds:
  // 2000.4 ms against a target of 2000 prints as 2000 and still says "misses".
  std::printf("%s: %d rows in %.0f ms; bare aggregate %.0f ms; ratio %.1f; target %.0f ms: %s\n", name, rows, ms, bareMs,
              ms / bareMs, targetMs, ms <= targetMs ? "meets" : "misses");
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // toInt() gives 0 for text that is not a number, so "abc", "0" and negative counts all fall back
  // to 1,000,000.
  const int books = argc > 1 && QString::fromLocal8Bit(argv[1]).toInt() > 0 ? QString::fromLocal8Bit(argv[1]).toInt()
                                                                           : 1000000;
  const int bills = books;  // five lines each
  TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  // Runs from before the triggers go off until after the final analyze, so the printed seconds
  // cover more than the inserts.
  QElapsedTimer fill;
  fill.start();
  const QString n = QString::number(books), b = QString::number(bills);
  // bulk rows without the stock and account rules (this session only)
  const bool ok =
      run(c, "select dis_tr()") &&
      run(c, "insert into bas_client (client_no, name) select 'C' || g, '客户' || g from generate_series(1, 2000) g") &&
      run(c, "insert into bas_provide (client_no, name) select 'P' || g, '供应商' || g from generate_series(1, 500) g") &&
      run(c, "insert into bas_member (member_id, name, memberkind) select 'M' || g, '会员' || g, '金卡' "
             "from generate_series(1, 50000) g") &&
      run(c, "insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no, busi_class, client_id, sts_time) "
             "select g, lpad(g::text, 13, '9'), '书' || g, '社' || (g % 500), 10 + g % 40, '01', '类' || (g % 30), "
             "'P' || (1 + g % 500), timestamp '2024-01-01' + (g % 730) * interval '1 day' "
             "from generate_series(1, " + n + ") g") &&
      run(c, "insert into inv_libup (book_id, lib_no, store_no, lib, lib_check, discount, ftime1) "
             "select g, 1, '01', g % 20, g % 21, 0.6, timestamp '2025-12-01' from generate_series(1, " + n + ") g") &&
      run(c, "insert into sal_sellmaster (order_no, ctype, order_date, client_id, member_id, lib_no, store_no, book_sum, "
             "money_m, money_s) select 'B' || g, case when g % 10 = 0 then 'L' when g % 37 = 0 then 'R' else 'T' end, "
             "timestamp '2024-01-01' + (g % 730) * interval '1 day' + (g % 86400) * interval '1 second', "
             "case when g % 10 = 0 or g % 37 = 0 then 'C' || (1 + g % 2000) else '1' end, "
             "case when g % 3 = 0 then 'M' || (1 + g % 50000) end, 1, '01', 5, 100, 80 "
             "from generate_series(1, " + b + ") g") &&
      run(c, "insert into sal_selldetail (order_no, book_id, number, price, discount, cost, seq_no, lib_no) "
             "select 'B' || x, 1 + (x * 7 + k * 13) % " + n + ", case when x % 37 = 0 and x % 10 <> 0 then -1 else 1 end, "
             "10 + (x + k) % 40, 0.8, 5, k, 1 from generate_series(1, " + b + ") x, generate_series(1, 5) k") &&
      run(c, "insert into pur_loadmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
             "select 'L' || g, case when g % 20 = 0 then 'R' else 'L' end, "
             "timestamp '2024-01-01' + (g % 730) * interval '1 day', 'P' || (1 + g % 500), 1, '01' "
             "from generate_series(1, 100000) g") &&
      run(c, "insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no, lib_no) "
             "select 'L' || x, 1 + (x * 11 + k) % " + n + ", case when x % 20 = 0 then -2 else 10 end, 20, 0.6, k, 1 "
             "from generate_series(1, 100000) x, generate_series(1, 5) k") &&
      run(c, "insert into pur_ordermaster (order_no, order_date, client_id, store_no) select 'PO' || g, "
             "timestamp '2024-01-01' + (g % 730) * interval '1 day', 'P' || (1 + g % 500), '01' "
             "from generate_series(1, 50000) g") &&
      run(c, "insert into pur_orderdetail (order_no, book_id, number, inqty, seq_no) select 'PO' || x, "
             "1 + (x * 5 + k) % " + n + ", 10, x % 11, k from generate_series(1, 50000) x, generate_series(1, 5) k") &&
      run(c, "insert into sal_ordermaster (order_no, order_date, client_id, store_no) select 'SO' || g, "
             "timestamp '2024-01-01' + (g % 730) * interval '1 day', 'C' || (1 + g % 2000), '01' "
             "from generate_series(1, 50000) g") &&
      run(c, "insert into sal_orderdetail (order_no, book_id, number, outqty, seq_no) select 'SO' || x, "
             "1 + (x * 3 + k) % " + n + ", 10, x % 11, k from generate_series(1, 50000) x, generate_series(1, 5) k") &&
      run(c, "insert into inv_check (order_no, order_date, lib_no, store_no, invflag) select 'K' || g, "
             "timestamp '2025-12-01' + (g % 10) * interval '1 hour', 1, '01', '1' from generate_series(1, 10000) g") &&
      run(c, "insert into inv_checkdetail1 (order_no, book_id, number, invqty, discount, invflag, seq_no) "
             "select 'K' || x, 1 + (x * 10 + k) % " + n + ", k, 5, 1, '1', k "
             "from generate_series(1, 10000) x, generate_series(1, 10) k") &&
      run(c, "insert into inv_exchmaster (order_no, order_date, outlib_no, inlib_no, store_no) select 'X' || g, "
             "timestamp '2024-01-01' + (g % 730) * interval '1 day', 1 + g % 2, 2 - g % 2, '01' "
             "from generate_series(1, 50000) g") &&
      run(c, "insert into inv_exchdetail (order_no, book_id, number, price, discount, seq_no) select 'X' || x, "
             "1 + (x * 17 + k) % " + n + ", 2, 20, 0.7, k from generate_series(1, 50000) x, generate_series(1, 5) k") &&
      run(c, "select en_tr()") && run(c, "analyze") && run(c, "set jit = off");
  // The chain stops at its first failed statement, so no analysis is timed over a half-filled
  // shop. Its last step turns jit off for this session, which holds for the analyses and the bare
  // aggregates alike.
  if (!ok) return 1;
  std::printf("analyses_bench: %d books, %d sales lines written in %.0f s\n", books, bills * 5, fill.nsecsElapsed() / 1e9);

  // Most generated dates are 2024-01-01 plus 0 to 729 days. As 2024 has 366 days, offsets 366 to
  // 729 fall in 2025 (1 January to 30 December), so the year selects about half of those rows.
  const QDate y0(2025, 1, 1), y1(2025, 12, 31);
  // The condition names the alias m, so a bare statement that uses it must call its master table
  // m. The half-open range matches filters ending at 23:59:59, as the generated times are whole
  // seconds.
  const QString year = "m.order_date >= '2025-01-01' and m.order_date < '2026-01-01'";

  AnalyOrderFilter order;
  order.storeNo = "01";
  order.from = QDateTime(y0, QTime(0, 0));
  order.to = QDateTime(y1, QTime(23, 59, 59));
  report(c, "订货统计 (报订)", analyOrderStatement(order),
         "select d.book_id, sum(d.number), sum(d.inqty) from pur_orderdetail d join pur_ordermaster m "
         "on m.order_no = d.order_no where " + year + " group by d.book_id", 2000);

  // The bare side takes only 'L' and 'R' bills. Of every 370 bills 37 are 'L', 9 are 'R' and 324
  // are 'T', so most sales lines are joined away. Returned lines carry -1 and lower the sum.
  AnalyCustFilter cust;
  cust.kind = kCustSellNet;
  cust.from = y0;
  cust.to = y1;
  report(c, "往来单位统计 (总批销)", analyCustStatement(cust),
         "select m.client_id, sum(d.number) from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
         "where m.ctype in ('L', 'R') and " + year + " group by m.client_id", 2000);

  // Uses the same bare aggregate as the analysis before it, so the two ratios can be compared
  // directly.
  AnalyJxcCustFilter rate;
  rate.sales = true;
  rate.from = y0;
  rate.to = y1;
  report(c, "往来单位退货率分析 (销售)", analyJxcCustStatement(rate),
         "select m.client_id, sum(d.number) from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
         "where m.ctype in ('L', 'R') and " + year + " group by m.client_id", 2000);

  // A fixed "now" keeps the result independent of the day of the run. Ninety days before
  // 2026-01-01 is 2025-10-03, the date written into the bare statement; change days or now and
  // that date must change too.
  AnalyZxFilter zx;
  zx.days = "90";
  zx.neverSold = true;
  zx.now = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
  report(c, "滞销书分析 (all books)", analyZxStatement(zx),
         "select count(*) from inv_libup a join bas_bookinfo b on b.book_id = a.book_id "
         "where b.sts_time < '2025-10-03'", 3000);

  // All generated stocktakes lie on 2025-12-01, so the year excludes none of them. With the
  // default book count the 100,000 counted lines fall on different books, and the bare grouping
  // returns one row per line.
  AnalyCheckFilter check;
  check.from = QDateTime(y0, QTime(0, 0));
  check.to = QDateTime(y1, QTime(23, 59, 59));
  report(c, "盘存统计", analyCheckStatement(check),
         "select d.book_id, sum(d.number) from inv_checkdetail1 d join inv_check m on m.order_no = d.order_no "
         "where d.invflag = '1' and " + year + " group by d.book_id", 2000);

  // Transfers run both ways between warehouses 1 and 2: an odd number goes from 2 to 1, an even
  // one from 1 to 2.
  AnalyExchFilter exch;
  exch.storeNo = "01";
  exch.from = y0;
  exch.to = y1;
  report(c, "调拨统计", analyExchStatement(exch),
         "select d.book_id, sum(d.number) from inv_exchdetail d join inv_exchmaster m on m.order_no = d.order_no "
         "where " + year + " group by d.book_id", 2000);

  // Works on current stock, so neither side has a date range. The fill writes one stock row per
  // book, so the join does not multiply rows, and the books spread over 500 publishers.
  report(c, "版别统计(库存)", analyGroupPubStatement(QString()),
         "select b.publish, sum(a.lib) from inv_libup a join bas_bookinfo b on b.book_id = a.book_id group by b.publish",
         2000);

  // Unlike the partner figures, the bare statement has no bill type condition, so retail lines
  // count too: about half of all sales lines, joined to their books and folded into 30 classes.
  AnalyBusiFilter busi;
  busi.from = y0;
  busi.to = y1;
  report(c, "图书统计分类分析 (实际销售)", analyBusiStatement(busi),
         "select b.busi_class, sum(d.number) from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
         "join bas_bookinfo b on b.book_id = d.book_id where " + year + " group by b.busi_class", 2000);

  // The bare statement reads bill heads alone, using the book_sum stored there instead of the
  // lines. Every third bill carries a member; the others have null and are left out.
  AnalyMemberFilter mem;
  mem.from = y0;
  mem.to = y1;
  report(c, "会员统计", analyMemberStatement(mem),
         "select m.member_id, sum(m.book_sum) from sal_sellmaster m where m.member_id is not null and " + year +
             " group by m.member_id",
         2000);
  return 0;
}
