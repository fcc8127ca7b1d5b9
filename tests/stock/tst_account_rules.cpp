/*
 * Writes bills, receipts, payments and top-ups straight into the tables with SQL and checks that
 * the database itself keeps the derived balances right. Each test changes document rows, then
 * reads client or member balances, paid amounts, marks, time stamps or log rows back and compares
 * them with literal text. The running totals are never written by the tests, so a wrong figure
 * points at the rules in the database. The expected values are absolute, which ties each test to
 * the starting data of the fixture. One test opens a second session to check what happens when two
 * writers meet on the same bill.
 */
#include <QtTest>

#include "tests/stock/StockFixture.h"

using namespace zandor;
using namespace zandor::test;

// Client turnover (FFLOAT3) and amount owed (FFLOAT4), member purchases and
// points, paid amounts of settled bills.
class TstAccountRules : public StockTestBase {
  Q_OBJECT

  QString client(const QString& no) const {
    // Both figures are joined in SQL so that one comparison covers the pair. A null in either
    // column makes the whole text null, which reads as an empty string and fails the comparison
    // instead of passing as zero.
    return db_->scalar("select FFLOAT3 || '/' || FFLOAT4 from BAS_CLIENT where CLIENT_NO = ?", {no}).toString();
  }
  // Purchases stand before the slash, points after it. In the cases here a retail bill earns as
  // many points as its amount.
  QString member(const QString& no) const {
    return db_->scalar("select BUYBOOKMONEY || '/' || MONEY1 from BAS_MEMBER where MEMBER_ID = ?", {no}).toString();
  }

 private Q_SLOTS:
  // QtTest calls init and cleanup around each data row too, not just around each function, so the
  // rows of a table do not build on one another.
  void init() { startCase(); }
  void cleanup() { endCase(); }

