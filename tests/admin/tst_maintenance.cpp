// The maintenance repairs: drift made on purpose with the rules off, then
// each repair brings the figures back to what the rules keep, and a second
// run changes nothing.
#include <atomic>
#include <functional>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QProgressBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtConcurrent>
#include <QtTest>

#include "admin/AdminForms.h"
#include "admin/Maintenance.h"
#include "admin/PubUnCab.h"
#include "admin/SysDel.h"
#include "admin/SysMaintenance.h"
#include "admin/SysSetup.h"
#include "app/SystemInit.h"
#include "documents/BillAudit.h"
#include "documents/PubAuditBill.h"
#include "foundation/AppState.h"
#include "foundation/DailyBackup.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "inventory/StocktakeRules.h"
#include "inventory/StocktakeUndo.h"
#include "retail/RetailSaver.h"
#include "foundation/Settings.h"
#include "tests/admin/AdminFixture.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/stock/StockFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TillSale.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::documents;
using namespace zandor::inventory;
using namespace zandor::retail;
using namespace zandor::test;

namespace {
// Bills of books 1 and 2 (the bill fixture's), saved with the rules on:
// receipts into warehouses 1 and 2, a sale, a rental, a transfer 1 -> 2 and
// a booked count of book 2 in warehouse 1.
const char* kWorld[] = {
    "insert into BAS_LIBINFO (LIB_NO, LIB_NAME, STORE_NO) values (2, '二仓', '01') on conflict do nothing",
    "insert into BAS_CLIENT (CLIENT_NO, NAME) values ('C01', '甲')",
    "insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
    "('R1', 'L', 'S1', 1, '01', '2026-01-05'), ('R2', 'L', 'S1', 2, '01', '2026-02-05')",
    "insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
    "('R1', 1, 1, 10, 12.5, 0.6, 1), ('R1', 2, 2, 8, 10, 0.6, 1), ('R2', 1, 1, 4, 12.5, 0.55, 2)",
    "insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE, MONEY_S, PAID) values "
    "('S1', 'L', 'C01', 1, '01', '2026-03-01', 0, 0)",
    "insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
    "('S1', 1, 1, 3, 12.5, 0.8, 1), ('S1', 2, 2, 2, 10, 0.75, 1)",
    "insert into SAL_HIREMASTER (ORDER_NO, CTYPE, LIB_NO, STORE_NO, ORDER_DATE) values ('H1', 'L', 1, '01', '2026-03-02')",
    "insert into SAL_HIREDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('H1', 1, 1, 1)",
    "insert into INV_EXCHMASTER (ORDER_NO, OUTLIB_NO, INLIB_NO, STORE_NO, ORDER_DATE) values "
    "('X1', 1, 2, '01', '2026-03-03')",
    "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('X1', 1, 1, 2)",
};

// A statement run with every rule off, as a hand edit at the console would.
QString rulesOff(const QString& sql) {
  return "do $x$ begin perform set_config('zandor.triggers_off', 'on', true); " + sql + "; end $x$";
}
}  // namespace

class TstMaintenance : public AdminTestBase {
  Q_OBJECT

  QSqlDatabase conn() const { return db::main(); }
  void seedWorld() {
    for (const char* s : kWorld) QVERIFY2(db_->exec(s), s);
  }
  // An open count sheet of warehouse `lib` (book, counted), as the count
  // window saves it; the stocktake's end books it.
  void countSheet(const QString& no, int lib, const QList<QPair<int, int>>& lines) {
    QVERIFY(db_->exec("insert into INV_CHECK (ORDER_NO, LIB_NO, STORE_NO, ORDER_DATE, INVFLAG) values (?, ?, '01', "
                      "getdate(), '0')",
                      {no, lib}));
    int seq = 0;
    for (const auto& [book, counted] : lines)
      QVERIFY(db_->exec("insert into INV_CHECKDETAIL1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, INVQTY, DIFFQTY, INVFLAG) "
                        "select ?, ?, ?, ?, coalesce((select lib from inv_libup where book_id = ? and lib_no = ? "
                        "and store_no = '01'), 0), 0, '0'",
                        {no, ++seq, book, counted, book, lib}));
  }

  // 系统初始化 as the administrator answers it (today's backup made, his
  // password, books and stock kept, partners kept), on the main connection.
  void initialiseKeepingBooksAndPartners() {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QVERIFY(QDir().mkpath(DefaultBackupFolder()));
    QFile backup(DailyBackupFileName(QDate::currentDate()));
    QVERIFY(backup.open(QIODevice::WriteOnly) && backup.write("x") == 1);
    backup.close();
    ui_->pushButton(BtnOk);
    ui_->pushButton(BtnYes);
    ui_->pushText(QString());
    ui_->pushButton(BtnNo);  // books and stock stay
    ui_->pushButton(BtnNo);  // partners stay
    RunSystemInitialisation({});
    qputenv("HOME", oldHome);
    QCOMPARE(ui_->texts.last(), QString("数据已清除!"));
  }

  // A client's turnover and amount owed, and how far they moved since.
  QString clientFigures(const QString& client) {
    return scalar("select ffloat3::text || '/' || ffloat4::text from bas_client where client_no = ?", {client}).toString();
  }
  QString clientMoved(const QString& client, const QString& before) {
    const QStringList b = before.split('/');
    return scalar("select (ffloat3 - ?::numeric)::text || '/' || (ffloat4 - ?::numeric)::text from bas_client "
                  "where client_no = ?",
                  {b.value(0), b.value(1), client})
        .toString();
  }

  // A repair run in another thread on a connection of its own, as the
  // window's worker runs it. Returned once that connection is open: a test
  // that then polls the server for the repair's wait does not poll while
  // the connection is still being made (a server kept busy by such polls
  // lets a new session in late, and the polls ran out first).
  static QFuture<RepairResult> repairOnOwnConnection(const std::function<RepairResult(QSqlDatabase)>& repair) {
    auto connected = std::make_shared<QSemaphore>();
    QFuture<RepairResult> f = QtConcurrent::run(sessionThreads(), [repair, connected] {
      RepairResult r;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("repair", "repair_thread");
        const bool open = c.open();
        connected->release();
        if (open) r = repair(c);
        dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("repair_thread");
      return r;
    });
    connected->acquire();
    return f;
  }

  // Goods receipt R9 of five copies of book 1 from `supplier`, written on a
  // connection of its own and held open (its books locked) until `holder`
  // lets go of advisory lock 4711; null when it could not get that far.
  std::unique_ptr<RacingSession> heldReceipt(const QString& supplier, QSqlDatabase* holder) {
    *holder = db_->openExtra("holder");
    if (!QSqlQuery(*holder).exec("select pg_advisory_lock(4711)")) return nullptr;
    auto receipt = std::make_unique<RacingSession>(
        *db_,
        QStringList{"insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                    "values ('R9', 'L', ?, 1, '01', '2026-06-01')",
                    "insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) "
                    "values ('R9', 1, 1, 5, 1250, 0.5, 1)",
                    "select pg_advisory_xact_lock(4711)"},
        QList<QVariantList>{{supplier}});
    if (!receipt->waitUntilBlocked()) return nullptr;
    return receipt;
  }
  // True once a session of this database waits for a lock that session
  // `pid` holds; false when none ever did (the caller asserts it: a test
  // that waits must have waited, and for that holder: a count of every
  // session waiting on any lock also counts waits of other kinds and
  // backends, and passed before the step under test waited at all).
  bool waitUntilWaitingFor(int pid) {
    return pollUntil([&] {
      return scalar("select exists (select 1 from pg_stat_activity a where a.datname = current_database() "
                    "and ?::integer = any(pg_blocking_pids(a.pid)))",
                    {pid})
          .toBool();
    });
  }
  int mainPid() { return scalar("select pg_backend_pid()").toInt(); }
  // Sessions holding (granted) or waiting for the bulk steps' batch lock.
  int batchLock(bool granted) {
    return scalar("select count(*) from pg_locks where " BATCH_LOCK_ROW " and granted = ?", {granted}).toInt();
  }
  bool waitForBatchLock(bool granted) {
    return pollUntil([&] { return batchLock(granted) > 0; });
  }
  // A stocktake end on a connection and in a thread of its own, as a
  // second workstation would run it; returned once that connection is open.
  static QFuture<StocktakeResult> endOnOwnConnection(std::optional<int> lib) {
    auto connected = std::make_shared<QSemaphore>();
    QFuture<StocktakeResult> f = QtConcurrent::run(sessionThreads(), [lib, connected] {
      StocktakeResult r{false, "no connection"};
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("batch", "batch_thread");
        StocktakeEnd end;
        end.full = false;
        end.libNo = lib;
        end.shop = "01";
        end.operatorName = "管理员";
        const bool open = c.open();
        connected->release();
        if (open) r = endStocktake(c, end);
        dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("batch_thread");
      return r;
    });
    connected->acquire();
    return f;
  }
  int stockOf(int book, int lib) {
    return scalar("select lib from inv_libup where book_id = ? and lib_no = ? and store_no = '01'", {book, lib}).toInt();
  }

 private Q_SLOTS:
  void initTestCase() {
    startAdminSuite();
    registerAdminForms();
  }
  void init() { startAdminCase(); }
  void cleanup() { endCase(); }

  // --- stock -------------------------------------------------------------
  void stockRecalcUndoesDriftAndIsStable() {
    seedWorld();
    const QString kept = stockText(conn());
    QCOMPARE(stockMismatches(conn()), QString());
    // drift: a row off, a row gone, a row no document speaks of
    QVERIFY(db_->exec("update inv_libup set lib = lib + 5 where book_id = 1 and lib_no = 1"));
    QVERIFY(db_->exec("delete from inv_libup where book_id = 1 and lib_no = 2"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (2, 2, '01', 7)"));
    QVERIFY(stockMismatches(conn()) != QString());

    // a warehouse's run leaves the other warehouse as it is
    RepairResult r = RecalcStock({1, QString(), std::nullopt, std::nullopt});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.changed, 1);
    QCOMPARE(scalar("select lib from inv_libup where book_id = 2 and lib_no = 2").toInt(), 7);

    r = RecalcStock({});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.changed, 2);
    QCOMPARE(stockMismatches(conn()), QString());
    QCOMPARE(stockText(conn()), kept);
    // book 1 in warehouse 1: +10 -3 -1 -2; book 2 in warehouse 1: +8 -2
    QCOMPARE(kept, QString("1/1/01=4;1/2/01=6;2/1/01=6"));
    r = RecalcStock({});
    QVERIFY(r.ok);
    QCOMPARE(r.changed, 0);
    QCOMPARE(scalar("select count(*) from sys_lognew where order_no = '结束重算库存'").toInt(), 3);
  }

