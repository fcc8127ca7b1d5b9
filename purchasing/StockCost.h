#pragma once
// The cost of a line that takes books out of stock (a sales bill, an out bill
// of 进货分发): quantity × price × the book's cost discount in the warehouse
// the line takes them from. Reports read their margins from it.
#include <QHash>
#include <QList>
#include <QSqlDatabase>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::purchasing {

// The cost discount when the stock rows give none.
inline constexpr const char* kDefaultCostDiscount = "0.65";

// The lowest stock discount of each book in warehouse `libNo`, else in any
// warehouse, else kDefaultCostDiscount; one statement, keyed by book id
// (every book asked has an entry).
QHash<long long, Decimal> costDiscounts(const QList<long long>& bookIds, int libNo,
                                        QSqlDatabase db = zandor::db::main());

}  // namespace zandor::purchasing
