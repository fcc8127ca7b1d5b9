#pragma once
// Numbers as people read them in files and prints: plain decimal, never
// "1e+05" or "9.787e+12", with a given number of decimals where a column
// has a scale. Exact decimal texts (numeric columns read as text) are
// rounded on their digits, half away from zero, never through a double.
#include <QString>
#include <QVariant>

namespace zandor::platform {

// Plain decimal of a double: `decimals` < 0 gives the shortest text that
// reads back as the same double (100000 -> "100000", 0.1 -> "0.1").
QString plainNumber(double d, int decimals = -1);

// True for an exact decimal text: optional sign, digits, one optional
// point ("12", "-0.50", ".5").
bool isDecimalText(const QString& text);

// An exact decimal text with exactly `decimals` decimals (half away from
// zero); "-0.00" becomes "0.00". The text is returned trimmed when it is
// not a decimal.
QString roundDecimalText(const QString& text, int decimals);

// The text of a number value (double, integer, or a decimal text) in plain
// decimal, with `decimals` decimals when >= 0. Other values: their text.
QString numberText(const QVariant& v, int decimals = -1);

}  // namespace zandor::platform
