#pragma once
// 系统初始化 as the administrator runs it: today's backup made (in a home
// folder of its own), the questions answered, the password left empty.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/SystemInit.h"
#include "foundation/DailyBackup.h"
#include "tests/support/TestSupport.h"

namespace zandor::test {

// True when it ran to "数据已清除!"; `books`, `partners`: whether those are
// emptied too.
inline bool runSystemInitialisation(ScriptedResponder& ui, bool books, bool partners) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  QFile backup(DailyBackupFileName(QDate::currentDate()));
  const bool backedUp = QDir().mkpath(DefaultBackupFolder()) && backup.open(QIODevice::WriteOnly) && backup.write("x") == 1;
  backup.close();
  if (backedUp) {
    ui.clear();
    ui.pushButton(BtnOk);
    ui.pushButton(BtnYes);
    ui.pushText(QString());
    ui.pushButton(books ? BtnYes : BtnNo);
    ui.pushButton(partners ? BtnYes : BtnNo);
    RunSystemInitialisation({});
  }
  qputenv("HOME", oldHome);
  return backedUp && ui.last() == QStringLiteral("数据已清除!");
}

}  // namespace zandor::test
