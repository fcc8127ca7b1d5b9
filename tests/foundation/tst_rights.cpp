/*
 * Checks operator rights, administrator status, the stocktake warning and the list of right codes
 * against a test database. initTestCase sets up the grant rows once; the tests then choose the
 * operator through AppState().OperatorID, which HasRight, CheckRight and CheckAdminOnly go by. A
 * ScriptedResponder in scope collects the messages shown, so a test checks both the answer and
 * what the user was told.
 */
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/RightCodes.h"
#include "foundation/Rights.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;

class TstRights : public DatabaseTestBase {
  Q_OBJECT
  const QString denied = "对不起，您没有这个权限！";

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
    // a new database grants the administrator its rows; take one away
    QVERIFY(db_->exec("delete from sys_operatordetail where operator_id = '01' and yourright = 'SAL_SELL_IN'"));
    // Operator 03 gets no row here, which refusedAlike needs for its "no row" case.
    QVERIFY(db_->exec("insert into sys_operatordetail (operator_id, yourright, cflag) values "
                      "('02', 'SAL_SELL_IN', 'N'), ('02', 'SAL_SELL_MODI', 'Y'), ('04', 'SAL_SELL_IN', 'Y')"));
  }
  void cleanupTestCase() { closeDatabase(); }

  void refusedAlike_data() {
    QTest::addColumn<QString>("op");
    QTest::newRow("N row") << "02";
    QTest::newRow("no row") << "03";
    QTest::newRow("administrator without a row") << "01";
  }
  void refusedAlike() {
    QFETCH(QString, op);
    AppState().OperatorID = op;
    ScriptedResponder r;
    // HasRight answers without a message, CheckRight also tells the user: the count is still 0
    // here and one text is there after the next call.
    QVERIFY(!HasRight("SAL_SELL_IN"));
    QCOMPARE(r.count(), 0);
    QVERIFY(!CheckRight("SAL_SELL_IN"));
    QCOMPARE(r.texts, QStringList{denied});
  }

  void grantedWithAYRowOnly() {
    ScriptedResponder r;
    AppState().OperatorID = "02";
    QVERIFY(CheckRight("SAL_SELL_MODI"));
    QVERIFY(HasRight("SAL_SELL_MODI"));
    AppState().OperatorID = "04";
    QVERIFY(CheckRight("SAL_SELL_IN"));
    QVERIFY(!CheckRight("SAL_SELL_MODI"));
    // The code must reach the query as a value; joined into the SQL text, its quotes would turn
    // the condition true.
    QVERIFY(!CheckRight("' or '1'='1"));
    // Only the two refusals above left a message; the three granted calls added none.
    QCOMPARE(r.texts, QStringList({denied, denied}));
    // asked again every time: a right granted now holds at once
    QVERIFY(db_->exec("insert into sys_operatordetail (operator_id, yourright, cflag) values ('04', 'SAL_SELL_MODI', 'Y')"));
    QVERIFY(HasRight("SAL_SELL_MODI"));
  }

  void administrator() {
    ScriptedResponder r;
    QVERIFY(CheckAdmin("01"));
    QVERIFY(!CheckAdmin("02"));
    // Ids are compared as text: "1" is not "01", nor is "010" below.
    QVERIFY(!CheckAdmin("1"));
    AppState().OperatorID = "01";
    QVERIFY(CheckAdminOnly());
    AppState().OperatorID = "010";
    QVERIFY(!CheckAdminOnly());
    QCOMPARE(r.texts, QStringList({"对不起，您不是管理员！", "对不起，您不是管理员！",
                                   "你不是管理员,不能执行这个操作,请与管理员联系!"}));
  }

  void stocktakeWarning_data() {
    QTest::addColumn<QString>("value");  // "-" for no row
    QTest::addColumn<int>("shown");
    QTest::newRow("running") << "check" << 1;
    QTest::newRow("ended") << "uncheck" << 0;
    QTest::newRow("other case") << "CHECK" << 0;
    QTest::newRow("no row") << "-" << 0;
  }
  void stocktakeWarning() {
    QFETCH(QString, value);
    QFETCH(int, shown);
    // The database outlives each data row, so what the row before inserted goes first.
    QVERIFY(db_->exec("delete from sys_config where key1 = 'check'"));
    if (value != "-") QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('check', ?)", {value}));
    ScriptedResponder r;
    QVERIFY(!WarnIfStocktaking());  // the command goes on
    QCOMPARE(r.count(), shown);
    if (shown)
      QCOMPARE(r.last(), QString("警告：系统正在盘点，请不要用正在盘点的仓号开单，如果不能确认，请与管理员联系!"));
  }

  void codeList() {
    QCOMPARE(RightCodes().size(), 100);
    // The set drops repeats, so 100 left means no code is listed twice.
    QCOMPARE(QSet<QString>(RightCodes().begin(), RightCodes().end()).size(), 100);
    QCOMPARE(RightCodes().first(), QString("BAS_BOOKINFO_IN"));
    // a new operator's rows end with the discount codes; the later codes follow
    QCOMPARE(RightCodes().at(kNewOperatorRightCount - 1), QString("RETAIL_DISC_EDIT"));
    QCOMPARE(RightCodes().at(kNewOperatorRightCount), QString("INV_BILL_IN_IN"));
    QCOMPARE(RightCodes().last(), QString("PHONE_KHGYS"));
    for (const QString& c : RestrictingRightCodes()) QVERIFY(RightCodes().contains(c));
  }
};

QTEST_GUILESS_MAIN(TstRights)
#include "tst_rights.moc"
