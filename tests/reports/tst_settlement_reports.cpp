// The settlement reports over one client's and one supplier's year: an
// opening balance, sales and returns (one without a settlement mode),
// receipts, a prepayment and its offset. The statements are compared with
// tables computed by hand and with the amounts owed the database keeps.
#include <QSqlQuery>
#include <QtTest>

#include "admin/SysDel.h"
#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/PartyPickers.h"
#include "reports/ReportForms.h"
#include "reports/SettlementReportFrm.h"
#include "reports/SettlementReports.h"
#include "tests/support/SystemInitRun.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::reports;
using namespace zandor::test;

namespace {
// One statement row: number, title, increase, decrease, balance after it.
struct Row {
  const char *no, *title, *inc, *dec, *yue;
};
}  // namespace

class TstSettlementReports : public DbTestBase {
  Q_OBJECT

  void sale(const char* table, const char* no, const char* ctype, const char* when, const char* party, const char* mode,
            const char* moneyS, const char* otherFee = "0") {
    QVERIFY(db_->exec(QString("insert into %1 (order_no, ctype, order_date, client_id, mode_id, money_m, money_s, other_fee, "
                              "paid, operator, lib_no, store_no) values (?, ?, ?::timestamp, ?, ?, ?, ?, ?, 0, '管理员', 1, '01')")
                          .arg(table),
                      {no, ctype, when, party, mode ? QVariant(QString::fromUtf8(mode)) : QVariant(), moneyS, moneyS, otherFee}));
  }
  // A receipt or payment header with its lines (outNo, paid pairs); the
  // database rules carry each line into its bill.
  void settle(bool rece, const char* no, const char* when, const char* party, const char* fstr1, const char* amount,
              const QList<QPair<const char*, const char*>>& lines) {
    const QString head = rece ? "arp_rece" : "arp_pay";
    const QString det = rece ? "arp_recedetail" : "arp_paydetail";
    QVERIFY(db_->exec(QString("insert into %1 (billno, custno, billdate, insertdate, amount, money_id, operator, fstr1) "
                              "values (?, ?, ?::timestamp, ?::timestamp, ?, '现金', '管理员', ?)")
                          .arg(head),
                      {no, party, when, when, amount, fstr1}));
    for (const auto& [out, paid] : lines)
      QVERIFY(db_->exec(QString("insert into %1 (billno, outno, paid, store_no1) values (?, ?, ?, "
                                "coalesce((select value1 from sys_config where key1 = 'store_no1'), ''))")
                            .arg(det),
                        {no, out, paid}));
  }
  // A prepayment (fstr1 1) or opening balance (2): the header-only credit
  // bill and the document that records the money.
  void prepay(bool rece, const char* doc, const char* bill, const char* when, const char* party, const char* amount,
              bool opening) {
    sale(rece ? "sal_sellmaster" : "pur_loadmaster", bill, "L", when, party, opening ? "期初余额" : "预付款", "0",
         qPrintable(Decimal::fromString(amount).operator-().toString(2)));
    settle(rece, doc, when, party, opening ? "2" : "1", amount, {{bill, "0"}});
  }

  void checkRows(const ReportResult& r, const QList<Row>& expected) {
    QCOMPARE(r.rows.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      QCOMPARE(r.value(i, "order_no").toString(), QString(expected[i].no));
      QCOMPARE(r.value(i, "title").toString(), QString::fromUtf8(expected[i].title));
      QCOMPARE(decimalAt(r, i, "yishouzj").toString(2), QString(expected[i].inc));
      QCOMPARE(decimalAt(r, i, "yishoujs").toString(2), QString(expected[i].dec));
      QCOMPARE(decimalAt(r, i, "yue").toString(2), QString(expected[i].yue));
    }
  }
  ReportResult run(const ReportStatement& st) { return runReportStatement(db_->db(), st); }

