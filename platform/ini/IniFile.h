#pragma once
// Small Windows-style INI reader/writer. Section and key names compare
// without regard to case (as the Windows profile functions did); values are
// kept byte for byte (no escaping, no quoting), which QSettings cannot do.
// Writes go to a temporary file that replaces the original when complete.
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zandor::platform {

class IniFile {
 public:
  explicit IniFile(QString path) : path_(std::move(path)) {}

  // Reads the file; false when it does not exist or cannot be read
  // (the object is then empty).
  bool load();
  // Writes the file atomically. `permissions` applies to a new file and is
  // re-applied to an existing one (0600 for files holding secrets).
  bool save(std::optional<QFileDevice::Permissions> permissions = std::nullopt);

  bool exists() const;
  const QString& path() const { return path_; }
  QString errorString() const { return error_; }

  std::optional<QString> value(const QString& section, const QString& key) const;
  QString value(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
  }
  void setValue(const QString& section, const QString& key, const QString& value);
  void removeKey(const QString& section, const QString& key);
  void removeSection(const QString& section);
  QStringList sections() const;
  QStringList keys(const QString& section) const;

 private:
  struct Entry { QString key; QString value; };
  struct Section { QString name; std::vector<Entry> entries; };
  Section* find(const QString& name);
  const Section* find(const QString& name) const;

  QString path_;
  QString error_;
  std::vector<Section> sections_;
};

}  // namespace zandor::platform
