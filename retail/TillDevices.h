#pragma once
// The till's devices: the customer pole display (serial port or the remote
// display file), the cash drawer, and the workstation settings that name them.
// A device that is absent or fails is reported in a message and never holds
// up or undoes a sale.
#include <QByteArray>
#include <QString>

namespace zandor::retail {

// The bytes of one display message: the lamp selection ESC "s" digit, then
// ESC "QA" + label + amount + CR, in GBK.
QByteArray displayLampBytes(int lamp);
QByteArray displayTextBytes(const QString& label, const QString& amount);

// Device paths of the display ports 1 and 2 (vavidiz.ini comdev1 / comdev2;
// defaults /dev/ttyS0 and /dev/ttyS1).
QString comDevicePath(int port);

// The customer display of the payment dialog.
class TPOS_Display {
 public:
  TPOS_Display();
  // Reads comport, comportbote and comportset and opens the port.
  void init();
  void SetPort(int port);
  bool ProbePort();
  // Shows a message (lamp 2 应收, 3 支付, 4 找零) while the display is on;
  // the remote display file gets the same values when it is in use.
  void show(int lamp, const QString& amount);
  void setOn(bool on) { DisplayOn = on; }

  bool DisplayOn = false;
  int PortNo = 1;
  QString PortName;
  bool PortUsable = false;
  bool withLabels = false;
  QString lastError;  // why the port could not be opened
};

// The remote display file: [sysset] light and temp of ComPortFile.
void writeRemoteDisplay(const QString& light, const QString& amount);

// The receipt printer channel's device (vavidiz.ini prnport; empty when
// none is set).
QString receiptPort();

// The message of a receipt or slip that did not print on `target`:
// "未设置小票打印机!" when no printer is named, else "小票打印失败", with the
// cause on the next line, so the clerk sees which port failed and why.
QString receiptFailureText(const QString& target, const QString& error);

// Opens the cash drawer: the pulse to UsbPrinterName when usbmoneybox is
// "1" now; then once more when the till found usbmoneybox "1" on opening,
// else through the receipt printer when `posMoney`. Returns the failure
// text (empty when every pulse went out).
QString openCashDrawer(bool usbMoneyBoxAtOpen, bool posMoney);
// One drawer pulse to UsbPrinterName; the failure text, empty when it went out.
QString pulseUsbDrawer();

// The receipt printer of the payment dialog: the parallel port it was given
// ("Lpt1", "Lpt2") and its line width. The device behind the port is the
// workstation's receipt port (prnport).
class TPOS_Print {
 public:
  TPOS_Print() { SetPort(1); }
  void SetPort(int port);
  // The device the receipt-printer channel writes to.
  QString device() const { return receiptPort(); }

  int PortNo = 1;
  QString PortName;
  int Width = 32;
  int Reserved1 = 0;
  int Reserved2 = 0;
};

// The printer choice of the workstation, as the printer choice window keeps it.
struct PrinterChoice {
  bool useMoneyBox = false;   // usbmoneybox
  bool useUsbPrint = false;   // useusbprint
  QString printer;            // usbprinter ("0": none)
  QString comPortFile;        // comportfile ("0": none)
  bool useLocalCom = false;   // uselocalcom
};
PrinterChoice readPrinterChoice();
// Writes the choice (and postype: "0" with the raw receipt printer, else "1")
// and takes the printer name, and a newly switched-on remote display, at once.
void savePrinterChoice(const PrinterChoice& c);

}  // namespace zandor::retail
