// The sales bill's rules that need no database: credit test, reservations
// and how much of a book a bill still takes from stock.
#include <QtTest>

#include "sales/SellRules.h"

using namespace zandor::sales;
using namespace zandor::documents;

namespace {
Decimal D(const char* s) { return Decimal::fromString(QString::fromLatin1(s)); }
BillRecord line(long long book, long long qty) {
  BillRecord r;
  r.setValue("BOOK_ID", book);
  r.setValue("NUMBER", qty);
  return r;
}
}  // namespace

class TstSellRules : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void credit_data() {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("owed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("exceeded");
    QTest::newRow("no limit") << "0" << "99999" << "0" << "500" << false;
    QTest::newRow("equal passes") << "1000" << "900" << "0" << "100" << false;
    QTest::newRow("one fen over") << "1000" << "900" << "0" << "100.01" << true;
    QTest::newRow("negative limit is a limit") << "-10" << "0" << "0" << "1" << true;
    // a modified bill of 500 lowered to 550-500: it is in the 900 owed once
    QTest::newRow("edited bill counted once") << "1000" << "900" << "500" << "550" << false;
    QTest::newRow("edited bill raised over") << "1000" << "900" << "500" << "600.01" << true;
  }
  void credit() {
    QFETCH(QString, limit);
    QFETCH(QString, owed);
    QFETCH(QString, saved);
    QFETCH(QString, share);
    QFETCH(bool, exceeded);
    ClientAccount a;
    a.creditLimit = Decimal::fromString(limit);
    a.owed = Decimal::fromString(owed);
    QCOMPARE(creditExceeded(a, Decimal::fromString(saved), Decimal::fromString(share)), exceeded);
    QCOMPARE(billShare(D("100"), D("0.01"), D("20")), D("80.01"));
  }

  void reservations_data() {
    QTest::addColumn<QString>("reserved");
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("others");
    QTest::newRow("listed") << "*001*017" << "017" << false;
    QTest::newRow("not listed") << "*001*017" << "02" << true;
    QTest::newRow("empty") << "" << "02" << false;
    QTest::newRow("only stars") << "**" << "02" << false;
    QTest::newRow("prefix of a code is another client") << "*017" << "01" << true;
    QTest::newRow("case and blanks") << "* abc *017" << "ABC" << false;
  }
  void reservations() {
    QFETCH(QString, reserved);
    QFETCH(QString, client);
    QFETCH(bool, others);
    QCOMPARE(reservedForOthers(reserved, client), others);
  }

  void stockIncreaseCountsTheWholeBill() {
    BillDocument doc(5);
    doc.setStoredLineFields({"BOOK_ID", "NUMBER", "SEQ_NO"});
    BillRecord h;
    h.setValue("LIB_NO", 1);
    doc.startNew(h);
    doc.appendLine(line(7, 4));
    doc.appendLine(line(8, 1));
    doc.appendLine(line(7, 0));
    // a new bill took nothing yet: both lines of book 7 count
    QCOMPARE(stockIncrease(doc, 7, 2, 4), 8LL);
    QCOMPARE(stockIncrease(doc, 7, -1, 0), 4LL);

    // a saved bill took its loaded lines already
    doc.load(h, {line(7, 5), line(8, 1)});
    doc.beginModify(2);
    QCOMPARE(stockIncrease(doc, 7, 0, 7), 2LL);
    doc.removeLine(1);
    doc.appendLine(line(8, 3));
    QCOMPARE(stockIncrease(doc, 8, -1, 0), 2LL);
    // another warehouse: nothing of it was taken there
    doc.setHeaderValue("LIB_NO", 2);
    QCOMPARE(stockIncrease(doc, 7, 0, 7), 7LL);
    doc.setHeaderValue("LIB_NO", 1);
    // the kept quantities follow every change of the lines
    QVERIFY(doc.setLineValue(0, "NUMBER", 6));
    doc.appendLine(line(7, 2));
    QCOMPARE(stockIncrease(doc, 7, -1, 0), 3LL);
    QCOMPARE(stockIncrease(doc, 7, 2, 5), 6LL);
    QVERIFY(doc.setLineValue(2, "BOOK_ID", 8));
    QCOMPARE(stockIncrease(doc, 7, -1, 0), 1LL);
    QCOMPARE(stockIncrease(doc, 8, -1, 0), 4LL);
    doc.removeLine(0);
    QCOMPARE(stockIncrease(doc, 7, -1, 0), -5LL);
  }
};

QTEST_GUILESS_MAIN(TstSellRules)
#include "tst_sellrules.moc"
