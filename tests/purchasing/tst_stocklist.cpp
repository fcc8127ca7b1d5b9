// The stock list: each filter alone narrows a small stock to the expected
// rows, the grid's computed amounts and totals row, the .ddt file read back,
// an empty list's exports, the shelf change on the shown stock row, the
// total-stock refresh and the stock-side batch dialogs driven through the
// window.
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlError>
#include <QTimer>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>

#include "foundation/AppState.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"
#include "inventory/InventoryForms.h"
#include "inventory/TerminalExportDialog.h"
#include "platform/ddt/DdtFile.h"
#include "purchasing/PriceSetInv.h"
#include "purchasing/StockList.h"
#include "reports/INV_LibListFrm.h"
#include "tests/support/TestSupport.h"

using namespace zandor::test;
using namespace zandor::purchasing;

class TstStockList : public DbTestBase {
  Q_OBJECT

  QString text(const QString& sql) { return db_->scalar(sql).toString(); }

  // Four books; book 1 in warehouses 1 and 2 (two departments in 1).
  void fixture() {
    QVERIFY(db_->exec("insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (1, '一库', '01'), (2, '二库', '01') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec("insert into BAS_PUBLISH (PUB_NO, NAME, SHORTNAME) values ('02', '人民文学出版社', '人民文学') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec(
        "insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, NAME_JP, AUTHOR, PRICE, SELL_DISCOUNT, PUBLISH, BUSI_CLASS, "
        "GOODS_CLASS, CLIENT_ID, SELF_NO, LIB_LOW, PUBLISH_DATE, BUILD_TIME, ALLOWUSE) values "
        "(1, '9787020002207', '红楼梦', 'HLM', '曹雪芹', 20, 0.8, '人民文学', '文学', '图书', 'P1', 'S-1', 0, "
        " '2026-06-01', '2026-12-01 09:00', 1),"
        "(2, '9787100000001', '现代汉语词典', 'XDHYCD', '编辑部', 100, 0.7, '商务', '工具书', '图书', 'P2', 'S-2', 10, "
        " '2025-01-01', '2026-12-10 23:59', 1),"
        "(3, '9787200%001', '50%折扣指南', 'ZKZN', '王_五', 35.5, 0.9, '商务', '文学', '文具', 'P1', 'T-3', 0, "
        " '2026-12-10 00:00', '2026-11-01', 1),"
        "(4, '9787300000004', '停用书', 'TYS', '某', 9, 1, '商务', '文学', '图书', 'P1', 'U-4', 0, "
        " '2026-01-01', '2026-01-01', 0)"));
    // the books' total stock as a refresh left it, kept beside the catalogue
    QVERIFY(db_->exec("insert into ZANDOR_BOOK_COUNTERS (BOOK_ID, FINT2) values (1, 15), (2, 4), (3, 0), (4, 0)"));
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("delete from INV_LIBUP"));
    QVERIFY(db_->exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB, DISCOUNT, LIB_POSITION, STS_TIME) values "
                      "(1, 1, '01', 10, 0.6, 'A-01', '2026-12-12 23:30'), (1, 1, '02', 2, 0.6, 'C-9', null), "
                      "(1, 2, '01', 3, 0.55, 'B-02', '2026-10-01'), (2, 1, '01', 4, 0.5, 'A-02', '2026-09-01'), "
                      "(3, 1, '01', 0, 0.65, 'A-01', null), (4, 1, '01', 5, 0.6, 'A-03', null)"));
    QVERIFY(db_->exec("select en_tr()"));
  }

  QString rowsFor(const StockListFilter& f) {
    StockListStatement st;
    QString error;
    if (!buildStockListQuery(f, &st, &error)) return "error:" + error;
    TbtAdoQuery q;
    if (!q.OpenSQL(st.sql, st.params)) return "failed:" + q.lastError();
    QStringList out;
    for (; !q.eof(); q.next())
      out << QString("%1.%2.%3").arg(q.str("book_id"), q.str("lib_no"), q.str("store_no"));
    return out.join(',');
  }

  std::unique_ptr<TINV_LibListFrm> openList() {
    auto w = openOwned<TINV_LibListFrm>();
    w->cbxLib->setCurrentText(QString());  // every warehouse
    return w;
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() {
    startCase(TestOperator{});
    fixture();
  }
  void cleanup() { endCase(); }

  void filters_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rows");
    const QString all = "1.1.01,1.1.02,1.2.01,2.1.01,3.1.01";
    QTest::newRow("none: disabled book left out") << "" << "" << all;
    QTest::newRow("letters: initials") << "book" << "hl" << "1.1.01,1.1.02,1.2.01";
    QTest::newRow("chinese: title") << "book" << "词典" << "2.1.01";
    QTest::newRow("digits: title, % is literal") << "book" << "50%" << "3.1.01";
    QTest::newRow("percent matches no other") << "isbn" << "0%0" << "3.1.01";
    QTest::newRow("isbn") << "isbn" << "7100" << "2.1.01";
    QTest::newRow("author, _ literal") << "author" << "王_" << "3.1.01";
    QTest::newRow("price equal") << "price" << "35.5" << "3.1.01";
    QTest::newRow("discount equal") << "discount" << "0.55" << "1.2.01";
    QTest::newRow("stock from") << "libFrom" << "4" << "1.1.01,2.1.01";
    QTest::newRow("stock to") << "libTo" << "3" << "1.1.02,3.1.01";
    QTest::newRow("total from") << "totalFrom" << "10" << "1.1.01,1.1.02,1.2.01";
    QTest::newRow("discount from") << "discountFrom" << "0.6" << "1.1.01,1.1.02,3.1.01";
    QTest::newRow("price to") << "priceTo" << "35.5" << "1.1.01,1.1.02,1.2.01";
    QTest::newRow("id range") << "idFrom" << "2" << "2.1.01,3.1.01";
    QTest::newRow("publisher") << "publish" << "人民文学" << "1.1.01,1.1.02,1.2.01";
    QTest::newRow("category") << "busiClass" << "工具书" << "2.1.01";
    QTest::newRow("department of the stock row") << "storeNo" << "02" << "1.1.02";
    QTest::newRow("goods class") << "goodsClass" << "文具" << "3.1.01";
    QTest::newRow("warehouse") << "libNo" << "2" << "1.2.01";
    QTest::newRow("shelf") << "shelf" << "a-0" << "1.1.01,2.1.01,3.1.01";
    QTest::newRow("main supplier") << "clientId" << "P2" << "2.1.01";
    QTest::newRow("self code") << "selfNo" << "T-" << "3.1.01";
    QTest::newRow("shortage") << "shortage" << "1" << "2.1.01";
    QTest::newRow("nothing matches") << "book" << "不存在的书" << "";
    QTest::newRow("quote is a value") << "publish" << "x' or '1'='1" << "";
    QTest::newRow("not a number") << "libFrom" << "5 or 1=1" << "error:输入的数字不正确!";
    // whole-number columns compared as whole numbers: a fraction keeps the
    // comparison's meaning, a number beyond the column's range the answer
    QTest::newRow("stock from a fraction") << "libFrom" << "3.5" << "1.1.01,2.1.01";
    QTest::newRow("stock to a fraction") << "libTo" << "2.5" << "1.1.02,3.1.01";
    QTest::newRow("stock from below zero") << "libFrom" << "-0.5" << "1.1.01,1.1.02,1.2.01,2.1.01,3.1.01";
    QTest::newRow("warehouse fraction") << "libNo" << "1.5" << "";
    QTest::newRow("warehouse beyond the column") << "libNo" << "40000" << "";
    QTest::newRow("id beyond the column") << "idFrom" << "99999999999" << "";
  }
  void filters() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, rows);
    StockListFilter f;
    QHash<QString, QString*> texts{{"book", &f.book},         {"isbn", &f.isbn},         {"author", &f.author},
                                   {"price", &f.price},       {"discount", &f.discount}, {"libFrom", &f.libFrom},
                                   {"libTo", &f.libTo},       {"totalFrom", &f.totalFrom}, {"discountFrom", &f.discountFrom},
                                   {"priceTo", &f.priceTo},   {"idFrom", &f.idFrom},     {"publish", &f.publish},
                                   {"busiClass", &f.busiClass}, {"storeNo", &f.storeNo}, {"goodsClass", &f.goodsClass},
                                   {"libNo", &f.libNo},       {"shelf", &f.shelf},       {"clientId", &f.clientId},
                                   {"selfNo", &f.selfNo}};
    if (field == "shortage") f.shortage = true;
    else if (!field.isEmpty()) *texts.value(field) = value;
    QCOMPARE(rowsFor(f), rows);
    // a column is never cast to compare it: the planner keeps its statistics
    StockListStatement st;
    QString error;
    if (buildStockListQuery(f, &st, &error)) QVERIFY2(!st.sql.contains("::"), qPrintable(st.sql));
  }

  // A word in the title (or, from a letter on, in the initials) lists
  // through the window exactly the rows the plain "ilike" lists; the terms
  // index only narrows. Titles that hold a word's characters apart, a "_"
  // that would match as a wildcard, and the case of latin letters are the
  // traps.
  void titleWord_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("books");
    QTest::newRow("two Chinese characters") << "中国" << "11,12";
    QTest::newRow("four characters") << "中国通史" << "11";
    QTest::newRow("latin letters in a title, any case") << "3DmAX" << "15";
    QTest::newRow("initials, mixed case") << "zgTS" << "11";
    QTest::newRow("initials of one letter") << "x" << "2,12,13,14,15,16,17";
    QTest::newRow("percent is a character") << "0%折" << "3";
    QTest::newRow("underscore is a character") << "线_测" << "16";
    QTest::newRow("one character") << "史" << "11,12";
    QTest::newRow("one character, the title whole") << "书" << "18";
    QTest::newRow("not present") << "国中" << "";
    QTest::newRow("nothing like it") << "不存在的书" << "";
  }
  void titleWord() {
    QFETCH(QString, word);
    QFETCH(QString, books);
    QVERIFY(db_->exec(
        "insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, NAME_JP, PRICE, ALLOWUSE) values "
        "(11, '11', '中国通史', 'ZGTS', 1000, 1), (12, '12', '新中国史话', 'XZGSH', 1200.5, 1), "
        "(13, '13', '中学与国学', 'ZXYGX', 10, 1), (14, '14', '国学中的通识', 'GXZDTS', 10, 1), "
        "(15, '15', 'Autodesk 3dMax动画', 'AUTODESK3DMAXDH', 10, 1), (16, '16', '下划线_测试', 'XHXCS', 10, 1), "
        "(17, '17', '下划线A测试', 'XHXACS', 10, 1), (18, '18', '书', 'S', 10, 1), (19, '19', '中国', 'ZG', 10, 0)"));
    QVERIFY(db_->exec("insert into INV_LIBUP (BOOK_ID, LIB_NO, STORE_NO, LIB) "
                      "select BOOK_ID, 1, '01', 1 from BAS_BOOKINFO where BOOK_ID > 10 on conflict do nothing"));
    auto w = openList();
    typeInto(w->edtBookInfo, word);
    QVERIFY(w->ToolBtnFindClick());
    QStringList listed;
    for (long long id : w->ListedBookIds()) listed << QString::number(id);
    QCOMPARE(listed.join(','), books);
    // the plain containment over the same rows
    const QString upper = word.toUpper();
    const QString column = upper.at(0) >= 'A' && upper.at(0) <= 'Z' ? "name_jp" : "book_name";
    TbtAdoQuery q;
    QVERIFY(q.OpenSQL("select string_agg(book_id::text, ',' order by book_id) as ids from (select distinct book_id "
                      "from VIEW_INV_LIBLIST where allowuse = 1 and " + column + " ilike ?) x",
                      {zandor::likeContains(upper)}));
    QCOMPARE(q.str("ids"), books);
    // the same word tested on each row's own title, as a common word is for
    // the list's first page (in a catalogue this small every word counts as
    // common), lists the same rows
    QVariantList params;
    const QString byRow = zandor::bookIdWithTextContaining(
        "book_id", column, column == "name_jp" ? zandor::BookText::Initials : zandor::BookText::Title, upper, &params, 1);
    QVERIFY2(!byRow.contains("any(array"), qPrintable(byRow));
    TbtAdoQuery r;
    QVERIFY(r.OpenSQL("select string_agg(book_id::text, ',' order by book_id) as ids from (select distinct book_id "
                      "from VIEW_INV_LIBLIST where allowuse = 1 and " + byRow + ") x", params));
    QCOMPARE(r.str("ids"), books);
  }

  // F3 runs the query wherever the focus is; a query that fails says so in
  // the list's own words.
  void f3AndFailure() {
    auto w = openList();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->edtAuthor->setFocus();
    QTest::keyClick(w->edtAuthor, Qt::Key_F3);
    QCOMPARE(w->Model()->rowCount(), 5);
    QVERIFY(db_->exec("alter view view_inv_liblist rename to view_inv_liblist_gone"));
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("库存查询有错误，请重新查询!"));
    QVERIFY(db_->exec("alter view view_inv_liblist_gone rename to view_inv_liblist"));
  }

  // Date bounds take the whole last day; a sort item orders the rows.
  void datesAndSort() {
    StockListFilter f;
    f.receiptFrom = QDate(2026, 12, 1);
    f.receiptTo = QDate(2026, 12, 12);
    QCOMPARE(rowsFor(f), QString("1.1.01"));
    f = {};
    f.buildTo = QDate(2026, 12, 10);
    f.buildFrom = QDate(2026, 12, 10);
    QCOMPARE(rowsFor(f), QString("2.1.01"));
    f = {};
    f.publishFrom = QDate(2026, 12, 10);
    QCOMPARE(rowsFor(f), QString("3.1.01"));
    f = {};
    f.sort = stockListSortItems().indexOf("库存数量");
    QCOMPARE(rowsFor(f), QString("1.1.01,2.1.01,1.2.01,1.1.02,3.1.01"));
  }

  // The window: computed amounts, the totals row, the cost columns only
  // for DISC_FIND, the .ddt read back, empty exports say so.
  void windowTotalsAndExports() {
    auto w = openList();
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 5);
    QCOMPARE(w->ListedBookIds(), (QList<long long>{1, 2, 3}));
    auto* m = w->Model();
    QCOMPARE(m->footerText(m->columnOf("ISBN")), QString("总计："));
    QCOMPARE(m->footerText(m->columnOf("BOOK_NAME")), QString("5"));
    QCOMPARE(m->footerText(m->columnOf("LIB")), QString("19"));
    // 15×20 + 4×100 = 700; at cost 10×20×.6 + 2×20×.6 + 3×20×.55 + 4×100×.5 = 377
    QCOMPARE(m->sum("money_m").toString(2), QString("700.00"));
    QCOMPARE(m->sum("money_s").toString(2), QString("377.00"));
    QCOMPARE(zandor::reports::decimalAt(w->Result(), 0, "sellprice").toString(2), QString("16.00"));
    // the administrator holds every right; an operator without DISC_FIND
    // does not see the cost columns
    QVERIFY(!w->DBGridEh1->view()->isColumnHidden(m->columnOf("DISCOUNT")));

    QVERIFY(w->ddt1Click());
    const QString path = home_.path() + "/Zandor软件导出/" + stockListDdtName(QDate::currentDate());
    QCOMPARE(ui_->last(), "输出成功！输出位置" + path);
    zandor::platform::DdtReader rd;
    QVERIFY2(rd.open(path), qPrintable(path));
    QStringList names;
    for (const auto& f : rd.fields()) names << f.name;
    QCOMPARE(names.join(','), QString("BOOK_ID,ISBN,BOOK_NAME,PUBLISH,PRICE,NUMBER"));
    QVariantList row;
    QStringList rows;
    while (rd.readRow(row)) rows << QString("%1/%2/%3/%4").arg(row[0].toString(), row[2].toString(), row[4].toString(), row[5].toString());
    QVERIFY(!rd.hasError());
    QCOMPARE(rows.join(','), QString("1/红楼梦/20/10,1/红楼梦/20/2,1/红楼梦/20/3,2/现代汉语词典/100/4,3/50%折扣指南/35.5/0"));

    // a filter that matches nothing: empty list, and no file is claimed
    QFile::remove(path);
    typeInto(w->edtBookInfo, "不存在的书");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 0);
    QVERIFY(!w->ddt1Click());
    QCOMPARE(ui_->last(), QString("没有数据，没有输出文件！"));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!w->ToolBtnExportClick());
    QCOMPARE(ui_->last(), QString("没有数据，没有输出文件！"));
  }

  // A filtered list shows its first page before its count and sums, which
  // come after it: once come, they are those of the listed rows.
  void filteredFooterIsTheListedRows_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("footer");  // count / stock / amount
    QTest::newRow("title word, two warehouses") << "红楼" << "" << "3/15/300.00";
    QTest::newRow("author") << "" << "编辑部" << "1/4/400.00";
    QTest::newRow("only a book not in use") << "" << "某" << "0/0/0.00";
  }
  void filteredFooterIsTheListedRows() {
    QFETCH(QString, word);
    QFETCH(QString, author);
    QFETCH(QString, footer);
    auto w = openList();
    typeInto(w->edtBookInfo, word);
    typeInto(w->edtAuthor, author);
    QVERIFY(w->ToolBtnFindClick());
    auto* m = w->Model();
    m->waitForLateSums();
    const QString shown = m->footerText(m->columnOf("BOOK_NAME")) + "/" + m->footerText(m->columnOf("LIB")) + "/" +
                          m->sum("money_m").toString(2);
    QCOMPARE(shown, footer);
    long long lib = 0;
    for (int i = 0; i < w->Result().rows.size(); ++i) lib += w->Result().value(i, "lib").toLongLong();
    QCOMPARE(QString("%1/%2").arg(w->Result().rows.size()).arg(lib), footer.section('/', 0, 1));
  }

  // 输出到盘点机接口: one row per listed book, its listed stock added up,
  // written through the terminal dialog the registry gives
  void listedBooksGoToTheTerminal() {
    registerInventoryForms();
    auto w = openList();
    QVERIFY(w->ToolBtnFindClick());
    const QString path = home_.path() + "/store.dbf";
    QFile::remove(path);
    bool exported = false;
    QTimer::singleShot(0, this, [&] {
      auto* d = qobject_cast<TF_pubCheckMachineSel*>(QApplication::activeModalWidget());
      if (d) exported = d->btnSelectClick(path) && d->btnExportClick();
      if (d) d->reject();
    });
    QVERIFY(w->NOutMachineClick());
    QVERIFY(exported);
    QString error;
    const auto table = zandor::inventory::readStoreTable(path, &error);
    QVERIFY2(table, qPrintable(error));
    QStringList out;
    for (const auto& r : *table) out << QString("%1|%2|%3").arg(r.bookId).arg(r.title).arg(r.stock ? *r.stock : -1);
    QCOMPARE(out.join(','), QString("1|红楼梦|15,2|现代汉语词典|4,3|50%折扣指南|0"));
  }

  void costColumnsHiddenWithoutRight() {
    zandor::test::TestOperator op;
    op.id = "07";
    op.name = "店员";
    endCase();
    startCase(op);
    fixture();
    auto w = openList();
    auto* m = w->Model();
    QVERIFY(w->DBGridEh1->view()->isColumnHidden(m->columnOf("DISCOUNT")));
    QVERIFY(w->DBGridEh1->view()->isColumnHidden(m->columnOf("MONEY_S")));
    QVERIFY(w->ToolBtnFindClick());
    QVERIFY(!w->N11Click());
    QCOMPARE(ui_->last(), QString("你无查看库存折扣权限,同时不能直接打印!"));
  }

  // The shelf change reaches exactly the stock row shown (its own
  // department), and the refresh sums every warehouse of each book even
  // when the list shows one warehouse.
  void shelfAndTotalStock() {
    auto w = openList();
    w->cbxLib->setCurrentText("1");
    typeInto(w->edtBookInfo, "HLM");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 2);
    const int second = w->Result().value(1, "store_no").toString() == "02" ? 1 : 0;
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(second, 0));
    whenModal<TFINVPosition>([](TFINVPosition* d) {
      QCOMPARE(d->edtOld->text(), QString("C-9"));
      d->btnChange->click();  // empty: refused
      d->edtNew->setText("Z-1");
      d->btnChange->click();
      d->btnClose->click();
    });
    QVERIFY(w->acPositionExecute());
    QCOMPARE(ui_->texts.mid(ui_->count() - 2), (QStringList{"请输入新的货位号!", "更改货位号成功！"}));
    QCOMPARE(text("select string_agg(concat(LIB_NO, STORE_NO, '=', LIB_POSITION), ',' order by LIB_NO, STORE_NO) "
                  "from INV_LIBUP where BOOK_ID = 1"),
             QString("101=A-01,102=Z-1,201=B-02"));

    QVERIFY(w->ToolButton4Click());
    QCOMPARE(ui_->last(), QString("操作已成功!"));
    QCOMPARE(text("select concat(FINT2, '/', FINT3) from ZANDOR_BOOK_COUNTERS where BOOK_ID = 1"), QString("15/12"));
    QCOMPARE(text("select string_agg(distinct concat(FINT3, '/', FINT4), ',') from INV_LIBUP where BOOK_ID = 1"),
             QString("15/12"));
  }

  // A listed book's stock row that another session keeps locked holds
  // 总库存更新 only until 取消: the batch waiting for it is broken off, the
  // run ends as cancelled, and the row stays as it was.
  void cancelEndsTheWaitForAHeldRow() {
    auto w = openList();
    QVERIFY(w->ToolBtnFindClick());
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
    QSqlDatabase other = db_->openExtra("holder");
    QSqlQuery hold(other);
    QVERIFY(hold.exec("begin"));
    QVERIFY(hold.exec("select 1 from inv_libup where book_id = 1 for update"));
    // (a transaction reads the server's activity once: the holder's cannot watch)
    const QSqlDatabase observer = db_->openExtra("observer");
    bool waited = false;
    QTimer poll;
    poll.setInterval(0);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto* progress = w->findChild<QProgressDialog*>();
      QSqlQuery q(observer);
      if (progress && q.exec("select count(*) from pg_stat_activity where datname = current_database() "
                             "and wait_event_type = 'Lock'") &&
          q.next() && q.value(0).toInt() > 0) {
        waited = true;
        poll.stop();
        progress->findChild<QPushButton*>()->click();  // 取消
      }
    });
    poll.start();
    ui_->clear();
    QVERIFY(!w->ToolButton4Click());
    poll.stop();
    QVERIFY2(waited, qPrintable(ui_->texts.join('|')));
    QCOMPARE(ui_->texts, QStringList{"已取消，取消前已更新的图书保持新的总库存。"});
    QVERIFY(hold.exec("rollback"));
  }

  // 更改货位号 on a listed row that another workstation's cleanup removed
  // since the list was made says so instead of "成功" and changes nothing.
  void shelfOfARowGoneSinceListed() {
    auto w = openList();
    w->cbxLib->setCurrentText("1");
    typeInto(w->edtBookInfo, "hlm");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 2);
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
    const QString store = w->Result().value(0, "store_no").toString();
    {
      QSqlDatabase other = db_->openExtra("desk2");
      QSqlQuery gone(other);
      gone.prepare("delete from inv_libup where book_id = 1 and lib_no = 1 and store_no = ?");
      gone.addBindValue(store);
      QVERIFY(gone.exec() && gone.numRowsAffected() == 1);
    }
    bool refused = false;
    whenModal<TFINVPosition>([&](TFINVPosition* d) {
      d->edtNew->setText("Z-2");
      d->btnChange->click();
      refused = !d->Changed && d->isVisible();
      d->btnClose->click();
    });
    ui_->clear();
    QVERIFY(!w->acPositionExecute());
    QVERIFY(refused);
    QCOMPARE(ui_->texts, QStringList{kShelfRowGone});
    QCOMPARE(text("select count(*) from INV_LIBUP where LIB_POSITION = 'Z-2'"), QString("0"));
  }

  // 更改货位号 from a list made before another workstation changed the same
  // row's shelf through its own 更改货位号 leaves that change and says so:
  // once after it was committed, once while it was still open (the dialog's
  // change waits for it); after a refresh the change goes through.
  void shelfChangedElsewhereSinceListed() {
    auto w = openList();
    w->cbxLib->setCurrentText("1");
    typeInto(w->edtBookInfo, "hlm");
    const auto listRow = [&] {
      QVERIFY(w->ToolBtnFindClick());
      QCOMPARE(w->Result().rows.size(), 2);
      w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
    };
    const auto shelfTo = [&](const QString& shelf) {
      bool kept = false;
      whenModal<TFINVPosition>([&](TFINVPosition* d) {
        d->edtNew->setText(shelf);
        d->btnChange->click();
        kept = d->Changed;
        d->btnClose->click();
      });
      ui_->clear();
      const bool changed = w->acPositionExecute();
      return changed && kept;
    };
    const QString shelfSql = "select lib_position from inv_libup where book_id = 1 and lib_no = 1 and store_no = ?";
    listRow();
    const QString store = w->Result().value(0, "store_no").toString();
    const QString listed = w->Result().value(0, "lib_position").toString();
    QCOMPARE(db_->scalar(shelfSql, {store}).toString(), listed);
    {
      QSqlDatabase desk2 = db_->openExtra("desk2");
      QCOMPARE(changeShelf(1, 1, store, listed, "D-1", desk2), ShelfChange::Changed);
    }
    QVERIFY(!shelfTo("Z-2"));
    QCOMPARE(ui_->texts, QStringList{kShelfChangedSince});
    QCOMPARE(db_->scalar(shelfSql, {store}).toString(), QString("D-1"));

    // the other change still open when this one is asked for
    listRow();
    std::atomic<int> step{0};
    db_->openExtra("desk3");
    QFuture<ShelfChange> other = QtConcurrent::run([&] {
      ShelfChange r = ShelfChange::Failed;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("desk3", "desk3_thread");
        if (c.open() && c.transaction()) {
          r = changeShelf(1, 1, store, "D-1", "D-2", c);
          step = 1;
          bool waiting = false;
          QSqlQuery q(c);
          waiting = pollUntil([&] {
            return q.exec("select count(*) from pg_stat_activity where wait_event_type = 'Lock' "
                          "and wait_event <> 'advisory' and datname = current_database()") &&
                   q.next() && q.value(0).toInt() > 0;
          });
          if (!waiting) r = ShelfChange::Failed;
          q.finish();
          c.commit();
        }
        zandor::dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("desk3_thread");
      return r;
    });
    pollUntil([&] { return step.load() != 0 || other.isFinished(); });
    QVERIFY(!shelfTo("Z-3"));
    QCOMPARE(other.result(), ShelfChange::Changed);
    QCOMPARE(ui_->texts, QStringList{kShelfChangedSince});
    QCOMPARE(db_->scalar(shelfSql, {store}).toString(), QString("D-2"));

    listRow();
    QVERIFY(shelfTo("Z-4"));
    QCOMPARE(ui_->texts, QStringList{"更改货位号成功！"});
    QCOMPARE(db_->scalar(shelfSql, {store}).toString(), QString("Z-4"));
  }

  // The stock-side batch over the list: each listed book once, the shelf
  // only in the list's warehouse; a refused value writes nothing.
  void batchFromTheList() {
    auto w = openList();
    w->cbxLib->setCurrentText("1");
    QVERIFY(w->ToolBtnFindClick());
    whenModal<TFPriceSetInv_libup>([](TFPriceSetInv_libup* d) {
      d->edtRetailDiscount->setText("120");  // refused: nothing written
      d->btnSave->click();
      d->edtRetailDiscount->setText("85");
      d->edtLibPosition->setText("NEW");
      d->btnSave->click();
      d->btnClose->click();
    });
    w->ToolBtnNoUseClick();
    QCOMPARE(ui_->texts.mid(ui_->count() - 2), (QStringList{"折扣不能大于1（即100%），请重新输入！", "操作成功!"}));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '=', SELL_PRICE::numeric(4,2)), ',' order by BOOK_ID) "
                  "from BAS_BOOKINFO"),
             QString("1=0.85,2=0.85,3=0.85,4="));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '.', LIB_NO, STORE_NO, '=', LIB_POSITION), ',' "
                  "order by BOOK_ID, LIB_NO, STORE_NO) from INV_LIBUP"),
             QString("1.101=NEW,1.102=NEW,1.201=B-02,2.101=NEW,3.101=NEW,4.101=A-03"));

    whenModal<TFPriceSetInv_libup1>([](TFPriceSetInv_libup1* d) {
      QCOMPARE(d->cbxLib->currentText(), QString("1"));
      d->edtMemDiscount->setText("0.7");
      d->btnok->click();
      d->btncancel->click();
    });
    w->ToolButton9Click();
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '.', LIB_NO, '=', FFLOAT3::numeric(4,2)), ',' "
                  "order by BOOK_ID, LIB_NO, STORE_NO) from INV_LIBUP"),
             QString("1.1=0.70,1.1=0.70,1.2=,2.1=0.70,3.1=0.70,4.1="));
    // another warehouse, where only book 1 has a row: the other two listed
    // books are named as not set, not passed over with 操作成功!
    whenModal<TFPriceSetInv_libup1>([](TFPriceSetInv_libup1* d) {
      d->cbxLib->setCurrentText("2");
      d->edtRetailDiscount->setText("0.95");
      d->btnok->click();
      d->btncancel->click();
    });
    w->ToolButton9Click();
    QCOMPARE(ui_->last(), zandor::masterdata::kNoStockRowInLib.arg(2));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '.', LIB_NO, '=', FFLOAT2::numeric(4,2)), ',' "
                  "order by BOOK_ID, LIB_NO, STORE_NO) from INV_LIBUP where FFLOAT2 is not null"),
             QString("1.2=0.95"));
  }

  // 总库存更新 over the list works batch by batch, each batch committed on
  // its own, and writes only the rows whose figures differ: a row written
  // waits for the site exchange again, one left alone does not (a book's
  // totals are this site's own figures, no news for the exchange). 取消 stops
  // between batches and keeps the batches done.
  void totalStockInBatchesWritesOnlyWhatDiffers() {
    // everything sent; book 1's totals are right already (15 in all, 12 in
    // the default warehouse 1)
    // (marked sent as the exchange marks: the stamp is no rule the switch turns off)
    QVERIFY(db_->exec("select dis_tr(), set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set TRANFLAG = '1'"));
    QVERIFY(db_->exec("update ZANDOR_BOOK_COUNTERS set FINT3 = case when BOOK_ID = 1 then 12 end"));
    QVERIFY(db_->exec("update INV_LIBUP set TRANFLAG = '1', FINT3 = case when BOOK_ID = 1 then 15 else 0 end, "
                      "FINT4 = case when BOOK_ID = 1 then 12 end"));
    QVERIFY(db_->exec("select en_tr(), set_config('zandor.exchanging', '', false)"));
    const auto waiting = [this] {
      return text("select string_agg(k, ',' order by k) from (select 'b' || BOOK_ID as k from BAS_BOOKINFO "
                  "where coalesce(TRANFLAG, '') <> '1' union all select concat('s', BOOK_ID, '.', LIB_NO, STORE_NO) "
                  "from INV_LIBUP where coalesce(TRANFLAG, '') <> '1') x");
    };
    std::atomic<bool> cancel{false};
    QStringList seen;
    StockBatchRun run;
    run.batchBooks = 1;
    run.cancel = &cancel;
    run.progress = [&](int done, int total, int changed) {
      seen << QString("%1/%2:%3").arg(done).arg(total).arg(changed);
      if (done == 2) cancel = true;
    };
    // each book once, whatever the list's order and repeats
    StockBatchResult r = refreshTotalStock({4, 1, 3, 2, 1}, 1, run);
    QVERIFY(r.cancelled && !r.ok);
    QCOMPARE(seen.join(','), QString("1/4:0,2/4:2"));
    QCOMPARE(r.changed, 2);
    QCOMPARE(waiting(), QString("s2.101"));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '=', FINT2, '/', FINT3), ',' order by BOOK_ID) from ZANDOR_BOOK_COUNTERS"),
             QString("1=15/12,2=4/4,3=0/,4=0/"));

    cancel = false;
    seen.clear();
    run.progress = {};
    r = refreshTotalStock({1, 2, 3, 4}, 1, run);
    QVERIFY2(r.ok, qPrintable(r.error));
    // book 3: FINT3 of both rows; book 4 (not in use, but listed): 5 in all
    QCOMPARE(r.changed, 4);
    QCOMPARE(waiting(), QString("s2.101,s3.101,s4.101"));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '=', FINT2, '/', FINT3), ',' order by BOOK_ID) from ZANDOR_BOOK_COUNTERS"),
             QString("1=15/12,2=4/4,3=0/0,4=5/5"));
    QCOMPARE(refreshTotalStock({1, 2, 3, 4}, 1, run).changed, 0);
  }

  // While a batch waits for a book a till holds, the books of the batches
  // before it are committed and free: a till selling one of them goes on
  // (a lock taken with nowait, which a held row refuses at once).
  void aBatchHoldsOnlyItsOwnBooks() {
    QVERIFY(db_->exec("select pg_advisory_lock(4601)"));
    RacingSession till(*db_, {"select 1 from INV_LIBUP where BOOK_ID = 3 for update", "select pg_advisory_xact_lock(4602)",
                              "select pg_advisory_xact_lock(4601)"});
    QVERIFY(till.waitUntilHolding(4602));
    db_->openExtra("refresh");
    QFuture<StockBatchResult> run = QtConcurrent::run([] {
      StockBatchResult r;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("refresh", "refresh_thread");
        StockBatchRun batches;
        batches.db = c;
        batches.batchBooks = 1;
        if (c.open()) r = refreshTotalStock({1, 2, 3, 4}, 1, batches);
        zandor::dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("refresh_thread");
      return r;
    });
    // until the refresh waits for book 3 (the till's own wait is advisory)
    bool waiting = false;
    pollUntil([&] {
      waiting = db_->scalar("select count(*) from pg_stat_activity where wait_event_type = 'Lock' "
                            "and wait_event <> 'advisory' and datname = current_database()").toInt() > 0;
      return waiting || run.isFinished();
    });
    QVERIFY(waiting);
    QSqlQuery other(db_->openExtra("other_till"));
    QVERIFY(other.exec("begin"));
    QVERIFY2(other.exec("select 1 from INV_LIBUP where BOOK_ID in (1, 2) order by BOOK_ID, LIB_NO, STORE_NO "
                        "for update nowait"),
             qPrintable(other.lastError().text()));
    QVERIFY(other.exec("rollback"));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '=', FINT2, '/', FINT3), ',' order by BOOK_ID) from ZANDOR_BOOK_COUNTERS "
                  "where BOOK_ID <= 2"),
             QString("1=15/12,2=4/4"));
    QVERIFY(db_->exec("select pg_advisory_unlock(4601)"));
    QCOMPARE(till.finish(), QString());
    const StockBatchResult r = run.result();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '=', FINT2, '/', FINT3), ',' order by BOOK_ID) from ZANDOR_BOOK_COUNTERS"),
             QString("1=15/12,2=4/4,3=0/0,4=5/5"));
  }

  // 重新获取库存进货折扣 through the window: the lowest receipt discount
  // of the list's warehouse, else the lowest anywhere, on every stock row of
  // the book; rows already right, and books without receipts, are left
  // alone and do not wait for the exchange.
  void costDiscountsReadAgainThroughTheWindow() {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('R1', 1, 1, 10, 1250, 0.6, 1), ('R1', 2, 1, 4, 1250, 0.58, 1), ('R2', 1, 1, 2, 1250, 0.5, 2), "
                      "('R2', 2, 2, 20, 100, 0.5, 2)"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("update BAS_BOOKINFO set TRANFLAG = '1'"));
    QVERIFY(db_->exec("update INV_LIBUP set TRANFLAG = '1'"));
    QVERIFY(db_->exec("select en_tr(), set_config('zandor.exchanging', '', false)"));
    auto w = openList();
    w->cbxLib->setCurrentText("1");
    QVERIFY(w->ToolBtnFindClick());
    QVERIFY(w->NRegetDiscountClick());
    QCOMPARE(ui_->last(), QString("操作成功!"));
    QCOMPARE(text("select string_agg(concat(BOOK_ID, '.', LIB_NO, STORE_NO, '=', DISCOUNT::numeric(4,2), "
                  "case when TRANFLAG = '1' then '' else '*' end), ',' order by BOOK_ID, LIB_NO, STORE_NO) from INV_LIBUP"),
             QString("1.101=0.58*,1.102=0.58*,1.201=0.58*,2.101=0.50,3.101=0.65,4.101=0.60"));
    QCOMPARE(text("select count(*) from BAS_BOOKINFO where TRANFLAG <> '1'"), QString("0"));
  }
};

QTEST_MAIN(TstStockList)
#include "tst_stocklist.moc"
