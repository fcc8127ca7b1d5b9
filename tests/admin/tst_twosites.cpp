// Two shops that both traded as single shops (bills, members, clients and
// stock at each, all drawn as shop 01) join a chain in 连锁设置, then work
// in a random order through the program's own code: clerks at both shops,
// the exchange either way, the data dump and table files in either
// direction, merges, a renumber and a member renamed at one shop. After a
// final exchange both ways the shops hold the same rows, each site's
// figures are its rows', and 重算库存 has nothing to change at either.
#include <QtTest>

#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <random>

#include "admin/Maintenance.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/PriceSet.h"
#include "masterdata/RecordMerge.h"
#include "purchasing/StockList.h"
#include "tests/admin/TwoSites.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TillSale.h"

using namespace zandor;
using namespace zandor::test;

namespace {

// What one shop has of its own: the names its clerks use.
struct Shop {
  TestDatabase* db = nullptr;
  QString tag;
  QString code;
  QList<int> books;      // its own books still in its catalogue
  QStringList sales;     // its own credit sales a clerk may change
  QString member;        // its member, under the id it has now
  int renames = 0;
};

// The table files of bills and stock, and where each is written below the
// export folder (without the date).
const QHash<QString, QString> kBillFiles{{"cbxbas_bookinfo", "/资料系统/图书资料"},
                                         {"cbxInv_libup", "/所有库存/所有库存"},
                                         {"cbxpur_loadmaster", "/采购/进货进退主表"},
                                         {"cbxpur_loaddetail", "/采购/进货进退明细"},
                                         {"cbxsal_sellmaster", "/销售/销售销退主表"},
                                         {"cbxsal_selldetail", "/销售/销售销退明细"}};

}  // namespace

class TstTwoSites : public QObject, public TwoSites {
  Q_OBJECT

  QTemporaryDir home_;
  std::mt19937 rng_;
  Shop shops_[2];
  std::unique_ptr<SiteExchange> ex_;
  int round_ = 0;
  QStringList log_;
  std::unique_ptr<ScriptedResponder> ui_;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& oneOf(const QList<T>& list) {
    return list[pick(0, int(list.size()) - 1)];
  }

