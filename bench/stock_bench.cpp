// Inserts 10,000 sales lines through the stock and account rules and prints
// the time per line. Lines go in bills of 20, one transaction per bill, as
// the bill window saves them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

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
               "values (?, ?, ?, ?, 20, 0.7, ?)");
  QElapsedTimer t;
  t.start();
  for (int b = 0; b < lines / perBill; ++b) {
    const QString no = QString("BENCH%1").arg(b, 6, 10, QChar('0'));
    c.transaction();
    head.addBindValue(no);
    if (!head.exec()) {
      std::fprintf(stderr, "%s\n", qPrintable(head.lastError().text()));
      return 1;
    }
    for (int k = 0; k < perBill; ++k) {
      line.addBindValue(no);
      line.addBindValue(k + 1);
      line.addBindValue((b * perBill + k) % 500 + 1);
      line.addBindValue(1 + k % 3);
      line.addBindValue(1 + k % 2);
      if (!line.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(line.lastError().text()));
        return 1;
      }
    }
    c.commit();
  }
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  std::printf("stock_bench: %d sales lines in %.0f ms, %.3f ms per line\n", lines, ms, ms / lines);
  const QString mismatch = stockMismatches(c);
  if (!mismatch.isEmpty()) std::printf("stock differs from the rule: %s\n", qPrintable(mismatch));
  return 0;
}
