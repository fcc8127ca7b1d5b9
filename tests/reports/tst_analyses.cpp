// The order, partner, stock and member analyses over one fixture day:
// orders partly delivered, partners with sales and returns (one return bill
// kept out of the return rate), a booked stocktake that counted one book on
// two lines, a stock row the stocktake missed, transfers both ways and
// members' retail bills. Each analysis is checked against a table worked
// out by hand; the pickers are driven against a real purchase order.
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalBarSeries>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include "documents/BillPrinting.h"
#include "documents/PubFindBill.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "inventory/INV_EXCHFrm.h"
#include "masterdata/PriceSet.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PUR_OrderFrm.h"
#include "reports/AnalyBookChart.h"
#include "reports/AnalyPickers.h"
#include "reports/AnalyWindows.h"
#include "reports/PubBookClipFrm.h"
#include "platform/report/ReportEngine.h"
#include "reports/ReportForms.h"
#include "sales/SAL_SellFrm.h"
#include "tests/documents/BillFixture.h"

using namespace zandor;
using namespace zandor::reports;
using namespace zandor::test;
using zandor::documents::EditState;

namespace {
// Checks the report statements and their windows against figures worked out by hand from one small
// data set. Before each test, init() writes the same bills, orders, stocktakes, transfers and
// stock rows around kDay, so a test can add or change rows without touching the others. Most
// statement tests fill a filter, pass it to run() and compare the rows, flattened to text by
// rows() and fig(). The window tests drive queries, pickers, dialogs and printing through the same
// data. A change to a fixture row therefore shifts the expected figures of several tests at once.
const QDate kDay(2026, 3, 14);
// Negative days go back from the fixture day: at("23:59:59", -1) gives "2026-03-13 23:59:59".
QString at(const QString& time, int days = 0) { return kDay.addDays(days).toString("yyyy-MM-dd ") + time; }

// A figure as the tables below write it: numbers without trailing zeros.
QString fig(const QVariant& v) {
  // Null gets its own word so that a missing figure cannot pass for 0 or for an empty text.
  if (v.isNull()) return QStringLiteral("null");
  QString s = v.toString();
  bool isNum = false;
  s.toDouble(&isNum);
  // Zeros are cut only behind a decimal point: "20.00" becomes "20." and then "20", while a whole
  // 100 keeps its zeros. Texts that are not numbers pass unchanged.
  if (isNum && s.contains(u'.')) {
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
  }
  return s;
}
// Rows as "f1/f2/..." joined by ";".
QString rows(const ReportResult& r, const QStringList& fields) {
  // Keeps the row order of the result, so a comparison also checks the sorting. A result without
  // rows gives an empty string, which a failed query may give as well; tests that expect no rows
  // have to look at ok too.
  QStringList out;
  for (int i = 0; i < r.rows.size(); ++i) {
    QStringList f;
    for (const QString& name : fields) f << fig(r.value(i, name));
    out << f.join(u'/');
  }
  return out.join(u';');
}
ReportResult run(const ReportStatement& st) {
  // The error and the statement are logged here, because the comparison that fails afterwards
  // would show only the differing rows.
  ReportResult r = runReportStatement(db::main(), st);
  if (!r.ok) qWarning() << r.error << st.sql;
  return r;
}
}  // namespace

// Stands in for the stock list's slow-seller batch dialog: remembers the
// books it was given instead of showing itself.
class FakeBatchDialog : public QDialog {
 public:
  using QDialog::QDialog;
  // Static, so the test can read the books without holding the dialog, which the window under test
  // creates through the form registry.
  static inline QVariantList given;
  int exec() override {
    // The books arrive as a dynamic property set before exec(). Returning at once keeps the test
    // from waiting in a modal loop.
    given = property("BookIds").toList();
    return Accepted;
  }
};

class TstAnalyses : public BillTestBase {
  Q_OBJECT

  // lines: book, number, price, discount, cost (four-plus-one values each)
  void bill(const QString& head, const QString& lines, const QString& no, const QString& ctype, const QString& when,
            const QString& party, const QVariant& member, int isRate, const QVariantList& l) {
    Decimal m, s;
    int qty = 0;
    for (int i = 0; i < l.size(); i += 5) {
      const Decimal n = Decimal::fromVariant(l[i + 1]), p = Decimal::fromVariant(l[i + 2]);
      m += n * p;
      s += (n * p * Decimal::fromVariant(l[i + 3])).rounded(2);
      qty += l[i + 1].toInt();
    }
    QVERIFY(db_->exec(QStringLiteral("insert into %1 (order_no, ctype, order_date, client_id, member_id, money_m, money_s, "
                                     "book_sum, lib_no, store_no) values (?, ?, ?::timestamp, ?, ?, ?, ?, ?, 1, '01')")
                          .arg(head),
                      {no, ctype, when, party, member, m.toVariant(), s.toVariant(), qty}));
    // Only the sales head is updated here, so the flag is meant for sales bills; a purchase bill
    // has to pass 0.
    if (isRate) QVERIFY(db_->exec("update sal_sellmaster set is_rate = 1 where order_no = ?", {no}));
    // Walks the flat list in steps of five, and i / 5 + 1 numbers the lines from 1. The cost is
    // that of the whole line, not of one copy: S1 passes 500 for 100 copies.
    for (int i = 0; i < l.size(); i += 5)
      QVERIFY(db_->exec(QStringLiteral("insert into %1 (order_no, book_id, number, price, discount, cost, seq_no, lib_no) "
                                       "values (?, ?, ?, ?, ?, ?, ?, 1)")
                            .arg(lines),
                        {no, l[i], l[i + 1], l[i + 2], l[i + 3], l[i + 4], i / 5 + 1}));
  }
  // order lines: book, number, delivered
  void order(bool pur, const QString& no, const QString& party, const QVariantList& l) {
    // One helper serves both order kinds; pur picks the tables and, for the lines, the column that
    // holds the delivered quantity: inqty for purchases, outqty for customers.
    QVERIFY(db_->exec(QStringLiteral("insert into %1 (order_no, order_date, client_id, store_no) values (?, ?::timestamp, ?, '01')")
                          .arg(pur ? "pur_ordermaster" : "sal_ordermaster"),
                      {no, at("09:00:00"), party}));
    // Three values make a line, so {1, 4, 4, 2, 5, 5} is book 1 with 4 of 4 delivered and book 2
    // with 5 of 5.
    for (int i = 0; i < l.size(); i += 3)
      QVERIFY(db_->exec(QStringLiteral("insert into %1 (order_no, book_id, number, %2, seq_no) values (?, ?, ?, ?, ?)")
                            .arg(pur ? "pur_orderdetail" : "sal_orderdetail", pur ? "inqty" : "outqty"),
                        {no, l[i], l[i + 1], l[i + 2], i / 3 + 1}));
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerReportForms();
  }