  // A stocktake ended through its real end: the count is booked at the end's
  // time, and only movements at or after it count on top.
  void stockRecalcStartsFromTheLastBookedCount() {
    seedWorld();
    QVERIFY(beginStocktake(conn(), "管理员").ok);
    countSheet("K1", 1, {{2, 20}});
    StocktakeEnd end;
    end.shop = "01";
    end.operatorName = "管理员";
    QVERIFY(endStocktake(conn(), end).ok);
    QCOMPARE(scalar("select lib from inv_libup where book_id = 2 and lib_no = 1").toInt(), 20);
    // after the count: a sale of 1, and a receipt of 4 stamped exactly at the count's time
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                      "('S9', 'L', 'C01', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('S9', 1, 2, 1, 10, 1, 1)"));
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) "
                      "select 'R9', 'L', 'S1', 1, '01', invdate from inv_check where order_no = 'K1'"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('R9', 1, 2, 4, 10, 0.6, 1)"));
    QCOMPARE(scalar("select lib from inv_libup where book_id = 2 and lib_no = 1").toInt(), 23);
    QCOMPARE(stockMismatches(conn()), QString());
    QVERIFY(db_->exec(rulesOff("update inv_libup set lib = 50 where book_id = 2 and lib_no = 1")));
    QVERIFY(db_->exec(rulesOff("update inv_libup set lib = 50 where book_id = 1 and lib_no = 1")));
    RepairResult r = RecalcStock({1, "01", 2, 2});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.changed, 1);
    QCOMPARE(scalar("select lib from inv_libup where book_id = 2 and lib_no = 1").toInt(), 23);
    QCOMPARE(scalar("select lib from inv_libup where book_id = 1 and lib_no = 1").toInt(), 50);  // out of range
  }

  // Received 10 of book 1, a full stocktake counted only book 2: book 1 is
  // 0 and stays 0 through the recalculation that names that stocktake
  // (全部盘点, filled from the log), and book 2 keeps its count, once.
  void fullStocktakeSurvivesTheRecalculation() {
    QVERIFY(db_->exec("delete from inv_libup"));
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                      "('R1', 'L', 'S1', 1, '01', getdate() - interval '1 day')"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('R1', 1, 1, 10, 1250, 0.6, 1), ('R1', 2, 2, 3, 10, 0.6, 1)"));
    QVERIFY(beginStocktake(conn(), "管理员").ok);
    countSheet("K1", 1, {{2, 5}});
    StocktakeEnd end;
    end.full = true;
    end.shop = "01";
    end.operatorName = "管理员";
    QVERIFY(endStocktake(conn(), end).ok);
    QCOMPARE(stockText(conn()), QString("2/1/01=5"));
    // a sale after the end counts on top
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                      "('S9', 'L', 'C01', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('S9', 1, 2, 1, 10, 1, 1)"));

    TF_SysSetUpCalLib w;
    w.setBatchBooks(1);
    w.cbxLibNo->setCurrentText("1");
    w.cbxStoreNo->setCurrentText("01");
    w.cbxFull->setChecked(true);
    // the window of the stocktake the log names
    const QDateTime ended =
        scalar("select max(op_date) from sys_lognew where order_no = '***结束全部盘点***'").toDateTime();
    QVERIFY(qAbs(QDateTime(w.dtFullEnd->date(), w.tmFullEnd->time()).secsTo(ended)) <= 1);
    w.EdtPass->setText("kvm7051");
    w.btnCalLib->click();
    QVERIFY(w.isRunning());
    w.WaitForRun();
    QCOMPARE(ui_->texts, QStringList({"操作已完成!"}));
    QCOMPARE(stockText(conn()), QString("2/1/01=4"));
    QVERIFY(w.Books->rowCount() >= 2);  // the batches processed, listed
    // the same from the rule with the stocktake named by hand, twice: no change
    RepairResult r = RecalcStock({1, "01", std::nullopt, std::nullopt,
                                  QDateTime(w.dtFullBegin->date(), w.tmFullBegin->time()),
                                  QDateTime(w.dtFullEnd->date(), w.tmFullEnd->time())});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.changed, 0);
    // 1.1 (zero first, then what moved since the end) gives the same
    ui_->clear();
    w.btn11->click();
    w.WaitForRun();
    QCOMPARE(ui_->texts, QStringList({"操作已完成!"}));
    QCOMPARE(stockText(conn()), QString("2/1/01=4"));
  }

  // A till sells on its own connection while the recalculation runs a book
  // a batch. Held inside the batch of book 3 (its row rebuilt and locked,
  // not committed): a sale of book 1, rebuilt by an earlier batch, goes
  // through at once, and a sale of book 3 waits for that batch and then
  // counts on top of the rebuilt figure; the stock ends equal to the
  // documents.
  void tillSaleDuringTheRecalculation() {
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE, STORE_NO) values "
                      "(3, '9787333333333', '一本书名很长很长的图书，用来看看长书名在重算库存时是否一切正常，共六十个字的书名呀', "
                      "1280, '01')"));
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                      "('R1', 'L', 'S1', 1, '01', getdate() - interval '1 day')"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('R1', 1, 1, 10, 12.5, 0.6, 1), ('R1', 2, 2, 10, 10, 0.6, 1), ('R1', 3, 3, 10, 1280, 0.6, 1)"));
    // drift on every book
    QVERIFY(db_->exec(rulesOff("update inv_libup set lib = lib + 7")));
    QVERIFY(stockMismatches(conn()) != QString());

    // book 3's batch stops once it has written the book's row, until the
    // holder lets go
    QVERIFY(db_->exec("create function zt_hold_batch() returns trigger language plpgsql as "
                      "$$ begin perform pg_advisory_xact_lock(4723); return null; end $$"));
    QVERIFY(db_->exec("create trigger zt_hold_batch after update on inv_libup for each row "
                      "when (new.book_id = 3) execute function zt_hold_batch()"));
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_lock(4723)"));

    db_->openExtra("recalc");
    std::atomic<int> recalcPid{0};
    QSemaphore connected;
    QFuture<RepairResult> run = QtConcurrent::run(sessionThreads(), [&recalcPid, &connected] {
      RepairResult r;
      r.error = "no connection";
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("recalc", "recalc_thread");
        const bool open = c.open();
        if (open) {
          QSqlQuery pid(c);
          if (pid.exec("select pg_backend_pid()") && pid.next()) recalcPid = pid.value(0).toInt();
          pid.finish();
        }
        connected.release();
        if (open) {
          StockRun how;
          how.db = c;
          how.batchBooks = 1;
          how.operatorName = "管理员";
          r = RecalcStock({}, how);
          dropKeptStatements(c);
          c.close();
        }
      }
      QSqlDatabase::removeDatabase("recalc_thread");
      return r;
    });
    connected.acquire();
    bool held = false;
    pollUntil([&] {
      held = recalcPid != 0 &&
             scalar("select exists (select 1 from pg_locks where pid = ? and locktype = 'advisory' and not granted "
                    "and classid = 0 and objid = 4723)",
                    {int(recalcPid)})
                 .toBool();
      return held || run.isFinished();
    });
    QVERIFY(held);
    QCOMPARE(stockOf(1, 1), 10);  // book 1 rebuilt and committed, book 3 not yet
    QCOMPARE(stockOf(3, 1), 17);
    QSqlDatabase till = db_->openExtra("till");
    QVERIFY(QSqlQuery(till).exec("set lock_timeout = '5s'"));
    QVERIFY(zandor::test::tillSale(till, 1, "1"));  // a book already rebuilt: no wait
    db_->openExtra("till2");
    QFuture<bool> sale3 = QtConcurrent::run(sessionThreads(), [] {
      bool ok = false;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("till2", "till2_thread");
        if (c.open()) ok = zandor::test::tillSale(c, 3, "2");
        dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("till2_thread");
      return ok;
    });
    QVERIFY(waitUntilWaitingFor(recalcPid));  // the sale of book 3 waits for its batch
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4723)"));
    QVERIFY(sale3.result());
    const RepairResult r = run.result();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(stockMismatches(conn()), QString());
    QCOMPARE(stockText(conn()), QString("1/1/01=9;2/1/01=10;3/1/01=9"));
  }

  // A stock row written by a sale's rule (stamped for the exchange as every
  // write is) stays on its page: no index of the stock rows names what the
  // write changes, so a stocktake, a recalculation or a till touches no
  // index entry for it.
  void stockWritesAreHeapOnly() {
    seedWorld();
    QSqlQuery q(conn());
    // (the transaction's counts may still hold the seeding's writes, passed
    // on to the server's totals at most once a second: counted from the
    // transaction's start)
    const QString counts = "select n_tup_upd, n_tup_hot_upd from pg_stat_xact_user_tables where relname = 'inv_libup'";
    QVERIFY(q.exec("begin"));
    QVERIFY(q.exec(counts));
    QVERIFY(q.next());
    const int updatedBefore = q.value(0).toInt(), heapOnlyBefore = q.value(1).toInt();
    QVERIFY(q.exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                   "('S8', 'L', 'C01', 1, '01', getdate())"));
    QVERIFY(q.exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                   "('S8', 1, 1, 1, 12.5, 0.8, 1), ('S8', 2, 2, 1, 10, 0.8, 1)"));
    QVERIFY(q.exec(counts));
    QVERIFY(q.next());
    const int updated = q.value(0).toInt() - updatedBefore, heapOnly = q.value(1).toInt() - heapOnlyBefore;
    QVERIFY(q.exec("rollback"));
    QVERIFY(updated >= 2);
    QCOMPARE(heapOnly, updated);
  }

  // A book with more lines than a batch holds (a best seller) is read
  // without holding it; then each row the read found wrong is corrected by
  // what it was off, a row found right left as it stands. A till sale of
  // the book between the read and the write moved the row and its lines
  // alike: the one read does, and the sale counts once. Where the stock was
  // set in between instead (a snapshot of the rows as they stand, as a
  // cleanup takes; another recalculation) nothing is written from that
  // read, and the next read finds the stock as it then is.
  void bestSellerIsReadUnheldAndCorrectedByWhatItWasOff_data() {
    QTest::addColumn<QString>("off");
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QString>("stock");
    const QString all = "true", second = "book_id = 1 and lib_no = 2";
    QTest::newRow("a wrong row sold") << all << "sale" << 1 << "1/1/01=3;1/2/01=6;2/1/01=6";
    QTest::newRow("a right row sold") << second << "sale" << 1 << "1/1/01=3;1/2/01=6;2/1/01=6";
    QTest::newRow("the rows snapped as they stand") << second << "snapshot" << 2 << "1/1/01=4;1/2/01=13;2/1/01=6";
    QTest::newRow("another recalculation") << all << "recalculation" << 2 << "1/1/01=4;1/2/01=6;2/1/01=6";
  }
  void bestSellerIsReadUnheldAndCorrectedByWhatItWasOff() {
    QFETCH(QString, off);
    QFETCH(QString, between);
    QFETCH(int, reads);
    QFETCH(QString, stock);
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update inv_libup set lib = lib + 7 where " + off)));
    QVERIFY(stockMismatches(conn()) != QString());
    QSqlDatabase till = db_->openExtra("till");
    QVERIFY(QSqlQuery(till).exec("set lock_timeout = '5s'"));
    int read = 0;
    QString held;
    StockRun how;
    how.batchBooks = 1;
    how.batchLines = 2;  // book 1 holds six
    how.operatorName = "管理员";
    how.readUnheld = [&] {
      if (++read > 1) return;
      // nothing of the book is held while it is read
      QSqlQuery q(till);
      held = q.exec("select count(*) from (select 1 from inv_libup where book_id = 1 for update nowait) x") && q.next()
                 ? q.value(0).toString()
                 : q.lastError().text();
      q.finish();
      if (between == "sale") {
        QVERIFY(zandor::test::tillSale(till, 1, "1"));
      } else if (between == "snapshot") {
        QVERIFY(QSqlQuery(till).exec("select zandor_stock_snapshot(array[1], '数据整理')"));
      } else {
        StockRun other;
        other.db = till;
        other.operatorName = "管理员";
        StockScope one;
        one.books = QList<int>{1};
        const RepairResult r = RecalcStock(one, other);
        QVERIFY2(r.ok && r.changed > 0, qPrintable(r.error));
      }
    };
    const RepairResult r = RecalcStock({}, how);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(held, QString("2"));
    QCOMPARE(read, reads);
    QCOMPARE(stockMismatches(conn()), QString());
    QCOMPARE(stockText(conn()), stock);
  }

  // Writers other than a till between the read of a best seller and its
  // write: each moves a row and its documents alike (or sets the stock, and
  // the batch is read again), so the run leaves every row at the documents'
  // figure. Before the run a stocktake is begun (`before` "begin") or also
  // ended, counting book 1 and 2 in warehouse 1 ("count"), and `spoil` runs
  // with the rules off; `between` is a step or statements of a second
  // workstation with the rules on (系统初始化 on the run's own connection).
  void bestSellerReadUnheldMeetsOtherWriters_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("between");
    const QString plus7 = "update inv_libup set lib = lib + 7", gone11 = "delete from inv_libup where book_id = 1 and lib_no = 1";
    QTest::newRow("a missing row's sales line deleted") << "" << gone11
                                                      << "delete from sal_selldetail where order_no = 'S1' and seq_no = 1";
    QTest::newRow("a missing row's sales line to the other warehouse")
        << "" << gone11 << "update sal_selldetail set lib_no = 2 where order_no = 'S1' and seq_no = 1";
    QTest::newRow("a missing row's sales line deleted, the book sold again")
        << "" << gone11
        << "delete from sal_selldetail where order_no = 'S1' and seq_no = 1;"
           "insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
           "('S1', 3, 1, 1, 12.5, 0.8, 1)";
    QTest::newRow("a missing row's rental deleted") << "" << gone11 << "delete from sal_hiredetail where order_no = 'H1'";
    QTest::newRow("a missing row's transfer deleted") << "" << gone11 << "delete from inv_exchdetail where order_no = 'X1'";
    QTest::newRow("a missing row's receipt line lowered")
        << "" << gone11 << "update pur_loaddetail set number = 6 where order_no = 'R1' and seq_no = 1";
    QTest::newRow("a transfer of the book between its warehouses")
        << "" << plus7
        << "insert into INV_EXCHMASTER (ORDER_NO, OUTLIB_NO, INLIB_NO, STORE_NO, ORDER_DATE) values "
           "('X2', 2, 1, '01', '2026-03-04');"
           "insert into INV_EXCHDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER) values ('X2', 1, 1, 5)";
    QTest::newRow("a receipt line's book changed") << "" << plus7
                                                  << "update pur_loaddetail set book_id = 2 where order_no = 'R1' and seq_no = 1";
    QTest::newRow("a sales line's warehouse changed")
        << "" << plus7 << "update sal_selldetail set lib_no = 2 where order_no = 'S1' and seq_no = 1";
    QTest::newRow("an old receipt changed after a count")
        << "count" << plus7 << "update pur_loaddetail set number = 13 where order_no = 'R1' and seq_no = 1";
    QTest::newRow("an old sale deleted after a count")
        << "count" << plus7 << "delete from sal_selldetail where order_no = 'S1' and seq_no = 1";
    QTest::newRow("an old transfer deleted after a count")
        << "count" << plus7 << "delete from inv_exchdetail where order_no = 'X1'";
    QTest::newRow("a stocktake begun") << "" << plus7 << "begin";
    QTest::newRow("a count sheet saved, not booked")
        << "begin" << plus7
        << "insert into INV_CHECK (ORDER_NO, LIB_NO, STORE_NO, ORDER_DATE, INVFLAG) values ('K2', 1, '01', getdate(), '0');"
           "insert into INV_CHECKDETAIL1 (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, INVQTY, DIFFQTY, INVFLAG) values "
           "('K2', 1, 1, 30, 0, 0, '0')";
    QTest::newRow("the stocktake ended") << "begin" << plus7 << "end";
    QTest::newRow("the count undone") << "count" << plus7 << "undo";
    QTest::newRow("all stock cleared") << "" << plus7 << "select zandor_stock_clear_all('删除所有库存值')";
    QTest::newRow("系统初始化 of a shop whose rows all stand at 0") << "" << "update inv_libup set lib = 0" << "init";
  }
  void bestSellerReadUnheldMeetsOtherWriters() {
    QFETCH(QString, before);
    QFETCH(QString, spoil);
    QFETCH(QString, between);
    seedWorld();
    if (before == "count" || before == "begin") {
      QVERIFY(beginStocktake(conn(), "管理员").ok);
      countSheet("K1", 1, {{1, 9}, {2, 5}});
      if (before == "count") {
        StocktakeEnd end;
        end.shop = "01";
        end.operatorName = "管理员";
        QVERIFY(endStocktake(conn(), end).ok);
      }
    }
    QVERIFY(db_->exec(rulesOff(spoil)));
    QVERIFY(stockMismatches(conn()) != QString());
    QSqlDatabase desk = db_->openExtra("desk");
    QVERIFY(QSqlQuery(desk).exec("set lock_timeout = '5s'"));
    int read = 0;
    StockRun how;
    how.batchBooks = 1;
    how.batchLines = 2;  // book 1 holds six lines
    how.operatorName = "管理员";
    how.readUnheld = [&] {
      if (++read > 1) return;
      if (between == "begin") {
        const StocktakeResult r = beginStocktake(desk, "管理员");
        QVERIFY2(r.ok, qPrintable(r.message));
      } else if (between == "end") {
        StocktakeEnd end;
        end.shop = "01";
        end.operatorName = "管理员";
        const StocktakeResult r = endStocktake(desk, end);
        QVERIFY2(r.ok, qPrintable(r.message));
      } else if (between == "undo") {
        StocktakeUndo undo;
        undo.fromNo = undo.toNo = "K1";
        undo.operatorName = "管理员";
        const StocktakeResult r = undoStocktake(desk, undo);
        QVERIFY2(r.ok, qPrintable(r.message));
      } else if (between == "init") {
        initialiseKeepingBooksAndPartners();
      } else {
        for (const QString& sql : between.split(';')) QVERIFY2(QSqlQuery(desk).exec(sql), qPrintable(sql));
      }
    };
    const RepairResult r = RecalcStock({}, how);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(read >= 1);
    QCOMPARE(stockMismatches(conn()), QString());
  }

  void supplierAndDiscountFollowTheLatestGoodsReceipt() {
    seedWorld();
    QVERIFY(db_->exec("update bas_bookinfo set client_id = 'XX'"));
    QVERIFY(db_->exec("update inv_libup set discount = 0.99"));
    RepairResult r = RecalcSupplierAndDiscount(std::nullopt, std::nullopt);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(scalar("select client_id from bas_bookinfo where book_id = 1").toString(), QString("S1"));
    // book 1's latest receipt is R2 at 0.55, on every stock row of the book
    QCOMPARE(scalar("select string_agg(distinct discount::text, ',') from inv_libup where book_id = 1").toString(),
             QString("0.5500"));
    QCOMPARE(scalar("select string_agg(distinct discount::text, ',') from inv_libup where book_id = 2").toString(),
             QString("0.6000"));
    QCOMPARE(RecalcSupplierAndDiscount(std::nullopt, std::nullopt).changed, 0);
  }

  // A goods receipt from another supplier saved on a second connection while
  // the repair runs: the repair waits for it and keeps what it wrote.
  void supplierRepairKeepsAReceiptSavedMeanwhile() {
    seedWorld();
    QVERIFY(db_->exec("insert into BAS_PROVIDE (CLIENT_NO, NAME) values ('S2', '乙') on conflict do nothing"));
    QSqlDatabase holder;
    const auto receipt = heldReceipt("S2", &holder);
    QVERIFY(receipt);  // written, not committed
    db_->openExtra("repair");
    QFuture<RepairResult> run = repairOnOwnConnection(
        [](QSqlDatabase db) { return RecalcSupplierAndDiscount(std::nullopt, std::nullopt, db); });
    // the repair waits on the receipt's books
    QVERIFY(waitUntilWaitingFor(receipt->pid()));
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4711)"));
    QCOMPARE(receipt->finish(), QString());
    const RepairResult r = run.result();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(scalar("select client_id from bas_bookinfo where book_id = 1").toString(), QString("S2"));
    QCOMPARE(scalar("select string_agg(distinct discount::text, ',') from inv_libup where book_id = 1").toString(),
             QString("0.5000"));
  }

  // A receipt line saved while the paid amounts are rebuilt is summed or
  // added on top, never overwritten; a rounding settled by button A stays.
  void paidRebuildKeepsAReceiptSavedMeanwhileAndTheRounding() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_s = 1000.01, paid = 0, sts = '0' where order_no = 'S1'")));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT) values ('SK1', 'C01', 1000)"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 10, 'S1', 1000)"));
    QCOMPARE(scalar("select paid::text from sal_sellmaster where order_no = 'S1'").toString(), QString("1000.00"));
    QCOMPARE(SettleRoundingRests(true).changed, 1);
    QCOMPARE(scalar("select paid::text || sts from sal_sellmaster where order_no = 'S1'").toString(), QString("1000.011"));
    // the rebuild from the lines keeps the rounding
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set paid = 3 where order_no = 'S1'")));
    RepairResult r = RebuildPaid(true, {});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(scalar("select paid::text || sts from sal_sellmaster where order_no = 'S1'").toString(), QString("1000.011"));

    // a second bill, and a receipt for it held open on another connection
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE, MONEY_S, PAID) "
                      "values ('S2', 'L', 'C01', 1, '01', '2026-03-05', 2000, 0)"));
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set paid = 77 where order_no = 'S2'")));
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_lock(4712)"));
    RacingSession receipt(*db_, {"insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT) values ('SK2', 'C01', 500)",
                                 "insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK2', 11, 'S2', 500)",
                                 "select pg_advisory_xact_lock(4712)"});
    QVERIFY(receipt.waitUntilBlocked());
    db_->openExtra("repair");
    QFuture<RepairResult> run = repairOnOwnConnection([](QSqlDatabase db) { return RebuildPaid(true, {}, {}, db); });
    QVERIFY(waitUntilWaitingFor(receipt.pid()));
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4712)"));
    QCOMPARE(receipt.finish(), QString());
    r = run.result();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(scalar("select paid::text from sal_sellmaster where order_no = 'S2'").toString(), QString("500.00"));
  }

  // Receipts and payments a cleanup deleted paid their bills all the same:
  // the rebuild of the paid amounts from the lines left keeps what they
  // paid, so the client does not owe it again; the receipt kept still
  // counts, and a bill deleted later takes its carried part along.
  void paidRebuildKeepsWhatCleanedReceiptsPaid_data() {
    QTest::addColumn<bool>("allKinds");  // 按时间一键删除, else the kind of its own
    QTest::newRow("收款 and 付款") << false;
    QTest::newRow("按时间一键删除") << true;
  }
  void paidRebuildKeepsWhatCleanedReceiptsPaid() {
    QFETCH(bool, allKinds);
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_s = 2468.35 where order_no = 'S1'")));
    QVERIFY(db_->exec(rulesOff("update bas_client set ffloat3 = 2468.35, ffloat4 = 2468.35 where client_no = 'C01'")));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT, INSERTDATE) values "
                      "('SK1', 'C01', 1000.15, '2025-12-01 10:00'), ('SK2', 'C01', 200, getdate())"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 10, 'S1', 1000.15), "
                      "('SK2', 11, 'S1', 200)"));
    QVERIFY(db_->exec("insert into ARP_PAY (BILLNO, CUSTNO, AMOUNT, INSERTDATE) values ('FK1', 'S1', 1250.5, "
                      "'2025-12-01 11:00')"));
    QVERIFY(db_->exec("insert into ARP_PAYDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('FK1', 1, 'R1', 1250.5)"));
    const QString paid = "select (select paid::text from sal_sellmaster where order_no = 'S1') || '/' || "
                         "(select paid::text from pur_loadmaster where order_no = 'R1')";
    QCOMPARE(scalar(paid).toString(), QString("1200.15/1250.50"));
    const QString before = clientFigures("C01");
    CleanupFilter f;
    f.from = f.to = QDate(2025, 12, 1);
    if (allKinds) {
      QVERIFY(DeleteCleanupAll(f.from, f.to).ok);
    } else {
      for (const char* caption : {"收款", "付款"})
        for (int k = 0; k < cleanupKinds().size(); ++k)
          if (cleanupKinds().at(k).caption == QString::fromUtf8(caption)) QVERIFY(DeleteCleanup(k, f).ok);
    }
    QCOMPARE(scalar("select count(*) from arp_recedetail").toInt() + scalar("select count(*) from arp_paydetail").toInt(), 1);
    for (bool receipts : {true, false}) {
      const RepairResult r = RebuildPaid(receipts, {});
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(r.changed, 0);
    }
    QCOMPARE(scalar(paid).toString(), QString("1200.15/1250.50"));
    QCOMPARE(clientMoved("C01", before), QString("0.00/0.00"));
    // the receipt kept still counts: taken off by hand, the rebuild finds it gone
    QVERIFY(db_->exec(rulesOff("delete from arp_recedetail where billno = 'SK2'")));
    QCOMPARE(RebuildPaid(true, {}).changed, 1);
    QCOMPARE(scalar(paid).toString(), QString("1000.15/1250.50"));
    // the bill cleaned up later takes its carried part along
    f.from = QDate(2026, 3, 1);
    f.to = QDate(2026, 3, 1);
    for (int k = 0; k < cleanupKinds().size(); ++k)
      if (cleanupKinds().at(k).caption == QStringLiteral("销售")) QVERIFY(DeleteCleanup(k, f).ok);
    QCOMPARE(scalar("select count(*) from paid_carried where side = 'S'").toInt(), 0);
  }

  // --- paid amounts, rounding, totals, cost ---------------------------------
  void paidIsRebuiltFromSettlementLinesNotAddedOnTop() {
    seedWorld();
    QCOMPARE(scalar("select money_s::text from sal_sellmaster where order_no = 'S1'").toString(), QString("0.00"));
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_s = 45.00 where order_no = 'S1'")));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT) values ('SK1', 'C01', 50)"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 10, 'S1', 30), "
                      "('SK1', 11, 'S1', 15)"));
    QCOMPARE(scalar("select paid::text from sal_sellmaster where order_no = 'S1'").toString(), QString("45.00"));
    const QString before = clientFigures("C01");
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set paid = 80, sts = '0' where order_no = 'S1'")));

    PaidScope range;
    range.first = 10;
    range.end = 12;
    RepairResult r = RebuildPaid(true, range);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.changed, 1);
    QCOMPARE(scalar("select paid::text || sts from sal_sellmaster where order_no = 'S1'").toString(), QString("45.001"));
    // PAID went from 80 to 45 through the header rule, as a clerk's save of
    // the bill would: the client owes 35 more, its turnover stays
    QCOMPARE(clientMoved("C01", before), QString("0.00/35.00"));
    // twice over the same lines: still the sum, never added on top
    r = RebuildPaid(true, range);
    QVERIFY(r.ok);
    QCOMPARE(r.changed, 0);
    // a range naming no line touches nothing
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set paid = 1 where order_no = 'S1'")));
    range.first = 12;
    range.end = 20;
    QCOMPARE(RebuildPaid(true, range).changed, 0);
    QCOMPARE(RebuildPaid(true, {}).changed, 1);
    QCOMPARE(clientMoved("C01", before), QString("0.00/-9.00"));

    // goods receipts from payment lines
    QVERIFY(db_->exec("insert into ARP_PAY (BILLNO, CUSTNO, AMOUNT) values ('FK1', 'S1', 20)"));
    QVERIFY(db_->exec("insert into ARP_PAYDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('FK1', 1, 'R1', 20)"));
    QVERIFY(db_->exec(rulesOff("update pur_loadmaster set paid = 99 where order_no in ('R1', 'R2')")));
    r = RebuildPaid(false, {});
    QVERIFY(r.ok);
    QCOMPARE(scalar("select string_agg(order_no || '=' || paid::text, ',' order by order_no) from pur_loadmaster")
                 .toString(),
             QString("R1=20.00,R2=0.00"));
  }

  void roundingRestsAreSettledOnlyWithinACent() {
    QVERIFY(db_->exec("insert into BAS_CLIENT (CLIENT_NO, NAME) values ('C01', '甲')"));
    QVERIFY(db_->exec(
        "insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, MONEY_S, OTHER_FEE, PAID, STS) values "
        "('A', 'L', 'C01', 100, 0, 99.99, '0'), ('B', 'L', 'C01', 100, 0, 99.98, '0'), "
        "('C', 'T', 'C01', 100, 0, 99.99, '0'), ('D', 'L', 'C01', 90, 10, 100.01, '0')"));
    const QString owed = scalar("select ffloat4::text from bas_client where client_no = 'C01'").toString();
    RepairResult r = SettleRoundingRests(true);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(scalar("select string_agg(order_no || '=' || paid::text || sts, ',' order by order_no) from sal_sellmaster")
                 .toString(),
             QString("A=100.001,B=99.980,C=99.990,D=100.001"));
    QCOMPARE(scalar("select ffloat4::text from bas_client where client_no = 'C01'").toString(), owed);
    QCOMPARE(SettleRoundingRests(true).changed, 0);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '收款平帐'").toInt(), 2);
  }

  void billTotalsAreRebuiltFromLines() {
    seedWorld();
    const auto totals = [this] {
      return scalar("select string_agg(order_no || ':' || money_m::text || '/' || money_s::text || '/' || book_sum || '/' "
                    "|| rec_num, ',' order by order_no) from pur_loadmaster")
          .toString();
    };
    QVERIFY(db_->exec(rulesOff("update pur_loadmaster set money_m = 1, money_s = 1, book_sum = 1, rec_num = 1")));
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_m = 1, money_s = 1, book_sum = 1, rec_num = 9")));
    const QString before = clientFigures("C01");
    // R2 (2026-02-05) lies outside the period; the end day is not included
    RepairResult r = RebuildBillTotals(QDate(2026, 1, 1), QDate(2026, 2, 5));
    QVERIFY2(r.ok, qPrintable(r.error));
    // R1: 10 × 12.50 + 8 × 10 = 205.00 list; 75.00 + 48.00 net
    QCOMPARE(totals(), QString("R1:205.00/123.00/18/2,R2:1.00/1.00/1/1"));
    r = RebuildBillTotals(QDate(2026, 1, 1), QDate(2026, 12, 31));
    QVERIFY(r.ok);
    QCOMPARE(totals(), QString("R1:205.00/123.00/18/2,R2:50.00/27.50/4/1"));
    // S1: 3 × 12.50 × 0.8 = 30.00, 2 × 10 × 0.75 = 15.00
    QCOMPARE(scalar("select money_s::text || '/' || rec_num from sal_sellmaster where order_no = 'S1'").toString(),
             QString("45.00/2"));
    // MONEY_S went from 1 to 45 through the header rule: turnover and amount
    // owed both rise by 44, as a clerk's save of the bill would move them
    QCOMPARE(clientMoved("C01", before), QString("44.00/44.00"));
    QCOMPARE(RebuildBillTotals(QDate(2026, 1, 1), QDate(2026, 12, 31)).changed, 0);
  }

  // A line added to a bill (its header written, as the bill's save writes
  // it) on a second connection while the totals are rebuilt: the rebuild
  // waits for the bill and counts the line, never writing older totals.
  void billTotalsRebuildKeepsALineSavedMeanwhile() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update pur_loadmaster set money_m = 1, money_s = 1, book_sum = 1, rec_num = 1")));
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_lock(4714)"));
    RacingSession save(*db_, {"insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) "
                              "values ('R1', 3, 2, 2, 1000, 0.5, 1)",
                              "update PUR_LOADMASTER set MONEY_M = 2205, MONEY_S = 1123, BOOK_SUM = 20, REC_NUM = 3 "
                              "where ORDER_NO = 'R1'",
                              "select pg_advisory_xact_lock(4714)"});
    QVERIFY(save.waitUntilBlocked());
    db_->openExtra("repair");
    QFuture<RepairResult> run = repairOnOwnConnection(
        [](QSqlDatabase db) { return RebuildBillTotals(QDate(2026, 1, 1), QDate(2026, 12, 31), {}, db); });
    QVERIFY(waitUntilWaitingFor(save.pid()));
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4714)"));
    QCOMPARE(save.finish(), QString());
    const RepairResult r = run.result();
    QVERIFY2(r.ok, qPrintable(r.error));
    // R1: 205.00 + 2 × 1000 list, 123.00 + 1000.00 net, 20 books, 3 lines
    QCOMPARE(scalar("select money_m::text || '/' || money_s::text || '/' || book_sum || '/' || rec_num "
                    "from pur_loadmaster where order_no = 'R1'").toString(),
             QString("2205.00/1123.00/20/3"));
    QCOMPARE(scalar("select money_s::text from pur_loadmaster where order_no = 'R2'").toString(), QString("27.50"));
  }

  void salesCostFromTheLowestStockDiscount() {
    seedWorld();
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE) values (3, '9787333333333', '无库存', 5)"));
    QVERIFY(db_->exec("delete from inv_libup where book_id = 3"));
    QVERIFY(db_->exec(rulesOff("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, "
                               "LIB_NO, COST) values ('S1', 3, 3, 1, 5, 1, 1, 4.44)")));
    const QString stock = stockText(conn());
    RepairResult r = RecalcSalesCost();
    QVERIFY2(r.ok, qPrintable(r.error));
    // book 1's rows: 0.55 is the lowest; book 3 has no stock row and keeps its cost
    QCOMPARE(scalar("select string_agg(book_id || '=' || cost::text, ',' order by seq_no) from sal_selldetail").toString(),
             QString("1=20.6300,2=12.0000,3=4.4400"));
    QCOMPARE(stockText(conn()), stock);
    QCOMPARE(RecalcSalesCost().changed, 0);
  }

  // --- counters -------------------------------------------------------------
  void bookIdCounterNeverGoesBelowANumberHandedOut() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('store_no1', '20000000') "
                      "on conflict (key1) do update set value1 = excluded.value1"));
    // no book of this site yet
    RepairResult r = RepairBookIdCounter();
    QVERIFY(!r.ok);
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE) values (20000527, '9787444444444', "
                      "'本店', 1), (30000001, '9787555555555', '他店', 1)"));
    QVERIFY(db_->exec("update pub_maxid set max_id = 5 where ctype = 'BOOKINFO'"));
    r = RepairBookIdCounter();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 20000527LL);
    // an id handed out for a book not saved yet stays out of reach
    QVERIFY(db_->exec("update pub_maxid set max_id = 20000600 where ctype = 'BOOKINFO'"));
    QVERIFY(RepairBookIdCounter().ok);
    QCOMPARE(scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(), 20000600LL);
  }

  void detailCountersMoveUpOnly() {
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO) values ('SK1', 'C01')"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID, SELF_ADDID) values ('SK1', 1, 'x', 0, 500)"));
    RepairResult r = RepairDetailCounters();
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 2, 'x', 0)"));
    QCOMPARE(scalar("select max(self_addid) from arp_recedetail").toInt(), 501);
    QVERIFY(db_->exec("delete from arp_recedetail"));
    QVERIFY(RepairDetailCounters().ok);
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 3, 'x', 0)"));
    QCOMPARE(scalar("select max(self_addid) from arp_recedetail").toInt(), 502);
  }


  // --- settings window ------------------------------------------------------
  void settingsWindowCarriesTheToolTabsInOrder() {
    TF_SysSetup w;
    QStringList tabs;
    for (int i = 0; i < w.PageControl1->count(); ++i) tabs << w.PageControl1->tabText(i);
    QCOMPARE(tabs, QStringList({"1.零售参数", "2.SQL语句执行器", "3.参数设置", "4.升级操作", "5.维护操作", "6.连锁设置"}));
    // the tools are usable only in edit mode
    auto* panel = w.findChild<MaintenancePanel*>();
    QVERIFY(panel && !panel->isEnabledTo(&w));
    w.ToolbtnSetClick();
    QVERIFY(panel->isEnabledTo(&w));

    // department code: wrong password changes nothing; the right one stores
    // the code, moves the shop's books into its band and sets the counter
    // of the band past them, and says so once
    auto* chain = w.findChild<ChainCodePanel*>();
    QVERIFY(chain);
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, ISBN, BOOK_NAME, PRICE) values (30000012, '9787666666666', 'x', 1)"));
    chain->cbxStoreNo1->setCurrentText("30000000");
    chain->EdtPass->setText("kvm");
    chain->btnExecRepair->click();
    QCOMPARE(ui_->texts, QStringList({"执行密码不对,请重新输入!"}));
    QVERIFY(scalar("select count(*) from sys_config where key1 = 'store_no1' and value1 = '30000000'").toInt() == 0);
    ui_->clear();
    chain->EdtPass->setText(" kvm7051 ");
    chain->btnExecRepair->click();
    QCOMPARE(ui_->texts.size(), 1);
    QVERIFY2(ui_->texts[0].startsWith("执行成功!"), qPrintable(ui_->texts[0]));
    QCOMPARE(scalar("select value1 from sys_config where key1 = 'store_no1'").toString(), QString("30000000"));
    QCOMPARE(scalar("select count(*) from bas_bookinfo where book_id not between 30000001 and 39999999").toInt(), 0);
    QCOMPARE(scalar("select max_id from pub_maxid where ctype = 'BOOKINFO'").toLongLong(),
             scalar("select max(book_id) from bas_bookinfo").toLongLong());

    // early bills: only those without a department code take the chosen one
    ui_->clear();
    // written before the database stamped every row with its department
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, STORE_NO1) values "
                      "('E1', 'L', 'S1', null), ('E2', 'L', 'S1', '10000000')"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, STORE_NO1) values ('E3', 'L', 'C1', null)"));
    QVERIFY(db_->exec("select en_tr()"));
    chain->cbxEarlyStoreNo1->setCurrentText("20000000");
    chain->btnUpdate->click();
    QCOMPARE(ui_->texts, QStringList({"操作成功！"}));
    QCOMPARE(scalar("select string_agg(order_no || '=' || store_no1, ',' order by order_no) from ("
                    "select order_no, store_no1 from pur_loadmaster union all "
                    "select order_no, store_no1 from sal_sellmaster) b where order_no like 'E%'").toString(),
             QString("E1=20000000,E2=10000000,E3=20000000"));

    // retail number: the till's series moves on by one
    ui_->clear();
    settings::setSettingText(settings::PosNo, "7");
    panel->btnSal_Detail->click();
    QCOMPARE(ui_->count(), 1);
    QVERIFY2(ui_->texts.at(0).startsWith("零售新单号为："), qPrintable(ui_->texts.at(0)));
    QCOMPARE(scalar("select max(max_id) from pub_ordermaxid where types = 'L7'").toInt(), 1);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '零售单号调整' and op_name = '管理员'").toInt(), 1);
    // nothing at all for another operator
    ui_->clear();
    AppState().OperatorID = "02";
    panel->btnSal_Detail->click();
    QCOMPARE(ui_->count(), 0);
    panel->btnRegMidas->click();
    QCOMPARE(ui_->count(), 1);
    w.ToolBtnCancelClick();
  }

  void sqlExecutorWindowAsksThePasswordAndRunsEachLine() {
    TF_SysSetPass dlg("update bas_bookinfo set remark = 'a' where book_id = 1\nupdate nosuch set x = 1\n"
                      "select book_id from bas_bookinfo order by book_id");
    dlg.EdtPass->setText("wrong");
    dlg.BitBtn1->click();
    QCOMPARE(ui_->texts, QStringList({"密码不对,请重新输入！"}));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type like 'SQL%'").toInt(), 0);
    ui_->clear();
    dlg.EdtPass->setText("kvm7051");
    dlg.BitBtn1->click();
    QCOMPARE(ui_->count(), 3);
    QCOMPARE(ui_->texts.at(0), QString("执行语句成功！(1行)\nupdate bas_bookinfo set remark = 'a' where book_id = 1"));
    QVERIFY(ui_->texts.at(1).startsWith("SQL语句不正确，请重新输入！\nupdate nosuch set x = 1\n"));
    QVERIFY(ui_->texts.at(2).startsWith("执行语句成功！(2行)"));
    QCOMPARE(dlg.Result->rowCount(), 2);
    QCOMPARE(dlg.Result->item(1, 0)->text(), QString("2"));
    QCOMPARE(scalar("select remark from bas_bookinfo where book_id = 1").toString(), QString("a"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type like 'SQL%' and op_name = '管理员'").toInt(), 3);
    // another operator cannot run it even with the password
    ui_->clear();
    AppState().OperatorID = "02";
    dlg.BitBtn1->click();
    QCOMPARE(ui_->texts, QStringList({"只有管理员才能执行这个操作!"}));
  }

  // A setting typed into the executor lives on the run's own connection:
  // this workstation's next save still runs its rules.
  void sqlExecutorSettingsDieWithItsConnection() {
    const int stock = scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = 1").toInt();
    TF_SysSetPass dlg("set zandor.triggers_off = on\nselect current_setting('zandor.triggers_off', true)");
    dlg.EdtPass->setText("kvm7051");
    dlg.BitBtn1->click();
    QCOMPARE(ui_->count(), 2);
    QCOMPARE(dlg.Result->item(0, 0)->text(), QString("on"));  // it did hold for the run
    QVERIFY(scalar("select coalesce(current_setting('zandor.triggers_off', true), '')").toString() != "on");
    QCOMPARE(saveOtherInBill(3).isEmpty(), false);
    QCOMPARE(scalar("select coalesce(sum(lib), 0) from inv_libup where book_id = 1").toInt(), stock + 3);
    // the run's connection is gone
    QCOMPARE(QSqlDatabase::connectionNames().filter("zandor_sqlexec_"), QStringList());
  }

  // "13.逐条执行自增号新增": the opening message first; a statement that
  // fails shows "系统数据出错:" with the statement as it happens and the
  // run goes on; a table without an identity column gets one; nothing is
  // said at the end.
  void identityColumnsOneTableAtATime() {
    const QString opening = "需要5-10分钟,共39步,请耐心等待!";
    MaintenancePanel panel;
    QVERIFY(!scalar("select exists (select 1 from information_schema.columns where table_name = 'sys_log' "
                    "and is_identity = 'YES')").toBool());
    // a plain column of the name makes sys_log's statement fail
    QVERIFY(db_->exec("alter table sys_log add column zdrid integer"));
    panel.btnExecAdd_SelfID->click();
    QCOMPARE(ui_->texts, QStringList({opening, "系统数据出错:alter table sys_log add column zdrid integer generated by "
                                               "default as identity"}));
    QCOMPARE(scalar("select count(*) from sys_lognew where order_no = '逐条执行自增号新增'").toInt(), 1);
    ui_->clear();
    QVERIFY(db_->exec("alter table sys_log drop column zdrid"));
    panel.btnExecAdd_SelfID->click();
    QCOMPARE(ui_->texts, QStringList{opening});
    QVERIFY(db_->exec("insert into sys_log (op_type) values ('x')"));
    QVERIFY(scalar("select max(zdrid) from sys_log").toInt() >= 1);
    ui_->clear();
    panel.btnExecAdd_SelfID->click();
    QCOMPARE(ui_->texts, QStringList{opening});
  }

  // 重算所有采购 runs on a worker with progress: its period is a date and
  // a time each (a line of the same day before the start time is outside,
  // one at the end second inside), and the window stays open until the run
  // has ended.
  void stockFromLinesByTimeOnAWorker() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update pur_loaddetail set order_dated = '2026-01-05 09:00' where order_no = 'R1'; "
                               "update pur_loaddetail set order_dated = '2026-01-05 15:00' where order_no = 'R2'")));
    QCOMPARE(stockText(conn()), QString("1/1/01=4;1/2/01=6;2/1/01=6"));
    QVERIFY(db_->exec("update inv_libup set lib = lib + 5"));  // every row drifted
    TF_syssetupReCallib w;
    w.setBatchBooks(1);
    w.dtBegin->setDate(QDate(2026, 1, 5));
    w.tmBegin->setTime(QTime(12, 0));
    w.dtEnd->setDate(QDate(2026, 1, 5));
    w.tmEnd->setTime(QTime(15, 0));
    w.EdtPass->setText("kvm7051kvm7051");
    w.btncalPur->click();
    QVERIFY(w.isRunning());
    QVERIFY(!w.btncalSal->isEnabled() && !w.btnLibTO0->isEnabled() && w.btnCancel->isEnabled());
    w.reject();
    w.WaitForRun();
    QCOMPARE(ui_->texts, QStringList({"正在重算库存，请先按“取消”或等重算完成后再关闭这个窗口!", "已操作完成!"}));
    // book 1 (R2 at 15:00) rebuilt in both warehouses; book 2 (R1 at 09:00) not
    QCOMPARE(stockText(conn()), QString("1/1/01=4;1/2/01=6;2/1/01=11"));
    QCOMPARE(w.Progress->value(), w.Progress->maximum());
    QVERIFY(w.btncalSal->isEnabled() && !w.btnCancel->isEnabled());
  }

  // Books that cannot be listed are a failure, never an empty run that is
  // reported done: nothing runs and the window says what went wrong.
  void stockFromLinesListingFails() {
    seedWorld();
    QVERIFY(db_->exec("update inv_libup set lib = lib + 5"));
    const QString drifted = stockText(conn());
    QVERIFY(db_->exec("alter table inv_exchdetail rename column inlib_no to inlib_gone"));
    TF_syssetupReCallib w;
    w.EdtPass->setText("kvm7051kvm7051");
    w.btnRecalINVEXCH->click();
    QVERIFY(!w.isRunning());
    w.WaitForRun();
    QCOMPARE(ui_->count(), 1);
    QVERIFY2(ui_->last().startsWith("操作不成功!\n") && ui_->last().contains("inlib_no"), qPrintable(ui_->last()));
    QCOMPARE(stockText(conn()), drifted);
    QVERIFY(w.btncalSal->isEnabled() && !w.btnCancel->isEnabled());
  }

  // 取消 while the first batch waits for a receipt being saved on another
  // connection: that batch ends with the receipt counted, the next book
  // keeps its drift, and the window says how many batches were done.
  void stockFromLinesCancelledBetweenBatches() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update pur_loaddetail set order_dated = '2026-01-05 09:00'")));
    QVERIFY(db_->exec("update inv_libup set lib = lib + 5"));
    QSqlDatabase holder;
    const auto receipt = heldReceipt("S1", &holder);
    QVERIFY(receipt);  // book 1 held, not committed
    TF_syssetupReCallib w;
    w.setBatchBooks(1);
    w.dtBegin->setDate(QDate(2026, 1, 5));
    w.dtEnd->setDate(QDate(2026, 1, 5));
    w.EdtPass->setText("kvm7051kvm7051");
    w.btncalPur->click();  // books 1 and 2, a batch each
    QVERIFY(waitUntilWaitingFor(receipt->pid()));
    w.btnCancel->click();
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4711)"));
    QCOMPARE(receipt->finish(), QString());
    w.WaitForRun();
    QCOMPARE(ui_->texts, QStringList{"重算已取消，已重算的1批保持重算后的库存。"});
    QCOMPARE(stockText(conn()), QString("1/1/01=9;1/2/01=6;2/1/01=11"));
  }

  // 通过进批单据重算 through its window: its two notes, then the paid amount
  // of the period's sales bill summed again from its receipt lines.
  void paidRebuildByBillsThroughTheWindow() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_s = 1045.00 where order_no = 'S1'")));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT) values ('SK1', 'C01', 1045)"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 10, 'S1', 1030), "
                      "('SK1', 11, 'S1', 15)"));
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set paid = 80, sts = '0' where order_no = 'S1'")));
    TF_SysReCalReceFrm w;
    QStringList notes;
    for (QLabel* l : w.findChildren<QLabel*>()) notes << l->text();
    QVERIFY(notes.contains("这个方法通过时间条件对进批单据重算收付款单。"));
    QVERIFY(notes.contains("此操作要屏蔽触发器，其它电脑暂不用开单。"));
    w.dtFrom->setDate(QDate(2026, 3, 1));
    w.dtTo->setDate(QDate(2026, 3, 1));
    w.btnBillRece->click();
    QCOMPARE(ui_->texts, QStringList{"已操作完成!"});
    QCOMPARE(scalar("select paid::text from sal_sellmaster where order_no = 'S1'").toString(), QString("1045.00"));
  }

  // Every repair asks for the operator when pressed, and the delete of all
  // stock asks before it runs.
  void repairsCheckTheOperatorAtThePress() {
    MaintenancePanel panel;
    AppState().OperatorID = "02";
    panel.btnReSelf->click();
    panel.btnRedetail->click();
    panel.btnLoadDate->click();
    panel.btnReindex->click();
    QCOMPARE(ui_->texts, QStringList(4, "只有管理员才能执行这个操作!"));
    ui_->clear();
    TF_syssetupRePayCAL pay;
    pay.btnReceAuto->click();
    TF_SysSetUpMaster master;
    master.btnUpMaster->click();
    TF_syssetupReCallib lines;
    lines.EdtPass->setText("kvm7051kvm7051");
    lines.btncalPur->click();
    lines.btnLibTO0->click();
    QCOMPARE(ui_->texts, QStringList(4, "只有管理员才能执行这个操作!"));

    AppState().OperatorID = "01";
    ui_->clear();
    QVERIFY(putInStock(*db_, 1, 5));
    QVERIFY(putInStock(*db_, 2, 1250));
    const int rows = scalar("select count(*) from inv_libup").toInt();
    QCOMPARE(rows, 2);
    ui_->pushText("kvm7051");
    ui_->pushButton(BtnNo);
    lines.btnLibTO0->click();
    QCOMPARE(ui_->count(), 2);
    QVERIFY(ui_->texts.at(1).startsWith("将删除所有仓库、所有部门的库存记录"));
    QCOMPARE(scalar("select count(*) from inv_libup").toInt(), rows);
    ui_->clear();
    ui_->pushText("kvm7051");
    ui_->pushButton(BtnYes);
    lines.btnLibTO0->click();
    QCOMPARE(ui_->texts.last(), QString("已成功完成。"));
    QCOMPARE(scalar("select count(*) from inv_libup").toInt(), 0);
  }

  // --- data cleanup ---------------------------------------------------------
  void cleanupOfOneKindTakesHeadersWithTheirLines() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update pur_loadmaster set book_sum = 0 where order_no = 'R1'; "
                               "update pur_loadmaster set book_sum = 4 where order_no = 'R2'")));
    const QString stock = stockText(conn());
    const int logBefore = scalar("select count(*) from sys_lognew").toInt();
    TFSysDel w;
    w.RadioBillName->button(0)->click();  // 进货
    w.FromDateCheck->setChecked(true);
    w.ToDateCheck->setChecked(true);
    w.dtBegin->setDate(QDate(2026, 1, 1));
    w.dtEnd->setDate(QDate(2026, 1, 5));  // R1 is dated 2026-01-05 00:00: the whole end day counts

    AppState().OperatorID = "02";
    w.EdtPass->setText("kvm7051");
    w.btnDelete->click();
    AppState().OperatorID = "01";
    w.EdtPass->setText("kvm7051kvm7051");
    w.btnDelete->click();
    QCOMPARE(ui_->texts, QStringList({"只有管理员才能执行这个操作!", "请输入准确的执行密码!"}));
    // a bill with books on it is refused by number (typed with blanks)
    ui_->clear();
    w.EdtPass->setText("kvm7051");
    w.edtBillno->setText(" R2 ");
    w.ToDateCheck->setChecked(false);
    w.btnDelete->click();
    QCOMPARE(ui_->texts, QStringList({"请先把数量改为0!"}));
    // answering No deletes nothing
    ui_->clear();
    w.edtBillno->clear();
    w.ToDateCheck->setChecked(true);
    ui_->pushButton(BtnNo);
    w.btnDelete->click();
    QCOMPARE(ui_->count(), 1);
    QVERIFY(ui_->texts.at(0).endsWith("将删除进货：1张（条）。"));
    QCOMPARE(scalar("select count(*) from pur_loadmaster").toInt(), 2);

    ui_->clear();
    ui_->pushButton(BtnYes);
    w.btnDelete->click();
    QCOMPARE(ui_->texts.at(1), QString("操作成功!已删除1张（条），明细2行。"));
    QCOMPARE(scalar("select string_agg(order_no, ',') from pur_loadmaster").toString(), QString("R2"));
    QCOMPARE(scalar("select count(*) from pur_loaddetail where order_no = 'R1'").toInt(), 0);
    QCOMPARE(scalar("select count(*) from pur_loaddetail where order_no = 'R2'").toInt(), 1);
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 1);
    // the rules were off for the delete only: stock stays, the log has the run
    QCOMPARE(stockText(conn()), stock);
    QCOMPARE(scalar("select string_agg(op_type, ',' order by log_id) from sys_lognew where log_id > "
                    "(select max(log_id) - 3 from sys_lognew)").toString(),
             QString("屏蔽触发器,系统数据整理,还原触发器"));
    QCOMPARE(scalar("select count(*) from sys_lognew").toInt(), logBefore + 3);
  }

  // An unpaid sale: the question names what it still carries; its
  // settlement lines go with it, so no recalculation brings the debt back
  // as an amount paid to nothing.
  void cleanupNamesWhatBillsCarryAndTakesTheirSettlement() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_s = 1234.50, paid = 0, book_sum = 0 where order_no = 'S1'")));
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT) values ('SK1', 'C01', 34.50)"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 10, 'S1', 34.50)"));
    QVERIFY(db_->exec("insert into SAL_ORDERMASTER (ORDER_NO, CLIENT_ID, ORDER_DATE) values ('O1', 'C01', '2026-03-01')"));
    QVERIFY(db_->exec("insert into SAL_ORDERDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, OUTQTY) values "
                      "('O1', 1, 1, 5, 2), ('O1', 2, 2, 3, 3)"));
    TFSysDel w;
    w.RadioBillName->button(2)->click();  // 销售
    w.EdtPass->setText("kvm7051");
    ui_->pushButton(BtnNo);
    w.btnDelete->click();
    QCOMPARE(ui_->count(), 1);
    QVERIFY2(ui_->texts.at(0).contains("1张单据还有未结金额，合计1200.00元"), qPrintable(ui_->texts.at(0)));
    QCOMPARE(CleanupCarries(8, {}), QStringList({"1张订单还有未完成的订单明细1行，共3册"}));
    ui_->clear();
    ui_->pushButton(BtnYes);
    w.btnDelete->click();
    QCOMPARE(ui_->texts.at(1), QString("操作成功!已删除1张（条），明细2行，收付款明细1行。"));
    QCOMPARE(scalar("select count(*) from arp_recedetail where outno = 'S1'").toInt(), 0);
    // a bill deleted by number is checked inside the delete: books on it refuse
    QVERIFY(db_->exec(rulesOff("update pur_loadmaster set book_sum = 4 where order_no = 'R2'")));
    CleanupFilter f;
    f.number = "R2";
    const CleanupResult r = DeleteCleanup(0, f);
    QVERIFY(!r.ok);
    QCOMPARE(r.message, QString("请先把数量改为0!"));
    QCOMPARE(scalar("select count(*) from pur_loadmaster where order_no = 'R2'").toInt(), 1);
  }

  void cleanupOfReceiptsTakesTheirSettlementLines() {
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, AMOUNT, INSERTDATE) values "
                      "('SK1', 'C01', 0, '2026-01-02'), ('SK2', 'C02', 0, '2026-01-03'), ('SK3', 'C01', 0.40, '2026-01-03')"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID, ORDER_DATED) values "
                      "('SK1', 1, 'x', 0, '2025-01-01'), ('SK2', 2, 'y', 0, '2026-01-03'), ('SK3', 3, 'z', 0, '2026-01-03')"));
    CleanupFilter f;
    f.partner = "c01 ";
    // 0.40 is not 0, whatever its whole part says
    QCOMPARE(CleanupCheck(5, {std::nullopt, std::nullopt, "SK3", ""}), QString("请先把收款总金额改为0!"));
    QCOMPARE(CleanupCheck(5, {std::nullopt, std::nullopt, "NONE", ""}), QString());
    f.to = QDate(2026, 1, 2);
    QCOMPARE(CountCleanup(5, f), 1);
    const CleanupResult r = DeleteCleanup(5, f);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.headers, 1);
    QCOMPARE(r.lines, 1);
    QCOMPARE(scalar("select string_agg(billno, ',' order by billno) from arp_recedetail").toString(), QString("SK2,SK3"));
  }

  void cleanupOfEverythingByDates() {
    seedWorld();
    QVERIFY(db_->exec("insert into ARP_RECE (BILLNO, CUSTNO, INSERTDATE) values ('SK1', 'C01', '2026-03-01')"));
    QVERIFY(db_->exec("insert into ARP_RECEDETAIL (BILLNO, IDENC, OUTNO, PAID) values ('SK1', 1, 'S1', 0)"));
    QVERIFY(db_->exec("insert into sys_lognew (op_type, op_date) values ('旧', '2026-02-01')"));
    TFSysDel w;
    w.FromDateCheck->setChecked(true);
    w.ToDateCheck->setChecked(true);
    w.dtBegin->setDate(QDate(2026, 2, 1));
    w.dtEnd->setDate(QDate(2026, 3, 31));
    w.EdtPass->setText("kvm7051");
    w.btnDeleteAll->click();
    QCOMPARE(ui_->texts, QStringList({"请输入准确的执行密码!"}));
    ui_->clear();
    w.EdtPass->setText("kvm7051kvm7051");
    ui_->pushButton(BtnYes);
    w.btnDeleteAll->click();
    QVERIFY2(ui_->texts.at(0).endsWith("将删除所有单据和日志：6张（条）。"), qPrintable(ui_->texts.join('|')));
    // R2, S1, H1, X1, SK1 and the old log row; R1 (January) stays
    QCOMPARE(scalar("select string_agg(order_no, ',') from pur_loadmaster").toString(), QString("R1"));
    QCOMPARE(scalar("select count(*) from sal_selldetail").toInt(), 0);
    QCOMPARE(scalar("select count(*) from sal_hiredetail").toInt(), 0);
    QCOMPARE(scalar("select count(*) from inv_exchdetail").toInt(), 0);
    QCOMPARE(scalar("select count(*) from arp_recedetail").toInt(), 0);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '旧'").toInt(), 0);
    QCOMPARE(scalar("select count(*) from pur_loaddetail").toInt(), 2);
    // the sums kept of the sales lines went with them
    QCOMPARE(keptSalesDrift(*db_), QString());
  }

  // --- restoring archived bills ---------------------------------------------
  void archivedBillsComeBackLiveWithTheirTotals() {
    seedWorld();
    QVERIFY(db_->exec(rulesOff("update sal_sellmaster set money_m = 57.5, money_s = 45 where order_no = 'S1'")));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, MONEY_M, MONEY_S) values "
                      "('S2', 'L', 'C01', '2026-03-01', 300, 200), ('T1', 'T', '1', '2026-03-01', 10, 10)"));
    // archived by the audit window's own step (retail bills have no audit kind: by hand)
    QCOMPARE(ArchiveBills(3, {"S1", "S2"}, "管理员"), 2);
    QVERIFY(db_->exec("update sal_sellmaster set ctype = '4' where order_no = 'T1'"));
    const QString stock = stockText(conn());
    const QString owed = scalar("select ffloat4::text from bas_client where client_no = 'C01'").toString();
    TFpubunCab w;
    w.RadioBillName->button(2)->click();  // 批销
    // opened today: only today's bills
    w.EdtPass->setText("kvm7051");
    w.btnUnCab->click();
    QCOMPARE(ui_->texts, QStringList({"没有符合条件的压缩单据。"}));
    ui_->clear();
    w.FromDateCheck->setChecked(false);
    w.ToDateCheck->setChecked(false);
    w.EdtMaxMoney_m->setText("abc");
    w.btnUnCab->click();
    w.EdtMaxMoney_m->setText("100");
    w.EdtPass->setText("kvm70511");
    w.btnUnCab->click();
    AppState().OperatorID = "02";
    w.EdtPass->setText("kvm7051");
    w.btnUnCab->click();
    QCOMPARE(ui_->texts, QStringList({"码洋、实洋必须是数字!", "请输入准确的执行密码!", "只有管理员才能执行这个操作!"}));
    QCOMPARE(scalar("select count(*) from sal_sellmaster where ctype in ('L', 'T')").toInt(), 0);

    ui_->clear();
    AppState().OperatorID = "01";
    ui_->pushButton(BtnYes);
    w.btnUnCab->click();
    QCOMPARE(ui_->texts, QStringList({"将还原批销单据1张，是否继续？", "操作成功！共还原1张单据。"}));
    // S1 (45.00 < 100) is live again, S2 stays archived; the stock did not move
    QCOMPARE(scalar("select string_agg(order_no || ctype, ',' order by order_no) from sal_sellmaster").toString(),
             QString("S1L,S22,T14"));
    QCOMPARE(stockText(conn()), stock);
    QCOMPARE(scalar("select ffloat4::text from bas_client where client_no = 'C01'").toString(), owed);
    // logged as what it is: a restore with the rules on, no switch-off row
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '数据还原' and order_no = '批销' "
                    "and op_name = '管理员'").toInt(), 1);
    QCOMPARE(scalar("select count(*) from sys_lognew where '数据还原' in (op_type, order_no) "
                    "and op_type <> '数据还原'").toInt(), 0);
    // retail comes back as 'T'
    QCOMPARE(RestoreArchived(4, {}), 1);
    QCOMPARE(scalar("select ctype from sal_sellmaster where order_no = 'T1'").toString(), QString("T"));
  }

  void auditWindowOpensTheRestoreForItsArchiver() {
    QVERIFY(db_->exec("insert into sys_config (key1, value1) values ('archive_operator_name', '管理员') "
                      "on conflict (key1) do update set value1 = excluded.value1"));
    TF_PubAuditBill w;
    w.show();
    QVERIFY(w.btnUnCab->isVisible());
    bool modal = false;
    whenModal<TFpubunCab>([&](TFpubunCab* d) {
      modal = d->isModal();
      d->reject();
    });
    w.btnUnCab->click();
    QVERIFY(modal);
    QVERIFY(!FindForm("TFpubunCab"));
  }

  // Two restores at once: the second waits for the first's rows and then
  // finds them restored; each says what it restored itself.
  void twoRestoresAtOnceCountTheirOwn() {
    QVERIFY(db_->exec("insert into BAS_CLIENT (CLIENT_NO, NAME) values ('C01', '甲')"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, ORDER_DATE, MONEY_M, MONEY_S) values "
                      "('S1', 'L', 'C01', '2026-03-01', 1500, 1200), ('S2', 'L', 'C01', '2026-03-02', 300, 200)"));
    QVERIFY(ArchiveBills(3, {"S1", "S2"}, "管理员") == 2);
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_lock(4713)"));
    RacingSession other(*db_, {"select set_config('zandor.triggers_off', 'on', true)",
                               "update sal_sellmaster set ctype = 'L' where order_no <> '' and ctype = '2'",
                               "select pg_advisory_xact_lock(4713)"});
    QVERIFY(other.waitUntilBlocked());
    db_->openExtra("restore");
    QFuture<int> mine = QtConcurrent::run(sessionThreads(), [] {
      int n = -2;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("restore", "restore_thread");
        if (c.open()) n = RestoreArchived(2, {}, c);
        dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("restore_thread");
      return n;
    });
    QVERIFY(waitUntilWaitingFor(other.pid()));
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4713)"));
    QCOMPARE(other.finish(), QString());
    QCOMPARE(mine.result(), 0);
    QCOMPARE(scalar("select count(*) from sal_sellmaster where ctype = 'L'").toInt(), 2);
  }

  // 数据还原 is a bulk step, and 系统数据整理 "销售" chooses its bills by
  // their kind. Cleanup first (held after it snapshotted the books of the
  // bills it chose, at the client's account behind a clerk's save): the
  // restore waits, the cleanup deletes the live sale only, and the archived
  // one comes back live. A restore that committed meanwhile made the
  // cleanup delete the restored bill as well, with its line but without its
  // book's snapshot or its amount carried on the client: live stock kept
  // the sale, the recalculation lost it. Restore first (held at the bill,
  // behind a clerk): the cleanup waits, then deletes both live sales.
  void restoreAndCleanupWaitForEachOther_data() {
    QTest::addColumn<bool>("restoreFirst");
    QTest::newRow("cleanup first, the restore waits") << false;
    QTest::newRow("restore first, the cleanup waits") << true;
  }
  void restoreAndCleanupWaitForEachOther() {
    QFETCH(bool, restoreFirst);
    seedWorld();
    QVERIFY(db_->exec("insert into BAS_BOOKINFO (BOOK_ID, BOOK_NAME, PRICE) values (3, '丙书', 20)"));
    QVERIFY(db_->exec("insert into PUR_LOADMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE) values "
                      "('R3', 'L', 'S1', 1, '01', '2026-01-06')"));
    QVERIFY(db_->exec("insert into PUR_LOADDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('R3', 1, 3, 6, 20, 0.6, 1)"));
    QVERIFY(db_->exec("update SAL_SELLMASTER set MONEY_S = 45 where ORDER_NO = 'S1'"));
    QVERIFY(db_->exec("insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE, MONEY_S, "
                      "PAID) values ('S2', 'L', 'C01', 1, '01', '2026-03-04', 20, 0)"));
    QVERIFY(db_->exec("insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) values "
                      "('S2', 1, 3, 2, 20, 0.5, 1)"));
    QCOMPARE(ArchiveBills(3, {"S2"}, "管理员"), 1);
    // sent to the other shop as archived (marked as the exchange marks)
    QVERIFY(db_->exec("do $x$ begin perform set_config('zandor.exchanging', 'on', true); "
                      "update sal_sellmaster set tranflag = '1' where order_no = 'S2'; end $x$"));
    int kind = 0;
    while (cleanupKinds().at(kind).caption != "销售") ++kind;
    // the clerk goes on once the second step waits for the batch lock, or
    // has finished without waiting
    const int cleaner = mainPid();
    auto secondOver = std::make_shared<std::atomic<bool>>(false);
    QFuture<bool> letGo = holdUntil(
        *db_, 4724,
        restoreFirst ? "select exists (select 1 from pg_locks where pid = ? and not granted and " BATCH_LOCK_ROW ")"
                     : "select exists (select 1 from pg_locks where pid <> ? and not granted and " BATCH_LOCK_ROW ")",
        {cleaner}, secondOver);
    RacingSession clerk(*db_, {restoreFirst ? "select 1 from sal_sellmaster where order_no = 'S2' for update"
                                            : "select 1 from bas_client where client_no = 'C01' for update",
                               "select pg_advisory_xact_lock(4724)"});
    QVERIFY(clerk.waitUntilBlocked());
    db_->openExtra("restore");
    QFuture<int> restored = QtConcurrent::run(sessionThreads(), [cleaner, restoreFirst, secondOver] {
      int n = -2;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase("restore", "restore_thread");
        // second: once the cleanup is held
        if (c.open() && (restoreFirst || pollUntil([&] {
                           QSqlQuery q(c);
                           return q.exec(QStringLiteral("select cardinality(pg_blocking_pids(%1)) > 0").arg(cleaner)) &&
                                  q.next() && q.value(0).toBool();
                         })))
          n = RestoreArchived(2, {}, c);
        dropKeptStatements(c);
        c.close();
      }
      QSqlDatabase::removeDatabase("restore_thread");
      if (!restoreFirst) *secondOver = true;
      return n;
    });
    if (restoreFirst) QVERIFY(waitUntilWaitingFor(clerk.pid()));
    const CleanupResult c = DeleteCleanup(kind, {});
    if (restoreFirst) *secondOver = true;
    QVERIFY2(c.ok, qPrintable(c.message));
    QCOMPARE(restored.result(), 1);
    QCOMPARE(clerk.finish(), QString());
    QCOMPARE(c.headers, restoreFirst ? 2 : 1);
    QCOMPARE(scalar("select coalesce(string_agg(order_no || ctype, ',' order by order_no), '') from sal_sellmaster")
                 .toString(),
             QString(restoreFirst ? "" : "S2L"));
    QCOMPARE(scalar("select count(*) from sal_selldetail where order_no = 'S2'").toInt(), restoreFirst ? 0 : 1);
    // the restore is news for the other shop
    if (!restoreFirst) QCOMPARE(scalar("select tranflag from sal_sellmaster where order_no = 'S2'").toString(), QString("0"));
    QCOMPARE(stockOf(3, 1), 4);
    QCOMPARE(stockMismatches(conn()), QString());
    // the client owes what its bills and the deleted ones left
    QCOMPARE(scalar("select ffloat4 - carriedowed - coalesce((select sum(money_s + other_fee - paid) "
                    "from sal_sellmaster where client_id = 'C01'), 0) from bas_client where client_no = 'C01'")
                 .toDouble(),
             0.0);
    QVERIFY(letGo.result());
  }

  // --- SQL executor ---------------------------------------------------------
  void sqlStatementsRunAloneAndAreLogged() {
    QCOMPARE(SplitStatements("update a set b = 1\n\n  select 1  \r\nx"),
             QStringList({"update a set b = 1", "select 1", "x"}));
    SqlRun r = RunMaintenanceStatement("update bas_bookinfo set remark = 'x' where book_id in (1, 2)");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.rows, 2);
    r = RunMaintenanceStatement("select book_id, book_name from bas_bookinfo order by book_id");
    QVERIFY(r.ok && r.select);
    QCOMPARE(r.columns, QStringList({"book_id", "book_name"}));
    QCOMPARE(r.rows, 2);
    QCOMPARE(r.data.at(1).at(1).toString(), QString("算法"));
    // a failing statement leaves nothing behind and says why
    r = RunMaintenanceStatement("select 1/0");
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("division by zero"), qPrintable(r.error));
    r = RunMaintenanceStatement("update bas_bookinfo set remark = 'y'; select 1/0");
    QVERIFY(!r.ok);
    QCOMPARE(scalar("select count(*) from bas_bookinfo where remark = 'y'").toInt(), 0);
    QCOMPARE(scalar("select string_agg(op_type || ':' || op_name, ',' order by log_id) from sys_lognew "
                    "where op_type like 'SQL%'").toString(),
             QString("SQL语句执行器:管理员,SQL语句执行器:管理员,SQL语句执行失败:管理员,SQL语句执行失败:管理员"));
  }

  void executionPasswordsAreSettingsOnlyTheAdministratorChanges() {
    QVERIFY(ExecPasswordOk(kExecPassShort, "kvm7051"));
    QVERIFY(!ExecPasswordOk(kExecPassShort, "kvm7051kvm7051"));
    QVERIFY(ExecPasswordOk(kExecPassLong, "kvm7051kvm7051"));
    QVERIFY(!scalar("select value1 from sys_config where key1 = 'exec_pass_maint'").toString().contains("kvm"));
    QCOMPARE(ChangeExecPassword(kExecPassShort, "wrong", "neu"), QString("执行密码不对,请重新输入!"));
    QCOMPARE(ChangeExecPassword(kExecPassShort, "kvm7051", "neu"), QString());
    QVERIFY(ExecPasswordOk(kExecPassShort, "neu"));
    QVERIFY(!ExecPasswordOk(kExecPassShort, "kvm7051"));
    AppState().OperatorID = "02";
    QCOMPARE(ChangeExecPassword(kExecPassShort, "neu", "other"), QString("只有管理员才能执行这个操作!"));
    QVERIFY(ExecPasswordOk(kExecPassShort, "neu"));
  }

  // --- bulk steps among each other and among clerks -----------------------
  // A book merge and a stocktake end, either one first while the other
  // starts: the second waits for the first (the batch lock, whatever the
  // rules switch of either says) and then works on what the first left, so
  // the count is neither lost nor booked on a row already gone, and live
  // stock is what the recalculation gives. Book 2, counted 5, is merged
  // into book 1.
  void mergeAndStocktakeEndWaitForEachOther_data() {
    QTest::addColumn<bool>("mergeFirst");
    QTest::newRow("merge first, the end waits") << true;
    QTest::newRow("end first, the merge waits") << false;
  }
  void mergeAndStocktakeEndWaitForEachOther() {
    QFETCH(bool, mergeFirst);
    seedWorld();
    QVERIFY(beginStocktake(conn(), "管理员").ok);
    countSheet("K9", 1, {{2, 5}});
    const int kept = stockOf(1, 1);
    QSqlDatabase holder = db_->openExtra("holder");
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_lock(4720)"));
    db_->openExtra("batch");
    std::unique_ptr<RacingSession> sheet, merge;
    QFuture<StocktakeResult> end;
    if (mergeFirst) {
      // merged, not committed
      merge = std::make_unique<RacingSession>(
          *db_, QStringList{"select zandor_merge_book(2, 1)", "select pg_advisory_xact_lock(4720)"});
      QVERIFY(merge->waitUntilBlocked());
      end = endOnOwnConnection(1);
      QVERIFY(waitForBatchLock(false));
    } else {
      // a clerk's count sheet under way holds the end once it has the batch lock
      sheet = std::make_unique<RacingSession>(
          *db_, QStringList{"select 1 from sys_config where key1 = 'check' for key share",
                            "select pg_advisory_xact_lock(4720)"});
      QVERIFY(sheet->waitUntilBlocked());
      end = endOnOwnConnection(1);
      QVERIFY(waitForBatchLock(true));
      merge = std::make_unique<RacingSession>(*db_, QStringList{"select zandor_merge_book(2, 1)"});
      QVERIFY(merge->waitUntilBlocked());
    }
    QVERIFY(QSqlQuery(holder).exec("select pg_advisory_unlock(4720)"));
    if (sheet) QCOMPARE(sheet->finish(), QString());
    QCOMPARE(merge->finish(), QString());
    const StocktakeResult r = end.result();
    QVERIFY2(r.ok, qPrintable(r.message));
    // merged first, the count line names book 1, which the end sets to it;
    // counted first, book 1 takes book 2's count
    QCOMPARE(stockOf(1, 1), mergeFirst ? 5 : kept + 5);
    QCOMPARE(scalar("select count(*) from inv_libup where book_id = 2").toInt(), 0);
    QCOMPARE(stockMismatches(conn()), QString());
  }

  // 系统数据整理 "盘点" started while a stocktake end runs waits for it: the
  // end books its count, then the cleanup deletes the booked sheet and
  // keeps the stock the count left (it used to delete the open sheet under
  // the end and take the stock without the count).
  void cleanupWaitsForTheStocktakeEnd() {
    seedWorld();
    QVERIFY(beginStocktake(conn(), "管理员").ok);
    countSheet("K9", 1, {{2, 5}});
    db_->openExtra("batch");
    // the sheet, the end behind it and the cleanup behind the end: the
    // sheet goes on once this connection waits for the end's batch lock
    QFuture<bool> letGo =
        holdUntil(*db_, 4721, "select exists (select 1 from pg_locks where pid = ? and not granted and " BATCH_LOCK_ROW ")",
                  {mainPid()});
    RacingSession sheet(*db_, {"select 1 from sys_config where key1 = 'check' for key share",
                               "select pg_advisory_xact_lock(4721)"});
    QVERIFY(sheet.waitUntilBlocked());
    QFuture<StocktakeResult> end = endOnOwnConnection(1);
    QVERIFY(waitForBatchLock(true));
    int kind = 0;
    while (cleanupKinds().at(kind).caption != "盘点") ++kind;
    CleanupFilter f;
    f.to = QDate::currentDate();
    const CleanupResult c = DeleteCleanup(kind, f);
    QVERIFY(letGo.result());
    QCOMPARE(sheet.finish(), QString());
    const StocktakeResult r = end.result();
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY2(c.ok, qPrintable(c.message));
    QCOMPARE(stockOf(2, 1), 5);
    QCOMPARE(scalar("select count(*) from inv_check where order_no = 'K9'").toInt(), 0);
    QCOMPARE(stockMismatches(conn()), QString());
  }

  // 系统初始化 holds the members, clients and books before it deletes
  // anything, as a save holds them: a till sale under way (its header and
  // line written, its client and book held) is waited for and then deleted
  // whole with every other bill; it used to commit after the bills' delete
  // and stay, or between the headers' and the lines' delete and leave its
  // lines without their bill.
  void systemInitialisationWaitsForASaleUnderWay() {
    seedWorld();
    // the sale goes on once this connection waits for it
    QFuture<bool> letGo = holdUntil(*db_, 4722, "select cardinality(pg_blocking_pids(?)) > 0", {mainPid()});
    RacingSession sale(*db_, {"insert into SAL_SELLMASTER (ORDER_NO, CTYPE, CLIENT_ID, LIB_NO, STORE_NO, ORDER_DATE, "
                              "MONEY_S, PAID) values ('S9', 'L', 'C01', 1, '01', getdate(), 0, 0)",
                              "insert into SAL_SELLDETAIL (ORDER_NO, SEQ_NO, BOOK_ID, NUMBER, PRICE, DISCOUNT, LIB_NO) "
                              "values ('S9', 1, 1, 2, 1250.5, 1, 1)",
                              "select pg_advisory_xact_lock(4722)"});
    QVERIFY(sale.waitUntilBlocked());
    initialiseKeepingBooksAndPartners();
    QVERIFY(letGo.result());
    QCOMPARE(sale.finish(), QString());
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt() + scalar("select count(*) from sal_selldetail").toInt(),
             0);
    QCOMPARE(stockMismatches(conn()), QString());
  }
};

QTEST_MAIN(TstMaintenance)
#include "tst_maintenance.moc"
