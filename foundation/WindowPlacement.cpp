/*
 * Carries window placement between the screen and the settings store, under a key the caller
 * supplies. A main window travels as Qt's own geometry blob in base64, while a child window
 * travels as four integers describing its MDI frame. Restoring checks the stored text first and
 * leaves the window alone if it can't be used.
 */
#include "foundation/WindowPlacement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>
#include <algorithm>

#include "foundation/Settings.h"

namespace zandor {

namespace {
QMdiSubWindow* frameOf(const QWidget* child) {
  return child ? qobject_cast<QMdiSubWindow*>(child->parentWidget()) : nullptr;
}
}  // namespace

void restoreMainWindowGeometry(QWidget* window, const QString& key) {
  if (!window) return;
  const QString v = settings::windowPlacement(key);
  if (v.isEmpty()) return;
  window->restoreGeometry(QByteArray::fromBase64(v.toLatin1()));
}

void saveMainWindowGeometry(const QWidget* window, const QString& key) {
  if (!window) return;
  const QByteArray g = window->saveGeometry().toBase64();
  // A longer value is not stored at all, since cut base64 would not restore; whatever was saved
  // earlier under the key stays.
  if (g.size() <= 255) settings::setWindowPlacement(key, QString::fromLatin1(g));  // ini values hold 255 characters
}

void restoreChildWindowGeometry(QWidget* child, const QString& key) {
  QMdiSubWindow* frame = frameOf(child);
  if (!frame || frame->isMaximized() || frame->isMinimized() || (child->windowState() & Qt::WindowMaximized)) return;
  const QStringList parts = settings::windowPlacement(key).split(u',');
  if (parts.size() != 4) return;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return;
  }
  QRect r(v[0], v[1], v[2], v[3]);
  if (r.width() < 50 || r.height() < 30) return;
  // Keep the title bar reachable when the area is smaller than it was.
  if (const QMdiArea* area = frame->mdiArea()) {
    const QRect view = area->viewport()->rect();
    if (view.width() > 0 && view.height() > 0) {
      // With a view of 800×600, a saved 1000×700 at (900, -20) becomes 800×600 at (750, 0): at
      // least 50 pixels across and 30 down stay in view.
      r.setSize(r.size().boundedTo(view.size()).expandedTo(QSize(50, 30)));
      r.moveLeft(std::clamp(r.left(), 0, std::max(0, view.width() - 50)));
      r.moveTop(std::clamp(r.top(), 0, std::max(0, view.height() - 30)));
    }
  }
  frame->setGeometry(r);
}

void saveChildWindowGeometry(const QWidget* child, const QString& key) {
  const QMdiSubWindow* frame = frameOf(child);
  if (!frame || frame->isMaximized() || frame->isMinimized()) return;
  const QRect r = frame->geometry();
  settings::setWindowPlacement(key, QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}

}  // namespace zandor
