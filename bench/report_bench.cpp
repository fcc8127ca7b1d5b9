// The sales day report over a month and over a year of lines, and the book
// statistics of the year, each timed beside the bare aggregate query over
// the same rows, through the report windows' own paths; then the export of
// the year's lines from the day report (.csv; .xlsx too with
// REPORT_BENCH_XLSX=1) with the process's peak memory. Prints the figures
// against their targets and never fails on speed.
//   report_bench [lines a day, default 3500] [books, default 100000]
// (or REPORT_BENCH_PER_DAY and REPORT_BENCH_BOOKS when run through ctest);
// REPORT_BENCH_STATS_ONLY=1 times the book statistics alone;
// REPORT_BENCH_SOLD=N sells only the catalogue's first N books (default:
// the lines spread over the whole catalogue, nearly every book sold);
// REPORT_BENCH_SKEW=1 sells the catalogue's titles as a shop does, a few
// often and most seldom or never (the title of rank r in proportion to 1/r:
// half the lines go to the thousand best sellers of a million, and about a
// quarter of the million sell in the year).
// A busy shop sells about 3,500 lines a day (a month about 107,000, a year
// about 1.3 million); a smaller figure runs the same measures on less data.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QRadioButton>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/Messages.h"
#include "reports/AnalyBook.h"
#include "reports/AnalyBookFrm.h"
#include "reports/SalesReportFrm.h"
#include "reports/SalesReports.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::reports;
using namespace zandor::test;

