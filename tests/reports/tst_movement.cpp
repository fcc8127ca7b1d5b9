// The stock movement reports, the period and group summaries and the
// movement counters over a small fixture of every movement kind in two
// warehouses over two months. The report period (2026-02-10 .. 2026-03-20)
// cuts through the fixture: a receipt before it, a sale the day after it,
// bills at 00:00 of the first day and at 23:59:59 of the last. Every figure
// below was computed by hand from the bills.
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include <atomic>
#include <random>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Query.h"
#include "platform/report/ReportEngine.h"
#include "purchasing/PUR_OrderFrm.h"
#include "reports/MovementReportFrm.h"
#include "reports/MovementReports.h"
#include "reports/ReportForms.h"
#include "tests/documents/BillFixture.h"
#include "tests/reports/GroupStockCheck.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::reports;
using namespace zandor::test;

namespace {
const QDate kFrom(2026, 2, 10), kTo(2026, 3, 20);

// "book/lib:a,b,c" per row, the fields in order, rows sorted
QStringList rowsOf(const ReportResult& r, const QStringList& fields) {
  QStringList out;
  for (int i = 0; i < r.rows.size(); ++i) {
    QStringList v;
    for (const QString& f : fields) {
      const QVariant x = r.value(i, f);
      v << (x.isNull() ? QStringLiteral("-") : Decimal::fromVariant(x).toString());
    }
    out << v.join(u',');
  }
  out.sort();
  return out;
}
}  // namespace

class TstMovement : public DbTestBase {
  Q_OBJECT