  void saleInsertDeleteAndLog() {
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, OTHER_FEE, PAID, OPERATOR) "
                      "values ('S1', 'L', 'C01', 500, 20, 0, '张三')"));
    // Turnover is goods plus fee, 500 + 20 = 520. Nothing is paid, so the same 520 is owed.
    QCOMPARE(client("C01"), QString("520.00/520.00"));
    // The session's operator is changed before the deletion so the log check can tell the two
    // names apart: the log must carry the bill's OPERATOR, not the session's. The false makes the
    // setting last beyond its own statement.
    QVERIFY(db_->exec("select set_config('zandor.operator_name', '李四', false)"));
    QVERIFY(db_->exec("delete from SAL_SELLMASTER where ORDER_NO = 'S1'"));
    QCOMPARE(client("C01"), QString("0.00/0.00"));
    QCOMPARE(db_->scalar("select OP_NAME from SYS_LOGNEW where OP_TYPE = '删除销售单据' and ORDER_NO = 'S1'").toString(),
             QString("张三"));
  }

  // Several headers in one statement (a site's exchange, an import) end
  // where the same headers one by one would.
  void headersInOneStatement() {
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MEMBER_ID, MONEY_S, OTHER_FEE, PAID) values "
                      "('S1', 'L', 'C01', '', 100, 10, 30), ('S2', 'L', 'C02', '', 50, 0, 0), "
                      "('S3', 'R', 'C01', '', -40, 0, 0), ('S4', 'L', 'C01', '', 5, 0, 5), "
                      "('T1', 'T', '1', 'M01', 88, 0, 88), ('T2', 'T', '1', 'M01', 12, 0, 12), "
                      "('T3', 'T', '1', 'M02', 0, 0, 0), ('S5', 'L', '', '', 70, 0, 0)"));
    // S1 gives 110 turnover and 80 owed, S3 -40 and -40, S4 5 and 0: together 75 and 40.
    QCOMPARE(client("C01"), QString("75.00/40.00"));
    QCOMPARE(client("C02"), QString("50.00/50.00"));
    // The T bills name client 1 but count for their member, so this client stays at zero. S5 has
    // no client at all and must still be accepted.
    QCOMPARE(client("1"), QString("0.00/0.00"));
    QCOMPARE(member("M01"), QString("100.00/100.00"));
    QCOMPARE(member("M02"), QString("0.00/0.00"));
  }

  void returnsAndNullAmounts() {
    // a return written without PAID (or with an empty one) owes its full amount
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S) values ('S2', 'R', 'C01', -80)"));
    // Explicit nulls bypass column defaults, so this is a different path from the bill above that
    // leaves the columns out.
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, OTHER_FEE, PAID) "
                      "values ('S3', 'O', 'C01', 30, null, null)"));
    // -80 from the return and 30 from the O bill. With nothing paid, turnover and debt are equal.
    QCOMPARE(client("C01"), QString("-50.00/-50.00"));
    QCOMPARE(db_->scalar("select PAID from SAL_SELLMASTER where ORDER_NO = 'S2'").toString(), QString("0.00"));
    QCOMPARE(db_->scalar("select count(*) from SAL_SELLMASTER where PAID is null or OTHER_FEE is null").toInt(), 0);
  }

  void editsMoveTheWholeShare_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("c01");
    QTest::addColumn<QString>("c02");
    QTest::addColumn<QString>("sts");
    // bill: C01, net 100, fee 0, paid 30
    QTest::newRow("amount edited, same client") << "MONEY_S = 50" << "50.00/20.00" << "0.00/0.00" << "";
    // The old share, 100/70, must leave C01 by the old values, and the new one, 120 and 120 - 30 =
    // 90, must reach C02. Applying just the difference in amount would leave both clients wrong.
    QTest::newRow("client changed with amount") << "CLIENT_ID = 'C02', MONEY_S = 120" << "0.00/0.00" << "120.00/90.00" << "";
    QTest::newRow("paid covers the bill") << "PAID = 100" << "100.00/0.00" << "0.00/0.00" << "1";
    // One cent short is enough to withhold the mark: 100 - 99.99 leaves 0.01 owed.
    QTest::newRow("paid short of the bill") << "PAID = 99.99" << "100.00/0.01" << "0.00/0.00" << "";
    QTest::newRow("becomes an other outbound bill") << "CTYPE = 'O'" << "100.00/70.00" << "0.00/0.00" << "";
    QTest::newRow("archived") << "CTYPE = '2'" << "100.00/70.00" << "0.00/0.00" << "";
  }
  void editsMoveTheWholeShare() {
    QFETCH(QString, edit);
    QFETCH(QString, c01);
    QFETCH(QString, c02);
    QFETCH(QString, sts);
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, OTHER_FEE, PAID) "
                      "values ('S1', 'L', 'C01', 100, 0, 30)"));
    // The edit is a piece of a SET list, not a value, so it is joined into the statement and
    // cannot be a bound parameter.
    QVERIFY(db_->exec("update SAL_SELLMASTER set " + edit + " where ORDER_NO = 'S1'"));
    QCOMPARE(client("C01"), c01);
    QCOMPARE(client("C02"), c02);
    QCOMPARE(db_->scalar("select coalesce(STS, '') from SAL_SELLMASTER").toString(), sts);
  }

  // STS is set when 520 covers 500 + 20 and is not taken back when PAID drops to 100, while the
  // debt does follow: 520 - 100 = 420. A mark of 1 therefore does not prove that nothing is owed.
  void settledMarkStays() {
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, OTHER_FEE) values ('S1', 'L', 'C01', 500, 20)"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set PAID = 520"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set PAID = 100"));
    QCOMPARE(db_->scalar("select STS from SAL_SELLMASTER").toString(), QString("1"));
    QCOMPARE(client("C01"), QString("520.00/420.00"));
  }

  void retailBillsOfMembers() {
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MEMBER_ID, MONEY_S) values "
                      "('T1', 'T', '1', 'M01', 88), ('T2', 'T', '1', '', 40)"));  // two headers in one statement
    QCOMPARE(member("M01"), QString("88.00/88.00"));
    QCOMPARE(client("1"), QString("0.00/0.00"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set MEMBER_ID = 'M02' where ORDER_NO = 'T1'"));
    QCOMPARE(member("M01"), QString("0.00/0.00"));
    QCOMPARE(member("M02"), QString("88.00/88.00"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set MONEY_S = 80 where ORDER_NO = 'T1'"));
    QCOMPARE(member("M02"), QString("80.00/80.00"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set CTYPE = '4' where ORDER_NO = 'T1'"));  // archiving moves nothing
    QCOMPARE(member("M02"), QString("80.00/80.00"));
    // T1 is archived by now, yet deleting it must still take its 80 off M02.
    QVERIFY(db_->exec("delete from SAL_SELLMASTER"));
    QCOMPARE(member("M02"), QString("0.00/0.00"));
    // One log row per bill, although a single statement deleted both.
    QCOMPARE(db_->scalar("select count(*) from SYS_LOGNEW where OP_TYPE = '删除销售单据'").toInt(), 2);
  }

  // Switching the rules on again does not catch up on rows written meanwhile: the bill of 10 never
  // reaches C01. Bulk work has to bring the balances along itself.
  void switchedOffForBulkWork() {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S) values ('S1', 'L', 'C01', 10)"));
    QVERIFY(db_->exec("select en_tr()"));
    QCOMPARE(client("C01"), QString("0.00/0.00"));
  }

  void receiptsSettleSalesBills() {
    // The old LASTUPTIME lets the test see later whether a receipt has stamped the bill's lines.
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, STORE_NO, LASTUPTIME) values "
                      "('S1', 'L', 'C01', 1000, '01', '2020-01-01'), ('S2', 'L', 'C02', 50, '01', '2020-01-01')"));
    QVERIFY(db_->exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO, LASTUPTIME) values "
                      "('S1', 1, 1, 2, 1, '2020-01-01')"));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO) values ('SK1', 'C01')"));
    // A line whose OUTNO matches no bill must be accepted without effect, and must not stop the
    // 300 beside it.
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, OUTNO, PAID) values ('SK1', 'S1', 300), ('SK1', 'NOBILL', 5)"));
    QCOMPARE(db_->scalar("select PAID from SAL_SELLMASTER where ORDER_NO = 'S1'").toString(), QString("300.00"));
    QCOMPARE(client("C01"), QString("1000.00/700.00"));
    QVERIFY(db_->scalar("select LASTUPTIME > '2021-01-01' from SAL_SELLDETAIL").toBool());
    QVERIFY(db_->scalar("select STS is null from SAL_SELLMASTER where ORDER_NO = 'S1'").toBool());
    QCOMPARE(stockText(db_->db()), QString("1/1/01=-2"));  // the stamp moved no stock

    // Just the difference goes back to the debt: 300 - 250 = 50, so 700 becomes 750.
    QVERIFY(db_->exec("update ARP_RECEDETAIL set PAID = 250 where OUTNO = 'S1'"));
    QCOMPARE(client("C01"), QString("1000.00/750.00"));
    QVERIFY(db_->exec("update ARP_RECEDETAIL set OUTNO = 'S2' where OUTNO = 'S1'"));  // moved to another bill
    QCOMPARE(client("C01"), QString("1000.00/1000.00"));
    // The 250 now lies on a bill of 50. Overpayment is kept as a negative debt, 50 - 250 = -200,
    // not cut off at zero.
    QCOMPARE(client("C02"), QString("50.00/-200.00"));
    QVERIFY(db_->exec("delete from ARP_RECEDETAIL"));
    QCOMPARE(client("C02"), QString("50.00/50.00"));
    QCOMPARE(db_->scalar("select sum(PAID) from SAL_SELLMASTER").toString(), QString("0.00"));

    // another department's lines change nothing here
    QVERIFY(db_->exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', '20000000')"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, OUTNO, PAID, STORE_NO1) values "
                      "('SK1', 'S1', 10, '10000000'), ('SK1', 'S1', 20, ''), ('SK1', 'S1', 40, '20000000')"));
    // With store_no1 configured, the line carrying the same STORE_NO1 counts: 1000 - 40 = 960. The
    // 10 of the other department and the 20 with an empty one are left out.
    QCOMPARE(client("C01"), QString("1000.00/960.00"));
    // one statement for several bills and clients: each settled by its own lines
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, OUTNO, PAID, STORE_NO1) values ('SK2', 'S2', 5, '20000000'), "
                      "('SK2', 'S1', 7, '20000000'), ('SK2', 'S2', 6, '20000000'), ('SK2', 'NOBILL', 9, '20000000'), "
                      "('SK2', 'S1', 100, '10000000')"));
    // S1 now holds 40 + 7 = 47, and the 100 of the other department is ignored. S2 gets its two
    // lines summed, 5 + 6 = 11.
    QCOMPARE(client("C01"), QString("1000.00/953.00"));
    QCOMPARE(client("C02"), QString("50.00/39.00"));
    QCOMPARE(db_->scalar("select string_agg(ORDER_NO || '=' || PAID, ',' order by ORDER_NO) from SAL_SELLMASTER").toString(),
             QString("S1=47.00,S2=11.00"));
  }

  // A receipt line written while another workstation moves the bill to
  // another client (or deletes it) settles the client the bill has once
  // that change committed.
  void receiptRacingAClientChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("c01");
    QTest::addColumn<QString>("c02");
    QTest::newRow("moved") << "update SAL_SELLMASTER set CLIENT_ID = 'C02' where ORDER_NO = 'S1'"
                           << "0.00/0.00" << "100.00/70.00";
    // With the bill gone there is nothing to settle, but the receipt line itself must still be
    // written without an error.
    QTest::newRow("deleted") << "delete from SAL_SELLMASTER where ORDER_NO = 'S1'" << "0.00/0.00" << "0.00/0.00";
  }
  void receiptRacingAClientChange() {
    QFETCH(QString, change);
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, STORE_NO) "
                      "values ('S1', 'L', 'C01', 100, '01')"));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO) values ('SK1', 'C01')"));
    // The change stays uncommitted and holds the bill's row, so the receipt from the second
    // session has to wait for it. Committing before that session is seen to block would let it run
    // afterwards, and no race would be tested.
    QVERIFY(db_->db().transaction());
    QVERIFY(db_->exec(change));
    RacingSession receipt(*db_, {"insert into ARP_RECEDETAIL (BILLNO, OUTNO, PAID) values ('SK1', 'S1', 30)"});
    QVERIFY(receipt.waitUntilBlocked());
    QVERIFY(db_->db().commit());
    QCOMPARE(receipt.finish(), QString());
    // In the moved case the 30 must come off C02, 100 - 30 = 70. A receipt that kept the client it
    // found before waiting would credit C01 instead.
    QTEST(client("C01"), "c01");
    QTEST(client("C02"), "c02");
  }

  void paymentsSettleReceipts() {
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, LIB_NO, STORE_NO) values "
                      "('G1', 'L', 'P01', 800, 1, '01')"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, LIB_NO, LASTUPTIME) values "
                      "('G1', 1, 1, 4, 1, '2020-01-01')"));
    QVERIFY(db_->exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', '20000000')"));
    // An empty STORE_NO1 counts here even though store_no1 is configured, unlike the receipt lines
    // above.
    QVERIFY(db_->exec("insert into ARP_PAYDETAIL (BILLNO, OUTNO, PAID, STORE_NO1) values ('FK1', 'G1', 200, '')"));
    QCOMPARE(db_->scalar("select PAID from PUR_LOADMASTER").toString(), QString("200.00"));
    QVERIFY(db_->scalar("select LASTUPTIME > '2021-01-01' from PUR_LOADDETAIL").toBool());
    QVERIFY(db_->exec("update ARP_PAYDETAIL set PAID = 150"));
    QCOMPARE(db_->scalar("select PAID from PUR_LOADMASTER").toString(), QString("150.00"));
    QVERIFY(db_->exec("delete from ARP_PAYDETAIL"));
    QCOMPARE(db_->scalar("select PAID from PUR_LOADMASTER").toString(), QString("0.00"));
    // The payments stamped the purchase line, but stock must remain at the 4 copies the receipt
    // brought in.
    QCOMPARE(stockText(db_->db()), QString("1/1/01=4"));
    QCOMPARE(db_->scalar("select zandor_trigger_off('TR_IN_UPD')").toBool(), false);  // switched on again
  }

  void memberTopUps() {
    QVERIFY(db_->exec("insert into SAL_ADDMONEY (ORDER_NO, MEMBER_ID, MONEY_KEEP, MONEY_YJ, FFLOAT1) values "
                      "('A1', 'M01', 100, 50, 10)"));
    // MONEY_YJ and FFLOAT1 are left out, which must add nothing to YAJIN and MONEY1 rather than
    // turn them null. The kept money becomes 100 - 30 = 70.
    QVERIFY(db_->exec("insert into SAL_ADDMONEY (ORDER_NO, MEMBER_ID, ORDER_DATE, REMARK, OPERATOR, STORE_NO, MONEY_KEEP) "
                      "values ('A2', 'M01', getdate(), '零售减余额', '张三', '01', -30)"));
    QCOMPARE(db_->scalar("select MEMBERKEEPMONEY || '/' || YAJIN || '/' || MONEY1 from BAS_MEMBER where MEMBER_ID = 'M01'")
                 .toString(), QString("70.00/50.00/10.00"));
    QVERIFY(db_->exec("update SAL_ADDMONEY set MONEY_KEEP = 80 where ORDER_NO = 'A1'"));
    QCOMPARE(db_->scalar("select MEMBERKEEPMONEY from BAS_MEMBER where MEMBER_ID = 'M01'").toString(), QString("50.00"));
    // the top-up moved to another member would leave the first one's
    // deduction below 0: refused, whoever writes it
    QVERIFY(!db_->exec("update SAL_ADDMONEY set MEMBER_ID = 'M02' where ORDER_NO = 'A1'"));
    // Without A1's 80, M01 would stand at 50 - 80 = -30. The refused statement must leave all
    // three balances as they were.
    QCOMPARE(db_->scalar("select MEMBERKEEPMONEY || '/' || YAJIN || '/' || MONEY1 from BAS_MEMBER where MEMBER_ID = 'M01'")
                 .toString(), QString("50.00/50.00/10.00"));
  }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated moc code has to be included
// after it for the program to link.
QTEST_MAIN(TstAccountRules)
#include "tst_account_rules.moc"
