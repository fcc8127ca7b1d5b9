/*
 * Backs up and restores the program's PostgreSQL database with pg_dump and pg_restore, and
 * provides the form that starts both. A backup is dumped to a temporary file, read back and only
 * then renamed into place. A restore fills a second database beside the one in use, compares its
 * table count with the backup and swaps the names at the end. The form checks the file and asks
 * the user first, then closes the program's connections around the restore and opens them again
 * whatever the outcome. Tool runs wait in a local event loop, which lets the progress bar move.
 */
#include "admin/BackupRestore.h"

#include "admin/TemplateArchive.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QUuid>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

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
  // The first character cannot be a dash, and no later one can be a space, slash or equals sign:
  // "db-01" passes, "-h" and "host=x" fail. An empty name fails too.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.:-]{0,62}$"));
  return re.match(s).hasMatch();
}

// Names that reach a database statement unquoted-safe: identifiers only.
bool plainIdentifier(const QString& s) {
  // Stricter than plainName: dots, colons, dashes and a leading digit are refused as well, so
  // "shop-1" is a plain name but no identifier.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
  return re.match(s).hasMatch();
}

// Inner quotes are not doubled, so callers may pass only names that went through plainIdentifier
// or were derived from such a name. The quotes also keep capitals, which the server would
// otherwise fold to lower case.
QString quoted(const QString& identifier) { return u'"' + identifier + u'"'; }

// A database beside the given one, its name within the server's 63 characters.
QString sideName(const QString& database, const QString& suffix) {
  // The name is shortened, never the suffix: a 63-character name with the 10 characters of
  // "_restoring" keeps its first 53. Were the suffix simply appended, the server would cut the
  // result at 63 and arrive at the original name again.
  return database.left(63 - suffix.size()) + suffix;
}

// Runs fn on a connection of the program's login to a database of the server.
bool withDatabase(const platform::DataSource& ds, const QString& database, QString* error,
                  const std::function<bool(QSqlDatabase&)>& fn) {
  // A fresh name for every call, because addDatabase replaces an existing connection of the same
  // name.
  const QString cname = QStringLiteral("zandor_restore_") + QUuid::createUuid().toString(QUuid::Id128);
  bool ok = false;
  {
    // The inner scope destroys this handle before removeDatabase runs; Qt expects no handle or
    // query to be left on a connection being removed. For the same reason fn must not keep a query
    // beyond its own return.
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), cname);
    c.setHostName(ds.server);
    c.setPort(ds.port);
    c.setDatabaseName(database);
    c.setUserName(ds.user.isEmpty() ? platform::defaultDbUser() : ds.user);
    c.setPassword(ds.password.isEmpty() ? platform::defaultDbPassword() : ds.password);
    // When the connection does not open, fn is not run and the result stays false.
    if (!c.open()) {
      if (error) *error = c.lastError().text();
    } else {
      ok = fn(c);
      c.close();
    }
  }
  QSqlDatabase::removeDatabase(cname);
  return ok;
}

bool exec(QSqlDatabase& db, const QString& sql, QString* error, const QVariantList& params = {}) {
  QSqlQuery q(db);
  // statements about databases cannot be prepared; they take no values
  bool ok = false;
  // An empty parameter list selects direct execution, so a statement with placeholders must come
  // with its values.
  if (params.isEmpty()) {
    ok = q.exec(sql);
  } else {
    q.prepare(sql);
    for (const QVariant& v : params) q.addBindValue(v);
    ok = q.exec();
  }
  if (ok) return true;
  // The server's own message is preferred; the general text covers failures where the server sent
  // none.
  if (error) *error = q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText();
  // Logged even when the caller discards the error, so a failed undo or clean-up step still leaves
  // a trace.
  zandor::db::logError(QStringLiteral("restore"), q.lastError().text());
  return false;
}

