#include "reports/MovementReports.h"

#include <QHash>
#include <algorithm>
#include <limits>

#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"

namespace zandor::reports {

namespace {

QString day(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Conditions on the book's own columns (alias `b`), bound in order.
class BookConditions {
 public:
  explicit BookConditions(QString alias) : a_(std::move(alias)) {}
  void eq(const QString& column, const QString& value) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return;
    sql += QStringLiteral(" and %1.%2 = ?").arg(a_, column);
    params << v;
  }
  // codes typed by hand match whatever case the record has
  void code(const QString& column, const QString& value) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return;
    sql += QStringLiteral(" and upper(%1.%2) = upper(?)").arg(a_, column);
    params << v;
  }
  // a word in the title (initials), through the titles' terms where they pay
  void title(const QString& value, BookText column = BookText::Title) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return;
    sql += QStringLiteral(" and ") + bookTextContains(column, v, &params, a_);
  }
  bool price(const QString& value) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return true;
    bool ok = false;
    const Decimal p = Decimal::fromString(v, &ok);
    if (!ok) return false;
    sql += QStringLiteral(" and %1.price = ?::numeric").arg(a_);
    params << p.toVariant();
    return true;
  }
  bool empty() const { return sql.isEmpty(); }
  QString sql;
  QVariantList params;

 private:
  QString a_;
};

bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

const QString kLibNotNumber = QStringLiteral("仓号必须是数字！");
const QString kPriceNotNumber = QStringLiteral("价格必须是数字！");

}  // namespace

bool parseLibNo(const QString& text, int* libNo) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    *libNo = 0;
    return true;
  }
  bool ok = false;
  const int n = t.toInt(&ok);
  if (!ok || n <= 0 || n > 32767) return false;
  *libNo = n;
  return true;
}

