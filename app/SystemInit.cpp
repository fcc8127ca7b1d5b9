#include "app/SystemInit.h"

#include <QStringList>
#include <utility>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/BulkStep.h"
#include "foundation/DailyBackup.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

namespace {
const QString kAsk = QStringLiteral("初始化询问");

struct Group {
  QStringList statements;
  QStringList doneMessages;  // one per statement (may be empty) ...
  QString afterGroup;        // ... and one after the group
};

// Each statement names its table; a table this database does not have yet
// has nothing to empty.
bool run(TbtAdoQuery& q, const QString& sql) {
  const QString table = sql.section(u' ', 2, 2);
  if (q.OpenSQL(QStringLiteral("select to_regclass(?) is not null as present"), {table}) && !q.eof() &&
      !q.value(QStringLiteral("present")).toBool())
    return true;
  return q.RunSQLMsg(sql);
}

bool log(TbtAdoQuery& q, const QString& orderNo) {
  return q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                     {QStringLiteral("系统初始化"), orderNo, AppState().OperatorName});
}
}  // namespace

void RunSystemInitialisation(const std::function<void()>& runBackup) {
  if (!TodayBackupExists()) {
    ShowInfo(QStringLiteral("Zandor软件提醒您，今天还没做备份，现进入备份窗口！"));
    if (runBackup) runBackup();
    return;
  }
  ShowInfo(QStringLiteral("请注意,选取此功能将清空本地数据!"));
  if (!AskYesNo(QStringLiteral("是否进行数据初始化?"), kAsk)) return;

  QString typed;
  if (!InputQuery(QStringLiteral("请输入您的登录密码"), QStringLiteral("密码确认框"), typed, true)) typed.clear();
  bool passwordOk = false;
  if (IsAdministrator()) {
    passwordOk = zandor::CheckOperatorPassword(AppState().OperatorID, typed, false).value_or(false);
  }
  if (!passwordOk) {
    ShowInfo(QStringLiteral("对不起,管理员或密码错误!只有管理员才能进行此项操作!"));
    return;
  }
  // Asked before anything is deleted, so the whole run is one transaction.
  const bool books = AskYesNo(QStringLiteral("是否图书资料和库存初始化?"), kAsk);
  const bool partners = AskYesNo(QStringLiteral("是否会员资料,客户资料,供应商资料初始化?"), kAsk);

  // A single shop starts its statement numbers again with its bills. At a
  // site of a chain the other sites still hold the deleted bills under
  // theirs, so those numbers stay out of use.
  const auto drawnNumbers = [](const char* table) {
    return QStringLiteral("delete from accountno_drawn where bill_table = '") + QLatin1String(table) +
           QStringLiteral("' and zandor_site_part() = ''");
  };
  // With the partners kept at a site of a chain, another site's bills stay
  // as that site's history, as 系统数据整理 leaves them: the kept accounts
  // carry what this site's deleted bills put on them, and another site's
  // bill deleted here would be carried too and then counted again when a
  // road brings it back (its next change, a data dump). A bill's lines go
  // with their bill.
  const bool ownOnly = !partners;
  const auto bills = [&](const char* table) {
    return QStringLiteral("delete from ") + QLatin1String(table) +
           (ownOnly ? QStringLiteral(" where not zandor_other_site(store_no1)") : QString());
  };
  // (the kept accounts carry them: no table file brings them back)
  const auto cleaned = [&](const char* table, const char* key) {
    return QStringLiteral("insert into sys_cleaned (tbl, key1) select '%1', %2 from %3 "
                          "where not zandor_other_site(store_no1) on conflict do nothing")
        .arg(QString::fromLatin1(table).toUpper(), QLatin1String(key), QLatin1String(table));
  };
  const auto linesOf = [&](const char* table, const char* header, const char* key) {
    return QStringLiteral("delete from ") + QLatin1String(table) +
           (ownOnly ? QStringLiteral(" l where not exists (select 1 from %1 h where h.%2 = l.%2)")
                          .arg(QLatin1String(header), QLatin1String(key))
                    : QString());
  };
  const QList<Group> groups = {
      {{bills("pur_loadmaster"), linesOf("pur_loaddetail", "pur_loadmaster", "order_no"), bills("pur_ordermaster"),
        linesOf("pur_orderdetail", "pur_ordermaster", "order_no"), bills("inv_check"),
        linesOf("inv_checkdetail1", "inv_check", "order_no"), drawnNumbers("pur_loadmaster")},
       {}, QStringLiteral("进货,盘点数据处理完毕,以下处理销售数据!")},
      {{bills("sal_sellmaster"), linesOf("sal_selldetail", "sal_sellmaster", "order_no"), bills("sal_ordermaster"),
        linesOf("sal_orderdetail", "sal_ordermaster", "order_no"), drawnNumbers("sal_sellmaster")},
       {}, QStringLiteral("销售数据处理完毕,以下处理收付款数据!")},
      {{bills("arp_pay"), linesOf("arp_paydetail", "arp_pay", "billno"), bills("arp_rece"),
        linesOf("arp_recedetail", "arp_rece", "billno")},
       {}, QStringLiteral("收付款数据处理完毕,以下处理租书、调拨数据!")},
      {{bills("sal_hiremaster"), linesOf("sal_hiredetail", "sal_hiremaster", "order_no"), bills("inv_exchmaster"),
        linesOf("inv_exchdetail", "inv_exchmaster", "order_no")},
       {}, QString()},
  };
  const Group bookGroup{{QStringLiteral("delete from bas_bookinfo"), QStringLiteral("delete from inv_libup")},
                        {QStringLiteral("图书资料已清除"), QStringLiteral("库存资料已清除")}, QString()};
  // The bills and counts are gone, the stock rows stay (or went with the
  // books): what they hold is the stock from here on. The journal's
  // snapshots and movements belonged to the deleted documents; it starts
  // again with every row set to 0 and then one snapshot of every row that
  // holds stock, or the recalculation would rebuild the rows from no
  // document (0). The first also marks the stock as set where no row holds
  // any: a recalculation that read the books before then reads them again.
  const Group stockGroup{{QStringLiteral("delete from inv_stockjournal"),
                          QStringLiteral("insert into inv_stockjournal (kind, lib, op_type) values ('S', 0, '系统初始化')"),
                          // what the deleted stocktakes replaced goes with their sheets
                          QStringLiteral("delete from inv_checkbefore"), QStringLiteral("delete from inv_checkend"),
                          QStringLiteral("insert into inv_stockjournal (kind, book_id, lib_no, store_no, lib, op_type) "
                                         "select 'S', book_id, lib_no, store_no, lib, '系统初始化' from inv_libup "
                                         "where lib <> 0 order by book_id, lib_no, store_no")},
                         {}, QString()};
  const Group partnerGroup{{QStringLiteral("delete from bas_provide"), QStringLiteral("delete from bas_client where client_no <> '1'"),
                            QStringLiteral("delete from bas_member"),
                            // the members' top-ups go with them: left, they would be summed onto
                            // whoever is given a deleted member's id next
                            QStringLiteral("delete from sal_addmoney")},
                           {QStringLiteral("供应商资料已清除"), QStringLiteral("客户资料已清除"), QStringLiteral("会员资料已清除")},
                           QString()};

  // Before anything is read or deleted, the members, clients and suppliers
  // and then the books are held, in the order every save holds them: a
  // sale or receipt under way is waited for and then deleted whole, with
  // its lines, and one that comes later waits until the initialisation has
  // committed. Without it a till sale committing between the headers'
  // delete and the lines' would leave lines without their bill.
  const QStringList hold{QStringLiteral("lock table bas_member, bas_client, bas_provide in exclusive mode"),
                         QStringLiteral("lock table bas_bookinfo in exclusive mode")};

  QStringList notes;  // shown once the work is committed
  QString error;
  const bool ok = zandor::db::runBulkStep(
      zandor::db::main(), {QStringLiteral("系统初始化"), true},
      [&] {
        notes.clear();
        TbtAdoQuery q;
        bool ok = true;
        for (const QString& sql : hold) ok = ok && q.RunSQLMsg(sql);
        ok = ok && runGuarded([] { DM().DisableTriggers(); });
        // Kept members and clients keep what the deleted sales put on them,
        // as the part they carry: a later recalculation from their bills
        // keeps it.
        if (ok && !partners)
          ok = q.RunSQLMsg(QStringLiteral("select zandor_carry_sales(array(select order_no from sal_sellmaster "
                                          "where not zandor_other_site(store_no1)))")) &&
               // and the fees the returns took from the balances stay paid
               q.RunSQLMsg(QStringLiteral("select zandor_mark_bill_money(array(select order_no from sal_hiremaster "
                                          "where not zandor_other_site(store_no1)))"));
        auto runGroup = [&](const Group& g) {
          for (int i = 0; i < g.statements.size() && ok; ++i) {
            ok = run(q, g.statements[i]);
            if (ok && i < g.doneMessages.size() && !g.doneMessages[i].isEmpty()) notes << g.doneMessages[i];
          }
          if (ok && !g.afterGroup.isEmpty()) notes << g.afterGroup;
        };
        static const std::pair<const char*, const char*> headers[] = {
            {"pur_loadmaster", "order_no"}, {"pur_ordermaster", "order_no"}, {"inv_check", "order_no"},
            {"sal_sellmaster", "order_no"}, {"sal_ordermaster", "order_no"}, {"arp_pay", "billno"},
            {"arp_rece", "billno"},         {"sal_hiremaster", "order_no"},  {"inv_exchmaster", "order_no"}};
        if (ownOnly)
          for (const auto& [table, key] : headers) ok = ok && run(q, cleaned(table, key));
        for (const Group& g : groups) runGroup(g);
        if (ok) ok = log(q, QStringLiteral("业务系统初始化"));
        if (ok && books) runGroup(bookGroup);
        if (ok) runGroup(stockGroup);
        if (ok && partners) {
          runGroup(partnerGroup);
          if (ok) ok = log(q, QStringLiteral("资料初始化"));
        }
        return ok && runGuarded([] { DM().EnableTriggers(); });
      },
      &error);
  if (!ok) {
    ShowWarning(error.isEmpty() ? QStringLiteral("系统初始化没有完成，数据未作任何改动！") : error);
    return;
  }
  for (const QString& n : notes) ShowInfo(n);
  ShowInfo(QStringLiteral("数据已清除!"));
}
