#pragma once
// Every road between sites (the exchange, the data dump, table files)
// keeps the newer of two versions of a row: a received row whose
// LASTUPTIME is older than the row's here is left out and counted. The
// comparison is the database's zandor_older_than_here (a bill is judged by
// its header, its lines with it); these put it into a road's statement and
// its count into the road's message.
#include <QString>
#include <QtGlobal>

namespace zandor::admin {

// SQL that is true when the received version (time `received`) is older
// than the one here (time `here`).
inline QString olderThanHere(const QString& received, const QString& here) {
  return QStringLiteral("zandor_older_than_here(") + received + QStringLiteral(", ") + here + QLatin1Char(')');
}

// The run's line for the rows it left out as older.
inline QString olderRowsLine(qint64 n) {
  return QString::number(n) + QStringLiteral("条较旧的记录未覆盖本店较新的记录");
}

}  // namespace zandor::admin
