/*
 * Turns text into GBK bytes and delivers bytes to printers, a cash drawer and a customer display.
 * Printer output, be it a single text, a collected receipt or a drawer pulse, ends in
 * sendToPrinter, which chooses a device file or a CUPS queue by the first character of the target.
 * A receipt is gathered in one static job: PrintOpen, then the line calls, then PrintClose, which
 * sends it in one piece. The display has its own static port, which com_init must open before
 * com_send can write.
 */
#include "platform/devices/Devices.h"

#include <cups/cups.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>

namespace zandor::platform {

namespace {

// Converts with iconv; an input sequence the target cannot hold becomes
// `replacement` and the conversion goes on after it.
QByteArray convert(const QByteArray& in, const char* to, const char* from, char replacement, int fromStep) {
  iconv_t cd = iconv_open(to, from);
  // An unavailable conversion gives an empty result; the caller gets no separate error.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  QByteArray out;
  // Four output bytes per input byte plus 16 leave ample room: 10 bytes in give 56. The unused
  // tail is cut off at the end.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.constData());
  size_t srcLeft = static_cast<size_t>(in.size());
  char* dst = out.data();
  size_t dstLeft = static_cast<size_t>(out.size());
  while (srcLeft > 0) {
    // iconv moves src and dst past whatever it converted before stopping, so the loop resumes
    // exactly at the offending character.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen with the size above
    // skip one character of the input (a UTF-8 sequence or one byte)
    size_t step = 1;
    // The length comes from the lead byte, so a bad character yields one replacement, not one per
    // byte: 0xE4 opens a three-byte UTF-8 sequence and skips 3. In GBK input a byte from 0x81 up
    // takes its successor with it, unless it is the last one.
    if (fromStep == 0) {
      const auto lead = static_cast<unsigned char>(*src);
      step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    } else if (static_cast<unsigned char>(*src) >= 0x81 && srcLeft >= 2) {
      step = 2;
    }
    // A sequence cut off at the end may claim more bytes than remain; without this limit the
    // unsigned srcLeft would wrap round and the loop would run past the input.
    step = std::min(step, srcLeft);
    src += step;
    srcLeft -= step;
    if (dstLeft > 0) {
      *dst++ = replacement;
      --dstLeft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - static_cast<qsizetype>(dstLeft));
  return out;
}

int charWidth(QStringView ch) { return static_cast<int>(toGbk(ch.toString()).size()); }

// Goes by the file name alone. A port reached under another name gets neither the line settings
// nor the wait for its queue to empty.
bool isSerialPort(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.startsWith(QStringLiteral("ttyS")) || name.startsWith(QStringLiteral("ttyUSB")) ||
         name.startsWith(QStringLiteral("ttyACM"));
}

std::atomic<int> writeTimeoutMs{3000};

// Writes to a device file without ever blocking the caller beyond the
// time-out: the descriptor is non-blocking and each wait for room goes
// through poll. A device that takes nothing (a printer that is off, a FIFO
// nobody reads) is a failure after the time-out, never a frozen window.
bool writeToDevice(const QString& path, const QByteArray& data, QString* error) {
  // Read once, so a changed time-out applies from the next write. All waits below share this one
  // clock: after 1200 ms of a 3000 ms limit, poll may wait 1800 ms more.
  const int timeout = writeTimeoutMs.load();
  QElapsedTimer clock;
  clock.start();
  auto noAnswer = [&] {
    if (error)
      *error = QStringLiteral("打印机 %1 没有响应(%2秒内未能写入)").arg(path).arg(QString::number(timeout / 1000.0));
    return false;
  };
  // never created: a mistyped device path must not leave a file behind
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // a FIFO without a reader, a port without its device
    if (errno == ENXIO) return noAnswer();
    if (error) *error = QStringLiteral("打印机 %1 打不开：%2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  if (isSerialPort(path)) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
      cfmakeraw(&tio);
      cfsetispeed(&tio, B9600);
      cfsetospeed(&tio, B9600);
      // CLOCAL ignores the modem control lines, so a printer that does not raise carrier detect
      // can still be written to.
      tio.c_cflag |= CLOCAL | CREAD;
      tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
      tcsetattr(fd, TCSANOW, &tio);
    }
  }
  qsizetype done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n >= 0) {
      done += n;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const qint64 left = timeout - clock.elapsed();
      pollfd p{fd, POLLOUT, 0};
      const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      // poll also reports a broken or hung-up device as ready; retrying the write on that would
      // gain nothing, so it counts as no answer.
      if (ready > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
      if (ready < 0 && errno == EINTR) continue;
      ::close(fd);
      return noAnswer();
    }
    if (error) *error = QStringLiteral("打印机 %1 写入失败：%2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
    return false;
  }
  if (isSerialPort(path)) {
    // what the port still holds goes out at 9600 baud; a port that does not
    // send (flow control held) is given up after the time-out
    int queued = 0;
    // A write only hands bytes to the driver, so success is reported once its queue is empty. If
    // the first query fails, queued stays 0 and the data counts as sent.
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && clock.elapsed() < timeout) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
    if (queued > 0) {
      tcflush(fd, TCOFLUSH);  // so the close does not wait for it either
      ::close(fd);
      return noAnswer();
    }
  }
  ::close(fd);
  return true;
}

// True means that CUPS took the whole job, not that it has been printed.
bool writeToQueue(const QString& queue, const QByteArray& data, const QString& title, QString* error) {
  const QByteArray name = queue.toUtf8();
  const QByteArray jobTitle = title.toUtf8();
  auto fail = [&](const QString& what) {
    if (error) *error = QStringLiteral("打印机 %1 %2：%3").arg(queue, what, QString::fromUtf8(cupsLastErrorString()));
    return false;
  };
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), 0, nullptr);
  if (job <= 0) return fail(QStringLiteral("打不开"));
  // The raw format makes CUPS pass the bytes through unfiltered, which ESC/POS commands need. The
  // final 1 marks this as the job's last document.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    // The job already exists at this point; cancelling it keeps an empty job from staying in the
    // queue.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return fail(QStringLiteral("不接受打印任务"));
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), static_cast<size_t>(data.size())) !=
      HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return fail(QStringLiteral("写入失败"));
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) return fail(QStringLiteral("打印失败"));
  return true;
}

