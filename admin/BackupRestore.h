#pragma once
// Backup and restore of the program's own database with pg_dump/pg_restore
// (custom format). The programs get argument lists, never a shell line; the
// login comes from the data source and reaches them through the environment.
// A backup is written to a temporary file (readable only by the user), read
// back completely and only then renamed into its place. A restore starts only
// from a file that read back completely and holds a backup of the database it
// replaces; it is restored into a new database, checked, and only then
// swapped in by renaming, so a failed restore leaves the database as it was.
// The replaced database is kept beside it (KeptDatabaseName) until the next
// restore.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "foundation/RootForms.h"
#include "platform/datasource/DataSource.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zandor::admin {

class DatabaseBackup {
 public:
  explicit DatabaseBackup(platform::DataSource ds) : ds_(std::move(ds)) {}

  // Each line the tools report (tables written or read) goes here.
  void setProgress(std::function<void(const QString&)> progress) { progress_ = std::move(progress); }

  bool backup(const QString& file, QString* error) const;
  // True when the file is a complete backup: its table of contents lists and
  // every entry reads to the end.
  bool verify(const QString& file, QString* error) const;
  // What a backup file holds, from its table of contents.
  struct Contents {
    QString database;   // the database it was made of
    QDateTime created;  // when the backup was made (local time)
  };
  std::optional<Contents> contents(const QString& file, QString* error) const;
  // Replaces the database by the file's, which must be a backup of a
  // database of the same name. The caller closes its own connections first;
  // other sessions on the database are ended when the new one is swapped in.
  bool restore(const QString& file, QString* error) const;
  // The name the replaced database is kept under after a restore.
  static QString KeptDatabaseName(const QString& database);

  const platform::DataSource& dataSource() const { return ds_; }

 private:
  QString tool(const QString& name) const;
  QStringList connectionArgs() const;
  bool run(const QString& program, const QStringList& args, QString* error, QByteArray* out = nullptr) const;
  bool restoreInto(const QString& file, const QString& database, QString* error) const;
  bool checkRestored(const QString& file, const QString& database, QString* error) const;
  bool swapIn(const QString& fresh, const QString& database, QString* error) const;

  platform::DataSource ds_;
  std::function<void(const QString&)> progress_;
};

// The day's template archive: 打印格式备份/打印格式备份DD.cab in the backup folder.
QString TemplateArchiveFileName(const QDate& day);

// Opens and closes a connection with the given login; false with the reason.
bool TryConnection(const platform::DataSource& ds, QString* error);

// The data source of the running program (AppState().DSNName, "durudid" when empty).
std::optional<platform::DataSource> CurrentDataSource();

}  // namespace zandor::admin

class TFBackCab : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFBackCab(QWidget* parent = nullptr);

  QString FormMode;  // "BACKUP" or "RESTORE"
  Q_INVOKABLE void InitMode(const QString& mode);
  // Tests and other callers may name the database; otherwise the program's.
  void setDataSource(const zandor::platform::DataSource& ds);

  QLineEdit* Edit1;  // backup file
  QPushButton* BitBtn1;
  QLineEdit* Edit2;  // database backed up
  QPushButton* btnCompress;
  QLineEdit* Edit3;  // file restored from
  QPushButton* BitBtn2;
  QLineEdit* Edit5;  // database restored into
  QPushButton* btnExtract;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* LabBackprocess;
  QProgressBar* ProgressBar1;
  QWidget* BackupPanel;
  QWidget* RestorePanel;
  // The database server the backup and restore work on, and its test.
  QLineEdit* EdtUser;  // used only by the connection test
  QLineEdit* EdtPass;  // masked; used only by the connection test
  QLineEdit* EdtHost;
  QCheckBox* cbxHost;  // remember EdtHost on this workstation
  QPushButton* btncon;

  // True after a backup or restore succeeded (the program then ends).
  bool succeeded() const { return succeeded_; }

  bool btnCompressClick();
  bool btnExtractClick();
  bool btnconClick();
  // Remembers the host when 保存机器名 is ticked (on every close).
  void done(int r) override;

 Q_SIGNALS:
  // The work succeeded and the program should end (the user starts it again).
  void programEndRequested();

 private:
  std::optional<zandor::platform::DataSource> ds_;
  bool succeeded_ = false;
  void step(const QString& line);
  void showDatabase(const QString& database);
  void showConnection(const zandor::platform::DataSource& ds);
  // The data source with the server typed into EdtHost.
  zandor::platform::DataSource typedServer() const;
};
