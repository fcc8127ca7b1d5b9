#pragma once
// Data sources in unixODBC's odbc.ini layout: one section per data source
// with Driver, Description, Server, Database, LastUser and Port, and the
// section [ODBC Data Sources] listing each data source with its driver. The database
// login (User/Password) lives in the same section; the file is written with
// mode 0600 so the password is never world-readable. Missing values fall back
// to the built-in defaults of the local installation.
#include <QString>
#include <QStringList>
#include <optional>

namespace zandor::platform {

struct DataSource {
  QString name;          // section name, e.g. "durudid"
  QString driver = QStringLiteral("PostgreSQL");
  QString description;
  QString server = QStringLiteral("127.0.0.1");
  QString database;      // catalogue; empty means "same as name"
  QString lastUser;
  int port = 5432;
  QString user;          // database login
  QString password;      // database password (never logged or shown)

  QString effectiveDatabase() const { return database.isEmpty() ? name : database; }
};

// Default database login of an installation (the historical fixed login).
QString defaultDbUser();
QString defaultDbPassword();

// $ODBCINI when set, else ~/.odbc.ini.
QString dataSourceFilePath();

std::optional<DataSource> readDataSource(const QString& name, QString* error = nullptr);
bool writeDataSource(const DataSource& ds, QString* error = nullptr);
QStringList dataSourceNames();

}  // namespace zandor::platform