  void init() {
    startCase();
    logInAdmin();
    // The warehouses may already be there from the common set-up, so a conflict is ignored instead
    // of failing the test.
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01'), (2, '门市', '01') "
                      "on conflict do nothing"));
    QVERIFY(db_->exec("insert into bas_provide (client_no, name, allowuse) values ('S2', '人民社', 1)"));
    QVERIFY(db_->exec("insert into bas_client (client_no, name, contact, phone, areaname, allowuse) values "
                      "('C1', '书城', '王经理', '123', '城东', 1), ('C2', '学校', '李老师', '456', '城西', 1), "
                      "('C3', '无交易', null, null, null, 1)"));
    QVERIFY(db_->exec("insert into bas_member (member_id, name, memberkind, money1, buybookmoney) values "
                      "('M1', '张三', '金卡', 100, 500), ('M2', '李四', '银卡', 50, 200), ('M3', '王五', '银卡', 0, 0)"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, publish, price, store_no, build_time) values "
                      "(3, '9787333333333', '史记', '机械', 30, '01', '2025-01-01')"));
    // Gives book 1 its pinyin initials, class and supplier. The three books get three different
    // classes, so each class figure can be traced to a single book.
    QVERIFY(db_->exec("update bas_bookinfo set name_jp = 'SJKYL', busi_class = '计算机', client_id = 'S1' where book_id = 1"));
    QVERIFY(db_->exec("update bas_bookinfo set busi_class = '数学' where book_id = 2"));
    QVERIFY(db_->exec("update bas_bookinfo set busi_class = '历史' where book_id = 3"));

    const QString S = "sal_sellmaster", SD = "sal_selldetail", P = "pur_loadmaster", PD = "pur_loaddetail";
    // Sales of the day: C1 buys 100 and returns 10 and 5, where the last return is flagged out of
    // the return rate. All later sales figures for book 1 start from these three bills.
    bill(S, SD, "S1", "L", at("10:00:00"), "C1", {}, 0, {1, 100, "10", "0.6", "500"});
    bill(S, SD, "S2", "R", at("11:00:00"), "C1", {}, 0, {1, -10, "10", "0.6", "-50"});
    bill(S, SD, "S3", "R", at("12:00:00"), "C1", {}, 1, {1, -5, "10", "0.6", "-25"});  // 不计退货率
    // S4 falls on the first second of the day and S5 on the last second of the day before.
    // Together they check that a date range includes its midnight and nothing earlier. S4 also has
    // a null cost, which the margin has to take as 0.
    bill(S, SD, "S4", "L", at("00:00:00"), "C2", {}, 0, {2, 3, "20", "1", QVariant()});
    bill(S, SD, "S5", "L", at("23:59:59", -1), "C2", {}, 0, {2, 50, "20", "1", "0"});
    // Retail bills carry type T: two for member M1, one for M2 and one without a member. M3 buys
    // nothing.
    bill(S, SD, "T1", "T", at("09:00:00"), "1", "M1", 0, {2, 2, "20", "1", "0"});
    bill(S, SD, "T2", "T", at("15:00:00"), "1", "M1", 0, {1, 1, "12.5", "0.8", "0"});
    bill(S, SD, "T3", "T", at("16:00:00"), "1", "M2", 0, {3, 1, "30", "1", "0"});
    bill(S, SD, "T4", "T", at("17:00:00"), "1", {}, 0, {1, 1, "12.5", "1", "0"});
    bill(P, PD, "L1", "L", at("10:00:00"), "S1", {}, 0, {1, 10, "12.5", "0.5", "0"});
    bill(P, PD, "L2", "R", at("10:00:00"), "S2", {}, 0, {2, -2, "10", "0.5", "0"});
    // Book 1 is ordered on two purchase orders, one line fully delivered (4 of 4) and one open (0
    // of 6), so the book as a whole stays open. Book 2 is complete at 5 of 5.
    order(true, "PO1", "S1", {1, 4, 4, 2, 5, 5});
    order(true, "PO2", "S2", {1, 6, 0, 3, 2, 0});
    order(false, "SO1", "C1", {2, 8, 3});
    // a booked stocktake counting book 1 on two lines, and one not booked
    QVERIFY(db_->exec("insert into inv_check (order_no, order_date, lib_no, store_no, invflag) values "
                      "('K1', ?::timestamp, 1, '01', '1'), ('K2', ?::timestamp, 1, '01', '0')",
                      {at("10:00:00"), at("11:00:00")}));
    // Both lines of book 1 carry the same computer quantity 10. The counts add up to 4 + 3 = 7,
    // but the 10 must be taken once and not summed to 20. K2 has flag 0, and its count of 100 must
    // not show up anywhere.
    QVERIFY(db_->exec("insert into inv_checkdetail1 (order_no, book_id, number, invqty, discount, invflag, seq_no) values "
                      "('K1', 1, 4, 10, 1, '1', 1), ('K1', 1, 3, 10, 1, '1', 2), ('K1', 2, 5, 5, 0.5, '1', 3), "
                      "('K2', 2, 100, 5, 1, '0', 1)"));
    // X1 goes from warehouse 1 to 2 and X2 the other way, with book 1 on both at different
    // discounts (0.8 and 0.4).
    QVERIFY(db_->exec("insert into inv_exchmaster (order_no, order_date, outlib_no, inlib_no, store_no) values "
                      "('X1', ?::timestamp, 1, 2, '01'), ('X2', ?::timestamp, 2, 1, '01')",
                      {at("10:00:00"), at("11:00:00")}));
    QVERIFY(db_->exec("insert into inv_exchdetail (order_no, book_id, number, price, discount, seq_no) values "
                      "('X1', 1, 2, 12.5, 0.8, 1), ('X1', 2, 4, 10, 0.6, 2), ('X2', 1, 1, 12.5, 0.4, 1)"));
    // the stock as the stocktake left it, written after the bills so their
    // movements do not blur the figures
    QVERIFY(db_->exec("delete from inv_libup"));
    // Book 3 has stock only in warehouse 2. Book 1 was counted at the time of the stocktake, the
    // other two thirty days earlier, which is what makes them candidates for the missed-rows
    // query.
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, lib_check, discount, ftime1) values "
                      "(1, 1, '01', 3, 3, 0.6, ?::timestamp), (2, 1, '01', 5, 5, 0.5, ?::timestamp), "
                      "(3, 2, '01', 7, 7, 0.6, ?::timestamp)",
                      {at("10:00:00"), at("10:00:00", -30), at("10:00:00", -30)}));
  }
  void cleanup() {
    // These windows are found again by name, so one left open would bring its old filters into the
    // next test. Deleting is harmless where none was created, as deleting a null pointer does
    // nothing.
    for (const char* cls : {"TFAnalyOrder", "TFAnalyOrderDetailOUT", "TFAnalyZXBook", "TF_pubBookClipFrm"})
      delete FindForm(QString::fromLatin1(cls));
    endCase();
  }

  // --- 订货统计 -------------------------------------------------------------------------
  void orderStatistics_data() {
    QTest::addColumn<bool>("pur");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("party");
    QTest::addColumn<QString>("title");
    // Short is ordered minus stock, without regard to what has arrived: book 1 has 10 ordered and
    // 3 in stock, so it is short by 7 although only 6 are outstanding. It stops at 0 for book 2,
    // with 5 ordered and 5 in stock.
    QTest::addColumn<QString>("expected");  // book:lines/ordered/arrived/outstanding/stock/short
    // book 3 is ordered but has no stock row in warehouse 1: it never shows
    QTest::newRow("报订, open only") << true << false << "" << "" << "1/2/10/4/6/3/7";
    // Book 2 joins the list only when all orders are wanted, since its 5 of 5 leave nothing
    // outstanding.
    QTest::newRow("报订, all") << true << true << "" << "" << "1/2/10/4/6/3/7;2/1/5/5/0/5/0";
    // The customer order SO1 has 3 of 8 shipped: 5 are still to go, and 8 - 5 in stock leaves 3
    // short.
    QTest::newRow("收订") << false << false << "" << "" << "2/1/8/3/5/5/3";
    // Limited to S2, only the line of PO2 counts for book 1: 6 ordered, none arrived, and 6 - 3 in
    // stock gives 3 short.
    QTest::newRow("one supplier") << true << false << "S2" << "" << "1/1/6/0/6/3/3";
    // Lower-case "sjk" finds the initials SJKYL, so the start of the initials is enough and case
    // does not matter.
    QTest::newRow("pinyin initials") << true << true << "" << "sjk" << "1/2/10/4/6/3/7";
    QTest::newRow("Chinese title") << true << true << "" << "算法" << "2/1/5/5/0/5/0";
  }
  void orderStatistics() {
    QFETCH(bool, pur);
    QFETCH(bool, all);
    QFETCH(QString, party);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    AnalyOrderFilter f;
    // The upper limit carries the last second of the day, because this filter takes date and time
    // and not just dates.
    f.kind = pur ? OrderKind::Purchase : OrderKind::Customer;
    f.storeNo = "01";
    f.all = all;
    f.party = party;
    f.bookName = title;
    f.from = QDateTime(kDay, QTime(0, 0));
    f.to = QDateTime(kDay, QTime(23, 59, 59));
    const ReportResult r = run(analyOrderStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"book_id", "corder_no", "number", "cinqty", "diffnum", "lib", "lackbook"}), expected);
  }

  void orderDetailListsEveryLineOfAnOpenBook() {
    // through the window: 查询, then 导出订货详细 hands its books over
    auto* w = qobject_cast<TFAnalyOrder*>(ShowOrCreateForm("TFAnalyOrder"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kDay);
    w->dtEnd->setDate(kDay);
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Model()->headerData(w->Model()->columnOf("CINQTY"), Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("已进货数"));
    // Hands over the books listed and the order kind, which is why the detail window already
    // stands on 报订 before its own query runs.
    w->btnDetailClick();
    auto* d = qobject_cast<TFAnalyOrderDetailOUT*>(FindForm("TFAnalyOrderDetailOUT"));
    QVERIFY(d);
    QVERIFY(d->rbPur->isChecked());
    QVERIFY(d->ToolBtnFindClick());
    // PO1's line is complete, but the book's total is still open
    QCOMPARE(rows(d->Result(), {"order_no", "number", "outqty", "diffqty", "cnumber", "diffnum", "lackbook"}),
             QString("PO1/4/4/0/10/6/7;PO2/6/0/6/10/6/7"));
    // the grouping panel: the rows under their book, its quantity summed
    ReportGroupPanel* p = d->GroupPanel;
    // Grouping replaces the grid by a tree. Visibility is asked relative to the window, so the
    // answer does not depend on the window itself being on screen.
    p->setGroupField("ISBN");
    QVERIFY(!d->DBGridEh1->isVisibleTo(d));
    QVERIFY(p->tree->isVisibleTo(d));
    QCOMPARE(p->groups->rowCount(), 1);
    const int number = d->Model()->columnOf("NUMBER");
    // The heading carries the number of rows in the group, here both order lines of book 1, and
    // the quantity column their sum 4 + 6 = 10.
    QCOMPARE(p->groups->item(0, 0)->text(), QString("ISBN：%1 (2)").arg(d->Result().value(0, "isbn").toString()));
    QCOMPARE(p->groups->item(0, number)->text(), QString("10"));
    QCOMPARE(p->groups->item(0, 0)->rowCount(), 2);
    QCOMPARE(p->groups->item(0, 0)->child(1, d->Model()->columnOf("ORDER_NO"))->text(), QString("PO2"));
    // Changing the field regroups the same rows without a new query: one group per order, the
    // second being PO2 with 6.
    p->setGroupField("ORDER_NO");
    QCOMPARE(p->groups->rowCount(), 2);
    QCOMPARE(p->groups->item(1, number)->text(), QString("6"));
    p->setGroupField("");
    QVERIFY(d->DBGridEh1->isVisibleTo(d));
    QVERIFY(!p->tree->isVisibleTo(d));
    // 收订 relabels the quantity columns; the rows listed as 报订 go
    w->rbSal->setChecked(true);
    // Switching the kind clears the list, since rows fetched for purchase orders would otherwise
    // stand under the customer headings.
    QCOMPARE(w->Model()->rowCount(), 0);
    QCOMPARE(w->Model()->headerData(w->Model()->columnOf("CINQTY"), Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("已发货数"));
  }

  void orderRowsGoToClipboardAndPurchaseOrder() {
    auto* w = qobject_cast<TFAnalyOrder*>(ShowOrCreateForm("TFAnalyOrder"));
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kDay);
    w->dtEnd->setDate(kDay);
    w->cbxAll->setChecked(true);
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(w->Result().rows.size(), 2);
    AppState().DefaultClipName = "订货";
    w->ToolBtnClip->click();
    auto* clip = qobject_cast<TF_pubBookClipFrm*>(FindForm("TF_pubBookClipFrm"));
    QVERIFY(clip);
    // The copied number is the ordered total of each book (10 and 5), not what is still
    // outstanding.
    clip->DBCbxClipName->setCurrentText("订货");
    QVERIFY(clip->acCopyExecute());
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || number, ',' order by self_addid) from pub_copydetail "
                         "where item_name = '订货'")
                 .toString(),
             QString("1:10,2:5"));

    // the order statistics picker of a purchase order: 收订 first, quantity always asked
    TPUR_OrderFrm po;
    po.show();
    po.acInsert->trigger();
    QCOMPARE(po.BillState(), EditState::Insert);
    setBillParty(po, "S1");
    // The picker is created with the order window as its owner, and its chosen rows go into that
    // order's lines.
    std::unique_ptr<QWidget> pw(CreateForm("TFAnalyOrder1", &po));
    auto* picker = qobject_cast<TAnalyPicker*>(pw.get());
    QVERIFY(picker);
    auto* a = qobject_cast<TFAnalyOrder*>(picker->Analysis);
    QVERIFY(a->rbSal->isChecked());
    a->dtBegin->setDate(kDay);
    a->dtEnd->setDate(kDay);
    QVERIFY(a->ToolBtnFindClick());
    QCOMPARE(a->Result().rows.size(), 1);  // book 2, 5 still to ship
    // Answers are queued before the action that asks for them: 7 is taken as typed, and a
    // cancelled prompt falls back to the ordered total 8. The letter is refused and adds nothing.
    ui_->pushText("7");
    QVERIFY(picker->acChooseExecute());
    QCOMPARE(ui_->last(), QString("请输入您的报订数量"));
    ui_->pushCancel();  // nothing typed: the ordered total
    QVERIFY(picker->acChooseExecute());
    ui_->pushText("x");
    QVERIFY(!picker->acChooseExecute());
    QCOMPARE(ui_->last(), QString("数量必须是整数！"));
    // The picker is destroyed before the order is saved. The two picks of book 2 stay separate
    // lines, 7 and 8, with nothing delivered and a discount of 1.
    pw.reset();
    QVERIFY(po.acSaveExecute());
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || number || ':' || inqty || ':' || discount::numeric(4,2), ',' "
                         "order by seq_no) from pur_orderdetail where order_no = ?",
                         {po.CurBillNo})
                 .toString(),
             QString("2:7:0:1.00,2:8:0:1.00"));
  }

  void bookPickersAppendToTheBill() {
    TPUR_OrderFrm po;
    po.show();
    po.acInsert->trigger();
    setBillParty(po, "S1");
    std::unique_ptr<QWidget> pw(CreateForm("TFAnalyBook1", &po));
    auto* picker = qobject_cast<TAnalyPicker*>(pw.get());
    QVERIFY(picker);
    auto* a = qobject_cast<TFAnalyBook*>(picker->Analysis);
    a->dtBegin->setDate(kDay);
    a->dtEnd->setDate(kDay);
    // 批销: book 1 × 100, book 2 × 3 + 200; the default sort 数量 puts book 2 first
    bill("sal_sellmaster", "sal_selldetail", "S7", "L", at("14:00:00"), "C2", {}, 0, {2, 200, "20", "1", "0"});
    a->BillKinds[kSell]->setChecked(true);
    QVERIFY(a->ToolBtnFindClick());
    QCOMPARE(a->Result().rows.size(), 2);
    // 不弹选数量: Enter takes each row with its analysed quantity in turn
    picker->cbxNoAsk->setChecked(true);
    QTableView* v = a->DBGridEh1->view();
    v->setCurrentIndex(v->model()->index(0, 0));
    // The current row is set once, before the loop. The second Enter takes the other row, so
    // choosing a row must also move the selection on.
    for (int i = 0; i < 2; ++i) {
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(v, &enter);
    }
    pw.reset();
    QVERIFY(po.acSaveExecute());
    QCOMPARE(db_->scalar("select string_agg(book_id || ':' || number, ',' order by seq_no) from pur_orderdetail "
                         "where order_no = ?",
                         {po.CurBillNo})
                 .toString(),
             QString("2:203,1:100"));

    // the transfer picker takes the book's lowest stock discount
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (2, 2, '01', 1, 0.45)"));
    AnalyPickedLine got;
    std::unique_ptr<QWidget> tw(CreateForm("TFAnalyBook2", &po));
    auto* tp = qobject_cast<TAnalyPicker*>(tw.get());
    QVERIFY(tp);
    // The sink receives the chosen line instead of the order window, so the test can read it
    // directly. Returning true reports the line as taken.
    tp->setSink([&](const AnalyPickedLine& l) {
      got = l;
      return true;
    });
    auto* ta = qobject_cast<TFAnalyBook*>(tp->Analysis);
    ta->dtBegin->setDate(kDay);
    ta->dtEnd->setDate(kDay);
    ta->BillKinds[kSell]->setChecked(true);
    QVERIFY(ta->ToolBtnFindClick());
    ui_->pushText("4");
    // Row 0 is book 2 again, because the same sales put it first. The typed 4 replaces the
    // analysed quantity.
    QVERIFY(tp->ChooseRow(0));
    QCOMPARE(ui_->last(), QString("请输入您的调拨数量"));
    QCOMPARE(got.bookId, qlonglong(2));
    QCOMPARE(got.number, 4);
    QCOMPARE(fig(got.discount), QString("0.45"));
  }

  // The transfer's 统计1: refused outside editing; in a new transfer the
  // picker appends the chosen book at its lowest stock discount with the
  // quantity typed, and the line shows its packs.
  void transferPickerAppendsBook() {
    // A pack size of 10 gives the typed 25 a remainder, so both parts of the pack text are
    // checked.
    QVERIFY(db_->exec("update bas_bookinfo set pack = 10 where book_id = 2"));
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, discount) values (2, 2, '01', 30, 0.45)"));
    TINV_EXCHFrm x;
    x.show();
    // The count before the action proves that exactly one message came, not merely that the last
    // one fits.
    const int before = ui_->count();
    x.acAualy1->trigger();
    QCOMPARE(ui_->count(), before + 1);
    QCOMPARE(ui_->last(), QString("此功能需在编辑状态操作！"));
    x.acInsert->trigger();
    QVERIFY(x.Document()->isEditing());
    // Checks placed in the handler prove nothing if the dialog never opens, so the flag records
    // that the handler ran.
    bool ran = false;
    whenModal<TAnalyPicker>([&](TAnalyPicker* p) {
      ran = true;
      QCOMPARE(p->windowTitle(), QString("图书品种统计转调拨"));
      auto* a = qobject_cast<TFAnalyBook*>(p->Analysis);
      a->dtBegin->setDate(kDay);
      a->dtEnd->setDate(kDay);
      a->BillKinds[kSell]->setChecked(true);
      if (a->ToolBtnFindClick()) {
        const ReportResult& r = a->Result();
        // The row is searched by book instead of taken by position, so the test does not depend on
        // the sorting of the list.
        for (int i = 0; i < r.rows.size(); ++i)
          if (r.value(i, "book_id").toInt() == 2) {
            ui_->pushText("25");
            p->ChooseRow(i);
          }
      }
      // Closes the picker even when the query failed or the book was not found; otherwise the
      // trigger below would not return.
      p->reject();
    });
    x.acAualy1->trigger();
    QVERIFY(ran);
    QCOMPARE(ui_->last(), QString("请输入您的调拨数量"));
    QCOMPARE(x.Document()->lineCount(), 1);
    QCOMPARE(x.Document()->lineValue(0, "BOOK_ID").toInt(), 2);
    QCOMPARE(x.Document()->lineValue(0, "NUMBER").toInt(), 25);
    QCOMPARE(fig(x.Document()->lineValue(0, "DISCOUNT")), QString("0.45"));
    // 25 copies at 10 a pack read as 2 full packs and 5 loose copies.
    QCOMPARE(x.Document()->lineValue(0, "CALPACK").toString(), QString("2+5(10)"));
    int packCol = -1;
    // The column is looked up by its field name, so reordering the columns does not break the
    // heading check.
    for (int c = 0; c < x.Document()->columns().size(); ++c)
      if (x.Document()->columns()[c].field == "CALPACK") packCol = c;
    QVERIFY(packCol >= 0);
    QCOMPARE(x.DBGridEh1->model()->headerData(packCol, Qt::Horizontal).toString(), QString("包数"));
    // Drops the unsaved transfer before the window goes out of scope.
    x.Document()->cancel();
  }

  // 分析图表: a bar per row even where rows share a publisher, each marked
  // with its share of all quantities (returns count by their size).
  void bookChartBarsPerRow() {
    ReportResult r;
    r.fields = QStringList{"publish", "number"};
    // The sizes add up to 20 + 10 + 10 + 20 = 60, so 20 is marked 33.33% and the return -16.67%.
    // Adding with the sign would give 40 and shares that are too large.
    r.rows = {{"人民", 20}, {"人民", 10}, {"机械", -10}, {"中华", 20}};
    r.ok = true;
    TFAnalyBookG g(r);
    g.show();
    // The bars and marks get their final places only once the window is laid out, so the position
    // checks wait for it to be shown.
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    auto* axis = qobject_cast<QBarCategoryAxis*>(g.Chart->axes(Qt::Vertical).value(0));
    QVERIFY(axis);
    // A category axis drops repeated labels, so the two rows of 人民 would share one place unless
    // their labels differ. Four categories show that each row kept its own.
    QCOMPARE(axis->count(), 4);
    QCOMPARE(g.Series->barSets().value(0)->count(), 4);
    QStringList marks;
    for (auto* m : g.Marks) marks << m->text();
    QCOMPARE(marks, (QStringList{"33.33%", "16.67%", "-16.67%", "33.33%"}));
    // each mark beside its own bar: the longer bar's mark further right, the
    // return's left of the others, and each on its own line
    QVERIFY(g.Marks[0]->pos().x() > g.Marks[1]->pos().x());
    QVERIFY(g.Marks[2]->pos().x() < g.Marks[1]->pos().x());
    QVERIFY(g.Marks[0]->pos().y() != g.Marks[1]->pos().y());
    // an empty or all-zero result marks 0%
    r.rows = {{"人民", 0}};
    // A total of 0 must not be divided by; the mark falls back to a plain 0%.
    QCOMPARE(bookChartBars(r).value(0).mark, QString("0%"));
  }

  // A bill list of the finder runs under the reports' progress box: 取消
  // stops it on the server and leaves the list empty without a message; the
  // next query lists the bills.
  void finderListCanBeCancelled() {
    // The lock needs a connection of its own, as a session is not held up by its own locks.
    QSqlDatabase held = db_->openExtra("held_loads");
    QVERIFY(QSqlQuery(held).exec("begin"));
    // This mode blocks even plain reads, so the finder's query hangs until the commit. The lock
    // lives only inside a transaction, hence the begin before it.
    QVERIFY(QSqlQuery(held).exec("lock table pur_loadmaster in access exclusive mode"));
    TF_PubFindBill w;
    w.show();
    w.DatePicker1->setDate(kDay);
    w.DatePicker2->setDate(kDay);
    bool cancelled = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      // The query call does not return until it is cancelled, so the button has to be pressed from
      // a timer that fires while it waits. The flag keeps later ticks from pressing again.
      for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(t); p && p->isVisible() && !cancelled) {
          cancelled = true;
          for (QPushButton* b : p->findChildren<QPushButton*>())
            if (b->text() == "取消") b->click();
        }
    });
    poll.start(20);
    const int before = ui_->count();
    // A cancelled query returns false, and the unchanged message count shows that this is not
    // reported as an error.
    QVERIFY(!w.btnQueryClick());
    poll.stop();
    QVERIFY(cancelled);
    QCOMPARE(ui_->count(), before);
    QCOMPARE(w.BillModel()->rowCount(), 0);
    // Releases the table. The next query then runs through and lists the receipt L1, but not the
    // return L2 of the same day.
    QVERIFY(QSqlQuery(held).exec("commit"));
    QVERIFY(w.btnQueryClick());
    QCOMPARE(w.BillModel()->rowCount(), 1);
    QCOMPARE(w.BillModel()->record(0).value("order_no").toString(), QString("L1"));
  }

  // --- 往来单位统计, 往来单位退货率分析 ---------------------------------------------------------
  void partnerStatistics_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("expected");  // partner/lines/copies/list/net/average discount
    // The average is net by list over the whole sum: C1 has 600 / 1000 = 0.6. C2 shows only the 3
    // copies sold at midnight, not the 50 of the evening before.
    QTest::newRow("批销单") << int(kCustSell) << "" << "" << "C1/1/100/1000/600/0.6;C2/1/3/60/60/1";
    // Both returns count here, 10 + 5 = 15; the flag that keeps a bill out of the return rate has
    // no effect on this analysis.
    QTest::newRow("批销退货") << int(kCustSellReturn) << "" << "" << "C1/2/-15/-150/-90/0.6";
    // Sales and returns net out: 100 - 10 - 5 = 85 copies and 600 - 60 - 30 = 510 net, over three
    // lines.
    QTest::newRow("总批销 by quantity") << int(kCustSellNet) << "数量" << "" << "C1/3/85/850/510/0.6;C2/1/3/60/60/1";
    // an area takes in the areas below it, not those whose code merely contains it
    QTest::newRow("area and below") << int(kCustSell) << "" << "1-" << "C1/1/100/1000/600/0.6";
    QTest::newRow("进货退货") << int(kCustLoadReturn) << "" << "" << "S2/1/-2/-20/-10/0.5";
    // S1 only received and S2 only returned, so the net view keeps S2 with negative amounts while
    // its average stays positive: -10 / -20 = 0.5.
    QTest::newRow("总进货") << int(kCustLoadNet) << "" << "" << "S1/1/10/125/62.5/0.5;S2/1/-2/-20/-10/0.5";
  }
  void partnerStatistics() {
    QFETCH(int, kind);
    QFETCH(QString, order);
    QFETCH(QString, area);
    QFETCH(QString, expected);
    // C1 lies below area "1-" and every other customer in "11-". A filter that compared without
    // the separator would let both in.
    QVERIFY(db_->exec("update bas_client set areacode = case client_no when 'C1' then '1-2-' else '11-' end"));
    AnalyCustFilter f;
    f.kind = kind;
    f.order = order;
    f.areaCode = area;
    f.from = f.to = kDay;
    const ReportResult r = run(analyCustStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"client_id", "corder_no", "book_ssum", "money_dm", "money_ds", "avdiscount"}), expected);
  }

  void partnerWithNothingSoldHasNoAverage() {
    // a partner whose list amount nets to 0 shows no average, never a division by zero
    bill("sal_sellmaster", "sal_selldetail", "S6", "L", at("13:00:00"), "C3", {}, 0, {2, 1, "0", "1", "0"});
    AnalyCustFilter f;
    f.kind = kCustSell;
    f.from = f.to = kDay;
    f.namePart = "无交易";
    const ReportResult r = run(analyCustStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"client_id", "book_ssum", "avdiscount", "contact"}), QString("C3/1/null/null"));
  }

  void partnerContactsStayHidden() {
    // an operator kept from contacts gets none from the statement, so
    // neither the grid, an export nor a print can show them
    AnalyCustFilter f;
    f.kind = kCustSell;
    f.from = f.to = kDay;
    QCOMPARE(rows(run(analyCustStatement(f)), {"client_id", "contact", "phone"}), QString("C1/王经理/123;C2/李老师/456"));
    // The hidden columns stay in the result as null, so the layout keeps its fields, and the
    // quantities are unaffected.
    f.hideContact = true;
    QCOMPARE(rows(run(analyCustStatement(f)), {"client_id", "contact", "phone", "book_ssum"}),
             QString("C1/null/null/100;C2/null/null/3"));
  }

  void returnRates_data() {
    QTest::addColumn<bool>("sales");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("busiClass");
    QTest::addColumn<QString>("expected");  // partner/sold/returned/net/rate/list sold/net returned
    // S3 is marked 不计退货率; S4 at midnight of the first day counts; C3 traded nothing
    QTest::newRow("customers") << true << "" << ""
                               << "C1/100/-10/90/0.1/1000/-60;C2/3/0/3/0/60/0";
    // Book 2 is in class 数学, so title and class contradict each other. A result other than empty
    // shows that the class is ignored once a title is given.
    QTest::newRow("title wins over class") << true << "算法" << "计算机" << "C2/3/0/3/0/60/0";
    // Only C1 bought book 1 on a sales bill. Its rate is 10 / 100 = 0.1, and the 5 copies of the
    // flagged return are missing from it.
    QTest::newRow("class alone") << true << "" << "计算机" << "C1/100/-10/90/0.1/1000/-60";
    // S2 only returned: its rate is 0, not a division by zero
    QTest::newRow("suppliers") << false << "" << "" << "S1/10/0/10/0/125/0;S2/0/-2/-2/0/0/-10";
  }
  void returnRates() {
    QFETCH(bool, sales);
    QFETCH(QString, title);
    QFETCH(QString, busiClass);
    QFETCH(QString, expected);
    // The rate is returned copies by sold copies as a positive number, although the returned
    // copies themselves are listed as negative.
    AnalyJxcCustFilter f;
    f.sales = sales;
    f.from = f.to = kDay;
    f.bookName = title;
    f.busiClass = busiClass;
    const ReportResult r = run(analyJxcCustStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"client_no", "number_l", "number_r", "number_all", "numberrcal", "money_m_l", "money_s_r"}), expected);
  }

  // --- 滞销书分析 -----------------------------------------------------------------------
  void slowSellers_data() {
    QTest::addColumn<QString>("days");
    QTest::addColumn<bool>("neverSold");
    QTest::addColumn<QString>("libFrom");
    QTest::addColumn<QString>("libTo");
    QTest::addColumn<QString>("expected");  // book/warehouse/stock/list value
    // book 1 last sold 91 days ago, book 2 89 days ago, book 3 never
    QTest::newRow("90 days") << "90" << false << "" << "" << "1/1/3/37.5";
    // Book 3 has no last sale time, so it joins only on request. It comes after the dated rows.
    QTest::newRow("never sold too") << "90" << true << "" << "" << "1/1/3/37.5;3/2/7/210";
    // The range is checked against the row's stock: 3 copies stay, the 7 of book 3 fall out.
    QTest::newRow("stock 1 to 5") << "90" << true << "1" << "5" << "1/1/3/37.5";
    // With 88 days the sale of 89 days ago is old enough too. Book 2 stands first because the more
    // recent sale leads the list.
    QTest::newRow("88 days") << "88" << false << "" << "" << "2/1/5/50;1/1/3/37.5";
  }
  void slowSellers() {
    QFETCH(QString, days);
    QFETCH(bool, neverSold);
    QFETCH(QString, libFrom);
    QFETCH(QString, libTo);
    QFETCH(QString, expected);
    const QDateTime now(kDay, QTime(12, 0));
    // The case has no branch for book 3, so its time becomes null, which stands for never sold.
    QVERIFY(db_->exec("update bas_bookinfo set sts_time = case book_id when 1 then ?::timestamp when 2 then ?::timestamp end",
                      {now.addDays(-91), now.addDays(-89)}));
    AnalyZxFilter f;
    f.days = days;
    f.neverSold = neverSold;
    f.libFrom = libFrom;
    f.libTo = libTo;
    // Days are counted back from this fixed moment and not from the real clock, so 91 and 89 stay
    // on their sides of the 90-day limit whenever the test runs.
    f.now = now;
    const ReportResult r = run(analyZxStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"book_id", "lib_no", "lib", "money_dm"}), expected);
  }

  // The last sale time is what the sales save leaves: a book sold today
  // through the sales bill leaves the list; a back-dated bill does not
  // move it back; the others stay.
  void slowSellersAfterARealSale() {
    // Distinct times: the list is ordered by the last sale, and equal
    // times would leave the order to the stock rows' insertion order.
    QVERIFY(db_->exec("update bas_bookinfo set sts_time = getdate() - (200 + book_id) * interval '1 day'"));
    // No moment is given here, so the limit counts from the real clock, as the sales below do.
    AnalyZxFilter f;
    f.days = "90";
    // A failed query yields "error" and not an empty string, so it cannot pass for an empty list.
    auto listed = [&] {
      const ReportResult r = run(analyZxStatement(f));
      return r.ok ? rows(r, {"book_id", "lib_no"}) : QString("error");
    };
    auto sell = [&](int book, const QString& date) {
      auto w = std::make_unique<TSAL_SellFrm>();
      w->show();
      startBill(*w, "C1");
      // The date is set after the bill is started, so it replaces the one the new bill came with;
      // an empty argument leaves that one alone.
      if (!date.isEmpty()) w->Document()->setHeaderValue("ORDER_DATE", date);
      typeLines(*w, {{book, 1}}, "0.8");
      return !saveBillNo(*w).isEmpty();
    };
    QCOMPARE(listed(), QString("1/1;2/1;3/2"));
    QVERIFY2(sell(2, QString()), qPrintable(ui_->texts.join('|')));
    QCOMPARE(listed(), QString("1/1;3/2"));
    // The time left by the first sale is kept for comparison. The bill dated 300 days back must
    // leave it exactly the same, otherwise the book would return to the list.
    const QString sold = scalar("select sts_time::text from bas_bookinfo where book_id = 2").toString();
    QVERIFY2(sell(2, QDate::currentDate().addDays(-300).toString("yyyy-MM-dd 10:00:00")), qPrintable(ui_->texts.join('|')));
    QCOMPARE(scalar("select sts_time::text from bas_bookinfo where book_id = 2").toString(), sold);
  }

  void slowSellerWindowRefusesBadInput() {
    auto* w = qobject_cast<TFAnalyZXBook*>(ShowOrCreateForm("TFAnalyZXBook"));
    QVERIFY(w);
    w->show();
    // the batch dialog belongs to the stock list; without it the command stays off
    QCOMPARE(w->ToolBtnBatch->isEnabled(), isFormRegistered("TFpricesetZXbook"));
    // An empty box and Chinese numerals are refused with the same text: the days have to be
    // digits.
    const QList<QPair<QString, QString>> cases{{"", "请输入滞销天数!"}, {"九十", "请输入滞销天数!"}};
    for (const auto& [days, msg] : cases) {
      w->edtZX->setText(days);
      QVERIFY(!w->ToolBtnFindClick());
      QCOMPARE(ui_->last(), msg);
    }
    w->edtZX->setText("90");
    w->edtPriceTo->setText("abc");
    QVERIFY(!w->ToolBtnFindClick());
    QCOMPARE(ui_->last(), QString("价格必须是数字！"));
    // The bad price is removed first, so the last query checks one thing only: an empty warehouse
    // is allowed.
    w->edtPriceTo->clear();
    w->cbxLibno->setCurrentText(QString());
    QVERIFY(w->ToolBtnFindClick());
  }

  void slowSellerBatchGetsTheListedBooks() {
    const bool registered = isFormRegistered("TFpricesetZXbook");
    if (!registered) registerForm("TFpricesetZXbook", [](QWidget* o) { return new FakeBatchDialog(o); });
    // With no sale times left every book counts as never sold. The tick box lets them in, and
    // warehouse 2 narrows them to book 3.
    QVERIFY(db_->exec("update bas_bookinfo set sts_time = null"));
    auto* w = qobject_cast<TFAnalyZXBook*>(ShowOrCreateForm("TFAnalyZXBook"));
    QVERIFY(w);
    w->show();
    QVERIFY(w->ToolBtnBatch->isEnabled());
    w->cbxIsNull->setChecked(true);
    w->cbxLibno->setCurrentText("2");
    QVERIFY(w->ToolBtnFindClick());
    w->cbxLibno->setCurrentText("1");  // changed after listing: the listed books still go
    if (registered) return;  // the real dialog would show itself
    // The list is static and would keep books from an earlier call, so it is emptied before the
    // click.
    FakeBatchDialog::given.clear();
    QVERIFY(w->btnBatchClick());
    QCOMPARE(FakeBatchDialog::given, QVariantList{3});
  }

  // The real batch dialog sets a shelf only in the warehouse the list was
  // made of: book 3 has stock rows in both warehouses.
  void slowSellerBatchSetsTheListedWarehousesShelf() {
    registerPriceSetForms();
    // Adds a second row for book 3 in warehouse 1, the one that must stay untouched. Both rows
    // then start with the same shelf, so any change is due to the dialog.
    QVERIFY(db_->exec("insert into inv_libup (book_id, lib_no, store_no, lib, lib_position) values (3, 1, '01', 2, 'OLD')"));
    QVERIFY(db_->exec("update inv_libup set lib_position = 'OLD' where book_id = 3"));
    QVERIFY(db_->exec("update bas_bookinfo set sts_time = '2020-01-01' where book_id = 3"));
    auto* w = qobject_cast<TFAnalyZXBook*>(ShowOrCreateForm("TFAnalyZXBook"));
    QVERIFY(w);
    w->show();
    w->cbxIsNull->setChecked(true);
    w->cbxLibno->setCurrentText("2");
    QVERIFY(w->ToolBtnFindClick());
    QCOMPARE(rows(w->Result(), {"book_id", "lib_no"}), QString("3/2"));
    // Had the dialog read the box at this point, the shelf of warehouse 1 would change instead of
    // that of warehouse 2.
    w->cbxLibno->setCurrentText("1");  // changed after listing: the listed warehouse still counts
    bool saved = false;
    // The handler is set before the click, since the click returns only when the dialog is closed.
    // The result of the save is carried out in a flag and checked afterwards.
    whenModal<TFpricesetZXbook>([&](TFpricesetZXbook* d) {
      d->edtLibPosition->setText("A-12");
      saved = d->btnSaveClick();
      d->close();
    });
    QVERIFY(w->btnBatchClick());
    QVERIFY(saved);
    QCOMPARE(scalar("select string_agg(lib_no || '=' || lib_position, ' ' order by lib_no) from inv_libup where book_id = 3")
                 .toString(),
             QString("1=OLD 2=A-12"));
  }

  // --- 盘存统计, 漏盘查询 -------------------------------------------------------------------
  void stocktakeStatistics_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("expected");  // book/lines/counted/computer/difference/after list/difference list
    // Book 1 was counted 4 + 3 = 7 against a computer stock of 10: difference -3, worth 7 × 12.50
    // = 87.50 after the count and -37.50 as the difference. The unbooked count of 100 for book 2
    // is left out.
    QTest::newRow("by book") << "" << "1/2/7/10/-3/87.5/-37.5;2/1/5/5/0/50/0";
    QTest::newRow("by 单据总计") << "单据总计" << "2/1/5/5/0/50/0;1/2/7/10/-3/87.5/-37.5";
  }
  void stocktakeStatistics() {
    QFETCH(QString, order);
    QFETCH(QString, expected);
    AnalyCheckFilter f;
    f.order = order;
    f.from = QDateTime(kDay, QTime(0, 0));
    f.to = QDateTime(kDay, QTime(23, 59, 59));
    const ReportResult r = run(analyCheckStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"book_id", "corder_no", "number", "cinvqty", "cdiffqty", "money_dm", "money_dm2"}), expected);
  }

  void missedStockRows() {
    // book 2 had 3 before the stocktake, none after, and was not counted
    QVERIFY(db_->exec("update inv_libup set lib = 0, lib_check = 3 where book_id = 2"));
    AnalyLeakFilter f;
    f.from = QDateTime(kDay, QTime(8, 0));
    f.to = QDateTime(kDay, QTime(18, 0));
    QCOMPARE(rows(run(analyLeakStatement(f)), {"book_id", "lib", "lib_check", "difflib", "diffmoney_m", "diffmoney_s"}),
             QString("2/0/3/-3/-30/-15"));
    // Adds rows whose stock did not change, such as book 3 with difference 0.
    f.allMissed = true;  // book 1 was counted inside the stocktake
    QCOMPARE(rows(run(analyLeakStatement(f)), {"book_id", "difflib"}), QString("2/-3;3/0"));
    // 校验时间: rows never counted take the book's creation time, else 100 days back
    QVERIFY(db_->exec("update inv_libup set ftime1 = null where book_id in (2, 3)"));
    QVERIFY(db_->exec("update bas_bookinfo set build_time = null where book_id = 2"));
    // Returns the number of rows filled, so the 2 also shows that the time of book 1, which was
    // set, is left alone.
    QCOMPARE(fillMissingCountTimes(QDateTime(kDay, QTime(12, 0))), 2);
    QCOMPARE(db_->scalar("select string_agg(book_id || '@' || to_char(ftime1, 'YYYY-MM-DD HH24:MI'), ',' order by book_id) "
                         "from inv_libup")
                 .toString(),
             QString("1@2026-03-14 10:00,2@2025-12-04 12:00,3@2025-01-01 00:00"));
  }

  // --- 调拨统计, 版别统计, 统计分类分析, 会员统计 -------------------------------------------------
  void transferStatistics_data() {
    QTest::addColumn<QString>("outLib");
    QTest::addColumn<QString>("inLib");
    QTest::addColumn<QString>("expected");  // book/lines/copies/stock of 1/discount/list/net
    // Only X1 leaves warehouse 1: 2 × 12.50 = 25 list and 20 net at 0.8. The stock column is that
    // of warehouse 1, here 3.
    QTest::newRow("out of 1") << "1" << "" << "1/1/2/3/0.8/25/20;2/1/4/5/0.6/40/24";
    QTest::newRow("into 1") << "" << "1" << "1/1/1/3/0.4/12.5/5";
    // Over several transfers the discount is the plain average, (0.8 + 0.4) / 2 = 0.6, and net is
    // list times that average: 37.50 × 0.6 = 22.50. Adding the nets of the two lines would give
    // 25.
    QTest::newRow("both ways") << "" << "" << "1/2/3/3/0.6/37.5/22.5;2/1/4/5/0.6/40/24";
  }
  void transferStatistics() {
    QFETCH(QString, outLib);
    QFETCH(QString, inLib);
    QFETCH(QString, expected);
    AnalyExchFilter f;
    f.storeNo = "01";
    f.outLib = outLib;
    f.inLib = inLib;
    f.from = f.to = kDay;
    const ReportResult r = run(analyExchStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"book_id", "corder_no", "number", "lib", "discount", "money_cm", "money_cs"}), expected);
  }

  // 最后进货时间 is the last receipt into the listed stock row, which a
  // later sale of the book does not move: a receipt and a sale saved
  // through their windows, then the window's own query.
  void transferStatisticsShowTheLastReceipt() {
    auto receipt = std::make_unique<TPUR_LoadingFrm>();
    receipt->show();
    startBill(*receipt, "S1");
    // The receipt is dated on the fixture day, and the sale below keeps the date of a new bill, so
    // the two times are clearly apart.
    receipt->Document()->setHeaderValue("ORDER_DATE", at("09:30:00"));
    typeLines(*receipt, {{1, 1200}}, "0.55");
    QVERIFY2(!saveBillNo(*receipt).isEmpty(), qPrintable(ui_->texts.join('|')));
    auto sale = std::make_unique<TSAL_SellFrm>();
    sale->show();
    startBill(*sale, "C1");
    typeLines(*sale, {{1, 2}}, "0.8");
    QVERIFY2(!saveBillNo(*sale).isEmpty(), qPrintable(ui_->texts.join('|')));
    // Makes sure that the sale did move the book's own sale time past the fixture day. Without
    // this the final check could pass even if the column were taken from there.
    QVERIFY(scalar("select sts_time::date from bas_bookinfo where book_id = 1").toDate() > kDay);

    std::unique_ptr<QWidget> form(CreateForm("TFAnalyExch"));
    auto* w = qobject_cast<TFAnalyExch*>(form.get());
    QVERIFY(w);
    w->show();
    w->dtBegin->setDate(kDay);
    w->dtEnd->setDate(kDay);
    QVERIFY(w->ToolBtnFindClick());
    QStringList got;
    // A null time turns into an empty text, so a row without a receipt ends right after the @.
    for (int i = 0; i < w->Result().rows.size(); ++i)
      got << w->Result().value(i, "book_id").toString() + "@" +
                 w->Result().value(i, "sts_time").toDateTime().toString("yyyy-MM-dd HH:mm");
    // book 2 was never received into its row
    QCOMPARE(got.join(' '), QString("1@2026-03-14 09:30 2@"));
  }

  // A title word of two characters narrows each analysis through the
  // catalogue's title terms to the books that hold it, and a word held by
  // no title to nothing.
  void titleWord() {
    // A book can stand on several rows, so each number is kept once. A failed statement gives
    // "error", which matters because the second word expects an empty result.
    auto books = [](const ReportResult& r) {
      QStringList ids;
      for (int i = 0; i < r.rows.size(); ++i) ids << r.value(i, "book_id").toString();
      ids.removeDuplicates();
      return r.ok ? ids.join(',') : QString("error");
    };
    // The first word is held by the title of book 1; the second only begins with it and is held by
    // none. It must therefore match as a whole.
    for (const QString& word : {QString("原理"), QString("原理之外")}) {
      const QString expected = word == "原理" ? "1" : "";
      AnalyExchFilter e;
      e.storeNo = "01";
      e.from = e.to = kDay;
      e.bookName = word;
      QCOMPARE(books(run(analyExchStatement(e))), expected);
      AnalyCheckFilter c;
      c.from = QDateTime(kDay, QTime(0, 0));
      c.to = QDateTime(kDay, QTime(23, 59, 59));
      c.bookName = word;
      QCOMPARE(books(run(analyCheckStatement(c))), expected);
      AnalyCustFilter p;
      p.kind = kCustSell;
      p.from = p.to = kDay;
      p.bookName = word;
      const ReportResult r = run(analyCustStatement(p));
      QVERIFY(r.ok);
      // This analysis lists partners and not books, so only whether there are rows can be
      // compared.
      QCOMPARE(r.rows.isEmpty(), expected.isEmpty());
    }
  }

  void stockPerPublisher() {
    // 机械 takes books 1 and 3: 3 × 12.50 + 7 × 30 = 247.50 list and 148.50 net. Its price 21.25 is
    // the average over the two titles, not weighted by copies, and its discount is 148.50 / 247.50
    // = 0.6.
    const ReportResult r = run(analyGroupPubStatement(QString()));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"publish", "lib", "money_m", "money_s", "price", "discount"}),
             QString("机械/10/247.5/148.5/21.25/0.6;清华/5/50/25/10/0.5"));
  }

  void statisticsClasses_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("expected");  // class/lines/copies/list/net/margin
    // Margin is net minus the cost of the line: 600 - 500 = 100. The null cost of S4 counts as 0,
    // so its whole 60 is margin.
    QTest::newRow("批销 by quantity") << int(kSell) << "数量" << "计算机/1/100/1000/600/100;数学/1/3/60/60/60";
    // Takes wholesale, returns and retail together. For 计算机 that is 100 - 10 - 5 + 1 + 1 = 87
    // copies and 532.50 net; with costs of 500 - 50 - 25 = 425 the margin is 107.50.
    QTest::newRow("实际销售, every sales bill") << int(kSalesNet) << "统计分类"
                                         << "历史/1/1/30/30/30;数学/2/5/100/100/100;计算机/5/87/875/532.5/107.5";
    // Returns carry negative cost: -90 - (-75) = -15.
    QTest::newRow("批销退货 by quantity") << int(kSellReturn) << "数量" << "计算机/2/-15/-150/-90/-15";
    // A purchase earns nothing, so the margin is 0 and not the net amount, although the cost of
    // the bill is 0.
    QTest::newRow("进货: no margin") << int(kPurLoad) << "" << "计算机/1/10/125/62.5/0";
  }
  void statisticsClasses() {
    QFETCH(int, kind);
    QFETCH(QString, order);
    QFETCH(QString, expected);
    AnalyBusiFilter f;
    f.kind = kind;
    f.order = order;
    f.from = f.to = kDay;
    const ReportResult r = run(analyBusiStatement(f));
    QVERIFY(r.ok);
    QCOMPARE(rows(r, {"busi_class", "corder_no", "number", "money_dm", "money_ds", "liyun"}), expected);
  }

  void marginStaysHiddenWithoutItsRight() {
    AnalyBusiFilter f;
    f.kind = kSell;
    f.from = f.to = kDay;
    // The margin is withheld by the statement itself and comes back as null, while the net amounts
    // stay.
    f.hideMargin = true;
    QCOMPARE(rows(run(analyBusiStatement(f)), {"busi_class", "money_ds", "liyun"}), QString("数学/60/null;计算机/600/null"));
  }

  void everyAnalysisPrintsThroughItsTemplate() {
    // The templates are put in place before any window prints, and a negative result counts as
    // failure.
    QVERIFY(documents::InstallShippedTemplates(documents::templateFolder()) >= 0);
    int pages = 0;
    QStringList warnings;
    documents::setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      pages = e.pageCount();
      warnings = e.warnings();
      return platform::PrintResult::Printed;
    });
    for (const char* cls : {"TFAnalyOrder", "TFAnalyCust", "TFAnalyJXCCust", "TFAnalyZXBook", "TFAnalyINVCheck",
                            "TFAnalyINVLeak", "TFAnalyExch", "TFAnalyGroupPub", "TFAnalyBusiClass", "TFAnaMember"}) {
      std::unique_ptr<QWidget> w(CreateForm(QString::fromLatin1(cls)));
      auto* r = qobject_cast<TMDL_ReportFrm*>(w.get());
      QVERIFY2(r, cls);
      r->show();
      // Most of the windows share the date boxes of the common base class; the return rate window
      // has its own pair and is set separately below.
      if (auto* a = qobject_cast<TMDL_Analyse*>(r)) {
        a->dtBegin->setDate(kDay);
        a->dtEnd->setDate(kDay);
        // a window without sort orders shows no lone 排序方式 caption
        QVERIFY2(a->lblOrder->isVisible() == a->cbxOrder->isVisible(), cls);
      }
      if (auto* j = qobject_cast<TFAnalyJXCCust*>(r)) {
        j->dtBegin->setDate(kDay);
        j->dtEnd->setDate(kDay);
      }
      QVERIFY2(r->ToolBtnFindClick(), cls);
      // Reset for each window, so the page count of the one before cannot hide a print that never
      // reached the output.
      pages = 0;
      QVERIFY2(r->ToolBtnPrintClick(), cls);
      QVERIFY2(pages > 0, cls);
      QVERIFY2(warnings.isEmpty(), qPrintable(QString::fromLatin1(cls) + ": " + warnings.join(';')));
    }
    // The handler refers to locals of this function and has to be removed before they are gone.
    documents::setReportOutput(nullptr);
  }

  void memberStatistics() {
    AnalyMemberFilter f;
    f.from = f.to = kDay;
    // M1 has two retail bills: 40 and 12.50 list, 40 and 12.50 × 0.8 = 10 net. The bill without a
    // member and the member without a bill both stay out.
    QCOMPARE(rows(run(analyMemberStatement(f)), {"member_id", "corder_no", "number", "money_dm", "money_ds"}),
             QString("M1/2/3/52.5/50;M2/1/1/30/30"));
    f.order = "实洋";
    // M3 is of this kind too but bought nothing, so M2 is the only row left.
    f.memberKind = "银卡";
    QCOMPARE(rows(run(analyMemberStatement(f)), {"member_id"}), QString("M2"));
  }
};

QTEST_MAIN(TstAnalyses)
#include "tst_analyses.moc"
