// The sales lines summed per book and month are one truth with the lines:
// random ordinary work through the program's own savers (sales bills and
// returns of several lines, changed, re-dated, moved to the other
// warehouse, till sales, bills archived and restored, bills deleted by the
// data cleanup), with the batch steps among it (the stock recalculation,
// the sales cost repair, another department's bills read from table files
// with the rules on or off and loaded by the data dump, a bill changed
// there and loaded again). After every round the sums rebuilt from the
// lines equal the live sums, every row, nothing forgiven, and the book
// statistics of a period that cuts months equal the statement over the
// lines alone; system initialisation at the end takes the sums with the
// bills. The seed is printed; ZANDOR_BOOKMONTH_SEED runs another one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <random>

#include "admin/DataDump.h"
#include "admin/Maintenance.h"
#include "admin/PubUnCab.h"
#include "admin/SysDel.h"
#include "tests/support/SystemInitRun.h"
#include "documents/BillAudit.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "foundation/AppState.h"
#include "reports/AnalyBook.h"
#include "sales/SAL_RejectFrm.h"
#include "sales/SAL_SellFrm.h"
#include "tests/admin/TableFileFixture.h"
#include "tests/documents/BillFixture.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/support/TillSale.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::reports;
using namespace zandor::test;

namespace {
constexpr int kBooks = 9;
// the months the bills are dated in, around the login month
const QDate kFirstMonth(2026, 9, 1);
constexpr int kMonths = 4;
}  // namespace

class TstBookMonth : public QObject {
  Q_OBJECT
  std::unique_ptr<TestDatabase> db_;    // the shop
  std::unique_ptr<TestDatabase> b_;     // another department of the chain
  std::unique_ptr<TestDatabase> dump_;  // the dump database between them
  QTemporaryDir files_;
  std::unique_ptr<ScriptedResponder> ui_;
  std::mt19937 rng_;
  BillContext ctx_;
  QStringList errors_;
  int saved_ = 0, road_ = 0, atB_ = 0;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  QString pickBill(const QString& condition) {
    const QStringList rows = db_->rows("select order_no from sal_sellmaster where " + condition + " order by 1")
                                 .split('\n', Qt::SkipEmptyParts);
    return rows.isEmpty() ? QString() : rows.at(pick(0, int(rows.size()) - 1));
  }
  QDateTime someDay() {
    return QDateTime(kFirstMonth.addMonths(pick(0, kMonths - 1)).addDays(pick(0, 27)), QTime(pick(0, 23), 59, 59));
  }
  void tally(bool ok, const QString& what) {
    if (ok) ++saved_;
    else errors_ << what + ": " + ui_->texts.join('|');
    ui_->clear();
  }

  static BillRecord line(int book, int number, const QString& price, const QString& discount) {
    BillRecord r;
    r.setValue("BOOK_ID", book);
    r.setValue("NUMBER", number);
    r.setValue("PRICE", price);
    r.setValue("DISCOUNT", discount);
    return r;
  }

  // A sales bill (5) or return (6) of 1-4 lines, dated in one of the months,
  // from either warehouse.
  void trade(int kind) {
    BillDocument doc(kind);
    doc.setStoredLineFields(kind == 5 ? TSAL_SellFrm::LineFields() : TSAL_RejectFrm::LineFields());
    if (!BillLoader(doc, ctx_).startNew(pick(1, 2))) {
      errors_ << QString("start of kind %1").arg(kind);
      return;
    }
    doc.setHeaderValue("CLIENT_ID", pick(0, 1) ? "C1" : "C2");
    doc.setHeaderValue("ORDER_DATE", someDay());
    QList<int> used;
    for (int k = pick(1, 4); k > 0; --k) {
      const int b = pick(1, kBooks);
      if (!used.contains(b))
        doc.appendLine(line(b, (kind == 6 ? -1 : 1) * pick(1, 5), QString::number(1000 + 37 * b) + ".50",
                            pick(0, 1) ? "0.63" : "0.785"));
      used << b;
    }
    tally(BillSaver(doc, ctx_).save(), QString("bill of kind %1").arg(kind));
  }

