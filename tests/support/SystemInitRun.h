#pragma once
// 系统初始化 as the administrator runs it: today's backup made (in a home
// folder of its own), the questions answered, the password left empty.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "app/SystemInit.h"
#include "foundation/DailyBackup.h"
#include "tests/support/TestSupport.h"

namespace zandor::test {

// True when it ran to "数据已清除!"; `books`, `partners`: whether those are
// emptied too. `answer` queues the administrator's answers (an OK, a yes,
// then the two choices) and an empty password, `last` is the last text shown.
inline bool runSystemInitialisation(const std::function<void(bool books, bool partners)>& answer,
                                    const std::function<QString()>& last, bool books, bool partners) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  QFile backup(DailyBackupFileName(QDate::currentDate()));
  const bool backedUp = QDir().mkpath(DefaultBackupFolder()) && backup.open(QIODevice::WriteOnly) && backup.write("x") == 1;
  backup.close();
  QString shown;
  if (backedUp) {
    answer(books, partners);
    RunSystemInitialisation({});
    shown = last();
  }
  qputenv("HOME", oldHome);
  return backedUp && shown == QStringLiteral("数据已清除!");
}

inline bool runSystemInitialisation(ScriptedResponder& ui, bool books, bool partners) {
  return runSystemInitialisation(
      [&ui](bool b, bool p) {
        ui.clear();
        ui.pushButton(BtnOk);
        ui.pushButton(BtnYes);
        ui.pushText(QString());
        ui.pushButton(b ? BtnYes : BtnNo);
        ui.pushButton(p ? BtnYes : BtnNo);
      },
      [&ui] { return ui.last(); }, books, partners);
}

}  // namespace zandor::test
