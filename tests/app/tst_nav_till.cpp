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
#include "inventory/InventoryForms.h"
#include "reports/ReportForms.h"
#include "admin/AdminForms.h"
#include "admin/SysSetup.h"
#include "foundation/Settings.h"
#include "retail/F_posPrint.h"
#include "retail/PubSal_RetailTempHang.h"
#include "tests/support/TestSupport.h"
#include "tests/retail/TillFixture.h"
#include "documents/BillListFrm.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/MDL_BasFrm.h"
#include "masterdata/Bas_MemberFrm.h"
#include "reports/INV_LibListFrm.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

using zandor::test::grantRight;
using zandor::test::ScriptedResponder;
using zandor::test::TestDatabase;

namespace {
// The edit controls of a panel: boxes, combos, check boxes (not the line
// edit inside an editable combo).
bool isEditControl(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) || qobject_cast<const QCheckBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// Pairs of visible edit controls of `panel` that lie on top of each other.
QStringList overlappingControls(QWidget* panel) {
  QList<QWidget*> controls;
  for (QWidget* w : panel->findChildren<QWidget*>()) {
    if (!isEditControl(w) || !w->isVisibleTo(panel)) continue;
    bool inner = false;
    for (QWidget* p = w->parentWidget(); p && p != panel; p = p->parentWidget())
      if (isEditControl(p)) inner = true;
    if (!inner) controls << w;
  }
  const auto place = [panel](QWidget* w) { return QRect(w->mapTo(panel, QPoint(0, 0)), w->size()); };
  const auto name = [](QWidget* w) {
    QString n = w->property("zandorDataField").toString();
    return n.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : n;
  };
  QStringList out;
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j)
      if (place(controls[i]).intersects(place(controls[j]))) out << name(controls[i]) + u'/' + name(controls[j]);
  return out;
}
// A closed dialog gives the keyboard back to the main window through the
// window manager; the offscreen platform has none, so the test does it.
bool backToMainWindow(QWidget* main) {
  main->activateWindow();
  return QTest::qWaitForWindowActive(main) && QApplication::focusWidget();
}
}  // namespace

class TstNavTill : public QObject {
  Q_OBJECT
  QTemporaryDir tmp_;

  // The bill rows and the till's (books, member M1, rights, a receipt printer file).
  bool prepareTill(const TestDatabase& db) {
    return db.ok() && zandor::test::prepareBillFixture(db) &&
           zandor::test::prepareTillFixture(db, tmp_.filePath(QStringLiteral("lp0")));
  }
  // ... then logs in and opens the till from the main window.
  zandor::retail::TSAL_RetailFrm* openTillOn(const TestDatabase& db, std::unique_ptr<TMainFrm>& main) {
    return prepareTill(db) ? zandor::test::openTill(main) : nullptr;
  }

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
    registerInventoryForms();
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

