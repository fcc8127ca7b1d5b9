/*
 * Gathers the rules for records of bas_bookinfo: the values a new book starts with, the SELECT
 * behind the book list with its captions and hidden columns, the search for a duplicate, the
 * arithmetic between price and discount, and the passing of a new price on to the bills. The list
 * functions share listOrder and bookFieldLabels, so the SELECT, the captions and the hidden
 * columns have to be changed with each other in mind.
 */
#include "masterdata/BookRules.h"

#include <QHash>
#include <QSqlField>

#include "foundation/Action.h"
#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace zandor::masterdata {

// Keys are column names in lower case. The in_price discount is given as text, so it stays an
// exact decimal instead of a double, and the publish date is midnight 180 days before now.
QVariantMap newBookDefaults(const QString& operatorName, const QDateTime& now) {
  return {{QStringLiteral("goods_class"), QStringLiteral("图书")},
          {QStringLiteral("busi_class"), QStringLiteral("1不区分")},
          {QStringLiteral("fst_lib"), 0},
          {QStringLiteral("book_size"), QStringLiteral("32开")},
          {QStringLiteral("book_set"), QStringLiteral("平装")},
          {QStringLiteral("allowuse"), 1},
          {QStringLiteral("ismainbook"), 0},
          {QStringLiteral("operator_name"), operatorName},
          {QStringLiteral("pack"), 1},
          {QStringLiteral("build_time"), now},
          {QStringLiteral("publish_date"), QDateTime(now.date().addDays(-180), QTime(0, 0))},
          {QStringLiteral("lib_high"), 1},
          {QStringLiteral("lib_low"), 0},
          {QStringLiteral("in_price"), QStringLiteral("0.65")},
          {QStringLiteral("publish"), QStringLiteral("1不区分")},
          {QStringLiteral("isbn_class"), QStringLiteral("0.不区分")}};
}

// "Atlas" with the condition "worn" becomes "Atlas(worn)". findDuplicateBook compares the whole
// title, so the two count as different books.
QString newBookTitle(const QString& typed, const QString& condition) {
  const QString title = typed.trimmed();
  const QString c = condition.trimmed();
  return c.isEmpty() ? title : title + u'(' + c + u')';
}

// Rewrites the record in place. The initials come from the trimmed title as it is now, so a later
// change of title needs another call. An absent title, ISBN or isbn_class ends up as empty text,
// and store_no and sts are overwritten whatever they held.
void deriveBookFields(QVariantMap& rec, const QString& storeNo) {
  const QString title = rec.value(QStringLiteral("book_name")).toString().trimmed();
  rec.insert(QStringLiteral("book_name"), title);
  rec.insert(QStringLiteral("isbn"), rec.value(QStringLiteral("isbn")).toString().trimmed());
  rec.insert(QStringLiteral("store_no"), storeNo);
  rec.insert(QStringLiteral("name_jp"), GetPYInitials(title));
  rec.insert(QStringLiteral("isbn_class"), rec.value(QStringLiteral("isbn_class")).toString().trimmed().toUpper());
  rec.insert(QStringLiteral("sts"), QStringLiteral("0"));
}

const char* const kZeroPriceMsg = "定价为空或为0，不能由价格计算折扣！";

