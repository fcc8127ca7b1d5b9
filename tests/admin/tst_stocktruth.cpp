// Live stock and the stock recalculation are one truth: each event that
// parted them (a merge, a cleanup, a bill dated before a count but saved
// after it, a full stocktake named by its window, all stock rows deleted)
// leaves the recalculation with nothing to change, while a row that drifted
// with the rules off is still repaired. Bills are written with the rules on,
// as the savers write them.
#include <QtTest>

#include "admin/Maintenance.h"
#include "admin/SysDel.h"
#include "admin/TableFiles.h"
#include "tests/support/SystemInitRun.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "inventory/StocktakeRules.h"
#include "masterdata/RecordMerge.h"
#include "sales/SAL_SellFrm.h"
#include "tests/admin/TableFileFixture.h"
#include "tests/stock/StockFixture.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

class TstStockTruth : public StockTestBase {
  Q_OBJECT

  QVariant scalar(const QString& sql, const QVariantList& p = {}) const { return db_->scalar(sql, p); }
  int live(int book, int lib = 1) const {
    return scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ? and lib_no = ? and store_no = '01'",
                  {book, lib})
        .toInt();
  }

  // A bill of one line of warehouse 1, department 01, dated by an SQL
  // expression ('getdate()', a literal, ...), in this case's database or
  // in `at`.
  void receipt(const QString& no, int book, int qty, const QString& date, const TestDatabase* at = nullptr) {
    if (!at) at = db_;
    QVERIFY(at->exec("insert into pur_loadmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                     "values (?, 'L', 'P01', 1, '01', " + date + ")", {no}));
    QVERIFY(at->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                     "values (?, 1, ?, ?, 1250.5, 0.6, 1)", {no, book, qty}));
  }
  void sale(const QString& no, int book, int qty, const QString& date, const QString& ctype = "L",
            const TestDatabase* at = nullptr) {
    if (!at) at = db_;
    QVERIFY(at->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                     "values (?, ?, 'C01', 1, '01', " + date + ")", {no, ctype}));
    QVERIFY(at->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                     "values (?, 1, ?, ?, 1250.5, 0.8, 1)", {no, book, qty}));
  }
  // A stocktake of warehouse `lib` through its real begin and end,
  // counting the books on one sheet dated `sheetDate`.
  void stocktake(const QString& no, const QList<QPair<int, int>>& counted, bool full = false,
                 const QString& sheetDate = "getdate()", int lib = 1) {
    QVERIFY(inventory::beginStocktake(db::main(), "管理员").ok);
    QVERIFY(db_->exec("insert into inv_check (order_no, lib_no, store_no, order_date, invflag) values (?, ?, '01', " +
                      sheetDate + ", '0')", {no, lib}));
    int seq = 0;
    for (const auto& [book, qty] : counted)
      QVERIFY(db_->exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, diffqty, invflag) "
                        "values (?, ?, ?, ?, 0, 0, '0')", {no, ++seq, book, qty}));
    inventory::StocktakeEnd end;
    end.full = full;
    end.libNo = lib;
    end.shop = "01";
    end.operatorName = "管理员";
    const inventory::StocktakeResult r = inventory::endStocktake(db::main(), end);
    QVERIFY2(r.ok, qPrintable(r.message));
  }
  // 修改 of sales bill `no` through its document and the bill saver, as the
  // sales window saves it: header field `field` set to `value`.
  void modifySale(const QString& no, const QString& field, const QVariant& value) {
    documents::BillDocument doc(5);
    doc.setStoredLineFields(TSAL_SellFrm::LineFields());
    documents::BillContext ctx;
    ctx.storeNo = "01";
    ctx.storeNo1 = "0";
    ctx.operatorId = "01";
    ctx.operatorName = "管理员";
    documents::BillLoader loader(doc, ctx);
    doc.setStoredHeaderFields(loader.headerColumns());
    QVERIFY(loader.open(no));
    doc.beginModify(loader.maxSeqNo(no));
    doc.setHeaderValue(field, value);
    documents::BillSaver saver(doc, ctx);
    QVERIFY(saver.save());
  }
  // Rows a whole recalculation changes (-1 on failure).
  int recalculate(const StockScope& scope = {}) {
    StockRun run;
    run.batchBooks = 2;
    run.operatorName = "管理员";
    const RepairResult r = RecalcStock(scope, run);
    return r.ok ? r.changed : -1;
  }

 private Q_SLOTS:
  void init() {
    startCase();
    resetAppState({});
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
  }
  void cleanup() { endCase(); }

  // The kept book received 10 and was never counted; the duplicate received
  // 8 and was counted at 5. The merge leaves 15, and so does the
  // recalculation (it used to take the duplicate's count for the kept book).
  void aMergeKeepsTheStockItAdded() {
    receipt("R1", 1, 10, "getdate()");
    receipt("R2", 2, 8, "getdate()");
    stocktake("K1", {{2, 5}});
    QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "2", "1", "管理员"));
    QCOMPARE(live(1), 15);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
    // and movements after the merge count on top
    sale("S1", 1, 4, "getdate() - interval '2 days'");
    QCOMPARE(live(1), 11);
    QCOMPARE(stockMismatches(db::main()), QString());
  }

  // The cleanup deletes bills without giving stock back; the rows it leaves
  // are what the recalculation gives afterwards: receipts of two years with
  // the first year's cleaned, and a count cleaned after the counted book
  // sold out. The journal keeps one snapshot per row.
  void aCleanupLeavesTheStockItFound() {
    receipt("R1", 1, 10, "'2025-06-01'");
    receipt("R2", 1, 4, "'2026-02-01'");
    receipt("R3", 2, 10, "'2025-06-01'");
    stocktake("K1", {{2, 3}}, false, "'2025-11-01'");
    sale("S1", 2, 3, "getdate()");
    QCOMPARE(live(1), 14);
    QCOMPARE(live(2), 0);
    CleanupFilter f;
    f.to = QDate(2025, 12, 31);
    for (const QString& kind : {QString("进货"), QString("盘点")}) {
      int k = 0;
      while (cleanupKinds().at(k).caption != kind) ++k;
      const CleanupResult r = DeleteCleanup(k, f);
      QVERIFY2(r.ok, qPrintable(r.message));
      QCOMPARE(r.headers, kind == "进货" ? 2 : 1);
    }
    QCOMPARE(live(1), 14);
    QCOMPARE(live(2), 0);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
    // book 2 was snapshot by both runs: the second replaced the first
    QCOMPARE(scalar("select count(*) from inv_stockjournal where book_id = 2").toInt(), 1);
  }

  // Received 10, counted 8; then yesterday's paper sale of 2 is typed in,
  // the receipt corrected to 12 and the sale deleted: each moves stock after
  // the count, in both truths. A line that drew its number before the
  // count was booked but took its stock after it (it waited for the end)
  // does too.
  void billsBookedAfterACountMoveStockAfterIt() {
    receipt("R1", 1, 10, "getdate() - interval '1 day'");
    stocktake("K1", {{1, 8}});
    QCOMPARE(live(1), 8);
    sale("S1", 1, 2, "getdate() - interval '1 day'");
    QCOMPARE(live(1), 6);
    QCOMPARE(stockMismatches(db::main()), QString());
    QVERIFY(db_->exec("update pur_loaddetail set number = 12 where order_no = 'R1'"));
    QCOMPARE(live(1), 8);
    QCOMPARE(stockMismatches(db::main()), QString());
    QVERIFY(db_->exec("delete from sal_selldetail where order_no = 'S1'"));
    QCOMPARE(live(1), 10);
    QCOMPARE(stockMismatches(db::main()), QString());
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('S2', 'T', 'C01', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no, stock_seq) "
                      "select 'S2', 1, 1, 3, 1250.5, 1, 1, stock_seq - 1 from inv_check where order_no = 'K1'"));
    QCOMPARE(live(1), 7);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
    QCOMPARE(live(1), 7);
    // the next count of the book supersedes what the journal kept of it:
    // only that end's own entry is left
    QVERIFY(scalar("select count(*) from inv_stockjournal where book_id = 1 and kind = 'M'").toInt() > 0);
    stocktake("K2", {{1, 6}});
    QCOMPARE(scalar("select string_agg(kind || lib || '<' || lib_before || op_type, ',') from inv_stockjournal "
                    "where book_id = 1").toString(),
             QString("S6<7结束部分盘点"));
    QCOMPARE(live(1), 6);
    QCOMPARE(stockMismatches(db::main()), QString());
  }

  // The recalculation named after the last full stocktake (its window read
  // from the log) keeps a sale dated inside the window and booked after
  // the count, as a till sale that waited for the end is, and the books
  // moved since the end include it.
  void theFullStocktakeWindowKeepsASaleBookedAfterTheCount() {
    receipt("R1", 1, 10, "getdate() - interval '1 day'");
    receipt("R2", 2, 3, "getdate() - interval '1 day'");
    stocktake("K1", {{2, 5}}, true);
    sale("S1", 2, 1, "(select invdate from inv_check where order_no = 'K1')", "T");
    QCOMPARE(live(1), 0);
    QCOMPARE(live(2), 4);
    const auto window = LastFullStocktake();
    QVERIFY(window);
    StockScope scope;
    scope.lib = 1;
    scope.store = "01";
    scope.fullFrom = window->first;
    scope.fullTo = window->second;
    QCOMPARE(recalculate(scope), 0);
    QCOMPARE(live(2), 4);
    QCOMPARE(stockMismatches(db::main()), QString());
    // "1." (what moved since the end) finds the sale by its booking too
    QCOMPARE(BooksMovedSince(window->second.addSecs(1), 1), QList<int>{2});
  }

  // Deleting every stock row is booked as every row set to 0: the
  // recalculation keeps them at 0 (it used to bring the documents' stock
  // back), and what moves afterwards counts from 0.
  void deletingEveryStockRowIsBookedAsZero() {
    receipt("R1", 1, 10, "getdate()");
    receipt("R2", 2, 3, "getdate()");
    QVERIFY(DeleteAllStock().ok);
    QCOMPARE(scalar("select count(*) from inv_libup").toInt(), 0);
    QCOMPARE(recalculate(), 0);
    QCOMPARE(scalar("select count(*) from inv_libup").toInt(), 0);
    sale("S1", 1, 2, "getdate() - interval '3 days'");
    QCOMPARE(live(1), -2);
    QCOMPARE(stockMismatches(db::main()), QString());
  }

  // Saved bills changed after a count of warehouse 2 (the rows they move
  // to or from): each change moves stock after the count in both truths.
  // Warehouse 1 holds 10 of books 1 and 2 from R1 (2 lines); S1 sold 3 of
  // book 1 from warehouse 1, S2 1 of book 2 from warehouse 2 (where it had
  // none yet); T1 moved 4 of book 1 from warehouse 1 to 2; H1 rented 1 of
  // book 1 out of warehouse 1. The count K1 of warehouse 2 finds 5 of
  // book 1 and 6 of book 2.
  void billsChangedAfterACountOfTheirNewRow_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("stock");  // afterwards, as book/warehouse/department=quantity
    QTest::newRow("sale moved to the counted warehouse by 修改")
        << QStringList{"修改 S1 LIB_NO 2"} << "1/1/01=5;1/2/01=2;2/1/01=10;2/2/01=6";
    QTest::newRow("sale moved out of the counted warehouse by 修改")
        << QStringList{"修改 S2 LIB_NO 1"} << "1/1/01=2;1/2/01=5;2/1/01=9;2/2/01=7";
    QTest::newRow("sale moved to the counted book")
        << QStringList{"update sal_selldetail set book_id = 2, lib_no = 2 where order_no = 'S1'"}
        << "1/1/01=5;1/2/01=5;2/1/01=10;2/2/01=3";
    QTest::newRow("sale moved to the other department")
        << QStringList{"update sal_selldetail set store_no = '02' where order_no = 'S1'",
                       "update sal_selldetail set store_no = '01', lib_no = 2 where order_no = 'S1'"}
        << "1/1/01=5;1/2/01=2;2/1/01=10;2/2/01=6";
    QTest::newRow("transfer turned round, then deleted")
        << QStringList{"update inv_exchdetail set inlib_no = 1, outlib_no = 2 where order_no = 'T1'",
                       "update inv_exchdetail set number = 7 where order_no = 'T1'",
                       "delete from inv_exchdetail where order_no = 'T1'"}
        << "1/1/01=6;1/2/01=1;2/1/01=10;2/2/01=6";
    QTest::newRow("receipt corrected, then its line deleted")
        << QStringList{"update pur_loaddetail set number = 12, lib_no = 2 where order_no = 'R1' and seq_no = 1",
                       "delete from pur_loaddetail where order_no = 'R1' and seq_no = 1"}
        << "1/1/01=-8;1/2/01=5;2/1/01=10;2/2/01=6";
    QTest::newRow("rental moved to the counted warehouse, then deleted")
        << QStringList{"update sal_hiredetail set lib_no = 2 where order_no = 'H1'",
                       "delete from sal_hiredetail where order_no = 'H1'"}
        << "1/1/01=3;1/2/01=5;2/1/01=10;2/2/01=6";
  }
  void billsChangedAfterACountOfTheirNewRow() {
    QFETCH(QStringList, changes);
    QFETCH(QString, stock);
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('R1', 'L', 'P01', 1, '01', getdate() - interval '2 days')"));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                      "values ('R1', 1, 1, 10, 1250.5, 0.6, 1), ('R1', 2, 2, 10, 1890, 0.6, 1)"));
    sale("S1", 1, 3, "getdate() - interval '2 days'");
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('S2', 'L', 'C01', 2, '01', getdate() - interval '2 days')"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                      "values ('S2', 1, 2, 1, 1890, 0.8, 2)"));
    QVERIFY(db_->exec("insert into inv_exchmaster (order_no, outlib_no, inlib_no, store_no, order_date) "
                      "values ('T1', 1, 2, '01', getdate() - interval '2 days')"));
    QVERIFY(db_->exec("insert into inv_exchdetail (order_no, seq_no, book_id, number, price, discount) "
                      "values ('T1', 1, 1, 4, 1250.5, 0.6)"));
    QVERIFY(db_->exec("insert into sal_hiremaster (order_no, ctype, member_id, money_no, lib_no, store_no, order_date) "
                      "values ('H1', 'L', 'M01', 40, 1, '01', getdate() - interval '2 days')"));
    QVERIFY(db_->exec("insert into sal_hiredetail (order_no, seq_no, book_id, number, lib_no) values ('H1', 1, 1, 1, 1)"));
    stocktake("K1", {{1, 5}, {2, 6}}, false, "getdate()", 2);
    QCOMPARE(stockMismatches(db::main()), QString());
    for (const QString& change : changes) {
      if (change.startsWith("修改 ")) {
        const QStringList w = change.split(' ');
        modifySale(w.at(1), w.at(2), w.at(3));
      } else {
        QVERIFY2(db_->exec(change), qPrintable(change));
      }
      QCOMPARE(stockMismatches(db::main()), QString());
    }
    QCOMPARE(stockText(db::main()), stock);
    QCOMPARE(recalculate(), 0);
  }

  // A sales bill read from table files written by another database is
  // booked here when it is read, not at the number it had there. That
  // database drew more numbers (five receipts) before its sale: the number
  // carried lay beyond this database's later counts, so the recalculation
  // put the sale after the second count below as well.
  void aBillReadFromTableFilesIsBookedWhenItIsRead() {
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(seedStockWorld(other));
    for (int i = 1; i <= 5; ++i) receipt(QString("OR%1").arg(i), 1, 4, "getdate() - interval '3 days'", &other);
    sale("XS-OTHER", 1, 2, "getdate() - interval '1 day'", "L", &other);
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxsal_sellmaster", "cbxsal_selldetail"}, out.path()), QString());

    receipt("R1", 1, 20, "getdate() - interval '3 days'");
    stocktake("K1", {{1, 15}});
    for (const auto& [box, file] : {std::pair{"cbxsal_sellmaster", "/销售/销售销退主表20261214.ddt"},
                                    std::pair{"cbxsal_selldetail", "/销售/销售销退明细20261214.ddt"}}) {
      const TableImportResult r = importTableFile(db::main(), *tableFileEntry(box), out.path() + QString::fromUtf8(file), false);
      QVERIFY2(r.ok && r.added == 1, qPrintable(r.error));
    }
    QCOMPARE(live(1), 13);
    QCOMPARE(stockMismatches(db::main()), QString());
    stocktake("K2", {{1, 10}});
    QCOMPARE(live(1), 10);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
  }

  // A stock file read from another database sets the rows it names: what
  // it holds is their stock from then on, as a count's is, in both truths.
  void aStockFileReadIsTheStockFromThen() {
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(seedStockWorld(other));
    receipt("OR1", 1, 7, "getdate() - interval '3 days'", &other);
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxInv_libup"}, out.path()), QString());

    receipt("R1", 1, 20, "getdate() - interval '3 days'");
    sale("S1", 1, 2, "getdate() - interval '1 day'");
    const TableImportResult r = importTableFile(db::main(), *tableFileEntry("cbxInv_libup"),
                                                out.path() + QString::fromUtf8("/所有库存/所有库存20261214.ddt"), false);
    QVERIFY2(r.ok && r.replaced > 0, qPrintable(r.error));
    QCOMPARE(live(1), 7);
    QCOMPARE(stockMismatches(db::main()), QString());
    sale("S2", 1, 3, "getdate()");
    QCOMPARE(live(1), 4);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
    QCOMPARE(live(1), 4);
    // a full count after the file, one of the file's books left uncounted
    receipt("R2", 2, 9, "getdate() - interval '2 days'");
    QVERIFY(importTableFile(db::main(), *tableFileEntry("cbxInv_libup"),
                            out.path() + QString::fromUtf8("/所有库存/所有库存20261214.ddt"), false).ok);
    stocktake("K1", {{1, 5}}, true);
    sale("S3", 1, 1, "getdate() - interval '3 days'");
    QCOMPARE(live(1), 4);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
    QCOMPARE(live(1), 4);
  }

  // 系统初始化 deletes every bill and count and keeps the stock rows (books
  // and stock stay): what they hold is the stock from then on, in both
  // truths; the recalculation used to find no document and write 0.
  void systemInitialisationKeepsTheStockItLeaves() {
    receipt("R1", 1, 10, "getdate() - interval '3 days'");
    receipt("R2", 2, 3, "getdate() - interval '3 days'");
    sale("S1", 1, 2, "getdate()");
    stocktake("K1", {{2, 5}});
    QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "3", "2", "管理员"));
    ScriptedResponder ui;
    QVERIFY(runSystemInitialisation(ui, false, false));  // books, stock and partners stay
    QCOMPARE(scalar("select count(*) from pur_loaddetail").toInt() + scalar("select count(*) from inv_check").toInt(), 0);
    QCOMPARE(live(1), 8);
    QCOMPARE(live(2), 5);
    QCOMPARE(stockMismatches(db::main()), QString());
    QCOMPARE(recalculate(), 0);
    sale("S2", 1, 1, "getdate() - interval '5 days'");
    QCOMPARE(live(1), 7);
    QCOMPARE(stockMismatches(db::main()), QString());
  }

  // Its purpose stays: stock that drifted while the rules were off (a line
  // written at the console, a row edited by hand) is rebuilt from the
  // documents, after the last count.
  void theRecalculationStillRepairsRulesOffDrift() {
    receipt("R1", 1, 10, "getdate()");
    stocktake("K1", {{1, 8}});
    QVERIFY(db_->exec("do $x$ begin perform set_config('zandor.triggers_off', 'on', true); "
                      "insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('S1', 'L', 'C01', 1, '01', getdate() - interval '5 days'); "
                      "insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                      "values ('S1', 1, 1, 2, 1250.5, 0.8, 1); "
                      "update inv_libup set lib = 40 where book_id = 1 and lib_no = 1; end $x$"));
    QCOMPARE(live(1), 40);
    QCOMPARE(recalculate(), 1);
    QCOMPARE(live(1), 6);
    QCOMPARE(recalculate(), 0);
  }

  // The next batch's size follows the last one's time: at most twice as
  // many steps, never more than the largest batch, never none.
  void batchSizeFollowsTheLastBatchsTime_data() {
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("ms");
    QTest::addColumn<int>("next");
    QTest::newRow("quick first step doubles") << 1 << 10.0 << 2;
    QTest::newRow("quick grows to twice") << 4 << 100.0 << 8;
    QTest::newRow("quick stops at the largest batch") << 8 << 100.0 << 10;
    QTest::newRow("on target stays") << 3 << 300.0 << 3;
    QTest::newRow("twice the target halves") << 10 << 600.0 << 5;
    QTest::newRow("very slow falls to one step") << 10 << 6000.0 << 1;
    QTest::newRow("no time measured grows") << 1 << 0.0 << 2;
  }
  void batchSizeFollowsTheLastBatchsTime() {
    QFETCH(int, steps);
    QFETCH(double, ms);
    QFETCH(int, next);
    QCOMPARE(nextStockBatchSteps(steps, ms, 300, 10), next);
  }

  // Whatever sizes the batches take, they follow one another without a gap
  // or an overlap and every drifted row is put right once (a row no
  // document speaks of goes to 0): by id ranges and
  // by a list of books, with batches growing (a generous target) and with
  // every batch kept to one step (a target no batch meets).
  void batchesOfAnySizeCoverEveryBook_data() {
    QTest::addColumn<int>("targetMs");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("batches");
    // the last step, open upwards, holds no book yet and joins the batch before it
    QTest::newRow("ranges, growing") << 100000 << false << "-1..1 2..3 4..-1";
    QTest::newRow("ranges, one step each") << 0 << false << "-1..1 2..2 3..3 4..4 5..5 6..6 7..-1";
    QTest::newRow("listed, growing") << 100000 << true << "1..1 2..3 5..6";
    QTest::newRow("listed, one step each") << 0 << true << "1..1 2..2 3..3 5..5 6..6";
  }
  void batchesOfAnySizeCoverEveryBook() {
    QFETCH(int, targetMs);
    QFETCH(bool, listed);
    QFETCH(QString, batches);
    for (int book = 1; book <= 6; ++book) receipt(QString("R%1").arg(book), book, 1000 + book, "getdate()");
    QVERIFY(db_->exec("do $x$ begin perform set_config('zandor.triggers_off', 'on', true); "
                      "update inv_libup set lib = lib + 7 where book_id between 1 and 6; "
                      "insert into inv_libup (book_id, lib_no, store_no, lib) values (5, 2, '01', 9); end $x$"));
    StockScope scope;
    if (listed) scope.books = QList<int>{6, 1, 3, 2, 5, 1};
    StockRun run;
    run.batchBooks = 3;  // steps of one book, batches of at most three
    run.batchTargetMs = targetMs;
    run.operatorName = "管理员";
    QStringList seen;
    int lastDone = 0, lastTotal = 0;
    run.progress = [&](int done, int total, int first, int last, int) {
      seen << QString("%1..%2").arg(first).arg(last);
      lastDone = done;
      lastTotal = total;
    };
    const RepairResult r = RecalcStock(scope, run);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(seen.join(' '), batches);
    QCOMPARE(lastTotal, lastDone);
    QCOMPARE(r.changed, listed ? 6 : 7);
    QCOMPARE(live(4), listed ? 1011 : 1004);
    QCOMPARE(live(6), 1006);
    QCOMPARE(live(5, 2), 0);  // a row no document speaks of
    QCOMPARE(stockMismatches(db::main()), listed ? QString("4/1/01 live 1011 rule 1004") : QString());
  }

  // A batch holds no more lines than its limit unless one book alone holds
  // more, whatever its books: after light batches the budget has grown, and
  // a band of heavily sold books must still come in batches of few books.
  // Books 3 and 4 have 31 lines each, the others one; steps of three books
  // or two lines, batches of at most 20 lines, a target every batch meets.
  void batchesAreBoundedByTheirLines_data() {
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("batches");
    QTest::newRow("ranges") << false << "-1..2 3..3 4..4 5..-1";
    QTest::newRow("listed") << true << "1..2 3..3 4..4 5..6";
  }
  void batchesAreBoundedByTheirLines() {
    QFETCH(bool, listed);
    QFETCH(QString, batches);
    for (int book = 1; book <= 6; ++book) receipt(QString("R%1").arg(book), book, 100, "getdate()");
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('S1', 'L', 'C01', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                      "select 'S1', g, 3 + g % 2, 1, 10, 0.8, 1 from generate_series(1, 60) g"));
    QVERIFY(db_->exec("do $x$ begin perform set_config('zandor.triggers_off', 'on', true); "
                      "update inv_libup set lib = lib + 7 where book_id between 1 and 6; end $x$"));
    StockScope scope;
    if (listed) scope.books = QList<int>{6, 4, 5, 3, 2, 1};
    StockRun run;
    run.batchBooks = 30;
    run.batchLines = 20;
    run.batchTargetMs = 100000;
    run.operatorName = "管理员";
    QStringList seen;
    qint64 plannedLines = -1;
    run.planned = [&](int, qint64 lines) { plannedLines = lines; };
    run.progress = [&](int, int, int first, int last, int) { seen << QString("%1..%2").arg(first).arg(last); };
    const RepairResult r = RecalcStock(scope, run);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(plannedLines, 66);
    QCOMPARE(seen.join(' '), batches);
    QCOMPARE(r.changed, 6);
    QCOMPARE(live(3), 70);
    QCOMPARE(live(6), 100);
    QCOMPARE(stockMismatches(db::main()), QString());
  }

  // A run is logged before its first batch commits, so a run killed part
  // way leaves a row saying it began; its end row says how far it got.
  void aRecalculationIsLoggedBeforeItsFirstBatch() {
    receipt("R1", 1, 10, "getdate()");
    std::atomic<bool> cancel{false};
    int startedRows = -1;
    StockRun run;
    run.batchBooks = 2;
    run.operatorName = "管理员";
    run.cancel = &cancel;
    run.progress = [&](int done, int, int, int, int) {
      if (done == 1) startedRows = scalar("select count(*) from sys_lognew where order_no like '开始重算库存(%批)'").toInt();
      cancel = true;
    };
    const RepairResult r = RecalcStock({}, run);
    QVERIFY(r.cancelled);
    QCOMPARE(startedRows, 1);
    QCOMPARE(scalar("select count(*) from sys_lognew where order_no like '结束重算库存(1/%批)'").toInt(), 1);
  }
};

QTEST_MAIN(TstStockTruth)
#include "tst_stocktruth.moc"
