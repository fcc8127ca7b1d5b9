/*
 * Drives the shared data module against a real database and checks what it returns, what it writes
 * and which messages it raises. ScriptedResponder collects the messages, and aborts() turns the
 * ActionAborted that ends a failed step into a bool. Qt Test runs the cases in the order they are
 * declared, on one database opened by initTestCase, so counters, settings and log rows left by one
 * case are the starting point of the next. Reorder or insert cases with that in mind.
 */
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Settings.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

namespace {
// Runs `f`; true when it ended in ActionAborted.
bool aborts(const std::function<void()>& f) { return !runGuarded(f); }
}  // namespace

class TstDataModule : public DatabaseTestBase {
  Q_OBJECT

  int logRows(const QString& opType) {
    // Counts the rows of this type in the whole log table, so rows written by earlier calls are
    // included; expected values are running totals.
    return db_->scalar("select count(*) from sys_lognew where op_type = ?", {opType}).toInt();
  }
  bool onCounter(const QString& sql) {
    // Runs on the connection the counter uses. A temporary table is visible only to the session
    // that created it, so one made through db_ would not be found there.
    QSqlQuery q(DM().CounterConnection());
    if (!q.exec(sql)) qWarning("%s", qPrintable(q.lastError().text()));
    // A failed exec leaves the query inactive, so this is the success flag, for statements that
    // return no rows as well.
    return q.isActive();
  }

 private Q_SLOTS:
  void initTestCase() {
    openDatabase();
    // The store number and login date reappear in the expected bill numbers, and the operator name
    // in the expected log rows; changing them here breaks those comparisons.
    AppState().StoreNo = "01";
    AppState().LoginDate = "2026/12/05";
    AppState().OperatorName = "张三";
    // Created once for the whole run. The block after it casts each oid to regprocedure, which
    // carries the argument types, so the drop also works for overloaded names.
    QVERIFY(DM().DataModuleCreate());
    // The failure path of the wrappers: take their procedures out of this
    // throw-away database.
    QVERIFY(db_->exec("do $$ declare r record; begin "
                      "for r in select oid::regprocedure as p from pg_proc where proname in "
                      "('caljxc', 'calsum', 'grpprovide', 'upvavidizid', 'ins_invlibupew', 'upprice3') loop "
                      "execute 'drop function ' || r.p || ' cascade'; end loop; end $$"));
  }
  void cleanupTestCase() {
    // The module lets go of its connection first, while the database behind it is still open.
    DM().CloseConnection();
    closeDatabase();
  }

  // The reference-catalogue connection opens the data source its setting
  // names, with that data source's login, beside the main connection; a
  // data source that is missing or cannot be reached is named in the error.
  void bookBipConnection() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // ODBCINI tells unixODBC which data-source file to read. With it and AppPath pointing into a
    // fresh folder, the first open below finds no file, and the later ones find just what this
    // case writes.
    qputenv("ODBCINI", (dir.path() + "/odbc.ini").toLocal8Bit());
    AppState().AppPath = dir.path() + "/";
    QString error;
    QVERIFY(!DM().OpenBookBip(&error));  // no data-source file yet
    QVERIFY2(error.startsWith("书目库连接失败：") && error.contains("数据源文件不存在"), qPrintable(error));

    // Starts from the main connection's own data source, so server and login are known to work;
    // only the name changes. The setting has not been written in this case yet, so the open has to
    // arrive at this name by itself.
    auto ds = db_->dataSource();
    ds.name = "durudid";
    QVERIFY(platform::writeDataSource(ds));
    QVERIFY2(DM().OpenBookBip(&error), qPrintable(error));
    QSqlQuery q(DM().BookBip());
    QVERIFY(q.exec("select current_database()") && q.next());
    // Same database but a different connection name: this shows a second connection was opened,
    // not the main one handed back.
    QCOMPARE(q.value(0).toString(), db_->name());
    QVERIFY(DM().BookBip().connectionName() != db::main().connectionName());
    DM().CloseBookBip();
    QVERIFY(!DM().BookBip().isOpen());