  // A saved bill changed: a quantity, a line removed or added, re-dated,
  // or moved to the other warehouse.
  void change() {
    const QString no = pickBill("ctype in ('L', 'R') and store_no = '01'");
    if (no.isEmpty()) return;
    const int kind = db_->scalar("select ctype from sal_sellmaster where order_no = ?", {no}) == "R" ? 6 : 5;
    BillDocument doc(kind);
    doc.setStoredLineFields(kind == 5 ? TSAL_SellFrm::LineFields() : TSAL_RejectFrm::LineFields());
    BillLoader loader(doc, ctx_);
    if (!loader.open(no)) {
      errors_ << "open " + no;
      return;
    }
    doc.beginModify(loader.maxSeqNo(no));
    const int sign = kind == 6 ? -1 : 1;
    switch (pick(0, 4)) {
      case 0:
        if (doc.lineCount() > 1) doc.removeLine(pick(0, doc.lineCount() - 1));
        break;
      case 1: {
        const int b = pick(1, kBooks);
        doc.appendLine(line(b, sign * pick(1, 3), QString::number(1100 + b) + ".25", "0.7"));
        break;
      }
      case 2:
        doc.setHeaderValue("ORDER_DATE", someDay());
        break;
      case 3:
        doc.setHeaderValue("LIB_NO", doc.header().value("LIB_NO").toInt() == 1 ? 2 : 1);
        break;
      default: {
        QString error;
        if (doc.lineCount() > 0 &&
            !doc.setLineValue(pick(0, doc.lineCount() - 1), "NUMBER", sign * pick(1, 6), &error))
          errors_ << no + ": " + error;
      }
    }
    tally(BillSaver(doc, ctx_).save(), "change of " + no);
  }

  // A till sale at 1,280, dated now (the login month's days are the cut
  // edge of every period below).
  void till() { tally(tillSale(db_->db(), pick(1, kBooks), "1"), "till sale"); }

  // Some listed bills of a kind archived by 批量审核, or one kind restored
  // by 数据还原 (its rules off).
  void archive() {
    if (pick(0, 1)) {
      static const int kinds[] = {3, 5, 9};  // 批销, 批退, 零售
      const int kind = kinds[pick(0, 2)];
      const QString ctype = kind == 3 ? "L" : kind == 5 ? "R" : "T";
      QStringList bills;
      for (int k = pick(1, 3); k > 0; --k) bills << pickBill("ctype = '" + ctype + "'");
      bills.removeAll(QString());
      tally(ArchiveBills(kind, bills, "管理员") >= 0, "archive");
    } else {
      tally(admin::RestoreArchived(pick(2, 4), {}) >= 0, "restore");
    }
  }

  // A bill of this shop deleted by the data cleanup (its rules off).
  void cleanUp() {
    const QString no = pickBill("ctype in ('L', 'R') and store_no = '01'");
    if (no.isEmpty()) return;
    int kind = 0;
    while (admin::cleanupKinds().at(kind).caption != "销售") ++kind;
    admin::CleanupFilter f;
    f.number = no;
    if (db_->scalar("select ctype from sal_sellmaster where order_no = ?", {no}) == "R") ++kind;  // 销退
    const admin::CleanupResult r = admin::DeleteCleanup(kind, f);
    // a bill whose quantities do not add up to 0 is refused by number
    tally(r.ok || !admin::CleanupCheck(kind, f).isEmpty(), "cleanup of " + no + ": " + r.message);
  }

