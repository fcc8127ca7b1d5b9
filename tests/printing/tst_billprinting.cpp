#include <QProcess>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;
using platform::PrintResult;

namespace {
const QString kNoPrinter = "未装打印机驱动。如果需要安装打印机，请到'设置'-'打印机'中添加打印机!";
const QString kMismatch = "系统检查系统实洋与合计数有误差，不能打印，可能保存时出现了异常操作!请点修改按钮，重新保存一下!";
}  // namespace

class TstBillPrinting : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;
  QTemporaryDir home_;
  std::unique_ptr<TINV_BillInFrm> w_;
  QString billNo_;
  int outputs_ = 0;

  // A saved in bill: book 1 × 3 at 0.7, book 2 × 2 at 0.333 (net 32.91, list 57.50).
  void saveInBill() {
    w_ = std::make_unique<TINV_BillInFrm>();
    w_->show();
    w_->acInsert->trigger();
    w_->wwDBProvide->setText("S1");
    Q_EMIT w_->wwDBProvide->editingFinished();
    QVERIFY(w_->AddBookLine(1, 3));
    QVERIFY(w_->AddBookLine(2, 2));
    BillDocument* doc = w_->Document();
    QVERIFY(doc->setData(doc->index(0, 6), "0.7"));
    QVERIFY(doc->setData(doc->index(1, 6), "0.333"));
    QVERIFY(w_->acSaveExecute());
    billNo_ = w_->DBEdtBillNo->text();
    QVERIFY(billNo_.startsWith("RK_"));
  }
  int printCount() { return db_->scalar("select print_num from pur_loadmaster where order_no = ?", {billNo_}).toInt(); }
  void answer(PrintResult r) {
    setReportOutput([this, r](platform::ReportEngine&, QWidget*) {
      ++outputs_;
      return r;
    });
  }

 private Q_SLOTS:
  void initTestCase() { qputenv("ZANDOR_HOME", home_.path().toUtf8()); }

  void init() {
    resetAppState();
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    QVERIFY(db_->exec("insert into bas_department (store_no, store_name, address, phone) values "
                      "('01', '文华书店', '解放路1号', '0571-1234567') on conflict (store_no) do update set "
                      "store_name = excluded.store_name, address = excluded.address, phone = excluded.phone"));
    testContext("01");
    AppState().OperatorID = "01";
    AppState().OperatorName = "管理员";
    AppState().StoreName = "文华书店";
    AppState().LibNoFree = true;
    AppState().AppPath = home_.path() + "/";
    DM().Qry_company()->close();
    ui_ = new ScriptedResponder;
    outputs_ = 0;
    QVERIFY(QDir(templateFolder()).removeRecursively());
    QVERIFY(InstallShippedTemplates(templateFolder()) >= 5);
    saveInBill();
  }
  void cleanup() {
    setReportOutput(nullptr);
    w_.reset();
    delete ui_;
    delete db_;
  }

  void shippedTemplatesAreInstalledOnceAndKept() {
    const QString folder = templateFolder();
    for (const char* name : {"其他入库单", "其他出库单", "采购进货单1", "采购退货单", "批销业务清单1"})
      QVERIFY2(QFile::exists(folder + "/" + QString::fromUtf8(name) + ".rmf"), name);
    // a template the user changed is never overwritten
    QFile f(folder + "/其他入库单.rmf");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("changed");
    f.close();
    QCOMPARE(InstallShippedTemplates(folder), 0);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("changed"));
  }

  void templateRenderedToPdfShowsTheBill() {
    const QString pdf = home_.path() + "/bill.pdf";
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      return e.exportPdf(pdf, &err) ? PrintResult::Printed : PrintResult::Failed;
    });
    w_->acPrint->trigger();
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished());
    // the CJK font maps some characters to their compatibility forms
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    for (const QString& part : {billNo_, QString("文华书店其他入库单"), QString("数据库原理"), QString("算法"),
                                QString("9787111111111"), QString("26.25"), QString("6.66"), QString("32.91"),
                                QString("57.50"), QString("新华书店"), QString("0571-1234567")})
      QVERIFY2(text.contains(part), qPrintable(part + " missing in:\n" + text));
    QCOMPARE(ui_->count(), 0);
  }

  // Amounts of a million and more print every digit (the cell's font
  // shrinks); a title too long for its cell ends in a visible "…".
  void largeAmountsPrintEveryDigit() {
    const QString title = "计算机程序设计艺术第一卷基本算法第三版英文影印版附习题详解与参考答案合订本";
    QVERIFY(db_->exec("update bas_bookinfo set price = 1234567.89, book_name = ? where book_id = 1", {title}));
    auto w = std::make_unique<TINV_BillInFrm>();
    w->show();
    w->acInsert->trigger();
    w->wwDBProvide->setText("S1");
    Q_EMIT w->wwDBProvide->editingFinished();
    QVERIFY(w->AddBookLine(1, 10));
    BillDocument* doc = w->Document();
    QVERIFY(doc->setData(doc->index(0, 6), "1"));
    QVERIFY(w->acSaveExecute());
    const QString pdf = home_.path() + "/large.pdf";
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      return e.exportPdf(pdf, &err) ? PrintResult::Printed : PrintResult::Failed;
    });
    w->acPrint->trigger();
    QProcess p;
    p.start("pdftotext", {"-raw", pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // the line's list and net amount, and the totals
    QVERIFY2(text.count("12345678.90") >= 4, qPrintable(text));
    QVERIFY2(text.contains("1234567.89"), qPrintable(text));
    // "…" reads back as "..." once folded to its compatibility form
    QVERIFY2(text.contains(title.left(8)) && text.contains("..."), qPrintable(text));
    QVERIFY(!text.contains(title));
  }

  // Only a print a printer took counts; an empty counter counts from 0.
  void printCounterCountsRealPrintsOnly() {
    QVERIFY(db_->exec("update pur_loadmaster set print_num = null where order_no = ?", {billNo_}));
    w_->acRefresh->trigger();
    answer(PrintResult::Cancelled);
    w_->acPrint->trigger();
    QCOMPARE(printCount(), 0);
    QCOMPARE(ui_->count(), 0);

    answer(PrintResult::Failed);
    w_->acPrint->trigger();
    QCOMPARE(printCount(), 0);
    QCOMPARE(ui_->last(), kNoPrinter);
    QCOMPARE(ui_->captions.last(), QString("安装打印机"));

    answer(PrintResult::Printed);
    w_->acPrint->trigger();
    QCOMPARE(printCount(), 1);
    QCOMPARE(w_->DBText3->text(), QString("1"));
    w_->acPrint->trigger();
    QCOMPARE(printCount(), 2);
    QCOMPARE(outputs_, 4);
  }

  void missingTemplateIsAnEngineFailure() {
    answer(PrintResult::Printed);
    QVERIFY(QFile::remove(templateFolder() + "/其他入库单.rmf"));
    w_->acPrint->trigger();
    QCOMPARE(outputs_, 0);
    QCOMPARE(ui_->last(), kNoPrinter);
    QCOMPARE(printCount(), 0);
  }

  // The footer's net total against the saved one: 0.99 apart prints, more is refused.
  void savedTotalMustMatchTheLines() {
    answer(PrintResult::Printed);
    QVERIFY(db_->exec("update pur_loadmaster set money_s = 33.90 where order_no = ?", {billNo_}));
    w_->acRefresh->trigger();
    w_->acPrint->trigger();
    QCOMPARE(outputs_, 1);
    QCOMPARE(printCount(), 1);

    QVERIFY(db_->exec("update pur_loadmaster set money_s = 31.91 where order_no = ?", {billNo_}));
    w_->acRefresh->trigger();
    w_->acPrint->trigger();
    QCOMPARE(outputs_, 1);
    QCOMPARE(ui_->last(), kMismatch);
    QCOMPARE(printCount(), 1);
  }

  void incPrintCountTakesBillTablesOnly() {
    QVERIFY(!IncPrintCount("sys_operator", billNo_));
    QVERIFY(!IncPrintCount("pur_loadmaster", "RK_nothing"));
    QVERIFY(IncPrintCount("PUR_LOADMASTER", billNo_));
    QCOMPARE(printCount(), 1);
  }
};

QTEST_MAIN(TstBillPrinting)
#include "tst_billprinting.moc"
