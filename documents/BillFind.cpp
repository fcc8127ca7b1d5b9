/*
 * Turns a kind's index and the finder's filter into one SQL statement with its bound parameters. A
 * table built once holds, for each kind, a bill source, a line source and a fixed condition.
 * findBillQuery and findLineQuery take one source, then let Builder append a condition for the
 * filter fields that are filled in. The kind's condition is never empty, so the appended pieces
 * can all begin with " and ". Question marks are matched by position, so SQL text and parameters
 * must grow in step. findBillWindow reads the same table to choose the window for a listed row.
 */
#include "documents/BillFind.h"

#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::documents {

namespace {
// Members have no class.
QString classOf(const char* party) {
  // The typed null keeps a CLASS column in the source for members too, so the outer query can name
  // it for any party. A class filter on retail bills finds nothing, since null = ? is never true.
  return QString::fromLatin1(party) == QStringLiteral("BAS_MEMBER") ? QStringLiteral("null::varchar")
                                                                     : QStringLiteral("p.CLASS");
}
// The party's own key column for the bill's party column.
QString partyKey(const char* key) {
  // A bill's CLIENT_ID is matched with CLIENT_NO in the party table; only for members do both
  // sides of the join share a name.
  return QString::fromLatin1(key) == QStringLiteral("MEMBER_ID") ? QStringLiteral("MEMBER_ID")
                                                                  : QStringLiteral("CLIENT_NO");
}
// Whose bill a row is and the number it had before its shop joined a chain:
// a site lists the other shops' bills it received beside its own, and its
// own renumbered ones under their new numbers.
QString shopAndFormerNo(const char* master) {
  // A blank or missing shop name falls back to the number, so store 3 shows as 3号店. The text
  // relies on the aliases m and dp of the select it is put into. A bill without a former number
  // gets null, as string_agg over no rows does.
  return QStringLiteral("coalesce(nullif(trim(dp.STORE_NAME), ''), m.STORE_NO || '号店') as SHOP_NAME, "
                        "(select string_agg(f.FORMER_NO, ',' order by f.FORMER_NO) from SITE_FORMER_NO f "
                        "where f.TBL = '%1' and f.COL <> 'accountno' and f.NOW_NO = m.ORDER_NO) as FORMER_NO")
      .arg(QString::fromLatin1(master));
}
QString headerSource(const char* master, const char* party, const char* key) {
  // m.* passes on the master's own columns, which the outer query filters and sorts by without a
  // prefix. The left joins keep a bill whose party or shop is not on file, with those columns
  // null. This form of arg() fills the markers in one pass, so inserted text is not searched for
  // markers again.
  return QStringLiteral("(select m.*, p.NAME as NAME, p.AREACODE as AREACODE, p.AREANAME as AREANAME, "
                        "%4 as CLASS, %6 from %1 m left join %2 p on p.%5 = m.%3 "
                        "left join BAS_DEPARTMENT dp on dp.STORE_NO = m.STORE_NO) h")
      .arg(QString::fromLatin1(master), QString::fromLatin1(party), QString::fromLatin1(key), classOf(party),
           partyKey(key), shopAndFormerNo(master));
}
QString lineSource(const char* master, const char* detail, const char* party, const char* key) {
  // Columns are listed one by one here, so a new filter on the lines page needs its column added
  // to this list first. CTYPE, for example, is here for the kind's condition. The join to the
  // master drops a line without a bill, while the left joins keep a line whose book or party is
  // gone. SEQ_NO is the detail's FINT4.
  return QStringLiteral("(select m.ORDER_DATE, m.ORDER_NO, m.CLIENT_ID, m.MEMBER_ID, p.NAME as NAME, b.ISBN, "
                        "b.BOOK_NAME, d.BOOK_ID, b.PUBLISH, d.PRICE, d.FINT4 as SEQ_NO, d.NUMBER, d.DISCOUNT, "
                        "d.DREMARK, d.LIB_NO, %5 as CLASS, p.AREACODE as AREACODE, m.OPERATOR, m.MODE_ID, "
                        "m.CTYPE, m.STORE_NO, %7 from %2 d join %1 m on m.ORDER_NO = d.ORDER_NO "
                        "left join BAS_BOOKINFO b on b.BOOK_ID = d.BOOK_ID left join %3 p on p.%6 = m.%4 "
                        "left join BAS_DEPARTMENT dp on dp.STORE_NO = m.STORE_NO) h")
      .arg(QString::fromLatin1(master), QString::fromLatin1(detail), QString::fromLatin1(party),
           QString::fromLatin1(key), classOf(party), partyKey(key), shopAndFormerNo(master));
}


// The statement under construction. Blank filter text adds nothing, so an empty field means no
// restriction. Column names go into the SQL as they are and must come from the code; typed values
// go only into params.
struct Builder {
  SqlWithParams q;
  void eq(const QString& col, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    q.sql += QStringLiteral(" and ") + col + QStringLiteral(" = ?");
    q.params << v.trimmed();
  }
  void contains(const QString& col, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    q.sql += QStringLiteral(" and ") + col + QStringLiteral(" like ?");
    q.params << likeContains(v.trimmed());
  }
  // A number matches the bills that hold it, and those that held it before
  // their shop joined a chain (renumbered then, see zandor_set_site).
  void number(const QString& col, const QString& v) { appendNumberContains(q, col, v); }
  // The % is added after the escaping so that it stays a wildcard: area 01 is bound as 01% and
  // finds 01 as well as 0102.
  void prefix(const QString& col, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    q.sql += QStringLiteral(" and ") + col + QStringLiteral(" like ?");
    q.params << likeEscape(v.trimmed()) + QLatin1Char('%');
  }
  // The end day is included by comparing with the start of the next: "to 31 March" becomes
  // order_date before 1 April 00:00, so a bill made that evening is still found. Either end may be
  // open.
  void dates(const FindBillFilter& f) {
    if (f.from) {
      q.sql += QStringLiteral(" and order_date >= ?");
      q.params << f.from->startOfDay();
    }
    if (f.to) {
      q.sql += QStringLiteral(" and order_date < ?");
      q.params << f.to->addDays(1).startOfDay();
    }
  }
  // False means the text was no whole number and the user has been told; the caller then gives up
  // the query.
  bool lib(const QString& v) {
    if (v.trimmed().isEmpty()) return true;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    if (!ok) {
      ShowWarning(QStringLiteral("请输入数字！"));
      return false;
    }
    // Rows without a stock number belong to the result whichever number is asked for.
    q.sql += QStringLiteral(" and (lib_no is null or lib_no = ?)");
    q.params << n;
    return true;
  }
};
}  // namespace

