// The master-data record cycle driven through the book window.
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QSqlError>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "documents/BillPricing.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/SmallDialogs.h"
#include "foundation/GridExport.h"
#include "foundation/QueryDialog.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/Bas_Bookimp.h"
#include "masterdata/JoinBasBookinfo.h"
#include "masterdata/PriceSet.h"
#include "masterdata/BookRules.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "masterdata/MasterdataForms.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
// The text a grid paints in a cell: what its delegate puts into the cell's
// style option.
struct DelegateAccess : QStyledItemDelegate {
  // The cast yields null when the view has no styled delegate at that index, and the empty text
  // then fails the caller's comparison instead of crashing.
  static QString text(const QAbstractItemView& view, const QModelIndex& index) {
    auto* d = qobject_cast<QStyledItemDelegate*>(view.itemDelegateForIndex(index));
    if (!d) return QString();
    // initStyleOption is protected in QStyledItemDelegate, so its address is taken through this
    // derived struct. The function is virtual, so the call still lands in the override of the
    // delegate the grid really uses, and the text includes that delegate's formatting.
    QStyleOptionViewItem option;
    (d->*(&DelegateAccess::initStyleOption))(&option, index);
    return option.text;
  }
};
// How the clerk leaves codes typed in the sub-barcode grid.
enum class Leave { Close, CancelEdit, NewBook, Relist, Refresh, SaveBook };
}  // namespace

// Qt Test runs each private slot as a case, with init() before it and cleanup() after it, and does
// so again for every row of a data-driven case. Answers for message boxes and file prompts are
// queued on ui_ before the action that asks for them, and ui_->texts is then compared to see what
// the window said. Checks on results mostly go to the database rather than to the window, so a
// value that is only displayed does not pass as saved.
class TstBookWindow : public DbTestBase {
  Q_OBJECT

