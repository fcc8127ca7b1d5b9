/*
 * Converts book codes, pinyin initials, GBK text and rounded numbers, mostly from string to
 * string. The code converters return their input unchanged when it does not fit, so callers can
 * pass any code through them. Rounding parses the text into sign, whole digits and fraction digits
 * and works on those digits, never on a double. Initials are read from GBK bytes, so the QString
 * form goes through ToGbk first. The discount lookup is the one part here that queries the
 * database.
 */
#include "foundation/Conversions.h"

#include <iconv.h>

#include <array>
#include <cerrno>

#include <QFile>

#include "foundation/Messages.h"
#include "foundation/PinyinTable.h"
#include "foundation/Query.h"

void pinLocalTimeZone() {
  if (!qEnvironmentVariableIsSet("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
    qputenv("TZ", ":/etc/localtime");
}

namespace {

bool allDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Check character of the mod-11 schemes (ISBN-10, ISSN): weights from
// `firstWeight` down to 2.
QChar mod11Check(const QString& digits, int firstWeight) {
  int s = 0;
  for (int i = 0; i < digits.size(); ++i) s += (firstWeight - i) * (digits[i].unicode() - '0');
  // The check value is 11 minus the remainder: remainder 1 would give 10, written X, and remainder
  // 0 would give 11, written 0. For 711100000 with first weight 10 the sum is 70 + 9 + 8 + 7 = 94,
  // the remainder 6 and the check character 5.
  const int r = s % 11;
  if (r == 1) return u'X';
  if (r == 0) return u'0';
  return QChar(u'0' + (11 - r));
}

// A number as written: sign, whole digits, fraction digits. Exact, so
// rounding never meets a binary-float surprise.
struct DecimalText {
  bool neg = false;
  QString whole;  // no leading zeros ("0" for zero)
  QString frac;   // no trailing zeros
};

bool parseDecimalText(const QString& input, DecimalText& out) {
  const QString t = input.trimmed();
  int i = 0;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) out.neg = t[i++] == u'-';
  QString whole, frac;
  bool point = false;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c == u'.' && !point) {
      point = true;
    } else if (c >= u'0' && c <= u'9') {
      (point ? frac : whole) += c;
    } else {
      return false;
    }
  }
  if (whole.isEmpty() && frac.isEmpty()) return false;
  while (whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
  if (whole.isEmpty()) whole = QStringLiteral("0");
  while (frac.endsWith(u'0')) frac.chop(1);
  out.whole = whole;
  out.frac = frac;
  // Zero carries no sign, so -0.00 is stored exactly like 0.
  if (out.whole == u"0" && out.frac.isEmpty()) out.neg = false;
  return true;
}

// Adds one unit in the last place of a digit string.
QString incrementDigits(QString digits) {
  int i = digits.size() - 1;
  for (; i >= 0; --i) {
    if (digits[i] == u'9') {
      digits[i] = u'0';
    } else {
      digits[i] = QChar(digits[i].unicode() + 1);
      return digits;
    }
  }
  // Reached only when every digit was a 9 (or there was none): 99 has become 00 and gets a leading
  // 1, so the result is one digit longer than the input.
  return u'1' + digits;
}

// Half away from zero to `places` decimals, in the shortest form.
QString roundText(const DecimalText& d, int places) {
  // The fraction is padded to exactly `places` digits so the joined string can be split again from
  // the right, even after a carry made it longer. 9.96 to one place: digits 99, next digit 6,
  // incremented to 100, split into 10 and 0, result 10.
  QString digits = d.whole + d.frac.left(places).leftJustified(places, u'0');
  if (d.frac.size() > places && d.frac[places] >= u'5') digits = incrementDigits(digits);
  QString whole = digits.left(digits.size() - places);
  QString frac = digits.right(places);
  while (frac.endsWith(u'0')) frac.chop(1);
  while (whole.size() > 1 && whole.startsWith(u'0')) whole.remove(0, 1);
  if (whole.isEmpty()) whole = QStringLiteral("0");
  QString s = frac.isEmpty() ? whole : whole + u'.' + frac;
  if (d.neg && s != u"0") s.prepend(u'-');
  return s;
}

DecimalText parseOrOne(const QString& text) {
  DecimalText d;
  if (!parseDecimalText(text, d)) {
    ShowMsgBox(QStringLiteral("输入的数字不正确!"), zandor::appTitle(), 0);
    // A failed parse may already have set the sign, as for a minus followed by letters; the reset
    // keeps the substitute value at plus 1.
    d = DecimalText{};
    d.whole = QStringLiteral("1");
  }
  return d;
}

// First letters of the GB2312 level-1 block (lead bytes 0xB0..0xD7), by the
// position q counted from 1: the first bound that q lies below.
struct Level1Bound {
  int below;
  char letter;
};
constexpr std::array<Level1Bound, 23> kLevel1 = {{{37, 'A'},   {221, 'B'},  {454, 'C'},  {638, 'D'},  {660, 'E'},
                                                  {785, 'F'},  {940, 'G'},  {1121, 'H'}, {1416, 'J'}, {1516, 'K'},
                                                  {1764, 'L'}, {1915, 'M'}, {1996, 'N'}, {2004, 'O'}, {2126, 'P'},
                                                  {2283, 'Q'}, {2342, 'R'}, {2628, 'S'}, {2784, 'T'}, {2904, 'W'},
                                                  {3127, 'X'}, {3433, 'Y'}, {3756, 'Z'}}};

char initialOf(int hi, int lo) {
  if (hi < 0xB0) return ' ';  // symbols and everything below the level-1 block
  // Each lead byte covers 94 positions and trail byte 0xA1 is the first, so 0xB0 0xA1 gives q = 1
  // and the letter A. The bounds are exclusive: q = 37 is no longer below 37 and gives B.
  const int q = (hi - 0xB0) * 94 + (lo - 0xA0);
  for (const auto& b : kLevel1)
    if (q < b.below) return b.letter;
  if (lo < 0xA0 || lo == 0xFF) return ' ';
  if (hi >= kLevel2FirstLead && hi < kLevel2FirstLead + kLevel2RowCount) {
    const int pos = qMax(1, lo - 0xA0);  // a missing trail byte counts as the first position
    return kLevel2Initials[hi - kLevel2FirstLead][pos - 1];
  }
  return ' ';
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts all of `in`; false when a sequence cannot be converted.
  bool convert(const QByteArray& in, QByteArray& out) {
    // Puts the converter back into its initial state, so a sequence that failed in an earlier call
    // cannot affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    std::array<char, 256> buf{};
    while (srcLeft > 0) {
      char* dst = buf.data();
      size_t dstLeft = buf.size();
      const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf.data(), static_cast<qsizetype>(buf.size() - dstLeft));
      // E2BIG only means the 256-byte buffer is full; src and srcLeft have moved on and the loop
      // continues with the rest. Any other error ends the conversion with a partial `out`, which
      // the callers here discard.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

QString Ean977ToIssn(const QString& code) {
  if (code.size() != 13 || !code.startsWith(QLatin1String("977"))) return code;
  // Seven digits after 977 carry the ISSN; the remaining three are dropped and a new check
  // character is computed. 1234567 gives the sum 112, remainder 2 and check 9, hence 12345679.
  const QString digits = code.trimmed().mid(3, 7);
  if (digits.size() != 7 || !allDigits(digits)) return code;
  return digits + mod11Check(digits, 8);
}

QString Ean13ToIsbn10(const QString& code) {
  if (code.size() == 13 && code.startsWith(QLatin1String("977"))) return Ean977ToIssn(code);
  // Only the Chinese group (978-7) has an ISBN-10 here; any other 13-digit
  // code (a grocery barcode, another group) stays as it is.
  if (code.size() != 13 || !code.startsWith(QLatin1String("9787"))) return code;
  // Drops the 978 prefix and the old check digit, then computes the ISBN-10 check: 9787111000006
  // becomes 7111000005.
  const QString digits = code.trimmed().mid(3, 9);
  if (digits.size() != 9 || !allDigits(digits)) return code;
  return digits + mod11Check(digits, 10);
}

QString Isbn10ToEan13(const QString& code) {
  if (code.size() != 10 || code[0] != u'7' || code.contains(u'.')) return code;
  // Only the first nine characters are tested, since the tenth may be the check character X. That
  // tenth character is not verified; it is dropped and a new check digit is computed.
  for (int i = 0; i < 9; ++i)
    if (code[i].isUpper()) return code;
  const QString nine = code.trimmed().left(9);
  if (nine.size() != 9 || !allDigits(nine)) return code;
  const QString twelve = QStringLiteral("978") + nine;
  int s = 0;
  // Weights alternate 1 and 3 from the left. 978711100000 sums to 64, so the check digit is 6; the
  // outer modulo turns a 10 into 0 when the sum ends in 0.
  for (int i = 0; i < 12; ++i) s += (i % 2 == 0 ? 1 : 3) * (twelve[i].unicode() - '0');
  const int check = (10 - s % 10) % 10;
  return twelve + QChar(u'0' + check);
}

QStringList IsbnForms(const QString& code) {
  const QString c = code.trimmed().toUpper();
  QStringList forms{c};
  QString other;
  if (c.size() == 13 && c.startsWith(QLatin1String("9787")))
    other = Ean13ToIsbn10(c);
  else if (c.size() == 10)
    other = Isbn10ToEan13(c);
  if (!other.isEmpty() && other != c) forms << other;
  return forms;
}

QString IsbnPublisherCode(const QString& code) {
  QString c = code.trimmed();
  if (c.size() == 13) {
    if (c.startsWith(QLatin1String("98"))) return c.mid(2, 4);
    c = c.mid(3);
  }
  if (c.size() < 2 || c[1] < u'0' || c[1] > u'9') return QStringLiteral("-1");
  // The digit after the group digit decides the length of the prefix. For 9787111000006 the text
  // left after the 978 is 7111000006, its second digit 1 selects length 3, and the prefix is 111.
  static constexpr int kLength[10] = {2, 3, 3, 3, 4, 4, 5, 5, 5, 6};
  return c.mid(1, kLength[c[1].unicode() - '0']);
}

QByteArray GetPYInitials(const QByteArray& gbkText) {
  const QByteArray t = gbkText.trimmed();
  QByteArray out;
  out.reserve(t.size());
  for (qsizetype i = 0; i < t.size(); ++i) {
    const int b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      if (b != ' ') out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
      continue;
    }
    // A byte from 0x80 up leads a pair, so the trail byte is consumed here too. A lead byte cut
    // off at the end of the text gets 0xA0, which initialOf accepts as a missing trail byte.
    const int lo = i + 1 < t.size() ? static_cast<unsigned char>(t[++i]) : 0xA0;
    out += initialOf(b, lo);
  }
  return out;
}

QString GetPYInitials(const QString& text) { return QString::fromLatin1(GetPYInitials(ToGbk(text))); }

QByteArray ToGbk(const QString& text) {
  static const QByteArray kUnknown("\xA1\xA1");  // full-width blank
  Iconv cv("GBK", "UTF-8");
  QByteArray out;
  if (!cv.ok()) return text.toLatin1();
  const QList<uint> points = text.toUcs4();
  // Converting one code point at a time limits a failure to that character. Its replacement is a
  // two-byte pair below the level-1 block, so GetPYInitials yields one blank for it and the later
  // initials keep their places.
  for (uint cp : points) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    QByteArray gbk;
    if (cv.convert(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1).toUtf8(), gbk) && !gbk.isEmpty())
      out += gbk;
    else
      out += kUnknown;
  }
  return out;
}

