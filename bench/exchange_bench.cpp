// The site exchange and the single-table export over the test server:
// site A gets `books` books and `bills` sales bills of `lines` lines each
// (half of them paid by a one-line receipt), sold on account to `clients`
// clients of a shop's sizes (the n-th client has about 1/n of the bills, as
// a few large buyers and many small ones), then a full send to site B, two
// repeat sends with nothing new (the first after the marks, then the next)
// and the export
// of the sales lines to a .ddt are timed. The baseline is one local
// insert ... select of the same lines at site B (the cost of writing the
// rows alone), and a bare COPY of the same tables from A to B. Prints the
// figures, the goals and the ratio to COPY; never fails on speed.
//   exchange_bench [books] [bills] [lines per bill] [clients]
// With EXCHANGE_BENCH_RULES=1 it also prints the receiving site's rule
// functions by the time they took, and the sending site's during the sends
// and their marks (the server must track them:
// track_functions = 'pl', which only its superuser can set).
// EXCHANGE_BENCH_SIZE="books bills lines clients" gives the size to a run
// through ctest; EXCHANGE_BENCH_NO_EXPORT=1 leaves out the export.
// EXCHANGE_BENCH_RUNS=n sends site A n times, each time to an empty site B
// of its own, site A's flags set back to unsent between (filling a site of
// a million books takes minutes; the second run's rows are counted against
// the first's). EXCHANGE_BENCH_LOCK=file holds that file locked (flock)
// from each send up to its bare COPY, so that the filling runs while other
// measurements do and only the timed part waits for them.
// EXCHANGE_BENCH_LOAD=n times the last run under bench/load.sh n, started
// 90 s before its send (inside the lock) and stopped after its bare COPY.
// EXCHANGE_BENCH_MARKERS=m1,m2,... gives run n m_n marking connections
// (otherwise the program's own number); EXCHANGE_BENCH_EARLY=e1,e2,... the
// connections that mark while site B is still writing;
// EXCHANGE_BENCH_WORKMEM=w1,w2,... the run's work_mem (SiteExchange::runWorkMem;
// "-" the server's own); EXCHANGE_BENCH_FILL_WORKMEM=w the work_mem of site
// A's fill.
// EXCHANGE_BENCH_PEER_PORT=p puts each site B on the server of port p on
// this machine (a site of its own, as two shops are: its own log and page
// cache), cloned from that server's database zandor_peer_template, which
// zandor-dbsetup --port p --recreate zandor_peer_template makes; the login
// and password are the test server's.
// ZANDOR_BENCH_SHAPE=busy fills site A with a busy shop's year instead
// (bench/BusyYear.h): 1,000,000 books, 900,000 stock rows a third of them
// not 0, 420,000 sales bills of ten lines and one best seller (book 1000)
// on 332,000 of them (4,550,000 lines), 100,000 goods receipts of ten
// lines, 500 clients and 118,500 payments received, about 8.2 million rows
// to send; the size arguments are then not read.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>


#include <algorithm>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "admin/SiteExchange.h"
#include "admin/TableFiles.h"
#include "bench/BenchSupport.h"
#include "bench/BusyYear.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;

