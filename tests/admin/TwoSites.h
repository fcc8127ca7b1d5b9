#pragma once
// Two sites of a chain as two databases on the test server: site A
// (department 10000000) and site B (20000000), with the program's own
// writers at each (a workstation logged in at one site at a time) and the
// roads between them: the exchange, the data dump and table files.
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QtTest>

#include <functional>
#include <memory>

#include "admin/DataDump.h"
#include "admin/SiteExchange.h"
#include "admin/TableFiles.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillSaver.h"
#include "documents/INV_BillInFrm.h"
#include "documents/INV_BillOutFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "masterdata/Bas_MemberFrm.h"
#include "purchasing/PUR_LoadingFrm.h"
#include "purchasing/PUR_OrderFrm.h"
#include "purchasing/Settlement.h"
#include "retail/AddMoney.h"
#include "retail/HireRules.h"
#include "retail/RetailSaver.h"
#include "sales/SAL_OrderFrm.h"
#include "tests/support/TestSupport.h"

namespace zandor::test {

inline const QString kCodeA = QStringLiteral("10000000");
inline const QString kCodeB = QStringLiteral("20000000");

inline admin::PeerSite peerOf(const TestDatabase& db) {
  const auto ds = db.dataSource();
  admin::PeerSite p;
  p.host = ds.server;
  p.port = ds.port;
  p.database = ds.effectiveDatabase();
  p.user = ds.user;
  p.password = ds.password;
  return p;
}

class TwoSites {
 protected:
  using SiteExchange = admin::SiteExchange;
  using ExchangeResult = admin::ExchangeResult;
  using ExchangeDirection = admin::ExchangeDirection;
  using DataDump = admin::DataDump;
  using DumpResult = admin::DumpResult;
  using DumpDirection = admin::DumpDirection;
  using TableExportOptions = admin::TableExportOptions;
  using TableImportResult = admin::TableImportResult;

  TestDatabase* a_ = nullptr;
  TestDatabase* b_ = nullptr;
  QDateTime from_, to_;

  // The identity the set-up gives site code / 10000000 (department code,
  // shop number, book-id band), and the site's default warehouse.
  static void setup(TestDatabase* db, const QString& code, const QString& lib) {
    QVERIFY(db->exec("select zandor_set_site(?)", {code.toInt() / 10000000}));
    QVERIFY(db->exec("insert into sys_config (key1, value1) values ('retaillib', ?) "
                     "on conflict (key1) do update set value1 = excluded.value1",
                     {lib}));
  }
  static void addBook(TestDatabase* db, int id, const QString& name, const QString& price) {
    QVERIFY(db->exec("insert into bas_bookinfo (book_id, isbn, book_name, price, tranflag) values (?, ?, ?, ?, '0')",
                     {id, QString("978%1").arg(id), name, price}));
  }

  static QString rowsOf(TestDatabase* db, const QString& sql) { return db->rows(sql); }

  // Clients whose stored turnover or amount owed is not their carried part
  // and the sum of their bills.
  static int clientsOffTheirBills(TestDatabase* site) {
    return count(site, "select count(*) from bas_client c left join (select s.client_id, sum(s.money_s + s.other_fee) as t, "
                       "sum(s.money_s + s.other_fee - s.paid) as o from sal_sellmaster s where not zandor_is_retail(s.ctype) "
                       "group by 1) x on x.client_id = c.client_no where c.client_no <> '1' and "
                       "(c.ffloat4 - c.carriedowed <> coalesce(x.o, 0) or c.ffloat3 - c.carriedturnover <> coalesce(x.t, 0))");
  }
  // Members whose stored balance is not the sum of their top-up rows.
  static int membersOffTheirRows(TestDatabase* site) {
    return count(site, "select count(*) from bas_member m where m.memberkeepmoney <> coalesce((select sum(x.money_keep) "
                       "from sal_addmoney x where x.member_id = m.member_id), 0)");
  }
  // Members whose stored purchases are not the sum of their retail bills.
  static int membersOffTheirSales(TestDatabase* site) {
    return count(site, "select count(*) from bas_member m where m.buybookmoney - m.carriedbuymoney <> coalesce((select "
                       "sum(s.money_s) from sal_sellmaster s where s.member_id = m.member_id and zandor_is_retail(s.ctype)), 0)");
  }
  static int count(TestDatabase* db, const QString& sql, const QVariantList& params = {}) {
    return db->scalar(sql, params).toInt();
  }