QString FromGbk(const QByteArray& bytes) {
  Iconv cv("UTF-8", "GBK");
  QByteArray utf8;
  if (!cv.ok() || !cv.convert(bytes, utf8)) return QString::fromLatin1(bytes);
  return QString::fromUtf8(utf8);
}

QString RoundStrTo1Dec(const QString& text) { return roundText(parseOrOne(text), 1); }

QString RoundStrToInt(const QString& text) { return roundText(parseOrOne(text), 0); }

Decimal RoundToHalf(const QString& text) {
  DecimalText d;
  if (!parseDecimalText(text, d)) return Decimal(0);
  if (d.neg && d.whole == u"1" && d.frac.isEmpty()) return Decimal(0);
  const Decimal n = Decimal::fromString(d.whole);
  Decimal r = n;
  if (!d.frac.isEmpty()) {
    // Only the first fraction digit counts, later ones are ignored: 12.29 gives 12, 12.69 gives
    // 12.5 and 12.70 gives 13. The sign is put back at the end, so negative values mirror positive
    // ones.
    const int first = d.frac[0].unicode() - '0';
    if (first >= 7) r = n + Decimal(1);
    else if (first >= 3) r = n + Decimal::fromString(QStringLiteral("0.5"));
  }
  return d.neg ? -r : r;
}

