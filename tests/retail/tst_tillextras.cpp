// The till's extras through the real windows: parking a sale and taking it
// back (also from two tills at once), the points exchange (by hand, paying
// the sale, automatically after a sale, and exactly once under two tills),
// the lock screen, and the cashier hand-over slip and receipt reprint with
// their bytes on the receipt printer's device file.
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "foundation/Query.h"
#include "masterdata/PartnerRules.h"
#include "platform/devices/Devices.h"
#include "retail/AddMoney.h"
#include "retail/F_posPrint.h"
#include "retail/PointsExchange.h"
#include "retail/PosSpecFrm.h"
#include "retail/PubSal_RetailTempHang.h"
#include "retail/RetailForms.h"
#include "retail/RetailHandOver.h"
#include "retail/RetailSaver.h"
#include "retail/SAL_AddMoneyFrm.h"
#include "retail/SuspendedSales.h"
#include "retail/SysScreen.h"
#include "tests/retail/TillFixture.h"

using namespace zandor;
using namespace zandor::retail;
using namespace zandor::test;
namespace dev = zandor::platform;

namespace {
// Runs `fn` on two connections of its own at once; the number of true results.
int onTwoConnections(std::function<bool(QSqlDatabase)> fn) {
  auto run = [fn](const QString& name) {
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::cloneDatabase(QStringLiteral("VavIdiz"), name);
      if (db.open()) ok = fn(db);
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
  };
  QFuture<bool> a = QtConcurrent::run(run, QStringLiteral("till_a"));
  QFuture<bool> b = QtConcurrent::run(run, QStringLiteral("till_b"));
  return int(a.result()) + int(b.result());
}

QString drawOn(QSqlDatabase db, const QString& table, const QString& types) {
  TbtAdoQuery q(db);
  return q.OpenSQL("select spbillno('01', ?, ?, '202612')", {table, types}) && !q.eof() ? q.value(0).toString()
                                                                                     : QString();
}
}  // namespace

class TstTillExtras : public TillTestBase {
  Q_OBJECT

