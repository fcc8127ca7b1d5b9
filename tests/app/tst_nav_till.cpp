// The navigation window with the real till registered: the main window takes
// the keyboard when it starts, and F6 typed on the navigation window opens
// the till in front.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include "app/Login.h"
#include "app/MainFrm.h"
#include "app/MainNagFrm.h"
#include "app/Startup.h"
#include "documents/DocumentForms.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "masterdata/MasterdataForms.h"
#include "retail/RetailForms.h"
#include "purchasing/PurchasingForms.h"
#include "sales/SalesForms.h"
#include "reports/ReportForms.h"
#include "admin/AdminForms.h"
#include "tests/support/TestSupport.h"

using zandor::test::grantRight;
using zandor::test::ScriptedResponder;
using zandor::test::TestDatabase;

class TstNavTill : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

 private slots:
  void initTestCase() {
    QVERIFY(tmp_.isValid());
    qputenv("ZANDOR_HOME", (tmp_.path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("HOME", tmp_.path().toLocal8Bit());
    registerAppForms();
    registerDocumentForms();
    registerMasterdataForms();
    registerRetailForms();
    registerPurchasingForms();
    registerSalesForms();
    registerReportForms();
    registerAdminForms();
  }

  // Every command the main window shows disabled (its window is not built
  // yet) is named in the README's list of what the program does not do yet.
  void disabledCommandsAreNamedInTheReadme() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QFile f(QStringLiteral(ZANDOR_SOURCE_DIR "/README.md"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString readme = QString::fromUtf8(f.readAll());
    const qsizetype from = readme.indexOf(QStringLiteral("## What it does not do (yet)"));
    QVERIFY(from >= 0);
    readme = readme.mid(from);
    readme = readme.left(readme.indexOf(QStringLiteral("\n## "), 5));
    readme.remove(QLatin1Char('\n')).remove(QStringLiteral("  "));
    QStringList missing, disabled;
    for (const QString& name : main->actionNames()) {
      QAction* a = main->action(name);
      if (!a->isVisible() || a->isEnabled() || name.startsWith(QStringLiteral("Window"))) continue;
      const QString caption = a->text().remove(QLatin1Char('&'));
      disabled << caption;
      if (!readme.contains(caption)) missing << caption;
    }
    qInfo().noquote() << "disabled:" << disabled.join(QStringLiteral(", "));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the README: ") + missing.join(QStringLiteral(", "))));
  }

  void f6FromTheNavigationWindowOpensTheTill() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    {
      TLoginFrm f;
      f.show();
      f.EdtUser->setText(QStringLiteral("01"));
      f.BtnOkClick();
      QVERIFY(AppState().LoginOK);
    }
    grantRight(db, QStringLiteral("01"), QStringLiteral("SAL_RETAIL_IN"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    auto* nav = qobject_cast<TMainNagFrm*>(zandor::FindForm(QStringLiteral("TMainNagFrm")));
    QVERIFY(nav);
    QCOMPARE(main->mdiArea()->activeSubWindow()->widget(), nav);
    // the keyboard is where a new user's first click leaves it: on the navigation window
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY2(nav->isAncestorOf(focus) || focus == nav, focus->metaObject()->className());
    QTest::keyClick(focus, Qt::Key_F6);
    QWidget* till = zandor::FindForm(QStringLiteral("TSAL_RetailFrm"));
    QVERIFY2(till, qPrintable(r.texts.join(u'|')));
    QVERIFY(till->isVisible());
    QCOMPARE(main->mdiArea()->activeSubWindow()->widget(), till);
    QVERIFY(main->mdiArea()->activeSubWindow()->isMaximized());
    // the till keeps the keyboard, and F6 pressed in it again opens nothing more
    QTRY_VERIFY(till->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
    QCOMPARE(main->mdiArea()->activeSubWindow()->widget(), till);
  }
};

QTEST_MAIN(TstNavTill)
#include "tst_nav_till.moc"
