// The subscription register and the sales bill that takes its allotted rows:
// a bill delivers a customer's rows to that customer only, the client
// checked when the rows were taken holding at the save as well; the
// register's typing is not given up unasked.
#include <QtTest>

#include "foundation/AppState.h"
#include "purchasing/PubPurOrderFF.h"
#include "sales/PubSalOrderBookId.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::test;

class TstWalkSell : public BillTestBase {
  Q_OBJECT

  QString c1State() {
    return db_->scalar("select flag_up || '/' || coalesce(sell_no, '-') from pub_salorder_bookid where client_no = 'C1'")
        .toString();
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerSalesForms();
  }
  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values "
                      "('C1', '书城', 1, 0), ('C2', '学校', 1, 0)"));
    QVERIFY(putInStock(*db_, 1, 50));
    // C1's row of book 1, allotted from a receipt: 5 copies to go
    QVERIFY(db_->exec("insert into pub_salorder_bookid (book_id, book_name, isbn, client_no, client_name, number2, "
                      "number4, price, flag_up) values (1, '数据库原理', '9787111111111', 'C1', '书城', 5, 5, 1250, '1')"));
  }
  void cleanup() { endCase(); }

  // Rows taken for C1, then the bill's client changed to C2: the save is
  // refused naming both, the row stays C1's; the client put back, the bill
  // delivers it. Taken again after the change (分发发货 lists C2's rows,
  // none), nothing of C1's goes either.
  void allottedRowsGoToTheirClientOnly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("分发发货") << "dialog";
    QTest::newRow("自动插入收订明细") << "auto";
  }
  void allottedRowsGoToTheirClientOnly() {
    QFETCH(QString, how);
    logInAdmin();
    TSAL_SellFrm s;
    s.show();
    startBill(s, "C1");
    if (how == "dialog") {
      whenModal<TFpubPurorderFFsell>([&](TFpubPurorderFFsell* d) {
        d->btnAllClick();
        d->reject();
      });
      s.acFFSell->trigger();
    } else {
      QVERIFY(db_->exec("update pub_salorder_bookid set flag_up = '0' where client_no = 'C1'"));
      s.acAutoinsertdetailExecute();
    }
    QCOMPARE(s.Document()->lineCount(), 1);
    setBillParty(s, "C2");
    QCOMPARE(s.Document()->header().str("CLIENT_ID"), QString("C2"));
    ui_->clear();
    QVERIFY(!s.acSaveExecute());
    QCOMPARE(ui_->texts.value(0), QString("客户C1《数据库原理》(书号1)的期刊预订记录不是本单客户C2的，不能保存！"
                                          "请删除该明细，或将客户改回C1。"));
    QCOMPARE(db_->scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(c1State(), QString(how == "dialog" ? "1/-" : "0/-"));
    setBillParty(s, "C1");
    ui_->clear();
    const QString no = saveBillNo(s);
    QVERIFY2(!no.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(c1State(), "4/" + no);
  }

  // 查书 shows the rows of the issue found in place of those shown: a typed
  // 本期增减 not yet saved is asked about first, as on leaving. Cancel keeps
  // the typing, Yes stores it before the rows are read again.
  void registerQueryAsksBeforeDroppingTyping() {
    logInAdmin();
    TFpubSal_orderBook_id w;
    w.show();
    w.edtISBN->setText("9787111111111");
    w.btnQueryClick();
    QCOMPARE(w.Rows.size(), 1);
    w.DBGridEh1->item(0, 4)->setText("-1");  // C1's 本期增减
    ui_->clear();
    ui_->pushButton(BtnCancel);
    w.btnQueryClick();
    QCOMPARE(ui_->texts, QStringList{"是否保存数据？"});
    QCOMPARE(w.DBGridEh1->item(0, 4)->text(), QString("-1"));
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.btnQueryClick();
    QCOMPARE(ui_->texts, QStringList{"是否保存数据？"});
    const QString row = "select number2 || '/' || number3 || '/' || number4 from pub_salorder_bookid where client_no = 'C1'";
    QCOMPARE(db_->scalar(row).toString(), QString("5/-1/4"));
    QCOMPARE(w.DBGridEh1->item(0, 4)->text(), QString("-1"));
    ui_->clear();
    w.btnQueryClick();  // nothing typed since: no question
    QCOMPARE(ui_->texts, QStringList());
  }
};

QTEST_MAIN(TstWalkSell)
#include "tst_walksell.moc"
