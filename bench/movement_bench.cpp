// The stock movement reports, the period and group summaries and the
// movement counter refresh over a generated catalogue and two years of
// bills (default 1,000,000 books and 5,000,000 lines: receipts, returns,
// wholesale, sales returns, retail and transfers in two warehouses), each
// timed beside the bare aggregate statement over the same lines; the quick
// report both read whole and to its first page, as its window reads it;
// the day report's lines and the book statistics (图书品种统计) through
// their windows to the first page; the reports of a month, then of a year,
// then 进销存更新 of every book.
//   movement_bench [books] [lines] [grow to lines]
// With a third size the tables then get bills of 2020 - 2024 up to that
// many lines and the month and the year are timed again: a month should
// cost the same.
// Seven lines in ten are sales lines: 7,200,000 lines hold 5,040,000.
// MOVEMENT_BENCH_NO_YEAR=1 leaves the year out, MOVEMENT_BENCH_NO_MONTH=1 the
// month, MOVEMENT_BENCH_NO_REFRESH=1 the refresh; MOVEMENT_BENCH_JXC_ONLY=1
// times only the quick report of each period (MOVEMENT_BENCH_WALK=1 walks
// its books whatever the period holds). PGOPTIONS="-c
// zandor.period_read=pass" (or =bill) times the reports one way whatever the
// period holds. On the bench server (ZANDOR_BENCH_PORT, see bench/run.sh)
// the data go into the database zandor_bench_movement, made anew on each
// run and kept after it; else into a throw-away database of the test server.
// MOVEMENT_BENCH_KEEP=1 (bench server only) keeps them instead in a database
// of their sizes, zandor_bench_movement_<books>_<lines in the end>, made by
// the first such run and reused by the next, which times the data as they
// are (with a third size, the grown tables only); MOVEMENT_BENCH_FILL_ONLY=1
// makes them and times nothing, so the data can be made outside a timing
// lock.
// Each figure is printed with the load average of its minute; with
// MOVEMENT_BENCH_PLANS=1 the month's statements are explained with their pages.
// Prints the figures and the targets and never fails on speed.
#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BusyYear.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "reports/AnalyBook.h"
#include "reports/AnalyBookFrm.h"
#include "reports/MovementReports.h"
#include "reports/SalesReportFrm.h"
#include "reports/SalesReports.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::reports;
using namespace zandor::test;

