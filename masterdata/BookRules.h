#pragma once
// Rules of keeping the catalogue, used by the book window and callable
// without it: the list statement (with the purchase discount held back from
// operators who may not see it), the duplicate test, prices typed as
// amounts, the discount policy, copying a previous book and pushing a new
// list price into existing bills.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::masterdata {

// The list of the book window: the catalogue's columns in the window's fixed
// order (the condition dialog addresses them by position), the derived
// prices, then every further column of the table. Without `showCost` the
// purchase discount and the purchase price are NULL in every row. The
// picture is not listed (it is read with the record).
QString bookListSql(const QSqlRecord& table, bool showCost);
// The captions of the list's columns.
QHash<QString, QString> bookFieldLabels();
// The list's columns (lower-case) the grid, and so its export, leaves out:
// every one without a caption (bookkeeping and exchange columns, the
// picture). The entry box's search arrays are not even listed.
QStringList bookGridHiddenColumns(const QSqlRecord& table);
// Columns held back from an operator without the right to see costs.
QStringList bookCostFields();

// The values a new book starts with (lower-case column names): the
// catalogue's usual class, size and binding, one per pack, published half a
// year ago, made now by `operatorName`.
QVariantMap newBookDefaults(const QString& operatorName, const QDateTime& now);
// The title a new book is saved under: the typed title, trimmed, with the
// condition of the copy in brackets when one is chosen.
QString newBookTitle(const QString& typed, const QString& condition);
// The columns derived from what was typed, set on `rec` before every save
// (lower-case names): ISBN and title trimmed, the title's initials, the ISBN
// class in capitals, the shop that keeps the book, the transfer mark cleared.
void deriveBookFields(QVariantMap& rec, const QString& storeNo);

struct DuplicateBook {
  long long bookId = 0;
  bool disabled = false;
};
// A book with the same title, list price and ISBN (texts trimmed).
std::optional<DuplicateBook> findDuplicateBook(const QString& title, const QString& isbn, const Decimal& price,
                                               QSqlDatabase db = zandor::db::main());

// The discount that a price typed as an amount gives against the list price
// (four places); nullopt when the list price is 0.
std::optional<Decimal> discountFromPrice(const Decimal& typedPrice, const Decimal& listPrice);
extern const char* const kZeroPriceMsg;

struct PolicyDiscounts {
  Decimal retail;     // SELL_PRICE
  Decimal wholesale;  // SELL_DISCOUNT
  Decimal member;     // RETAIL_PRICE
};
// Discounts from the policy table for a book of this class, starting from
// the book's lowest cost discount (0.65 when it has none).
PolicyDiscounts policyDiscounts(long long bookId, const QString& busiClass);

// The columns copy-previous takes over when the source has a value.
const QStringList& copiedBookFields();
// The values of those columns of the book `lastAddedId`, or of the newest
// book when it is 0; empty when there is none.
QVariantMap previousBookValues(long long lastAddedId);

// Sets the list price of the book on the lines of every kind of bill and
// recomputes their headers, in one transaction (joining the caller's save
// when there is one, so a failure here rolls that back too). A failing step
// shows "更新单据定价失败！"; false then.
bool pushBookPrice(const Decimal& price, long long bookId);

}  // namespace zandor::masterdata