// Keeps the last three non-empty lines. The tools run with --verbose, so their error output is
// mostly progress and the reason for a failure stands near the end.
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
  // The connection is looked up without opening it. If it is closed, the version is unknown and
  // the search goes straight to the PATH.
  if (db.isValid() && db.isOpen()) {
    QSqlQuery q(db);
    // Integer division leaves the major version: 160004 / 10000 gives 16, hence
    // /usr/lib/postgresql/16/bin/pg_dump.
    if (q.exec(QStringLiteral("select current_setting('server_version_num')::int / 10000")) && q.next()) {
      const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(q.value(0).toInt()).arg(name);
      if (QFileInfo(path).isExecutable()) return path;
    }
  }
  const QString found = QStandardPaths::findExecutable(name);
  // A tool that is not found comes back as its bare name; run then fails to start it and reports
  // that name to the user.
  return found.isEmpty() ? name : found;
}

QStringList DatabaseBackup::connectionArgs() const {
  // The login falls back to the default just as in withDatabase, so the tools and the direct
  // connections act as the same user. With --no-password a tool fails instead of prompting, since
  // nobody could answer it here. The database is left out because the callers add it themselves.
  return {QStringLiteral("--host=") + ds_.server, QStringLiteral("--port=") + QString::number(ds_.port),
          QStringLiteral("--username=") + (ds_.user.isEmpty() ? platform::defaultDbUser() : ds_.user),
          QStringLiteral("--no-password")};
}

// Runs one tool to its end and returns true only for a normal exit with code 0. Messages and
// progress come from standard error; standard output is handed over through `out`, on failure as
// well, for callers that want the listing.
bool DatabaseBackup::run(const QString& program, const QStringList& args, QString* error, QByteArray* out) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The password reaches the tool through its environment, never its command line.
  env.insert(QStringLiteral("PGPASSWORD"), ds_.password.isEmpty() ? platform::defaultDbPassword() : ds_.password);
  // Seconds allowed for connecting, so a server that does not answer ends the run. The work after
  // that has no time limit.
  env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
  p.setProcessEnvironment(env);
  QString errText;
  // The same text serves twice: it is collected for the error message and passed on line by line
  // as progress.
  QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&] {
    const QString chunk = QString::fromLocal8Bit(p.readAllStandardError());
    errText += chunk;
    if (progress_)
      for (const QString& line : chunk.split(u'\n', Qt::SkipEmptyParts)) progress_(line);
  });
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  // QProcess emits no finished signal for a program that never started, so that case must end the
  // loop here. Other errors are left to the finished signal.
  QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) loop.quit();
  });
  p.start(program, args);
  // A failed start can already be reported inside start(), before the loop runs, and a quit sent
  // then is lost. Entering the loop in that state would wait forever. User input is held back
  // meanwhile, so no button can start a second job while this one runs.
  if (p.state() != QProcess::NotRunning || p.error() != QProcess::FailedToStart) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Covers a loop that was left while the tool still runs; -1 lifts the default time limit of
  // waitForFinished.
  if (p.state() != QProcess::NotRunning) p.waitForFinished(-1);
  errText += QString::fromLocal8Bit(p.readAllStandardError());
  if (out) *out = p.readAllStandardOutput();
  if (p.error() == QProcess::FailedToStart) {
    if (error) *error = QStringLiteral("找不到程序 ") + program;
    return false;
  }
  // The exit code means something only after a normal exit, so a crash is tested first. The caller
  // gets the last lines, the log the whole text.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = lastLines(errText);
    db::logError(QFileInfo(program).fileName(), errText.trimmed());
    return false;
  }
  return true;
}

