#include "foundation/CaptionKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QSet>
#include <QToolBar>
#include <QWidget>

namespace zandor {

namespace {
// The key a caption names, none when it names no letter or digit.
QKeySequence captionKey(const QString& text) {
  const QKeySequence k = QKeySequence::mnemonic(text);
  if (k.isEmpty()) return {};
  const int key = k[0].key();
  const bool plain = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
  return plain ? k : QKeySequence();
}

// Every key something of the window (or the main window's menu bar) answers
// to already: actions' shortcuts, push buttons' and labels' mnemonics.
QSet<QKeySequence> keysInUse(QWidget* window, const QSet<QAction*>& own) {
  QSet<QKeySequence> used;
  auto actionKeys = [&](QAction* a) {
    if (own.contains(a)) return;
    for (const QKeySequence& k : a->shortcuts()) used.insert(k);
  };
  for (QAction* a : window->findChildren<QAction*>()) actionKeys(a);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    for (QAction* a : w->actions()) actionKeys(a);
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QToolBar*>(b->parentWidget()))
      used.insert(QKeySequence::mnemonic(b->text()));
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) used.insert(QKeySequence::mnemonic(l->text()));
  }
  if (QWidget* top = window->window(); top != window)
    for (QMenuBar* bar : top->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
      for (QAction* a : bar->actions()) used.insert(QKeySequence::mnemonic(a->text()));
  used.remove(QKeySequence());
  return used;
}
}  // namespace

void answerCaptionKeys(QWidget* window) {
  QHash<QKeySequence, QList<QAction*>> named;
  QSet<QAction*> own;
  for (QToolBar* bar : window->findChildren<QToolBar*>())
    for (QAction* a : bar->actions()) {
      const QKeySequence k = captionKey(a->text());
      if (k.isEmpty() || own.contains(a)) continue;
      named[k] << a;
      own.insert(a);
    }
  const QSet<QKeySequence> used = keysInUse(window, own);
  for (auto it = named.cbegin(); it != named.cend(); ++it) {
    if (used.contains(it.key())) continue;
    QAction* taker = it.value().size() == 1 ? it.value().first() : nullptr;
    if (!taker) {
      // the one whose Ctrl key is the letter the captions share
      const QKeySequence ctrl(Qt::CTRL | it.key()[0].key());
      for (QAction* a : it.value())
        if (a->shortcuts().contains(ctrl)) taker = a;
    }
    if (!taker) continue;
    QList<QKeySequence> keys = taker->shortcuts();
    if (!keys.contains(it.key())) keys << it.key();
    taker->setShortcuts(keys);
  }
}

}  // namespace zandor
