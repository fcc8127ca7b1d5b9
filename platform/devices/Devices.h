#pragma once
// Text output to receipt and line printers: GBK bytes (ESC/POS commands
// where the printer needs them) sent to
//  - a device file ("/dev/usb/lp0", a parallel port, or any writable file),
//  - a serial port ("/dev/ttyS0", "/dev/ttyUSB0": set to 9600 baud, 8N1, raw),
//  - a CUPS queue (any name not starting with "/"), as one raw job.
// Columns are counted in GBK bytes (a Chinese character takes two).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zandor::platform {

// GBK bytes of a text; a character GBK cannot hold becomes "?".
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);
// Width in GBK bytes.
int gbkWidth(const QString& text);
// The first `bytes` GBK bytes of a text, never half a character (a double
// byte character that would be cut is left out).
QString gbkLeft(const QString& text, int bytes);
// The text after its first `bytes` GBK bytes.
QString gbkMid(const QString& text, int bytes);

// How long a write to a device file may wait for the device to take the
// bytes (milliseconds, default 3000); past it the send fails with the reason.
void setDeviceWriteTimeout(int ms);
int deviceWriteTimeout();

// Sends bytes to a printer target (see above). `jobTitle` names a CUPS job.
// False with the reason in `error`; nothing is retried.
bool sendToPrinter(const QString& target, const QByteArray& data, const QString& jobTitle, QString* error);

// Sends a text as one raw document named "正在处理打印..." to the printer
// `printerName` (a CUPS queue or a device path).
bool RawPrint(const QString& printerName, const QString& text, QString* error);

// The receipt-printer channel: a job collects its bytes from PrintOpen to
// PrintClose and goes to the device in one piece. Texts are cut to 255 GBK
// bytes, as the channel takes them.
bool PrintOpen(const QString& target);
void PrintLine(const QString& text);
void PrintLineCRLF(const QString& text);
// Double width and height, then back to normal.
void PrintLineCRLFDouble(const QString& text);
// Sends the job; false with the reason in `error`.
bool PrintClose(QString* error = nullptr);
// Pulses the cash drawer on the printer at `target`.
bool OpenMoney(const QString& target, QString* error = nullptr);

// The drawer command: ESC "p", pin 0, 50 and 250 units of on and off time.
QByteArray drawerPulse();
// Sends bytes as they are (no GBK conversion) as one raw job, like RawPrint.
bool RawPrintBytes(const QString& printerName, const QByteArray& bytes, QString* error);

// The CUPS queues of this workstation (empty when CUPS is not reachable).
QStringList printerNames();

// --- customer pole display on a serial port ---------------------------------
// One port at a time, as the display library had it. The port is opened
// without waiting (a display that is absent or unplugged never holds the
// till up) and set to raw 8N1 at the given speed; a send that the port does
// not take at once is dropped. Every call reports failure instead of
// raising; the reason is kept in comLastError().
// Forgets the open port.
void com_rest();
// Opens the port at `device` ("/dev/ttyS0", a USB adapter, a pty) at 2400 or
// 9600 baud.
bool com_init(const QString& device, int baud);
bool com_send(const char* buffer, int length);
inline bool com_send(const QByteArray& bytes) { return com_send(bytes.constData(), static_cast<int>(bytes.size())); }
bool comIsOpen();
QString comLastError();
// Opens and closes the device at 9600 8N1 to see whether it is usable.
bool comProbe(const QString& device);

}  // namespace zandor::platform
