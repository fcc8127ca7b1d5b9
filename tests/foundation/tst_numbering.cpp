#include <QtConcurrent>
#include <QtTest>

#include "foundation/Query.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

class TstNumbering : public DatabaseTestBase {
  Q_OBJECT

  QString draw(QSqlDatabase db, const QString& table = "SAL_SELLMASTER", const QString& types = "L",
               const QString& month = "202612") {
    QSqlQuery q(db);
    q.prepare("select SPBILLNO(?, ?, ?, ?)");
    q.addBindValue("01");
    q.addBindValue(table);
    q.addBindValue(types);
    q.addBindValue(month);
    if (!q.exec() || !q.next()) return {};
    return q.value(0).toString();
  }

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
  }
  void cleanupTestCase() { closeDatabase(); }

  void peekDoesNotAdvance() {
    const QString peek = db_->scalar("select DEBILLNO('01', 'PUR_LOADMASTER', 'RK_', '202612')").toString();
    QCOMPARE(peek, db_->scalar("select DEBILLNO('01', 'PUR_LOADMASTER', 'RK_', '202612')").toString());
    QCOMPARE(peek, QString("RK_01261200001"));
    QCOMPARE(draw(db_->db(), "PUR_LOADMASTER", "RK_"), peek);
    QCOMPARE(draw(db_->db(), "PUR_LOADMASTER", "RK_"), QString("RK_01261200002"));
    // another month, prefix or table counts on its own
    QCOMPARE(draw(db_->db(), "PUR_LOADMASTER", "RK_", "202701"), QString("RK_01270100001"));
    QCOMPARE(draw(db_->db(), "PUR_LOADMASTER", "CK_"), QString("CK_01261200001"));
    QVERIFY(draw(db_->db(), "SAL_SELLMASTER", "LONGPREFIX").size() <= 20);
  }

  // Past the five digits the running number does not wrap round: a letter
  // stands before five digits, so a later number sorts after an earlier
  // one as text, and the counter's floor still finds it. The shop part
  // gives way so the number stays within 20.
  void counterPastFiveDigitsNeverRepeats() {
    QVERIFY(db_->exec("insert into PUB_ORDERMAXID (CTYPE, TYPES, ORDER_MONTH, MAX_ID) "
                      "values ('INV_EXCHMASTER', 'DB_0001', '202612', 99998)"));
    QStringList got;
    for (int i = 0; i < 3; ++i) got << draw(db_->db(), "INV_EXCHMASTER", "DB_0001");
    QCOMPARE(got, (QStringList{"DB_000101261299999", "DB_0001012612A00000", "DB_0001012612A00001"}));
    // bills with these numbers can all be stored, and a list ordered by
    // number shows them in the order they were drawn, after an earlier one
    QVERIFY(db_->exec("insert into INV_EXCHMASTER (ORDER_NO) values ('DB_000101261200001')"));
    for (const QString& no : got)
      QVERIFY(db_->exec("insert into INV_EXCHMASTER (ORDER_NO) values (?)", {no}));
    QCOMPARE(db_->scalar("select string_agg(order_no, ',' order by order_no) from INV_EXCHMASTER").toString(),
             "DB_000101261200001," + got.join(','));
    QCOMPARE(db_->scalar("select zandor_counter_floor('INV_EXCHMASTER', 'DB_0001', '202612')").toLongLong(), 100001LL);
    // a nine-character prefix leaves one character of the shop
    QVERIFY(db_->exec("insert into PUB_ORDERMAXID (CTYPE, TYPES, ORDER_MONTH, MAX_ID) "
                      "values ('INV_EXCHMASTER', 'ABCDEFGHI', '202612', 99999)"));
    QCOMPARE(draw(db_->db(), "INV_EXCHMASTER", "ABCDEFGHI"), QString("ABCDEFGHI02612A00000"));
    // with a ten-character prefix there is no shop part left to give way
    QVERIFY(db_->exec("insert into PUB_ORDERMAXID (CTYPE, TYPES, ORDER_MONTH, MAX_ID) "
                      "values ('INV_EXCHMASTER', 'ABCDEFGHIJ', '202612', 999999)"));
    QCOMPARE(draw(db_->db(), "INV_EXCHMASTER", "ABCDEFGHIJ"), QString("ABCDEFGHIJ2612J00000"));
    QVERIFY(db_->exec("update PUB_ORDERMAXID set MAX_ID = 2699999 where TYPES = 'ABCDEFGHIJ'"));
    QCOMPARE(draw(db_->db(), "INV_EXCHMASTER", "ABCDEFGHIJ"), QString());
  }

  void concurrentDrawsAreDistinct() {
    const int workers = 6, perWorker = 40;
    QList<QSqlDatabase> conns;
    for (int i = 0; i < workers; ++i) conns << db_->openExtra(QString("ws%1").arg(i));
    QList<QFuture<QStringList>> futures;
    for (int i = 0; i < workers; ++i) {
      futures << QtConcurrent::run([this, i, perWorker] {
        // Connections belong to the thread that uses them: open one per thread.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(QString("ws%1").arg(i), QString("thr%1").arg(i));
        QStringList got;
        if (db.open()) {
          for (int k = 0; k < perWorker; ++k) {
            // every third draw is rolled back: its number may come again,
            // but no committed number ever repeats
            db.transaction();
            const QString no = draw(db, "SAL_SELLMASTER", "T");
            if (k % 3 == 2) db.rollback();
            else { db.commit(); got << no; }
          }
          db.close();
        }
        return got;
      });
    }
    QStringList all;
    for (auto& f : futures) all += f.result();
    for (int i = 0; i < workers; ++i) QSqlDatabase::removeDatabase(QString("thr%1").arg(i));
    QCOMPARE(all.size(), workers * (perWorker - perWorker / 3));
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
    // the counter equals the highest committed number
    const int maxId = db_->scalar("select MAX_ID from PUB_ORDERMAXID where CTYPE='SAL_SELLMASTER' and TYPES='T'").toInt();
    QCOMPARE(QString("T01261200000").left(12 - QString::number(maxId).size()) + QString::number(maxId), *std::max_element(all.begin(), all.end()));
  }

  void triggerSwitchIsPerSession() {
    QSqlDatabase other = db_->openExtra("other_ws");
    QVERIFY(db_->exec("select dis_tr()"));
    QCOMPARE(db_->scalar("select zandor_trigger_off('TR_ANY')").toBool(), true);
    QSqlQuery q(other);
    QVERIFY(q.exec("select zandor_trigger_off('TR_ANY')") && q.next());
    QCOMPARE(q.value(0).toBool(), false);
    QVERIFY(db_->exec("select en_tr()"));
    QCOMPARE(db_->scalar("select zandor_trigger_off('TR_ANY')").toBool(), false);
    // one trigger by name
    QVERIFY(db_->exec("select zandor_disable_trigger('TR_SELLDETAIL_UPD')"));
    QCOMPARE(db_->scalar("select zandor_trigger_off('tr_selldetail_upd')").toBool(), true);
    QCOMPARE(db_->scalar("select zandor_trigger_off('TR_OTHER')").toBool(), false);
    QVERIFY(db_->exec("select en_tr()"));
    QCOMPARE(db_->scalar("select zandor_trigger_off('TR_SELLDETAIL_UPD')").toBool(), false);
  }

  void baseRowsAndPasswords() {
    QCOMPARE(db_->scalar("select MAX_ID from PUB_MAXID where CTYPE='BOOKINFO'").toInt(), 0);
    QCOMPARE(db_->scalar("select NAME from BAS_CLIENT where CLIENT_NO='1'").toString(), QString("零售客户"));
    QCOMPARE(db_->scalar("select count(*) from BAS_LIBINFO where LIB_NO=1").toInt(), 1);
    QCOMPARE(db_->scalar("select count(*) from SYS_OPERATORDETAIL where OPERATOR_ID='01'").toInt(), 100);
    QCOMPARE(db_->scalar("select count(*) from SYS_OPERATORDETAIL where OPERATOR_ID='01' and CFLAG='N'").toInt(), 4);
    QVERIFY(db_->scalar("select zandor_check_password('01', '')").toBool());
    QVERIFY(db_->exec("select zandor_set_password('01', 'abc')"));
    QVERIFY(db_->scalar("select PASS like '$2%' and length(PASS) = 60 from SYS_OPERATOR where OPERATOR_ID='01'").toBool());
    QVERIFY(db_->scalar("select zandor_check_password('01', 'abc')").toBool());
    QVERIFY(!db_->scalar("select zandor_check_password('01', 'abd')").toBool());
    QVERIFY(!db_->scalar("select zandor_check_password('99', '')").toBool());
  }

  void isnullAndGetdate() {
    QCOMPARE(db_->scalar("select isnull(null::numeric, 0)").toInt(), 0);
    QCOMPARE(db_->scalar("select isnull(2.5::numeric, 0)").toString(), QString("2.5"));
    QVERIFY(db_->scalar("select getdate()").toDateTime().isValid());
  }
};

QTEST_MAIN(TstNumbering)
#include "tst_numbering.moc"
