// The sales documents around the sales bill, through the real windows: a
// customer order delivered in parts by conversions, two clerks delivering
// one order, renumbering and merging an order, the Excel export with its
// header and the print counter.
#include <QHeaderView>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QThread>
#include <QLineEdit>
#include <QSpinBox>
#include <QtConcurrent>
#include <QtTest>
#include <atomic>

#include "documents/BillLoader.h"
#include "documents/BillPrinting.h"
#include "documents/BillSaver.h"
#include "documents/PubBillHistory.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/Settings.h"
#include "platform/report/ReportDesigner.h"
#include "platform/spreadsheet/Spreadsheet.h"
#include "sales/OrderPickers.h"
#include "sales/PubSalOrderBookId.h"
#include "sales/SAL_OrderFrm.h"
#include "sales/SAL_RejectFrm.h"
#include "documents/OutBillConversion.h"
#include "purchasing/DistributionRules.h"
#include "purchasing/PreOrderAllotment.h"
#include "sales/SellRules.h"
#include "purchasing/PubPurOrderFF.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SalesForms.h"
#include "sales/SubscriptionRegister.h"
#include "tests/documents/BillFixture.h"
#include "tests/support/OtherDesk.h"
#include "tests/support/ZipEntry.h"

using namespace zandor;
using namespace zandor::documents;
using namespace zandor::sales;
using namespace zandor::test;

class TstSalesDocs : public BillTestBase {
  Q_OBJECT

