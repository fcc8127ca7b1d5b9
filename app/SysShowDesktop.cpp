#include "app/SysShowDesktop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/Messages.h"

namespace zandor {
namespace {
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window a property of `window` names, or none.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  // a window that is gone answers with an error, taken here so that it does
  // not reach the program's event queue
  xcb_generic_error_t* error = nullptr;
  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), &error));
  std::free(error);
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4)
    return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// A window manager that runs names its check window on the root window and
// the check window names itself; the root's lists outlive a manager that
// quit, so they alone do not show that anyone answers.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  const xcb_window_t w = windowProperty(c, root, check);
  return w != XCB_WINDOW_NONE && windowProperty(c, w, check) == w;
}
}  // namespace

ShowDesktopResult requestShowDesktop(xcb_connection_t* c) {
  if (!c || xcb_connection_has_error(c)) return ShowDesktopResult::NoWindowSystem;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return ShowDesktopResult::NoWindowSystem;
  // only_if_exists: a name no client has made known is no name a window
  // manager answers to.
  const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
  const xcb_atom_t showing = atom(c, "_NET_SHOWING_DESKTOP");
  if (supported == XCB_ATOM_NONE || showing == XCB_ATOM_NONE || !windowManagerRuns(c, screen->root))
    return ShowDesktopResult::NotSupported;

  bool listed = false;
  uint32_t offset = 0;
  for (;;) {  // the list is read in pieces; window managers list a few hundred
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, supported, XCB_ATOM_ATOM, offset, 1024), nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) break;
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < n && !listed; ++i) listed = atoms[i] == showing;
    if (listed || reply->bytes_after == 0 || n == 0) break;
    offset += static_cast<uint32_t>(n);
  }
  if (!listed) return ShowDesktopResult::NotSupported;

  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = screen->root;
  ev.type = showing;
  ev.data.data32[0] = 1;  // show the desktop
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  return ShowDesktopResult::Shown;
}

ShowDesktopResult requestShowDesktop() {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return requestShowDesktop(x11 ? x11->connection() : nullptr);
}

QString showDesktopMessage(ShowDesktopResult result) {
  switch (result) {
    case ShowDesktopResult::Shown: return {};
    case ShowDesktopResult::NoWindowSystem: return QStringLiteral("本机不是X11桌面，没有能显示桌面的窗口管理器！");
    case ShowDesktopResult::NotSupported: return QStringLiteral("本机的窗口管理器不支持显示桌面！");
  }
  return {};
}

}  // namespace zandor

TFsysShowDesktop::TFsysShowDesktop(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FsysShowDesktop"));
  setWindowTitle(QStringLiteral("显示远程桌面"));
  auto* lay = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("说明：只有01管理员帐号才能进行此项功能。"), this);
  note->setObjectName(QStringLiteral("Label1"));
  lay->addWidget(note);
  auto* button = new QPushButton(QStringLiteral("显示远程桌面"), this);
  button->setObjectName(QStringLiteral("BitBtn1"));
  lay->addWidget(button);
  connect(button, &QPushButton::clicked, this, &TFsysShowDesktop::showDesktop);
}

void TFsysShowDesktop::showDesktop() {
  const zandor::ShowDesktopResult r = zandor::requestShowDesktop();
  if (r != zandor::ShowDesktopResult::Shown) ShowWarning(zandor::showDesktopMessage(r));
}
