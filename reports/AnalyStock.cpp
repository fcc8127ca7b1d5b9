/*
 * Builds the SQL of the stock, transfer, class and member analyses, and runs one update that fills
 * missing count times. Each statement function starts from a fixed select, then appends the
 * conditions with their bound values, any grouping and the order. The ? marks are positional, so
 * values must be added in the order their marks appear in the text. The windows pick their columns
 * by the names these selects give, so an alias changed here has to change there too.
 */
#include "reports/AnalyStock.h"

#include "foundation/Query.h"
#include "reports/AnalyBook.h"

namespace zandor::reports {

namespace {
// Turns a finished builder into the function's answer. Both outputs may be null, and a builder
// with a bad field gives an empty statement, so no partly filtered query goes out.
ReportStatement done(const AnalySql& q, bool* ok, QString* bad) {
  if (ok) *ok = q.ok;
  if (bad) *bad = q.badField;
  return q.ok ? q.statement() : ReportStatement{};
}
// Whole days as a half-open range: 1 to 31 March becomes >= 1 March 00:00 and < 1 April 00:00, so
// a bill of 31 March 23:59:59 still counts. A bound that is switched off or has no valid date is
// left open.
void dayBounds(AnalySql& q, const QString& col, bool useFrom, const QDate& from, bool useTo, const QDate& to) {
  if (useFrom && from.isValid()) q.add(QStringLiteral(" and %1 >= ?::timestamp").arg(col), from.startOfDay());
  if (useTo && to.isValid()) q.add(QStringLiteral(" and %1 < ?::timestamp").arg(col), to.addDays(1).startOfDay());
}
}  // namespace

ReportStatement analyZxStatement(const AnalyZxFilter& f, bool* ok, QString* bad) {
  AnalySql q;
  bool daysOk = false;
  const int days = f.days.trimmed().toInt(&daysOk);
  // toInt fails on an empty box as well as on text, and a negative count would put the threshold
  // in the future. The slow seller window compares the caption returned here literally.
  if (!daysOk || days < 0) {
    if (ok) *ok = false;
    if (bad) *bad = QStringLiteral("滞销 N 天");
    return {};
  }
  q.add(QStringLiteral("select b.book_id, b.isbn, b.book_name, b.publish, b.price, b.goods_class, b.isbn_class, "
                       "b.busi_class, b.sts_time, b.client_id, b.author, a.lib, a.lib_no, a.ftime1, "
                       "a.lib * b.price as money_dm from inv_libup a join bas_bookinfo b on b.book_id = a.book_id "
                       "where b.allowuse = 1"));
  q.eq(QStringLiteral("b.publish"), f.publish);
  q.eq(QStringLiteral("b.busi_class"), f.busiClass);
  q.eq(QStringLiteral("b.goods_class"), f.goodsClass);
  q.eq(QStringLiteral("b.isbn_class"), f.isbnClass);
  q.eq(QStringLiteral("b.isbn"), f.isbn);
  q.eq(QStringLiteral("b.client_id"), f.mainSupplier);
  q.titleContains(QStringLiteral("b"), f.bookName);
  q.num(QStringLiteral("a.lib_no"), QStringLiteral("="), f.libNo, QStringLiteral("仓号"));
  // Upper limits are exclusive and lower ones inclusive: from 5 to 10 lists stock of 5 to 9, so
  // adjoining ranges do not overlap.
  q.num(QStringLiteral("a.lib"), QStringLiteral("<"), f.libTo, QStringLiteral("到"));
  q.num(QStringLiteral("a.lib"), QStringLiteral(">="), f.libFrom, QStringLiteral("库存数"));
  q.num(QStringLiteral("b.price"), QStringLiteral("<"), f.priceTo, QStringLiteral("价格"));
  q.num(QStringLiteral("b.price"), QStringLiteral(">="), f.priceFrom, QStringLiteral("价格"));
  // The time of day counts: 90 days back from 30 June 10:00 is 1 April 10:00.
  const QDateTime threshold = (f.now.isValid() ? f.now : QDateTime::currentDateTime()).addDays(-days);
  // A null sale time fails a plain comparison, so books never sold need the extra branch to be
  // listed.
  if (f.neverSold) q.add(QStringLiteral(" and (b.sts_time is null or b.sts_time < ?::timestamp)"), threshold);
  else q.add(QStringLiteral(" and b.sts_time < ?::timestamp"), threshold);
  // Maps the entries of the order box to fixed SQL; the keys must equal the window's captions.
  // self_addid settles ties, so rows with equal values keep a repeatable order.
  static const QHash<QString, QString> orders = {
      {"ISBN", "b.isbn, a.self_addid"},         {"书名", "b.book_name, a.self_addid"},
      {"版别", "b.publish, a.self_addid"},      {"单价", "b.price, a.self_addid"},
      {"最后销售时间", "b.sts_time desc nulls last, a.self_addid"}, {"库存", "a.lib, a.self_addid"}};
  const QString order = orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by b.sts_time desc nulls last, a.self_addid") : order);
  return done(q, ok, bad);
}

// Works from the inside out: totals per book, then the computer stock brought back to one count,
// then the values. Two lines counting 30 and 28 against a computer stock of 60 give number 58,
// invqty 120, cinvqty 120 / 2 = 60 and cdiffqty -2.
ReportStatement analyCheckStatement(const AnalyCheckFilter& f, bool* ok, QString* bad) {
  AnalySql q;
  // the computer stock is recorded on every line of a book; counted on
  // several lines it is still the stock once (integer division)
  q.add(QStringLiteral(
      "select s.*, s.number - s.cinvqty as cdiffqty, s.number * s.price as money_dm, "
      "round(s.number * s.price * s.discount, 2) as money_ds, s.cinvqty * s.price as money_dm1, "
      "round(s.cinvqty * s.price * s.discount, 2) as money_ds1, (s.number - s.cinvqty) * s.price as money_dm2, "
      "round((s.number - s.cinvqty) * s.price * s.discount, 2) as money_ds2 from ("
      "select t.*, t.invqty / t.corder_no as cinvqty from ("
      "select v.book_id, b.isbn, b.book_name, b.publish, b.price, round(avg(v.discount), 4) as discount, "
      "count(v.order_no)::integer as corder_no, sum(v.number)::integer as number, sum(v.invqty)::integer as invqty "
      "from vwinv_checkdetail1 v join bas_bookinfo b on b.book_id = v.book_id where v.invflag = '1'"));
  q.eq(QStringLiteral("b.publish"), f.publish);
  q.eq(QStringLiteral("b.busi_class"), f.busiClass);
  q.eq(QStringLiteral("v.store_no"), f.storeNo);
  q.eq(QStringLiteral("b.goods_class"), f.goodsClass);
  q.eq(QStringLiteral("b.isbn_class"), f.isbnClass);
  q.num(QStringLiteral("v.lib_no"), QStringLiteral("="), f.libNo, QStringLiteral("仓号"));
  q.eq(QStringLiteral("b.isbn"), f.isbn);
  q.num(QStringLiteral("b.price"), QStringLiteral("="), f.price, QStringLiteral("价格"));
  q.titleContains(QStringLiteral("b"), f.bookName);
  if (f.useFrom && f.from.isValid()) q.add(QStringLiteral(" and v.order_date >= ?::timestamp"), f.from);
  if (f.useTo && f.to.isValid()) q.add(QStringLiteral(" and v.order_date <= ?::timestamp"), f.to);
  // Closes the two nested selects opened by the first text. Conditions on b and v must be added
  // before this point, and the order after it can name only columns of s.
  q.add(QStringLiteral(" group by v.book_id, b.isbn, b.book_name, b.publish, b.price) t) s"));
  static const QHash<QString, QString> orders = {
      {"ISBN", "s.isbn, s.book_id"},  {"书名", "s.book_name, s.book_id"}, {"版别", "s.publish, s.book_id"},
      {"单价", "s.price, s.book_id"}, {"单据总计", "s.corder_no, s.book_id"}, {"盘点数", "s.number, s.book_id"},
      {"电脑库存数", "s.invqty, s.book_id"}};
  const QString order = orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by s.book_id") : order);
  return done(q, ok, bad);
}

ReportStatement analyLeakStatement(const AnalyLeakFilter& f) {
  AnalySql q;
  // With lib 8, lib_check 10, price 20.00 and discount 0.65, difflib is -2, diffmoney_m -40.00 and
  // diffmoney_s -26.00.
  q.add(QStringLiteral("select a.book_id, a.book_name, a.isbn, a.price, a.publish, a.author, b.lib, b.lib_check, "
                       "b.ftime1, b.lib_position, b.lib_no, b.discount, b.store_no, b.fint4, "
                       "b.lib - b.lib_check as difflib, (b.lib - b.lib_check) * a.price as diffmoney_m, "
                       "round((b.lib - b.lib_check) * a.price * b.discount, 2) as diffmoney_s "
                       "from bas_bookinfo a join inv_libup b on b.book_id = a.book_id where a.allowuse = 1"));
  if (!f.allMissed) q.add(QStringLiteral(" and b.lib <> b.lib_check"));
  // a row counted during the stocktake has its count time inside it
  q.add(QStringLiteral(" and (b.ftime1 <= ?::timestamp"), f.from);
  // A row counted exactly at the start or the end is listed too. A null count time satisfies
  // neither comparison, so such a row stays out until fillMissingCountTimes has given it a time.
  q.add(QStringLiteral(" or b.ftime1 >= ?::timestamp)"), f.to);
  static const QHash<QString, QString> orders = {
      {"ISBN", "a.isbn, b.self_addid"},        {"书名", "a.book_name, b.self_addid"},
      {"单价", "a.price, b.self_addid"},       {"当前库存", "b.lib, b.self_addid"},
      {"历史库存", "b.lib_check, b.self_addid"}, {"折扣", "b.discount, b.self_addid"},
      {"最后盘点时间", "b.ftime1, b.self_addid"}};
  const QString order = orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by b.lib_no, a.book_id") : order);
  return q.statement();
}

int fillMissingCountTimes(const QDateTime& now) {
  TbtAdoQuery q;
  // Touches only rows without a count time, so a second run leaves the times already set alone.
  // The bound value is used for books without a build_time; a stock row with no catalogue row is
  // not matched and stays empty.
  if (!q.RunSQL(QStringLiteral("update inv_libup l set ftime1 = coalesce(b.build_time, ?::timestamp) "
                               "from bas_bookinfo b where b.book_id = l.book_id and l.ftime1 is null"),
                {now.addDays(-100)}))
    return -1;
  return q.rowsAffected();
}

// 最后进货时间 is the stock row's STS_TIME, which the receipt rule moves to
// the receipt's date; the catalogue's STS_TIME is the book's last sale.
ReportStatement analyExchStatement(const AnalyExchFilter& f, bool* ok, QString* bad) {
  AnalySql q;
  q.add(QStringLiteral(
      "select s.*, s.number * s.price as money_cm, round(s.number * s.price * s.discount, 2) as money_cs from ("
      "select b.book_id, b.isbn, b.book_name, b.publish, b.busi_class, b.goods_class, b.price, "
      "count(d.order_no)::integer as corder_no, sum(d.number)::integer as number, n.lib, "
      "round(avg(d.discount), 4) as discount, n.sts_time, b.client_id, n.lib_position, n.lib_no "
      "from inv_exchdetail d join inv_exchmaster m on m.order_no = d.order_no "
      "join inv_libup n on n.book_id = d.book_id and n.lib_no = 1 and n.store_no = ? "
      "join bas_bookinfo b on b.book_id = d.book_id where b.allowuse = 1"));
  // The first ? of the text is the department in the inv_libup join, so its value goes in before
  // any condition adds one.
  q.params << f.storeNo;
  q.eq(QStringLiteral("b.busi_class"), f.busiClass);
  q.eq(QStringLiteral("b.goods_class"), f.goodsClass);
  q.num(QStringLiteral("d.price"), QStringLiteral("="), f.price, QStringLiteral("价格"));
  q.contains(QStringLiteral("b.isbn"), f.isbn);
  q.titleContains(QStringLiteral("b"), f.bookName);
  q.eq(QStringLiteral("b.client_id"), f.mainSupplier);
  q.num(QStringLiteral("d.discount"), QStringLiteral(">="), f.discFrom, QStringLiteral("折扣"));
  q.num(QStringLiteral("d.discount"), QStringLiteral("<"), f.discTo, QStringLiteral("折扣"));
  q.num(QStringLiteral("m.outlib_no"), QStringLiteral("="), f.outLib, QStringLiteral("调出仓号"));
  q.num(QStringLiteral("m.inlib_no"), QStringLiteral("="), f.inLib, QStringLiteral("调入仓号"));
  q.eq(QStringLiteral("m.mode_id"), f.modeId);
  dayBounds(q, QStringLiteral("m.order_date"), f.useFrom, f.from, f.useTo, f.to);
  q.add(QStringLiteral(" group by b.book_id, b.isbn, b.book_name, b.publish, b.busi_class, b.goods_class, b.price, n.lib, "
                       "n.sts_time, b.client_id, n.lib_position, n.lib_no) s order by s.book_id"));
  return done(q, ok, bad);
}

ReportStatement analyGroupPubStatement(const QString& order) {
  AnalySql q;
  // price and discount are plain averages over the stock rows, not weighted by stock: 10 copies at
  // 20.00 and 90 at 40.00 give an average price of 30.00 beside a money_m of 3800.00.
  q.add(QStringLiteral("select b.publish, sum(a.lib)::integer as lib, sum(a.lib * b.price) as money_m, "
                       "round(sum(a.lib * b.price * a.discount), 2) as money_s, round(avg(b.price), 2) as price, "
                       "round(avg(a.discount), 4) as discount from inv_libup a join bas_bookinfo b on b.book_id = a.book_id "
                       "where b.book_id <> -1 group by b.publish"));
  const QString o = orderClause({{"版别", "b.publish"}}, order);
  q.add(o.isEmpty() ? QStringLiteral(" order by b.publish") : o);
  return q.statement();
}

ReportStatement analyBusiStatement(const AnalyBusiFilter& f, bool* ok, QString* bad) {
  const bool pur = isPurchaseKind(f.kind);
  AnalySql q;
  // The margin is the rounded net value less the cost, with the cost taken as 0 when no line has
  // one: 650.00 net and 500.00 cost give 150.00. Purchases show 0 and a hidden margin is null, so
  // the liyun column exists in each case.
  q.add(QStringLiteral("select b.busi_class, count(d.order_no)::integer as corder_no, sum(d.number)::integer as number, "
                       "sum(d.number * d.price) as money_dm, sum(round(d.number * d.price * d.discount, 2)) as money_ds, "
                       "sum(d.cost) as cost, %1 as liyun from %2 d join %3 m on m.order_no = d.order_no "
                       "join bas_bookinfo b on b.book_id = d.book_id where b.allowuse = 1")
            .arg(f.hideMargin ? QStringLiteral("null::numeric")
                 : pur        ? QStringLiteral("0")
                              : QStringLiteral("sum(round(d.number * d.price * d.discount, 2)) - coalesce(sum(d.cost), 0)"),
                 pur ? QStringLiteral("pur_loaddetail") : QStringLiteral("sal_selldetail"),
                 pur ? QStringLiteral("pur_loadmaster") : QStringLiteral("sal_sellmaster")));
  // 实际进货 and 实际销售 take every bill of their family here
  static const char* kinds[] = {"", " and m.ctype = 'L'", " and m.ctype = 'R'", "", " and m.ctype = 'L'",
                                " and m.ctype = 'R'", " and m.ctype <> 'T'", " and m.ctype = 'T'",
                                " and m.ctype = 'T' and d.number < 0"};
  // The position in the table is the kind's number, so its order is tied to that of the buttons in
  // the class window. qBound keeps a stray number inside the nine entries.
  q.add(QString::fromLatin1(kinds[qBound(0, f.kind, 8)]));
  q.num(QStringLiteral("m.lib_no"), QStringLiteral("="), f.libNo, QStringLiteral("仓号"));
  dayBounds(q, QStringLiteral("m.order_date"), f.useFrom, f.from, f.useTo, f.to);
  q.add(QStringLiteral(" group by b.busi_class"));
  // Return kinds sort by quantity upwards, the others downwards. Retail returns have quantities
  // below zero, so -50 comes before -3 and the largest return leads.
  const bool returns = f.kind == kSellReturn || f.kind == kRetailReturn || f.kind == kPurReturn;
  static const QHash<QString, QString> orders = {
      {"统计分类", "b.busi_class"}, {"码洋合计", "money_dm desc, b.busi_class"}, {"实洋合计", "money_ds desc, b.busi_class"}};
  QString order = f.order == QStringLiteral("数量")
                      ? (returns ? QStringLiteral(" order by number, b.busi_class")
                                 : QStringLiteral(" order by number desc, b.busi_class"))
                      : orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by b.busi_class") : order);
  return done(q, ok, bad);
}

ReportStatement analyMemberStatement(const AnalyMemberFilter& f, bool* ok, QString* bad) {
  AnalySql q;
  // The inner join drops bills without a known member, and a member without a matching bill gets
  // no row.
  q.add(QStringLiteral("select mb.member_id, mb.name, mb.memberkind, mb.money1, mb.effectivedate, mb.buybookmoney, "
                       "count(m.order_no)::integer as corder_no, sum(m.book_sum)::integer as number, "
                       "sum(m.money_m) as money_dm, sum(m.money_s) as money_ds "
                       "from sal_sellmaster m join bas_member mb on mb.member_id = m.member_id where mb.allowuse = 1"));
  q.eq(QStringLiteral("m.member_id"), f.memberId);
  q.eq(QStringLiteral("mb.memberkind"), f.memberKind);
  q.num(QStringLiteral("m.lib_no"), QStringLiteral("="), f.libNo, QStringLiteral("仓号"));
  dayBounds(q, QStringLiteral("m.order_date"), f.useFrom, f.from, f.useTo, f.to);
  q.add(QStringLiteral(" group by mb.member_id, mb.name, mb.memberkind, mb.money1, mb.effectivedate, mb.buybookmoney"));
  // number, money_dm and money_ds are aliases of the select; order by accepts them because each
  // stands alone as a sort key, outside any expression.
  static const QHash<QString, QString> orders = {
      {"会员号", "mb.member_id"},           {"会员名称", "mb.name, mb.member_id"},
      {"积分", "mb.money1 desc, mb.member_id"}, {"购书总额", "mb.buybookmoney desc, mb.member_id"},
      {"数量", "number desc, mb.member_id"},  {"码洋", "money_dm desc, mb.member_id"},
      {"实洋", "money_ds desc, mb.member_id"}};
  const QString order = orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by mb.member_id") : order);
  return done(q, ok, bad);
}

}  // namespace zandor::reports
