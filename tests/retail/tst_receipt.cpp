// The receipt: both paper widths counted in GBK bytes with cuts on
// character boundaries, the raw form, and the bytes the receipt-printer
// channel writes to a device file.
#include <QtTest>

#include "foundation/AppState.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"
#include "retail/FpubPrintSet.h"
#include "retail/Receipt.h"
#include "retail/TillDevices.h"
#include "tests/retail/Pty.h"
#include "tests/support/TestSupport.h"

using namespace zandor::retail;
using zandor::test::HomeTestBase;
namespace dev = zandor::platform;

namespace {
// Built from text, so a value such as 0.9 never passes through binary floating point.
Decimal D(const char* s) { return Decimal::fromString(QString::fromLatin1(s)); }

// One sale with figures that agree: 2 x 12.50 x 0.9 = 22.50 for the first book, 0 for the second
// because its discount is 0, and 50 tendered less 22.50 leaves 27.50. The print time is fixed so
// whole rows can be compared. Tests that need another case change their own copy.
ReceiptData sample() {
  ReceiptData d;
  d.shopName = "新华书店";
  d.shopPhone = "0755-1234567";
  d.shopAddress = "深圳路1号";
  d.billNo = "L10126120001";
  d.memberId = "M1";
  d.memberName = "张三";
  RetailLine a;
  a.isbn = "9787111111111";
  a.bookName = "数据库原理与应用教程第三版上下册合订本";  // 40 bytes
  a.price = D("12.5");
  a.number = 2;
  a.discount = D("0.9");
  RetailLine b;
  b.isbn = "9787222222222";
  b.bookName = "算法";
  b.price = D("10");
  b.number = 1;
  b.discount = Decimal(0);
  d.lines = {a, b};
  d.recNum = 2;
  d.bookSum = 3;
  d.received = D("22.5");
  d.tendered = D("50");
  d.change = D("27.5");
  d.points = D("122.5");
  d.balance = D("80");
  d.showPoints = true;
  d.footer = "谢谢";
  d.operatorId = "01";
  d.printedAt = QDateTime(QDate(2026, 12, 12), QTime(10, 30, 0));
  d.headIndent = 2;
  d.tailLines = 1;
  return d;
}
// Glues the cells of each row together without a separator, so the spaces in the expected strings
// are the padding the layout itself put into the cells.
QStringList joined(const QList<ReceiptRow>& rows) {
  QStringList out;
  for (const auto& r : rows) out << r.join(QString());
  return out;
}
}  // namespace

// The settings are prepared once for the whole class, so a value one slot writes is still there
// for the slots after it.
class TstReceipt : public HomeTestBase {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { startSuite(); }

  void displayBaudAndPorts() {
    zandor::test::Pty pty;
    // The Pty constructor leaves the slave name empty whenever one of its steps fails, so this one
    // check covers them all.
    QVERIFY(!pty.slave.isEmpty());
    const QString slave = pty.slave;
    // The master is non-blocking: when nothing was written this gives an empty array and the
    // compare fails instead of hanging. Each call also uses up what it reads, so the second
    // display is checked against its own bytes only.
    auto drain = [&] { return pty.readAll(); };
    zandor::settings::setSettingText(zandor::settings::ComPort, "1");
    // Port 2 is chosen here, so the device path has to come from ComDev2.
    zandor::settings::setSettingText(zandor::settings::ComPortSet, "2");
    zandor::settings::setSettingText(zandor::settings::ComDev2, slave);
    zandor::settings::setSettingText(zandor::settings::ComPortBote, "24");  // 2400 baud: numbers only
    {
      TPOS_Display d;
      d.init();
      QVERIFY2(d.lastError.isEmpty(), qPrintable(d.lastError));
      d.show(2, "12.5");
      QCOMPARE(drain(), QByteArray("\x1bs2\x1bQA12.5\r"));
    }
    zandor::settings::setSettingText(zandor::settings::ComPortBote, "96");  // 9600 baud: with the labels
    {
      TPOS_Display d;
      d.init();
      d.show(4, "7.5");
      QCOMPARE(drain(), QByteArray("\x1bs4\x1bQA") + dev::toGbk("找零：7.5") + "\r");
    }
    // a display that is not there: a reason, and sending never blocks
    zandor::settings::setSettingText(zandor::settings::ComDev2, home_.filePath("ttyS9"));
    TPOS_Display absent;
    absent.init();
    QVERIFY(absent.lastError.contains("打不开"));
    absent.show(2, "1");
    // The display is switched off again for the slots that follow.
    zandor::settings::setSettingText(zandor::settings::ComPort, "0");
  }

