/*
 * Checks the bill arithmetic and the in-memory bill document without a database or a window. The
 * pricing functions are tested first on single values: amounts, typed discounts, packs. Then a
 * BillDocument is filled with small records and driven as a grid would drive it, through setData,
 * appendLine and removeLine, with its totals and line numbers compared after the steps. A document
 * starts in Browse; startNew or beginModify must come before edits, and cancel leads back to
 * Browse. Expected values are compared as text, so the number of decimals counts as well.
 */
#include <QSignalSpy>
#include <QtTest>

#include "documents/BillDocument.h"
#include "documents/BillKinds.h"
#include "documents/BillPricing.h"

using namespace zandor::documents;

namespace {
Decimal D(const char* s) { return Decimal::fromString(QString::fromUtf8(s)); }

// A line of book 1; tests that need another book overwrite BOOK_ID afterwards. Price and discount
// go in as text, so that no binary floating point value comes between the literal and the decimal
// arithmetic.
BillRecord lineOf(const char* price, long long qty, const char* discount) {
  BillRecord r;
  r.setValue("BOOK_ID", 1);
  r.setValue("PRICE", QString::fromUtf8(price));
  r.setValue("NUMBER", qty);
  r.setValue("DISCOUNT", QString::fromUtf8(discount));
  return r;
}

// The sum fields are set to null first so that the header has them: SumLinesToHead fills only
// fields that are present. A field left out here, such as MONEY_SS, stays absent after summing,
// and a test relies on that.
BillRecord newHeader() {
  BillRecord h;
  for (const char* f : {"ORDER_NO", "MONEY_M", "MONEY_S", "MONEY_NO", "BOOK_SUM", "REC_NUM", "CLIENT_ID"})
    h.setValue(QString::fromUtf8(f), QVariant());
  h.setValue("ORDER_NO", "RK_0100001新单");
  return h;
}
}  // namespace

