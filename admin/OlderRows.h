#pragma once
// Every road between sites (the exchange, the data dump, table files)
// keeps the newer of two versions of a row: a received row of another site
// whose LASTUPTIME is older than the row's here is left out and counted.
// The times compared are both the owning site's (the database's stamp
// keeps them so); the comparison itself is the database's
// zandor_older_than_here. A bill is judged by its header, its lines with it.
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

// Turns on or off, for the rest of the transaction, that the statements
// that follow write rows a road brings (their site's times kept).
inline QString receivingStatement(bool on) {
  return on ? QStringLiteral("select set_config('zandor.receiving', 'on', true)")
            : QStringLiteral("select set_config('zandor.receiving', '', true)");
}

}  // namespace zandor::admin