  // Pays the till's sale at once (Ctrl+Z, then save without printing).
  void payFast(TSAL_RetailFrm* till) {
    whenModal<TF_posPrint>([](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
  }
  // A sale's amounts and lines without its number.
  QString billOf(const QString& no) {
    return scalar("select member_id || '/' || money_m || '/' || money_s || '/' || book_sum || '/' || rec_num || '/' || "
                  "(select string_agg(seq_no || ':' || book_id || ':' || number || ':' || price || ':' || discount, ',' "
                  "order by seq_no) from sal_selldetail d where d.order_no = m.order_no) from sal_sellmaster m "
                  "where order_no = ?",
                  {no})
        .toString();
  }

  // Operator 01 logged in with the rights to add and change top-ups.
  bool topUpClerk() {
    for (const char* right : {"SAL_ADDMONEY_IN", "SAL_ADDMONEY_MODI"})
      if (!grantRight(*db_, "01", QString::fromLatin1(right))) return false;
    return loginAs("01");
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() { startCase(); }
  void cleanup() { endCase(); }

  void parkRecallPayEqualsPayingDirectly() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    // paid directly
    enterMember(till, "M1", QString());
    scan(till, "9787111111111");
    scan(till, "HLM");
    scan(till, "+2");
    payFast(till);
    const QString direct = till->LastBillNo;
    QVERIFY(!direct.isEmpty());

    // the same sale parked, then taken back into a till that already rang up nothing
    enterMember(till, "M1", QString());
    till->edtRemark->setText("取书");
    scan(till, "9787111111111");
    scan(till, "HLM");
    scan(till, "+2");
    ui_->clear();
    ui_->pushButton(BtnOk);   // 挂单成功!
    ui_->pushButton(BtnYes);  // back to the till
    whenModal<TFPubSal_RetailTempHang>([](TFPubSal_RetailTempHang* w) { w->btnHangClick(); });
    till->findChild<QAction*>("acHang")->trigger();
    QCOMPARE(ui_->texts, QStringList({"挂单成功!", "是否马上回到零售界面？"}));
    QCOMPARE(till->Sale.lines.size(), 0);
    QCOMPARE(till->edtMember->text(), QString());
    // parked with the warehouse it was rung up from (仓号 in the list)
    QCOMPARE(scalar("select ctype || '|' || member_id || '|' || remark || '|' || store_no || '|' || lib_no "
                    "from temp_salmaster_hang")
                 .toString(),
             QString("|M1|取书|01|1"));
    QVERIFY(scalar("select order_no from temp_salmaster_hang").toString().startsWith(
        "1挂" + QDate::currentDate().toString("yyyyMMdd") + "*"));
    QCOMPARE(scalar("select string_agg(seq_no || ':' || book_id || ':' || number || ':' || discount, ',' order by "
                    "self_addid) from temp_saldetail_hang")
                 .toString(),
             QString("1:1:1:0.9000,2:3:2:0.9000"));

    // the member's discount changes meanwhile: the parked lines keep theirs
    QVERIFY(db_->exec("update bas_member set cardcost = 0.5 where member_id = 'M1'"));
    ui_->clear();
    ui_->pushButton(BtnYes);
    whenModal<TFPubSal_RetailTempHang>([](TFPubSal_RetailTempHang* w) {
      QCOMPARE(w->Master->rowCount(), 1);  // this cashier's open parked sales
      QCOMPARE(w->Detail->rowCount(), 2);
      w->btnTakeBackClick();
    });
    till->findChild<QAction*>("acHang")->trigger();
    QCOMPARE(till->Sale.lines.size(), 2);
    QCOMPARE(till->edtMember->text(), QString("M1"));
    QCOMPARE(till->edtRemark->text(), QString("取书"));
    QCOMPARE(scalar("select ctype from temp_salmaster_hang").toString(), QString("1"));
    QVERIFY(db_->exec("update bas_member set cardcost = 0.9 where member_id = 'M1'"));
    payFast(till);
    const QString recalled = till->LastBillNo;
    QVERIFY(recalled != direct);
    QCOMPARE(billOf(recalled), billOf(direct));

    // taken back once only; deleting removes the lines too
    const int id = scalar("select self_addid from temp_salmaster_hang").toInt();
    ui_->clear();
    QVERIFY(!takeBackParkedSale(id));
    QCOMPARE(ui_->last(), QString("此挂单已被取走或删除!"));
    QVERIFY(deleteParkedSale(id));
    QCOMPARE(scalar("select count(*) from temp_saldetail_hang").toInt(), 0);
  }

  // A till that may not sell says why in its header and refuses the
  // payment, by Enter and by Alt+C, in the same words, until what is missing
  // is there; then the same sale goes through with the till code in its number.
  void tillWithoutItsSettingsTakesNoSale() {
    const QString unread = "本机的收银设置未读入(统一折扣设置不是数字),收银员、收银台和仓号都未读入,不能收银:"
                           "请关闭收银窗口后重新打开!";
    const QString noCode = "本机未设置POS机代码:请在系统设置的“1.零售参数”页设置“本POS机代码”后再收银!";
    std::unique_ptr<TMainFrm> main;
    auto reopen = [&] {
      closeTill();
      return openTill(main);
    };
    auto sales = [&] { return scalar("select count(*) from sal_sellmaster").toInt(); };
    // a unified discount stored as no number stops the reading before the code
    tillIni(zandor::settings::TillDiscount, "abc");
    TSAL_RetailFrm* till = reopen();
    QVERIFY(till);
    QCOMPARE(till->lblHint->text(), unread);
    QVERIFY(!till->lblHint->isHidden());
    QCOMPARE(till->edtPosNo->text(), QString());
    QCOMPARE(till->edtPosNo->placeholderText(), QString("未设置"));
    QVERIFY(till->cbxDiscount->isChecked());
    scan(till, "9787111111111");
    // armed for the first payment that goes through: it must be the last one
    whenModal<TF_posPrint>([](TF_posPrint* d) {
      d->acFastSKExecute();
      d->actSaveExecute();
    });
    ui_->clear();
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(ui_->texts, QStringList{unread});
    enterMember(till, "M1", "123");
    ui_->clear();
    till->findChild<QAction*>("acPayBalance")->trigger();
    QCOMPARE(ui_->texts, QStringList{unread});
    QCOMPARE(sales(), 0);
    QCOMPARE(till->Sale.lines.size(), 1);
    // closing writes the unified discount back as a number, as the message says
    ui_->pushButton(BtnNo);  // 是否保存数据？
    QVERIFY(till->close());
    QCOMPARE(zandor::settings::settingText(zandor::settings::TillDiscount), QString("1"));

    // read to the end, but this workstation has no till code
    tillIni(zandor::settings::PosNo, "");
    till = reopen();
    QVERIFY(till);
    QCOMPARE(till->lblHint->text(), noCode);
    QCOMPARE(till->edtOperator->text(), QString("管理员"));
    QVERIFY(!till->cbxDiscount->isChecked());
    scan(till, "9787111111111");
    ui_->clear();
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(ui_->texts, QStringList{noCode});
    QCOMPARE(sales(), 0);

    tillIni(zandor::settings::PosNo, "01");
    till = reopen();
    QVERIFY(till);
    QVERIFY(till->lblHint->isHidden());
    scan(till, "9787111111111");
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(sales(), 1);
    // the retail type and the till's code, the shop, the month, the first number
    QCOMPARE(scalar("select string_agg(order_no, ',') from sal_sellmaster").toString(),
             "L01" + AppState().StoreNo + QDate::currentDate().toString("yyMM") + "00001");
  }

  // The save itself refuses a till without its code or its settings, before
  // it draws a number: any caller, not only the till's window.
  void saverRefusesATillWithoutItsCode_data() {
    QTest::addColumn<QString>("posNo");
    QTest::addColumn<bool>("settingsRead");
    QTest::addColumn<QString>("refusal");
    const QString noCode = "本机未设置POS机代码:请在系统设置的“1.零售参数”页设置“本POS机代码”后再收银!";
    QTest::newRow("empty code") << "" << true << noCode;
    QTest::newRow("blank code") << "  " << true << noCode;
    QTest::newRow("missing key") << "error" << true << noCode;
    QTest::newRow("settings unread")
        << "01" << false
        << "本机的收银设置未读入(统一折扣设置不是数字),收银员、收银台和仓号都未读入,不能收银:请关闭收银窗口后重新打开!";
    QTest::newRow("code read") << "01" << true << "";
  }
  void saverRefusesATillWithoutItsCode() {
    QFETCH(QString, posNo);
    QFETCH(bool, settingsRead);
    QFETCH(QString, refusal);
    RetailSaver saver;
    int drawn = 0;
    saver.drawNumber = [&](const QString& table, const QString& types) {
      ++drawn;
      return drawOn(zandor::db::main(), table, types);
    };
    RetailSale sale;
    RetailLine l;
    l.bookId = 1;
    l.price = Decimal::fromString("12.50");
    sale.lines << l;
    RetailPayment pay;
    pay.due = pay.received = pay.tendered = l.price;
    RetailSaveContext ctx;
    ctx.operatorId = "01";
    ctx.operatorName = "管理员";
    ctx.storeNo = "01";
    ctx.posNo = posNo;
    ctx.settingsRead = settingsRead;
    ui_->clear();
    const RetailSaveResult r = saver.save(sale, pay, ctx);
    QCOMPARE(r.ok, refusal.isEmpty());
    QCOMPARE(r.message, refusal);
    QCOMPARE(ui_->texts, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(drawn, refusal.isEmpty() ? 1 : 0);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), refusal.isEmpty() ? 1 : 0);
    if (refusal.isEmpty()) QVERIFY(r.billNo.startsWith("L01"));
  }

  // A member's prices are for the books rung up after the member is entered;
  // a line already rung up keeps the price it was rung up with (as a line
  // taken back from a parked sale does), and the sale is the member's.
  void memberEnteredAfterABookPricesTheBooksAfterIt() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    scan(till, "9787111111111");
    enterMember(till, "M1", QString());
    scan(till, "HLM");
    QCOMPARE(till->Sale.lines.at(0).discount.toString(), QString("1"));
    QCOMPARE(till->Sale.lines.at(1).discount.toString(), QString("0.9"));
    QCOMPARE(till->lblTotal->text(), QString("30.50"));
    payFast(till);
    QCOMPARE(billOf(till->LastBillNo), QString("M1/32.50/30.50/2/2/1:1:1:12.5000:1.0000,2:3:1:20.0000:0.9000"));
  }

