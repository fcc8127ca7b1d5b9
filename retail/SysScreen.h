#pragma once
// The lock screen "锁机屏": a borderless, maximised window on top of all
// others that covers the till. Locked, it shows a scrolling message on
// black and can be taken away only with the password chosen when locking or
// with the operator's own login password (checked in the database).
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "foundation/RootForms.h"

namespace zandor::retail {

// One tick of the scrolling message: the label's next left position.
int scrollLeft(int labelLeft, int labelWidth, int windowLeft, int windowWidth);

class TFSysScreen : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFSysScreen(QWidget* parent = nullptr);

  void BtnLockClick();  // 锁机&L, Enter in the password box
  // Menu "解除锁机": asks for a password; true when it unlocked.
  bool N1Click();
  void Timer1Timer();
  void Button1Click();  // 关闭&Q
  bool locked() const { return locked_; }

  QGroupBox* GroupBox1;
  QLineEdit* EdtPass;
  QLineEdit* EdtMessage;
  QPushButton* BtnLock;
  QPushButton* Button1;
  QLabel* LblMessage;
  QMenu* PopupMenu1;
  QAction* N1;  // 解除锁机
  QAction* N2;  // 继续保持
  QTimer* Timer1;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setBackground(const QColor& c);
  void unlockedLook();
  QString lockPassword_;
  bool locked_ = false;
  bool firstLock_ = true;
};

}  // namespace zandor::retail

using zandor::retail::TFSysScreen;
