// The report paths that read a large catalogue, at 1,000,000 books with a
// year of a shop's trading (2025): the movement quick report (进销存快速报表)
// of a month and of the year, the sales day report's lines of a month and of
// the year, the book statistics (图书品种统计) of the year, and the stock list
// (库存查询) unfiltered, by a title word and by a publisher, each through its
// window to the first page with its footer,
// beside the bare statement of the same run, with the target and the ratio.
//
//   million_bench [books]          default 1000000
//
// The data are made once into the bench database of that size (see
// BenchSupport.h: "zandor_bench_<books>" on the bench server) and kept:
//  - the generated catalogue (one stock row per book in warehouse 1), every
//    fifth book stocked in warehouse 2 as well, 300 publishers;
//  - 1,277,500 sales lines (3,500 a day) in 255,500 bills, the titles sold as
//    a shop sells them (the title of rank r in proportion to 1/r: a few best
//    sellers on thousands of lines, most titles sold once or never);
//  - 20,000 receipts of 10 lines, half of them from one supplier, drawn the
//    same way, and 2,000 transfers of 10 lines between the two warehouses.
// The sales lines' monthly sums (SAL_BOOKMONTH) are kept by their rules as
// the year is written, so the statistics of the year read them, as a shop's
// do; the bare figure beside them is the year's quantities over the lines.
// MILLION_BENCH_ONLY=movement,day,stats,stock runs the parts named.
// Prints the figures and never fails on speed.
#include <QApplication>
#include <QFile>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "foundation/AppState.h"
#include "reports/AnalyBookFrm.h"
#include "reports/INV_LibListFrm.h"
#include "reports/MovementReportFrm.h"
#include "reports/SalesReportFrm.h"

using namespace zandor;
using namespace zandor::reports;

