// Statement numbers of a partner with many bills in a year: the draw for
// today's bill and for a back-dated one (whose count points into the run of
// numbers in use), each timed over 200 draws beside the bare lookup of the
// partner's highest number.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "tests/stock/StockFixture.h"

using namespace zandor::test;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TestDatabase db;
  if (!db.ok() || !seedStockWorld(db)) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  // 4,300 bills of client C01 in 2026, numbered in date order
  if (!db.exec("select dis_tr()") ||
      !db.exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, ACCOUNTNO) "
               "select 'B' || g, 'L', 'C01', '2026-01-01'::timestamp + make_interval(hours => g), "
               "'C01.26' || lpad(g::text, 5, '0') from generate_series(1, 4300) g") ||
      !db.exec("select en_tr()") || !db.exec("analyze SAL_SELLMASTER")) {
    std::fprintf(stderr, "bills not written\n");
    return 1;
  }
  QSqlQuery q(db.db()), bare(db.db());
  q.prepare("select SPACCOUNTNO1('CLIENT', 'C01', ?)");
  // the bare SQL: the partner's highest number of the year, by its index
  bare.prepare("select max(ACCOUNTNO) from SAL_SELLMASTER where ACCOUNTNO like 'C01.26%'");
  for (const char* date : {"2026-12-31 12:00", "2026-01-02 00:00"}) {
    const int draws = 200;
    QList<double> real, bareMs;
    QString last;
    for (int i = 0; i < draws; ++i) {
      // each draw as a save that is then rolled back: a number drawn is
      // never handed out again, so draws that kept theirs would each take
      // the path of a used number
      if (!db.db().transaction()) return 1;
      QElapsedTimer t;
      t.start();
      q.addBindValue(QString::fromLatin1(date));
      if (!q.exec() || !q.next()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return 1;
      }
      real << zandor::bench::msSince(t);
      last = q.value(0).toString();
      q.finish();
      db.db().rollback();
      t.restart();
      if (!bare.exec() || !bare.next()) return 1;
      bareMs << zandor::bench::msSince(t);
    }
    const QString what = QStringLiteral("statement number, bill of %1").arg(QString::fromLatin1(date).left(10));
    zandor::bench::report(qPrintable(what), 0, real, bareMs, 5);
    std::printf("%-*s -> %s\n", zandor::bench::kLabelWidth, "", qPrintable(last));
  }
  return 0;
}
