// Stocktaking at size, with a till selling meanwhile: default 1,000,000
// books (each with a stock row in warehouse 1, every fifth also in
// warehouse 2) and 200,000 counted lines on open sheets of warehouse 1.
// Timed, each on a worker connection while a till saves one-line sales on
// another (rules on, a random book of warehouse 1 each time):
//  - the begin of warehouse 1 (batches of books, each a short transaction),
//  - the partial end booking the counted lines (one transaction),
//  - a begin of warehouse 2 and the full end of warehouse 2 (its rows
//    zeroed, journalled, without count lines),
//  - a begin of every warehouse and a full end of the whole catalogue
//    with 1,000 counted lines (count lines written, journal rows),
// each beside the bare statement it is built on, with the till's sales
// during it: how many, median, 99th percentile and longest wait. Also the
// reading of a terminal file of K records. An end runs in batches of
// books (a short transaction each): its steps are printed as the first
// transaction, the number of batches and the longest, and the last
// transaction. ZANDOR_BENCH_SHAPE=busy takes a busy shop's shape instead
// (BusyYear.h): 1,000,000 books, 900,000 stock rows of warehouse 1 (a third
// holding stock), 200,000 counted lines, and every third till sale of the
// best seller (book 1000). Prints figures, never fails on speed.
//   stocktake_bench [books = 1000000] [counted lines = books / 5] [file records = 50000]
// (the size also from ZANDOR_BENCH_BOOKS, for a run through ctest). The data go
// into a durable bench server when ZANDOR_BENCH_PORT names one (BenchSupport.h).
#include <shapefil.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "bench/BusyYear.h"
#include "bench/stocktake_till.h"
#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "inventory/StocktakeRules.h"
#include "inventory/TerminalFiles.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;
using namespace zandor::inventory;
using namespace zandor::bench;

