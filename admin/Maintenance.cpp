#include "admin/Maintenance.h"

#include <QDateTime>
#include <QRegularExpression>
#include <functional>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "reports/SettlementReports.h"

namespace zandor::admin {

namespace {

QVariant nullOf(QMetaType::Type t) { return QVariant(QMetaType(t)); }
QVariant optInt(std::optional<int> v) { return v ? QVariant(*v) : nullOf(QMetaType::Int); }
QVariant optDay(std::optional<QDate> d) {
  return d && d->isValid() ? QVariant(d->startOfDay()) : nullOf(QMetaType::QDateTime);
}

const QString kLogSql =
    QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())");

// Runs `work` in one transaction with its log row; `work` returns the rows it
// changed, or a negative number when a statement failed (its error is the
// query's). Success only after the commit.
RepairResult inTransaction(const QString& opType, const QString& logNo, const std::function<int(TbtAdoQuery&)>& work) {
  RepairResult r;
  db::Transaction tx;
  if (!tx.isActive()) {
    r.error = tx.errorString();
    return r;
  }
  TbtAdoQuery q;
  const int changed = work(q);
  if (changed < 0) {
    r.error = q.lastError().isEmpty() ? QStringLiteral("没有可处理的数据") : q.lastError();
    tx.rollback();
    return r;
  }
  if (!q.RunSQL(kLogSql, {opType, logNo, AppState().OperatorName})) {
    r.error = q.lastError();
    tx.rollback();
    return r;
  }
  if (!tx.commit()) {
    r.error = tx.errorString();
    return r;
  }
  r.ok = true;
  r.changed = changed;
  return r;
}

// The int a repair function returns, or -1 when the call failed.
int callCount(TbtAdoQuery& q, const QString& sql, const QVariantList& params) {
  if (!q.OpenSQL(sql, params) || q.eof()) return -1;
  return q.value(0).toInt();
}

}  // namespace

bool ExecPasswordOk(const QString& key, const QString& typed) { return reports::checkExecPassword(key, typed); }

QString ChangeExecPassword(const QString& key, const QString& current, const QString& replacement) {
  if (AppState().OperatorID != QLatin1String("01")) return QStringLiteral("只有管理员才能执行这个操作!");
  if (!ExecPasswordOk(key, current)) return QStringLiteral("执行密码不对,请重新输入!");
  if (replacement.trimmed().isEmpty()) return QStringLiteral("新密码不能为空!");
  const SecretResult r =
      RunSecretSQL(db::main(), QStringLiteral("select zandor_set_exec_password($1, $2)"), {key, replacement}, false);
  if (!r.ok || r.value != QLatin1String("t")) return QStringLiteral("操作不成功!");
  TbtAdoQuery q;
  q.RunSQL(kLogSql, {QStringLiteral("系统设置"), QStringLiteral("修改执行密码"), AppState().OperatorName});
  return {};
}

// --- maintenance tab ------------------------------------------------------------

RepairResult RepairBookIdCounter() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("图书资料自动修复"), [](TbtAdoQuery& q) {
    bool ok = false;
    const long long code = settings::settingText(settings::StoreNo1).trimmed().toLongLong(&ok);
    const long long lo = ok ? code : 0;
    // The band of a department code is code+1 .. code+9999999; without a
    // code every id is this site's.
    if (!q.OpenSQL(QStringLiteral("select max(book_id) as mx from bas_bookinfo "
                                  "where ? = 0 or (book_id > ? and book_id < ? + 10000000)"),
                   {lo, lo, lo}) ||
        q.eof() || q.isNull(QStringLiteral("mx")))
      return -1;  // no book of this site: nothing to repair from
    const long long highest = q.toLongLong(QStringLiteral("mx"));
    // A counter already past the highest book (an id handed out for a book
    // not saved yet) stays where it is.
    if (!q.RunSQL(QStringLiteral("insert into pub_maxid (ctype, max_id, lastuptime) values ('BOOKINFO', ?, getdate()) "
                                 "on conflict (ctype) do update set lastuptime = getdate(), max_id = greatest(excluded.max_id, "
                                 "case when ? = 0 or (pub_maxid.max_id > ? and pub_maxid.max_id < ? + 10000000) "
                                 "then pub_maxid.max_id else 0 end)"),
                  {highest, lo, lo, lo}))
      return -1;
    return q.rowsAffected();
  });
}

