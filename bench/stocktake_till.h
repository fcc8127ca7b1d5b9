#pragma once
// Shared by the stocktake benchmarks: the catalogue and the open count
// sheets they generate, and a step run on a worker connection while a till
// sells on another, one one-line sale after another (rules on, a book of
// warehouse 1 spread over the catalogue), with the waits of the till's
// sales.
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

#include "foundation/Query.h"
#include "inventory/StocktakeRules.h"

namespace zandor::bench {
using zandor::inventory::StocktakeResult;

inline double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }
inline bool run(QSqlDatabase db, const QString& sql) {
  QSqlQuery q(db);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
  return false;
}
// A statement run and rolled back: its time.
inline double bare(QSqlDatabase db, const QString& sql) {
  QElapsedTimer t;
  t.start();
  run(db, QStringLiteral("begin"));
  run(db, sql);
  run(db, QStringLiteral("rollback"));
  return ms(t);
}

// The size of a run: books from the first argument (else from
// ZANDOR_BENCH_BOOKS, for a run through ctest; default 1,000,000), counted
// lines from the second (default a fifth of the books).
struct StocktakeSize {
  int books = 1000000;
  int counted = 200000;
};
inline StocktakeSize stocktakeSize(int argc, char** argv) {
  StocktakeSize z;
  const int books = argc > 1 ? QByteArray(argv[1]).toInt() : qEnvironmentVariableIntValue("ZANDOR_BENCH_BOOKS");
  if (books > 0) z.books = books;
  z.counted = argc > 2 ? QByteArray(argv[2]).toInt() : std::max(1, z.books / 5);
  return z;
}

// Generated with the rules off (the caller switches them): `books` books,
// each with a stock row in warehouse 1 and every fifth also in warehouse 2;
// at a busy shop's shape (`busy`) nine books in ten have a row, in
// warehouse 1 only, and a third of the rows hold stock (the best seller,
// book 1000, among them).
inline bool makeStockedCatalogue(QSqlDatabase c, int books, bool busy = false) {
  const QString rows =
      busy ? QString("select g, 1, '01', case when g % 3 = 0 or g = 1000 then g % 50 + 1000 else 0 end, 0, 0.6, '0', '0' "
                     "from generate_series(1, %1) g where g % 10 <> 0 or g = 1000").arg(books)
           : QString("select g, 1, '01', g % 50 + 1000, 0, 0.6, '0', '0' from generate_series(1, %1) g "
                     "union all select g, 2, '01', g % 30, 0, 0.6, '0', '0' from generate_series(5, %1, 5) g")
                 .arg(books);
  return run(c, "insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二仓', '01') on conflict do nothing") &&
         run(c, QString("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                        "select g, '978' || lpad(g::text, 10, '0'), '书' || g, 10, '01' from generate_series(1, %1) g "
                        "on conflict do nothing").arg(books)) &&
         run(c, "delete from inv_libup") &&
         run(c, "insert into inv_libup (book_id, lib_no, store_no, lib, lib_check, discount, sts, trans_flag) " + rows);
}
// Open count sheets of warehouse 1 with `counted` lines of 3 copies each,
// spread evenly over the catalogue's `books`, 1,000 lines a sheet numbered
// BENCH0000 on (in the same order as text); `shelves` gives each line a
// position. Generated with the rules off.
inline bool makeOpenSheets(QSqlDatabase c, int books, int counted, bool shelves) {
  return run(c, QString("insert into inv_check (order_no, store_no, lib_no, invflag, order_date) "
                        "select 'BENCH' || lpad(g::text, 4, '0'), '01', 1, '0', getdate() from generate_series(0, %1) g")
                    .arg((counted - 1) / 1000)) &&
         run(c, QString("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, discount, lib_position, "
                        "invflag) select 'BENCH' || lpad((g / 1000)::text, 4, '0'), g, (g::bigint * %1 / %2)::integer + 1, "
                        "3, 0, 0.6, %3, '0' from generate_series(0, %2 - 1) g")
                    .arg(books)
                    .arg(counted)
                    .arg(shelves ? QStringLiteral("'S' || (g % 100)") : QStringLiteral("null")));
}

struct Waits {
  QList<double> ms;
  QString line() const {
    if (ms.isEmpty()) return QStringLiteral("no till sale during it");
    QList<double> s = ms;
    std::sort(s.begin(), s.end());
    return QStringLiteral("till sales %1, median %2 ms, 99th %3 ms, longest %4 ms")
        .arg(s.size())
        .arg(s.at(s.size() / 2), 0, 'f', 1)
        .arg(s.at(std::min<qsizetype>(s.size() - 1, s.size() * 99 / 100)), 0, 'f', 1)
        .arg(s.last(), 0, 'f', 1);
  }
};

// Runs `step` on a worker connection (a clone of `conn`) while the till
// sells on `till`, one sale after another, until the step is done; with
// `bestSeller` every third sale is of that book.
inline StocktakeResult withTill(const QString& conn, QSqlDatabase till, int books, int& sale, double& stepMs, Waits& waits,
                         const std::function<StocktakeResult(QSqlDatabase)>& step, int bestSeller = 0) {
  std::atomic<bool> running{true};
  StocktakeResult result;
  QFuture<void> worker = QtConcurrent::run([&] {
    {
      QSqlDatabase w = QSqlDatabase::cloneDatabase(conn, conn + QStringLiteral("_thread"));
      if (w.open()) {
        QElapsedTimer t;
        t.start();
        result = step(w);
        stepMs = ms(t);
        zandor::dropKeptStatements(w);
        w.close();
      } else {
        result = {false, w.lastError().text()};
      }
    }
    QSqlDatabase::removeDatabase(conn + QStringLiteral("_thread"));
    running = false;
  });
  while (running) {
    QElapsedTimer s;
    s.start();
    const QString no = QStringLiteral("T%1").arg(++sale);
    const int book = bestSeller > 0 && sale % 3 == 0 ? bestSeller
                                                     : 1 + static_cast<int>((static_cast<long long>(sale) * 7919) % books);
    if (!till.transaction() ||
        !run(till, QStringLiteral("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                                  "values ('%1', 'T', '1', 1, '01', getdate())").arg(no)) ||
        !run(till, QStringLiteral("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, "
                                  "STORE_NO) values ('%1', 1, %2, 1, 10, 1, 1, '01')").arg(no).arg(book)) ||
        !till.commit()) {
      till.rollback();
      break;
    }
    waits.ms << ms(s);
  }
  worker.waitForFinished();
  return result;
}

}  // namespace zandor::bench
