// The supplier side through the real windows: goods receipts, a return to
// the supplier, the payment at a receipt and a payment document over the
// supplier's bills, deleted again; opened from the main window.
#include <QAction>
#include <QMdiArea>
#include <QtTest>

#include "app/Login.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "purchasing/DirectSettleFrm.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PUR_RejectFrm.h"
#include "purchasing/PurchasingForms.h"
#include "sales/F_multi.h"
#include "sales/SalesForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::settlement;
using namespace zandor::test;

// Drives the purchasing windows against a test database and checks both the messages they show and
// the rows they leave. The first test is one long chain: three receipts, a part payment, a return,
// then a payment document that is saved, changed and deleted. Each step starts from the sums the
// step before left, so the steps cannot be reordered. Modal dialogs are answered by a handler set
// up before the action that opens them, and message boxes are read back through ui_. The other
// tests cover the return's supplier check and printing, and the main window's actions.
class TstSupplierSettlement : public BillTestBase {
  Q_OBJECT

  QString paid(const QString& no) {
    // Compared as text, so the stored scale counts too: a bill paid 5 reads "5.00", and a bare "5"
    // would not match.
    return scalar("select paid::text from pur_loadmaster where order_no = ?", {no}).toString();
  }
  // Adds up the book's rows in all warehouses; coalesce turns the null sum of a book without stock
  // rows into 0.
  int stock(int book) { return scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = ?", {book}).toInt(); }
  // Every bill's PAID is what the payment lines put on it.
  int billsOffTheirLines() {
    // The inner coalesce lets a bill without payment lines count as paid 0, so money left on it
    // after its lines are gone is found. A bill whose own paid is null would not be counted,
    // because a comparison with null is not true.
    return scalar("select count(*) from pur_loadmaster m where m.paid <> coalesce((select sum(d.paid) from "
                  "arp_paydetail d where d.outno = m.order_no), 0)")
        .toInt();
  }
  template <class W>
  QString saveBill(W& w, const QList<QPair<int, int>>& books, const QString& discount) {
    // Works for any bill window that has acSave, BillState and CurBillNo. A save that was refused
    // leaves the window outside Browse and gives an empty number, which the caller has to check
    // before using it in a query.
    startBill(w, "S1");
    typeLines(w, books, discount);
    w.acSave->trigger();
    return w.BillState() == EditState::Browse ? w.CurBillNo : QString();
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    // The tests create their windows by class name through CreateForm, so the form classes are
    // registered once before the first test runs.
    registerAppForms();
    registerPurchasingForms();
    registerSalesForms();
  }
  void init() {
    startCase();
    logInAdmin();
  }
  void cleanup() { endCase(); }

  void receiveReturnAndPay() {
    std::unique_ptr<TPUR_LoadingFrm> load(qobject_cast<TPUR_LoadingFrm*>(CreateForm("TPUR_LoadingFrm")));
    load->show();
    const QString g1 = saveBill(*load, {{1, 2}}, "0.6");  // 25.00 × 0.6 = 15.00
    const QString g2 = saveBill(*load, {{1, 2}, {2, 5}}, "0.5");  // 12.50 + 25.00 = 37.50
    const QString g3 = saveBill(*load, {{1, 2}}, "0.8");  // 20.00
    QVERIFY(!g1.isEmpty() && !g2.isEmpty() && !g3.isEmpty());
    // All three receipts hold 2 copies of book 1, so 3 × 2 = 6; the later return limit and the
    // stock after the return build on this figure.
    QCOMPARE(stock(1), 6);

    // the payment at the receipt: shown amounts, overpaying refused, part paid
    QString shown;
    // The handler has to be in place before acPay is triggered, since the trigger does not come
    // back until the dialog closes. The window still stands on g3, the last bill saved, so the due
    // amount is 20.
    whenModal<TF_PubPurPay>([&](TF_PubPurPay* d) {
      shown = d->windowTitle() + "|" + d->lblDue->text() + "|" + d->lblOwed->text() + "|" + d->EdtPaid->text();
      ui_->clear();
      d->EdtPaid->setText("25");
      d->EdtPay->setText("25");
      d->BtnOkClick();
      // The refused 25 leaves the dialog open, so the same dialog takes the second try with 5.
      // This is why the refusal is the first recorded text and the success message the last.
      d->EdtPaid->setText("5");
      d->BtnOkClick();
    });
    load->acPay->trigger();
    QCOMPARE(shown, QString("采购付款|20|20|   20.00"));
    QCOMPARE(ui_->texts.first(), QString("付款金额不可大于未付余额！"));
    QVERIFY2(ui_->last().startsWith("付款成功!付款单号FK"), qPrintable(ui_->last()));
    QCOMPARE(paid(g3), QString("5.00"));
    QCOMPARE(load->lblPaid->text(), QString("5.00"));
    // The query has no where clause: it relies on this being the only payment in the database so
    // far.
    QCOMPARE(scalar("select remark || '/' || custno || '/' || amount::text from arp_pay").toString(),
             QString("进货直接付款。/S1/5.00"));

    // a return is refused while the receipt window is open (one number series)
    std::unique_ptr<TPUR_RejectFrm> rej(qobject_cast<TPUR_RejectFrm*>(CreateForm("TPUR_RejectFrm")));
    rej->show();
    ui_->clear();
    rej->acInsert->trigger();
    QCOMPARE(ui_->texts,
             QStringList{"采购进货单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭采购进货单再新增!"});
    // Destroying the receipt window lifts the refusal, and the same insert then goes through.
    load.reset();
    rej->acInsert->trigger();
    QCOMPARE(rej->Document()->header().str("PAID"), QString("0"));
    setBillParty(*rej, "S1");
    QVERIFY(rej->AddBookLine(1, 1));
    ui_->clear();
    rej->Document()->setData(rej->Document()->index(0, kNumberCol), "7");  // received 6
    QCOMPARE(ui_->texts, QStringList{"退货数量超出进货数量！ 退货:7 剩余进货:6 请查看历史查询！"});
    ui_->clear();
    // 6 is exactly what was received, so the limit itself is still accepted without a message; 7
    // was one too many.
    rej->Document()->setData(rej->Document()->index(0, kNumberCol), "6");
    QCOMPARE(ui_->texts, QStringList());
    rej->Document()->setData(rej->Document()->index(0, kNumberCol), "2");
    rej->Document()->setData(rej->Document()->index(0, kDiscountCol), "0.6");
    rej->acSave->trigger();
    QCOMPARE(rej->BillState(), EditState::Browse);
    const QString r = rej->CurBillNo;
    // Quantities are typed as positive numbers and stored negative: 2 × 12.50 × 0.6 is kept as
    // -15.00 and the line as -2. Stock therefore falls from 6 to 4.
    QCOMPARE(scalar("select ctype || '/' || money_s::text || '/' || paid::text from pur_loadmaster where order_no = ?",
                    {r}).toString(),
             QString("R/-15.00/0.00"));
    QCOMPARE(scalar("select number from pur_loaddetail where order_no = ?", {r}).toInt(), -2);
    QCOMPARE(stock(1), 4);
    // the supplier's refund is a negative payment, never more than the return
    whenModal<TF_PubPurPay>([&](TF_PubPurPay* d) {
      shown = d->lblOwed->text();
      // The limit works on the size of the amount: -20 is numerically below -15 but refunds more
      // than the return is worth. The refusal keeps the dialog open, so reject() is needed to let
      // the trigger return.
      d->EdtPaid->setText("-20");
      d->EdtPay->setText("0");
      ui_->clear();
      d->BtnOkClick();
      d->reject();
    });
    rej->acPay->trigger();
    QCOMPARE(shown, QString("-15"));
    QCOMPARE(ui_->texts, QStringList{"付款金额不可大于未付余额！"});
    rej.reset();

    // one payment document over the supplier's bills
    auto w = std::make_unique<TF_pay>();
    w->show();
    w->acInsert->trigger();
    w->EdtParty->setText("新华");  // found by name
    // The Return key goes to the party box as if typed there; the look-up then replaces the name
    // with the supplier's code.
    w->EdtParty->setFocus();
    QTest::keyClick(w->EdtParty, Qt::Key_Return);
    QCOMPARE(w->EdtParty->text(), QString("S1"));
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 4);  // g1 15, g2 37.50, g3 15 still owed, the return -15
    w->EdtTotal->setText("40");
    w->EdtTotal->setFocus();
    // Return spreads the total over the listed bills in order: 15 settles g1 and the remaining 25
    // goes to g2. Nothing is left for g3, whose 5.00 is the earlier direct payment, and the return
    // stays at 0.
    QTest::keyClick(w->EdtTotal, Qt::Key_Return);
    QVERIFY(w->acSaveExecute());
    const QString fk = w->Document()->header().billNo;
    QCOMPARE(paid(g1) + "/" + paid(g2) + "/" + paid(g3) + "/" + paid(r), QString("15.00/25.00/5.00/0.00"));
    QCOMPARE(billsOffTheirLines(), 0);
    QCOMPARE(scalar("select amount::text from arp_pay where billno = ?", {fk}).toString(), QString("40.00"));

    // changed: the second bill paid in full, the first line dropped
    w->acEdit->trigger();
    // The second line is changed before the first is removed, because the removal moves it up to
    // row 0. Saving then has to take the 15 back from g1, which no longer has a line, and raise g2
    // from 25 to 37.50.
    w->Document()->setData(w->Document()->index(1, w->Document()->paidColumn()), "37.5");
    w->Document()->removeLine(0);
    QVERIFY(w->acSaveExecute());
    QCOMPARE(paid(g1) + "/" + paid(g2), QString("0.00/37.50"));
    QCOMPARE(scalar("select amount::text from arp_pay where billno = ?", {fk}).toString(), QString("37.50"));
    QCOMPARE(billsOffTheirLines(), 0);

    // deleted: the bills owe again what it paid
    ui_->pushButton(BtnYes);
    // The answer to the confirmation is queued before the delete asks for it. Afterwards g3 still
    // shows 5.00, since that money belongs to another payment.
    w->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from arp_pay where billno = ?", {fk}).toInt(), 0);
    QCOMPARE(paid(g1) + "/" + paid(g2) + "/" + paid(g3), QString("0.00/0.00/5.00"));
    QCOMPARE(billsOffTheirLines(), 0);
  }