    // the setting chooses another data source; an unreachable one fails clearly
    ds.name = "refcat";
    // Normally nothing listens on port 1, so the data source exists in the file but the connection
    // attempt fails. That is a different failure from the absent file above, and its message names
    // the data source.
    ds.port = 1;
    QVERIFY(platform::writeDataSource(ds));
    settings::setSettingText(settings::BookBipDataSource, "refcat");
    QVERIFY(!DM().OpenBookBip(&error));
    QVERIFY2(error.startsWith("书目库连接失败（数据源 refcat）："), qPrintable(error));
    QVERIFY(db::main().isOpen());  // the main connection is not touched
    // Undone for the later cases, since the temporary folder is deleted when dir goes out of
    // scope.
    qunsetenv("ODBCINI");
    AppState().AppPath.clear();
  }

  void wrappersShowTheirMessageAndAbort_data() {
    // The number selects the branch of the switch in the test function; the row name is just the
    // label in the test output.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("message");
    // a failing procedure is reported like a busy network
    QTest::newRow("CALJXC") << 0 << "网络繁忙，请稍后再试";
    QTest::newRow("CALSUM") << 1 << "网络繁忙，请稍后再试";
    QTest::newRow("GRPPROVIDE") << 2 << "网络繁忙，请稍后再试";
    QTest::newRow("UPVAVIDIZID") << 3 << "网络繁忙，请稍后再试";
    QTest::newRow("INS_INVLIBUPEW") << 4 << "网络繁忙，请稍后再试";
    // Rows 0 to 5 fail because initTestCase dropped the procedures they call.
    QTest::newRow("UPPRICE3") << 5 << "更新单据定价失败！";
    // This row and the next fail through their arguments instead: a price number of 8, and a text
    // that is no date.
    QTest::newRow("UPPRICE out of range") << 6 << "更新单据定价失败！";
    QTest::newRow("SPACCOUNTNO1 bad date") << 7 << "对帐单号获取失败，请稍后再试";
  }
  void wrappersShowTheirMessageAndAbort() {
    QFETCH(int, which);
    QFETCH(QString, message);
    // Must exist before the wrapper runs, so that the message is recorded here.
    ScriptedResponder r;
    bool after = false;
    const bool aborted = aborts([&] {
      switch (which) {
        case 0: DM().RunCalJXC(1, 1, "2026-01-01", "2026-02-01"); break;
        case 1: DM().RunCalSum("2026-01-01", "2026-02-01"); break;
        case 2: DM().RunGroupByProvider("2026-01-01", "2026-02-01", "P1", 1); break;
        case 3: DM().ReplaceBookID(1, 2); break;
        case 4: DM().InsertInvLibUpNew("1", "01", "1"); break;
        case 5: DM().UpdateBillPrice(3, Decimal::fromString("12.5"), 1, "X"); break;
        case 6: DM().UpdateBillPrice(8, Decimal::fromString("12.5"), 1, "X"); break;
        case 7: DM().GetNewAccountNo("CLIENT", "C1", "not a date"); break;
      }
      // Reached only if the wrapper returns normally. Together with aborted this proves that the
      // code following a failed wrapper call does not run.
      after = true;
    });
    QVERIFY(aborted);
    QVERIFY(!after);
    // Comparing whole lists also checks the number of messages: a second one would fail the test
    // even if its text were the same.
    QCOMPARE(r.texts, QStringList{message});
    QCOMPARE(r.captions, QStringList{QString()});
  }

  void billNumbersAreNeverHandedOutTwice() {
    ScriptedResponder r;
    // A preview does not advance the counter, so the real draw below still gets 00001. The number
    // reads as prefix RK_, store 01, year and month 2612, then five digits of counter.
    QCOMPARE(DM().GetTempBillNo("PUR_LOADMASTER", "RK_"), QString("RK_01261200001新单"));
    {
      db::Transaction t;
      QCOMPARE(DM().GetNewBillNo("PUR_LOADMASTER", "RK_"), QString("RK_01261200001"));
      // The rollback does not give the number back: the next draw is 00002. The draw therefore has
      // to be kept independently of the caller's transaction, at the price of a gap when a save
      // fails.
      t.rollback();  // the save failed
    }
    QCOMPARE(DM().GetNewBillNo("PUR_LOADMASTER", "RK_"), QString("RK_01261200002"));
    QCOMPARE(DM().GetTempBillNo("PUR_LOADMASTER", "RK_"), QString("RK_01261200003新单"));
    QCOMPARE(r.count(), 0);
  }

  void statementNumberInsideTheSave() {
    db::Transaction t;
    // Client number, a dot, the two-digit year 26 and a five-digit counter. The commit that
    // follows must succeed too, so drawing the number may not leave the open transaction in a
    // failed state.
    QCOMPARE(DM().GetNewAccountNo("CLIENT", "C1", "2026-12-05"), QString("C1.2600001"));
    QVERIFY(t.commit());
  }

  void triggerSwitchWritesItsLogRows() {
    ScriptedResponder r;
    DM().DisableTriggers();
    // The flag is a session setting, readable here because db_ and the module share a session. The
    // second argument, true, makes PostgreSQL return null instead of an error when the setting was
    // never made.
    QCOMPARE(db_->scalar("select current_setting('zandor.triggers_off', true)").toString(), QString("on"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '屏蔽触发器' and order_no = "
                         "'***屏蔽触发器***' and op_name = '张三' and op_date is not null").toInt(), 1);
    DM().EnableTriggers();
    QCOMPARE(db_->scalar("select current_setting('zandor.triggers_off', true)").toString(), QString("off"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '还原触发器' and order_no = "
                         "'***还原触发器***' and op_name = '张三'").toInt(), 1);
    QCOMPARE(r.count(), 0);

    // a switch that fails writes no row and stops the caller
    QVERIFY(db_->exec("alter function en_tr() rename to en_tr_away"));
    // With en_tr renamed the switch has no function to call. The name is restored before the
    // results are checked, so a failing comparison does not leave the database without it.
    QVERIFY(aborts([] { DM().EnableTriggers(); }));
    QVERIFY(db_->exec("alter function en_tr_away() rename to en_tr"));
    QCOMPARE(r.texts, QStringList{"网络繁忙，请稍后再试"});
    // Still the single row from the successful call above.
    QCOMPARE(logRows("还原触发器"), 1);
  }

  void sessionOperator() {
    DM().SetSessionOperator("李四");
    // Read back through the database function, so this checks what SQL code in the session sees
    // rather than a value kept in C++.
    QCOMPARE(db_->scalar("select zandor_current_operator()").toString(), QString("李四"));
  }

  void bookIdsFromManyWorkstationsAreDistinctAndInBand() {
    const long long band = 20000000;
    zandor::settings::setSettingText(zandor::settings::StoreNo1, QString::number(band));
    // The band start is read from the setting just written; the ids drawn below depend on it.
    QCOMPARE(BookIdBandStart(), std::optional<long long>(band));
    // the counter starts below the band: the first id is just above it
    QCOMPARE(DM().VavIdizID(), band + 1);

    const int workers = 6, perWorker = 40;
    // The named connections are opened here, on the main thread. Each worker then clones its own,
    // because a QSqlDatabase may be used only in the thread that created it.
    for (int i = 0; i < workers; ++i) db_->openExtra(QString("bk%1").arg(i));
    QList<QFuture<QList<long long>>> futures;
    for (int i = 0; i < workers; ++i) {
      // i is captured by value, since the loop goes on changing it while the workers run.
      futures << QtConcurrent::run([i, band] {
        QList<long long> got;
        {
          QSqlDatabase db = QSqlDatabase::cloneDatabase(QString("bk%1").arg(i), QString("bkthr%1").arg(i));
          // A connection that does not open, or a draw that returns nothing, just yields fewer
          // ids; the size check after the loop catches it.
          if (db.open())
            for (int k = 0; k < perWorker; ++k)
              if (auto id = DrawBookId(db, band)) got << *id;
          db.close();
        }
        // Comes after the inner scope has destroyed db. Removing a connection while a QSqlDatabase
        // object still refers to it makes Qt warn that it is in use.
        QSqlDatabase::removeDatabase(QString("bkthr%1").arg(i));
        return got;
      });
    }
    QList<long long> all;
    // result() blocks until that worker has finished, so the total is complete before it is
    // checked.
    for (auto& f : futures) all += f.result();
    QCOMPARE(all.size(), workers * perWorker);
    // A set drops duplicates, so equal sizes mean that no id was handed out twice.
    QCOMPARE(QSet<long long>(all.begin(), all.end()).size(), all.size());
    for (long long id : all) QVERIFY(id > band + 1 && id < band + 9999999);
    // Also proves there are no gaps: the first draw gave 20000001, the workers took 6 x 40 = 240
    // more up to 20000241, so the next must be 20000242.
    QCOMPARE(DM().VavIdizID(), band + 2 + workers * perWorker);
  }

  void usedUpBandIsRefused() {
    ScriptedResponder r;
    zandor::settings::setSettingText(zandor::settings::StoreNo1, "30000000");
    // Puts the counter at 39999997, one step before the last id the band allows. The row to update
    // exists because the previous case drew ids from it.
    QVERIFY(db_->exec("update pub_maxid set max_id = 30000000 + 9999997 where ctype = 'BOOKINFO'"));
    QCOMPARE(DM().VavIdizID(), 30000000LL + 9999998);
    QVERIFY(aborts([] { DM().VavIdizID(); }));
    QCOMPARE(r.count(), 1);
    // The refused draw must leave the counter at 39999998; had it moved on, the last comparison
    // below would be off by one.
    QCOMPARE(db_->scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 30000000LL + 9999998);
    // without a band the counter simply moves on
    zandor::settings::setSettingText(zandor::settings::StoreNo1, "0");
    QCOMPARE(DM().VavIdizID(), 30000000LL + 9999999);
  }

  void resyncStaysInBandAndNeverLowers() {
    // a private stand-in for the catalogue on the counter's session
    QVERIFY(onCounter("create temp table bas_bookinfo (book_id bigint)"));
    // Two ids inside the 40000000 band, one above it and one below it.
    QVERIFY(onCounter("insert into bas_bookinfo values (40000005), (40000100), (90000001), (12)"));
    zandor::settings::setSettingText(zandor::settings::StoreNo1, "40000000");
    QVERIFY(db_->exec("update pub_maxid set max_id = 40000003 where ctype = 'BOOKINFO'"));
    DM().ResyncBookIDCounter();
    // The counter rises from 40000003 to 40000100, the highest id inside the band; 90000001 lies
    // outside and is ignored.
    QCOMPARE(db_->scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 40000100LL);
    QVERIFY(db_->exec("update pub_maxid set max_id = 40000500 where ctype = 'BOOKINFO'"));
    DM().ResyncBookIDCounter();
    // The highest id in the band is 40000100, below the counter, so 40000500 stays. Lowering it
    // could hand out ids a second time.
    QCOMPARE(db_->scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 40000500LL);
    zandor::settings::setSettingText(zandor::settings::StoreNo1, "");
    DM().ResyncBookIDCounter();
    // With the setting changed, ids outside the old band count as well, and 90000001 is above the
    // counter's 40000500.
    QCOMPARE(db_->scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 90000001LL);
    // PostgreSQL searches temporary tables first, so this one would go on hiding the real
    // catalogue in this session. The pg_temp prefix makes sure that the real table is not the one
    // dropped.
    QVERIFY(onCounter("drop table pg_temp.bas_bookinfo"));
  }

  void codeExists() {
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C1', 'a', 1), ('C2', 'b', 0)"));
    QVERIFY(DM().CodeExists("bas_client", "client_no", "C1"));
    // Table and column names match in either case, and the value matches despite its case and the
    // spaces around it.
    QVERIFY(DM().CodeExists("BAS_CLIENT", "CLIENT_NO", " c1 "));
    QVERIFY(!DM().CodeExists("bas_client", "client_no", "C2"));  // not in use
    QVERIFY(!DM().CodeExists("bas_client", "client_no", "C3"));
    // The text is compared as a plain value. Pasted into the statement, its quotes would turn the
    // condition into one that is true for each row.
    QVERIFY(!DM().CodeExists("bas_client", "client_no", "' or '1'='1"));
    QVERIFY(!DM().CodeExists("sys_operator", "operator_id", "01"));
    // An expression in place of a column name answers false too, although C1 exists and is in use.
    QVERIFY(!DM().CodeExists("bas_client", "client_no=client_no or 1", "C1"));
  }

  void addSelfIdentityWhenPresent() {
    ScriptedResponder r;
    QVERIFY(aborts([] { DM().AddSelfIdentity(); }));
    QCOMPARE(r.texts, QStringList{"系统已有自增号，不需要再增加！"});
  }

  void orderDatedFromHeader() {
    ScriptedResponder r;
    // Temporary tables on the main session hide the real ones of the same name, so the case needs
    // no valid full bill.
    QVERIFY(db_->exec("create temp table pur_loadmaster (order_no varchar(20), order_date timestamp)"));
    QVERIFY(db_->exec("create temp table pur_loaddetail (order_no varchar(20), order_dated timestamp)"));
    QVERIFY(db_->exec("insert into pur_loadmaster values ('B1', '2026-03-04 10:11:12'), ('B2', '2026-05-06')"));
    QVERIFY(db_->exec("insert into pur_loaddetail values ('B1', null), ('B1', null), ('B2', null)"));
    DM().SetOrderDated("B1", "PUR_LOADMASTER", "PUR_LOADDETAIL");
    // Both lines of B1 take the header's date, time included; the line of B2 keeps its null.
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail where order_dated = '2026-03-04 10:11:12'").toInt(), 2);
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail where order_dated is null").toInt(), 1);
    QCOMPARE(r.count(), 0);
    DM().SetOrderDated("NOPE", "PUR_LOADMASTER", "PUR_LOADDETAIL");
    DM().SetOrderDated("B2", "PUR_LOADMASTER", "SYS_OPERATOR");
    // An unknown bill and an unsuitable detail table each give the message but do not abort: the
    // second call still runs.
    QCOMPARE(r.texts, QStringList({"操作不能成功!请重试!", "操作不能成功!请重试!"}));
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail where order_dated is null").toInt(), 1);
    // the stand-ins would hide the real tables from the rules the next cases meet
    QVERIFY(db_->exec("drop table pg_temp.pur_loadmaster, pg_temp.pur_loaddetail"));
  }

  void serverDate() {
    const QDateTime d = DM().GetServerDate();
    QVERIFY(d.isValid());
    QVERIFY(d.date().year() >= 2024);
  }

  void lookupLists() {
    // The list is opened once and kept. Later calls return the rows read then, until reopen()
    // fetches them again.
    TLookupQuery* modes = DM().qryJxcMode();
    QVERIFY(modes->isActive());
    QStringList words;
    for (int i = 0; i < modes->rowCount(); ++i) words << modes->value(i, "KEY_WORD").toString();
    QVERIFY(!words.contains("POS零售"));
    QCOMPARE(words.first(), QString("现款"));
    QVERIFY(db_->exec("insert into pub_dict (name, key_id, key_word) values ('JXCMODE_ID', 200, '支票')"));
    QCOMPARE(DM().qryJxcMode()->rowCount(), words.size());  // stays as opened
    QVERIFY(DM().qryJxcMode()->reopen());
    QCOMPARE(DM().qryJxcMode()->rowCount(), words.size() + 1);
    QCOMPARE(DM().qryLib()->value(0, "lib_name").toString(), QString("总仓"));
    QVERIFY(DM().Qry_client_in()->isActive());
    QCOMPARE(DM().Qry_client_in()->rowCount(), 0);
    // Columns are known even when the list has no rows, so they can be looked up by name.
    QVERIFY(DM().Qry_client_in()->record().indexOf("client_no") >= 0);
  }

  // The book chooser's calculated columns come with the list; reading a row
  // answers from what was read, and a failure is reported once, by the open.
  void selBookCalculatedFields() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) values "
                      "(7007, '9787000070070', '选书七', 10, '01'), (7008, '9787000070087', '选书八', 10, '01')"));
    // a new book may come with stock rows of its own: these are the ones meant
    QVERIFY(db_->exec("delete from inv_libup where book_id in (7007, 7008)"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values "
                      "(7007, 1, '01', 15), (7007, 2, '01', 9), (7007, 2, '02', 5)"));
    // Opens the chooser for one book and reads both calculated columns. It returns false unless
    // exactly one row comes back, and then leaves the outputs as they were.
    auto calc = [](long long book, QVariant* libDef, QVariant* libName) {
      if (!DM().OpenSelBookAt(1, "01", "b.book_id = ?", {book}, QString())) return false;
      TSelBookQuery* l = DM().btQrySelBook();
      if (l->rowCount() != 1) return false;
      *libDef = l->value(0, "LibDef");
      *libName = l->value(0, "libname");
      return true;
    };
    QVariant libDef, libName;
    ScriptedResponder r;
    // FindFast: the row's own stock (warehouse 1 here) and "1"
    AppState().FindFast = true;
    AppState().CurLibNo = "2";
    QVERIFY(calc(7007, &libDef, &libName));
    // The row belongs to warehouse 1, whose stock is 15; the current warehouse 2 plays no part in
    // this mode.
    QCOMPARE(libDef.toLongLong(), 15LL);
    QCOMPARE(libName.toString(), QString("1"));
    // otherwise the stock of the current warehouse at this shop
    AppState().FindFast = false;
    QVERIFY(calc(7007, &libDef, &libName));
    // Warehouse 2 holds 9 at shop 01 and 5 at shop 02. The answer is 9, not 14, so the shop has to
    // be part of the lookup.
    QCOMPARE(libDef.toLongLong(), 9LL);
    QCOMPARE(libName.toString(), QString("2"));
    QVERIFY(calc(7008, &libDef, &libName));
    // Book 7008 has no stock row, and reads as 0.
    QCOMPARE(libDef.toLongLong(), 0LL);
    TSelBookQuery* list = DM().btQrySelBook();
    QCOMPARE(list->headerData(list->record().indexOf("LibDef"), Qt::Horizontal).toString(), QString("LibDef"));

    // the stock changes after the list was read: a row still shows what was read
    QVERIFY(DM().OpenSelBookAt(1, "01", "b.book_id = ?", {7007}, QString()));
    QVERIFY(db_->exec("update inv_libup set lib = 40 where book_id = 7007 and lib_no = 2"));
    const int col = list->record().indexOf("LibDef");
    QVERIFY(col >= 0);
    // The table now says 40, but the row answers with the 9 read at opening. Painting a grid calls
    // data() very often, so a query for each cell would be costly.
    QCOMPARE(list->data(list->index(0, col)).toLongLong(), 9LL);
    QCOMPARE(r.count(), 0);

    // a list that cannot be read: one message from the open, none from the rows
    QVERIFY(!DM().OpenSelBookAt(1, "01", "b.no_such_column = ?", {1}, QString()));
    QCOMPARE(r.count(), 1);
    QVERIFY2(r.last().startsWith("系统数据出错:"), qPrintable(r.last()));
    QCOMPARE(list->rowCount(), 0);
    // Asks for cells the empty list does not have, as a view might; the message count must stay at
    // 1.
    for (int c = 0; c < list->columnCount(); ++c) list->data(list->index(0, c));
    QCOMPARE(r.count(), 1);
    AppState().CurLibNo = "1";
  }
};

// A QCoreApplication is enough, since the cases create no widgets and their messages go to the
// responder.
QTEST_GUILESS_MAIN(TstDataModule)
#include "tst_datamodule.moc"
