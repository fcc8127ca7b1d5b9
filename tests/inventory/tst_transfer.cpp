/*
 * Drives the transfer window, and the windows that work with its bills, as a clerk would, then
 * compares the database with figures worked out by hand. Before a test, init() puts ten copies of
 * books 1, 2 and 3 into warehouse 1 and opens the window held in w_. startTransfer() then types a
 * bill, the test saves it, and stocks() reads back what every warehouse holds. Messages gather in
 * ui_->texts, so a test clears that list before a step whose exact messages it compares. cleanup()
 * closes the window again, including after a test that stopped halfway.
 */
#include <QSqlRecord>
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "documents/BillPrinting.h"
#include "documents/DocumentForms.h"
#include "platform/report/ReportEngine.h"
#include "documents/PubOrderSel.h"
#include "inventory/INV_EXCHFrm.h"
#include "purchasing/PUR_RejectFrm.h"
#include "reports/PubFindExch.h"
#include "inventory/InventoryForms.h"
#include "inventory/TransferRules.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;
using namespace zandor::inventory;

// Transfers through the real window: stock leaves the out-warehouse and
// enters the in-warehouse when the transfer is saved, follows a modify, and
// stays exact when two workstations move the same book at once.
class TstTransfer : public BillTestBase {
  Q_OBJECT
  std::unique_ptr<TINV_EXCHFrm> w_;

