#include "foundation/RootForms.h"

#include "foundation/CaptionKeys.h"
#include "foundation/WindowPlacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSlider>
#include <QTableView>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolButton>

#include "foundation/Action.h"
#include "foundation/GridDisplay.h"
#include "foundation/Messages.h"

namespace zandor {

namespace {

bool isRootForm(const QWidget* w) {
  return qobject_cast<const TRootFrm*>(w) != nullptr || qobject_cast<const TRootNewFrm*>(w) != nullptr;
}

// The base window a widget belongs to (the nearest one, within its window).
QWidget* owningRootForm(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (isRootForm(p)) return p;
    if (p->isWindow()) return nullptr;
  }
  return nullptr;
}

bool canTakeFocus(QWidget* w, QWidget* form) {
  return w != form && form->isAncestorOf(w) && w->isVisibleTo(form) && w->isEnabled() &&
         (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// A control inside an item view (its cell editor, its viewport) counts as the view.
QAbstractItemView* gridOf(QWidget* w) {
  for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
    if (auto* v = qobject_cast<QAbstractItemView*>(p)) return v;
  return nullptr;
}

bool isMultiLine(QWidget* w) { return qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w); }

bool isPressButton(QWidget* w) { return qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w); }

// Controls where Up and Down have their own meaning.
bool ownsUpDown(QWidget* w) {
  return gridOf(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || isMultiLine(w) ||
         qobject_cast<QSlider*>(w) || (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()));
}

// A function key the window binds itself. The main window binds the same keys
// to its menu commands; Qt then finds two shortcuts for one key and runs
// neither, so while the window has the focus its own binding is run here.
bool runOwnFunctionKey(QWidget* form, const QKeyEvent* k, bool run) {
  if (k->key() < Qt::Key_F1 || k->key() > Qt::Key_F35) return false;
  const QKeySequence seq(k->keyCombination());
  for (QShortcut* s : form->findChildren<QShortcut*>()) {
    if (!s->isEnabled() || s->key() != seq) continue;
    if (run) emit s->activated();
    return true;
  }
  for (QAction* a : form->findChildren<QAction*>()) {
    if (!a->isEnabled() || !a->shortcuts().contains(seq)) continue;
    if (run) a->trigger();
    return true;
  }
  // 查询 on F2 in 单据查询, not the main menu's 商品资料
  for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
    if (!b->isEnabled() || !b->isVisibleTo(form) || b->shortcut() != seq) continue;
    if (run) b->animateClick();
    return true;
  }
  return false;
}

void fitToScreen(QDialog* dialog) {
  QScreen* s = dialog->screen();
  if (!s) return;
  // the title bar and the frame stay on the screen too
  const QSize room = s->availableGeometry().size() - QSize(16, 48);
  const QSize want = dialog->layout()->totalSizeHint();
  if (want.width() <= room.width() && want.height() <= room.height()) return;
  // too tall or too wide for this screen: the stretching parts (grids, notes)
  // give way down to their minimum instead of the window running off the screen
  dialog->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
  dialog->setMaximumSize(room.expandedTo(dialog->layout()->totalMinimumSize()));
  dialog->resize(want.boundedTo(dialog->maximumSize()));
}

}  // namespace

void moveFocus(QWidget* form, bool next) {
  QWidget* start = form->window()->focusWidget();
  if (!start || !form->isAncestorOf(start)) start = form;
  QWidget* w = start;
  for (int guard = 0; guard < 10000; ++guard) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == start) return;
    if (canTakeFocus(w, form)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

bool handleRootKey(QWidget* form, QObject* target, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* w = qobject_cast<QWidget*>(target);
  if (!w || w != w->window()->focusWidget() || owningRootForm(w) != form) return false;
  auto* k = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::ShortcutOverride) {
    // taken as an ordinary key press, which runs the window's own binding below
    if (runOwnFunctionKey(form, k, false)) {
      k->accept();
      return true;
    }
    // A command key of the window (Ctrl+A 增加, Ctrl+S 保存, ...) wins over
    // the editing key a box would take for itself (Ctrl+A: select all).
    if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    const QKeySequence seq(k->keyCombination());
    for (QAction* a : form->findChildren<QAction*>())
      if (a->isEnabled() && a->shortcuts().contains(seq)) return true;
    return false;
  }
  if (runOwnFunctionKey(form, k, true)) return true;
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  const int key = k->key();

  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    if (isMultiLine(w)) return false;
    if (QAbstractItemView* grid = gridOf(w)) {
      auto* table = qobject_cast<QTableView*>(grid);
      if (!table || w != grid || !table->model()) return false;  // an open cell editor takes its own Enter
      const QModelIndex cur = table->currentIndex();
      const int cols = table->model()->columnCount(cur.parent());
      if (!cur.isValid() || cols == 0) return false;
      int col = cur.column();
      for (int i = 0; i < cols; ++i) {  // the next visible column, from the last back to the first
        col = (col + 1) % cols;
        if (!table->isColumnHidden(col)) break;
      }
      table->setCurrentIndex(table->model()->index(cur.row(), col, cur.parent()));
      return true;
    }
    if (isPressButton(w)) return false;
    moveFocus(form, true);
    return true;
  }
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier) {
    if (ownsUpDown(w)) return false;
    moveFocus(form, key == Qt::Key_Down);
    return true;
  }
  if (key == Qt::Key_Tab && mods == Qt::ControlModifier && gridOf(w)) {
    moveFocus(form, true);
    return true;
  }
  if ((key == Qt::Key_Y || key == Qt::Key_N) && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      // A box bound to a record field changes only while its record is being
      // inserted or edited; its window says so through "DatasetEditing".
      const bool bound = !box->property("zandorDataField").toString().isEmpty();
      const bool mayChange = !bound || form->property("DatasetEditing").toBool();
      if (mayChange && box->isEnabled() && box->isCheckable()) box->setChecked(key == Qt::Key_Y);
      return true;
    }
  }
  return false;
}