  void login() {
    logInAdmin();
    AppState().StoreName = "书香书店";
    AppState().ShopPhone = "010-8888";
  }
  template <class W>
  std::unique_ptr<W> open() {
    login();
    auto w = std::make_unique<W>();
    w->show();
    return w;
  }
  // A saved customer order of C1: (book, quantity) per line.
  QString makeOrder(const QList<QPair<int, int>>& lines) {
    auto w = open<TSAL_OrderFrm>();
    startBill(*w, "C1");
    for (const auto& [book, qty] : lines) w->AddBookLine(book, qty);
    const bool saved = w->acSaveExecute();
    if (!saved) qWarning("order not saved: %s", qPrintable(ui_->texts.join('|')));
    return saved ? w->Document()->header().str("ORDER_NO") : QString();
  }
  int outqty(const QString& order, int book = 1) {
    return scalar("select max(outqty) from sal_orderdetail where order_no = ? and book_id = ?", {order, book}).toInt();
  }
  // The register of book 1 made and saved through its window (C1 ordered 5,
  // C2 nothing), C1's row allotted from a receipt, so the delivery dialog
  // lists it too.
  TFpubSal_orderBook_id* registerOfBook1() {
    if (makeOrder({{1, 5}}).isEmpty()) return nullptr;
    auto* w = new TFpubSal_orderBook_id;
    w->show();
    w->edtISBN->setText("9787111111111");
    w->btnQueryClick();
    w->acInsertOrderExecute();
    if (!w->btnSaveClick() || w->Rows.size() != 2 ||
        purchasing::allotRows({w->Rows[0].id}) != 1)
      return nullptr;
    w->btnQueryClick();  // the rows as stored, C1 allotted
    return w;
  }
  QString c1Row() {
    return scalar("select number2 || '/' || number3 || '/' || number4 from pub_salorder_bookid "
                  "where client_no = 'C1'").toString();
  }
  // The delivery dialog's change of 本期已订 and 本期增减 at a second
  // workstation, on its own connection in its own thread. With `holdFor` (a
  // backend pid) it keeps its transaction open until that backend waits
  // for it, so the two saves overlap for real.
  struct AllotmentDesk {
    std::atomic<int> pid{0};
    std::atomic<bool> holding{false};
    QFuture<bool> done;
    ~AllotmentDesk() { done.waitForFinished(); }  // a failed check returns early
    void start(const purchasing::AllottedRow& listed, long long n2, long long n3, int holdFor) {
      done = QtConcurrent::run([this, listed, n2, n3, holdFor] {
        bool ok = false;
        {
          QSqlDatabase db = QSqlDatabase::cloneDatabase(QStringLiteral("VavIdiz"), QStringLiteral("allotment"));
          if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("select pg_backend_pid()") && q.next()) pid = q.value(0).toInt();
            zandor::db::Transaction tx(db);
            purchasing::AllottedRow row = listed;
            ok = purchasing::updateOrdered(row, n2, n3, db);
            holding = true;
            if (ok && holdFor != 0) pollUntil([&] {
              q.prepare("select cardinality(pg_blocking_pids(?)) > 0");
              q.addBindValue(holdFor);
              return q.exec() && q.next() && q.value(0).toBool();
            });
            ok = ok && tx.commit();
          }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("allotment"));
        return ok;
      });
    }
    // True once the desk's backend waits for a lock the test holds.
    bool blocked(const TestDatabase& db) {
      pollUntil([&] { return pid != 0 || done.isFinished(); });
      bool blocked = false;
      pollUntil([&] {
        blocked = !done.isFinished() && db.scalar("select cardinality(pg_blocking_pids(?)) > 0", {pid.load()}).toBool();
        return blocked || done.isFinished();
      });
      return blocked;
    }
    // True once the desk holds its change, uncommitted.
    bool holds() {
      pollUntil([&] { return holding || done.isFinished(); });
      return holding;
    }
  };

  QString savedBill(TSAL_SellFrm& w) {
    const bool saved = w.acSaveExecute();
    return saved ? w.Document()->header().str("ORDER_NO") : QString();
  }

  // A new sales bill of C1 with its allotted row taken through 分发发货.
  std::unique_ptr<TSAL_SellFrm> billTakingC1sRow() {
    auto s = open<TSAL_SellFrm>();
    s->acInsert->trigger();
    setBillParty(*s, "C1");
    whenModal<TFpubPurorderFFsell>([&](TFpubPurorderFFsell* d) {
      d->btnAllClick();
      d->reject();
    });
    s->acFFSell->trigger();
    return s;
  }
  QString c1State() {
    return scalar("select flag_up || '/' || number4 || '/' || coalesce(sell_no, '-') || '/' || "
                  "coalesce(sell_qty::text, '-') || '/' || (ffdate is not null)::text from pub_salorder_bookid "
                  "where client_no = 'C1'").toString();
  }

 private Q_SLOTS:
  void initTestCase() {
    startSuite();
    registerSalesForms();
    SetupPrinting();
  }
  void init() {
    startCase();
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2, address, phone, contact) values "
                      "('C1', '书城', 1, 0, '北京路1号', '020-1234', '赵经理'), ('C2', '学校', 1, 0, '', '', '')"));
    QVERIFY(putInStock(*db_, 1, 50) && putInStock(*db_, 2, 50));
  }
  void cleanup() {
    setReportOutput(nullptr);
    endCase();
  }

  // Order 10 → a bill of 6 → 4 outstanding → a bill of the 4 → nothing
  // outstanding; deleting the second bill brings the 4 back.
  void orderDeliveredInParts() {
    const QString order = makeOrder({{1, 10}});
    QVERIFY(!order.isEmpty());
    auto w = open<TSAL_SellFrm>();
    QVERIFY(w->ConvertFrom(SourceKind::Order, order));
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 10);
    QCOMPARE(w->Document()->lineValue(0, "FSTR1").toString(), order);
    QCOMPARE(w->Document()->header().str("CLIENT_ID"), QString("C1"));
    QCOMPARE(w->Document()->header().str("PURNO"), order);
    QVERIFY(w->Document()->setLineValue(0, "NUMBER", 6));
    const QString first = savedBill(*w);
    QVERIFY2(!first.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(outqty(order), 6);

    QVERIFY(w->ConvertFrom(SourceKind::Order, order));
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 4);
    const QString second = savedBill(*w);
    QVERIFY(!second.isEmpty());
    QCOMPARE(outqty(order), 10);

    // nothing left to deliver: the Part's message and no new bill
    ui_->clear();
    QVERIFY(!w->ConvertFrom(SourceKind::Order, order));
    QCOMPARE(ui_->texts, QStringList{"订单号输入错误或此单已收货完毕"});
    QCOMPARE(w->BillState(), EditState::Browse);

    QVERIFY(db_->exec("delete from sal_selldetail where order_no = ?", {second}));
    QVERIFY(db_->exec("delete from sal_sellmaster where order_no = ?", {second}));
    QCOMPARE(outqty(order), 6);
    QVERIFY(w->ConvertFrom(SourceKind::Order, order));
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 4);
  }

  // One book ordered on two lines: each delivery counts on the line it came
  // from, so what is still owed stays right; merging the lines keeps the
  // deliveries with the merged line.
  void oneBookOnTwoOrderLines() {
    const QString order = makeOrder({{1, 10}, {1, 5}});
    QVERIFY(!order.isEmpty());
    auto delivered = [&] {
      return scalar("select string_agg(outqty::text, ',' order by seq_no) from sal_orderdetail where order_no = ?",
                    {order}).toString();
    };
    auto w = open<TSAL_SellFrm>();
    QVERIFY(w->ConvertFrom(SourceKind::Order, order));
    QCOMPARE(w->Document()->lineCount(), 2);
    QVERIFY(w->Document()->setLineValue(0, "NUMBER", 6));
    const QString first = savedBill(*w);
    QVERIFY2(!first.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(delivered(), QString("6,5"));
    // what is owed: 4 of the first line, through the conversion and the picker
    QVERIFY(w->ConvertFrom(SourceKind::Order, order));
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 4);
    w->asCancelDS->trigger();
    w.reset();
    std::unique_ptr<QWidget> form(CreateForm("TSAL_SellFrm"));
    auto* s = qobject_cast<TSAL_SellFrm*>(form.get());
    QVERIFY(s);
    startBill(*s, "C1");
    auto* picker = new TF_PubOrder_salFH;
    picker->show();
    QCOMPARE(picker->Qry->rowCount(), 1);
    QCOMPARE(picker->AddRows({0}), 1);
    picker->close();
    QCOMPARE(s->Document()->lineValue(0, "NUMBER").toInt(), 4);
    QVERIFY(!savedBill(*s).isEmpty());
    QCOMPARE(delivered(), QString("10,5"));
    // a delivery taken back goes back to its own line
    QVERIFY(db_->exec("delete from sal_selldetail where order_no = ?", {first}));
    QCOMPARE(delivered(), QString("4,0"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no, "
                      "store_no, fstr1, order_line) select 'X1', 1, 1, 5, 10, 1, 1, '01', order_no, self_addid "
                      "from sal_orderdetail where order_no = ? and seq_no = 2", {order}));
    QCOMPARE(delivered(), QString("4,5"));

    // merged: the one line holds both deliveries and keeps them afterwards
    auto o = open<TSAL_OrderFrm>();
    o->CurBillNo = order;
    o->OpenBill();
    o->acEdit->trigger();
    QCOMPARE(o->btnCalAllClick(), 1);
    QVERIFY(o->acSaveExecute());
    QCOMPARE(delivered(), QString("9"));
    QVERIFY(db_->exec("delete from sal_selldetail where order_no = 'X1'"));
    QCOMPARE(delivered(), QString("4"));
  }

  // Two clerks convert the same order before either saves: the second save
  // is refused and the order is delivered once.
  void twoClerksDeliverOnce() {
    const QString order = makeOrder({{1, 10}, {2, 3}});
    auto a = open<TSAL_SellFrm>();
    auto b = open<TSAL_SellFrm>();
    QVERIFY(a->ConvertFrom(SourceKind::Order, order));
    QVERIFY(b->ConvertFrom(SourceKind::Order, order));
    QVERIFY(!savedBill(*a).isEmpty());
    ui_->clear();
    QVERIFY(savedBill(*b).isEmpty());
    QVERIFY(ui_->texts.contains("收订单" + order + "的未发数不够，可能已由其他单据发货，不能保存！请重新查看收订单。"));
    QCOMPARE(b->BillState(), EditState::Insert);
    QCOMPARE(outqty(order, 1), 10);
    QCOMPARE(outqty(order, 2), 3);
    QCOMPARE(scalar("select count(*) from sal_sellmaster where purno = ?", {order}).toInt(), 1);
    QCOMPARE(scalar("select lib from inv_libup where book_id = 1").toInt(), 40);
  }

  // The subscription register's book box finds a book by a word inside
  // its title, and nothing by a word no title holds.
  void subscriptionBookByTitleWord() {
    QCOMPARE(findIssue("据库", {}, {}, {}, {}).bookId, 1LL);
    QVERIFY(!findIssue("据库之外", {}, {}, {}, {}).found());
  }

  // A receipt's supplier is not a client: the clerk chooses the client.
  void otherSources() {
    QVERIFY(db_->exec("insert into pur_loadmaster (order_no, client_id, ctype, order_date, store_no, store_no1) "
                      "values ('P1', 'S1', 'L', getdate(), '01', '0')"));
    QVERIFY(db_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no) "
                      "values ('P1', 1, 2, 7, 10, 0.55, 1, '01')"));
    auto w = open<TSAL_SellFrm>();
    ui_->clear();
    QVERIFY(w->ConvertFrom(SourceKind::Receipt, "P1"));
    QCOMPARE(ui_->texts, QStringList{"请更换客户!"});
    QCOMPARE(w->wwDBProvide->text(), QString());
    QVERIFY(w->Document()->header().str("CLIENT_ID").isEmpty());
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 7);
    QCOMPARE(Decimal::fromVariant(w->Document()->lineValue(0, "DISCOUNT")).toString(2), QString("0.55"));
    // the bill being entered must be saved or cancelled first
    ui_->clear();
    QVERIFY(!w->ConvertFrom(SourceKind::Receipt, "P1"));
    QCOMPARE(ui_->texts, QStringList{"请先将当前单据存盘或取消"});

    // a transfer goes to the retail client, its lines looked up in the
    // lowest warehouse
    QVERIFY(db_->exec("insert into inv_exchmaster (order_no, ctype, order_date) values ('T1', 'L', getdate())"));
    QVERIFY(db_->exec("insert into inv_exchdetail (order_no, seq_no, book_id, number, price, discount) "
                      "values ('T1', 1, 2, 3, 10, 0.7)"));
    auto t = open<TSAL_SellFrm>();
    AppState().CurBillLibNo = 5;
    ui_->clear();
    QVERIFY(t->ConvertFrom(SourceKind::Transfer, "T1"));
    QCOMPARE(ui_->texts, QStringList{"请留意是否要更换客户!"});
    QCOMPARE(AppState().CurBillLibNo, scalar("select min(lib_no) from bas_libinfo").toInt());
    QCOMPARE(t->Document()->header().str("CLIENT_ID"), QString("1"));
    QCOMPARE(t->Document()->lineValue(0, "NUMBER").toInt(), 3);
  }

  // Renumbering: a number in use is refused; otherwise the order, its lines
  // and the sales bills naming it follow, and its deliveries stay.
  void renumberOrder() {
    const QString order = makeOrder({{1, 10}});
    const QString other = makeOrder({{2, 1}});
    auto s = open<TSAL_SellFrm>();
    QVERIFY(s->ConvertFrom(SourceKind::Order, order));
    QVERIFY(s->Document()->setLineValue(0, "NUMBER", 6));
    QVERIFY(!savedBill(*s).isEmpty());

    auto w = open<TSAL_OrderFrm>();
    w->CurBillNo = order;
    w->OpenBill();
    ui_->clear();
    QVERIFY(!w->RenumberTo(other));
    QCOMPARE(ui_->texts, QStringList{"新单号已存在，请换一个单号!"});
    QVERIFY(!w->RenumberTo("  "));
    QCOMPARE(ui_->last(), QString("请输入新单号!"));
    QVERIFY(w->RenumberTo("客户单-2026-001"));
    QCOMPARE(ui_->last(), QString("更改完成!"));
    QCOMPARE(w->Document()->header().str("ORDER_NO"), QString("客户单-2026-001"));
    QCOMPARE(scalar("select count(*) from sal_ordermaster where order_no = ?", {order}).toInt(), 0);
    QCOMPARE(outqty("客户单-2026-001"), 6);
    QCOMPARE(scalar("select count(*) from sal_selldetail where fstr1 = '客户单-2026-001'").toInt(), 1);
    QCOMPARE(scalar("select count(*) from sal_sellmaster where purno = '客户单-2026-001'").toInt(), 1);
    QCOMPARE(scalar("select count(*) from sys_lognew where op_type = '更改订单号' and order_no = ?", {order}).toInt(), 1);
    // while the order is edited the command does nothing
    w->acEdit->trigger();
    QVERIFY(!w->RenumberTo("X"));
  }

  // 毛利润重算 sets the cost of every sales line while a clerk has a bill
  // open in the sales window: his change still saves (it was refused as
  // changed by someone else), the line he changed takes its cost anew and
  // the one he left keeps the recalculated cost.
  void costRecalculationWhileABillIsOpen() {
    auto w = open<TSAL_SellFrm>();
    w->acInsert->trigger();
    setBillParty(*w, "C1");
    for (int book : {1, 2}) {
      BillRecord l;
      l.setValue("BOOK_ID", book);
      l.setValue("NUMBER", 2);
      l.setValue("PRICE", "10");
      l.setValue("DISCOUNT", "1");
      w->Document()->appendLine(l);
    }
    const QString no = savedBill(*w);
    QVERIFY2(!no.isEmpty(), qPrintable(ui_->texts.join('|')));
    w->CurBillNo = no;
    w->OpenBill();
    w->acEdit->trigger();
    QVERIFY(db_->exec("update inv_libup set discount = 0.55 where book_id in (1, 2)"));
    QVERIFY(scalar("select zandor_recalc_sales_cost()").toInt() >= 2);
    QVERIFY(w->Document()->setLineValue(0, "NUMBER", 3));
    ui_->clear();
    QVERIFY2(w->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(scalar("select string_agg(book_id || '|' || number || '|' || cost, ' ' order by book_id) "
                    "from sal_selldetail where order_no = ?", {no}).toString(),
             QString("1|3|16.5000 2|2|11.0000"));
  }

  // Merging repeated lines sums their quantities into the last one.
  void mergeOrderLines() {
    const QString order = makeOrder({{1, 10}, {2, 2}, {1, 5}});
    auto w = open<TSAL_OrderFrm>();
    w->CurBillNo = order;
    w->OpenBill();
    ui_->clear();
    QCOMPARE(w->btnCalAllClick(), 0);
    QCOMPARE(ui_->texts, QStringList{"此功能需在编辑状态下操作！"});
    // what purchasing bought in for the merged lines stays with the order
    QVERIFY(db_->exec("update sal_orderdetail set inqty = seq_no * 2, purno = case seq_no when 1 then 'P-1' end "
                      "where order_no = ?", {order}));
    w->OpenBill();
    // a merge that is cancelled logs nothing
    w->acEdit->trigger();
    QCOMPARE(w->btnCalAllClick(), 1);
    w->asCancelDS->trigger();
    w->acEdit->trigger();
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select count(*) from temp_salorderdel").toInt(), 0);
    w->acEdit->trigger();
    ui_->clear();
    QCOMPARE(w->btnCalAllClick(), 1);
    QCOMPARE(ui_->texts, QStringList{"已合并1条相同明细，数量并入同一本书的最后一条，保存后生效。"});
    // nothing logged before the merged order is saved
    QCOMPARE(scalar("select count(*) from temp_salorderdel").toInt(), 0);
    QVERIFY(w->acSaveExecute());
    QCOMPARE(scalar("select count(*) from sal_orderdetail where order_no = ?", {order}).toInt(), 2);
    QCOMPARE(scalar("select number || '/' || inqty || '/' || purno from sal_orderdetail "
                    "where order_no = ? and book_id = 1", {order}).toString(),
             QString("15/8/P-1"));
    QCOMPARE(scalar("select seq_no || '/' || number from temp_salorderdel where op_name = '管理员'").toString(),
             QString("1/10"));
    // nothing left to merge: the clerk is told so
    w->acEdit->trigger();
    ui_->clear();
    QCOMPARE(w->btnCalAllClick(), 0);
    QCOMPARE(ui_->texts, QStringList{"没有相同的明细，不用合并。"});
  }

  // The Excel export read back: header block, captions, the line and footer.
  void excelExportWithHeader() {
    QVERIFY(db_->exec("update bas_bookinfo set publish_date = '2024-02-29 00:00:00' where book_id = 1"));
    auto w = open<TSAL_SellFrm>();
    startBill(*w, "C1");
    w->AddBookLine(1, 3);
    const QString no = savedBill(*w);
    QVERIFY(!no.isEmpty());
    ui_->clear();
    const QString path = w->acExportExcelHaveHeadExecute();
    QVERIFY2(!path.isEmpty(), qPrintable(ui_->texts.join('|')));
    QVERIFY(path.endsWith("/书城" + no + ".xlsx"));
    platform::SheetData sheet;
    QString error;
    QVERIFY2(platform::readWorkbookSheet(path, "Zandor输出", sheet, &error), qPrintable(error));
    QCOMPARE(sheet.cell(0, 5).toString(), QString("书香书店发书清单"));
    QCOMPARE(sheet.cell(1, 0).toString(), QString("对方单位：书城"));
    QCOMPARE(sheet.cell(2, 0).toString(), "发货单号：" + no);
    QCOMPARE(sheet.cell(4, 0).toString(), QString("客户地址：北京路1号"));
    QCOMPARE(sheet.cell(5, 6).toString(), QString("联系人：赵经理"));
    QCOMPARE(sheet.cell(7, 0).toString(), QString("序号"));
    QCOMPARE(sheet.cell(7, 22).toString(), QString("包装系数"));
    QCOMPARE(sheet.cell(8, 1).toString(), QString("9787111111111"));
    QCOMPARE(sheet.cell(8, 2).toString(), QString("数据库原理"));
    QCOMPARE(sheet.cell(8, 5).toString(), QString("3"));
    QCOMPARE(sheet.cell(8, 22).toString(), QString("10"));
    QCOMPARE(sheet.cell(10, 4).toString(), QString("单据查询电话:010-8888"));
    // the lines are number cells a SUM adds, the ISBN text, the date a date
    QCOMPARE(sheet.cell(8, 1).typeId(), QMetaType::QString);
    for (int c : {0, 3, 5, 6, 7, 8, 9, 11, 22})
      QVERIFY2(sheet.cell(8, c).typeId() == QMetaType::Double, qPrintable(sheet.cell(7, c).toString()));
    QCOMPARE(sheet.cell(8, 7), QVariant(scalar("select price * 3 from bas_bookinfo where book_id = 1").toDouble()));
    QCOMPARE(sheet.cell(8, 15), QVariant(QDate(2024, 2, 29)));
    QCOMPARE(sheet.cell(8, 15).typeId(), QMetaType::QDate);
    // every column as wide as its widest value, the ISBN's 13 digits included
    const QByteArray xml = zandor::test::zipEntry(path, "xl/worksheets/sheet1.xml");
    QRegularExpression isbnCol("<col min=\"2\" max=\"2\" width=\"([0-9.]+)\"");
    const auto m = isbnCol.match(QString::fromUtf8(xml));
    QVERIFY2(m.hasMatch() && m.captured(1).toDouble() >= 14, xml.left(1200).constData());
    const QByteArray styles = zandor::test::zipEntry(path, "xl/styles.xml");
    QVERIFY2(styles.contains("formatCode=\"0.00\"") && styles.contains("formatCode=\"yyyy-mm-dd\""),
             styles.constData());
  }

  // 单据格式3: the publication date has its column and the discount prints
  // as a percentage, as the form's note says.
  void form3PrintsPublicationDateAndPercent() {
    QVERIFY(db_->exec("update bas_bookinfo set publish_date = '2024-02-29' where book_id = 1"));
    auto w = open<TSAL_SellFrm>();
    startBill(*w, "C1");
    w->AddBookLine(1, 3);
    BillDocument* doc = w->Document();
    QVERIFY(doc->setLineValue(0, "DISCOUNT", "0.65"));
    QVERIFY(!savedBill(*w).isEmpty());
    const QString pdf = templateFolder() + "/../form3.pdf";
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      QString err;
      return e.exportPdf(pdf, &err) ? platform::PrintResult::Printed : platform::PrintResult::Failed;
    });
    QVERIFY(w->PrintWithTemplate("批销业务清单3"));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains("出版日期") && text.contains("2024-02-29"), qPrintable(text));
    QVERIFY2(text.contains("65%") && text.contains("折扣按百分比计"), qPrintable(text));
    QVERIFY2(!text.contains("0.65"), qPrintable(text));
  }

  // Each real print counts once; a cancelled preview counts nothing.
  void printCounter() {
    auto w = open<TSAL_SellFrm>();
    startBill(*w, "C1");
    w->AddBookLine(2, 1);
    const QString no = savedBill(*w);
    QVERIFY(!no.isEmpty());
    platform::PrintResult result = platform::PrintResult::Cancelled;
    QStringList printed;
    setReportOutput([&](platform::ReportEngine&, QWidget*) { return result; });
    w->acPrint->trigger();
    QCOMPARE(scalar("select coalesce(print_num, 0) from sal_sellmaster where order_no = ?", {no}).toInt(), 0);
    result = platform::PrintResult::Printed;
    w->acPrint->trigger();
    QVERIFY(w->PrintWithTemplate("批销业务清单1含尚欠"));
    QCOMPARE(scalar("select print_num from sal_sellmaster where order_no = ?", {no}).toInt(), 2);
    // every template of the menu is shipped
    for (const auto& [caption, name] : TSAL_SellFrm::PrintMenuTemplates())
      QVERIFY2(QFile::exists(templateFolder() + "/" + name + ".rmf"), qPrintable(name));
    // a total that no longer matches the lines prints nothing
    QVERIFY(db_->exec("update sal_sellmaster set money_s = money_s + 1 where order_no = ?", {no}));
    w->OpenBill();
    ui_->clear();
    QVERIFY(!w->PrintWithTemplate("批销业务清单2"));
    QCOMPARE(ui_->texts, QStringList{"系统检查系统实洋与合计数有误差，不能打印，可能保存时出现了异常操作!请点修改按钮，重新保存一下!"});
    QCOMPARE(scalar("select print_num from sal_sellmaster where order_no = ?", {no}).toInt(), 2);
  }

  // 打印&P on a workstation set to print every bill at once goes straight to
  // the printer, without the preview; otherwise through the preview. The
  // designer of the print menu opens the form printed last, and the menu
  // offers the line export.
  void mainPrintAtOnceAndDesigner() {
    auto w = open<TSAL_SellFrm>();
    startBill(*w, "C1");
    w->AddBookLine(2, 1);
    const QString no = savedBill(*w);
    QVERIFY(!no.isEmpty());
    QStringList shown;
    setReportOutput([&](platform::ReportEngine& e, QWidget*) {
      shown << "preview:" + e.reportTemplate().name;
      return platform::PrintResult::Printed;
    });
    setReportPrintAtOnce([&](platform::ReportEngine& e, QWidget*) {
      shown << "printer:" + e.reportTemplate().name;
      return platform::PrintResult::Printed;
    });
    settings::setSettingText(settings::PrtSell, "1");
    w->acPrint->trigger();
    settings::setSettingText(settings::PrtSell, "0");
    w->acPrint->trigger();
    setReportPrintAtOnce(nullptr);
    QCOMPARE(shown, QStringList({"printer:批销业务清单1", "preview:批销业务清单1"}));
    QCOMPARE(scalar("select print_num from sal_sellmaster where order_no = ?", {no}).toInt(), 2);

    const auto item = [&](const QString& caption) -> QAction* {
      for (QAction* a : w->PrintMenu->actions())
        if (a->text() == caption) return a;
      return nullptr;
    };
    const auto designerTitle = [&] {
      QAction* design = item("打印格式设计");
      if (!design) return QString("<no item>");
      design->trigger();
      const auto designers = w->findChildren<platform::ReportDesigner*>();
      const QString title = designers.isEmpty() ? QString("<none>") : designers.last()->windowTitle();
      for (auto* d : designers) delete d;
      return title;
    };
    QVERIFY2(designerTitle().endsWith("/批销业务清单1.rmf"), qPrintable(designerTitle()));
    item("单据格式3(有出版日期,折扣是百分比的)")->trigger();
    QVERIFY2(designerTitle().endsWith("/批销业务清单3.rmf"), qPrintable(designerTitle()));

    QAction* lines = item("单据明细导出到Excel");
    QVERIFY(lines);
    ui_->pushText(home_.filePath("明细.xlsx"));
    lines->trigger();
    QCOMPARE(ui_->last(), QString("导出成功！"));
    QVERIFY(QFile::exists(home_.filePath("明细.xlsx")));
  }

  // The delivery status window adds what an order still owes; "&A自动"
  // only rows whose stock covers it.
  void orderPickers() {
    const QString order = makeOrder({{1, 10}, {2, 5}});
    QVERIFY(db_->exec("update sal_orderdetail set outqty = 4 where order_no = ? and book_id = 1", {order}));
    QVERIFY(db_->exec("update inv_libup set lib = 3 where book_id = 2"));
    login();
    std::unique_ptr<QWidget> form(CreateForm("TSAL_SellFrm"));
    auto* w = qobject_cast<TSAL_SellFrm*>(form.get());
    QVERIFY(w);
    startBill(*w, "C1");
    auto* picker = new TF_PubOrder_salFH;
    picker->show();
    QCOMPARE(picker->Qry->rowCount(), 2);
    QCOMPARE(picker->btnSelAutoClick(), 1);
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 6);
    QCOMPARE(w->Document()->lineValue(0, "FSTR1").toString(), order);
    // all clients without a condition: refused
    picker->cbxAllClient->setChecked(true);
    ui_->clear();
    picker->btnFindClick();
    QCOMPARE(ui_->texts, QStringList{"选中所有单位后，至少要一个条件，因为数据量太大！"});
    picker->edtName->setText("算法");
    picker->btnFindClick();
    QCOMPARE(picker->Qry->rowCount(), 1);
    // &E输出excel: the listed rows, under the chosen name plus the client
    QPushButton* excel = nullptr;
    for (QPushButton* b : picker->findChildren<QPushButton*>())
      if (b->text() == "&E输出excel") excel = b;
    QVERIFY(excel);
    ui_->clear();
    ui_->pushText(home_.filePath("发货情况.xlsx"));
    QTest::mouseClick(excel, Qt::LeftButton);
    QCOMPARE(ui_->last(), QString("导出成功！"));
    const QString file = home_.filePath("发货情况C1" + picker->ClientName.trimmed() + ".xlsx");
    platform::SheetData data;
    QString err;
    QVERIFY2(platform::readWorkbookSheet(file, QString(), data, &err), qPrintable(err));
    platform::SheetTable sheet(data);
    QCOMPARE(sheet.rowCount(), 1);
    QCOMPARE(sheet.value(0, "收订单号").toString(), order);
    picker->close();

    // the close-out picker hands back the chosen order and quantity
    TF_puborder_logoffsal off;
    off.setProperty("BookId", 1);
    off.setProperty("ClientId", "C1");
    off.Load();
    QCOMPARE(off.edtName->text(), QString("数据库原理"));
    QCOMPARE(off.Qry->rowCount(), 1);
    off.edtQty->setText("2");
    off.btnOKClick();
    QCOMPARE(off.property("OrderNo").toString(), order);
    QCOMPARE(off.property("Qty").toInt(), 2);
  }

  // 发货情况 and typed entry decide the starting discount by one rule: a
  // client without a markup (0, what every client row holds) is not sold at
  // cost; with one, both give the cost discount plus the markup.
  void orderPickerDiscountFollowsTheEntryRule() {
    const QString order = makeOrder({{1, 10}});
    QVERIFY(db_->exec("update sal_orderdetail set discount = 0.8 where order_no = ?", {order}));
    QVERIFY(db_->exec("update bas_bookinfo set sell_discount = 0.7"));
    for (const auto& [markup, picked, typed] :
         QList<std::tuple<QString, QString, QString>>{{"0", "0.8", "0.7"}, {"0.05", "0.65", "0.65"}}) {
      QVERIFY(db_->exec("update bas_client set ffloat1 = ? where client_no = 'C1'", {markup}));
      login();
      std::unique_ptr<QWidget> form(CreateForm("TSAL_SellFrm"));
      auto* w = qobject_cast<TSAL_SellFrm*>(form.get());
      QVERIFY(w);
      w->show();
      startBill(*w, "C1");
      auto* picker = new TF_PubOrder_salFH;
      picker->show();
      picker->cbxAllClient->setChecked(false);  // as an earlier case may have left it
      picker->btnFindClick();
      QCOMPARE(picker->AddRows({0}), 1);
      picker->close();
      QVERIFY(w->AddBookLine(2, 1));  // (book 1 would offer its order)
      QCOMPARE(w->Document()->lineCount(), 2);
      QCOMPARE(Decimal::fromVariant(w->Document()->lineValue(0, "DISCOUNT")).toString(), picked);
      QCOMPARE(Decimal::fromVariant(w->Document()->lineValue(1, "DISCOUNT")).toString(), typed);
    }
  }

  // The register of one issue: ordered copies, a typed change, no second
  // register while rows are open, no row for the retail client; a
  // newspaper issue is added to the catalogue once.
  void subscriptionRegister() {
    const QString order = makeOrder({{1, 3}});
    QVERIFY(!order.isEmpty());
    auto* w = new TFpubSal_orderBook_id;
    w->show();
    w->edtISBN->setText("9787111111111");
    w->btnQueryClick();
    QCOMPARE(w->Issue.bookId, 1LL);
    // a second workstation makes the register of the same issue meanwhile
    auto* other = new TFpubSal_orderBook_id;
    other->show();
    other->edtISBN->setText("9787111111111");
    other->btnQueryClick();
    other->acInsertOrderExecute();
    QCOMPARE(other->Rows.size(), 2);
    w->acInsertOrderExecute();
    w->acInsertOrderExecute();  // pressed twice before 保存: made once
    QCOMPARE(w->Rows.size(), 2);  // C1 and C2, never "1"
    QCOMPARE(w->Rows[0].clientNo, QString("C1"));
    QCOMPARE(w->Rows[0].number2, 3LL);
    w->DBGridEh1->item(0, 4)->setText("-1");
    QVERIFY(w->btnSaveClick());
    QCOMPARE(scalar("select number2 || '/' || number3 || '/' || number4 || '/' || flag_up from pub_salorder_bookid "
                    "where client_no = 'C1'").toString(),
             QString("3/-1/2/0"));
    w->acInsertOrderExecute();
    QCOMPARE(w->Rows.size(), 2);
    QCOMPARE(scalar("select count(*) from pub_salorder_bookid").toInt(), 2);
    ui_->clear();
    QVERIFY(!other->btnSaveClick());
    QCOMPARE(ui_->texts, QStringList{"已产生记录表，请先关闭窗口，重新进入一下"});
    QCOMPARE(scalar("select count(*) from pub_salorder_bookid").toInt(), 2);
    other->close();
    w->close();

    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, goods_class, allowuse, store_no) "
                      "values (9, 'CN11-0001', '晚报', 1.5, '报纸总名', 1, '01')"));
    DM().ResyncBookIDCounter();
    auto* n = new TFpubSal_orderBook_id;
    n->show();
    n->cbxNewsPaper->setChecked(true);
    n->edtISBN->setText("CN11-0001");
    n->dtpArrive->setDate(QDate(2011, 3, 5));
    ui_->clear();
    ui_->pushButton(BtnNo);
    n->btnQueryClick();
    QVERIFY2(n->Issue.found(), qPrintable(ui_->texts.join("|")));
    QCOMPARE(n->Issue.title, QString("晚报20110305"));
    QCOMPARE(scalar("select goods_class || '/' || in_price::numeric(4,2)::text from bas_bookinfo "
                    "where book_name = '晚报20110305'").toString(), QString("报纸/0.65"));
    ui_->pushButton(BtnNo);
    n->btnQueryClick();
    QCOMPARE(scalar("select count(*) from bas_bookinfo where book_name = '晚报20110305'").toInt(), 1);
    n->edtISBN->setText("X");
    ui_->clear();
    n->btnQueryClick();
    QCOMPARE(ui_->texts, QStringList{"请先增加报纸资料!"});
    n->close();
  }

  // The register's navigator: a row added by hand for a client typed in its
  // first cell, a change typed and posted, a cancelled empty row gone.
  void subscriptionRegisterNavigator() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to this view")));
    QVERIFY(!makeOrder({{1, 3}}).isEmpty());
    auto* w = new TFpubSal_orderBook_id;
    w->show();
    w->edtISBN->setText("9787111111111");
    w->btnQueryClick();
    w->acInsertOrderExecute();
    QVERIFY(w->btnSaveClick());
    QTableWidget* g = w->DBGridEh1;
    QCOMPARE(g->rowCount(), 2);
    QCOMPARE(g->item(1, 0)->text(), QString("C2"));
    g->item(1, 4)->setText("5");
    QVERIFY(w->btnSaveClick());
    QCOMPARE(scalar("select string_agg(client_no || ':' || number4, ',' order by client_no) "
                    "from pub_salorder_bookid").toString(),
             QString("C1:3,C2:5"));

    // a click on a column head sorts the rows; what is typed stays with its
    // client, and the rows shown again after a save keep their order
    QVERIFY(g->isSortingEnabled());
    g->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    QCOMPARE(g->item(0, 0)->text() + g->item(1, 0)->text(), QString("C2C1"));
    g->item(1, 4)->setText("6");
    QVERIFY(w->btnSaveClick());
    QCOMPARE(scalar("select string_agg(client_no || ':' || number4, ',' order by client_no) "
                    "from pub_salorder_bookid").toString(),
             QString("C1:9,C2:5"));
    QCOMPARE(g->item(0, 0)->text() + g->item(0, 1)->text() + g->item(1, 0)->text() + g->item(1, 1)->text(),
             QString("C2学校C1书城"));
    g->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    g->item(0, 4)->setText("0");
    QVERIFY(w->btnSaveClick());

    // a client added since the register was made gets its row by hand
    QVERIFY(db_->exec("insert into bas_client (client_no, name, address, allowuse, ffloat4) "
                      "values ('C3', '图书馆', '新街口', 1, 1250)"));
    w->InsertRow();
    QCOMPARE(g->rowCount(), 3);
    w->CancelRow();  // nothing typed: the row goes again
    QCOMPARE(g->rowCount(), 2);
    w->InsertRow();
    const int typed = g->currentRow();
    QVERIFY(g->item(typed, 0)->flags() & Qt::ItemIsEditable);
    // the client code typed into the editor the insert opened, and posted
    const auto typeClient = [&](const QString& code) {
      auto* box = qobject_cast<QLineEdit*>(g->indexWidget(g->currentIndex()));
      QVERIFY(box);
      box->setText(code);
      w->PostRow();
    };
    ui_->clear();
    typeClient("c9");
    QCOMPARE(ui_->texts, QStringList{"--无此客户代码--"});
    QCOMPARE(g->item(typed, 0)->text(), QString());
    g->setCurrentCell(typed, 0);
    w->EditRow();
    typeClient("c3");
    int c3 = -1;
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0)->text() == "C3") c3 = r;
    QVERIFY(c3 >= 0);
    QCOMPARE(g->item(c3, 1)->text(), QString("图书馆"));
    QVERIFY(!(g->item(c3, 0)->flags() & Qt::ItemIsEditable));
    // 修改 opens the change of the current row; 确认 takes what was typed
    g->setCurrentCell(c3, 0);
    w->EditRow();
    QCOMPARE(g->currentColumn(), 4);
    auto* editor = qobject_cast<QSpinBox*>(g->indexWidget(g->currentIndex()));
    QVERIFY(editor);
    editor->setValue(4);
    w->PostRow();
    QVERIFY(!g->indexWidget(g->currentIndex()));  // the editor is closed
    QVERIFY(w->btnSaveClick());
    QCOMPARE(scalar("select string_agg(client_no || ':' || client_name || ':' || number4 || ':' || shangqian::float8, ',' "
                    "order by client_no) from pub_salorder_bookid").toString(),
             QString("C1:书城:3:0,C2:学校:5:0,C3:图书馆:4:1250"));
    w->close();
  }

  // The register and the delivery dialog change one row from two
  // workstations whose saves overlap: each moves only the figure its clerk
  // typed, so 本期应发 ends at 6 − 1 in either order; a figure both typed is
  // refused to the second, which keeps what its clerk typed.
  void registerAndAllotmentOnOneRow_data() {
    QTest::addColumn<bool>("registerFirst");
    QTest::addColumn<int>("allotted2");
    QTest::addColumn<int>("allotted3");
    QTest::addColumn<bool>("registerSaved");
    QTest::addColumn<QString>("row");
    QTest::newRow("ordered 5 → 6 at the allotment, then the register's −1") << false << 6 << 0 << true << "6/-1/5";
    QTest::newRow("the register's −1, then ordered 5 → 6 at the allotment") << true << 6 << 0 << true << "6/-1/5";
    QTest::newRow("both type the change: the register is refused") << false << 5 << 2 << false << "5/2/7";
  }
  void registerAndAllotmentOnOneRow() {
    QFETCH(bool, registerFirst);
    QFETCH(int, allotted2);
    QFETCH(int, allotted3);
    QFETCH(bool, registerSaved);
    QFETCH(QString, row);
    TFpubSal_orderBook_id* w = registerOfBook1();
    QVERIFY(w);
    const QList<purchasing::AllottedRow> listed = purchasing::allottedRows("C1");
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].number2, 5LL);
    w->DBGridEh1->item(0, 4)->setText("-1");  // C1's 本期增减
    const int mainPid = scalar("select pg_backend_pid()").toInt();
    AllotmentDesk desk;
    ui_->clear();
    if (registerFirst) {
      zandor::db::Transaction held;
      QVERIFY(w->btnSaveClick());
      desk.start(listed[0], allotted2, allotted3, 0);
      QVERIFY(desk.blocked(*db_));
      QVERIFY(held.commit());
    } else {
      desk.start(listed[0], allotted2, allotted3, mainPid);
      QVERIFY(desk.holds());
      QCOMPARE(w->btnSaveClick(), registerSaved);
    }
    QVERIFY(desk.done.result());
    QCOMPARE(c1Row(), row);
    if (registerSaved) {
      QCOMPARE(ui_->texts, QStringList());
    } else {
      QCOMPARE(ui_->texts, QStringList{BillSaver::kChangedMeanwhile});
      QCOMPARE(w->DBGridEh1->item(0, 4)->text(), QString("-1"));  // what was typed stays
    }
    w->close();
  }

  // The delivery dialog through its grid while the register saves the same
  // row: what the register typed stays and shows in the dialog; a change
  // the register typed too is refused, and the dialog lists the row again.
  void deliveryDialogAndRegister() {
    TFpubSal_orderBook_id* w = registerOfBook1();
    QVERIFY(w);
    TFpubPurorderFFsell d("C1", [](const purchasing::AllottedRow&) { return true; });
    d.show();
    QStandardItemModel* m = d.Rows();
    QCOMPARE(m->rowCount(), 1);
    const auto shown = [&] {
      return m->item(0, 3)->text() + "/" + m->item(0, 4)->text() + "/" + m->item(0, 5)->text();
    };
    QCOMPARE(shown(), QString("5/0/5"));
    w->DBGridEh1->item(0, 4)->setText("-1");
    QVERIFY(w->btnSaveClick());
    ui_->clear();
    m->item(0, 3)->setText("6");  // 本期已订 typed in the dialog
    QCOMPARE(c1Row(), QString("6/-1/5"));
    QCOMPARE(shown(), QString("6/-1/5"));
    w->DBGridEh1->item(0, 4)->setText("-2");
    QVERIFY(w->btnSaveClick());
    m->item(0, 4)->setText("3");  // the same figure, typed over what the dialog showed
    QCoreApplication::processEvents();
    QCOMPARE(ui_->texts, QStringList{BillSaver::kChangedMeanwhile});
    QCOMPARE(c1Row(), QString("6/-2/4"));
    QCOMPARE(shown(), QString("6/-2/4"));
    w->close();
  }

  // A sales bill delivers an allotted row as it stands at the save: the
  // delivery dialog at another workstation changes its 本期增减 after the
  // bill took it and commits while the bill's save waits for the row. The
  // bill is refused with the row named and its figure now, and shows it on
  // the line; the row stays open, and saved again the bill delivers it as
  // it stands.
  void allottedRowChangedBeforeTheBillSaves_data() {
    QTest::addColumn<int>("change");
    QTest::newRow("本期增减 -1") << -1;
    QTest::newRow("本期增减 +1") << 1;
  }
  void allottedRowChangedBeforeTheBillSaves() {
    QFETCH(int, change);
    TFpubSal_orderBook_id* r = registerOfBook1();
    QVERIFY(r);
    r->close();
    const QList<purchasing::AllottedRow> listed = purchasing::allottedRows("C1");
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].number4, 5LL);
    auto s = billTakingC1sRow();
    QCOMPARE(s->Document()->lineCount(), 1);
    QCOMPARE(s->Document()->lineValue(0, "NUMBER").toInt(), 5);
    AllotmentDesk desk;
    desk.start(listed[0], listed[0].number2, listed[0].number3 + change, scalar("select pg_backend_pid()").toInt());
    QVERIFY(desk.holds());
    ui_->clear();
    QVERIFY(!s->acSaveExecute());
    QVERIFY(desk.done.result());
    const int now = 5 + change;
    QCOMPARE(ui_->texts, (QStringList{QString("期刊预订记录已变动：客户C1《数据库原理》(书号1)本期应发由5改为%1，不能保存！"
                                              "明细已改为现在的数量，请核对后重新保存。").arg(now),
                                      "数据回滚！"}));
    QCOMPARE(scalar("select flag_up || '/' || number4 from pub_salorder_bookid where client_no = 'C1'").toString(),
             QString("1/%1").arg(now));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(s->Document()->lineValue(0, "NUMBER").toInt(), now);
    ui_->clear();
    const QString no = savedBill(*s);
    QVERIFY(!no.isEmpty());
    QCOMPARE(scalar("select sum(number) from sal_selldetail where order_no = ?", {no}).toInt(), now);
    QCOMPARE(scalar("select flag_up from pub_salorder_bookid where client_no = 'C1'").toString(), QString("4"));
  }

  // A row delivered by a sales bill while the register is open is neither
  // changed nor deleted by it, nor by the delivery dialog listed before.
  void deliveredMeanwhileIsRefused() {
    TFpubSal_orderBook_id* w = registerOfBook1();
    QVERIFY(w);
    const QList<purchasing::AllottedRow> listed = purchasing::allottedRows("C1");
    QCOMPARE(listed.size(), 1);
    w->DBGridEh1->item(1, 4)->setText("2");  // C2
    w->DBGridEh1->setCurrentCell(0, 0);
    w->DeleteRow();  // C1
    // the sales bill of C1 takes the allotted row and delivers it meanwhile
    {
      auto s = billTakingC1sRow();
      QCOMPARE(s->Document()->lineCount(), 1);
      QVERIFY(!savedBill(*s).isEmpty());
    }
    QCOMPARE(scalar("select flag_up from pub_salorder_bookid where client_no = 'C1'").toString(), QString("4"));
    const QString before = db_->rows("select client_no, number2, number3, number4, flag_up from pub_salorder_bookid "
                                     "order by client_no");
    ui_->clear();
    QVERIFY(!w->btnSaveClick());
    purchasing::AllottedRow row = listed[0];
    QVERIFY(!purchasing::updateOrdered(row, 7, 0));
    const QString named = "客户C1《数据库原理》(书号1)的期刊预订记录已由销售单" +
                          scalar("select sell_no from pub_salorder_bookid where client_no = 'C1'").toString() +
                          "发货，不能修改或删除！请重新查询。";
    QCOMPARE(ui_->texts, QStringList({named, named}));
    // one transaction: C2's change went with the refused delete
    QCOMPARE(db_->rows("select client_no, number2, number3, number4, flag_up from pub_salorder_bookid "
                       "order by client_no"),
             before);
    w->close();
  }

  // An allotted row is delivered whole: a bill whose line of the row's book
  // was typed over after the row was taken is refused with the row named and
  // the row stays allotted; the quantity typed back, the bill delivers it
  // and names itself on the row.
  void allottedLineTypedOverIsRefused_data() {
    QTest::addColumn<int>("typed");
    QTest::newRow("fewer copies") << 3;
    QTest::newRow("more copies") << 6;
  }
  void allottedLineTypedOverIsRefused() {
    QFETCH(int, typed);
    TFpubSal_orderBook_id* r = registerOfBook1();
    QVERIFY(r);
    r->close();
    auto s = billTakingC1sRow();
    QCOMPARE(s->Document()->lineCount(), 1);
    QVERIFY(s->Document()->setLineValue(0, "NUMBER", typed));
    ui_->clear();
    QVERIFY(!s->acSaveExecute());
    QCOMPARE(ui_->texts, (QStringList{QString("客户C1《数据库原理》(书号1)的期刊预订记录本期应发5，本单发%1，数量不符，"
                                              "不能保存！请将明细数量改为5，或删除该明细。").arg(typed),
                                      "数据回滚！"}));
    QCOMPARE(c1State(), QString("1/5/-/-/false"));
    QCOMPARE(scalar("select count(*) from sal_sellmaster").toInt(), 0);
    QCOMPARE(s->Document()->lineValue(0, "NUMBER").toInt(), typed);  // what was typed stays
    QVERIFY(s->Document()->setLineValue(0, "NUMBER", 5));
    const QString no = savedBill(*s);
    QVERIFY2(!no.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(c1State(), QString("4/5/%1/5/true").arg(no));
  }

  // What takes a delivering bill's copies off gives its row back as it was
  // before (allotted, or open when 自动插入收订明细 took it), in the same
  // transaction: a line lowered or deleted in the window, the bill's lines
  // deleted by the exchange or a file. A line raised keeps it delivered.
  void deliveredRowGoesBackWithItsCopies_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fromOpen");
    QTest::addColumn<QString>("state");
    QTest::newRow("line lowered") << "lower" << false << "1/5/-/-/false";
    QTest::newRow("line deleted") << "delete" << false << "1/5/-/-/false";
    QTest::newRow("bill's lines deleted, taken open") << "bill" << true << "0/5/-/-/false";
    QTest::newRow("line raised") << "raise" << false << "4/5/%1/5/true";
  }
  void deliveredRowGoesBackWithItsCopies() {
    QFETCH(QString, change);
    QFETCH(bool, fromOpen);
    QFETCH(QString, state);
    TFpubSal_orderBook_id* r = registerOfBook1();
    QVERIFY(r);
    r->close();
    std::unique_ptr<TSAL_SellFrm> s;
    if (fromOpen) {
      QVERIFY(db_->exec("update pub_salorder_bookid set flag_up = '0' where client_no = 'C1'"));
      s = open<TSAL_SellFrm>();
      s->acInsert->trigger();
      setBillParty(*s, "C1");
      s->acAutoinsertdetailExecute();
    } else {
      s = billTakingC1sRow();
    }
    QCOMPARE(s->Document()->lineCount(), 1);
    QVERIFY(s->AddBookLine(2, 1));  // a bill keeps a line when the row's goes
    const QString no = savedBill(*s);
    QVERIFY2(!no.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(c1State(), QString("4/5/%1/5/true").arg(no));
    ui_->clear();
    if (change == "bill") {
      QVERIFY(db_->exec("delete from sal_selldetail where order_no = ?", {no}));
      QVERIFY(db_->exec("delete from sal_sellmaster where order_no = ?", {no}));
    } else {
      s->acEdit->trigger();
      QVERIFY(s->Document()->isEditing());
      const int line = s->Document()->lineOfBook(1);
      if (change == "delete") s->Document()->removeLine(line);
      else QVERIFY(s->Document()->setLineValue(line, "NUMBER", change == "lower" ? 3 : 6));
      QVERIFY2(s->acSaveExecute(), qPrintable(ui_->texts.join('|')));
    }
    QCOMPARE(c1State(), state.contains("%1") ? state.arg(no) : state);
    if (state.startsWith('1')) QCOMPARE(purchasing::allottedRows("C1").size(), 1);
  }

  // A bill's change and the register's change of the row it delivered, at
  // two workstations whose transactions overlap: the later save sees what
  // the earlier did. The bill lowered first gives the row back, and the
  // register, which read it delivered, is refused with the row named; the
  // register first changes the row, and the bill then gives it back with
  // the register's figures.
  void billChangeAndRegisterOnADeliveredRow_data() {
    QTest::addColumn<bool>("registerFirst");
    QTest::newRow("the bill lowered first") << false;
    QTest::newRow("the register first") << true;
  }
  void billChangeAndRegisterOnADeliveredRow() {
    QFETCH(bool, registerFirst);
    TFpubSal_orderBook_id* w = registerOfBook1();
    QVERIFY(w);
    auto s = billTakingC1sRow();
    const QString no = savedBill(*s);
    QVERIFY(!no.isEmpty());
    w->btnQueryClick();  // the register shows the row delivered
    QCOMPARE(w->Rows[0].flagUp, QString("4"));
    w->DBGridEh1->item(0, 4)->setText("-1");  // C1's 本期增减
    const BillContext ctx = testContext();
    const auto lowerTheBill = [no, ctx](QSqlDatabase c) {
      BillDocument doc(5);
      doc.setStoredLineFields(TSAL_SellFrm::LineFields());
      BillLoader loader(doc, ctx, c);
      if (!loader.open(no)) return false;
      doc.beginModify(loader.maxSeqNo(no));
      return doc.setLineValue(0, QStringLiteral("NUMBER"), 3) && BillSaver(doc, ctx, c).save();
    };
    OtherDesk desk;
    ui_->clear();
    if (registerFirst) {
      zandor::db::Transaction held;
      QVERIFY(w->btnSaveClick());
      desk.start(QStringLiteral("VavIdiz"), 0, lowerTheBill);
      // the bill's save waits for the row the register holds
      pollUntil([&] {
        return scalar("select count(*) from pg_stat_activity where datname = current_database() "
                      "and wait_event_type = 'Lock'").toInt() > 0;
      });
      QVERIFY(held.commit());
      QVERIFY(desk.finish());
      QCOMPARE(ui_->texts, QStringList());
      QCOMPARE(c1State(), QString("1/4/-/-/false"));
    } else {
      desk.start(QStringLiteral("VavIdiz"), scalar("select pg_backend_pid()").toInt(), lowerTheBill);
      desk.waitHolding();
      QVERIFY(!w->btnSaveClick());
      QVERIFY(desk.finish());
      QCOMPARE(ui_->texts, QStringList{"客户C1《数据库原理》(书号1)的期刊预订记录的销售单已删除或改小，已退回未发货，"
                                       "不能保存！请重新查询。"});
      QCOMPARE(c1State(), QString("1/5/-/-/false"));
      QCOMPARE(w->DBGridEh1->item(0, 4)->text(), QString("-1"));  // what was typed stays
    }
    QCOMPARE(scalar("select sum(number) from sal_selldetail where order_no = ?", {no}).toInt(), 3);
    w->close();
  }

  // A delivered row follows the copies it sent, by the roads beside the
  // bill's own lines: the bill made an outbound bill and converted back
  // under a new number, or its line merged into another outbound bill of the
  // client, keeps the row delivered by the bill that now sends it (deleting
  // that bill's lines then gives the row back); the bill given to another
  // client gives it back; a new bill whose client was changed after it took
  // the row is refused, the row staying allotted.
  void deliveredRowFollowsItsCopies_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("converted to outbound and back") << "convert";
    QTest::newRow("merged into another outbound bill") << "merge";
    QTest::newRow("bill given to another client") << "client";
    QTest::newRow("client changed before the first save") << "new client";
  }
  void deliveredRowFollowsItsCopies() {
    QFETCH(QString, road);
    TFpubSal_orderBook_id* r = registerOfBook1();
    QVERIFY(r);
    r->close();
    auto s = billTakingC1sRow();
    QCOMPARE(s->Document()->lineCount(), 1);
    if (road == "new client") {
      setBillParty(*s, "C2");
      QCOMPARE(s->Document()->header().str("CLIENT_ID"), QString("C2"));
      ui_->clear();
      QVERIFY(!s->acSaveExecute());
      QCOMPARE(ui_->texts, (QStringList{"客户C1《数据库原理》(书号1)的期刊预订记录不是本单客户C2的，不能保存！"
                                        "请删除该明细，或将客户改回C1。",
                                        "数据回滚！"}));
      QCOMPARE(c1State(), QString("1/5/-/-/false"));
      return;
    }
    QVERIFY(s->AddBookLine(2, 1));
    const QString no = savedBill(*s);
    QVERIFY2(!no.isEmpty(), qPrintable(ui_->texts.join('|')));
    QCOMPARE(c1State(), QString("4/5/%1/5/true").arg(no));
    QString now = no;
    if (road == "client") {
      s->acEdit->trigger();
      QVERIFY(s->Document()->isEditing());
      setBillParty(*s, "C2");
      QVERIFY2(s->acSaveExecute(), qPrintable(ui_->texts.join('|')));
      QCOMPARE(scalar("select client_id from sal_sellmaster where order_no = ?", {no}).toString(), QString("C2"));
      QCOMPARE(c1State(), QString("1/5/-/-/false"));
      QCOMPARE(purchasing::allottedRows("C1").size(), 1);
      return;
    }
    s.reset();
    QVERIFY(ConvertSaleToOutBill(no, "管理员"));
    if (road == "convert") {
      now = ConvertOutBillToSale(no, testContext());
      QVERIFY(!now.isEmpty() && now != no);
    } else {
      auto t = open<TSAL_SellFrm>();
      startBill(*t, "C1");
      QVERIFY(t->AddBookLine(2, 2));
      now = savedBill(*t);
      QVERIFY(!now.isEmpty());
      t.reset();
      QVERIFY(ConvertSaleToOutBill(now, "管理员"));
      bool ok = false;
      const int seq = scalar("select seq_no from sal_selldetail where order_no = ? and book_id = 1", {no}).toInt();
      QCOMPARE(purchasing::mergeOutBills(now, {{no, seq}}, "管理员", &ok), QString("合并完成!"));
      QVERIFY(ok);
    }
    QCOMPARE(scalar("select sum(number) from sal_selldetail where order_no = ? and book_id = 1", {now}).toInt(), 5);
    QCOMPARE(c1State(), QString("4/5/%1/5/true").arg(now));
    // the row is the new bill's to give back
    QVERIFY(db_->exec("delete from sal_selldetail where order_no = ? and book_id = 1", {now}));
    QCOMPARE(c1State(), QString("1/5/-/-/false"));
  }

  // 取消 takes back a typed 本期增减 after its cell editor has closed (Tab
  // on to the next cell); once the clerk moves to another row it is posted.
  void subscriptionRegisterCancel() {
    TFpubSal_orderBook_id* w = registerOfBook1();
    QVERIFY(w);
    QTableWidget* g = w->DBGridEh1;
    g->setFocus();
    const auto type = [&](int row, int value, Qt::Key leave) {
      g->setCurrentCell(row, 4);
      w->EditRow();
      auto* editor = qobject_cast<QSpinBox*>(g->indexWidget(g->currentIndex()));
      QVERIFY(editor);
      editor->setValue(value);
      QTest::keyClick(editor, leave);
      QCoreApplication::processEvents();
    };
    type(0, 7, Qt::Key_Tab);
    QCOMPARE(g->currentRow(), 0);
    QCOMPARE(g->item(0, 5)->text(), QString("12"));  // taken into the row
    w->CancelRow();
    QCOMPARE(g->item(0, 4)->text() + "/" + g->item(0, 5)->text(), QString("0/5"));
    QCOMPARE(w->Rows[0].number3, 0LL);
    // typed, then Enter on to the next row: posted, 取消 there leaves it
    type(0, 3, Qt::Key_Return);
    QCOMPARE(g->currentRow(), 1);
    w->CancelRow();
    QCOMPARE(g->item(0, 4)->text(), QString("3"));
    QVERIFY(w->btnSaveClick());
    QCOMPARE(c1Row(), QString("5/3/8"));
    w->close();
  }

  // Leaving the register (关闭, Esc, the close box) with a typed 本期增减
  // asks "是否保存数据？": Cancel stays with the typing (a figure still in
  // its cell editor counts), No drops it, Yes stores it; with nothing typed
  // since the last save or query it closes without a question.
  void subscriptionRegisterAsksBeforeClosing() {
    QPointer<TFpubSal_orderBook_id> w = registerOfBook1();
    QVERIFY(w);
    const auto closeButton = [](TFpubSal_orderBook_id* r) {
      for (auto* b : r->findChildren<QPushButton*>())
        if (b->text() == "&C关闭") return b;
      return static_cast<QPushButton*>(nullptr);
    };
    const auto gone = [](const QPointer<TFpubSal_orderBook_id>& r) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return r.isNull();
    };
    const auto reopened = [] {
      QPointer<TFpubSal_orderBook_id> r = new TFpubSal_orderBook_id;
      r->show();
      r->edtISBN->setText("9787111111111");
      r->btnQueryClick();
      return r;
    };
    QTableWidget* g = w->DBGridEh1;
    g->setFocus();
    g->setCurrentCell(0, 4);
    w->EditRow();
    auto* editor = qobject_cast<QSpinBox*>(g->indexWidget(g->currentIndex()));
    QVERIFY(editor);
    editor->setValue(-1);  // C1's 本期增减, the editor still open
    ui_->clear();
    ui_->pushButton(BtnCancel);
    closeButton(w)->click();
    QCOMPARE(ui_->texts, QStringList{"是否保存数据？"});
    QVERIFY(w && w->isVisible());
    QCOMPARE(g->item(0, 4)->text(), QString("-1"));
    QCOMPARE(c1Row(), QString("5/0/5"));
    ui_->pushButton(BtnNo);
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(gone(w));
    QCOMPARE(c1Row(), QString("5/0/5"));

    // nothing typed: no question
    w = reopened();
    ui_->clear();
    QVERIFY(w->close());
    QCOMPARE(ui_->texts, QStringList());
    QVERIFY(gone(w));

    w = reopened();
    w->DBGridEh1->item(0, 4)->setText("-2");
    ui_->pushButton(BtnYes);
    QVERIFY(w->close());
    QCOMPARE(ui_->texts, QStringList{"是否保存数据？"});
    QVERIFY(gone(w));
    QCOMPARE(c1Row(), QString("5/-2/3"));
  }

  // Working the register's grid: every labelled column shown, Enter (also
  // after typing a change) moves down, the 经销模式 box sets the current
  // row's mode, a deleted row goes at the next save, and 历史查询 shows the
  // issue's sales to every client.
  void subscriptionRegisterGrid() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to this view")));
    QVERIFY(!makeOrder({{1, 3}}).isEmpty());
    QVERIFY(db_->exec("insert into bas_client (client_no, name, allowuse, ffloat2) values ('C3', '图书馆', 1, 0)"));
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) values "
                      "('X1', 'L', 'C2', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, fint4, book_id, number, price, discount, lib_no, "
                      "store_no) values ('X1', 1, 1, 1, 2, 12.5, 0.7, 1, '01')"));
    auto* w = new TFpubSal_orderBook_id;
    w->show();
    w->edtISBN->setText("9787111111111");
    w->btnQueryClick();
    w->acInsertOrderExecute();
    QVERIFY(w->btnSaveClick());
    QTableWidget* g = w->DBGridEh1;
    QCOMPARE(g->rowCount(), 3);
    QStringList heads;
    for (int c = 0; c < g->columnCount(); ++c) heads << g->horizontalHeaderItem(c)->text();
    for (const char* label : {"内码", "书名", "上期订数", "本期已订", "本期增减", "本期应发", "书号", "客户编码",
                              "客户名称", "客户地址", "尚欠", "价格", "折扣", "代销包销方式", "已配标记", "简拼",
                              "商品类别"})
      QVERIFY2(heads.contains(QString::fromUtf8(label)), label);
    const auto cell = [&](int r, const char* head) { return g->item(r, heads.indexOf(QString::fromUtf8(head)))->text(); };
    QCOMPARE(cell(0, "内码") + "/" + cell(0, "书名") + "/" + cell(0, "书号") + "/" + cell(0, "折扣"),
             QString("1/数据库原理/9787111111111/1.00"));

    g->setFocus();
    g->setCurrentCell(0, heads.indexOf("本期增减"));
    w->cbxMode->setCurrentText("包销");
    QTest::keyClick(g, Qt::Key_Return);
    QCOMPARE(g->currentRow(), 1);
    QCOMPARE(w->cbxMode->currentText(), QString());  // the second row has none yet
    // typing a change and Enter: taken, and on to the next row
    g->editItem(g->currentItem());
    QLineEdit* editor = g->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "2");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(g->currentRow(), 2);
    QCOMPARE(cell(1, "本期应发"), QString("2"));
    w->DeleteRow();
    QCOMPARE(g->rowCount(), 2);
    QCOMPARE(scalar("select count(*) from pub_salorder_bookid").toInt(), 3);  // until saved
    QVERIFY(w->btnSaveClick());
    QCOMPARE(scalar("select string_agg(client_no || ':' || coalesce(mode_id, '') || ':' || number4, ',' "
                    "order by client_no) from pub_salorder_bookid").toString(),
             QString("C1:包销:3,C2::2"));

    QString shown;
    whenModal<TFPubBillHistory>([&](TFPubBillHistory* h) {
      int kind = -1;
      for (int i = 0; i < h->RadioBillName.size(); ++i)
        if (h->RadioBillName[i]->isChecked()) kind = i;
      shown = QString("%1|%2|%3|%4|%5")
                  .arg(kind >= 0 ? h->RadioBillName[kind]->text() : QString(), h->ST_BookName->text())
                  .arg(h->cbx_client->isChecked())
                  .arg(h->Qry_History->rowCount())
                  .arg(h->Qry_History->record(0).value("order_no").toString());
      static_cast<QDialog*>(h)->done(QDialog::Rejected);
    });
    QVERIFY(w->btnHistoryClick());
    QCOMPARE(shown, QString("批销|数据库原理|1|1|X1"));
    w->close();
  }

  // Subscription rows with stock become lines and are delivered by the save.
  void subscriptionLines() {
    QVERIFY(db_->exec("insert into pub_salorder_bookid (book_id, book_name, number4, client_no, mode_id, flag_up) "
                      "values (1, '数据库原理', 4, 'C1', '代销', '0'), (3, '无库存', 2, 'C1', '包销', '0'), "
                      "(2, '算法', 5, 'C2', '代销', '0')"));
    QVERIFY(db_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, store_no) "
                      "values (3, '9787333333333', '无库存', 5, '01')"));
    auto w = open<TSAL_SellFrm>();
    w->acInsert->trigger();
    ui_->clear();
    w->acAutoinsertdetailExecute();
    QCOMPARE(ui_->texts, QStringList{"请选择客户"});
    setBillParty(*w, "C1");
    w->acAutoinsertdetailExecute();
    QCOMPARE(w->Document()->lineCount(), 1);
    QCOMPARE(w->Document()->lineValue(0, "NUMBER").toInt(), 4);
    QCOMPARE(w->Document()->lineValue(0, "DREMARK").toString(), QString("代销"));
    QCOMPARE(scalar("select flag_up from pub_salorder_bookid where book_id = 1").toString(), QString("0"));
    QVERIFY(!savedBill(*w).isEmpty());
    QCOMPARE(scalar("select flag_up || (ffdate is not null)::text from pub_salorder_bookid where book_id = 1")
                 .toString(), QString("4true"));
    QCOMPARE(scalar("select flag_up from pub_salorder_bookid where book_id = 2").toString(), QString("0"));
  }

  // 批转批退&B: a sale (or an earlier return) becomes a new sales return of
  // its client with its lines' quantities, prices and discounts.
  void saleConvertedIntoReturn() {
    QVERIFY(db_->exec("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, store_no, order_date) values "
                      "('X1', 'L', 'C1', 1, '01', getdate()), ('X2', 'R', 'C2', 1, '01', getdate())"));
    QVERIFY(db_->exec("insert into sal_selldetail (order_no, seq_no, fint4, book_id, number, price, discount, lib_no, "
                      "store_no) values ('X1', 3, 1, 1, 5, 12.5, 0.7, 1, '01'), ('X1', 5, 2, 2, 2, 10, 0.6, 1, '01'), "
                      "('X2', 1, 1, 2, -3, 10, 0.65, 1, '01')"));
    QVERIFY(db_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (1, '总仓', '01') on conflict do nothing"));
    const int before = scalar("select lib from inv_libup where book_id = 1").toInt();
    auto w = open<TSAL_RejectFrm>();
    ui_->clear();
    QVERIFY(w->ConvertFrom("X1"));
    QCOMPARE(ui_->last(), QString("请留意是否要更换客户!"));
    BillDocument* doc = w->Document();
    QCOMPARE(doc->header().str("CLIENT_ID"), QString("C1"));
    QCOMPARE(doc->lineCount(), 2);
    QCOMPARE(doc->lineValue(0, "NUMBER").toInt(), 5);
    QCOMPARE(Decimal::fromVariant(doc->lineValue(0, "DISCOUNT")).toString(2), QString("0.70"));
    QCOMPARE(Decimal::fromVariant(doc->lineValue(1, "PRICE")).toString(2), QString("10.00"));
    // a second conversion waits for this one
    ui_->clear();
    QVERIFY(!w->ConvertFrom("X2"));
    QCOMPARE(ui_->texts, QStringList{"请先将当前单据存盘或取消"});
    QVERIFY(w->acSaveExecute());
    const QString no = doc->header().str("ORDER_NO");
    QCOMPARE(scalar("select ctype || '/' || client_id || '/' || book_sum from sal_sellmaster where order_no = ?", {no})
                 .toString(),
             QString("R/C1/-7"));
    // the return's lines keep the sale's line numbers (X1 was modified: 3 and 5)
    QCOMPARE(scalar("select string_agg(seq_no::text, ',' order by fint4) from sal_selldetail where order_no = ?", {no})
                 .toString(),
             QString("3,5"));
    QCOMPARE(scalar("select lib from inv_libup where book_id = 1").toInt(), before + 5);
    // an earlier return returns the same copies again
    QVERIFY(w->ConvertFrom("X2"));
    QCOMPARE(doc->header().str("CLIENT_ID"), QString("C2"));
    QCOMPARE(doc->lineValue(0, "NUMBER").toInt(), 3);
  }

  // 单个开单(分发发货): a customer's allotted subscriptions become lines at
  // the register's price (else the book's); taken once, delivered at save.
  void allottedSubscriptionsIntoTheBill() {
    QVERIFY(db_->exec("insert into pub_salorder_bookid (book_id, book_name, number4, client_no, price, discount, flag_up) "
                      "values (1, '数据库原理', 3, 'C1', 8, 0.9, '1'), (2, '算法', 2, 'C1', null, null, '1'), "
                      "(2, '算法', 5, 'C2', 7, 1, '1'), (1, '数据库原理', 4, 'C1', 8, 1, '0')"));
    auto w = open<TSAL_SellFrm>();
    ui_->clear();
    w->acFFSell->trigger();
    QCOMPARE(ui_->texts, QStringList{"此功能需在修改或新增状态下操作!"});
    w->acInsert->trigger();
    ui_->clear();
    w->acFFSell->trigger();
    QCOMPARE(ui_->texts, QStringList{"请选择客户!"});
    setBillParty(*w, "C1");
    int first = -1, second = -1;
    whenModal<TFpubPurorderFFsell>([&](TFpubPurorderFFsell* d) {
      first = d->btnAllClick();
      second = d->btnAllClick();
      d->reject();
    });
    w->acFFSell->trigger();
    QCOMPARE(first, 2);
    QCOMPARE(second, 2);
    BillDocument* doc = w->Document();
    QCOMPARE(doc->lineCount(), 2);
    QCOMPARE(QString("%1:%2:%3:%4")
                 .arg(doc->lineValue(0, "NUMBER").toString(), Decimal::fromVariant(doc->lineValue(0, "PRICE")).toString(2),
                      Decimal::fromVariant(doc->lineValue(0, "DISCOUNT")).toString(2),
                      Decimal::fromVariant(doc->lineValue(1, "PRICE")).toString(2)),
             QString("3:8.00:0.90:10.00"));
    QVERIFY(!savedBill(*w).isEmpty());
    QCOMPARE(scalar("select string_agg(client_no || ':' || flag_up, ',' order by self_addid) from pub_salorder_bookid")
                 .toString(),
             QString("C1:4,C1:4,C2:1,C1:0"));
  }
};

QTEST_MAIN(TstSalesDocs)
#include "tst_salesdocs.moc"
