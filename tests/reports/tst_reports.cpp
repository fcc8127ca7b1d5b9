// The sales reports and the book statistics over a fixture day, through the
// real windows: bills at 00:00 and at 23:59:59(.5), retail, wholesale and
// return bills, figures checked against a table computed by hand.
#include <QPointer>
#include <QProgressDialog>
#include <QSqlError>
#include <QSqlQuery>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QHeaderView>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"
#include "platform/ddt/DdtFile.h"
#include "platform/devices/Devices.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "reports/AnalyBookFrm.h"
#include "reports/BookClip.h"
#include "reports/PubBookClipFrm.h"
#include "reports/ReportForms.h"
#include "reports/SalesReportFrm.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::reports;
using namespace zandor::test;

namespace {
const QDate kDay(2026, 3, 14);

QString sumOf(ReportGrid* g, const QString& field) { return g->model()->sum(field).toString(2); }
QString footer(ReportGrid* g, const QString& field) { return g->model()->footerText(g->model()->columnOf(field)); }
}  // namespace

class TstReports : public DbTestBase {
  Q_OBJECT

  void bill(const QString& no, const QString& ctype, const QString& when, const QString& client, const QString& member,
            const QString& paid, const QVariantList& lines) {
    // lines: book, number, price, discount, cost (null allowed), five values each
    Decimal m, s;
    int qty = 0;
    for (int i = 0; i < lines.size(); i += 5) {
      const Decimal n = Decimal::fromVariant(lines[i + 1]), p = Decimal::fromVariant(lines[i + 2]);
      m += n * p;
      s += (n * p * Decimal::fromVariant(lines[i + 3])).rounded(2);
      qty += lines[i + 1].toInt();
    }
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, member_id, money_m, money_s, "
                      "book_sum, rec_num, paid, operator, lib_no, store_no) values (?, ?, ?::timestamp, ?, ?, ?, ?, ?, ?, ?, "
                      "'管理员', 1, '01')",
                      {no, ctype, when, client, member.isEmpty() ? QVariant() : member, m.toVariant(), s.toVariant(), qty,
                       lines.size() / 5, paid}));
    for (int i = 0; i < lines.size(); i += 5)
      QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, seq_no, lib_no) "
                        "values (?, ?, ?, ?, ?, ?, ?, ?, 1)",
                        {no, lines[i], lines[i + 1], lines[i + 2], lines[i + 3], lines[i + 4], i / 5 + 1, i / 5 + 1}));
  }

  template <class W>
  W* open(const QString& cls) {
    auto* w = qobject_cast<W*>(ShowOrCreateForm(cls));
    if (w) w->show();
    return w;
  }
  void setDay(TSalesBillReportFrm* w, const QDate& d) {
    w->DatePicker1->setDate(d);
    w->DatePicker2->setDate(d);
  }
  // the day report on the lines of every sales kind of kDay, not queried yet
  TFReport_Sal* openDayLines() {
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    if (!w) return nullptr;
    setDay(w, kDay);
    w->RadioBillName[3]->setChecked(true);
    w->PageControl1->setCurrentIndex(1);
    return w;
  }

  // Takes the catalogue, which the book statistics' late sums read, on a
  // session of its own in another thread until `over` is set (true) or a
  // minute has passed (false). Returns once the lock is held or asked for:
  // either way the readers that come after it wait behind it.
  QFuture<bool> holdCatalogue(std::shared_ptr<std::atomic<bool>> over, std::shared_ptr<std::atomic<int>> pid) {
    static int serial = 0;
    const QString name = QStringLiteral("catalogue_holder%1").arg(++serial);
    db_->openExtra(name);
    QFuture<bool> f = QtConcurrent::run(sessionThreads(), [name, over, pid] {
      bool told = false;
      {
        QSqlDatabase c = QSqlDatabase::cloneDatabase(name, name + QStringLiteral("_thread"));
        QSqlQuery q(c);
        if (c.open() && q.exec("select pg_backend_pid()") && q.next()) {
          pid->store(q.value(0).toInt());
          c.transaction();
          q.exec("lock table bas_bookinfo in access exclusive mode");
          told = pollUntil([&] { return over->load(); }, 60000);
          c.rollback();
        }
        pid->store(-1);
        q.finish();
        c.close();
      }
      QSqlDatabase::removeDatabase(name + QStringLiteral("_thread"));
      return told;
    });
    const bool asked = pollUntil([&] {
      return pid->load() < 0 ||
             (pid->load() > 0 && db_->scalar("select exists (select 1 from pg_locks where pid = ? and relation = "
                                             "'bas_bookinfo'::regclass and mode = 'AccessExclusiveLock')",
                                             {pid->load()}).toBool());
    });
    if (!asked || pid->load() < 0) qWarning("the catalogue was not taken");
    return f;
  }
  static QStringList reportConnections() {
    QStringList names = QSqlDatabase::connectionNames().filter(QRegularExpression("^report_"));
    names.sort();
    return names;
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerReportForms();
    registerSalesForms();
  }

  void init() {
    startCase({.storeNo = "01"});
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C1', '书城', 1)"));
    // 李四 brings points from before, so the return of T3 has points to take back
    QVERIFY(db_->exec("insert into bas_member (member_id, name, workcompany, money1, carriedbuymoney, buybookmoney) "
                      "values ('M1', '张三', '新华书店', 0, 0, 0), ('M2', '李四', '第一中学', 50, 50, 50)"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, sell_price, store_no) values "
                      "(1, '9787111111111', '数据库原理', '机械', 12.50, 0.9, '01'), "
                      "(2, '9787222222222', '算法', '清华', 10.00, null, '01')"));
    const QString d = kDay.toString("yyyy-MM-dd");
    const QString prev = kDay.addDays(-1).toString("yyyy-MM-dd");
    const QString next = kDay.addDays(1).toString("yyyy-MM-dd");
    bill("T0", "T", prev + " 23:59:59.999", "1", "M1", "0", {1, 4, "12.50", "1", "20"});
    bill("T1", "T", d + " 00:00:00", "1", "M1", "0", {1, 2, "12.50", "1", "15", 2, 1, "10", "0.9", QVariant()});
    bill("T2", "T", d + " 23:59:59.500", "1", "", "0", {1, 1, "12.50", "0.8", "7.50"});
    bill("T3", "T", d + " 12:00:00", "1", "M2", "0", {2, -1, "10", "1", "-6"});
    bill("W1", "L", d + " 10:00:00", "C1", "", "50", {1, 10, "12.50", "0.6", "60"});
    bill("R1", "R", d + " 23:59:59", "C1", "", "0", {2, -2, "10", "0.6", "-10"});
    bill("T4", "T", next + " 00:00:00", "1", "M1", "0", {1, 5, "12.50", "1", "40"});
    // a later price change must not change the day's figures
    QVERIFY(db_->exec("update bas_bookinfo set price = 99 where book_id = 1"));
  }
  void cleanup() {
    for (const char* cls : {"TSAL_SellFrm", "TFReport_Sal", "TFanalySellnumber", "TFReoprt_Mem", "TFAnalyBook", "TF_pubBookClipFrm"})
      delete FindForm(QString::fromLatin1(cls));
    endCase();
  }

  // The lines' footer of a period up to a month reads each bill's lines
  // apart from the listed rows, of a longer one the lines again after the
  // first page: either way it is the listed lines' count and quantity, in
  // every window.
  void linesFooterIsTheListedLines_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("days");
    QTest::newRow("day report, retail of a day") << "TFReport_Sal" << 0;
    QTest::newRow("day report, every kind of two months") << "TFReport_Sal" << 60;
    QTest::newRow("member analysis, a day") << "TFReoprt_Mem" << 0;
    QTest::newRow("quantity analysis, a day") << "TFanalySellnumber" << 0;
  }
  void linesFooterIsTheListedLines() {
    QFETCH(QString, form);
    QFETCH(int, days);
    auto* w = open<TSalesBillReportFrm>(form);
    QVERIFY(w);
    w->DatePicker1->setDate(kDay.addDays(-days));
    w->DatePicker2->setDate(kDay);
    if (auto* d = qobject_cast<TFReport_Sal*>(w); d && days) d->RadioBillName[3]->setChecked(true);
    w->PageControl1->setCurrentIndex(1);
    QVERIFY(w->btnQryClick());
    w->gridLines->model()->waitForLateSums();
    const ReportResult& r = w->gridLines->model()->result();
    QVERIFY(!r.rows.isEmpty());
    long long number = 0;
    for (int i = 0; i < r.rows.size(); ++i) number += r.value(i, "number").toLongLong();
    QCOMPARE(footer(w->gridLines, "book_name") + "/" + footer(w->gridLines, "number"),
             QString("%1/%2").arg(r.rows.size()).arg(number));
  }

  // A short period that holds more sales lines than the footer may sum
  // before the first page shows (a busy shop's month) gets its footer after
  // the first page, from the same bill-by-bill rows: the figures are the
  // period's lines still. The kept day sums tell the two apart.
  void busyPeriodFooterComesAfterTheFirstPage() {
    const QString day = kDay.addDays(-1).toString("yyyy-MM-dd");
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, lib_no, store_no) "
                      "select 'BZ' || g, case when g % 4 = 0 then 'T' else 'L' end, ?::timestamp + g * interval '1 second', "
                      "'C1', 1, '01' from generate_series(1, 101) g",
                      {day + " 08:00:00"}));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, seq_no, lib_no) "
                      "select 'BZ' || g, 1 + s % 2, 1 + s % 3, 10 + s % 7, 0.7, 5, s, 1 "
                      "from generate_series(1, 101) g, generate_series(1, 1000) s"));
    auto* w = openDayLines();
    QVERIFY(w);
    setDay(w, kDay.addDays(-1));
    SalesReportFilter f = w->Filter();
    QVERIFY(salesLinesAreMany(f));
    f.manyLines = true;
    const ReportStatement st = salesReportStatement(f, SalesTab::Lines);
    QVERIFY(st.sumsRows.isEmpty());
    QVERIFY(st.lateFields.contains("zcount") && !st.lateRows.isEmpty());
    // the day of the ordinary fixture stays with its footer beside the rows
    setDay(w, kDay);
    QVERIFY(!salesLinesAreMany(w->Filter()));
    setDay(w, kDay.addDays(-1));
    QVERIFY(w->btnQryClick());
    ReportGrid* g = w->gridLines;
    g->model()->waitForLateSums();
    // (the fixture's T0 late on the same day is listed too)
    const QString lines = "from sal_selldetail d join sal_sellmaster m on m.order_no = d.order_no where m.order_date >= '" +
                          day + "' and m.order_date < '" + day + "'::date + 1";
    QCOMPARE(footer(g, "book_name"), QString("101001"));
    QCOMPARE(footer(g, "number"), db_->scalar("select sum(d.number) " + lines).toString());
    QCOMPARE(footer(g, "money_s"), db_->scalar("select sum(round(d.number * d.price * d.discount, 2))::text " + lines).toString());
  }

  // A report connection never compiles a statement's plan (JIT): the
  // compiling took longer than a busy month's report itself. A statement so
  // marked on a shared connection leaves the connection's setting as it was.
  void reportsRunUncompiled() {
    ReportStatement st;
    st.sql = "select current_setting('jit') as j";
    for (const bool uncompiled : {true, false, true, false}) {
      st.uncompiled = uncompiled;
      ReportCursor c;
      QCOMPARE(c.open(st, 10, nullptr).rows.value(0).value(0).toString(), QString("off"));
      c.close();
      QCOMPARE(runReportInBackground(st, nullptr).rows.value(0).value(0).toString(), QString("off"));
    }
    QVERIFY(db_->exec("set jit = on"));
    st.uncompiled = true;
    QCOMPARE(runReportStatement(db_->db(), st).rows.value(0).value(0).toString(), QString("off"));
    QCOMPARE(db_->scalar("select current_setting('jit')").toString(), QString("on"));
    QVERIFY(db_->exec("reset jit"));
  }

  // The footer of a period longer than a month comes after the first page,
  // from the lines themselves: the listed lines' figures, a line whose book
  // has left the catalogue, a bill of a client no longer known and the day
  // after the period left out as the list leaves them out.
  void longPeriodFooterIsTheListedLines() {
    const QString early = kDay.addDays(-45).toString("yyyy-MM-dd");
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse) values ('C9', '旧客户', 1)"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (9, '9787999999999', '旧书', 10)"));
    bill("G1", "L", early + " 10:00:00", "C1", "", "1000", {1, 3, "12.50", "0.7", "20", 9, 4, "10", "1", "5"});
    bill("G2", "T", early + " 11:00:00", "C9", "", "0", {2, 6, "10", "1", "30"});
    // (its stock row left behind, as a road or a bulk step leaves it)
    QVERIFY(db_->exec("select zandor_disable_trigger('TR_STOCK_ROWS_WITH_BOOK')"));
    QVERIFY(db_->exec("delete from bas_bookinfo where book_id = 9"));
    QVERIFY(db_->exec("delete from bas_client where client_no = 'C9'"));
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    QVERIFY(w);
    w->DatePicker1->setDate(kDay.addDays(-60));
    w->DatePicker2->setDate(kDay);
    w->RadioBillName[3]->setChecked(true);
    w->PageControl1->setCurrentIndex(1);
    QVERIFY(w->btnQryClick());
    ReportGrid* g = w->gridLines;
    g->model()->waitForLateSums();
    const ReportResult& r = g->model()->result();
    QCOMPARE(r.rows.size(), 8);  // T0, T1 (2 lines), T2, T3, W1, R1, G1's book 1
    long long number = 0;
    for (int i = 0; i < r.rows.size(); ++i) number += r.value(i, "number").toLongLong();
    QCOMPARE(footer(g, "book_name") + "/" + footer(g, "number"), QString("8/%1").arg(number));
    for (const char* f : {"money_m", "money_s", "cost", "gainly", "paidd"})
      QCOMPARE(footer(g, f), sumOf(g, f));
    QCOMPARE(footer(g, "money_s"), QString("173.25"));  // 97 of the day, 50 of T0, 26.25 of G1
  }

  void dayReportLines() {
    auto* w = openDayLines();
    QVERIFY(w);
    QVERIFY(w->btnQryClick());
    ReportGrid* g = w->gridLines;
    QCOMPARE(g->model()->rowCount(), 6);  // T1 (2 lines), T2, T3, W1, R1
    // hand-computed: list 25+10+12.5-10+125-20, net 25+9+10-10+75-12,
    // cost 15+7.5-6+60-10, margin 10+2.5-4+15-2 (the line without cost has none)
    QCOMPARE(sumOf(g, "number"), QString("11.00"));
    QCOMPARE(sumOf(g, "money_m"), QString("142.50"));
    QCOMPARE(sumOf(g, "money_s"), QString("97.00"));
    QCOMPARE(sumOf(g, "cost"), QString("66.50"));
    QCOMPARE(sumOf(g, "gainly"), QString("21.50"));
    QCOMPARE(footer(g, "gainly"), QString("21.50"));
    QCOMPARE(footer(g, "order_date"), QString("合计："));
    // W1 is paid only in part: its lines count as unpaid
    const ReportResult& r = g->model()->result();
    for (int i = 0; i < r.rows.size(); ++i) {
      if (r.value(i, "order_no") == "W1") QCOMPARE(decimalAt(r, i, "paidd").toString(), QString("0"));
      if (r.value(i, "order_no") == "T1" && r.value(i, "book_id").toInt() == 2) QVERIFY(r.value(i, "gainly").isNull());
      if (r.value(i, "order_no") == "T2")  // 1 x 12.50 x (0.8 - 0.9)
        QCOMPARE(decimalAt(r, i, "liyun_ls").toString(), QString("-1.25"));
    }

    // "不用合计" switches the footer sums off
    w->cbxsum->setChecked(true);
    QVERIFY(w->btnQryClick());
    QCOMPARE(footer(g, "money_s"), QString());
    w->cbxsum->setChecked(false);

    // sorting by the line amounts works on the lines tab
    w->cbxOrder->setCurrentIndex(3);
    QVERIFY(w->btnQryClick());
    QCOMPARE(g->model()->result().value(0, "order_no").toString(), QString("W1"));
    QCOMPARE(ui_->count(), 0);
  }

  // 1,200 more lines on the day: more than two pages of the lines tab
  void addDayLines() {
    const QString d = kDay.toString("yyyy-MM-dd");
    QVERIFY(db_->exec("select dis_tr()"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, member_id, money_m, money_s, "
                      "book_sum, rec_num, paid, operator, lib_no, store_no) "
                      "select 'P' || g, 'T', ?::timestamp + g * interval '1 second', '1', 'M1', 0, 0, 0, 0, 0, '管理员', 1, '01' "
                      "from generate_series(1, 400) g",
                      {d + " 08:00:00"}));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, seq_no, lib_no) "
                      "select 'P' || g, 1 + k % 2, 1 + (g + k) % 5, 10 + g % 7, 0.85, "
                      "case when g % 9 = 0 then null else 3 end, k, k, 1 "
                      "from generate_series(1, 400) g, generate_series(1, 3) k"));
    QVERIFY(db_->exec("select en_tr()"));
  }

  void largeReportIsReadInPages() {
    addDayLines();
    const QString d = kDay.toString("yyyy-MM-dd");
    auto* w = openDayLines();
    QVERIFY(w);
    w->resize(900, 600);
    QVERIFY(w->btnQryClick());
    ReportGrid* g = w->gridLines;
    ReportTableModel* m = g->model();
    // the first page shows at once, the rest is still to be read
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    QVERIFY(m->canFetchMore());
    // the footer is the statement's over every line of the day, read or not
    const QString day = "from vwsal_selldecostd2b where order_date >= '" + d + "' and order_date < '" + d + "'::date + 1";
    QCOMPARE(footer(g, "book_name"), db_->scalar("select count(*) " + day).toString());
    QCOMPARE(footer(g, "number"), db_->scalar("select sum(number) " + day).toString());
    QCOMPARE(footer(g, "money_s"), db_->scalar("select round(sum(money_s), 2)::text " + day).toString());
    QCOMPARE(footer(g, "gainly"), db_->scalar("select round(sum(money_s - cost), 2)::text " + day).toString());
    QCOMPARE(footer(g, "discount"), db_->scalar("select round(avg(discount), 4)::float8::text " + day).toString());
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    const QString idleInTransaction = "select count(*) from pg_stat_activity where datname = current_database() "
                                      "and state = 'idle in transaction'";
    QCOMPARE(db_->scalar(idleInTransaction).toInt(), 1);  // the cursor keeps its place

    // scrolling to the end reads the next page, and so on to the last line
    QScrollBar* bar = g->view()->verticalScrollBar();
    int pages = 1;
    while (m->canFetchMore()) {
      const int before = m->rowCount();
      QCoreApplication::processEvents();  // the view lays out the rows it holds
      QVERIFY(bar->maximum() > 0);
      bar->setValue(bar->maximum());
      QCoreApplication::processEvents();
      QVERIFY2(m->rowCount() > before, qPrintable(QString::number(before)));
      ++pages;
    }
    QCOMPARE(pages, 3);
    QCOMPARE(m->rowCount(), 1206);
    // read to its end, the result holds no transaction (nor its locks)
    QCOMPARE(db_->scalar(idleInTransaction).toInt(), 0);
    const ReportResult& r = m->fetched();
    for (int i = 0; i < r.rows.size(); ++i) {  // the margin is worked out by the statement
      const QVariant cost = r.value(i, "cost");
      QCOMPARE(r.value(i, "gainly").isNull(), cost.isNull());
      if (!cost.isNull())
        QCOMPARE(decimalAt(r, i, "gainly").toString(), (decimalAt(r, i, "money_s") - decimalAt(r, i, "cost")).toString());
    }

    // a click on a column head orders the whole statement, each click the
    // other way: the first page holds the extremes of every line
    QHeaderView* head = g->view()->horizontalHeader();
    const int numberColumn = m->columnOf("NUMBER");
    auto clickNumber = [&] {
      QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                        QPoint(head->sectionViewportPosition(numberColumn) + 4, head->height() / 2));
    };
    g->view()->scrollTo(m->index(0, numberColumn));
    clickNumber();
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    QCOMPARE(m->value(0, "number").toInt(), -2);
    clickNumber();
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    QCOMPARE(m->value(0, "number").toInt(), 10);
    QCOMPARE(footer(g, "book_name"), QString("1206"));

    // a new query starts from its first page again; the export still writes
    // every line
    QVERIFY(w->btnQryClick());
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    QCOMPARE(m->value(0, "number").toInt(), 10);  // in the order clicked
    const QString path = home_.filePath("paged");
    ui_->pushText(path);
    QVERIFY(w->btnExportClick());
    platform::SheetData sheet;
    QString err;
    QVERIFY2(platform::readWorkbookSheet(path + ".xlsx", QString(), sheet, &err), qPrintable(err));
    QCOMPARE(ui_->last(), QString("导出成功！"));
    // ...from a cursor of its own: the grid still holds its first page only
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    QVERIFY(m->canFetchMore());
    // every line of the day once, in the order clicked, with its figures
    platform::SheetTable t(sheet);
    QCOMPARE(t.rowCount(), 1206);
    QStringList keys;
    Decimal net;
    for (int i = 0; i < t.rowCount(); ++i) {
      keys << t.text(i, "单号") + '/' + t.text(i, "序号");
      net += Decimal::fromVariant(t.value(i, "实收金额"));
      if (i > 0) QVERIFY(t.value(i, "数量").toInt() <= t.value(i - 1, "数量").toInt());
    }
    keys.sort();
    QCOMPARE(keys.join(','), db_->scalar("select string_agg(order_no || '/' || seq_no, ',' order by (order_no || '/' || "
                                         "seq_no) collate \"C\") " + day).toString());
    QCOMPARE(net.toString(2), db_->scalar("select round(sum(money_s), 2)::text " + day).toString());
  }

  void printOfPagedReportStreams() {
    // a template that reads its rows once and in order (its summary summing
    // them after the detail band) is fed from a cursor of its own: every
    // line printed and summed, the grid still holding its first page
    addDayLines();
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    int pages = 0;
    QString last;
    QStringList warnings;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      pages = e.pageCount();
      last.clear();
      for (const platform::ReportItem& it : e.page(pages - 1).items) last += it.text + '|';
      warnings = e.warnings();
      return platform::PrintResult::Printed;
    });
    auto* w = openDayLines();
    QVERIFY(w);
    QVERIFY(w->btnQryClick());
    ReportTableModel* m = w->gridLines->model();
    QVERIFY(w->btnPrintClick());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(';')));
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    const int streamed = pages;
    const QString streamedLast = last;
    // the same print over the whole result read into the grid
    QCOMPARE(m->result().rows.size(), 1206);
    QVERIFY(w->btnPrintClick());
    QVERIFY(streamed > 1);
    QCOMPARE(streamed, pages);
    QCOMPARE(streamedLast, last);
    documents::setReportOutput(nullptr);
  }

  void cancelledExportLeavesTheGridAsItWas() {
    // 取消 while the export's statement runs: no file, no message, and the
    // grid reads on from its own cursor as before
    addDayLines();
    auto* w = openDayLines();
    QVERIFY(w);
    QVERIFY(w->btnQryClick());
    ReportTableModel* m = w->gridLines->model();
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    // a lock asked behind the grid's open cursor queues every later reader
    // of the bills: the export's statement waits on the server
    RacingSession locker(*db_, {"lock table sal_sellmaster in access exclusive mode"});
    QVERIFY(locker.waitUntilBlocked());
    bool clicked = false;
    QTimer* poll = cancelWhenWaiting(2, &clicked);  // the lock and the export
    const QString path = home_.filePath("stopped");
    ui_->pushText(path);
    const int messages = ui_->count();
    QVERIFY(!w->btnExportClick());
    delete poll;
    QVERIFY(clicked);
    QVERIFY2(!ui_->texts.mid(messages).join(';').contains("导出"), qPrintable(ui_->texts.join(';')));
    QVERIFY(!QFile::exists(path + ".xlsx"));
    QCOMPARE(m->rowCount(), ReportTableModel::kPageRows);
    m->fetchMore();
    QCOMPARE(m->rowCount(), 2 * ReportTableModel::kPageRows);
    // read to its end the grid lets the lock through
    QCOMPARE(m->result().rows.size(), 1206);
    QCOMPARE(locker.finish(), QString());
  }

  void dayReportBills_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QString>("bills");
    QTest::addColumn<QString>("net");
    QTest::newRow("retail") << 0 << 0 << "T1,T3,T2" << "34.00";
    QTest::newRow("wholesale") << 1 << 0 << "W1,R1" << "63.00";
    QTest::newRow("retail returns") << 2 << 0 << "T3" << "-10.00";
    QTest::newRow("all sales") << 3 << 0 << "T1,W1,T3,R1,T2" << "97.00";
    QTest::newRow("next day") << 0 << 1 << "T4" << "62.50";
    QTest::newRow("day before") << 0 << -1 << "T0" << "50.00";
  }
  void dayReportBills() {
    QFETCH(int, kind);
    QFETCH(int, dayOffset);
    QFETCH(QString, bills);
    QFETCH(QString, net);
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    setDay(w, kDay.addDays(dayOffset));
    w->RadioBillName[kind]->setChecked(true);
    QVERIFY(w->btnQryClick());
    QStringList got;
    const ReportResult& r = w->gridList->model()->result();
    for (int i = 0; i < r.rows.size(); ++i) got << r.value(i, "order_no").toString();
    QCOMPARE(got.join(','), bills);
    QCOMPARE(w->gridList->model()->sum("money_s").toString(2), net);
  }

  void badInputGivesEmptyGridOrMessage() {
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    // end before start: no rows, no database error
    w->DatePicker1->setDate(kDay);
    w->DatePicker2->setDate(kDay.addDays(-3));
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridList->model()->rowCount(), 0);
    // a quote or a wildcard in a filter box is only text
    setDay(w, kDay);
    w->EdtOrderno->setText("T'1%");
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridList->model()->rowCount(), 0);
    w->EdtOrderno->setText("T");
    w->cbxlibno->setCurrentText("x'");
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridList->model()->rowCount(), 0);
    QCOMPARE(ui_->count(), 0);
  }

  void tillNumberFilter() {
    const QString d = kDay.toString("yyyy-MM-dd");
    bill("01.L1260300001", "T", d + " 09:00:00", "1", "M1", "0", {1, 1, "12.50", "1", "5"});
    bill("01.L2260300001", "T", d + " 09:30:00", "1", "M1", "0", {1, 1, "12.50", "1", "5"});
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    setDay(w, kDay);
    w->edtPos->setText("1");
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridList->model()->rowCount(), 1);
    QCOMPARE(w->gridList->model()->result().value(0, "order_no").toString(), QString("01.L1260300001"));
    // the member analysis puts only a point after the shop: the till's letter is typed
    auto* m = open<TFReoprt_Mem>("TFReoprt_Mem");
    setDay(m, kDay);
    m->edtPos->setText("L2");
    QVERIFY(m->btnQryClick());
    QCOMPARE(m->gridList->model()->rowCount(), 1);
    QCOMPARE(m->gridList->model()->result().value(0, "order_no").toString(), QString("01.L2260300001"));
  }

  void exportReadBack() {
    auto* w = openDayLines();
    QVERIFY(w);
    QVERIFY(w->btnQryClick());
    const QString path = home_.filePath("day");
    ui_->pushText(path);
    QVERIFY(w->btnExportClick());
    QCOMPARE(ui_->last(), QString("导出成功！"));
    platform::SheetData sheet;
    QString err;
    QVERIFY2(platform::readWorkbookSheet(path + ".xlsx", QString(), sheet, &err), qPrintable(err));
    platform::SheetTable t(sheet);
    QCOMPARE(t.rowCount(), 6);
    Decimal net;
    for (int i = 0; i < t.rowCount(); ++i) net += Decimal::fromVariant(t.value(i, "实收金额"));
    QCOMPARE(net.toString(2), QString("97.00"));
  }

  void doubleClickRules() {
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    setDay(w, kDay);
    QVERIFY(w->btnQryClick());
    w->OpenRowBill(w->gridList, 0);
    QCOMPARE(ui_->last(), QString("对不起，零售单不能修改，只能查看明细!"));
    // a wholesale row opens its bill in the sales bill window
    w->RadioBillName[1]->setChecked(true);
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridList->model()->result().value(0, "order_no").toString(), QString("W1"));
    w->OpenRowBill(w->gridList, 0);
    auto* bill = qobject_cast<TSAL_SellFrm*>(FindForm("TSAL_SellFrm"));
    QVERIFY(bill);
    QCOMPARE(bill->CurBillNo, QString("W1"));
    auto* m = open<TFReoprt_Mem>("TFReoprt_Mem");
    setDay(m, kDay);
    QVERIFY(m->btnQryClick());
    m->OpenRowBill(m->gridList, 0);
    QCOMPARE(ui_->last(), QString("对不起，会员分析明细不能修改，只能查看明细!"));
  }

  void memberAnalysis() {
    auto* w = open<TFReoprt_Mem>("TFReoprt_Mem");
    setDay(w, kDay);
    QVERIFY(w->btnQryClick());
    // T2 has no member and is never listed
    QCOMPARE(w->gridList->model()->rowCount(), 2);
    w->edtmemcompany->setText("中学");
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridList->model()->rowCount(), 1);
    QCOMPARE(w->gridList->model()->result().value(0, "order_no").toString(), QString("T3"));
    w->edtmemcompany->clear();
    w->PageControl1->setCurrentIndex(1);
    w->RadioBillName[1]->setChecked(true);
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridLines->model()->rowCount(), 1);
    QCOMPARE(w->gridLines->model()->sum("gainly").toString(2), QString("-4.00"));
  }

  void quantitySummaryToClipboard() {
    auto* w = open<TFanalySellnumber>("TFanalySellnumber");
    setDay(w, kDay);
    w->RadioBillName[3]->setChecked(true);
    w->PageControl1->setCurrentIndex(2);
    QVERIFY(w->btnQryClick());
    const ReportResult& r = w->gridSummary->model()->result();
    QCOMPARE(r.rows.size(), 2);
    QCOMPARE(r.value(0, "corder_no").toInt(), 3);
    QCOMPARE(r.value(0, "number").toInt(), 13);
    QCOMPARE(r.value(1, "number").toInt(), -2);
    // a click on a column head orders the summary by it, 码洋 by its formula
    QHeaderView* head = w->gridSummary->view()->horizontalHeader();
    auto clickHead = [&](const char* field) {
      const int c = w->gridSummary->model()->columnOf(field);
      QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                        QPoint(head->sectionViewportPosition(c) + 4, head->height() / 2));
    };
    w->RadioBillName[0]->setChecked(true);  // a condition changed since: the listed rows stay
    clickHead("NUMBER");
    QCOMPARE(w->gridSummary->model()->result().rows.size(), 2);
    QCOMPARE(w->gridSummary->model()->result().value(0, "number").toInt(), -2);
    clickHead("NUMBER");
    QCOMPARE(w->gridSummary->model()->result().value(0, "number").toInt(), 13);
    clickHead("MONEY_M");
    QCOMPARE(w->gridSummary->model()->result().value(0, "number").toInt(), -2);
    clickHead("MONEY_M");
    QCOMPARE(w->gridSummary->model()->result().value(0, "number").toInt(), 13);
    QCOMPARE(w->gridSummary->model()->result().rows.size(), 2);

    AppState().DefaultClipName = "B";
    w->acClipNameShowExecute();
    auto* clip = qobject_cast<TF_pubBookClipFrm*>(FindForm("TF_pubBookClipFrm"));
    QVERIFY(clip);
    clip->DBCbxClipName->setCurrentText("B");
    QVERIFY(clip->acCopyExecute());
    QVERIFY(clip->acCopyExecute());
    QCOMPARE(db_->scalar("select count(*) from pub_copyitem where item_name = 'B'").toInt(), 1);
    QCOMPARE(db_->scalar("select count(*) from pub_copydetail where item_name = 'B' and seq_no = 1").toInt(), 4);
    QCOMPARE(db_->scalar("select string_agg(number::text, ',' order by self_addid) from pub_copydetail").toString(),
             QString("13,-2,13,-2"));
    QCOMPARE(clip->DBGridEh1->model()->rowCount(), 4);

    // deleting the name takes its lines with it
    clip->btnShowClipAllClick();
    clip->cbxClipName->setCurrentText("B");
    ui_->pushButton(BtnYes);
    clip->btndelClipNameClick();
    QCOMPARE(ui_->last(), QString("确认要删除当前书目夹名称吗?"));
    QCOMPARE(db_->scalar("select count(*) from pub_copydetail").toInt(), 0);
    QCOMPARE(db_->scalar("select count(*) from pub_copyitem").toInt(), 0);
  }

  void bookStatistics() {
    auto* w = open<TFAnalyBook>("TFAnalyBook");
    QVERIFY(w);
    w->dtBegin->setDate(kDay);
    w->dtEnd->setDate(kDay);
    w->cbxJxc_libno->setCurrentText(QString());
    w->cbxCalc->setChecked(true);
    QVERIFY(w->ToolBtnFindClick());
    const ReportResult& r = w->Result();
    QCOMPARE(r.rows.size(), 2);
    // sorted by quantity, largest first: book 1 then book 2
    QCOMPARE(r.value(0, "book_id").toInt(), 1);
    QCOMPARE(r.value(0, "number").toInt(), 13);
    QCOMPARE(r.value(0, "corder_no").toInt(), 3);
    QCOMPARE(decimalAt(r, 0, "money_ds").toString(2), QString("110.00"));
    QCOMPARE(decimalAt(r, 0, "liyun").toString(2), QString("27.50"));
    QCOMPARE(decimalAt(r, 1, "liyun").toString(2), QString("3.00"));  // -13 - (-16)
    QCOMPARE(r.value(0, "calsalt").toInt(), 3);
    QCOMPARE(r.value(0, "calsall").toInt(), 10);
    QCOMPARE(r.value(1, "calsalr").toInt(), -2);

    // the interface file carries the six line fields and reads back the same
    const QString file = home_.filePath("lines.ddt");
    QString err;
    QVERIFY2(w->ExportLinesToDdt(file, &err), qPrintable(err));
    platform::DdtReader rd;
    QVERIFY(rd.open(file));
    QStringList names;
    for (const auto& f : rd.fields()) names << f.name;
    QCOMPARE(names.join(','), QString("BOOK_ID,ISBN,BOOK_NAME,PUBLISH,PRICE,NUMBER"));
    QVariantList row;
    QList<QVariantList> rows;
    while (rd.readRow(row)) rows << row;
    QVERIFY(!rd.hasError());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toInt(), 1);
    QCOMPARE(rows[0][5].toInt(), 13);
    QCOMPARE(rows[1][2].toString(), QString("算法"));

    // stock refresh: an empty warehouse box means every warehouse
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二库', '01') on conflict do nothing"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (1, 2, '01', 7) "
                      "on conflict (book_id, lib_no, store_no) do update set lib = 7"));
    const int total = db_->scalar("select sum(lib) from inv_libup where book_id = 1").toInt();
    w->cbxLibno->setCurrentText(QString());
    QVERIFY(w->btnStockClick());
    QCOMPARE(ui_->last(), QString("操作已成功!"));
    QCOMPARE(db_->scalar("select fint2 from zandor_book_counters where book_id = 1").toInt(), total);
    QCOMPARE(db_->scalar("select fint3 from zandor_book_counters where book_id = 1").toInt(), total);
    w->cbxLibno->setCurrentText("2");
    QVERIFY(w->btnStockClick());
    QCOMPARE(db_->scalar("select fint3 from zandor_book_counters where book_id = 1").toInt(), 7);
  }

  void lateSumsStopWhenNoLongerWanted() {
    // the stock columns' sums of the book statistics come after the first
    // page; here they wait behind a session holding the catalogue. Closing
    // the window stops them on the server; so does the program's end, which
    // then returns at once with every report thread's connection closed
    for (const bool quit : {false, true}) {
      // with no report thread left from before, the connections that stay
      // are other windows' cursors
      if (quit) endReportThreads();
      const QStringList before = reportConnections();
      auto* w = open<TFAnalyBook>("TFAnalyBook");
      QVERIFY(w);
      w->dtBegin->setDate(kDay);
      w->dtEnd->setDate(kDay);
      w->cbxJxc_libno->setCurrentText(QString());
      w->BillKinds[kSalesNet]->setChecked(true);
      auto over = std::make_shared<std::atomic<bool>>(false);
      auto holder = std::make_shared<std::atomic<int>>(0);
      QFuture<bool> hold;
      // taken once the first page is in, before the late sums start
      const QMetaObject::Connection once = connect(w->Model(), &ReportTableModel::footerChanged, this, [&] {
        if (w->Model()->isPaged() && !hold.isValid()) hold = holdCatalogue(over, holder);
      });
      QVERIFY(w->ToolBtnFindClick());
      disconnect(once);
      QVERIFY(hold.isValid());
      const QString behind = "select count(*) from pg_stat_activity where ? = any(pg_blocking_pids(pid))";
      QVERIFY(pollUntil([&] { return db_->scalar(behind, {holder->load()}).toInt() == 1; }, 60000));
      if (quit) endReportThreads();
      delete w;
      const bool stopped = pollUntil([&] { return db_->scalar(behind, {holder->load()}).toInt() == 0; }, 30000);
      over->store(true);
      QVERIFY2(stopped, quit ? "quit" : "closed");
      // the hold let go as it was told, not after its patience: nothing waited for the late sums
      QVERIFY2(hold.result(), quit ? "quit" : "closed");
      if (quit) QCOMPARE(reportConnections(), before);
    }
  }

  void bookStatisticsFigures() {
    // the figures worked out per book come with the statement and show what
    // the program's own exact arithmetic gives, edge cases included: a list
    // amount of 1 or less (no average discount), an average discount over
    // 100 (the stock's net value at list price), a line without cost, and
    // rounding at the sixth place before the fourth or second
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "values (3, '9787333333333', '小册', '机械', 0.50, '01'), "
                      "(4, '9787444444444', '加价', '清华', 10, '01'), "
                      "(5, '9787555555555', '零头', '清华', 3.3333, '01')"));
    QVERIFY(db_->exec("insert into zandor_book_counters (book_id, fint2, fint3) values (3, 9, 4), (4, 8, 7), (5, 5, 3), "
                      "(1, 6, 2) on conflict (book_id) do update set fint2 = excluded.fint2, fint3 = excluded.fint3"));
    const QString d = kDay.toString("yyyy-MM-dd");
    bill("X1", "T", d + " 09:00:00", "1", "", "0",
         {3, 1, "0.50", "1", "0.2", 4, 2, "5", "150", "3", 5, 3, "3.3333", "0.3333", QVariant()});
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, ctype, client_id, order_date, store_no, lib_no) values "
                      "('P1', 'L', 'S1', ?::timestamp, '01', 1)", {d + " 10:00:00"}));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, book_id, number, price, discount, cost, seq_no, fint4) values "
                      "('P1', 5, 6, 3.3333, 0.6667, 2, 1, 1)"));
    for (int kind : {int(kSalesNet), int(kPurNet)}) {
      auto* w = open<TFAnalyBook>("TFAnalyBook");
      w->dtBegin->setDate(kDay);
      w->dtEnd->setDate(kDay);
      w->cbxJxc_libno->setCurrentText(QString());
      w->BillKinds[kind]->setChecked(true);
      QVERIFY(w->ToolBtnFindClick());
      ReportTableModel* m = w->Model();
      const ReportResult& r = m->fetched();
      QCOMPARE(r.rows.size(), kind == kPurNet ? 1 : 5);
      QMap<QString, Decimal> sums;
      for (int i = 0; i < r.rows.size(); ++i) {
        const Decimal dm = decimalAt(r, i, "money_dm"), ds = decimalAt(r, i, "money_ds");
        const Decimal fint3 = decimalAt(r, i, "fint3"), price = decimalAt(r, i, "price");
        const Decimal avd = dm <= Decimal(1) ? Decimal() : (ds / dm).rounded(4);
        const Decimal liyun = kind == kPurNet ? Decimal() : ds - decimalAt(r, i, "cost");
        const Decimal libS = (fint3 * (avd > Decimal(100) ? Decimal(1) : avd) * price).rounded(2);
        const QString book = r.value(i, "book_id").toString();
        QCOMPARE(decimalAt(r, i, "avdiscount").toString() + '@' + book, avd.toString() + '@' + book);
        QCOMPARE(decimalAt(r, i, "liyun").toString() + '@' + book, liyun.toString() + '@' + book);
        QCOMPARE(decimalAt(r, i, "lib_m").toString() + '@' + book, (fint3 * price).toString() + '@' + book);
        QCOMPARE(decimalAt(r, i, "lib_s").toString() + '@' + book, libS.toString() + '@' + book);
        for (const char* f : {"number", "fint2", "corder_no", "money_dm", "money_ds", "liyun", "lib_m", "lib_s", "fint3"})
          sums[f] += decimalAt(r, i, f);
      }
      if (kind == kSalesNet) {
        // the books of the edge cases, as worked out by hand
        QCOMPARE(m->value(0, "book_id").toInt(), 1);  // 13 sold, the most
        auto row = [&](int book) {
          for (int i = 0; i < r.rows.size(); ++i)
            if (r.value(i, "book_id").toInt() == book) return i;
          return -1;
        };
        QCOMPARE(decimalAt(r, row(3), "avdiscount").toString(), QString("0"));
        QCOMPARE(decimalAt(r, row(4), "lib_s").toString(2), QString("70.00"));   // 7 x 1 x 10
        QCOMPARE(decimalAt(r, row(5), "avdiscount").toString(), QString("0.333"));
        QCOMPARE(decimalAt(r, row(5), "lib_s").toString(2), QString("3.33"));
        QCOMPARE(decimalAt(r, row(2), "liyun").toString(2), QString("3.00"));   // -13 - (-16)
      }
      // the footer is the server's sum of the same rows (the stock columns'
      // sums come after the first page)
      m->waitForLateSums();
      for (auto it = sums.begin(); it != sums.end(); ++it) {
        const ReportColumn& c = m->columns()[m->columnOf(it.key())];
        const QString want = c.fmt == Fmt::Int ? it.value().toString() : it.value().rounded(2).toString(2);
        QCOMPARE(footer(w->DBGridEh1, it.key()) + '@' + it.key(), want + '@' + it.key());
      }
      QCOMPARE(footer(w->DBGridEh1, "book_name"), QString::number(r.rows.size()));
      delete w;
    }
  }

  void pagesReadAsTheQueryClassesRead() {
    // the paged reads take the rows off the connection themselves: each value
    // as the query classes give it (the grid, the prints and the exports go
    // by its type), NULLs included, through a cursor and through a plain
    // statement read in pages alike; counted (what an export asks), the
    // count is exactly the rows given and no column of its own shows
    const QString sql =
        "select g, g::int2 as small, g::int8 * 10000000000 as big, g / 4.0::float8 as f, (g / 8.0)::numeric(12,4) as n, "
        "g % 2 = 0 as even, date '2026-03-14' + g as day, timestamp '2026-03-14 23:59:59.5' + g * interval '1 hour' as at, "
        "time '12:34:56' as t, '书' || g as name, case when g % 3 = 0 then null else g end as holes, "
        "null::numeric as nn, null::timestamp as nt, null::text as nx, null::date as nd "
        "from generate_series(1, 1206) g order by g desc";
    const ReportResult whole = runReportStatement(db_->db(), {sql, {}});
    QVERIFY2(whole.ok, qPrintable(whole.error));
    for (const bool plain : {false, true})
      for (const bool counting : {false, true}) {
        ReportStatement st{sql, {}};
        st.wholeFirst = plain;
        ReportCursor cursor;
        cursor.setCounting(counting);
        ReportResult got = cursor.open(st, 500, nullptr);
        QVERIFY2(got.ok, qPrintable(got.error));
        QCOMPARE(got.rows.size(), 500);
        QCOMPARE(cursor.rowCount(), counting ? qlonglong(whole.rows.size()) : qlonglong(-1));
        while (!cursor.atEnd()) {
          const ReportResult page = cursor.next(500);
          QCOMPARE(page.fields, whole.fields);
          got.rows << page.rows;
        }
        QCOMPARE(got.fields, whole.fields);
        QCOMPARE(got.rows.size(), whole.rows.size());
        for (int i = 0; i < whole.rows.size(); ++i)
          for (int c = 0; c < whole.fields.size(); ++c) {
            const QVariant a = got.rows[i][c], b = whole.rows[i][c];
            if (a != b || a.isNull() != b.isNull() || a.typeId() != b.typeId())
              QFAIL(qPrintable(QString("%1 row %2: %3 %4 (%5) against %6 %7 (%8)")
                                   .arg(whole.fields[c]).arg(i).arg(a.typeName()).arg(a.toString()).arg(a.isNull())
                                   .arg(b.typeName()).arg(b.toString()).arg(b.isNull())));
          }
        // closed half-read, the cursor's connection serves its next statement
        QCOMPARE(cursor.open(st, 10, nullptr).rows.size(), 10);
        cursor.close();
        QCOMPARE(cursor.open({"select 7 as x", {}}, 10, nullptr).value(0, "x").toInt(), 7);
        ReportStatement none{"select g, 'x' as name from generate_series(1, 3) g where g > 5 order by g", {}};
        none.wholeFirst = plain;
        const ReportResult empty = cursor.open(none, 10, nullptr);
        QVERIFY(empty.ok && empty.rows.isEmpty());
        QCOMPARE(empty.fields, QStringList({"g", "name"}));
        QCOMPARE(cursor.rowCount(), counting ? 0 : -1);
      }
  }

  void bookStatisticsPastTheFirstPages_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("key");
    QTest::newRow("by quantity") << "数量" << "number";
    QTest::newRow("by list amount") << "码洋" << "money_dm";
    QTest::newRow("by net amount") << "实洋" << "money_ds";
  }
  void bookStatisticsPastTheFirstPages() {
    // more books than the first rows sorted apart: the window reads every
    // book once, in the order asked (ties by book), with the figures the
    // statement sorted by title gives, and a footer that sums those rows
    QFETCH(QString, order);
    QFETCH(QString, key);
    const QString d = kDay.toString("yyyy-MM-dd");
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "select g, '978' || lpad(g::text, 10, '0'), '书' || g, '清华', 1000 + g % 13 + 0.25, '01' "
                      "from generate_series(101, 1400) g"));
    QVERIFY(db_->exec("insert into zandor_book_counters (book_id, fint2, fint3) "
                      "select g, g % 9, g % 4 from generate_series(101, 1400) g"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, operator, lib_no, store_no) "
                      "values ('T9', 'T', ?::timestamp, '1', '管理员', 1, '01')",
                      {d + " 15:00:00"}));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, seq_no, lib_no) "
                      "select 'T9', g, 1 + g * 7 % 5, 1000 + g % 13 + 0.25, 0.7 + g % 3 * 0.05, "
                      "case when g % 11 = 0 then null else 600 + g % 7 end, g, g, 1 from generate_series(101, 1400) g"));
    AnalyBookFilter byTitle;
    byTitle.from = byTitle.to = kDay;
    byTitle.order = "书名";
    const ReportResult whole = runReportStatement(db_->db(), analyBookStatement(byTitle));
    QVERIFY2(whole.ok, qPrintable(whole.error));
    QCOMPARE(whole.rows.size(), 1302);
    const QStringList figures{"number", "corder_no", "money_dm", "money_ds", "cost", "liyun", "avdiscount", "lib_m", "lib_s"};
    QHash<int, QString> want;
    for (int i = 0; i < whole.rows.size(); ++i) {
      QStringList v;
      for (const QString& f : figures) v << decimalAt(whole, i, f).toString();
      want.insert(whole.value(i, "book_id").toInt(), v.join(' '));
    }

    auto* w = open<TFAnalyBook>("TFAnalyBook");
    w->dtBegin->setDate(kDay);
    w->dtEnd->setDate(kDay);
    w->cbxJxc_libno->setCurrentText(QString());
    w->cbxOrder->setCurrentText(order);
    QVERIFY(w->ToolBtnFindClick());
    ReportTableModel* m = w->Model();
    QCOMPARE(m->rowCount(), 500);  // a page
    const ReportResult& r = w->Result();
    QCOMPARE(r.rows.size(), whole.rows.size());
    QSet<int> seen;
    Decimal number, ds, libS;
    for (int i = 0; i < r.rows.size(); ++i) {
      const int book = r.value(i, "book_id").toInt();
      QVERIFY2(!seen.contains(book), qPrintable(QString::number(book)));
      seen.insert(book);
      QStringList v;
      for (const QString& f : figures) v << decimalAt(r, i, f).toString();
      QCOMPARE(v.join(' ') + '@' + QString::number(book), want.value(book) + '@' + QString::number(book));
      if (i > 0) {
        const Decimal a = decimalAt(r, i - 1, key), b = decimalAt(r, i, key);
        QVERIFY2(a > b || (a == b && r.value(i - 1, "book_id").toInt() < book), qPrintable(QString::number(i)));
      }
      number += decimalAt(r, i, "number");
      ds += decimalAt(r, i, "money_ds");
      libS += decimalAt(r, i, "lib_s");
    }
    QCOMPARE(footer(w->DBGridEh1, "book_name"), QString::number(whole.rows.size()));
    QCOMPARE(footer(w->DBGridEh1, "number"), number.toString());
    QCOMPARE(footer(w->DBGridEh1, "money_ds"), ds.rounded(2).toString(2));
    m->waitForLateSums();
    QCOMPARE(footer(w->DBGridEh1, "lib_s"), libS.rounded(2).toString(2));
    delete w;
  }

  void bookStatisticsKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("numbers");
    QTest::newRow("retail returns") << int(kRetailReturn) << "2:-1";
    QTest::newRow("wholesale net") << int(kSellNet) << "1:10,2:-2";
    QTest::newRow("all retail") << int(kRetail) << "1:3,2:0";
    QTest::newRow("sales net") << int(kSalesNet) << "1:13,2:-2";
    QTest::newRow("wholesale") << int(kSell) << "1:10";
    QTest::newRow("wholesale returns") << int(kSellReturn) << "2:-2";
  }
  void bookStatisticsKinds() {
    QFETCH(int, kind);
    QFETCH(QString, numbers);
    AnalyBookFilter f;
    f.kind = kind;
    f.from = f.to = kDay;
    f.order = "书名";
    ReportResult r = runReportStatement(db_->db(), analyBookStatement(f));
    QVERIFY2(r.ok, qPrintable(r.error));
    QStringList got;
    for (int i = 0; i < r.rows.size(); ++i)
      got << r.value(i, "book_id").toString() + ':' + r.value(i, "number").toString();
    got.sort();
    QCOMPARE(got.join(','), numbers);
  }

  void bookStatisticsOfWholeMonthsEqualTheLines_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("months");
    const QDate jan15(2026, 1, 15), apr10(2026, 4, 10);
    QTest::newRow("cut months at both edges") << jan15 << apr10 << "数量" << "" << true;
    QTest::newRow("whole months only") << QDate(2026, 2, 1) << QDate(2026, 3, 31) << "书名" << "" << true;
    QTest::newRow("a last day that ends a month") << jan15 << QDate(2026, 3, 31) << "实洋" << "" << true;
    QTest::newRow("within one month") << QDate(2026, 2, 3) << QDate(2026, 2, 20) << "数量" << "" << false;
    QTest::newRow("no first day") << QDate() << QDate(2026, 3, 10) << "码洋" << "" << true;
    QTest::newRow("no last day") << QDate(2026, 2, 10) << QDate() << "单价" << "" << true;
    QTest::newRow("department and warehouse") << jan15 << apr10 << "数量" << "store,lib" << true;
    QTest::newRow("publisher, wholesale") << jan15 << apr10 << "书名" << "publish,sell" << true;
    QTest::newRow("retail") << jan15 << apr10 << "实洋" << "retail" << true;
    QTest::newRow("wholesale net") << jan15 << apr10 << "数量" << "net" << true;
    QTest::newRow("title word") << jan15 << apr10 << "数量" << "title" << true;
    QTest::newRow("movement counts") << jan15 << apr10 << "书名" << "counts" << true;
    QTest::newRow("a partner: lines") << jan15 << apr10 << "数量" << "party" << false;
    QTest::newRow("retail returns: lines") << jan15 << apr10 << "数量" << "retailReturn" << false;
  }
  void bookStatisticsOfWholeMonthsEqualTheLines() {
    // Whole months are read from the monthly sums, the cut days at a
    // period's edges from the lines: every row, every column and every
    // footer figure equal the statement over the lines alone. Bills of
    // every sales kind (archived, inner and other ones too) over five
    // months, at midnight and a millisecond before, in two departments and
    // warehouses, several lines each, a line now and then without cost.
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, order);
    QFETCH(QString, filter);
    QFETCH(bool, months);
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no) "
                      "select g, '978' || lpad(g::text, 10, '0'), case when g % 5 = 0 then '管理学' else '书' end || g, "
                      "case when g % 2 = 0 then '清华' else '机械' end, 1000 + g % 17 + 0.35, '01' "
                      "from generate_series(11, 60) g"));
    QVERIFY(db_->exec("insert into zandor_book_counters (book_id, fint2, fint3) "
                      "select g, g % 9, g % 4 from generate_series(11, 60) g"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, order_date, client_id, operator, lib_no, store_no) "
                      "select 'B' || g, (array['L', 'R', 'T', '2', '3', '4', 'O', 'a'])[1 + g % 8], "
                      "case g % 10 when 0 then timestamp '2026-02-01' when 1 then timestamp '2026-01-31 23:59:59.999' "
                      "when 2 then timestamp '2026-04-01' when 3 then timestamp '2026-01-15' "
                      "else timestamp '2026-01-01' + (g * 37 % 150) * interval '1 day' + g % 24 * interval '1 hour' end, "
                      "case when g % 4 = 0 then 'C1' else '1' end, '管理员', 1 + g % 2, "
                      "case when g % 3 = 0 then '02' else '01' end from generate_series(1, 160) g"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, book_id, number, price, discount, cost, fint4, seq_no, lib_no) "
                      "select 'B' || g, 11 + (g * 7 + s * 13) % 50, (case when g % 8 in (1, 4) then -1 else 1 end) "
                      "* (1 + (g + s) % 6) * (case when g % 8 = 2 and s = 3 then -1 else 1 end), "
                      "1000 + (g + s) % 17 + 0.35, 0.55 + s % 5 * 0.0713, "
                      "case when (g + s) % 9 = 0 then null else 612.4567 + s end, s, s, 1 + g % 2 "
                      "from generate_series(1, 160) g, generate_series(1, 4) s"));
    AnalyBookFilter f;
    f.useFrom = from.isValid();
    f.useTo = to.isValid();
    f.from = from;
    f.to = to;
    f.order = order;
    if (filter.contains("store")) f.storeNo = "02";
    if (filter.contains("lib")) f.libNo = "2";
    if (filter.contains("publish")) f.publish = "清华";
    if (filter.contains("sell")) f.kind = kSell;
    if (filter.contains("retail")) f.kind = kRetail;
    if (filter.contains("retailReturn")) f.kind = kRetailReturn;
    if (filter.contains("net")) f.kind = kSellNet;
    if (filter.contains("title")) f.bookName = "管理";
    if (filter.contains("counts")) f.movementCounts = true;
    if (filter.contains("party")) f.party = "C1";
    AnalyBookFilter byLines = f;
    byLines.linesOnly = true;
    const ReportStatement st = analyBookStatement(f), lines = analyBookStatement(byLines);
    QCOMPARE(st.sql.contains("sal_bookmonth"), months);
    QVERIFY(!lines.sql.contains("sal_bookmonth"));
    // the statement, its footer's rows and its late sums, each as its rows
    auto rows = [&](const QString& sql, const QVariantList& params) {
      if (sql.isEmpty()) return QStringList();
      const ReportResult r = runReportStatement(db_->db(), {sql, params});
      if (!r.ok) return QStringList{r.error};
      QStringList out;
      for (int i = 0; i < r.rows.size(); ++i) {
        QStringList v;
        for (int c = 0; c < r.fields.size(); ++c)
          v << r.fields[c] + '=' + (r.rows[i][c].isNull() ? QString("null") : r.rows[i][c].toString());
        out << v.join(' ');
      }
      return out;
    };
    const QStringList got = rows(st.sql, st.params), want = rows(lines.sql, lines.params);
    QVERIFY(want.size() > 3);
    if (!f.movementCounts && order != "单价") QCOMPARE(got, want);  // in the same order
    QStringList a = got, b = want;
    a.sort();
    b.sort();
    QCOMPARE(a, b);
    a = rows(st.sumsRows, st.sumsParams);
    b = rows(lines.sumsRows, lines.sumsParams);
    a.sort();
    b.sort();
    QCOMPARE(a, b);
    a = rows(st.lateRows, st.lateParams);
    b = rows(lines.lateRows, lines.lateParams);
    a.sort();
    b.sort();
    QCOMPARE(a, b);
  }

  void clipboardBetweenBills() {
    QVERIFY(copyRowsToClip(ReportResult{{"book_id", "book_name", "price", "isbn", "publish", "number", "discount"},
                                        {{2, "算法", "9.50", "9787222222222", "清华", 3, "0.7"}}, true},
                           {0}, "A") == 1);
    QVERIFY(db_->exec("update pub_copydetail set seq_no = 7 where item_name = 'A'"));
    auto* bill = qobject_cast<TSAL_SellFrm*>(ShowOrCreateForm("TSAL_SellFrm"));
    QVERIFY(bill);
    AppState().DefaultClipName = "A";
    bill->btnBookClipClick();
    auto* clip = qobject_cast<TF_pubBookClipFrm*>(FindForm("TF_pubBookClipFrm"));
    QVERIFY(clip);
    clip->DBCbxClipName->setCurrentText("A");
    QVERIFY(clip->ReloadLines());
    // a bill that is not being edited takes nothing
    QCOMPARE(clip->btnCopy1Click(), 0);
    bill->acInsert->trigger();
    bill->wwDBProvide->setText("C1");
    QCOMPARE(clip->btnCopy1Click(), 1);
    const int row = bill->Document()->lineCount() - 1;
    QCOMPARE(bill->Document()->lineValue(row, "BOOK_ID").toInt(), 2);
    QCOMPARE(bill->Document()->lineValue(row, "NUMBER").toInt(), 3);
    QCOMPARE(Decimal::fromVariant(bill->Document()->lineValue(row, "DISCOUNT")).toString(), QString("0.7"));
    QCOMPARE(Decimal::fromVariant(bill->Document()->lineValue(row, "PRICE")).toString(), QString("9.5"));
    QCOMPARE(bill->Document()->lineValue(row, "SEQ_NO").toInt(), 7);  // the row's own number
    // and the bill's lines go back into another clipboard
    clip->DBCbxClipName->setCurrentText("C");
    QVERIFY(clip->acCopyExecute());
    QCOMPARE(db_->scalar("select count(*) from pub_copydetail where item_name = 'C' and book_id = 2 and number = 3").toInt(),
             1);

    // a click on a column head orders the lines by it, a second the other way
    QVERIFY(db_->exec("insert into pub_copydetail (item_name, book_id, book_name, number, price, discount, seq_no) "
                      "values ('A', 1, '数据库原理', 5, 12, 1, 1), ('A', 3, '编译原理', 1, 30, 1, 2)"));
    clip->DBCbxClipName->setCurrentText("A");
    QVERIFY(clip->ReloadLines());
    auto order = [&] {
      QStringList ids;
      const ReportResult& r = clip->DBGridEh1->model()->result();
      for (int i = 0; i < r.rows.size(); ++i) ids << r.value(i, "book_id").toString();
      return ids.join(',');
    };
    QCOMPARE(order(), QString("2,1,3"));  // as they were put in
    QHeaderView* head = clip->DBGridEh1->view()->horizontalHeader();
    const int numberColumn = clip->DBGridEh1->model()->columnOf("NUMBER");
    const QPoint at(head->sectionViewportPosition(numberColumn) + 4, head->height() / 2);
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(order(), QString("3,2,1"));
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(order(), QString("1,2,3"));
  }

  void printsThroughTemplates() {
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    int pages = 0;
    QStringList warnings;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      pages = e.pageCount();
      warnings = e.warnings();
      return platform::PrintResult::Printed;
    });
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    setDay(w, kDay);
    for (int tab : {0, 1}) {
      for (int kind : {0, 1}) {
        w->PageControl1->setCurrentIndex(tab);
        w->RadioBillName[kind]->setChecked(true);
        QVERIFY(w->btnQryClick());
        pages = 0;
        QVERIFY(w->btnPrintClick());
        QVERIFY(pages > 0);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(';')));
      }
    }
    auto* b = open<TFAnalyBook>("TFAnalyBook");
    b->dtBegin->setDate(kDay);
    b->dtEnd->setDate(kDay);
    QVERIFY(b->ToolBtnFindClick());
    pages = 0;
    QVERIFY(b->ToolBtnPrintClick());
    QVERIFY(pages > 0);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(';')));
    documents::setReportOutput(nullptr);
    QCOMPARE(ui_->count(), 0);
  }

  // The hand-over tab: per cashier the day's retail takings and the modes,
  // printed through 日交款报表 with the tab's rows.
  void dayReportHandOverTab() {
    QVERIFY(db_->exec("update sal_sellmaster set mode_id = '现金', other_fee = 0 where order_no = 'T1'"));
    QVERIFY(db_->exec("update sal_sellmaster set mode_id = '银联卡', other_fee = 0.5 where order_no = 'T2'"));
    QVERIFY(db_->exec("update sal_sellmaster set other_fee = 0 where other_fee is null"));
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    auto* w = open<TFReport_Sal>("TFReport_Sal");
    setDay(w, kDay);
    w->PageControl1->setCurrentIndex(2);
    QVERIFY(!w->btnPrintClick());  // nothing listed yet
    QVERIFY(w->btnQryClick());
    ReportGrid* g = w->gridHandOver;
    QCOMPARE(g->model()->rowCount(), 1);
    const ReportResult& r = g->model()->result();
    QCOMPARE(r.value(0, "operator").toString(), QString("管理员"));
    QCOMPARE(r.value(0, "corder_no").toInt(), 3);  // T1, T2, T3
    QCOMPARE(sumOf(g, "MONEY_DS"), QString("34.00"));
    QCOMPARE(sumOf(g, "MONEY_SS"), QString("34.50"));
    QCOMPARE(r.value(0, "sk_cash1").toString(), QString("34.00"));
    QCOMPARE(r.value(0, "sk_cash2").toString(), QString("10.50"));

    QStringList seen, warnings;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      seen << e.evaluateText("[COUNT(rows)]|[SUM(rows.MONEY_SS):0.00]|[SUM(rows.SK_CASH2):0.00]|[COUNT(master)]|[vars.bdate]");
      e.pageCount();
      warnings = e.warnings();
      return platform::PrintResult::Printed;
    });
    QVERIFY(w->btnPrintClick());
    documents::setReportOutput(nullptr);
    QCOMPARE(seen, QStringList({"1|34.50|10.50|0|2026/03/14 00:00:00"}));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(';')));
  }

  // 重打小票: every line the bill-lines tab lists (three bills here) under
  // the number and time of the current line, with the footer's totals
  void dayReportReprintsTheListedLines() {
    const QString port = home_.filePath("lp0");
    QFile::remove(port);
    QVERIFY(QFile(port).open(QIODevice::WriteOnly));
    settings::setSettingText(settings::PrnPort, port);
    settings::setSettingText(settings::PosType, "0");
    settings::setSettingText(settings::UseUsbPrint, "0");
    settings::setSettingText(settings::PaperCol, "48");
    settings::setSettingText(settings::PosSmall, "1");
    settings::setSettingText(settings::SellA4Tail, "0");
    auto* w = openDayLines();
    w->RadioBillName[0]->setChecked(true);  // retail: T1 (two lines), T2, T3
    w->cbxOrder->setCurrentIndex(1);        // by number
    w->PageControl1->setCurrentIndex(0);
    QVERIFY(!w->btnPrintPortClick());
    QCOMPARE(ui_->last(), QString("请选择单据明细页！"));
    w->PageControl1->setCurrentIndex(1);
    QVERIFY(!w->btnPrintPortClick());  // nothing listed yet: no receipt, no word
    QVERIFY(w->btnQryClick());
    ReportGrid* g = w->gridLines;
    QCOMPARE(g->model()->rowCount(), 4);
    g->view()->setCurrentIndex(g->model()->index(2, 0));
    QCOMPARE(g->model()->value(2, "order_no").toString(), QString("T2"));
    auto printed = [&] {
      QFile f(port);
      return f.open(QIODevice::ReadOnly) ? platform::fromGbk(f.readAll()) : QString();
    };
    QVERIFY(w->btnPrintPortClick());
    QString receipt = printed();
    QVERIFY2(receipt.contains(QString(5, ' ') + AppState().StoreName + "*重打小票\r\n时间:2026/03/14 23:59:59\r\n"
                              "单号:T2\r\n会员号:会员名称:\r\n"),
             qPrintable(receipt));
    QCOMPARE(receipt.count("数据库原理\r\n"), 2);
    QCOMPARE(receipt.count("算法\r\n"), 2);
    QVERIFY(receipt.contains("   12.50 1   0.80  10.00\r\n"));
    QCOMPARE(footer(g, "MONEY_S"), QString("34.00"));
    QVERIFY2(receipt.contains("品种:4" + QString(10, ' ') + "总实洋:34.00\r\n数量:3" + QString(10, ' ') +
                              "总码洋:37.50\r\n"),
             qPrintable(receipt));
    // without the footer the totals stay empty
    w->cbxsum->setChecked(true);
    QVERIFY(w->btnQryClick());
    QFile::resize(port, 0);
    QVERIFY(w->btnPrintPortClick());
    receipt = printed();
    QVERIFY2(receipt.contains("品种:" + QString(11, ' ') + "总实洋:\r\n数量:" + QString(11, ' ') + "总码洋:\r\n"),
             qPrintable(receipt));
    // through the template: the same lines, the footer's figures as a1..a4
    w->cbxsum->setChecked(false);
    QVERIFY(w->btnQryClick());
    g->view()->setCurrentIndex(g->model()->index(2, 0));
    settings::setSettingText(settings::PosType, "1");
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    QStringList seen;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      seen << e.evaluateText("[header.ORDER_NO]|[COUNT(lines)]|[vars.a1]|[vars.a2]|[vars.a3]|[vars.a4]");
      return platform::PrintResult::Printed;
    });
    QVERIFY(w->btnPrintPortClick());
    documents::setReportOutput(nullptr);
    QCOMPARE(seen, QStringList({"T2|4|4|34.00|3|37.50"}));
  }

  void longReportCanBeCancelled() {
    // reports keep their connections from one run to the next: the runs
    // land on the report threads (at most 4), each with its own connection,
    // so many runs see at most that many server processes
    QSet<int> pids;
    auto serverProcesses = [&pids](int runs) {
      for (int i = 0; i < runs; ++i) {
        const ReportResult r = runReport({"select pg_backend_pid() as pid", {}}, nullptr);
        if (!r.ok) return false;
        pids << r.value(0, "pid").toInt();
      }
      return true;
    };
    QVERIFY(serverProcesses(8));
    QVERIFY(!pids.contains(0));
    QVERIFY(!pids.contains(db_->scalar("select pg_backend_pid()").toInt()));
    QVERIFY2(pids.size() <= 4, qPrintable(QString::number(pids.size())));
    // the progress box appears for a long statement; 取消 stops it on the server
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [poll] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) {
          QCOMPARE(p->labelText(), QString("正在查询，请稍候...."));
          poll->stop();
          for (QPushButton* b : p->findChildren<QPushButton*>())
            if (b->text() == "取消") b->click();
        }
    });
    poll->start(20);
    const ReportResult r = runReport({"select pg_sleep(20), 1 as x", {}}, nullptr);
    delete poll;
    QVERIFY2(r.cancelled, qPrintable(r.error + QString::number(r.rows.size())));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("cancel"), qPrintable(r.error));
    // the kept connections serve the next reports after a cancel
    QVERIFY(serverProcesses(8));
    QVERIFY2(pids.size() <= 4, qPrintable(QString::number(pids.size())));
    // no rows of an analysis without book_id reach a clipboard
    QCOMPARE(copyRowsToClip(ReportResult{{"isbn"}, {{"1"}}, true}, {0}, "A"), 0);
    QCOMPARE(db_->scalar("select count(*) from pub_copydetail").toInt(), 0);
  }

