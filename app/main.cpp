#include <QApplication>
#include <QMainWindow>

#include "foundation/Messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zandor"));
  QMainWindow w;
  w.setWindowTitle(zandor::appTitle());
  w.resize(1024, 700);
  w.show();
  return QApplication::exec();
}
