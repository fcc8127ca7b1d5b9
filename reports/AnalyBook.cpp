#include "reports/AnalyBook.h"

#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"

#include <utility>

namespace zandor::reports {

bool isPurchaseKind(int kind) { return kind >= kPurNet && kind <= kPurReturn; }

namespace {
QString ts(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
}  // namespace

// the rows of a statistics sorted by its sums that are sorted apart, before
// the rest: two pages of the grid
constexpr int kFirstSorted = 1000;

ReportStatement analyBookStatement(const AnalyBookFilter& f, bool* ok) {
  if (ok) *ok = true;
  ReportStatement st;
  st.wholeFirst = true;  // sorted sums: no row before the last line is summed
  const bool pur = isPurchaseKind(f.kind);
  QString& s = st.sql;
  // Lines are summed per book id alone (a cheap integer grouping), then the
  // book's own columns are joined to the sums. The amounts are summed as
  // whole numbers of their smallest unit (exact: a price has four decimals,
  // a net line amount two), which the server adds far faster than decimals,
  // above all when it splits the lines over parallel workers (INT8_TOTAL:
  // its running total crosses from a worker to the leader as a plain bigint).
  // A price's units are whole (four decimals), so the list amount's are the
  // quantity times them in whole numbers; the net amount's cast to a whole
  // number rounds half away from zero, as rounding to cents first did.
  static const QString dmUnits = QStringLiteral("int8_total(d.number * (d.price * 10000)::int8)");
  static const QString dsUnits = QStringLiteral("int8_total((d.number * d.price * d.discount * 100)::int8)");
  static const QString costUnits = QStringLiteral("int8_total((d.cost * 10000)::int8)");
  static const char* kinds[] = {" and m.ctype not in ('0', '1')", " and m.ctype = 'L'", " and m.ctype = 'R'",
                                " and m.ctype not in ('2', '3', '4')", " and m.ctype = 'L'", " and m.ctype = 'R'",
                                " and m.ctype <> 'T'", " and m.ctype = 'T'", " and m.ctype = 'T' and d.number < 0"};
  if (!f.price.trimmed().isEmpty()) {
    bool numOk = false;
    (void)Decimal::fromString(f.price.trimmed(), &numOk);
    if (!numOk) {
      if (ok) *ok = false;
      return {};
    }
  }
  // The conditions of the filters, with the bill's keys read from `m` (the
  // bills, or the monthly sums, which carry the same keys).
  auto filters = [&](const QString& m, QVariantList* params) {
    QString w = QStringLiteral(" and %1.ctype <> 'a'").arg(m) +
                QString::fromLatin1(kinds[qBound(0, f.kind, 8)]).replace(QStringLiteral("m.ctype"), m + QStringLiteral(".ctype"));
    auto eq = [&](const QString& col, const QString& v) {
      if (v.trimmed().isEmpty()) return;
      w += QStringLiteral(" and %1 = ?").arg(col);
      *params << v.trimmed();
    };
    // the catalogue (c) is read per line only when one of its columns is asked
    eq(QStringLiteral("c.publish"), f.publish);
    eq(QStringLiteral("c.busi_class"), f.busiClass);
    eq(m + QStringLiteral(".store_no"), f.storeNo);
    eq(QStringLiteral("c.goods_class"), f.goodsClass);
    eq(QStringLiteral("c.isbn_class"), f.isbnClass);
    eq(QStringLiteral("cast(%1.lib_no as text)").arg(m), f.libNo);
    eq(QStringLiteral("c.isbn"), f.isbn);
    eq(m + QStringLiteral(".client_id"), f.party);
    eq(QStringLiteral("c.client_id"), f.mainSupplier);
    if (!f.price.trimmed().isEmpty()) {
      w += QStringLiteral(" and c.price = ?");
      *params << Decimal::fromString(f.price.trimmed()).toVariant();
    }
    if (f.belowFloor)
      w += QStringLiteral(" and c.lib_low >= (select k.fint2 from zandor_book_counters k where k.book_id = c.book_id)");
    if (!f.bookName.trimmed().isEmpty())
      w += QStringLiteral(" and ") + bookTextContains(BookText::Title, f.bookName.trimmed(), params, QStringLiteral("c"));
    return w;
  };
  const QString lines = QStringLiteral(" from %1 d join %2 m on m.order_no = d.order_no "
                                       "left join bas_bookinfo c on c.book_id = d.book_id where true")
                            .arg(pur ? QStringLiteral("pur_loaddetail") : QStringLiteral("sal_selldetail"),
                                 pur ? QStringLiteral("pur_loadmaster") : QStringLiteral("sal_sellmaster"));
  // the period: from its first day to the day after its last
  const QDate from = f.useFrom && f.from.isValid() ? f.from : QDate();
  const QDate end = f.useTo && f.to.isValid() ? f.to.addDays(1) : QDate();
  // Sales lines are kept summed per book and month (SAL_BOOKMONTH, with the
  // bill's kind, department and warehouse): the whole months of the period
  // are read from there, the days before its first whole month and after
  // its last from the lines. A period within one month, a filter on what
  // the sums do not keep (the partner, the sign of a line) and receipts
  // read the lines alone.
  const QDate firstWhole = !from.isValid() || from.day() == 1 ? from : QDate(from.year(), from.month(), 1).addMonths(1);
  const QDate endWhole = end.isValid() ? QDate(end.year(), end.month(), 1) : end;
  const bool byMonths = !pur && !f.linesOnly && f.kind != kRetailReturn && f.party.trimmed().isEmpty() &&
                        (!firstWhole.isValid() || !endWhole.isValid() || firstWhole < endWhole);
  // " and `col` >= lo and `col` < hi" of the bounds given
  auto within = [](const QString& col, const QString& type, const QDate& lo, const QDate& hi, QVariantList* params) {
    QString w;
    for (const auto& [bound, op] : {std::pair{lo, ">="}, std::pair{hi, "<"}})
      if (bound.isValid()) {
        w += QStringLiteral(" and %1 %2 ?::%3").arg(col, QLatin1String(op), type);
        *params << ts(bound);
      }
    return w;
  };
  const QString date = QStringLiteral("m.order_date"), timestamp = QStringLiteral("timestamp");
  if (!byMonths) {
    // (each appended in turn: the parameters bind in the order of the text)
    s = lines + filters(QStringLiteral("m"), &st.params);
    s += within(date, timestamp, from, end, &st.params);
  } else {
    // each part summed per book in whole units, then the parts added
    QString edges;
    QVariantList edgeParams;
    if (from.isValid() && from < firstWhole)
      edges += QStringLiteral(" or (true") + within(date, timestamp, from, firstWhole, &edgeParams) + u')';
    if (end.isValid() && endWhole < end)
      edges += QStringLiteral(" or (true") + within(date, timestamp, endWhole, end, &edgeParams) + u')';
    QString parts = QStringLiteral("select k.book_id, k.lines as n, k.number, k.u_dm, k.u_ds, "
                                   "case when k.n_cost > 0 then k.u_cost end as u_cost from sal_bookmonth k "
                                   "left join bas_bookinfo c on c.book_id = k.book_id where true") +
                    filters(QStringLiteral("k"), &st.params);
    parts += within(QStringLiteral("k.month"), QStringLiteral("date"), firstWhole, endWhole, &st.params);
    if (!edges.isEmpty()) {
      parts += QStringLiteral(" union all select d.book_id, count(*), sum(d.number), %1, %2, %3")
                   .arg(dmUnits, dsUnits, costUnits) +
               lines;
      parts += filters(QStringLiteral("m"), &st.params) + QStringLiteral(" and (false") + edges +
               QStringLiteral(") group by d.book_id");
      st.params << edgeParams;
    }
    s = QStringLiteral(" from (") + parts + QStringLiteral(") d");
  }
  s += QStringLiteral(" group by d.book_id");
  // the sums per book over the lines, or over the parts' sums
  const QString count = byMonths ? QStringLiteral("int8_total(d.n)") : QStringLiteral("count(*)");
  const QString number = byMonths ? QStringLiteral("int8_total(d.number)") : QStringLiteral("sum(d.number)");
  const QString dm = byMonths ? QStringLiteral("int8_total(d.u_dm)") : dmUnits;
  const QString ds = byMonths ? QStringLiteral("int8_total(d.u_ds)") : dsUnits;
  const QString cost = byMonths ? QStringLiteral("int8_total(d.u_cost)") : costUnits;
  const QString grouped = s;  // the lines of the statistics grouped per book, without the select list
  s = QStringLiteral("select d.book_id, %1 as corder_no, %2 as number, "
                     "round(%3::numeric / 10000, 4) as money_dm, round(%4::numeric / 100, 2) as money_ds, "
                     "round(%5::numeric / 10000, 4) as cost")
          .arg(count, number, dm, ds, cost) +
      grouped;
  const QString sums = s;  // the lines summed per book
  const QVariantList sumsParams = st.params;

  // the figures worked out per book, in the statement so that the footer
  // sums them on the server; rounded as Decimal rounds (to six places at
  // each step, half away from zero) so the grid shows what it always did
  // (`v`: the alias of the per-book amounts)
  auto avdiscountOf = [](const QString& v) {
    return QStringLiteral(" cross join lateral (select case when coalesce(%1.money_dm, 0) <= 1 then 0 "
                          "else round(round(coalesce(%1.money_ds, 0) / %1.money_dm, 6), 4) end as avdiscount) a")
        .arg(v);
  };
  auto columnsOf = [pur](const QString& key, const QString& v) {
    return QStringLiteral("select %1.book_id, b.isbn, b.book_name, b.publish, b.price, k.fint2, k.fint3, "
                          "b.client_id as bclient_id, b.ftime1, b.lib_low, s.corder_no, s.number, %2.money_dm, "
                          "%2.money_ds, %2.cost, %3 as liyun, a.avdiscount, ")
        .arg(key, v,
             pur ? QStringLiteral("0")
                 : QStringLiteral("coalesce(%1.money_ds, 0) - coalesce(%1.cost, 0)").arg(v));
  };
  const QString avdiscount = avdiscountOf(QStringLiteral("s"));
  const QString liyun = pur ? QStringLiteral("0") : QStringLiteral("coalesce(s.money_ds, 0) - coalesce(s.cost, 0)");
  const QString stockColumns = QStringLiteral(
      "coalesce(k.fint3, 0) * coalesce(b.price, 0) as lib_m, "
      "round(round(coalesce(k.fint3, 0) * case when a.avdiscount > 100 then 1 else a.avdiscount end "
      "* coalesce(b.price, 0), 6), 2) as lib_s");
  const QString columns = columnsOf(QStringLiteral("b"), QStringLiteral("s")) + stockColumns;
  // the book's stock totals (k) beside its catalogue row (b)
  const QString counters = QStringLiteral(" left join zandor_book_counters k on k.book_id = b.book_id");

  QString order;
  const bool returns = f.kind == kSellReturn || f.kind == kRetailReturn || f.kind == kPurReturn;
  static const QHash<QString, QString> orders = {
      {"ISBN", "isbn"},          {"书名", "book_name"},           {"版别", "publish"},
      {"单价", "price"},         {"码洋", "money_dm desc"},       {"实洋", "money_ds desc"},
      {"库存", "fint3 desc"},    {"总库存", "fint2 desc"},         {"最后进货时间", "ftime1 desc"}};
  if (f.order == QStringLiteral("数量")) order = returns ? QStringLiteral("number") : QStringLiteral("number desc");
  else order = orders.value(f.order);

  // Sorted by a figure of the sums, the sums are sorted first and the
  // catalogue is read by key for each row as it is taken (a nested loop
  // that keeps their order): the first page needs the lines summed and the
  // sums sorted, not every listed book read from the catalogue. The
  // footer's sums come from the per-book sums alone; the stock columns'
  // sums, which need the catalogue for every listed book, come after.
  const bool bySums = !f.movementCounts && (order.startsWith(QLatin1String("number")) ||
                                            order.startsWith(QLatin1String("money_")));
  if (bySums) {
    // Everything before the first row stays in whole numbers: the sums per
    // book in their smallest units, their totals for the footer and the sort
    // (the amounts' key is their units, which orders as the amounts do). The
    // decimals and the catalogue's columns are worked out for each row as
    // it is taken. The sums are kept once (a materialised step); the first
    // rows are sorted apart (a bounded sort that keeps only its best
    // rows), then the rest: the first page goes out before the rest are
    // sorted. The server sends rows in blocks, so the first part is twice
    // a page: the last rows of a block wait for the next. The rows come in
    // the order of the two parts, which the union reads one after the other
    // (a final order over both would sort them all again before the first).
    QString key = order;
    key.replace(QStringLiteral("money_dm"), QStringLiteral("u_dm")).replace(QStringLiteral("money_ds"), QStringLiteral("u_ds"));
    key += QStringLiteral(", book_id");
    const QString sLiyun =
        pur ? QStringLiteral("sum(0)")
            : QStringLiteral("round((sum(coalesce(u_ds, 0)) * 100 - sum(coalesce(u_cost, 0))) * 0.0001, 4)");
    st.sql = QStringLiteral("with q as materialized (select d.book_id, %1 as corder_no, %2 as number, "
                            "%3 as u_dm, %4 as u_ds, %5 as u_cost")
                 .arg(count, number, dm, ds, cost) +
             grouped +
             QStringLiteral("), t as materialized (select count(*) as zcount, sum(number) as s_number, "
                            "sum(corder_no) as s_corder_no, round(sum(u_dm) * 0.0001, 4) as s_money_dm, "
                            "round(sum(u_ds) * 0.01, 2) as s_money_ds, %1 as s_liyun from q) ")
                 .arg(sLiyun) +
             columnsOf(QStringLiteral("s"), QStringLiteral("v")) + stockColumns +
             QStringLiteral(", t.zcount, t.s_number, t.s_corder_no, t.s_money_dm, t.s_money_ds, t.s_liyun "
                            "from ((select * from q order by %1 limit %2) union all "
                            "(select * from q order by %1 offset %2)) s cross join t "
                            "cross join lateral (select * from bas_bookinfo b where b.book_id = s.book_id offset 0) b "
                            "left join lateral (select k.fint2, k.fint3 from zandor_book_counters k "
                            "where k.book_id = s.book_id offset 0) k on true "
                            "cross join lateral (select round(s.u_dm::numeric / 10000, 4) as money_dm, "
                            "round(s.u_ds::numeric / 100, 2) as money_ds, round(s.u_cost::numeric / 10000, 4) as cost) v")
                 .arg(key)
                 .arg(kFirstSorted) +
             avdiscountOf(QStringLiteral("v"));
    st.sumsInRows = true;
    st.sortedGroups = true;
  } else {
    st.sql = columns + QStringLiteral(" from (") + sums + QStringLiteral(") s join bas_bookinfo b on b.book_id = s.book_id") +
             counters + avdiscount;
  }
  if (!f.movementCounts) {
    if (!bySums) {
      st.sumsRows = QStringLiteral("select s.book_id, s.corder_no, s.number, s.money_dm, s.money_ds, s.cost, %1 as liyun "
                                   "from (")
                        .arg(liyun) +
                    sums + QStringLiteral(") s");
      st.sumsParams = sumsParams;
    }
    st.lateFields = QStringList{QStringLiteral("fint2"), QStringLiteral("fint3"), QStringLiteral("lib_m"),
                                QStringLiteral("lib_s")};
    st.lateRows = QStringLiteral("select k.fint2, k.fint3, ") + stockColumns + QStringLiteral(" from (") + sums +
                  QStringLiteral(") s join bas_bookinfo b on b.book_id = s.book_id") + counters + avdiscount;
    st.lateParams = sumsParams;
  }

  if (f.movementCounts) {
    // all seven counts in the same statement, one pass over each line table
    QString mv;
    QVariantList mp;
    const QDate from = f.useFrom && f.from.isValid() ? f.from : QDate(1900, 1, 1);
    const QDate to = (f.useTo && f.to.isValid() ? f.to : QDate::currentDate()).addDays(1);
    auto counts = [&](const QString& lines, const QString& head, const QStringList& cols) {
      QString q = QStringLiteral("select d.book_id");
      for (const QString& c : cols) q += QStringLiteral(", ") + c;
      q += QStringLiteral(" from %1 d join %2 m on m.order_no = d.order_no where d.book_id in (select book_id from base) "
                          "and m.order_date >= ?::timestamp and m.order_date < ?::timestamp")
               .arg(lines, head);
      mp << ts(from) << ts(to);
      if (!f.party.trimmed().isEmpty()) {
        q += QStringLiteral(" and m.client_id = ?");
        mp << f.party.trimmed();
      }
      return q + QStringLiteral(" group by d.book_id");
    };
    mv = QStringLiteral("with base as (") + s + QStringLiteral(") select base.*, ") +
         QStringLiteral("coalesce(p.calpurl, 0) as calpurl, coalesce(p.calpurr, 0) as calpurr, "
                        "coalesce(p.calpurall, 0) as calpurall, coalesce(x.calsall, 0) as calsall, "
                        "coalesce(x.calsalr, 0) as calsalr, coalesce(x.calsalt, 0) as calsalt, "
                        "coalesce(x.calsalall, 0) as calsalall, pr.name as calprovidename from base left join (") +
         counts(QStringLiteral("pur_loaddetail"), QStringLiteral("pur_loadmaster"),
                {QStringLiteral("sum(case when m.ctype = 'L' then d.number else 0 end) as calpurl"),
                 QStringLiteral("sum(case when m.ctype = 'R' then d.number else 0 end) as calpurr"),
                 QStringLiteral("sum(d.number) as calpurall")}) +
         QStringLiteral(") p on p.book_id = base.book_id left join (") +
         counts(QStringLiteral("sal_selldetail"), QStringLiteral("sal_sellmaster"),
                {QStringLiteral("sum(case when m.ctype = 'L' then d.number else 0 end) as calsall"),
                 QStringLiteral("sum(case when m.ctype = 'R' then d.number else 0 end) as calsalr"),
                 QStringLiteral("sum(case when m.ctype = 'T' then d.number else 0 end) as calsalt"),
                 QStringLiteral("sum(d.number) as calsalall")}) +
         QStringLiteral(") x on x.book_id = base.book_id left join bas_provide pr on pr.client_no = base.bclient_id");
    if (!order.isEmpty()) mv += QStringLiteral(" order by ") + order;
    st.sql = mv;
    st.params << mp;
    return st;
  }
  if (!order.isEmpty() && !bySums) st.sql += QStringLiteral(" order by ") + order;
  return st;
}

bool refreshBookStock(const QList<qlonglong>& bookIds, const QString& libNo) {
  if (bookIds.isEmpty()) return true;
  QStringList ids;
  for (qlonglong id : bookIds) ids << QString::number(id);
  TbtAdoQuery q;
  const QString lib = libNo.trimmed();
  // into the books' own counter rows, not the catalogue's
  return q.RunSQL(QStringLiteral(
                      "insert into zandor_book_counters as k (book_id, fint2, fint3) "
                      "select b.book_id, "
                      "coalesce((select sum(l.lib) from inv_libup l where l.book_id = b.book_id), 0), "
                      "coalesce((select sum(l.lib) from inv_libup l where l.book_id = b.book_id "
                      "and (? = '' or cast(l.lib_no as text) = ?)), 0) "
                      "from bas_bookinfo b where b.book_id = any(?::integer[]) "
                      "on conflict (book_id) do update set fint2 = excluded.fint2, fint3 = excluded.fint3 "
                      "where (k.fint2, k.fint3) is distinct from (excluded.fint2, excluded.fint3)"),
                  QVariantList{lib, lib, QStringLiteral("{") + ids.join(u',') + u'}'});
}

}  // namespace zandor::reports
