// Bill lines through files and the batch line commands, driven through the
// real bill window: an exchange file written by one bill and read into
// another, damaged and foreign files refused whole, books created from a
// file (whitelisted columns only), workbook import, and the multi-select
// menu's edits.
#include <QFile>
#include <QtTest>

#include "documents/BillLineFiles.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "platform/ddt/DdtFile.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;
using zandor::platform::DdtField;
using zandor::platform::DdtType;

// Each case opens real bill windows and queues the answers their dialogs will take on ui_ before
// triggering the command, in the order the questions come. The outcome is then read from three
// places: the messages ui_ collected, the lines of the window's document and the database. init
// and cleanup bracket each case, so a case must build whatever bill, file or right it needs.
class TstLineFiles : public BillTestBase {
  Q_OBJECT

  // A saved bill of S1: book 1 × 3 at 0.7, book 2 × 2 at 0.5.
  QString saveBill(TINV_BillInFrm& w) {
    // Returns the saved number, or an empty string when a line is not accepted, so callers must
    // check for empty before relying on the bill. The discounts are set before saving because the
    // export and the later comparison read them back.
    startBill(w, "S1");
    if (!w.AddBookLine(1, 3) || !w.AddBookLine(2, 2)) return {};
    w.Document()->setLineValue(0, "DISCOUNT", "0.7");
    w.Document()->setLineValue(1, "DISCOUNT", "0.5");
    return saveBillNo(w);
  }
  // Flattens the bill to one comparable string, in row order: BOOK_ID:NUMBER:PRICE:DISCOUNT, with
  // a comma between lines. Three copies of book 1 at 12.5 and discount 0.7 give 1:3:12.5:0.7.
  // Price and discount go through Decimal so that both sides of a comparison are spelled the same
  // way.
  static QString lines(const BillDocument& d) {
    QStringList out;
    for (int r = 0; r < d.lineCount(); ++r)
      out << QStringLiteral("%1:%2:%3:%4")
                 .arg(d.lineValue(r, "BOOK_ID").toString(), d.lineValue(r, "NUMBER").toString(),
                      Decimal::fromVariant(d.lineValue(r, "PRICE")).toString(),
                      Decimal::fromVariant(d.lineValue(r, "DISCOUNT")).toString());
    return out.join(',');
  }
  // Taken before and after an import, this count shows whether catalogue books were created or
  // left behind.
  int books() { return db_->scalar("select count(*) from bas_bookinfo").toInt(); }
  // An exchange file of one line per row: id, ISBN, title, price, quantity
  // and what else a sender's catalogue row carries.
  QString writeDdt(const QString& name, const QVector<QVariantList>& rows,
                   const QStringList& names = {"BOOK_ID", "ISBN", "BOOK_NAME", "PRICE", "NUMBER", "STORE_NO",
                                               "ALLOWUSE", "SELL_DISCOUNT", "AUTHOR"}) {
    // The values of each row must stand in the same order as names; a caller that passes its own
    // names has to shape its rows to match.
    QVector<DdtField> fields;
    for (const QString& n : names) {
      DdtField f;
      f.name = n;
      // The type is chosen by column name alone, and a name not listed here becomes Text. DISCOUNT
      // is such a column, which is why the rows below pass it as a string.
      f.type = n == "BOOK_ID" || n == "NUMBER" || n == "ALLOWUSE" ? DdtType::Integer
               : n == "PRICE" || n == "SELL_DISCOUNT"              ? DdtType::Decimal
                                                                    : DdtType::Text;
      fields << f;
    }
    const QString path = home_.path() + "/" + name;
    platform::DdtWriter wr;
    // A failed open, row or finish returns an empty path instead of stopping the test, so the
    // failure shows up in the caller.
    if (!wr.open(path, "lines", fields)) return {};
    for (const QVariantList& r : rows)
      if (!wr.writeRow(r)) return {};
    return wr.finish() ? path : QString();
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }

  void init() {
    startCase();
    logInAdmin();
    // These are application-wide values, so they are set again for every case; otherwise a case
    // could depend on what ran before it.
    AppState().SelectedBookQty = 0;
    AppState().UseIsbn13Flag = true;
    AppState().AppPath = home_.path() + "/";
  }
  void cleanup() { endCase(); }

