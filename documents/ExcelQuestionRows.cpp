/*
 * Settles the flagged rows of temp_fromexcel against the catalogue, singly or in bulk. The row's
 * tempflag drives everything: a question mark in it makes the row questionable, and settling
 * replaces it with a text that has none, so the row drops out of later batches. Functions that
 * touch the work table call useOwnWorkTable first. The single-row functions succeed only when
 * exactly one row changed, while the batches report counts and keys.
 */
#include "documents/ExcelQuestionRows.h"

#include <algorithm>

#include "documents/BillFromExcel.h"
#include "foundation/Query.h"

namespace zandor::documents {

namespace {
const QString kFlagKnown = QStringLiteral("已有资料");
// The statements built on this condition bind no values, so its quoted question mark never shares
// a statement with a placeholder.
const QString kQuestionable = QStringLiteral("tempflag like '%?%'");
}  // namespace

QString similarBooksSql() {
  return QStringLiteral("select book_id, isbn, book_name, price, publish, build_time, author, self_no, busi_class, "
                        "publish_date, isbn_class, goods_class, pack from bas_bookinfo "
                        "where upper(isbn) = upper(:isbn) or book_name = :title order by book_id");
}

// The row and the book are both picked by key in one update, so an unknown id on either side
// changes no row; the statement then succeeds, but the count check still answers false.
bool takeBookForRow(int rowId, long long bookId, QSqlDatabase db) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  return q.RunSQLMsg(QStringLiteral("update temp_fromexcel t set book_name = b.book_name, isbn = b.isbn, price = b.price, "
                                    "book_id = b.book_id, tempflag = ? from bas_bookinfo b "
                                    "where t.self_addid = ? and b.book_id = ?"),
                     {kFlagKnown, rowId, bookId}) &&
         q.rowsAffected() == 1;
}

bool correctBookFromRow(int rowId, long long bookId, const QString& isbn, const QString& title, const QString& price,
                        QSqlDatabase db, bool* told) {
  if (told) *told = false;
  useOwnWorkTable(db);
  bool ok = false;
  const Decimal p = Decimal::fromString(price.trimmed(), &ok);
  // An unreadable price or a blank title stops here before any statement runs. *told stays false,
  // so the caller knows that it has to explain the refusal.
  if (!ok || title.trimmed().isEmpty()) return false;
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  // Separates two kinds of failure: a statement that failed has been reported and sets *told,
  // while one that ran but did not hit exactly one row returns false with *told unchanged.
  auto run = [&](const QString& sql, const QVariantList& params) {
    if (q.RunSQLMsg(sql, params)) return q.rowsAffected() == 1;
    if (told) *told = true;
    return false;
  };
  // The catalogue is changed first and the row second. If either step fails, the function leaves
  // without a commit, so a book is not corrected while its row stays in question.
  if (!run(QStringLiteral("update bas_bookinfo set book_name = ?, isbn = ?, price = ? where book_id = ?"),
           {title.trimmed(), isbn.trimmed().toUpper(), p.toVariant(), bookId}) ||
      !run(QStringLiteral("update temp_fromexcel set book_id = ?, tempflag = ? where self_addid = ?"),
           {bookId, kFlagKnown, rowId}))
    return false;
  return tx.commit();
}

// An unknown id or a failed query also gives false, so false does not prove that the book may be
// changed here.
bool otherSitesBook(long long bookId, QSqlDatabase db) {
  TbtAdoQuery q(db);
  return q.OpenSQL(QStringLiteral("select zandor_other_site(store_no1) as other from bas_bookinfo where book_id = ?"),
                   {bookId}) &&
         !q.eof() && q.value(QStringLiteral("other")).toBool();
}

bool markRowNew(int rowId, QSqlDatabase db) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  return q.RunSQLMsg(QStringLiteral("update temp_fromexcel set tempflag = '新', book_id = null where self_addid = ?"), {rowId}) &&
         q.rowsAffected() == 1;
}

namespace {
// The keys an "update ... returning self_addid" gave back; -1 on failure.
int changedKeys(TbtAdoQuery& q, const QString& sql, QList<int>* changed) {
  // The update returns rows, so it is opened like a query. Rows are counted even when no list is
  // wanted, and the keys are sorted because "returning" promises no order.
  if (!q.OpenSQLMsg(sql)) return -1;
  int n = 0;
  for (; !q.eof(); q.next(), ++n)
    if (changed) *changed << q.value(QStringLiteral("self_addid")).toInt();
  if (changed) std::sort(changed->begin(), changed->end());
  return n;
}
}  // namespace

int batchMarkNew(QSqlDatabase db, QList<int>* changed) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  // A null tempflag1 is read as '0'. Without the coalesce the comparison would yield null, and
  // rows where it was never set would be left out.
  return changedKeys(q,
                     QStringLiteral("update temp_fromexcel set tempflag = '新', book_id = null where ") + kQuestionable +
                         QStringLiteral(" and coalesce(tempflag1, '0') <> '1' returning self_addid"),
                     changed);
}

