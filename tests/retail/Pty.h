#pragma once
// A pseudo-terminal pair for the customer display tests: the display
// writes to the slave device, the test reads the bytes from the master.
#include <QByteArray>
#include <QString>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace zandor::test {

struct Pty {
  int master = -1;
  QString slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = QString::fromLocal8Bit(ptsname(master));
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  QByteArray readAll() const {
    QByteArray out;
    char buf[512];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
};

}  // namespace zandor::test
