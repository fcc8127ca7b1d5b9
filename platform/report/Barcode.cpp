/*
 * Turns codes into rows of equal-width modules, which the caller draws as bars and spaces. Both
 * encoders check the input first and return an empty pattern if it does not fit. EAN-13 strings
 * together fixed seven-module digit patterns between guard bars; Code 128 first builds a list of
 * symbol numbers, adds the checksum and the stop, and then expands each symbol's widths. The quiet
 * zone around a barcode is not part of the pattern.
 */
#include "platform/report/Barcode.h"

namespace zandor::platform {

namespace {

const char* const kEanL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                               "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kEanG[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                               "0111001", "0000101", "0010001", "0001001", "0010111"};
const char* const kEanR[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                               "1001110", "1010000", "1000100", "1001000", "1110100"};
// Indexed by the first digit of the code, each row says which of the two left-hand tables draws
// digits 2 to 7.
const char* const kEanParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                    "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// Bar and space widths of the Code 128 symbols 0..106 (106 is the stop).
const char* const kC128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
constexpr int kStartB = 104, kStartC = 105, kStop = 106;

void appendBits(QVector<bool>& out, const char* bits) {
  for (const char* p = bits; *p; ++p) out << (*p == '1');
}

// Widths alternate, starting with a bar: "212222" gives 11 modules and ends in a space, so the
// next symbol can start with a bar again.
void appendWidths(QVector<bool>& out, const char* widths) {
  bool bar = true;
  for (const char* p = widths; *p; ++p, bar = !bar)
    for (int i = 0; i < *p - '0'; ++i) out << bar;
}

// Accepts only ASCII digits, since callers subtract '0' and use the result as a number or table
// index. An empty text is not digits.
bool allDigits(const QString& s) {
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return !s.isEmpty();
}

}  // namespace

int ean13CheckDigit(const QString& first12) {
  if (first12.size() != 12 || !allDigits(first12)) return -1;
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (first12[i].unicode() - '0') * (i % 2 ? 3 : 1);
  // For 123456789012 the weighted sum is 92, so the digit is 8. The outer % 10 turns the 10 that a
  // sum ending in 0 would give into 0.
  return (10 - sum % 10) % 10;
}

QVector<bool> encodeEan13(const QString& code, QString* full) {
  const QString c = code.trimmed();
  QString digits;
  if (c.size() == 12 && allDigits(c)) {
    digits = c + QString::number(ean13CheckDigit(c));
  } else if (c.size() == 13 && allDigits(c) && ean13CheckDigit(c.left(12)) == c[12].unicode() - '0') {
    digits = c;
  } else {
    return {};
  }
  if (full) *full = digits;
  QVector<bool> out;
  appendBits(out, "101");
  // The first digit has no bars of its own; it shows only in the choice of tables. With a leading
  // 1 the row is "LLGLGG", so digits 4, 6 and 7 come from kEanG. The whole pattern is 3 + 42 + 5 +
  // 42 + 3 = 95 modules.
  const char* parity = kEanParity[digits[0].unicode() - '0'];
  for (int i = 1; i <= 6; ++i) {
    const int d = digits[i].unicode() - '0';
    appendBits(out, parity[i - 1] == 'L' ? kEanL[d] : kEanG[d]);
  }
  appendBits(out, "01010");
  for (int i = 7; i <= 12; ++i) appendBits(out, kEanR[digits[i].unicode() - '0']);
  appendBits(out, "101");
  return out;
}

QVector<bool> encodeCode128(const QString& code) {
  if (code.isEmpty()) return {};
  QVector<int> symbols;
  // Set C packs two digits into one symbol, so it needs an even count. "1234" becomes 105, 12, 34;
  // "12" goes to set B as two symbols.
  if (allDigits(code) && code.size() % 2 == 0 && code.size() >= 4) {
    symbols << kStartC;
    for (int i = 0; i < code.size(); i += 2)
      symbols << (code[i].unicode() - '0') * 10 + (code[i + 1].unicode() - '0');
  } else {
    symbols << kStartB;
    for (QChar ch : code) {
      if (ch.unicode() < 32 || ch.unicode() > 127) return {};
      symbols << ch.unicode() - 32;
    }
  }
  // The start symbol counts once and each later symbol is multiplied by its position. For "1234"
  // that is 105 + 12 * 1 + 34 * 2 = 185, and 185 % 103 gives check symbol 82.
  int check = symbols[0];
  for (int i = 1; i < symbols.size(); ++i) check += symbols[i] * i;
  symbols << check % 103 << kStop;
  QVector<bool> out;
  for (int s : symbols) appendWidths(out, kC128[s]);  // the stop ends in its terminating bar
  return out;
}

}  // namespace zandor::platform
