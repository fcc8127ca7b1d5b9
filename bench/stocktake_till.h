#pragma once
// Shared by the stocktake benchmarks: a step run on a worker connection
// while a till sells on another, one one-line sale after another (rules
// on, a book of warehouse 1 spread over the catalogue), with the waits of
// the till's sales.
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
// sells on `till`, one sale after another, until the step is done.
inline StocktakeResult withTill(const QString& conn, QSqlDatabase till, int books, int& sale, double& stepMs, Waits& waits,
                         const std::function<StocktakeResult(QSqlDatabase)>& step) {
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
    const int book = 1 + static_cast<int>((static_cast<long long>(sale) * 7919) % books);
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
