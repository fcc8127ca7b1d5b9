#include "admin/BackupRestore.h"

#include "admin/TemplateArchive.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>
#include <QVBoxLayout>
#include <cstdio>

#include "foundation/AppState.h"
#include "foundation/DailyBackup.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Settings.h"

namespace zandor::admin {

namespace {
// Names that reach the tools as option values: plain identifiers and host
// names only, so none can be read as an option or a connection string.
bool plainName(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.:-]{0,62}$"));
  return re.match(s).hasMatch();
}

QString lastLines(const QString& text) {
  QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
  while (lines.size() > 3) lines.removeFirst();
  return lines.join(u'\n');
}
}  // namespace

QString DatabaseBackup::tool(const QString& name) const {
  // The tools of the server's major version, when the client package of that
  // version is installed beside others; else the one on the PATH.
  QSqlDatabase db = QSqlDatabase::database(db::kMainConnection, false);
  if (db.isValid() && db.isOpen()) {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select current_setting('server_version_num')::int / 10000")) && q.next()) {
      const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(q.value(0).toInt()).arg(name);
      if (QFileInfo(path).isExecutable()) return path;
    }
  }
  const QString found = QStandardPaths::findExecutable(name);
  return found.isEmpty() ? name : found;
}

QStringList DatabaseBackup::connectionArgs() const {
  return {QStringLiteral("--host=") + ds_.server, QStringLiteral("--port=") + QString::number(ds_.port),
          QStringLiteral("--username=") + (ds_.user.isEmpty() ? platform::defaultDbUser() : ds_.user),
          QStringLiteral("--no-password")};
}

bool DatabaseBackup::run(const QString& program, const QStringList& args, QString* error, QByteArray* out) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The password reaches the tool through its environment, never its command line.
  env.insert(QStringLiteral("PGPASSWORD"), ds_.password.isEmpty() ? platform::defaultDbPassword() : ds_.password);
  env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
  p.setProcessEnvironment(env);
  QString errText;
  QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&] {
    const QString chunk = QString::fromLocal8Bit(p.readAllStandardError());
    errText += chunk;
    if (progress_)
      for (const QString& line : chunk.split(u'\n', Qt::SkipEmptyParts)) progress_(line);
  });
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) loop.quit();
  });
  p.start(program, args);
  if (p.state() != QProcess::NotRunning || p.error() != QProcess::FailedToStart) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (p.state() != QProcess::NotRunning) p.waitForFinished(-1);
  errText += QString::fromLocal8Bit(p.readAllStandardError());
  if (out) *out = p.readAllStandardOutput();
  if (p.error() == QProcess::FailedToStart) {
    if (error) *error = QStringLiteral("找不到程序 ") + program;
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = lastLines(errText);
    db::logError(QFileInfo(program).fileName(), errText.trimmed());
    return false;
  }
  return true;
}

bool DatabaseBackup::backup(const QString& file, QString* error) const {
  const QString db = ds_.effectiveDatabase();
  if (!plainName(db) || !plainName(ds_.server)) {
    if (error) *error = QStringLiteral("数据源的数据库名或服务器名不正确");
    return false;
  }
  const QFileInfo target(file);
  if (file.trimmed().isEmpty() || target.isDir() || !target.absoluteDir().exists()) {
    if (error) *error = QStringLiteral("备份位置不正确：") + file;
    return false;
  }
  const QString tmp = target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".") +
                                                    QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part"));
  QStringList args = connectionArgs();
  args << QStringLiteral("--format=custom") << QStringLiteral("--verbose") << (QStringLiteral("--file=") + tmp)
       << (QStringLiteral("--dbname=") + db);
  bool ok = run(tool(QStringLiteral("pg_dump")), args, error) && verify(tmp, error);
  // A file already in the slot is replaced in one step, only by a checked backup.
  if (ok && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    ok = false;
    if (error) *error = QStringLiteral("备份文件不能改名为 ") + target.absoluteFilePath();
  }
  if (!ok) QFile::remove(tmp);
  return ok;
}

