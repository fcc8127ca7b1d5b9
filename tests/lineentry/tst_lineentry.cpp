/*
 * Tests how a bill line comes from what a clerk types, scans or picks. Most tests open the inbound
 * bill through the form registry, put text in its entry box, call the key handler directly, then
 * compare the returned outcome with the bill's lines and the prompts shown. Every test gets a new
 * database and a new scripted responder. Answers to questions are queued before the call that asks
 * them, and work inside a modal window is scheduled on a timer before the call that opens it.
 * Other tests call the classification, finder query, line default and history functions without a
 * bill.
 */
#include <QApplication>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QSqlField>
#include <QSqlRecord>
#include <QRegularExpression>
#include <QtTest>

#include "documents/BillLoader.h"
#include "documents/BillPrinting.h"
#include "documents/DocumentForms.h"
#include "documents/INV_BillInFrm.h"
#include "documents/LineEntry.h"
#include "documents/PubBillHistory.h"
#include "documents/PubFindBook.h"
#include "documents/PubSelectBookFrm.h"
#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/MasterdataForms.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;
using Outcome = TMDL_BillFrm::EntryOutcome;

// Both enums travel through the data tables as QVariant values, which QTest::addColumn and QFETCH
// need a declared metatype for.
Q_DECLARE_METATYPE(zandor::documents::EntryColumn)
Q_DECLARE_METATYPE(TMDL_BillFrm::EntryOutcome)

