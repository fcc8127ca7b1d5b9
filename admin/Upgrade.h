#pragma once
// The database upgrade of the settings window. It brings an older database
// to the current schema with the program's own schema installer (the same
// one the set-up program runs), so there is one way to build a database.
// Every file is idempotent and runs in its own transaction: running the
// upgrade again changes nothing and adds no rows twice.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/Db.h"

namespace zandor::admin {

struct UpgradeStep {
  QString name;   // schema file, or the base rows step
  bool ok = false;
  QString error;  // the server's text when it failed
};

struct UpgradeResult {
  QList<UpgradeStep> steps;
  bool ok = false;
  // "已升级成功!" when every step succeeded, else the failing step.
  QString message() const;
};

// Step one: re-applies every schema file. `report` sees each step as it
// ends. Stops at the first failing step (later files build on earlier ones).
UpgradeResult RunUpgrade(const std::function<void(const UpgradeStep&)>& report = {},
                         QSqlDatabase db = zandor::db::main());

// Step two: the identity columns. They are part of the schema already, so
// this reports that and changes nothing when bas_client has self_addid.
void AddSelfIdentity();

}  // namespace zandor::admin
