/*
 * Takes reports from template to output: XML templates are loaded, filled from datasets, laid out
 * in pages by ReportEngine and then checked as PDF text, images, workbook cells or HTML. A
 * template and its datasets go into the engine first; the layout follows, either when a page count
 * is asked for or through layout and the preview's layOut, which can be stopped. The preview and
 * the designer ask their questions through hooks that are set for the whole program, so a test
 * installs its own and clears them when done. Barcodes, number formats and text fitting are also
 * tested directly.
 */
#include <QImage>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/report/Barcode.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportPreview.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "foundation/RootForms.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZipEntry.h"

using namespace zandor::platform;

namespace {

// Seven bands, and the tests address them by index: 0 title, 3 detail, 5 summary, 6 page footer.
// Adding a band or an object in front shifts those numbers. The page leaves 277 mm of height
// inside its margins, from which the expected page counts follow.
const char* kBillTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1" name="批销业务清单1" fontsize="10">
  <page size="A4" orientation="portrait" left="10" top="10" right="10" bottom="10"/>
  <band type="title" height="15">
    <text x="0" y="0" w="190" h="8" size="14" bold="1" align="center">[company.NAME]发书清单</text>
    <text x="0" y="8" w="100" h="6">发货单号：[header.ORDER_NO]</text>
  </band>
  <band type="columnheader" height="7">
    <text x="0" y="0" w="10" h="7">序号</text>
    <text x="12" y="0" w="100" h="7">书名</text>
    <text x="150" y="0" w="30" h="7" align="right">定价</text>
    <line x="0" y="7" w="190" h="0"/>
  </band>
  <band type="groupheader" dataset="lines" group="[lines.PUBLISH]" height="7">
    <text x="0" y="0" w="100" h="7">版别：[lines.PUBLISH]</text>
  </band>
  <band type="detail" dataset="lines" height="7">
    <text x="0" y="0" w="10" h="7">[LINE]</text>
    <text x="12" y="0" w="100" h="7">[lines.BOOK_NAME]</text>
    <text x="150" y="0" w="30" h="7" align="right">[lines.PRICE:0.00]</text>
  </band>
  <band type="groupfooter" dataset="lines" height="7">
    <text x="0" y="0" w="150" h="7">小计[COUNT(lines)]种 [SUM(lines.PRICE):0.00]</text>
  </band>
  <band type="summary" height="20">
    <text x="0" y="0" w="150" h="7">总码洋：[SUM(lines.PRICE):#,##0.00]</text>
    <barcode type="ean13" x="0" y="8" w="40" h="12">[header.ISBN]</barcode>
    <barcode type="code128" x="50" y="8" w="60" h="12">[header.ORDER_NO]</barcode>
  </band>
  <band type="pagefooter" height="8">
    <text x="0" y="0" w="190" h="8" align="center">第[PAGE]页 共[PAGES]页</text>
  </band>
</report>
)";

// Prices rise by one from 10.50. The first half of the rows has one publisher and the second half
// the other, so rows of a group stand together: 60 rows give two groups of 30.
std::shared_ptr<ReportDataset> lines(int n) {
  QVector<QVariantList> rows;
  for (int i = 0; i < n; ++i)
    rows << QVariantList{QStringLiteral("图书%1号").arg(i + 1), QStringLiteral("%1.50").arg(10 + i),
                         i < n / 2 ? QStringLiteral("商务印书馆") : QStringLiteral("中华书局")};
  return std::make_shared<TableDataset>(QStringList{QStringLiteral("BOOK_NAME"), QStringLiteral("PRICE"),
                                                    QStringLiteral("PUBLISH")},
                                        rows);
}

// The title and the summary also read a field of the list, outside the detail band. With a list
// that can be read only once, this needs the first row to be still at hand at the very end.
const char* kListTemplate = R"(<report version="1" name="清单" fontsize="10">
  <page size="A4" orientation="portrait" left="10" top="10" right="10" bottom="10"/>
  <band type="title" height="10"><text x="0" y="0" w="190" h="10">首行：[list.NAME]</text></band>
  <band type="columnheader" height="7"><text x="0" y="0" w="190" h="7">名称</text></band>
  <band type="detail" dataset="list" height="7"><text x="0" y="0" w="190" h="7">[LINE] [list.NAME]</text></band>
  <band type="summary" height="7"><text x="0" y="0" w="190" h="7">共[COUNT(list)]行 [list.NAME]</text></band>
  <band type="pagefooter" height="8"><text x="0" y="0" w="190" h="8">第[PAGE]页 共[PAGES]页</text></band>
</report>)";

// A list that can be read once, in order, like rows from a server cursor:
// it notes how far it was read and whether anything read backwards.
class OnceThroughRows : public ReportDataset {
 public:
  // The row count is known from the start, although the rows themselves may be read only forwards.
  explicit OnceThroughRows(int n) : n_(n) {}
  int rowCount() const override { return n_; }
  // compare returns 0 for equal names, so a match gives field 0 and anything else -1.
  int fieldIndex(const QString& name) const override { return name.compare(u"NAME", Qt::CaseInsensitive) ? -1 : 0; }
  // Asking again for the current row is allowed, and so is row 0 at any time; a step back to
  // another row sets the flag. After row 5, asking for 5 or 0 is fine, asking for 4 is not.
  QVariant value(int row, int) const override {
    if (row < last && row != 0) backwards = true;  // the first row stays readable
    last = std::max(last, row);
    return QStringLiteral("第%1行").arg(row + 1);
  }
  bool forwardOnly() const override { return true; }
  // Mutable because value() is const and still has to record what was asked. last is the highest
  // row index read, so a complete pass over 90 rows leaves 89.
  mutable int last = 0;
  mutable bool backwards = false;

 private:
  int n_;
};

