#pragma once
// What a saved receipt passes on to the catalogue: the discounts and prices
// of its lines become the book's current ones (进货折扣 → in_price, and on
// goods receipts the sales discount and prices). Runs inside the save's
// transaction, so a receipt that is cancelled or fails leaves the catalogue
// as it was.
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "documents/BillDocument.h"

namespace zandor::documents {

// A line field and the catalogue column it is written to.
struct WriteBackColumn {
  QString lineField;   // e.g. "DISCOUNT"
  QString bookColumn;  // e.g. "in_price" (a fixed name, never outside input)
};

// Only lines added, or changed in one of `columns` during this edit, pass
// their values on; the catalogue keeps what later bills wrote for the
// untouched ones. An empty value writes nothing. Where several lines name
// one book, the last line's value of each column wins, as if the lines were
// written one after another. One statement for the whole bill; true when it
// succeeded (or there was nothing to write), false after the query class
// showed its message.
bool WriteBackToCatalogue(QSqlDatabase db, const QList<BillLine>& lines, const QList<WriteBackColumn>& columns);

}  // namespace zandor::documents
