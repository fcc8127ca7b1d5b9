/*
 * Exercises reading and writing of spreadsheet files end to end: workbooks are written, hand-built
 * or damaged in a temporary folder, read back into SheetData, and checked cell by cell or by error
 * text. SheetTable is laid over a SheetData to treat its first row as captions, so its row 0 is
 * the sheet's second row. The export tests start from a Qt item model instead and compare the
 * bytes of the CSV or text file, or read the .xlsx back. Memory use is checked in two ways, by the
 * growth of the process peak and by a temporary limit on its address space. The test functions
 * share one temporary folder, so each writes its own input before reading it.
 */
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>
#include <zip.h>
#include <sys/resource.h>

#include "foundation/GridExport.h"
#include "platform/export/GridExport.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/platform/XlsFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZipEntry.h"

using namespace zandor::platform;
using zandor::test::fileBytes;
using zandor::test::writeFileBytes;
using zandor::test::zipEntry;

namespace {

// Caps the address space of the process while it lives: a reader that sets
// aside memory for cells a file only declares fails under it.
struct AddressSpaceCap {
  // The limits found at construction, which the destructor puts back.
  rlimit old{};
  // Becomes true only once the cap is in force. A test must check it, since without the cap a
  // reader that takes too much memory would still pass.
  bool set = false;
  // The cap is relative to what the process already maps, because an absolute figure would depend
  // on the libraries loaded. With 500 MB mapped and extraMb at 150 the limit is 650 MB, or
  // 681574400 bytes after the shift by 20.
  explicit AddressSpaceCap(long extraMb) {
    QFile f(QStringLiteral("/proc/self/status"));
    long vmMb = -1;
    if (f.open(QIODevice::ReadOnly))
      for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:")) vmMb = line.mid(7).trimmed().split(' ').value(0).toLong() / 1024;
    if (vmMb <= 0 || getrlimit(RLIMIT_AS, &old) != 0) return;
    // Copying the old limits keeps the hard limit as it was. Only the soft one is lowered, so the
    // destructor can raise it again without privileges.
    rlimit cap = old;
    cap.rlim_cur = static_cast<rlim_t>(vmMb + extraMb) << 20;
    set = setrlimit(RLIMIT_AS, &cap) == 0;
  }
  ~AddressSpaceCap() {
    // Restoring only after a successful set avoids writing back the zeroed limits of an object
    // whose constructor gave up early.
    if (set) setrlimit(RLIMIT_AS, &old);
  }
};

// The peak resident memory of this process so far, in MB.
long peakMemoryMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // The line reads like "VmHWM: 51200 kB": the label is cut off, the first word of the rest is
  // taken, and 51200 / 1024 gives 50.
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
  // -1 stands for "not known", so callers must check for a positive value before they subtract.
  return -1;
}


// Builds a model that belongs to parent, which deletes it; the model in turn owns the items
// appended to it. It starts with no rows, as appendRow adds each one.
QStandardItemModel* tableModel(QObject* parent, const QStringList& captions, const QList<QVariantList>& rows) {
  auto* m = new QStandardItemModel(0, static_cast<int>(captions.size()), parent);
  m->setHorizontalHeaderLabels(captions);
  for (const auto& r : rows) {
    QList<QStandardItem*> items;
    for (const QVariant& v : r) {
      auto* it = new QStandardItem;
      // Setting the QVariant itself keeps its type, so an exporter sees a double or a QDate rather
      // than text made from it.
      it->setData(v, Qt::DisplayRole);
      items << it;
    }
    m->appendRow(items);
  }
  return m;
}

// The values are picked to be awkward in export: leading zeros, a comma with quotes, a tab inside
// a text, a number without decimals and a missing date.
QStandardItemModel* gridModel(QObject* parent) {
  return tableModel(parent,
                    {QStringLiteral("书号"), QStringLiteral("书名"), QStringLiteral("定价"), QStringLiteral("出版日期")},
                    {{QStringLiteral("0012345678"), QStringLiteral("红楼梦, 上\"册\""), 59.8, QDate(2020, 3, 1)},
                     {QStringLiteral("9787000000000"), QStringLiteral("第二行\t含制表"), 12.0, QVariant()}});
}
}  // namespace