private:
  // Holds the sales headers locked on a connection of its own, so that a
  // report statement over them stays running on the server until released.
  struct HeldSales {
    QSqlDatabase d;
    explicit HeldSales(const TestDatabase& db) : d(db.openExtra("held_sales")) {
      QSqlQuery q(d);
      if (!q.exec("begin") || !q.exec("lock table sal_sellmaster in access exclusive mode"))
        qWarning() << q.lastError().text();
    }
    bool held = true;
    void release() {
      if (held && d.isOpen()) QSqlQuery(d).exec("commit");
      held = false;
    }
    ~HeldSales() { release(); }
  };
  int waitingStatements() const {
    return db_->scalar("select count(*) from pg_stat_activity where datname = current_database() "
                       "and wait_event_type = 'Lock' and backend_type = 'client backend' "
                       "and pid <> pg_backend_pid()").toInt();
  }
  int seenWaiting_ = 0;  // what the last whenWaiting saw when it ran its `fn`
  // Runs `fn` once `n` statements of this database wait behind HeldSales.
  QTimer* whenWaiting(int n, const std::function<void()>& fn) {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, t, n, fn] {
      const int waiting = waitingStatements();
      if (waiting < n) return;
      t->stop();
      seenWaiting_ = waiting;
      fn();
    });
    t->start(5);
    return t;
  }
  // Clicks 取消 in the progress box once `n` statements of this database
  // wait on a lock and the box shows; `clicked` says it did.
  QTimer* cancelWhenWaiting(int n, bool* clicked) {
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, t, n, clicked] {
      if (waitingStatements() < n) return;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(top); p && p->isVisible())
          for (QPushButton* b : p->findChildren<QPushButton*>())
            if (b->text() == "取消") {
              t->stop();
              *clicked = true;
              b->click();
            }
    });
    t->start(20);
    return t;
  }

