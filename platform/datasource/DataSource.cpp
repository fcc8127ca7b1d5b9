/*
 * Reads and writes database connection settings in an odbc.ini file, one section per data source.
 * Each call opens the file afresh through IniFile, so nothing is cached between calls and a change
 * of ODBCINI takes effect at the next one. Reading fills missing keys with defaults, and writing
 * stores the defaults in place of an empty login or database name.
 */
#include "platform/datasource/DataSource.h"

#include <QDir>
#include <QFileInfo>

#include "platform/ini/IniFile.h"

namespace zandor::platform {

namespace {
const QString kListSection = QStringLiteral("ODBC Data Sources");
}

QString defaultDbUser() { return QStringLiteral("sysdba"); }
QString defaultDbPassword() { return QStringLiteral("518027"); }

QString dataSourceFilePath() {
  const QByteArray env = qgetenv("ODBCINI");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return QDir::homePath() + QStringLiteral("/.odbc.ini");
}

// A missing file and an unknown name give different messages; error may be null. The section is
// looked up without regard to case, but ds.name keeps the caller's spelling.
std::optional<DataSource> readDataSource(const QString& name, QString* error) {
  IniFile ini(dataSourceFilePath());
  if (!ini.load()) {
    if (error) *error = QStringLiteral("数据源文件不存在: ") + ini.path();
    return std::nullopt;
  }
  if (!ini.sections().contains(name, Qt::CaseInsensitive)) {
    if (error) *error = QStringLiteral("数据源不存在: ") + name;
    return std::nullopt;
  }
  DataSource ds;
  ds.name = name;
  ds.driver = ini.value(name, QStringLiteral("Driver"), ds.driver);
  ds.description = ini.value(name, QStringLiteral("Description"), QString());
  ds.server = ini.value(name, QStringLiteral("Server"), ds.server);
  ds.database = ini.value(name, QStringLiteral("Database"), QString());
  ds.lastUser = ini.value(name, QStringLiteral("LastUser"), QString());
  bool ok = false;
  // Text that is no number, zero or a negative value leaves the default: "abc" or "0" gives 5432.
  const int port = ini.value(name, QStringLiteral("Port"), QString()).toInt(&ok);
  if (ok && port > 0) ds.port = port;
  ds.user = ini.value(name, QStringLiteral("User"), defaultDbUser());
  ds.password = ini.value(name, QStringLiteral("Password"), defaultDbPassword());
  return ds;
}

bool writeDataSource(const DataSource& ds, QString* error) {
  IniFile ini(dataSourceFilePath());
  // Loading first carries the file's other sections through the save.
  ini.load();  // a missing file is created
  const QString& s = ds.name;
  ini.setValue(s, QStringLiteral("Driver"), ds.driver);
  ini.setValue(s, QStringLiteral("Description"), ds.description);
  ini.setValue(s, QStringLiteral("Server"), ds.server);
  // An empty database is written out as the source's name, so "durudid" without a database gets
  // Database = durudid.
  ini.setValue(s, QStringLiteral("Database"), ds.effectiveDatabase());
  ini.setValue(s, QStringLiteral("LastUser"), ds.lastUser);
  ini.setValue(s, QStringLiteral("Port"), QString::number(ds.port));
  ini.setValue(s, QStringLiteral("User"), ds.user.isEmpty() ? defaultDbUser() : ds.user);
  ini.setValue(s, QStringLiteral("Password"), ds.password.isEmpty() ? defaultDbPassword() : ds.password);
  // The list of data sources, as odbc.ini keeps it: name = driver.
  ini.setValue(kListSection, s, ds.driver);
  if (!ini.save(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    if (error) *error = ini.errorString();
    return false;
  }
  return true;
}

// Returns the sections that are data sources, leaving out the driver list and the general ODBC
// section. A file that cannot be loaded gives an empty list, not an error.
QStringList dataSourceNames() {
  IniFile ini(dataSourceFilePath());
  if (!ini.load()) return {};
  QStringList names = ini.sections();
  names.removeIf([](const QString& n) { return n.compare(QLatin1String("ODBC Data Sources"), Qt::CaseInsensitive) == 0 ||
                                             n.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0; });
  return names;
}

}  // namespace zandor::platform
