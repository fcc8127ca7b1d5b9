#pragma once
#include <QHash>
#include <QList>
// The rules of a wholesale sales bill that need no window: the credit test,
// the client's book reservations, how much of a book a bill still takes out
// of stock, and the database reads the line checks use.
#include <QSqlDatabase>
#include <QString>

#include "documents/BillDocument.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "purchasing/StockCost.h"

namespace zandor::sales {

// A client's account as the credit test reads it.
struct ClientAccount {
  bool found = false;
  QString name;
  Decimal creditLimit;  // FFLOAT2; 0 = no limit
  Decimal turnover;     // FFLOAT3
  Decimal owed;         // FFLOAT4
};

// The bill's share of its client's amount owed: net total + other fee - paid.
Decimal billShare(const Decimal& net, const Decimal& otherFee, const Decimal& paid);

// True when saving the bill would put the client above its credit limit:
// the amount owed, without what the bill being saved already added to it
// (`savedShare`, 0 for a new bill or another client), plus the bill's new
// share is greater than the limit. A limit of 0 never refuses; equality passes.
bool creditExceeded(const ClientAccount& a, const Decimal& savedShare, const Decimal& newShare);

// True when `reserved` (client codes each preceded by "*", e.g. "*001*017")
// names clients and `client` is not one of them. Codes are compared whole
// (trimmed, any case): "*017" does not reserve the book for client "01".
bool reservedForOthers(const QString& reserved, const QString& client);

// How many copies of `bookId` the bill takes out of the warehouse beyond
// what its saved lines already took, when line `row` holds `rowQty`
// (row -1: no line replaced). A new bill took nothing yet; a modified bill
// took its loaded lines of that warehouse.
long long stockIncrease(const documents::BillDocument& doc, long long bookId, int row, long long rowQty);
// The same for every book of the bill at once, in one pass over its lines
// (no line replaced), keyed by book id.
QHash<long long, long long> stockIncreases(const documents::BillDocument& doc);

// Turns the saved wholesale bill `billNo` into an other outbound bill (CTYPE
// 'L' becomes 'O') with the log row "批销转出库" by `operatorName`, in one
// transaction. False, with nothing changed, when the bill is no wholesale bill
// (any more) or a step fails.
bool ConvertSaleToOutBill(const QString& billNo, const QString& operatorName, QSqlDatabase db = zandor::db::main());

// The cost discount of a sales line when the warehouse's stock rows give none.
inline constexpr const char* kDefaultCostDiscount = purchasing::kDefaultCostDiscount;

// Reads for the line checks. Failed reads count as empty results.
class SellLineReads {
 public:
  explicit SellLineReads(QSqlDatabase db = zandor::db::main()) : db_(std::move(db)) {}
  // Stock of the book in the warehouse (every department), 0 without rows.
  long long stock(long long bookId, int libNo) const;
  // The book's stock floor LIB_LOW (0 when empty).
  long long stockFloor(long long bookId) const;
  // Copies of the book sold to the client on its bills other than returns.
  long long soldToClient(long long bookId, const QString& client) const;
  // Purchase discount of the book's stock row (the warehouse's first);
  // false when the book has no stock row.
  bool purchaseDiscount(long long bookId, int libNo, Decimal* out) const;
  // Lowest stock discount in the warehouse, else anywhere, else 0.65.
  Decimal costDiscount(long long bookId, int libNo) const;
  // The same for several books in one statement, keyed by book id (every
  // book asked has an entry).
  QHash<long long, Decimal> costDiscounts(const QList<long long>& bookIds, int libNo) const;
  // Stock in the warehouse less the stock floor of several books in one
  // statement, keyed by book id (every book asked has an entry).
  QHash<long long, long long> stockAboveFloor(const QList<long long>& bookIds, int libNo) const;
  // The book's reserved-clients text.
  QString reservedClients(long long bookId) const;
  // True when the client has an open customer-order line of the book (a
  // quantity not yet delivered).
  bool hasOpenOrder(long long bookId, const QString& client) const;
  ClientAccount client(const QString& code) const;

  // The reads above as SQL expressions over the book id `bookIdExpr`, for a
  // statement that asks them with the book (the entry's lookup); a "?" there
  // is the value named.
  static QString stockSql(const QString& bookIdExpr);          // "?": the warehouse
  static QString stockFloorSql(const QString& bookIdExpr);
  static QString reservedClientsSql(const QString& bookIdExpr);
  static QString hasOpenOrderSql(const QString& bookIdExpr);   // "?": the client, trimmed

 private:
  QSqlDatabase db_;
};

}  // namespace zandor::sales
