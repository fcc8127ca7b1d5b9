#pragma once
// The group summaries' stock columns against the stock rows valued at the
// catalogue as it stands: what the kept per-group figures must give.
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

}  // namespace zandor::test
