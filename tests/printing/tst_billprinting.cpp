#include <QProcess>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "documents/INV_BillInFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/ZipEntry.h"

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
  // The text pdftotext reads from a PDF, as it is (no folding of look-alike
  // characters: a search in a PDF reader finds exactly this).
  static QString pdfText(const QString& pdf, const char* mode = "-layout") {
    QProcess p;
    p.start("pdftotext", {mode, pdf, "-"});
    if (!p.waitForFinished()) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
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
    const QString text = pdfText(pdf);
    for (const QString& part : {billNo_, QString("文华书店其他入库单"), QString("数据库原理"), QString("算法"),
                                QString("9787111111111"), QString("26.25"), QString("6.66"), QString("32.91"),
                                QString("57.50"), QString("新华书店"), QString("地址：解放路1号"),
                                QString("电话：0571-1234567")})
      QVERIFY2(text.contains(part), qPrintable(part + " missing in:\n" + text));
    QCOMPARE(ui_->count(), 0);
    // the letterhead is the shop's record as it is now (the department
    // window closes the shop row when it saves)
    QVERIFY(db_->exec("update bas_department set address = '中山路8号', phone = '010-7654321' where store_no = '01'"));
    DM().Qry_company()->close();
    w_->acPrint->trigger();
    const QString again = pdfText(pdf);
    QVERIFY2(again.contains("地址：中山路8号") && again.contains("电话：010-7654321"), qPrintable(again));
    QVERIFY(!again.contains("解放路1号"));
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
    const QString text = pdfText(pdf, "-raw");
    // the line's list and net amount, and the totals
    QVERIFY2(text.count("12345678.90") >= 4, qPrintable(text));
    QVERIFY2(text.contains("1234567.89"), qPrintable(text));
    QVERIFY2(text.contains(title.left(8) ) && text.contains(QChar(0x2026)), qPrintable(text));
    QVERIFY(!text.contains(title));
  }

  // Each character of a PDF reads back as the one drawn: the CJK face maps
  // the Kangxi radicals to the glyphs of 文, 日, 方, 户, 大, 页, 欠, 行, 比,
  // 目, and a PDF whose text took the radicals would not be found by a
  // search for "文华书店" or "尚欠".
  void pdfTextIsTheTextDrawn() {
    const QStringList lines = {"文华书店 尚欠 日方户大页欠行比目", "文日方户大页欠行比目一二人口", "12345.67 ISBN 978"};
    QFile f(home_.path() + "/plain.rmf");
    QVERIFY(f.open(QIODevice::WriteOnly));
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\" name=\"plain\">"
                  "<page size=\"A4\" orientation=\"portrait\" left=\"10\" top=\"10\" right=\"10\" bottom=\"10\"/>"
                  "<band type=\"title\" height=\"40\">";
    for (int i = 0; i < lines.size(); ++i)
      xml += QString("<text x=\"0\" y=\"%1\" w=\"190\" h=\"8\"%2>%3</text>")
                 .arg(i * 10)
                 .arg(i == 1 ? " bold=\"1\"" : "")
                 .arg(lines[i]);
    xml += "</band></report>\n";
    f.write(xml.toUtf8());
    f.close();
    platform::ReportEngine e;
    QString err;
    QVERIFY2(e.loadTemplate(home_.path(), "plain", &err), qPrintable(err));
    const QString pdf = home_.path() + "/plain.pdf";
    QVERIFY2(e.exportPdf(pdf, &err), qPrintable(err));
    QStringList got = pdfText(pdf, "-raw").split('\n', Qt::SkipEmptyParts);
    for (QString& l : got) l = l.trimmed();
    got.removeAll(QString("\f"));
    got.removeAll(QString());
    QCOMPARE(got, lines);
  }

  // 单据明细导出到Excel: amounts, prices, discounts and quantities are number
  // cells (a SUM adds them), in the grid's decimals and widths; the ISBN
  // stays text. The same lines as comma-separated text keep the grid's
  // decimals.
  void billLinesExportAsNumbers() {
    const QString base = home_.path() + "/lines";
    ui_->pushText(base + ".xlsx");
    QVERIFY(w_->acBillOutExcelExecute());
    QCOMPARE(ui_->last(), QString("导出成功！"));
    platform::SheetData sheet;
    QString err;
    QVERIFY2(platform::readWorkbookSheet(base + ".xlsx", QString(), sheet, &err), qPrintable(err));
    platform::SheetTable t(sheet);
    QCOMPARE(t.value(0, "ISBN"), QVariant(QString("9787111111111")));
    QCOMPARE(t.value(0, "定价"), QVariant(12.5));
    QCOMPARE(t.value(0, "数量"), QVariant(3.0));
    QCOMPARE(t.value(0, "折扣"), QVariant(0.7));
    QCOMPARE(t.value(0, "码洋"), QVariant(37.5));
    QCOMPARE(t.value(0, "实洋"), QVariant(26.25));
    QCOMPARE(t.value(1, "实洋"), QVariant(6.66));
    QCOMPARE(t.value(0, "进货价"), QVariant(8.75));
    // the cells themselves: numbers, not texts that look like numbers
    for (const char* caption : {"序号", "定价", "数量", "折扣", "码洋", "实洋", "进货价"})
      QVERIFY2(t.value(0, caption).typeId() == QMetaType::Double, caption);
    QCOMPARE(t.value(0, "ISBN").typeId(), QMetaType::QString);
    const QByteArray styles = zipEntry(base + ".xlsx", "xl/styles.xml");
    QVERIFY2(styles.contains("formatCode=\"0.00\""), styles.constData());
    const QByteArray xml = zipEntry(base + ".xlsx", "xl/worksheets/sheet1.xml");
    QVERIFY2(xml.contains("<col min=\"2\" max=\"2\" width="), xml.left(800).constData());

    ui_->pushText(base + ".csv");
    QVERIFY(w_->acBillOutExcelExecute());
    QFile csv(base + ".csv");
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QVERIFY2(text.contains("9787111111111,数据库原理,"), qPrintable(text));
    QVERIFY2(text.contains(",12.50,3,0.7,37.50,26.25,8.75"), qPrintable(text));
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
