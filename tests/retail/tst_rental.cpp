#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>
#include <atomic>
#include <optional>
#include <QtTest>

#include "app/MainFrm.h"
#include "app/Startup.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillPrinting.h"
#include "documents/BillSaver.h"
#include "platform/report/ReportEngine.h"
#include "foundation/Query.h"
#include "reports/SettlementReports.h"
#include "retail/HireRules.h"
#include "foundation/FormRegistry.h"
#include "foundation/PartyPickers.h"
#include "retail/PubFindHire.h"
#include "retail/RetailForms.h"
#include "retail/SAL_HireFrm.h"
#include "retail/SAL_HireReFrm.h"
#include "retail/SAL_AddMoneyFrm.h"
#include "masterdata/BookRules.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/LoginFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::retail;
using namespace zandor::test;

namespace {
Decimal dec(const char* s) { return Decimal::fromString(QString::fromLatin1(s)); }

// Books 1 (12.50, one a day after the first day), 2 (20.00, 3.8 for three
// days then 5 % of the price a day) and 3 (30.00, 2 for a week then 0.5 a
// day); member M1 (password "123", no discount) with a top-up of 100, and
// member M5 (no password) whose balance is 3, less than a fee of 5.80.
bool prepareRentalFixture(const TestDatabase& db) {
  return prepareBillFixture(db) &&
         db.exec("update bas_bookinfo set fint1 = 1, ffloat1 = 1, ffloat2 = 0, ffloat3 = 1 where book_id = 1") &&
         db.exec("update bas_bookinfo set price = 20, fint1 = 3, ffloat1 = 3.8, ffloat2 = 0.05 where book_id = 2") &&
         db.exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, fint1, ffloat1, ffloat3, "
                 "store_no) values (3, '9787333333333', '红楼梦', '人文', 30, 7, 2, 0.5, '01')") &&
         db.exec("insert into bas_member (member_id, name, pass, allowuse) "
                 "values ('M1', '张三', crypt('123', gen_salt('bf')), 1), ('M5', '钱七', null, 1)") &&
         db.exec("insert into sal_addmoney (order_no, member_id, money_keep) values ('CZ1', 'M1', 100)") &&
         db.exec("insert into sal_addmoney (order_no, member_id, money_keep, order_date) "
                 "values ('CZ5', 'M5', 3, '2020-01-02 10:00')");
}

BillRecord rentalLine(int bookId, const char* price) {
  BillRecord r;
  r.setValue("BOOK_ID", bookId);
  r.setValue("NUMBER", 1);
  r.setValue("PRICE", QString::fromLatin1(price));
  r.setValue("DISCOUNT", "1");
  return r;
}

// A new rental in `doc` (started on the main connection).
bool startRental(BillDocument& doc, const QString& member, const QList<BillRecord>& lines, const char* deposit) {
  doc.setStoredLineFields(rentalLineFields());
  BillLoader loader(doc, testContext());
  if (!loader.startNew(1)) return false;
  doc.setHeaderValue("CTYPE", "L");
  doc.setHeaderValue("MEMBER_ID", member);
  doc.setHeaderValue("CLIENT_ID", member);
  doc.setHeaderValue("MONEY_NO", QString::fromLatin1(deposit));
  doc.setHeaderValue("POS_PAY", QString::fromLatin1(deposit));
  for (const auto& l : lines) doc.appendLine(l);
  return true;
}

QString saveRental(const QString& member, const QList<BillRecord>& lines, const char* deposit) {
  BillDocument doc(8);
  if (!startRental(doc, member, lines, deposit)) return {};
  BillSaver saver(doc, testContext());
  return saver.save() ? saver.savedBillNo() : QString();
}

// A new return in `doc` of the copies of `rental` still out, less the books
// in `keep`, with the deposit the return desk proposes.
bool startReturn(BillDocument& doc, const QString& rental, const QList<long long>& keep = {}) {
  doc.setStoredLineFields(returnLineFields());
  BillLoader loader(doc, testContext());
  if (!loader.startNew(1)) return false;
  ReturnStart s = loadRentalForReturn(rental, QDateTime::currentDateTime());
  if (!s.message.isEmpty()) return false;
  s.lines.removeIf([&](const ReturnLine& l) { return keep.contains(l.bookId); });
  applyReturnStart(doc, rental, s);
  doc.setHeaderValue("MONEY_NO", proposedReturnDeposit(rental, doc.lineCount()).toVariant());
  return true;
}

QString saveReturn(const QString& rental, const QList<long long>& keep = {}) {
  BillDocument doc(9);
  if (!startReturn(doc, rental, keep)) return {};
  BillSaver saver(doc, testContext());
  return saver.save() ? saver.savedBillNo() : QString();
}

// `no`, opened in `doc` and started in 修改 as a window would.
bool openForModify(BillDocument& doc, const QString& no, const QStringList& lineFields) {
  doc.setStoredLineFields(lineFields);
  BillLoader loader(doc, testContext());
  if (!loader.open(no)) return false;
  doc.beginModify(loader.maxSeqNo(no));
  return true;
}

// Another desk: saves `doc` (made ready here) through the saver on its own
// connection `conn` in another thread; the bill's number, or empty. With
// `holdFor` (a backend pid) the desk saves inside a transaction of its own
// that it keeps open, holding its locks, until that backend waits for it;
// `saved` turns true once the save ran.
QFuture<QString> saveAtOtherDesk(BillDocument* doc, const QString& conn, int holdFor = 0,
                                 std::atomic<bool>* saved = nullptr) {
  const BillContext ctx = testContext();
  return QtConcurrent::run([doc, ctx, conn, holdFor, saved] {
    QString no;
    {
      // a connection belongs to the thread that uses it
      QSqlDatabase c = QSqlDatabase::cloneDatabase(conn, conn + "_thread");
      if (c.open()) {
        std::optional<zandor::db::Transaction> held;
        if (holdFor != 0) held.emplace(c);
        BillSaver saver(*doc, ctx, c);
        saver.drawBillNo = [c](const QString& table, const QString& types) {
          QSqlQuery n(c);
          n.prepare("select spbillno('01', ?, ?, to_char(current_date, 'YYYYMM'))");
          n.addBindValue(table);
          n.addBindValue(types);
          return n.exec() && n.next() ? n.value(0).toString() : QString();
        };
        bool ok = saver.save();
        if (saved) *saved = true;
        QSqlQuery w(c);
        if (ok && holdFor != 0) pollUntil([&] {
          w.prepare("select cardinality(pg_blocking_pids(?)) > 0");
          w.addBindValue(holdFor);
          return w.exec() && w.next() && w.value(0).toBool();
        });
        if (held) ok = ok && held->commit();
        if (ok) no = saver.savedBillNo();
      }
    }
    QSqlDatabase::removeDatabase(conn + "_thread");
    return no;
  });
}
}  // namespace