  void fileNameTakesTheNumberAfterTheFirstDot() {
    const BillKindInfo& k = billKind(14);
    // The part after the dot has 16 characters and 15 are kept: 2612000012345678 becomes
    // 261200001234567, placed behind the kind's name and the store 01.
    QCOMPARE(lineFileName(k, "01", "RK_01.2612000012345678"), QString("入库单01261200001234567.ddt"));
    // Without a dot the whole number is used, cut to the same 15 characters, so the prefix RK_
    // takes up part of them.
    QCOMPARE(lineFileName(k, "01", "RK_0126120000123456789"), QString("入库单01RK_012612000012.ddt"));
  }

  void exchangeFileCarriesTheLinesIntoAnotherBill() {
    TINV_BillInFrm a;
    a.show();
    const QString no = saveBill(a);
    QVERIFY(!no.isEmpty());
    // only a bill shown may be exported
    a.acEdit->trigger();
    QVERIFY(!a.acBillOutMDLExecute());
    QCOMPARE(ui_->last(), QString("单据只能在浏览状态下导出！"));
    // Cancelling the edit brings the bill back to browsing, the state the export demands.
    a.asCancelDS->trigger();
    const QString path = home_.path() + "/out.ddt";
    ui_->clear();
    ui_->pushText(path);
    QVERIFY(a.acBillOutMDLExecute());
    QCOMPARE(ui_->last(), QString("恭喜您!数据导出成功!"));
    // One entry, although export was tried twice: the refused attempt is not logged.
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = 'Zandor接口导出' and order_no = '入库单'").toInt(), 1);
    {
      // catalogue columns travel with the lines; the database's own search keys do not
      platform::DdtReader r;
      // fieldIndex gives -1 for a column the file does not have, so the checks below tell carried
      // columns from withheld ones.
      QVERIFY2(r.open(path), qPrintable(r.errorString()));
      QVERIFY(r.fieldIndex("BOOK_NAME") >= 0);
      QVERIFY(r.fieldIndex("NAME_JP") >= 0);
      QCOMPARE(r.fieldIndex("NAME_TERMS"), -1);
      QCOMPARE(r.fieldIndex("JP_TERMS"), -1);
    }

    TINV_BillInFrm b;
    b.show();
    // not while browsing; not without a party
    QVERIFY(!b.acBillInMDLExecute());
    QCOMPARE(ui_->last(), QString("此功能需在增加或修改状态操作！"));
    b.acInsert->trigger();
    QVERIFY(!b.acBillInMDLExecute());
    QCOMPARE(ui_->last(), QString("请选择对方单位!"));
    setBillParty(b, "S1");
    const int before = books();
    ui_->pushText(path);
    QVERIFY(b.acBillInMDLExecute());
    QCOMPARE(lines(*b.Document()), lines(*a.Document()));
    // The literal is compared as well as the other bill, because two empty bills would also be
    // equal to each other.
    QCOMPARE(lines(*b.Document()), QString("1:3:12.5:0.7,2:2:10:0.5"));
    QCOMPARE(books(), before);
    // The file's base name ends up in the remark. right(11) leaves "out" whole, as it has only
    // three characters.
    QCOMPARE(b.Document()->header().str("REMARK"), QString("out").right(11));
    // the same file again asks for every line whose book is on the bill
    ui_->clear();
    ui_->pushText(path);
    // The answers are used in turn: No to repeating book 1, OK to the notice that it was imported
    // already, Yes to repeating book 2. The bill therefore grows by one line, from two to three.
    ui_->pushButton(BtnNo);
    ui_->pushButton(BtnOk);
    ui_->pushButton(BtnYes);
    QVERIFY(b.acBillInMDLExecute());
    QCOMPARE(ui_->texts.count("已选择了此种书目，再选吗？"), 2);
    QVERIFY(ui_->texts.contains("提示：此书目已导入过,书名：数据库原理,ISBN：9787111111111,内部序号：1"));
    QCOMPARE(lines(*b.Document()), QString("1:3:12.5:0.7,2:2:10:0.5,2:2:10:0.5"));
    QVERIFY(b.acSaveExecute());
    // Both completed imports are logged, including the one where a line was declined; the two
    // attempts refused at the start are not.
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = 'Zandor接口导入'").toInt(), 2);
  }

