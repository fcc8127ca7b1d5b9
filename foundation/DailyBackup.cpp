/*
 * Names the daily backup file, prepares its folder and tells whether today's file is there. The
 * file name is built in one place from the day of the month and the database name, and the
 * existence test uses that same name, so the writer of the backup must take its path from here as
 * well.
 */
#include "foundation/DailyBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>

#include "foundation/Db.h"

QString DefaultBackupFolder() { return QDir::homePath() + QStringLiteral("/Zandor软件备份/"); }

bool MakeBackupFolder() {
  const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  bool ok = true;
  for (const QString& dir : {DefaultBackupFolder(), DefaultBackupFolder() + QStringLiteral("打印格式备份")}) {
    // The call stands before `&& ok` so that a failure for the first folder does not skip the work
    // on the second.
    ok = QDir().mkpath(dir) && ok;
    // also a folder made by an earlier version with the default mode
    ok = QFile::setPermissions(dir, ownerOnly) && ok;
  }
  return ok;
}

QString CurrentDatabaseName() {
  // Passing false only looks the connection up; asking for a name must not open a closed
  // connection.
  const QSqlDatabase db = QSqlDatabase::database(zandor::db::kMainConnection, false);
  const QString name = db.isValid() ? db.databaseName().trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("durudid") : name;
}

QString DailyBackupFileName(const QDate& day, const QString& database) {
  // the name becomes part of a file name: nothing but plain characters
  QString db = database.trimmed().isEmpty() ? CurrentDatabaseName() : database.trimmed();
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
  db.replace(unsafe, QStringLiteral("_"));
  if (db.startsWith(u'.')) db.replace(0, 1, u'_');
  return DefaultBackupFolder() + QStringLiteral("Zandor软件备份") + day.toString(QStringLiteral("dd")) +
         QStringLiteral("数据_") + db;
}

bool TodayBackupExists(const QString& database) {
  const QDate today = QDate::currentDate();
  const QFileInfo fi(DailyBackupFileName(today, database));
  return fi.exists() && fi.isFile() && fi.size() > 0 && fi.lastModified().date() == today;
}