  // What a shop traded before it joined: stock taken in from its supplier,
  // credit sales to two clients (one changed, one part paid), a till sale,
  // top-ups for its member; A also has two books from before its band.
  void tradeAsASingleShop(Shop& s, int firstBook) {
    atSite(s.db, [&] {
      addPartners(s.db, s.tag, firstBook);
      QVERIFY(s.db->exec("insert into bas_client (client_no, name, allowuse) values (?, '客户二', 1)", {"C" + s.tag + "2"}));
      s.books = {firstBook};
      for (int i = 1; i < 3; ++i) {
        QVERIFY(s.db->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, ?, 30)",
                           {firstBook + i, QString("978%1").arg(firstBook + i), QString("书%1").arg(firstBook + i)}));
        s.books << firstBook + i;
      }
      if (s.tag == "A")
        for (int old : {4, 5}) {
          QVERIFY(s.db->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, '开店前的书', 21.5)",
                             {old, QString("9770%1").arg(old)}));
          s.books << old;
        }
      QList<QPair<int, int>> in;
      for (int b : s.books) in << qMakePair(b, 40);
      QVERIFY(!saveBill(14, "S" + s.tag, in).isEmpty());
      const QString sale1 = saveBill(5, "C" + s.tag, {{s.books[0], 3}, {s.books[1], 2}});
      const QString sale2 = saveBill(5, "C" + s.tag + "2", {{s.books[2], 4}});
      QVERIFY(!sale1.isEmpty() && !sale2.isEmpty());
      QVERIFY(changeBillLine(5, sale1, 0, 6));
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sale1, "1000").isEmpty());
      QVERIFY(tillSale(db::main(), s.books[1], "1"));
      QVERIFY(topUp("M" + s.tag, "1500"));
      QVERIFY(topUp("M" + s.tag, "250.50"));
      s.member = "M" + s.tag;
    });
  }

  // The books site `s` holds now, its own and the other shop's.
  QList<int> booksAt(const Shop& s) {
    QList<int> ids;
    QSqlQuery q(s.db->db());
    if (q.exec("select book_id from bas_bookinfo order by 1"))
      while (q.next()) ids << q.value(0).toInt();
    return ids;
  }

  // One random piece of work by a clerk of shop `s`: a credit sale, a
  // goods receipt, a change of one of its sales, a till sale or a top-up.
  void clerkAt(Shop& s) {
    const QList<int> known = booksAt(s);
    QVERIFY(!known.isEmpty());
    atSite(s.db, [&] {
      switch (pick(0, 4)) {
        case 0: {
          QList<QPair<int, int>> lines;
          for (int i = pick(1, 2); i > 0; --i) lines << qMakePair(oneOf(known), pick(1, 3));
          const QString client = pick(0, 1) ? "C" + s.tag : "C" + s.tag + "2";
          const QString no = saveBill(5, client, lines);
          log_ << QString("%1 sale %2").arg(s.tag, no);
          QVERIFY2(!no.isEmpty(), qPrintable(log_.join('/')));
          s.sales << no;
          break;
        }
        case 1: {
          const QString no = saveBill(14, "S" + s.tag, {{oneOf(s.books), pick(1, 10)}});
          log_ << QString("%1 receipt %2").arg(s.tag, no);
          QVERIFY2(!no.isEmpty(), qPrintable(log_.join('/')));
          break;
        }
        case 2:
          if (!s.sales.isEmpty()) {
            const QString no = oneOf(s.sales);
            log_ << QString("%1 changes %2").arg(s.tag, no);
            QVERIFY2(changeBillLine(5, no, 0, pick(0, 5)), qPrintable(log_.join('/')));
          }
          break;
        case 3:
          log_ << QString("%1 till").arg(s.tag);
          QVERIFY2(tillSale(db::main(), oneOf(known), QString::number(pick(1, 2)), AppState().StoreNo),
                   qPrintable(log_.join('/')));
          break;
        default:
          log_ << QString("%1 top-up %2").arg(s.tag, s.member);
          QVERIFY2(topUp(s.member, pick(0, 1) ? "100" : "35.50"), qPrintable(log_.join('/')));
      }
    });
  }

  // The exchange, run from A, one way.
  void exchange(ExchangeDirection dir) {
    log_ << (dir == ExchangeDirection::Send ? "send" : "receive");
    const ExchangeResult r = ex_->run(dir, admin::fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error + "\n" + log_.join('/')));
  }

  // The bill and stock files of `from` read at `to`, the books first and
  // the rest in a random order.
  void tableFiles(const Shop& from, const Shop& to) {
    QStringList boxes = kBillFiles.keys();
    boxes.removeOne("cbxbas_bookinfo");
    std::sort(boxes.begin(), boxes.end());
    std::shuffle(boxes.begin(), boxes.end(), rng_);
    boxes.prepend("cbxbas_bookinfo");
    log_ << QString("files %1>%2 %3").arg(from.tag, to.tag, boxes.join(','));
    QTemporaryDir folder;
    const QString e = carryTableFiles(from.db, to.db, boxes, folder.path(), kBillFiles);
    QVERIFY2(e.isEmpty(), qPrintable(e + "\n" + log_.join('/')));
  }

  // A batch step at shop A: two of its books merged, a book from before its
  // band renumbered into it, a client merged, or its member renamed in the
  // member window.
  void batchStepAtA() {
    Shop& a = shops_[0];
    ScriptedResponder& ui = *ui_;
    atSite(a.db, [&] {
      switch (pick(0, 3)) {
        case 0:
          if (a.books.size() > 2) {
            const int gone = a.books.takeLast();
            log_ << QString("A merges %1").arg(gone);
            QVERIFY2(masterdata::mergeRecords(masterdata::MergeKind::Book, QString::number(gone),
                                              QString::number(a.books.first()), "管理员"),
                     qPrintable(ui.texts.join('|') + "\n" + log_.join('/')));
          }
          break;
        case 1:
          if (a.books.contains(4)) {
            log_ << "A renumbers 4";
            TFPriceSet d;
            d.SetBooks({4});
            d.findChild<QPushButton*>("BitBtn1")->click();
            a.books.removeOne(4);
            const int now = a.db->scalar("select max(book_id) from bas_bookinfo where book_id between 10000000 and 19999999 "
                                         "and book_name = '开店前的书'")
                                .toInt();
            QVERIFY2(now > 0, qPrintable(ui.texts.join('|') + "\n" + log_.join('/')));
            a.books << now;
          }
          break;
        case 2:
          if (a.db->scalar("select count(*) from bas_client where client_no = 'CA2'").toInt() == 1) {
            log_ << "A merges CA2";
            QVERIFY2(masterdata::mergeRecords(masterdata::MergeKind::Client, "CA2", "CA", "管理员"),
                     qPrintable(ui.texts.join('|') + "\n" + log_.join('/')));
            QVERIFY(a.db->exec("insert into bas_client (client_no, name, allowuse) values ('CA2', '客户二', 1)"));
          }
          break;
        default: {
          const QString id = QString("MA%1").arg(++a.renames);
          log_ << QString("A renames %1 to %2").arg(a.member, id);
          SetRecordKey("TBas_MemberFrm", a.member);
          auto w = openOwned<TBas_MemberFrm>();
          QCOMPARE(w->RecordCount(), 1);
          w->acEdit->trigger();
          typeInto(w->DBEdtMemberId, id);
          QVERIFY2(w->acSaveExecute(), qPrintable(ui.texts.join('|') + "\n" + log_.join('/')));
          if (pick(0, 1)) {
            // a new member under the id the renamed one had
            log_ << QString("A new member %1").arg(a.member);
            auto n = openOwned<TBas_MemberFrm>();
            n->acInsert->trigger();
            typeInto(n->DBEdtMemberId, a.member);
            typeInto(n->DBEdtName, "新会员");
            QVERIFY2(n->acSaveExecute(), qPrintable(ui.texts.join('|') + "\n" + log_.join('/')));
            QVERIFY(topUp(a.member, "20"));
          }
          a.member = id;
        }
      }
    });
  }

  // Each site's figures are its own rows': what clients owe, members'
  // balances, and stock (重算库存 changes nothing).
  void figuresAreTheRows(TestDatabase* site) {
    QCOMPARE(clientsOffTheirBills(site), 0);
    QCOMPARE(membersOffTheirRows(site), 0);
    atSite(site, [&] {
      admin::StockRun run;
      run.operatorName = "管理员";
      const admin::RepairResult r = admin::RecalcStock({}, run);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(r.changed, 0);
    });
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() {
    resetAppState(TestOperator{});
    AppState().CurBillLibNo = 1;
    ui_ = std::make_unique<ScriptedResponder>();
    log_.clear();
    round_ = 0;
    a_ = new TestDatabase;
    QVERIFY2(a_->ok(), qPrintable(a_->error()));
    b_ = new TestDatabase("twoB");
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    from_ = QDateTime(QDate::currentDate(), QTime(0, 0, 0));
    to_ = QDateTime(QDate::currentDate(), QTime(23, 59, 59));
  }
  void cleanup() {
    ex_.reset();
    ui_.reset();
    delete b_;
    delete a_;
    b_ = a_ = nullptr;
  }

  void shopsThatBothTradedWorkAsAChain() {
    rng_.seed(randomWorkSeed("ZANDOR_TWOSITES_SEED", 7707));
    const int steps = qEnvironmentVariableIntValue("ZANDOR_TWOSITES_STEPS") > 0
                          ? qEnvironmentVariableIntValue("ZANDOR_TWOSITES_STEPS")
                          : 40;
    shops_[0] = {a_, "A", kCodeA, {}, {}, {}, 0};
    shops_[1] = {b_, "B", kCodeB, {}, {}, {}, 0};
    for (Shop& s : shops_) {
      QVERIFY(s.db->exec("select zandor_set_site(1)"));
      QVERIFY(s.db->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
      QVERIFY(s.db->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
      QVERIFY(s.db->exec("update sys_tablede set sts = '1'"));
    }
    tradeAsASingleShop(shops_[0], 10000001);
    tradeAsASingleShop(shops_[1], 20000001);
    for (Shop& s : shops_)
      atSite(s.db, [&] {
        const admin::RepairResult r = admin::SaveDepartmentCode(s.code);
        QVERIFY2(r.ok, qPrintable(r.error));
      });
    QString m;
    ex_ = engineAt("zxA", &m);
    QVERIFY2(ex_, qPrintable(m));

    for (int step = 0; step < steps; ++step) {
      const int from = pick(0, 1);
      Shop& s = shops_[from];
      Shop& other = shops_[1 - from];
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3:
          clerkAt(s);
          break;
        case 4:
        case 5:
          exchange(from ? ExchangeDirection::Receive : ExchangeDirection::Send);
          break;
        case 6:
          log_ << QString("dump %1>%2").arg(s.tag, other.tag);
          dump(s.db, other.db, QString("twodump%1").arg(++round_));
          break;
        case 7:
          tableFiles(s, other);
          break;
        default:
          batchStepAtA();
      }
      if (QTest::currentTestFailed()) return;
    }
    log_ << "final";
    QString e;
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e + "\n" + log_.join('/')));
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e + "\n" + log_.join('/')));
    const QStringList atA = wholePicture(a_).split('\n'), atB = wholePicture(b_).split('\n');
    QStringList onlyA, onlyB;
    for (const QString& row : atA)
      if (!atB.contains(row)) onlyA << row;
    for (const QString& row : atB)
      if (!atA.contains(row)) onlyB << row;
    QVERIFY2(onlyA.isEmpty() && onlyB.isEmpty(), qPrintable("only at A:\n" + onlyA.join('\n') + "\nonly at B:\n" +
                                                            onlyB.join('\n') + "\n" + log_.join('/')));
    QCOMPARE(atB, atA);
    for (TestDatabase* site : {a_, b_}) figuresAreTheRows(site);
  }

  // A merges two of its books after B sold both, and B, not yet told,
  // sells the merged-away one again and moves its row of it to another
  // shelf. A receives first: B's sale names the book it went into at A,
  // B's stock row of the old book is left out, and B folds that row into
  // the kept book's when it replays the merge. A ends with B's row of the
  // kept book as B has it, and with none of the old book.
  void mergeMeetsTheOtherShopsLaterChange() {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000002, '9782', '乙书', 30)"));
      QVERIFY(!saveBill(14, "SA", {{10000001, 5}, {10000002, 5}}).isEmpty());
    });
    ex_ = engineAt("zxA");
    QVERIFY(ex_);
    QString e;
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e));
    atSite(b_, [&] {
      QVERIFY(tillSale(db::main(), 10000001, "1", "02"));
      QVERIFY(tillSale(db::main(), 10000002, "1", "02"));
    });
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e));
    atSite(a_, [&] {
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "10000002", "10000001", "管理员"));
    });
    atSite(b_, [&] {
      QVERIFY(tillSale(db::main(), 10000002, "1", "02"));
      QCOMPARE(purchasing::changeShelf(10000002, 1, "02", "", "B-2"), purchasing::ShelfChange::Changed);
    });
    exchange(ExchangeDirection::Receive);
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e));
    const QString stock = "select book_id, lib_no, store_no, lib, lib_position from inv_libup where lib <> 0 order by 1, 2, 3";
    QCOMPARE(rowsOf(b_, stock), QString("10000001|1|01|10|\n10000001|1|02|-3|B-2"));
    QCOMPARE(rowsOf(a_, stock), rowsOf(b_, stock));
    QCOMPARE(wholePicture(a_), wholePicture(b_));
    QCOMPARE(count(a_, "select count(*) from sal_selldetail where book_id = 10000001"), 3);
  }
};

QTEST_MAIN(TstTwoSites)
#include "tst_twosites.moc"
