#pragma once
// Line amounts and discounts of a bill, on exact decimals. Amounts are
// computed in 128-bit integers, so no quantity or price of a bill can
// overflow them, and rounding is done once, half away from zero, on the
// exact product.
#include <QString>
#include <cstdint>

#include "foundation/Decimal.h"

namespace zandor::documents {

// List amount: price × quantity (exact; prices carry at most four places).
Decimal listAmount(Decimal price, std::int64_t qty);
// Net amount: price × quantity × discount, rounded half away from zero to 0.01.
Decimal netAmount(Decimal price, std::int64_t qty, Decimal discount);
// Net unit price: price × discount, rounded half away from zero to four places.
Decimal unitNetPrice(Decimal price, Decimal discount);

// The largest discount a line may carry (1000 % of the list price): above
// it a typed value is surely a slip of the keyboard.
inline constexpr int kMaxDiscount = 10;

struct DiscountInput {
  bool ok = false;
  Decimal value;   // the discount to store
  QString error;   // message for the user when !ok
};
// A typed discount: above 10 it is read as a percentage (85 → 0.85; 10
// itself stays 10). Negative values and values that stay above the ceiling
// are refused with a message.
DiscountInput normalizeDiscount(Decimal typed);
extern const char* const kDiscountRangeMsg;

// A net price typed into the price column becomes a discount of the
// catalogue price (four places, half away from zero). Null when the
// catalogue price is 0.
bool priceToDiscount(Decimal typedPrice, Decimal catalogPrice, Decimal* discount);

// Volumes: quantity × volumes per set.
std::int64_t volumes(std::int64_t qty, std::int64_t volumesPerSet);
// Packs and remainder: "2+5(10)" for 25 books in packs of 10; empty for a
// pack size of 0.
QString packText(std::int64_t qty, std::int64_t packSize);

}  // namespace zandor::documents
