// Two shops that both traded as single shops (bills, members, clients and
// stock at each, all drawn as shop 01) join a chain in 连锁设置, then work
// in a random order through the program's own code: at every step the
// clerks of both shops save at their own workstations, each in a thread of
// his own, while the exchange either way, the data dump or table files in
// either direction, a merge, a renumber or a member renamed at one shop
// runs beside them. After a final exchange both ways the shops hold the
// same rows, each site's figures are its rows', and 重算库存 has nothing
// to change at either. The seed is printed and can be set; what the clerks
// do follows from it, when each save lands beside the step does not.
#include <QtTest>

#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <random>

#include "admin/Maintenance.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/PriceSet.h"
#include "masterdata/RecordMerge.h"
#include "purchasing/StockList.h"
#include "foundation/Settings.h"
#include "tests/admin/TwoSites.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/support/OtherDesk.h"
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
  bool secondClient = true;  // its client C<tag>2, until merged away
  int renames = 0;
  int newBooks = 0;      // books its clerks entered since it joined
};

// The bill kinds' line columns as the two-shop fixture sets them.
struct TwoSitesBills : TwoSites {
  using TwoSites::configure;
};

// Messages of every thread, kept per thread (the clerks of both shops and
// the step beside them each read their own); every question takes its
// default answer.
class ThreadResponder : public DialogResponder {
 public:
  ThreadResponder() { setDialogResponder(this); }
  ~ThreadResponder() override { setDialogResponder(nullptr); }
  int message(const MessageRequest& r) override {
    note(r.text);
    return r.defaultButton;
  }
  bool input(const InputRequest& r, QString&) override {
    note(r.text);
    return false;
  }
  QString file(const FileRequest& r) override {
    note(r.caption);
    return {};
  }
  // What this thread was told since it last asked.
  QStringList take() {
    QMutexLocker lock(&mutex_);
    return texts_.take(QThread::currentThread());
  }

 private:
  void note(const QString& text) {
    QMutexLocker lock(&mutex_);
    texts_[QThread::currentThread()] << text;
  }
  QMutex mutex_;
  QHash<QThread*, QStringList> texts_;
};

// The refusals a clerk may meet from a rule while a step of the other
// shop's data, a merge or a rename runs beside him; any other failed save
// is a lost one.
const QStringList kRuleRefusals{QStringLiteral("的图书资料已不存在"), QStringLiteral("已被合并到"),
                                // a top-up of the member renamed beside him
                                QStringLiteral("无此会员代码或帐号已停用")};

// What a clerk did in one step.
struct ClerkRound {
  QStringList log, lost;
  QStringList sales;   // new credit sales
  QList<int> books;    // books he entered
  int refused = 0;
};

// A clerk of one shop at his own workstation: his own connection, in a
// thread of his own, saving through the program's savers. He works on what
// the shop knew when the step began (its books, sales and member).
class ShopClerk {
 public:
  ShopClerk(const Shop& s, const QList<int>& known, const QString& shopNo, unsigned seed, ThreadResponder& ui)
      : shop_(s), known_(known), rng_(seed), ui_(ui) {
    ctx_.storeNo = shopNo;
    ctx_.storeNo1 = s.code;
    ctx_.operatorId = QStringLiteral("01");
    ctx_.operatorName = QStringLiteral("管理员");
  }

  // Pieces of work on a clone of `connection` until `stop` (at least one,
  // at most six).
  ClerkRound work(const QString& connection, const std::atomic<bool>& stop) {
    const QString name = connection + QStringLiteral("_thread");
    {
      c_ = QSqlDatabase::cloneDatabase(connection, name);
      if (!c_.open()) {
        round_.lost << QStringLiteral("open ") + name;
      } else {
        for (int i = 0; i < 6 && (i == 0 || !stop.load()); ++i) {
          // a new book now and then, the rest ordinary work
          static constexpr int kWork[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5};
          piece(kWork[pick(0, 11)]);
        }
        c_.close();
      }
      c_ = QSqlDatabase();
    }
    QSqlDatabase::removeDatabase(name);
    return round_;
  }
  // A book entered and sold at once, on a clone of `connection`.
  ClerkRound newBookSold(const QString& connection) {
    std::atomic<bool> stop = true;
    forced_ = 5;
    return work(connection, stop);
  }

