/*
 * Drives the till's display, cash drawer and receipt port from the workstation settings.
 * TPOS_Display::init reads the switch, speed and port, and show then sends each amount to the
 * serial port and, when in use, to the remote display file. Drawer functions return failure text,
 * while display errors are logged and kept in lastError. AppState holds the running printer name
 * and remote file, which savePrinterChoice updates next to the stored settings.
 */
#include "retail/TillDevices.h"

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Settings.h"
#include "platform/devices/Devices.h"

namespace dev = zandor::platform;

namespace zandor::retail {

namespace {
const QString kSys = QStringLiteral("sysset");
// The captions are UTF-8 here and become GBK in displayTextBytes; an unlisted lamp gets no
// caption.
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

// Lamp 2 gives the bytes 1B 73 32: ESC, the letter s and the digit as text.
QByteArray displayLampBytes(int lamp) { return QByteArray("\x1bs", 2) + QByteArray::number(lamp); }

QByteArray displayTextBytes(const QString& label, const QString& amount) {
  return QByteArray("\x1bQA", 3) + dev::toGbk(label + amount) + QByteArray("\r", 1);
}

// Any port number other than 2 falls back to the first device.
QString comDevicePath(int port) {
  return settings::settingText(port == 2 ? settings::ComDev2 : settings::ComDev1);
}

TPOS_Display::TPOS_Display() { SetPort(1); }

// Keeps number and path in step; it does not open the port.
void TPOS_Display::SetPort(int port) {
  PortNo = port;
  PortName = comDevicePath(port);
}

bool TPOS_Display::ProbePort() {
  PortUsable = dev::comProbe(PortName);
  return PortUsable;
}

void TPOS_Display::init() {
  DisplayOn = settings::settingOn(settings::ComPort);
  if (!DisplayOn) return;
  dev::com_rest();
  const QString speed = settings::settingText(settings::ComPortBote);
  // The setting "96" selects 9600 baud and captions together; any other value means 2400 baud and
  // bare amounts.
  const int baud = speed == QStringLiteral("96") ? 9600 : 2400;
  withLabels = speed == QStringLiteral("96");
  const QString set = settings::settingText(settings::ComPortSet);
  if (set == QStringLiteral("1") || set == QStringLiteral("2")) {
    SetPort(set.toInt());
    // A failed open records its cause but leaves DisplayOn as it is.
    if (!dev::com_init(PortName, baud)) lastError = dev::comLastError();
  }
}

void TPOS_Display::show(int lamp, const QString& amount) {
  // Comes before the DisplayOn test, so the remote file is written even when the local display is
  // off. Lamp 3 is stored as "s3".
  if (AppState().UseLocalCom) writeRemoteDisplay(QStringLiteral("s") + QString::number(lamp), amount);
  if (!DisplayOn) return;
  const QString label = withLabels ? QString::fromUtf8(labelOf(lamp)) : QString();
  // The lamp goes first, and if that fails the text is not sent.
  if (!dev::com_send(displayLampBytes(lamp)) || !dev::com_send(displayTextBytes(label, amount))) {
    // Keeps the earliest cause, such as a failed open, while the log gets the latest one.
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

QString receiptPort() {
  // "error" is the missing key, "0" the choice window's none
  const QString port = settings::settingText(settings::PrnPort).trimmed();
  return port == QStringLiteral("error") || port == QStringLiteral("0") ? QString() : port;
}

QString receiptFailureText(const QString& target, const QString& error) {
  // Tests the raw setting values as well as the empty text, so it accepts a target that has not
  // been through receiptPort.
  const QString t = target.trimmed();
  const bool unset = t.isEmpty() || t == QStringLiteral("0") || t == QStringLiteral("error");
  return (unset ? QStringLiteral("未设置小票打印机!") : QStringLiteral("小票打印失败")) +
         (error.isEmpty() ? QString() : QStringLiteral("\n") + error);
}

namespace {
// Returns the bare cause; callers put the heading in front, so it appears once even when several
// causes are joined. Having no printer chosen counts as a failure.
QString usbPulseFailure() {
  QString error;
  const QString printer = AppState().UsbPrinterName;
  if (printer.isEmpty() || printer == QStringLiteral("0")) return QStringLiteral("没有选定钱箱所接的打印机");
  if (!dev::RawPrintBytes(printer, dev::drawerPulse(), &error)) return error;
  return {};
}
}  // namespace

QString pulseUsbDrawer() {
  const QString f = usbPulseFailure();
  return f.isEmpty() ? QString() : QStringLiteral("钱箱打不开：") + f;
}

void TPOS_Print::SetPort(int port) {
  PortNo = port;
  PortName = QStringLiteral("Lpt") + QString::number(port);
}

QString openCashDrawer(bool usbMoneyBoxAtOpen, bool posMoney) {
  QStringList failures;
  auto pulseUsb = [&] {
    const QString f = usbPulseFailure();
    if (!f.isEmpty()) failures << f;
  };
  // Reads the setting as it is now, while usbMoneyBoxAtOpen is the caller's value. With both on,
  // two pulses go out.
  if (settings::settingOn(settings::UsbMoneyBox)) pulseUsb();
  if (usbMoneyBoxAtOpen) {
    pulseUsb();
  } else if (posMoney) {
    QString error;
    if (!dev::OpenMoney(receiptPort(), &error)) failures << error;
  }
  // Two pulses failing for the same reason are reported once.
  failures.removeDuplicates();
  return failures.isEmpty() ? QString() : QStringLiteral("钱箱打不开：") + failures.join(QStringLiteral("；"));
}

PrinterChoice readPrinterChoice() {
  PrinterChoice c;
  c.useMoneyBox = settings::settingOn(settings::UsbMoneyBox);
  c.useUsbPrint = settings::settingOn(settings::UseUsbPrint);
  const QString p = settings::settingText(settings::UsbPrinter);
  // "0" stands for none in the stored setting and becomes an empty text here; savePrinterChoice
  // turns it back.
  c.printer = p == QStringLiteral("0") ? QString() : p;
  const QString f = settings::settingText(settings::ComPortFile);
  c.comPortFile = f == QStringLiteral("0") ? QString() : f;
  c.useLocalCom = settings::settingOn(settings::UseLocalCom);
  return c;
}

void savePrinterChoice(const PrinterChoice& c) {
  using namespace settings;
  setSettingOn(UsbMoneyBox, c.useMoneyBox);
  setSettingOn(UseUsbPrint, c.useUsbPrint);
  setSettingText(UsbPrinter, c.printer.trimmed().isEmpty() ? QStringLiteral("0") : c.printer.trimmed());
  setSettingText(ComPortFile, c.comPortFile.trimmed().isEmpty() ? QStringLiteral("0") : c.comPortFile.trimmed());
  setSettingOn(UseLocalCom, c.useLocalCom);
  setSettingText(PosType, c.useUsbPrint ? QStringLiteral("0") : QStringLiteral("1"));
  // The running copy is left empty for none, which usbPulseFailure treats like "0".
  AppState().UsbPrinterName = c.printer.trimmed();
  // Only switching on reaches the running state; otherwise the remote file and flag there stay as
  // they were.
  if (c.useLocalCom) {
    AppState().ComPortFile = c.comPortFile.trimmed();
    AppState().UseLocalCom = true;
  }
}

}  // namespace zandor::retail
