#include <QtTest>
#include <random>

#include "foundation/SchemaInstaller.h"
#include "tests/stock/StockFixture.h"

using namespace zandor;
using namespace zandor::test;

namespace {

// Bills used by the cases: receipt R1 (dept 01, warehouse 1), return to
// supplier R2, sale S1, sales return S2, sale S9 of department 02, transfer
// X1 (1 -> 2), rental H1.
const char* kHeaders[] = {
    "insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
    "('R1', 'L', 'P01', 1, '01', '2024-03-01'), ('R2', 'R', 'P01', 1, '01', '2024-03-02'), "
    "('R3', 'O', 'P01', 1, '', '2024-03-03')",
    "insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO) values "
    "('S1', 'L', 'C01', 1, '01'), ('S2', 'R', 'C01', 1, '01'), ('S9', 'L', 'C01', 1, '02')",
    "insert into INV_EXCHMASTER (ORDER_NO, OUTLIB_NO, INLIB_NO, STORE_NO) values ('X1', 1, 2, '01'), ('X2', 2, 2, '01')",
    "insert into SAL_HIREMASTER (ORDER_NO, CTYPE, MEMBER_ID, LIB_NO, STORE_NO) values ('H1', 'L', 'M01', 1, '01'), "
    "('H2', 'R', 'M01', 1, '01')",
};

}  // namespace

class TstStockRules : public QObject {
  Q_OBJECT

  static void runSteps(const TestDatabase& db, const QStringList& steps) {
    for (const char* h : kHeaders) QVERIFY(db.exec(h));
    for (const QString& s : steps) QVERIFY2(db.exec(s), qPrintable(s));
  }

