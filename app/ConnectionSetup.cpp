/*
 * Finds or builds a data source for a name, opens the main connection with it and then updates the
 * session's names. Both switching functions get their source from DataSourceFor and return before
 * touching AppState when the open fails.
 */
#include "app/ConnectionSetup.h"

#include "foundation/AppState.h"
#include "foundation/DataModule.h"

using zandor::platform::DataSource;

DataSource DataSourceFor(const QString& name) {
  if (auto ds = zandor::platform::readDataSource(name)) return *ds;
  const QString current = AppState().DSNName.isEmpty() ? QString::fromLatin1(kBusinessSet) : AppState().DSNName;
  DataSource ds;
  if (auto cur = zandor::platform::readDataSource(current)) ds = *cur;
  // Only the name, description and database change; server, port and login stay those of the
  // source copied above.
  ds.name = name;
  ds.description = name;
  ds.database = name;
  return ds;
}

bool SwitchAccountSet(bool practice, QString* error) {
  const QString name = QString::fromLatin1(practice ? kPracticeSet : kBusinessSet);
  if (!DM().OpenConnection(DataSourceFor(name), error)) return false;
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
  // Replaces the server in this copy only; the stored data source is not rewritten.
  if (!srv.isEmpty()) ds.server = srv;
  if (!DM().OpenConnection(ds, error)) return false;
  // Server "srv1" with path "sample" gives "srv1:sample".
  AppState().DSNName = srv.isEmpty() ? loc : srv + u':' + loc;
  return true;
}