namespace {
bool run(QSqlDatabase c, const QString& sql, const QVariantList& params = {}) {
  return bench::detail::run(c, sql, params);
}

// resident memory of the process now, in MB
double residentMb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// the process's peak resident memory so far, in MB
double peakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// answers the export's file dialog and notes the last message
class FileResponder : public DialogResponder {
 public:
  int message(const MessageRequest& r) override {
    last = r.text;
    return BtnOk;
  }
  bool input(const InputRequest&, QString&) override { return false; }
  QString file(const FileRequest&) override { return path; }
  QString path, last;
};

template <class F>
QList<double> times(int n, F f) {
  QList<double> out;
  for (int i = 0; i < n; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    out << bench::msSince(t);
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  pinLocalTimeZone();  // as the program does at start
  QApplication app(argc, argv);
  const QByteArray perDayArg = argc > 1 ? QByteArray(argv[1]) : qgetenv("REPORT_BENCH_PER_DAY");
  const QByteArray booksArg = argc > 2 ? QByteArray(argv[2]) : qgetenv("REPORT_BENCH_BOOKS");
  const int perDay = perDayArg.isEmpty() ? 3500 : std::max(5, perDayArg.toInt());
  const int books = booksArg.isEmpty() ? 100000 : std::max(1000, booksArg.toInt());
  const int sold = qBound(1000, qEnvironmentVariableIntValue("REPORT_BENCH_SOLD"), books);
  const int sellable = qEnvironmentVariableIsSet("REPORT_BENCH_SOLD") ? sold : books;
  const bool skew = qEnvironmentVariableIsSet("REPORT_BENCH_SKEW");
  TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  QElapsedTimer fill;
  fill.start();
  // a year of bills of five lines each, set-based, without the stock and
  // account rules (this session only): they are history
  const int billsPerDay = perDay / 5;
  const bool ok =
      run(c, "select dis_tr()") && run(c, "insert into bas_client (client_no, name) values ('C1', '书城')") &&
      run(c, "insert into bas_bookinfo (book_id, isbn, book_name, publish, price, sell_price, store_no) "
             "select g, lpad(g::text, 13, '9'), '书' || g, '社' || (g % 50), 10 + g % 40, 0.9, '01' "
             "from generate_series(1, ?) g",
          {books}) &&
      run(c, "insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no, money_m, money_s, "
             "book_sum, rec_num, operator) "
             "select 'B' || g, case when g % 10 = 0 then 'L' when g % 37 = 0 then 'R' else 'T' end, "
             "timestamp '2025-01-01' + (g / ?) * interval '1 day' + (g * 7 % 50400 + 28800) * interval '1 second', "
             "case when g % 10 = 0 or g % 37 = 0 then 'C1' else '1' end, 1, '01', 100, 80, 10, 5, '管理员' "
             "from generate_series(0, ? * 365 - 1) g",
          {billsPerDay, billsPerDay}) &&
      run(c, "select setseed(0.36)") &&
      run(c, QStringLiteral("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, "
                            "seq_no, lib_no) "
                            "select 'B' || b, %1, 1 + k % 3, 10 + (b + k) % 40, 0.8, 5, k, k, 1 "
                            "from generate_series(0, ? * 365 - 1) b, generate_series(1, 5) k")
                 .arg(skew ? QStringLiteral("1 + (least(?, floor(exp(random() * ln(?::float8))))::int8 * 7919) % ?")
                           : QStringLiteral("1 + (b * 7 + k * 13) % ?")),
          skew ? QVariantList{sellable - 1, sellable, sellable, billsPerDay} : QVariantList{sellable, billsPerDay}) &&
      run(c, "select en_tr()") && run(c, "analyze");
  if (!ok) return 1;
  const long lines = long(billsPerDay) * 5 * 365;
  std::printf("report_bench: %d books (lines spread over the first %d%s), %ld sales lines over 2025 (%d a day) written "
              "in %.0f s\n",
              books, sellable, skew ? ", best sellers first" : "", lines, billsPerDay * 5, fill.nsecsElapsed() / 1e9);

  // the day report's lines tab, all sales, through the window: the time
  // until the first page shows with its footer (the sums over every line)
  const bool statsOnly = qEnvironmentVariableIsSet("REPORT_BENCH_STATS_ONLY");
  TFReport_Sal w;
  w.RadioBillName[3]->setChecked(true);
  w.PageControl1->setCurrentIndex(1);
  auto period = [&](const QDate& from, const QDate& to) {
    w.DatePicker1->setDate(from);
    w.DatePicker2->setDate(to);
  };
  auto bare = [&](const QDate& from, const QDate& to) {
    run(c, "select count(*), sum(d.number), sum(round(d.number * d.price * d.discount, 2)) from sal_sellmaster m "
           "join sal_selldetail d on d.order_no = m.order_no where m.order_date >= ? and m.order_date < ?",
        {from.startOfDay(), to.addDays(1).startOfDay()});
  };
  for (const bench::Period& p :
       {bench::Period{"day report, a month, first page", QDate(2025, 6, 1), QDate(2025, 6, 30), 1000},
        bench::Period{"day report, a year, first page", QDate(2025, 1, 1), QDate(2025, 12, 31), 5000}}) {
    if (statsOnly) break;
    period(p.from, p.to);
    const double before = residentMb();
    int shown = 0;
    const QList<double> real = times(3, [&] {
      w.btnQryClick();
      shown = w.gridLines->model()->rowCount();
    });
    const double grown = residentMb() - before;
    const QString count = w.gridLines->model()->footerText(w.gridLines->model()->columnOf("BOOK_NAME"));
    bench::report(p.what, books, real, times(3, [&] { bare(p.from, p.to); }), p.target);
    std::printf("  %s lines, %d shown; resident memory grew %.1f MB\n", qPrintable(count), shown, grown);
  }
  if (!statsOnly) {
    // the export key over the year's lines (the grid holds its first page):
    // before the whole read below, which makes the peak memory
    FileResponder ui;
    setDialogResponder(&ui);
    AppState().OperatorID = QStringLiteral("01");
    grantRight(db, AppState().OperatorID, QStringLiteral("SAL_DATESALE_XLS"));
    QTemporaryDir dir;
    QList<const char*> kinds{"csv"};
    if (qEnvironmentVariableIsSet("REPORT_BENCH_XLSX")) kinds << "xlsx";
    for (const char* ext : kinds) {
      ui.path = dir.filePath(QStringLiteral("lines.%1").arg(QString::fromLatin1(ext)));
      ui.last.clear();
      const double before = peakMb();
      QElapsedTimer t;
      t.start();
      w.btnExportClick();
      const double real = bench::msSince(t);
      const double peak = peakMb();
      QElapsedTimer b;
      b.start();
      ReportCursor bare;
      const ReportStatement st = w.gridLines->model()->pagedStatement();
      long n = long(bare.open(st, 10000, nullptr).rows.size());
      while (!bare.atEnd()) n += long(bare.next(10000).rows.size());
      const double bareMs = bench::msSince(b);
      std::printf("%-*s %8d books  %8.1f s, %s, file %.1f MB, %d rows in the grid | bare read %6.1f s | "
                  "ratio %5.1f | peak memory %6.1f MB (%.1f MB before) | target memory < 150 MB: %s\n",
                  bench::kLabelWidth, qPrintable(QStringLiteral("export day report, a year's lines .%1").arg(ext)),
                  books, real / 1000, qPrintable(ui.last), QFile(ui.path).size() / 1048576.0,
                  w.gridLines->model()->rowCount(), bareMs / 1000, real / bareMs, peak, before,
                  peak < 150 ? "meets" : "misses");
      std::printf("  %ld lines read by the bare cursor\n", n);
      std::fflush(stdout);
      QFile::remove(ui.path);
    }
    setDialogResponder(nullptr);
  }
  AnalyBookFilter year;
  year.from = QDate(2025, 1, 1);
  year.to = QDate(2025, 12, 31);
  year.order = QStringLiteral("数量");
  run(c, "set jit = off");  // as the report connection
  run(c, "set work_mem = '64MB'");
  run(c, "set max_parallel_workers_per_gather = 4");
  int rows = 0;
  const QList<double> statBare = times(3, [&] {
    run(c, "select d.book_id, sum(d.number) from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no "
           "where m.order_date >= '2025-01-01' and m.order_date < '2026-01-01' group by d.book_id");
  });
  {
    // the window's query key: its first page with the footer's sums
    TFAnalyBook stats;
    stats.dtBegin->setDate(year.from);
    stats.dtEnd->setDate(year.to);
    stats.cbxJxc_libno->setCurrentText(QString());
    stats.cbxOrder->setCurrentText(year.order);
    QString count;
    const QList<double> real = times(3, [&] {
      stats.ToolBtnFindClick();
      rows = stats.Model()->rowCount();
      count = stats.Model()->footerText(stats.Model()->columnOf("BOOK_NAME"));
    });
    bench::report("book statistics, a year, first page", books, real, statBare, 2000);
    std::printf("  %s books listed, %d shown, quantity %s\n", qPrintable(count), rows,
                qPrintable(stats.Model()->footerText(stats.Model()->columnOf("NUMBER"))));
    // its export key (.csv) over every row, the grid at its first page
    FileResponder ui;
    setDialogResponder(&ui);
    AppState().OperatorID = QStringLiteral("01");
    grantRight(db, AppState().OperatorID, QStringLiteral("ANALY_BOOK_XLS"));
    QTemporaryDir dir;
    ui.path = dir.filePath(QStringLiteral("books.csv"));
    QElapsedTimer t;
    t.start();
    stats.ToolBtnExportClick();
    std::printf("%-*s %8d books  %8.1f s, %s, file %.1f MB, %d rows in the grid\n", bench::kLabelWidth,
                "export book statistics, a year .csv", books, bench::msSince(t) / 1000, qPrintable(ui.last),
                QFile(ui.path).size() / 1048576.0, stats.Model()->rowCount());
    std::fflush(stdout);
    setDialogResponder(nullptr);
  }
  const QList<double> statReal = times(3, [&] { rows = int(runReportStatement(c, analyBookStatement(year)).rows.size()); });
  bench::report("book statistics, a year, read whole", books, statReal, statBare, 2000);
  std::printf("  %d books listed\n", rows);
  if (!statsOnly) {
    // for comparison: the year's lines read whole into memory, as the
    // window did before it read in pages
    const double before = residentMb();
    QElapsedTimer t;
    t.start();
    const long n = long(w.gridLines->model()->result().rows.size());
    std::printf("  the year's %ld lines read whole: %.0f ms, resident memory grew %.1f MB more\n", n,
                bench::msSince(t), residentMb() - before);
  }

  if (!statsOnly) {
    // the same through a cursor alone, in the large pages a print or an
    // export reads
    SalesReportFilter all;
    all.kind = 3;
    all.from = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    all.to = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
    ReportCursor cursor;
    QElapsedTimer t;
    t.start();
    long n = long(cursor.open(salesReportStatement(all, SalesTab::Lines), 10000, nullptr).rows.size());
    while (!cursor.atEnd()) n += long(cursor.next(10000).rows.size());
    std::printf("  the year's %ld lines through the cursor alone: %.0f ms\n", n, bench::msSince(t));
  }

  if (qEnvironmentVariableIsSet("REPORT_BENCH_PLANS")) {
    SalesReportFilter month;
    month.kind = 3;
    month.from = QDateTime(QDate(2025, 6, 1), QTime(0, 0));
    month.to = QDateTime(QDate(2025, 6, 30), QTime(23, 59, 59));
    for (const ReportStatement& st : {salesReportStatement(month, SalesTab::Lines), analyBookStatement(year)}) {
      // EXPLAIN cannot be prepared: the bench's own values go in as literals
      QString sql = st.sql;
      for (const QVariant& v : st.params) {
        const int at = sql.indexOf(u'?');
        sql.replace(at, 1, "'" + v.toString() + "'");
      }
      QSqlQuery q(c);
      q.exec("explain (analyze, buffers) " + sql);
      while (q.next()) std::printf("%s\n", qPrintable(q.value(0).toString()));
    }
  }
  return 0;
}