  void unknownBookIsCreatedFromWhitelistedColumns() {
    // The first row is a book the catalogue lacks, the second is book 1. Both carry a foreign
    // store 99, ALLOWUSE 0 and a selling discount, values that must not reach the catalogue.
    const QString path = writeDdt("new.ddt", {{999, "9787333333333", "新书", "20.00", 4, "99", 0, "0.1", "赵"},
                                              {1, "9787111111111", "数据库原理", "12.5", 1, "99", 0, "0.1", "王"}});
    QVERIFY(!path.isEmpty());
    TINV_BillInFrm w;
    w.show();
    startBill(w);
    QVERIFY(w.ImportLinesFromDdt(path));
    QCOMPARE(w.Document()->lineCount(), 2);
    const qlonglong id = w.Document()->lineValue(0, "BOOK_ID").toLongLong();
    // The sender's id is not taken over; the new book gets one of its own.
    QVERIFY(id != 999);
    QCOMPARE(w.Document()->lineValue(1, "BOOK_ID").toLongLong(), 1);
    // Title, ISBN, price and author come from the file, while the store is 01, ALLOWUSE is 1 and
    // the selling discount stays null. coalesce is needed because a single null would turn the
    // whole concatenated string into null.
    QCOMPARE(db_->scalar("select isbn || '/' || book_name || '/' || price::float8 || '/' || store_no || '/' || allowuse "
                         "|| '/' || coalesce(sell_discount::text, '-') || '/' || author || '/' || operator_name "
                         "from bas_bookinfo where book_id = ?",
                         {id})
                 .toString(),
             QString("9787333333333/新书/20/01/1/-/赵/管理员"));
  }

