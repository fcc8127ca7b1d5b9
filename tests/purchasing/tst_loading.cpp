// The goods receipt window: stock in, the catalogue's discounts written back
// only by the save, packs, the duplicate supplier number, the discount
// policy command and the shared number series with returns.
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

namespace {
// Index of the sell discount column as passed to doc->index(). It has to follow the document's
// column order, or the tests type into another cell.
constexpr int kSellDiscountCol = 8;
}  // namespace

// Each test drives a real receipt window through its actions, then reads the database to see what
// was written. ui_ stands between the window and the user: answers are queued before the action
// that asks, and texts collects the messages shown, so it is cleared before a step whose messages
// are compared.
class TstLoading : public BillTestBase {
  Q_OBJECT

  QString book(int id) {
    // One string for the four catalogue values, in the order purchase discount, sell discount,
    // sell price, retail price. The float8 cast drops trailing zeros, and coalesce is needed
    // because one null would turn the whole concatenation null; a null shows as '-'.
    return db_->scalar("select coalesce(in_price::float8::text, '-') || '/' || coalesce(sell_discount::float8::text, '-') "
                       "|| '/' || coalesce(sell_price::float8::text, '-') || '/' || "
                       "coalesce(retail_price::float8::text, '-') from bas_bookinfo where book_id = ?", {id})
        .toString();
  }
  int stock(int id) {
    // Sums the stock rows of warehouse 1 only; a book without a row there counts as 0.
    return db_->scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ? and lib_no = 1", {id}).toInt();
  }
  std::unique_ptr<TPUR_LoadingFrm> openWindow() {
    auto w = std::make_unique<TPUR_LoadingFrm>();
    w->show();
    return w;
  }
  void newReceipt(TPUR_LoadingFrm& w) {
    w.acInsert->trigger();
    // A failed QCOMPARE returns from this helper only, so the calling test records the failure but
    // runs on.
    QCOMPARE(w.BillState(), EditState::Insert);
    setBillParty(w, "S1");
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    logInAdmin();
  }
  void cleanup() { endCase(); }

