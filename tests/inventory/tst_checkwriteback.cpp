// check.xls written back keeps what its cells showed: the results of its
// formula cells too, in an Excel 5.0/95 workbook (8-bit texts in the
// workbook's code page, stream "Book") as in an Excel 97-2003 one.
#include <QtTest>

#include "inventory/TerminalFiles.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "tests/platform/XlsFixture.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test::xls;

namespace {

// An Excel 5.0/95 workbook (BIFF5, code page 936) of one sheet "check":
// captions, two counted rows, an amount and a title from formulas.
QByteArray biff5CheckWorkbook() {
  auto bof = [](int dt) {
    QByteArray d;
    u16(d, 0x0500); u16(d, dt); u16(d, 0x0DBB); u16(d, 0x07CC);
    return d;
  };
  auto bytes = [](const char* hex) { return QByteArray::fromHex(hex); };
  QByteArray globals;
  record(globals, 0x0809, bof(0x0005));
  { QByteArray d; u16(d, 936); record(globals, 0x0042, d); }  // CODEPAGE: GBK
  { QByteArray d; u16(d, 0); record(globals, 0x0022, d); }    // DATEMODE: 1900
  for (int i = 0; i < 5; ++i) {                               // FONT
    QByteArray d;
    u16(d, 200); u16(d, 0); u16(d, 0x7fff); u16(d, 400); u16(d, 0); u8(d, 0); u8(d, 0); u8(d, 0); u8(d, 0);
    u8(d, 5); d.append("Arial");
    record(globals, 0x0031, d);
  }
  for (int i = 0; i < 17; ++i) {                              // XF: 16 styles, 16 the cells'
    QByteArray d;
    u16(d, 0); u16(d, 0); u16(d, i < 16 ? 0xFFF5 : 0x0001); u16(d, 0x20); u16(d, 0); u16(d, 0); u16(d, 0); u16(d, 0);
    record(globals, 0x00E0, d);
  }
  const qsizetype boundsheetAt = globals.size() + 4;
  { QByteArray d; u32(d, 0); u16(d, 0); u8(d, 5); d.append("check"); record(globals, 0x0085, d); }
  record(globals, 0x000A, {});

  QByteArray ws;
  record(ws, 0x0809, bof(0x0010));
  { QByteArray d; u16(d, 0); u16(d, 3); u16(d, 0); u16(d, 5); u16(d, 0); record(ws, 0x0200, d); }
  auto label = [&](int row, int col, const QByteArray& text) {
    QByteArray d;
    u16(d, row); u16(d, col); u16(d, 16); u16(d, static_cast<int>(text.size())); d.append(text);
    record(ws, 0x0204, d);
  };
  auto number = [&](int row, int col, double v) {
    QByteArray d;
    u16(d, row); u16(d, col); u16(d, 16); f64(d, v);
    record(ws, 0x0203, d);
  };
  auto formula = [&](int row, int col, const QByteArray& result) {
    QByteArray d;
    u16(d, row); u16(d, col); u16(d, 16); d.append(result);
    u16(d, 0); u32(d, 0); u16(d, 3); u8(d, 0x1E); u16(d, 1);  // =1, never evaluated here
    record(ws, 0x0006, d);
  };
  auto numberResult = [](double v) { QByteArray r; f64(r, v); return r; };
  const QByteArray textResult = bytes("000000000000ffff");
  label(0, 0, "isbn"); label(0, 1, bytes("cae9c3fb") /* 书名 */); label(0, 2, "number"); label(0, 3, "amount");
  label(0, 4, "sts");
  label(1, 0, "9787111111111"); label(1, 1, bytes("bcd7cae9") /* 甲书 */); number(1, 2, 2);
  formula(1, 3, numberResult(25));
  label(2, 0, "9787222222222");
  formula(2, 1, textResult);
  { QByteArray d; u16(d, 4); d.append(bytes("d2d2cae9")); record(ws, 0x0207, d); }  // STRING: 乙书
  number(2, 2, 1);
  formula(2, 3, numberResult(10.5));
  record(ws, 0x000A, {});
  qToLittleEndian<quint32>(static_cast<quint32>(globals.size()), globals.data() + boundsheetAt);
  return globals + ws;
}

// The compound file of the fixture, its stream named "Book" as Excel 5.0/95 names it.
QByteArray asBook(QByteArray file) {
  QByteArray workbook, book;
  utf16(workbook, "Workbook");
  utf16(book, "Book");
  const qsizetype at = file.indexOf(workbook);
  if (at < 0) return {};
  file.replace(at, workbook.size(), book + QByteArray(workbook.size() - book.size(), '\0'));
  file[at + 0x40] = static_cast<char>((4 + 1) * 2);  // the name's length with its end
  return file;
}

}  // namespace

class TstCheckWriteBack : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private Q_SLOTS:
  void excel95FormulaResultsAreKept() {
    const QString path = dir_.filePath("check.xls");
    const QByteArray file = asBook(compoundFile(biff5CheckWorkbook()));
    QVERIFY(!file.isEmpty());
    QVERIFY(zandor::test::writeFileBytes(path, file));
    auto read = [&](const QString& what) {
      platform::SheetData data;
      QString error;
      if (!platform::readWorkbookSheet(path, "check", data, &error)) return what + ": " + error;
      QStringList rows = data.skippedCells;
      for (int r = 0; r < data.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c) cells << platform::cellText(data.cell(r, c));
        rows << cells.join('|');
      }
      return rows.join('\n');
    };
    QCOMPARE(read("as written"),
             QString("isbn|书名|number|amount|sts\n9787111111111|甲书|2|25|\n9787222222222|乙书|1|10.5|"));
    QString error;
    QVERIFY2(inventory::markCheckWorkbookRows(path, {3}, &error), qPrintable(error));
    QCOMPARE(read("written back"),
             QString("isbn|书名|number|amount|sts\n9787111111111|甲书|2|25|\n9787222222222|乙书|1|10.5|1"));
  }
};

QTEST_MAIN(TstCheckWriteBack)
#include "tst_checkwriteback.moc"
