/*
 * Computes line amounts, discounts and pack texts on the raw integers of Decimal, which carry six
 * decimal places. Products are widened to 128 bits before multiplying, and the result is scaled
 * back to six places at the end.
 */
#include "documents/BillPricing.h"

namespace zandor::documents {
namespace {

__extension__ typedef __int128 i128;

// Rounds value / divisor half away from zero.
i128 divRound(i128 value, i128 divisor) {
  // Rounding works on the magnitude, so both signs move away from zero: 25 / 10 gives 3 and -25 /
  // 10 gives -3.
  const bool neg = value < 0;
  const i128 a = neg ? -value : value;
  i128 q = a / divisor;
  if ((a % divisor) * 2 >= divisor) ++q;
  return neg ? -q : q;
}

Decimal fromI128(i128 raw) { return Decimal::fromRaw(static_cast<std::int64_t>(raw)); }

}  // namespace

const char* const kDiscountRangeMsg = "折扣必须在0到10之间（大于10按百分比输入，如85表示0.85），请重新输入！";

Decimal listAmount(Decimal price, std::int64_t qty) {
  return fromI128(static_cast<i128>(price.raw()) * qty);
}

Decimal unitNetPrice(Decimal price, Decimal discount) { return (price * discount).rounded(4); }

Decimal netAmount(Decimal price, std::int64_t qty, Decimal discount) {
  // price.raw × discount.raw carries 12 places; to hundredths divide by 10^10.
  const i128 exact = static_cast<i128>(price.raw()) * discount.raw() * qty;
  // 12.35 × 3 × 0.85 is 31.4925: the division gives 3149 hundredths, and × 10000 makes that the
  // raw value of 31.49.
  const i128 hundredths = divRound(exact, static_cast<i128>(10000000000LL));
  return fromI128(hundredths * 10000);
}

DiscountInput normalizeDiscount(Decimal typed) {
  DiscountInput r;
  Decimal d = typed;
  // The ceiling is tested again after scaling: 1000 becomes 10 and passes, 1001 becomes 10.01 and
  // is refused.
  if (d > Decimal(kMaxDiscount)) d = d * Decimal::fromString(QStringLiteral("0.01"));
  if (d.isNegative() || d > Decimal(kMaxDiscount)) {
    r.error = QString::fromUtf8(kDiscountRangeMsg);
    return r;
  }
  r.ok = true;
  r.value = d;
  return r;
}

bool priceToDiscount(Decimal typedPrice, Decimal catalogPrice, Decimal* discount) {
  if (catalogPrice.isZero()) return false;
  // exact quotient to 4 places, half away from zero
  const i128 num = static_cast<i128>(typedPrice.raw()) * 10000;
  // A price of 17 against 20 gives 8500 ten-thousandths; × 100 is the raw value of 0.85.
  const i128 q = divRound(num, catalogPrice.raw());
  *discount = fromI128(q * 100);
  return true;
}

std::int64_t volumes(std::int64_t qty, std::int64_t volumesPerSet) { return qty * volumesPerSet; }

QString packText(std::int64_t qty, std::int64_t packSize) {
  if (packSize == 0) return {};
  return QStringLiteral("%1+%2(%3)").arg(qty / packSize).arg(qty % packSize).arg(packSize);
}

}  // namespace zandor::documents
