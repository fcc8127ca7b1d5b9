// The till on a large catalogue (1,000,000 books unless ZANDOR_BENCH_BOOKS
// says otherwise): a scanned code to a line on the real till window (median
// and p99), and saving a 10-line retail sale with a member (number,
// transaction, stock and member triggers). Each is printed through the
// benchmarks' report: beside the bare indexed lookup or insert of the same
// run, with the ratio and the target.
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "bench/BookCatalogue.h"
#include "foundation/AppState.h"
#include "foundation/Query.h"
#include "retail/RetailSaver.h"
#include "retail/SAL_RetailFrm.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::retail;
using namespace zandor::test;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int books = qEnvironmentVariableIsSet("ZANDOR_BENCH_BOOKS") ? qEnvironmentVariableIntValue("ZANDOR_BENCH_BOOKS")
                                                                    : 1000000;
  TestDatabase db;
  if (!db.ok() || !bench::generateCatalogue(db, books, true)) {
    std::fprintf(stderr, "no database: %s\n", qPrintable(db.error()));
    return 1;
  }
  db.exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('isbn13', '1') on conflict (KEY1) do update set VALUE1 = '1'");
  db.exec("insert into BAS_MEMBER (MEMBER_ID, NAME, ALLOWUSE) values ('M1', '会员', 1)");
  testContext("01");
  AppState().OperatorID = "01";
  AppState().OperatorName = "管理员";
  AppState().StoreName = "书店";
  const int scans = 400;
  QList<qint64> bare, till;
  auto isbn = [&] {
    return QStringLiteral("978") + QString::number(1 + QRandomGenerator::global()->bounded(books)).rightJustified(10, '0');
  };
  {
    TbtAdoQuery q;
    for (int i = 0; i < scans; ++i) {
      const QString code = isbn();
      QElapsedTimer t;
      t.start();
      q.OpenSQL("select book_id from bas_bookinfo where isbn = ?", {code});
      bare << t.nsecsElapsed();
    }
  }
  TSAL_RetailFrm w;
  w.show();
  for (int i = 0; i < scans; ++i) {
    if (w.Sale.lines.size() >= 50) w.NewBill();
    w.EdtIsbn->setText(isbn());
    QElapsedTimer t;
    t.start();
    w.EdtIsbnEnter();
    till << t.nsecsElapsed();
  }
  auto ms = [](const QList<qint64>& ns) {
    QList<double> out;
    for (qint64 n : ns) out << n / 1e6;
    return out;
  };
  // the till within five times the bare lookup
  bench::report("till scan ISBN -> line", books, ms(till), ms(bare), 20, -1, 5);

  // saving a 10-line sale against a bare header insert
  const int runs = 41;
  QList<qint64> bareSave, saves;
  for (int r = 0; r < runs; ++r) {
    zandor::db::Transaction tx;
    TbtAdoQuery q;
    QElapsedTimer t;
    t.start();
    q.RunSQL("insert into sal_selldetail (order_no, book_id, number, price) values (?, ?, 1, 10)",
             {QStringLiteral("BARE%1").arg(r), 1 + r});
    tx.commit();
    bareSave << t.nsecsElapsed();
  }
  for (int r = 0; r < runs; ++r) {
    RetailSale sale;
    sale.memberId = "M1";
    for (int i = 0; i < 10; ++i) {
      RetailLine l;
      l.bookId = 1 + QRandomGenerator::global()->bounded(books);
      l.price = Decimal(10 + i);
      l.discount = Decimal::fromString("0.9");
      sale.lines << l;
    }
    RetailPayment pay;
    pay.due = pay.received = pay.tendered = sale.sumS();
    RetailSaveContext ctx;
    ctx.storeNo = "01";
    ctx.operatorName = "管理员";
    ctx.posNo = "1";
    RetailSaver saver;
    QElapsedTimer t;
    t.start();
    if (!saver.save(sale, pay, ctx).ok) {
      std::fprintf(stderr, "save failed\n");
      return 1;
    }
    saves << t.nsecsElapsed();
  }
  bench::report("till 10-line sale save", books, ms(saves), ms(bareSave), 50);
  return 0;
}
