// Money has one truth: random ordinary work through the program's own
// savers (sales bills and their returns, receipts over the clients' bills
// changed and deleted, member top-ups changed and deleted, consumptions
// typed in 会员充值, top-ups of negative points, the points exchange and
// its pair of rows deleted or changed, a member brought by the member
// import with purchases and points no bill records, rentals with a
// deposit and their split returns changed, fees switched between balance
// and cash, till sales paid from a member's balance), with the repairs that
// recompute money run among it (较验 among the consumptions, 积分金额重算,
// 重算客户累计). Once a round a second desk's transaction overlaps the
// first's on one rental, one allotted row or one member's points: what the
// first desk showed is what its save recorded, or it was refused. After
// every batch step each figure the rules keep live equals the figure
// rebuilt from the rows that set it:
// a bill's PAID from its settlement lines, a bill's totals from its lines,
// a client's turnover and amount owed from his bills, a member's balance
// from his top-ups, the fees of his returns and his till payments, a
// rental's deposit handed back by its returns once its last copy is in,
// an allotted row delivered by the bill that still sends its copies to its
// client (bills changed in quantity, line and client among the work).
//
// The shop is site A of a chain whose site B, made by the same set-up,
// tops up A's members, sells to A's clients and takes receipts on its own
// bills (a receipt at B on A's bill is refused). Between rounds the roads
// between shops carry the work both ways: the table files (members,
// clients, top-ups, sales headers and lines, receipts, in a seeded order,
// a file now and then read twice) and the data dump out and in. After each
// road every site's live figures equal its own rows, money taken at B
// reached A once, no file is refused, and after the dump both sites hold
// the same money for every account and bill, apart from what each site
// carries as its own (an imported member's purchases).
// The seed is printed; ZANDOR_MONEY_SEED runs another one.
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>
#include <functional>
#include <random>

#include "admin/DataDump.h"
#include "admin/Maintenance.h"
#include "admin/SysDel.h"
#include "admin/TableFiles.h"
#include "admin/Upgrade.h"
#include "masterdata/Bas_MemberFrm.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Query.h"
#include "masterdata/PartnerExcel.h"
#include "masterdata/PartnerRules.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "purchasing/PreOrderAllotment.h"
#include "reports/SettlementReports.h"
#include "retail/AddMoney.h"
#include "retail/HireRules.h"
#include "retail/PointsExchange.h"
#include "retail/RetailSaver.h"
#include "retail/SAL_AddMoneyFrm.h"
#include "sales/SAL_RejectFrm.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SettlementDocument.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/OtherDesk.h"
#include "tests/support/SystemInitRun.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::retail;
using namespace zandor::settlement;
using namespace zandor::test;

namespace {

constexpr int kBooks = 8;
const QStringList kClients{"C1", "C2"};
const QStringList kMembers{"M1", "M2", "M3"};

Decimal dec(const QString& s) { return Decimal::fromString(s); }

// Each client's turnover and amount owed against his bills and what he
// carries (the retail client aside): those that differ, as one text.
const char* const kClientsOffTheirBills =
    "select string_agg(c.client_no || ' ' || c.ffloat3 || '/' || c.ffloat4 || '<>' || coalesce(s.t, 0) "
    "|| '/' || coalesce(s.o, 0), ', ') from bas_client c left join (select client_id, "
    "sum(money_s + other_fee) t, sum(money_s + other_fee - paid) o from sal_sellmaster "
    "where not zandor_is_retail(ctype) group by client_id) s on s.client_id = c.client_no "
    "where c.client_no <> '1' and (c.ffloat3 <> c.carriedturnover + coalesce(s.t, 0) "
    "or c.ffloat4 <> c.carriedowed + coalesce(s.o, 0))";

// The checks of one site: each query gives what it found as one text, empty
// where nothing; a finding is kept as a line under its check's name.
struct Findings {
  TestDatabase* site;
  QString prefix;
  QStringList lines;
  void operator()(const QString& what, const QString& sql) {
    const QString r = site->scalar(sql).toString();
    if (!r.isEmpty()) lines << prefix + what + QStringLiteral(": ") + r;
  }
};

// The refusals a clerk may meet in this work, each with its reason; any
// other failure is a fault.
const QStringList kRefusals{
    BillSaver::kSettledKeepsParty,
    QStringLiteral("的欠款已被其他收付款单改变，请重新查询结果后再保存！"),
    QStringLiteral("这张租借单的押金已随还书单"),  // a copy off a return after the deposit went back
    QStringLiteral("这张租借单已有书归还，不能修改！"),
    QStringLiteral("租书单一本书只能选一次！"),
    QStringLiteral("会员余额不足!"),
    QStringLiteral("会员积分不足!"),
    QStringLiteral("会员积分不足兑换,请重新输入!"),
    pointsExchangeRefusal(),  // a row of the exchange changed alone
    // a second desk changed what this desk showed before its save
    QStringLiteral("押金已变动(现应退押金"),
    QStringLiteral("期刊预订记录已变动"),
    // what a clerk may type at the edges of a box
    kMsgNegativeFee,
    QStringLiteral("会员押金不足!"),
    QStringLiteral("金额太大!"),
    QStringLiteral("会员消费密码不对"),
    QStringLiteral("请先输入批量充值金额！"),
    // a money row a bill wrote stays the bill's, the bill deleted or not
    QStringLiteral("的租金，只能在还书单中修改！"),
    QStringLiteral("的租金，还书单已整理删除，租金不能再修改或删除！"),
    QStringLiteral("的余额付款，不能在会员充值中修改或删除！"),
    QStringLiteral("这张租借单已有书归还，不能修改！"),
    QStringLiteral("单据已被删除！"),
    QStringLiteral("已不存在，不能保存！"),  // a receipt's bill a cleanup deleted
};

}  // namespace

