/*
 * Holds an INI file in memory as a list of sections, each with a list of entries, both in file
 * order. load() fills the lists, the accessors search them from the front without regard to case,
 * and save() writes the file anew from them. Edits therefore reach the disk only through save(),
 * which writes sections and entries but no comment lines, as load() does not keep those.
 */
#include "platform/ini/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace zandor::platform {

bool IniFile::exists() const { return QFileInfo::exists(path_); }

bool IniFile::load() {
  // Cleared before the file is opened, so a failed load leaves no old values behind.
  sections_.clear();
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) {
    error_ = f.errorString();
    return false;
  }
  const QString text = QString::fromUtf8(f.readAll());
  Section* current = nullptr;
  for (QString line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#')) continue;
    if (t.startsWith(u'[') && t.endsWith(u']')) {
      const QString name = t.mid(1, t.size() - 2).trimmed();
      // A section name that comes up again continues the first section of that name. The pointer
      // is taken afresh at every header because push_back may move the sections in memory.
      current = find(name);
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    // Only the first "=" separates, so "a=b=c" is key "a" with value "b=c". Lines without "=" or
    // ahead of the first section header are skipped.
    const int eq = line.indexOf(u'=');
    if (eq < 0 || !current) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    bool replaced = false;
    // When a key is repeated the last value wins, but the entry keeps its first position and
    // spelling.
    for (auto& e : current->entries)
      if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
        e.value = value;
        replaced = true;
      }
    if (!replaced) current->entries.push_back({key, value});
  }
  return true;
}

bool IniFile::save(std::optional<QFileDevice::Permissions> permissions) {
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) {
    error_ = f.errorString();
    return false;
  }
  // Set before the first byte is written, so the contents do not sit in a temporary file with
  // wider permissions.
  if (permissions) f.setPermissions(*permissions);
  QByteArray out;
  for (const auto& s : sections_) {
    out += '[' + s.name.toUtf8() + "]\n";
    for (const auto& e : s.entries) out += e.key.toUtf8() + '=' + e.value.toUtf8() + '\n';
    out += '\n';
  }
  // After a short write commit() is not called, and the file on disk keeps its old contents.
  if (f.write(out) != out.size() || !f.commit()) {
    error_ = f.errorString();
    return false;
  }
  if (permissions) QFile::setPermissions(path_, *permissions);
  return true;
}

IniFile::Section* IniFile::find(const QString& name) {
  for (auto& s : sections_)
    if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::find(const QString& name) const {
  return const_cast<IniFile*>(this)->find(name);
}

// No value means the key is missing; a line "key=" yields an empty string instead, so the overload
// with a default does not replace it.
std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
  if (const Section* s = find(section))
    for (const auto& e : s->entries)
      if (e.key.compare(key, Qt::CaseInsensitive) == 0) return e.value;
  return std::nullopt;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
  Section* s = find(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  for (auto& e : s->entries)
    if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
      e.value = value;
      return;
    }
  s->entries.push_back({key, value});
}

// The section stays even when its last key goes, and save() still writes its header.
void IniFile::removeKey(const QString& section, const QString& key) {
  if (Section* s = find(section))
    std::erase_if(s->entries, [&](const Entry& e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

void IniFile::removeSection(const QString& section) {
  std::erase_if(sections_, [&](const Section& s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
}

QStringList IniFile::sections() const {
  QStringList l;
  for (const auto& s : sections_) l << s.name;
  return l;
}

QStringList IniFile::keys(const QString& section) const {
  QStringList l;
  if (const Section* s = find(section))
    for (const auto& e : s->entries) l << e.key;
  return l;
}

}  // namespace zandor::platform
