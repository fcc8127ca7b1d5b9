#pragma once
// What the exchange (or 数据转入 of a data dump) tells a clerk when
// received rows bear the keys of this site's own (the run stops, nothing
// written): the records as the clerk knows them, and the window that
// clears the clash.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zandor::admin {

// `table`: the exchanged table (upper case); `keys`: the clashing keys as
// the exchange lists them (a line: bill/line, a stock row: book/warehouse);
// `db`: this site's database, where the records are looked up; `dump`:
// the road was 数据转入, not the exchange.
QString ownRowsHeldText(QSqlDatabase db, const QString& table, const QStringList& keys, bool dump = false);

}  // namespace zandor::admin
