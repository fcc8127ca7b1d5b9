// The stock recalculation on a large shop: default 1,000,000 books, 3 movement
// lines per book, a band of best sellers (1 % of the books, consecutive ids
// in the middle of the catalogue, with 100 sales lines each more) and
// 200,000 booked count lines (one stocktake's worth),
// target: the whole recalculation within 60 s and no till sale waiting over
// 1 s. The recalculation works in batches of books, each one short
// transaction; the figures printed are the batches' bounds, the whole run,
// the first and the longest batch (what a till sale of a book in that batch
// waits at most; a step read without holding its books has its read
// printed apart), the waits of till sales saved on a second connection
// while the run goes on, and the bare rebuild as one statement. Also the latest-count step alone, which once grew
// with the square of the count lines. Rows are generated set-based with the
// rules off; the stock rows are then made equal to the documents and a few
// are put off. Prints figures, never fails on speed. A smaller size: the
// first argument or ZANDOR_BENCH_BOOKS; the batch size: the second argument.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "admin/Maintenance.h"
#include "bench/BusyYear.h"
#include "foundation/AppState.h"
#include "foundation/Query.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {

bool run(QSqlDatabase c, const QString& sql) {
  QSqlQuery q(c);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
  return false;
}

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void line(const char* what, double ms, double targetMs) {
  if (targetMs > 0)
    std::printf("%-46s %9.0f ms  target %7.0f ms  %s\n", what, ms, targetMs, ms >= 0 && ms <= targetMs ? "meets" : "misses");
  else
    std::printf("%-46s %9.0f ms\n", what, ms);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int books = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : qEnvironmentVariableIntValue("ZANDOR_BENCH_BOOKS");
  if (books <= 0) books = 1000000;
  const int batch = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : admin::kStockBatchBooks;
  // ZANDOR_BENCH_SHAPE=busy: a busy shop's year (bench/BusyYear.h), its
  // receipts and sales on the first 300,000 books, 600,000 more stock rows
  // at 0, one best seller, and every third till sale of it
  const bool busy = bench::busyYear();
  if (busy) books = bench::BusyYear::kBooks;
  const int lines = books * 3;
  const int counted = busy ? bench::BusyYear::kCountedLines : std::max(1, books / 5);
  const int bills = std::max(100, books / 10);
  const int purLines = busy ? int(bench::BusyYear::kReceiptLines) : lines * 2 / 3;
  const int purBills = busy ? bench::BusyYear::kReceiptBills : bills;
  const int salBills = busy ? bench::BusyYear::kSalesBills : bills;
  const int moving = busy ? 300000 : books;  // the books receipts and sales name
  // the best sellers: consecutive ids, 100 more sales lines each (busy: one
  // book with the best seller's lines)
  const int hotFrom = busy ? 1000 : books / 2, hotBooks = busy ? 1 : std::max(1, books / 100),
            hotLines = busy ? bench::BusyYear::kBestSellerLines : hotBooks * 100;
  const int salLines = busy ? int(bench::BusyYear::kSalesLines) - hotLines : lines / 3;
  TestDatabase db;
  if (!db.ok()) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  QSqlDatabase c = db.db();
  QElapsedTimer gen;
  gen.start();
  if (!run(c, QStringLiteral("select set_config('zandor.triggers_off', 'on', false)")) ||
      !run(c, QStringLiteral("insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (2, '二仓', '01') "
                             "on conflict do nothing")) ||
      !run(c, QStringLiteral("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                             "select g, '978' || lpad(g::text, 10, '0'), '书' || g, 10, '01' "
                             "from generate_series(3, %1) g on conflict do nothing").arg(books)) ||
      !run(c, QStringLiteral("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                             "select 'R' || g, 'L', 'S1', 1 + g % 2, '01', timestamp '2025-01-01' + g * interval '1 min' "
                             "from generate_series(1, %1) g").arg(purBills)) ||
      !run(c, QStringLiteral("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                             "select 'S' || g, 'L', 'C01', 1 + g % 2, '01', timestamp '2025-01-01' + g * interval '1 min' "
                             "from generate_series(1, %1) g").arg(salBills)) ||
      !run(c, QStringLiteral("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                             "STORE_NO) select 'R' || (1 + g % %2), g, 1 + g % %3, 1 + g % 7, 10, 0.6, 1 + g % 2, '01' "
                             "from generate_series(1, %1) g").arg(purLines).arg(purBills).arg(moving)) ||
      !run(c, QStringLiteral("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                             "STORE_NO) select 'S' || (1 + g % %2), g, 1 + g % %3, 1 + g % 3, 10, 0.8, 1 + g % 2, '01' "
                             "from generate_series(1, %1) g").arg(salLines).arg(salBills).arg(moving)) ||
      !run(c, QStringLiteral("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                             "STORE_NO) select 'S' || (1 + g % %2), g, %3 + g % %4, 1, 10, 0.8, 1 + g % 2, '01' "
                             "from generate_series(%5, %6) g")
                 .arg(salBills).arg(hotFrom).arg(hotBooks).arg(salLines + 1).arg(salLines + hotLines)) ||
      // one stocktake: sheets of 1,000 lines each, booked at the end of 2025
      !run(c, QStringLiteral("insert into INV_CHECK (ORDER_NO, LIB_NO, STORE_NO, ORDER_DATE, INVDATE, INVFLAG) "
                             "select 'K' || g, 1 + g % 2, '01', timestamp '2025-12-30', timestamp '2025-12-31', '1' "
                             "from generate_series(0, %1) g").arg((counted - 1) / 1000)) ||
      !run(c, QStringLiteral("insert into INV_CHECKDETAIL1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, INVFLAG) "
                             "select 'K' || (g / 1000), g, 1 + (g * 5) % %2, 5, '1' from generate_series(0, %1) g")
                 .arg(counted - 1).arg(books)) ||
      // stock rows as the documents say, then a few put off
      !run(c, QStringLiteral("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG) "
                             "select BOOK_ID, LIB_NO, STORE_NO, LIB, 0.6, '0', '0' from zandor_recalc_stock() "
                             "on conflict (BOOK_ID, LIB_NO, STORE_NO) do update set LIB = excluded.LIB")) ||
      !run(c, QStringLiteral("update INV_LIBUP set LIB = LIB + 1 where BOOK_ID % 100 = 0")) ||
      // (busy: the stock rows of books nothing moved, at 0, up to its rows)
      !run(c, QStringLiteral("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG) "
                             "select g, 1, '01', 0, 0.6, '0', '0' from generate_series(%1, %2) g "
                             "on conflict do nothing")
                 .arg(moving + 1).arg(busy ? moving + bench::BusyYear::kStockRows - 300000 : 0)) ||
      !run(c, QStringLiteral("select set_config('zandor.triggers_off', 'off', false)")) || !run(c, QStringLiteral("analyze")))
    return 1;
  std::printf("%sbooks %d, receipt lines %d, sales lines %d (and %d sales lines of %d best sellers, ids %d - %d), "
              "booked count lines %d, batch %d books (generated in %.0f s)\n",
              busy ? "a busy shop's year: " : "", books, purLines, salLines, hotLines, hotBooks, hotFrom,
              hotFrom + hotBooks - 1, counted, batch, msSince(gen) / 1000);

  // the latest-count step alone: one pass over the count lines
  QElapsedTimer t;
  t.start();
  if (!run(c, QStringLiteral("select count(*) from (select distinct on (d.BOOK_ID, m.LIB_NO, m.STORE_NO) d.BOOK_ID "
                             "from INV_CHECKDETAIL1 d join INV_CHECK m on m.ORDER_NO = d.ORDER_NO where m.INVFLAG = '1' "
                             "order by d.BOOK_ID, m.LIB_NO, m.STORE_NO, coalesce(m.INVDATE, m.ORDER_DATE) desc) x")))
    return 1;
  line("latest count per book, one pass", msSince(t), 0);

  // the batches' bounds alone, as the run takes them
  t.restart();
  if (!run(c, QStringLiteral("select count(*) from zandor_stock_recalc_bounds(null, null, %1)").arg(batch))) return 1;
  line("the batches' bounds, once", msSince(t), 0);

  // the whole recalculation on a worker connection while a till sells on
  // this one: each sale one short bill of one book, rules on
  const QString conn = QStringLiteral("bench_recalc");
  db.openExtra(conn);
  std::atomic<bool> running{true};
  QList<double> batchMs;  // written by the worker only, read after it ended
  QList<double> unheldMs;  // likewise
  admin::RepairResult result;
  double wholeMs = 0, plannedMs = -1;
  QFuture<void> worker = QtConcurrent::run([&] {
    {
      QSqlDatabase w = QSqlDatabase::cloneDatabase(conn, conn + QStringLiteral("_thread"));
      if (w.open()) {
        admin::StockRun r;
        r.db = w;
        r.batchBooks = batch;
        r.operatorName = QStringLiteral("bench");
        QElapsedTimer whole, per;
        whole.start();
        per.start();
        // a batch's time from the end of the one before; the first's from
        // the steps taken (the lines counted before any batch holds a book)
        r.planned = [&](int, qint64) {
          plannedMs = msSince(per);
          per.restart();
        };
        // a step read without holding its books (a best seller) is read
        // first and then written in a batch of its own: the read is timed
        // apart, as no till waits for it
        r.readUnheld = [&] {
          unheldMs << msSince(per);
          per.restart();
        };
        r.progress = [&](int, int, int, int, int) {
          batchMs << msSince(per);
          per.restart();
        };
        result = admin::RecalcStock({}, r);
        wholeMs = msSince(whole);
        dropKeptStatements(w);
        w.close();
      }
    }
    QSqlDatabase::removeDatabase(conn + QStringLiteral("_thread"));
    running = false;
  });
  QList<double> waits;
  for (int k = 0; running; ++k) {
    QElapsedTimer s;
    s.start();
    const QString no = QStringLiteral("T%1").arg(k);
    // the generated books: 3 .. books (k * 7919 outgrows an int after 271,000 sales)
    const int book = busy && k % 3 == 0 ? hotFrom : 3 + static_cast<int>((static_cast<long long>(k) * 7919) % (books - 2));
    if (!c.transaction() ||
        !run(c, QStringLiteral("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                               "values ('%1', 'T', '1', 1, '01', getdate())").arg(no)) ||
        !run(c, QStringLiteral("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                               "STORE_NO) values ('%1', 1, %2, 1, 10, 1, 1, '01')").arg(no).arg(book)) ||
        !c.commit()) {
      c.rollback();
      break;
    }
    waits << msSince(s);
  }
  worker.waitForFinished();
  if (!result.ok) {
    std::fprintf(stderr, "recalculation failed: %s\n", qPrintable(result.error));
    return 1;
  }
  line("whole recalculation", wholeMs, 60000);
  if (plannedMs >= 0) line("its steps with their lines, before any batch", plannedMs, 0);
  if (!batchMs.isEmpty()) {
    line("first batch", batchMs.first(), 0);
    std::sort(batchMs.begin(), batchMs.end());
    std::printf("batches: %lld, median %.0f ms\n", static_cast<long long>(batchMs.size()), batchMs.at(batchMs.size() / 2));
    line("longest batch (a till sale of its books waits)", batchMs.last(), 1000);
  }
  if (!unheldMs.isEmpty()) {
    std::sort(unheldMs.begin(), unheldMs.end());
    std::printf("steps read without holding their books: %lld, the longest read %.0f ms (written after it in a batch "
                "of their own, counted above)\n",
                static_cast<long long>(unheldMs.size()), unheldMs.last());
  }
  std::sort(waits.begin(), waits.end());
  if (!waits.isEmpty()) {
    std::printf("till sales during the run: %lld, median %.1f ms, 99th %.1f ms, longest %.1f ms\n",
                static_cast<long long>(waits.size()), waits.at(waits.size() / 2),
                waits.at(std::min<qsizetype>(waits.size() - 1, waits.size() * 99 / 100)), waits.last());
    line("longest till sale wait", waits.last(), 1000);
  }
  // the bare figure: the whole rebuild as one statement over every book
  t.restart();
  if (!run(c, QStringLiteral("select count(*) from zandor_recalc_stock()"))) return 1;
  const double bareMs = msSince(t);
  line("bare: the whole rebuild as one statement", bareMs, 0);
  // under load the goals are twice the quiet ones, beside the bare figure
  // of the same minutes
  std::printf("whole recalculation / bare: %.1f\n", wholeMs / bareMs);
  QSqlQuery check(c);
  if (check.exec(QStringLiteral("select count(*) from INV_LIBUP s full join zandor_recalc_stock() r on r.BOOK_ID = s.BOOK_ID "
                                "and r.LIB_NO = s.LIB_NO and r.STORE_NO = s.STORE_NO "
                                "where coalesce(s.LIB, 0) <> coalesce(r.LIB, 0)")) &&
      check.next())
    std::printf("stock rows differing from the documents afterwards: %d (rows the run changed: %d)\n",
                check.value(0).toInt(), result.changed);
  return 0;
}