namespace {
// An end run on `d` with the time of its steps in `steps`: the first
// transaction (the set taken), its batches (how many, the longest, each
// from the one before to its commit, and the longest hold of rows) and the
// last transaction (the sheets booked).
StocktakeResult endTimed(QSqlDatabase d, const StocktakeEnd& end, QString& steps) {
  QElapsedTimer t, batch;
  t.start();
  double first = 0, longest = 0, held = 0;
  int batches = 0;
  const StocktakeResult r = endStocktake(d, end, [&](int done, int total) {
    if (done == 1) {
      first = ms(t);
      batch.start();
    } else if (done == total) {
    } else if (done % 2 == 0) {
      held = std::max(held, ms(batch));
    } else {
      longest = std::max(longest, ms(batch));
      ++batches;
      batch.restart();
    }
  });
  const double last = batch.isValid() ? ms(batch) : 0;
  steps = QStringLiteral("first %1 / %2 batches, longest %3 (rows held after %4) / last %5")
              .arg(first, 0, 'f', 0)
              .arg(batches)
              .arg(longest, 0, 'f', 0)
              .arg(held, 0, 'f', 0)
              .arg(last, 0, 'f', 0);
  return r;
}
void printSteps(const QString& steps) { std::printf("  %-34s steps %s ms\n", "", qPrintable(steps)); }

void report(const char* what, const StocktakeResult& r, double v, double bareMs, double target, const Waits& w) {
  std::printf("  %-34s %8.0f ms | bare %8.0f ms | ratio %5.2f | target <= %.0f ms: %s %s\n", what, v, bareMs,
              bareMs > 0 ? v / bareMs : 0.0, target, v <= target ? "meets" : "misses",
              r.ok ? "" : qPrintable(r.message));
  std::printf("  %-34s %s\n", "", qPrintable(w.line()));
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool busy = busyYear();
  StocktakeSize size = stocktakeSize(argc, argv);
  if (busy) size = {BusyYear::kBooks, BusyYear::kCountedLines};
  const int books = size.books, counted = size.counted;
  const int bestSeller = busy ? 1000 : 0;
  const int records = argc > 3 ? QByteArray(argv[3]).toInt() : 50000;
  zandor::bench::BenchDatabase db(QStringLiteral("zandor_bench_stocktake"));
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  QElapsedTimer gen;
  gen.start();
  // generated with the rules off: books, their stock rows, the open sheets
  if (!run(c, "select set_config('zandor.triggers_off', 'on', false)") || !makeStockedCatalogue(c, books, busy) ||
      !makeOpenSheets(c, books, counted, true) || !run(c, "select set_config('zandor.triggers_off', 'off', false)") ||
      !run(c, "analyze"))
    return 1;
  std::printf("stocktake_bench: %s%d books (%d stock rows), %d counted lines (generated in %.0f s)\n",
              busy ? "busy shape, " : "", books, busy ? books - books / 10 + 1 : books + books / 5, counted, ms(gen) / 1000);

  const QString conn = QStringLiteral("bench_stocktake");
  db.openExtra(conn);
  QSqlDatabase till = db.openExtra(QStringLiteral("bench_till"));
  int sale = 0;
  // The begin and the end each hold a till for one batch at most (a sale
  // waits at most 1 s); the stocktake end of 200,000 counted lines is held
  // to 30 s, a full end to 60 s.
  constexpr double kBeginTarget = 60000, kEndTarget = 30000, kFullTarget = 60000, kFileTarget = 5000;

  const double bareBegin = bare(c, "update inv_libup set lib_check = lib where store_no = '01' and lib_no = 1");
  double v = 0;
  Waits w;
  StocktakeResult r = withTill(conn, till, books, sale, v, w, [](QSqlDatabase d) {
    return beginStocktake(d, StocktakeBegin{QStringLiteral("01"), 1, QStringLiteral("bench")});
  }, bestSeller);
  report("begin, warehouse 1", r, v, bareBegin, kBeginTarget, w);

  const double bareEnd =
      bare(c, "update inv_libup u set lib = x.n from (select d.book_id, sum(d.number) as n from inv_checkdetail1 d "
              "where d.order_no like 'BENCH%' group by d.book_id) x "
              "where u.book_id = x.book_id and u.lib_no = 1 and u.store_no = '01'");
  w = {};
  QString steps;
  r = withTill(conn, till, books, sale, v, w, [&steps](QSqlDatabase d) {
    return endTimed(d, StocktakeEnd{false, {}, QStringLiteral("01"), QStringLiteral("bench")}, steps);
  }, bestSeller);
  report("partial end, counted lines", r, v, bareEnd, kEndTarget, w);
  printSteps(steps);

  w = {};
  r = withTill(conn, till, books, sale, v, w, [](QSqlDatabase d) {
    return beginStocktake(d, StocktakeBegin{QStringLiteral("01"), 2, QStringLiteral("bench")});
  }, bestSeller);
  report("begin, warehouse 2", r, v, bare(c, "update inv_libup set lib_check = lib where store_no = '01' and lib_no = 2"),
         kBeginTarget, w);
  const double bareFull = bare(c, "update inv_libup set lib = 0, lib_position = '', fint4 = lib_check "
                                  "where store_no = '01' and lib_no = 2");
  w = {};
  r = withTill(conn, till, books, sale, v, w, [&steps](QSqlDatabase d) {
    return endTimed(d, StocktakeEnd{true, 2, QStringLiteral("01"), QStringLiteral("bench")}, steps);
  }, bestSeller);
  report("full end, warehouse 2", r, v, bareFull, kFullTarget, w);
  printSteps(steps);

  // A full end of every warehouse over the whole catalogue: every stock row
  // of the shop held and written, count lines only for what was counted
  // (one sheet of 1,000 lines here), the zeroed rows journalled.
  const auto scalarOf = [&c](const QString& sql) {
    QSqlQuery q(c);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
  };
  w = {};
  r = withTill(conn, till, books, sale, v, w, [](QSqlDatabase d) {
    return beginStocktake(d, StocktakeBegin{QStringLiteral("01"), {}, QStringLiteral("bench")});
  }, bestSeller);
  report("begin, every warehouse", r, v, bare(c, "update inv_libup set lib_check = lib where store_no = '01'"),
         kBeginTarget, w);
  if (!run(c, QString("insert into inv_check (order_no, store_no, lib_no, invflag, order_date) "
                      "values ('BENCHFULL', '01', 1, '0', getdate())")) ||
      !run(c, QString("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, discount, invflag) "
                      "select 'BENCHFULL', g, g * 7 % %1 + 1, 2, 0, 0.6, '0' from generate_series(1, 1000) g")
                  .arg(books)))
    return 1;
  const long long linesBefore = scalarOf("select count(*) from inv_checkdetail1");
  const double bareAll = bare(c, "update inv_libup set lib = 0, lib_position = '', fint4 = lib_check where store_no = '01'");
  w = {};
  r = withTill(conn, till, books, sale, v, w, [&steps](QSqlDatabase d) {
    return endTimed(d, StocktakeEnd{true, {}, QStringLiteral("01"), QStringLiteral("bench")}, steps);
  }, bestSeller);
  report("full end, every warehouse", r, v, bareAll, kFullTarget, w);
  printSteps(steps);
  std::printf("  %-34s count lines written %lld, journal rows %lld\n", "",
              scalarOf("select count(*) from inv_checkdetail1") - linesBefore,
              scalarOf("select count(*) from inv_stockjournal"));

  QTemporaryDir dir;
  const QString path = dir.filePath("count.dbf");
  DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), "CP936");
  DBFAddField(h, "h_id", FTString, 20, 0);
  DBFAddField(h, "h_amount", FTString, 10, 0);
  for (int i = 0; i < records; ++i) {
    DBFWriteStringAttribute(h, i, 0, QByteArray::number(i % books + 1).constData());
    DBFWriteStringAttribute(h, i, 1, "2");
  }
  DBFClose(h);
  // the bare read: every record's two fields through the library alone
  QElapsedTimer t;
  t.start();
  {
    DBFHandle f = DBFOpen(QFile::encodeName(path).constData(), "rb");
    long long sum = 0;
    for (int i = 0; f && i < DBFGetRecordCount(f); ++i)
      sum += QByteArray(DBFReadStringAttribute(f, i, 0)).size() + QByteArray(DBFReadStringAttribute(f, i, 1)).size();
    if (f) DBFClose(f);
    if (sum < 0) std::printf("?\n");
  }
  const double bareFile = ms(t);
  t.restart();
  QString error;
  const auto read = readTerminalCounts(path, TerminalModel::Zhenzhong, &error);
  const double file = ms(t);
  std::printf("  terminal file of %d records read in %.0f ms | bare read %.0f ms | ratio %.2f | target <= %.0f ms: %s %s\n",
              records, file, bareFile, bareFile > 0 ? file / bareFile : 0.0, kFileTarget,
              file <= kFileTarget ? "meets" : "misses", read ? "" : qPrintable(error));
  return 0;
}
