// The report windows from the main window: after start-up their commands are
// enabled and open the registered windows.
#include <QAction>
#include <QLineEdit>
#include <QtTest>

#include "app/Login.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "reports/AnalyBookFrm.h"
#include "reports/ReportForms.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

// Logs in on a test database, builds the main window, triggers its commands by action name and
// looks among the application's widgets for a window with the expected title. Both tests follow
// that path with their own command list, database and login, and share only the form registrations
// made once beforehand. Each ends by reading captions from a window its loop left open, so those
// checks depend on the loop having run.
class TstReportsUi : public HomeTestBase {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest runs this slot once before the tests, so the forms are registered by the time a command
  // or FindForm asks for one by class name.
  void initTestCase() {
    startSuite();
    registerAppForms();
    registerReportForms();
  }

  void mainWindowOpensReports() {
    resetAppState();
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder ui;
    TLoginFrm login;
    // Shown with show(), not exec(), so no modal loop blocks the test; the OK handler is called
    // directly and its outcome read from result().
    login.show();
    login.EdtUser->setText("01");
    login.EdtPass->setText(QString());
    login.BtnOkClick();
    QCOMPARE(login.result(), int(QDialog::Accepted));
    // Declared after the database and the login, so it is destroyed before them, also when a
    // failed check returns early.
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    const QList<QPair<QString, QString>> commands{{"acReport_Sal", "销售日报"},
                                                  {"acAnalysellnumber", "销售数量分析"},
                                                  {"acReportMem", "会员分析"},
                                                  {"acAnalyBookcount", "图书品种统计"},
                                                  {"AnalyOrder", "订货统计"},
                                                  {"AnalyCust", "往来单位统计"},
                                                  {"acAnalyJXCcust", "往来单位退货率分析"},
                                                  {"acZXBook", "滞销书分析"},
                                                  {"acAnalyExch", "调拨统计"},
                                                  {"acAnalyGroupPub", "版别统计(库存)"},
                                                  {"acAnalyBusi", "图书统计分类分析"},
                                                  {"acMember", "会员统计"},
                                                  {"acINVEXCHFind", "调拨单查询"}};
    for (const auto& [name, title] : commands) {
      QAction* a = main->action(name);
      // Must come before the pointer is used: a failed QVERIFY2 leaves the test function, and the
      // message names the command.
      QVERIFY2(a, qPrintable(name));
      QVERIFY2(a->isEnabled(), qPrintable(name));
      a->trigger();
      bool found = false;
      // allWidgets() also yields child and hidden widgets, so a window embedded in another is
      // found; the class test rules out other widgets bearing the same title.
      for (QWidget* top : QApplication::allWidgets())
        if (top->windowTitle() == title && top->inherits("TRootFrm")) found = true;
      QVERIFY2(found, qPrintable(title));
    }
    // The cast gives null both for a window that is not open and for one of another type, so one
    // check covers both.
    auto* stats = qobject_cast<TFAnalyBook*>(FindForm("TFAnalyBook"));
    QVERIFY(stats);
    QCOMPARE(QStringList({stats->lblPub->text(), stats->lblISBN->text(), stats->lblBookName->text()}),
             QStringList({"单位", "条码", "商品"}));
  }

  void mainWindowOpensMovementReports() {
    resetAppState();
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder ui;
    TLoginFrm login;
    login.show();
    login.EdtUser->setText("01");
    login.EdtPass->setText(QString());
    login.BtnOkClick();
    QCOMPARE(login.result(), int(QDialog::Accepted));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    const QList<QPair<QString, QString>> commands{
        {"acINVJXCNew", "进销存快速报表"},     {"acINVJXC", "进销存报表"},          {"acAnalyDateSUM", "经理日报"},
        {"acAnalySumMonth", "经理月报"},        {"acAnaGroupBusi", "统计分类汇总查询"}, {"acAnaGroupPub", "版别汇总查询"},
        {"acAnaGroupProvide", "供应商汇总查询"}, {"acAnalyBookNew", "手动更新进销存报表"},
        {"acAnaGroupTime", "销售时段汇总查询"}};
    for (const auto& [name, title] : commands) {
      QAction* a = main->action(name);
      QVERIFY2(a, qPrintable(name));
      // a command kept out of the menu is not visible, and so reads as disabled
      QVERIFY2(a->isEnabled() || !a->isVisible(), qPrintable(name));
      a->trigger();
      bool found = false;
      // Stricter than the first test: the window must also be visible, so one that exists but
      // stays hidden does not count.
      for (QWidget* top : QApplication::allWidgets())
        if (top->windowTitle() == title && top->inherits("TRootFrm") && top->isVisible()) found = true;
      QVERIFY2(found, qPrintable(title));
    }
    // the counter window names the book boxes as its grid does
    auto* counters = qobject_cast<TFAnalyBook*>(FindForm("TFAnalyBookNew"));
    QVERIFY(counters);
    QCOMPARE(QStringList({counters->lblPub->text(), counters->lblISBN->text(), counters->lblBookName->text()}),
             QStringList({"版别", "ISBN号", "书名"}));
  }
};

QTEST_MAIN(TstReportsUi)
#include "tst_reports_ui.moc"
