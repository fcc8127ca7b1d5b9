/*
 * Turns numbers into plain decimal text and rounds decimal text to a fixed number of places.
 * numberText picks the path by the stored type: floating values go through plainNumber, while
 * integers and decimal strings go through roundDecimalText, which works on the characters.
 * isDecimalText guards the character path, so text that is not a decimal is never rounded.
 */
#include "platform/text/NumberText.h"

#include <QLocale>
#include <cmath>

namespace zandor::platform {

QString plainNumber(double d, int decimals) {
  // Infinity and NaN have no decimals, so they leave before the formatting.
  if (!std::isfinite(d)) return QString::number(d);
  QString s = decimals < 0 ? QString::number(d, 'f', QLocale::FloatingPointShortest)
                           : QString::number(d, 'f', decimals);
  if (s.startsWith(u'-')) {
    // Rounding can leave a minus on nothing but zeros: -0.004 with 2 decimals formats as "-0.00"
    // and becomes "0.00".
    bool zero = true;
    for (int i = 1; i < s.size() && zero; ++i) zero = s[i] == u'0' || s[i] == u'.';
    if (zero) s.remove(0, 1);  // no "-0" or "-0.00"
  }
  return s;
}

bool isDecimalText(const QString& text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  if (i < n && (text[i] == u'-' || text[i] == u'+')) ++i;
  int digits = 0;
  while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
  }
  // At least one digit is needed, so "", "-" and "." fail, while "5." and ".5" pass.
  return digits > 0 && i == n;
}

QString roundDecimalText(const QString& textIn, int decimals) {
  const QString text = textIn.trimmed();
  if (!isDecimalText(text) || decimals < 0) return text;
  bool negative = text.startsWith(u'-');
  QString body = text.startsWith(u'-') || text.startsWith(u'+') ? text.mid(1) : text;
  const int dot = body.indexOf(u'.');
  QString intPart = dot < 0 ? body : body.left(dot);
  QString frac = dot < 0 ? QString() : body.mid(dot + 1);
  if (intPart.isEmpty()) intPart = QStringLiteral("0");
  // Only the first dropped digit decides, and the sign plays no part, so -2.5 with 0 decimals
  // gives -3.
  bool roundUp = frac.size() > decimals && frac[decimals] >= u'5';
  frac = frac.left(decimals).leftJustified(decimals, u'0');
  QString digits = intPart + frac;
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[i] == u'9') {
        digits[i] = u'0';
      } else {
        digits[i] = QChar(digits[i].unicode() + 1);
        break;
      }
    }
    // The carry ran past the first digit: "9.99" with 1 decimal has digits "99", which turn to
    // "00" and then "100", read back as "10.0".
    if (i < 0) digits.prepend(u'1');
  }
  QString ip = digits.left(digits.size() - decimals);
  while (ip.size() > 1 && ip[0] == u'0') ip.remove(0, 1);
  const QString fp = digits.right(decimals);
  bool zero = true;
  for (QChar c : digits) zero = zero && c == u'0';
  if (zero) negative = false;
  return (negative ? QStringLiteral("-") : QString()) + ip + (decimals > 0 ? u'.' + fp : QString());
}

QString numberText(const QVariant& v, int decimals) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return plainNumber(v.toDouble(), decimals);
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
      return decimals > 0 ? roundDecimalText(v.toString(), decimals) : v.toString();
    case QMetaType::QString:
      return decimals >= 0 && isDecimalText(v.toString().trimmed()) ? roundDecimalText(v.toString(), decimals)
                                                                    : v.toString();
    default:
      return v.toString();
  }
}

}  // namespace zandor::platform
