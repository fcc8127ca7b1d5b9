#include "foundation/CaptionKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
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
    // a button given a function key answers that key, not its caption's letter
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !qobject_cast<QToolBar*>(b->parentWidget()))
      used.insert(b->shortcut());
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) used.insert(QKeySequence::mnemonic(l->text()));
  }
  if (QWidget* top = window->window(); top != window)
    for (QMenuBar* bar : top->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
      for (QAction* a : bar->actions()) used.insert(QKeySequence::mnemonic(a->text()));
  for (QShortcut* s : window->findChildren<QShortcut*>()) used.insert(s->key());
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
  QSet<QKeySequence> used = keysInUse(window, own);
  // 查询&Q given F2 answers F2 only: its letter comes back beside it, unless
  // something else of the window answers that letter or a tool bar names it
  QHash<QKeySequence, QList<QAbstractButton*>> overridden;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (qobject_cast<QToolBar*>(b->parentWidget())) continue;
    const QKeySequence k = captionKey(b->text());
    if (!k.isEmpty() && b->shortcut() != k && !used.contains(k) && !named.contains(k)) overridden[k] << b;
  }
  for (auto it = overridden.cbegin(); it != overridden.cend(); ++it) {
    used.insert(it.key());
    if (it.value().size() != 1) continue;  // two buttons naming one letter: neither
    QAbstractButton* b = it.value().first();
    auto* key = new QShortcut(it.key(), b);
    QObject::connect(key, &QShortcut::activated, b, [b] {
      if (b->isEnabled() && b->isVisible()) b->animateClick();
    });
  }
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