  // the stock rules refuse lines of a book the catalogue lacks
  void addBooks() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values "
                      "(1, '9780000000011', '甲书', 40), (2, '9780000000028', '乙书', 40) on conflict do nothing"));
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerReportForms();
  }

  void init() {
    startCase({.storeNo = "01"});
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, phone, fflOAT4) values ('C1', '书城', 1, '555', 0)"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('P1', '出版发行', 1)"));
    // The client's year.
    prepay(true, "SK000", "Q0", "2026-01-05 09:00", "C1", "-300", true);  // owed 300 from before
    sale("sal_sellmaster", "S1", "L", "2026-02-10 10:00", "C1", nullptr, "500", "10");
    sale("sal_sellmaster", "S2", "L", "2026-03-15 10:00", "C1", "月结", "800");
    sale("sal_sellmaster", "T1", "R", "2026-04-01 10:00", "C1", "月结", "-120");
    settle(true, "SK001", "2026-05-20 11:00", "C1", "0", "390", {{"S1", "510"}, {"T1", "-120"}});
    prepay(true, "SK002", "Q1", "2026-06-01 09:00", "C1", "1000", false);
    sale("sal_sellmaster", "S3", "L", "2026-07-10 10:00", "C1", "月结", "700");
    settle(true, "SK003", "2026-08-01 11:00", "C1", "0", "500", {{"S2", "800"}, {"S3", "700"}, {"Q1", "-1000"}});
    // The supplier's year.
    sale("pur_loadmaster", "G1", "L", "2026-02-01 10:00", "P1", "月结", "1000");
    sale("pur_loadmaster", "G2", "R", "2026-03-10 10:00", "P1", "月结", "-200");
    settle(false, "FK001", "2026-04-01 11:00", "P1", "0", "600", {{"G1", "600"}});
    prepay(false, "FK002", "PP1", "2026-05-01 09:00", "P1", "300", false);
    sale("pur_loadmaster", "G3", "L", "2026-06-01 10:00", "P1", nullptr, "400");
  }
  void cleanup() {
    for (const char* cls : {"TFAnanlyPayReceNew", "TFAnanlyPayRece", "TFReport_Arp", "TFAnalyArp", "TFAnalyAddMoney"})
      delete FindForm(QString::fromLatin1(cls));
    endCase();
  }

  // Opening balance: bills before the range less the receipts before it;
  // receipts of the range count once; a bill without a mode is listed; the
  // prepayment bill is not (its receipt is).
  void oneSheetClient() {
    QCOMPARE(db_->scalar("select fflOAT4 from bas_client where client_no = 'C1'").toString(), QString("300.00"));
    bool ok = false;
    const Decimal opening = oneSheetOpening(ArpSide::Client, "C1", QDate(2026, 3, 1), &ok);
    QVERIFY(ok);
    QCOMPARE(opening.toString(2), QString("810.00"));  // 300 + 510
    ReportResult r = run(oneSheetRows(ArpSide::Client, "C1", QDate(2026, 3, 1), QDate(2026, 12, 31)));
    QVERIFY2(r.ok, qPrintable(r.error));
    const Decimal closing = applyRunningBalance(r, opening);
    checkRows(r, {{"S2", "销售", "800.00", "0.00", "1610.00"},
                  {"T1", "销退", "-120.00", "0.00", "1490.00"},
                  {"SK001", "收款*现金", "0.00", "390.00", "1100.00"},
                  {"SK002", "预付款*现金", "0.00", "1000.00", "100.00"},
                  {"S3", "销售", "700.00", "0.00", "800.00"},
                  {"SK003", "收款*现金", "0.00", "500.00", "300.00"}});
    QCOMPARE(closing.toString(2), db_->scalar("select fflOAT4 from bas_client where client_no = 'C1'").toString());
    QCOMPARE(closingBalanceLabel(closing), QString("最终累计欠款：￥300"));
    // The whole year from nothing: the opening-balance entry and the sale
    // without a mode are rows.
    ReportResult all = run(oneSheetRows(ArpSide::Client, "C1", QDate(2026, 1, 1), QDate(2026, 12, 31)));
    QCOMPARE(oneSheetOpening(ArpSide::Client, "C1", QDate(2026, 1, 1)).toString(2), QString("0.00"));
    QCOMPARE(applyRunningBalance(all, Decimal()).toString(2), QString("300.00"));
    QCOMPARE(all.value(0, "title").toString(), QString("期初余额*现金"));
    QCOMPARE(all.value(1, "order_no").toString(), QString("S1"));
    QCOMPARE(decimalAt(all, 1, "yue").toString(2), QString("810.00"));
    // A range before the first bill: nothing owed, no rows.
    QCOMPARE(run(oneSheetRows(ArpSide::Client, "C1", QDate(2025, 1, 1), QDate(2025, 12, 31))).rows.size(), 0);
  }

  void oneSheetSupplier() {
    const Decimal opening = oneSheetOpening(ArpSide::Supplier, "P1", QDate(2026, 3, 1));
    QCOMPARE(opening.toString(2), QString("1000.00"));
    ReportResult r = run(oneSheetRows(ArpSide::Supplier, "P1", QDate(2026, 3, 1), QDate(2026, 12, 31)));
    QVERIFY2(r.ok, qPrintable(r.error));
    const Decimal closing = applyRunningBalance(r, opening);
    checkRows(r, {{"G2", "退货", "-200.00", "0.00", "800.00"},
                  {"FK001", "付款*现金", "0.00", "600.00", "200.00"},
                  {"FK002", "预付款*现金", "0.00", "300.00", "-100.00"},
                  {"G3", "进货", "400.00", "0.00", "300.00"}});
    QCOMPARE(closing.toString(2),
             db_->scalar("select sum(money_s + other_fee - paid) from pur_loadmaster where client_id = 'P1'").toString());
  }

  // The real window: the party is required; the label shows the closing balance.
  void oneSheetWindow() {
    auto* w = qobject_cast<TFAnanlyPayReceNew*>(ShowOrCreateForm("TFAnanlyPayReceNew"));
    QVERIFY(w);
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->texts.last(), QString("请选择供应商或客户！"));
    // a code typed in other letters names the client and finds its bills
    w->wwDBDlgClient->setText("c1");
    QCOMPARE(w->lblPartyName->text(), QString("书城"));
    w->dtBegin->setDate(QDate(2026, 3, 1));
    w->dtEnd->setDate(QDate(2026, 12, 31));
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->EdtoldYUE->text(), QString("810.00"));
    QCOMPARE(w->LabEndYUE->text(), QString("最终累计欠款：￥300"));
    // Removing the prepayment row and recalculating keeps the opening balance.
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(3, 0));
    QVERIFY(w->btnDelClick());
    w->btnRecalClick();
    QCOMPARE(w->LabEndYUE->text(), QString("最终累计欠款：￥1300"));
    QCOMPARE(w->EdtoldYUE->text(), QString("810.00"));
    // Typed opening balance.
    w->cbxYUESelf->setChecked(true);
    w->EdtoldYUE->setText("10");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->LabEndYUE->text(), QString("最终累计欠款：￥-500"));
    // one that is no number is refused, never taken as 0
    ui_->clear();
    w->EdtoldYUE->setText("1,000");
    QVERIFY(!w->ToolBtnFindClick());
    w->btnRecalClick();
    QCOMPARE(ui_->texts, (QStringList{"此前余额请输入数字！", "此前余额请输入数字！"}));
    QCOMPARE(w->LabEndYUE->text(), QString("最终累计欠款：￥-500"));
    w->wwDBDlgClient->setText("nobody");
    QCOMPARE(w->lblPartyName->text(), QString());
  }

  // After 系统数据整理 of sales bills (their receipts stay) or 系统初始化
  // keeping the clients, the client's 尚欠 still holds what the deleted
  // bills owed: the statement opens with that carried part, 上期结转, and
  // closes at 尚欠, in the window and in its opening balance alike.
  void oneSheetOpensWithTheCarriedPart_data() {
    QTest::addColumn<bool>("initialise");
    QTest::newRow("销售 cleanup") << false;
    QTest::newRow("系统初始化 keeping clients") << true;
  }
  void oneSheetOpensWithTheCarriedPart() {
    QFETCH(bool, initialise);
    if (initialise) {
      QVERIFY(runSystemInitialisation(*ui_, false, false));
    } else {
      for (int k = 0; k < admin::cleanupKinds().size(); ++k)
        if (admin::cleanupKinds().at(k).caption == "销售") {
          admin::CleanupFilter f;
          f.from = QDate(2026, 1, 1);
          f.to = QDate(2026, 3, 31);
          const admin::CleanupResult r = admin::DeleteCleanup(k, f);
          QVERIFY2(r.ok && r.headers == 3, qPrintable(r.message));
        }
    }
    QCOMPARE(db_->scalar("select fflOAT4 from bas_client where client_no = 'C1'").toString(), QString("300.00"));
    auto* w = qobject_cast<TFAnanlyPayReceNew*>(ShowOrCreateForm("TFAnanlyPayReceNew"));
    QVERIFY(w);
    w->wwDBDlgClient->setText("C1");
    w->dtBegin->setDate(QDate(2026, 1, 1));
    w->dtEnd->setDate(QDate::currentDate());
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->EdtoldYUE->text(), QString("0.00"));
    const ReportResult& r = w->Result();
    QVERIFY(r.rows.size() >= 1);
    QCOMPARE(r.value(0, "title").toString(), QString("上期结转"));
    // what the deleted bills added; their receipts are still listed
    QCOMPARE(decimalAt(r, 0, "yishouzj").toString(2), initialise ? QString("300.00") : QString("1310.00"));
    QCOMPARE(w->LabEndYUE->text(), QString("最终累计欠款：￥300"));
    // begun after it, the statement carries it in its opening balance
    w->dtBegin->setDate(QDate::currentDate().addDays(1));
    w->dtEnd->setDate(QDate::currentDate().addDays(1));
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->EdtoldYUE->text(), QString("300.00"));
    QCOMPARE(w->LabEndYUE->text(), QString("最终累计欠款：￥300"));
  }

  // Statement of account: by default the bills not exactly settled; over all
  // states the open amounts add up to what the client owes.
  void statementOfAccountClient() {
    StatementFilter f;
    f.party = "C1";
    ReportResult open = run(statementOfAccount(ArpSide::Client, f));
    QVERIFY2(open.ok, qPrintable(open.error));
    QCOMPARE(open.rows.size(), 1);
    QCOMPARE(open.value(0, "order_no").toString(), QString("Q0"));
    QCOMPARE(decimalAt(open, 0, "outamount").toString(2), QString("300.00"));
    f.state = 3;
    ReportResult all = run(statementOfAccount(ArpSide::Client, f));
    QStringList nos;
    Decimal owed;
    for (int i = 0; i < all.rows.size(); ++i) {
      nos << all.value(i, "order_no").toString();
      owed += decimalAt(all, i, "outamount");
    }
    QCOMPARE(nos, QStringList({"Q0", "S1", "S2", "T1", "Q1", "S3"}));
    QCOMPARE(owed.toString(2), db_->scalar("select fflOAT4 from bas_client where client_no = 'C1'").toString());
    f.state = 1;  // 已付款
    QCOMPARE(run(statementOfAccount(ArpSide::Client, f)).rows.size(), 5);
    // A return still to be refunded is 未付款; an overpaid sale is 预付款.
    QVERIFY(db_->exec("update sal_sellmaster set paid = 0 where order_no = 'T1'"));
    QVERIFY(db_->exec("update sal_sellmaster set paid = 900 where order_no = 'S2'"));
    f.state = 4;
    ReportResult unpaid = run(statementOfAccount(ArpSide::Client, f));
    QCOMPARE(unpaid.rows.size(), 2);  // Q0 owes, T1 to refund
    QCOMPARE(unpaid.value(1, "order_no").toString(), QString("T1"));
    f.state = 2;
    ReportResult pre = run(statementOfAccount(ArpSide::Client, f));
    QCOMPARE(pre.rows.size(), 1);
    QCOMPARE(pre.value(0, "order_no").toString(), QString("S2"));
    // Supplier: every open amount adds up to what is owed to it.
    StatementFilter s;
    s.party = "P1";
    s.state = 3;
    ReportResult sup = run(statementOfAccount(ArpSide::Supplier, s));
    Decimal due;
    for (int i = 0; i < sup.rows.size(); ++i) due += decimalAt(sup, i, "outamount");
    QCOMPARE(due.toString(2), QString("300.00"));
  }

  void settlementStatistics() {
    SettleStatsFilter f;
    f.dates = {true, QDate(2026, 1, 1), true, QDate(2026, 12, 31)};
    ReportResult r = run(settlementStats(ArpSide::Client, f));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(r.value(0, "client_id").toString(), QString("C1"));
    QCOMPARE(r.value(0, "order_no").toInt(), 6);
    QCOMPARE(decimalAt(r, 0, "prepaid").toString(2), QString("1190.00"));
    QCOMPARE(decimalAt(r, 0, "outpaid").toString(2), QString("300.00"));
    f.hidePaid = true;  // only Q0 is still open
    r = run(settlementStats(ArpSide::Client, f));
    QCOMPARE(r.value(0, "order_no").toInt(), 1);
    QCOMPARE(decimalAt(r, 0, "outpaid").toString(2), QString("300.00"));
    ReportResult sup = run(settlementStats(ArpSide::Supplier, {}));
    QCOMPARE(sup.value(0, "name").toString(), QString("出版发行"));
    QCOMPARE(decimalAt(sup, 0, "outpaid").toString(2), QString("300.00"));
  }

  // Lines that settle no bill are not listed; the history of one bill.
  void queryAndHistory() {
    ArpFilter f;
    f.party = "C1";
    ReportResult list = run(arpListStatement(ArpSide::Client, f));
    QVERIFY2(list.ok, qPrintable(list.error));
    QCOMPARE(list.rows.size(), 4);
    ReportResult lines = run(arpLinesStatement(ArpSide::Client, f));
    QVERIFY2(lines.ok, qPrintable(lines.error));
    QCOMPARE(lines.rows.size(), 5);  // the zero lines of the prepayments are left out
    f.jxDate = 1;                     // settled bill dated on/after the end date
    f.dates = {false, {}, true, QDate(2026, 7, 1)};
    QCOMPARE(run(arpLinesStatement(ArpSide::Client, f)).rows.size(), 0);  // the receipts of the range are all earlier
    ReportResult h = run(arpHistoryStatement(ArpSide::Client, "S2", {}));
    QCOMPARE(h.rows.size(), 1);
    QCOMPARE(h.value(0, "billno").toString(), QString("SK003"));
    QCOMPARE(run(arpHistoryStatement(ArpSide::Client, "", {})).rows.size(), 0);
    // The dialog as the settlement windows open it: the bill and the kind handed over.
    std::unique_ptr<QWidget> dlg(CreateForm("TFARPHistory"));
    auto* hist = qobject_cast<TFARPHistory*>(dlg.get());
    QVERIFY(hist);
    hist->setProperty("OutNo", QString("S2"));
    hist->setProperty("Kind", 15);
    hist->FromDateCheck->setChecked(false);
    hist->show();
    QCOMPARE(hist->DBGridEh1->model()->rowCount(), 1);
    hist->setProperty("Kind", 16);
    QVERIFY(hist->btnQryClick());
    QCOMPARE(hist->DBGridEh1->model()->rowCount(), 0);
  }

  // The document query's party box: the drop-down of the kind's partners
  // (refilled when the kind changes), the Enter look-up and the picker fill
  // box and drop-down; the warehouse shows its name.
  void queryPartyBoxAndWarehouse() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, name_jp) values ('C2', '学校书店', 1, 'XXSD')"));
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01'), (2, '门市', '01') "
                      "on conflict (lib_no) do update set lib_name = excluded.lib_name"));
    auto* w = qobject_cast<TFReport_Arp*>(ShowOrCreateForm("TFReport_Arp"));
    QVERIFY(w);
    auto entries = [w] {
      QStringList e;
      for (int i = 0; i < w->cbxclient_id->count(); ++i) e << w->cbxclient_id->itemText(i);
      e.removeAll(QString());
      return e;
    };
    QVERIFY2(entries().contains("C1-书城") && entries().contains("C2-学校书店") && !entries().contains("P1-出版发行"),
             qPrintable(entries().join(',')));
    w->wwDBDlgClient->setText("xxsd");
    QVERIFY(w->wwDBDlgClientKeyDown());
    QCOMPARE(w->wwDBDlgClient->text(), QString("C2"));
    QCOMPARE(w->cbxclient_id->currentText(), QString("C2-学校书店"));
    w->cbxclient_id->setCurrentIndex(w->cbxclient_id->findText("C2-学校书店"));
    w->wwDBDlgClient->clear();
    Q_EMIT w->cbxclient_id->activated(w->cbxclient_id->currentIndex());
    QCOMPARE(w->wwDBDlgClient->text(), QString("C2"));
    ui_->clear();
    w->wwDBDlgClient->setText("无此人");
    QVERIFY(!w->wwDBDlgClientKeyDown());
    QCOMPARE(ui_->texts, QStringList{"不存在此对方单位或已停用"});
    QCOMPARE(w->cbxclient_id->currentText(), QString());
    // the kind changes: suppliers, and the picker of suppliers
    w->RadioPay->setChecked(true);
    QCOMPARE(w->PartyTable, QString("bas_provide"));
    QVERIFY2(entries() == QStringList{"P1-出版发行"}, qPrintable(entries().join(',')));
    w->wwDBDlgClient->clear();
    QString title;
    whenModal<TF_PubSelectFrm>([&](TF_PubSelectFrm* dlg) {
      title = dlg->windowTitle();
      QAbstractItemModel* m = dlg->DBGridEh1->model();
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == "P1") dlg->DBGridEh1->setCurrentIndex(m->index(r, 1));
      QTest::keyClick(dlg, Qt::Key_F3);
    });
    w->btnPickParty->click();
    QCOMPARE(title, QString("供应商选择"));
    QCOMPARE(w->wwDBDlgClient->text(), QString("P1"));
    QCOMPARE(w->cbxclient_id->currentText(), QString("P1-出版发行"));
    w->DBcbxlibno->setCurrentText("2");
    QCOMPARE(w->EdtLibName->text(), QString("门市"));
    w->DBcbxlibno->setCurrentText("1");
    QCOMPARE(w->EdtLibName->text(), QString("总仓"));
  }

  // 导出对帐明细: the detail window shows the side it was listed for on
  // buttons the clerk cannot change, and its lines grouped by bill.
  void statementDetailGroupedByBill() {
    auto* soa = qobject_cast<TFAnanlyPayRece*>(ShowOrCreateForm("TFAnanlyPayRece"));
    QVERIFY(soa);
    soa->FromDateCheck->setChecked(false);
    soa->cbxstate->setCurrentIndex(3);
    soa->wwDBDlgClient->setText("P1");
    soa->RadioIN->setChecked(true);
    soa->wwDBDlgClient->setText("P1");
    addBooks();
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no) "
                      "values ('G1', 1, 1, 10, 20, 0.5, 1, '01'), ('G1', 2, 2, 5, 10, 0.5, 1, '01'), "
                      "('G2', 1, 1, -2, 20, 0.5, 1, '01')"));
    QVERIFY(soa->ToolBtnFindClick());
    QVERIFY(soa->ToolButton1Click());
    auto* d = qobject_cast<TFAnanlyPayReceDetailOut*>(FindForm("TFAnanlyPayReceDetailOut"));
    QVERIFY(d);
    QVERIFY(d->RadioIN->isChecked() && !d->RadioIN->isEnabled() && !d->RadioOut->isEnabled());
    QCOMPARE(d->RadioOut->text(), QString("批销单，批销退货单(收款)（这两个选项自动从打印对帐单中进行选中）"));
    QStringList groups;
    for (int i = 0; i < d->tlGroups->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* g = d->tlGroups->topLevelItem(i);
      groups << g->text(0) + ":" + QString::number(g->childCount()) + ":" + g->text(7);
    }
    QCOMPARE(groups, (QStringList{"G1:2:15", "G2:1:-2", "G3:0:0", "PP1:0:0", "合计：:0:13"}));
    QCOMPARE(d->tlGroups->topLevelItem(0)->child(1)->text(2), QString("2"));
    delete d;
  }

  // 打印一纸结算单: the picker puts the partner's name beside the box, the
  // Enter look-up its phone; the print carries that text as bphone.
  void oneSheetPhone() {
    auto* w = qobject_cast<TFAnanlyPayReceNew*>(ShowOrCreateForm("TFAnanlyPayReceNew"));
    QVERIFY(w);
    whenModal<TF_PubSelectCFrm>([&](TF_PubSelectCFrm* dlg) {
      QAbstractItemModel* m = dlg->DBGridEh1->model();
      for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == "C1") dlg->DBGridEh1->setCurrentIndex(m->index(r, 1));
      QTest::keyClick(dlg, Qt::Key_F3);
    });
    w->btnPickParty->click();
    QCOMPARE(w->wwDBDlgClient->text(), QString("C1"));
    QCOMPARE(w->ClientPhone->text(), QString("书城"));
    w->ClientPhone->clear();
    w->wwDBDlgClient->setText("书城");
    QVERIFY(w->wwDBDlgClientKeyDown());
    QCOMPARE(w->cbxclient_id->currentText(), QString("C1-书城"));
    QCOMPARE(w->ClientPhone->text(), QString("555"));
    // a partner without a phone leaves the text as it was
    w->RadioIN->setChecked(true);
    QCOMPARE(w->ClientPhone->text(), QString());
    w->ClientPhone->setText("留");
    w->wwDBDlgClient->setText("P1");
    QVERIFY(w->wwDBDlgClientKeyDown());
    QCOMPARE(w->ClientPhone->text(), QString("留"));
    w->RadioOut->setChecked(true);
    w->wwDBDlgClient->setText("C1");
    QVERIFY(w->wwDBDlgClientKeyDown());
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    QString bphone;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      bphone = e.evaluateText("[vars.bphone]");
      return platform::PrintResult::Cancelled;
    });
    w->dtBegin->setDate(QDate(2026, 3, 1));
    w->dtEnd->setDate(QDate(2026, 12, 31));
    QVERIFY(w->ToolBtnFindClick());
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
    w->PrintLayout(false);
    documents::setReportOutput(nullptr);
    QCOMPARE(bphone, QString("555"));
  }

  // Only unaudited bills are audited, once, each with its log row.
  void batchAudit() {
    QVERIFY(db_->exec("update arp_rece set faudit_flag = 2, faudit_name = '王五' where billno = 'SK001'"));
    const QStringList listed{"SK000", "SK001", "SK002"};
    AuditOutcome out = batchAuditArp(ArpSide::Client, listed, "管理员");
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.audited, QStringList({"SK000", "SK002"}));
    QCOMPARE(db_->scalar("select string_agg(billno || ':' || faudit_flag, ',' order by billno) from arp_rece").toString(),
             QString("SK000:1,SK001:2,SK002:1,SK003:0"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '审核收款单'").toInt(), 2);
    out = batchAuditArp(ArpSide::Client, listed, "管理员");
    QVERIFY(out.ok);
    QVERIFY(out.audited.isEmpty());
    QCOMPARE(db_->scalar("select sum(faudit_flag) from arp_rece").toInt(), 4);
    // Through the window: the listed bills of the client, audited once.
    auto* w = qobject_cast<TFReport_Arp*>(ShowOrCreateForm("TFReport_Arp"));
    QVERIFY(w);
    w->wwDBDlgClient->setText("C1");
    w->FromDateCheck->setChecked(false);
    w->ToDateCheck->setChecked(false);
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Model()->rowCount(), 4);
    QVERIFY(w->btnAuditClick());
    QCOMPARE(db_->scalar("select string_agg(billno || ':' || faudit_flag, ',' order by billno) from arp_rece").toString(),
             QString("SK000:1,SK001:2,SK002:1,SK003:1"));
    QCOMPARE(w->Model()->sum("faudit_flag").toString(), QString("5"));
    QVERIFY(db_->exec("update arp_rece set faudit_flag = 0 where billno = 'SK003'"));
    // A bill held by another workstation: nothing audited.
    QSqlDatabase other = db_->openExtra("other");
    QVERIFY(other.transaction());
    QSqlQuery lock(other);
    QVERIFY(lock.exec("select 1 from arp_rece where billno = 'SK003' for update"));
    out = batchAuditArp(ArpSide::Client, {"SK003"}, "管理员");
    QVERIFY(!out.ok);
    QCOMPARE(out.error, QString("单据正被其他操作员修改，请稍后再审核！"));
    other.rollback();
    QCOMPARE(db_->scalar("select faudit_flag from arp_rece where billno = 'SK003'").toInt(), 0);
  }

  // 不含退货明细打印格式: a sale prints its lines, a return one row of its
  // header totals, read back from the printed page.
  void statementWithoutReturnLines() {
    addBooks();
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount) values "
                      "('T1', 1, 1, -2, 40, 1), ('T1', 2, 2, -1, 40, 1), ('S2', 1, 1, 20, 40, 1)"));
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    QMap<QString, QList<QStringList>> rows;  // printed detail rows by bill number
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      for (int p = 0; p < e.pageCount(); ++p) {
        QMap<double, QList<QPair<double, QString>>> byTop;
        for (const platform::ReportItem& item : e.page(p).items) byTop[item.rect.top()] << qMakePair(item.rect.left(), item.text);
        for (auto line : byTop) {
          std::sort(line.begin(), line.end());
          QStringList texts;
          for (const auto& t : line) texts << t.second;
          if (line.size() == 10) rows[texts.first()] << texts;
        }
      }
      return platform::PrintResult::Printed;
    });
    auto* soa = qobject_cast<TFAnanlyPayRece*>(ShowOrCreateForm("TFAnanlyPayRece"));
    QVERIFY(soa);
    soa->wwDBDlgClient->setText("c1");
    QCOMPARE(soa->lblPartyName->text(), QString("书城"));
    soa->FromDateCheck->setChecked(false);
    soa->cbxstate->setCurrentIndex(3);
    QVERIFY(soa->ToolBtnFindClick());
    QVERIFY(soa->PrintLayout(2));
    documents::setReportOutput(nullptr);
    QCOMPARE(rows.value("S2").size(), 1);
    QCOMPARE(rows.value("S2").first().mid(6, 1), QStringList{"20"});
    QCOMPARE(rows.value("T1").size(), 1);
    QCOMPARE(rows.value("T1").first().mid(4, 1) + rows.value("T1").first().mid(8), (QStringList{"退货单", "-120.00", "0.00"}));
  }

  // Every shipped template prints from its window without unknown fields;
  // the one-sheet statement carries the closing balance.
  void printsThroughTemplates() {
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    QStringList warnings, texts;
    int prints = 0;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      ++prints;
      if (e.pageCount() < 1) warnings << "no page";
      warnings << e.warnings();
      texts << e.evaluateText("[vars.endyue]");
      return platform::PrintResult::Printed;
    });
    auto* one = qobject_cast<TFAnanlyPayReceNew*>(ShowOrCreateForm("TFAnanlyPayReceNew"));
    auto* soa = qobject_cast<TFAnanlyPayRece*>(ShowOrCreateForm("TFAnanlyPayRece"));
    auto* arp = qobject_cast<TFReport_Arp*>(ShowOrCreateForm("TFReport_Arp"));
    auto* stats = qobject_cast<TFAnalyArp*>(ShowOrCreateForm("TFAnalyArp"));
    QVERIFY(one && soa && arp && stats);
    for (bool supplier : {false, true}) {
      (supplier ? one->RadioIN : one->RadioOut)->setChecked(true);
      one->wwDBDlgClient->setText(supplier ? "P1" : "C1");
      one->dtBegin->setDate(QDate(2026, 3, 1));
      one->dtEnd->setDate(QDate(2026, 12, 31));
      QVERIFY(one->ToolBtnFindClick());
      one->DBGridEh1->view()->setCurrentIndex(one->Model()->index(0, 0));
      QVERIFY(one->PrintLayout(false));
      QVERIFY(one->PrintLayout(true));
      (supplier ? soa->RadioIN : soa->RadioOut)->setChecked(true);
      soa->FromDateCheck->setChecked(false);
      soa->cbxstate->setCurrentIndex(3);
      QVERIFY(soa->ToolBtnFindClick());
      for (int layout = 0; layout < 4; ++layout) QVERIFY(soa->PrintLayout(layout));
      (supplier ? stats->RadioIN : stats->RadioOut)->setChecked(true);
      stats->FromDateCheck->setChecked(false);
      QVERIFY(stats->ToolBtnFindClick());
      QVERIFY(stats->ToolBtnPrintClick());
    }
    arp->FromDateCheck->setChecked(false);
    for (int tab : {0, 1}) {
      arp->PageControl1->setCurrentIndex(tab);
      QVERIFY(arp->ToolBtnFindClick());
      QVERIFY(arp->Model()->rowCount() > 0);
      QVERIFY(arp->ToolBtnPrintClick());
    }
    documents::setReportOutput(nullptr);
    QCOMPARE(prints, 16);
    QCOMPARE(warnings, QStringList());
    QCOMPARE(texts.first(), QString("300"));
  }

  void memberRepairs() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M1', '张三')"));
    // two till deductions (one whose sale is gone) and a consumption typed
    // in 会员充值, which has no sale by nature
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep, money_yj, fflOAT1, remark, fstr1) values "
                      "('A1', 'M1', 200, 20, 5, null, null), ('D1', 'M1', -30, 0, 0, '零售减余额', 'X9'), "
                      "('D2', 'M1', -40, 0, 0, '零售减余额', 'X2'), ('C1', 'M1', -60, 0, 0, '买文具', null)"));
    sale("sal_sellmaster", "X2", "T", "2026-05-01 10:00", "1", nullptr, "40");
    QCOMPARE(db_->scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("70.00"));
    QVERIFY(checkExecPassword(kExecPassMemberCheck, "kpt8150"));
    QVERIFY(!checkExecPassword(kExecPassMemberCheck, "KPT8150"));
    QVERIFY(!checkExecPassword(kExecPassMemberCheck, "kpt8150 "));
    QVERIFY(checkExecPassword(kExecPassMemberRecalc, "kvm7051"));
    QVERIFY(!checkExecPassword(kExecPassMemberRecalc, ""));
    // 较验: the deduction without a bill is undone once.
    const QStringList rows{"A1", "D1", "D2", "C1"};
    RepairOutcome out = repairDeductionsWithoutBill(rows);
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.changed, 1);
    QCOMPARE(db_->scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("100.00"));
    QCOMPARE(repairDeductionsWithoutBill(rows).changed, 0);
    QCOMPARE(db_->scalar("select memberkeepmoney from bas_member where member_id = 'M1'").toString(), QString("100.00"));
    // 充值重算: balance and deposit from the rows; a second run changes nothing.
    QVERIFY(db_->exec("update bas_member set memberkeepmoney = 999, yajin = 0 where member_id = 'M1'"));
    out = recomputeMemberBalances({"M1"});
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.changed, 1);
    QCOMPARE(db_->scalar("select memberkeepmoney || '/' || yajin from bas_member where member_id = 'M1'").toString(),
             QString("100.00/20.00"));
    QCOMPARE(recomputeMemberBalances({"M1"}).changed, 0);
    // The window refuses a wrong password and writes nothing.
    auto* w = qobject_cast<TFAnalyAddMoney*>(ShowOrCreateForm("TFAnalyAddMoney"));
    QVERIFY(w);
    w->FromDateCheck->setChecked(false);
    w->ToDateCheck->setChecked(false);
    w->EdtKeepFrom->setText("-40");
    w->EdtKeepTo->setText("0");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Model()->rowCount(), 1);  // D2 (-40); D1 is now 0
    w->EdtPass->setText("wrong");
    QVERIFY(!w->btnCheckClick());
    QCOMPARE(ui_->texts.last(), QString("执行密码不对!"));
  }

  // 较验 gives back only a deduction the till wrote (it names its sale)
  // whose sale is missing; every other row without a sale is left as it is.
  void checkTouchesOnlyTheTillsDeductions_data() {
    QTest::addColumn<QString>("orderNo");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("fstr1");
    QTest::addColumn<QString>("sts");
    QTest::addColumn<bool>("withSale");
    QTest::addColumn<int>("changed");
    QTest::newRow("till deduction, sale missing") << "L1" << "零售减余额" << "X7" << "" << false << 1;
    QTest::newRow("till deduction with its sale") << "L1" << "零售减余额" << "X7" << "" << true << 0;
    QTest::newRow("till deduction, sale deleted by a cleanup") << "L1" << "零售减余额" << "X7" << "1" << false << 0;
    QTest::newRow("会员消费 typed, no remark") << "X1" << "" << "" << "" << false << 0;
    QTest::newRow("会员消费 typed with a remark") << "X1" << "会员消费" << "" << "" << false << 0;
    QTest::newRow("till's text, no sale named") << "L1" << "零售减余额" << "" << "" << false << 0;
    QTest::newRow("return's fee, return gone") << "租金R1" << "还书单租金" << "R1" << "" << false << 0;
  }
  void checkTouchesOnlyTheTillsDeductions() {
    QFETCH(QString, orderNo);
    QFETCH(QString, remark);
    QFETCH(QString, fstr1);
    QFETCH(QString, sts);
    QFETCH(bool, withSale);
    QFETCH(int, changed);
    QVERIFY(db_->exec("insert into bas_member (member_id, name) values ('M1', '张三')"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep, remark, fstr1, sts) values "
                      "('A1', 'M1', 1280.50, null, null, null), (?, 'M1', -1037.25, nullif(?, ''), nullif(?, ''), "
                      "nullif(?, ''))",
                      {orderNo, remark, fstr1, sts}));
    if (withSale) sale("sal_sellmaster", "X7", "T", "2026-05-01 10:00", "1", nullptr, "1037.25");
    const RepairOutcome out = repairDeductionsWithoutBill({"A1", orderNo});
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.changed, changed);
    QCOMPARE(db_->scalar("select memberkeepmoney || '/' || (select money_keep from sal_addmoney where order_no = ?) "
                         "from bas_member where member_id = 'M1'",
                         {orderNo})
                 .toString(),
             QString(changed ? "1280.50/0.00" : "243.25/-1037.25"));
  }
};

QTEST_MAIN(TstSettlementReports)
#include "tst_settlement_reports.moc"