  int stock(int book, int lib) {
    return scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ? and lib_no = ?", {book, lib}).toInt();
  }
  // Builds one line of book@warehouse=quantity entries, sorted by book and then warehouse, so a
  // single compare checks the whole stock: "1@1=7 1@2=3" is seven of book 1 in warehouse 1 and
  // three in warehouse 2. Rows at zero are left out, so an emptied warehouse vanishes from the
  // string, while negative stock would still show.
  QString stocks() {
    return scalar("select string_agg(book_id || '@' || lib_no || '=' || lib, ' ' order by book_id, lib_no) "
                  "from inv_libup where lib <> 0").toString();
  }
  // Selects the entry with this exact text. If the list lacks it, the index one past the end
  // deselects the current entry and the text is typed in, so the box must be editable for that
  // case.
  static void pick(QComboBox* box, const QString& v) {
    const int i = box->findText(v);
    box->setCurrentIndex(i >= 0 ? i : box->count());
    if (i < 0) box->setEditText(v);
  }
  // 新增, the warehouses, then (book, quantity) lines typed into the grid
  void startTransfer(const QString& out, const QString& in, const QList<QPair<int, int>>& lines) {
    w_->acInsert->trigger();
    QCOMPARE(w_->BillState(), EditState::Insert);
    pick(w_->DBcbxOutlibno, out);
    pick(w_->DBcbxLibno, in);
    for (const auto& [book, qty] : lines) {
      // The line is added with quantity 1 and then overwritten through column 5, the quantity
      // column, which goes through the same setData as typing in the grid. The new line is taken
      // to be the last one, hence lineCount() - 1.
      QVERIFY(w_->AddBookLine(book, 1));
      BillDocument* doc = w_->Document();
      QVERIFY(doc->setData(doc->index(doc->lineCount() - 1, 5), QString::number(qty)));
    }
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  // Qt runs this before every test function, and again for every row of a _data table, so each
  // starts from the same stock.
  void init() {
    startCase();
    logInAdmin(true);
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二号库', '01'), (3, '三号库', '01') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "values (3, '9787333333333', '编译原理', '高教', 20, '01') on conflict do nothing"));
    // The expected strings in the tests rest on this ten; changing it means recomputing them all.
    for (int b : {1, 2, 3}) QVERIFY(putInStock(*db_, b, 10));
    w_ = openOwned<TINV_EXCHFrm>();
  }
  // A bill still being edited is cancelled before its window goes, and the window goes before
  // endCase(). The null check is needed because queryFindsAndOpensTransfers() resets w_ itself.
  void cleanup() {
    if (w_ && w_->BillState() != EditState::Browse) w_->Document()->cancel();
    w_.reset();
    endCase();
  }

  void threeBooksMoveAndModifyGivesBack() {
    startTransfer("1", "2", {{1, 3}, {2, 4}, {3, 5}});
    QVERIFY2(w_->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    const QString no = w_->CurBillNo;
    // Warehouse 1 falls by what warehouse 2 gains: 10 - 3, 10 - 4 and 10 - 5 leave 7, 6 and 5.
    QCOMPARE(stocks(), QString("1@1=7 1@2=3 2@1=6 2@2=4 3@1=5 3@2=5"));
    QCOMPARE(scalar("select string_agg(book_id || ':' || outlib_no || '>' || inlib_no || ':' || fint1, ',' order by seq_no) "
                    "from inv_exchdetail where order_no = ?", {no}).toString(),
             QString("1:1>2:1,2:1>2:1,3:1>2:1"));
    QCOMPARE(ui_->texts, QStringList());

    // modify: one quantity changed, one line removed, the in-warehouse moved to 3
    w_->acEdit->trigger();
    QCOMPARE(w_->BillState(), EditState::Modify);
    BillDocument* doc = w_->Document();
    QVERIFY(doc->setData(doc->index(0, 5), "1"));
    // Row 1 is book 2, since rows count from zero and follow the order typed.
    doc->removeLine(1);
    pick(w_->DBcbxLibno, "3");
    QVERIFY2(w_->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    // The old quantities are taken back before the new ones count. Book 1 now moves 1 instead of
    // 3, so 9 stay; book 2 is back at 10; book 3 still moves 5, but to warehouse 3. Nothing is
    // left in warehouse 2, so it drops out of the string.
    QCOMPARE(stocks(), QString("1@1=9 1@3=1 2@1=10 3@1=5 3@3=5"));
    QCOMPARE(scalar("select inlib_no || '/' || lib_no from inv_exchmaster where order_no = ?", {no}).toString(),
             QString("3/3"));

    // the lines deleted give everything back
    QVERIFY(db_->exec("delete from inv_exchdetail where order_no = ?", {no}));
    // The rows were deleted by plain SQL with the window taking no part, so stock follows the
    // detail rows in the database itself.
    QCOMPARE(stocks(), QString("1@1=10 2@1=10 3@1=10"));
  }

  void refusedTransfersSaveNothing_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("message");
    QTest::newRow("same warehouse") << "1" << "1" << "请更换仓库!";
    QTest::newRow("unknown warehouse") << "9" << "2" << "无法取得仓库资料";
  }
  void refusedTransfersSaveNothing() {
    QFETCH(QString, out);
    QFETCH(QString, in);
    QFETCH(QString, message);
    // Starts from a valid transfer and then spoils only the warehouses, so the refusal can come
    // from nothing else.
    startTransfer("1", "2", {{1, 3}});
    pick(w_->DBcbxLibno, in);
    // a warehouse the box does not list arrives as the bill's value
    w_->Document()->setHeaderValue("OUTLIB_NO", out.toInt());
    QVERIFY(!w_->acSaveExecute());
    QCOMPARE(ui_->last(), message);
    QCOMPARE(scalar("select count(*) from inv_exchmaster").toInt(), 0);
    QCOMPARE(stocks(), QString("1@1=10 2@1=10 3@1=10"));
    // the clerk's lines stay, and a corrected save writes them
    QCOMPARE(w_->BillState(), EditState::Insert);
    QCOMPARE(w_->Document()->lineCount(), 1);
    // Both boxes are set again because either data row may have spoiled one: the first row the
    // in-warehouse, the second the out-warehouse.
    pick(w_->DBcbxOutlibno, "1");
    pick(w_->DBcbxLibno, "2");
    QVERIFY2(w_->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(stocks(), QString("1@1=7 1@2=3 2@1=10 3@1=10"));
  }

  void stockWarningAndOtherSideNumber() {
    startTransfer("1", "2", {{1, 3}});
    BillDocument* doc = w_->Document();
    // 11 is one more than the ten on hand. The shortage gives a warning and does not refuse the
    // entry.
    QVERIFY(doc->setData(doc->index(0, 5), "11"));
    QCOMPARE(ui_->texts, QStringList{"库存不足,请注意!"});
    // the quantity stays as typed
    QCOMPARE(doc->lineValue(0, "NUMBER").toInt(), 11);
    ui_->clear();
    // The setting is changed while the window stays open, and the next edit already obeys it: 12
    // brings no message and the bill can be saved although only ten are there.
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('libnoalarm', 'yes') "
                      "on conflict (key1) do update set value1 = 'yes'"));
    QVERIFY(doc->setData(doc->index(0, 5), "12"));
    QCOMPARE(ui_->texts, QStringList());
    QVERIFY2(w_->acSaveExecute(), qPrintable(ui_->texts.join('|')));

    // No where clause is needed, as the table holds just the bill saved above.
    QVERIFY(db_->exec("update inv_exchmaster set resp_no = 'X-7'"));
    w_->acInsert->trigger();
    typeInto(w_->DBEdtRespNo, "X-7");
    // The check for a number already used runs on editingFinished, which is emitted here by hand.
    // It only warns: the typed number stays in the header.
    Q_EMIT w_->DBEdtRespNo->editingFinished();
    QCOMPARE(ui_->last(), QString("请注意，此对方单号已存在，请留意此单据已录入过!"));
    QCOMPARE(w_->Document()->header().str("RESP_NO"), QString("X-7"));
  }

  void onlyTheOperatorOrTheAdministratorModifies() {
    startTransfer("1", "2", {{1, 1}});
    QVERIFY2(w_->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, pass, store_no) values "
                      "('02', '张三', 'x', '01') on conflict do nothing"));
    // The operator gets the right to modify transfers, so the refusal below comes from the bill
    // having been made by someone else, not from a missing right.
    grant("02", "INV_EXCH_MODI");
    AppState().OperatorID = "02";
    AppState().OperatorName = "张三";
    // The window is opened anew after AppState has changed, so that it starts under the second
    // operator.
    w_ = openOwned<TINV_EXCHFrm>();
    w_->acEdit->trigger();
    QCOMPARE(w_->BillState(), EditState::Browse);
    QCOMPARE(ui_->last(), QString("只有开单人本人和管理员才能修改此调拨单！"));
  }

  // Another workstation saves a transfer of book 1 and holds its
  // transaction open while this window saves one of the same book: the
  // second save waits on the book, and both quantities arrive.
  void twoWorkstationsTransferTheSameBook() {
    // The other session inserts its bill, then takes advisory lock 4343 as a signal that its rows
    // are written but not committed. It then loops until some session waits on a lock, or 60
    // seconds pass so that a failure cannot hang the run. clock_timestamp() is needed there
    // because now() stands still within a transaction.
    RacingSession other(*db_, {"insert into inv_exchmaster (order_no, outlib_no, inlib_no, store_no, order_date) "
                               "values ('OTHER', 1, 2, '01', getdate())",
                               "insert into inv_exchdetail (order_no, seq_no, book_id, number, price, discount) "
                               "values ('OTHER', 1, 1, 4, 12.5, 0.6)",
                               "do $$ declare t0 timestamp := clock_timestamp(); begin "
                               "  perform pg_advisory_xact_lock(4343); "
                               "  loop exit when " LOCK_WAITS_HERE " >= 1 "
                               "              or clock_timestamp() > t0 + interval '60 s'; end loop; end $$"});
    QVERIFY(other.waitUntilHolding(4343));
    // Book 2 comes first and is free; the save then meets book 1, which the other transaction
    // holds.
    startTransfer("1", "2", {{2, 2}, {1, 3}});
    QVERIFY2(w_->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(other.finish(), QString());
    // Book 1 loses 4 to the other session and 3 to this one: 10 - 7 = 3 stay and 7 arrive. A lost
    // update would show 6 or 7 staying instead.
    QCOMPARE(stocks(), QString("1@1=3 1@2=7 2@1=8 2@2=2 3@1=10"));
    // Book 1 has no stock in warehouse 2 beforehand, so both sessions may try to create its row
    // there. The pair must end as one row per book, warehouse and store.
    QCOMPARE(scalar("select count(*) from (select 1 from inv_libup group by book_id, lib_no, store_no "
                    "having count(*) > 1) d").toInt(), 0);
  }

  // 调转调 keeps the source's in-warehouse on both sides (saving it is
  // refused until one is changed); 进转调 starts from warehouse 1 with the
  // receipt mode.
  void conversionsStartATransferWithTheSourceLines() {
    startTransfer("1", "2", {{1, 3}, {2, 4}});
    QVERIFY(w_->acSaveExecute());
    const QString source = w_->CurBillNo;
    ui_->clear();
    QVERIFY(w_->acCopyBillExecute(source));
    QCOMPARE(ui_->texts, QStringList{"请更换仓库!"});
    BillDocument* doc = w_->Document();
    QCOMPARE(doc->header().str("OUTLIB_NO") + ">" + doc->header().str("INLIB_NO"), QString("2>2"));
    QCOMPARE(doc->lineCount(), 2);
    // Packs book and quantity into one number: book 2 times 100 plus quantity 4 is 204.
    QCOMPARE(doc->lineValue(1, "BOOK_ID").toInt() * 100 + doc->lineValue(1, "NUMBER").toInt(), 204);
    QVERIFY(!w_->acSaveExecute());
    pick(w_->DBcbxLibno, "3");
    QVERIFY(w_->acSaveExecute());
    // The copy moves 3 and 4 on from warehouse 2 to 3, which empties warehouse 2 again.
    QCOMPARE(stocks(), QString("1@1=7 1@3=3 2@1=6 2@3=4 3@1=10"));

    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values ('R1', 'L', 'S1', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                      "values ('R1', 1, 3, 2, 20, 0.5, 1)"));
    ui_->clear();
    QVERIFY(w_->acPurLtoExchExecute("R1"));
    QCOMPARE(ui_->texts, QStringList{"请注意更换仓库!"});
    QCOMPARE(w_->Document()->header().str("MODE_ID"), QString("进货调拨"));
    QCOMPARE(w_->Document()->lineValue(0, "DISCOUNT").toString().toDouble(), 0.5);
    // a conversion only from a bill shown for browsing
    QVERIFY(!w_->acCopyBill->isEnabled());
    ui_->clear();
    // The action is disabled while the new bill is unsaved, but code can still call the method
    // directly, so the method must refuse by itself.
    runValidated([&] { w_->acCopyBillExecute(source); });
    QCOMPARE(ui_->last(), QString("请先将当前单据存盘或取消"));
  }

  // A transfer sent to another site as a file: the receiving bill takes the
  // lines, a book it lacks is made under the sender's id, a book it knows
  // under another ISBN is warned about, and the file name gives the other
  // side's number.
  void exchangeFileCarriesTheBooks() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "values (50, '9787555555555', '外来书', '外社', 30, '01')"));
    startTransfer("1", "2", {{1, 3}, {50, 2}});
    QVERIFY(w_->acSaveExecute());
    QTemporaryDir out;
    ui_->clear();
    QVERIFY(w_->btnOutClick(out.path()));
    const QString file = exchangeFileName(out.path(), "01", w_->CurBillNo);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(ui_->texts, QStringList{"导出成功！"});
    // editing refuses an export, browsing an import
    QVERIFY(!w_->btnInClick(file));
    QCOMPARE(ui_->last(), QString("调拨单只能在新增,修改状态下导入！"));

    // the receiving site: book 50 unknown, book 1 known under another ISBN
    QVERIFY(db_->exec("delete from inv_exchdetail"));
    QVERIFY(db_->exec("delete from inv_exchmaster"));
    // The detail rows go before this, because deleting them still moves stock and so touches the
    // stock rows of book 50.
    QVERIFY(db_->exec("delete from inv_libup where book_id = 50"));
    QVERIFY(db_->exec("delete from bas_bookinfo where book_id = 50"));
    QVERIFY(db_->exec("update bas_bookinfo set isbn = '9787000000001' where book_id = 1"));
    w_->acInsert->trigger();
    QVERIFY(!w_->btnOutClick(out.path()));
    QCOMPARE(ui_->last(), QString("调拨单只能在浏览状态下导出！"));
    pick(w_->DBcbxLibno, "2");
    ui_->clear();
    QVERIFY(w_->btnInClick(file));
    QCOMPARE(ui_->texts, QStringList{"请注意图书:数据库原理,内部序号:1有改变"});
    // The other side's number is the file name without its first five characters.
    QCOMPARE(w_->Document()->header().str("RESP_NO"), QFileInfo(file).fileName().mid(5));
    QCOMPARE(scalar("select book_name from bas_bookinfo where book_id = 50").toString(), QString("外来书"));
    QVERIFY(w_->acSaveExecute());
    QCOMPARE(scalar("select string_agg(book_id || ':' || number, ',' order by seq_no) from inv_exchdetail").toString(),
             QString("1:3,50:2"));

    // a file whose name lacks the marker clears the other side's number
    const QString renamed = out.path() + "/other.ddt";
    QVERIFY(QFile::copy(file, renamed));
    w_->acInsert->trigger();
    QVERIFY(w_->btnInClick(renamed));
    QVERIFY(w_->Document()->header().isNull("RESP_NO"));
  }

  // The shipped template prints the transfer with its warehouses; a real
  // print counts once.
  void printsWithItsTemplate() {
    AppState().AppPath = home_.path() + "/";
    QVERIFY(InstallShippedTemplates(templateFolder()) >= 0);
    QVERIFY(QFile::exists(templateFolder() + "/调拨单1.rmf"));
    startTransfer("1", "2", {{1, 3}});
    QVERIFY(w_->acSaveExecute());
    QStringList drawn;
    // Replaces the printer with a PDF export. Answering Printed makes the window count the print,
    // which print_num shows below. The lambda holds references to locals of this test, so the
    // output must be reset before they go out of scope.
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      const QString pdf = home_.path() + "/t.pdf";
      drawn << (e.exportPdf(pdf, &err) ? QString("ok") : err);
      return platform::PrintResult::Printed;
    });
    w_->acPrint->trigger();
    setReportOutput(nullptr);
    QCOMPARE(drawn, QStringList{"ok"});
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(scalar("select print_num from inv_exchmaster").toInt(), 1);
  }

  // The purchase return's 调转退 takes a saved transfer's lines.
  void transferBecomesAReturnToSupplier() {
    startTransfer("1", "2", {{1, 3}, {2, 4}});
    QVERIFY(w_->acSaveExecute());
    const QString no = w_->CurBillNo;
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('1', '调拨', 1) on conflict do nothing"));
    registerDocumentForms();
    auto ret = openOwned<TPUR_RejectFrm>();
    QVERIFY(ret->acPurRtoExch->isEnabled());
    QVERIFY(ConvertSourceBillNo(*ret, conversion::kTransferToReturn, no));
    QCOMPARE(ret->Document()->lineCount(), 2);
    // Book 1 times 10 plus book 2 gives 12, which also proves the order of the lines.
    QCOMPARE(ret->Document()->lineValue(0, "BOOK_ID").toInt() * 10 + ret->Document()->lineValue(1, "BOOK_ID").toInt(), 12);
    ret->Document()->cancel();
  }

  // The query finds transfers by their boxes, the to-date takes its whole
  // day, and a double click opens the transfer in its window.
  void queryFindsAndOpensTransfers() {
    startTransfer("1", "2", {{1, 1}, {2, 2}});
    QVERIFY(w_->acSaveExecute());
    const QString first = w_->CurBillNo;
    startTransfer("1", "3", {{3, 1}});
    QVERIFY(w_->acSaveExecute());
    const QString second = w_->CurBillNo;
    QVERIFY(db_->exec("update inv_exchmaster set order_date = current_date + time '23:59:30', remark = '100%' "
                      "where order_no = ?", {second}));
    // Closing the first window here means that FindForm() below can only find the one opened by
    // the query.
    w_.reset();
    registerInventoryForms();
    auto q = openOwned<TF_PubFindExch>();
    auto grid = [&] { return q->PageControl1->currentIndex() == 1 ? q->DBGridEh2 : q->DBGridEh1; };
    auto shown = [&](int row, const char* field) {
      reports::ReportTableModel* m = grid()->model();
      return m->data(m->index(row, m->columnOf(field)), Qt::DisplayRole).toString();
    };
    // Runs the query and joins the bill numbers in grid order. On the detail page each is followed
    // by its amount. A failed query gives "error", so it cannot be mistaken for an empty result.
    auto found = [&] {
      if (!q->btnQryClick()) return QString("error");
      QStringList nos;
      for (int r = 0; r < grid()->model()->rowCount(); ++r)
        nos << shown(r, "ORDER_NO") + (q->PageControl1->currentIndex() == 1 ? ":" + shown(r, "MONEY_M") : QString());
      return nos.join(",");
    };
    auto captions = [&] {
      QStringList c;
      for (int i = 0; i < grid()->model()->columnCount(); ++i)
        c << grid()->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
      return c.join(",");
    };
    auto footer = [&](const char* field) { return grid()->model()->footerText(grid()->model()->columnOf(field)); };
    QCOMPARE(found(), first + "," + second);
    // the list page shows its captions, not the table's columns, and sums
    // its figures below
    QCOMPARE(captions(), QString("单号,调入仓号,调出仓号,开单时间,对方单号,备注,数量合计,总金额,总实收金额,明细合计,操作员,分部"));
    // The first bill has 1 + 2 copies on two lines, the second 1 copy on one line: 4 copies and 3
    // lines.
    QCOMPARE(footer("BOOK_SUM"), QString("4"));
    QCOMPARE(footer("REC_NUM"), QString("3"));
    QCOMPARE(footer("MONEY_M"), scalar("select to_char(sum(money_m), 'FM999990.00') from inv_exchmaster").toString());
    q->cbxInLib->setCurrentText("3");
    QCOMPARE(found(), second);
    q->cbxInLib->setCurrentText("");
    q->edtRemark->setText("%");  // a percent sign is a character, not a wildcard
    QCOMPARE(found(), second);
    q->edtRemark->clear();
    q->PageControl1->setCurrentIndex(1);
    q->edtbook_name->setText("算法");
    QCOMPARE(found(), first + ":20.00");
    QCOMPARE(captions(), QString("单号,开单日期,备注,操作员,分部,调出仓号,调入仓号,条码,商品名称,单位,零售价,内部序号,明细号,"
                                 "数量,进货折扣,金额,实收金额"));
    QCOMPARE(footer("NUMBER"), QString("2"));
    // Only one line matches the title, so the sum must equal that line's own amount.
    QCOMPARE(footer("MONEY_S"), shown(0, "MONEY_S"));
    q->DatePicker2->setDate(QDate::currentDate().addDays(-1));
    QCOMPARE(found(), QString());
    q->DatePicker2->setDate(QDate::currentDate());
    q->edtbook_name->clear();
    QVERIFY(!found().isEmpty());
    // both pages print with their templates
    AppState().AppPath = home_.path() + "/";
    InstallShippedTemplates(templateFolder());
    int printed = 0;
    setReportOutput([&](platform::ReportEngine&, QWidget*) {
      ++printed;
      return platform::PrintResult::Printed;
    });
    QVERIFY(q->btnPrintClick());
    q->PageControl1->setCurrentIndex(0);
    QVERIFY(q->btnPrintClick());
    setReportOutput(nullptr);
    QCOMPARE(printed, 2);
    q->PageControl1->setCurrentIndex(1);
    // With the title box empty the detail page lists three lines, two of the first bill and then
    // one of the second, so row 2 belongs to the second.
    QVERIFY(q->OpenRow(2));
    auto* opened = qobject_cast<TINV_EXCHFrm*>(FindForm("TINV_EXCHFrm"));
    QVERIFY(opened);
    QCOMPARE(opened->CurBillNo, second);
    // The query opened this window and no smart pointer here owns it, so the test deletes it.
    delete opened;
  }
};

// Supplies main() with the application object. The moc file is included below because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(TstTransfer)
#include "tst_transfer.moc"