namespace {

// The window's column order; "*" marks a derived price.
const QStringList& listOrder() {
  // Each starred name needs its discount column in derivedFrom, in bookListSql.
  static const QStringList order = {
      "ISBN", "BOOK_NAME", "PUBLISH", "PRICE", "BUSI_CLASS", "AUTHOR", "PUBLISH_DATE", "OPERATOR_NAME",
      "GOODS_CLASS", "ISBN_CLASS", "ISMAINBOOK", "ALLOWUSE", "FST_LIB", "BUILD_TIME", "SELF_NO", "ISSUESEQ_NO",
      "ISSUE_NO", "REMARK", "PACK", "LIB_LOW", "LIB_HIGH", "BOOK_SIZE", "PAGE_WORD", "BOOK_SET", "BOOK_ID",
      "PUB_TIME", "PRINT_TIME", "PAPER_COUNT", "PRINT_COUNT", "MEDIA", "STORE_NO", "TRANS_FLAG", "TRANS_TIME",
      "NAME_JP", "IN_PRICE", "COVER", "STS_TIME", "STS", "SPEC_MODEL", "RETAIL_PRICE", "SELL_PRICE", "CLIENT_ID",
      "SPEC_PRICE", "SELL_DISCOUNT", "DISTRIB_DISCOUNT", "FINT1", "FFLOAT1", "FFLOAT2", "FFLOAT3", "FINT2", "FINT3",
      "FTIME1", "FTIME2", "STORE_NO1", "LASTUPTIME", "*csellPrice", "*cretailPrice", "*cmemPrice", "OLDLEVEL",
      "TRANFLAG", "BRIEF", "B_IMAGE", "CLIENT_ID_STR", "*cinprice", "WEIGHT", "SEQ_NO", "ADD_BOOKNAME", "ISLEVELPUB",
      "PRINT_LASTTIME", "SEQ_NO1"};
  return order;
}

// price x discount, only for a set discount, to the cent as the window
// shows it (numeric(12,4) times numeric(12,4) would carry eight decimals
// into every file)
QString derived(const QString& discount) {
  // Both %1 marks take the same column. A price of 33.33 with a discount of 0.85 gives 28.3305 and
  // shows 28.33; a discount of 0 or null matches no branch and gives null.
  return QStringLiteral("case when coalesce(%1, 0) <> 0 then round(price * %1, 2)::numeric(14, 2) end").arg(discount);
}

// Columns of the table that only serve the system: the entry box's search
// arrays, kept by a trigger.
bool isInternalColumn(const QString& name) { return name == u"name_terms" || name == u"jp_terms"; }

// The book's stock totals and movement counters, kept beside the catalogue
// (ZANDOR_BOOK_COUNTERS, alias k): what the list shows under their names.
QString keptFigure(const QString& name) {
  // These two stay null for a book without a counter row, while the counters below show 0.00. An
  // empty result means the name is no kept figure, which is what callers test for.
  if (name == u"fint2" || name == u"fint3") return QStringLiteral("k.") + name;
  static const QStringList counters = {"sal_sell", "sal_reject", "sal_retail", "sal_all",
                                       "pur_load", "pur_reject", "pur_all"};
  if (counters.contains(name)) return QStringLiteral("coalesce(k.%1, 0)::numeric(14, 2)").arg(name);
  return {};
}

}  // namespace

// The two go together: with the list price in view, either one would give away the other.
QStringList bookCostFields() { return {QStringLiteral("in_price"), QStringLiteral("cinprice")}; }

QString bookListSql(const QSqlRecord& table, bool showCost) {
  // The names do not pair up as expected: csellprice uses sell_discount, cretailprice uses
  // sell_price and cmemprice uses retail_price, because sell_price and retail_price hold discounts
  // here.
  static const QHash<QString, QString> derivedFrom = {{"csellprice", "sell_discount"},
                                                      {"cretailprice", "sell_price"},
                                                      {"cmemprice", "retail_price"},
                                                      {"cinprice", "in_price"}};
  const QStringList cost = bookCostFields();
  QStringList cols, listed;
  for (const QString& entry : listOrder()) {
    const bool calc = entry.startsWith(u'*');
    const QString name = (calc ? entry.mid(1) : entry).toLower();
    listed << name;
    // The cost test comes first because cinprice is also a computed column and would otherwise be
    // worked out and shown. A hidden cost keeps its place and name as a null, so the column order
    // does not depend on showCost. The null for b_image keeps picture data out of the list.
    if (!showCost && cost.contains(name)) cols << QStringLiteral("null::numeric as ") + name;
    else if (calc) cols << derived(derivedFrom.value(name)) + QStringLiteral(" as ") + name;
    else if (name == u"b_image") cols << QStringLiteral("null::bytea as b_image");
    else if (!keptFigure(name).isEmpty()) cols << keptFigure(name) + QStringLiteral(" as ") + name;
    else cols << name;
  }
  // Table columns that listOrder does not name follow at the end, so a newly added column reaches
  // the list without a change here.
  for (int i = 0; i < table.count(); ++i) {
    const QString name = table.fieldName(i).toLower();
    if (listed.contains(name) || isInternalColumn(name)) continue;
    cols << (keptFigure(name).isEmpty() ? name : keptFigure(name) + QStringLiteral(" as ") + name);
  }
  // the conditions the window adds name the list's own columns, the kept
  // figures among them
  return QStringLiteral("select * from (select ") + cols.join(QStringLiteral(", ")) +
         QStringLiteral(" from bas_bookinfo left join zandor_book_counters k using (book_id)) bas_bookinfo");
}

