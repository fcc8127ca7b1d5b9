// Start-up, login, main window and navigation window, driven through the
// real windows on a database of their own.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QToolButton>
#include <QProcess>
#include <cstdio>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/ConnectionDialogs.h"
#include "app/ConnectionSetup.h"
#include "app/Login.h"
#include "app/LoginService.h"
#include "app/MainFrm.h"
#include "app/MainNagFrm.h"
#include "app/Startup.h"
#include "app/SysExit.h"
#include "app/SysShowDesktop.h"
#include "app/SystemInit.h"
#include "app/TurnoverBoard.h"
#include "admin/AdminForms.h"
#include "admin/BackupRestore.h"
#include "admin/BillNoEditor.h"
#include "documents/DocumentForms.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/Messages.h"
#include "foundation/Db.h"
#include "foundation/DbCounters.h"
#include "foundation/DailyBackup.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/RootForms.h"
#include "foundation/Settings.h"
#include "foundation/Query.h"
#include "platform/ini/IniFile.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/LoginFixture.h"
#include "tests/support/TestSupport.h"

using zandor::test::logInAdmin;
using zandor::test::prepareBillFixture;
using zandor::test::grantRight;
using zandor::test::loginAs;
using zandor::test::resetAppState;
using zandor::test::ScriptedResponder;
using zandor::test::startBill;
using zandor::test::TestDatabase;
using zandor::test::whenModal;

namespace {

// A test-only stand-in for a window a later subsystem provides.
QWidget* dummy(QWidget*) { return new QWidget; }
}  // namespace

