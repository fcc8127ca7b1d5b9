#include "retail/TillDevices.h"

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"

namespace dev = zandor::platform;

namespace zandor::retail {

namespace {
const QString kSys = QStringLiteral("sysset");
QString ini(const char* key, const QString& def) { return IniRead(kSys, QString::fromLatin1(key), def); }
const char* labelOf(int lamp) {
  switch (lamp) {
    case 2:
      return "应收：";
    case 3:
      return "支付：";
    case 4:
      return "找零：";
    default:
      return "";
  }
}
}  // namespace

QByteArray displayLampBytes(int lamp) { return QByteArray("\x1bs", 2) + QByteArray::number(lamp); }

QByteArray displayTextBytes(const QString& label, const QString& amount) {
  return QByteArray("\x1bQA", 3) + dev::toGbk(label + amount) + QByteArray("\r", 1);
}

QString comDevicePath(int port) {
  return port == 2 ? ini("comdev2", QStringLiteral("/dev/ttyS1")) : ini("comdev1", QStringLiteral("/dev/ttyS0"));
}

TPOS_Display::TPOS_Display() { SetPort(1); }

void TPOS_Display::SetPort(int port) {
  PortNo = port;
  PortName = comDevicePath(port);
}

bool TPOS_Display::ProbePort() {
  PortUsable = dev::comProbe(PortName);
  return PortUsable;
}

void TPOS_Display::init() {
  DisplayOn = ini("comport", QStringLiteral("error")) == QStringLiteral("1");
  if (!DisplayOn) return;
  dev::com_rest();
  const QString speed = ini("comportbote", QStringLiteral("error"));
  const int baud = speed == QStringLiteral("96") ? 9600 : 2400;
  withLabels = speed == QStringLiteral("96");
  const QString set = ini("comportset", QStringLiteral("error"));
  if (set == QStringLiteral("1") || set == QStringLiteral("2")) {
    SetPort(set.toInt());
    if (!dev::com_init(PortName, baud)) lastError = dev::comLastError();
  }
}

void TPOS_Display::show(int lamp, const QString& amount) {
  if (AppState().UseLocalCom) writeRemoteDisplay(QStringLiteral("s") + QString::number(lamp), amount);
  if (!DisplayOn) return;
  const QString label = withLabels ? QString::fromUtf8(labelOf(lamp)) : QString();
  if (!dev::com_send(displayLampBytes(lamp)) || !dev::com_send(displayTextBytes(label, amount))) {
    if (lastError.isEmpty()) lastError = dev::comLastError();
    zandor::db::logError(QStringLiteral("customer display"), dev::comLastError());
  }
}

void writeRemoteDisplay(const QString& light, const QString& amount) {
  const QString file = AppState().ComPortFile;
  if (file.isEmpty()) return;
  QString ignored;
  IniReadWrite(file, kSys, QStringLiteral("light"), ignored, light, true);
  IniReadWrite(file, kSys, QStringLiteral("temp"), ignored, amount, true);
}

QString receiptPort() { return ini("prnport", QStringLiteral("/dev/usb/lp0")); }

QString openCashDrawer(bool usbMoneyBoxAtOpen, bool posMoney) {
  QStringList failures;
  auto pulseUsb = [&] {
    QString error;
    const QString printer = AppState().UsbPrinterName;
    if (printer.isEmpty() || printer == QStringLiteral("0"))
      failures << QStringLiteral("没有选定钱箱所接的打印机");
    else if (!dev::RawPrintBytes(printer, dev::drawerPulse(), &error))
      failures << error;
  };
  if (ini("usbmoneybox", QStringLiteral("error")) == QStringLiteral("1")) pulseUsb();
  if (usbMoneyBoxAtOpen) {
    pulseUsb();
  } else if (posMoney) {
    QString error;
    if (!dev::OpenMoney(receiptPort(), &error)) failures << error;
  }
  failures.removeDuplicates();
  return failures.isEmpty() ? QString() : QStringLiteral("钱箱打不开：") + failures.join(QStringLiteral("；"));
}

PrinterChoice readPrinterChoice() {
  PrinterChoice c;
  c.useMoneyBox = ini("usbmoneybox", QStringLiteral("0")) == QStringLiteral("1");
  c.useUsbPrint = ini("useusbprint", QStringLiteral("0")) == QStringLiteral("1");
  const QString p = ini("usbprinter", QStringLiteral("0"));
  c.printer = p == QStringLiteral("0") ? QString() : p;
  const QString f = ini("comportfile", QStringLiteral("0"));
  c.comPortFile = f == QStringLiteral("0") ? QString() : f;
  c.useLocalCom = ini("uselocalcom", QStringLiteral("0")) == QStringLiteral("1");
  return c;
}

void savePrinterChoice(const PrinterChoice& c) {
  auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
  IniWrite(kSys, QStringLiteral("usbmoneybox"), flag(c.useMoneyBox));
  IniWrite(kSys, QStringLiteral("useusbprint"), flag(c.useUsbPrint));
  IniWrite(kSys, QStringLiteral("usbprinter"), c.printer.trimmed().isEmpty() ? QStringLiteral("0") : c.printer.trimmed());
  IniWrite(kSys, QStringLiteral("comportfile"),
           c.comPortFile.trimmed().isEmpty() ? QStringLiteral("0") : c.comPortFile.trimmed());
  IniWrite(kSys, QStringLiteral("uselocalcom"), flag(c.useLocalCom));
  IniWrite(kSys, QStringLiteral("postype"), c.useUsbPrint ? QStringLiteral("0") : QStringLiteral("1"));
  AppState().UsbPrinterName = c.printer.trimmed();
  if (c.useLocalCom) {
    AppState().ComPortFile = c.comPortFile.trimmed();
    AppState().UseLocalCom = true;
  }
}

}  // namespace zandor::retail
