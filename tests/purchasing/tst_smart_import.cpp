// Lines that come into a goods receipt from outside the window: clipboard
// rows carrying the line's own texts, and the smart workbook import.
#include <QLineEdit>
#include <QtTest>

#include "documents/BillFromExcel.h"
#include "documents/PubBillFromExcel.h"
#include "documents/PubBillFromExcelQuybook.h"
#include "documents/PubBillFromexcelMode.h"
#include "foundation/RecordNavigator.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PurchasingForms.h"
#include "reports/PubBookClipFrm.h"
#include "reports/ReportForms.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/documents/BillFixture.h"
#include "tests/platform/XlsFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::reports;
using namespace zandor::test;

// Runs the receipt form, the book clipboard, the smart import dialogs and the template writer
// against a test database, checking both what they show and what they store. Lines reach a receipt
// by two paths: from another receipt through pub_copydetail, or from a workbook through the
// temp_fromexcel work table, where rows are read, recognised, settled and then handed over.
// Message texts and answers go through the shared ui_ object, so an answer must be queued before
// the click that uses it. Handlers for modal dialogs are likewise registered before the call that
// opens them. Checks on temp_fromexcel mostly order by self_addid, which follows sheet order.
class TstSmartImport : public BillTestBase {
  Q_OBJECT

  int books() { return db_->scalar("select count(*) from bas_bookinfo").toInt(); }
  // One entry per work table row, as title:book:tempflag:tempflag1. The coalesce calls matter
  // because concatenating a null gives null and string_agg skips nulls, so a row without a book
  // would vanish from the text instead of showing "-". After recognition tempflag holds the
  // verdict; tempflag1 goes from 0 to 1 once the row has been handed to the bill.
  QString flags() {
    return db_->scalar("select string_agg(book_name || ':' || coalesce(book_id::text, '-') || ':' || "
                       "coalesce(tempflag, '-') || ':' || tempflag1, ',' order by self_addid) from temp_fromexcel")
        .toString();
  }

  // A goods receipt from S1 being entered, opened as the main window would.
  static TPUR_LoadingFrm* newReceipt() {
    // Forms are opened by class name, so registerPurchasingForms must have run first. A failed
    // lookup or a form of another class ends as null here, which is why callers check the pointer
    // before going on.
    auto* w = qobject_cast<TPUR_LoadingFrm*>(ShowOrCreateForm("TPUR_LoadingFrm"));
    if (!w) return nullptr;
    startBill(*w, "S1");
    return w;
  }

 private Q_SLOTS:
  // Qt Test calls this once before all the cases, while init and cleanup run around each one. The
  // registrations belong here because the forms are later created by name.
  void initTestCase() {
    startSuite();
    registerPurchasingForms();
    registerReportForms();
  }
  void init() {
    startCase();
    // The conflict clause lets this run before each case even if the warehouse row is already
    // there.
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01') on conflict do nothing"));
    logInAdmin();
    // The smart import case depends on this setting: its sheet has the ten-digit 7111111111, and
    // the book made from it is expected under 9787111111115.
    AppState().UseIsbn13Flag = true;
  }
  void cleanup() {
    // Registered forms outlive the case that opened them, so one left behind could be found by the
    // next case. Deleting the null that stands for a form never opened does nothing, so cases need
    // not open all three.
    for (const char* cls : {"TPUR_LoadingFrm", "TF_pubBookClipFrm", "TFpubBillFromExcel"})
      delete FindForm(QString::fromLatin1(cls));
    endCase();
  }