// Writes the backup to a temporary file beside the target and renames it once verify has accepted
// it. Whatever fails, the temporary file is removed and a backup already at the target stays as it
// was.
bool DatabaseBackup::backup(const QString& file, QString* error) const {
  const QString db = ds_.effectiveDatabase();
  if (!plainName(db) || !plainName(ds_.server)) {
    if (error) *error = QStringLiteral("数据源的数据库名或服务器名不正确");
    return false;
  }
  const QFileInfo target(file);
  // An empty path, a folder given as the file and a missing parent folder are all refused before
  // anything is written.
  if (file.trimmed().isEmpty() || target.isDir() || !target.absoluteDir().exists()) {
    if (error) *error = QStringLiteral("备份位置不正确：") + file;
    return false;
  }
  // It lies in the target's own folder because rename cannot cross file systems. For a target
  // "day05" the name is ".day05.", 32 hexadecimal digits and ".part", hidden and different in
  // every run.
  const QString tmp = target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".") +
                                                    QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part"));
  // Made before the dump writes into it, readable only by the user: the
  // backup holds every password hash and customer.
  const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The descriptor serves only to create the file. pg_dump opens it again by name, and the
  // existing file keeps its 0600 mode. O_EXCL makes the call fail if the name is already taken.
  if (fd < 0) {
    if (error) *error = QStringLiteral("备份位置不正确：") + file;
    return false;
  }
  ::close(fd);
  QStringList args = connectionArgs();
  // The custom format is what pg_restore can list and read back in verify; a plain SQL dump could
  // not be checked that way. --verbose supplies the lines that move the progress bar.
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

// Needs no server: neither call names a database, so pg_restore only reads the file. This lets
// backup check its temporary file and the form check a chosen one before any connection is
// touched.
bool DatabaseBackup::verify(const QString& file, QString* error) const {
  const QFileInfo fi(file);
  if (!fi.isFile() || fi.size() == 0) {
    if (error) *error = QStringLiteral("备份文件不存在或是空文件");
    return false;
  }
  // Both calls get the absolute path, which begins with a slash, so a file name starting with a
  // dash is not taken for an option.
  const QString restore = tool(QStringLiteral("pg_restore"));
  // The listing reads the table of contents; the full read (to nowhere) reads
  // every entry, so a cut-off file is found too.
  return run(restore, {QStringLiteral("--list"), fi.absoluteFilePath()}, error) &&
         run(restore, {QStringLiteral("--file=/dev/null"), fi.absoluteFilePath()}, error);
}

// Reads the database name and creation time from the comment lines at the head of pg_restore's
// listing. Without a name the result is empty, because restore depends on it; a missing time is
// replaced.
std::optional<DatabaseBackup::Contents> DatabaseBackup::contents(const QString& file, QString* error) const {
  QByteArray toc;
  if (!run(tool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()}, error,
           &toc))
    return std::nullopt;
  Contents c;
  // The multiline option lets ^ and $ match at each line, so ";     dbname: durudid" is found
  // inside the listing and yields "durudid".
  static const QRegularExpression dbname(QStringLiteral("^;\\s+dbname: (.*)$"), QRegularExpression::MultilineOption);
  static const QRegularExpression created(
      QStringLiteral("^; Archive created at (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) ?(\\S*)"),
      QRegularExpression::MultilineOption);
  const QString text = QString::fromUtf8(toc);
  if (const auto m = dbname.match(text); m.hasMatch()) c.database = m.captured(1).trimmed();
  if (const auto m = created.match(text); m.hasMatch()) {
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The parsed time counts as local until a zone is set. Setting UTC keeps the clock reading,
    // and the conversion then shifts it: 08:00 UTC is shown as 16:00 on a machine at UTC+8. Other
    // zone names leave the time as read.
    if (m.captured(2) == u"UTC" || m.captured(2) == u"GMT") {
      t.setTimeZone(QTimeZone::utc());
      t = t.toLocalTime();
    }
    c.created = t;
  }
  // With no readable creation line, the file's modification time stands in, so the form always has
  // a time to try to show.
  if (!c.created.isValid()) c.created = QFileInfo(file).lastModified();
  if (c.database.isEmpty()) {
    if (error) *error = QStringLiteral("备份文件中没有数据库名");
    return std::nullopt;
  }
  return c;
}

// "durudid" gives "durudid_before_restore". The name is the same each time, so one replaced
// database is kept, and the form can tell the user its name beforehand.
QString DatabaseBackup::KeptDatabaseName(const QString& database) {
  return sideName(database, QStringLiteral("_before_restore"));
}