RepairResult SaveDepartmentCode(const QString& code) {
  RepairResult r = inTransaction(QStringLiteral("系统设置"), QStringLiteral("部门代码改为") + code.trimmed(),
                                 [&](TbtAdoQuery& q) {
                                   // The code of site n of a chain (n * 10000000) also gives the
                                   // site its shop number, which its bill numbers carry.
                                   bool ok = false;
                                   const long long c = code.trimmed().toLongLong(&ok);
                                   if (ok && c > 0 && c % 10000000 == 0 && c / 10000000 <= 99 &&
                                       !q.RunSQL(QStringLiteral("select zandor_set_site(?)"), {int(c / 10000000)}))
                                     return -1;
                                   settings::setSettingText(settings::StoreNo1, code.trimmed());
                                   return 1;
                                 });
  if (r.ok) {
    // what this session draws numbers with from now on
    AppState().StoreNo1 = code.trimmed();
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select zandor_shop_no()")) && !q.eof()) AppState().StoreNo = q.value(0).toString();
  }
  return r;
}

RepairResult UpdateEarlyBillsDepartment(const QString& code) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("早期单据连锁编码") + code, [&](TbtAdoQuery& q) {
    int n = 0;
    for (const QString& t : {QStringLiteral("pur_loadmaster"), QStringLiteral("sal_sellmaster")}) {
      if (!q.RunSQL(QStringLiteral("update %1 set store_no1 = ? where store_no1 is null").arg(t), {code})) return -1;
      n += q.rowsAffected();
    }
    return n;
  });
}

std::optional<QString> AdvanceRetailBillNo() {
  if (AppState().OperatorID != QLatin1String("01")) return std::nullopt;
  AppState().PosNo = settings::settingText(settings::PosNo);
  // the till numbers its sales in the series "L" + till number
  const QString series = QStringLiteral("L") + AppState().PosNo;
  QString next;
  if (!runGuarded([&] {
        DM().GetNewBillNo(QStringLiteral("SAL_SELLMASTER"), series);
        next = DM().GetTempBillNo(QStringLiteral("SAL_SELLMASTER"), series);
      }))
    return std::nullopt;
  TbtAdoQuery q;
  q.RunSQL(kLogSql, {QStringLiteral("零售单号调整"), next.left(50), AppState().OperatorName});
  return next;
}

RepairResult RepairDetailCounters() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("其它最大值修复"), [](TbtAdoQuery& q) {
    const QList<QPair<QString, QString>> counters = {{QStringLiteral("arp_recedetail"), QStringLiteral("self_addid")},
                                                     {QStringLiteral("arp_paydetail"), QStringLiteral("self_addid")},
                                                     {QStringLiteral("inv_checkdetail1"), QStringLiteral("self_addid")},
                                                     {QStringLiteral("sys_lognew"), QStringLiteral("log_id")},
                                                     {QStringLiteral("sys_tablede"), QStringLiteral("tabid")}};
    int n = 0;
    for (const auto& [table, column] : counters) {
      // a table or identity this database does not have is passed over
      if (!q.OpenSQL(QStringLiteral("select pg_get_serial_sequence(?, ?) as seq where to_regclass(?) is not null"),
                     {table, column, table}))
        return -1;
      if (q.eof() || q.isNull(QStringLiteral("seq"))) continue;
      const QString seq = q.str(QStringLiteral("seq"));
      // never below a number already handed out, nor below a stored row
      if (!q.OpenSQL(QStringLiteral("select setval(?::regclass, greatest((select coalesce(max(%1), 0) from %2), "
                                    "(select last_value from %3), 1), true)")
                         .arg(column, table, seq),
                     {seq}))
        return -1;
      ++n;
    }
    return n;
  });
}

RepairResult CopyLastReceiptDate() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("升级更新最后进货时间"), [](TbtAdoQuery& q) {
    if (!q.RunSQL(QStringLiteral("update bas_bookinfo b set ftime1 = s.t from (select book_id, max(sts_time) as t "
                                 "from inv_libup where sts_time is not null group by book_id) s "
                                 "where b.book_id = s.book_id and b.ftime1 is distinct from s.t")))
      return -1;
    return q.rowsAffected();
  });
}