  void recalledIntoASaleWithLines() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QVERIFY(parkSale({}, {}, "1", "01"));  // an empty sale parks as a header alone
    scan(till, "9787222222222");
    RetailLine l;
    l.bookId = 1;
    l.price = Decimal(12);
    l.discount = Decimal::fromString("0.8");
    l.number = 3;
    const auto id = parkSale({"", "", 0}, {l}, "2", "02");
    QVERIFY(id);
    QCOMPARE(listParkedSales(ParkedList::OwnOpen, "01").size(), 1);
    QCOMPARE(listParkedSales(ParkedList::AllOpen, "01").size(), 2);
    const auto taken = takeBackParkedSale(*id);
    QVERIFY(taken);
    till->acCopyFromHangExecute(taken->lines.at(0), taken->header);
    QCOMPARE(till->Sale.lines.size(), 2);
    QCOMPARE(till->Lines->data(till->Lines->index(1, RetailLinesModel::Seq)).toInt(), 2);
    QCOMPARE(till->Sale.lines.at(1).price.toString(), QString("12"));
    QCOMPARE(till->lblTotal->text(), QString("38.80"));
    QCOMPARE(listParkedSales(ParkedList::All, "01").size(), 2);
  }

  void twoTillsTakeBackOneParkedSale() {
    RetailLine l;
    l.bookId = 2;
    l.price = Decimal(10);
    const auto id = parkSale({"M1", "", 0}, {l, l}, "1", "01");
    QVERIFY(id);
    std::atomic<int> lines{0};
    const int got = onTwoConnections([&](QSqlDatabase db) {
      const auto t = takeBackParkedSale(*id, db);
      if (t) lines += int(t->lines.size());
      return t.has_value();
    });
    QCOMPARE(got, 1);
    QCOMPARE(lines.load(), 2);
    QCOMPARE(ui_->texts, QStringList{"此挂单已被取走或删除!"});
  }

  void pointsExchangeRules_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after");  // points/balance
    QTest::newRow("whole yuan") << "100" << int(ExchangeKind::Whole) << "" << "" << "50.00/102.00";
    QTest::newRow("typed, whole fen") << "100" << int(ExchangeKind::Typed) << "150" << "" << "100.00/101.50";
    QTest::newRow("typed 0") << "100" << int(ExchangeKind::Typed) << "0" << "会员积分不足兑换,请重新输入!"
                             << "250.00/100.00";
    // a part of a fen is not credited: the points it would need stay
    QTest::newRow("typed with part of a fen") << "100" << int(ExchangeKind::Typed) << "150.5" << "" << "100.00/101.50";
    QTest::newRow("typed below a fen") << "100" << int(ExchangeKind::Typed) << "0.5" << "会员积分不足兑换,请重新输入!"
                                       << "250.00/100.00";
    QTest::newRow("rate of a third") << "3" << int(ExchangeKind::Typed) << "10" << "" << "240.01/103.33";
    QTest::newRow("amount with part of a fen") << "100" << int(ExchangeKind::Amount) << "2.505" << "" << "0.00/102.50";
    QTest::newRow("more than held") << "100" << int(ExchangeKind::Typed) << "251" << "会员积分不足兑换,请重新输入!"
                                    << "250.00/100.00";
    QTest::newRow("amount") << "100" << int(ExchangeKind::Amount) << "2.5" << "" << "0.00/102.50";
    QTest::newRow("rate 0") << "0" << int(ExchangeKind::Typed) << "100"
                            << "积分兑换比例设置错误，请到系统设置处进行设置！" << "250.00/100.00";
    QTest::newRow("rate negative") << "-5" << int(ExchangeKind::Whole) << ""
                                   << "积分兑换比例设置错误，请到系统设置处进行设置！" << "250.00/100.00";
    // a rate too small for the 4 places it is kept to is no rate either
    QTest::newRow("rate below the places kept") << "0.00004" << int(ExchangeKind::Whole) << ""
                                                << "积分兑换比例设置错误，请到系统设置处进行设置！" << "250.00/100.00";
    QTest::newRow("rate not a number") << "abc" << int(ExchangeKind::Whole) << ""
                                       << "积分兑换比例设置错误，请到系统设置处进行设置！" << "250.00/100.00";
  }
  void pointsExchangeRules() {
    QFETCH(QString, rate);
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, after);
    QVERIFY(db_->exec("update sys_config set value1 = ? where key1 = 'jifentomoney'", {rate}));
    QVERIFY(db_->exec("update bas_member set money1 = 250 where member_id = 'M1'"));
    AppState().StoreNo = "01";
    AppState().LoginDate = "2026/12/01";
    PointsExchangeContext c;
    c.operatorName = "管理员";
    c.storeNo = "01";
    const Decimal t = Decimal::fromString(typed);
    const PointsExchange r = exchangePoints("M1", ExchangeKind(kind), t, t, c);
    QCOMPARE(r.ok, message.isEmpty());
    QCOMPARE(ui_->last(), message);
    QCOMPARE(scalar("select money1 || '/' || memberkeepmoney from bas_member where member_id = 'M1'").toString(), after);
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), message.isEmpty() ? 2 : 0);
    if (message.isEmpty())
      QCOMPARE(scalar("select string_agg(left(order_no, 3) || remark, ',' order by order_no desc) from sal_addmoney")
                   .toString(),
               QString("JF*积分兑换,CZ*积分变余额"));
  }

  void pointsExchangedExactlyOnce() {
    QVERIFY(db_->exec("update bas_member set money1 = 250 where member_id = 'M1'"));
    const int done = onTwoConnections([](QSqlDatabase db) {
      PointsExchangeContext c;
      c.operatorName = "管理员";
      c.storeNo = "01";
      c.showMessages = false;
      c.drawNumber = [db](const QString& table, const QString& types) { return drawOn(db, table, types); };
      return exchangePoints("M1", ExchangeKind::Typed, Decimal(200), Decimal(), c, db).ok;
    });
    QCOMPARE(done, 1);
    QCOMPARE(scalar("select money1 || '/' || memberkeepmoney from bas_member where member_id = 'M1'").toString(),
             QString("50.00/102.00"));
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), 2);
  }

  // After a save the window shows the row as stored, both member boxes
  // included: a box still saying what was typed is a second figure.
  void savedTopUpShowsTheStoredRow() {
    QVERIFY(topUpClerk());
    TSAL_AddMoneyFrm w;
    w.show();
    QVERIFY(w.acAddExecute());
    w.edtMember->setText("m1");
    Q_EMIT w.edtMember->textEdited("m1");
    w.edtBalance->setText("1234.565");
    QVERIFY(w.acSaveExecute());
    const QString stored = scalar("select member_id || ' ' || money_keep from sal_addmoney").toString();
    QCOMPARE(stored, QString("M1 1234.57"));
    QCOMPARE(w.edtMember->text() + " " + w.edtBalance->text(), stored);
    QCOMPARE(w.edtConsMember->text(), QString("M1"));
  }

  // The exchange's two rows are one event: 会员充值 changes neither and
  // deletes both together (its own balance check included); a statement of
  // its own that changes or deletes one of them alone is refused by the
  // database. After each the points and the balance equal what the rows
  // left standing paid for.
  void pointsExchangeGoesAsAPair_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("row");      // JF or CZ
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after");    // points/balance
    QTest::addColumn<int>("rows");
    const QString pair = pointsExchangeRefusal();
    QTest::newRow("会员充值 modifies the points row") << 0 << "JF" << pair << "50.00/102.00" << 2;
    QTest::newRow("会员充值 modifies the money row") << 0 << "CZ" << pair << "50.00/102.00" << 2;
    QTest::newRow("a save changes the points row to 0") << 1 << "JF" << pair << "50.00/102.00" << 2;
    QTest::newRow("a save changes the money row to 0") << 1 << "CZ" << pair << "50.00/102.00" << 2;
    QTest::newRow("a statement zeroes the points row") << 2 << "JF" << "" << "50.00/102.00" << 2;
    QTest::newRow("a statement deletes the money row") << 3 << "CZ" << "" << "50.00/102.00" << 2;
    QTest::newRow("a statement deletes the points row") << 3 << "JF" << "" << "50.00/102.00" << 2;
    QTest::newRow("会员充值 deletes the points row: both go") << 4 << "JF" << "" << "250.00/100.00" << 0;
    QTest::newRow("会员充值 deletes the money row: both go") << 4 << "CZ" << "" << "250.00/100.00" << 0;
    QTest::newRow("the money spent meanwhile") << 5 << "CZ" << "会员余额不足!" << "50.00/1.50" << 2;
    QTest::newRow("one statement deletes both") << 6 << "JF" << "" << "250.00/100.00" << 0;
  }
  void pointsExchangeGoesAsAPair() {
    QFETCH(int, step);
    QFETCH(QString, row);
    QFETCH(QString, message);
    QFETCH(QString, after);
    QFETCH(int, rows);
    QVERIFY(db_->exec("update bas_member set money1 = 250 where member_id = 'M1'"));
    QVERIFY(topUpClerk());
    PointsExchangeContext c;
    c.operatorName = "管理员";
    c.storeNo = "01";
    QVERIFY(exchangePoints("M1", ExchangeKind::Typed, Decimal(200), Decimal(), c).ok);
    const QString no = scalar("select order_no from sal_addmoney where left(order_no, 2) = ?", {row}).toString();
    QVERIFY(!no.isEmpty());
    ui_->clear();
    switch (step) {
      case 0: {
        TSAL_AddMoneyFrm w;
        w.OpenList("order_no = ?", {no});
        QCOMPARE(w.CurrentOrderNo(), no);
        QVERIFY(!w.acModifyExecute());
        QVERIFY(!w.editing());
        break;
      }
      case 1: {
        TopUp t;
        QVERIFY(!modifyTopUp(no, t, "管理员").ok);
        break;
      }
      case 2:
        QVERIFY(!db_->exec("update sal_addmoney set ffloat1 = 0 where order_no = ?", {no}));
        break;
      case 3:
        QVERIFY(!db_->exec("delete from sal_addmoney where order_no = ?", {no}));
        break;
      case 4: {
        TSAL_AddMoneyFrm w;
        w.OpenList("order_no = ?", {no});
        ui_->pushButton(BtnYes);
        QVERIFY(w.acDeleteExecute());
        break;
      }
      case 5:
        QVERIFY(db_->exec("update bas_member set memberkeepmoney = 1.5 where member_id = 'M1'"));
        QVERIFY(!deleteTopUp(no, "管理员"));
        break;
      default:
        QVERIFY(db_->exec("delete from sal_addmoney where left(order_no, 3) in ('JF*', 'CZ*')"));
    }
    if (!message.isEmpty()) QCOMPARE(ui_->last(), message);
    QCOMPARE(scalar("select money1 || '/' || memberkeepmoney from bas_member where member_id = 'M1'").toString(), after);
    QCOMPARE(scalar("select count(*) from sal_addmoney").toInt(), rows);
  }

  // A member's points never go below 0: a top-up of points is not lowered
  // or deleted below what he still holds of them (exchanged, or cleared by
  // 积分清零), nor is a top-up of negative points more than he holds saved.
  void pointsNeverGoBelowZero_data() {
    QTest::addColumn<int>("exchanged");   // of the 1000 points topped up
    QTest::addColumn<bool>("cleared");    // 积分清零 after the exchange
    QTest::addColumn<int>("step");        // 0 change the top-up, 1 delete it, 2 a new top-up
    QTest::addColumn<QString>("points");  // the changed or new row's points
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after");   // the member's points
    const QString few = "会员积分不足!";
    QTest::newRow("exchanged, lowered to 0") << 1000 << false << 0 << "0" << few << "0.00";
    QTest::newRow("exchanged, deleted") << 1000 << false << 1 << "" << few << "0.00";
    QTest::newRow("cleared, deleted") << 0 << true << 1 << "" << few << "0.00";
    QTest::newRow("cleared, lowered") << 0 << true << 0 << "999.50" << few << "0.00";
    QTest::newRow("part exchanged, lowered within") << 300 << false << 0 << "400" << "" << "100.00";
    QTest::newRow("part exchanged, lowered too far") << 300 << false << 0 << "200" << few << "700.00";
    QTest::newRow("part exchanged, raised") << 300 << false << 0 << "1200" << "" << "900.00";
    QTest::newRow("nothing exchanged, deleted") << 0 << false << 1 << "" << "" << "0.00";
    QTest::newRow("negative points beyond held") << 300 << false << 2 << "-700.01" << few << "700.00";
    QTest::newRow("negative points within held") << 300 << false << 2 << "-700" << "" << "0.00";
  }
  void pointsNeverGoBelowZero() {
    QFETCH(int, exchanged);
    QFETCH(bool, cleared);
    QFETCH(int, step);
    QFETCH(QString, points);
    QFETCH(QString, message);
    QFETCH(QString, after);
    TopUp t;
    t.memberId = "M1";
    t.points = Decimal(1000);
    const TopUpResult up = saveTopUp(t, "管理员", "01");
    QVERIFY(up.ok);
    PointsExchangeContext c;
    c.operatorName = "管理员";
    c.storeNo = "01";
    if (exchanged) QVERIFY(exchangePoints("M1", ExchangeKind::Typed, Decimal(exchanged), Decimal(), c).ok);
    if (cleared) QVERIFY(masterdata::clearMemberPoints({"M1"}, "管理员"));
    ui_->clear();
    bool ok = false;
    TopUp changed;
    changed.memberId = "M1";
    changed.points = Decimal::fromString(points);
    if (step == 0) ok = modifyTopUp(up.orderNo, changed, "管理员").ok;
    else if (step == 1) ok = deleteTopUp(up.orderNo, "管理员");
    else ok = saveTopUp(changed, "管理员", "01").ok;
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(ui_->last(), message);
    QCOMPARE(scalar("select money1 from bas_member where member_id = 'M1'").toString(), after);
  }

  // A deposit is handed back only as far as the member has one: a refund
  // (a negative deposit row) beyond it is refused, and so is a top-up of
  // deposit lowered or deleted after it was handed back. The change goes
  // through the window.
  void depositNeverGoesBelowZero_data() {
    QTest::addColumn<QString>("refunded");  // of the 1250 deposited
    QTest::addColumn<int>("step");          // 0 change the top-up in the window, 1 delete it, 2 a new refund
    QTest::addColumn<QString>("deposit");   // the changed or new row's deposit
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after");     // the member's deposit
    const QString little = "会员押金不足!";
    QTest::newRow("handed back, lowered to 0") << "1250" << 0 << "0" << little << "0.00";
    QTest::newRow("handed back, deleted") << "1250" << 1 << "" << little << "0.00";
    QTest::newRow("part handed back, lowered within") << "250" << 0 << "250" << "" << "0.00";
    QTest::newRow("part handed back, lowered too far") << "250" << 0 << "249.99" << little << "1000.00";
    QTest::newRow("part handed back, raised") << "250" << 0 << "1300" << "" << "1050.00";
    QTest::newRow("refund beyond held") << "250" << 2 << "-1000.01" << little << "1000.00";
    QTest::newRow("refund within held") << "250" << 2 << "-1000" << "" << "0.00";
    QTest::newRow("nothing handed back, deleted") << "0" << 1 << "" << "" << "0.00";
  }
  void depositNeverGoesBelowZero() {
    QFETCH(QString, refunded);
    QFETCH(int, step);
    QFETCH(QString, deposit);
    QFETCH(QString, message);
    QFETCH(QString, after);
    QVERIFY(topUpClerk());
    QVERIFY(db_->exec("update bas_member set yajin = 0 where member_id = 'M1'"));
    TopUp t;
    t.memberId = "M1";
    t.deposit = Decimal(1250);
    const TopUpResult up = saveTopUp(t, "管理员", "01");
    QVERIFY(up.ok);
    if (refunded != "0") {
      t.deposit = -Decimal::fromString(refunded);
      QVERIFY(saveTopUp(t, "管理员", "01").ok);
    }
    ui_->clear();
    bool ok = false;
    if (step == 0) {
      TSAL_AddMoneyFrm w;
      w.OpenList("order_no = ?", {up.orderNo});
      QVERIFY(w.acModifyExecute());
      w.edtDeposit->setText(deposit);
      ok = w.acSaveExecute();
      QCOMPARE(w.editing(), !ok);
    } else if (step == 1) {
      ok = deleteTopUp(up.orderNo, "管理员");
    } else {
      TopUp refund;
      refund.memberId = "M1";
      refund.deposit = Decimal::fromString(deposit);
      ok = saveTopUp(refund, "管理员", "01").ok;
    }
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(ui_->last(), message);
    QCOMPARE(scalar("select yajin from bas_member where member_id = 'M1'").toString(), after);
    QCOMPARE(scalar("select yajin = (select coalesce(sum(money_yj), 0) from sal_addmoney where member_id = 'M1') "
                    "from bas_member where member_id = 'M1'").toBool(), true);
  }

  // Raising a consumption in 修改, or making a top-up one, spends the
  // member's money as a new consumption does: the member's password is asked
  // at the save; lowering it is not.
  void consumptionRaisedAsksThePassword_data() {
    QTest::addColumn<QString>("saved");    // the row's balance as saved
    QTest::addColumn<QString>("changed");  // as typed in 修改
    QTest::addColumn<bool>("asked");
    QTest::newRow("consumption raised") << "-10" << "-80" << true;
    QTest::newRow("top-up made a consumption") << "30" << "-20" << true;
    QTest::newRow("consumption lowered") << "-80" << "-10" << false;
  }
  void consumptionRaisedAsksThePassword() {
    QFETCH(QString, saved);
    QFETCH(QString, changed);
    QFETCH(bool, asked);
    QVERIFY(topUpClerk());
    TopUp t;
    t.memberId = "M1";
    t.balance = Decimal::fromString(saved);
    t.password = "123";
    const TopUpResult up = saveTopUp(t, "管理员", "01");
    QVERIFY(up.ok);
    const QString balance = "select memberkeepmoney::text from bas_member where member_id = 'M1'";
    const QString before = scalar(balance).toString();
    TSAL_AddMoneyFrm w;
    w.OpenList("order_no = ?", {up.orderNo});
    QVERIFY(w.acModifyExecute());
    w.edtBalance->setText(changed);
    ui_->clear();
    QCOMPARE(w.acSaveExecute(), !asked);
    if (asked) {
      QCOMPARE(ui_->texts, QStringList{"会员消费密码不对,请重新输入！"});
      QVERIFY(w.editing());
      QCOMPARE(scalar(balance).toString(), before);
      w.edtConsPass->setText("123");
      QVERIFY(w.acSaveExecute());
    }
    const Decimal moved = Decimal::fromString(changed) - Decimal::fromString(saved);
    QCOMPARE(scalar(balance).toString(), (Decimal::fromString(before) + moved).toString(2));
  }

  void pointsAtTheTill() {
    // automatic exchange after a member sale, with this sale's points counted
    QVERIFY(db_->exec("update sys_config set value1 = '1' where key1 = 'autojifentoyue'"));
    QVERIFY(db_->exec("update bas_member set money1 = 190 where member_id = 'M1'"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");  // 11.25
    ui_->clear();
    payFast(till);
    QCOMPARE(ui_->texts, QStringList{"系统已成功增加会员余额:2元!扣减会员积分:200分!"});
    QCOMPARE(scalar("select money1 || '/' || memberkeepmoney from bas_member where member_id = 'M1'").toString(),
             QString("1.25/102.00"));
    // a sale without a member shows nothing
    scan(till, "9787111111111");
    ui_->clear();
    payFast(till);
    QCOMPARE(ui_->count(), 0);

    // F2 of the payment dialog: the points pay this sale from the balance
    QVERIFY(db_->exec("update bas_member set money1 = 2000 where member_id = 'M1'"));
    enterMember(till, "M1", "123");
    scan(till, "9787111111111");
    ui_->clear();
    ui_->pushButton(BtnOk);
    ui_->pushButton(BtnOk);
    ui_->pushButton(BtnYes);  // back to the payment dialog
    whenModal<TF_posPrint>([&](TF_posPrint* d) {
      whenModal<TFPosSpecFrm>([](TFPosSpecFrm* s) {
        QCOMPARE(s->Label1->text(), QString("1.当前会员ID号是：M1，会员名是：张三，可用来兑换的积分是：2000。"));
        QCOMPARE(s->Label2->text(), QString("2.积分兑换比例是：100分兑1元。"));
        s->btnuseMoneyClick();
      });
      d->acspecExecute();
      QVERIFY(d->UseBalance);
      QCOMPARE(d->cbMode->currentText(), QString("会员充值卡"));
      QCOMPARE(d->Edit2->text(), QString("11.25"));
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    QCOMPARE(ui_->texts.mid(0, 4), QStringList({"系统已成功扣减会员积分:1125分!", "系统已成功增加会员余额:11.25元!",
                                                "是否马上回到收款台？", "系统已成功扣减会员余额:11.25元!"}));
    QCOMPARE(scalar("select mode_id from sal_sellmaster order by order_no desc limit 1").toString(), QString("会员充值卡"));
    // points: 2000 - 1125 + 11.25 from the sale, then the automatic exchange of 800
    QCOMPARE(scalar("select money1 || '/' || memberkeepmoney from bas_member where member_id = 'M1'").toString(),
             QString("86.25/110.00"));
  }

  void lockScreen() {
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    QVERIFY(db_->exec("update sys_operator set pass = crypt('pw', gen_salt('bf')) where operator_id = '01'"));
    QVERIFY(db_->exec("delete from sys_lognew"));
    bool checked = false;
    whenModal<TFSysScreen>([&](TFSysScreen* w) {
      QCOMPARE(w->EdtPass->echoMode(), QLineEdit::Password);
      Q_EMIT w->PopupMenu1->aboutToShow();
      QVERIFY(!w->N1->isEnabled());  // greyed before locking
      w->EdtPass->setText("abc");
      QTest::keyClick(w->EdtPass, Qt::Key_Return);
      QVERIFY(w->locked());
      Q_EMIT w->PopupMenu1->aboutToShow();
      QVERIFY(w->N1->isEnabled());
      QVERIFY(!w->close());  // Alt+F4 does nothing
      QTest::keyClick(w, Qt::Key_Escape);
      QVERIFY(w->isVisible());
      ui_->clear();
      ui_->pushText("abd");
      QVERIFY(!w->N1Click());
      QCOMPARE(ui_->texts, QStringList({"密码确认框", "密码错，请您重输入！"}));
      ui_->pushCancel();
      QVERIFY(!w->N1Click());
      QVERIFY(w->isVisible());
      ui_->pushText("pw");  // the login password unlocks whatever was set
      QVERIFY(w->N1Click());
      checked = true;
    });
    till->findChild<QAction*>("acLock")->trigger();
    QVERIFY(checked);
    // the lock's own password unlocks too; an empty one with an empty answer
    for (const QString& pass : {QString("abc"), QString()}) {
      TFSysScreen w;
      w.show();
      w.EdtPass->setText(pass);
      w.BtnLockClick();
      ui_->pushText(pass);
      QVERIFY(w.N1Click());
      QVERIFY(!w.locked());
    }
    QCOMPARE(scalar("select count(*) from sys_lognew").toInt(), 0);  // nothing else happens
  }

  void scrolling_data() {
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("left");
    QTest::newRow("56th tick") << 56 << -408;
    QTest::newRow("57th tick") << 57 << 1024;
    QTest::newRow("58th tick") << 58 << 1014;
  }
  void scrolling() {
    QFETCH(int, ticks);
    QFETCH(int, left);
    int l = 152;
    for (int i = 0; i < ticks; ++i) l = scrollLeft(l, 400, 0, 1024);
    QCOMPARE(l, left);
  }

  void handOverSlipAndReprint() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('sella4tail', '2') "
                      "on conflict (key1) do update set value1 = '2'"));
    std::unique_ptr<TMainFrm> main;
    TSAL_RetailFrm* till = openTill(main);
    QVERIFY(till);
    const QString name = AppState().OperatorName;
    // the day's retail sales of this cashier: cash and bank card
    scan(till, "9787111111111");
    scan(till, "9787222222222");
    payFast(till);  // 22.50 cash
    scan(till, "HLM");
    whenModal<TF_posPrint>([](TF_posPrint* d) {
      for (QAction* a : d->actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F3)) a->trigger();  // 银联卡
      QCOMPARE(d->cbMode->currentText(), QString("银联卡"));
      d->acFastSKExecute();
      d->actSaveExecute();
    });
    QTest::keyClick(till->EdtIsbn, Qt::Key_Return);
    const QString cardBill = till->LastBillNo;
    // what the slip must leave out: another cashier, a sales bill in cash, yesterday
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, operator, mode_id, money_m, money_s, "
                      "other_fee, book_sum, lib_no, order_date) values "
                      "('X1', 'T', '1', '李四', '现金', 5, 5, 0, 1, 1, getdate()), "
                      "('X2', 'L', '1', ?, '现金', 70, 70, 0, 1, 1, getdate()), "
                      "('X3', 'T', '1', ?, '现金', 9, 9, 0, 1, 1, getdate() - interval '1 day')",
                      {name, name}));
    QFile::resize(printer_, 0);
    ui_->clear();
    whenModal<TFRetailHandOver>([&](TFRetailHandOver* w) {
      QCOMPARE(w->edtOperator->text(), name);
      QCOMPARE(w->Qry_PrintSKModel->rowCount(), 1);
      w->acPrintSK2();
      // the reprint needs the bill-lines tab
      w->btnPrintPortClick();
      QCOMPARE(ui_->last(), QString("请选择单据明细页！"));
      w->Tabs->setCurrentIndex(1);
      QCOMPARE(w->gridBills->currentIndex().row(), 0);
      QCOMPARE(w->Bills->item(0, 0)->text(), cardBill);  // the till's last sale is chosen
      QVERIFY(w->selectBill(cardBill));
      w->btnPrintPortClick();
      w->reject();
    });
    till->btnHandOver->click();

    const QByteArray bytes = fileBytes(printer_);
    const QString cash = scalar("select sum(money_s + other_fee) from sal_sellmaster where ctype = 'T' and operator = ? "
                                "and mode_id = '现金' and order_date >= current_date",
                                {name})
                             .toString();
    QCOMPARE(cash, QString("22.50"));
    const QString total = scalar("select sum(money_s + other_fee) from sal_sellmaster where ctype = 'T' and operator = ? "
                                 "and order_date >= current_date",
                                 {name})
                              .toString();
    QCOMPARE(total, QString("42.50"));
    const QString dashes(39, '-');
    const QString slip = QString(9, ' ') + "收款交接单\r\n";
    QVERIFY(bytes.contains(dev::toGbk(slip)));
    const QString block = "收银员：" + name + ":(单位：元)\r\n现金：  22.50\r\n银联卡：  20.00\r\n会员充值卡：   0.00\r\n"
                          "总码洋：  42.50\r\n总实洋：  42.50\r\n总收款：  42.50\r\n" + dashes + "\r\n合计实洋：  42.50\r\n"
                          "合计收款：  42.50\r\n";
    QVERIFY2(bytes.contains(dev::toGbk(block)), dev::fromGbk(bytes).toUtf8().constData());

    // the reprint: the saved sale, marked as a copy
    const int at = bytes.indexOf(dev::toGbk("*重打小票"));
    QVERIFY(at > 0);
    const QString reprint = dev::fromGbk(bytes.mid(at));
    QVERIFY(reprint.contains("单号:" + cardBill + "\r\n"));
    QVERIFY(reprint.contains("会员号:会员名称:\r\n"));
    QVERIFY2(reprint.contains("红楼梦\r\n9787333333   20.00 1   1.00  20.00\r\n" + dashes), qPrintable(reprint));
    QVERIFY(reprint.contains("品种:1" + QString(10, ' ') + "总实洋:20.00\r\n数量:1" + QString(10, ' ') + "总码洋:20.00\r\n"));
    QVERIFY(reprint.contains("提货后三天内数字如有出入,请与本公司联系.\r\n\r\n\r\n"));
    QVERIFY(!reprint.contains("数据库原理"));

    // the narrow reprint ends with six blank lines whatever sella4tail says
    tillIni(zandor::settings::PaperCol, "33");
    QFile::resize(printer_, 0);
    {
      TFRetailHandOver n(till);
      n.ReprintBillNo = cardBill;
      n.show();
      n.Tabs->setCurrentIndex(1);
      n.btnPrintPortClick();
    }
    const QString narrow = dev::fromGbk(fileBytes(printer_));
    QVERIFY2(narrow.contains(QString(3, ' ') + AppState().StoreName + "*重打小票"), qPrintable(narrow));
    QVERIFY(narrow.contains("请与本公司联系.\r\n" + QString("\r\n").repeated(6)));
    QVERIFY(!narrow.contains("请与本公司联系.\r\n" + QString("\r\n").repeated(7)));
    tillIni(zandor::settings::PaperCol, "48");

    // through the report templates: the preview of the slip, the reprint
    tillIni(zandor::settings::PosType, "1");
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    QStringList seen;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      seen << e.evaluateText("[COUNT(rows)]|[SUM(rows.MONEY_SS):0.00]|[SUM(rows.SK_CASH2):0.00]|[header.ORDER_NO]|"
                             "[COUNT(lines)]|[vars.a2]");
      return platform::PrintResult::Printed;
    });
    TFRetailHandOver w(till);
    w.ReprintBillNo = cardBill;
    w.show();
    w.btnPrint1Click();
    w.Tabs->setCurrentIndex(1);
    w.btnPrintPortClick();
    documents::setReportOutput(nullptr);
    QCOMPARE(seen, QStringList({"1|42.50|20.00|||", "|||" + cardBill + "|1|20.00"}));
  }
};

QTEST_MAIN(TstTillExtras)
#include "tst_tillextras.moc"
