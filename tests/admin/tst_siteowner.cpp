// Another site's master rows (books, clients, suppliers, members) and
// customer-order lines change at that site only: the exchange sends each
// site's own rows, so a change made here would part the shops. One database
// plays site 2 holding rows stamped with site 1's department.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "admin/PubUnCab.h"
#include "documents/BillAudit.h"
#include "documents/BillFromExcel.h"
#include "documents/ExcelQuestionRows.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/BAS_ClientFrm.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/PartnerRules.h"
#include "retail/AddMoney.h"
#include "sales/SAL_SellFrm.h"
#include "tests/admin/AdminFixture.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
const QString kOtherBook = QStringLiteral("这本书是其他门店的资料，只能在其所属门店修改。");
const QString kOtherBookDelete = QStringLiteral("这本书是门店01的资料,不是你所属部门的,你不能删除！");
const QString kOtherBookCodes = QStringLiteral("这本书是门店01的资料,不是你所属部门的,你不能修改！");
}

class TstSiteOwner : public AdminTestBase {
  Q_OBJECT

  QString text(const QString& sql) { return db_->scalar(sql).toString(); }
  // A statement through the program's own connection: what it showed, or
  // "ok" when it went through.
  QString run(const QString& sql, const QVariantList& params = {}) {
    ui_->clear();
    TbtAdoQuery q(zandor::db::main());
    return q.RunSQLMsg(sql, params) ? QStringLiteral("ok") : ui_->texts.join(u'|');
  }

