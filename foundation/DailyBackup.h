#pragma once
// The daily database backup file: "Zandor软件备份" + day of month (two
// digits) + "数据_" + database name in the backup folder. The business and
// the practice database each have their own slot, so a backup of one never
// replaces today's backup of the other. The name repeats every month, so
// whether today's backup exists is decided by the file's date as well.
#include <QDate>
#include <QString>

// ~/Zandor软件备份/ (with trailing separator).
QString DefaultBackupFolder();
// Makes the backup folder and its template subfolder, readable only by the
// user (the backups hold every password hash and customer).
bool MakeBackupFolder();
// The database the program is connected to ("durudid" when none is open).
QString CurrentDatabaseName();
// Full path in DefaultBackupFolder(); an empty database means the current one.
QString DailyBackupFileName(const QDate& day, const QString& database = {});
// True when the file for today of the database (the current one when empty)
// exists and was written today.
bool TodayBackupExists(const QString& database = {});
