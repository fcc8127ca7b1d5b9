#pragma once
// The figures the rules keep beside the rows they sum, against those rows:
// the group summaries' stock value, the sales lines' monthly sums and the
// trading history.
#include <QString>
#include <QStringList>
#include <QVariant>

#include "tests/support/TestSupport.h"

namespace zandor::test {

// The rows where the three summaries' stock columns (every warehouse, 1 and
// 2, a period without lines) differ from the stock rows, as
// "key warehouse: side,group,list,net; ..." lines; empty when none does.
inline QString groupStockSummariesDiffer(const TestDatabase& db) {
  QStringList out;
  for (const char* key : {"busi_class", "publish", "client_id"})
    for (const QVariant& lib : {QVariant(QMetaType(QMetaType::Int)), QVariant(1), QVariant(2)}) {
      const QString rows =
          db.scalar(QStringLiteral("with g as (select grp_key, inv_allm, inv_alls from zandor_group_summary(?, "
                                   "'2000-01-01', '2000-01-02', ?::integer)), "
                                   "r as (select b.%1::varchar as grp_key, coalesce(sum(s.lib * b.price), 0) as inv_allm, "
                                   "  coalesce(sum(round(s.lib * b.price * coalesce(s.discount, 1), 2)), 0) as inv_alls "
                                   "  from inv_libup s join bas_bookinfo b on b.book_id = s.book_id "
                                   "  where (?::integer is null or s.lib_no = ?::integer) and s.lib <> 0 group by b.%1) "
                                   "select coalesce(string_agg(concat_ws(',', side, grp_key, inv_allm, inv_alls), '; ' "
                                   "order by side, grp_key), '') from ("
                                   "(select 'kept' as side, * from g except select 'kept', * from r) union all "
                                   "(select 'rows', * from r except select 'rows', * from g)) x")
                        .arg(QLatin1String(key)),
                    {QString::fromLatin1(key), lib, lib, lib})
              .toString();
      if (!rows.isEmpty()) out << QStringLiteral("%1 %2: %3").arg(QLatin1String(key), lib.toString(), rows);
    }
  return out.join(u'\n');
}

// Every (warehouse, class, publisher, supplier) whose kept stock value
// (folded and waiting) differs from the value reckoned from the stock rows
// and the catalogue, one per "; "; empty when the two truths agree.
inline QString groupStockDrift(const TestDatabase& db) {
  return db.scalar(QStringLiteral(
      "with reckoned as ("
      "  select s.lib_no, b.busi_class::varchar as c, b.publish::varchar as p, b.client_id::varchar as s, "
      "         count(*)::numeric as n, sum(s.lib * coalesce(b.price, 0)) as m, "
      "         sum(round(s.lib * coalesce(b.price, 0) * coalesce(s.discount, 1), 2)) as v "
      "    from inv_libup s join bas_bookinfo b on b.book_id = s.book_id where s.lib <> 0 group by 1, 2, 3, 4), "
      "kept as ("
      "  select lib_no, grp_class as c, grp_publish as p, grp_supplier as s, sum(rows_held)::numeric as n, "
      "         sum(inv_m) as m, sum(inv_s) as v "
      "    from (select * from zandor_group_stock union all select * from zandor_group_stock_moves) k "
      "   group by 1, 2, 3, 4 having sum(rows_held) <> 0 or sum(inv_m) <> 0 or sum(inv_s) <> 0), "
      "differ as ((select 'reckoned' as side, * from reckoned except select 'reckoned', * from kept) "
      "  union all (select 'kept', * from kept except select 'kept', * from reckoned)) "
      "select coalesce(string_agg(concat_ws(' ', side, lib_no, coalesce(c, '-'), coalesce(p, '-'), coalesce(s, '-'), "
      "                                     n, m, v), '; ' order by lib_no, c, p, s, side), '') from differ"))
      .toString();
}

// Every row of the purchase and sales lines' sums kept per day and kind
// and per month, warehouse and group (folded and waiting) that differs from
// what the lines, their bills and the catalogue give, one per "; "; empty
// when they agree.
inline QString keptMovementDrift(const TestDatabase& db) {
  return db.scalar(QStringLiteral(
      "with kd as (select day, kind::varchar, sum(lines)::bigint as lines, sum(number)::bigint as number, "
      "                   sum(money_m) as money_m, sum(money_s) as money_s "
      "              from (select * from zandor_day_moves union all select * from zandor_day_moves_new) k "
      "             group by 1, 2 having sum(lines) <> 0 or sum(number) <> 0 or sum(money_m) <> 0 or sum(money_s) <> 0), "
      "kg as (select month, lib_no, grp_class, grp_publish, grp_supplier, sum(lines)::bigint as lines, "
      "              sum(pur_m) as pur_m, sum(pur_s) as pur_s, sum(sal_m) as sal_m, sum(sal_s) as sal_s "
      "         from (select * from zandor_group_month union all select * from zandor_group_month_new) k "
      "        group by 1, 2, 3, 4, 5 "
      "       having sum(lines) <> 0 or sum(pur_m) <> 0 or sum(pur_s) <> 0 or sum(sal_m) <> 0 or sum(sal_s) <> 0), "
      "days as ((select 'kept' as side, * from kd except all select 'kept', * from zandor_day_moves_of_lines()) "
      "  union all (select 'lines', * from zandor_day_moves_of_lines() except all select 'lines', * from kd)), "
      "groups as ((select 'kept' as side, * from kg except all select 'kept', * from zandor_group_month_of_lines()) "
      "  union all (select 'lines', * from zandor_group_month_of_lines() except all select 'lines', * from kg)) "
      "select concat_ws('; ', "
      "  (select string_agg(concat_ws(' ', 'day', side, day, kind, lines, number, money_m, money_s), '; ' "
      "                     order by day, kind, side) from days), "
      "  (select string_agg(concat_ws(' ', 'group', side, month, lib_no, coalesce(grp_class, '-'), "
      "                               coalesce(grp_publish, '-'), coalesce(grp_supplier, '-'), lines, pur_m, pur_s, "
      "                               sal_m, sal_s), '; ' order by month, lib_no, grp_class, grp_publish, "
      "                     grp_supplier, side) from groups))"))
      .toString();
}

// Every row of the monthly sums and of the trading history that differs
// from what the lines and their bills give, one per "; "; empty when the
// kept rows are the lines'. The movement sums above are checked with them.
inline QString keptSalesDrift(const TestDatabase& db) {
  const QString movements = keptMovementDrift(db);
  return movements + (movements.isEmpty() ? QString() : QStringLiteral("; ")) + db.scalar(QStringLiteral(
      "with months as ((select 'kept' as side, * from sal_bookmonth except all "
      "                 select 'kept', * from zandor_book_month_of_lines()) "
      "  union all (select 'lines', * from zandor_book_month_of_lines() except all "
      "             select 'lines', * from sal_bookmonth)), "
      "lines as (select 'S' as side, l.self_addid as line_id, l.order_no, l.book_id, b.client_id, b.ctype, "
      "                 b.order_date, l.discount "
      "            from sal_selldetail l join sal_sellmaster b on b.order_no = l.order_no where l.book_id is not null "
      "          union all "
      "          select 'P', l.self_addid, l.order_no, l.book_id, b.client_id, b.ctype, b.order_date, l.discount "
      "            from pur_loaddetail l join pur_loadmaster b on b.order_no = l.order_no where l.book_id is not null), "
      "history as ((select 'kept' as k, h.side::text, h.line_id, h.order_no::text, h.book_id, h.client_id::text, "
      "                    h.ctype::text, h.order_date, h.discount::numeric from trade_history h "
      "             except all select 'kept', side, line_id, order_no::text, book_id, client_id::text, ctype::text, "
      "                               order_date, discount::numeric from lines) "
      "  union all (select 'lines', side, line_id, order_no::text, book_id, client_id::text, ctype::text, "
      "                    order_date, discount::numeric from lines "
      "             except all select 'lines', h.side::text, h.line_id, h.order_no::text, h.book_id, "
      "                               h.client_id::text, h.ctype::text, h.order_date, h.discount::numeric "
      "                          from trade_history h)) "
      "select concat_ws('; ', "
      "  (select string_agg(concat_ws(' ', 'month', side, month, book_id, ctype, store_no, lib_no, lines, number, "
      "                               u_dm, u_ds, u_cost, n_cost), '; ' order by book_id, month, side) from months), "
      "  (select string_agg(concat_ws(' ', 'history', k, side, line_id, order_no, book_id, client_id, ctype, "
      "                               order_date, discount), '; ' order by side, line_id, k) from history))"))
      .toString();
}

}  // namespace zandor::test