// Qt Test runs the private slots on one instance. A slot whose name ends in _data fills the table
// for the slot of the same name, which then runs once per row, so dir_ and the files in it last
// across rows and tests.
class TstSpreadsheet : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  // Covers one value of each kind through a write and a read. The calls have an order: open, then
  // addSheet before the cells of that sheet, then close before the file is read.
  void xlsxRoundTrip() {
    const QString path = dir_.filePath(QStringLiteral("明细.xlsx"));
    XlsxWriter w;
    QVERIFY(w.open(path));
    QVERIFY(w.addSheet(QStringLiteral("说明")));
    QVERIFY(w.write(0, 0, QStringLiteral("first sheet")));
    // From here on write() goes to this sheet, while the cell written before stays in the first
    // one.
    QVERIFY(w.addSheet(QStringLiteral("Sheet1")));
    const QStringList caps = {QStringLiteral("内部序号"), QStringLiteral("书名"), QStringLiteral("价格"),
                              QStringLiteral("书号"), QStringLiteral("出版日期"), QStringLiteral("建立时间"),
                              QStringLiteral("启用")};
    CellStyle bold;
    bold.bold = true;
    for (int c = 0; c < caps.size(); ++c) QVERIFY(w.write(0, c, caps[c], &bold));
    // "<&>" has to survive XML escaping, and the number with leading zeros has to stay text, since
    // as a number it would come back as 71234567.
    const QVariantList row = {qint64(1001), QStringLiteral("三国演义<&>"), 35.5, QStringLiteral("0071234567"),
                              QDate(2019, 8, 1), QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30)), true};
    for (int c = 0; c < row.size(); ++c) QVERIFY(w.write(1, c, row[c]));
    // a gap row and a sparse cell
    QVERIFY(w.write(3, 2, 1.25));
    // The reader opens the path on its own, so the workbook must be complete on disk by now.
    QVERIFY2(w.close(), qPrintable(w.errorString()));

    QStringList names;
    QString err;
    QVERIFY2(workbookSheetNames(path, names, &err), qPrintable(err));
    QCOMPARE(names, (QStringList{QStringLiteral("说明"), QStringLiteral("Sheet1")}));

    SheetData data;
    // The sheet is stored as "Sheet1": the lookup ignores case and accepts a trailing "$".
    QVERIFY2(readWorkbookSheet(path, QStringLiteral("sheet1$"), data, &err), qPrintable(err));
    QCOMPARE(data.name, QStringLiteral("Sheet1"));
    SheetTable t(data);
    // Sheet rows 0, 1 and 3 were written. Row 0 gives the captions, and the rest runs from 1 to 3
    // with the empty row 2 counted, which makes 3.
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.value(0, QStringLiteral("内部序号")).toLongLong(), 1001);
    // Spaces around a caption do not matter in a lookup.
    QCOMPARE(t.value(0, QStringLiteral(" 书名 ")).toString(), QStringLiteral("三国演义<&>"));
    QCOMPARE(t.value(0, QStringLiteral("价格")).toDouble(), 35.5);
    QCOMPARE(t.value(0, QStringLiteral("书号")).toString(), QStringLiteral("0071234567"));
    // A date without a time comes back as QDate and one with a time as QDateTime, so the
    // comparisons on QVariant check the type as well as the value.
    QCOMPARE(t.value(0, QStringLiteral("出版日期")), QVariant(QDate(2019, 8, 1)));
    QCOMPARE(t.value(0, QStringLiteral("建立时间")), QVariant(QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30))));
    QCOMPARE(t.value(0, QStringLiteral("启用")), QVariant(true));
    // Table row 1 is the gap row. Its cells read as invalid variants, and the rows after it keep
    // their places.
    QVERIFY(!t.value(1, QStringLiteral("书名")).isValid());
    QCOMPARE(t.text(2, QStringLiteral("价格")), QStringLiteral("1.25"));
    QVERIFY(!t.hasColumn(QStringLiteral("作者")));

    // no sheet name: the first sheet
    QVERIFY(readWorkbookSheet(path, QString(), data, &err));
    QCOMPARE(data.name, QStringLiteral("说明"));
  }

  // kind selects the damage made in the test below, and message is a fragment that the error must
  // contain.
  void damagedWorkbooksGiveErrors_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << 0 << QStringLiteral("不存在");
    QTest::newRow("text file") << 1 << QStringLiteral("不是Excel工作簿");
    QTest::newRow("truncated xlsx") << 2 << QStringLiteral("xlsx");
    QTest::newRow("zip without workbook") << 3 << QStringLiteral("缺少工作簿");
    QTest::newRow("wrong sheet") << 4 << QStringLiteral("没有工作表 check");
    QTest::newRow("broken xls") << 5 << QStringLiteral("已损坏");
  }
  void damagedWorkbooksGiveErrors() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    const QString good = dir_.filePath(QStringLiteral("good.xlsx"));
    QVERIFY(writeXlsxTable(good, QStringLiteral("Sheet1"), {QStringLiteral("书名")}, {{QStringLiteral("x")}}, nullptr));
    QString path = dir_.filePath(QStringLiteral("bad%1.xlsx").arg(kind));
    QString sheet = QStringLiteral("sheet1");
    switch (kind) {
      case 0: path = dir_.filePath(QStringLiteral("nosuch.xlsx")); break;
      case 1: writeFileBytes(path, "书名,数量\n"); break;
      // A zip archive keeps its directory at the end, so the first 300 bytes still start like a
      // workbook but have lost the list of parts.
      case 2: writeFileBytes(path, fileBytes(good).left(300)); break;
      case 3: {
        // A zip archive that holds no workbook part
        QByteArray b = fileBytes(good);
        // Both names are 15 bytes long, so the offsets recorded in the archive stay right and only
        // the part's name is wrong.
        b.replace("xl/workbook.xml", "xl/workbooq.xml");
        writeFileBytes(path, b);
        break;
      }
      // The workbook is intact here; only the requested sheet is absent.
      case 4: path = good, sheet = QStringLiteral("check$"); break;
      // The signature that opens a compound file, the container of .xls, followed by nothing
      // usable.
      case 5: writeFileBytes(path, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\0')); break;
    }
    SheetData data;
    QString err;
    QVERIFY(!readWorkbookSheet(path, sheet, data, &err));
    QVERIFY2(err.contains(message), qPrintable(err));
    // The message must also name the file, so that a user knows which one failed.
    QVERIFY2(err.contains(path), qPrintable(err));
  }

  // Rows are sparse: a sheet whose rows each hold one cell in the last
  // column (XFD) takes memory for its cells, not for the columns between.
  void farCellsCostOnlyThemselves() {
    QByteArray xml = "<worksheet><sheetData>";
    const int rows = 600;
    // XFD is the last column: 24 * 676 + 6 * 26 + 4 = 16384, which is index 16383. Each cell holds
    // its own row number, so a misplaced row shows up as a wrong value.
    for (int r = 1; r <= rows; ++r)
      xml += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) +
             "\"><v>" + QByteArray::number(r) + "</v></c></row>";
    // one row far down the sheet
    xml += "<row r=\"1048576\"><c r=\"A1048576\" t=\"inlineStr\"><is><t>末行</t></is></c></row>";
    xml += "</sheetData></worksheet>";
    const QString path = dir_.filePath(QStringLiteral("far.xlsx"));
    QVERIFY(zandor::test::xls::xlsxWithSheet(path, xml));
    // The peak never falls, so it is taken after the file has been built and just before the read.
    // Otherwise the cost of making the input would count too.
    const long before = peakMemoryMb();
    SheetData data;
    QString err;
    QVERIFY2(readWorkbookSheet(path, QString(), data, &err), qPrintable(err));
    QVERIFY(before > 0);
    // Stored densely, 600 rows of 16384 cells are 9830400 cells, and even 8 bytes for each would
    // take 75 MB.
    QVERIFY2(peakMemoryMb() - before < 40, qPrintable(QString::number(peakMemoryMb() - before)));
    // rowCount follows the last used row, whereas cellCount below counts the cells really held:
    // 600 far ones and the one in the last row.
    QCOMPARE(data.rowCount(), 1048576);
    QCOMPARE(data.rows.cellCount(), rows + 1);
    // The size of a row is its last column plus one, even when it holds a single cell.
    QCOMPARE(data.rows[599].size(), 16384);
    QCOMPARE(data.cell(599, 16383).toDouble(), 600.0);
    QVERIFY(!data.cell(599, 16382).isValid());
    QCOMPARE(data.cell(1048575, 0).toString(), QStringLiteral("末行"));
    QVERIFY(!data.cell(5000, 3).isValid());
    // the caption row reads like a dense one
    const SheetTable table(data);
    QCOMPARE(table.captions().size(), 16384);
    // Table row 0 is sheet row 2, whose only cell holds 2.
    QCOMPARE(table.value(0, 16383).toDouble(), 2.0);
  }

  // A column reference beyond XFD, or not made of letters and digits, is a
  // damaged file, whatever its length.
  void badColumnReferences_data() {
    // XFE is column 16385 and AAAA is 18279, both above 16384. Forty letters would overflow a
    // 64-bit column number, so a reader that only compares the final sum could accept them.
    QTest::addColumn<QString>("ref");
    QTest::newRow("past XFD") << "XFE1";
    QTest::newRow("four letters") << "AAAA1";
    QTest::newRow("overflowing") << QString(40, QChar('Z')) + "1";
    QTest::newRow("not latin") << QString::fromUtf8("ÄB1");
    QTest::newRow("junk after the row") << "B1x";
  }
  void badColumnReferences() {
    QFETCH(QString, ref);
    const QString path = dir_.filePath(QStringLiteral("badref.xlsx"));
    QVERIFY(zandor::test::xls::xlsxWithSheet(path, "<worksheet><sheetData><row r=\"1\"><c r=\"" + ref.toUtf8() +
                                   "\"><v>1</v></c></row></sheetData></worksheet>"));
    SheetData data;
    QString err;
    QVERIFY(!readWorkbookSheet(path, QString(), data, &err));
    // The error must speak of the cell position; a failure for some other reason does not count.
    QVERIFY2(err.contains(QStringLiteral("单元格位置")), qPrintable(err));
    // the last column itself is fine
    QVERIFY(zandor::test::xls::xlsxWithSheet(path, "<worksheet><sheetData><row r=\"1\"><c r=\"xfd1\"><v>1</v></c></row></sheetData></worksheet>"));
    // The same path now holds a reference in lower case, which is accepted and lands at index
    // 16383.
    QVERIFY2(readWorkbookSheet(path, QString(), data, &err), qPrintable(err));
    QCOMPARE(data.cell(0, 16383).toDouble(), 1.0);
  }

  void gridExportFormats() {
    auto* m = gridModel(this);
    const QString csv = dir_.filePath(QStringLiteral("grid.csv"));
    QString err;
    // An empty column list exports every column in model order.
    QVERIFY2(exportModel(*m, {}, csv, GridFormat::Csv, &err), qPrintable(err));
    QVERIFY(fileBytes(csv).startsWith("\xEF\xBB\xBF"));
    // After the three bytes of the byte order mark, the field with a comma is quoted and its inner
    // quotes are doubled. A tab needs no quoting in CSV, 12.0 loses its decimals and the missing
    // date leaves an empty field.
    QCOMPARE(QString::fromUtf8(fileBytes(csv).mid(3)),
             QStringLiteral("书号,书名,定价,出版日期\r\n"
                            "0012345678,\"红楼梦, 上\"\"册\"\"\",59.8,2020/03/01\r\n"
                            "9787000000000,第二行\t含制表,12,\r\n"));

    const QString txt = dir_.filePath(QStringLiteral("grid.txt"));
    // The list gives the order as well as the choice of columns, so the title comes first.
    QVERIFY(exportModel(*m, {1, 0}, txt, GridFormat::Text, &err));
    // The tab separates fields here, so one inside a cell becomes a space; quotes are left as they
    // are.
    QCOMPARE(QString::fromUtf8(fileBytes(txt)),
             QStringLiteral("书名\t书号\r\n红楼梦, 上\"册\"\t0012345678\r\n第二行 含制表\t9787000000000\r\n"));

    const QString xlsx = dir_.filePath(QStringLiteral("grid.xlsx"));
    QVERIFY(exportModel(*m, {0, 2, 3}, xlsx, GridFormat::Xlsx, &err));
    SheetData data;
    QVERIFY(readWorkbookSheet(xlsx, QString(), data, &err));
    SheetTable t(data);
    QCOMPARE(t.captions(), (QStringList{QStringLiteral("书号"), QStringLiteral("定价"), QStringLiteral("出版日期")}));
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.value(0, QStringLiteral("书号")).toString(), QStringLiteral("0012345678"));
    QCOMPARE(t.value(1, QStringLiteral("定价")).toDouble(), 12.0);
    // The date went out as a real date cell, not as the text that CSV gets.
    QCOMPARE(t.value(0, QStringLiteral("出版日期")), QVariant(QDate(2020, 3, 1)));
  }


  // One table of numbers through every text format: never an exponent,
  // the column's decimals where it has them, ISBN text untouched.
  void numbersArePlainDecimals() {
    // The second column holds amounts as text with fixed decimals, while the first and last hold
    // doubles. The third mixes long digit strings with a lone "-".
    auto* m = tableModel(this, {QStringLiteral("数"), QStringLiteral("金额"), QStringLiteral("书号"), QStringLiteral("双精度")},
                         {
                             {0.5, QStringLiteral("0.50"), QStringLiteral("9787302147510"), 0.1},
                             {100000.0, QStringLiteral("100000.00"), QStringLiteral("0012"), 2e6},
                             {1000000.0, QStringLiteral("1000000.00"), QStringLiteral("-"), 9787302147510.0},
                             {12345678.9, QStringLiteral("12345678.90"), QStringLiteral("x"), -0.0},
                         });
    // The first value is the model column. A third value of -1 leaves the number of decimals open,
    // while the 2 for money fixes it.
    GridColumn num{0, GridColumn::Kind::Auto, -1, 0};
    GridColumn money{1, GridColumn::Kind::Number, 2, 0};
    GridColumn isbn{2, GridColumn::Kind::Text, -1, 0};
    GridColumn dbl{3, GridColumn::Kind::Auto, -1, 0};
    const QString csv = dir_.filePath(QStringLiteral("numbers.csv"));
    QString err;
    QVERIFY2(exportModelColumns(*m, {num, money, isbn, dbl}, csv, GridFormat::Csv, &err), qPrintable(err));
    // 2e6 is written out as 2000000 and -0.0 loses its sign. The "-" in the text column gets an
    // apostrophe because it could start a formula, and 0012 keeps its zeros.
    QCOMPARE(fileBytes(csv),
             QByteArray("\xEF\xBB\xBF数,金额,书号,双精度\r\n"
                        "0.5,0.50,9787302147510,0.1\r\n"
                        "100000,100000.00,0012,2000000\r\n"
                        "1000000,1000000.00,'-,9787302147510\r\n"
                        "12345678.9,12345678.90,x,0\r\n"));

    const QString xlsx = dir_.filePath(QStringLiteral("numbers.xlsx"));
    QVERIFY2(exportModelColumns(*m, {num, money, isbn, dbl}, xlsx, GridFormat::Xlsx, &err), qPrintable(err));
    SheetData data;
    QVERIFY2(readWorkbookSheet(xlsx, QString(), data, &err), qPrintable(err));
    SheetTable t(data);
    // the amounts are number cells that sum, shown with two decimals
    QCOMPARE(t.value(3, QStringLiteral("金额")), QVariant(12345678.9));
    QCOMPARE(t.value(1, QStringLiteral("金额")), QVariant(100000.0));
    QCOMPARE(t.text(2, QStringLiteral("双精度")), QStringLiteral("9787302147510"));
    // The text column stays a string although it is made of digits only.
    QCOMPARE(t.value(0, QStringLiteral("书号")), QVariant(QStringLiteral("9787302147510")));
    // The parts are read raw because a value read back would not show how it was formatted or
    // spelled in the file.
    const QByteArray sheet = zipEntry(xlsx, "xl/worksheets/sheet1.xml");
    const QByteArray styles = zipEntry(xlsx, "xl/styles.xml");
    QVERIFY2(styles.contains("formatCode=\"0.00\""), styles.constData());
    QVERIFY(!sheet.contains("e+"));

    // cellText of numbers read from a workbook: plain decimals as well
    QCOMPARE(cellText(1e5), QStringLiteral("100000"));
    QCOMPARE(cellText(9787302147510.0), QStringLiteral("9787302147510"));
    QCOMPARE(gridCellText(QStringLiteral("12.5"), 2), QStringLiteral("12.50"));
    // 0.125 is exact in binary, so 0.13 shows that halves are rounded away from zero; rounding to
    // even would give 0.12. The next two cases check that a result of zero has no minus sign and
    // that a carry adds a digit.
    QCOMPARE(gridCellText(QStringLiteral("0.125"), 2), QStringLiteral("0.13"));
    QCOMPARE(gridCellText(QStringLiteral("-0.004"), 2), QStringLiteral("0.00"));
    QCOMPARE(gridCellText(QStringLiteral("999.995"), 2), QStringLiteral("1000.00"));
  }

  // An apostrophe is put before text that starts with =, +, - or @ unless it is a plain negative
  // number. Such a sign later in the text, as in "a=b", changes nothing.
  void formulaLookingTextIsGuarded_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    // The apostrophe goes in first and the CSV quoting is applied to the result, so it ends up
    // inside the quotes.
    QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"");
    QTest::newRow("plus") << QStringLiteral("+86 10 1234") << QStringLiteral("'+86 10 1234");
    QTest::newRow("minus text") << QStringLiteral("-2+3") << QStringLiteral("'-2+3");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
    QTest::newRow("negative number") << QStringLiteral("-12.50") << QStringLiteral("-12.50");
    QTest::newRow("plain") << QStringLiteral("a=b") << QStringLiteral("a=b");
  }
  void formulaLookingTextIsGuarded() {
    QFETCH(QString, cell);
    QFETCH(QString, written);
    QStandardItemModel m(0, 1);
    m.setHorizontalHeaderLabels({QStringLiteral("备注")});
    m.appendRow(new QStandardItem(cell));
    const QString csv = dir_.filePath(QStringLiteral("guard.csv"));
    QString err;
    QVERIFY(exportModel(m, {}, csv, GridFormat::Csv, &err));
    // Piece 0 of the split is the caption line and piece 1 the cell. For "-2+3" the text after the
    // mark is the caption, a line break and '-2+3.
    QCOMPARE(QString::fromUtf8(fileBytes(csv).mid(3)).split(QStringLiteral("\r\n")).value(1), written);
  }

  void textEncodings() {
    QStandardItemModel m(0, 2);
    m.setHorizontalHeaderLabels({QStringLiteral("书号"), QStringLiteral("书名")});
    m.appendRow({new QStandardItem(QStringLiteral("978")), new QStandardItem(QStringLiteral("红楼梦"))});
    const QString utf8 = dir_.filePath(QStringLiteral("u.txt"));
    const QString gbk = dir_.filePath(QStringLiteral("g.txt"));
    QString err;
    QVERIFY(exportModelColumns(m, {}, utf8, GridFormat::Text, &err));
    QCOMPARE(fileBytes(utf8), QByteArray("\xEF\xBB\xBF书号\t书名\r\n978\t红楼梦\r\n"));
    QVERIFY(exportModelColumns(m, {}, gbk, GridFormat::Text, &err, TextEncoding::Gbk));
    // The GBK file has no byte order mark, and each Chinese character takes two bytes.
    QCOMPARE(fileBytes(gbk), QByteArray("\xCA\xE9\xBA\xC5\t\xCA\xE9\xC3\xFB\r\n978\t\xBA\xEC\xC2\xA5\xC3\xCE\r\n"));
    // a character GBK cannot hold is an error naming it, not a "?" in the file
    m.appendRow({new QStandardItem(QStringLiteral("1")), new QStandardItem(QStringLiteral("𠮷野家"))});
    QVERIFY(!exportModelColumns(m, {}, gbk, GridFormat::Text, &err, TextEncoding::Gbk));
    QVERIFY2(err.contains(QStringLiteral("𠮷")) && err.contains(QStringLiteral("第 3 行")), qPrintable(err));
    QCOMPARE(fileBytes(gbk).size(), 23);  // the earlier file is left as it was
  }

  // Formula cells of an .xls come back with the values the file keeps for
  // them; a cell whose formula ended in an error is named, not dropped.
  void xlsFormulaCellsReadTheirCachedValues_data() {
    QTest::addColumn<bool>("large");
    QTest::newRow("stream in sectors") << true;
    QTest::newRow("stream in small sectors") << false;
  }
  void xlsFormulaCellsReadTheirCachedValues() {
    QFETCH(bool, large);
    using namespace zandor::test::xls;
    // Dates are given as day numbers: 45351 is 29 February 2024, and 45352.5 is noon on the day
    // after. The last character of the formula text needs two UTF-16 units, which checks that the
    // reader keeps such a pair together.
    const QVector<Cell> cells = {
        {0, 0, Cell::Text, QStringLiteral("书名")}, {0, 1, Cell::Text, QStringLiteral("数量")},
        {0, 2, Cell::Text, QStringLiteral("金额")}, {0, 3, Cell::Text, QStringLiteral("到期")},
        {0, 4, Cell::Text, QStringLiteral("启用")}, {0, 5, Cell::Text, QStringLiteral("比率")},
        {1, 0, Cell::Text, QStringLiteral("红楼梦")}, {1, 1, Cell::Number, {}, 2},
        {1, 2, Cell::FormulaNumber, {}, 12345678.9}, {1, 3, Cell::FormulaNumber, {}, 45351, 18},
        {1, 4, Cell::FormulaBool, {}, 1}, {1, 5, Cell::FormulaError},
        {2, 0, Cell::FormulaText, QStringLiteral("乙书𠮷")}, {2, 1, Cell::FormulaNumber, {}, 100000},
        {2, 2, Cell::FormulaEmpty}, {2, 3, Cell::FormulaNumber, {}, 45352.5, 17},
    };
    const QString path = dir_.filePath(QStringLiteral("formulas.xls"));
    const QByteArray stream = workbookStream(QStringLiteral("Sheet1"), cells, large);
    // A compound file keeps streams below 4096 bytes in small sectors, so this makes sure that
    // each row really tests the layout it is named after.
    QCOMPARE(stream.size() < 4096, !large);
    writeFileBytes(path, compoundFile(stream));
    SheetData data;
    QString err;
    QVERIFY2(readWorkbookSheet(path, QStringLiteral("sheet1$"), data, &err), qPrintable(err));
    SheetTable t(data);
    QCOMPARE(t.value(0, QStringLiteral("书名")), QVariant(QStringLiteral("红楼梦")));
    QCOMPARE(t.value(0, QStringLiteral("数量")), QVariant(2.0));
    QCOMPARE(t.value(0, QStringLiteral("金额")), QVariant(12345678.9));
    QCOMPARE(t.value(0, QStringLiteral("到期")), QVariant(QDate(2024, 2, 29)));
    QCOMPARE(t.value(0, QStringLiteral("启用")), QVariant(true));
    QCOMPARE(t.value(1, QStringLiteral("书名")), QVariant(QStringLiteral("乙书𠮷")));
    QCOMPARE(t.text(1, QStringLiteral("数量")), QStringLiteral("100000"));
    QVERIFY(!t.value(1, QStringLiteral("金额")).isValid());  // an empty text result is an empty cell
    QCOMPARE(t.value(1, QStringLiteral("到期")), QVariant(QDateTime(QDate(2024, 3, 1), QTime(12, 0))));
    // a formula that ended in an error reads as its error, as in an .xlsx
    QCOMPARE(t.value(0, QStringLiteral("比率")), QVariant(QStringLiteral("#DIV/0!")));
    // The error cell above came back as text, so it does not count as skipped.
    QVERIFY(data.skippedCells.isEmpty());
  }

  // An .xls that declares the whole sheet (65,536 × 256) but holds a few
  // cells is read for those cells: under an address-space cap far below what
  // the declared cells would take, the cells come back right, the file
  // itself untouched.
  void xlsDeclaringAHugeSheetReadsItsFewCells() {
    using namespace zandor::test::xls;
    const QVector<Cell> cells = {
        {0, 0, Cell::Text, QStringLiteral("书名")}, {0, 1, Cell::Text, QStringLiteral("定价")},
        {1, 0, Cell::Text, QStringLiteral("红楼梦")}, {1, 1, Cell::Number, {}, 59.8},
        {2, 0, Cell::Text, QStringLiteral("西游记")}, {2, 1, Cell::FormulaError}};
    const QString path = dir_.filePath(QStringLiteral("declared.xls"));
    for (bool large : {true, false}) {
      // The declared 65536 by 256 are 16777216 cells. At 16 bytes each they would need 256 MB,
      // more than the 150 MB allowed below.
      QVERIFY(writeFileBytes(path, compoundFile(workbookStream(QStringLiteral("Sheet1"), cells, large, 65536, 256))));
      const QByteArray before = fileBytes(path);
      SheetData data;
      QString err;
      {
        // The inner block ends the cap before the comparisons, and it is lifted as well when a
        // failed check returns early.
        AddressSpaceCap cap(150);
        QVERIFY(cap.set);
        QVERIFY2(readWorkbookSheet(path, QString(), data, &err), qPrintable(err));
      }
      // The count comes from the cells present, caption row included, not from the declared 65536.
      QCOMPARE(data.rowCount(), 3);
      const SheetTable t(data);
      QCOMPARE(t.value(0, QStringLiteral("书名")), QVariant(QStringLiteral("红楼梦")));
      QCOMPARE(t.value(0, QStringLiteral("定价")), QVariant(59.8));
      QCOMPARE(t.value(1, QStringLiteral("定价")), QVariant(QStringLiteral("#DIV/0!")));
      QCOMPARE(fileBytes(path), before);
    }
  }

  // Past the stated limits a workbook is refused with the one message that
  // says them: cells that really span too much, a shared-strings part that
  // unpacks to millions of strings, a sheet of too many cells, a file too big.
  void workbooksPastTheLimitsAreRefused_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("xls cells spanning the whole sheet") << 0;
    QTest::newRow("xlsx shared strings bomb") << 1;
    QTest::newRow("xlsx too many cells") << 2;
    QTest::newRow("file too big") << 3;
  }
  void workbooksPastTheLimitsAreRefused() {
    QFETCH(int, kind);
    using namespace zandor::test::xls;
    QString path = dir_.filePath(QStringLiteral("big%1.xlsx").arg(kind));
    switch (kind) {
      case 0: {
        path = dir_.filePath(QStringLiteral("span.xls"));
        // Two cells in opposite corners make the used area itself 65536 by 256, far over the
        // limit, though the file holds just two values.
        const QVector<Cell> cells = {{0, 0, Cell::Number, {}, 1}, {65535, 255, Cell::Number, {}, 2}};
        QVERIFY(writeFileBytes(path, compoundFile(workbookStream(QStringLiteral("Sheet1"), cells))));
        break;
      }
      case 1: {
        QByteArray sst = "<sst>";
        sst.reserve(kMaxSheetCells * 8 + 20);
        // The <= makes one string more than the limit. The sheet has a single cell that uses the
        // first string, so only the strings can cause the refusal.
        for (int i = 0; i <= kMaxSheetCells; ++i) sst += "<si><t/></si>";
        sst += "</sst>";
        QVERIFY(zandor::test::xls::xlsxWithSheet(path, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                     "</sheetData></worksheet>", sst));
        // Repeated strings compress well; the small file shows that the limit on file size is not
        // what refuses it.
        QVERIFY(QFileInfo(path).size() < 1000000);
        break;
      }
      case 2: {
        QByteArray xml = "<worksheet><sheetData>";
        xml.reserve(kMaxSheetCells * 16);
        // One row more than a tenth of the limit, at ten cells a row, passes it by ten: 200001
        // rows hold 2000010 cells when the limit is 2000000. The cells carry no reference, so
        // their place follows from their order.
        for (int r = 0; r <= kMaxSheetCells / 10; ++r) {
          xml += "<row>";
          for (int c = 0; c < 10; ++c) xml += "<c><v>1</v></c>";
          xml += "</row>";
        }
        xml += "</sheetData></worksheet>";
        QVERIFY(zandor::test::xls::xlsxWithSheet(path, xml));
        break;
      }
      case 3: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
        // One byte over the limit. The file is closed when f goes out of scope, before the reader
        // opens it.
        QVERIFY(f.resize(kMaxWorkbookFileBytes + 1));  // sparse: no disk spent
        break;
      }
    }
    SheetData data;
    QString err;
    QVERIFY(!readWorkbookSheet(path, QString(), data, &err));
    QCOMPARE(err, QStringLiteral("Excel文件 %1 ").arg(path) + workbookTooLargeText());
    QVERIFY(err.contains(QStringLiteral("文件最大 64 MB，一个工作表最多 200 万个单元格")));
    // A refused workbook leaves no half-read cells behind.
    QCOMPARE(data.rows.cellCount(), 0);
  }

  // The first part checks how a typed name and a chosen filter settle path, format and encoding.
  // The second runs the whole export with scripted answers in place of the dialogs.
  void exportDialogNamesAndMessages() {
    using zandor::resolveGridExportTarget;
    // Without an extension or a filter the export falls back to .xlsx. An extension that is known
    // wins and is matched without regard to case, and .xls is turned into .xlsx.
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/资料保存"), QString()).path, QStringLiteral("/a/资料保存.xlsx"));
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.CSV"), QString()).format, GridFormat::Csv);
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.CSV"), QString()).path, QStringLiteral("/a/x.CSV"));
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x"), QStringLiteral("文本文件 (*.txt)")).path,
             QStringLiteral("/a/x.txt"));
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.xls"), QString()).path, QStringLiteral("/a/x.xlsx"));
    const auto gbk = resolveGridExportTarget(QStringLiteral("/a/x"), QStringLiteral("文本文件(GBK编码) (*.txt)"));
    QCOMPARE(gbk.path, QStringLiteral("/a/x.txt"));
    QCOMPARE(gbk.encoding, TextEncoding::Gbk);
    // GBK comes only from its filter; the .txt extension alone gives UTF-8 with a byte order mark.
    QCOMPARE(resolveGridExportTarget(QStringLiteral("/a/x.txt"), QString()).encoding, TextEncoding::Utf8Bom);

    auto* m = gridModel(this);
    zandor::test::ScriptedResponder responder;
    const QString target = dir_.filePath(QStringLiteral("导出"));
    // The answer must be queued before the export runs, as it stands for the file name picked in
    // the dialog.
    responder.pushText(target + QStringLiteral(".txt"));
    QVERIFY(ExportGridModel(m, {0, 1}));
    QCOMPARE(responder.last(), QStringLiteral("导出成功！"));
    QVERIFY(fileBytes(target + QStringLiteral(".txt")).startsWith("\xEF\xBB\xBF书号\t书名\r\n"));

    // No folder can be created under /proc, so writing fails whatever rights the test runs with.
    responder.pushText(QStringLiteral("/proc/no/such/folder/x.csv"));
    QVERIFY(!ExportGridModel(m, {}));
    QVERIFY2(responder.last().startsWith(QStringLiteral("导出文件失败或没安装Excel！\n")), qPrintable(responder.last()));

    responder.pushCancel();
    const int before = responder.count();
    // Cancelling returns false like a failure does, but shows no message.
    QVERIFY(!ExportGridModel(m, {}));
    QCOMPARE(responder.count(), before + 1);  // only the file dialog
  }
};

// Supplies main(), which runs the slots of one TstSpreadsheet. The .moc file has to be included
// after it because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TstSpreadsheet)
#include "tst_spreadsheet.moc"
