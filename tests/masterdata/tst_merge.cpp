// Merging books, clients and suppliers against the rest of the database:
// every row of every table that names the merged-away record follows it
// (read back through the catalogue, independently of the merge), and a sale
// saved through the sales bill while the book is merged away is refused
// instead of booking to the deleted book.
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "foundation/Query.h"
#include "inventory/F_check.h"
#include "masterdata/BAS_ClientFrm.h"
#include "masterdata/RecordMerge.h"
#include "retail/RetailSaver.h"
#include "sales/SAL_OrderFrm.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::masterdata;
using namespace zandor::retail;
using namespace zandor::sales;
using namespace zandor::test;

class TstMerge : public BillTestBase {
  Q_OBJECT

  QString text(const QString& sql, const QVariantList& params = {}) { return scalar(sql, params).toString(); }
  // Rows written as the program would find them, without the stock and
  // account rules (the fixture states a result, not a movement).
  void raw(const QString& sql, const QVariantList& params = {}) {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY2(db_->exec(sql, params), qPrintable(sql));
    QVERIFY(db_->exec("select en_tr()"));
  }
  // A merge run on another workstation: it holds the merged records until
  // a save of this test waits for it, then commits.
  static QStringList heldMerge(const QString& merge) {
    return {merge, "select pg_advisory_xact_lock(4601)",
            "do $$ declare t0 timestamp := clock_timestamp(); begin "
            "  loop exit when " LOCK_WAITS_HERE " >= 1 "
            "              or clock_timestamp() > t0 + interval '60 s'; end loop; end $$"};
  }
  static QString bookGone(int book) {
    return QString("内部序号%1的图书资料已不存在（可能刚被合并或删除），这张单据不能保存，请重新选书！").arg(book);
  }

  // "table.column" of every row, in any table of the schema, whose column
  // of one of `columns` holds `value` (outside `except`), read through
  // information_schema.
  QString naming(const QStringList& columns, const QString& value, const QStringList& except = {}) {
    return text("select coalesce(string_agg(t, ',' order by t), '') from ("
                "  select c.table_name || '.' || c.column_name as t, "
                "         pg_temp.rows_with(c.table_name, c.column_name, ?) as n "
                "    from information_schema.columns c join information_schema.tables b "
                "      on b.table_schema = c.table_schema and b.table_name = c.table_name "
                "   where c.table_schema = current_schema() and b.table_type = 'BASE TABLE' "
                "     and c.column_name = any(?::text[]) and not (c.table_name = any(?::text[]))) x where n > 0",
                {value, "{" + columns.join(',') + "}", "{" + except.join(',') + "}"});
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerSalesForms();
  }
  void init() {
    startCase();
    logInAdmin();
    QVERIFY(db_->exec("create function pg_temp.rows_with(t text, c text, v text) returns bigint language plpgsql as "
                      "$$ declare n bigint; begin execute format('select count(*) from %I where %I::text = $1', t, c) "
                      "into n using v; return n; end $$"));
    QVERIFY(db_->exec("insert into bas_department (store_no, store_name) values ('02', '二店') on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二号库', '01') on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1), ('C2', '学校', 1)"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('S2', '外文书店', 1), "
                      "('C1', '同号供应商', 1) on conflict do nothing"));
    QVERIFY(db_->exec("delete from inv_libup"));
    // books 1 (to be merged away) and 2 (kept): stock in two warehouses of
    // department 01 and in department 02
    raw("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values "
        "(1, 1, '01', 5, 0.6), (1, 2, '01', 3, 0.6), (1, 1, '02', 4, 0.6), (2, 1, '01', 12, 0.7)");
  }
  void cleanup() { endCase(); }

