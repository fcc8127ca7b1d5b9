/*
 * Works out the program's folders, turns names taken from data into file names, and puts whole
 * files in place. Such names pass through cleanFileName; fileInFolder joins the result to a folder
 * and answers with an empty string if the path leaves it, which callers must test. Functions
 * taking `error` signal failure through their return value and add a message only when the pointer
 * is set. Content goes to a temporary file first, so the target changes in one step.
 */
#include "platform/files/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cstdio>

namespace zandor::platform {

namespace {
constexpr int kMaxNameLength = 120;

bool isForbidden(QChar c) {
  if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  switch (c.unicode()) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}
}  // namespace

QString exportFolderPath() {
  return QDir::homePath() + QStringLiteral("/Zandor软件导出");
}

QString programFolderPath() {
  QString p = qEnvironmentVariable("ZANDOR_HOME");
  // A variable set to nothing counts as unset. Trailing slashes are then cut one at a time, but a
  // lone "/" stays: "/opt/z//" gives "/opt/z".
  if (p.isEmpty()) p = QDir::homePath() + QStringLiteral("/.local/share/zandor");
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

bool ensureFolder(const QString& folder, QString* error) {
  QFileInfo fi(folder);
  if (fi.exists() && !fi.isDir()) {
    setError(error, QStringLiteral("%1 不是文件夹").arg(folder));
    return false;
  }
  if (!fi.exists() && !QDir().mkpath(folder)) {
    setError(error, QStringLiteral("无法建立文件夹 %1").arg(folder));
    return false;
  }
  // QFileInfo caches what it read before mkpath ran; without the refresh, isWritable() could still
  // answer for a folder that was not there yet.
  fi.refresh();
  if (!fi.isWritable()) {
    setError(error, QStringLiteral("文件夹 %1 不可写").arg(folder));
    return false;
  }
  return true;
}

QString ensureSubFolder(const QString& base, const QString& sub, QString* error) {
  const QString path = fileInFolder(base, sub);
  if (path.isEmpty()) {
    setError(error, QStringLiteral("文件夹名不合法: %1").arg(sub));
    return {};
  }
  return ensureFolder(path, error) ? path : QString();
}

// The order matters: forbidden characters are replaced first, then double dots, and the ends are
// trimmed after that, so " a/b..c. " becomes "a_b_c". "..." turns into "_." and ends as "_", while
// "." or blanks alone trim to nothing and get the fallback name.
QString cleanFileName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) out += isForbidden(c) ? QChar(u'_') : c;
  // ".." anywhere could still be read as a parent by some tool; a run of
  // dots is harmless once it cannot form a path element, but the rule is
  // simple to state: no two dots in a row.
  while (out.contains(QStringLiteral(".."))) out.replace(QStringLiteral(".."), QStringLiteral("_"));
  int b = 0, e = out.size();
  auto trimmable = [](QChar c) { return c.isSpace() || c == u'.'; };
  while (b < e && trimmable(out[b])) ++b;
  while (e > b && trimmable(out[e - 1])) --e;
  out = out.mid(b, e - b);
  if (out.size() > kMaxNameLength) out.truncate(kMaxNameLength);
  if (out.isEmpty()) out = QStringLiteral("未命名");
  return out;
}

QString fileInFolder(const QString& folder, const QString& name) {
  const QString clean = cleanFileName(name);
  const QString dir = QDir::cleanPath(QDir(folder).absolutePath());
  const QString path = QDir::cleanPath(dir + u'/' + clean);
  // Both sides are absolute and cleaned, so a relative folder or one with a trailing slash still
  // matches its own path here.
  if (QFileInfo(path).absolutePath() != dir) return {};
  return path;
}

QString withExtension(const QString& fileName, const QString& ext) {
  const QString dotted = u'.' + ext;
  if (fileName.endsWith(dotted, Qt::CaseInsensitive)) return fileName;
  return fileName + dotted;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    setError(error, QStringLiteral("无法写入文件 %1: %2").arg(path, f.errorString()));
    return false;
  }
  // Returning without commit() drops the temporary file and leaves an existing target as it was.
  if (f.write(data) != data.size()) {
    setError(error, QStringLiteral("写入文件 %1 失败: %2").arg(path, f.errorString()));
    f.cancelWriting();
    return false;
  }
  if (!f.commit()) {
    setError(error, QStringLiteral("写入文件 %1 失败: %2").arg(path, f.errorString()));
    return false;
  }
  return true;
}

QString temporaryNameFor(const QString& path) {
  const QFileInfo fi(path);
  // For "/d/a.csv" this gives a name like "/d/.a.csv.0012ab3f.tmp", the random number padded to
  // eight hex digits. Nothing is created yet.
  return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
         QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

bool replaceFile(const QString& tempPath, const QString& path, QString* error) {
  // rename(2) replaces the target in one step on the same file system.
  if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
    setError(error, QStringLiteral("无法写入文件 %1").arg(path));
    QFile::remove(tempPath);
    return false;
  }
  return true;
}

int copyMissingFiles(const QString& fromFolder, const QString& toFolder, QString* error) {
  if (!ensureFolder(toFolder, error)) return -1;
  const QStringList names = QDir(fromFolder).entryList(QDir::Files, QDir::Name);
  int copied = 0;
  for (const QString& name : names) {
    const QString target = fileInFolder(toFolder, name);
    // The test uses the cleaned name, so a source file whose cleaned name is taken is skipped and
    // not counted. Copies made before a failure stay; a later run skips them and carries on.
    if (target.isEmpty() || QFileInfo::exists(target)) continue;
    QFile src(fromFolder + QLatin1Char('/') + name);
    if (!src.open(QIODevice::ReadOnly)) {
      setError(error, QStringLiteral("读取文件 %1 失败: %2").arg(src.fileName(), src.errorString()));
      return -1;
    }
    if (!writeFileAtomically(target, src.readAll(), error)) return -1;
    ++copied;
  }
  return copied;
}

}  // namespace zandor::platform