private Q_SLOTS:

  void cancelLeavesTheWindowUsable() {
    // 取消 in the progress box stops the lines and their footer sums on the
    // server; the window says nothing and runs its next query as before
    auto* w = openDayLines();
    QVERIFY(w);
    HeldSales held(*db_);
    bool clicked = false;
    QTimer* poll = cancelWhenWaiting(2, &clicked);  // the lines and their sums
    QVERIFY(!w->btnQryClick());
    delete poll;
    QVERIFY(clicked);
    QCOMPARE(waitingStatements(), 0);
    QCOMPARE(ui_->count(), 0);
    QVERIFY(!w->gridLines->model()->isOpen());
    held.release();
    QVERIFY(w->btnQryClick());
    QCOMPARE(w->gridLines->model()->rowCount(), 6);
    QCOMPARE(footer(w->gridLines, "number"), QString("11"));
  }

  void closeWhileStatementRuns_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("day report lines") << "TFReport_Sal";
    QTest::newRow("book statistics") << "TFAnalyBook";
  }
  void closeWhileStatementRuns() {
    // closing a report window mid-statement stops the statement on the
    // server and the window goes without a word (it used to crash)
    QFETCH(QString, form);
    QPointer<QWidget> w = ShowOrCreateForm(form);
    QVERIFY(w);
    w->show();
    std::function<bool()> query;
    if (auto* s = qobject_cast<TFReport_Sal*>(w.data())) {
      setDay(s, kDay);
      s->PageControl1->setCurrentIndex(1);
      query = [s] { return s->btnQryClick(); };
    } else {
      auto* a = qobject_cast<TFAnalyBook*>(w.data());
      a->dtBegin->setDate(kDay);
      a->dtEnd->setDate(kDay);
      query = [a] { return a->ToolBtnFindClick(); };
    }
    HeldSales held(*db_);
    // a window that went at once (as it did) lets its statement end
    connect(w, &QObject::destroyed, this, [&held] { held.release(); });
    bool closedAtOnce = true;
    QTimer* t = whenWaiting(1, [&] { closedAtOnce = w->close(); });
    QVERIFY(!query());
    delete t;
    QVERIFY(!closedAtOnce);  // the window stays until its statement has ended...
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);  // ...and then goes
    QCOMPARE(waitingStatements(), 0);  // stopped, not left waiting for the lock
    held.release();
    QCOMPARE(ui_->count(), 0);
    QVERIFY(!FindForm(form));
  }

  void twoWorkstationsAtOnce() {
    // two book statistics windows run their statements at the same time (both
    // wait on the server until the headers are released, then run side by
    // side), each with its own filter; each sees exactly its own rows
    auto* a = open<TFAnalyBook>("TFAnalyBook");
    QVERIFY(a);
    auto b = std::make_unique<TFAnalyBook>();
    b->setAttribute(Qt::WA_DeleteOnClose, false);
    b->show();
    for (TFAnalyBook* w : {a, b.get()}) {
      w->dtBegin->setDate(kDay);
      w->dtEnd->setDate(kDay);
      w->cbxCalc->setChecked(true);
    }
    a->BillKinds[kSell]->setChecked(true);
    b->BillKinds[kRetail]->setChecked(true);
    HeldSales held(*db_);
    bool bOk = false;
    int overlapping = 0;
    QTimer* release = nullptr;
    QTimer* second = whenWaiting(1, [&] {
      release = whenWaiting(2, [&] {
        // the count that let this run: both statements were waiting then
        overlapping = seenWaiting_;
        held.release();
      });
      bOk = b->ToolBtnFindClick();
    });
    const bool aOk = a->ToolBtnFindClick();
    delete second;
    delete release;
    QCOMPARE(overlapping, 2);
    QVERIFY(aOk);
    QVERIFY(bOk);
    const ReportResult &ra = a->Result(), &rb = b->Result();
    QCOMPARE(ra.rows.size(), 1);
    QCOMPARE(ra.value(0, "number").toInt(), 10);
    QCOMPARE(rb.rows.size(), 2);
    QCOMPARE(rb.value(0, "number").toInt(), 3);
  }
};

QTEST_MAIN(TstReports)
#include "tst_reports.moc"