// Checks the file, fills a side database, compares it with the backup and swaps it in, each step
// only after the one before succeeded. Callers must first close the program's own connections to
// the database, because swapIn ends every session on it.
bool DatabaseBackup::restore(const QString& file, QString* error) const {
  const QString db = ds_.effectiveDatabase();
  // The identifier rule applies here, not plainName as in backup, because the name is placed in
  // SQL text below.
  if (!plainIdentifier(db) || !plainName(ds_.server)) {
    if (error) *error = QStringLiteral("数据源的数据库名或服务器名不正确");
    return false;
  }
  if (!verify(file, error)) return false;
  const auto c = contents(file, error);
  if (!c) return false;
  // The comparison is exact, including case, so a backup of one database cannot replace another.
  if (c->database != db) {
    if (error) *error = QStringLiteral("此文件是数据库 %1 的备份，不能恢复到数据库 %2").arg(c->database, db);
    return false;
  }
  // Restored beside the database in use, which is replaced only once the new
  // one is complete: a failure anywhere before leaves it as it was.
  const QString fresh = sideName(db, QStringLiteral("_restoring"));
  // Works from the "postgres" database, since a session cannot drop or rename the database it is
  // connected to.
  const bool created = withDatabase(ds_, QStringLiteral("postgres"), error, [&](QSqlDatabase& m) {
    QSqlQuery q(m);
    q.prepare(QStringLiteral("select datcollate, datctype from pg_database where datname = ?"));
    q.addBindValue(db);
    // The new database takes over the collation of the current one, so text sorts as before. "C"
    // stands in when the current database is not listed.
    QString collate = QStringLiteral("C"), ctype = QStringLiteral("C");
    if (q.exec() && q.next()) {
      collate = q.value(0).toString();
      ctype = q.value(1).toString();
    }
    // These names become part of the statement below, hence the narrow pattern: "zh_CN.UTF-8"
    // passes, while a name with spaces or brackets switches both settings to "C". template0 is
    // used because it accepts a locale and encoding that differ from template1's.
    static const QRegularExpression locale(QStringLiteral("^[A-Za-z0-9_.@-]{1,63}$"));
    if (!locale.match(collate).hasMatch() || !locale.match(ctype).hasMatch()) collate = ctype = QStringLiteral("C");
    // a leftover of a restore that was cut off holds nothing of value
    return exec(m, QStringLiteral("drop database if exists %1 with (force)").arg(quoted(fresh)), error) &&
           exec(m, QStringLiteral("create database %1 template template0 encoding 'UTF8' lc_collate '%2' lc_ctype '%3'")
                       .arg(quoted(fresh), collate, ctype), error);
  });
  if (!created) return false;
  // After a successful swap the side database bears the real name, so there is nothing left to
  // drop.
  if (restoreInto(file, fresh, error) && checkRestored(file, fresh, error) && swapIn(fresh, db, error)) return true;
  // The clean-up has its own error string, so the message of the step that failed reaches the
  // caller. If swapIn failed, the side database still has its side name and is found here.
  QString ignored;
  withDatabase(ds_, QStringLiteral("postgres"), &ignored, [&](QSqlDatabase& m) {
    return exec(m, QStringLiteral("drop database if exists %1 with (force)").arg(quoted(fresh)), &ignored);
  });
  return false;
}

// Loads the backup into an empty database, guided by a filtered copy of its own table of contents.
bool DatabaseBackup::restoreInto(const QString& file, const QString& database, QString* error) const {
  const QString restoreTool = tool(QStringLiteral("pg_restore"));
  QByteArray toc;
  if (!run(restoreTool, {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()}, error, &toc)) return false;
  // Deleted when the object goes out of scope, which is after run has returned, so pg_restore can
  // read it for as long as it works.
  QTemporaryFile list(QDir::tempPath() + QStringLiteral("/zandor-restore-XXXXXX.list"));
  if (!list.open()) {
    if (error) *error = list.errorString();
    return false;
  }
  // The extensions are created anew in the empty database (the program login
  // owns it); their comments belong to the extensions' maker and are left out.
  for (const QByteArray& line : toc.split('\n'))
    if (!line.contains(" COMMENT - EXTENSION ")) list.write(line + '\n');
  // pg_restore opens the list by name, so lines still in the buffer would be missing from what it
  // reads.
  list.flush();
  QStringList args = connectionArgs();
  // Without owners and privileges, the objects belong to the login in use and the roles of the
  // backup need not exist here. The single transaction makes the load all or nothing.
  args << QStringLiteral("--no-owner") << QStringLiteral("--no-privileges") << QStringLiteral("--single-transaction")
       << QStringLiteral("--exit-on-error") << QStringLiteral("--verbose")
       << (QStringLiteral("--use-list=") + list.fileName()) << (QStringLiteral("--dbname=") + database)
       << QFileInfo(file).absoluteFilePath();
  return run(restoreTool, args, error);
}