class TstBillDocument : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void kindTable() {
    // every kind with a window is present; kinds without one are not
    QCOMPARE(billKinds(), (QList<int>{0, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14}));
    for (int k : {1, 4, 10}) QVERIFY(!findBillKind(k));
    const auto& in = billKind(14);
    QCOMPARE(in.windowClass, QString("TINV_BillInFrm"));
    QCOMPARE(in.masterTable, QString("PUR_LOADMASTER"));
    QCOMPARE(in.ctype, QString("O"));
    QCOMPARE(in.prefix, QString("RK_"));
    QCOMPARE(in.emptyPartyMsg, QString("供应商不可为空"));
    QCOMPARE(in.logName, QString("入库单"));
    QCOMPARE(in.fixedMode, QString("其它"));
    // An empty accountType goes with a bill that gets no statement number. The flag negativeQty
    // marks the kinds whose typed quantities are stored with a minus sign.
    QVERIFY(in.hasPacks && !in.negativeQty && in.accountType.isEmpty());
    for (int k : {2, 6, 9}) QVERIFY(billKind(k).negativeQty);
    QCOMPARE(billKind(0).accountType, QString("PROVIDE"));
    QCOMPARE(billKind(6).accountType, QString("CLIENT"));
    QCOMPARE(billKind(8).emptyPartyMsg, QString("会员不可为空"));
    QCOMPARE(billKind(9).finderCaller, QString());
    QCOMPARE(billKind(12).modeDictName, QString("EXCH_CLASS"));
    QVERIFY(kindFilter(billKind(3)).sql.isEmpty());
    QCOMPARE(kindFilter(billKind(6)).params, QVariantList{"R"});
  }

  // The list amount stays unrounded (0.9999 remains 0.9999), while the net amount is rounded once,
  // to cents, from the exact product. 12.50 x 3 x 0.333 = 12.4875 gives 12.49. A tie goes away
  // from zero: 0.05 x -1 x 0.5 = -0.025 gives -0.03. Rounding 0.0049995 to four places first would
  // make it 0.005 and then 0.01, so an intermediate rounding step breaks that row.
  void amounts_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<qlonglong>("qty");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("net");
    QTest::newRow("plain") << "12.50" << 3LL << "0.7" << "37.5" << "26.25";
    QTest::newRow("half away") << "12.50" << 3LL << "0.333" << "37.5" << "12.49";
    QTest::newRow("return") << "12.50" << -3LL << "0.7" << "-37.5" << "-26.25";
    QTest::newRow("negative half") << "0.05" << -1LL << "0.5" << "-0.05" << "-0.03";
    // exact product 0.0049995 must not be rounded twice to 0.01
    QTest::newRow("no double rounding") << "0.9999" << 1LL << "0.005" << "0.9999" << "0";
    // far beyond a 32-bit count of hundredths
    QTest::newRow("large") << "99999.99" << 100000LL << "0.9999" << "9999999000" << "9998999000.1";
  }
  void amounts() {
    QFETCH(QString, price);
    QFETCH(qlonglong, qty);
    QFETCH(QString, discount);
    QFETCH(QString, list);
    QFETCH(QString, net);
    const Decimal p = Decimal::fromString(price), d = Decimal::fromString(discount);
    QCOMPARE(listAmount(p, qty).toString(), list);
    QCOMPARE(netAmount(p, qty, d).toString(), net);
  }

  // The rows fix where a typed number changes meaning. Up to and including 10 it is taken as a
  // factor, above 10 as a percentage, and the result may not exceed 10. So 75 becomes 0.75 and
  // 1000 becomes exactly 10, while 1000.5 would be 10.005 and is refused.
  void discounts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stored");
    QTest::newRow("fraction") << "0.65" << true << "0.65";
    QTest::newRow("percent") << "75" << true << "0.75";
    QTest::newRow("ten stays") << "10" << true << "10";
    QTest::newRow("above list") << "1.2" << true << "1.2";
    QTest::newRow("1000 percent") << "1000" << true << "10";
    QTest::newRow("too high") << "1000.5" << false << "";
    QTest::newRow("negative") << "-0.5" << false << "";
  }
  void discounts() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, stored);
    const DiscountInput r = normalizeDiscount(Decimal::fromString(typed));
    QCOMPARE(r.ok, ok);
    // A refused input has no value to rely on, so only its error text is compared.
    if (ok) QCOMPARE(r.value.toString(), stored);
    else QCOMPARE(r.error, QString::fromUtf8(kDiscountRangeMsg));
  }

  // The discount is net price divided by list price, kept to four places: 1 / 3 gives 0.3333. A
  // list price of zero returns false instead of dividing. Packs split a quantity by pack size, 25
  // copies at 10 a pack being 2 packs and 5 loose; a pack size of zero gives an empty text.
  void priceToDiscountAndPacks() {
    Decimal d;
    QVERIFY(priceToDiscount(D("7.5"), D("10"), &d));
    QCOMPARE(d.toString(), QString("0.75"));
    QVERIFY(priceToDiscount(D("1"), D("3"), &d));
    QCOMPARE(d.toString(), QString("0.3333"));
    QVERIFY(!priceToDiscount(D("1"), D("0"), &d));
    QCOMPARE(packText(25, 10), QString("2+5(10)"));
    QCOMPARE(packText(25, 0), QString());
    QCOMPARE(volumes(25, 3), 75);
  }

  void documentLinesAndTotals() {
    BillDocument doc(14);
    doc.setStoredLineFields({"ORDER_NO", "SEQ_NO", "FINT4", "BOOK_ID", "NUMBER", "PRICE", "DISCOUNT"});
    // The order here sets the column numbers used in index() below: 0 FINT4, 1 NUMBER, 2 DISCOUNT,
    // 4 MONEY_S. Inserting a column shifts them.
    doc.setColumns({{"FINT4", "序号", false}, {"NUMBER", "数量", true}, {"DISCOUNT", "折扣", true},
                    {"MONEY_M", "码洋", false}, {"MONEY_S", "实洋", false}, {"CALPACK", "件数+零头", false}});
    doc.startNew(newHeader());
    QCOMPARE(doc.state(), EditState::Insert);
    BillRecord a = lineOf("12.50", 25, "0.7");
    // PACK and LIB_HIGH are not among the stored line fields, yet the line keeps them, since
    // CALPACK and CSPACK are worked out from them.
    a.setValue("PACK", 10);
    a.setValue("LIB_HIGH", 3);
    QCOMPARE(doc.appendLine(a), 0);
    QCOMPARE(doc.appendLine(lineOf("10", 2, "0.333")), 1);
    QCOMPARE(doc.lineValue(1, "SEQ_NO").toInt(), 2);
    QCOMPARE(doc.lineValue(1, "ORDER_NO").toString(), QString("RK_0100001新单"));
    QCOMPARE(doc.lineValue(0, "CALPACK").toString(), QString("2+5(10)"));
    QCOMPARE(doc.lineValue(0, "CSPACK").toLongLong(), 75);

    // a discount typed as a percentage through the grid
    QVERIFY(doc.setData(doc.index(1, 2), "85"));
    QCOMPARE(doc.lineValue(1, "DISCOUNT").toString(), QString("0.85"));
    // 10 x 2 x 0.85 = 17, shown in the grid with two decimals.
    QCOMPARE(doc.data(doc.index(1, 4)).toString(), QString("17.00"));
    // a discount beyond the ceiling is refused and the line is unchanged
    QSignalSpy refused(&doc, &BillDocument::entryRefused);
    // Read as a percentage, 5000 would be a factor of 50, above the limit of 10.
    QVERIFY(!doc.setData(doc.index(1, 2), "5000"));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(doc.lineValue(1, "DISCOUNT").toString(), QString("0.85"));
    QVERIFY(!doc.setData(doc.index(1, 1), "abc"));
    QVERIFY(!doc.setData(doc.index(1, 0), "9"));  // read-only column

    const BillTotals t = doc.totals();
    // 12.50 x 25 = 312.5 plus 10 x 2 = 20. The list sum uses the price alone, so the discount
    // changed above does not touch it.
    QCOMPARE(t.listSum.toString(), QString("332.5"));
    QCOMPARE(t.netSum.toString(), QString("235.75"));  // 218.75 + 17.00
    QCOMPARE(t.qty, 27);
    QCOMPARE(t.lineCount, 2);
    QCOMPARE(t.volumes, 75);  // a line without LIB_HIGH counts no volumes
    doc.SumLinesToHead();
    QCOMPARE(doc.header().str("MONEY_S"), QString("235.75"));
    QCOMPARE(doc.header().toInt("REC_NUM"), 2);
    QCOMPARE(doc.header().toInt("BOOK_SUM"), 27);
    QVERIFY(!doc.header().has("MONEY_SS"));  // only fields the header has

    // typed net price becomes a discount of the catalogue price
    QVERIFY(doc.applyTypedPrice(1, D("7.5"), D("10")));
    // 7.5 / 10 = 0.75. The typed price itself is not stored; PRICE stays the catalogue price.
    QCOMPARE(doc.lineValue(1, "DISCOUNT").toString(), QString("0.75"));
    QCOMPARE(doc.lineValue(1, "PRICE").toString(), QString("10"));
  }

  // The totals are kept as lines change; after every kind of change they
  // must equal the sums over the lines as they now are.
  void keptTotalsFollowEveryChange() {
    // Kind 14 keeps quantities as typed, 9 and 2 are kinds with negative quantities, so both ways
    // of keeping sums are covered.
    for (int kind : {14, 9, 2}) {
      BillDocument doc(kind);
      doc.setStoredLineFields({"ORDER_NO", "SEQ_NO", "BOOK_ID", "NUMBER", "PRICE", "DISCOUNT", "MONEY_SS"});
      doc.setColumns({{"NUMBER", "数量", true}, {"DISCOUNT", "折扣", true}, {"PRICE", "定价", true}});
      // Compares the running totals with a fresh sum over the lines. The check macros return only
      // from this lambda, so after a failure the steps that follow still run; the step name in the
      // message tells which change went wrong.
      auto same = [&](const char* step) {
        const BillTotals kept = doc.totals(), summed = doc.totalsOf(doc.lines());
        const QString at = QStringLiteral("kind %1, %2").arg(kind).arg(QString::fromUtf8(step));
        QVERIFY2(kept.listSum == summed.listSum && kept.netSum == summed.netSum && kept.qty == summed.qty &&
                     kept.lineCount == summed.lineCount && kept.volumes == summed.volumes &&
                     kept.feeSum == summed.feeSum && kept.avgDiscount == summed.avgDiscount,
                 qPrintable(at));
        // the book a new line finds already on the bill
        for (long long book : {1LL, 2LL, 3LL}) {
          int first = -1;
          for (int r = 0; r < doc.lineCount() && first < 0; ++r)
            if (doc.lineValue(r, "BOOK_ID").toLongLong() == book) first = r;
          // Book 3 is not put on the bill, so it covers the answer -1 for a book that is missing.
          QVERIFY2(doc.lineOfBook(book) == first, qPrintable(at + QStringLiteral(", book %1").arg(book)));
        }
      };
      BillRecord h = newHeader();
      h.setValue("ORDER_NO", "0100001");
      BillRecord saved = lineOf("20", 4, "0.6");
      saved.setValue("LIB_HIGH", 2);
      saved.setValue("MONEY_SS", "1.5");
      BillRecord second = lineOf("8", 1, "0.9");
      second.setValue("BOOK_ID", 2);
      doc.load(h, {saved, second});
      same("loaded");
      doc.beginModify(2);
      BillRecord added = lineOf("12.50", 25, "0.7");
      added.setValue("BOOK_ID", 2);
      added.setValue("LIB_HIGH", 3);
      added.setValue("MONEY_SS", "2");
      doc.appendLine(added);
      same("line added");
      // Columns are 0 NUMBER, 1 DISCOUNT and 2 PRICE; each of the three editable values is changed
      // on a different row.
      QVERIFY(doc.setData(doc.index(2, 0), "30"));
      QVERIFY(doc.setData(doc.index(0, 1), "85"));
      QVERIFY(doc.setData(doc.index(1, 2), "9.9"));
      same("values typed");
      QVERIFY(!doc.setData(doc.index(1, 1), "5000"));
      same("value refused");
      QVERIFY(doc.applyTypedPrice(2, D("7.5"), D("10")));
      same("price typed");
      doc.removeLine(0);
      same("line removed");
      // Both remaining rows are book 2. After the first goes, the lookup must point to the other
      // one, now row 0, rather than forget the book.
      doc.removeLine(0);
      same("first of two lines of a book removed");
      doc.cancel();
      same("cancelled");
      QCOMPARE(doc.totals().lineCount, 2);
    }
  }

  void modifyKeepsEverythingUntilCancel() {
    BillDocument doc(2);
    doc.setStoredLineFields({"ORDER_NO", "SEQ_NO", "FINT4", "BOOK_ID", "NUMBER", "PRICE", "DISCOUNT"});
    doc.setColumns({{"NUMBER", "数量", true}});
    BillRecord h = newHeader();
    h.setValue("ORDER_NO", "0100001");
    QList<BillRecord> lines;
    for (int i = 1; i <= 3; ++i) {
      BillRecord l = lineOf("10", -i, "0.5");
      l.setValue("ORDER_NO", "0100001");
      l.setValue("SEQ_NO", i);
      lines << l;
    }
    doc.load(h, lines);
    QCOMPARE(doc.state(), EditState::Browse);
    QVERIFY(!doc.setData(doc.index(0, 0), "7"));  // read-only while browsing

    // The argument is the highest line number in use. Removing a line moves the counter from 3 to
    // 4, so the line appended below gets 5, and the number of the deleted line is not given out
    // again within this edit.
    doc.beginModify(3);
    QVERIFY(doc.setData(doc.index(0, 0), "7"));
    doc.removeLine(2);
    QCOMPARE(doc.deletedLines().size(), 1);
    QCOMPARE(doc.deletedLines().first().toInt("SEQ_NO"), 3);
    // a deleted line advances the line counter as well
    QCOMPARE(doc.lineCount(), 2);
    doc.appendLine(lineOf("5", 1, "1"));
    QCOMPARE(doc.lineValue(2, "SEQ_NO").toInt(), 5);
    QVERIFY(doc.isDirty());

    doc.cancel();
    QCOMPARE(doc.state(), EditState::Browse);
    QCOMPARE(doc.lineCount(), 3);
    QCOMPARE(doc.lineValue(0, "NUMBER").toLongLong(), -1);
    QVERIFY(doc.deletedLines().isEmpty());
    QVERIFY(!doc.isDirty());
  }

  // A new bill has no loaded state to return to, so cancel empties lines and header alike.
  void cancelOfNewBillLeavesEmptyHeader() {
    BillDocument doc(14);
    doc.startNew(newHeader());
    doc.appendLine(lineOf("1", 1, "1"));
    doc.cancel();
    QCOMPARE(doc.lineCount(), 0);
    QVERIFY(doc.header().isEmpty());
    QCOMPARE(doc.state(), EditState::Browse);
  }
};

// A core application without GUI is enough, since the document is used here as a plain model with
// no view.
QTEST_GUILESS_MAIN(TstBillDocument)
#include "tst_billdocument.moc"