 private:
  Shop shop_;
  QList<int> known_;
  std::mt19937 rng_;
  ThreadResponder& ui_;
  documents::BillContext ctx_;
  QSqlDatabase c_;
  ClerkRound round_;
  int forced_ = -1;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  int oneOf(const QList<int>& list) { return list[pick(0, int(list.size()) - 1)]; }

  void tally(bool ok, const QString& what, const QString& message = {}) {
    round_.log << shop_.tag + QLatin1Char(' ') + what;
    QStringList texts = ui_.take();
    if (!message.isEmpty()) texts << message;
    if (ok) return;
    for (const QString& t : texts)
      for (const QString& r : kRuleRefusals)
        if (t.contains(r)) {
          ++round_.refused;
          round_.log.last() += QStringLiteral(" refused");
          return;
        }
    round_.lost << shop_.tag + QLatin1Char(' ') + what + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
  }

  // A new bill of `kind` as its window starts one, at this workstation.
  void startBill(documents::BillDocument& doc, int kind) {
    using namespace documents;
    TwoSitesBills::configure(doc, kind);
    BillLoader loader(doc, ctx_, c_);
    doc.setStoredHeaderFields(loader.headerColumns());
    const BillKindInfo& k = doc.kindInfo();
    BillRecord h;
    for (const QString& f : doc.storedHeaderFields()) h.setValue(f, QVariant());
    h.setValue(QStringLiteral("ORDER_NO"), QStringLiteral("新单"));
    QSqlQuery q(c_);
    h.setValue(QStringLiteral("ORDER_DATE"), q.exec(QStringLiteral("select getdate()")) && q.next() ? q.value(0) : QVariant());
    h.setIfHas(QStringLiteral("CTYPE"), k.ctype.isEmpty() ? QVariant() : QVariant(k.ctype));
    h.setIfHas(QStringLiteral("STORE_NO"), ctx_.storeNo);
    h.setIfHas(QStringLiteral("OPERATOR"), ctx_.operatorName);
    QString mode = k.fixedMode;
    if (k.takesDefaultMode) {
      mode = settings::settingText(settings::DefModId, c_);
      if (mode.isEmpty()) mode = QStringLiteral("现结");
    }
    if (!mode.isEmpty()) h.setIfHas(QStringLiteral("MODE_ID"), mode);
    h.setIfHas(QStringLiteral("LIB_NO"), 1);
    doc.startNew(h);
  }
  bool save(documents::BillDocument& doc, QString* no = nullptr) {
    documents::BillSaver saver(doc, ctx_, c_);
    drawNumbersOn(saver, c_, ctx_.storeNo);
    const bool ok = saver.save();
    if (no) *no = saver.savedBillNo();
    return ok;
  }
  bool newBill(int kind, const QString& party, const QList<QPair<int, int>>& lines, QString* no) {
    documents::BillDocument doc(kind);
    startBill(doc, kind);
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), party);
    for (const auto& [book, number] : lines) {
      documents::BillRecord r;
      r.setValue(QStringLiteral("BOOK_ID"), book);
      r.setValue(QStringLiteral("NUMBER"), number);
      r.setValue(QStringLiteral("PRICE"), QStringLiteral("1280.00"));
      r.setValue(QStringLiteral("DISCOUNT"), QStringLiteral("0.8"));
      doc.appendLine(r);
    }
    return save(doc, no);
  }

  // A credit sale, a goods receipt, a change of one of the shop's sales, a
  // till sale, a top-up, or a book entered in the catalogue and sold.
  void piece(int what) {
    if (forced_ >= 0) what = std::exchange(forced_, -1);
    switch (what) {
      case 0: {
        QList<QPair<int, int>> lines;
        for (int i = pick(1, 2); i > 0; --i) lines << qMakePair(oneOf(known_), pick(1, 3));
        const QString client = pick(0, 1) && shop_.secondClient ? QStringLiteral("C") + shop_.tag + QLatin1Char('2')
                                                                : QStringLiteral("C") + shop_.tag;
        QString no;
        const bool ok = newBill(5, client, lines, &no);
        tally(ok, QStringLiteral("sale ") + no);
        if (ok) round_.sales << no;
        break;
      }
      case 1: {
        QString no;
        const bool ok = newBill(14, QStringLiteral("S") + shop_.tag, {{oneOf(shop_.books), pick(1, 10)}}, &no);
        tally(ok, QStringLiteral("receipt ") + no);
        break;
      }
      case 2: {
        const QStringList sales = shop_.sales + round_.sales;
        if (sales.isEmpty()) break;
        const QString no = sales[pick(0, int(sales.size()) - 1)];
        documents::BillDocument doc(5);
        TwoSitesBills::configure(doc, 5);
        documents::BillLoader loader(doc, ctx_, c_);
        bool ok = loader.open(no);
        if (ok) {
          doc.beginModify(loader.maxSeqNo(no));
          ok = doc.setLineValue(0, QStringLiteral("NUMBER"), pick(0, 5)) && save(doc);
        }
        tally(ok, QStringLiteral("changes ") + no);
        break;
      }
      case 3:
      {
        const retail::RetailSaveResult r = tillSaleSaved(c_, oneOf(known_), QString::number(pick(1, 2)), ctx_.storeNo);
        tally(r.ok, QStringLiteral("till"), r.message);
        break;
      }
      case 4: {
        retail::TopUp t;
        t.memberId = shop_.member;
        t.balance = Decimal::fromString(pick(0, 1) ? QStringLiteral("100") : QStringLiteral("35.50"));
        const QSqlDatabase c = c_;
        const QString shopNo = ctx_.storeNo;
        const bool ok = retail::saveTopUp(
                            t, QStringLiteral("管理员"), shopNo,
                            [c, shopNo](const QString& table, const QString& types) {
                              QSqlQuery n(c);
                              n.prepare(QStringLiteral("select spbillno(?, ?, ?, to_char(current_date, 'YYYYMM'))"));
                              n.addBindValue(shopNo);
                              n.addBindValue(table);
                              n.addBindValue(types);
                              return n.exec() && n.next() ? n.value(0).toString() : QString();
                            },
                            c_)
                            .ok;
        tally(ok, QStringLiteral("top-up ") + shop_.member);
        break;
      }
      default: {
        // ids far above the shop's counter, so a renumber beside him never
        // draws the same
        const int id = shop_.code.toInt() + 5000000 + shop_.newBooks + int(round_.books.size()) + 1;
        QSqlQuery q(c_);
        q.prepare(QStringLiteral("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, ?, 42)"));
        q.addBindValue(id);
        q.addBindValue(QStringLiteral("978%1").arg(id));
        q.addBindValue(QStringLiteral("新到的书%1").arg(id));
        const bool in = q.exec();
        tally(in, QStringLiteral("enters book %1").arg(id) + (in ? QString() : QStringLiteral(": ") + q.lastError().text()));
        if (!in) break;
        round_.books << id;
        known_ << id;
        QString no;
        const bool ok = newBill(5, QStringLiteral("C") + shop_.tag, {{id, 1}}, &no);
        tally(ok, QStringLiteral("sale ") + no);
        if (ok) round_.sales << no;
      }
    }
  }
};