  // The book's purchase price travels only for who may see it; ISBNs match
  // in any case; a file refused while its lines go in leaves no new books.
  void exchangeFileWithholdsMatchesAndRefusesWhole() {
    TINV_BillInFrm a;
    a.show();
    QVERIFY(!saveBill(a).isEmpty());
    // Returns the position of IN_PRICE in the exported file, -1 if the column is absent and -2 if
    // the export or the reading failed. The separate -2 keeps a failed export from passing as a
    // withheld price.
    auto exported = [&](const QString& name) {
      const QString path = home_.path() + "/" + name;
      ui_->pushText(path);
      if (!a.acBillOutMDLExecute()) return -2;
      platform::DdtReader r;
      return r.open(path) ? r.fieldIndex("IN_PRICE") : -2;
    };
    QVERIFY(db_->exec("delete from sys_operatordetail where operator_id = '01' and yourright = 'DISC_FIND'"));
    QCOMPARE(exported("hidden.ddt"), -1);
    // The same window exports again after the grant and now includes the price, so the right has
    // to be looked up at export time, not when the window opens.
    grant("01", "DISC_FIND");
    QVERIFY(exported("shown.ddt") >= 0);

    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, allowuse) "
                      "values (7, 'CN11-0001X', '晚报', 1.5, '01', 1)"));
    const QStringList names{"BOOK_ID", "ISBN", "BOOK_NAME", "PRICE", "NUMBER", "DISCOUNT"};
    TINV_BillInFrm w;
    w.show();
    startBill(w);
    const int before = books();
    // The file calls the book 70 and writes its ISBN in lower case; the line must still land on
    // book 7, so the match comes from the ISBN and not from the sender's id.
    const QString lower = writeDdt("lower.ddt", {{70, "cn11-0001x", "晚报", "1.5", 2, "1"}}, names);
    QVERIFY(w.ImportLinesFromDdt(lower));
    QCOMPARE(w.Document()->lineValue(0, "BOOK_ID").toLongLong(), 7);
    QCOMPARE(books(), before);
    // the second line's discount is refused: the first line's new book goes too
    const QString refused = writeDdt("refused.ddt", {{999, "9787333333333", "新书", "20", 4, "1"},
                                                     {1, "9787111111111", "数据库原理", "12.5", 1, "-1"}},
                                     names);
    ui_->clear();
    QVERIFY(!w.ImportLinesFromDdt(refused));
    QCOMPARE(ui_->last(), QString("文件“refused.ddt”导入失败，没有导入任何明细。"));
    // The one line left is the one from lower.ddt: a refused file takes back its own lines and
    // leaves earlier ones alone.
    QCOMPARE(w.Document()->lineCount(), 1);
    QCOMPARE(books(), before);
    QCOMPARE(db_->scalar("select count(*) from bas_bookinfo where isbn = '9787333333333'").toInt(), 0);
  }

  void damagedOrForeignFilesAreRefusedWhole_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("message");
    // For the truncated file and the plain text only the file name is looked for in the message;
    // the other two rows also pin the reason given.
    QTest::newRow("truncated") << "truncated" << "cut.ddt";
    QTest::newRow("no title on row 2") << "notitle" << "文件“notitle.ddt”第2行：没有书名";
    QTest::newRow("another layout") << "layout" << "没有字段 NUMBER";
    QTest::newRow("not a ddt") << "text" << "text.ddt";
  }
  void damagedOrForeignFilesAreRefusedWhole() {
    QFETCH(QString, which);
    QFETCH(QString, message);
    QString path;
    if (which == "truncated") {
      const QString full = writeDdt("full.ddt", {{999, "9787333333333", "新书", "20", 4, "99", 0, "0.1", "赵"}});
      QFile f(full);
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      path = home_.path() + "/cut.ddt";
      // The file is closed when c goes out of scope at the end of this branch, which flushes it
      // before the import opens it. Moving c to the function's scope could leave the bytes
      // unwritten at that point.
      QFile c(path);
      QVERIFY(c.open(QIODevice::WriteOnly));
      c.write(bytes.left(bytes.size() - 10));
    } else if (which == "notitle") {
      // the first row would make a book: nothing is made all the same
      path = writeDdt("notitle.ddt", {{999, "9787333333333", "新书", "20", 4, "99", 0, "0.1", "赵"},
                                      {998, "9787444444444", "", "20", 4, "99", 0, "0.1", "赵"}});
    } else if (which == "layout") {
      // A well-formed file that lacks only the quantity column, so it is the layout that gets
      // refused and not the format.
      path = writeDdt("layout.ddt", {{1, "数据库原理", "12.5"}}, {"BOOK_ID", "BOOK_NAME", "PRICE"});
    } else {
      path = home_.path() + "/text.ddt";
      QFile t(path);
      QVERIFY(t.open(QIODevice::WriteOnly));
      t.write("BOOK_ID,BOOK_NAME\n1,x\n");
    }
    TINV_BillInFrm w;
    w.show();
    startBill(w);
    // The bill already holds a line, so the count of 1 afterwards proves both that nothing was
    // added and that the clerk's own line survived.
    QVERIFY(w.AddBookLine(2, 1));
    const int before = books();
    ui_->clear();
    QVERIFY(!w.ImportLinesFromDdt(path));
    QVERIFY2(ui_->last().contains(message), qPrintable(ui_->last()));
    QCOMPARE(w.Document()->lineCount(), 1);
    QCOMPARE(books(), before);
  }

  void workbookLinesMatchOrCreateBooks() {
    const QStringList captions{"内部序号", "书名", "版别", "价格", "数量", "折扣", "书号", "作者", "出版日期", "统计分类"};
    const QString good = home_.path() + "/lines.xlsx";
    QString error;
    // Row by row: book 1 found by its id despite another title and price, a new book without id, a
    // row with neither id nor title, and a row behind it. Reading stops at the blank row, so the
    // last one must not arrive although it is complete.
    QVERIFY2(platform::writeXlsxTable(good, "Sheet1", captions,
                                      {{1, "随便", "", 1.0, 2, 0.6, "", "", QVariant(), ""},
                                       {QVariant(), "新书甲", "", 30.0, 5, QVariant(), "7111111111", "钱",
                                        QDate(2020, 5, 1), "计算机"},
                                       {QVariant(), "", "", 1.0, 1, 1, "", "", QVariant(), ""},
                                       {QVariant(), "不读", "", 1.0, 1, 1, "", "", QVariant(), ""}},
                                      &error),
             qPrintable(error));
    TINV_BillInFrm w;
    w.show();
    startBill(w);
    const int before = books();
    ui_->pushText(good);
    QVERIFY(w.acBillInExcelExecute());
    QCOMPARE(w.Document()->lineCount(), 2);
    QCOMPARE(books(), before + 1);
    QCOMPARE(w.Document()->lineValue(0, "BOOK_ID").toLongLong(), 1);
    const qlonglong id = w.Document()->lineValue(1, "BOOK_ID").toLongLong();
    // The ten-digit 7111111111 is stored as 9787111111115: the weighted sum of 978711111111 is 75,
    // which needs 5 to reach 80. Publisher and in_price were not given in the sheet and are filled
    // with defaults.
    QCOMPARE(db_->scalar("select isbn || '/' || publish || '/' || in_price::float8 || '/' || remark || '/' || busi_class "
                         "|| '/' || to_char(publish_date, 'YYYY-MM-DD') from bas_bookinfo where book_id = ?",
                         {id})
                 .toString(),
             QString("9787111111115/1不区分/0.65/从excel单据导入/计算机/2020-05-01"));
    QCOMPARE(w.Document()->lineValue(1, "NUMBER").toInt(), 5);
    // a row without 版别: the line shows the publisher its book is stored with
    QCOMPARE(w.Document()->lineValue(1, "PUBLISH").toString(), QString("1不区分"));
    QCOMPARE(w.Document()->lineValue(0, "PUBLISH").toString(),
             db_->scalar("select publish from bas_bookinfo where book_id = 1").toString());
    // The discount cell was empty, and an empty discount counts as 1.
    QCOMPARE(Decimal::fromVariant(w.Document()->lineValue(1, "DISCOUNT")).toString(), QString("1"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '从excel文件导入'").toInt(), 1);

    // a price that is no number: the file's row named, nothing created
    const QString bad = home_.path() + "/bad.xlsx";
    // The first data row is valid and would create a book; the second has the bad price. The
    // message says row 3 because the captions occupy row 1 of the sheet.
    QVERIFY(platform::writeXlsxTable(bad, "Sheet1", captions,
                                     {{QVariant(), "新书乙", "", 8.0, 1, 1, "7222222222", "", QVariant(), ""},
                                      {QVariant(), "新书丙", "", "八元", 1, 1, "", "", QVariant(), ""}},
                                     &error));
    ui_->pushText(bad);
    QVERIFY(!w.acBillInExcelExecute());
    QCOMPARE(ui_->last(), QString("文件“bad.xlsx”第3行：“价格”不是数字：八元，没有导入任何明细。"));
    QCOMPARE(w.Document()->lineCount(), 2);
    QCOMPARE(books(), before + 1);
  }

  void selectedLinesTakeOneValue() {
    TINV_BillInFrm w;
    w.show();
    startBill(w);
    QVERIFY(w.AddBookLine(1, 1));
    QVERIFY(w.AddBookLine(2, 2));
    QVERIFY(w.AddBookLine(1, 0));
    w.cbxMultiSel->setChecked(true);
    auto select = [&w](const QList<int>& rows) {
      w.DBGridEh1->clearSelection();
      for (int r : rows)
        w.DBGridEh1->selectionModel()->select(w.Document()->index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select({0, 2});
    // Every batch command asks for confirmation first and for the value second, so Yes has to be
    // queued before the text.
    ui_->pushButton(BtnYes);
    ui_->pushText("x");
    w.N2AllNUM->trigger();
    QCOMPARE(ui_->last(), QString("请输入数字！"));
    ui_->pushButton(BtnYes);
    ui_->pushText("4");
    w.N2AllNUM->trigger();
    QCOMPARE(ui_->last(), QString("操作已完成!"));
    QCOMPARE(lines(*w.Document()).section(',', 0, 2), QString("1:4:12.5:1,2:2:10:1,1:4:12.5:1"));
    ui_->pushButton(BtnYes);
    ui_->pushText("0.5");
    w.N3AllDis->trigger();
    ui_->pushButton(BtnYes);
    ui_->pushText("0.1");
    w.N3AllAddDis->trigger();
    QCOMPARE(lines(*w.Document()), QString("1:4:12.5:0.6,2:2:10:1,1:4:12.5:0.6"));
    // a value some lines refuse: no "done", but how many and why
    select({0, 1});
    ui_->clear();
    ui_->pushButton(BtnYes);
    ui_->pushText("-0.7");
    w.N3AllAddDis->trigger();
    const QString range = "折扣必须在0到10之间（大于10按百分比输入，如85表示0.85），请重新输入！";
    QCOMPARE(ui_->last(), "选中的2行中有1行没有改成：\n" + range);
    QVERIFY(!ui_->texts.contains("操作已完成!"));
    QCOMPARE(lines(*w.Document()), QString("1:4:12.5:0.6,2:2:10:0.3,1:4:12.5:0.6"));
    // declined question: nothing asked further, nothing changed
    ui_->clear();
    ui_->pushButton(BtnNo);
    w.N3AllDis->trigger();
    QCOMPARE(ui_->count(), 1);

    // batch delete: only quantity-0 lines go, the others are reported
    w.Document()->setLineValue(0, "NUMBER", 0);
    select({0, 1, 2});
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.N2delMemo->trigger();
    QCOMPARE(ui_->last(), QString("选中的3行中有2行没有改成：\n批量删除要将数量先改为0,删除不成功!"));
    QVERIFY(!ui_->texts.contains("操作已完成!"));
    QCOMPARE(lines(*w.Document()), QString("2:2:10:0.3,1:4:12.5:0.6"));
    // only for operator 01
    AppState().OperatorID = "02";
    // No answer is queued, because the operator is checked before any question is asked.
    w.N2delMemo->trigger();
    QCOMPARE(ui_->last(), QString("01帐号才能用这项功能!"));
  }

  void remarksPositionsAndStockPositions() {
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01') on conflict do nothing"));
    // The upsert forces position A-3 whether or not book 1 already has a stock row, so the
    // expected value does not depend on the seed data.
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, lib_position) values (1, 1, '01', 0, 'A-3') "
                      "on conflict (book_id, lib_no, store_no) do update set lib_position = 'A-3'"));
    TINV_BillInFrm w;
    w.show();
    // only while a bill is entered or edited
    w.N2GetPosi->trigger();
    QCOMPARE(ui_->last(), QString("此功能须在新增或修改状态下才行！"));
    startBill(w);
    QVERIFY(w.AddBookLine(1, 1));
    QVERIFY(w.AddBookLine(2, 1));
    w.cbxMultiSel->setChecked(true);
    w.DBGridEh1->selectAll();
    ui_->pushButton(BtnYes);
    ui_->pushText("急用");
    w.N3AllRemark->trigger();
    ui_->pushButton(BtnYes);
    ui_->pushText("Z-9");
    w.N3AllPosition->trigger();
    for (int r : {0, 1}) {
      QCOMPARE(w.Document()->lineValue(r, "DREMARK").toString(), QString("急用"));
      QCOMPARE(w.Document()->lineValue(r, "LIB_POSITION").toString(), QString("Z-9"));
    }
    // the warehouse's positions again: book 1 has one, book 2 none
    w.N2GetPosi->trigger();
    // Fetching overwrites what was typed: Z-9 becomes A-3 for book 1 and is cleared for book 2,
    // which has no stock position.
    QCOMPARE(w.Document()->lineValue(0, "LIB_POSITION").toString(), QString("A-3"));
    QCOMPARE(w.Document()->lineValue(1, "LIB_POSITION").toString(), QString());
  }
};

// The cases show real widgets, so they need the application object this macro creates. The moc
// file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstLineFiles)
#include "tst_linefiles.moc"
