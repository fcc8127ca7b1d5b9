#pragma once
// Table files written by another test database, as a site sends them.
#include <QString>
#include <QStringList>

#include "admin/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace zandor::test {

// Every ticked table of `from`, whatever its dates, written as files below
// `folder` with the date 20261214 in their names; the error, empty on success.
inline QString exportWholeTables(TestDatabase& from, const QStringList& boxes, const QString& folder) {
  admin::TableExportOptions o;
  o.noTimeFilter = true;
  o.exportFolder = folder;
  o.dateText = "20261214";
  QString error;
  admin::exportTableFiles(from.db(), boxes, o, "管理员", &error);
  return error;
}

}  // namespace zandor::test
