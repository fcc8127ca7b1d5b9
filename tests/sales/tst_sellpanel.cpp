// The sales bill's engine controls: the current line's panel, the uniform
// discount and quantity boxes (and the menu steps after them), the settings
// read from the workstation file, and Enter moving through the grid.
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

class TstSellPanel : public BillTestBase {
  Q_OBJECT

  std::unique_ptr<TSAL_SellFrm> openWindow() {
    logInAdmin();
    auto w = std::make_unique<TSAL_SellFrm>();
    w->show();
    return w;
  }
  // A new bill for client C1 with books 1 (3 × 12.50) and 2 (2 × 10.00), at list price.
  void twoLines(TSAL_SellFrm& w) {
    startBill(w, "C1");
    for (auto [isbn, qty] : {std::pair{"9787111111111", "3"}, std::pair{"9787222222222", "2"}}) {
      w.EdtISBN->setText(isbn);
      w.EdtISBNKeyPress();
      const int row = w.Document()->lineCount() - 1;
      QVERIFY(w.Document()->setData(w.Document()->index(row, kNumberCol), qty));
    }
    QCOMPARE(w.Document()->lineCount(), 2);
  }
  QString column(const TSAL_SellFrm& w, const QString& field) {
    QStringList v;
    for (int r = 0; r < w.Document()->lineCount(); ++r) v << w.Document()->lineValue(r, field).toString();
    return v.join(',');
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerSalesForms();
  }
  void init() {
    startCase();
    QVERIFY(db_->exec("update bas_bookinfo set book_size = '16开', book_set = '精装', busi_class = '教材', "
                      "publish_date = '2025-03-01' where book_id = 1"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values ('C1', '书城', 1, 0)"));
    QVERIFY(putInStock(*db_, 1, 10) && putInStock(*db_, 2, 10));
  }
  void cleanup() { endCase(); }

  void currentLinePanel() {
    auto w = openWindow();
    twoLines(*w);
    // the cursor is on the line just added; then back on the first
    QCOMPARE(w->DBTextIsbn->text(), QString("9787222222222"));
    QCOMPARE(w->DBTextPublish->text(), QString("清华"));
    QCOMPARE(w->DBTextMoneyM->text(), QString("20.00"));
    QCOMPARE(w->DBTextMoneyS->text(), QString("20.00"));
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, kNumberCol));
    QCOMPARE(w->DBTextIsbn->text(), QString("9787111111111"));
    QCOMPARE(w->DBTextAuthor->text(), QString("王"));
    QCOMPARE(w->DBTextMoneyM->text(), QString("37.50"));
    QCOMPARE(w->DBTextMoneyS->text(), QString("37.50"));
    // a changed quantity shows at once
    QVERIFY(w->Document()->setData(w->Document()->index(0, kNumberCol), "4"));
    QCOMPARE(w->DBTextMoneyM->text(), QString("50.00"));
    // the book's attributes came with the line
    QCOMPARE(w->Document()->lineValue(0, "BOOK_SIZE").toString(), QString("16开"));
    QCOMPARE(w->Document()->lineValue(0, "BOOK_SET").toString(), QString("精装"));
    QCOMPARE(w->Document()->lineValue(0, "BUSI_CLASS").toString(), QString("教材"));
    // and come back with the saved bill
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(w->Document()->lineValue(0, "BOOK_SET").toString(), QString("精装"));
    QCOMPARE(w->Document()->lineValue(0, "PUBLISH_DATE").toDate(), QDate(2025, 3, 1));
  }

