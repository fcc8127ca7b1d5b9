#pragma once
// What start-up, login and system initialisation need from the data module:
// the main connection on a named data source and the session-wide trigger
// switch with its log rows. One default implementation; the program can
// install another (setStartupServices) without touching the windows.
#include <QString>

#include "platform/datasource/DataSource.h"

class StartupServices {
 public:
  virtual ~StartupServices() = default;

  // The data source `name` as stored in the data-source file (with the
  // default login), or nullopt with the reason in `error`.
  virtual std::optional<zandor::platform::DataSource> dataSource(const QString& name, QString* error);
  // Opens the main connection on `ds`. On failure the previous connection
  // stays in use and `error` holds the driver's text.
  virtual bool connectMain(const zandor::platform::DataSource& ds, QString* error);
  // The connection's first query ("select * from bas_department"): false
  // when the database cannot be used.
  virtual bool probeMain();
  // Switch all triggers of this session on (off) and log it. On failure
  // "网络繁忙，请稍后再试" is shown and false returned; no log row.
  virtual bool enableTriggers();
  virtual bool disableTriggers();
};

StartupServices& startupServices();
// Installs another implementation (nullptr restores the default).
void setStartupServices(StartupServices* services);
