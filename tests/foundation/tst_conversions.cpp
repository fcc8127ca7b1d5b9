/*
 * Pins the exact results of the conversions for book codes, pinyin initials, rounding and padding.
 * Most tests are tables: a _data slot fills in rows and Qt Test runs the slot of the same name
 * once per row, with an fn column choosing the function where several share a table. The functions
 * work on plain values, so the rows do not depend on each other or on their order. Where a
 * conversion may complain to the user, a ScriptedResponder collects the messages so that they can
 * be counted.
 */
#include <QtTest>

#include "foundation/Conversions.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;

class TstConversions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void bookCodes_data() {
    QTest::addColumn<QString>("fn");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // 13 -> 10, group 7: mod-11 check, remainder 1 gives X, remainder 0 gives 0
    QTest::newRow("13to10") << "13to10" << "9787111213826" << "7111213823";
    // Weights 10 down to 2 over 711121384 sum to 155, which leaves 1 modulo 11; 11 - 1 = 10 is
    // written X. In the next row 711121389 sums to 165, leaves 0 and gets 0.
    QTest::newRow("13to10 X") << "13to10" << "9787111213840" << "711121384X";
    QTest::newRow("13to10 0") << "13to10" << "9787111213895" << "7111213890";
    // Input that is not a 978 code of group 7 comes back unchanged, as do codes of the wrong
    // length or with letters. The exception is 977, which turns into an ISSN.
    QTest::newRow("13to10 other group") << "13to10" << "9780306406157" << "9780306406157";
    QTest::newRow("13to10 short") << "13to10" << "711121382" << "711121382";
    QTest::newRow("13to10 977") << "13to10" << "9771234567003" << "12345679";
    QTest::newRow("13to10 not digits") << "13to10" << "978711121A826" << "978711121A826";
    // A 7 in fourth place is not enough: the prefix has to be 978 as well.
    QTest::newRow("13to10 grocery, fourth digit 7") << "13to10" << "6937748304340" << "6937748304340";
    QTest::newRow("13to10 979, fourth digit 7") << "13to10" << "9797111213826" << "9797111213826";
    QTest::newRow("forms 13") << "forms" << "9787302147510" << "9787302147510,7302147515";
    // The code as given comes first, trimmed and upper-cased, then its other form. The 13-digit
    // check digit is computed afresh, so the X plays no part in it.
    QTest::newRow("forms 10") << "forms" << " 730214751x " << "730214751X,9787302147510";
    QTest::newRow("forms other") << "forms" << "6937748304340" << "6937748304340";
    QTest::newRow("forms letters") << "forms" << "hlm001" << "HLM001";
    // The seven digits after 977 get a new check digit: 0317847 weighted 8 down to 2 sums to 120,
    // which leaves 10 modulo 11, and 11 - 10 = 1.
    QTest::newRow("issn") << "issn" << "9770317847001" << "03178471";
    QTest::newRow("issn not 977") << "issn" << "9787111213826" << "9787111213826";
    QTest::newRow("issn short") << "issn" << "97703178470" << "97703178470";
    // 10 -> 13
    QTest::newRow("10to13") << "10to13" << "7504123450" << "9787504123459";
    // 978700000000 has the weighted sum 59, one short of 60, hence check digit 1.
    QTest::newRow("10to13 check 1") << "10to13" << "7000000009" << "9787000000001";
    QTest::newRow("10to13 13 digits") << "10to13" << "9787504123459" << "9787504123459";
    QTest::newRow("10to13 other group") << "10to13" << "0306406152" << "0306406152";
    QTest::newRow("10to13 upper letter") << "10to13" << "75041X3450" << "75041X3450";
    QTest::newRow("10to13 dot") << "10to13" << "7504.23450" << "7504.23450";
    QTest::newRow("10to13 lower letter") << "10to13" << "75041x3450" << "75041x3450";
    // publisher prefix: length by the second digit after the group
    QTest::newRow("pub 10, 5") << "pub" << "7530412345" << "5304";
    // The group digit 7 is dropped, with 978 before it if present, and the next digit sets the
    // length: 0 takes two digits, 1 three, 5 four, 7 five and 9 six.
    QTest::newRow("pub 13, 5") << "pub" << "9787530412345" << "5304";
    QTest::newRow("pub 0") << "pub" << "7012345678" << "01";
    QTest::newRow("pub 1") << "pub" << "7112345678" << "112";
    QTest::newRow("pub 7") << "pub" << "7712345678" << "71234";
    QTest::newRow("pub 9") << "pub" << "7912345678" << "912345";
    QTest::newRow("pub 98") << "pub" << "9801234567890" << "0123";
    QTest::newRow("pub trimmed") << "pub" << " 9787530412345 " << "5304";
    // A code that cannot be read gives the text -1, not an empty string.
    QTest::newRow("pub not digit") << "pub" << "7X12345678" << "-1";
    QTest::newRow("pub 13 not digit") << "pub" << "9787X30412345" << "-1";
    QTest::newRow("pub too short") << "pub" << "7" << "-1";
  }
  void bookCodes() {
    QFETCH(QString, fn);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QString got;
    // An fn that matches none of the names falls through to the publisher code, so a misspelt row
    // would test the wrong function.
    if (fn == "13to10") got = Ean13ToIsbn10(in);
    else if (fn == "issn") got = Ean977ToIssn(in);
    else if (fn == "10to13") got = Isbn10ToEan13(in);
    else if (fn == "forms") got = IsbnForms(in).join(',');
    else got = IsbnPublisherCode(in);
    QCOMPARE(got, out);
  }

  void initials_data() {
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("ascii upper-cased, blanks dropped") << QByteArray("ab c-1 ") << QByteArray("ABC-1");
    QTest::newRow("mixed") << ToGbk(QStringLiteral("中国abc 阿")) << QByteArray("ZGABCA");
    QTest::newRow("level-1 bounds") << ToGbk(QStringLiteral("啊八擦")) << QByteArray("ABC");
    // A symbol yields a blank that is kept, whereas an ASCII blank is dropped; each two-byte
    // character thus still has its place in the result.
    QTest::newRow("full-width symbols") << ToGbk(QStringLiteral("中，国（")) << QByteArray("Z G ");
    QTest::newRow("level-2 generated") << QByteArray("\xD8\xA1\xD8\xA2\xF7\xFE") << QByteArray("CJZ");
    // the kept row wins over the generated reading
    QTest::newRow("level-2 kept row") << QByteArray("\xD9\xA4\xF6\xA6") << QByteArray("GL");
    QTest::newRow("level-2 blank") << QByteArray("\xD9\xAA") << QByteArray(" ");
    QTest::newRow("trail below A0 in level 2") << QByteArray("\xD9\x50") << QByteArray(" ");
    QTest::newRow("lead byte F8 and above") << QByteArray("\xF8\xA1") << QByteArray(" ");
    // A lead byte cut off at the end must not read past the string; it still gives one character.
    QTest::newRow("lead byte last, level 1") << QByteArray("x\xB0") << QByteArray("XA");
    QTest::newRow("lead byte last, level 2") << QByteArray("x\xD9") << QByteArray("XT");
    QTest::newRow("lead byte last, symbol") << QByteArray("x\xA3") << QByteArray("X ");
  }
  void initials() {
    QFETCH(QByteArray, gbk);
    QFETCH(QByteArray, out);
    QCOMPARE(GetPYInitials(gbk), out);
  }

  void initialsFromText() {
    QCOMPARE(GetPYInitials(QStringLiteral("  新华 书店 ")), QStringLiteral("XHSD"));
    // a character GBK cannot hold still gives one (blank) character
    QCOMPARE(GetPYInitials(QStringLiteral("书😀店")), QStringLiteral("S D"));
    QCOMPARE(FromGbk(ToGbk(QStringLiteral("新华书店 A1"))), QStringLiteral("新华书店 A1"));
  }

  void rounding_data() {
    QTest::addColumn<QString>("fn");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // 1.15 has no exact binary form and lies just below the half as a double, which would round to
    // 1.1. The expected 1.2 requires decimal arithmetic.
    QTest::newRow("1dec exact half") << "1dec" << "1.15" << "1.2";
    QTest::newRow("1dec 2.25") << "1dec" << "2.25" << "2.3";
    QTest::newRow("1dec -2.25") << "1dec" << "-2.25" << "-2.3";
    QTest::newRow("1dec 3") << "1dec" << "3" << "3";
    QTest::newRow("1dec 2.2499999") << "1dec" << "2.2499999" << "2.2";
    QTest::newRow("1dec 9.96") << "1dec" << "9.96" << "10";
    // A result of zero carries no minus sign.
    QTest::newRow("1dec -0.04") << "1dec" << "-0.04" << "0";
    QTest::newRow("1dec blanks") << "1dec" << " 4.05 " << "4.1";
    QTest::newRow("int 2.5") << "int" << "2.5" << "3";
    QTest::newRow("int -2.5") << "int" << "-2.5" << "-3";
    QTest::newRow("int 2.49") << "int" << "2.49" << "2";
    QTest::newRow("int 1005.5") << "int" << "1005.5" << "1006";
    QTest::newRow("half 12.29") << "half" << "12.29" << "12";
    QTest::newRow("half 12.3") << "half" << "12.3" << "12.5";
    QTest::newRow("half 12.65") << "half" << "12.65" << "12.5";
    // The steps are not the nearest half: 12.7 is closer to 12.5 yet gives 13. A fraction of .29
    // drops, .3 and .65 become .5, and .7 goes up; negative values mirror this.
    QTest::newRow("half 12.7") << "half" << "12.7" << "13";
    QTest::newRow("half -12.7") << "half" << "-12.7" << "-13";
    QTest::newRow("half -12.3") << "half" << "-12.3" << "-12.5";
    QTest::newRow("half whole") << "half" << "12" << "12";
    QTest::newRow("half 12.0") << "half" << "12.0" << "12";
    QTest::newRow("half not a number") << "half" << "abc" << "0";
    QTest::newRow("half -1") << "half" << "-1" << "0";
    QTest::newRow("half -1.0") << "half" << "-1.0" << "0";
    QTest::newRow("half -1.3") << "half" << "-1.3" << "-1.5";
  }
  void rounding() {
    QFETCH(QString, fn);
    QFETCH(QString, in);
    QFETCH(QString, out);
    ScriptedResponder r;
    QString got;
    if (fn == "1dec") got = RoundStrTo1Dec(in);
    else if (fn == "int") got = RoundStrToInt(in);
    else got = RoundToHalf(in).toString();
    QCOMPARE(got, out);
    // No row may raise a message, not even abc, which RoundToHalf quietly turns into 0.
    QCOMPARE(r.count(), 0);
  }

  // Unlike RoundToHalf, these two report bad input and go on with 1; a comma as decimal sign and
  // an empty string both count as bad.
  void badNumberCountsAsOne() {
    ScriptedResponder r;
    QCOMPARE(RoundStrTo1Dec("1,5"), QString("1"));
    QCOMPARE(RoundStrToInt(""), QString("1"));
    QCOMPARE(r.texts, QStringList({"输入的数字不正确!", "输入的数字不正确!"}));
  }

  void roundHalfAway_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<qlonglong>("out");
    // The LL suffix matters: Qt Test requires the value's type to match the column's qlonglong
    // exactly.
    QTest::newRow("2.5") << "2.5" << 3LL;
    QTest::newRow("2.4999") << "2.4999" << 2LL;
    QTest::newRow("-2.5") << "-2.5" << -3LL;
    QTest::newRow("-2.4") << "-2.4" << -2LL;
    QTest::newRow("0") << "0" << 0LL;
    // an amount in cents: 1.005 yuan * 100
    QTest::newRow("100.5") << "100.5" << 101LL;
  }
  void roundHalfAway() {
    QFETCH(QString, in);
    QFETCH(qlonglong, out);
    QCOMPARE(RoundHalfAway(Decimal::fromString(in)), out);
  }

  void layoutHelpers() {
    QString s = "ab";
    AddSpaces(3, s);
    QCOMPARE(s, QString("ab   "));
    // A negative count leaves the string as it was.
    AddSpaces(-2, s);
    QCOMPARE(s, QString("ab   "));
    QCOMPARE(DropFirstChar("*12"), QString("12"));
    QCOMPARE(DropFirstChar(""), QString());
  }
};

// Runs without a GUI application, so no real message box could be shown here.
QTEST_GUILESS_MAIN(TstConversions)
#include "tst_conversions.moc"