bool DatabaseBackup::verify(const QString& file, QString* error) const {
  const QFileInfo fi(file);
  if (!fi.isFile() || fi.size() == 0) {
    if (error) *error = QStringLiteral("备份文件不存在或是空文件");
    return false;
  }
  const QString restore = tool(QStringLiteral("pg_restore"));
  // The listing reads the table of contents; the full read (to nowhere) reads
  // every entry, so a cut-off file is found too.
  return run(restore, {QStringLiteral("--list"), fi.absoluteFilePath()}, error) &&
         run(restore, {QStringLiteral("--file=/dev/null"), fi.absoluteFilePath()}, error);
}

bool DatabaseBackup::restore(const QString& file, QString* error) const {
  const QString db = ds_.effectiveDatabase();
  if (!plainName(db) || !plainName(ds_.server)) {
    if (error) *error = QStringLiteral("数据源的数据库名或服务器名不正确");
    return false;
  }
  if (!verify(file, error)) return false;
  {
    // Other sessions would hold locks the restore waits for.
    const QString cname = QStringLiteral("zandor_restore_") + QUuid::createUuid().toString(QUuid::Id128);
    {
      QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), cname);
      c.setHostName(ds_.server);
      c.setPort(ds_.port);
      c.setDatabaseName(db);
      c.setUserName(ds_.user.isEmpty() ? platform::defaultDbUser() : ds_.user);
      c.setPassword(ds_.password.isEmpty() ? platform::defaultDbPassword() : ds_.password);
      if (c.open()) {
        QSqlQuery q(c);
        q.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                              "where datname = current_database() and pid <> pg_backend_pid()"));
        c.close();
      }
    }
    QSqlDatabase::removeDatabase(cname);
  }
  // The extensions stay as they are: they belong to whoever installed them,
  // and dropping them would need that owner.
  const QString restoreTool = tool(QStringLiteral("pg_restore"));
  QByteArray toc;
  if (!run(restoreTool, {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()}, error, &toc)) return false;
  QTemporaryFile list(QDir::tempPath() + QStringLiteral("/zandor-restore-XXXXXX.list"));
  if (!list.open()) {
    if (error) *error = list.errorString();
    return false;
  }
  for (const QByteArray& line : toc.split('\n'))
    if (!line.contains(" EXTENSION ")) list.write(line + '\n');
  list.flush();
  QStringList args = connectionArgs();
  args << QStringLiteral("--clean") << QStringLiteral("--if-exists") << QStringLiteral("--no-owner")
       << QStringLiteral("--no-privileges") << QStringLiteral("--single-transaction") << QStringLiteral("--exit-on-error")
       << QStringLiteral("--verbose") << (QStringLiteral("--use-list=") + list.fileName())
       << (QStringLiteral("--dbname=") + db) << QFileInfo(file).absoluteFilePath();
  return run(restoreTool, args, error);
}

QString TemplateArchiveFileName(const QDate& day) {
  return DefaultBackupFolder() + QStringLiteral("打印格式备份/打印格式备份") + day.toString(QStringLiteral("dd")) +
         QStringLiteral(".cab");
}

std::optional<platform::DataSource> CurrentDataSource() {
  const QString name = AppState().DSNName.isEmpty() ? QStringLiteral("durudid") : AppState().DSNName;
  return platform::readDataSource(name);
}

}  // namespace zandor::admin

using zandor::admin::DatabaseBackup;

