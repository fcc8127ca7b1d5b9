#include "foundation/DailyBackup.h"

#include <QDir>
#include <QFileInfo>

QString DefaultBackupFolder() { return QDir::homePath() + QStringLiteral("/Zandor软件备份/"); }

QString DailyBackupFileName(const QDate& day) {
  return DefaultBackupFolder() + QStringLiteral("Zandor软件备份") + day.toString(QStringLiteral("dd")) +
         QStringLiteral("数据");
}

bool TodayBackupExists() {
  const QDate today = QDate::currentDate();
  const QFileInfo fi(DailyBackupFileName(today));
  return fi.exists() && fi.isFile() && fi.lastModified().date() == today;
}
