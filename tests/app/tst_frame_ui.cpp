// Base-window keyboard rules, the validation error, the calculator, the
// calendar and the about window: no database needed.
#include <QToolButton>
#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "app/SysShowDesktop.h"
#include "foundation/Calculator.h"
#include "foundation/LunarCalendar.h"
#include "foundation/RootForms.h"
#include "foundation/SmallDialogs.h"
#include "foundation/WindowPlacement.h"
#include "tests/support/TestSupport.h"

using zandor::test::ScriptedResponder;

namespace {
// Members are created in declaration order with the form as parent, so Qt's tab chain runs a, box,
// memo, grid, b, ok. The focus checks below depend on that order; a control added in between
// changes which one a key lands on.
struct Form : TRootNewFrm {
  QLineEdit* a = new QLineEdit(this);
  QCheckBox* box = new QCheckBox(QStringLiteral("box"), this);
  QPlainTextEdit* memo = new QPlainTextEdit(this);
  QTableView* grid = new QTableView(this);
  QLineEdit* b = new QLineEdit(this);
  QPushButton* ok = new QPushButton(QStringLiteral("ok"), this);
  // Two rows by three columns, so column 2 is the last one when the grid test wraps around.
  QStandardItemModel model{2, 3};
  Form() {
    auto* l = new QVBoxLayout(this);
    // The casts give the braced list one element type; with mixed pointer types the loop would not
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(box), static_cast<QWidget*>(memo),
                       static_cast<QWidget*>(grid), static_cast<QWidget*>(b), static_cast<QWidget*>(ok)})
      l->addWidget(w);
    grid->setModel(&model);
  }
};
}  // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name.
class TstFrameUi : public QObject {
  Q_OBJECT
 private slots:
  void enterAndArrowsMoveBetweenControls() {
    Form f;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.a->setFocus();
    QTest::keyClick(f.a, Qt::Key_Return);
    // The window's own focusWidget() is compared, not the application's, because it names the
    // focused child even when the window is not the active one. Being exposed is therefore enough
    // here.
    QCOMPARE(f.window()->focusWidget(), f.box);
    QTest::keyClick(f.box, Qt::Key_Up);
    QCOMPARE(f.window()->focusWidget(), f.a);
    QTest::keyClick(f.a, Qt::Key_Down);
    QCOMPARE(f.window()->focusWidget(), f.box);

    // Y ticks and N unticks the focused check box.
    QTest::keyClick(f.box, Qt::Key_Y);
    QVERIFY(f.box->isChecked());
    QTest::keyClick(f.box, Qt::Key_N);
    QVERIFY(!f.box->isChecked());

    // Enter in a memo is a line break, not a move.
    f.memo->setFocus();
    QTest::keyClick(f.memo, Qt::Key_Return);
    QCOMPARE(f.window()->focusWidget(), f.memo);
    QCOMPARE(f.memo->toPlainText(), QStringLiteral("\n"));

    // In a grid Enter goes to the next column, from the last back to the first.
    f.grid->setFocus();
    // Starts in the middle of row 1: Enter goes from column 1 to 2, then from 2 to 0, and the row
    // must stay 1.
    f.grid->setCurrentIndex(f.model.index(1, 1));
    QTest::keyClick(f.grid, Qt::Key_Return);
    QCOMPARE(f.grid->currentIndex().column(), 2);
    QTest::keyClick(f.grid, Qt::Key_Return);
    QCOMPARE(f.grid->currentIndex().column(), 0);
    QCOMPARE(f.grid->currentIndex().row(), 1);
    // Ctrl+Tab leaves the grid.
    QTest::keyClick(f.grid, Qt::Key_Tab, Qt::ControlModifier);
    // b follows the grid in the tab chain. A plain Tab would not do, as a table view by default
    // uses it to step through its cells.
    QCOMPARE(f.window()->focusWidget(), f.b);
  }

