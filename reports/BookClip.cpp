/*
 * Keeps named clipboards of book lines in two tables, one for the names and one for the lines.
 * Functions that change both tables do so in one transaction, so a name and its lines do not drift
 * apart when a statement fails. The two statement builders run nothing themselves: they return SQL
 * with its bound values for a window to open. Values travel as parameters, and each placeholder
 * added to the text needs its value appended at the same moment, because they match by position.
 */
#include "reports/BookClip.h"

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::reports {

// The union drops duplicates and also finds names that exist only on lines, without a row of their
// own in pub_copyitem. The null test belongs to the second select alone. When the query fails the
// list is simply empty.
QStringList clipNames() {
  QStringList names;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select item_name from pub_copyitem union select item_name from pub_copydetail "
                               "where item_name is not null order by 1")))
    for (; !q.eof(); q.next()) names << q.str(QStringLiteral("item_name"));
  return names;
}

// The trimmed text is used only for the blank test; the name is stored as given. The conflict
// clause needs a unique index on item_name, and it makes an existing name a success and not an
// error.
bool ensureClipName(const QString& name) {
  if (name.trimmed().isEmpty()) return false;
  TbtAdoQuery q;
  return q.RunSQLMsg(QStringLiteral("insert into pub_copyitem (item_name) values (?) on conflict (item_name) do nothing"),
                     QVariantList{name});
}

int copyRowsToClip(const ReportResult& r, const QVector<int>& rows, const QString& name) {
  if (!r.hasField(QStringLiteral("book_id"))) return 0;
  auto field = [&](int row, const char* f) { return r.value(row, QString::fromLatin1(f)); };
  const bool hasNumber = r.hasField(QStringLiteral("number"));
  const bool hasDiscount = r.hasField(QStringLiteral("discount"));
  const bool hasAuthor = r.hasField(QStringLiteral("author"));
  // Opened before the name is inserted, so a failing line takes the new name back too. Leaving
  // without commit() is what discards the work.
  db::Transaction tx;
  TbtAdoQuery q;
  bool ok = q.RunSQLMsg(
      QStringLiteral("insert into pub_copyitem (item_name) values (?) on conflict (item_name) do nothing"),
      QVariantList{name});
  int written = 0;
  for (int row : rows) {
    if (!ok) break;
    // A missing number column gives 1, while a present one is brought to a whole number through
    // Decimal. The discount is treated differently: it falls back to 1 for a missing column and
    // also for a null cell.
    const QVariant number = hasNumber ? QVariant(Decimal::fromVariant(field(row, "number")).toLongLong()) : QVariant(1);
    const QVariant discount = hasDiscount && !field(row, "discount").isNull() ? field(row, "discount") : QVariant(1);
    const QVariant author = hasAuthor ? field(row, "author") : QVariant(QString());
    ok = q.RunSQLMsg(QStringLiteral("insert into pub_copydetail (item_name, book_id, book_name, number, price, discount, "
                                    "isbn, publish, author, seq_no) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"),
                     QVariantList{name, field(row, "book_id"), field(row, "book_name"), number, field(row, "price"),
                                  discount, field(row, "isbn"), field(row, "publish"), author});
    if (ok) ++written;
  }
  if (!ok || !tx.commit()) return -1;
  return written;
}

bool deleteClipLines(const QVector<int>& ids) {
  // An empty list has to stop here, because "in ()" is not valid SQL. For the ids 4 and 9 the loop
  // builds "in (?,?)" and binds 4 and 9 in that order.
  if (ids.isEmpty()) return true;
  QStringList marks;
  QVariantList params;
  for (int id : ids) {
    marks << QStringLiteral("?");
    params << id;
  }
  TbtAdoQuery q;
  return q.RunSQLMsg(QStringLiteral("delete from pub_copydetail where self_addid in (%1)").arg(marks.join(u',')), params);
}

bool deleteClipContents(const QString& name) {
  TbtAdoQuery q;
  return q.RunSQLMsg(QStringLiteral("delete from pub_copydetail where item_name = ?"), QVariantList{name});
}

bool deleteClip(const QString& name) {
  db::Transaction tx;
  TbtAdoQuery q;
  // The lines go first and the name second; if the first delete fails, the second is not tried and
  // nothing is committed.
  bool ok = q.RunSQLMsg(QStringLiteral("delete from pub_copydetail where item_name = ?"), QVariantList{name}) &&
            q.RunSQLMsg(QStringLiteral("delete from pub_copyitem where item_name = ?"), QVariantList{name});
  return ok && tx.commit();
}

ReportStatement clipLinesStatement(const QString& name) {
  return {QStringLiteral("select * from pub_copydetail where item_name = ? order by self_addid"), {name}};
}

ReportStatement clipSearchStatement(const ClipSearch& s, bool* ok) {
  // The condition on self_addid gives the statement a where clause from the start, so each later
  // filter can simply append " and ...". With isbn 978 and price 25 the text gains two conditions
  // and params holds two values in the same order.
  ReportStatement st{QStringLiteral("select * from pub_copydetail where self_addid <> 0"), {}};
  if (ok) *ok = true;
  auto like = [&](const QString& col, const QString& text) {
    if (text.trimmed().isEmpty()) return;
    st.sql += QStringLiteral(" and %1 ilike ? escape '\\'").arg(col);
    st.params << likeContains(text.trimmed());
  };
  like(QStringLiteral("isbn"), s.isbn);
  like(QStringLiteral("book_name"), s.bookName);
  if (!s.price.trimmed().isEmpty()) {
    bool numOk = false;
    const Decimal p = Decimal::fromString(s.price.trimmed(), &numOk);
    // The statement returned here is unfinished and lacks its order by, so the caller has to look
    // at ok before running it.
    if (!numOk) {
      if (ok) *ok = false;
      return st;
    }
    st.sql += QStringLiteral(" and price = ?");
    st.params << p.toVariant();
  }
  like(QStringLiteral("author"), s.author);
  like(QStringLiteral("publish"), s.publish);
  if (!s.clipName.trimmed().isEmpty()) {
    st.sql += QStringLiteral(" and item_name = ?");
    st.params << s.clipName.trimmed();
  }
  // This condition adds to the one on clipName. When both are filled with different names no line
  // can match.
  if (!s.currentName.trimmed().isEmpty()) {
    st.sql += QStringLiteral(" and item_name = ?");
    st.params << s.currentName.trimmed();
  }
  st.sql += QStringLiteral(" order by self_addid");
  return st;
}

}  // namespace zandor::reports