// Compares the number of tables in the listing with the number in the new database. Rows and table
// names are not compared.
bool DatabaseBackup::checkRestored(const QString& file, const QString& database, QString* error) const {
  // Every table the backup lists is in the new database.
  QByteArray toc;
  if (!run(tool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()}, error,
           &toc))
    return false;
  // Counts "215; 1259 16390 TABLE public goods owner". The lookahead skips the matching "TABLE
  // DATA" entry, which would count the table twice.
  static const QRegularExpression table(QStringLiteral("^\\d+; \\d+ \\d+ TABLE (?!DATA )\\S+ \\S+"),
                                        QRegularExpression::MultilineOption);
  qsizetype expected = 0;
  for (auto it = table.globalMatch(QString::fromUtf8(toc)); it.hasNext(); it.next()) ++expected;
  return withDatabase(ds_, database, error, [&](QSqlDatabase& c) {
    QSqlQuery q(c);
    // Counts ordinary and partitioned tables outside the system schemas. Tables owned by an
    // extension are left out, because the backup lists the extension and not its tables. The
    // backslash makes the underscore in the pattern literal.
    if (!q.exec(QStringLiteral("select count(*) from pg_class r join pg_namespace n on n.oid = r.relnamespace "
                               "where r.relkind in ('r', 'p') and n.nspname not in ('pg_catalog', 'information_schema') "
                               "and n.nspname not like 'pg\\_%' and not exists (select 1 from pg_depend d "
                               "where d.classid = 'pg_class'::regclass and d.objid = r.oid and d.deptype = 'e')")) ||
        !q.next()) {
      if (error) *error = q.lastError().text();
      return false;
    }
    // Zero is refused too: a backup listing no tables would otherwise pass as 0 equal to 0 and
    // replace a full database with an empty one.
    if (q.value(0).toLongLong() != expected || expected == 0) {
      if (error)
        *error = QStringLiteral("恢复出的数据库不完整：备份中有 %1 个表，恢复出 %2 个").arg(expected).arg(q.value(0).toLongLong());
      return false;
    }
    return true;
  });
}

// Exchanges the names in two renames: the database in use becomes the kept one, then the fresh one
// takes its name. Each statement commits on its own, so a failure is undone by hand, in reverse
// order.
bool DatabaseBackup::swapIn(const QString& fresh, const QString& database, QString* error) const {
  const QString kept = KeptDatabaseName(database);
  return withDatabase(ds_, QStringLiteral("postgres"), error, [&](QSqlDatabase& m) {
    // The database replaced by an earlier restore makes room for this one's.
    if (!exec(m, QStringLiteral("drop database if exists %1 with (force)").arg(quoted(kept)), error)) return false;
    // No session may start while the names change; those on it are ended.
    if (!exec(m, QStringLiteral("alter database %1 allow_connections false").arg(quoted(database)), error)) return false;
    QString ignored;
    // Waits up to 10000 ms for each session to end, since a rename is refused while others are
    // connected. The result is ignored: a session that remains makes the rename below fail, and
    // that is handled.
    exec(m, QStringLiteral("select pg_terminate_backend(pid, 10000) from pg_stat_activity "
                           "where datname = ? and pid <> pg_backend_pid()"),
         &ignored, {database});
    // Nothing has been renamed yet at this point, so allowing connections again is the whole undo.
    if (!exec(m, QStringLiteral("alter database %1 rename to %2").arg(quoted(database), quoted(kept)), error)) {
      exec(m, QStringLiteral("alter database %1 allow_connections true").arg(quoted(database)), &ignored);
      return false;
    }
    // Here the old database already bears the kept name. It must get its own name back first,
    // because the statement that allows connections addresses it by that name.
    if (!exec(m, QStringLiteral("alter database %1 rename to %2").arg(quoted(fresh), quoted(database)), error)) {
      exec(m, QStringLiteral("alter database %1 rename to %2").arg(quoted(kept), quoted(database)), &ignored);
      exec(m, QStringLiteral("alter database %1 allow_connections true").arg(quoted(database)), &ignored);
      return false;
    }
    // The replaced database stays readable, for whoever needs a row of it.
    exec(m, QStringLiteral("alter database %1 allow_connections true").arg(quoted(kept)), &ignored);
    return true;
  });
}

