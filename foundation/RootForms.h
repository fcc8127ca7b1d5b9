#pragma once
// The two base windows every window of the program derives from:
//   TRootFrm     a child window shown inside the main window's MDI area
//   TRootNewFrm  a modal dialog
// Both give the same keyboard behaviour (Enter moves to the next control,
// Up/Down move between controls, Y/N tick or untick the focused check box,
// Ctrl+Tab leaves a grid), the program's date/time/money formats, and
// RaiseError, the validation error that names the control to focus.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <type_traits>

#include "foundation/Decimal.h"
#include "foundation/Formats.h"
#include "foundation/MaybeSave.h"

namespace zandor {
// The keyboard rules of the base windows, applied to a key event whose focus
// widget lies inside `form`. Returns true when the key was consumed.
bool handleRootKey(QWidget* form, QObject* target, QEvent* event);
// Moves the focus from the focused control to the next (previous) control of
// `form` in tab order.
void moveFocus(QWidget* form, bool next);
// Sets the program's formats on the date and time editors and the grids
// below `w`.
void applyFormats(QWidget* w);
}  // namespace zandor

// The validation error raised by RaiseError: shown by runValidated() (or the
// slot that catches it); the named control has the focus already.
class TError : public std::exception {
 public:
  TError(QString message, QWidget* control, int kind)
      : message_(std::move(message)), Control(control), Kind(kind > 0 ? kind : 0), what_(message_.toUtf8()) {}
  const char* what() const noexcept override { return what_.constData(); }
  QString message() const { return message_; }

 private:
  QString message_;

 public:
  QPointer<QWidget> Control;
  int Kind;

 private:
  QByteArray what_;
};

// Focuses `control` and throws TError.
[[noreturn]] void RaiseError(const QString& message, QWidget* control, int kind = 0);

// Runs `action`; a TError is shown as an error message (its control keeps the
// focus), an ActionAborted is silent. Returns false in both cases.
bool runValidated(const std::function<void()>& action);

// Connects `signal` of `sender` to `handler` of `receiver` (a member function,
// or a callable that takes no argument), run through runValidated(): the one
// way a window wires a control to a handler that may raise a validation
// error. What the handler returns is not used.
template <class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection connectValidated(Sender* sender, Signal signal, Receiver* receiver, Handler handler) {
  return QObject::connect(sender, signal, receiver, [receiver, handler] {
    runValidated([&] {
      if constexpr (std::is_invocable_v<Handler, Receiver*>)
        std::invoke(handler, receiver);
      else
        handler();
    });
  });
}

namespace zandor {
// Sets the window's modified flag; its title shows the mark ("[*]" is
// added to a title that lacks it).
void setModified(QWidget* window, bool modified);
}  // namespace zandor

// Base of the child windows. Frees itself when closed.
class TRootFrm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString SQL MEMBER SQL)
  Q_PROPERTY(QString Where MEMBER Where)
  Q_PROPERTY(QString Orderby MEMBER Orderby)

 public:
  explicit TRootFrm(QWidget* parent = nullptr);
  ~TRootFrm() override;

  // Parts of the master query a descendant builds (select, condition, order).
  QString SQL;
  QString Where;
  QString Orderby;

  [[noreturn]] void RaiseError(const QString& message, QWidget* control, int kind = 0) {
    ::RaiseError(message, control, kind);
  }

 protected:
  // The start-up step descendants extend: runs on the first show of each
  // opening. Showing the window again (restored from minimised, brought to
  // the front by its command) keeps what the clerk typed.
  virtual void FormShow() {}
  void showEvent(QShowEvent* e) override;
  // A close that was accepted ends the opening.
  bool event(QEvent* e) override;
  // A child window that is not maximised keeps its place per workstation.
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool formatsApplied_ = false;
  bool placed_ = false;
  bool started_ = false;
};

// Base of the dialogs: fixed size, centred, modal when exec()'d.
class TRootNewFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TRootNewFrm(QWidget* parent = nullptr);
  ~TRootNewFrm() override;

  // True while the window holds edits not yet saved (see SetModified).
  bool IsModified() const { return isWindowModified(); }
  // Leaving the dialog (关闭, Esc, the close box) with the modified flag set
  // asks zandor::maybeSave first; "stay" keeps it open.
  void done(int r) override;

  [[noreturn]] void RaiseError(const QString& message, QWidget* control, int kind = 0) {
    ::RaiseError(message, control, kind);
  }

 protected:
  virtual void FormShow() {}
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A descendant with editable rows sets the flag on every edit and clears
  // it on save, revert and reload; the two hooks answer the close question.
  void SetModified(bool modified) { zandor::setModified(this, modified); }
  virtual bool SaveModified() { return true; }
  virtual void DiscardModified() {}

 private:
  bool formatsApplied_ = false;
  bool captionKeysGiven_ = false;
};
