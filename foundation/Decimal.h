#pragma once
// Exact fixed-point number for money, prices, discounts and quantities in the
// business rules. Six decimal places cover numeric(14,2) money and
// numeric(12,4) prices/discounts, and a price x discount product before it is
// rounded. Rounding is always half away from zero on the exact value.
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>

class Decimal {
 public:
  static constexpr int kScale = 6;
  static constexpr std::int64_t kOne = 1000000;

  constexpr Decimal() = default;
  constexpr Decimal(int v) : raw_(static_cast<std::int64_t>(v) * kOne) {}  // NOLINT: implicit on purpose
  static constexpr Decimal fromRaw(std::int64_t raw) { Decimal d; d.raw_ = raw; return d; }
  static Decimal fromLongLong(long long v) { return fromRaw(v * kOne); }
  // Parses "12", "-3.5", "0.65", "1e2" is refused. ok=false on bad text.
  static Decimal fromString(const QString& text, bool* ok = nullptr);
  // Doubles are read through their shortest decimal text (15 significant digits).
  static Decimal fromDouble(double v);
  // Accepts QString, numeric types and invalid/NULL (→ 0, ok=false for NULL).
  static Decimal fromVariant(const QVariant& v, bool* ok = nullptr);

  constexpr std::int64_t raw() const { return raw_; }
  double toDouble() const { return static_cast<double>(raw_) / kOne; }
  // Shortest form: "2.3", "3", "-0.65".
  QString toString() const;
  // Fixed number of decimals: toString(2) → "12.30".
  QString toString(int places) const;
  // Value to bind to a numeric parameter (text, so nothing is lost).
  QVariant toVariant() const { return toString(); }
  long long toLongLong() const { return raw_ / kOne; }  // truncates

  Decimal rounded(int places) const;  // half away from zero
  Decimal truncated(int places) const;
  Decimal abs() const { return raw_ < 0 ? fromRaw(-raw_) : *this; }
  bool isZero() const { return raw_ == 0; }
  bool isNegative() const { return raw_ < 0; }

  friend Decimal operator+(Decimal a, Decimal b) { return fromRaw(a.raw_ + b.raw_); }
  friend Decimal operator-(Decimal a, Decimal b) { return fromRaw(a.raw_ - b.raw_); }
  Decimal operator-() const { return fromRaw(-raw_); }
  friend Decimal operator*(Decimal a, Decimal b);  // exact to 6 places, half away from zero
  friend Decimal operator/(Decimal a, Decimal b);  // b must not be zero
  Decimal& operator+=(Decimal b) { raw_ += b.raw_; return *this; }
  Decimal& operator-=(Decimal b) { raw_ -= b.raw_; return *this; }
  Decimal& operator*=(Decimal b) { return *this = *this * b; }
  friend constexpr auto operator<=>(Decimal a, Decimal b) = default;
  friend constexpr bool operator==(Decimal a, Decimal b) = default;

 private:
  std::int64_t raw_ = 0;
};

Q_DECLARE_METATYPE(Decimal)
