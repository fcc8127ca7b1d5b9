/*
 * Builds the statement behind the stock list and carries out actions on its books: refreshing
 * totals, taking cost discounts anew, changing a shelf, taking a book out of use and writing an
 * export file. buildStockListQuery appends a condition per filled filter through Builder, which
 * keeps SQL text and parameters in step. The two bulk updates share inBookBatches, which locks and
 * commits one batch at a time, so a stop or failure keeps the batches already committed. They
 * leave rows of another shop or site alone and count the books concerned instead.
 */
#include "purchasing/StockList.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "foundation/Messages.h"
#include "foundation/TitleWord.h"
#include "masterdata/BookBatch.h"
#include "platform/ddt/DdtFile.h"

namespace zandor::purchasing {

namespace {

const char* const kNotNumberMsg = "输入的数字不正确!";
// the largest values of the whole-number columns the filters compare
constexpr long long kInt = 2147483647, kSmallint = 32767;

// Collects the conditions as text plus positional parameters. A condition and its value are
// appended together, because the n-th question mark takes the n-th parameter; a blank filter
// appends nothing.
struct Builder {
  StockListStatement st;
  QString error;

  void eq(const char* col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 = ?").arg(QLatin1String(col));
    st.params << text.trimmed();
  }
  void contains(const char* col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 ilike ?").arg(QLatin1String(col));
    st.params << likeContains(text.trimmed());
  }
  // A typed number, compared with the column in the column's own type (a
  // cast of the column would hide its statistics and indexes from the
  // planner); anything else stops the query. For a whole-number column a
  // fraction is taken to the whole number that keeps the comparison's
  // meaning: "lib >= 2.5" is "lib >= 3", "lib < 2.5" is "lib < 3", and
  // "lib = 2.5" holds for no row. `whole` is the largest value of such a
  // column (0: a column of decimals).
  void num(const char* col, const char* op, const QString& text, long long whole = 0) {
    const QString t = text.trimmed();
    // The first wrong number is kept and later number filters are skipped; the caller then drops
    // the whole statement.
    if (t.isEmpty() || !error.isEmpty()) return;
    bool ok = false;
    const Decimal d = Decimal::fromString(t, &ok);
    if (!ok) {
      error = QString::fromUtf8(kNotNumberMsg);
      return;
    }
    if (!whole) {
      st.sql += QStringLiteral(" and %1 %2 ?").arg(QLatin1String(col), QLatin1String(op));
      st.params << d.toString();
      return;
    }
    long long n = d.toLongLong();  // toward zero
    const bool exact = Decimal::fromLongLong(n) == d;
    if (!exact && QLatin1String(op) == QLatin1String("=")) {
      st.sql += QStringLiteral(" and false");
      return;
    }
    // 2.5 was cut to 2 and becomes 3. -2.5 was cut to -2, which is already the next whole number
    // up, so negatives stay.
    if (!exact && !d.isNegative()) ++n;  // up to the next whole number
    // beyond what the column holds: every row or none
    const bool eq = QLatin1String(op) == QLatin1String("="), atLeast = QLatin1String(op) == QLatin1String(">=");
    if (n > whole || n < -whole) {
      // With whole 32767 and n 40000, ">=" and "=" match no row, while "<" holds for the whole
      // column and adds no condition. Below -32767, ">=" and "<" change places.
      if (eq || atLeast == (n > whole)) st.sql += QStringLiteral(" and false");
      return;
    }
    st.sql += QStringLiteral(" and %1 %2 ?").arg(QLatin1String(col), QLatin1String(op));
    st.params << n;
  }
  // half-open: the to-date counts whole
  void dates(const char* col, const std::optional<QDate>& from, const std::optional<QDate>& to) {
    if (from) {
      st.sql += QStringLiteral(" and %1 >= ?").arg(QLatin1String(col));
      st.params << from->startOfDay();
    }
    if (to) {
      st.sql += QStringLiteral(" and %1 < ?").arg(QLatin1String(col));
      // A to-date of the 31st becomes "before midnight at the start of the next day", so times
      // during the 31st are still in.
      st.params << to->addDays(1).startOfDay();
    }
  }
};

// Position n here is the column for item n of stockListSortItems, so both lists must keep the same
// order and length: sort 0 is isbn, 3 is the stock quantity. The text goes into the statement as
// it is and must stay fixed SQL.
const char* const kSortColumns[] = {"isbn",         "book_name",   "publish",    "lib desc",  "price",
                                    "discount",     "lib_position", "lib_low",    "busi_class", "publish_date",
                                    "isbn_class",   "goods_class", "build_time", "sts_time desc", "self_no"};

}  // namespace

const QStringList& stockListSortItems() {
  static const QStringList items{QStringLiteral("ISBN"),     QStringLiteral("书名"),       QStringLiteral("版别"),
                                 QStringLiteral("库存数量"), QStringLiteral("价格"),       QStringLiteral("折扣"),
                                 QStringLiteral("货位号"),   QStringLiteral("库存下限"),   QStringLiteral("统计分类"),
                                 QStringLiteral("出版日期"), QStringLiteral("ISBN分类"),   QStringLiteral("商品类别"),
                                 QStringLiteral("书目建立时间"), QStringLiteral("最后进货时间"), QStringLiteral("自编码")};
  return items;
}

// Writes *st only on success and *error only when a typed number is wrong, which also gives false.
bool buildStockListQuery(const StockListFilter& f, StockListStatement* st, QString* error) {
  Builder b;
  // The fixed condition leaves out books not in use and lets each later filter begin with "and".
  b.st.sql = QStringLiteral("select * from VIEW_INV_LIBLIST where allowuse = 1");
  const QString book = f.book.trimmed().toUpper();
  // the list's own order, the first page its first rows
  const bool idOrder = f.sort < 0 || f.sort >= static_cast<int>(std::size(kSortColumns));
  if (!book.isEmpty()) {
    // a typed letter means pinyin initials, anything else the title
    const ushort c = book.at(0).unicode();
    // Only the first character decides, and the text is already in upper case: ABC searches
    // name_jp, a title beginning with a Chinese character searches book_name.
    const bool initials = c >= u'A' && c <= u'z';
    b.st.sql += QStringLiteral(" and ") +
                bookIdWithTextContaining(QStringLiteral("book_id"),
                                         initials ? QStringLiteral("name_jp") : QStringLiteral("book_name"),
                                         initials ? BookText::Initials : BookText::Title, book, &b.st.params,
                                         idOrder ? kCommonWordBooks : 0);
  }
  b.contains("isbn", f.isbn.trimmed().toUpper());
  b.contains("author", f.author);
  b.num("price", "=", f.price);
  b.num("discount", "=", f.discount);
  // The lower bound is included and the upper one is not: from 10 to 20 lists 10 to 19, and the
  // same number in both lists nothing.
  b.num("lib", ">=", f.libFrom, kInt);
  b.num("lib", "<", f.libTo, kInt);
  b.num("fint2", ">=", f.totalFrom, kInt);
  b.num("fint2", "<", f.totalTo, kInt);
  b.num("discount", ">=", f.discountFrom);
  b.num("discount", "<", f.discountTo);
  b.num("price", ">=", f.priceFrom);
  b.num("price", "<", f.priceTo);
  b.num("book_id", ">=", f.idFrom, kInt);
  b.num("book_id", "<", f.idTo, kInt);
  b.eq("publish", f.publish);
  b.eq("busi_class", f.busiClass);
  b.eq("store_no", f.storeNo);
  b.eq("goods_class", f.goodsClass);
  b.num("lib_no", "=", f.libNo, kSmallint);
  b.contains("lib_position", f.shelf);
  b.eq("client_id", f.clientId);
  b.contains("self_no", f.selfNo);
  b.dates("publish_date", f.publishFrom, f.publishTo);
  b.dates("build_time", f.buildFrom, f.buildTo);
  b.dates("sts_time", f.receiptFrom, f.receiptTo);
  if (f.shortage) b.st.sql += QStringLiteral(" and lib < lib_low");
  if (!b.error.isEmpty()) {
    *error = b.error;
    return false;
  }
  // Nothing but the warehouse asked: the list's count and stock need the
  // catalogue only for the few books not in use (a small index), not a
  // lookup of every book of the stock table.
  const bool warehouseOnly =
      f.book.trimmed().isEmpty() && f.isbn.trimmed().isEmpty() && f.author.trimmed().isEmpty() &&
      f.price.trimmed().isEmpty() && f.discount.trimmed().isEmpty() && f.libFrom.trimmed().isEmpty() &&
      f.libTo.trimmed().isEmpty() && f.totalFrom.trimmed().isEmpty() && f.totalTo.trimmed().isEmpty() &&
      f.discountFrom.trimmed().isEmpty() && f.discountTo.trimmed().isEmpty() && f.priceFrom.trimmed().isEmpty() &&
      f.priceTo.trimmed().isEmpty() && f.idFrom.trimmed().isEmpty() && f.idTo.trimmed().isEmpty() &&
      f.publish.trimmed().isEmpty() && f.busiClass.trimmed().isEmpty() && f.storeNo.trimmed().isEmpty() &&
      f.goodsClass.trimmed().isEmpty() && f.shelf.trimmed().isEmpty() && f.clientId.trimmed().isEmpty() &&
      f.selfNo.trimmed().isEmpty() && !f.publishFrom && !f.publishTo && !f.buildFrom && !f.buildTo &&
      !f.receiptFrom && !f.receiptTo && !f.shortage;
  // A filter added above must also be added to this test, or the count and stock taken from the
  // short statement would ignore it. The warehouse is left out of the test because the short
  // statement applies it too.
  if (warehouseOnly) {
    Builder rows;
    rows.st.sql = QStringLiteral("select lib from inv_libup where not exists (select 1 from bas_bookinfo d "
                                 "where d.book_id = inv_libup.book_id and d.allowuse <> 1)");
    // The same text has already passed the number check above, so the error of this builder needs
    // no look. A blank warehouse takes in all of them.
    rows.num("lib_no", "=", f.libNo, kSmallint);
    b.st.stockRows = rows.st.sql;
    b.st.stockParams = rows.st.params;
  }
  // a stable order last, so equal sort keys list the same way every time
  if (f.sort >= 0 && f.sort < static_cast<int>(std::size(kSortColumns)))
    b.st.sql += QStringLiteral(" order by %1, book_id, lib_no, store_no").arg(QLatin1String(kSortColumns[f.sort]));
  else
    b.st.sql += QStringLiteral(" order by book_id, lib_no, store_no");
  *st = b.st;
  return true;
}

namespace {

// Locks the batch's books as the stock rules lock them (catalogue rows first),
// then every stock row of those books, each in key order.
const char* const kLockBatch =
    "select (select count(*) from (select 1 from bas_bookinfo where book_id = any(?::integer[]) "
    "order by book_id for no key update) b) + (select count(*) from (select 1 from inv_libup "
    "where book_id = any(?::integer[]) order by book_id, lib_no, store_no for no key update) s)";

// `sql` takes the warehouse and then the batch's book ids.
StockBatchResult inBookBatches(const QList<long long>& ids, const StockBatchRun& run, const QString& sql, int libNo) {
  // Failure and cancelling both return before ok is set; the counts then cover the batches already
  // committed, which are not undone.
  StockBatchResult r;
  QSqlDatabase db = run.db.isValid() ? run.db : db::main();
  QList<long long> books = ids;
  // Sorted and without duplicates, so that a book falls in one batch only, is counted once in the
  // progress, and gets a single row from unnest in the SQL of regetCostDiscounts.
  std::sort(books.begin(), books.end());
  books.erase(std::unique(books.begin(), books.end()), books.end());
  // At least 1, since a step of 0 would never end the loop. With 1200 books and 500 a batch the
  // loop takes 500, 500 and 200, and progress reports 500, 1000 and 1200.
  const qsizetype size = std::max(1, run.batchBooks);
  for (qsizetype i = 0; i < books.size(); i += size) {
    if (run.cancel && run.cancel->load()) {
      r.cancelled = true;
      return r;
    }
    const QString batch = intArrayParam(books.mid(i, size));
    // Set again by each try and added to the totals only after the commit, so a batch tried twice
    // is counted once.
    int changed = 0, left = 0, theirs = 0;
    const bool ok = db::retryOnDeadlock(
        db, QStringLiteral("stock list batch"),
        [&] {
          r.error.clear();
          db::Transaction tx(db);
          TbtAdoQuery q(db);
          if (!tx.isActive()) {
            r.error = tx.errorString();
            return false;
          }
          // The locks are taken by a statement of their own before the update. Under read
          // committed isolation each statement takes a new snapshot, so the update then works from
          // the rows as they stand after any wait for another clerk.
          if (!q.OpenSQL(QLatin1String(kLockBatch), {batch, batch}) || !q.OpenSQL(sql, {libNo, batch}) || q.eof()) {
            r.error = q.lastError();
            return false;
          }
          changed = q.value(0).toInt();
          // The number of columns depends on the caller: regetCostDiscounts selects two,
          // refreshTotalStock three, and a missing one counts as 0.
          left = q.record().count() > 1 ? q.value(1).toInt() : 0;
          theirs = q.record().count() > 2 ? q.value(2).toInt() : 0;
          q.close();
          if (!tx.commit()) {
            r.error = tx.errorString();
            return false;
          }
          return true;
        },
        {});
    if (!ok) return r;
    r.changed += changed;
    r.otherShopBooks += left;
    r.otherSiteBooks += theirs;
    if (run.progress) run.progress(int(std::min(books.size(), i + size)), int(books.size()), changed);
  }
  r.ok = true;
  return r;
}

}  // namespace

// Works out each book's stock anew, as the total of all warehouses and the part in defaultLibNo: 3
// in the default warehouse and 4 in another give 7 and 3, and the left join gives a book without
// stock rows 0 and 0. Mind the columns: zandor_book_counters keeps the pair in fint2 and fint3,
// the stock rows in fint3 and fint4.
StockBatchResult refreshTotalStock(const QList<long long>& ids, int defaultLibNo, const StockBatchRun& run) {
  // "is distinct from" treats null as a value, so rows already right are neither written nor
  // counted, and null ones are filled. The first count adds counter rows and stock rows, so one
  // book may count several times. The other two count books whose numbers differ but whose stock
  // row or catalogue row belongs to another shop or site.
  return inBookBatches(
      ids, run,
      QStringLiteral("with t as (select b.book_id, coalesce(sum(s.lib), 0)::integer as total, "
                     "  coalesce(sum(s.lib) filter (where s.lib_no = ?), 0)::integer as deflib "
                     "  from bas_bookinfo b left join inv_libup s on s.book_id = b.book_id "
                     " where b.book_id = any(?::integer[]) group by b.book_id), "
                     // the book's totals are kept beside the catalogue
                     "b as (insert into zandor_book_counters as k (book_id, fint2, fint3) "
                     "  select t.book_id, t.total, t.deflib from t join bas_bookinfo b on b.book_id = t.book_id "
                     "   where not zandor_other_site(b.store_no1) "
                     "  on conflict (book_id) do update set fint2 = excluded.fint2, fint3 = excluded.fint3 "
                     "   where (k.fint2, k.fint3) is distinct from (excluded.fint2, excluded.fint3) "
                     "  returning 1), "
                     "s as (update inv_libup u set fint3 = t.total, fint4 = t.deflib from t "
                     "  where u.book_id = t.book_id and (u.fint3 is distinct from t.total or u.fint4 is distinct from t.deflib) "
                     "    and not zandor_other_shop(u.store_no) "
                     "  returning 1) "
                     "select (select count(*) from b) + (select count(*) from s), "
                     "  (select count(distinct u.book_id) from inv_libup u join t on u.book_id = t.book_id "
                     "    where (u.fint3 is distinct from t.total or u.fint4 is distinct from t.deflib) "
                     "      and zandor_other_shop(u.store_no)), "
                     "  (select count(*) from bas_bookinfo b join t on b.book_id = t.book_id "
                     "    left join zandor_book_counters k on k.book_id = t.book_id "
                     "    where (k.fint2 is distinct from t.total or k.fint3 is distinct from t.deflib) "
                     "      and zandor_other_site(b.store_no1))"),
      defaultLibNo);
}

// Asks first whether the stock row belongs to another shop, then updates it on condition that the
// shelf is still the one shown, and looks for the reason only if nothing matched. The comparison
// is part of the update, so no other change can slip in between a check and the write. A shelf
// stored as null or as spaces equals an empty shown value.
ShelfChange changeShelf(long long bookId, int libNo, const QString& storeNo, const QString& shown,
                        const QString& position, const QSqlDatabase& db) {
  TbtAdoQuery q(db.isValid() ? db : db::main());
  if (!q.OpenSQLMsg(QStringLiteral("select zandor_other_shop(?) as theirs"), QVariantList{storeNo}) || q.eof())
    return ShelfChange::Failed;
  if (q.value(QStringLiteral("theirs")).toBool()) {
    ShowWarning(masterdata::kOtherShopStockRow);
    return ShelfChange::Failed;
  }
  q.close();
  // only over the shelf the list showed: one changed at another workstation
  // since is that clerk's, not to be overwritten unseen
  if (!q.RunSQLMsg(QStringLiteral("update inv_libup set lib_position = ?, lastuptime = getdate() "
                                  "where book_id = ? and lib_no = ? and store_no = ? "
                                  "and coalesce(trim(lib_position), '') = ?"),
                   QVariantList{position.trimmed(), bookId, libNo, storeNo, shown.trimmed()}))
    return ShelfChange::Failed;
  if (q.rowsAffected() > 0) return ShelfChange::Changed;
  // No row was written: if the key still exists its shelf has changed, for instance from the shown
  // A1 to B2; otherwise the row is gone.
  if (!q.OpenSQLMsg(QStringLiteral("select count(*) from inv_libup where book_id = ? and lib_no = ? and store_no = ?"),
                    QVariantList{bookId, libNo, storeNo}) ||
      q.eof())
    return ShelfChange::Failed;
  return q.value(0).toInt() > 0 ? ShelfChange::ChangedSince : ShelfChange::Gone;
}

// Keeps the catalogue row and clears allowuse; the stock list asks for allowuse = 1, so the book
// drops out of it at the next query.
bool disableBook(long long bookId) {
  TbtAdoQuery q;
  return q.RunSQLMsg(QStringLiteral("update bas_bookinfo set allowuse = 0, lastuptime = getdate() where book_id = ?"),
                     QVariantList{bookId});
}

// Takes the lowest discount on the book's receipt lines in libNo or, where it has none there, the
// lowest of any warehouse: 0.60 there and 0.55 elsewhere give 0.60. libNo chooses only the source;
// the book's stock rows in all warehouses are written, except those of another shop. A result of
// null or 0 leaves the stock discount as it is.
StockBatchResult regetCostDiscounts(const QList<long long>& ids, int libNo, const StockBatchRun& run) {
  return inBookBatches(
      ids, run,
      QStringLiteral("with d as (select b.id as book_id, "
                     "  coalesce(nullif((select min(l.discount) from pur_loaddetail l where l.book_id = b.id "
                     "                    and l.lib_no = ?), 0), "
                     "           (select min(l.discount) from pur_loaddetail l where l.book_id = b.id)) as disc "
                     "  from unnest(?::integer[]) b(id)), "
                     "u as (update inv_libup s set discount = d.disc from d "
                     "  where s.book_id = d.book_id and coalesce(d.disc, 0) <> 0 and s.discount is distinct from d.disc "
                     "    and not zandor_other_shop(s.store_no) "
                     "  returning 1) "
                     "select (select count(*) from u), "
                     "  (select count(distinct s.book_id) from inv_libup s join d on s.book_id = d.book_id "
                     "    where coalesce(d.disc, 0) <> 0 and s.discount is distinct from d.disc "
                     "      and zandor_other_shop(s.store_no))"),
      libNo);
}

bool writeStockListDdt(const QVector<StockDdtRow>& rows, const QString& path, QString* error) {
  using namespace zandor::platform;
  // writeRow below gives its values in this order, so a field added or moved here must change
  // there as well.
  const QVector<DdtField> fields{{QStringLiteral("BOOK_ID"), DdtType::Integer, 0, false},
                                 {QStringLiteral("ISBN"), DdtType::Text, 20, false},
                                 {QStringLiteral("BOOK_NAME"), DdtType::Text, 100, false},
                                 {QStringLiteral("PUBLISH"), DdtType::Text, 20, false},
                                 {QStringLiteral("PRICE"), DdtType::Decimal, 0, false},
                                 {QStringLiteral("NUMBER"), DdtType::Integer, 0, false}};
  DdtWriter w;
  bool ok = w.open(path, QStringLiteral("lines"), fields);
  for (int i = 0; ok && i < rows.size(); ++i) {
    const StockDdtRow& r = rows[i];
    ok = w.writeRow({QVariant(static_cast<qint64>(r.bookId)), r.isbn, r.bookName, r.publish,
                     r.price.isEmpty() ? QVariant() : QVariant(r.price), QVariant(static_cast<qint64>(r.number))});
  }
  // The first failure ends the loop and skips finish, so errorString is read with no further step
  // in between. error may be null.
  ok = ok && w.finish();
  if (!ok && error) *error = w.errorString();
  return ok;
}

// Year, month and day have a fixed width, so the names sort by day; two exports of the same day
// get the same name.
QString stockListDdtName(const QDate& day) {
  return QStringLiteral("库存查询") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".ddt");
}

}  // namespace zandor::purchasing