// Collects names much as bookListSql does and returns those without a caption: MEDIA has none and
// is hidden, while "*csellPrice" is looked up as CSELLPRICE and stays visible.
QStringList bookGridHiddenColumns(const QSqlRecord& table) {
  const QHash<QString, QString> labels = bookFieldLabels();
  QStringList names;
  for (const QString& entry : listOrder()) names << (entry.startsWith(u'*') ? entry.mid(1) : entry).toLower();
  for (int i = 0; i < table.count(); ++i)
    if (!names.contains(table.fieldName(i).toLower())) names << table.fieldName(i).toLower();
  QStringList hidden;
  for (const QString& n : names)
    if (!labels.contains(n.toUpper())) hidden << n;
  return hidden;
}

// A caption also decides visibility, since bookGridHiddenColumns hides names missing here. Keys
// must be in upper case to be found.
QHash<QString, QString> bookFieldLabels() {
  return {{"ISBN", "条码"},           {"BOOK_NAME", "商品名称"},   {"PUBLISH", "单位"},
          {"PRICE", "单价"},          {"BUSI_CLASS", "统计分类"},  {"AUTHOR", "作者"},
          {"PUBLISH_DATE", "出版日期"}, {"OPERATOR_NAME", "操作员"}, {"GOODS_CLASS", "商品类别"},
          {"ISBN_CLASS", "ISBN分类"},  {"ISMAINBOOK", "是否套装书"}, {"ALLOWUSE", "是否使用"},
          {"FST_LIB", "初始库存"},      {"BUILD_TIME", "生成时间"},  {"SELF_NO", "自编码"},
          {"ISSUESEQ_NO", "期刊序号"},  {"ISSUE_NO", "期刊期号"},    {"REMARK", "备注"},
          {"PACK", "包"},             {"LIB_LOW", "库存下限"},     {"LIB_HIGH", "套装册数"},
          {"BOOK_SIZE", "开本"},       {"BOOK_ID", "内部序号"},     {"NAME_JP", "书名简拼"},
          {"CLIENT_ID", "主要供应商"},  {"SPEC_PRICE", "特价"},      {"FINT2", "各仓总库存"},
          {"FINT3", "默认仓_库存数"},   {"FTIME1", "最后进货时间"},  {"FTIME2", "最后更新时间"},
          {"OLDLEVEL", "新旧程度"},     {"IN_PRICE", "进货折扣"},    {"SELL_DISCOUNT", "批销折扣"},
          {"SELL_PRICE", "零售折扣"},   {"RETAIL_PRICE", "会员折扣"}, {"CSELLPRICE", "批销价"},
          {"CRETAILPRICE", "零售价"},   {"CMEMPRICE", "会员价"},     {"CINPRICE", "进货价"}};
}

