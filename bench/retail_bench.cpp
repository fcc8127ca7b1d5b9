// The till on a large catalogue (1,000,000 books unless ZANDOR_BENCH_BOOKS
// says otherwise): a scanned code to a line on the real till window (median
// and p99), and saving a 10-line retail sale with a member (number,
// transaction, stock and member triggers). Each is printed through the
// benchmarks' report: beside the bare SQL of the same run, with the ratio and
// the target. The scan's bare SQL is the exact lookup the till needs as one
// reused prepared statement (the book row its line takes, with the stock
// shown), timed right after each scan; the one-column ISBN probe is printed
// beside it for reference.
//
// ZANDOR_BENCH_SCANS=<n> changes the number of scans; ZANDOR_BENCH_SCANS_ONLY=1
// leaves out the save (for a profiler).
#include <QApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "bench/BookCatalogue.h"
#include "bench/PaintClock.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/Query.h"
#include "retail/RetailSaver.h"
#include "retail/SAL_RetailFrm.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::retail;
using namespace zandor::test;

int main(int argc, char** argv) {
  pinLocalTimeZone();  // as the program does at start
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
  const int scans = qEnvironmentVariableIsSet("ZANDOR_BENCH_SCANS") ? qEnvironmentVariableIntValue("ZANDOR_BENCH_SCANS")
                                                                     : 400;
  // a numeric sub-barcode for every fourth book (as shops print their own)
  db.exec(QStringLiteral("insert into BAS_BARCODE (BOOK_ID, BARCODE) "
                         "select g, '69' || lpad(g::text, 11, '0') from generate_series(1, %1, 4) g")
              .arg(books));
  db.exec("analyze BAS_BARCODE");
  auto isbnOf = [](int book) { return QStringLiteral("978") + QString::number(book).rightJustified(10, '0'); };
  auto ms = [](const QList<qint64>& ns) {
    QList<double> out;
    for (qint64 n : ns) out << n / 1e6;
    return out;
  };
  // what a scan must read: the book row the till's line takes and the
  // stock shown, by the code in either ISBN form
  QSqlQuery bare(zandor::db::main());
  bare.prepare(
      "select b.book_id, b.isbn, b.book_name, b.publish, b.author, b.price, b.sell_price, b.retail_price, "
      "a.lib_position, coalesce(a.lib, 0) from bas_bookinfo b left join inv_libup a "
      "on a.book_id = b.book_id and a.lib_no = 1 and a.store_no = '01' "
      "where upper(b.isbn) in (?, ?) and b.store_no = '01' and b.allowuse = 1");
  QSqlQuery probe(zandor::db::main());
  probe.prepare("select book_id from bas_bookinfo where isbn = ?");
  auto timed = [](QSqlQuery& q, const QString& code, int binds) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < binds; ++i) q.bindValue(i, code);
    q.exec();
    while (q.next()) {
    }
    return t.nsecsElapsed();
  };
  TSAL_RetailFrm w;
  w.show();
  // ISBN, sub-barcode, and ISBN for a member (the member's discount rules)
  for (const int pass : {0, 1, 2}) {
    const bool barcode = pass == 1, member = pass == 2;
    QList<qint64> bareNs, probeNs, till;
    QList<double> painted;
    bench::StageClock stages;
    bench::PaintClock paints;
    long long statements = 0, added = 0;
    w.NewBill();
    for (int i = 0; i < scans; ++i) {
      if (w.Sale.lines.size() >= 50) w.NewBill();
      if (member) w.edtMember->setText(QStringLiteral("M1"));
      // between two scans, untimed: the entry box has the focus, the window
      // has painted, closed editors are gone
      QElapsedTimer idle;
      if (i > 0) paints.begin();
      idle.start();
      w.EdtIsbn->setFocus();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (i > 0) painted << bench::msSince(idle);
      paints.end();
      const int book = barcode ? (QRandomGenerator::global()->bounded(books) / 4) * 4 + 1
                               : 1 + QRandomGenerator::global()->bounded(books);
      const QString code = isbnOf(book);
      w.EdtIsbn->setText(barcode ? QStringLiteral("69") + QString::number(book).rightJustified(11, '0') : code);
      const long long before = statementsSent();
      const auto lines = w.Sale.lines.size();
      stages.begin();
      QElapsedTimer t;
      t.start();
      w.EdtIsbnEnter();
      till << t.nsecsElapsed();
      stages.end();
      statements += statementsSent() - before;
      added += w.Sale.lines.size() > lines;
      // the scanned book's pages were just read by the scan: warm, as the
      // bills' scan benchmark times its bare lookup
      bareNs << timed(bare, code, 2);
      probeNs << timed(probe, code, 1);
    }
    // the till within five times the bare lookup
    const char* what[] = {"till scan ISBN -> line", "till scan sub-barcode -> line", "till scan ISBN -> line, member"};
    bench::report(what[pass], books, ms(till), ms(bareNs), 20, -1, 5);
    std::printf("%-*s %8d books  %lld of %d added, %.1f statements per scan through the query classes; one-column "
                "ISBN probe median %.3f ms\n",
                bench::kLabelWidth, "", books, added, scans, double(statements) / std::max(scans, 1),
                bench::percentile(ms(probeNs), 0.5));
    stages.print(painted);
    paints.print(bench::kLabelWidth);
  }
  if (qEnvironmentVariableIntValue("ZANDOR_BENCH_SCANS_ONLY") == 1) return 0;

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
