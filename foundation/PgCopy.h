#pragma once
// Moving rows between two PostgreSQL connections in bulk: the rows of a
// COPY … TO STDOUT at one connection go straight into a COPY … FROM STDIN at
// the other, one row in hand at a time, so memory stays bounded whatever
// the number of rows and the server writes them by its bulk path. The site
// exchange and the data dump share it.
#include <QSqlDatabase>
#include <QString>
#include <functional>

struct pg_conn;

namespace zandor::db {

// The libpq connection under an open QPSQL connection; nullptr when closed.
pg_conn* pgConnection(const QSqlDatabase& db);

// Streams the rows of `copyOut` at `src` into `copyIn` at `dst`. `onRows`
// (may be empty) is called every `every` rows and once at the end with the
// count. False with the error when either side failed; the source's COPY is
// then stopped and the destination's ended with an error, so both
// connections answer again (a transaction either was in has failed).
bool copyRows(const QSqlDatabase& src, const QString& copyOut, const QSqlDatabase& dst, const QString& copyIn,
              int every, const std::function<void(qint64)>& onRows, qint64* rows, QString* error);

}  // namespace zandor::db
