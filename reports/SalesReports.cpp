#include "reports/SalesReports.h"

#include "foundation/Query.h"

namespace zandor::reports {

namespace {

QString ts(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

// Up to a month the footer reads the period's lines bill by bill, beside
// the first page; beyond it one pass over every line is cheaper (measured
// at 1.2 million lines: a month 0.5 - 0.9 s bill by bill against 1.1 -
// 1.5 s, three months 1.7 s against 0.9 s, a year 4.3 s against 1.5 s), and
// the footer comes after the first page.
constexpr qint64 kBillByBillSecs = 31LL * 24 * 3600 + 1;
// Beyond this many lines the footer comes after the first page also for a
// short period: a busy shop's month (386,000 sales lines) took 2.3 s to sum
// bill by bill, and the first page waited for it.
constexpr qint64 kFooterBesideLines = 100000;

// the lines' footer when it comes after the first page
QStringList lateSumFields() {
  return {QStringLiteral("zcount"),  QStringLiteral("number"),  QStringLiteral("discount"), QStringLiteral("money_m"),
          QStringLiteral("money_s"), QStringLiteral("cost"),    QStringLiteral("gainly"),   QStringLiteral("paidd")};
}

struct Builder {
  ReportStatement st;
  void raw(const QString& cond) { st.sql += cond; }
  void eq(const QString& col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 = ?").arg(col);
    st.params << text.trimmed();
  }
  void contains(const QString& col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 ilike ?").arg(col);
    st.params << likeContains(text.trimmed());
  }
};

QString kindCondition(const SalesReportFilter& f, SalesTab tab) {
  const bool lines = tab == SalesTab::Lines;
  if (f.variant == SalesVariant::Member) {
    if (f.kind == 1) return lines ? QStringLiteral(" where ctype = 'T' and number < 0") : QStringLiteral(" where ctype = 'T' and money_m < 0");
    return QStringLiteral(" where ctype = 'T'");
  }
  switch (f.kind) {
    case 1: return lines ? QStringLiteral(" where ctype <> 'T'") : QStringLiteral(" where ctype in ('L', 'R')");
    case 2:
      // the summary counts the returned lines, as the lines tab does
      return tab == SalesTab::List ? QStringLiteral(" where ctype = 'T' and money_m < 0")
                                   : QStringLiteral(" where ctype = 'T' and number < 0");
    case 3: return lines ? QStringLiteral(" where ctype <> 'a'") : QStringLiteral(" where ctype in ('L', 'R', 'T')");
    default: return QStringLiteral(" where ctype = 'T'");
  }
}

QString orderClause(const SalesReportFilter& f, SalesTab tab) {
  const bool lines = tab == SalesTab::Lines;
  if (f.variant == SalesVariant::Member) {
    static const char* list[] = {" order by order_date", " order by order_no", " order by book_sum desc",
                                 " order by money_m desc", " order by money_s desc", "", " order by operator"};
    static const char* line[] = {" order by order_date", " order by order_no", " order by number desc",
                                 " order by money_m desc", " order by money_s desc", " order by discount", ""};
    if (f.order < 0 || f.order > 6) return {};
    return QString::fromLatin1(lines ? line[f.order] : list[f.order]);
  }
  if (f.order < 0 || f.order > 8)
    return lines ? QStringLiteral(" order by order_date, seq_no") : QStringLiteral(" order by order_date");
  static const char* list[] = {" order by order_date",    " order by order_no", " order by book_sum desc",
                               " order by money_m desc",  " order by money_s desc", " order by order_date",
                               " order by operator",      " order by client_id",  " order by name"};
  // the line amounts of the line view stand in for the bill totals
  static const char* line[] = {" order by order_date",   " order by order_no",    " order by number desc",
                               " order by money_m desc", " order by money_s desc", " order by discount",
                               " order by order_date",   " order by client_id",   " order by name"};
  return QString::fromLatin1(lines ? line[f.order] : list[f.order]);
}

void bookCondition(Builder& b, const SalesReportFilter& f) {
  if (f.variant == SalesVariant::Member) {
    if (!f.isbn.isEmpty() && !f.bookName.isEmpty() && f.bookId != 0) {
      b.raw(QStringLiteral(" and book_id = ?"));
      b.st.params << f.bookId;
    }
    return;
  }
  if (!f.isbn.trimmed().isEmpty() && !f.bookName.trimmed().isEmpty() && f.bookId != 0) {
    b.raw(QStringLiteral(" and book_id = ?"));
    b.st.params << f.bookId;
  } else if (!f.isbn.trimmed().isEmpty()) {
    b.eq(QStringLiteral("isbn"), f.isbn);
  } else {
    b.contains(QStringLiteral("book_name"), f.bookName);
  }
}

void dateConditions(Builder& b, const SalesReportFilter& f) {
  if (f.useFrom && f.from.isValid()) {
    b.raw(QStringLiteral(" and order_date >= ?::timestamp"));
    b.st.params << ts(f.from);
  }
  if (f.useTo && f.to.isValid()) {
    // the whole last second, milliseconds included
    b.raw(QStringLiteral(" and order_date < ?::timestamp"));
    b.st.params << ts(f.to.addSecs(1));
  }
}

void tillCondition(Builder& b, const SalesReportFilter& f) {
  if (f.posNo.trimmed().isEmpty()) return;
  const QString sep = f.variant == SalesVariant::Member ? QStringLiteral(".") : QStringLiteral(".L");
  b.raw(QStringLiteral(" and order_no ilike ?"));
  b.st.params << likeContains(f.shopNo + sep + f.posNo.trimmed());
}

}  // namespace

bool isRetailKind(const SalesReportFilter& f) {
  return f.variant == SalesVariant::Member || f.kind == 0 || f.kind == 2;
}

ReportStatement salesReportStatement(const SalesReportFilter& f, SalesTab tab) {
  Builder b;
  const bool member = f.variant == SalesVariant::Member;
  const bool lines = tab == SalesTab::Lines;
  if (tab == SalesTab::Summary) {
    b.raw(QStringLiteral("select book_id, isbn, book_name, publish, book_price as price, count(order_no) as corder_no, "
                         "sum(number) as number, sum(money_m) as money_dm from VWSAL_SELLDECOSTD2A"));
    b.raw(kindCondition(f, tab));
    dateConditions(b, f);
    b.eq(QStringLiteral("operator"), f.operatorName);
    b.eq(isRetailKind(f) ? QStringLiteral("member_id") : QStringLiteral("client_id"), f.party);
    b.eq(QStringLiteral("cast(lib_no as text)"), f.libNo);
    b.eq(QStringLiteral("mode_id"), f.modeId);
    b.eq(QStringLiteral("goods_class"), f.goodsClass);
    b.eq(QStringLiteral("busi_class"), f.busiClass);
    bookCondition(b, f);
    tillCondition(b, f);
    b.raw(QStringLiteral(" group by book_id, isbn, book_name, publish, book_price order by book_id"));
    return b.st;
  }
  // The lines' computed columns come with the rows, so the footer's
  // aggregate sums them on the server like any other column. A NULL cost
  // leaves the margin empty; a line counts as paid only when its whole bill
  // is; the premium over the retail discount is left empty without one.
  static const QString margin = QStringLiteral("case when v.cost is null then null else coalesce(v.money_s, 0) - v.cost end as gainly");
  // the lines' columns and view (the footer reads them by bill, below)
  static const QString paid = QStringLiteral(
      "case when coalesce(v.money_ds, 0) <= coalesce(v.paid, 0) then coalesce(v.money_s, 0) else 0 end as paidd");
  // the lines' columns and view (the footer reads them by bill, below), and
  // the rows a long period's footer sums (the same lines, without the
  // catalogue's columns nobody asked for)
  QString lineColumns, lineView, sumRows;
  if (member) {
    lineColumns = QStringLiteral("select v.*, ") + margin;
    lineView = QStringLiteral("VWSAL_SELLDETAILMEM");
    sumRows = QStringLiteral("select v.*, mb.workcompany, ") + margin +
              QStringLiteral(" from VWSAL_SELLDETAILSUM v join BAS_MEMBER mb on mb.member_id = v.member_id");
    b.raw(lines ? lineColumns + QStringLiteral(" from VWSAL_SELLDETAILMEM v") : QStringLiteral("select * from VWSAL_SELLMAMEM"));
  } else if (lines && f.variant == SalesVariant::Quantity) {
    lineColumns = QStringLiteral("select v.*");
    lineView = QStringLiteral("VWSAL_SELLDECOSTD2A");
    sumRows = QStringLiteral("select v.* from VWSAL_SELLDETAILSUM v");
    b.raw(QStringLiteral("select * from VWSAL_SELLDECOSTD2A"));
  } else if (lines) {
    lineColumns = QStringLiteral("select v.*, ") + margin + QStringLiteral(", ") + paid +
                  QStringLiteral(", case when coalesce(v.sell_price, 0) = 0 then null"
                                 " else round(coalesce(v.number, 0) * coalesce(v.price, 0) * (coalesce(v.discount, 0) - v.sell_price), 4)"
                                 " end as liyun_ls");
    lineView = QStringLiteral("VWSAL_SELLDECOSTD2B");
    sumRows = QStringLiteral("select v.*, ") + margin + QStringLiteral(", ") + paid +
              QStringLiteral(" from VWSAL_SELLDETAILSUM v");
    b.raw(lineColumns + QStringLiteral(" from VWSAL_SELLDECOSTD2B v"));
  } else {
    b.raw(QStringLiteral("select * from VWSAL_SELLMACOST2"));
  }
  const qsizetype conditionsAt = b.st.sql.size();
  const qsizetype paramsAt = b.st.params.size();
  b.raw(kindCondition(f, tab));
  b.eq(isRetailKind(f) ? QStringLiteral("member_id") : QStringLiteral("client_id"), f.party);
  dateConditions(b, f);
  b.eq(QStringLiteral("cast(lib_no as text)"), f.libNo);
  if (!member) b.eq(QStringLiteral("mode_id"), f.modeId);
  if (!lines) b.eq(QStringLiteral("store_no"), f.storeNo);
  b.eq(QStringLiteral("operator"), f.operatorName);
  if (!member) b.eq(QStringLiteral("fstr1"), f.salesman);
  if (lines) {
    b.eq(QStringLiteral("store_no"), f.storeNo);
    b.eq(QStringLiteral("goods_class"), f.goodsClass);
    b.eq(QStringLiteral("busi_class"), f.busiClass);
    bookCondition(b, f);
  }
  b.contains(QStringLiteral("order_no"), f.orderNo);
  if (!lines) b.contains(QStringLiteral("resp_no"), f.respNo);
  tillCondition(b, f);
  if (member) {
    b.contains(QStringLiteral("workcompany"), f.workCompany);
  } else {
    if (lines) b.contains(QStringLiteral("lib_position"), f.position);
    b.contains(lines ? QStringLiteral("dremark") : QStringLiteral("remark"), f.remark);
    if (f.allMembers && isRetailKind(f)) b.raw(QStringLiteral(" and member_id <> ''"));
  }
  const QDateTime periodEnd = f.useTo && f.to.isValid() ? f.to : QDateTime::currentDateTime();
  if (lines && f.useFrom && f.from.isValid() && f.from.secsTo(periodEnd) <= kBillByBillSecs) {
    // The footer's count and sums of a period's lines. Over the view, the
    // planner joined the period's bills to a scan of every line (a day
    // cost a third of what the whole table costs, seconds under load);
    // here each bill of the period reaches its own lines by their bill
    // number, so a short period costs what its lines cost. The same rows:
    // the period's bills are the view's, the other conditions are asked of
    // the rows as they are.
    Builder sums;
    sums.raw(QStringLiteral("select * from (") + lineColumns +
             QStringLiteral(" from SAL_SELLMASTER zb cross join lateral (select * from ") + lineView +
             QStringLiteral(" x where x.order_no = zb.order_no offset 0) v where zb.order_date >= ?::timestamp"));
    sums.st.params << ts(f.from);
    if (f.useTo && f.to.isValid()) {
      sums.raw(QStringLiteral(" and zb.order_date < ?::timestamp"));
      sums.st.params << ts(f.to.addSecs(1));
    }
    sums.raw(QStringLiteral(") zr") + b.st.sql.mid(conditionsAt));
    sums.st.params << b.st.params.mid(paramsAt);
    if (f.manyLines) {
      b.st.lateFields = lateSumFields();
      b.st.lateRows = sums.st.sql;
      b.st.lateParams = sums.st.params;
    } else {
      b.st.sumsRows = sums.st.sql;
      b.st.sumsParams = sums.st.params;
    }
  } else if (lines) {
    // A longer or open period: the first page comes first and the footer
    // after it, summed in one pass over the period's lines that reads no
    // catalogue row per line (the view's joins of the book and the client
    // only ask whether they are there). The same rows, the same conditions.
    b.st.lateFields = lateSumFields();
    b.st.lateRows = QStringLiteral("select * from (") + sumRows + QStringLiteral(") zr") + b.st.sql.mid(conditionsAt);
    b.st.lateParams = b.st.params.mid(paramsAt);
  }
  b.raw(orderClause(f, tab));
  return b.st;
}

bool salesLinesAreMany(const SalesReportFilter& f, QSqlDatabase db) {
  if (!f.useFrom || !f.from.isValid()) return true;
  const QDateTime end = f.useTo && f.to.isValid() ? f.to : QDateTime::currentDateTime();
  TbtAdoQuery q(db);
  // every kind of sale the kept day sums hold, whichever the report asks
  // for: the footer reads the period's bills whatever their kind
  return q.OpenSQL(QStringLiteral("select coalesce(sum(k.lines), 0) > ? from (select day, kind, lines from zandor_day_moves "
                                  "union all select day, kind, lines from zandor_day_moves_new) k "
                                  "where k.kind like 'SAL%' and k.day >= ?::date and k.day <= ?::date"),
                   {kFooterBesideLines, f.from.date().toString(Qt::ISODate), end.date().toString(Qt::ISODate)}) &&
         !q.eof() && q.value(0).toBool();
}

void addQuantityFields(ReportResult& r) {
  addCalcField(r, QStringLiteral("money_m"), [](const ReportResult& r, int i) -> QVariant {
    return (decimalAt(r, i, QStringLiteral("number")) * decimalAt(r, i, QStringLiteral("price"))).toString();
  });
}

}  // namespace zandor::reports
