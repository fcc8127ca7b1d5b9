// Two sites of a chain met from the side: roads that bring a copy older
// than what a site already knows, and writers that change another site's
// rows by columns the exchange carries but the owner rule did not name.
#include <QtTest>

#include <QTemporaryDir>

#include "admin/Maintenance.h"
#include "app/MainFrm.h"
#include "app/Startup.h"
#include "documents/DocumentForms.h"
#include "documents/PubFindBill.h"
#include "foundation/FormRegistry.h"
#include "foundation/ListQuery.h"
#include "foundation/Settings.h"
#include "retail/RetailForms.h"
#include "retail/SAL_RetailFrm.h"
#include "tests/support/LoginFixture.h"
#include "documents/PubOrderSel.h"
#include "masterdata/PartnerRules.h"
#include "purchasing/StockList.h"
#include "retail/SuspendedSales.h"
#include "tests/admin/TwoSites.h"
#include "tests/support/TestSupport.h"

using namespace zandor;
using namespace zandor::test;

class TstChainSide : public QObject, public TwoSites {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<ScriptedResponder> ui_;

  QDateTime dumpFrom_, dumpTo_;

  // 数据转出 of every table at `site` into a dump database `name` of its own.
  std::unique_ptr<TestDatabase> dumpOut(TestDatabase* site, const QString& name) {
    auto dump = std::make_unique<TestDatabase>(name);
    if (!dump->ok()) return {};
    if (!DataDump(site->db(), dump->db()).transfer(DumpDirection::Out, dumpFrom_, dumpTo_).ok) return {};
    return dump;
  }
  // 数据转入 of `dump` (named `name`) at `site`.
  DumpResult dumpIn(TestDatabase* site, TestDatabase& dump, const QString& name) {
    return DataDump(site->db(), dump.openExtra(name + "_in")).transfer(DumpDirection::In, dumpFrom_, dumpTo_);
  }

  static QString memberAt(TestDatabase* db, const QString& id) {
    return db->scalar("select memberkeepmoney || '/' || yajin || '/' || money1 || '/' || addmoneypoints "
                      "from bas_member where member_id = ?",
                      {id})
        .toString();
  }

  // `shop` as a shop not yet in a chain (site 1's number, no department
  // code), to join later.
  static bool becomesSingleShop(TestDatabase& shop) {
    if (!shop.ok()) qWarning() << shop.error();
    return shop.ok() && shop.exec("select zandor_set_site(1)") &&
           shop.exec("update sys_config set value1 = '' where key1 = 'store_no1'");
  }