// The table files of bills and stock with the books and clients they name,
// and where each is written below the export folder (without the date).
const QHash<QString, QString> kBillFiles{{"cbxbas_bookinfo", "/资料系统/图书资料"},
                                         {"cbxbas_client", "/资料系统/客户资料"},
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
  std::unique_ptr<ThreadResponder> ui_;
  int booksRetried_ = 0;  // table files read again once their books were in
  int clerkSaves_ = 0, clerkRefusals_ = 0;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // What this thread's steps were told since last asked.
  QString told() { return ui_->take().join('|'); }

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

  // The clerks of both shops at work, each at his own workstation, while
  // `step` runs here; then what they saved joins what each shop knows.
  void whileClerksWork(const std::function<void()>& step) {
    std::atomic<bool> stop = false;
    QList<QFuture<ClerkRound>> rounds;
    for (Shop& s : shops_) {
      auto clerk = std::make_shared<ShopClerk>(s, booksAt(s), s.db->scalar("select zandor_shop_no()").toString(),
                                               unsigned(rng_()), *ui_);
      const QString connection = "clerk" + s.tag;
      rounds << QtConcurrent::run(sessionThreads(), [clerk, connection, &stop] { return clerk->work(connection, stop); });
    }
    step();
    stop = true;
    for (int i = 0; i < 2; ++i) absorb(shops_[i], rounds[i].result());
  }
  void absorb(Shop& s, const ClerkRound& r) {
    log_ << r.log;
    s.sales << r.sales;
    s.books << r.books;
    s.newBooks += int(r.books.size());
    clerkSaves_ += int(r.log.size()) - r.refused;
    clerkRefusals_ += r.refused;
    QVERIFY2(r.lost.isEmpty(), qPrintable(r.lost.join('\n') + "\n" + log_.join('/')));
  }

  // The exchange, run from A, one way.
  void exchange(ExchangeDirection dir) {
    log_ << (dir == ExchangeDirection::Send ? "send" : "receive");
    const ExchangeResult r = ex_->run(dir, admin::fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error + "\n" + log_.join('/')));
  }

  // The bill and stock files of `from`, with the books and clients they
  // name, read at `to` in a shuffled order. A file naming a book `to` has
  // not read yet is refused whole, as the clerk who read it before the
  // books file sees; he reads it again once the others are in. Until that
  // has happened once the books go last. Any other refusal is a fault.
  void tableFiles(const Shop& from, const Shop& to) {
    QStringList boxes = kBillFiles.keys();
    std::sort(boxes.begin(), boxes.end());
    std::shuffle(boxes.begin(), boxes.end(), rng_);
    if (booksRetried_ == 0) boxes.move(boxes.indexOf("cbxbas_bookinfo"), boxes.size() - 1);
    log_ << QString("files %1>%2 %3").arg(from.tag, to.tag, boxes.join(','));
    QTemporaryDir folder;
    const QString e = carryTableFiles(from.db, nullptr, boxes, folder.path(), kBillFiles);
    QVERIFY2(e.isEmpty(), qPrintable(e + "\n" + log_.join('/')));
    static const QRegularExpression bookNotRead("内部序号\\d+的图书资料已不存在");
    while (!boxes.isEmpty()) {
      QStringList waiting;
      for (const QString& box : boxes) {
        const QString path = folder.path() + kBillFiles[box] + "20261214.ddt";
        if (!QFileInfo::exists(path)) continue;  // a table without rows writes none
        const TableImportResult r = admin::importTableFile(to.db->db(), *admin::tableFileEntry(box), path, false);
        if (r.ok) continue;
        QVERIFY2(r.error.contains(bookNotRead), qPrintable(box + ": " + r.error + "\n" + log_.join('/')));
        ++booksRetried_;
        waiting << box;
      }
      QVERIFY2(waiting.size() < boxes.size(), qPrintable(waiting.join(',') + ": never read\n" + log_.join('/')));
      if (!waiting.isEmpty()) log_ << "again " + waiting.join(',');
      boxes = waiting;
    }
  }

  // A batch step at shop A: two of its books merged, a book from before its
  // band renumbered into it, a client merged, or its member renamed in the
  // member window.
  void batchStepAtA() {
    Shop& a = shops_[0];
        atSite(a.db, [&] {
      switch (pick(0, 3)) {
        case 0:
          if (a.books.size() > 2) {
            const int gone = a.books.takeLast();
            log_ << QString("A merges %1").arg(gone);
            QVERIFY2(masterdata::mergeRecords(masterdata::MergeKind::Book, QString::number(gone),
                                              QString::number(a.books.first()), "管理员"),
                     qPrintable(told() + "\n" + log_.join('/')));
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
            QVERIFY2(now > 0, qPrintable(told() + "\n" + log_.join('/')));
            a.books << now;
          }
          break;
        case 2:
          if (a.secondClient) {
            // his code is not given to anyone again
            a.secondClient = false;
            log_ << "A merges CA2";
            QVERIFY2(masterdata::mergeRecords(masterdata::MergeKind::Client, "CA2", "CA", "管理员"),
                     qPrintable(told() + "\n" + log_.join('/')));
          }
          break;
        default: {
          const QString id = QString("MA%1").arg(++a.renames);
          log_ << QString("A renames %1 to %2").arg(a.member, id);
          QVERIFY2(renameMemberInWindow(a.member, id), qPrintable(told() + "\n" + log_.join('/')));
          if (pick(0, 1)) {
            // a new member under the id the renamed one had
            log_ << QString("A new member %1").arg(a.member);
            QVERIFY2(newMemberInWindow(a.member, "新会员"), qPrintable(told() + "\n" + log_.join('/')));
            QVERIFY(topUp(a.member, "20"));
          }
          a.member = id;
        }
      }
    });
  }

  // Each site's figures are its own rows': what clients owe, members'
  // balances, stock (重算库存 changes nothing), the kept stock value per
  // group, the monthly sums of the sales lines and the trading history.
  void figuresAreTheRows(TestDatabase* site) {
    QCOMPARE(clientsOffTheirBills(site), 0);
    QCOMPARE(membersOffTheirRows(site), 0);
    const QString kept = groupStockDrift(*site) + keptSalesDrift(*site);
    QVERIFY2(kept.isEmpty(), qPrintable(QString(site == a_ ? "A: " : "B: ") + kept));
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
    ui_ = std::make_unique<ThreadResponder>();
    booksRetried_ = clerkSaves_ = clerkRefusals_ = 0;
    log_.clear();
    round_ = 0;
    a_ = new TestDatabase;
    QVERIFY2(a_->ok(), qPrintable(a_->error()));
    b_ = new TestDatabase("twoB");
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    from_ = QDateTime(QDate::currentDate(), QTime(0, 0, 0));
    // to the end of tomorrow: a run after midnight still sends what was
    // saved before it, and a stamp a clock ahead gave is in the window
    to_ = QDateTime(QDate::currentDate().addDays(1), QTime(23, 59, 59));
  }
  void cleanup() {
    // the run's whole story, which a failure's message cuts short
    if (QTest::currentTestFailed()) fprintf(stderr, "%s\n", qPrintable(log_.join('\n')));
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
    shops_[0] = {a_, "A", kCodeA, {}, {}, {}, true, 0, 0};
    shops_[1] = {b_, "B", kCodeB, {}, {}, {}, true, 0, 0};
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

    a_->openExtra("clerkA");
    b_->openExtra("clerkB");
    for (int step = 0; step < steps; ++step) {
      const int from = pick(0, 1);
      Shop& s = shops_[from];
      Shop& other = shops_[1 - from];
      const int what = pick(0, 5);
      whileClerksWork([&] {
        switch (what) {
          case 0:
          case 1:
            exchange(from ? ExchangeDirection::Receive : ExchangeDirection::Send);
            break;
          case 2:
            log_ << QString("dump %1>%2").arg(s.tag, other.tag);
            dump(s.db, other.db, QString("twodump%1").arg(++round_));
            break;
          case 3:
            tableFiles(s, other);
            break;
          default:
            batchStepAtA();
        }
      });
      if (QTest::currentTestFailed()) return;
    }
    // whatever the seed, lines of a book not read yet met once
    if (booksRetried_ == 0) {
      absorb(shops_[1], ShopClerk(shops_[1], booksAt(shops_[1]), b_->scalar("select zandor_shop_no()").toString(),
                                  unsigned(rng_()), *ui_)
                            .newBookSold("clerkB"));
      tableFiles(shops_[1], shops_[0]);
      if (QTest::currentTestFailed()) return;
    }
    QVERIFY(booksRetried_ > 0);
    qInfo("clerks: %d saves, %d refused by a rule; %d table files read again after their books", clerkSaves_,
          clerkRefusals_, booksRetried_);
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