ReportStatement jxcQuickStatement(const JxcFilter& f, QString* error) {
  int lib = 0;
  if (!parseLibNo(f.libNo, &lib)) return fail(error, kLibNotNumber), ReportStatement{};
  BookConditions c(QStringLiteral("b"));
  c.code(QStringLiteral("isbn"), f.isbn);
  if (!c.price(f.price)) return fail(error, kPriceNotNumber), ReportStatement{};
  c.title(f.bookName);
  c.eq(QStringLiteral("publish"), f.publish);
  c.eq(QStringLiteral("busi_class"), f.busiClass);
  c.code(QStringLiteral("client_id"), f.mainSupplier);

  ReportStatement st;
  // The lines of the period are summed per book and warehouse in one pass
  // (the sums of jxc's days, without grouping by day first). Only the books
  // that moved are looked at: the stock of each row's warehouse (over its
  // departments, 0 without a stock row) is looked up by key for that row
  // alone, so a page read from a cursor costs the lookups of its rows, and
  // the period decides the work, not the size of the stock table. The
  // movements are offered under the per-book report's names as well, which
  // its print template reads.
  const QString moved = QStringLiteral(
      "select j.book_id, j.lib_no, "
      "coalesce(sum(j.number) filter (where j.kind = 'PURL'), 0) as loadlnum, "
      "coalesce(sum(j.number) filter (where j.kind = 'PURR'), 0) as loadrnum, "
      "coalesce(sum(j.number) filter (where j.kind = 'SALL'), 0) as selllnum, "
      "coalesce(sum(j.number) filter (where j.kind = 'SALR'), 0) as sellrnum, "
      "coalesce(sum(j.number) filter (where j.kind = 'SALT'), 0) as selltnum, "
      "coalesce(sum(j.number) filter (where j.kind = 'EXIN'), 0) as exchinnum, "
      "coalesce(sum(j.number) filter (where j.kind = 'EXOUT'), 0) as exchoutnum "
      "from zandor_movement_lines(?::date, ?::date + 1) j where (? = 0 or j.lib_no = ?) "
      "group by j.book_id, j.lib_no");
  const QVariantList movedParams{day(f.from), day(f.to), lib, lib};
  const QString stock = QStringLiteral(
      "coalesce((select sum(l.lib) from inv_libup l where l.book_id = x.book_id and l.lib_no = x.lib_no), 0) as lib");
  const QString columns = QStringLiteral(
      "select x.book_id, x.lib_no, x.loadlnum, x.loadrnum, x.selllnum, x.sellrnum, x.selltnum, x.exchinnum, "
      "x.exchoutnum, b.isbn, b.publish, b.book_name, b.price, b.allowuse, b.busi_class, b.client_id, s.lib, "
      "x.loadlnum as pur_load, x.loadrnum as pur_reject, x.selllnum as sal_sell, x.sellrnum as sal_reject, "
      "x.selltnum as sal_retail, x.exchinnum as inv_exchin, x.exchoutnum as inv_exchout, s.lib as inv_libup");
  const QString stockJoin = QStringLiteral(" cross join lateral (select ") + stock + QStringLiteral(" offset 0) s");
  // the whole months of the period, when it holds one
  const QDate end = f.to.addDays(1);
  const QDate firstWhole = f.from.day() == 1 ? f.from : QDate(f.from.year(), f.from.month(), 1).addMonths(1);
  const QDate endWhole(end.year(), end.month(), 1);
  if (c.empty() && !f.linesOnly && firstWhole < endWhole) {
    // Without a condition on the books, over whole months (a year moves
    // most of a catalogue): the books are walked in the order of their
    // keys and each book's figures are summed as it is taken, so the first
    // page costs the lookups of its own books, never the whole period
    // summed and sorted first. A book's sales of whole months come from
    // the kept monthly sums per book (SAL_BOOKMONTH, a lookup per month),
    // its receipts, transfers and the sales of the part months at either
    // end from its lines (by the book). The footer's count and sums, which
    // need every book, come after the first page.
    QStringList months;
    for (QDate m = firstWhole; m < endWhole; m = m.addMonths(1)) months << day(m);
    QString parts = QStringLiteral(
        "select k.lib_no::integer as lib_no, 'SAL' || k.ctype as kind, k.number from sal_bookmonth k "
        "where k.month = any(?::date[]) and k.book_id = b.book_id and k.ctype in ('L', 'R', 'T') and k.lines <> 0 "
        "union all select l.lib_no, l.kind, l.number "
        "from zandor_movement_lines(?::date, ?::date, array[b.book_id], false, true) l");
    QVariantList partsParams{QStringLiteral("{") + months.join(u',') + u'}', day(f.from), day(end)};
    for (const auto& [lo, hi] : {std::pair{f.from, firstWhole}, std::pair{endWhole, end}}) {
      if (!(lo < hi)) continue;
      parts += QStringLiteral(" union all select l.lib_no, l.kind, l.number "
                              "from zandor_movement_lines(?::date, ?::date, array[b.book_id], true, false) l");
      partsParams << day(lo) << day(hi);
    }
    const QString perBook = QStringLiteral(
        "select b.book_id, j.lib_no, "
        "coalesce(sum(j.number) filter (where j.kind = 'PURL'), 0)::bigint as loadlnum, "
        "coalesce(sum(j.number) filter (where j.kind = 'PURR'), 0)::bigint as loadrnum, "
        "coalesce(sum(j.number) filter (where j.kind = 'SALL'), 0)::bigint as selllnum, "
        "coalesce(sum(j.number) filter (where j.kind = 'SALR'), 0)::bigint as sellrnum, "
        "coalesce(sum(j.number) filter (where j.kind = 'SALT'), 0)::bigint as selltnum, "
        "coalesce(sum(j.number) filter (where j.kind = 'EXIN'), 0)::bigint as exchinnum, "
        "coalesce(sum(j.number) filter (where j.kind = 'EXOUT'), 0)::bigint as exchoutnum from (") +
                            parts + QStringLiteral(") j where (? = 0 or j.lib_no = ?) group by j.lib_no");
    st.sql = columns + QStringLiteral(" from bas_bookinfo b cross join lateral (") + perBook +
             QStringLiteral(") x") + stockJoin + QStringLiteral(" where b.allowuse = 1 order by b.book_id, x.lib_no");
    st.params << partsParams << lib << lib;
    st.uncompiled = true;
    // the footer over the period's lines summed once, after the first page
    // (the books not in use left out)
    const QString inUse = QStringLiteral(
        " where not exists (select 1 from bas_bookinfo d where d.book_id = x.book_id and d.allowuse <> 1)");
    st.lateFields = QStringList{QStringLiteral("zcount"),    QStringLiteral("loadlnum"),  QStringLiteral("loadrnum"),
                                QStringLiteral("selllnum"),  QStringLiteral("sellrnum"),  QStringLiteral("selltnum"),
                                QStringLiteral("exchinnum"), QStringLiteral("exchoutnum"), QStringLiteral("lib")};
    st.lateRows = QStringLiteral("select x.*, ") + stock + QStringLiteral(" from (") + moved + QStringLiteral(") x") +
                  inUse;
    st.lateParams = movedParams;
    return st;
  }
  if (c.empty()) {
    // Without a condition on the books (a year moves most of a catalogue):
    // the sums come sorted by their key, each with the footer's count and
    // sums over all of them (the books not in use left out through a small
    // index), and the book and its stock are looked up as each row is
    // taken, so the first page costs one pass over the lines and the
    // lookups of its own rows. The stock's sum, a lookup per row, comes
    // after the first page.
    const QString inUse = QStringLiteral(
        " where not exists (select 1 from bas_bookinfo d where d.book_id = x.book_id and d.allowuse <> 1)");
    st.sql = columns +
             QStringLiteral(", x.zcount, x.s_loadlnum, x.s_loadrnum, x.s_selllnum, x.s_sellrnum, x.s_selltnum, "
                            "x.s_exchinnum, x.s_exchoutnum from (select x.*, count(*) over () as zcount, "
                            "sum(x.loadlnum) over () as s_loadlnum, sum(x.loadrnum) over () as s_loadrnum, "
                            "sum(x.selllnum) over () as s_selllnum, sum(x.sellrnum) over () as s_sellrnum, "
                            "sum(x.selltnum) over () as s_selltnum, sum(x.exchinnum) over () as s_exchinnum, "
                            "sum(x.exchoutnum) over () as s_exchoutnum from (") +
             moved + QStringLiteral(") x") + inUse +
             QStringLiteral(" order by book_id, lib_no) x cross join lateral (select * from bas_bookinfo b "
                            "where b.book_id = x.book_id offset 0) b") +
             stockJoin + QStringLiteral(" where b.allowuse = 1 order by book_id, lib_no");
    st.params << movedParams;
    st.wholeFirst = true;
    st.sumsInRows = true;
    st.lateFields = QStringList{QStringLiteral("lib")};
    st.lateRows = QStringLiteral("select ") + stock + QStringLiteral(" from (") + moved + QStringLiteral(") x") + inUse;
    st.lateParams = movedParams;
    return st;
  }
  // a condition on the books: the books that meet it, read from a cursor
  st.sql = columns + QStringLiteral(" from (") + moved +
           QStringLiteral(") x join bas_bookinfo b on b.book_id = x.book_id") + stockJoin +
           QStringLiteral(" where b.allowuse = 1") + c.sql + QStringLiteral(" order by x.book_id, x.lib_no");
  st.params << movedParams << c.params;
  return st;
}