// Goes through page(), so it works alike for pages held in memory and pages brought back from the
// page file.
QStringList itemTexts(ReportEngine& e, int page) {
  QStringList texts;
  for (const ReportItem& it : e.page(page).items) texts << it.text;
  return texts;
}

// Needs the pdftotext program at this path; without it the text is empty and the checks on it
// fail. Pages count from 1 here, unlike in the engine. Because of the folding below, expected
// texts are written with a plain colon.
QString pdfPageText(const QString& pdf, int page) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/pdftotext"),
          {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
           QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  // The PDF maps a few ideographs to the radical sharing their glyph; fold
  // those and the compatibility forms (full-width colon) to plain letters.
  QString t = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
  t.replace(QChar(0x2EDA), QChar(0x9875));  // 页
  t.replace(QChar(0x2EA0), QChar(0x6C11));  // 民
  return t;
}

// The close question of the windows (the dialog seam's yes, no, cancel).
ReportUiHooks askingHooks() {
  // Only the close question is wired up. It goes to the program's own maybeSave, where a
  // ScriptedResponder can give the queued answer; the file and message hooks stay empty.
  ReportUiHooks h;
  h.maybeSave = [](QWidget* w, const std::function<bool()>& save, const std::function<void()>& discard) {
    return zandor::maybeSave(w, save, discard);
  };
  return h;
}

// The number format a cell of a workbook's first sheet is shown with.
QString cellFormat(const QString& xlsx, const QString& ref) {
  // Follows the chain a workbook uses: the cell's s attribute is an index into the cellXfs list,
  // the entry there holds a numFmtId, and the id leads to the format text. A cell without s uses
  // entry 0.
  const QString sheet = QString::fromUtf8(zandor::test::zipEntry(xlsx, "xl/worksheets/sheet1.xml"));
  const QRegularExpressionMatch c = QRegularExpression(QStringLiteral("<c r=\"%1\"([^>]*)>").arg(ref)).match(sheet);
  if (!c.hasMatch()) return QStringLiteral("<no cell>");
  const QRegularExpressionMatch s = QRegularExpression(QStringLiteral(" s=\"(\\d+)\"")).match(c.captured(1));
  const int xf = s.hasMatch() ? s.captured(1).toInt() : 0;
  const QString styles = QString::fromUtf8(zandor::test::zipEntry(xlsx, "xl/styles.xml"));
  // Cut down to cellXfs, because the style sheet may hold other lists with xf elements, and
  // counting those would shift the index.
  const QString xfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
  auto it = QRegularExpression(QStringLiteral("<xf [^>]*numFmtId=\"(\\d+)\"")).globalMatch(xfs);
  int id = -1;
  // Counts each entry, not only the wanted one, since the position in the list is the number the
  // cell refers to.
  for (int i = 0; it.hasNext(); ++i) {
    const QRegularExpressionMatch m = it.next();
    if (i == xf) id = m.captured(1).toInt();
  }
  // Ids of built-in formats have no text of their own in the file, so the ones needed are listed
  // here; other ids are looked up among the numFmt elements.
  static const QHash<int, QString> builtIn{{0, QStringLiteral("General")}, {1, QStringLiteral("0")},
                                           {2, QStringLiteral("0.00")},    {3, QStringLiteral("#,##0")},
                                           {4, QStringLiteral("#,##0.00")}};
  if (builtIn.contains(id)) return builtIn.value(id);
  const QRegularExpressionMatch f =
      QRegularExpression(QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id)).match(styles);
  return f.hasMatch() ? f.captured(1) : QStringLiteral("<format %1>").arg(id);
}

}  // namespace

