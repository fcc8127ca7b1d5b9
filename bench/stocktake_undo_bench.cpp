// The undo of a full stocktake end of a large catalogue, with a till
// selling meanwhile: default 1,000,000 books, each with a stock row in
// warehouse 1 (every fifth also in warehouse 2), a full end of every
// warehouse that counted 200,000 lines on 200 sheets and zeroed the rest.
// Timed, each on a worker connection:
//  - the plan the 盘点恢复 window reads (every row it would move, a page at
//    a time into the compact list it shows), with the process's peak
//    memory before and after;
//  - the undo itself (one transaction moving every row the end wrote back),
//    while a till saves one-line sales on another connection: how many,
//    median, 99th percentile and longest wait.
// The machine's load average is printed beside each figure. Prints
// figures, never fails on speed.
//   stocktake_undo_bench [books = 1000000] [counted lines = books / 5]
// (the size also from ZANDOR_BENCH_BOOKS, for a run through ctest).
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "bench/stocktake_till.h"
#include "inventory/StocktakeUndo.h"

using namespace zandor::inventory;
using namespace zandor::bench;

namespace {
QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const StocktakeSize size = stocktakeSize(argc, argv);
  const int books = size.books, counted = size.counted;
  BenchDatabase db(QStringLiteral("zandor_bench_stocktake_undo"));
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  QElapsedTimer gen;
  gen.start();
  // generated with the rules off: books, their stock rows, the open sheets
  if (!run(c, "select set_config('zandor.triggers_off', 'on', false)") ||
      !run(c, "update sys_config set value1 = 'uncheck' where key1 = 'check'") || !run(c, "delete from inv_stockjournal") ||
      !run(c, "delete from inv_checkbefore") || !run(c, "delete from inv_checkend") ||
      !run(c, "delete from inv_checkdetail1") || !run(c, "delete from inv_check") || !makeStockedCatalogue(c, books) ||
      !makeOpenSheets(c, books, counted, false) || !run(c, "select set_config('zandor.triggers_off', 'off', false)") ||
      !run(c, "analyze"))
    return 1;
  std::printf("stocktake_undo_bench: %d books (%d stock rows), %d counted lines (generated in %.0f s, load %s)\n", books,
              books + books / 5, counted, ms(gen) / 1000, qPrintable(loadAverage()));

  const QString conn = QStringLiteral("bench_stocktake_undo");
  db.openExtra(conn);
  QSqlDatabase till = db.openExtra(QStringLiteral("bench_till"));
  int sale = 0;
  // The plan of a million rows is read in under 30 s within 400 MB more
  // memory; the undo, one transaction, in under 60 s; a till sale of a
  // book it moves waits for all of it.
  constexpr double kPlanTarget = 30000, kUndoTarget = 60000;
  constexpr long kPlanMemoryTargetKb = 400 * 1024;

  QElapsedTimer t;
  t.start();
  if (!beginStocktake(c, StocktakeBegin{QStringLiteral("01"), {}, QStringLiteral("bench")}).ok ||
      !endStocktake(c, StocktakeEnd{true, {}, QStringLiteral("01"), QStringLiteral("bench")}).ok)
    return 1;
  std::printf("  full end of every warehouse: %.0f ms (load %s)\n", ms(t), qPrintable(loadAverage()));

  const QString last = QStringLiteral("BENCH%1").arg((counted - 1) / 1000, 4, 10, QChar(u'0'));
  const long before = peakKb();
  t.restart();
  int pages = 0;
  const StocktakeUndoPlan plan = planStocktakeUndo(c, QStringLiteral("BENCH0000"), last, true, [&pages](int, int) { ++pages; });
  const double planMs = ms(t);
  const long grown = peakKb() - before;
  std::printf("  plan read: %.0f ms | %lld rows moved, %lld kept, %zu rows listed, %d progress steps | target <= %.0f ms: %s "
              "(load %s) %s\n",
              planMs, plan.moved, plan.kept, plan.rows.size(), pages, kPlanTarget, planMs <= kPlanTarget ? "meets" : "misses",
              qPrintable(loadAverage()), qPrintable(plan.error));
  std::printf("  peak memory %ld MB before, %ld MB more after it | target <= %ld MB more: %s\n", before / 1024, grown / 1024,
              kPlanMemoryTargetKb / 1024, grown <= kPlanMemoryTargetKb ? "meets" : "misses");

  double undoMs = 0;
  Waits w;
  StocktakeUndo undo{QStringLiteral("BENCH0000"), last, QStringLiteral("bench"), plan};
  std::vector<StocktakeUndoRow>().swap(undo.confirmed->rows);  // the window keeps them in its list, not here
  const StocktakeResult r = withTill(conn, till, books, sale, undoMs, w, [&undo](QSqlDatabase d) { return undoStocktake(d, undo); });
  std::printf("  undo of the full end: %.0f ms | target <= %.0f ms: %s (load %s) %s\n", undoMs, kUndoTarget,
              undoMs <= kUndoTarget ? "meets" : "misses", qPrintable(loadAverage()), r.ok ? "" : qPrintable(r.message));
  std::printf("  %s\n", qPrintable(w.line()));
  std::printf("  peak memory of the run: %ld MB\n", peakKb() / 1024);
  return r.ok ? 0 : 1;
}
