#pragma once
// The daily database backup file: "Zandor软件备份" + day of month (two
// digits) + "数据" in the backup folder. The name repeats every month, so
// whether today's backup exists is decided by the file's date as well.
#include <QDate>
#include <QString>

// ~/Zandor软件备份/ (with trailing separator).
QString DefaultBackupFolder();
QString DailyBackupFileName(const QDate& day);  // full path in DefaultBackupFolder()
// True when the file for today exists and was written today.
bool TodayBackupExists();