  // After a merge no row anywhere names the old book, client or supplier:
  // bill lines, the subscription register, parked sales, a table the merge
  // was never told about; a supplier that shares the client's code keeps
  // its bills.
  void mergeRepointsEveryTableThatNamesTheRecord() {
    QVERIFY(db_->exec("create table zz_later_module (id serial primary key, book_id integer, client_no varchar(20))"));
    raw("insert into sal_sellmaster (order_no, client_id, ctype, store_no) values ('S1', 'C1', 'L', '01')");
    raw("insert into sal_selldetail (order_no, book_id, number, lib_no, store_no) values ('S1', 1, 2, 1, '01'), ('S1', 2, 1, 1, '01')");
    raw("insert into sal_ordermaster (order_no, client_id) values ('O1', 'C1')");
    raw("insert into sal_orderdetail (order_no, book_id, number) values ('O1', 1, 8)");
    raw("insert into pur_loadmaster (order_no, client_id, ctype) values ('P1', 'C1', 'L'), ('P2', 'S1', 'L')");
    raw("insert into pur_loaddetail (order_no, book_id, number) values ('P2', 1, 8)");
    raw("insert into arp_rece (billno, custno) values ('R1', 'C1')");
    raw("insert into arp_pay (billno, custno) values ('F1', 'S1')");
    raw("insert into inv_check (order_no, lib_no, store_no) values ('K1', 1, '02')");
    raw("insert into inv_checkdetail1 (order_no, book_id, number) values ('K1', 1, 4)");
    raw("insert into pub_salorder_bookid (book_id, book_name, client_no, number1) values (1, '数据库原理', 'C1', 3), "
        "(2, '算法', 'C2', 1)");
    raw("insert into zz_later_module (book_id, client_no) values (1, 'C1')");
    QVERIFY(db_->exec("update bas_bookinfo set client_id = 'S1' where book_id in (1, 2)"));
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (1, 'X1')"));
    // every table that names book 1 now, found the same way as afterwards
    const QString before = naming({"book_id"}, "1", {"bas_bookinfo"});
    for (const char* t : {"sal_selldetail", "pur_loaddetail", "sal_orderdetail", "inv_checkdetail1",
                             "pub_salorder_bookid", "zz_later_module", "inv_libup", "bas_barcode"})
      QVERIFY2(before.contains(QString::fromLatin1(t) + ".book_id"), qPrintable(before));

    ScriptedResponder r;
    QVERIFY(mergeRecords(MergeKind::Book, "1", "2", "管理员"));
    QCOMPARE(naming({"book_id"}, "1"), QString());
    // the monthly sales sums follow the lines they are kept from, once
    QCOMPARE(text("select string_agg(book_id || '=' || number, ',') from sal_bookmonth"), QString("2=3"));
    QCOMPARE(text("select count(*) from ((select * from sal_bookmonth except all select * from zandor_book_month_of_lines()) "
                  "union all (select * from zandor_book_month_of_lines() except all select * from sal_bookmonth)) x"),
             QString("0"));
    QCOMPARE(text("select string_agg(book_id || '/' || client_no || '=' || number1, ',' order by self_addid) "
                  "from pub_salorder_bookid"),
             QString("2/C1=3,2/C2=1"));
    // stock meets per book, warehouse and department
    QCOMPARE(text("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib, ' ' "
                  "order by store_no, lib_no) from inv_libup"),
             QString("2@1/01=17 2@2/01=3 2@1/02=4"));

    // what C1 carries from bills deleted by a cleanup goes with him, or the
    // next rebuild of C2 from its bills would drop it
    QVERIFY(db_->exec("update bas_client set carriedturnover = 30, carriedowed = 20 where client_no = 'C1'"));
    QVERIFY(db_->exec("update bas_client set carriedturnover = 5, carriedowed = 1 where client_no = 'C2'"));
    QVERIFY(mergeRecords(MergeKind::Client, "C1", "C2", "管理员"));
    QCOMPARE(naming({"client_id", "client_no", "custno"}, "C1", {"bas_provide", "pur_loadmaster"}), QString());
    QCOMPARE(text("select carriedturnover || '/' || carriedowed from bas_client where client_no = 'C2'"),
             QString("35.00/21.00"));
    // the supplier of the same code is another record
    QCOMPARE(text("select client_id from pur_loadmaster where order_no = 'P1'"), QString("C1"));
    QCOMPARE(text("select string_agg(client_no, ',' order by self_addid) from pub_salorder_bookid"), QString("C2,C2"));

    QVERIFY(mergeRecords(MergeKind::Supplier, "S1", "S2", "管理员"));
    QCOMPARE(naming({"client_id", "client_no", "custno"}, "S1"), QString());
    QCOMPARE(text("select client_id from bas_bookinfo where book_id = 2"), QString("S2"));
  }