  // The other department writes a bill of a few lines, or changes the
  // lines and date of one it wrote (its own rules on).
  void workAtB() {
    if (atB_ > 0 && pick(0, 2) == 0) {
      const QString no = QString("XB%1").arg(pick(1, atB_));
      QVERIFY(b_->exec("update sal_sellmaster set order_date = ?, lastuptime = getdate() where order_no = ?",
                       {someDay(), no}));
      QVERIFY(b_->exec("delete from sal_selldetail where order_no = ? and seq_no = 1", {no}));
      QVERIFY(b_->exec("update sal_selldetail set number = number + 1, lastuptime = getdate() where order_no = ?", {no}));
      return;
    }
    const QString no = QString("XB%1").arg(++atB_);
    QVERIFY(b_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date, operator) "
                     "values (?, ?, 'C1', ?, '02', ?, '管理员')",
                     {no, pick(0, 3) ? "L" : "T", pick(1, 2), someDay()}));
    for (int s = 1; s <= 3; ++s)
      QVERIFY(b_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, cost) "
                       "values (?, ?, ?, ?, 1234.5, 0.66, ?)",
                       {no, s, pick(1, kBooks), pick(1, 4), s == 2 ? QVariant() : QVariant(700.125)}));
  }

  // B's bills read at the shop from table files, the rules on or off.
  QString tableFiles() {
    const QString folder = files_.path() + QString("/road%1").arg(++road_);
    QDir().mkpath(folder);
    const QStringList boxes{"cbxsal_sellmaster", "cbxsal_selldetail"};
    const QString error = exportWholeTables(*b_, boxes, folder);
    if (!error.isEmpty()) return "export: " + error;
    const bool rulesOff = pick(0, 1);
    for (const QString& box : pick(0, 1) ? boxes : QStringList{boxes[1], boxes[0]}) {
      const admin::TableFileEntry* e = admin::tableFileEntry(box);
      const QString path = folder + '/' + e->folder + '/' + e->name + "20261214.ddt";
      if (!QFileInfo::exists(path)) continue;
      const admin::TableImportResult r = admin::importTableFile(db_->db(), *e, path, rulesOff);
      if (!r.ok) return box + ": " + r.error;
    }
    return {};
  }

  // B's bills out to the dump and into the shop.
  QString dump() {
    const QStringList tables{"SAL_SELLMASTER", "SAL_SELLDETAIL"};
    for (TestDatabase* site : {db_.get(), b_.get()})
      if (!site->exec("update sys_tablede set sts = case when tabname = any(?::text[]) then '1' else '0' end",
                      {"{" + tables.join(',') + "}"}))
        return "choice of tables";
    const QDateTime from(kFirstMonth.addMonths(-1), QTime()), to(kFirstMonth.addMonths(kMonths + 1), QTime());
    admin::DataDump out(b_->db(), dump_->db());
    admin::DumpResult r = out.clearDump();
    if (r.ok) r = out.transfer(admin::DumpDirection::Out, from, to);
    if (r.ok) r = admin::DataDump(db_->db(), dump_->db()).transfer(admin::DumpDirection::In, from, to);
    return r.ok ? QString() : "dump: " + r.error;
  }

  // The rows that differ between the live sums and the sums rebuilt from
  // the lines, each with its side ("live" / "lines").
  QString drift() const {
    return db_->rows("select 'live', * from (select * from sal_bookmonth except all "
                     "select * from zandor_book_month_of_lines()) a union all "
                     "select 'lines', * from (select * from zandor_book_month_of_lines() except all "
                     "select * from sal_bookmonth) b order by 2, 3, 4, 5, 6, 1");
  }

  // The book statistics of a period that cuts its first and last month
  // (the login month's days included), from the sums and from the lines.
  QString statisticsDiffer() const {
    AnalyBookFilter f;
    f.from = kFirstMonth.addDays(9);
    f.to = QDate::currentDate().addDays(3);
    f.order = "数量";
    for (int kind : {int(kSalesNet), int(kRetail)}) {
      f.kind = kind;
      AnalyBookFilter lines = f;
      lines.linesOnly = true;
      const ReportStatement a = analyBookStatement(f), b = analyBookStatement(lines);
      if (!a.sql.contains("sal_bookmonth")) return "the sums are not read";
      const ReportResult x = runReportStatement(db_->db(), a), y = runReportStatement(db_->db(), b);
      if (!x.ok || !y.ok) return x.error + y.error;
      if (x.rows != y.rows) return QString("kind %1: %2 rows against %3").arg(kind).arg(x.rows.size()).arg(y.rows.size());
    }
    return {};
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY(files_.isValid()); }

  void init() {
    db_ = std::make_unique<TestDatabase>();
    QVERIFY2(db_->ok(), qPrintable(db_->error()));
    QVERIFY(prepareBillFixture(*db_));
    logInAdmin();
    ctx_ = testContext();
    ui_ = std::make_unique<ScriptedResponder>();
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '一号库', '01'), "
                      "(2, '二号库', '01') on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1), "
                      "('C2', '学校', 1) on conflict do nothing"));
    // stock in both warehouses, so no sale waits for a receipt
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) select g, l, '01', 500, 0.6 "
                      "from generate_series(1, ?) g, generate_series(1, 2) l on conflict do nothing",
                      {kBooks}));
    QVERIFY(db_->exec("select zandor_set_site(1)"));
    AppState().StoreNo1 = ctx_.storeNo1 = "10000000";
    b_ = std::make_unique<TestDatabase>("bookmonthB");
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    QVERIFY(b_->exec("select zandor_set_site(2)"));
    for (TestDatabase* site : {db_.get(), b_.get()})
      QVERIFY(site->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                         "select g, '978711' || lpad(g::text, 7, '0'), '图书' || g, '机械工业出版社', "
                         "1000 + 37 * g + 0.5, '01' from generate_series(1, ?) g "
                         "on conflict (book_id) do update set price = excluded.price",
                         {kBooks}));
    dump_ = std::make_unique<TestDatabase>("bookmonthDump");
    QVERIFY2(dump_->ok(), qPrintable(dump_->error()));
  }
  void cleanup() {
    ui_.reset();
    dump_.reset();
    b_.reset();
    db_.reset();
  }

  void randomWorkKeepsTheMonthlySumsEqualToTheLines() {
    const unsigned seed = randomWorkSeed("ZANDOR_BOOKMONTH_SEED", 7u);
    rng_.seed(seed);
    for (int event = 1; event <= 240; ++event) {
      switch (pick(0, 15)) {
        case 0: case 1: case 2: case 3: trade(5); break;
        case 4: trade(6); break;
        case 5: case 6: case 7: change(); break;
        case 8: case 9: till(); break;
        case 10: archive(); break;
        case 11: cleanUp(); break;
        default: workAtB(); break;
      }
      if (event % 24 != 0) continue;
      // a round's batch step, then the two truths
      QString step;
      switch (event / 24 % 4) {
        case 0: step = tableFiles(); break;
        case 1: step = dump(); break;
        case 2: {
          const admin::RepairResult r = admin::RecalcStock({});
          if (!r.ok) step = "重算库存: " + r.error;
          break;
        }
        default: {
          const admin::RepairResult r = admin::RecalcSalesCost();
          if (!r.ok) step = "cost: " + r.error;
        }
      }
      QVERIFY2(step.isEmpty(), qPrintable(step));
      QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
      const QString d = drift();
      QVERIFY2(d.isEmpty(), qPrintable(QString("after event %1:\n%2").arg(event).arg(d)));
      // the other figures kept beside the rows the tables and the dump wrote
      QCOMPARE(keptSalesDrift(*db_), QString());
      QCOMPARE(groupStockDrift(*db_), QString());
      const QString s = statisticsDiffer();
      QVERIFY2(s.isEmpty(), qPrintable(s));
    }
    // the work reached what the sums are kept for
    QVERIFY(saved_ > 150);
    QVERIFY(db_->scalar("select count(distinct month) from sal_bookmonth").toInt() >= kMonths);
    QVERIFY(db_->scalar("select count(*) from sal_bookmonth where ctype in ('2', '3', '4')").toInt() > 0);
    QVERIFY(db_->scalar("select count(*) from sal_bookmonth where store_no = '02'").toInt() > 0);
    QVERIFY(db_->scalar("select count(*) from sal_bookmonth where lib_no = 2").toInt() > 0);

    // system initialisation empties this site's bills (rules off), and their
    // sums with them; the other site's bills stay as its copies, with theirs
    const QString otherLines = "select count(*) from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
                               "where zandor_other_site(m.store_no1)";
    const int others = db_->scalar(otherLines).toInt();
    QVERIFY(others > 0);
    QVERIFY(runSystemInitialisation(*ui_, false, false));  // books, stock and partners stay
    QCOMPARE(db_->scalar("select count(*) from sal_selldetail").toInt(), others);
    QCOMPARE(db_->scalar(otherLines).toInt(), others);
    QCOMPARE(drift(), QString());
    QCOMPARE(db_->scalar("select count(*) from sal_bookmonth where store_no = zandor_shop_no()").toInt(), 0);
  }
};

QTEST_MAIN(TstBookMonth)
#include "tst_bookmonth.moc"