// ESC/POS
const QByteArray kInit("\x1b\x40", 2);            // ESC @: reset
const QByteArray kChinese("\x1c\x26", 2);         // FS &: double-byte characters on
const QByteArray kDoubleOn("\x1d\x21\x11", 3);    // GS ! 0x11: double width and height
// The explicit length matters here and in kDrawer: both contain a zero byte, at which a length
// taken from the C string would stop.
const QByteArray kDoubleOff("\x1d\x21\x00", 3);   // GS ! 0: normal size
const QByteArray kCrLf("\r\n", 2);
const QByteArray kDrawer("\x1b\x70\x00\x32\xfa", 5);  // ESC p 0 50 250: pulse on pin 2

// The receipt being collected. While open is false, the line calls drop their text silently.
struct ReceiptJob {
  bool open = false;
  QString target;
  QByteArray bytes;
};
ReceiptJob& job() {
  static ReceiptJob j;
  return j;
}
// Cuts by GBK bytes before converting, so the 255-byte limit never splits a double-byte character.
QByteArray channelText(const QString& text) { return toGbk(gbkLeft(text, 255)); }

}  // namespace

// Zero and negative values become 1 ms, so the limit cannot be switched off.
void setDeviceWriteTimeout(int ms) { writeTimeoutMs.store(ms > 0 ? ms : 1); }
int deviceWriteTimeout() { return writeTimeoutMs.load(); }

QByteArray toGbk(const QString& text) { return convert(text.toUtf8(), "GBK", "UTF-8", '?', 0); }

// Bytes that are not valid GBK become "?". Converting to GBK and back therefore shows whether a
// text survives unchanged.
QString fromGbk(const QByteArray& bytes) {
  return QString::fromUtf8(convert(bytes, "UTF-8", "GBK", '?', 1));
}

int gbkWidth(const QString& text) { return static_cast<int>(toGbk(text).size()); }

QString gbkLeft(const QString& text, int bytes) {
  QString out;
  int used = 0;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QStringView ch = QStringView(text).mid(i, len);
    // ASCII is counted directly, which spares opening a converter per character. A character GBK
    // cannot hold counts 1, the width of its "?".
    const int w = ch.size() == 1 && ch.at(0).unicode() < 0x80 ? 1 : charWidth(ch);
    // Stops at the first character that does not fit: "a中b" limited to 2 bytes gives "a", since 中
    // would bring the count to 3.
    if (used + w > bytes) break;
    out += ch;
    used += w;
    i += len;
  }
  return out;
}

QString gbkMid(const QString& text, int bytes) {
  // Skips exactly what gbkLeft returns, so the two parts always join to the whole text. With "a中b"
  // and 2 bytes the rest is "中b".
  const QString head = gbkLeft(text, bytes);
  return text.mid(head.size());
}

bool sendToPrinter(const QString& target, const QByteArray& data, const QString& jobTitle, QString* error) {
  if (target.trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("没有指定打印机");
    return false;
  }
  // The job title is used for queues only. The target is passed on untrimmed; only the check for a
  // blank one ignores spaces.
  if (target.startsWith(QLatin1Char('/'))) return writeToDevice(target, data, error);
  return writeToQueue(target, data, jobTitle, error);
}

