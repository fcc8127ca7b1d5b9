// The data dump between two sites (two databases on the test server: site A
// of department 10000000, site B of 20000000), the table-file import's
// key lookups, and the catalogue tools' book ids and lists.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtConcurrent>
#include <QtTest>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>

#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "admin/DataDump.h"
#include "app/MainFrm.h"
#include "app/MainNagFrm.h"
#include "app/Startup.h"
#include "foundation/FormRegistry.h"
#include "admin/PubDataTrans.h"
#include "admin/TableFiles.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/SchemaInstaller.h"
#include "masterdata/Bas_Bookimp.h"
#include "masterdata/BookBip.h"
#include "masterdata/BookCatalogue.h"
#include "platform/ddt/DdtFile.h"
#include "platform/files/Files.h"
#include "tests/support/LoginFixture.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

namespace {
const QString kCodeA = "10000000";
const QString kCodeB = "20000000";
}  // namespace

class TstDataDump : public QObject {
  Q_OBJECT

  TestDatabase* a_ = nullptr;
  TestDatabase* b_ = nullptr;
  QTemporaryDir home_;

  static void setup(TestDatabase* db, const QString& code) {
    QVERIFY(db->exec("insert into sys_config (key1, value1) values ('store_no1', ?) "
                     "on conflict (key1) do update set value1 = excluded.value1",
                     {code}));
  }
  static QString rowsOf(TestDatabase* db, const QString& sql) { return db->rows(sql); }
  static void choose(TestDatabase* db, const QStringList& tables) {
    QVERIFY(db->exec("update sys_tablede set sts = case when tabname = any(?::text[]) then '1' else '0' end",
                     {"{" + tables.join(',') + "}"}));
  }
  // A dumps its chosen tables into a fresh dump database; B loads them.
  DumpResult dumpAToB(QSqlDatabase dump, const QStringList& tables) {
    choose(a_, tables);
    choose(b_, tables);
    const QDateTime from = QDateTime::currentDateTime().addDays(-5), to = QDateTime::currentDateTime().addSecs(5);
    DataDump out(a_->db(), dump);
    const DumpResult o = out.transfer(DumpDirection::Out, from, to);
    if (!o.ok) return o;
    DataDump in(b_->db(), dump);
    return in.transfer(DumpDirection::In, from, to);
  }
  // A clean dump database of this program's tables.
  QSqlDatabase freshDump(const QString& suffix) {
    const QString name = a_->name() + suffix;
    dumps_ << name;
    QString msg;
    if (!openDumpDatabase(a_->db(), name, "dump" + suffix, &msg)) qWarning() << msg;
    return QSqlDatabase::database("dump" + suffix, false);
  }
  QStringList dumps_;
  // The dump database the window uses in this case (named in SYS_CONFIG);
  // empty when it could not be named.
  QString windowDump(const QString& suffix) {
    const QString name = a_->name() + suffix;
    dumps_ << name;
    return a_->exec("insert into sys_config (key1, value1) values ('dump_database', ?)", {name}) ? name : QString();
  }
  // Closes the window and drops its dump database, whose connection is the
  // window's own.
  void dropWindowDump(TFPubDataTrans& w, const QString& name) {
    w.close();
    db::closeConnection(w.dumpConnection());
    dumps_.removeAll(name);
    QString e;
    SchemaInstaller::dropDatabase(testServer(), name, &e);
  }
  // Table files of the rows written yesterday to tomorrow, into `folder`.
  static TableExportOptions aroundToday(const QString& folder) {
    TableExportOptions o;
    o.from = QDateTime::currentDateTime().addDays(-1);
    o.to = QDateTime::currentDateTime().addDays(1);
    o.exportFolder = folder;
    o.dateText = "20261214";
    return o;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() {
    resetAppState(TestOperator{});
    AppState().StoreNo1 = kCodeA;
    a_ = new TestDatabase;
    QVERIFY2(a_->ok(), qPrintable(a_->error()));
    b_ = new TestDatabase("siteB");
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    setup(a_, kCodeA);
    setup(b_, kCodeB);
  }
  void cleanup() {
    for (const QString& d : dumps_) {
      db::closeConnection("dump" + d.mid(a_->name().size()));
      QString e;
      SchemaInstaller::dropDatabase(testServer(), d, &e);
    }
    dumps_.clear();
    delete b_;
    delete a_;
    b_ = a_ = nullptr;
  }

  // A settlement modified between two dumps (its line replaced, as a
  // modify does, with a new row number and a new amount) arrives once:
  // B's figures are A's, not the sum of both dumps. A bill's removed line
  // goes at B too.
  void changedLinesArriveOnce() {
    QVERIFY(a_->exec("insert into arp_rece (billno, billdate, insertdate, amount, custno, store_no1) "
                     "values ('SK-A-1', getdate(), getdate(), 1500, '001', ?)",
                     {kCodeA}));
    QVERIFY(a_->exec("insert into arp_recedetail (billno, idenc, outno, totalamount, outamount, paid) values "
                     "('SK-A-1', 1, 'PX-A-1', 1200, 1200, 1000), ('SK-A-1', 2, 'PX-A-2', 3000, 3000, 500)"));
    QVERIFY(a_->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1) "
                     "values ('XS-A-1', '1', 'L', 1, '01', ?)",
                     {kCodeA}));
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values "
                     "(10000001, '9780000000011', '甲书', 1280), (10000002, '9780000000028', '乙书', 1999)"));
    QVERIFY(a_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) values "
                     "('XS-A-1', 1, 10000001, 2, 1280, 1, 1), ('XS-A-1', 2, 10000002, 1, 1999, 1, 1)"));
    const QStringList tables{"ARP_RECE", "ARP_RECEDETAIL", "SAL_SELLMASTER", "SAL_SELLDETAIL"};
    QSqlDatabase dump = freshDump("_d1");
    DumpResult r = dumpAToB(dump, tables);
    QVERIFY2(r.ok, qPrintable(r.error));

    // modified at A: the first line replaced with a new amount, the second
    // bill loses a line
    QVERIFY(a_->exec("delete from arp_recedetail where billno = 'SK-A-1' and outno = 'PX-A-1'"));
    QVERIFY(a_->exec("insert into arp_recedetail (billno, idenc, outno, totalamount, outamount, paid) values "
                     "('SK-A-1', 1, 'PX-A-1', 1200, 1200, 1200)"));
    QVERIFY(a_->exec("update arp_rece set amount = 1700 where billno = 'SK-A-1'"));
    QVERIFY(a_->exec("delete from sal_selldetail where order_no = 'XS-A-1' and seq_no = 2"));
    for (int pass = 0; pass < 2; ++pass) {
      r = dumpAToB(dump, tables);
      QVERIFY2(r.ok, qPrintable(r.error));
    }
    const QString lines = "select outno, paid::text from arp_recedetail where billno = 'SK-A-1' order by outno";
    QCOMPARE(rowsOf(b_, lines), QString("PX-A-1|1200.00\nPX-A-2|500.00"));
    QCOMPARE(rowsOf(b_, lines), rowsOf(a_, lines));
    QCOMPARE(rowsOf(b_, "select amount::text from arp_rece where billno = 'SK-A-1'"), QString("1700.00"));
    QCOMPARE(rowsOf(b_, "select seq_no, book_id, number from sal_selldetail where order_no = 'XS-A-1'"),
             QString("1|10000001|2"));
  }

  // Each kind of record B holds as its own under a key A's dump brings:
  // the refusal names it as a clerk knows it (a partner by code and name,
  // a top-up or a receipt by its number) and the window that
  // clears the clash, for 数据转入.
  void clashNamedAsTheClerkKnowsIt_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("rowA");
    QTest::addColumn<QString>("rowB");
    QTest::addColumn<QString>("text");
    const QString bills = "请在本店的 系统设置 → 6.连锁设置 里用本店的分店代码“保存代码设置”，本店的单据会改用本分店的单据号"
                          "（原单据号仍可查到），再转入。";
    QTest::newRow("client") << "BAS_CLIENT"
                            << "insert into bas_client (client_no, name, store_no1) values ('K1', '甲客户', ?)"
                            << "insert into bas_client (client_no, name, store_no1) values ('K1', '乙客户', ?)"
                            << "数据转入已停止：转入的客户资料里有与本店自己的客户资料同号的（K1 乙客户），本店的数据不会被覆盖，"
                               "这次转入的数据一条也没有写入。请在本店的 客户资料 窗口把这些客户改用别的编码，再转入。";
    QTest::newRow("supplier") << "BAS_PROVIDE"
                              << "insert into bas_provide (client_no, name, store_no1) values ('G1', '甲社', ?)"
                              << "insert into bas_provide (client_no, name, store_no1) values ('G1', '乙社', ?)"
                              << "数据转入已停止：转入的供应商资料里有与本店自己的供应商资料同号的（G1 乙社），本店的数据不会被覆盖，"
                                 "这次转入的数据一条也没有写入。请在本店的 供应商资料 窗口把这些供应商改用别的编码，再转入。";
    QTest::newRow("member") << "BAS_MEMBER"
                            << "insert into bas_member (member_id, name, store_no1) values ('V1', '甲会员', ?)"
                            << "insert into bas_member (member_id, name, store_no1) values ('V1', '乙会员', ?)"
                            << "数据转入已停止：转入的会员资料里有与本店自己的会员资料同号的（V1 乙会员），本店的数据不会被覆盖，"
                               "这次转入的数据一条也没有写入。请在本店的 会员资料 窗口把这些会员改用别的会员号，再转入。";
    QTest::newRow("top-up") << "SAL_ADDMONEY"
                            << "insert into sal_addmoney (order_no, member_id, money_keep, order_date, store_no1) "
                               "values ('CZ01261200001', '', 0, now(), ?)"
                            << "insert into sal_addmoney (order_no, member_id, money_keep, order_date, store_no1) "
                               "values ('CZ01261200001', '', 0, now(), ?)"
                            << "数据转入已停止：转入的单据里有与本店自己的单据同号的（单据号CZ01261200001），本店的数据不会被覆盖，"
                               "这次转入的数据一条也没有写入。" + bills;
    QTest::newRow("receipt and its lines") << "ARP_RECE,ARP_RECEDETAIL"
                                   << "with h as (insert into arp_rece (billno, custno, amount, billdate, store_no1) "
                                      "values ('SK01261200001', '1', 1, now(), ?) returning billno) "
                                      "insert into arp_recedetail (billno, idenc, outno, totalamount, outamount, paid) "
                                      "select billno, 1, 'X', 1, 1, 1 from h"
                                   << "insert into arp_rece (billno, custno, amount, billdate, store_no1) "
                                      "values ('SK01261200001', '1', 0, now(), ?)"
                                   << "数据转入已停止：转入的单据里有与本店自己的单据同号的（单据号SK01261200001），本店的数据不会被覆盖，"
                                      "这次转入的数据一条也没有写入。" + bills;
  }
  void clashNamedAsTheClerkKnowsIt() {
    QFETCH(QString, table);
    QFETCH(QString, rowA);
    QFETCH(QString, rowB);
    QFETCH(QString, text);
    QVERIFY(a_->exec(rowA, rowA.contains('?') ? QVariantList{kCodeA} : QVariantList{}));
    QVERIFY(b_->exec(rowB, {kCodeB}));
    const DumpResult r = dumpAToB(freshDump("_c"), table.split(','));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, text);
  }

  // B drew the same bill number as A for a sale of its own: the load stops
  // naming the bill as the clerk knows it and the window that clears the
  // clash, and nothing of the dump is written (not even
  // the books that come first). B's own rows coming back from A stay as B
  // has them.
  void ownRowsNeverChange() {
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000001, '9780000000011', ?, 1280)",
                     {QString(60, QChar(0x4e66))}));
    QVERIFY(a_->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, money_s) "
                     "values ('XS01261200001', '1', 'L', 1, '01', ?, 2560)",
                     {kCodeA}));
    QVERIFY(a_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                     "values ('XS01261200001', 1, 10000001, 2, 1280, 1, 1)"));
    QVERIFY(b_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (20000001, '9780000000028', '丙书', 1050)"));
    QVERIFY(b_->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, money_s) "
                     "values ('XS01261200001', '1', 'L', 2, '01', ?, 2100)",
                     {kCodeB}));
    QVERIFY(b_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                     "values ('XS01261200001', 1, 20000001, 2, 1050, 1, 2)"));
    const QString bSale = "select m.store_no1, m.money_s::text, d.book_id, d.number from sal_sellmaster m join sal_selldetail d "
                          "on d.order_no = m.order_no";
    const QString before = rowsOf(b_, bSale);
    const QStringList tables{"BAS_BOOKINFO", "SAL_SELLMASTER", "SAL_SELLDETAIL"};
    QSqlDatabase dump = freshDump("_d2");
    const DumpResult r = dumpAToB(dump, tables);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QString("数据转入已停止：转入的单据里有与本店自己的单据同号的（单据号XS01261200001），本店的数据不会被覆盖，"
                              "这次转入的数据一条也没有写入。请在本店的 系统设置 → 6.连锁设置 里用本店的分店代码“保存代码设置”，"
                              "本店的单据会改用本分店的单据号（原单据号仍可查到），再转入。"));
    QCOMPARE(rowsOf(b_, bSale), before);
    QCOMPARE(b_->scalar("select count(*) from bas_bookinfo where book_id = 10000001").toInt(), 0);

    // A's copy of B's book (and a bill of B's that A received) come back:
    // B's rows keep B's values, A's own book arrives
    QVERIFY(a_->exec("delete from sal_selldetail; delete from sal_sellmaster"));
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no1) "
                     "values (20000001, '9780000000028', '丙书（A改）', 1, ?)",
                     {kCodeB}));
    QVERIFY(a_->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, money_s) "
                     "values ('XS01261200001', '1', 'L', 2, '01', ?, 1)",
                     {kCodeB}));
    const DumpResult back = dumpAToB(freshDump("_d3"), tables);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(rowsOf(b_, bSale), before);
    QCOMPARE(rowsOf(b_, "select book_id, book_name, price::text, store_no1 from bas_bookinfo order by 1"),
             QString("10000001|%1|1280.0000|%2\n20000001|丙书|1050.0000|%3")
                 .arg(QString(60, QChar(0x4e66)), kCodeA, kCodeB));
    QVERIFY2(back.lines.join('/').contains("本店自己的"), qPrintable(back.lines.join('/')));

    // a site without its own department code cannot tell rows apart
    QVERIFY(b_->exec("update sys_config set value1 = '0' where key1 = 'store_no1'"));
    DataDump in(b_->db(), dump);
    const DumpResult refused = in.transfer(DumpDirection::In, QDateTime::currentDateTime().addDays(-5),
                                           QDateTime::currentDateTime().addSecs(5));
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, QString("本店还没有设定部门编码（系统设置），分不清哪些是本店的数据，不能转入！"));
  }

  // The window copies what SYS_TABLEDE marks (whoever ticked it), shows
  // the three steps, and fills line dates with the six bill messages.
  void windowUsesMarkedTables() {
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000001, '978', '甲书', 1280)"));
    QVERIFY(a_->exec("insert into bas_client (client_no, name) values ('A01', '甲客户')"));
    const QString dumpName = windowDump("_dw");
    QVERIFY(!dumpName.isEmpty());
    ScriptedResponder ui;
    TFPubDataTrans w;
    w.show();
    QVERIFY(w.LabHelp->text().startsWith("数据转出：先将数据转出到临时数据库中，转出时需要将临时数据库清空。\n转    移："));
    QVERIFY(w.LabHelp->text().endsWith("\n数据转入：将临时数据库的数据转入到业务数据库里。"));
    w.box("cbxbas_bookinfo")->click();
    // another workstation's window chooses the clients as well
    QVERIFY(a_->exec("update sys_tablede set sts = '1' where tabname = 'BAS_CLIENT'"));
    QVERIFY(w.btnTransOutClick());
    QCOMPARE(w.ListBoxTrans->count(), 2);
    QSqlQuery q(QSqlDatabase::database(w.dumpConnection(), false));
    QVERIFY(q.exec("select (select count(*) from bas_bookinfo), (select count(*) from bas_client where client_no = 'A01')") &&
            q.next());
    QCOMPARE(q.value(0).toInt() * 10 + q.value(1).toInt(), 11);

    // a sale whose lines lost their date, and a count sheet's line, which
    // is no bill of the six and keeps its own
    QVERIFY(a_->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, order_date) "
                     "values ('XS-A-DW', '1', 'L', 1, '01', '2026-01-02 10:30')"));
    QVERIFY(a_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) values "
                     "('XS-A-DW', 1, 10000001, 1, 1280, 1, 1), ('XS-A-DW', 2, 10000001, 2, 1280, 1, 1)"));
    QVERIFY(a_->exec("update sal_selldetail set order_dated = null where order_no = 'XS-A-DW'"));
    QVERIFY(a_->exec("insert into inv_check (order_no, lib_no, order_date) values ('PD-A-DW', 1, '2026-01-03')"));
    QVERIFY(a_->exec("insert into inv_checkdetail1 (order_no, book_id, number) values ('PD-A-DW', 10000001, 1)"));
    QVERIFY(a_->exec("update inv_checkdetail1 set order_dated = null where order_no = 'PD-A-DW'"));
    ui.clear();
    w.BitBtn2Click();
    QCOMPARE(ui.texts, QStringList({"销售操作已成功!", "进货操作已成功!", "报订操作已成功!", "收订操作已成功!",
                                    "调拨操作已成功!", "租书操作已成功!", "明细表获取时间操作已全部完成!"}));
    QCOMPARE(rowsOf(a_, "select seq_no, to_char(order_dated, 'YYYY-MM-DD HH24:MI') from sal_selldetail "
                        "where order_no = 'XS-A-DW' order by seq_no"),
             QString("1|2026-01-02 10:30\n2|2026-01-02 10:30"));
    QCOMPARE(a_->scalar("select count(*) from inv_checkdetail1 where order_no = 'PD-A-DW' and order_dated is null").toInt(), 1);
    QCOMPARE(a_->scalar("select count(*) from sys_lognew where op_type = '获取时间'").toInt(), 1);
    dropWindowDump(w, dumpName);
  }

  // The help names the dump database and the folder this system writes;
  // the end of the time window, left as the window set it, is each run's
  // own start: a book written after the window opened goes with the run.
  void runEndsAtItsStart() {
    const QString dumpName = windowDump("_de");
    QVERIFY(!dumpName.isEmpty());
    ScriptedResponder ui;
    TFPubDataTrans w;
    w.show();
    const QString help = w.LabHelp->text();
    QVERIFY2(help.contains("pg_dump将临时数据库" + dumpName) &&
                 help.contains(QDir::toNativeSeparators(platform::programFolderPath())) && !help.contains("program files"),
             qPrintable(help));
    const QDateTime opened(w.DatePicker2->date(), w.DTime2->time());
    QTRY_VERIFY(QDateTime::currentDateTime() >= opened.addSecs(1));  // a second the window does not show
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000003, '978', '丙书', 100)"));
    w.box("cbxbas_bookinfo")->click();
    QVERIFY2(w.btnTransOutClick(), qPrintable(ui.texts.join('|')));
    QVERIFY(QDateTime(w.DatePicker2->date(), w.DTime2->time()) > opened);
    QSqlQuery q(QSqlDatabase::database(w.dumpConnection(), false));
    QVERIFY(q.exec("select count(*) from bas_bookinfo where book_id = 10000003") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    dropWindowDump(w, dumpName);
  }

  // 数据转存 is in the 调存管理 menu and on the navigation board's stock page.
  void dumpCommandIsReachable() {
    ScriptedResponder ui;
    registerAppForms();
    QVERIFY(loginAs("01"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    QVERIFY(main);
    auto* inv = main->menuBar()->findChild<QMenu*>("MenuInv");
    QVERIFY(inv);
    QVERIFY(inv->actions().contains(main->action("acDataTrans")));
    QCOMPARE(main->action("acDataTrans")->text(), QString("数据转存"));
    auto* nav = qobject_cast<TMainNagFrm*>(zandor::FindForm("TMainNagFrm"));
    QVERIFY(nav);
    QToolButton* b = nav->buttonFor(4, "acDataTrans");
    QVERIFY(b);
    QCOMPARE(b->defaultAction(), main->action("acDataTrans"));
  }

  // The table-file import finds rows by their keys, an empty key part
  // included: a second reading adds nothing.
  void tableFileKeysWithEmptyParts() {
    QVERIFY(a_->exec("insert into arp_recedetail (billno, idenc, outno, paid, order_dated) values "
                     "('SK-A-9', 1, null, 1000, getdate()), ('SK-A-9', 2, 'PX-1', 20, getdate())"));
    QTemporaryDir out;
    const TableExportOptions o = aroundToday(out.path());
    QString error, path;
    QCOMPARE(exportTableFile(a_->db(), "arp_recedetail", "order_dated", o, "结算", "收款单明细", &path, &error), qint64(2));
    for (int pass = 0; pass < 2; ++pass) {
      const TableImportResult r = importTableFile(b_->db(), *tableFileEntry("cbxarp_recedetail"), path, false);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(r.added, pass == 0 ? qint64(2) : qint64(0));
    }
    QCOMPARE(b_->scalar("select sum(paid)::text from arp_recedetail where billno = 'SK-A-9'").toString(), QString("1020.00"));
  }

  // A goods receipt's file carries the PAID its payments made; its payment
  // lines read through the rules pay it again unless the bill's PAID is
  // summed from the lines here. Either order of the two files ends at A's.
  void paymentFilesCountOnce_data() {
    QTest::addColumn<bool>("headersFirst");
    QTest::newRow("receipts, then payment lines") << true;
    QTest::newRow("payment lines, then receipts") << false;
  }
  void paymentFilesCountOnce() {
    QFETCH(bool, headersFirst);
    QVERIFY(a_->exec("insert into pur_loadmaster (order_no, client_id, ctype, order_date, store_no, lib_no) "
                     "values ('JH-A-7', 'S1', 'L', getdate(), '01', 1), ('JH-A-8', 'S1', 'L', getdate(), '01', 1)"));
    QVERIFY(a_->exec("insert into arp_pay (billno, custno) values ('FK-A-7', 'S1')"));
    // (a file's payment line is known by its bill, receipt and listing time:
    // the two lines of JH-A-7 were listed a second apart, or by chance in
    // the same millisecond they would be one line to the reader)
    QVERIFY(a_->exec("insert into arp_paydetail (billno, idenc, outno, paid, order_dated) values "
                     "('FK-A-7', 1, 'JH-A-7', 1234.50, getdate()), "
                     "('FK-A-7', 2, 'JH-A-7', 1000, getdate() + interval '1 second'), "
                     "('FK-A-7', 3, 'JH-A-8', 2500.25, getdate())"));
    const QString paidAtA = a_->rows("select order_no, paid from pur_loadmaster order by 1");
    QVERIFY2(paidAtA.contains("2234.5") && paidAtA.contains("2500.25"), qPrintable(paidAtA));
    QTemporaryDir out;
    const TableExportOptions o = aroundToday(out.path());
    QString error, heads, lines;
    QCOMPARE(exportTableFile(a_->db(), "pur_loadmaster", "order_date", o, "采购", "进货进退主表", &heads, &error), qint64(2));
    QCOMPARE(exportTableFile(a_->db(), "arp_paydetail", "order_dated", o, "结算", "付款单明细", &lines, &error), qint64(3));
    QList<QPair<const char*, QString>> files{{"cbxpur_loadmaster", heads}, {"cbxarp_paydetail", lines}};
    if (!headersFirst) std::swap(files[0], files[1]);
    for (const auto& [box, path] : files) {
      const TableImportResult r = importTableFile(b_->db(), *tableFileEntry(box), path, false);
      QVERIFY2(r.ok, qPrintable(r.error));
    }
    QCOMPARE(b_->rows("select order_no, paid from pur_loadmaster order by 1"), paidAtA);
  }

  // A catalogue import draws its ids up front: while its transaction is
  // open, a clerk's new book on another connection gets an id at once
  // (the counter is not held), and the import's ids are not the clerk's.
  // Reference books take no id of the site's band.
  void importsNeverHoldTheCounter() {
    for (int i = 1; i <= 3; ++i)
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, ?, 1280)",
                       {10000000 + i, QString("97800000000%1").arg(i), QString("书%1").arg(i)}));
    QTemporaryDir out;
    QString error;
    QCOMPARE(masterdata::exportCatalogue(a_->db(), masterdata::CatalogueQuery{}, out.path(), &error), qint64(3));
    const QString file = out.path() + "/书目导出.ddt";
    QVERIFY(b_->exec("insert into pub_maxid (ctype, max_id) values ('BOOKINFO', 20000005) "
                     "on conflict (ctype) do update set max_id = excluded.max_id"));

    QSqlDatabase clerk = b_->openExtra("clerk");
    QVERIFY(QSqlQuery(clerk).exec("set lock_timeout = '2s'"));
    QList<long long> clerkIds;
    QString clerkError;
    auto status = [&](const QString&) {
      // the import's transaction is open here, its rows written so far
      bool failed = false;
      const auto id = DrawBookId(clerk, 20000000LL, &failed);
      if (id) clerkIds << *id;
      else clerkError = failed ? clerk.lastError().text() : "band used up";
    };
    const auto own = masterdata::importCatalogue(b_->db(), file, false, "B1", 20000000LL, status);
    QVERIFY2(own.ok, qPrintable(own.error));
    QVERIFY2(clerkError.isEmpty(), qPrintable(clerkError));
    QCOMPARE(clerkIds, QList<long long>({20000009, 20000010, 20000011}));
    QCOMPARE(rowsOf(b_, "select string_agg(book_id::text, ',' order by book_id) from bas_bookinfo where store_no = 'B1'"),
             QString("20000006,20000007,20000008"));

    // into the reference catalogue: numbered apart, the band untouched
    QVERIFY(b_->exec("insert into bas_bookbip (book_id, isbn, book_name, price) values (7, '9787', '旧参考书', 1)"));
    const auto ref = masterdata::importCatalogue(b_->db(), file, true, "B1", 20000000LL, {});
    QVERIFY2(ref.ok, qPrintable(ref.error));
    QCOMPARE(rowsOf(b_, "select string_agg(book_id::text, ',' order by book_id) from bas_bookbip"), QString("7,8,9,10"));
    QCOMPARE(b_->scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 20000011LL);
  }

  // The reference viewer shows a page at a time; the catalogue export
  // writes the books the list shows, with the grid's 14 captioned columns.
  void catalogueLists() {
    for (int i = 1; i <= 5; ++i)
      QVERIFY(a_->exec("insert into bas_bookbip (book_id, isbn, book_name, price) values (?, ?, ?, 1280)",
                       {i, QString("978%1").arg(i), QString("参考%1").arg(i)}));
    ScriptedResponder ui;
    {
      TFPubViewBookBip v;
      v.PageRows = 2;
      v.PageControl1->setCurrentIndex(1);
      QVERIFY(v.BitBtn1Click());
      auto names = [&] {
        QStringList n;
        for (int r = 0; r < v.DBGrid2->model()->rowCount(); ++r) n << v.DBGrid2->model()->index(r, 1).data().toString();
        return n.join(',');
      };
      QCOMPARE(names(), QString("参考1,参考2"));
      QVERIFY(!v.btnPrior->isEnabled());
      v.btnNext->click();
      QCOMPARE(names(), QString("参考3,参考4"));
      v.btnNext->click();
      QCOMPARE(names(), QString("参考5"));
      QVERIFY(!v.btnNext->isEnabled());
      v.btnPrior->click();
      QCOMPARE(names(), QString("参考3,参考4"));
      QCOMPARE(v.LabFooter->text(), QString("合计：2    第2页"));
    }

    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000001, '978', '甲书', 1280)"));
    QTemporaryDir out;
    TFBas_Bookimp w;
    w.edtIdFrom->setText("10000000");
    QVERIFY(w.btnQryClick());
    QTableView* grid = w.DBGrid1;
    QStringList captions;
    for (int c = 0; c < grid->model()->columnCount(); ++c) captions << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(captions, QStringList({"内部序号", "建立时间", "ISBN", "出版社", "书名", "价格", "出版日期", "作者", "ISBN_CLASS",
                                    "商品类别", "会员价", "零售价", "装帧", "开本"}));
    // a book made after the list was shown is not in the file
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000002, '979', '乙书', 1)"));
    ui.pushText(out.path() + "/书目导出.ddt");
    QVERIFY(w.btnexportClick());
    platform::DdtReader rd;
    QVERIFY(rd.open(out.path() + "/书目导出.ddt"));
    QCOMPARE(rd.declaredRowCount(), qint64(1));
  }
};

QTEST_MAIN(TstDataDump)
#include "tst_datadump.moc"