namespace {
bool run(const QString& sql, const QVariantList& params = {}) {
  return bench::detail::run(db::main(), sql, params);
}

double residentMb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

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

void bareRead(const QString& sql, const QVariantList& params = {}) {
  QSqlQuery q(db::main());
  q.setForwardOnly(true);
  q.prepare(sql);
  for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
  if (!q.exec()) std::fprintf(stderr, "bare: %s\n", qPrintable(q.lastError().text()));
  while (q.next()) {
  }
}

// the book of a line, drawn as a shop sells: rank r with weight 1/r, the
// ranks spread over the catalogue's ids
const char* const kShopBook = "1 + (least(?, floor(exp(random() * ln(?::float8))))::int8 * 7919) % ?";

bool ensureShopYear(int books) {
  {
    QSqlQuery q(db::main());
    if (q.exec("select 1 from bench_shop_year") && q.next()) return true;
  }
  std::printf("making a year of a shop's trading (once) ...\n");
  std::fflush(stdout);
  QElapsedTimer t;
  t.start();
  const QString book = QString::fromLatin1(kShopBook);
  const QVariantList bp{books - 1, books, books};
  const int billsPerDay = 700;
  const bool ok =
      run("select dis_tr()") && run("select setseed(0.56)") &&
      run("update bas_bookinfo set publish = '出版社' || (book_id % 300), busi_class = '类' || (book_id % 30)") &&
      run("insert into inv_libup (book_id, lib_no, store_no, lib, discount, sts, trans_flag) "
          "select g, 2, '01', g % 5, 0.6, '0', '0' from generate_series(1, ?, 5) g",
          {books}) &&
      run("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1) on conflict do nothing") &&
      run("insert into bas_provide (client_no, name, allowuse) values ('S2', '大供应商', 1) on conflict do nothing") &&
      run("insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no, operator) "
          "select 'Y' || g, case when g % 10 = 0 then 'L' when g % 37 = 0 then 'R' else 'T' end, "
          "timestamp '2025-01-01' + (g / ?) * interval '1 day' + (g * 7 % 50400 + 28800) * interval '1 second', "
          "case when g % 10 = 0 or g % 37 = 0 then 'C1' else '1' end, 1, '01', '管理员' "
          "from generate_series(0, ? * 365 - 1) g",
          {billsPerDay, billsPerDay}) &&
      run("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, seq_no, lib_no) "
          "select 'Y' || b, " + book + ", 1 + k % 3, 10 + (b + k) % 40, 0.8, 5, k, k, 1 "
          "from generate_series(0, ? * 365 - 1) b, generate_series(1, 5) k",
          bp + QVariantList{billsPerDay}) &&
      run("insert into pur_loadmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
          "select 'YP' || g, case when g % 20 = 0 then 'R' else 'L' end, "
          "timestamp '2025-01-01' + (g % 365) * interval '1 day' + interval '9 hours', "
          "case when g % 2 = 0 then 'S2' else 'S1' end, 1, '01' from generate_series(1, 20000) g") &&
      run("insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no, fint4) "
          "select 'YP' || g, " + book + ", (case when g % 20 = 0 then -1 else 1 end) * (1 + k % 5), 20, 0.6, k, k "
          "from generate_series(1, 20000) g, generate_series(1, 10) k",
          bp) &&
      run("insert into inv_exchmaster (order_no, ctype, order_date, outlib_no, inlib_no, lib_no, store_no) "
          "select 'YX' || g, 'L', timestamp '2025-01-01' + (g % 365) * interval '1 day' + interval '15 hours', "
          "1 + g % 2, 2 - g % 2, 1 + g % 2, '01' from generate_series(1, 2000) g") &&
      run("insert into inv_exchdetail (order_no, book_id, number, price, discount, seq_no) "
          "select 'YX' || g, " + book + ", 1 + k % 3, 20, 0.6, k from generate_series(1, 2000) g, generate_series(1, 10) k",
          bp) &&
      run("select en_tr()") && run("vacuum analyze") &&
      run("create table bench_shop_year (made timestamp default now())") &&
      run("insert into bench_shop_year default values");
  std::printf("made in %.0f s\n", t.elapsed() / 1000.0);
  return ok;
}

// the lines of every kind in [from, to) summed per book and warehouse
QString bareLines() {
  QString s;
  for (const char* t : {"pur_load", "sal_sell"}) {
    if (!s.isEmpty()) s += QStringLiteral(" union all ");
    s += QStringLiteral("select d.book_id, m.lib_no, sum(d.number) from %1master m join %1detail d "
                        "on d.order_no = m.order_no where m.order_date >= ?::timestamp and m.order_date < ?::timestamp "
                        "group by d.book_id, m.lib_no")
             .arg(QLatin1String(t));
  }
  return s;
}

void benchMovement(int books) {
  TINVJXCNewAFrm w;
  w.cbxLibno->setCurrentText(QString());
  for (const bench::Period& p :
       {bench::Period{"进销存快速报表, a month, first page", QDate(2025, 6, 1), QDate(2025, 6, 30), 1000},
        bench::Period{"进销存快速报表, a year, first page", QDate(2025, 1, 1), QDate(2025, 12, 31), 5000}}) {
    w.dtBegin->setDate(p.from);
    w.dtEnd->setDate(p.to);
    const double before = residentMb();
    int shown = 0;
    QList<double> real;
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer t;
      t.start();
      w.ToolBtnFindClick();
      real << bench::msSince(t);
      shown = w.Model()->rowCount();
      // the stock's sum comes after the first page: not timed, and not left
      // running into the next run
      w.Model()->waitForLateSums();
    }
    const double grown = residentMb() - before;
    const QString from = p.from.toString(Qt::ISODate), to = p.to.addDays(1).toString(Qt::ISODate);
    const QList<double> bare = times(3, [&] { bareRead(bareLines(), {from, to, from, to}); });
    bench::report(p.what, books, real, bare, p.target);
    std::printf("  %s rows, %d shown, sold %s; resident memory grew %.1f MB over the three runs\n",
                qPrintable(w.Model()->footerText(w.Model()->columnOf(QStringLiteral("BOOK_NAME")))), shown,
                qPrintable(w.Model()->footerText(w.Model()->columnOf(QStringLiteral("SELLTNUM")))), grown);
    std::fflush(stdout);
  }
}

// the day report's lines tab, all sales of June and of the year: the first
// page (for June with the footer's count and sums over the month's lines;
// the year's footer comes after its first page, timed apart); bare, the
// same count and sums of the period's lines by hand
void benchDayReport(int books) {
  TFReport_Sal w;
  w.RadioBillName[3]->setChecked(true);
  w.PageControl1->setCurrentIndex(1);
  for (const bench::Period& p :
       {bench::Period{"day report, a month's lines, first page", QDate(2025, 6, 1), QDate(2025, 6, 30), 1000},
        bench::Period{"day report, a year's lines, first page", QDate(2025, 1, 1), QDate(2025, 12, 31), 5000}}) {
    w.DatePicker1->setDate(p.from);
    w.DatePicker2->setDate(p.to);
    QList<double> real, late;
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer t;
      t.start();
      w.btnQryClick();
      real << bench::msSince(t);
      w.gridLines->model()->waitForLateSums();
      late << bench::msSince(t);
    }
    const QList<double> bare = times(3, [&] {
      bareRead("select count(*), sum(d.number), sum(round(d.number * d.price * d.discount, 2)) from sal_sellmaster m "
               "join sal_selldetail d on d.order_no = m.order_no where m.order_date >= ? and m.order_date < ?",
               {p.from.startOfDay(), p.to.addDays(1).startOfDay()});
    });
    bench::report(p.what, books, real, bare, p.target);
    std::printf("  the footer there %.0f ms after the query key (median)\n", bench::percentile(late, 0.5));
    std::printf("  %s lines, %d shown\n",
                qPrintable(w.gridLines->model()->footerText(w.gridLines->model()->columnOf(QStringLiteral("BOOK_NAME")))),
                w.gridLines->model()->rowCount());
    std::fflush(stdout);
  }
}