QStringList MaintenanceTables() {
  return {QStringLiteral("bas_bookinfo"),    QStringLiteral("bas_client"),      QStringLiteral("bas_provide"),
          QStringLiteral("bas_member"),      QStringLiteral("inv_libup"),       QStringLiteral("inv_checkdetail1"),
          QStringLiteral("inv_check"),       QStringLiteral("inv_exchmaster"),  QStringLiteral("inv_exchdetail"),
          QStringLiteral("pur_loadmaster"),  QStringLiteral("pur_loaddetail"),  QStringLiteral("sal_sellmaster"),
          QStringLiteral("sal_selldetail"),  QStringLiteral("sys_lognew"),      QStringLiteral("pur_ordermaster"),
          QStringLiteral("pur_orderdetail"), QStringLiteral("sal_ordermaster"), QStringLiteral("sal_orderdetail")};
}

QStringList RebuildIndexes() {
  QStringList failed;
  TbtAdoQuery q;
  // the connected database, whichever it is; each statement on its own
  for (const QString& t : MaintenanceTables())
    for (const QString& sql : {QStringLiteral("reindex table %1").arg(t), QStringLiteral("analyze %1").arg(t)})
      if (!q.RunSQL(sql)) failed << sql + QStringLiteral(": ") + q.lastError();
  q.RunSQL(kLogSql, {QStringLiteral("系统设置"), QStringLiteral("重建索引"), AppState().OperatorName});
  return failed;
}

// --- SQL executor ---------------------------------------------------------------

QStringList SplitStatements(const QString& text) {
  QStringList out;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
    if (!line.trimmed().isEmpty()) out << line.trimmed();
  return out;
}

SqlRun RunMaintenanceStatement(const QString& statement, int maxRows) {
  SqlRun r;
  r.statement = statement.trimmed();
  {
    db::Transaction tx;
    TbtAdoQuery q;
    if (!tx.isActive()) {
      r.error = tx.errorString();
    } else if (!q.OpenSQL(r.statement)) {
      r.error = q.lastError();
      tx.rollback();
    } else {
      r.select = q.isOpen();
      if (r.select) {
        r.columns = q.columnNames();
        for (; !q.eof(); q.next()) {
          if (r.data.size() >= maxRows) break;
          QVariantList row;
          for (int c = 0; c < r.columns.size(); ++c) row << q.value(c);
          r.data << row;
        }
        r.rows = q.recordCount();
      } else {
        r.rows = q.rowsAffected();
      }
      q.close();
      r.ok = tx.commit();
      if (!r.ok) r.error = tx.errorString();
    }
  }
  // logged whatever the outcome, after the statement's own transaction
  TbtAdoQuery log;
  log.RunSQL(kLogSql, {r.ok ? QStringLiteral("SQL语句执行器") : QStringLiteral("SQL语句执行失败"), r.statement.left(50),
                       AppState().OperatorName});
  return r;
}

// --- stock ----------------------------------------------------------------------

RepairResult RecalcStock(const StockScope& s) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("结束重算库存"), [&](TbtAdoQuery& q) {
    return callCount(q, QStringLiteral("select zandor_stock_recalc_apply(?, ?, ?, ?)"),
                     {optInt(s.lib), s.store.isEmpty() ? nullOf(QMetaType::QString) : QVariant(s.store),
                      optInt(s.bookFrom), optInt(s.bookTo)});
  });
}

RepairResult RecalcSupplierAndDiscount(std::optional<int> bookFrom, std::optional<int> bookTo) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("结束重算供应商"), [&](TbtAdoQuery& q) {
    return callCount(q, QStringLiteral("select zandor_recalc_supplier_discount(?, ?)"),
                     {optInt(bookFrom), optInt(bookTo)});
  });
}

RepairResult DeleteAllStock() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("删除所有库存值"), [](TbtAdoQuery& q) {
    if (!q.RunSQL(QStringLiteral("delete from inv_libup"))) return -1;
    return q.rowsAffected();
  });
}

