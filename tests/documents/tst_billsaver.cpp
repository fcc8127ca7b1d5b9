/*
 * Runs bills through loading, editing, saving and auditing against a test database, and compares
 * the stored rows with what the document held. The usual path is configure, then
 * BillLoader::startNew or open, then beginModify with the highest stored line number, changes in
 * the BillDocument, and BillSaver::save, which writes header, lines and log together or not at
 * all. Messages meant for the user land in a scripted responder, so a test can demand an exact
 * text or silence. Several tests open the same bill twice or use another connection, to show what
 * a save does when the database changed after the bill was opened.
 */
#include <QtTest>

#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "documents/CatalogueWriteBack.h"
#include "foundation/AppState.h"
#include "foundation/Query.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::test;

namespace {
// A line with the four values a save needs. Book ids other than 1 and 2 have no catalogue row in
// the fixture.
BillRecord bookLine(int bookId, long long qty, const char* price, const char* discount) {
  BillRecord r;
  r.setValue("BOOK_ID", bookId);
  r.setValue("NUMBER", qty);
  r.setValue("PRICE", QString::fromUtf8(price));
  r.setValue("DISCOUNT", QString::fromUtf8(discount));
  return r;
}
}  // namespace

// Database and responder are made anew for each test function and data row, so expected bill
// numbers can start at 00001 and counts at zero. Tests must not rely on rows left by an earlier
// one.
class TstBillSaver : public QObject {
  Q_OBJECT
  TestDatabase* db_ = nullptr;
  // Collects the messages shown to the user. Comparing the whole texts list, instead of last()
  // alone, also proves that nothing else was said.
  ScriptedResponder* ui_ = nullptr;

  // Needed on each document before it is loaded or started, because the stored fields decide what
  // a line is read and written with. It uses the field list of the other in bill for the return
  // kind too.
  void configure(BillDocument& doc) {
    doc.setStoredLineFields(inBillLineFields());
    doc.setColumns({{"NUMBER", "数量", true}, {"DISCOUNT", "折扣", true}});
  }
  // A saved bill of `kind` with the given lines; returns its number.
  // A saved bill of ten copies of book 1, opened in `doc` and changed to 12.
  QString savedAndChanged(BillDocument& doc) {
    // On success the document is left in the middle of an edit: it holds 12 while the database
    // still holds 10. An empty result means some step failed, so callers check it before going on.
    const QString no = saveNew(14, {bookLine(1, 10, "10", "1")});
    configure(doc);
    BillLoader loader(doc, testContext());
    if (no.isEmpty() || !loader.open(no)) return {};
    doc.beginModify(loader.maxSeqNo(no));
    return doc.setLineValue(0, "NUMBER", 12) ? no : QString();
  }
  // Works on a document of its own that is gone on return; to go on with the bill, a caller opens
  // it by number. Quantities are passed as typed, so a return is given positive ones. A failed
  // start and a refused save both give an empty number.
  QString saveNew(int kind, const QList<BillRecord>& lines, const QString& client = "S1") {
    BillDocument doc(kind);
    configure(doc);
    BillLoader loader(doc, testContext());
    if (!loader.startNew(1)) return {};
    doc.setHeaderValue("CLIENT_ID", client);
    for (const auto& l : lines) doc.appendLine(l);
    BillSaver saver(doc, testContext());
    return saver.save() ? saver.savedBillNo() : QString();
  }

 private Q_SLOTS:
  // The bill rows must be in place before a test runs, since the lines refer to books 1 and 2 and
  // the header to supplier S1.
  void init() {
    db_ = new TestDatabase;
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    ui_ = new ScriptedResponder;
  }
  void cleanup() {
    delete ui_;
    delete db_;
  }

