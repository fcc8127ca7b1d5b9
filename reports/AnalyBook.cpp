#include "reports/AnalyBook.h"

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::reports {

bool isPurchaseKind(int kind) { return kind >= kPurNet && kind <= kPurReturn; }

namespace {
QString ts(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
}  // namespace

ReportStatement analyBookStatement(const AnalyBookFilter& f, bool* ok) {
  if (ok) *ok = true;
  ReportStatement st;
  const bool pur = isPurchaseKind(f.kind);
  QString& s = st.sql;
  // lines are summed per book id alone (a cheap integer grouping), then the
  // book's own columns are joined to the sums
  s = QStringLiteral("select b.book_id, b.isbn, b.book_name, b.publish, b.price, b.fint2, b.fint3, "
                     "b.client_id as bclient_id, b.ftime1, b.lib_low, s.corder_no, s.number, s.money_dm, s.money_ds, "
                     "s.cost from (select book_id, count(order_no) as corder_no, sum(number) as number, "
                     "sum(money_dm) as money_dm, sum(money_ds) as money_ds, sum(cost) as cost from ");
  s += pur ? QStringLiteral("VWPUR_LOADDECOUNTUP2") : QStringLiteral("VWSAL_SELLDECOUNTUP2");
  s += QStringLiteral(" where ctype <> 'a'");
  static const char* kinds[] = {" and ctype not in ('0', '1')", " and ctype = 'L'", " and ctype = 'R'",
                                " and ctype not in ('2', '3', '4')", " and ctype = 'L'", " and ctype = 'R'",
                                " and ctype <> 'T'", " and ctype = 'T'", " and ctype = 'T' and number < 0"};
  s += QString::fromLatin1(kinds[qBound(0, f.kind, 8)]);
  auto eq = [&](const QString& col, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    s += QStringLiteral(" and %1 = ?").arg(col);
    st.params << v.trimmed();
  };
  eq(QStringLiteral("publish"), f.publish);
  eq(QStringLiteral("busi_class"), f.busiClass);
  eq(QStringLiteral("store_no"), f.storeNo);
  eq(QStringLiteral("goods_class"), f.goodsClass);
  eq(QStringLiteral("isbn_class"), f.isbnClass);
  eq(QStringLiteral("cast(lib_no as text)"), f.libNo);
  eq(QStringLiteral("isbn"), f.isbn);
  eq(QStringLiteral("client_id"), f.party);
  eq(QStringLiteral("bclient_id"), f.mainSupplier);
  if (!f.price.trimmed().isEmpty()) {
    bool numOk = false;
    const Decimal p = Decimal::fromString(f.price.trimmed(), &numOk);
    if (!numOk) {
      if (ok) *ok = false;
      return {};
    }
    s += QStringLiteral(" and price = ?");
    st.params << p.toVariant();
  }
  if (f.belowFloor) s += QStringLiteral(" and lib_low >= fint2");
  if (!f.bookName.trimmed().isEmpty()) {
    s += QStringLiteral(" and book_name ilike ?");
    st.params << likeContains(f.bookName.trimmed());
  }
  if (f.useFrom && f.from.isValid()) {
    s += QStringLiteral(" and order_date >= ?::timestamp");
    st.params << ts(f.from);
  }
  if (f.useTo && f.to.isValid()) {
    s += QStringLiteral(" and order_date < ?::timestamp");
    st.params << ts(f.to.addDays(1));
  }
  s += QStringLiteral(" group by book_id) s join bas_bookinfo b on b.book_id = s.book_id");
  // the figures worked out per book, in the statement so that the footer
  // sums them on the server; rounded as Decimal rounds (to six places at
  // each step, half away from zero) so the grid shows what it always did
  s += QStringLiteral(" cross join lateral (select case when coalesce(s.money_dm, 0) <= 1 then 0 "
                      "else round(round(coalesce(s.money_ds, 0) / s.money_dm, 6), 4) end as avdiscount) a");
  const QString liyun = pur ? QStringLiteral("0") : QStringLiteral("coalesce(s.money_ds, 0) - coalesce(s.cost, 0)");
  s.replace(QStringLiteral("s.money_ds, s.cost from ("),
            QStringLiteral("s.money_ds, s.cost, %1 as liyun, a.avdiscount, "
                           "coalesce(b.fint3, 0) * coalesce(b.price, 0) as lib_m, "
                           "round(round(coalesce(b.fint3, 0) * case when a.avdiscount > 100 then 1 else a.avdiscount end "
                           "* coalesce(b.price, 0), 6), 2) as lib_s from (")
                .arg(liyun));

  QString order;
  const bool returns = f.kind == kSellReturn || f.kind == kRetailReturn || f.kind == kPurReturn;
  static const QHash<QString, QString> orders = {
      {"ISBN", "isbn"},          {"书名", "book_name"},           {"版别", "publish"},
      {"单价", "price"},         {"码洋", "money_dm desc"},       {"实洋", "money_ds desc"},
      {"库存", "fint3 desc"},    {"总库存", "fint2 desc"},         {"最后进货时间", "ftime1 desc"}};
  if (f.order == QStringLiteral("数量")) order = returns ? QStringLiteral("number") : QStringLiteral("number desc");
  else order = orders.value(f.order);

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
  if (!order.isEmpty()) s += QStringLiteral(" order by ") + order;
  return st;
}

bool refreshBookStock(const QList<qlonglong>& bookIds, const QString& libNo) {
  if (bookIds.isEmpty()) return true;
  QStringList ids;
  for (qlonglong id : bookIds) ids << QString::number(id);
  TbtAdoQuery q;
  const QString lib = libNo.trimmed();
  return q.RunSQL(QStringLiteral(
                      "update bas_bookinfo b set "
                      "fint2 = coalesce((select sum(l.lib) from inv_libup l where l.book_id = b.book_id), 0), "
                      "fint3 = coalesce((select sum(l.lib) from inv_libup l where l.book_id = b.book_id "
                      "and (? = '' or cast(l.lib_no as text) = ?)), 0) "
                      "where b.book_id = any(?::integer[])"),
                  QVariantList{lib, lib, QStringLiteral("{") + ids.join(u',') + u'}'});
}

}  // namespace zandor::reports