// The name holds only the day of the month, so the 5th gives 05 and the next month's 5th takes the
// same file: at most 31 archives. The folder is joined without a separator, so DefaultBackupFolder
// must end with one.
QString TemplateArchiveFileName(const QDate& day) {
  return DefaultBackupFolder() + QStringLiteral("打印格式备份/打印格式备份") + day.toString(QStringLiteral("dd")) +
         QStringLiteral(".cab");
}

// Opens and closes one connection as a test. Unlike withDatabase, it puts no default in place of
// an empty user or password, so the source is tried with the values it holds.
bool TryConnection(const platform::DataSource& ds, QString* error) {
  if (!plainName(ds.server)) {
    if (error) *error = QStringLiteral("机器名或IP不正确");
    return false;
  }
  const QString cname = QStringLiteral("zandor_contest_") + QUuid::createUuid().toString(QUuid::Id128);
  bool ok = false;
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), cname);
    c.setHostName(ds.server);
    c.setPort(ds.port);
    c.setDatabaseName(ds.effectiveDatabase());
    c.setUserName(ds.user);
    c.setPassword(ds.password);
    // a server that does not answer is reported, not waited for
    c.setConnectOptions(QStringLiteral("connect_timeout=10"));
    ok = c.open();
    if (!ok && error) *error = c.lastError().databaseText().isEmpty() ? c.lastError().text() : c.lastError().databaseText();
    c.close();
  }
  // Runs after the scope above has destroyed the handle, as in withDatabase.
  QSqlDatabase::removeDatabase(cname);
  return ok;
}

// Falls back to the name "durudid" when the program state holds none. The result can be empty, and
// callers must test it.
std::optional<platform::DataSource> CurrentDataSource() {
  const QString name = AppState().DSNName.isEmpty() ? QStringLiteral("durudid") : AppState().DSNName;
  return platform::readDataSource(name);
}

}  // namespace zandor::admin

using zandor::admin::DatabaseBackup;

// Builds the backup and the restore panel together; InitMode then shows one of them. The form
// opens in backup mode until InitMode is called with another.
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

  // The edit and button parameters are references to member pointers, so the helper fills in the
  // fields of the form. The click handler copies the pointer, as the references end with the
  // helper.
  auto fileRow = [this](QWidget* panel, QFormLayout* form, const QString& label, QLineEdit*& edit, QPushButton*& pick,
                        bool mustExist) {
    edit = new QLineEdit(panel);
    pick = new QPushButton(QStringLiteral("..."), panel);
    // Enter is meant for the backup or restore button, so the picker must not become the default
    // button when it has the focus.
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

  auto* conBox = new QGroupBox(QStringLiteral("数据库服务器"), this);
  auto* cform = new QFormLayout(conBox);
  EdtUser = new QLineEdit(conBox);
  cform->addRow(QStringLiteral("用户名"), EdtUser);
  EdtPass = new QLineEdit(conBox);
  EdtPass->setEchoMode(QLineEdit::Password);
  cform->addRow(QStringLiteral("密码"), EdtPass);
  EdtHost = new QLineEdit(conBox);
  cform->addRow(QStringLiteral("机器名或IP"), EdtHost);
  cbxHost = new QCheckBox(QStringLiteral("保存机器名"), conBox);
  btncon = new QPushButton(QStringLiteral("测试连接"), conBox);
  btncon->setAutoDefault(false);
  auto* hostRow = new QHBoxLayout;
  hostRow->addWidget(cbxHost);
  hostRow->addStretch(1);
  hostRow->addWidget(btncon);
  cform->addRow(hostRow);
  for (const char* note : {"此处保存起来可以方便工作站", "可以备份。服务器和远程桌面", "用户无须保存。系统会自动获取。"})
    cform->addRow(new QLabel(QString::fromUtf8(note), conBox));
  top->addWidget(conBox);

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
  connect(btncon, &QPushButton::clicked, this, &TFBackCab::btnconClick);

  MakeBackupFolder();
  // Without a data source the fields show defaults, but ds_ stays empty and both backup and
  // restore refuse to start.
  ds_ = zandor::admin::CurrentDataSource();
  showDatabase(ds_ ? ds_->effectiveDatabase() : QStringLiteral("durudid"));
  showConnection(ds_ ? *ds_ : zandor::platform::DataSource{});
  InitMode(QStringLiteral("BACKUP"));
}