bool jxcWalkPays(const JxcFilter& f, QSqlDatabase db) {
  TbtAdoQuery q(db);
  // Summing the lines first costs the period's lines before the first page
  // (about a second for 200,000 of them) and reads every row quickly after
  // it; the walk costs a page of books for the first page, and every book
  // of the catalogue for the rest. So the lines are summed first while they
  // are few, or sparse over the catalogue (a page of the walk would pass
  // over many books that did not move); the books are walked where the
  // period holds several lines a book, or many lines over a tenth of the
  // books at least. The catalogue's size as the server last counted it (a
  // table never counted is counted now).
  return q.OpenSQL(QStringLiteral(
             "select k.lines >= 3 * b.books or (k.lines >= 200000 and k.lines * 10 >= b.books) "
             "from (select coalesce(sum(k.lines), 0) as lines from (select day, lines from zandor_day_moves "
             "union all select day, lines from zandor_day_moves_new) k where k.day >= ?::date and k.day < ?::date + 1) k, "
             "(select case when c.reltuples >= 0 then c.reltuples else (select count(*) from bas_bookinfo) end as books "
             "from pg_class c where c.oid = 'bas_bookinfo'::regclass) b"),
             {day(f.from), day(f.to)}) &&
         !q.eof() && q.value(0).toBool();
}

namespace {
// The books the per-book report works on: its filter over the catalogue.
BookConditions jxcNewBooks(const JxcFilter& f) {
  BookConditions c(QStringLiteral("b"));
  c.code(QStringLiteral("isbn"), f.isbn);
  c.title(f.bookName);
  c.eq(QStringLiteral("publish"), f.publish);
  c.eq(QStringLiteral("busi_class"), f.busiClass);
  c.code(QStringLiteral("client_id"), f.mainSupplier);
  return c;
}
const QHash<QString, QString>& jxcNewBookOrders() {
  static const QHash<QString, QString> books = {{QStringLiteral("ISBN"), QStringLiteral("b.isbn")},
                                                {QStringLiteral("书名"), QStringLiteral("b.book_name")},
                                                {QStringLiteral("出版社"), QStringLiteral("b.publish")}};
  return books;
}
}  // namespace

ReportStatement jxcNewBooksStatement(const JxcFilter& f) {
  const BookConditions c = jxcNewBooks(f);
  ReportStatement st;
  st.sql = QStringLiteral("select b.book_id from bas_bookinfo b where b.allowuse = 1") + c.sql;
  st.params = c.params;
  const QString order = jxcNewBookOrders().value(f.order.trimmed());
  st.sql += QStringLiteral(" order by ") + (order.isEmpty() ? QString() : order + QStringLiteral(", ")) +
            QStringLiteral("b.book_id");
  return st;
}

