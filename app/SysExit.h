#pragma once
// "退出系统": what closing the main window does.
#include "foundation/RootForms.h"

class QPushButton;

class TFSysExit : public TRootNewFrm {
  Q_OBJECT

 public:
  enum Choice { BackToMenu = 0, Backup, Exit, LoginAgain };

  explicit TFSysExit(QWidget* parent = nullptr);
  Choice choice() const { return choice_; }

  QPushButton* BtnBack = nullptr;      // "数据备份退出&B"
  QPushButton* BtnExit = nullptr;      // "退出系统&C"
  QPushButton* BtnLog = nullptr;       // "返回主菜单&A"
  QPushButton* BtnBackMain = nullptr;  // "重新登录&W"

 private:
  Choice choice_ = BackToMenu;  // also the close box
};