// Built at the first call and then shared. A kind is known by its position here, and the query
// functions and findBillWindow take that position, so the order is part of the interface.
const QList<FindBillKind>& findBillKinds() {
  static const QList<FindBillKind> kinds = [] {
    const QString load = headerSource("PUR_LOADMASTER", "BAS_PROVIDE", "CLIENT_ID");
    const QString loadD = lineSource("PUR_LOADMASTER", "PUR_LOADDETAIL", "BAS_PROVIDE", "CLIENT_ID");
    const QString order = headerSource("PUR_ORDERMASTER", "BAS_PROVIDE", "CLIENT_ID");
    const QString orderD = lineSource("PUR_ORDERMASTER", "PUR_ORDERDETAIL", "BAS_PROVIDE", "CLIENT_ID");
    const QString sell = headerSource("SAL_SELLMASTER", "BAS_CLIENT", "CLIENT_ID");
    const QString sellD = lineSource("SAL_SELLMASTER", "SAL_SELLDETAIL", "BAS_CLIENT", "CLIENT_ID");
    // Retail reads the same sales tables as wholesale but joins the members, because name and area
    // come from the joined party.
    const QString retail = headerSource("SAL_SELLMASTER", "BAS_MEMBER", "MEMBER_ID");
    const QString retailD = lineSource("SAL_SELLMASTER", "SAL_SELLDETAIL", "BAS_MEMBER", "MEMBER_ID");
    const QString corder = headerSource("SAL_ORDERMASTER", "BAS_CLIENT", "CLIENT_ID");
    const QString corderD = lineSource("SAL_ORDERMASTER", "SAL_ORDERDETAIL", "BAS_CLIENT", "CLIENT_ID");
    const QString check = headerSource("INV_CHECK", "BAS_PROVIDE", "CLIENT_ID");
    const QString checkD = lineSource("INV_CHECK", "INV_CHECKDETAIL1", "BAS_PROVIDE", "CLIENT_ID");
    using P = FindParty;
    auto k = [](const char* item, QString hs, QString ls, const char* cond, const char* right, P party,
                const char* win, const char* neg) {
      FindBillKind r;
      r.item = QString::fromUtf8(item);
      r.headerSource = std::move(hs);
      r.lineSource = std::move(ls);
      r.condition = QString::fromUtf8(cond);
      r.right = QString::fromUtf8(right);
      r.party = party;
      r.windowClass = QString::fromUtf8(win);
      r.negativeWindowClass = QString::fromUtf8(neg);
      return r;
    };
    // Order kinds need no type test, yet the queries append with "and", so they still need a
    // condition. order_no <> '' fills that place and leaves out rows with an empty or null number.
    QList<FindBillKind> l{
        k("进货", load, loadD, "ctype = 'L'", "PUR_LOADING_IN", P::Supplier, "TPUR_LoadingFrm", ""),
        k("报订", order, orderD, "order_no <> ''", "PUR_ORDER_IN", P::Supplier, "TPUR_OrderFrm", ""),
        k("进退", load, loadD, "ctype = 'R'", "PUR_REJECT_IN", P::Supplier, "TPUR_RejectFrm", ""),
        k("零售", retail, retailD, "ctype = 'T'", "SAL_RETAIL_IN", P::Member, "", ""),
        k("批销", sell, sellD, "ctype = 'L'", "SAL_SELL_IN", P::Client, "TSAL_SellFrm", ""),
        k("收订", corder, corderD, "order_no <> ''", "SAL_ORDER_IN", P::Client, "TSAL_OrderFrm", ""),
        k("批退", sell, sellD, "ctype = 'R'", "SAL_REJECT_IN", P::Client, "TSAL_RejectFrm", ""),
        k("盘点", check, checkD, "coalesce(client_id, '') <> 'a'", "INV_PD", P::Supplier, "TF_check", ""),
        k("进,进退", load, loadD, "ctype in ('L', 'R')", "PUR_LOADING_IN", P::Supplier, "TPUR_LoadingFrm",
          "TPUR_RejectFrm"),
        k("批,批退", sell, sellD, "ctype in ('L', 'R')", "SAL_SELL_IN", P::Client, "TSAL_SellFrm", "TSAL_RejectFrm"),
        k("其他入库", load, loadD, "ctype = 'O'", "", P::Unchanged, "TINV_BillInFrm", ""),
        k("其他出库", sell, sellD, "ctype = 'O'", "", P::Unchanged, "TINV_BillOutFrm", ""),
    };
    // Position 3 is 零售; a kind inserted before it must move this index too. The flag makes
    // findBillQuery compare the party with member_id.
    l[3].retail = true;
    return l;
  }();
  return kinds;
}

