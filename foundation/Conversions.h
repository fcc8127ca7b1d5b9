#pragma once
// Text and number conversions shared by book entry, the price dialogs, the
// imports and the analyses: book codes (ISBN-13/ISBN-10/ISSN), publisher
// prefix, pinyin initials, rounding for tills and bills, slip layout helpers
// and the discount policy lookup.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "foundation/Decimal.h"

// Reads the local time zone once for the whole process. With TZ unset the C
// library looks at /etc/localtime again on every local-time conversion, and
// a bill's save and reload convert several times per line; naming the file
// lets it keep what it read. Call first thing in main(), before any thread.
void pinLocalTimeZone();

// Book codes. Only codes of registration group 7 are converted between
// ISBN-13 and ISBN-10; every other code passes through unchanged. A code
// whose digits are not digits is returned unchanged as well.
QString Ean13ToIsbn10(const QString& code);
// The forms under which one ISBN may be stored, upper case, the given one
// first: a 978-7 code and its ISBN-10, or an ISBN-10 of group 7 and its
// 13-digit form. Any other code is its only form.
QStringList IsbnForms(const QString& code);
QString Ean977ToIssn(const QString& code);
QString Isbn10ToEan13(const QString& code);
// The publisher prefix after the group digit; "-1" when it cannot be told.
QString IsbnPublisherCode(const QString& code);

// One upper-case initial (or blank) per character of the trimmed text;
// single-byte characters are kept (letters upper-cased), blanks dropped.
// Works on the text's GBK bytes.
QString GetPYInitials(const QString& text);
QByteArray GetPYInitials(const QByteArray& gbkText);

// Text in GBK bytes (characters GBK cannot hold become a full-width blank,
// which keeps one character per character).
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);

// Rounding on the exact decimal value written in the text, half away from
// zero. A text that is not a number shows "输入的数字不正确!" and counts as 1.
QString RoundStrTo1Dec(const QString& text);
QString RoundStrToInt(const QString& text);
// Till prices: to the nearest half by the first decimal digit only
// (0-2 down, 3-6 to .5, 7-9 up); 0 for a text that is not a number or is -1.
Decimal RoundToHalf(const QString& text);
// Half away from zero to a whole number (-2.5 gives -3).
long long RoundHalfAway(const Decimal& x);

// Slip and receipt layout: appends `count` blanks.
void AddSpaces(int count, QString& text);
QString DropFirstChar(const QString& text);

// The discount the policy table SYS_DISCOUNT gives a book of kind `ctype`
// ("0" retail, "1" member, "2" wholesale) and class `bookClass` whose lowest
// cost discount is `value`: the matching row's DISCOUNT, else value plus its
// ADDDISCOUNT, else 1.
Decimal CalcDiscountByRule(const QString& ctype, const QString& bookClass, const Decimal& value);