  // A new user reaches the return and settlement windows from the menus.
  // The return to supplier: an unknown supplier code is named as the box is
  // left (the text stays) and again at save; the print menu's formats land
  // on their shipped templates.
  void returnCodeCheckAndPrintFormats() {
    // S9 exists but has allowuse 0, so the test shows that a supplier out of use is treated like
    // an unknown code.
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('S9', '停用社', 0)"));
    std::unique_ptr<TPUR_RejectFrm> rej(qobject_cast<TPUR_RejectFrm*>(CreateForm("TPUR_RejectFrm")));
    rej->show();
    rej->acInsert->trigger();
    auto leaveParty = [&](const QString& code) {
      ui_->clear();
      rej->wwDBProvide->setText(code);
      // The focus event is sent by hand, with a mouse reason, so the check runs without real focus
      // changes. The result joins texts and captions around a slash; a bare "/" means that nothing
      // was shown.
      QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
      QApplication::sendEvent(rej->wwDBProvide, &out);
      return ui_->texts.join('|') + "/" + ui_->captions.join('|');
    };
    QCOMPARE(leaveParty("S9"), QString("--无此供应商代码--/信息"));
    QCOMPARE(rej->wwDBProvide->text(), QString("S9"));
    // The lower-case code passes, so the look-up ignores case.
    QCOMPARE(leaveParty("s1"), QString("/"));
    // a message box of the box's own look-up taking the focus checks nothing
    ui_->clear();
    rej->wwDBProvide->setText("S9");
    QFocusEvent popup(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(rej->wwDBProvide, &popup);
    QCOMPARE(ui_->texts, QStringList());
    ui_->clear();
    rej->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList{"--无此供应商代码--"});
    QCOMPARE(rej->BillState(), EditState::Insert);
    setBillParty(*rej, "S1");
    QVERIFY(rej->AddBookLine(1, 1));
    rej->acSave->trigger();
    QCOMPARE(rej->BillState(), EditState::Browse);
    const QString r = rej->CurBillNo;

    InstallShippedTemplates(templateFolder());
    QStringList printed;
    // Replaces the printer: each report is noted as name, page count and warnings, and reported as
    // printed. The handler writes to a local list, so it is taken out again before the function
    // ends.
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      printed << e.reportTemplate().name + "/" + QString::number(e.pageCount()) + "/" + e.warnings().join(';');
      return platform::PrintResult::Printed;
    });
    QStringList menu;
    for (QAction* a : rej->PrintMenu->actions())
      if (a->isVisible() && !a->isSeparator()) menu << a->text();
    QCOMPARE(menu, (QStringList{"标准单据预览", "小票打印机打印", "A4一半打印格式", "Zandor接口导出", "单据明细导出到Excel"}));
    for (QAction* a : {rej->acPrintStandard, rej->acPrintSmall, rej->acPrintHalf}) a->trigger();
    setReportOutput(nullptr);
    QCOMPARE(printed, (QStringList{"采购退货单/1/", "采购退货小票/1/", "A4一半右采购退货单/1/"}));
    // Each of the three formats reported as printed raises the bill's print counter by one.
    QCOMPARE(scalar("select print_num from pur_loadmaster where order_no = ?", {r}).toInt(), 3);
  }

  void mainWindowOpensTheWindows() {
    TLoginFrm f;
    f.show();
    f.EdtUser->setText("01");
    f.BtnOkClick();
    QCOMPARE(f.result(), int(QDialog::Accepted));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    for (const auto& [action, cls] : QList<QPair<QString, QString>>{{"Sal_Reject", "TSAL_RejectFrm"},
                                                                    {"Pur_Reject", "TPUR_RejectFrm"},
                                                                    {"acArpRec", "TF_rece"},
                                                                    {"acArpPay", "TF_pay"}}) {
      QAction* a = main->action(action);
      QVERIFY2(a && a->isEnabled(), qPrintable(action));
      a->trigger();
      QVERIFY2(FindForm(cls), qPrintable(cls));
      // Closing the windows after each action lets the next one start from an empty area.
      main->mdiArea()->closeAllSubWindows();
    }
  }
};

QTEST_MAIN(TstSupplierSettlement)
#include "tst_supplier_settlement.moc"
