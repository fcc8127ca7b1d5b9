/*
 * Builds the two statements of the order analysis and carries the figures between them. The first
 * sums order lines per book and compares them with the quantity fulfilled and the stock.
 * analysedBooks turns its result rows into plain records, and the detail statement sends these
 * back as arrays to list the order lines behind them. Values are bound by position, so conditions
 * and parameters must be appended in the order of their placeholders.
 */
#include "reports/AnalyOrder.h"

namespace zandor::reports {

// Only the first character decides: one with a code from 65 ('A') to 122 ('z') selects the name_jp
// column. "sgyy" gives true, while a title starting with a Chinese character, a digit or a space
// gives false.
bool titleIsInitials(const QString& typed) {
  if (typed.isEmpty()) return false;
  const ushort c = typed.at(0).unicode();
  return c >= 65 && c <= 122;
}

namespace {
// Both bounds are inclusive, and each is left out on its own when its tick is off or its date-time
// is invalid.
void appendTimes(AnalySql& q, const QString& col, bool useFrom, const QDateTime& from, bool useTo, const QDateTime& to) {
  if (useFrom && from.isValid()) q.add(QStringLiteral(" and %1 >= ?::timestamp").arg(col), from);
  if (useTo && to.isValid()) q.add(QStringLiteral(" and %1 <= ?::timestamp").arg(col), to);
}
}  // namespace

ReportStatement analyOrderStatement(const AnalyOrderFilter& f, bool* ok, QString* bad) {
  // Purchase and sales orders share one statement; only the master, detail and partner tables and
  // the fulfilled-quantity column differ.
  const bool pur = f.kind == OrderKind::Purchase;
  AnalySql q;
  // order lines summed per book first; the stock row and the book's own
  // columns are joined to the sums, one row per book
  q.add(QStringLiteral("select n.book_id, b.isbn, b.book_name, b.publish, b.price, n.lib, b.client_id, "
                       "o.corder_no, o.number, o.cinqty, o.number - o.cinqty as diffnum, o.number - n.lib as lackbook "
                       "from (select d.book_id, count(d.order_no) as corder_no, sum(d.number) as number, "
                       "sum(d.%1) as cinqty from %2 d join %3 m on m.order_no = d.order_no "
                       "left join %4 p on p.client_no = m.client_id "
                       "join bas_bookinfo bb on bb.book_id = d.book_id where true")
            .arg(pur ? QStringLiteral("inqty") : QStringLiteral("outqty"),
                 pur ? QStringLiteral("pur_orderdetail") : QStringLiteral("sal_orderdetail"),
                 pur ? QStringLiteral("pur_ordermaster") : QStringLiteral("sal_ordermaster"),
                 pur ? QStringLiteral("bas_provide") : QStringLiteral("bas_client")));
  // The conditions up to the grouping choose which order lines are summed; those added after it
  // drop whole books without changing their sums.
  q.eq(QStringLiteral("m.client_id"), f.party);
  q.eq(QStringLiteral("bb.goods_class"), f.goodsClass);
  q.contains(QStringLiteral("p.areacode"), f.areaCode);
  q.eq(QStringLiteral("bb.isbn"), f.isbn);
  q.num(QStringLiteral("bb.price"), QStringLiteral("="), f.price, QStringLiteral("价格"));
  if (!f.bookName.trimmed().isEmpty())
    q.contains(titleIsInitials(f.bookName) ? QStringLiteral("bb.name_jp") : QStringLiteral("bb.book_name"), f.bookName);
  appendTimes(q, QStringLiteral("m.order_date"), f.useFrom, f.from, f.useTo, f.to);
  // This is an inner join, so a book without a stock row for this store under lib_no 1 does not
  // appear, even if it has orders.
  q.add(QStringLiteral(" group by d.book_id) o join inv_libup n on n.book_id = o.book_id and n.lib_no = 1 "
                       "and n.store_no = ? join bas_bookinfo b on b.book_id = o.book_id where b.allowuse = 1"),
        f.storeNo);
  q.eq(QStringLiteral("n.store_no"), f.dept);
  q.eq(QStringLiteral("b.client_id"), f.mainSupplier);
  // With 10 ordered, 4 fulfilled and 3 in stock, diffnum is 6 and lackbook 7. Unless all books are
  // wanted, those with a diffnum of 0 or less are left out.
  if (!f.all) q.add(QStringLiteral(" and o.number - o.cinqty > 0"));
  // book_id ends each choice, so books with equal values keep the same order from run to run.
  static const QHash<QString, QString> orders = {
      {"条码", "b.isbn, n.book_id"},       {"商品名称", "b.book_name, n.book_id"}, {"零售价", "b.price, n.book_id"},
      {"未完成数", "diffnum desc, n.book_id"}, {"缺书量", "lackbook desc, n.book_id"}};
  const QString order = orderClause(orders, f.order);
  q.add(order.isEmpty() ? QStringLiteral(" order by n.book_id") : order);
  if (ok) *ok = q.ok;
  if (bad) *bad = q.badField;
  // A price that is no number yields an empty statement, with the box's name in `bad`. Callers may
  // pass null for either output.
  return q.ok ? q.statement() : ReportStatement{};
}

// Keeps the order of the rows, one record each; a null figure becomes 0.
QList<AnalysedBook> analysedBooks(const ReportResult& r) {
  QList<AnalysedBook> out;
  for (int i = 0; i < r.rows.size(); ++i) {
    AnalysedBook b;
    b.bookId = r.value(i, QStringLiteral("book_id")).toLongLong();
    b.corderNo = r.value(i, QStringLiteral("corder_no")).toInt();
    b.number = r.value(i, QStringLiteral("number")).toInt();
    b.cinqty = r.value(i, QStringLiteral("cinqty")).toInt();
    b.diffnum = r.value(i, QStringLiteral("diffnum")).toInt();
    b.lib = r.value(i, QStringLiteral("lib")).toInt();
    b.lackbook = r.value(i, QStringLiteral("lackbook")).toInt();
    out << b;
  }
  return out;
}

namespace {
// Writes one field of every book as a PostgreSQL array literal: 3 and 7 become {3,7}, and an empty
// list becomes {}.
QString intArray(const QList<AnalysedBook>& books, int AnalysedBook::*field) {
  QStringList s;
  for (const AnalysedBook& b : books) s << QString::number(b.*field);
  return u'{' + s.join(u',') + u'}';
}
}  // namespace

ReportStatement analyOrderDetailStatement(const QList<AnalysedBook>& books, const AnalyOrderDetailFilter& f, bool* ok,
                                          QString* bad) {
  // Sales lines get three extra columns about their purchase side. The fulfilled quantity is named
  // outqty for both kinds, so a purchase's inqty appears under that name too.
  const bool pur = f.kind == OrderKind::Purchase;
  AnalySql q;
  QStringList ids;
  for (const AnalysedBook& b : books) ids << QString::number(b.bookId);
  // the analysed figures travel with the statement, so the lines shown are
  // those of this window's own last analysis
  q.add(QStringLiteral(
            "select b.isbn, b.book_name, b.publish, b.price, a.corder_no, a.cnumber, a.cinqty, a.diffnum, a.lib, "
            "a.lackbook, a.book_id, d.order_no, m.client_id, p.name, m.order_date, m.operator, m.remark, b.author, "
            "b.self_no, d.number, d.%1 as outqty, d.number - d.%1 as diffqty, d.discount, d.dremark, d.seq_no%2 "
            "from unnest(?::integer[], ?::integer[], ?::integer[], ?::integer[], ?::integer[], ?::integer[], ?::integer[]) "
            "as a(book_id, corder_no, cnumber, cinqty, diffnum, lib, lackbook) "
            "join %3 d on d.book_id = a.book_id join %4 m on m.order_no = d.order_no "
            "left join %5 p on p.client_no = m.client_id join bas_bookinfo b on b.book_id = a.book_id "
            "where a.book_id <> 0")
            .arg(pur ? QStringLiteral("inqty") : QStringLiteral("outqty"),
                 pur ? QString() : QStringLiteral(", d.inqty, d.number - d.inqty as diffqtypur, d.purno"),
                 pur ? QStringLiteral("pur_orderdetail") : QStringLiteral("sal_orderdetail"),
                 pur ? QStringLiteral("pur_ordermaster") : QStringLiteral("sal_ordermaster"),
                 pur ? QStringLiteral("bas_provide") : QStringLiteral("bas_client")));
  // These seven values fill the unnest placeholders and must be added before any condition brings
  // its own. The arrays have one entry per book in the same order, since unnest pairs them by
  // position. An empty book list gives no rows.
  q.params << u'{' + ids.join(u',') + u'}' << intArray(books, &AnalysedBook::corderNo)
           << intArray(books, &AnalysedBook::number) << intArray(books, &AnalysedBook::cinqty)
           << intArray(books, &AnalysedBook::diffnum) << intArray(books, &AnalysedBook::lib)
           << intArray(books, &AnalysedBook::lackbook);
  q.contains(QStringLiteral("b.publish"), f.publish);
  q.eq(QStringLiteral("m.client_id"), f.party);
  q.eq(QStringLiteral("b.isbn"), f.isbn);
  q.num(QStringLiteral("b.price"), QStringLiteral("="), f.price, QStringLiteral("价格"));
  q.titleContains(QStringLiteral("b"), f.bookName);
  // This tests the book's total, not the single line. If one line is fulfilled 5 of 5 and another
  // 2 of 5, diffnum is 3 and both lines are shown, with diffqty 0 and 3.
  if (!f.all) q.add(QStringLiteral(" and a.diffnum > 0"));
  appendTimes(q, QStringLiteral("m.order_date"), f.useFrom, f.from, f.useTo, f.to);
  // Keeps a book's lines together, oldest order first.
  q.add(QStringLiteral(" order by a.book_id, m.order_date, d.order_no, d.seq_no"));
  if (ok) *ok = q.ok;
  if (bad) *bad = q.badField;
  return q.ok ? q.statement() : ReportStatement{};
}

}  // namespace zandor::reports