  // Two lines are copied, but only the first has texts of its own, so the check also shows that
  // empty texts stay empty on the clipboard and are not carried over from the line before.
  void clipboardRowKeepsTheLineTexts() {
    auto* a = newReceipt();
    QVERIFY(a);
    QVERIFY(a->AddBookLine(1, 3));
    QVERIFY(a->AddBookLine(2, 2));
    a->Document()->setLineValue(0, "FSTR2", "甲一");
    a->Document()->setLineValue(0, "FSTR3", "乙一");
    a->Document()->setLineValue(0, "DREMARK", "先到先发");
    AppState().DefaultClipName = "A";
    a->btnBookClipClick();
    auto* clip = qobject_cast<TF_pubBookClipFrm*>(FindForm("TF_pubBookClipFrm"));
    QVERIFY(clip);
    clip->DBCbxClipName->setCurrentText("A");
    QVERIFY(clip->acCopyExecute());
    // Without the coalesce calls the second book, which has no texts, would drop out of the
    // aggregate and the check would see one entry instead of two.
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || coalesce(fstr2, '-') || ':' || coalesce(fstr3, '-') || ':' || "
                         "coalesce(dremark, '-'), ',' order by self_addid) from pub_copydetail where item_name = 'A'")
                 .toString(),
             QString("1:甲一:乙一:先到先发,2:-:-:-"));
    // The source receipt goes before the second one is opened, so newReceipt cannot hand back the
    // same form, and the pasted texts can only come from the stored clipboard rows. The clipboard
    // form stays open and is used again below.
    delete a;

    // pasted into another receipt and saved: the texts reach its lines
    auto* b = newReceipt();
    QVERIFY(b);
    QVERIFY(clip->ReloadLines());
    // With multiple selection off, one of the two clipboard rows is pasted, hence the result of 1
    // and book 1 on the first line.
    clip->cbxMultiSel->setChecked(false);
    QCOMPARE(clip->btnCopy1Click(), 1);
    QCOMPARE(b->Document()->lineValue(0, "BOOK_ID").toInt(), 1);
    QCOMPARE(b->Document()->lineValue(0, "DREMARK").toString(), QString("先到先发"));
    QVERIFY(b->acSaveExecute());
    // The quantity is read along with the texts: 3 is what AddBookLine gave book 1 in the first
    // receipt, so it must survive the copy, the paste and the save.
    QCOMPARE(db_->scalar("select fstr2 || ':' || fstr3 || ':' || dremark || ':' || number from pur_loaddetail "
                         "where order_no = ?",
                         {b->CurBillNo})
                 .toString(),
             QString("甲一:乙一:先到先发:3"));
  }

  // The five rows before the blank one cover the possible outcomes: a known book, a title that
  // differs, a new book given twice (once by ten-digit and once by thirteen-digit ISBN), and a
  // price that differs. The blank row ends the reading, so the 不读 row after it must not be
  // counted. The 序号 values run 31, 32, 35, 34, 33 so that sheet order and number order can be told
  // apart.
  void smartImportRecognisesCreatesAndHandsOver() {
    const QStringList captions{"书号", "书名", "价格", "数量", "折扣", "备用1", "备用2", "备注", "包装系数", "内容简介", "序号"};
    const QString path = home_.path() + "/smart.xlsx";
    QString error;
    QVERIFY2(platform::writeXlsxTable(
                 path, "Sheet1", captions,
                 {{"9787111111111", "数据库原理", 12.5, 4, 0.6, "甲", "乙", "加急", "", "", 31},
                  {"9787222222222", "算法导论", 10.0, 2, 0.5, "", "", "", "", "", 32},
                  {"7111111111", "新书甲", 20.0, 3, QVariant(), "", "", "", 40, "一本新书", 35},
                  {"9787111111115", "新书甲", 20.0, 1, 0.7, "", "", "", "", "", 34},
                  {"9787111111111", "数据库原理", 99.0, 1, 1, "", "", "", "", "", 33},
                  {"", "", QVariant(), QVariant(), QVariant(), "", "", "", "", "", QVariant()},
                  {"9787444444444", "不读", 1.0, 1, 1, "", "", "", "", "", 37}},
                 &error),
             qPrintable(error));
    auto* w = newReceipt();
    QVERIFY(w);
    // Leaves entry mode to reach the first refusal. The insert that follows starts a bill without
    // a party for the second refusal, and setBillParty then removes that last obstacle.
    w->asCancelDS->trigger();
    // only while the bill is entered or edited
    QVERIFY(!w->excel3Click());
    QCOMPARE(ui_->last(), QString("此功能需在修改或新增状态下操作!"));
    w->acInsert->trigger();
    QVERIFY(!w->excel3Click());
    QCOMPARE(ui_->last(), QString("请选择对方单位!"));
    setBillParty(*w, "S1");

    const int before = books();
    // Starts at -1 so that a dialog that never ran, or steps that stopped early, cannot pass for a
    // real count of rows left over.
    int left = -1;
    // the steps, then the dialog is closed whatever they found
    auto steps = [&](TFpubBillFromExcel* d) {
      ui_->pushText(path);
      QVERIFY(d->btnOpenClick());
      QCOMPARE(ui_->last(), QString("打开文件成功!"));
      ui_->pushButton(BtnYes);
      QCOMPARE(d->btnReadClick(), 5);
      QVERIFY(d->btnRecogniseClick());
      QCOMPARE(flags(), QString("数据库原理:1:已有资料:0,算法导论:-:?书名有疑问的:0,新书甲:-:新:0,新书甲:-:新:0,"
                                "数据库原理:-:?价格有疑问的:0"));
      // Only row one was recognised without a question. Of the five rows, 1 goes over here and 2
      // as new books, which leaves the 2 questionable ones that btnNotDoneClick reports.
      QCOMPARE(d->btnImportKnownClick(), 1);
      ui_->pushButton(BtnYes);
      const int taken = d->btnImportNewClick();
      QVERIFY2(taken == 2, qPrintable(ui_->texts.join('|')));
      left = d->btnNotDoneClick();
    };
    // A failed QVERIFY or QCOMPARE returns only from the function it stands in. With the checks in
    // a lambda of their own, accept() still runs after a failure and excel3Click does not stay
    // blocked in the dialog.
    whenModal<TFpubBillFromExcel>([&](TFpubBillFromExcel* d) {
      steps(d);
      d->accept();
    });
    QVERIFY(w->excel3Click());
    QCOMPARE(left, 2);
    QCOMPARE(AppState().BookClipCaller, QString("PUR_LOAD"));
    // the same new book on two rows is created once
    QCOMPARE(books(), before + 1);
    // One book was added, so the highest id is the new one. It is read back because the id is not
    // known beforehand, and the expected lines below are built from it.
    const qlonglong made = db_->scalar("select max(book_id) from bas_bookinfo").toLongLong();
    // The new book takes its details from the first of its two rows: pack 40 and the description
    // come from there, and 0.65 is the default used for that row's empty discount, not the 0.7 of
    // the second row.
    QCOMPARE(db_->scalar("select isbn || '/' || in_price::float8 || '/' || pack || '/' || brief1 || '/' || remark || '/' || "
                         "goods_class || '/' || isbn_class from bas_bookinfo where book_id = ?",
                         {made})
                 .toString(),
             QString("9787111111115/0.65/40/一本新书/从excel单据导入/图书/0.不区分"));
    const BillDocument* doc = w->Document();
    QCOMPARE(doc->lineCount(), 3);
    QStringList got;
    for (int r = 0; r < 3; ++r)
      got << QStringLiteral("%1:%2:%3:%4:%5")
                 .arg(doc->lineValue(r, "BOOK_ID").toString(), doc->lineValue(r, "NUMBER").toString(),
                      Decimal::fromVariant(doc->lineValue(r, "DISCOUNT")).toString(), doc->lineValue(r, "FSTR2").toString(),
                      doc->lineValue(r, "DREMARK").toString());
    // Known books go over first, then the new ones in sheet order. Both new rows point to the one
    // created book but stay separate lines with their own quantity and discount, 3 at 0.65 and 1
    // at 0.7.
    QCOMPARE(got.join(','), QString("1:4:0.6:甲:加急,%1:3:0.65::,%1:1:0.7::").arg(made));
    // each line carries the sheet's own 序号
    QStringList seqs;
    for (int r = 0; r < 3; ++r) seqs << doc->lineValue(r, "SEQ_NO").toString();
    QCOMPARE(seqs.join(','), QString("31,35,34"));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail where order_no = ?", {w->CurBillNo}).toInt(), 3);
    // and keeps it as the stored line key (老版本序号) when saved
    QCOMPARE(db_->scalar("select string_agg(seq_no::text, ',' order by fint4) from pur_loaddetail where order_no = ?",
                         {w->CurBillNo})
                 .toString(),
             QString("31,35,34"));

    // a bad number refuses the sheet, naming file and row; the work table stays
    const QString bad = home_.path() + "/bad.xlsx";
    QVERIFY(platform::writeXlsxTable(bad, "Sheet1", {"书号", "书名", "价格"},
                                     {{"9787111111111", "数据库原理", 12.5}, {"9787555555555", "坏行", "八元"}}, &error));
    // Taken before the bad sheet is read. The row ahead of the bad one is valid, so an import that
    // wrote rows as it went would show up as a difference here.
    const QString kept = flags();
    QString message;
    TFpubBillFromExcel d;
    ui_->pushText(bad);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), -1);
    // The row number counts the caption row as 1, so the second data row is reported as 3.
    QCOMPARE(ui_->texts.at(ui_->count() - 1), QString("文件“bad.xlsx”第3行：“价格”不是数字：八元，没有导入任何行。"));
    QCOMPARE(flags(), kept);
  }

  // A price whose formula failed (#DIV/0!) refuses the sheet, naming the
  // row, whether the workbook is an .xls or an .xlsx.
  void failedPriceFormulaIsRefusedInBothFormats_data() {
    // Qt Test runs the case once for each row added here. The extension in the file name decides
    // which kind of workbook the case builds.
    QTest::addColumn<QString>("name");
    QTest::newRow("xls") << "price.xls";
    QTest::newRow("xlsx") << "price.xlsx";
  }
  void failedPriceFormulaIsRefusedInBothFormats() {
    QFETCH(QString, name);
    using namespace zandor::test::xls;
    const QString path = home_.path() + "/" + name;
    if (name.endsWith(".xls")) {
      // Cell positions count from zero, so the failed formula in row 2 here is row 3 in the
      // message expected below.
      const QVector<Cell> cells = {
          {0, 0, Cell::Text, "书号"}, {0, 1, Cell::Text, "书名"}, {0, 2, Cell::Text, "价格"},
          {1, 0, Cell::Text, "9787111111111"}, {1, 1, Cell::Text, "数据库原理"}, {1, 2, Cell::Number, {}, 12.5},
          {2, 0, Cell::Text, "9787555555555"}, {2, 1, Cell::Text, "坏行"}, {2, 2, Cell::FormulaError}};
      QVERIFY(writeFileBytes(path, compoundFile(workbookStream("Sheet1", cells))));
    } else {
      auto text = [](const char* ref, const QString& t) {
        return "<c r=\"" + QByteArray(ref) + "\" t=\"inlineStr\"><is><t>" + t.toUtf8() + "</t></is></c>";
      };
      // The sheet is written as raw XML because the price must be an error cell (t="e") with a
      // formula and the cached text #DIV/0!. That text has to appear in the refusal. The titles
      // are inline strings, so no shared string table is needed.
      QVERIFY(xlsxWithSheet(path, "<worksheet><sheetData><row r=\"1\">" + text("A1", "书号") + text("B1", "书名") +
                                      text("C1", "价格") + "</row><row r=\"2\">" + text("A2", "9787111111111") +
                                      text("B2", "数据库原理") + "<c r=\"C2\"><v>12.5</v></c></row><row r=\"3\">" +
                                      text("A3", "9787555555555") + text("B3", "坏行") +
                                      "<c r=\"C3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row></sheetData></worksheet>"));
    }
    TFpubBillFromExcel d;
    ui_->pushText(path);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), -1);
    QCOMPARE(ui_->last(), QString("文件“%1”第3行：“价格”不是数字：#DIV/0!，没有导入任何行。").arg(name));
  }

  // Steps run again hand nothing over twice; a single row without a book
  // of its own is refused (not given the book made last); the work table is
  // the workstation's own.
  void stepsRunTwiceAndTheWorkTableOfTheRun() {
    const QString path = home_.path() + "/twice.xlsx";
    QString error;
    QVERIFY(platform::writeXlsxTable(path, "Sheet1", {"书号", "书名", "价格", "数量"},
                                     {{"9787111111111", "数据库原理", 12.5, 4},
                                      {"9787222222222", "算法导论", 10.0, 2},
                                      {"9787111111115", "新书甲", 20.0, 3}},
                                     &error));
    auto* w = newReceipt();
    QVERIFY(w);
    // Three states: -1 if the dialog never got this far, 0 for refused, 1 for handed over.
    int single = -1;
    whenModal<TFpubBillFromExcel>([&](TFpubBillFromExcel* d) {
      ui_->pushText(path);
      QVERIFY(d->btnOpenClick());
      ui_->pushButton(BtnYes);
      QCOMPARE(d->btnReadClick(), 3);
      QVERIFY(d->btnRecogniseClick());
      QCOMPARE(d->btnImportKnownClick(), 1);
      QCOMPARE(d->btnImportKnownClick(), 0);
      ui_->pushButton(BtnYes);
      QCOMPARE(d->btnImportNewClick(), 1);
      // Listing all rows brings the ones already handed over back into the grid. The next import
      // must still return 0, so what counts is the row's stored mark and not whether it is shown.
      d->ShowRows(ExcelRowFilter::All);
      QCOMPARE(d->btnImportKnownClick(), 0);
      // the questionable row has no book of its own
      d->gridRows->setCurrentCell(1, 0);
      // Clears earlier messages so that the comparison below proves the refusal is the only thing
      // said.
      ui_->clear();
      single = d->btnImportSingleClick() ? 1 : 0;
      QCOMPARE(ui_->texts, QStringList{"此行还没有内部序号，请先获取内部序号或导入新的图书资料。"});
      d->accept();
    });
    QVERIFY(w->excel3Click());
    QCOMPARE(single, 0);
    // One known and one new book went over. The questionable row and the repeated clicks added
    // nothing.
    QCOMPARE(w->Document()->lineCount(), 2);
    const QString mine = flags();
    QVERIFY(mine.endsWith(":新:1"));

    // another workstation reads its own sheet meanwhile: this one's rows stay
    QSqlDatabase other = db_->openExtra("station2");
    const QString path2 = home_.path() + "/other.xlsx";
    QVERIFY(platform::writeXlsxTable(path2, "Sheet1", {"书号", "书名", "价格"}, {{"9787999999999", "别人的", 1.0}},
                                     &error));
    QCOMPARE(readSheetToWorkTable(path2, &error, other), 1);
    QCOMPARE(excelRowIds(ExcelRowFilter::All, other).size(), 1);
    QCOMPARE(flags(), mine);
  }

  void sheetWithoutColumnsTakesDefaults() {
    const QString path = home_.path() + "/few.xlsx";
    QString error;
    // The middle row is blank, so reading stops after 甲 and 乙 is not taken, which gives a count of
    // 1.
    QVERIFY(platform::writeXlsxTable(path, "Sheet1", {"书名", "价格", "数量"},
                                     {{"甲", 5.0, 2}, {"", QVariant(), QVariant()}, {"乙", 6.0, 1}}, &error));
    TFpubBillFromExcel d;
    ui_->pushText(path);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), 1);
    // With no such columns in the sheet, the ISBN becomes the text 没有书号, the discount 0.65 and the
    // book id 0. The quantity 2 is the sheet's own.
    QCOMPARE(db_->scalar("select isbn || '/' || discount::float8 || '/' || book_id || '/' || number from temp_fromexcel")
                 .toString(),
             QString("没有书号/0.65/0/2"));
    // No to the question changes nothing
    ui_->pushButton(BtnNo);
    // The file chosen earlier is still set, so no second open is needed. A declined question
    // returns -1, the same as a refused sheet, and not 0.
    QCOMPARE(d.btnReadClick(), -1);
    QCOMPARE(db_->scalar("select count(*) from temp_fromexcel").toInt(), 1);
  }

  // Questionable rows settled one by one through the dialog and then in
  // batches; the newest matching book wins a price question.
  void questionableRowsAreSettled() {
    // Shares ISBN and title with book 1 but has a higher id and another price. The sheet's 99
    // matches neither, so the row becomes a price question with two candidates.
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, allowuse) "
                      "values (5, '9787111111111', '数据库原理', 15, '01', 1)"));
    const QString path = home_.path() + "/questions.xlsx";
    QString error;
    QVERIFY(platform::writeXlsxTable(path, "Sheet1", {"书号", "书名", "价格", "数量", "折扣"},
                                     {{"9787222222222", "算法导论", 10.0, 2, 0.5},
                                      {"9787111111111", "数据库原理", 99.0, 3, 0.6},
                                      {"9787999999999", "算法", 10.0, 1, 0.5},
                                      {"9787888888888", "全新", 5.0, 1, 0.5}},
                                     &error));
    TFpubBillFromExcel d;
    ui_->pushText(path);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), 4);
    QVERIFY(d.btnRecogniseClick());
    QCOMPARE(flags(), QString("算法导论:-:?书名有疑问的:0,数据库原理:-:?价格有疑问的:0,算法:-:?ISBN有疑问的:0,全新:-:新:0"));
    QVERIFY(d.btnQuery->isEnabled() && d.btnTemplate->isEnabled());

    // the first row takes the catalogue book of its ISBN
    d.gridRows->setCurrentCell(0, 1);
    whenModal<TFpubBillFromExcelQuybook>([&](TFpubBillFromExcelQuybook* q) {
      QCOMPARE(q->Books()->rowCount(), 1);
      QCOMPARE(q->edtIsbn->text(), QString("9787222222222"));
      ui_->clear();
      ui_->pushButton(BtnYes);
      QVERIFY(q->btnTakeClick());
      QCOMPARE(ui_->texts, (QStringList{"确认替换吗?", "替换已完成！"}));
      // The dialog is rejected, yet the replacement holds and btnQueryClick still returns true:
      // each action is written to the work table at once, not when the dialog closes.
      q->reject();
    });
    QVERIFY(d.btnQueryClick());
    // the third is declared new; a No changes nothing
    d.gridRows->setCurrentCell(2, 1);
    whenModal<TFpubBillFromExcelQuybook>([&](TFpubBillFromExcelQuybook* q) {
      ui_->pushButton(BtnNo);
      QVERIFY(!q->btnMarkNewClick());
      ui_->pushButton(BtnYes);
      QVERIFY(q->btnMarkNewClick());
      q->reject();
    });
    QVERIFY(d.btnQueryClick());
    QCOMPARE(flags(), QString("算法:2:已有资料:0,数据库原理:-:?价格有疑问的:0,算法:-:新:0,全新:-:新:0"));
    // the grid shows the settled rows
    QCOMPARE(d.gridRows->item(0, 1)->text(), QString("算法"));

    // a question nothing answers, and a flag no rule reads, are closed as
    // known without a book (the hand-over passes them by); nothing is left
    // for the batch of new books
    QVERIFY(db_->exec("update temp_fromexcel set tempflag = '?ISBN有疑问的' where book_name = '全新'"));
    // The tempflag condition is needed because the first row took over the catalogue title and is
    // now called 算法 too. Without it, that settled row would be changed as well.
    QVERIFY(db_->exec("update temp_fromexcel set tempflag = '?其它' where book_name = '算法' and tempflag = '新'"));
    TFpubBillFromExcelQuybook q;
    ui_->pushButton(BtnYes);
    // Three rows are closed, but only the price question gains a book. The first row was already
    // known and is not counted.
    QCOMPARE(q.btnBatchKnownClick(), 3);
    QCOMPARE(ui_->last(), QString("已完成!共3条处理为已有资料。"));
    // Book 5 wins over book 1, and its price 15 replaces the sheet's 99, while quantity 3 and
    // discount 0.6 stay as the sheet gave them.
    QCOMPARE(db_->scalar("select book_id || '/' || price::float8 || '/' || number || '/' || discount::float8 "
                         "from temp_fromexcel where book_name = '数据库原理'")
                 .toString(),
             QString("5/15/3/0.6"));
    ui_->pushButton(BtnYes);
    QCOMPARE(q.btnBatchNewClick(), 0);
    QCOMPARE(flags(), QString("算法:2:已有资料:0,数据库原理:5:已有资料:0,算法:-:已有资料:0,全新:-:已有资料:0"));
    // ISBNs from the catalogue by exact title and price; a row without one
    // is left without an ISBN
    ui_->pushButton(BtnYes);
    // Only rows whose ISBN changes are counted. The first two already have the right one; the
    // third gets 9787222222222 and the fourth loses its own. The trailing comma in the expected
    // text shows an empty string, as a null would be skipped by string_agg.
    QCOMPARE(q.btnBatchIsbnClick(), 2);
    QCOMPARE(db_->scalar("select string_agg(isbn, ',' order by self_addid) from temp_fromexcel").toString(),
             QString("9787222222222,9787111111111,9787222222222,"));

    // run from the import window, a batch lists the rows it changed there
    QVERIFY(db_->exec("update temp_fromexcel set isbn = '9787000000000' where book_name in ('数据库原理', '全新')"));
    // The ISBNs were changed by SQL behind the window's back, so the grid is reloaded before a row
    // is chosen.
    d.ShowRows(ExcelRowFilter::All);
    d.gridRows->setCurrentCell(1, 1);
    whenModal<TFpubBillFromExcelQuybook>([&](TFpubBillFromExcelQuybook* dlg) {
      ui_->pushButton(BtnYes);
      QCOMPARE(dlg->btnBatchIsbnClick(), 2);
      dlg->reject();
    });
    QVERIFY(d.btnQueryClick());
    // The window held four rows before the batch. Afterwards it lists the two whose ISBN changed,
    // including 全新, which ended up without one.
    QCOMPARE(d.gridRows->rowCount(), 2);
    QCOMPARE(d.gridRows->item(0, 1)->text() + "," + d.gridRows->item(1, 1)->text(), QString("数据库原理,全新"));
  }

  // The corrected cell reaches the work table; a price that is no number
  // is refused and the cell shows the stored value again.
  void workTableGridIsCorrectedInPlace() {
    const QString path = home_.path() + "/edit.xlsx";
    QString error;
    QVERIFY(platform::writeXlsxTable(path, "Sheet1", {"书号", "书名", "价格"}, {{"9787555555555", "错名", 3.0}}, &error));
    TFpubBillFromExcel d;
    ui_->pushText(path);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), 1);
    // Kept as displayed, so the check after the refusal does not depend on how the grid formats
    // prices.
    const QString shownPrice = d.gridRows->item(0, 3)->text();
    // Setting the text of a grid item triggers the same change handling as typing in the cell.
    // Columns 1, 3 and 6 are title, price and book id, as the query below confirms.
    d.gridRows->item(0, 1)->setText("对名");
    d.gridRows->item(0, 6)->setText("2");
    ui_->clear();
    d.gridRows->item(0, 3)->setText("八元");
    QCOMPARE(ui_->texts, QStringList{"请输入数字！"});
    QCOMPARE(d.gridRows->item(0, 3)->text(), shownPrice);
    QCOMPARE(db_->scalar("select book_name || '/' || book_id || '/' || price::float8 from temp_fromexcel").toString(),
             QString("对名/2/3"));
    // the key and the flags are not the operator's to type
    QVERIFY(!(d.gridRows->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(!(d.gridRows->item(0, 7)->flags() & Qt::ItemIsEditable));
  }

  // The lower grid's navigator adds a row to fill in and removes the
  // current one (asked first; "no" keeps it).
  void workTableRowsAddedAndRemovedThroughTheNavigator() {
    const QString path = home_.path() + "/nav.xlsx";
    QString error;
    QVERIFY(platform::writeXlsxTable(path, "Sheet1", {"书号", "书名", "价格"},
                                     {{"9787555555555", "一", 3.0}, {"9787666666666", "二", 1250.0}}, &error));
    TFpubBillFromExcel d;
    // A widget counts as visible only once its window is shown, so the check on the Insert button
    // needs this call.
    d.show();
    ui_->pushText(path);
    QVERIFY(d.btnOpenClick());
    ui_->pushButton(BtnYes);
    QCOMPARE(d.btnReadClick(), 2);
    QVERIFY(d.Navigator->button(TRecordNavigator::Insert)->isVisible());
    d.Navigator->click(TRecordNavigator::Insert);
    QCOMPARE(d.gridRows->rowCount(), 3);
    QCOMPARE(d.gridRows->currentRow(), 2);
    // the title typed into the editor the insert opened, and posted
    auto* title = qobject_cast<QLineEdit*>(d.gridRows->indexWidget(d.gridRows->currentIndex()));
    QVERIFY(title);
    QVERIFY(d.Navigator->button(TRecordNavigator::Post)->isEnabled());
    title->setText("三");
    d.Navigator->click(TRecordNavigator::Post);
    QVERIFY(!d.gridRows->indexWidget(d.gridRows->currentIndex()));  // the editor is closed
    QCOMPARE(d.gridRows->item(2, 1)->text(), QString("三"));
    d.gridRows->item(2, 3)->setText("1000");
    // tempflag1 is not wrapped in coalesce, so the added row appears only if it was given the 0
    // that imported rows have.
    QCOMPARE(db_->scalar("select string_agg(book_name || ':' || price::float8 || ':' || tempflag1, ',' "
                         "order by self_addid) from temp_fromexcel").toString(),
             QString("一:3:0,二:1250:0,三:1000:0"));

    d.gridRows->setCurrentCell(1, 0);
    ui_->clear();
    // The answer No must leave all three rows. The same click with Yes then removes the current
    // row, 二, and the grid closes up so that 三 moves to index 1.
    ui_->pushButton(BtnNo);
    d.Navigator->click(TRecordNavigator::Delete);
    QCOMPARE(ui_->texts, QStringList{"是否删除当前记录？"});
    QCOMPARE(db_->scalar("select count(*) from temp_fromexcel").toInt(), 3);
    ui_->pushButton(BtnYes);
    d.Navigator->click(TRecordNavigator::Delete);
    QCOMPARE(db_->scalar("select string_agg(book_name, ',' order by self_addid) from temp_fromexcel").toString(),
             QString("一,三"));
    QCOMPARE(d.gridRows->rowCount(), 2);
    QCOMPARE(d.gridRows->item(1, 1)->text(), QString("三"));
  }

  // The three templates, read back by the import; a folder that cannot be
  // written leaves no file.
  void templatesAreWrittenAndReadBack() {
    TFpubBillFromexcelMode m;
    // The case does not create this folder itself, so writing the first template has to.
    m.Folder = home_.path() + "/导出";
    // Each number is the template's column count. The caption 内部序号 is expected in the last column,
    // at index count minus one.
    const QList<QPair<ExcelTemplate, int>> kinds{
        {ExcelTemplate::Smart, 21}, {ExcelTemplate::Full, 33}, {ExcelTemplate::Plain, 16}};
    for (const auto& [kind, columns] : kinds) {
      ui_->clear();
      QVERIFY(m.WriteTemplate(kind));
      const QString file = m.Folder + "/" + excelTemplateFileName(kind);
      QCOMPARE(ui_->texts, QStringList{"已输出到：" + file});
      platform::SheetData sheet;
      QString error;
      QVERIFY2(platform::readWorkbookSheet(file, "sheet1", sheet, &error), qPrintable(error));
      QCOMPARE(sheet.rowCount(), 3);
      QCOMPARE(platform::cellText(sheet.cell(0, columns - 1)), QString("内部序号"));
      // Three sheet rows are the captions plus two samples, hence 2. The query below sees just
      // those two on each pass, so reading a sheet replaces the earlier rows instead of adding to
      // them.
      QCOMPARE(readSheetToWorkTable(file, &error), 2);
      QCOMPARE(db_->scalar("select string_agg(isbn || ':' || book_name || ':' || price::float8 || ':' || "
                           "number || ':' || discount::float8, ',' order by self_addid) from temp_fromexcel")
                   .toString(),
               QString("9787500000017:城市里的树:37:1:0.25,9787500000024:海边的灯塔:43:1:0.25"));
    }
    // the folder is a file: nothing is written, the clerk is told
    QFile blocker(home_.path() + "/占用");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m.Folder = blocker.fileName();
    ui_->clear();
    QVERIFY(!m.WriteTemplate(ExcelTemplate::Smart));
    QVERIFY(ui_->last().startsWith("导出excel失败："));
  }
};

QTEST_MAIN(TstSmartImport)
#include "tst_smart_import.moc"