namespace {
bool run(QSqlDatabase c, const QString& sql) {
  QSqlQuery q(c);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
  return false;
}

// median of five runs (or MOVEMENT_BENCH_RUNS), in milliseconds; `after`
// follows each run untimed
template <class F>
double median(F f, const std::function<void()>& after = {}) {
  std::vector<double> t;
  static const int asked = qEnvironmentVariableIntValue("MOVEMENT_BENCH_RUNS");
  static const int runs = asked > 0 ? asked : 5;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer e;
    e.start();
    f();
    t.push_back(static_cast<double>(e.nsecsElapsed()) / 1e6);
    if (after) after();
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// the lines of every kind in a period, summed per book and warehouse
QString bareLines(const QString& from, const QString& to, const QString& group) {
  QString s;
  for (const char* t : {"pur_load", "sal_sell"}) {
    if (!s.isEmpty()) s += " union all ";
    s += QString("select %3, sum(d.number) from %4master m join %4detail d on d.order_no = m.order_no "
                 "where m.order_date >= '%1' and m.order_date < '%2' group by %3")
             .arg(from, to, group, QLatin1String(t));
  }
  return s;
}

// the process's peak resident memory so far, in MB
double peakMb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// the 1-, 5- and 15-minute load averages now
QByteArray loadAverage() {
  QFile f("/proc/loadavg");
  return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray();
}

void report(const QByteArray& what, int rows, double ms, double bare, double targetMs) {
  std::printf("%-60s %8d rows %8.0f ms  bare %8.0f ms  ratio %5.1f  target %5.0f ms  %s  (load %s)\n", what.constData(),
              rows, ms, bare, ms / bare, targetMs, ms <= targetMs ? "meets" : "misses", loadAverage().constData());
  std::fflush(stdout);
}
// the bench's sizes: from the command line, or (through ctest)
// MOVEMENT_BENCH_BOOKS, MOVEMENT_BENCH_LINES; MOVEMENT_BENCH_GROW_TO=<lines>
// then adds bills of 2020 - 2024 up to that many lines and times the month's
// reports again
struct Sizes {
  bool busy = false;
  long long books = 0;
  long long lines = 0;
  long long growTo = 0;
  long long finalLines = 0;
  bool keep = false;
  bool fillOnly = false;
};

Sizes readSizes(int argc, char** argv) {
  auto size = [&](int arg, const char* env, long long fallback) {
    if (argc > arg) return QByteArray(argv[arg]).toLongLong();
    const QByteArray e = qgetenv(env);
    return e.isEmpty() ? fallback : e.toLongLong();
  };
  Sizes s;
  // ZANDOR_BENCH_SHAPE=busy: a busy shop's year (bench/BusyYear.h) instead
  s.busy = bench::busyYear();
  s.books = s.busy ? bench::BusyYear::kBooks : size(1, "MOVEMENT_BENCH_BOOKS", 1000000);
  s.lines = s.busy ? bench::BusyYear::kSalesLines + bench::BusyYear::kReceiptLines
                   : size(2, "MOVEMENT_BENCH_LINES", 5000000);
  s.growTo = size(3, "MOVEMENT_BENCH_GROW_TO", 0);
  s.finalLines = std::max(s.lines, s.growTo);
  s.keep = qEnvironmentVariableIsSet("MOVEMENT_BENCH_KEEP") && qEnvironmentVariableIsSet("ZANDOR_BENCH_PORT");
  s.fillOnly = qEnvironmentVariableIsSet("MOVEMENT_BENCH_FILL_ONLY");
  return s;
}

// the lines a kept database already holds (0: none yet)
long long madeLines(QSqlDatabase c, bool keep) {
  long long made = 0;
  if (keep) {
    QSqlQuery q(c);
    if (q.exec("select lines from bench_movement_made") && q.next()) made = q.value(0).toLongLong();
  }
  return made;
}

bool markMade(QSqlDatabase c, bool keep, long long n) {
  return !keep || (run(c, "create table if not exists bench_movement_made (lines bigint)") &&
                   run(c, "delete from bench_movement_made") &&
                   run(c, QString("insert into bench_movement_made values (%1)").arg(n)));
}

// bills g in [first, last] of ten lines over `days` days from `start`: 70 %
// sales (a tenth wholesale, a twentieth sales returns), 25 % purchases (a
// tenth returns), 5 % transfers
bool fillBills(QSqlDatabase c, const QString& nb, long long first, long long last, const char* start, int days) {
  const QString range = QString("generate_series(%1, %2)").arg(first).arg(last);
  return run(c, "drop table if exists bench_bills") &&
         run(c, QString("create temporary table bench_bills as select g, timestamp '%1' + (g % %2) * interval '1 day' "
                        "+ (g % 86400) * interval '1 second' as d, 1 + g % 2 as lib from %3 g")
                    .arg(QLatin1String(start)).arg(days).arg(range)) &&
         run(c, "insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                "select 'B' || g, case when g % 20 = 1 then 'R' when g % 10 = 2 then 'L' else 'T' end, d, 'C1', lib, '01' "
                "from bench_bills where g % 20 < 14") &&
         run(c, "insert into pur_loadmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                "select 'B' || g, case when g % 10 = 4 then 'R' else 'L' end, d, 'S1', lib, '01' "
                "from bench_bills where g % 20 between 14 and 18") &&
         run(c, "insert into inv_exchmaster (order_no, ctype, order_date, outlib_no, inlib_no, lib_no, store_no) "
                "select 'B' || g, 'L', d, lib, 3 - lib, lib, '01' from bench_bills where g % 20 = 19") &&
         [&] {
           // g runs to lines / 10 (500,000 by default) and g * 7919 leaves the
           // integer range near g = 271,000, so the book number is reckoned in bigint
           for (auto [det, cond, sign] : {std::tuple{"sal_selldetail", "g % 20 < 14", "case when g % 20 = 1 then -1 else 1 end"},
                                          std::tuple{"pur_loaddetail", "g % 20 between 14 and 18",
                                                     "case when g % 10 = 4 then -1 else 1 end"},
                                          std::tuple{"inv_exchdetail", "g % 20 = 19", "1"}})
             if (!run(c, QString("insert into %1 (order_no, book_id, number, price, discount, seq_no) "
                                 "select 'B' || g, 1 + (g::bigint * 7919 + k * 104729) % %2, (%4) * (1 + k % 3), 10 + (g + k) % 40, "
                                 "0.7, k from bench_bills, generate_series(1, 10) k where %3")
                             .arg(QLatin1String(det), nb, QLatin1String(cond), QLatin1String(sign))))
               return false;
           return true;
         }();
}

// A busy shop's year from 2025-04-01: 420,000 sales bills (retail, a
// tenth wholesale, a twentieth returns) of ten lines for 500 clients,
// one best seller (book 1000) on 332,000 of them and one more line on
// 18,000 (4,550,000 lines); 100,000 receipts of ten lines (a tenth
// returns to the supplier); two warehouses.
bool fillBusy(QSqlDatabase c, const QString& nb) {
  using Y = bench::BusyYear;
  const QString salesBills = QString::number(Y::kSalesBills), receipts = QString::number(Y::kReceiptLines / 10);
  const QString extra = QString::number(Y::kSalesLines - 10LL * Y::kSalesBills - Y::kBestSellerLines);
  return run(c, "insert into bas_client (client_no, name) select 'C' || g, '客户' || g from generate_series(2, " +
                    QString::number(Y::kClients) + ") g") &&
         run(c, "insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                "select 'B' || g, case when g % 20 = 1 then 'R' when g % 10 = 2 then 'L' else 'T' end, "
                "timestamp '2025-04-01' + (g % 365) * interval '1 day' + (g % 86400) * interval '1 second', "
                "'C' || (1 + g % " + QString::number(Y::kClients) + "), 1 + g % 2, '01' "
                "from generate_series(1, " + salesBills + ") g") &&
         run(c, "insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                "select 'B' || g, 1 + (g::bigint * 7919 + k * 104729) % " + nb + ", "
                "(case when g % 20 = 1 then -1 else 1 end) * (1 + k % 3), 10 + (g + k) % 40, 0.7, k "
                "from generate_series(1, " + salesBills + ") g, generate_series(1, 10) k") &&
         run(c, "insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                "select 'B' || g, 1000, case when g % 20 = 1 then -1 else 1 end, 25, 0.7, 11 "
                "from generate_series(1, " + QString::number(Y::kBestSellerLines) + ") g") &&
         run(c, "insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                "select 'B' || g, 1 + (g::bigint * 104729) % " + nb + ", 1, 20, 0.7, 12 "
                "from generate_series(1, " + extra + ") g") &&
         run(c, "insert into pur_loadmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                "select 'P' || g, case when g % 10 = 4 then 'R' else 'L' end, "
                "timestamp '2025-04-01' + (g % 365) * interval '1 day' + (g % 86400) * interval '1 second', "
                "'S' || (g % 200), 1 + g % 2, '01' from generate_series(1, " + receipts + ") g") &&
         run(c, "insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no) "
                "select 'P' || g, 1 + (g::bigint * 7919 + k * 104729) % " + nb + ", "
                "(case when g % 10 = 4 then -1 else 1 end) * (1 + k % 5), 10 + (g + k) % 40, 0.6, k "
                "from generate_series(1, " + receipts + ") g, generate_series(1, 10) k");
}

// the written tables vacuumed (their rows visible to index-only reads, as
// the server's own vacuum leaves them in a shop) and analysed
bool settle(QSqlDatabase c) {
  for (const char* t : {"bas_bookinfo", "bas_client", "bas_provide", "inv_libup", "sal_sellmaster", "sal_selldetail",
                        "pur_loadmaster", "pur_loaddetail", "inv_exchmaster", "inv_exchdetail", "sal_bookmonth",
                        "trade_history"})
    if (!run(c, QStringLiteral("vacuum analyze ") + QLatin1String(t))) return false;
  return true;
}

// the catalogue, the stock and the bills written, unless a kept database
// already holds them
bool writeData(QSqlDatabase c, const Sizes& s, long long made) {
  const QString nb = QString::number(s.books);
  return made > 0 ? run(c, "set jit = off") :
      run(c, "select dis_tr()") &&
      run(c, "insert into bas_provide (client_no, name) select 'S' || g, '供应商' || g from generate_series(0, 199) g") &&
      // the client of the sales bills, whom the day report's lines name
      run(c, "insert into bas_client (client_no, name) values ('C1', '书城')") &&
      run(c, "insert into bas_bookinfo (book_id, isbn, book_name, publish, price, busi_class, client_id) "
             "select g, lpad(g::text, 13, '9'), '书' || g, '社' || (g % 300), 10 + g % 40, '类' || (g % 30), "
             "'S' || (g % 200) from generate_series(1, " + nb + ") g") &&
      (s.busy ? run(c, "insert into inv_libup (book_id, lib_no, store_no, lib, discount) "
                       "select g, 1 + g % 2, '01', case when g % 3 = 0 then 1 + g % 50 else 0 end, 0.6 "
                       "from generate_series(1, " + QString::number(bench::BusyYear::kStockRows) + ") g") &&
                    fillBusy(c, nb)
              : run(c, "insert into inv_libup (book_id, lib_no, store_no, lib, discount) "
                       "select g, 1, '01', g % 50, 0.6 from generate_series(1, " + nb + ") g "
                       "union all select g, 2, '01', g % 7, 0.6 from generate_series(1, " + nb + ", 2) g") &&
                    fillBills(c, nb, 1, s.lines / 10, "2025-01-01", 730)) &&
      run(c, "select en_tr()") && settle(c) &&
      run(c, "set jit = off") && markMade(c, s.keep, s.lines);
}

// the sales lines among them (the bench's lines are of every kind)
long long salesLines(QSqlDatabase c) {
  QSqlQuery q(c);
  return q.exec("select count(*) from sal_selldetail") && q.next() ? q.value(0).toLongLong() : -1;
}

// the stock's value per group as the fill appended it, folded once as the
// first summary would
void foldStockOnce(QSqlDatabase c) {
  QElapsedTimer f;
  f.start();
  foldGroupStock(c, 0);
  std::printf("the group summaries' stock folded in %.0f ms\n", f.nsecsElapsed() / 1e6);
}

// what the window waits for: it reads in pages and shows the first 500
// rows with the footer (the statement brings its count and sums along)
int firstPage(const ReportStatement& st) {
  ReportCursor cursor;
  const ReportResult r = cursor.open(st, 500, nullptr);
  cursor.close();
  return static_cast<int>(r.rows.size());
}

const struct Group {
  GroupKind kind;
  const char* name;
  const char* key;
  const char* kept;
} groups[] = {{GroupKind::BusiClass, "统计分类汇总查询", "b.busi_class", "grp_class"},
              {GroupKind::Publisher, "版别汇总查询", "b.publish", "grp_publish"},
              {GroupKind::Provider, "供应商汇总查询", "b.client_id", "grp_supplier"}};

// the reports of one period, each beside the bare statement over the same
// lines, through the windows of the day report's lines (all sales) and the
// book statistics (every warehouse, by quantity) as a clerk sets them
class PeriodReports {
 public:
  explicit PeriodReports(QSqlDatabase c) : c_(c) {
    day_.RadioBillName[3]->setChecked(true);
    day_.PageControl1->setCurrentIndex(1);
    stats_.cbxJxc_libno->setCurrentText(QString());
    stats_.cbxOrder->setCurrentText(QStringLiteral("数量"));
  }

  // `what` names the period and the lines in the tables
  void time(const JxcFilter& p, const QString& what, double target, double statsTarget) {
    what_ = what;
    from_ = p.from.toString(Qt::ISODate);
    to_ = p.to.addDays(1).toString(Qt::ISODate);
    printWays();
    // MOVEMENT_BENCH_STATS_ONLY=1: 图书品种统计 alone; MOVEMENT_BENCH_DAY_ONLY=1:
    // the day report alone
    if (qEnvironmentVariableIsSet("MOVEMENT_BENCH_STATS_ONLY")) return timeBookStats(p, statsTarget);
    const bool dayOnly = qEnvironmentVariableIsSet("MOVEMENT_BENCH_DAY_ONLY");
    if (!dayOnly) {
      timeQuickReport(p, target);
      if (qEnvironmentVariableIsSet("MOVEMENT_BENCH_JXC_ONLY")) return;
      timeDateSums(p, target);
    }
    timeDayLines(p, target);
    if (dayOnly) return;
    timeBookStats(p, statsTarget);
    for (const Group& g : groups) timeGroupSums(p, g, target);
  }

 private:
  QByteArray name(const char* report, const char* how = "") const {
    return QString("%1, %2%3").arg(QString::fromUtf8(report), what_, QString::fromUtf8(how)).toUtf8();
  }

  // which way each bill table's lines are read for this period
  void printWays() {
    QSqlQuery q(c_);
    QStringList ways;
    for (const char* t : {"sal_sellmaster", "pur_loadmaster", "inv_exchmaster"})
      if (q.exec(QString("select zandor_reads_by_bill('%1', '%2', '%3')").arg(QLatin1String(t), from_, to_)) && q.next())
        ways << QString("%1 %2").arg(QLatin1String(t), q.value(0).toBool() ? "bill by bill" : "one pass");
    std::printf("%s: %s\n", qPrintable(what_), qPrintable(ways.join(", ")));
  }

  void timeQuickReport(const JxcFilter& p, double target) {
    // the way the window takes for the period
    JxcFilter way = p;
    way.linesOnly = qEnvironmentVariableIsSet("MOVEMENT_BENCH_WALK") ? false : !jxcWalkPays(p, c_);
    std::printf("进销存快速报表, %s: %s\n", qPrintable(what_), way.linesOnly ? "the lines first" : "the books walked");
    double ms = median([&] { rows_ = runReportStatement(c_, jxcQuickStatement(way)).rows.size(); });
    const double bare = median([&] { run(c_, bareLines(from_, to_, "d.book_id, m.lib_no")); });
    report(name("进销存快速报表", ", all books"), rows_, ms, bare, target);
    ms = median([&] { rows_ = firstPage(jxcQuickStatement(way)); });
    report(name("进销存快速报表", ", first page"), rows_, ms, bare, target);
    // the same from the lines alone (the way of a period without a whole
    // month, and of every period before the books were walked in order)
    JxcFilter lines = p;
    lines.linesOnly = true;
    ms = median([&] { rows_ = firstPage(jxcQuickStatement(lines)); });
    report(name("进销存快速报表", ", first page, lines alone"), rows_, ms, bare, target);
  }

  void timeDateSums(const JxcFilter& p, double target) {
    const double ms = median([&] { rows_ = runReportStatement(c_, dateSumStatement(p.from, p.to)).rows.size(); });
    const double bare = median([&] { run(c_, bareLines(from_, to_, "date_trunc('day', m.order_date)")); });
    report(name("经理日报"), rows_, ms, bare, target);
  }

  // the window to its first page; the sums that come after it are not
  // timed, nor left running into the next run
  void timeDayLines(const JxcFilter& p, double target) {
    day_.DatePicker1->setDate(p.from);
    day_.DatePicker2->setDate(p.to);
    double ms = median([&] { day_.btnQryClick(); }, [&] { day_.gridLines->model()->waitForLateSums(); });
    rows_ = day_.gridLines->model()->rowCount();
    const double bare = median([&] {
      run(c_, QString("select count(*), sum(d.number), sum(round(d.number * d.price * d.discount, 2)) from sal_sellmaster m "
                      "join sal_selldetail d on d.order_no = m.order_no where m.order_date >= '%1' and m.order_date < '%2'")
                  .arg(from_, to_));
    });
    report(name("day report (lines), all sales", ", first page"), rows_, ms, bare, target);
    // and to its footer (a month's comes with the first page, a longer
    // period's after it)
    ms = median([&] {
      day_.btnQryClick();
      day_.gridLines->model()->waitForLateSums();
    });
    report(name("day report (lines), all sales", ", footer after the key"), rows_, ms, bare, target);
  }

  void timeBookStats(const JxcFilter& p, double statsTarget) {
    stats_.dtBegin->setDate(p.from);
    stats_.dtEnd->setDate(p.to);
    const double ms = median([&] { stats_.ToolBtnFindClick(); }, [&] { stats_.Model()->waitForLateSums(); });
    rows_ = stats_.Model()->rowCount();
    const double bare = median([&] {
      run(c_, QString("select d.book_id, sum(d.number) from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no "
                      "where m.order_date >= '%1' and m.order_date < '%2' and m.ctype not in ('0', '1') group by d.book_id")
                  .arg(from_, to_));
    });
    report(name("图书品种统计", ", first page"), rows_, ms, bare, statsTarget);
  }

  void timeGroupSums(const JxcFilter& p, const Group& g, double target) {
    // as the window does: the waiting changes folded first when many wait
    const double ms = median([&] {
      foldGroupStock(c_);
      rows_ = runReportStatement(c_, groupSumStatement(g.kind, p.from, p.to, QString())).rows.size();
    });
    // the period's amounts per group and the kept stock value per group
    const double bare = median([&] {
      run(c_, QString("select %1, sum(x.n) from (%2) x(book_id, n) join bas_bookinfo b on b.book_id = x.book_id "
                      "group by %1")
                  .arg(QLatin1String(g.key), bareLines(from_, to_, "d.book_id")));
      run(c_, QString("select %1, sum(inv_m) from (select * from zandor_group_stock union all "
                      "select * from zandor_group_stock_moves) k group by %1")
                  .arg(QLatin1String(g.kept)));
    });
    report(name(g.name), rows_, ms, bare, target);
    // what the stock part cost when every stock row was valued
    const double rowsMs = median([&] {
      run(c_, QString("select %1, sum(s.lib * b.price) from inv_libup s join bas_bookinfo b on b.book_id = s.book_id "
                      "where s.lib <> 0 group by %1")
                  .arg(QLatin1String(g.key)));
    });
    std::printf("%-60s stock valued from every stock row %8.0f ms\n", name(g.name).constData(), rowsMs);
  }

  QSqlDatabase c_;
  TFReport_Sal day_;
  TFAnalyBook stats_;
  int rows_ = 0;
  QString what_, from_, to_;
};

// MOVEMENT_BENCH_PLANS=1: the month's statements with their plans, the
// pages each read (whether a month reads beyond its bills and lines); the
// year's with MOVEMENT_BENCH_PLANS=year
void printPlans(QSqlDatabase c, const JxcFilter& month) {
  if (!qEnvironmentVariableIsSet("MOVEMENT_BENCH_PLANS")) return;
  SalesReportFilter lines;
  lines.kind = 3;
  lines.from = month.from.startOfDay();
  lines.to = QDateTime(month.to, QTime(23, 59, 59));
  AnalyBookFilter books;
  books.from = month.from;
  books.to = month.to;
  books.order = QStringLiteral("数量");
  for (const ReportStatement& st :
       {jxcQuickStatement(month), dateSumStatement(month.from, month.to),
        groupSumStatement(GroupKind::Provider, month.from, month.to, QString()),
        salesReportStatement(lines, SalesTab::Lines), analyBookStatement(books)}) {
    // EXPLAIN cannot be prepared: the bench's own values go in as literals
    QString sql = st.sql;
    for (const QVariant& v : st.params) sql.replace(sql.indexOf(u'?'), 1, "'" + v.toString() + "'");
    QSqlQuery q(c);
    q.exec("explain (analyze, buffers) " + sql);
    while (q.next()) std::printf("%s\n", qPrintable(q.value(0).toString()));
    std::printf("\n");
  }
  std::fflush(stdout);
}

// the month and the year with `held` naming the lines in the tables
void timeMonthAndYear(PeriodReports& reports, QSqlDatabase c, const JxcFilter& month, const JxcFilter& year,
                      const QString& held) {
  if (!qEnvironmentVariableIsSet("MOVEMENT_BENCH_NO_MONTH")) reports.time(month, "a month, " + held, 1000, 1000);
  // MOVEMENT_BENCH_PLANS=year: the year's plans instead of the month's
  printPlans(c, qgetenv("MOVEMENT_BENCH_PLANS") == "year" ? year : month);
  if (!qEnvironmentVariableIsSet("MOVEMENT_BENCH_NO_YEAR")) reports.time(year, "a year, " + held, 5000, 2000);
}

// the counters of every book for a year: the books as a statement read on
// the server, as the window hands over its result
void timeCounterRefresh(QSqlDatabase c, const JxcFilter& year) {
  CounterRefresh all;
  all.books.sql = "select book_id, 0 as number from bas_bookinfo";
  // as a shop's first refresh finds them (a kept database holds an
  // earlier run's): no book refreshed yet
  run(c, "truncate zandor_book_counters");
  all.from = year.from;
  all.to = year.to;
  // the longest batch is what a till selling a listed book may wait for
  // (the time to the first batch's end includes what comes before it)
  QElapsedTimer t, batch;
  double firstMs = 0, longestMs = 0;
  int batches = 0, total = 0;
  const double before = peakMb();
  t.start();
  batch.start();
  const bool refreshed = refreshMovementCounters(all, nullptr, c, [&](int, int n) {
    const double b = static_cast<double>(batch.nsecsElapsed()) / 1e6;
    if (batches++ == 0) firstMs = b;
    else longestMs = std::max(longestMs, b);
    total = n;
    batch.restart();
    return true;
  });
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  std::printf("进销存更新: %d batches, to the first batch's end %.0f ms, longest later batch %.0f ms; "
              "peak memory %.0f MB before, %.0f MB after\n",
              batches, firstMs, longestMs, before, peakMb());
  QElapsedTimer tb;
  tb.start();
  run(c, bareLines("2025-04-01", "2026-04-01", "d.book_id"));
  const double bare = static_cast<double>(tb.nsecsElapsed()) / 1e6;
  report(refreshed ? "进销存更新 of every book, a year (once)" : "进销存更新 FAILED", total, ms, bare, 60000);
}

// bills of 2020 - 2024 added up to the larger size
bool growTables(QSqlDatabase c, const Sizes& s) {
  QElapsedTimer grow;
  grow.start();
  if (!run(c, "select dis_tr()") ||
      !fillBills(c, QString::number(s.books), s.lines / 10 + 1, s.growTo / 10, "2020-01-01", 1826) ||
      !run(c, "select en_tr()") || !settle(c) || !markMade(c, s.keep, s.growTo))
    return false;
  std::printf("movement_bench: bills of 2020 - 2024 added up to %lld lines (%lld sales lines) in %.0f s\n", s.growTo,
              salesLines(c), grow.nsecsElapsed() / 1e9);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  pinLocalTimeZone();
  QApplication app(argc, argv);
  const Sizes s = readSizes(argc, argv);
  bench::BenchDatabase db(s.keep ? QString("zandor_bench_movement_%1_%2%3")
                                       .arg(s.books)
                                       .arg(s.finalLines)
                                       .arg(s.busy ? "_busy" : "")
                                 : QStringLiteral("zandor_bench_movement"),
                          s.keep);
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  const long long made = madeLines(c, s.keep);
  AppState().OperatorID = QStringLiteral("01");
  QElapsedTimer fill;
  fill.start();
  if (!writeData(c, s, made)) return 1;
  std::printf("movement_bench: %lld books, %lld lines (%lld sales lines) %s in %.0f s\n", s.books, made > 0 ? made : s.lines,
              salesLines(c), made > 0 ? "kept from an earlier run, opened" : "written and vacuumed",
              fill.nsecsElapsed() / 1e9);
  foldStockOnce(c);

  JxcFilter month;
  month.from = QDate(2026, 3, 1);
  month.to = QDate(2026, 3, 31);
  JxcFilter year = month;
  year.from = QDate(2025, 4, 1);
  year.to = QDate(2026, 3, 31);
  // (the windows are closed before the refresh: the report a window still
  // reads from holds the counters' table, which a first refresh empties)
  std::optional<PeriodReports> reports(std::in_place, c);
  // a kept database already grown holds only the larger tables
  const bool grown = s.growTo > s.lines && made >= s.growTo;
  if (!grown && !s.fillOnly)
    timeMonthAndYear(*reports, c, month, year, QString("%1M lines in the tables").arg(s.lines / 1e6, 0, 'g', 3));
  if (!grown && !s.fillOnly && !qEnvironmentVariableIsSet("MOVEMENT_BENCH_NO_REFRESH")) {
    reports.reset();
    timeCounterRefresh(c, year);
    reports.emplace(c);
  }

  if (s.growTo > s.lines) {
    // the same month beside four more years of bills: it should cost the
    // same; the year beside the older bills: what it reads is the year's
    if (!grown && !growTables(c, s)) return 1;
    if (s.fillOnly) return 0;
    timeMonthAndYear(*reports, c, month, year, QString("%1M lines in the tables").arg(s.growTo / 1e6, 0, 'g', 3));
  }
  return 0;
}
