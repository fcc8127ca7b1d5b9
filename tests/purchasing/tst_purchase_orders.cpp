// Purchase orders and what hangs on them: the order window, the receipt
// converted from an order (outstanding lines only, written off at save,
// taken back when the receipt line goes), two clerks converting one order,
// the source-bill picker, and the batch audit of a mixed list.
#include <QProcess>
#include <QSqlRecord>
#include <QFileInfo>
#include <QtTest>

#include "documents/BillAudit.h"
#include "documents/BillLineFiles.h"
#include "documents/BillPrinting.h"
#include "documents/PubAuditBill.h"
#include "documents/PubOrderSel.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PUR_OrderFrm.h"
#include "purchasing/PubOrderPurSH.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/ZipEntry.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

class TstPurchaseOrders : public BillTestBase {
  Q_OBJECT

  int received(const QString& order, int book) {
    return db_->scalar("select inqty from pur_orderdetail where order_no = ? and book_id = ?", {order, book}).toInt();
  }
  // A new receipt from S1 in window `w`.
  static void startReceipt(TPUR_LoadingFrm& w) {
    w.show();
    startBill(w, "S1");
  }
  // An order for S1: book 1 × 5, book 2 × 3.
  QString saveOrder() {
    TPUR_OrderFrm w;
    w.show();
    w.acInsert->trigger();
    if (w.BillState() != EditState::Insert) return {};
    setBillParty(w, "S1");
    if (!w.AddBookLine(1, 5) || !w.AddBookLine(2, 3)) return {};
    w.Document()->setLineValue(0, "NUMBER", 5);
    w.Document()->setLineValue(1, "NUMBER", 3);
    return saveBillNo(w);
  }