  std::unique_ptr<SiteExchange> engineAt(const QString& conn, QString* msg = nullptr, const QString& code = kCodeA,
                                         bool sameCodeAllowed = false) {
    auto ex = std::make_unique<SiteExchange>(a_->openExtra(conn), code, sameCodeAllowed);
    QString m;
    const bool ok = ex->connectPeer(peerOf(*b_), &m);
    if (msg) *msg = m;
    if (!ok) return nullptr;
    return ex;
  }


  // A workstation logged in at `site`: its database is the main connection,
  // so numbers are drawn and rows written by the program's own writers there.
  void atSite(TestDatabase* site, const std::function<void()>& work) {
    QString e;
    if (site != a_) {
      db::closeConnection();
      QVERIFY2(db::open(site->dataSource(), &e), qPrintable(e));
    }
    AppState().StoreNo = site->scalar("select zandor_shop_no()").toString();
    AppState().StoreNo1 = site->scalar("select value1 from sys_config where key1 = 'store_no1'").toString();
    AppState().LoginDate = QDate::currentDate().toString("yyyy/MM/dd");
    work();
    if (site != a_) {
      db::closeConnection();
      QVERIFY2(db::open(a_->dataSource(), &e), qPrintable(e));
      AppState().StoreNo = a_->scalar("select zandor_shop_no()").toString();
      AppState().StoreNo1 = a_->scalar("select value1 from sys_config where key1 = 'store_no1'").toString();
    }
  }
  static documents::BillContext siteContext() {
    documents::BillContext c;
    c.storeNo = AppState().StoreNo;
    c.storeNo1 = AppState().StoreNo1;
    c.operatorId = "01";
    c.operatorName = "管理员";
    return c;
  }
  static void configure(documents::BillDocument& doc, int kind) {
    doc.setStoredLineFields(kind == 5   ? TINV_BillOutFrm::LineFields()
                            : kind == 7 ? TSAL_OrderFrm::LineFields()
                            : kind == 3 ? TPUR_OrderFrm::LineFields()
                            : kind == 0 ? TPUR_LoadingFrm::LineFields()
                                        : TINV_BillInFrm::LineFields());
    doc.setColumns({{"NUMBER", "数量", true}, {"DISCOUNT", "折扣", true}});
  }
  // A bill of `kind` for `party` saved through the bill saver: its number.
  // `order`: the customer order its lines deliver.
  // `lib`: the bill's warehouse.
  static QString saveBill(int kind, const QString& party, const QList<QPair<int, int>>& lines,
                          const QString& order = {}, int lib = 1) {
    using namespace documents;
    BillDocument doc(kind);
    configure(doc, kind);
    BillLoader loader(doc, siteContext());
    if (!loader.startNew(lib)) return {};
    doc.setHeaderValue("CLIENT_ID", party);
    for (const auto& l : lines) {
      BillRecord r;
      r.setValue("BOOK_ID", l.first);
      r.setValue("NUMBER", l.second);
      r.setValue("PRICE", "1280.00");
      r.setValue("DISCOUNT", "0.8");
      if (!order.isEmpty()) r.setValue("FSTR1", order);
      doc.appendLine(r);
    }
    BillSaver saver(doc, siteContext());
    return saver.save() ? saver.savedBillNo() : QString();
  }

