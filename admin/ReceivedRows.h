#pragma once
// The gate every row another site sends passes on its way in, whichever
// road brings it: the site exchange (admin/SiteExchangeCopy.cpp), 数据转入
// (admin/DataDump.cpp) and table files (admin/TableFiles.cpp). A road adds
// only how it reads its rows; what becomes of them here is decided by what
// this file lists:
//
//  - whose it is: a received row never takes the place of one of this
//    site's own (ownRowHere: its department, or none; its shop's stock
//    rows; its bills' lines);
//    the exchange stops on such a row (SiteExchange::ownRowsHeld), the
//    dump stops likewise, a table file keeps the row here;
//  - which version stands: a received row older than the one here is left
//    out and counted (olderThanHere, olderRowsLine); a row its site deleted
//    since the version that arrives is not put back (zandor_gone_since);
//  - keys renamed or merged away: the other site's merges and renames are
//    made here first (zandor_follow_renames, zandor_follow_member_renames),
//    and a row naming a book, client or supplier merged away or given
//    another key here names the record it went into (nameKeptRecords);
//  - rows of books not here: a stock row of a book this site does not hold
//    names nothing and is left out (leaveOutBooksNotHere);
//  - columns that are this site's own: a carried part (what an account
//    holds beyond the bills here) never arrives as another site's figure,
//    whichever road brings the row (siteOwnColumns): a cleanup deletes only
//    its site's bills and tells no road, so the copies here stay and hold
//    that money here;
//  - how accounts follow: the exchange keeps a member's, a client's and a
//    bill's figures per received row (keptColumns, derivedColumns), and
//    sums a member or client new here from the rows here, as a load does
//    (a dump or a table file may have brought his bills before him); the
//    dump and table files rebuild the accounts their rows touched from the
//    rows here (admin/TouchedAccounts).
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QVariant>
#include <QtGlobal>

#include <optional>