  void windowCommandKeysWinOverEditingKeys() {
    Form f;
    auto* insert = new QAction(QStringLiteral("增加&N"), &f);
    insert->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    insert->setShortcutContext(Qt::WindowShortcut);
    f.addAction(insert);
    int fired = 0;
    QObject::connect(insert, &QAction::triggered, [&] { ++fired; });
    f.show();
    f.activateWindow();
    // A shortcut with window context fires only in the active window, so exposure is not enough in
    // this test.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // The box needs some text, otherwise hasSelectedText() would be false whatever Ctrl+A did.
    f.a->setText(QStringLiteral("9787"));
    f.a->setFocus();
    QTest::keyClick(f.a, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(fired, 1);
    QVERIFY(!f.a->hasSelectedText());  // the box did not take Ctrl+A as "select all"
    // without a window command on the key, the box keeps its own meaning
    insert->setEnabled(false);
    QTest::keyClick(f.a, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(fired, 1);
    QVERIFY(f.a->hasSelectedText());
  }

  void raiseErrorFocusesControlAndShowsMessage() {
    // Takes the message in place of the user and keeps its text in texts, so the test can compare
    // it without anyone closing a box.
    ScriptedResponder r;
    Form f;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.a->setFocus();
    // RaiseError leaves the lambda by throwing; runValidated turns that into a false result, one
    // message and focus on the control that was passed. Focus starts on a, so finding it on b
    // proves the move.
    const bool ok = runValidated([&] { f.RaiseError(QStringLiteral("仓库不可为空"), f.b, -3); });
    QVERIFY(!ok);
    QCOMPARE(r.texts, QStringList{QStringLiteral("仓库不可为空")});
    QCOMPARE(f.window()->focusWidget(), f.b);
    try {
      RaiseError(QStringLiteral("x"), f.a, -1);
    } catch (const TError& e) {
      QCOMPARE(e.Kind, 0);
      QCOMPARE(e.Control.data(), f.a);
    }
  }

  // Child windows are designed for 800×600 and follow the screen's size.
  void childWindowScaling_data() {
    QTest::addColumn<QSize>("design");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("shown");
    // Each side is scaled by its own ratio: 400 * 1024 / 800 = 512 and 300 * 768 / 600 = 384.
    QTest::newRow("1024x768") << QSize(400, 300) << QSize(1024, 768) << QSize(512, 384);
    QTest::newRow("800x600 keeps it") << QSize(400, 300) << QSize(800, 600) << QSize(400, 300);
    // A screen 800 wide keeps the design size whatever its height; by the ratio the height would
    // have become 300 * 480 / 600 = 240.
    QTest::newRow("800 wide, other height") << QSize(400, 300) << QSize(800, 480) << QSize(400, 300);
    QTest::newRow("1920x1080") << QSize(640, 420) << QSize(1920, 1080) << QSize(1536, 756);
    // Fractions are cut off, not rounded: 333 * 1366 / 800 = 568.59 gives 568, and 111 * 768 / 600
    // = 142.08 gives 142.
    QTest::newRow("integer arithmetic") << QSize(333, 111) << QSize(1366, 768) << QSize(568, 142);
  }
  void childWindowScaling() {
    QFETCH(QSize, design);
    QFETCH(QSize, screen);
    QFETCH(QSize, shown);
    QCOMPARE(zandor::scaledDesignSize(design, screen), shown);
  }

  void calculator_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("display");
    QTest::newRow("sum") << "12+3=" << "15";
    // Operators have no precedence: each one first finishes the pending operation, so 2+3 is 5 and
    // 5*4 is 20, not 14.
    QTest::newRow("left to right") << "2+3*4=" << "20";
    // Binary doubles would give 0.30000000000000004 at full precision, so this row guards the
    // decimal arithmetic.
    QTest::newRow("decimals exact") << "0.1+0.2=" << "0.3";
    QTest::newRow("division") << "10/4=" << "2.5";
    QTest::newRow("divide by zero") << "5/0=" << "除数不能为零";
    // Percent is taken of the pending left operand: 10% of 200 is 20, and 200+20 is 220.
    QTest::newRow("percent of pending") << "200+10%=" << "220";
    QTest::newRow("negate") << "7n-2=" << "-9";
  }
  void calculator() {
    QFETCH(QString, keys);
    QFETCH(QString, display);
    CalcEngine c;
    // The letter n stands for the sign key in these strings only. A character not matched by an
    // earlier branch goes to op() as an operator.
    for (QChar k : keys) {
      if (k.isDigit()) c.digit(k.digitValue());
      else if (k == u'.') c.point();
      else if (k == u'=') c.equals();
      else if (k == u'%') c.percent();
      else if (k == u'n') c.negate();
      else c.op(k);
    }
    QCOMPARE(c.display(), display);
  }

  void calculatorWindowCopiesAndPastes() {
    auto* calc = OpenCalculator();
    QCOMPARE(PubCalcFrm.data(), calc);
    QCOMPARE(calc->windowTitle(), QStringLiteral("Zandor计算器"));
    QTest::keyClicks(calc, QStringLiteral("6*7"));
    QTest::keyClick(calc, Qt::Key_Return);
    QCOMPARE(calc->displayText(), QStringLiteral("42"));
    // Emptied first, so the 42 read back can only come from the copy key.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(calc, Qt::Key_C, Qt::ControlModifier);  // copy
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("42"));
    // The blanks around the number check that pasting ignores surrounding spaces.
    QGuiApplication::clipboard()->setText(QStringLiteral(" 12.5 "));
    QTest::keyClick(calc, Qt::Key_F3);  // paste
    QCOMPARE(calc->displayText(), QStringLiteral("12.5"));
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(calc, Qt::Key_V, Qt::ControlModifier);  // no number: the entry stays
    QCOMPARE(calc->displayText(), QStringLiteral("12.5"));
    QTest::keyClick(calc, Qt::Key_Plus);
    QTest::keyClick(calc, Qt::Key_1);
    QTest::keyClick(calc, Qt::Key_Return);
    QCOMPARE(calc->displayText(), QStringLiteral("13.5"));  // the pasted number counts
    QTest::keyClick(calc, Qt::Key_Escape);
    QCOMPARE(calc->displayText(), QStringLiteral("0"));
    auto* second = OpenCalculator();  // each command opens another one
    QVERIFY(second != calc);
    calc->close();
    second->close();
    // The pointer may be cleared only once the event loop has run after close(), so the check is
    // retried instead of made once.
    QTRY_VERIFY(PubCalcFrm.isNull());
  }