// Runs the application's real windows and actions against throwaway databases and checks what
// reaches AppState, the log table, the settings files and the screen. Modal dialogs block their
// caller, so a test arms whenModal with a handler before the call that opens the dialog, and
// queues message box answers in a ScriptedResponder in the order the questions will come. The
// temporary folder, the environment and the form registrations are shared by the whole run, so a
// test that depends on the data source file or the settings file writes or removes it first.
class TstApp : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

 private slots:
  // Qt Test runs this once, before the first test. The paths must be in place before code under
  // test reads or writes a data source or settings file, or it would work on the developer's own
  // files.
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    qputenv("ODBCINI", (tmp_.path() + QStringLiteral("/odbc.ini")).toLocal8Bit());
    qputenv("ZANDOR_HOME", (tmp_.path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("HOME", tmp_.path().toLocal8Bit());
    registerAppForms();
  }

  // Qt Test calls this before each test function, so an operator logged in by one test is not
  // carried into the next. Tests that need an operator log in themselves.
  void init() { resetAppState(); }

  // The program's road from start to end as main() runs it, in a process of
  // its own (this executable with --run-program): start-up on the data
  // source, login, the main window, 退出系统 -> 退出系统&C, then the
  // application object goes. The process ends normally with 0.
  void programStartsAndExitsCleanly() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    auto ds = db.dataSource();
    // Only the entry's name changes. Start-up looks for the fixed name "durudid", while the entry
    // goes on pointing at this test's own database.
    ds.name = QStringLiteral("durudid");
    QVERIFY(zandor::platform::writeDataSource(ds));
    QProcess p;
    // This copy includes the ODBCINI, ZANDOR_HOME and HOME values set in initTestCase, so the
    // child process reads the data source written just above.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run-program")});
    // A dialog the script does not answer would leave the child waiting for ever. The limit of two
    // minutes turns that into a failure.
    QVERIFY(p.waitForFinished(120000));
    // Read before the two checks so that a crash or a non-zero code is reported together with what
    // the child wrote to stderr.
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, err.constData());
    QVERIFY2(p.exitCode() == 0, err.constData());
    // runProgramScripted prints this line from the main window's destroyed signal, so it proves
    // that the window was really deleted and not just hidden. Other output on stdout fails the
    // comparison too.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("main window closed"));
    // Exactly one login row shows that the child worked on this database and logged in once.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_lognew where op_type = '登录系统'")).toInt(), 1);
  }

  void unreachableDatabaseOpensDataSourceDialog() {
    auto ds = zandor::test::testServer(QStringLiteral("durudid"));
    ds.port = 1;  // nothing listens there
    QVERIFY(zandor::platform::writeDataSource(ds));
    ScriptedResponder r;
    bool dialogShown = false;
    // Armed first because ConnectAtStartup does not return while the dialog is open. Rejecting the
    // dialog is what makes it return false.
    whenModal<TFpubODBC>([&](TFpubODBC* d) {
      dialogShown = true;
      d->reject();
    });
    QVERIFY(!ConnectAtStartup());
    QVERIFY(dialogShown);
    QVERIFY(r.texts.contains(QStringLiteral("数据库未设好,现进入数据库设置页面！")));
  }

  // No data source yet: the dialog proposes the local instance, and once a
  // data source is written start-up goes on.
  void firstStartWritesDataSourceAndGoesOn() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // Earlier tests write "durudid" into the same file, so it has to go for this to count as a
    // first start.
    QFile::remove(zandor::platform::dataSourceFilePath());
    ScriptedResponder r;
    QString proposed;
    whenModal<TFpubODBC>([&](TFpubODBC* d) {
      // The proposal is read before the fields are overwritten. The server name is left as
      // proposed; only port, database and password are replaced.
      proposed = d->EdtServerName->text() + u':' + QString::number(d->EdtPort->value()) + u'/' +
                 d->EdtDBName->currentText();
      d->EdtPort->setValue(ZANDOR_TEST_PORT);  // the tests' own instance
      d->EdtDBName->setCurrentText(db.name());
      d->EdtPass->setText(zandor::test::testPassword());  // the instance's generated password
      // Stores the data source. ConnectAtStartup then carries on by itself and returns true
      // without a second attempt by the caller.
      d->Button1Click();
    });
    QVERIFY(ConnectAtStartup());
    // The three proposed fields joined as host:port/database.
    QCOMPARE(proposed, QStringLiteral("127.0.0.1:54320/durudid"));
    // the program's own words only, not the driver's
    QCOMPARE(r.texts, (QStringList{QStringLiteral("数据库未设好,现进入数据库设置页面！"), QStringLiteral("ODBC设置已完成.")}));
    QCOMPARE(zandor::db::main().databaseName(), db.name());
  }

  void dataSourceDialogWritesWhatStartupReads() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    // The dialogs in this test are never shown. Their fields are filled and their button handlers
    // called directly, so no modal loop is involved.
    TFpubODBC d;
    d.EdtODBCName->setCurrentText(QStringLiteral("durudid"));
    d.EdtServerName->setText(QStringLiteral("127.0.0.1"));
    d.EdtPort->setValue(ZANDOR_TEST_PORT);
    d.EdtDBName->setCurrentText(db.name());
    QVERIFY(d.EdtPass->text().isEmpty());  // never shown, not even the default
    d.EdtPass->setText(zandor::test::testServer().password);
    d.Button1Click();
    QCOMPARE(r.last(), QStringLiteral("ODBC设置已完成."));
    // left empty, the password the data source holds stays
    TFpubODBC d2;
    // A second dialog object on the same entry, this time with the password box untouched. Saving
    // must not replace the stored password with an empty one.
    d2.EdtODBCName->setCurrentText(QStringLiteral("durudid"));
    d2.EdtPort->setValue(ZANDOR_TEST_PORT);
    d2.EdtDBName->setCurrentText(db.name());
    d2.Button1Click();
    QCOMPARE(zandor::platform::readDataSource(QStringLiteral("durudid"))->password, zandor::test::testServer().password);
    const auto perms = QFile::permissions(zandor::platform::dataSourceFilePath());
    QVERIFY(perms & QFile::ReadOwner);
    // The file holds the password, so neither the group nor others may read or write it.
    QVERIFY(!(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    const auto back = zandor::platform::readDataSource(QStringLiteral("durudid"));
    QVERIFY(back);
    QCOMPARE(back->port, ZANDOR_TEST_PORT);
    QCOMPARE(back->database, db.name());
    // The test enters no user name anywhere, so this value is supplied by the code that writes the
    // data source.
    QCOMPARE(back->lastUser, QStringLiteral("sysdba"));
    {
      // the data source is listed the way odbc.ini lists them
      zandor::platform::IniFile file(zandor::platform::dataSourceFilePath());
      QVERIFY(file.load());
      QCOMPARE(file.value(QStringLiteral("ODBC Data Sources"), QStringLiteral("durudid")), std::optional<QString>(QStringLiteral("PostgreSQL")));
      QCOMPARE(file.value(QStringLiteral("durudid"), QStringLiteral("Description")), std::optional<QString>(QStringLiteral("durudid")));
      QCOMPARE(file.value(QStringLiteral("durudid"), QStringLiteral("Driver")), std::optional<QString>(QStringLiteral("PostgreSQL")));
    }
    d.Button2Click();
    QCOMPARE(r.last(), QStringLiteral("ODBC测试成功!"));

    // Start-up connects through what was written.
    r.clear();
    // No message at all means that start-up found and opened the entry without falling back to the
    // settings dialog.
    QVERIFY(ConnectAtStartup());
    QVERIFY(r.texts.isEmpty());
    // Comes after ConnectAtStartup because the shop number and name are read over the connection
    // it has opened.
    LoadStoreInfo();
    QCOMPARE(AppState().StoreNo, QStringLiteral("01"));
    QCOMPARE(AppState().StoreName, QStringLiteral("总店"));
  }

  // The database settings dialog on a workstation without a settings file:
  // the stored keys' defaults, nothing written by showing it; with 本地 the
  // disabled server box is not used, and a good connection stores the entries.
  void databaseSettingsDialogDefaults() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // testServer names the entry after the database. That is why DSNName is expected to equal the
    // database name once the connection is made.
    QVERIFY(zandor::platform::writeDataSource(zandor::test::testServer(db.name())));
    // Without the file the dialog can only show its defaults, which the checks below compare. It
    // also lets the test see whether showing the dialog creates the file.
    QFile::remove(IniFileName());
    ScriptedResponder r;
    TLogNetSetFrm f;
    f.show();
    QVERIFY(!f.cbx_defaultpath->isChecked());
    QVERIFY(f.Rbn_local->isChecked());
    QVERIFY(!f.DB_ServerIP->isEnabled());
    QCOMPARE(f.DB_ServerIP->text(), QStringLiteral("error"));
    QCOMPARE(f.Db_SetupPath->text(), QStringLiteral("FileStr"));
    QVERIFY(!QFile::exists(IniFileName()));

    // The path box takes the database name. The server box still holds its default "error", so the
    // connection could not succeed if that text were used as a server.
    f.Db_SetupPath->setText(db.name());
    f.Btn_connectClick();
    QCOMPARE(f.LabState->text(), QStringLiteral("连接成功！"));
    QVERIFY(r.texts.isEmpty());
    QCOMPARE(AppState().DSNName, db.name());
    using namespace zandor::settings;
    // With the local choice the server is stored as empty, not as the "error" still standing in
    // the disabled box.
    QCOMPARE(settingText(ConnectServerName), QString());
    QCOMPARE(settingText(ConnectPath), db.name());
    f.close();
  }

  // A database that connects but cannot serve the program leaves the
  // connection in use, and its names, as they were.
  void failedSwitchKeepsTheConnection() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(zandor::platform::writeDataSource(zandor::test::testServer(db.name())));  // named after the database
    // The same database under a second name: one entry for ConnectToLocation, which is given the
    // database name, and "durudid" as the set in use at the start.
    auto business = zandor::test::testServer(db.name());
    business.name = QStringLiteral("durudid");
    QVERIFY(zandor::platform::writeDataSource(business));
    auto bare = zandor::test::testServer(QStringLiteral("postgres"));
    // Stored under the practice set's name so that SwitchAccountSet(true) reaches a server that
    // answers but a database without shop tables.
    bare.name = QString::fromLatin1(kPracticeSet);
    QVERIFY(zandor::platform::writeDataSource(bare));
    AppState().DSNName = QStringLiteral("durudid");
    AppState().AccountSetName = QStringLiteral("业务帐套");
    // Opens the connection that both failed switches below must leave alone.
    QVERIFY(DM().OpenConnection());

    // Two separate ways to switch, each of which has to fail and put things back before the state
    // is examined.
    QVERIFY(!ConnectToLocation(QString(), QStringLiteral("postgres")));
    QVERIFY(!SwitchAccountSet(true));
    QCOMPARE(AppState().DSNName, QStringLiteral("durudid"));
    QCOMPARE(AppState().AccountSetName, QStringLiteral("业务帐套"));
    QCOMPARE(zandor::db::main().databaseName(), db.name());
    QVERIFY(zandor::db::main().isOpen());
    // Matching names and an open flag are not enough. A real query on a shop table shows that the
    // surviving connection can still be used.
    TbtAdoQuery q;
    QVERIFY(q.OpenSQL(QStringLiteral("select store_no from bas_department")));
    // and a good one switches
    QVERIFY(ConnectToLocation(QString(), db.name()));
    QCOMPARE(AppState().DSNName, db.name());
  }

  // Before the login shows, start-up opens the one connection the program
  // keeps; a database that cannot serve the program leaves none open.
  void startupOpensOneConnection() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // Starts from no main connection, otherwise the check further down that none is registered
    // could be upset by one left from the set-up.
    zandor::db::closeConnection(zandor::db::kMainConnection);
    auto bare = zandor::test::testServer(QStringLiteral("postgres"));
    QString error;
    // The counter runs on for the life of the process, so only the difference over a step has a
    // meaning.
    long long before = zandor::db::connectionsOpened();
    {
      ScriptedResponder r;  // the failed check's own message
      QVERIFY(!DM().OpenConnection(bare, &error));
    }
    // The refused database counts as one opening: the connection is made first and the shop tables
    // are looked for on that same connection.
    QCOMPARE(zandor::db::connectionsOpened() - before, 1LL);
    QCOMPARE(error, QStringLiteral("database postgres holds no shop tables"));
    // The failed connection must be removed from Qt's list by name, not merely closed. contains()
    // would still find a closed one.
    QVERIFY(!QSqlDatabase::contains(zandor::db::kMainConnection));

    auto business = db.dataSource();
    business.name = QStringLiteral("durudid");
    QVERIFY(zandor::platform::writeDataSource(business));
    before = zandor::db::connectionsOpened();
    QVERIFY(ConnectAtStartup());
    // Again exactly one. Checking the database and then working with it must share a connection; a
    // separate trial connection would give 2.
    QCOMPARE(zandor::db::connectionsOpened() - before, 1LL);
    QCOMPARE(zandor::db::main().databaseName(), db.name());
    TbtAdoQuery q;
    QVERIFY(q.OpenSQL(QStringLiteral("select store_no from bas_department")));
  }

  void loginAsAdministratorOpensMainWindow() {
    TestDatabase db;
    QVERIFY(db.ok());
    // Run before the login so that the login has something to put back. The log row 还原触发器 and the
    // setting zandor.triggers_off are checked for it further down.
    db.scalar(QStringLiteral("select dis_tr()"));
    ScriptedResponder r;
    TLoginFrm f;
    f.show();
    f.EdtUser->setText(QStringLiteral("01"));
    // Enter in the user box looks the operator up and fills the greeting and the default stock
    // labels. It does not log in, as the empty OperatorID shows.
    QTest::keyClick(f.EdtUser, Qt::Key_Return);
    QCOMPARE(f.Lbl_UserName->text(), QStringLiteral("管理员,你好!"));
    QCOMPARE(f.LabLibno->text(), QStringLiteral("缺省仓号是：1*(总仓)"));
    QVERIFY(AppState().OperatorID.isEmpty());  // nothing is taken before the login
    // The password box is still empty, which this operator's account accepts. The single message
    // afterwards is a reminder, not a refusal.
    f.BtnOkClick();
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(r.count(), 1);  // the reminder about the empty password
    QVERIFY(r.last().contains(QStringLiteral("更改密码")));

    const TAppState& s = AppState();
    QVERIFY(s.LoginOK);
    QCOMPARE(s.OperatorID, QStringLiteral("01"));
    QCOMPARE(s.OperatorName, QStringLiteral("管理员"));
    QCOMPARE(s.LoginDate, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    QCOMPARE(s.StoreNo, QStringLiteral("01"));
    QCOMPARE(s.StoreNo1, QStringLiteral("0"));
    QCOMPARE(s.DefaultLibNo, QStringLiteral("1"));
    QVERIFY(s.LibNoFree);
    QCOMPARE(s.AccountSetName, QStringLiteral("业务帐套"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_lognew where op_type = '登录系统' and order_no = '登录系统' and op_name = '管理员'")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_lognew where op_type = '还原触发器'")).toInt(), 1);
    // With true as second argument PostgreSQL returns null for a setting that was never made, so
    // the text "off" proves that it was set explicitly.
    QCOMPARE(db.scalar(QStringLiteral("select current_setting('zandor.triggers_off', true)")).toString(), QStringLiteral("off"));
    // A successful login stamps sts_time on the operator's row. failedLogWriteLeavesPreviousState
    // relies on it staying null otherwise.
    QVERIFY(!db.scalar(QStringLiteral("select sts_time from sys_operator where operator_id = '01'")).isNull());

    // The caller owns the window. Being declared after db and r it is destroyed before them, while
    // the database can still be used.
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QCOMPARE(MainFrm.data(), main.get());
    QVERIFY(main->windowTitle().startsWith(zandor::appTitle()));
    const auto subs = main->mdiArea()->subWindowList();
    // The only child at the start is the navigation window, and it opens maximised.
    QCOMPARE(subs.size(), 1);
    QVERIFY(qobject_cast<TMainNagFrm*>(subs.first()->widget()));
    QVERIFY(subs.first()->isMaximized());
    QCOMPARE(main->panelText(0), QStringLiteral("操作员:管理员"));
    QCOMPARE(main->panelText(1), QStringLiteral("帐套:业务帐套"));
    // A window no subsystem has registered yet stays in its menu, disabled.
    QVERIFY(!zandor::isFormRegistered(QStringLiteral("TPUR_LoadingFrm")));
    QVERIFY(!main->action(QStringLiteral("Pur_Loading"))->isEnabled());
    QCOMPARE(main->action(QStringLiteral("Pur_Loading"))->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(main->action(QStringLiteral("acSAL_HireRe"))->shortcut(), QKeySequence(Qt::Key_F12));
    QVERIFY(main->action(QStringLiteral("acExit"))->shortcut().isEmpty());
    QVERIFY(main->action(QStringLiteral("acAbout"))->isEnabled());
    main->ShowBusy();
    QVERIFY(main->isBusyShown());
    main->HideBusy();
    QVERIFY(!main->isBusyShown());
  }

  // Enter goes from box to box; from the password, the last box typed in,
  // it reaches 确定, and Enter there logs in.
  void enterFromThePasswordReachesOk() {
    TestDatabase db;
    QVERIFY(db.ok());
    ScriptedResponder r;
    TLoginFrm f;
    f.show();
    f.EdtUser->setText(QStringLiteral("01"));
    QTest::keyClick(f.EdtUser, Qt::Key_Return);
    // QWidget::focusWidget gives the child that last took the focus inside this window, so the
    // check does not depend on the window being active on the offscreen platform.
    QCOMPARE(f.focusWidget(), f.EdtPass);
    QTest::keyClick(f.EdtPass, Qt::Key_Return);
    QCOMPARE(f.focusWidget(), f.btnOK);
    // Enter in the password box has only moved the focus. The login happens with the next Enter,
    // on the button.
    QVERIFY(!AppState().LoginOK);
    QTest::keyClick(f.btnOK, Qt::Key_Return);
    QVERIFY(AppState().LoginOK);
    QCOMPARE(f.result(), int(QDialog::Accepted));
  }

  void wrongIdOrPasswordKeepsWindowOpen() {
    TestDatabase db;
    QVERIFY(db.ok());
    // A marker value: had a refused login touched the operator, "xx" would no longer be there at
    // the end.
    AppState().OperatorID = QStringLiteral("xx");
    ScriptedResponder r;
    TLoginFrm f;
    f.show();
    f.EdtUser->setText(QStringLiteral("001"));  // three characters: refused at once
    QTest::keyClick(f.EdtUser, Qt::Key_Return);
    QCOMPARE(r.last(), QStringLiteral("不存在此用户，请重新输入"));
    QVERIFY(f.EdtUser->text().isEmpty());
    // Two characters, so it passes the length check and is refused because no such operator
    // exists. The message is the same as for the wrong length.
    f.EdtUser->setText(QStringLiteral("77"));
    QTest::keyClick(f.EdtUser, Qt::Key_Return);
    QCOMPARE(r.last(), QStringLiteral("不存在此用户，请重新输入"));
    // Typed again because a refusal empties the box, as seen above. The text from the OK button
    // ends in "！", which tells its check apart from the one on Enter.
    f.EdtUser->setText(QStringLiteral("77"));
    f.BtnOkClick();
    QCOMPARE(r.last(), QStringLiteral("不存在此用户，请重新输入！"));
    f.EdtUser->setText(QStringLiteral("01"));
    f.EdtPass->setText(QStringLiteral("secret"));
    f.BtnOkClick();
    QCOMPARE(r.last(), QStringLiteral("密码不对,请重新输入！"));
    // A wrong password clears only the attempt. The window stays open for another one and the
    // state keeps its old operator.
    QVERIFY(f.EdtPass->text().isEmpty());
    QVERIFY(f.isVisible());
    QCOMPARE(AppState().OperatorID, QStringLiteral("xx"));
    QVERIFY(!AppState().LoginOK);
    // Before the first login the window cannot be closed but by "取消&C".
    f.reject();
    QVERIFY(f.isVisible());
    f.BitBtn2Click();
    // A result of its own, apart from Accepted and Rejected, lets the caller tell ending the
    // program from closing the window.
    QCOMPARE(f.result(), TLoginFrm::EndProgram);
  }

  void failedLogWriteLeavesPreviousState() {
    TestDatabase db;
    QVERIFY(db.ok());
    db.exec(QStringLiteral("select zandor_set_password('01', 'pw')"));
    // An earlier operator is put in place so that the test can see whether a failed login leaves
    // that state whole.
    AppState().OperatorID = QStringLiteral("05");
    AppState().OperatorName = QStringLiteral("前任");
    AppState().LoginOK = true;
    // Renaming the table makes the write to the log fail although the operator and the password
    // are right.
    db.exec(QStringLiteral("alter table sys_lognew rename to sys_lognew_gone"));
    ScriptedResponder r;
    QVERIFY(!loginAs(QStringLiteral("01"), QStringLiteral(" pw ")));
    QCOMPARE(AppState().OperatorID, QStringLiteral("05"));
    QCOMPARE(AppState().OperatorName, QStringLiteral("前任"));
    // The login stamp must not outlast the failed log entry: either both are stored or neither is.
    QVERIFY(db.scalar(QStringLiteral("select sts_time from sys_operator where operator_id = '01'")).isNull());
    db.exec(QStringLiteral("alter table sys_lognew_gone rename to sys_lognew"));
    // The same arguments as in the failed call, so the missing log table was the only reason for
    // that failure.
    QVERIFY(loginAs(QStringLiteral("01"), QStringLiteral(" pw ")));  // the typed password is trimmed
    QCOMPARE(AppState().OperatorID, QStringLiteral("01"));
  }

  void rightsAndStocktakeWarningGuardActions() {
    TestDatabase db;
    QVERIFY(db.ok());
    // Registered before the main window is built, because an action whose form is not registered
    // is disabled and its trigger would do nothing.
    zandor::registerForm(QStringLiteral("TSAL_SellFrm"), dummy);
    db.exec(QStringLiteral("insert into sys_operator (operator_id, operator_name) values ('02', '王五')"));
    db.exec(QStringLiteral("select zandor_set_password('02', '2')"));
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("02"), QStringLiteral("2")));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QAction* sell = main->action(QStringLiteral("Sal_Sell"));
    // The operator has no right yet and the action is still enabled. Rights are checked when the
    // action is triggered, not by greying it out.
    QVERIFY(sell->isEnabled());
    r.clear();
    sell->trigger();
    QCOMPARE(r.texts, QStringList{QStringLiteral("对不起，您没有这个权限！")});
    QVERIFY(!zandor::FindForm(QStringLiteral("TSAL_SellFrm")));

    // Takes effect without a new login or a new main window, so the right is looked up at each
    // trigger.
    grantRight(db, QStringLiteral("02"), QStringLiteral("SAL_SELL_IN"));
    // Marks a stocktake as running. This only brings up a warning; the window opens all the same.
    db.exec(QStringLiteral("update sys_config set value1 = 'check' where key1 = 'check'"));
    r.clear();
    sell->trigger();
    QCOMPARE(r.texts, QStringList{QStringLiteral("警告：系统正在盘点，请不要用正在盘点的仓号开单，如果不能确认，请与管理员联系!")});
    QWidget* w = zandor::FindForm(QStringLiteral("TSAL_SellFrm"));
    QVERIFY(w);
    // The navigation window and the new one.
    QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
    sell->trigger();  // open already: brought to the front, nothing new
    QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
    QCOMPARE(zandor::FindForm(QStringLiteral("TSAL_SellFrm")), w);

    // Stocktake start needs every window but the navigation window closed.
    zandor::registerForm(QStringLiteral("TFINVCheckAsk"), dummy);
    zandor::registerForm(QStringLiteral("TFAnaly_DateSum"), dummy);
    // These two forms were registered after the main window was built, so their actions need their
    // enabled state worked out again before they can be triggered.
    main->refreshActionStates();  // as when its menu is shown
    r.clear();
    // The sales window opened above is still there, which is what makes the command refuse.
    main->action(QStringLiteral("acINVCheck"))->trigger();
    QCOMPARE(r.last(), QStringLiteral("请先到'菜单'上'窗口9'下,关闭除'导航图'的其它窗口！"));
    // Administrator-only commands say so or do nothing for others.
    r.clear();
    main->action(QStringLiteral("acAnalyDateSUM"))->trigger();
    QCOMPARE(r.last(), QStringLiteral("对不起，01管理员才有这个权限！"));
  }

  // 显示远程桌面 and 系统单号编辑 open for operator "01" only; without an X11 window manager
  // (offscreen) the window says the desktop cannot be shown.
  void showDesktopForAdministratorOnly() {
    TestDatabase db;
    QVERIFY(db.ok());
    db.exec(QStringLiteral("insert into sys_operator (operator_id, operator_name) values ('02', '王五')"));
    db.exec(QStringLiteral("select zandor_set_password('02', '2')"));
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("02"), QStringLiteral("2")));
    // The real dialog this time and not a dummy, so that whenModal can recognise it by its type.
    zandor::registerForm(QStringLiteral("TF_sysBillNo"), [](QWidget* owner) -> QWidget* { return new TF_sysBillNo(owner); });
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QVERIFY(main->action(QStringLiteral("acSysEdtBillNo"))->isEnabled());
    QAction* desktop = main->action(QStringLiteral("acDesktop"));
    QVERIFY(desktop && desktop->isEnabled());
    int opened = 0;
    QString note;
    // Armed once for both halves of the test. While operator 02 is logged in no such dialog
    // appears and the handler keeps waiting; it runs when 01 triggers the action.
    whenModal<TFsysShowDesktop>([&](TFsysShowDesktop* dlg) {
      ++opened;
      QCOMPARE(dlg->windowTitle(), QStringLiteral("显示远程桌面"));
      note = dlg->findChild<QLabel*>()->text();
      auto* button = dlg->findChild<QPushButton*>();
      QCOMPARE(button->text(), QStringLiteral("显示远程桌面"));
      // Clicking the button brings up the message checked below. Rejecting afterwards is needed to
      // end the dialog's modal loop and return to the test.
      QTest::mouseClick(button, Qt::LeftButton);
      dlg->reject();
    });
    int counters = 0;
    whenModal<TF_sysBillNo>([&](TF_sysBillNo* dlg) {
      ++counters;
      dlg->reject();
    });
    r.clear();
    desktop->trigger();  // another operator: nothing at all
    main->action(QStringLiteral("acSysEdtBillNo"))->trigger();
    // Both actions were enabled and triggered, yet neither opened its dialog nor gave a message.
    QCOMPARE(opened, 0);
    QCOMPARE(counters, 0);
    QVERIFY(r.texts.isEmpty());

    // Only the operator changes; the main window and its actions are the same objects. The check
    // for "01" is therefore made at the moment of the trigger.
    QVERIFY(loginAs(QStringLiteral("01")));
    main->action(QStringLiteral("acSysEdtBillNo"))->trigger();
    QCOMPARE(counters, 1);
    r.clear();
    desktop->trigger();
    QCOMPARE(opened, 1);
    QCOMPARE(note, QStringLiteral("说明：只有01管理员帐号才能进行此项功能。"));
    QCOMPARE(r.texts, QStringList{QStringLiteral("本机不是X11桌面，没有能显示桌面的窗口管理器！")});
    // The same request made directly, to show that the message rests on this result and not on the
    // dialog.
    QCOMPARE(zandor::requestShowDesktop(nullptr), zandor::ShowDesktopResult::NoWindowSystem);
  }

  // The main window's normal size and a child window's place come back on
  // the next opening at this workstation; the program has its icon.
  void windowPlacementIsRememberedPerWorkstation() {
    TestDatabase db;
    QVERIFY(db.ok());
    QVERIFY(!ProgramIcon().isNull());
    QVERIFY(!ProgramIcon().pixmap(32, 32).isNull());
    // The form is registered as TPlacedFrm but the widget is a plain TRootFrm. Its place is stored
    // under the class name, which is why the settings text is searched for "TRootFrm=".
    zandor::registerForm(QStringLiteral("TPlacedFrm"), [](QWidget*) -> QWidget* {
      auto* w = new TRootFrm;
      w->setObjectName(QStringLiteral("placed"));
      w->resize(300, 200);
      return w;
    });
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    const QRect childPlace(40, 30, 420, 260);
    {
      std::unique_ptr<TMainFrm> main(StartMainWindow());
      // Leaves the maximised state first, so that the geometry set next is the window's normal
      // one, the one that is remembered.
      main->showNormal();
      main->setGeometry(120, 90, 900, 640);
      QWidget* w = zandor::ShowOrCreateForm(QStringLiteral("TPlacedFrm"));
      QVERIFY(w);
      auto* frame = qobject_cast<QMdiSubWindow*>(w->parentWidget());
      QVERIFY(frame);
      frame->showNormal();  // opened maximised beside the maximised navigation window
      frame->setGeometry(childPlace);
      // Closing the child stores its place. The main window goes at the end of this block, so both
      // entries are in the file when it is read below.
      frame->close();
    }
    QFile ini(IniFileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY2(text.contains("[window]") && text.contains("TMainFrm=") && text.contains("TRootFrm=40,30,420,260"),
             text.constData());

    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QVERIFY(main->isMaximized());  // still opens maximised
    main->showNormal();
    // Only the size is compared for the main window; its position is not checked.
    QCOMPARE(main->normalGeometry().size(), QSize(900, 640));
    // A child opened beside a maximised one is maximised as well, so the navigation window is
    // restored first. Otherwise the remembered rectangle could not be seen.
    main->mdiArea()->activeSubWindow()->showNormal();  // the navigation window
    QWidget* w = zandor::ShowOrCreateForm(QStringLiteral("TPlacedFrm"));
    QCOMPARE(w->parentWidget()->geometry(), childPlace);
  }

  void tillKeepsTheFunctionKeys() {
    TestDatabase db;
    QVERIFY(db.ok());
    zandor::registerForm(QStringLiteral("TSAL_RetailFrm"), dummy);
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    // Even operator "01" needs a row for this right before the till opens.
    grantRight(db, QStringLiteral("01"), QStringLiteral("SAL_RETAIL_IN"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    main->action(QStringLiteral("SAL_Retail"))->trigger();
    QWidget* till = zandor::FindForm(QStringLiteral("TSAL_RetailFrm"));
    QVERIFY(till);
    auto* tillSub = qobject_cast<QMdiSubWindow*>(till->parentWidget());
    QVERIFY(tillSub);
    main->mdiArea()->setActiveSubWindow(tillSub);
    // While the till is the active window the main menu gives up its function keys, so they can
    // reach the till.
    QVERIFY(main->action(QStringLiteral("Sal_Sell"))->shortcut().isEmpty());
    QVERIFY(main->action(QStringLiteral("acArpRec"))->shortcut().isEmpty());
    // subWindowList is in order of creation, so its first entry is the navigation window.
    // Activating it gives the shortcuts back.
    main->mdiArea()->setActiveSubWindow(main->mdiArea()->subWindowList().first());
    QCOMPARE(main->action(QStringLiteral("Sal_Sell"))->shortcut(), QKeySequence(Qt::Key_F7));
  }

  // 全部关闭 closes the child windows but keeps the navigation board, the
  // way to the next command.
  void closeAllKeepsTheNavigationBoard() {
    TestDatabase db;
    QVERIFY(db.ok());
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    zandor::registerForm(QStringLiteral("TSAL_SellFrm"), dummy);
    grantRight(db, QStringLiteral("01"), QStringLiteral("SAL_SELL_IN"));
    main->action(QStringLiteral("Sal_Sell"))->trigger();
    QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
    QWidget* nav = zandor::FindForm(QStringLiteral("TMainNagFrm"));
    QVERIFY(nav);
    main->action(QStringLiteral("WindowCloseAll"))->trigger();
    // A window dropped with deleteLater goes only when its delete event is delivered. The test
    // does not return to the event loop, so those events are sent here before the children are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(main->mdiArea()->subWindowList().size(), 1);
    // The same object as before, not a new navigation window, unlike after a new login.
    QCOMPARE(main->mdiArea()->subWindowList().first()->widget(), nav);
    QVERIFY(!zandor::FindForm(QStringLiteral("TSAL_SellFrm")));
  }

  void reloginClosedByCloseBoxKeepsOperator() {
    TestDatabase db;
    QVERIFY(db.ok());
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    zandor::registerForm(QStringLiteral("TSAL_SellFrm"), dummy);
    grantRight(db, QStringLiteral("01"), QStringLiteral("SAL_SELL_IN"));
    main->action(QStringLiteral("Sal_Sell"))->trigger();
    QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
    bool shown = false;
    whenModal<TLoginFrm>([&](TLoginFrm* f) {
      shown = true;
      // Typed but never confirmed: "02" must not find its way into AppState when the window is
      // closed.
      f->EdtUser->setText(QStringLiteral("02"));
      f->reject();  // the close box
    });
    main->action(QStringLiteral("acLogin"))->trigger();
    QVERIFY(shown);
    QCOMPARE(AppState().OperatorID, QStringLiteral("01"));
    QVERIFY(AppState().LoginOK);
    QCOMPARE(main->panelText(0), QStringLiteral("操作员:管理员"));
    // Every child window was closed and a new navigation window opened.
    QTRY_COMPARE(main->mdiArea()->subWindowList().size(), 1);
    QVERIFY(qobject_cast<TMainNagFrm*>(main->mdiArea()->subWindowList().first()->widget()));
  }

  void exitDialogBackToMenuKeepsMainWindow() {
    TestDatabase db;
    QVERIFY(db.ok());
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    // A QPointer because leaving the program may delete the window itself. It then reads as null,
    // where a unique_ptr would delete the window a second time.
    QPointer<TMainFrm> main(StartMainWindow());
    bool backupOffered = true;
    whenModal<TFSysExit>([&](TFSysExit* d) {
      // Read inside the handler, as the dialog exists only while it is open. The start value true
      // makes the check below fail if the handler never ran.
      backupOffered = d->BtnBack->isEnabled();
      d->BtnLog->click();
    });
    main->action(QStringLiteral("acExit"))->trigger();
    QVERIFY(main);
    QVERIFY(main->isVisible());
    // there is no backup window to lead to yet
    QVERIFY(!backupOffered);
    delete main.data();
  }

  // Exit asks each child about its unsaved work first; "stay" keeps the
  // program open with the work, "no" ends it.
  void exitAsksTheChildrenFirst() {
    TestDatabase db;
    QVERIFY(db.ok());
    // The supplier and the book that the bill below refers to by "S1" and 1.
    QVERIFY(db.exec(QStringLiteral("insert into bas_provide (client_no, name, allowuse) values ('S1', '新华书店', 1)")));
    QVERIFY(db.exec(QStringLiteral("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                                   "values (1, '9787111111111', '数据库原理', 12.5, '01')")));
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    QPointer<TMainFrm> main(StartMainWindow());
    registerDocumentForms();
    auto* bill = qobject_cast<TINV_BillInFrm*>(zandor::ShowOrCreateForm(QStringLiteral("TINV_BillInFrm"), main));
    QVERIFY(bill);
    startBill(*bill, QStringLiteral("S1"));
    // One unsaved line is enough to make the bill ask whether to save when it is closed.
    QVERIFY(bill->AddBookLine(1, 2));

    whenModal<TFSysExit>([](TFSysExit* d) { d->BtnExit->click(); });
    r.clear();
    // Cancel at the bill's question has to stop the whole exit, so the window, the connection and
    // the line are examined afterwards.
    r.pushButton(zandor::BtnCancel);  // stay
    main->action(QStringLiteral("acExit"))->trigger();
    QCOMPARE(r.texts, QStringList{QStringLiteral("是否保存数据？")});
    QVERIFY(main && main->isVisible());
    QVERIFY(zandor::db::main().isOpen());
    QCOMPARE(bill->Document()->lineCount(), 1);
    // Still a new bill being entered; the question did not save it or change its state.
    QCOMPARE(bill->BillState(), zandor::documents::EditState::Insert);

    // Armed anew because the first handler was used up by the first exit dialog.
    whenModal<TFSysExit>([](TFSysExit* d) { d->BtnExit->click(); });
    r.pushButton(zandor::BtnNo);  // do not save
    main->action(QStringLiteral("acExit"))->trigger();
    // After the exit the window may be deleted already or just hidden; either is accepted.
    QVERIFY(!main || !main->isVisible());
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from pur_loadmaster")).toInt(), 0);
    // If the exit has already deleted the window the QPointer holds null, and deleting null does
    // nothing.
    delete main.data();
  }

  // 数据备份退出 and 数据恢复退出 ask the open windows before anything is
  // copied: "stay" stops them with nothing backed up or restored, a bill
  // saved on the way is in the backup.
  void backupAndRestoreAskTheWindowsFirst() {
    TestDatabase db;
    QVERIFY(db.ok());
    QVERIFY(prepareBillFixture(db));
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    QPointer<TMainFrm> main(StartMainWindow());
    registerDocumentForms();
    registerAdminForms();
    logInAdmin();
    auto* bill = qobject_cast<TINV_BillInFrm*>(zandor::ShowOrCreateForm(QStringLiteral("TINV_BillInFrm"), main));
    QVERIFY(bill);
    startBill(*bill, QStringLiteral("S1"));
    QVERIFY(bill->AddBookLine(1, 2));

    int cabsShown = 0;
    // -1 cannot come from the count, so it tells "never shown" apart from "shown with no bill
    // saved".
    int savedWhenCabShown = -1;
    auto expectCab = [&] {
      whenModal<TFBackCab>([&](TFBackCab* cab) {
        ++cabsShown;
        // Counted while the backup window is open and not afterwards, since the point is that the
        // bill was stored before a backup could start.
        savedWhenCabShown = db.scalar(QStringLiteral("select count(*) from pur_loadmaster")).toInt();
        cab->reject();  // leaves without backing up
      });
    };

    // restore: the warning, then the bill's question; "stay" ends it there
    r.clear();
    // Answers are used up in order: Yes goes to the warning about restoring, Cancel to the bill's
    // question about saving.
    r.pushButton(zandor::BtnYes);
    r.pushButton(zandor::BtnCancel);
    main->action(QStringLiteral("acRestore"))->trigger();
    QCOMPARE(r.texts, (QStringList{QStringLiteral("警告：恢复会破坏当前数据库中的数据！是否进行数据恢复?"),
                                   QStringLiteral("是否保存数据？")}));
    QCoreApplication::processEvents();
    QCOMPARE(cabsShown, 0);
    // The bill still holds its line, so the stopped restore has not closed or emptied it.
    QCOMPARE(bill->Document()->lineCount(), 1);

    // backup: "stay" ends it too
    r.clear();
    r.pushButton(zandor::BtnCancel);
    main->action(QStringLiteral("acBack"))->trigger();
    QCOMPARE(r.texts, QStringList{QStringLiteral("是否保存数据？")});
    QCoreApplication::processEvents();
    QCOMPARE(cabsShown, 0);
    QVERIFY(zandor::FindForm(QStringLiteral("TINV_BillInFrm")));

    // backup: "yes" saves the bill before the backup window opens
    expectCab();
    r.clear();
    r.pushButton(zandor::BtnYes);
    main->action(QStringLiteral("acBack"))->trigger();
    QCOMPARE(cabsShown, 1);
    QCOMPARE(savedWhenCabShown, 1);
    // Saving on the way also closes the bill's window.
    QVERIFY(!zandor::FindForm(QStringLiteral("TINV_BillInFrm")));
    // left without a backup: the program goes on with its navigation window
    QVERIFY(main && main->isVisible());
    QTRY_COMPARE(main->mdiArea()->subWindowList().size(), 1);
    QVERIFY(qobject_cast<TMainNagFrm*>(main->mdiArea()->subWindowList().first()->widget()));
    delete main.data();
  }

  void turnoverBoardCountsHalfOpenPeriod() {
    TestDatabase db;
    QVERIFY(db.ok());
    // to_regclass gives null for a table that does not exist, so the table is created only where
    // the test database lacks it.
    if (db.scalar(QStringLiteral("select to_regclass('sal_sellmaster') is null")).toBool())
      QVERIFY(db.exec(QStringLiteral("create table sal_sellmaster (order_no varchar(30) primary key, ctype char(1), "
                                     "order_date timestamp, money_m numeric(14,2), money_s numeric(14,2), lib_no integer)")));
    // Makes sure the table is absent, to show that the board gives 0 for it where a plain query
    // would fail.
    db.exec(QStringLiteral("drop table if exists pur_ordermaster cascade"));
    const QString ins = QStringLiteral("insert into sal_sellmaster (order_no, ctype, order_date, money_m, money_s, lib_no) values (?, ?, ?, ?, ?, ?)");
    const QDate from(2024, 3, 1), to(2024, 3, 31);
    // Amounts are passed as text so that the numeric columns receive the exact decimals, without a
    // detour through floating point.
    QVERIFY(db.exec(ins, {"A1", "L", QDateTime(from, QTime(0, 0)), "100.00", "65.00", 1}));         // first instant: counted
    QVERIFY(db.exec(ins, {"A2", "L", QDateTime(to, QTime(23, 59, 59)), "20.00", "13.50", 2}));      // last day: counted
    QVERIFY(db.exec(ins, {"A3", "L", QDateTime(to.addDays(1), QTime(0, 0)), "999.00", "999.00", 1}));  // next period
    QVERIFY(db.exec(ins, {"A4", "R", QDateTime(from, QTime(12, 0)), "-30.00", "-19.50", 1}));      // returns negative

    // The period runs from the start of the first day up to, but not including, the day after the
    // last. A3, at midnight on 1 April, is therefore outside it.
    TurnoverBoard all = TurnoverBoard::compute(from, to, std::nullopt);
    // A1 and A2 make 100.00 + 20.00 = 120.00. The amount is padded to eight characters, hence the
    // two spaces.
    QCOMPARE(all.labelText(0), QStringLiteral("码洋：  120.00"));
    // 65.00 + 13.50 = 78.50, with three spaces to reach the same width. A4 is of type "R" and goes
    // to label 10, not into this sum.
    QCOMPARE(all.labelText(1), QStringLiteral("实洋：   78.50"));
    QCOMPARE(all.labelText(10), QStringLiteral("码洋：  -30.00"));
    QCOMPARE(all.labelText(2), QStringLiteral("码洋：0"));  // no retail bills
    QCOMPARE(all.labelText(8), QStringLiteral("码洋：0"));  // table not there: nothing to count
    TurnoverBoard lib1 = TurnoverBoard::compute(from, to, QStringLiteral("1"));
    // A2 belongs to stock 2, so with the filter on stock 1 only the 100.00 of A1 is left.
    QCOMPARE(lib1.labelText(0), QStringLiteral("码洋：  100.00"));

    // Through the window: the right is checked first.
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    auto* nav = qobject_cast<TMainNagFrm*>(zandor::FindForm(QStringLiteral("TMainNagFrm")));
    QVERIFY(nav);
    // Removes the right from the administrator as well, to show that the board makes no exception
    // for operator "01".
    db.exec(QStringLiteral("delete from sys_operatordetail where operator_id = '01' and yourright = 'ANALY_JYP'"));
    nav->DTPicker1->setDate(from);
    nav->DTPicker2->setDate(to);
    r.clear();
    nav->BitBtn1Click();
    QCOMPARE(r.texts, QStringList{QStringLiteral("对不起，您没有这个权限！")});
    grantRight(db, QStringLiteral("01"), QStringLiteral("ANALY_JYP"));
    nav->BitBtn1Click();
    // The window arrives at the same 120.00 as compute() does for these dates without a stock
    // filter.
    QCOMPARE(nav->Labels[0]->text(), QStringLiteral("码洋：  120.00"));
    // Page buttons run the main window's actions.
    nav->selectPage(3);
    QCOMPARE(nav->currentPage(), 3);
    QToolButton* b = nav->buttonFor(3, QStringLiteral("Sal_Sell"));
    QVERIFY(b);
    // The button carries the action itself, so enabled state, caption and trigger are shared with
    // the menu.
    QCOMPARE(b->defaultAction(), main->action(QStringLiteral("Sal_Sell")));
    // a change of the action (caption, shortcut, tip) keeps the button's picture
    QToolButton* provide = nav->buttonFor(1, QStringLiteral("BAS_Provide"));
    QVERIFY(provide);
    // A QToolButton copies text and icon again from its default action whenever that action
    // changes. This harmless change would wipe the button's own picture if nothing put it back.
    main->action(QStringLiteral("BAS_Provide"))->setStatusTip(QStringLiteral("供应商资料 F3"));
    QVERIFY(!provide->icon().isNull());
  }

  void systemInitialisation() {
    TestDatabase db;
    QVERIFY(db.ok());
    ScriptedResponder r;
    QVERIFY(loginAs(QStringLiteral("01"), QString()));
    db.exec(QStringLiteral("insert into bas_client (client_no, name) values ('C9', '客户九')"));
    // The outcome depends on whether today's backup file exists, so any earlier one is removed
    // first.
    QFile::remove(DailyBackupFileName(QDate::currentDate()));

    // Without today's backup: the backup window instead, nothing deleted.
    r.clear();
    bool backup = false;
    // The callback stands for opening the backup window. It is called in place of the clearing,
    // and no question is asked.
    RunSystemInitialisation([&] { backup = true; });
    QVERIFY(backup);
    QCOMPARE(r.texts, QStringList{QStringLiteral("Zandor软件提醒您，今天还没做备份，现进入备份窗口！")});

    QDir().mkpath(DefaultBackupFolder());
    // One byte is enough: the file under today's name counts as the backup, and its content is not
    // examined.
    QFile f(DailyBackupFileName(QDate::currentDate()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QVERIFY(TodayBackupExists());

    // A wrong password deletes nothing.
    r.clear();
    // The order of the questions: the opening notice, the confirmation, then the administrator's
    // password.
    r.pushButton(zandor::BtnOk);
    r.pushButton(zandor::BtnYes);
    r.pushText(QStringLiteral("wrong"));
    // With today's backup present the callback is not needed, so an empty one may be passed.
    RunSystemInitialisation({});
    QCOMPARE(r.last(), QStringLiteral("对不起,管理员或密码错误!只有管理员才能进行此项操作!"));
    // The retail client "1" and the C9 added above are both still there.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from bas_client")).toInt(), 2);

    // A statement number handed out before: the bills go, and a single
    // shop's numbers start again with them.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The number is the client, a dot, the two-digit year and a five-digit counter. In 2025 the
    // first one would be C9.2500001.
    const QString first = QStringLiteral("C9.") + QDate::currentDate().toString(QStringLiteral("yy")) + QStringLiteral("00001");
    // Asking for a number uses it up, so a second request without the clearing would give the next
    // one.
    QCOMPARE(db.scalar(QStringLiteral("select SPACCOUNTNO1('CLIENT', 'C9', ?)"), {today}).toString(), first);

    // Partners removed except the retail client "1"; one transaction, logged.
    r.clear();
    r.pushButton(zandor::BtnOk);
    r.pushButton(zandor::BtnYes);
    // Operator "01" has an empty password in this database, so empty text is the right answer
    // here.
    r.pushText(QString());
    r.pushButton(zandor::BtnNo);   // books and stock stay
    r.pushButton(zandor::BtnYes);  // partners and members go
    RunSystemInitialisation({});
    QCOMPARE(r.last(), QStringLiteral("数据已清除!"));
    QCOMPARE(db.scalar(QStringLiteral("select string_agg(client_no, ',') from bas_client")).toString(), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from sys_lognew where op_type = '系统初始化'")).toInt(), 2);
    // The same first number again shows that the counter was reset together with the bills.
    QCOMPARE(db.scalar(QStringLiteral("select SPACCOUNTNO1('CLIENT', 'C9', ?)"), {today}).toString(), first);
    // The clearing must leave this setting as the login left it, or later work on the connection
    // would run under a different one.
    QCOMPARE(db.scalar(QStringLiteral("select current_setting('zandor.triggers_off', true)")).toString(), QStringLiteral("off"));
  }
};

// The child of programStartsAndExitsCleanly: main() of the program, with
// the login and the exit answered by script.
static int runProgramScripted(int argc, char** argv) {
  pinLocalTimeZone();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zandor"));
  zandor::installChineseTranslations();
  int rc = 0;
  {
    ScriptedResponder r;
    // Both this handler and the timer below are set up in advance, because RunProgram returns only
    // when the program has ended.
    whenModal<TLoginFrm>([](TLoginFrm* f) {
      f->EdtUser->setText(QStringLiteral("01"));
      f->BtnOkClick();
    });
    // Interval 0 fires on each pass of the event loop. Polling is used because the main window
    // does not exist until the login has been accepted.
    auto* exitWhenShown = new QTimer(&app);
    exitWhenShown->setInterval(0);
    QObject::connect(exitWhenShown, &QTimer::timeout, [exitWhenShown] {
      if (!MainFrm || !MainFrm->isVisible()) return;
      // Stopped before the exit action is triggered. The exit dialog runs an event loop of its
      // own, in which the timer would otherwise fire again and trigger a second exit.
      exitWhenShown->stop();
      // This line is what the parent test compares with the child's stdout.
      QObject::connect(MainFrm.data(), &QObject::destroyed, [] { std::printf("main window closed\n"); });
      // Armed before the trigger, which does not return until the exit dialog has been answered.
      whenModal<TFSysExit>([](TFSysExit* d) { d->BtnExit->click(); });
      MainFrm->action(QStringLiteral("acExit"))->trigger();
    });
    exitWhenShown->start();
    // The program's own return value becomes the exit code of the process, which the parent
    // expects to be 0.
    rc = RunProgram();
  }
  // Output to a pipe is held in a buffer, so the line is pushed out before the function returns.
  std::fflush(stdout);
  return rc;
}

int main(int argc, char** argv) {
  // Decided before a QApplication is made, since the child builds its own and only one may exist.
  // Qt Test would not know the option either.
  if (argc > 1 && qstrcmp(argv[1], "--run-program") == 0) return runProgramScripted(argc, argv);
  QApplication app(argc, argv);
  QTEST_SET_MAIN_SOURCE_PATH
  TstApp tc;
  // Returns 0 only if no test failed, which is how the process reports the outcome.
  return QTest::qExec(&tc, argc, argv);
}
#include "tst_app.moc"