  // A rental of `books` to `member` with `deposit`, saved by the bill saver
  // at the current site: its number.
  static QString saveRental(const QString& member, const QList<int>& books, const char* deposit) {
    using namespace documents;
    BillDocument doc(8);
    doc.setStoredLineFields(retail::rentalLineFields());
    BillLoader loader(doc, siteContext());
    if (!loader.startNew(1)) return {};
    doc.setHeaderValue("CTYPE", "L");
    doc.setHeaderValue("MEMBER_ID", member);
    doc.setHeaderValue("CLIENT_ID", member);
    doc.setHeaderValue("MONEY_NO", QString::fromLatin1(deposit));
    doc.setHeaderValue("POS_PAY", QString::fromLatin1(deposit));
    for (int b : books) {
      BillRecord r;
      r.setValue("BOOK_ID", b);
      r.setValue("NUMBER", 1);
      r.setValue("PRICE", "1280.00");
      r.setValue("DISCOUNT", "1");
      doc.appendLine(r);
    }
    BillSaver saver(doc, siteContext());
    return saver.save() ? saver.savedBillNo() : QString();
  }
  // A return of the copies of `rental` still out but `keep`, as the return
  // desk starts it (fees from the member's balance, the deposit it proposes).
  static QString saveReturn(const QString& rental, const QList<long long>& keep = {}) {
    using namespace documents;
    BillDocument doc(9);
    doc.setStoredLineFields(retail::returnLineFields());
    BillLoader loader(doc, siteContext());
    if (!loader.startNew(1)) return {};
    retail::ReturnStart s = retail::loadRentalForReturn(rental, QDateTime::currentDateTime());
    if (!s.message.isEmpty()) return {};
    s.lines.removeIf([&](const retail::ReturnLine& l) { return keep.contains(l.bookId); });
    retail::applyReturnStart(doc, rental, s);
    doc.setHeaderValue("MONEY_NO", retail::proposedReturnDeposit(rental, doc.lineCount()).toVariant());
    BillSaver saver(doc, siteContext());
    return saver.save() ? saver.savedBillNo() : QString();
  }
  // Opens a saved bill, changes it by `edit` and saves it.
  static bool modifyBill(int kind, const QString& no, const std::function<bool(documents::BillDocument&)>& edit) {
    using namespace documents;
    BillDocument doc(kind);
    configure(doc, kind);
    BillLoader loader(doc, siteContext());
    if (!loader.open(no)) return false;
    doc.beginModify(loader.maxSeqNo(no));
    return edit(doc) && BillSaver(doc, siteContext()).save();
  }
  static bool removeBillLine(int kind, const QString& no, int row) {
    return modifyBill(kind, no, [row](documents::BillDocument& d) {
      d.removeLine(row);
      return true;
    });
  }
  static bool changeBillLine(int kind, const QString& no, int row, int number) {
    return modifyBill(kind, no, [=](documents::BillDocument& d) { return d.setLineValue(row, "NUMBER", number); });
  }
  // A receipt (收款单) or payment (付款单) of `amount` taken at bill `no`
  // itself, as the bill's window saves it: the document's number.
  static QString settleAtBill(settlement::SettleKind kind, const QString& no, const char* amount) {
    using namespace settlement;
    const BillDue due = readBillDue(settleKind(kind), no);
    if (!due.found) return {};
    DirectSettlement s{no, due.owed(), Decimal::fromString(QString::fromLatin1(amount)), QDateTime::currentDateTime(),
                       "", "", "现金"};
    const DirectResult r = saveDirectSettlement(kind, s, "管理员", "0", AppState().StoreNo1);
    return r.outcome == DirectOutcome::Saved ? r.billNo : QString();
  }

