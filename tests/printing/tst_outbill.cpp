/*
 * Drives the outbound bill window against a test database, then tests turning the saved bill into
 * a wholesale bill. Before each test, init builds a new database, acts as operator 01 and saves
 * one two-line bill through the window, leaving its number in billNo_. AppState holds who is
 * acting, rows in sys_operatordetail hold the rights, and the responder records the messages
 * shown. Stored results are read back with SQL rather than from the window.
 */
#include <QtTest>

#include "documents/INV_BillOutFrm.h"
#include "documents/OutBillConversion.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

class TstOutBill : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;
  QTemporaryDir home_;
  std::unique_ptr<TINV_BillOutFrm> w_;
  QString billNo_;

  // A book without stock rows yields a null sum, which coalesce turns into 0. Only warehouse 1 of
  // store 01 is counted.
  int stock(int bookId) {
    return db_->scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ? and lib_no = 1 and store_no = '01'",
                       {bookId}).toInt();
  }
  QString clientAccount() {
    return db_->scalar("select ffloat3::text || '/' || ffloat4::text from bas_client where client_no = 'C1'").toString();
  }
  // The insert leaves an existing row as it is, so the update is needed to switch on a right
  // stored with another flag. A failed check here returns from this helper only, not from the
  // calling test.
  void grant(const QString& op, const QString& right) {
    QVERIFY(db_->exec("insert into sys_operatordetail (operator_id, yourright, cflag) values (?, ?, 'Y') "
                      "on conflict do nothing", {op, right}));
    QVERIFY(db_->exec("update sys_operatordetail set cflag = 'Y' where operator_id = ? and yourright = ?", {op, right}));
  }
  void loginAs(const QString& op) {
    AppState().OperatorID = op;
    AppState().OperatorName = op == "01" ? "管理员" : "张三";
  }
  // Book 1 × 3 at 0.7, book 2 × 2 at 0.5 to client C1: net 36.25.
  void saveOutBill() {
    w_ = std::make_unique<TINV_BillOutFrm>();
    w_->show();
    w_->acInsert->trigger();
    QCOMPARE(w_->BillState(), EditState::Insert);
    // Setting text from code does not emit editingFinished, so the signal is sent by hand, as if
    // the user had left the field.
    w_->wwDBProvide->setText("C1");
    Q_EMIT w_->wwDBProvide->editingFinished();
    w_->DBEdtSalesman->setText("王五");
    Q_EMIT w_->DBEdtSalesman->editingFinished();
    QVERIFY(w_->AddBookLine(1, 3));
    QVERIFY(w_->AddBookLine(2, 2));
    BillDocument* doc = w_->Document();
    // Column 6 takes the discount; the rows exist only after both AddBookLine calls.
    QVERIFY(doc->setData(doc->index(0, 6), "0.7"));
    QVERIFY(doc->setData(doc->index(1, 6), "0.5"));
    QVERIFY(w_->acSaveExecute());
    billNo_ = w_->DBEdtBillNo->text();
  }
  // The context is built from the operator current at the call, so loginAs must come first.
  QString convert() { return ConvertOutBillToSale(billNo_, testContext(AppState().OperatorID)); }

 private Q_SLOTS:
  void initTestCase() { qputenv("ZANDOR_HOME", home_.path().toUtf8()); }

  void init() {
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    QVERIFY(db_->exec("insert into bas_client (client_no, name) values ('C1', '书友')"));
    QVERIFY(db_->exec("insert into sys_operator (operator_id, operator_name, pass, store_no) values "
                      "('02', '张三', 'x', '01') on conflict do nothing"));
    testContext("01");
    loginAs("01");
    AppState().LibNoFree = true;
    AppState().AppPath = home_.path() + "/";
    // The responder has to exist before the bill is saved, because a later test expects zero
    // messages from the save.
    ui_ = new ScriptedResponder;
    saveOutBill();
  }
  void cleanup() {
    w_.reset();
    delete ui_;
    delete db_;
  }

  void savedOutBillTakesStockAndChargesTheClient() {
    QVERIFY(billNo_.startsWith("CK_"));
    QCOMPARE(db_->scalar("select ctype || '/' || money_s::text || '/' || fstr1 || '/' || mode_id || '/' || paid::text "
                         "from sal_sellmaster where order_no = ?", {billNo_}).toString(),
             QString("O/36.25/王五/其它/0.00"));
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || number, ',' order by seq_no) from sal_selldetail "
                         "where order_no = ?", {billNo_}).toString(), QString("1:3,2:2"));
    QCOMPARE(stock(1), -3);
    QCOMPARE(stock(2), -2);
    QCOMPARE(clientAccount(), QString("36.25/36.25"));
    QCOMPARE(ui_->count(), 0);
  }

  void modifyNeedsTheOutboundModifyRight() {
    loginAs("02");
    // The inbound modify right must not open an outbound bill, so the first attempt stays in
    // Browse; the second succeeds after adding only the outbound right.
    grant("02", "INV_BILL_IN_MODI");
    w_->acEdit->trigger();
    QCOMPARE(w_->BillState(), EditState::Browse);
    QCOMPARE(ui_->last(), QString("对不起，您没有这个权限！"));
    grant("02", "INV_BILL_OUT_MODI");
    w_->acEdit->trigger();
    QCOMPARE(w_->BillState(), EditState::Modify);
  }

  // Waits for the wholesale window; a saved bill only.
  void conversionCommandWaitsForTheSalesWindow() {
    QVERIFY(!w_->btnConvert->isEnabled());
    registerForm("TSAL_SellFrm", [](QWidget*) { return new QWidget; });
    w_->acRefresh->trigger();
    QVERIFY(w_->btnConvert->isEnabled());
    w_->acInsert->trigger();
    QVERIFY(!w_->btnConvert->isEnabled());
  }

  void conversionRefusals() {
    const QString before = db_->scalar("select ctype || order_no || coalesce(remark, '') from sal_sellmaster").toString();
    struct Case {
      const char* name;
      std::function<void()> arrange;
      QString message;
    };
    // The first two cases give operator 02 one of the two rights each, which shows that both are
    // required.
    const QList<Case> cases = {
        {"no right", [this] { loginAs("02"); grant("02", "SAL_SELL_IN"); }, "对不起，您没有这个权限！"},
        {"no sales right", [this] { loginAs("02"); grant("02", "INV_BILL_OUT_MODI"); }, "对不起，您没有这个权限！"},
        {"other department",
         [this] { QVERIFY(db_->exec("update sal_sellmaster set store_no1 = '9'")); },
         "这张单不是你所属部门的,你不能修改！"},
        {"already converted",
         [this] { QVERIFY(db_->exec("update sal_sellmaster set ctype = 'L'")); },
         "这张单已不是出库单，不能转换！"},
    };
    // Every round first restores a bill that could be converted: operator 01 with both rights, no
    // department, type O. Then arrange breaks one condition, so the refusal can be traced to it.
    for (const Case& c : cases) {
      loginAs("01");
      QVERIFY(db_->exec("delete from sys_operatordetail where operator_id in ('01', '02')"));
      grant("01", "INV_BILL_OUT_MODI");
      grant("01", "SAL_SELL_IN");
      QVERIFY(db_->exec("update sal_sellmaster set store_no1 = null, ctype = 'O'"));
      c.arrange();
      QVERIFY2(convert().isEmpty(), c.name);
      QVERIFY2(ui_->last() == c.message, qPrintable(QString(c.name) + ": " + ui_->last()));
      QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '出库转批销'").toInt(), 0);
    }
    // The last case leaves type L behind; without this reset the comparison with the first
    // snapshot would fail.
    QVERIFY(db_->exec("update sal_sellmaster set store_no1 = null, ctype = 'O'"));
    QCOMPARE(db_->scalar("select ctype || order_no || coalesce(remark, '') from sal_sellmaster").toString(), before);
  }

  void conversionRewritesTheBillInPlace() {
    grant("01", "INV_BILL_OUT_MODI");
    grant("01", "SAL_SELL_IN");
    QVERIFY(db_->exec("update sal_sellmaster set remark = '样书'"));
    const QString newNo = convert();
    QVERIFY(!newNo.isEmpty());
    QVERIFY(newNo != billNo_);
    QCOMPARE(ui_->last(), QString("转换成功!"));
    QCOMPARE(db_->scalar("select count(*) from sal_sellmaster where order_no = ?", {billNo_}).toInt(), 0);
    // A null accountno would make the whole concatenation null, so this also fails when no account
    // number was given.
    QCOMPARE(db_->scalar("select ctype || '|' || remark || '|' || (accountno <> '')::text from sal_sellmaster "
                         "where order_no = ?", {newNo}).toString(),
             QString("L|样书原出库单号：%1|true").arg(billNo_));
    QCOMPARE(db_->scalar("select count(*) from sal_selldetail where order_no = ?", {newNo}).toInt(), 2);
    QCOMPARE(db_->scalar("select op_name from sys_lognew where op_type = '出库转批销' and order_no = ?", {billNo_}).toString(),
             QString("管理员"));
    // the goods and the account moved with the outbound bill already
    QCOMPARE(stock(1), -3);
    QCOMPARE(stock(2), -2);
    QCOMPARE(clientAccount(), QString("36.25/36.25"));
    // the trigger switch ended with the transaction
    QCOMPARE(db_->scalar("select coalesce(current_setting('zandor.off.tr_selldetail_upd', true), '')").toString() == "on",
             false);
  }

  void conversionFailingLateChangesNothing() {
    grant("01", "INV_BILL_OUT_MODI");
    grant("01", "SAL_SELL_IN");
    // The trigger rejects just the conversion's log row. The bill and its lines must then be as
    // before, which requires the changes and the log entry to succeed or fail together.
    QVERIFY(db_->exec("create function t_refuse() returns trigger language plpgsql as $$ begin "
                      "if new.op_type = '出库转批销' then raise exception 'log refused'; end if; return new; end $$"));
    QVERIFY(db_->exec("create trigger t_refuse before insert on sys_lognew for each row execute function t_refuse()"));
    QVERIFY(convert().isEmpty());
    QVERIFY(ui_->last().contains("log refused") || ui_->last().contains("系统数据出错"));
    // coalesce keeps a null remark or accountno from turning the whole string null; O|| means type
    // O with both empty.
    QCOMPARE(db_->scalar("select ctype || '|' || coalesce(remark, '') || '|' || coalesce(accountno, '') "
                         "from sal_sellmaster where order_no = ?", {billNo_}).toString(), QString("O||"));
    QCOMPARE(db_->scalar("select count(*) from sal_selldetail where order_no = ?", {billNo_}).toInt(), 2);
  }

  void remarkKeepsTheWholeNote() {
    QCOMPARE(conversionRemark("", "CK_1"), QString("原出库单号：CK_1"));
    QCOMPARE(conversionRemark("样书", "CK_1"), QString("样书原出库单号：CK_1"));
    // The result is held to 80 characters by shortening the old remark, not the note: the note
    // takes 6 + 13 = 19, which leaves 61 for the r's.
    const QString r = conversionRemark(QString(80, 'r'), "CK_0126120001");
    QCOMPARE(r.size(), 80);
    QVERIFY(r.endsWith("原出库单号：CK_0126120001"));
  }
};

QTEST_MAIN(TstOutBill)
#include "tst_outbill.moc"