long long RoundHalfAway(const Decimal& x) { return x.rounded(0).toLongLong(); }

void AddSpaces(int count, QString& text) {
  if (count > 0) text += QString(count, u' ');
}

QString DropFirstChar(const QString& text) { return text.mid(1); }

Decimal CalcDiscountByRule(const QString& ctype, const QString& bookClass, const Decimal& value) {
  // The value is bound twice, once for each end of the money range. Both queries below use the
  // same list, so their placeholders must stay in the same order.
  const QVariantList params{ctype, bookClass, value.toVariant(), value.toVariant()};
  TbtAdoQuery q;
  if (q.OpenSQLMsg(QStringLiteral("select discount from sys_discount where ctype = ? and class = ? "
                                  "and minmoney <= ? and maxmoney >= ? order by self_addid limit 1"),
                   params) &&
      !q.eof() && !q.isNull(QStringLiteral("discount")))
    return q.dec(QStringLiteral("discount"));
  // Reached when no row matches, its discount is null or the query failed. Filter and order are
  // the same as above, so a row without a discount is the one whose surcharge is read here.
  if (q.OpenSQLMsg(QStringLiteral("select adddiscount from sys_discount where ctype = ? and class = ? "
                                  "and minmoney <= ? and maxmoney >= ? order by self_addid limit 1"),
                   params) &&
      !q.eof() && !q.isNull(QStringLiteral("adddiscount")))
    return value + q.dec(QStringLiteral("adddiscount"));
  return Decimal(1);
}