  void newBillIsWrittenWhole() {
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.startNew(1));
    // The number is prefix RK_, shop 01, year and month 2612 from the login date, and a five-digit
    // counter. The ending 新单 marks it as provisional; the final number is the one savedBillNo
    // gives after the save.
    QCOMPARE(doc.header().str("ORDER_NO"), QString("RK_01261200001新单"));
    QCOMPARE(doc.header().str("MODE_ID"), QString("其它"));
    QCOMPARE(doc.header().str("CTYPE"), QString("O"));
    QVERIFY(doc.header().value("ORDER_DATE").toDateTime().isValid());
    doc.setHeaderValue("CLIENT_ID", "S1");
    doc.appendLine(bookLine(1, 3, "12.50", "0.7"));
    doc.appendLine(bookLine(2, 2, "10", "0.333"));
    BillSaver saver(doc, testContext());
    QVERIFY(saver.save());
    const QString no = saver.savedBillNo();
    QCOMPARE(no, QString("RK_01261200001"));
    // 12.50 x 3 + 10 x 2 = 57.5, and net 26.25 + 6.66 = 32.91. The statement number stays null
    // because kind 14 has no account type.
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster where order_no = ? and ctype = 'O' and client_id = 'S1' "
                         "and money_m = 57.5 and money_s = 32.91 and book_sum = 5 and rec_num = 2 and lib_no = 1 "
                         "and store_no = '01' and mode_id = '其它' and accountno is null",
                         {no}).toInt(),
             1);
    // Each part reads line number, position, quantity, warehouse. The warehouse was not set on the
    // lines, only given to startNew, and still has to reach each of them.
    QCOMPARE(db_->scalar("select string_agg(seq_no || ':' || fint4 || ':' || number || ':' || lib_no, ',' order by seq_no) "
                         "from pur_loaddetail where order_no = ?",
                         {no}).toString(),
             QString("1:1:3:1,2:2:2:1"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '新增入库单' and order_no = ? and op_name = '管理员'",
                         {no}).toInt(),
             1);
    // the next new bill shows the next number
    QVERIFY(loader.startNew(1));
    QCOMPARE(doc.header().str("ORDER_NO"), QString("RK_01261200002新单"));
    QCOMPARE(ui_->count(), 0);
  }

  // A clerk types how many copies go back as a positive number, and the sign is turned on the way
  // to the database. The document keeps 5 until the bill is opened again, when it shows the stored
  // -5.
  void returnQuantitiesTurnNegativeAtSave() {
    BillDocument doc(2);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.startNew(1));
    QCOMPARE(doc.header().str("MODE_ID"), QString("现结"));
    doc.setHeaderValue("CLIENT_ID", "S1");
    doc.appendLine(bookLine(1, 5, "12.50", "0.7"));
    // still as typed in the document
    QCOMPARE(doc.totals().netSum.toString(), QString("43.75"));
    BillSaver saver(doc, testContext());
    QVERIFY(saver.save());
    const QString no = saver.savedBillNo();
    QCOMPARE(db_->scalar("select number from pur_loaddetail where order_no = ?", {no}).toInt(), -5);
    QCOMPARE(db_->scalar("select money_s::text || '/' || book_sum || '/' || accountno from pur_loadmaster where order_no = ?",
                         {no}).toString(),
             QString("-43.75/-5/S1.2600001"));
    // saved again: stays -5, and the statement number is drawn again
    QVERIFY(loader.open(no));
    QCOMPARE(doc.lineValue(0, "NUMBER").toInt(), -5);
    doc.beginModify(loader.maxSeqNo(no));
    QVERIFY(doc.setLineValue(0, "DREMARK", "再存"));
    QVERIFY(saver.save());
    // The second save starts from -5. Simply flipping the sign each time would turn the return
    // into a receipt of 5.
    QCOMPARE(db_->scalar("select number from pur_loaddetail where order_no = ?", {no}).toInt(), -5);
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '修改采购退货单'").toInt(), 1);
  }

  void totalsAgreeWithTheDatabaseRecount_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("in bill") << 14;
    QTest::newRow("return") << 2;
  }
  // The program's sums and the database's own recount must agree to the cent, or a bill's total
  // would change when the recount runs. Lines are rounded before they are added: 18.53 + 2.24 +
  // 0.00 + 29.14 = 49.91, while adding the exact products gives 49.9025 and so 49.90. The list sum
  // is 132.9999, stored as 133.00.
  void totalsAgreeWithTheDatabaseRecount() {
    QFETCH(int, kind);
    // to_regproc gives null for an unknown function instead of raising an error, so the check
    // itself cannot fail the test.
    if (db_->scalar("select to_regproc('uptabmaster') is not null").toBool() == false)
      QSKIP("the catalogue's recount procedure is not part of this build");
    // half-cent products: 12.35 x 3 x 0.5 = 18.525, 7.45 x 1 x 0.3 = 2.235,
    // 0.9999 x 1 x 0.005 = 0.0049995, 12.50 x 7 x 0.333 = 29.1375
    const QString no = saveNew(kind, {bookLine(1, 3, "12.35", "0.5"), bookLine(2, 1, "7.45", "0.3"),
                                      bookLine(1, 1, "0.9999", "0.005"), bookLine(2, 7, "12.50", "0.333")});
    QVERIFY(!no.isEmpty());
    const QString sql = "select money_m::text || '/' || money_s::text || '/' || book_sum || '/' || rec_num "
                        "from pur_loadmaster where order_no = ?";
    const QString saved = db_->scalar(sql, {no}).toString();
    QCOMPARE(saved, kind == 2 ? QString("-133.00/-49.91/-12/4") : QString("133.00/49.91/12/4"));
    // Recounts the header from its stored lines; the same text read again below shows that it
    // changed nothing.
    QVERIFY(db_->exec("select UPTABMASTER('PUR_LOADMASTER', ?)", {no}));
    QCOMPARE(db_->scalar(sql, {no}).toString(), saved);
  }

  void failedSaveWritesNothingAndKeepsEntries() {
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.startNew(1));
    doc.setHeaderValue("CLIENT_ID", "S1");
    doc.appendLine(bookLine(1, 3, "12.50", "0.7"));
    doc.appendLine(bookLine(2, 1, "10", "1"));
    // the second line breaks a column limit of the line table
    QVERIFY(doc.setLineValue(1, "DREMARK", QString(60, QChar('x'))));
    BillSaver saver(doc, testContext());
    QVERIFY(!saver.save());
    QCOMPARE(ui_->last(), QString("数据回滚！"));
    // The first line is valid and only the second fails, so empty tables here mean that header,
    // first line and log entry were taken back as well.
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster").toInt(), 0);
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail").toInt(), 0);
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where order_no like 'RK_%'").toInt(), 0);
    // The document must stay an unsaved new bill, provisional number included; otherwise the
    // corrected entries could not be saved a moment later as the same bill.
    QCOMPARE(doc.state(), EditState::Insert);
    QCOMPARE(doc.lineCount(), 2);
    QCOMPARE(doc.header().str("ORDER_NO"), QString("RK_01261200001新单"));
    // mended, the same entries save
    QVERIFY(doc.setLineValue(1, "DREMARK", "ok"));
    QVERIFY(saver.save());
    QCOMPARE(db_->scalar("select count(*) from pur_loaddetail").toInt(), 2);
  }

  // Two workstations open one saved bill; the second save builds on lines
  // the first one changed, so it is refused, and the header always agrees
  // with the lines.
  void twoDocumentsSavingOneBill() {
    // Documents a and b both read the line while it says 10. Once a has stored 15, b rests on an
    // outdated line even though it only adds a new one, and saving it would compute the header
    // from 10.
    const QString no = saveNew(14, {bookLine(1, 10, "10", "1")});
    QVERIFY(!no.isEmpty());
    BillDocument a(14), b(14);
    configure(a);
    configure(b);
    BillLoader la(a, testContext()), lb(b, testContext());
    QVERIFY(la.open(no));
    QVERIFY(lb.open(no));
    a.beginModify(la.maxSeqNo(no));
    QVERIFY(a.setLineValue(0, "NUMBER", 15));
    QVERIFY(BillSaver(a, testContext()).save());
    b.beginModify(lb.maxSeqNo(no));
    b.appendLine(bookLine(2, 5, "10", "1"));
    QVERIFY(!BillSaver(b, testContext()).save());
    QCOMPARE(ui_->texts, QStringList{BillSaver::kChangedMeanwhile});
    // Puts the header's sums beside sums taken from the stored lines, so both halves of the text
    // must be equal whichever save went through.
    const QString sums = "select m.money_s::text || '/' || m.book_sum || ' ' || "
                         "(select sum(number * price * discount)::numeric(14,2) || '/' || sum(number) "
                         " from pur_loaddetail d where d.order_no = m.order_no) from pur_loadmaster m where order_no = ?";
    QCOMPARE(db_->scalar(sums, {no}).toString(), QString("150.00/15 150.00/15"));
    QCOMPARE(b.lineCount(), 2);  // the entries stay for the user
    // opened again, the same change saves
    b.cancel();
    // Opening again reads the 15 stored by a; with 5 more copies at 10 the bill comes to 20 copies
    // and 200.00.
    QVERIFY(lb.open(no));
    b.beginModify(lb.maxSeqNo(no));
    b.appendLine(bookLine(2, 5, "10", "1"));
    QVERIFY(BillSaver(b, testContext()).save());
    QCOMPARE(db_->scalar(sums, {no}).toString(), QString("200.00/20 200.00/20"));

    // what receipts, printing and audits change meanwhile is no save of the bill
    QVERIFY(la.open(no));
    // None of these columns is an entry of the bill, so changing them after the bill was opened
    // must not count as a conflict. The modification times are among them, so comparing times
    // alone would refuse this save.
    QVERIFY(db_->exec("update pur_loadmaster set paid = 20, print_num = 3, faudit_flag = 1, lastuptime = getdate() "
                      "where order_no = ?", {no}));
    QVERIFY(db_->exec("update pur_loaddetail set lastuptime = getdate() where order_no = ?", {no}));
    a.beginModify(la.maxSeqNo(no));
    QVERIFY(a.setLineValue(0, "NUMBER", 16));
    ui_->clear();
    QVERIFY(BillSaver(a, testContext()).save());
    // 16 + 5 = 21 copies. Paid amount and print count keep the values set meanwhile, so the save
    // may not write back what it read on opening.
    QCOMPARE(db_->scalar("select paid::text || '/' || print_num || '/' || book_sum from pur_loadmaster where order_no = ?",
                         {no}).toString(), QString("20.00/3/21"));
    // a line removed elsewhere refuses the save as well
    QVERIFY(la.open(no));
    a.beginModify(la.maxSeqNo(no));
    QVERIFY(a.setLineValue(0, "DISCOUNT", "0.5"));
    // The deleted line is not the one being edited. A check of only the changed lines would miss
    // it, so the set of stored lines matters too.
    QVERIFY(db_->exec("delete from pur_loaddetail where order_no = ? and book_id = 2", {no}));
    QVERIFY(!BillSaver(a, testContext()).save());
    QCOMPARE(ui_->texts, QStringList{BillSaver::kChangedMeanwhile});
  }

  // A bill settled or audited after a clerk other than "01" opened it is
  // not saved by that clerk: the guards of opening are made again inside the
  // save. The audit is another workstation's, through the real audit.
  void settledOrAuditedMeanwhileNeedsAdministrator_data() {
    // The column "after" is copies, paid amount and audit flag once operator 01 has saved.
    QTest::addColumn<bool>("audit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after");
    QTest::newRow("settled") << false << BillSaver::kSettledNeedsAdministrator << "12/30.00/0";
    QTest::newRow("audited") << true << BillSaver::kAuditedNeedsAdministrator << "12/0.00/1";
  }
  void settledOrAuditedMeanwhileNeedsAdministrator() {
    QFETCH(bool, audit);
    QFETCH(QString, message);
    QFETCH(QString, after);
    BillDocument doc(14);
    const QString no = savedAndChanged(doc);
    QVERIFY(!no.isEmpty());
    if (audit) {
      BillDocument other(14);
      configure(other);
      QVERIFY(BillLoader(other, testContext("02")).open(no));
      // The audit goes over a connection of its own, as from a second desk, and is committed
      // before the save below begins.
      QVERIFY(BillSaver(other, testContext("02"), db_->openExtra("desk2")).audit());
    } else {
      QVERIFY(db_->exec("update pur_loadmaster set paid = 30 where order_no = ?", {no}));
    }
    ui_->clear();
    QVERIFY(!BillSaver(doc, testContext("02")).save());
    QCOMPARE(ui_->texts, QStringList{message});
    // The refusal left the stored 10 copies alone.
    QCOMPARE(db_->scalar("select book_sum from pur_loadmaster where order_no = ?", {no}).toInt(), 10);
    QCOMPARE(doc.lineValue(0, "NUMBER").toInt(), 12);  // the entry stays for 01
    // The same document is saved by 01 without being opened again. That works because settling and
    // auditing restrict who may save but are not a change of the bill's entries.
    QVERIFY(BillSaver(doc, testContext()).save());
    QCOMPARE(db_->scalar("select book_sum || '/' || paid::text || '/' || faudit_flag from pur_loadmaster "
                         "where order_no = ?", {no}).toString(),
             after);
  }

  // A bill with a settled amount keeps its party, for "01" as for anyone:
  // its settlement lines pay this party's bill. So does a bill a payment
  // line names with nothing paid yet: given to another party, the payment
  // to S1 would list S2's bill. 01 may still change the rest.
  void settledBillKeepsItsParty_data() {
    QTest::addColumn<QString>("settle");
    QTest::addColumn<QString>("paid");
    QTest::newRow("settled amount") << "update pur_loadmaster set paid = 300 where order_no = ?" << "300.00";
    QTest::newRow("payment line paying nothing")
        << "insert into arp_paydetail (billno, outno, paid) values ('FK1', ?, 0)" << "0.00";
  }
  // The party is changed together with a quantity, so that the refusal can be seen to hold back
  // both. Afterwards the party is put back and the quantity alone is saved.
  void settledBillKeepsItsParty() {
    QFETCH(QString, settle);
    QFETCH(QString, paid);
    QVERIFY(db_->exec("insert into BAS_PROVIDE (CLIENT_NO, NAME, ALLOWUSE) values ('S2', '外文书店', 1)"));
    const QString no = saveNew(14, {bookLine(1, 10, "1200", "0.6"), bookLine(2, 3, "1500", "0.5")});
    QVERIFY(!no.isEmpty());
    QVERIFY(db_->exec("insert into arp_pay (billno, custno) values ('FK1', 'S1')"));
    QVERIFY(db_->exec(settle, {no}));
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.open(no));
    doc.beginModify(loader.maxSeqNo(no));
    doc.setHeaderValue("CLIENT_ID", "S2");
    QVERIFY(doc.setLineValue(0, "NUMBER", 12));
    // Both operators get the same message. For 02 on the settled bill this means the reason given
    // is the party, not the missing administrator right.
    for (const char* op : {"01", "02"}) {
      ui_->clear();
      QVERIFY(!BillSaver(doc, testContext(QString::fromLatin1(op))).save());
      QCOMPARE(ui_->texts, QStringList{BillSaver::kSettledKeepsParty});
    }
    // 10 + 3 copies, as first saved; the 12 typed in the document has not arrived.
    QCOMPARE(db_->scalar("select client_id || '/' || book_sum from pur_loadmaster where order_no = ?", {no}).toString(),
             QString("S1/13"));
    doc.setHeaderValue("CLIENT_ID", "S1");
    ui_->clear();
    // With S1 back, 12 + 3 = 15 copies go in and the paid amount is untouched.
    QVERIFY(BillSaver(doc, testContext()).save());
    QCOMPARE(db_->scalar("select client_id || '/' || book_sum || '/' || paid::text from pur_loadmaster "
                         "where order_no = ?", {no}).toString(),
             "S1/15/" + paid);
  }

  // A save that loses a deadlock is rolled back and tried again; only when
  // every attempt lost does the user hear "数据回滚！".
  void deadlockIsRetriedInsideTheSaver_data() {
    QTest::addColumn<int>("losses");
    // One loss leaves a further attempt; 100 stands for more losses than there are attempts.
    QTest::newRow("once") << 1;
    QTest::newRow("every time") << 100;
  }
  void deadlockIsRetriedInsideTheSaver() {
    QFETCH(int, losses);
    BillDocument doc(14);
    const QString no = savedAndChanged(doc);
    QVERIFY(!no.isEmpty());
    BillSaver saver(doc, testContext());
    int calls = 0;
    // The hook runs inside the save, once per attempt, on the save's own connection. It raises
    // 40P01, PostgreSQL's code for a detected deadlock, for the first attempts up to the wanted
    // number of losses, and runs a harmless query after that.
    saver.linesWrittenHook = [&](QSqlDatabase db, const QList<BillLine>&) {
      TbtAdoQuery q(db);
      return q.RunSQLMsg(++calls <= losses ? "do $$ begin raise exception 'lost' using errcode = '40P01'; end $$"
                                           : "select 1");
    };
    const bool saved = saver.save();
    QCOMPARE(saved, losses < BillSaver::kDeadlockAttempts);
    // With one loss there are two calls, the lost one and the good one. With 100 the count stops
    // at the limit, which shows that the retries end.
    QCOMPARE(calls, std::min(losses + 1, int(BillSaver::kDeadlockAttempts)));
    QCOMPARE(ui_->texts, saved ? QStringList() : QStringList{"数据回滚！"});
    // Lines and header are both checked: 12 when saved, 10 when given up. A lost attempt that was
    // not rolled back could leave the two apart.
    QCOMPARE(db_->scalar("select sum(number) from pur_loaddetail where order_no = ?", {no}).toInt(), saved ? 12 : 10);
    QCOMPARE(db_->scalar("select book_sum from pur_loadmaster where order_no = ?", {no}).toInt(), saved ? 12 : 10);
  }

  // A real deadlock: another workstation holds the book the save needs and
  // then waits for the bill's header, which the save holds. The save, whose
  // deadlock check comes first, loses; it is tried again once the other one
  // is through and succeeds without a word to the user.
  void realDeadlockIsRetried() {
    BillDocument doc(14);
    const QString no = savedAndChanged(doc);
    QVERIFY(!no.isEmpty());
    // The other session locks book 1, then takes advisory lock 4242 as a signal that it is ready.
    // It holds the book until some session waits for a lock, or for 60 seconds at most, and only
    // then asks for the bill's header. That order closes the circle: each side holds what the
    // other wants.
    RacingSession other(*db_, {"do $$ declare t0 timestamp := clock_timestamp(); begin "
                               "  perform 1 from bas_bookinfo where book_id = 1 for update; "
                               "  perform pg_advisory_xact_lock(4242); "
                               "  loop exit when " LOCK_WAITS_HERE " >= 1 "
                               "              or clock_timestamp() > t0 + interval '60 s'; end loop; "
                               "  update pur_loadmaster set print_num = coalesce(print_num, 0) + 1 "
                               "   where order_no = '" + no + "'; end $$"});
    // The save may start only now. Started earlier, it could get the book first and no deadlock
    // would arise.
    QVERIFY(other.waitUntilHolding(4242));
    QVERIFY(BillSaver(doc, testContext()).save());
    // (on a very slow machine the other session may be the one chosen to lose)
    const bool otherThrough = other.finish().isEmpty();
    QCOMPARE(ui_->texts, QStringList());
    // The print count tells whether the other session's update went through; the bill has 12
    // copies either way.
    QCOMPARE(db_->scalar("select book_sum || '/' || print_num from pur_loadmaster where order_no = ?", {no}).toString(),
             otherThrough ? QString("12/1") : QString("12/0"));
  }

  // Each row breaks one rule of a new bill. A party code of blanks counts as empty, and a line
  // without a quantity is refused even though it names a book.
  void validation_data() {
    QTest::addColumn<QString>("client");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("nullQty");
    QTest::addColumn<QString>("message");
    QTest::newRow("no party") << "  " << 1 << false << "供应商不可为空";
    QTest::newRow("no lines") << "S1" << 0 << false << "明细不可为空,或取消保存单据!";
    QTest::newRow("empty line") << "S1" << 1 << true << "记录或数量不能为空,请删除空明细!";
  }
  // The lines go in together; a value one line leaves empty takes the
  // column's default even where another line gives it.
  void linesWrittenTogetherKeepDefaults() {
    // Only this line gives a date and a remark. When several lines share one insert, the columns
    // it brings exist for the others too, and writing null there would suppress the column's
    // default.
    BillRecord dated = bookLine(1, 3, "10", "0.6");
    dated.setValue("ORDER_DATED", QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    dated.setValue("DREMARK", "甲");
    const QString no = saveNew(14, {dated, bookLine(2, 4, "12", "0.5"), bookLine(1, 5, "10", "0.6")});
    QVERIFY(!no.isEmpty());
    // The other two lines must have a date, and not the one from 2020, while their remark stays
    // null and shows as a dash.
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || number || ':' || coalesce(dremark, '-') || ':' || "
                         "(order_dated is not null)::text || ':' || (order_dated < '2021-01-01')::text, ',' "
                         "order by seq_no) from pur_loaddetail where order_no = ?",
                         {no}).toString(),
             QString("1:3:甲:true:true,2:4:-:true:false,1:5:-:true:false"));
    // Saving the in bill also raises the stock: 3 + 5 copies of book 1.
    QCOMPARE(db_->scalar("select sum(lib) from inv_libup where book_id = 1").toInt(), 8);
  }

  // The catalogue hears of lines added or changed, once per book, the last
  // line of a book winning each column; empty values and untouched lines
  // write nothing.
  void catalogueWriteBackOncePerBook() {
    QVERIFY(db_->exec("update bas_bookinfo set in_price = 0.9, sell_discount = 0.95 where book_id in (1, 2)"));
    // A line without an original counts as new. Setting original equal to rec makes it an
    // untouched stored line.
    auto line = [](int book, const QVariant& disc, const QVariant& sell) {
      BillLine l;
      l.rec.setValue("BOOK_ID", book);
      l.rec.setValue("DISCOUNT", disc);
      l.rec.setValue("SELL_DISCOUNT", sell);
      return l;
    };
    BillLine untouched = line(2, "0.3", "0.4");
    untouched.original = untouched.rec;
    // Book 1 comes twice. Its discount is taken from the later line, 0.55, but that line has no
    // selling discount, so 0.7 from the earlier one stands. Winning is decided per column, not per
    // line.
    const QList<BillLine> lines = {line(1, "0.6", "0.7"), line(1, "0.55", QVariant()), untouched};
    const QList<WriteBackColumn> cols = {{"DISCOUNT", "in_price"}, {"SELL_DISCOUNT", "sell_discount"}};
    QVERIFY(WriteBackToCatalogue(db::main(), lines, cols));
    auto book = [this](int id) {
      return db_->scalar("select in_price::float8 || '/' || sell_discount::float8 from bas_bookinfo where book_id = ?",
                         {id}).toString();
    };
    QCOMPARE(book(1), QString("0.55/0.7"));
    // Book 2 keeps its starting values, as its only line is untouched.
    QCOMPARE(book(2), QString("0.9/0.95"));
    // a changed line passes all its values on
    BillLine changed = untouched;
    // Only the selling discount differs from the original, yet the 0.3 is written too: one
    // difference makes the whole line count as changed.
    changed.rec.setValue("SELL_DISCOUNT", "0.45");
    QVERIFY(WriteBackToCatalogue(db::main(), {changed}, cols));
    QCOMPARE(book(2), QString("0.3/0.45"));
    // a column name outside the fixed list is refused
    QVERIFY(!WriteBackToCatalogue(db::main(), {changed}, {{"DISCOUNT", "in_price; drop table x"}}));
  }

  void validation() {
    QFETCH(QString, client);
    QFETCH(int, lines);
    QFETCH(bool, nullQty);
    QFETCH(QString, message);
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.startNew(1));
    doc.setHeaderValue("CLIENT_ID", client);
    for (int i = 0; i < lines; ++i) doc.appendLine(bookLine(1, 1, "1", "1"));
    // The quantity is emptied after appending, as when a clerk clears the cell of a line already
    // there.
    if (nullQty) QVERIFY(doc.setLineValue(0, "NUMBER", QVariant()));
    BillSaver saver(doc, testContext());
    QVERIFY(!saver.save());
    QCOMPARE(ui_->texts, QStringList{message});
    // The checks come before any writing, so no header without lines is left behind.
    QCOMPARE(db_->scalar("select count(*) from pur_loadmaster").toInt(), 0);
  }

  // A pasted line's own number is its stored key on a new bill; the other
  // lines are numbered around it. A second line may not take the same key,
  // and a bill being modified keeps numbering after its highest.
  void pastedLineKeysAreKept() {
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.startNew(1));
    doc.setHeaderValue("CLIENT_ID", "S1");
    for (int i = 0; i < 4; ++i) doc.appendLine(bookLine(1 + i % 2, 1, "10", "1"));
    // The first argument is the row, counted from 0, the second the key to keep. Rows 1 and 3 keep
    // 2 and 5, and rows 0 and 2 get 1 and 3.
    QVERIFY(doc.keepLineSeqNo(1, 2));
    QVERIFY(doc.keepLineSeqNo(3, 5));
    QVERIFY(!doc.keepLineSeqNo(0, 5));
    BillSaver saver(doc, testContext());
    QVERIFY(saver.save());
    const QString no = saver.savedBillNo();
    // Key and position are separate: the fourth line has key 5 but position 4.
    QCOMPARE(db_->scalar("select string_agg(seq_no || ':' || fint4, ',' order by fint4) from pur_loaddetail "
                         "where order_no = ?", {no}).toString(),
             QString("1:1,2:2,3:3,5:4"));
    QVERIFY(loader.open(no));
    doc.beginModify(loader.maxSeqNo(no));
    const int row = doc.appendLine(bookLine(1, 1, "10", "1"));
    // Key 4 is free, but on a bill being modified a line may not take a key below the highest
    // stored one. The new line therefore gets 6.
    QVERIFY(!doc.keepLineSeqNo(row, 4));
    QVERIFY(saver.save());
    QCOMPARE(db_->scalar("select max(seq_no) from pur_loaddetail where order_no = ?", {no}).toInt(), 6);
  }

  void modifyWritesOnlyAtSave() {
    const QString no = saveNew(14, {bookLine(1, 3, "12.50", "0.7"), bookLine(2, 2, "10", "0.5"),
                                    bookLine(1, 1, "12.50", "1")});
    QVERIFY(!no.isEmpty());
    const QString before = db_->scalar("select string_agg(seq_no || ':' || number, ',' order by seq_no) "
                                       "from pur_loaddetail where order_no = ?", {no}).toString();
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QVERIFY(loader.open(no));
    QCOMPARE(doc.lineCount(), 3);
    QCOMPARE(doc.lineValue(1, "BOOK_NAME").toString(), QString("算法"));
    BillSaver saver(doc, testContext());
    // An empty text means that editing is allowed.
    QCOMPARE(saver.editRefusal(), QString());
    doc.beginModify(loader.maxSeqNo(no));
    QVERIFY(doc.setLineValue(0, "NUMBER", 9));
    doc.removeLine(2);
    doc.appendLine(bookLine(2, 4, "10", "0.5"));
    doc.appendLine(bookLine(1, 1, "12.50", "1"));
    // nothing reached the database yet
    QCOMPARE(db_->scalar("select string_agg(seq_no || ':' || number, ',' order by seq_no) from pur_loaddetail "
                         "where order_no = ?", {no}).toString(), before);
    doc.cancel();
    QCOMPARE(doc.lineCount(), 3);
    QCOMPARE(doc.lineValue(0, "NUMBER").toInt(), 3);

    // The same changes are made once more after the cancel. The counter must start from 3 again;
    // had it kept the steps of the cancelled edit, the new lines would not get 5 and 6.
    doc.beginModify(loader.maxSeqNo(no));
    QVERIFY(doc.setLineValue(0, "NUMBER", 9));
    doc.removeLine(2);
    doc.appendLine(bookLine(2, 4, "10", "0.5"));
    doc.appendLine(bookLine(1, 1, "12.50", "1"));
    QVERIFY(saver.save());
    // kept lines keep their numbers; new lines continue after the highest
    // (a deleted line advances the counter too)
    QCOMPARE(db_->scalar("select string_agg(seq_no || ':' || fint4 || ':' || number, ',' order by fint4) "
                         "from pur_loaddetail where order_no = ?", {no}).toString(),
             QString("1:1:9,2:2:2,5:3:4,6:4:1"));
    // 78.75 + 10.00 + 20.00 + 12.50 = 121.25 for 9 + 2 + 4 + 1 = 16 copies on 4 lines.
    QCOMPARE(db_->scalar("select money_s::text || '/' || book_sum || '/' || rec_num || '/' || tranflag "
                         "from pur_loadmaster where order_no = ?", {no}).toString(),
             QString("121.25/16/4/0"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '修改入库单' and order_no = ?", {no}).toInt(), 1);
  }

  // Two kinds of guard are told apart. Another shop or department stops even 01, while a settled
  // or audited bill stops only the others. The test context has department 0, so a bill of
  // department 7 is foreign to it.
  void editGuards_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("message");
    QTest::newRow("own bill") << "02" << "" << "";
    QTest::newRow("other shop") << "01" << "store_no = '02'" << "这张单不是你所属部门的,你不能修改！";
    QTest::newRow("other department") << "01" << "store_no1 = '7'" << "这张单不是你所属部门的,你不能修改！";
    QTest::newRow("department 0") << "02" << "store_no1 = '0'" << "";
    QTest::newRow("settled") << "02" << "paid = 1" << "对不起，你没有这个权限！这张单已有结帐记录，必须要01帐号才能修改！";
    QTest::newRow("settled, admin") << "01" << "paid = 1" << "";
    QTest::newRow("audited") << "02" << "faudit_flag = 1" << "对不起，你没有这个权限！这张单已审核，必须要01帐号才能修改！";
    QTest::newRow("audited, admin") << "01" << "faudit_flag = 2" << "";
  }
  void editGuards() {
    QFETCH(QString, op);
    QFETCH(QString, update);
    QFETCH(QString, message);
    const QString no = saveNew(14, {bookLine(1, 1, "1", "1")});
    // No condition is needed, as the bill just saved is the only one. The change comes before
    // open, so the document already carries the state that the refusal is judged by.
    if (!update.isEmpty()) QVERIFY(db_->exec("update pur_loadmaster set " + update));
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext(op));
    QVERIFY(loader.open(no));
    QCOMPARE(BillSaver(doc, testContext(op)).editRefusal(), message);
  }

  // The flag is a counter rather than a yes or no: two audits give 2, with the auditor's name
  // stored beside it and one log entry for each audit.
  void auditCountsAndLogs() {
    const QString no = saveNew(14, {bookLine(1, 1, "1", "1")});
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext("02"));
    QVERIFY(loader.open(no));
    BillSaver saver(doc, testContext("02"));
    QVERIFY(saver.audit());
    QVERIFY(saver.audit());
    QCOMPARE(db_->scalar("select faudit_flag || faudit_name from pur_loadmaster where order_no = ?", {no}).toString(),
             QString("2张三"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '审核入库单' and order_no = ?", {no}).toInt(), 2);
    // never while editing
    doc.beginModify(1);
    // During an edit the document may differ from the stored bill, so an audit would confirm
    // something other than what the clerk sees.
    QVERIFY(!saver.audit());
    doc.cancel();
    // a bill deleted meanwhile: nothing counted, nothing logged
    QVERIFY(db_->exec("delete from pur_loadmaster"));
    // The document still shows the bill although its row is gone. The audit has to notice that no
    // row was updated and leave the log at two entries.
    QVERIFY(!saver.audit());
    QCOMPARE(ui_->last(), QString("审核失败：这张单已不存在！"));
    QCOMPARE(db_->scalar("select count(*) from sys_lognew where op_type = '审核入库单'").toInt(), 2);
  }

  void browseReachesEveryBill() {
    BillDocument doc(14);
    configure(doc);
    BillLoader loader(doc, testContext());
    QCOMPARE(loader.locate("<>", {}, {}), QString());  // empty table
    // three bills, two on the same (newest) date, and a receipt of another kind
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, order_date, store_no) values "
                      "('A1', 'O', '2026-01-01 10:00', '01'), ('B1', 'O', '2026-02-01 00:00', '01'), "
                      "('B2', 'O', '2026-02-01 00:00', '01'), ('Z9', 'L', '2026-03-01', '01')"));
    // With "<>" and no starting point, locate gives the newest bill. Z9 is newer but of another
    // type, and between B1 and B2 on the same day the higher number wins.
    QString no = loader.locate("<>", {}, {});
    QCOMPARE(no, QString("B2"));
    QVERIFY(loader.open(no));
    QStringList seen{no};
    while (true) {
      // Date and number together form the position. Going by date alone would jump from B2
      // straight to A1 and leave out B1, which has the same date. Each step goes strictly back, so
      // the loop ends when nothing earlier is left.
      no = loader.locate("<", doc.header().value("ORDER_DATE").toDateTime(), doc.header().str("ORDER_NO"));
      if (no.isEmpty()) break;
      QVERIFY(loader.open(no));
      seen << no;
    }
    QCOMPARE(seen, (QStringList{"B2", "B1", "A1"}));
    QVERIFY(loader.open("A1"));
    QCOMPARE(loader.locate(">", doc.header().value("ORDER_DATE").toDateTime(), "A1"), QString("B1"));
    // Going forward, the number decides within one date as well.
    QCOMPARE(loader.locate(">", QDateTime(QDate(2026, 2, 1), QTime(0, 0)), "B1"), QString("B2"));
    // a locked warehouse limits the search to it
    BillContext locked = testContext();
    // The inserted bills name no warehouse, so a search held to warehouse 3 finds none of them.
    locked.libNoFree = false;
    locked.defaultLibNo = "3";
    QCOMPARE(BillLoader(doc, locked).locate("<>", {}, {}), QString());
    // a requested bill wins once, and only for its own window class
    RequestOpenBill("TINV_BillInFrm", "A1");
    // The other window class gets the newest bill and leaves the request pending. The matching
    // class then receives A1, which uses the request up, so the same call afterwards gives B2
    // again.
    QCOMPARE(loader.locate("<>", {}, {}, "TINV_BillOutFrm"), QString("B2"));
    QCOMPARE(loader.locate("<>", {}, {}, "TINV_BillInFrm"), QString("A1"));
    QCOMPARE(loader.locate("<>", {}, {}, "TINV_BillInFrm"), QString("B2"));
  }
};

QTEST_MAIN(TstBillSaver)
#include "tst_billsaver.moc"