  // 删除 in a window of W on the record `key`, by the button or the key.
  template <typename W>
  void deleteInWindow(const QVariant& key, bool byKey) {
    auto w = openOwned<W>();
    // 删除 waits for the window's first insert, edit, save or cancel
    w->acInsert->trigger();
    w->asCancelDS->trigger();
    QVERIFY(w->LocateKey(key));
    QVERIFY(w->acDelete->isEnabled());
    if (byKey) {
      w->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(w.get()));
      QTest::keySequence(w.get(), w->acDelete->shortcut());
    } else {
      w->acDelete->trigger();
    }
  }

 private Q_SLOTS:
  void initTestCase() { startAdminSuite(); }
  void init() {
    startAdminCase();
    // this database is site 2; book 1, client C9, supplier S9 and member M9
    // are site 1's, book 2 and client C1 its own; each book has a sub-barcode
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (1, 'B1-SUB'), (2, 'B2-SUB')"));
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', '20000000') "
                      "on conflict (key1) do update set value1 = excluded.value1"));
    AppState().StoreNo1 = "20000000";
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = case book_id when 1 then '10000000' else '20000000' end"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2, store_no1) values "
                      "('C9', '书城', 1, 0, '10000000'), ('C1', '学校', 1, 0, '20000000')"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse, store_no1) values ('S9', '出版社', 1, '10000000')"));
    QVERIFY(db_->exec("insert into bas_member (member_id, name, store_no1) values ('M9', '张三', '10000000')"));
    QVERIFY(putInStock(*db_, 1, 50) && putInStock(*db_, 2, 50));
  }
  void cleanup() { endCase(); }

  // What describes another site's row is refused whatever the writer; what
  // this site derives on it from its own bills goes, and so do its own rows
  // and the owner's rows as the exchange or the dump bring them.
  void foreignRowsRefusedDerivedColumnsFree_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("book title") << "update bas_bookinfo set book_name = '数据库原理(第2版)' where book_id = 1" << kOtherBook;
    QTest::newRow("book price") << "update bas_bookinfo set price = 99 where book_id = 1" << kOtherBook;
    QTest::newRow("book owner") << "update bas_bookinfo set store_no1 = '20000000' where book_id = 1" << kOtherBook;
    QTest::newRow("book derived") << "update bas_bookinfo set sts_time = getdate(), ftime1 = getdate(), "
                                     "client_id = 'S1', distrib_discount = 0.6, in_price = 0.6 where book_id = 1"
                                  << "ok";
    // the rule is asked by an update naming one of its columns, whatever else it names
    QTest::newRow("book counters and remark") << "update bas_bookinfo set sal_sell = 5, fint2 = 3, remark = '改' "
                                                 "where book_id = 1" << kOtherBook;
    QTest::newRow("own book") << "update bas_bookinfo set book_name = '新书名', price = 20 where book_id = 2" << "ok";
    QTest::newRow("client name") << "update bas_client set name = '别家' where client_no = 'C9'"
                                 << "这个客户是其他门店的资料，只能在其所属门店修改。";
    QTest::newRow("client balance") << "update bas_client set ffloat3 = ffloat3 + 10, ffloat4 = ffloat4 + 10 "
                                       "where client_no = 'C9'" << "ok";
    QTest::newRow("supplier phone") << "update bas_provide set phone = '123' where client_no = 'S9'"
                                    << "这个供应商是其他门店的资料，只能在其所属门店修改。";
    QTest::newRow("member name") << "update bas_member set name = '李四' where member_id = 'M9'"
                                 << "这个会员是其他门店的资料，只能在其所属门店修改。";
    QTest::newRow("member money") << "update bas_member set buybookmoney = buybookmoney + 5, money1 = money1 + 5 "
                                     "where member_id = 'M9'" << "ok";
    QTest::newRow("member top-up points") << "update bas_member set addmoneypoints = addmoneypoints + 5, "
                                             "money1 = money1 + 5 where member_id = 'M9'" << "ok";
    // a deletion here would never reach the owner, who would send the row back
    QTest::newRow("book deleted") << "delete from bas_bookinfo where book_id = 1" << kOtherBookDelete;
    QTest::newRow("client deleted") << "delete from bas_client where client_no = 'C9'"
                                    << "这个客户是门店01的资料,不是你所属部门的,你不能删除！";
    QTest::newRow("supplier deleted") << "delete from bas_provide where client_no = 'S9'"
                                      << "这个供应商是门店01的资料,不是你所属部门的,你不能删除！";
    QTest::newRow("member deleted") << "delete from bas_member where member_id = 'M9'"
                                    << "这个会员是门店01的资料,不是你所属部门的,你不能删除！";
    QTest::newRow("own client deleted") << "delete from bas_client where client_no = 'C1'" << "ok";
    // a book's sub-barcodes travel from its own site only
    QTest::newRow("sub-barcode added") << "insert into bas_barcode (book_id, barcode) values (1, '6901234567892')"
                                       << kOtherBookCodes;
    QTest::newRow("sub-barcode changed") << "update bas_barcode set barcode = 'B1-NEW' where barcode = 'B1-SUB'"
                                         << kOtherBookCodes;
    QTest::newRow("sub-barcode moved to it") << "update bas_barcode set book_id = 1 where barcode = 'B2-SUB'"
                                             << kOtherBookCodes;
    QTest::newRow("sub-barcode moved away") << "update bas_barcode set book_id = 2 where barcode = 'B1-SUB'"
                                            << kOtherBookCodes;
    QTest::newRow("sub-barcode deleted") << "delete from bas_barcode where barcode = 'B1-SUB'" << kOtherBookCodes;
    QTest::newRow("sub-barcode marked sent") << "update bas_barcode set tranflag = '1' where book_id = 1" << "ok";
    QTest::newRow("own sub-barcodes") << "with d as (delete from bas_barcode where barcode = 'B2-SUB') "
                                         "insert into bas_barcode (book_id, barcode) values (2, '6901234567892')"
                                      << "ok";
    QTest::newRow("member points typed") << "update bas_member set money1 = money1 + 5 where member_id = 'M9'"
                                         << "会员M9是门店01的资料，积分只能在其所属门店清零或调整。";
  }
  void foreignRowsRefusedDerivedColumnsFree() {
    QFETCH(QString, sql);
    QFETCH(QString, outcome);
    QCOMPARE(run(sql), outcome);
  }

  // 积分清零 and 积分金额重算 from 0 set the points no row explains, which
  // travel with the member from his own site: here they leave site 1's
  // member as he is and say so, and do their work on this site's own.
  void otherSitesMemberKeepsHisPoints_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("after");  // M1's points, M9's
    QTest::addColumn<QString>("message");
    const QString one = "会员M9是门店01的资料，积分只能在其所属门店清零或调整。";
    const QString two = "查询出来的会员中有2个是其他门店的资料（如会员M8是门店03的资料），积分只能在其所属门店清零或"
                        "调整，这2个会员的积分没有改动。";
    QTest::newRow("积分清零 of his own") << 0 << "M9" << "80.00/300.00" << one;
    QTest::newRow("积分清零 of the list") << 0 << "M1,M9" << "0.00/300.00" << one;
    QTest::newRow("积分清零, two of others") << 0 << "M1,M8,M9" << "0.00/300.00" << two;
    QTest::newRow("重算 from 0") << 1 << "M1,M9" << "50.00/300.00" << one;
    QTest::newRow("重算 adding") << 2 << "M1,M9" << "80.00/300.00" << "";
  }
  void otherSitesMemberKeepsHisPoints() {
    QFETCH(int, how);
    QFETCH(QString, listed);
    QFETCH(QString, after);
    QFETCH(QString, message);
    // 300 points of M9 came from purchases at his site (a carried part
    // here) and an adjustment there; M1 holds 30 above his purchases of 50
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', 'on', false)"));
    QVERIFY(db_->exec("delete from bas_member where member_id = 'M9'"));
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', '', false)"));
    QVERIFY(db_->exec("insert into bas_member (member_id, name, money1, buybookmoney, carriedbuymoney, store_no1) "
                      "values ('M9', '张三', 300, 120, 120, '10000000'), ('M1', '李四', 80, 50, 50, '20000000'), "
                      "('M8', '王五', 7, 0, 0, '30000000')"));
    ui_->clear();
    const QStringList ids = listed.split(u',');
    if (how == 0)
      masterdata::clearMemberPoints(ids, "管理员");
    else
      masterdata::recalcMemberPoints(ids, how == 1, "管理员");
    QCOMPARE(ui_->texts.join(u'|'), message);
    QCOMPARE(text("select string_agg(money1::text, '/' order by member_id) from bas_member "
                  "where member_id in ('M1', 'M9')"),
             after);
    QCOMPARE(text("select money1 from bas_member where member_id = 'M8'"), QString("7.00"));
  }

  // A top-up here of another site's member is this site's row, but the
  // expiry it would set is his site's: refused in the rule's words, with
  // nothing saved; without an expiry it goes.
  void topUpOfAnotherSitesMemberKeepsHisExpiry() {
    QVERIFY(db_->exec("update bas_member set allowuse = 1 where member_id = 'M9'"));
    retail::TopUp t;
    t.memberId = "M9";
    t.balance = Decimal(50);
    t.validUntil = QDate(2027, 12, 31);
    ui_->clear();
    QVERIFY(!retail::saveTopUp(t, "管理员", "02").ok);
    QCOMPARE(ui_->texts.join(u'|'), QString("这个会员是其他门店的资料，只能在其所属门店修改。"));
    QCOMPARE(text("select count(*) from sal_addmoney where member_id = 'M9'"), QString("0"));
    t.validUntil.reset();
    QVERIFY(retail::saveTopUp(t, "管理员", "02").ok);
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M9'"), QString("50.00"));
  }

  // The stamp of a stock row asks whose shop the row is once a transaction;
  // a transaction that makes this database a site of a chain after its
  // first stamp asks again after each step: with the department code set
  // the site is shop 01 (its only department) and shop 02's row is another
  // shop's; once department 02 is there the site is shop 02, and shop 01's
  // row is the other shop's. Another shop's row keeps the time its shop
  // gave it, the site's own is stamped.
  void theStampAsksAgainWhenTheSiteChanges() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no1) "
                      "values (3, '9787000000003', '新书', 20, '20000000')"));
    // whether the rows of `book` (in `shop`) were stamped by an update, from
    // a time long past
    const auto stamped = [&](int book, const QString& shop) {
      return db_->exec("select set_config('zandor.exchanging', 'on', true)") &&
             db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, lastuptime) "
                       "values (?, 1, ?, 5, '2020-01-01') on conflict (book_id, lib_no, store_no) "
                       "do update set lastuptime = '2020-01-01'",
                       {book, shop}) &&
             db_->exec("select set_config('zandor.exchanging', '', true)") &&
             db_->exec("update inv_libup set lib = lib + 1 where book_id = ? and store_no = ?", {book, shop}) &&
             db_->scalar("select lastuptime > '2020-01-02' from inv_libup where book_id = ? and store_no = ?",
                         {book, shop})
                 .toBool();
    };
    QVERIFY(db_->exec("begin"));
    QVERIFY(db_->exec("update sys_config set value1 = '0' where key1 = 'store_no1'"));
    const bool single = stamped(3, "02");  // a single shop's every row is its own
    QVERIFY(db_->exec("update sys_config set value1 = '20000000' where key1 = 'store_no1'"));
    const bool codeSet = !stamped(3, "02") && stamped(2, "01");
    QVERIFY(db_->exec("insert into bas_department (store_no, store_name) values ('02', '二店')"));
    const bool ownShop = !stamped(1, "01") && stamped(3, "02");
    QVERIFY(db_->exec("rollback"));
    QVERIFY(single);
    QVERIFY(codeSet);
    QVERIFY(ownShop);
  }

  // The exchange (zandor.exchanging) and the dump's load (the rules off)
  // bring the owner's changes.
  void exchangeAndDumpApplyTheOwnersChanges() {
    for (const QString& flag : {QStringLiteral("zandor.exchanging"), QStringLiteral("zandor.triggers_off")}) {
      TbtAdoQuery q(zandor::db::main());
      QVERIFY(q.RunSQL("select set_config(?, 'on', false)", {flag}));
      const QString title = "书名" + flag;
      QCOMPARE(run("update bas_bookinfo set book_name = ?, price = 15 where book_id = 1", {title}),
               QString("ok"));
      QVERIFY(db_->exec("insert into bas_provide (client_no, name, store_no1) values ('S8', '出版社二', '10000000')"));
      QCOMPARE(run("delete from bas_provide where client_no = 'S8'"), QString("ok"));
      QCOMPARE(run("insert into bas_barcode (book_id, barcode) values (1, ?)", {flag}), QString("ok"));
      QCOMPARE(run("delete from bas_barcode where book_id = 1 and barcode = ?", {flag}), QString("ok"));
      QVERIFY(q.RunSQL("select set_config(?, '', false)", {flag}));
      QCOMPARE(text("select book_name from bas_bookinfo where book_id = 1"), title);
    }
    QCOMPARE(run("update bas_bookinfo set book_name = 'x' where book_id = 1"), kOtherBook);
    // a table file that deletes the owner's book takes its codes along
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no1) "
                      "values (9, '9787000000009', '旧书', 1280, '10000000')"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("insert into bas_barcode (book_id, barcode) values (9, 'B9-SUB')"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', '', false)"));
    TbtAdoQuery q(zandor::db::main());
    QVERIFY(q.RunSQL("select set_config('zandor.receiving', 'on', false)"));
    QCOMPARE(run("delete from bas_bookinfo where book_id = 9"), QString("ok"));
    QVERIFY(q.RunSQL("select set_config('zandor.receiving', '', false)"));
    QCOMPARE(text("select count(*) from bas_barcode where book_id = 9"), QString("0"));
  }

  // "0.用临时表书目替换图书资料的信息" on another site's book is refused
  // with the database's words and changes nothing; on this site's book it
  // goes.
  void questionRowsCommandKeepsToOwnBooks() {
    QVERIFY(documents::useOwnWorkTable(zandor::db::main()));
    TbtAdoQuery q(zandor::db::main());
    QVERIFY(q.OpenSQL("insert into temp_fromexcel (book_name, isbn, price, tempflag) "
                      "values ('数据库原理(第2版)', '9787111111111', 99, '?其它') returning self_addid"));
    const int row = q.toInt("self_addid");
    ui_->clear();
    bool told = false;
    QVERIFY(!documents::correctBookFromRow(row, 1, "9787111111111", "数据库原理(第2版)", "99", zandor::db::main(), &told));
    QCOMPARE(ui_->texts, QStringList{kOtherBook});
    QVERIFY(told);  // the refusal's words are the only ones
    QCOMPARE(text("select book_name || '/' || price::float8 from bas_bookinfo where book_id = 1"),
             QString("数据库原理/12.5"));
    QVERIFY(documents::correctBookFromRow(row, 2, "9787222222222", "算法(第2版)", "11"));
    QCOMPARE(text("select book_name || '/' || price::float8 from bas_bookinfo where book_id = 2"),
             QString("算法(第2版)/11"));
  }

  // The book window says so when editing starts; a save that gets past
  // that (the row the edit began on is another site's by the save) is
  // refused by the database, its words shown as they are.
  void bookWindowKeepsToOwnBooks() {
    SetRecordKey("TBAS_Bookinfofrm", "1");
    auto w = openOwned<TBAS_Bookinfofrm>();
    QCOMPARE(w->RecordCount(), 1);
    ui_->clear();
    w->acEdit->trigger();
    QVERIFY(!w->IsEditing());
    QCOMPARE(ui_->texts, QStringList{"这个资料不是你所属部门的,你不能修改！"});
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', 'on', false)"));
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = '20000000' where book_id = 1"));
    w = openOwned<TBAS_Bookinfofrm>();
    w->acEdit->trigger();
    QVERIFY(w->IsEditing());
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = '10000000' where book_id = 1"));
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', '', false)"));
    w->DBEdtBookName->setText("数据库原理(第2版)");
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{kOtherBook});
    QCOMPARE(text("select book_name from bas_bookinfo where book_id = 1"), QString("数据库原理"));
  }

  // Site 1's book is not opened for editing, so its sub-barcode page stays
  // shut. The grid of this site's book saves its codes to that book, and
  // holds no codes once another book is shown (保存 there used to move
  // them all to that book). A save the rule refuses (the book site 1's by
  // then) shows the rule's words and keeps what was typed.
  void subBarcodeGridKeepsToItsBook() {
    const QString codes = "select string_agg(book_id || ':' || barcode, ',' order by book_id, barcode) from bas_barcode";
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no1) "
                      "values (7, '9787111111111', '编译原理', 1280, '20000000')"));
    auto w = openOwned<TBAS_Bookinfofrm>();
    QVERIFY(w->OpenQuery(w->property("SQL").toString() + " where book_id in (1, 2, 7)"));
    const auto editBook = [&](int id) {
      QVERIFY(w->LocateKey(id));
      ui_->clear();
      w->acEdit->trigger();
    };
    const auto typeCode = [&](const QString& code) {
      w->bcAdd->click();
      QVERIFY(w->btQryBillNo->setData(w->gridBarcode->currentIndex(), code));
    };
    editBook(1);
    QCOMPARE(ui_->texts, QStringList{"这个资料不是你所属部门的,你不能修改！"});
    QVERIFY(!w->btnbarcode->isEnabled() && !w->bcAdd->isEnabled());

    editBook(2);
    QVERIFY(w->IsEditing());
    w->btnbarcode->click();
    QCOMPARE(w->btQryBillNo->rowCount(), 1);
    typeCode("6901234567892");
    ui_->clear();
    ui_->pushButton(BtnNo);  // the typed code goes with the edit
    w->asCancelDS->trigger();
    QCOMPARE(ui_->texts, QStringList{"是否保存数据？"});
    editBook(7);
    QCOMPARE(w->btQryBillNo->rowCount(), 0);
    w->bcPost->click();
    QCOMPARE(text(codes), QString("1:B1-SUB,2:B2-SUB"));
    w->asCancelDS->trigger();

    editBook(2);
    w->btnbarcode->click();
    typeCode("6901234567892");
    w->bcPost->click();
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(text(codes), QString("1:B1-SUB,2:6901234567892,2:B2-SUB"));

    typeCode("6909876543210");
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', 'on', false)"));
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = '10000000' where book_id = 2"));
    QVERIFY(db_->exec("select set_config('zandor.triggers_off', '', false)"));
    w->bcPost->click();
    QCOMPARE(ui_->texts, QStringList{kOtherBookCodes});
    QCOMPARE(text(codes), QString("1:B1-SUB,2:6901234567892,2:B2-SUB"));
    QVERIFY(w->btQryBillNo->isDirty());
    QCOMPARE(w->btQryBillNo->rowCount(), 3);
  }

  // 数据还原 brings back this site's archived bills only: site 1's bill
  // archived there stays archived here too, and the window says why it
  // was left.
  void restoreKeepsToOwnBills() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, order_date, money_m, money_s, store_no1) "
                      "values ('XS1', '2', 'C1', getdate(), 1250, 1000, '10000000'), "
                      "('XS2', '2', 'C1', getdate(), 1300, 1040, '20000000'), "
                      "('XS3', '2', 'C1', getdate(), 40, 30, '10000000')"));
    TFpubunCab w;
    w.RadioBillName->button(2)->click();  // 批销
    w.EdtPass->setText("kvm7051");
    w.EdtMinMoney_m->setText("1000");
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.btnUnCab->click();
    QCOMPARE(ui_->texts, QStringList({"将还原批销单据1张，是否继续？\n另有其他门店的压缩单据1张，只能在其所属门店还原。",
                                      "操作成功！共还原1张单据。"}));
    QCOMPARE(text("select string_agg(order_no || ctype, ',' order by order_no) from sal_sellmaster"),
             QString("XS12,XS2L,XS32"));
    ui_->clear();
    w.btnUnCab->click();
    QCOMPARE(ui_->texts, QStringList({"没有符合条件的压缩单据。另有其他门店的压缩单据1张，只能在其所属门店还原。"}));
    QCOMPARE(admin::RestoreArchived(2, {}), 0);
    QCOMPARE(text("select string_agg(order_no || ctype, ',' order by order_no) from sal_sellmaster"),
             QString("XS12,XS2L,XS32"));
  }

  // 批量审核's 压缩 archives this site's listed bills only: site 1's bill
  // stays live here as it is there, and is counted for the window to say so.
  void archiveKeepsToOwnBills() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, order_date, money_m, money_s, store_no1) "
                      "values ('XA1', 'L', 'C1', getdate(), 1250, 1000, '10000000'), "
                      "('XA2', 'L', 'C1', getdate(), 1300, 1040, '20000000')"));
    int others = -1;
    QCOMPARE(documents::ArchiveBills(3, {"XA1", "XA2"}, "管理员", &others), 1);
    QCOMPARE(others, 1);
    QCOMPARE(text("select string_agg(order_no || ctype, ',' order by order_no) from sal_sellmaster"),
             QString("XA1L,XA22"));
  }

  // Deleting site 1's book, client, supplier or member in its window at
  // site 2 is refused before the clerk is asked to confirm, naming the
  // shop whose it is, whether by the button or the window's key; nothing
  // is deleted. This site's own client is deleted as before.
  void masterWindowsRefuseDeletingAnotherSitesRow() {
    const QString rows = "select (select count(*) from bas_bookinfo where book_id = 1) || '/' || "
                         "(select count(*) from bas_client where client_no = 'C9') || '/' || "
                         "(select count(*) from bas_provide where client_no = 'S9') || '/' || "
                         "(select count(*) from bas_member where member_id = 'M9')";
    const auto refused = [&](const QString& what) {
      return QStringList{what + "是门店01的资料,不是你所属部门的,你不能删除！"};
    };
    ui_->clear();
    SetRecordKey("TBAS_Bookinfofrm", "1");
    deleteInWindow<TBAS_Bookinfofrm>(1, false);
    QCOMPARE(ui_->texts, refused("这本书"));
    ui_->clear();
    deleteInWindow<TBAS_ClientFrm>("C9", true);
    QCOMPARE(ui_->texts, refused("这个客户"));
    ui_->clear();
    deleteInWindow<TBAS_ProvideFrm>("S9", false);
    QCOMPARE(ui_->texts, refused("这个供应商"));
    ui_->clear();
    deleteInWindow<TBas_MemberFrm>("M9", true);
    QCOMPARE(ui_->texts, refused("这个会员"));
    QCOMPARE(text(rows), QString("1/1/1/1"));
    ui_->clear();
    ui_->pushButton(BtnYes);
    deleteInWindow<TBAS_ClientFrm>("C1", false);
    QCOMPARE(ui_->texts, QStringList{"删除资料会影响早期开过的单据统计,确定要删除吗？"});
    QCOMPARE(text("select count(*) from bas_client where client_no = 'C1'"), QString("0"));
  }

  // A sale here of site 1's book still goes: the rules it sets off write
  // only what this site derives on the book.
  void saleOfAnotherSitesBookGoes() {
    TSAL_SellFrm w;
    w.show();
    startBill(w, "C1");
    QVERIFY(w.AddBookLine(1, 2));
    const QString no = saveBillNo(w);
    QVERIFY2(!no.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(db_->scalar("select sum(number) from sal_selldetail where order_no = ?", {no}).toInt(), 2);
    QCOMPARE(text("select book_name from bas_bookinfo where book_id = 1"), QString("数据库原理"));
  }
};

QTEST_MAIN(TstSiteOwner)
#include "tst_siteowner.moc"
