// Returns and settlement on the client side through the real windows: sell,
// take a return, receive money over several bills, delete the receipt; the
// direct receipt at a sales bill; prepayments; two clerks settling one bill;
// and an invariant check after many random operations.
#include <QAction>
#include <QLineEdit>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <random>

#include "admin/SysDel.h"
#include "documents/BillPrinting.h"
#include "documents/BillSaver.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "purchasing/PurchasingForms.h"
#include "sales/F_multi.h"
#include "sales/PubSalRece.h"
#include "sales/SAL_RejectFrm.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::settlement;
using namespace zandor::test;

class TstSettlement : public BillTestBase {
  Q_OBJECT

  QString paid(const QString& no) {
    return scalar("select paid::text from sal_sellmaster where order_no = ?", {no}).toString();
  }
  QString account(const QString& client) {
    return scalar("select ffloat3::text || '/' || ffloat4::text from bas_client where client_no = ?", {client})
        .toString();
  }
  // The client's turnover and amount owed as the bills give them.
  QString recomputed(const QString& client) {
    return scalar("select coalesce(sum(money_s + other_fee), 0)::numeric(14,2)::text || '/' || "
                  "coalesce(sum(money_s + other_fee - paid), 0)::numeric(14,2)::text "
                  "from sal_sellmaster where client_id = ? and ctype <> 'T'",
                  {client})
        .toString();
  }
  // Every bill's PAID is what the receipt lines put on it.
  int billsOffTheirLines() {
    return scalar("select count(*) from sal_sellmaster m where m.paid <> coalesce((select sum(d.paid) from "
                  "arp_recedetail d where d.outno = m.order_no), 0)")
        .toInt();
  }
  // A sales bill of the books given (book, quantity) at list price.
  QString sell(TSAL_SellFrm& w, const QString& client, const QList<QPair<int, int>>& books, const QString& fee = "0") {
    startBill(w, client);
    typeLines(w, books, "100");
    w.edtOtherFee->setText(fee);
    w.acSave->trigger();
    return w.BillState() == EditState::Browse ? w.CurBillNo : QString();
  }
  // The open-bill list of one party, whatever the bills' dates.
  static OpenBillFilter everyBillOf(const QString& party) {
    OpenBillFilter f;
    f.party = party;
    f.useStart = false;
    return f;
  }
  void enterParty(TF_multi& w, const QString& code) {
    w.EdtParty->setText(code);
    w.EdtParty->setFocus();
    QTest::keyClick(w.EdtParty, Qt::Key_Return);
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerPurchasingForms();
    registerSalesForms();
  }
  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values "
                      "('C1', '书城', 1, 0), ('C2', '学校', 1, 0), ('C3', '图书馆', 1, 0)"));
    QVERIFY(putInStock(*db_, 1, 50) && putInStock(*db_, 2, 50));
    logInAdmin();
  }
  void cleanup() { endCase(); }

  // Three bills, a part return, one receipt over them, the receipt deleted.
  void sellReturnReceiveAndDelete() {
    std::unique_ptr<TSAL_SellFrm> sellw(qobject_cast<TSAL_SellFrm*>(CreateForm("TSAL_SellFrm")));
    sellw->show();
    const QString a = sell(*sellw, "C1", {{1, 4}});          // 50.00
    const QString b = sell(*sellw, "C1", {{2, 3}});          // 30.00
    const QString c = sell(*sellw, "C1", {{1, 2}, {2, 2}});  // 45.00
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());

    // a return is not started while the sales bill is open (one number series)
    std::unique_ptr<TSAL_RejectFrm> rej(qobject_cast<TSAL_RejectFrm*>(CreateForm("TSAL_RejectFrm")));
    rej->show();
    ui_->clear();
    rej->acInsert->trigger();
    QCOMPARE(ui_->texts,
             QStringList{"销售批销单窗口是打开的，因为两种单单号连续，所以不能同时新增，请关闭销售批销单再新增!"});
    QCOMPARE(rej->BillState(), EditState::Browse);
    sellw.reset();

    rej->acInsert->trigger();
    QCOMPARE(rej->BillState(), EditState::Insert);
    QCOMPARE(rej->Document()->header().str("PAID"), QString("0"));
    setBillParty(*rej, "C1");
    QVERIFY(rej->AddBookLine(1, 1));
    BillDocument* doc = rej->Document();
    ui_->clear();
    doc->setData(doc->index(0, kNumberCol), "7");  // sold 4 + 2
    QCOMPARE(ui_->texts, QStringList{"退货数量超出批销单数量！ 退货:7 批销剩余:6 请查看历史查询！"});
    ui_->clear();
    doc->setData(doc->index(0, kNumberCol), "1");
    QCOMPARE(ui_->texts, QStringList());
    doc->setData(doc->index(0, kDiscountCol), "100");
    rej->cbxIsRate->setChecked(true);
    rej->acSave->trigger();
    QCOMPARE(rej->BillState(), EditState::Browse);
    const QString r = rej->CurBillNo;
    QCOMPARE(scalar("select ctype || '/' || money_s::text || '/' || paid::text || '/' || is_rate::text from sal_sellmaster "
                    "where order_no = ?", {r}).toString(),
             QString("R/-12.50/0.00/1"));
    QCOMPARE(scalar("select number from sal_selldetail where order_no = ?", {r}).toInt(), -1);
    QCOMPARE(scalar("select sum(lib) from inv_libup where book_id = 1").toInt(), 50 - 6 + 1);
    QCOMPARE(account("C1"), QString("112.50/112.50"));
    // printed on the shipped template, every field known, counted once
    QString printedName;
    QStringList printWarnings;
    InstallShippedTemplates(templateFolder());
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      printedName = e.reportTemplate().name + "/" + QString::number(e.pageCount());
      printWarnings = e.warnings();
      return platform::PrintResult::Printed;
    });
    rej->acPrint->trigger();
    QCOMPARE(printedName, QString("销售退货单/1"));
    QCOMPARE(printWarnings, QStringList());
    QCOMPARE(scalar("select print_num from sal_sellmaster where order_no = ?", {r}).toInt(), 1);
    // a book the client never bought
    ui_->clear();
    rej->acEdit->trigger();
    QVERIFY(rej->AddBookLine(2, 1));
    QVERIFY(db_->exec("delete from sal_selldetail where book_id = 2"));
    ui_->clear();
    rej->Document()->setData(rej->Document()->index(1, kNumberCol), "2");
    QCOMPARE(ui_->texts, QStringList{"此客户未有此书的批销记录，请查看历史查询！"});
    ui_->pushButton(BtnYes);
    rej->asCancelDS->trigger();
    rej.reset();

    // one receipt: two bills in full, part of the third
    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    QCOMPARE(w->State(), EditState::Insert);
    enterParty(*w, "C1");
    QCOMPARE(w->EdtParty->text(), QString("C1"));
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 4);
    QCOMPARE(w->Document()->line(3).outNo, r);
    w->EdtTotal->setText("100");
    w->EdtTotal->setFocus();
    QTest::keyClick(w->EdtTotal, Qt::Key_Return);
    ui_->clear();
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(w->State(), EditState::Browse);
    const QString sk = w->Document()->header().billNo;
    QVERIFY2(sk.startsWith("SK"), qPrintable(sk));
    QCOMPARE(paid(a), QString("50.00"));
    QCOMPARE(paid(b), QString("30.00"));
    QCOMPARE(paid(c), QString("20.00"));
    QCOMPARE(paid(r), QString("0.00"));
    QCOMPARE(scalar("select amount::text || '/' || custno from arp_rece where billno = ?", {sk}).toString(),
             QString("100.00/C1"));
    QCOMPARE(account("C1"), QString("112.50/12.50"));
    QCOMPARE(account("C1"), recomputed("C1"));
    QVERIFY2(w->lblPartyInfo->text().endsWith("尚欠：12.50"), qPrintable(w->lblPartyInfo->text()));
    QCOMPARE(billsOffTheirLines(), 0);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增收付款单' and order_no = ?", {sk}).toInt(), 1);
    printedName.clear();
    w->acPrint->trigger();
    setReportOutput(nullptr);
    QCOMPARE(printedName, QString("收款单/1"));
    QVERIFY2(printWarnings.isEmpty(), qPrintable(printWarnings.join("; ")));
    QCOMPARE(scalar("select print_num from arp_rece where billno = ?", {sk}).toInt(), 1);

    // deleting it puts everything back exactly
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from arp_rece").toInt(), 0);
    QCOMPARE(scalar("select count(*) from arp_recedetail").toInt(), 0);
    for (const QString& no : {a, b, c, r}) QCOMPARE(paid(no), QString("0.00"));
    QCOMPARE(account("C1"), QString("112.50/112.50"));
  }

  // The return's header: a client code is checked when the box is left, an
  // empty one is named at save, the one date box (收货日期) refuses a date it
  // cannot read; every print format lands on its own shipped template.
  void returnHeaderChecksAndPrints() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values ('C9', '停用', 0, 0)"));
    std::unique_ptr<TSAL_RejectFrm> rej(qobject_cast<TSAL_RejectFrm*>(CreateForm("TSAL_RejectFrm")));
    rej->show();
    // one box for TO_DATE, under the return's own name
    QCOMPARE(rej->DBEdtToDate, rej->DBDateTimeInvoice);
    QStringList captions;
    for (QLabel* l : rej->findChildren<QLabel*>()) captions << l->text();
    QVERIFY(captions.contains("收货日期：") && !captions.contains("发货日期："));
    rej->acInsert->trigger();
    auto leaveParty = [&](const QString& code) {
      ui_->clear();
      rej->wwDBProvide->setText(code);
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(rej->wwDBProvide, &out);
      return ui_->texts.join('|') + "/" + ui_->captions.join('|');
    };
    QCOMPARE(leaveParty("NOPE"), QString("--无此客户代码--/信息"));
    QCOMPARE(rej->wwDBProvide->text(), QString("NOPE"));  // the text stays for correcting
    QCOMPARE(leaveParty("C9"), QString("--无此客户代码--/信息"));  // not in use
    QCOMPARE(leaveParty("c1"), QString("/"));
    QCOMPARE(rej->wwDBProvide->text(), QString("C1"));  // as the record spells it
    // what was typed and never left through the box is checked again at save
    auto refused = [&] {
      ui_->clear();
      rej->acSave->trigger();
      return rej->BillState() == EditState::Insert ? ui_->texts.join('|') : QString("saved");
    };
    rej->wwDBProvide->setText("NOPE");
    QCOMPARE(refused(), QString("--无此客户代码--"));
    rej->wwDBProvide->setText(" ");
    QCOMPARE(refused(), QString("客户不可为空"));
    setBillParty(*rej, "C1");
    QVERIFY(rej->AddBookLine(1, 2));
    rej->DBEdtToDate->setText("2026/13/45");
    QCOMPARE(refused(), QString("日期格式不对，请按“年/月/日”输入！"));
    rej->DBEdtToDate->setText("2026/12/01");
    QCOMPARE(refused(), QString("saved"));
    const QString r = rej->CurBillNo;
    QCOMPARE(scalar("select to_char(to_date, 'YYYY-MM-DD') || '/' || client_id from sal_sellmaster where order_no = ?",
                    {r}).toString(),
             QString("2026-12-01/C1"));
    QCOMPARE(rej->DBEdtToDate->text(), QString("2026/12/01"));

    InstallShippedTemplates(templateFolder());
    QStringList printed;
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      printed << e.reportTemplate().name + "/" + QString::number(e.pageCount()) + "/" + e.warnings().join(';');
      return platform::PrintResult::Printed;
    });
    QStringList menu;
    for (QAction* a : rej->PrintMenu->actions())
      if (a->isVisible() && !a->isSeparator()) menu << a->text();
    QCOMPARE(menu, (QStringList{"标准单据预览", "打印格式二", "小票打印机打印", "A4一半打印格式", "单据明细导出到Excel"}));
    for (QAction* a : {rej->acPrintStandard, rej->acPrintTwo, rej->acPrintSmall, rej->acPrintHalf}) a->trigger();
    setReportOutput(nullptr);
    QCOMPARE(printed, (QStringList{"销售退货单/1/", "销售退货单2/1/", "销售退货小票/1/", "A4一半右销售退货单/1/"}));
    QCOMPARE(scalar("select print_num from sal_sellmaster where order_no = ?", {r}).toInt(), 4);
  }

  // The receipt window around its lines: the party panel, Enter down the
  // grid, the two print formats (the detailed one with the settled bill's
  // books), the audit while the document is modified and then browsed.
  void receiptPanelPrintsAndAudit() {
    // Enter in the cell editor moves down once, through the delegate
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to this view")));
    QVERIFY(db_->exec("update bas_client set address = '北京路1号', postcode = '510000', phone = '020-1234', "
                      "contact = '赵', fax = '020-9999' where client_no = 'C1'"));
    std::unique_ptr<TSAL_SellFrm> sellw(qobject_cast<TSAL_SellFrm*>(CreateForm("TSAL_SellFrm")));
    sellw->show();
    const QString a = sell(*sellw, "C1", {{1, 4}, {2, 1}});  // 50.00 + 10.00
    const QString b = sell(*sellw, "C1", {{2, 3}});          // 30.00
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sellw.reset();
    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    enterParty(*w, "C1");
    QCOMPARE(w->lblPartyInfo->text(),
             QString("书城  地址：北京路1号  邮编：510000  电话：020-1234  联系人：赵  传真：020-9999  尚欠：90.00"));
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 2);
    const int paidCol = w->Document()->paidColumn();
    w->DBGridEh1->setFocus();
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, paidCol));
    QTest::keyClick(w->DBGridEh1, Qt::Key_Return);
    QCOMPARE(w->DBGridEh1->currentIndex(), w->Document()->index(1, paidCol));
    // typed into the cell: Enter takes the amount and goes down as well
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, paidCol));
    w->DBGridEh1->edit(w->DBGridEh1->currentIndex());
    QLineEdit* editor = nullptr;  // the open one (the grid edits the current cell as it moves)
    for (QLineEdit* e : w->DBGridEh1->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "60");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits the editor from the event loop
    QCOMPARE(w->Document()->line(0).paid.toString(2), QString("60.00"));
    QCOMPARE(w->DBGridEh1->currentIndex().row(), 1);
    QVERIFY(w->acSaveExecute());
    const QString sk = w->Document()->header().billNo;

    // 审核 while modifying: the stored document is audited, the edits stay and save
    w->acEdit->trigger();
    w->DBEdtRemark->setText("改");
    w->N2Audit->trigger();
    QCOMPARE(w->State(), EditState::Modify);
    QCOMPARE(w->DBEdtRemark->text(), QString("改"));
    ui_->clear();
    QVERIFY2(w->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    w->N2Audit->trigger();
    QCOMPARE(scalar("select faudit_flag::text || '/' || remark from arp_rece where billno = ?", {sk}).toString(),
             QString("2/改"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '审核收款单' and order_no = ?", {sk}).toInt(), 2);
    // a new document is not stored yet: nothing to audit
    w->acInsert->trigger();
    w->N2Audit->trigger();
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '审核收款单'").toInt(), 2);
    w->btnCancel->trigger();
    QCOMPARE(w->Document()->header().billNo, sk);

    QStringList menu;
    for (QAction* act : w->PrintMenu->actions()) menu << act->text();
    QCOMPARE(menu, (QStringList{"无明细打印格式", "含明细打印格式"}));
    InstallShippedTemplates(templateFolder());
    QStringList printed;
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QStringList texts;
      for (const platform::ReportItem& i : e.page(0).items) texts << i.text;
      printed << e.reportTemplate().name + "|" + e.warnings().join(';') + "|" + texts.join(',');
      return platform::PrintResult::Printed;
    });
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, paidCol));
    w->acPrintDetail->trigger();
    w->acPrintPlain->trigger();
    setReportOutput(nullptr);
    QCOMPARE(printed.size(), 2);
    QVERIFY2(printed[0].startsWith("收款单明细||"), qPrintable(printed[0]));
    // the first bill's two books, none of the second's
    QVERIFY2(printed[0].contains("销售单号：" + a) && printed[0].contains("数量：5") &&
                 printed[0].contains("实洋：60.00"),
             qPrintable(printed[0]));
    QVERIFY2(printed[1].startsWith("收款单||"), qPrintable(printed[1]));
    QCOMPARE(scalar("select print_num from arp_rece where billno = ?", {sk}).toInt(), 2);
  }

  // Enter in the total box of a prepayment being modified: a receipt keeps
  // its line, a payment's one line becomes the credit of the new amount and
  // settles nothing, so its credit bill then owes exactly that amount.
  void prepaymentTotalSpreadByKind() {
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('S7', '出版社', 1)"));
    for (const bool rece : {true, false}) {
      std::unique_ptr<TF_multi> w(rece ? static_cast<TF_multi*>(new TF_rece) : new TF_pay);
      w->show();
      w->acInsert->trigger();
      enterParty(*w, rece ? "C1" : "S7");
      w->cbxYFK->click();
      w->EdtTotal->setText("500");
      QVERIFY(w->acSaveExecute());
      w->acEdit->trigger();
      QCOMPARE(w->Document()->lineCount(), 1);
      QCOMPARE(w->Document()->line(0).outAmount.toString(2), QString("-500.00"));
      w->EdtTotal->setText("300");
      w->EdtTotal->setFocus();
      QTest::keyClick(w->EdtTotal, Qt::Key_Return);
      QCOMPARE(w->Document()->line(0).paid.toString(2), QString("0.00"));
      QCOMPARE(w->Document()->line(0).outAmount.toString(2), rece ? QString("-500.00") : QString("-300.00"));
      QVERIFY(w->acSaveExecute());
      const QString credit = w->Document()->line(0).outNo;
      const QString owed = rece ? "select (money_s + other_fee - paid)::text from sal_sellmaster where order_no = ?"
                                : "select (money_s + other_fee - paid)::text from pur_loadmaster where order_no = ?";
      QCOMPARE(scalar(owed, {credit}).toString(), QString("-300.00"));
    }
  }

  // Lines listed for one client cannot be saved under another; an audited
  // receipt is not deleted; a document listed before another settled the
  // debt is refused (two clerks at the same moment: twoClerksModifyOneDocument,
  // twoConnectionsAtOnce).
  void refusalsWriteNothing() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('S1', 'L', 'C1', 1, '01', 100, getdate()), ('S2', 'L', 'C2', 1, '01', 60, getdate())"));
    const auto ctx = BillContext::fromAppState();
    SettlementDocument first(SettleKind::Receipt), second(SettleKind::Receipt);
    OpenBillFilter f;
    f.party = "C1";
    f.useStart = false;
    for (SettlementDocument* d : {&first, &second}) {
      QVERIFY(d->startNew(ctx));
      QVERIFY(d->listOpenBills(f));
      QCOMPARE(d->lineCount(), 1);
      d->spread(Decimal(100));
    }
    ui_->clear();
    QVERIFY(!first.save({"C2", false, false, {}}, ctx));
    QCOMPARE(ui_->texts, QStringList{"单据S1不是此对方单位的单据，不能保存！"});
    QCOMPARE(first.state(), EditState::Insert);
    QVERIFY(first.save({"C1", false, false, {}}, ctx));
    ui_->clear();
    QVERIFY(!second.save({"C1", false, false, {}}, ctx));
    QCOMPARE(ui_->texts, QStringList{"单据S1的欠款已被其他收付款单改变，请重新查询结果后再保存！"});
    QCOMPARE(paid("S1"), QString("100.00"));
    QCOMPARE(scalar("select count(*) from arp_rece").toInt(), 1);
    ui_->clear();
    QVERIFY(!second.save({"", false, false, {}}, ctx));
    QVERIFY(!second.save({"C9", false, false, {}}, ctx));
    QCOMPARE(ui_->texts, (QStringList{"客户代号不可为空,请选择任意客户!", "--无此客户代码--"}));

    QVERIFY(first.audit(ctx));
    QCOMPARE(first.header().auditFlag, 1);
    ui_->clear();
    QVERIFY(!first.remove(ctx));
    QCOMPARE(ui_->texts, QStringList{"这张单已审核，不能删除！"});
    QCOMPARE(paid("S1"), QString("100.00"));
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // At a site of a chain a receipt pays only on bills of its own
  // department: the receipt rules would count a line on another
  // department's bill at neither site. The save reads the department the
  // bill has when it is locked, not the one copied when it was listed, and
  // a refused save writes nothing. A single shop ("" or "0") settles every
  // bill.
  void receiptOnAnotherDepartmentsBill_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<bool>("refused");
    QTest::newRow("single shop") << "" << false;
    QTest::newRow("department 0") << "0" << false;
    QTest::newRow("site of a chain") << "20000000" << true;
  }
  void receiptOnAnotherDepartmentsBill() {
    QFETCH(QString, site);
    QFETCH(bool, refused);
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', ?) "
                      "on conflict (key1) do update set value1 = excluded.value1",
                      {site}));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, store_no1, money_s, "
                      "order_date) values ('S1', 'L', 'C1', 1, '01', '10000000', 1280.50, getdate() - interval '2 days'), "
                      "('S2', 'L', 'C1', 1, '02', '20000000', 2150, getdate() - interval '1 day'), "
                      "('S3', 'L', 'C1', 1, '02', '20000000', 1999.99, getdate())"));
    const QString accountBefore = account("C1");
    const auto ctx = BillContext::fromAppState();
    SettlementDocument d(SettleKind::Receipt);
    const OpenBillFilter f = everyBillOf("C1");
    QVERIFY(d.startNew(ctx));
    QVERIFY(d.listOpenBills(f));
    QCOMPARE(d.lineCount(), 3);
    d.settleAll(true);
    ui_->clear();
    const bool saved = d.save({"C1", false, false, {}}, ctx);
    QCOMPARE(saved, !refused);
    if (!refused) {
      QCOMPARE(scalar("select count(*) from arp_recedetail").toInt(), 3);
      return;
    }
    QCOMPARE(ui_->texts, QStringList{"销售单S1不是你所属部门的,不能在这里收款！"});
    QCOMPARE(d.state(), EditState::Insert);
    QCOMPARE(scalar("select count(*) from arp_rece").toInt() + scalar("select count(*) from arp_recedetail").toInt(), 0);
    QCOMPARE(scalar("select string_agg(paid::text, ',' order by order_no) from sal_sellmaster").toString(),
             QString("0.00,0.00,0.00"));
    QCOMPARE(account("C1"), accountBefore);

    // this department's bills only; S3 went to the other department after
    // it was listed (its line still carries this one)
    QVERIFY(d.listOpenBills(f));
    QVERIFY(d.removeLine(0));
    QCOMPARE(d.line(1).storeNo1, QString("20000000"));
    QVERIFY(db_->exec("update sal_sellmaster set store_no1 = '10000000' where order_no = 'S3'"));
    d.settleAll(true);
    ui_->clear();
    QVERIFY(!d.save({"C1", false, false, {}}, ctx));
    QCOMPARE(ui_->texts, QStringList{"销售单S3不是你所属部门的,不能在这里收款！"});
    QVERIFY(d.removeLine(1));
    d.settleAll(true);
    QVERIFY(d.save({"C1", false, false, {}}, ctx));
    QCOMPARE(scalar("select string_agg(order_no || ' ' || paid::text, ',' order by order_no) from sal_sellmaster")
                 .toString(),
             QString("S1 0.00,S2 2150.00,S3 0.00"));
    QCOMPARE(scalar("select string_agg(outno || ' ' || store_no1, ',') from arp_recedetail").toString(),
             QString("S2 20000000"));
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // A receipt or payment of another site of the chain, held here as the
  // exchange brings it, is that site's to delete: a deletion here would take
  // its money off this site's copy of the bill while the deletion, logged
  // under the other site's department, never travels, so the two shops
  // would part on what the bill owes. At its own site it goes.
  void anotherSitesDocumentIsNotDeletedHere_data() {
    QTest::addColumn<bool>("receipt");
    QTest::newRow("receipt") << true;
    QTest::newRow("payment") << false;
  }
  void anotherSitesDocumentIsNotDeletedHere() {
    QFETCH(bool, receipt);
    const SettleKind kind = receipt ? SettleKind::Receipt : SettleKind::Payment;
    const SettleKindInfo& k = settleKind(kind);
    auto beSite = [&](const QString& code) {
      QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', ?) "
                        "on conflict (key1) do update set value1 = excluded.value1",
                        {code}));
      AppState().StoreNo1 = code;
    };
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('C1', '出版社', 1)"));
    QVERIFY(db_->exec(QString("insert into %1 (order_no, ctype, client_id, lib_no, store_no, store_no1, money_s, "
                              "order_date) values ('S0', 'L', 'C1', 1, '01', '0', 1500.45, getdate() - interval '1 year'), "
                              "('S1', 'L', 'C1', 1, '01', '10000000', 1280.50, getdate()), "
                              "('S2', 'L', 'C1', 1, '01', '10000000', 2150, getdate())")
                          .arg(k.billTable)));
    const QString bills = QString("select string_agg(order_no || ' ' || paid::text, ',' order by order_no) from %1 "
                                  "where order_no <> 'S0'")
                              .arg(k.billTable);
    // a direct settlement from when site 2 was a single shop
    beSite("0");
    const DirectResult early = saveDirectSettlement(
        kind, {"S0", Decimal::fromString("1500.45"), Decimal::fromString("1500.45"), QDateTime::currentDateTime(), {}, {}, "现金"}, "管理员",
        "0", AppState().StoreNo1);
    QCOMPARE(static_cast<int>(early.outcome), static_cast<int>(DirectOutcome::Saved));

    beSite("10000000");
    const auto ctx = BillContext::fromAppState();
    SettlementDocument d(kind);
    const OpenBillFilter f = everyBillOf("C1");
    QVERIFY(d.startNew(ctx));
    QVERIFY(d.listOpenBills(f));
    d.settleAll(true);
    QVERIFY(d.save({"C1", false, false, {}}, ctx));
    const QString no = d.header().billNo;
    QCOMPARE(scalar(bills).toString(), QString("S1 1280.50,S2 2150.00"));

    // the same rows at site 2
    beSite("20000000");
    std::unique_ptr<TF_multi> w(receipt ? static_cast<TF_multi*>(new TF_rece) : new TF_pay);
    w->show();
    QVERIFY(w->Document()->open(no));
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(scalar(bills).toString(), QString("S1 1280.50,S2 2150.00"));
    QCOMPARE(scalar("select count(*) from sys_exchdel").toInt(), 0);
    QCOMPARE(scalar("select count(*) from " + k.detailTable + " where billno = ?", {no}).toInt(), 2);
    // refused before the clerk is asked to confirm, in words of deleting
    QCOMPARE(ui_->texts, QStringList{"这张单不是你所属部门的,你不能删除！"});
    if (receipt) QCOMPARE(account("C1"), recomputed("C1"));
    // nor changed by a caller that skips the window's question
    QVERIFY(d.open(no));
    d.beginModify();
    QVERIFY(d.removeLine(0));
    ui_->clear();
    QVERIFY(!d.save({"C1", false, false, {}}, ctx));
    QCOMPARE(ui_->texts, QStringList{"这张单不是你所属部门的,你不能修改！"});
    QCOMPARE(scalar(bills).toString(), QString("S1 1280.50,S2 2150.00"));
    d.cancel();
    // its own from before the chain goes
    QVERIFY(w->Document()->open(early.billNo));
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(scalar("select paid::text from " + k.billTable + " where order_no = 'S0'").toString(), QString("0.00"));

    beSite("10000000");
    QVERIFY(w->Document()->open(no));
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from " + k.table + " where billno = ?", {no}).toInt(), 0);
    QCOMPARE(scalar(bills).toString(), QString("S1 0.00,S2 0.00"));
  }

  // A shop that received money as a single shop and then joins a chain: the
  // receipts it took then acted (a single shop's lines act on every bill),
  // so the repair of PAID counts them and deleting one gives its money back;
  // also at a shop that joined before the joining gave its lines its code.
  void receiptsOfTheSingleShopAfterJoiningAChain_data() {
    QTest::addColumn<QString>("join");
    QTest::newRow("joins now") << "select zandor_set_site(2)";
    QTest::newRow("joined before") << "insert into sys_config (key1, value1) values ('store_no1', '20000000') "
                                      "on conflict (key1) do update set value1 = excluded.value1";
  }
  void receiptsOfTheSingleShopAfterJoiningAChain() {
    QFETCH(QString, join);
    std::unique_ptr<TSAL_SellFrm> sellw(qobject_cast<TSAL_SellFrm*>(CreateForm("TSAL_SellFrm")));
    sellw->show();
    const QString a = sell(*sellw, "C1", {{1, 4}, {2, 3}}, "1200.50");  // 70.00 + 1200.50
    const QString b = sell(*sellw, "C1", {{1, 2}}, "2000");             // 20.00 + 2000
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    sellw.reset();
    const auto ctx = BillContext::fromAppState();
    SettlementDocument d(SettleKind::Receipt);
    const OpenBillFilter f = everyBillOf("C1");
    QVERIFY(d.startNew(ctx));
    QVERIFY(d.listOpenBills(f));
    QCOMPARE(d.lineCount(), 2);
    d.setLinePaid(0, Decimal::fromString("1270.50"));
    d.setLinePaid(1, Decimal::fromString("1000"));
    QVERIFY(d.save({"C1", false, false, {}}, ctx));
    const QString both = "select string_agg(paid::text, ',' order by order_no) from sal_sellmaster where client_id = 'C1'";
    QCOMPARE(scalar(both).toString(), QString("1270.50,1000.00"));

    // it becomes site 2
    QVERIFY(db_->exec(join));
    AppState().StoreNo1 = "20000000";
    QVERIFY(db_->exec("select zandor_rebuild_paid_bills(true, array[?, ?])", {a, b}));
    QCOMPARE(scalar(both).toString(), QString("1270.50,1000.00"));
    QCOMPARE(account("C1"), recomputed("C1"));

    // joining renumbers the shop's own unsent receipts into its new number
    const QString now = scalar("select billno from arp_rece").toString();
    QVERIFY(!now.isEmpty());
    auto w = std::make_unique<TF_rece>();
    w->show();
    QVERIFY(w->Document()->open(now));
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(scalar("select count(*) from arp_rece").toInt(), 0);
    QCOMPARE(scalar(both).toString(), QString("0.00,0.00"));
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // A partner code typed in other letters is stored as the record spells
  // it, so the return and the prepayment reach the client's amount owed.
  void typedCodeReachesTheAccount() {
    std::unique_ptr<TSAL_SellFrm> sellw(qobject_cast<TSAL_SellFrm*>(CreateForm("TSAL_SellFrm")));
    sellw->show();
    QVERIFY(!sell(*sellw, "C1", {{1, 4}}).isEmpty());  // 50.00
    sellw.reset();

    std::unique_ptr<TSAL_RejectFrm> rej(qobject_cast<TSAL_RejectFrm*>(CreateForm("TSAL_RejectFrm")));
    rej->show();
    rej->acInsert->trigger();
    setBillParty(*rej, "c1");
    QVERIFY(rej->AddBookLine(1, 1));
    rej->Document()->setData(rej->Document()->index(0, kDiscountCol), "100");
    rej->acSave->trigger();
    QCOMPARE(rej->BillState(), EditState::Browse);
    QCOMPARE(rej->wwDBProvide->text(), QString("C1"));
    QCOMPARE(scalar("select client_id || '/' || money_s::text from sal_sellmaster where order_no = ?", {rej->CurBillNo})
                 .toString(),
             QString("C1/-12.50"));
    rej.reset();

    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    w->EdtParty->setText(" c1");  // typed, no Enter
    w->cbxYFK->click();
    w->EdtTotal->setText("100");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select custno from arp_rece where billno = ?", {w->Document()->header().billNo}).toString(),
             QString("C1"));
    QCOMPARE(scalar("select count(*) from sal_sellmaster where client_id = 'C1'").toInt(), 3);
    QCOMPARE(account("C1"), QString("-62.50/-62.50"));  // 50.00 - 12.50 - 100.00
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // 起始时间, today when the window opens, keeps older open bills out of
  // the list: the clerk is told how many were left out.
  void olderOpenBillsAreCounted() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date, "
                      "mode_id) values ('Y1', 'L', 'C1', 1, '01', 80, getdate() - interval '1 day', '记帐'), "
                      "('T1', 'L', 'C1', 1, '01', 50, getdate(), '记帐')"));
    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    enterParty(*w, "C1");
    ui_->clear();
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(ui_->texts, QStringList{"起始时间" + QDate::currentDate().toString("yyyy/MM/dd") +
                                     "以前还有1张符合条件的单据没有列出，要列出请把起始时间改早或不选“起始时间”再查询。"});
    ui_->clear();
    w->cbxStart->setChecked(false);
    ui_->pushButton(BtnYes);
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 2);
    QCOMPARE(ui_->texts, QStringList{"您没有选中“起始时间”,查询可能需要一段时间,是否继续?"});
  }

  // At shop 2 the client's balance counts shop 1's credit bills, which are
  // settled at shop 1 only: the list leaves them out and says so, instead
  // of an empty list under 尚欠 80.00 with no word why.
  void otherShopsOpenBillsAreNamed() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', '20000000') "
                      "on conflict (key1) do update set value1 = excluded.value1"));
    AppState().StoreNo1 = "20000000";
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, store_no1, money_s, "
                      "order_date, mode_id) values ('A1', 'L', 'C1', 1, '01', '10000000', 80, getdate(), '记帐')"));
    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    enterParty(*w, "C1");
    ui_->clear();
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 0);
    QCOMPARE(ui_->texts, QStringList{"还有1张符合条件的单据是其他门店的，没有列出，只能在其所属门店收款。"});
    // this shop's own bill is listed, and nothing more is said
    QVERIFY(db_->exec("update sal_sellmaster set store_no1 = '20000000' where order_no = 'A1'"));
    ui_->clear();
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(ui_->texts, QStringList());
  }

  // A saved line changed in 修改 is checked against what the bill owes now:
  // it never settles more than another document left owing.
  void modifiedLineSettlesNoMoreThanOwed() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('M1', 'L', 'C1', 1, '01', 100, getdate())"));
    const auto ctx = BillContext::fromAppState();
    OpenBillFilter f;
    f.party = "C1";
    f.useStart = false;
    SettlementDocument a(SettleKind::Receipt), b(SettleKind::Receipt);
    QVERIFY(a.startNew(ctx) && a.listOpenBills(f));
    a.setLinePaid(0, Decimal(60));
    QVERIFY(a.save({"C1", false, false, {}}, ctx));
    QVERIFY(b.startNew(ctx) && b.listOpenBills(f));
    QCOMPARE(b.line(0).outAmount.toString(2), QString("40.00"));
    b.spread(Decimal(40));
    QVERIFY(b.save({"C1", false, false, {}}, ctx));
    QCOMPARE(paid("M1"), QString("100.00"));

    a.beginModify();
    a.setLinePaid(0, Decimal(100));
    ui_->clear();
    QVERIFY(!a.save({"C1", false, false, {}}, ctx));
    QCOMPARE(ui_->texts, QStringList{"单据M1的欠款已被其他收付款单改变，请重新查询结果后再保存！"});
    QCOMPARE(paid("M1"), QString("100.00"));
    // paying less than before takes nothing another document counts on
    a.setLinePaid(0, Decimal(50));
    QVERIFY(a.save({"C1", false, false, {}}, ctx));
    QCOMPARE(paid("M1"), QString("90.00"));
    QCOMPARE(billsOffTheirLines(), 0);
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // Two clerks modify one saved document on two workstations at the same
  // moment (a third holds the document until both wait for it): one save
  // wins, the other is refused, and AMOUNT stays the sum of the lines.
  void twoClerksModifyOneDocument() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('W1', 'L', 'C1', 1, '01', 100, getdate()), ('W2', 'L', 'C1', 1, '01', 60, getdate())"));
    const auto ctx = BillContext::fromAppState();
    SettlementDocument d(SettleKind::Receipt);
    OpenBillFilter f;
    f.party = "C1";
    f.useStart = false;
    QVERIFY(d.startNew(ctx) && d.listOpenBills(f));
    QCOMPARE(d.line(0).outNo, QString("W1"));
    d.setLinePaid(0, Decimal(50));
    d.setLinePaid(1, Decimal(30));
    QVERIFY(d.save({"C1", false, false, {}}, ctx));
    const QString no = d.header().billNo;

    db_->openExtra("clerkA");
    db_->openExtra("clerkB");
    RacingSession holder(*db_, {"do $$ declare t0 timestamp := clock_timestamp(); begin "
                                "  perform 1 from arp_rece where billno = '" + no + "' for update; "
                                "  perform 1 from sal_sellmaster where order_no in ('W1', 'W2') for update; "
                                "  perform pg_advisory_xact_lock(4245); "
                                "  loop exit when " LOCK_WAITS_HERE " >= 2 "
                                "              or clock_timestamp() > t0 + interval '60 s'; end loop; end $$"});
    QVERIFY(holder.waitUntilHolding(4245));
    auto clerk = [no, ctx](const QString& conn, int row, int amount) {
      return QtConcurrent::run([no, ctx, conn, row, amount] {
        int saved = -1;
        {
          // a connection belongs to the thread that uses it
          QSqlDatabase c = QSqlDatabase::cloneDatabase(conn, conn + "_thread");
          if (c.open()) {
            SettlementDocument doc(SettleKind::Receipt, nullptr, c);
            if (doc.open(no)) {
              doc.beginModify();
              doc.setLinePaid(row, Decimal(amount));
              saved = doc.save({"C1", false, false, {}}, ctx) ? 1 : 0;
            }
          }
        }
        QSqlDatabase::removeDatabase(conn + "_thread");
        return saved;
      });
    };
    ui_->clear();
    QFuture<int> a = clerk("clerkA", 0, 70);
    QFuture<int> b = clerk("clerkB", 1, 60);
    QCOMPARE(holder.finish(), QString());
    const int savedA = a.result(), savedB = b.result();
    QCOMPARE(savedA + savedB, 1);
    QCOMPARE(ui_->texts, QStringList{BillSaver::kChangedMeanwhile});
    QCOMPARE(scalar("select r.amount::text || '/' || (select sum(paid) from arp_recedetail d where d.billno = r.billno)::text "
                    "from arp_rece r where billno = ?", {no}).toString(),
             savedA ? QString("100.00/100.00") : QString("110.00/110.00"));
    QCOMPARE(paid("W1") + "/" + paid("W2"), savedA ? QString("70.00/30.00") : QString("50.00/60.00"));
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // The line of a prepayment carries its credit bill: it cannot be deleted
  // in 修改, so no credit is left without its document.
  void prepaymentLineStaysWithItsDocument() {
    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    enterParty(*w, "C3");
    w->cbxYFK->click();
    w->EdtTotal->setText("200");
    QVERIFY(w->acSaveExecute());
    w->acEdit->trigger();
    QCOMPARE(w->State(), EditState::Modify);
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, 2));
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->btnDel->click();
    QCOMPARE(ui_->texts, (QStringList{"真的要删除这条明细吗", "预付款单的明细不能删除，如要取消预付款请删除整张单据！"}));
    QCOMPARE(w->Document()->lineCount(), 1);
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select count(*) from sal_sellmaster m where mode_id in ('预付款', '期初余额') and not exists "
                    "(select 1 from arp_recedetail d where d.outno = m.order_no)").toInt(),
             0);
    QCOMPARE(account("C3"), QString("-200.00/-200.00"));
    QCOMPARE(account("C3"), recomputed("C3"));
  }

  // A clerk gives an open bill to another client while a receipt settles it
  // on another workstation: the clerk's save waits for the receipt and is
  // then refused (a settled bill keeps its party), so the receipt keeps
  // paying the client it was made for.
  void settledMeanwhileKeepsItsClient() {
    std::unique_ptr<TSAL_SellFrm> w(qobject_cast<TSAL_SellFrm*>(CreateForm("TSAL_SellFrm")));
    w->show();
    const QString s = sell(*w, "C1", {{1, 4}});  // 50.00
    QVERIFY(!s.isEmpty());
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    setBillParty(*w, "C2");
    RacingSession receipt(*db_, {"insert into arp_rece (billno, custno) values ('SKR', 'C1')",
                                 "insert into arp_recedetail (billno, outno, paid) values ('SKR', ?, 50)",
                                 "do $$ declare t0 timestamp := clock_timestamp(); begin "
                                 "  perform pg_advisory_xact_lock(4246); "
                                 "  loop exit when " LOCK_WAITS_HERE " >= 1 "
                                 "              or clock_timestamp() > t0 + interval '60 s'; end loop; end $$"},
                          {{}, {s}, {}});
    QVERIFY(receipt.waitUntilHolding(4246));
    ui_->clear();
    w->acSave->trigger();
    QCOMPARE(receipt.finish(), QString());
    QCOMPARE(ui_->texts, QStringList{BillSaver::kSettledKeepsParty});
    QCOMPARE(w->BillState(), EditState::Modify);
    QCOMPARE(scalar("select client_id || '/' || paid::text from sal_sellmaster where order_no = ?", {s}).toString(),
             QString("C1/50.00"));
    QCOMPARE(account("C1"), recomputed("C1"));
    QCOMPARE(account("C2"), recomputed("C2"));
    ui_->pushButton(BtnYes);
    w->asCancelDS->trigger();
  }

  // A settlement save that loses a deadlock (another workstation locks the
  // bills in the opposite order) is tried again and succeeds without a word;
  // its log row is written with it.
  void lostDeadlockIsRetried() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('K1', 'L', 'C1', 1, '01', 100, getdate()), ('K2', 'L', 'C1', 1, '01', 60, getdate())"));
    const auto ctx = BillContext::fromAppState();
    SettlementDocument d(SettleKind::Receipt);
    OpenBillFilter f;
    f.party = "C1";
    f.useStart = false;
    QVERIFY(d.startNew(ctx) && d.listOpenBills(f));
    d.spread(Decimal(160));
    RacingSession other(*db_, {"do $$ declare t0 timestamp := clock_timestamp(); begin "
                               "  perform 1 from sal_sellmaster where order_no = 'K2' for update; "
                               "  perform pg_advisory_xact_lock(4247); "
                               "  loop exit when " LOCK_WAITS_HERE " >= 1 "
                               "              or clock_timestamp() > t0 + interval '60 s'; end loop; "
                               "  perform 1 from sal_sellmaster where order_no = 'K1' for update; end $$"});
    QVERIFY(other.waitUntilHolding(4247));
    ui_->clear();
    QVERIFY(d.save({"C1", false, false, {}}, ctx));
    other.finish();  // (on a very slow machine the other one may be chosen to lose)
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(paid("K1") + "/" + paid("K2"), QString("100.00/60.00"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增收付款单' and order_no = ?",
                    {d.header().billNo}).toInt(),
             1);
    QCOMPARE(account("C1"), recomputed("C1"));
  }

  // The 收款&Z command of the sales bill and of the sales return.
  void directReceiptAtTheBill() {
    std::unique_ptr<TSAL_SellFrm> sellw(qobject_cast<TSAL_SellFrm*>(CreateForm("TSAL_SellFrm")));
    sellw->show();
    const QString s = sell(*sellw, "C2", {{1, 4}, {2, 2}}, "20");  // 70.00 + 20.00
    QVERIFY(!s.isEmpty());
    QVERIFY(sellw->ToolButton7->isEnabled());

    sellw->acEdit->trigger();
    ui_->clear();
    sellw->ToolButton7->trigger();
    QCOMPARE(ui_->texts, QStringList{"此功能需在浏览状态操作！"});
    ui_->pushButton(BtnYes);
    sellw->asCancelDS->trigger();

    QString shown;
    whenModal<TF_PubSalRece>([&](TF_PubSalRece* d) {
      shown = d->windowTitle() + "|" + d->lblDue->text() + "|" + d->lblPaid->text() + "|" + d->lblOwed->text() + "|" +
              d->EdtPaid->text() + "|" + d->EdtPay->text();
      ui_->clear();
      d->EdtPaid->setText("abc");
      d->BtnOkClick();
      d->EdtPaid->setText("30");
      d->EdtPay->setText("20");
      d->BtnOkClick();
      d->EdtPay->setText("50");
      d->EdtPayExit();
      shown += "|" + d->EdtChange->text();
      d->EdtRemark->setText("现付");
      d->BtnOkClick();
    });
    sellw->ToolButton7->trigger();
    QCOMPARE(shown, QString("批销收款|90|0|90|   90.00|   90.00|20.00"));
    QCOMPARE(ui_->texts.mid(0, 2), (QStringList{"请输入有效数字！", "支付金额不可小于实收金额"}));
    QVERIFY2(ui_->last().startsWith("收款成功!收款单号SK"), qPrintable(ui_->last()));
    QCOMPARE(paid(s), QString("30.00"));
    QCOMPARE(sellw->lblPaid->text(), QString("30.00"));  // the bill is shown again
    QCOMPARE(account("C2"), QString("90.00/60.00"));
    QCOMPARE(scalar("select r.remark || '/' || r.money_id || '/' || d.totalamount::text || '/' || d.prepaid::text || "
                    "'/' || d.outamount::text || '/' || d.paid::text from arp_rece r join arp_recedetail d on "
                    "d.billno = r.billno").toString(),
             QString("批销直接收款。现付/现金/70.00/0.00/90.00/30.00"));

    // another clerk settles the bill while the dialog is open: nothing is paid twice
    QSqlDatabase other = db_->openExtra("clerk2");
    whenModal<TF_PubSalRece>([&](TF_PubSalRece* d) {
      QSqlQuery q(other);
      QVERIFY(q.exec("insert into arp_rece (billno, custno) values ('SKX', 'C2')"));
      QVERIFY(q.exec(QString("insert into arp_recedetail (billno, outno, paid) values ('SKX', '%1', 60)").arg(s)));
      ui_->clear();
      d->BtnOkClick();
      shown = d->lblOwed->text() + "|" + d->EdtPaid->text();
      d->reject();
    });
    sellw->ToolButton7->trigger();
    QCOMPARE(ui_->texts, QStringList{"这张单刚被其他收付款单结算过，余额已重新读取，请核对后再确定！"});
    QCOMPARE(shown, QString("0|    0.00"));
    QCOMPARE(paid(s), QString("90.00"));
    QCOMPARE(scalar("select count(*) from arp_rece").toInt(), 2);
    QCOMPARE(account("C2"), recomputed("C2"));
  }

  // Money in advance becomes a credit bill of the workstation's department;
  // the offset spends it, at a site of a chain as at a single shop.
  void prepaymentAndOffset_data() {
    QTest::addColumn<QString>("site");
    QTest::newRow("single shop") << "";
    QTest::newRow("site of a chain") << "20000000";
  }
  void prepaymentAndOffset() {
    QFETCH(QString, site);
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', ?) "
                      "on conflict (key1) do update set value1 = excluded.value1",
                      {site}));
    AppState().StoreNo1 = site.isEmpty() ? QString("0") : site;
    auto w = std::make_unique<TF_rece>();
    w->show();
    w->acInsert->trigger();
    enterParty(*w, "C3");
    w->cbxYFK->click();
    QVERIFY(w->cbxYFK->isChecked());
    w->EdtTotal->setText("500");
    ui_->clear();
    QVERIFY(w->acSaveExecute());
    QCOMPARE(ui_->texts.size(), 1);
    QVERIFY2(ui_->texts[0].startsWith("自动增加批销单成功!批销单号"), qPrintable(ui_->texts[0]));
    const QString credit = scalar("select order_no from sal_sellmaster where client_id = 'C3'").toString();
    QCOMPARE(scalar("select other_fee::text || '/' || money_s::text || '/' || mode_id || '/' || ctype || '/' || "
                    "store_no1 from sal_sellmaster where order_no = ?", {credit}).toString(),
             QString("-500.00/0.00/预付款/L/") + AppState().StoreNo1);
    const QString pre = w->Document()->header().billNo;
    QCOMPARE(scalar("select amount::text || '/' || fstr1 from arp_rece where billno = ?", {pre}).toString(),
             QString("500.00/1"));
    QCOMPARE(scalar("select outamount::text || '/' || paid::text from arp_recedetail where billno = ?", {pre})
                 .toString(),
             QString("-500.00/0.00"));
    QCOMPARE(account("C3"), QString("-500.00/-500.00"));

    // the prepayment lowered to 300
    w->acEdit->trigger();
    w->EdtTotal->setText("300");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select other_fee::text from sal_sellmaster where order_no = ?", {credit}).toString(),
             QString("-300.00"));
    QCOMPARE(account("C3"), QString("-300.00/-300.00"));

    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date, "
                      "mode_id) values ('P1', 'L', 'C3', 1, '01', 80, getdate(), '记帐'), "
                      "('P2', 'L', 'C3', 1, '01', 50, getdate(), '记帐')"));
    w->acInsert->trigger();
    enterParty(*w, "C3");
    w->btnQry->click();
    QCOMPARE(w->Document()->lineCount(), 3);
    w->cbxYFKAuto->click();
    QStringList paidNow;
    for (const SettleLine& l : w->Document()->lines()) paidNow << l.outNo + ":" + l.paid.toString();
    QCOMPARE(paidNow, (QStringList{credit + ":-130", "P1:80", "P2:50"}));
    QCOMPARE(w->Document()->header().amount.toString(), QString("0"));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(paid("P1") + "/" + paid("P2") + "/" + paid(credit), QString("80.00/50.00/-130.00"));
    QCOMPARE(account("C3"), recomputed("C3"));
    QCOMPARE(account("C3"), QString("-170.00/-170.00"));

    // the prepayment was spent: it cannot go
    w->Document()->open(pre);
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(ui_->texts.last(), QString("此预付款已被其他单据冲减，不能删除！"));
    QCOMPARE(scalar("select count(*) from arp_rece").toInt(), 2);
    // nor is it lowered below what was spent of it (to 0 it left the
    // client owing the 130 the offset took); down to it, it is
    w->Document()->open(pre);
    for (const char* total : {"0", "129.99"}) {
      w->acEdit->trigger();
      w->EdtTotal->setText(QString::fromLatin1(total));
      ui_->clear();
      QVERIFY(!w->acSaveExecute());
      QCOMPARE(ui_->texts.last(), QString("此预付款已被其他单据冲减130.00元，金额不能小于130.00元！"));
      ui_->pushButton(BtnYes);  // leave the change
      w->btnCancel->trigger();
      ui_->clear();
    }
    QCOMPARE(scalar("select other_fee::text from sal_sellmaster where order_no = ?", {credit}).toString(),
             QString("-300.00"));
    w->acEdit->trigger();
    w->EdtTotal->setText("130");
    QVERIFY(w->acSaveExecute());
    QCOMPARE(account("C3"), recomputed("C3"));
    QCOMPARE(account("C3"), QString("0.00/0.00"));

    // the receipt that spent it cleaned up (系统数据整理 by its number):
    // spent all the same, so neither lowered nor deleted
    admin::CleanupFilter f;
    f.number = scalar("select billno from arp_rece where billno <> ?", {pre}).toString();
    for (int k = 0; k < admin::cleanupKinds().size(); ++k)
      if (admin::cleanupKinds().at(k).caption == QStringLiteral("收款")) QVERIFY(admin::DeleteCleanup(k, f).ok);
    QCOMPARE(scalar("select count(*) from arp_rece").toInt(), 1);
    w->Document()->open(pre);
    w->acEdit->trigger();
    w->EdtTotal->setText("0");
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts.last(), QString("此预付款已被其他单据冲减130.00元，金额不能小于130.00元！"));
    ui_->pushButton(BtnYes);
    w->btnCancel->trigger();
    w->Document()->open(pre);
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->acDelete->trigger();
    QCOMPARE(ui_->texts.last(), QString("此预付款已被其他单据冲减，不能删除！"));
    QCOMPARE(account("C3"), QString("0.00/0.00"));
  }

  // The spreading rule of the settlement window.
  void spreadingOverCredits() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('D1', 'L', 'C1', 1, '01', 30, '2026-01-01'), ('D2', 'R', 'C1', 1, '01', -10, "
                      "'2026-01-02'), ('D3', 'L', 'C1', 1, '01', 50, '2026-01-03'), "
                      "('D4', 'L', 'C1', 1, '01', 60, '2026-01-04')"));
    SettlementDocument d(SettleKind::Receipt);
    QVERIFY(d.startNew(BillContext::fromAppState()));
    OpenBillFilter f;
    f.party = "C1";
    f.useStart = false;
    QVERIFY(d.listOpenBills(f));
    auto paidList = [&] {
      QStringList p;
      for (const SettleLine& l : d.lines()) p << l.paid.toString();
      return p.join(",");
    };
    d.spread(Decimal(100));
    QCOMPARE(paidList(), QString("30,-10,50,30"));
    ui_->clear();
    d.spread(Decimal(200));  // 70 more than owed: kept on the last bill as credit
    QCOMPARE(paidList(), QString("30,-10,50,130"));
    QCOMPARE(ui_->texts, QStringList{"收款金额大于欠款,大于部分将转为预收款!"});
    ui_->clear();
    d.setData(d.index(2, d.paidColumn()), "150");  // 100 above 50: no warning
    d.setData(d.index(2, d.paidColumn()), "150.01");
    d.setData(d.index(2, d.paidColumn()), "x");
    QCOMPARE(ui_->texts, (QStringList{"收款金额大于欠款,大于部分将转为预收款!", "请输入有效数字！"}));
  }

  // Two connections settle the same bill at the same moment: the second
  // waits for the first's lock and then refuses, so the bill is paid once.
  void twoConnectionsAtOnce() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('K1', 'L', 'C1', 1, '01', 100, getdate())"));
    db_->openExtra("clerkA");
    std::atomic<int> phase{0};
    auto other = QtConcurrent::run([&phase] {
      QSqlDatabase c = QSqlDatabase::cloneDatabase("clerkA", "clerkA_thread");
      bool ok = c.open() && c.transaction();
      QSqlQuery q(c);
      ok = ok && q.exec("select paid from sal_sellmaster where order_no = 'K1' for update");
      phase = 1;
      // until the main connection waits for this lock
      if (ok) pollUntil([&] {
        QSqlQuery w(c);
        return w.exec("select " LOCK_WAITS_HERE) && w.next() && w.value(0).toInt() > 0;
      });
      ok = ok && q.exec("insert into arp_rece (billno, custno) values ('SKA', 'C1')") &&
           q.exec("insert into arp_recedetail (billno, outno, paid) values ('SKA', 'K1', 100)") && c.commit();
      c.close();
      return ok;
    });
    pollUntil([&] { return phase.load() != 0; });
    DirectSettlement s;
    s.orderNo = "K1";
    s.shownOwed = Decimal(100);
    s.amount = Decimal(100);
    s.date = QDateTime::currentDateTime();
    s.moneyId = "现金";
    const DirectResult r = saveDirectSettlement(SettleKind::Receipt, s, "管理员", "0", "0");
    QVERIFY(other.result());
    QCOMPARE(static_cast<int>(r.outcome), static_cast<int>(DirectOutcome::OwedChanged));
    QCOMPARE(paid("K1"), QString("100.00"));
    QCOMPARE(scalar("select count(*) from arp_recedetail").toInt(), 1);
    QCOMPARE(account("C1"), recomputed("C1"));
    QSqlDatabase::removeDatabase("clerkA_thread");
  }

  // A few hundred random bills, returns, receipts, changes and deletions:
  // the amounts the rules keep equal the ones recomputed from the bills.
  void randomOperationsKeepTheInvariants() {
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('S2', '出版社', 1)"));
    std::mt19937 rng(19);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const QStringList clients{"C1", "C2", "C3"}, suppliers{"S1", "S2"};
    const auto ctx = BillContext::fromAppState();
    // one row of a query, chosen by the seeded generator (repeatable runs)
    auto pickRow = [&](const QString& column, const QString& from, const QVariantList& params = {}) {
      const int n = scalar("select count(*) " + from, params).toInt();
      if (n == 0) return QString();
      return scalar("select " + column + " " + from + " order by 1 offset " + QString::number(pick(n)) + " limit 1",
                    params)
          .toString();
    };
    int bills = 0, saved = 0, deleted = 0;
    for (int op = 0; op < 400; ++op) {
      const SettleKind kind = pick(3) == 0 ? SettleKind::Payment : SettleKind::Receipt;
      const SettleKindInfo& k = settleKind(kind);
      const QString party = kind == SettleKind::Receipt ? clients[pick(3)] : suppliers[pick(2)];
      switch (pick(7)) {
        case 0:
        case 1: {  // a bill or a return
          const bool ret = pick(4) == 0;
          const int cents = (1 + pick(20000)) * (ret ? -1 : 1);
          QVERIFY(db_->exec("insert into " + k.billTable + " (order_no, ctype, client_id, lib_no, store_no, money_s, "
                            "other_fee, order_date) values (?, ?, ?, 1, '01', ?, ?, getdate())",
                            {QString("B%1").arg(++bills), ret ? "R" : "L", party, cents / 100.0, pick(3)}));
          break;
        }
        case 2: {  // a document spread over the open bills, or a prepayment
          SettlementDocument d(kind);
          QVERIFY(d.startNew(ctx));
          if (pick(5) == 0) {
            QVERIFY(d.save({party, true, pick(2) == 0, QString::number(1 + pick(200))}, ctx));
            ++saved;
            break;
          }
          OpenBillFilter f;
          f.party = party;
          f.useStart = false;
          QVERIFY(d.listOpenBills(f));
          if (d.lineCount() == 0) break;
          if (pick(3) == 0)
            d.prepaymentOffset(true);
          else
            d.spread(Decimal::fromLongLong(pick(300)));
          QVERIFY(d.save({party, false, false, {}}, ctx));
          ++saved;
          break;
        }
        case 3: {  // settled at the bill itself
          const QString no = pickRow("order_no", "from " + k.billTable + " where client_id = ?", {party});
          if (no.isEmpty()) break;
          const BillDue b = readBillDue(k, no);
          const Decimal amount = kind == SettleKind::Payment ? b.owed() : Decimal::fromLongLong(pick(100));
          DirectSettlement s{no, b.owed(), amount, QDateTime::currentDateTime(), "", "", "现金"};
          QCOMPARE(static_cast<int>(saveDirectSettlement(kind, s, "管理员", "0", "0").outcome),
                   static_cast<int>(DirectOutcome::Saved));
          ++saved;
          break;
        }
        case 4: {  // a document changed
          const QString no = pickRow("billno", "from " + k.table + " where fstr1 = '0'");
          if (no.isEmpty()) break;
          SettlementDocument d(kind);
          QVERIFY(d.open(no));
          if (d.lineCount() == 0) break;
          d.beginModify();
          d.setLinePaid(pick(d.lineCount()), Decimal::fromLongLong(pick(50)));
          if (d.lineCount() > 1 && pick(2)) d.removeLine(0);
          // raising a line of a bill another document settled since is refused
          ui_->clear();
          if (!d.save({d.header().custNo, false, false, {}}, ctx))
            QVERIFY2(ui_->last().endsWith("的欠款已被其他收付款单改变，请重新查询结果后再保存！"), qPrintable(ui_->last()));
          break;
        }
        default: {  // a document deleted (a spent prepayment stays)
          const QString no = pickRow("billno", "from " + k.table);
          if (no.isEmpty()) break;
          SettlementDocument d(kind);
          QVERIFY(d.open(no));
          const bool spent = d.isPrepayment() &&
                             scalar("select count(*) from " + k.detailTable + " where outno = ? and billno <> ?",
                                    {d.lines().value(0).outNo, no}).toInt() > 0;
          QCOMPARE(d.remove(ctx), !spent);
          deleted += spent ? 0 : 1;
        }
      }
    }
    for (const QString& c : clients) QCOMPARE(account(c), recomputed(c));
    QCOMPARE(billsOffTheirLines(), 0);
    QCOMPARE(scalar("select count(*) from pur_loadmaster m where m.paid <> coalesce((select sum(d.paid) from "
                    "arp_paydetail d where d.outno = m.order_no), 0)").toInt(),
             0);
    // every settlement line names a bill that still exists
    QCOMPARE(scalar("select count(*) from arp_recedetail d where not exists (select 1 from sal_sellmaster m where "
                    "m.order_no = d.outno)").toInt() +
                 scalar("select count(*) from arp_paydetail d where not exists (select 1 from pur_loadmaster m "
                        "where m.order_no = d.outno)").toInt(),
             0);
    QVERIFY2(saved > 60 && deleted > 20, qPrintable(QString("%1 saved, %2 deleted").arg(saved).arg(deleted)));
    QVERIFY(scalar("select count(*) from arp_rece").toInt() + scalar("select count(*) from arp_pay").toInt() > 0);
  }

  // Documents are visited in the order they were started, then by number;
  // a requested document takes the place of the neighbour; a double-click
  // opens the settled bill in its own window.
  void browsingAndOpeningTheSettledBill() {
    QVERIFY(db_->exec("insert into arp_rece (billno, custno, insertdate) values "
                      "('SK3', 'C1', '2026-03-01 10:00:00'), ('SK1', 'C1', '2026-03-01 09:00:00'), "
                      "('SK2', 'C1', '2026-03-01 10:00:00')"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, money_s, order_date) "
                      "values ('V1', 'R', 'C1', 1, '01', -20, getdate())"));
    QVERIFY(db_->exec("insert into arp_recedetail (billno, outno, totalamount, outamount, paid) values "
                      "('SK1', 'V1', -20, -20, -20)"));
    auto w = std::make_unique<TF_rece>();
    w->show();
    QCOMPARE(w->DBEdtBillNo->text(), QString("SK3"));
    QStringList visited;
    for (int i = 0; i < 3; ++i) {
      w->acPrior->trigger();
      visited << w->DBEdtBillNo->text();
    }
    QCOMPARE(visited, (QStringList{"SK2", "SK1", "SK1"}));
    w->acNext->trigger();
    QCOMPARE(w->DBEdtBillNo->text(), QString("SK2"));
    RequestOpenBill("TF_rece", "SK1");
    w->acNext->trigger();
    QCOMPARE(w->DBEdtBillNo->text(), QString("SK1"));
    QCOMPARE(paid("V1"), QString("-20.00"));

    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, 2));
    w->DBGridEh1DblClick();
    auto* rej = qobject_cast<TSAL_RejectFrm*>(FindForm("TSAL_RejectFrm"));
    QVERIFY(rej);
    QCOMPARE(rej->CurBillNo, QString("V1"));
    delete rej;
  }

  void windowsRegisterWithTheirNames() {
    for (const char* cls : {"TSAL_RejectFrm", "TF_rece", "TF_pay", "TF_PubSalRece", "TPUR_RejectFrm", "TF_PubPurPay"})
      QVERIFY2(isFormRegistered(cls), cls);
  }
};

QTEST_MAIN(TstSettlement)
#include "tst_settlement.moc"