// The kind must be a valid position, 0 to 11, since at() does not accept others.
std::optional<SqlWithParams> findBillQuery(int kind, const FindBillFilter& f) {
  const FindBillKind& k = findBillKinds().at(kind);
  Builder b;
  b.q.sql = QStringLiteral("select * from ") + k.headerSource + QStringLiteral(" where ") + k.condition;
  b.eq(k.retail ? QStringLiteral("member_id") : QStringLiteral("client_id"), f.party);
  b.dates(f);
  // the area is a prefix on both pages: a region finds its sub-regions
  b.prefix(QStringLiteral("areacode"), f.areaCode);
  if (!b.lib(f.lib)) return std::nullopt;
  b.eq(QStringLiteral("operator"), f.operatorName);
  b.contains(QStringLiteral("remark"), f.remark);
  b.eq(QStringLiteral("mode_id"), f.mode);
  b.eq(QStringLiteral("class"), f.klass);
  b.number(QStringLiteral("order_no"), f.orderNo);
  b.contains(QStringLiteral("resp_no"), f.respNo);
  b.number(QStringLiteral("accountno"), f.accountNo);
  // Indexed by the filter's order. Choice 5, the discount, sorts by date here, while the lines
  // page sorts by the discount itself.
  static const char* orders[] = {" order by order_date",
                                 " order by order_no, order_date",
                                 " order by book_sum desc, order_date",
                                 " order by money_m desc, order_date",
                                 " order by money_s desc, order_date",
                                 " order by order_date",
                                 " order by remark desc, order_date",
                                 " order by operator, order_date",
                                 " order by client_id, order_date",
                                 " order by name, order_date"};
  // An order outside 0 to 9, such as -1 for none, becomes 0 and sorts by date.
  b.q.sql += QString::fromLatin1(orders[(f.order < 0 || f.order > 9) ? 0 : f.order]);
  return b.q;
}

