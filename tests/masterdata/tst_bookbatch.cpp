// Batch setting over a list of books and merging duplicate books, clients
// and suppliers: database effects of the rules, refused values and pairs,
// and a merge that fails half-way.
#include <QtTest>

#include "foundation/AppState.h"
#include "masterdata/BookBatch.h"
#include "masterdata/JoinBasBookinfo.h"
#include "masterdata/PriceSet.h"
#include "masterdata/RecordMerge.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;
using namespace zandor::masterdata;

class TstBookBatch : public DatabaseTestBase {
  Q_OBJECT

  QString text(const QString& sql, const QVariantList& params = {}) { return db_->scalar(sql, params).toString(); }
  int count(const QString& sql, const QVariantList& params = {}) { return db_->scalar(sql, params).toInt(); }

  void addBook(int id, const QString& name, const QString& isbn, const QString& price = "20") {
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) values (?, ?, ?, ?, '01')",
                      {id, isbn, name, price}));
  }
  // Rows as the program would find them, written without the stock and
  // account triggers (the fixture states the result, not a movement).
  void raw(const QString& sql, const QVariantList& params = {}) {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY2(db_->exec(sql, params), qPrintable(sql));
    QVERIFY(db_->exec("select en_tr()"));
  }

  // Books 1 (old) and 2 (kept): two sales lines, a receipt line and an order
  // line of the old book, stock in warehouses 1 and 2 (only warehouse 1
  // also for the kept one), a sub-barcode.
  void duplicateBooks() {
    addBook(1, "红楼梦", "9787020002207");
    addBook(2, "红楼梦", "9787020002207");
    raw("delete from INV_LIBUP where BOOK_ID in (1, 2)");
    raw("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT) values "
        "(1, 1, '01', 5, 0.6), (1, 2, '01', 3, 0.6), (1, 1, '02', 6, 0.6), (2, 1, '01', 7, 0.7), (2, 1, '02', 1, 0.7)");
    raw("insert into SAL_SELLDETAIL (ORDER_NO, BOOK_ID, NUMBER) values ('S1', 1, 2), ('S1', 2, 1), ('S2', 1, 4)");
    raw("insert into PUR_LOADDETAIL (ORDER_NO, BOOK_ID, NUMBER) values ('P1', 1, 8)");
    raw("insert into PUR_ORDERDETAIL (ORDER_NO, BOOK_ID, NUMBER) values ('O1', 1, 8)");
    QVERIFY(db_->exec("insert into BAS_BARCODE (BOOK_ID, BARCODE) values (1, 'X1')"));
  }

  QString bookState() {
    return text("select concat_ws('|', (select string_agg(BOOK_ID::text, ',' order by BOOK_ID) from BAS_BOOKINFO), "
                "(select string_agg(concat(BOOK_ID, '/', LIB_NO, '/', STORE_NO, '=', LIB, '@', DISCOUNT::numeric(5,2)), ',' "
                "order by BOOK_ID, STORE_NO, LIB_NO) from INV_LIBUP where BOOK_ID in (1, 2)), "
                "(select string_agg(BOOK_ID::text, ',' order by SELF_ADDID) from SAL_SELLDETAIL), "
                "(select string_agg(BOOK_ID::text, ',') from PUR_LOADDETAIL), "
                "(select string_agg(BOOK_ID::text, ',') from PUR_ORDERDETAIL), "
                "(select string_agg(BOOK_ID::text, ',') from BAS_BARCODE))");
  }

 private Q_SLOTS:
  void init() {
    openDatabase();
    zandor::test::resetAppState(zandor::test::TestOperator{});
  }
  void cleanup() { closeDatabase(); }

  // Every listed book changed, no other; the shelf only in the chosen
  // warehouse; one book in three warehouses gets the same value thrice.
  void batchChangesListedBooksOnly() {
    for (int id = 1; id <= 3; ++id) addBook(id, QString("书%1").arg(id), QString("97870200%1").arg(id));
    raw("delete from INV_LIBUP");
    raw("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB_POSITION) values "
        "(1, 1, '01', 'A'), (1, 2, '01', 'A'), (1, 3, '01', 'A'), (2, 1, '01', 'A'), (3, 1, '01', 'A')");
    BookBatch b;
    b.retailDiscount = Decimal::fromString("0.85");
    b.sellDiscount = Decimal(0);  // 0 cancels the discount
    b.libLow = 4;
    b.busiClass = "文学";
    b.shelf = QString("B-07");
    QVERIFY(applyBookBatch(b, {1, 1, 1, 2}, 1));
    QCOMPARE(text("select string_agg(concat_ws('/', BOOK_ID, SELL_PRICE::numeric(5,2), SELL_DISCOUNT::numeric(5,2), "
                  "LIB_LOW, BUSI_CLASS), ',' order by BOOK_ID) from BAS_BOOKINFO where BOOK_ID <= 3"),
             QString("1/0.85/0.00/4/文学,2/0.85/0.00/4/文学,3/0/1不区分"));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '.', LIB_NO, '=', LIB_POSITION), ',' order by BOOK_ID, LIB_NO) "
                  "from INV_LIBUP"),
             QString("1.1=B-07,1.2=A,1.3=A,2.1=B-07,3.1=A"));

    // empty inputs change nothing
    const QString before = text("select string_agg(concat_ws('/', BOOK_ID, SELL_PRICE, ISBN, PUBLISH), ',' "
                                "order by BOOK_ID) from BAS_BOOKINFO");
    QVERIFY(applyBookBatch(BookBatch{}, {1, 2, 3}));
    QCOMPARE(text("select string_agg(concat_ws('/', BOOK_ID, SELL_PRICE, ISBN, PUBLISH), ',' order by BOOK_ID) "
                  "from BAS_BOOKINFO"),
             before);
  }

  // Publisher from each book's own ISBN; an unknown prefix gets the
  // catch-all, not the previous book's. ISBN forms and initials per book.
  void batchPerBookValues() {
    QVERIFY(db_->exec("insert into BAS_PUBLISH (PUB_NO, NAME, SHORTNAME) values ('02', '人民文学出版社', '人民文学')"));
    addBook(1, "红楼梦", "9787020002207");
    addBook(2, "西游记", "x12");
    addBook(3, "水浒", "7-02-000220-x");
    BookBatch b;
    b.recalcPublisher = true;
    b.recalcInitials = true;
    QVERIFY(applyBookBatch(b, {1, 2}));
    QCOMPARE(text("select string_agg(concat_ws('/', BOOK_ID, PUBLISH, NAME_JP), ',' order by BOOK_ID) "
                  "from BAS_BOOKINFO where BOOK_ID in (1, 2)"),
             QString("1/人民文学/HLM,2/1不区分/XYJ"));
    BookBatch up;
    up.isbnUpper = true;
    QVERIFY(applyBookBatch(up, {3}));
    QCOMPARE(text("select ISBN from BAS_BOOKINFO where BOOK_ID = 3"), QString("7-02-000220-X"));
    // hyphens go from the whole catalogue, listed or not
    QVERIFY(removeIsbnHyphens());
    QCOMPARE(text("select ISBN from BAS_BOOKINFO where BOOK_ID = 3"), QString("702000220X"));
  }

  // Typed values outside their range are refused with a message; nothing
  // is parsed into the batch.
  void refusedValues_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("discount not a number") << "discount" << "8折" << "输入的数字不正确!";
    QTest::newRow("discount negative") << "discount" << "-0.5" << "折扣必须在0到10之间（大于10按百分比输入，如85表示0.85），请重新输入！";
    QTest::newRow("discount above 100") << "discount" << "120" << "折扣不能大于1（即100%），请重新输入！";
    QTest::newRow("discount above whole") << "discount" << "1.5" << "折扣不能大于1（即100%），请重新输入！";
    QTest::newRow("negative fee") << "amount" << "-3" << "不能输入负数，请重新输入！";
    QTest::newRow("fee not a number") << "amount" << "abc" << "输入的数字不正确!";
    QTest::newRow("negative floor") << "count" << "-1" << "不能输入负数，请重新输入！";
  }
  void refusedValues() {
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QString error;
    std::optional<Decimal> d;
    std::optional<int> n;
    const bool ok = kind == "discount" ? parseBatchDiscount(typed, &d, &error)
                    : kind == "amount" ? parseBatchAmount(typed, &d, &error)
                                       : parseBatchCount(typed, &n, &error);
    QVERIFY(!ok);
    QCOMPARE(error, message);
    QVERIFY(!d && !n);
  }
  void acceptedDiscounts() {
    QString error;
    std::optional<Decimal> d;
    QVERIFY(parseBatchDiscount("85", &d, &error));
    QCOMPARE(d->toString(), QString("0.85"));
    QVERIFY(parseBatchDiscount(" 0 ", &d, &error));
    QVERIFY(d && d->isZero());  // 0 is a value: it cancels the discount
    QVERIFY(parseBatchDiscount("", &d, &error));
    QVERIFY(!d);
  }

  // A statement that fails half-way leaves every book as it was.
  void batchFailureWritesNothing() {
    addBook(1, "a", "1");
    addBook(2, "b", "2");
    QVERIFY(db_->exec("create function test_refuse() returns trigger language plpgsql as "
                      "$$ begin if new.LIB_LOW = 9 then raise exception 'refused'; end if; return new; end $$"));
    QVERIFY(db_->exec("create trigger test_refuse before update on BAS_BOOKINFO for each row "
                      "execute function test_refuse()"));
    ScriptedResponder r;
    BookBatch b;
    b.retailDiscount = Decimal::fromString("0.9");
    b.libLow = 9;
    QVERIFY(!applyBookBatch(b, {1, 2}));
    QCOMPARE(r.last(), QString("refused"));  // the rule's own words
    QCOMPARE(count("select count(*) from BAS_BOOKINFO where SELL_PRICE is not null or LIB_LOW <> 0"), 0);
  }

  void renumberMovesListedBooks() {
    addBook(5, "a", "1");
    addBook(6, "b", "2");
    addBook(10000006, "c", "3");
    raw("insert into SAL_SELLDETAIL (ORDER_NO, BOOK_ID, NUMBER) values ('S1', 5, 1)");
    QString error;
    ScriptedResponder r;
    // 6 would become 10000006, which is taken: nothing moves
    QVERIFY(!renumberBooks({5, 6}, &error));
    QCOMPARE(error, QString("内部序号10000006已被使用，不能更新！"));
    QCOMPARE(count("select count(*) from BAS_BOOKINFO where BOOK_ID in (5, 6)"), 2);
    QVERIFY(renumberBooks({5}, &error));
    QCOMPARE(text("select string_agg(BOOK_ID::text, ',' order by BOOK_ID) from BAS_BOOKINFO where BOOK_ID in "
                  "(5, 6, 10000005, 10000006)"),
             QString("6,10000005,10000006"));
    QCOMPARE(count("select count(*) from SAL_SELLDETAIL where BOOK_ID = 10000005"), 1);

    // a site numbered 20000000 keeps its ids between 20000000 and 29999999:
    // a book moves into that band keeping its number, one there already
    // stays
    QVERIFY(db_->exec("insert into SYS_CONFIG (KEY1, VALUE1) values ('store_no1', '20000000') "
                      "on conflict (KEY1) do update set VALUE1 = excluded.VALUE1"));
    QVERIFY(renumberBooks({6}, &error));
    QCOMPARE(count("select count(*) from BAS_BOOKINFO where BOOK_ID = 20000006"), 1);
    addBook(10000007, "d", "4");
    QVERIFY(renumberBooks({10000007}, &error));
    QCOMPARE(count("select count(*) from BAS_BOOKINFO where BOOK_ID = 20000007"), 1);
    QVERIFY(!renumberBooks({20000007}, &error));
    QCOMPARE(error, QString("内部序号20000007加10000000后超出本店的编号范围，不能更新！"));
  }

  // --- merging --------------------------------------------------------------------

  void mergeBooks() {
    duplicateBooks();
    ScriptedResponder r;
    QVERIFY(mergeRecords(MergeKind::Book, "1", "2", "管理员"));
    // lines and sub-barcode follow; each department's warehouse 1 sums at
    // the old book's discount, warehouse 2 is new for the kept book
    QCOMPARE(bookState(), QString("2|2/1/01=12@0.60,2/2/01=3@0.60,2/1/02=7@0.60|2,2,2|2|2|2"));
    QCOMPARE(text("select string_agg(OP_TYPE || ':' || ORDER_NO, ',' order by LOG_ID) from SYS_LOGNEW"),
             QString("屏蔽触发器:资料合并,图书资料:合并相同图书资料,还原触发器:资料合并"));
    // the session's triggers are on again afterwards
    QCOMPARE(text("select zandor_trigger_off('x')"), QString("false"));
  }

  void mergeRefused_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("oldKey");
    QTest::addColumn<QString>("keepKey");
    QTest::addColumn<QString>("message");
    QTest::newRow("book into itself") << int(MergeKind::Book) << "1" << "1" << "老资料和新资料是同一条，不能合并！";
    QTest::newRow("book not a number") << int(MergeKind::Book) << "1a" << "2" << "输入类型错误，请输入数字！";
    QTest::newRow("old book missing") << int(MergeKind::Book) << "9" << "2" << "图书资料内部序号9不存在，不能合并！";
    QTest::newRow("kept book missing") << int(MergeKind::Book) << "1" << "9" << "图书资料内部序号9不存在，不能合并！";
    QTest::newRow("walk-in client") << int(MergeKind::Client) << "1" << "C2" << "客户编码1是零售散客，不能被合并！";
    QTest::newRow("client missing") << int(MergeKind::Client) << "C9" << "C2" << "客户编码C9不存在，不能合并！";
    QTest::newRow("supplier into itself") << int(MergeKind::Supplier) << "P1" << "P1" << "老资料和新资料是同一条，不能合并！";
  }
  void mergeRefused() {
    QFETCH(int, kind);
    QFETCH(QString, oldKey);
    QFETCH(QString, keepKey);
    QFETCH(QString, message);
    duplicateBooks();
    QVERIFY(db_->exec("insert into BAS_CLIENT (CLIENT_NO, NAME) values ('1', '散客'), ('C2', '乙') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec("insert into BAS_PROVIDE (CLIENT_NO, NAME) values ('P1', '甲') on conflict do nothing"));
    const QString before = bookState();
    ScriptedResponder r;
    QVERIFY(!mergeRecords(MergeKind(kind), oldKey, keepKey, "管理员"));
    QCOMPARE(r.texts, QStringList{message});
    QCOMPARE(bookState(), before);
    QCOMPARE(count("select count(*) from SYS_LOGNEW"), 0);
    // the database refuses the same pairs by itself
    if (MergeKind(kind) == MergeKind::Book && oldKey == keepKey)
      QVERIFY(!db_->exec("select zandor_merge_book(1, 1)"));
    if (MergeKind(kind) == MergeKind::Client && oldKey == "1")
      QVERIFY(!db_->exec("select zandor_merge_partner('BAS_CLIENT', '1', 'C2')"));
  }

  // Killed half-way (the delete of the old book fails): both books, their
  // lines and stock stay as they were.
  void mergeFailingHalfWayChangesNothing() {
    duplicateBooks();
    QVERIFY(db_->exec("create function test_refuse() returns trigger language plpgsql as "
                      "$$ begin raise exception 'refused'; end $$"));
    QVERIFY(db_->exec("create trigger test_refuse before delete on BAS_BOOKINFO for each row "
                      "execute function test_refuse()"));
    const QString before = bookState();
    ScriptedResponder r;
    QVERIFY(!mergeRecords(MergeKind::Book, "1", "2", "管理员"));
    QCOMPARE(r.last(), QString("refused"));  // the rule's own words
    QCOMPARE(bookState(), before);
    QCOMPARE(count("select count(*) from SYS_LOGNEW"), 0);
    QCOMPARE(text("select zandor_trigger_off('x')"), QString("false"));
  }

  void autoMergeKeepsFirstListed() {
    addBook(1, "红楼梦", "A");
    addBook(2, "红楼梦", "B");
    addBook(3, "红楼梦", "A");
    addBook(4, "红楼梦", "A", "30");
    raw("insert into SAL_SELLDETAIL (ORDER_NO, BOOK_ID, NUMBER) values ('S1', 1, 1), ('S1', 3, 1)");
    // the list shows 3 first: 3 is kept; with the ISBN compared 2 stays
    QCOMPARE(autoMergeBooks({3, 1, 2, 4}, false, "管理员"), 1);
    QCOMPARE(text("select string_agg(BOOK_ID::text, ',' order by BOOK_ID) from BAS_BOOKINFO"), QString("2,3,4"));
    QCOMPARE(text("select string_agg(BOOK_ID::text, ',') from SAL_SELLDETAIL"), QString("3,3"));
    // title and price alone: 2 goes too, 4 (other price) stays
    QCOMPARE(autoMergeBooks({3, 2, 4}, true, "管理员"), 1);
    QCOMPARE(text("select string_agg(BOOK_ID::text, ',' order by BOOK_ID) from BAS_BOOKINFO"), QString("3,4"));
  }

  // Sales, orders and receipts move to the kept client, which then owes
  // what both owed; suppliers take bills, payments and main-supplier marks.
  void mergePartners() {
    QVERIFY(db_->exec("insert into BAS_CLIENT (CLIENT_NO, NAME, FFLOAT3, FFLOAT4, ALLOWUSE) values "
                      "('C1', '甲', 300, 100, 1), ('C2', '乙', 80, 50, 0)"));
    raw("insert into SAL_SELLMASTER (ORDER_NO, CLIENT_ID, CTYPE) values ('S1', 'C1', 'P'), ('S2', 'C2', 'P')");
    raw("insert into SAL_ORDERMASTER (ORDER_NO, CLIENT_ID) values ('SO1', 'C1')");
    raw("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT) values ('R1', 'C1', 20)");
    ScriptedResponder r;
    QVERIFY(mergeRecords(MergeKind::Client, "C1", "C2", "管理员"));
    QCOMPARE(text("select concat_ws('|', (select string_agg(CLIENT_NO || ':' || FFLOAT3 || '/' || FFLOAT4 || '/' || "
                  "ALLOWUSE, ',') from BAS_CLIENT where CLIENT_NO like 'C%'), "
                  "(select string_agg(CLIENT_ID, ',' order by ORDER_NO) from SAL_SELLMASTER), "
                  "(select string_agg(CLIENT_ID, ',') from SAL_ORDERMASTER), "
                  "(select string_agg(CUSTNO, ',') from ARP_RECE))"),
             QString("C2:380.00/150.00/1|C2,C2|C2|C2"));
    QCOMPARE(text("select ORDER_NO from SYS_LOGNEW where OP_TYPE = '客户资料合并'"), QString("编码：新C2,旧C1"));

    QVERIFY(db_->exec("insert into BAS_PROVIDE (CLIENT_NO, NAME) values ('P1', '甲'), ('P2', '乙')"));
    addBook(7, "x", "7");
    QVERIFY(db_->exec("update BAS_BOOKINFO set CLIENT_ID = 'P1' where BOOK_ID = 7"));
    raw("insert into PUR_LOADMASTER (ORDER_NO, CLIENT_ID) values ('L1', 'P1')");
    raw("insert into PUR_ORDERMASTER (ORDER_NO, CLIENT_ID) values ('O1', 'P1')");
    raw("insert into ARP_PAY (BILLNO, CUSTNO, AMOUNT) values ('Y1', 'P1', 20)");
    QVERIFY(mergeRecords(MergeKind::Supplier, "P1", "P2", "管理员"));
    QCOMPARE(text("select concat_ws('|', (select string_agg(CLIENT_NO, ',') from BAS_PROVIDE where CLIENT_NO like 'P%'), "
                  "(select CLIENT_ID from PUR_LOADMASTER), (select CLIENT_ID from PUR_ORDERMASTER), "
                  "(select CUSTNO from ARP_PAY), (select CLIENT_ID from BAS_BOOKINFO where BOOK_ID = 7))"),
             QString("P2|P2|P2|P2|P2"));
    QCOMPARE(r.count(), 0);
  }

  // --- the dialogs ----------------------------------------------------------------

  // Every value is checked before anything is asked or written; the
  // disable question's No leaves the books in use.
  void batchDialog() {
    addBook(1, "a", "1");
    addBook(2, "b", "2");
    addBook(3, "c", "3");
    ScriptedResponder r;
    TFpricesetZXbook d;
    d.setProperty("BookIds", QVariantList{1, 2});
    d.show();
    d.edtRetailDiscount->setText("0.8");
    d.edtHireFee->setText("-1");
    d.chkNoUse->setChecked(true);
    d.btnSave->click();
    QCOMPARE(r.texts, QStringList{"不能输入负数，请重新输入！"});
    QCOMPARE(d.focusWidget(), d.edtHireFee);
    QCOMPARE(count("select count(*) from BAS_BOOKINFO where SELL_PRICE is not null or ALLOWUSE = 0"), 0);
    d.edtHireFee->setText("2.5");
    r.pushButton(zandor::BtnNo);
    d.btnSave->click();
    QCOMPARE(r.texts.mid(1), (QStringList{"要停用所查找出来的资料吗？停用以后开单时将找不到这些资料！是否继续？", "操作成功!"}));
    QCOMPARE(text("select string_agg(concat_ws('/', BOOK_ID, SELL_PRICE::numeric(4,2), FFLOAT1, ALLOWUSE), ',' "
                  "order by BOOK_ID) from BAS_BOOKINFO"),
             QString("1/0.80/2.50/1,2/0.80/2.50/1,3/1"));
    r.clear();
    r.pushButton(zandor::BtnYes);
    d.btnSave->click();
    QCOMPARE(text("select string_agg(ALLOWUSE::text, ',' order by BOOK_ID) from BAS_BOOKINFO"), QString("0,0,1"));
  }

  // The merge dialog: the merge, asked first, then the same old id again is
  // refused (it is gone); the client panel refuses the walk-in client.
  void mergeDialog() {
    duplicateBooks();
    ScriptedResponder r;
    TFpubJoinBasBookinfo d;
    d.show();
    QCOMPARE(d.Panel(), 0);
    // the finder fills the box and the text beside it
    whenModal<TFpubJoinBook1>([](TFpubJoinBook1* f) {
      f->edtBookName->setText("红楼");
      f->btnQuery->click();
      QCOMPARE(f->model->rowCount(), 2);
      f->btnSelbook->click();
    });
    d.btnFindold->click();
    QCOMPARE(d.edtOldBook->text(), QString("1"));
    QCOMPARE(d.lblOldBook->text(), QString("9787020002207*红楼梦*20"));
    QVERIFY(d.lblOldBook->isVisible());
    d.edtNewBook->setText("2");
    // the old book is deleted for good: asked first, No leaves both
    const QString ask = "老资料1的单据和库存将全部转到新资料2，然后删除老资料1，删除后不能恢复！是否继续合并？";
    const QString untouched = bookState();
    r.pushButton(zandor::BtnNo);
    d.btnJoinBookinfo->click();
    QCOMPARE(r.texts, QStringList{ask});
    QCOMPARE(bookState(), untouched);
    QCOMPARE(d.edtOldBook->text(), QString("1"));
    r.clear();
    r.pushButton(zandor::BtnYes);
    d.btnJoinBookinfo->click();
    QCOMPARE(r.texts, QStringList({ask, "操作已完成!"}));
    QCOMPARE(bookState(), QString("2|2/1/01=12@0.60,2/2/01=3@0.60,2/1/02=7@0.60|2,2,2|2|2|2"));
    QVERIFY(d.edtOldBook->text().isEmpty());
    d.edtOldBook->setText("1");
    d.btnJoinBookinfo->click();
    QCOMPARE(r.last(), QString("图书资料内部序号1不存在，不能合并！"));

    QVERIFY(db_->exec("insert into BAS_CLIENT (CLIENT_NO, NAME) values ('1', '散客'), ('C2', '乙') on conflict do nothing"));
    d.setProperty("Panel", 1);
    whenModal<TFpubJoinClient>([](TFpubJoinClient* f) {
      f->edtName->setText("乙");
      f->btnQuery->click();
      f->btnSelbook->click();
    });
    d.btnFindClinetNew->click();
    QCOMPARE(d.lblNewClient->text(), QString("C2*乙"));
    d.edtOldClient->setText("1");
    d.edtNewClient->setText("C2");
    d.BtnJoinClient->click();
    QCOMPARE(r.last(), QString("客户编码1是零售散客，不能被合并！"));
    QCOMPARE(count("select count(*) from BAS_CLIENT where CLIENT_NO = '1'"), 1);
  }
};

QTEST_MAIN(TstBookBatch)
#include "tst_bookbatch.moc"