  // Lunar dates from ICU: new year's days, leap months, the 30th day of a
  // long month and a date before 1901.
  void lunarDates_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    // On the first day of a lunar month the cell shows the month's name instead of the day; the
    // full text still gives both.
    QTest::newRow("new year 丙午") << QDate(2026, 2, 17) << "丙午(马)年正月初一" << "正月";
    // The lunar year changes at the lunar new year, so this day of 2026 still belongs to 乙巳. That
    // twelfth month ends on its 29th day, while the one in the next row has 30.
    QTest::newRow("eve before it") << QDate(2026, 2, 16) << "乙巳(蛇)年腊月廿九" << "廿九";
    QTest::newRow("long twelfth month") << QDate(2024, 2, 9) << "癸卯(兔)年腊月三十" << "三十";
    QTest::newRow("leap second month") << QDate(2023, 3, 22) << "癸卯(兔)年闰二月初一" << "闰二月";
    QTest::newRow("leap eleventh month") << QDate(2033, 12, 22) << "癸丑(牛)年闰冬月初一" << "闰冬月";
    QTest::newRow("twentieth") << QDate(2026, 3, 8) << "丙午(马)年正月二十" << "二十";
    QTest::newRow("mid-autumn month") << QDate(2026, 10, 1) << "丙午(马)年八月廿一" << "廿一";
    QTest::newRow("1900") << QDate(1900, 1, 31) << "庚子(鼠)年正月初一" << "正月";
  }
  void lunarDates() {
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QFETCH(QString, cell);
    const zandor::LunarDate l = zandor::lunarDate(date);
    QVERIFY(l.valid);
    QCOMPARE(l.text(), text);
    QCOMPARE(l.cellText(), cell);
  }

  // The calendar window shows the lunar date of the day the clerk moves to.
  void calendarShowsLunarDate() {
    CalendarDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("日历(含农历)"));
    dlg.calendar()->setSelectedDate(QDate(2026, 2, 16));
    QCOMPARE(dlg.lunarText(), QStringLiteral("2026年2月16日  农历乙巳(蛇)年腊月廿九"));
    // The arrow key has to go to the view inside QCalendarWidget, which is the part that handles
    // keyboard movement between days.
    auto* view = dlg.calendar()->findChild<QAbstractItemView*>();
    QVERIFY(view);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(dlg.calendar()->selectedDate(), QDate(2026, 2, 17));
    QCOMPARE(dlg.lunarText(), QStringLiteral("2026年2月17日  农历丙午(马)年正月初一"));
    // the month in the navigation bar is named in Chinese on any machine locale
    auto* month = dlg.calendar()->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QCOMPARE(month->text(), QStringLiteral("二月"));
  }

  // The show-desktop request on a real X display: refused while no window
  // manager runs, and while only the lists of one that quit remain on the
  // root window; sent to the root window as the standard client message
  // when a manager announces it. This test plays the window manager.
  void showDesktopAsksTheWindowManager() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) QSKIP("Xvfb is not installed (package xvfb)");
    QProcess server;
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output once it is ready, so a display already in use cannot clash.
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    QVERIFY(server.waitForStarted());
    while (!server.canReadLine() && server.state() == QProcess::Running) server.waitForReadyRead(-1);
    // A line such as 99 becomes :99. If the server ended without writing one, only the colon is
    // left and the size check fails with the server's error output.
    const QByteArray display = ":" + server.readLine().trimmed();
    QVERIFY2(display.size() > 1, server.readAllStandardError().constData());
    // Two connections play two separate clients: wm is the window manager, app the program making
    // the request.
    xcb_connection_t* wm = xcb_connect(display.constData(), nullptr);
    xcb_connection_t* app = xcb_connect(display.constData(), nullptr);
    QVERIFY(!xcb_connection_has_error(wm) && !xcb_connection_has_error(app));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
    const auto intern = [&](const char* name) {
      xcb_intern_atom_reply_t* r =
          xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
      const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
      std::free(r);
      return a;
    };
    // Asking for the input focus is only a round trip: the reply arrives after the server has
    // handled all earlier requests on that connection. Without it, the other connection could look
    // before the changes are made.
    const auto sync = [](xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    using zandor::ShowDesktopResult;

    QCOMPARE(zandor::requestShowDesktop(app), ShowDesktopResult::NotSupported);
    QCOMPARE(zandor::showDesktopMessage(ShowDesktopResult::NotSupported), QStringLiteral("本机的窗口管理器不支持显示桌面！"));

    const xcb_atom_t supported = intern("_NET_SUPPORTED");
    const xcb_atom_t showing = intern("_NET_SHOWING_DESKTOP");
    const xcb_atom_t checkAtom = intern("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t listed[] = {checkAtom, showing};
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, supported, XCB_ATOM_ATOM, 32, 2, listed);
    sync(wm);
    QCOMPARE(zandor::requestShowDesktop(app), ShowDesktopResult::NotSupported);  // lists, but nobody running

    const xcb_window_t check = xcb_generate_id(wm);
    xcb_create_window(wm, XCB_COPY_FROM_PARENT, check, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // The root window and the check window both carry the property naming the check window. That
    // lets a client tell a running manager from an id left behind on the root.
    for (xcb_window_t w : {root, check})
      xcb_change_property(wm, XCB_PROP_MODE_REPLACE, w, checkAtom, XCB_ATOM_WINDOW, 32, 1, &check);
    // Window managers select this mask on the root, and client messages meant for them are sent
    // with it. Without it the request would not reach this connection and asked would stay false.
    const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(wm, root, XCB_CW_EVENT_MASK, &redirect);
    sync(wm);
    QCOMPARE(zandor::requestShowDesktop(app), ShowDesktopResult::Shown);
    sync(app);  // the request is through the server
    sync(wm);   // and its event queued here
    bool asked = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(wm)) {
      // The server sets the top bit on events sent by a client, so the type arrives as 161 (128 +
      // 33); the mask brings it back to 33, XCB_CLIENT_MESSAGE.
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        // A first data word of 1 asks to show the desktop; 0 would ask to leave that mode.
        asked = m->type == showing && m->window == root && m->format == 32 && m->data.data32[0] == 1;
      }
      std::free(e);
    }
    QVERIFY(asked);

    // Destroying the window removes its property too, while the root still names its id, so the
    // request must be refused again.
    xcb_destroy_window(wm, check);  // the manager quits; its lists stay
    sync(wm);
    QCOMPARE(zandor::requestShowDesktop(app), ShowDesktopResult::NotSupported);
    xcb_disconnect(app);
    xcb_disconnect(wm);
    server.terminate();
    server.waitForFinished(-1);
  }

  void aboutShowsTitleAndVersion() {
    // An empty version gives four zeros, and a short one is filled up to four parts: 5.2 becomes
    // 5.2.0.0.
    QCoreApplication::setApplicationVersion(QString());
    QCOMPARE(ProgramVersionText(), QStringLiteral("0.0.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.2"));
    TAboutFrm about;
    QCOMPARE(about.windowTitle(), QStringLiteral("关于[") + zandor::appTitle() + u']');
    QCOMPARE(about.versionText(), QStringLiteral("5.2.0.0(本机)"));
  }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstFrameUi)
#include "tst_frame_ui.moc"
