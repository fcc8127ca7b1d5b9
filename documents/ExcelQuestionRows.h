#pragma once
// Settling the work-table rows of the smart import that recognition flagged
// as near-matches ("?书名有疑问的", "?ISBN有疑问的", "?价格有疑问的"): one row
// takes a catalogue book, corrects a book from the row, or becomes new; or
// all questionable rows at once. The rules without a window; every value is
// bound and the row is found by its key in this session's work table.
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "foundation/Db.h"

namespace zandor::documents {

// The catalogue books with the row's ISBN (in the shop's form) or its exact
// title, books no longer in use included; `isbn` and `title` are bound.
QString similarBooksSql();

// "2.1": the row becomes the selected book exactly (title, ISBN, price, id)
// and "已有资料".
bool takeBookForRow(int rowId, long long bookId, QSqlDatabase db = zandor::db::main());
// "0": the selected book takes the row's title, ISBN and price, and the row
// takes its id and "已有资料", in one transaction. *told: the failure was
// shown already (the database refused and said why, or the statement
// failed and was reported), so the caller adds no words of its own.
bool correctBookFromRow(int rowId, long long bookId, const QString& isbn, const QString& title, const QString& price,
                        QSqlDatabase db = zandor::db::main(), bool* told = nullptr);
// Whether the book is another site's of the chain: its title, ISBN and
// price are changed at that site only (the database refuses them here).
bool otherSitesBook(long long bookId, QSqlDatabase db = zandor::db::main());
inline const QString kOtherSitesBook = QStringLiteral("这本书是其他门店的资料，只能在其所属门店修改。");
// "2.2": the row is a new book.
bool markRowNew(int rowId, QSqlDatabase db = zandor::db::main());

// "批处理为新书": every questionable row not yet handed to the bill becomes
// new. Returns the rows changed (their keys in `changed`), -1 on failure.
int batchMarkNew(QSqlDatabase db = zandor::db::main(), QList<int>* changed = nullptr);
// "批处理为已有资料": every questionable row takes the newest book in use
// that matches it by its flag (a price question also takes that book's
// price); a row whose flag names no rule, or whose match finds none, is
// flagged known without a book, which the hand-over to the bill passes by.
// Returns the rows settled (their keys in `changed`), -1 on failure.
int batchTakeBestMatch(bool useIsbn13, QSqlDatabase db = zandor::db::main(), QList<int>* changed = nullptr);
// "批量获取书号": every row takes the highest ISBN of the books in use with
// its exact title and price; a row without one is left with an empty ISBN.
// Returns the rows changed (their keys in `changed`), -1 on failure.
int batchFetchIsbn(QSqlDatabase db = zandor::db::main(), QList<int>* changed = nullptr);

}  // namespace zandor::documents
