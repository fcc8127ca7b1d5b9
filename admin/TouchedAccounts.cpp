#include "admin/TouchedAccounts.h"

#include "foundation/Query.h"

namespace zandor::admin {

bool startTouchedAccounts(QSqlDatabase db, QString* error) {
  TbtQuery q(db);
  if (q.RunSQL(QStringLiteral("create temp table zd_touched (kind char(1) not null, k text not null) on commit drop")))
    return true;
  if (error) *error = q.lastError();
  return false;
}

QList<QPair<QChar, QString>> accountsMoved(const QString& table) {
  using L = QList<QPair<QChar, QString>>;
  if (table == QLatin1String("BAS_MEMBER")) return L{{u'M', QStringLiteral("s.member_id")}};
  if (table == QLatin1String("SAL_ADDMONEY")) return L{{u'M', QStringLiteral("s.member_id")}};
  if (table == QLatin1String("SAL_SELLMASTER"))
    return L{{u'M', QStringLiteral("case when zandor_is_retail(s.ctype) then s.member_id end")},
             {u'C', QStringLiteral("case when not zandor_is_retail(s.ctype) then s.client_id end")},
             {u'S', QStringLiteral("s.order_no")}};
  if (table == QLatin1String("BAS_CLIENT")) return L{{u'C', QStringLiteral("s.client_no")}};
  if (table == QLatin1String("ARP_RECE")) return L{{u'C', QStringLiteral("s.custno")}};
  if (table == QLatin1String("ARP_RECEDETAIL")) return L{{u'S', QStringLiteral("s.outno")}};
  if (table == QLatin1String("PUR_LOADMASTER")) return L{{u'P', QStringLiteral("s.order_no")}};
  if (table == QLatin1String("ARP_PAYDETAIL")) return L{{u'P', QStringLiteral("s.outno")}};
  return {};
}

QChar accountLeft(const QString& table, QChar kind) {
  if (kind == u'C') return u'c';
  if (kind != u'M') return kind;
  if (table == QLatin1String("SAL_ADDMONEY")) return u'a';
  if (table == QLatin1String("SAL_SELLMASTER")) return u'b';
  return kind;  // the member's own row names him alone
}

namespace {
bool rebuildAccounts(QSqlDatabase db, QString* error) {
  const auto run = [&](const QString& sql) {
    TbtQuery q(db);
    if (q.RunSQL(sql)) return true;
    if (error) *error = q.lastError();
    return false;
  };
  const auto keys = [](const char* kind) {
    return QStringLiteral("array(select k from zd_touched where kind = '") + QLatin1String(kind) +
           QStringLiteral("')::text[]");
  };
  // the kinds that name members and clients (`accountLeft`)
  const QString members = QStringLiteral("('M', 'a', 'b')"), clients = QStringLiteral("('C', 'c')");
  // the touched accounts of `kinds` (t.k), and whether a row of the load
  // left one of the part rebuilt (t.lost, kind `left`): that one is rebuilt
  // even when no row is left here
  const auto accounts = [](const QString& kinds, char left) {
    return QStringLiteral("(select k, bool_or(kind = '") + QLatin1Char(left) +
           QStringLiteral("') as lost from zd_touched where kind in ") + kinds + QStringLiteral(" group by k) t");
  };
  // The accounts are held, in key order, before their sums are read: a
  // till sale or top-up at this site that committed while a rebuild
  // statement waited for its member would otherwise be written over.
  const QString touched = QStringLiteral("(select k from zd_touched where kind in %1)");
  return run(QStringLiteral("select zandor_rebuild_paid_bills(true, ") + keys("S") +
                     QStringLiteral("), zandor_rebuild_paid_bills(false, ") + keys("P") + QLatin1Char(')')) &&
         run(QStringLiteral("insert into zd_touched select 'C', client_id from sal_sellmaster "
                                "where order_no = any(") + keys("S") +
                     QStringLiteral(") and not zandor_is_retail(ctype) and client_id is not null")) &&
         run(QStringLiteral("select 1 from bas_client where client_no in ") + touched.arg(clients) +
             QStringLiteral(" order by client_no for update")) &&
         // an account's carried part (bills deleted by a cleanup) is
         // what no bill records: it stays on top of the bills
         run(QStringLiteral("update bas_client c set ffloat3 = c.carriedturnover + x.turnover, "
                                "       ffloat4 = c.carriedowed + x.owed "
                                "from (select t.k as client_id, coalesce(sum(h.money_s + h.other_fee), 0) as turnover, "
                                "             coalesce(sum(h.money_s + h.other_fee - h.paid), 0) as owed from ") +
                 accounts(clients, 'c') +
                 QStringLiteral(" left join sal_sellmaster h on h.client_id = t.k and not zandor_is_retail(h.ctype) "
                                "       group by t.k, t.lost having t.lost or count(h.order_no) > 0) x "
                                "where c.client_no = x.client_id "
                                "  and (c.ffloat3 is distinct from c.carriedturnover + x.turnover "
                                "       or c.ffloat4 is distinct from c.carriedowed + x.owed)")) &&
         // The points move by the change of each part rebuilt here (top-ups,
         // then purchases): what no row explains (积分清零, a figure typed)
         // is the member's adjustment and stays as it came.
         run(QStringLiteral("select zandor_lock_members(array") + touched.arg(members) + QLatin1Char(')')) &&
         run(QStringLiteral("update bas_member m set memberkeepmoney = x.keep, yajin = x.yj, addmoneypoints = x.points, "
                                "       money1 = m.money1 - m.addmoneypoints + x.points "
                                "from (select t.k as member_id, coalesce(sum(a.money_keep), 0) as keep, "
                                "             coalesce(sum(a.money_yj), 0) as yj, coalesce(sum(a.ffloat1), 0) as points "
                                "        from ") +
                 accounts(members, 'a') +
                 QStringLiteral(" left join sal_addmoney a on a.member_id = t.k "
                                "       group by t.k, t.lost having t.lost or count(a.order_no) > 0) x "
                                "where m.member_id = x.member_id "
                                "  and (m.memberkeepmoney is distinct from x.keep or m.yajin is distinct from x.yj "
                                "       or m.addmoneypoints is distinct from x.points)")) &&
         // (the purchases carried from the import or a cleanup included)
         run(QStringLiteral("update bas_member m set money1 = m.money1 - m.buybookmoney + m.carriedbuymoney + x.total, "
                                "       buybookmoney = m.carriedbuymoney + x.total "
                                "from (select t.k as member_id, coalesce(sum(h.money_s), 0) as total from ") +
                 accounts(members, 'b') +
                 QStringLiteral(" left join sal_sellmaster h on h.member_id = t.k and zandor_is_retail(h.ctype) "
                                "       group by t.k, t.lost having t.lost or count(h.order_no) > 0) x "
                                "where m.member_id = x.member_id and m.buybookmoney is distinct from m.carriedbuymoney + x.total"));
}
}  // namespace

// The rebuild lands on what the received rows say, below a member's floor
// too (the floor's rule lets it pass by this setting alone).
bool rebuildTouchedAccounts(QSqlDatabase db, QString* error) {
  TbtQuery q(db);
  if (!q.RunSQL(QStringLiteral("select set_config('zandor.received_accounts', 'on', true)"))) {
    if (error) *error = q.lastError();
    return false;
  }
  const bool ok = rebuildAccounts(db, error);
  // (after a failure the transaction is lost anyway, and the setting with it)
  if (ok && !q.RunSQL(QStringLiteral("select set_config('zandor.received_accounts', '', true)"))) {
    if (error) *error = q.lastError();
    return false;
  }
  return ok;
}

bool carrySalesBeforeDeletion(TbtAdoQuery& q, const QString& table, const QString& fromWhere, const QVariantList& params) {
  if (table.compare(QLatin1String("sal_sellmaster"), Qt::CaseInsensitive) != 0) return true;
  return q.RunSQL(QStringLiteral("select zandor_carry_sales(array(select order_no%1))").arg(fromWhere), params);
}

}  // namespace zandor::admin
