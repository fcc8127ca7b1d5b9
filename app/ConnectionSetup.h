#pragma once
// Switching the main connection: account sets (business "durudid",
// practice "sample") and the database settings dialog's server/location.
// A failed switch leaves the connection in use and the names in the
// logged-in state as they were.
#include <QString>

#include "platform/datasource/DataSource.h"

inline constexpr const char* kBusinessSet = "durudid";
inline constexpr const char* kPracticeSet = "sample";
// Where the local instance that scripts/localdb.sh starts listens: what the
// data-source dialog proposes when no data source is written yet.
inline constexpr const char* kLocalServer = "127.0.0.1";
inline constexpr int kLocalPort = 54320;

// The stored data source `name`; when there is none, the data source in use
// (else the built-in default) pointed at the database `name`.
zandor::platform::DataSource DataSourceFor(const QString& name);

// Connects to the practice or the business set. On success AccountSetName
// ("练习帐套"/"业务帐套") and DSNName follow.
bool SwitchAccountSet(bool practice, QString* error = nullptr);

// Connects to database `path` (a data-source name or a database name) on
// `server` (empty: the data source's own server). On success DSNName becomes
// server + ":" + path, or path alone.
bool ConnectToLocation(const QString& server, const QString& path, QString* error = nullptr);