  // The till of the site logged in sells one copy of the first book at
  // `amount` to `member`, paid all from his balance.
  static retail::RetailSaveResult tillSaleFromBalance(const QString& member, const char* amount) {
    retail::RetailSale sale;
    sale.memberId = member;
    retail::RetailLine l;
    l.bookId = 10000001;
    l.price = Decimal::fromString(QString::fromLatin1(amount));
    sale.lines << l;
    retail::RetailPayment pay;
    pay.due = pay.tendered = pay.received = l.price;
    pay.useBalance = true;
    retail::RetailSaveContext ctx;
    ctx.operatorId = "01";
    ctx.operatorName = "管理员";
    ctx.storeNo = AppState().StoreNo;
    ctx.posNo = "1";
    ctx.paysAllFromBalance = true;
    retail::RetailSaver saver;
    saver.showMessages = false;
    return saver.save(sale, pay, ctx);
  }
  static bool topUp(const QString& member, const char* amount) {
    retail::TopUp t;
    t.memberId = member;
    t.balance = Decimal::fromString(QString::fromLatin1(amount));
    return retail::saveTopUp(t, "管理员", AppState().StoreNo).ok;
  }
  // Master rows as a clerk enters them (the database stamps them).
  static void addPartners(TestDatabase* db, const QString& tag, int book) {
    QVERIFY(db->exec("insert into bas_bookinfo (book_id, isbn, book_name, price) values (?, ?, ?, 1280)",
                     {book, QString("978%1").arg(book), QString("书名很长的一本书：连锁两店之间的数据交换第%1册").arg(book)}));
    QVERIFY(db->exec("insert into bas_provide (client_no, name, allowuse) values (?, '供应商', 1)", {"S" + tag}));
    QVERIFY(db->exec("insert into bas_client (client_no, name, allowuse) values (?, '客户', 1)", {"C" + tag}));
    QVERIFY(db->exec("insert into bas_member (member_id, name, allowuse) values (?, '会员', 1)", {"M" + tag}));
  }

  // Everything either site created, as it stands at `db`.
  static QString wholePicture(TestDatabase* db) {
    return rowsOf(db, "select 'H', order_no, ctype, client_id, lib_no, store_no, store_no1, money_s, paid, accountno "
                      "from sal_sellmaster order by 2") +
           "\n" +
           rowsOf(db, "select 'L', order_no, seq_no, book_id, number, price, discount, lib_no, store_no "
                      "from sal_selldetail order by 2, 3") +
           "\n" +
           rowsOf(db, "select 'R', order_no, ctype, client_id, lib_no, store_no, store_no1, money_s, paid from pur_loadmaster "
                      "order by 2") +
           "\n" +
           rowsOf(db, "select 'RL', order_no, seq_no, book_id, number, price, lib_no, store_no from pur_loaddetail "
                      "order by 2, 3") +
           "\n" + rowsOf(db, "select 'S', book_id, lib_no, store_no, lib from inv_libup where lib <> 0 order by 2, 3, 4") +
           "\n" +
           rowsOf(db, "select 'M', member_id, memberkeepmoney, yajin, money1, buybookmoney from bas_member order by 2") +
           "\n" + rowsOf(db, "select 'C', client_no, ffloat3, ffloat4 from bas_client order by 2") + "\n" +
           rowsOf(db, "select 'T', order_no, member_id, money_keep from sal_addmoney order by 2") + "\n" +
           rowsOf(db, "select 'SK', billno, custno, amount, store_no1 from arp_rece order by 2") + "\n" +
           rowsOf(db, "select 'SKL', billno, outno, totalamount, outamount, paid, store_no1 from arp_recedetail "
                      "order by 2, 3") +
           "\n" + rowsOf(db, "select 'FK', billno, custno, amount from arp_pay order by 2") + "\n" +
           rowsOf(db, "select 'FKL', billno, outno, paid from arp_paydetail order by 2, 3") + "\n" +
           rowsOf(db, "select 'B', book_id, book_name, price, retail_price from bas_bookinfo order by 2");
  }
  // The bills of department `code` as they stand at `db`: purchases, sales
  // with their lines, receipts and top-ups.
  static QString billsOf(TestDatabase* db, const QString& code) {
    QStringList parts;
    for (const char* q :
         {"select 'R', order_no, client_id, store_no, money_s from pur_loadmaster where store_no1 = '%1' order by 2",
          "select 'S', order_no, client_id, store_no, money_s, paid, accountno from sal_sellmaster where store_no1 = '%1' "
          "order by 2",
          "select 'L', d.order_no, d.seq_no, d.book_id, d.number, d.price from sal_selldetail d join sal_sellmaster m "
          "on m.order_no = d.order_no where m.store_no1 = '%1' order by 2, 3",
          "select 'K', r.billno, r.custno, r.amount, d.outno, d.paid from arp_rece r join arp_recedetail d "
          "on d.billno = r.billno where r.store_no1 = '%1' order by 2, 5",
          "select 'T', order_no, member_id, money_keep from sal_addmoney where store_no1 = '%1' order by 2"})
      parts << db->rows(QString::fromUtf8(q).arg(code));
    return parts.join("\n");
  }