void TFBackCab::setDataSource(const zandor::platform::DataSource& ds) {
  ds_ = ds;
  showDatabase(ds.effectiveDatabase());
  showConnection(ds);
}

void TFBackCab::showConnection(const zandor::platform::DataSource& ds) {
  using namespace zandor::settings;
  EdtUser->setText(ds.user.isEmpty() ? zandor::platform::defaultDbUser() : ds.user);
  EdtPass->setText(ds.password.isEmpty() ? zandor::platform::defaultDbPassword() : ds.password);
  // The data source names the server; a workstation may remember another.
  const bool saved = settingOn(BackupSaveHost);
  cbxHost->setChecked(saved);
  EdtHost->setText(saved ? settingText(BackupHost) : ds.server);
}

// Only the host comes from the form; port, database, user and password stay those of the data
// source. The typed user and password serve the connection test alone. ds_ must be set, which both
// callers check first.
zandor::platform::DataSource TFBackCab::typedServer() const {
  zandor::platform::DataSource ds = *ds_;
  ds.server = EdtHost->text().trimmed();
  return ds;
}

// Accepting and rejecting both pass through here, so the host choice is stored however the form
// closes. Unticking leaves the old host text stored, but showConnection ignores it.
void TFBackCab::done(int r) {
  using namespace zandor::settings;
  if (cbxHost->isChecked()) setSettingText(BackupHost, EdtHost->text().trimmed());
  setSettingOn(BackupSaveHost, cbxHost->isChecked());
  TRootNewFrm::done(r);
}

bool TFBackCab::btnconClick() {
  // The test also works without a data source: a default one is filled from the form.
  zandor::platform::DataSource ds = ds_ ? *ds_ : zandor::platform::DataSource{};
  if (!ds_) ds.name = QStringLiteral("durudid");
  ds.server = EdtHost->text().trimmed();
  ds.user = EdtUser->text().trimmed();
  // Not trimmed, unlike host and user, since spaces can belong to a password.
  ds.password = EdtPass->text();
  QString error;
  if (!zandor::admin::TryConnection(ds, &error)) {
    ShowError(QStringLiteral("连接失败!\n") + error);
    return false;
  }
  ShowInfo(QStringLiteral("连接成功！"));
  return true;
}

// Proposes today's file for both directions, so a restore offers the backup of the same day unless
// another is picked.
void TFBackCab::showDatabase(const QString& database) {
  // each database has its own day slot
  const QString slot = DailyBackupFileName(QDate::currentDate(), database);
  Edit1->setText(slot);
  Edit3->setText(slot);
  Edit2->setText(database);
  Edit5->setText(database);
}

void TFBackCab::InitMode(const QString& mode) {
  FormMode = mode;
  // Any text other than "RESTORE" selects the backup mode.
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
  // The button of the hidden panel is disabled as well, so only the action of the current mode can
  // be triggered.
  btnCompress->setEnabled(backup);
  btnExtract->setEnabled(!backup);
  BackupPanel->setVisible(backup);
  RestorePanel->setVisible(!backup);
  (backup ? btnCompress : btnExtract)->setDefault(true);
}

