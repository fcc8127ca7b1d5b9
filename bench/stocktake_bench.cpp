// Stocktaking at size: begin over N stock rows, end with M counted lines
// (partial and full, each in one transaction), and reading a terminal file
// of K records; each next to the bare statement it is built on.
//   stocktake_bench [stock rows = 1000000] [counted lines = 200000] [file records = 50000]
#include <shapefil.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

#include "foundation/Conversions.h"
#include "inventory/StocktakeRules.h"
#include "inventory/TerminalFiles.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;
using namespace zandor::inventory;

namespace {
double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }
bool run(QSqlDatabase db, const QString& sql) {
  QSqlQuery q(db);
  if (q.exec(sql)) return true;
  std::fprintf(stderr, "%s\n", qPrintable(sql));
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
  const int counted = argc > 2 ? QByteArray(argv[2]).toInt() : 200000;
  const int records = argc > 3 ? QByteArray(argv[3]).toInt() : 50000;
  TestDatabase db;
  if (!db.ok()) return 1;
  QSqlDatabase c = db.db();
  // books with one stock row each (the book trigger makes it), then stock
  if (!run(c, QString("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                      "select g, 'B' || g, 'book ' || g, 10, '01' from generate_series(1, %1) g").arg(rows)) ||
      !run(c, "update inv_libup set lib = book_id % 50, store_no = '01'") ||
      !run(c, "insert into inv_check (order_no, store_no, lib_no, invflag) values ('BENCH', '01', 1, '0')") ||
      !run(c, QString("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, discount, lib_position, invflag) "
                      "select 'BENCH', g, g * %1 / %2 + 1, 3, 0, 0.6, 'S' || (g % 100), '0' "
                      "from generate_series(1, %2) g").arg(rows).arg(counted)))
    return 1;
  QElapsedTimer t;
  t.start();
  run(c, "begin");
  run(c, "update inv_libup set lib_check = lib");
  run(c, "rollback");
  const double bare = ms(t);
  // the bare end: the counted lines summed per book and set on their stock
  // rows in one statement, rolled back
  t.restart();
  run(c, "begin");
  run(c, "update inv_libup u set lib = x.n from (select book_id, sum(number) as n from inv_checkdetail1 "
         "where order_no = 'BENCH' group by book_id) x where u.book_id = x.book_id and u.lib_no = 1");
  run(c, "rollback");
  const double bareEnd = ms(t);
  t.restart();
  const StocktakeResult b = beginStocktake(c, "bench");
  const double begin = ms(t);
  t.restart();
  const StocktakeResult e = endStocktake(c, {false, {}, "01", "bench"});
  const double end = ms(t);
  // No Part gives these a figure; they are held to the minute the batch
  // steps are held to at 1,000,000 books (the begin and the end are one
  // step each, the terminal file is read while the clerk waits).
  constexpr double kBeginTarget = 60000, kEndTarget = 60000, kFileTarget = 5000;
  auto verdict = [](double v, double target) { return v <= target ? "meets" : "misses"; };
  std::printf("stocktake_bench: %d rows, %d counted lines\n", rows, counted);
  std::printf("  begin %.0f ms | bare snapshot %.0f ms | ratio %.2f | target <= %.0f ms: %s %s\n", begin, bare,
              begin / bare, kBeginTarget, verdict(begin, kBeginTarget), b.ok ? "" : qPrintable(b.message));
  std::printf("  partial end %.0f ms | bare booking %.0f ms | ratio %.2f | target <= %.0f ms: %s %s\n", end, bareEnd,
              end / bareEnd, kEndTarget, verdict(end, kEndTarget), e.ok ? "" : qPrintable(e.message));

  QTemporaryDir dir;
  const QString path = dir.filePath("count.dbf");
  DBFHandle h = DBFCreateEx(QFile::encodeName(path).constData(), "CP936");
  DBFAddField(h, "h_id", FTString, 20, 0);
  DBFAddField(h, "h_amount", FTString, 10, 0);
  for (int r = 0; r < records; ++r) {
    DBFWriteStringAttribute(h, r, 0, QByteArray::number(r % rows + 1).constData());
    DBFWriteStringAttribute(h, r, 1, "2");
  }
  DBFClose(h);
  // the bare read: every record's two fields through the library alone
  t.restart();
  {
    DBFHandle r = DBFOpen(QFile::encodeName(path).constData(), "rb");
    long long sum = 0;
    for (int i = 0; r && i < DBFGetRecordCount(r); ++i)
      sum += QByteArray(DBFReadStringAttribute(r, i, 0)).size() + QByteArray(DBFReadStringAttribute(r, i, 1)).size();
    if (r) DBFClose(r);
    if (sum < 0) std::printf("?\n");
  }
  const double bareFile = ms(t);
  t.restart();
  QString error;
  const auto read = readTerminalCounts(path, TerminalModel::Zhenzhong, &error);
  const double file = ms(t);
  std::printf("  terminal file of %d records read in %.0f ms | bare read %.0f ms | ratio %.2f | target <= %.0f ms: %s %s\n",
              records, file, bareFile, bareFile > 0 ? file / bareFile : 0.0, kFileTarget, verdict(file, kFileTarget),
              read ? "" : qPrintable(error));
  return 0;
}
