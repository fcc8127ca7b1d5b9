// Two shops that both traded as single shops (bills, members, clients and
// stock at each, all drawn as shop 01) join a chain in 连锁设置, then work
// in a random order through the program's own commands: at every step the
// clerks of both shops save at their own workstations, each in a thread of
// his own, while a command drawn from the program's own lists runs at one
// shop beside them (the exchange window's commands, 数据转存, table files,
// the maintenance tab's buttons, each kind of 系统数据整理, merges,
// renames and deletes of master records). Every few steps and at the end
// the shops are brought level by the exchange both ways: they hold the
// same rows but the history each deleted of its own, each site's figures
// are its rows', and 重算库存 has nothing to change at either. The seeds
// are printed and can be set; what the clerks do follows from them, when
// each save lands beside the step does not.
#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <random>

#include "admin/Maintenance.h"
#include "admin/SysDel.h"
#include "admin/SysMaintenance.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "masterdata/BAS_ClientFrm.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/PartnerRules.h"
#include "masterdata/PriceSet.h"
#include "masterdata/RecordMerge.h"
#include "purchasing/StockList.h"
#include "sales/SettlementDocument.h"
#include "foundation/Settings.h"
#include "tests/admin/TwoSites.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/support/OtherDesk.h"
#include "tests/support/SystemInitRun.h"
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
  QString supplier;      // its supplier, until merged into a new one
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
    if (yes && (r.buttons & BtnYes) && QThread::currentThread() == qApp->thread()) return BtnYes;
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
  // The test's own questions are answered yes while this is on (a master
  // record deleted in its window).
  std::atomic<bool> yes = false;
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
        const bool ok = newBill(14, shop_.supplier, {{oneOf(shop_.books), pick(1, 10)}}, &no);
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
        // (a cleanup of the shop's own history beside him took the bill)
        QSqlQuery here(c_);
        here.prepare(QStringLiteral("select 1 from sal_sellmaster where order_no = ?"));
        here.addBindValue(no);
        if (!ok && here.exec() && !here.next()) {
          round_.log << shop_.tag + QStringLiteral(" changes ") + no + QStringLiteral(" gone");
          ++round_.refused;
          ui_.take();
          break;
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
  void exchange(ExchangeDirection dir, const QStringList& steps = admin::fullExchangeSteps()) {
    log_ << (dir == ExchangeDirection::Send ? "send" : "receive");
    const ExchangeResult r = ex_->run(dir, steps, from_, to_, 1);
    // A partial command that sends lines before the books they name is
    // refused by the other site's rules, nothing written there; the next
    // full run sends the books first.
    if (!r.ok && steps != admin::fullExchangeSteps() && r.error.contains("图书资料已不存在")) {
      log_ << "  refused: " + r.error;
      return;
    }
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

  // One command of the program that writes, as the test takes it: the
  // name the log gives it and how it is made at shop `s` (`o` the other).
  struct Command {
    QString name;
    std::function<void(Shop& s, Shop& o)> make;
  };
  QVector<Command> commands_;
  QSet<QString> cleaned_;  // bills a shop deleted as its own history, which the other keeps
  // the clients and members those bills named: each site's figures of them
  // are its own bills' and its carried part, which need not agree
  QSet<QString> cleanedAccounts_;

  // The commands the steps are drawn from, read from the program's own
  // lists, so that a command added to one of them is a step here without
  // anyone adding it: the exchange window's commands (each partial send and
  // receive, the full ones, 数据统计) and a run that fails after its marks,
  // 数据转出/转入 and table files, every button of 系统设置's maintenance
  // tab (a window it opens is driven by one of its buttons), every kind of
  // 系统数据整理, the merges of books, clients and suppliers, a member
  // renamed, a master record deleted in its window.
  void buildCommands() {
    commands_.clear();
    for (const admin::PartialExchange& p : admin::partialExchanges())
      commands_.append({"exchange " + p.caption, [this, p](Shop& s, Shop&) {
                          exchange((s.tag == "A") == p.send ? ExchangeDirection::Send : ExchangeDirection::Receive, p.steps);
                        }});
    commands_.append({"exchange all", [this](Shop& s, Shop&) {
                        exchange(s.tag == "A" ? ExchangeDirection::Send : ExchangeDirection::Receive);
                      }});
    commands_.append({"数据统计", [this](Shop&, Shop&) {
                        QString e;
                        for (auto dir : {ExchangeDirection::Send, ExchangeDirection::Receive})
                          QVERIFY2(ex_->count(dir, from_, to_, &e), qPrintable(e));
                      }});
    commands_.append({"exchange stopped after its marks", [this](Shop& s, Shop&) { stoppedExchange(s); }});
    commands_.append({"dump", [this](Shop& s, Shop& o) {
                        dump(s.db, o.db, QString("twodump%1").arg(++round_));
                      }});
    commands_.append({"table files", [this](Shop& s, Shop& o) { tableFiles(s, o); }});
    {
      admin::MaintenancePanel panel;
      const auto buttons = panel.findChildren<QPushButton*>();
      for (int i = 0; i < buttons.size(); ++i)
        commands_.append({"系统设置 " + buttons[i]->text(), [this, i](Shop& s, Shop&) { maintenance(s, i); }});
    }
    for (int k = 0; k < admin::cleanupKinds().size(); ++k)
      commands_.append({"系统数据整理 " + admin::cleanupKinds()[k].caption, [this, k](Shop& s, Shop&) { cleanup(s, k); }});
    for (auto kind : {masterdata::MergeKind::Book, masterdata::MergeKind::Client, masterdata::MergeKind::Supplier})
      commands_.append({QString("merge %1").arg(int(kind)), [this, kind](Shop& s, Shop&) { merge(s, kind); }});
    commands_.append({"member renamed", [this](Shop& s, Shop&) { renameMember(s); }});
    commands_.append({"joins again", [this](Shop& s, Shop&) { joinAgain(s); }});
    commands_.append({"master deleted", [this](Shop& s, Shop&) { deleteMaster(s); }});
  }

  // A run from A's engine that fails once the other site has written a
  // table and its rows were marked while it went on (its connection is
  // cut at a table drawn from the run's steps): nothing is written there,
  // and the marks are taken back.
  void stoppedExchange(Shop& s) {
    const QStringList steps = admin::fullExchangeSteps();
    const QString at = steps[pick(3, int(steps.size()) - 2)];
    const auto dir = s.tag == "A" ? ExchangeDirection::Send : ExchangeDirection::Receive;
    log_ << QString("exchange %1 stopped at %2").arg(s.tag, at);
    auto ex = engineAt(QString("zxStop%1").arg(++round_));
    QVERIFY(ex);
    QSqlDatabase other = dir == ExchangeDirection::Send ? ex->peer() : QSqlDatabase::database(QString("zxStop%1").arg(round_));
    QSqlQuery pid(other);
    QVERIFY(pid.exec("select pg_backend_pid()") && pid.next());
    const int backend = pid.value(0).toInt();
    TestDatabase* writer = dir == ExchangeDirection::Send ? b_ : a_;
    bool cut = false;
    ex->batchRows = 1;
    ex->afterBatch = [&](const QString& table, qint64) {
      if (cut || table != at) return;
      cut = true;
      writer->exec("select pg_terminate_backend(?)", {backend});
    };
    const ExchangeResult r = ex->run(dir, steps, from_, to_, 1);
    QVERIFY2(!cut || !r.ok, qPrintable(log_.join('/')));
    told();
  }

  // Button `i` of the maintenance tab pressed at shop `s`. A window it opens
  // is driven by one of its command buttons (drawn), run to its end, then
  // closed; every question takes its default answer.
  void maintenance(Shop& s, int i) {
    atSite(s.db, [&] {
      admin::MaintenancePanel panel;
      QPushButton* b = panel.findChildren<QPushButton*>().value(i);
      QVERIFY(b);
      QTimer driver;
      driver.setInterval(0);
      connect(&driver, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        driver.stop();
        static const QRegularExpression leave("取消|关闭|退出|返回|帮助");
        QList<QPushButton*> own;
        for (QPushButton* c : d->findChildren<QPushButton*>())
          if (c->isEnabled() && c->isVisible() && !c->text().contains(leave)) own << c;
        if (!own.isEmpty()) {
          QPushButton* c = own[pick(0, int(own.size()) - 1)];
          log_ << "  " + c->text();
          c->click();
          // a run in the background ends with the window's buttons on again
          QTRY_VERIFY_WITH_TIMEOUT(std::all_of(own.begin(), own.end(), [](QPushButton* x) { return x->isEnabled(); }),
                                   300000);
        }
        d->reject();
      });
      driver.start();
      b->click();
      driver.stop();
    });
    told();
  }

  // 系统数据整理 of kind `k` at shop `s`: its own bills of the kind dated
  // today (for the kind's partner, the shop's second client or its
  // supplier). They stay at the other shop, and are left out of the
  // comparison of the shops from now on.
  void cleanup(Shop& s, int k) {
    const admin::CleanupKind& kind = admin::cleanupKinds()[k];
    const QString partner = kind.partnerColumn.isEmpty()                 ? QString()
                            : kind.picker == PartyKind::Supplier          ? "S" + s.tag
                            : s.secondClient                              ? "C" + s.tag + "2"
                                                                          : "C" + s.tag;
    const QString numbers = QString("select %1::text from %2").arg(kind.numberColumn, kind.table);
    const QStringList before = s.db->rows(numbers).split('\n');
    // the accounts each bill names
    QHash<QString, QStringList> accounts;
    {
      QSqlQuery cols(s.db->db());
      QStringList named;
      if (cols.exec(QString("select column_name::text from information_schema.columns where table_schema = current_schema() "
                            "and table_name = lower('%1') and column_name in ('client_id', 'member_id', 'custno')")
                        .arg(kind.table)))
        while (cols.next()) named << cols.value(0).toString();
      QSqlQuery q(s.db->db());
      if (!named.isEmpty() &&
          q.exec(QString("select %1::text, %2 from %3").arg(kind.numberColumn, named.join("::text, ") + "::text", kind.table)))
        while (q.next())
          for (int i = 1; i <= named.size(); ++i) accounts[q.value(0).toString()] << q.value(i).toString();
    }
    atSite(s.db, [&] {
      const admin::CleanupResult r =
          admin::DeleteCleanup(k, {QDate::currentDate(), QDate::currentDate(), {}, partner});
      QVERIFY2(r.ok, qPrintable(r.message + "\n" + log_.join('/')));
    });
    const QStringList after = s.db->rows(numbers).split('\n');
    for (const QString& n : before)
      if (!n.isEmpty() && !after.contains(n)) {
        cleaned_.insert(n);
        s.sales.removeAll(n);
        for (const QString& a : accounts.value(n))
          if (!a.isEmpty()) cleanedAccounts_.insert(a);
      }
    told();
  }

  // A merge at shop `s` of its own records (the merge window's engine): two
  // of its books, its second client into its first (his code is not given
  // to anyone again), or its supplier into a new one.
  void merge(Shop& s, masterdata::MergeKind kind) {
    atSite(s.db, [&] {
      QString gone, kept;
      if (kind == masterdata::MergeKind::Book) {
        if (s.books.size() <= 2) return;
        gone = QString::number(s.books.takeLast());
        kept = QString::number(s.books.first());
      } else if (kind == masterdata::MergeKind::Client) {
        if (!s.secondClient) return;
        s.secondClient = false;
        gone = "C" + s.tag + "2";
        kept = "C" + s.tag;
      } else {
        kept = QString("S%1%2").arg(s.tag).arg(++s.renames);
        QVERIFY(s.db->exec("insert into bas_provide (client_no, name, allowuse) values (?, '供应商', 1)", {kept}));
        gone = s.supplier;
        s.supplier = kept;
      }
      QVERIFY2(masterdata::mergeRecords(kind, gone, kept, "管理员"), qPrintable(told() + "\n" + log_.join('/')));
    });
  }

  // 保存代码设置 at shop `s` under another department code: refused at a
  // site that has exchanged, saying why; a site that has not joins as the
  // other code, and the exchange goes on with it.
  void joinAgain(Shop& s) {
    const QString code = QString::number(s.code.toInt() + 20000000);
    admin::RepairResult r;
    atSite(s.db, [&] { r = admin::SaveDepartmentCode(code); });
    log_ << "  " + (r.ok ? "joined as " + code : r.error) + " " + told();
    if (!r.ok) {
      QVERIFY2(!r.error.isEmpty(), qPrintable(log_.join('/')));
      return;
    }
    s.code = code;
    // its bills and books took the new number
    s.sales = s.db->rows(QString("select order_no from sal_sellmaster where not zandor_is_retail(ctype) "
                                 "and store_no1 = '%1' order by 1").arg(code))
                  .split('\n', Qt::SkipEmptyParts);
    s.books.clear();
    QSqlQuery q(s.db->db());
    QVERIFY(q.exec(QString("select book_id from bas_bookinfo where book_id / 10000000 = %1 order by 1").arg(code.toInt() / 10000000)));
    while (q.next()) s.books << q.value(0).toInt();
    ex_ = engineAt(QString("zxA%1").arg(++round_), nullptr, shops_[0].code);
    QVERIFY2(ex_, qPrintable(log_.join('/')));
  }

  // The member of shop `s` given a new id in the member window, and now
  // and then a new member under the id he had.
  void renameMember(Shop& s) {
    atSite(s.db, [&] {
      const QString id = QString("M%1%2").arg(s.tag).arg(++s.renames);
      QVERIFY2(renameMemberInWindow(s.member, id), qPrintable(told() + "\n" + log_.join('/')));
      if (pick(0, 1)) {
        QVERIFY2(newMemberInWindow(s.member, "新会员"), qPrintable(told() + "\n" + log_.join('/')));
        QVERIFY(topUp(s.member, "20"));
      }
      s.member = id;
    });
  }

  // A record of shop `s` deleted in its master window, answering yes: a
  // book it entered, its second client, or a supplier of its own no bill
  // names. The window may refuse, saying why.
  void deleteMaster(Shop& s) {
    atSite(s.db, [&] {
      ui_->yes = true;
      switch (pick(0, 2)) {
        case 0: {
          if (s.books.size() <= 3) break;
          const int book = s.books.last();
          SetRecordKey("TBAS_Bookinfofrm", QString::number(book));
          auto w = openOwned<TBAS_Bookinfofrm>();
          if (w->RecordCount() == 1) w->acDeleteExecute();
          if (!count(s.db, "select count(*) from bas_bookinfo where book_id = ?", {book})) s.books.removeOne(book);
          break;
        }
        case 1: {
          if (!s.secondClient) break;
          SetRecordKey("TBAS_ClientFrm", "C" + s.tag + "2");
          auto w = openOwned<TBAS_ClientFrm>();
          if (w->RecordCount() == 1) w->acDeleteExecute();
          if (!count(s.db, "select count(*) from bas_client where client_no = ?", {"C" + s.tag + "2"})) s.secondClient = false;
          break;
        }
        default: {
          const QString id = QString("SX%1%2").arg(s.tag).arg(++s.renames);
          QVERIFY(s.db->exec("insert into bas_provide (client_no, name, allowuse) values (?, '新供应商', 1)", {id}));
          SetRecordKey("TBAS_ProvideFrm", id);
          auto w = openOwned<TBAS_ProvideFrm>();
          if (w->RecordCount() == 1) w->acDeleteExecute();
        }
      }
      ui_->yes = false;
    });
    log_ << "  " + told();
  }

  // Both shops brought level: the exchange both ways twice, with no clerk
  // at work. Then they hold the same rows but the history each deleted of
  // its own, and each site's figures are its rows'.
  void bringLevel() {
    QString e;
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e + "\n" + log_.join('/')));
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e + "\n" + log_.join('/')));
    const auto picture = [&](TestDatabase* db) {
      QStringList rows;
      for (const QString& row : wholePicture(db).split('\n')) {
        const QStringList fields = row.split('|');
        const bool account = (fields.value(0) == "C" || fields.value(0) == "M") && cleanedAccounts_.contains(fields.value(1));
        if (!account && std::none_of(fields.begin(), fields.end(), [&](const QString& f) { return cleaned_.contains(f); }))
          rows << row;
      }
      return rows;
    };
    const QStringList atA = picture(a_), atB = picture(b_);
    QStringList onlyA, onlyB;
    for (const QString& row : atA)
      if (!atB.contains(row)) onlyA << row;
    for (const QString& row : atB)
      if (!atA.contains(row)) onlyB << row;
    QVERIFY2(onlyA.isEmpty() && onlyB.isEmpty(), qPrintable("only at A:\n" + onlyA.join('\n') + "\nonly at B:\n" +
                                                            onlyB.join('\n') + "\n" + log_.join('/')));
    for (TestDatabase* site : {a_, b_}) figuresAreTheRows(site);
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
    cleaned_.clear();
    cleanedAccounts_.clear();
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

  // A few seeds, or ZANDOR_TWOSITES_SEEDS of them (1, 2, …), or the one
  // of ZANDOR_TWOSITES_SEED (to run a failure again).
  void shopsThatBothTradedWorkAsAChain_data() {
    QTest::addColumn<unsigned>("seed");
    QList<unsigned> seeds{7707, 1, 2};
    if (const int n = qEnvironmentVariableIntValue("ZANDOR_TWOSITES_SEEDS"); n > 0) {
      seeds.clear();
      for (int i = 1; i <= n; ++i) seeds << unsigned(i);
    }
    if (qEnvironmentVariableIsSet("ZANDOR_TWOSITES_SEED")) seeds = {randomWorkSeed("ZANDOR_TWOSITES_SEED", 0)};
    for (unsigned seed : seeds) QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
  }
  void shopsThatBothTradedWorkAsAChain() {
    QFETCH(unsigned, seed);
    rng_.seed(seed);
    const int steps = qEnvironmentVariableIntValue("ZANDOR_TWOSITES_STEPS") > 0
                          ? qEnvironmentVariableIntValue("ZANDOR_TWOSITES_STEPS")
                          : 20;
    shops_[0] = {a_, "A", kCodeA, {}, {}, {}, true, 0, 0, "SA"};
    shops_[1] = {b_, "B", kCodeB, {}, {}, {}, true, 0, 0, "SB"};
    for (Shop& s : shops_) {
      QVERIFY(s.db->exec("select zandor_set_site(1)"));
      QVERIFY(s.db->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
      QVERIFY(s.db->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
      QVERIFY(s.db->exec("update sys_tablede set sts = '1'"));
    }
    tradeAsASingleShop(shops_[0], 10000001);
    tradeAsASingleShop(shops_[1], 20000001);
    for (Shop& s : shops_) {
      atSite(s.db, [&] {
        const admin::RepairResult r = admin::SaveDepartmentCode(s.code);
        QVERIFY2(r.ok, qPrintable(r.error));
      });
      // (the join may have moved the shop's books into its band)
      s.books.clear();
      QSqlQuery q(s.db->db());
      QVERIFY(q.exec(QString("select book_id from bas_bookinfo where book_id / 10000000 = %1 order by 1")
                         .arg(s.code.toInt() / 10000000)));
      while (q.next()) s.books << q.value(0).toInt();
    }
    QString m;
    ex_ = engineAt("zxA", &m);
    QVERIFY2(ex_, qPrintable(m));

    a_->openExtra("clerkA");
    b_->openExtra("clerkB");
    buildCommands();
    // (every few steps by default: ZANDOR_TWOSITES_LEVEL=1 brings them level after every step)
    const int level = qEnvironmentVariableIntValue("ZANDOR_TWOSITES_LEVEL") > 0
                          ? qEnvironmentVariableIntValue("ZANDOR_TWOSITES_LEVEL")
                          : 4;
    for (int step = 0; step < steps; ++step) {
      const int from = pick(0, 1);
      Shop& s = shops_[from];
      Shop& other = shops_[1 - from];
      const Command& c = commands_[pick(0, int(commands_.size()) - 1)];
      log_ << s.tag + " " + c.name;
      qInfo("step %d: %s %s", step + 1, qPrintable(s.tag), qPrintable(c.name));
      whileClerksWork([&] { c.make(s, other); });
      if (QTest::currentTestFailed()) return;
      if ((step + 1) % level == 0) bringLevel();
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
    bringLevel();
  }

  // Shop A's member and client rows carried to B by `road` (the exchange
  // both ways, A's dump read at B, or A's member, client and sales files
  // read at B: the books first, as a clerk reads them).
  void carryToB(const QString& road, int round) {
    if (road == "exchange") {
      if (!ex_) ex_ = engineAt("zxA");
      QVERIFY(ex_);
      QString e;
      QVERIFY2(bothWays(*ex_, &e), qPrintable(e));
    } else if (road == "dump") {
      dump(a_, b_, QString("accounts%1").arg(round));
    } else {
      QTemporaryDir folder;
      const QHash<QString, QString> files{{"cbxbas_member", "/资料系统/会员资料"},
                                          {"cbxbas_client", "/资料系统/客户资料"}};
      const QString e = carryTableFiles(a_, b_, files.keys(), folder.path(), files);
      QVERIFY2(e.isEmpty(), qPrintable(e));
    }
  }
  // Both shops set up; A takes 20 copies from SA and sells 3 to CA, who
  // pays `amount` at the bill: the sale's number.
  QString saleToCAPaid(const char* amount) {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    QString sale;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      sale = saveBill(5, "CA", {{10000001, 3}});
      QVERIFY(!sale.isEmpty());
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sale, amount).isEmpty());
    });
    return sale;
  }
  // 系统数据整理 of the kind captioned `kind`, today's bills
  static admin::CleanupResult cleanToday(const QString& kind) {
    const auto& kinds = admin::cleanupKinds();
    const auto k = std::find_if(kinds.begin(), kinds.end(), [&](const auto& c) { return c.caption == kind; });
    return admin::DeleteCleanup(int(k - kinds.begin()), {QDate::currentDate(), QDate::currentDate(), {}, {}});
  }
  static QString accountsOf(TestDatabase* db) {
    return db->rows("select member_id, buybookmoney::numeric(14, 2), money1::numeric(14, 2) from bas_member "
                    "where member_id = 'MA'") +
           "\n" +
           db->rows("select client_no, ffloat3::numeric(14, 2), ffloat4::numeric(14, 2) from bas_client "
                    "where client_no like 'C%' order by 1");
  }

  // A carried part (what an account holds beyond the bills here) is its
  // site's own. A deletes bills of its member and client in 系统数据整理,
  // or clears its business data in 系统初始化 keeping the partners, while
  // B still holds the bills; then A's member and client rows reach B
  // again, by the exchange or A's dump. B carries nothing, its figures stay
  // its bills', and both shops show the same purchases, points, turnover
  // and amount owed. By table
  // files the rows reach B only after the cleanup, without the bills: B
  // shows what its own rows hold.
  void carriedPartsStayAtTheirSite_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("initialise");
    QTest::newRow("exchange, cleanup") << "exchange" << false;
    QTest::newRow("exchange, initialisation") << "exchange" << true;
    QTest::newRow("dump, cleanup") << "dump" << false;
    QTest::newRow("table files, cleanup") << "files" << false;
  }
  void carriedPartsStayAtTheirSite() {
    QFETCH(QString, road);
    QFETCH(bool, initialise);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    const bool files = road == "files";
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      QVERIFY(topUp("MA", "100"));
      QVERIFY(tillSaleFromBalance("MA", "8").ok);
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    if (!files) carryToB(road, 1);
    if (QTest::currentTestFailed()) return;
    const QString before = accountsOf(a_);
    atSite(a_, [&] {
      if (initialise) {
        ScriptedResponder ui;
        QVERIFY(runSystemInitialisation(ui, false, false));
      } else {
        for (const char* kind : {"零售", "销售"}) {
          const admin::CleanupResult r = cleanToday(kind);
          QVERIFY2(r.ok && r.headers == 1, qPrintable(r.message));
        }
      }
      // the member and the client change at A and travel again
      QVERIFY(a_->exec("update bas_member set name = '会员甲' where member_id = 'MA'"));
      QVERIFY(a_->exec("update bas_client set name = '客户甲' where client_no = 'CA'"));
    });
    QCOMPARE(accountsOf(a_), before);
    QVERIFY(count(a_, "select count(*) from bas_client where carriedturnover <> 0") > 0);
    carryToB(road, 2);
    if (QTest::currentTestFailed()) return;
    // no road takes B's copies of the bills A deleted as its history
    if (!files) QCOMPARE(count(b_, "select count(*) from sal_sellmaster where store_no1 = ?", {kCodeA}), 2);
    QCOMPARE(count(b_, "select count(*) from bas_member where carriedbuymoney <> 0"), 0);
    QCOMPARE(count(b_, "select count(*) from bas_client where carriedturnover <> 0 or carriedowed <> 0"), 0);
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(membersOffTheirSales(site), 0);
      QCOMPARE(clientsOffTheirBills(site), 0);
    }
    if (files)
      QCOMPARE(accountsOf(b_), QString("MA|0|0\nCA|0|0"));
    else
      QCOMPARE(accountsOf(b_), accountsOf(a_));
  }

  // A's receipt on its own bill (and payment on its goods receipt) reached
  // B with the bill; A cleans the receipt away (its bill stays paid there
  // by what the cleanup carried on it), then changes the bill, which
  // travels again. B still holds its
  // copy of the receipt, which pays the bill there: the bill arrives
  // without what A carried on it, and is paid once (2000.00 before).
  void aBillPaidByACleanedReceiptIsPaidOnceAtTheOtherShop_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("exchange") << "exchange";
    QTest::newRow("dump") << "dump";
    // (table files add the rows not here: the settlements' files are read
    // first, the bills' after the cleanup)
    QTest::newRow("table files") << "files";
  }
  void aBillPaidByACleanedReceiptIsPaidOnceAtTheOtherShop() {
    QFETCH(QString, road);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    QString sale, load;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      load = saveBill(14, "SA", {{10000001, 20}});
      QVERIFY(!load.isEmpty());
      QVERIFY(!settleAtBill(settlement::SettleKind::Payment, load, "300").isEmpty());
      sale = saveBill(5, "CA", {{10000001, 3}});
      QVERIFY(!sale.isEmpty());
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sale, "1000").isEmpty());
    });
    const auto carry = [&](int round) {
      if (road != "files") return carryToB(road, round);
      QHash<QString, QString> files{{"cbxbas_bookinfo", "/资料系统/图书资料"},
                                    {"cbxbas_client", "/资料系统/客户资料"},
                                    {"cbxbas_member", "/资料系统/会员资料"}};
      if (round == 1) {
        files.insert("cbxarp_rece", "/结算/收款单主表");
        files.insert("cbxarp_recedetail", "/结算/收款单明细");
        files.insert("cbxarp_pay", "/结算/付款单主表");
        files.insert("cbxarp_paydetail", "/结算/付款单明细");
      } else {
        files.insert(kBillFiles);
      }
      QStringList boxes = files.keys();
      std::sort(boxes.begin(), boxes.end());
      boxes.move(boxes.indexOf("cbxbas_client"), 0);
      boxes.move(boxes.indexOf("cbxbas_bookinfo"), 0);
      QTemporaryDir folder;
      const QString e = carryTableFiles(a_, b_, boxes, folder.path(), files);
      QVERIFY2(e.isEmpty(), qPrintable(e));
    };
    carry(1);
    if (QTest::currentTestFailed()) return;
    const QString paid = "select paid from sal_sellmaster where order_no = ?";
    const QString paidLoad = "select paid from pur_loadmaster where order_no = ?";
    if (road != "files") {
      QCOMPARE(b_->scalar(paid, {sale}).toString(), QString("1000.00"));
      QCOMPARE(b_->scalar(paidLoad, {load}).toString(), QString("300.00"));
    }
    atSite(a_, [&] {
      for (const char* kind : {"收款", "付款"}) {
        const admin::CleanupResult r = cleanToday(kind);
        QVERIFY2(r.ok && r.headers == 1, qPrintable(r.message));
      }
      QVERIFY(changeBillLine(5, sale, 0, 2));
      QVERIFY(changeBillLine(14, load, 0, 19));
    });
    QCOMPARE(a_->scalar(paid, {sale}).toString(), QString("1000.00"));
    QCOMPARE(a_->scalar(paidLoad, {load}).toString(), QString("300.00"));
    carry(2);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from arp_recedetail where outno = ?", {sale}), 1);
    QCOMPARE(count(b_, "select count(*) from arp_paydetail where outno = ?", {load}), 1);
    QCOMPARE(b_->scalar(paid, {sale}).toString(), QString("1000.00"));
    QCOMPARE(b_->scalar(paidLoad, {load}).toString(), QString("300.00"));
    QCOMPARE(clientsOffTheirBills(b_), 0);
    QCOMPARE(accountsOf(b_), accountsOf(a_));
  }

  // Shop A's rows carried to B and B's to A by `road` (the exchange both
  // ways, or A's dump read at B and then B's read at A).
  void bothShopsMeet(const QString& road, int round) {
    if (road == "exchange") {
      carryToB(road, round);
    } else {
      dump(a_, b_, QString("meetAB%1").arg(round));
      if (QTest::currentTestFailed()) return;
      dump(b_, a_, QString("meetBA%1").arg(round));
    }
  }

  // 系统初始化 keeping the partners at A deletes every bill there, B's
  // copies included, while A's client and member stay. B's bill of the
  // same client then changes at B and reaches A again: A counts it once,
  // as B does (A's own bill by what A carries, B's by its row).
  void initialisationCountsTheOtherShopsBillsOnce_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("exchange") << "exchange";
    QTest::newRow("dump") << "dump";
  }
  void initialisationCountsTheOtherShopsBillsOnce() {
    QFETCH(QString, road);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    bothShopsMeet(road, 1);
    if (QTest::currentTestFailed()) return;
    QString saleB;
    atSite(b_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      saleB = saveBill(5, "CA", {{10000001, 1}});
      QVERIFY(!saleB.isEmpty());
    });
    bothShopsMeet(road, 2);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(accountsOf(a_), accountsOf(b_));
    atSite(a_, [&] {
      ScriptedResponder ui;
      QVERIFY(runSystemInitialisation(ui, false, false));
    });
    QCOMPARE(count(a_, "select count(*) from sal_sellmaster where store_no1 = ?", {kCodeA}), 0);
    QCOMPARE(count(a_, "select count(*) from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
                       "where m.order_no = ?", {saleB}), 1);
    QCOMPARE(accountsOf(a_), accountsOf(b_));
    atSite(b_, [&] { QVERIFY(changeBillLine(5, saleB, 0, 3)); });
    bothShopsMeet(road, 3);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(accountsOf(a_), accountsOf(b_));
    QCOMPARE(accountsOf(a_), QString("MA|0|0\nCA|5120|5120"));
  }

  // A clerk's deletions at A travel by the dump the way the window runs it:
  // the one dump database emptied before each 数据转出, both ways. A line
  // taken off a bill and a receipt deleted at A leave B's copy too; A's
  // bills, which an emptied dump database held before, stay at B when A
  // cleans them (whose carried part stays at A), and B's bills stay at A.
  void aClerksDeletionTravelsByTheDump() {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    QString sale, receipt, kept;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000002, '97810000002', "
                       "'第二本', 1280)"));
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}, {10000002, 20}}).isEmpty());
      sale = saveBill(5, "CA", {{10000001, 2}, {10000002, 1}});
      kept = saveBill(5, "CA", {{10000001, 1}});
      QVERIFY(!sale.isEmpty() && !kept.isEmpty());
      receipt = settleAtBill(settlement::SettleKind::Receipt, sale, "1000");
      QVERIFY(!receipt.isEmpty());
    });
    TestDatabase between("windowDump");
    QVERIFY2(between.ok(), qPrintable(between.error()));
    for (TestDatabase* site : {a_, b_}) QVERIFY(site->exec("update sys_tablede set sts = '1'"));
    const QDateTime from = QDateTime::currentDateTime().addDays(-1);
    auto road = [&](TestDatabase* out, TestDatabase* in) {
      const QDateTime to = QDateTime::currentDateTime().addSecs(60);
      DataDump d(out->db(), between.db());
      DumpResult r = d.clearDump();
      if (r.ok) r = d.transfer(DumpDirection::Out, from, to);
      QVERIFY2(r.ok, qPrintable(r.error));
      r = DataDump(in->db(), between.db()).transfer(DumpDirection::In, from, to);
      QVERIFY2(r.ok, qPrintable(r.error));
    };
    road(a_, b_);
    QString saleB;
    atSite(b_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      saleB = saveBill(5, "CA", {{10000001, 1}});
      QVERIFY(!saleB.isEmpty());
    });
    road(b_, a_);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ?", {sale}), 2);
    QCOMPARE(b_->scalar("select paid from sal_sellmaster where order_no = ?", {sale}).toString(), QString("1000.00"));
    atSite(a_, [&] {
      QVERIFY(removeBillLine(5, sale, 1));
      settlement::SettlementDocument d(settlement::SettleKind::Receipt);
      QVERIFY(d.open(receipt));
      QVERIFY(d.remove(siteContext()));
    });
    road(a_, b_);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ?", {sale}), 1);
    QCOMPARE(count(b_, "select count(*) from arp_rece where billno = ?", {receipt}), 0);
    QCOMPARE(count(b_, "select count(*) from arp_recedetail where billno = ?", {receipt}), 0);
    QCOMPARE(b_->scalar("select paid from sal_sellmaster where order_no = ?", {sale}).toString(), QString("0.00"));
    // A cleans its sales away and dumps again: emptying the dump database
    // of the last dump's rows deletes nothing of A's, and B keeps its copies
    atSite(a_, [&] {
      const admin::CleanupResult r = cleanToday("销售");
      QVERIFY2(r.ok && r.headers == 2, qPrintable(r.message));
    });
    road(a_, b_);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where order_no in (?, ?)", {sale, kept}), 2);
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ?", {sale}), 1);
    road(b_, a_);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(a_, "select count(*) from sal_sellmaster where order_no = ?", {saleB}), 1);
    QCOMPARE(count(a_, "select count(*) from sal_sellmaster where store_no1 = ?", {kCodeA}), 0);
    QCOMPARE(clientsOffTheirBills(a_), 0);
    QCOMPARE(clientsOffTheirBills(b_), 0);
    QCOMPARE(accountsOf(b_), accountsOf(a_));
  }

  // Both sides of settlement, on each road: A's payment (receipt) on its own
  // goods receipt (sales bill) reached B; A cleans the settlement away and
  // changes the bill, which reaches B again. B pays the bill by its copy of
  // the settlement lines, once. By table files the settlement reached B
  // before the cleanup and the bill after it.
  void aBillPaidByACleanedSettlementIsPaidOnce_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("purchase");
    // (a receipt by the exchange and the dump: the test above)
    for (const char* road : {"exchange", "dump", "files"}) QTest::addRow("%s, payment", road) << QString(road) << true;
    QTest::newRow("files, receipt") << "files" << false;
  }
  void aBillPaidByACleanedSettlementIsPaidOnce() {
    QFETCH(QString, road);
    QFETCH(bool, purchase);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    const QString table = purchase ? "pur_loadmaster" : "sal_sellmaster";
    const QString paid = "select paid from " + table + " where order_no = ?";
    QString bill;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      const QString in = saveBill(14, "SA", {{10000001, 20}});
      QVERIFY(!in.isEmpty());
      bill = purchase ? in : saveBill(5, "CA", {{10000001, 3}});
      QVERIFY(!bill.isEmpty());
      QVERIFY(!settleAtBill(purchase ? settlement::SettleKind::Payment : settlement::SettleKind::Receipt, bill, "1000")
                   .isEmpty());
    });
    QTemporaryDir folder;
    const QHash<QString, QString> files{
        {"cbxbas_bookinfo", "/资料系统/图书资料"}, {"cbxbas_client", "/资料系统/客户资料"},
        {"cbxbas_member", "/资料系统/会员资料"}, {"cbxbas_provide", "/资料系统/供应商资料"},
        {"cbxsal_sellmaster", "/销售/销售销退主表"},
        {"cbxsal_selldetail", "/销售/销售销退明细"}, {"cbxarp_rece", "/结算/收款单主表"},
        {"cbxarp_recedetail", "/结算/收款单明细"}, {"cbxpur_loadmaster", "/采购/进货进退主表"},
        {"cbxpur_loaddetail", "/采购/进货进退明细"}, {"cbxarp_pay", "/结算/付款单主表"},
        {"cbxarp_paydetail", "/结算/付款单明细"}};
    const QStringList settlementFiles = purchase ? QStringList{"cbxarp_pay", "cbxarp_paydetail"}
                                                 : QStringList{"cbxarp_rece", "cbxarp_recedetail"};
    const QStringList billFiles = purchase ? QStringList{"cbxpur_loadmaster", "cbxpur_loaddetail"}
                                           : QStringList{"cbxsal_sellmaster", "cbxsal_selldetail"};
    if (road == "files") {
      const QString e = carryTableFiles(
          a_, b_, QStringList{"cbxbas_bookinfo", "cbxbas_client", "cbxbas_member", "cbxbas_provide"} + settlementFiles,
                                        folder.path() + "/1", files);
      QVERIFY2(e.isEmpty(), qPrintable(e));
    } else {
      carryToB(road, 1);
      if (QTest::currentTestFailed()) return;
      QCOMPARE(b_->scalar(paid, {bill}).toString(), QString("1000.00"));
    }
    atSite(a_, [&] {
      const admin::CleanupResult r = cleanToday(purchase ? "付款" : "收款");
      QVERIFY2(r.ok && r.headers == 1, qPrintable(r.message));
      QVERIFY(changeBillLine(purchase ? 14 : 5, bill, 0, purchase ? 18 : 2));
    });
    QCOMPARE(a_->scalar(paid, {bill}).toString(), QString("1000.00"));
    if (road == "files") {
      const QString e = carryTableFiles(a_, b_, billFiles, folder.path() + "/2", files);
      QVERIFY2(e.isEmpty(), qPrintable(e));
    } else {
      carryToB(road, 2);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(b_->scalar(paid, {bill}).toString(), QString("1000.00"));
    QCOMPARE(b_->scalar("select money_s from " + table + " where order_no = ?", {bill}).toString(),
             a_->scalar("select money_s from " + table + " where order_no = ?", {bill}).toString());
    QCOMPARE(clientsOffTheirBills(b_), 0);
    QCOMPARE(accountsOf(b_), accountsOf(a_));
  }

  // A bill paid all but a cent, the cent written off at A (收款平帐, which
  // leaves the client's account as it was): B holds the bill paid in full
  // as A does, and the client as A does. Known fault of the data dump and
  // table files: neither carries the write-off record (PAID_ROUNDING),
  // and each rebuilds the bill's PAID at B from the settlement lines and
  // records there, so the bill owes the cent at B (before, a sales file
  // read without its receipts kept the PAID it came with; since a sales
  // file rebuilds PAID too, it never does).
  void aWriteOffTravelsOnEveryRoad_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("exchange") << "exchange" << QStringList();
    QTest::newRow("dump") << "dump" << QStringList();
    const QStringList first{"cbxbas_bookinfo", "cbxbas_client", "cbxbas_member", "cbxbas_provide"};
    QTest::newRow("files: sales, then receipts")
        << "files" << first + QStringList{"cbxsal_sellmaster", "cbxsal_selldetail", "cbxarp_rece", "cbxarp_recedetail"};
    QTest::newRow("files: receipts, then sales")
        << "files" << first + QStringList{"cbxarp_rece", "cbxarp_recedetail", "cbxsal_sellmaster", "cbxsal_selldetail"};
  }
  void aWriteOffTravelsOnEveryRoad() {
    QFETCH(QString, road);
    QFETCH(QStringList, boxes);
    const QString sale = saleToCAPaid("3071.99");
    if (QTest::currentTestFailed()) return;
    atSite(a_, [&] { QVERIFY(admin::SettleRoundingRests(true).ok); });
    const QString paid = "select paid from sal_sellmaster where order_no = ?";
    QCOMPARE(a_->scalar(paid, {sale}).toString(), QString("3072.00"));
    if (road == "files") {
      QTemporaryDir folder;
      const QHash<QString, QString> files{{"cbxbas_bookinfo", "/资料系统/图书资料"}, {"cbxbas_client", "/资料系统/客户资料"},
                                          {"cbxbas_member", "/资料系统/会员资料"}, {"cbxbas_provide", "/资料系统/供应商资料"},
                                          {"cbxsal_sellmaster", "/销售/销售销退主表"},
                                          {"cbxsal_selldetail", "/销售/销售销退明细"}, {"cbxarp_rece", "/结算/收款单主表"},
                                          {"cbxarp_recedetail", "/结算/收款单明细"}};
      const QString e = carryTableFiles(a_, b_, boxes, folder.path(), files);
      QVERIFY2(e.isEmpty(), qPrintable(e));
    } else {
      carryToB(road, 1);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(accountsOf(b_), accountsOf(a_));
    if (road != "exchange") QEXPECT_FAIL("", "the dump and table files carry no write-off record: 3071.99 at B", Abort);
    QCOMPARE(b_->scalar(paid, {sale}).toString(), QString("3072.00"));
  }

  // B cleans away its own sale after A got a copy (系统数据整理, or
  // 系统初始化 keeping the partners); A's sales files, which hold every row
  // A has, B's copy included, are read at B. What the sale put on A's
  // client stays B's carried part there, and no road brings a site its own
  // rows back: the sale stays away, counted and booked once.
  void aCleanedBillNeverComesBackByAnotherShopsFile_data() {
    QTest::addColumn<bool>("initialise");
    QTest::newRow("cleanup") << false;
    QTest::newRow("initialisation") << true;
  }
  void aCleanedBillNeverComesBackByAnotherShopsFile() {
    QFETCH(bool, initialise);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    carryToB("exchange", 1);
    QString saleB;
    atSite(b_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      saleB = saveBill(5, "CA", {{10000001, 1}});
      QVERIFY(!saleB.isEmpty());
    });
    carryToB("exchange", 2);
    if (QTest::currentTestFailed()) return;
    const QString stock = "select lib from inv_libup where book_id = 10000001 and store_no = zandor_shop_no()";
    const QString before = accountsOf(b_), stockBefore = b_->scalar(stock).toString();
    atSite(b_, [&] {
      if (initialise) {
        ScriptedResponder ui;
        QVERIFY(runSystemInitialisation(ui, false, false));
        return;
      }
      const admin::CleanupResult r = cleanToday("销售");
      QVERIFY2(r.ok && r.headers == 1, qPrintable(r.message));
    });
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where order_no = ?", {saleB}), 0);
    QCOMPARE(accountsOf(b_), before);
    QTemporaryDir folder;
    const QHash<QString, QString> files{{"cbxsal_sellmaster", "/销售/销售销退主表"}, {"cbxsal_selldetail", "/销售/销售销退明细"}};
    const QString e = carryTableFiles(a_, b_, {"cbxsal_sellmaster", "cbxsal_selldetail"}, folder.path(), files);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where order_no = ?", {saleB}), 0);
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ?", {saleB}), 0);
    QCOMPARE(accountsOf(b_), before);
    QCOMPARE(b_->scalar(stock).toString(), stockBefore);
  }

  // A's bills reach B by a dump of the books and bills alone, before their
  // client and member; the exchange then brings the two as new rows. B
  // holds the bills already, so the accounts are what B's bills say, as at
  // A (before: 0.00 at B, the bills taken off as still on their way). The
  // same when table files brought the member's top-ups and till
  // deductions and the client's receipt first, and when A cleared the
  // member's points (his adjustment, which no row records, comes with him).
  void accountsNewAfterABillsOnlyDump_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("pointsCleared");
    QTest::addColumn<QString>("member");
    QTest::newRow("dump of bills") << "dump" << false << "MA";
    QTest::newRow("dump of bills, points cleared at A") << "dump" << true << "MA";
    QTest::newRow("dump of bills, member renamed at A") << "dump" << false << "MB";
    QTest::newRow("files of top-ups, bills and receipts") << "files" << false << "MA";
  }
  void accountsNewAfterABillsOnlyDump() {
    QFETCH(QString, road);
    QFETCH(bool, pointsCleared);
    QFETCH(QString, member);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    const bool files = road == "files";
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      const QString sale = saveBill(5, "CA", {{10000001, 2}});
      QVERIFY(!sale.isEmpty());
      if (files) QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sale, "500").isEmpty());
      QVERIFY(topUp("MA", "100"));
      QVERIFY(tillSaleFromBalance("MA", "8").ok);
    });
    if (files) {
      const QHash<QString, QString> read{{"cbxbas_bookinfo", "/资料系统/图书资料"},
                                         {"cbxsal_addmoney", "/资料系统/会员充值单"},
                                         {"cbxsal_sellmaster", "/销售/销售销退主表"},
                                         {"cbxsal_selldetail", "/销售/销售销退明细"},
                                         {"cbxarp_rece", "/结算/收款单主表"},
                                         {"cbxarp_recedetail", "/结算/收款单明细"}};
      QTemporaryDir folder;
      const QString e = carryTableFiles(a_, b_,
                                        {"cbxbas_bookinfo", "cbxsal_addmoney", "cbxsal_sellmaster", "cbxsal_selldetail",
                                         "cbxarp_rece", "cbxarp_recedetail"},
                                        folder.path(), read);
      QVERIFY2(e.isEmpty(), qPrintable(e));
      QCOMPARE(count(b_, "select count(*) from sal_addmoney where member_id = 'MA'"), 2);
    } else {
      dump(a_, b_, "billsonly", {"BAS_BOOKINFO", "SAL_SELLMASTER", "SAL_SELLDETAIL"});
    }
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from bas_client where client_no = 'CA'"), 0);
    QCOMPARE(count(b_, "select count(*) from bas_member where member_id = 'MA'"), 0);
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where client_id = 'CA' or member_id = 'MA'"), 2);
    if (pointsCleared)
      atSite(a_, [&] { QVERIFY(masterdata::clearMemberPoints({"MA"}, "管理员", a_->db())); });
    if (member != "MA") atSite(a_, [&] { QVERIFY(renameMemberInWindow("MA", member)); });
    for (int round = 1; round <= 2; ++round) {
      carryToB("exchange", round);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(clientsOffTheirBills(b_), 0);
    QCOMPARE(membersOffTheirSales(b_), 0);
    QCOMPARE(membersOffTheirRows(b_), 0);
    QCOMPARE(accountsOf(b_), accountsOf(a_));
    const QString figures = "select buybookmoney::numeric(14, 2) || '|' || money1::numeric(14, 2) || '|' || "
                            "memberkeepmoney::text || '|' || yajin::text from bas_member where member_id = ?";
    QCOMPARE(b_->scalar(figures, {member}).toString(), a_->scalar(figures, {member}).toString());
    QCOMPARE(b_->scalar(figures, {member}).toString(), QString(pointsCleared ? "8.00|0.00|92.00|0.00" : "8.00|8.00|92.00|0.00"));
    QCOMPARE(accountsOf(b_).section('\n', 1), QString(files ? "CA|2048|1548" : "CA|2048|2048"));
    if (member != "MA") QCOMPARE(count(b_, "select count(*) from sal_sellmaster where member_id = 'MA'"), 0);
  }

  // A merges its client CA2 into CA after both clients' bills reached B;
  // B follows the merge when the next road brings it, and holds CA's
  // account as its bills say, as A does: once, not the merged totals and
  // the old client's on top.
  void clientMergeReachesTheOtherShopOnce_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("keptIsNew");  // CA entered at A after the first road, so new at B
    QTest::addColumn<bool>("paid");       // the old client paid part of his bill at A
    for (const char* r : {"exchange", "dump"}) {
      QTest::newRow(r) << QString(r) << false << false;
      QTest::newRow(qPrintable(QString(r) + ", kept client new there")) << QString(r) << true << false;
      QTest::newRow(qPrintable(QString(r) + ", part paid")) << QString(r) << false << true;
    }
  }
  void clientMergeReachesTheOtherShopOnce() {
    QFETCH(QString, road);
    QFETCH(bool, keptIsNew);
    QFETCH(bool, paid);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CA2', '客户二', 1)"));
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      const QString old = saveBill(5, "CA2", {{10000001, 3}});
      QVERIFY(!old.isEmpty());
      if (paid) QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, old, "1000").isEmpty());
      if (!keptIsNew) QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    carryToB(road, 1);
    if (keptIsNew)
      atSite(a_, [&] {
        QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CN', '新客户', 1)"));
        QVERIFY(!saveBill(5, "CN", {{10000001, 2}}).isEmpty());
      });
    if (QTest::currentTestFailed()) return;
    // B sells to A's client CA2 as well
    atSite(b_, [&] { QVERIFY(!saveBill(5, "CA2", {{10000001, 1}}).isEmpty()); });
    carryToB(road == "dump" ? "exchange" : road, 2);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(accountsOf(b_), accountsOf(a_));
    const QString kept = keptIsNew ? "CN" : "CA";
    atSite(a_, [&] { QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Client, "CA2", kept, "管理员")); });
    carryToB(road, 3);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from bas_client where client_no = 'CA2'"), 0);
    QCOMPARE(clientsOffTheirBills(b_), 0);
    QCOMPARE(accountsOf(b_), accountsOf(a_));
    QCOMPARE(b_->scalar("select ffloat4 from bas_client where client_no = ?", {kept}).toString(),
             QString(paid ? "5144.00" : "6144.00"));
  }

  // Every table of A's dump read at B, over the window from `from` to a
  // minute ahead.
  void dumpWindow(const QDateTime& from, const QString& name) {
    for (TestDatabase* site : {a_, b_}) QVERIFY(site->exec("update sys_tablede set sts = '1'"));
    const QDateTime to = QDateTime::currentDateTime().addSecs(60);
    TestDatabase between(name);
    QVERIFY2(between.ok(), qPrintable(between.error()));
    DumpResult r = DataDump(a_->db(), between.db()).transfer(DumpDirection::Out, from, to);
    QVERIFY2(r.ok, qPrintable(r.error));
    r = DataDump(b_->db(), between.openExtra(name + "_in")).transfer(DumpDirection::In, from, to);
    QVERIFY2(r.ok, qPrintable(r.error));
  }

  // A merges its client CA2 into CA (or into CN, new at A, whose row then
  // reaches B by a dump of the days after the merge, with the merged
  // totals and without the merge) while B holds CA2 and its bills; the
  // merge reaches B in the orders the roads allow, then the exchange both
  // ways. Whatever the order, B ends with the kept client's account as its
  // bills say, and as A has it: never the merged totals and CA2's again.
  void clientMergeInAnyOrder_data() {
    QTest::addColumn<QString>("order");
    for (const char* o : {"a later window's dump", "bills sent, then partners", "dump, then exchange",
                          "B sells to the old client first", "clients file"})
      QTest::newRow(o) << QString(o);
  }
  void clientMergeInAnyOrder() {
    QFETCH(QString, order);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    const bool later = order == "a later window's dump";
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CA2', '客户二', 1)"));
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      QVERIFY(!saveBill(5, "CA2", {{10000001, 3}}).isEmpty());
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    ex_ = engineAt("zxA");
    QVERIFY(ex_);
    exchange(ExchangeDirection::Send);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(count(b_, "select count(*) from bas_client where client_no = 'CA2'"), 1);
    atSite(a_, [&] {
      if (later) QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CN', '新客户', 1)"));
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Client, "CA2", later ? "CN" : "CA", "管理员"));
    });
    if (order == "bills sent, then partners") {
      for (const char* caption : {"销售发送", "资料发送"})
        for (const admin::PartialExchange& p : admin::partialExchanges())
          if (p.caption == caption) exchange(ExchangeDirection::Send, p.steps);
    } else if (order == "dump, then exchange") {
      // (the exchange offers the merge again)
      dumpWindow(from_, "mergeDump");
    } else if (order == "B sells to the old client first") {
      atSite(b_, [&] { QVERIFY(!saveBill(5, "CA2", {{10000001, 1}}).isEmpty()); });
    } else if (order == "clients file") {
      QTemporaryDir folder;
      const QHash<QString, QString> files{{"cbxbas_client", "/资料系统/客户资料"}};
      const QString e = carryTableFiles(a_, b_, files.keys(), folder.path(), files);
      QVERIFY2(e.isEmpty(), qPrintable(e));
    } else if (later) {
      // the kept client changes at A after the merge, and a dump of the
      // days since carries it, without the merge (made before its window)
      const QDateTime after =
          a_->scalar("select max(lastuptime) + interval '1 millisecond' from sys_exchdel where tbl = 'BAS_CLIENT'").toDateTime();
      QVERIFY(after.isValid());
      // (each change stamps the row at least a millisecond on)
      for (int i = 0; count(a_, "select count(*) from bas_client where client_no = 'CN' and lastuptime < ?", {after}); ++i)
        atSite(a_, [&] {
          QVERIFY(a_->exec("update bas_client set name = ? where client_no = 'CN'", {QString("新客户%1").arg(i)}));
        });
      dumpWindow(after, "mergeLater");
    }
    if (QTest::currentTestFailed()) return;
    QString e;
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e));
    QVERIFY2(bothWays(*ex_, &e), qPrintable(e));
    QCOMPARE(count(b_, "select count(*) from bas_client where client_no = 'CA2'"), 0);
    QCOMPARE(clientsOffTheirBills(a_), 0);
    QCOMPARE(clientsOffTheirBills(b_), 0);
    QCOMPARE(accountsOf(b_), accountsOf(a_));
  }

  // 库存发送 alone sends a stock row whose book B has not received yet: B
  // leaves it out, and it goes with the next send, once the book is there.
  void stockSentBeforeItsBookTravelsAgain() {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 7}}).isEmpty());
    });
    ex_ = engineAt("zxA");
    QVERIFY(ex_);
    const auto stockOnly = std::find_if(admin::partialExchanges().begin(), admin::partialExchanges().end(),
                                        [](const admin::PartialExchange& p) { return p.steps == QStringList{"INV_LIBUP"} && p.send; });
    QVERIFY(stockOnly != admin::partialExchanges().end());
    exchange(ExchangeDirection::Send, stockOnly->steps);
    QCOMPARE(count(b_, "select count(*) from inv_libup where book_id = 10000001"), 0);
    exchange(ExchangeDirection::Send);
    QCOMPARE(rowsOf(b_, "select book_id, lib_no, lib from inv_libup where book_id = 10000001 and lib <> 0"),
             QString("10000001|1|7"));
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
