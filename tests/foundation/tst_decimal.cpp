/*
 * Checks decimal numbers from text to text and in arithmetic. Values keep six decimal places, ties
 * round away from zero, and text that is no plain number is reported through the ok flag.
 */
#include <QtTest>

#include "foundation/Decimal.h"

class TstDecimal : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void parseAndFormat_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("shortest");
    QTest::addColumn<QString>("two");
    QTest::newRow("int") << "12" << "12" << "12.00";
    QTest::newRow("frac") << "0.65" << "0.65" << "0.65";
    QTest::newRow("neg") << "-3.5" << "-3.5" << "-3.50";
    QTest::newRow("half up") << "1.125" << "1.125" << "1.13";
    QTest::newRow("half away neg") << "-1.125" << "-1.125" << "-1.13";
    // The double nearest to 1.005 lies just below it and would round to 1.00.
    QTest::newRow("float trap") << "1.005" << "1.005" << "1.01";
    QTest::newRow("7 places rounds") << "0.1234565" << "0.123457" << "0.12";
    QTest::newRow("plus sign") << "+7" << "7" << "7.00";
  }
  void parseAndFormat() {
    QFETCH(QString, in);
    QFETCH(QString, shortest);
    QFETCH(QString, two);
    bool ok = false;
    const Decimal d = Decimal::fromString(in, &ok);
    QVERIFY(ok);
    QCOMPARE(d.toString(), shortest);
    QCOMPARE(d.toString(2), two);
  }
  void badText() {
    for (const char* s : {"", "abc", "1.2.3", "1e5", "--1", "."}) {
      // Starts as true, so the test fails if the parser leaves the flag alone.
      bool ok = true;
      Decimal::fromString(QString::fromLatin1(s), &ok);
      QVERIFY2(!ok, s);
    }
  }
  void arithmetic() {
    // price x quantity x discount, rounded to cents half away from zero
    const Decimal price = Decimal::fromString("23.5");
    const Decimal disc = Decimal::fromString("0.65");
    // 23.5 x 3 = 70.5, and 70.5 x 0.65 = 45.825, a tie that goes up.
    QCOMPARE((price * 3 * disc).rounded(2).toString(2), QString("45.83"));  // 45.825
    QCOMPARE((Decimal::fromString("-0.005")).rounded(2).toString(2), QString("-0.01"));
    QCOMPARE((Decimal(10) / 3).toString(), QString("3.333333"));
    // The double 1.15 is slightly less than 1.15; settling on six places first restores the tie.
    QCOMPARE(Decimal::fromDouble(1.15).rounded(1).toString(), QString("1.2"));
    // large amounts do not overflow
    const Decimal big = Decimal::fromString("999999999.99");
    QCOMPARE((big * 1000).toString(2), QString("999999999990.00"));
    QVERIFY(Decimal(1) > Decimal::fromString("0.999999"));
  }
};

QTEST_APPLESS_MAIN(TstDecimal)
#include "tst_decimal.moc"
