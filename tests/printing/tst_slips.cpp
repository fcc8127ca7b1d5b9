/*
 * Prints slips to a plain file that takes the printer's place and compares the resulting text line
 * by line. wholesale() supplies the slip that the printing tests start from and alter; the print
 * function writes to device_, and printed() turns the bytes back into text lines. The port
 * functions take their target from receiptPort, the driver ones from AppState().UsbPrinterName.
 * That setting and PrintBuffer are application state, so they outlive a single test.
 */
#include <QtTest>

#include "documents/BillSlips.h"
#include "foundation/AppState.h"
#include "platform/devices/Devices.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::documents;
using zandor::platform::fromGbk;
using zandor::platform::gbkWidth;
using zandor::platform::toGbk;

namespace {
const QByteArray kInit("\x1b\x40\x1c\x26", 4);
const QString kRule39(39, '-');
const QString kRule32(32, '-');

// MONEY_M is worked out here as price × quantity (12.5 × 3 = 37.5), while MONEY_S is taken as
// given, so a test can tell which of the two a slip prints.
BillRecord line(const QString& isbn, const QString& name, const char* price, int qty, const char* disc, const char* net) {
  BillRecord r;
  r.setValue("ISBN", isbn);
  r.setValue("BOOK_NAME", name);
  r.setValue("PRICE", price);
  r.setValue("NUMBER", qty);
  r.setValue("DISCOUNT", disc);
  r.setValue("MONEY_M", (Decimal::fromString(price) * Decimal::fromLongLong(qty)).toString());
  r.setValue("MONEY_S", net);
  return r;
}
}  // namespace