  // What the clerk at `site` sees after logging in: the status bar's shop,
  // the till's heading and, in the bill finder's goods receipts, each
  // bill's number with its shop and former number ("" for a column not
  // shown), one line per bill in number order.
  struct Screens {
    QString statusBar, tillHeading;
    QStringList receipts;
  };
  Screens screensAt(TestDatabase* site) {
    Screens out;
    atSite(site, [&] {
      QVERIFY(loginAs("01"));
      QVERIFY(grantRight(*site, "01", "SAL_RETAIL_IN"));
      zandor::settings::setSettingText(zandor::settings::PosNo, "1");
      zandor::settings::setSettingText(zandor::settings::RetailLib, "1");
      std::unique_ptr<TMainFrm> main(StartMainWindow());
      out.statusBar = main->shopPanelText();
      main->action("SAL_Retail")->trigger();
      auto* till = qobject_cast<retail::TSAL_RetailFrm*>(FindForm("TSAL_RetailFrm"));
      QVERIFY(till);
      out.tillHeading = till->lblHeading->text();
      till->setAttribute(Qt::WA_DeleteOnClose, false);
      delete till;
      TF_PubFindBill finder;
      finder.show();
      finder.SetKind(0);
      QVERIFY(finder.btnQueryClick());
      const ListRowsModel* m = finder.BillModel();
      const QSqlRecord rec = m->record();
      for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (const char* f : {"order_no", "shop_name", "former_no"}) {
          const int c = rec.indexOf(QString::fromLatin1(f));
          row << (finder.gridBills->isColumnHidden(c) ? QString() : m->record(r).value(c).toString());
        }
        out.receipts << row.join('|');
      }
      out.receipts.sort();
    });
    return out;
  }

 private Q_SLOTS:
  void initTestCase() {
    registerDocumentForms();
    registerRetailForms();
    QVERIFY(home_.isValid());
    qputenv("ZANDOR_HOME", home_.path().toUtf8());
    qputenv("HOME", home_.path().toUtf8());
  }
  void init() {
    resetAppState(TestOperator{});
    AppState().CurBillLibNo = 1;
    ui_ = std::make_unique<ScriptedResponder>();
    a_ = new TestDatabase;
    QVERIFY2(a_->ok(), qPrintable(a_->error()));
    b_ = new TestDatabase("sideB");
    QVERIFY2(b_->ok(), qPrintable(b_->error()));
    dumpFrom_ = QDateTime::currentDateTime().addDays(-1);
    dumpTo_ = QDateTime::currentDateTime().addSecs(600);
    from_ = QDateTime(QDate::currentDate(), QTime(0, 0, 0));
    // to the end of tomorrow: a run after midnight still sends what was
    // saved before it, and a stamp a clock ahead gave is in the window
    to_ = QDateTime(QDate::currentDate().addDays(1), QTime(23, 59, 59));
    setup(a_, kCodeA, "1");
    setup(b_, kCodeB, "1");
    for (TestDatabase* site : {a_, b_}) QVERIFY(site->exec("update sys_tablede set sts = '1'"));
  }
  void cleanup() {
    ui_.reset();
    delete b_;
    delete a_;
    b_ = a_ = nullptr;
  }

  // A top-up of A's reached B, went into a dump and a table file, and was
  // deleted at A; the exchange took it away at B too. The older dump, or
  // the older files read at B afterwards, do not bring it back: the member
  // keeps at B what A says he has, each road counts what it left out, and
  // the next exchange leaves both shops alike.
  void aRowDeletedAtItsShopStaysDeleted_data() {
    QTest::addColumn<bool>("byDump");
    QTest::newRow("older dump") << true;
    QTest::newRow("older table files") << false;
  }
  void aRowDeletedAtItsShopStaysDeleted() {
    QFETCH(bool, byDump);
    QString topUpNo;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(topUp("MA", "1500"));
      topUpNo = lastTopUp(a_, "MA");
      QVERIFY(topUp("MA", "200"));
    });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(memberAt(b_, "MA"), QString("1700.00/0.00/0.00/0.00"));

    std::unique_ptr<TestDatabase> early;
    QTemporaryDir out;
    const QHash<QString, QString> files{{"cbxbas_member", "/资料系统/会员资料"},
                                        {"cbxsal_addmoney", "/资料系统/会员充值单"}};
    if (byDump) {
      early = dumpOut(a_, "sideolder");
      QVERIFY(early);
    } else {
      QCOMPARE(carryTableFiles(a_, nullptr, {"cbxbas_member", "cbxsal_addmoney"}, out.path(), files), QString());
    }

    atSite(a_, [&] { QVERIFY(retail::deleteTopUp(topUpNo, "管理员")); });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(memberAt(a_, "MA"), QString("200.00/0.00/0.00/0.00"));
    QCOMPARE(memberAt(b_, "MA"), memberAt(a_, "MA"));
    QCOMPARE(count(b_, "select count(*) from sal_addmoney where order_no = ?", {topUpNo}), 0);

    QStringList said;
    if (byDump) {
      const DumpResult d = dumpIn(b_, *early, "sideolder");
      QVERIFY2(d.ok, qPrintable(d.error));
      said = d.lines;
    } else {
      for (const QString& box : {QStringLiteral("cbxbas_member"), QStringLiteral("cbxsal_addmoney")}) {
        const TableImportResult r =
            admin::importTableFile(b_->db(), *admin::tableFileEntry(box), out.path() + files[box] + "20261214.ddt", false);
        QVERIFY2(r.ok, qPrintable(r.error));
        said << r.lines;
      }
    }
    QCOMPARE(count(b_, "select count(*) from sal_addmoney where order_no = ?", {topUpNo}), 0);
    QCOMPARE(memberAt(b_, "MA"), memberAt(a_, "MA"));
    QVERIFY2(!said.filter("条较旧的记录未覆盖本店较新的记录").isEmpty(), qPrintable(said.join('/')));
    QCOMPARE(membersOffTheirRows(b_), 0);

    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // At B, the batch settings and the stock list's 停用 on A's member,
  // client and book: the columns they write describe the row, which the
  // exchange carries from A over whatever B wrote, so each is refused in
  // the database's words and B keeps A's row as A has it. The birthday
  // key and age, which follow the birthday wherever it is, still go.
  void anotherSitesRowKeepsWhatItsShopSet_data() {
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("member 折上折") << 0 << "select ffloat2 from bas_member where member_id = 'MA'"
                                   << "这个会员是其他门店的资料，只能在其所属门店修改。";
    QTest::newRow("client 信用额度") << 1 << "select ffloat2 from bas_client where client_no = 'CA'"
                                     << "这个客户是其他门店的资料，只能在其所属门店修改。";
    QTest::newRow("book 停用") << 2 << "select allowuse from bas_bookinfo where book_id = 10000001"
                               << "这本书是其他门店的资料，只能在其所属门店修改。";
  }
  void anotherSitesRowKeepsWhatItsShopSet() {
    QFETCH(int, writer);
    QFETCH(QString, row);
    QFETCH(QString, refusal);
    atSite(a_, [&] { addPartners(a_, "A", 10000001); });
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString before = rowsOf(a_, row);
    QCOMPARE(rowsOf(b_, row), before);
    atSite(b_, [&] {
      ui_->clear();
      bool done = false;
      QString error;
      switch (writer) {
        case 0: {
          masterdata::MemberDiscounts d;
          d.extra = Decimal::fromString("0.9");
          done = masterdata::setMemberDiscounts({"MA"}, d);
          break;
        }
        case 1:
          done = masterdata::setClientCredit({"CA"}, "5000", &error);
          break;
        default:
          done = purchasing::disableBook(10000001);
      }
      QVERIFY(!done);
      QVERIFY2(ui_->texts.join('|').contains(refusal), qPrintable(ui_->texts.join('|')));
      // what B derives on the member goes: his birthday key and age
      QVERIFY2(masterdata::recalcMemberBirthKeys({"MA"}), qPrintable(ui_->texts.join('|')));
    });
    QCOMPARE(rowsOf(b_, row), before);
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
    QCOMPARE(rowsOf(b_, row), rowsOf(a_, row));
  }

  // A's sale was stamped by a clock an hour ahead (set right since) and
  // reached B so; A then corrects it (3 copies to 1). The correction is the
  // newer version wherever its time comes from: the exchange carries it to
  // B, and the older dump, read at B afterwards, does not put 3 back.
  void aChangeAfterTheClockWentBackIsTheNewerVersion() {
    QString sale;
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      QVERIFY(!saveBill(14, "SA", {{10000001, 20}}).isEmpty());
      sale = saveBill(5, "CA", {{10000001, 3}});
      QVERIFY(!sale.isEmpty());
    });
    // (the stamp a clock an hour ahead gave it)
    QVERIFY(a_->exec("select set_config('zandor.triggers_off', 'on', false)"));
    QVERIFY(a_->exec("update sal_sellmaster set lastuptime = lastuptime + interval '1 hour' where order_no = ?", {sale}));
    QVERIFY(a_->exec("select set_config('zandor.triggers_off', '', false)"));
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    QString e;
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const std::unique_ptr<TestDatabase> early = dumpOut(a_, "sideclock");
    QVERIFY(early);

    atSite(a_, [&] { QVERIFY(changeBillLine(5, sale, 0, 1)); });
    QVERIFY2(bothWays(*ex, &e), qPrintable(e));
    const QString line = QString("L|%1|1|10000001|1|").arg(sale);
    QVERIFY(billsOf(a_, kCodeA).contains(line));
    QCOMPARE(billsOf(b_, kCodeA), billsOf(a_, kCodeA));
    const DumpResult in = dumpIn(b_, *early, "sideclock");
    QVERIFY2(in.ok, qPrintable(in.error));
    QCOMPARE(billsOf(b_, kCodeA), billsOf(a_, kCodeA));
    QCOMPARE(wholePicture(b_), wholePicture(a_));
  }

  // A single shop whose cashiers 01 and 02 each parked a sale joins the
  // chain as site 2 (its department 01 becomes 02): each cashier still
  // finds his own parked sale and only his, as the till lists them by
  // the cashier who parked it.
  void parkedSalesStayWithTheirCashiersAfterJoining() {
    TestDatabase shop("sidepark");
    QVERIFY(becomesSingleShop(shop));
    atSite(&shop, [&] {
      retail::RetailLine line;
      line.bookId = 1;
      line.price = Decimal(30);
      const std::optional<int> first = retail::parkSale({}, {line}, "1", "01");
      const std::optional<int> second = retail::parkSale({}, {line, line}, "1", "02");
      QVERIFY(first && second);
      const admin::RepairResult r = admin::SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      QCOMPARE(shop.scalar("select zandor_shop_no()").toString(), QString("02"));
      const QList<retail::ParkedSale> of01 = retail::listParkedSales(retail::ParkedList::OwnOpen, "01");
      const QList<retail::ParkedSale> of02 = retail::listParkedSales(retail::ParkedList::OwnOpen, "02");
      QCOMPARE(of01.size(), 1);
      QCOMPARE(of01.first().id, *first);
      QCOMPARE(of02.size(), 1);
      QCOMPARE(of02.first().id, *second);
    });
  }

  // A single shop's open customer order, renumbered when the shop joins
  // the chain, is still found by the number on the clerk's copy when a
  // sale is made from it (选单), as the bill finder finds it.
  void anOpenOrderIsPickedByItsFormerNumber() {
    TestDatabase shop("sideorder");
    QVERIFY(becomesSingleShop(shop));
    atSite(&shop, [&] {
      addPartners(&shop, "S", 1000001);
      const QString order = saveBill(7, "CS", {{1000001, 4}});
      QVERIFY(!order.isEmpty());
      const admin::RepairResult r = admin::SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      const QString now = shop.scalar("select order_no from sal_ordermaster").toString();
      QVERIFY2(now != order, qPrintable(now));
      documents::SourceBillFilter f;
      f.tag = 1;
      f.fragment = order;
      const documents::SqlWithParams q = documents::sourceBillQuery(f);
      QCOMPARE(shop.scalar("select string_agg(order_no, ',') from (" + q.sql + ") x", q.params).toString(), now);
    });
  }

  // A single shop's rental and its return, renumbered when the shop joins
  // the chain, are still found in 租书还书查询 by the numbers on the
  // member's slips, as bills and as lines.
  void aRentalIsFoundByItsFormerNumber() {
    TestDatabase shop("siderent");
    QVERIFY(becomesSingleShop(shop));
    atSite(&shop, [&] {
      addPartners(&shop, "R", 1000001);
      const QString rental = saveRental("MR", {1000001}, "50");
      QVERIFY(!rental.isEmpty());
      const QString back = saveReturn(rental);
      QVERIFY(!back.isEmpty());
      const admin::RepairResult r = admin::SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      for (const bool returns : {false, true}) {
        const QString former = returns ? back : rental;
        const QString now =
            shop.scalar("select order_no from sal_hiremaster where ctype = ?", {returns ? "R" : "L"}).toString();
        QVERIFY2(now != former, qPrintable(now));
        retail::HireFilter f;
        f.returns = returns;
        f.orderNo = former;
        for (const int tab : {0, 1}) {
          const retail::HireStatement st = retail::hireListStatement(tab, f);
          QCOMPARE(shop.scalar("select string_agg(distinct order_no, ',') from (" + st.sql + ") x", st.params).toString(),
                   now);
        }
      }
    });
  }

  // Two shops that both traded before they joined the chain, after an
  // exchange: every screen says which shop it is, and the bill finder whose
  // each bill is and the number a renumbered one had.
  // The status bar names the shop a join made of this one at once, not at
  // the next login.
  void theStatusBarFollowsTheJoin() {
    QVERIFY(becomesSingleShop(*b_));
    // a shop without a name is shown by its number, which the join changes
    const QString shop = "select coalesce(nullif(trim(d.store_name), ''), s.n) from (select zandor_shop_no() n) s "
                         "left join bas_department d on d.store_no = s.n";
    QVERIFY(b_->exec("update bas_department set store_name = '' where store_no = zandor_shop_no()"));
    atSite(b_, [&] {
      QVERIFY(loginAs("01"));
      std::unique_ptr<TMainFrm> main(StartMainWindow());
      const QString before = b_->scalar(shop).toString();
      QCOMPARE(main->shopPanelText(), "门店:" + before);
      const admin::RepairResult r = admin::SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      QVERIFY(b_->scalar(shop).toString() != before);
      QCOMPARE(main->shopPanelText(), "门店:" + b_->scalar(shop).toString());
    });
  }

  void everyScreenNamesItsShop() {
    QVERIFY(becomesSingleShop(*b_));
    QString former, now, aBill;
    atSite(b_, [&] {
      addPartners(b_, "B", 1000001);
      former = saveBill(0, "SB", {{1000001, 4}});
      QVERIFY(!former.isEmpty());
      const admin::RepairResult r = admin::SaveDepartmentCode(kCodeB);
      QVERIFY2(r.ok, qPrintable(r.error));
      now = b_->scalar("select order_no from pur_loadmaster").toString();
    });
    QVERIFY2(now != former, qPrintable(now));
    atSite(a_, [&] {
      addPartners(a_, "A", 10000001);
      aBill = saveBill(0, "SA", {{10000001, 2}});
    });
    QVERIFY(!aBill.isEmpty());
    auto ex = engineAt("zxA");
    QVERIFY(ex);
    const ExchangeResult sent = ex->run(ExchangeDirection::Send, admin::fullExchangeSteps(), from_, to_, 1);
    QVERIFY2(sent.ok, qPrintable(sent.error));
    ex.reset();

    const Screens b = screensAt(b_);
    QCOMPARE(b.statusBar, QString("门店:分店02"));
    QCOMPARE(b.tillHeading, QString("分店02收银系统"));
    // A's shop has no name at B: its number says whose it is
    QCOMPARE(b.receipts, QStringList({aBill + "|01号店|", now + "|分店02|" + former}));
    const Screens a = screensAt(a_);
    QCOMPARE(a.statusBar, QString("门店:总店"));
    QCOMPARE(a.tillHeading, QString("总店收银系统"));
    // a shop's own bills alone, never renumbered: the list as it always was
    QCOMPARE(a.receipts, QStringList({aBill + "||"}));
  }
};

QTEST_MAIN(TstChainSide)
#include "tst_chainside.moc"