  void printerChoice() {
    TFpubPrintSet w;
    w.cbxUsbPrint->setChecked(false);
    w.cbxMoneyBox->setChecked(true);
    // On a combo box that is not editable, setCurrentText only selects an entry already listed, so
    // this name sticks only if the box is editable or lists it.
    w.cbPrinter->setCurrentText("receipt");
    w.edtPort->setText("/dev/usb/lp1");
    w.edtCom1->setText("/dev/ttyUSB0");
    w.btnSaveClick();
    QCOMPARE(IniRead("sysset", "usbmoneybox", ""), QString("1"));
    QCOMPARE(IniRead("sysset", "useusbprint", ""), QString("0"));
    QCOMPARE(IniRead("sysset", "postype", ""), QString("1"));
    QCOMPARE(IniRead("sysset", "usbprinter", ""), QString("receipt"));
    QCOMPARE(IniRead("sysset", "prnport", ""), QString("/dev/usb/lp1"));
    QCOMPARE(comDevicePath(1), QString("/dev/ttyUSB0"));
    QCOMPARE(AppState().UsbPrinterName, QString("receipt"));  // at once
    // A second form, built after the save, has to fill its boxes from the stored settings.
    TFpubPrintSet again;
    QVERIFY(again.cbxMoneyBox->isChecked());
    QCOMPARE(again.cbPrinter->currentText(), QString("receipt"));
  }

  // Compares every row, which also shows that the blank tail lines are no part of the row list.
  // The summary rows have a left part of 25 GBK bytes: "会员名:张三" takes 6 + 1 + 4 = 11, so 14 spaces
  // follow. The points row is spaced differently.
  void wideLayout() {
    const QStringList l = joined(receiptWide(sample()));
    const QStringList expected = {
        "  新华书店",
        "电话:0755-1234567",
        "地址:深圳路1号",
        "会员:M1",
        "单号:L10126120001",
        "时间:2026/12/12 10:30:00",
        " 名称   书号   定价  数量  折扣  金额",
        QString(39, '-'),
        "数据库原理与应用教程第三版上下册合订",  // cut at 36 bytes, on a character
        "9787111111111   12.50  2   0.90  22.50",
        "算法",
        "9787222222222   10.00  1     0.00",  // discount 0: two spaces
        QString(39, '-'),
        "会员名:张三" + QString(14, ' ') + "合计:   22.50",
        "品种:2" + QString(19, ' ') + "数量:3",
        "收银员:01" + QString(16, ' ') + "支付:   50.00",
        QString(25, ' ') + "找零:   27.50",
        "积分:  122.50" + QString(6, ' ') + "余额:   80.00",
        "   谢谢",
    };
    QCOMPARE(l, expected);
    // A Chinese character counts as two bytes here, and no row may be wider than the 39 dashes.
    for (const QString& row : l) QVERIFY2(dev::gbkWidth(row) <= 39, qPrintable(row));
  }

