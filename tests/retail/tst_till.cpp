// The till through the real windows: open it from the main window, ring up
// books by ISBN-13, pinyin initials and a sub-barcode, take a member, pay
// cash with change; the sale, its lines, stock, the member's account, the
// receipt and drawer bytes on the printer's device file and the customer
// display's bytes on a pseudo-terminal. Then payment from the member
// balance: wrong password, shortfall, and two tills at once.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUuid>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Login.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "documents/BillPrinting.h"
#include "documents/PubSelectBookFrm.h"
#include "foundation/DataModule.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "retail/AddMoney.h"
#include "retail/F_posPrint.h"
#include "retail/SuspendedSales.h"
#include "retail/RetailForms.h"
#include "retail/RetailSaver.h"
#include "retail/SAL_AddMoneyFrm.h"
#include "retail/SAL_RetailFrm.h"
#include "tests/documents/BillFixture.h"
#include "tests/retail/Pty.h"
#include "tests/support/OtherDesk.h"
#include "tests/retail/TillFixture.h"

using namespace zandor;
using namespace zandor::retail;
using namespace zandor::test;
namespace dev = zandor::platform;

namespace {

QByteArray displayMessage(int lamp, const QString& text) {
  return QByteArray("\x1bs", 2) + QByteArray::number(lamp) + QByteArray("\x1bQA", 3) + dev::toGbk(text) + "\r";
}
}  // namespace

class TstTill : public TillTestBase {
  Q_OBJECT

