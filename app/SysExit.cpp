/*
 * Offers the ways to leave the program or stay: each button stores its choice and accepts the
 * dialog, so the caller reads choice() once it has closed.
 */
#include "app/SysExit.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/FormRegistry.h"

TFSysExit::TFSysExit(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FSysExit"));
  setWindowTitle(QStringLiteral("退出系统"));
  auto* lay = new QVBoxLayout(this);
  auto add = [&](const QString& text, const char* name, Choice c) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    // c is captured by value because add's parameter no longer exists when the click arrives.
    connect(b, &QPushButton::clicked, this, [this, c] {
      choice_ = c;
      accept();
    });
    lay->addWidget(b);
    return b;
  };
  BtnBack = add(QStringLiteral("数据备份退出&B"), "BtnBack", Backup);
  BtnExit = add(QStringLiteral("退出系统&C"), "BtnExit", Exit);
  BtnLog = add(QStringLiteral("返回主菜单&A"), "BtnLog", BackToMenu);
  BtnBackMain = add(QStringLiteral("重新登录&W"), "BtnBackMain", LoginAgain);
  // backing up leads to the backup window: offered once that window exists
  BtnBack->setEnabled(zandor::isFormRegistered(QStringLiteral("TFBackCab")));
}
