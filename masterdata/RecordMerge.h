#pragma once
// Merging a duplicate book, client or supplier into the record kept: every
// bill, order, settlement, stock row and sub-barcode of the old record is
// pointed at the kept one, stock rows that then meet are added up, the kept
// record takes over the old one's running totals, the merge is logged and
// the old record is deleted, all in one transaction (the database function
// of each kind does the work, so a failure anywhere changes nothing).
#include <QList>
#include <QString>

namespace zandor::masterdata {

enum class MergeKind { Book, Client, Supplier };

// Why the pair may not be merged ("" when it may): a book id that is not a
// number, a record merged into itself, a record that does not exist, the
// walk-in client "1" merged away.
QString mergeRefusal(MergeKind kind, const QString& oldKey, const QString& keepKey);

// Merges after mergeRefusal found nothing against it (it asks again). False
// when refused or failed; the message has been shown and nothing changed.
bool mergeRecords(MergeKind kind, const QString& oldKey, const QString& keepKey, const QString& operatorName);

// The automatic merge of the batch dialog: for each listed book still in
// the catalogue, every other book of the same title and list price (and
// the same ISBN unless `titleAndPriceOnly`) is merged into it, so the book
// kept is the first of its duplicates in the list's order. One transaction;
// returns how many books were merged away, -1 on failure (nothing changed).
int autoMergeBooks(const QList<long long>& listedIds, bool titleAndPriceOnly, const QString& operatorName);

}  // namespace zandor::masterdata