  // A sale saved through the sales bill while book 1 is merged into book 2
  // on another workstation: the save waits for the merge, then is refused
  // with a message; nothing is booked to the deleted book.
  void saleWhileItsBookIsMergedAway() {
    auto w = std::make_unique<TSAL_SellFrm>();
    w->show();
    startBill(*w, "C1");
    typeLines(*w, {{1, 3}}, "0.8");
    RacingSession merger(*db_, {"select zandor_merge_book(1, 2)", "select pg_advisory_xact_lock(4601)",
                                "do $$ declare t0 timestamp := clock_timestamp(); begin "
                                "  loop exit when " LOCK_WAITS_HERE " >= 1 "
                                "              or clock_timestamp() > t0 + interval '60 s'; end loop; end $$"});
    QVERIFY(merger.waitUntilHolding(4601));
    ui_->clear();
    QVERIFY(saveBillNo(*w).isEmpty());
    QCOMPARE(merger.finish(), QString());
    QVERIFY2(ui_->texts.contains("内部序号1的图书资料已不存在（可能刚被合并或删除），这张单据不能保存，请重新选书！"),
             qPrintable(ui_->texts.join('|')));
    QCOMPARE(scalar("select count(*) from sal_selldetail").toInt(), 0);
    QCOMPARE(text("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib, ' ' "
                  "order by store_no, lib_no) from inv_libup"),
             QString("2@1/01=17 2@2/01=3 2@1/02=4"));
    w->Document()->cancel();
  }

  // Sales lines naming books gone are refused naming the lowest of them,
  // whether its line moves stock (the books held) or only names the book.
  void salesLinesNameTheLowestBookGone() {
    raw("insert into sal_sellmaster (order_no, client_id, ctype, order_date) values ('S9', 'C1', 'L', getdate())");
    struct Case {
      const char* lines;  // (book, number, warehouse) values
      int named;
    };
    const Case cases[] = {{"(500, 2, 1), (300, 0, null), (2, 1, 1)", 300},
                          {"(500, 2, 1), (2, 1, 1)", 500},
                          {"(300, 0, null), (2, 1, 1)", 300},
                          {"(2, 1, 1), (400, 0, null), (300, 0, null)", 300}};
    TbtAdoQuery q;
    for (const Case& c : cases) {
      ui_->clear();
      QVERIFY2(!q.RunSQLMsg(QString("insert into sal_selldetail (order_no, book_id, number, lib_no, store_no) "
                                    "select 'S9', b, n, l, '01' from (values %1) v(b, n, l)")
                                .arg(QString::fromLatin1(c.lines))),
               c.lines);
      QCOMPARE(ui_->texts, QStringList{bookGone(c.named)});
    }
    QCOMPARE(scalar("select count(*) from sal_selldetail").toInt(), 0);
    QCOMPARE(text("select lib from inv_libup where book_id = 2 and lib_no = 1 and store_no = '01'"), QString("12"));
  }

  // The till sells book 1 while it is merged into book 2: the sale waits for
  // the merge, is refused, and the till says why in the rule's words.
  void tillSaleWhileItsBookIsMergedAway() {
    RetailSale sale;
    RetailLine l;
    l.bookId = 1;
    l.price = Decimal::fromString("1280.00");
    l.number = 2;
    sale.lines << l;
    RetailPayment pay;
    pay.due = pay.tendered = pay.received = sale.sumS();
    RetailSaveContext ctx;
    ctx.operatorId = "01";
    ctx.operatorName = "管理员";
    ctx.storeNo = "01";
    ctx.posNo = "1";
    RacingSession merger(*db_, heldMerge("select zandor_merge_book(1, 2)"));
    QVERIFY(merger.waitUntilHolding(4601));
    ui_->clear();
    const RetailSaveResult r = RetailSaver().save(sale, pay, ctx);
    QCOMPARE(merger.finish(), QString());
    QVERIFY(!r.ok);
    QCOMPARE(r.message, bookGone(1));
    QCOMPARE(ui_->texts, QStringList{bookGone(1)});
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(text("select string_agg(book_id || '@' || lib_no || '/' || store_no || '=' || lib, ' ' "
                  "order by store_no, lib_no) from inv_libup"),
             QString("2@1/01=17 2@2/01=3 2@1/02=4"));
  }

  // A sales bill typed for client C1 and saved while C1 is merged into C2:
  // refused with a message, no amount booked to the client that is gone;
  // saved again for the kept client it goes through.
  void saleForAClientMergedAwayMeanwhile() {
    auto w = std::make_unique<TSAL_SellFrm>();
    w->show();
    startBill(*w, "C1");
    typeLines(*w, {{2, 3}}, "0.8");
    RacingSession merger(*db_, heldMerge("select zandor_merge_partner('BAS_CLIENT', 'C1', 'C2')"));
    QVERIFY(merger.waitUntilHolding(4601));
    ui_->clear();
    QVERIFY(saveBillNo(*w).isEmpty());
    QCOMPARE(merger.finish(), QString());
    QVERIFY2(ui_->texts.contains("客户C1已被合并到C2，这张单据不能保存，请重新选择客户！"), qPrintable(ui_->texts.join('|')));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(text("select string_agg(client_no || '=' || ffloat3, ' ' order by client_no) from bas_client "
                  "where client_no in ('C1', 'C2')"),
             QString("C2=0.00"));
    // the window kept the bill: with the kept client it saves
    setBillParty(*w, "C2");
    QVERIFY(!saveBillNo(*w).isEmpty());
    QCOMPARE(text("select ffloat3 from bas_client where client_no = 'C2'"), QString("24.00"));
  }