int batchTakeBestMatch(bool useIsbn13, QSqlDatabase db, QList<int>* changed) {
  useOwnWorkTable(db);
  TbtAdoQuery rows(db);
  // The flagged rows stay open in a query of their own, because q is reopened for each lookup and
  // update inside the loop.
  if (!rows.OpenSQLMsg(QStringLiteral("select self_addid, book_name, isbn, price, tempflag from temp_fromexcel where ") +
                       kQuestionable + QStringLiteral(" order by self_addid")))
    return -1;
  // the match of each flag; the newest book (highest id) wins among several
  static const QHash<QString, QString> match{
      {QStringLiteral("?书名有疑问的"), QStringLiteral("isbn = :isbn and price = cast(:price as numeric)")},
      {QStringLiteral("?ISBN有疑问的"), QStringLiteral("book_name = :title and price = cast(:price as numeric)")},
      {QStringLiteral("?价格有疑问的"), QStringLiteral("isbn = :isbn and book_name = :title")}};
  // One transaction spans the whole batch: any -1 below leaves before the commit. The list may
  // hold keys by then, so it counts only when the result is not negative.
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  int settled = 0;
  for (; !rows.eof(); rows.next()) {
    const QString flag = rows.str(QStringLiteral("tempflag"));
    const QVariant rowId = rows.value(QStringLiteral("self_addid"));
    // a row no rule settles is closed as known without a book: the hand-over
    // to the bill passes it by instead of guessing a book for it
    auto settleWithoutBook = [&] {
      if (!q.RunSQLMsg(QStringLiteral("update temp_fromexcel set tempflag = ?, book_id = null where self_addid = ?"),
                       {kFlagKnown, rowId}))
        return false;
      ++settled;
      if (changed) *changed << rowId.toInt();
      return true;
    };
    const auto it = match.constFind(flag);
    if (it == match.constEnd()) {
      if (!settleWithoutBook()) return -1;
      continue;
    }
    // The rules compare ISBNs exactly, so the row's ISBN is first brought to the form the shop
    // uses.
    const QString isbn = shopIsbn(rows.str(QStringLiteral("isbn")), useIsbn13);
    // A missing price is looked up as 0, since a null would equal no catalogue price. The text is
    // cast back to numeric in the statement.
    const QString price = rows.value(QStringLiteral("price")).isNull()
                              ? QStringLiteral("0")
                              : Decimal::fromVariant(rows.value(QStringLiteral("price"))).toString();
    QVariantMap params{{QStringLiteral(":isbn"), isbn},
                       {QStringLiteral(":title"), rows.str(QStringLiteral("book_name"))},
                       {QStringLiteral(":price"), price}};
    QString sql = QStringLiteral("select book_id, price from bas_bookinfo where allowuse = 1 and ") + *it;
    // placeholders not in the statement must not be bound
    for (const QString& k : params.keys())
      if (!sql.contains(k)) params.remove(k);
    if (!q.OpenSQLMsg(sql + QStringLiteral(" order by book_id desc limit 1"), params)) return -1;
    if (q.eof()) {
      if (!settleWithoutBook()) return -1;
      continue;
    }
    const QVariant bookId = q.value(QStringLiteral("book_id"));
    // Only a price question copies the book's price; under the other two rules the price was part
    // of the match.
    const bool takePrice = flag == QStringLiteral("?价格有疑问的");
    const QVariant bookPrice = q.value(QStringLiteral("price"));
    if (!q.RunSQLMsg(takePrice ? QStringLiteral("update temp_fromexcel set tempflag = ?, book_id = ?, price = ? "
                                                "where self_addid = ?")
                               : QStringLiteral("update temp_fromexcel set tempflag = ?, book_id = ? where self_addid = ?"),
                     takePrice ? QVariantList{kFlagKnown, bookId, bookPrice, rowId}
                               : QVariantList{kFlagKnown, bookId, rowId}))
      return -1;
    ++settled;
    if (changed) *changed << rowId.toInt();
  }
  return tx.commit() ? settled : -1;
}

// The left join keeps rows without a match, and coalesce gives them an empty ISBN. A null title or
// price equals nothing, so such a row ends empty too. "is distinct from" limits the update to real
// changes and treats null as different from empty: a null ISBN without a match becomes empty and
// is counted once, and a second run leaves it alone.
int batchFetchIsbn(QSqlDatabase db, QList<int>* changed) {
  useOwnWorkTable(db);
  TbtAdoQuery q(db);
  // a row whose exact title and price the catalogue lacks is left without
  // an ISBN rather than with one nothing vouches for
  return changedKeys(
      q,
      QStringLiteral(
          "update temp_fromexcel t set isbn = m.isbn from (select t2.self_addid, coalesce(max(b.isbn), '') as isbn "
          "from temp_fromexcel t2 left join bas_bookinfo b on b.allowuse = 1 and b.book_name = t2.book_name "
          "and b.price = t2.price group by t2.self_addid) m where m.self_addid = t.self_addid "
          "and t.isbn is distinct from m.isbn returning t.self_addid"),
      changed);
}

}  // namespace zandor::documents