class TstMoneyTruth : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;  // site A, the main connection between B's work
  TestDatabase* b_ = nullptr;   // site B
  TestDatabase* dump_ = nullptr;  // the dump database the two sites share
  QTemporaryDir files_;
  int road_ = 0;
  bool refusedAtB_ = false;  // B was refused a receipt on A's bill
  ScriptedResponder* ui_ = nullptr;
  std::mt19937 rng_;
  BillContext ctx_;
  QStringList errors_;
  QSet<QString> cleanedAtA_;  // bills and receipts A's cleanups deleted
  QSet<QString> neverAtB_;    // of those B never got: their numbers, accounts and the bills they paid
  int saved_ = 0, refused_ = 0;
  int booksFirst_ = 0;  // table files of lines read again once their books were in
  QDate firstDay_;  // the server's day when the run began
  // what the test itself saw committed: the member's own top-ups and the
  // balance each till sale took (the rows of a return carry its fee)
  QMap<QString, Decimal> topUps_;   // top-up number -> balance amount
  QMap<QString, QString> topUpOf_;  // top-up number -> member
  QMap<QString, Decimal> tillTaken_;  // member -> balance the till sales took
  QMap<QString, Decimal> topUpsAtB_;  // B's top-ups of A's members: number -> amount
  QMap<QString, QString> topUpAtBOf_;
  // a member's points no row explains (积分清零 at A), as each site holds
  // them: B's are A's as they were when the member's row last came
  QMap<QString, Decimal> adjustA_, adjustB_;
  QStringList pointsTopUps_;  // A's top-ups of points alone
  // the members the work is done for: the three of the fixture, and in the
  // random work the one the member import brought
  QStringList members_ = kMembers;
  // the balance rows of the member work: consumptions typed in 会员充值
  // and the money rows of points exchanges (number -> amount, member)
  QMap<QString, Decimal> memberRows_;
  QMap<QString, QString> memberRowOf_;
  QStringList exchanges_;  // the money rows of standing points exchanges
  int exchanged_ = 0, pairsDeleted_ = 0;
  // the points work draws from its own generator, so the rest of the work
  // and the roads take the same course as without it
  std::mt19937 pointsRng_;
  // and the work at two desks likewise; how often the first desk was
  // refused for what the second changed (a rental, an allotted row)
  std::mt19937 desksRng_;
  int rentalRaces_ = 0, allotmentRaces_ = 0, pointsRaces_ = 0;
  int pickPoints(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(pointsRng_); }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  QVariant scalar(const QString& sql, const QVariantList& p = {}) const { return db_->scalar(sql, p); }
  QString text(const QString& sql, const QVariantList& p = {}) const { return scalar(sql, p).toString(); }
  // One row of a query chosen by the seeded generator (`g`, else the
  // work's), or empty.
  QString pickRow(const QString& sql, const QVariantList& p = {}, std::mt19937* g = nullptr) {
    QStringList rows;
    QSqlQuery q(db_->db());
    q.prepare(sql);
    for (const QVariant& v : p) q.addBindValue(v);
    if (q.exec())
      while (q.next()) rows << q.value(0).toString();
    if (rows.isEmpty()) return {};
    const int last = int(rows.size()) - 1;
    return rows.at(g ? std::uniform_int_distribution<int>(0, last)(*g) : pick(0, last));
  }

  // What a save ended with: committed, refused by a rule with its message,
  // or a fault.
  void tally(bool ok, const QString& what) {
    const QStringList texts = ui_->texts;
    ui_->clear();
    // the server's own words never reach the clerk
    for (const QString& t : texts)
      if (t.contains(QLatin1String("ERROR")) || t.contains(QStringLiteral("系统数据出错")) ||
          t.contains(QLatin1String("violates")) || t.contains(QLatin1String("overflow"))) {
        errors_ << what + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
        return;
      }
    if (ok) {
      ++saved_;
      return;
    }
    for (const QString& t : texts)
      for (const QString& r : kRefusals)
        if (t.contains(r)) {
          ++refused_;
          return;
        }
    errors_ << what + QStringLiteral(": ") + texts.join(QLatin1Char('|'));
  }

  bool saveDoc(BillDocument& doc, QString* no = nullptr) {
    BillSaver saver(doc, ctx_);
    const bool ok = saver.save();
    if (no) *no = saver.savedBillNo();
    return ok;
  }
  bool startDoc(BillDocument& doc, const QStringList& lineFields, int lib = 0) {
    doc.setStoredLineFields(lineFields);
    BillLoader loader(doc, ctx_);
    return loader.startNew(lib != 0 ? lib : pick(1, 2));
  }
  bool openDoc(BillDocument& doc, const QString& no, const QStringList& lineFields) {
    doc.setStoredLineFields(lineFields);
    BillLoader loader(doc, ctx_);
    if (!loader.open(no)) return false;
    doc.beginModify(loader.maxSeqNo(no));
    return true;
  }
  static QString price(int book) { return QString::number(1000 + 37 * book) + QStringLiteral(".50"); }
  static BillRecord saleLine(int book, int number, const QString& discount) {
    BillRecord r;
    r.setValue(QStringLiteral("BOOK_ID"), book);
    r.setValue(QStringLiteral("NUMBER"), number);
    r.setValue(QStringLiteral("PRICE"), price(book));
    r.setValue(QStringLiteral("DISCOUNT"), discount);
    return r;
  }

  // A till sale of `number` copies of `book` to `member`, paid all from his
  // balance.
  struct BalanceSale {
    RetailSale sale;
    RetailPayment pay;
    RetailSaveContext ctx;
  };
  static BalanceSale balanceSale(const QString& member, int book, int number, const Decimal& discount) {
    BalanceSale s;
    s.sale.memberId = member;
    RetailLine l;
    l.bookId = book;
    l.price = dec(price(book));
    l.number = number;
    l.discount = discount;
    l.bookName = "书";
    s.sale.lines << l;
    s.pay.due = s.pay.tendered = s.pay.received = s.sale.sumS().rounded(2);
    s.pay.useBalance = true;
    s.ctx.operatorId = "01";
    s.ctx.operatorName = "管理员";
    s.ctx.storeNo = "01";
    s.ctx.posNo = "1";
    s.ctx.paysAllFromBalance = true;
    return s;
  }

  // The same sale paid in cash, saved at this desk's till.
  static bool cashSale(const QString& member, int book, int number, const Decimal& discount) {
    BalanceSale s = balanceSale(member, book, number, discount);
    s.pay.useBalance = false;
    s.ctx.paysAllFromBalance = false;
    return RetailSaver().save(s.sale, s.pay, s.ctx).ok;
  }

  // A till on a clone of `connection` (as `connection`_thread) selling two
  // copies of `book` to `member` from his balance: it holds him while it
  // draws its first number until another session of the database waits for
  // a lock, then saves. `phase` turns 1 once he is held.
  static QFuture<QString> tillHoldingTheMember(const QString& connection, const QString& member, int book,
                                               const QString& storeNo, std::atomic<int>& phase) {
    return QtConcurrent::run([connection, member, book, storeNo, &phase] {
      QSqlDatabase c = QSqlDatabase::cloneDatabase(connection, connection + QStringLiteral("_thread"));
      if (!c.open()) return QStringLiteral("open");
      RetailSaver saver(c);
      saver.showMessages = false;
      int draws = 0;
      saver.drawNumber = [&](const QString&, const QString&) {
        if (draws++ == 0) {
          phase = 1;
          pollUntil([&] {
            QSqlQuery w(c);
            return w.exec("select " LOCK_WAITS_HERE) && w.next() && w.value(0).toInt() > 0;
          });
        }
        return QStringLiteral("LRACE%1").arg(draws);
      };
      BalanceSale s = balanceSale(member, book, 2, dec("0.9"));
      s.ctx.storeNo = storeNo;
      const RetailSaveResult r = saver.save(s.sale, s.pay, s.ctx);
      c.close();
      return r.ok ? QString() : QStringLiteral("till: ") + r.message;
    });
  }

  // --- the work ----------------------------------------------------------------

  // A sales bill (5) or a sales return (6) of 1-3 lines.
  void trade(int kind) {
    BillDocument doc(kind);
    if (!startDoc(doc, kind == 5 ? TSAL_SellFrm::LineFields() : TSAL_RejectFrm::LineFields())) {
      errors_ << QStringLiteral("start of kind %1").arg(kind);
      return;
    }
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), kClients.at(pick(0, 1)));
    if (pick(0, 3) == 0) doc.setHeaderValue(QStringLiteral("OTHER_FEE"), QString::number(pick(1, 30)) + ".35");
    QList<int> used;
    for (int k = pick(1, 3); k > 0; --k) {
      const int b = pick(1, kBooks);
      if (used.contains(b)) continue;
      used << b;
      const int number = pick(1, 3);
      doc.appendLine(saleLine(b, number, pick(0, 1) ? QStringLiteral("0.63") : QStringLiteral("0.785")));
    }
    tally(saveDoc(doc), QStringLiteral("bill of kind %1").arg(kind));
  }

  // A saved sales bill changed: a quantity, a line removed, or its client
  // (refused while a settlement line names it).
  void changeSale() {
    const QString no = pickRow(QStringLiteral("select order_no from sal_sellmaster where ctype <> 'T' order by 1"));
    if (no.isEmpty()) return;
    const int kind = text("select ctype from sal_sellmaster where order_no = ?", {no}) == "R" ? 6 : 5;
    BillDocument doc(kind);
    if (!openDoc(doc, no, kind == 5 ? TSAL_SellFrm::LineFields() : TSAL_RejectFrm::LineFields()) ||
        doc.lineCount() == 0)
      return;
    // as the window asks before it opens the bill for changes: the other
    // site's bills are changed there
    if (!BillSaver(doc, ctx_).editRefusal().isEmpty()) {
      ++refused_;
      return;
    }
    const int what = pick(0, 2);
    if (what == 0 && doc.lineCount() > 1) {
      doc.removeLine(pick(0, doc.lineCount() - 1));
    } else if (what == 1) {
      const QString client = doc.header().str(QStringLiteral("CLIENT_ID")) == "C1" ? "C2" : "C1";
      doc.setHeaderValue(QStringLiteral("CLIENT_ID"), client);
    } else {
      QString error;
      const int sign = kind == 6 ? -1 : 1;
      if (!doc.setLineValue(pick(0, doc.lineCount() - 1), QStringLiteral("NUMBER"), sign * pick(1, 4), &error)) {
        errors_ << QStringLiteral("quantity of %1: %2").arg(no, error);
        return;
      }
    }
    tally(saveDoc(doc), QStringLiteral("change of ") + no);
  }

  // A receipt spread over a client's open bills of this department, as the
  // window lists them; now and then one that settles every bill from the
  // client's credits first.
  void receive() {
    SettlementDocument d(SettleKind::Receipt);
    if (!d.startNew(ctx_)) return;
    OpenBillFilter f;
    f.party = kClients.at(pick(0, 1));
    f.useStart = false;
    f.storeNo1 = ctx_.storeNo1;
    if (!d.listOpenBills(f) || d.lineCount() == 0) return;
    if (pick(0, 3) == 0)
      d.prepaymentOffset(true);
    else
      d.spread(dec(QString::number(pick(1, 3000)) + ".07"));
    tally(d.save({f.party, false, false, {}}, ctx_), QStringLiteral("receipt"));
  }

  // A saved receipt changed (a line's amount, a line removed) or deleted.
  void changeReceipt(bool remove) {
    const QString no = pickRow(QStringLiteral("select billno from arp_rece where fstr1 = '0' order by 1"));
    if (no.isEmpty()) return;
    SettlementDocument d(SettleKind::Receipt);
    if (!d.open(no)) {
      errors_ << QStringLiteral("open receipt ") + no;
      return;
    }
    if (remove) {
      tally(d.remove(ctx_), QStringLiteral("deletion of receipt ") + no);
      return;
    }
    if (d.lineCount() == 0) return;
    // as the window asks before it opens the receipt for changes: the other
    // site's receipts are changed there
    if (!d.editRefusal(ctx_).isEmpty()) {
      ++refused_;
      return;
    }
    d.beginModify();
    d.setLinePaid(pick(0, d.lineCount() - 1), dec(QString::number(pick(0, 900)) + ".50"));
    if (d.lineCount() > 1 && pick(0, 1)) d.removeLine(0);
    tally(d.save({d.header().custNo, false, false, {}}, ctx_), QStringLiteral("change of receipt ") + no);
  }

  void topUp() {
    TopUp t;
    t.memberId = kMembers.at(pick(0, 2));
    t.balance = dec(QString::number(pick(10, 1500)) + ".40");
    if (pick(0, 3) == 0) t.deposit = dec(QString::number(pick(1, 200)));
    const TopUpResult r = saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01"));
    tally(r.ok, QStringLiteral("top-up"));
    if (r.ok) {
      topUps_[r.orderNo] = t.balance;
      topUpOf_[r.orderNo] = r.memberId;
    }
  }

  void changeTopUp(bool remove) {
    if (topUps_.isEmpty()) return;
    const QString no = topUps_.keys().at(pick(0, int(topUps_.size()) - 1));
    if (remove) {
      const bool ok = deleteTopUp(no, QStringLiteral("管理员"));
      tally(ok, QStringLiteral("deletion of top-up ") + no);
      if (ok) topUps_.remove(no);
      return;
    }
    TopUp t;
    t.balance = dec(QString::number(pick(0, 800)) + ".10");
    t.deposit = dec(text("select money_yj from sal_addmoney where order_no = ?", {no}));
    const TopUpResult r = modifyTopUp(no, t, QStringLiteral("管理员"));
    tally(r.ok, QStringLiteral("change of top-up ") + no);
    if (r.ok) topUps_[no] = t.balance;
  }

  // A rental of 1-3 titles, lent a few days back now and then, with a
  // deposit or none.
  void rent() {
    BillDocument doc(8);
    if (!startDoc(doc, rentalLineFields())) return;
    const QString member = kMembers.at(pick(0, 2));
    doc.setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
    doc.setHeaderValue(QStringLiteral("MEMBER_ID"), member);
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), member);
    const QString deposit = pick(0, 2) == 0 ? QStringLiteral("0") : QString::number(pick(1, 12) * 100) + ".50";
    doc.setHeaderValue(QStringLiteral("MONEY_NO"), deposit);
    doc.setHeaderValue(QStringLiteral("POS_PAY"), deposit);
    const int back = pick(0, 2) == 0 ? 0 : pick(1, 20);
    doc.setHeaderValue(QStringLiteral("ORDER_DATE"), QDateTime::currentDateTime().addDays(-back).addSecs(-pick(0, 36000)));
    QList<int> used;
    for (int k = pick(1, 3); k > 0; --k) {
      const int b = pick(1, kBooks);
      if (used.contains(b) || bookOutWithMember(member, b, QString())) continue;
      used << b;
      BillRecord r;
      r.setValue(QStringLiteral("BOOK_ID"), b);
      r.setValue(QStringLiteral("NUMBER"), 1);
      r.setValue(QStringLiteral("PRICE"), price(b));
      r.setValue(QStringLiteral("DISCOUNT"), QStringLiteral("1"));
      doc.appendLine(r);
    }
    if (doc.lineCount() == 0) return;
    tally(saveDoc(doc), QStringLiteral("rental"));
  }

  // A rental nothing came back from yet, changed: its deposit, a line off.
  void changeRental() {
    const QString no = pickRow(QStringLiteral("select order_no from sal_hiremaster m where ctype = 'L' "
                                              "and not exists (select 1 from sal_hiredetail d where d.order_no = "
                                              "m.order_no and d.sts = '1') order by 1"));
    if (no.isEmpty()) return;
    BillDocument doc(8);
    if (!openDoc(doc, no, rentalLineFields())) return;
    if (doc.lineCount() > 1 && pick(0, 1)) doc.removeLine(pick(0, doc.lineCount() - 1));
    else
      doc.setHeaderValue(QStringLiteral("MONEY_NO"), QString::number(pick(0, 9) * 100) + ".25");
    tally(saveDoc(doc), QStringLiteral("change of rental ") + no);
  }

  // The copies of a rental still out come back, all or some, as the return
  // desk starts them; a fee the balance does not cover is taken in cash.
  void giveBack() {
    BillDocument doc(9);
    ReturnStart s;
    const QString rental = rentalToReturn(doc, s);
    if (rental.isEmpty()) return;
    if (!s.message.isEmpty()) {
      errors_ << rental + QStringLiteral(": ") + s.message;
      return;
    }
    if (s.lines.size() > 1 && pick(0, 1)) s.lines.removeAt(pick(0, int(s.lines.size()) - 1));
    fillReturn(doc, rental, s);
    Decimal fees;
    for (const ReturnLine& l : s.lines) fees = fees + l.fee;
    if (!feeBalanceShortfall(s.memberId, fees, Decimal()).isZero() || pick(0, 4) == 0) payFeeInCash(doc);
    tally(saveDoc(doc), QStringLiteral("return of ") + rental);
  }
  // A rental with copies still out, picked by the work's generator, and a
  // return started in `doc` with the return desk's start of it in `s`;
  // empty where none is out or the return did not start.
  QString rentalToReturn(BillDocument& doc, ReturnStart& s) {
    const QString rental = pickRow(QStringLiteral("select distinct order_no from sal_hiredetail d where exists "
                                                  "(select 1 from sal_hiremaster m where m.order_no = d.order_no and "
                                                  "m.ctype = 'L') and coalesce(sts, '0') = '0' order by 1"));
    if (rental.isEmpty() || !startDoc(doc, returnLineFields())) return {};
    s = loadRentalForReturn(rental, QDateTime::currentDateTime());
    return rental;
  }
  // The return desk's start `s` of `rental` taken into `doc` with the
  // deposit the desk proposes to hand back: that deposit.
  static Decimal fillReturn(BillDocument& doc, const QString& rental, const ReturnStart& s) {
    applyReturnStart(doc, rental, s);
    const Decimal deposit = proposedReturnDeposit(rental, doc.lineCount());
    doc.setHeaderValue(QStringLiteral("MONEY_NO"), deposit.toVariant());
    return deposit;
  }
  static void payFeeInCash(BillDocument& doc) {
    doc.setHeaderValue(QStringLiteral("FSTR1"), payWayText(FeePayWay::Cash));
    doc.setHeaderValue(QStringLiteral("FSTR2"), payWayFlag(FeePayWay::Cash));
  }

  // A return as giveBack() makes it, one line's fee typed as `fee` (within
  // the column: a fee beyond it is no figure a desk could show).
  void giveBack(const QString& fee) {
    BillDocument doc(9);
    ReturnStart s;
    const QString rental = rentalToReturn(doc, s);
    if (rental.isEmpty() || !s.message.isEmpty()) return;
    fillReturn(doc, rental, s);
    doc.setLineValue(pick(0, doc.lineCount() - 1), QStringLiteral("MONEY_SS"), withinFeeColumn(fee));
    if (pick(0, 1)) payFeeInCash(doc);
    tally(saveDoc(doc), QStringLiteral("return of %1, fee %2").arg(rental, fee));
  }
  // A saved return's line fee typed as `fee`.
  void changeReturn(const QString& fee) {
    const QString no = pickRow(QStringLiteral("select order_no from sal_hiremaster where ctype = 'R' order by 1"));
    if (no.isEmpty()) return;
    BillDocument doc(9);
    if (!openDoc(doc, no, returnLineFields()) || doc.lineCount() == 0) return;
    doc.setLineValue(pick(0, doc.lineCount() - 1), QStringLiteral("MONEY_SS"), withinFeeColumn(fee));
    tally(saveDoc(doc), QStringLiteral("change of return %1, fee %2").arg(no, fee));
  }
  static QString withinFeeColumn(const QString& fee) {
    return dec(fee).abs() < dec(QStringLiteral("1000000000000")) ? fee
           : dec(fee).isNegative()                                  ? QStringLiteral("-999999999.99")
                                                                    : QStringLiteral("999999999.99");
  }

  // What the edge work must leave: each member's balance, deposit and
  // top-up points on his rows and none of them, nor his points, below 0;
  // no fee below 0, a return's fee row as its payment way says; each
  // client's turnover and amount owed on his bills and what he carries,
  // and his 往来对帐单 (up to today) closing at his 尚欠.
  QString edgeTruth() {
    Findings add{db_};
    QStringList& out = add.lines;
    add("member", "select string_agg(m.member_id || ' ' || m.memberkeepmoney || '/' || m.yajin || '/' || "
                  "m.addmoneypoints || '/' || m.money1 || '<>' || coalesce(a.k, 0) || '/' || coalesce(a.y, 0) || "
                  "'/' || coalesce(a.p, 0), ', ') from bas_member m left join (select member_id, sum(money_keep) k, "
                  "sum(money_yj) y, sum(ffloat1) p from sal_addmoney group by member_id) a on a.member_id = m.member_id "
                  "where m.memberkeepmoney <> coalesce(a.k, 0) or m.yajin <> coalesce(a.y, 0) "
                  "or m.addmoneypoints <> coalesce(a.p, 0) or m.memberkeepmoney < 0 or m.yajin < 0 or m.money1 < 0");
    add("fee", "select string_agg(order_no || ' ' || money_ss, ', ') from (select order_no, money_ss from sal_hiremaster "
               "where money_ss < 0 union all select order_no, money_ss from sal_hiredetail where money_ss < 0) x");
    add("fee row", "select string_agg(h.order_no || ' ' || h.money_ss || '/' || coalesce(a.money_keep::text, '-'), ', ') "
                   "from sal_hiremaster h left join sal_addmoney a on a.order_no = zandor_hire_fee_key(h.order_no) "
                   "where h.ctype = 'R' and a.money_keep is distinct from "
                   "case when coalesce(h.fstr2, '') = '2' then 0 else -h.money_ss end");
    add("client", kClientsOffTheirBills);
    const QDate tomorrow = scalar("select current_date").toDate().addDays(1);
    for (const QString& c : kClients) {
      bool ok = false;
      const Decimal closing = reports::oneSheetOpening(reports::ArpSide::Client, c, tomorrow, &ok);
      const Decimal owed = dec(text("select ffloat4 from bas_client where client_no = ?", {c}));
      if (!ok || closing != owed)
        out << QStringLiteral("statement %1: %2<>%3").arg(c, closing.toString(2), owed.toString(2));
    }
    return out.join(QLatin1Char('\n'));
  }

  // A saved return changed: a copy taken off it, or a line's fee changed;
  // or its fee switched between balance and cash.
  void changeReturn() {
    const QString no = pickRow(QStringLiteral("select order_no from sal_hiremaster where ctype = 'R' order by 1"));
    if (no.isEmpty()) return;
    if (pick(0, 2) == 0) {
      const FeePayWay way = pick(0, 1) ? FeePayWay::Cash : FeePayWay::Balance;
      tally(setReturnPayWay(no, way), QStringLiteral("pay way of ") + no);
      return;
    }
    BillDocument doc(9);
    if (!openDoc(doc, no, returnLineFields()) || doc.lineCount() == 0) return;
    if (doc.lineCount() > 1 && pick(0, 1)) {
      doc.removeLine(pick(0, doc.lineCount() - 1));
    } else {
      QString error;
      if (!doc.setLineValue(pick(0, doc.lineCount() - 1), QStringLiteral("MONEY_SS"),
                            QString::number(pick(0, 40)) + ".15", &error)) {
        errors_ << QStringLiteral("fee of %1: %2").arg(no, error);
        return;
      }
    }
    tally(saveDoc(doc), QStringLiteral("change of return ") + no);
  }

  // A till sale of a member paying from the balance (the cash for what it
  // lacks agreed first), or without a member.
  void till() {
    RetailSale sale;
    const bool member = pick(0, 2) > 0;
    if (member) sale.memberId = kMembers.at(pick(0, 2));
    const int book = pick(1, kBooks);
    RetailLine l;
    l.bookId = book;
    l.price = dec(price(book));
    l.number = pick(1, 2);
    l.discount = dec(QStringLiteral("0.9"));
    l.bookName = QStringLiteral("书");
    sale.lines << l;
    RetailPayment pay;
    pay.due = sale.sumS().rounded(2);
    pay.tendered = pay.received = pay.due;
    if (member) {
      pay.useBalance = true;
      pay.memberPassword = sale.memberId == "M1" ? QStringLiteral("123") : QString();
      pay.agreedShortfall =
          balanceShortfall(dec(text("select memberkeepmoney from bas_member where member_id = ?", {sale.memberId})),
                           pay.received);
    }
    RetailSaveContext c;
    c.operatorId = ctx_.operatorId;
    c.operatorName = ctx_.operatorName;
    c.storeNo = ctx_.storeNo;
    c.posNo = QStringLiteral("1");
    c.paysAllFromBalance = member && pay.agreedShortfall.isZero();
    RetailSaver saver;
    const RetailSaveResult r = saver.save(sale, pay, c);
    tally(r.ok, QStringLiteral("till sale"));
    if (r.ok && member) tillTaken_[sale.memberId] = tillTaken_.value(sale.memberId) + r.deducted + pay.agreedShortfall;
  }

  // --- two desks at once ------------------------------------------------------

  // A second desk (its own connection and thread) saves its change inside a
  // transaction it keeps open until this desk's save waits for it: the two
  // overlap for real. This desk saved what it showed, or was refused with
  // the figure now; saved again it records what it shows then.
  void atTwoDesks() {
    switch (pickDesks(0, 2)) {
      case 0: overlapOnARental(); break;
      case 1: overlapOnAnAllottedRow(); break;
      default: overlapOnPoints();
    }
  }
  int pickDesks(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(desksRng_); }
  // What the second desk did, committed or refused, as tally() counts it.
  void otherDesk(OtherDesk& desk, const QString& what) {
    const bool ok = desk.finish();
    if (ok) ++saved_;
    else
      errors_ << QStringLiteral("second desk: ") + what;
  }
  int backendPid() const { return scalar(QStringLiteral("select pg_backend_pid()")).toInt(); }

  // This desk returns every copy of a rental still out, the deposit shown;
  // the second desk changes the rental's deposit meanwhile.
  void overlapOnARental() {
    const QString rental = pickRow(QStringLiteral("select order_no from sal_hiremaster m where ctype = 'L' "
                                                  "and exists (select 1 from sal_hiredetail d where d.order_no = "
                                                  "m.order_no) and not exists (select 1 from sal_hiredetail d where "
                                                  "d.order_no = m.order_no and d.sts = '1') order by 1"),
                                   {}, &desksRng_);
    if (rental.isEmpty()) return;
    auto startBack = [&](BillDocument& doc, Decimal* shown) {
      if (!startDoc(doc, returnLineFields(), pickDesks(1, 2))) return false;
      const ReturnStart s = loadRentalForReturn(rental, QDateTime::currentDateTime());
      if (!s.message.isEmpty()) return false;
      *shown = fillReturn(doc, rental, s);
      // the fee in cash: the balance stays out of this race
      payFeeInCash(doc);
      return true;
    };
    BillDocument ret(9);
    Decimal shown;
    if (!startBack(ret, &shown)) return;
    BillDocument change(8);
    if (!openDoc(change, rental, rentalLineFields())) return;
    const QString deposit = QString::number(pickDesks(1, 9) * 100) + QStringLiteral(".75");
    change.setHeaderValue(QStringLiteral("MONEY_NO"), deposit);
    change.setHeaderValue(QStringLiteral("POS_PAY"), deposit);
    OtherDesk desk;
    const BillContext ctx = ctx_;
    desk.start(QStringLiteral("deskTwo"), backendPid(), [&change, ctx](QSqlDatabase c) {
      BillSaver saver(change, ctx, c);
      drawNumbersOn(saver, c);
      return saver.save();
    });
    desk.waitHolding();
    QString no;
    bool ok = saveDoc(ret, &no);
    desk.release();
    otherDesk(desk, QStringLiteral("deposit of ") + rental);
    if (!ok) {
      ++rentalRaces_;
      tally(false, QStringLiteral("return of %1 beside a change of its deposit").arg(rental));
      BillDocument again(9);
      if (!startBack(again, &shown)) return;
      ok = saveDoc(again, &no);
      tally(ok, QStringLiteral("return of %1 again").arg(rental));
    } else {
      ++saved_;
    }
    if (ok && dec(text("select money_no from sal_hiremaster where order_no = ?", {no})) != shown)
      errors_ << QStringLiteral("return %1 shown %2 recorded %3")
                     .arg(no, shown.toString(), text("select money_no from sal_hiremaster where order_no = ?", {no}));
  }

  // This desk's sales bill takes a client's allotted row as listed; the
  // register at the second desk changes its 本期增减 meanwhile.
  void overlapOnAnAllottedRow() {
    const QString client = kClients.at(pickDesks(0, 1));
    const int book = pickDesks(1, kBooks);
    const int n = pickDesks(2, 6);
    if (!db_->exec("insert into pub_salorder_bookid (book_id, book_name, number2, number4, client_no, price, "
                   "discount, flag_up) values (?, '期刊', ?, ?, ?, ?, 0.8, '1')",
                   {book, n, n, client, price(book)}))
      return;
    const QList<purchasing::AllottedRow> listed = purchasing::allottedRows(client);
    if (listed.isEmpty()) return;
    const purchasing::AllottedRow row = listed.last();
    auto deliver = [&](long long quantity, QString* no) {
      BillDocument doc(5);
      if (!startDoc(doc, TSAL_SellFrm::LineFields(), pickDesks(1, 2))) return false;
      doc.setHeaderValue(QStringLiteral("CLIENT_ID"), client);
      doc.appendLine(saleLine(row.bookId, int(quantity), QStringLiteral("0.8")));
      BillSaver saver(doc, ctx_);
      saver.linesWrittenHook = [&](QSqlDatabase db, const QList<BillLine>& lines) {
        const auto d = purchasing::deliverTakenRows(lines.first().rec.str(QStringLiteral("ORDER_NO")),
                                                    {{row.id, row.bookId, quantity}}, db);
        if (!d.refusal.isEmpty()) ShowWarning(d.refusal);
        return d.ok;
      };
      const bool ok = saver.save();
      *no = saver.savedBillNo();
      return ok;
    };
    OtherDesk desk;
    const int change = pickDesks(0, 1) ? 1 : -1;
    desk.start(QStringLiteral("deskTwo"), backendPid(), [row, change](QSqlDatabase c) {
      purchasing::AllottedRow r = row;
      return purchasing::updateOrdered(r, r.number2, r.number3 + change, c);
    });
    desk.waitHolding();
    QString no;
    bool ok = deliver(row.number4, &no);
    desk.release();
    otherDesk(desk, QStringLiteral("allotted row %1").arg(row.id));
    const long long stored =
        scalar("select number4 from pub_salorder_bookid where self_addid = ?", {row.id}).toLongLong();
    if (!ok) {
      ++allotmentRaces_;
      tally(false, QStringLiteral("delivery of allotted row %1").arg(row.id));
      ok = deliver(stored, &no);
      tally(ok, QStringLiteral("delivery of allotted row %1 again").arg(row.id));
    } else {
      ++saved_;
    }
    if (ok && (scalar("select sum(number) from sal_selldetail where order_no = ?", {no}).toLongLong() != stored ||
               text("select flag_up from pub_salorder_bookid where self_addid = ?", {row.id}) != QLatin1String("4")))
      errors_ << QStringLiteral("bill %1 delivered %2 of allotted row %3 standing at %4")
                     .arg(no, text("select sum(number) from sal_selldetail where order_no = ?", {no}))
                     .arg(row.id)
                     .arg(stored);
    // now and then the delivering bill goes to the other client (the row
    // goes back: the batch steps' check finds a row delivered to a client
    // its bill no longer serves)
    if (ok && pickDesks(0, 2) == 0) {
      BillDocument doc(5);
      if (!openDoc(doc, no, TSAL_SellFrm::LineFields())) return;
      doc.setHeaderValue(QStringLiteral("CLIENT_ID"), client == kClients.at(0) ? kClients.at(1) : kClients.at(0));
      tally(saveDoc(doc), QStringLiteral("delivering bill %1 to the other client").arg(no));
    }
  }

  // This desk exchanges the points a member was shown to hold; the second
  // desk lowers one of his points top-ups to 0 meanwhile (refused when he
  // no longer holds them). The exchange waits for the member and then
  // takes exactly what was shown, or is refused: never more than he holds.
  void overlapOnPoints() {
    const QString no = pickRow(QStringLiteral("select a.order_no from sal_addmoney a join bas_member m on "
                                              "m.member_id = a.member_id where a.order_no = any(?::text[]) "
                                              "and a.ffloat1 > 0 and m.money1 > 0 order by 1"),
                               {textArrayParam(pointsTopUps_)}, &desksRng_);
    if (no.isEmpty()) return;
    const QString m = text("select member_id from sal_addmoney where order_no = ?", {no});
    const Decimal shown = dec(text("select money1 from bas_member where member_id = ?", {m}));
    OtherDesk desk;
    desk.start(QStringLiteral("deskTwo"), backendPid(), [no](QSqlDatabase c) {
      TopUp t;
      return modifyTopUp(no, t, QStringLiteral("管理员"), c).ok;
    });
    desk.waitHolding();
    const PointsExchange r = exchange(m, shown);
    desk.release();
    tally(desk.finish(), QStringLiteral("points of %1 lowered at a second desk").arg(no));
    if (!r.ok) {
      ++pointsRaces_;
      return;
    }
    ++saved_;
    // (what they buy in whole fen: a part of a fen's worth stays his)
    const Decimal bought = (shown / Decimal(100)).truncated(2) * Decimal(100);
    if (r.points != bought) errors_ << QStringLiteral("exchange of %1 shown %2 took %3").arg(m, shown.toString(), r.points.toString());
  }

  // --- points -------------------------------------------------------------------

  // A's points work: 积分清零 as the member window runs it, a top-up of
  // points, one changed or deleted; now and then a top-up of points at B
  // (queued for B's round, as kind 22).
  void pointsWork(QList<int>& atB) {
    const QString m = members_.at(pickPoints(0, int(members_.size()) - 1));
    switch (pickPoints(0, 4)) {
      case 0: {
        const bool ok = masterdata::clearMemberPoints({m}, QStringLiteral("管理员"));
        tally(ok, QStringLiteral("积分清零 of ") + m);
        if (ok)
          adjustA_[m] = Decimal() - dec(text("select (select carriedbuymoney from bas_member where member_id = ?) + "
                                             "coalesce((select sum(money_s) from sal_sellmaster where member_id = ? "
                                             "and zandor_is_retail(ctype)), 0) + coalesce((select sum(ffloat1) from "
                                             "sal_addmoney where member_id = ?), 0)",
                                             {m, m, m}));
        return;
      }
      case 1: {
        if (pointsTopUps_.isEmpty()) return;
        const QString no = pointsTopUps_.at(pickPoints(0, int(pointsTopUps_.size()) - 1));
        if (pickPoints(0, 1)) {
          const bool ok = deleteTopUp(no, QStringLiteral("管理员"));
          tally(ok, QStringLiteral("deletion of points ") + no);
          if (ok) pointsTopUps_.removeAll(no);
          return;
        }
        TopUp t;
        t.points = dec(QString::number(pickPoints(-300, 900)) + ".25");
        tally(modifyTopUp(no, t, QStringLiteral("管理员")).ok, QStringLiteral("change of points ") + no);
        return;
      }
      case 2:
        atB << 22;
        return;
      default: {
        TopUp t;
        t.memberId = m;
        t.points = dec(QString::number(pickPoints(1, 1800)) + ".70");
        const TopUpResult r = saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01"));
        tally(r.ok, QStringLiteral("points of ") + m);
        if (r.ok) pointsTopUps_ << r.orderNo;
      }
    }
  }

  // A's member work beside the points work, from the same generator: a
  // consumption, a points exchange, a change or deletion of one, a top-up
  // of negative points, a cash sale.
  void memberWork() {
    const QString m = members_.at(pickPoints(0, int(members_.size()) - 1));
    switch (pickPoints(0, 4)) {
      case 0: consume(m); return;
      case 1: exchange(m); return;
      case 2: changeExchange(); return;
      case 3: {
        // a top-up of negative points: refused beyond what he holds
        TopUp t;
        t.memberId = m;
        t.points = dec(QStringLiteral("-") + QString::number(pickPoints(1, 900)) + QStringLiteral(".35"));
        const TopUpResult r = saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01"));
        tally(r.ok, QStringLiteral("negative points of ") + m);
        if (r.ok) pointsTopUps_ << r.orderNo;
        return;
      }
      default: tillForPoints(m);
    }
  }

  // A consumption typed in 会员充值 (the bottom panel), with the member's
  // password; refused beyond his balance.
  void consume(const QString& m) {
    consume(m, dec(QStringLiteral("-") + QString::number(pickPoints(1, 600)) + QStringLiteral(".30")));
  }
  void consume(const QString& m, const Decimal& amount) {
    TopUp t;
    t.memberId = m;
    t.balance = amount;
    t.password = m == QLatin1String("M1") ? QStringLiteral("123") : QString();
    t.remark = QStringLiteral("会员消费");
    const TopUpResult r = saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01"));
    tally(r.ok, QStringLiteral("consumption of ") + m);
    if (r.ok) {
      memberRows_[r.orderNo] = t.balance;
      memberRowOf_[r.orderNo] = r.memberId;
    }
  }
  // Points exchanged at the till (typed points, refused beyond what he has).
  void exchange(const QString& m) { tally(exchange(m, Decimal(pickPoints(50, 1500))).ok, QStringLiteral("exchange of ") + m); }
  PointsExchange exchange(const QString& m, const Decimal& points) {
    PointsExchangeContext c;
    c.operatorName = QStringLiteral("管理员");
    c.storeNo = QStringLiteral("01");
    const PointsExchange r = exchangePoints(m, ExchangeKind::Typed, points, Decimal(), c);
    if (!r.ok) return r;
    ++exchanged_;
    QSqlQuery q(db_->db());
    q.prepare(QStringLiteral("select order_no, money_keep from sal_addmoney where remark = '积分变余额' and member_id = ?"));
    q.addBindValue(m);
    q.exec();
    while (q.next())
      if (!memberRows_.contains(q.value(0).toString())) {
        memberRows_[q.value(0).toString()] = dec(q.value(1).toString());
        memberRowOf_[q.value(0).toString()] = m;
        exchanges_ << q.value(0).toString();
      }
    return r;
  }
  // A standing exchange's row in 会员充值: a change of either is refused,
  // a deletion of either takes both (refused once the money is spent).
  void changeExchange() {
    if (exchanges_.isEmpty()) return;
    const QString money = exchanges_.at(pickPoints(0, int(exchanges_.size()) - 1));
    const QString no = pickPoints(0, 1) ? money : QStringLiteral("JF*") + money.mid(3);
    if (pickPoints(0, 2) == 0) {
      TopUp t;
      t.points = dec(QString::number(pickPoints(0, 300)));
      t.balance = dec(QString::number(pickPoints(0, 30)));
      const bool ok = modifyTopUp(no, t, QStringLiteral("管理员")).ok;
      if (ok) errors_ << QStringLiteral("exchange row %1 changed alone").arg(no);
      tally(ok, QStringLiteral("change of exchange ") + no);
      return;
    }
    const bool ok = deleteTopUp(no, QStringLiteral("管理员"));
    tally(ok, QStringLiteral("deletion of exchange ") + no);
    if (ok) {
      ++pairsDeleted_;
      exchanges_.removeAll(money);
      memberRows_.remove(money);
      memberRowOf_.remove(money);
    }
  }
  // A till sale to a member paid in cash: his purchases and points grow.
  void tillForPoints(const QString& m) {
    tally(cashSale(m, pickPoints(1, kBooks), 1, dec(QStringLiteral("0.9"))), QStringLiteral("cash sale to ") + m);
  }

  // B gives one of A's members it holds points (run inside atB).
  void pointsAtB() {
    const QString member = kMembers.at(pickPoints(0, 2));
    if (!b_->scalar("select 1 from bas_member where member_id = ?", {member}).isValid()) return;
    TopUp t;
    t.memberId = member;
    t.points = dec(QString::number(pickPoints(1, 2400)) + ".45");
    tally(saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("02")).ok, QStringLiteral("points at B"));
  }

  // Each member's points at `site` against its rows there: the purchase
  // part is his retail bills and what he carries (the import's purchases),
  // the top-up part his top-ups' points, and the
  // points are the two plus the adjustment the site holds.
  static QString pointsAgainstRows(TestDatabase* site, const QString& name, const QMap<QString, Decimal>& adjust) {
    QStringList out;
    QSqlQuery q(site->db());
    q.exec(QStringLiteral("select m.member_id, m.money1, m.buybookmoney, m.addmoneypoints, m.carriedbuymoney + "
                          "coalesce((select sum(s.money_s) from sal_sellmaster s where s.member_id = m.member_id "
                          "and zandor_is_retail(s.ctype)), 0), "
                          "coalesce((select sum(a.ffloat1) from sal_addmoney a where a.member_id = m.member_id), 0) "
                          "from bas_member m order by 1"));
    while (q.next()) {
      const QString m = q.value(0).toString();
      const Decimal points = dec(q.value(1).toString()), bought = dec(q.value(4).toString()),
                    added = dec(q.value(5).toString());
      if (dec(q.value(2).toString()) != bought || dec(q.value(3).toString()) != added ||
          points != adjust.value(m) + bought + added)
        out << QStringLiteral("%1 points %2 %3/%4/%5 <> rows %6/%7 adjustment %8")
                   .arg(name, m, points.toString(), q.value(2).toString(), q.value(3).toString(), bought.toString(),
                        added.toString(), adjust.value(m).toString());
    }
    return out.join(QLatin1Char('\n'));
  }
  // After a road: a member's row that reached B for the first time (any
  // road) or again (the dump) brought A's adjustment; each site's points
  // equal its rows and its adjustment, and after the dump both hold the
  // same points apart from each site's own carried part (M4's imported
  // purchases stay at A).
  QString pointsAfterRoad(bool dump) {
    QSqlQuery q(b_->db());
    q.exec(QStringLiteral("select member_id from bas_member"));
    while (q.next())
      if (dump || !adjustB_.contains(q.value(0).toString()))
        adjustB_[q.value(0).toString()] = adjustA_.value(q.value(0).toString());
    QStringList out;
    for (const QString& r : {pointsAgainstRows(db_, "A", adjustA_), pointsAgainstRows(b_, "B", adjustB_)})
      if (!r.isEmpty()) out << r;
    if (dump) {
      const QString points = QStringLiteral("select member_id, money1 - carriedbuymoney, buybookmoney - carriedbuymoney, "
                                            "addmoneypoints from bas_member order by 1");
      if (const QString d = differences(db_->rows(points), b_->rows(points)); !d.isEmpty()) out << QStringLiteral("points: ") + d;
    }
    return out.join(QLatin1Char('\n'));
  }

  // The files of `boxes` written at A and read at B in the order given.
  QString filesToBInOrder(const QStringList& boxes) {
    admin::TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = files_.path() + QStringLiteral("/ordered") + QString::number(++road_);
    o.dateText = QStringLiteral("20261214");
    QDir().mkpath(o.exportFolder);
    QString error;
    admin::exportTableFiles(db_->db(), boxes, o, QStringLiteral("管理员"), &error);
    for (const QString& box : boxes) {
      if (!error.isEmpty()) break;
      const admin::TableFileEntry* e = admin::tableFileEntry(box);
      error = admin::importTableFile(b_->db(), *e,
                                     o.exportFolder + QLatin1Char('/') + e->folder + QLatin1Char('/') + e->name +
                                         o.dateText + QStringLiteral(".ddt"),
                                     false)
                  .error;
    }
    return error;
  }

  // --- site B and the roads between the shops ----------------------------------

  static constexpr const char* kCodeA = "10000000";
  static constexpr const char* kCodeB = "20000000";

  // Work at site B as a workstation logged in there does it: its database
  // is the main connection meanwhile, so B's savers draw B's numbers.
  void atB(const std::function<void()>& work) {
    QString e;
    db::closeConnection();
    if (db::open(b_->dataSource(), &e)) {
      AppState().StoreNo = ctx_.storeNo = QStringLiteral("02");
      AppState().StoreNo1 = ctx_.storeNo1 = QString::fromLatin1(kCodeB);
      work();
    } else {
      errors_ << QStringLiteral("open B: ") + e;
    }
    db::closeConnection();
    if (!db::open(db_->dataSource(), &e)) errors_ << QStringLiteral("open A: ") + e;
    AppState().StoreNo = ctx_.storeNo = QStringLiteral("01");
    AppState().StoreNo1 = ctx_.storeNo1 = QString::fromLatin1(kCodeA);
  }

  // B tops up one of A's members it holds (run inside atB).
  void topUpAtB() {
    const QString member = pickRow(QStringLiteral("select member_id from bas_member order by 1"));
    if (member.isEmpty()) return;
    TopUp t;
    t.memberId = member;
    t.balance = dec(QString::number(pick(10, 1500)) + ".60");
    if (pick(0, 2) == 0) t.deposit = dec(QString::number(pick(1, 90)));
    const TopUpResult r = saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("02"));
    tally(r.ok, QStringLiteral("top-up at B"));
    if (r.ok) {
      topUpsAtB_[r.orderNo] = t.balance;
      topUpAtBOf_[r.orderNo] = member;
    }
  }

  // B's work on A's clients once their records are there: a sale, or a
  // receipt over its own bills (run inside atB).
  void sellOrReceiveAtB() {
    if (b_->scalar("select count(*) from bas_client where client_no in ('C1', 'C2')").toInt() < 2 ||
        b_->scalar("select count(*) from bas_bookinfo").toInt() < kBooks)
      return;
    if (!refusedAtB_) receiptOnAsBillAtB();
    pick(0, 1) ? trade(5) : receive();
  }

  // A receipt at B that would settle A's bill is refused through the real
  // save (the rules would count it at neither shop), and writes nothing.
  void receiptOnAsBillAtB() {
    const QString client =
        b_->scalar("select client_id from sal_sellmaster where store_no1 = ? and not zandor_is_retail(ctype) "
                   "and money_s + other_fee - paid <> 0 and client_id in ('C1', 'C2') order by order_no limit 1",
                   {QString::fromLatin1(kCodeA)})
            .toString();
    if (client.isEmpty()) return;
    const QString before = b_->rows("select 'R', count(*) from arp_rece union all select 'P', sum(paid) from sal_sellmaster");
    SettlementDocument d(SettleKind::Receipt);
    OpenBillFilter f;
    f.party = client;
    f.useStart = false;  // every department's bills, which the window never lists
    if (!d.startNew(ctx_) || !d.listOpenBills(f)) return;
    d.settleAll(true);
    ui_->clear();
    const bool saved = d.save({client, false, false, {}}, ctx_);
    const QStringList texts = ui_->texts;
    ui_->clear();
    static const QRegularExpression refusal(QStringLiteral("^销售单(.+)不是你所属部门的,不能在这里收款！$"));
    const QRegularExpressionMatch m = texts.size() == 1 ? refusal.match(texts.first()) : QRegularExpressionMatch();
    if (saved || !m.hasMatch() ||
        b_->scalar("select store_no1 from sal_sellmaster where order_no = ?", {m.captured(1)}).toString() !=
            QString::fromLatin1(kCodeA) ||
        b_->rows("select 'R', count(*) from arp_rece union all select 'P', sum(paid) from sal_sellmaster") != before)
      errors_ << QStringLiteral("receipt at B on A's bill: ") + (saved ? QStringLiteral("saved") : texts.join('|'));
    refusedAtB_ = true;
  }

  // The table files: A's members, clients, top-ups, sales and receipts read
  // at B, then B's top-ups, sales and receipts at A.
  // The files of `boxes` written at `from` and read at `to` in a seeded
  // order, now and then one of them twice.
  QString carryFiles(TestDatabase* from, TestDatabase* to, QStringList boxes) {
    const QString folder = files_.path() + QStringLiteral("/road") + QString::number(++road_);
    admin::TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = folder + (from == db_ ? QStringLiteral("/A") : QStringLiteral("/B"));
    o.dateText = QStringLiteral("20261214");
    QDir().mkpath(o.exportFolder);
    QString error;
    admin::exportTableFiles(from->db(), boxes, o, QStringLiteral("管理员"), &error);
    if (!error.isEmpty()) return QStringLiteral("export: ") + error;
    std::shuffle(boxes.begin(), boxes.end(), rng_);
    if (pick(0, 1)) boxes << boxes.at(pick(0, int(boxes.size()) - 1));
    // lines go before the books until they have met a book not yet read
    if (booksFirst_ == 0) {
      const qsizetype books = boxes.indexOf(QStringLiteral("cbxbas_bookinfo"));
      const qsizetype lines = boxes.indexOf(QStringLiteral("cbxsal_selldetail"));
      if (books >= 0 && lines > books) boxes.swapItemsAt(books, lines);
    }
    // Lines that name a book the other shop has not read yet are refused
    // whole, as a clerk who read them before the books file sees; he reads
    // them again once the books are in. Any other refusal is a fault.
    static const QRegularExpression bookMissing(QStringLiteral("内部序号\\d+的图书资料已不存在"));
    while (!boxes.isEmpty()) {
      QStringList waiting;
      for (const QString& box : boxes) {
        const admin::TableFileEntry* e = admin::tableFileEntry(box);
        const QString path = o.exportFolder + QLatin1Char('/') + e->folder + QLatin1Char('/') + e->name +
                             o.dateText + QStringLiteral(".ddt");
        if (!QFileInfo::exists(path)) continue;  // a table without rows writes none
        // A file adds rows and never changes one: B may still hold an older
        // copy of a bill A has since moved to another client, under its
        // statement number, which A never hands out again.
        const admin::TableImportResult r = admin::importTableFile(to->db(), *e, path, false);
        if (r.ok) continue;
        if (!r.error.contains(bookMissing)) return box + QStringLiteral(": ") + r.error;
        waiting << box;
        ++booksFirst_;
      }
      if (waiting.size() == boxes.size()) return waiting.join(u',') + QStringLiteral(": books never arrived");
      boxes = waiting;
    }
    return {};
  }
  QString tableFileRoad() {
    const QString there = carryFiles(db_, b_,
                                {"cbxbas_bookinfo", "cbxbas_member", "cbxbas_client", "cbxsal_addmoney",
                                 "cbxsal_sellmaster", "cbxsal_selldetail", "cbxarp_rece", "cbxarp_recedetail"});
    if (!there.isEmpty()) return QStringLiteral("table files A to B: ") + there;
    const QString back = carryFiles(b_, db_,
                                    {"cbxsal_addmoney", "cbxsal_sellmaster", "cbxsal_selldetail", "cbxarp_rece",
                                     "cbxarp_recedetail"});
    return back.isEmpty() ? QString() : QStringLiteral("table files B to A: ") + back;
  }

  // The data dump: A's tables out and in at B, then B's out and in at A.
  QString dumpRoad() {
    const QStringList tables{"BAS_BOOKINFO",   "BAS_CLIENT", "BAS_MEMBER",     "SAL_SELLMASTER",
                             "SAL_SELLDETAIL", "ARP_RECE",   "ARP_RECEDETAIL", "SAL_ADDMONEY"};
    for (TestDatabase* site : {db_, b_})
      if (!site->exec("update sys_tablede set sts = case when tabname = any(?::text[]) then '1' else '0' end",
                      {QStringLiteral("{") + tables.join(QLatin1Char(',')) + QStringLiteral("}")}))
        return QStringLiteral("choice of tables");
    const QDateTime from = QDateTime::currentDateTime().addDays(-30), to = QDateTime::currentDateTime().addSecs(5);
    for (auto [src, dst] : {std::pair{db_, b_}, std::pair{b_, db_}}) {
      admin::DataDump out(src->db(), dump_->db());
      admin::DumpResult r = out.clearDump();
      if (r.ok) r = out.transfer(admin::DumpDirection::Out, from, to);
      if (r.ok) r = admin::DataDump(dst->db(), dump_->db()).transfer(admin::DumpDirection::In, from, to);
      if (!r.ok) return QStringLiteral("data dump %1: ").arg(src == db_ ? "A to B" : "B to A") + r.error;
    }
    return {};
  }

  // Every figure of `site` that differs from what its own rows there say.
  static QString ownRows(TestDatabase* site, const QString& name) {
    Findings add{site, name + QLatin1Char(' ')};
    add("PAID", "select string_agg(order_no || ' ' || paid || '<>' || x, ', ') from (select m.order_no, m.paid, "
                "coalesce((select sum(d.paid) from arp_recedetail d where d.outno = m.order_no and "
                "zandor_rece_applied(d.store_no1, (select r.store_no1 from arp_rece r where r.billno = d.billno))), 0) + "
                "coalesce((select r.amount from paid_rounding r where r.side = 'S' and r.order_no = m.order_no), 0) + "
                "coalesce((select c.amount from paid_carried c where c.side = 'S' and c.order_no = m.order_no), 0) x "
                "from sal_sellmaster m where not zandor_is_retail(m.ctype)) s where paid <> x");
    // a delivered row is sent by the bill it names, to its client, with
    // at least the copies it delivered; a row not delivered names no bill
    add("allotment", "select string_agg(r.self_addid || ' ' || r.flag_up || ' ' || coalesce(r.sell_no, '-'), ', ') "
                     "from pub_salorder_bookid r where case when r.flag_up = '4' then r.sell_no is not null and "
                     "(not exists (select 1 from sal_sellmaster m where m.order_no = r.sell_no "
                     "and upper(trim(m.client_id)) = upper(trim(r.client_no))) "
                     "or (select coalesce(sum(d.number), 0) from sal_selldetail d where d.order_no = r.sell_no "
                     "and d.book_id = r.book_id) < (select sum(s.sell_qty) from pub_salorder_bookid s "
                     "where s.sell_no = r.sell_no and s.book_id = r.book_id and s.flag_up = '4')) "
                     "else r.sell_no is not null or r.sell_qty is not null end");
    add("client", kClientsOffTheirBills);
    add("member", "select string_agg(m.member_id || ' ' || m.memberkeepmoney || '/' || m.yajin || '<>' || "
                  "coalesce(a.k, 0) || '/' || coalesce(a.y, 0), ', ') from bas_member m left join (select member_id, "
                  "sum(money_keep) k, sum(money_yj) y from sal_addmoney group by member_id) a "
                  "on a.member_id = m.member_id where m.memberkeepmoney <> coalesce(a.k, 0) or m.yajin <> coalesce(a.y, 0)");
    return add.lines.join(QLatin1Char('\n'));
  }

  // The lines one picture has and the other lacks ("A" and "B" for whose).
  static QString differences(const QString& a, const QString& b) {
    const QStringList la = a.split(QLatin1Char('\n')), lb = b.split(QLatin1Char('\n'));
    QStringList out;
    for (const QString& l : la)
      if (!lb.contains(l)) out << QStringLiteral("A ") + l;
    for (const QString& l : lb)
      if (!la.contains(l)) out << QStringLiteral("B ") + l;
    return out.join(QStringLiteral(", "));
  }

  // A's bills and receipts with the accounts they name and, for a receipt,
  // the bills it paid: "number|client|member|paid bills".
  static constexpr const char* kBillsAndTheirAccounts =
      "select order_no, coalesce(client_id, ''), coalesce(member_id, ''), '' from sal_sellmaster union all "
      "select r.billno, coalesce(r.custno, ''), '', coalesce((select string_agg(d.outno, ',') from arp_recedetail d "
      "where d.billno = r.billno), '') from arp_rece r order by 1";

  // A cleanup at A tells no road: B keeps its copies of the bills A
  // cleaned, and one A cleaned before any road carried it never reaches
  // B. The accounts such a bill named (and the bills a receipt of it paid)
  // are then A's carried part at A and without it at B, so the two shops
  // no longer agree on them; every other account and bill they still must.
  void noteCleaned(const QString& before) {
    const QStringList after = db_->rows(kBillsAndTheirAccounts).split(QLatin1Char('\n'));
    for (const QString& line : before.split(QLatin1Char('\n'))) {
      const QStringList f = line.split(QLatin1Char('|'));
      if (f.size() < 4 || after.contains(line)) continue;
      cleanedAtA_ << f.at(0);
      if (b_->scalar("select exists (select 1 from sal_sellmaster where order_no = ? union all "
                     "select 1 from arp_rece where billno = ?)",
                     {f.at(0), f.at(0)})
              .toBool())
        continue;
      for (const QString& key : {f.at(1), f.at(2)})
        if (!key.isEmpty()) neverAtB_ << key;
      for (const QString& bill : f.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts)) neverAtB_ << bill;
    }
  }
  // The lines of a moneyOfA picture that both shops must hold alike.
  QString alike(const QString& picture) const {
    QStringList out;
    for (const QString& line : picture.split(QLatin1Char('\n'))) {
      const QStringList f = line.split(QLatin1Char('|'));
      const QString kind = f.value(0), key = f.value(1);
      if (kind == QLatin1String("C") && neverAtB_.contains(key)) continue;
      if (kind == QLatin1String("S") && (cleanedAtA_.contains(key) || neverAtB_.contains(key))) continue;
      if (kind == QLatin1String("K") && (cleanedAtA_.contains(key) || cleanedAtA_.contains(f.value(2)))) continue;
      out << line;
    }
    return out.join(QLatin1Char('\n'));
  }

  // What both sites hold of A's accounts and bills, where they must agree.
  static QString moneyOfA(TestDatabase* site) {
    return site->rows("select 'M', member_id, memberkeepmoney, yajin from bas_member order by 2") + QLatin1Char('\n') +
           site->rows("select 'C', client_no, ffloat3, ffloat4 from bas_client where client_no <> '1' order by 2") +
           QLatin1Char('\n') +
           site->rows("select 'S', order_no, client_id, money_s, other_fee, paid from sal_sellmaster "
                      "where not zandor_is_retail(ctype) order by 2") +
           QLatin1Char('\n') + site->rows("select 'T', order_no, member_id, money_keep, money_yj from sal_addmoney order by 2") +
           QLatin1Char('\n') +
           site->rows("select 'K', d.billno, d.outno, d.paid from arp_recedetail d order by 2, 3");
  }

  // --- the two truths -------------------------------------------------------

  // Every figure whose live value differs from the one rebuilt from its
  // rows, one per line; empty when the two agree.
  QString mismatches() {
    Findings add{db_};
    QStringList& out = add.lines;
    // (a line acts for its bill's department only, as the rule decided)
    add("PAID", "select string_agg(order_no || ' ' || paid || '<>' || x, ', ') from (select m.order_no, m.paid, "
                "coalesce((select sum(d.paid) from arp_recedetail d where d.outno = m.order_no and "
                "zandor_rece_applied(d.store_no1, (select r.store_no1 from arp_rece r where r.billno = d.billno))), 0) + "
                "coalesce((select r.amount from paid_rounding r where r.side = 'S' and r.order_no = m.order_no), 0) x "
                "from sal_sellmaster m where m.ctype <> 'T') s where paid <> x");
    add("totals", "select string_agg(order_no || ' ' || money_s || '<>' || x, ', ') from (select m.order_no, "
                  "m.money_s, coalesce((select sum(round(d.price * d.discount * d.number, 2)) from sal_selldetail d "
                  "where d.order_no = m.order_no), 0) x from sal_sellmaster m where m.ctype <> 'T') s where money_s <> x");
    add("client", "select string_agg(c.client_no || ' ' || c.ffloat3 || '/' || c.ffloat4 || '<>' || coalesce(s.t, 0) "
                  "|| '/' || coalesce(s.o, 0), ', ') from bas_client c left join (select client_id, "
                  "sum(money_s + other_fee) t, sum(money_s + other_fee - paid) o from sal_sellmaster "
                  "where ctype <> 'T' group by client_id) s on s.client_id = c.client_no "
                  "where c.ffloat3 <> c.carriedturnover + coalesce(s.t, 0) "
                  "or c.ffloat4 <> c.carriedowed + coalesce(s.o, 0)");
    // a return's fee: its header is the sum of its lines, its row takes it
    // from the balance while it is paid from there
    add("fee", "select string_agg(h.order_no || ' ' || h.money_ss || '/' || coalesce(a.money_keep::text, '-'), ', ') "
               "from sal_hiremaster h left join sal_addmoney a on a.order_no = zandor_hire_fee_key(h.order_no) "
               "where h.ctype = 'R' and (h.money_ss <> coalesce((select sum(d.money_ss) from sal_hiredetail d "
               "where d.order_no = h.order_no), 0) or a.money_keep is distinct from "
               "case when coalesce(h.fstr2, '') = '2' then 0 else -h.money_ss end)");
    // the deposit goes back once, with the last copy, and only then
    add("deposit", "select string_agg(l.order_no || ' ' || l.money_no || ' back ' || coalesce(r.back, 0) || ' out ' "
                   "|| o.n, ', ') from sal_hiremaster l "
                   "cross join lateral (select count(*) filter (where coalesce(d.sts, '0') = '0') n from sal_hiredetail d "
                   "where d.order_no = l.order_no) o "
                   "left join (select purno, sum(money_no) back, count(*) filter (where money_no <> 0) carriers "
                   "from sal_hiremaster where ctype = 'R' group by purno) r on r.purno = l.order_no "
                   "where l.ctype = 'L' and (coalesce(r.back, 0) <> case when o.n = 0 then l.money_no else 0 end "
                   "or coalesce(r.carriers, 0) > 1)");
    // a copy is back exactly when a return line brought it
    add("copies", "select string_agg(d.order_no || ':' || d.book_id || ' ' || coalesce(d.sts, '0') || '/' || n, ', ') "
                  "from sal_hiredetail d join sal_hiremaster l on l.order_no = d.order_no and l.ctype = 'L' "
                  "cross join lateral (select count(*) n from sal_hiredetail x join sal_hiremaster r "
                  "on r.order_no = x.order_no and r.ctype = 'R' where r.purno = d.order_no and x.book_id = d.book_id) c "
                  "where (coalesce(d.sts, '0') = '1') <> (n = 1) or n > 1");
    // the member's balance: his own top-ups, the fees of his returns paid
    // from it and what his till sales took
    for (const QString& m : members_) {
      Decimal rebuilt = dec(text("select coalesce(sum(money_keep), 0) from sal_addmoney where member_id = ? "
                                 "and order_no like 'OPEN%'", {m}));
      for (auto it = topUps_.begin(); it != topUps_.end(); ++it)
        if (topUpOf_.value(it.key()) == m) rebuilt = rebuilt + it.value();
      // money taken at B for the member is here once
      for (auto it = topUpsAtB_.begin(); it != topUpsAtB_.end(); ++it)
        if (topUpAtBOf_.value(it.key()) == m) rebuilt = rebuilt + it.value();
      rebuilt = rebuilt - dec(text("select coalesce(sum(money_ss), 0) from sal_hiremaster where ctype = 'R' "
                                   "and member_id = ? and coalesce(fstr2, '') <> '2'", {m}));
      rebuilt = rebuilt + tillTaken_.value(m);
      for (auto it = memberRows_.begin(); it != memberRows_.end(); ++it)
        if (memberRowOf_.value(it.key()) == m) rebuilt = rebuilt + it.value();
      const Decimal live = dec(text("select memberkeepmoney from bas_member where member_id = ?", {m}));
      if (live != rebuilt) out << QStringLiteral("balance %1: %2<>%3").arg(m, live.toString(), rebuilt.toString());
      if (live.isNegative()) out << QStringLiteral("balance %1 below 0: %2").arg(m, live.toString());
    }
    // the rental takings of the days of the run from the rows of the other
    // side: the deposits of rentals fully back, the fees the balances gave
    // (every day since the run began, so a run that crosses midnight keeps
    // the rows of the day before in the sum)
    std::optional<DaySettlement> s = DaySettlement{};
    const QDate today = scalar("select current_date").toDate();
    for (QDate day = firstDay_; s && day <= today; day = day.addDays(1)) {
      const auto d = daySettlement(day);
      if (!d) {
        s.reset();
        break;
      }
      s->returnedDeposits += d->returnedDeposits;
      s->balanceFees += d->balanceFees;
      s->cashFees += d->cashFees;
      s->fees += d->fees;
    }
    if (!s) {
      out << QStringLiteral("day settlement failed");
    } else {
      const Decimal back = dec(text("select coalesce(sum(l.money_no), 0) from sal_hiremaster l where l.ctype = 'L' "
                                    "and not exists (select 1 from sal_hiredetail d where d.order_no = l.order_no "
                                    "and coalesce(d.sts, '0') = '0')"));
      const Decimal fromBalance = dec(text("select -coalesce(sum(money_keep), 0) from sal_addmoney "
                                           "where order_no = zandor_hire_fee_key(coalesce(fstr1, ''))"));
      if (s->returnedDeposits != back || s->balanceFees != fromBalance || s->fees != s->cashFees + s->balanceFees)
        out << QStringLiteral("day: deposits back %1<>%2, balance fees %3<>%4, fees %5")
                   .arg(s->returnedDeposits.toString(), back.toString(), s->balanceFees.toString(),
                        fromBalance.toString(), s->fees.toString());
    }
    return out.join(QLatin1Char('\n'));
  }

  // The repairs and the settlements that recompute money, one per step;
  // each finds nothing to change where the live figures are right.
  QString batchStep(int n) {
    const QDate today = QDate::currentDate();
    switch (n % 6) {
      case 4: {
        // 积分金额重算, adding to the points there are: nothing to change
        const QString points = QStringLiteral("select member_id, money1, buybookmoney from bas_member order by 1");
        const QString before = db_->rows(points);
        if (!masterdata::recalcMemberPoints(members_, false, QStringLiteral("管理员")))
          return QStringLiteral("积分金额重算 failed");
        const QString d = differences(before, db_->rows(points));
        return d.isEmpty() ? QString() : QStringLiteral("积分金额重算 changed ") + d;
      }
      case 5: {
        const QString totals = QStringLiteral("select client_no, ffloat3, ffloat4 from bas_client order by 1");
        const QString before = db_->rows(totals);
        if (!masterdata::recalcClientTotals(kClients)) return QStringLiteral("重算客户累计 failed");
        const QString d = differences(before, db_->rows(totals));
        return d.isEmpty() ? QString() : QStringLiteral("重算客户累计 changed ") + d;
      }
      case 0: {
        const admin::RepairResult r = admin::RebuildPaid(true, {});
        return !r.ok ? QStringLiteral("重算收款: ") + r.error
               : r.changed ? QStringLiteral("重算收款 changed %1 bills").arg(r.changed)
                           : QString();
      }
      case 1: {
        const admin::RepairResult r = admin::RebuildBillTotals(today.addDays(-40), today.addDays(1));
        return !r.ok ? QStringLiteral("更新各单单据列表: ") + r.error
               : r.changed ? QStringLiteral("更新各单单据列表 changed %1 bills").arg(r.changed)
                           : QString();
      }
      case 2: {
        const reports::RepairOutcome r = reports::recomputeMemberBalances(members_);
        return !r.ok ? QStringLiteral("充值重算: ") + r.error
               : r.changed ? QStringLiteral("充值重算 changed %1 members").arg(r.changed)
                           : QString();
      }
      default: {
        // 较验 over every deduction listed (consumptions typed in 会员充值
        // and returns' fees among them): each till deduction has its sale,
        // and a consumption typed is no till's to give back
        // (one whose own number is no sale's: the top-up and sales counters
        // hand out numbers alike, and a repair that matched a row's number
        // with the sales would find a sale for the other kind)
        const QString typed = QStringLiteral("select count(*) from sal_addmoney a where a.remark = '会员消费' "
                                             "and a.money_keep < 0 and not exists (select 1 from sal_sellmaster s "
                                             "where s.order_no = a.order_no)");
        // (each try draws the next top-up number, so the top-ups' counter
        // passes the sales bills' numbers within as many tries as there
        // are bills)
        for (int i = 0; i < 200 && scalar(typed).toInt() == 0; ++i) {
          // a member with the balance to spend (a till sale may have taken all)
          QString m = text(QStringLiteral("select min(member_id) from bas_member where member_id = any(?::text[]) "
                                          "and memberkeepmoney >= 1.30"),
                           {textArrayParam(members_)});
          if (m.isEmpty()) {
            TopUp t;
            t.memberId = m = QStringLiteral("M1");
            t.balance = dec(QStringLiteral("10.40"));
            const TopUpResult r = saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01"));
            if (!r.ok) return QStringLiteral("top-up before 较验 refused");
            topUps_[r.orderNo] = t.balance;
            topUpOf_[r.orderNo] = r.memberId;
          }
          consume(m, dec(QStringLiteral("-1.30")));
        }
        if (scalar(typed).toInt() == 0) return QStringLiteral("no 会员消费 before 较验");
        QStringList rows;
        QSqlQuery q(db_->db());
        q.exec(QStringLiteral("select order_no from sal_addmoney where money_keep < 0"));
        while (q.next()) rows << q.value(0).toString();
        const reports::RepairOutcome r = reports::repairDeductionsWithoutBill(rows);
        return !r.ok ? QStringLiteral("较验: ") + r.error
               : r.changed ? QStringLiteral("较验 changed %1 rows").arg(r.changed)
                           : QString();
      }
    }
  }

  // M2 tops up 3000.40 and pays a till sale of 2,000.70 from it: the sale's number.
  QString topUpAndPayFromBalance() {
    TopUp t;
    t.memberId = "M2";
    t.balance = dec("3000.40");
    if (!saveTopUp(t, "管理员", "01").ok) return {};
    const BalanceSale s = balanceSale("M2", 3, 2, dec("0.9"));
    return RetailSaver().save(s.sale, s.pay, s.ctx).billNo;
  }

  // The steps of the walk over money at the edges of what a clerk types,
  // each named by its command.
  using EdgeStep = std::pair<QString, std::function<void()>>;

  // a value across a money box's range (negative, zero, parts of a fen and
  // of a point, very large); `orZero`: often 0
  QString edgeValue(bool orZero = true) {
    static const QStringList typedValues{"-1000000000000", "-999999999.99", "-150", "-0.005", "-0.004", "0",
                                         "0.004", "0.005", "0.01", "12.345", "150.5", "999999999.99",
                                         "1000000000000"};
    return orZero && pick(0, 2) == 0 ? QStringLiteral("0") : typedValues.at(pick(0, int(typedValues.size()) - 1));
  }
  QString edgeMember() { return kMembers.at(pick(0, 2)); }

  // 会员充值 新增, 修改 and 删除 of any row, bill-written ones and cleaned
  // ones included
  QList<EdgeStep> edgeTopUpSteps() {
    auto anyRow = [this] { return pickRow(QStringLiteral("select order_no from sal_addmoney order by 1")); };
    QList<EdgeStep> steps;
    steps << EdgeStep{QStringLiteral("会员充值 新增"), std::function<void()>([this] {
                        TopUp t;
                        t.memberId = edgeMember();
                        t.balance = dec(edgeValue(false));
                        t.deposit = dec(edgeValue());
                        t.points = dec(edgeValue());
                        t.password = t.memberId == "M1" && pick(0, 3) > 0 ? QStringLiteral("123") : QString();
                        tally(saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01")).ok,
                              QStringLiteral("top-up ") + t.balance.toString());
                      })};
    steps << EdgeStep{QStringLiteral("会员充值 修改"), std::function<void()>([this, anyRow] {
                        const QString no = anyRow();
                        if (no.isEmpty()) return;
                        TopUp t;
                        t.memberId = text("select member_id from sal_addmoney where order_no = ?", {no});
                        t.balance = dec(edgeValue());
                        t.deposit = dec(edgeValue());
                        t.points = dec(edgeValue());
                        t.remark = text("select remark from sal_addmoney where order_no = ?", {no});
                        t.password = QStringLiteral("123");
                        tally(modifyTopUp(no, t, QStringLiteral("管理员")).ok, QStringLiteral("change of ") + no);
                      })};
    steps << EdgeStep{QStringLiteral("会员充值 删除"), std::function<void()>([this, anyRow] {
                        const QString no = anyRow();
                        if (no.isEmpty()) return;
                        TSAL_AddMoneyFrm w;
                        w.OpenList("order_no = ?", {no});
                        ui_->pushButton(BtnYes);
                        ui_->pushButton(BtnYes);
                        tally(w.acDeleteExecute(), QStringLiteral("deletion of ") + no);
                      })};
    return steps;
  }

  // the batch commands: every button of the member window's dialog,
  // whatever it holds
  QList<EdgeStep> edgeBatchSteps(TBas_MemberFrm* members) {
    QList<EdgeStep> steps;
    TFPriceSetMem probe(members);
    for (QPushButton* b : probe.findChildren<QPushButton*>()) {
      const QString caption = b->text();
      if (caption == QStringLiteral("&Q退出")) continue;
      steps << EdgeStep{QStringLiteral("批量 ") + caption, std::function<void()>([this, members, caption] {
                          members->acRefreshExecute();
                          TFPriceSetMem dlg(members);
                          typeInto(dlg.edtAmount, edgeValue(false));
                          (pick(0, 1) ? dlg.rbClear : dlg.rbAdd)->setChecked(true);
                          ui_->pushButton(BtnYes);
                          ui_->pushText(pick(0, 3) > 0 ? QStringLiteral("123") : QStringLiteral("9"));
                          for (QPushButton* c : dlg.findChildren<QPushButton*>())
                            if (c->text() == caption) c->click();
                          // the batch's own report: said, not a fault
                          QStringList texts;
                          for (const QString& t : ui_->texts)
                            if (!t.startsWith(QStringLiteral("批量充值完成")) && !t.startsWith(QStringLiteral("会员M1(")) &&
                                t != QStringLiteral("是否进行批量充值？") && t != QStringLiteral("将查询出来的会员积分重算吗？") &&
                                t != QStringLiteral("将查询出来的会员积分清零吗？"))
                              texts << t;
                          ui_->texts = texts;
                          tally(texts.isEmpty(), QStringLiteral("batch ") + caption);
                        })};
    }
    return steps;
  }

  // the till, sales bills and receipts, the rental desk with its fee typed,
  // the points exchange
  QList<EdgeStep> edgeTradeSteps() {
    QList<EdgeStep> steps;
    steps << EdgeStep{QStringLiteral("零售"), std::function<void()>([this] { till(); })};
    steps << EdgeStep{QStringLiteral("销售单"), std::function<void()>([this] { trade(5); })};
    steps << EdgeStep{QStringLiteral("销退单"), std::function<void()>([this] { trade(6); })};
    steps << EdgeStep{QStringLiteral("收款"), std::function<void()>([this] { receive(); })};
    steps << EdgeStep{QStringLiteral("收款 修改或删除"), std::function<void()>([this] { changeReceipt(pick(0, 1) == 0); })};
    steps << EdgeStep{QStringLiteral("租书"), std::function<void()>([this] { rent(); })};
    steps << EdgeStep{QStringLiteral("还书"), std::function<void()>([this] { giveBack(edgeValue()); })};
    steps << EdgeStep{QStringLiteral("还书 修改"), std::function<void()>([this] { changeReturn(edgeValue()); })};
    steps << EdgeStep{QStringLiteral("积分兑换"), std::function<void()>([this] {
                        const QString m = edgeMember();
                        PointsExchangeContext c;
                        c.operatorName = QStringLiteral("管理员");
                        c.storeNo = QStringLiteral("01");
                        const Decimal points = dec(edgeValue()).abs();
                        tally(exchangePoints(m, ExchangeKind::Typed, points, Decimal(), c).ok,
                              QStringLiteral("exchange of ") + points.toString());
                      })};
    return steps;
  }

  // every kind of 系统数据整理, and the repairs, which change nothing
  QList<EdgeStep> edgeCleanupAndRepairSteps() {
    QList<EdgeStep> steps;
    for (int k = 0; k < admin::cleanupKinds().size(); ++k)
      steps << EdgeStep{QStringLiteral("系统数据整理 ") + admin::cleanupKinds().at(k).caption, std::function<void()>([this, k] {
                          const QDate today = scalar("select current_date").toDate();
                          admin::CleanupFilter f;
                          f.from = today.addDays(-30);
                          f.to = today;
                          const QString before = db_->rows(kBillsAndTheirAccounts);
                          const admin::CleanupResult r = admin::DeleteCleanup(k, f);
                          if (!r.ok) errors_ << admin::cleanupKinds().at(k).caption + QStringLiteral(": ") + r.message;
                          noteCleaned(before);
                          ui_->clear();
                        })};
    steps << EdgeStep{QStringLiteral("充值重算"), std::function<void()>([this] {
                        const reports::RepairOutcome r = reports::recomputeMemberBalances(kMembers);
                        if (!r.ok || r.changed != 0) errors_ << QStringLiteral("充值重算 changed %1").arg(r.changed);
                      })};
    steps << EdgeStep{QStringLiteral("较验"), std::function<void()>([this] {
                        QStringList rows;
                        QSqlQuery q(db_->db());
                        q.exec(QStringLiteral("select order_no from sal_addmoney where money_keep < 0"));
                        while (q.next()) rows << q.value(0).toString();
                        const reports::RepairOutcome r = reports::repairDeductionsWithoutBill(rows);
                        if (!r.ok || r.changed != 0) errors_ << QStringLiteral("较验 changed %1").arg(r.changed);
                      })};
    steps << EdgeStep{QStringLiteral("重算客户累计"), std::function<void()>([this] {
                        const QString totals = QStringLiteral("select client_no, ffloat3, ffloat4 from bas_client order by 1");
                        const QString before = db_->rows(totals);
                        if (!masterdata::recalcClientTotals(kClients)) errors_ << QStringLiteral("重算客户累计 failed");
                        else if (db_->rows(totals) != before) errors_ << QStringLiteral("重算客户累计 changed");
                      })};
    steps << EdgeStep{QStringLiteral("重算收款"), std::function<void()>([this] {
                        const admin::RepairResult r = admin::RebuildPaid(true, admin::PaidScope{});
                        if (!r.ok || r.changed != 0)
                          errors_ << QStringLiteral("重算收款 changed %1 %2").arg(r.changed).arg(r.error);
                      })};
    return steps;
  }

  // A second desk's transaction: a save of a member's money (a top-up or
  // consumption typed across the range, a points exchange) or a batch step
  // of the member window (积分金额重算 either way, 积分清零).
  std::pair<QString, std::function<bool(QSqlDatabase)>> edgeDeskWork(bool batch) {
    const QString m = edgeMember();
    const int kind = batch ? pick(2, 4) : pick(0, 1);
    const QString amount = edgeValue(false);
    const bool clearFirst = pick(0, 1) == 1;
    auto drawOn = [](QSqlDatabase c) {
      return [c](const QString& table, const QString& types) {
        QSqlQuery n(c);
        n.prepare(QStringLiteral("select spbillno('01', ?, ?, to_char(current_date, 'YYYYMM'))"));
        n.addBindValue(table);
        n.addBindValue(types);
        return n.exec() && n.next() ? n.value(0).toString() : QString();
      };
    };
    switch (kind) {
      case 0:
        return {QStringLiteral("top-up of %1 by %2").arg(m, amount), [=](QSqlDatabase c) {
                  TopUp t;
                  t.memberId = m;
                  t.balance = dec(amount);
                  t.password = m == QStringLiteral("M1") ? QStringLiteral("123") : QString();
                  return saveTopUp(t, QStringLiteral("管理员"), QStringLiteral("01"), drawOn(c), c).ok;
                }};
      case 1:
        return {QStringLiteral("exchange of %1 points of %2").arg(amount, m), [=](QSqlDatabase c) {
                  PointsExchangeContext x;
                  x.operatorName = QStringLiteral("管理员");
                  x.storeNo = QStringLiteral("01");
                  x.showMessages = false;
                  x.drawNumber = drawOn(c);
                  const PointsExchange r = exchangePoints(m, ExchangeKind::Typed, dec(amount).abs(), Decimal(), x, c);
                  if (!r.ok) ShowWarning(r.message);
                  return r.ok;
                }};
      case 2:
      case 3:
        return {QStringLiteral("积分金额重算 %1").arg(clearFirst ? "先清0" : "累加"), [=](QSqlDatabase c) {
                  return masterdata::recalcMemberPoints(kMembers, clearFirst, QStringLiteral("管理员"), c);
                }};
      default:
        return {QStringLiteral("积分清零 of %1").arg(m), [=](QSqlDatabase c) {
                  return masterdata::clearMemberPoints({m}, QStringLiteral("管理员"), c);
                }};
    }
  }

  // One of the steps `alone` with a second desk's transaction beside it,
  // held open until this desk waits for it, so this desk's figures were
  // read before it committed and its save decides after; or this desk
  // never meets it, and it commits after. `batch`: a batch beside a batch.
  void edgeBesideADesk(const QList<EdgeStep>& alone, bool batch) {
    // a batch beside a batch: the member window's, a cleanup, a repair
    QList<EdgeStep> mine;
    for (const auto& s : alone)
      if (!batch || s.first.startsWith(QStringLiteral("批量 ")) || s.first.startsWith(QStringLiteral("系统数据整理")) ||
          s.first.startsWith(QStringLiteral("重算")) || s.first == QStringLiteral("充值重算") ||
          s.first == QStringLiteral("较验"))
        mine << s;
    const auto& [name, step] = mine.at(pick(0, int(mine.size()) - 1));
    const auto [what, work] = edgeDeskWork(batch);
    OtherDesk desk;
    desk.start(QStringLiteral("deskTwo"), backendPid(), work);
    desk.waitHolding();
    // what the second desk was told, apart from what this desk is told
    const QStringList told = ui_->texts;
    ui_->clear();
    step();
    desk.release();
    const bool ok = desk.finish();
    ui_->texts << told;
    tally(ok, QStringLiteral("second desk's %1 beside %2").arg(what, name));
  }

  // every figure at both shops equals its own rows there
  void edgeCheckBothShops() {
    const QString a = ownRows(db_, "A"), b = ownRows(b_, "B");
    if (!a.isEmpty()) errors_ << a;
    if (!b.isEmpty()) errors_ << b;
  }

  // Shop B trades too (tops up A's members, sells to A's clients and
  // takes receipts on its bills), and the roads carry both shops' work:
  // after each, every figure at both shops equals its own rows there, and
  // after the dump both hold the same money.
  QList<EdgeStep> edgeShopSteps() {
    QList<EdgeStep> steps;
    steps << EdgeStep{QStringLiteral("门店B"), std::function<void()>([this] {
                        atB([&] { pick(0, 1) ? topUpAtB() : sellOrReceiveAtB(); });
                        edgeCheckBothShops();
                      })};
    steps << EdgeStep{QStringLiteral("门店间传递"), std::function<void()>([this] {
                        const bool dump = pick(0, 1) == 1;
                        const QString e = dump ? dumpRoad() : tableFileRoad();
                        if (!e.isEmpty()) errors_ << e;
                        edgeCheckBothShops();
                        if (dump) {
                          const QString d = differences(alike(moneyOfA(db_)), alike(moneyOfA(b_)));
                          if (!d.isEmpty()) errors_ << QStringLiteral("after the dump: ") + d;
                        }
                      })};
    return steps;
  }

 private Q_SLOTS:
  void init() {
    cleanedAtA_.clear();
    neverAtB_.clear();
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    // A and B as the set-up makes the shops of a chain, before their rows
    // (a join afterwards would move A's books into its band)
    QVERIFY(db_->exec("select zandor_set_site(1)"));
    QVERIFY(prepareBillFixture(*db_));
    firstDay_ = scalar("select current_date").toDate();
    QVERIFY(firstDay_.isValid());
    logInAdmin();
    ctx_ = testContext();
    ui_ = new ScriptedResponder;
    QVERIFY(db_->exec("insert into bas_department (store_no, store_name) values ('01', '总店'), ('02', '分店') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '一号库', '01'), "
                      "(2, '二号库', '01') on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1), "
                      "('C2', '学校', 1) on conflict do nothing"));
    // books of 1,000 and more; rental fees by period, share of the price
    // and a daily charge, so a line's fee has parts of a cent to round
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no, fint1, ffloat1, "
                      "ffloat2, ffloat3) select g, '978711' || lpad(g::text, 7, '0'), "
                      "'中华人民共和国图书馆藏书分类与编目规则详解第' || g || '卷', '机械工业出版社', "
                      "1000 + 37 * g + 0.5, '01', 1 + g % 3, 1.45 + g / 10.0, 0.00035 * (g % 2), 0.85 * (g % 3) "
                      "from generate_series(1, ?) g on conflict (book_id) do update set price = excluded.price, "
                      "fint1 = excluded.fint1, ffloat1 = excluded.ffloat1, ffloat2 = excluded.ffloat2, "
                      "ffloat3 = excluded.ffloat3",
                      {kBooks}));
    // M1 with a password, M2 without and a discount on fees, M3 without
    QVERIFY(db_->exec("insert into bas_member (member_id, name, pass, allowuse, ffloat1) values "
                      "('M1', '张三', crypt('123', gen_salt('bf')), 1, 1), ('M2', '李四', null, 1, 0.85), "
                      "('M3', '王五', null, 1, 1)"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep) values "
                      "('OPEN1', 'M1', 2000), ('OPEN2', 'M2', 35.5), ('OPEN3', 'M3', 0)"));
    QVERIFY(grantRight(*db_, "01", "SAL_RETAIL_MODI"));
    AppState().StoreNo1 = ctx_.storeNo1 = QString::fromLatin1(kCodeA);
    b_ = new TestDatabase(QStringLiteral("moneyB"));
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    QVERIFY(b_->exec("select zandor_set_site(2)"));
    QVERIFY(grantRight(*b_, "01", "SAL_RETAIL_MODI"));
    dump_ = new TestDatabase(QStringLiteral("moneyDump"));
    QVERIFY2(dump_->ok(), qPrintable(dump_->error()));
    QVERIFY(files_.isValid());
  }
  void cleanup() {
    delete ui_;
    ui_ = nullptr;
    delete dump_;
    delete b_;
    dump_ = b_ = nullptr;
    delete db_;
    db_ = nullptr;
  }

  void randomWorkKeepsLiveMoneyEqualToItsRows() {
    const unsigned seed = randomWorkSeed("ZANDOR_MONEY_SEED", 5u);
    rng_.seed(seed);
    pointsRng_.seed(seed + 1);
    desksRng_.seed(seed + 2);
    db_->openExtra(QStringLiteral("deskTwo"));
    // M4 comes by the member import with purchases and points no bill here
    // records: the purchases are his carried part, the points beyond them
    // his adjustment
    const QString sheet = files_.path() + QStringLiteral("/members.xlsx");
    QString error;
    QVERIFY2(platform::writeXlsxTable(sheet, "Sheet1", {"会员号", "姓名", "共买书金额", "积分"},
                                      {{"M4", "赵六", "1800.50", "300.25"}}, &error),
             qPrintable(error));
    const masterdata::ImportResult imported = masterdata::importMembers(sheet);
    QVERIFY2(imported.ok && imported.inserted == 1, qPrintable(imported.error));
    members_ << QStringLiteral("M4");
    adjustA_["M4"] = dec("-1500.25");
    int steps = 0;
    QList<int> workAtB;
    for (int event = 1; event <= 360; ++event) {
      const int kind = pick(0, 21);
      switch (kind) {
        case 0: case 1: case 2: trade(5); break;
        case 3: trade(6); break;
        case 4: case 5: changeSale(); break;
        case 6: case 7: receive(); break;
        case 8: changeReceipt(pick(0, 2) == 0); break;
        case 9: topUp(); break;
        case 10: changeTopUp(pick(0, 2) == 0); break;
        case 11: case 12: rent(); break;
        case 13: changeRental(); break;
        case 14: case 15: giveBack(); break;
        case 16: case 17: changeReturn(); break;
        case 18: case 19: till(); pointsWork(workAtB); memberWork(); memberWork(); break;
        // B's work is done at B before a round's road: the two shops work
        // side by side
        case 20: case 21: workAtB << kind; break;
        default: till(); break;
      }
      if (event % 30 == 0) {
        atTwoDesks();
        // (a login at B every third round: each login starts a session
        // at both databases, which costs more than the work)
        if (steps % 3 == 0) {
          atB([&] {
            for (int kind : workAtB) kind == 20 ? topUpAtB() : kind == 22 ? pointsAtB() : sellOrReceiveAtB();
          });
          workAtB.clear();
        }
        const QString where = QStringLiteral("seed %1, event %2: ").arg(seed).arg(event);
        QCOMPARE(where + errors_.join(QLatin1Char('\n')), where);
        QCOMPARE(where + batchStep(steps), where);
        const bool dump = steps++ % 2 == 1;
        QCOMPARE(where + (dump ? dumpRoad() : tableFileRoad()), where);
        QCOMPARE(where + mismatches(), where);
        QCOMPARE(where + ownRows(db_, "A"), where);
        QCOMPARE(where + ownRows(b_, "B"), where);
        if (dump) QCOMPARE(where + differences(moneyOfA(db_), moneyOfA(b_)), where);
        QCOMPARE(where + pointsAfterRoad(dump), where);
      }
    }
    qInfo("%d saves committed, %d refused by a rule with its message", saved_, refused_);
    QVERIFY2(saved_ >= 200, qPrintable(QString::number(saved_)));
    // the work did reach every road
    QVERIFY(scalar("select count(*) from sal_hiremaster where ctype = 'R' and money_no <> 0").toInt() > 0);
    QVERIFY(scalar("select count(*) from arp_recedetail").toInt() > 0);
    QVERIFY(!tillTaken_.isEmpty());
    QVERIFY(!topUpsAtB_.isEmpty());
    QVERIFY(refusedAtB_);
    QVERIFY(booksFirst_ > 0);
    QVERIFY(!adjustA_.isEmpty() && !pointsTopUps_.isEmpty());
    // the member work did reach its rows: consumptions, exchanges standing
    // and the imported member's purchases grown by his bills
    QVERIFY(scalar("select count(*) from sal_addmoney where remark = '会员消费'").toInt() > 0);
    qInfo("%d points exchanges, %d deleted as a pair", exchanged_, pairsDeleted_);
    QVERIFY(exchanged_ > 0 && pairsDeleted_ > 0);
    // the second desk did change what the first had shown, on both
    qInfo("refused after a second desk: %d returns, %d sales bills, %d points exchanges", rentalRaces_,
          allotmentRaces_, pointsRaces_);
    QVERIFY(rentalRaces_ > 0 && allotmentRaces_ > 0 && pointsRaces_ > 0);
    QVERIFY(scalar("select count(*) from sal_sellmaster where member_id = 'M4'").toInt() > 0);
    QCOMPARE(text("select carriedbuymoney from bas_member where member_id = 'M4'"), QString("1800.50"));
    // B's sales and its receipts on them came to A
    QVERIFY(scalar("select count(*) from arp_recedetail d join sal_sellmaster m on m.order_no = d.outno "
                   "where m.store_no1 = ? and d.paid <> 0", {QString::fromLatin1(kCodeB)}).toInt() > 0);
  }

  // Money at the edges of what a clerk types: values across each box's
  // range (negative, zero, parts of a fen and of a point, very large)
  // typed into every command that writes money, the commands drawn from
  // the program's own lists where it keeps one (every button of the member
  // window's batch dialog, every kind of 系统数据整理) and the others named
  // here (会员充值 新增, 修改 and 删除 of any row, bill-written ones and
  // cleaned ones included, the till, the rental desk with its fee typed,
  // the points exchange, sales bills and receipts, 充值重算, 较验,
  // 重算客户累计, 重算收款). Each step also runs beside a second desk's
  // transaction that saves a member's money or runs a batch step of the
  // member window (two batch steps at once), held until this desk waits
  // for it; shop B trades too, and the roads between the shops run among
  // the steps, after which each shop's figures equal its own rows and,
  // after the dump, both shops hold the same money. The repairs change
  // nothing. After every step each balance, deposit and top-up
  // points equal the member's rows and none is below 0, nor are his points
  // or any fee, and each client's 往来对帐单 closes at his 尚欠. A refusal
  // says why in Chinese; a server's text or a failure without a word is a
  // fault. The seed is printed; ZANDOR_EDGE_SEED runs another one.
  void edgeValuesKeepMoneyOnItsRows() {
    const unsigned seed = randomWorkSeed("ZANDOR_EDGE_SEED", 1u);
    errors_.clear();
    saved_ = refused_ = 0;
    rng_.seed(seed);
    pointsRng_.seed(seed + 1);
    for (const char* right : {"SAL_ADDMONEY_IN", "SAL_ADDMONEY_MODI", "BAS_MEMBER_MODI"})
      QVERIFY(grantRight(*db_, "01", QString::fromLatin1(right)));
    auto members = std::make_unique<TBas_MemberFrm>();
    members->show();
    members->acRefreshExecute();

    QList<EdgeStep> steps = edgeTopUpSteps();
    steps << edgeBatchSteps(members.get());
    steps << edgeTradeSteps();
    steps << edgeCleanupAndRepairSteps();
    // The steps again, each with a second desk's transaction beside it.
    const auto alone = steps;
    db_->openExtra(QStringLiteral("deskTwo"));
    steps << EdgeStep{QStringLiteral("第二台工作站"), std::function<void()>([&] { edgeBesideADesk(alone, false); })};
    steps << EdgeStep{QStringLiteral("两个批量同时"), std::function<void()>([&] { edgeBesideADesk(alone, true); })};
    steps << edgeShopSteps();
    // B holds A's books, members and clients before it works
    QCOMPARE(tableFileRoad(), QString());

    QMap<QString, int> taken;
    for (int event = 1; event <= 120; ++event) {
      const auto& [name, step] = steps.at(pick(0, int(steps.size()) - 1));
      ui_->clear();
      step();
      ++taken[name];
      const QString where = QStringLiteral("seed %1, step %2 (%3): ").arg(seed).arg(event).arg(name);
      QCOMPARE(where + errors_.join(QLatin1Char('\n')), where);
      QCOMPARE(where + edgeTruth(), where);
    }
    qInfo("%d saves committed, %d refused by a rule with its message, %lld kinds of step of %lld taken", saved_,
          refused_, static_cast<long long>(taken.size()), static_cast<long long>(steps.size()));
    // the work did reach both ways out of a step
    QVERIFY2(saved_ >= 20 && refused_ > 0, qPrintable(QStringLiteral("%1/%2").arg(saved_).arg(refused_)));
  }

  // A bill moved to another client takes a new statement number, and its
  // old one is never handed out again: B still holds the bill under the old
  // number from an earlier file, so a new bill of the first client under it
  // would make A's whole sales file fail at B.
  void aMovedBillsStatementNumberIsNotGivenAgain() {
    auto sell = [&](const QString& client) {
      BillDocument doc(5);
      if (!startDoc(doc, TSAL_SellFrm::LineFields())) return QString();
      doc.setHeaderValue(QStringLiteral("CLIENT_ID"), client);
      for (int b : {2, 5}) doc.appendLine(saleLine(b, b, QStringLiteral("0.785")));
      QString no;
      return saveDoc(doc, &no) ? no : QString();
    };
    // books and clients first, then headers, then lines: each file is
    // whole by itself
    auto toB = [&] {
      QString e;
      for (const QStringList& files : {QStringList{"cbxbas_bookinfo", "cbxbas_client"}, QStringList{"cbxsal_sellmaster"},
                                       QStringList{"cbxsal_selldetail"}})
        if (e.isEmpty()) e = carryFiles(db_, b_, files);
      return e;
    };
    rng_.seed(7);
    const QString first = sell("C1");
    QVERIFY(!first.isEmpty());
    QCOMPARE(toB(), QString());
    const QString yy = QDate::currentDate().toString("yy");
    QCOMPARE(b_->scalar("select accountno from sal_sellmaster where order_no = ?", {first}).toString(),
             "C1." + yy + "0100001");

    BillDocument doc(5);
    QVERIFY(openDoc(doc, first, TSAL_SellFrm::LineFields()));
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("C2"));
    QVERIFY(saveDoc(doc));
    const QString second = sell("C1");
    QVERIFY(!second.isEmpty());
    QCOMPARE(db_->rows("select order_no, client_id, accountno from sal_sellmaster order by order_no"),
             first + "|C2|C2." + yy + "0100001\n" + second + "|C1|C1." + yy + "0100002");
    QCOMPARE(toB(), QString());
    QCOMPARE(b_->scalar("select accountno from sal_sellmaster where order_no = ?", {second}).toString(),
             "C1." + yy + "0100002");
    QCOMPARE(ui_->texts, QStringList());
  }

  // A's top-up and till deduction read at B by file are A's rows: B's
  // 会员充值 refuses to change or delete them (B does not hold the sale
  // that guards the deduction at A, and a change made at B would never
  // reach A), and B's 较验 leaves the deduction to A; the member's money at
  // B stays what the rows say, as at A.
  void otherShopsTopUpsStayWithTheirShop() {
    TopUp t;
    t.memberId = "M2";
    t.balance = dec("1280.40");
    const TopUpResult up = saveTopUp(t, "管理员", "01");
    QVERIFY(up.ok);
    const BalanceSale s = balanceSale("M2", 1, 1, Decimal(1));
    QVERIFY(RetailSaver().save(s.sale, s.pay, s.ctx).ok);
    const QString money = "select memberkeepmoney || '/' || yajin from bas_member where member_id = 'M2'";
    QCOMPARE(db_->scalar(money).toString(), QString("278.40/0.00"));
    QCOMPARE(carryFiles(db_, b_, {"cbxbas_member", "cbxsal_addmoney"}), QString());
    const QString deduction =
        b_->scalar("select order_no from sal_addmoney where member_id = 'M2' and money_keep < 0").toString();
    QVERIFY(!deduction.isEmpty());
    atB([&] {
      const QString refusal = "这条充值单是其他门店的资料，只能在其所属门店修改。";
      for (const QString& no : {deduction, up.orderNo}) {
        QCOMPARE(billOwnedRowRefusal(no), refusal);
        QVERIFY(!deleteTopUp(no, "管理员"));
      }
      TopUp less;
      less.balance = dec("80.40");
      QVERIFY(!modifyTopUp(up.orderNo, less, "管理员").ok);
      const reports::RepairOutcome r = reports::repairDeductionsWithoutBill({deduction});
      QVERIFY(r.ok);
      QCOMPARE(r.changed, 0);
    });
    QCOMPARE(b_->scalar(money).toString(), QString("278.40/0.00"));
    QCOMPARE(ownRows(b_, "B"), QString());
  }

  // The till's balance rows are numbered from their own counter: a sale
  // whose balance falls short writes two (the cash for the shortfall, then
  // the deduction), so the deduction's number is no sale's. 较验 over the
  // listed rows still finds each deduction's sale and gives nothing back.
  // A member's points cross the roads once: the member file brings them
  // and the top-up file read after it does not add them again; a top-up of
  // points taken at B reaches A by the dump and stays at B, and A's 积分清零
  // before it travels to B.
  void memberPointsCrossTheRoadsOnce() {
    TopUp t;
    t.memberId = "M2";
    t.points = dec("1280.50");
    QVERIFY(saveTopUp(t, "管理员", "01").ok);
    const QString points = "select money1 || '/' || buybookmoney || '/' || addmoneypoints from bas_member "
                           "where member_id = 'M2'";
    QCOMPARE(filesToBInOrder({"cbxbas_member", "cbxsal_addmoney"}), QString());
    QCOMPARE(b_->scalar(points).toString(), QString("1280.50/0.00/1280.50"));
    QCOMPARE(filesToBInOrder({"cbxsal_addmoney"}), QString());
    QCOMPARE(b_->scalar(points).toString(), QString("1280.50/0.00/1280.50"));

    atB([&] {
      TopUp more;
      more.memberId = "M2";
      more.points = dec("1500.45");
      QVERIFY(saveTopUp(more, "管理员", "02").ok);
    });
    QVERIFY(masterdata::clearMemberPoints({"M2"}, "管理员"));
    QCOMPARE(db_->scalar(points).toString(), QString("0.00/0.00/1280.50"));
    QCOMPARE(dumpRoad(), QString());
    for (TestDatabase* site : {db_, b_}) QCOMPARE(site->scalar(points).toString(), QString("1500.45/0.00/2780.95"));
  }

  // A return A's till took while the member still held his points there
  // comes to B by file after B's till exchanged those points: the return
  // was decided at A, so B reads it, and the member owes B the points his
  // rows there say, instead of A's sales files being refused at B for good.
  void aReturnTakenAtItsShopReadsWhereThePointsWereSpent() {
    QVERIFY(cashSale("M3", 3, 1, Decimal(1)));
    const QStringList sales{"cbxsal_sellmaster", "cbxsal_selldetail"};
    QCOMPARE(carryFiles(db_, b_, QStringList{"cbxbas_bookinfo", "cbxbas_member"} + sales), QString());
    const QString points = "select money1 from bas_member where member_id = 'M3'";
    QCOMPARE(b_->scalar(points).toString(), price(3));
    atB([&] {
      PointsExchangeContext c;
      c.operatorName = QStringLiteral("管理员");
      c.storeNo = QStringLiteral("02");
      QVERIFY(exchangePoints("M3", ExchangeKind::Typed, dec(price(3)), Decimal(), c).ok);
    });
    QVERIFY(cashSale("M3", 3, -1, Decimal(1)));
    QCOMPARE(db_->scalar(points).toString(), QString("0.00"));
    QCOMPARE(carryFiles(db_, b_, sales), QString());
    QCOMPARE(b_->scalar("select count(*) from sal_sellmaster where member_id = 'M3'").toInt(), 2);
    // (the exchange at B took what bought whole fen: 1,111 of the 1,111.50)
    QCOMPARE(b_->scalar(points).toString(), QString("-1111.00"));
    QCOMPARE(pointsAgainstRows(b_, "B", {}), QString());
  }

  // A top-up A took for one of B's members, deleted at A, is taken back at
  // B by the dump: the member's balance, deposit and points there follow
  // the rows B still holds, though none is left (B's own member row does
  // not come back from A to carry A's figures).
  void aTopUpDeletedAtItsShopLeavesTheOtherShopsMember() {
    QVERIFY(b_->exec("insert into bas_member (member_id, name, allowuse) values ('MB', '赵六', 1)"));
    QCOMPARE(dumpRoad(), QString());
    TopUp t;
    t.memberId = "MB";
    t.balance = dec("1500.40");
    t.deposit = dec("100");
    t.points = dec("1280.50");
    const TopUpResult up = saveTopUp(t, "管理员", "01");
    QVERIFY(up.ok);
    const QString money = "select memberkeepmoney || '/' || yajin || '/' || money1 || '/' || addmoneypoints "
                          "from bas_member where member_id = 'MB'";
    QCOMPARE(dumpRoad(), QString());
    QCOMPARE(b_->scalar(money).toString(), QString("1500.40/100.00/1280.50/1280.50"));
    QVERIFY(deleteTopUp(up.orderNo, "管理员"));
    QCOMPARE(dumpRoad(), QString());
    for (TestDatabase* site : {db_, b_}) QCOMPARE(site->scalar(money).toString(), QString("0.00/0.00/0.00/0.00"));
    QCOMPARE(ownRows(b_, "B"), QString());
  }

  // A's bill to one of B's clients, moved at A to another client, leaves
  // B's client at B by the dump: he owes there what his bills there say.
  void aBillMovedAtItsShopLeavesTheOtherShopsClient() {
    QVERIFY(b_->exec("insert into bas_client (client_no, name, allowuse) values ('CB', '分店书社', 1)"));
    QCOMPARE(dumpRoad(), QString());
    rng_.seed(11);
    BillDocument doc(5);
    QVERIFY(startDoc(doc, TSAL_SellFrm::LineFields()));
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("CB"));
    for (int b : {3, 6}) doc.appendLine(saleLine(b, b, QStringLiteral("0.785")));
    QString no;
    QVERIFY(saveDoc(doc, &no));
    QCOMPARE(dumpRoad(), QString());
    const QString owed = "select ffloat3 || '/' || ffloat4 from bas_client where client_no = 'CB'";
    QCOMPARE(b_->scalar(owed).toString(), db_->scalar(owed).toString());
    QVERIFY(b_->scalar(owed).toString() != QString("0.00/0.00"));
    BillDocument moved(5);
    QVERIFY(openDoc(moved, no, TSAL_SellFrm::LineFields()));
    moved.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("C1"));
    QVERIFY(saveDoc(moved));
    QCOMPARE(dumpRoad(), QString());
    for (TestDatabase* site : {db_, b_}) QCOMPARE(site->scalar(owed).toString(), QString("0.00/0.00"));
    QCOMPARE(ownRows(b_, "B"), QString());
    QCOMPARE(differences(moneyOfA(db_), moneyOfA(b_)), QString());
  }

  // 积分金额重算 (both ways) and 充值重算 run while a till sells to the
  // member from his balance: the batch waits for the till's lock on the
  // member, and the sale it waited for keeps its purchase, points and
  // deduction on him.
  void memberRecalculationsCountTheSaleTheyWaitedFor_data() {
    QTest::addColumn<int>("batch");
    QTest::newRow("积分金额重算 在现有基础上累加") << 0;
    QTest::newRow("积分金额重算 先清0再重算") << 1;
    QTest::newRow("充值重算") << 2;
  }
  void memberRecalculationsCountTheSaleTheyWaitedFor() {
    QFETCH(int, batch);
    TopUp t;
    t.memberId = "M2";
    t.balance = dec("3000.40");
    t.points = dec("1280.50");
    QVERIFY(saveTopUp(t, "管理员", "01").ok);
    // 充值重算 writes only a member whose balance is not his rows'
    if (batch == 2) QVERIFY(db_->exec("update bas_member set memberkeepmoney = memberkeepmoney + 500 where member_id = 'M2'"));
    db_->openExtra("till");
    std::atomic<int> phase{0};
    QFuture<QString> till = tillHoldingTheMember("till", "M2", 4, "01", phase);
    pollUntil([&] { return phase.load() != 0 || till.isFinished(); });
    const bool done = batch == 2 ? reports::recomputeMemberBalances({"M2"}).ok
                                 : masterdata::recalcMemberPoints({"M2"}, batch == 1, "管理员");
    QCOMPARE(till.result(), QString());
    QSqlDatabase::removeDatabase("till_thread");
    QVERIFY(done);
    QVERIFY(scalar("select count(*) from sal_sellmaster where member_id = 'M2'").toInt() == 1);
    QMap<QString, Decimal> adjust;
    if (batch == 1) adjust["M2"] = dec("-1280.50");
    QCOMPARE(pointsAgainstRows(db_, "A", adjust), QString());
    QCOMPARE(ownRows(db_, "A"), QString());
  }

  // A's top-up of one of B's members comes by the dump while B's till
  // sells to him from his balance: the rebuild of his balance waits for
  // the till and counts its deduction. With a sale of the till's book in
  // the dump too: the load holds the members before it writes a row, so
  // it waits for the till, which holds the member before it needs the
  // book; neither is made to lose a deadlock (the till's sale is saved at
  // its first attempt, under its first number), and both end counted.
  void theDumpsRebuildCountsATillSaleItWaitedFor_data() {
    QTest::addColumn<bool>("withSale");
    QTest::newRow("top-ups") << false;
    QTest::newRow("top-ups and a sale of the till's book") << true;
  }
  void theDumpsRebuildCountsATillSaleItWaitedFor() {
    QFETCH(bool, withSale);
    QVERIFY(b_->exec("insert into bas_member (member_id, name, allowuse) values ('MB', '赵六', 1)"));
    QCOMPARE(dumpRoad(), QString());
    atB([&] {
      TopUp t;
      t.memberId = "MB";
      t.balance = dec("3000.40");
      QVERIFY(saveTopUp(t, "管理员", "02").ok);
    });
    TopUp t;
    t.memberId = "MB";
    t.balance = dec("1200.60");
    QVERIFY(saveTopUp(t, "管理员", "01").ok);
    if (withSale) {
      RetailSaver a(db_->db());
      a.showMessages = false;
      BalanceSale s = balanceSale("M2", 7, 1, dec("0.9"));
      s.pay.useBalance = false;
      s.ctx.paysAllFromBalance = false;
      QVERIFY(a.save(s.sale, s.pay, s.ctx).ok);
    }
    const QString tables = withSale ? "('SAL_ADDMONEY', 'SAL_SELLMASTER', 'SAL_SELLDETAIL')" : "('SAL_ADDMONEY')";
    for (TestDatabase* site : {db_, b_})
      QVERIFY(site->exec("update sys_tablede set sts = case when tabname in " + tables + " then '1' else '0' end"));
    const QDateTime from = QDateTime::currentDateTime().addDays(-30), to = QDateTime::currentDateTime().addSecs(5);
    admin::DataDump out(db_->db(), dump_->db());
    QVERIFY(out.clearDump().ok);
    QVERIFY(out.transfer(admin::DumpDirection::Out, from, to).ok);

    b_->openExtra("tillB");
    std::atomic<int> phase{0};
    QFuture<QString> till = tillHoldingTheMember("tillB", "MB", 7, "02", phase);
    pollUntil([&] { return phase.load() != 0 || till.isFinished(); });
    const admin::DumpResult in = admin::DataDump(b_->db(), dump_->db()).transfer(admin::DumpDirection::In, from, to);
    QCOMPARE(till.result(), QString());
    QSqlDatabase::removeDatabase("tillB_thread");
    QVERIFY2(in.ok, qPrintable(in.error));
    QCOMPARE(b_->rows("select order_no from sal_sellmaster where order_no like 'LRACE%'"), QString("LRACE1"));
    QCOMPARE(b_->scalar("select count(*) from sal_addmoney where member_id = 'MB' and money_keep < 0").toInt(), 1);
    if (withSale) QCOMPARE(b_->scalar("select count(*) from sal_selldetail where book_id = 7").toInt(), 2);
    QCOMPARE(ownRows(b_, "B"), QString());
  }

  // 重算客户累计 while a sales bill of the client is saved at another desk:
  // the recalculation holds the client before it reads his bills, so it
  // counts the bill it waited for instead of writing over its share.
  void clientRecalculationCountsTheBillItWaitedFor() {
    BillDocument doc(5);
    QVERIFY(startDoc(doc, TSAL_SellFrm::LineFields()));
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("C1"));
    doc.appendLine(saleLine(2, 3, QStringLiteral("0.785")));
    db_->openExtra("deskTwo");
    OtherDesk desk;
    const BillContext ctx = ctx_;
    desk.start("deskTwo", backendPid(), [&doc, ctx](QSqlDatabase c) {
      BillSaver saver(doc, ctx, c);
      drawNumbersOn(saver, c);
      return saver.save();
    });
    desk.waitHolding();
    QVERIFY(masterdata::recalcClientTotals({"C1"}));
    QVERIFY(desk.finish());
    QCOMPARE(text("select ffloat3 || '/' || ffloat4 from bas_client where client_no = 'C1'"),
             QString("2530.45/2530.45"));
  }

  // A database made before the top-up part of the points has it filled
  // from its top-ups when upgraded, once; the points and the exchange's
  // marks stay as they were.
  void anUpgradeFillsTheTopUpPartOnce() {
    TopUp t;
    t.memberId = "M1";
    t.points = dec("1640.25");
    QVERIFY(saveTopUp(t, "管理员", "01").ok);
    // (a row of negative points come from elsewhere: 会员充值 saves none
    // beyond what the member holds)
    QVERIFY(db_->exec("select set_config('zandor.receiving', 'on', false)"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, ffloat1) values ('P3', 'M3', -120.10)"));
    QVERIFY(db_->exec("select set_config('zandor.receiving', '', false)"));
    QVERIFY(masterdata::clearMemberPoints({"M1"}, "管理员"));
    QVERIFY(db_->exec("alter table bas_member drop column addmoneypoints"));
    // (marked sent, as the exchange marks)
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("update bas_member set tranflag = '1'"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', '', false)"));
    const QString members = "select member_id, money1::text, addmoneypoints::text, tranflag from bas_member order by 1";
    for (int run = 0; run < 2; ++run) {
      const admin::UpgradeResult r = admin::RunUpgrade({}, db_->db());
      QVERIFY2(r.ok, qPrintable(r.message()));
      QCOMPARE(db_->rows(members), QString("M1|0.00|1640.25|1\nM2|0.00|0.00|1\nM3|-120.10|-120.10|1"));
    }
  }

  // 系统数据整理, and 系统初始化 keeping the partners, delete the retail and
  // sales bills while their members and clients stay: what the bills put on
  // the accounts is carried, so 积分金额重算, 重算客户累计 and the dump's
  // rebuild keep every figure here, and 较验 gives back no balance payment of a
  // sale deleted on purpose.
  void aCleanupLeavesTheAccountsTheirFigures_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("零售 and 销售 by date") << 0;
    QTest::newRow("按时间一键删除") << 1;
    QTest::newRow("系统初始化 keeping partners") << 2;
  }
  void aCleanupLeavesTheAccountsTheirFigures() {
    QFETCH(int, how);
    QVERIFY(!topUpAndPayFromBalance().isEmpty());
    BillDocument doc(5);
    QVERIFY(startDoc(doc, TSAL_SellFrm::LineFields()));
    doc.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("C1"));
    doc.appendLine(saleLine(2, 3, QStringLiteral("0.785")));
    QVERIFY(saveDoc(doc));
    const QString figures = "select (select money1 || '/' || buybookmoney || '/' || memberkeepmoney from bas_member "
                            "where member_id = 'M2') || ' ' || (select ffloat3 || '/' || ffloat4 from bas_client "
                            "where client_no = 'C1')";
    const QString before = text(figures);
    QCOMPARE(before, QString("2000.70/2000.70/1035.20 2530.45/2530.45"));
    const QDate today = scalar("select current_date").toDate();
    if (how == 2) {
      QVERIFY(runSystemInitialisation(*ui_, false, false));
      QCOMPARE(text("select carriedturnover || '/' || carriedowed from bas_client where client_no = 'C1'"),
               QString("2530.45/2530.45"));
    } else if (how == 1) {
      const admin::CleanupResult r = admin::DeleteCleanupAll(today, today);
      QVERIFY2(r.ok, qPrintable(r.message));
    } else {
      for (int k = 0; k < admin::cleanupKinds().size(); ++k)
        if (admin::cleanupKinds().at(k).caption == "零售" || admin::cleanupKinds().at(k).caption == "销售") {
          admin::CleanupFilter f;
          f.from = f.to = today;
          const admin::CleanupResult r = admin::DeleteCleanup(k, f);
          QVERIFY2(r.ok, qPrintable(r.message));
        }
    }
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(text(figures), before);
    QVERIFY(masterdata::recalcMemberPoints({"M2"}, false, "管理员"));
    QVERIFY(masterdata::recalcClientTotals({"C1"}));
    QCOMPARE(text(figures), before);
    QStringList rows;
    QSqlQuery q(db_->db());
    QVERIFY(q.exec("select order_no from sal_addmoney where member_id = 'M2' and money_keep < 0"));
    while (q.next()) rows << q.value(0).toString();
    QCOMPARE(rows.size(), 1);
    const reports::RepairOutcome r = reports::repairDeductionsWithoutBill(rows);
    QVERIFY(r.ok);
    QCOMPARE(r.changed, 0);
    QCOMPARE(text(figures), before);
    // the dump out and in at B and back: each rebuild lands on them; B
    // never got the bills, and what A carries stays at A, so B shows what
    // its own rows hold (the top-up and the balance payment)
    QCOMPARE(dumpRoad(), QString());
    QCOMPARE(text(figures), before);
    QCOMPARE(b_->scalar(figures).toString(), QString("0.00/0.00/1035.20 0.00/0.00"));
    // the deduction came back from B still marked as paid for a deleted sale
    const reports::RepairOutcome back = reports::repairDeductionsWithoutBill(rows);
    QVERIFY(back.ok);
    QCOMPARE(back.changed, 0);
    QCOMPARE(text(figures), before);
    QCOMPARE(ownRows(db_, "A"), QString());
    QCOMPARE(ownRows(b_, "B"), QString());
  }

  // The till's balance payment of a sale a cleanup deleted stays as the
  // member paid it: 会员充值 (its window, its save, its deletion) and a
  // statement of its own are refused, so no road gives the money back
  // with no sale behind it, and so is a statement that takes the cleanup's
  // mark off (较验 would then give the money back); 充值重算 and 较验 then
  // change nothing.
  void aCleanedSalesDeductionStaysTheTills_data() {
    QTest::addColumn<int>("road");
    QTest::newRow("会员充值 修改") << 0;
    QTest::newRow("会员充值 删除") << 1;
    QTest::newRow("a save of the changed row") << 2;
    QTest::newRow("its deletion") << 3;
    QTest::newRow("a statement zeroes it") << 4;
    QTest::newRow("a statement deletes it") << 5;
    QTest::newRow("a statement takes its mark off") << 6;
  }
  void aCleanedSalesDeductionStaysTheTills() {
    QFETCH(int, road);
    const QString sale = topUpAndPayFromBalance();
    QVERIFY(!sale.isEmpty());
    const QDate today = scalar("select current_date").toDate();
    const admin::CleanupResult c = admin::DeleteCleanupAll(today, today);
    QVERIFY2(c.ok, qPrintable(c.message));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    const QString no = text("select order_no from sal_addmoney where fstr1 = ?", {sale});
    QVERIFY(!no.isEmpty());
    const QString money = "select memberkeepmoney || ' ' || (select string_agg(money_keep::text, '/' order by order_no) "
                          "from sal_addmoney where member_id = 'M2') from bas_member where member_id = 'M2'";
    const QString before = text(money);
    QCOMPARE(before, QString("1035.20 3000.40/-2000.70/35.50"));
    ui_->clear();
    switch (road) {
      case 0: {
        TSAL_AddMoneyFrm w;
        w.OpenList("order_no = ?", {no});
        QCOMPARE(w.CurrentOrderNo(), no);
        QVERIFY(!w.acModifyExecute());
        QVERIFY(!w.editing());
        QCOMPARE(ui_->last(), tillDeductionRefusal(sale));
        break;
      }
      case 1: {
        TSAL_AddMoneyFrm w;
        w.OpenList("order_no = ?", {no});
        ui_->pushButton(BtnYes);
        QVERIFY(!w.acDeleteExecute());
        QCOMPARE(ui_->last(), tillDeductionRefusal(sale));
        break;
      }
      case 2: {
        TopUp zero;
        zero.memberId = "M2";
        zero.remark = "零售减余额";
        QVERIFY(!modifyTopUp(no, zero, "管理员").ok);
        QCOMPARE(ui_->last(), tillDeductionRefusal(sale));
        break;
      }
      case 3:
        QVERIFY(!deleteTopUp(no, "管理员"));
        QCOMPARE(ui_->last(), tillDeductionRefusal(sale));
        break;
      case 4:
        QVERIFY(!db_->exec("update sal_addmoney set money_keep = 0 where order_no = ?", {no}));
        break;
      case 6:
        QVERIFY(!db_->exec("update sal_addmoney set sts = null where order_no = ?", {no}));
        break;
      default:
        QVERIFY(!db_->exec("delete from sal_addmoney where order_no = ?", {no}));
    }
    QCOMPARE(text(money), before);
    const reports::RepairOutcome again = reports::recomputeMemberBalances({"M2"});
    QVERIFY(again.ok);
    QCOMPARE(again.changed, 0);
    const reports::RepairOutcome check = reports::repairDeductionsWithoutBill({no});
    QVERIFY(check.ok);
    QCOMPARE(check.changed, 0);
    QCOMPARE(text(money), before);
  }

  // A return's fee taken from the balance stays as the member paid it once
  // a cleanup of 还书 (or 系统初始化 keeping the members) deleted the
  // return: 会员充值 refuses to change it, and so does a statement; the row
  // is marked cleaned. Changed to 0 it gave the member the fee back.
  void aCleanedReturnsFeeStaysPaid_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("还书") << 0;
    QTest::newRow("按时间一键删除") << 1;
    QTest::newRow("系统初始化 keeping partners") << 2;
  }
  void aCleanedReturnsFeeStaysPaid() {
    QFETCH(int, how);
    for (const char* right : {"SAL_ADDMONEY_IN", "SAL_ADDMONEY_MODI"})
      QVERIFY(grantRight(*db_, "01", QString::fromLatin1(right)));
    BillDocument rental(8);
    QVERIFY(startDoc(rental, rentalLineFields(), 1));
    rental.setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
    rental.setHeaderValue(QStringLiteral("MEMBER_ID"), QStringLiteral("M1"));
    rental.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("M1"));
    rental.setHeaderValue(QStringLiteral("ORDER_DATE"), QDateTime::currentDateTime().addDays(-9));
    rental.setHeaderValue(QStringLiteral("MONEY_NO"), QStringLiteral("0"));
    rental.appendLine(saleLine(2, 1, QStringLiteral("1")));
    QString rentalNo;
    QVERIFY(saveDoc(rental, &rentalNo));
    BillDocument ret(9);
    QVERIFY(startDoc(ret, returnLineFields(), 1));
    applyReturnStart(ret, rentalNo, loadRentalForReturn(rentalNo, QDateTime::currentDateTime()));
    QString retNo;
    QVERIFY(saveDoc(ret, &retNo));
    const QString key = text("select zandor_hire_fee_key(?)", {retNo});
    const QString money = "select memberkeepmoney || ' ' || (select money_keep || '/' || coalesce(sts, '-') "
                          "from sal_addmoney where order_no = ?) from bas_member where member_id = 'M1'";
    const QString fee = text("select money_ss from sal_hiremaster where order_no = ?", {retNo});
    QVERIFY(dec(fee) > Decimal());
    const QDate today = scalar("select current_date").toDate();
    if (how == 2) {
      QVERIFY(runSystemInitialisation(*ui_, false, false));
    } else if (how == 1) {
      const admin::CleanupResult r = admin::DeleteCleanupAll(today, today);
      QVERIFY2(r.ok, qPrintable(r.message));
    } else {
      for (int k = 0; k < admin::cleanupKinds().size(); ++k)
        if (admin::cleanupKinds().at(k).caption == "还书") {
          admin::CleanupFilter f;
          f.from = f.to = today;
          const admin::CleanupResult r = admin::DeleteCleanup(k, f);
          QVERIFY2(r.ok, qPrintable(r.message));
        }
    }
    QCOMPARE(scalar("select count(*) from sal_hiremaster where order_no = ?", {retNo}).toInt(), 0);
    const QString paid = (dec("2000") - dec(fee)).toString(2) + " " + (Decimal() - dec(fee)).toString(2) + "/1";
    QCOMPARE(text(money, {key}), paid);
    ui_->clear();
    TSAL_AddMoneyFrm w;
    w.OpenList("order_no = ?", {key});
    QCOMPARE(w.CurrentOrderNo(), key);
    QVERIFY(!w.acModifyExecute());
    QVERIFY(!w.editing());
    ui_->pushButton(BtnYes);
    QVERIFY(!w.acDeleteExecute());
    QCOMPARE(ui_->texts, QStringList(2, cleanedFeeRowRefusal(retNo)));
    TopUp zero;
    zero.memberId = "M1";
    zero.remark = "还书单租金";
    QVERIFY(!modifyTopUp(key, zero, "管理员").ok);
    QVERIFY(!db_->exec("update sal_addmoney set money_keep = 0 where order_no = ?", {key}));
    QVERIFY(!db_->exec("delete from sal_addmoney where order_no = ?", {key}));
    QCOMPARE(text(money, {key}), paid);
    const reports::RepairOutcome again = reports::recomputeMemberBalances({"M1"});
    QVERIFY(again.ok);
    QCOMPARE(again.changed, 0);
  }

  // 系统初始化 of the partners takes the members' top-ups with them: a
  // member given a deleted member's id later starts with nothing, and 充值重算
  // finds nothing of the old member's to give him.
  void aNewMemberUnderAnInitialisedIdStartsWithNothing() {
    TopUp t;
    t.memberId = "M2";
    t.balance = dec("100");
    t.points = dec("20");
    QVERIFY(saveTopUp(t, "管理员", "01").ok);
    QVERIFY(runSystemInitialisation(*ui_, false, true));
    QCOMPARE(scalar("select count(*) from bas_member").toInt(), 0);
    QVERIFY(db_->exec("insert into bas_member (member_id, name, allowuse) values ('M2', '赵六', 1)"));
    const reports::RepairOutcome r = reports::recomputeMemberBalances({"M2"});
    QVERIFY(r.ok);
    QCOMPARE(r.changed, 0);
    QVERIFY(masterdata::recalcMemberPoints({"M2"}, true, "管理员"));
    QCOMPARE(text("select memberkeepmoney || '/' || yajin || '/' || money1 from bas_member where member_id = 'M2'"),
             QString("0.00/0.00/0.00"));
    QCOMPARE(ownRows(db_, "A"), QString());
  }

  // A return taken at A reaches B by table files, its lines' file read
  // before its headers' or after: either way the copy is back at B and the
  // deposit handed back once, so B's desk cannot hand it over again. A
  // deposit A raised after B read the rental (a file adds rows, it never
  // changes B's copy) was handed over at A: B reads the return all the
  // same, settled on the rental B holds, rather than refusing A's file.
  void aReturnReadByFileInEitherOrder_data() {
    QTest::addColumn<bool>("linesFirst");
    QTest::addColumn<bool>("raised");
    QTest::newRow("headers, then lines") << false << false;
    QTest::newRow("lines, then headers") << true << false;
    QTest::newRow("deposit raised at A, headers first") << false << true;
    QTest::newRow("deposit raised at A, lines first") << true << true;
  }
  void aReturnReadByFileInEitherOrder() {
    QFETCH(bool, linesFirst);
    QFETCH(bool, raised);
    BillDocument rental(8);
    QVERIFY(startDoc(rental, rentalLineFields()));
    rental.setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("L"));
    rental.setHeaderValue(QStringLiteral("MEMBER_ID"), QStringLiteral("M3"));
    rental.setHeaderValue(QStringLiteral("CLIENT_ID"), QStringLiteral("M3"));
    rental.setHeaderValue(QStringLiteral("MONEY_NO"), QStringLiteral("50"));
    rental.setHeaderValue(QStringLiteral("POS_PAY"), QStringLiteral("50"));
    BillRecord line;
    line.setValue(QStringLiteral("BOOK_ID"), 4);
    line.setValue(QStringLiteral("NUMBER"), 1);
    line.setValue(QStringLiteral("PRICE"), price(4));
    line.setValue(QStringLiteral("DISCOUNT"), QStringLiteral("1"));
    rental.appendLine(line);
    QString rentalNo;
    QVERIFY(saveDoc(rental, &rentalNo));
    const QStringList hire{"cbxsal_hiremaster", "cbxsal_hiredetail"};
    QCOMPARE(carryFiles(db_, b_, QStringList{"cbxbas_bookinfo", "cbxbas_member"} + hire), QString());
    if (raised) {
      BillDocument more(8);
      QVERIFY(openDoc(more, rentalNo, rentalLineFields()));
      more.setHeaderValue(QStringLiteral("MONEY_NO"), QStringLiteral("80"));
      QVERIFY(saveDoc(more));
    }
    BillDocument back(9);
    QVERIFY(startDoc(back, returnLineFields()));
    const ReturnStart start = loadRentalForReturn(rentalNo, QDateTime::currentDateTime());
    QCOMPARE(start.message, QString());
    fillReturn(back, rentalNo, start);
    payFeeInCash(back);
    QString returnNo;
    QVERIFY(saveDoc(back, &returnNo));
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {returnNo}), QString(raised ? "80.00" : "50.00"));
    for (const QString& box : linesFirst ? QStringList{hire.at(1), hire.at(0)} : hire)
      QCOMPARE(carryFiles(db_, b_, {box}), QString());
    const QString state = "select (select string_agg(coalesce(sts, '0'), ',') from sal_hiredetail where order_no = ?) "
                          "|| ' ' || (select money_no from sal_hiremaster where order_no = ?)";
    QCOMPARE(b_->scalar(state, {rentalNo, returnNo}).toString(), QString("1 50.00"));
    atB([&] { QVERIFY(!loadRentalForReturn(rentalNo, QDateTime::currentDateTime()).message.isEmpty()); });
  }

  // Points exchanged for money stay spent through 积分金额重算 先清0再重算:
  // the points start again from the purchases, less what rows took off
  // (the exchange, a negative 积分手工充值); the points a top-up gave are
  // dropped with the rest. Otherwise the same points buy money twice.
  void spentPointsStaySpentThroughARecalculationFromZero() {
    QVERIFY(cashSale("M3", 3, 1, Decimal(1)));
    TopUp given;
    given.memberId = "M3";
    given.points = dec("200");
    QVERIFY(saveTopUp(given, "管理员", "01").ok);
    TopUp taken;
    taken.memberId = "M3";
    taken.points = dec("-11.50");
    QVERIFY(saveTopUp(taken, "管理员", "01").ok);
    PointsExchangeContext c;
    c.operatorName = QStringLiteral("管理员");
    c.storeNo = QStringLiteral("01");
    c.showMessages = false;
    QVERIFY(exchangePoints("M3", ExchangeKind::Typed, dec("1100"), Decimal(), c).ok);
    const QString points = "select money1 || '/' || buybookmoney from bas_member where member_id = 'M3'";
    QCOMPARE(text(points), QString("200.00/1111.50"));
    QVERIFY(masterdata::recalcMemberPoints({"M3"}, true, "管理员"));
    QCOMPARE(text(points), QString("0.00/1111.50"));
    const PointsExchange again = exchangePoints("M3", ExchangeKind::Typed, dec("100"), Decimal(), c);
    QVERIFY(!again.ok);
    QCOMPARE(again.message, QString("会员积分不足兑换,请重新输入!"));
  }

  // A's cleanup of retail bills B already holds: the cleanup tells no road,
  // so B keeps its copy of the bills whichever road brought them, and the
  // member's purchase is counted once at B, by the bill.
  void aCleanupAfterItsBillsReachedTheOtherShop_data() {
    QTest::addColumn<bool>("dump");
    QTest::addColumn<bool>("filesFirst");  // the bills reached B by table files, the dump came after the cleanup
    QTest::newRow("data dump") << true << false;
    QTest::newRow("table files") << false << false;
    QTest::newRow("table files, then the dump") << true << true;
  }
  void aCleanupAfterItsBillsReachedTheOtherShop() {
    QFETCH(bool, dump);
    QFETCH(bool, filesFirst);
    QVERIFY(cashSale("M3", 3, 2, dec("0.9")));
    auto files = [&] {
      return carryFiles(db_, b_, {"cbxbas_bookinfo", "cbxbas_member", "cbxsal_sellmaster", "cbxsal_selldetail"});
    };
    auto road = [&] { return dump ? dumpRoad() : files(); };
    QCOMPARE(filesFirst ? files() : road(), QString());
    const QString bought = "select money1 || '/' || buybookmoney from bas_member where member_id = 'M3'";
    const QString before = text(bought);
    QCOMPARE(before, QString("2000.70/2000.70"));
    QCOMPARE(b_->scalar(bought).toString(), before);
    const QDate today = scalar("select current_date").toDate();
    const admin::CleanupResult r = admin::DeleteCleanupAll(today, today);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    // the member changes at A afterwards, so his row travels again
    TopUp t;
    t.memberId = "M3";
    t.balance = dec("10");
    QVERIFY(saveTopUp(t, "管理员", "01").ok);
    QCOMPARE(road(), QString());
    QCOMPARE(text(bought), before);
    // B keeps its copy of the bill whichever road brought it, and A's
    // carried part stays at A (it was 0.00 after a dump that took B's copy
    // away, 4001.40 where table files had brought the copy)
    QCOMPARE(b_->scalar("select count(*) from sal_sellmaster").toInt(), 1);
    QCOMPARE(b_->scalar("select carriedbuymoney from bas_member where member_id = 'M3'").toString(), QString("0.00"));
    QCOMPARE(b_->scalar(bought).toString(), before);
    QVERIFY(masterdata::recalcMemberPoints({"M3"}, false, "管理员"));
    atB([&] { QVERIFY(masterdata::recalcMemberPoints({"M3"}, false, "管理员")); });
    QCOMPARE(text(bought), before);
    QCOMPARE(b_->scalar(bought).toString(), before);
  }

  void checkFindsTheSaleOfEveryTillDeduction() {
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M2'"), QString("35.50"));
    for (int i = 0; i < 3; ++i) {
      RetailSale sale;
      sale.memberId = "M2";
      RetailLine l;
      l.bookId = 1 + i;
      l.price = dec(price(1 + i));
      l.bookName = "书";
      sale.lines << l;
      RetailPayment pay;
      pay.due = pay.tendered = pay.received = sale.sumS().rounded(2);
      pay.useBalance = true;
      pay.agreedShortfall =
          balanceShortfall(dec(text("select memberkeepmoney from bas_member where member_id = 'M2'")), pay.received);
      RetailSaveContext c;
      c.operatorId = "01";
      c.operatorName = "管理员";
      c.storeNo = "01";
      c.posNo = "1";
      QVERIFY(RetailSaver().save(sale, pay, c).ok);
    }
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M2'"), QString("0.00"));
    QStringList rows;
    QSqlQuery q(db_->db());
    QVERIFY(q.exec("select order_no from sal_addmoney where member_id = 'M2' and money_keep < 0"));
    while (q.next()) rows << q.value(0).toString();
    QCOMPARE(rows.size(), 3);
    // the numbers really part ways: a deduction without a sale of its number
    QVERIFY(scalar("select count(*) from sal_addmoney a where a.money_keep < 0 and a.member_id = 'M2' and not exists "
                   "(select 1 from sal_sellmaster s where s.order_no = a.order_no)").toInt() > 0);
    const reports::RepairOutcome r = reports::repairDeductionsWithoutBill(rows);
    QVERIFY(r.ok);
    QCOMPARE(r.changed, 0);
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M2'"), QString("0.00"));
    // a deduction whose sale is gone is still given back
    const QString lost = text("select fstr1 from sal_addmoney where order_no = ?", {rows.last()});
    QVERIFY(db_->exec("delete from sal_selldetail where order_no = ?", {lost}));
    QVERIFY(db_->exec("delete from sal_sellmaster where order_no = ?", {lost}));
    const reports::RepairOutcome again = reports::repairDeductionsWithoutBill(rows);
    QVERIFY(again.ok);
    QCOMPARE(again.changed, 1);
    QCOMPARE(text("select money_keep from sal_addmoney where order_no = ?", {rows.last()}), QString("0.00"));
  }
};

QTEST_MAIN(TstMoneyTruth)
#include "tst_moneytruth.moc"
