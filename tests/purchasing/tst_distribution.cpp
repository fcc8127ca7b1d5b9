// Distribution of received goods to the customers who ordered them: out
// bills with their totals and stock, the counters on receipt and order
// lines, refusals, merging one customer's out bills, two clerks at once.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtConcurrent>
#include <QProcess>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "platform/report/ReportEngine.h"
#include "foundation/Query.h"
#include "purchasing/DistributionRules.h"
#include "purchasing/PubPurOrderFF.h"
#include "purchasing/PubPurDistribute.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "documents/INV_BillOutFrm.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::purchasing;
using namespace zandor::test;

namespace {
documents::BillRecord bookLine(int bookId, long long qty, const char* price, const char* discount) {
  documents::BillRecord r;
  r.setValue("BOOK_ID", bookId);
  r.setValue("NUMBER", qty);
  r.setValue("PRICE", QString::fromUtf8(price));
  r.setValue("DISCOUNT", QString::fromUtf8(discount));
  return r;
}
}  // namespace

class TstDistribution : public BillTestBase {
  Q_OBJECT

  documents::BillContext ctx_;

  // Receipt `no` of `qty` copies of book 1 (list price 20) into warehouse 2.
  void receipt(const QString& no, int qty) {
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values (?, 'L', 'S1', 2, '01', getdate())",
                      {no}));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, fint4, book_id, number, price, discount, lib_no, "
                      "store_no) values (?, 1, 1, 1, ?, 20, 0.6, 2, '01')",
                      {no, qty}));
  }
  // Customer order `no` of `client` for `qty` copies of book 1 at 0.8.
  void order(const QString& no, const QString& client, int qty) {
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id, store_no, order_date) values (?, ?, '01', getdate())",
                      {no, client}));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, fint4, book_id, number, price, discount) "
                      "values (?, 1, 1, 1, ?, 20, 0.8)",
                      {no, qty}));
  }
  DistributionResult distribute(const QString& receiptNo, const QString& orderNo, long long qty) {
    return distributeReceiptLine({receiptNo, 1, orderNo, 1, qty}, ctx_);
  }
  QString orderLine(const QString& no) {
    return scalar("select outqty || '/' || inqty || '/' || coalesce(purno, '-') from sal_orderdetail where order_no = ?",
                  {no})
        .toString();
  }
  int distributed(const QString& receiptNo) {
    return scalar("select fint3 from pur_loaddetail where order_no = ?", {receiptNo}).toInt();
  }
  QString stock() {
    return scalar("select string_agg(lib_no || ':' || lib, ',' order by lib_no) from inv_libup where book_id = 1")
        .toString();
  }
  QString account(const QString& client) {
    return scalar("select ffloat3::numeric(14,2) || '/' || ffloat4::numeric(14,2) from bas_client where client_no = ?",
                  {client})
        .toString();
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    documents::SetupPrinting();
  }
  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01'), (2, '二仓', '01') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec("update bas_bookinfo set price = 20 where book_id = 1"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values "
                      "('C1', '一中', 1, 0), ('C2', '二中', 1, 0), ('C3', '三中', 1, 0)"));
    logInAdmin();
    ctx_ = testContext();
    order("D1", "C1", 4);
    order("D2", "C2", 3);
    order("D3", "C3", 5);
  }
  void cleanup() {
    documents::setReportOutput(nullptr);
    endCase();
  }

  // 10 copies for orders of 4, 3 and 5: the third is refused (3 left).
  void receiptIsDistributedToTheOrders() {
    receipt("J1", 10);
    QCOMPARE(stock(), QString("1:0,2:10"));
    // warehouse 1 holds the book at a lower discount: the cost is that of
    // the warehouse the copies leave
    QVERIFY(db_->exec("update inv_libup set discount = 0.5 where book_id = 1 and lib_no = 1"));
    const QString costDiscount =
        scalar("select discount from inv_libup where book_id = 1 and lib_no = 2").toString();
    const DistributionResult a = distribute("J1", "D1", 4);
    QVERIFY2(a.ok, qPrintable(a.message));
    QVERIFY(a.billNo.startsWith("CK_"));
    // a workstation with its own bill-number code puts it after the prefix
    documents::BillContext coded = ctx_;
    coded.stationBillCode = "B";
    QCOMPARE(distributionNumberTypes(coded), QString("CK_B"));
    QCOMPARE(distributionNumberTypes(ctx_), QString("CK_"));
    QCOMPARE(a.message, "新增出库单成功!出库单号" + a.billNo);
    // the out bill carries its totals and took the stock from the receipt's warehouse
    QCOMPARE(scalar("select ctype || '/' || client_id || '/' || lib_no || '/' || money_m || '/' || money_s || '/' || "
                    "book_sum || '/' || rec_num || '/' || mode_id || '/' || remark from sal_sellmaster where order_no = ?",
                    {a.billNo})
                 .toString(),
             QString("O/C1/2/80.00/64.00/4/1/分发/进货分发。"));
    QCOMPARE(scalar("select seq_no || '/' || number || '/' || price || '/' || discount || '/' || lib_no "
                    "from sal_selldetail where order_no = ?",
                    {a.billNo})
                 .toString(),
             QString("1/4/20.0000/0.8000/2"));
    // the line carries its cost as a sales line does: quantity × price × the
    // cost discount of the warehouse, or every margin counts the copies as free
    QCOMPARE(costDiscount, QString("0.6000"));
    QCOMPARE(scalar("select cost from sal_selldetail where order_no = ?", {a.billNo}).toString(), QString("48.0000"));
    QCOMPARE(orderLine("D1"), QString("4/4/J1"));
    QCOMPARE(distributed("J1"), 4);
    QCOMPARE(account("C1"), QString("64.00/64.00"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '新增出库单-分发' and order_no = ?", {a.billNo}).toInt(),
             1);

    QVERIFY(distribute("J1", "D2", 3).ok);
    QCOMPARE(distributed("J1"), 7);
    QCOMPARE(stock(), QString("1:0,2:3"));

    struct Refusal {
      const char* order;
      long long qty;
      const char* message;
    };
    for (const Refusal& r : {Refusal{"D3", 5, "分发数量5大于这条进货明细未分发的数量3，不能分发!"},
                             Refusal{"D1", 1, "分发数量1大于这条收订明细未到的数量0，不能分发!"},
                             Refusal{"D3", 0, "分发数量必须是大于0的整数!"}}) {
      const DistributionResult x = distribute("J1", r.order, r.qty);
      QVERIFY(!x.ok);
      QCOMPARE(x.message, QString::fromUtf8(r.message));
    }
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 2);
    QCOMPARE(distributed("J1"), 7);
    QCOMPARE(orderLine("D3"), QString("0/0/-"));
    QCOMPARE(stock(), QString("1:0,2:3"));
    QCOMPARE(ui_->count(), 0);
  }

  void mergeOfOneCustomersOutBills() {
    receipt("J1", 10);
    const QString b1 = distribute("J1", "D1", 2).billNo;
    const QString b2 = distribute("J1", "D1", 2).billNo;
    const QString other = distribute("J1", "D2", 1).billNo;
    QVERIFY(!b1.isEmpty() && !b2.isEmpty() && !other.isEmpty());
    const QString before = account("C1");
    bool ok = true;

    // another customer's line: nothing moves
    QCOMPARE(mergeOutBills(b1, {{b2, 1}, {other, 1}}, "管理员", &ok), QString("有不相同的客户名称，此过程退出！"));
    QVERIFY(!ok);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 3);
    // an audited bill is not merged
    QVERIFY(db_->exec("update sal_sellmaster set faudit_flag = 1 where order_no = ?", {b2}));
    QCOMPARE(mergeOutBills(b1, {{b2, 1}}, "管理员", &ok), "出库单" + b2 + "已审核，不能合并!");
    QVERIFY(db_->exec("update sal_sellmaster set faudit_flag = 0, paid = 10 where order_no = ?", {b2}));
    QCOMPARE(mergeOutBills(b1, {{b2, 1}}, "管理员", &ok), "出库单" + b2 + "已结算，不能合并!");
    QVERIFY(db_->exec("update sal_sellmaster set paid = 0 where order_no = ?", {b2}));

    // the target's own line selected too: it stays where it is
    QCOMPARE(mergeOutBills(b1, {{b1, 1}, {b2, 1}}, "管理员", &ok), QString("合并完成!"));
    QVERIFY(ok);
    QCOMPARE(scalar("select count(*) from sal_sellmaster where order_no = ?", {b2}).toInt(), 0);
    QCOMPARE(scalar("select string_agg(seq_no || ':' || fint4 || ':' || number, ',' order by seq_no) "
                    "from sal_selldetail where order_no = ?",
                    {b1})
                 .toString(),
             QString("1:1:2,2:2:2"));
    QCOMPARE(scalar("select money_m || '/' || money_s || '/' || book_sum || '/' || rec_num from sal_sellmaster "
                    "where order_no = ?",
                    {b1})
                 .toString(),
             QString("80.00/64.00/4/2"));
    // the customer owes what he owed; stock and orders did not move
    QCOMPARE(account("C1"), before);
    QCOMPARE(stock(), QString("1:0,2:5"));
    QCOMPARE(orderLine("D1"), QString("4/4/J1"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '出库单已合并' and order_no = ?", {b2}).toInt(), 1);
  }

  // The line chosen in the window is the line that moves, also when its
  // bill was modified after it was listed (a modify renumbers the display
  // numbers FINT4 and keeps the lines' own numbers SEQ_NO).
  void mergeMovesTheChosenLineOfAModifiedBill() {
    receipt("J1", 10);
    const QString target = distribute("J1", "D1", 2).billNo;
    QVERIFY(!target.isEmpty());
    // C1's out bill of three lines (2, 3 and 1 copies)
    documents::BillDocument doc(13);
    doc.setStoredLineFields(TINV_BillOutFrm::LineFields());
    documents::BillLoader loader(doc, ctx_);
    QVERIFY(loader.startNew(2));
    doc.setHeaderValue("CLIENT_ID", "C1");
    doc.appendLine(bookLine(2, 2, "1200", "0.8"));
    doc.appendLine(bookLine(1, 3, "1500", "0.8"));
    doc.appendLine(bookLine(2, 1, "1200", "0.8"));
    documents::BillSaver first(doc, ctx_);
    QVERIFY(first.save());
    const QString modified = first.savedBillNo();

    TF_PubpurDistribute w;
    w.show();
    w.RadioKind->button(1)->click();
    w.PageControl1->setCurrentIndex(1);
    QVERIFY(w.btnQueryClick());
    int chosen = -1, into = -1;
    for (int r = 0; r < w.LineModel()->rowCount(); ++r) {
      const QSqlRecord rec = w.LineModel()->record(r);
      if (rec.value("order_no").toString() == modified && rec.value("number").toInt() == 3) chosen = r;
      if (rec.value("order_no").toString() == target) into = r;
    }
    QVERIFY(chosen >= 0 && into >= 0);

    // meanwhile the bill's first line is taken off in 修改: the others now
    // show 1 and 2 and keep 2 and 3
    QVERIFY(loader.open(modified));
    doc.beginModify(loader.maxSeqNo(modified));
    doc.removeLine(0);
    QVERIFY(documents::BillSaver(doc, ctx_).save());
    QCOMPARE(scalar("select string_agg(seq_no || ':' || fint4 || ':' || number, ',' order by seq_no) "
                    "from sal_selldetail where order_no = ?", {modified}).toString(),
             QString("2:1:3,3:2:1"));

    w.chkMulti->setChecked(true);  // 多选
    auto* sel = w.gridLines->selectionModel();
    sel->clearSelection();
    sel->select(w.LineModel()->index(chosen, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(w.LineModel()->index(into, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->setCurrentIndex(w.LineModel()->index(into, 0), QItemSelectionModel::NoUpdate);
    ui_->clear();
    QVERIFY2(w.btnMergeClick(), qPrintable(ui_->texts.join(" | ")));
    QCOMPARE(ui_->texts, (QStringList{"选中合并后的单号为:" + target, "合并完成!"}));
    // the three copies moved; the single copy stayed on its bill
    QCOMPARE(scalar("select string_agg(book_id || ':' || number, ',' order by seq_no) from sal_selldetail "
                    "where order_no = ?", {target}).toString(),
             QString("1:2,1:3"));
    QCOMPARE(scalar("select string_agg(seq_no || ':' || number, ',' order by seq_no) from sal_selldetail "
                    "where order_no = ?", {modified}).toString(),
             QString("3:1"));
  }

  // Two workstations distribute the same receipt line at the same moment:
  // the second waits for the first and then sees what is left.
  void twoClerksOnOneLine() {
    receipt("J2", 6);
    db_->openExtra("clerkB");
    // clerk A has distributed 5 and not yet committed
    zandor::db::Transaction a;
    const DistributionResult first = distribute("J2", "D3", 5);
    QVERIFY2(first.ok, qPrintable(first.message));
    const documents::BillContext ctx = ctx_;
    QFuture<DistributionResult> b = QtConcurrent::run([ctx] {
      DistributionResult r;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("clerkB", "clerkB_thread");
        if (c.open())
          r = distributeReceiptLine({"J2", 1, "D1", 1, 4}, ctx, c, [c](const QString& table, const QString& types) {
            QSqlQuery n(c);
            n.prepare("select spbillno('01', ?, ?, '202612')");
            n.addBindValue(table);
            n.addBindValue(types);
            return n.exec() && n.next() ? n.value(0).toString() : QString();
          });
        else
          r.message = c.lastError().text();
      }
      QSqlDatabase::removeDatabase("clerkB_thread");
      return r;
    });
    // until clerk B waits for A's locks (pg_locks is read live, also
    // inside a transaction)
    bool waiting = false;
    pollUntil([&] {
      waiting = scalar("select count(*) from pg_locks l where not l.granted "
                       "and pg_backend_pid() = any(pg_blocking_pids(l.pid))")
                    .toInt() > 0;
      return waiting || b.isFinished();
    });
    if (!waiting) {
      a.rollback();
      b.waitForFinished();
      QFAIL("clerk B never waited for clerk A");
    }
    QVERIFY(a.commit());
    const DistributionResult second = b.result();
    QVERIFY(!second.ok);
    QCOMPARE(second.message, QString("分发数量4大于这条进货明细未分发的数量1，不能分发!"));
    QCOMPARE(distributed("J2"), 5);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    QCOMPARE(orderLine("D1"), QString("0/0/-"));
    QCOMPARE(stock(), QString("1:0,2:1"));
  }

  // A periodical issue received: its open subscriptions are allotted once;
  // the open list counts each subscription once, however many stock rows
  // the title has.
  void periodicalIsAllotted() {
    QVERIFY(db_->exec("insert into pub_salorder_bookid (book_id, book_name, name_jp, client_no, client_name, number2, "
                      "number3, number4, price, flag_up) values "
                      "(1, '数据库原理', 'SJKYL', 'C1', '一中', 3, 0, 3, 8, '0'), "
                      "(1, '数据库原理', 'SJKYL', 'C2', '二中', 2, 0, 2, null, '0'), "
                      "(1, '数据库原理', 'SJKYL', 'C3', '三中', 0, 0, 0, null, '0'), "
                      "(1, '数据库原理', 'SJKYL', 'C3', '三中', 1, 0, 1, null, '4')"));
    receipt("J1", 4);
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (1, 2, '02', 6)"));

    OpenListFilter f;
    f.defaultLib = 1;  // nothing of the title in warehouse 1
    auto listed = [&](const OpenListFilter& filter) {
      const AllotmentQuery q = openSubscriptionsQuery(filter);
      return scalar("select string_agg(client_no || ':' || number4 || ':' || lib, ',') from (" + q.sql + ") x", q.params)
          .toString();
    };
    QCOMPARE(listed(f), QString());
    f.defaultLib = 2;
    QCOMPARE(listed(f), QString("C1:3:10,C2:2:10"));
    f.title = "SJK";  // initials
    QCOMPARE(listed(f), QString("C1:3:10,C2:2:10"));
    f.title = "算法";  // a title
    QCOMPARE(listed(f), QString());
    QCOMPARE(receivedQty(1), 4LL);

    TFPubPurOrderFF dlg;
    dlg.SetLine("9787111111111", "数据库原理", "20", 1, 4);
    QCOMPARE(dlg.Rows()->rowCount(), 2);
    QCOMPARE(dlg.edtLeft->text(), QString("0"));  // 4 received, 5 subscribed
    QCOMPARE(dlg.btnAllotClick(), 2);
    QCOMPARE(ui_->last(), QString("操作已成!"));
    // every state listed: a delivered row is not allotted a second time
    dlg.chkAll->setChecked(true);
    QCOMPARE(dlg.Rows()->rowCount(), 3);
    QCOMPARE(dlg.btnAllotClick(), 2);
    QCOMPARE(ui_->last(), QString("操作已成!已发货的1条没有重新分发。"));
    QCOMPARE(scalar("select string_agg(client_no || ':' || flag_up, ',' order by self_addid) from pub_salorder_bookid")
                 .toString(),
             QString("C1:1,C2:1,C3:0,C3:4"));
    // the allotted rows of a customer at the register's price, else the book's
    const QList<AllottedRow> c2 = allottedRows("c2");
    QCOMPARE(c2.size(), 1);
    QCOMPARE(c2[0].price.toString(2), QString("20.00"));
    QCOMPARE(allottedRows("C1").at(0).price.toString(2), QString("8.00"));
  }

  // The clerk's road through the window: list the receipt's lines, open the
  // dialog, double-click an order line, answer the quantity, create the out
  // bill. A list made for receipts is cleared when the kind changes.
  void distributionThroughTheWindow() {
    receipt("J1", 10);
    TF_PubpurDistribute w;
    w.show();
    ui_->clear();
    QVERIFY(!w.btnDistributeClick());
    QCOMPARE(ui_->texts, QStringList{"请选择明细查询!"});
    // a label shows only with its box
    w.PageControl1->setCurrentIndex(0);
    QVERIFY(!w.lblISBN->isVisible() && !w.lblBookName->isVisible() && w.lblResNo->isVisible());
    w.PageControl1->setCurrentIndex(1);
    QVERIFY(w.lblISBN->isVisible() && w.lblBookName->isVisible() && !w.lblAccNo->isVisible());
    w.cbxlibno->setCurrentText("2");  // the receipt's warehouse
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.LineModel()->rowCount(), 1);
    QVERIFY(w.btnDistributeClick());
    TF_pubPurDistribute1* d = w.Dialog();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->Orders()->rowCount(), 3);
    // the first order line is chosen and proposes what it awaits
    QCOMPARE(d->edtNumber->text(), QString::number(d->Orders()->record(0).value("notarrived").toLongLong()));
    QVERIFY(d->edtNumber->text().toLongLong() > 0);
    // D2 (C2, 3 ordered): the proposal is what it awaits; the clerk types 2
    int row = -1;
    for (int r = 0; r < d->Orders()->rowCount(); ++r)
      if (d->Orders()->record(r).value("order_no").toString() == "D2") row = r;
    QVERIFY(row >= 0);
    ui_->clear();
    ui_->pushText("2");
    d->AskQuantity(row);
    QCOMPARE(ui_->texts, QStringList{"选中的记录进行分发"});
    QCOMPARE(d->edtNumber->text(), QString("2"));
    QVERIFY(d->btnCreateClick());
    QVERIFY(ui_->last().startsWith("新增出库单成功!出库单号CK_"));
    QCOMPARE(distributed("J1"), 2);
    QCOMPARE(orderLine("D2"), QString("2/2/J1"));
    // the finished mark hides the line unless asked for
    ui_->clear();
    QVERIFY(w.btnFinishClick());
    QCOMPARE(ui_->texts, QStringList{"操作已完成!"});
    QCOMPARE(w.LineModel()->rowCount(), 0);
    w.chkShowFinished->setChecked(true);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.LineModel()->record(0).value("fint3").toInt(), 2);
    // out bills chosen: the receipt lines listed before are gone
    w.RadioKind->button(1)->click();
    QCOMPARE(w.LineModel()->rowCount(), 0);
    ui_->clear();
    QVERIFY(!w.btnDistributeClick());
    QCOMPARE(ui_->texts, QStringList{"请选择明细查询!"});
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.LineModel()->rowCount(), 1);
    // out-bill lines are not distributed again
    ui_->clear();
    QVERIFY(!w.btnDistributeClick());
    QCOMPARE(ui_->texts, QStringList{"只有进货单明细才能分发，请选择进货单查询!"});
  }

  // 显示未分发表: a restore keeps the conditions typed; the list prints as
  // the distribution list with the received and left quantities.
  void openListPrints() {
    QVERIFY(db_->exec("insert into pub_salorder_bookid (book_id, book_name, name_jp, client_no, client_name, number4, "
                      "flag_up) values (1, '数据库原理', 'SJKYL', 'C1', '一中', 3, '0'), "
                      "(1, '数据库原理', 'SJKYL', 'C2', '二中', 2, '0')"));
    receipt("J1", 7);
    AppState().DefaultLibNo = "2";
    TFPubPurOrderFF1 w;
    w.show();
    const int classes = w.cbxClass->count();
    w.edtTitle->setText("SJK");
    w.showMinimized();
    w.showNormal();
    QCOMPARE(w.edtTitle->text(), QString("SJK"));
    QCOMPARE(w.cbxClass->count(), classes);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.Rows()->rowCount(), 2);
    QCOMPARE(w.edtReceived->text(), QString("7"));
    QCOMPARE(w.edtLeft->text(), QString("2"));
    const QString pdf = documents::templateFolder() + "/../list.pdf";
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      return e.exportPdf(pdf, &err) ? platform::PrintResult::Printed : platform::PrintResult::Failed;
    });
    QVERIFY(w.btnPrintClick());
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains("预订分发表") && text.contains("本次进货数量：7") && text.contains("未发数量：2") &&
                 text.contains("二中"),
             qPrintable(text));

    // the receipt's allotment dialog prints the same list of its own rows
    TFPubPurOrderFF dlg;
    dlg.SetLine("9787111111111", "数据库原理", "20", 1, 4);
    QVERIFY(dlg.btnPrint->isEnabled());
    QFile::remove(pdf);
    dlg.btnPrint->click();
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString dlgText = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(dlgText.contains("预订分发表") && dlgText.contains("本次进货数量：4") && dlgText.contains("一中"),
             qPrintable(dlgText));
  }
};

QTEST_MAIN(TstDistribution)
#include "tst_distribution.moc"