  std::unique_ptr<TBAS_Bookinfofrm> openWindow(const QString& bookId = QString()) {
    // The key has to be set before the window is created, because nothing hands it over
    // afterwards. With the default empty key the window opens with no record.
    SetRecordKey("TBAS_Bookinfofrm", bookId);
    return openOwned<TBAS_Bookinfofrm>();
  }
  // A new book typed into the window, not yet saved.
  void typeBook(TBAS_Bookinfofrm& w, const QString& title, const QString& isbn, const QString& price) {
    // The window must be free to start a new book when this is called. A failed QCOMPARE here
    // returns from this helper only, so the calling case goes on and usually fails again further
    // down.
    w.acInsert->trigger();
    QCOMPARE(w.EditMode(), zandor::EditState::Insert);
    w.DBEdtBookName->setText(title);
    w.DBEdtISBN->setText(isbn);
    w.DBEdtPrice->setText(price);
  }
  // Types `code` into the sub-barcode grid's cell on `row` (a row added when
  // -1), as the clerk does, and leaves the cell open.
  void typeCode(TBAS_Bookinfofrm& w, int row, const QString& code) {
    // (增加 opens the new row's cell by itself: a scan goes straight into it)
    if (row < 0) {
      w.bcAdd->click();
    } else {
      // An existing cell is opened with F2, which needs the cell to be the current one first. The
      // column is looked up by name, since the model also carries columns the grid hides.
      w.gridBarcode->setCurrentIndex(w.btQryBillNo->index(row, w.btQryBillNo->fieldIndex("barcode")));
      QTest::keyClick(w.gridBarcode, Qt::Key_F2);
    }
    // indexWidget gives the editor that is open on the current cell. It is null when no editor was
    // opened, so the check stops the typing before a null widget receives keys.
    QWidget* cell = w.gridBarcode->indexWidget(w.gridBarcode->currentIndex());
    QVERIFY(cell);
    // Selecting everything first makes the typed code replace the old one. No Enter follows, so
    // the last code is still in the editor and not yet in the model when the case goes on.
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cell, code);
  }
  // A null or non-numeric result also reads as 0, so this fits count(*) queries and not columns
  // where null matters.
  int count(const QString& sql, const QVariantList& params = {}) { return db_->scalar(sql, params).toInt(); }
  QString bookText(int id, const QString& column) {
    // The column name is pasted into the statement, so it must be a literal from the calling case;
    // the id is bound. The cast to text keeps the column's scale, which is why 0.65 is expected as
    // 0.6500, and a null comes back as an empty string.
    return db_->scalar("select " + column + "::text from bas_bookinfo where book_id = ?", {id}).toString();
  }
  // A sales bill holding book 7 on two lines and book 8 on one.
  void seedSalesBill() {
    // Both books get a purchase discount of 0.6, which the price push cases later look for,
    // changed or unchanged, in the stock rows' discount.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, in_price) values "
                      "(7, '9787000000007', '七', 20, '01', 0.6), (8, '9787000000008', '八', 30, '01', 0.6)"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no) "
                      "values ('SK1', 'L', 'C1', 1, '01')"));
    // At list price the lines are worth 60 + 20 + 60 = 140, and after discount 19.98 + 13.50 +
    // 42.00 = 75.48. Book 7 stands on two lines with different discounts so that a price change
    // has to reach both, while the line of book 8 must stay at 30.
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) values "
                      "('SK1', 1, 7, 3, 20, 0.333, 1), ('SK1', 2, 7, 1, 20, 0.675, 1), ('SK1', 3, 8, 2, 30, 0.7, 1)"));
    // The lines are inserted directly, so the bill's totals are brought up to date by hand before
    // a case reads them.
    QVERIFY(db_->exec("select UPTABMASTER('SAL_SELLMASTER', 'SK1')"));
  }
  // List total and net total in one string. In SQL a null on either side makes the whole result
  // null, so a bill without totals reads as an empty string.
  QString billTotals() {
    return db_->scalar("select money_m::text || '/' || money_s::text from sal_sellmaster where order_no = 'SK1'")
        .toString();
  }
  // Ordering by seq_no makes the string repeatable, and the cast through float8 drops trailing
  // zeros, so 12.3500 reads 12.35.
  QString linePrices() {
    return db_->scalar("select string_agg(price::float8::text, ',' order by seq_no) from sal_selldetail "
                       "where order_no = 'SK1'").toString();
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }

  void init() {
    startCase();
    // Operator 02 serves the case where somebody other than the administrator tries to delete. The
    // conflict clause lets the insert pass when the row is already there.
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, pass, store_no) values "
                      "('02', '张三', 'x', '01') on conflict do nothing"));
    // AppState is shared by the whole process and some cases change it, so every value is set
    // again before each case. StoreNo1 is the department that decides which books may be edited.
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().StoreNo = "01";
    AppState().StoreNo1 = "03";
    AppState().AppPath = home_.path() + "/";
    // Operator 01 starts each case with these rights. The case about hidden costs switches
    // DISC_FIND off again before it opens its window.
    for (const char* r : {"BAS_BOOKINFO_IN", "BAS_BOOKINFO_MODI", "DISC_FIND", "BAS_BOOKINFO_XLS"}) grant("01", r);
  }
  void cleanup() { endCase(); }

  void insertWritesBookLogAndStockRow() {
    auto w = openWindow();
    QCOMPARE(w->RecordCount(), 0);  // opens empty
    // The blanks around the title are deliberate: the stored name is expected without them.
    typeBook(*w, " 数据库原理 ", "9787111111111", "25");
    // The chosen condition ends up as a suffix in brackets on the saved name.
    w->cbxOldLevel->setCurrentText("全新");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(w->EditMode(), zandor::EditState::Browse);
    const int id = w->LastAddedId();
    QVERIFY(id > 0);
    QCOMPARE(bookText(id, "book_name"), QString("数据库原理(全新)"));
    // The initials are built from the finished name, suffix included: 数据库原理 gives SJKYL and (全新)
    // gives (QX).
    QCOMPARE(bookText(id, "name_jp"), QString("SJKYL(QX)"));
    // No purchase discount was typed, so the 0.65 has to come from a default.
    QCOMPARE(bookText(id, "in_price"), QString("0.6500"));
    QCOMPARE(bookText(id, "operator_name"), QString("管理员"));
    QCOMPARE(count("select count(*) from bas_bookinfo where book_id = ? "
                   "and ftime2 is not null and store_no = '01'", {id}), 1);
    QCOMPARE(count("select count(*) from sys_lognew where op_type = '新增图书资料' and op_name = '管理员'"), 1);
    QCOMPARE(count("select count(*) from inv_libup where book_id = ? and lib_no = 1", {id}), 1);
    // the saved book is shown
    QCOMPARE(w->CurrentKey().toInt(), id);
    QCOMPARE(w->DBEdtBookName->text(), QString("数据库原理(全新)"));
    // an edit stamps the book with the server's time (the column's default
    // only serves an insert)
    QVERIFY(db_->exec("update bas_bookinfo set lastuptime = '2000-01-01', ftime2 = '2000-01-01' where book_id = ?", {id}));
    w->acEdit->trigger();
    w->DBEdtRemark->setText("再版");
    QVERIFY(w->acSaveExecute());
    // Both stamps were set back to the year 2000 first; otherwise the ones from the insert a
    // moment ago would satisfy the one-hour limit even if the edit had stamped nothing.
    QCOMPARE(count("select count(*) from bas_bookinfo where book_id = ? and remark = '再版' "
                   "and lastuptime > localtimestamp - interval '1 hour' "
                   "and ftime2 > localtimestamp - interval '1 hour'", {id}), 1);
  }

  // The sub-barcode grid shows the code alone (the exchange's stamp and
  // mark stay hidden), and a code saved there waits to be sent.
  void subBarcodeGridShowsTheCodeAlone() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (7, '9787111111111', '书', 1280)"));
    auto w = openWindow("7");
    QCOMPARE(w->RecordCount(), 1);
    w->acEdit->trigger();
    QVERIFY(w->btnbarcode->isEnabled());
    w->btnbarcode->click();
    QCOMPARE(w->btQryBillNo->tableName(), QString("bas_barcode"));
    // The model must really hold more than the code and the key, or the check for hidden columns
    // would prove nothing.
    QVERIFY(w->btQryBillNo->columnCount() > 2);
    QStringList shown;
    for (int i = 0; i < w->btQryBillNo->columnCount(); ++i)
      if (!w->gridBarcode->isColumnHidden(i)) shown << w->btQryBillNo->record().fieldName(i).toLower();
    QCOMPARE(shown, QStringList{"barcode"});
    const int row = w->btQryBillNo->rowCount();
    QVERIFY(w->btQryBillNo->insertRow(row));
    // The row goes straight into the model here, not through 增加, so the case fills in the book's
    // id itself.
    w->btQryBillNo->setData(w->btQryBillNo->index(row, w->btQryBillNo->fieldIndex("book_id")), 7);
    w->btQryBillNo->setData(w->btQryBillNo->index(row, w->btQryBillNo->fieldIndex("barcode")), "6901234567892");
    QVERIFY2(w->btQryBillNo->submitAll(), qPrintable(w->btQryBillNo->lastError().text()));
    // Neither tranflag nor lastuptime was set by the case, so both must be filled in on the way to
    // the table.
    QCOMPARE(count("select count(*) from bas_barcode where book_id = 7 and tranflag = '0' and lastuptime is not null"), 1);
  }

  // Codes typed in the sub-barcode grid and not yet saved by its 保存 are
  // asked about before the grid is shut, emptied or listed again (with the
  // list of books too): 是 saves them to their book (with the book's edit,
  // when the question covers it), 否 drops them, 取消 keeps the window as
  // it is. The book's own 保存 takes them along unasked. The code is still
  // in its open cell each time; a row added and left empty is no work to
  // ask about.
  void typedCodesAreAskedAboutBeforeTheyGo_data() {
    // The types streamed in each row must match these columns exactly, which is why the button and
    // edit state constants are cast to int.
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<QString>("code");  // typed in the new row
    QTest::addColumn<int>("answer");  // -1: no question
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<int>("mode");  // the edit state after; -1: the window closed
    QTest::addColumn<QString>("grid");  // the codes it shows after
    QTest::addColumn<bool>("kept");  // the grid still holds the typed code unsaved
    // The expected strings follow the sort by barcode: digits come before letters, so the typed
    // code stands before B7-OLD.
    const QString code = "6901234567892", both = code + ",B7-OLD", old = "B7-OLD";
    const int browse = int(EditState::Browse), modify = int(EditState::Modify), insert = int(EditState::Insert);
    // On closing, the question covers the book's edit as well as the grid, so 是 also stores the
    // remark x1. Once the window is closed the grid columns of the row are not looked at.
    QTest::newRow("close, 是") << Leave::Close << code << int(BtnYes) << both << "x1" << -1 << "" << false;
    QTest::newRow("close, 否") << Leave::Close << code << int(BtnNo) << old << "" << -1 << "" << false;
    QTest::newRow("close, 取消") << Leave::Close << code << int(BtnCancel) << old << "" << modify << both << true;
    // Cancelling the edit still drops the book's own changes after 是: the code is stored, the
    // remark is not.
    QTest::newRow("cancel edit, 是") << Leave::CancelEdit << code << int(BtnYes) << both << "" << browse << both << false;
    QTest::newRow("cancel edit, 否") << Leave::CancelEdit << code << int(BtnNo) << old << "" << browse << old << false;
    QTest::newRow("cancel edit, 取消") << Leave::CancelEdit << code << int(BtnCancel) << old << "" << modify << both << true;
    // A new book has no codes yet, so the grid is expected to be empty after both 是 and 否,
    // whatever was stored for book 7.
    QTest::newRow("new book, 是") << Leave::NewBook << code << int(BtnYes) << both << "x1" << insert << "" << false;
    QTest::newRow("new book, 否") << Leave::NewBook << code << int(BtnNo) << old << "" << insert << "" << false;
    QTest::newRow("new book, 取消") << Leave::NewBook << code << int(BtnCancel) << old << "" << modify << both << true;
    // Listing the codes again concerns the grid alone. The book stays in edit under all three
    // answers, and its remark is not written even after 是.
    QTest::newRow("list again, 是") << Leave::Relist << code << int(BtnYes) << both << "" << modify << both << false;
    QTest::newRow("list again, 否") << Leave::Relist << code << int(BtnNo) << old << "" << modify << old << false;
    QTest::newRow("list again, 取消") << Leave::Relist << code << int(BtnCancel) << old << "" << modify << both << true;
    // Refreshing the list ends the edit, so unlike listing the codes again, 是 stores the remark
    // too.
    QTest::newRow("list refreshed, 是") << Leave::Refresh << code << int(BtnYes) << both << "x1" << browse << both << false;
    QTest::newRow("list refreshed, 否") << Leave::Refresh << code << int(BtnNo) << old << "" << browse << old << false;
    QTest::newRow("list refreshed, 取消") << Leave::Refresh << code << int(BtnCancel) << old << "" << modify << both << true;
    QTest::newRow("save book") << Leave::SaveBook << code << -1 << both << "x1" << browse << both << false;
    QTest::newRow("row left empty") << Leave::CancelEdit << "" << -1 << old << "" << browse << old << false;
    // With no code typed the question is about the book's remark alone. After 取消 the edit goes on,
    // but the empty row is gone and the grid counts as unchanged.
    QTest::newRow("new book, no code, 取消") << Leave::NewBook << "" << int(BtnCancel) << old << "" << modify << old << false;
  }
  void typedCodesAreAskedAboutBeforeTheyGo() {
    QFETCH(Leave, leave);
    QFETCH(QString, code);
    QFETCH(int, answer);
    QFETCH(QString, codes);
    QFETCH(QString, remark);
    QFETCH(int, mode);
    QFETCH(QString, grid);
    QFETCH(bool, kept);
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (7, '9787111111111', '书', 12)"));
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (7, 'B7-OLD')"));
    auto w = openWindow("7");
    w->acEdit->trigger();
    // This is the book's own unsaved change. Whether x1 reaches the table later shows if the
    // answer covered the book or only its codes.
    QTest::keyClicks(w->DBEdtRemark, "x1");
    w->btnbarcode->click();
    typeCode(*w, -1, code);

    // Anything said while the window was set up is dropped, so the comparison below sees exactly
    // what leaving the codes caused.
    ui_->clear();
    if (answer >= 0) ui_->pushButton(answer);
    switch (leave) {
      // close() returns whether the window really closed, so it must be false when the answer was
      // 取消.
      case Leave::Close: QCOMPARE(w->close(), mode < 0); break;
      case Leave::CancelEdit: w->asCancelDS->trigger(); break;
      // The slot is called by name, as other windows do it. The returned true says only that the
      // slot was found and run; the outcome is checked after the switch.
      case Leave::NewBook: QVERIFY(QMetaObject::invokeMethod(w.get(), "InsertWithKey", Q_ARG(QString, "9787000000099"))); break;
      case Leave::Relist: w->btnbarcode->click(); break;
      case Leave::Refresh: QVERIFY(QMetaObject::invokeMethod(w.get(), "acRefreshExecute")); break;  // a merge
      case Leave::SaveBook: w->acSave->trigger(); break;
    }
    // The list is compared as a whole, so a second question or an extra message fails the case
    // too.
    QCOMPARE(ui_->texts, answer >= 0 ? QStringList{"是否保存数据？"} : QStringList());
    QCOMPARE(db_->scalar("select string_agg(barcode, ',' order by barcode) from bas_barcode where book_id = 7").toString(),
             codes);
    QCOMPARE(bookText(7, "remark"), remark);
    if (mode < 0) {
      QVERIFY(!w->isVisible());
      return;
    }
    QCOMPARE(int(w->EditMode()), mode);
    // Modify and Insert both count as editing; Browse is the one state here that does not.
    QCOMPARE(w->IsEditing(), mode != int(EditState::Browse));
    QCOMPARE(w->btQryBillNo->isDirty(), kept);
    QStringList shown;
    for (int r = 0; r < w->btQryBillNo->rowCount(); ++r)
      shown << w->btQryBillNo->index(r, w->btQryBillNo->fieldIndex("barcode")).data().toString();
    // The grid's own row order is not the point here, so the codes are sorted before they are
    // compared with the sorted expectation.
    shown.sort();
    QCOMPARE(shown.join(u','), grid);
    if (mode == int(EditState::Modify)) {  // the book as the clerk left it
      QCOMPARE(w->DBEdtRemark->text(), QString("x1"));
      QCOMPARE(w->DBEdtISBN->text(), QString("9787111111111"));
    }
  }

  // A refused save of the grid keeps every change typed there (a code
  // changed, one deleted, two added), so the save after the fix writes
  // them all.
  void refusedCodesAreKeptForTheNextSave() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (7, '9787111111111', '书', 12)"));
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (7, 'B7-A'), (7, 'B7-B')"));
    const QString codes = "select string_agg(barcode, ',' order by barcode) from bas_barcode where book_id = 7";
    auto w = openWindow("7");
    w->acEdit->trigger();
    w->btnbarcode->click();
    const int col = w->btQryBillNo->fieldIndex("barcode");
    // The steps below address rows by number, so the listing order is confirmed first: B7-A is row
    // 0 and B7-B is row 1.
    QCOMPARE(w->btQryBillNo->index(0, col).data().toString(), QString("B7-A"));
    typeCode(*w, 0, "B7-A2");
    w->gridBarcode->setCurrentIndex(w->btQryBillNo->index(1, col));
    // The deleted row keeps its place in the model until the changes are saved. The two codes
    // added next therefore become rows 2 and 3.
    w->bcDel->click();
    typeCode(*w, -1, "6901234567892");
    typeCode(*w, -1, QString(81, u'9'));  // longer than the column
    ui_->clear();
    ui_->pushButton(BtnYes);
    QVERIFY(!w->close());
    // The question comes first, the database error second. The window stays open because the save
    // it was told to make has failed.
    QCOMPARE(ui_->count(), 2);
    QVERIFY(ui_->last().startsWith("系统数据出错:"));
    QVERIFY(w->isVisible() && w->IsEditing());
    // The changes are written together or not at all: the renamed, deleted and valid new codes are
    // held back along with the one that is too long.
    QCOMPARE(db_->scalar(codes).toString(), QString("B7-A,B7-B"));
    // Row 3 is the overlong code. Only this cell is corrected; the other three changes must still
    // be waiting in the grid.
    typeCode(*w, 3, "6909876543210");
    ui_->clear();
    w->bcPost->click();
    QCOMPARE(ui_->texts, QStringList());
    // B7-A was renamed, B7-B is gone and both new codes are in, so a single save carried all four
    // changes.
    QCOMPARE(db_->scalar(codes).toString(), QString("6901234567892,6909876543210,B7-A2"));
    QVERIFY(!w->btQryBillNo->isDirty());
  }

  void duplicateIsRefusedAndADisabledTwinCanBeEnabled() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (5, '9787111111111', '算法', 25)"));
    auto w = openWindow();
    // The price is typed as 25.00 while the stored one was entered as 25: the duplicate check has
    // to compare numbers, not text.
    typeBook(*w, "算法", "9787111111111", "25.00");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{"请注意，已存在相同资料，不能进行保存！"});
    QCOMPARE(ui_->captions.last(), QString("重复信息(ISBN，书名，定价相同资料)"));
    // The window stays in the insert with its entries, so the clerk can correct them and save
    // again, as happens next.
    QCOMPARE(w->EditMode(), zandor::EditState::Insert);
    QCOMPARE(count("select count(*) from bas_bookinfo"), 1);
    QCOMPARE(count("select count(*) from sys_lognew where op_type like '新增%'"), 0);

    // a different price is another book
    w->DBEdtPrice->setText("26");
    ui_->clear();
    QVERIFY(w->acSaveExecute());
    QCOMPARE(count("select count(*) from bas_bookinfo"), 2);

    // Book 5 is now disabled. The same ISBN, title and price still count as a duplicate, but the
    // window also offers to enable the old book.
    QVERIFY(db_->exec("update bas_bookinfo set allowuse = 0 where book_id = 5"));
    typeBook(*w, "算法", "9787111111111", "25");
    // The answers are used in order: OK for the refusal, then Yes for the offer to enable the old
    // book.
    ui_->pushButton(BtnOk);
    ui_->pushButton(BtnYes);
    // Saving still reports failure after the twin was enabled, because the typed book itself was
    // not stored; the number of books stays at 2.
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, (QStringList{"请注意，已存在相同资料，不能进行保存！", "发现相同的资料状态已停用，是否立即启用？",
                                      "已成功启用!"}));
    QCOMPARE(bookText(5, "allowuse"), QString("1"));
    QCOMPARE(count("select count(*) from bas_bookinfo"), 2);
  }

  void requiredFieldsShowTheLastFailingMessage() {
    struct Case { QString title, isbn, price, msg; };
    // One message appears per attempt, and a later check replaces an earlier one. The first case
    // lacks both title and ISBN and reports the ISBN; the title is reported only once the ISBN is
    // filled.
    const QList<Case> cases = {{"", "", "10", "ISBN为空，不能存盘！"},
                               {"", "978", "10", "名称为空，不能存盘！"},
                               {"书", "978", "", "定价为空，不能存盘！"}};
    auto w = openWindow();
    for (const Case& c : cases) {
      ui_->clear();
      typeBook(*w, c.title, c.isbn, c.price);
      QVERIFY(!w->acSaveExecute());
      QCOMPARE(ui_->texts, QStringList{c.msg});
      QCOMPARE(w->EditMode(), zandor::EditState::Insert);
      // The refused insert is still open, so it is cancelled before the next case starts a new
      // one.
      w->asCancelDS->trigger();
    }
    QCOMPARE(count("select count(*) from bas_bookinfo"), 0);
    // a list price of 0 passes
    typeBook(*w, "赠品", "978", "0");
    QVERIFY(w->acSaveExecute());
  }

  void editOfAnotherDepartmentsBookIsRefused() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no1) values "
                      "(1, '1', '甲', 10, '05'), (2, '2', '乙', 10, '0'), (3, '3', '丙', 10, '03')"));
    // The clerk's department is 03. A book of 05 is refused, one of 03 is allowed, and one marked
    // 0 is open to the clerk as well.
    for (const auto& [id, allowed] : {std::pair{1, false}, std::pair{2, true}, std::pair{3, true}}) {
      ui_->clear();
      auto w = openWindow(QString::number(id));
      QCOMPARE(w->RecordCount(), 1);
      w->acEdit->trigger();
      QCOMPARE(w->IsEditing(), allowed);
      QCOMPARE(ui_->texts, allowed ? QStringList() : QStringList{"这个资料不是你所属部门的,你不能修改！"});
      if (allowed) {
        // an unchanged edit is still logged
        QVERIFY(w->acSaveExecute());
      }
    }
    // One entry for each of the two allowed edits and none for the refused one.
    QCOMPARE(count("select count(*) from sys_lognew where op_type = '修改图书资料'"), 2);
  }

  void deleteOnlyByTheAdministrator() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (1, '1', '甲', 10)"));
    auto w = openWindow("1");
    // 删除 waits for the first edit, insert, save or cancel of the window
    QVERIFY(!w->acDelete->isEnabled());
    w->acEdit->trigger();
    w->asCancelDS->trigger();
    QVERIFY(w->acDelete->isEnabled());
    ui_->clear();
    // The operator is changed while the window is open, so the check has to look at the current
    // operator when 删除 runs. For anybody else it ends without even a question.
    AppState().OperatorID = "02";
    w->acDelete->trigger();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(count("select count(*) from bas_bookinfo"), 1);
    AppState().OperatorID = "01";
    ui_->pushButton(BtnNo);
    w->acDelete->trigger();
    QCOMPARE(ui_->last(), QString("删除资料会影响早期开过的单据统计,确定要删除吗？"));
    QCOMPARE(count("select count(*) from bas_bookinfo"), 1);
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(count("select count(*) from bas_bookinfo"), 0);
    // The book must also leave the list that is already on screen, not just the table.
    QCOMPARE(w->RecordCount(), 0);
  }

  // A deleted book takes its stock rows with it when they are all at 0:
  // no row of a book that is gone is left to be counted or sent. A book
  // that still holds stock in any warehouse is not deleted, saying why.
  void deleteTakesEmptyStockRowsOrIsRefused_data() {
    QTest::addColumn<int>("held");
    QTest::newRow("all rows at 0") << 0;
    QTest::newRow("copies in the second warehouse") << 5;
    QTest::newRow("sold below 0") << -3;
  }
  void deleteTakesEmptyStockRowsOrIsRefused() {
    QFETCH(int, held);
    // Adding a book with a store number creates a stock row by itself. Together with the row
    // inserted for warehouse 2 this makes the two rows counted below.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) values (1, '1', '甲', 10, '01')"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (1, 2, '01', ?)", {held}));
    QCOMPARE(count("select count(*) from inv_libup where book_id = 1"), 2);
    auto w = openWindow("1");
    // Starting and cancelling an edit is what makes 删除 available in a newly opened window.
    w->acEdit->trigger();
    w->asCancelDS->trigger();
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    // Only an exact 0 lets the book go. A negative quantity blocks it just like a positive one,
    // and a refusal leaves the book and both stock rows in place.
    if (held == 0) {
      QCOMPARE(count("select count(*) from bas_bookinfo where book_id = 1"), 0);
      QCOMPARE(count("select count(*) from inv_libup where book_id = 1"), 0);
    } else {
      QCOMPARE(ui_->last(), QString("内部序号1的图书还有库存，不能删除！请先把它的库存处理为0；不再经营的图书可以停用。"));
      QCOMPARE(count("select count(*) from bas_bookinfo where book_id = 1"), 1);
      QCOMPARE(count("select count(*) from inv_libup where book_id = 1"), 2);
    }
  }

  void costColumnsStayOutOfListAndRecordWithoutTheRight() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, in_price, sell_discount) values "
                      "(1, '1', '甲', 10, 0.55, 0.8)"));
    // The right is taken away before the window is opened, so the list is loaded without it from
    // the start.
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'N' where operator_id = '01' and yourright = 'DISC_FIND'"));
    auto w = openWindow("1");
    const QSqlRecord r = w->Qry_Master()->record(0);
    // The cost columns stay in the result and are merely empty. Leaving them out would shift the
    // position of the columns that follow.
    QVERIFY(r.contains("in_price") && r.contains("cinprice"));
    QVERIFY(r.value("in_price").isNull());
    QVERIFY(r.value("cinprice").isNull());
    // The selling price is not a cost and is still worked out: 10 * 0.8 = 8.
    QCOMPARE(r.value("csellprice").toDouble(), 8.0);
    QCOMPARE(r.indexOf("book_id"), 24);  // the condition dialog counts positions
    QVERIFY(!w->FieldValue("in_price").isValid());
    QCOMPARE(w->DBEdtInPrice->text(), QString("*"));
    QCOMPARE(w->DBNumCal4->text(), QString("*"));
    // an edit cannot touch the hidden cost
    w->acEdit->trigger();
    QVERIFY(!w->DBEdtInPrice->isEnabled());
    QVERIFY(!w->DBNumCal4->isEnabled());
    // neither the purchase price box nor a value put into the record reaches the column
    w->DBNumCal4->setText("5");
    // If box 4 were still converted, a price of 5 on a list price of 10 would give a discount of
    // 0.5, and the next line tries 0.3. The stored 0.55 must survive both, while the remark shows
    // that the save did write the book.
    w->DBNumCalKeyDown(4);
    w->SetFieldValue("in_price", "0.3");
    w->DBEdtRemark->setText("备注");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(bookText(1, "in_price"), QString("0.5500"));
    QCOMPARE(bookText(1, "remark"), QString("备注"));
  }

  // 输出&E writes what the grid shows, under its captions: no internal
  // column (the search arrays, the picture), no raw column name, the
  // publication date as a date, derived prices to the cent. The price
  // column is wide enough for a price of eight digits.
  void exportCarriesTheGridsColumns() {
    // The values are picked to strain the export: a price of eight digits, a leap day, and a
    // discount whose price needs rounding, as 12345678.9 * 0.333 = 4111111.0737 and is expected as
    // 4111111.07.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, sell_discount, publish_date) "
                      "values (1, '9787111111111', '甲', 12345678.9, 0.333, '2024-02-29')"));
    auto w = openWindow("1");
    QTableView* grid = w->DBGridEh1;
    const int priceCol = w->Qry_Master()->record().indexOf("price");
    // The width is measured with four decimals, the longest form in which the column could hand
    // out this price.
    QVERIFY(grid->columnWidth(priceCol) >= grid->fontMetrics().horizontalAdvance("12345678.9000"));
    QStringList shown;
    for (int c : visibleColumns(*grid)) shown << w->Qry_Master()->headerData(c, Qt::Horizontal).toString();
    const QString xlsx = home_.path() + "/books.xlsx";
    // The queued text answers the prompt for a file name, and its extension decides between a
    // workbook and a CSV file.
    ui_->pushText(xlsx);
    w->acExcel->trigger();
    QCOMPARE(ui_->last(), QString("导出成功！"));
    platform::SheetData sheet;
    QString err;
    QVERIFY2(platform::readWorkbookSheet(xlsx, QString(), sheet, &err), qPrintable(err));
    QStringList captions;
    // The captions are read up to the first empty cell of the top row.
    for (int c = 0; sheet.cell(0, c).isValid(); ++c) captions << sheet.cell(0, c).toString();
    QCOMPARE(captions, shown);
    const QHash<QString, QString> labels = masterdata::bookFieldLabels();
    for (const QString& c : captions) QVERIFY2(labels.values().contains(c), qPrintable(c));
    platform::SheetTable t(sheet);
    // Row 0 of the table is the first row of data, below the captions.
    QCOMPARE(t.value(0, "出版日期"), QVariant(QDate(2024, 2, 29)));
    QCOMPARE(t.value(0, "单价"), QVariant(12345678.9));
    QCOMPARE(t.value(0, "批销价"), QVariant(4111111.07));
    // The types are checked as well as the values, because numbers and dates stored as text could
    // not be summed or sorted in a spreadsheet.
    QCOMPARE(t.value(0, "批销价").typeId(), QMetaType::Double);
    QCOMPARE(t.value(0, "出版日期").typeId(), QMetaType::QDate);

    const QString csv = home_.path() + "/books.csv";
    ui_->pushText(csv);
    w->acExcel->trigger();
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    QVERIFY(!lines[0].contains("name_terms", Qt::CaseInsensitive) && !lines[0].contains("b_image", Qt::CaseInsensitive));
    // A plain split is enough only because none of this book's exported values contains a comma.
    const QStringList cells = lines[1].split(',');
    // The position comes from the workbook's captions, so the CSV file must have the same columns
    // in the same order.
    QCOMPARE(cells.value(captions.indexOf("出版日期")), QString("2024/02/29"));
    QCOMPARE(cells.value(captions.indexOf("批销价")), QString("4111111.07"));
  }

  // The list shows money with two decimals whatever the column's scale
  // (a numeric(12,4) price, a derived price); discounts keep their digits
  // (the book's sell_price is the retail discount despite its name).
  // A book's stock totals and movement counters are kept beside the
  // catalogue: the list shows them under their own columns (a book never
  // refreshed: empty totals, counters 0), and the condition query asks
  // them, not the catalogue's columns of the same names.
  void listShowsTheKeptFigures() {
    // The 99 in the catalogue's own columns is a decoy: it must appear neither in the list nor in
    // the result of a condition.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, fint2, sal_sell) values "
                      "(1, '1', '甲', 10, 99, 99), (2, '2', '乙', 10, null, null), (3, '3', '丙', 10, 99, 99)"));
    // Book 3 gets no row here and stands for a book whose figures were never refreshed.
    QVERIFY(db_->exec("insert into zandor_book_counters (book_id, fint2, fint3, sal_sell, pur_all) "
                      "values (1, 12, 5, 7, 9), (2, 3, 3, 0, 1)"));
    auto w = openWindow("1");
    const QSqlRecord r = w->Qry_Master()->record(0);
    QCOMPARE(r.indexOf("fint2"), 49);  // the condition dialog counts positions
    QCOMPARE(QStringList({r.value("fint2").toString(), r.value("fint3").toString(), r.value("sal_sell").toString(),
                          r.value("pur_all").toString()}),
             QStringList({"12", "5", "7.00", "9.00"}));
    // Each listed book as id:total/sold, with a dash for an empty total, so that an unknown total
    // is told apart from 0.
    auto listed = [&] {
      QStringList ids;
      for (int i = 0; i < w->Qry_Master()->rowCount(); ++i) {
        const QSqlRecord row = w->Qry_Master()->record(i);
        ids << row.value("book_id").toString() + ":" + (row.isNull("fint2") ? "-" : row.value("fint2").toString()) +
                   "/" + row.value("sal_sell").toString();
      }
      return ids;
    };
    // Totals are 12 for book 1, 3 for book 2 and empty for book 3, so each condition finds one
    // book. Read from the catalogue, the 99 of book 3 would also pass >= 4.
    for (const auto& [op, value, books] : {std::tuple{">=", "4", QStringList{"1:12/7.00"}},
                                          std::tuple{"<", "4", QStringList{"2:3/0.00"}}}) {
      // The handler is set up before QueryData is called, because that call does not return until
      // the dialog has been dealt with.
      whenModal<TF_query>([&](TF_query* q) {
        q->PnlQuery1->Combobox1->setCurrentText("各仓总库存");
        q->PnlQuery1->Combobox2->setCurrentText(op);
        q->PnlQuery1->MaskEdit1->setText(value);
        q->BitBtn1Click();
      });
      w->QueryData();
      QCOMPARE(listed(), books);
    }
    // The dialog's third button lifts the conditions, so all three books are listed, including the
    // one that matched neither.
    whenModal<TF_query>([](TF_query* q) { q->BitBtn3Click(); });
    w->QueryData();
    QCOMPARE(listed(), (QStringList{"1:12/7.00", "2:3/0.00", "3:-/0.00"}));
  }

  void listShowsMoneyWithTwoDecimals() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, sell_discount, sell_price) "
                      "values (1, '9787111111111', '甲', 73.5, 0.7, 0.85)"));
    auto w = openWindow("1");
    const QSqlRecord rec = w->Qry_Master()->record();
    // The derived price is 73.5 * 0.7 = 51.45. The two discounts keep four decimals although one
    // of them is called a price.
    const QList<QPair<QString, QString>> cells = {
        {"price", "73.50"}, {"csellprice", "51.45"}, {"sell_discount", "0.7000"}, {"sell_price", "0.8500"}};
    for (const auto& [field, shown] : cells) {
      const QModelIndex cell = w->Qry_Master()->index(0, rec.indexOf(field));
      QVERIFY2(cell.isValid(), qPrintable(field));
      QCOMPARE(DelegateAccess::text(*w->DBGridEh1, cell), shown);
    }
    // Rounding to two decimals happens in the display alone; the column keeps its own scale.
    QCOMPARE(bookText(1, "price"), QString("73.5000"));
  }

  void editOfABookDeletedMeanwhileIsNotReportedSaved() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (1, '1', '甲', 10)"));
    auto w = openWindow("1");
    w->acEdit->trigger();
    w->DBEdtRemark->setText("备注");
    QVERIFY(db_->exec("delete from bas_bookinfo where book_id = 1"));  // another workstation
    // The log is counted just before the save, so an entry made for a change that reached no row
    // would show up as one more.
    const int logs = db_->scalar("select count(*) from sys_lognew").toInt();
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QVERIFY(ui_->texts.contains("这个资料已被删除，不能保存修改！"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew").toInt(), logs);
  }

  void typedPriceBecomesDiscount() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (1, '1', '甲', 25), "
                      "(2, '2', '乙', 0)"));
    auto w = openWindow("1");
    w->acEdit->trigger();
    // The price typed in the box becomes a discount on the list price: 20 / 25 = 0.8.
    w->DBNumCal1->setText("20");
    w->DBNumCalKeyDown(1);
    QCOMPARE(w->DBEdtSellDiscount->text(), QString("0.8"));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(bookText(1, "sell_discount"), QString("0.8000"));

    auto w2 = openWindow("2");
    w2->acEdit->trigger();
    // Book 2 has a list price of 0, so there is nothing to divide by. The window says so and
    // leaves the discount box empty.
    w2->DBNumCal2->setText("5");
    w2->DBNumCalKeyDown(2);
    QCOMPARE(ui_->last(), QString("定价为空或为0，不能由价格计算折扣！"));
    QCOMPARE(w2->DBEdtSellPrice->text(), QString());
  }

  // The derived prices follow the discount and the list price as they are
  // typed, before any save.
  void derivedPricesFollowTyping() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, sell_discount) "
                      "values (1, '1', '甲', 35, 0.6)"));
    auto w = openWindow("1");
    w->acEdit->trigger();
    // The old text is selected so that the keys replace it. Typing is simulated key by key because
    // the derived boxes have to follow without Enter or a save.
    w->DBEdtSellDiscount->selectAll();
    QTest::keyClicks(w->DBEdtSellDiscount, "0.7");
    // 35 * 0.7 = 24.5. The new list price then gives 40 * 0.7 = 28, and the retail discount 40 *
    // 0.9 = 36.
    QCOMPARE(w->DBNumCal1->text(), QString("24.5"));
    w->DBEdtPrice->selectAll();
    QTest::keyClicks(w->DBEdtPrice, "40");
    QCOMPARE(w->DBNumCal1->text(), QString("28"));
    w->DBEdtSellPrice->selectAll();
    QTest::keyClicks(w->DBEdtSellPrice, "0.9");
    QCOMPARE(w->DBNumCal2->text(), QString("36"));
    w->DBEdtSellDiscount->selectAll();
    QTest::keyClick(w->DBEdtSellDiscount, Qt::Key_Backspace);
    // Without a discount the derived price is empty and not 0, which would read as a real price.
    QCOMPARE(w->DBNumCal1->text(), QString());
    QCOMPARE(bookText(1, "sell_discount"), QString("0.6000"));  // nothing saved yet
  }

  void priceChangeReachesOldBills() {
    seedSalesBill();
    auto w = openWindow("7");
    w->acEdit->trigger();
    w->DBEdtPrice->setText("12.35");
    w->DBEdtInPrice->setText("0.5");
    // Yes is the answer to whether the new price should also go into bills already written.
    ui_->pushButton(BtnYes);
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->last(), QString("更新价格已完成！"));
    // Both lines of book 7 take the new price; the line of book 8 keeps its 30.
    QCOMPARE(linePrices(), QString("12.35,12.35,30"));
    using namespace zandor::documents;
    const Decimal p = Decimal::fromString("12.35");
    // The expected totals are built line by line, since the order matters once amounts are
    // rounded. The net amounts are 12.33765, 8.33625 and 42: rounded first they add up to 62.68,
    // rounded last to 62.67.
    const Decimal m = listAmount(p, 3) + listAmount(p, 1) + listAmount(30, 2);
    const Decimal s = netAmount(p, 3, Decimal::fromString("0.333")) + netAmount(p, 1, Decimal::fromString("0.675")) +
                      netAmount(30, 2, Decimal::fromString("0.7"));
    QCOMPARE(billTotals(), m.toString(2) + "/" + s.toString(2));
    QCOMPARE(bookText(7, "price"), QString("12.3500"));
    // The new purchase discount has reached the stock rows. Distinct values are joined, so a row
    // left at the old figure would show up as a second value.
    QCOMPARE(db_->scalar("select string_agg(distinct discount::text, ',') from inv_libup where book_id = 7").toString(),
             QString("0.5000"));

    // answering No changes the book only
    w->acEdit->trigger();
    w->DBEdtPrice->setText("15");
    ui_->pushButton(BtnNo);
    QVERIFY(w->acSaveExecute());
    QCOMPARE(linePrices(), QString("12.35,12.35,30"));
    QCOMPARE(bookText(7, "price"), QString("15.0000"));
  }

  void failingPushLeavesEverythingAsItWas() {
    seedSalesBill();
    const QString totals = billTotals();
    // The database function that updates the prices in old bills is replaced by one that always
    // fails, which breaks the save after the clerk has answered Yes.
    QVERIFY(db_->exec("create or replace function UPPRICE5(fprice numeric, fbook_id integer, forder_no text default null) "
                      "returns void language plpgsql as $$ begin raise exception 'refused'; end $$"));
    auto w = openWindow("7");
    w->acEdit->trigger();
    w->DBEdtPrice->setText("12.35");
    w->DBEdtInPrice->setText("0.5");
    ui_->pushButton(BtnYes);
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->last(), QString("更新单据定价失败！"));
    QVERIFY(w->IsEditing());
    QCOMPARE(w->DBEdtPrice->text(), QString("12.35"));  // the entries stay
    // Book, bill lines, bill totals, stock discounts and log must all be as before the save: one
    // failing step undoes the whole of it.
    QCOMPARE(bookText(7, "price"), QString("20.0000"));
    QCOMPARE(linePrices(), QString("20,20,30"));
    QCOMPARE(billTotals(), totals);
    QCOMPARE(db_->scalar("select string_agg(distinct discount::text, ',') from inv_libup where book_id = 7").toString(),
             QString("0.6000"));
    QCOMPARE(count("select count(*) from sys_lognew where op_type = '修改图书资料'"), 0);
  }

  // The window opens on no book: each book added joins the list beside the
  // ones added before, and the list shows the newest.
  void booksAddedInARowStayListed() {
    auto w = openWindow();
    // Key shortcuts and the focus widget depend on the window being active, so the case waits for
    // that before it sends Ctrl+S.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    typeBook(*w, "甲书", "9787111111111", "10");
    w->DBEdtPrice->setFocus();
    QTest::keyClick(w->DBEdtPrice, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w->EditMode(), zandor::EditState::Browse);
    const long long first = w->LastAddedId();
    QVERIFY(first > 0);
    // the keyboard stays in the window: Ctrl+A starts the next book at once
    QWidget* focus = QApplication::focusWidget();
    // Saving switches controls off. If the focus were left on a disabled one, or nowhere, the next
    // shortcut would be lost.
    QVERIFY(focus && w->isAncestorOf(focus) && focus->isEnabled());
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->EditMode(), zandor::EditState::Insert);
    w->asCancelDS->trigger();
    typeBook(*w, "乙书", "9787222222222", "12");
    QVERIFY(w->acSaveExecute());
    const long long second = w->LastAddedId();
    QVERIFY(second != first);
    QCOMPARE(w->RecordCount(), 2);
    QCOMPARE(w->CurrentKey().toLongLong(), second);
    // Moving to the first book's record must also bring the entry boxes along, which the title
    // below confirms.
    QVERIFY(w->LocateKey(first));
    QCOMPARE(w->DBEdtBookName->text(), QString("甲书"));
    // a refresh keeps both
    w->acRefresh->trigger();
    QCOMPARE(w->RecordCount(), 2);
    QCOMPARE(ui_->count(), 0);
    // the list's order and 显示当天资料 serve browsing, not editing
    QVERIFY(w->btnShowAll->isEnabled() && w->cbxorder->isEnabled());
    w->acInsert->trigger();
    QVERIFY(!w->btnShowAll->isEnabled() && !w->cbxorder->isEnabled());
    w->asCancelDS->trigger();
    auto fresh = openWindow();
    // A window opened without a key lists nothing by itself. The button then brings in both books,
    // as they were added today.
    QCOMPARE(fresh->Qry_Master()->rowCount(), 0);
    QVERIFY(fresh->btnShowAll->isEnabled());
    QTest::mouseClick(fresh->btnShowAll, Qt::LeftButton);
    QCOMPARE(fresh->Qry_Master()->rowCount(), 2);
  }

  // The print drop-down of 打印&P and the picture viewer.
  void printMenuAndPictureViewer() {
    // The picture is made in memory and bound as PNG bytes, so the case needs no image file.
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    QVERIFY(img.save(&buf, "PNG"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, b_image) values "
                      "(5, '9787000000005', '五', 20, '01', ?)", {png}));
    auto w = openWindow("5");
    auto* printButton = qobject_cast<QToolButton*>(w->ToolBar1->widgetForAction(w->acPrint));
    QVERIFY(printButton);
    QCOMPARE(printButton->menu(), w->PrintMenu);
    QStringList items;
    for (QAction* a : w->PrintMenu->actions()) items << a->text();
    QCOMPARE(items, (QStringList{"书目预览", "条码", "资料合并"}));
    QVERIFY(w->N2->isEnabled());
    // The signal is sent by hand because the menu sets the state of its entries just before it
    // opens; this avoids showing a real popup.
    Q_EMIT w->PrintMenu->aboutToShow();
    QVERIFY(!w->N1Basbookinfo->isEnabled());  // no merge dialog registered yet
    registerJoinForms();
    Q_EMIT w->PrintMenu->aboutToShow();
    QVERIFY(w->N1Basbookinfo->isEnabled());
    // The value stays at -1 if the dialog never opens, so it cannot be mistaken for panel 0.
    int panel = -1;
    whenModal<TFpubJoinBasBookinfo>([&panel](TFpubJoinBasBookinfo* d) {
      panel = d->Panel();
      d->reject();
    });
    w->N1Basbookinfo->trigger();
    QCOMPARE(panel, 0);

    // The picture's page is brought to the front first, so that the double click goes to a widget
    // that is showing.
    w->PageControl1->setCurrentIndex(2);
    QString title, hint;
    QSize shown;
    whenModal<TFpubImageFrm>([&](TFpubImageFrm* v) {
      title = v->windowTitle();
      // The viewer is searched for its own label, found by object name. If the label or its
      // picture is missing, the size stays invalid and the last check fails.
      if (auto* l = v->findChild<QLabel*>("DBImage1")) {
        hint = l->toolTip();
        if (l->pixmap().isNull() == false) shown = l->pixmap().size();
      }
      v->reject();
    });
    QTest::mouseDClick(w->DBImage1, Qt::LeftButton);
    QCOMPARE(title, QString("图片显示"));
    QCOMPARE(hint, QString("双击放大"));
    QVERIFY(shown.isValid() && !shown.isEmpty());
  }

  // 书目接口 is hidden and disabled in the layout; run, it opens the
  // catalogue exchange, never while a book is typed
  void catalogueExchangeCommand() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) values (5, '5', '五', 20, '01')"));
    auto w = openWindow();
    w->btnShowAllClick();
    QVERIFY(!w->ToolButton17->isVisible() && !w->ToolButton17->isEnabled());
    // An open edit makes the command refuse: it returns false and asks for a save first, and no
    // dialog appears.
    w->acEdit->trigger();
    ui_->clear();
    QVERIFY(!w->ToolButton17Click());
    QCOMPARE(ui_->texts, QStringList{"请先保存资料"});
    w->asCancelDSExecute();
    QString shown;
    // The exchange dialog blocks the call that opens it, so a timer running inside the dialog's
    // own event loop finds and closes it. It keeps firing until that dialog is the active one, and
    // then stops itself.
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [&shown, t] {
      QWidget* m = QApplication::activeModalWidget();
      if (auto* d = qobject_cast<TFBas_Bookimp*>(m)) {
        shown = "TFBas_Bookimp";
        t->stop();
        static_cast<QDialog*>(d)->done(QDialog::Accepted);
      }
    });
    t->start(0);
    QVERIFY(w->ToolButton17Click());
    QCOMPARE(shown, QString("TFBas_Bookimp"));
  }

  // 批量设定&W works on the listed books, never while one is typed.
  void batchSettingOverTheList() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) values "
                      "(5, '5', '五', 20, '01'), (6, '6', '六', 20, '01')"));
    auto w = openWindow();
    w->btnShowAllClick();
    // The ids of the list are what the batch dialog works on, so both books must be listed before
    // it is opened.
    QCOMPARE(w->ListedIds(), (QList<long long>{5, 6}));
    w->acEdit->trigger();
    ui_->clear();
    w->acPriceSet->trigger();
    QCOMPARE(ui_->texts, QStringList{"请先保存资料"});
    w->asCancelDSExecute();
    // The dialog is filled, saved and closed from this handler, which has to be in place before
    // the action is triggered.
    whenModal<TFPriceSet>([](TFPriceSet* d) {
      d->edtSellDiscount->setText("0.7");
      d->btnSave->click();
      d->btnClose->click();
    });
    w->acPriceSet->trigger();
    QCOMPARE(ui_->last(), QString("操作成功!"));
    // The cast to two decimals and the order by book_id give a fixed string, in which both listed
    // books must have the new discount.
    QCOMPARE(db_->scalar("select string_agg(sell_discount::numeric(4,2)::text, ',' order by book_id) "
                         "from bas_bookinfo where book_id in (5, 6)").toString(),
             QString("0.70,0.70"));
  }

  void handOverAndInsertEntryByClassName() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (1, '1', '甲', 10), "
                      "(2, '2', '乙', 12)"));
    // Registering the forms is what lets ShowOrCreateForm build the window from its class name
    // alone.
    registerMasterdataForms();
    SetRecordKey("TBAS_Bookinfofrm", "2");
    QPointer<QWidget> w = ShowOrCreateForm("TBAS_Bookinfofrm");
    auto* book = qobject_cast<TBAS_Bookinfofrm*>(w.data());
    QVERIFY(book);
    QCOMPARE(book->RecordCount(), 1);
    QCOMPARE(book->DBEdtBookName->text(), QString("乙"));
    // a key that is not a number opens the window empty
    SetRecordKey("TBAS_Bookinfofrm", "2 or 1=1");
    auto other = openWindow("2 or 1=1");
    // The key is refused as a whole. Reading just its leading 2 would have listed one book, and
    // pasting it into a condition would have listed both.
    QCOMPARE(other->RecordCount(), 0);
    // the entry other windows use to start a book
    QVERIFY(QMetaObject::invokeMethod(book, "InsertWithKey", Q_ARG(QString, "isbn-9")));
    QCOMPARE(book->EditMode(), zandor::EditState::Insert);
    // The handed-over ISBN is put into capitals on its way into the box.
    QCOMPARE(book->DBEdtISBN->text(), QString("ISBN-9"));
    book->asCancelDS->trigger();
    QVERIFY(QMetaObject::invokeMethod(book, "acInsertExecute"));
    QCOMPARE(book->EditMode(), zandor::EditState::Insert);
    // With this attribute off, close() merely hides the window, so the delete below is the only
    // one.
    book->setAttribute(Qt::WA_DeleteOnClose, false);
    ui_->pushButton(BtnYes);
    QVERIFY(book->close());
    delete book;
  }
};

// The macro supplies main() with a QApplication. The generated moc source is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstBookWindow)
#include "tst_bookwindow.moc"
