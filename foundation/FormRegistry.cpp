#include "foundation/FormRegistry.h"

#include <QHash>
#include <QMdiSubWindow>

namespace zandor {
namespace {
struct Registry {
  QHash<QString, FormFactory> factories;
  QHash<QString, QPointer<QWidget>> instances;
  MdiHost host;
};
Registry& reg() {
  static Registry r;
  return r;
}
}  // namespace

void setMdiHost(MdiHost host) { reg().host = std::move(host); }

void registerForm(const QString& className, FormFactory factory) { reg().factories.insert(className, std::move(factory)); }

bool isFormRegistered(const QString& className) { return reg().factories.contains(className); }

QWidget* FindForm(const QString& className) {
  auto it = reg().instances.find(className);
  if (it == reg().instances.end()) return nullptr;
  if (it->isNull()) {
    reg().instances.erase(it);
    return nullptr;
  }
  return it->data();
}

QWidget* CreateForm(const QString& className, QWidget* owner) {
  auto f = reg().factories.find(className);
  if (f == reg().factories.end()) return nullptr;
  QWidget* w = (*f)(owner);
  if (!w) return nullptr;
  if (w->objectName().isEmpty()) w->setObjectName(className);
  reg().instances.insert(className, w);
  return w;
}

QWidget* ShowOrCreateForm(const QString& className, QWidget* owner) {
  if (QWidget* w = FindForm(className)) {
    QWidget* frame = w;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) frame = sub;
    if (frame->isMinimized()) frame->showNormal();
    frame->show();
    frame->raise();
    frame->activateWindow();
    w->setFocus();
    return w;
  }
  QWidget* w = CreateForm(className, owner);
  if (!w) return nullptr;
  w->setAttribute(Qt::WA_DeleteOnClose);
  if (reg().host)
    reg().host(w);
  else
    w->show();
  // A window closed by its own button (关闭, F4退出) takes its frame along,
  // so no empty frame stays behind in the main window and its 窗口 menu.
  // Queued: the frame may be going already (closed by its title bar), and
  // then the call is dropped with it.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
    QObject::connect(w, &QObject::destroyed, sub, &QMdiSubWindow::close, Qt::QueuedConnection);
  return w;
}

}  // namespace zandor
