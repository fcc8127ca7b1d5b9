#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

#include "app/MainFrm.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/PartyPickers.h"
#include "foundation/Settings.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;


class TstBillWindow : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;
  QTemporaryDir home_;

  std::unique_ptr<TINV_BillInFrm> openWindow() {
    auto w = std::make_unique<TINV_BillInFrm>();
    w->show();
    return w;
  }
  // New bill with two lines (book 1 × 3 at 0.7, book 2 × 2 at 0.333), not saved.
  void enterBill(TINV_BillInFrm& w) {
    w.acInsert->trigger();
    QCOMPARE(w.BillState(), EditState::Insert);
    w.wwDBProvide->setText("S1");
    Q_EMIT w.wwDBProvide->editingFinished();
    QVERIFY(w.AddBookLine(1, 3));
    QVERIFY(w.AddBookLine(2, 2));
    BillDocument* doc = w.Document();
    QVERIFY(doc->setData(doc->index(0, 6), "70"));  // typed as a percentage
    QVERIFY(doc->setData(doc->index(1, 6), "0.333"));
  }
  QString linesOf(const QString& no) {
    return db_->scalar("select string_agg(seq_no || ':' || number || ':' || discount::float8, ',' order by seq_no) "
                       "from pur_loaddetail where order_no = ?", {no}).toString();
  }
  void grant(const QString& op, const QString& right) {
    QVERIFY(db_->exec("insert into sys_operatordetail (operator_id, yourright, cflag) values (?, ?, 'Y') "
                      "on conflict do nothing", {op, right}));
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'Y' where operator_id = ? and yourright = ?", {op, right}));
  }
  int stock(int bookId) {
    return db_->scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ? and lib_no = 1 and store_no = '01'",
                       {bookId}).toInt();
  }

 private Q_SLOTS:
  void initTestCase() { qputenv("ZANDOR_HOME", home_.path().toUtf8()); }

  void init() {
    resetAppState();
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, pass, store_no) values "
                      "('02', '张三', 'x', '01') on conflict do nothing"));
    testContext("01");
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().LibNoFree = true;
    AppState().SelectedBookQty = 0;
    AppState().AppPath = home_.path() + "/";
    ui_ = new ScriptedResponder;
  }
  void cleanup() {
    delete ui_;
    delete db_;
  }

  void newBillSavedThroughTheWindow() {
    auto w = openWindow();
    QCOMPARE(w->CurBillNo, QString());  // empty table: empty header
    enterBill(*w);
    QCOMPARE(w->DBEdtBillNo->text(), QString("RK_01261200001新单"));
    QCOMPARE(w->edtMoney_s->text(), QString("32.91"));  // 26.25 + 6.66
    QCOMPARE(w->edtMoney_m->text(), QString("57.50"));
    QCOMPARE(w->Document()->data(w->Document()->index(0, 9)).toString(), QString("8.75"));  // unit net price
    QCOMPARE(stock(1), 0);
    QVERIFY(w->acSaveExecute());
    QCOMPARE(w->BillState(), EditState::Browse);
    // the figure under the grid is the stock after the save, not before it
    QCOMPARE(w->ST_Lib->text(), QString::number(stock(w->Document()->lineValue(
                                    std::max(0, w->DBGridEh1->currentIndex().row()), "BOOK_ID").toInt())));
    QVERIFY(w->ST_Lib->text() != "0");
    const QString no = w->CurBillNo;
    QCOMPARE(no, QString("RK_01261200001"));
    QCOMPARE(w->DBEdtBillNo->text(), no);
    QCOMPARE(db_->scalar("select money_s::text || '/' || money_m::text || '/' || book_sum || '/' || rec_num || '/' || "
                         "mode_id || '/' || other_fee::float8 from pur_loadmaster where order_no = ? and ctype = 'O'",
                         {no}).toString(),
             QString("32.91/57.50/5/2/其它/0"));
    QCOMPARE(linesOf(no), QString("1:3:0.7,2:2:0.333"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '新增入库单' and order_no = ?", {no}).toInt(), 1);
    // stock moved by the database, and the books' purchase discount follows the lines
    QCOMPARE(stock(1), 3);
    QCOMPARE(stock(2), 2);
    QCOMPARE(db_->scalar("select in_price::float8 from bas_bookinfo where book_id = 2").toDouble(), 0.333);
    QCOMPARE(ui_->count(), 0);
    // the stock display of the current line
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, 0));
    w->ShowBookStock();
    QCOMPARE(w->ST_Lib->text(), QString("3"));
  }

  void modifyThenCancelLeavesTheDatabase() {
    auto w = openWindow();
    enterBill(*w);
    QVERIFY(w->acSaveExecute());
    const QString no = w->CurBillNo;
    const QString before = linesOf(no);
    grant("01", "INV_BILL_IN_MODI");
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    BillDocument* doc = w->Document();
    QVERIFY(doc->setData(doc->index(0, 5), "9"));
    w->DBGridEh1->setCurrentIndex(doc->index(1, 0));
    ui_->pushButton(BtnYes);
    w->BtnDelMemo->click();
    QVERIFY(w->AddBookLine(2, 4));
    // nothing written while the bill is edited
    QCOMPARE(linesOf(no), before);
    QCOMPARE(stock(1), 3);
    ui_->pushButton(BtnYes);
    w->asCancelDS->trigger();
    QCOMPARE(ui_->texts.last(), QString("取消操作将丢失现有录入的数据，是否取消?"));
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(linesOf(no), before);
    QCOMPARE(doc->lineCount(), 2);
    QCOMPARE(stock(1), 3);

    // the same changes saved
    w->acEdit->trigger();
    QVERIFY(doc->setData(doc->index(0, 5), "9"));
    QVERIFY(w->AddBookLine(2, 4));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(linesOf(no), QString("1:9:0.7,2:2:0.333,3:4:1"));
    QCOMPARE(stock(1), 9);
    QCOMPARE(stock(2), 6);
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '修改入库单'").toInt(), 1);
  }

  // A modify passes on only the discounts it changed: the catalogue keeps
  // what later bills wrote for the untouched lines.
  void modifyWritesBackOnlyChangedDiscounts() {
    auto w = openWindow();
    enterBill(*w);
    QVERIFY(w->acSaveExecute());
    QVERIFY(db_->exec("update bas_bookinfo set in_price = 0.55 where book_id = 1"));
    grant("01", "INV_BILL_IN_MODI");
    w->acEdit->trigger();
    BillDocument* doc = w->Document();
    QVERIFY(doc->setData(doc->index(1, 6), "0.5"));  // line 2's discount
    QVERIFY(w->acSaveExecute());
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(db_->scalar("select in_price::text from bas_bookinfo where book_id = 1").toString(), QString("0.5500"));
    QCOMPARE(db_->scalar("select in_price::text from bas_bookinfo where book_id = 2").toString(), QString("0.5000"));
  }

  // The bill date: writable only with its right, and a typed date is saved.
  void typedBillDate() {
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'N' where yourright = 'ALLOWEDIT_ORDERDATE'"));
    auto w = openWindow();
    enterBill(*w);
    QVERIFY(w->DBBillDateEh->isReadOnly());
    ui_->pushButton(BtnYes);
    w->asCancelDS->trigger();
    grant("01", "ALLOWEDIT_ORDERDATE");
    enterBill(*w);
    QVERIFY(!w->DBBillDateEh->isReadOnly());
    w->DBBillDateEh->setText("2026/13/40");
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->last(), QString("日期格式不对，请按“年/月/日”输入！"));
    QCOMPARE(w->BillState(), EditState::Insert);
    w->DBBillDateEh->setText("2026/11/20");
    Q_EMIT w->DBBillDateEh->editingFinished();
    QVERIFY(w->acSaveExecute());
    QVERIFY(w->DBBillDateEh->isReadOnly());
    QCOMPARE(db_->scalar("select order_date::date::text from pur_loadmaster where order_no = ?", {w->CurBillNo}).toString(),
             QString("2026-11-20"));
    // changed again in a modify, without leaving the box
    grant("01", "INV_BILL_IN_MODI");
    w->acEdit->trigger();
    QVERIFY(!w->DBBillDateEh->isReadOnly());
    w->DBBillDateEh->setText("2026-11-21");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(db_->scalar("select order_date::date::text from pur_loadmaster where order_no = ?", {w->CurBillNo}).toString(),
             QString("2026-11-21"));
    QCOMPARE(w->DBBillDateEh->text(), QString("2026/11/21"));
  }

  // Once the save has committed, a failure to read the bill back leaves the
  // window browsing: saving again cannot write a second bill.
  void reopenFailureAfterCommit() {
    // the log row written after the commit takes the line table away
    QVERIFY(db_->exec("create function test_break_reopen() returns trigger language plpgsql as $$ "
                      "begin alter table pur_loaddetail rename to pur_loaddetail_gone; return new; end $$"));
    QVERIFY(db_->exec("create trigger test_break_reopen after insert on sys_lognew "
                      "for each row execute function test_break_reopen()"));
    auto w = openWindow();
    enterBill(*w);
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->count(), 1);  // the failed read
    QCOMPARE(w->BillState(), EditState::Browse);
    QVERIFY(!w->acSave->isEnabled());
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster").toInt(), 1);
    QVERIFY(db_->exec("drop trigger test_break_reopen on sys_lognew"));
    QVERIFY(db_->exec("alter table pur_loaddetail_gone rename to pur_loaddetail"));
    w->acRefresh->trigger();
    QCOMPARE(w->Document()->lineCount(), 2);
    QCOMPARE(w->DBEdtBillNo->text(), w->CurBillNo);
  }

  void editNeedsTheInboundModifyRight() {
    auto w = openWindow();
    enterBill(*w);
    QVERIFY(w->acSaveExecute());
    AppState().OperatorID = "02";
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(ui_->last(), QString("对不起，您没有这个权限！"));
    // the outbound right does not open the inbound bill
    grant("02", "INV_BILL_OUT_MODI");
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
  }

  void failedSaveKeepsEntries() {
    auto w = openWindow();
    enterBill(*w);
    BillDocument* doc = w->Document();
    QVERIFY(doc->setData(doc->index(1, 10), QString(60, QChar('x'))));
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->last(), QString("数据回滚！"));
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(doc->lineCount(), 2);
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster").toInt(), 0);
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail").toInt(), 0);
    QCOMPARE(stock(1), 0);
    QCOMPARE(db_->scalar("select in_price from bas_bookinfo where book_id = 1").isNull(), true);
  }

  void autosave() {
    // switched off shop-wide; the settings are read when the window opens
    zandor::settings::setSettingText(zandor::settings::BillAutoSave, "yes");
    {
      auto off = openWindow();
      enterBill(*off);
      off->TimerSaveTimer();
      QCOMPARE(off->BillState(), EditState::Insert);
    }
    zandor::settings::setSettingText(zandor::settings::BillAutoSave, "no");
    // the program's own main window, whose status line is its "StatusLine" label
    TMainFrm main;
    main.show();
    auto* line = main.statusBar()->findChild<QLabel*>("StatusLine");
    QVERIFY(line);
    auto w = openWindow();
    enterBill(*w);
    // never while a dialog is open
    QDialog dlg;
    dlg.open();
    w->TimerSaveTimer();
    QCOMPARE(w->BillState(), EditState::Insert);
    dlg.close();
    QVERIFY(line->text().isEmpty());
    w->TimerSaveTimer();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster").toInt(), 1);
    // the save had no dialog: the status line names the bill it stored
    const QString no = db_->scalar("select order_no from pur_loadmaster").toString();
    QVERIFY(!no.isEmpty());
    QVERIFY2(line->text().contains(no), qPrintable(line->text()));
    // it stays until the next one: no passing message covers it
    QVERIFY(main.statusBar()->currentMessage().isEmpty());
  }

  void closingWhileInserting() {
    auto w = openWindow();
    enterBill(*w);
    ui_->pushButton(BtnCancel);
    QVERIFY(!w->close());
    QCOMPARE(ui_->last(), QString("是否保存数据？"));
    ui_->pushButton(BtnNo);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(w->close());
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster").toInt(), 0);
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail").toInt(), 0);
  }

  void browseAndAudit() {
    auto w = openWindow();
    for (int i = 0; i < 3; ++i) {
      enterBill(*w);
      QVERIFY(w->acSaveExecute());
    }
    QCOMPARE(w->CurBillNo, QString("RK_01261200003"));
    w->acPrior->trigger();
    QCOMPARE(w->CurBillNo, QString("RK_01261200002"));
    w->acPrior->trigger();
    w->acPrior->trigger();
    QCOMPARE(w->CurBillNo, QString());
    QVERIFY(w->DBEdtBillNo->text().isEmpty());
    w->acNext->trigger();
    QCOMPARE(w->CurBillNo, QString("RK_01261200001"));
    w->N2Audit->trigger();
    QCOMPARE(w->DBText4Audit->text(), QString("1"));
    // a request for this window class is shown at the next navigation
    RequestOpenBill("TINV_BillInFrm", "RK_01261200003");
    w->acNext->trigger();
    QCOMPARE(w->CurBillNo, QString("RK_01261200003"));
  }

  // Enter in the empty party box opens the kind's picker; the pick becomes
  // the bill's party. A filled box is looked up and hands on to the entry box.
  void partyBox() {
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('S2', '科学书社', 1)"));
    auto w = openWindow();
    w->acInsert->trigger();
    w->wwDBProvide->setFocus();
    QString title;
    whenModal<TF_PubSelectFrm>([&](TF_PubSelectFrm* dlg) {
      title = dlg->windowTitle();
      QAbstractItemModel* m = dlg->DBGridEh1->model();
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == "S2") dlg->DBGridEh1->setCurrentIndex(m->index(r, 1));
      QTest::keyClick(dlg, Qt::Key_F3);
    });
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(title, QString("供应商选择"));
    QCOMPARE(w->wwDBProvide->text(), QString("S2"));
    QCOMPARE(w->Document()->header().str("CLIENT_ID"), QString("S2"));
    QCOMPARE(w->dxDBEdtClientName->text(), QString("科学书社"));

    // leaving the picker without a pick keeps the party box empty
    w->wwDBProvide->clear();
    whenModal<TF_PubSelectFrm>([](TF_PubSelectFrm* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(w->wwDBProvide->text(), QString());

    w->wwDBProvide->setText("S1");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(w->Document()->header().str("CLIENT_ID"), QString("S1"));
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->EdtISBN));
    QCOMPARE(ui_->count(), 0);
  }

  // The entry bar's check boxes come from the workstation file and go back
  // to it as "yes"/"no" when the window closes.
  void entryBarChecks() {
    zandor::settings::setSettingText(zandor::settings::BillSet, "yes");
    zandor::settings::setSettingText(zandor::settings::BillFast, "no");
    zandor::settings::setSettingText(zandor::settings::BillEdtPrice, "yes");
    {
      auto w = openWindow();
      QVERIFY(w->cbxbill->isChecked());
      QVERIFY(!w->cbxfast->isChecked());
      QVERIFY(w->cbxEdtPrice->isChecked());
      QVERIFY(w->cbxEdtPrice->isEnabled());
      w->cbxbill->setChecked(false);
      w->cbxfast->setChecked(true);
      QVERIFY(w->close());
    }
    QCOMPARE(IniRead("sysset", "billset", ""), QString("no"));
    QCOMPARE(IniRead("sysset", "billfast", ""), QString("yes"));
    QCOMPARE(IniRead("sysset", "edtprice", ""), QString("yes"));

    // only operator "01" may let typed prices stay
    AppState().OperatorID = "02";
    testContext("02");
    auto w = openWindow();
    QVERIFY(!w->cbxEdtPrice->isEnabled());
    QVERIFY(w->cbxfast->isChecked());

    // 加速: no stock display while a modify scrolls
    enterBill(*w);
    QVERIFY(w->acSaveExecute());
    grant("02", "INV_BILL_IN_MODI");
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    QVERIFY(!w->ShowStockWhileEditing);

    // 多选: whole rows, several at once, no cell editing
    w->cbxMultiSel->setChecked(true);
    QCOMPARE(w->DBGridEh1->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(w->DBGridEh1->editTriggers(), QAbstractItemView::NoEditTriggers);
    w->cbxMultiSel->setChecked(false);
    QCOMPARE(w->DBGridEh1->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(w->DBGridEh1->editTriggers() != QAbstractItemView::NoEditTriggers);

    // 光标跳动: Enter in the grid goes to the next line instead of the next column
    w->cbxbill->setChecked(true);
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, 5));
    w->DBGridEh1->setFocus();
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex(), w->Document()->index(1, 5));
    ui_->pushButton(BtnNo);
  }

  // With prices turned into discounts, a net price typed into the grid
  // becomes a discount of the catalogue price unless 修改价格 is ticked.
  void typedPriceBecomesDiscount() {
    auto w = openWindow();
    enterBill(*w);
    BillDocument* doc = w->Document();
    w->PriceToDiscount = true;
    w->cbxEdtPrice->setChecked(false);
    QVERIFY(doc->setLineValue(0, "PRICE", "10"));  // catalogue 12.50
    w->PriceTyped(0);
    QCOMPARE(doc->lineValue(0, "PRICE").toString(), QString("12.5"));
    QCOMPARE(Decimal::fromVariant(doc->lineValue(0, "DISCOUNT")), Decimal::fromString("0.8"));

    w->cbxEdtPrice->setChecked(true);
    QVERIFY(doc->setLineValue(1, "PRICE", "9"));
    w->PriceTyped(1);
    QCOMPARE(Decimal::fromVariant(doc->lineValue(1, "PRICE")), Decimal::fromString("9"));

    w->PriceToDiscount = false;
    w->cbxEdtPrice->setChecked(false);
    w->PriceTyped(1);
    QCOMPARE(Decimal::fromVariant(doc->lineValue(1, "PRICE")), Decimal::fromString("9"));
    ui_->pushButton(BtnNo);
  }
};

QTEST_MAIN(TstBillWindow)
#include "tst_billwindow.moc"
