/*
 * Checks changing an operator's password, both through ChangePassword and through the dialog,
 * against a real database. Before each case the stored password of operator 01 is reset to Abc, so
 * no case depends on another. Results are judged twice: by the message returned or shown, and by
 * asking the database which password it now accepts.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include "admin/PasswordChange.h"
#include "foundation/AppState.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
// One text covers all three refusals, so the message alone can't tell which rule refused a change.
const QString kRefused = "更换密码不成功！可能是:1.重复新密码不对 2.旧密码不对 3.新密码不能为空";
}

class TstPasswordChange : public DatabaseTestBase {
  Q_OBJECT

  bool passwordIs(const QString& p) { return db_->scalar("select zandor_check_password('01', ?)", {p}).toBool(); }

 private Q_SLOTS:
  void init() {
    openDatabase();
    QVERIFY(db_->exec("select zandor_set_password('01', 'Abc')"));
  }
  void cleanup() { closeDatabase(); }

  void rules_data() {
    QTest::addColumn<QString>("oldPass");
    QTest::addColumn<QString>("newPass");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("changed");
    QTest::newRow("right") << "Abc" << "x1" << "x1" << true;
    QTest::newRow("blanks around are removed") << " Abc " << "  x1 " << "x1" << true;
    QTest::newRow("old password case differs") << "abc" << "x1" << "x1" << false;
    QTest::newRow("wrong old password") << "Abd" << "x1" << "x1" << false;
    QTest::newRow("repeat differs") << "Abc" << "x1" << "x2" << false;
    // Two blanks trim to an empty string and so match the empty repeat; only the rule against
    // empty passwords can refuse this row.
    QTest::newRow("empty new password") << "Abc" << "  " << "" << false;
  }
  void rules() {
    QFETCH(QString, oldPass);
    QFETCH(QString, newPass);
    QFETCH(QString, repeat);
    QFETCH(bool, changed);
    ScriptedResponder ui;
    const QString msg = admin::ChangePassword("01", oldPass, newPass, repeat);
    QCOMPARE(msg, changed ? QString("更改密码成功！") : kRefused);
    QCOMPARE(passwordIs("x1"), changed);
    QCOMPARE(passwordIs("Abc"), !changed);
    // only a bcrypt hash is stored
    QVERIFY(db_->scalar("select pass like '$2%' and length(pass) = 60 from sys_operator where operator_id='01'").toBool());
    // with a bcrypt cost of at least 10
    QVERIFY(db_->scalar("select substr(pass, 5, 2)::int >= 10 from sys_operator where operator_id='01'").toBool());
  }

  // A password statement that fails (here: another workstation holds the
  // operator's row past the lock timeout) is written to the server's log
  // without the passwords it carried.
  void failingPasswordStatementsLeaveNoPasswordInTheServerLog() {
    // In a bcrypt hash such as $2a$10$..., characters 5 and 6 are the cost, here 10.
    QVERIFY(db_->scalar("select substr(pass, 5, 2) from sys_operator where operator_id = '01'").toString() == "10");
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(holder.transaction());
    QSqlQuery lock(holder);
    QVERIFY(lock.exec("select 1 from sys_operator where operator_id = '01' for update"));
    // Without the timeout the password statement would wait for the row lock, which this same
    // thread only releases further down.
    QVERIFY(db_->exec("set lock_timeout = '200ms'"));
    // A random value, so a match in the server log can only come from this run.
    const QString fresh = "Neu-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    ScriptedResponder ui;
    // A database failure returns an empty string and shows its error through the responder, unlike
    // a refusal, which returns its text.
    QCOMPARE(admin::ChangePassword("01", "Abc", fresh, fresh), QString());
    QVERIFY(ui.last().startsWith("系统数据出错:"));
    QVERIFY(!ui.last().contains(fresh));
    holder.rollback();
    QVERIFY(passwordIs("Abc"));
    QFile log(QStringLiteral(ZANDOR_TEST_PGDATA "/server.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Proves the failure was logged at all; otherwise the check for the missing password would
    // pass on an unrelated log.
    QVERIFY(text.contains("lock timeout"));
    QVERIFY(!text.contains(fresh.toUtf8()));
  }

  void emptyStoredPasswordPassesWithEmptyOldBox() {
    QVERIFY(db_->exec("select zandor_set_password('01', '')"));
    QCOMPARE(admin::ChangePassword("01", "", "new", "new"), QString("更改密码成功！"));
    QVERIFY(passwordIs("new"));
  }

  void throughTheDialog() {
    // The dialog is given no operator, so the one in the application state must be 01 before the
    // click.
    AppState().OperatorID = "01";
    ScriptedResponder ui;
    TF_pubCahngePass dlg;
    dlg.EdtOldPass->setText("Abc");
    dlg.EdtNewPass->setText("secret");
    dlg.EdtRepeatPass->setText("secret");
    dlg.BtnChange->click();
    QCOMPARE(ui.texts, QStringList{"更改密码成功！"});
    QVERIFY(passwordIs("secret"));
    QCOMPARE(dlg.EdtNewPass->echoMode(), QLineEdit::Password);
  }
};

QTEST_MAIN(TstPasswordChange)
#include "tst_passwordchange.moc"
