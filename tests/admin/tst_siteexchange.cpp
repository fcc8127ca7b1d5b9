// Two sites of a chain as two databases on the test server: site A
// (department 10000000, default warehouse 1) and site B (20000000,
// warehouse 2), exchanging through the engine over real connections.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <QCheckBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QEventLoop>
#include <QMap>
#include <QLabel>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>

#include "admin/DataDump.h"
#include "admin/Maintenance.h"
#include "admin/PubUnCab.h"
#include "admin/SysSetCheck.h"
#include "documents/BillAudit.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "documents/INV_BillInFrm.h"
#include "documents/INV_BillOutFrm.h"
#include "documents/PubFindBill.h"
#include "inventory/INV_EXCHFrm.h"
#include "inventory/StocktakeRules.h"
#include "inventory/StocktakeUndo.h"
#include "sales/SAL_OrderFrm.h"
#include "sales/SAL_SellFrm.h"
#include "sales/SellConversions.h"
#include "sales/SettlementDocument.h"
#include "foundation/Db.h"
#include "foundation/Settings.h"
#include "masterdata/BookBatch.h"
#include "masterdata/PartnerRules.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PUR_OrderFrm.h"
#include "purchasing/PriceSetInv.h"
#include "purchasing/Settlement.h"
#include "purchasing/StockList.h"
#include "reports/INV_LibListFrm.h"
#include "retail/AddMoney.h"
#include "retail/HireRules.h"
#include "admin/PubDataTrans.h"
#include "admin/PubDataTransFile.h"
#include "foundation/SchemaInstaller.h"
#include "foundation/SmallDialogs.h"
#include "admin/PubDataTransNewFrm1.h"
#include "admin/SiteExchange.h"
#include "admin/SysDel.h"
#include "admin/TableFiles.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/BookIds.h"
#include "masterdata/BookCatalogue.h"
#include "masterdata/PriceSet.h"
#include "masterdata/Bas_MemberFrm.h"
#include "masterdata/BAS_Bookinfofrm.h"
#include "admin/SysSetup.h"
#include "admin/SysMaintenance.h"
#include "masterdata/RecordMerge.h"
#include "masterdata/Bas_Bookimp.h"
#include "masterdata/BookBip.h"
#include "masterdata/BookBipImport.h"
#include "masterdata/ImportBookBip.h"
#include <QSqlQueryModel>
#include <QTableView>
#include "platform/ddt/DdtFile.h"
#include "tests/admin/TwoSites.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::admin;
using namespace zandor::test;

namespace {

// The rows an outside catalogue's BookInfo table gives, as the Access
// reader hands them on.
class RowsReader : public masterdata::OutsideCatalogueReader {
 public:
  explicit RowsReader(QList<QVariantMap> rows) : rows_(std::move(rows)) {}
  qint64 rowCount() const override { return rows_.size(); }
  bool next(QVariantMap& row) override {
    if (i_ >= rows_.size()) return false;
    row = rows_[i_++];
    return true;
  }
  QString error() const override { return {}; }

 private:
  QList<QVariantMap> rows_;
  int i_ = 0;
};

// The server process of connection `db`, for a test to end it half-way.
int backendPid(QSqlDatabase db) {
  QSqlQuery q(db);
  q.exec("select pg_backend_pid()");
  q.next();
  return q.value(0).toInt();
}

}  // namespace

class TstSiteExchange : public QObject, public TwoSites {
  Q_OBJECT

  QTemporaryDir home_;