bool RawPrint(const QString& printerName, const QString& text, QString* error) {
  return sendToPrinter(printerName, toGbk(text), QStringLiteral("正在处理打印..."), error);
}

// Touches no device, so a wrong target shows up only in PrintClose. A job still open is replaced
// and its lines are lost.
bool PrintOpen(const QString& target) {
  ReceiptJob& j = job();
  j.open = true;
  j.target = target;
  j.bytes = kInit + kChinese;
  return true;
}

void PrintLine(const QString& text) {
  if (job().open) job().bytes += channelText(text);
}

void PrintLineCRLF(const QString& text) {
  if (job().open) job().bytes += channelText(text) + kCrLf;
}

void PrintLineCRLFDouble(const QString& text) {
  if (job().open) job().bytes += kDoubleOn + channelText(text) + kCrLf + kDoubleOff;
}

bool PrintClose(QString* error) {
  ReceiptJob& j = job();
  if (!j.open) return true;
  const QByteArray bytes = j.bytes;
  const QString target = j.target;
  // The job is cleared before sending, so a failed send leaves nothing to resend: the caller has
  // to build the receipt again. Closing without an open job succeeds and sends nothing.
  j = ReceiptJob{};
  return sendToPrinter(target, bytes, QStringLiteral("小票"), error);
}

// Goes straight to the target and leaves a receipt being collected untouched.
bool OpenMoney(const QString& target, QString* error) {
  return sendToPrinter(target, kDrawer, QStringLiteral("钱箱"), error);
}

QStringList printerNames() {
  QStringList names;
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; ++i) names << QString::fromUtf8(dests[i].name);
  cupsFreeDests(n, dests);
  return names;
}

QByteArray drawerPulse() { return kDrawer; }

bool RawPrintBytes(const QString& printerName, const QByteArray& bytes, QString* error) {
  return sendToPrinter(printerName, bytes, QStringLiteral("正在处理打印..."), error);
}

namespace {
// fd is -1 while no port is open; error then still holds the reason of a failed com_init.
struct ComPort {
  int fd = -1;
  QString device;
  QString error;
};
ComPort& com() {
  static ComPort c;
  return c;
}

// A speed other than 9600 gives 2400, so 4800 also opens at 2400.
speed_t speedOf(int baud) { return baud == 9600 ? B9600 : B2400; }

// Returns a descriptor the caller must close, or -1 with the reason. error is written without a
// check and must not be null.
int openSerial(const QString& device, int baud, QString* error) {
  const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = QStringLiteral("顾客显示屏 %1 打不开：%2").arg(device, QString::fromLocal8Bit(strerror(errno)));
    return -1;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    *error = QStringLiteral("%1 不是串口：%2").arg(device, QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
    return -1;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, speedOf(baud));
  cfsetospeed(&tio, speedOf(baud));
  tio.c_cflag |= CLOCAL | CREAD | CS8;
  tio.c_cflag &= ~(CSTOPB | PARENB);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}
}  // namespace

// Also clears the device name and the last error, so comLastError() is empty afterwards.
void com_rest() {
  ComPort& c = com();
  if (c.fd >= 0) ::close(c.fd);
  c = ComPort{};
}

bool com_init(const QString& device, int baud) {
  com_rest();
  ComPort& c = com();
  c.device = device;
  c.fd = openSerial(device, baud, &c.error);
  return c.fd >= 0;
}

bool com_send(const char* buffer, int length) {
  ComPort& c = com();
  if (c.fd < 0) {
    // Keeps the reason com_init left behind; the general text is used only when there is none.
    if (c.error.isEmpty()) c.error = QStringLiteral("顾客显示屏未打开");
    return false;
  }
  int done = 0;
  while (done < length) {
    const ssize_t n = ::write(c.fd, buffer + done, static_cast<size_t>(length - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full port (EAGAIN) ends here at once, as there is no wait. Bytes taken by earlier passes
      // of the loop have already gone out.
      c.error = QStringLiteral("顾客显示屏 %1 写入失败：%2").arg(c.device, QString::fromLocal8Bit(strerror(errno)));
      return false;
    }
    done += static_cast<int>(n);
  }
  return true;
}

bool comIsOpen() { return com().fd >= 0; }
QString comLastError() { return com().error; }

// Uses a descriptor and an error text of its own, so comIsOpen() and comLastError() keep their
// answers.
bool comProbe(const QString& device) {
  QString error;
  const int fd = openSerial(device, 9600, &error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace zandor::platform