// The slots share one temporary folder, so templates and exports need names that do not clash
// between tests. Where a template is saved back, it has a file of its own.
class TstReport : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  void templateRoundTrip() {
    ReportTemplate t;
    QString err;
    QVERIFY2(t.loadFromXml(kBillTemplate, QStringLiteral("x.rmf"), &err), qPrintable(err));
    QCOMPARE(t.bands.size(), 7);
    const QString path = templatePath(dir_.path(), QStringLiteral("批销业务清单1"));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("批销业务清单1.rmf"));
    QVERIFY2(t.save(path, &err), qPrintable(err));
    ReportTemplate back;
    QVERIFY2(back.load(path, &err), qPrintable(err));
    QCOMPARE(back.toXml(), t.toXml());
    // align="right" in the template sets only the horizontal side; loading adds the vertical
    // centring.
    QCOMPARE(back.bands[3].objects[2].align, Qt::AlignRight | Qt::AlignVCenter);
    // The second object of the summary band is the first barcode, of type ean13.
    QCOMPARE(back.bands[5].objects[1].barcode, ReportObject::BarcodeType::Ean13);
  }

  void pdfHasTextOnExpectedPages() {
    ReportEngine e;
    QString err;
    const QString folder = dir_.filePath(QStringLiteral("print"));
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/批销业务清单1.rmf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kBillTemplate);
    f.close();
    QVERIFY2(e.loadTemplate(folder, QStringLiteral("批销业务清单1"), &err), qPrintable(err));
    // fromRecord makes a dataset of a single row from names and values, enough for fields printed
    // once per report.
    e.setDataset(QStringLiteral("company"), std::make_shared<TableDataset>(TableDataset::fromRecord(
                                                {{QStringLiteral("NAME"), QStringLiteral("新华书店")}})));
    e.setDataset(QStringLiteral("header"),
                 std::make_shared<TableDataset>(TableDataset::fromRecord(
                     {{QStringLiteral("ORDER_NO"), QStringLiteral("XS20240501")},
                      {QStringLiteral("ISBN"), QStringLiteral("978702000220")}})));
    // The template needs about 483 mm for these rows: a title of 15, two groups of 224 (30 rows of
    // 7 plus header and footer) and a summary of 20. A page has 262 mm left beside its column
    // header and footer, so it takes two.
    e.setDataset(QStringLiteral("lines"), lines(60));
    QCOMPARE(e.pageCount(), 2);
    // The layout has run by now, so an unknown field or dataset in the template would have left
    // its warning.
    QVERIFY2(e.warnings().isEmpty(), qPrintable(e.warnings().join(u',')));

    const QString pdf = dir_.filePath(QStringLiteral("bill.pdf"));
    QVERIFY2(e.exportPdf(pdf, &err), qPrintable(err));
    const QString p1 = pdfPageText(pdf, 1), p2 = pdfPageText(pdf, 2);
    QVERIFY2(p1.contains(QStringLiteral("新华书店发书清单")), qPrintable(p1));
    QVERIFY2(p1.contains(QStringLiteral("发货单号:XS20240501")), qPrintable(p1.left(400)));
    QVERIFY2(p1.contains(QStringLiteral("版别:商务印书馆")), qPrintable(p1.left(300)));
    QVERIFY(p1.contains(QStringLiteral("图书1号")));
    QVERIFY(p1.contains(QStringLiteral("第1页 共2页")));
    // Shows that page 1 was extracted alone and that the rows run on to the next page.
    QVERIFY(!p1.contains(QStringLiteral("图书60号")));
    // the column header repeats, the title does not
    QVERIFY(p2.contains(QStringLiteral("书名")));
    QVERIFY(!p2.contains(QStringLiteral("发书清单")));
    QVERIFY(p2.contains(QStringLiteral("图书60号")));
    // group footers: 30 rows each; prices 10.50 .. 39.50 and 40.50 .. 69.50
    QVERIFY2((p1 + p2).contains(QStringLiteral("小计30种 750.00")), qPrintable(p1 + p2));
    // The second group: 30 rows averaging 55.00 make 1650.00. With the first group's 750.00 this
    // gives the 2,400.00 of the summary.
    QVERIFY((p1 + p2).contains(QStringLiteral("小计30种 1650.00")));
    QVERIFY(p2.contains(QStringLiteral("总码洋:2,400.00")));
    QVERIFY(p2.contains(QStringLiteral("第2页 共2页")));
    QVERIFY(p2.contains(QStringLiteral("9787020002207")));  // EAN-13 with its check digit under the bars
  }

  void modelDatasetAndFormats() {
    QStandardItemModel m(2, 2);
    m.setHorizontalHeaderLabels({QStringLiteral("book_name"), QStringLiteral("publish_date")});
    m.setData(m.index(0, 0), QStringLiteral("甲"));
    m.setData(m.index(0, 1), QDate(2024, 1, 5));
    ReportEngine e;
    // Set as "Lines" and read as "lines", with the model's lower-case headers matched by
    // upper-case field names: neither lookup minds the case. Doubled brackets print as single ones
    // and are not evaluated.
    e.setDataset(QStringLiteral("Lines"), std::make_shared<ModelDataset>(&m));
    QCOMPARE(e.evaluateText(QStringLiteral("[lines.BOOK_NAME] [lines.PUBLISH_DATE:yyyy/MM/dd] [[x]]")),
             QStringLiteral("甲 2024/01/05 [x]"));
    QCOMPARE(formatReportValue(QStringLiteral("0.65"), QStringLiteral("0.0%")), QStringLiteral("65.0%"));
    // Rounding leaves zero, and the minus sign has to go with the digits: "0.00", not "-0.00".
    QCOMPARE(formatReportValue(-0.001, QStringLiteral("0.00")), QStringLiteral("0.00"));
    // No value prints as nothing, not as 0.00.
    QCOMPARE(formatReportValue(QVariant(), QStringLiteral("0.00")), QString());
    // An unknown field does not stop the report: it prints empty and leaves a warning.
    QCOMPARE(e.evaluateText(QStringLiteral("[lines.NOPE]")), QString());
    QVERIFY(!e.warnings().isEmpty());
  }

  // Pins the digits that end up on paper. A 13-digit ISBN held as a double must not turn into
  // exponent form. Halves round up, so 0.125 gives 0.13 and 2.5 gives 3, where rounding to the
  // even digit would give 0.12 and 2. A "#" after the point prints a digit only when it is needed:
  // 12.5000 becomes 12.5.
  void numbersPrintInPlainDecimal_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("printed");
    QTest::newRow("half") << QVariant(0.5) << QString() << QStringLiteral("0.5");
    QTest::newRow("round double") << QVariant(100000.0) << QString() << QStringLiteral("100000");
    QTest::newRow("isbn as double") << QVariant(9787302147510.0) << QString() << QStringLiteral("9787302147510");
    QTest::newRow("isbn as text") << QVariant(QStringLiteral("9787302147510")) << QString() << QStringLiteral("9787302147510");
    QTest::newRow("million text") << QVariant(QStringLiteral("1000000.00")) << QStringLiteral("0.00") << QStringLiteral("1000000.00");
    QTest::newRow("grouped") << QVariant(QStringLiteral("12345678.90")) << QStringLiteral("#,##0.00") << QStringLiteral("12,345,678.90");
    QTest::newRow("negative grouped") << QVariant(-1234.5) << QStringLiteral("#,##0.00") << QStringLiteral("-1,234.50");
    QTest::newRow("exact half up") << QVariant(QStringLiteral("0.125")) << QStringLiteral("0.00") << QStringLiteral("0.13");
    QTest::newRow("optional decimals") << QVariant(QStringLiteral("12.5000")) << QStringLiteral("0.##") << QStringLiteral("12.5");
    QTest::newRow("no decimals") << QVariant(QStringLiteral("2.5")) << QStringLiteral("0") << QStringLiteral("3");
  }
  void numbersPrintInPlainDecimal() {
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(QString, printed);
    QCOMPARE(formatReportValue(value, format), printed);
  }

  // A number wider than its cell shrinks and keeps every digit; a cut
  // text ends in "…"; text keeps off the frame.
  void textFitsItsCell() {
    QPdfWriter pdf(dir_.filePath(QStringLiteral("fit.pdf")));
    pdf.setResolution(300);
    // Device units in a millimetre at 300 dots per inch, about 11.81; the cell of 17 by 6 mm is
    // then about 201 by 71 units.
    const double mm = 300 / 25.4;
    const QRectF cell(0, 0, 17 * mm, 6 * mm);
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(9);
    const QString amount = QStringLiteral("12345678.90");
    // Too wide at 9 points, so the font must shrink while the text stays whole; an amount with
    // digits missing would read as another amount.
    const FittedText n = fitReportText(amount, font, cell, Qt::AlignRight | Qt::AlignVCenter, false,
                                       ReportObject::Fit::Shrink, &pdf);
    QCOMPARE(n.text, amount);
    QVERIFY(n.font.pointSizeF() < 9);
    // Measured with the metrics of the same device the text was fitted for. The 0.01 allows for
    // rounding in the sum of widths.
    QVERIFY(QFontMetricsF(n.font, &pdf).horizontalAdvance(amount) <= n.box.width() + 0.01);
    QVERIFY(n.box.left() > cell.left() && n.box.right() < cell.right());

    const QString title = QStringLiteral("计算机程序设计艺术第一卷基本算法第三版英文影印版");
    // With Fit::Cut the font keeps its 9 points and the text gives way instead, ending in the
    // character U+2026.
    const FittedText c = fitReportText(title, font, cell, Qt::AlignLeft, false, ReportObject::Fit::Cut, &pdf);
    QVERIFY2(c.text.endsWith(QChar(0x2026)) && c.text.size() < title.size(), qPrintable(c.text));
    QCOMPARE(c.font.pointSizeF(), 9.0);

    // Shrinking has a floor: at half of 9 points the text, three titles long, is still too much
    // for the cell, and only then is it cut.
    const FittedText w = fitReportText(title + title + title, font, cell, Qt::AlignLeft, true,
                                       ReportObject::Fit::Shrink, &pdf);
    QVERIFY2(w.text.endsWith(QChar(0x2026)), qPrintable(w.text));
    QCOMPARE(w.font.pointSizeF(), 4.5);  // shrunk to half before it was cut

    const FittedText fits = fitReportText(QStringLiteral("9.80"), font, cell, Qt::AlignRight, false,
                                          ReportObject::Fit::Shrink, &pdf);
    // A text that fits is left at its full size.
    QCOMPARE(fits.font.pointSizeF(), 9.0);
    // a millimetre from the column's lines
    QVERIFY(cell.right() - n.box.right() >= 0.99 * mm);
    QVERIFY(n.box.left() - cell.left() >= 0.99 * mm);

    // Drawn side by side in a row, centred vertically, the shrunk amount sits
    // on the baseline of its unshrunk neighbour (digits end on the baseline).
    QImage img(qRound(cell.width() * 2), qRound(cell.height()), QImage::Format_RGB32);
    // 300 / 0.0254 is about 11811 dots per metre, the same 300 dots per inch as the PDF, so that
    // point sizes come out in the pixels the cell was computed with.
    img.setDotsPerMeterX(qRound(300 / 0.0254));
    img.setDotsPerMeterY(qRound(300 / 0.0254));
    img.fill(Qt::white);
    const QRectF right = cell.translated(cell.width(), 0);
    // Fitted again for the image, because font metrics depend on the device the text is drawn on.
    const FittedText a = fitReportText(amount, font, cell, Qt::AlignRight | Qt::AlignVCenter, false,
                                       ReportObject::Fit::Shrink, &img);
    const FittedText b = fitReportText(QStringLiteral("9.80"), font, right, Qt::AlignRight | Qt::AlignVCenter, false,
                                       ReportObject::Fit::Shrink, &img);
    QVERIFY(a.font.pointSizeF() < b.font.pointSizeF());
    {
      // The inner block ends the painter before the pixels are read.
      QPainter p(&img);
      for (const FittedText* t : {&a, &b}) {
        p.setFont(t->font);
        drawFittedText(p, *t);
      }
    }
    // Scans upwards from the bottom row and returns the first line with a dark pixel between x0
    // and x1, or -1 when that part is blank. Digits and the decimal point do not reach below the
    // baseline, so this line marks it.
    auto lowestInk = [&](int x0, int x1) {
      for (int y = img.height() - 1; y >= 0; --y)
        for (int x = x0; x < x1; ++x)
          if (qGray(img.pixel(x, y)) < 128) return y;
      return -1;
    };
    const int inkA = lowestInk(0, img.width() / 2), inkB = lowestInk(img.width() / 2, img.width());
    QVERIFY(inkA > 0 && inkB > 0);
    // One pixel of difference is allowed for rounding; text centred by its own height alone would
    // sit higher in the smaller font.
    QVERIFY2(std::abs(inkA - inkB) <= 1, qPrintable(QString::number(inkA) + " vs " + QString::number(inkB)));

    ReportTemplate t;
    QString err;
    QVERIFY(t.loadFromXml(R"(<report version="1"><band type="summary" height="6">
      <text x="0" y="0" w="20" h="6" fit="cut">[x.A]</text><text x="20" y="0" w="20" h="6">[x.B]</text>
      </band></report>)", QStringLiteral("f.rmf"), &err));
    QCOMPARE(t.bands[0].objects[0].fit, ReportObject::Fit::Cut);
    // Without a fit attribute an object shrinks its text.
    QCOMPARE(t.bands[0].objects[1].fit, ReportObject::Fit::Shrink);
    QVERIFY(t.toXml().contains("fit=\"cut\""));
    // An unknown value is refused rather than replaced by the default, and the message shows the
    // attribute with its value.
    QVERIFY(!t.loadFromXml(R"(<report version="1"><band type="summary" height="6">
      <text fit="squeeze">x</text></band></report>)", QStringLiteral("f.rmf"), &err));
    QVERIFY2(err.contains(QStringLiteral("fit=squeeze")), qPrintable(err));
  }

  void barcodes() {
    // With weights 1 and 3 in turn, the twelve digits add up to 9+21+8+21+0+6+0+0+0+6+2+0 = 73; 7
    // more reaches the next multiple of ten.
    QCOMPARE(ean13CheckDigit(QStringLiteral("978702000220")), 7);
    QString full;
    const auto ean = encodeEan13(QStringLiteral("9787020002207"), &full);
    // An EAN-13 has 95 modules: 3 for each edge guard, 5 for the middle one and 12 digits of 7.
    // The first digit has no bars of its own.
    QCOMPARE(ean.size(), 95);
    QCOMPARE(full, QStringLiteral("9787020002207"));
    QVERIFY(encodeEan13(QStringLiteral("9787020002208")).isEmpty());  // wrong check digit
    QVERIFY(encodeEan13(QStringLiteral("97870200A220")).isEmpty());
    // 11 modules per symbol, 13 for the stop: start + 3 data + check + stop
    QCOMPARE(encodeCode128(QStringLiteral("AB1")).size(), 11 * 5 + 13);
    // Six digits are packed as three pairs, so the code is as long as that of the three characters
    // above; one symbol per digit would take 11 * 8 + 13.
    QCOMPARE(encodeCode128(QStringLiteral("123456")).size(), 11 * 5 + 13);  // digit pairs
    QVERIFY(encodeCode128(QStringLiteral("书")).isEmpty());
  }

  // Each case has a part of the message that names the cause. The bill template cut at 600 bytes
  // still starts as a proper report, so it must be reported as faulty, not as a foreign file.
  void damagedTemplatesGiveErrors_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("binary") << QByteArray("\x00\x01RMF\xff", 6) << QStringLiteral("不是报表模板文件");
    QTest::newRow("other xml") << QByteArray("<html/>") << QStringLiteral("不是报表模板文件");
    QTest::newRow("truncated") << QByteArray(kBillTemplate).left(600) << QStringLiteral("有误");
    QTest::newRow("version") << QByteArray("<report version=\"7\"/>") << QStringLiteral("版本");
    QTest::newRow("bad number") << QByteArray("<report version=\"1\"><band type=\"title\" height=\"abc\"/></report>")
                                << QStringLiteral("height");
    QTest::newRow("unknown band") << QByteArray("<report version=\"1\"><band type=\"script\"/></report>")
                                  << QStringLiteral("script");
    QTest::newRow("unknown element") << QByteArray("<report version=\"1\"><script>x</script></report>")
                                     << QStringLiteral("script");
  }
  void damagedTemplatesGiveErrors() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = dir_.filePath(QStringLiteral("bad.rmf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    ReportEngine e;
    QString err;
    QVERIFY(!e.loadTemplate(path, &err));
    // The message names the file too, so a clerk can tell which template is broken.
    QVERIFY2(err.contains(message) && err.contains(path), qPrintable(err));
    // Loading by folder and name adds the extension itself, which is why the message speaks of
    // 不存在.rmf.
    QVERIFY(!e.loadTemplate(dir_.path(), QStringLiteral("不存在"), &err));
    QVERIFY(err.contains(QStringLiteral("不存在.rmf")));
  }

  void designerEditsAndSaves() {
    const QString path = dir_.filePath(QStringLiteral("design.rmf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kBillTemplate);
    f.close();
    ReportDesigner d;
    QString err;
    QVERIFY2(d.openTemplate(path, &err), qPrintable(err));
    // Band 0, object 1 is the bill number line of the title.
    d.selectObject(0, 1);
    // The position is absolute, not a shift: the object stood at y = 8 and ends at 7.5.
    d.moveSelected(20, 7.5);
    // The new object goes into the band of the selection, as the third one there, with the default
    // text 文字.
    d.addObject(ReportObject::Kind::Text);
    QCOMPARE(d.selectedBand(), 0);
    QCOMPARE(d.currentTemplate().bands[0].objects.size(), 3);
    // The page number is the only object of the page footer, so deleting it leaves the band in
    // place but empty.
    d.selectObject(6, 0);
    d.deleteSelected();
    QVERIFY(d.isModified());
    QVERIFY2(d.saveTemplate(path, &err), qPrintable(err));
    ReportTemplate back;
    QVERIFY(back.load(path, &err));
    QCOMPARE(back.bands[0].objects[1].x, 20.0);
    QCOMPARE(back.bands[0].objects[1].y, 7.5);
    QCOMPARE(back.bands[0].objects[2].text, QStringLiteral("文字"));
    QVERIFY(back.bands[6].objects.isEmpty());

    // closed without edits it asks nothing; an edit answered 否 is dropped
    zandor::test::ScriptedResponder ui;
    setReportUiHooks(askingHooks());
    d.show();
    // Nothing was changed since saving, so no question may come; the single text expected below
    // would otherwise be two.
    QVERIFY(d.close());
    d.show();
    d.selectObject(0, 1);
    d.moveSelected(60, 1);
    // The answer is queued before close, since the question is asked and answered inside that
    // call.
    ui.pushButton(zandor::BtnNo);
    QVERIFY(d.close());
    setReportUiHooks({});
    QCOMPARE(ui.texts, QStringList{QStringLiteral("是否保存数据？")});
    QVERIFY(!d.isModified());
    // The file is read again to show that the dropped edit never reached it: x is still the saved
    // 20, not 60.
    QVERIFY(back.load(path, &err));
    QCOMPARE(back.bands[0].objects[1].x, 20.0);
  }

  // 保存为XLS: a figure is a number cell shown as printed (73.50 keeps its
  // decimals, a sum its thousands groups); codes of digits only (ISBN,
  // book id, bill number) stay text; words stay text.
  void xlsKeepsCodesAsTextAndFiguresAsPrinted() {
    // The texts stand at seven distinct x positions, which become the columns A to G of the sheet.
    // The sum starts at x = 81 like the price, so it lands in column D although it is wider.
    const QByteArray tpl = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1" name="码与数" fontsize="10">
  <page size="A4" orientation="landscape" left="10" top="10" right="10" bottom="10"/>
  <band type="detail" dataset="lines" height="7">
    <text x="0" y="0" w="30" h="7">[lines.ISBN]</text>
    <text x="32" y="0" w="20" h="7">[lines.BOOK_ID]</text>
    <text x="54" y="0" w="25" h="7">[lines.ORDER_NO]</text>
    <text x="81" y="0" w="20" h="7" align="right">[lines.PRICE:0.00]</text>
    <text x="103" y="0" w="20" h="7" align="right">[lines.NUMBER:0]</text>
    <text x="125" y="0" w="20" h="7" align="right">[lines.DISCOUNT]</text>
    <text x="147" y="0" w="30" h="7">[lines.ORDER_DATE:yyyy-MM-dd]</text>
  </band>
  <band type="summary" height="7">
    <text x="0" y="0" w="30" h="7">合计</text>
    <text x="81" y="0" w="40" h="7" align="right">[SUM(lines.MONEY):#,##0.00]</text>
  </band>
</report>
)";
    ReportTemplate t;
    QString err;
    QVERIFY2(t.loadFromXml(tpl, QStringLiteral("码与数"), &err), qPrintable(err));
    ReportEngine e;
    e.setTemplate(t);
    e.setDataset(QStringLiteral("lines"),
                 std::make_shared<TableDataset>(
                     QStringList{QStringLiteral("ISBN"), QStringLiteral("BOOK_ID"), QStringLiteral("ORDER_NO"),
                                 QStringLiteral("PRICE"), QStringLiteral("NUMBER"), QStringLiteral("DISCOUNT"),
                                 QStringLiteral("ORDER_DATE"), QStringLiteral("MONEY")},
                     QVector<QVariantList>{{QStringLiteral("9787302147510"), qlonglong(10000123),
                                            QStringLiteral("20240501001"), QStringLiteral("73.5000"), 1200,
                                            QStringLiteral("0.65"), QDate(2024, 5, 1), QStringLiteral("88200.00")},
                                           {QStringLiteral("9787111111111"), qlonglong(2), QStringLiteral("XS001"),
                                            QStringLiteral("1250"), 3, QStringLiteral("0.6"), QDate(2024, 5, 2),
                                            QStringLiteral("3750.00")}}));
    // The preview works on the engine it is given, so the template and datasets are set first.
    // layOut must have finished before the export has pages to save.
    ReportPreview p(e);
    p.show();
    QVERIFY(p.layOut());
    const QString path = dir_.filePath(QStringLiteral("码与数"));
    // The first hook answers the question for a file name, the second turns a message to the user
    // into a test failure. The name has no extension; the export adds .xlsx.
    setReportUiHooks({[&](const QString&, const QString&, const QString&) { return path; },
                      [&](const QString& text) { QFAIL(qPrintable(text)); }});
    p.exportXls();
    setReportUiHooks({});
    const QString xlsx = path + QStringLiteral(".xlsx");
    SheetData sheet;
    QVERIFY2(readWorkbookSheet(xlsx, QString(), sheet, &err), qPrintable(err));
    // Marks each value with n for a number cell and t for anything else, an empty cell included,
    // so one joined line shows both types and contents.
    const auto cell = [&](int r, int c) {
      const QVariant v = sheet.cell(r, c);
      return QStringLiteral("%1:%2").arg(v.metaType().id() == QMetaType::Double ? "n" : "t", cellText(v));
    };
    QStringList got;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 7; ++c) got << cell(r, c);
    // The book id came from the dataset as an integer and is still text, because it is a code; the
    // price "73.5000" was text and is a number. The sum is 88200 + 3750 = 91950, without its
    // thousands comma, which only the cell format adds.
    QCOMPARE(got.join(u' '),
             QStringLiteral("t:9787302147510 t:10000123 t:20240501001 n:73.5 n:1200 n:0.65 t:2024-05-01 "
                            "t:9787111111111 t:2 t:XS001 n:1250 n:3 n:0.6 t:2024-05-02 "
                            "t:合计 t: t: n:91950 t: t: t:"));
    // F2 has no format in the template: 0.6 is printed with one decimal, so its cell gets "0.0".
    // D1 and D3 share a column and still differ, as the format belongs to the cell.
    const QStringList formats{cellFormat(xlsx, "D1"), cellFormat(xlsx, "E1"), cellFormat(xlsx, "F2"),
                              cellFormat(xlsx, "D2"), cellFormat(xlsx, "D3")};
    QCOMPARE(formats, (QStringList{"0.00", "0", "0.0", "0.00", "#,##0.00"}));
  }

  // Pages past the ones kept in memory go to a page file and come back
  // drawing the same pixels, their page count filled in.
  void pagesFromThePageFileDrawTheSame() {
    ReportTemplate t;
    QVERIFY(t.loadFromXml(kBillTemplate, QStringLiteral("x"), nullptr));
    ReportEngine held, spilled;
    // Two engines with the same template and data; only the number of pages kept in memory differs
    // between them.
    for (ReportEngine* e : {&held, &spilled}) {
      e->setTemplate(t);
      e->setDataset(QStringLiteral("header"), std::make_shared<TableDataset>(TableDataset::fromRecord(
                                                  {{QStringLiteral("ORDER_NO"), QStringLiteral("XS1")},
                                                   {QStringLiteral("ISBN"), QStringLiteral("978702000220")}})));
      e->setDataset(QStringLiteral("lines"), lines(90));
    }
    // Set before the first page count is asked for, as that is what runs the layout.
    spilled.setPagesInMemory(1);
    QCOMPARE(spilled.pageCount(), held.pageCount());
    QCOMPARE(held.pageCount(), 3);
    for (int i = 0; i < held.pageCount(); ++i) {
      QCOMPARE(itemTexts(spilled, i), itemTexts(held, i));
      QVERIFY2(spilled.renderImage(i, 100) == held.renderImage(i, 100), qPrintable(QString::number(i)));
    }
    // The total is known only after the last page, when earlier pages are already in the page
    // file, so it has to be filled in as a page comes back.
    QVERIFY(itemTexts(spilled, 2).contains(QStringLiteral("第3页 共3页")));
    QVERIFY(itemTexts(spilled, 1).contains(QStringLiteral("图书40号")));
    // Pages count from 0, so 3 is one past the last; it gives an empty page instead of failing.
    QVERIFY(spilled.page(3).items.isEmpty());  // past the end
  }

  void whatATemplateReadsInOrder() {
    ReportTemplate bill, list;
    QVERIFY(bill.loadFromXml(kBillTemplate, QStringLiteral("x"), nullptr));
    QVERIFY(list.loadFromXml(kListTemplate, QStringLiteral("y"), nullptr));
    ReportEngine e;
    e.setTemplate(bill);
    QVERIFY(!e.readsInOrder(QStringLiteral("lines")));  // grouped and summed
    // The header is read for single fields only, so one pass is enough for it.
    QVERIFY(e.readsInOrder(QStringLiteral("header")));
    e.setTemplate(list);
    // A list that is printed row by row and counted can be read in order: COUNT needs no field
    // values. The dataset name matches in either case.
    QVERIFY(e.readsInOrder(QStringLiteral("LIST")));
    // Band 4 is the page footer. The sum is written in lower case and with a blank after the
    // bracket, and must still be recognised as a reason against reading once.
    list.bands[4].objects[0].text = QStringLiteral("[sum( list.NAME)]");
    e.setTemplate(list);
    QVERIFY(!e.readsInOrder(QStringLiteral("list")));
  }

  // A forward-only list is read once, in order; a layout told to stop
  // stops reading it.
  void forwardOnlyListsAndStopping() {
    ReportTemplate t;
    QVERIFY(t.loadFromXml(kListTemplate, QStringLiteral("x"), nullptr));
    {
      ReportEngine e;
      e.setTemplate(t);
      auto rows = std::make_shared<OnceThroughRows>(90);
      e.setDataset(QStringLiteral("list"), rows);
      // After pages of 36 and 37 rows, 17 of the 90 are left for the third.
      QCOMPARE(e.pageCount(), 3);  // 36 rows under the title, then 37 a page
      QVERIFY(!rows->backwards);
      // The last row, index 89, was reached, so nothing was left out to avoid reading backwards.
      QCOMPARE(rows->last, 89);
      QVERIFY(itemTexts(e, 0).contains(QStringLiteral("首行：第1行")));
      // Fields of the list in the summary show its first row, after all rows have gone by; the
      // count is complete.
      QVERIFY(itemTexts(e, 2).contains(QStringLiteral("共90行 第1行")));
      QVERIFY(itemTexts(e, 2).contains(QStringLiteral("第3页 共3页")));
      QVERIFY(e.warnings().isEmpty());
    }
    {
      ReportEngine e;
      e.setTemplate(t);
      auto rows = std::make_shared<OnceThroughRows>(1000);
      e.setDataset(QStringLiteral("list"), rows);
      int calls = 0;
      // The callback is asked after a page and returns whether to go on. With one page ready, 1 <
      // 1 is false, so the layout stops at the first call and returns false.
      QVERIFY(!e.layout([&](const LayoutProgress& p) {
        ++calls;
        return p.pages < 1;
      }));
      QCOMPARE(calls, 1);
      QCOMPARE(e.pagesReady(), 1);
      QVERIFY(!e.isLaidOut());
      // One page holds 36 rows. The limit of 40 leaves room for a little reading ahead, but not
      // for a second page.
      QVERIFY2(rows->last < 40, qPrintable(QString::number(rows->last)));
    }
    {
      // closing the preview while it lays out stops it after the first page
      ReportEngine e;
      e.setTemplate(t);
      auto rows = std::make_shared<OnceThroughRows>(1000);
      e.setDataset(QStringLiteral("list"), rows);
      ReportPreview p(e);
      bool layingOut = false;
      // The timer fires once layOut lets events through, so its code runs in the middle of the
      // layout. layingOut is noted there because afterwards it could no longer be seen.
      QTimer::singleShot(0, &p, [&] {
        layingOut = p.layingOut();
        p.reject();
      });
      p.show();
      // False tells the caller that the pages are not complete; closedByUser tells why.
      QVERIFY(!p.layOut());
      QVERIFY(layingOut && p.closedByUser());
      QCOMPARE(e.pagesReady(), 1);
      QVERIFY2(rows->last < 40, qPrintable(QString::number(rows->last)));
    }
    {
      // not closed: laid out to the end, the first page on screen
      ReportEngine e;
      e.setTemplate(t);
      e.setDataset(QStringLiteral("list"), std::make_shared<OnceThroughRows>(90));
      ReportPreview p(e);
      p.show();
      QVERIFY(p.layOut());
      QVERIFY(e.isLaidOut());
      QCOMPARE(e.pagesReady(), 3);
      // Pages were added during the layout, but the view stays on the first one until the user
      // turns the page.
      QCOMPARE(p.currentPage(), 0);
      p.nextPage();
      QCOMPARE(p.currentPage(), 1);
    }
  }

  // The preview saves the report as a workbook (its printed lines as rows,
  // printed numbers as number cells), as an HTML page with every page's
  // texts, and opens the template in the designer with the report's data.
  void previewSavesXlsHtmlAndOpensTheDesigner() {
    // A folder of its own, because the designer saves over this template at the end of the test.
    const QString folder = dir_.filePath(QStringLiteral("print-preview"));
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/批销业务清单1.rmf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kBillTemplate);
    f.close();
    ReportEngine e;
    QString err;
    QVERIFY2(e.loadTemplate(folder, QStringLiteral("批销业务清单1"), &err), qPrintable(err));
    e.setDataset(QStringLiteral("company"), std::make_shared<TableDataset>(TableDataset::fromRecord(
                                                {{QStringLiteral("NAME"), QStringLiteral("新华书店")}})));
    e.setDataset(QStringLiteral("header"),
                 std::make_shared<TableDataset>(TableDataset::fromRecord(
                     {{QStringLiteral("ORDER_NO"), QStringLiteral("XS20240501")},
                      {QStringLiteral("ISBN"), QStringLiteral("978702000220")}})));
    e.setDataset(QStringLiteral("lines"), lines(60));
    ReportPreview p(e);
    p.show();
    QVERIFY(p.layOut());
    QStringList asked;
    QString answer;
    // answer is captured by reference and filled in below, before the first export asks. asked
    // collects the captions, to show that each export asked exactly once and in this order.
    setReportUiHooks({[&](const QString& caption, const QString&, const QString&) {
                        asked << caption;
                        return answer;
                      },
                      [&](const QString& text) { QFAIL(qPrintable(text)); }});
    answer = dir_.filePath(QStringLiteral("清单"));
    p.exportXls();
    p.exportHtml();
    setReportUiHooks({});
    QCOMPARE(asked, (QStringList{QStringLiteral("保存为XLS"), QStringLiteral("导出HTML")}));

    SheetData sheet;
    QVERIFY2(readWorkbookSheet(answer + QStringLiteral(".xlsx"), QString(), sheet, &err), qPrintable(err));
    // the first detail line: its number, its title, its price as a number
    int first = -1;
    // Searched for rather than addressed by a fixed row, since the title and header lines come
    // first and their number is not the point here.
    for (int r = 0; r < sheet.rowCount() && first < 0; ++r)
      for (int c = 0; c < 4; ++c)
        if (sheet.cell(r, c).toString() == QStringLiteral("图书1号")) first = r;
    QVERIFY(first >= 0);
    QVariantList row;
    for (int c = 0; c < 4; ++c) row << sheet.cell(first, c);
    QCOMPARE(row[0].toDouble(), 1.0);
    QCOMPARE(row[1].toString(), QStringLiteral("图书1号"));
    // The type is checked as well as the value: a text "10.50" would also convert to 10.5.
    QCOMPARE(row[2].metaType().id(), QMetaType::Double);
    QCOMPARE(row[2].toDouble(), 10.5);
    // texts with words stay texts, lines of both pages are there
    bool footer = false, total = false;
    // The footer of page 2 and the total from the summary show that the sheet goes on past the
    // first page. The total stays a text because it has words in front of the figure.
    for (int r = 0; r < sheet.rowCount(); ++r)
      for (int c = 0; c < 4; ++c) {
        if (sheet.cell(r, c).toString() == QStringLiteral("第2页 共2页")) footer = true;
        if (sheet.cell(r, c).toString() == QStringLiteral("总码洋：2,400.00")) total = true;
      }
    QVERIFY(footer && total);

    QFile html(answer + QStringLiteral(".html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    // One div for each of the two pages.
    QCOMPARE(page.count(QStringLiteral("<div class=\"page\">")), 2);
    for (const QString& part : {QStringLiteral("新华书店发书清单"), QStringLiteral("图书60号"),
                                QStringLiteral("第2页 共2页"), QStringLiteral("总码洋：2,400.00")})
      QVERIFY2(page.contains(part), qPrintable(part));

    // the designer opened from the preview asks about an edit when it is
    // closed: 取消 keeps it, 是 writes the template and lets it go
    p.design();
    // The designer is found as a child of the preview. The QPointer becomes null when the window
    // is deleted, which the last check relies on.
    QPointer<ReportDesigner> designer = p.findChild<ReportDesigner*>();
    QVERIFY(designer);
    QCOMPARE(designer->currentTemplate().name, QStringLiteral("批销业务清单1"));
    designer->selectObject(0, 1);
    designer->moveSelected(40, 2.5);
    // The edit must show as unsaved, or closing would not ask.
    QVERIFY(designer->isWindowModified());
    zandor::test::ScriptedResponder ui;
    setReportUiHooks(askingHooks());
    // Cancel makes close return false and leaves the window open with its edit, so the same
    // question can come again for the next answer.
    ui.pushButton(zandor::BtnCancel);
    QVERIFY(!designer->close());
    QVERIFY(designer->isVisible());
    ui.pushButton(zandor::BtnYes);
    QVERIFY(designer->close());
    setReportUiHooks({});
    // Asked twice, once for each attempt to close, and with the same words.
    QCOMPARE(ui.texts, QStringList(2, QStringLiteral("是否保存数据？")));
    ReportTemplate saved;
    // Read from the file the engine loaded at the start: the designer writes back to the
    // template's own file.
    QVERIFY(saved.load(f.fileName(), &err));
    QCOMPARE(saved.bands[0].objects[1].x, 40.0);
    // The window is deleted only after close has returned, once events are handled, so this waits
    // instead of checking at once.
    QTRY_VERIFY(designer.isNull());  // it goes once closed
  }

  void printToMissingPrinterFails() {
    ReportEngine e;
    ReportTemplate t;
    QVERIFY(t.loadFromXml(kBillTemplate, QStringLiteral("x"), nullptr));
    e.setTemplate(t);
    QString err;
    // An unknown printer is an error with a text for the user. The result is compared with Failed
    // because it is an enumeration and not a plain yes or no.
    QCOMPARE(e.printTo(QStringLiteral("no-such-printer-zandor"), &err), PrintResult::Failed);
    QVERIFY(!err.isEmpty());
  }
};

QTEST_MAIN(TstReport)
#include "tst_report.moc"