  QByteArray printed() { return fileBytes(printer_); }
  void ini(const zandor::settings::Setting& s, const QString& value) { tillIni(s, value); }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }

  void init() { startCase(); }
  void cleanup() { endCase(); }

  void mainRoad() {
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    ini(zandor::settings::ComPort, "1");
    ini(zandor::settings::ComPortBote, "96");
    ini(zandor::settings::ComPortSet, "1");
    ini(zandor::settings::ComDev1, pty.slave);
    ini(zandor::settings::PosPrint, "yes");
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QCOMPARE(till->windowTitle(), QString("零售单"));
    QVERIFY(till->lblHeading->text().endsWith("收银系统"));
    QCOMPARE(till->lblBalanceUse->text(), QString("关"));

    ui_->clear();
    scan(till, "9787111111111");  // ISBN-13
    scan(till, "HLM");            // pinyin initials
    scan(till, "6900000000001");  // a sub-barcode of book 2
    QCOMPARE(till->Sale.lines.size(), 3);
    QCOMPARE(till->Sale.lines.at(1).bookName, QString("红楼梦"));
    QCOMPARE(till->Sale.lines.at(2).bookId, 2LL);
    scan(till, "X");  // one character: not looked up
    QCOMPARE(till->Sale.lines.size(), 3);
    QVERIFY2(ui_->count() == 0, qPrintable(ui_->texts.join('|')));
    scan(till, "9780000000000");
    QCOMPARE(ui_->last(), QString("不存在这本书"));
    QCOMPARE(ui_->captions.last(), QString("请重新输入"));
    QCOMPARE(till->Sale.lines.size(), 3);
    QCOMPARE(till->EdtIsbn->selectedText(), QString("9780000000000"));
    till->EdtIsbn->clear();
    enterMember(till, "M1", QString());
    QCOMPARE(till->lblMemName->text(), QString("张三"));
    QCOMPARE(till->lblTotal->text(), QString("42.50"));

    pty.readAll();
    ui_->clear();
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      QCOMPARE(d->Edit1->text(), QString("42.5"));
      QCOMPARE(d->Edit4->text(), QString("42.5"));
      QCOMPARE(d->cbMode->currentText(), QString("现金"));
      d->Edit2->setText("40");
      QTest::keyClick(d->Edit2, Qt::Key_Return);
      QCOMPARE(d->TextBar->text(), QString("支付金额不可小于实收金额"));
      d->Edit2->setText("50");
      QTest::keyClick(d->Edit2, Qt::Key_Return);
      QTest::keyClick(d->Edit4, Qt::Key_Return);
      QCOMPARE(d->Edit3->text(), QString("7.5"));
      QCOMPARE(printed(), QByteArray());  // nothing before the save
      QTest::keyClick(d->Edit3, Qt::Key_Return);  // the change box hands over to the save button
      QTest::keyClick(d->btnPrintSave, Qt::Key_Return);
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);  // Enter on the empty line pays

    // the sale
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    const QString no = scalar("select order_no from sal_sellmaster").toString();
    QVERIFY(no.startsWith("L1"));
    QCOMPARE(till->LastBillNo, no);
    QCOMPARE(scalar("select ctype || '/' || client_id || '/' || member_id || '/' || money_m || '/' || money_s || '/' || "
                    "other_fee || '/' || pos_pay || '/' || pos_change || '/' || mode_id || '/' || book_sum || '/' || "
                    "rec_num || '/' || lib_no from sal_sellmaster")
                 .toString(),
             QString("T/1/M1/42.50/42.50/0.00/50.00/7.50/现金/3/3/1"));
    QCOMPARE(scalar("select string_agg(seq_no || ':' || book_id || ':' || number || ':' || discount, ',' order by seq_no) "
                    "from sal_selldetail where order_no = ?", {no})
                 .toString(),
             QString("1:1:1:1.0000,2:3:1:1.0000,3:2:1:1.0000"));
    QCOMPARE(scalar("select cost from sal_selldetail where order_no = ? and book_id = 1", {no}).toString(),
             QString("7.5000"));  // 12.50 x 0.6
    QCOMPARE(scalar("select string_agg(lib::text, ',' order by book_id) from inv_libup where lib_no = 1").toString(),
             QString("9,9,9"));
    QCOMPARE(scalar("select money1 || '/' || buybookmoney || '/' || memberkeepmoney from bas_member where member_id = 'M1'")
                 .toString(),
             QString("42.50/42.50/100.00"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增零售单' and order_no = ?", {no}).toInt(), 1);
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), 0);

    // the drawer pulse, then the receipt, on the printer's device file
    const QByteArray bytes = printed();
    QVERIFY(bytes.startsWith(dev::drawerPulse() + QByteArray("\x1b\x40\x1c\x26", 4)));
    QVERIFY(bytes.contains(dev::toGbk("单号:" + no + "\r\n")));
    QVERIFY(bytes.contains(dev::toGbk("会员:M1\r\n")));
    QVERIFY(bytes.contains(dev::toGbk("会员名:张三" + QString(14, ' ') + "合计:   42.50\r\n")));
    QVERIFY(bytes.contains(dev::toGbk(QString(25, ' ') + "找零:    7.50\r\n")));

    // the customer display: due, tendered, change, due again
    QCOMPARE(pty.readAll(), displayMessage(2, "应收：42.5") + displayMessage(3, "支付：50") +
                                displayMessage(4, "找零：7.5") + displayMessage(2, "应收：42.5"));

    // a new empty sale
    QCOMPARE(till->Sale.lines.size(), 0);
    QCOMPARE(till->edtMember->text(), QString());
    QCOMPARE(till->edtLastChange->text(), QString("7.5"));
    main.reset();
  }

  // A scanned code (ISBN or sub-barcode) that finds its one book costs one
  // statement, which also reads the stock shown for the new line; the book
  // list (read by its model, which the statement counter does not see) is
  // not opened. A letter code takes its sub-barcode lookup, the list and the
  // stock. The stock shown is the same either way, with the sum over all
  // warehouses once there are several. A member's discount rules come with
  // the scanned book.
  void scanStatementCount() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QSignalSpy listOpened(DM().btQrySelBook(), &QAbstractItemModel::modelReset);
    struct Case {
      QString code;
      long long statements;
      bool list;
      long long book;
      QString stock;
      int warehouses;
    };
    const QList<Case> cases{{"9787111111111", 1, false, 1, "库存：10", 1},
                            {"6900000000001", 1, false, 2, "库存：10/15", 2},
                            {"HLM", 2, true, 3, "库存：10/10", 2},
                            {"9787111111111", 1, false, 1, "库存：10/10", 2}};
    for (const Case& c : cases) {
      if (c.warehouses == 2) {
        QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01'), "
                          "(2, '二仓', '01') on conflict do nothing"));
        QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (2, 2, '01', 5) "
                          "on conflict do nothing"));
      }
      listOpened.clear();
      const long long before = statementsSent();
      scan(till, c.code);
      QCOMPARE(statementsSent() - before, c.statements);
      QCOMPARE(listOpened.isEmpty(), !c.list);
      QCOMPARE(till->Sale.lines.last().bookId, c.book);
      QCOMPARE(till->lblStock->text(), c.stock);
    }
    // a member's discount rules come with the scanned book
    enterMember(till, "M1", QString());
    const long long before = statementsSent();
    scan(till, "9787111111111");
    QCOMPARE(statementsSent() - before, 1LL);
    QCOMPARE(till->Sale.lines.last().discount.toString(), QString("0.9"));
    QCOMPARE(till->Sale.lines.size(), 5);
    const RetailLine& l = till->Sale.lines.at(1);
    QCOMPARE(QStringList({l.isbn, l.bookName, l.publish, l.author, l.price.toString(2), QString::number(l.libNo)}).join('/'),
             QString("9787222222222/算法/清华/李/10.00/1"));
  }

  // A code shared by two books goes to the chooser with both; the one picked
  // becomes the line.
  void sharedCodeGoesToTheChooser() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                      "values (4, '9787111111111', '另一本', 30.00, '01')"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    int listed = -1;
    whenModal<TPubSelectBookFrm>([&](TPubSelectBookFrm* c) {
      listed = c->rowCount();
      for (int r = 0; r < c->rowCount(); ++r)
        if (c->DBGridEh1->model()->index(r, 0).data().toLongLong() == 4)
          c->DBGridEh1->setCurrentIndex(c->DBGridEh1->model()->index(r, 0));
      c->PickCurrent();
      c->reject();
    });
    scan(till, "9787111111111");
    QCOMPARE(listed, 2);
    QCOMPARE(till->Sale.lines.size(), 1);
    QCOMPARE(till->Sale.lines.at(0).bookId, 4LL);
    QCOMPARE(till->Sale.lines.at(0).price.toString(2), QString("30.00"));
  }

  // A scanned book whose walk-in discount lies below its purchase discount
  // warns with lowcost on (read at the scan), and only then.
  void scannedLineBelowPurchaseDiscount() {
    QVERIFY(db_->exec("update bas_bookinfo set sell_price = 50 where book_id in (1, 3)"));
    QVERIFY(db_->exec("delete from inv_libup where book_id = 3"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    const QString warning = "折扣低于进货折扣,请留意历史查询!";
    const struct {
      const char* lowCost;
      const char* code;
      const char* discount;
      bool warned;
    } cases[] = {{"1", "9787111111111", "0.5", true},    // 0.5 below 0.6
                 {"0", "9787111111111", "0.5", false},   // lowcost off
                 {"1", "9787222222222", "1", false},     // no walk-in discount
                 {"1", "9787333333333", "0.5", false}};  // no stock row: no purchase discount
    for (const auto& c : cases) {
      ini(zandor::settings::LowCost, c.lowCost);
      ui_->clear();
      scan(till, c.code);
      QCOMPARE(till->Sale.lines.last().discount.toString(), QString(c.discount));
      QCOMPARE(ui_->texts.contains(warning), c.warned);
    }
  }

  void entryCommands() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    scan(till, "+3");  // no line yet: nothing happens
    QCOMPARE(till->Sale.lines.size(), 0);
    scan(till, "9787111111111");
    scan(till, "+3");
    QCOMPARE(till->Sale.lines.at(0).number, 3);
    scan(till, "+x");
    QCOMPARE(till->Sale.lines.at(0).number, 1);
    scan(till, "*85");
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("0.85"));
    scan(till, "*x");
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("1"));
    // a discount typed in the grid above 10 is a percentage; out of range refused
    QVERIFY(till->Lines->setData(till->Lines->index(0, RetailLinesModel::Discount), "85"));
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("0.85"));
    QVERIFY(!till->Lines->setData(till->Lines->index(0, RetailLinesModel::Discount), "1500"));
    QVERIFY(!till->Lines->setData(till->Lines->index(0, RetailLinesModel::Number), "20000"));
    // Enter in the grid walks the editable columns, then returns to the entry box
    till->DBGridEh1->setCurrentIndex(till->Lines->index(0, RetailLinesModel::Price));
    QTest::keyClick(till->DBGridEh1, Qt::Key_Return);
    QCOMPARE(till->DBGridEh1->currentIndex().column(), int(RetailLinesModel::Number));
    QTest::keyClick(till->DBGridEh1, Qt::Key_Return);
    QCOMPARE(till->DBGridEh1->currentIndex().column(), int(RetailLinesModel::Discount));
    QTest::keyClick(till->DBGridEh1, Qt::Key_Return);
    QCOMPARE(till->DBGridEh1->currentIndex().column(), int(RetailLinesModel::Discount));
    // a typed price becomes a discount on the list price
    QVERIFY(till->Lines->setData(till->Lines->index(0, RetailLinesModel::Price), "10"));
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("0.8"));
    QCOMPARE(till->Sale.lines.at(0).price.toString(), QString("12.5"));
    // the stock alarm warns and keeps the quantity
    ui_->clear();
    QVERIFY(till->Lines->setData(till->Lines->index(0, RetailLinesModel::Number), "12"));
    QCOMPARE(ui_->last(), QString("库存报警! 出货量:12  现有库存只有:10 库存下限:0"));
    QCOMPARE(till->Sale.lines.at(0).number, 12);
    // the operator's minimum: the line falls back to 1
    QVERIFY(db_->exec("insert into pub_operatordiscount (operator_id, retail_discount) values ('01', 0.8)"));
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('op_discount', '1') on conflict (key1) do update set value1 = '1'"));
    till->close();
    till = openTill(main);
    QVERIFY(till);
    scan(till, "9787111111111");
    ui_->clear();
    scan(till, "*75");
    QCOMPARE(ui_->last(), QString("零售折扣低于你的权限折扣0.8，请重新输入折扣！"));
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("1"));
    // a return needs the right to reverse sales
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'N' where operator_id = '01' and yourright = 'SAL_RETAIL_MODI'"));
    scan(till, "+-1");
    ui_->clear();
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(ui_->texts.last(), QString("对不起,数据输入负数必须要有零售冲单权限才行!"));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    // closing with lines asks; Yes keeps the till open and saves nothing
    ui_->pushButton(BtnYes);
    QVERIFY(!till->close());
    QCOMPARE(ui_->last(), QString("是否保存数据？"));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
  }

  // The grid's footer follows every change; a price is taken only with Enter
  // in its cell, as a discount on the catalogue's price read again.
  void gridFooterAndPriceCell() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    scan(till, "9787111111111");  // 12.50
    scan(till, "HLM");            // 20.00
    scan(till, "+2");
    scan(till, "*90");
    QCOMPARE(till->lblGridFooter->text(), QString("合计：2种  数量：3  平均折扣：0.95  金额：52.50  实收金额：48.50"));

    // the catalogue's price changed since the book was scanned
    QVERIFY(db_->exec("update bas_bookinfo set price = 15 where book_id = 1"));
    QTableView* grid = till->DBGridEh1;
    const QModelIndex price = till->Lines->index(0, RetailLinesModel::Price);
    // a click on the price cell, then typing into its editor
    auto typeIntoPrice = [&](const QString& text) -> QLineEdit* {
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(price).center());
      if (!till->PriceClicked) return nullptr;
      grid->setCurrentIndex(price);
      grid->edit(price);
      auto* editor = grid->viewport()->findChild<QLineEdit*>();
      if (editor) editor->setText(text);
      return editor;
    };
    QLineEdit* editor = typeIntoPrice("12");
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(till->Sale.lines.at(0).price.toString(), QString("15"));
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("0.8"));
    QCOMPARE(grid->currentIndex().column(), int(RetailLinesModel::Number));
    QVERIFY(!till->PriceClicked);

    // leaving the clicked price cell any other way keeps the cell and drops the typing
    ui_->clear();
    QVERIFY(typeIntoPrice("5"));
    grid->setCurrentIndex(till->Lines->index(0, RetailLinesModel::Discount));
    QCOMPARE(ui_->last(), QString("2.点击单价后，请按回车键操作！"));
    QCOMPARE(grid->currentIndex().column(), int(RetailLinesModel::Price));
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("0.8"));
    // and leaving the grid from the price column returns to it
    ui_->clear();
    grid->setFocus();
    till->edtRemark->setFocus();
    QCOMPARE(ui_->last(), QString("1.点击单价后，请按回车键操作！"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    QCOMPARE(till->lblGridFooter->text(), QString("合计：2种  数量：3  平均折扣：0.85  金额：55.00  实收金额：48.00"));
    till->PriceClicked = false;
  }

  // The payment dialog's keys: Left or Up on 存盘打印 go back to the tendered
  // box; its close box neither closes nor cancels.
  void paymentDialogKeysAndCloseBox() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    scan(till, "9787111111111");
    bool stayedOpen = false;
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      QCOMPARE(d->Printer.PortName, QString("Lpt1"));
      QCOMPARE(d->Printer.Width, 32);
      d->close();
      stayedOpen = d->isVisible();
      for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up}) {
        d->btnPrintSave->setFocus();
        QTest::keyClick(d->btnPrintSave, key);
        QCOMPARE(d->focusWidget(), static_cast<QWidget*>(d->Edit2));
      }
      d->actExitExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QVERIFY(stayedOpen);
    QCOMPARE(till->Sale.lines.size(), 1);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
  }

  // F8 runs the drawer command only where posmoney says so, read at the key;
  // lowcost is read at every discount check.
  void drawerKeyAndLowCost() {
    const QString usb = home_.filePath("usb0");
    QFile f(usb);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ini(zandor::settings::UsbMoneyBox, "1");
    ini(zandor::settings::UsbPrinter, usb);
    ini(zandor::settings::PosMoney, "0");
    ini(zandor::settings::LowCost, "0");
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QAction* drawer = till->findChild<QAction*>("acDrawer");
    drawer->trigger();
    QCOMPARE(fileBytes(usb), dev::drawerPulse());  // the pulse of the drawer found at opening, once
    QCOMPARE(printed(), QByteArray());
    // the till found no drawer on the spooler printer: posmoney alone decides, read now
    ini(zandor::settings::UsbMoneyBox, "0");
    till->close();
    till = openTill(main);
    QVERIFY(till);
    drawer = till->findChild<QAction*>("acDrawer");
    QFile::resize(usb, 0);
    drawer->trigger();
    QCOMPARE(printed(), QByteArray());
    ini(zandor::settings::PosMoney, "1");
    drawer->trigger();
    QVERIFY(printed().contains(dev::drawerPulse()));
    QCOMPARE(fileBytes(usb), QByteArray());

    // lowcost switched on while the till is open warns at the next discount
    scan(till, "9787111111111");  // bought at 0.6
    ini(zandor::settings::LowCost, "1");
    ui_->clear();
    scan(till, "*50");
    QCOMPARE(ui_->last(), QString("折扣低于进货折扣,请留意历史查询!"));
  }

  // A raw receipt is built in the print buffer and sent in one job.
  void rawReceiptThroughPrintBuffer() {
    const QString usb = home_.filePath("usb0");
    QFile f(usb);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ini(zandor::settings::UseUsbPrint, "1");
    ini(zandor::settings::UsbPrinter, usb);
    ini(zandor::settings::PosPrint, "yes");
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QVERIFY(AppState().UseUsbPrint);
    scan(till, "HLM");
    whenModal<TF_posPrint>([](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actPrintSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    const QString no = till->LastBillNo;
    QVERIFY(!no.isEmpty());
    const QString text = dev::fromGbk(fileBytes(usb));
    QVERIFY(text.contains("单号:" + no + "\n"));
    QVERIFY2(text.contains("\n9787333333333*红楼梦\n" + QString(7, ' ') + "  20.00  1   1.00  20.00\n"), qPrintable(text));
    QVERIFY(text.endsWith("请保留小票,以备查验,谢谢!\n" + QString(6, '\n')));
    QVERIFY(AppState().PrintBuffer.isEmpty());
  }

  void payAllFromBalanceNeedsRight() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");  // 11.25 at the member's 0.9
    ui_->clear();
    till->findChild<QAction*>("acPayBalance")->trigger();
    QVERIFY(ui_->texts.contains("系统已成功扣减会员余额:11.25元!"));
    QCOMPARE(scalar("select mode_id || '/' || money_s from sal_sellmaster").toString(), QString("会员充值卡/11.25"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("88.75"));
    QCOMPARE(till->Sale.lines.size(), 0);
    // without the right to reverse sales, Alt+C saves nothing
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'N' where operator_id = '01' and yourright = 'SAL_RETAIL_MODI'"));
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");
    till->findChild<QAction*>("acPayBalance")->trigger();
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    QCOMPARE(till->Sale.lines.size(), 1);
  }

  // A copy of a member's sale brought back at the till takes its points
  // back; once he has spent them (exchanged, cleared) the return is
  // refused, and points never go below 0. With the points still held it
  // saves and takes them.
  void tillReturnTakesBackOnlyPointsHeld_data() {
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("after");  // empty: refused
    QTest::newRow("spent") << "5.00" << "";
    QTest::newRow("exactly held") << "11.25" << "0.00";
    QTest::newRow("held") << "20.00" << "8.75";
  }
  void tillReturnTakesBackOnlyPointsHeld() {
    QFETCH(QString, points);
    QFETCH(QString, after);
    QVERIFY(db_->exec("update bas_member set money1 = ?, buybookmoney = 11.25 where member_id = 'M1'", {points}));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");  // 11.25 at the member's 0.9
    QVERIFY(till->Lines->setData(till->Lines->index(0, RetailLinesModel::Number), "-1", Qt::EditRole));
    QCOMPARE(till->lblTotal->text(), QString("-11.25"));
    ui_->clear();
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actPrintSaveExecute();
      if (d->isVisible()) d->actExitExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    const QString member = "select money1 || '/' || buybookmoney from bas_member where member_id = 'M1'";
    if (after.isEmpty()) {
      QVERIFY2(ui_->texts.join('|').contains("会员积分不足!会员M1现有积分" + points + "，这张单据要扣减11.25积分。"),
               qPrintable(ui_->texts.join('|')));
      QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
      QCOMPARE(scalar(member).toString(), points + "/11.25");
      QCOMPARE(till->Sale.lines.size(), 1);
      QCOMPARE(scalar("select lib from inv_libup where book_id = 1 and lib_no = 1").toInt(), 10);
    } else {
      QVERIFY2(!ui_->texts.join('|').contains("会员积分不足!"), qPrintable(ui_->texts.join('|')));
      QCOMPARE(scalar("select money_s from sal_sellmaster").toString(), QString("-11.25"));
      QCOMPARE(scalar(member).toString(), after + "/0.00");
    }
  }

  void failedSaveKeepsSaleAndDrawerShut() {
    // a line the database refuses: the save rolls back, the sale stays, the
    // drawer does not open and nothing prints
    QVERIFY(db_->exec("alter table sal_selldetail add constraint no_book_3 check (book_id <> 3)"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    scan(till, "9787111111111");
    scan(till, "9787333333333");
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actPrintSaveExecute();
      QVERIFY(d->isVisible());
      d->actExitExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QVERIFY(ui_->texts.contains("数据回滚！"));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(scalar("select count(*) from sal_selldetail").toInt(), 0);
    QCOMPARE(scalar("select lib from inv_libup where book_id = 1 and lib_no = 1").toInt(), 10);
    QCOMPARE(printed(), QByteArray());
    QCOMPARE(till->Sale.lines.size(), 2);
  }

  void templateReceipt() {
    ini(zandor::settings::PosType, "1");
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);  // as start-up does
    QVERIFY(QFile::exists(documents::templateFolder() + "/零售.rmf"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QStringList seen;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      seen << e.evaluateText("[header.ORDER_NO]|[header.MONEY_S:0.00]|[COUNT(lines)]|[vars.operator_id]|[vars.JIFEN]");
      return platform::PrintResult::Printed;
    });
    enterMember(till, "M1", QString());
    scan(till, "9787111111111");
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actPrintSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    documents::setReportOutput(nullptr);
    const QString no = scalar("select order_no from sal_sellmaster").toString();
    QCOMPARE(seen, QStringList{no + "|11.25|1|01|11.25"});
    QCOMPARE(printed(), dev::drawerPulse());  // the drawer, no text receipt
  }

  void missingPrinterKeepsSale() {
    // the message names the cause: a port file that is not there, no port at all
    const QString port = home_.filePath("nowhere/lp0");
    ini(zandor::settings::PrnPort, port);
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    auto sell = [&](int sales) {
      ui_->clear();
      scan(till, "9787111111111");
      whenModal<TF_posPrint>([&](TF_posPrint* d) {
        d->acFastSKExecute();
        d->actPrintSaveExecute();
      });
      QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
      QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), sales);
      QCOMPARE(till->Sale.lines.size(), 0);
    };
    sell(1);
    const QString missing = "打印机 " + port + " 打不开：No such file or directory";
    QCOMPARE(ui_->texts, QStringList({"钱箱打不开：" + missing, "小票打印失败\n" + missing}));
    ini(zandor::settings::PrnPort, "0");
    sell(2);
    QCOMPARE(ui_->texts, QStringList({"钱箱打不开：没有指定打印机", "未设置小票打印机!\n没有指定打印机"}));
  }

  void balancePayment() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    enterMember(till, "M1", "999");
    scan(till, "9787111111111");  // member discount 0.9: 11.25
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("0.9"));
    ui_->pushButton(BtnYes);  // switch balance use on
    till->findChild<QAction*>("acBalanceUse")->trigger();
    QCOMPARE(till->lblBalanceUse->text(), QString("开"));
    ui_->clear();
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      QVERIFY(d->UseBalance);
      QCOMPARE(d->cbMode->currentText(), QString("会员充值卡"));
      d->acFastSKExecute();
      d->actSaveExecute();  // wrong password
      QVERIFY(d->isVisible());
      till->edtPass->setText("123");
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(ui_->texts.first(), QString("会员密码不对,请重新输入密码！"));
    QVERIFY(ui_->texts.contains("系统已成功扣减会员余额:11.25元!"));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    QCOMPARE(scalar("select string_agg(money_keep::text || ' ' || remark, ',') from sal_addmoney").toString(),
             QString("-11.25 零售减余额"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("88.75"));
    QCOMPARE(till->lblBalanceUse->text(), QString("关"));  // every new sale starts with it off

    // the deduction belongs to its sale: neither 会员充值 nor a statement of
    // its own gives the 11.25 back while the sale stands
    {
      for (const char* right : {"SAL_ADDMONEY_IN", "SAL_ADDMONEY_MODI"})
        QVERIFY(grantRight(*db_, "01", QString::fromLatin1(right)));
      const QString sale = scalar("select order_no from sal_sellmaster").toString();
      const QString row = scalar("select order_no from sal_addmoney").toString();
      TSAL_AddMoneyFrm w;
      w.OpenList("order_no = ?", {row});
      QCOMPARE(w.CurrentOrderNo(), row);
      ui_->clear();
      QVERIFY(!w.acModifyExecute());
      QVERIFY(!w.editing());
      QVERIFY(!w.acDeleteExecute());
      const QString refusal = "这是零售单" + sale + "的余额付款，不能在会员充值中修改或删除！";
      QCOMPARE(ui_->texts, QStringList({refusal, refusal}));
      QVERIFY(!db_->exec("update sal_addmoney set money_keep = 0 where order_no = ?", {row}));
      QVERIFY(!db_->exec("delete from sal_addmoney where order_no = ?", {row}));
      QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("88.75"));
    }

    // a balance that falls short: the customer pays the rest in cash
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 5 where member_id = 'M1'"));
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");
    ui_->pushButton(BtnYes);
    till->findChild<QAction*>("acBalanceUse")->trigger();
    ui_->clear();
    ui_->pushButton(BtnYes);  // pay the shortfall in cash
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(ui_->texts.first(), QString("可用余额不足,不足是否用现金支付！请补现金:6.25元"));
    QCOMPARE(scalar("select string_agg(money_keep::text, ',' order by order_no) from sal_addmoney "
                    "where order_no <> (select min(order_no) from sal_addmoney)")
                 .toString()
                 .split(',')
                 .size(),
             2);
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("0.00"));
    QCOMPARE(till->lblLastChange->text(), QString("应补现金："));
    QCOMPARE(till->edtLastChange->text(), QString("6.25"));
  }

  // The member window stores a password without the blanks typed around it;
  // the till reads its box the same way (a card reader ends with a line
  // end), so the member pays from the balance with what opened the top-up
  // desk. A wrong password stays wrong with blanks around it.
  void passwordWithBlanksAroundItPaysFromBalance() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    enterMember(till, "M1", " 123 ");
    scan(till, "9787111111111");
    ui_->pushButton(BtnYes);
    till->findChild<QAction*>("acBalanceUse")->trigger();
    ui_->clear();
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actSaveExecute();
      if (d->isVisible()) d->actExitExecute();  // refused: the case fails below
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QVERIFY2(ui_->texts.contains("系统已成功扣减会员余额:11.25元!"), qPrintable(ui_->texts.join('|')));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("88.75"));
    QVERIFY(checkMemberPassword("M1", QString::fromUtf8("\t123\u3000\r\n")));
    QVERIFY(!checkMemberPassword("M1", " 12 3 "));
    QVERIFY(!checkMemberPassword("M1", "  "));
  }

  // The password is optional in the member window: a member stored without
  // one (no value, or an empty one from an import) pays from the balance with
  // the box left empty; anything typed is refused.
  void memberWithoutPasswordPaysFromBalance() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, cardcost, pass, memberkeepmoney, allowuse) values "
                      "('M2', '李四', 1, null, 1500, 1), ('M3', '王五', 1, '', 1500, 1)"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    for (const QString member : {"M2", "M3"}) {
      enterMember(till, member, QString());
      scan(till, "9787333333333");  // 20.00
      ui_->pushButton(BtnYes);
      till->findChild<QAction*>("acBalanceUse")->trigger();
      QCOMPARE(till->lblBalanceUse->text(), QString("开"));
      ui_->clear();
      whenModal<TF_posPrint>([&](TF_posPrint* d) {
        d->acFastSKExecute();
        till->edtPass->setText("1");
        d->actSaveExecute();
        QVERIFY(d->isVisible());
        till->edtPass->clear();
        d->actSaveExecute();
      });
      QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
      QCOMPARE(ui_->texts.first(), QString("会员密码不对,请重新输入密码！"));
      QVERIFY2(ui_->texts.contains("系统已成功扣减会员余额:20元!"), qPrintable(ui_->texts.join('|')));
      QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = ?", {member}).toString(),
               QString("1480.00"));
      QCOMPARE(scalar("select count(*) from sal_sellmaster where member_id = ?", {member}).toInt(), 1);
    }
    // an empty box still never matches a member who has a password, nor one who is not there
    QVERIFY(!checkMemberPassword("M1", QString()));
    QVERIFY(!checkMemberPassword("NOBODY", QString()));
  }

  void memberTopUpAndConsumption() {
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_IN"));
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 0, yajin = 0, money1 = 0 where member_id = 'M1'"));
    QVERIFY(loginAs("01"));
    TSAL_AddMoneyFrm w;
    w.show();
    ui_->clear();
    // a top-up of deposit, balance and points in one row, with a new expiry
    QVERIFY(w.acAddExecute());
    w.edtMember->setText("M1");
    w.edtDeposit->setText("50");
    w.edtBalance->setText("20");
    w.edtPoints->setText("10");
    w.edtValid->setText("2030/06/30");
    QVERIFY(w.acSaveExecute());
    QCOMPARE(scalar("select yajin || '/' || memberkeepmoney || '/' || money1 || '/' || effectivedate::date from bas_member "
                    "where member_id = 'M1'")
                 .toString(),
             QString("50.00/20.00/10.00/2030-06-30"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增会员充值单' and order_no = ?", {w.LastOrderNo}).toInt(), 1);

    // consumption: the amount turns negative, the password and the balance are checked at the save
    auto consume = [&](const QString& money, const QString& pass) {
      w.acAddExecute();
      w.edtConsMember->setText("M1");
      w.edtMember->setText("M1");
      w.edtConsMoney->setText(money);
      Q_EMIT w.edtConsMoney->editingFinished();
      w.edtConsPass->setText(pass);
      w.edtValid->setText("2031/01/01");
      return w.acSaveExecute();
    };
    QVERIFY(!consume("30", "123"));
    QCOMPARE(ui_->last(), QString("会员余额不足!"));
    QCOMPARE(w.edtConsMoney->text(), QString("-30"));
    w.acCancelExecute();
    QVERIFY(!consume("20", "12"));
    QCOMPARE(ui_->last(), QString("会员消费密码不对,请重新输入！"));
    w.acCancelExecute();
    // a refused row leaves the expiry as it was
    QCOMPARE(scalar("select effectivedate::date from bas_member where member_id = 'M1'").toString(), QString("2030-06-30"));
    QVERIFY(consume("20", "123"));
    QCOMPARE(scalar("select money_keep from sal_addmoney where order_no = ?", {w.LastOrderNo}).toString(), QString("-20.00"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("0.00"));

    // the slip on the receipt printer
    ini(zandor::settings::PosPrint, "yes");
    QVERIFY(w.acPrintExecute());
    const QByteArray bytes = printed();
    QVERIFY(bytes.contains(dev::toGbk("单号:" + w.LastOrderNo + "\r\n")));
    QVERIFY(bytes.contains(dev::toGbk("余额消费:")));
    QVERIFY(bytes.contains(dev::toGbk("余额总计:")));
  }

  // A member renamed at another workstation while this one saves his
  // top-up: the save waits for the rename and then finds no member under
  // the code it was given, and says so; nothing is saved.
  void topUpOfAMemberRenamedMeanwhile() {
    db_->openExtra("renamer");
    TbtAdoQuery pid;
    QVERIFY(pid.OpenSQL("select pg_backend_pid()") && !pid.eof());
    OtherDesk desk;
    desk.start("renamer", pid.value(0).toInt(), [](QSqlDatabase c) {
      return QSqlQuery(c).exec("update bas_member set member_id = 'M1X' where member_id = 'M1'");
    });
    desk.waitHolding();
    TopUp t;
    t.memberId = "M1";
    t.balance = Decimal::fromString("20");
    ui_->clear();
    QVERIFY(!saveTopUp(t, "管理员", "01").ok);
    QVERIFY(desk.finish());
    QCOMPARE(ui_->last(), QString("--无此会员代码或帐号已停用--"));
    QCOMPARE(scalar("select count(*) from sal_addmoney where member_id in ('M1', 'M1X') and money_keep = 20").toInt(), 0);
  }

  // Changing a saved row moves the member's balance by the difference, in
  // one transaction with its log row, and only with the right; the list's
  // footer, the provisional number, the template print and the export right.
  void topUpModifyAndList() {
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_IN"));
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 0, yajin = 0, money1 = 0, money = 12.5, "
                      "remark = '老会员' where member_id = 'M1'"));
    QVERIFY(loginAs("01"));
    TSAL_AddMoneyFrm w;
    w.show();
    QVERIFY(w.acAddExecute());
    QVERIFY(w.edtOrderNo->text().endsWith("新单"));
    w.edtMember->setText("M1");
    w.edtBalance->setText("100");
    QVERIFY(w.acSaveExecute());
    const QString no = w.LastOrderNo;
    QCOMPARE(w.edtOrderNo->text(), no);
    QCOMPARE(w.lblFooter->text(), QString("合计：1单  押金充值金额：0.00  可用余额充值：100.00"));
    QVERIFY(w.lblMember->text().contains("租书总额:12.50"));
    QVERIFY(w.lblMember->text().contains("会员备注:老会员"));

    // without the right nothing opens for editing
    auto setRight = [&](const char* right, const char* flag) {
      return db_->exec("update sys_operatordetail set cflag = ? where operator_id = '01' and yourright = ?",
                       {QString::fromLatin1(flag), QString::fromLatin1(right)});
    };
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_MODI"));
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_XLS"));
    QVERIFY(setRight("SAL_ADDMONEY_MODI", "N"));
    ui_->clear();
    QVERIFY(!w.acModifyExecute());
    QCOMPARE(ui_->last(), QString("对不起，您没有这个权限！"));
    QVERIFY(!w.editing());
    QVERIFY(setRight("SAL_ADDMONEY_MODI", "Y"));
    // member spent 70 elsewhere meanwhile: the row cannot become a consumption of 40
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, order_date, money_keep, money_yj, ffloat1) "
                      "values ('X1', 'M1', getdate(), -70, 0, 0)"));
    QVERIFY(w.acModifyExecute());
    QVERIFY(!w.edtMember->isEnabled());
    QCOMPARE(w.edtBalance->text(), QString("100"));
    w.edtBalance->setText("-40");
    ui_->clear();
    QVERIFY(!w.acSaveExecute());
    QCOMPARE(ui_->last(), QString("会员余额不足!"));
    QVERIFY(w.editing());
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("30.00"));
    // nor can it drop to 30: 70 of it is spent, the balance would be -40
    w.edtBalance->setText("30");
    ui_->clear();
    QVERIFY(!w.acSaveExecute());
    QCOMPARE(ui_->last(), QString("会员余额不足!"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("30.00"));
    // 100 becomes 70: the balance follows by the difference
    w.edtBalance->setText("70");
    QVERIFY(w.acSaveExecute());
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("0.00"));
    QCOMPARE(scalar("select money_keep || '/' || tranflag from sal_addmoney where order_no = ?", {no}).toString(),
             QString("70.00/0"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '修改会员充值单' and order_no = ?", {no}).toInt(), 1);
    QCOMPARE(w.lblFooter->text(), QString("合计：1单  押金充值金额：0.00  可用余额充值：70.00"));

    // every row, then its template (posprint is not "yes")
    w.OpenList(QString());
    QCOMPARE(w.List->rowCount(), 2);
    QCOMPARE(w.lblFooter->text(), QString("合计：2单  押金充值金额：0.00  可用余额充值：0.00"));
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    QStringList seen;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      seen << e.evaluateText("[vars.A1]|[master.ORDER_NO]|[master.MONEY_KEEP:0.00]|[master.MEMNAME]");
      return platform::PrintResult::Printed;
    });
    w.DBGrid1->setCurrentIndex(w.List->index(0, 1));
    const QString first = w.CurrentOrderNo();
    QVERIFY(w.acPrintExecute());
    documents::setReportOutput(nullptr);
    QCOMPARE(seen, QStringList({(first == no ? "会员充值:|" + no + "|70.00|张三" : "会员消费:|X1|-70.00|张三")}));

    // the export asks for its right first
    QVERIFY(setRight("SAL_ADDMONEY_XLS", "N"));
    ui_->clear();
    QVERIFY(!w.acExportExecute());
    QCOMPARE(ui_->last(), QString("对不起，您没有这个权限！"));

    // the hidden delete takes the top-up's 70 back from the member once
    // the consumption that spent it is deleted first
    const int topUpRow = first == no ? 0 : 1;
    w.DBGrid1->setCurrentIndex(w.List->index(topUpRow, 1));
    QCOMPARE(w.CurrentOrderNo(), no);
    ui_->clear();
    QVERIFY(!w.acDeleteExecute());
    QCOMPARE(ui_->last(), QString("会员余额不足!"));
    QCOMPARE(scalar("select count(*) from sal_addmoney where order_no = ?", {no}).toInt(), 1);
    w.DBGrid1->setCurrentIndex(w.List->index(1 - topUpRow, 1));
    QCOMPARE(w.CurrentOrderNo(), QString("X1"));
    QVERIFY(w.acDeleteExecute());
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("70.00"));
    w.DBGrid1->setCurrentIndex(w.List->index(0, 1));
    QCOMPARE(w.CurrentOrderNo(), no);
    QVERIFY(w.acDeleteExecute());
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("0.00"));
    QCOMPARE(scalar("select count(*) from sal_addmoney where order_no = ?", {no}).toInt(), 0);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '删除会员充值单' and order_no = ?", {no}).toInt(), 1);
  }

  // The top-up window driven by keys: a row typed and not saved survives
  // minimising and is asked about on Esc (stay, then save, the member's own
  // code stored for "m1" typed); a change of a row another workstation
  // changed since it was opened is refused and the window keeps the edit.
  void topUpWindowAsksAndRefusesAStaleChange() {
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_IN"));
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_MODI"));
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 0, yajin = 0, money1 = 0 where member_id = 'M1'"));
    QVERIFY(loginAs("01"));
    auto* w = new TSAL_AddMoneyFrm;
    QPointer<TSAL_AddMoneyFrm> alive(w);
    w->show();
    QVERIFY(w->acAddExecute());
    w->edtMember->setFocus();
    QTest::keyClicks(w->edtMember, "m1");
    w->edtBalance->setFocus();
    w->edtBalance->selectAll();  // over the 0 the window put there
    QTest::keyClicks(w->edtBalance, "1500.50");
    w->showMinimized();
    w->showNormal();
    QCOMPARE(w->edtBalance->text(), QString("1500.50"));
    ui_->clear();
    ui_->pushButton(BtnCancel);
    QTest::keyClick(w, Qt::Key_Escape);
    QCOMPARE(ui_->last(), QString("是否保存数据？"));
    QVERIFY(w->isVisible() && w->editing());
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), 0);
    ui_->pushButton(BtnYes);
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(db_->rows("select member_id, money_keep from sal_addmoney"), QString("M1|1500.5"));
    const QString no = w->LastOrderNo;

    w->show();
    w->OpenList("order_no = ?", {no});
    QVERIFY(w->acModifyExecute());
    // another workstation lowers the same row meanwhile, through its own save
    {
      QSqlDatabase other = db_->openExtra("desk2");
      TopUp t;
      t.memberId = "M1";
      t.balance = Decimal::fromString("1200");
      QVERIFY(modifyTopUp(no, t, "管理员", other).ok);
    }
    w->edtBalance->setFocus();
    w->edtBalance->selectAll();
    QTest::keyClicks(w->edtBalance, "1800");
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->last(), topUpChangedElsewhere());
    QVERIFY(w->editing());
    QCOMPARE(w->edtBalance->text(), QString("1800"));
    QCOMPARE(scalar("select money_keep from sal_addmoney where order_no = ?", {no}).toString(), QString("1200.00"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("1200.00"));
    // read again, the change goes through and the balance follows it
    w->acCancelExecute();
    QVERIFY(w->acModifyExecute());
    w->edtBalance->setText("1800");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("1800.00"));
    delete alive.data();
  }

  // 取消 shows a changed row as it is stored now (another workstation's
  // change included), not the amounts typed and given up; a new row given
  // up leaves the boxes empty. Nothing is written either way.
  void topUpCancelShowsTheRowAsStored() {
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_IN"));
    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_MODI"));
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 0, yajin = 0, money1 = 0 where member_id = 'M1'"));
    QVERIFY(loginAs("01"));
    auto w = std::make_unique<TSAL_AddMoneyFrm>();
    w->show();
    const auto boxes = [&] {
      QStringList t;
      for (QLineEdit* e : {w->edtOrderNo, w->edtMember, w->edtDeposit, w->edtBalance, w->edtPoints, w->edtRemark})
        t << e->text();
      return t.join('|');
    };
    // a new row for member M1, typed as a clerk types it
    const auto typeNewRow = [&](const char* balance) {
      if (!w->acAddExecute()) return false;
      w->edtMember->setFocus();
      QTest::keyClicks(w->edtMember, "m1");
      w->edtBalance->setFocus();
      w->edtBalance->selectAll();
      QTest::keyClicks(w->edtBalance, balance);
      return true;
    };
    QVERIFY(typeNewRow("1500.50"));
    w->edtRemark->setText("现金");
    QVERIFY(w->acSaveExecute());
    const QString no = w->LastOrderNo;
    const QString stored = db_->rows("select money_yj, money_keep, ffloat1, remark from sal_addmoney");

    QVERIFY(w->acModifyExecute());
    const QString shown = boxes();
    QCOMPARE(shown, QString(no + "|M1|0|1500.5|0|现金"));
    for (QLineEdit* e : {w->edtDeposit, w->edtBalance, w->edtRemark}) {
      e->setFocus();
      e->selectAll();
      QTest::keyClicks(e, "1800");
    }
    w->btnCancel->click();
    QVERIFY(!w->editing());
    QCOMPARE(boxes(), shown);
    QCOMPARE(db_->rows("select money_yj, money_keep, ffloat1, remark from sal_addmoney"), stored);

    // given up after another workstation changed the row: its figures show
    QVERIFY(w->acModifyExecute());
    {
      QSqlDatabase other = db_->openExtra("desk2");
      TopUp t;
      t.memberId = "M1";
      t.balance = Decimal::fromString("1200");
      t.remark = "改";
      QVERIFY(modifyTopUp(no, t, "管理员", other).ok);
    }
    w->edtBalance->setFocus();
    w->edtBalance->selectAll();
    QTest::keyClicks(w->edtBalance, "1800");
    w->btnCancel->click();
    QCOMPARE(boxes(), QString(no + "|M1|0|1200|0|改"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("1200.00"));

    // a new row given up leaves nothing on screen and nothing written
    QVERIFY(typeNewRow("900"));
    w->btnCancel->click();
    QCOMPARE(boxes(), QString("|||||"));
    QVERIFY(w->lblMember->text().isEmpty());
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), 1);
  }

  void closeAfterDeleteAsks() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    scan(till, "9787111111111");
    scan(till, "HLM");
    ui_->clear();
    ui_->pushButton(BtnYes);  // 真的要删除这条书目信息吗
    till->btnDelete->click();
    QCOMPARE(till->Sale.lines.size(), 1);
    QVERIFY(!till->DBGridEh1->currentIndex().isValid());
    // F4退出 asks although no line is current; Yes keeps the till and its line
    ui_->pushButton(BtnYes);
    till->btnClose->click();
    QCOMPARE(ui_->last(), QString("是否保存数据？"));
    QCOMPARE(FindForm("TSAL_RetailFrm"), static_cast<QWidget*>(till));
    QCOMPARE(till->Sale.lines.size(), 1);
    // the program's exit asks too; Cancel keeps the program and the sale
    ui_->clear();
    ui_->pushButton(BtnCancel);
    QVERIFY(!main->CloseChildren());
    QCOMPARE(ui_->texts, QStringList{"是否保存数据？"});
    QCOMPARE(FindForm("TSAL_RetailFrm"), static_cast<QWidget*>(till));
    QCOMPARE(till->Sale.lines.at(0).bookId, 1LL);
    // No closes without saving
    ui_->pushButton(BtnNo);
    QVERIFY(till->close());
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
  }

  void receivedCheckedAtSave() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");  // 11.25 at the member's 0.9
    ui_->pushButton(BtnYes);      // balance use on
    till->findChild<QAction*>("acBalanceUse")->trigger();
    ui_->clear();
    QStringList refusals;
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->acFastSKExecute();
      // the received amount changed without Enter: the save checks it again
      d->Edit4->setText("1");
      d->actSaveExecute();
      refusals << d->TextBar->text();
      d->Edit4->setText("21.26");
      d->actPrintSaveExecute();
      refusals << d->TextBar->text();
      d->Edit4->setText("x");
      d->actSaveExecute();
      refusals << d->TextBar->text();
      QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
      d->Edit4->setText("11.3");
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(refusals,
             QStringList({"支付金额不可小于实收金额", "支付金额不可大于实收金额加10元以上", "请输入有效数字！"}));
    // the balance is charged what the sale records as received, and the
    // hand-over slip sums the same
    QCOMPARE(scalar("select money_s || '/' || (money_s + other_fee) from sal_sellmaster").toString(),
             QString("11.25/11.30"));
    QCOMPARE(scalar("select string_agg(money_keep::text, ',') from sal_addmoney").toString(), QString("-11.30"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("88.70"));
    QVERIFY(ui_->texts.contains("系统已成功扣减会员余额:11.3元!"));
  }

  // 存盘 before the change is worked out says what is missing, and the stock
  // figure of a sold book does not outlive the sale.
  void saveSaysWhatIsMissing() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    scan(till, "9787111111111");
    QVERIFY(till->lblStock->text().startsWith("库存："));
    QStringList refusals;
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      d->actSaveExecute();
      refusals << d->TextBar->text();
      d->Edit2->setText("20");  // tendered, without Enter
      d->actSaveExecute();
      refusals << d->TextBar->text();
      const QString received = d->Edit4->text();  // preset with the amount due
      d->Edit4->clear();
      d->actPrintSaveExecute();
      refusals << d->TextBar->text();
      QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
      d->Edit4->setText(received);
      QTest::keyClick(d->Edit4, Qt::Key_Return);
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(refusals, QStringList({"请输入金额", "请在实收框回车算出找零后再存盘", "请输入实收金额后回车"}));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    QVERIFY(till->Sale.lines.isEmpty());
    QCOMPARE(till->lblStock->text(), QString());
  }

  void memberChecksOnEveryPath() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    auto leaveMemberBox = [&](const QString& text) {
      till->edtMember->setText(text);
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(till->edtMember, &out);
    };
    // a code typed in other letters or with blanks is the member's own code,
    // so the rules that credit the member find the sale
    leaveMemberBox(" m1 ");
    QCOMPARE(till->edtMember->text(), QString("M1"));
    QCOMPARE(till->lblMemName->text(), QString("张三"));
    scan(till, "9787111111111");
    whenModal<TF_posPrint>([](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(scalar("select member_id from sal_sellmaster").toString(), QString("M1"));
    QCOMPARE(scalar("select buybookmoney from bas_member where member_id = 'M1'").toString(), QString("11.25"));
    // the top-up stores the member's own code too
    const TopUp t{"m1 ", Decimal(), Decimal(5), Decimal(), QString(), std::nullopt, QString()};
    const TopUpResult r = saveTopUp(t, "管理员", "01");
    QVERIFY(r.ok);
    QCOMPARE(scalar("select member_id from sal_addmoney where order_no = ?", {r.orderNo}).toString(), QString("M1"));
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("105.00"));

    // the restricting right RETAIL_MEM_EDIT holds on leaving the box, on
    // paying from a box never left, and on taking back a parked sale
    QVERIFY(grantRight(*db_, "01", "RETAIL_MEM_EDIT"));
    ui_->clear();
    leaveMemberBox("M1");
    QCOMPARE(ui_->texts, QStringList{"您没这个权限"});
    QCOMPARE(till->edtMember->text(), QString());
    scan(till, "9787111111111");
    till->edtMember->setText("M1");
    ui_->clear();
    till->PayEnter();
    QCOMPARE(ui_->texts, QStringList{"您没这个权限"});
    QCOMPARE(till->edtMember->text(), QString());
    RetailLine l;
    l.bookId = 2;
    l.price = Decimal(10);
    const auto id = parkSale({"M1", QString(), 1}, {l, l}, "1", "01");
    QVERIFY(id);
    const auto taken = takeBackParkedSale(*id);
    QVERIFY(taken);
    ui_->clear();
    for (const RetailLine& line : taken->lines) till->acCopyFromHangExecute(line, taken->header);
    QCOMPARE(ui_->texts, QStringList{"您没这个权限"});
    QCOMPARE(till->Sale.lines.size(), 3);
    QCOMPARE(till->edtMember->text(), QString());
    // an expired member is refused when taken back as when typed
    QVERIFY(db_->exec("delete from sys_operatordetail where operator_id = '01' and yourright = 'RETAIL_MEM_EDIT'"));
    QVERIFY(db_->exec("update bas_member set effectivedate = now() - interval '1 day' where member_id = 'M1'"));
    till->NewBill();
    ui_->clear();
    till->acCopyFromHangExecute(taken->lines.at(0), taken->header);
    QCOMPARE(ui_->texts, QStringList{"会员有效期已过,请延长有效期!"});
    QCOMPARE(till->edtMember->text(), QString());
  }

  void unansweredDevicesLeaveTheSaleSaved() {
    // the receipt printer (and its drawer) is a FIFO that takes nothing
    const QString fifo = home_.filePath("fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    ini(zandor::settings::PrnPort, fifo);
    dev::setDeviceWriteTimeout(200);
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    const QString noAnswer = "打印机 " + fifo + " 没有响应(0.2秒内未能写入)";
    auto sell = [&](int sales) {
      ui_->clear();
      scan(till, "9787111111111");
      whenModal<TF_posPrint>([](TF_posPrint* d) {
        d->acFastSKExecute();
        d->actPrintSaveExecute();
      });
      QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
      QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), sales);
      QCOMPARE(till->Sale.lines.size(), 0);
      QCOMPARE(ui_->texts, QStringList({"钱箱打不开：" + noAnswer, "小票打印失败\n" + noAnswer}));
    };
    sell(1);  // nobody has the FIFO open
    // a reader that never reads, its pipe full
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(reader >= 0 && filler >= 0);
    while (::write(filler, "x", 1) == 1) {
    }
    sell(2);
    ::close(filler);
    ::close(reader);
    dev::setDeviceWriteTimeout(3000);
  }

  void memberPasswordsNeverInStatementText() {
    const QString secret = "Pw-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QVERIFY(db_->exec("update bas_member set pass = crypt(?, gen_salt('bf', 6)) where member_id = 'M1'", {secret}));
    // a check that fails (another workstation holds the member's row past
    // the lock time-out) shows and logs its statement without the password
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(holder.transaction());
    QSqlQuery lock(holder);
    QVERIFY(lock.exec("select 1 from bas_member where member_id = 'M1' for update"));
    QVERIFY(db_->exec("set lock_timeout = '200ms'"));
    ui_->clear();
    QVERIFY(!checkMemberPassword("M1", secret));
    QVERIFY(ui_->last().startsWith("系统数据出错:"));
    QVERIFY(!ui_->last().contains(secret));
    holder.rollback();
    QVERIFY(db_->exec("set lock_timeout = 0"));
    QFile log(QStringLiteral(ZANDOR_TEST_PGDATA "/server.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("lock timeout"));
    QVERIFY(!text.contains(secret.toUtf8()));
    // the next successful check hashes the password again at cost 10
    QVERIFY(checkMemberPassword("M1", secret));
    QCOMPARE(scalar("select substr(pass, 1, 7) from bas_member where member_id = 'M1'").toString().mid(4), QString("10$"));
    QVERIFY(checkMemberPassword("M1", secret));
    QVERIFY(!checkMemberPassword("M1", secret + "x"));
  }

  // Two tills pay from one balance everything at once (Alt+C, which needs
  // the right to reverse sales), each through the real save on its own
  // connection, each asking the rights rows of its own clerk there.
  void twoTillsAtOnce_data() {
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("secondClerk");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QString>("balance");
    QTest::newRow("both fit") << "30" << "01" << 2 << "40.00";
    QTest::newRow("only one fits") << "60" << "01" << 1 << "40.00";
    QTest::newRow("second clerk without the right") << "30" << "02" << 1 << "70.00";
  }
  void twoTillsAtOnce() {
    QFETCH(QString, amount);
    QFETCH(QString, secondClerk);
    QFETCH(int, saved);
    QFETCH(QString, balance);
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 100 where member_id = 'M1'"));
    QVERIFY(db_->exec("insert into sys_operatordetail (operator_id, yourright, cflag) values ('02', 'SAL_RETAIL_MODI', 'N')"));
    std::atomic<int> refusedForRight{0};
    auto till = [&](const QString& pos, const QString& clerk) {
      const QString conn = "till_" + pos;
      bool ok = false;
      {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(QStringLiteral("VavIdiz"), conn);
        if (db.open()) {
          RetailSaver s(db);
          s.showMessages = false;
          s.drawNumber = [db](const QString& table, const QString& types) {
            TbtAdoQuery q(db);
            return q.OpenSQL("select spbillno('01', ?, ?, '202612')", {table, types}) && !q.eof() ? q.value(0).toString()
                                                                                               : QString();
          };
          RetailSale sale;
          RetailLine l;
          l.bookId = 1;
          l.price = Decimal::fromString(amount);
          sale.lines << l;
          sale.memberId = "M1";
          RetailPayment pay;
          pay.due = pay.received = pay.tendered = Decimal::fromString(amount);
          pay.useBalance = true;
          pay.memberPassword = "123";
          RetailSaveContext ctx;
          ctx.operatorId = clerk;
          ctx.storeNo = "01";
          ctx.operatorName = clerk;
          ctx.posNo = pos;
          ctx.paysAllFromBalance = true;
          const RetailSaveResult r = s.save(sale, pay, ctx);
          ok = r.ok;
          if (r.message == QStringLiteral("对不起，您没有这个权限！")) ++refusedForRight;
        }
      }
      QSqlDatabase::removeDatabase(conn);
      return ok;
    };
    QFuture<bool> a = QtConcurrent::run(till, QStringLiteral("1"), QStringLiteral("01"));
    QFuture<bool> b = QtConcurrent::run(till, QStringLiteral("2"), secondClerk);
    const int okCount = int(a.result()) + int(b.result());
    QCOMPARE(okCount, saved);
    QCOMPARE(refusedForRight.load(), secondClerk == "02" ? 1 : 0);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), saved);
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), saved);
    QCOMPARE(scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), balance);
  }
};

QTEST_MAIN(TstTill)
#include "tst_till.moc"