 private Q_SLOTS:
  void initTestCase() { startSuite(); }
  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01') on conflict do nothing"));
    logInAdmin();
    if (!isFormRegistered("TFPubOrderSel"))
      registerForm("TFPubOrderSel", [](QWidget* o) { return new TFPubOrderSel(o); });
  }
  void cleanup() { endCase(); }

  void orderWindowSavesAndRefusesUnknownSupplier() {
    TPUR_OrderFrm w;
    w.show();
    w.acStat1->setEnabled(true);
    w.StatisticsClick("ANALY_BOOK", "TFAnalyBook1");
    QCOMPARE(ui_->last(), QString("此功能需在编辑状态操作！"));
    w.acInsert->trigger();
    w.wwDBProvide->setText("NOPE");
    QVERIFY(w.AddBookLine(1, 2));
    QVERIFY(!w.acSaveExecute());
    QCOMPARE(ui_->last(), QString("--无此供应商代码--"));
    QCOMPARE(w.BillState(), EditState::Insert);
    setBillParty(w, "S1");
    QVERIFY(w.acSaveExecute());
    QCOMPARE(db_->scalar("select client_id || '/' || count(*)::text || '/' || sum(d.inqty)::text "
                         "from pur_ordermaster m join pur_orderdetail d using (order_no) where order_no = ? "
                         "group by client_id",
                         {w.CurBillNo})
                 .toString(),
             QString("S1/1/0"));
    // an order moves no stock
    QCOMPARE(db_->scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = 1").toInt(), 0);
  }

  void receiptFromOrderWritesOffOnceAndGivesBack() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    // book 2 already fully received: the conversion leaves it out
    QVERIFY(db_->exec("update pur_orderdetail set inqty = 3 where order_no = ? and book_id = 2", {order}));

    TPUR_LoadingFrm w;
    w.show();
    // through the real picker: the order found by its number, 确定
    whenModal<TFPubOrderSel>([order](TFPubOrderSel* d) {
      d->edtOrderNo->setText(order);
      QVERIFY(d->Query());
      d->btnOK->click();
    });
    w.acCopyBill->setEnabled(true);
    w.acCopyBill->trigger();
    QCOMPARE(w.BillState(), EditState::Insert);
    QCOMPARE(w.Document()->lineCount(), 1);
    QCOMPARE(w.Document()->lineValue(0, "NUMBER").toInt(), 5);
    QCOMPARE(w.Document()->lineValue(0, "FSTR1").toString(), order);
    QCOMPARE(w.Document()->header().str("CLIENT_ID"), QString("S1"));
    QCOMPARE(w.Document()->header().str("PURNO"), QString(order));
    // nothing written before the save
    QCOMPARE(received(order, 1), 0);
    QVERIFY(w.acSaveExecute());
    const QString receipt = w.CurBillNo;
    QCOMPARE(received(order, 1), 5);
    // editing and saving again does not write the order off a second time
    w.acEdit->trigger();
    QCOMPARE(w.BillState(), EditState::Modify);
    QVERIFY(w.acSaveExecute());
    QCOMPARE(received(order, 1), 5);
    // the line's quantity lowered: the order follows
    w.acEdit->trigger();
    QVERIFY(w.Document()->setLineValue(0, "NUMBER", 2));
    QVERIFY(w.acSaveExecute());
    QCOMPARE(received(order, 1), 2);
    // the receipt deleted: the order is outstanding again
    QVERIFY(db_->exec("delete from pur_loaddetail where order_no = ?", {receipt}));
    QVERIFY(db_->exec("delete from pur_loadmaster where order_no = ?", {receipt}));
    QCOMPARE(received(order, 1), 0);
  }

  void twoClerksTakeTheOutstandingQuantityOnce() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    auto first = std::make_unique<TPUR_LoadingFrm>();
    first->show();
    QVERIFY(first->ConvertFromOrder(order));
    // a second workstation converts the same order before the first saves
    auto second = std::make_unique<TPUR_LoadingFrm>();
    second->show();
    QVERIFY(second->ConvertFromOrder(order));
    QCOMPARE(second->Document()->lineCount(), 2);
    QVERIFY(first->acSaveExecute());
    QCOMPARE(received(order, 1), 5);
    QCOMPARE(received(order, 2), 3);
    ui_->clear();
    QVERIFY(!second->acSaveExecute());
    QVERIFY2(ui_->texts.join('|').contains("已由其他进货单收货"), qPrintable(ui_->texts.join('|')));
    QCOMPARE(second->BillState(), EditState::Insert);
    QCOMPARE(received(order, 1), 5);
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster where purno = ?", {order}).toInt(), 1);
    // converting again now offers nothing outstanding
    second->asCancelDS->trigger();
    QVERIFY(second->ConvertFromOrder(order));
    QCOMPARE(second->Document()->lineCount(), 0);
  }

  void pickerCloseBoxCancelsAndListsByConditions() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    AppState().SelOrderNo = "OLD";
    TPUR_LoadingFrm w;
    w.show();
    whenModal<TFPubOrderSel>([](TFPubOrderSel* d) {
      QVERIFY(d->Query());
      QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
      d->close();  // the title bar's close box
    });
    w.acCopyBill->setEnabled(true);
    w.acCopyBill->trigger();
    QCOMPARE(AppState().SelOrderNo, QString());
    QCOMPARE(w.BillState(), EditState::Browse);
    // the conditions: another supplier, a fragment that matches nothing
    SourceBillFilter f;
    f.tag = 0;
    f.party = "S9";
    QVERIFY(sourceBillQuery(f).sql.contains("client_id = ?"));
    TFPubOrderSel d;
    d.SetTag(0);
    d.edtOrderNo->setText("%");
    QVERIFY(d.Query());
    QCOMPARE(d.DBGrid1->model()->rowCount(), 0);
    d.edtOrderNo->setText(order.right(3));
    d.FromDateCheck->setChecked(false);
    d.ToDateCheck->setChecked(false);
    QVERIFY(d.Query());
    QCOMPARE(d.DBGrid1->model()->rowCount(), 1);
  }

  void writeOffOffersAfterATypedLine() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id) values ('C1', 'S1')"));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, book_id, number, inqty) values ('C1', 1, 1, 4, 0)"));
    TPUR_LoadingFrm w;
    w.show();
    startBill(w, "S1");
    // the purchase order: its open line offered, the line's quantity kept
    whenModal<TF_puborder_logoffpur>([](TF_puborder_logoffpur* d) {
      QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
      QCOMPARE(d->edtQty->text(), QString("3"));
      d->btnOK->click();
    });
    // the customer order: 3 of the 4 written off, prompt prefilled with 3
    ui_->pushText("3");
    whenModal<TF_puborder_logoffpur_sal>([](TF_puborder_logoffpur_sal* d) {
      QVERIFY(d->btnWriteOffClick());
      d->btnOK->click();
    });
    QVERIFY(w.AddBookLine(1, 3));
    QCOMPARE(w.Document()->lineValue(0, "FSTR1").toString(), order);
    QCOMPARE(w.Document()->lineValue(0, "NUMBER").toInt(), 3);
    // nothing written before the save
    QCOMPARE(db_->scalar("select inqty from sal_orderdetail where order_no = 'C1'").toInt(), 0);
    QVERIFY(w.acSaveExecute());
    QCOMPARE(received(order, 1), 3);
    QCOMPARE(db_->scalar("select inqty::text || '/' || purno from sal_orderdetail where order_no = 'C1'").toString(),
             QString("3/") + w.CurBillNo);
    // a second line whose customer-order dialog is cancelled writes nothing
    startBill(w, "S1");
    whenModal<TF_puborder_logoffpur>([](TF_puborder_logoffpur* d) { d->btnCancel->click(); });
    ui_->pushText("1");
    whenModal<TF_puborder_logoffpur_sal>([](TF_puborder_logoffpur_sal* d) {
      QVERIFY(d->btnWriteOffClick());
      d->btnCancel->click();
    });
    QVERIFY(w.AddBookLine(1, 1));
    QCOMPARE(w.Document()->lineValue(0, "FSTR1").toString(), QString());
    QVERIFY(w.acSaveExecute());
    QCOMPARE(db_->scalar("select inqty from sal_orderdetail where order_no = 'C1'").toInt(), 3);
    QCOMPARE(received(order, 1), 3);
  }

  // At site 2 a receipt writes off this site's customer orders only: site
  // 1's order is not offered (its lines are written at site 1 and would not
  // travel back from here), and any other writer is refused by the
  // database, naming the order.
  void anotherSitesCustomerOrderIsNotWrittenOff() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', '20000000') "
                      "on conflict (key1) do update set value1 = excluded.value1"));
    AppState().StoreNo1 = "20000000";
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id, store_no1) values "
                      "('C1', 'S1', '10000000'), ('C2', 'S1', '20000000')"));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, book_id, number, inqty) values "
                      "('C1', 1, 1, 4, 0), ('C2', 1, 1, 2, 0)"));
    TPUR_LoadingFrm w;
    w.show();
    startBill(w, "S1");
    ui_->pushText("2");
    int offered = -1;
    whenModal<TF_puborder_logoffpur_sal>([&offered](TF_puborder_logoffpur_sal* d) {
      offered = d->DBGrid1->model()->rowCount();
      QVERIFY(d->btnWriteOffClick());
      d->btnOK->click();
    });
    QVERIFY(w.AddBookLine(1, 3));
    QCOMPARE(offered, 1);
    QVERIFY(w.acSaveExecute());
    QCOMPARE(db_->scalar("select string_agg(order_no || ' ' || inqty, ',' order by order_no) from sal_orderdetail")
                 .toString(),
             QString("C1 0,C2 2"));
    ui_->clear();
    TbtAdoQuery q(zandor::db::main());
    QVERIFY(!q.RunSQLMsg("update sal_orderdetail set inqty = 1 where order_no = 'C1'"));
    QCOMPARE(ui_->texts, QStringList{"收订单C1是其他门店的资料，只能在其所属门店修改。"});
  }

  void deletedReceiptLineGivesBackCustomerWriteOffs_data() {
    QTest::addColumn<int>("writtenOff");
    QTest::addColumn<int>("lineQty");
    QTest::addColumn<int>("left");
    QTest::newRow("5 less 3") << 5 << 3 << 2;
    QTest::newRow("5 less 10") << 5 << 10 << 0;
    QTest::newRow("10 less 9") << 10 << 9 << 1;
  }
  void deletedReceiptLineGivesBackCustomerWriteOffs() {
    QFETCH(int, writtenOff);
    QFETCH(int, lineQty);
    QFETCH(int, left);
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('ordernohint', '1') "
                      "on conflict (key1) do update set value1 = '1'"));
    TPUR_LoadingFrm w;
    w.show();
    startBill(w, "S1");
    QVERIFY(w.AddBookLine(1, lineQty));
    QVERIFY(w.AddBookLine(2, 1));
    w.Document()->setLineValue(0, "NUMBER", lineQty);
    QVERIFY(w.acSaveExecute());
    const QString receipt = w.CurBillNo;
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id) values ('C1', 'S1')"));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, book_id, number, inqty, purno) "
                      "values ('C1', 1, 1, 20, ?, ?), ('C1', 2, 2, 20, 1, ?)",
                      {writtenOff, receipt, receipt}));
    auto inqty = [this](int book) {
      return db_->scalar("select inqty from sal_orderdetail where order_no = 'C1' and book_id = ?", {book}).toInt();
    };
    auto deleteBookOne = [&w] {
      w.acEdit->trigger();
      w.DBGridEh1->setCurrentIndex(w.Document()->index(0, 0));
      w.BtnDelMemoClick();
    };
    // deleted and cancelled: nothing given back
    ui_->pushButton(BtnYes);
    deleteBookOne();
    ui_->pushButton(BtnYes);
    w.asCancelDS->trigger();
    QCOMPARE(inqty(1), writtenOff);
    ui_->pushButton(BtnYes);
    deleteBookOne();
    QCOMPARE(w.Document()->lineCount(), 1);
    QVERIFY(w.acSaveExecute());
    QCOMPARE(inqty(1), left);
    QCOMPARE(inqty(2), 1);
  }

  void receiptStatusFiltersShowsRemarksAndExports() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('K1', '王府', 1) on conflict do nothing"));
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id, order_date) values "
                      "('C1', 'K1', now() - interval '10 days'), ('C2', 'K1', now() - interval '300 days')"));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, book_id, number, dremark) values "
                      "('C1', 1, 1, 2, '加急'), ('C2', 1, 1, 1, '旧单')"));
    TPUR_LoadingFrm w;
    startReceipt(w);
    TF_PubOrder_PurSH sh;
    sh.SetReceiptWindow(&w);
    QCOMPARE(sh.Model()->rowCount(), 2);
    // the title filter keeps one row; its memo lists the recent customer order only
    sh.edtBookName->setText("数据");
    QVERIFY(sh.Query("S1"));
    QCOMPARE(sh.Model()->rowCount(), 1);
    const QString recent = QString("加急*%1*王府。").arg(QDate::currentDate().addDays(-10).toString("yyyy/MM/dd"));
    QCOMPARE(sh.Memo1->toPlainText(), recent);
    sh.cbxAllYears->setChecked(true);
    QVERIFY(sh.Query("S1"));
    QVERIFY(sh.Memo1->toPlainText().startsWith("旧单*"));
    QVERIFY(sh.Memo1->toPlainText().endsWith(recent));
    // a price that is no number is refused; a publisher filter matches by containment
    sh.edtBookName->clear();
    sh.edtPrice->setText("x");
    QVERIFY(!sh.Query("S1"));
    QCOMPARE(ui_->last(), QString("请输入数字！"));
    sh.edtPrice->setText("10");
    sh.edtPublish->setText("清");
    QVERIFY(sh.Query("S1"));
    QCOMPARE(sh.Model()->rowCount(), 1);
    QCOMPARE(sh.Model()->record(0).value("book_id").toInt(), 2);
    // 输出excel: the chosen name followed by the supplier's code and name
    ui_->pushText(home_.path() + "/发货情况.xlsx");
    QVERIFY(sh.btnExportClick());
    QVERIFY(QFile::exists(home_.path() + "/发货情况S1新华书店.xlsx"));
    QCOMPARE(ui_->last(), QString("导出成功！"));
  }

  void receiptStatusAddsOrderedQuantities() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    QVERIFY(db_->exec("update pur_orderdetail set inqty = 1 where order_no = ? and book_id = 2", {order}));
    // book 1: 5 outstanding, stock 0 → taken by 自动; book 2: 2 outstanding, stock 5 → skipped
    QVERIFY(db_->exec("delete from inv_libup where book_id = 2"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (2, 1, '01', 5)"));
    TPUR_LoadingFrm w;
    startReceipt(w);
    TF_PubOrder_PurSH sh;
    sh.SetReceiptWindow(&w);
    QCOMPARE(sh.Model()->rowCount(), 2);
    QCOMPARE(sh.btnAutoClick(), 1);
    QCOMPARE(w.Document()->lineCount(), 1);
    QCOMPARE(w.Document()->lineValue(0, "BOOK_ID").toInt(), 1);
    QCOMPARE(w.Document()->lineValue(0, "FSTR1").toString(), order);
    // the ordered quantity, also where part was received
    QCOMPARE(sh.AddRows({1}), 1);
    QCOMPARE(w.Document()->lineValue(1, "NUMBER").toInt(), 3);
    QCOMPARE(ui_->texts, QStringList());
  }

  void batchAuditAuditsOnlyUnaudited() {
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, faudit_flag, order_date) values "
                      "('A1', 'L', 'S1', 0, getdate()), ('A2', 'L', 'S1', 1, getdate()), "
                      "('A3', 'L', 'S1', 2, getdate()), ('A4', 'R', 'S1', 0, getdate())"));
    TF_PubAuditBill w;
    w.show();
    w.SetKind(0);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.ListedBills(), (QStringList{"A1", "A2", "A3"}));
    QCOMPARE(w.btnAuditClick(), 1);
    QCOMPARE(db_->scalar("select string_agg(order_no || ':' || faudit_flag::text, ',' order by order_no) "
                         "from pur_loadmaster")
                 .toString(),
             QString("A1:1,A2:1,A3:2,A4:0"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '审核采购单'").toInt(), 1);
    QCOMPARE(db_->scalar("select faudit_name from pur_loadmaster where order_no = 'A1'").toString(), QString("管理员"));
    // 未审 now lists nothing of this kind
    w.cbxAudited->setCurrentIndex(0);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.ListedBills(), QStringList());
  }

  void archivingOnlyForTheConfiguredAdministrator() {
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, order_date) values "
                      "('B1', 'L', 'S1', getdate()), ('B2', 'L', 'S1', getdate())"));
    QVERIFY(!MayArchive("01", "管理员"));
    QVERIFY(MayArchive("01", "raz"));
    QVERIFY(!MayArchive("02", "raz"));
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('archive_operator_name', '管理员')"));
    QVERIFY(MayArchive("01", "管理员"));
    TF_PubAuditBill w;
    w.show();
    QVERIFY(w.btnCab->isVisible());
    w.SetKind(8);  // 批,批退: nothing to archive
    QCOMPARE(ArchiveBills(8, {"B1"}, "管理员"), 0);
    w.SetKind(0);
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.btnCabClick(), 2);
    QCOMPARE(db_->scalar("select string_agg(ctype, '' order by order_no) from pur_loadmaster").toString(),
             QString("00"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '数据压缩屏蔽'").toInt(), 1);
  }

  // A source line the new bill does not take is named, not dropped silently.
  void conversionNamesTheLinesLeftOut() {
    // a customer order of which one line's book is no longer in the catalogue
    QVERIFY(db_->exec("insert into sal_ordermaster (order_no, client_id, order_date) values ('SO1', 'S1', getdate())"));
    // (a state left from before: the rules refuse such a line today)
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into sal_orderdetail (order_no, seq_no, book_id, number, price, discount) values "
                      "('SO1', 1, 1, 5, 12.5, 1), ('SO1', 2, 99, 3, 12.5, 1)"));
    QVERIFY(db_->exec("select en_tr()"));
    TPUR_OrderFrm w;
    w.show();
    ui_->clear();
    QVERIFY(ConvertSourceBillNo(w, conversion::kCustomerOrderToPurchaseOrder, "SO1"));
    QCOMPARE(w.Document()->lineCount(), 1);
    QCOMPARE(ui_->texts, (QStringList{"以下1条明细没有转入新单据：\n99", "请更换供应商!"}));
  }

  // The order's print commands find their templates and print its fields.
  void printedToPdf() {
    SetupPrinting();
    QVERIFY(db_->exec("update bas_bookinfo set client_id = 'S9' where book_id = 1"));
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    TPUR_OrderFrm w;
    w.show();
    w.CurBillNo = order;
    w.OpenBill();
    const QString pdf = home_.path() + "/order.pdf";
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      return e.exportPdf(pdf, &err) ? platform::PrintResult::Printed : platform::PrintResult::Failed;
    });
    auto printed = [&pdf] {
      QProcess p;
      p.start("pdftotext", {"-layout", pdf, "-"});
      p.waitForFinished();
      return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    };
    for (QAction* a : {w.acPrint, w.acPrintSupplier}) {
      QFile::remove(pdf);
      a->trigger();
      const QString text = printed();
      for (const QString& part : {QString("采购报订单"), order, QString("S1"), QString("数据库原理"),
                                  QString("9787111111111"), QString("算法")})
        QVERIFY2(text.contains(part), qPrintable(part + " missing in:\n" + text));
      QCOMPARE(text.contains("S9"), a == w.acPrintSupplier);
    }
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(db_->scalar("select print_num from pur_ordermaster where order_no = ?", {order}).toInt(), 2);
    setReportOutput(nullptr);
  }

  // The order's print menu carries the line exports the returns' menus do;
  // each writes its file from the order shown.
  void printMenuExportsTheLines() {
    const QString order = saveOrder();
    QVERIFY(!order.isEmpty());
    TPUR_OrderFrm w;
    w.show();
    w.CurBillNo = order;
    w.OpenBill();
    QStringList menu;
    for (QAction* a : w.PrintMenu->actions())
      if (a->isVisible() && !a->isSeparator()) menu << a->text();
    QCOMPARE(menu, (QStringList{"标准单据预览", "含供应商格式(辅助退货)", "Zandor接口导出", "单据明细导出到Excel"}));
    const QString ddt = home_.path() + "/order.ddt";
    const QString xlsx = home_.path() + "/order.xlsx";
    ui_->clear();
    for (QAction* a : w.PrintMenu->actions()) {
      if (a->text() == "Zandor接口导出") {
        ui_->pushText(ddt);
        a->trigger();
      } else if (a->text() == "单据明细导出到Excel") {
        ui_->pushText(xlsx);
        a->trigger();
      }
    }
    QCOMPARE(ui_->texts.filter("恭喜您!数据导出成功!").size(), 1);
    // the exchange file reads back as the order's lines
    QList<FileLine> back;
    QString error;
    QVERIFY2(readDdtLines(ddt, back, &error), qPrintable(error));
    QStringList ddtLines;
    for (const FileLine& l : back)
      ddtLines << QStringList{l.values.str("ISBN"), l.values.str("BOOK_NAME"), l.values.str("NUMBER"),
                              l.values.dec("PRICE").toString(2)}
                      .join('/');
    QCOMPARE(ddtLines.join(';'), QString("9787111111111/数据库原理/5/12.50;9787222222222/算法/3/10.00"));
    // the workbook holds the grid: ISBNs as text, quantities and amounts as numbers
    platform::SheetData data;
    QVERIFY2(platform::readWorkbookSheet(xlsx, QString(), data, &error), qPrintable(error));
    const platform::SheetTable t(data);
    QCOMPARE(t.rowCount(), 2);
    QStringList cells;
    for (int r = 0; r < t.rowCount(); ++r)
      for (const QString caption : {"条码", "商品名称", "价格", "报订数量", "金额"}) {
        const QVariant v = t.value(r, caption);
        cells << QString(v.metaType().id() == QMetaType::Double ? "n:" : "t:") + platform::cellText(v);
      }
    QCOMPARE(cells.join(' '), QString("t:9787111111111 t:数据库原理 n:12.5 n:5 n:62.5 "
                                      "t:9787222222222 t:算法 n:10 n:3 n:30"));
    QVERIFY(zipEntry(xlsx, "xl/styles.xml").contains("formatCode=\"0.00\""));
  }

  // A list stands for the kind it was listed with: ticking another kind
  // clears it, so neither 数据cab nor 批量审核 can take a sale for a return
  // or a retail bill for a sale; retail bills archive.
  void listActionsKeepTheListedKind() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('archive_operator_name', '管理员')"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, faudit_flag, order_date) values "
                      "('L1', 'L', 'C1', 0, getdate()), ('T1', 'T', '1', 0, getdate())"));
    auto kinds = [this] {
      return db_->scalar("select string_agg(order_no || ':' || ctype || coalesce(faudit_flag, 0)::text, ',' "
                         "order by order_no) from sal_sellmaster")
          .toString();
    };
    TF_PubAuditBill w;
    w.show();
    QVERIFY(w.btnCab->isVisible());
    struct Case {
      int listed, ticked;
    };
    // 批销 listed, 批退 ticked; 零售 listed, 批销 ticked
    for (const Case c : {Case{3, 5}, Case{9, 3}}) {
      w.RadioGroup->button(c.listed)->click();
      w.btnQuery->click();
      QCOMPARE(w.ListedBills().size(), 1);
      w.RadioGroup->button(c.ticked)->click();
      QCOMPARE(w.ListedBills(), QStringList());
      w.btnCab->click();
      w.btnAudit->click();
      QCOMPARE(kinds(), QString("L1:L0,T1:T0"));
    }
    // a number handed in under another kind is passed over by the rules too
    QCOMPARE(ArchiveBills(5, {"L1"}, "管理员"), 0);
    QCOMPARE(BatchAuditBills(11, {"L1"}, "管理员"), 0);
    QCOMPARE(kinds(), QString("L1:L0,T1:T0"));
    // the listed kind's own actions
    w.RadioGroup->button(3)->click();
    w.btnQuery->click();
    w.btnAudit->click();
    QCOMPARE(kinds(), QString("L1:L1,T1:T0"));
    w.btnCab->click();
    w.RadioGroup->button(9)->click();
    w.btnQuery->click();
    QCOMPARE(w.ListedBills(), QStringList{"T1"});
    w.btnCab->click();
    QCOMPARE(kinds(), QString("L1:21,T1:40"));
    QCOMPARE(ui_->texts, QStringList());
  }
};

QTEST_MAIN(TstPurchaseOrders)
#include "tst_purchase_orders.moc"
