#pragma once
// Building the statement of an analysis: every filter box that holds text
// adds one bound condition; numbers typed into a box are parsed and bound as
// numbers, containment searches escape the user's wildcards.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantList>

#include "reports/ReportQuery.h"

namespace zandor::reports {

struct AnalySql {
  QString sql;
  QVariantList params;
  bool ok = true;       // false once a number box held no number
  QString badField;     // the first such box's caption

  // " and <col> = ?" when `v` is not blank (trimmed).
  void eq(const QString& col, const QString& v);
  // " and <col> ilike %v%" when `v` is not blank (trimmed).
  void contains(const QString& col, const QString& v);
  // The catalogue's title under `alias` contains `v` (not blank, trimmed),
  // found through the title's terms index.
  void titleContains(const QString& alias, const QString& v);
  // " and <col> ilike v%" (codes that begin with it).
  void startsWith(const QString& col, const QString& v);
  // " and <col> <op> ?" with `v` parsed as a number; a text that is no number
  // marks the statement bad under `caption`.
  void num(const QString& col, const QString& op, const QString& v, const QString& caption);
  void add(const QString& text) { sql += text; }
  void add(const QString& text, const QVariant& p) {
    sql += text;
    params << p;
  }
  ReportStatement statement() const { return {sql, params}; }
};

// The ORDER BY of a sort caption from a fixed table (empty when unknown).
QString orderClause(const QHash<QString, QString>& choices, const QString& caption);

}  // namespace zandor::reports