  void head(const QString& table, const QString& no, const QString& ctype, const QString& when, int lib) {
    QVERIFY(db_->exec(QStringLiteral("insert into %1 (order_no, ctype, order_date, client_id, lib_no, store_no) "
                                     "values (?, ?, ?::timestamp, 'C1', ?, '01')").arg(table),
                      {no, ctype, when, lib}));
  }
  // lines: book, number, price, discount
  void lines(const QString& table, const QString& no, const QVariantList& l) {
    for (int i = 0; i < l.size(); i += 4)
      QVERIFY(db_->exec(QStringLiteral("insert into %1 (order_no, book_id, number, price, discount, seq_no) "
                                       "values (?, ?, ?, ?, ?, ?)").arg(table),
                        {no, l[i], l[i + 1], l[i + 2], l[i + 3], i / 4 + 1}));
  }
  void pur(const QString& no, const QString& ctype, const QString& when, int lib, const QVariantList& l) {
    head("pur_loadmaster", no, ctype, when, lib);
    lines("pur_loaddetail", no, l);
  }
  void sal(const QString& no, const QString& ctype, const QString& when, int lib, const QVariantList& l) {
    head("sal_sellmaster", no, ctype, when, lib);
    lines("sal_selldetail", no, l);
  }
  // A group summary's rows as "key:purchase list,net,sales list,net,stock
  // list,net" ("null" for a group without a key).
  static QStringList groupRows(const ReportResult& r) {
    QStringList got;
    for (int i = 0; i < r.rows.size(); ++i) {
      QStringList v;
      for (const char* f : {"pur_allm", "pur_alls", "sal_allm", "sal_alls", "inv_allm", "inv_alls"})
        v << Decimal::fromVariant(r.value(i, f)).toString();
      got << (r.rows[i].value(0).isNull() ? QStringLiteral("null") : r.rows[i].value(0).toString()) + u':' + v.join(u',');
    }
    return got;
  }
  ReportResult run(const ReportStatement& st) {
    ReportResult r = runReportStatement(db_->db(), st);
    if (!r.ok) qWarning() << r.error;
    return r;
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerReportForms();
  }

  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1)"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name) values ('S1', '新华发行'), ('S2', '人民发行')"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, busi_class, client_id) values "
                      "(1, '7111111111', '数据库原理', 'A', 10, '教材', 'S1'), "
                      "(2, '7222222222', '算法', 'B', 20, '教材', 'S2'), "
                      "(3, '7333333333', '诗集', 'A', 30, '文学', 'S1')"));
    pur("P0", "L", "2026-02-05 09:00:00", 1, {1, 20, 10, "0.6", 2, 10, 20, "0.6"});   // before the period
    pur("P1", "L", "2026-02-10 00:00:00", 1, {1, 5, 10, "0.6"});                      // first instant
    pur("P2", "R", "2026-02-12 10:00:00", 1, {1, -2, 10, "0.6"});
    sal("S1", "L", "2026-02-15 10:00:00", 1, {1, 6, 10, "0.8", 2, 3, 20, "0.8"});
    pur("P3", "L", "2026-02-15 16:00:00", 1, {1, 4, 10, "0.6"});                      // same day as S1
    sal("S2", "R", "2026-02-20 10:00:00", 1, {1, -1, 10, "0.8"});
    sal("T1", "T", "2026-02-25 11:00:00", 2, {1, 2, 10, "1", 3, 1, 30, "1"});          // book 3: no stock row
    QVERIFY(db_->exec("insert into inv_exchmaster (order_no, ctype, order_date, outlib_no, inlib_no, lib_no, store_no) "
                      "values ('X1', 'L', '2026-03-01 09:00:00', 1, 2, 1, '01')"));
    lines("inv_exchdetail", "X1", {1, 3, 10, "1"});
    QVERIFY(db_->exec("insert into inv_check (order_no, ctype, order_date, lib_no, store_no, invflag, invdate) "
                      "values ('K1', 'L', '2026-03-05 09:00:00', 1, '01', '1', '2026-03-05 18:00:00')"));
    QVERIFY(db_->exec("insert into inv_checkdetail1 (order_no, book_id, number, invqty, diffqty, price, discount) "
                      "values ('K1', 2, 8, 10, -2, 20, 1)"));  // stock 10, counted 8
    sal("T2", "T", "2026-03-20 23:59:59", 1, {2, 1, 20, "1"});                       // last instant
    sal("S3", "L", "2026-03-21 00:00:00", 1, {1, 7, 10, "0.8"});                      // after the period
    // the stock as the test wants it, whatever the stock rules made of the
    // bills: book 1 in two departments of warehouse 1
    QVERIFY(db_->exec("delete from inv_libup"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values "
                      "(1, 1, '01', 10, 0.6), (1, 1, '02', 5, 0.6), (1, 2, '01', 4, 0.6), (2, 1, '01', 7, 0.5)"));
    // receipts make their supplier the book's main one: set it back
    QVERIFY(db_->exec("update bas_bookinfo set inv_check = 99, inv_billin = 98, "
                      "client_id = case book_id when 2 then 'S2' else 'S1' end"));
  }
  void cleanup() {
    for (const char* cls : {"TINVJXCNewAFrm", "TINVJXCNew", "TINVJXCFrm", "TFAnaly_DateSum", "TFAnaGroupPub",
                            "TFAnalyBookNew"})
      delete FindForm(QString::fromLatin1(cls));
    endCase();
  }

  // 进销存快速报表 through the window: per book and warehouse, days summed,
  // the stock of the warehouse over its departments; a book that moved
  // without a stock row keeps its row.
  void quickReport_data() {
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QStringList>("rows");
    const QStringList fields{"book_id", "lib_no", "loadlnum", "loadrnum", "selllnum", "sellrnum", "selltnum",
                             "exchinnum", "exchoutnum", "lib"};
    QTest::newRow("all warehouses") << QString() << QStringList{"1,1,9,-2,6,-1,0,0,3,15", "1,2,0,0,0,0,2,3,0,4",
                                                               "2,1,0,0,3,0,1,0,0,7", "3,2,0,0,0,0,1,0,0,0"};
    QTest::newRow("warehouse 1") << QString("1") << QStringList{"1,1,9,-2,6,-1,0,0,3,15", "2,1,0,0,3,0,1,0,0,7"};
  }
  void quickReport() {
    QFETCH(QString, lib);
    QFETCH(QStringList, rows);
    auto* w = qobject_cast<TINVJXCNewAFrm*>(ShowOrCreateForm("TINVJXCNewAFrm"));
    QVERIFY(w);
    w->show();
    QCOMPARE(w->dtBegin->date(), QDate::currentDate().addDays(-30));
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->cbxLibno->setCurrentText(lib);
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(rowsOf(w->Result(), {"book_id", "lib_no", "loadlnum", "loadrnum", "selllnum", "sellrnum", "selltnum",
                                  "exchinnum", "exchoutnum", "lib"}),
             rows);
    // a minimise and restore is not a new opening: the dates stay
    w->showMinimized();
    w->showNormal();
    QCOMPARE(w->dtBegin->date(), kFrom);
  }

  // Over whole months the quick report walks the books in order and reads
  // their sales from the kept monthly sums: through the window, the rows
  // (in the order of book and warehouse) and the footer that comes after
  // the first page equal the reading of the lines; a book not in use stays
  // out of both.
  void quickReportOfWholeMonthsAsTheLines() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, allowuse) "
                      "values (4, '7444444444', '停用', 'A', 5, 0)"));
    sal("T8", "T", "2026-02-01 00:00:00", 1, {4, 2, 5, "1", 1, 1, 10, "1"});
    auto* w = qobject_cast<TINVJXCNewAFrm*>(ShowOrCreateForm("TINVJXCNewAFrm"));
    QVERIFY(w);
    w->show();
    const QStringList fields{"book_id", "lib_no", "loadlnum", "loadrnum", "selllnum", "sellrnum", "selltnum",
                             "exchinnum", "exchoutnum", "lib"};
    for (const auto& [from, to, lib] : {std::tuple{QDate(2026, 2, 1), QDate(2026, 3, 31), QString()},
                                        std::tuple{QDate(2026, 1, 15), QDate(2026, 3, 20), QString()},
                                        std::tuple{QDate(2026, 2, 5), QDate(2026, 3, 31), QString("1")}}) {
      const QString what = from.toString(Qt::ISODate) + ".." + to.toString(Qt::ISODate) + " " + lib;
      JxcFilter f;
      f.from = from;
      f.to = to;
      f.libNo = lib;
      f.linesOnly = true;
      const ReportResult lines = run(jxcQuickStatement(f));
      f.linesOnly = false;
      QVERIFY2(!jxcQuickStatement(f).wholeFirst, qPrintable(what));  // read from a cursor, page by page
      w->dtBegin->setDate(from);
      w->dtEnd->setDate(to);
      w->cbxLibno->setCurrentText(lib);
      QVERIFY(w->ToolBtnFindClick());
      w->Model()->waitForLateSums();
      auto ordered = [&](const ReportResult& r) {
        QStringList out;
        for (int i = 0; i < r.rows.size(); ++i) {
          QStringList v;
          for (const QString& x : fields) v << Decimal::fromVariant(r.value(i, x)).toString();
          out << v.join(u',');
        }
        return out;
      };
      QCOMPARE(ordered(w->Result()) << what, ordered(lines) << what);
      QVERIFY2(lines.rows.size() >= 2, qPrintable(what));
      QStringList footer, expected;
      for (const QString& x : fields.mid(2)) {
        Decimal sum;
        for (int i = 0; i < lines.rows.size(); ++i) sum = sum + decimalAt(lines, i, x);
        footer << w->Model()->footerText(w->Model()->columnOf(x.toUpper()));
        expected << QString::number(sum.toDouble(), 'f', 0);
      }
      footer << w->Model()->footerText(w->Model()->columnOf("BOOK_NAME"));
      expected << QString::number(lines.rows.size());
      QCOMPARE(footer << what, expected << what);
    }
    // the window walks the books only where the period holds several lines
    // a book: with a catalogue of many more books it sums the lines first
    JxcFilter year;
    year.from = QDate(2026, 2, 1);
    year.to = QDate(2026, 3, 31);
    QVERIFY(db_->exec("analyze bas_bookinfo"));
    QVERIFY(jxcWalkPays(year, db_->db()));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) "
                      "select g, g::text, '书' || g, 1 from generate_series(100, 120) g"));
    QVERIFY(db_->exec("analyze bas_bookinfo"));
    QVERIFY(!jxcWalkPays(year, db_->db()));
    // many lines walk the books though under three a book (the kept day
    // sums stand for a busy period, undone after)
    QVERIFY(db_->exec("begin"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) "
                      "select g, g::text, '书' || g, 1 from generate_series(200, 70199) g"));
    QVERIFY(db_->exec("analyze bas_bookinfo"));
    QVERIFY(db_->exec("insert into zandor_day_moves_new (day, kind, lines, number, money_m, money_s) "
                      "values ('2026-03-02', 'SALT', 199000, 0, 0, 0)"));
    QVERIFY(!jxcWalkPays(year, db_->db()));
    QVERIFY(db_->exec("update zandor_day_moves_new set lines = 201000 where day = '2026-03-02'"));
    QVERIFY(jxcWalkPays(year, db_->db()));
    QVERIFY(db_->exec("rollback"));
    QVERIFY(db_->exec("analyze bas_bookinfo"));
    QVERIFY(!jxcWalkPays(year, db_->db()));
  }

  // jxc itself: one row per book, warehouse and day, a receipt and a sale of
  // the same day together; the last day included whole.
  void jxcDays() {
    QCOMPARE(db_->scalar("select string_agg(concat_ws(',', to_char(order_date, 'MMDD'), loadlnum, loadrnum, selllnum, "
                         "sellrnum, exchoutnum), ';' order by order_date) from jxc('2026-02-10', '2026-03-20') "
                         "where book_id = 1 and lib_no = 1")
                 .toString(),
             QString("0210,5,0,0,0,0;0212,0,-2,0,0,0;0215,4,0,6,0,0;0220,0,0,0,-1,0;0301,0,0,0,0,3"));
    QCOMPARE(db_->scalar("select count(*) from jxc('2026-03-20', '2026-03-20')").toInt(), 1);
  }

  // The filters and the bad input of the quick report.
  void quickReportFilters() {
    JxcFilter f;
    f.from = kFrom;
    f.to = kTo;
    f.publish = "A";
    QCOMPARE(rowsOf(run(jxcQuickStatement(f)), {"book_id", "lib_no"}), (QStringList{"1,1", "1,2", "3,2"}));
    f.publish.clear();
    f.mainSupplier = "s2";  // a code typed in small letters
    QCOMPARE(rowsOf(run(jxcQuickStatement(f)), {"book_id", "lib_no"}), QStringList{"2,1"});
    f.mainSupplier.clear();
    f.bookName = "%";  // no wildcard: no title holds a per cent sign
    QCOMPARE(run(jxcQuickStatement(f)).rows.size(), 0);
    f.bookName = "原理";
    f.price = "10";
    QCOMPARE(rowsOf(run(jxcQuickStatement(f)), {"book_id", "lib_no"}), (QStringList{"1,1", "1,2"}));
    QString error;
    f.price = "十";
    QVERIFY(jxcQuickStatement(f, &error).sql.isEmpty());
    QCOMPARE(error, QString("价格必须是数字！"));
    f.price.clear();
    f.libNo = "x";
    QVERIFY(jxcQuickStatement(f, &error).sql.isEmpty());
    QCOMPARE(error, QString("仓号必须是数字！"));
    // end before start, and a period without movement: empty, no error
    f.libNo.clear();
    f.from = kTo;
    f.to = kFrom;
    ReportResult r = run(jxcQuickStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(r.rows.size(), 0);
    f.from = f.to = QDate(2026, 1, 1);
    r = run(jxcQuickStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(r.rows.size(), 0);
  }

  // Two workstations run the quick report for different periods, each
  // statement inside an open transaction of its own while the other runs:
  // each sees its own figures.
  void twoWorkstationsAtOnce() {
    QSqlDatabase other = db_->openExtra("second");
    QVERIFY(other.isOpen());
    QSqlQuery(db_->db()).exec("begin");
    QSqlQuery(other).exec("begin");
    JxcFilter a, b;
    a.from = kFrom;
    a.to = QDate(2026, 2, 14);
    b.from = QDate(2026, 2, 15);
    b.to = kTo;
    const ReportResult ra = runReportStatement(db_->db(), jxcQuickStatement(a));
    const ReportResult rb = runReportStatement(other, jxcQuickStatement(b));
    const ReportResult ra2 = runReportStatement(db_->db(), jxcQuickStatement(a));
    QSqlQuery(db_->db()).exec("commit");
    QSqlQuery(other).exec("commit");
    const QStringList fields{"book_id", "lib_no", "loadlnum", "loadrnum", "selllnum"};
    QCOMPARE(rowsOf(ra, fields), QStringList{"1,1,5,-2,0"});
    QCOMPARE(rowsOf(ra2, fields), rowsOf(ra, fields));
    QCOMPARE(rowsOf(rb, fields), (QStringList{"1,1,4,0,6", "1,2,0,0,0", "2,1,0,0,3", "3,2,0,0,0"}));
  }

  // 进销存报表快速查询: the counters of the books per warehouse or in total.
  void perBookReport_data() {
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QStringList>("rows");
    // book, lib, sal_sell, sal_reject, sal_retail, sal_all, pur_load, pur_reject, pur_all, in, out, stock,
    // counted, stock before the count
    QTest::newRow("warehouse 1") << QString("1")
                                 << QStringList{"1,1,6,-1,0,5,9,-2,7,0,3,15,-,-", "2,1,3,0,1,4,0,0,0,0,0,7,8,10"};
    QTest::newRow("all warehouses") << QString()
                                    << QStringList{"1,0,6,-1,2,7,9,-2,7,3,3,19,-,-", "2,0,3,0,1,4,0,0,0,0,0,7,8,10",
                                                   "3,0,0,0,1,1,0,0,0,0,0,0,-,-"};
  }
  void perBookReport() {
    QFETCH(QString, lib);
    QFETCH(QStringList, rows);
    auto* w = qobject_cast<TINVJXCNew*>(ShowOrCreateForm("TINVJXCNew"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->cbxLibno->setCurrentText(lib);
    ui_->pushButton(BtnNo);  // "没有任何条件…": No runs nothing
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("没有任何条件，可能需要几分钟，是否继续?"));
    QCOMPARE(w->Result().rows.size(), 0);
    ui_->pushButton(BtnYes);
    QVERIFY(w->ToolBtnFindClick());
    const QStringList fields{"book_id", "lib_no", "sal_sell", "sal_reject", "sal_retail", "sal_all", "pur_load",
                             "pur_reject", "pur_all", "inv_exchin", "inv_exchout", "inv_libup", "inv_check",
                             "inv_checkinv"};
    QCOMPARE(rowsOf(w->Result(), fields), rows);
    // 数据更新 sorts the same run by 所有销售, most first
    w->cbxAfterOrder->setCurrentText("所有销售");
    QVERIFY(w->btnRefreshClick());
    QCOMPARE(w->Result().value(0, "book_id").toInt(), 1);
    QCOMPARE(decimalAt(w->Result(), w->Result().rows.size() - 1, "sal_all").toString(), lib.isEmpty() ? QString("1") : QString("4"));
    // a publisher chosen: no question (only the word that it is done), its books only
    w->cbx_pub->setCurrentText("B");
    const int asked = ui_->count();
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(ui_->count(), asked + 1);
    QCOMPARE(ui_->last(), QString("数据处理完成!"));
    QCOMPARE(w->Result().rows.size(), 1);
    QCOMPARE(w->Result().value(0, "book_id").toInt(), 2);
  }

  // The books of a run are listed left of the figures, in the order of 排序,
  // and follow the filter.
  void perBookReportListsItsBooks() {
    TINVJXCNew w;
    w.show();
    w.dtBegin->setDate(kFrom);
    w.dtEnd->setDate(kTo);
    w.cbxLibno->setCurrentText(QString());
    w.cbxOrder->setCurrentText("出版社");
    ui_->pushButton(BtnYes);
    QVERIFY(w.ToolBtnFindClick());
    auto ids = [](const ReportResult& r) {
      QStringList out;
      for (int i = 0; i < r.rows.size(); ++i) out << r.value(i, "book_id").toString();
      return out;
    };
    QCOMPARE(ids(w.DBGridBooks->model()->result()), (QStringList{"1", "3", "2"}));
    QCOMPARE(ids(w.Result()), (QStringList{"1", "3", "2"}));
    QCOMPARE(w.DBGridBooks->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("内部序号"));
    w.cbxOrder->setCurrentText("内部序号");
    w.cbxbusiclass->setCurrentText("文学");
    QVERIFY(w.ToolBtnFindClick());
    QCOMPARE(ids(w.DBGridBooks->model()->result()), QStringList{"3"});
  }

  // With a catalogue larger than a page, both per-book windows show their
  // first page at once and read on as the grid is scrolled; the footer
  // counts and sums every row. The per-book report says when it is done,
  // and without a condition its list of books holds a page, not the
  // catalogue.
  void movementWindowsReadInPages() {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, allowuse) "
                      "select g, 'P' || g, '书' || g, 'C', 10, 1 from generate_series(100, 1299) g"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) "
                      "select g, 1, '01', 2, 0.6 from generate_series(100, 1299) g"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                      "values ('BIG', 'T', '2026-03-01 10:00:00', 'C1', 1, '01')"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                      "select 'BIG', g, 1, 10, 1, g from generate_series(100, 1299) g"));
    QVERIFY(db_->exec("select en_tr()"));
    // the statistics the server keeps of tables this size (its own vacuum
    // would have them soon after such a load)
    QVERIFY(db_->exec("analyze"));

    auto* quick = qobject_cast<TINVJXCNewAFrm*>(ShowOrCreateForm("TINVJXCNewAFrm"));
    QVERIFY(quick);
    quick->show();
    quick->dtBegin->setDate(kFrom);
    quick->dtEnd->setDate(kTo);
    quick->cbxLibno->setCurrentText("1");
    QVERIFY(quick->ToolBtnFindClick());
    QCOMPARE(quick->Model()->rowCount(), ReportTableModel::kPageRows);
    QVERIFY(quick->Model()->isPartial());
    // books 1 and 2 moved in warehouse 1, and the 1,200 sold once each
    QCOMPARE(quick->Model()->footerText(quick->Model()->columnOf("BOOK_NAME")), QString("1202"));
    QCOMPARE(quick->Model()->footerText(quick->Model()->columnOf("SELLTNUM")), QString("1201"));
    // the stock's sum comes after the first page
    quick->Model()->waitForLateSums();
    QCOMPARE(quick->Model()->footerText(quick->Model()->columnOf("LIB")), QString("2422"));  // 15 + 7 + 1,200 × 2

    auto* w = qobject_cast<TINVJXCNew*>(ShowOrCreateForm("TINVJXCNew"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->cbxLibno->setCurrentText(QString());
    ui_->pushButton(BtnYes);
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("数据处理完成!"));
    QCOMPARE(w->Model()->rowCount(), int(ReportTableModel::kPageRows));
    QVERIFY(w->Model()->isPartial());
    QCOMPARE(w->Model()->footerText(w->Model()->columnOf("ISBN")), QString("1203"));
    QCOMPARE(w->DBGridBooks->model()->rowCount(), ReportTableModel::kPageRows);
    QVERIFY(w->DBGridBooks->model()->isPartial());
    // read on to the end when asked: every row, once
    QCOMPARE(w->Result().rows.size(), 1203);
  }

  // The single-title report's failing query says so in its own words.
  void singleTitleQueryFailure() {
    QVERIFY(db_->exec("alter function p_booklist rename to p_booklist_gone"));
    auto* w = qobject_cast<TINVJXCFrm*>(ShowOrCreateForm("TINVJXCFrm"));
    QVERIFY(w);
    w->show();
    w->edtISBN->setText("7111111111");
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("查询有错误，请重新设置条件!"));
    QVERIFY(db_->exec("alter function p_booklist_gone rename to p_booklist"));
  }

  // The purchase order's 统计3: the per-book report as a picker whose 选书
  // appends the current book with the quantity typed, or its sales of the
  // period when nothing is typed.
  void orderPickerAppendsBook() {
    logInAdmin();
    TPUR_OrderFrm order;
    order.show();
    startBill(order, "S1");
    bool ran = false;
    whenModal<TINVJXCNew_1>([&](TINVJXCNew_1* p) {
      ran = true;
      p->Report->dtBegin->setDate(kFrom);
      p->Report->dtEnd->setDate(kTo);
      p->Report->cbxLibno->setCurrentText("1");
      p->Report->cbx_pub->setCurrentText("B");
      if (p->Report->ToolBtnFindClick()) {
        QTableView* v = p->Report->DBGridEh1->view();
        v->setCurrentIndex(v->model()->index(0, 0));
        ui_->pushText(QString());
        p->acSelectExecute();
        ui_->pushText("12");
        v->setCurrentIndex(v->model()->index(0, 0));
        // Enter is a shortcut of the grid: it fires only in the active window,
        // which a loaded machine may not have made the picker yet
        p->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p));
        v->setFocus();
        QTest::keyClick(v, Qt::Key_Return);  // Enter in the grid picks too
      }
      p->reject();
    });
    order.StatisticsClick("BILL_LIST", "TINVJXCNew_1");
    QVERIFY(ran);
    QCOMPARE(order.Document()->lineCount(), 2);
    QCOMPARE(order.Document()->lineValue(0, "BOOK_ID").toInt(), 2);
    QCOMPARE(order.Document()->lineValue(0, "NUMBER").toInt(), 4);  // 3 wholesale + 1 retail in warehouse 1
    QCOMPARE(order.Document()->lineValue(1, "NUMBER").toInt(), 12);
    order.Document()->cancel();
  }

  // 进销存报表 (single title): stock and the amounts of each kind per book and
  // warehouse; 实际进货 and 实际销售 net of returns.
  void singleTitleReport() {
    auto* w = qobject_cast<TINVJXCFrm*>(ShowOrCreateForm("TINVJXCFrm"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("请输入ISBN或书名条件！"));
    w->cbxLibno->setCurrentText("1");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(rowsOf(w->Result(), {"book_id", "lib_no", "lib", "real_load", "real_sell", "load_num", "load_m", "load_s",
                                  "rej_num", "rej_m", "rej_s", "sell_num", "sell_m", "sell_s", "sellr_num", "sellr_m",
                                  "sellr_s", "chk_num"}),
             (QStringList{"1,1,15,7,5,9,90,54,-2,-20,-12,6,60,48,-1,-10,-8,0",
                          "2,1,7,0,3,0,0,0,0,0,0,3,60,48,0,0,0,-2"}));
    // by title, every warehouse: the book's rows in both, the moved one in 2
    w->cbxLibno->setCurrentText(QString());
    w->edtBookName->setText("原理");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(rowsOf(w->Result(), {"book_id", "lib_no", "lib", "real_sell"}), (QStringList{"1,1,15,5", "1,2,4,0"}));
    // a department: its stock rows only
    w->cbxDept->setCurrentText("02");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(rowsOf(w->Result(), {"book_id", "lib_no", "lib", "real_load"}), QStringList{"1,1,5,7"});
  }

  // 经理日报: one row per day with movement, returns netted into "all".
  void dailyTotals() {
    auto* w = qobject_cast<TFAnaly_DateSum*>(ShowOrCreateForm("TFAnaly_DateSum"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    QVERIFY(w->ToolBtnFindClick());
    const ReportResult& r = w->Result();
    QStringList days;
    for (int i = 0; i < r.rows.size(); ++i) days << r.value(i, "order_date").toDate().toString("MMdd");
    QCOMPARE(days, (QStringList{"0210", "0212", "0215", "0220", "0225", "0320"}));
    QCOMPARE(rowsOf(r, {"sal_allnum", "sal_allm", "sal_alls", "sal_sellnum", "sal_sellm", "sal_sells", "sal_retailnum",
                        "sal_retailm", "sal_rejectnum", "sal_rejectm", "pur_allnum", "pur_allm", "pur_alls",
                        "pur_loadnum", "pur_rejectnum", "pur_rejects"})
                 .join(u';'),
             QStringList({"-1,-10,-8,0,0,0,0,0,-1,-10,0,0,0,0,0,0", "0,0,0,0,0,0,0,0,0,0,-2,-20,-12,0,-2,-12",
                          "0,0,0,0,0,0,0,0,0,0,5,50,30,5,0,0", "1,20,20,0,0,0,1,20,0,0,0,0,0,0,0,0",
                          "3,50,50,0,0,0,3,50,0,0,0,0,0,0,0,0", "9,120,96,9,120,96,0,0,0,0,4,40,24,4,0,0"})
                 .join(u';'));
    // one day; the end before the start: empty, no error
    w->dtBegin->setDate(QDate(2026, 2, 15));
    w->dtEnd->setDate(QDate(2026, 2, 15));
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 1);
    w->dtEnd->setDate(QDate(2026, 2, 14));
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 0);
  }

  // A period's reports read its bills by their date and each bill's lines,
  // or pass over every line: both ways give the same rows for any period.
  // Bills at the edges of a year, a quarter and the turn of a year are
  // added to the fixture; each period is read both ways and the rows of the
  // two compared, report by report (the way the reports take by themselves
  // is the one the hand-reckoned figures above check).
  void periodReportsAgreeEitherWay_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("a day, a bill at its 00:00") << QDate(2026, 2, 10) << QDate(2026, 2, 10);
    QTest::newRow("a month") << QDate(2026, 2, 1) << QDate(2026, 2, 28);
    QTest::newRow("a quarter's edge") << QDate(2026, 3, 31) << QDate(2026, 4, 1);
    QTest::newRow("a quarter") << QDate(2026, 1, 1) << QDate(2026, 3, 31);
    QTest::newRow("a year") << QDate(2025, 4, 1) << QDate(2026, 3, 31);
    QTest::newRow("spanning years") << QDate(2025, 12, 31) << QDate(2026, 1, 1);
    QTest::newRow("00:00 at both ends") << kFrom << kTo;
    QTest::newRow("three years") << QDate(2024, 1, 1) << QDate(2026, 12, 31);
  }
  void periodReportsAgreeEitherWay() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    // a bill at each side of every edge above
    sal("Y1", "T", "2025-03-31 23:59:59", 1, {1, 1, 10, "1"});
    pur("Y2", "R", "2025-04-01 00:00:00", 2, {2, -1, 20, "0.6"});
    sal("Y3", "L", "2025-12-31 23:59:59", 2, {3, 2, 30, "0.8", 1, 1, 10, "0.8"});
    pur("Y4", "L", "2026-01-01 00:00:00", 1, {3, 6, 30, "0.6"});
    QVERIFY(db_->exec("insert into inv_exchmaster (order_no, ctype, order_date, outlib_no, inlib_no, lib_no, store_no) "
                      "values ('Y5', 'L', '2026-03-31 23:59:59', 2, 1, 2, '01')"));
    lines("inv_exchdetail", "Y5", {2, 2, 20, "1"});
    sal("Y6", "R", "2026-04-01 00:00:00", 1, {2, -1, 20, "0.8"});
    JxcFilter jxc;
    jxc.from = from;
    jxc.to = to;
    const QStringList jxcFields{"book_id", "lib_no", "loadlnum", "loadrnum", "selllnum", "sellrnum", "selltnum",
                                "exchinnum", "exchoutnum", "lib"};
    const QStringList dayFields{"order_date", "sal_allnum", "sal_allm", "sal_alls", "sal_sellnum", "sal_sellm",
                                "sal_sells", "sal_retailnum", "sal_retailm", "sal_retails", "sal_rejectnum",
                                "sal_rejectm", "sal_rejects", "pur_allnum", "pur_allm", "pur_alls", "pur_loadnum",
                                "pur_loadm", "pur_loads", "pur_rejectnum", "pur_rejectm", "pur_rejects"};
    // every report of the period, its rows in one list
    auto reports = [&] {
      QStringList out;
      const ReportResult q = run(jxcQuickStatement(jxc));
      out << QStringLiteral("quick:") + rowsOf(q, jxcFields).join(u';');
      const ReportResult d = run(dateSumStatement(from, to));
      QStringList days;
      for (int i = 0; i < d.rows.size(); ++i) {
        QStringList v{d.value(i, "order_date").toDate().toString(Qt::ISODate)};
        for (const QString& f : dayFields.mid(1)) v << Decimal::fromVariant(d.value(i, f)).toString();
        days << v.join(u',');
      }
      out << QStringLiteral("days:") + days.join(u';');
      for (GroupKind k : {GroupKind::BusiClass, GroupKind::Publisher, GroupKind::Provider})
        for (const QString& lib : {QString(), QString("2")})
          out << QStringLiteral("group:") + groupRows(run(groupSumStatement(k, from, to, lib))).join(u';');
      out << QStringLiteral("perbook:") +
                 db_->scalar("select string_agg(concat_ws(',', book_id, sal_all, pur_all, inv_exchin, inv_exchout), ';' "
                             "order by book_id) from caljxc(null, 0, ?::date, ?::date + 1)",
                             {from, to})
                     .toString();
      return out;
    };
    QVERIFY(db_->exec("set zandor.period_read = 'bill'"));
    const QStringList byBill = reports();
    QVERIFY(db_->exec("set zandor.period_read = 'pass'"));
    const QStringList byPass = reports();
    QVERIFY(db_->exec("reset zandor.period_read"));
    QCOMPARE(byBill, byPass);
    // the period holds movement: a comparison of empty reports proves nothing
    QVERIFY(byPass.at(1) != QStringLiteral("days:"));
  }

  // 经理日报 and the group summaries read whole days and whole months from
  // the sums the rules keep and only the part months from the lines: over
  // random bills of every kind (archived ones, quantities of every sign and
  // none, lines of a book that leaves the catalogue) dated around
  // the ends of the months, changed, re-dated, moved, deleted, their books
  // given other keys, removed and added back, with folds among it, each
  // report of each period (part months at both ends, whole months, a day,
  // bills before and after) gives what it gives from the lines alone.
  void keptSumsReportAsTheLines() {
    const unsigned seed = randomWorkSeed("ZANDOR_MOVESUMS_SEED", 11u);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QStringList times{"00:00:00", "23:59:59", "12:30:00"};
    auto someDay = [&] {
      const QDate d = QDate(2025, 11, 1).addMonths(pick(0, 6)).addDays(pick(0, 3) ? (pick(0, 1) ? 0 : -1) : pick(1, 27));
      return d.toString(Qt::ISODate) + ' ' + times.at(pick(0, 2));
    };
    auto bill = [&](int n) {
      const bool sale = pick(0, 2) > 0;
      const QString ctypes = sale ? "LRTT3" : "LLR2";
      const QString ctype = ctypes.at(pick(0, int(ctypes.size()) - 1));
      QVariantList l;
      for (int k = pick(1, 4); k > 0; --k)
        l << pick(1, 3) << (ctype == "R" ? -1 : 1) * pick(0, 7) << pick(0, 40) + 0.25
          << (pick(0, 1) ? "0.785" : "0.6");
      (sale ? sal(QString("R%1").arg(n), ctype, someDay(), pick(1, 2), l)
            : pur(QString("Q%1").arg(n), ctype, someDay(), pick(1, 2), l));
    };
    QVERIFY(db_->exec("select zandor_movement_sums_fold()"));
    for (int n = 1; n <= 60; ++n) {
      bill(n);
      switch (pick(0, 9)) {
        case 0:
          QVERIFY(db_->exec("update sal_sellmaster set order_date = ?::timestamp, lib_no = 3 - lib_no "
                            "where order_no = (select order_no from sal_sellmaster order by random() limit 1)",
                            {someDay()}));
          break;
        case 1:
          QVERIFY(db_->exec("delete from pur_loaddetail where self_addid = "
                            "(select self_addid from pur_loaddetail order by random() limit 1)"));
          break;
        case 2:
          QVERIFY(db_->exec("update sal_selldetail set number = number + 2, book_id = 1 + book_id % 3 "
                            "where order_no = (select order_no from sal_selldetail order by random() limit 1)"));
          break;
        case 3:
          QVERIFY(db_->exec("update bas_bookinfo set publish = case publish when 'A' then null else 'A' end, "
                            "busi_class = '类' || ? where book_id = ?",
                            {pick(1, 3), pick(1, 3)}));
          break;
        case 4:
          QVERIFY(db_->exec("update sal_sellmaster set ctype = case ctype when '3' then 'L' else '3' end "
                            "where order_no = (select order_no from sal_sellmaster order by random() limit 1)"));
          break;
        case 5:
          QVERIFY(db_->exec("delete from sal_sellmaster where order_no = "
                            "(select order_no from sal_sellmaster order by random() limit 1)"));
          break;
        case 6:
          QVERIFY(db_->exec("select zandor_movement_sums_fold()"));
          break;
        default:
          break;
      }
    }
    const struct {
      QDate from, to;
    } periods[] = {{QDate(2025, 11, 15), QDate(2026, 4, 10)},  // part months at both ends
                   {QDate(2025, 12, 1), QDate(2026, 2, 28)},   // whole months
                   {QDate(2025, 12, 31), QDate(2026, 1, 31)},  // a day, then a whole month
                   {QDate(2026, 1, 1), QDate(2026, 1, 15)},    // a part month alone
                   {QDate(2026, 3, 31), QDate(2026, 3, 31)},   // a day
                   {QDate(2024, 1, 1), QDate(2027, 12, 31)}};  // every bill
    auto reports = [&](const QDate& from, const QDate& to) {
      QStringList out;
      const ReportResult d = run(dateSumStatement(from, to));
      QStringList days;
      for (int i = 0; i < d.rows.size(); ++i) {
        QStringList v{d.value(i, "order_date").toDate().toString(Qt::ISODate)};
        for (const QString& f : d.fields.mid(1)) v << Decimal::fromVariant(d.value(i, f)).toString();
        days << v.join(u',');
      }
      out << QStringLiteral("days:") + days.join(u';');
      for (GroupKind k : {GroupKind::BusiClass, GroupKind::Publisher, GroupKind::Provider})
        for (const QString& lib : {QString(), QString("2")}) {
          QStringList g = groupRows(run(groupSumStatement(k, from, to, lib)));
          g.sort();
          out << QStringLiteral("group:") + g.join(u';');
        }
      return out;
    };
    // 进销存快速报表 of the same periods, every field of every row in its
    // order, against the lines alone
    auto quick = [&](const QDate& from, const QDate& to, const QString& lib, bool linesOnly) {
      JxcFilter f;
      f.from = from;
      f.to = to;
      f.libNo = lib;
      f.linesOnly = linesOnly;
      const ReportResult r = run(jxcQuickStatement(f));
      QStringList out;
      for (int i = 0; i < r.rows.size(); ++i) {
        QStringList v;
        for (const char* x : {"book_id", "lib_no", "loadlnum", "loadrnum", "selllnum", "sellrnum", "selltnum",
                              "exchinnum", "exchoutnum", "isbn", "publish", "book_name", "price", "allowuse",
                              "busi_class", "client_id", "lib", "pur_load", "sal_sell", "inv_exchout", "inv_libup"})
          v << r.value(i, x).toString();
        out << v.join(u',');
      }
      return out;
    };
    auto agree = [&] {
      for (const auto& p : periods)
        for (const QString& lib : {QString(), QString("2")})
          QCOMPARE(quick(p.from, p.to, lib, false), quick(p.from, p.to, lib, true));
      for (const auto& p : periods) {
        const QStringList kept = reports(p.from, p.to);
        QVERIFY(db_->exec("set zandor.kept_sums = 'off'"));
        const QStringList lines = reports(p.from, p.to);
        QVERIFY(db_->exec("reset zandor.kept_sums"));
        QCOMPARE(kept, lines);
      }
      QCOMPARE(keptMovementDrift(*db_), QString());
    };
    agree();
    QVERIFY(foldMovementSums(db_->db(), 0));
    agree();
    // book 3 leaves the catalogue (its lines count in no group), then comes
    // back with other keys
    // (its stock rows left, as a road or a bulk step leaves them)
    QVERIFY(db_->exec("select zandor_disable_trigger('TR_STOCK_ROWS_WITH_BOOK')"));
    QVERIFY(db_->exec("delete from bas_bookinfo where book_id = 3"));
    agree();
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, busi_class, client_id) "
                      "values (3, '7333333333', '诗集', 'C', 30, null, 'S2')"));
    agree();
    // the whole period holds movement of every kind
    QVERIFY(reports(QDate(2024, 1, 1), QDate(2027, 12, 31)).at(0).count(u';') > 5);
  }

  // A statement of many lines is summed without sorts, and the session has
  // its sorts back as they were right after it, within its transaction;
  // a setting that is no count leaves the default. (What the rule's own
  // statement saw is noted by a statement rule on the table it appends to.)
  void largeStatementsSummedWithoutSorts_data() {
    QTest::addColumn<QString>("many");  // zandor.sums_many_rows
    QTest::addColumn<QString>("session");  // the session's enable_sort
    QTest::addColumn<QString>("write");  // the statement timed
    QTest::addColumn<QString>("during");  // enable_sort within the rule
    QTest::addColumn<QString>("after");
    const QString one = "insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                        "values ('M1', 1, 1, 10, 0.6, 1)";
    const QString two = "insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                        "values ('M1', 1, 1, 10, 0.6, 1), ('M1', 2, 3, 12, 0.6, 2)";
    const QString gone = "delete from sal_selldetail where order_no = 'M0'";
    QTest::newRow("one line, small") << "2" << "on" << one << "on" << "on";
    QTest::newRow("two lines, large") << "2" << "on" << two << "off" << "on";
    QTest::newRow("two lines deleted, large") << "2" << "on" << gone << "off" << "on";
    QTest::newRow("sorts already off") << "2" << "off" << two << "off" << "off";
    QTest::newRow("no count: the default") << "many" << "on" << two << "on" << "on";
    QTest::newRow("below one: every statement") << "0" << "on" << one << "off" << "on";
  }
  void largeStatementsSummedWithoutSorts() {
    QFETCH(QString, many);
    QFETCH(QString, session);
    QFETCH(QString, write);
    QFETCH(QString, during);
    QFETCH(QString, after);
    sal("M0", "L", "2026-01-05 10:00:00", 1, {1, 2, 10.0, "0.6", 2, 1, 12.0, "0.6"});
    head("sal_sellmaster", "M1", "L", "2026-01-06 10:00:00", 1);
    QVERIFY(db_->exec("create table zt_sort_seen (during text)"));
    QVERIFY(db_->exec("create function zt_note_sort() returns trigger language plpgsql as $$ "
                      "begin insert into zt_sort_seen values (current_setting('enable_sort')); return null; end $$"));
    QVERIFY(db_->exec("create trigger zt_note_sort after insert on zandor_day_moves_new "
                      "for each statement execute function zt_note_sort()"));
    QVERIFY(db_->exec("select set_config('zandor.sums_many_rows', ?, false), set_config('enable_sort', ?, false)",
                      {many, session}));
    QVERIFY(db_->exec("begin"));
    QVERIFY(db_->exec(write));
    QCOMPARE(db_->scalar("select string_agg(during, ',') from zt_sort_seen").toString(), during);
    QCOMPARE(db_->scalar("select current_setting('enable_sort')").toString(), after);
    QVERIFY(db_->exec("commit"));
    QVERIFY(db_->exec("reset enable_sort"));
    QCOMPARE(keptMovementDrift(*db_), QString());
  }

  // Which way a period is read follows the share of the table its bills
  // hold, not its length: three years holding one bill in ten are read
  // bill by bill, a day holding most of them in one pass.
  void periodReadFollowsItsShare() {
    for (int i = 0; i < 40; ++i)
      sal(QString("D%1").arg(i), "T", "2026-05-05 10:00:00", 1, {1, 1, 10, "1"});
    QVERIFY(db_->exec("analyze sal_sellmaster"));
    auto byBill = [&](const char* from, const char* to) {
      return db_->scalar("select zandor_reads_by_bill('sal_sellmaster', ?::timestamp, ?::timestamp)", {from, to}).toBool();
    };
    QVERIFY(byBill("2024-01-01", "2026-05-01"));   // the fixture's 5 sales bills of 45
    QVERIFY(!byBill("2026-05-05", "2026-05-06"));  // the 40 of one day
    QVERIFY(!byBill("2024-01-01", "2027-01-01"));  // every bill
    QVERIFY(byBill("2027-01-01", "2028-01-01"));   // none
  }

  // The group summaries by publisher, statistics class and main supplier.
  void groupSummaries_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QStringList>("rows");
    // key, purchase list/net, sales list/net, stock list/net
    QTest::newRow("publisher, warehouse 1") << int(GroupKind::Publisher) << QString("1")
                                            << QStringList{"A:70,42,50,40,150,90", "B:0,0,80,68,140,70"};
    QTest::newRow("publisher, all") << int(GroupKind::Publisher) << QString()
                                    << QStringList{"A:70,42,100,90,190,114", "B:0,0,80,68,140,70"};
    QTest::newRow("class, all") << int(GroupKind::BusiClass) << QString()
                                << QStringList{"教材:70,42,150,128,330,184", "文学:0,0,30,30,0,0"};
    QTest::newRow("supplier, warehouse 2") << int(GroupKind::Provider) << QString("2")
                                           << QStringList{"S1:0,0,50,50,40,24"};
  }
  void groupSummaries() {
    QFETCH(int, kind);
    QFETCH(QString, lib);
    QFETCH(QStringList, rows);
    const ReportResult r = run(groupSumStatement(GroupKind(kind), kFrom, kTo, lib));
    QVERIFY(r.ok);
    QCOMPARE(groupRows(r), rows);
    if (GroupKind(kind) == GroupKind::Provider) QCOMPARE(r.value(0, "name").toString(), QString("新华发行"));
  }

  // The period's amounts and the stock value are summed apart and then added
  // per group: a group without a key (a book with no publisher) that both
  // moved and is stocked is still one row with both figures, and one that is
  // only stocked keeps its row with zero amounts.
  void groupSummaryAddsItsPartsPerGroup() {
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, busi_class, client_id) values "
                      "(4, '7444444444', '无版别', null, 10, '教材', 'S1'), (5, '7555555555', '库存书', 'C', 12.5, '教材', 'S1')"));
    sal("S9", "L", "2026-02-16 10:00:00", 1, {4, 1, 10, "0.8"});
    QVERIFY(db_->exec("delete from inv_libup where book_id in (4, 5)"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values "
                      "(4, 1, '01', 2, 0.5), (4, 2, '01', 3, null), (5, 1, '01', 3, 0.333), (5, 2, '01', 0, 0.5)"));
    const ReportResult r = run(groupSumStatement(GroupKind::Publisher, kFrom, kTo, QString()));
    QVERIFY(r.ok);
    QStringList got = groupRows(r);
    // book 4: 2 copies at 10 less half, 3 without a discount (the whole
    // price); book 5: 3 copies at 12.5 × 0.333 = 12.4875, rounded per row
    got.sort();
    QCOMPARE(got, (QStringList{"A:70,42,100,90,190,114", "B:0,0,80,68,140,70", "C:0,0,0,0,37.5,12.49",
                               "null:0,0,10,8,50,40"}));
  }

  // The kept stock value follows every writer of the stock and of the
  // books' price and group keys, the rules off or on, folded or not.
  void groupStockFollowsItsWriters_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("price, class and supplier changed")
        << QStringList{"update bas_bookinfo set price = 12.35 where book_id = 1",
                       "update bas_bookinfo set busi_class = null, client_id = 'S2' where book_id = 2",
                       "update bas_bookinfo set publish = 'B', price = null where book_id = 1"};
    QTest::newRow("a receipt from another supplier moves the stock and the book's supplier at once")
        << QStringList{"insert into pur_loadmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                       "values ('P9', 'L', '2026-03-02', 'S2', 1, '01')",
                       "insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no) "
                       "values ('P9', 1, 6, 10, 0.55, 1), ('P9', 3, 2, 30, 0.7, 2)"};
    // valued once at the commit, all the transaction's books together
    QTest::newRow("books added and changed in one transaction, stock written between")
        << QStringList{"begin; "
                       "update bas_bookinfo set client_id = 'S2' where book_id in (1, 2, 3); "
                       "update inv_libup set lib = lib + 2, discount = 0.4 where book_id = 2; "
                       "insert into bas_bookinfo (book_id, isbn, book_name, publish, price) "
                       "values (40, '7111111140', '新书', 'B', 8); "
                       "insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (40, 1, '01', 3, 0.6); "
                       "update bas_bookinfo set price = 9.9, busi_class = '教材' where book_id in (2, 40); "
                       "insert into pur_loaddetail (order_no, book_id, number, price, discount, seq_no) "
                       "select order_no, 3, 4, 30, 0.7, 99 from pur_loadmaster limit 1; "
                       "update bas_bookinfo set price = price + 1 where book_id = 3; "
                       "commit"};
    // valued on the way (constraints made immediate), then more noted; a
    // savepoint rolled back takes its valuation back and the commit does it
    QTest::newRow("valued on the way, more noted after, a savepoint rolled back")
        << QStringList{"begin; "
                       "update bas_bookinfo set price = 20 where book_id = 1; "
                       "set constraints all immediate; set constraints all deferred; "
                       "update bas_bookinfo set price = 21, client_id = 'S2' where book_id = 2; "
                       "savepoint s; "
                       "update bas_bookinfo set price = 22 where book_id = 3; "
                       "update inv_libup set lib = lib + 5 where book_id = 2; "
                       "set constraints all immediate; "
                       "rollback to savepoint s; "
                       "update bas_bookinfo set busi_class = '教材' where book_id = 3; "
                       "commit"};
    QTest::newRow("stock and books written with the rules off")
        << QStringList{"select dis_tr()",
                       "update inv_libup set lib = lib * 3, discount = 0.45 where book_id = 1",
                       "insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (3, 2, '01', 9, null)",
                       "update bas_bookinfo set price = 31.5, publish = null where book_id = 3",
                       "select en_tr()"};
    QTest::newRow("book renumbered, then merged")
        << QStringList{"select UPVAVIDIZID(2, 20)", "select zandor_merge_book(20, 1)"};
    QTest::newRow("a book and its stock deleted, a book added over stock rows left")
        << QStringList{"select zandor_disable_trigger('TR_STOCK_ROWS_WITH_BOOK')",  // as a road or bulk step deletes
                       "delete from bas_bookinfo where book_id = 1",
                       "insert into bas_bookinfo (book_id, isbn, book_name, publish, price, busi_class, client_id) "
                       "values (1, '7111111112', '数据库原理（新版）', 'C', 15, '教材', null)",
                       "delete from inv_libup where book_id = 2 and lib_no = 1"};
    QTest::newRow("folded, stock emptied, rebuilt")
        << QStringList{"select zandor_group_stock_fold()", "update inv_libup set lib = lib + 1",
                       "truncate inv_libup",
                       "insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (2, 2, '01', 4, 0.5)",
                       "select zandor_group_stock_rebuild()", "select zandor_group_stock_fold()"};
  }
  void groupStockFollowsItsWriters() {
    QFETCH(QStringList, steps);
    QCOMPARE(groupStockSummariesDiffer(*db_), QString());
    for (const QString& step : steps) {
      QVERIFY2(db_->exec(step), qPrintable(step));
      QCOMPARE(step + u'\n' + groupStockSummariesDiffer(*db_), step + u'\n');
    }
  }

  // The window folds what waits first once enough does: the figures read
  // are the same, from a few rows.
  void groupWindowFoldsTheWaitingStockValues() {
    QVERIFY(db_->exec(QStringLiteral("do $$ begin for i in 1..%1 loop "
                                     "update inv_libup set lib = lib + 1 where book_id = 1 and lib_no = 1 and store_no = '01'; "
                                     "end loop; end $$")
                          .arg(kGroupStockFoldLeast)));
    QVERIFY(db_->scalar("select count(*) from zandor_group_stock_moves").toInt() >= kGroupStockFoldLeast);
    auto* w = qobject_cast<TFAnaGroupPub*>(ShowOrCreateForm("TFAnaGroupPub"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->cbxLibno->setCurrentText(QString());
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(db_->scalar("select count(*) from zandor_group_stock_moves").toInt(), 0);
    // book 1's ten copies in warehouse 1, department 01, grew by 2,000
    QCOMPARE(groupRows(w->Result()), (QStringList{"A:70,42,100,90,20190,12114", "B:0,0,80,68,140,70"}));
    QCOMPARE(groupStockSummariesDiffer(*db_), QString());
  }

  // The group window: a warehouse that is no number stops before running.
  void groupWindowRefusesBadWarehouse() {
    auto* w = qobject_cast<TFAnaGroupPub*>(ShowOrCreateForm("TFAnaGroupPub"));
    QVERIFY(w);
    w->show();
    QCOMPARE(w->cbxLibno->currentText(), QString("1"));
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->cbxLibno->setCurrentText("一");
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("仓号必须是数字！"));
    w->cbxLibno->setCurrentText(QString());
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 2);
  }

  // 进销存更新 through the window: the counters of the result's books equal
  // the hand-computed tables; the six others keep their values.
  void counterRefresh_data() {
    QTest::addColumn<QString>("jxcLib");
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("book1");
    // sal_sell, sal_reject, sal_retail, sal_all, pur_load, pur_reject, pur_all, fint2, fint3, inv_check, inv_billin
    QTest::newRow("warehouse 1") << QString("1") << false << QString("6,-1,0,5,9,-2,7,19,15,99,98");
    QTest::newRow("every warehouse") << QString() << false << QString("6,-1,2,7,9,-2,7,19,15,99,98");
    // all sales in warehouse 1 since the first day (12, the sale after the
    // period included) capped at the 7 copies the analysis counted
    QTest::newRow("first in first out") << QString("1") << true << QString("6,-1,0,7,9,-2,7,19,15,99,98");
  }
  void counterRefresh() {
    QFETCH(QString, jxcLib);
    QFETCH(bool, fifo);
    QFETCH(QString, book1);
    auto* w = qobject_cast<TFAnalyBookNew*>(ShowOrCreateForm("TFAnalyBookNew"));
    QVERIFY(w);
    w->show();
    QCOMPARE(w->dtBegin->date(), QDate::currentDate().addDays(-30));
    QVERIFY(!w->btnJxcUpdateClick());  // nothing queried yet
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->BillKinds[kPurNet]->setChecked(true);
    w->cbxJxc_libno->setCurrentText(jxcLib);
    w->cbxLibno->setCurrentText("1");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 1);
    QCOMPARE(decimalAt(w->Result(), 0, "number").toString(), QString("7"));
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
    w->cbxFifo->setChecked(fifo);
    const QString catalogue = db_->scalar("select string_agg(xmin::text, ',' order by book_id) from bas_bookinfo").toString();
    // boxes changed after listing do not change what the listed rows count
    w->dtEnd->setDate(kFrom);
    w->cbxJxc_libno->setCurrentText("2");
    QVERIFY(w->btnJxcUpdateClick());
    QCOMPARE(ui_->last(), QString("操作已成功!"));
    QCOMPARE(db_->scalar("select concat_ws(',', k.sal_sell::int, k.sal_reject::int, k.sal_retail::int, k.sal_all::int, "
                         "k.pur_load::int, k.pur_reject::int, k.pur_all::int, k.fint2, k.fint3, b.inv_check::int, "
                         "b.inv_billin::int) from bas_bookinfo b join zandor_book_counters k on k.book_id = b.book_id "
                         "where b.book_id = 1")
                 .toString(),
             book1);
    // books outside the result are untouched, and the catalogue's rows are
    // not rewritten
    QCOMPARE(db_->scalar("select count(*) from zandor_book_counters where book_id = 2").toInt(), 0);
    QCOMPARE(db_->scalar("select string_agg(xmin::text, ',' order by book_id) from bas_bookinfo").toString(), catalogue);
    // the next query shows the new counters
    w->dtEnd->setDate(kTo);
    w->cbxJxc_libno->setCurrentText(jxcLib);
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(decimalAt(w->Result(), 0, "pur_all").toString(), QString("7"));
  }
  // 进销存更新 refreshes every book of the result, the ones the grid has not
  // read yet as well (620 books sold in the period are more than a page),
  // and reads none of them into the window.
  void counterRefreshTakesEveryListedBook() {
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, busi_class, client_id) "
                      "select g, '97800' || g, '书' || g, 'C', 10, '教材', 'S1' from generate_series(1001, 1620) g"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                      "values ('T9', 'T', '2026-03-02 10:00:00', 'C1', 1, '01')"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, seq_no) "
                      "select 'T9', g, 1 + g % 3, 10, 1, g from generate_series(1001, 1620) g"));
    QVERIFY(db_->exec("select en_tr()"));
    auto* w = qobject_cast<TFAnalyBookNew*>(ShowOrCreateForm("TFAnalyBookNew"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->BillKinds[kRetail]->setChecked(true);
    w->cbxJxc_libno->setCurrentText(QString());
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Model()->rowCount(), int(ReportTableModel::kPageRows));
    w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
    QVERIFY(w->btnJxcUpdateClick());
    QCOMPARE(ui_->last(), QString("操作已成功!"));
    QCOMPARE(int(w->Model()->fetched().rows.size()), int(ReportTableModel::kPageRows));
    QCOMPARE(db_->scalar("select count(*) from zandor_book_counters where book_id > 1000 "
                         "and sal_retail = 1 + book_id % 3 and sal_all = sal_retail")
                 .toInt(),
             620);
  }
  // The counter refresh of books 1..3 over the whole period, as a worker
  // runs it: a connection of its own.
  static CounterRefresh counters(const QList<qlonglong>& ids, int batch) {
    CounterRefresh c;
    c.bookIds = ids;
    for (int i = 0; i < ids.size(); ++i) c.analysed << Decimal(0);
    c.from = kFrom;
    c.to = kTo;
    c.batchSize = batch;
    return c;
  }
  QFuture<bool> refreshOnWorker(const CounterRefresh& c) {
    static std::atomic<int> serial{0};
    const QString base = db_->db().connectionName(), name = QStringLiteral("refresh%1").arg(++serial);
    return QtConcurrent::run([c, base, name] {
      bool ok = false;
      {
        QSqlDatabase d = QSqlDatabase::cloneDatabase(base, name);
        ok = d.open() && refreshMovementCounters(c, nullptr, d);
        dropKeptStatements(d);
        d.close();
      }
      QSqlDatabase::removeDatabase(name);
      return ok;
    });
  }
  // true once `n` sessions of this database, other than the holder, wait
  // for a lock the holder or one of them keeps (a wait of anything else, an
  // autovacuum's or a batch's, must not be taken for the refresh's)
  bool waitingBehind(const RacingSession& holder, int n) {
    return pollUntil([&] {
      return db_->scalar("select count(*) from pg_stat_activity a where a.datname = current_database() "
                         "and a.pid <> ? and exists (select 1 from unnest(pg_blocking_pids(a.pid)) b(pid) "
                         "where b.pid = ? or b.pid in (select pid from pg_stat_activity "
                         "where datname = current_database() and backend_type = 'client backend' "
                         "and pid <> pg_backend_pid()))",
                         {holder.pid(), holder.pid()})
                 .toInt() >= n;
    });
  }
  QString counterFigures(int book) {
    return db_->scalar("select concat_ws(',', coalesce(k.sal_all, 0)::int, coalesce(k.pur_all, 0)::int, k.fint2) "
                       "from bas_bookinfo b left join zandor_book_counters k on k.book_id = b.book_id "
                       "where b.book_id = ?",
                       {book})
        .toString();
  }

  // 进销存更新 works in short transactions in the order of the books' keys:
  // while another workstation's save holds book 3, the books before it are
  // done and a receipt of book 1 saved meanwhile goes through at once; the
  // refresh, ending after it, counts it in book 1's figures and stock alike.
  void counterRefreshLeavesOtherSavesFree() {
    QVERIFY(db_->exec("select pg_advisory_lock(4302)"));
    RacingSession holder(*db_, {"update bas_bookinfo set inv_check = inv_check where book_id = 3",
                                "select pg_advisory_xact_lock(4301)", "select pg_advisory_xact_lock(4302)"});
    // a failed check must not leave the holder waiting for good
    auto release = qScopeGuard([&] { db_->exec("select pg_advisory_unlock_all()"); });
    QVERIFY(holder.waitUntilHolding(4301));
    QFuture<bool> refresh = refreshOnWorker(counters({3, 1, 2}, 1));
    QVERIFY(waitingBehind(holder, 1));  // the refresh on book 3
    QCOMPARE(counterFigures(2), QString("4,0,7"));
    QVERIFY(db_->exec("begin"));
    QVERIFY(db_->exec("set local lock_timeout = '5s'"));
    pur("P9", "L", "2026-03-10 10:00:00", 1, {1, 2, 10, "0.6"});
    QVERIFY(db_->exec("commit"));
    QVERIFY(!refresh.isFinished());
    QVERIFY(db_->exec("select pg_advisory_unlock(4302)"));
    QCOMPARE(holder.finish(), QString());
    QVERIFY(refresh.result());
    QCOMPARE(counterFigures(1), QString("7,9,21"));
    QCOMPARE(counterFigures(3), QString("1,0,0"));
  }

  // Two managers refresh the same books at once, listed in opposite orders,
  // both held up by a third save: neither fails.
  void twoCounterRefreshesAtOnce() {
    QVERIFY(db_->exec("select pg_advisory_lock(4302)"));
    RacingSession holder(*db_, {"update bas_bookinfo set inv_check = inv_check where book_id = 2",
                                "select pg_advisory_xact_lock(4301)", "select pg_advisory_xact_lock(4302)"});
    auto release = qScopeGuard([&] { db_->exec("select pg_advisory_unlock_all()"); });
    QVERIFY(holder.waitUntilHolding(4301));
    QFuture<bool> a = refreshOnWorker(counters({1, 2, 3}, 3));
    QFuture<bool> b = refreshOnWorker(counters({3, 2, 1}, 3));
    QVERIFY(waitingBehind(holder, 2));
    QVERIFY(db_->exec("select pg_advisory_unlock(4302)"));
    QCOMPARE(holder.finish(), QString());
    QVERIFY(a.result());
    QVERIFY(b.result());
    QCOMPARE(counterFigures(1), QString("7,7,19"));
    QCOMPARE(counterFigures(2), QString("4,0,7"));
  }

  // 取消 stops after the batch under way: the books done keep their figures.
  void counterRefreshStops() {
    bool cancelled = false;
    int heard = 0;
    QVERIFY(!refreshMovementCounters(counters({2, 3, 1}, 1), nullptr, db_->db(),
                                     [&](int done, int total) {
                                       heard = done;
                                       return !(done == 1 && total == 3);
                                     },
                                     &cancelled));
    QVERIFY(cancelled);
    QCOMPARE(heard, 1);
    QCOMPARE(counterFigures(1), QString("7,7,19"));
    QCOMPARE(db_->scalar("select count(*) from zandor_book_counters where book_id = 2").toInt(), 0);
  }

  // Every book's kept figures equal a reading of its lines and stock rows,
  // refreshed again and again over other periods and warehouses: a figure
  // that moves (or drops to 0) is rewritten, one that does not stays.
  void counterRefreshEqualsTheLines() {
    const QString kept = "select string_agg(concat_ws(',', b.book_id, k.fint2, k.fint3, k.sal_sell::int, "
                         "k.sal_reject::int, k.sal_retail::int, k.sal_all::int, k.pur_load::int, k.pur_reject::int, "
                         "k.pur_all::int), ' ' order by b.book_id) "
                         "from bas_bookinfo b left join zandor_book_counters k on k.book_id = b.book_id";
    const QString lines =
        "select string_agg(concat_ws(',', b.book_id, coalesce(st.fint2, 0), coalesce(st.fint3, 0), s.l, s.r, s.t, "
        "s.l + s.r + s.t, p.l, p.r, p.l + p.r), ' ' order by b.book_id) from bas_bookinfo b "
        "left join (select book_id, sum(lib) as fint2, sum(lib) filter (where ?::int = 0 or lib_no = ?::int) as fint3 "
        "  from inv_libup group by book_id) st on st.book_id = b.book_id "
        "cross join lateral (select %1 from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no "
        "  where d.book_id = b.book_id and m.order_date >= ?::date and m.order_date < ?::date + 1 "
        "  and (?::int = 0 or m.lib_no = ?::int)) s "
        "cross join lateral (select %1 from pur_loaddetail d join pur_loadmaster m on m.order_no = d.order_no "
        "  where d.book_id = b.book_id and m.order_date >= ?::date and m.order_date < ?::date + 1 "
        "  and (?::int = 0 or m.lib_no = ?::int)) p";
    const QString kinds = "coalesce(sum(d.number) filter (where m.ctype = 'L'), 0)::int as l, "
                          "coalesce(sum(d.number) filter (where m.ctype = 'R'), 0)::int as r, "
                          "coalesce(sum(d.number) filter (where m.ctype = 'T'), 0)::int as t";
    struct Run {
      QDate from, to;
      int movementLib, stockLib;
    };
    for (const Run& r : {Run{kFrom, kTo, 0, 0}, Run{QDate(2026, 2, 15), QDate(2026, 2, 20), 1, 1},
                         Run{QDate(2026, 2, 21), QDate(2026, 2, 21), 2, 2}, Run{kFrom, QDate(2026, 3, 21), 2, 0}}) {
      const QString what = QString("%1..%2 warehouse %3").arg(r.from.toString(Qt::ISODate), r.to.toString(Qt::ISODate))
                               .arg(r.movementLib);
      CounterRefresh c;
      c.books.sql = "select book_id, 0 as number from bas_bookinfo";
      c.from = r.from;
      c.to = r.to;
      c.movementLibNo = r.movementLib ? QString::number(r.movementLib) : QString();
      c.stockLibNo = r.stockLib ? QString::number(r.stockLib) : QString();
      c.batchSize = 2;
      QVERIFY2(refreshMovementCounters(c, nullptr, db_->db()), qPrintable(what));
      const QString from = r.from.toString(Qt::ISODate), to = r.to.toString(Qt::ISODate);
      QCOMPARE(db_->scalar(kept).toString() + " @" + what,
               db_->scalar(lines.arg(kinds), {r.stockLib, r.stockLib, from, to, r.movementLib, r.movementLib, from, to,
                                              r.movementLib, r.movementLib})
                       .toString() +
                   " @" + what);
    }
  }

  // The counters are this site's figures: the refresh leaves the books'
  // exchange stamp as it was (a sent book is not sent again for them), on
  // another site's book too (whose describing columns stay refused), and
  // the switches it uses are its own: a later edit on the same connection
  // is stamped as ever.
  void counterRefreshIsNoNewsForOtherSites() {
    // a site of a chain ('07') whose books are marked sent and own no department yet
    QVERIFY(db_->exec("update sys_config set value1 = '07' where key1 = 'store_no1'"));
    QVERIFY(db_->exec("insert into sys_config (key1, value1) select 'store_no1', '07' "
                      "where not exists (select 1 from sys_config where key1 = 'store_no1')"));
    // (as the exchange marks them: no other writer keeps a flag and time)
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("update bas_bookinfo set tranflag = '1', lastuptime = '2020-01-01', store_no1 = null "
                      "where book_id in (1, 2, 3)"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', '', false)"));
    // book 3 is site 08's, as the exchange brought it
    QVERIFY(db_->exec("select set_config('zandor.exchanging', 'on', false)"));
    QVERIFY(db_->exec("update bas_bookinfo set store_no1 = '08' where book_id = 3"));
    QVERIFY(db_->exec("select set_config('zandor.exchanging', '', false)"));
    QVERIFY(refreshMovementCounters(counters({3, 1, 2}, 2), nullptr, db_->db()));
    QCOMPARE(counterFigures(1), QString("7,7,19"));
    QCOMPARE(counterFigures(2), QString("4,0,7"));
    const QString stamps = "select string_agg(concat_ws(' ', book_id, tranflag, lastuptime::date, "
                           "coalesce(store_no1, '-')), ',' order by book_id) from bas_bookinfo where book_id in (1, 2, 3)";
    QCOMPARE(db_->scalar(stamps).toString(), QString("1 1 2020-01-01 -,2 1 2020-01-01 -,3 1 2020-01-01 08"));
    QCOMPARE(counterFigures(3), QString("1,0,0"));
    QVERIFY(db_->exec("update bas_bookinfo set price = price + 1 where book_id = 2"));
    QCOMPARE(db_->scalar("select tranflag || ' ' || store_no1 from bas_bookinfo where book_id = 2").toString(),
             QString("0 07"));
    QVERIFY(!db_->exec("update bas_bookinfo set price = price + 1 where book_id = 3"));
  }

  // With the right to see costs, the counter window shows each book's margin
  // and the footer sums it with the other figures (the margin is worked out
  // by the statement, as the paged grid never works out columns itself).
  void counterWindowShowsMarginAndFooter() {
    logInAdmin();  // holds every right, DISC_FIND among them
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("update sal_selldetail set cost = 2 * number"));
    QVERIFY(db_->exec("select en_tr()"));
    auto* w = qobject_cast<TFAnalyBookNew*>(ShowOrCreateForm("TFAnalyBookNew"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kFrom);
    w->dtEnd->setDate(kTo);
    w->cbxJxc_libno->setCurrentText(QString());
    QVERIFY(w->ToolBtnFindClick());
    QVERIFY(!w->DBGridEh1->view()->isColumnHidden(w->Model()->columnOf("LIYUN")));
    // book 1: 48 - 8 + 20 sold at cost 14; book 2: 48 + 20 at 8; book 3: 30 at 2
    QCOMPARE(rowsOf(w->Result(), {"book_id", "money_ds", "liyun"}),
             (QStringList{"1,60,46", "2,68,60", "3,30,28"}));
    QCOMPARE(w->Model()->footerText(w->Model()->columnOf("LIYUN")), QString("134.00"));
    QCOMPARE(w->Model()->footerText(w->Model()->columnOf("MONEY_DS")), QString("158.00"));
    QCOMPARE(w->Model()->footerText(w->Model()->columnOf("BOOK_NAME")), QString("3"));
  }

  // Every window prints through its shipped template, the daily report's
  // other two month reports too: pages, and no field a template names that
  // the window's result lacks.
  void everyReportPrintsThroughItsTemplate() {
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    int pages = 0;
    QStringList warnings;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      pages = e.pageCount();
      warnings = e.warnings();
      return platform::PrintResult::Printed;
    });
    const QStringList classes{"TINVJXCNewAFrm", "TINVJXCNew",    "TINVJXCFrm",       "TFAnaly_DateSum",
                              "TFAnaGroupBusi", "TFAnaGroupPub", "TFAnaGroupProvide"};
    for (const QString& cls : classes) {
      auto* w = qobject_cast<TMovementReportBase*>(ShowOrCreateForm(cls));
      QVERIFY2(w, qPrintable(cls));
      w->show();
      w->dtBegin->setDate(kFrom);
      w->dtEnd->setDate(kTo);
      w->cbxLibno->setCurrentText("1");
      if (auto* n = qobject_cast<TINVJXCNew*>(w)) n->cbx_pub->setCurrentText("A");
      QVERIFY2(w->ToolBtnFindClick(), qPrintable(cls));
      QVERIFY2(!w->Result().rows.isEmpty(), qPrintable(cls));
      w->DBGridEh1->view()->setCurrentIndex(w->Model()->index(0, 0));
      QList<QPair<QString, std::function<bool()>>> prints{{cls, [w] { return w->ToolBtnPrintClick(); }}};
      if (auto* d = qobject_cast<TFAnaly_DateSum*>(w))
        for (QAction* a : {d->acPrintSales, d->acPrintPurchase})
          prints.append({a->text(), [a] { return a->trigger(), true; }});
      for (const auto& [what, print] : prints) {
        pages = 0;
        warnings.clear();
        QVERIFY2(print(), qPrintable(what));
        QVERIFY2(pages > 0, qPrintable(what));
        QVERIFY2(warnings.isEmpty(), qPrintable(what + ": " + warnings.join(';')));
      }
      delete w;
    }
    documents::setReportOutput(nullptr);
  }
};

QTEST_MAIN(TstMovement)
#include "tst_movement.moc"