void benchStatistics(int books) {
  run("set jit = off");
  TFAnalyBook stats;
  stats.dtBegin->setDate(QDate(2025, 1, 1));
  stats.dtEnd->setDate(QDate(2025, 12, 31));
  stats.cbxJxc_libno->setCurrentText(QString());
  stats.cbxOrder->setCurrentText(QStringLiteral("数量"));
  QString count;
  int shown = 0;
  QList<double> real, late;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer t;
    t.start();
    stats.ToolBtnFindClick();
    real << bench::msSince(t);
    shown = stats.Model()->rowCount();
    count = stats.Model()->footerText(stats.Model()->columnOf(QStringLiteral("BOOK_NAME")));
    // the stock columns' sums come after the first page: not timed with it,
    // and not left running into the next run
    stats.Model()->waitForLateSums();
    late << bench::msSince(t);
  }
  const QList<double> bare = times(3, [&] {
    bareRead("select d.book_id, sum(d.number) from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no "
             "where m.order_date >= '2025-01-01' and m.order_date < '2026-01-01' and m.ctype not in ('0', '1') "
             "group by d.book_id");
  });
  bench::report("book statistics, a year, first page", books, real, bare, 2000);
  std::printf("  the stock columns' footer sums there %.0f ms after the query key (median)\n", bench::percentile(late, 0.5));
  std::printf("  %s books listed, %d shown, quantity %s, stock %s\n", qPrintable(count), shown,
              qPrintable(stats.Model()->footerText(stats.Model()->columnOf(QStringLiteral("NUMBER")))),
              qPrintable(stats.Model()->footerText(stats.Model()->columnOf(QStringLiteral("FINT3")))));
  std::fflush(stdout);
}

void benchStockList(int books) {
  TINV_LibListFrm w;
  w.cbxPublish->setEditable(true);  // a publisher typed, whatever the list holds
  struct Case {
    const char* what;
    QString title, publisher, bareWhere;
  };
  for (const Case& c : {Case{"stock list, no filter, first page", {}, {}, {}},
                        Case{"stock list, a title word, first page", QStringLiteral("中国"), {},
                             " and book_id in (select zw.book_id from bas_bookinfo zw where zw.name_terms @> "
                             "zandor_word_terms('中国') and coalesce(zw.book_name, '') ilike '%中国%')"},
                        Case{"stock list, a publisher, first page", {}, QStringLiteral("出版社7"), " and publish = '出版社7'"}}) {
    w.edtBookInfo->setText(c.title);
    w.cbxPublish->setCurrentText(c.publisher);
    // the warehouse box as a shop presets it
    w.cbxLib->setCurrentText(QStringLiteral("1"));
    QString count;
    QList<double> real;
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer t;
      t.start();
      w.ToolBtnFindClick();
      real << bench::msSince(t);
      count = w.Model()->footerText(w.Model()->columnOf(QStringLiteral("BOOK_NAME")));
      w.Model()->waitForLateSums();
    }
    const QString where = QStringLiteral("allowuse = 1 and lib_no = 1") + c.bareWhere;
    const QList<double> bare = times(3, [&] {
      bareRead("select * from VIEW_INV_LIBLIST where " + where + " order by book_id, lib_no, store_no limit 500");
      bareRead("select count(*), sum(lib) from VIEW_INV_LIBLIST where " + where);
    });
    bench::report(c.what, books, real, bare, 1000);
    std::printf("  %s rows, %d shown\n", qPrintable(count), w.Model()->rowCount());
    std::fflush(stdout);
  }
}
}  // namespace

int main(int argc, char** argv) {
  pinLocalTimeZone();
  QApplication app(argc, argv);
  const int books = argc > 1 ? std::max(1000, QByteArray(argv[1]).toInt()) : 1000000;
  QString error;
  if (!bench::openCatalogue(books, &error) || !ensureShopYear(books)) {
    std::fprintf(stderr, "bench data not ready: %s\n", qPrintable(error));
    return 1;
  }
  AppState().OperatorID = QStringLiteral("01");
  std::printf("million_bench: %d books, a year of trading (1,277,500 sales lines, 200,000 receipt lines, "
              "20,000 transfer lines over 2025); load average %s\n",
              books, qPrintable(QString::fromLatin1([] {
                QFile f(QStringLiteral("/proc/loadavg"));
                return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
              }())));
  const QByteArray only = qgetenv("MILLION_BENCH_ONLY");
  if (only.isEmpty() || only.contains("movement")) benchMovement(books);
  if (only.isEmpty() || only.contains("day")) benchDayReport(books);
  if (only.isEmpty() || only.contains("stats")) benchStatistics(books);
  if (only.isEmpty() || only.contains("stock")) benchStockList(books);
  return 0;
}