  // Every header that names a client or supplier, by whichever column it
  // names it: a new one or a change to a partner merged away is refused with
  // the message, one naming the kept partner is saved, and a change that
  // leaves an old header's partner as it was goes through.
  void everyHeaderRefusesAPartnerMergedAway() {
    QVERIFY(mergeRecords(MergeKind::Client, "C2", "C1", "管理员"));
    QVERIFY(mergeRecords(MergeKind::Supplier, "S2", "C1", "管理员"));
    const QString client = "客户C2已被合并到C1，这张单据不能保存，请重新选择客户！";
    const QString supplier = "供应商S2已被合并到C1，这张单据不能保存，请重新选择供应商！";
    struct Header {
      const char* table;
      const char* key;
      const char* partner;
      const char* gone;
      QString message;
    };
    const Header headers[] = {{"sal_sellmaster", "order_no", "client_id", "C2", client},
                              {"sal_ordermaster", "order_no", "client_id", "C2", client},
                              {"arp_rece", "billno", "custno", "C2", client},
                              {"pur_loadmaster", "order_no", "client_id", "S2", supplier},
                              {"pur_ordermaster", "order_no", "client_id", "S2", supplier},
                              {"arp_pay", "billno", "custno", "S2", supplier}};
    TbtAdoQuery q;
    for (const Header& h : headers) {
      const QString table = QString::fromLatin1(h.table);
      const QString insert = QString("insert into %1 (%2, %3) values (?, ?)").arg(table, h.key, h.partner);
      const QString update = QString("update %1 set %2 = ? where %3 = ?").arg(table, h.partner, h.key);
      ui_->clear();
      QVERIFY2(!q.RunSQLMsg(insert, {"N1", h.gone}), h.table);
      QVERIFY2(q.RunSQLMsg(insert, {"N2", "C1"}), h.table);
      QVERIFY2(!q.RunSQLMsg(update, {h.gone, "N2"}), h.table);
      QCOMPARE(ui_->texts, (QStringList{h.message, h.message}));
      raw(QString("insert into %1 (%2, %3) values ('N3', '%4')").arg(table, h.key, h.partner, h.gone));
      QVERIFY2(q.RunSQLMsg(update, {h.gone, "N3"}), h.table);
      QCOMPARE(text(QString("select string_agg(%1 || '=' || %2, ' ' order by %1) from %3").arg(h.key, h.partner, table)),
               QString("N2=C1 N3=%1").arg(h.gone));
    }
  }

  // A client's or supplier's code merged away here stays the kept one's:
  // the other shops' bills still name it, and the roads name the kept
  // record for it only while no record holds the code. A new record under
  // it is refused, in the window before anything is written and by the
  // database for every other writer, naming the kept record; the roads
  // pass, and a code never merged is free.
  void aMergedAwayCodeIsNotGivenToANewRecord() {
    QVERIFY(mergeRecords(MergeKind::Client, "C2", "C1", "管理员"));
    QVERIFY(mergeRecords(MergeKind::Supplier, "S2", "C1", "管理员"));
    const QString client = "客户编码C2已被合并到C1（书城），不能再用作新客户的编码。";
    const QString supplier = "供应商编码S2已被合并到C1（同号供应商），不能再用作新供应商的编码。";
    auto c = std::make_unique<TBAS_ClientFrm>();
    auto s = std::make_unique<TBAS_ProvideFrm>();
    for (auto [w, code, message] : {std::tuple{static_cast<TBAS_PartnerFrm*>(c.get()), "c2", client},
                                    std::tuple{static_cast<TBAS_PartnerFrm*>(s.get()), "S2", supplier}}) {
      w->show();
      w->acInsert->trigger();
      QTest::keyClicks(w->DBEdtCode, code);
      typeInto(w->DBEdtName, "新开的一家");
      ui_->clear();
      QVERIFY(!w->acSaveExecute());
      QCOMPARE(ui_->texts, QStringList{message});
      w->asCancelDS->trigger();
    }
    ui_->clear();
    TbtAdoQuery q;
    QVERIFY(!q.RunSQLMsg("insert into bas_client (client_no, name) values ('C2', '新开的一家')"));
    QVERIFY(!q.RunSQLMsg("insert into bas_provide (client_no, name) values ('S2', '新开的一家')"));
    QCOMPARE(ui_->texts, (QStringList{client, supplier}));
    QCOMPARE(text("select count(*) from bas_client where client_no = 'C2'"), QString("0"));
    // a road brings the record as its site has it
    QVERIFY(q.RunSQL("select set_config('zandor.receiving', 'on', false)"));
    QVERIFY(q.RunSQLMsg("insert into bas_client (client_no, name) values ('C2', '别店的学校')"));
    QVERIFY(q.RunSQL("select set_config('zandor.receiving', '', false)"));
    c->LocateKey("C1");
    c->acInsert->trigger();
    QTest::keyClicks(c->DBEdtCode, "C3");
    typeInto(c->DBEdtName, "新开的一家");
    QVERIFY(c->acSaveExecute());
    QCOMPARE(text("select string_agg(client_no, ',' order by client_no) from bas_client where client_no like 'C%'"),
             QString("C1,C2,C3"));
  }

