// The operator window: an operator and its right rows made together, the
// password kept as a hash and checked in the database, and an operator made
// here logging in and being refused what it was not granted.
#include <QtTest>

#include "app/LoginService.h"
#include "app/MainFrm.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Rights.h"
#include "masterdata/Bas_OperatorFrm.h"
#include "masterdata/MasterdataForms.h"
#include "masterdata/PartnerRules.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::masterdata;
using namespace zandor::test;

// Drives the operator window through its own actions and edits, then reads the tables back with
// SQL, so a slot checks the messages shown as well as the rows stored. The init slot puts operator
// 01 back into AppState before each slot, because a login inside a slot leaves another operator
// there. ui_ collects the message texts and hands out queued button answers, so it is cleared, or
// an answer queued, just before the step concerned. Within a slot the steps build on each other:
// an operator saved early is later renamed, then deleted.
class TstOperators : public DbTestBase {
  Q_OBJECT

  void asAdmin() {
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().StoreNo = "01";
  }
  std::unique_ptr<TBas_OperatorFrm> open() { return openOwned<TBas_OperatorFrm>(); }
  int rights(const QString& id) {
    // A count of 0 does not tell an operator without rights from one that does not exist.
    return scalar("select count(*) from sys_operatordetail where operator_id = ?", {id}).toInt();
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerMasterdataForms();
  }
  void init() {
    startCase();
    asAdmin();
  }
  void cleanup() { endCase(); }

  void newOperatorLogsInWithItsRightsOnly() {
    auto w = open();
    QCOMPARE(w->RecordCount(), 1);
    QVERIFY(!w->Qry_Master()->record().contains("pass"));
    w->acInsert->trigger();
    QTest::keyClicks(w->DBEdtId, "ab7");  // two characters, capitals
    QCOMPARE(w->DBEdtId->text(), QString("AB"));
    typeInto(w->DBEdtName, "李四");
    // A new record has no earlier password to compare, so this box is locked on insert and opens
    // on edit.
    QVERIFY(w->EdtOldPass->isReadOnly());
    // The blanks matter: the one at the end is trimmed, so "pw 1" logs in below, while the inner
    // one counts, so "pw1" is a wrong password.
    w->EdtPass->setText("pw 1 ");
    w->EdtPass2->setText("pw 1 ");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList());
    // The password term is true only if the column differs from the plain text. A null in any of
    // the joined columns makes the whole text null, so a missing value fails the comparison too.
    QCOMPARE(scalar("select operator_name || '/' || store_no || '/' || (pass <> 'pw 1') || '/' || "
                    "(build_date is not null) from sys_operator where operator_id = 'AB'").toString(),
             QString("李四/01/true/true"));
    // every default right, all denied, for this shop
    QCOMPARE(rights("AB"), defaultOperatorRights().size());
    // Pins the length of the default list: adding or removing a right means changing each 89 in
    // these slots.
    QCOMPARE(defaultOperatorRights().size(), 89);
    QCOMPARE(scalar("select count(*) from sys_operatordetail where operator_id = 'AB' and cflag = 'N' "
                    "and store_no = '01'").toInt(), 89);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增人员资料'").toInt(), 1);

