/*
 * Locks the till behind a full-screen message, with locked_ deciding what the window allows.
 * BtnLockClick keeps the typed password, hides the form and starts the timer that scrolls the
 * label; N1Click, reached from the context menu, checks a password and ends the dialog. While
 * locked_ is set, closeEvent, reject and Button1Click all refuse to close. One object can be
 * locked repeatedly, the message then continuing from where it stopped.
 */
#include "retail/SysScreen.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::retail {

// Moves 10 pixels left until the label has wholly left the window, then restarts at the right.
// With a 600 wide label in a 1024 wide window starting at 0, -590 gives -600, and -600 gives 1024.
int scrollLeft(int labelLeft, int labelWidth, int windowLeft, int windowWidth) {
  return labelLeft > windowLeft - labelWidth ? labelLeft - 10 : windowWidth;
}

TFSysScreen::TFSysScreen(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("TFSysScreen"));
  setWindowTitle(QStringLiteral("锁机屏"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowState(Qt::WindowMaximized);
  setAutoFillBackground(true);
  setBackground(QColor(166, 202, 240));

  auto* root = new QVBoxLayout(this);
  root->addStretch(1);
  GroupBox1 = new QGroupBox(QStringLiteral("锁机信息设置"), this);
  auto* form = new QFormLayout(GroupBox1);
  EdtPass = new QLineEdit(GroupBox1);
  EdtPass->setObjectName(QStringLiteral("EdtPass"));
  // the password is not shown to whoever stands behind the cashier
  EdtPass->setEchoMode(QLineEdit::Password);
  EdtMessage = new QLineEdit(QStringLiteral("对不起,此机暂停服务!"), GroupBox1);
  BtnLock = new QPushButton(QStringLiteral("锁机&L"), GroupBox1);
  // A dialog's push buttons react to Enter by default. With that off, Enter locks only from the
  // password box, through eventFilter.
  BtnLock->setAutoDefault(false);
  form->addRow(QStringLiteral("输入解锁密码："), EdtPass);
  form->addRow(QStringLiteral("输入显示信息："), EdtMessage);
  form->addRow(BtnLock);
  root->addWidget(GroupBox1, 0, Qt::AlignHCenter);
  Button1 = new QPushButton(QStringLiteral("关闭&Q"), this);
  Button1->setAutoDefault(false);
  root->addWidget(Button1, 0, Qt::AlignHCenter);
  root->addStretch(1);

  // Stays out of the layout, which would otherwise put the label back in place after each move.
  LblMessage = new QLabel(this);
  LblMessage->setVisible(false);
  QFont f(QStringLiteral("宋体"));
  f.setPixelSize(133);
  LblMessage->setFont(f);
  LblMessage->setStyleSheet(QStringLiteral("color: rgb(0, 255, 255)"));

  PopupMenu1 = new QMenu(this);
  N1 = PopupMenu1->addAction(QStringLiteral("解除锁机"));
  N2 = PopupMenu1->addAction(QStringLiteral("继续保持"));
  // The entries are set each time the menu opens, because locked_ changes during the window's
  // life.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
    N1->setEnabled(locked_);
    N2->setEnabled(locked_);
  });
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });

  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TFSysScreen::Timer1Timer);
  connect(BtnLock, &QPushButton::clicked, this, &TFSysScreen::BtnLockClick);
  connect(Button1, &QPushButton::clicked, this, &TFSysScreen::Button1Click);
  EdtPass->installEventFilter(this);
}

void TFSysScreen::setBackground(const QColor& c) {
  QPalette p = palette();
  p.setColor(QPalette::Window, c);
  setPalette(p);
}

void TFSysScreen::BtnLockClick() {
  // Must be read before the box is cleared; N1Click compares against this copy.
  lockPassword_ = EdtPass->text();
  EdtPass->clear();
  GroupBox1->setVisible(false);
  locked_ = true;
  LblMessage->setText(EdtMessage->text());
  // Fits the label to the new text, since scrollLeft uses its width to tell when it is out of
  // sight.
  LblMessage->adjustSize();
  // The first lock starts at 152; a later one keeps the x where the timer last left the label.
  LblMessage->move(firstLock_ ? 152 : LblMessage->x(), 200);
  firstLock_ = false;
  LblMessage->setVisible(true);
  LblMessage->raise();
  setBackground(Qt::black);
  Button1->setVisible(false);
  Timer1->start();
}

void TFSysScreen::Timer1Timer() {
  LblMessage->move(scrollLeft(LblMessage->x(), LblMessage->width(), 0, width()), LblMessage->y());
}

bool TFSysScreen::N1Click() {
  if (!locked_) return false;
  QString typed;
  // Cancelling the question leaves the screen locked.
  if (!InputQuery(QStringLiteral("请输入您设置的密码或登录密码"), QStringLiteral("密码确认框"), typed, true)) return false;
  // The login password is compared in the database and never read out. A
  // database that cannot answer keeps the screen locked.
  const std::optional<bool> loginMatches = zandor::CheckOperatorPassword(AppState().OperatorID, typed);
  if (!loginMatches) return false;
  // Either password is enough: the warning comes only when both fail to match.
  if (typed != lockPassword_ && !*loginMatches) {
    ShowWarning(QStringLiteral("密码错，请您重输入！"));
    return false;
  }
  lockPassword_.clear();
  // Cleared before accept, so no closing path still sees the lock.
  locked_ = false;
  unlockedLook();
  setBackground(QColor(128, 255, 255));
  update();
  accept();
  return true;
}

void TFSysScreen::unlockedLook() {
  LblMessage->setVisible(false);
  Timer1->stop();
  GroupBox1->setVisible(true);
  Button1->setText(QStringLiteral("关闭"));
  Button1->setVisible(true);
}

void TFSysScreen::Button1Click() {
  // a button that is shown only while unlocked: it closes the window
  if (!locked_) accept();
}

void TFSysScreen::closeEvent(QCloseEvent* e) {
  if (locked_) {
    e->ignore();
    return;
  }
  TRootNewFrm::closeEvent(e);
}

// Esc in a dialog arrives here without a close event, so closeEvent alone would not hold the
// window.
void TFSysScreen::reject() {
  if (!locked_) TRootNewFrm::reject();
}

void TFSysScreen::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->exec(e->globalPos()); }

bool TFSysScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EdtPass && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BtnLockClick();
      // Consumes the key, so the dialog does not handle the same Enter again.
      return true;
    }
  }
  return TRootNewFrm::eventFilter(watched, event);
}

}  // namespace zandor::retail
