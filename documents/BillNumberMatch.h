#pragma once
// A bill-number condition that still finds a bill by the number its shop
// gave it before joining a chain: what the pickers and the rental search
// share, without a window.
#include <QString>
#include <QVariantList>

namespace zandor::documents {

struct SqlWithParams {
  QString sql;
  QVariantList params;
};
// Adds to `q` that the bill number column `col` holds the typed `fragment`,
// now or before its shop joined a chain (renumbered then, see
// zandor_set_site): the number a clerk knows from a slip still finds it.
void appendNumberContains(SqlWithParams& q, const QString& col, const QString& fragment);

}  // namespace zandor::documents
