/*
 * Does decimal arithmetic on a 64-bit integer counting millionths, so 2.5 is held as 2500000.
 * Parsing, multiplying, dividing and rounding go through 128-bit intermediates, and the result is
 * narrowed back at the end. Doubles are turned into text first and share the parser's limits.
 */
#include "foundation/Decimal.h"

#include <stdexcept>

namespace {

__extension__ typedef __int128 i128;

// den must not be zero. Signs are taken off first so the remainder test works on magnitudes: -25 /
// 10 gives 2 remainder 5, goes up to 3 and returns -3.
std::int64_t divRound(i128 num, i128 den) {
  // Integer division rounding half away from zero.
  const bool neg = (num < 0) != (den < 0);
  if (num < 0) num = -num;
  if (den < 0) den = -den;
  i128 q = num / den;
  const i128 r = num % den;
  if (r * 2 >= den) ++q;
  return static_cast<std::int64_t>(neg ? -q : q);
}

std::int64_t pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

Decimal Decimal::fromString(const QString& textIn, bool* ok) {
  const QString text = textIn.trimmed();
  if (ok) *ok = false;
  if (text.isEmpty()) return {};
  int i = 0;
  bool neg = false;
  if (text[0] == u'-' || text[0] == u'+') {
    neg = text[0] == u'-';
    ++i;
  }
  i128 intPart = 0;
  i128 frac = 0;
  int fracDigits = 0;
  bool any = false;
  bool roundUp = false;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!c.isDigit() || c.unicode() > '9') return {};
    const int d = c.unicode() - '0';
    any = true;
    if (!seenPoint) {
      intPart = intPart * 10 + d;
      // 9000000000000 times kOne is 9e18, which still fits in 64 bits with the fraction added.
      if (intPart > i128(9000000000000)) return {};  // out of range
    } else if (fracDigits < kScale) {
      frac = frac * 10 + d;
      ++fracDigits;
    } else if (fracDigits == kScale) {
      // For 1.2345675, frac is 234567 and this 5 adds one: raw 1234568. Going past kScale makes
      // the loop check later digits but not use them.
      roundUp = d >= 5;  // first dropped digit decides, half away from zero
      ++fracDigits;
    }
  }
  if (!any) return {};
  for (int k = std::min(fracDigits, kScale); k < kScale; ++k) frac *= 10;
  i128 raw = intPart * kOne + frac + (roundUp ? 1 : 0);
  if (ok) *ok = true;
  return fromRaw(static_cast<std::int64_t>(neg ? -raw : raw));
}

Decimal Decimal::fromDouble(double v) {
  return fromString(QString::number(v, 'f', 8));
}

Decimal Decimal::fromVariant(const QVariant& v, bool* ok) {
  if (ok) *ok = false;
  if (!v.isValid() || v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
      if (ok) *ok = true;
      return fromLongLong(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      if (ok) *ok = true;
      return fromDouble(v.toDouble());
    default:
      if (v.canConvert<Decimal>() && v.typeId() == qMetaTypeId<Decimal>()) {
        if (ok) *ok = true;
        return v.value<Decimal>();
      }
      return fromString(v.toString(), ok);
  }
}

// The sign comes from the rounded value, so -0.001 at two places is 0.00 without a minus.
QString Decimal::toString(int places) const {
  const Decimal r = rounded(places);
  std::int64_t a = r.raw_ < 0 ? -r.raw_ : r.raw_;
  QString s = QString::number(a / kOne);
  if (places > 0) {
    QString f = QString::number(a % kOne).rightJustified(kScale, u'0');
    s += u'.' + f.left(places).leftJustified(places, u'0');
  }
  if (r.raw_ < 0) s.prepend(u'-');
  return s;
}

QString Decimal::toString() const {
  QString s = toString(kScale);
  if (s.contains(u'.')) {
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
  }
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

Decimal Decimal::rounded(int places) const {
  if (places >= kScale) return *this;
  const std::int64_t unit = pow10(kScale - places);
  return fromRaw(divRound(raw_, unit) * unit);
}

Decimal Decimal::truncated(int places) const {
  if (places >= kScale) return *this;
  const std::int64_t unit = pow10(kScale - places);
  return fromRaw(raw_ / unit * unit);
}

// The raw product counts millionths twice, hence the division by kOne: 1500000 * 650000 / 1000000
// is 975000, or 0.975.
Decimal operator*(Decimal a, Decimal b) {
  return Decimal::fromRaw(divRound(static_cast<i128>(a.raw_) * b.raw_, Decimal::kOne));
}

Decimal operator/(Decimal a, Decimal b) {
  if (b.raw_ == 0) throw std::domain_error("division by zero");
  return Decimal::fromRaw(divRound(static_cast<i128>(a.raw_) * Decimal::kOne, b.raw_));
}
