#pragma once
// Applies the database schema: every SQL file below a "schema" folder of the
// source tree, embedded in the program, in the order of their file names.
// Each file is idempotent and runs in its own transaction; the applied files
// and their checksums are recorded in SYS_SCHEMAVERSION. Running it again on
// an up-to-date or older database brings it to the current level.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/datasource/DataSource.h"

namespace zandor {

class SchemaInstaller {
 public:
  // Resource paths of the schema files, in the order they are applied.
  static QStringList files();
  // Version number recorded for the current set of files.
  static int version();

  // Applies every file, then the base rows that come from program data
  // (the administrator's rights). Stops at the first failing file, whose
  // transaction is rolled back; `error` names the file.
  static bool apply(QSqlDatabase db, QString* error, const std::function<void(const QString&)>& progress = {});

  // Creates database `name` on the server of `server` (connecting to its
  // maintenance database) unless it exists. With `recreate` an existing one
  // is dropped first. With a non-empty `templateName` the database is cloned
  // from it instead of being empty.
  static bool createDatabase(const platform::DataSource& server, const QString& name, bool recreate,
                             QString* error, const QString& templateName = {});
  static bool dropDatabase(const platform::DataSource& server, const QString& name, QString* error);
};

}  // namespace zandor
