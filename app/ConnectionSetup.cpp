#include "app/ConnectionSetup.h"

#include "app/StartupServices.h"
#include "foundation/AppState.h"

using zandor::platform::DataSource;

DataSource DataSourceFor(const QString& name) {
  if (auto ds = startupServices().dataSource(name, nullptr)) return *ds;
  const QString current = AppState().DSNName.isEmpty() ? QString::fromLatin1(kBusinessSet) : AppState().DSNName;
  DataSource ds;
  if (auto cur = startupServices().dataSource(current, nullptr)) ds = *cur;
  ds.name = name;
  ds.description = name;
  ds.database = name;
  return ds;
}

bool SwitchAccountSet(bool practice, QString* error) {
  const QString name = QString::fromLatin1(practice ? kPracticeSet : kBusinessSet);
  if (!startupServices().connectMain(DataSourceFor(name), error)) return false;
  AppState().AccountSetName = practice ? QStringLiteral("练习帐套") : QStringLiteral("业务帐套");
  AppState().DSNName = name;
  return true;
}

bool ConnectToLocation(const QString& server, const QString& path, QString* error) {
  const QString srv = server.trimmed();
  const QString loc = path.trimmed();
  DataSource ds = DataSourceFor(loc.isEmpty() ? (AppState().DSNName.isEmpty() ? QString::fromLatin1(kBusinessSet)
                                                                              : AppState().DSNName)
                                              : loc);
  if (!srv.isEmpty()) ds.server = srv;
  if (!startupServices().connectMain(ds, error)) return false;
  AppState().DSNName = srv.isEmpty() ? loc : srv + u':' + loc;
  return true;
}
