#pragma once
// Batch setting of catalogue and stock fields over a list of books that a
// window shows (the book window, the stock list, the slow-seller list). Each
// filled input is one statement over all listed books, and the whole setting
// is one transaction: every listed book gets the same value, or nothing is
// written. The dialogs only read their boxes into a BookBatch.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "foundation/Decimal.h"

namespace zandor::masterdata {

struct BookBatch {
  std::optional<Decimal> memberDiscount;  // RETAIL_PRICE
  std::optional<Decimal> retailDiscount;  // SELL_PRICE
  std::optional<Decimal> sellDiscount;    // SELL_DISCOUNT
  std::optional<int> libLow;              // LIB_LOW
  QString busiClass, goodsClass, isbnClass;  // empty: unchanged
  std::optional<Decimal> hireFee;         // FFLOAT1
  std::optional<Decimal> renewFee;        // FFLOAT3
  std::optional<Decimal> renewFactor;     // FFLOAT2
  std::optional<int> hireDays;            // FINT1
  std::optional<QString> shelf;           // INV_LIBUP.LIB_POSITION
  bool isbnUpper = false;
  bool isbn13To10 = false;
  bool isbn10To13 = false;
  bool recalcPublisher = false;
  bool updateInPrice = false;
  bool recalcInitials = false;
  // Disabling and enabling are asked about by the dialog first; a No
  // leaves them unset.
  bool disable = false;
  bool enable = false;

  bool isEmpty() const;
};

// A value typed into a batch box. Empty text: not set (true, nothing in
// *out). A text that is not a number or lies outside the box's range is
// refused: false, with the message for the user in *error.
bool parseBatchDiscount(const QString& typed, std::optional<Decimal>* out, QString* error);
bool parseBatchAmount(const QString& typed, std::optional<Decimal>* out, QString* error);
bool parseBatchCount(const QString& typed, std::optional<int>* out, QString* error);

// Applies `b` to `bookIds` in one transaction. The shelf position is set on
// the books' stock rows of warehouse `shelfLibNo` (0: every warehouse). A
// failing statement rolls everything back; its message has been shown.
// Books of another site of a chain keep their catalogue values (they are
// changed at their own site and travel from there): *otherSites is how many.
// Likewise the stock rows of another shop of the chain keep their shelf:
// *otherShopStock is how many listed books had one in the warehouse.
bool applyBookBatch(const BookBatch& b, const QList<long long>& bookIds, int shelfLibNo = 0,
                    int* otherSites = nullptr, int* otherShopStock = nullptr);
// What a batch command says once it is written: how many listed books it
// left to their own site (kOtherSitesBooks) and how many kept another
// shop's stock rows as they were (kOtherShopsStock), or 操作成功! when none.
// (and how many had no stock row in the warehouse of a per-warehouse
// setting, kNoStockRowInLib)
void tellBatchDone(int otherSites, int otherShopStock = 0, int noStockRow = 0);
inline const QString kOtherSitesBooks =
    QStringLiteral("所选图书中有%1种是其他门店的资料，只能在其所属门店修改，这%1种的资料没有改动，其余已设定。");
inline const QString kOtherShopsStock =
    QStringLiteral("所选图书中有%1种在其他门店的库存，只能在其所属门店修改，这%1种在其他门店的库存没有改动，其余已设定。");
inline const QString kNoStockRowInLib = QStringLiteral(
    "所选图书中有%1种在本仓库没有库存记录，这%1种的折扣没有设定，请先点“增加本仓库存值”再设置。");
// A single stock row of another shop, refused as a whole.
inline const QString kOtherShopStockRow = QStringLiteral("这条库存是其他门店的资料，只能在其所属门店修改。");

// Per-warehouse discounts of the listed books' stock rows in `libNo`
// (INV_LIBUP FFLOAT3 member, FFLOAT2 retail, FFLOAT1 wholesale). Another
// shop's rows are left alone: *otherShopStock books had one. *noStockRow
// listed books have no row in `libNo` at all, so nothing was set for them.
bool applyLocalDiscounts(const std::optional<Decimal>& member, const std::optional<Decimal>& retail,
                         const std::optional<Decimal>& wholesale, const QList<long long>& bookIds, int libNo,
                         int* otherShopStock = nullptr, int* noStockRow = nullptr);

// The other commands of the batch dialogs, each over the listed books in
// one transaction; the publish dates, the policy discounts, the main
// suppliers and the ISBN hyphens, like the batch, leave another site's books
// alone and count them in *otherSites.
bool resetPublishDates(const QList<long long>& bookIds, int* otherSites = nullptr);  // time of day dropped
// A stock row in every warehouse (allWarehouses) or the workstation's
// department only, for books that lack one; a book of another shop of the
// chain is left alone (*otherShopStock counts them).
bool addStockRows(const QList<long long>& bookIds, bool allWarehouses, int* otherShopStock = nullptr);
bool addStockRowsInWarehouse(const QList<long long>& bookIds, const QString& storeNo, int libNo);
bool recalcMainSuppliers(const QList<long long>& bookIds, int* otherSites = nullptr);
bool applyPolicyDiscounts(const QList<long long>& bookIds, int* otherSites = nullptr);
// Every listed book's id moves up by kRenumberStep, in the catalogue and
// every table that names it; at a site of a chain into the site's band,
// keeping its number within it (site 2: book 5 becomes 20000005). Refused
// (false, *error) when a new id is taken or leaves the range of ids.
inline constexpr long long kRenumberStep = 10000000;
bool renumberBooks(const QList<long long>& bookIds, QString* error);
// Hyphens out of every ISBN of the catalogue (not only the listed books).
bool removeIsbnHyphens(int* otherSites = nullptr);

}  // namespace zandor::masterdata
