#include <QMessageBox>
#include <QtTest>

#include "foundation/Query.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

class TstQuery : public DatabaseTestBase {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
  }
  void cleanupTestCase() { closeDatabase(); }

  // A statement with values is prepared once per connection; the same text
  // while one is still open gets its own, and a repeat reuses them.
  void keptStatementsServeRepeatsAndNesting() {
    const QString sql = "select g from generate_series(1, ?) g /* kept */";
    const int kept = keptStatementCount(db::main());
    TbtAdoQuery outer, inner;
    QVERIFY(outer.OpenSQL(sql, {3}));
    int seen = 0;
    for (; !outer.eof(); outer.next()) {
      QVERIFY(inner.OpenSQL(sql, {outer.toInt("g")}));
      QCOMPARE(inner.recordCount(), outer.toInt("g"));
      ++seen;
    }
    QCOMPARE(seen, 3);
    outer.close();
    inner.close();
    QCOMPARE(keptStatementCount(db::main()), kept + 2);
    for (int i = 1; i <= 5; ++i) {
      TbtAdoQuery q;
      QVERIFY(q.OpenSQL(sql, {i}));
      QCOMPARE(q.recordCount(), i);
    }
    QCOMPARE(keptStatementCount(db::main()), kept + 2);
    // a value left out of a later run is not the earlier run's
    TbtAdoQuery n;
    const QString named = "select cast(:a as int) as a, cast(:b as int) as b /* kept named */";
    QVERIFY(n.OpenSQL(named, QVariantMap{{"a", 1}, {"b", 2}}));
    QCOMPARE(n.toInt("b"), 2);
    QVERIFY(n.OpenSQL(named, QVariantMap{{"a", 5}}));
    QCOMPARE(n.toInt("a"), 5);
    QVERIFY(n.isNull("b"));
  }

  // A connection closed and opened again has lost its statements on the
  // server: they are prepared anew, and a transaction in progress is not
  // disturbed by the ones that are gone.
  void keptStatementsAfterAReconnect() {
    const QString sql = "select ?::int + 1 as v /* reconnect */";
    {
      TbtAdoQuery q;
      QVERIFY(q.OpenSQL(sql, {1}));
      QCOMPARE(q.toInt("v"), 2);
    }
    QSqlDatabase c = db::main();
    c.close();
    QVERIFY(c.open());
    db::Transaction tx;
    TbtAdoQuery q;
    QVERIFY(q.OpenSQL(sql, {2}));
    QCOMPARE(q.toInt("v"), 3);
    QVERIFY(q.RunSQL("create temporary table kept_probe (v int)"));
    QVERIFY(tx.commit());
    QVERIFY(q.OpenSQL("select count(*) as n from kept_probe where v = ?", {1}));
    QCOMPARE(q.toInt("n"), 0);
  }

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

  // A refusal raised by a database rule reaches the clerk in the rule's own
  // words, whatever its error code and however deep the rule sits; a
  // statement that fails inside a rule is still shown as the statement.
  void ruleRefusalShowsItsOwnMessage() {
    QVERIFY(db_->exec("create function t_rule(p int) returns int language plpgsql as $$ begin "
                      "if p = 1 then raise exception '库存不足，不能出库（书号%）', p; end if; "
                      "if p = 2 then raise using errcode = 'check_violation', message = '已审核，不能修改！'; end if; "
                      "if p = 3 then perform * from NO_SUCH_TABLE; end if; return p; end $$"));
    ScriptedResponder r;
    TbtAdoQuery q;
    QVERIFY(!q.OpenSQLMsg("select t_rule(?) as v", {1}));
    QCOMPARE(r.last(), QString("库存不足，不能出库（书号1）"));
    QVERIFY(!q.RunSQLMsg("select t_rule(2)"));
    QCOMPARE(r.last(), QString("已审核，不能修改！"));
    QVERIFY(!q.OpenSQLMsg("select t_rule(3)"));
    QCOMPARE(r.last(), QString("系统数据出错:select t_rule(?)"));
    QCOMPARE(r.count(), 3);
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