  // Every row of the tables of `boxes` written at `from` into `folder`
  // (dated 20261214), then, unless `to` is null, read there in that order
  // through the rules; `files` names each box's file below the folder,
  // without the date. Empty, or what failed.
  static QString carryTableFiles(TestDatabase* from, TestDatabase* to, const QStringList& boxes, const QString& folder,
                                 const QHash<QString, QString>& files) {
    TableExportOptions o;
    o.noTimeFilter = true;
    o.exportFolder = folder;
    o.dateText = "20261214";
    QString error;
    if (admin::exportTableFiles(from->db(), boxes, o, "管理员", &error).size() != boxes.size()) return "export: " + error;
    for (const QString& box : to ? boxes : QStringList()) {
      const TableImportResult r = admin::importTableFile(to->db(), *admin::tableFileEntry(box), folder + files[box] + "20261214.ddt", false);
      if (!r.ok) return box + ": " + r.error;
    }
    return {};
  }
  bool bothWays(SiteExchange& ex, QString* error) {
    for (auto dir : {ExchangeDirection::Send, ExchangeDirection::Receive}) {
      const ExchangeResult r = ex.run(dir, admin::fullExchangeSteps(), from_, to_, 1);
      if (!r.ok) {
        *error = r.error;
        return false;
      }
    }
    return true;
  }


  // Every table of the data dump (or those of `tables`) from site `out`
  // through a dump database `name` into site `in` (数据转出 at one, 数据转入
  // at the other).
  static void dump(TestDatabase* out, TestDatabase* in, const QString& name, const QStringList& tables = {}) {
    const QString choice = tables.isEmpty() ? QStringLiteral("update sys_tablede set sts = '1'")
                                            : QStringLiteral("update sys_tablede set sts = case when tabname = any(?::text[]) "
                                                             "then '1' else '0' end");
    const QVariantList list = tables.isEmpty() ? QVariantList{} : QVariantList{"{" + tables.join(',') + "}"};
    QVERIFY(out->exec(choice, list));
    QVERIFY(in->exec(choice, list));
    const QDateTime from = QDateTime::currentDateTime().addDays(-1), to = QDateTime::currentDateTime().addSecs(60);
    TestDatabase between(name);
    QVERIFY2(between.ok(), qPrintable(between.error()));
    DumpResult r = DataDump(out->db(), between.db()).transfer(DumpDirection::Out, from, to);
    QVERIFY2(r.ok, qPrintable(r.error));
    r = DataDump(in->db(), between.openExtra(name + "_in")).transfer(DumpDirection::In, from, to);
    QVERIFY2(r.ok, qPrintable(r.error));
  }


  // Member `was` given the id `id` in the member window, at the site
  // logged in: whether it saved.
  static bool renameMemberInWindow(const QString& was, const QString& id) {
    SetRecordKey("TBas_MemberFrm", was);
    auto w = openOwned<TBas_MemberFrm>();
    if (w->RecordCount() != 1) return false;
    w->acEdit->trigger();
    typeInto(w->DBEdtMemberId, id);
    return w->acSaveExecute();
  }
  // A new member `id` entered in the member window: whether it saved.
  static bool newMemberInWindow(const QString& id, const QString& name) {
    auto w = openOwned<TBas_MemberFrm>();
    w->acInsert->trigger();
    typeInto(w->DBEdtMemberId, id);
    typeInto(w->DBEdtName, name);
    return w->acSaveExecute();
  }

  static QString lastTopUp(TestDatabase* db, const QString& member) {
    return db->scalar("select max(order_no) from sal_addmoney where member_id = ? and money_keep > 0", {member}).toString();
  }

};

}  // namespace zandor::test