  // A sale as the bill saver leaves it: the header carries the department.
  static void addSale(TestDatabase* db, const QString& no, const QString& code, int lib,
                      const QList<QPair<int, int>>& lines, const QDateTime& date = {}) {
    QVERIFY(db->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, tranflag) "
                     "values (?, '1', 'L', ?, zandor_shop_no(), ?, '0')",
                     {no, lib, code}));
    if (date.isValid()) QVERIFY(db->exec("update sal_sellmaster set order_date = ? where order_no = ?", {date, no}));
    int seq = 0;
    for (const auto& l : lines)
      QVERIFY(db->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no, tranflag) "
                       "values (?, ?, ?, ?, 10, 1, ?, '0')",
                       {no, ++seq, l.first, l.second, lib}));
  }
  // What site `db` holds of department `code`, in a form both sites share.
  static QString picture(TestDatabase* db, const QString& code) {
    return rowsOf(db, QString("select 'B', book_id, book_name, price from bas_bookinfo where coalesce(store_no1, '%1') = '%1' "
                              "and book_id between %1 and %1 + 9999999 order by book_id")
                          .arg(code)) +
           "\n" +
           rowsOf(db, QString("select 'H', order_no, lib_no, store_no1 from sal_sellmaster where store_no1 = '%1' "
                              "order by order_no")
                          .arg(code)) +
           "\n" +
           rowsOf(db, QString("select 'L', d.order_no, d.seq_no, d.book_id, d.number from sal_selldetail d join "
                              "sal_sellmaster m on m.order_no = d.order_no where m.store_no1 = '%1' "
                              "order by 2, 3")
                          .arg(code));
  }
  static QString stockOf(TestDatabase* db, int lib, int band) {
    // (every site gives a book it gets its own empty stock row)
    return rowsOf(db, QString("select book_id, lib_no, store_no, lib from inv_libup where lib_no = %1 "
                              "and book_id between %2 and %2 + 9999999 and lib <> 0 order by book_id, store_no")
                          .arg(lib)
                          .arg(band));
  }

  // A delivery of customer order `order` for `client` as the sales window
  // saves one picked from the order: each line names its order line, and
  // delivers `qty` of the line with that sequence (order line seq -> qty).
  static QString saveDelivery(const QString& client, const QString& order, const QMap<int, int>& qty) {
    using namespace documents;
    const sales::SourceDocument src = sales::readSource(sales::SourceKind::Order, order);
    if (!src.found) return {};
    BillDocument doc(5);
    doc.setStoredLineFields(TSAL_SellFrm::LineFields());
    doc.setColumns({{"NUMBER", "数量", true}, {"DISCOUNT", "折扣", true}});
    BillLoader loader(doc, siteContext());
    if (!loader.startNew(1)) return {};
    doc.setHeaderValue("CLIENT_ID", client);
    for (const sales::SourceLine& l : src.lines) {
      if (!qty.contains(l.seqNo)) continue;
      BillRecord r;
      r.setValue("BOOK_ID", l.bookId);
      r.setValue("NUMBER", qty.value(l.seqNo));
      r.setValue("PRICE", "1280.00");
      r.setValue("DISCOUNT", "0.8");
      r.setValue("FSTR1", order);
      r.setValue("ORDER_LINE", l.orderLine);
      doc.appendLine(r);
    }
    BillSaver saver(doc, siteContext());
    return saver.save() ? saver.savedBillNo() : QString();
  }
  // What client `client` owes by its bills at `db`.
  static QString owedByBills(TestDatabase* db, const QString& client) {
    return db->scalar("select sum(money_s + other_fee - paid) from sal_sellmaster where client_id = ? "
                      "and not zandor_is_retail(ctype)",
                      {client})
        .toString();
  }
  // The other site as a clerk types it into the window.
  static void typePeer(TFpubDataTransNewFrm1& w, const PeerSite& p, const QString& password) {
    w.DB_ServerIP->setText(p.host);
    w.DB_Port->setValue(p.port);
    w.Db_SetupPath->setText(p.database);
    w.DB_User->setText(p.user);
    w.DB_Password->setText(password);
  }
  // The member file and the top-up file of `site`, every row, below
  // `folder` (none when the export failed).
  static QStringList memberFiles(TestDatabase* site, const QString& folder) {
    TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = folder;
    o.dateText = "20261214";
    QString error;
    if (exportTableFiles(site->db(), {"cbxbas_member", "cbxsal_addmoney"}, o, "管理员", &error).size() != 2) {
      qWarning() << error;
      return {};
    }
    return {folder + "/资料系统/会员资料20261214.ddt", folder + "/资料系统/会员充值单20261214.ddt"};
  }
  // A transfer of `qty` copies of `book` from warehouse 1 to 2, saved by the
  // bill saver at the current site.
  static QString saveTransfer(int book, int qty) {
    using namespace documents;
    BillDocument doc(12);
    doc.setStoredLineFields(TINV_EXCHFrm::LineFields());
    BillLoader loader(doc, siteContext());
    if (!loader.startNew(1)) return {};
    doc.setHeaderValue("OUTLIB_NO", 1);
    doc.setHeaderValue("INLIB_NO", 2);
    BillRecord r;
    r.setValue("BOOK_ID", book);
    r.setValue("NUMBER", qty);
    r.setValue("PRICE", "1280.00");
    r.setValue("DISCOUNT", "1");
    r.setValue("OUTLIB_NO", 1);
    r.setValue("INLIB_NO", 2);
    doc.appendLine(r);
    BillSaver saver(doc, siteContext());
    return saver.save() ? saver.savedBillNo() : QString();
  }
  // Rentals, returns and the members' money as they stand at `db`.
  static QString rentalPicture(TestDatabase* db) {
    QStringList parts;
    for (const char* q : {"select 'H', order_no, ctype, member_id, purno, money_no, money_ss, fstr2 from sal_hiremaster",
                          "select 'L', order_no, seq_no, book_id, number, price, money_ss, coalesce(sts, '0') "
                          "from sal_hiredetail",
                          "select 'T', order_no, member_id, money_keep, money_yj from sal_addmoney",
                          "select 'M', member_id, memberkeepmoney, yajin, money1, buybookmoney from bas_member"})
      parts << rowsOf(db, QString::fromUtf8(q) + " order by 2, 3");
    return parts.join("\n");
  }

  // One round both ways between the two sites, each call: the exchange, or
  // the data dump (through dump databases named by `tag` and the round).
  // Empty when the exchange cannot reach the other site.
  std::function<void()> eitherRoad(bool byDump, const QString& tag) {
    std::shared_ptr<SiteExchange> ex;
    if (!byDump && !(ex = engineAt("zxA"))) return {};
    auto round = std::make_shared<int>(0);
    return [this, ex, round, tag] {
      ++*round;
      if (!ex) {
        dump(a_, b_, QString("%1AB%2").arg(tag).arg(*round));
        dump(b_, a_, QString("%1BA%2").arg(tag).arg(*round));
        return;
      }
      QString e;
      QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    };
  }


  // Two shops with one warehouse each (shop numbers 01 and 02), and A's
  // supplier, client, member and book 10000001.
  void twoShopsWithPartnersAtA() {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    atSite(a_, [&] { addPartners(a_, "A", 10000001); });
  }

  // Both sites trading as shops do, through the program's own writers:
  // books and partners entered, stock taken in and a credit sale saved at
  // each; A sells 甲书 ×2 and 乙书 ×1 from warehouse 1, B 丙书 ×3 from its
  // warehouse 2. The two sales' numbers.
  QPair<QString, QString> tradeAtBothSites() {
    QString saleA, saleB;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000002, '9787', '乙书', 30)"));
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}, {10000002, 10}}).isEmpty());
      saleA = saveBill(5, "CA", {{10000001, 2}, {10000002, 1}});
    });
    atSite(b_, [&] {
      QVERIFY(b_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二仓', zandor_shop_no())"));
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{20000001, 10}}, {}, 2).isEmpty());
      saleB = saveBill(5, "CB", {{20000001, 3}}, {}, 2);
    });
    return {saleA, saleB};
  }

  void fillBothSites() {
    addBook(a_, 10000001, "甲书", "12.50");
    addBook(a_, 10000002, "乙书", "30.00");
    addSale(a_, "XS-A-1", kCodeA, 1, {{10000001, 2}, {10000002, 1}});
    addBook(b_, 20000001, "丙书", "8.00");
    addSale(b_, "XS-B-1", kCodeB, 2, {{20000001, 3}});
  }

  // Two shops, and two sales bills saved at A: their numbers.
  std::pair<QString, QString> twoSalesBillsAtA() {
    twoShopsWithPartnersAtA();
    QString first, second;
    atSite(a_, [&] {
      first = saveBill(5, "CA", {{10000001, 1}});
      second = saveBill(5, "CA", {{10000001, 2}});
    });
    return {first, second};
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    qputenv("ODBCINI", (home_.path() + "/odbc.ini").toUtf8());
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() {
    resetAppState(TestOperator{});
    AppState().StoreNo1 = kCodeA;
    AppState().CurBillLibNo = 1;
    a_ = new TestDatabase;
    QVERIFY2(a_->ok(), qPrintable(a_->error()));
    b_ = new TestDatabase("siteB");
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "2");
    from_ = QDateTime(QDate::currentDate(), QTime(0, 0, 0));
    // to the end of tomorrow: a run after midnight still sends what was
    // saved before it, and a stamp a clock ahead gave is in the window
    to_ = QDateTime(QDate::currentDate().addDays(1), QTime(23, 59, 59));
  }
  void cleanup() {
    delete b_;
    delete a_;
    b_ = a_ = nullptr;
  }

  // A sends, A receives, both change, and again: every row of a department
  // is at both sites once, with its latest values.
  void twoSitesBothWays() {
    const auto [saleA, saleB] = tradeAtBothSites();
    QVERIFY(!saleA.isEmpty() && !saleB.isEmpty());
    // what the shops saved waits to be sent, as every new row does
    QCOMPARE(count(a_, "select count(*) from sal_selldetail where tranflag = '1'") +
                 count(b_, "select count(*) from sal_selldetail where tranflag = '1'"),
             0);
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QCOMPARE(ex->peerCode(), kCodeB);
    QCOMPARE(ex->peerRetailLib(), QString("2"));

    ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(s.progress, QStringList({"图书资料ok!", "客户资料ok!", "供应商资料ok!", "进货单ok!", "进货单明细ok!", "销售单ok!",
                                      "销售单明细ok!", "会员资料ok!", "库存表ok!"}));
    ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 2);
    QVERIFY2(r.ok, qPrintable(r.error));

    QCOMPARE(picture(b_, kCodeA), picture(a_, kCodeA));
    QCOMPARE(picture(a_, kCodeB), picture(b_, kCodeB));
    // received books carry the department of the site they came from
    QCOMPARE(b_->scalar("select store_no1 from bas_bookinfo where book_id = 10000001").toString(), kCodeA);
    // stock of the sending site's warehouse travels as it stands there
    QCOMPARE(stockOf(b_, 1, 10000000), stockOf(a_, 1, 10000000));
    QCOMPARE(stockOf(a_, 2, 20000000), stockOf(b_, 2, 20000000));
    // the receiving site's own stock is not touched by the received lines
    QCOMPARE(count(b_, "select count(*) from inv_libup where store_no = '02' and book_id = 10000001 and lib <> 0"), 0);
    // marked at the side the rows came from, nowhere else
    QCOMPARE(count(a_, "select count(*) from sal_selldetail where order_no = ? and coalesce(tranflag, '') <> '1'", {saleA}),
             0);
    QCOMPARE(count(a_, "select count(*) from sal_selldetail where order_no = ? and tranflag = '1'", {saleB}), 0);
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where order_no = ? and tranflag = '1'", {saleB}), 1);
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where order_no = ? and tranflag = '1'", {saleA}), 0);

    // nothing new: nothing moves, no progress line
    ExchangeResult again = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(again.ok);
    // stock that did not change since the last send stays home
    QVERIFY(again.progress.isEmpty());
    QCOMPARE(again.rows, qint64(0));

    // changes at both sites: a new line and a changed price at A, a new bill at B
    atSite(a_, [&] {
      QVERIFY(a_->exec("update bas_bookinfo set price = 13 where book_id = 10000001"));
      QVERIFY(modifyBill(5, saleA, [](documents::BillDocument& d) {
        documents::BillRecord l;
        l.setValue("BOOK_ID", 10000001);
        l.setValue("NUMBER", 5);
        l.setValue("PRICE", "13.00");
        l.setValue("DISCOUNT", "1");
        d.appendLine(l);
        return true;
      }));
    });
    atSite(b_, [&] { QVERIFY(!saveBill(5, "CB", {{20000001, 1}}, {}, 2).isEmpty()); });
    QVERIFY(ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1).ok);
    QVERIFY(ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 2).ok);
    QCOMPARE(picture(b_, kCodeA), picture(a_, kCodeA));
    QCOMPARE(picture(a_, kCodeB), picture(b_, kCodeB));
    QCOMPARE(b_->scalar("select price from bas_bookinfo where book_id = 10000001").toString(), QString("13.0000"));
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ?", {saleA}), 3);
    QCOMPARE(stockOf(b_, 1, 10000000), stockOf(a_, 1, 10000000));
    QCOMPARE(stockOf(a_, 2, 20000000), stockOf(b_, 2, 20000000));
    // no row twice anywhere
    QCOMPARE(count(b_, "select count(*) - count(distinct (order_no, seq_no)) from sal_selldetail"), 0);
    QCOMPARE(count(a_, "select count(*) - count(distinct (order_no, seq_no)) from sal_selldetail"), 0);
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }


  // A book's last sale is taken from the sales lines at each site: a sale
  // does not make its books travel again, the other site derives the time
  // from the lines it receives, and a book row received because it changed
  // at its own site does not take back a later sale made here.
  void lastSaleFollowsTheLines() {
    addBook(a_, 10000001, "甲书", "1280.00");
    addBook(a_, 10000002, "乙书", "1999.50");
    // (a new book counts as sold when it was made)
    QVERIFY(a_->exec("update bas_bookinfo set sts_time = null"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QVERIFY(ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1).ok);
    const QString unsent = "select count(*) from bas_bookinfo where book_id in (10000001, 10000002) "
                           "and coalesce(tranflag, '') <> '1'";
    QCOMPARE(count(a_, unsent), 0);

    const QDateTime early(QDate::currentDate(), QTime(9, 0)), late(QDate::currentDate(), QTime(11, 30));
    addSale(a_, "XS-A-1", kCodeA, 1, {{10000001, 2}, {10000002, 1}}, early);
    addSale(b_, "XS-B-1", kCodeB, 2, {{10000001, 1}}, late);
    const QString lastSale = "select string_agg(book_id || '=' || coalesce(to_char(sts_time, 'HH24:MI'), '-'), ' ' "
                             "order by book_id) from bas_bookinfo where book_id in (10000001, 10000002)";
    QCOMPARE(a_->scalar(lastSale).toString(), QString("10000001=09:00 10000002=09:00"));
    QCOMPARE(b_->scalar(lastSale).toString(), QString("10000001=11:30 10000002=-"));
    QCOMPARE(count(a_, unsent), 0);
    // the first book's price changes at its site: that row travels, with the
    // last sale its site knows
    QVERIFY(a_->exec("update bas_bookinfo set price = 1350 where book_id = 10000001"));
    QCOMPARE(count(a_, unsent), 1);

    const ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(b_->scalar("select price from bas_bookinfo where book_id = 10000001").toString(), QString("1350.0000"));
    QCOMPARE(b_->scalar(lastSale).toString(), QString("10000001=11:30 10000002=09:00"));
  }

  // The stock rows B's rules make for what arrives carry the exchange's
  // stamp: not B's news (flag '1'), and no time on another shop's row (its
  // own site's version is the one that counts), also when a later rule of
  // the same run changes the row; a book made at B afterwards is B's news.
  // Per row: a received book's first row at B's shop, one at a third shop
  // the book names, and the row a received receipt line in warehouse 3 of
  // A's shop needs.
  void rulesStockRowsOfAReceivedSiteTakeTheStamp() {
    addBook(a_, 10000001, "甲书", "12.50");
    addBook(a_, 10000002, "乙书", "30.00");
    QVERIFY(a_->exec("update bas_bookinfo set store_no = '03' where book_id = 10000002"));
    QVERIFY(a_->exec("insert into pur_loadmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, tranflag) "
                     "values ('JH-A-1', 'S1', 'L', 3, zandor_shop_no(), ?, '0')",
                     {kCodeA}));
    QVERIFY(a_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, store_no, "
                     "tranflag) values ('JH-A-1', 1, 10000001, 5, 10, 0.6, 3, zandor_shop_no(), '0')"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    addBook(b_, 20000001, "丙书", "8.00");
    const QString rows = "select book_id, lib_no, store_no, lib, tranflag, case when lastuptime is null then '-' else 't' end "
                         "from inv_libup where (book_id, lib_no, store_no) in ((10000001, 1, '02'), (10000002, 1, '03'), "
                         "(10000001, 3, '01'), (20000001, 1, '02')) order by book_id, lib_no";
    QCOMPARE(rowsOf(b_, rows), QString("10000001|1|02|0|1|t\n"
                                       "10000001|3|01|5|1|-\n"
                                       "10000002|1|03|0|1|-\n"
                                       "20000001|1|02|0|0|t"));
  }

  // Two shops of a chain working as shops: receipts, credit sales and
  // top-ups saved by the program's writers at each site, then an exchange
  // both ways; then a removed line, a batch change and top-ups of the other
  // site's member, and again. Both sites end with the same figures for
  // every row either created, and neither site's rows changed by the other.
  void twoShopsEndEqual_data() {
    QTest::addColumn<bool>("staged");
    QTest::newRow("rows copied with their step") << false;
    QTest::newRow("rows copied while the other site writes") << true;
  }
  void twoShopsEndEqual() {
    QFETCH(bool, staged);
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    QCOMPARE(a_->scalar("select zandor_shop_no()").toString(), QString("01"));
    QCOMPARE(b_->scalar("select zandor_shop_no()").toString(), QString("02"));
    QString saleA, saleB, loadA;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000002, '9787', '乙', 36.5)"));
      loadA = saveBill(14, "SA", {{10000001, 20}, {10000002, 30}});
      QVERIFY(!loadA.isEmpty());
      saleA = saveBill(5, "CA", {{10000001, 2}, {10000002, 3}});
      QVERIFY(!saleA.isEmpty());
      QVERIFY(topUp("MA", "500"));
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{20000001, 10}}).isEmpty());
      saleB = saveBill(5, "CB", {{20000001, 4}});
      QVERIFY(!saleB.isEmpty());
      QVERIFY(topUp("MB", "300"));
    });
    // the numbers the two shops drew carry their shop numbers
    QVERIFY2(saleA != saleB, qPrintable(saleA));
    QVERIFY2(saleA.contains("01"), qPrintable(saleA));
    QVERIFY2(saleB.contains("02"), qPrintable(saleB));

    auto ex = engineAt("zxA");
    QVERIFY(ex);
    // Staged, every later step's rows are at the receiving site before
    // their step begins (the sales lines' while the receipt's were written),
    // and their tables are gone once the run has ended.
    ex->stageAheadRows = staged ? 1 : 0;
    QStringList stagedBefore;
    ex->stepStarted = [&](const QString& table, int, int) {
      if (table != "SAL_SELLDETAIL") return;
      for (TestDatabase* site : {a_, b_})
        if (!site->scalar("select to_regclass('zx_stage_sal_selldetail')").isNull())
          stagedBefore << site->scalar("select count(*) from zx_stage_sal_selldetail").toString();
    };
    const auto stagingGone = [&] {
      return count(a_, "select count(*) from pg_class where relname like 'zx\\_stage\\_%'") +
                 count(b_, "select count(*) from pg_class where relname like 'zx\\_stage\\_%'") ==
             0;
    };
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(stagedBefore, staged ? QStringList({"2", "1"}) : QStringList());
    QVERIFY(stagingGone());
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    // money followed: the member's balance and the client's amount owed
    QCOMPARE(b_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(), QString("500.00"));
    QCOMPARE(b_->scalar("select ffloat4 from bas_client where client_no = 'CA'").toDouble(),
             a_->scalar("select money_s from sal_sellmaster where order_no = ?", {saleA}).toDouble());
    // each shop's stock stays in its own department
    QCOMPARE(b_->scalar("select lib from inv_libup where book_id = 10000001 and store_no = '01'").toInt(), 18);
    QCOMPARE(b_->scalar("select count(*) from inv_libup where book_id = 10000001 and store_no = '02' and lib <> 0").toInt(), 0);

    // Second round: B sells to A's client, takes that client's payment of
    // the credit sale made at A and tops up A's member; A removes a line,
    // pays its supplier, changes a book by batch and tops up again.
    QString receiptB, paymentA;
    atSite(b_, [&] {
      QVERIFY(!saveBill(5, "CA", {{20000001, 1}}).isEmpty());
      receiptB = settleAtBill(settlement::SettleKind::Receipt, saleA, "1000");
      QVERIFY(!receiptB.isEmpty());
      QVERIFY(topUp("MA", "200"));
    });
    atSite(a_, [&] {
      paymentA = settleAtBill(settlement::SettleKind::Payment, loadA, "500");
      QVERIFY(!paymentA.isEmpty());
      QVERIFY(removeBillLine(5, saleA, 1));
      masterdata::BookBatch b;
      b.memberDiscount = Decimal::fromString("0.85");
      QVERIFY(masterdata::applyBookBatch(b, {10000001}));
      QVERIFY(topUp("MA", "100"));
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(a_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(), QString("800.00"));
    QCOMPARE(b_->scalar("select count(*) from sal_selldetail where order_no = ?", {saleA}).toInt(), 1);
    QCOMPARE(b_->scalar("select retail_price from bas_bookinfo where book_id = 10000001").toString(), QString("0.8500"));
    // the credit sale made at A and paid at B: paid and owed alike at both
    // sites, the receipt and its line at both
    QCOMPARE(a_->scalar("select paid from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1000.00"));
    QCOMPARE(b_->scalar("select paid from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1000.00"));
    QCOMPARE(a_->scalar("select ffloat4 from bas_client where client_no = 'CA'").toString(), owedByBills(a_, "CA"));
    QCOMPARE(b_->scalar("select ffloat4 from bas_client where client_no = 'CA'").toString(), owedByBills(b_, "CA"));
    QCOMPARE(a_->scalar("select count(*) from arp_recedetail where billno = ? and outno = ?", {receiptB, saleA}).toInt(), 1);
    QCOMPARE(b_->scalar("select paid from pur_loadmaster where order_no = ?", {loadA}).toString(), QString("500.00"));
    // the paid repair counts the receipt that came from B: nothing to mend
    QCOMPARE(a_->scalar("select zandor_rebuild_paid_bills(true, array[?]::text[])", {saleA}).toInt(), 0);
    QCOMPARE(a_->scalar("select paid from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1000.00"));

    // B takes its receipt back: the deletion travels and A's client owes
    // the 1000 again at both sites
    QVERIFY(b_->exec("delete from arp_recedetail where billno = ?", {receiptB}));
    QVERIFY(b_->exec("delete from arp_rece where billno = ?", {receiptB}));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QVERIFY(stagingGone());
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(a_->scalar("select count(*) from arp_rece where billno = ?", {receiptB}).toInt(), 0);
    QCOMPARE(a_->scalar("select paid from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("0.00"));
    QCOMPARE(a_->scalar("select ffloat4 from bas_client where client_no = 'CA'").toString(), owedByBills(a_, "CA"));

    // nothing new: nothing moves
    const ExchangeResult idle = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(idle.ok);
    QCOMPARE(idle.rows, qint64(0));
  }

  // A rounding write-off (收款平帐 and 付款平帐) at each shop: credit sales
  // and a goods receipt paid short by one fen, another paid short by more,
  // written off by the real command, then an exchange both ways. Every
  // bill's PAID, the rounding records and every client's amount owed end
  // the same at both shops, and stay so when either shop rebuilds PAID. A
  // shop writes off its own bills only: the other shop's bill waits for
  // its own shop's write-off and comes with it.
  void roundingWriteOffTravels() {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    const auto due = [](TestDatabase* db, const char* table, const QString& no) {
      return db->scalar(QString("select money_s + other_fee - 0.01 from %1 where order_no = ?").arg(table), {no})
          .toString();
    };
    QString saleA1, saleA2, saleA3, loadA, saleB;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      saleA1 = saveBill(5, "CA", {{10000001, 3}});
      saleA2 = saveBill(5, "CA", {{10000001, 1}});
      saleA3 = saveBill(5, "CA", {{10000001, 2}});
      loadA = saveBill(14, "SA", {{10000001, 20}});
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleA1, qPrintable(due(a_, "sal_sellmaster", saleA1))).isEmpty());
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleA2, "1000.00").isEmpty());
      QVERIFY(!settleAtBill(settlement::SettleKind::Payment, loadA, qPrintable(due(a_, "pur_loadmaster", loadA))).isEmpty());
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      saleB = saveBill(5, "CB", {{20000001, 2}});
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleB, qPrintable(due(b_, "sal_sellmaster", saleB))).isEmpty());
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    // the third sale was exchanged unpaid and is paid short at B
    atSite(b_, [&] {
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleA3, qPrintable(due(b_, "sal_sellmaster", saleA3))).isEmpty());
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));

    const auto owed = [](TestDatabase* db, const char* client) {
      return db->scalar("select ffloat4 from bas_client where client_no = ?", {client}).toString();
    };
    const QString owedA = owed(a_, "CA"), owedB = owed(a_, "CB");
    QString owedNew;
    atSite(a_, [&] {
      // a client not exchanged yet, whose sale is written off before it travels
      QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CN', '新客户', 1)"));
      const QString saleN = saveBill(5, "CN", {{10000001, 5}});
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleN, qPrintable(due(a_, "sal_sellmaster", saleN))).isEmpty());
      owedNew = owed(a_, "CN");
      const RepairResult rs = SettleRoundingRests(true);
      QVERIFY2(rs.ok, qPrintable(rs.error));
      QCOMPARE(rs.changed, 3);  // A's own three sales, not B's sale
      const RepairResult rp = SettleRoundingRests(false);
      QVERIFY2(rp.ok, qPrintable(rp.error));
      QCOMPARE(rp.changed, 1);
    });
    const auto paidOf = [](TestDatabase* db, const char* table, const QString& no) {
      return db->scalar(QString("select paid - money_s - other_fee from %1 where order_no = ?").arg(table), {no}).toString();
    };
    const auto rounding = [](TestDatabase* db) {
      return db->rows("select side, order_no, amount from paid_rounding order by 1, 2");
    };
    QCOMPARE(paidOf(a_, "sal_sellmaster", saleA1), QString("0.00"));
    QCOMPARE(paidOf(a_, "sal_sellmaster", saleA3), QString("0.00"));
    QCOMPARE(paidOf(a_, "pur_loadmaster", loadA), QString("0.00"));
    QCOMPARE(paidOf(a_, "sal_sellmaster", saleB), QString("-0.01"));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(rounding(b_), rounding(a_));
    QCOMPARE(paidOf(b_, "sal_sellmaster", saleA1), QString("0.00"));
    QCOMPARE(paidOf(b_, "pur_loadmaster", loadA), QString("0.00"));
    QCOMPARE(paidOf(b_, "sal_sellmaster", saleA2), paidOf(a_, "sal_sellmaster", saleA2));
    // a write-off leaves the client's account as it was, at both shops
    QCOMPARE(owed(a_, "CA"), owedA);
    QCOMPARE(owed(b_, "CA"), owedA);
    QCOMPARE(owed(a_, "CN"), owedNew);
    QCOMPARE(owed(b_, "CN"), owedNew);

    // B writes off its own sale; it comes to A with the write-off
    atSite(b_, [&] {
      const RepairResult rs = SettleRoundingRests(true);
      QVERIFY2(rs.ok, qPrintable(rs.error));
      QCOMPARE(rs.changed, 1);
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(rounding(b_), rounding(a_));
    QCOMPARE(paidOf(a_, "sal_sellmaster", saleB), QString("0.00"));
    QCOMPARE(owed(a_, "CB"), owedB);
    QCOMPARE(owed(b_, "CB"), owedB);

    // a rebuild of PAID at either shop keeps every write-off
    for (TestDatabase* db : {a_, b_}) {
      QCOMPARE(db->scalar("select zandor_rebuild_paid(true, null, null) + zandor_rebuild_paid(false, null, null)").toInt(), 0);
    }
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // Rentals and returns with their fees and deposit, copies lent at one
  // shop and brought back at the other, a transfer between a shop's
  // warehouses, and top-ups taken and taken back at either shop: after each
  // exchange both ways every rental, line, fee row, stock row and balance
  // is the same at both shops, and the exchange goes on.
  void rentalsTransfersAndTopUpsTravel() {
    twoShopsWithPartnersAtA();
    QString rental, topUpA;
    atSite(a_, [&] {
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, fint1, ffloat1) "
                       "values (10000002, '9787002', '租书', 1280, 3, 4.5)"));
      QVERIFY(a_->exec("update bas_bookinfo set fint1 = 3, ffloat1 = 6 where book_id = 10000001"));
      QVERIFY(a_->exec("update bas_member set ffloat1 = 1 where member_id = 'MA'"));  // no discount on fees
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}, {10000002, 20}}).isEmpty());
      QVERIFY(a_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二仓', '01') on conflict do nothing"));
      QVERIFY(!saveTransfer(10000001, 5).isEmpty());
      QVERIFY(topUp("MA", "1500"));
      topUpA = lastTopUp(a_, "MA");
      QVERIFY(topUp("MA", "100"));
      rental = saveRental("MA", {10000001, 10000002}, "2000");
      QVERIFY(!rental.isEmpty());
      // one copy back: the fee from the balance, the deposit not yet
      QVERIFY(!saveReturn(rental, {10000002}).isEmpty());
    });
    QCOMPARE(a_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(), QString("1594.00"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(rentalPicture(b_), rentalPicture(a_));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(b_->scalar("select lib from inv_libup where book_id = 10000001 and lib_no = 2 and store_no = '01'").toInt(), 5);

    // B takes the last copy back (the deposit goes with it) and tops up
    // A's member; A takes one of its top-ups back
    atSite(b_, [&] {
      QVERIFY(!saveReturn(rental).isEmpty());
      QVERIFY(topUp("MA", "200"));
    });
    atSite(a_, [&] { QVERIFY(retail::deleteTopUp(lastTopUp(a_, "MA"), "管理员")); });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(rentalPicture(b_), rentalPicture(a_));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(a_->scalar("select count(*) from sal_hiredetail where order_no = ? and sts = '1'", {rental}).toInt(), 2);
    QCOMPARE(a_->scalar("select sum(money_no) from sal_hiremaster where purno = ?", {rental}).toString(), QString("2000.00"));
    QCOMPARE(a_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(),
             a_->scalar("select sum(money_keep) from sal_addmoney where member_id = 'MA'").toString());

    // B takes its top-up back, A the first one: gone at both, balance with them
    atSite(b_, [&] { QVERIFY(retail::deleteTopUp(lastTopUp(b_, "MA"), "管理员")); });
    atSite(a_, [&] { QVERIFY(retail::deleteTopUp(topUpA, "管理员")); });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(rentalPicture(b_), rentalPicture(a_));
    QCOMPARE(b_->scalar("select count(*) from sal_addmoney where money_keep > 0").toInt(), 0);
    QCOMPARE(b_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(),
             b_->scalar("select sum(money_keep) from sal_addmoney where member_id = 'MA'").toString());
  }

  // A member's points cleared at his shop after the other shop gave him
  // points: both shops end with the clearing and the other shop's points,
  // each part of the points from the rows.
  void pointsClearedAtTheirShopTravel() {
    twoShopsWithPartnersAtA();
    const auto points = [](const char* amount) {
      retail::TopUp t;
      t.memberId = "MA";
      t.points = Decimal::fromString(QString::fromLatin1(amount));
      QVERIFY(retail::saveTopUp(t, "管理员", AppState().StoreNo).ok);
    };
    atSite(a_, [&] { points("1280.50"); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    atSite(b_, [&] { points("900.25"); });
    atSite(a_, [&] {
      QVERIFY(masterdata::clearMemberPoints({"MA"}, "管理员"));
      points("15.10");
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString member = "select money1 || '/' || addmoneypoints from bas_member where member_id = 'MA'";
    QCOMPARE(a_->scalar(member).toString(), QString("915.35/2195.85"));
    QCOMPARE(b_->scalar(member).toString(), QString("915.35/2195.85"));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // A's member, topped up at both shops (money and points), renamed at A
  // in the member window, once or again before the next send, and a new
  // member given his first id there meanwhile: at both shops he ends under
  // his last id with every top-up, his balance, deposit and points equal to
  // his rows and to each other, the new member holds nothing, and no bill
  // or top-up names a member that is not there.
  void renamedMemberTakesOtherShopsRows_data() {
    QTest::addColumn<bool>("byDump");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("reused");
    for (const bool byDump : {false, true}) {
      const char* road = byDump ? "data dump" : "exchange";
      QTest::addRow("%s, renamed", road) << byDump << QStringList{"MA2"} << false;
      QTest::addRow("%s, renamed twice", road) << byDump << QStringList{"MA2", "MA3"} << false;
      QTest::addRow("%s, renamed and back", road) << byDump << QStringList{"MA2", "MA"} << false;
      QTest::addRow("%s, renamed, a new member under the old id", road) << byDump << QStringList{"MA2"} << true;
    }
  }
  void renamedMemberTakesOtherShopsRows() {
    QFETCH(bool, byDump);
    QFETCH(QStringList, ids);
    QFETCH(bool, reused);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    const auto road = eitherRoad(byDump, "rename");
    QVERIFY(road);
    const auto points = [](const char* amount) {
      retail::TopUp t;
      t.memberId = "MA";
      t.points = Decimal::fromString(QString::fromLatin1(amount));
      QVERIFY(retail::saveTopUp(t, "管理员", AppState().StoreNo).ok);
    };
    atSite(a_, [&] {
      QVERIFY(topUp("MA", "1000"));
      points("1280.50");
    });
    road();
    atSite(b_, [&] {
      QVERIFY(topUp("MA", "500"));
      points("120.25");
    });
    road();
    atSite(a_, [&] {
      QString was = "MA";
      for (const QString& id : ids) {
        QVERIFY2(renameMemberInWindow(was, id), qPrintable(ui.texts.join('|')));
        was = id;
      }
      if (reused) QVERIFY2(newMemberInWindow("MA", "新会员"), qPrintable(ui.texts.join('|')));
    });
    road();
    const QString last = ids.last();
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(site->scalar("select string_agg(member_id, ',' order by member_id) from bas_member "
                            "where member_id like 'MA%'")
                   .toString(),
               reused ? "MA," + last : last);
      if (reused)
        QCOMPARE(site->scalar("select name || '/' || memberkeepmoney || '/' || yajin || '/' || addmoneypoints || '/' || "
                              "(select count(*) from sal_addmoney x where x.member_id = m.member_id) "
                              "from bas_member m where member_id = 'MA'")
                     .toString(),
                 QString("新会员/0.00/0.00/0.00/0"));
      QCOMPARE(site->scalar("select memberkeepmoney || '/' || yajin || '/' || addmoneypoints from bas_member "
                            "where member_id = ?",
                            {last})
                   .toString(),
               site->scalar("select sum(money_keep) || '/' || sum(money_yj) || '/' || sum(ffloat1) from sal_addmoney "
                            "where member_id = ?",
                            {last})
                   .toString());
      QCOMPARE(site->scalar("select memberkeepmoney from bas_member where member_id = ?", {last}).toString(),
               QString("1500.00"));
      QCOMPARE(count(site, "select count(*) from sal_addmoney x where not exists "
                           "(select 1 from bas_member m where m.member_id = x.member_id)"),
               0);
      QCOMPARE(count(site, "select count(*) from sal_sellmaster x where coalesce(x.member_id, '') <> '' and not exists "
                           "(select 1 from bas_member m where m.member_id = x.member_id)"),
               0);
    }
    QCOMPARE(b_->scalar("select money1 || '/' || addmoneypoints from bas_member where member_id = ?", {last}).toString(),
             a_->scalar("select money1 || '/' || addmoneypoints from bas_member where member_id = ?", {last}).toString());
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    // another shop's member is renamed at his shop only; B's own, at B
    QVERIFY(!b_->exec("update bas_member set member_id = 'MX' where member_id = ?", {last}));
    QCOMPARE(count(b_, "select count(*) from bas_member where member_id = 'MX'"), 0);
    atSite(b_, [&] {
      SetRecordKey("TBas_MemberFrm", last);
      auto theirs = openOwned<TBas_MemberFrm>();
      QCOMPARE(theirs->RecordCount(), 1);
      ui.clear();
      theirs->acEdit->trigger();
      QVERIFY(!theirs->IsEditing());
      QCOMPARE(ui.texts, QStringList{"这个资料不是你所属部门的,你不能修改！"});
      auto w = openOwned<TBas_MemberFrm>();
      w->acInsert->trigger();
      typeInto(w->DBEdtMemberId, "MB");
      typeInto(w->DBEdtName, "会员");
      QVERIFY2(w->acSaveExecute(), qPrintable(ui.texts.join('|')));
      w->acEdit->trigger();
      QVERIFY(w->IsEditing());
      typeInto(w->DBEdtMemberId, "MB2");
      QVERIFY2(w->acSaveExecute(), qPrintable(ui.texts.join('|')));
    });
    QCOMPARE(b_->rows("select member_id from bas_member where member_id like 'MB%'"), QString("MB2"));
  }

  // A's member renamed at A again and again (MA to MA1 to MA2 ...), now
  // and then a new member given the id he left, each topped up at A, and
  // the steps reaching B by the exchange and the data dump in either order,
  // a road carrying a rename again that an earlier one brought already;
  // B tops the renamed member up by the id it has for him, or its till sells
  // to him from his balance, also before it learns of a rename and sends
  // that to A. Each person keeps his own money at both shops: the renamed
  // member his top-ups (A's and B's) and B's sales with their purchases and
  // points under his last id, a new member only his own; every balance and
  // every purchase figure is its rows at both shops.
  // (`known`: B has the member before the first rename)
  void renamesMeetNewMembersOnEveryRoad_data() {
    QTest::addColumn<bool>("known");
    QTest::addColumn<QStringList>("steps");
    QTest::addRow("dumped, then sent with the next rename")
        << true << QStringList{"renew", "dumpAB", "send", "renew", "send", "rename", "send"};
    QTest::addRow("dumped twice") << true << QStringList{"renew", "dumpAB", "renew", "dumpAB", "rename", "dumpAB"};
    QTest::addRow("sent, then dumped") << true << QStringList{"renew", "send", "renew", "dumpAB", "send"};
    QTest::addRow("two renames in one send") << true << QStringList{"renew", "renew", "send", "dumpAB", "rename", "send"};
    QTest::addRow("dump back from B between")
        << true << QStringList{"renew", "dumpAB", "dumpBA", "renew", "send", "dumpBA"};
    QTest::addRow("renamed before B had him, dumped, then sent") << false << QStringList{"renew", "dumpAB", "send"};
    // B tops him up by the id it knows, and sends that before it learns
    // of the rename
    QTest::addRow("B's top-up sent before B learns") << true << QStringList{"renew", "topupB", "receive", "send"};
    QTest::addRow("B's top-ups, renamed twice")
        << true << QStringList{"renew", "topupB", "receive", "renew", "topupB", "receive", "send"};
    QTest::addRow("B's top-up dumped before B learns") << true << QStringList{"renew", "topupB", "dumpBA", "send"};
    QTest::addRow("B's top-up sent, B learns by a dump")
        << true << QStringList{"renew", "topupB", "receive", "dumpAB", "rename", "send"};
    // (a new member who has no top-up of his own)
    QTest::addRow("B's top-up sent, a bare new member dumped")
        << true << QStringList{"renewBare", "topupB", "receive", "dumpAB", "send"};
    QTest::addRow("B's top-up sent, a bare new member sent") << true << QStringList{"renewBare", "topupB", "receive", "send"};
    // B's till sells to him by the id it knows, paid from his balance
    QTest::addRow("B's till sale, then sent") << true << QStringList{"renew", "sellB", "send"};
    QTest::addRow("B's till sale received first") << true << QStringList{"renew", "sellB", "receive", "send"};
    QTest::addRow("B's till sale, a bare new member") << true << QStringList{"renewBare", "sellB", "receive", "send"};
    QTest::addRow("B's till sale, then dumped") << true << QStringList{"renew", "sellB", "dumpAB", "send"};
    QTest::addRow("B's till sale received, then dumped")
        << true << QStringList{"renew", "sellB", "receive", "dumpAB", "send"};
    QTest::addRow("B's till sale dumped back before B learns") << true << QStringList{"renew", "sellB", "dumpBA", "send"};
  }
  void renamesMeetNewMembersOnEveryRoad() {
    QFETCH(bool, known);
    QFETCH(QStringList, steps);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    const auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QString member = "MA";
    int renames = 0, dumps = 0, atB = 0, newMoney = 0, soldB = 0;
    atSite(a_, [&] { QVERIFY(topUp(member, "1000")); });
    if (known) QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    for (const QString& step : steps) {
      if (step == "send" || step == "receive") {
        const ExchangeResult r = ex->run(step == "send" ? ExchangeDirection::Send : ExchangeDirection::Receive,
                                         admin::fullExchangeSteps(), from_, to_, 1);
        QVERIFY2(r.ok, qPrintable(step + ": " + r.error));
      } else if (step == "dumpAB" || step == "dumpBA") {
        if (step == "dumpAB")
          dump(a_, b_, QString("renew%1").arg(++dumps));
        else
          dump(b_, a_, QString("renew%1").arg(++dumps));
      } else if (step == "topupB") {
        // (the renamed member by the id B has for him)
        const QString known = b_->scalar("select member_id from bas_member where name = '会员'").toString();
        atSite(b_, [&] { QVERIFY2(topUp(known, "7"), qPrintable(known)); });
        ++atB;
      } else if (step == "sellB") {
        const QString known = b_->scalar("select member_id from bas_member where name = '会员'").toString();
        atSite(b_, [&] {
          const retail::RetailSaveResult r = tillSaleFromBalance(known, "8");
          QVERIFY2(r.ok, qPrintable(known + ": " + r.message));
        });
        ++soldB;
      } else {
        atSite(a_, [&] {
          const QString id = QString("MA%1").arg(++renames);
          QVERIFY2(renameMemberInWindow(member, id), qPrintable(ui.texts.join('|')));
          if (step != "rename") QVERIFY2(newMemberInWindow(member, "新会员"), qPrintable(ui.texts.join('|')));
          if (step == "renew") {
            QVERIFY(topUp(member, "20"));
            newMoney += 20;
          }
          member = id;
          QVERIFY(topUp(member, "5"));
        });
      }
      if (QTest::currentTestFailed()) return;
      // (after every step, not only once the shops agree)
      for (TestDatabase* site : {a_, b_}) {
        QVERIFY2(membersOffTheirRows(site) == 0, qPrintable(step));
        QVERIFY2(membersOffTheirSales(site) == 0, qPrintable(step));
      }
    }
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString balances = "select member_id, memberkeepmoney from bas_member order by 1";
    for (TestDatabase* site : {a_, b_}) {
      QVERIFY2(membersOffTheirRows(site) == 0,
               qPrintable((site == a_ ? "A: " : "B: ") +
                          rowsOf(site, "select m.member_id, m.memberkeepmoney, (select sum(x.money_keep) from sal_addmoney x "
                                       "where x.member_id = m.member_id) from bas_member m order by 1")));
      QCOMPARE(site->scalar("select memberkeepmoney from bas_member where member_id = ?", {member}).toString(),
               QString("%1.00").arg(1000 + 5 * renames + 7 * atB - 8 * soldB));
      QCOMPARE(membersOffTheirSales(site), 0);
      // his purchases and their points are his, the new member's none
      QCOMPARE(site->scalar("select buybookmoney || '/' || (money1 - addmoneypoints) from bas_member where member_id = ?",
                            {member})
                   .toString(),
               QString("%1.00/%1.00").arg(8 * soldB));
      QCOMPARE(site->scalar("select coalesce(sum(buybookmoney), 0)::integer from bas_member where name = '新会员'").toInt(), 0);
      QCOMPARE(site->scalar("select coalesce(sum(memberkeepmoney), 0)::integer from bas_member where name = '新会员'").toInt(),
               newMoney);
    }
    QCOMPARE(rowsOf(b_, balances), rowsOf(a_, balances));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // A customer order of A delivered at B and changed at A before B's sale
  // reaches A: both shops end with the delivery counted once on the order
  // line; a credit sale paid at B and changed at A keeps B's payment.
  void deliveredOrderChangedAtItsShop() {
    ScriptedResponder ui;  // a refused save fails the test, never waits for a click
    twoShopsWithPartnersAtA();
    QString order, saleA;
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      order = saveBill(7, "CA", {{10000001, 5}});
      QVERIFY(!order.isEmpty());
      saleA = saveBill(5, "CA", {{10000001, 2}});
      QVERIFY(!saleA.isEmpty());
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString delivered = "select outqty from sal_orderdetail where order_no = ?";
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{10000001, 10}}).isEmpty());
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}, order).isEmpty());
      // A's credit sale paid in full at B
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleA, "2048").isEmpty());
    });
    // a receipt leaves the settled mark alone; the paid repair at B (its
    // PAID gone astray there) gives it
    QVERIFY(b_->exec("update sal_sellmaster set paid = 0 where order_no = ?", {saleA}));
    QCOMPARE(b_->scalar("select zandor_rebuild_paid_bills(true, array[?]::text[])", {saleA}).toInt(), 1);
    QCOMPARE(b_->scalar("select sts from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1"));
    QCOMPARE(b_->scalar(delivered, {order}).toInt(), 2);
    atSite(a_, [&] {
      QVERIFY(changeBillLine(7, order, 0, 6));
      QVERIFY(changeBillLine(5, saleA, 0, 1));
    });
    // A's changes go first, then B's sale comes
    QVERIFY(ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1).ok);
    QCOMPARE(b_->scalar(delivered, {order}).toInt(), 2);
    QCOMPARE(b_->scalar("select paid from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("2048.00"));
    // settled at B, and A's older header (not settled there yet) does not
    // take the mark back
    QCOMPARE(a_->scalar("select coalesce(sts, '0') from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("0"));
    QCOMPARE(b_->scalar("select sts from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1"));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(a_->scalar(delivered, {order}).toInt(), 2);
    QCOMPARE(rowsOf(b_, "select order_no, book_id, number, outqty from sal_orderdetail order by 1, 2"),
             rowsOf(a_, "select order_no, book_id, number, outqty from sal_orderdetail order by 1, 2"));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(b_->scalar("select sts from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1"));
  }

  // Orders holding one book on several lines, delivered line by line at the
  // other shop: A's order delivered in part at B and changed at A, B's own
  // order delivered before it ever went to A (its sales lines reach A ahead
  // of its order lines), and A's order delivered by a sale that names no
  // order line. Each site numbers order lines itself (B's own order takes
  // B's first numbers), yet after an exchange both ways, in either order,
  // every order line shows at both sites what the sales lines there
  // delivered on it, or, for the sale naming none, what A's rule gave.
  void ordersOfRepeatedBooksDeliveredLineByLine_data() {
    QTest::addColumn<bool>("sendFirst");
    QTest::newRow("A sends first") << true;
    QTest::newRow("A receives first") << false;
  }
  void ordersOfRepeatedBooksDeliveredLineByLine() {
    QFETCH(bool, sendFirst);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    QString orderA, orderB, orderL;
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{20000001, 30}}).isEmpty());
      orderB = saveBill(7, "CB", {{20000001, 2}, {20000001, 3}, {20000001, 1}});
      QVERIFY(!orderB.isEmpty());
      QVERIFY(!saveDelivery("CB", orderB, {{2, 2}, {3, 1}}).isEmpty());
    });
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      orderA = saveBill(7, "CA", {{10000001, 3}, {10000001, 4}});
      QVERIFY(!orderA.isEmpty());
      // an order delivered by a sale typed without the picker: its line
      // names no order line, and the rule put it all on the first that owed
      orderL = saveBill(7, "CA", {{10000001, 2}, {10000001, 3}});
      QVERIFY(!saveBill(5, "CA", {{10000001, 3}}, orderL).isEmpty());
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    // the same order line is not the same number at the two sites
    const QString idOf = "select self_addid from sal_orderdetail where order_no = ? and seq_no = 1";
    QVERIFY(a_->scalar(idOf, {orderA}).toInt() != b_->scalar(idOf, {orderA}).toInt());
    QString deliveryB;
    atSite(b_, [&] {
      QVERIFY(!saveBill(14, "SB", {{10000001, 10}}).isEmpty());
      deliveryB = saveDelivery("CA", orderA, {{1, 1}, {2, 2}});
      QVERIFY(!deliveryB.isEmpty());
    });
    atSite(a_, [&] {
      QVERIFY(changeBillLine(7, orderA, 0, 5));
      QVERIFY(!saveDelivery("CA", orderA, {{2, 1}}).isEmpty());
    });
    const auto exchange = [&] {
      for (auto dir : sendFirst ? QList{ExchangeDirection::Send, ExchangeDirection::Receive}
                                : QList{ExchangeDirection::Receive, ExchangeDirection::Send}) {
        const ExchangeResult r = ex->run(dir, fullExchangeSteps(), from_, to_, 1);
        QVERIFY2(r.ok, qPrintable(r.error));
      }
    };
    exchange();
    const auto lines = [](TestDatabase* db, const QString& order) {
      return db->rows(QString("select seq_no, number, outqty from sal_orderdetail where order_no = '%1' order by seq_no")
                          .arg(order));
    };
    // each line's deliveries counted on it, as the sales lines there name it
    const QString unequal = "select count(*) from sal_orderdetail d where d.order_no in (?, ?) and d.outqty <> "
                            "coalesce((select sum(l.number) from sal_selldetail l where l.fstr1 = d.order_no "
                            "and l.order_line = d.self_addid), 0)";
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(lines(site, orderA), QString("1|5|1\n2|4|3"));
      QCOMPARE(lines(site, orderB), QString("1|2|0\n2|3|2\n3|1|1"));
      QCOMPARE(site->scalar(unequal, {orderA, orderB}).toInt(), 0);
      QCOMPARE(lines(site, orderL), QString("1|2|3\n2|3|0"));
    }
    QCOMPARE(wholePicture(b_), wholePicture(a_));

    // B takes one copy off its delivery on the second line: the changed
    // sales line reaches A as an update and moves that line only
    atSite(b_, [&] { QVERIFY(changeBillLine(5, deliveryB, 1, 1)); });
    exchange();
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(lines(site, orderA), QString("1|5|1\n2|4|2"));
      QCOMPARE(site->scalar(unequal, {orderA, orderB}).toInt(), 0);
    }
  }

  // A purchase order and a customer order of A (one book on two lines),
  // received and delivered in part at both shops, then changed at A before
  // B's lines reach A: after the road both ways (the exchange with A's
  // changes going first, or the data dump A to B and back) every order
  // line shows at both shops what the receipt and sales lines there bring
  // to it, the same at both.
  void orderFiguresAgreeAfterEveryRoad_data() {
    QTest::addColumn<bool>("byDump");
    QTest::newRow("exchange") << false;
    QTest::newRow("data dump") << true;
  }
  void orderFiguresAgreeAfterEveryRoad() {
    QFETCH(bool, byDump);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    const auto road = eitherRoad(byDump, "dump");
    QVERIFY(road);
    QString po, co, receiptB, deliveryB;
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      po = saveBill(3, "SA", {{10000001, 10}});
      co = saveBill(7, "CA", {{10000001, 5}, {10000001, 4}});
      QVERIFY(!po.isEmpty() && !co.isEmpty());
      QVERIFY(!saveBill(0, "SA", {{10000001, 3}}, po).isEmpty());
      QVERIFY(!saveDelivery("CA", co, {{1, 1}}).isEmpty());
    });
    road();
    atSite(b_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 10}}).isEmpty());
      receiptB = saveBill(0, "SA", {{10000001, 4}}, po);
      deliveryB = saveDelivery("CA", co, {{1, 2}, {2, 3}});
      QVERIFY(!receiptB.isEmpty() && !deliveryB.isEmpty());
    });
    atSite(a_, [&] {
      QVERIFY(changeBillLine(3, po, 0, 12));
      QVERIFY(changeBillLine(7, co, 1, 6));
      QVERIFY(!saveDelivery("CA", co, {{2, 1}}).isEmpty());
    });
    const QString figures = QString("select 'C', seq_no, number, outqty from sal_orderdetail where order_no = '%1' "
                                    "union all select 'P', seq_no, number, inqty from pur_orderdetail "
                                    "where order_no = '%2' order by 1, 2")
                                .arg(co, po);
    // what the lines there bring: a customer order line the sales lines
    // naming it, a purchase order line the receipt lines of its order and book
    const QString unlike =
        "select (select count(*) from sal_orderdetail d where d.outqty <> coalesce((select sum(l.number) "
        "from sal_selldetail l where l.fstr1 = d.order_no and l.order_line = d.self_addid), 0)) + "
        "(select count(*) from pur_orderdetail d where d.inqty <> coalesce((select sum(l.number) "
        "from pur_loaddetail l where l.fstr1 = d.order_no and l.book_id = d.book_id), 0))";
    // after a road: the order figures `want` at both shops, as their lines give them
    const auto agree = [&](const QString& want) {
      for (TestDatabase* site : {a_, b_}) {
        QCOMPARE(rowsOf(site, figures), want);
        QCOMPARE(count(site, unlike), 0);
      }
      QCOMPARE(wholePicture(b_), wholePicture(a_));
    };
    road();
    agree("C|1|5|3\nC|2|6|4\nP|1|12|7");

    // B takes copies off its receipt and its delivery's second line: the
    // changed lines move the order lines at both shops (the dump brings A's
    // orders again as well)
    atSite(b_, [&] {
      QVERIFY(changeBillLine(0, receiptB, 0, 2));
      QVERIFY(changeBillLine(5, deliveryB, 1, 2));
    });
    road();
    agree("C|1|5|3\nC|2|6|3\nP|1|12|5");

    // B removes its delivery's first line; the road goes twice. Then A
    // deletes the order line both shops delivered on: those deliveries go
    // with it at both, and count on no other line of the book
    atSite(b_, [&] { QVERIFY(removeBillLine(5, deliveryB, 0)); });
    road();
    road();
    agree("C|1|5|1\nC|2|6|3\nP|1|12|5");
    atSite(a_, [&] { QVERIFY(removeBillLine(7, co, 1)); });
    road();
    agree("C|1|5|1\nP|1|12|5");
  }

  // 批量设定 at B over a list holding A's book and B's own, through the
  // dialog as the book window opens it: A's book keeps its values at B (a
  // change there would stay there until A's next change of the book
  // overwrote it) and the dialog says how many were left instead of its
  // success; B's book changes. The dialog's policy discounts alike. After
  // the exchange both shops hold each book as its own shop left it; A's
  // batch over both books changes only its own, and that reaches B.
  void batchSettingLeavesOtherShopsBooks() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    atSite(b_, [&] { addPartners(b_, "B", 20000001); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const auto batchAt = [&](TestDatabase* site, const QList<long long>& ids, const char* memberDiscount,
                             const char* button) {
      atSite(site, [&] {
        TFPriceSet d;
        d.SetBooks(ids);
        d.edtMemDiscount->setText(QString::fromLatin1(memberDiscount));
        d.findChild<QPushButton*>(QString::fromLatin1(button))->click();
      });
    };
    const QString left = masterdata::kOtherSitesBooks.arg(1);
    const QString book = "select retail_price from bas_bookinfo where book_id = ?";
    const QString prices = "select concat_ws('/', sell_price, sell_discount, retail_price) from bas_bookinfo "
                           "where book_id = ?";
    const QString pricesOfA = b_->scalar(prices, {10000001}).toString();
    QCOMPARE(a_->scalar(prices, {10000001}).toString(), pricesOfA);
    batchAt(b_, {10000001, 20000001, 10000001}, "0.85", "btnSave");
    QCOMPARE(ui.texts, QStringList{left});
    QCOMPARE(b_->scalar(prices, {10000001}).toString(), pricesOfA);
    QCOMPARE(b_->scalar(book, {20000001}).toString(), QString("0.8500"));
    batchAt(b_, {10000001, 20000001}, "", "btnGetDiscount");
    QCOMPARE(ui.texts, (QStringList{left, left}));
    QCOMPARE(b_->scalar(prices, {10000001}).toString(), pricesOfA);
    const QString policy = b_->scalar(prices, {20000001}).toString();
    QVERIFY2(policy != pricesOfA, qPrintable(policy));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(a_->scalar(prices, {20000001}).toString(), policy);
    QCOMPARE(a_->scalar(prices, {10000001}).toString(), pricesOfA);
    batchAt(a_, {10000001, 20000001}, "0.9", "btnSave");
    QCOMPARE(ui.texts, (QStringList{left, left, left}));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(b_->scalar(book, {10000001}).toString(), QString("0.9000"));
    QCOMPARE(a_->scalar(prices, {20000001}).toString(), policy);
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // A merges a duplicate book into the one kept and renumbers a book of its
  // own into its band (批量设定's "更新id-10000000") after both were sent:
  // both steps switch the rules off, log themselves for the exchange, and
  // B does the same to its copies, its own bill naming the merged book
  // included. Both shops agree, and A's next sale of the renumbered book
  // is received at B.
  void mergeAndRenumberReachTheOtherShop() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    atSite(b_, [&] { addPartners(b_, "B", 20000001); });
    addBook(a_, 10000002, "甲书", "1280.00");
    addBook(a_, 10000003, "甲书", "1280.00");
    addBook(a_, 4, "开店前的书", "2150.00");
    int seq = 0;
    for (const auto& [book, qty] : {std::pair{10000002, 4}, std::pair{10000003, 5}, std::pair{4, 7}}) {
      const QString no = QString("JH-A-%1").arg(++seq);
      QVERIFY(a_->exec("insert into pur_loadmaster (order_no, ctype, client_id, lib_no, store_no, store_no1, tranflag) "
                       "values (?, 'L', 'SA', 1, zandor_shop_no(), ?, '0')",
                       {no, kCodeA}));
      QVERIFY(a_->exec("insert into pur_loaddetail (order_no, seq_no, book_id, number, price, discount, lib_no, tranflag) "
                       "values (?, 1, ?, ?, 1280, 0.6, 1, '0')",
                       {no, book, qty}));
    }
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    // B's own sale of A's duplicate, sent to A
    addSale(b_, "XS-B-1", kCodeB, 1, {{10000003, 1}, {20000001, 1}});
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));

    atSite(a_, [&] {
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "10000003", "10000002", "管理员"));
      TFPriceSet d;
      d.SetBooks({4});
      d.findChild<QPushButton*>("BitBtn1")->click();
    });
    QCOMPARE(a_->scalar("select count(*) from bas_bookinfo where book_id in (4, 10000003)").toInt(), 0);
    QCOMPARE(a_->scalar("select lib from inv_libup where book_id = 10000002 and lib_no = 1 and store_no = zandor_shop_no()")
                 .toInt(),
             9);
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(b_->rows("select book_id from bas_bookinfo where book_id in (4, 10000002, 10000003, 10000004) order by 1"),
             QString("10000002\n10000004"));
    QCOMPARE(b_->rows("select book_id from sal_selldetail where order_no = 'XS-B-1' order by seq_no"),
             QString("10000002\n20000001"));
    QCOMPARE(stockOf(b_, 1, 10000000), stockOf(a_, 1, 10000000));
    QCOMPARE(wholePicture(b_), wholePicture(a_));

    // the exchange goes on: A sells the renumbered book, B receives the sale
    addSale(a_, "XS-A-9", kCodeA, 1, {{10000004, 2}, {10000002, 1}});
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(b_->scalar("select lib from inv_libup where book_id = 10000004 and lib_no = 1 and store_no = ?",
                        {a_->scalar("select zandor_shop_no()")})
                 .toInt(),
             5);
    QVERIFY2(ui.texts.filter("失败").isEmpty(), qPrintable(ui.texts.join('|')));
  }

  // A site of a chain merges and renumbers only its own books: the other
  // site's book would differ there for good.
  void otherShopsBookIsNotMergedHere() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    atSite(b_, [&] { addPartners(b_, "B", 20000001); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QVERIFY(!a_->exec("select zandor_merge_book(20000001, 10000001)"));
    QVERIFY(!a_->exec("select UPVAVIDIZID(20000001, 10000009)"));
    QCOMPARE(a_->scalar("select count(*) from bas_bookinfo where book_id = 20000001").toInt(), 1);
  }

  // 重算供应商 and 改书号“-”为空格 at B change B's books and leave A's as A
  // has them (A's next change of the book would undo them at B anyway).
  void catalogueCommandsLeaveOtherShopsBooks() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    atSite(b_, [&] { addPartners(b_, "B", 20000001); });
    // each site's book received from two suppliers: the recalculation
    // takes the lower code
    const auto receiveTwice = [&](TestDatabase* site, int book, const QString& lower, const QString& other) {
      QVERIFY(site->exec("insert into bas_provide (client_no, name, allowuse) values (?, '供应商', 1)", {lower}));
      QVERIFY(site->exec("update bas_bookinfo set isbn = '978-' || book_id where book_id = ?", {book}));
      atSite(site, [&] {
        QVERIFY(!saveBill(14, other, {{book, 4}}).isEmpty());
        QVERIFY(!saveBill(14, lower, {{book, 3}}).isEmpty());
      });
    };
    receiveTwice(a_, 10000001, "S0", "SA");
    receiveTwice(b_, 20000001, "S1", "SB");
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString book = "select isbn || '/' || coalesce(client_id, '-') from bas_bookinfo where book_id = ?";
    const QString bookOfA = a_->scalar(book, {10000001}).toString();
    QVERIFY2(bookOfA.startsWith("978-10000001/") && !bookOfA.endsWith("/S0"), qPrintable(bookOfA));
    QCOMPARE(b_->scalar(book, {10000001}).toString(), bookOfA);
    atSite(b_, [&] {
      TFPriceSet d;
      d.SetBooks({10000001, 20000001});
      d.findChild<QPushButton*>("btnGetClient")->click();
      d.findChild<QPushButton*>("btnchangeISBN")->click();
    });
    const QString left = masterdata::kOtherSitesBooks.arg(1);
    QCOMPARE(ui.texts, (QStringList{left, left}));
    QCOMPARE(b_->scalar(book, {10000001}).toString(), bookOfA);
    QCOMPARE(b_->scalar(book, {20000001}).toString(), QString("97820000001/S1"));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString books = "select book_id, isbn, client_id from bas_bookinfo order by 1";
    QCOMPARE(rowsOf(a_, books), rowsOf(b_, books));
  }

  // The stock rows of shop A that B holds (A's shelf and per-shop discounts
  // and cost discounts travel with A's stock) keep what A set when B's
  // stock windows set their own rows, and a shelf change of A's row alone
  // is refused; the next exchange leaves both sites alike.
  // A goods receipt sets the cost discount of its own shop's stock rows of
  // the book; the other shop's rows carry what that shop paid, at both sites.
  void receiptDiscountStaysWithItsShop() {
    twoShopsWithPartnersAtA();
    atSite(a_, [&] { QVERIFY(!saveBill(0, "SA", {{10000001, 20}}).isEmpty()); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString row = "select discount from inv_libup where book_id = 10000001 and lib_no = 1 and store_no = ?";
    const QString aDiscount = a_->scalar(row, {"01"}).toString();
    atSite(b_, [&] {
      // from B's own supplier, which stays B's: A's book keeps A's
      addPartners(b_, "B", 20000001);
      const QString receipt = saveBill(0, "SB", {{10000001, 5}});
      QVERIFY(!receipt.isEmpty());
      QVERIFY(modifyBill(0, receipt, [](documents::BillDocument& d) { return d.setLineValue(0, "DISCOUNT", "0.55"); }));
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(site->scalar(row, {"01"}).toString(), aDiscount);
      QCOMPARE(site->scalar(row, {"02"}).toString(), QString("0.5500"));
      QCOMPARE(site->scalar("select client_id from bas_bookinfo where book_id = 10000001").toString(), QString("SA"));
    }
  }

  void stockSettingsLeaveOtherShopsRows() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    // A's book names its shop, as one made at A does
    QVERIFY(a_->exec("update bas_bookinfo set store_no = zandor_shop_no() where book_id = 10000001"));
    atSite(b_, [&] { addPartners(b_, "B", 20000001); });
    QString receiptB;
    atSite(a_, [&] { QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty()); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    atSite(b_, [&] {
      // B's own receipt of both books, one line taken at a lower discount
      receiptB = saveBill(14, "SB", {{10000001, 5}, {20000001, 7}});
      QVERIFY(!receiptB.isEmpty());
      QVERIFY(modifyBill(14, receiptB, [](documents::BillDocument& d) {
        return d.setLineValue(0, "DISCOUNT", "0.55");
      }));
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QList<long long> books{10000001, 20000001};
    const QString row = "select concat_ws('/', lib_position, ffloat3, discount) from inv_libup "
                        "where book_id = ? and lib_no = 1 and store_no = ?";
    const QString aRowAtA = a_->scalar(row, {10000001, "01"}).toString();
    QCOMPARE(b_->scalar(row, {10000001, "01"}).toString(), aRowAtA);
    const int aBooksAtB = count(b_, "select count(distinct book_id) from inv_libup where store_no = '01' and lib_no = 1 "
                                    "and book_id in (10000001, 20000001)");
    QVERIFY(aBooksAtB >= 1);
    const QString left = masterdata::kOtherShopsStock.arg(aBooksAtB);
    const QString aRowsAtB = "select count(*) || ':' || coalesce(string_agg(concat_ws('/', lib_no, fint3, fint4), ',' "
                             "order by lib_no), '') from inv_libup where book_id = 10000001 and store_no = '01'";
    const QString aRowsBefore = b_->scalar(aRowsAtB).toString();
    // the books' totals are each site's own (kept beside the catalogue, not
    // sent): B holds none of A's book, which B's stock would change
    const QString figures = "select concat_ws('/', fint2, fint3) from zandor_book_counters where book_id = ?";
    const QString aFiguresAtB = b_->scalar(figures, {10000001}).toString();
    QCOMPARE(aFiguresAtB, QString());
    QVERIFY(b_->scalar("select sum(lib) from inv_libup where book_id = 10000001").toInt() != 0);
    atSite(b_, [&] {
      TFPriceSetInv_libup shelf;
      shelf.SetBooks(books, "1");
      shelf.edtLibPosition->setText("B-07");
      shelf.findChild<QPushButton*>("btnSave")->click();
      TFPriceSetInv_libup1 local;
      local.SetBooks(books);
      local.SetLib("1", {});
      local.edtMemDiscount->setText("0.88");
      local.btnok->click();
      const purchasing::StockBatchResult cost = purchasing::regetCostDiscounts(books, 1);
      QVERIFY(cost.ok);
      QVERIFY(cost.otherShopBooks >= 1);
      TFINVPosition theirs(10000001, 1, "01", {});
      theirs.edtNew->setText("B-99");
      theirs.btnChange->click();
      QVERIFY(!theirs.Changed);
      TFINVPosition own(20000001, 1, "02", "B-07");
      own.edtNew->setText("B-08");
      own.btnChange->click();
      QVERIFY(own.Changed);
      // &I增加库存值 makes no rows under A's shop, 总库存更新 writes no totals on them
      shelf.findChild<QPushButton*>("btnINS_LIB")->click();
      auto list = openOwned<TINV_LibListFrm>();
      list->cbxLib->setCurrentText(QString());
      QVERIFY(list->ToolBtnFindClick());
      QCOMPARE(list->ListedBookIds(), books);
      QVERIFY(list->ToolButton4Click());
    });
    QCOMPARE(ui.texts, (QStringList{left, left, masterdata::kOtherShopStockRow, "更改货位号成功！",
                                    masterdata::kOtherShopsStock.arg(1),
                                    masterdata::kOtherSitesBooks.arg(1) + "\n" + masterdata::kOtherShopsStock.arg(1)}));
    QCOMPARE(b_->scalar(aRowsAtB).toString(), aRowsBefore);
    QCOMPARE(b_->scalar(figures, {10000001}).toString(), aFiguresAtB);
    QCOMPARE(b_->scalar(figures, {20000001}).toString(),
             b_->scalar("select concat_ws('/', sum(lib), sum(lib) filter (where lib_no = 1)) from inv_libup "
                        "where book_id = 20000001").toString());
    QVERIFY(count(b_, "select count(*) from inv_libup where book_id = 20000001 and store_no = '02' "
                      "and fint3 = (select sum(lib) from inv_libup where book_id = 20000001)") > 0);
    QCOMPARE(b_->scalar(row, {10000001, "01"}).toString(), aRowAtA);
    QCOMPARE(b_->scalar(row, {10000001, "02"}).toString(), QString("B-07/0.8800/0.5500"));
    QCOMPARE(b_->scalar(row, {20000001, "02"}).toString(), QString("B-08/0.8800/0.8000"));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    // (A's empty row of B's book stays at A)
    const QString rows = "select book_id, lib_no, store_no, lib_position, ffloat3, discount from inv_libup "
                         "where book_id = 10000001 or store_no = '02' order by 1, 2, 3";
    QCOMPARE(rowsOf(b_, rows), rowsOf(a_, rows));
  }

  // A received row this site's rules refuse stops the run with the rule's
  // own words, the table and the row's key; nothing is written, and the
  // next run, once the cause is gone, takes everything.
  void refusedRowIsNamed() {
    const auto [first, second] = twoSalesBillsAtA();
    QVERIFY(!second.isEmpty());
    // a rule of B's own that will not take the second bill
    QVERIFY(b_->exec(QString("create function zx_refuse() returns trigger language plpgsql as $$ begin "
                             "if new.order_no = '%1' then raise exception '这张单据本店不收'; end if; return new; end $$")
                         .arg(second)));
    QVERIFY(b_->exec("create trigger zx_refuse before insert on sal_sellmaster for each row execute function zx_refuse()"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!s.ok);
    QCOMPARE(s.error, kRuleRefused.arg("SAL_SELLMASTER", "这张单据本店不收", second));
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster"), 0);
    QCOMPARE(count(a_, "select count(*) from sal_sellmaster where tranflag = '1'"), 0);
    QVERIFY(b_->exec("drop trigger zx_refuse on sal_sellmaster"));
    s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster"), 2);
  }

  // A rule of B's that asks once per statement may name another of the
  // rows it refuses than the first: the message names the row it gives
  // and that row's own refusal, never one row's key with another's words.
  void refusedRowNamedWithItsOwnWords() {
    const auto [first, second] = twoSalesBillsAtA();
    QVERIFY(!second.isEmpty());
    QVERIFY(b_->exec(QString("create function zx_refuse() returns trigger language plpgsql as $$ declare n text; begin "
                             // (the last one refused in the order written)
                             "select (array_agg(order_no))[count(*)] into n from new_rows where order_no in ('%1', '%2'); "
                             "if n is not null then raise exception '这张单据本店不收：%', n; end if; return null; end $$")
                         .arg(first, second)));
    QVERIFY(b_->exec("create trigger zx_refuse after insert on sal_sellmaster referencing new table as new_rows "
                     "for each statement execute function zx_refuse()"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!s.ok);
    const auto named = [&](const QString& bill) {
      return s.error == kRuleRefused.arg("SAL_SELLMASTER", "这张单据本店不收：" + bill, bill);
    };
    QVERIFY2(named(first) || named(second), qPrintable(s.error));
    QVERIFY(b_->exec("drop trigger zx_refuse on sal_sellmaster"));
  }

  // The later steps' keys are taken at A while B writes a step before
  // them: a take that fails there stops the run once B's insert has ended,
  // with nothing written, and B's connection answers the next run.
  // The rows copied ahead are the ones the step writes, and all of them:
  // a staged row gone before its step stops the run with nothing written,
  // and the marks made at A since the rows went across are taken back; a
  // staged value is what arrives.
  void copiedAheadRowsAreTheOnesWritten() {
    const auto [first, second] = twoSalesBillsAtA();
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ex->stageAheadRows = 1;
    std::function<void()> beforeLines;
    ex->stepStarted = [&](const QString& table, int, int) {
      if (table == "SAL_SELLDETAIL" && beforeLines) std::exchange(beforeLines, {})();
    };
    const auto marked = [&] {
      return count(a_, "select count(*) from sal_selldetail where order_no in (?, ?) and tranflag = '1'", {first, second});
    };
    beforeLines = [&] {
      // (marked while B wrote the steps before theirs)
      QVERIFY(pollUntil([&] { return marked() == 2; }));
      QVERIFY(b_->exec("delete from zx_stage_sal_selldetail where order_no = ?", {second}));
    };
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!beforeLines);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("一条也没有写入"), qPrintable(r.error));
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster where order_no in (?, ?)", {first, second}), 0);
    QCOMPARE(count(b_, "select count(*) from pg_class where relname like 'zx\\_stage\\_%'"), 0);
    QCOMPARE(marked(), 0);

    beforeLines = [&] {
      QVERIFY(b_->exec("update zx_stage_sal_selldetail set dremark = '先到' where order_no = ?", {first}));
    };
    r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!beforeLines);
    QCOMPARE(b_->scalar("select dremark from sal_selldetail where order_no = ?", {first}).toString(), QString("先到"));
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ?", {second}), 1);
  }

  // A stock row copied ahead whose book B does not have yet is left out
  // there, and stays unsent at A until its book has gone across.
  void copiedAheadStockOfABookNotThereStaysUnsent() {
    twoShopsWithPartnersAtA();
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ex->stageAheadRows = 1;
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    addBook(a_, 10000009, "新书", "9.00");
    atSite(a_, [&] { QVERIFY(!saveBill(14, "SA", {{10000009, 5}}).isEmpty()); });
    const auto unsent = [&] {
      return count(a_, "select count(*) from inv_libup where book_id = 10000009 and coalesce(tranflag, '') <> '1'");
    };
    QCOMPARE(unsent(), 1);
    // (the stock rows go across while B writes the receipt's header)
    QStringList started;
    ex->stepStarted = [&](const QString& table, int, int) { started << table; };
    r = ex->run(ExchangeDirection::Send, {"PUR_LOADMASTER", kStockStep}, from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(started, QStringList({"PUR_LOADMASTER", kStockStep}));
    QCOMPARE(count(b_, "select count(*) from inv_libup where book_id = 10000009"), 0);
    QCOMPARE(unsent(), 1);
    ex->stepStarted = nullptr;
    r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(b_->scalar("select lib from inv_libup where book_id = 10000009 and store_no = '01'").toInt(), 5);
    QCOMPARE(unsent(), 0);
  }

  void nextTakeFailingWhileBWritesStopsTheRun() {
    twoShopsWithPartnersAtA();
    atSite(a_, [&] { QVERIFY(!saveBill(5, "CA", {{10000001, 1}}).isEmpty()); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    // the lines' selection at A fails; their bills' (the step before) does not
    QVERIFY(a_->exec("alter table sal_selldetail rename column lastuptime to lastuptime_gone"));
    QStringList started;
    ex->stepStarted = [&](const QString& t, int, int) { started << t; };
    ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!s.ok);
    QVERIFY2(s.error.startsWith(QStringLiteral("系统数据出错:")), qPrintable(s.error));
    QVERIFY2(s.error.contains(QStringLiteral("SAL_SELLDETAIL")), qPrintable(s.error));
    // it failed while B wrote an earlier step, before the lines' began
    QVERIFY(!started.isEmpty());
    QVERIFY(!started.contains(QStringLiteral("SAL_SELLDETAIL")));
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster"), 0);
    QVERIFY(a_->exec("alter table sal_selldetail rename column lastuptime_gone to lastuptime"));
    s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster"), 1);
    QCOMPARE(count(b_, "select count(*) from sal_selldetail"), count(a_, "select count(*) from sal_selldetail"));
  }

  // 报订收订发送 before the receipts and sales that served the orders (采购发送,
  // 销售发送): an order line arrives ahead of its lines, and the lines
  // arriving later count on it once, as at the shop that saved them.
  void ordersSentBeforeTheirLines() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      const QString po = saveBill(3, "SA", {{10000001, 10}});
      const QString co = saveBill(7, "CA", {{10000001, 5}});
      QVERIFY(!po.isEmpty() && !co.isEmpty());
      QVERIFY(!saveBill(0, "SA", {{10000001, 3}}, po).isEmpty());
      QVERIFY(!saveDelivery("CA", co, {{1, 2}}).isEmpty());
    });
    for (const char* caption : {"报订收订发送", "采购发送", "销售发送"}) {
      const auto p = std::find_if(partialExchanges().begin(), partialExchanges().end(),
                                  [&](const PartialExchange& x) { return x.caption == QString::fromUtf8(caption); });
      QVERIFY(p != partialExchanges().end());
      const ExchangeResult r = ex->run(ExchangeDirection::Send, p->steps, from_, to_, 1);
      QVERIFY2(r.ok, qPrintable(r.error));
    }
    const QString figures = "select 'C', number, outqty from sal_orderdetail union all "
                            "select 'P', number, inqty from pur_orderdetail order by 1";
    QCOMPARE(rowsOf(a_, figures), QString("C|5|2\nP|10|3"));
    QCOMPARE(rowsOf(b_, figures), rowsOf(a_, figures));
  }

  // The partial send buttons in the order the window shows them, and the
  // other way round: a stock row sent before or after the sales that moved
  // it counts them once at the other shop.
  void partialSendsCountStockOnce() {
    twoShopsWithPartnersAtA();
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const auto steps = [](const char* caption) {
      for (const PartialExchange& p : partialExchanges())
        if (p.caption == QString::fromUtf8(caption)) return p.steps;
      return QStringList();
    };
    const QString stockOfA = "select lib from inv_libup where book_id = 10000001 and lib_no = 1 and store_no = '01'";
    for (const auto& order : {QList<const char*>{"库存发送", "销售发送"}, QList<const char*>{"销售发送", "库存发送"}}) {
      atSite(a_, [&] { QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty()); });
      for (const char* caption : order) {
        const ExchangeResult r = ex->run(ExchangeDirection::Send, steps(caption), from_, to_, 1);
        QVERIFY2(r.ok, qPrintable(r.error));
      }
      QCOMPARE(b_->scalar(stockOfA).toInt(), a_->scalar(stockOfA).toInt());
    }
    QCOMPARE(a_->scalar(stockOfA).toInt(), 16);
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // A's stock rows at B are A's truth, sent by A: B's 重算库存 leaves them
  // as they came. A received 20, counted 15 and then sold 2 (13); at B the
  // count arrives after the sale (the count sheets travel after the sales),
  // and the recalculation used to put the sale before the count and write
  // 15 into A's row there.
  void recalculationLeavesTheOtherShopsStock() {
    twoShopsWithPartnersAtA();
    const QString stockOfA = "select lib from inv_libup where book_id = 10000001 and lib_no = 1 and store_no = '01'";
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      QVERIFY(inventory::beginStocktake(db::main(), "管理员").ok);
      QVERIFY(a_->exec("insert into inv_check (order_no, lib_no, store_no, order_date, invflag) "
                       "values ('PD-A-1', 1, '01', getdate(), '0')"));
      QVERIFY(a_->exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, diffqty, invflag) "
                       "values ('PD-A-1', 1, 10000001, 15, 20, -5, '0')"));
      inventory::StocktakeEnd end;
      end.libNo = 1;
      end.shop = "01";
      end.operatorName = "管理员";
      QVERIFY(inventory::endStocktake(db::main(), end).ok);
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    QCOMPARE(a_->scalar(stockOfA).toInt(), 13);
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(b_->scalar(stockOfA).toInt(), 13);
    atSite(b_, [&] {
      StockRun run;
      run.operatorName = "管理员";
      const RepairResult r = RecalcStock({}, run);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(r.changed, 0);
    });
    QCOMPARE(b_->scalar(stockOfA).toInt(), 13);
  }

  // 盘点恢复 at B of A's count sheet, come by the exchange, is refused in
  // the window before anything moves, naming A's shop, also in a range that
  // holds B's own sheet: B's undo reopened A's sheet at B only once a
  // merge at B had set the row it counted (otherwise it blamed an old
  // end). B's own sheet B undoes as before.
  void undoOfTheOtherShopsCountSheetIsRefused() {
    twoShopsWithPartnersAtA();
    const auto countAndEnd = [&](TestDatabase* site, const QString& no, const QString& shop, int book, int counted,
                                 int held) {
      QVERIFY(inventory::beginStocktake(db::main(), "管理员").ok);
      QVERIFY(site->exec("insert into inv_check (order_no, lib_no, store_no, order_date, invflag) "
                         "values (?, 1, ?, getdate(), '0')",
                         {no, shop}));
      QVERIFY(site->exec("insert into inv_checkdetail1 (order_no, seq_no, book_id, number, invqty, diffqty, invflag) "
                         "values (?, 1, ?, ?, ?, ?, '0')",
                         {no, book, counted, held, counted - held}));
      inventory::StocktakeEnd end;
      end.libNo = 1;
      end.shop = shop;
      end.operatorName = "管理员";
      QVERIFY(inventory::endStocktake(db::main(), end).ok);
    };
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      countAndEnd(a_, "PD-A-1", "01", 10000001, 15, 20);
      QVERIFY(!saveBill(5, "CA", {{10000001, 2}}).isEmpty());
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{20000001, 10}}).isEmpty());
      countAndEnd(b_, "PD-B-1", "02", 20000001, 8, 10);
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString state = "select (select string_agg(concat_ws('|', m.order_no, m.invflag, d.invflag, m.invdate, m.stock_seq), "
                          "',' order by m.order_no) from inv_check m join inv_checkdetail1 d on d.order_no = m.order_no) "
                          "|| ';' || (select string_agg(concat_ws('|', book_id, lib_no, store_no, lib), ',' "
                          "order by book_id, lib_no, store_no) from inv_libup) "
                          "|| ';' || (select count(*) from sys_lognew where op_type = '盘点恢复')";
    QString before;
    atSite(b_, [&] {
      // a book of B's own merged into A's: the row A's sheet counted is
      // set again at B
      QVERIFY(b_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (20000009, '97899', "
                       "'丙书', 30)"));
      QVERIFY(b_->exec("select zandor_merge_book(20000009, 10000001)"));
      before = b_->scalar(state).toString();
      ScriptedResponder ui;
      TF_SysSetCheck w;
      w.show();
      typeInto(w.EdtPass, "kvm7051");
      for (const char* last : {"PD-A-1", "PD-B-1"}) {
        typeInto(w.EdtFromNo, "PD-A-1");
        typeInto(w.EdtToNo, last);
        ui.clear();
        ui.pushButton(BtnYes);
        w.btnCheck->click();
        w.WaitForRun();  // the plan is read on a worker
        QCOMPARE(ui.texts, QStringList{"盘点单PD-A-1是门店01的单据,只能在门店01恢复！"});
      }
      QCOMPARE(inventory::undoStocktake(db::main(), {"PD-A-1", "PD-A-1", "管理员", std::nullopt}).message,
               QString("盘点单PD-A-1是门店01的单据,只能在门店01恢复！"));
      QCOMPARE(b_->scalar(state).toString(), before);
      typeInto(w.EdtFromNo, "PD-B-1");
      typeInto(w.EdtToNo, "PD-B-1");
      ui.clear();
      ui.pushButton(BtnYes);
      ui.pushButton(BtnOk);
      w.btnCheck->click();
      w.WaitForRun();
      QCOMPARE(ui.last(), QString("盘点恢复完成！1张盘点单已恢复为未结束，1行库存已恢复。"));
    });
    QCOMPARE(b_->scalar("select lib from inv_libup where book_id = 20000001 and lib_no = 1 and store_no = '02'").toInt(),
             10);
    QCOMPARE(b_->scalar("select invflag from inv_check where order_no = 'PD-A-1'").toString(), QString("1"));
  }

  // The data dump both ways keeps money taken at the other shop: a top-up
  // of A's member and a receipt for A's credit sale taken at B reach A's
  // balance, PAID and amount owed, and A's rows going back do not undo them.
  void dumpKeepsMoneyOfTheOtherShop() {
    twoShopsWithPartnersAtA();
    QString saleA;
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      saleA = saveBill(5, "CA", {{10000001, 2}});
      QVERIFY(!saleA.isEmpty());
      QVERIFY(topUp("MA", "500"));
    });
    dump(a_, b_, "dumpAB");
    QCOMPARE(b_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(), QString("500.00"));
    atSite(b_, [&] {
      QVERIFY(topUp("MA", "200"));
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, saleA, "1000").isEmpty());
    });
    dump(b_, a_, "dumpBA");
    const QString money = "select 'M', member_id, memberkeepmoney, yajin from bas_member union all "
                          "select 'C', client_no, ffloat3, ffloat4 from bas_client union all "
                          "select 'S', order_no, money_s, paid from sal_sellmaster order by 1, 2";
    QCOMPARE(a_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(), QString("700.00"));
    QCOMPARE(a_->scalar("select paid from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("1000.00"));
    QCOMPARE(a_->scalar("select ffloat4 from bas_client where client_no = 'CA'").toString(), owedByBills(a_, "CA"));
    dump(a_, b_, "dumpAB2");
    QCOMPARE(rowsOf(b_, money), rowsOf(a_, money));
    QCOMPARE(b_->scalar("select memberkeepmoney from bas_member where member_id = 'MA'").toString(), QString("700.00"));
  }

  // A received row whose key one of this site's own rows holds stops the
  // run with the table and the key, and nothing of the run is written.
  void ownRowsAreNeverOverwritten() {
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    QString saleA, saleB;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      saleA = saveBill(5, "CA", {{10000001, 1}});
      QVERIFY(!saleA.isEmpty());
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(b_->exec("insert into bas_client (client_no, name, allowuse) values ('CA', 'B店自己的客户', 1)"));
      saleB = saveBill(5, "CB", {{20000001, 1}});
      QVERIFY(!saleB.isEmpty());
    });
    const QString before = wholePicture(a_);
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!s.ok);
    // the client as the clerk knows him, and the window that clears it
    QCOMPARE(s.error, QString("数据交换终止：收到的客户资料里有与本店自己的客户资料同号的（CA B店自己的客户），"
                              "本店的数据不会被覆盖，这次交换的数据一条也没有写入。"
                              "请在本店的 客户资料 窗口把这些客户改用别的编码，再交换。"));
    QCOMPARE(b_->scalar("select name from bas_client where client_no = 'CA'").toString(), QString("B店自己的客户"));
    QCOMPARE(b_->scalar("select count(*) from bas_bookinfo where book_id = 10000001").toInt(), 0);
    ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("客户资料同号的（CA ") && r.error.contains("客户资料 窗口"), qPrintable(r.error));
    QCOMPARE(wholePicture(a_), before);

    // B gives up its client; its deletion reaches A but never takes A's own
    // client with it. A statement number both sites hold (a bill numbered
    // before the sites had their own shop numbers) stops the run, naming both bills.
    QVERIFY(b_->exec("delete from bas_client where client_no = 'CA'"));
    r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(a_->scalar("select name from bas_client where client_no = 'CA'").toString(), QString("客户"));
    QCOMPARE(a_->scalar("select count(*) from sal_sellmaster where order_no = ?", {saleB}).toInt(), 1);
    const QString statementNo = a_->scalar("select accountno from sal_sellmaster where order_no = ?", {saleA}).toString();
    QVERIFY(!statementNo.isEmpty());
    QVERIFY(b_->exec("update sal_sellmaster set accountno = ? where order_no = ?", {statementNo, saleB}));
    s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!s.ok);
    QCOMPARE(s.error, kStatementNoHeld.arg("SAL_SELLMASTER", saleA + "/" + saleB + "（" + statementNo + "）"));
  }

  // "2.同一部门也可以进行数据交换" ticked. Two databases of one shop number
  // are refused whatever it says (their bill numbers are the same: A's bill
  // would take the place of B's own of that number). Two of one department
  // code and two shop numbers exchange, but every row of the receiving
  // database is its own there: a clash stops the run naming the rows, a
  // bill that travelled and changed afterwards is never written over the
  // copy, and nothing received goes back where it came from.
  void sameCodeSettingNeverOverwrites() {
    ScriptedResponder ui;
    setup(b_, kCodeA, "1");
    QString m;
    QVERIFY(!engineAt("zxS0", &m, kCodeA, true));
    QCOMPARE(m, kSameShop.arg("01"));
    setup(b_, kCodeB, "1");
    for (TestDatabase* site : {a_, b_}) QVERIFY(site->exec("update sys_config set value1 = '5' where key1 = 'store_no1'"));
    QString saleA, saleB;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      saleA = saveBill(5, "CA", {{10000001, 3}});
      QVERIFY(!saleA.isEmpty());
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(b_->exec("insert into bas_client (client_no, name, allowuse) values ('CA', 'B店自己的客户', 1)"));
      QVERIFY(!saveBill(14, "SB", {{20000001, 20}}).isEmpty());
      saleB = saveBill(5, "CB", {{20000001, 2}});
      QVERIFY(!saleB.isEmpty());
    });
    QVERIFY(!engineAt("zxS1", &m, "5", false));
    QCOMPARE(m, kSameCode);
    auto ex = engineAt("zxS2", &m, "5", true);
    QVERIFY2(ex, qPrintable(m));
    const QString ownB = billsOf(b_, "5");
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("客户资料同号的（CA ") && r.error.contains("客户资料 窗口"), qPrintable(r.error));
    QCOMPARE(b_->scalar("select name from bas_client where client_no = 'CA'").toString(), QString("B店自己的客户"));
    QCOMPARE(billsOf(b_, "5"), ownB);
    // B gives its client another code; A's rows arrive, B's go to A, and
    // neither comes back
    QVERIFY(b_->exec("update bas_client set client_no = 'CB2' where client_no = 'CA'"));
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(b_->scalar("select client_id from sal_sellmaster where order_no = ?", {saleA}).toString(), QString("CA"));
    QCOMPARE(a_->scalar("select client_id from sal_sellmaster where order_no = ?", {saleB}).toString(), QString("CB"));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    // A changes its bill: at B the bill and its client are B's own, so the
    // send stops naming the first of them
    const QString copyAtB = billsOf(b_, "5");
    atSite(a_, [&] { QVERIFY(changeBillLine(5, saleA, 0, 1)); });
    r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains("客户资料同号的（CA ") && r.error.contains("客户资料 窗口"), qPrintable(r.error));
    QCOMPARE(billsOf(b_, "5"), copyAtB);
  }

  // Site A read B's book file and sales files (headers and lines, in either
  // order, or the lines alone) before the two exchanged: B's bills at A are B's, and
  // their lines going back are no clash. A's next send goes through, B's
  // bills stay at B as they are, and A's own sale arrives there.
  void tableFilesReadBeforeAnExchange_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("headers, then lines") << QStringList{"cbxsal_sellmaster", "cbxsal_selldetail"};
    QTest::newRow("lines, then headers") << QStringList{"cbxsal_selldetail", "cbxsal_sellmaster"};
    QTest::newRow("lines alone") << QStringList{"cbxsal_selldetail"};
  }
  void tableFilesReadBeforeAnExchange() {
    QFETCH(QStringList, boxes);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    QString saleA, saleB;
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      saleA = saveBill(5, "CA", {{10000001, 2}});
      QVERIFY(!saleA.isEmpty());
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{20000001, 20}}).isEmpty());
      saleB = saveBill(5, "CB", {{20000001, 3}, {20000001, 1}});
      QVERIFY(!saleB.isEmpty());
    });
    QTemporaryDir out;
    TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = out.path();
    o.dateText = "20261214";
    QString error;
    QCOMPARE(exportTableFiles(b_->db(), {"cbxbas_bookinfo", "cbxsal_sellmaster", "cbxsal_selldetail"}, o, "管理员", &error)
                 .size(),
             3);
    const QMap<QString, QString> file{{"cbxbas_bookinfo", out.path() + "/资料系统/图书资料20261214.ddt"},
                                      {"cbxsal_sellmaster", out.path() + "/销售/销售销退主表20261214.ddt"},
                                      {"cbxsal_selldetail", out.path() + "/销售/销售销退明细20261214.ddt"}};
    for (const QString& box : QStringList{"cbxbas_bookinfo"} + boxes) {
      const TableImportResult r = importTableFile(a_->db(), *tableFileEntry(box), file[box], false);
      QVERIFY2(r.ok, qPrintable(r.error));
    }
    QCOMPARE(count(a_, QString("select count(*) from sal_selldetail where order_no = '%1'").arg(saleB)), 2);
    const QString ownB = billsOf(b_, kCodeB);
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(billsOf(b_, kCodeB), ownB);
    QCOMPARE(billsOf(b_, kCodeA), billsOf(a_, kCodeA));
    QVERIFY(billsOf(b_, kCodeA).contains(saleA));
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(billsOf(a_, kCodeB), ownB);
    QCOMPARE(billsOf(b_, kCodeB), ownB);
  }

  // The partial commands move only their tables: 资料接收 leaves members.
  void partialReceiveLeavesMembers() {
    QVERIFY(b_->exec("insert into bas_member (member_id, name, tranflag) values ('M1', '会员', '0')"));
    addBook(b_, 20000001, "丙书", "8.00");
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const auto& p = partialExchanges();
    auto it = std::find_if(p.begin(), p.end(), [](const PartialExchange& e) { return e.caption == "资料接收"; });
    QVERIFY(it != p.end());
    QVERIFY(!it->send);
    ExchangeResult r = ex->run(ExchangeDirection::Receive, it->steps, from_, to_, 2);
    QVERIFY(r.ok);
    QCOMPARE(r.progress, QStringList({"图书资料ok!"}));
    QCOMPARE(count(a_, "select count(*) from bas_member where member_id = 'M1'"), 0);
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where book_id = 20000001"), 1);
  }

  // Clients sent before their bills (资料发送, then the rest): each client
  // arrives with what A's rules keep on it less what its bills still on
  // their way add when they come, taken for all clients at once; three
  // clients of different sizes, one paid in part, end with the same
  // turnover and amount owed at both sites.
  void clientsSentBeforeTheirBills() {
    QMap<QString, QString> sales;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      for (const char* c : {"CA2", "CA3"})
        QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values (?, '客户', 1)", {c}));
      QVERIFY(!saveBill(14, "SA", {{10000001, 40}}).isEmpty());
      for (const auto& [client, bills] : QList<QPair<QString, int>>{{"CA", 3}, {"CA2", 2}, {"CA3", 1}})
        for (int i = 0; i < bills; ++i) {
          const QString no = saveBill(5, client, {{10000001, 1 + i}});
          QVERIFY(!no.isEmpty());
          sales[client] = no;
        }
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sales["CA2"], "1000").isEmpty());
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const auto& p = partialExchanges();
    auto it = std::find_if(p.begin(), p.end(), [](const PartialExchange& e) { return e.caption == "资料发送"; });
    QVERIFY(it != p.end());
    ExchangeResult first = ex->run(ExchangeDirection::Send, it->steps, from_, to_, 1);
    QVERIFY2(first.ok, qPrintable(first.error));
    // the clients are there before any of their bills
    QCOMPARE(count(b_, "select count(*) from bas_client where client_no in ('CA', 'CA2', 'CA3')"), 3);
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster"), 0);
    ExchangeResult rest = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(rest.ok, qPrintable(rest.error));
    const QString clients = "select client_no, ffloat3, ffloat4 from bas_client where client_no like 'CA%' order by 1";
    QCOMPARE(b_->rows(clients), a_->rows(clients));
    for (const char* c : {"CA", "CA2", "CA3"})
      QCOMPARE(b_->scalar("select ffloat4 from bas_client where client_no = ?", {c}).toString(), owedByBills(a_, c));
    QVERIFY(a_->scalar("select ffloat4 from bas_client where client_no = 'CA'").toDouble() >
            a_->scalar("select ffloat4 from bas_client where client_no = 'CA3'").toDouble());
    QCOMPARE(b_->rows("select order_no, paid from sal_sellmaster order by 1"),
             a_->rows("select order_no, paid from sal_sellmaster order by 1"));
  }

  // A book's sub-barcodes travel with it both ways, though each site
  // numbers its own rows from 1; a sub-barcode A deletes goes at B too,
  // and B's own stay.
  void subBarcodesTravel() {
    const QString codes = "select book_id, barcode from bas_barcode order by 1, 2";
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(a_->exec("insert into bas_barcode (book_id, barcode) values (10000001, '6901234567892'), "
                       "(10000001, 'A-0001')"));
    });
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(b_->exec("insert into bas_barcode (book_id, barcode) values (20000001, '6909876543210')"));
    });
    QCOMPARE(a_->scalar("select min(self_addid) from bas_barcode"), b_->scalar("select min(self_addid) from bas_barcode"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(b_->rows(codes), a_->rows(codes));
    QCOMPARE(count(b_, "select count(*) from bas_barcode"), 3);
    QVERIFY(a_->exec("delete from bas_barcode where barcode = 'A-0001'"));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(b_->rows(codes), a_->rows(codes));
    QCOMPARE(count(b_, "select count(*) from bas_barcode where book_id = 20000001"), 1);
    QCOMPARE(count(b_, "select count(*) from bas_barcode where barcode = 'A-0001'"), 0);
  }

  // Two shops that already trade, both set up as site 1: B's administrator
  // makes B site 2 in 连锁设置 although B has bills and stock. B's bills
  // take 02 in their numbers as new ones do; B's stock is kept under 02 and the
  // stock recalculation agrees with it, also after an old bill changed; B's
  // rows of the former code carry the new one; then the two exchange.
  void shopWithHistoryJoinsChain() {
    QVERIFY(b_->exec("select zandor_set_site(1)"));
    QVERIFY(b_->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
    QString oldSale, newSale;
    atSite(b_, [&] {
      addPartners(b_, "B", 10000001);
      QVERIFY(!saveBill(14, "SB", {{10000001, 20}}).isEmpty());
      oldSale = saveBill(5, "CB", {{10000001, 3}, {10000001, 2}});
      QVERIFY(!oldSale.isEmpty());
    });
    QCOMPARE(b_->scalar("select store_no1 from sal_sellmaster where order_no = ?", {oldSale}).toString(), kCodeA);
    QString m;
    QVERIFY(!engineAt("zxA", &m));
    QCOMPARE(m, kSameCode);
    // without a department code B is still shop 01: the refusal names the way
    QVERIFY(b_->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
    QVERIFY(!engineAt("zxA", &m));
    QCOMPARE(m, kSameShop.arg("01"));
    QVERIFY2(m.contains("6.连锁设置") && m.contains("已有单据和库存的门店也可以"), qPrintable(m));
    QVERIFY(b_->exec("update sys_config set value1 = ? where key1 = 'store_no1'", {kCodeA}));

    atSite(b_, [&] {
      const RepairResult r = SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(AppState().StoreNo, QString("02"));
      // the bill B had takes 02 in its number as well
      const QString was = oldSale;
      oldSale = b_->scalar("select now_no from site_former_no where former_no = ?", {was}).toString();
      const qsizetype shop = was.lastIndexOf("01" + QDate::currentDate().toString("yyMM"));
      QVERIFY(shop >= 0);
      QCOMPARE(oldSale, was.left(shop) + "02" + was.mid(shop + 2));
      QVERIFY(removeBillLine(5, oldSale, 1));
      // and its book the id of site 2's band
      newSale = saveBill(5, "CB", {{20000001, 4}});
    });
    QCOMPARE(b_->scalar("select zandor_shop_no()").toString(), QString("02"));
    QCOMPARE(count(b_, QString("select count(*) from sal_sellmaster where order_no = '%1' and store_no1 = '%2'")
                           .arg(oldSale, kCodeB)),
             1);
    QVERIFY2(newSale.contains("02" + QDate::currentDate().toString("yyMM")), qPrintable(newSale));
    // one stock row, under the new number, as the recalculation sees it
    QCOMPARE(count(b_, "select count(*) from inv_libup where store_no <> '02' and lib <> 0"), 0);
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where book_id <> 20000001"), 0);
    QCOMPARE(b_->scalar("select lib from inv_libup where book_id = 20000001 and lib_no = 1").toInt(),
             20 - b_->scalar("select sum(number) from sal_selldetail").toInt());
    QCOMPARE(b_->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);

    auto ex = engineAt("zxA", &m);
    QVERIFY2(ex, qPrintable(m));
    const ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    const QString sales = "select order_no, store_no, store_no1, money_s from sal_sellmaster order by 1";
    QCOMPARE(a_->rows(sales), b_->rows(sales));
    QCOMPARE(stockOf(a_, 1, 20000000), stockOf(b_, 1, 20000000));
  }

  // Two shops that both traded as single shops before they met: both drew
  // their numbers as shop 01, so their purchases, credit sales (one of them
  // changed), receipts and top-ups have the same numbers. Each joins in
  // 连锁设置 (A as site 1, B as site 2): B's bills, statement numbers and
  // everything naming them take 02, and the bill finder still finds them by
  // the numbers B's clerks know. Then they exchange both ways: no bill of
  // either is overwritten, the two hold the same rows, and each site's
  // figures (what clients owe, members' balances, stock) are its rows'.
  void twoShopsThatBothTradedJoinAndExchange() {
    ScriptedResponder ui;
    for (TestDatabase* site : {a_, b_}) {
      QVERIFY(site->exec("select zandor_set_site(1)"));
      QVERIFY(site->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
      QVERIFY(site->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
    }
    struct Traded {
      QString in, sale1, sale2, receipt, statement;
    };
    QMap<TestDatabase*, Traded> was;
    const auto trade = [&](TestDatabase* site, const QString& tag, int book) {
      atSite(site, [&] {
        addPartners(site, tag, book);
        QVERIFY(site->exec("insert into bas_client (client_no, name, allowuse) values (?, '客户二', 1)", {"C" + tag + "2"}));
        Traded t;
        t.in = saveBill(14, "S" + tag, {{book, 40}});
        t.sale1 = saveBill(5, "C" + tag, {{book, 3}, {book, 2}});
        t.sale2 = saveBill(5, "C" + tag + "2", {{book, 4}});
        QVERIFY(!t.in.isEmpty() && !t.sale1.isEmpty() && !t.sale2.isEmpty());
        QVERIFY(changeBillLine(5, t.sale1, 0, 6));
        t.receipt = settleAtBill(settlement::SettleKind::Receipt, t.sale1, "1000");
        QVERIFY(!t.receipt.isEmpty());
        QVERIFY(topUp("M" + tag, "1500"));
        QVERIFY(topUp("M" + tag, "250.50"));
        t.statement = site->scalar("select accountno from sal_sellmaster where order_no = ?", {t.sale1}).toString();
        QVERIFY(!t.statement.isEmpty());
        was[site] = t;
      });
    };
    trade(a_, "A", 10000001);
    trade(b_, "B", 20000001);
    // the same numbers at both shops
    QCOMPARE(was[b_].sale1, was[a_].sale1);
    QCOMPARE(was[b_].receipt, was[a_].receipt);
    QCOMPARE(lastTopUp(b_, "MB"), lastTopUp(a_, "MA"));

    atSite(a_, [&] {
      const RepairResult r = SaveDepartmentCode(kCodeA);
      QVERIFY2(r.ok, qPrintable(r.error));
    });
    const QString beforeJoin = b_->scalar("select getdate()::text").toString();
    atSite(b_, [&] {
      const RepairResult r = SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
    });
    // B's stock rows, now shop 02's, are B's own news: stamped by the join
    QCOMPARE(b_->scalar("select count(*) from inv_libup where store_no = '02' "
                        "and (lastuptime < ?::timestamp or lastuptime is null)",
                        {beforeJoin})
                 .toInt(),
             0);
    QVERIFY(count(b_, "select count(*) from inv_libup where store_no = '02'") > 0);
    // A (site 1, shop 01 already) keeps its bill numbers; B's take 02 in
    // place of 01, with everything that names them
    QCOMPARE(count(a_, "select count(*) from site_former_no where col <> 'accountno'"), 0);
    QCOMPARE(a_->scalar("select order_no from sal_sellmaster where client_id = 'CA'").toString(), was[a_].sale1);
    const QString month = "02" + QDate::currentDate().toString("yyMM");
    const auto now = [&](const QString& former) {
      return b_->scalar("select now_no from site_former_no where former_no = ?", {former}).toString();
    };
    for (const QString& no : {was[b_].in, was[b_].sale1, was[b_].sale2, was[b_].receipt, lastTopUp(a_, "MA")}) {
      QVERIFY2(now(no).contains(month) && now(no).size() == no.size() && now(no).right(5) == no.right(5), qPrintable(no));
      QCOMPARE(count(b_, QString("select count(*) from sal_sellmaster where order_no = '%1'").arg(no)), 0);
    }
    const QString sale1 = now(was[b_].sale1);
    QCOMPARE(b_->rows(QString("select seq_no, book_id, number from sal_selldetail where order_no = '%1' order by 1").arg(sale1)),
             QString("1|20000001|6\n2|20000001|2"));
    QCOMPARE(b_->scalar("select outno || '/' || paid from arp_recedetail where billno = ?", {now(was[b_].receipt)})
                 .toString(),
             sale1 + "/1000.00");
    QCOMPARE(count(b_, QString("select count(*) from (select order_no from sal_sellmaster where client_id <> '1' union all "
                               "select order_no from pur_loadmaster union all select billno from arp_rece union all "
                               "select order_no from sal_addmoney) b where order_no not like '%%%1%%'")
                           .arg(month)),
             0);
    // the statement number carries the shop as a site's new ones do
    const QString statement = b_->scalar("select accountno from sal_sellmaster where order_no = ?", {sale1}).toString();
    QCOMPARE(statement, was[b_].statement.left(5) + "02" + was[b_].statement.mid(5));
    QCOMPARE(now(was[b_].statement), statement);
    // a number drawn at B from now on follows the ones it had
    atSite(b_, [&] {
      const QString next = saveBill(5, "CB", {{20000001, 1}});
      QVERIFY2(next.contains(month) && next > now(was[b_].sale2), qPrintable(next));
      // the finder lists a bill by the number the clerk knew, and by its statement number
      TF_PubFindBill w;
      w.show();
      w.SetKind(4);
      w.FromDateCheck->setChecked(false);
      w.ToDateCheck->setChecked(false);
      w.cbxlibno->setCurrentText("");
      w.EdtOrderno->setText(was[b_].sale1);
      QVERIFY(w.btnQueryClick());
      QCOMPARE(w.BillModel()->rowCount(), 1);
      QCOMPARE(w.BillModel()->index(0, w.BillModel()->record().indexOf("order_no")).data().toString(), sale1);
      w.EdtOrderno->clear();
      w.EdtAccNo->setText(was[b_].statement);
      QVERIFY(w.btnQueryClick());
      QCOMPARE(w.BillModel()->rowCount(), 1);
      w.PageControl1->setCurrentIndex(1);
      w.EdtAccNo->clear();
      w.EdtOrderno->setText(was[b_].sale1);
      QVERIFY(w.btnQueryClick());
      QCOMPARE(w.LineModel()->rowCount(), 2);
    });
    QCOMPARE(b_->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);

    const QString ownA = billsOf(a_, kCodeA), ownB = billsOf(b_, kCodeB);
    QVERIFY(ownA.contains(was[a_].sale1) && ownB.contains(sale1));
    QString m;
    auto ex = engineAt("zxA", &m);
    QVERIFY2(ex, qPrintable(m));
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    // nothing overwritten, and each shop holds the other's bills as they are there
    QCOMPARE(billsOf(a_, kCodeA), ownA);
    QCOMPARE(billsOf(b_, kCodeB), ownB);
    QCOMPARE(billsOf(b_, kCodeA), ownA);
    QCOMPARE(billsOf(a_, kCodeB), ownB);
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(clientsOffTheirBills(site), 0);
      QCOMPARE(membersOffTheirRows(site), 0);
      QCOMPARE(site->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
      QCOMPARE(site->scalar("select client_id from sal_sellmaster where order_no = ?", {was[a_].sale1}).toString(), QString("CA"));
      QCOMPARE(site->scalar("select client_id from sal_sellmaster where order_no = ?", {sale1}).toString(), QString("CB"));
    }
  }

  // A shop that traded as a single shop (its books 1 and 2) joins as site 2
  // through 保存代码设置: its books move into the site's band with every row
  // naming them (the former id stays findable), one message says what the
  // join renumbered, and a new book never takes an id a book holds, also
  // when the counter was left below the moved books.
  void joiningMovesTheShopsBooksIntoItsBand() {
    ScriptedResponder ui;
    QVERIFY(b_->exec("select zandor_set_site(1)"));
    QVERIFY(b_->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
    QVERIFY(b_->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
    QString sale;
    atSite(b_, [&] {
      addPartners(b_, "B", 1);
      QVERIFY(b_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (2, '9788', '乙书', 20)"));
      QVERIFY(!saveBill(14, "SB", {{1, 10}, {2, 5}}).isEmpty());
      sale = saveBill(5, "CB", {{1, 3}, {2, 1}});
      QVERIFY(!sale.isEmpty());
    });
    atSite(b_, [&] {
      TF_SysSetup w;
      w.ToolbtnSetClick();
      auto* chain = w.findChild<ChainCodePanel*>();
      QVERIFY(chain);
      chain->cbxStoreNo1->setCurrentText(kCodeB);
      chain->EdtPass->setText("kvm7051");
      chain->btnExecRepair->click();
    });
    QCOMPARE(ui.texts, QStringList({"执行成功!\n本店原有的2张单据、2种图书已改用本分店的编号，原来的单据号和内部序号仍可查到。"}));
    QCOMPARE(b_->rows("select book_id, isbn from bas_bookinfo order by 1"), QString("20000001|9781\n20000002|9788"));
    const QString now = b_->scalar("select now_no from site_former_no where tbl = 'SAL_SELLMASTER' and former_no = ?",
                                   {sale}).toString();
    QCOMPARE(b_->rows(QString("select book_id, number from sal_selldetail where order_no = '%1' order by seq_no").arg(now)),
             QString("20000001|3\n20000002|1"));
    QCOMPARE(b_->rows("select book_id, lib from inv_libup where lib <> 0 order by 1"), QString("20000001|7\n20000002|4"));
    QCOMPARE(count(b_, "select count(*) from site_former_no where tbl = 'BAS_BOOKINFO' and former_no = '1' "
                       "and now_no = '20000001'"),
             1);
    QCOMPARE(b_->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
    atSite(b_, [&] {
      QCOMPARE(DrawBookId(b_->db(), BookIdBandStart()).value_or(0), 20000003LL);
      // the counter as a renumber leaves it: below the books of the band
      QVERIFY(b_->exec("update pub_maxid set max_id = 20000000 where ctype = 'BOOKINFO'"));
      QCOMPARE(DrawBookId(b_->db(), BookIdBandStart()).value_or(0), 20000003LL);
      QVERIFY(b_->exec("update pub_maxid set max_id = 20000000 where ctype = 'BOOKINFO'"));
      QCOMPARE(DrawBookIdBlock(b_->db(), BookIdBandStart(), 3).value_or(0), 20000003LL);
    });
  }

  // A site that has exchanged keeps its number: another join is refused,
  // saying why, and nothing of it is renumbered. One that never exchanged
  // may take another number.
  void aSiteThatExchangedKeepsItsNumber() {
    QVERIFY(!tradeAtBothSites().first.isEmpty());
    const QString bills = billsOf(b_, kCodeB);
    atSite(b_, [&] {
      const RepairResult r = SaveDepartmentCode("30000000");
      QVERIFY2(r.ok, qPrintable(r.error));  // nothing exchanged yet
      const RepairResult back = SaveDepartmentCode(kCodeB);
      QVERIFY2(back.ok, qPrintable(back.error));
    });
    QCOMPARE(billsOf(b_, kCodeB), bills);
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    ex.reset();
    const QString picture = wholePicture(b_);
    atSite(b_, [&] {
      const RepairResult r = SaveDepartmentCode("30000000");
      QVERIFY(!r.ok);
      QVERIFY2(r.error.contains("本店已与连锁的其他分店交换过数据，不能改为3号分店") && r.error.contains("店号02"),
               qPrintable(r.error));
    });
    QCOMPARE(b_->scalar("select value1 from sys_config where key1 = 'store_no1'").toString(), kCodeB);
    QCOMPARE(wholePicture(b_), picture);
  }

  // A book and a member of A that B received and uses (B sells the book,
  // tops the member up) are deleted in their windows at A: A keeps both,
  // retired, and says so; the exchange goes on both ways and both stay
  // readable at both sites, retired there too.
  void recordsAnotherShopUsesAreRetiredNotDeleted() {
    atSite(a_, [&] { addPartners(a_, "A", 10000001); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    atSite(b_, [&] {
      QVERIFY(b_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (2, '二仓', zandor_shop_no())"));
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{10000001, 4}}, {}, 2).isEmpty());
      QVERIFY(!saveBill(5, "CB", {{10000001, 1}}, {}, 2).isEmpty());
      QVERIFY(topUp("MA", "100"));
    });
    ScriptedResponder ui;
    atSite(a_, [&] {
      const auto deleteIn = [&](auto w) {
        QCOMPARE(w->RecordCount(), 1);
        w->acEdit->trigger();
        w->asCancelDS->trigger();
        ui.clear();
        ui.pushButton(BtnYes);
        w->acDelete->trigger();
        QCOMPARE(ui.texts, QStringList({"删除资料会影响早期开过的单据统计,确定要删除吗？",
                                        "这条资料已发往连锁的其他分店，那里的库存和单据可能用到它，所以没有删除，只是停用了："
                                        "开单和选择时不再出现，已有的单据照常显示。"}));
      };
      SetRecordKey("TBAS_Bookinfofrm", "10000001");
      deleteIn(openOwned<TBAS_Bookinfofrm>());
      SetRecordKey("TBas_MemberFrm", "MA");
      deleteIn(openOwned<TBas_MemberFrm>());
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(site->scalar("select allowuse from bas_bookinfo where book_id = 10000001").toString(), QString("0"));
      QCOMPARE(site->scalar("select allowuse from bas_member where member_id = 'MA'").toInt(), 0);
      QCOMPARE(count(site, "select count(*) from sal_selldetail where book_id = 10000001"), 1);
      QCOMPARE(count(site, "select count(*) from sal_addmoney where member_id = 'MA'"), 1);
    }
    QCOMPARE(membersOffTheirRows(a_), 0);
  }

  // A single shop that took money on its bills joins the chain as site 2:
  // the receipts it took then reach the other shop with the bills, the paid
  // repair keeps them at both, and an old receipt deleted at its shop gives
  // the money back at both.
  void singleShopsReceiptsAfterJoining() {
    QVERIFY(b_->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
    QString sale1, sale2, receipt;
    atSite(b_, [&] {
      addPartners(b_, "B", 10000001);
      QVERIFY(!saveBill(14, "SB", {{10000001, 20}}).isEmpty());
      sale1 = saveBill(5, "CB", {{10000001, 3}});  // 3072.00
      sale2 = saveBill(5, "CB", {{10000001, 2}});  // 2048.00
      QVERIFY(!sale1.isEmpty() && !sale2.isEmpty());
      settlement::SettlementDocument d(settlement::SettleKind::Receipt);
      settlement::OpenBillFilter f;
      f.party = "CB";
      f.useStart = false;
      QVERIFY(d.startNew(siteContext()));
      QVERIFY(d.listOpenBills(f));
      QCOMPARE(d.lineCount(), 2);
      d.setLinePaid(0, Decimal::fromString("3072"));
      d.setLinePaid(1, Decimal::fromString("1000.50"));
      QVERIFY(d.save({"CB", false, false, {}}, siteContext()));
      receipt = d.header().billNo;
      const RepairResult r = SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
    });
    const QString paid = "select order_no, paid from sal_sellmaster where client_id = 'CB' order by 1";
    const QString owed = "select client_no, ffloat3, ffloat4 from bas_client where client_no = 'CB'";
    const QString expected = b_->rows(paid);
    QVERIFY2(expected.contains("|3072\n") && expected.endsWith("|1000.5"), qPrintable(expected));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    auto receive = [&] {
      const ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
      QVERIFY2(r.ok, qPrintable(r.error));
    };
    receive();
    QCOMPARE(a_->rows(paid), expected);
    QCOMPARE(a_->rows(owed), b_->rows(owed));
    for (TestDatabase* site : {a_, b_})
      QVERIFY(site->exec("select zandor_rebuild_paid_bills(true, array[?, ?])", {sale1, sale2}));
    QCOMPARE(a_->rows(paid), expected);
    QCOMPARE(b_->rows(paid), expected);

    atSite(b_, [&] {
      settlement::SettlementDocument d(settlement::SettleKind::Receipt);
      QVERIFY(d.open(receipt));
      QVERIFY(d.remove(siteContext()));
    });
    receive();
    QCOMPARE(b_->rows(paid), a_->rows(paid));
    QVERIFY2(b_->rows(paid).contains("|0\n") && b_->rows(paid).endsWith("|0"), qPrintable(b_->rows(paid)));
    QCOMPARE(a_->rows(owed), b_->rows(owed));
  }

  // A shop of two departments (01 and 02 in one database, both trading)
  // joins a chain as site 3: it is shop 03, not the 02 that now sorts first,
  // and department 02 becomes 0302, a number of its own site (02 is site
  // 2's). What named either names its new number, bills included, new
  // numbers carry 03 and the stock recalculation agrees. Then it exchanges
  // with site 2: department 0302's bills move stock rows of its own there,
  // never site 2's, and no number clashes.
  void shopOfTwoDepartmentsJoinsAsItsOwnNumber() {
    ScriptedResponder ui;
    QVERIFY(b_->exec("select zandor_set_site(1)"));
    QVERIFY(b_->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
    QVERIFY(b_->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
    QVERIFY(b_->exec("insert into bas_department (store_no, store_name) values ('02', '二部')"));
    // A is site 2, shop 02
    setup(a_, kCodeB, "1");
    QString sale, second, newSale, saleA;
    atSite(a_, [&] {
      addPartners(a_, "A", 20000001);
      QVERIFY(!saveBill(14, "SA", {{20000001, 30}}).isEmpty());
      saleA = saveBill(5, "CA", {{20000001, 7}});
      QVERIFY(!saleA.isEmpty());
    });
    atSite(b_, [&] {
      QCOMPARE(AppState().StoreNo, QString("01"));
      addPartners(b_, "B", 501);
      QVERIFY(!saveBill(14, "SB", {{501, 20}}).isEmpty());
      sale = saveBill(5, "CB", {{501, 3}, {501, 2}});
      QVERIFY(!sale.isEmpty());
      AppState().StoreNo = "02";
      second = saveBill(14, "SB", {{501, 6}});
      QVERIFY(!second.isEmpty());
      const RepairResult r = SaveDepartmentCode("30000000");
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(AppState().StoreNo, QString("03"));
    });
    const QString sale03 = b_->scalar("select now_no from site_former_no where former_no = ?", {sale}).toString();
    const QString second0302 = b_->scalar("select now_no from site_former_no where former_no = ?", {second}).toString();
    const QString month = QDate::currentDate().toString("yyMM");
    QVERIFY2(sale03.contains("03" + month), qPrintable(sale03));
    QVERIFY2(second0302.contains("0302" + month) && second0302.right(5) == second.right(5), qPrintable(second0302));
    atSite(b_, [&] {
      QVERIFY(removeBillLine(5, sale03, 1));
      // (its book took the id of site 3's band)
      newSale = saveBill(5, "CB", {{30000501, 4}});
    });
    QCOMPARE(b_->scalar("select zandor_shop_no()").toString(), QString("03"));
    QCOMPARE(b_->rows("select store_no from bas_department order by 1"), QString("03\n0302"));
    QVERIFY2(newSale.contains("03" + month), qPrintable(newSale));
    QCOMPARE(count(b_, "select count(*) from (select store_no from sal_sellmaster union all "
                       "select store_no from pur_loadmaster) b where store_no not in ('0302', '03')"),
             0);
    QCOMPARE(b_->scalar("select store_no from pur_loadmaster where order_no = ?", {second0302}).toString(), QString("0302"));
    QCOMPARE(b_->scalar("select store_no from sal_sellmaster where order_no = ?", {sale03}).toString(), QString("03"));
    const QString stockB = b_->rows("select store_no, lib from inv_libup where book_id = 30000501 and lib <> 0 order by 1");
    QCOMPARE(stockB, QString("03|%1\n0302|6").arg(20 - b_->scalar("select sum(number) from sal_selldetail").toInt()));
    QCOMPARE(b_->scalar("select store_no from bas_libinfo where lib_no = 1").toString(), QString("03"));
    QCOMPARE(b_->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
    // a number another department holds is refused with its reason
    QVERIFY(b_->exec("insert into bas_department (store_no, store_name) values ('04', '四部')"));
    const QString refused = b_->rows("select zandor_set_site(4)");
    QVERIFY2(refused.startsWith("ERROR") && refused.contains("店号04已是本店另一个部门的代码"), qPrintable(refused));
    QCOMPARE(b_->scalar("select zandor_shop_no()").toString(), QString("03"));
    QVERIFY(b_->exec("delete from bas_department where store_no = '04'"));

    // site 2 and site 3 exchange: shop 02's stock at A is A's bills' alone
    const QString stockA = a_->rows("select book_id, lib from inv_libup where store_no = '02' and lib <> 0 order by 1");
    QCOMPARE(stockA, QString("20000001|23"));
    QString m;
    auto ex = engineAt("zxA", &m, kCodeB);
    QVERIFY2(ex, qPrintable(m));
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(a_->rows("select book_id, lib from inv_libup where store_no = '02' and lib <> 0 order by 1"), stockA);
    QCOMPARE(a_->rows("select store_no, lib from inv_libup where book_id = 30000501 and lib <> 0 order by 1"), stockB);
    const QString bills = "select order_no, store_no, store_no1, money_s from sal_sellmaster where client_id <> '1' "
                          "union all select order_no, store_no, store_no1, money_s from pur_loadmaster order by 1";
    QCOMPARE(a_->rows(bills), b_->rows(bills));
    QCOMPARE(count(a_, "select count(*) from pur_loadmaster"), 3);
    QCOMPARE(a_->scalar("select store_no from pur_loadmaster where order_no = ?", {second0302}).toString(), QString("0302"));
  }

  // A single shop that sells on credit joins a chain as site 2. Its rows
  // carried no department; at the site they are its own: the receipt taken
  // before still counts when PAID is rebuilt, and the receipt window lists
  // the earlier bill still open and takes a receipt on it.
  void singleShopsBillsStaySettledAfterJoining() {
    using namespace settlement;
    QVERIFY(b_->exec("select zandor_set_site(1)"));
    QVERIFY(b_->exec("update sys_config set value1 = '' where key1 = 'store_no1'"));
    QVERIFY(b_->exec("update sys_config set value1 = '1' where key1 = 'retaillib'"));
    QString paidBill, openBill;
    // a receipt on `bill` from the open bills the window lists for CB
    const auto receive = [](const QString& bill, const char* amount) {
      SettlementDocument d(SettleKind::Receipt);
      const documents::BillContext ctx = siteContext();
      OpenBillFilter f;
      f.party = "CB";
      f.useStart = false;
      f.storeNo1 = ctx.storeNo1;
      if (!d.startNew(ctx) || !d.listOpenBills(f)) return false;
      for (int i = d.lineCount() - 1; i >= 0; --i)
        if (d.line(i).outNo != bill) d.removeLine(i);
      if (d.lineCount() != 1) return false;
      d.setLinePaid(0, Decimal::fromString(QString::fromLatin1(amount)));
      return d.save({"CB", false, false, {}}, ctx);
    };
    atSite(b_, [&] {
      addPartners(b_, "B", 501);
      QVERIFY(!saveBill(14, "SB", {{501, 20}}).isEmpty());
      paidBill = saveBill(5, "CB", {{501, 3}, {501, 2}});
      openBill = saveBill(5, "CB", {{501, 4}});
      QVERIFY(!paidBill.isEmpty() && !openBill.isEmpty());
      QVERIFY(receive(paidBill, "2000.50"));
      const RepairResult r = SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(AppState().StoreNo1, kCodeB);
      // the bills take the site's shop number
      for (QString* bill : {&paidBill, &openBill})
        *bill = b_->scalar("select now_no from site_former_no where former_no = ?", {*bill}).toString();
      QVERIFY(paidBill.contains("02") && openBill.contains("02"));
      QVERIFY(receive(openBill, "1500.25"));
    });
    const QString paid = "select string_agg(order_no || '|' || store_no1 || '|' || paid, ',' order by order_no) "
                         "from sal_sellmaster where client_id = 'CB'";
    QCOMPARE(b_->scalar(paid).toString(),
             QString("%1|%3|2000.50,%2|%3|1500.25").arg(paidBill, openBill, kCodeB));
    QCOMPARE(b_->scalar("select zandor_rebuild_paid_bills(true, array[?, ?])", {paidBill, openBill}).toInt(), 0);
    QCOMPARE(count(b_, QString("select count(*) from arp_recedetail where store_no1 <> '%1'").arg(kCodeB)), 0);
    QCOMPARE(count(b_, QString("select count(*) from bas_client where client_no = 'CB' and store_no1 = '%1'").arg(kCodeB)),
             1);
  }

  // A run whose connection to the other site dies half-way writes nothing
  // there and leaves nothing marked here, though it had marked the books
  // before; the next run gives what one clean run gives. Where the run could
  // not take its marks back (as when the program stops before it knows how
  // the other site ended), the next run takes them back before it selects.
  void killedRunThenRepeated_data() {
    QTest::addColumn<bool>("takeBackFails");
    QTest::addColumn<bool>("staged");
    QTest::newRow("marks taken back by the run") << false << false;
    QTest::newRow("marks taken back by the next run") << true << false;
    QTest::newRow("rows copied ahead, marks taken back by the run") << false << true;
  }
  void killedRunThenRepeated() {
    QFETCH(bool, takeBackFails);
    QFETCH(bool, staged);
    QVERIFY(!tradeAtBothSites().first.isEmpty());
    for (int i = 3; i <= 8; ++i)
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, ?, 5)",
                       {10000000 + i, QString("978%1").arg(i), QString("书%1").arg(i)}));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const int peerPid = backendPid(ex->peer());
    ex->batchRows = 2;
    ex->stageAheadRows = staged ? 1 : 0;
    bool killed = false;
    bool marked = false;
    ex->afterBatch = [&](const QString& table, qint64) {
      if (!killed && table == "SAL_SELLDETAIL") {
        killed = true;
        // the books went before the lines and are marked while the lines go
        marked = pollUntil([&] {
          return count(a_, "select count(*) from bas_bookinfo where tranflag = '1' and book_id between 10000003 and 10000008") ==
                     6 &&
                 count(a_, "select count(*) from sys_exchmark where tbl = 'BAS_BOOKINFO'") > 0;
        });
        if (takeBackFails) QVERIFY(a_->exec("alter function zandor_exchange_unmark() rename to unmark_gone"));
        b_->exec("select pg_terminate_backend(?)", {peerPid});
      }
    };
    ScriptedResponder quiet;
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(killed);
    QVERIFY(marked);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("一条也没有写入"));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id between 10000000 and 19999999"), 0);
    QCOMPARE(count(b_, "select count(*) from pg_class where relname like 'zx\\_stage\\_%'"), 0);
    if (takeBackFails) {
      QVERIFY(count(a_, "select count(*) from bas_bookinfo where tranflag = '1'") >= 6);
      QVERIFY(count(a_, "select count(*) from sys_exchmark") > 0);
      QVERIFY(a_->exec("alter function unmark_gone() rename to zandor_exchange_unmark"));
    } else {
      QCOMPARE(count(a_, "select count(*) from bas_bookinfo where tranflag = '1'"), 0);
      QCOMPARE(count(a_, "select count(*) from sal_sellmaster where tranflag = '1'"), 0);
      QCOMPARE(count(a_, "select count(*) from sys_exchmark"), 0);
    }

    ex.reset();
    auto again = engineAt("zxA2");
    QVERIFY(again);
    ExchangeResult ok = again->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(ok.ok, qPrintable(ok.error));
    QCOMPARE(picture(b_, kCodeA), picture(a_, kCodeA));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id between 10000000 and 19999999"), 8);
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where coalesce(tranflag, '') <> '1'"), 0);
    QCOMPARE(count(a_, "select count(*) from sys_exchmark"), 0);
  }

  // 更新单据明细时间 rewrites sales lines the exchange has marked sent:
  // while the run that marked them fails, or after the program stopped
  // before it took its marks back. The lines still reach the other shop.
  void linesRewrittenAfterTheirMarksTravel_data() {
    QTest::addColumn<bool>("afterStop");
    QTest::newRow("during the failed run") << false;
    QTest::newRow("after a stopped program") << true;
  }
  void linesRewrittenAfterTheirMarksTravel() {
    QFETCH(bool, afterStop);
    const QString saleA = tradeAtBothSites().first;
    QVERIFY(!saleA.isEmpty());
    // lines dated otherwise than their bill, as the repair finds them
    QVERIFY(a_->exec("update sal_selldetail set order_dated = order_dated - interval '3 days' where order_no = ?",
                     {saleA}));
    const QDate billDay = a_->scalar("select order_date::date from sal_sellmaster where order_no = ?", {saleA}).toDate();
    auto rewrite = [&] {
      atSite(a_, [&] {
        const RepairResult r = SetLineDatesFromBills(billDay, billDay);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.changed >= 2);  // the receipt's lines too
      });
    };
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const int peerPid = backendPid(ex->peer());
    ex->batchRows = 2;
    bool linesGone = false, killed = false, marked = false;
    ex->afterBatch = [&](const QString& table, qint64) {
      if (table == "SAL_SELLDETAIL") linesGone = true;
      if (!linesGone || table == "SAL_SELLDETAIL" || killed) return;
      killed = true;
      marked = pollUntil([&] {
        return count(a_, "select count(*) from sal_selldetail where tranflag = '1' and order_no = ?", {saleA}) == 2 &&
               count(a_, "select count(*) from sys_exchmark where tbl = 'SAL_SELLDETAIL'") > 0;
      });
      if (afterStop)
        QVERIFY(a_->exec("alter function zandor_exchange_unmark() rename to unmark_gone"));
      else
        rewrite();
      b_->exec("select pg_terminate_backend(?)", {peerPid});
    };
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(killed);
    QVERIFY(marked);
    QVERIFY(!r.ok);
    ex.reset();
    if (afterStop) {
      // 数据统计 counts the lines the stopped run marked as waiting: the
      // next run sends them again
      auto counter = engineAt("zxC");
      QVERIFY(counter);
      QString e;
      const auto c = counter->count(ExchangeDirection::Send, from_, to_, &e, 1);
      QVERIFY2(c, qPrintable(e));
      QVERIFY(c->contains(qMakePair(QString("销售单明细:"), qint64(2))));
      counter.reset();
      rewrite();
      QVERIFY(a_->exec("alter function unmark_gone() rename to zandor_exchange_unmark"));
    }
    auto again = engineAt("zxA2");
    QVERIFY(again);
    ExchangeResult ok = again->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(ok.ok, qPrintable(ok.error));
    const QString lines = "select string_agg(seq_no || ' ' || order_dated::date, ',' order by seq_no) "
                          "from sal_selldetail where order_no = ?";
    QCOMPARE(b_->scalar(lines, {saleA}).toString(), a_->scalar(lines, {saleA}).toString());
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where order_no = ? and order_dated::date = ?",
                   {saleA, billDay}),
             2);
  }

  // A workstation at A holds B's sale (as a save locks the bill it changes)
  // while a receive needs it, and then asks for client CB, which the
  // receive has written and holds: a deadlock, which the run, waiting
  // first, loses. It is rolled back and tried again once the workstation is
  // through, as a save is, instead of ending with "数据交换失败".
  void runThatLosesADeadlockIsTriedAgain_data() {
    QTest::addColumn<bool>("staged");
    QTest::newRow("rows copied with their step") << false;
    QTest::newRow("rows copied while this site writes") << true;
  }
  void runThatLosesADeadlockIsTriedAgain() {
    QFETCH(bool, staged);
    const QString saleB = tradeAtBothSites().second;
    QVERIFY(!saleB.isEmpty());
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    // (the attempt made again copies its rows afresh)
    ex->stageAheadRows = staged ? 1 : 0;
    a_->openExtra("deskA");
    // The server makes the victim whichever of the two waits checks first
    // once the circle is closed; on a loaded machine the desk may close it
    // late and lose instead. Each attempt sends a new change; one in which
    // the run lost must come.
    bool runLost = false;
    for (int attempt = 1; attempt <= 5 && !runLost; ++attempt) {
      const QString name = QStringLiteral("客户乙%1").arg(attempt);
      QVERIFY(b_->exec("update bas_client set name = ? where client_no = 'CB'", {name}));
      atSite(b_, [&] { QVERIFY(changeBillLine(5, saleB, 0, 10 + attempt)); });
      std::atomic<bool> holding = false;
      QFuture<QString> desk;
      ex->afterBatch = [&](const QString& table, qint64) {
        if (table != "SAL_SELLMASTER" || desk.isValid()) return;
        QSqlQuery pid(QSqlDatabase::database("zxA", false));
        QVERIFY(pid.exec("select pg_backend_pid()") && pid.next());
        const int run = pid.value(0).toInt();
        desk = QtConcurrent::run(sessionThreads(), [&, run] {
          QString error;
          {
            QSqlDatabase c = QSqlDatabase::cloneDatabase("deskA", "deskA_thread");
            const bool open = c.open() && c.transaction();
            QSqlQuery q(c);
            q.prepare("select 1 from sal_sellmaster where order_no = ? for update");
            q.addBindValue(saleB);
            if (!open || !q.exec()) {
              error = "desk: " + c.lastError().text() + q.lastError().text();
              holding = true;
            } else {
              holding = true;
              pollUntil([&] {
                QSqlQuery w(c);
                w.prepare("select cardinality(pg_blocking_pids(?)) > 0");
                w.addBindValue(run);
                return w.exec() && w.next() && w.value(0).toBool();
              });
              if (!q.exec("select 1 from bas_client where client_no = 'CB' for update")) {
                error = "desk: " + q.lastError().nativeErrorCode() + " " + q.lastError().text();
                c.rollback();
              } else if (!c.commit()) {
                error = "desk: " + c.lastError().text();
              }
            }
          }
          QSqlDatabase::removeDatabase("deskA_thread");
          return error;
        });
        QVERIFY(pollUntil([&] { return holding.load(); }));
      };
      const ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
      QVERIFY(desk.isValid());
      const QString deskError = desk.result();
      QVERIFY2(r.ok, qPrintable(r.error));
      // the desk's save either went through (the run lost and was made
      // again) or lost the deadlock itself; nothing else
      runLost = deskError.isEmpty();
      if (!runLost) QVERIFY2(deskError.startsWith("desk: 40P01"), qPrintable(deskError));
      QCOMPARE(a_->scalar("select name from bas_client where client_no = 'CB'").toString(), name);
      const QString sale = "select order_no || '|' || money_s from sal_sellmaster where order_no = ?";
      QCOMPARE(a_->scalar(sale, {saleB}).toString(), b_->scalar(sale, {saleB}).toString());
      QVERIFY(!a_->scalar(sale, {saleB}).toString().isEmpty());
    }
    QVERIFY(runLost);
  }

  // A second run while one is going is refused; a row changed at the source
  // while its run goes on stays unmarked and travels with the next run,
  // also one changed after it was marked, before the other site committed.
  // The marks come in parts of two rows, on several connections.
  void concurrentRunAndChangedRow() {
    QVERIFY(!tradeAtBothSites().first.isEmpty());
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ex->markPartRows = 2;
    QString secondError;
    bool changed = false;
    bool changedMarked = false;
    const QString priceBefore = a_->scalar("select price from bas_bookinfo where book_id = 10000001").toString();
    QVERIFY(a_->scalar("select coalesce(tranflag, '') from bas_bookinfo where book_id = 10000001").toString() != "1");
    ex->afterBatch = [&](const QString& table, qint64) {
      if (table == "SAL_SELLDETAIL" && !changedMarked) {
        changedMarked = pollUntil(
            [&] { return a_->scalar("select tranflag from bas_bookinfo where book_id = 10000001").toString() == "1"; });
        a_->exec("update bas_bookinfo set price = 77 where book_id = 10000001");
        return;
      }
      if (table != "BAS_BOOKINFO" || changed) return;
      changed = true;
      QString m;
      auto second = engineAt("zxA2", &m);
      QVERIFY2(second, qPrintable(m));
      ExchangeResult r2 = second->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
      QVERIFY(!r2.ok);
      secondError = r2.error;
      // a clerk at site A changes a book that is on its way
      a_->exec("update bas_bookinfo set price = 99 where book_id = 10000002");
    };
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(secondError, kExchangeBusy);
    QCOMPARE(a_->scalar("select coalesce(tranflag, '') from bas_bookinfo where book_id = 10000002").toString(),
             QString("0"));
    QCOMPARE(b_->scalar("select price from bas_bookinfo where book_id = 10000002").toString(), QString("30.0000"));
    QVERIFY(changedMarked);
    QCOMPARE(a_->scalar("select coalesce(tranflag, '') from bas_bookinfo where book_id = 10000001").toString(),
             QString("0"));
    QCOMPARE(b_->scalar("select price from bas_bookinfo where book_id = 10000001").toString(), priceBefore);
    // every other row that went is marked, whichever part it fell in
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where coalesce(tranflag, '') <> '1' "
                       "and book_id between 10000000 and 19999999"),
             2);
    QVERIFY(count(a_, "select count(*) from sal_selldetail") >= 2);
    QCOMPARE(count(a_, "select count(*) from sal_selldetail where coalesce(tranflag, '') <> '1'"), 0);
    ExchangeResult next = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY(next.ok);
    QCOMPARE(b_->scalar("select price from bas_bookinfo where book_id = 10000002").toString(), QString("99.0000"));
    QCOMPARE(a_->scalar("select tranflag from bas_bookinfo where book_id = 10000002").toString(), QString("1"));
    QCOMPARE(b_->scalar("select price from bas_bookinfo where book_id = 10000001").toString(), QString("77.0000"));
    QCOMPARE(a_->scalar("select tranflag from bas_bookinfo where book_id = 10000001").toString(), QString("1"));
  }

  // A merge at the receiving shop beside a receive: the receive is a bulk
  // step there, so the two never overlap. Merge first (held before its
  // commit): the receive waits for it, then writes B's sale of the merged
  // book under the kept one; it used to write the line, wait for the
  // merge's hold on the book and be refused once the book was gone.
  // Receive first (held once the sales lines are in): the merge waits for
  // it, then moves the received line with the others.
  void mergeBesideAReceive_data() {
    QTest::addColumn<bool>("mergeFirst");
    QTest::newRow("merge first, the receive waits") << true;
    QTest::newRow("receive first, the merge waits") << false;
  }
  void mergeBesideAReceive() {
    QFETCH(bool, mergeFirst);
    addBook(a_, 10000001, "甲书", "12.50");
    addBook(a_, 10000002, "甲书", "12.50");
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    addSale(b_, "XS-B-1", kCodeB, 2, {{10000001, 3}});
    const QString merge = "select zandor_merge_book(10000001, 10000002)";
    std::unique_ptr<RacingSession> merging;
    QFuture<bool> letGo;
    auto receiveOver = std::make_shared<std::atomic<bool>>(false);
    bool waited = false;
    if (mergeFirst) {
      // the merge commits once a second session here waits, or the receive
      // has finished without waiting
      letGo = holdUntil(*a_, 4731, "select " LOCK_WAITS_HERE " > 1", {}, receiveOver);
      merging = std::make_unique<RacingSession>(*a_, QStringList{merge, "select pg_advisory_xact_lock(4731)"});
      QVERIFY(merging->waitUntilBlocked());
    } else {
      ex->stepStarted = [&](const QString& table, int, int) {
        if (table != "SAL_ORDERMASTER" || merging) return;
        merging = std::make_unique<RacingSession>(*a_, QStringList{merge});
        waited = merging->waitUntilBlocked();
      };
    }
    const ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
    *receiveOver = true;
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(mergeFirst ? letGo.result() : waited);
    QVERIFY(merging);
    QCOMPARE(merging->finish(), QString());
    QCOMPARE(a_->rows("select book_id from sal_selldetail where order_no = 'XS-B-1'"), QString("10000002"));
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where book_id = 10000001"), 0);
    atSite(a_, [&] {
      StockRun run;
      run.operatorName = "管理员";
      const RepairResult rc = RecalcStock({}, run);
      QVERIFY2(rc.ok, qPrintable(rc.error));
      QCOMPARE(rc.changed, 0);
    });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // Archiving a bill and restoring it at its shop reach the other shop:
  // both change the kind with the rules on, stamped for the next send. The
  // restore used to switch the rules off, and the other shop kept the bill
  // archived.
  void archiveAndRestoreTravel() {
    addBook(a_, 10000001, "甲书", "12.50");
    addSale(a_, "XS-A-1", kCodeA, 1, {{10000001, 2}});
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const auto send = [&] {
      const ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
      QVERIFY2(r.ok, qPrintable(r.error));
    };
    const QString kind = "select ctype from sal_sellmaster where order_no = 'XS-A-1'";
    send();
    QCOMPARE(documents::ArchiveBills(3, {"XS-A-1"}, "管理员"), 1);
    send();
    QCOMPARE(b_->scalar(kind).toString(), QString("2"));
    QCOMPARE(admin::RestoreArchived(2, {}), 1);
    send();
    QCOMPARE(b_->scalar(kind).toString(), QString("L"));
  }

  // After a large send the planner knows that the sent rows wait no more:
  // it chooses between the index of unsent rows and reading the whole table
  // by the entries it believes that index holds, which still counted every
  // sent book (at a million books the next send read the whole catalogue).
  // Parts of 500 rows on several connections, as a large send's.
  void largeSendLeavesThePlannerKnowingItsRowsSent_data() {
    QTest::addColumn<bool>("markedBeforeCommit");
    QTest::newRow("as the marks end") << false;
    QTest::newRow("the catalogue marked while the other site wrote") << true;
  }
  void largeSendLeavesThePlannerKnowingItsRowsSent() {
    QFETCH(bool, markedBeforeCommit);
    QVERIFY(!tradeAtBothSites().first.isEmpty());
    QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) "
                     "select 10000100 + g, '978' || g, '书' || g, 5 from generate_series(1, 3000) g"));
    QVERIFY(a_->exec("analyze bas_bookinfo"));
    const QString entries = "select reltuples from pg_class where relname = 'ix_bas_bookinfo_unsent'";
    QVERIFY(count(a_, entries) >= 3000);
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ex->markPartRows = 500;
    ex->largeSendRows = 1000;
    // (a table marked whole by then is readied beside the marks still to make)
    if (markedBeforeCommit)
      ex->markingStarted = [&] {
        QVERIFY(pollUntil(
            [&] { return count(a_, "select count(*) from bas_bookinfo where coalesce(tranflag, '') <> '1'") == 0; }));
      };
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok && r.markWarning.isEmpty(), qPrintable(r.error + r.markWarning));
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where coalesce(tranflag, '') <> '1'"), 0);
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id between 10000101 and 10003100"), 3000);
    QCOMPARE(count(a_, entries), 0);
  }

  // Refusals before anything moves.
  void connectRefusals() {
    PeerSite p = peerOf(*b_);
    {
      SiteExchange ex(a_->openExtra("zx1"), kCodeA, false);
      PeerSite bad = p;
      bad.password = "wrong-password";
      QString m;
      QVERIFY(!ex.connectPeer(bad, &m));
      QCOMPARE(m, kPeerNotReady + "\n对方数据库的登录名或密码不对。");
    }
    {
      SiteExchange ex(a_->openExtra("zx2"), kCodeA, false);
      PeerSite bad = p;
      bad.database = "no_such_database_zx";
      QString m;
      QVERIFY(!ex.connectPeer(bad, &m));
      QCOMPARE(m, kPeerNotReady + "\n对方服务器上没有这个数据库。");
    }
    {
      setup(b_, kCodeA, "2");
      SiteExchange ex(a_->openExtra("zx3"), kCodeA, false);
      QString m;
      QVERIFY(!ex.connectPeer(p, &m));
      QCOMPARE(m, kSameCode);
      // the setting lets one code pass, never one shop number
      SiteExchange allowed(a_->openExtra("zx4"), kCodeA, true);
      QVERIFY(!allowed.connectPeer(p, &m));
      QCOMPARE(m, kSameShop.arg("01"));
      setup(b_, kCodeB, "2");
    }
    {
      // (an older program has no such column, nor the rules naming it)
      QVERIFY(b_->exec("alter table bas_member drop column english_name cascade"));
      SiteExchange ex(a_->openExtra("zx5"), kCodeA, false);
      QString m;
      QVERIFY(!ex.connectPeer(p, &m));
      QCOMPARE(m, kPeerNotReady + "\n对方数据库的版本与本机不同（BAS_MEMBER.ENGLISH_NAME）。");
    }
  }

  // The data dump: the window makes the dump database on its first
  // command, copies the chosen tables of its time window into it (a repeat
  // doubles nothing), and the rows load into another site's database by
  // bill and sequence, never over that site's own lines with the same row
  // numbers.
  void dataDumpOutAndIn() {
    fillBothSites();
    QVERIFY(a_->exec("insert into sal_sellmaster (order_no, client_id, ctype, lib_no, store_no, store_no1, order_date) "
                     "values ('XS-A-OLD', '1', 'L', 1, '01', ?, getdate() - interval '30 days')",
                     {kCodeA}));
    QVERIFY(a_->exec("insert into sal_selldetail (order_no, seq_no, book_id, number, price, discount, lib_no) "
                     "values ('XS-A-OLD', 1, 10000001, 1, 10, 1, 1)"));
    QVERIFY(a_->exec("update sys_tablede set sts = '1' where tabname = 'INV_LIBUP'"));
    const QString dumpName = a_->name() + "_dmp";
    QVERIFY(a_->exec("insert into sys_config (key1, value1) values ('dump_database', ?)", {dumpName}));
    struct Drop {
      QString name;
      ~Drop() {
        QString e;
        SchemaInstaller::dropDatabase(testServer(), name, &e);
      }
    } drop{dumpName};

    ScriptedResponder ui;
    {
      TFPubDataTrans w;
      w.show();
      QCOMPARE(count(a_, "select count(*) from sys_tablede where sts = '1'"), 0);
      QCOMPARE(count(a_, "select count(*) from sys_tablede"), 23);
      // nothing chosen: still a good run
      QVERIFY(w.btnTransOutClick());
      QCOMPARE(ui.last(), QString("所有指定表操作成功!"));
      QCOMPARE(count(a_, QString("select count(*) from pg_database where datname = '%1'").arg(dumpName)), 1);

      w.box("cbxbas_bookinfo")->click();
      w.box("cbxsal_sell")->click();
      QCOMPARE(w.findChild<QPushButton*>("btnTransOut")->text(), QString("第二步：数据转出到临时表中"));
      QCOMPARE(count(a_, "select count(*) from sys_tablede where sts = '1'"), 3);
      w.hide();
      w.show();
      QVERIFY(w.box("cbxsal_sell")->isChecked());
      QVERIFY(count(a_, "select count(*) from inv_libup") > 0);
      for (int pass = 0; pass < 2; ++pass) {
        ui.clear();
        QVERIFY(w.btnTransOutClick());
        QCOMPARE(ui.texts, QStringList({"所有指定表操作成功!"}));
      }
      QSqlDatabase d = QSqlDatabase::database(w.dumpConnection(), false);
      auto dumpCount = [&](const QString& sql) {
        QSqlQuery q(d);
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
      };
      QCOMPARE(dumpCount("select count(*) from bas_bookinfo"), 2);
      QCOMPARE(dumpCount("select count(*) from sal_sellmaster where order_no = 'XS-A-1'"), 1);
      QCOMPARE(dumpCount("select count(*) from sal_selldetail where order_no = 'XS-A-1'"), 2);
      // outside the time window, with its lines
      QCOMPARE(dumpCount("select count(*) from sal_sellmaster where order_no = 'XS-A-OLD'"), 0);
      QCOMPARE(dumpCount("select count(*) from sal_selldetail where order_no = 'XS-A-OLD'"), 0);
      QCOMPARE(dumpCount("select count(*) from inv_libup"), 0);

      // site B loads the dump: its own line stays its own (lines go by
      // their bill, never by the row numbers each database gives them)
      DataDump in(b_->db(), d);
      QVERIFY(b_->exec("update sys_tablede set sts = '1' where tabname in ('BAS_BOOKINFO', 'SAL_SELLMASTER', 'SAL_SELLDETAIL')"));
      for (int pass = 0; pass < 2; ++pass) {
        const DumpResult r = in.transfer(DumpDirection::In, QDateTime::currentDateTime().addDays(-10),
                                         QDateTime::currentDateTime().addSecs(5));
        QVERIFY2(r.ok, qPrintable(r.error));
      }
      QCOMPARE(rowsOf(b_, "select order_no, seq_no, book_id, number from sal_selldetail order by 1, 2"),
               QString("XS-A-1|1|10000001|2\nXS-A-1|2|10000002|1\nXS-B-1|1|20000001|3"));
      QCOMPARE(rowsOf(b_, "select book_id, book_name, price from bas_bookinfo where book_id < 20000000 order by 1"),
               rowsOf(a_, "select book_id, book_name, price from bas_bookinfo order by 1"));
      // the lines came without their rules: B's stock of A's books is untouched
      QCOMPARE(count(b_, "select count(*) from inv_libup where book_id between 10000000 and 19999999"), 0);

      // first step: the dump database's tables are emptied
      ui.clear();
      ui.pushButton(BtnYes);
      QVERIFY(w.btnDelAllClick());
      QCOMPARE(ui.texts, QStringList({"确定要删除临时表的数据!", "删除临时表操作成功!"}));
      QCOMPARE(dumpCount("select count(*) from bas_bookinfo") + dumpCount("select count(*) from sal_selldetail"), 0);
    }
    // the next opening starts with nothing chosen
    TFPubDataTrans again;
    again.show();
    QCOMPARE(count(a_, "select count(*) from sys_tablede where sts = '1'"), 0);
  }

  // A dump whose connection dies half-way leaves the dump database as it
  // was; the repeat gives what one clean run gives.
  void dataDumpKilledRun() {
    fillBothSites();
    for (int i = 3; i <= 8; ++i) addBook(a_, 10000000 + i, QString("书%1").arg(i), "5");
    QVERIFY(a_->exec("update sys_tablede set sts = case when tabname in ('BAS_BOOKINFO', 'SAL_SELLMASTER', "
                     "'SAL_SELLDETAIL') then '1' else '0' end"));
    QSqlDatabase dump = b_->openExtra("dumpB");
    QVERIFY(b_->exec("delete from sal_selldetail; delete from sal_sellmaster; delete from bas_bookinfo"));
    const int pid = backendPid(dump);
    const QDateTime from = QDateTime::currentDateTime().addDays(-1), to = QDateTime::currentDateTime().addSecs(5);
    {
      DataDump out(a_->db(), dump);
      out.batchRows = 2;
      out.afterBatch = [&](const QString& table, qint64) {
        if (table == "SAL_SELLDETAIL") a_->exec("select pg_terminate_backend(?)", {pid});
      };
      const DumpResult r = out.transfer(DumpDirection::Out, from, to);
      QVERIFY(!r.ok);
      QVERIFY2(r.error.contains("一条也没有写入"), qPrintable(r.error));
    }
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo"), 0);
    QCOMPARE(count(b_, "select count(*) from sal_sellmaster"), 0);
    DataDump out(a_->db(), b_->openExtra("dumpB2"));
    const DumpResult r = out.transfer(DumpDirection::Out, from, to);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.lines, QStringList({"图书资料：8条", "销售销退单：1条", "销售销退单明细：2条"}));
    QCOMPARE(picture(b_, kCodeA), picture(a_, kCodeA));
  }

  // The outside catalogue's books go into the reference catalogue field by
  // field; a repeat adds nothing, a stop keeps what came before it, a bad
  // row keeps nothing. (No tool here writes Access files, so the rows come
  // from a stand-in reader; a file mdbtools cannot read is refused.)
  void outsideCatalogueImport() {
    using namespace zandor::masterdata;
    const QVariantMap full{{"bookid", 7},           {"bookname", "数据库系统原理"}, {"isbn", "9787111000011"},
                           {"isbnkind", "计算机"},   {"pubname", "机械工业出版社"},  {"pubdate", "2001-05-01 00:00:00"},
                           {"bookprice", "35.50"},  {"writer", "王珊"},           {"kaiben", "16开"},
                           {"zhuangzhen", "精装"}};
    const QVariantMap bare{{"bookid", 8}, {"bookname", QVariant()}, {"isbn", QVariant()}, {"bookprice", "12"}};
    const QString cols = "select isbn, book_name, isbn_class, publish, publish_date::date, price, author, book_size, "
                         "book_set, book_id < 10000000 from bas_bookbip order by book_id";  // not of the band
    QStringList status;
    {
      RowsReader rd({full, bare});
      const OutsideImportResult r = importOutsideCatalogue(a_->db(), rd, [&](const QString& l) { status << l; });
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(r.added, qint64(2));
    }
    QCOMPARE(status, QStringList({"加入-->数据库系统原理", "加入-->temp"}));
    const QString expected = "9787111000011|数据库系统原理|计算机|机械工业出版社|2001-05-01|35.5|王珊|16开|精装|true\n"
                             "temp|temp|0.不区分|1不区分||12||32开|平装|true";
    QCOMPARE(rowsOf(a_, cols), expected);
    {
      RowsReader rd({full, bare});
      const OutsideImportResult r = importOutsideCatalogue(a_->db(), rd, {});
      QVERIFY(r.ok);
      QCOMPARE(r.added, qint64(0));
      QCOMPARE(r.skipped, qint64(2));
    }
    {
      QVariantMap broken = full;
      broken["isbn"] = "9787111000028";
      QVariantMap badPrice = full;
      badPrice["bookprice"] = "三十";
      RowsReader rd({broken, badPrice});
      const OutsideImportResult r = importOutsideCatalogue(a_->db(), rd, {});
      QVERIFY(!r.ok);
      QCOMPARE(r.error, QString("导出数据失败！（第 2 条：定价不是数字：三十）"));
      QCOMPARE(rowsOf(a_, cols), expected);
    }
    {
      QVariantMap first = full, second = full;
      first["isbn"] = "9787111000035";
      second["isbn"] = "9787111000042";
      RowsReader rd({first, second});
      std::atomic<bool> stop{false};
      const OutsideImportResult r =
          importOutsideCatalogue(a_->db(), rd, [&](const QString&) { stop = true; }, &stop);
      QVERIFY(r.ok && r.stopped);
      QCOMPARE(r.added, qint64(1));
      QCOMPARE(count(a_, "select count(*) from bas_bookbip where isbn in ('9787111000035', '9787111000042')"), 1);
    }

    // files mdbtools cannot take are refused before anything starts
    ScriptedResponder ui;
    TFImportBookBip w;
    w.show();
    const QString notAccess = home_.path() + "/catalogue.mdb";
    QVERIFY(writeFileBytes(notAccess, "this is not an Access database"));
    w.edtDataFile->setText(notAccess);
    QVERIFY(!w.btn_OkClick());
    QCOMPARE(ui.last(), "外部书目库文件不能读取（不是Access数据库或已损坏）：" + notAccess);
    w.edtDataFile->setText(home_.path() + "/missing.mdb");
    QVERIFY(!w.btn_OkClick());
    QCOMPARE(ui.last(), "找不到外部书目库文件：" + home_.path() + "/missing.mdb");
    QVERIFY(!w.IsImporting());
    QVERIFY(w.btn_Ok->isEnabled());
  }

  // The count list counts what a send would move, per table.
  void countList() {
    fillBothSites();
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    auto c = ex->count(ExchangeDirection::Send, from_, to_, &e);
    QVERIFY2(c, qPrintable(e));
    QCOMPARE(c->value(0), qMakePair(QString("图书资料:"), qint64(2)));
    QVERIFY(c->contains(qMakePair(QString("销售单:"), qint64(1))));
    QVERIFY(c->contains(qMakePair(QString("销售单明细:"), qint64(2))));
    auto rc = ex->count(ExchangeDirection::Receive, from_, to_, &e);
    QVERIFY(rc);
    QVERIFY(rc->contains(qMakePair(QString("销售单明细:"), qint64(1))));
  }

  // Every line of `l` in view at once and whole: inside the list's visible
  // area, as wide as its text.
  static void shownWhole(const QListWidget* l) {
    const QRect area = l->viewport()->rect();
    for (int i = 0; i < l->count(); ++i) {
      const QListWidgetItem* it = l->item(i);
      const QRect r = l->visualItemRect(it);
      QVERIFY2(area.contains(r), qPrintable(it->text() + " out of view"));
      QVERIFY2(r.width() >= l->fontMetrics().horizontalAdvance(it->text()), qPrintable(it->text() + " cut"));
    }
  }

  // 数据统计 counts the stock a send moves: the sending shop's warehouse
  // of the run, not the shop's other warehouses.
  void countTellsTheStockASendMoves() {
    QVERIFY(!tradeAtBothSites().first.isEmpty());
    QVERIFY(a_->exec("insert into bas_libinfo (lib_no, lib_name, store_no) values (3, '三仓', zandor_shop_no())"));
    QVERIFY(a_->exec("insert into inv_libup (book_id, lib_no, store_no, lib) values (10000001, 3, zandor_shop_no(), 4) "
                     "on conflict do nothing"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    const auto c = ex->count(ExchangeDirection::Send, from_, to_, &e, 1);
    QVERIFY2(c, qPrintable(e));
    qint64 stock = 0;
    for (const auto& [label, n] : *c)
      if (label == "库存:") stock = n;
    ExchangeResult r = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(stock > 0);
    QCOMPARE(stock, qint64(count(b_, "select count(*) from inv_libup where store_no = '01'")));
  }

  // The page's two lists, counts above progress, each take its whole width,
  // and the window still fits a 1280×1024 screen with its frame. The count
  // of every table of a full exchange shows at once with none of its lines
  // cut, and so do a run's lines, the newest among them.
  void exchangeListsFitTheScreen() {
    fillBothSites();
    const PeerSite p = peerOf(*b_);
    ScriptedResponder ui;
    TFpubDataTransNewFrm1 w;
    typePeer(w, p, p.password);
    w.show();
    const int least = w.layout()->totalMinimumSize().height();
    QVERIFY2(least <= 1024 - 48, qPrintable(QString::number(least)));
    const QWidget* page = w.ListBoxTrans->parentWidget();
    for (const QListWidget* l : {w.ListBoxTrans1, w.ListBoxTrans})
      QVERIFY2(l->width() > page->width() * 9 / 10, qPrintable(QString("%1 of %2").arg(l->width()).arg(page->width())));
    w.btncountSend->click();
    QStringList counted;
    for (int i = 0; i < w.ListBoxTrans1->count(); ++i) counted << w.ListBoxTrans1->item(i)->text().section(':', 0, 0);
    // a line for each table of the full exchange, whatever it counts
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    const auto c = ex->count(ExchangeDirection::Send, from_, to_, &e);
    QVERIFY2(c, qPrintable(e));
    QCOMPARE(w.ListBoxTrans1->count(), int(c->size()));
    QVERIFY2(counted.contains("图书资料") && counted.contains("销售单明细"), qPrintable(counted.join(',')));
    shownWhole(w.ListBoxTrans1);
    w.btnSend->click();
    QCOMPARE(w.ListBoxTrans->item(w.ListBoxTrans->count() - 1)->text(), QString("库存表ok!"));
    shownWhole(w.ListBoxTrans);
    w.reject();
  }

  // The window: settings typed once and kept (the password only in the
  // private data-source file), counting, sending, and a refused login.
  void exchangeWindow() {
    fillBothSites();
    const PeerSite p = peerOf(*b_);
    ScriptedResponder ui;
    {
      TFpubDataTransNewFrm1 w;
      typePeer(w, p, "wrong");
      w.btnSend->click();
      QCOMPARE(ui.last(), kPeerNotReady + "\n对方数据库的登录名或密码不对。");
      QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id = 10000001"), 0);

      w.DB_Password->setText(p.password);
      w.btncountSend->click();
      QCOMPARE(w.ListBoxTrans1->item(0)->text(), QString("图书资料:2"));
      w.btnSend->click();
      QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id in (10000001, 10000002)"), 2);
      QCOMPARE(w.ListBoxTrans->item(0)->text(), QString("图书资料ok!"));
      QCOMPARE(count(a_, "select count(*) from sys_lognew where op_type = '数据交换' and order_no = '发送数据' "
                         "and op_name = '管理员'"), 1);
      // ticking the automatic receive runs it at once
      w.cbxAutoRece->click();
      QCOMPARE(count(a_, "select count(*) from sal_sellmaster where order_no = 'XS-B-1'"), 1);
      QCOMPARE(count(a_, "select count(*) from sys_lognew where order_no = '接收数据'"), 1);
      QCOMPARE(w.Timer3->interval(), 300000);
      w.reject();
    }
    QCOMPARE(a_->scalar("select value1 from sys_config where key1 = 'trans_deip'").toString(), p.host);
    QCOMPARE(a_->scalar("select value1 from sys_config where key1 = 'rece_auto'").toString(), QString("1"));
    QCOMPARE(count(a_, QString("select count(*) from sys_config where value1 like '%%1%'").arg(p.password)), 0);
    QFile ini(home_.path() + "/odbc.ini");
    QVERIFY(ini.exists());
    QCOMPARE(ini.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    TFpubDataTransNewFrm1 again;
    QCOMPARE(again.DB_Password->text(), p.password);
    QCOMPARE(again.DB_User->text(), p.user);
  }

  // A selection that fails at the sending site stops the run with what
  // every failed query shows, "系统数据出错:" and its statement; nothing
  // arrives at the other site and no run is logged.
  void failedSelectionNamesItsStatement() {
    fillBothSites();
    const PeerSite p = peerOf(*b_);
    // (at both sites, so that the two still have the same tables)
    for (TestDatabase* site : {a_, b_})
      QVERIFY(site->exec("alter table bas_bookinfo rename column tranflag to tranflag_gone"));
    ScriptedResponder ui;
    TFpubDataTransNewFrm1 w;
    typePeer(w, p, p.password);
    QVERIFY(!w.acAllExecExecute());
    QVERIFY2(ui.last().startsWith("系统数据出错:insert into zx_sent ") && ui.last().contains(" from BAS_BOOKINFO t where"),
             qPrintable(ui.last()));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id in (10000001, 10000002)"), 0);
    QCOMPARE(count(a_, "select count(*) from sys_lognew where order_no = '发送数据'"), 0);
    QCOMPARE(w.ListBoxTrans->count(), 0);
  }

  // A run of the window goes on a worker: while the other site holds it
  // up, the window keeps taking events, the please-wait dialog names the
  // table in hand, closing the window is refused and a second command does
  // nothing; once let go, the run ends as the engine's own run does.
  void windowRunsOnWorker() {
    fillBothSites();
    const PeerSite p = peerOf(*b_);
    ScriptedResponder ui;
    TFpubDataTransNewFrm1 w;
    typePeer(w, p, p.password);
    w.show();
    // a clerk's long save at B holds the book table
    QSqlDatabase hold = b_->openExtra("holdB");
    QSqlQuery hq(hold);
    QVERIFY(hold.transaction());
    QVERIFY(hq.exec("lock table bas_bookinfo in access exclusive mode"));
    int ticks = 0;
    bool held = false, refused = false, secondIgnored = false;
    QString shown;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      ++ticks;
      if (held) return;
      const int waiting = b_->scalar("select " LOCK_WAITS_HERE).toInt();
      auto* wait = w.findChild<TF_PubWaitForm*>();
      auto* label = wait ? wait->findChild<QLabel*>("Label1") : nullptr;
      if (waiting == 0 || !label || !label->text().contains("图书资料:")) {
        if (ticks < 2000) return;  // let go whatever happened, so the test ends
      }
      held = true;
      shown = label ? label->text() : QString();
      ui.clear();
      refused = !w.close() && w.isVisible() && ui.last() == kExchangeRunning;
      secondIgnored = !w.acAllExecExecute();
      QVERIFY(hold.commit());
    });
    poll.start(5);
    w.btnSend->click();
    poll.stop();
    QVERIFY(held);
    QVERIFY2(ticks > 1, "the window took no events while the run went on");
    QVERIFY2(shown.contains("图书资料:"), qPrintable(shown));
    QVERIFY(refused);
    QVERIFY(secondIgnored);
    QVERIFY(!w.IsRunning());
    // a line for each table that had rows to send, in the order sent
    QStringList lines;
    for (int i = 0; i < w.ListBoxTrans->count(); ++i) lines << w.ListBoxTrans->item(i)->text();
    QCOMPARE(lines, QStringList({"图书资料ok!", "销售单ok!", "销售单明细ok!", "库存表ok!"}));
    // what the engine's own run gives (see twoSitesBothWays)
    QCOMPARE(picture(b_, kCodeA), picture(a_, kCodeA));
    QCOMPARE(stockOf(b_, 1, 10000000), stockOf(a_, 1, 10000000));
    QCOMPARE(count(a_, "select count(*) from sal_selldetail where order_no = 'XS-A-1' and coalesce(tranflag, '') <> '1'"), 0);
    QCOMPARE(count(a_, "select count(*) from sys_lognew where order_no = '发送数据'"), 1);
    // the worker's connections are gone with it
    QVERIFY(!QSqlDatabase::connectionNames().join(',').contains("zandor_exchange_"));
    QVERIFY(!QSqlDatabase::connectionNames().join(',').contains("zandor_peer_"));
    // now it closes
    QVERIFY(w.close());
  }

  // The database chooser asks the other server on the worker as every
  // command does: it offers the server's databases (the server's own one is
  // asked when the typed one is not there). A server that takes the
  // connection and never answers ends with the connect time-out and the
  // window's message, while the window goes on taking events and refuses
  // to close.
  void databaseListOnWorker() {
    const PeerSite p = peerOf(*b_);
    ScriptedResponder ui;
    TFpubDataTransNewFrm1 w;
    typePeer(w, p, p.password);
    w.Db_SetupPath->setText("no_such_database_zx");
    w.show();
    ui.pushText(b_->name());
    w.BtnOpen->click();
    QCOMPARE(ui.texts, QStringList{"对方服务器上的数据库："});
    QVERIFY2(ui.offered.contains(b_->name()) && ui.offered.contains(a_->name()), qPrintable(ui.offered.join(',')));
    QCOMPARE(w.Db_SetupPath->text(), b_->name());
    QVERIFY(!QSqlDatabase::connectionNames().join(',').contains("zandor_peer_list_"));

    // a server that accepts and stays silent
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    int accepted = 0;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
      while (silent.nextPendingConnection()) ++accepted;  // kept open, never answered
    });
    settings::setSettingText(settings::PeerConnectTimeout, "2");
    w.DB_ServerIP->setText("127.0.0.1");
    w.DB_Port->setValue(silent.serverPort());
    bool refused = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
      if (refused || accepted == 0 || !w.IsRunning()) return;
      refused = !w.close() && w.isVisible() && ui.last() == kExchangeRunning;
    });
    poll.start(5);
    w.BtnOpen->click();
    poll.stop();
    QVERIFY2(accepted > 0, "the window took no events while the connect waited");
    QVERIFY(refused);
    QCOMPARE(ui.last(), kPeerNotReady + "\n连接不上对方服务器，请检查机器名或IP和端口。");
    QCOMPARE(w.Db_SetupPath->text(), b_->name());
    QVERIFY(!w.IsRunning());
    QVERIFY(w.close());
  }

  // Rows travel by their flag, not by the day the window opened: a book
  // saved after the last automatic run of yesterday and one stamped by a
  // server whose clock runs ahead both go with the next automatic run.
  // Narrowed by hand on purpose, a run takes only the rows of its dates.
  void automaticRunsTakeEveryUnsentRow() {
    ScriptedResponder ui;
    TFpubDataTransNewFrm1 w;
    typePeer(w, peerOf(*b_), peerOf(*b_).password);
    QVERIFY(!w.DatePicker1->isEnabled());
    auto saveBookAt = [&](int id, const QString& stamp) {
      QVERIFY(a_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, '书', 1280)",
                       {id, QString("978%1").arg(id)}));
      // when the clerk saved it: the stamp rule is what sets the time, and
      // only the exchange's own writes keep a time as written
      QVERIFY(a_->exec("select set_config('zandor.exchanging', 'on', false)"));
      QVERIFY(a_->exec(QString("update bas_bookinfo set lastuptime = %1 where book_id = ?").arg(stamp), {id}));
      QVERIFY(a_->exec("select set_config('zandor.exchanging', '', false)"));
    };
    saveBookAt(10000001, "current_date - interval '2 minutes'");   // yesterday 23:58
    saveBookAt(10000002, "current_date + interval '1 day 5 minutes'");  // a clock ahead
    w.cbxAutoSend->click();
    QVERIFY2(ui.texts.isEmpty(), qPrintable(ui.texts.join('\n')));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id in (10000001, 10000002)"), 2);
    QCOMPARE(w.DatePicker1->date(), QDate::currentDate());
    QCOMPARE(w.DTime2->time(), QTime(23, 59, 59));
    w.cbxAutoSend->setChecked(false);

    // narrowed on purpose to today: yesterday's book waits
    saveBookAt(10000003, "current_date - interval '1 minute'");
    w.cbxDateRange->setChecked(true);
    QVERIFY(w.DatePicker1->isEnabled());
    w.btnSend->click();
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id = 10000003"), 0);
    w.cbxDateRange->setChecked(false);
    w.btnSend->click();
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id = 10000003"), 1);
  }

  // An automatic run's message stays open on an unattended window: the
  // ticks meanwhile start no run and stack no second message; once it is
  // answered the runs go on.
  void automaticRunWaitsForItsMessage() {
    struct Unattended : ScriptedResponder {
      QTimer* timer = nullptr;
      int depth = 0, deepest = 0, ticksWhileOpen = 0;
      int message(const MessageRequest& r) override {
        const int n = ScriptedResponder::message(r);
        deepest = std::max(deepest, ++depth);
        if (depth == 1 && timer) {
          // the message stays up for three ticks of the automatic send
          QEventLoop open;
          ticksWhileOpen = 0;
          auto c = QObject::connect(timer, &QTimer::timeout, &open, [&] {
            if (++ticksWhileOpen >= 3) open.quit();
          });
          open.exec();
          QObject::disconnect(c);
        }
        --depth;
        return n;
      }
    } ui;
    TFpubDataTransNewFrm1 w;
    typePeer(w, peerOf(*b_), "wrong");
    w.Timer2->setInterval(1);
    ui.timer = w.Timer2;
    w.cbxAutoSend->click();
    QCOMPARE(ui.ticksWhileOpen, 3);
    QCOMPARE(ui.deepest, 1);
    QCOMPARE(ui.count(), 1);
    QCOMPARE(ui.last(), kPeerNotReady + "\n对方数据库的登录名或密码不对。");
    QVERIFY(!w.IsShowingMessage());
    // answered: the next tick runs again
    ui.timer = nullptr;
    QEventLoop next;
    connect(w.Timer2, &QTimer::timeout, &next, [&] {
      if (ui.count() >= 2) next.quit();
    });
    next.exec();
    QCOMPARE(ui.count(), 2);
    w.cbxAutoSend->setChecked(false);
  }

  // Tables travel as files: exported at A, read at B, a second reading adds
  // nothing; a damaged or foreign file changes nothing.
  void tableFilesRoundTrip() {
    fillBothSites();
    QTemporaryDir out;
    TableExportOptions o;
    o.from = from_;
    o.to = to_;
    o.exportFolder = out.path();
    o.dateText = "20261213";
    QString error;
    const QStringList lines = exportTableFiles(a_->db(), {"cbxsal_selldetail", "cbxbas_bookinfo", "cbxsal_sellmaster",
                                                          "cbxbas_member"},
                                               o, "管理员", &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // export order, members have no row and no file
    QCOMPARE(lines, QStringList({"1.图书资料已成功导出!", "2.销售销退主表已成功导出!", "3.销售销退明细已成功导出!"}));
    const QString books = out.path() + "/资料系统/图书资料20261213.ddt";
    const QString sales = out.path() + "/销售/销售销退主表20261213.ddt";
    const QString saleLines = out.path() + "/销售/销售销退明细20261213.ddt";
    QVERIFY(QFileInfo::exists(books));
    QVERIFY(!QFileInfo::exists(out.path() + "/资料系统/会员资料20261213.ddt"));
    QCOMPARE(count(a_, "select count(*) from sys_lognew where op_type = '单表数据导出'"), 3);

    // a damaged file: one byte changed in the middle of the rows
    QFile f(books);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    const QString damaged = out.path() + "/图书资料坏.ddt";
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
    QFile d(damaged);
    QVERIFY(d.open(QIODevice::WriteOnly));
    d.write(bytes);
    d.close();
    const int before = count(b_, "select count(*) from bas_bookinfo");
    TableImportResult bad = importTableFile(b_->db(), *tableFileEntry("cbxbas_bookinfo"), damaged, false);
    QVERIFY(!bad.ok);
    QVERIFY2(bad.error.contains("图书资料坏.ddt"), qPrintable(bad.error));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo"), before);
    // a file of another table
    TableImportResult foreign = importTableFile(b_->db(), *tableFileEntry("cbxbas_bookinfo"), sales, false);
    QVERIFY(!foreign.ok);
    QVERIFY2(foreign.error.contains("不是图书资料的数据"), qPrintable(foreign.error));

    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [box, file] : QList<QPair<QString, QString>>{
               {"cbxbas_bookinfo", books}, {"cbxsal_sellmaster", sales}, {"cbxsal_selldetail", saleLines}}) {
        TableImportResult r = importTableFile(b_->db(), *tableFileEntry(box), file, false);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added == 0, pass == 1);
      }
    }
    QCOMPARE(picture(b_, kCodeA), picture(a_, kCodeA));
  }

  // The window's import: exactly one box, the file's name must fit it.
  void tableFileWindow() {
    fillBothSites();
    ScriptedResponder ui;
    TFPubDataTransFile w;
    w.btnTransInClick();
    QCOMPARE(ui.last(), QString("选择框不能多选也不能不选!只能选择一个要导入的表!"));
    w.box("cbxbas_bookinfo")->setChecked(true);
    w.cbxusedate->setChecked(true);
    w.btnTransInClick();
    QCOMPARE(ui.last(), QString("选择框不能多选也不能不选!只能选择一个要导入的表!"));
    w.cbxusedate->setChecked(false);
    QVERIFY(w.btnTransOutClick());
    QCOMPARE(w.ListBoxTrans->item(0)->text(), QString("1.图书资料已成功导出!"));
    ui.pushText(QDir::homePath() + "/Zandor软件导出/资料系统/客户资料x.ddt");
    w.btnTransInClick();
    QCOMPARE(ui.texts.mid(ui.count() - 2), QStringList({"文件名不对,请重新选择！", "单表导入失败！"}));
    // the site's own file read back: every row is there already, and the
    // clerk is told how many were added and how many skipped
    const QDir folder(QDir::homePath() + "/Zandor软件导出/资料系统");
    const QStringList made = folder.entryList({"图书资料*.ddt"});
    QCOMPARE(made.size(), 1);
    const int books = count(a_, "select count(*) from bas_bookinfo");
    ui.pushText(folder.filePath(made.first()));
    QVERIFY(w.btnTransInClick());
    const QRegularExpressionMatch told =
        QRegularExpression("^单表导入成功！\n导入0条，跳过(\\d+)条（本地已有、本地已删除或没有这种图书）。$").match(ui.last());
    QVERIFY2(told.hasMatch() && told.captured(1).toInt() > 0, qPrintable(ui.last()));
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo"), books);
    // a member file read back names what it skipped: members
    QVERIFY(a_->exec("insert into bas_member (member_id, name, allowuse, store_no1, build_time) "
                     "values ('MW', '会员', 1, ?, getdate())", {kCodeA}));
    w.box("cbxbas_bookinfo")->setChecked(false);
    w.box("cbxbas_member")->setChecked(true);
    QVERIFY(w.btnTransOutClick());
    const QStringList members = folder.entryList({"会员资料*.ddt"});
    QVERIFY2(members.size() == 1, qPrintable(folder.entryList().join(',')));
    ui.pushText(folder.filePath(members.first()));
    QVERIFY(w.btnTransInClick());
    QVERIFY2(QRegularExpression("^单表导入成功！\n导入0条，跳过[1-9]\\d*条会员资料（本地已有或本地已删除）。$").match(ui.last()).hasMatch(),
             qPrintable(ui.last()));
  }

  // Members and top-ups carried across by table file keep the department
  // of the site that made them (a row written before the database stamped
  // it too), so B never offers A's rows back; the files are the owner's
  // alone.
  void tableFileKeepsDepartment() {
    atSite(a_, [&] {
      QVERIFY(a_->exec("insert into bas_member (member_id, name, allowuse) values ('MA', '会员', 1)"));
      QVERIFY(topUp("MA", "1500"));
    });
    QVERIFY(a_->exec("select dis_tr()"));
    QVERIFY(a_->exec("insert into bas_member (member_id, name, allowuse) values ('MOLD', '老会员', 1)"));
    QVERIFY(a_->exec("select en_tr()"));
    QCOMPARE(a_->rows("select member_id, store_no1 from bas_member where member_id like 'M%' order by 1"),
             QString("MA|%1\nMOLD|").arg(kCodeA));
    QCOMPARE(a_->scalar("select store_no1 from sal_addmoney where member_id = 'MA'").toString(), kCodeA);
    QTemporaryDir out;
    const QStringList files = memberFiles(a_, out.path());
    QCOMPARE(files.size(), 2);
    for (const QString& f : files)
      QCOMPARE(QFile::permissions(f) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
               QFile::Permissions());
    QVERIFY(importTableFile(b_->db(), *tableFileEntry("cbxbas_member"), files[0], false).ok);
    QVERIFY(importTableFile(b_->db(), *tableFileEntry("cbxsal_addmoney"), files[1], false).ok);
    QCOMPARE(b_->rows("select member_id, store_no1 from bas_member where member_id like 'M%' order by 1"),
             QString("MA|%1\nMOLD|%1").arg(kCodeA));
    QCOMPARE(b_->scalar("select store_no1 from sal_addmoney where member_id = 'MA'").toString(), kCodeA);
    // what B would send: none of A's rows
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    const auto waiting = ex->count(ExchangeDirection::Receive, QDateTime(QDate(1900, 1, 1), QTime()),
                                   QDateTime(QDate(2999, 1, 1), QTime()), &e);
    QVERIFY2(waiting, qPrintable(e));
    for (const auto& c : *waiting)
      QVERIFY2(c.first != "会员资料:" && c.first != "会员充值:", qPrintable(c.first));
  }

  // A member file and a top-up file read at B, in either order, count the
  // member's balance and deposit once (the member rows come with them, the
  // top-ups move them again through B's rules); a member file alone brings
  // them as A has them. B's own member keeps its money.
  void tableFilesCountMemberMoneyOnce_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("members, then top-ups") << QStringList{"cbxbas_member", "cbxsal_addmoney"};
    QTest::newRow("top-ups, then members") << QStringList{"cbxsal_addmoney", "cbxbas_member"};
    QTest::newRow("members alone") << QStringList{"cbxbas_member"};
  }
  void tableFilesCountMemberMoneyOnce() {
    QFETCH(QStringList, boxes);
    const auto topUps = [&](TestDatabase* site, const QString& member, const QList<QPair<const char*, const char*>>& rows) {
      QVERIFY(site->exec("insert into bas_member (member_id, name, allowuse) values (?, '会员', 1)", {member}));
      atSite(site, [&] {
        for (const auto& [deposit, balance] : rows) {
          retail::TopUp t;
          t.memberId = member;
          t.deposit = Decimal::fromString(QString::fromLatin1(deposit));
          t.balance = Decimal::fromString(QString::fromLatin1(balance));
          QVERIFY(retail::saveTopUp(t, "管理员", AppState().StoreNo).ok);
        }
      });
    };
    topUps(a_, "MA", {{"200", "1500"}, {"0", "1280.50"}, {"0", "-300"}});
    topUps(a_, "MA2", {{"100", "1000"}});
    topUps(b_, "MB", {{"50", "1200"}});
    const QString money = "select member_id || ':' || memberkeepmoney || '/' || yajin from bas_member "
                          "where member_id like 'M%' order by member_id";
    QCOMPARE(a_->rows(money), QString("MA:2480.50/200.00\nMA2:1000.00/100.00"));
    QTemporaryDir out;
    const QStringList files = memberFiles(a_, out.path());
    QCOMPARE(files.size(), 2);
    for (const QString& box : boxes) {
      const TableImportResult r =
          importTableFile(b_->db(), *tableFileEntry(box), files[box == "cbxbas_member" ? 0 : 1], false);
      QVERIFY2(r.ok, qPrintable(r.error));
    }
    QCOMPARE(b_->rows(money), a_->rows(money) + "\nMB:1200.00/50.00");
  }

  // A client file carries the client's account as A holds it, with A's
  // sales and receipts in it; read with their files in any order, each bill
  // and receipt counts once at B, as at A.
  void tableFilesCountClientMoneyOnce_data() {
    QTest::addColumn<QStringList>("order");
    QTest::newRow("client first") << QStringList{"cbxbas_client", "cbxsal_sellmaster", "cbxsal_selldetail",
                                                 "cbxarp_rece", "cbxarp_recedetail"};
    QTest::newRow("client last") << QStringList{"cbxsal_sellmaster", "cbxsal_selldetail", "cbxarp_rece",
                                                "cbxarp_recedetail", "cbxbas_client"};
  }
  void tableFilesCountClientMoneyOnce() {
    QFETCH(QStringList, order);
    twoShopsWithPartnersAtA();
    QString sale1, sale2;
    atSite(a_, [&] {
      sale1 = saveBill(5, "CA", {{10000001, 3}});
      sale2 = saveBill(5, "CA", {{10000001, 2}});
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sale1, "1000").isEmpty());
      QVERIFY(!settleAtBill(settlement::SettleKind::Receipt, sale2, "500").isEmpty());
    });
    QVERIFY(b_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000001, '97810000001', '书', 1280)"));
    QTemporaryDir out;
    const QHash<QString, QString> file{{"cbxbas_client", "/资料系统/客户资料"},
                                       {"cbxsal_sellmaster", "/销售/销售销退主表"},
                                       {"cbxsal_selldetail", "/销售/销售销退明细"},
                                       {"cbxarp_rece", "/结算/收款单主表"},
                                       {"cbxarp_recedetail", "/结算/收款单明细"}};
    QCOMPARE(carryTableFiles(a_, b_, order, out.path(), file), QString());
    const QString money = "select c.client_no || ':' || c.ffloat3 || '/' || c.ffloat4 || ' ' || "
                          "(select string_agg(h.paid::text, ',' order by h.order_no) from sal_sellmaster h "
                          " where h.client_id = c.client_no) from bas_client c where c.client_no = 'CA'";
    QVERIFY(a_->scalar(money).toString().contains("1000.00,500.00"));
    QCOMPARE(b_->scalar(money).toString(), a_->scalar(money).toString());
  }

  // A credit sale of A's went into a dump and a stock file, was corrected
  // (3 copies to 1) and carried to B by the exchange. The older dump and
  // stock file read at B afterwards leave B the correction: the bill, the
  // client's amount owed and A's stock as A has them, and each run says
  // how many older rows it left out.
  void olderDumpAndStockFileAfterANewerExchange() {
    twoShopsWithPartnersAtA();
    QString sale;
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      sale = saveBill(5, "CA", {{10000001, 3}});
      QVERIFY(!sale.isEmpty());
    });
    QVERIFY(a_->exec("update sys_tablede set sts = '1'"));
    QVERIFY(b_->exec("update sys_tablede set sts = '1'"));
    const QDateTime from = QDateTime::currentDateTime().addDays(-1), to = QDateTime::currentDateTime().addSecs(60);
    TestDatabase early("olderdump");
    QVERIFY2(early.ok(), qPrintable(early.error()));
    DumpResult d = DataDump(a_->db(), early.db()).transfer(DumpDirection::Out, from, to);
    QVERIFY2(d.ok, qPrintable(d.error));
    QTemporaryDir out;
    QCOMPARE(carryTableFiles(a_, nullptr, {"cbxInv_libup"}, out.path(), {}), QString());

    atSite(a_, [&] { QVERIFY(changeBillLine(5, sale, 0, 1)); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const ExchangeResult sent = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(sent.ok, qPrintable(sent.error));
    auto state = [](TestDatabase* site) {
      return billsOf(site, kCodeA) + "\n" +
             rowsOf(site, "select ffloat3, ffloat4 from bas_client where client_no = 'CA'") + "\n" +
             rowsOf(site, "select lib from inv_libup where book_id = 10000001 and lib_no = 1 and store_no = '01'");
    };
    QVERIFY(state(a_).contains(QString("L|%1|1|10000001|1|").arg(sale)));
    QCOMPARE(state(b_), state(a_));

    d = DataDump(b_->db(), early.openExtra("olderdump_in")).transfer(DumpDirection::In, from, to);
    QVERIFY2(d.ok, qPrintable(d.error));
    QCOMPARE(state(b_), state(a_));
    QVERIFY2(d.lines.filter("条较旧的记录未覆盖本店较新的记录").size() == 1, qPrintable(d.lines.join('/')));
    const TableImportResult f =
        importTableFile(b_->db(), *tableFileEntry("cbxInv_libup"), out.path() + "/所有库存/所有库存20261214.ddt", false);
    QVERIFY2(f.ok, qPrintable(f.error));
    QCOMPARE(state(b_), state(a_));
    QVERIFY2(f.lines.contains("1条较旧的记录未覆盖本店较新的记录"), qPrintable(f.lines.join('/')));
  }

  // After A changed its client, B's rules moved what B derives on him (a
  // credit sale of B's to him): A's change still arrives by the next
  // exchange, nothing of it is taken for older, and B's sale stays his.
  void rulesHereLeaveTheOwnersNextVersionNewer() {
    twoShopsWithPartnersAtA();
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    ExchangeResult s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QVERIFY(a_->exec("update bas_client set address = '新地址' where client_no = 'CA'"));
    QString saleB;
    atSite(b_, [&] {
      addPartners(b_, "B", 20000001);
      QVERIFY(!saveBill(14, "SB", {{20000001, 20}}).isEmpty());
      saleB = saveBill(5, "CA", {{20000001, 3}});
      QVERIFY(!saleB.isEmpty());
    });
    const QString owed = "select ffloat4 from bas_client where client_no = 'CA'";
    const QString owedAtB = rowsOf(b_, owed);
    QVERIFY(owedAtB != "0.00");
    s = ex->run(ExchangeDirection::Send, fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(s.ok, qPrintable(s.error));
    QVERIFY2(s.progress.filter("较旧").isEmpty(), qPrintable(s.progress.join('/')));
    QCOMPARE(rowsOf(b_, "select address from bas_client where client_no = 'CA'"), QString("新地址"));
    QCOMPARE(rowsOf(b_, owed), owedAtB);
  }

  // A's stock file and its sales files read at B in either order: A's
  // stock row at B is the file's, the sale not counted again on top of it,
  // and B's stock recalculation has nothing to change.
  void tableFilesCountOtherShopsStockOnce_data() {
    QTest::addColumn<QStringList>("order");
    QTest::newRow("stock first") << QStringList{"cbxInv_libup", "cbxsal_sellmaster", "cbxsal_selldetail"};
    QTest::newRow("stock last") << QStringList{"cbxsal_sellmaster", "cbxsal_selldetail", "cbxInv_libup"};
  }
  void tableFilesCountOtherShopsStockOnce() {
    QFETCH(QStringList, order);
    twoShopsWithPartnersAtA();
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      QVERIFY(!saveBill(5, "CA", {{10000001, 3}}).isEmpty());
    });
    const QString stockOfA = "select lib from inv_libup where book_id = 10000001 and lib_no = 1 and store_no = '01'";
    QCOMPARE(a_->scalar(stockOfA).toInt(), 17);
    QVERIFY(b_->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (10000001, '97810000001', '书', 1280)"));
    QTemporaryDir out;
    const QHash<QString, QString> file{{"cbxInv_libup", "/所有库存/所有库存"},
                                       {"cbxsal_sellmaster", "/销售/销售销退主表"},
                                       {"cbxsal_selldetail", "/销售/销售销退明细"}};
    QCOMPARE(carryTableFiles(a_, b_, order, out.path(), file), QString());
    QCOMPARE(rowsOf(b_, "select book_id, lib_no, store_no, lib from inv_libup where lib <> 0 order by 1, 2, 3"),
             QString("10000001|1|01|17"));
    atSite(b_, [&] {
      StockRun run;
      run.operatorName = "管理员";
      const RepairResult r = RecalcStock({}, run);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(r.changed, 0);
    });
  }

  // A merge and a renumber at A, after B had the books and their bills,
  // reach B by table files: the renames written beside the files are made
  // at B first, so the files' rows name the kept records and nothing counts
  // beside them. Files whose renames stayed behind are refused at a site of
  // a chain, before anything is written.
  void tableFilesFollowTheOtherShopsMergesAndRenumbers() {
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    addBook(a_, 10000002, "甲书", "1280.00");
    addBook(a_, 10000003, "甲书", "1280.00");
    addBook(a_, 4, "开店前的书", "2150.00");
    const auto road = eitherRoad(false, "files");
    QVERIFY(road);
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000002, 4}, {10000003, 5}, {4, 7}}).isEmpty());
      QVERIFY(!saveBill(5, "CA", {{10000003, 1}}).isEmpty());
    });
    road();
    atSite(a_, [&] {
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "10000003", "10000002", "管理员"));
      TFPriceSet d;
      d.SetBooks({4});
      d.findChild<QPushButton*>("BitBtn1")->click();
      QVERIFY(!saveBill(5, "CA", {{10000004, 1}, {10000002, 2}}).isEmpty());
    });
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where book_id in (4, 10000003)"), 0);
    QTemporaryDir out;
    const QStringList boxes{"cbxbas_bookinfo", "cbxInv_libup", "cbxsal_sellmaster", "cbxsal_selldetail"};
    const QHash<QString, QString> file{{"cbxbas_bookinfo", "/资料系统/图书资料"},
                                       {"cbxInv_libup", "/所有库存/所有库存"},
                                       {"cbxsal_sellmaster", "/销售/销售销退主表"},
                                       {"cbxsal_selldetail", "/销售/销售销退明细"}};
    QCOMPARE(carryTableFiles(a_, nullptr, boxes, out.path(), file), QString());
    const QString renames = out.path() + "/资料系统/改号记录20261214.ddt";
    const QString kept = renames + ".kept";
    QVERIFY(QFile::rename(renames, kept));
    const QString before = wholePicture(b_);
    for (const QString& box : boxes) {
      const TableImportResult r = importTableFile(b_->db(), *tableFileEntry(box), out.path() + file[box] + "20261214.ddt", false);
      QVERIFY(!r.ok);
      QVERIFY2(r.error.contains("缺少同一次导出的改号记录"), qPrintable(r.error));
    }
    QCOMPARE(wholePicture(b_), before);
    QVERIFY(QFile::rename(kept, renames));

    QCOMPARE(carryTableFiles(a_, b_, boxes, out.path(), file), QString());
    const QString shopA = a_->scalar("select zandor_shop_no()").toString();
    const QString stockOfA = QString("select book_id, lib from inv_libup where store_no = '%1' and lib_no = 1 "
                                     "and book_id in (10000002, 10000003, 4, 10000004) and lib <> 0 order by 1")
                                 .arg(shopA);
    QCOMPARE(a_->rows(stockOfA), QString("10000002|6\n10000004|6"));
    QCOMPARE(b_->rows(stockOfA), a_->rows(stockOfA));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where book_id in (4, 10000003)"), 0);
    QCOMPARE(count(b_, "select count(*) from sal_selldetail where book_id in (4, 10000003)"), 0);
    QCOMPARE(count(b_, "select count(*) from pur_loaddetail where book_id in (4, 10000003)"), 0);
    QCOMPARE(b_->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
    // the renames came once: reading the files again changes nothing
    const QString after = wholePicture(b_);
    QCOMPARE(carryTableFiles(a_, b_, boxes, out.path(), file), QString());
    QCOMPARE(wholePicture(b_), after);
  }

  // A merges away a client, a supplier and a book of its own and renumbers
  // another book of its own into its band, while B, not yet told, takes in
  // both books from the supplier merged away, sells them on credit to the
  // client merged away and takes part of the sale in a receipt. Each road
  // brings B's bills to A naming the records they went into there, so
  // nothing is refused, A's client owes what his bills say, and after the
  // next exchange both ways the shops agree row for row.
  void otherShopsBillsNameWhatWasMergedHere_data() {
    QTest::addColumn<QString>("road");
    for (const char* road : {"exchange", "dump", "files"}) QTest::newRow(road) << QString::fromLatin1(road);
  }
  void otherShopsBillsNameWhatWasMergedHere() {
    QFETCH(QString, road);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    atSite(a_, [&] {
      QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CA2', '客户二', 1)"));
      QVERIFY(a_->exec("insert into bas_provide (client_no, name, allowuse) values ('SA2', '供应商二', 1)"));
    });
    addBook(a_, 10000002, "甲书", "1280.00");
    addBook(a_, 4, "开店前的书", "1280.00");
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));

    atSite(a_, [&] {
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Client, "CA2", "CA", "管理员"));
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Supplier, "SA2", "SA", "管理员"));
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "10000002", "10000001", "管理员"));
      TFPriceSet d;
      d.SetBooks({4});
      d.findChild<QPushButton*>("BitBtn1")->click();
    });
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where book_id in (4, 10000002, 10000004)"), 1);
    QString receiptB, saleB, settledB;
    atSite(b_, [&] {
      receiptB = saveBill(14, "SA2", {{10000002, 6}, {4, 6}});
      saleB = saveBill(5, "CA2", {{10000002, 2}, {4, 1}});
      settledB = saleB.isEmpty() ? QString() : settleAtBill(settlement::SettleKind::Receipt, saleB, "100.00");
    });
    QVERIFY(!receiptB.isEmpty() && !saleB.isEmpty() && !settledB.isEmpty());

    if (road == "exchange") {
      const ExchangeResult r = ex->run(ExchangeDirection::Receive, fullExchangeSteps(), from_, to_, 1);
      QVERIFY2(r.ok, qPrintable(r.error));
    } else if (road == "dump") {
      dump(b_, a_, "keptnames");
    } else {
      QTemporaryDir out;
      const QStringList boxes{"cbxpur_loadmaster", "cbxpur_loaddetail", "cbxsal_sellmaster",
                              "cbxsal_selldetail", "cbxarp_rece",       "cbxarp_recedetail"};
      const QHash<QString, QString> file{{"cbxpur_loadmaster", "/采购/进货进退主表"}, {"cbxpur_loaddetail", "/采购/进货进退明细"},
                                         {"cbxsal_sellmaster", "/销售/销售销退主表"}, {"cbxsal_selldetail", "/销售/销售销退明细"},
                                         {"cbxarp_rece", "/结算/收款单主表"},         {"cbxarp_recedetail", "/结算/收款单明细"}};
      QCOMPARE(carryTableFiles(b_, a_, boxes, out.path(), file), QString());
    }
    QCOMPARE(a_->scalar("select client_id from sal_sellmaster where order_no = ?", {saleB}).toString(), QString("CA"));
    QCOMPARE(a_->scalar("select client_id from pur_loadmaster where order_no = ?", {receiptB}).toString(), QString("SA"));
    QCOMPARE(a_->scalar("select custno from arp_rece where billno = ?", {settledB}).toString(), QString("CA"));
    QCOMPARE(a_->rows(QString("select book_id from sal_selldetail where order_no = '%1' order by seq_no").arg(saleB)),
             QString("10000001\n10000004"));
    QCOMPARE(a_->rows(QString("select book_id from pur_loaddetail where order_no = '%1' order by seq_no").arg(receiptB)),
             QString("10000001\n10000004"));
    QCOMPARE(clientsOffTheirBills(a_), 0);
    QCOMPARE(owedByBills(a_, "CA").toDouble(), 2972.0);

    // B learns of the merges and the renumber on the next exchange
    for (int round = 0; round < 2; ++round) QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(clientsOffTheirBills(site), 0);
      QCOMPARE(count(site, "select count(*) from sal_sellmaster where client_id = 'CA2'") +
                   count(site, "select count(*) from pur_loadmaster where client_id = 'SA2'") +
                   count(site, "select count(*) from sal_selldetail where book_id in (4, 10000002)") +
                   count(site, "select count(*) from pur_loaddetail where book_id in (4, 10000002)"),
               0);
      QCOMPARE(site->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
    }
    QVERIFY2(ui.texts.filter("失败").isEmpty(), qPrintable(ui.texts.join('|')));
  }

  // A client, a supplier or a book of A merged away there (a book also
  // renumbered), with or without B having had it, and A's bill naming it
  // written to a table file before the step. B learns of the step by the
  // partner send alone (the bill still waits at A): the old key stays with
  // the kept record at B as at A, so no new client or supplier of B's takes
  // the code, and A's old bill read at B from the file names the kept
  // record. The step travels again with every later road (the dump, the
  // exchange after it) and changes nothing more; the shops agree.
  void aKeyGoneAtItsShopStaysKeptAtTheOther_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("bHadIt");
    for (const char* kind : {"client", "supplier", "renumbered book", "merged book"})
      for (const bool bHadIt : {true, false})
        QTest::addRow("%s, %s", kind, bHadIt ? "B had it" : "B never had it") << QString::fromLatin1(kind) << bHadIt;
  }
  void aKeyGoneAtItsShopStaysKeptAtTheOther() {
    QFETCH(QString, kind);
    QFETCH(bool, bHadIt);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    const bool client = kind == "client", book = kind.endsWith("book");
    const QString table = client ? "bas_client" : "bas_provide";
    const QString old = client            ? "CA3"
                        : !book           ? "SA3"
                        : kind == "merged book" ? "10000002"
                                          : "4";
    const QString kept = client ? "CA" : !book ? "SA" : kind == "merged book" ? "10000001" : "10000004";
    // (a sale to the client, a receipt of the book or from the supplier)
    const QString header = client ? "sal_sellmaster" : "pur_loadmaster";
    const QString named = book ? QString("select string_agg(book_id::text, ',') from %1 where order_no = ?")
                                     .arg(client ? "sal_selldetail" : "pur_loaddetail")
                               : QString("select client_id from %1 where order_no = ?").arg(header);
    QString bill;
    if (book)
      addBook(a_, old.toInt(), "重复的书", "1280.00");
    else
      QVERIFY(a_->exec(QString("insert into %1 (client_no, name, allowuse) values (?, '重复的', 1)").arg(table), {old}));
    atSite(a_, [&] { bill = saveBill(client ? 5 : 14, book ? "SA" : old, {{book ? old.toInt() : 10000001, 2}}); });
    QVERIFY(!bill.isEmpty());
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    if (bHadIt) QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QTemporaryDir out;
    const QStringList boxes = client ? QStringList{"cbxsal_sellmaster", "cbxsal_selldetail"}
                                     : QStringList{"cbxpur_loadmaster", "cbxpur_loaddetail"};
    const QHash<QString, QString> file{{"cbxpur_loadmaster", "/采购/进货进退主表"}, {"cbxpur_loaddetail", "/采购/进货进退明细"},
                                       {"cbxsal_sellmaster", "/销售/销售销退主表"}, {"cbxsal_selldetail", "/销售/销售销退明细"}};
    QCOMPARE(carryTableFiles(a_, nullptr, boxes, out.path(), file), QString());
    atSite(a_, [&] {
      if (kind == "renumbered book") {
        TFPriceSet d;
        d.SetBooks({4});
        d.findChild<QPushButton*>("BitBtn1")->click();
      } else {
        QVERIFY(masterdata::mergeRecords(client ? masterdata::MergeKind::Client
                                         : book ? masterdata::MergeKind::Book
                                                : masterdata::MergeKind::Supplier,
                                         old, kept, "管理员"));
      }
    });
    QCOMPARE(a_->scalar(named, {bill}).toString(), kept);
    const auto partners = std::find_if(partialExchanges().begin(), partialExchanges().end(),
                                       [](const PartialExchange& p) { return p.caption == "资料发送"; });
    QVERIFY(partners != partialExchanges().end());
    const ExchangeResult sent = ex->run(ExchangeDirection::Send, partners->steps, from_, to_, 1);
    QVERIFY2(sent.ok, qPrintable(sent.error));
    if (!book) {
      QCOMPARE(count(b_, QString("select count(*) from %1 where client_no = ?").arg(table), {old}), 0);
      // B's clerk is refused the code, naming where it went
      const QString why = b_->scalar("select zandor_kept_code_refusal(?, ?)", {table, old}).toString();
      QVERIFY2(why.contains("已被合并到" + kept), qPrintable(why));
      QVERIFY(!b_->exec(QString("insert into %1 (client_no, name, allowuse) values (?, '新的', 1)").arg(table), {old}));
    }
    for (const QString& box : boxes) {
      const TableImportResult r =
          admin::importTableFile(b_->db(), *admin::tableFileEntry(box), out.path() + file[box] + "20261214.ddt", false);
      QVERIFY2(r.ok, qPrintable(box + ": " + r.error));
    }
    QCOMPARE(b_->scalar(named, {bill}).toString(), kept);
    // the step comes again with every road
    dump(a_, b_, "keptagain");
    for (int round = 0; round < 2; ++round) QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    dump(a_, b_, "keptoncemore");
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(clientsOffTheirBills(site), 0);
      QCOMPARE(site->scalar(named, {bill}).toString(), kept);
      QCOMPARE(site->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
    }
  }

  // The keys every road renames received rows by: a book renumbered and then
  // merged names the book kept at the end, whichever of its old ids a row
  // holds; a client merged away names the kept one; an id a book holds again
  // is that book's.
  void keptNamesFollowAChainToItsEnd() {
    twoShopsWithPartnersAtA();
    atSite(a_, [&] {
      QVERIFY(a_->exec("insert into bas_client (client_no, name, allowuse) values ('CA2', '客户二', 1)"));
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Client, "CA2", "CA", "管理员"));
    });
    addBook(a_, 4, "开店前的书", "1280.00");
    QVERIFY(a_->exec("select UPVAVIDIZID(4, 10000004)"));
    QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "10000004", "10000001", "管理员"));
    const QString names = "select col || ':' || old_key || '>' || kept_key from zandor_kept_names('%1') order by 1";
    QCOMPARE(a_->rows(QString(names).arg("sal_selldetail")), QString("book_id:10000004>10000001\nbook_id:4>10000001"));
    QCOMPARE(a_->rows(QString(names).arg("sal_sellmaster")), QString("client_id:CA2>CA"));
    QCOMPARE(a_->rows(QString(names).arg("inv_libup")), QString());
    addBook(a_, 4, "又一本书", "1280.00");
    QCOMPARE(a_->rows(QString(names).arg("sal_selldetail")), QString("book_id:10000004>10000001"));
  }

  // Catalogue exchange: new books of A to 书目导出.ddt (18 fields in
  // order), read at B as own books and into the reference catalogue.
  void catalogueExchange() {
    addBook(a_, 10000001, "甲书", "12.50");
    addBook(a_, 10000002, "乙书", "30.00");
    QVERIFY(a_->exec("update bas_bookinfo set author = '张三', sell_price = 11.25, store_no = 'A1' where book_id = 10000001"));
    QVERIFY(a_->exec("update bas_bookinfo set build_time = '2020-01-01' where book_id = 10000002"));
    QTemporaryDir out;
    masterdata::CatalogueQuery q;
    q.from = from_;
    q.to = to_;
    QString error;
    QCOMPARE(masterdata::exportCatalogue(a_->db(), q, out.path(), &error), qint64(1));
    const QString file = out.path() + "/书目导出.ddt";
    platform::DdtReader rd;
    QVERIFY(rd.open(file));
    QStringList names;
    for (const auto& f : rd.fields()) names << f.name;
    QCOMPARE(names, QStringList({"STORE_NO", "ISBN", "BOOK_NAME", "PUBLISH", "PRICE", "NAME_JP", "PUBLISH_DATE", "AUTHOR",
                                 "ISBN_CLASS", "GOODS_CLASS", "BUILD_TIME", "RETAIL_PRICE", "SELL_PRICE", "BOOK_SET",
                                 "BOOK_SIZE", "LIB_LOW", "LIB_HIGH", "BUSI_CLASS"}));

    QVERIFY(b_->exec("update bas_bookinfo set store_no = 'B0'"));  // B's own books keep their shop
    const int ownBefore = count(b_, "select count(*) from bas_bookinfo");
    QStringList status;
    auto own = masterdata::importCatalogue(b_->db(), file, false, "B1", 20000000LL,
                                           [&](const QString& s) { status << s; });
    QVERIFY2(own.ok, qPrintable(own.error));
    QCOMPARE(status, QStringList({"加入-->甲书"}));
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo"), ownBefore + 1);
    QCOMPARE(rowsOf(b_, "select book_name, author, sell_price = 11.25, store_no, self_no is null, "
                        "book_id > 20000000 and book_id < 29999999 from bas_bookinfo where book_name = '甲书'"),
             QString("甲书|张三|true|B1|true|true"));
    // only the imported rows are stamped with the shop
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo where store_no = 'B0'"), ownBefore);

    auto ref = masterdata::importCatalogue(b_->db(), file, true, "B1", 20000000LL, {});
    QVERIFY2(ref.ok, qPrintable(ref.error));
    QCOMPARE(rowsOf(b_, "select book_name, price = 12.5 from bas_bookbip"), QString("甲书|true"));

    // a file cut short is refused and adds nothing
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 5);
    f.close();
    auto bad = masterdata::importCatalogue(b_->db(), file, false, "B1", 20000000LL, {});
    QVERIFY(!bad.ok);
    QCOMPARE(count(b_, "select count(*) from bas_bookinfo"), ownBefore + 1);
  }

  // The catalogue dialog imports on its worker; the viewer takes a
  // reference book into the own catalogue once.
  void catalogueWindows() {
    addBook(a_, 10000001, "甲书", "12.50");
    QVERIFY(a_->exec("insert into pub_maxid (ctype, max_id) values ('BOOKINFO', 10000001) "
                     "on conflict (ctype) do update set max_id = excluded.max_id"));
    ScriptedResponder ui;
    QTemporaryDir out;
    masterdata::CatalogueQuery q;
    QString error;
    QCOMPARE(masterdata::exportCatalogue(a_->db(), q, out.path(), &error), qint64(1));
    {
      TFBas_Bookimp w;
      QVERIFY(!w.btnexportClick());
      QCOMPARE(ui.last(), QString("请先查询!"));
      QVERIFY(w.StartImport(out.path() + "/书目导出.ddt"));
      w.WaitForImport();
      QVERIFY2(ui.last() == "导入数据成功", qPrintable(ui.texts.join(" / ")));
      QCOMPARE(w.ListStatus->item(0)->text(), QString("加入-->甲书"));
      QCOMPARE(w.ListStatus->item(w.ListStatus->count() - 1)->text(), QString(">>处理被终止或结束！<<"));
      QCOMPARE(ui.last(), QString("导入数据成功"));
      // every book of the file is added again, with a new id
      QCOMPARE(count(a_, "select count(*) from bas_bookinfo where book_name = '甲书'"), 2);
    }
    QVERIFY(a_->exec("insert into bas_bookbip (book_id, isbn, book_name, price) values (1, '9787000000001', '参考书', 20)"));
    TFPubViewBookBip v;
    v.PageControl1->setCurrentIndex(1);
    QVERIFY(v.BitBtn1Click());
    QCOMPARE(v.DBGrid2->model()->rowCount(), 1);
    v.DBGrid2->setCurrentIndex(v.DBGrid2->model()->index(0, 0));
    QVERIFY(v.btnAdoptClick());
    QCOMPARE(count(a_, "select count(*) from bas_bookinfo where book_name = '参考书' and price = 20 "
                       "and book_id > 10000000 and book_id < 19999999"), 1);
    QVERIFY(!v.btnAdoptClick());
    QCOMPARE(ui.last(), QString("本店书目已有此书！"));
    ui.pushButton(BtnYes);
    QVERIFY(v.BitBtn3Click());
    QCOMPARE(v.LabCount->text(), QString("所有参考书目总数:1"));
  }

  // Merges, a renumber and a cleanup at shop A among bills saved at both
  // shops, carried by either road (the exchange, or 数据转入 both ways): A
  // merges book 10000003 into 10000002 and renumbers book 4 into its band
  // after B had them and B had sold the duplicate; B replays both through
  // the rules that made them at A. A's 系统数据整理 deletes a zeroed sale of
  // its own, and refuses B's: B's bills are B's history, and B changes its
  // sale later. B keeps A's cleaned sale, which never comes back to A.
  // Otherwise the shops agree row for row, each site's stock equals its
  // documents, and the exchange goes on.
  void batchStepsAtOneShopReachTheOther_data() {
    QTest::addColumn<bool>("byDump");
    QTest::addRow("exchange") << false;
    QTest::addRow("data dump") << true;
  }
  void batchStepsAtOneShopReachTheOther() {
    QFETCH(bool, byDump);
    ScriptedResponder ui;
    twoShopsWithPartnersAtA();
    atSite(b_, [&] { addPartners(b_, "B", 20000001); });
    addBook(a_, 10000002, "甲书", "1280.00");
    addBook(a_, 10000003, "甲书", "1280.00");
    addBook(a_, 4, "开店前的书", "2150.00");
    const auto road = eitherRoad(byDump, "batch");
    QVERIFY(road);
    QString saleA, saleB;
    atSite(a_, [&] {
      QVERIFY(!saveBill(14, "SA", {{10000002, 4}, {10000003, 5}, {4, 7}}).isEmpty());
      QVERIFY(!(saleA = saveBill(5, "CA", {{10000003, 1}})).isEmpty());
    });
    atSite(b_, [&] { QVERIFY(!saveBill(14, "SB", {{20000001, 10}}).isEmpty()); });
    road();
    atSite(b_, [&] {
      QVERIFY(!saveBill(5, "CB", {{10000003, 1}, {20000001, 1}}).isEmpty());
      QVERIFY(!(saleB = saveBill(5, "CB", {{20000001, 2}})).isEmpty());
      QVERIFY(changeBillLine(5, saleB, 0, 0));
    });
    atSite(a_, [&] {
      QVERIFY(changeBillLine(5, saleA, 0, 0));
      QVERIFY(!saveBill(5, "CA", {{10000002, 1}, {4, 2}}).isEmpty());
    });
    road();
    QCOMPARE(wholePicture(b_), wholePicture(a_));

    atSite(a_, [&] {
      QVERIFY(masterdata::mergeRecords(masterdata::MergeKind::Book, "10000003", "10000002", "管理员"));
      TFPriceSet d;
      d.SetBooks({4});
      d.findChild<QPushButton*>("BitBtn1")->click();
      CleanupFilter f;
      f.number = saleA;
      const CleanupResult own = DeleteCleanup(2, f);
      QVERIFY2(own.ok && own.headers == 1, qPrintable(own.message));
      f.number = saleB;
      const QString refusal = QString("单据%1是其他门店的单据，只能在其所属门店删除！").arg(saleB);
      QCOMPARE(CleanupCheck(2, f), refusal);
      const CleanupResult other = DeleteCleanup(2, f);
      QVERIFY(!other.ok);
      QCOMPARE(other.message, refusal);
      // a cleanup by dates leaves B's bills as well
      QVERIFY(CountCleanupAll({}, {}) > 0);
      QCOMPARE(CountCleanup(2, {}), count(a_, "select count(*) from sal_sellmaster where ctype = 'L' and store_no1 = '10000000'"));
      QVERIFY(!saveBill(5, "CA", {{10000004, 1}, {10000002, 2}}).isEmpty());
    });
    // B changes the sale A could not clean
    atSite(b_, [&] { QVERIFY(changeBillLine(5, saleB, 0, 1)); });
    road();
    road();

    // A's stock of the kept book: 4 + 5 received, 1 + 2 sold, at both
    const QString shopA = a_->scalar("select zandor_shop_no()").toString();
    for (TestDatabase* site : {a_, b_}) {
      QCOMPARE(site->scalar("select lib from inv_libup where book_id = 10000002 and lib_no = 1 and store_no = ?", {shopA})
                   .toInt(),
               6);
      QCOMPARE(count(site, "select count(*) from bas_bookinfo where book_id in (4, 10000003)"), 0);
      QCOMPARE(count(site, "select count(*) from sal_selldetail where book_id in (4, 10000003)"), 0);
      QCOMPARE(count(site, "select count(*) from pur_loaddetail where book_id in (4, 10000003)"), 0);
      QCOMPARE(site->scalar("select zandor_stock_recalc_batch(null, null, null, null)").toInt(), 0);
    }
    // A's cleaned sale is gone at A only; B's sale is at both as B changed it
    QCOMPARE(count(a_, QString("select count(*) from sal_sellmaster where order_no = '%1'").arg(saleA)), 0);
    QCOMPARE(count(a_, QString("select count(*) from sal_selldetail where order_no = '%1'").arg(saleA)), 0);
    QCOMPARE(count(b_, QString("select count(*) from sal_sellmaster where order_no = '%1'").arg(saleA)), 1);
    for (TestDatabase* site : {a_, b_})
      QCOMPARE(site->scalar("select number from sal_selldetail where order_no = ?", {saleB}).toInt(), 1);
    const auto withoutCleaned = [&](TestDatabase* site) {
      QStringList rows = wholePicture(site).split('\n');
      rows.removeIf([&](const QString& row) { return row.contains(saleA); });
      return rows.join('\n');
    };
    QCOMPARE(withoutCleaned(b_), withoutCleaned(a_));
    QVERIFY2(ui.texts.filter("失败").isEmpty(), qPrintable(ui.texts.join('|')));
  }
};

ZANDOR_TEST_MAIN(TstSiteExchange)
#include "tst_siteexchange.moc"