RepairResult SetLineDatesFromBills(const QDate& from, const QDate& to) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("更新单据明细时间"), [&](TbtAdoQuery& q) {
    // Only the line date changes; the line rules of this transaction stay
    // out of it (they would move nothing, line by line).
    if (!q.RunSQL(QStringLiteral("select set_config('zandor.triggers_off', 'on', true)"))) return -1;
    int n = 0;
    for (const auto& [head, lines] : {std::pair{QStringLiteral("sal_sellmaster"), QStringLiteral("sal_selldetail")},
                                      std::pair{QStringLiteral("pur_loadmaster"), QStringLiteral("pur_loaddetail")}}) {
      if (!q.RunSQL(QStringLiteral("update %2 d set order_dated = m.order_date from %1 m where m.order_no = d.order_no "
                                   "and m.book_sum <> 0 and m.order_date >= ? and m.order_date < ? "
                                   "and d.order_dated is distinct from m.order_date")
                        .arg(head, lines),
                    {from.startOfDay(), to.addDays(1).startOfDay()}))
        return -1;
      n += q.rowsAffected();
    }
    if (!q.RunSQL(QStringLiteral("select set_config('zandor.triggers_off', 'off', true)"))) return -1;
    return n;
  });
}

// --- settlement, totals, cost --------------------------------------------------------

RepairResult SettleRoundingRests(bool sales) {
  return inTransaction(sales ? QStringLiteral("收款平帐") : QStringLiteral("付款平帐"), QStringLiteral("系统设置自动平帐"),
                       [&](TbtAdoQuery& q) {
                         // Only the header changes, not the client's account: the
                         // header rule is off for this transaction alone.
                         if (sales && !q.RunSQL(QStringLiteral("select zandor_trigger_swap('TR_SELLMASTER_UP1', 'on')")))
                           return -1;
                         const QString sql =
                             sales ? QStringLiteral("update sal_sellmaster set paid = money_s + other_fee, sts = '1' "
                                                    "where abs(paid - money_s - other_fee) <= 0.01 and "
                                                    "abs(paid - money_s - other_fee) > 0 and not zandor_is_retail(ctype)")
                                   : QStringLiteral("update pur_loadmaster set paid = money_s + other_fee "
                                                    "where abs(paid - money_s - other_fee) <= 0.01 and "
                                                    "abs(paid - money_s - other_fee) > 0");
                         if (!q.RunSQL(sql)) return -1;
                         return q.rowsAffected();
                       });
}

RepairResult RebuildPaid(bool receipts, const PaidScope& s) {
  return inTransaction(receipts ? QStringLiteral("重算收款") : QStringLiteral("重算付款"), QStringLiteral("系统设置"),
                       [&](TbtAdoQuery& q) {
                         return callCount(
                             q, QStringLiteral("select zandor_rebuild_paid(?, ?, ?, ?, ?, ?)"),
                             {receipts, optInt(s.first), optInt(s.end), optDay(s.from),
                              s.to ? optDay(s.to->addDays(1)) : optDay(std::nullopt),
                              s.orderNo.trimmed().isEmpty() ? nullOf(QMetaType::QString) : QVariant(s.orderNo.trimmed())});
                       });
}

RepairResult RebuildBillTotals(const QDate& from, const QDate& to) {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("更新各单单据列表"), [&](TbtAdoQuery& q) {
    int n = 0;
    for (const QString& t : {QStringLiteral("sal_sellmaster"), QStringLiteral("pur_loadmaster"),
                             QStringLiteral("pur_ordermaster"), QStringLiteral("sal_ordermaster")}) {
      const int c = callCount(q, QStringLiteral("select zandor_rebuild_bill_totals(?, ?, ?)"),
                              {t, from.startOfDay(), to.startOfDay()});
      if (c < 0) return -1;
      n += c;
    }
    return n;
  });
}

RepairResult RecalcSalesCost() {
  return inTransaction(QStringLiteral("系统设置"), QStringLiteral("毛利润重算"), [](TbtAdoQuery& q) {
    return callCount(q, QStringLiteral("select zandor_recalc_sales_cost()"), {});
  });
}

}  // namespace zandor::admin