std::optional<SqlWithParams> findLineQuery(int kind, const FindBillFilter& f) {
  const FindBillKind& k = findBillKinds().at(kind);
  Builder b;
  // Amounts are worked out in the select: 3 copies at 20.00 with discount 0.65 give MONEY_M 60.00
  // and MONEY_S 39.00.
  b.q.sql = QStringLiteral("select ORDER_DATE, ORDER_NO, CLIENT_ID, NAME, ISBN, BOOK_NAME, BOOK_ID, PUBLISH, PRICE, "
                           "SEQ_NO, NUMBER, DISCOUNT, DREMARK, LIB_NO, CLASS, NUMBER * PRICE as MONEY_M, "
                           "NUMBER * PRICE * DISCOUNT as MONEY_S, STORE_NO, SHOP_NAME, FORMER_NO from ") +
            k.lineSource + QStringLiteral(" where ") + k.condition;
  b.eq(QStringLiteral("client_id"), f.party);
  b.dates(f);
  b.prefix(QStringLiteral("areacode"), f.areaCode);
  if (!b.lib(f.lib)) return std::nullopt;
  b.eq(QStringLiteral("operator"), f.operatorName);
  // On this page the remark filter looks at the line's own remark, not the bill's.
  b.contains(QStringLiteral("dremark"), f.remark);
  b.eq(QStringLiteral("class"), f.klass);
  b.eq(QStringLiteral("mode_id"), f.mode);
  // The chosen book's key counts only while ISBN and name are both filled. With one of them
  // cleared, a remaining ISBN must match exactly, or else a remaining name may match in part.
  if (f.bookId > 0 && !f.isbn.trimmed().isEmpty() && !f.bookName.trimmed().isEmpty()) {
    b.q.sql += QStringLiteral(" and book_id = ?");
    b.q.params << f.bookId;
  } else if (!f.isbn.trimmed().isEmpty()) {
    b.eq(QStringLiteral("isbn"), f.isbn);
  } else {
    b.contains(QStringLiteral("book_name"), f.bookName);
  }
  b.number(QStringLiteral("order_no"), f.orderNo);
  static const char* orders[] = {" order by order_date", " order by order_no",      " order by number desc",
                                 " order by order_date", " order by order_date",    " order by discount",
                                 " order by order_date", " order by order_date",    " order by client_id",
                                 " order by name"};
  // Without a chosen order, lines of the same date follow their SEQ_NO.
  b.q.sql += f.order < 0 || f.order > 9 ? QStringLiteral(" order by order_date, seq_no")
                                        : QString::fromLatin1(orders[f.order]);
  return b.q;
}

QString findBillWindow(int kind, long long qty) {
  const FindBillKind& k = findBillKinds().at(kind);
  // Only the two mixed kinds have a second window: quantity -5 in 批,批退 opens TSAL_RejectFrm, while
  // 0 or 5 opens TSAL_SellFrm.
  if (!k.negativeWindowClass.isEmpty() && qty < 0) return k.negativeWindowClass;
  return k.windowClass;
}

}  // namespace zandor::documents
