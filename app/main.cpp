/*
 * Prepares the time zone, the application object, its identity and the Chinese setup, then hands
 * over to RunProgram, whose result is the exit code.
 */
#include <QApplication>

#include "app/Startup.h"
#include "foundation/Conversions.h"
#include "foundation/Messages.h"

int main(int argc, char** argv) {
  pinLocalTimeZone();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zandor"));
  QApplication::setApplicationVersion(QStringLiteral("5.2.0.0"));
  SetUpChinese();
  // Ties the windows to the installed desktop entry (zandor.desktop).
  QGuiApplication::setDesktopFileName(QStringLiteral("zandor"));
  return RunProgram();
}