// The number of lines is not known in advance, so the bar shows activity, not a share: it climbs
// to 99, falls back to 10 and climbs again. Only a successful end sets it to 100.
void TFBackCab::step(const QString& line) {
  Q_UNUSED(line);
  // The tools report one line per table; the bar moves with them.
  ProgressBar1->setValue(ProgressBar1->value() >= 99 ? 10 : ProgressBar1->value() + 1);
}

// Saves the print templates first, then the database. A failed template archive brings only a
// warning, and the data backup still runs.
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
  DatabaseBackup job(typedServer());
  job.setProgress([this](const QString& l) { step(l); });
  ProgressBar1->setValue(0);
  btnCompress->setEnabled(false);
  const bool ok = job.backup(Edit1->text().trimmed(), &error);
  btnCompress->setEnabled(true);
  ProgressBar1->setValue(ok ? 100 : 0);
  if (!ok) {
    ShowError(QStringLiteral("因文件较大，需要在服务器上备份！备份不成功。\n") + error);
    // A failed job closes the form, whereas a missing data source above leaves it open.
    reject();
    return false;
  }
  ShowInfo(QStringLiteral("备份已成功!"));
  // Set before accept, so the outcome is already in place when the dialog ends. The request to end
  // the program follows once the form is closed.
  succeeded_ = true;
  accept();
  emit programEndRequested();
  return true;
}

// Goes from harmless to final: file checks, the question to the user, closing the connections, the
// restore, reopening. Every return before the connections are closed leaves the database and the
// program's sessions untouched.
bool TFBackCab::btnExtractClick() {
  const QString file = Edit3->text().trimmed();
  // The form stays open here, so another file can be picked.
  if (file.isEmpty() || !QFileInfo(file).isFile()) {
    ShowWarning(QStringLiteral("没找到已备份的文件，恢复不成功！"));
    return false;
  }
  if (!ds_) {
    ShowError(QStringLiteral("数据源没有设好，不能恢复！"));
    return false;
  }
  DatabaseBackup job(typedServer());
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
  // restore repeats this check and the name comparison, but by then the connections are closed.
  // Here a wrong file costs nothing, and the question below needs the backup's time.
  const auto contents = job.contents(file, &error);
  const QString target = job.dataSource().effectiveDatabase();
  if (!contents) {
    ShowError(QStringLiteral("恢复不成功！\n") + error + QStringLiteral("，数据库未作改动。"));
    reject();
    return false;
  }
  if (contents->database != target) {
    ShowError(QStringLiteral("恢复不成功！\n此文件是数据库 %1 的备份，不能恢复到数据库 %2，数据库未作改动。")
                  .arg(contents->database, target));
    reject();
    return false;
  }
  if (!AskYesNo(QStringLiteral("备份文件：%1\n备份时间：%2\n备份的数据库：%3\n\n恢复后，现在的数据库改名为 %4 保留。"
                               "\n是否用这个备份恢复数据库 %3?")
                    .arg(QDir::toNativeSeparators(file), contents->created.toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                         target, DatabaseBackup::KeptDatabaseName(target)),
                QStringLiteral("数据恢复询问")))
    return false;
  // The restore ends every other session on the database, the reference
  // catalogue's among them when it lives there: closed first and opened
  // again afterwards, it is not left holding a dead session. The program's
  // own connection is closed too (the database is renamed under it) and
  // opened again on the restored database, or on the old one after a failure.
  const bool bookBipWasOpen = DM().BookBip().isOpen();
  DM().CloseBookBip();
  DM().CloseConnection();
  zandor::db::closeConnection();
  const bool ok = job.restore(file, &error);
  QString reopenError;
  // Runs after success and failure alike. An error here is only logged and does not change the
  // reported result of the restore.
  if (!DM().OpenConnection(*ds_, &reopenError)) zandor::db::logError(QStringLiteral("restore"), reopenError);
  if (bookBipWasOpen) {
    QString bookBipError;
    if (!DM().OpenBookBip(&bookBipError)) zandor::db::logError(QStringLiteral("restore"), bookBipError);
  }
  ProgressBar1->setValue(ok ? 100 : 0);
  if (!ok) {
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