  void narrowLayoutAndCuts() {
    ReceiptData d = sample();
    d.small = true;
    d.showIsbn = true;
    d.moneyDisc = true;
    d.memberName = "欧阳明月星辰";  // 7+12 bytes: the name column is cut inside a character
    const QStringList l = joined(receiptNarrow(d));
    QCOMPARE(l.at(0), QString("  新华书店"));
    QCOMPARE(l.at(1), QString("会员:M1"));  // no phone and address
    QCOMPARE(l.at(4), QString("   名称  定价 数量 优惠价 金额"));
    QCOMPARE(l.at(5), QString(32, '-'));
    QCOMPARE(l.at(6), QString("数据库原理与应用教程第三版上下册"));  // title*ISBN cut at 32
    // With moneyDisc set, the column holds the price after discount, 12.50 x 0.9 = 11.25, in place
    // of the discount.
    QCOMPARE(l.at(7), QString("         12.50  2  11.25  22.50"));
    QCOMPARE(l.at(10), QString(32, '-'));
    // 15 columns: "会员名:欧阳明月" is 15 bytes when the cut would split "星"
    QCOMPARE(l.at(11), QString("会员名:欧阳明月    合计:   22.50"));
    QCOMPARE(dev::gbkWidth(l.at(11).left(l.at(11).indexOf("    合计"))), 15);
    // The same 19 bytes stand before the right part as in the member name row: 7 + 12 here, 15 + 4
    // there.
    QCOMPARE(l.at(13), QString("收银:01" + QString(12, ' ') + "支付:   50.00"));
    QCOMPARE(l.last(), QString("谢谢"));
  }

  // showPoints stays true in this copy, so it is the empty member that removes the points row.
  // "会员:" does not match inside "会员名:", so the first two checks do not disturb each other.
  void walkInHasNoMemberLine() {
    ReceiptData d = sample();
    d.memberId.clear();
    d.memberName.clear();
    const QStringList l = joined(receiptWide(d));
    QVERIFY(!l.join('\n').contains("会员:"));
    QVERIFY(l.join('\n').contains("会员名:"));
    QVERIFY(!l.join('\n').contains("积分:"));
  }

  void rawForm() {
    const QString raw = receiptRaw(sample());
    const QStringList l = raw.split('\n');
    // The raw form puts the ISBN before the title and does not cut it, though the title alone is
    // wider than the 36 bytes the wide layout keeps.
    QCOMPARE(l.at(8), QString("9787111111111*数据库原理与应用教程第三版上下册合订本"));
    QCOMPARE(l.at(9), QString("         12.50  2   0.90  22.50"));
    // The first newline ends the footer row, the second is the blank line asked for by tailLines =
    // 1.
    QVERIFY(raw.endsWith("谢谢\n\n"));  // one trailing blank line
  }

  void printedBytes() {
    QTemporaryDir dir;
    const QString port = dir.filePath("lp0");
    QFile f(port);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    ReceiptData d = sample();
    // The number of blank lines after the receipt is the argument 2, not the tailLines of the
    // data.
    QVERIFY2(printReceiptRows(receiptWide(d), 2, port, &error), qPrintable(error));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith(QByteArray("\x1b\x40\x1c\x26", 4)));  // reset, Chinese on
    QVERIFY(bytes.contains(dev::toGbk("  新华书店") + "\r\n"));
    QVERIFY(bytes.contains(dev::toGbk("会员名:张三" + QString(14, ' ') + "合计:   22.50\r\n")));
    // One line end closes the footer row and two more are the blank lines requested above.
    QVERIFY(bytes.endsWith(dev::toGbk("   谢谢") + "\r\n\r\n\r\n"));
    // a printer that is not there: a reason, no file left behind
    QVERIFY(!printReceiptRows(receiptWide(d), 0, dir.filePath("missing/lp9"), &error));
    QVERIFY(error.contains("打不开"));
    QVERIFY(!QFile::exists(dir.filePath("missing/lp9")));
  }
};

// The print settings form is a widget and needs the QApplication this macro creates when Qt
// Widgets is in use. The moc include below is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TstReceipt)
#include "tst_receipt.moc"