class TstLineEntry : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  // Holds the button answers queued by a test and, in texts, the messages the program showed. A
  // new one is made for each test, so neither answers nor messages carry over to the next.
  ScriptedResponder* ui_ = nullptr;
  // Lives as long as the test object, unlike the database, so what a test writes to the settings
  // here is still there for later tests unless it is written back.
  QTemporaryDir home_;

  // The other inbound bill, opened through the registry (so finders find it),
  // with a new bill started.
  TINV_BillInFrm* openNewBill() {
    // Returns null when the registry gives no form or one of another class. The registry keeps
    // forms by name, so a second call within a test works on the same window, which must have left
    // its earlier bill by then. The party is set to S1 and editingFinished is emitted by hand, as
    // leaving the field would do, because putting text in from code does not raise it.
    auto* w = qobject_cast<TINV_BillInFrm*>(ShowOrCreateForm("TINV_BillInFrm"));
    if (!w) return nullptr;
    w->acInsert->trigger();
    w->wwDBProvide->setText("S1");
    Q_EMIT w->wwDBProvide->editingFinished();
    return w;
  }
  // Gives the books in line order, so one comparison against a list checks the number of lines,
  // the books and their order together.
  static QList<long long> bookIds(const TINV_BillInFrm* w) {
    QList<long long> ids;
    for (int r = 0; r < w->Document()->lineCount(); ++r) ids << w->Document()->lineValue(r, "BOOK_ID").toLongLong();
    return ids;
  }
  // Runs `inside` on the chooser once it is shown, then closes it.
  void whenChooserShows(std::function<void(TPubSelectBookFrm*)> inside) {
    // The chooser is modal and blocks its caller, so this must be called before the key press that
    // opens it: the zero timer then fires inside the chooser's own event loop. A failed check in
    // `inside` returns from that function alone, so reject still runs and the blocked key press
    // can return. Locals captured by reference stay valid, since the test function is still
    // waiting on that call.
    QTimer::singleShot(0, this, [inside] {
      auto* c = qobject_cast<TPubSelectBookFrm*>(QApplication::activeModalWidget());
      QVERIFY(c);
      inside(c);
      c->reject();
    });
  }

 private Q_SLOTS:
  // Runs once before the first test. The home directory is set before a form is created, and the
  // registration lets ShowOrCreateForm find the bill by its class name.
  void initTestCase() {
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    registerDocumentForms();
  }

  // Runs before each test function and again before each row of a data-driven one, so a test may
  // change or delete rows freely. The global application state is reset as well and then filled in
  // as a login of operator 01 in shop 01 would leave it.
  void init() {
    resetAppState();
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    testContext("01");
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().LibNoFree = true;
    AppState().SelectedBookQty = 0;
    AppState().UseJPFlag = false;
    AppState().AddBillFlag = false;
    AppState().UseIsbn13Flag = true;  // as the login reads it from the fixture's switch
    AppState().AppPath = home_.path() + "/";
    // Books 1 and 2 come from the fixture and get initials and self codes here. SJKYL is matched
    // by a part such as KYL or YL, SF by its whole value, and /A12 leads to book 1.
    QVERIFY(db_->exec("update bas_bookinfo set store_no = '01', name_jp = 'SJKYL', self_no = 'A12' where book_id = 1"));
    QVERIFY(db_->exec("update bas_bookinfo set store_no = '01', name_jp = 'SF', self_no = 'B7' where book_id = 2"));
    // Each book serves a case: 3 is kept under an ISBN-10, 7 under an ISBN-13, 4 has a quote in
    // its title, 5 and 6 share 数学 and belong to shop 02, and 8 has letters in its code. For book 3
    // the nine digits 750631234 give the weighted sum 205; 205 mod 11 is 7, and 11 - 7 gives the
    // check digit 4 of 7506312344.
    QVERIFY(db_->exec(
        "insert into bas_bookinfo (book_id, isbn, book_name, name_jp, price, store_no, publish) values "
        "(3, '7506312344', '十年', 'SN', 8.80, '01', '作家'), "
        "(4, '9787300000001', '他''s书', 'TSS', 7.50, '01', '人民'), "
        "(5, '9787300000002', '数学一', 'SXY', 20, '02', '人民'), "
        "(6, '9787300000003', '数学二', 'SXE', 21, '02', '人民'), "
        "(7, '9787302147510', '清华书', 'QHS', 30, '01', '清华'), (8, 'HLM001', '红楼梦', 'HLM', 40, '01', '人民')"));
    // One barcode is stored in upper case and one in lower case. The tests type them the other way
    // round, so the lookup has to ignore case on both sides.
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (2, 'BC777'), (4, 'hx99')"));
    // Written again before every test because typedInputs stores "0" for some of its rows, and the
    // settings outlast the database.
    zandor::settings::setSettingText(zandor::settings::Isbn13, "1");
    ui_ = new ScriptedResponder;
  }
  // Runs after each test, also a failed one. A bill still being edited asks whether to save when
  // it closes, so the answer is queued first. The form goes before the responder and the database,
  // as closing it may still use both.
  void cleanup() {
    if (QWidget* w = FindForm("TINV_BillInFrm")) {
      ui_->pushButton(BtnNo);  // do not save
      w->close();
      delete w;
    }
    delete ui_;
    delete db_;
  }

  // The shape of the text alone picks the column. 7.50 is a price, while 9787.501 has a dot too
  // but too many digits before it and is taken as a code. Two letters are initials; one letter, or
  // a letter followed by a digit or a quote, goes to the ISBN column. The leading slash of a self
  // code is dropped, so /A12 is searched as A12.
  void classification_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<EntryColumn>("column");
    QTest::addColumn<QString>("value");
    QTest::newRow("price") << "7.50" << EntryColumn::Price << "7.50";
    QTest::newRow("long number with dot") << "9787.501" << EntryColumn::Isbn << "9787.501";
    QTest::newRow("isbn start") << "9787" << EntryColumn::Isbn << "9787";
    QTest::newRow("self code") << "/A12" << EntryColumn::SelfNo << "A12";
    QTest::newRow("initials") << "SJ" << EntryColumn::Initials << "SJ";
    QTest::newRow("letter then digit") << "B5" << EntryColumn::Isbn << "B5";
    QTest::newRow("one letter") << "A" << EntryColumn::Isbn << "A";
    QTest::newRow("chinese") << "中国" << EntryColumn::Title << "中国";
    QTest::newRow("quote after letter") << "O'B" << EntryColumn::Isbn << "O'B";
  }
  // Needs no bill and no query: classifyEntry works from the text alone, so a failing row points
  // at the rules of shape and not at the data.
  void classification() {
    QFETCH(QString, key);
    QFETCH(EntryColumn, column);
    QFETCH(QString, value);
    const EntryKey k = classifyEntry(key);
    QCOMPARE(k.column, column);
    QCOMPARE(k.value, value);
  }

  void wildcardsOfTheEntryBox() {
    // The percent sign stays a wildcard, while the underscore and the backslash are escaped and so
    // match themselves. The pattern is wrapped in percent signs to find the text anywhere in the
    // column.
    QCOMPARE(likeContainsKeepPercent("数%原_理\\"), QString("%数%原\\_理\\\\%"));
    // With the flag false the blanks are trimmed and the 13 digits become an ISBN-10. The next
    // line has the flag true and shows letters raised to upper case.
    QCOMPARE(normalizeEntryText(" 9787111111111 ", false), Ean13ToIsbn10("9787111111111"));
    QCOMPARE(normalizeEntryText("sj", true), QString("SJ"));
    // a 13-digit code outside the Chinese ISBN group is not an ISBN-10
    QCOMPARE(normalizeEntryText("6937748304340", false), QString("6937748304340"));
  }

  void typedInputs_data() {
    // `isbn13` is the workstation switch, `wide` says whether the match came from the wider search
    // that follows the exact one, and `book` is the expected line's book. Book 0 means that no
    // line may be added, as when the chooser opens or a new book is offered.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("isbn13");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<long long>("book");
    QTest::newRow("EAN-13 exact") << "9787111111111" << true << Outcome::Added << false << 1LL;
    QTest::newRow("EAN-13 typed, ISBN-10 kept") << "9787506312346" << false << Outcome::Added << false << 3LL;
    QTest::newRow("ISBN-10 typed") << "7506312344" << false << Outcome::Added << false << 3LL;
    QTest::newRow("sub-barcode") << "bc777" << true << Outcome::Added << false << 2LL;
    QTest::newRow("sub-barcode stored in lower case") << "HX99" << true << Outcome::Added << false << 4LL;
    QTest::newRow("ISBN-13 scanned, ISBN-10 stored") << "9787506312346" << true << Outcome::Added << false << 3LL;
    QTest::newRow("ISBN-10 typed, ISBN-13 stored") << "7302147515" << true << Outcome::Added << false << 7LL;
    QTest::newRow("ISBN-13 scanned, converted, ISBN-13 stored") << "9787302147510" << false << Outcome::Added << false << 7LL;
    // HLM is also the initials of book 8, but the whole code matches its ISBN, so the book is
    // found by the exact search and `wide` stays false.
    QTest::newRow("letter code before initials") << "hlm001" << true << Outcome::Added << false << 8LL;
    QTest::newRow("price") << "12.5" << true << Outcome::Added << false << 1LL;
    QTest::newRow("self code") << "/a12" << true << Outcome::Added << false << 1LL;
    QTest::newRow("initials exact") << "SF" << true << Outcome::Added << false << 2LL;
    QTest::newRow("initials contained") << "KYL" << true << Outcome::Added << true << 1LL;
    QTest::newRow("title contained") << "据库" << true << Outcome::Added << true << 1LL;
    // The typed S is a capital and the title 他's书 has a small one, so this row covers both the
    // comparison without case and a quote passing unharmed through the search.
    QTest::newRow("quote in title") << "他'S" << true << Outcome::Added << true << 4LL;
    QTest::newRow("percent is a wildcard") << "数%原理" << true << Outcome::Added << true << 1LL;
    QTest::newRow("one title character") << "年" << true << Outcome::Added << true << 3LL;
    QTest::newRow("single characters around a wildcard") << "数%理" << true << Outcome::Added << true << 1LL;
    QTest::newRow("initials pair contained") << "YL" << true << Outcome::Added << true << 1LL;
    // Were the underscore a wildcard, it would stand for 据 and find 数据库原理. Taken literally it
    // matches no title, so the program offers to create the book.
    QTest::newRow("underscore is not") << "数_库" << true << Outcome::CreateOffered << true << 0LL;
    QTest::newRow("another shop's book") << "9787300000001" << true << Outcome::Added << false << 4LL;
    // Book 5 belongs to shop 02 while the test runs as shop 01. The exact search gives nothing for
    // this shop, and the wide one then finds the single book and adds it.
    QTest::newRow("only in another shop") << "9787300000002" << true << Outcome::Added << true << 5LL;
    QTest::newRow("several") << "数学" << true << Outcome::Chooser << true << 0LL;
    QTest::newRow("nothing") << "ZZQQ" << true << Outcome::CreateOffered << true << 0LL;
  }
  void typedInputs() {
    QFETCH(QString, typed);
    QFETCH(bool, isbn13);
    QFETCH(Outcome, outcome);
    QFETCH(bool, wide);
    QFETCH(long long, book);
    // Stored before the bill is opened, so the window meets this row's value whenever it reads the
    // switch.
    zandor::settings::setSettingText(zandor::settings::Isbn13, isbn13 ? "1" : "0");
    TINV_BillInFrm* w = openNewBill();
    QVERIFY(w);
    // Stays at -1 if the chooser never appears, so the later comparison with 2 fails instead of
    // passing unnoticed. The chooser's timer and the No answer are both prepared before the key
    // press, which does not return until the window or the question is dealt with.
    int listed = -1;
    if (outcome == Outcome::Chooser) whenChooserShows([&](TPubSelectBookFrm* c) { listed = c->rowCount(); });
    if (outcome == Outcome::CreateOffered) ui_->pushButton(BtnNo);
    w->EdtISBN->setText(typed);
    QCOMPARE(w->EdtISBNKeyPress(), outcome);
    QCOMPARE(w->LastLookupWide, wide);
    // An added book leaves the entry box empty for the next scan. For the other outcomes the bill
    // must still have no line.
    if (book > 0) {
      QCOMPARE(bookIds(w), QList<long long>{book});
      QCOMPARE(w->EdtISBN->text(), QString());
    } else {
      QCOMPARE(w->Document()->lineCount(), 0);
    }
    if (outcome == Outcome::Chooser) QCOMPARE(listed, 2);
    if (outcome == Outcome::CreateOffered)
      QCOMPARE(ui_->texts.last(), QString("不存在这本书或这个书已停用，是否新增？"));
  }

  // A sub-barcode is followed to the books of its book's ISBN (in either
  // form) by the scan's one statement; a book whose ISBN is no code (a
  // title typed into the ISBN) takes the lookup the entry box would give it.
  void subBarcodeFollowsItsBooksIsbn_data() {
    // BC10 belongs to retired book 9 with ISBN 7302147515, whose other form 9787302147510 is book
    // 7, found within the same statement. BCT belongs to retired book 10, whose ISBN is the title
    // 红楼梦; that takes a second statement, which leads to book 8. BC777 points to a book still in
    // use.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<long long>("book");
    QTest::addColumn<long long>("statements");
    QTest::newRow("other form of the ISBN") << "bc10" << 7LL << 1LL;
    QTest::newRow("same form") << "BC777" << 2LL << 1LL;
    QTest::newRow("ISBN that is a title") << "bct" << 8LL << 2LL;
  }
  void subBarcodeFollowsItsBooksIsbn() {
    QFETCH(QString, typed);
    QFETCH(long long, book);
    QFETCH(long long, statements);
    // the barcodes' own books are out of use: only their ISBNs lead on
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, allowuse) values "
                      "(9, '7302147515', '旧清华书', 30, '01', 0), (10, '红楼梦', '旧红楼梦', 40, '01', 0)"));
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (9, 'BC10'), (10, 'BCT')"));
    TINV_BillInFrm* w = openNewBill();
    w->EdtISBN->setText(typed);
    // Read after the bill is open and the text is set, so the difference counts just the
    // statements sent by the key press.
    const long long before = statementsSent();
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Added);
    QCOMPARE(statementsSent() - before, statements);
    QCOMPARE(bookIds(w), QList<long long>{book});
  }

  // After a scan the cursor waits on the new line's quantity, or with
  // 光标跳动 goes back to the entry box; no cell editor is left open (the
  // clerk's first key in the grid opens one with that key). The grid keeps
  // one editor per column and moves it from line to line.
  void cursorAfterAScan() {
    // Enter in a cell editor is the delegate's to commit: the grid closing
    // the editor first made the delegate commit an editor it no longer had
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to this view")));
    // One pass with the cursor staying in the grid and one with it jumping back to the entry box.
    // Both use the same registered window, so the bill is cancelled at the end of a pass before
    // the next one starts a new bill.
    for (const bool jump : {false, true}) {
      TINV_BillInFrm* w = openNewBill();
      w->cbxbill->setChecked(jump);
      // Looks for a visible line edit because the grid keeps its editors when they close: a hidden
      // one in the viewport does not mean that a cell is being edited.
      auto openEditor = [w]() -> QLineEdit* {
        for (auto* e : w->DBGridEh1->viewport()->findChildren<QLineEdit*>())
          if (e->isVisible()) return e;
        return nullptr;
      };
      for (const char* code : {"9787111111111", "7506312344"}) {
        w->EdtISBN->setText(code);
        QCOMPARE(w->EdtISBNKeyPress(), Outcome::Added);
        // The newest line must be current, in its quantity column. Focus is read from the window's
        // own focusWidget, which names the child holding focus within it even when the window is
        // not the active one.
        QCOMPARE(w->DBGridEh1->currentIndex().row(), w->Document()->lineCount() - 1);
        QCOMPARE(w->Document()->columns()[w->DBGridEh1->currentIndex().column()].field, QString("NUMBER"));
        QVERIFY(!w->DBGridEh1->isEditingCell());
        QCOMPARE(w->focusWidget(), jump ? static_cast<QWidget*>(w->EdtISBN) : w->DBGridEh1);
      }
      const int quantityColumn = w->DBGridEh1->currentIndex().column();
      // a digit typed on the grid is the second line's quantity
      QTest::keyClick(w->DBGridEh1, Qt::Key_5);
      QLineEdit* editor = openEditor();
      QVERIFY(editor);
      QCOMPARE(editor->text(), QString("5"));
      QTest::keyClick(editor, Qt::Key_Return);
      QTRY_COMPARE(w->Document()->lineValue(1, "NUMBER").toLongLong(), 5LL);
      // The first line still has quantity 0, which shows that the digit went to the current line
      // and that a scan by itself adds a line without a quantity.
      QCOMPARE(w->Document()->lineValue(0, "NUMBER").toLongLong(), 0LL);
      // the same box opens on the first line's quantity, with its value
      const QModelIndex firstQuantity = w->Document()->index(0, quantityColumn);
      // Enter commits the value and moves the cursor on, which may take a turn of the event loop.
      // Going back to the first line before that would compare the editor while it is still in its
      // old place.
      QTRY_VERIFY(openEditor() != editor);  // Enter moved the cursor on
      w->DBGridEh1->setCurrentIndex(firstQuantity);
      // Making the cell current may already open its editor, so edit is called just when none is
      // open. The editor must be the same object as before and now hold the first line's 0, not
      // the 5 typed earlier.
      if (!w->DBGridEh1->isEditingCell()) w->DBGridEh1->edit(firstQuantity);
      QCOMPARE(openEditor(), editor);
      QCOMPARE(editor->text(), QString("0"));
      ui_->pushButton(BtnYes);  // cancel the bill
      w->asCancelDS->trigger();
    }
  }

  // A scroll of the line grid asks where the pointer is (a round trip to an
  // X display) only when the hover mark follows the pointer.
  void gridScrollAsksThePointerOnlyWhenHoverFollowsIt() {
    TINV_BillInFrm* w = openNewBill();
    w->resize(900, 500);
    w->EdtISBN->setText("9787111111111");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Added);
    // Copies of one scanned line fill the grid until it has something to scroll. The scroll bar's
    // range follows the layout, hence the wait for a maximum above 0.
    const BillRecord line = w->Document()->line(0).rec;
    for (int i = 0; i < 80; ++i) w->Document()->appendLine(line);
    TBillGrid* grid = w->DBGridEh1;
    QWidget* viewport = grid->viewport();
    QScrollBar* bar = grid->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // The pointer is put over the middle of the viewport and the under-mouse attribute is set by
    // hand, so the grid has a row to report. A count of 0 after the first scroll then means that
    // it did not look, and not that the pointer was elsewhere.
    QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    QSignalSpy entered(grid, &QAbstractItemView::entered);
    viewport->setAttribute(Qt::WA_UnderMouse, true);
    // the default style tracks no hovering: nothing follows the pointer
    QVERIFY(!viewport->testAttribute(Qt::WA_Hover) && !viewport->hasMouseTracking());
    bar->setValue(bar->maximum());
    QCOMPARE(entered.count(), 0);
    // tracked, the row now under the pointer is entered as before
    viewport->setMouseTracking(true);
    // The bar stands at its maximum from the step before, so going to 0 is a real change and
    // triggers the scroll handling once more, this time with tracking on.
    bar->setValue(0);
    QCOMPARE(entered.count(), 1);
    QVERIFY(entered.first().first().toModelIndex().isValid());
    ui_->pushButton(BtnYes);  // cancel the bill
    w->asCancelDS->trigger();
  }

  // The server's forms of a code, by which a sub-barcode's ISBN is looked
  // up, are the program's.
  void isbnFormsAgreeOnTheServer() {
    // Besides good codes of both lengths the list has blanks around a code, a small x as check
    // digit, letters or a dot among the digits, prefixes other than 978 and codes that are too
    // short. Such input is where two separate implementations would most easily part.
    const QStringList codes = {"9787302147510", " 730214751x ", "7000000009", "9787000000001", "9787506312346",
                               "7506312344", "6937748304340", "9797111213826", "978711121A826", "75041X3450",
                               "7504.23450", "0306406152", "hlm001", "978730214751", "", "9787111111111"};
    for (const QString& code : codes) {
      QSqlQuery q(zandor::db::main());
      // The forms are joined into one text on both sides, so the server function and IsbnForms
      // must agree on the order of the forms as well as on the forms themselves.
      q.prepare("select array_to_string(zandor_isbn_forms(?), ',')");
      q.addBindValue(code);
      QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
      QCOMPARE(q.value(0).toString(), IsbnForms(code).join(','));
    }
  }

  void browsingBillIgnoresTheEntryBox() {
    // Opened without starting a bill, so the window is only browsing. The code is that of an
    // existing book, which shows that the state, and not a failed search, keeps the line out.
    auto* w = qobject_cast<TINV_BillInFrm*>(ShowOrCreateForm("TINV_BillInFrm"));
    w->EdtISBN->setText("9787111111111");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Ignored);
    QCOMPARE(w->Document()->lineCount(), 0);
  }

  void narrowingBox() {
    // the window reads the switch from the workstation file when shown
    zandor::settings::setSettingText(zandor::settings::UseJp, "1");
    // The switch is on while the window opens and is put back right after, because init does not
    // restore it and later tests would otherwise open with narrowing on.
    TINV_BillInFrm* w = openNewBill();
    zandor::settings::setSettingText(zandor::settings::UseJp, "0");
    w->EdtISBN->setText("数学");
    // With the switch on, the entry box adds nothing and opens no chooser for this text; the
    // search waits for the second box, whose text is then combined with 数学.
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Narrowing);
    QCOMPARE(w->Document()->lineCount(), 0);
    // the narrowing box escapes "%"
    w->EdtJP->setText("%");
    QCOMPARE(w->EdtJPKeyDown(), Outcome::NotFound);
    QCOMPARE(ui_->texts.last(), QString("不存在这本书"));
    w->EdtJP->setText("SXE");
    QCOMPARE(w->EdtJPKeyDown(), Outcome::NotFound);  // the second book is another shop's
    QVERIFY(db_->exec("update bas_bookinfo set store_no = '01' where book_id = 6"));
    // A miss leaves the text in the box, so the same key press is repeated after the book has
    // moved to shop 01. The narrowing box searches this shop alone, which is why the move turns
    // NotFound into Added. Both boxes are empty afterwards.
    QCOMPARE(w->EdtJPKeyDown(), Outcome::Added);
    QCOMPARE(bookIds(w), QList<long long>{6});
    QCOMPARE(w->EdtISBN->text(), QString());
    QCOMPARE(w->EdtJP->text(), QString());
  }

  void createOfferOpensTheBookWindow() {
    // the real book window, reached by class name through the registry
    registerMasterdataForms();
    // The book window is registered in this test and not for the whole run, since the other tests
    // decline the offer. The Yes queued next accepts it.
    TINV_BillInFrm* w = openNewBill();
    ui_->pushButton(BtnYes);
    w->EdtISBN->setText("9789999999999");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::CreateOffered);
    auto* book = qobject_cast<TBAS_Bookinfofrm*>(FindForm("TBAS_Bookinfofrm"));
    QVERIFY(book);
    QVERIFY(book->Adding());
    QCOMPARE(book->DBEdtISBN->text(), QString("9789999999999"));
    // The typed code is carried over and selected, so a clerk who starts typing replaces it. The
    // window is closed and deleted here because cleanup looks after the bill window alone.
    QCOMPARE(book->DBEdtISBN->selectedText(), QString("9789999999999"));
    ui_->pushButton(BtnYes);  // close, leaving the new book unsaved
    book->close();
    delete book;
  }

  void duplicateAndLineCountQuestions() {
    TINV_BillInFrm* w = openNewBill();
    w->EdtISBN->setText("9787111111111");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Added);
    ui_->pushButton(BtnNo);
    w->EdtISBN->setText("9787111111111");
    // The outcome tells that the search found one book, not that a line was written. After a
    // refused duplicate, only the line count shows that the bill is unchanged.
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Added);  // found, but declined
    QCOMPARE(ui_->texts.last(), QString("已选择了此种书目，再选吗？"));
    QCOMPARE(w->Document()->lineCount(), 1);
    ui_->pushButton(BtnYes);
    w->EdtISBN->setText("9787111111111");
    w->EdtISBNKeyPress();
    QCOMPARE(w->Document()->lineCount(), 2);
  }

  void chooserPicksAllUpToItsCap() {
    // Books 101 to 250 are built one day apart, so the highest number is the newest. Picking all
    // takes the first 100 of that order: 250 down to 250 - 99 = 151.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, build_time) "
                      "select 100 + g, 'X' || g, '丛书' || g, 10, '01', timestamp '2020-01-01' + g * interval '1 day' "
                      "from generate_series(1, 150) g"));
    TINV_BillInFrm* w = openNewBill();
    int picked = 0;
    whenChooserShows([&](TPubSelectBookFrm* c) {
      QCOMPARE(c->rowCount(), 150);
      QVERIFY(c->cbxCount->isChecked());
      picked = c->PickAll();
    });
    w->EdtISBN->setText("丛书");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Chooser);
    QCOMPARE(picked, TPubSelectBookFrm::kPickAllCap);
    QCOMPARE(w->Document()->lineCount(), 100);
    // newest book first: 250 .. 151
    QCOMPARE(bookIds(w).first(), 250LL);
    QCOMPARE(bookIds(w).last(), 151LL);
    // The bill goes from no line to 100 in one action, yet the warning about more than 30 lines
    // must appear a single time and not for each line after the thirtieth.
    QCOMPARE(ui_->texts.count("警告：明细已超过30条，请及时保存，以防丢失数据！"), 1);
    QCOMPARE(AppState().SelectedBookQty, 0);
  }

  // A common term lists the first matches the indexes give, up to the cap,
  // sorted among themselves; every row listed matches.
  void containmentListIsCapped() {
    // All 1200 books contain 集 and are built an hour apart, with the time rising with the book
    // number. Falling numbers in the list therefore mean newest first. Which of the matches get
    // listed is left open; their count, their titles and their order are checked.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, name_jp, price, store_no, build_time) "
                      "select 1000 + g, 'Y' || g, '文集' || g, 'WJ', 10, '01', timestamp '2020-01-01' + g * interval '1 hour' "
                      "from generate_series(1, 1200) g"));
    TINV_BillInFrm* w = openNewBill();
    int listed = 0, matching = 0;
    bool newestFirst = true;
    whenChooserShows([&](TPubSelectBookFrm* c) {
      listed = c->rowCount();
      // The rows are read through the data module's shared query, inside the callback, while the
      // chooser is still showing them.
      TSelBookQuery* l = DM().btQrySelBook();
      for (int r = 0; r < l->rowCount(); ++r) {
        matching += l->value(r, "book_name").toString().contains("集");
        if (r > 0 && l->value(r, "book_id").toLongLong() > l->value(r - 1, "book_id").toLongLong()) newestFirst = false;
      }
    });
    w->EdtISBN->setText("集");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Chooser);
    QCOMPARE(listed, kMaxListedMatches);
    QCOMPARE(matching, kMaxListedMatches);
    QVERIFY(newestFirst);
  }

  void chooserQuantityAndRetire() {
    // Operator 01, as whom the tests run, is given the right to change books, since this test
    // retires one from within the chooser.
    QVERIFY(db_->exec("insert into sys_operatordetail (operator_id, yourright, cflag) values ('01', 'BAS_BOOKINFO_MODI', 'Y') "
                      "on conflict do nothing"));
    TINV_BillInFrm* w = openNewBill();
    whenChooserShows([&](TPubSelectBookFrm* c) {
      c->DBEdtNum->setText("4");
      QVERIFY(c->PickCurrent());
      // A quantity that is not a number makes the pick fail and adds no line. That is why the bill
      // ends with one line of quantity 4 although two picks were tried.
      c->DBEdtNum->setText("x");
      QVERIFY(!c->PickCurrent());
      ui_->pushButton(BtnYes);
      QVERIFY(c->Retire());
      QCOMPARE(c->rowCount(), 2);  // kept until closed
    });
    // Both books must be in shop 01 before the scan. The callback above is only scheduled so far
    // and runs when the chooser opens, so this update comes first in time. In the end one book is
    // retired in the database, while the open list still showed two rows.
    QVERIFY(db_->exec("update bas_bookinfo set store_no = '01' where book_id in (5, 6)"));
    w->EdtISBN->setText("数学");
    QCOMPARE(w->EdtISBNKeyPress(), Outcome::Chooser);
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 4);
    QCOMPARE(db_->scalar("select count(*) from bas_bookinfo where allowuse = 0").toInt(), 1);
    QCOMPARE(AppState().SelectedBookQty, 0);
  }

  void finderHandsTheBookToItsBillOnlyWhileEdited() {
    TINV_BillInFrm* w = openNewBill();
    w->btnISBNFindClick();
    auto* finder = qobject_cast<TF_PubFindBook*>(FindForm(finderClassForKind(14)));
    QVERIFY(finder);
    QCOMPARE(finder->windowTitle(), QString("查书(入库单)"));
    QCOMPARE(finder->types, EditState::Insert);
    // Warehouse and shop are cleared so that the title alone decides what is found; otherwise the
    // defaults of the two boxes would narrow the search.
    finder->cbxLibno->setCurrentText("");
    finder->cbxstore_no->setCurrentText("");
    finder->edtBookName->setText("数据");
    QVERIFY(finder->btnQueryClick());
    QCOMPARE(finder->btQry_findbook->rowCount(), 1);
    // the footer counts the books found and, with 显示合计, sums their stock
    QVERIFY(finder->cbxCount->isChecked());
    QVERIFY2(finder->lblFooter->text().startsWith("合计：1种  库存合计："), qPrintable(finder->lblFooter->text()));
    // The footer follows the check box at once, without a new query: the count stays and the stock
    // total goes.
    finder->cbxCount->setChecked(false);
    QCOMPARE(finder->lblFooter->text(), QString("合计：1种"));
    QVERIFY(finder->btnSelectClick());
    QCOMPARE(bookIds(w), QList<long long>{1});
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 0);  // empty quantity box
    // the bill is saved: the finder still lists, but hands nothing over
    QVERIFY(w->acSaveExecute());
    QCOMPARE(w->BillState(), EditState::Browse);
    // The finder is still open with its book selected, but the bill is now in browse state, so the
    // pick is refused and the line count stays at 1. Opening the finder again from the saved bill
    // gives the finder itself the browse state.
    QVERIFY(!finder->btnSelectClick());
    QCOMPARE(w->Document()->lineCount(), 1);
    // a finder in browse state hands nothing over either
    w->btnISBNFindClick();
    QCOMPARE(finder->types, EditState::Browse);
    finder->close();
  }

  // The finder knows no bill: a pick goes to the callback it was handed, with
  // the book and the warehouse of the search, and to nothing once the bill
  // that handed it is gone.
  void finderHandsPicksToItsCallback() {
    // Built on its own, without a bill, so its callback is empty at first and a selection returns
    // false although a book is found.
    TF_PubFindBook finder;
    finder.cbxLibno->setCurrentText("");
    finder.cbxstore_no->setCurrentText("");
    finder.edtBookName->setText("数据");
    QVERIFY(finder.btnQueryClick());
    QCOMPARE(finder.btQry_findbook->rowCount(), 1);
    QVERIFY(!finder.btnSelectClick());  // nobody to hand it to
    QList<QPair<long long, int>> picks;
    // Stands in for a bill and records what it is given. With the warehouse box empty the pick
    // carries warehouse 1, and with "2" in the box it carries 2, for the same book.
    finder.pickHook = [&](long long id, int lib) {
      picks << qMakePair(id, lib);
      return true;
    };
    QVERIFY(finder.btnSelectClick());
    finder.cbxLibno->setCurrentText("2");
    QVERIFY(finder.btnSelectClick());
    QCOMPARE(picks, (QList<QPair<long long, int>>{{1, 1}, {1, 2}}));

    TINV_BillInFrm* w = openNewBill();
    QVERIFY(w);
    w->btnISBNFindClick();
    QPointer<TF_PubFindBook> billFinder = qobject_cast<TF_PubFindBook*>(FindForm(finderClassForKind(14)));
    QVERIFY(billFinder && billFinder->pickHook);
    billFinder->cbxLibno->setCurrentText("");
    billFinder->cbxstore_no->setCurrentText("");
    billFinder->edtBookName->setText("数据");
    QVERIFY(billFinder->btnQueryClick());
    // The bill goes away while its finder still holds a search result and a callback. Selecting
    // must then return false and not reach into the deleted form. The QPointer turns null if the
    // finder itself is deleted, which the closing step checks.
    delete w;
    QVERIFY(!billFinder->btnSelectClick());
    if (billFinder) billFinder->close();
  }

  void finderQuery() {
    // warehouse 2 has no stock rows: the books are still listed
    FindBookFilter f;
    f.libNo = "2";
    f.nameOrInitials = "SX";  // two letters: initials
    f.order = "商品类别";
    FindBookSql s = findBookQuery(f, 100);
    QVERIFY(s.sql.contains("order by b.goods_class"));
    TbtAdoQuery q;
    QVERIFY(q.OpenSQL(s.sql, s.params));
    QCOMPARE(q.recordCount(), 2);
    // The stock column is null rather than 0, because no stock row exists for this warehouse; the
    // books appear even so.
    QVERIFY(q.isNull("lib"));
    f = {};
    f.nameOrInitials = "S'%";  // a title, matched literally
    s = findBookQuery(f, 100);
    QVERIFY(q.OpenSQL(s.sql, s.params));
    QCOMPARE(q.recordCount(), 0);
    f = {};
    f.price = "abc";
    // A price that is not a number is reported through the error text of the result, so the caller
    // can warn without running a query.
    QCOMPARE(findBookQuery(f, 100).error, QString("请检查条件！"));
    // a scanned ISBN-13 finds the book kept under its ISBN-10, and back
    auto booksOf = [&](const QString& isbn) {
      // Uses the outer query object again for each search. If the statement cannot be opened the
      // list stays empty, and the comparison with one expected book fails.
      FindBookFilter g;
      g.libNo = "1";
      g.isbn = isbn;
      const FindBookSql t = findBookQuery(g, 100);
      QList<long long> ids;
      if (q.OpenSQL(t.sql, t.params))
        for (; !q.eof(); q.next()) ids << q.value("book_id").toLongLong();
      return ids;
    };
    QCOMPARE(booksOf("9787506312346"), QList<long long>{3});
    QCOMPARE(booksOf("7302147515"), QList<long long>{7});

    // without the cost right the stock discount is not read at all
    QVERIFY(db_->exec("update inv_libup set discount = 0.55 where book_id = 1"));
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'N' where yourright = 'DISC_FIND'"));
    TF_PubFindBook finder;
    finder.edtISBN->setText("9787111111111");
    f = finder.Filter();
    QVERIFY(!f.showCost);
    s = findBookQuery(f, 100);
    QVERIFY(q.OpenSQL(s.sql, s.params));
    QVERIFY(q.recordCount() > 0);
    for (; !q.eof(); q.next()) QVERIFY(q.isNull("discount"));
  }

  // The finder's grid: the captioned columns in their order, nothing else,
  // and prices with two decimals.
  void finderColumnsAndPrices() {
    TF_PubFindBook finder;
    finder.show();
    finder.cbxLibno->setCurrentText("");
    finder.cbxstore_no->setCurrentText("");
    finder.edtBookName->setText("数学一");
    QVERIFY(finder.btnQueryClick());
    QCOMPARE(finder.btQry_findbook->rowCount(), 1);
    QHeaderView* h = finder.DBGridEh1->horizontalHeader();
    QStringList shown;
    // Goes through the header by position on screen and translates each position to its column in
    // the query, skipping hidden ones. The list therefore has the columns as the clerk sees them,
    // not in the order of the select.
    for (int v = 0; v < h->count(); ++v) {
      const int c = h->logicalIndex(v);
      if (!finder.DBGridEh1->isColumnHidden(c))
        shown << finder.btQry_findbook->headerData(c, Qt::Horizontal).toString();
    }
    QStringList expected = {"ISBN", "书名", "库存", "出版社", "定价", "自编码", "货位号", "批销折扣", "简拼",
                            "仓号", "作者", "内部序号", "出版日期", "折扣", "书目建立时间"};
    // removeAll takes out entries equal to 折扣, so 批销折扣 stays in the expected list even without the
    // right.
    if (!HasRight("DISC_FIND")) expected.removeAll("折扣");
    QCOMPARE(shown, expected);
    const int price = finder.btQry_findbook->record().indexOf("price");
    const QModelIndex cell = finder.btQry_findbook->index(0, price);
    // The two decimals come from the column's delegate and not from the data, so the test asks the
    // delegate for its text: a price of 20 shows as 20.00. The delegate and the column number are
    // used again after the second query, which must leave both in place.
    QStyledItemDelegate* d = qobject_cast<QStyledItemDelegate*>(finder.DBGridEh1->itemDelegateForIndex(cell));
    QVERIFY(d);
    QCOMPARE(d->displayText(cell.data(), QLocale()), QString("20.00"));
    // a second query keeps the layout
    finder.edtBookName->setText("十年");
    QVERIFY(finder.btnQueryClick());
    const QModelIndex cell2 = finder.btQry_findbook->index(0, price);
    QCOMPARE(d->displayText(cell2.data(), QLocale()), QString("8.80"));
    QCOMPARE(h->logicalIndex(0), finder.btQry_findbook->record().indexOf("isbn"));
  }

  // A rental return line takes the book's rental fee, renewal factor and
  // fee into its own columns and shows the rental days; other kinds do not.
  void rentalReturnLinesCarryTheRentalColumns() {
    QVERIFY(db_->exec("update bas_bookinfo set ffloat1 = 1.5, ffloat2 = 0.8, ffloat3 = 0.5, fint1 = 14, "
                      "ftime1 = '2026-01-02' where book_id = 1"));
    // The third argument names the columns that the bill's own table stores. For the rental return
    // the fees go into columns of that table, while the book's days appear as FINT1_1 with the
    // value 14 and the book's date is not filled in.
    const QStringList stored = {"BOOK_ID", "NUMBER", "FFLOAT1", "FFLOAT2", "FFLOAT3", "FINT1", "FTIME1"};
    BillRecord ret;
    QVERIFY(fillBookAttributes(ret, 1, stored, zandor::db::main(), kRentalReturnKind));
    QCOMPARE(Decimal::fromVariant(ret.value("FFLOAT1")).toString(), QString("1.5"));
    QCOMPARE(Decimal::fromVariant(ret.value("FFLOAT2")).toString(), QString("0.8"));
    QCOMPARE(Decimal::fromVariant(ret.value("FFLOAT3")).toString(), QString("0.5"));
    QCOMPARE(ret.value("FINT1_1").toInt(), 14);
    QVERIFY(!ret.has("FTIME1"));
    QCOMPARE(ret.value("BOOK_NAME").toString(), QString("数据库原理"));
    BillRecord sale;
    // Kind 5 with the same book gets none of the rental values, but does get the book's FTIME1,
    // the reverse of the return line.
    QVERIFY(fillBookAttributes(sale, 1, {"BOOK_ID", "NUMBER"}, zandor::db::main(), 5));
    QVERIFY(!sale.has("FFLOAT1"));
    QVERIFY(!sale.has("FINT1_1"));
    QCOMPARE(sale.value("FTIME1").toDate(), QDate(2026, 1, 2));
  }

  void historyDiscountTakesTheLatestDay() {
    // now() has one value within a statement, so H2 and H3 carry exactly the same time. Their
    // discounts are 0.7 and 0.6, and the expected 0.6 is the lower one. H1 is cheaper at 0.5 but
    // older, so it does not count.
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, order_date, store_no, lib_no) values "
                      "('H1', 'L', 'S1', now() - interval '200 days', '01', 1), "
                      "('H2', '0', 'S1', now() - interval '100 days', '01', 1), "
                      "('H3', 'L', 'S1', now() - interval '100 days', '01', 1)"));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no, fint4) values "
                      "('H1', 1, 1, 12.5, 0.5, 1, 1), ('H2', 1, 1, 12.5, 0.7, 1, 1), ('H3', 1, 1, 12.5, 0.6, 1, 1)"));
    HistoryRequest r;
    r.view = "VWPUR_LOADDETAIL";
    r.ctype = "L";
    r.kind = 14;
    r.bookId = 1;
    r.party = "S1";
    QCOMPARE(GetHistoryDiscount(r).toString(), Decimal::fromString("0.6").toString());
    r.party = "S2";
    // Party S2 has no trade with this book, and the answer is 1, meaning no reduction.
    QCOMPARE(GetHistoryDiscount(r), Decimal(1));
    // what the latest trade is: a later bill of another kind, a bill dated
    // after now and another book's lines do not count; of two lines at the
    // latest date the lower discount
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, order_date, store_no, lib_no) values "
                      "('H4', 'R', 'S1', now() - interval '1 day', '01', 1), "
                      "('H5', 'L', 'S1', now() + interval '1 day', '01', 1), "
                      "('H6', 'L', 'S1', now() - interval '2 days', '01', 1), "
                      "('H7', 'L', 'S1', now() - interval '50 days', '01', 1)"));
    // H4 at 0.3 is of another kind, H5 at 0.2 is dated tomorrow and H6 at 0.1 is for book 2. That
    // leaves H7, 50 days old and so newer than H3, with the lower of its two lines: 0.65.
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no, fint4) values "
                      "('H4', 1, -1, 12.5, 0.3, 1, 1), ('H5', 1, 1, 12.5, 0.2, 1, 1), ('H6', 2, 1, 10, 0.1, 1, 1), "
                      "('H7', 1, 1, 12.5, 0.7, 1, 1), ('H7', 1, 1, 12.5, 0.65, 2, 1)"));
    r.party = "S1";
    QCOMPARE(GetHistoryDiscount(r).toString(), Decimal::fromString("0.65").toString());
    // by ISBN (kinds that allow it): another book of the same ISBN counts
    QVERIFY(db_->exec("update bas_bookinfo set isbn = (select isbn from bas_bookinfo where book_id = 1) "
                      "where book_id = 2"));
    // Book 2 now has the ISBN of book 1, so its H6 line from two days ago becomes the latest trade
    // and gives 0.1. With the switch off again the answer returns to 0.65.
    r.byIsbn = true;
    r.isbn = db_->scalar("select isbn from bas_bookinfo where book_id = 1").toString();
    QCOMPARE(GetHistoryDiscount(r).toString(), Decimal::fromString("0.1").toString());
    r.byIsbn = false;
    QCOMPARE(GetHistoryDiscount(r).toString(), Decimal::fromString("0.65").toString());
    // The extra lines and the shared ISBN are undone before the scan. Otherwise the code would
    // match two books, and the newest history would no longer be H3 with 0.6.
    QVERIFY(db_->exec("delete from pur_loaddetail where order_no in ('H4', 'H5', 'H6', 'H7')"));
    QVERIFY(db_->exec("update bas_bookinfo set isbn = '9787222222222' where book_id = 2"));
    // a new line of the in bill takes it
    TINV_BillInFrm* w = openNewBill();
    w->EdtISBN->setText("9787111111111");
    w->EdtISBNKeyPress();
    QCOMPARE(w->Document()->lineValue(0, "DISCOUNT").toString(), QString("0.6"));
  }

  // The sales side, archived bills under their digit, and the history
  // following whatever happens to bills and lines after they were saved.
  void historyDiscountFollowsLaterChanges() {
    // SB, five days old at 0.8, is newer than SA at 0.7 and counts under kind L although its own
    // type is a digit. SR is newer still, but as kind R it answers just when R is asked for.
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, order_date, store_no, lib_no) values "
                      "('SA', 'L', 'C1', now() - interval '10 days', '01', 1), "
                      "('SB', '2', 'C1', now() - interval '5 days', '01', 1), "
                      "('SR', 'R', 'C1', now() - interval '1 day', '01', 1)"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no, lib_no) values "
                      "('SA', 1, 1, 12.5, 0.7, 1, 1), ('SB', 1, 1, 12.5, 0.8, 1, 1), ('SR', 1, -1, 12.5, 0.2, 1, 1)"));
    HistoryRequest r;
    r.view = "VWSAL_SELLDETAIL";
    r.ctype = "L";
    r.kind = 5;
    r.bookId = 1;
    // Captures the request by reference, so the changes to r.ctype further down apply to the calls
    // that follow. Only the party is passed in.
    auto discountOf = [&](const char* party) {
      r.party = party;
      return GetHistoryDiscount(r).toString();
    };
    QCOMPARE(discountOf("C1"), QString("0.8"));
    QCOMPARE(discountOf("C2"), QString("1"));
    r.ctype = "R";
    QCOMPARE(discountOf("C1"), QString("0.2"));
    r.ctype = "L";
    QVERIFY(db_->exec("update sal_selldetail set discount = 0.75 where order_no = 'SB'"));
    QCOMPARE(discountOf("C1"), QString("0.75"));
    QVERIFY(db_->exec("update sal_sellmaster set client_id = 'C2' where order_no = 'SB'"));
    QCOMPARE(discountOf("C1"), QString("0.7"));
    QCOMPARE(discountOf("C2"), QString("0.75"));
    // A bill moved to tomorrow stops counting, and as it was the only one of C2 the discount falls
    // back to 1.
    QVERIFY(db_->exec("update sal_sellmaster set order_date = now() + interval '1 day' where order_no = 'SB'"));
    QCOMPARE(discountOf("C2"), QString("1"));
    QVERIFY(db_->exec("delete from sal_selldetail where order_no = 'SA'"));
    QCOMPARE(discountOf("C1"), QString("1"));
    // lines written before their bill count once the bill is there, and no
    // longer once it is gone
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no, lib_no) values "
                      "('SC', 1, 1, 12.5, 0.5, 1, 1), ('SC', 1, 1, 12.5, 0.55, 2, 1)"));
    QCOMPARE(discountOf("C1"), QString("1"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, order_date, store_no, lib_no) values "
                      "('SC', 'L', 'C1', now() - interval '2 days', '01', 1)"));
    QCOMPARE(discountOf("C1"), QString("0.5"));
    QVERIFY(db_->exec("update sal_selldetail set book_id = 2 where order_no = 'SC' and seq_no = 1"));
    QCOMPARE(discountOf("C1"), QString("0.55"));
    QVERIFY(db_->exec("delete from sal_sellmaster where order_no = 'SC'"));
    QCOMPARE(discountOf("C1"), QString("1"));
  }

  // A scan that finds its one book reads the line, the party's and the
  // history discount, the stock display and the kind's checks in one
  // statement (a sub-barcode: one more for its ISBN). The line and the stock
  // shown are those of the same book added the other way (the finder's
  // pick, which reads them one by one).
  void scanTakesTheSameLineInOneStatement_data() {
    // `setup` is SQL run before the bill opens. It is cut at every semicolon, so a statement in it
    // cannot have a semicolon inside a text. `stock` is the text of the stock display.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<long long>("book");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<long long>("statements");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("stock");
    QTest::newRow("ISBN") << "9787111111111" << 1LL << "" << 1LL << "1" << "7";
    QTest::newRow("sub-barcode") << "bc777" << 2LL << "" << 1LL << "1" << "0";
    QTest::newRow("history discount")
        << "9787111111111" << 1LL
        << "insert into pur_loadmaster (order_no, ctype, client_id, order_date, store_no, lib_no) values "
           "('H1', 'L', 'S1', now() - interval '100 days', '01', 1), ('H2', 'L', 'S1', now() - interval '10 days', '01', 1);"
           "insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no, fint4) values "
           "('H1', 1, 1, 12.5, 0.5, 1, 1), ('H2', 1, 1, 12.5, 0.62, 1, 1), ('H2', 1, 1, 12.5, 0.58, 2, 1)"
        << 1LL << "0.58" << "10";  // the history lines received 3
    QTest::newRow("party's own discount") << "9787111111111" << 1LL
                                          << "update bas_provide set def_discount = 0.55 where client_no = 'S1'" << 1LL
                                          << "0.55" << "7";
    // The display shows the stock of the chosen warehouse and then the total: 7 in warehouse 1,
    // and 7 + 4 = 11 with warehouse 2.
    QTest::newRow("several warehouses") << "9787111111111" << 1LL
                                        << "insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二库', '01') on conflict do nothing;"
                                           "insert into inv_libup (book_id, lib_no, store_no, lib) values (1, 2, '01', 4)"
                                        << 1LL << "1" << "7/11";
  }
  void scanTakesTheSameLineInOneStatement() {
    QFETCH(QString, typed);
    QFETCH(long long, book);
    QFETCH(QString, setup);
    QFETCH(long long, statements);
    QFETCH(QString, discount);
    QFETCH(QString, stock);
    // The stock is fixed at 7 before the row's setup runs, because a setup may add to it, as the
    // history lines do with 3 to reach 10.
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (1, 1, '01', 7, 0.65) "
                      "on conflict (book_id, lib_no, store_no) do update set lib = 7, discount = 0.65"));
    for (const QString& sql : setup.split(';', Qt::SkipEmptyParts)) QVERIFY2(db_->exec(sql), qPrintable(sql));
    TINV_BillInFrm* w = openNewBill();
    w->DBcbxLibno->setCurrentText("1");
    // Takes a copy of the line without the fields that differ between any two lines, so a scanned
    // line and a picked one can be compared as a whole.
    auto lineOf = [](const TINV_BillInFrm* w, int row) {
      BillRecord r = w->Document()->line(row).rec;
      // the time it was added and its line numbers
      for (const char* f : {"ORDER_DATED", "SEQ_NO", "FINT4"}) r.remove(f);
      return r;
    };
    // the same book twice: the second time after the duplicate question
    for (int round = 0; round < 2; ++round) {
      // The duplicate question comes in the second round alone, and its answer must be waiting
      // before the key press. The statement count is checked in both rounds, so asking the
      // question may not cost an extra query.
      if (round == 1) ui_->pushButton(BtnYes);
      w->EdtISBN->setText(typed);
      const long long before = statementsSent();
      QCOMPARE(w->EdtISBNKeyPress(), Outcome::Added);
      QCOMPARE(statementsSent() - before, statements);
    }
    QCOMPARE(ui_->texts.count("已选择了此种书目，再选吗？"), 1);
    QCOMPARE(w->Document()->lineCount(), 2);
    QCOMPARE(w->Document()->lineValue(1, "DISCOUNT").toString(), discount);
    const BillRecord scanned = lineOf(w, 1);
    const QString stockShown = w->ST_Lib->text();
    QCOMPARE(stockShown, stock);
    // the finder's way on the same bill
    ui_->pushButton(BtnYes);
    QVERIFY(w->SelectBook(book, 1));
    QVERIFY(w->ActAddMemoExecute());
    QCOMPARE(w->Document()->lineCount(), 3);
    const BillRecord picked = lineOf(w, 2);
    // Values are compared field by field first, so a failure names the field and both values. The
    // lists of fields are compared afterwards, which also catches a field that just the scanned
    // line has.
    for (const QString& f : picked.fields())
      QVERIFY2(scanned.value(f) == picked.value(f),
               qPrintable(f + ": " + scanned.value(f).toString() + " / " + picked.value(f).toString()));
    QCOMPARE(scanned.fields(), picked.fields());
    QCOMPARE(stockShown, w->ST_Lib->text());
  }

  // The receipt asks with the scan whether the book has open orders: a book
  // without any is added in one statement, one with an open customer order
  // still offers its write-off.
  void receiptScanAsksForOpenOrders() {
    // The order is for 4 copies with none received, so book 1 has an open order. Book 2 has none
    // and is scanned first.
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id) values ('C1', 'S1')"));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, book_id, number, inqty) values ('C1', 1, 1, 4, 0)"));
    // Built on the stack and not through the registry, so it is destroyed when the test ends and
    // cleanup has nothing to do for it.
    TPUR_LoadingFrm w;
    w.show();
    w.acInsert->trigger();
    w.wwDBProvide->setText("S1");
    Q_EMIT w.wwDBProvide->editingFinished();
    QString offered;
    // Arms a one-time look at the active modal window, so it is called again before each scan. If
    // no dialog opens, `offered` stays empty; if one does, its class name is kept and it is
    // rejected so that the scan can finish.
    auto watch = [&] {
      QTimer::singleShot(0, this, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
          offered = d->metaObject()->className();
          d->reject();
        }
      });
    };
    watch();
    w.EdtISBN->setText("9787222222222");
    const long long before = statementsSent();
    QCOMPARE(w.EdtISBNKeyPress(), Outcome::Added);
    QCOMPARE(statementsSent() - before, 1LL);
    QCOMPARE(offered, QString());
    watch();
    w.EdtISBN->setText("9787111111111");
    QCOMPARE(w.EdtISBNKeyPress(), Outcome::Added);
    QCOMPARE(offered, QString("TF_puborder_logoffpur_sal"));
    QCOMPARE(w.Document()->lineCount(), 2);
    w.asCancelDS->trigger();
  }

  void lineDefaultsByKind() {
    // One input object serves all the kinds below, so a value set for one kind, such as a party
    // discount, is still there for the next.
    LineDefaultsInput in;
    in.book.setValue("BOOK_ID", 7);
    in.book.setValue("PRICE", "10");
    in.book.setValue("DISCOUNT", "0.6");
    in.book.setValue("SELL_DISCOUNT", "0.8");
    in.book.setValue("LIBDEF", 5);
    in.qty = 3;
    int historyCalls = 0;
    // Answers 1 for every request, which stands for no earlier trade, so the remaining sources of
    // the discount can be seen.
    in.history = [&](const QString&, const QString&) {
      ++historyCalls;
      return Decimal(1);
    };
    in.kind = &billKind(0);
    QCOMPARE(lineDefaults(in).str("DISCOUNT"), QString("0.6"));  // no history: the stock row's
    in.kind = &billKind(8);
    // Kind 8 sets its own quantity and discount: 1 and 1, despite the 3 asked for and the stock
    // row's 0.6.
    BillRecord hire = lineDefaults(in);
    QCOMPARE(hire.toInt("NUMBER"), 1);
    QCOMPARE(hire.str("DISCOUNT"), QString("1"));
    in.kind = &billKind(5);
    // The party's addition is put on top of the stock row's discount, 0.6 + 0.05 = 0.65. The
    // party's own discount set next replaces that sum: the result is 0.7 and not 0.75, although
    // the addition is still set.
    in.partyAddDiscount = "0.05";
    QCOMPARE(lineDefaults(in).str("DISCOUNT"), QString("0.65"));
    in.partyDefDiscount = "0.7";
    QCOMPARE(lineDefaults(in).str("DISCOUNT"), QString("0.7"));
    // For kind 11 the quantity comes from the stock on record, LIBDEF 5, instead of the 3 in the
    // input, and the same 5 is kept in INVQTY.
    in.kind = &billKind(11);
    BillRecord count = lineDefaults(in);
    QCOMPARE(count.toInt("NUMBER"), 5);
    QCOMPARE(count.toInt("INVQTY"), 5);
    in.kind = &billKind(12);
    in.addPoint = "0.1";
    QCOMPARE(lineDefaults(in).str("DISCOUNT"), QString("0.7"));
  }

  void partyCascade() {
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, name_jp, contact, allowuse, build_date) values "
                      "('P10', '人民出版社', 'RMCBS', '王五', 1, now()), ('P11', '人民邮电', 'RMYD', '赵六', 1, now())"));
    QCOMPARE(lookupParty("bas_provide", 14, "S1").code, QString("S1"));
    // Two names begin with 人民. The match gives the code of the first and lists both, so a caller
    // can still offer the choice. The lines below find P11 by its initials and by its contact, 赵六.
    const PartyMatch byName = lookupParty("bas_provide", 14, "人民");
    QCOMPARE(byName.code, QString("P10"));
    QCOMPARE(byName.items.size(), 2);
    QCOMPARE(lookupParty("bas_provide", 14, "RMYD").code, QString("P11"));
    QCOMPARE(lookupParty("bas_provide", 14, "赵").code, QString("P11"));
    // A quote and a percent sign in the text must neither break the statement nor match every
    // party.
    QVERIFY(!lookupParty("bas_provide", 14, "x'%").found);
    TINV_BillInFrm* w = openNewBill();
    w->wwDBProvide->setText("不存在");
    QVERIFY(!w->wwDBProvideKeyDown());
    QCOMPARE(ui_->texts.last(), QString("不存在此对方单位或已停用"));
  }

  // 历史查询 of a list line (bill finder, transfer and rental queries,
  // distribution): the line's book with every party, or a warning
  void historyOfAListLine() {
    // The messages are compared as a complete list further down, so earlier ones are removed
    // first. An empty record and a record whose book_id is null both give the same warning.
    ui_->clear();
    QVERIFY(!ShowLineBookHistory(nullptr, QSqlRecord()));
    QSqlRecord line;
    for (const char* f : {"book_id", "publish", "book_name", "isbn"}) line.append(QSqlField(QLatin1String(f), QMetaType(QMetaType::QString)));
    QVERIFY(!ShowLineBookHistory(nullptr, line));
    QCOMPARE(ui_->texts, (QStringList{"请选择书目！", "请选择书目！"}));
    line.setValue("book_id", "1");
    line.setValue("book_name", "数据库原理");
    QString shown;
    // Repeats until the history window is the active modal one, since the first tick may come too
    // early. It then stops itself, keeps what the window shows and closes it, which lets
    // ShowLineBookHistory return.
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [&shown, t] {
      if (auto* h = qobject_cast<TFPubBillHistory*>(QApplication::activeModalWidget())) {
        t->stop();
        shown = QString("%1|%2|%3").arg(h->BookId).arg(h->ST_BookName->text()).arg(h->cbx_client->isChecked());
        static_cast<QDialog*>(h)->done(QDialog::Accepted);
      }
    });
    t->start(0);
    QVERIFY(ShowLineBookHistory(nullptr, line));
    delete t;
    // The text reads book number, title and the state of the all-parties box, so it starts with 1|
    // for the book and ends with |1 for a checked box.
    QVERIFY2(shown.startsWith("1|") && shown.contains("数据库原理") && shown.endsWith("|1"), qPrintable(shown));
  }

  void historyWindowOverTwoKinds() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name) values ('C1', '甲书店') on conflict do nothing"));
    // P1 is a purchase from S1; P2 is another kind of inbound bill and has no party, so it can be
    // found only when all parties are asked for.
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, order_date, store_no, lib_no, remark) "
                      "values ('P1', 'L', 'S1', '2026-03-01 00:00', '01', 1, '首批'), "
                      "('P2', 'O', null, '2026-03-02', '01', 1, '赠品')"));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no, fint4, lib_no) "
                      "values ('P1', 1, 5, 12.5, 0.6, 1, 1, 1), ('P2', 1, 2, 12.5, 1, 1, 1, 1)"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, order_date, store_no, lib_no) "
                      "values ('S1', 'L', 'C1', '2026-03-31 23:59', '01', 1)"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no, fint4, lib_no) "
                      "values ('S1', 1, 3, 12.5, 0.8, 1, 1, 1)"));
    TFPubBillHistory h;
    h.SetBook(1, "机械", "数据库原理", "9787111111111");
    h.SetParty("S1", false);
    h.FromDate->setDate(QDate(2026, 3, 1));
    h.ToDate->setDate(QDate(2026, 3, 31));
    h.SetBillType(0);
    QVERIFY(h.btnQueryClick());
    QCOMPARE(h.Qry_History->rowCount(), 1);
    // The net price is worked out in the query: 12.5 * 0.6 = 7.5000. The printed page shows the
    // same value as 7.50.
    QCOMPARE(h.Qry_History->record(0).value("deprice").toString(), QString("7.5000"));
    // the shipped template prints what the list shows
    InstallShippedTemplates(templateFolder());
    const QString pdf = home_.path() + "/history.pdf";
    // Sends the report to a PDF instead of a printer. The lambda refers to locals of this test, so
    // the output is reset before the result is checked: a failed check returns at once and would
    // leave the lambda installed with references to variables that are gone.
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      return e.exportPdf(pdf, &err) ? platform::PrintResult::Printed : platform::PrintResult::Failed;
    });
    const bool printed = h.btnPrintClick();
    setReportOutput(nullptr);
    QVERIFY(printed);
    QProcess p;
    // Needs the pdftotext program on the machine; if it cannot be started, the wait fails the
    // test. The text is then normalized, because characters taken from a PDF may come out as
    // compatibility variants that would not equal the expected ones.
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    for (const QString& part : {QString("历史查询"), QString("9787111111111"), QString("数据库原理"), QString("P1"),
                                QString("新华书店"), QString("7.50"), QString("首批"), QString("对方单位")})
      QVERIFY2(text.contains(part), qPrintable(part + " missing in:\n" + text));
    h.SetBillType(12);  // other in bills: no party, kept with "全部单位"
    h.SetParty(QString(), true);
    QVERIFY(h.btnQueryClick());
    QCOMPARE(h.Qry_History->rowCount(), 1);
    h.SetParty("C1", false);
    // The sale is dated 31 March at 23:59 and the end of the range is 31 March, so comparing with
    // midnight of that day would miss it.
    h.SetBillType(3);  // the last day counts whole
    QVERIFY(h.btnQueryClick());
    QCOMPARE(h.Qry_History->rowCount(), 1);
    QCOMPARE(h.Qry_History->record(0).value("order_no").toString(), QString("S1"));
    h.SetBook(4, "人民", "他's书", "9787300000001");
    QCOMPARE(h.ST_Lib->text(), QString("0"));  // no stock anywhere
  }
};

// Starts the tests under a QApplication, which the windows need. The class with Q_OBJECT is
// declared in a source file and not in a header, so its moc output has to be included after it.
QTEST_MAIN(TstLineEntry)
#include "tst_lineentry.moc"