TFBackCab::TFBackCab(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FBackCab"));
  setWindowTitle(QStringLiteral("备份恢复操作"));
  resize(620, 380);
  auto* top = new QVBoxLayout(this);
  Label6 = new QLabel(this);
  Label7 = new QLabel(this);
  Label8 = new QLabel(this);
  Label9 = new QLabel(this);
  for (QLabel* l : {Label6, Label7, Label8, Label9}) top->addWidget(l);
  Label6->setStyleSheet(QStringLiteral("color: red"));
  Label9->setStyleSheet(QStringLiteral("color: red"));

  auto fileRow = [this](QWidget* panel, QFormLayout* form, const QString& label, QLineEdit*& edit, QPushButton*& pick,
                        bool mustExist) {
    edit = new QLineEdit(panel);
    pick = new QPushButton(QStringLiteral("..."), panel);
    pick->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(pick);
    form->addRow(label, row);
    connect(pick, &QPushButton::clicked, this, [edit, mustExist] {
      const QString dir = QFileInfo(edit->text()).absolutePath();
      const QString f = mustExist ? ChooseOpenFile(QStringLiteral("选择备份文件"), dir, QStringLiteral("备份文件 (*)"))
                                  : ChooseSaveFile(QStringLiteral("备份位置"), edit->text(), QStringLiteral("备份文件 (*)"));
      if (!f.isEmpty()) edit->setText(f);
    });
  };

  BackupPanel = new QWidget(this);
  auto* bform = new QFormLayout(BackupPanel);
  fileRow(BackupPanel, bform, QStringLiteral("备份位置："), Edit1, BitBtn1, false);
  Edit2 = new QLineEdit(BackupPanel);
  Edit2->setReadOnly(true);
  bform->addRow(QStringLiteral("要备份的数据库："), Edit2);
  btnCompress = new QPushButton(QStringLiteral("&C数据备份"), BackupPanel);
  btnCompress->setToolTip(QStringLiteral("数据备份"));
  bform->addRow(QStringLiteral("直接按回车即可"), btnCompress);
  top->addWidget(BackupPanel);

  RestorePanel = new QWidget(this);
  auto* rform = new QFormLayout(RestorePanel);
  fileRow(RestorePanel, rform, QStringLiteral("已备份的文件："), Edit3, BitBtn2, true);
  Edit5 = new QLineEdit(RestorePanel);
  Edit5->setReadOnly(true);  // only the program's own database is restored
  rform->addRow(QStringLiteral("恢复到："), Edit5);
  btnExtract = new QPushButton(QStringLiteral("&E数据恢复"), RestorePanel);
  btnExtract->setToolTip(QStringLiteral("数据恢复"));
  rform->addRow(QString(), btnExtract);
  top->addWidget(RestorePanel);

  LabBackprocess = new QLabel(QStringLiteral("备份进度："), this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  auto* prog = new QHBoxLayout;
  prog->addWidget(LabBackprocess);
  prog->addWidget(ProgressBar1, 1);
  top->addLayout(prog);

  connect(btnCompress, &QPushButton::clicked, this, &TFBackCab::btnCompressClick);
  connect(btnExtract, &QPushButton::clicked, this, &TFBackCab::btnExtractClick);

  QDir().mkpath(DefaultBackupFolder() + QStringLiteral("打印格式备份"));
  const QString slot = DailyBackupFileName(QDate::currentDate());
  Edit1->setText(slot);
  Edit3->setText(slot);
  ds_ = zandor::admin::CurrentDataSource();
  const QString dbName = ds_ ? ds_->effectiveDatabase() : QStringLiteral("durudid");
  Edit2->setText(dbName);
  Edit5->setText(dbName);
  InitMode(QStringLiteral("BACKUP"));
}

void TFBackCab::setDataSource(const zandor::platform::DataSource& ds) {
  ds_ = ds;
  Edit2->setText(ds.effectiveDatabase());
  Edit5->setText(ds.effectiveDatabase());
}

void TFBackCab::InitMode(const QString& mode) {
  FormMode = mode;
  const bool backup = mode != u"RESTORE";
  if (backup) {
    Label6->clear();
    Label7->setText(QStringLiteral("备份功能是将数据进行备份，避免由于意外原因引起的数据丢失！"));
    Label8->setText(QStringLiteral("请用户经常做好备份工作。"));
    Label9->setText(QStringLiteral("请注意：备份工作只能在数据库服务器上进行。"));
    setWindowTitle(QStringLiteral("备份"));
    LabBackprocess->setText(QStringLiteral("备份进度："));
  } else {
    Label6->setText(QStringLiteral("请谨慎使用恢复数据功能!"));
    Label7->setText(QStringLiteral("恢复功能是将备份文件中的数据恢复到当前数据库中！"));
    Label8->setText(QStringLiteral("请所有用户退出本系统"));
    Label9->setText(QStringLiteral("警告：恢复会破坏当前数据库中的数据！"));
    setWindowTitle(QStringLiteral("恢复"));
    LabBackprocess->setText(QStringLiteral("恢复进度："));
  }
  btnCompress->setEnabled(backup);
  btnExtract->setEnabled(!backup);
  BackupPanel->setVisible(backup);
  RestorePanel->setVisible(!backup);
  (backup ? btnCompress : btnExtract)->setDefault(true);
}

void TFBackCab::step(const QString& line) {
  Q_UNUSED(line);
  // The tools report one line per table; the bar moves with them.
  ProgressBar1->setValue(ProgressBar1->value() >= 99 ? 10 : ProgressBar1->value() + 1);
}

bool TFBackCab::btnCompressClick() {
  if (!ds_) {
    ShowError(QStringLiteral("数据源没有设好，不能备份！"));
    return false;
  }
  QString error;
  const QString appPath = AppState().AppPath.isEmpty() ? DefaultAppPath() : AppState().AppPath;
  if (!zandor::admin::WriteTemplateArchive(appPath + QStringLiteral("print"),
                                           zandor::admin::TemplateArchiveFileName(QDate::currentDate()), &error))
    ShowWarning(QStringLiteral("打印格式备份不成功！\n") + error);
  DatabaseBackup job(*ds_);
  job.setProgress([this](const QString& l) { step(l); });
  ProgressBar1->setValue(0);
  btnCompress->setEnabled(false);
  const bool ok = job.backup(Edit1->text().trimmed(), &error);
  btnCompress->setEnabled(true);
  ProgressBar1->setValue(ok ? 100 : 0);
  if (!ok) {
    ShowError(QStringLiteral("因文件较大，需要在服务器上备份！备份不成功。\n") + error);
    reject();
    return false;
  }
  ShowInfo(QStringLiteral("备份已成功!"));
  succeeded_ = true;
  accept();
  emit programEndRequested();
  return true;
}

bool TFBackCab::btnExtractClick() {
  const QString file = Edit3->text().trimmed();
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    ShowWarning(QStringLiteral("没找到已备份的文件，恢复不成功！"));
    return false;
  }
  if (!ds_) {
    ShowError(QStringLiteral("数据源没有设好，不能恢复！"));
    return false;
  }
  DatabaseBackup job(*ds_);
  job.setProgress([this](const QString& l) { step(l); });
  ProgressBar1->setValue(0);
  QString error;
  // Checked before anything is closed: a file that does not read back whole
  // never touches the database.
  if (!job.verify(file, &error)) {
    ShowError(QStringLiteral("恢复不成功！\n备份文件不完整或不是备份文件，数据库未作改动。"));
    reject();
    return false;
  }
  // The restore ends every other session on the database, the reference
  // catalogue's among them when it lives there: closed first and opened
  // again afterwards, it is not left holding a dead session.
  const bool bookBipWasOpen = DM().BookBip().isOpen();
  DM().CloseBookBip();
  DM().CloseConnection();
  const bool ok = job.restore(file, &error);
  if (bookBipWasOpen) {
    QString bookBipError;
    if (!DM().OpenBookBip(&bookBipError)) zandor::db::logError(QStringLiteral("restore"), bookBipError);
  }
  ProgressBar1->setValue(ok ? 100 : 0);
  if (!ok) {
    QString reopenError;
    DM().OpenConnection(*ds_, &reopenError);
    ShowError(QStringLiteral("恢复不成功！\n") + error);
    reject();
    return false;
  }
  ShowInfo(QStringLiteral("恢复成功!"));
  succeeded_ = true;
  accept();
  emit programEndRequested();
  return true;
}