class TstSlips : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  test::ScriptedResponder* ui_ = nullptr;
  QString device_;

  SlipData wholesale() {
    SlipData d;
    d.kind = 5;
    d.header.setValue("ORDER_NO", "P0001");
    d.header.setValue("ORDER_DATE", QDateTime(QDate(2026, 12, 1), QTime(9, 30)));
    d.header.setValue("ACCOUNTNO", "A1");
    d.header.setValue("CLIENTNAME", "书友");
    d.header.setValue("MODENAME", "现结");
    d.header.setValue("OTHER_FEE", "0");
    d.header.setValue("MONEY_M", "57.50");
    // This total differs from the sum of the line amounts (26.25 + 0), so the expected 32.91 shows
    // that slips print the header's figure.
    d.header.setValue("MONEY_S", "32.91");
    d.header.setValue("REC_NUM", 2);
    d.header.setValue("BOOK_SUM", 5);
    d.lines << line("9787111111111", "数据库原理", "12.5", 3, "0.7", "26.25")
            << line("9787222222222", "算法", "10", 2, "0", "0");
    d.libraryShop = {"文华书店", "0571-1234567", "解放路1号"};
    d.spoolerShop = {"文华书店", "未设", "未设"};
    d.receiptPort = device_;
    return d;
  }
  // The device's bytes as text lines; `init` tells whether the job starts
  // with the printer reset.
  QStringList printed(const QByteArray& lineEnd = "\r\n", bool init = true) {
    QFile f(device_);
    if (!f.open(QIODevice::ReadOnly)) return {"<unreadable>"};
    QByteArray bytes = f.readAll();
    if (init != bytes.startsWith(kInit)) return {"<reset mismatch>"};
    if (init) bytes = bytes.mid(kInit.size());
    QStringList lines;
    // When lineEnd is not CR LF, a trailing CR is kept, so a job meant to end its lines with LF
    // alone fails the comparison if it sends CR.
    for (const QByteArray& l : bytes.split('\n')) lines << fromGbk(lineEnd == "\r\n" && l.endsWith('\r') ? l.chopped(1) : l);
    // The split leaves an empty piece after the final line end. Only that one is dropped, so blank
    // feed lines still count.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

 private Q_SLOTS:
  void init() {
    device_ = dir_.filePath("device");
    QFile f(device_);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ui_ = new test::ScriptedResponder;
    AppState().PrintBuffer.clear();
  }
  void cleanup() { delete ui_; }

  void gbkWidthsAndCuts() {
    QCOMPARE(gbkWidth("数据A库"), 7);
    QCOMPARE(platform::gbkLeft("数据A库", 4), QString("数据"));
    QCOMPARE(platform::gbkLeft("数据A库", 6), QString("数据A"));  // never half a character
    QCOMPARE(platform::gbkMid("数据A库", 5), QString("库"));
    QCOMPARE(toGbk("书"), QByteArray("\xca\xe9"));
    // The emoji is two UTF-16 units but becomes a single question mark.
    QCOMPARE(toGbk("a😀b"), QByteArray("a?b"));
  }

  void wideSlipLayout() {
    QVERIFY(PrintSlipPort(wholesale()));
    // Each item takes one line for its name and one for its figures, led by the ISBN cut to 10
    // characters. The second item's amount of 0 is still printed as 0.00.
    QStringList want = {"     文华书店批销清单", "电话:0571-1234567", "地址:解放路1号", "时间:2026/12/01 09:30:00",
                        "单号:P0001", "对帐单号:A1", "客户名称:书友", " 名称        定价  数量  折扣  金额", kRule39,
                        "数据库原理", "9787111111   12.50 3   0.70  26.25", kRule39,
                        "算法", "9787222222   10.00 2     0.00", kRule39,  // a discount of 0 stays blank
                        "总码洋:   57.50    " + QString(6, ' ') + "总实洋:   32.91",
                        "品种:2" + QString(13, ' ') + QString(8, ' ') + "数量:5",
                        "提货后十天内数字如有出入,请与本公司联系."};
    for (int i = 0; i < 20; ++i) want << QString();
    QCOMPARE(printed(), want);
    QCOMPARE(ui_->count(), 0);
  }

  void smallSlipStartsWithTitleTimeAndNumber() {
    SlipData d = wholesale();
    d.small = true;
    d.kind = 13;  // other kinds: 9 spaces and the shop name alone
    d.footer = "谢谢惠顾";
    QVERIFY(PrintSlipPort33(d));
    const QStringList got = printed();
    // The small slip leaves out phone, address, account and client, so the column heads are
    // already the fourth line and the first item's figures stand at index 6.
    QCOMPARE(got.mid(0, 5), (QStringList{"         文华书店", "时间:2026/12/01 09:30:00", "单号:P0001",
                                         "名称   定价  数量  折扣  金额", kRule32}));
    QCOMPARE(got.at(6), QString("     12.50 3   0.70  26.25"));
    QCOMPARE(got.at(11), QString("品种:2    ") + "    总实洋:   32.91");
    QCOMPARE(got.at(12), QString("数量:5    ") + "    总码洋:   57.50");
    QCOMPARE(got.at(13), QString("谢谢惠顾"));
    QCOMPARE(got.size(), 14 + 6);
  }

  // A rental prints list amounts and no discounts; its deposit lines follow.
  void rentalSlipPrintsListAmounts() {
    SlipData d = wholesale();
    d.kind = 8;
    d.small = true;
    d.header.setValue("MEMBER_ID", "M9");
    d.header.setValue("MEMNAME", "李四");
    d.header.setValue("MONEY_NO", "30");
    d.header.setValue("YAJIN", "50");
    d.header.setValue("KEMONEY", "20");
    QVERIFY(PrintSlipPort33(d));
    const QStringList got = printed();
    QCOMPARE(got.at(0), QString("   文华书店租书单"));
    QCOMPARE(got.at(3), QString("会员号:M9会员名称:李四"));
    // 37.50 is the list amount 12.5 × 3; the wholesale slip shows 26.25 here.
    QCOMPARE(got.at(7), QString("     12.50 3    37.50"));
    QCOMPARE(got.at(12), QString("品种:2    ") + "    总押金:   30.00");
    QCOMPARE(got.at(14), QString("押金:50.00  ") + "      余额:20.00");
  }

  void noDiscountSlips() {
    SlipData d = wholesale();
    d.kind = 6;  // a sales return gets the plain title here
    d.small = true;
    QVERIFY(PrintSlipPortNoDisc(d));
    QStringList got = printed();
    QCOMPARE(got.at(0), QString("     文华书店"));
    QCOMPARE(got.at(5), QString("     名称            定价  数量    金额"));
    // Only the discount column is missing: the amount is still the net 26.25, not the list 37.50,
    // and the ISBN is printed in full.
    QCOMPARE(got.at(8), QString("9787111111111      12.50   3    26.25"));
    QCOMPARE(got.size(), 16 + 6);  // no deposit lines, 6 blank lines
  }

  void spoolerSlipGoesAsOneRawDocument() {
    AppState().UsbPrinterName = device_;
    SlipData d = wholesale();
    d.small = true;
    QVERIFY(PrintSlipDriverNoDisc(d));
    // Output through the driver has no leading reset and ends its lines with LF alone, so
    // printed() is told to expect both.
    const QStringList got = printed("\n", false);
    QCOMPARE(got.at(0), QString("   文华书店批销清单"));
    QCOMPARE(got.at(7), QString("数据库原理"));
    QCOMPARE(got.at(8), QString(10, ' ') + "   12.50  3    26.25");
    QCOMPARE(got.at(15), QString("提货后三天内数字如有出入,请与本公司联系."));
    QVERIFY(AppState().PrintBuffer.isEmpty());
  }

  void unreachablePrinterIsReported() {
    AppState().UsbPrinterName = dir_.filePath("no-such-device");
    QVERIFY(!PrintSlipDriver(wholesale()));
    QVERIFY(ui_->last().startsWith("错误： "));
    // The buffer must be empty after a failure too, or the unsent slip could be left over for the
    // next job.
    QVERIFY(AppState().PrintBuffer.isEmpty());
    QVERIFY(!QFile::exists(dir_.filePath("no-such-device")));  // never created

    SlipData d = wholesale();
    d.receiptPort = dir_.filePath("no-port");
    QVERIFY(!PrintSlipPort(d));
    QVERIFY(ui_->last().startsWith("错误： "));
  }

  void a4ListWrapsLongTitles() {
    SlipData d = wholesale();
    d.headIndent = 2;
    d.tailLines = 0;
    d.lines[0].setValue("SEQ_NO", 1);
    d.lines[0].setValue("BOOK_NAME", QString(60, 'x'));
    d.lines[1].setValue("SEQ_NO", 2);
    d.lines[1].setValue("BOOK_NAME", QString(30, QChar(0x4e66)));  // 30 × 书: 60 bytes
    QVERIFY(PrintA4ListPort(d));
    QFile f(device_);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Checked on the raw bytes, because this pins the control bytes directly around the title. The
    // length 3 is given explicitly: the last sequence ends in a zero byte, which would otherwise
    // cut it short.
    QVERIFY(f.readAll().contains(QByteArray("\x1d\x21\x11", 3) + toGbk("  文华书店批销清单\r\n") + QByteArray("\x1d\x21\x00", 3)));
    const QStringList got = printed();
    // A missing rule gives -1 + 1 = 0, which the next check catches.
    const int first = got.indexOf(QString(106, '-')) + 1;
    QVERIFY(first > 0);
    // The title column holds 50 bytes: the 60 x's split into 50 and 10, and of the 30 two-byte
    // characters below 25 fit and 5 go to the next line.
    QCOMPARE(got.at(first), QString("1  97871111111") + QString(50, 'x') + "   12.50  3     0.70    37.50    26.25");
    QCOMPARE(got.at(first + 1), QString(13, ' ') + QString(10, 'x'));
    QCOMPARE(got.at(first + 3).left(14 + 25), QString("2  97872222222") + QString(25, QChar(0x4e66)));
    QCOMPARE(got.at(first + 4), QString(13, ' ') + QString(5, QChar(0x4e66)));
    QCOMPARE(gbkWidth(got.at(first + 3).left(14 + 25)), 64);
    QCOMPARE(got.last(), QString("提货后十天内数字如有出入,请与本公司联系."));
    QCOMPARE(got.at(got.size() - 2), QString("总码洋:   57.50      总实洋:   32.91      总品种:2      总数量:5"));
  }
};

QTEST_MAIN(TstSlips)
#include "tst_slips.moc"