  void uniformDiscountAndQuantity() {
    auto w = openWindow();
    QVERIFY(!w->edtPubDiscount->isEnabled());  // only while a bill is entered
    twoLines(*w);
    QVERIFY(w->edtPubDiscount->isEnabled());

    // No to the question changes nothing
    w->edtPubDiscount->setText("0.5");
    ui_->clear();
    ui_->pushButton(BtnNo);
    w->edtPubDiscountKeyPress();
    QCOMPARE(ui_->texts, QStringList{"使用统一折扣？"});
    QCOMPARE(column(*w, "DISCOUNT"), QString("1,1"));
    ui_->pushButton(BtnYes);
    w->edtPubDiscountKeyPress();
    QCOMPARE(column(*w, "DISCOUNT"), QString("0.5,0.5"));
    QCOMPARE(w->edtMoney_s->text(), QString("28.75"));  // 18.75 + 10.00

    // a quantity must be a whole number
    w->edtPublicQty->setText("2.5");
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->edtPublicQtyKeyPress();
    QCOMPARE(ui_->texts, (QStringList{"是否统一数量？", "请输入整数！"}));
    QCOMPARE(column(*w, "NUMBER"), QString("3,2"));
    w->edtPublicQty->setText("4");
    ui_->pushButton(BtnYes);
    w->edtPublicQtyKeyPress();
    QCOMPARE(column(*w, "NUMBER"), QString("4,4"));
    QCOMPARE(w->edtTotalQty->text(), QString("8"));

    // the menu's 统一加折扣0.01: the engine's discount on the selected line
    // first, then one hundredth more on every line
    w->edtPubDiscount->setText("0.8");
    w->DBGridEh1->setCurrentIndex(w->Document()->index(1, kDiscountCol));
    w->DBGridEh1->selectRow(1);
    ui_->clear();
    ui_->pushButton(BtnYes);
    ui_->pushButton(BtnYes);
    w->NComDiscount->trigger();
    QCOMPARE(ui_->texts, (QStringList{"使用统一折扣？", "统一加折扣0.01？"}));
    QCOMPARE(column(*w, "DISCOUNT"), QString("0.51,0.81"));
    // 统一减折扣0.01: the engine's quantity first
    w->edtPublicQty->setText("1");
    ui_->clear();
    ui_->pushButton(BtnYes);
    ui_->pushButton(BtnYes);
    w->NComNumber->trigger();
    QCOMPARE(ui_->texts, (QStringList{"是否统一数量？", "统一减折扣0.01？"}));
    QCOMPARE(column(*w, "NUMBER"), QString("1,1"));
    QCOMPARE(column(*w, "DISCOUNT"), QString("0.5,0.8"));
  }

  void settingsFromWorkstationFile() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) values "
                      "(3, '9787333333333', '数据结构', '清华', 20, '01')"));
    for (auto [value, narrowing] : {std::pair{"1", true}, std::pair{"0", false}}) {
      zandor::settings::setSettingText(zandor::settings::UseJp, value);
      zandor::settings::setSettingText(zandor::settings::AddBill, "1");
      AppState().UseJPFlag = !narrowing;
      auto w = openWindow();
      QCOMPARE(AppState().UseJPFlag, narrowing);
      QVERIFY(AppState().AddBillFlag);
      startBill(*w, "C1");
      // two titles match: narrowed in the second box, or offered in the chooser
      w->EdtISBN->setText("数据");
      if (narrowing) {
        QCOMPARE(w->EdtISBNKeyPress(), TMDL_BillFrm::EntryOutcome::Narrowing);
        QVERIFY(w->EdtJP->isVisible());
      }
      ui_->clear();
      w->Document()->cancel();
    }
  }

  void enterMovesToNextWritableColumn() {
    auto w = openWindow();
    twoLines(*w);
    w->cbxbill->setChecked(false);
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, kPriceCol));
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex().column(), 5);  // 件数
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex().column(), kNumberCol);
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex().column(), kDiscountCol);
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex().column(), 10);  // 备注: the amounts are skipped
    QCOMPARE(w->DBGridEh1->currentIndex().row(), 0);
    // with 光标跳动 ticked Enter goes down instead
    w->cbxbill->setChecked(true);
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex().row(), 1);
    ui_->clear();
    w->Document()->cancel();
  }

  void waitingCommands() {
    auto w = openWindow();
    // visible, and disabled while their windows are not there
    QVERIFY(w->acSearch->isVisible());
    QVERIFY(w->N3Audit->isVisible());
    QCOMPARE(w->acSearch->isEnabled(), isFormRegistered("TF_PubFindBill"));
    QCOMPARE(w->N3Audit->isEnabled(), isFormRegistered("TF_PubAuditBill"));
    QCOMPARE(w->btnHistoryQry->text(), QString("历史查询&W"));
  }
};

QTEST_MAIN(TstSellPanel)
#include "tst_sellpanel.moc"