 private Q_SLOTS:
  void movements_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("stock");
    const QString rcv = "insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO) values ";
    const QString sell = "insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO) values ";
    QTest::newRow("receipt") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)"} << "1/1/01=10";
    QTest::newRow("return to supplier") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)", rcv + "('R2', 1, 1, -3, 0.6, 1)"}
                                        << "1/1/01=7";
    QTest::newRow("bill without department books under the highest")
        << QStringList{rcv + "('R3', 1, 1, 4, 0.6, 1)"} << "1/1/02=4";
    QTest::newRow("sale takes stock, row created") << QStringList{sell + "('S1', 1, 1, 4, 0.8, 1)"} << "1/1/01=-4";
    QTest::newRow("sales return puts back") << QStringList{sell + "('S1', 1, 1, 4, 0.8, 1)", sell + "('S2', 1, 1, -2, 0.8, 1)"}
                                            << "1/1/01=-2";
    QTest::newRow("sale moves only its department")
        << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)", sell + "('S9', 1, 1, 3, 0.8, 1)",
                       "delete from SAL_SELLDETAIL where ORDER_NO = 'S9'"}
        << "1/1/01=10";
    QTest::newRow("sale of another department")
        << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)", sell + "('S9', 1, 1, 3, 0.8, 1)"} << "1/1/01=10;1/1/02=-3";
    QTest::newRow("transfer") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)",
                                             "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('X1', 1, 1, 4)"}
                              << "1/1/01=6;1/2/01=4";
    QTest::newRow("transfer within one warehouse") << QStringList{
        "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('X2', 1, 1, 4)"} << "";
    QTest::newRow("transfer swapped") << QStringList{
        "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('X1', 1, 1, 4)",
        "update INV_EXCHDETAIL set OUTLIB_NO = 2, INLIB_NO = 1, NUMBER = 5"} << "1/1/01=5;1/2/01=-5";
    QTest::newRow("transfer deleted") << QStringList{
        "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('X1', 1, 1, 4)",
        "delete from INV_EXCHDETAIL"} << "";
    // one insert, summed per stock row (a zero line makes no row)
    QTest::newRow("one sale, a book on two lines and in two warehouses")
        << QStringList{sell + "('S1', 1, 1, 3, 0.8, 1), ('S1', 2, 1, 2, 0.8, 1), ('S1', 3, 1, -1, 0.8, 2), "
                              "('S1', 4, 2, 0, 0.8, 1)"}
        << "1/1/01=-5;1/2/01=1";
    // one insert of transfer lines, summed per stock row: a book on two
    // lines, a line that names its own warehouses (the other way), a zero
    // line, a line within one warehouse, a row made by the transfer
    const QString xfer = "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, OUTLIB_NO, INLIB_NO) values "
                         "('X1', 1, 2, 2, null, null), ('X1', 2, 1, 3, null, null), ('X1', 3, 1, 2, null, null), "
                         "('X1', 4, 2, 5, 2, 1), ('X1', 5, 3, 0, null, null)";
    QTest::newRow("one transfer, books on several lines both ways")
        << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)",
                       xfer + ", ('X2', 1, 3, 4, null, null)"}
        << "1/1/01=5;1/2/01=5;2/1/01=3;2/2/01=-3";
    // deleted in one statement: each existing row gets back what the lines
    // moved; a row gone meanwhile is not made again
    QTest::newRow("transfer deleted whole, a row gone meanwhile")
        << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)", xfer,
                       "delete from INV_LIBUP where BOOK_ID = 2 and LIB_NO = 2",
                       "delete from INV_EXCHDETAIL where ORDER_NO = 'X1'"}
        << "1/1/01=10";
    QTest::newRow("sale quantity edited") << QStringList{sell + "('S1', 1, 1, 3, 0.8, 1)",
                                                         "update SAL_SELLDETAIL set NUMBER = 5"} << "1/1/01=-5";
    QTest::newRow("sale book changed") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1), ('R1', 2, 2, 10, 0.6, 1)",
                                                      sell + "('S1', 1, 1, 3, 0.8, 1)",
                                                      "update SAL_SELLDETAIL set BOOK_ID = 2"}
                                       << "1/1/01=10;2/1/01=7";
    QTest::newRow("sale warehouse changed") << QStringList{sell + "('S1', 1, 1, 3, 0.8, 1)",
                                                           "update SAL_SELLDETAIL set LIB_NO = 2, NUMBER = 2"}
                                            << "1/2/01=-2";
    QTest::newRow("receipt warehouse changed") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)",
                                                              "update PUR_LOADDETAIL set LIB_NO = 2, NUMBER = 8"}
                                               << "1/2/01=8";
    QTest::newRow("receipt book changed") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)",
                                                         "update PUR_LOADDETAIL set BOOK_ID = 3"} << "3/1/01=10";
    QTest::newRow("receipt deleted") << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1)", "delete from PUR_LOADDETAIL"} << "";
    QTest::newRow("sale deleted") << QStringList{sell + "('S1', 1, 1, 3, 0.8, 1)", "delete from SAL_SELLDETAIL"} << "";
    QTest::newRow("several lines in one statement")
        << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1), ('R1', 2, 2, 5, 0.6, 1), ('R1', 3, 1, 1, 0.6, 2)",
                       "update PUR_LOADDETAIL set NUMBER = NUMBER + 1",
                       sell + "('S1', 1, 1, 2, 0.8, 1), ('S1', 2, 2, 2, 0.8, 1)",
                       "delete from SAL_SELLDETAIL where BOOK_ID = 2"}
        << "1/1/01=9;1/2/01=2;2/1/01=6";
    // a bill's lines deleted in one statement give back per stock row what
    // each line took; a missing row is not made by a give-back
    QTest::newRow("sale deleted whole: a book on two lines, a return line, two warehouses")
        << QStringList{rcv + "('R1', 1, 1, 10, 0.6, 1), ('R1', 2, 2, 10, 0.6, 1)",
                       sell + "('S1', 1, 1, 3, 0.8, 1), ('S1', 2, 2, 4, 0.8, 1), ('S1', 3, 1, 2, 0.8, 1), "
                              "('S1', 4, 2, -1, 0.8, 1), ('S1', 5, 1, 1, 0.8, 2)",
                       "delete from INV_LIBUP where BOOK_ID = 1 and LIB_NO = 2",
                       "delete from SAL_SELLDETAIL where ORDER_NO = 'S1'"}
        << "1/1/01=10;2/1/01=10";
    QTest::newRow("sale cut short: two of four lines deleted together")
        << QStringList{sell + "('S1', 1, 1, 3, 0.8, 1), ('S1', 2, 1, 2, 0.8, 1), ('S1', 3, 2, -2, 0.8, 1), "
                              "('S1', 4, 2, 5, 0.8, 1)",
                       "delete from SAL_SELLDETAIL where SEQ_NO in (2, 3)"}
        << "1/1/01=-3;2/1/01=-5";
    QTest::newRow("header deleted before its lines")
        << QStringList{sell + "('S9', 1, 1, 3, 0.8, 1)", "delete from SAL_SELLMASTER where ORDER_NO = 'S9'",
                       "delete from SAL_SELLDETAIL"}
        << "";
    QTest::newRow("rental and return") << QStringList{
        "insert into SAL_HIREDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('H1', 1, 1, 1), ('H1', 2, 2, 1)",
        "insert into SAL_HIREDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('H2', 1, 1, -1)"}
                                       << "2/1/01=-1";
    QTest::newRow("switched off for the session") << QStringList{
        "select zandor_disable_trigger('TR_SELLDETAIL_INS')", sell + "('S1', 1, 1, 3, 0.8, 1)", "select en_tr()",
        sell + "('S1', 2, 1, 1, 0.8, 1)"} << "1/1/01=-1";
  }

  void movements() {
    QFETCH(QStringList, steps);
    QFETCH(QString, stock);
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, steps);
    QCOMPARE(stockText(db.db()), stock);
    QCOMPARE(duplicateStockRows(db), 0);
    if (!QString(QTest::currentDataTag()).startsWith("switched off")) QCOMPARE(stockMismatches(db.db()), QString());
  }

  // Two transfers whose lines name the same books in opposite orders, both
  // held up by a session holding book 2: the rule locks a statement's books
  // in key order, so both go through once it lets go. (Line by line, the
  // second would hold book 1 and wait for book 2 while the first, given
  // book 2, waited for book 1.)
  void transfersInOppositeOrdersQueue() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {"insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO) values "
                  "('R1', 1, 1, 10, 0.6, 1), ('R1', 2, 2, 10, 0.6, 1)"});
    QVERIFY(db.exec("select pg_advisory_lock(4302)"));
    RacingSession holder(db, {"update BAS_BOOKINFO set PRICE = PRICE where BOOK_ID = 2",
                              "select pg_advisory_xact_lock(4301)", "select pg_advisory_xact_lock(4302)"});
    QVERIFY(holder.waitUntilHolding(4301));
    const QString xfer = "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ";
    RacingSession first(db, {xfer + "('X1', 1, 2, 1), ('X1', 2, 1, 1)"});
    QVERIFY(first.waitUntilBlocked());
    RacingSession second(db, {xfer + "('X1', 3, 1, 2), ('X1', 4, 2, 2)"});
    QVERIFY(second.waitUntilBlocked());
    QVERIFY(db.exec("select pg_advisory_unlock(4302)"));
    QCOMPARE(holder.finish(), QString());
    QCOMPARE(first.finish(), QString());
    QCOMPARE(second.finish(), QString());
    QCOMPARE(stockText(db.db()), QString("1/1/01=7;1/2/01=3;2/1/01=7;2/2/01=3"));
    QCOMPARE(stockMismatches(db.db()), QString());
  }

  // The receipt-line change rule: position, discounts, main supplier, last
  // receipt date, and the order write-offs.
  void receiptLineChange() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {});
    QVERIFY(db.exec("insert into PUR_ORDERMASTER (ORDER_NO, CLIENT_ID) values ('PO1', 'P01'), ('PO2', 'P01')"));
    QVERIFY(db.exec("insert into PUR_ORDERDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values "
                    "('PO1', 1, 1, 20), ('PO2', 1, 1, 20), ('PO2', 2, 2, 20)"));
    QVERIFY(db.exec("insert into SAL_ORDERMASTER (ORDER_NO, CLIENT_ID) values ('CO1', 'C01')"));
    QVERIFY(db.exec("insert into SAL_ORDERDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, INQTY, PURNO) values "
                    "('CO1', 1, 1, 5, 4, 'R1')"));
    QVERIFY(db.exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO, FSTR1) "
                    "values ('R1', 1, 1, 4, 0.6, 1, 'PO1')"));
    QCOMPARE(db.scalar("select INQTY from PUR_ORDERDETAIL where ORDER_NO = 'PO1'").toInt(), 4);
    QCOMPARE(db.scalar("select FTIME1::date::text from BAS_BOOKINFO where BOOK_ID = 1").toString(), QString("2024-03-01"));
    QCOMPARE(db.scalar("select CLIENT_ID from BAS_BOOKINFO where BOOK_ID = 1").toString(), QString("P01"));

    // only remark, position and discount: stock stays, the rest is rewritten
    QVERIFY(db.exec("update PUR_LOADDETAIL set DREMARK = 'x', LIB_POSITION = 'A-3', DISCOUNT = 0.55"));
    QCOMPARE(stockText(db.db()), QString("1/1/01=4"));
    QCOMPARE(db.scalar("select LIB_POSITION from INV_LIBUP where BOOK_ID = 1").toString(), QString("A-3"));
    QCOMPARE(db.scalar("select DISCOUNT from INV_LIBUP where BOOK_ID = 1").toDouble(), 0.55);
    QCOMPARE(db.scalar("select DISTRIB_DISCOUNT from BAS_BOOKINFO where BOOK_ID = 1").toDouble(), 0.55);
    QCOMPARE(db.scalar("select INQTY from SAL_ORDERDETAIL").toInt(), 4);  // quantity unchanged

    // quantity and order changed: write-offs follow
    QVERIFY(db.exec("update PUR_LOADDETAIL set NUMBER = 6, FSTR1 = 'PO2'"));
    QCOMPARE(db.scalar("select INQTY from PUR_ORDERDETAIL where ORDER_NO = 'PO1'").toInt(), 0);
    QCOMPARE(db.scalar("select INQTY from PUR_ORDERDETAIL where ORDER_NO = 'PO2' and BOOK_ID = 1").toInt(), 6);
    QCOMPARE(db.scalar("select INQTY from SAL_ORDERDETAIL").toInt(), 6);
    QVERIFY(db.exec("update PUR_LOADDETAIL set BOOK_ID = 2"));
    QCOMPARE(db.scalar("select INQTY from PUR_ORDERDETAIL where ORDER_NO = 'PO2' and BOOK_ID = 1").toInt(), 0);
    QCOMPARE(db.scalar("select INQTY from PUR_ORDERDETAIL where ORDER_NO = 'PO2' and BOOK_ID = 2").toInt(), 6);
    QVERIFY(db.exec("delete from PUR_LOADDETAIL"));
    QCOMPARE(db.scalar("select sum(INQTY) from PUR_ORDERDETAIL").toInt(), 0);
    QCOMPARE(stockText(db.db()), QString());

    // returns never touch supplier, cost discount or receipt date; dates only move forward
    QVERIFY(db.exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO) "
                    "values ('R2', 1, 3, -1, 0.3, 1)"));
    QVERIFY(db.exec("update PUR_LOADDETAIL set NUMBER = -2"));
    QVERIFY(db.scalar("select CLIENT_ID is null from BAS_BOOKINFO where BOOK_ID = 3").toBool());
    QCOMPARE(db.scalar("select DISCOUNT from INV_LIBUP where BOOK_ID = 3").toDouble(), 0.65);
    QVERIFY(db.exec("update PUR_LOADMASTER set ORDER_DATE = '2023-01-01' where ORDER_NO = 'R1'"));
    QVERIFY(db.exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO) "
                    "values ('R1', 5, 1, 1, 0.6, 1)"));
    QCOMPARE(db.scalar("select FTIME1::date::text from BAS_BOOKINFO where BOOK_ID = 1").toString(), QString("2024-03-01"));
  }

  // A bill's lines written in one statement leave stock and catalogue as
  // the same lines written one after another: quantities add up, the last
  // line of a book leaves its discounts and shelf position, the receipt
  // date marks the first line's row.
  void receiptLinesInOneStatementAsOneByOne() {
    const QStringList lines = {"('R1', 1, 1, 4, 0.6, 1, 'A')", "('R1', 2, 1, 3, 0.5, 2, null)",
                               "('R1', 3, 2, 5, 0.4, 1, 'B')", "('R1', 4, 1, 2, 0.55, 1, 'C')",
                               "('R3', 1, 3, 1, 0.3, 1, null)", "('R2', 1, 2, -1, 0.7, 1, null)"};
    const QString rcv = "insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO, LIB_POSITION) "
                        "values ";
    auto state = [](const TestDatabase& db) {
      return db.scalar("select string_agg(BOOK_ID || '/' || LIB_NO || '/' || STORE_NO || '=' || LIB || ' ' || "
                       "coalesce(LIB_POSITION, '-') || ' ' || coalesce(DISCOUNT::text, '-') || ' ' || "
                       "coalesce(STS_TIME::date::text, '-'), ', ' order by BOOK_ID, LIB_NO, STORE_NO) from INV_LIBUP")
                 .toString() +
             " | " +
             db.scalar("select string_agg(BOOK_ID || ' ' || coalesce(DISTRIB_DISCOUNT::text, '-') || ' ' || "
                       "coalesce(CLIENT_ID, '-') || ' ' || coalesce(FTIME1::date::text, '-'), ', ' order by BOOK_ID) "
                       "from BAS_BOOKINFO")
                 .toString();
    };
    TestDatabase together, oneByOne("one_by_one");
    QVERIFY(together.ok() && oneByOne.ok());
    QVERIFY(seedStockWorld(together) && seedStockWorld(oneByOne));
    runSteps(together, {rcv + lines.join(", ")});
    QStringList each;
    for (const QString& l : lines) each << rcv + l;
    runSteps(oneByOne, each);
    QCOMPARE(state(together), state(oneByOne));
    QVERIFY2(state(together).contains("1/1/01=6 C 0.5500 2024-03-01"), qPrintable(state(together)));
    QCOMPARE(stockMismatches(together.db()), QString());
  }

  // The last sale of each book after one insert of several bills' lines:
  // the latest date of the sales and retail bills selling it, never moved
  // back; returns, outbound bills and return lines leave it.
  void lastSaleOfLinesInOneStatement() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    QVERIFY(db.exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                    "('L1', 'L', 'C01', 1, '01', '2025-09-01 10:00'), ('T1', 'T', 'C01', 2, '01', '2025-10-01 09:00'), "
                    "('B1', 'R', 'C01', 1, '01', '2025-12-01'), ('O1', 'O', 'C01', 1, '01', '2025-12-01'), "
                    "('N1', 'L', 'C01', null, '01', '2025-11-01')"));
    QVERIFY(db.exec("update BAS_BOOKINFO set STS_TIME = case BOOK_ID when 2 then timestamp '2025-06-01' "
                    "when 3 then timestamp '2026-01-01' end"));
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                    "('L1', 1, 1, 2, 1200, 0.8, 1), ('L1', 2, 1, 1, 1200, 0.8, 1), ('T1', 1, 1, 1, 1200, 1, 2), "
                    "('L1', 3, 2, 3, 1500, 0.8, 1), ('L1', 4, 3, 1, 1500, 0.8, 1), ('L1', 5, 4, -1, 1500, 0.8, 1), "
                    "('B1', 1, 5, 1, 1500, 0.8, 1), ('O1', 1, 5, 2, 1500, 0.8, 1), ('N1', 1, 6, 1, 1500, 0.8, null)"));
    QCOMPARE(db.scalar("select string_agg(BOOK_ID || '=' || coalesce(to_char(STS_TIME, 'YYYY-MM-DD HH24:MI'), '-'), ' ' "
                       "order by BOOK_ID) from BAS_BOOKINFO")
                 .toString(),
             QString("1=2025-10-01 09:00 2=2025-09-01 10:00 3=2026-01-01 00:00 4=- 5=- 6=2025-11-01 00:00"));
    // a back-dated bill leaves what a later one set
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                    "('L1', 6, 1, 1, 1200, 0.8, 1), ('L1', 7, 4, 1, 1500, 0.8, 1)"));
    QCOMPARE(db.scalar("select string_agg(BOOK_ID || '=' || to_char(STS_TIME, 'YYYY-MM-DD'), ' ' order by BOOK_ID) "
                       "from BAS_BOOKINFO where BOOK_ID in (1, 4)")
                 .toString(),
             QString("1=2025-10-01 4=2025-09-01"));
    QCOMPARE(stockMismatches(db.db()), QString());
  }

  // A first load of many lines in one statement into a trading history
  // analysed while empty (a new database, a site's first exchange): the
  // history is looked up once for the statement, not once per line beside
  // the rows being written (which made such a load quadratic). A row already
  // there for one of a later statement's lines stays as it was.
  void tradeHistoryOfAFirstLoadLookedUpOnce() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {});
    QVERIFY(db.exec("truncate TRADE_HISTORY"));
    QVERIFY(db.exec("analyze TRADE_HISTORY"));
    const QString lines = "insert into SAL_SELLDETAIL (SELF_ADDID, ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, "
                          "LIB_NO) select g, case when g % 2 = 0 then 'S1' else 'S2' end, g, 1 + g % 3, 1 + g % 4, "
                          "1200 + g, 0.8, 1 from generate_series(?::int, ?::int) g";
    // (the transaction's counts may still hold this session's earlier ones,
    // passed on to the server's totals at most once a second: counted from
    // the transaction's start)
    const QString scanned = "select seq_scan + coalesce(idx_scan, 0) from pg_stat_xact_user_tables "
                            "where relname = 'trade_history'";
    QVERIFY(db.exec("begin"));
    const int before = db.scalar(scanned).toInt();
    QVERIFY(db.exec(lines, {100001, 100600}));
    const int scans = db.scalar(scanned).toInt() - before;
    QVERIFY(db.exec("commit"));
    // a few lookups for the statement, against one for each of the 600 lines
    QVERIFY2(scans < 20, qPrintable(QString::number(scans)));
    QVERIFY(db.exec("insert into TRADE_HISTORY (SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, DISCOUNT) "
                    "values ('S', 100700, 'S1', 1, 'C01', 'L', 0.5)"));
    QVERIFY(db.exec(lines, {100601, 100800}));
    QCOMPARE(db.scalar("select count(*) from TRADE_HISTORY where SIDE = 'S' and LINE_ID between 100001 and 100800")
                 .toInt(),
             800);
    QCOMPARE(db.scalar("select DISCOUNT from TRADE_HISTORY where SIDE = 'S' and LINE_ID = 100700").toString(),
             QString("0.5"));
    QCOMPARE(db.scalar("select count(*) from TRADE_HISTORY h join SAL_SELLDETAIL l on l.SELF_ADDID = h.LINE_ID "
                       "join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO where h.SIDE = 'S' and h.LINE_ID <> 100700 "
                       "and (h.ORDER_NO, h.BOOK_ID, h.CLIENT_ID, h.CTYPE, h.DISCOUNT) = "
                       "(l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, l.DISCOUNT)")
                 .toInt(),
             799);
  }

  // A rule reads its statement once per session, and with it the number of
  // lines of that first call: after a bill of thousands of lines was
  // deleted, a one-line delete in the same session must still reach its
  // stock row and history row by their keys, not read the tables whole.
  void oneLineDeleteAfterALargeOneReadsNoTableWhole() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {});
    QVERIFY(db.exec("select dis_tr()"));
    QVERIFY(db.exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) "
                    "select g, '978' || lpad(g::text, 10, '0'), '书' || g, 10, '01' from generate_series(1001, 9000) g"));
    QVERIFY(db.exec("select en_tr()"));
    QVERIFY(db.exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, STS, TRANS_FLAG) "
                    "select g, 1, '01', 20, 0.6, '0', '0' from generate_series(1001, 9000) g"));
    QVERIFY(db.exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO) "
                    "values ('SB', 'L', 'C01', 1, '01')"));
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, STORE_NO) "
                    "select 'SB', g, g, 1, 10, 0.8, 1, '01' from generate_series(1001, 9000) g"));
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO, STORE_NO) "
                    "values ('S1', 1, 1001, 1, 10, 0.8, 1, '01')"));
    QVERIFY(db.exec("analyze INV_LIBUP, TRADE_HISTORY, SAL_SELLDETAIL, SAL_SELLMASTER, BAS_BOOKINFO"));
    QVERIFY(db.exec("begin"));
    QVERIFY(db.exec("delete from SAL_SELLDETAIL where ORDER_NO = 'SB'"));
    QVERIFY(db.exec("rollback"));
    // (the transaction's counts may still hold the large delete's scans,
    // passed on to the server's totals at most once a second: compared with
    // what they were at the transaction's start)
    const QString scanned = "select relname || ' ' || seq_scan from pg_stat_xact_user_tables "
                            "where relname in ('inv_libup', 'trade_history') order by 1";
    QVERIFY(db.exec("begin"));
    const QString before = db.rows(scanned);
    QVERIFY(db.exec("delete from SAL_SELLDETAIL where ORDER_NO = 'S1'"));
    const QString after = db.rows(scanned);
    // (both bills sold one copy of it)
    QCOMPARE(db.scalar("select LIB from INV_LIBUP where BOOK_ID = 1001 and LIB_NO = 1").toInt(), 19);
    QVERIFY(db.exec("rollback"));
    QCOMPARE(after, before);
  }

  void customerOrderDelivery() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {});
    QVERIFY(db.exec("insert into SAL_ORDERMASTER (ORDER_NO, CLIENT_ID) values ('CO1', 'C01'), ('CO2', 'C01')"));
    QVERIFY(db.exec("insert into SAL_ORDERDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('CO1', 1, 1, 5), ('CO2', 1, 1, 5)"));
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO, FSTR1) values ('S1', 1, 1, 3, 1, 'CO1')"));
    QCOMPARE(db.scalar("select OUTQTY from SAL_ORDERDETAIL where ORDER_NO = 'CO1'").toInt(), 3);
    QVERIFY(db.exec("update SAL_SELLDETAIL set FSTR1 = 'CO2', NUMBER = 4"));
    QCOMPARE(db.scalar("select OUTQTY from SAL_ORDERDETAIL where ORDER_NO = 'CO1'").toInt(), 0);
    QCOMPARE(db.scalar("select OUTQTY from SAL_ORDERDETAIL where ORDER_NO = 'CO2'").toInt(), 4);
    QVERIFY(db.exec("delete from SAL_SELLDETAIL"));
    QCOMPARE(db.scalar("select OUTQTY from SAL_ORDERDETAIL where ORDER_NO = 'CO2'").toInt(), 0);
    QCOMPARE(db.scalar("select count(*) from SYS_LOGNEW where OP_TYPE = '删除销售明细' and ORDER_NO = '1' and OP_NAME = '4'").toInt(), 1);
    // a line whose warehouse has no stock row changes no stock, but is logged
    QVERIFY(db.exec("select zandor_disable_trigger('TR_SELLDETAIL_INS')"));
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO) values ('S1', 2, 5, 2, 3)"));
    QVERIFY(db.exec("select en_tr()"));
    QVERIFY(db.exec("delete from SAL_SELLDETAIL"));
    QCOMPARE(db.scalar("select count(*) from INV_LIBUP where BOOK_ID = 5").toInt(), 0);
    QCOMPARE(db.scalar("select count(*) from SYS_LOGNEW where OP_TYPE = '删除销售明细' and ORDER_NO = '5'").toInt(), 1);
  }

  void stockProcedures() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {});
    // the lowest discount of the book's rows; 0.65 when that is 0
    QVERIFY(db.exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, DISCOUNT) values (1, 1, '01', 0), (2, 1, '01', 0.5), (2, 2, '01', 0.7)"));
    QVERIFY(db.exec("select INS_INVLIBUP1('1', '02', '1'), INS_INVLIBUP1('2', '02', '1'), INS_INVLIBUPEW('2', '02', '2')"));
    QCOMPARE(db.scalar("select DISCOUNT from INV_LIBUP where BOOK_ID = 1 and STORE_NO = '02'").toDouble(), 0.65);
    QCOMPARE(db.scalar("select DISCOUNT from INV_LIBUP where BOOK_ID = 2 and LIB_NO = 1 and STORE_NO = '02'").toDouble(), 0.5);
    QCOMPARE(db.scalar("select DISCOUNT from INV_LIBUP where BOOK_ID = 2 and LIB_NO = 2 and STORE_NO = '02'").toDouble(), 0.65);
    QVERIFY(db.exec("select INS_INVLIBUP1('2', '02', '1')"));  // existing row: nothing
    QCOMPARE(db.scalar("select count(*) from INV_LIBUP where BOOK_ID = 2").toInt(), 4);
    QVERIFY(db.exec("select INS_INVLIBUP('3', '01')"));
    QCOMPARE(db.scalar("select count(*) from INV_LIBUP where BOOK_ID = 3 and STORE_NO = '01'").toInt(), 3);

    // discount re-read: none found changes nothing; else the warehouse's, else any warehouse's
    QVERIFY(db.exec("select REGET_INVDISCOUNT('2', 1)"));
    QCOMPARE(db.scalar("select count(*) from INV_LIBUP where BOOK_ID = 2 and DISCOUNT = 0.5").toInt(), 2);
    QVERIFY(db.exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, DISCOUNT, LIB_NO) values "
                    "('R2', 1, 2, -1, 0.45, 2), ('R2', 2, 2, -1, 0.42, 2)"));
    QVERIFY(db.exec("update INV_LIBUP set DISCOUNT = 0.9 where BOOK_ID = 2"));
    QVERIFY(db.exec("select REGET_INVDISCOUNT('2', 1)"));
    QCOMPARE(db.scalar("select count(*) from INV_LIBUP where BOOK_ID = 2 and DISCOUNT = 0.42").toInt(), 4);

    // transfer procedures move one department's rows
    QVERIFY(db.exec("select spCalLibINVEXCH(4, 3, 2::smallint, 1::smallint, '01')"));
    QVERIFY(db.exec("select spCalLibINVEXCH(4, 3, 1::smallint, 1::smallint, '01')"));
    QCOMPARE(stockText(db.db()).split(';').filter("4/").join(';'), QString("4/1/01=-3;4/2/01=3"));
  }

  // The rule restarts from the latest booked count.
  void recalcStartsAtLastCount() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    runSteps(db, {});
    QVERIFY(db.exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO) values ('R1', 1, 1, 10, 1)"));
    // booked in this order (a count is a snapshot at its booking), K2 still open
    QVERIFY(db.exec("insert into INV_CHECK (ORDER_NO, LIB_NO, STORE_NO, ORDER_DATE, INVDATE, INVFLAG) values "
                    "('K0', 1, '01', '2024-02-01', '2024-02-01', '1')"));
    QVERIFY(db.exec("insert into INV_CHECK (ORDER_NO, LIB_NO, STORE_NO, ORDER_DATE, INVDATE, INVFLAG) values "
                    "('K1', 1, '01', '2024-03-05', '2024-03-05 10:00', '1'), ('K2', 1, '01', '2024-03-06', null, '0')"));
    QVERIFY(db.exec("insert into INV_CHECKDETAIL1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values "
                    "('K1', 1, 1, 5), ('K1', 2, 1, 2), ('K0', 1, 1, 50), ('K2', 1, 1, 99)"));
    QVERIFY(db.exec("update SAL_SELLMASTER set ORDER_DATE = '2024-03-07' where ORDER_NO = 'S1'"));
    QVERIFY(db.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO) values ('S1', 1, 1, 3, 1)"));
    QCOMPARE(recalcText(db.db()), QString("1/1/01=4"));  // 5 + 2 counted, minus 3 sold after
  }

  void schemaAppliesTwice() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));  // with the catalogue present, the catalogue views are built too
    QString err;
    QVERIFY2(SchemaInstaller::apply(db.db(), &err), qPrintable(err));
    QVERIFY2(SchemaInstaller::apply(db.db(), &err), qPrintable(err));
    for (const char* v : {"VWBOOKINFO", "VIEW_INV_LIBUP", "VIEW_INV_LIBUPCLIB2", "VIEW_INV_LIBUPCLIB3", "VWPUR_LOADDETAIL",
                          "VWSAL_SELLDETAIL", "VWINV_EXCHDETAIL", "VWINV_EXCHDETAIL1", "VWPUR_ORDERDETAILD",
                          "VWSAL_ORDERDETAILD_PUR", "VWSALORDERDETAIL", "VWPURORDERDETAIL", "VWSAL_SELLDETAILD"})
      QVERIFY2(db.exec(QString("select * from %1 limit 1").arg(v)), v);
  }

  // A seeded random mix of bills, edits and deletes across kinds,
  // warehouses and departments; afterwards live stock equals the rule and
  // every client's and member's totals equal the sums over their bills.
  void randomHistoryKeepsInvariants() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(seedStockWorld(db));
    // the walk lends a title to a member twice; the rental desk's one-copy
    // rule is not what it is about
    QVERIFY(db.exec("select set_config('zandor.off.tr_hiredetail_onecopy', 'on', false)"));
    std::mt19937 rng(20240607);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QStringList depts{"01", "02", ""};
    const QStringList clients{"C01", "C02", "C03"};
    struct Kind { const char* master; const char* detail; const char* ctype; int sign; };
    const Kind kinds[] = {{"PUR_LOADMASTER", "PUR_LOADDETAIL", "L", 1}, {"PUR_LOADMASTER", "PUR_LOADDETAIL", "R", -1},
                          {"PUR_LOADMASTER", "PUR_LOADDETAIL", "O", 1}, {"SAL_SELLMASTER", "SAL_SELLDETAIL", "L", 1},
                          {"SAL_SELLMASTER", "SAL_SELLDETAIL", "R", -1}, {"SAL_SELLMASTER", "SAL_SELLDETAIL", "T", 1},
                          {"SAL_SELLMASTER", "SAL_SELLDETAIL", "O", 1}, {"SAL_HIREMASTER", "SAL_HIREDETAIL", "L", 1},
                          {"SAL_HIREMASTER", "SAL_HIREDETAIL", "R", -1}, {"INV_EXCHMASTER", "INV_EXCHDETAIL", "", 1}};
    const QStringList detailTables{"PUR_LOADDETAIL", "SAL_SELLDETAIL", "SAL_HIREDETAIL", "INV_EXCHDETAIL"};
    int bills = 0;
    // A step whose points the member no longer holds is refused whole, as
    // at a till, and the walk goes on from what stands: 0 done, 1 refused
    // for the member's points, -1 failed.
    auto tryStep = [&](const QString& sql, const QVariantList& params) {
      QSqlQuery q(db.db());
      q.prepare(sql);
      for (const QVariant& v : params) q.addBindValue(v);
      if (q.exec()) return 0;
      if (q.lastError().databaseText().contains(QStringLiteral("会员积分不足"))) return 1;
      qWarning() << q.lastError().text();
      return -1;
    };
    auto walk = [&](const QString& sql, const QVariantList& params = {}) { return tryStep(sql, params) >= 0; };
    for (int step = 0; step < 400; ++step) {
      const int op = pick(0, 9);
      if (op <= 3 || bills < 5) {  // a new bill with 1-4 lines
        const Kind& k = kinds[pick(0, 9)];
        const QString no = QString("B%1").arg(++bills);
        const QString dept = depts[pick(0, 2)];
        const double money = pick(-5000, 50000) / 100.0 * k.sign;
        const int made = tryStep(QString("insert into %1 (ORDER_NO, CTYPE, CLIENT_ID, MEMBER_ID, LIB_NO, STORE_NO, MONEY_S, "
                                "OTHER_FEE, PAID) values (?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(k.master),
                        {no, k.ctype, QString(k.ctype) == "T" ? "1" : clients[pick(0, 2)], pick(0, 1) ? "M01" : "M02",
                         pick(1, 3), dept, money, pick(0, 300) / 100.0, pick(0, 1) ? 0.0 : money / 2});
        QVERIFY(made >= 0);
        if (made == 1) continue;
        if (QString(k.master) == "INV_EXCHMASTER")
          QVERIFY(walk("update INV_EXCHMASTER set OUTLIB_NO = ?, INLIB_NO = ? where ORDER_NO = ?", {pick(1, 3), pick(1, 3), no}));
        const int lines = pick(1, 4);
        for (int l = 1; l <= lines; ++l)
          QVERIFY(walk(QString("insert into %1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO) values (?, ?, ?, ?, ?)")
                              .arg(k.detail),
                          {no, l, pick(1, 6), pick(1, 9) * k.sign, pick(0, 3) ? QVariant(pick(1, 3)) : QVariant()}));
      } else if (op <= 6) {  // edit lines: quantity, book, warehouse, or transfer sides
        const QString t = detailTables[pick(0, 3)];
        QString set = t == "INV_EXCHDETAIL" && pick(0, 1) ? "OUTLIB_NO = ?, INLIB_NO = ?, NUMBER = NUMBER + 0"
                                                          : "BOOK_ID = ?, LIB_NO = ?, NUMBER = NUMBER + 1";
        if ((t == "PUR_LOADDETAIL" || t == "SAL_SELLDETAIL") && pick(0, 2) == 0)
          set = "DISCOUNT = ? / 10.0, LIB_NO = coalesce(LIB_NO, ?)";
        QVERIFY(walk(QString("update %1 set %2 where SELF_ADDID in (select SELF_ADDID from %1 order by random() limit ?)")
                            .arg(t, set),
                        {pick(1, 6), pick(1, 3), pick(1, 3)}));
      } else if (op == 7) {  // delete some lines
        const QString t = detailTables[pick(0, 3)];
        QVERIFY(walk(QString("delete from %1 where SELF_ADDID in (select SELF_ADDID from %1 order by random() limit ?)").arg(t),
                        {pick(1, 2)}));
      } else if (op == 8) {  // edit a sales header: client, amounts, kind
        QVERIFY(walk("update SAL_SELLMASTER set CLIENT_ID = ?, MONEY_S = MONEY_S + ?, PAID = PAID + ?, "
                        "MEMBER_ID = case when MEMBER_ID = 'M01' then 'M02' else 'M01' end "
                        "where ORDER_NO in (select ORDER_NO from SAL_SELLMASTER order by random() limit 2)",
                        {clients[pick(0, 2)], pick(-1000, 1000) / 100.0, pick(0, 500) / 100.0}));
        // a receipt's supplier or date changed, a sale archived under its digit
        QVERIFY(walk("update PUR_LOADMASTER set CLIENT_ID = ?, ORDER_DATE = ORDER_DATE - interval '1 day' "
                        "where ORDER_NO in (select ORDER_NO from PUR_LOADMASTER order by random() limit 1)",
                        {pick(0, 1) ? "P01" : "P02"}));
        QVERIFY(walk("update SAL_SELLMASTER set CTYPE = '2' where CTYPE = 'L' and ORDER_NO in "
                        "(select ORDER_NO from SAL_SELLMASTER order by random() limit 1)"));
      } else {  // delete a whole bill, header first or lines first; or settle part of a sale
        const int which = pick(0, 2);
        if (which == 0) {
          QVERIFY(walk("delete from SAL_SELLMASTER where ORDER_NO = (select ORDER_NO from SAL_SELLMASTER order by random() limit 1)"));
        } else if (which == 1) {
          const QString no = db.scalar("select ORDER_NO from PUR_LOADMASTER order by random() limit 1").toString();
          QVERIFY(walk("delete from PUR_LOADDETAIL where ORDER_NO = ?", {no}));
          QVERIFY(walk("delete from PUR_LOADMASTER where ORDER_NO = ?", {no}));
        } else {
          QVERIFY(walk("insert into ARP_RECE (BILLNO, CUSTNO) values (?, 'C01') on conflict do nothing", {QString("SK%1").arg(step)}));
          QVERIFY(walk("insert into ARP_RECEDETAIL (BILLNO, OUTNO, PAID) select ?, ORDER_NO, ? from SAL_SELLMASTER "
                          "order by random() limit 1", {QString("SK%1").arg(step), pick(1, 9000) / 100.0}));
          QVERIFY(walk("delete from ARP_RECEDETAIL where SELF_ADDID in (select SELF_ADDID from ARP_RECEDETAIL "
                          "order by random() limit ?)", {pick(0, 1)}));
        }
      }
    }
    QVERIFY(db.scalar("select count(*) from SAL_SELLDETAIL").toInt() > 20);
    QCOMPARE(stockMismatches(db.db()), QString());
    // the trade history the scan's discount reads is the lines with their bills
    const QString lines =
        "select * from (select 'S', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, l.DISCOUNT "
        "from SAL_SELLDETAIL l join SAL_SELLMASTER b on b.ORDER_NO = l.ORDER_NO where l.BOOK_ID is not null "
        "union all select 'P', l.SELF_ADDID, l.ORDER_NO, l.BOOK_ID, b.CLIENT_ID, b.CTYPE, b.ORDER_DATE, l.DISCOUNT "
        "from PUR_LOADDETAIL l join PUR_LOADMASTER b on b.ORDER_NO = l.ORDER_NO where l.BOOK_ID is not null) t";
    const QString kept = "select SIDE, LINE_ID, ORDER_NO, BOOK_ID, CLIENT_ID, CTYPE, ORDER_DATE, DISCOUNT from TRADE_HISTORY";
    QVERIFY(db.scalar("select count(*) from TRADE_HISTORY").toInt() > 40);
    QCOMPARE(db.scalar("select count(*) from ((" + lines + " except all " + kept + ") union all (" + kept +
                       " except all " + lines + ")) d").toInt(), 0);
    QCOMPARE(duplicateStockRows(db), 0);
    QCOMPARE(db.scalar("select count(*) from BAS_CLIENT c where FFLOAT3 <> coalesce((select sum(MONEY_S + OTHER_FEE) "
                       "from SAL_SELLMASTER where CLIENT_ID = c.CLIENT_NO and CTYPE not in ('T', '4')), 0) "
                       "or FFLOAT4 <> coalesce((select sum(MONEY_S + OTHER_FEE - PAID) from SAL_SELLMASTER "
                       "where CLIENT_ID = c.CLIENT_NO and CTYPE not in ('T', '4')), 0)").toInt(), 0);
    QCOMPARE(db.scalar("select count(*) from BAS_MEMBER m where BUYBOOKMONEY <> coalesce((select sum(MONEY_S) "
                       "from SAL_SELLMASTER where MEMBER_ID = m.MEMBER_ID and CTYPE in ('T', '4')), 0) "
                       "or MONEY1 <> BUYBOOKMONEY").toInt(), 0);
    QVERIFY(db.scalar("select count(*) from BAS_CLIENT where FFLOAT3 <> 0").toInt() > 0);
  }
};

QTEST_MAIN(TstStockRules)
#include "tst_stock_rules.moc"
