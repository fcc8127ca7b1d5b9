#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/SystemInit.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "foundation/DailyBackup.h"
#include "foundation/Db.h"
#include "tests/documents/BillFixture.h"
#include "tests/stock/StockFixture.h"
#include "tests/support/LoginFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

// Statement numbers: partner + "." + yy + the partner's count of earlier
// bills of that year plus one, five digits; a number already used or ever
// handed out gives the next free one.
class TstAccountNo : public StockTestBase {
  Q_OBJECT
  ScriptedResponder* ui_ = nullptr;
  QTemporaryDir home_;

  QString draw(const QString& type, const QString& partner, const QString& date) const {
    return db_->scalar("select SPACCOUNTNO1(?, ?, ?)", {type, partner, date}).toString();
  }
  // A draw whose save is rolled back.
  QString drawRolledBack(const QString& type, const QString& partner, const QString& date) const {
    QSqlDatabase c = db_->db();
    if (!c.transaction()) return {};
    const QString no = draw(type, partner, date);
    c.rollback();
    return no;
  }
  void sales(const QString& client, const QString& from, int n, bool withNumbers = true) const {
    for (int i = 0; i < n; ++i) {
      const QString no = QString("%1-%2-%3").arg(client, from.left(4)).arg(i);
      QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, ACCOUNTNO) "
                        "values (?, 'L', ?, ?::timestamp + make_interval(days => ?), ?)",
                        {no, client, from, i,
                         withNumbers ? QVariant(draw("CLIENT", client, QString(from))) : QVariant(QString())}));
    }
  }

  // A goods receipt from supplier P01 as the bill window saves it: its
  // statement number (empty when the save failed).
  QString savedReceipt() const {
    BillDocument doc(0);
    doc.setStoredLineFields(inBillLineFields());
    doc.setColumns({{"NUMBER", "数量", true}, {"DISCOUNT", "折扣", true}});
    BillContext ctx = testContext();
    ctx.storeNo = AppState().StoreNo = db_->scalar("select zandor_shop_no()").toString();
    BillLoader loader(doc, ctx);
    if (!loader.startNew(1)) return {};
    doc.setHeaderValue("CLIENT_ID", "P01");
    for (const auto& [book, price] : {std::pair{1, "1280.00"}, std::pair{2, "2315.50"}}) {
      BillRecord r;
      r.setValue("BOOK_ID", book);
      r.setValue("NUMBER", 3);
      r.setValue("PRICE", QString::fromLatin1(price));
      r.setValue("DISCOUNT", "0.62");
      doc.appendLine(r);
    }
    BillSaver saver(doc, ctx);
    if (!saver.save()) return {};
    return db_->scalar("select ACCOUNTNO from PUR_LOADMASTER where ORDER_NO = ?", {saver.savedBillNo()}).toString();
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("ZANDOR_HOME", home_.path().toLocal8Bit());
  }
  void init() {
    startCase();
    logInAdmin();
    ui_ = new ScriptedResponder;
  }
  void cleanup() {
    delete ui_;
    ui_ = nullptr;
    endCase();
  }

  void countsEarlierBillsOfTheYear() {
    QCOMPARE(draw("CLIENT", "C01", "2006-03-01"), QString("C01.0600001"));  // first bill of a year
    sales("C01", "2006-01-02", 12, false);
    sales("C02", "2006-01-02", 3, false);
    sales("C01", "2005-12-01", 25, false);  // the previous year does not count
    QCOMPARE(draw("CLIENT", "C01", "2006-06-30"), QString("C01.0600013"));
    QCOMPARE(draw("CLIENT", "C01", "2006-01-05 12:00"), QString("C01.0600005"));  // only earlier bills
    QCOMPARE(draw("CLIENT", "C01", "2007-01-01"), QString("C01.0700001"));  // year boundary
    QCOMPARE(draw("CLIENT", "C01", "2005-12-31 23:59"), QString("C01.0500026"));
    // suppliers count the receipt family
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE) values ('G1', 'L', 'P01', '2006-02-01')"));
    QCOMPARE(draw("PROVIDE", "P01", "2006-05-01"), QString("P01.0600002"));
  }

  // A number in use gives the next free one, and a number handed out once
  // is never handed out again, though its bill was deleted or took another
  // number since (the other site of a chain may still hold the bill under
  // it); a draw rolled back with its save hands its number out again.
  void usedNumberGivesTheNextFree() {
    sales("C01", "2006-01-02", 3);  // .0600001 - .0600003
    // a deletion makes the count repeat a number that is still in use
    QVERIFY(db_->exec("delete from SAL_SELLMASTER where ACCOUNTNO = 'C01.0600001'"));
    QCOMPARE(draw("CLIENT", "C01", "2006-12-01"), QString("C01.0600004"));
    // .0600003 freed and .0600004 handed out: neither comes again
    QVERIFY(db_->exec("delete from SAL_SELLMASTER where ACCOUNTNO = 'C01.0600003'"));
    QCOMPARE(draw("CLIENT", "C01", "2006-12-01"), QString("C01.0600005"));
    // the bill left gives its number to another partner's run
    QVERIFY(db_->exec("update SAL_SELLMASTER set CLIENT_ID = 'C02', ACCOUNTNO = ? where ACCOUNTNO = 'C01.0600002'",
                      {draw("CLIENT", "C02", "2006-01-03")}));
    QCOMPARE(db_->scalar("select string_agg(ACCOUNTNO, ',') from SAL_SELLMASTER").toString(), QString("C02.0600001"));
    // a back-dated bill: its count's own number was handed out
    QCOMPARE(draw("CLIENT", "C01", "2006-01-03 12:00"), QString("C01.0600006"));
    QCOMPARE(drawRolledBack("CLIENT", "C01", "2006-12-01"), QString("C01.0600007"));
    QCOMPARE(draw("CLIENT", "C01", "2006-12-01"), QString("C01.0600007"));
    // the table refuses a second bill with a number in use
    QVERIFY(!db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CLIENT_ID, ACCOUNTNO) values ('X', 'C02', 'C02.0600001')"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CLIENT_ID, ACCOUNTNO) values ('Y1', 'C01', ''), ('Y2', 'C01', '')"));
  }

  // Statement numbers fit the column for every partner code the partner
  // tables allow, and two bills of such a partner get two numbers.
  void longPartnerCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("15") << "C0123456789ABCD";
    QTest::newRow("20") << "C0123456789ABCDEFGHI";
  }
  void longPartnerCodes() {
    QFETCH(QString, code);
    QVERIFY(db_->exec("insert into BAS_CLIENT (CLIENT_NO, NAME) values (?, '长编号')", {code}));
    sales(code, "2006-01-02", 2);
    QCOMPARE(db_->scalar("select string_agg(ACCOUNTNO, ',' order by ORDER_DATE) from SAL_SELLMASTER where CLIENT_ID = ?",
                         {code}).toString(),
             code + ".0600001," + code + ".0600002");
    QCOMPARE(draw("CLIENT", code, "2006-12-01"), code + ".0600003");
  }

  // Back-dated bills: the count points into a run of used numbers; the
  // first free one after the run is taken, and numbers past 99999 grow.
  void backDatedBillsSkipUsedNumbers() {
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, ACCOUNTNO) "
                      "select 'R' || g, 'L', 'C01', '2006-06-01'::timestamp + make_interval(mins => g), "
                      "'C01.06' || lpad(g::text, 5, '0') from generate_series(1, 300) g"));
    QCOMPARE(draw("CLIENT", "C01", "2006-01-01"), QString("C01.0600301"));
    // numbers no bill holds and none was handed out (bills written before
    // numbers were drawn, or by hand) are free
    QVERIFY(db_->exec("delete from SAL_SELLMASTER where ACCOUNTNO = 'C01.0600150'"));
    QCOMPARE(drawRolledBack("CLIENT", "C01", "2006-01-01"), QString("C01.0600150"));
    // another partner whose code looks like a longer prefix does not count
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CLIENT_ID, ACCOUNTNO) values ('Z', 'C02', 'C01.0600150.0600001')"));
    QCOMPARE(draw("CLIENT", "C01", "2006-01-01"), QString("C01.0600150"));
    QCOMPARE(draw("CLIENT", "C01", "2006-01-01"), QString("C01.0600302"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CLIENT_ID, ACCOUNTNO) values ('N1', 'C02', 'C02.0699999')"));
    QCOMPARE(draw("CLIENT", "C02", "2006-01-01"), QString("C02.0600001"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set ACCOUNTNO = 'C02.0600001' where ORDER_NO = 'Z'"));
    QVERIFY(db_->exec("select dis_tr()"));  // no account rules for the bulk rows
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CLIENT_ID, ORDER_DATE, ACCOUNTNO) "
                      "select 'Q' || g, 'C02', '2006-02-01', 'C02.06' || lpad(g::text, 5, '0') from generate_series(2, 99998) g"));
    QCOMPARE(draw("CLIENT", "C02", "2006-01-01"), QString("C02.06100000"));
  }

  // Two workstations draw for one supplier at once: the second asks while
  // the first one's save is still open. It waits, then takes the next
  // number when the first commits, or the same one when the first is
  // rolled back (no bill ever held it). Each number is held by one bill.
  void twoWorkstationsDrawAtOnce_data() {
    QTest::addColumn<bool>("commits");
    QTest::newRow("first commits") << true;
    QTest::newRow("first rolled back") << false;
  }
  void twoWorkstationsDrawAtOnce() {
    QFETCH(bool, commits);
    const QString prefix = "P01." + QDate::currentDate().toString("yy");
    QVERIFY(!savedReceipt().isEmpty());  // P01's first bill of the year
    QString first;
    {
      zandor::db::Transaction open;  // the first workstation's save, not yet ended
      first = savedReceipt();
      QCOMPARE(first, prefix + "00002");
      RacingSession other(*db_, {"insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, ACCOUNTNO) "
                                 "values ('W2', 'L', 'P01', getdate(), SPACCOUNTNO1('PROVIDE', 'P01', ''))"});
      QVERIFY(other.waitUntilBlocked());
      if (commits)
        QVERIFY(open.commit());
      else
        open.rollback();
      QCOMPARE(other.finish(), QString());
    }
    QCOMPARE(db_->scalar("select ACCOUNTNO from PUR_LOADMASTER where ORDER_NO = 'W2'").toString(),
             prefix + (commits ? "00003" : "00002"));
    QCOMPARE(savedReceipt(), prefix + (commits ? "00004" : "00003"));
    QCOMPARE(db_->scalar("select count(*) || '/' || count(distinct ACCOUNTNO) from PUR_LOADMASTER").toString(),
             commits ? QString("4/4") : QString("3/3"));
  }

  // 系统初始化 at a site of a chain deletes its bills but keeps their
  // statement numbers out of use: the other sites still hold the bills
  // under them. (A single shop starts again at 00001.)
  void systemInitialisationAtAChainSite() {
    QVERIFY(db_->exec("select zandor_set_site(3, false)"));
    const QString prefix = "P01." + QDate::currentDate().toString("yy") + "03";
    QCOMPARE(savedReceipt(), prefix + "00001");
    QCOMPARE(savedReceipt(), prefix + "00002");
    QVERIFY(loginAs("01"));
    QDir().mkpath(DefaultBackupFolder());
    QFile backup(DailyBackupFileName(QDate::currentDate()));
    QVERIFY(backup.open(QIODevice::WriteOnly));
    backup.write("x");
    backup.close();
    ui_->pushButton(BtnOk);
    ui_->pushButton(BtnYes);
    ui_->pushText(QString());  // the administrator's password
    ui_->pushButton(BtnNo);    // books and stock stay
    ui_->pushButton(BtnNo);    // partners stay
    RunSystemInitialisation({});
    QCOMPARE(ui_->last(), QString("数据已清除!"));
    QCOMPARE(db_->scalar("select count(*) from PUR_LOADMASTER").toInt(), 0);
    QCOMPARE(savedReceipt(), prefix + "00003");
  }
};

QTEST_MAIN(TstAccountNo)
#include "tst_accountno.moc"
