#include "masterdata/BookBatch.h"

#include <QSet>
#include <limits>

#include "documents/BillPricing.h"
#include "foundation/BulkStep.h"
#include "foundation/Conversions.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "masterdata/BookRules.h"

namespace zandor::masterdata {

namespace {

const char* const kNotNumberMsg = "输入的数字不正确!";
const char* const kAboveWholeMsg = "折扣不能大于1（即100%），请重新输入！";
const char* const kNegativeMsg = "不能输入负数，请重新输入！";

std::optional<Decimal> parseNumber(const QString& typed, bool* ok) {
  const QString t = typed.trimmed();
  *ok = true;
  if (t.isEmpty()) return std::nullopt;
  const Decimal d = Decimal::fromString(t, ok);
  if (!*ok) return std::nullopt;
  return d;
}

// One statement over every listed book; the id array is the last value.
bool runOver(TbtAdoQuery& q, const QString& sql, QVariantList params, const QList<long long>& ids) {
  params << intArrayParam(ids);
  return q.RunSQLMsg(sql, params);
}

// Per-book values computed here (converted ISBNs, initials, publisher
// codes) written by one statement over two parallel arrays.
bool runPairs(TbtAdoQuery& q, const QString& column, const QString& valueExpr, const QList<long long>& ids,
              const QStringList& values) {
  return q.RunSQLMsg(QStringLiteral("update bas_bookinfo b set %1 = %2, lastuptime = getdate() "
                                    "from unnest(?::integer[], ?::text[]) as v(id, val) where b.book_id = v.id")
                         .arg(column, valueExpr),
                     QVariantList{intArrayParam(ids), textArrayParam(values)});
}

struct BookRow {
  long long id;
  QString isbn, name;
};

QList<BookRow> readBooks(TbtAdoQuery& q, const QList<long long>& ids) {
  QList<BookRow> rows;
  if (!q.OpenSQLMsg(QStringLiteral("select book_id, isbn, book_name from bas_bookinfo "
                                   "where book_id = any(?::integer[]) order by book_id"),
                    QVariantList{intArrayParam(ids)}))
    return rows;
  for (; !q.eof(); q.next())
    rows.push_back({q.toLongLong(QStringLiteral("book_id")), q.str(QStringLiteral("isbn")),
                    q.str(QStringLiteral("book_name"))});
  q.close();
  return rows;
}

bool convertIsbns(TbtAdoQuery& q, const QList<long long>& ids, QString (*convert)(const QString&)) {
  QList<long long> rowIds;
  QStringList values;
  for (const BookRow& r : readBooks(q, ids)) {
    rowIds << r.id;
    values << convert(r.isbn.trimmed());
  }
  return rowIds.isEmpty() || runPairs(q, QStringLiteral("isbn"), QStringLiteral("v.val"), rowIds, values);
}

// The listed books this site may change: another site's books are changed
// at that site and travel from there, so a change here would stay here
// until that site's next change of the book overwrote it. *others: how many
// listed books were another site's. Read in the caller's transaction.
std::optional<QList<long long>> ownBooks(TbtAdoQuery& q, const QList<long long>& listed, int* others) {
  QSet<long long> theirs;
  if (!q.OpenSQLMsg(QStringLiteral("select book_id from bas_bookinfo where book_id = any(?::integer[]) "
                                   "and zandor_other_site(store_no1)"),
                    QVariantList{intArrayParam(listed)}))
    return std::nullopt;
  for (; !q.eof(); q.next()) theirs.insert(q.toLongLong(QStringLiteral("book_id")));
  q.close();
  QList<long long> own;
  for (long long id : listed)
    if (!theirs.contains(id)) own << id;
  *others = static_cast<int>(theirs.size());
  return own;
}

// How many listed books have a stock row of another shop of the chain in
// warehouse libNo (0: any): those rows are set at that shop and travel with
// its stock, so a setting here leaves them alone (kNotOtherShop).
std::optional<int> otherShopStockBooks(TbtAdoQuery& q, const QList<long long>& listed, int libNo) {
  QString sql = QStringLiteral("select count(distinct book_id) from inv_libup where book_id = any(?::integer[]) "
                               "and zandor_other_shop(store_no)");
  QVariantList params{intArrayParam(listed)};
  if (libNo > 0) {
    sql += QStringLiteral(" and lib_no = ?");
    params << libNo;
  }
  if (!q.OpenSQLMsg(sql, params) || q.eof()) return std::nullopt;
  const int n = q.toInt(QStringLiteral("count"));
  q.close();
  return n;
}
const QString kNotOtherShop = QStringLiteral(" and not zandor_other_shop(store_no)");

}  // namespace

bool BookBatch::isEmpty() const {
  return !memberDiscount && !retailDiscount && !sellDiscount && !libLow && busiClass.isEmpty() &&
         goodsClass.isEmpty() && isbnClass.isEmpty() && !hireFee && !renewFee && !renewFactor && !hireDays &&
         !shelf && !isbnUpper && !isbn13To10 && !isbn10To13 && !recalcPublisher && !updateInPrice &&
         !recalcInitials && !disable && !enable;
}

bool parseBatchDiscount(const QString& typed, std::optional<Decimal>* out, QString* error) {
  bool ok = false;
  out->reset();
  const auto d = parseNumber(typed, &ok);
  if (!ok) {
    *error = QString::fromUtf8(kNotNumberMsg);
    return false;
  }
  if (!d) return true;
  // the one reading of a typed discount (85 is 0.85); a batch discount is
  // a share of the list price, so above the whole price it is a slip
  const documents::DiscountInput in = documents::normalizeDiscount(*d);
  if (!in.ok) {
    *error = in.error;
    return false;
  }
  if (in.value > Decimal(1)) {
    *error = QString::fromUtf8(kAboveWholeMsg);
    return false;
  }
  *out = in.value;
  return true;
}

bool parseBatchAmount(const QString& typed, std::optional<Decimal>* out, QString* error) {
  bool ok = false;
  out->reset();
  const auto d = parseNumber(typed, &ok);
  if (!ok) {
    *error = QString::fromUtf8(kNotNumberMsg);
    return false;
  }
  if (d && d->isNegative()) {
    *error = QString::fromUtf8(kNegativeMsg);
    return false;
  }
  *out = d;
  return true;
}

bool parseBatchCount(const QString& typed, std::optional<int>* out, QString* error) {
  out->reset();
  const QString t = typed.trimmed();
  if (t.isEmpty()) return true;
  bool ok = false;
  const int n = t.toInt(&ok);
  if (!ok) {
    *error = QString::fromUtf8(kNotNumberMsg);
    return false;
  }
  if (n < 0) {
    *error = QString::fromUtf8(kNegativeMsg);
    return false;
  }
  *out = n;
  return true;
}

bool applyBookBatch(const BookBatch& b, const QList<long long>& listed, int shelfLibNo, int* otherSites,
                    int* otherShopStock) {
  if (otherSites) *otherSites = 0;
  if (otherShopStock) *otherShopStock = 0;
  if (listed.isEmpty() || b.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  // the shelf is this shop's own, for every listed book
  int others = 0, otherStock = 0;
  const auto own = ownBooks(q, listed, &others);
  if (!own) return false;
  const QList<long long>& ids = *own;
  auto set = [&](const char* column, const QVariant& value) {
    return runOver(q,
                   QStringLiteral("update bas_bookinfo set %1 = ?, lastuptime = getdate() "
                                  "where book_id = any(?::integer[])")
                       .arg(QLatin1String(column)),
                   {value}, ids);
  };
  auto dec = [](const Decimal& d) { return QVariant(d.toString()); };
  bool ok = true;
  if (ok && b.memberDiscount) ok = set("retail_price", dec(*b.memberDiscount));
  if (ok && b.retailDiscount) ok = set("sell_price", dec(*b.retailDiscount));
  if (ok && b.sellDiscount) ok = set("sell_discount", dec(*b.sellDiscount));
  if (ok && b.libLow) ok = set("lib_low", *b.libLow);
  if (ok && !b.busiClass.isEmpty()) ok = set("busi_class", b.busiClass);
  if (ok && !b.goodsClass.isEmpty()) ok = set("goods_class", b.goodsClass);
  if (ok && !b.isbnClass.isEmpty()) ok = set("isbn_class", b.isbnClass);
  if (ok && b.shelf) {
    const auto left = otherShopStockBooks(q, listed, shelfLibNo);
    ok = left.has_value();
    otherStock = left.value_or(0);
    QString sql = QStringLiteral("update inv_libup set lib_position = ?, lastuptime = getdate() "
                                 "where book_id = any(?::integer[])") +
                  kNotOtherShop;
    QVariantList params{*b.shelf, intArrayParam(listed)};
    if (shelfLibNo > 0) {
      sql += QStringLiteral(" and lib_no = ?");
      params << shelfLibNo;
    }
    ok = ok && q.RunSQLMsg(sql, params);
  }
  if (ok && b.disable) ok = set("allowuse", 0);
  if (ok && b.enable) ok = set("allowuse", 1);
  if (ok && b.hireFee) ok = set("ffloat1", dec(*b.hireFee));
  if (ok && b.renewFee) ok = set("ffloat3", dec(*b.renewFee));
  if (ok && b.renewFactor) ok = set("ffloat2", dec(*b.renewFactor));
  if (ok && b.hireDays) ok = set("fint1", *b.hireDays);
  if (ok && b.isbnUpper)
    ok = runOver(q, QStringLiteral("update bas_bookinfo set isbn = upper(isbn), lastuptime = getdate() "
                                   "where book_id = any(?::integer[])"),
                 {}, ids);
  if (ok && b.isbn13To10) ok = convertIsbns(q, ids, &Ean13ToIsbn10);
  if (ok && b.isbn10To13) ok = convertIsbns(q, ids, &Isbn10ToEan13);
  if (ok && b.recalcPublisher) {
    // each book's publisher from its own ISBN; an unknown prefix gives the
    // catch-all publisher, never the previous book's
    QList<long long> rowIds;
    QStringList codes;
    for (const BookRow& r : readBooks(q, ids)) {
      rowIds << r.id;
      codes << IsbnPublisherCode(r.isbn.trimmed());
    }
    ok = rowIds.isEmpty() ||
         runPairs(q, QStringLiteral("publish"),
                  QStringLiteral("coalesce((select p.shortname from bas_publish p where p.pub_no = v.val "
                                 "and v.val <> '-1' limit 1), '1不区分')"),
                  rowIds, codes);
  }
  if (ok && b.updateInPrice)
    ok = runOver(q, QStringLiteral("update bas_bookinfo b set in_price = (select min(s.discount) from inv_libup s "
                                   "where s.book_id = b.book_id), lastuptime = getdate() "
                                   "where b.book_id = any(?::integer[])"),
                 {}, ids);
  if (ok && b.recalcInitials) {
    QList<long long> rowIds;
    QStringList initials;
    for (const BookRow& r : readBooks(q, ids)) {
      rowIds << r.id;
      initials << GetPYInitials(r.name);
    }
    ok = rowIds.isEmpty() || runPairs(q, QStringLiteral("name_jp"), QStringLiteral("v.val"), rowIds, initials);
  }
  if (!ok || !t.commit()) return false;
  BookBatch catalogue = b;
  catalogue.shelf.reset();
  if (otherSites && !catalogue.isEmpty()) *otherSites = others;
  if (otherShopStock) *otherShopStock = otherStock;
  return true;
}

bool applyLocalDiscounts(const std::optional<Decimal>& member, const std::optional<Decimal>& retail,
                         const std::optional<Decimal>& wholesale, const QList<long long>& ids, int libNo,
                         int* otherShopStock, int* noStockRow) {
  if (otherShopStock) *otherShopStock = 0;
  if (noStockRow) *noStockRow = 0;
  if (ids.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  const auto left = otherShopStockBooks(q, ids, libNo);
  if (!left) return false;
  if (!q.OpenSQLMsg(QStringLiteral("select count(distinct b.id) as n from unnest(?::integer[]) b(id) where not exists "
                                   "(select 1 from inv_libup s where s.book_id = b.id and s.lib_no = ?)"),
                    QVariantList{intArrayParam(ids), libNo}) ||
      q.eof())
    return false;
  const int missing = q.toInt(QStringLiteral("n"));
  q.close();
  auto set = [&](const char* column, const Decimal& d) {
    return q.RunSQLMsg(QStringLiteral("update inv_libup set %1 = ?, lastuptime = getdate() "
                                      "where book_id = any(?::integer[]) and lib_no = ?")
                               .arg(QLatin1String(column)) +
                           kNotOtherShop,
                       QVariantList{d.toString(), intArrayParam(ids), libNo});
  };
  bool ok = true;
  if (ok && member) ok = set("ffloat3", *member);
  if (ok && retail) ok = set("ffloat2", *retail);
  if (ok && wholesale) ok = set("ffloat1", *wholesale);
  if (!ok || !t.commit()) return false;
  if (otherShopStock) *otherShopStock = *left;
  if (noStockRow) *noStockRow = missing;
  return true;
}

bool resetPublishDates(const QList<long long>& listed, int* otherSites) {
  if (otherSites) *otherSites = 0;
  if (listed.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  int others = 0;
  const auto ids = ownBooks(q, listed, &others);
  if (!ids || !runOver(q, QStringLiteral("update bas_bookinfo set publish_date = date_trunc('day', publish_date), "
                                         "lastuptime = getdate() where book_id = any(?::integer[]) "
                                         "and publish_date is not null"),
                       {}, *ids) ||
      !t.commit())
    return false;
  if (otherSites) *otherSites = others;
  return true;
}

bool addStockRows(const QList<long long>& ids, bool allWarehouses, int* otherShopStock) {
  if (otherShopStock) *otherShopStock = 0;
  if (ids.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  // A book whose shop is another shop of the chain gets its rows there; a
  // book without a shop gets this shop's (a row under no shop's number is
  // moved by no bill).
  if (!q.OpenSQLMsg(QStringLiteral("select count(*) from bas_bookinfo b where b.book_id = any(?::integer[]) "
                                   "and zandor_other_shop(coalesce(b.store_no, ''))"),
                    QVariantList{intArrayParam(ids)}) ||
      q.eof())
    return false;
  const int others = q.value(0).toInt();
  q.close();
  bool ok;
  if (allWarehouses)
    // warehouses 1 up to the highest number in use
    ok = runOver(q, QStringLiteral("select INS_INVLIBUPEW(b.book_id::text, coalesce(nullif(trim(b.store_no), ''), "
                                   "zandor_shop_no()), l.n::text) "
                                   "from bas_bookinfo b cross join generate_series(1, "
                                   "(select coalesce(max(lib_no), 1) from bas_libinfo)) as l(n) "
                                   "where b.book_id = any(?::integer[]) and not zandor_other_shop(coalesce(b.store_no, ''))"),
                 {}, ids);
  else
    ok = runOver(q, QStringLiteral("select INS_INVLIBUP(b.book_id::text, coalesce(nullif(trim(b.store_no), ''), "
                                   "zandor_shop_no())) "
                                   "from bas_bookinfo b where b.book_id = any(?::integer[]) "
                                   "and not zandor_other_shop(coalesce(b.store_no, ''))"),
                 {}, ids);
  if (!ok || !t.commit()) return false;
  if (otherShopStock) *otherShopStock = others;
  return true;
}

bool addStockRowsInWarehouse(const QList<long long>& ids, const QString& storeNo, int libNo) {
  if (ids.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  const bool ok = q.RunSQLMsg(QStringLiteral("select INS_INVLIBUP1(b.id::text, ?, ?) from unnest(?::integer[]) b(id)"),
                              QVariantList{storeNo, QString::number(libNo), intArrayParam(ids)});
  return ok && t.commit();
}

bool recalcMainSuppliers(const QList<long long>& listed, int* otherSites) {
  if (otherSites) *otherSites = 0;
  if (listed.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery q;
  int others = 0;
  const auto ids = ownBooks(q, listed, &others);
  if (!ids ||
      !q.RunSQLMsg(QStringLiteral("select REGET_CLIENTID(b.id::text) from unnest(?::integer[]) b(id)"),
                   QVariantList{intArrayParam(*ids)}) ||
      !t.commit())
    return false;
  if (otherSites) *otherSites = others;
  return true;
}

bool applyPolicyDiscounts(const QList<long long>& listed, int* otherSites) {
  if (otherSites) *otherSites = 0;
  if (listed.isEmpty()) return true;
  db::Transaction t;
  TbtAdoQuery read;
  int others = 0;
  const auto ids = ownBooks(read, listed, &others);
  if (!ids) return false;
  if (!read.OpenSQLMsg(QStringLiteral("select book_id, busi_class from bas_bookinfo where book_id = any(?::integer[])"),
                       QVariantList{intArrayParam(*ids)}))
    return false;
  TbtAdoQuery q;
  for (; !read.eof(); read.next()) {
    const long long id = read.toLongLong(QStringLiteral("book_id"));
    const PolicyDiscounts d = policyDiscounts(id, read.str(QStringLiteral("busi_class")));
    if (!q.RunSQLMsg(QStringLiteral("update bas_bookinfo set sell_price = ?, sell_discount = ?, retail_price = ?, "
                                    "lastuptime = getdate() where book_id = ?"),
                     QVariantList{d.retail.toString(), d.wholesale.toString(), d.member.toString(), id}))
      return false;
  }
  if (!t.commit()) return false;
  if (otherSites) *otherSites = others;
  return true;
}

void tellBatchDone(int otherSites, int otherShopStock, int noStockRow) {
  QStringList left;
  if (otherSites > 0) left << kOtherSitesBooks.arg(otherSites);
  if (otherShopStock > 0) left << kOtherShopsStock.arg(otherShopStock);
  if (noStockRow > 0) left << kNoStockRowInLib.arg(noStockRow);
  if (!left.isEmpty())
    ShowWarning(left.join(u'\n'));
  else
    ShowMsgBox(QStringLiteral("操作成功!"), zandor::appTitle(), 2);
}

bool renumberBooks(const QList<long long>& ids, QString* error) {
  if (ids.isEmpty()) return true;
  // a site with a department code N keeps its books' ids above N and
  // below N + 9999999: a renumbered id lands there, keeping its number
  // within the band (at site 1 that is the id + 10000000, at site 2 book 5
  // becomes 20000005); without a code the id moves up by the step
  bool banded = false;
  const long long band = settings::settingText(settings::StoreNo1).trimmed().toLongLong(&banded);
  banded = banded && band > 0;
  QList<long long> to;
  for (long long id : ids) {
    const long long now = banded ? band + id % kRenumberStep : id + kRenumberStep;
    if (now > std::numeric_limits<int>::max() || (banded && (now <= band || now >= band + 9999999 || id == now))) {
      *error = QStringLiteral("内部序号%1加10000000后超出本店的编号范围，不能更新！").arg(id);
      return false;
    }
    to << now;
  }
  // A bulk step: the books are held in key order before anything is read,
  // as the stock rules hold them; UPVAVIDIZID logs each rename for the
  // other site of a chain and marks what it moved for sending.
  return db::runBulkStep(
      db::main(), {QStringLiteral("图书内部序号更新"), false},
      [&] {
        TbtAdoQuery q;
        if (!q.RunSQLMsg(QStringLiteral("select zandor_lock_books(?::integer[])"), QVariantList{intArrayParam(ids)}))
          return false;
        // a new id another book holds (a listed book's old one too, which
        // would collide on the way), or two books given one
        if (!q.OpenSQLMsg(QStringLiteral("select coalesce((select min(b.book_id) from bas_bookinfo b "
                                         "join unnest(?::integer[]) v(id) on b.book_id = v.id), "
                                         "(select min(v.id) from unnest(?::integer[]) v(id) group by v.id "
                                         "having count(*) > 1)) as taken"),
                          QVariantList{intArrayParam(to), intArrayParam(to)}))
          return false;
        if (!q.isNull(QStringLiteral("taken"))) {
          *error = QStringLiteral("内部序号%1已被使用，不能更新！").arg(q.toLongLong(QStringLiteral("taken")));
          return false;
        }
        q.close();
        // highest first, so no new id meets an old one still waiting
        return q.RunSQLMsg(QStringLiteral("select UPVAVIDIZID(v.old, v.now) from "
                                          "(select distinct old, now from unnest(?::integer[], ?::integer[]) u(old, now) "
                                          "order by old desc) v"),
                           QVariantList{intArrayParam(ids), intArrayParam(to)});
      },
      error);
}

bool removeIsbnHyphens(int* otherSites) {
  if (otherSites) *otherSites = 0;
  db::Transaction t;
  TbtAdoQuery q;
  // one statement: every ISBN of this site or none, the stock and balance
  // triggers have nothing to do with a code's spelling; another site's
  // books keep theirs (they are counted first, in the same transaction)
  if (!q.OpenSQLMsg(QStringLiteral("select count(*) from bas_bookinfo where isbn like '%-%' "
                                   "and zandor_other_site(store_no1)")) ||
      q.eof())
    return false;
  const int others = q.toInt(QStringLiteral("count"));
  q.close();
  if (!q.RunSQLMsg(QStringLiteral("update bas_bookinfo set isbn = replace(isbn, '-', ''), lastuptime = getdate() "
                                  "where isbn like '%-%' and not zandor_other_site(store_no1)")) ||
      !t.commit())
    return false;
  if (otherSites) *otherSites = others;
  return true;
}

}  // namespace zandor::masterdata
