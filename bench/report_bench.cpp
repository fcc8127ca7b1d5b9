// The sales day report of a busy day and a year's book statistics over
// 1,000,000 sales lines, each timed beside the bare aggregate query over the
// same rows. Prints the figures and never fails on speed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

#include "reports/AnalyBook.h"
#include "reports/SalesReports.h"
#include "tests/support/TestSupport.h"

using namespace zandor::reports;
using namespace zandor::test;

namespace {
bool run(QSqlDatabase c, const QString& sql) {
  QSqlQuery q(c);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
  return false;
}

// best of three runs, in milliseconds
template <class F>
double best(F f) {
  double b = 1e18;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    b = std::min(b, static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  QElapsedTimer fill;
  fill.start();
  // bulk rows without the stock and account rules (this session only)
  const bool ok =
      run(c, "select dis_tr()") &&
      run(c, "insert into bas_client (client_no, name) values ('C1', '书城')") &&
      run(c, "insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
             "select g, lpad(g::text, 13, '9'), '书' || g, '社' || (g % 50), 10 + g % 40, '01' "
             "from generate_series(1000, 20999) g") &&
      // 196,000 bills over 2025 (about 540 a day) plus 4,000 on a busy day
      run(c, "insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
             "select 'B' || g, case when g % 10 = 0 then 'L' when g % 37 = 0 then 'R' else 'T' end, "
             "case when g > 196000 then timestamp '2025-06-15' + (g % 86400) * interval '1 second' "
             "else timestamp '2025-01-01' + (g % 365) * interval '1 day' + (g % 86400) * interval '1 second' end, "
             "case when g % 10 = 0 or g % 37 = 0 then 'C1' else '1' end, 1, '01' from generate_series(1, 200000) g") &&
      run(c, "insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, seq_no, lib_no) "
             "select 'B' || b, 1000 + (b * 7 + k * 13) % 20000, 1 + k % 3, 10 + (b + k) % 40, 0.8, 5, k, k, 1 "
             "from generate_series(1, 200000) b, generate_series(1, 5) k") &&
      run(c, "select en_tr()") && run(c, "analyze") && run(c, "set jit = off");  // as the report connection
  if (!ok) return 1;
  std::printf("report_bench: 1,000,000 sales lines written in %.0f s\n", fill.nsecsElapsed() / 1e9);

  SalesReportFilter day;
  day.kind = 3;
  day.from = QDateTime(QDate(2025, 6, 15), QTime(0, 0));
  day.to = QDateTime(QDate(2025, 6, 15), QTime(23, 59, 59));
  int rows = 0;
  const double dayMs = best([&] { rows = runReportStatement(c, salesReportStatement(day, SalesTab::Lines)).rows.size(); });
  const double dayBare = best([&] {
    run(c, "select count(*), sum(d.number * d.price) from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no "
           "where m.order_date >= '2025-06-15' and m.order_date < '2025-06-16'");
  });
  std::printf("day report (lines, all sales) of the busy day: %d lines in %.0f ms; bare aggregate %.0f ms; ratio %.1f\n",
              rows, dayMs, dayBare, dayMs / dayBare);

  AnalyBookFilter year;
  year.from = QDate(2025, 1, 1);
  year.to = QDate(2025, 12, 31);
  year.order = QStringLiteral("数量");
  const double yearMs = best([&] { rows = runReportStatement(c, analyBookStatement(year)).rows.size(); });
  const double yearBare = best([&] {
    run(c, "select d.book_id, sum(d.number) from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no "
           "where m.order_date >= '2025-01-01' and m.order_date < '2026-01-01' group by d.book_id");
  });
  std::printf("book statistics of the year: %d books in %.0f ms; bare aggregate %.0f ms; ratio %.1f\n", rows, yearMs,
              yearBare, yearMs / yearBare);
  if (qEnvironmentVariableIsSet("REPORT_BENCH_PLANS")) {
    for (const ReportStatement& st : {salesReportStatement(day, SalesTab::Lines), analyBookStatement(year)}) {
      // EXPLAIN cannot be prepared: the bench's own values go in as literals
      QString sql = st.sql;
      for (const QVariant& v : st.params) {
        const int at = sql.indexOf(u'?');
        sql.replace(at, 1, "'" + v.toString() + "'");
      }
      QSqlQuery q(c);
      q.exec("explain analyze " + sql);
      while (q.next()) std::printf("%s\n", qPrintable(q.value(0).toString()));
    }
  }
  return 0;
}