// Title, price and ISBN must all match, and the lowest id is returned when several books do. The
// second value tells whether that book is out of use (allowuse 0). A failed query goes to Abort()
// instead of being reported as "no duplicate".
std::optional<DuplicateBook> findDuplicateBook(const QString& title, const QString& isbn, const Decimal& price,
                                               QSqlDatabase db) {
  // the same book under either form of its ISBN is a duplicate
  const QStringList forms = IsbnForms(isbn);
  TbtAdoQuery q(db);
  if (!q.OpenSQLMsg(QStringLiteral("select book_id, allowuse from bas_bookinfo "
                                   "where book_name = ? and price = ? and upper(isbn) in (?, ?) order by book_id"),
                    {title.trimmed(), price.toVariant(), forms.first(), forms.last()}))
    Abort();
  if (q.eof()) return std::nullopt;
  return DuplicateBook{q.toLongLong(QStringLiteral("book_id")), q.toInt(QStringLiteral("allowuse")) == 0};
}

// 32.50 on a list price of 50.00 gives 0.65, and 10 on 30 gives 0.3333. A list price of 0 cannot
// be divided by and gives no value, the case kZeroPriceMsg describes.
std::optional<Decimal> discountFromPrice(const Decimal& typedPrice, const Decimal& listPrice) {
  if (listPrice.isZero()) return std::nullopt;
  return (typedPrice / listPrice).rounded(4);
}

PolicyDiscounts policyDiscounts(long long bookId, const QString& busiClass) {
  TbtAdoQuery q;
  Decimal cost = Decimal::fromString(QStringLiteral("0.65"));
  // min() returns one row even when nothing matches, so the null test is what detects a book
  // without a stored discount; it then keeps the 0.65, as it does when the query fails.
  if (q.OpenSQLMsg(QStringLiteral("select min(discount) as inv_discount from inv_libup where book_id = ?"), {bookId}) &&
      !q.eof() && !q.isNull(QStringLiteral("inv_discount")))
    cost = q.dec(QStringLiteral("inv_discount"));
  PolicyDiscounts d;
  d.retail = CalcDiscountByRule(QStringLiteral("0"), busiClass, cost);
  d.wholesale = CalcDiscountByRule(QStringLiteral("2"), busiClass, cost);
  // Built on the retail result, so it has to come after it.
  d.member = d.retail - GetMemberDiscount();
  return d;
}

const QStringList& copiedBookFields() {
  static const QStringList f = {
      "isbn", "book_name", "self_no", "publish", "pack", "busi_class", "price", "publish_date", "page_word",
      "issue_no", "issueseq_no", "book_set", "author", "pub_time", "book_size", "print_time", "paper_count",
      "print_count", "media", "client_id", "isbn_class", "goods_class", "spec_model", "retail_price", "sell_price",
      "spec_price", "sell_discount", "distrib_discount"};
  return f;
}

// Collects the copiedBookFields values of one book. An id of 0 means none was given, and the book
// with the highest id is used instead.
QVariantMap previousBookValues(long long lastAddedId) {
  TbtAdoQuery q;
  long long id = lastAddedId;
  if (id == 0) {
    if (!q.OpenSQLMsg(QStringLiteral("select max(book_id) as book_id from bas_bookinfo")) || q.eof()) return {};
    id = q.toLongLong(QStringLiteral("book_id"));
  }
  QVariantMap out;
  if (!q.OpenSQLMsg(QStringLiteral("select %1 from bas_bookinfo where book_id = ?").arg(copiedBookFields().join(u',')),
                    {id}) ||
      q.eof())
    return out;
  // Null fields are left out of the map, so it holds just the values that were set.
  for (const QString& f : copiedBookFields())
    if (!q.isNull(f)) out.insert(f, q.value(f));
  return out;
}

bool pushBookPrice(const Decimal& price, long long bookId) {
  zandor::db::Transaction t;
  if (!t.isActive()) {
    ShowMsgBox(QStringLiteral("更新单据定价失败！"), QString(), -1);
    return false;
  }
  // An abort in one of the seven calls returns before the commit, and no message is shown from
  // here.
  try {
    for (int which = 1; which <= 7; ++which) DM().UpdateBillPrice(which, price, bookId, QStringLiteral("001"));
  } catch (const ActionAborted&) {
    return false;
  }
  if (!t.commit()) {
    ShowMsgBox(QStringLiteral("更新单据定价失败！"), QString(), -1);
    return false;
  }
  return true;
}

}  // namespace zandor::masterdata
