#pragma once
// 显示远程桌面: asks the window manager to show the desktop, so a supporter
// working remotely sees it without minimising every window by hand.
#include <QDialog>
#include <QString>

struct xcb_connection_t;

namespace zandor {

enum class ShowDesktopResult {
  Shown,           // the request went to a window manager that announces it
  NoWindowSystem,  // not on an X11 display (offscreen, Wayland without X)
  NotSupported,    // a display whose window manager does not announce it
};

// Sends the standard show-desktop request (_NET_SHOWING_DESKTOP) to the root
// window of the given connection, when the window manager lists it among the
// requests it answers (_NET_SUPPORTED). A null connection is NoWindowSystem.
ShowDesktopResult requestShowDesktop(xcb_connection_t* connection);
// The same on the program's own display connection.
ShowDesktopResult requestShowDesktop();
// What the window tells the operator when the desktop cannot be shown.
QString showDesktopMessage(ShowDesktopResult result);

}  // namespace zandor

class TFsysShowDesktop : public QDialog {
  Q_OBJECT

 public:
  explicit TFsysShowDesktop(QWidget* parent = nullptr);
  void showDesktop();
};