ReportStatement jxcNewStatement(const JxcFilter& f, const QString& afterOrder, QString* error) {
  int lib = 0;
  if (!parseLibNo(f.libNo, &lib)) return fail(error, kLibNotNumber), ReportStatement{};
  const BookConditions c = jxcNewBooks(f);

  ReportStatement st;
  // caljxc works out every book before its first row: planned as a whole
  // (a cursor would plan its joins for the first rows, and they never come
  // early), its rows taken page by page
  st.wholeFirst = true;
  st.sql = QStringLiteral("select v.lib_no, v.isbn, v.publish, v.book_name, v.price, v.pur_all, v.sal_all, v.inv_libup, "
                          "v.sal_sell, v.sal_reject, v.sal_retail, v.pur_load, v.pur_reject, v.inv_exchin, "
                          "v.inv_exchout, v.inv_check, v.inv_checkinv, v.book_id from caljxc(");
  if (c.empty()) {
    st.sql += QStringLiteral("null");
  } else {
    st.sql += QStringLiteral("array(select b.book_id from bas_bookinfo b where b.allowuse = 1") + c.sql +
              QStringLiteral(")");
    st.params << c.params;
  }
  st.sql += QStringLiteral(", ?, ?::date, ?::date) v join bas_bookinfo b on b.book_id = v.book_id "
                           "where b.allowuse = 1 and ?::date <= ?::date");
  st.params << lib << day(f.from) << day(f.to.addDays(1)) << day(f.from) << day(f.to);

  static const QHash<QString, QString> after = {
      {QStringLiteral("批销"), QStringLiteral("v.sal_sell desc")},   {QStringLiteral("批销退货"), QStringLiteral("v.sal_reject")},
      {QStringLiteral("批退"), QStringLiteral("v.sal_reject")},       {QStringLiteral("零售"), QStringLiteral("v.sal_retail desc")},
      {QStringLiteral("进货"), QStringLiteral("v.pur_load desc")},    {QStringLiteral("进退"), QStringLiteral("v.pur_reject")},
      {QStringLiteral("调入"), QStringLiteral("v.inv_exchin desc")},  {QStringLiteral("调出"), QStringLiteral("v.inv_exchout desc")},
      {QStringLiteral("所有销售"), QStringLiteral("v.sal_all desc")}, {QStringLiteral("所有进货"), QStringLiteral("v.pur_all desc")}};
  QString order = after.value(afterOrder.trimmed());
  if (order.isEmpty()) order = jxcNewBookOrders().value(f.order.trimmed());
  // the order names the result's own columns: a statement wrapped around
  // this one (the footer's sums on each row) sorts by them too
  order.remove(QStringLiteral("v.")).remove(QStringLiteral("b."));
  st.sql += QStringLiteral(" order by ") + (order.isEmpty() ? QString() : order + QStringLiteral(", ")) +
            QStringLiteral("book_id");
  return st;
}

ReportStatement jxcSingleStatement(const JxcFilter& f, QString* error) {
  int lib = 0;
  if (!parseLibNo(f.libNo, &lib)) return fail(error, kLibNotNumber), ReportStatement{};
  BookConditions c(QStringLiteral("bk"));
  const QString title = f.bookName.trimmed();
  if (!title.isEmpty()) {
    // letters first: the pinyin initials, anything else: the title itself
    const ushort u = title.at(0).unicode();
    c.title(title, u >= 65 && u <= 122 ? BookText::Initials : BookText::Title);
  }
  c.code(QStringLiteral("isbn"), f.isbn);
  if (!c.price(f.price)) return fail(error, kPriceNotNumber), ReportStatement{};
  c.eq(QStringLiteral("publish"), f.publish);
  c.eq(QStringLiteral("busi_class"), f.busiClass);
  c.eq(QStringLiteral("goods_class"), f.goodsClass);
  c.eq(QStringLiteral("isbn_class"), f.isbnClass);
  c.code(QStringLiteral("client_id"), f.mainSupplier);
  const QString store = f.storeNo.trimmed();

  ReportStatement st;
  const QString from = day(f.from), to = day(f.to.addDays(1));
  st.sql = QStringLiteral("with mv as (");
  const QStringList kinds{QStringLiteral("PURL"), QStringLiteral("PURR"), QStringLiteral("SALL"), QStringLiteral("SALR"),
                          QStringLiteral("INVC")};
  for (int i = 0; i < kinds.size(); ++i) {
    if (i) st.sql += QStringLiteral(" union all ");
    st.sql += QStringLiteral("select '%1'::text as kind, p.* from p_booklist('%1', ?::date, ?::date) p "
                             "where (? = 0 or p.jlib_no = ?)")
                  .arg(kinds[i]);
    st.params << from << to << lib << lib;
  }
  // one row per book and warehouse: the stock over the warehouse's
  // departments (of the department chosen), and the movements of the
  // warehouse beside it, also where the book has no stock row there
  st.sql += QStringLiteral(
      "), st as (select l.book_id, l.lib_no, sum(l.lib) as lib, min(l.discount) as discount from inv_libup l "
      "where (? = 0 or l.lib_no = ?) and (? = '' or upper(l.store_no) = upper(?)) group by l.book_id, l.lib_no), "
      "k as (select book_id, lib_no from st union select book_id, jlib_no from mv where ? = '') "
      "select a.book_id, a.lib_no, ");
  st.params << lib << lib << store << store << store;
  st.sql += QStringLiteral(
      "? as store_no, bk.book_name, bk.isbn, bk.price, bk.publish, bk.client_id, st.discount, bk.goods_class, "
      "bk.isbn_class, bk.allowuse, coalesce(st.lib, 0) as lib");
  st.params << store;
  const QStringList names{QStringLiteral("load"), QStringLiteral("rej"), QStringLiteral("sell"), QStringLiteral("sellr"),
                          QStringLiteral("chk")};
  for (int i = 0; i < kinds.size(); ++i)
    st.sql += QStringLiteral(", coalesce(m%1.number, 0) as %2_num, coalesce(m%1.money_m, 0) as %2_m, "
                             "coalesce(m%1.money_s, 0) as %2_s")
                  .arg(i)
                  .arg(names[i]);
  st.sql += QStringLiteral(" from k a join bas_bookinfo bk on bk.book_id = a.book_id "
                           "left join st on st.book_id = a.book_id and st.lib_no = a.lib_no");
  for (int i = 0; i < kinds.size(); ++i)
    st.sql += QStringLiteral(" left join mv m%1 on m%1.kind = '%2' and m%1.book_id = a.book_id and m%1.jlib_no = a.lib_no")
                  .arg(i)
                  .arg(kinds[i]);
  st.sql += QStringLiteral(" where bk.allowuse = 1 and ?::date <= ?::date") + c.sql +
            QStringLiteral(" order by bk.isbn, a.book_id, a.lib_no");
  st.params << day(f.from) << day(f.to) << c.params;
  return st;
}