    // granted one right (as the rights editor does), the operator logs in
    // with the trimmed password and is refused the others
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'Y' where operator_id = 'AB' and yourright = 'BAS_CLIENT_IN'"));
    QCOMPARE(PerformLogin("AB", "pw1").result, LoginResult::WrongPassword);
    QCOMPARE(PerformLogin("AB", "pw 1").result, LoginResult::Ok);
    // CheckRight is given no operator, so the login has to have changed AppState before the rights
    // are tried.
    QCOMPARE(AppState().OperatorID, QString("AB"));
    ui_->clear();
    QVERIFY(CheckRight("BAS_CLIENT_IN"));
    QVERIFY(!CheckRight("BAS_PROVIDE_IN"));
    // Two checks, one message: the granted right passes silently.
    QCOMPARE(ui_->texts, QStringList{"对不起，您没有这个权限！"});
  }

  void editChecksTheOldPasswordAndKeepsRightsWithARenamedId() {
    auto w = open();
    w->acInsert->trigger();
    QTest::keyClicks(w->DBEdtId, "02");
    typeInto(w->DBEdtName, "张三");
    w->EdtPass->setText("a");
    w->EdtPass2->setText("a");
    QVERIFY(w->acSaveExecute());
    QVERIFY(w->LocateKey("02"));
    // the lowest retail discount the operator may give (operator discount window)
    QVERIFY(db_->exec("insert into pub_operatordiscount (operator_id, retail_discount) values ('02', 0.8)"));
    // No row gives "-", and two rows would give a list such as "0.8000,0.5000", so a limit left
    // behind or doubled fails the comparison.
    auto lowest = [&](const char* id) {
      return scalar("select coalesce(string_agg(retail_discount::text, ','), '-') from pub_operatordiscount "
                    "where operator_id = ?", {QString::fromLatin1(id)})
          .toString();
    };

    struct Case {
      const char* old;
      const char* pass;
      const char* repeat;
      const char* message;
    };
    // Each case fails one check only: "b" is not the stored "a"; "c" and "C" differ just in case;
    // the empty pair agrees with itself but is refused as empty.
    const Case refusals[] = {{"b", "c", "c", "旧密码输入错误，不能修改资料！"},
                             {"a", "c", "C", "前后密码不一致，请重新输入！"},
                             {"a", "", "", "请检查不能为空项目，不能存盘！"}};
    for (const Case& c : refusals) {
      w->acEdit->trigger();
      QVERIFY(!w->EdtOldPass->isReadOnly());
      w->EdtOldPass->setText(c.old);
      w->EdtPass->setText(c.pass);
      w->EdtPass2->setText(c.repeat);
      ui_->clear();
      QVERIFY(!w->acSaveExecute());
      QCOMPARE(ui_->texts, QStringList{QString::fromUtf8(c.message)});
      // Ends the refused edit, so the next round starts again from the stored record.
      w->asCancelDS->trigger();
    }
    w->acEdit->trigger();
    QVERIFY(!w->DBEdtId->isReadOnly());
    typeInto(w->DBEdtId, "03");
    w->EdtOldPass->setText("a");
    w->EdtPass->setText("new");
    w->EdtPass2->setText("new");
    QVERIFY(w->acSaveExecute());
    // The rights are moved, not copied: none stay under 02 and all 89 are under 03.
    QCOMPARE(rights("02"), 0);
    QCOMPARE(rights("03"), 89);
    QCOMPARE(lowest("03"), QString("0.8000"));  // renamed, the limit goes along
    QCOMPARE(lowest("02"), QString("-"));
    QCOMPARE(scalar("select zandor_check_password('03', 'new')::text").toString(), QString("true"));

    // the administrator keeps its id; it cannot be deleted
    QVERIFY(w->LocateKey("01"));
    w->acEdit->trigger();
    QVERIFY(w->DBEdtId->isReadOnly());
    w->asCancelDS->trigger();
    ui_->clear();
    w->acDelete->trigger();
    QCOMPARE(ui_->texts, QStringList{"这是管理员帐号，不能删除！"});
    // another operator goes with its rights
    QVERIFY(w->LocateKey("03"));
    // Queued before the trigger, because the question is asked and answered inside that call.
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from sys_operator where operator_id = '03'").toInt(), 0);
    QCOMPARE(rights("03"), 0);
    QCOMPARE(lowest("03"), QString("-"));
    // a new operator of an id whose limit was left behind starts without it
    QVERIFY(db_->exec("insert into pub_operatordiscount (operator_id, retail_discount) values ('04', 0.5)"));
    w->acInsert->trigger();
    QTest::keyClicks(w->DBEdtId, "04");
    typeInto(w->DBEdtName, "王五");
    w->EdtPass->setText("b");
    w->EdtPass2->setText("b");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(lowest("04"), QString("-"));
  }

  void duplicateIdIsRefused() {
    const int before = rights("01");
    auto w = open();
    w->acInsert->trigger();
    QTest::keyClicks(w->DBEdtId, "01");
    typeInto(w->DBEdtName, "重复");
    w->EdtPass->setText("x");
    w->EdtPass2->setText("x");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"该帐号已存在，请重新命名！"});
    QCOMPARE(scalar("select count(*) from sys_operator").toInt(), 1);
    // A refused insert must neither add default rights to the existing 01 nor replace its own.
    QCOMPARE(rights("01"), before);
  }
};

QTEST_MAIN(TstOperators)
#include "tst_operators.moc"