void applyFormats(QWidget* w) {
  applyGridFormats(w);
  for (QDateTimeEdit* e : w->findChildren<QDateTimeEdit*>()) {
    if (qobject_cast<QDateEdit*>(e))
      e->setDisplayFormat(QLatin1String(kDateFormat));
    else if (qobject_cast<QTimeEdit*>(e))
      e->setDisplayFormat(QLatin1String(kTimeFormat));
    else
      e->setDisplayFormat(QLatin1String(kDateTimeFormat));
  }
}

bool maybeSave(QWidget* window, const std::function<bool()>& save, const std::function<void()>& discard) {
  if (!window->isWindowModified()) return true;
  switch (AskYesNoCancel(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"))) {
    case 0:
      if (!save || !save()) return false;
      window->setWindowModified(false);
      return true;
    case 1:
      if (discard) discard();
      window->setWindowModified(false);
      return true;
    default:
      return false;
  }
}

void setModified(QWidget* window, bool modified) {
  if (modified && !window->windowTitle().contains(QLatin1String("[*]")))
    window->setWindowTitle(window->windowTitle() + QLatin1String("[*]"));
  window->setWindowModified(modified);
}

namespace {
QFont rootFont(const QFont& base) {
  QFont f = base;
  f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                 QStringLiteral("Noto Serif CJK SC")});
  f.setPointSize(12);
  return f;
}
}  // namespace

}  // namespace zandor

void RaiseError(const QString& message, QWidget* control, int kind) {
  if (control) control->setFocus(Qt::OtherFocusReason);
  throw TError(message, control, kind);
}

bool runValidated(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const TError& e) {
    ShowError(e.message());
    if (e.Control) e.Control->setFocus(Qt::OtherFocusReason);
    return false;
  } catch (const ActionAborted&) {
    return false;
  }
}

TRootFrm::TRootFrm(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(zandor::rootFont(font()));
  qApp->installEventFilter(this);
  zandor::installGridFormats();
}

TRootFrm::~TRootFrm() { qApp->removeEventFilter(this); }

void TRootFrm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!formatsApplied_) {
    formatsApplied_ = true;
    zandor::applyFormats(this);
  }
  if (!placed_ && !e->spontaneous()) {
    placed_ = true;
    if (!zandor::restoreChildWindowGeometry(this, QString::fromLatin1(metaObject()->className())))
      zandor::scaleChildWindow(this);
  }
  if (!e->spontaneous() && !started_) {
    started_ = true;
    FormShow();
    zandor::answerCaptionKeys(this);
  }
}

bool TRootFrm::event(QEvent* e) {
  const bool r = QWidget::event(e);
  // a window kept after its close (not freed) starts afresh when shown again
  if (e->type() == QEvent::Close && e->isAccepted()) started_ = false;
  return r;
}

void TRootFrm::hideEvent(QHideEvent* e) {
  if (placed_ && !e->spontaneous())
    zandor::saveChildWindowGeometry(this, QString::fromLatin1(metaObject()->className()));
  QWidget::hideEvent(e);
}

bool TRootFrm::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      zandor::handleRootKey(this, watched, event))
    return true;
  return QWidget::eventFilter(watched, event);
}

TRootNewFrm::TRootNewFrm(QWidget* parent) : QDialog(parent) {
  setFont(zandor::rootFont(font()));
  setSizeGripEnabled(false);
  qApp->installEventFilter(this);
  zandor::installGridFormats();
}

TRootNewFrm::~TRootNewFrm() { qApp->removeEventFilter(this); }

void TRootNewFrm::showEvent(QShowEvent* e) {
  if (!formatsApplied_) {
    formatsApplied_ = true;
    zandor::applyFormats(this);
    if (layout()) {
      layout()->setSizeConstraint(QLayout::SetFixedSize);
      zandor::fitToScreen(this);
    }
    if (!parentWidget()) {
      if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
  }
  QDialog::showEvent(e);
  if (!e->spontaneous()) {
    FormShow();
    if (!std::exchange(captionKeysGiven_, true)) zandor::answerCaptionKeys(this);
  }
}

void TRootNewFrm::done(int r) {
  if (r != QDialog::Accepted && !zandor::maybeSave(this, [this] { return SaveModified(); }, [this] { DiscardModified(); }))
    return;
  QDialog::done(r);
}

bool TRootNewFrm::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      zandor::handleRootKey(this, watched, event))
    return true;
  return QDialog::eventFilter(watched, event);
}