  void receiptRaisesStockAndWritesDiscountsOnSave() {
    auto w = openWindow();
    newReceipt(*w);
    // Entered with quantity 0, so that the 25 checked below can only come from the packs column.
    QVERIFY(w->AddBookLine(1, 0));
    BillDocument* doc = w->Document();
    // 2.5 packs of 10
    QVERIFY(doc->setData(doc->index(0, kPacksCol), "2.5"));
    QCOMPARE(doc->lineValue(0, "NUMBER").toLongLong(), 25LL);
    QVERIFY(doc->setData(doc->index(0, kDiscountCol), "0.6"));
    QVERIFY(doc->setData(doc->index(0, kSellDiscountCol), "0.7"));
    // nothing reaches the catalogue while the line is only entered
    const QString before = book(1);
    QCOMPARE(before.section('/', 1, 1), QString("-"));
    QCOMPARE(stock(1), 0);
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(w->BillState(), EditState::Browse);
    const QString no = w->CurBillNo;
    // The amount is 25 copies × 12.50 × 0.6 = 187.50. The number is built from the supplier, the
    // two-digit year and a five-digit counter that starts at 00001 here.
    QCOMPARE(db_->scalar("select ctype || '/' || money_s::text || '/' || accountno from pur_loadmaster "
                         "where order_no = ?", {no}).toString(),
             "L/187.50/S1." + QDate::currentDate().toString("yy") + "00001");
    QCOMPARE(stock(1), 25);
    QCOMPARE(book(1), QString("0.6/0.7/-/-"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '新增采购进货单' and order_no = ?", {no}).toInt(), 1);

    // a cancelled receipt leaves the catalogue as it was
    newReceipt(*w);
    QVERIFY(w->AddBookLine(1, 5));
    QVERIFY(doc->setData(doc->index(0, kDiscountCol), "0.5"));
    // Cancelling asks for confirmation, so the answer must be queued before the action is
    // triggered.
    ui_->pushButton(BtnYes);
    w->asCancelDS->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(book(1), QString("0.6/0.7/-/-"));

    // modified: only the line changed passes its discount on
    QVERIFY(db_->exec("update bas_bookinfo set in_price = 0.55 where book_id = 1"));
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    QVERIFY(w->AddBookLine(2, 4));
    QVERIFY(doc->setData(doc->index(1, kDiscountCol), "0.45"));
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(book(1), QString("0.55/0.7/-/-"));
    QCOMPARE(book(2).section('/', 0, 0), QString("0.45"));
    QCOMPARE(stock(2), 4);
  }

  // A typed book proposes what this shop paid for it: its own stock row's
  // cost discount, and for a book without a stock row here (another shop's
  // book, not yet received at this one) the book's last purchase discount.
  void typedBookProposesItsPurchaseDiscount() {
    // book 1 is shop 02's: its one stock row is that shop's
    QVERIFY(db_->exec("update bas_bookinfo set store_no = '02', in_price = 0.65 where book_id = 1"));
    // The stock row has to move along with the book, otherwise this shop would still find a row of
    // its own and never fall back to 0.65.
    QVERIFY(db_->exec("update inv_libup set store_no = '02' where book_id = 1"));
    QVERIFY(db_->exec("update bas_bookinfo set in_price = 0.7 where book_id = 2"));
    // The stock discount 0.6 differs from the book's 0.7, so the result shows which of the two was
    // proposed.
    QVERIFY(putInStock(*db_, 2, 3, "0.6"));
    auto w = openWindow();
    newReceipt(*w);
    const QList<QPair<QString, QString>> cases = {{"9787111111111", "0.65"}, {"9787222222222", "0.6"}};
    for (const auto& [isbn, discount] : cases) {
      w->EdtISBN->setFocus();
      QTest::keyClicks(w->EdtISBN, isbn);
      QTest::keyClick(w->EdtISBN, Qt::Key_Return);
      const BillDocument* doc = w->Document();
      QCOMPARE(doc->lineValue(doc->lineCount() - 1, "ISBN").toString(), isbn);
      QCOMPARE(Decimal::fromVariant(doc->lineValue(doc->lineCount() - 1, "DISCOUNT")).toString(), discount);
    }
    ui_->pushButton(BtnYes);
    w->asCancelDS->trigger();
  }

  void headerChecksAndDuplicateSupplierNumber() {
    // The existing number sits on a return (ctype R), so the duplicate check is shown to look
    // across both kinds of bill.
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, resp_no) values ('R1', 'R', 'INV-7')"));
    auto w = openWindow();
    w->acInsert->trigger();
    ui_->clear();
    // One typed character is enough to bring up the request for a supplier.
    QTest::keyClicks(w->EdtISBN, "9");
    QCOMPARE(ui_->texts, QStringList{"请选择供应商！"});
    setBillParty(*w, "S9");
    QVERIFY(w->AddBookLine(1, 1));
    ui_->clear();
    w->DBEdtRespNo->setText("INV-7");
    // setText does not emit editingFinished, so the signal that starts the check is raised by
    // hand.
    Q_EMIT w->DBEdtRespNo->editingFinished();
    QCOMPARE(ui_->texts, QStringList{"请注意，此对方单号已存在，请留意此单据已录入过!"});
    w->acSave->trigger();
    QCOMPARE(ui_->last(), QString("--无此供应商代码--"));
    QCOMPARE(w->BillState(), EditState::Insert);
    setBillParty(*w, "S1");
    // The duplicate number is a notice only: once the supplier is valid, the save goes through
    // with INV-7 kept.
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(db_->scalar("select resp_no from pur_loadmaster where order_no = ?", {w->CurBillNo}).toString(),
             QString("INV-7"));
  }

  void discountPolicyOnlyWhileEditing() {
    QVERIFY(db_->exec("update bas_bookinfo set busi_class = '文学' where book_id = 1"));
    QVERIFY(db_->exec("insert into sys_discount (ctype, class, minmoney, maxmoney, discount) values "
                      "('0', '文学', 0, 1, 0.9), ('2', '文学', 0, 1, 0.75)"));
    zandor::settings::setSettingText(zandor::settings::MemberDiscount, "0.05");
    auto w = openWindow();
    newReceipt(*w);
    QVERIFY(w->AddBookLine(1, 2));
    QVERIFY(w->Document()->setData(w->Document()->index(0, kDiscountCol), "0.6"));
    ui_->clear();
    w->btnSetDiscount->trigger();
    QCOMPARE(ui_->texts, QStringList{"操作成功!"});
    // The '2' row gives the sell discount 0.75 and the '0' row the sell price 0.9. The retail
    // price is that 0.9 less the member discount: 0.9 - 0.05 = 0.85.
    QCOMPARE(w->Document()->lineValue(0, "SELL_DISCOUNT").toString(), QString("0.75"));
    QCOMPARE(w->Document()->lineValue(0, "SELL_PRICE").toString(), QString("0.9"));
    QCOMPARE(w->Document()->lineValue(0, "RETAIL_PRICE").toString(), QString("0.85"));
    w->acSave->trigger();
    QCOMPARE(book(1), QString("0.6/0.75/0.9/0.85"));
    // a bill only shown changes nothing and does not claim success
    ui_->clear();
    w->btnSetDiscount->trigger();
    QCOMPARE(ui_->texts, QStringList{"此功能需在编辑状态操作！"});
  }

  void returnWindowBlocksNewReceiptAndWaitingCommands() {
    auto w = openWindow();
    for (QAction* a : {w->acCopyBill, w->acCopyRow, w->acPay, w->acReceiptStatus})
      QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    QVERIFY(w->acOrderFF->isEnabled() && w->acDistribute->isEnabled());
    registerForm("TPUR_RejectFrm", [](QWidget*) { return new QWidget; });
    // The window counts as open from its creation, without being shown, until reject.reset()
    // destroys it. A plain QWidget will do, since only its registered name matters.
    std::unique_ptr<QWidget> reject(CreateForm("TPUR_RejectFrm"));
    ui_->clear();
    w->acInsert->trigger();
    QCOMPARE(ui_->texts,
             QStringList{"采购退货单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭采购退货单再新增!"});
    QCOMPARE(w->BillState(), EditState::Browse);
    reject.reset();
    registerForm("TF_PubPurPay", [](QWidget*) { return new QWidget; });
    w->acInsert->trigger();
    QCOMPARE(w->BillState(), EditState::Insert);
    ui_->pushButton(BtnYes);
    w->asCancelDS->trigger();
    // The same window had this command disabled at the start. Registering the payment form
    // afterwards is enough to enable it, so the state is not fixed when the window is built.
    QVERIFY(w->acPay->isEnabled());
  }
};

QTEST_MAIN(TstLoading)
#include "tst_loading.moc"