using zandor::bench::peakKb;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QByteArray> size = qgetenv("EXCHANGE_BENCH_SIZE").simplified().split(' ');
  if (argc > 1) {
    size.clear();
    for (int i = 1; i < argc; ++i) size << QByteArray(argv[i]);
  }
  auto sizeAt = [&](int i, int dflt) { return i < size.size() && size[i].toInt() > 0 ? size[i].toInt() : dflt; };
  using Busy = zandor::bench::BusyYear;
  const bool busy = zandor::bench::busyYear();
  const int books = busy ? Busy::kBooks : sizeAt(0, 100000);
  const int bills = busy ? Busy::kSalesBills : sizeAt(1, 10000);
  const int lines = busy ? 10 : sizeAt(2, 50);
  const int clients = busy ? Busy::kClients : sizeAt(3, 500);
  // goods receipts of ten lines, payments received of one line each
  const int receipts = busy ? int(Busy::kReceiptLines / 10) : std::max(1, bills * lines / 100);
  const int payments = busy ? 118500 : bills / 2;
  // the books the lines name: at the busy shape those with a stock row (the
  // rest of the catalogue never moved), else every book
  const int moved = busy ? Busy::kStockRows : books;
  // the client of bill g: 1 .. clients, the n-th drawn about 1/n as often
  const QString clientOf =
      QStringLiteral("'K' || lpad(least(?, floor(power(?::float8, (g * 0.6180339887) % 1))::int)::text, 5, '0')");
  test::TestDatabase a;
  if (!a.ok()) {
    std::fprintf(stderr, "no database: %s\n", a.error().toUtf8().constData());
    return 1;
  }
  // two sites of a chain, as the set-up makes them
  a.exec("select zandor_set_site(1)");
  // (the fill's own rules join millions of lines to their bills and books:
  // given room, site A of a busy year fills in minutes less; the sends run
  // on connections of their own)
  if (qEnvironmentVariableIsSet("EXCHANGE_BENCH_FILL_WORKMEM"))
    a.exec("select set_config('work_mem', ?, false)", {qEnvironmentVariable("EXCHANGE_BENCH_FILL_WORKMEM")});
  a.exec("select dis_tr()");
  a.exec("insert into bas_bookinfo (book_id, isbn, book_name, price, tranflag) select 10000000 + g, '978' || g, "
         "'书' || g, 10 + g % 50, '0' from generate_series(1, ?) g",
         {books});
  a.exec("insert into bas_client (client_no, name, store_no1, tranflag) select 'K' || lpad(g::text, 5, '0'), "
         "'客户' || g, '10000000', '0' from generate_series(1, ?) g",
         {clients});
  a.exec(QStringLiteral("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, money_s, "
                        "tranflag) select 'XS' || g, %1, 'L', 1, '01', '10000000', 1000 + g % 97, '0' "
                        "from generate_series(1, ?) g")
             .arg(clientOf),
         {clients, clients + 1, bills});
  // the busy shop's stock rows before its lines: a third of them hold stock
  if (busy)
    a.exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount, tranflag) "
           "select 10000000 + g, 1, '01', case when g % 3 = 0 then 1 + g % 50 else 0 end, 0.6, '0' "
           "from generate_series(1, ?) g",
           {Busy::kStockRows});
  // The lines go through site A's own rules (stock, last sale, the
  // catalogue's supplier and receipt date, the trading history), as a
  // shop's would: what B's rules then find in A's rows is what a real
  // site's rows hold.
  a.exec("select en_tr()");
  a.exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no, tranflag) "
         "select 'XS' || g, s, 10000001 + (g * 7 + s) % ?, 1, 10, 1, 1, '01', '0' from generate_series(1, ?) g, "
         "generate_series(1, ?) s",
         {moved, bills, lines});
  if (busy) {
    // the best seller on 332,000 bills, one line more on the 18,000 first
    a.exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no, tranflag) "
           "select 'XS' || g, 11, 10001000, 1, 25, 1, 1, '01', '0' from generate_series(1, ?) g",
           {Busy::kBestSellerLines});
    a.exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no, tranflag) "
           "select 'XS' || g, 12, 10000001 + (g * 104729) % ?, 1, 20, 1, 1, '01', '0' from generate_series(1, ?) g",
           {moved, int(Busy::kSalesLines - 10LL * Busy::kSalesBills - Busy::kBestSellerLines)});
  }
  a.exec("select dis_tr()");
  // a shop's other tables of the send: receipts (a tenth of the sales
  // lines, ten a bill; a million lines at the busy shape) and a stock row
  // for every book
  a.exec("insert into pur_loadmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, tranflag) "
         "select 'JH' || g, 'S1', 'L', 1, '01', '10000000', '0' from generate_series(1, ?) g",
         {receipts});
  a.exec("select en_tr()");
  a.exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no, tranflag) "
         "select 'JH' || g, s, 10000001 + (g * 13 + s) % ?, 5, 10, 0.6, 1, '01', '0' from generate_series(1, ?) g, "
         "generate_series(1, 10) s",
         {moved, receipts});
  a.exec("select dis_tr()");
  if (!busy)
    a.exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount, tranflag) "
           "select 10000000 + g, 1, '01', g % 7, 0.6, '0' from generate_series(1, ?) g on conflict do nothing",
           {books});
  // bills paid by a receipt of one line each (half of them by default)
  a.exec(QStringLiteral("insert into arp_rece (billno, custno, amount, store_no1, tranflag) "
                        "select 'SK' || g, %1, 1, '10000000', '0' from generate_series(1, ?) g")
             .arg(clientOf),
         {clients, clients + 1, payments});
  a.exec("insert into arp_recedetail (billno, idenc, outno, paid, store_no1, tranflag) "
         "select 'SK' || g, 1, 'XS' || g, 1, '10000000', '0' from generate_series(1, ?) g",
         {payments});
  // the load average now, for the figures beside it
  auto loadNow = [] {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 0) : QString();
  };
  const QByteArray lockPath = qgetenv("EXCHANGE_BENCH_LOCK");
  const int runs = std::max(1, qEnvironmentVariableIntValue("EXCHANGE_BENCH_RUNS"));
  qint64 firstRows = -1;
  for (int run = 1; run <= runs; ++run) {
    const int peerPort = qEnvironmentVariableIntValue("EXCHANGE_BENCH_PEER_PORT");
    const auto b = peerPort > 0 ? std::make_unique<test::TestDatabase>(QStringLiteral("siteB%1").arg(run), peerPort,
                                                                        QStringLiteral("zandor_peer_template"))
                                : std::make_unique<test::TestDatabase>(QStringLiteral("siteB%1").arg(run));
    if (!b->ok()) {
      std::fprintf(stderr, "no database: %s\n", b->error().toUtf8().constData());
      return 1;
    }
    b->exec("select zandor_set_site(2)");
    if (run > 1) {
      // every row site A sent goes back to unsent, as it was before the first send
      a.exec("select dis_tr()");
      const QStringList flagged =
          a.rows("select c.table_name from information_schema.columns c join information_schema.tables t "
                 "using (table_schema, table_name) where c.table_schema = current_schema() and c.column_name = 'tranflag' "
                 "and t.table_type = 'BASE TABLE' order by 1")
              .split(u'\n', Qt::SkipEmptyParts);
      for (const QString& table : flagged)
        a.exec(QStringLiteral("update %1 set tranflag = '0' where tranflag = '1'").arg(table.trimmed()));
      a.exec("select en_tr()");
      a.exec("vacuum analyze");
    }
    int lockFd = -1;
    if (!lockPath.isEmpty()) {
      QElapsedTimer waited;
      waited.start();
      lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0666);
      if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
      std::printf("run %d: waited %lld ms for %s\n", run, static_cast<long long>(waited.elapsed()), lockPath.constData());
    }
    const int loadTarget = run == runs ? qEnvironmentVariableIntValue("EXCHANGE_BENCH_LOAD") : 0;
    QProcess load;
    if (loadTarget > 0) {
      load.start(QStringLiteral("bash"), {QStringLiteral(QT_TESTCASE_SOURCEDIR "/load.sh"), QString::number(loadTarget)});
      load.waitForStarted();
      QThread::sleep(90);
    }
    std::printf("run %d: load %s at the send's start (%s)\n", run, loadNow().toUtf8().constData(),
                QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toUtf8().constData());
    std::fflush(stdout);
    const auto peer = b->dataSource();
    SiteExchange ex(a.openExtra(QStringLiteral("bench_a%1").arg(run)), QStringLiteral("10000000"), false);
    const QList<QByteArray> markers = qgetenv("EXCHANGE_BENCH_MARKERS").split(',');
    if (run <= markers.size() && markers[run - 1].toInt() > 0) {
      ex.markConnections = markers[run - 1].toInt();
      std::printf("run %d: %d marking connections\n", run, ex.markConnections);
    }
    const QList<QByteArray> workMem = qgetenv("EXCHANGE_BENCH_WORKMEM").split(',');
    if (run <= workMem.size() && !workMem[run - 1].isEmpty()) {
      ex.runWorkMem = workMem[run - 1] == "-" ? QString() : QString::fromLatin1(workMem[run - 1]);
      std::printf("run %d: work_mem %s\n", run, ex.runWorkMem.isEmpty() ? "the server's" : qPrintable(ex.runWorkMem));
    }
    const QList<QByteArray> early = qgetenv("EXCHANGE_BENCH_EARLY").split(',');
    if (run <= early.size() && early[run - 1].toInt() > 0) {
      ex.earlyMarkConnections = early[run - 1].toInt();
      std::printf("run %d: %d connections marking while B writes\n", run, ex.earlyMarkConnections);
    }
    QString m;
    PeerSite p{peer.server, peer.port, peer.effectiveDatabase(), peer.user, peer.password};
    if (!ex.connectPeer(p, &m)) {
      std::fprintf(stderr, "%s\n", m.toUtf8().constData());
      return 1;
    }
    const QDateTime from(QDate::currentDate(), QTime(0, 0));
    const QDateTime to(QDate::currentDate(), QTime(23, 59, 59));
    QElapsedTimer t;
    // Where the time of the full send goes: each step from its start to the
    // next one's (the last one's up to the end takes the commit and the
    // marking as well).
    QMap<QString, qint64> perTable;
    QString current;
    qint64 since = 0;
    ex.stepStarted = [&](const QString& table, int, int) {
      const qint64 now = t.elapsed();
      if (!current.isEmpty()) perTable[current] += now - since;
      current = table;
      since = now;
    };
    qint64 marksFrom = -1;
    ex.markingStarted = [&] { marksFrom = t.elapsed(); };
    // what site A's rules took before the send, taken off the figures printed
    a.exec("drop table if exists bench_fn");
    a.exec("create table bench_fn as select funcid, calls, total_time, self_time from pg_stat_user_functions");
    std::fprintf(stderr, "site A filled, sending\n");
    t.start();
    ExchangeResult r = ex.run(ExchangeDirection::Send, fullExchangeSteps(), from, to, 1);
    const qint64 full = t.elapsed();
    if (!current.isEmpty() && marksFrom >= since) {
      perTable[current + QStringLiteral(" (with the commit)")] += marksFrom - since;
      perTable[QStringLiteral("the marks at A")] += full - marksFrom;
    } else if (!current.isEmpty()) {
      perTable[current + QStringLiteral(" (with commit and marking)")] += full - since;
    }
    ex.stepStarted = nullptr;
    ex.markingStarted = nullptr;
    t.restart();
    ExchangeResult again = ex.run(ExchangeDirection::Send, fullExchangeSteps(), from, to, 1);
    const qint64 repeat = t.elapsed();
    // the same once more: the first send after the marks is the one a clerk
    // waits for, the second shows what is left when nothing is
    t.restart();
    ExchangeResult third = ex.run(ExchangeDirection::Send, fullExchangeSteps(), from, to, 1);
    const qint64 repeat2 = t.elapsed();
    t.restart();
    b->exec("create table bench_copy as select * from sal_selldetail with no data");
    b->exec("insert into bench_copy select * from sal_selldetail");
    const qint64 baseline = t.elapsed();
    // The same lines carried from A to B by COPY, the fastest way PostgreSQL
    // moves rows between two databases.
    b->exec("truncate bench_copy");
    b->exec("create table bench_copy_books as select * from bas_bookinfo with no data");
    b->exec("create table bench_copy_heads as select * from sal_sellmaster with no data");
    const auto ads = a.dataSource();
    auto target = [](const platform::DataSource& d) {
      return QStringLiteral("-h %1 -p %2 -U %3 -d %4 -X -q").arg(d.server).arg(d.port).arg(d.user, d.effectiveDatabase());
    };
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), ads.password);
    copy.setProcessEnvironment(env);
    t.restart();
    copy.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("psql %1 -c 'copy sal_selldetail to stdout' | psql %2 -c 'copy bench_copy from stdin' && "
                                                     "psql %1 -c 'copy bas_bookinfo to stdout' | psql %2 -c 'copy bench_copy_books from stdin' && "
                                                     "psql %1 -c 'copy sal_sellmaster to stdout' | psql %2 -c 'copy bench_copy_heads from stdin'")
                                          .arg(target(ads), target(peer))});
    copy.waitForFinished(-1);
    const qint64 copyMs = t.elapsed();
    std::printf("run %d: load %s at the bare COPY's end (%s)\n", run, loadNow().toUtf8().constData(),
                QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toUtf8().constData());
    if (loadTarget > 0) {
      load.terminate();
      load.waitForFinished();
    }
    if (lockFd >= 0) ::close(lockFd);
    const qint64 copied = b->scalar("select count(*) from bench_copy").toLongLong();
    QTemporaryDir dir;
    TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = dir.path();
    o.dateText = QStringLiteral("bench");
    t.restart();
    QString error;
    const qint64 exported =
        qgetenv("EXCHANGE_BENCH_NO_EXPORT") == "1"
            ? -1
            : exportTableFile(a.db(), QStringLiteral("sal_selldetail"), QStringLiteral("order_dated"), o,
                              QStringLiteral("销售"), QStringLiteral("销售销退明细"), nullptr, &error);
    const qint64 exportMs = t.elapsed();
    std::printf("site A%s: %d books, %s, %d sales bills of %d lines%s on account of %d clients, "
                "%d goods receipts of 10 lines, %d payments received\n",
                busy ? " (a busy shop's year)" : "", books,
                busy ? "900,000 stock rows" : "their stock rows", bills, lines,
                busy ? " (4,550,000 lines with the best seller's 332,000)" : "", clients, receipts, payments);
    std::printf("full send: %s, %lld rows, %lld ms (lines written again locally: %lld ms, ratio %.1f)\n",
                r.ok ? "ok" : r.error.toUtf8().constData(), static_cast<long long>(r.rows), static_cast<long long>(full),
                static_cast<long long>(baseline), baseline > 0 ? double(full) / double(baseline) : 0.0);
    std::printf("bare COPY of the same rows (books, sales headers, %lld sales lines) from A to B: %lld ms "
                "(full send / COPY: %.1f)\n",
                static_cast<long long>(copied), static_cast<long long>(copyMs),
                copyMs > 0 ? double(full) / double(copyMs) : 0.0);
    std::printf("target: full send of a 1,000,000-book site with 500 clients and a year of lines <= 300000 ms (%s here), "
                "send with nothing new <= 5000 ms "
                "(%s here), memory bounded\n",
                full <= 300000 ? "met" : "missed", repeat <= 5000 ? "met" : "missed");
    for (auto it = perTable.cbegin(); it != perTable.cend(); ++it)
      std::printf("  %s: %lld ms\n", it.key().toUtf8().constData(), static_cast<long long>(it.value()));
    std::printf("repeat send: %s, %lld rows, %lld ms; once more: %s, %lld rows, %lld ms\n", again.ok ? "ok" : "failed",
                static_cast<long long>(again.rows), static_cast<long long>(repeat), third.ok ? "ok" : "failed",
                static_cast<long long>(third.rows), static_cast<long long>(repeat2));
    std::printf("single-table export: %lld rows, %lld ms\n", static_cast<long long>(exported),
                static_cast<long long>(exportMs));
    std::printf("peak memory: %ld kB\n", peakKb());
    if (firstRows < 0) firstRows = r.rows;
    else std::printf("run %d sent %lld rows, the first %lld\n", run, static_cast<long long>(r.rows), static_cast<long long>(firstRows));
    if (qgetenv("EXCHANGE_BENCH_RULES") == "1") {
      std::printf("site B's rules (both sends), calls / total ms / own ms:\n");
      std::printf("%s\n", b->rows("select funcname, calls, round(total_time), round(self_time) from pg_stat_user_functions "
                                 "order by total_time desc limit 20")
                               .toUtf8()
                               .constData());
      std::printf("site A's rules (the sends and their marks), calls / total ms / own ms:\n");
      std::printf("%s\n", a.rows("select f.funcname, f.calls - coalesce(o.calls, 0), round(f.total_time - coalesce(o.total_time, 0)), "
                                 "round(f.self_time - coalesce(o.self_time, 0)) from pg_stat_user_functions f "
                                 "left join bench_fn o using (funcid) where f.calls > coalesce(o.calls, 0) "
                                 "order by 3 desc limit 20")
                               .toUtf8()
                               .constData());
    }
    std::fflush(stdout);
  }
  return 0;
}
