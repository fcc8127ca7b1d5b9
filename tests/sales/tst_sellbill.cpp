// The wholesale sales bill through the real windows: log in, open it from
// the main window, pick a client, enter books by ISBN, save, modify; and the
// line rules at entry and at save.
#include <QAction>
#include <QMdiArea>
#include <QtTest>

#include "app/MainFrm.h"
#include "app/Startup.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/MasterdataForms.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "sales/SellRules.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/LoginFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

class TstSellBill : public BillTestBase {
  Q_OBJECT

  int stock(int book) {
    return scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ? and lib_no = 1", {book}).toInt();
  }
  QString account(const QString& client) {
    return scalar("select ffloat3::text || '/' || ffloat4::text from bas_client where client_no = ?", {client}).toString();
  }
  void setStock(int book, int qty) { QVERIFY(putInStock(*db_, book, qty)); }
  // A window of its own, without the main window.
  std::unique_ptr<TSAL_SellFrm> openWindow() {
    logInAdmin();
    auto w = std::make_unique<TSAL_SellFrm>();
    w->show();
    return w;
  }
  void newBillFor(TSAL_SellFrm& w, const QString& client) {
    w.acInsert->trigger();
    QCOMPARE(w.BillState(), EditState::Insert);
    setBillParty(w, client);
  }
  int enterIsbn(TSAL_SellFrm& w, const QString& isbn, const QString& qty) {
    w.EdtISBN->setText(isbn);
    w.EdtISBNKeyPress();
    const int row = w.Document()->lineCount() - 1;
    w.Document()->setData(w.Document()->index(row, kNumberCol), qty);
    return row;
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerAppForms();
    registerSalesForms();
  }

  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values "
                      "('C1', '书城', 1, 0), ('C2', '学校', 1, 1000), ('C3', '停用', 0, 0)"));
    setStock(1, 10);
    setStock(2, 10);
  }
  void cleanup() { endCase(); }

  // 批销转出库 without the window: one wholesale bill becomes an outbound
  // bill with its log row; anything else changes nothing.
  void saleBecomesAnOutboundBill() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('S1', 'L', 'C1', 1, '01', 100, getdate()), ('S2', 'R', 'C1', 1, '01', -5, getdate())"));
    auto logRows = [&] { return db_->scalar("select count(*) from sys_lognew where op_type = '批销转出库'").toInt(); };
    QVERIFY(zandor::sales::ConvertSaleToOutBill(" S1 ", "张三"));
    QCOMPARE(db_->scalar("select ctype from sal_sellmaster where order_no = 'S1'").toString(), QString("O"));
    QCOMPARE(db_->scalar("select op_name from sys_lognew where op_type = '批销转出库' and order_no = 'S1'").toString(),
             QString("张三"));
    QVERIFY(!zandor::sales::ConvertSaleToOutBill("S1", "张三"));  // no longer a wholesale bill
    QVERIFY(!zandor::sales::ConvertSaleToOutBill("S2", "张三"));  // a return stays a return
    QVERIFY(!zandor::sales::ConvertSaleToOutBill("", "张三"));
    QCOMPARE(db_->scalar("select ctype from sal_sellmaster where order_no = 'S2'").toString(), QString("R"));
    QCOMPARE(logRows(), 1);
  }

  void mainRoad() {
    QVERIFY(loginAs("01"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QAction* sell = main->action("Sal_Sell");
    QVERIFY(sell->isEnabled());
    sell->trigger();
    auto* w = qobject_cast<TSAL_SellFrm*>(FindForm("TSAL_SellFrm"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("销售批销单"));
    QCOMPARE(w->CurBillNo, QString());

    ui_->clear();
    w->acInsert->trigger();
    QCOMPARE(w->BillState(), EditState::Insert);
    QVERIFY(w->DBEdtBillNo->text().endsWith("新单"));
    QCOMPARE(w->edtOtherFee->text(), QString("0.00"));
    // nothing is entered before the client
    QTest::keyClicks(w->EdtISBN, "9");
    QCOMPARE(ui_->texts, QStringList{"请选择客户！"});
    QVERIFY(w->EdtISBN->text().isEmpty());
    QVERIFY(db_->exec("update bas_client set ffloat3 = 100, ffloat4 = 40 where client_no = 'C1'"));
    setBillParty(*w, "C1");
    QCOMPARE(w->dxDBEdtClientName->text(), QString("书城"));
    QCOMPARE(w->lblOwed->text(), QString("40.00"));

    // new lines start from the stock discount (0.6 here); sell this one at list price
    const int first = enterIsbn(*w, "9787111111111", "3");  // 12.50 × 3
    QVERIFY(w->Document()->setData(w->Document()->index(first, kDiscountCol), "100"));
    const int row = enterIsbn(*w, "9787222222222", "2");   // 10.00 × 2
    QVERIFY(w->Document()->setData(w->Document()->index(row, kDiscountCol), "70"));
    QCOMPARE(w->edtMoney_s->text(), QString("51.50"));     // 37.50 + 14.00
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(w->BillState(), EditState::Browse);
    const QString no = w->CurBillNo;
    QVERIFY2(QRegularExpression("^01\\d{4}00001$").match(no).hasMatch(), qPrintable(no));
    QCOMPARE(w->DBEdtBillNo->text(), no);
    QCOMPARE(scalar("select client_id || '/' || ctype || '/' || money_s::text || '/' || money_m::text || '/' || "
                    "book_sum || '/' || rec_num || '/' || other_fee::text || '/' || paid::text || '/' || accountno "
                    "from sal_sellmaster where order_no = ?", {no}).toString(),
             "C1/L/51.50/57.50/5/2/0.00/0.00/C1." + QDate::currentDate().toString("yy") + "00001");
    QCOMPARE(w->lblAccountNo->text(), "C1." + QDate::currentDate().toString("yy") + "00001");
    QCOMPARE(scalar("select string_agg(fint4 || ':' || book_id || ':' || number || ':' || discount::float8 || ':' || "
                    "isbn || ':' || cost::float8, ',' order by fint4) from sal_selldetail where order_no = ?", {no})
                 .toString(),
             QString("1:1:3:1:9787111111111:22.5,2:2:2:0.7:9787222222222:12"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增销售批销单' and order_no = ?", {no}).toInt(), 1);
    QCOMPARE(stock(1), 7);
    QCOMPARE(stock(2), 8);
    QCOMPARE(account("C1"), QString("151.50/91.50"));
    QCOMPARE(w->lblOwed->text(), QString("91.50"));

    // modified: the client's totals follow the difference once
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    QVERIFY(w->Document()->setData(w->Document()->index(0, kNumberCol), "1"));   // 37.50 → 12.50
    w->edtOtherFee->setText("5");
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(scalar("select money_s::text || '/' || other_fee::text from sal_sellmaster where order_no = ?", {no})
                 .toString(),
             QString("26.50/5.00"));
    QCOMPARE(account("C1"), QString("131.50/71.50"));
    QCOMPARE(stock(1), 9);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '修改销售批销单' and order_no = ?", {no}).toInt(), 1);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    main->mdiArea()->closeAllSubWindows();
  }

  // A modified bill keeps its statement number; only a new party draws one.
  void statementNumberKeptOnModify() {
    auto w = openWindow();
    const QString yy = QDate::currentDate().toString("yy");
    auto accountNo = [&] {
      return scalar("select accountno from sal_sellmaster where order_no = ?", {w->CurBillNo}).toString();
    };
    // an earlier bill of the client, so the counter has something to count
    newBillFor(*w, "C1");
    enterIsbn(*w, "9787111111111", "1");
    w->acSave->trigger();
    newBillFor(*w, "C1");
    enterIsbn(*w, "9787222222222", "1");
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(accountNo(), "C1." + yy + "00002");
    for (const char* qty : {"2", "3"}) {
      w->acEdit->trigger();
      QCOMPARE(w->BillState(), EditState::Modify);
      QVERIFY(w->Document()->setData(w->Document()->index(0, kNumberCol), qty));
      w->acSave->trigger();
      QCOMPARE(w->BillState(), EditState::Browse);
      QCOMPARE(accountNo(), "C1." + yy + "00002");
    }
    w->acEdit->trigger();
    setBillParty(*w, "C2");
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(scalar("select client_id from sal_sellmaster where order_no = ?", {w->CurBillNo}).toString(), QString("C2"));
    QCOMPARE(accountNo(), "C2." + yy + "00001");
    // moved across the year end: a number of the bill's new year, the first
    // of that year for the client, as a new bill of that date draws; moved
    // within that year it keeps it
    const int year = QDate::currentDate().year() - 1;
    const QString lastYy = QString::number(year % 100).rightJustified(2, '0');
    for (const QDate& day : {QDate(year, 12, 31), QDate(year, 6, 1)}) {
      w->acEdit->trigger();
      QVERIFY(!w->DBBillDateEh->isReadOnly());
      w->DBBillDateEh->setText(day.toString("yyyy/MM/dd"));
      Q_EMIT w->DBBillDateEh->editingFinished();
      w->acSave->trigger();
      QCOMPARE(w->BillState(), EditState::Browse);
      QCOMPARE(scalar("select order_date::date from sal_sellmaster where order_no = ?", {w->CurBillNo}).toDate(), day);
      QCOMPARE(accountNo(), "C2." + lastYy + "00001");
    }
  }

  // A new user's road: a scanned ISBN-13 offers the new book, the book window
  // keeps the code as scanned, the receipt and the sales bill find it by the
  // same scan, and the sale starts at the book's wholesale discount.
  void scannedBookReceivedAndSold() {
    registerMasterdataForms();
    // the fixture's books were written past the book-id counter
    QVERIFY(db_->exec("update pub_maxid set max_id = 100 where ctype = 'BOOKINFO'"));
    logInAdmin();
    const QString scan = "9787302147510";
    auto receipt = std::make_unique<TPUR_LoadingFrm>();
    receipt->show();
    startBill(*receipt, "S1");
    ui_->clear();
    ui_->pushButton(BtnYes);
    receipt->EdtISBN->setText(scan);
    QCOMPARE(receipt->EdtISBNKeyPress(), TMDL_BillFrm::EntryOutcome::CreateOffered);
    auto* book = qobject_cast<TBAS_Bookinfofrm*>(FindForm("TBAS_Bookinfofrm"));
    QVERIFY(book);
    QCOMPARE(book->DBEdtISBN->text(), scan);
    book->DBEdtBookName->setText("清华书");
    book->DBEdtPrice->setText("30");
    book->DBEdtSellDiscount->setText("0.7");
    const bool saved = book->acSaveExecute();
    QVERIFY2(saved, qPrintable(ui_->texts.join('|')));
    const long long id = book->LastAddedId();
    QCOMPARE(scalar("select isbn from bas_bookinfo where book_id = ?", {id}).toString(), scan);
    book->close();
    delete book;

    receipt->EdtISBN->setText(scan);
    QCOMPARE(receipt->EdtISBNKeyPress(), TMDL_BillFrm::EntryOutcome::Added);
    QVERIFY(receipt->Document()->setLineValue(0, "NUMBER", 10));
    QVERIFY(receipt->Document()->setLineValue(0, "DISCOUNT", "0.6"));
    receipt->acSave->trigger();
    QCOMPARE(receipt->BillState(), EditState::Browse);
    QCOMPARE(stock(static_cast<int>(id)), 10);

    auto w = openWindow();
    newBillFor(*w, "C1");
    const int r = enterIsbn(*w, scan, "4");
    QCOMPARE(w->Document()->lineValue(r, "BOOK_ID").toLongLong(), id);
    QCOMPARE(Decimal::fromVariant(w->Document()->lineValue(r, "DISCOUNT")).toString(), QString("0.7"));
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(scalar("select discount::text from sal_selldetail where order_no = ?", {w->CurBillNo}).toString(),
             QString("0.7000"));
    QCOMPARE(stock(static_cast<int>(id)), 6);
  }

  void creditLimitRefusesTheSave() {
    auto w = openWindow();
    QVERIFY(db_->exec("update bas_client set ffloat4 = 980 where client_no = 'C2'"));
    newBillFor(*w, "C2");
    const int r = enterIsbn(*w, "9787222222222", "2");
    QVERIFY(w->Document()->setData(w->Document()->index(r, kDiscountCol), "100"));  // 20.00: 1000 is not more than the limit
    w->edtOtherFee->setText("0.01");
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList{"对不起，客户的欠款已大于赊销额度，本单不能保存，请选另一客户或与管理员联系!"});
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    w->edtOtherFee->setText("0");
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(account("C2"), QString("20.00/1000.00"));

    // the saved bill is in the 1000 owed once: lowering it passes
    w->acEdit->trigger();
    QVERIFY(w->Document()->setData(w->Document()->index(0, kNumberCol), "1"));
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(account("C2"), QString("10.00/990.00"));
  }

  void headerChecksInOrder() {
    auto w = openWindow();
    newBillFor(*w, "C3");
    enterIsbn(*w, "9787111111111", "1");
    w->edtOtherFee->clear();
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->last(), QString("其它费用不能为空，请设为0！"));
    w->edtOtherFee->setText("0");
    w->acSave->trigger();
    // a client out of use is no client
    QCOMPARE(ui_->last(), QString("--无此客户代码--"));
    QCOMPARE(ui_->captions.last(), QString("信息"));
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
  }

  void stockRulesAtEntryAndSave() {
    QVERIFY(db_->exec("update bas_bookinfo set lib_low = 3 where book_id = 1"));
    auto w = openWindow();
    newBillFor(*w, "C1");
    ui_->clear();
    const int r0 = enterIsbn(*w, "9787111111111", "8");
    QCOMPARE(ui_->texts, QStringList{"库存报警! 出货量:8  现有总库存只有:10 库存下限:3"});
    QCOMPARE(w->Document()->lineValue(r0, "NUMBER").toLongLong(), 8LL);
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kNumberCol), "7"));  // 7 of 10 above the floor 3

    // a second line of the same book counts with the first
    ui_->clear();
    enterIsbn(*w, "9787111111111", "1");
    QCOMPARE(ui_->texts, (QStringList{"已选择了此种书目，再选吗？", "库存报警! 出货量:1  现有总库存只有:10 库存下限:3"}));
    QCOMPARE(w->Document()->lineCount(), 2);
  }

  void refusedBeyondStockAtEntryAndSave() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('libdisenb', 'yes')"));
    auto w = openWindow();
    newBillFor(*w, "C1");
    const int r0 = enterIsbn(*w, "9787111111111", "6");
    ui_->clear();
    QVERIFY(!w->Document()->setData(w->Document()->index(r0, kNumberCol), "11"));
    QCOMPARE(ui_->texts, QStringList{"库存不足,此条记录不能开单！"});
    QCOMPARE(w->Document()->lineValue(r0, "NUMBER").toLongLong(), 6LL);
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kNumberCol), "0"));
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kNumberCol), "10"));
    // stock sold meanwhile elsewhere: the save checks the whole bill again
    setStock(1, 4);
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList{"库存不足,此条记录不能开单！"});
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    // packs of the book's pack size (10)
    ui_->clear();
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kPacksCol), "0.3"));
    QCOMPARE(w->Document()->lineValue(r0, "NUMBER").toLongLong(), 3LL);
  }

  void returnAndDiscountWarnings() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('libnoalarm', 'yes')"));
    zandor::settings::setSettingText(zandor::settings::LowCost, "1");
    auto w = openWindow();
    newBillFor(*w, "C1");
    const int r0 = enterIsbn(*w, "9787111111111", "1");
    ui_->clear();
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kNumberCol), "-5"));
    QCOMPARE(ui_->texts, QStringList{"退货数量超出批销单数量！ 退货:-5 批销:0 请查看历史查询！"});
    ui_->clear();
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kDiscountCol), "58"));  // 0.58 below 0.6
    QCOMPARE(ui_->texts, QStringList{"折扣低于进货折扣,请留意历史查询!"});
    ui_->clear();
    QVERIFY(w->Document()->setData(w->Document()->index(r0, kDiscountCol), "0.6"));
    QCOMPARE(ui_->texts, QStringList());
    // the discount steps, after the question
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->NComNumber->trigger();
    // the lowered discount passes the discount rule as well
    QCOMPARE(ui_->texts, (QStringList{"统一减折扣0.01？", "折扣低于进货折扣,请留意历史查询!"}));
    QCOMPARE(w->Document()->lineValue(r0, "DISCOUNT").toString(), QString("0.59"));
    ui_->pushButton(BtnYes);
    w->NComDiscount->trigger();
    QCOMPARE(w->Document()->lineValue(r0, "DISCOUNT").toString(), QString("0.6"));
    zandor::settings::setSettingText(zandor::settings::LowCost, "0");
  }

  // The discount a new wholesale line starts at: a client markup of 0 (every
  // client's value until one is set) is no markup; a markup needs the stock
  // row's cost discount; a line never starts at 0.
  void wholesaleLineStartingDiscount_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<int>("book");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no markup: the book's wholesale discount") << "0" << 1 << "0.7";
    QTest::newRow("markup on the cost discount") << "0.05" << 1 << "0.65";
    QTest::newRow("markup, no stock row: the book's wholesale discount") << "0.05" << 3 << "0.8";
    QTest::newRow("markup on a new book's cost discount") << "0.05" << 4 << "0.7";
    QTest::newRow("nothing known: full price") << "0" << 4 << "1";
    QTest::newRow("markup, nothing known: full price") << "0.05" << 5 << "1";
  }
  void wholesaleLineStartingDiscount() {
    QFETCH(QString, markup);
    QFETCH(int, book);
    QFETCH(QString, expected);
    QVERIFY(db_->exec("update bas_client set ffloat1 = ? where client_no = 'C1'", {markup}));
    QVERIFY(db_->exec("update bas_bookinfo set sell_discount = 0.7 where book_id = 1"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no, sell_discount) values "
                      "(3, '9787333333333', '无库存', 10, '01', 0.8), (4, '9787444444444', '无折扣', 10, '01', null), "
                      "(5, '9787555555555', '无库存无折扣', 10, '01', null)"));
    // a new book gets stock rows at the default cost discount; books 3 and 5 lose them
    QVERIFY(db_->exec("delete from inv_libup where book_id in (3, 5)"));
    auto w = openWindow();
    newBillFor(*w, "C1");
    const QString isbn = scalar("select isbn from bas_bookinfo where book_id = ?", {book}).toString();
    const int r = enterIsbn(*w, isbn, "1");
    QCOMPARE(w->Document()->lineValue(r, "BOOK_ID").toInt(), book);
    QCOMPARE(Decimal::fromVariant(w->Document()->lineValue(r, "DISCOUNT")).toString(), expected);
  }

  void reservedBookAsksAndWithdraws() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('client_id_str', '1')"));
    QVERIFY(db_->exec("update bas_bookinfo set client_id_str = '*C17' where book_id = 1"));
    auto w = openWindow();
    newBillFor(*w, "C1");
    ui_->clear();
    ui_->pushButton(BtnNo);
    w->EdtISBN->setText("9787111111111");
    w->EdtISBNKeyPress();
    QCOMPARE(ui_->texts, QStringList{"资料未选这个客户,是否继续？"});
    QCOMPARE(ui_->captions, QStringList{"是否继续？"});
    QCOMPARE(w->Document()->lineCount(), 0);
  }

  // A scan reads what the new line's rules need (the stock and its floor,
  // the client's open orders, the switches, the reservation) with the book,
  // in the lookup's one statement; the rules answer as when they read it
  // one by one.
  void scanReadsTheLineRulesWithTheBook_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("offered");  // the dialog the scan opens, if any
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<long long>("qty");
    const QString order = "insert into sal_ordermaster (order_no, client_id) values ('SO1', 'C1'), ('SO2', 'C2');"
                          "insert into sal_orderdetail (order_no, seq_no, book_id, number, outqty) values "
                          "('SO1', 1, 1, 4, %1), ('SO2', 1, 2, 4, 0)";
    QTest::newRow("nothing to say") << "" << "" << QStringList() << 1LL;
    QTest::newRow("open order of the client") << order.arg(0) << "TF_puborder_logoffsal" << QStringList() << 1LL;
    QTest::newRow("order delivered") << order.arg(4) << "" << QStringList() << 1LL;
    QTest::newRow("open order, offer switched off")
        << order.arg(0) + ";insert into sys_config (key1, value1) values ('ordernohint', '1')" << "" << QStringList()
        << 1LL;
    QTest::newRow("below the floor") << "update bas_bookinfo set lib_low = 10 where book_id = 1" << ""
                                     << QStringList{"库存报警! 出货量:1  现有总库存只有:10 库存下限:10"} << 1LL;
    QTest::newRow("none in stock, refused")
        << "update inv_libup set lib = 0 where book_id = 1;insert into sys_config (key1, value1) values ('libdisenb', 'yes')"
        << "" << QStringList{"库存不足,此条记录不能开单！"} << 0LL;
    QTest::newRow("reserved for the client")
        << "insert into sys_config (key1, value1) values ('client_id_str', '1');"
           "update bas_bookinfo set client_id_str = '*C1*C17' where book_id = 1"
        << "" << QStringList() << 1LL;
  }
  void scanReadsTheLineRulesWithTheBook() {
    QFETCH(QString, setup);
    QFETCH(QString, offered);
    QFETCH(QStringList, texts);
    QFETCH(long long, qty);
    for (const QString& sql : setup.split(';', Qt::SkipEmptyParts)) QVERIFY2(db_->exec(sql), qPrintable(sql));
    auto w = openWindow();
    newBillFor(*w, "C1");
    // a scanned line starts at one copy (as after the chooser's quantity 1)
    AppState().SelectedBookQty = 1;
    auto restore = qScopeGuard([] { AppState().SelectedBookQty = 0; });
    // a first scan learns the shop's ISBN form (the scanned code's form may
    // ask for a second lookup once)
    w->EdtISBN->setText("9787222222222");
    QCOMPARE(w->EdtISBNKeyPress(), TMDL_BillFrm::EntryOutcome::Added);
    ui_->clear();
    QString opened;
    whenModal<QDialog>([&](QDialog* d) {
      opened = d->metaObject()->className();
      d->reject();
    });
    w->EdtISBN->setText("9787111111111");
    const long long before = statementsSent();
    QCOMPARE(w->EdtISBNKeyPress(), TMDL_BillFrm::EntryOutcome::Added);
    // (an offered picker reads its own rows)
    if (offered.isEmpty()) QCOMPARE(statementsSent() - before, 1LL);
    QCOMPARE(opened, offered);
    QCOMPARE(ui_->texts, texts);
    QCOMPARE(w->Document()->lineCount(), 2);
    QCOMPARE(w->Document()->lineValue(1, "NUMBER").toLongLong(), qty);
  }

  void waitingCommandsAndReturnWindow() {
    auto w = openWindow();
    QVERIFY(!w->acShowwFF->isEnabled());
    for (QAction* a : {w->acFFSell, w->acAutoinsertdetail, w->acCopyBill, w->acCopyRow, w->acPack, w->acCopyBill1})
      QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    QVERIFY(w->ToolButton7->isEnabled());  // the direct receipt is registered with the sales windows
    QVERIFY(w->acInsert->isEnabled());
    registerForm("TSAL_RejectFrm", [](QWidget*) { return new QWidget; });
    std::unique_ptr<QWidget> reject(CreateForm("TSAL_RejectFrm"));
    ui_->clear();
    w->acInsert->trigger();
    QCOMPARE(ui_->texts,
             QStringList{"销售退货单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭销售退货单再新增!"});
    QCOMPARE(w->BillState(), EditState::Browse);
  }
};

QTEST_MAIN(TstSellBill)
#include "tst_sellbill.moc"
