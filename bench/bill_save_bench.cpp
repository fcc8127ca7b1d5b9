// Saving a 300-line bill through the bill engine: number drawn, header and
// lines in one transaction, the stock triggers of every line, the log row.
// Prints the median of several saves.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "tests/documents/BillFixture.h"

using namespace zandor::documents;
using namespace zandor::test;

// Builds the fixture and the books once, then makes a fresh document for each run through the
// loader and times only the call to save, so filling the lines stays out of the figure. The
// fixture has to be ready before the books go in, and the books before any line refers to them.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TestDatabase db;
  if (!db.ok() || !prepareBillFixture(db)) {
    std::fprintf(stderr, "no database: %s\n", qPrintable(db.error()));
    return 1;
  }
  // The odd run count gives a true middle: nine sorted times have it at index 4.
  const int lines = 300, runs = 9;
  // These are books 1001 to 1300, the ids the lines use below; rows already there are left as they
  // are.
  db.exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, PACK, LIB_HIGH) "
          "select 1000 + g, '978' || lpad(g::text, 10, '0'), '书' || g, 10 + g % 50, 10, 1 "
          "from generate_series(1, ?) g on conflict do nothing",
          {lines});
  const BillContext ctx = testContext();
  QList<qint64> times;
  for (int r = 0; r < runs; ++r) {
    BillDocument doc(14);
    doc.setStoredLineFields(inBillLineFields());
    BillLoader loader(doc, ctx);
    if (!loader.startNew(1)) return 1;
    doc.setHeaderValue("CLIENT_ID", "S1");
    for (int i = 1; i <= lines; ++i) {
      BillRecord l;
      l.setValue("BOOK_ID", 1000 + i);
      l.setValue("NUMBER", 1 + i % 7);
      l.setValue("PRICE", QString::number(10 + i % 50));
      l.setValue("DISCOUNT", "0.65");
      doc.appendLine(l);
    }
    BillSaver saver(doc, ctx);
    QElapsedTimer t;
    t.start();
    if (!saver.save()) {
      std::fprintf(stderr, "save failed\n");
      return 1;
    }
    times << t.elapsed();
  }
  std::sort(times.begin(), times.end());
  std::printf("bill_save_bench: %d lines, %d saves, median %lld ms (min %lld, max %lld)\n", lines, runs,
              static_cast<long long>(times[runs / 2]), static_cast<long long>(times.first()),
              static_cast<long long>(times.last()));
  return 0;
}