void addJxcSingleFields(ReportResult& r) {
  addCalcField(r, QStringLiteral("real_load"), [](const ReportResult& r, int i) -> QVariant {
    return (decimalAt(r, i, QStringLiteral("load_num")) + decimalAt(r, i, QStringLiteral("rej_num"))).toString();
  });
  addCalcField(r, QStringLiteral("real_sell"), [](const ReportResult& r, int i) -> QVariant {
    return (decimalAt(r, i, QStringLiteral("sell_num")) + decimalAt(r, i, QStringLiteral("sellr_num"))).toString();
  });
}

ReportStatement dateSumStatement(const QDate& from, const QDate& to) {
  ReportStatement st;
  st.sql = QStringLiteral("select * from calsum(?::date, ?::date) order by order_date");
  st.params << day(from) << day(to.addDays(1));
  return st;
}

ReportStatement groupSumStatement(GroupKind kind, const QDate& from, const QDate& to, const QString& libNo,
                                  QString* error) {
  int lib = 0;
  if (!parseLibNo(libNo, &lib)) return fail(error, kLibNotNumber), ReportStatement{};
  ReportStatement st;
  const char* fn = kind == GroupKind::BusiClass ? "grpbusi" : kind == GroupKind::Publisher ? "grppub" : "grpprovide";
  const char* key = kind == GroupKind::BusiClass ? "busi_class" : kind == GroupKind::Publisher ? "publish" : "client_id";
  st.sql = QStringLiteral("select g.%1").arg(QLatin1String(key));
  if (kind == GroupKind::Provider) st.sql += QStringLiteral(", p.name");
  st.sql += QStringLiteral(", g.pur_allm, g.pur_alls, g.sal_allm, g.sal_alls, g.inv_allm, g.inv_alls "
                           "from %1(?::date, ?::date, nullif(?, 0)) g")
                .arg(QLatin1String(fn));
  if (kind == GroupKind::Provider) st.sql += QStringLiteral(" left join bas_provide p on p.client_no = g.client_id");
  st.sql += QStringLiteral(" order by g.%1").arg(QLatin1String(key));
  st.params << day(from) << day(to.addDays(1)) << lib;
  return st;
}

bool foldGroupStock(QSqlDatabase db, int least) {
  TbtAdoQuery q(db);
  return q.RunSQL(QStringLiteral("select zandor_group_stock_fold(?)"), {least}) && foldMovementSums(db, least);
}

bool foldMovementSums(QSqlDatabase db, int least) {
  TbtAdoQuery q(db);
  return q.RunSQL(QStringLiteral("select zandor_movement_sums_fold(?)"), {least});
}

ReportStatement analyBookNewStatement(const AnalyBookFilter& filter, bool* ok) {
  AnalyBookFilter f = filter;
  f.order.clear();
  f.movementCounts = false;
  f.belowFloor = false;
  ReportStatement inner = analyBookStatement(f, ok);
  if (ok && !*ok) return {};
  ReportStatement st;
  st.sql = QStringLiteral(
               "select s.book_id, s.isbn, s.book_name, s.publish, s.price, s.fint2, s.fint3, "
               "coalesce(k.sal_sell, 0) as sal_sell, coalesce(k.sal_reject, 0) as sal_reject, "
               "coalesce(k.sal_retail, 0) as sal_retail, coalesce(k.sal_all, 0) as sal_all, "
               "coalesce(k.pur_load, 0) as pur_load, coalesce(k.pur_reject, 0) as pur_reject, "
               "coalesce(k.pur_all, 0) as pur_all, b.inv_exchin, b.inv_exchout, "
               "b.inv_check, b.inv_checkinv, b.inv_billin, b.inv_billout, s.bclient_id, s.ftime1, s.corder_no, "
               "s.number, s.money_dm, s.money_ds, s.cost, s.liyun from (") +
           inner.sql +
           QStringLiteral(") s join bas_bookinfo b on b.book_id = s.book_id "
                          "left join zandor_book_counters k on k.book_id = s.book_id");
  st.params = inner.params;
  const bool returns = f.kind == kSellReturn || f.kind == kRetailReturn || f.kind == kPurReturn;
  static const QHash<QString, QString> orders = {
      {"ISBN", "s.isbn"},        {"书名", "s.book_name"},           {"版别", "s.publish"},
      {"单价", "s.price"},       {"码洋", "s.money_dm desc"},       {"实洋", "s.money_ds desc"},
      {"库存", "s.fint3 desc"},  {"总库存", "s.fint2 desc"},         {"最后进货时间", "s.ftime1 desc"}};
  QString order = filter.order == QLatin1String("数量") ? (returns ? QStringLiteral("s.number") : QStringLiteral("s.number desc"))
                                                         : orders.value(filter.order);
  if (!order.isEmpty()) st.sql += QStringLiteral(" order by ") + order;
  return st;
}

