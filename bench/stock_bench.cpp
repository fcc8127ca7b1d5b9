// Inserts 10,000 sales lines through the stock and account rules, in bills
// of 20, one transaction per bill, the lines in one statement as the saver
// writes them; the bare SQL of the same run is the same bill with the user
// rules switched off for the session. Printed per bill through the
// benchmarks' report.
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
  if (!db.ok() || !seedStockWorld(db, 500)) {
    std::fprintf(stderr, "database not ready: %s\n", qPrintable(db.error()));
    return 1;
  }
  const int lines = 10000, perBill = 20;
  QSqlDatabase c = db.db();
  QSqlQuery head(c), line(c);
  head.prepare("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, MONEY_S) "
               "values (?, 'L', 'C01', 1, '01', 100)");
  line.prepare("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) "
               "select ?, k, (? + k - 1) % 500 + 1, 1 + (k - 1) % 3, 20, 0.7, 1 + (k - 1) % 2 "
               "from generate_series(1, ?) k");
  auto bill = [&](const QString& no, int first) {
    c.transaction();
    head.addBindValue(no);
    line.addBindValue(no);
    line.addBindValue(first);
    line.addBindValue(perBill);
    if (!head.exec() || !line.exec()) {
      std::fprintf(stderr, "%s %s\n", qPrintable(head.lastError().text()), qPrintable(line.lastError().text()));
      c.rollback();
      return false;
    }
    return c.commit();
  };
  QList<double> real, bare;
  for (int b = 0; b < lines / perBill; ++b) {
    QElapsedTimer t;
    t.start();
    if (!bill(QString("BENCH%1").arg(b, 6, 10, QChar('0')), b * perBill)) return 1;
    real << zandor::bench::msSince(t);
  }
  // the bare bills afterwards, with the rules off, so the checked stock is
  // the rules' own
  QSqlQuery off(c);
  off.exec("select dis_tr()");
  for (int b = 0; b < lines / perBill; ++b) {
    QElapsedTimer t;
    t.start();
    if (!bill(QString("BARE%1").arg(b, 6, 10, QChar('0')), b * perBill)) return 1;
    bare << zandor::bench::msSince(t);
  }
  off.exec("delete from SAL_SELLDETAIL where ORDER_NO like 'BARE%'");
  off.exec("delete from SAL_SELLMASTER where ORDER_NO like 'BARE%'");
  off.exec("select en_tr()");
  zandor::bench::report("sales bill of 20 lines, stock rules", 500, real, bare, 10);
  const QString mismatch = stockMismatches(c);
  if (!mismatch.isEmpty()) std::printf("stock differs from the rule: %s\n", qPrintable(mismatch));
  return 0;
}
