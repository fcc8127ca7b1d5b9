#include <QMessageBox>
#include <QtTest>

#include "foundation/Query.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

class TstQuery : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;

 private Q_SLOTS:
  void initTestCase() {
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
  }
  void cleanupTestCase() { delete db_; }

  void openPositionsOnFirstRow() {
    TbtAdoQuery q;
    QVERIFY(q.OpenSQL("select KEY_WORD from PUB_DICT where NAME = ? order by KEY_ID", {QString("PAY_CLASS")}));
    QVERIFY(q.isOpen());
    QCOMPARE(q.str("key_word"), QString("银行转帐"));  // field names without regard to case
    int n = 1;
    while (q.next()) ++n;
    QCOMPARE(n, q.recordCount());
    QVERIFY(q.eof());
  }

  void failingOpenLeavesQueryClosedAndControlsOn() {
    ScriptedResponder r;
    TbtAdoQuery q;
    QList<bool> states;
    q.setControlsHook([&](bool on) { states << on; });
    QVERIFY(q.OpenSQL("select * from PUB_DICT"));
    QVERIFY(!q.OpenSQL("select * from NO_SUCH_TABLE"));
    QVERIFY(!q.isOpen());
    QVERIFY(q.eof());
    QVERIFY(!q.value("anything").isValid());
    QCOMPARE(states, (QList<bool>{false, true, false, true}));
    QCOMPARE(r.count(), 0);  // silent
  }

  void msgVariantsShowStatementWithoutValues() {
    ScriptedResponder r;
    TbtAdoQuery q;
    QVERIFY(!q.OpenSQLMsg("selec * from SYS_OPERATOR where PASS = 'secret'"));
    QCOMPARE(r.count(), 1);
    QCOMPARE(r.last(), QString("系统数据出错:selec * from SYS_OPERATOR where PASS = ?"));
    QCOMPARE(r.captions.last(), QString());
    QVERIFY(!q.RunSQLMsg("update NO_SUCH set A = 1"));
    QCOMPARE(r.last(), QString("系统数据出错:update NO_SUCH set A = ?"));
  }

  void boundParametersKeepQuotesAndWildcards() {
    TbtAdoQuery q;
    const QString key = "o'brien%_\\";
    QVERIFY(q.RunSQL("insert into SYS_CONFIG (KEY1, VALUE1) values (:k, :v)", QVariantMap{{"k", key}, {"v", "it's"}}));
    QVERIFY(q.OpenSQL("select VALUE1 from SYS_CONFIG where KEY1 like ? escape '\\'", {likeEscape(key)}));
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.str("VALUE1"), QString("it's"));
    QVERIFY(q.OpenSQL("select count(*) as N from SYS_CONFIG where KEY1 like ? escape '\\'", {likeContains("%")}));
    QCOMPARE(q.toInt("N"), 1);
  }

  void failureInsideTransactionRollsBackEverything() {
    {
      db::Transaction t;
      TbtAdoQuery q;
      QVERIFY(q.RunSQL("insert into SYS_CONFIG (KEY1, VALUE1) values ('tx1', 'a')"));
      QVERIFY(!q.RunSQL("insert into SYS_CONFIG (KEY1, VALUE1) values ('tx1', 'dup')"));
      QVERIFY(!t.commit());
    }
    QCOMPARE(db_->scalar("select count(*) from SYS_CONFIG where KEY1 = 'tx1'").toInt(), 0);
    {
      db::Transaction t;
      TbtAdoQuery q;
      QVERIFY(q.RunSQL("insert into SYS_CONFIG (KEY1, VALUE1) values ('tx2', 'a')"));
      QVERIFY(t.commit());
    }
    QCOMPARE(db_->scalar("select count(*) from SYS_CONFIG where KEY1 = 'tx2'").toInt(), 1);
  }

  void rowsAffected() {
    TbtAdoQuery q;
    QVERIFY(q.RunSQL("update PUB_DICT set KEY_ID = KEY_ID where NAME = ?", {QString("PAY_CLASS")}));
    QCOMPARE(q.rowsAffected(), 8);
  }

  // Escape on the real message box gives the question's escape answer.
  void escapeOnTheMessageBox() {
    setDialogResponder(nullptr);
    auto escape = [] {
      zandor::test::whenModal<QMessageBox>([](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); });
    };
    escape();
    QCOMPARE(AskYesNoCancel("继续?", "t"), 2);  // Cancel
    escape();
    QVERIFY(!AskYesNo("是否?", "t"));           // No
    escape();
    QCOMPARE(ShowWarning("w", "c"), int(BtnOk));
  }

  void messageHelpers() {
    ScriptedResponder r;
    r.pushButton(BtnCancel);
    QCOMPARE(AskYesNoCancel("继续?", "t"), 2);
    r.pushButton(BtnYes);
    QCOMPARE(AskYesNoCancelDefNo("继续?", "t"), 0);
    QCOMPARE(AskYesNoCancelDefNo("默认?", "t"), 1);  // no answer: the default button, No
    r.pushButton(BtnNo);
    QVERIFY(!AskYesNo("是否?", "t"));
    QCOMPARE(ShowWarning("w", "c"), int(BtnOk));
    QCOMPARE(r.texts, (QStringList{"继续?", "继续?", "默认?", "是否?", "w"}));
  }
};

QTEST_MAIN(TstQuery)
#include "tst_query.moc"