namespace zandor::admin {

// SQL that is true when the received version (time `received`) is older
// than the one here (time `here`). The times compared are both the owning
// site's (the database's stamp keeps them so); the comparison itself is the
// database's zandor_older_than_here. A bill is judged by its header, its
// lines with it.
inline QString olderThanHere(const QString& received, const QString& here) {
  return QStringLiteral("zandor_older_than_here(") + received + QStringLiteral(", ") + here + QLatin1Char(')');
}

// The run's line for the rows it left out as older.
inline QString olderRowsLine(qint64 n) {
  return QString::number(n) + QStringLiteral("条较旧的记录未覆盖本店较新的记录");
}

// SQL that is true when a row here whose department column is `column` is
// this site's own (`code`: SQL for this site's code): its department is
// this site's, or it has none ('' and '0' are none), as a row made here
// before the database stamped rows. Every road asks it of the rows here a
// received row would take the place of; each road then says what it does
// with such a row (the exchange and the dump stop, a table file keeps it).
// The department a row's department column `column` names: null for none
// ('' and '0' alike).
inline QString departmentIn(const QString& column) {
  return QStringLiteral("nullif(nullif(trim(") + column + QStringLiteral("), ''), '0')");
}
inline QString ownRowHere(const QString& column, const QString& code) {
  return QStringLiteral("coalesce(") + departmentIn(column) + QStringLiteral(", ") + code + QStringLiteral(") = ") + code;
}

// Turns on or off, for the rest of the transaction, that the statements
// that follow write rows a road brings (their site's times kept).
inline QString receivingStatement(bool on) {
  return on ? QStringLiteral("select set_config('zandor.receiving', 'on', true)")
            : QStringLiteral("select set_config('zandor.receiving', '', true)");
}

// The received rows of `table` staged in `staging` (a temporary table with
// the table's columns) that name a book, client or supplier merged away or
// given another key here name the record it went into. A stock row is left
// as it is (leaveOutBooksNotHere decides it).
bool nameKeptRecords(QSqlDatabase db, const QString& table, const QString& staging, QString* error);

// The staged stock rows (`staging`) of a book this site does not have
// (merged away here after the sender last wrote the row, or not received
// yet) name nothing and are left out: the sender folds such a row into the
// kept book's when it replays the merge, and sends that row; a row whose
// book is on its way travels again once the book is here (the exchange
// does not mark it sent). `left`, when given, gets the `key` of each row
// left out, as text.
bool leaveOutBooksNotHere(QSqlDatabase db, const QString& staging, QString* error, QStringList* left = nullptr,
                          const QString& key = QStringLiteral("book_id"));
// The same for a road that reads its rows one at a time (table files): of
// `books`, those this site has; nullopt with `error` when that failed. A
// row of another book is left out with bookNotHereLine.
std::optional<QSet<long long>> booksHere(QSqlDatabase db, const QList<long long>& books, QString* error);
QString bookNotHereLine(const QVariant& book);

// A column of a received row that is this site's own: the part of an
// account that no bill here records (CARRIEDBUYMONEY of a member,
// CARRIEDTURNOVER and CARRIEDOWED of a client: the bills a cleanup or a
// system initialisation deleted here, an import's figure). Another site's
// carried part is of its bills, which this site may still hold, so it never
// arrives: a row here keeps its own part, a new row starts with none, and
// the figures that hold the part (`holders`: the purchases and points, the
// turnover, the amount owed) arrive with the sender's part taken off and
// this site's put on.
struct SiteOwnColumn {
  QString column;
  QStringList holders;
  QString key;  // the key a row here is found by
};
// The site's own columns of `table` (either case), lower case.
const QVector<SiteOwnColumn>& siteOwnColumns(const QString& table);
bool isSiteOwnColumn(const QString& table, const QString& column);
// The staged rows of `table` (`staging`) given this site's own columns
// (see SiteOwnColumn).
bool fitSiteOwnColumns(QSqlDatabase db, const QString& table, const QString& staging, QString* error);
// The same for one new row read alone (a table file's): `values` for
// `columns` (lower case).
void fitNewRow(const QString& table, const QStringList& columns, QVariantList& values);

// Columns a site's own rules keep from the rows of its bills and
// settlements: what a member has paid in and spent, what a client bought
// and owes, what a bill was paid. A received row never overwrites them (the
// received bills and settlement lines move them through this site's rules);
// a new one arrives with the sender's figure less what the sender's rows not
// yet across will add here when they come. `pending` holds that as grouped
// selections over the sender's rows, each giving a key (k, as text) and an
// amount (v) to take off; their sum for the row's key is the figure. Each
// ? is the sending site's department code. They are taken for every sent
// row of the table at once: a selection per row read the sender's bills
// once per client or member, which a shop's hundreds of clients and
// thousands of members over a year of bills never finished.
//
// A bill's PAID also moves without a settlement line (a repair), so its
// part that no line and no rounding record explains travels: `pending`
// takes off every line that acted at the sender and its rounding record,
// and `here` (with %K for the bill's number) adds every line that acted here
// and this site's record, on an insert and on an update alike. The lines
// and records still on their way add themselves when they come.
struct KeptColumn {
  QString column;
  QStringList pending;
  QString here;
};

// The kept columns of a received row of `table` (upper case).
const QVector<KeptColumn>& keptColumns(const QString& table);
// The tables whose rows `keptColumns` asks the list of a run's keys about
// (that list has an index for them).
extern const QString kWaitingTables;

// Columns this site's rules derive from other rows, which a received update
// of the row does not simply overwrite (the balances above are the others):
// a bill's settled mark follows its PAID here and is never taken back; a
// customer order line's delivered quantity and a purchase order line's
// received one are what the sales and receipt lines here brought (summed
// again after each run, `rederiveDeliveries`); a book's last sale is the
// latest of either site's sales, each taken from its lines. A customer
// order line's INQTY is not among them: the receipt window writes it off on
// the order line itself, which no other row records. The expression is the
// column's new value in the update (d the row here, s the received one),
// empty: left as it is.
struct DerivedColumn {
  QString column;
  QString onUpdate;
};
const QVector<DerivedColumn>& derivedColumns(const QString& table);

}  // namespace zandor::admin