  // The main menu binds F3 (供应商资料) and F9 (库存查询) too: while a window
  // has the keyboard, its own binding of the key is the one that runs.
  void ownFunctionKeysWinOverTheMenu() {
    TestDatabase db;
    ScriptedResponder r;
    std::unique_ptr<TMainFrm> main;
    auto* till = openTillOn(db, main);
    QVERIFY2(till, qPrintable(db.error() + r.texts.join(u'|')));
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    till->EdtIsbn->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->EdtIsbn));
    QTest::keyClick(till->EdtIsbn, Qt::Key_F9);  // 输会员
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->edtMember));
    QVERIFY(!zandor::FindForm(QStringLiteral("TINV_LibListFrm")));

    main->action(QStringLiteral("INV_LibList"))->trigger();
    auto* list = qobject_cast<TINV_LibListFrm*>(zandor::FindForm(QStringLiteral("TINV_LibListFrm")));
    QVERIFY(list);
    list->cbxLib->setCurrentText(QString());
    list->edtBookInfo->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list->edtBookInfo));
    QVERIFY(list->ListedBookIds().isEmpty());
    QTest::keyClick(list->edtBookInfo, Qt::Key_F3);  // the list's query
    QVERIFY(!zandor::FindForm(QStringLiteral("TBAS_ProvideFrm")));
    QVERIFY2(!list->ListedBookIds().isEmpty(), qPrintable(r.texts.join(u'|')));
    zandor::test::closeTill();
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    delete list;
  }

  // The README's till steps on a workstation that never ran the till: 系统设置
  // → 1.零售参数 → 本POS机代码 01 → 保存设置, then F6 opens a till that read
  // its settings and sells with the code in its bill numbers.
  void readmeTillStepsSellOnFirstOpening() {
    TestDatabase db;
    QVERIFY2(prepareTill(db), qPrintable(db.error()));
    QVERIFY(grantRight(db, QStringLiteral("01"), QStringLiteral("SYS_SETUP")));
    QFile::remove(IniFileName());  // a new workstation: no settings file
    ScriptedResponder r;
    QVERIFY(zandor::test::loginAs(QStringLiteral("01")));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    r.clear();  // the reminder of an empty login password
    zandor::test::whenModal<TF_SysSetup>([](TF_SysSetup* w) {
      w->ToolbtnSetClick();
      w->textBox(QStringLiteral("posno"))->setText(QStringLiteral("01"));
      w->ToolBtnSaveClick();
      w->ToolBtnClose->click();
    });
    main->action(QStringLiteral("acSysSetup"))->trigger();
    QVERIFY2(r.texts.isEmpty(), qPrintable(r.texts.join(u'|')));
    QVERIFY(backToMainWindow(main.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    auto* till = qobject_cast<zandor::retail::TSAL_RetailFrm*>(zandor::FindForm(QStringLiteral("TSAL_RetailFrm")));
    QVERIFY2(till, qPrintable(r.texts.join(u'|')));
    QVERIFY2(till->lblHint->isHidden(), qPrintable(till->lblHint->text()));
    QCOMPARE(till->edtPosNo->text(), QStringLiteral("01"));
    QCOMPARE(till->edtOperator->text(), QStringLiteral("管理员"));
    QVERIFY(!till->edtLibNo->text().isEmpty());
    QVERIFY(!till->cbxDiscount->isChecked());
    zandor::test::scan(till, QStringLiteral("9787111111111"));
    zandor::test::whenModal<zandor::retail::TF_posPrint>([](zandor::retail::TF_posPrint* d) {
      d->acFastSKExecute();
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    // the retail type and the till's code, the shop, the month, the first number
    QCOMPARE(db.scalar(QStringLiteral("select string_agg(order_no, ',') from sal_sellmaster")).toString(),
             QStringLiteral("L01") + AppState().StoreNo + QDate::currentDate().toString(QStringLiteral("yyMM")) +
                 QStringLiteral("00001"));
    zandor::test::closeTill();
  }

  // The till's keys after the parked-sales window (F2) closed: F9 still
  // reaches the member box, not the main menu's 库存查询, and Alt+C pays
  // everything from the member's balance. The clerk may open 商品资料 (F2)
  // and 库存查询 (F9) too, so the main menu binds both keys.
  void tillKeysAfterTakingBackAParkedSale() {
    TestDatabase db;
    for (const char* right : {"INV_LIST", "BAS_BOOKINFO_IN"})
      QVERIFY(grantRight(db, QStringLiteral("01"), QString::fromLatin1(right)));
    ScriptedResponder r;
    std::unique_ptr<TMainFrm> main;
    auto* till = openTillOn(db, main);
    QVERIFY2(till, qPrintable(db.error() + r.texts.join(u'|')));
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    till->EdtIsbn->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->EdtIsbn));
    zandor::test::scan(till, QStringLiteral("9787111111111"));
    using Parked = zandor::retail::TFPubSal_RetailTempHang;
    r.pushButton(zandor::BtnOk);   // 挂单成功!
    r.pushButton(zandor::BtnYes);  // back to the till
    zandor::test::whenModal<Parked>([](Parked* w) { w->btnHangClick(); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(till->Sale.lines.size(), 0);
    QVERIFY(backToMainWindow(main.get()));
    r.pushButton(zandor::BtnYes);  // back to the till
    zandor::test::whenModal<Parked>([](Parked* w) { w->btnTakeBackClick(); });
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->EdtIsbn));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(till->Sale.lines.size(), 1);

    QVERIFY(backToMainWindow(main.get()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->EdtIsbn));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->edtMember));
    QVERIFY(!zandor::FindForm(QStringLiteral("TINV_LibListFrm")));
    QVERIFY(!zandor::FindForm(QStringLiteral("TBAS_Bookinfofrm")));
    QTest::keyClicks(till->edtMember, QStringLiteral("M1"));
    QTest::keyClick(till->edtMember, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->edtPass));
    QTest::keyClicks(till->edtPass, QStringLiteral("123"));
    QTest::keyClick(till->edtPass, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(till->EdtIsbn));
    r.clear();
    QTest::keyClick(till->EdtIsbn, Qt::Key_C, Qt::AltModifier);
    QVERIFY2(r.texts.contains(QStringLiteral("系统已成功扣减会员余额:12.5元!")), qPrintable(r.texts.join(u'|')));
    QCOMPARE(db.scalar(QStringLiteral("select mode_id || '/' || member_id || '/' || money_s from sal_sellmaster")).toString(),
             QStringLiteral("会员充值卡/M1/12.50"));
    QCOMPARE(till->Sale.lines.size(), 0);
    zandor::test::closeTill();
  }

  // Minimising and restoring a window, or opening its command again, keeps
  // what was typed: the till's sale in progress and a bill's lines and choices.
  void showingAgainKeepsTheWork() {
    TestDatabase db;
    ScriptedResponder r;
    std::unique_ptr<TMainFrm> main;
    auto* till = openTillOn(db, main);
    QVERIFY2(till, qPrintable(db.error() + r.texts.join(u'|')));
    zandor::test::scan(till, QStringLiteral("9787111111111"));
    QCOMPARE(till->Sale.lines.size(), 1);
    auto* frame = qobject_cast<QMdiSubWindow*>(till->parentWidget());
    QVERIFY(frame);
    frame->showMinimized();
    frame->showNormal();
    QCOMPARE(till->Sale.lines.size(), 1);
    frame->showMinimized();
    main->action(QStringLiteral("SAL_Retail"))->trigger();  // 销售零售单 (F6) while minimised
    QCOMPARE(zandor::FindForm(QStringLiteral("TSAL_RetailFrm")), till);
    QVERIFY(!frame->isMinimized());
    QCOMPARE(till->Sale.lines.size(), 1);
    QCOMPARE(till->Sale.lines.first().bookId, 1LL);

    auto* bill = qobject_cast<TINV_BillInFrm*>(zandor::ShowOrCreateForm(QStringLiteral("TINV_BillInFrm"), main.get()));
    QVERIFY(bill);
    zandor::test::startBill(*bill, QStringLiteral("S1"));
    QVERIFY(bill->AddBookLine(1, 2));
    const bool fast = !bill->cbxfast->isChecked();
    bill->cbxfast->setChecked(fast);
    auto* billFrame = qobject_cast<QMdiSubWindow*>(bill->parentWidget());
    QVERIFY(billFrame);
    billFrame->showMinimized();
    billFrame->showNormal();
    QVERIFY(zandor::ShowOrCreateForm(QStringLiteral("TINV_BillInFrm"), main.get()) == bill);
    QCOMPARE(bill->Document()->lineCount(), 1);
    QCOMPARE(bill->BillState(), zandor::documents::EditState::Insert);
    QCOMPARE(bill->cbxfast->isChecked(), fast);
    zandor::test::closeTill();
    bill->setAttribute(Qt::WA_DeleteOnClose, false);
    delete bill;
  }

  // A window closed by its own 关闭 button leaves no empty frame behind.
  void closingAChildWindowClosesItsFrame() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    QVERIFY(zandor::test::loginAs(QStringLiteral("01")));
    grantRight(db, QStringLiteral("01"), QStringLiteral("BAS_CLIENT_IN"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    for (int round = 0; round < 2; ++round) {
      main->action(QStringLiteral("BAS_Client"))->trigger();
      auto* w = qobject_cast<TMDL_BasFrm*>(zandor::FindForm(QStringLiteral("TBAS_ClientFrm")));
      QVERIFY2(w, qPrintable(r.texts.join(u'|')));
      QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
      w->acReturn->trigger();  // 关闭Q
      QTRY_COMPARE(main->mdiArea()->subWindowList().size(), 1);
      QVERIFY(qobject_cast<TMainNagFrm*>(main->mdiArea()->subWindowList().first()->widget()));
    }
    // the till's F4退出 likewise
    QVERIFY(zandor::test::prepareBillFixture(db));
    QVERIFY(zandor::test::prepareTillFixture(db, tmp_.filePath(QStringLiteral("lp0"))));
    main->action(QStringLiteral("SAL_Retail"))->trigger();
    auto* till = qobject_cast<zandor::retail::TSAL_RetailFrm*>(zandor::FindForm(QStringLiteral("TSAL_RetailFrm")));
    QVERIFY2(till, qPrintable(r.texts.join(u'|')));
    QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
    till->btnClose->click();
    QTRY_COMPARE(main->mdiArea()->subWindowList().size(), 1);
  }

  // A child window's buttons answer the Alt letter their captions name, in
  // the workspace beside the navigation board: 单据查询's 查询Q lists.
  void captionLettersAnswerInTheWorkspace() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    QVERIFY(zandor::test::loginAs(QStringLiteral("01")));
    grantRight(db, QStringLiteral("01"), QStringLiteral("BILL_LIST"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    main->action(QStringLiteral("acBillFind"))->trigger();
    auto* finder = qobject_cast<TBillFinderFrm*>(zandor::FindForm(QStringLiteral("TF_PubFindBill")));
    QVERIFY2(finder, qPrintable(r.texts.join(u'|')));
    QTRY_VERIFY(QApplication::focusWidget() && finder->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(finder->lblFooter->text().indexOf(u'单') < 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
    QTRY_VERIFY2(finder->lblFooter->text().contains(QStringLiteral("0 单")), qPrintable(finder->lblFooter->text()));
    // F2 still lists as well
    finder->lblFooter->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTRY_VERIFY(finder->lblFooter->text().contains(QStringLiteral("0 单")));
  }

  // No two edit controls of a master window's panel lie on top of each
  // other, while browsing or inserting.
  void masterPanelsDoNotOverlap() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    QVERIFY(zandor::test::loginAs(QStringLiteral("01")));
    for (const char* right : {"BAS_CLIENT_IN", "BAS_PROVIDE_IN", "BAS_MEMBER_IN", "BAS_PUBLISH_IN", "BAS_DEPARTMENT_IN",
                              "BAS_LIBINFO_IN", "BAS_OPERATOR", "BAS_BOOKINFO_IN", "BAS_SELFCLASS_IN"})
      grantRight(db, QStringLiteral("01"), QString::fromLatin1(right));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    int walked = 0;
    for (const char* cls : {"TBAS_ClientFrm", "TBAS_ProvideFrm", "TBas_MemberFrm", "TBAS_PublishFrm",
                            "TBAS_DepartmentFrm", "TBAS_LibNoFrm", "TBas_OperatorFrm", "TBAS_Bookinfofrm",
                            "TF_Bas_SelfDefineType"}) {
      auto* w = qobject_cast<TMDL_BasFrm*>(zandor::ShowOrCreateForm(QString::fromLatin1(cls), main.get()));
      QVERIFY2(w, cls);
      qobject_cast<QMdiSubWindow*>(w->parentWidget())->showMaximized();
      QApplication::processEvents();
      QStringList overlaps = overlappingControls(w->pnlControl);
      QVERIFY2(overlaps.isEmpty(), qPrintable(QString::fromLatin1(cls) + QStringLiteral(" browsing: ") + overlaps.join(u',')));
      w->acInsert->trigger();
      QApplication::processEvents();
      overlaps = overlappingControls(w->pnlControl);
      QVERIFY2(overlaps.isEmpty(), qPrintable(QString::fromLatin1(cls) + QStringLiteral(" inserting: ") + overlaps.join(u',')));
      w->asCancelDS->trigger();
      ++walked;
      w->setAttribute(Qt::WA_DeleteOnClose, false);
      delete w;
    }
    QCOMPARE(walked, 9);
  }

  // Amounts in the member window's boxes show two decimals.
  void memberAmountsShowTwoDecimals() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QVERIFY(db.exec(QStringLiteral("insert into bas_member (member_id, name, memberkeepmoney, yajin, buybookmoney, cardcost) "
                                   "values ('M9', '李四', 73.5, 20, 1234.05, 0.9)")));
    ScriptedResponder r;
    QVERIFY(zandor::test::loginAs(QStringLiteral("01")));
    grantRight(db, QStringLiteral("01"), QStringLiteral("BAS_MEMBER_IN"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    auto* w = qobject_cast<TBas_MemberFrm*>(zandor::ShowOrCreateForm(QStringLiteral("TBas_MemberFrm"), main.get()));
    QVERIFY(w);
    QVERIFY(w->LocateKey(QStringLiteral("M9")));
    QMap<QString, QString> shown;
    for (QLineEdit* e : w->pnlControl->findChildren<QLineEdit*>())
      shown.insert(e->property("zandorDataField").toString(), e->text());
    QCOMPARE(shown.value(QStringLiteral("memberkeepmoney")), QStringLiteral("73.50"));
    QCOMPARE(shown.value(QStringLiteral("yajin")), QStringLiteral("20.00"));
    QCOMPARE(shown.value(QStringLiteral("buybookmoney")), QStringLiteral("1234.05"));
    QCOMPARE(shown.value(QStringLiteral("cardcost")), QStringLiteral("0.9"));  // a discount stays as it is
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    delete w;
  }

  // The member levels ask before 关闭 drops rows not yet saved.
  void memberLevelsAskBeforeDroppingEdits() {
    TestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScriptedResponder r;
    QVERIFY(zandor::test::loginAs(QStringLiteral("01")));
    const auto levels = [&] { return db.scalar(QStringLiteral("select count(*) from bas_memberlevel")).toInt(); };
    const int before = levels();
    TFBas_MemberLevel w;
    w.show();
    QVERIFY(!w.isWindowModified());
    w.btnInsertClick();
    auto* m = w.model();
    const int row = m->rowCount() - 1;
    m->setData(m->index(row, m->fieldIndex(QStringLiteral("memberlevel"))), QStringLiteral("金卡"));
    m->setData(m->index(row, m->fieldIndex(QStringLiteral("minbuybookmoney"))), 100);
    m->setData(m->index(row, m->fieldIndex(QStringLiteral("maxbuybookmoney"))), 500);
    m->setData(m->index(row, m->fieldIndex(QStringLiteral("discount"))), QStringLiteral("0.9"));
    QVERIFY(w.isWindowModified());
    QPushButton* quit = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("关闭&Q")) quit = b;
    QVERIFY(quit);

    r.clear();
    r.pushButton(zandor::BtnCancel);  // stay
    quit->click();
    QVERIFY2(r.texts == QStringList{QStringLiteral("是否保存数据？")}, qPrintable(r.texts.join(u'|')));
    QVERIFY(w.isVisible());
    QCOMPARE(m->rowCount() - 1, row);

    r.clear();
    r.pushButton(zandor::BtnYes);  // save
    quit->click();
    QVERIFY2(r.texts == QStringList{QStringLiteral("是否保存数据？")}, qPrintable(r.texts.join(u'|')));
    QVERIFY(!w.isVisible());
    QCOMPARE(levels(), before + 1);

    // nothing changed: closes without a question
    r.clear();
    w.show();
    quit->click();
    QVERIFY(r.texts.isEmpty());
    QVERIFY(!w.isVisible());

    // No drops the edit
    w.show();
    w.btnInsertClick();
    m->setData(m->index(m->rowCount() - 1, m->fieldIndex(QStringLiteral("memberlevel"))), QStringLiteral("银卡"));
    r.pushButton(zandor::BtnNo);
    w.reject();  // Esc, the close box
    QCOMPARE(r.count(), 1);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.isWindowModified());
    QCOMPARE(levels(), before + 1);
  }
};

QTEST_MAIN(TstNavTill)
#include "tst_nav_till.moc"
