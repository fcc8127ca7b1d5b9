#pragma once
// The stock list's rules, callable without its window: the statement its
// filters make (every typed value bound), and the stock-side commands over
// the listed books (total-stock refresh, shelf change, disabling, cost
// discounts re-read, the .ddt interface file).
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <atomic>
#include <functional>
#include <optional>

namespace zandor::purchasing {

struct StockListFilter {
  QString book;        // title, or pinyin initials when it starts with a letter
  QString isbn;
  QString author;
  QString price, discount;                 // equal
  QString libFrom, libTo;                  // stock
  QString totalFrom, totalTo;              // FINT2, total over warehouses
  QString discountFrom, discountTo;
  QString priceFrom, priceTo;
  QString idFrom, idTo;                    // BOOK_ID
  QString publish, busiClass, storeNo, goodsClass, libNo;  // equal
  QString shelf;                           // containing
  QString clientId;                        // equal
  QString selfNo;                          // containing
  std::optional<QDate> publishFrom, publishTo, buildFrom, buildTo, receiptFrom, receiptTo;
  bool shortage = false;                   // below the stock floor
  int sort = -1;                           // index into stockListSortItems()
};

struct StockListStatement {
  QString sql;
  QVariantList params;
  // When the filter names no more than the warehouse: the stock rows of the
  // list without the catalogue (LIB only, the books not in use left out),
  // for the count and the stock's sum; empty otherwise.
  QString stockRows;
  QVariantList stockParams;
};

// The sort box's items ("ISBN", "书名", ...), in the box's order.
const QStringList& stockListSortItems();

// The list's statement. False, with the message in *error, for a range
// bound that is not a number.
bool buildStockListQuery(const StockListFilter& f, StockListStatement* st, QString* error);

// How a command over the listed books runs: in batches of `batchBooks`
// books, each one short transaction that locks its books as the stock rules
// do (catalogue rows, then stock rows, by key) and writes only the rows
// whose figures differ, so a till waits at most for the batch of its book
// and the site exchange sends only what changed. `db` is the connection (a
// worker's own; invalid: the main one); `cancel` stops the run between
// batches; `progress` is told after each committed batch.
inline constexpr int kStockListBatchBooks = 2000;
struct StockBatchRun {
  QSqlDatabase db;
  int batchBooks = kStockListBatchBooks;
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int booksDone, int booksTotal, int rowsChanged)> progress;
};
struct StockBatchResult {
  bool ok = false;
  bool cancelled = false;  // stopped between batches; those done stay done
  int changed = 0;         // rows written
  int otherShopBooks = 0;  // books whose stock rows of another shop of the chain were left alone
  int otherSiteBooks = 0;  // another site's books whose catalogue figures were left alone
  QString error;
};

// Total stock of each listed book over every warehouse and department
// (BAS_BOOKINFO.FINT2, INV_LIBUP.FINT3) and in the default warehouse
// (FINT3, FINT4). Another shop's stock rows keep theirs (otherShopBooks),
// which travel with its stock, and another site's books keep the figures on
// their catalogue row (otherSiteBooks), which come with the book from there.
StockBatchResult refreshTotalStock(const QList<long long>& bookIds, int defaultLibNo, const StockBatchRun& run = {});

// The shelf position of exactly the stock row shown (book, warehouse,
// department), from the shelf `shown` to `position`. A row of another shop
// of the chain is refused (its shelf is set there and travels; the message
// is shown, Failed); nothing is written when the row is gone since (Gone) or
// its shelf is no longer the one shown (ChangedSince).
enum class ShelfChange { Failed, Changed, Gone, ChangedSince };
ShelfChange changeShelf(long long bookId, int libNo, const QString& storeNo, const QString& shown,
                        const QString& position, const QSqlDatabase& db = {});

bool disableBook(long long bookId);

// Cost discounts of the listed books read again from their receipts, as
// REGET_INVDISCOUNT reads them: the lowest receipt discount in `libNo`, else
// the lowest anywhere, written to every stock row of this shop's book; a book
// without one keeps its discounts, and another shop's rows keep theirs.
StockBatchResult regetCostDiscounts(const QList<long long>& bookIds, int libNo, const StockBatchRun& run = {});

struct StockDdtRow {
  long long bookId = 0;
  QString isbn, bookName, publish, price;  // price as exact text
  long long number = 0;                     // the stock
};
// The .ddt interface file the bills import: BOOK_ID, ISBN, BOOK_NAME,
// PUBLISH, PRICE and the stock as NUMBER. Written whole or not at all.
bool writeStockListDdt(const QVector<StockDdtRow>& rows, const QString& path, QString* error);
// "库存查询" + yyyymmdd + ".ddt"
QString stockListDdtName(const QDate& day);

}  // namespace zandor::purchasing
