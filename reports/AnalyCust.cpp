/*
 * Builds two statements about trading partners: analyCustStatement totals purchase or sales lines
 * per partner, and analyJxcCustStatement selects from a database function that returns ready
 * figures per partner. Both serve suppliers and clients by swapping table or function names. When
 * a number box holds no number, both return an empty statement, with the outcome and the box's
 * caption in the optional ok and bad pointers.
 */
#include "reports/AnalyCust.h"

namespace zandor::reports {

ReportStatement analyCustStatement(const AnalyCustFilter& f, bool* ok, QString* bad) {
  const bool sup = isSupplierKind(f.kind);
  AnalySql q;
  // The average discount is weighted by amount: 3 copies at 10 with discount 0.85 give 25.50 / 30
  // = 0.85, and nullif makes it null when the list amount is 0. The left join keeps lines whose
  // book is not in the catalogue, until a condition on b excludes them.
  q.add(QStringLiteral("select m.client_id, p.name, %4, p.areaname, %5, count(d.order_no) as corder_no, "
                       "sum(d.number) as book_ssum, sum(d.price * d.number) as money_dm, "
                       "sum(round(d.price * d.number * d.discount, 2)) as money_ds, "
                       "round(sum(round(d.price * d.number * d.discount, 2)) / nullif(sum(d.price * d.number), 0), 4) "
                       "as avdiscount from %1 d join %2 m on m.order_no = d.order_no "
                       "join %3 p on p.client_no = m.client_id left join bas_bookinfo b on b.book_id = d.book_id")
            .arg(sup ? QStringLiteral("pur_loaddetail") : QStringLiteral("sal_selldetail"),
                 sup ? QStringLiteral("pur_loadmaster") : QStringLiteral("sal_sellmaster"),
                 sup ? QStringLiteral("bas_provide") : QStringLiteral("bas_client"),
                 f.hideContact ? QStringLiteral("null::text as contact") : QStringLiteral("p.contact"),
                 f.hideContact ? QStringLiteral("null::text as phone") : QStringLiteral("p.phone")));
  static const char* kinds[] = {" where m.ctype = 'L'", " where m.ctype = 'R'", " where m.ctype in ('L', 'R')"};
  // The kinds form two groups of three with the same type conditions: kind 4 gives 4 % 3 = 1,
  // returns only. Values outside 0 to 5 are clamped first, so the index stays within the array.
  q.add(QString::fromLatin1(kinds[qBound(0, f.kind, 5) % 3]));
  q.eq(QStringLiteral("m.store_no"), f.dept);
  q.eq(QStringLiteral("b.busi_class"), f.busiClass);
  q.num(QStringLiteral("m.lib_no"), QStringLiteral("="), f.libNo, QStringLiteral("仓号"));
  q.eq(QStringLiteral("m.mode_id"), f.modeId);
  q.eq(QStringLiteral("p.class"), f.partnerClass);
  q.eq(QStringLiteral("p.salesman"), f.salesman);
  q.startsWith(QStringLiteral("p.areacode"), f.areaCode);
  q.contains(QStringLiteral("m.client_id"), f.codePart);
  q.eq(QStringLiteral("b.isbn"), f.isbn);
  q.num(QStringLiteral("d.price"), QStringLiteral("="), f.price, QStringLiteral("价格"));
  q.titleContains(QStringLiteral("b"), f.bookName);
  q.contains(QStringLiteral("p.name"), f.namePart);
  q.num(QStringLiteral("d.book_id"), QStringLiteral("="), f.bookId, QStringLiteral("内部序号"));
  if (f.useFrom && f.from.isValid()) q.add(QStringLiteral(" and m.order_date >= ?::timestamp"), f.from.startOfDay());
  // The end day counts in full: an end on the 31st becomes "before 00:00 on the 1st".
  if (f.useTo && f.to.isValid()) q.add(QStringLiteral(" and m.order_date < ?::timestamp"), f.to.addDays(1).startOfDay());
  // Hidden contact and phone are constant nulls in the select list, so they drop out of the
  // grouping; shown, they must be in it.
  q.add(f.hideContact ? QStringLiteral(" group by m.client_id, p.name, p.areaname")
                      : QStringLiteral(" group by m.client_id, p.name, p.contact, p.areaname, p.phone"));
  // Ties are broken by client_id, which keeps the row order stable.
  static const QHash<QString, QString> orders = {{"编码", "m.client_id"},
                                                 {"名称", "p.name, m.client_id"},
                                                 {"地区名称", "p.areaname, m.client_id"},
                                                 {"数量", "book_ssum desc, m.client_id"},
                                                 {"码洋", "money_dm desc, m.client_id"},
                                                 {"实洋", "money_ds desc, m.client_id"}};
  const QString order = orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by m.client_id") : order);
  if (ok) *ok = q.ok;
  if (bad) *bad = q.badField;
  return q.ok ? q.statement() : ReportStatement{};
}

ReportStatement analyJxcCustStatement(const AnalyJxcCustFilter& f, bool* ok, QString* bad) {
  AnalySql q;
  // A blank warehouse is sent to the function as 0.
  int lib = 0;
  if (!f.libNo.trimmed().isEmpty()) {
    bool numOk = false;
    lib = f.libNo.trimmed().toInt(&numOk);
    if (!numOk) {
      if (ok) *ok = false;
      if (bad) *bad = QStringLiteral("仓号");
      return {};
    }
  }
  // The return rate ignores sign: 200 delivered and -10 returned give 0.05. The cast to numeric
  // prevents integer division, and the case avoids dividing by 0. Partners without movement either
  // way are left out.
  q.add(QStringLiteral("select r.client_no, p.name, r.lib_no, r.number_l, r.money_m_l, r.money_s_l, r.number_r, "
                       "r.money_m_r, r.money_s_r, r.inv_libupn, r.number_l + r.number_r as number_all, "
                       "case when r.number_l <> 0 then round(abs(r.number_r::numeric / r.number_l), 4) else 0 end "
                       "as numberrcal from %1(?::timestamp, ?::timestamp, ?::text, ?::text, ?::text, ?::integer) r "
                       "left join %2 p on p.client_no = r.client_no "
                       "where not (r.number_l = 0 and r.number_r = 0) order by r.client_no")
            .arg(f.sales ? QStringLiteral("caljxccust_sal") : QStringLiteral("caljxccust_pur"),
                 f.sales ? QStringLiteral("bas_client") : QStringLiteral("bas_provide")));
  // The values must follow the order of the function's six placeholders.
  q.params << f.from.startOfDay() << f.to.addDays(1).startOfDay() << f.bookName.trimmed() << f.party.trimmed()
           << f.busiClass.trimmed() << lib;
  if (ok) *ok = true;
  return q.statement();
}

}  // namespace zandor::reports