bool refreshMovementCounters(const CounterRefresh& r, QString* error, QSqlDatabase db,
                             const std::function<bool(int done, int total)>& step, bool* cancelled) {
  if (cancelled) *cancelled = false;
  const bool listed = r.books.sql.isEmpty();
  if (listed && r.bookIds.isEmpty()) return true;
  int lib = 0;
  if (!parseLibNo(r.movementLibNo, &lib)) return fail(error, kLibNotNumber);
  int stockLib = 0;
  if (!parseLibNo(r.stockLibNo, &stockLib)) return fail(error, kLibNotNumber);
  // The books and what the analysis counted of each (a book listed twice
  // counts with its first row): the rows of the analysis statement, read on
  // the server, or the list given.
  QString books;
  QVariantList booksParams;
  if (listed) {
    QList<long long> ids;
    QStringList analysed;
    ids.reserve(r.bookIds.size());
    analysed.reserve(r.bookIds.size());
    for (qsizetype i = 0; i < r.bookIds.size(); ++i) {
      ids << r.bookIds[i];
      analysed << (i < r.analysed.size() ? r.analysed[i].toString() : QStringLiteral("0"));
    }
    books = QStringLiteral("select * from unnest(?::integer[], ?::numeric[]) with ordinality as r(book_id, analysed, n)");
    booksParams << intArrayParam(ids) << textArrayParam(analysed);
  } else {
    books = QStringLiteral("select x.book_id::integer as book_id, x.number::numeric as analysed, "
                           "row_number() over () as n from (") + r.books.sql + QStringLiteral(") x");
    booksParams = r.books.params;
  }
  // The movement figures of every listed book are summed in one pass over
  // the period's lines, before the first batch, into a table of this
  // connection alone: a batch that read the lines itself would read the
  // whole period again for its few books (the refresh cost books times
  // lines), and one that read its books' lines by their key reads them
  // scattered over the tables. What a book's lines are summed to, per kind
  // (`books` lists the books whose lines are read, null for every book's;
  // `tail` ends the statement; the fifo column is every sale since the first
  // day):
  auto sums = [](const QString& books, const QString& tail) {
    return QStringLiteral(
               "sum(l.number) filter (where l.kind = 'SALL' and l.order_date < ?) as sal_sell, "
               "sum(l.number) filter (where l.kind = 'SALR' and l.order_date < ?) as sal_reject, "
               "sum(l.number) filter (where l.kind = 'SALT' and l.order_date < ?) as sal_retail, "
               "sum(l.number) filter (where l.kind in ('SALL', 'SALR', 'SALT') and l.order_date < ?) as sal_all, "
               "sum(l.number) filter (where l.kind = 'PURL' and l.order_date < ?) as pur_load, "
               "sum(l.number) filter (where l.kind = 'PURR' and l.order_date < ?) as pur_reject, "
               "sum(l.number) filter (where l.kind in ('PURL', 'PURR') and l.order_date < ?) as pur_all, "
               "sum(l.number) filter (where l.kind in ('SALL', 'SALR', 'SALT')) as sold "
               "from zandor_movement_lines(?::timestamp, ?::timestamp, ") + books + QStringLiteral(") l "
               "where (? = 0 or l.lib_no = ?) "
               "and l.kind in ('SALL', 'SALR', 'SALT', 'PURL', 'PURR') and (l.kind like 'SAL%' or l.order_date < ?) ") +
           tail;
  };
  // its values: the end of the period for each kind, the lines from the
  // first day to the end (or, first in first out, on), the warehouse
  const QString end = day(r.to.addDays(1));
  QVariantList sumsParams;
  for (int i = 0; i < 7; ++i) sumsParams << end;
  sumsParams << day(r.from) << (r.fifo ? QStringLiteral("infinity") : end) << lib << lib << end;
  TbtAdoQuery q(db);
  const QString figures = QStringLiteral("zandor_counter_figures");
  const QString drop = QStringLiteral("drop table if exists ") + figures;
  // A sale saved while the sums were read, or since, is not in them; a
  // batch sums again, after it holds its books, those of its books whose
  // stock rows were written by a transaction the sums did not see (every
  // stock rule writes the row of the line's book). The snapshot is taken
  // before the sums', so it sees no more than they do.
  QString snapshot;
  const bool made =
      q.RunSQL(drop) &&
      q.RunSQL(QStringLiteral("create temporary table ") + figures +
               QStringLiteral(" (book_id integer primary key, analysed numeric, sal_sell numeric, sal_reject numeric, "
                              "sal_retail numeric, sal_all numeric, pur_load numeric, pur_reject numeric, "
                              "pur_all numeric, sold numeric)")) &&
      q.OpenSQL(QStringLiteral("select pg_current_snapshot()::text")) && !q.eof() &&
      !(snapshot = q.value(0).toString()).isEmpty() &&
      q.RunSQL(QStringLiteral("insert into ") + figures + QStringLiteral(
               " with r as (select distinct on (book_id) book_id, analysed from (") + books + QStringLiteral(") r "
               "where book_id is not null order by book_id, n), "
               "mv as (select l.book_id, ") + sums(QStringLiteral("null"), QStringLiteral("group by l.book_id")) + QStringLiteral(") "
               "select r.book_id, r.analysed, mv.sal_sell, mv.sal_reject, mv.sal_retail, mv.sal_all, mv.pur_load, "
               "mv.pur_reject, mv.pur_all, mv.sold from r left join mv on mv.book_id = r.book_id"),
               booksParams + sumsParams) &&
      q.RunSQL(QStringLiteral("analyze ") + figures) &&
      q.OpenSQL(QStringLiteral("select count(*) from ") + figures) && !q.eof();
  const int total = made ? q.value(0).toInt() : 0;
  if (!made) {
    q.RunSQL(drop);
    return fail(error, QStringLiteral("操作不成功!"));
  }
  // The books in the order of their keys, in batches of short transactions:
  // a till that saves a sale of a listed book waits at most for one batch,
  // and two refreshes at once take the rows in the same order. Each batch's
  // keys are read from the table as it starts: the program never holds the
  // whole set.
  const QString nextSql = QStringLiteral(
      "select count(*), max(book_id), coalesce(array_agg(book_id order by book_id)::text, '{}') "
      "from (select book_id from ") + figures + QStringLiteral(" where book_id > ? order by book_id limit ?) x");
  // The batch's books are held first, in a statement of their own, so what
  // follows reads a sale that held one of them only once it has committed.
  const QString lockSql = QStringLiteral(
      "select count(*) from (select 1 from bas_bookinfo where book_id = any(?::integer[]) "
      "order by book_id for update) x");
  // Whether a row was written by a transaction the sums did not see (its
  // writer as a full transaction number: ours less its age).
  const QString unseen = QStringLiteral(
      "not pg_visible_in_snapshot((pg_current_xact_id()::text::bigint - age(%1.xmin))::text::xid8, ?::pg_snapshot)");
  // The figures of the books `which` selects (as t.book_id) summed again.
  auto sumAgain = [&](const QString& which) {
    return QStringLiteral("update ") + figures + QStringLiteral(
               " f set sal_sell = x.sal_sell, sal_reject = x.sal_reject, sal_retail = x.sal_retail, "
               "sal_all = x.sal_all, pur_load = x.pur_load, pur_reject = x.pur_reject, pur_all = x.pur_all, "
               "sold = x.sold from (") + which + QStringLiteral(") t cross join lateral (select ") +
           sums(QStringLiteral("array[t.book_id]"), QString()) + QStringLiteral(") x where f.book_id = t.book_id");
  };
  const QString movedSql = sumAgain(
      QStringLiteral("select distinct s.book_id from inv_libup s where s.book_id = any(?::integer[]) and ") +
      unseen.arg(QStringLiteral("s")));
  const QString listedSql = sumAgain(QStringLiteral("select unnest(?::integer[]) as book_id"));
  // The figures go to the books' own counter rows, not the catalogue: a
  // refresh of every book then writes narrow rows of one index instead of
  // the catalogue's wide ones, and the exchange's marks of the catalogue
  // never see it. A book whose figures are unchanged is not rewritten: most
  // books of a large result did not move and keep their zeros.
  const QString sql = QStringLiteral(
      "with f as (select * from ") + figures + QStringLiteral(
      " where book_id = any(?::integer[])), "
      "st as (select s.book_id, sum(s.lib) as fint2, sum(s.lib) filter (where ? = 0 or s.lib_no = ?) as fint3 "
      "from inv_libup s where s.book_id in (select book_id from f) group by s.book_id) "
      "insert into zandor_book_counters as k (book_id, fint2, fint3, sal_sell, sal_reject, sal_retail, sal_all, "
      "pur_load, pur_reject, pur_all) "
      "select f.book_id, coalesce(st.fint2, 0)::integer, coalesce(st.fint3, 0)::integer, "
      "coalesce(f.sal_sell, 0), coalesce(f.sal_reject, 0), coalesce(f.sal_retail, 0), "
      // first in first out: all sales since the first day, capped at what
      // the analysis counted
      "case when ? then (case when f.sold is null then 0 when f.sold >= f.analysed then f.analysed else f.sold end) "
      "else coalesce(f.sal_all, 0) end, "
      "coalesce(f.pur_load, 0), coalesce(f.pur_reject, 0), coalesce(f.pur_all, 0) "
      "from f left join st on st.book_id = f.book_id "
      "on conflict (book_id) do update set fint2 = excluded.fint2, fint3 = excluded.fint3, "
      "sal_sell = excluded.sal_sell, sal_reject = excluded.sal_reject, sal_retail = excluded.sal_retail, "
      "sal_all = excluded.sal_all, pur_load = excluded.pur_load, pur_reject = excluded.pur_reject, "
      "pur_all = excluded.pur_all "
      "where (k.fint2, k.fint3, k.sal_sell, k.sal_reject, k.sal_retail, k.sal_all, k.pur_load, k.pur_reject, k.pur_all) "
      "is distinct from (excluded.fint2, excluded.fint3, excluded.sal_sell, excluded.sal_reject, excluded.sal_retail, "
      "excluded.sal_all, excluded.pur_load, excluded.pur_reject, excluded.pur_all)");
  // One short transaction: the books of `ids` held, those `again` names
  // summed again, the changed ones rewritten.
  auto batch = [&](const QString& ids, const QString& again, const QVariantList& againParams) {
    return db::retryOnDeadlock(
        db, QStringLiteral("movement counters"),
        [&] {
          db::Transaction tx(db);
          TbtAdoQuery b(db);
          return b.RunSQL(lockSql, {ids}) && b.RunSQL(again, againParams + sumsParams) &&
                 b.RunSQL(sql, {ids, stockLib, stockLib, r.fifo}) && tx.commit();
        },
        {});
  };
  const int size = std::max(1, r.batchSize);
  bool ok = true;
  int finished = 0;
  qlonglong lastDone = std::numeric_limits<int>::min();
  while (finished < total) {
    TbtAdoQuery next(db);
    if (!next.OpenSQL(nextSql, {lastDone, size}) || next.eof() || next.value(0).toInt() == 0) {
      ok = fail(error, QStringLiteral("操作不成功!"));
      break;
    }
    const int n = next.value(0).toInt();
    const qlonglong last = next.value(1).toLongLong();
    const QString ids = next.value(2).toString();
    if (!batch(ids, movedSql, {ids, snapshot})) {
      ok = fail(error, QStringLiteral("操作不成功!"));
      break;
    }
    finished += n;
    lastDone = last;
    if (step && !step(finished, total) && finished < total) {
      if (cancelled) *cancelled = true;
      ok = false;
      break;
    }
  }
  // A bill whose header alone changed (re-dated, say) moved no stock row,
  // so no batch saw it; and a save that reached a book after its batch
  // (a line taken out of a bill, or given another book, a bill deleted)
  // leaves the book out of its bill's lines. Once the batches are done, the
  // books done whose figures are summed again, in batches as before, are
  // those of the bills written since the sums, and those whose stock rows
  // or stock journal were written since: every stock rule writes the row of
  // a line's book, and a step that deletes bills with the rules off (the
  // cleanup, a merge) journals the stock of their books. (Headers rather
  // than lines: a changed quantity writes a stock row, and the bill tables
  // hold far fewer headers than lines.)
  QList<long long> changed;
  if (finished > 0) {
    // (the books done are those up to the last batch's last key)
    const QString changedSql =
        QStringLiteral("select f.book_id from ") + figures +
        QStringLiteral(" f where f.book_id <= ? and f.book_id in ("
                       "select d.book_id from sal_sellmaster m join sal_selldetail d on d.order_no = m.order_no "
                       "where ") + unseen.arg(QStringLiteral("m")) +
        QStringLiteral(" union all select d.book_id from pur_loadmaster m join pur_loaddetail d "
                       "on d.order_no = m.order_no where ") + unseen.arg(QStringLiteral("m")) +
        QStringLiteral(" union all select s.book_id from inv_libup s where ") + unseen.arg(QStringLiteral("s")) +
        QStringLiteral(" union all select j.book_id from inv_stockjournal j where ") + unseen.arg(QStringLiteral("j")) +
        QStringLiteral(") order by f.book_id");
    TbtAdoQuery c(db);
    if (!c.OpenSQL(changedSql, {lastDone, snapshot, snapshot, snapshot, snapshot})) {
      q.RunSQL(drop);
      return fail(error, QStringLiteral("操作不成功!"));
    }
    for (; !c.eof(); c.next()) changed << c.value(0).toLongLong();
  }
  for (qsizetype at = 0; at < changed.size(); at += size) {
    const QString ids = intArrayParam(changed.mid(at, size));
    if (!batch(ids, listedSql, {ids})) {
      ok = fail(error, QStringLiteral("操作不成功!"));
      break;
    }
  }
  q.RunSQL(drop);
  return ok;
}

}  // namespace zandor::reports
