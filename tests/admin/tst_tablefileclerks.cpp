// Table files read while clerks keep working: a till sale or a member's
// top-up saved through its own saver on another connection while the read's
// transaction is open. Each clerk's save goes through at its first attempt
// (it waits for the read, it never loses a deadlock to it), and the stock,
// the balances and both stock truths come out with nothing lost or counted
// twice.
#include <QCheckBox>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>

#include "admin/PubDataTransFile.h"
#include "admin/TableFiles.h"
#include "foundation/Db.h"
#include "retail/AddMoney.h"
#include "retail/RetailSaver.h"
#include "tests/admin/TableFileFixture.h"
#include "tests/stock/StockFixture.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

class TstTableFileClerks : public StockTestBase {
  Q_OBJECT

  QVariant scalar(const QString& sql, const QVariantList& p = {}) const { return db_->scalar(sql, p); }

  int waits() const { return scalar("select " LOCK_WAITS_HERE).toInt(); }
  // true once at least `n` sessions of this database wait for a lock
  bool waitFor(int n, const QFuture<QString>& unless) const {
    while (!unless.isFinished())
      if (waits() >= n) return true;
    return false;
  }

  // A receipt of several lines into warehouse 1 of department 01.
  static bool receipt(const TestDatabase& at, const QString& no, const QList<QPair<int, int>>& lines) {
    bool ok = at.exec("insert into pur_loadmaster (order_no, ctype, client_id, lib_no, store_no, order_date) "
                      "values (?, 'L', 'P01', 1, '01', getdate() - interval '2 days')",
                      {no});
    int seq = 0;
    for (const auto& [book, qty] : lines)
      ok = ok && at.exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, "
                         "store_no) values (?, ?, ?, ?, 1000 + 37 * ?, 0.6, 1, '01')",
                         {no, ++seq, book, qty, book});
    return ok;
  }

  // `what` on a connection of its own in another thread (a workstation).
  QFuture<QString> onWorkstation(const QString& name, std::function<QString(QSqlDatabase)> what) {
    const QString base = db_->openExtra(name).connectionName();
    return QtConcurrent::run([base, name, what] {
      QString out;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(base, name + "thr");
        out = c.open() ? what(c) : QStringLiteral("no connection");
        c.close();
      }
      QSqlDatabase::removeDatabase(name + "thr");
      return out;
    });
  }

  static QString readFile(QSqlDatabase c, const char* box, const QString& path) {
    const TableImportResult r = importTableFile(c, *tableFileEntry(box), path, false);
    return r.ok ? QString() : QStringLiteral("read: ") + r.error;
  }

 private slots:
  void init() {
    startCase();
    QVERIFY(db_->exec("update bas_bookinfo set price = 1000 + 37 * book_id"));
  }
  void cleanup() { endCase(); }

  // The stock file sets books 3 and 5. Its read has written book 3's row
  // and waits for book 5's (another workstation holds it) when a till sells
  // two copies of book 3: the sale waits for the read and is booked after
  // it, in both truths. (Reading rows in file order while the stock rules
  // take books in key order, the read and the till each held what the other
  // wanted: one of them lost a deadlock.)
  void aStockFileReadWhileATillSells() {
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(seedStockWorld(other));
    QVERIFY(receipt(other, "OR1", {{3, 40}, {5, 30}}));
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxInv_libup"}, out.path()), QString());
    QVERIFY(receipt(*db_, "R1", {{3, 20}, {5, 12}}));

    QVERIFY(db_->exec("select pg_advisory_lock(4302)"));
    RacingSession holder(*db_, {"select 1 from inv_libup where book_id = 5 for update",
                                "select pg_advisory_xact_lock(4301)", "select pg_advisory_xact_lock(4302)"});
    QVERIFY(holder.waitUntilHolding(4301));
    const QString file = out.path() + QString::fromUtf8("/所有库存/所有库存20261214.ddt");
    QFuture<QString> read = onWorkstation("reader", [file](QSqlDatabase c) { return readFile(c, "cbxInv_libup", file); });
    QVERIFY(waitFor(2, read));  // the holder on its advisory lock, the read on book 5's row
    std::atomic<int> attempts{0};
    QFuture<QString> till = onWorkstation("till", [&attempts](QSqlDatabase c) {
      retail::RetailSale sale;
      retail::RetailLine l;
      l.bookId = 3;
      l.price = Decimal::fromString("1111.00");
      l.number = 2;
      l.discount = Decimal::fromString("0.9");
      l.libNo = 1;
      l.bookName = QStringLiteral("书3");
      sale.lines << l;
      retail::RetailSaver saver(c);
      saver.showMessages = false;
      saver.drawNumber = [c, &attempts](const QString& table, const QString& types) {
        ++attempts;
        QSqlQuery n(c);
        n.prepare("select spbillno('01', ?, ?, to_char(current_date, 'YYYYMM'))");
        n.addBindValue(table);
        n.addBindValue(types);
        return n.exec() && n.next() ? n.value(0).toString() : QString();
      };
      retail::RetailPayment pay;
      pay.due = sale.sumS().rounded(2);
      pay.tendered = pay.received = pay.due;
      retail::RetailSaveContext ctx;
      ctx.operatorId = "01";
      ctx.operatorName = "管理员";
      ctx.storeNo = "01";
      ctx.posNo = "1";
      ctx.libNo = 1;
      const retail::RetailSaveResult r = saver.save(sale, pay, ctx);
      return r.ok ? QString() : QStringLiteral("sale: ") + r.message;
    });
    QVERIFY(waitFor(3, till));
    QVERIFY(db_->exec("select pg_advisory_unlock(4302)"));
    QCOMPARE(holder.finish(), QString());
    QCOMPARE(read.result(), QString());
    QCOMPARE(till.result(), QString());
    QCOMPARE(attempts.load(), 1);
    QCOMPARE(stockText(db_->db()), QString("3/1/01=38;5/1/01=30"));
    QCOMPARE(stockMismatches(db_->db()), QString());
  }

  // A top-up file read with the rules on while a clerk's top-up of the same
  // member is open, the member held: the read waits for it, and the balance
  // and deposit are the sum of both sites' top-ups, none counted twice.
  void aTopUpFileReadWhileAClerkTopsUp() {
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(seedStockWorld(other));
    auto drawAt = [](QSqlDatabase c, const QString& shop) {
      return [c, shop](const QString& table, const QString& types) {
        QSqlQuery n(c);
        n.prepare("select spbillno(?, ?, ?, to_char(current_date, 'YYYYMM'))");
        n.addBindValue(shop);
        n.addBindValue(table);
        n.addBindValue(types);
        return n.exec() && n.next() ? n.value(0).toString() : QString();
      };
    };
    retail::TopUp there;
    there.memberId = "M01";
    there.balance = Decimal::fromString("1250.50");
    there.deposit = Decimal::fromString("100");
    QVERIFY(retail::saveTopUp(there, "管理员", "02", drawAt(other.db(), "02"), other.db()).ok);
    there.balance = Decimal::fromString("1000");
    there.deposit = Decimal(0);
    QVERIFY(retail::saveTopUp(there, "管理员", "02", drawAt(other.db(), "02"), other.db()).ok);
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxsal_addmoney"}, out.path()), QString());
    const QString file = out.path() + QString::fromUtf8("/资料系统/会员充值单20261214.ddt");

    // the clerk's top-up waits in its number draw, the member held
    QSemaphore drawing, release;
    std::atomic<int> attempts{0};
    QFuture<QString> clerk = onWorkstation("clerk", [&](QSqlDatabase c) {
      retail::TopUp here;
      here.memberId = "m01 ";  // typed in other letters
      here.balance = Decimal::fromString("2000");
      here.deposit = Decimal::fromString("50");
      const auto draw = drawAt(c, "01");
      const retail::TopUpResult r = retail::saveTopUp(
          here, "管理员", "01",
          [&](const QString& table, const QString& types) {
            if (++attempts == 1) {
              drawing.release();
              release.acquire();
            }
            return draw(table, types);
          },
          c);
      return r.ok ? QString() : QStringLiteral("top-up: ") + r.message;
    });
    drawing.acquire();
    QFuture<QString> read =
        onWorkstation("reader", [file](QSqlDatabase c) { return readFile(c, "cbxsal_addmoney", file); });
    QVERIFY(waitFor(1, read));
    release.release();
    QCOMPARE(read.result(), QString());
    QCOMPARE(clerk.result(), QString());
    QCOMPARE(attempts.load(), 1);
    QCOMPARE(db_->rows("select member_id, memberkeepmoney, yajin from bas_member where member_id = 'M01'"),
             QString("M01|4250.5|150"));
    QCOMPARE(scalar("select count(*) from sal_addmoney where member_id = 'M01'").toInt(), 3);
  }

  // 屏蔽触发器 in the table-file window turns the rules off for the
  // window's reads only, never for the workstation's connection: a receipt
  // saved there afterwards moves its stock (with the connection's rules off
  // it moved none, while the recalculation counted it), and a file of
  // receipt lines read from the window still comes in with the rules off.
  void theWindowsRuleSwitchStaysInTheWindow() {
    ScriptedResponder ui;
    TestDatabase other("other");
    QVERIFY2(other.ok(), qPrintable(other.error()));
    QVERIFY(seedStockWorld(other));
    QVERIFY(receipt(other, "OR1", {{3, 40}}));
    QTemporaryDir out;
    QCOMPARE(exportWholeTables(other, {"cbxpur_loaddetail"}, out.path()), QString());
    TFPubDataTransFile w;
    ui.pushText("kvm7051");
    w.BtnInactiveArgClick();
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '屏蔽触发器'").toInt(), 1);
    QVERIFY(receipt(*db_, "R1", {{3, 20}}));
    QCOMPARE(stockText(db_->db()), QString("3/1/01=20"));
    QCOMPARE(stockMismatches(db_->db()), QString());

    w.box("cbxpur_loaddetail")->setChecked(true);
    ui.pushText(out.path() + "/采购/进货进退明细20261214.ddt");
    QVERIFY(w.btnTransInClick());
    QCOMPARE(scalar("select count(*) from pur_loaddetail where order_no = 'OR1'").toInt(), 1);
    QCOMPARE(stockText(db_->db()), QString("3/1/01=20"));
    w.BtnactiveArgClick();
    QCOMPARE(ui.last(), QString("操作成功!"));
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '还原触发器'").toInt(), 1);
  }
};

QTEST_MAIN(TstTableFileClerks)
#include "tst_tablefileclerks.moc"
