// The catalogue's database rules: table defaults and keys, the first stock
// row of a new book, the price push into old bills, the stock-row helpers,
// the main-supplier recomputation, the renumbering of a book id and the
// short terms of titles and initials.
#include <QtTest>

#include "documents/BookLookup.h"
#include "documents/LineEntry.h"
#include "masterdata/BookRules.h"
#include "tests/masterdata/StandInTables.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;

class TstBookRules : public DatabaseTestBase {
  Q_OBJECT

  void addBook(int id, const QVariant& inPrice = QVariant(), const QString& store = "01") {
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, IN_PRICE, STORE_NO) "
                      "values (?, ?, ?, 20, ?, ?)",
                      {id, QString("978%1").arg(id), QString("书%1").arg(id), inPrice, store}));
  }
  int count(const QString& sql, const QVariantList& params = {}) { return db_->scalar(sql, params).toInt(); }
  QString text(const QString& sql, const QVariantList& params = {}) { return db_->scalar(sql, params).toString(); }

 private Q_SLOTS:
  void init() {
    openDatabase();
    QVERIFY(db_->exec(standInTablesSql()));
  }
  void cleanup() { closeDatabase(); }

  // What the book window sets on a new book and before every save, without
  // the window.
  void newBookValuesAndDerivedFields() {
    const QDateTime now(QDate(2026, 12, 5), QTime(10, 30));
    const QVariantMap d = zandor::masterdata::newBookDefaults("张三", now);
    QCOMPARE(d.value("operator_name").toString(), QString("张三"));
    QCOMPARE(d.value("build_time").toDateTime(), now);
    QCOMPARE(d.value("publish_date").toDateTime(), QDateTime(QDate(2026, 6, 8), QTime(0, 0)));
    QCOMPARE(d.value("in_price").toString(), QString("0.65"));
    QCOMPARE(d.value("goods_class").toString(), QString("图书"));
    QCOMPARE(d.value("isbn_class").toString(), QString("0.不区分"));
    QCOMPARE(d.value("pack").toInt(), 1);
    QCOMPARE(d.value("lib_high").toInt(), 1);
    for (const QString& k : d.keys()) QCOMPARE(k, k.toLower());

    QCOMPARE(zandor::masterdata::newBookTitle(" 红楼梦 ", " 九成新 "), QString("红楼梦(九成新)"));
    QCOMPARE(zandor::masterdata::newBookTitle(" 红楼梦 ", " "), QString("红楼梦"));

    QVariantMap rec = {{"book_name", " 红楼梦 "}, {"isbn", " 9787020002207 "}, {"isbn_class", " i247 "},
                       {"sts", "1"}, {"price", "20"}};
    zandor::masterdata::deriveBookFields(rec, "02");
    QCOMPARE(rec.value("book_name").toString(), QString("红楼梦"));
    QCOMPARE(rec.value("isbn").toString(), QString("9787020002207"));
    QCOMPARE(rec.value("isbn_class").toString(), QString("I247"));
    QCOMPARE(rec.value("name_jp").toString(), QString("HLM"));
    QCOMPARE(rec.value("store_no").toString(), QString("02"));
    QCOMPARE(rec.value("sts").toString(), QString("0"));
    QCOMPARE(rec.value("price").toString(), QString("20"));
  }

  void defaultsAndKeys() {
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, BOOK_NAME) values (1, 'x')"));
    QCOMPARE(text("select concat_ws('|', ALLOWUSE, ISMAINBOOK, LIB_HIGH, PACK, FST_LIB, LIB_LOW, GOODS_CLASS, "
                  "BUSI_CLASS, PUBLISH, ISBN_CLASS, BOOK_SIZE, BOOK_SET) from BAS_BOOKINFO where BOOK_ID = 1"),
             QString("1|0|1|1|0|0|图书|1不区分|1不区分|0.不区分|32开|平装"));
    QVERIFY(!db_->scalar("select BUILD_TIME from BAS_BOOKINFO where BOOK_ID = 1").isNull());
    // same id twice is refused; the same ISBN on two books is allowed
    QVERIFY(!db_->exec("insert into BAS_BOOKINFO (BOOK_ID) values (1)"));
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN) values (2, '9787'), (3, '9787')"));
    // a sub-barcode needs its book and goes with it
    QVERIFY(!db_->exec("insert into BAS_BARCODE (BOOK_ID, BARCODE) values (99, 'X')"));
    QVERIFY(db_->exec("insert into BAS_BARCODE (BOOK_ID, BARCODE) values (2, 'B2'), (2, 'B2b')"));
    QVERIFY(db_->exec("delete from BAS_BOOKINFO where BOOK_ID = 2"));
    QCOMPARE(count("select count(*) from BAS_BARCODE"), 0);
  }

  void newBookIdsFollowTheCounter() {
    QVERIFY(db_->exec("update PUB_MAXID set MAX_ID = 41 where CTYPE = 'BOOKINFO'"));
    QCOMPARE(count("select zandor_new_book_id()"), 42);
    QCOMPARE(count("select zandor_new_book_id()"), 43);
    QCOMPARE(count("select MAX_ID from PUB_MAXID where CTYPE = 'BOOKINFO'"), 43);
  }

  void firstStockRow() {
    addBook(1);                       // no purchase discount
    addBook(2, 0.7);
    QVERIFY(db_->exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT) values (3, 1, '01', 5, 0.5)"));
    addBook(3, 0.6);                  // its warehouse-1 row exists already
    QCOMPARE(text("select concat_ws('|', LIB, LIB_NO, STORE_NO, DISCOUNT, STS, TRANS_FLAG, LIB_CHECK) "
                  "from INV_LIBUP where BOOK_ID = 1"), QString("0|1|01|0.6500|0|0|0"));
    QVERIFY(!db_->scalar("select STS_TIME from INV_LIBUP where BOOK_ID = 1").isNull());
    QCOMPARE(text("select DISCOUNT from INV_LIBUP where BOOK_ID = 2"), QString("0.7000"));
    QCOMPARE(text("select concat_ws('|', count(*), min(LIB), min(DISCOUNT)) from INV_LIBUP where BOOK_ID = 3"),
             QString("1|5|0.5000"));

    // many books in one statement: every one gets its row
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, STORE_NO) select g, '02' from generate_series(10, 19) g"));
    QCOMPARE(count("select count(*) from INV_LIBUP where BOOK_ID between 10 and 19 and STORE_NO = '02'"), 10);

    // switched off by name for this session only
    QVERIFY(db_->exec("select zandor_disable_trigger('TRIG_INVLIB_BI1')"));
    addBook(20);
    QVERIFY(db_->exec("select en_tr()"));
    addBook(21);
    QCOMPARE(count("select count(*) from INV_LIBUP where BOOK_ID in (20, 21)"), 1);
  }

  // A catalogue received from site 1 at site 2 (shop 02): every book gets
  // its first stock row, flagged as received, the one of site 1's shop
  // without a time of this site's. The stock a rule would then write to the
  // sending shop's warehouse (01, warehouse 1) is left to that shop's own
  // rows, new or kept; an empty row, another warehouse and the exchange's
  // own statement are written.
  void firstStockRowsOfAReceivedCatalogue() {
    QVERIFY(db_->exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', '20000000') "
                      "on conflict (KEY1) do update set VALUE1 = excluded.VALUE1"));
    QVERIFY(db_->exec("insert into BAS_DEPARTMENT (STORE_NO, STORE_NAME) values ('02', '二店') on conflict do nothing"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false), set_config('zandor.exchange_shop', '01', false), "
                      "set_config('zandor.exchange_lib', '1', false)"));
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, STORE_NO) values (31, '01'), (32, '02')"));
    QCOMPARE(text("select string_agg(concat_ws('|', BOOK_ID, STORE_NO, LIB_NO, LIB, TRANFLAG, LASTUPTIME is null), ',' "
                  "order by BOOK_ID) from INV_LIBUP"),
             QString("31|01|1|0|1|t,32|02|1|0|1|f"));

    QVERIFY(db_->exec("create temp table zz_moves (BOOK_ID integer, LIB_NO smallint, STORE_NO varchar, LIB integer)"));
    QVERIFY(db_->exec("create function pg_temp.zz_move() returns trigger language plpgsql as $$ begin "
                      "insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB) select BOOK_ID, LIB_NO, STORE_NO, LIB from moved "
                      "on conflict (BOOK_ID, LIB_NO, STORE_NO) do update set LIB = INV_LIBUP.LIB + excluded.LIB; "
                      "return null; end $$"));
    QVERIFY(db_->exec("create trigger zz_move after insert on zz_moves referencing new table as moved "
                      "for each statement execute function pg_temp.zz_move()"));
    QVERIFY(db_->exec("insert into zz_moves values (33, 1, '01', 5), (33, 2, '01', 4), (34, 1, '01', 0), (31, 1, '01', 3)"));
    QVERIFY(db_->exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB) values (35, 1, '01', 5)"));
    QVERIFY(db_->exec("insert into zz_moves values (35, 1, '01', 2), (33, 2, '01', 1)"));
    QCOMPARE(text("select string_agg(concat_ws('|', BOOK_ID, STORE_NO, LIB_NO, LIB), ',' order by BOOK_ID, LIB_NO) "
                  "from INV_LIBUP where BOOK_ID <> 32"),
             QString("31|01|1|0,33|01|2|5,34|01|1|0,35|01|1|5"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', '', false)"));
  }

  void pricePushIntoBills_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("master");   // empty: no header is recomputed
    QTest::newRow("1 sales") << 1 << "SAL_SELLDETAIL" << "SAL_SELLMASTER";
    QTest::newRow("2 customer orders") << 2 << "SAL_ORDERDETAIL" << "SAL_ORDERMASTER";
    QTest::newRow("3 rental") << 3 << "SAL_HIREDETAIL" << "";
    QTest::newRow("4 receipts") << 4 << "PUR_LOADDETAIL" << "PUR_LOADMASTER";
    QTest::newRow("5 purchase orders") << 5 << "PUR_ORDERDETAIL" << "PUR_ORDERMASTER";
    QTest::newRow("6 transfers") << 6 << "INV_EXCHDETAIL" << "INV_EXCHMASTER";
    QTest::newRow("7 count sheets") << 7 << "INV_CHECKDETAIL1" << "";
  }
  void pricePushIntoBills() {
    QFETCH(int, n);
    QFETCH(QString, detail);
    QFETCH(QString, master);
    addBook(1);
    addBook(2);
    QVERIFY(db_->exec("select dis_tr()"));   // the stock triggers of the lines are not under test
    const QString header = master.isEmpty() ? (n == 3 ? "SAL_HIREMASTER" : "INV_CHECK") : master;
    // bill A holds book 1 on two lines and book 2 once; bill B holds only book 2
    QVERIFY(db_->exec(QString("insert into %1 (ORDER_NO, MONEY_M, MONEY_S, BOOK_SUM, REC_NUM) "
                              "values ('A', 1, 1, 1, 1), ('B', 1, 1, 1, 1)").arg(header)));
    // the rental lines: rentals whose copies are still out
    if (n == 3) QVERIFY(db_->exec("update SAL_HIREMASTER set CTYPE = 'L'"));
    QVERIFY(db_->exec(QString("insert into %1 (ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT) values "
                              "('A', 1, 3, 20, 0.7), ('A', 1, -1, 20, 0.01), ('A', 2, 2, 10, 0.5), "
                              "('B', 2, 1, 10, 1)").arg(detail)));
    QVERIFY(db_->exec(QString("select UPPRICE%1(12.5, 1, '001')").arg(n)));

    QCOMPARE(text(QString("select string_agg(PRICE::text, ',' order by BOOK_ID, NUMBER) from %1").arg(detail)),
             QString("12.5000,12.5000,10.0000,10.0000"));
    const QString totals = text(QString("select concat_ws('|', MONEY_M, MONEY_S, BOOK_SUM, REC_NUM) from %1 "
                                        "where ORDER_NO = ?").arg(header), {"A"});
    if (master.isEmpty()) {
      QCOMPARE(totals, QString("1.00|1.00|1|1"));
    } else {
      // list 37.5 - 12.5 + 20; net 26.25 + (-0.125 rounded away from zero to -0.13) + 10,
      // each line rounded before the sum (the sum rounded once would give 36.13)
      QCOMPARE(totals, QString("45.00|36.12|4|3"));
    }
    // a bill without the book keeps its totals
    QCOMPARE(text(QString("select concat_ws('|', MONEY_M, REC_NUM) from %1 where ORDER_NO = 'B'").arg(header)),
             QString("1.00|1"));
    // a book on no line changes nothing
    QVERIFY(db_->exec(QString("select UPPRICE%1(99, 777, '001')").arg(n)));
    QCOMPARE(count(QString("select count(*) from %1 where PRICE = 99").arg(detail)), 0);
  }

  void billTotalsOnlyForKnownHeaders() {
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, MONEY_M) values ('E', 5)"));
    QVERIFY(db_->exec("select UPTABMASTER('SAL_SELLMASTER', 'E')"));   // no lines: zero totals
    QCOMPARE(text("select concat_ws('|', MONEY_M, MONEY_S, BOOK_SUM, REC_NUM) from SAL_SELLMASTER"),
             QString("0.00|0.00|0|0"));
    QVERIFY(db_->exec("select UPTABMASTER('BAS_BOOKINFO; drop table BAS_BARCODE', 'E')"));
    QVERIFY(!db_->scalar("select to_regclass('bas_barcode')").isNull());
  }

  void mainSupplierFromReceipts() {
    addBook(1);
    addBook(2);
    QVERIFY(db_->exec("update BAS_BOOKINFO set CLIENT_ID = 'OLD'"));
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CLIENT_ID) values ('R1', '007'), ('R2', '003')"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT) "
                      "values ('R1', 1, 1, 20, 0.6), ('R2', 1, 1, 20, 0.6)"));
    QVERIFY(db_->exec("select REGET_CLIENTID('1'), REGET_CLIENTID('2'), REGET_CLIENTID('')"));
    QCOMPARE(text("select string_agg(CLIENT_ID, ',' order by BOOK_ID) from BAS_BOOKINFO"), QString("003,OLD"));
  }

  void stockRowHelpers() {
    addBook(1, 0.6);                  // warehouse 1 of shop 01 at 0.6
    QVERIFY(db_->exec("insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (2, '二仓', '01'), (3, '三仓', '01')"));
    QVERIFY(db_->exec("select INS_INVLIBUPEW('1', '01', '2')"));
    QVERIFY(db_->exec("select INS_INVLIBUPEW('1', '01', '2')"));     // twice adds one row
    QVERIFY(db_->exec("select INS_INVLIBUP1('1', '02', '1')"));
    QCOMPARE(text("select string_agg(concat_ws(':', STORE_NO, LIB_NO, LIB, DISCOUNT, LIB_POSITION), ',' "
                  "order by STORE_NO, LIB_NO) from INV_LIBUP where BOOK_ID = 1"),
             QString("01:1:0:0.6000,01:2:0:0.6500:0,02:1:0:0.6000:0"));
    // every warehouse the book lacks in shop 03, at its lowest cost discount
    QVERIFY(db_->exec("select INS_INVLIBUP('1', '03')"));
    QCOMPARE(text("select string_agg(LIB_NO || ':' || DISCOUNT, ',' order by LIB_NO) from INV_LIBUP "
                  "where BOOK_ID = 1 and STORE_NO = '03'"), QString("1:0.6000,2:0.6000,3:0.6000"));
    // a book whose stock discounts are 0 gets 0.65
    QVERIFY(db_->exec("select dis_tr()"));
    addBook(2);
    QVERIFY(db_->exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, DISCOUNT) values (2, 1, '01', 0)"));
    QVERIFY(db_->exec("select INS_INVLIBUP1('2', '01', '3')"));
    QCOMPARE(text("select DISCOUNT from INV_LIBUP where BOOK_ID = 2 and LIB_NO = 3"), QString("0.6500"));
  }

  void renumberBook() {
    addBook(5);
    addBook(6);
    QVERIFY(db_->exec("insert into BAS_BARCODE (BOOK_ID, BARCODE) values (5, 'SUB5')"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO) values ('S')"));
    QVERIFY(db_->exec("insert into SAL_SELLDETAIL (ORDER_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT) values ('S', 5, 2, 20, 1)"));
    QVERIFY(db_->exec("select UPVAVIDIZID(5, 10000005)"));
    QCOMPARE(count("select count(*) from BAS_BOOKINFO where BOOK_ID = 10000005"), 1);
    QCOMPARE(count("select BOOK_ID from BAS_BARCODE"), 10000005);
    QCOMPARE(count("select BOOK_ID from SAL_SELLDETAIL"), 10000005);
    QCOMPARE(text("select string_agg(BOOK_ID::text, ',' order by BOOK_ID) from INV_LIBUP"), QString("6,10000005"));
    // the session's trigger switch is as it was
    QVERIFY(!db_->scalar("select zandor_trigger_off('TRIG_INVLIB_BI1')").toBool());
    // an id that is taken is refused and nothing moves
    QVERIFY(!db_->exec("select UPVAVIDIZID(6, 10000005)"));
    QCOMPARE(count("select count(*) from INV_LIBUP where BOOK_ID = 6"), 1);
  }

  // The stored short terms follow every change of a title or its initials,
  // even with the session's triggers switched off, and the entry box's
  // short-key lookup finds a book by its edited title only.
  void shortTermsFollowTheTitle() {
    auto terms = [&](const char* col) {
      return text(QString("select array_to_string(%1, ',') from BAS_BOOKINFO where BOOK_ID = 1").arg(col));
    };
    auto found = [&](const QString& key) {
      using namespace zandor::documents;
      const BookQuery q = wideBookQuery(classifyEntry(key), false);
      return count("select count(*) from BAS_BOOKINFO b where b.allowuse = 1 and (" + q.condition + ")", q.params);
    };
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME) values (1, '9781', 'ab第1')"));
    QCOMPARE(terms("NAME_TERMS"), QString("A,AB,B,B第,第,第1,1"));
    QCOMPARE(terms("JP_TERMS"), QString(""));
    QCOMPARE(found("第1"), 1);

    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set BOOK_NAME = '红楼', NAME_JP = 'hl' where BOOK_ID = 1"));
    QCOMPARE(terms("NAME_TERMS"), QString("红,红楼,楼"));
    QCOMPARE(terms("JP_TERMS"), QString("H,HL,L"));
    QCOMPARE(found("第1"), 0);
    QCOMPARE(found("B"), 0);
    QCOMPARE(found("红楼"), 1);
    QCOMPARE(found("HL"), 1);
    QVERIFY(db_->exec("select en_tr()"));

    // an update of other columns leaves the terms as they are
    QVERIFY(db_->exec("update BAS_BOOKINFO set NAME_TERMS = '{X}' where BOOK_ID = 1"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set PRICE = 12 where BOOK_ID = 1"));
    QCOMPARE(terms("NAME_TERMS"), QString("X"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set BOOK_NAME = null, NAME_JP = 'HL' where BOOK_ID = 1"));
    QCOMPARE(terms("NAME_TERMS"), QString(""));
    QCOMPARE(terms("JP_TERMS"), QString("H,HL,L"));
  }

  // The terms themselves, element by element and in order, for the texts a
  // title may hold: a lookup finds a book only by the very terms stored for
  // it, so terms made another way must equal them.
  void shortTermsOfAText() {
    const QVariant none(QMetaType::fromType<QString>());
    const QList<std::pair<QVariant, QString>> cases = {
        {none, "{}"},
        {"", "{}"},
        {"a", "{A}"},
        {"书", "{书}"},
        {"aB c", "{A,AB,B,\"B \",\" \",\" C\",C}"},
        {"中国人民", "{中,中国,国,国人,人,人民,民}"},
        {"x,\"y", "{X,\"X,\",\",\",\",\\\"\",\"\\\"\",\"\\\"Y\",Y}"},
        {"a\nb", "{A,\"A\n\",\"\n\",\"\nB\",B}"},
        {"a\x01" "b", "{A,A\x01,\x01,\x01" "B,B}"},
        {"😀ß", "{😀,😀ß,ß}"},
    };
    for (const auto& [t, terms] : cases)
      QCOMPARE(text("select zandor_short_terms(?::text)::text", {t}), terms);
  }

  void lookups() {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, NAME_JP) values "
                      "(1, '978X', '红楼梦', 'HLM'), (2, '978X', '50%的人', 'W_DR'), (3, '9781', '红与黑', 'HYH'), "
                      "(4, '9782', '500个人', 'WDR'), (5, '7302147515', '清华', 'QH')"));
    QVERIFY(db_->exec("insert into BAS_BARCODE (BOOK_ID, BARCODE) values (3, 'S3'), (4, 'S3'), (5, 'sub5')"));
    zandor::documents::BookLookup find;
    QCOMPARE(find.byIsbn(" 978x "), QList<int>({1, 2}));
    QCOMPARE(find.byBarcode("S3"), QList<int>({3, 4}));
    // either form of one ISBN; codes without regard to case
    QCOMPARE(find.byIsbn("9787302147510"), QList<int>({5}));
    QCOMPARE(find.byBarcode("SUB5"), QList<int>({5}));
    QCOMPARE(find.barcodeToIsbn("Sub5"), QString("7302147515"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set PRICE = 10 where BOOK_ID = 5"));
    const auto twin = zandor::masterdata::findDuplicateBook("清华", "9787302147510", Decimal(10));
    QVERIFY(twin);
    QCOMPARE(twin->bookId, 5LL);
    QCOMPARE(find.byInitials("h"), QList<int>({1, 3}));
    QCOMPARE(find.byInitials("W_"), QList<int>({2}));      // "_" is a letter here
    QCOMPARE(find.byTitle("50%"), QList<int>({2}));
    QCOMPARE(find.byTitle("红", 1), QList<int>({1}));
  }
};

QTEST_GUILESS_MAIN(TstBookRules)
#include "tst_bookrules.moc"