class TstRental : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  ScriptedResponder* ui_ = nullptr;
  QTemporaryDir home_;

  QVariant scalar(const QString& sql, const QVariantList& p = {}) const { return db_->scalar(sql, p); }
  QString text(const QString& sql, const QVariantList& p = {}) const { return scalar(sql, p).toString(); }
  // A fee typed over in the return's grid, line `row`.
  static void typeFee(TSAL_HireReFrm& w, int row, const QString& fee) {
    for (int c = 0; c < w.Document()->columns().size(); ++c)
      if (w.Document()->columns().at(c).field == "MONEY_SS") w.Document()->setData(w.Document()->index(row, c), fee);
  }
  // True once another desk waits for a lock this desk holds; false when it
  // finished without waiting.
  template <class T>
  bool otherDeskWaits(const QFuture<T>& f) const {
    bool waits = false;
    pollUntil([&] {
      waits = scalar("select count(*) from pg_locks l where not l.granted "
                     "and pg_backend_pid() = any(pg_blocking_pids(l.pid))")
                  .toInt() > 0;
      return waits || f.isFinished();
    });
    return waits;
  }
  // This desk saves with `saveHere` inside its transaction; the other desk
  // saves `other` on connection `conn` meanwhile and waits for this desk's
  // commit. `otherNo`: the other desk's bill number, empty when refused.
  void overlappingSaves(const std::function<bool()>& saveHere, BillDocument* other, const QString& conn,
                        QString* otherNo) {
    zandor::db::Transaction t;
    QVERIFY(saveHere());
    QFuture<QString> f = saveAtOtherDesk(other, conn);
    QVERIFY(otherDeskWaits(f));
    QVERIFY(t.commit());
    *otherNo = f.result();
  }
  void backdate(const QString& rental, int days) {
    QVERIFY(db_->exec("update sal_hiremaster set order_date = getdate() - make_interval(days => ?) where order_no = ?",
                      {days, rental}));
  }

 private Q_SLOTS:
  void init() {
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareRentalFixture(*db_));
    for (const char* right : {"SAL_HIRE_IN", "SAL_HIRE_MODI", "SAL_HIRERE_IN", "SAL_HIRERE_MODI", "SALHIRE_FIND"})
      QVERIFY(grantRight(*db_, "01", QString::fromLatin1(right)));
    logInAdmin();
    AppState().AppPath = home_.path() + "/";
    ui_ = new ScriptedResponder;
  }
  void initTestCase() {
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    registerAppForms();
    registerRetailForms();
  }
  void cleanup() {
    delete ui_;
    delete db_;
  }

  void days_data() {
    QTest::addColumn<QDateTime>("rented");
    QTest::addColumn<QDateTime>("returned");
    QTest::addColumn<int>("days");
    const QDate d(2026, 5, 10);
    QTest::newRow("same day") << QDateTime(d, QTime(8, 0)) << QDateTime(d, QTime(21, 0)) << 1;
    QTest::newRow("lent at midnight, same day") << QDateTime(d, QTime(0, 0)) << QDateTime(d, QTime(23, 59)) << 1;
    QTest::newRow("yesterday 20:00 to 07:00") << QDateTime(d, QTime(20, 0)) << QDateTime(d.addDays(1), QTime(7, 0)) << 0;
    QTest::newRow("1st 8:00 to 2nd 14:00") << QDateTime(d, QTime(8, 0)) << QDateTime(d.addDays(1), QTime(14, 0)) << 1;
    QTest::newRow("20:00 two days ago to 09:00") << QDateTime(d, QTime(20, 0)) << QDateTime(d.addDays(2), QTime(9, 0)) << 2;
    QTest::newRow("one and a half days: to even") << QDateTime(d, QTime(0, 0)) << QDateTime(d.addDays(1), QTime(12, 0)) << 2;
    QTest::newRow("two and a half days: to even") << QDateTime(d, QTime(0, 0)) << QDateTime(d.addDays(2), QTime(12, 0)) << 2;
    QTest::newRow("just past the half") << QDateTime(d, QTime(0, 0)) << QDateTime(d.addDays(2), QTime(12, 0, 1)) << 3;
    QTest::newRow("across a month") << QDateTime(d, QTime(23, 59)) << QDateTime(d.addDays(40), QTime(0, 1)) << 39;
  }
  void days() {
    QFETCH(QDateTime, rented);
    QFETCH(QDateTime, returned);
    QTEST(rentalDays(rented, returned), "days");
  }

  void fee_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("f1");
    QTest::addColumn<QString>("f2");
    QTest::addColumn<QString>("f3");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("fee");
    QTest::newRow("a unit a day, 5 days") << 5 << 1 << "1" << "0" << "1" << "12.5" << "1" << "5";
    QTest::newRow("3.8 then 5%, 5 days") << 5 << 3 << "3.8" << "0.05" << "0" << "20" << "1" << "5.8";
    QTest::newRow("member discount 0.8") << 5 << 3 << "3.8" << "0.05" << "0" << "20" << "0.8" << "4.64";
    QTest::newRow("days at the period") << 3 << 3 << "3.8" << "0.05" << "0" << "20" << "1" << "3.8";
    QTest::newRow("days below the period") << 1 << 3 << "3.8" << "0.05" << "0" << "20" << "0.5" << "1.9";
    QTest::newRow("book without settings") << 40 << 0 << "0" << "0" << "0" << "20" << "1" << "0";
    QTest::newRow("both charges beyond") << 10 << 7 << "2" << "0.01" << "0.5" << "30" << "1" << "4.4";
    // rounded once to the cent, half away from zero
    QTest::newRow("1.45 x 0.85") << 1 << 1 << "1.45" << "0" << "0" << "20" << "0.85" << "1.23";
    QTest::newRow("a half cent") << 1 << 1 << "1.45" << "0" << "0" << "20" << "0.5" << "0.73";
    QTest::newRow("0 days, no period") << 0 << 0 << "1" << "0" << "1" << "20" << "1" << "1";
  }
  void fee() {
    QFETCH(int, days);
    QFETCH(int, period);
    QFETCH(QString, f1);
    QFETCH(QString, f2);
    QFETCH(QString, f3);
    QFETCH(QString, price);
    QFETCH(QString, discount);
    const RentalFeeSettings s{period, Decimal::fromString(f1), Decimal::fromString(f2), Decimal::fromString(f3)};
    QTEST(lineRentalFee(days, Decimal::fromString(price), s, Decimal::fromString(discount)).toString(), "fee");
  }

  void payment_data() {
    QTest::addColumn<QString>("deposit");
    QTest::addColumn<QString>("tendered");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("change");
    QTest::newRow("change") << "50" << "80" << "" << "30";
    QTest::newRow("exact, tendered empty") << "50" << "" << "" << "0";
    QTest::newRow("tendered short") << "50" << "30" << kMsgTenderedShort << "";
    QTest::newRow("deposit empty") << " " << "30" << kMsgNoDeposit << "";
    QTest::newRow("deposit not a number") << "5o" << "80" << kMsgBoxesNotNumbers << "";
    QTest::newRow("deposit negative") << "-5" << "0" << kMsgBoxesNotNumbers << "";
    QTest::newRow("tendered not a number") << "50" << "1e2" << kMsgBoxesNotNumbers << "";
  }
  void payment() {
    QFETCH(QString, deposit);
    QFETCH(QString, tendered);
    RentalPayment p;
    QTEST(checkRentalPayment(deposit, tendered, &p), "message");
    QFETCH(QString, change);
    if (!change.isEmpty()) QCOMPARE(p.change.toString(), change);
  }

  // The cover question: member deposit + balance + deposit typed against
  // the list value; the refund keeps a cash fee out, not a balance fee.
  void coverAndRefund() {
    QVERIFY(coverIsShort(dec("0"), dec("0"), dec("50"), dec("60")));
    QVERIFY(!coverIsShort(dec("20"), dec("0"), dec("50"), dec("60")));
    QVERIFY(!coverIsShort(dec("0"), dec("10"), dec("50"), dec("60")));
    QCOMPARE(depositRefund(dec("50"), dec("5.8"), FeePayWay::Cash).toString(), QString("44.2"));
    QCOMPARE(depositRefund(dec("50"), dec("5.8"), FeePayWay::Balance).toString(), QString("50"));
    QCOMPARE(payWayOf(""), FeePayWay::Balance);
    QCOMPARE(payWayOf("2"), FeePayWay::Cash);
  }

  // A member rents three books with a deposit of 50, brings two back after
  // 5 days (fees from the balance) and the last after 40 (fee in cash).
  void rentAndReturn() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5"), rentalLine(2, "20"), rentalLine(3, "30")}, "50");
    QVERIFY(!rental.isEmpty());
    QCOMPARE(text("select string_agg(coalesce(sts, 'null'), ',' order by seq_no) from sal_hiredetail where order_no = ?",
                  {rental}),
             QString("0,0,0"));
    QCOMPARE(booksOutWarning("M1"), QString("您还有'3'本，总金额为'￥62.5'的书未还！详情请到还书单查询！"));
    QVERIFY(bookOutWithMember("M1", 2, QString()));
    backdate(rental, 5);

    const QString first = saveReturn(rental, {3});
    QVERIFY(!first.isEmpty());
    // 1 + 4 x 1 and 3.8 + 20 x 0.05 x 2; no deposit back while a copy is out
    QCOMPARE(text("select money_ss::text || '/' || money_no::text || '/' || book_sum::text from sal_hiremaster "
                  "where order_no = ?", {first}),
             QString("10.80/0.00/-2"));
    QCOMPARE(text("select string_agg(fint1::text || ':' || money_ss::text, ',' order by seq_no) from sal_hiredetail "
                  "where order_no = ?", {first}),
             QString("5:5.00,5:5.80"));
    QCOMPARE(text("select string_agg(sts, ',' order by seq_no) from sal_hiredetail where order_no = ?", {rental}),
             QString("1,1,0"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("89.20"));
    QCOMPARE(text("select money_keep from sal_addmoney where order_no = zandor_hire_fee_key(?)", {first}),
             QString("-10.80"));

    backdate(rental, 40);
    const QString second = saveReturn(rental);
    QVERIFY(!second.isEmpty());
    // 2 + 33 x 0.5, and the deposit comes back with the last copy
    QCOMPARE(text("select money_ss::text || '/' || money_no::text from sal_hiremaster where order_no = ?", {second}),
             QString("18.50/50.00"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("70.70"));
    QVERIFY(setReturnPayWay(second, FeePayWay::Cash));
    QVERIFY(setReturnPayWay(second, FeePayWay::Cash));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("89.20"));
    QCOMPARE(text("select fstr1 || fstr2 from sal_hiremaster where order_no = ?", {second}), QString("现金支付2"));
    QCOMPARE(loadRentalForReturn(rental, QDateTime::currentDateTime()).message, QString("这张租借单的书已全部还清！"));
    QCOMPARE(booksOutWarning("M1"), QString());

    // the top-up recalculation finds the balance as the rows have it
    const reports::RepairOutcome rc = reports::recomputeMemberBalances({"M1"});
    QVERIFY(rc.ok);
    QCOMPARE(rc.changed, 0);
    // nor does the check of deductions without a sales bill take the fee back
    const reports::RepairOutcome check =
        reports::repairDeductionsWithoutBill({text("select zandor_hire_fee_key(?)", {first})});
    QVERIFY(check.ok);
    QCOMPARE(check.changed, 0);
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("89.20"));
    const auto figures = memberFigures("M1");
    QVERIFY(figures);
    QCOMPARE(figures->topUps.toString(), QString("100"));
    QCOMPARE(figures->feesPaid.toString(), QString("29.3"));

    // today: the returns and the top-up; the rental lies 40 days back
    const auto s = daySettlement(QDate::currentDate());
    QVERIFY(s);
    QCOMPARE(s->rentalDeposits.toString(), QString("0"));
    QCOMPARE(s->returnedDeposits.toString(), QString("50"));
    QCOMPARE(s->fees.toString(), QString("29.3"));
    QCOMPARE(s->cashFees.toString(), QString("18.5"));
    QCOMPARE(s->balanceFees.toString(), QString("10.8"));
    QCOMPARE(s->balanceTopUps.toString(), QString("100"));
    QCOMPARE(settlementFigure(s->total()), QString("￥68.5"));
  }

  // Two desks return the same rental at once: the one that commits first
  // wins; the other's save is refused whole, in the rule's own words, so the
  // balance, the deposit and the copy move once.
  void twoDesksReturnTheSameRental() {
    const QString rental = saveRental("M1", {rentalLine(1, "1250")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    db_->openExtra("deskB");
    BillDocument other(9);
    QVERIFY(startReturn(other, rental));
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    {
      zandor::db::Transaction a;
      QVERIFY(w->acSaveExecute());
      QFuture<QString> b = saveAtOtherDesk(&other, "deskB");
      QVERIFY(otherDeskWaits(b));
      QVERIFY(a.commit());
      QCOMPARE(b.result(), QString());
    }
    QCOMPARE(ui_->texts, (QStringList{QString("租借单%1中没有未还的这本书（书号1），不能还书").arg(rental), "数据回滚！"}));
    QCOMPARE(scalar("select count(*) from sal_hiremaster where ctype = 'R'").toInt(), 1);
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("95.00"));
    QCOMPARE(text("select sum(money_no) from sal_hiremaster where ctype = 'R'"), QString("50.00"));
    QCOMPARE(scalar("select count(*) from sal_addmoney where fstr1 is not null").toInt(), 1);
    QCOMPARE(text("select sts from sal_hiredetail where order_no = ?", {rental}), QString("1"));
  }

  // Two desks each take back part of one rental at the same moment: the
  // deposit goes back once, with the return that brought the last copy in.
  // Desk B started its return while a copy was still out elsewhere, so it
  // showed no deposit: once A's return commits, B's brings the last copy in
  // and is refused with the deposit to hand over; started again it hands
  // it over.
  void partialReturnsAtTwoDesksHandTheDepositBackOnce() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5"), rentalLine(2, "1200")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    db_->openExtra("deskB");
    BillDocument other(9);
    QVERIFY(startReturn(other, rental, {1}));  // book 2
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    w->DBGridEh1->setCurrentIndex(w->Document()->index(1, 0));
    ui_->pushButton(BtnYes);
    w->BtnDelMemoClick();  // book 1 stays on this return
    QCOMPARE(w->Document()->lineCount(), 1);
    ui_->clear();
    QString b, a_no;
    {
      zandor::db::Transaction a;
      QVERIFY(w->acSaveExecute());
      a_no = w->DBEdtBillNo->text();
      QFuture<QString> f = saveAtOtherDesk(&other, "deskB");
      otherDeskWaits(f);
      QVERIFY(a.commit());
      b = f.result();
    }
    QCOMPARE(b, QString());
    QCOMPARE(ui_->texts, (QStringList{"押金已变动(现应退押金50.00元),请重新退款！", "数据回滚！"}));
    QCOMPARE(text("select string_agg(sts, ',' order by seq_no) from sal_hiredetail where order_no = ?", {rental}),
             QString("1,0"));
    b = saveReturn(rental);
    QVERIFY(!b.isEmpty());
    QCOMPARE(text("select string_agg(sts, ',' order by seq_no) from sal_hiredetail where order_no = ?", {rental}),
             QString("1,1"));
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {a_no}), QString("0.00"));
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {b}), QString("50.00"));
    QCOMPARE(daySettlement(QDate::currentDate())->returnedDeposits.toString(), QString("50"));
  }

  // A copy taken off a saved return is out again: the return gives back the
  // deposit it handed out, the copy's own return hands it back, and deleting
  // that return takes it back again.
  void modifiedReturnTakesItsDepositBack() {
    const QString rental = saveRental("M1", {rentalLine(1, "1250"), rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    QVERIFY(w->acSaveExecute());
    const QString first = w->DBEdtBillNo->text();
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {first}), QString("50.00"));
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    w->DBGridEh1->setCurrentIndex(w->Document()->index(1, 0));
    ui_->pushButton(BtnYes);
    w->BtnDelMemoClick();
    w->acfocus->trigger();  // Ctrl+Z: nothing goes back now, the fee is the balance's
    QCOMPARE(w->EdtPos->text(), QString("0"));
    QVERIFY(w->acSaveExecute());
    QCOMPARE(text("select money_no::text || '/' || money_ss::text from sal_hiremaster where order_no = ?", {first}),
             QString("0.00/5.00"));
    QCOMPARE(text("select string_agg(sts, ',' order by seq_no) from sal_hiredetail where order_no = ?", {rental}),
             QString("1,0"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("95.00"));

    QVERIFY(w->StartReturn(rental));
    QCOMPARE(w->Document()->lineCount(), 1);
    QVERIFY(w->acSaveExecute());
    const QString second = w->DBEdtBillNo->text();
    QCOMPARE(text("select sum(money_no) from sal_hiremaster where purno = ?", {rental}), QString("50.00"));
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {second}), QString("50.00"));
    QCOMPARE(daySettlement(QDate::currentDate())->returnedDeposits.toString(), QString("50"));

    // a deleted return puts its copy back out and takes its deposit along
    QVERIFY(db_->exec("delete from sal_hiredetail where order_no = ?", {second}));
    QVERIFY(db_->exec("delete from sal_hiremaster where order_no = ?", {second}));
    QCOMPARE(text("select sum(money_no) from sal_hiremaster where purno = ?", {rental}), QString("0.00"));
    QCOMPARE(text("select string_agg(sts, ',' order by seq_no) from sal_hiredetail where order_no = ?", {rental}),
             QString("1,0"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("95.00"));
  }

  // A fee the member's balance does not cover is never taken from it: the
  // desk asks to take it in cash and keeps it out of the refund; No leaves
  // the return unsaved; a saved return is not switched onto the balance.
  void feeBeyondTheBalanceIsTakenInCash() {
    const QString rental = saveRental("M5", {rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);  // fee 5.80, balance 3
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    QCOMPARE(w->DBTextFee->text(), QString("5.8"));
    ui_->pushButton(BtnNo);
    w->acfocus->trigger();
    QCOMPARE(ui_->texts, QStringList{kMsgFeeInCash});
    ui_->clear();
    ui_->pushButton(BtnNo);
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, QStringList{kMsgFeeInCash});
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(scalar("select count(*) from sal_hiremaster where ctype = 'R'").toInt(), 0);
    ui_->clear();
    ui_->pushButton(BtnYes);
    w->acfocus->trigger();
    QCOMPARE(w->EdtPos->text(), QString("44.2"));
    QCOMPARE(w->DBTextPayWay->text(), QString("现金支付"));
    QVERIFY(w->acSaveExecute());
    const QString no = w->DBEdtBillNo->text();
    QCOMPARE(text("select fstr2 || '/' || money_ss::text from sal_hiremaster where order_no = ?", {no}),
             QString("2/5.80"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M5'"), QString("3.00"));
    ui_->clear();
    w->BtnBalance->click();
    QCOMPARE(ui_->texts, QStringList{kMsgBalanceShort});
    QCOMPARE(text("select fstr2 from sal_hiremaster where order_no = ?", {no}), QString("2"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M5'"), QString("3.00"));
  }

  // The refund box is what the clerk hands over: a fee typed over after
  // Ctrl+Z, or fees the balance cannot pay moved to cash at the save, would
  // record another refund; the save is refused and the box shows the refund
  // as it now stands, which the next Enter records.
  void refundBoxIsTheRefundRecorded_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("payWay");
    QTest::newRow("fee typed over, paid in cash") << "M5" << "10" << "1244.2" << "1240" << "2";
    QTest::newRow("fee beyond the balance moved to cash") << "M1" << "1300" << "1250" << "-50" << "2";
    QTest::newRow("fee typed over, paid from the balance") << "M1" << "10" << "1250" << "1250" << "1";
  }
  void refundBoxIsTheRefundRecorded() {
    QFETCH(QString, member);
    QFETCH(QString, fee);
    QFETCH(QString, shown);
    QFETCH(QString, now);
    QFETCH(QString, payWay);
    const QString rental = saveRental(member, {rentalLine(2, "20")}, "1250");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);  // fee 5.80
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    ui_->pushButton(BtnYes);  // M5's balance of 3 does not cover 5.80: cash
    w->acfocus->trigger();
    QCOMPARE(w->EdtPos->text(), shown);
    typeFee(*w, 0, fee);
    ui_->clear();
    ui_->pushButton(BtnYes);  // M1's balance of 100 does not cover 1300: cash
    QTest::keyClick(w->EdtPos, Qt::Key_Return);
    const QString returns = "select count(*) from sal_hiremaster where purno = ? and ctype = 'R'";
    if (shown != now) {
      QCOMPARE(ui_->last(), QString("退押金已变动(现应退%1元),请重新退款！").arg(Decimal::fromString(now).toString(2)));
      QCOMPARE(w->BillState(), EditState::Insert);
      QCOMPARE(w->EdtPos->text(), now);
      QCOMPARE(scalar(returns, {rental}).toInt(), 0);
      ui_->clear();
      QTest::keyClick(w->EdtPos, Qt::Key_Return);  // handed over as shown now
    }
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(scalar(returns, {rental}).toInt(), 1);
    const QString no = w->DBEdtBillNo->text();
    QCOMPARE(text("select fstr2 || '/' || money_no::text || '/' || money_ss::text from sal_hiremaster "
                  "where order_no = ?", {no}),
             payWay + "/1250.00/" + Decimal::fromString(fee).toString(2));
    const auto day = daySettlement(QDate::currentDate());
    const Decimal cashFees = payWay == "2" ? Decimal::fromString(fee) : Decimal();
    QCOMPARE((day->returnedDeposits - cashFees).toString(), now);
  }

  // A fee is never below 0: typed negative in the grid or in 统一租金 it is
  // refused with a word and the fee stays; a writer that passes the window
  // (the saver, a statement) meets the rule. Credited, -5.80 raised the
  // balance to 105.80.
  void negativeFeeIsRefused_data() {
    QTest::addColumn<int>("road");
    QTest::newRow("grid") << 0;
    QTest::newRow("统一租金") << 1;
    QTest::newRow("saver") << 2;
    QTest::newRow("statement on the saved return") << 3;
  }
  void negativeFeeIsRefused() {
    QFETCH(int, road);
    const QString rental = saveRental("M1", {rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);  // fee 5.80
    const QString balance = "select memberkeepmoney from bas_member where member_id = 'M1'";
    if (road >= 2) {
      BillDocument doc(9);
      QVERIFY(startReturn(doc, rental));
      if (road == 2) QVERIFY(doc.setLineValue(0, "MONEY_SS", "-5.80"));
      BillSaver saver(doc, testContext());
      ui_->clear();
      QCOMPARE(saver.save(), road == 3);
      if (road == 2) {
        QVERIFY2(ui_->texts.contains(kMsgNegativeFee), qPrintable(ui_->texts.join('|')));
        QCOMPARE(scalar("select count(*) from sal_hiremaster where ctype = 'R'").toInt(), 0);
      } else {
        QVERIFY(!db_->exec("update sal_hiredetail set money_ss = -5.80 where order_no = ?", {saver.savedBillNo()}));
        QVERIFY(!db_->exec("update sal_hiremaster set money_ss = -5.80 where order_no = ?", {saver.savedBillNo()}));
      }
      QCOMPARE(text(balance), road == 2 ? QString("100.00") : QString("94.20"));
      return;
    }
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    ui_->clear();
    if (road == 0) {
      typeFee(*w, 0, "-5.80");
    } else {
      ui_->pushButton(BtnYes);  // 使用统一租金？
      w->EdtAllFee->setText("-5.80");
      QTest::keyClick(w->EdtAllFee, Qt::Key_Return);
    }
    QCOMPARE(ui_->last(), kMsgNegativeFee);
    QCOMPARE(w->DBTextFee->text(), QString("5.8"));
    w->acfocus->trigger();
    QCOMPARE(w->EdtPos->text(), QString("50"));
    QTest::keyClick(w->EdtPos, Qt::Key_Return);
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(text(balance), QString("94.20"));
    // the member box shows the balance the fee was taken from
    QCOMPARE(w->MemberPanel->lblBalance->text(), QString("94.2"));
  }

  // 修改 of a saved return starts without the refund box of the return
  // saved before it: a fee changed and saved is not refused for a refund
  // nobody was shown.
  void modifyIgnoresTheRefundOfTheBillBefore() {
    const QString rental = saveRental("M1", {rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);  // fee 5.80
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    w->acfocus->trigger();
    QCOMPARE(w->EdtPos->text(), QString("50"));
    QTest::keyClick(w->EdtPos, Qt::Key_Return);
    QCOMPARE(w->BillState(), EditState::Browse);
    const QString no = w->DBEdtBillNo->text();
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    QCOMPARE(w->EdtPos->text(), QString());
    typeFee(*w, 0, "3");
    ui_->clear();
    QVERIFY2(w->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(text("select money_ss from sal_hiremaster where order_no = ?", {no}), QString("3.00"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("97.00"));
    QCOMPARE(w->MemberPanel->lblBalance->text(), QString("97"));
  }

  // Two desks lend the same title to one member at the same moment: the
  // second is refused inside its save.
  void sameTitleAtTwoDesks() {
    db_->openExtra("deskB");
    BillDocument other(8);
    QVERIFY(startRental(other, "M1", {rentalLine(3, "30")}, "30"));
    auto w = openOwned<TSAL_HireFrm>();
    w->acInsert->trigger();
    w->wwDBProvide->setText("M1");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QVERIFY(w->AddBookLine(3, 1));
    w->EdtPass->setText("123");
    w->EdtMoney->setText("30");
    w->EdtPos->setText("30");
    QString b;
    {
      zandor::db::Transaction a;
      QVERIFY(w->acSaveExecute());
      QFuture<QString> f = saveAtOtherDesk(&other, "deskB");
      otherDeskWaits(f);
      QVERIFY(a.commit());
      b = f.result();
    }
    QCOMPARE(b, QString());
    QCOMPARE(ui_->texts, (QStringList{kMsgOneCopy, "数据回滚！"}));
    QCOMPARE(scalar("select count(*) from sal_hiredetail where book_id = 3").toInt(), 1);
  }

  // A rental opened in 修改 while another desk takes a copy back is not
  // saved over the return.
  void rentalModifiedAfterItsReturnIsRefused() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5"), rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    auto w = openOwned<TSAL_HireFrm>();
    QCOMPARE(w->DBEdtBillNo->text(), rental);
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    QVERIFY(!saveReturn(rental, {2}).isEmpty());  // the other desk: book 1 back
    w->DBGridEh1->setCurrentIndex(w->Document()->index(0, 0));
    ui_->pushButton(BtnYes);
    w->BtnDelMemoClick();
    QVERIFY(w->AddBookLine(3, 1));
    w->EdtPass->setText("123");
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    QCOMPARE(ui_->texts, (QStringList{kMsgRentalReturned, "数据回滚！"}));
    QCOMPARE(w->BillState(), EditState::Modify);
    QCOMPARE(text("select string_agg(book_id || ':' || sts, ',' order by seq_no) from sal_hiredetail "
                  "where order_no = ?", {rental}),
             QString("1:1,2:0"));
    // nor is its deposit changed under the return
    QVERIFY(!db_->exec("update sal_hiremaster set money_no = 10 where order_no = ?", {rental}));
  }

  // Desk A deletes a copy still out from a rental in 修改 while desk B (the
  // return window) brings another copy of it back: the rental is decided
  // with its header locked inside each save. Either A's deletion goes first:
  // B's return, now the last copy in, would hand the deposit back though B
  // showed none, so B is refused with the deposit to hand over, shows it and
  // records it when saved again; or B's return goes first and A's deletion
  // is refused. Never every line returned with no deposit handed back, and
  // never a deposit recorded that the desk did not show.
  void rentalLineDeletedWhileAnotherDeskReturns_data() {
    QTest::addColumn<bool>("returnFirst");
    QTest::newRow("deletion first") << false;
    QTest::newRow("return first") << true;
  }
  void rentalLineDeletedWhileAnotherDeskReturns() {
    QFETCH(bool, returnFirst);
    const QString rental = saveRental("M1", {rentalLine(1, "1250"), rentalLine(2, "1200")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    const QString lines = "select string_agg(book_id || ':' || sts, ',' order by seq_no) from sal_hiredetail "
                          "where order_no = ?";
    const QString deposits = "select coalesce(sum(money_no), 0) from sal_hiremaster where purno = ?";
    db_->openExtra("other");
    QString otherNo;
    if (!returnFirst) {
      // B: the return window on this connection, book 1 back, no deposit
      // shown; A: the rental opened in 修改, book 2 deleted, saved while B
      // types and committed once B's save waits for the rental
      auto w = openOwned<TSAL_HireReFrm>();
      QVERIFY(w->StartReturn(rental));
      w->DBGridEh1->setCurrentIndex(w->Document()->index(w->Document()->lineOfBook(2), 0));
      ui_->pushButton(BtnYes);
      w->BtnDelMemoClick();
      QCOMPARE(w->Document()->lineCount(), 1);
      w->acfocus->trigger();
      QCOMPARE(w->EdtPos->text() + "/" + w->DBTextMoneyNo->text(), QString("0/0"));
      BillDocument other(8);
      QVERIFY(openForModify(other, rental, rentalLineFields()));
      other.removeLine(other.lineOfBook(2));
      std::atomic<bool> saved{false};
      QFuture<QString> a = saveAtOtherDesk(&other, "other", scalar("select pg_backend_pid()").toInt(), &saved);
      pollUntil([&] { return saved || a.isFinished(); });
      ui_->clear();
      QTest::keyClick(w->EdtPos, Qt::Key_Return);  // B hands over the nothing shown and saves
      QVERIFY(!a.result().isEmpty());
      QCOMPARE(ui_->texts, (QStringList{"押金已变动(现应退押金50.00元),请重新退款！", "数据回滚！"}));
      QCOMPARE(w->BillState(), EditState::Insert);
      QCOMPARE(w->EdtPos->text() + "/" + w->DBTextMoneyNo->text(), QString("50/50"));
      QCOMPARE(text(lines, {rental}), QString("1:0"));
      QCOMPARE(text(deposits, {rental}), QString("0"));
      ui_->clear();
      QTest::keyClick(w->EdtPos, Qt::Key_Return);  // handed over as shown now
      QCOMPARE(ui_->texts, QStringList());
      QCOMPARE(w->BillState(), EditState::Browse);
      QCOMPARE(text(lines, {rental}), QString("1:1"));
      QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {w->DBEdtBillNo->text()}),
               QString("50.00"));
      QCOMPARE(text(deposits, {rental}), QString("50.00"));
      return;
    }
    // B: the return window on this connection, book 1 back; A: the rental
    // opened in 修改 before, book 2 deleted
    BillDocument other(8);
    QVERIFY(openForModify(other, rental, rentalLineFields()));
    other.removeLine(other.lineOfBook(2));
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    w->DBGridEh1->setCurrentIndex(w->Document()->index(w->Document()->lineOfBook(2), 0));
    ui_->pushButton(BtnYes);
    w->BtnDelMemoClick();
    QCOMPARE(w->Document()->lineCount(), 1);
    ui_->clear();
    overlappingSaves([&] { return w->acSaveExecute(); }, &other, "other", &otherNo);
    QCOMPARE(otherNo, QString());
    QCOMPARE(ui_->texts, (QStringList{kMsgRentalReturned, "数据回滚！"}));
    QCOMPARE(text(lines, {rental}), QString("1:1,2:0"));
    QCOMPARE(text(deposits, {rental}), QString("0.00"));
    const QString last = saveReturn(rental);
    QVERIFY(!last.isEmpty());
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {last}), QString("50.00"));
    QCOMPARE(text(deposits, {rental}), QString("50.00"));
  }

  // Whoever writes a return meets the deposit it showed: a bill saved
  // without the return window and statements of their own. Book 2 goes off
  // the rental after the return of book 1 was started with no deposit; the
  // return now brings the last copy in, and recording the deposit the
  // writer never showed is refused with the deposit to hand over.
  void everyWriterOfAReturnMeetsTheDepositShown() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5"), rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    BillDocument ret(9);
    QVERIFY(startReturn(ret, rental, {2}));
    QCOMPARE(Decimal::fromVariant(ret.header().value("MONEY_NO")).toString(), QString("0"));
    BillDocument change(8);
    QVERIFY(openForModify(change, rental, rentalLineFields()));
    change.removeLine(change.lineOfBook(2));
    QVERIFY(BillSaver(change, testContext()).save());
    const QString refusal = "押金已变动(现应退押金50.00元),请重新退款！";
    ui_->clear();
    QVERIFY(!BillSaver(ret, testContext()).save());
    QCOMPARE(ui_->texts, (QStringList{refusal, "数据回滚！"}));
    const QString returns = "select count(*) from sal_hiremaster where purno = ? and ctype = 'R'";
    QCOMPARE(scalar(returns, {rental}).toInt(), 0);
    // statements of their own: refused when the transaction commits
    QSqlDatabase c = db_->db();
    for (const char* shown : {"0", "50"}) {
      QVERIFY(c.transaction());
      QSqlQuery q(c);
      q.prepare("insert into sal_hiremaster (order_no, ctype, member_id, purno, money_no) values ('RX', 'R', 'M1', ?, ?)");
      q.addBindValue(rental);
      q.addBindValue(QString::fromLatin1(shown));
      QVERIFY(q.exec());
      QVERIFY(q.exec("insert into sal_hiredetail (order_no, seq_no, book_id, number) values ('RX', 1, 1, -1)"));
      const bool committed = c.commit();
      if (!committed) {
        QVERIFY(c.lastError().text().contains(refusal));
        c.rollback();
      }
      QCOMPARE(committed, QByteArray(shown) == "50");
    }
    QCOMPARE(text("select string_agg(order_no || ' ' || money_no, ',') from sal_hiremaster where purno = ?", {rental}),
             QString("RX 50.00"));
  }

  // The deposit stays on the return that handed it back. Once it has gone
  // back, a copy is not taken off an earlier return of the rental (the
  // member has the deposit, and a second return of the copy would hand it
  // over again); the figures of the closed day stay as written.
  void depositStaysWithTheReturnThatHandedItBack() {
    const QString rental = saveRental("M1", {rentalLine(1, "1250"), rentalLine(2, "1200"), rentalLine(3, "30")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    const QString r1 = saveReturn(rental, {3});  // two copies: no deposit while one is out
    const QString r2 = saveReturn(rental);       // the last copy, with the deposit
    QVERIFY(!r1.isEmpty() && !r2.isEmpty());
    QVERIFY(db_->exec("update sal_hiremaster set order_date = order_date - interval '1 day' where order_no = ?", {r2}));
    const QDate closed = QDate::currentDate().addDays(-1);
    QCOMPARE(daySettlement(closed)->returnedDeposits.toString(), QString("50"));
    const QString deposits = "select string_agg(money_no::text, ',' order by order_date desc) from sal_hiremaster "
                             "where purno = ?";
    QCOMPARE(text(deposits, {rental}), QString("0.00,50.00"));

    auto w = openOwned<TSAL_HireReFrm>();
    w->CurBillNo = r1;
    w->OpenBill();
    QCOMPARE(w->DBEdtBillNo->text(), r1);
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    w->DBGridEh1->setCurrentIndex(w->Document()->index(1, 0));
    ui_->pushButton(BtnYes);
    w->BtnDelMemoClick();
    ui_->clear();
    QVERIFY(!w->acSaveExecute());
    const QString refusal = QString("这张租借单的押金已随还书单%1退还，不能再从还书单上取下已还的书！").arg(r2);
    QCOMPARE(ui_->texts, (QStringList{refusal, "数据回滚！"}));
    QCOMPARE(w->BillState(), EditState::Modify);
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(text(deposits, {rental}), QString("0.00,50.00"));
    QCOMPARE(text("select string_agg(sts, ',' order by seq_no) from sal_hiredetail where order_no = ?", {rental}),
             QString("1,1,1"));
    QCOMPARE(daySettlement(closed)->returnedDeposits.toString(), QString("50"));
    QCOMPARE(loadRentalForReturn(rental, QDateTime::currentDateTime()).message, QString("这张租借单的书已全部还清！"));
    // nor by a statement of its own
    QVERIFY(!db_->exec("delete from sal_hiremaster where order_no = ?", {r1}));
    QVERIFY(!db_->exec("delete from sal_hiredetail where order_no = ?", {r1}));
    QCOMPARE(text(deposits, {rental}), QString("0.00,50.00"));
  }

  // The refund a return desk shows is the refund recorded. Desk B (this
  // workstation's return window) shows the deposit going back with the last
  // copies out; before B's save another desk takes a copy off an earlier
  // return (the copy is out again) or raises the rental's deposit, and
  // commits while B's save waits for the rental. B is refused with the new
  // figure and shows it; saved again it records that, and the rental's
  // deposit goes back once, with its last copy.
  void refundShownIsRefundRecorded_data() {
    QTest::addColumn<bool>("takeCopyOff");
    QTest::addColumn<QString>("newDeposit");
    QTest::newRow("a copy taken off an earlier return") << true << "0";
    QTest::newRow("the deposit raised on the rental") << false << "80";
  }
  void refundShownIsRefundRecorded() {
    QFETCH(bool, takeCopyOff);
    QFETCH(QString, newDeposit);
    const QString rental = saveRental("M1", {rentalLine(1, "1250"), rentalLine(2, "1200"), rentalLine(3, "30")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    const QString r1 = takeCopyOff ? saveReturn(rental, {3}) : QString();  // books 1 and 2 back
    QVERIFY(takeCopyOff != r1.isEmpty());
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w->EdtPos, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->EdtPos->text() + "/" + w->DBTextMoneyNo->text(), QString("50/50"));
    BillDocument other(takeCopyOff ? 9 : 8);
    if (takeCopyOff) {
      QVERIFY(openForModify(other, r1, returnLineFields()));
      other.removeLine(other.lineOfBook(2));
    } else {
      QVERIFY(openForModify(other, rental, rentalLineFields()));
      other.setHeaderValue("MONEY_NO", "80");
      other.setHeaderValue("POS_PAY", "80");
    }
    db_->openExtra("deskA");
    std::atomic<bool> saved{false};
    QFuture<QString> a = saveAtOtherDesk(&other, "deskA", scalar("select pg_backend_pid()").toInt(), &saved);
    pollUntil([&] { return saved || a.isFinished(); });
    ui_->clear();
    QTest::keyClick(w->EdtPos, Qt::Key_Return);  // B hands over the 50 shown and saves
    QVERIFY(!a.result().isEmpty());
    const QString returns = "select count(*) from sal_hiremaster where purno = ? and ctype = 'R'";
    QCOMPARE(ui_->texts, (QStringList{QString("押金已变动(现应退押金%1.00元),请重新退款！").arg(newDeposit), "数据回滚！"}));
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(w->EdtPos->text() + "/" + w->DBTextMoneyNo->text(), newDeposit + "/" + newDeposit);
    QCOMPARE(scalar(returns, {rental}).toInt(), takeCopyOff ? 1 : 0);
    // handed over as shown now
    ui_->clear();
    QTest::keyClick(w->EdtPos, Qt::Key_Return);
    QCOMPARE(ui_->texts, QStringList());
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(text("select money_no::text from sal_hiremaster where order_no = ?", {w->DBEdtBillNo->text()}),
             newDeposit + ".00");
    if (takeCopyOff) {
      // the copy taken off comes back with the deposit
      QCOMPARE(text("select string_agg(book_id || ':' || sts, ',' order by seq_no) from sal_hiredetail "
                    "where order_no = ?", {rental}),
               QString("1:1,2:0,3:1"));
      QVERIFY(w->StartReturn(rental));
      QTest::keyClick(w->EdtPos, Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(w->EdtPos->text(), QString("50"));
      QTest::keyClick(w->EdtPos, Qt::Key_Return);
      QCOMPARE(w->BillState(), EditState::Browse);
    }
    // every copy back, the rental's deposit handed back once
    QCOMPARE(copiesStillOut(rental), 0);
    QCOMPARE(text("select string_agg(money_no::text, ',') from sal_hiremaster where purno = ? and money_no <> 0",
                  {rental}),
             text("select money_no::text from sal_hiremaster where order_no = ?", {rental}));
    QCOMPARE(daySettlement(QDate::currentDate())->returnedDeposits.toString(), takeCopyOff ? QString("50") : newDeposit);
  }

  // Each line's fee is rounded once to the cent, as the line stores it;
  // the total, the refund, the balance charge and the day's fees all read
  // the sum of the lines.
  void feesAddUpToTheCent() {
    QVERIFY(db_->exec("update bas_bookinfo set fint1 = 3, ffloat1 = 1.45, ffloat2 = 0, ffloat3 = 0 "
                      "where book_id in (1, 2)"));
    QVERIFY(db_->exec("update bas_member set ffloat1 = 0.85 where member_id = 'M1'"));
    const QString rental = saveRental("M1", {rentalLine(1, "1250"), rentalLine(2, "1200"), rentalLine(3, "30")}, "50");
    QVERIFY(!rental.isEmpty());
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    QStringList fees;
    for (int r = 0; r < w->Document()->lineCount(); ++r)
      fees << Decimal::fromVariant(w->Document()->lineValue(r, "MONEY_SS")).toString();
    // 1.45 x 0.85 = 1.2325 twice and 2 x 0.85: 4.165 unrounded
    QCOMPARE(fees, (QStringList{"1.23", "1.23", "1.7"}));
    QCOMPARE(w->DBTextFee->text(), QString("4.16"));
    // a fee typed over is held as stored
    typeFee(*w, 1, "1.0049");
    QCOMPARE(Decimal::fromVariant(w->Document()->lineValue(1, "MONEY_SS")).toString(), QString("1"));
    QCOMPARE(w->DBTextFee->text(), QString("3.93"));
    w->acfocus->trigger();
    QCOMPARE(w->EdtPos->text(), QString("50"));
    QVERIFY(w->acSaveExecute());
    const QString no = w->DBEdtBillNo->text();
    QCOMPARE(text("select h.money_ss::text || '/' || (select sum(d.money_ss) from sal_hiredetail d "
                  "where d.order_no = h.order_no)::text || '/' || a.money_keep::text from sal_hiremaster h "
                  "join sal_addmoney a on a.order_no = zandor_hire_fee_key(h.order_no) where h.order_no = ?", {no}),
             QString("3.93/3.93/-3.93"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("96.07"));
    auto s = daySettlement(QDate::currentDate());
    QCOMPARE(s->fees.toString() + "/" + s->balanceFees.toString(), QString("3.93/3.93"));
    w->BtnCash->click();
    w->acfocus->trigger();
    QCOMPARE(w->EdtPos->text(), QString("46.07"));
    s = daySettlement(QDate::currentDate());
    QCOMPARE(s->fees.toString() + "/" + s->cashFees.toString(), QString("3.93/3.93"));
  }

  // A new bill takes no money from the bill shown before it: the rental's
  // deposit, tendered and change boxes, the return's refund and uniform
  // fee, the top-up's amounts.
  void newBillsStartWithEmptyMoneyBoxes() {
    auto w = openOwned<TSAL_HireFrm>();
    w->acInsert->trigger();
    w->wwDBProvide->setText("M1");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QVERIFY(w->AddBookLine(1, 1));
    w->EdtPass->setText("123");
    w->EdtMoney->setText("50");
    w->EdtPos->setText("80");
    QVERIFY(w->acSaveExecute());
    const QString first = w->DBEdtBillNo->text();
    QCOMPARE(w->EdtChange->text(), QString("30"));
    w->acInsert->trigger();
    QCOMPARE(w->EdtMoney->text() + "/" + w->EdtPos->text() + "/" + w->EdtChange->text(), QString("0/0/0"));
    w->wwDBProvide->setText("M5");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QVERIFY(w->AddBookLine(2, 1));
    ui_->clear();
    ui_->pushButton(BtnYes);  // deposit and balance do not cover the copy
    QVERIFY(w->acSaveExecute());
    const QString second = w->DBEdtBillNo->text();
    QVERIFY(second != first);
    QCOMPARE(text("select money_no::text || '/' || pos_pay::text || '/' || pos_change::text from sal_hiremaster "
                  "where order_no = ?", {second}),
             QString("0.00/0.00/0.00"));
    QCOMPARE(daySettlement(QDate::currentDate())->rentalDeposits.toString(), QString("50"));
    QCOMPARE(proposedReturnDeposit(second, 1).toString(), QString("0"));

    auto re = openOwned<TSAL_HireReFrm>();
    QVERIFY(re->StartReturn(first));
    re->EdtAllFee->setText("3");
    re->acfocus->trigger();
    QCOMPARE(re->EdtPos->text(), QString("50"));
    QVERIFY(re->acSaveExecute());
    QVERIFY(re->StartReturn(second));
    QCOMPARE(re->EdtPos->text() + "/" + re->EdtAllFee->text(), QString("/"));

    QVERIFY(grantRight(*db_, "01", "SAL_ADDMONEY_IN"));
    TSAL_AddMoneyFrm top;
    QVERIFY(top.acAddExecute());
    top.edtMember->setText("M1");
    top.edtDeposit->setText("20");
    top.edtBalance->setText("30");
    QVERIFY(top.acSaveExecute());
    QVERIFY(top.acAddExecute());
    QCOMPARE(top.edtDeposit->text() + "/" + top.edtBalance->text() + "/" + top.edtPoints->text() + "/" +
                 top.edtConsMoney->text(),
             QString("0/0/0/0"));
  }

  // The fee row of a return is listed among the top-ups but kept by its
  // return: the top-up window neither changes nor deletes it, nor does a
  // statement of its own; the return's payment way still moves it.
  void feeRowBelongsToItsReturn() {
    for (const char* right : {"SAL_ADDMONEY_IN", "SAL_ADDMONEY_MODI"})
      QVERIFY(grantRight(*db_, "01", QString::fromLatin1(right)));
    const QString rental = saveRental("M1", {rentalLine(1, "1250")}, "0");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    const QString ret = saveReturn(rental);
    QVERIFY(!ret.isEmpty());
    const QString key = text("select zandor_hire_fee_key(?)", {ret});
    QCOMPARE(returnOfFeeRow(key), ret);
    QCOMPARE(returnOfFeeRow("CZ1"), QString());
    TSAL_AddMoneyFrm w;
    w.OpenList("order_no = ?", {key});
    QCOMPARE(w.CurrentOrderNo(), key);
    ui_->clear();
    QVERIFY(!w.acModifyExecute());
    QVERIFY(!w.editing());
    QVERIFY(!w.acDeleteExecute());
    QCOMPARE(ui_->texts, (QStringList{feeRowRefusal(ret), feeRowRefusal(ret)}));
    QVERIFY(!db_->exec("update sal_addmoney set money_keep = 0 where order_no = ?", {key}));
    QVERIFY(!db_->exec("delete from sal_addmoney where order_no = ?", {key}));
    const QString row = "select a.money_keep::text || '/' || m.memberkeepmoney::text from sal_addmoney a "
                        "join bas_member m on m.member_id = a.member_id where a.order_no = ?";
    QCOMPARE(text(row, {key}), QString("-5.00/95.00"));
    QVERIFY(setReturnPayWay(ret, FeePayWay::Cash));
    QCOMPARE(text(row, {key}), QString("0.00/100.00"));
    // a top-up of the member's own is changed as before
    w.OpenList("order_no = ?", {"CZ1"});
    QVERIFY(w.acModifyExecute());
    w.acCancelExecute();
  }

  // A new list price pushed into earlier bills reaches the copies still
  // out; returned copies and the returns keep the price they were settled
  // at, and the book's save goes through.
  void pricePushLeavesSettledRentalsAlone() {
    const QString done = saveRental("M1", {rentalLine(1, "12.5")}, "0");
    QVERIFY(!done.isEmpty());
    const QString ret = saveReturn(done);
    QVERIFY(!ret.isEmpty());
    const QString out = saveRental("M1", {rentalLine(1, "12.5"), rentalLine(2, "20")}, "0");
    QVERIFY(!out.isEmpty());
    QVERIFY(!saveReturn(out, {1}).isEmpty());  // book 2 back, book 1 still out
    QVERIFY(masterdata::pushBookPrice(Decimal(1500), 1));
    QVERIFY(masterdata::pushBookPrice(Decimal(1600), 2));
    QCOMPARE(ui_->count(), 0);
    const QString prices = "select string_agg(book_id || ':' || price::numeric(12,2), ',' order by book_id) "
                           "from sal_hiredetail where order_no = ?";
    QCOMPARE(text(prices, {done}), QString("1:12.50"));
    QCOMPARE(text(prices, {ret}), QString("1:12.50"));
    QCOMPARE(text(prices, {out}), QString("1:1500.00,2:20.00"));
  }

  // A return of a copy the member does not have out is refused by the
  // database, whatever path it comes by.
  void returnOfACopyNotOutIsRefused() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5")}, "0");
    QVERIFY(!saveReturn(rental).isEmpty());
    QVERIFY(!db_->exec("insert into sal_hiremaster (order_no, ctype, member_id, purno) values ('X', 'R', 'M1', ?)",
                       {rental}) ||
            !db_->exec("insert into sal_hiredetail (order_no, seq_no, book_id, number) values ('X', 1, 1, -1)"));
    QCOMPARE(scalar("select count(*) from sal_hiredetail where order_no = 'X'").toInt(), 0);
  }

  // The day's figures: bills at midnight of the next day are not counted;
  // an empty day reads 0 everywhere.
  void daySettlementFigures() {
    const QDate d(2026, 5, 31);
    // L0 (deposit 40, lent before the day) comes back on the day; L1 stays out
    QVERIFY(db_->exec("insert into sal_hiremaster (order_no, ctype, member_id, money_no, order_date) values "
                      "('L0', 'L', 'M1', 40, '2026-05-20 10:00'), ('L1', 'L', 'M1', 100, '2026-05-31 00:00'), "
                      "('L2', 'L', 'M1', 7, '2026-06-01 00:00')"));
    QVERIFY(db_->exec("insert into sal_hiredetail (order_no, seq_no, book_id, number) values ('L0', 1, 1, 1), "
                      "('L1', 1, 2, 1)"));
    QVERIFY(db_->exec("insert into sal_hiremaster (order_no, ctype, member_id, money_no, money_ss, fstr2, order_date, "
                      "purno) values ('R1', 'R', 'M1', 40, 12, '2', '2026-05-31 10:00', 'L0')"));
    QVERIFY(db_->exec("insert into sal_hiredetail (order_no, seq_no, book_id, number, money_ss) "
                      "values ('R1', 1, 1, -1, 12)"));
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep, order_date) "
                      "values ('CZ2', 'M1', 50, '2026-05-31 09:00')"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, money_s, order_date) "
                      "values ('T1', 'T', 230.5, '2026-05-31 23:59:59')"));
    const auto s = daySettlement(d);
    QVERIFY(s);
    QCOMPARE(settlementFigure(s->total()), QString("￥352.5"));
    const auto empty = daySettlement(d.addDays(-1));
    QVERIFY(empty);
    QCOMPARE(settlementFigure(empty->total()), QString("￥0"));
    QCOMPARE(settlementFigure(empty->fees), QString("￥0"));
  }

  // After a site exchange the other shop's rentals, returns, top-ups and
  // till sales sit in this database under its shop number: the settlement
  // counts this shop's drawer only (a row without a shop number is ours).
  void daySettlementCountsThisShop() {
    const QString own = scalar("select zandor_shop_no()").toString();
    QVERIFY(!own.isEmpty() && own != "02");
    for (const QString& shop : {own, QString("02")}) {
      const int k = shop == own ? 1 : 10;  // the other shop's amounts are ten times ours
      const QVariantList p{shop, k, shop};
      QVERIFY(db_->exec("insert into sal_hiremaster (order_no, ctype, member_id, money_no, money_ss, fstr2, "
                        "store_no, order_date) values "
                        "('L' || ?, 'L', 'M1', 1000 * ?, 0, null, ?, '2026-05-31 09:00')",
                        p));
      QVERIFY(db_->exec("insert into sal_hiremaster (order_no, ctype, member_id, money_no, money_ss, fstr2, "
                        "store_no, order_date) values ('R' || ?, 'R', 'M1', 400 * ?, 12.5 * ?, '2', ?, "
                        "'2026-05-31 10:00')",
                        {shop, k, k, shop}));
      QVERIFY(db_->exec("insert into sal_hiredetail (order_no, seq_no, book_id, number, money_ss) "
                        "values ('R' || ?, 1, 1, -1, 12.5 * ?)",
                        {shop, k}));
      QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_yj, money_keep, store_no, order_date) "
                        "values ('CZ' || ?, 'M1', 300 * ?, 1200 * ?, ?, '2026-05-31 11:00')",
                        {shop, k, k, shop}));
      QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, money_s, store_no, order_date) "
                        "values ('T' || ?, 'T', 1530.5 * ?, ?, '2026-05-31 12:00')",
                        {shop, k, shop}));
    }
    // a top-up written without a shop number
    QVERIFY(db_->exec("insert into sal_addmoney (order_no, member_id, money_keep, order_date) "
                      "values ('CZ0', 'M1', 0.5, '2026-05-31 13:00')"));
    const auto s = daySettlement(QDate(2026, 5, 31));
    QVERIFY(s);
    const QStringList figures{s->rentalDeposits.toString(), s->returnedDeposits.toString(), s->fees.toString(),
                              s->cashFees.toString(),       s->balanceFees.toString(),      s->depositTopUps.toString(),
                              s->balanceTopUps.toString(),  s->retailSales.toString(),      s->total().toString()};
    QCOMPARE(figures.join('|'), QString("1000|400|12.5|12.5|0|300|1200.5|1530.5|3643.5"));
  }

  // Checks of the member at the rental desk.
  void memberChecks() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, allowuse, effectivedate) values "
                      "('M2', '李四', 1, current_date), ('M3', '王五', 0, null)"));
    QCOMPARE(enabledMember(" m1 "), QString("M1"));
    QCOMPARE(enabledMember("M3"), QString());
    QVERIFY(memberExpired("M2", QDateTime(QDate::currentDate(), QTime(0, 0, 1))));
    QVERIFY(!memberExpired("M1", QDateTime::currentDateTime()));
    QVERIFY(rentalPasswordMatches("M1", "123"));
    QVERIFY(!rentalPasswordMatches("M1", ""));
    QVERIFY(!rentalPasswordMatches("M1", "12"));
    QVERIFY(rentalPasswordMatches("M2", ""));
    QVERIFY(!rentalPasswordMatches("M2", "x"));
  }
  // The rental window: the member checked as typed, the password and the
  // deposit boxes checked at every save, nothing saved while one is wrong.
  void rentalWindowChecksBeforeSaving() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, allowuse, effectivedate) "
                      "values ('M2', '李四', 1, current_date)"));
    auto w = openOwned<TSAL_HireFrm>();
    w->acInsert->trigger();
    QCOMPARE(w->BillState(), EditState::Insert);
    w->wwDBProvide->setText("m2");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(ui_->texts, QStringList{kMsgExpired});
    QCOMPARE(w->Document()->header().str("MEMBER_ID"), QString());
    ui_->clear();
    w->wwDBProvide->setText("nobody");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(ui_->texts, QStringList{kMsgUnknownMember});
    QCOMPARE(ui_->captions, QStringList{"信息"});
    ui_->clear();
    w->wwDBProvide->setText("m1");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(w->wwDBProvide->text(), QString("M1"));
    QCOMPARE(w->MemberPanel->lblBalance->text(), QString("100"));
    // loaded, not shown
    QCOMPARE(w->MemberPanel->edtCardCost->text(), QString("1"));
    QVERIFY(!w->MemberPanel->edtBuildTime->isVisibleTo(w.get()));
    w->EdtISBN->setText("9787111111111");
    QTest::keyClick(w->EdtISBN, Qt::Key_Return);
    w->EdtISBN->setText("9787222222222");
    QTest::keyClick(w->EdtISBN, Qt::Key_Return);
    w->EdtISBN->setText("9787111111111");
    QTest::keyClick(w->EdtISBN, Qt::Key_Return);
    QCOMPARE(w->Document()->lineCount(), 2);
    QCOMPARE(ui_->texts, QStringList{kMsgOneCopy});
    ui_->clear();

    struct Case {
      const char *pass, *deposit, *tendered, *message;
    };
    for (const Case& c : {Case{"12", "50", "80", "会员密码不对,请重新输入！"}, Case{"123", "5o", "80", "请押金，实收，找零框输入数字"},
                          Case{"123", "-1", "80", "请押金，实收，找零框输入数字"}, Case{"123", "", "80", "请输入押金金额!"},
                          Case{"123", "50", "30", "实收不可小于押金"}}) {
      ui_->clear();
      w->EdtPass->setText(c.pass);
      w->EdtMoney->setText(c.deposit);
      w->EdtPos->setText(c.tendered);
      w->acSave->trigger();
      QCOMPARE(ui_->texts, QStringList{QString::fromUtf8(c.message)});
      QCOMPARE(w->BillState(), EditState::Insert);
      QCOMPARE(scalar("select count(*) from sal_hiremaster").toInt(), 0);
    }
    ui_->clear();
    w->EdtPass->setText("123");
    w->EdtMoney->setText("50");
    QTest::keyClick(w->EdtMoney, Qt::Key_Return);
    QCOMPARE(w->EdtPos->text(), QString("50"));
    w->EdtPos->setText("80");
    QTest::keyClick(w->EdtPos, Qt::Key_Return);
    QCOMPARE(w->EdtChange->text(), QString("30"));
    QTest::keyClick(w->EdtChange, Qt::Key_Return);
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(w->BillState(), EditState::Browse);
    QCOMPARE(text("select member_id || '/' || money_no::text || '/' || pos_pay::text || '/' || pos_change::text || "
                  "'/' || money_m::text from sal_hiremaster where ctype = 'L'"),
             QString("M1/50.00/80.00/30.00/32.50"));
    QCOMPARE(text("select string_agg(book_id || ':' || number || ':' || sts, ',' order by seq_no) from sal_hiredetail"),
             QString("1:1:0,2:1:0"));
  }

  // The deposit cover question: asked when the member's deposit, balance
  // and the deposit typed do not cover the copies; No keeps the bill open.
  void rentalCoverQuestion() {
    QVERIFY(db_->exec("insert into bas_member (member_id, name, allowuse) values ('M4', '赵六', 1)"));
    auto w = openOwned<TSAL_HireFrm>();
    w->acInsert->trigger();
    w->wwDBProvide->setText("M4");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QVERIFY(w->AddBookLine(3, 1));  // 30.00
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // typed keys give the box something to undo: Ctrl+Z is still the deposit key
    w->EdtPos->setText("9");
    w->EdtMoney->clear();
    w->EdtMoney->setFocus();
    QTest::keyClicks(w->EdtMoney, "7");
    QTest::keyClick(w->EdtMoney, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->EdtMoney->text() + "/" + w->EdtPos->text(), QString("0/0"));
    QCOMPARE(QApplication::focusWidget(), w->EdtMoney);
    w->EdtMoney->setText("20");
    w->EdtPos->setText("20");
    ui_->pushButton(BtnNo);
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList{kMsgCoverShort});
    QCOMPARE(w->BillState(), EditState::Insert);
    ui_->clear();
    w->EdtMoney->setText("30");
    w->EdtPos->setText("30");
    w->acSave->trigger();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(w->BillState(), EditState::Browse);
  }

  // The return window: started from a rental, the refund is the deposit
  // while the fee comes from the balance; the payment way switches only
  // while browsing, and twice the same way moves the balance once.
  void returnWindowAndPaymentWay() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5"), rentalLine(2, "20")}, "50");
    QVERIFY(!rental.isEmpty());
    backdate(rental, 5);
    auto w = openOwned<TSAL_HireReFrm>();
    QVERIFY(w->StartReturn(rental));
    QCOMPARE(w->Document()->lineCount(), 2);
    QCOMPARE(w->DBTextFee->text(), QString("10.8"));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->EdtAllFee->setFocus();
    QTest::keyClick(w->EdtAllFee, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->EdtPos->text(), QString("50"));
    QCOMPARE(QApplication::focusWidget(), w->EdtPos);
    w->BtnCash->click();
    QCOMPARE(ui_->texts, QStringList{"此功能需在浏览状态操作！"});
    ui_->clear();
    QTest::keyClick(w->EdtPos, Qt::Key_Return);
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(w->BillState(), EditState::Browse);
    const QString no = w->DBEdtBillNo->text();
    QCOMPARE(text("select money_ss::text || '/' || money_no::text || '/' || fstr2 from sal_hiremaster "
                  "where order_no = ?", {no}),
             QString("10.80/50.00/1"));
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("89.20"));
    w->BtnCash->click();
    w->BtnCash->click();
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("100.00"));
    QCOMPARE(w->DBTextPayWay->text(), QString("现金支付"));
    w->acfocus->trigger();  // Ctrl+Z
    QCOMPARE(w->EdtPos->text(), QString("39.2"));
    w->BtnBalance->click();
    QCOMPARE(text("select memberkeepmoney from bas_member where member_id = 'M1'"), QString("89.20"));
    QCOMPARE(ui_->count(), 0);

    // the rental, its copies back, is no longer changed
    auto hire = openOwned<TSAL_HireFrm>();
    QCOMPARE(hire->DBEdtBillNo->text(), rental);
    hire->acEdit->trigger();
    QCOMPARE(ui_->texts, QStringList{kMsgRentalReturned});
    QCOMPARE(hire->BillState(), EditState::Browse);
  }

  // The rental finder offers copies still out; confirmed on a returned
  // line it starts nothing. The add button runs it and starts the return.
  void rentalFinder() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5")}, "50");
    QVERIFY(!rental.isEmpty());
    TFPubHireSel finder;
    // the member picker: its code into the box, the name beside it
    whenModal<TF_PubSelectM>([](TF_PubSelectM* d) { QTest::keyClick(d->DBGridEh1, Qt::Key_Return); });
    finder.edtMember->setText("m1");
    finder.btnMember->click();
    QCOMPARE(finder.edtMember->text() + "/" + finder.lblMemberName->text(), QString("M1/张三"));
    QTest::keyClick(finder.edtMember, Qt::Key_Return);
    QCOMPARE(finder.model->rowCount(), 1);
    finder.BtnOkClick();
    QCOMPARE(finder.ChosenRentalNo, rental);
    QVERIFY(!saveReturn(rental).isEmpty());
    finder.BtnQueryClick();
    QCOMPARE(finder.model->rowCount(), 0);
    finder.cbxStatus->setCurrentText("已还");
    finder.BtnQueryClick();
    QCOMPARE(finder.model->rowCount(), 1);
    finder.BtnOkClick();
    QCOMPARE(finder.ChosenRentalNo, QString());

    const QString second = saveRental("M1", {rentalLine(2, "20")}, "30");
    auto w = openOwned<TSAL_HireReFrm>();
    whenModal<TFPubHireSel>([](TFPubHireSel* f) {
      f->edtMember->setText("M1");
      f->BtnQueryClick();
      f->BtnOkClick();
    });
    w->acInsert->trigger();
    QCOMPARE(w->BillState(), EditState::Insert);
    QCOMPARE(w->Document()->header().str("PURNO"), second);
    QCOMPARE(ui_->count(), 0);
  }

  // Modifying a rental starts the boxes from the bill and asks the
  // password again.
  void rentalModifyKeepsItsDeposit() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5")}, "50");
    QVERIFY(!rental.isEmpty());
    auto w = openOwned<TSAL_HireFrm>();
    w->EdtMoney->setText("0");
    w->acEdit->trigger();
    QCOMPARE(w->BillState(), EditState::Modify);
    QCOMPARE(w->EdtMoney->text(), QString("50"));
    w->acSave->trigger();
    QCOMPARE(ui_->texts, QStringList{kMsgWrongPassword});
    ui_->clear();
    w->EdtPass->setText("123");
    w->acSave->trigger();
    QCOMPARE(ui_->count(), 0);
    QCOMPARE(text("select money_no from sal_hiremaster where order_no = ?", {rental}), QString("50.00"));

    // a copy the member still has out is not lent to him again
    w->acInsert->trigger();
    w->wwDBProvide->setText("M1");
    QTest::keyClick(w->wwDBProvide, Qt::Key_Return);
    QCOMPARE(ui_->texts, QStringList{"您还有'1'本，总金额为'￥12.5'的书未还！详情请到还书单查询！"});
    ui_->clear();
    w->EdtISBN->setText("9787111111111");
    QTest::keyClick(w->EdtISBN, Qt::Key_Return);
    QCOMPARE(w->Document()->lineCount(), 0);
    QCOMPARE(ui_->texts, QStringList{kMsgOneCopy});
  }

  // The main window's three commands open the desk's windows; a command
  // given again brings the open window back with what was typed in it.
  void mainWindowOpensTheDesk() {
    QVERIFY(loginAs("01"));
    std::unique_ptr<TMainFrm> main(StartMainWindow());
    const QList<std::pair<const char*, const char*>> commands = {
        {"acSAL_Hire", "TSAL_HireFrm"}, {"acSAL_HireRe", "TSAL_HireReFrm"}, {"acFindHire", "TF_PubFindHire"}};
    for (const auto& [action, cls] : commands) {
      QAction* a = main->action(QString::fromLatin1(action));
      QVERIFY(a && a->isEnabled());
      a->trigger();
      QVERIFY2(FindForm(QString::fromLatin1(cls)), cls);
    }
    auto* hire = qobject_cast<TSAL_HireFrm*>(FindForm("TSAL_HireFrm"));
    hire->EdtMoney->setText("35");
    main->action("acSAL_Hire")->trigger();
    QCOMPARE(qobject_cast<TSAL_HireFrm*>(FindForm("TSAL_HireFrm")), hire);
    QCOMPARE(hire->EdtMoney->text(), QString("35"));
    for (const auto& [action, cls] : commands) delete FindForm(QString::fromLatin1(cls));
  }

  // The shipped rental templates render without unknown fields; a print
  // that went through counts once on the bill.
  void templatesPrint() {
    QVERIFY(InstallShippedTemplates(templateFolder()) >= 5);
    const QString rental = saveRental("M1", {rentalLine(1, "12.5")}, "50");
    QVERIFY(!rental.isEmpty());
    QStringList rendered, warnings;
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      const bool ok = e.exportPdf(home_.filePath("out.pdf"), &err);
      rendered << e.reportTemplate().name;
      warnings << e.warnings();
      return ok ? platform::PrintResult::Printed : platform::PrintResult::Failed;
    });
    {
      auto w = openOwned<TSAL_HireFrm>();
      w->acPrint->trigger();
      QCOMPARE(scalar("select print_num from sal_hiremaster where order_no = ?", {rental}).toInt(), 1);
      w->PrintSmallTemplate();
      QCOMPARE(scalar("select print_num from sal_hiremaster where order_no = ?", {rental}).toInt(), 2);
    }
    QVERIFY(!saveReturn(rental).isEmpty());
    {
      auto w = openOwned<TSAL_HireReFrm>();
      w->acPrint->trigger();
      w->PrintSmallTemplate();
    }
    auto q = openOwned<TF_PubFindHire>();
    q->btnQueryClick();
    q->btnPrintClick();
    q->btnSettleClick();
    q->btnSettlePrintClick();
    setReportOutput(nullptr);
    QCOMPARE(rendered, QStringList({"租书单1", "租书单小票", "还书单1", "还书单小票", "租书查询主报表", "租书每日结算报表"}));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join("; ")));
    QCOMPARE(ui_->count(), 0);
  }

  // The query window: the day's settlement as shown, and a bill list that
  // opens the window of the type it was listed with.
  void queryWindowSettlesTheDay() {
    const QString rental = saveRental("M1", {rentalLine(1, "12.5")}, "50");
    QVERIFY(!rental.isEmpty());
    auto w = openOwned<TF_PubFindHire>();
    w->btnSettle->click();
    QCOMPARE(w->lblFigures[0]->text(), QString("￥50"));
    QCOMPARE(w->lblFigures[6]->text(), QString("￥100"));
    QCOMPARE(w->lblFigures[8]->text(), QString("￥150"));
    w->btnQueryClick();
    QCOMPARE(w->models[0]->rowCount(), 1);
    QCOMPARE(w->models[0]->record(0).value("order_no").toString(), rental);
    // a double-click opens the rental window on that bill
    w->OpenRow(w->models[0]->index(0, 0));
    auto* hire = qobject_cast<TSAL_HireFrm*>(FindForm("TSAL_HireFrm"));
    QVERIFY(hire);
    QCOMPARE(hire->DBEdtBillNo->text(), rental);
    delete hire;
    // the book boxes and their labels show on the line tab only
    QVERIFY(!w->lblIsbn->isVisible() && !w->lblBookName->isVisible());
    // tab 1 with the member's area: the area code is a prefix of the member's
    QVERIFY(db_->exec("update bas_member set areacode = '1-2-', areaname = '城区' where member_id = 'M1'"));
    w->PageControl1->setCurrentIndex(1);
    QVERIFY(w->lblIsbn->isVisible() && w->lblBookName->isVisible() && w->EdtIsbn->isVisible());
    w->wwDBComDlgArea->setText("城区");
    w->AreaCode = "1-";
    w->btnQueryClick();
    QCOMPARE(w->models[1]->rowCount(), 1);
    w->AreaCode = "2-";
    w->btnQueryClick();
    QCOMPARE(w->models[1]->rowCount(), 0);
    w->rbReturn->setChecked(true);
    w->PageControl1->setCurrentIndex(4);
    w->btnQueryClick();
    QCOMPARE(w->models[4]->rowCount(), 2);  // M1 and M5
    QCOMPARE(ui_->count(), 0);
  }
};


QTEST_MAIN(TstRental)
#include "tst_rental.moc"