  // Lines that move no stock name their book all the same: an order line
  // and a count line of a book merged away meanwhile are refused, and a
  // merge that comes after such a line was written waits for it and moves
  // it with the rest.
  void orderAndCountLinesOfABookMergedAway_data() {
    QTest::addColumn<QStringList>("save");
    QTest::newRow("customer order line")
        << QStringList{"insert into sal_ordermaster (order_no, client_id, store_no) values ('O9', 'C2', '01')",
                       "insert into sal_orderdetail (order_no, seq_no, book_id, number) values ('O9', 1, 1, 4)"};
    QTest::newRow("purchase order line")
        << QStringList{"insert into pur_ordermaster (order_no, client_id, store_no) values ('P9', 'S2', '01')",
                       "insert into pur_orderdetail (order_no, seq_no, book_id, number) values ('P9', 1, 1, 4)"};
    QTest::newRow("count line")
        << QStringList{"insert into inv_check (order_no, lib_no, store_no, invflag) values ('K9', 1, '01', '0')",
                       "insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invflag) "
                       "values ('K9', 1, 1, 4, '0')"};
    QTest::newRow("count line changed to the book")
        << QStringList{"insert into inv_check (order_no, lib_no, store_no, invflag) values ('K9', 1, '01', '0')",
                       "insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invflag) "
                       "values ('K9', 1, 2, 4, '0')",
                       "update inv_checkdetail1 set book_id = 1 where order_no = 'K9'"};
  }
  void orderAndCountLinesOfABookMergedAway() {
    QFETCH(QStringList, save);
    {
      // written while the merge holds the book: refused once it is gone
      RacingSession merger(*db_, heldMerge("select zandor_merge_book(1, 2)"));
      QVERIFY(merger.waitUntilHolding(4601));
      QSqlDatabase db = db_->db();
      QVERIFY(db.transaction());
      QString error;
      for (const QString& sql : save) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
          error = q.lastError().databaseText();
          break;
        }
      }
      QVERIFY(db.rollback());
      QCOMPARE(merger.finish(), QString());
      QVERIFY2(error.contains(bookGone(1)), qPrintable(error));
    }
    // book 2 merged into book 3 after the line was written (uncommitted):
    // the merge waits for the save and then moves the line
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                      "values (3, '9787333333333', '编译原理', 20, '01')"));
    QStringList toBook2 = save;
    for (QString& sql : toBook2) sql.replace("1, 4", "2, 4").replace("book_id = 1", "book_id = 2");
    {
      QSqlDatabase db = db_->db();
      QVERIFY(db.transaction());
      for (const QString& sql : toBook2) {
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + " | " + sql));
      }
      RacingSession merger(*db_, {"select zandor_merge_book(2, 3)"});
      QVERIFY(merger.waitUntilBlocked());
      QVERIFY(db.commit());
      QCOMPARE(merger.finish(), QString());
    }
    QCOMPARE(text("select coalesce(string_agg(book_id::text, ','), '') from ("
                  "select book_id from sal_orderdetail union all select book_id from pur_orderdetail "
                  "union all select book_id from inv_checkdetail1) x"),
             QString("3"));
  }
};

QTEST_MAIN(TstMerge)
#include "tst_merge.moc"
