/*
 * Folds the touched lines of a bill into one set of values per book, then writes them all to
 * bas_bookinfo with a single update. The map of books becomes parallel text arrays, which unnest
 * turns back into rows joined on book_id. Only the position in the arrays ties a value to its
 * book, so they must keep one length and one order.
 */
#include "documents/CatalogueWriteBack.h"

#include <map>
#include <vector>

#include "documents/BillLoader.h"
#include "foundation/Decimal.h"
#include "foundation/Query.h"

namespace zandor::documents {

bool WriteBackToCatalogue(QSqlDatabase db, const QList<BillLine>& lines, const QList<WriteBackColumn>& columns) {
  // Column names become part of the SQL text, because an identifier cannot be bound as a value.
  // All are checked before any line is read.
  for (const WriteBackColumn& c : columns)
    if (!isPlainIdentifier(c.bookColumn)) return false;
  // book → the value of each column (empty: nothing to write)
  std::map<long long, std::vector<QString>> books;
  for (const BillLine& l : lines) {
    bool touched = l.isNew();
    for (const WriteBackColumn& c : columns)
      if (!touched && !sameValue(l.original.value(c.lineField), l.rec.value(c.lineField))) touched = true;
    const QVariant book = l.rec.value(QStringLiteral("BOOK_ID"));
    if (!touched || book.isNull()) continue;
    // A second line of the same book finds the values of the first and overwrites only those it
    // fills: discounts 0.6 and then blank leave 0.6.
    std::vector<QString>& values = books[book.toLongLong()];
    values.resize(columns.size());
    for (int i = 0; i < columns.size(); ++i) {
      const QVariant v = l.rec.value(columns[i].lineField);
      if (v.isNull() || v.toString().trimmed().isEmpty()) continue;
      bool ok = false;
      const Decimal d = Decimal::fromString(v.toString().trimmed(), &ok);
      values[i] = ok ? d.toString() : Decimal::fromVariant(v).toString();
    }
  }
  if (books.empty()) return true;
  // arrays bound as their text form: the ids, then one array per column
  QStringList ids;
  std::vector<QStringList> cols(columns.size());
  for (const auto& [book, values] : books) {
    ids << QString::number(book);
    // An unquoted NULL in an array literal is an SQL null, and coalesce then keeps the column's
    // present value.
    for (int i = 0; i < columns.size(); ++i) cols[i] << (values[i].isEmpty() ? QStringLiteral("NULL") : values[i]);
  }
  QStringList sets, unnest{QStringLiteral("?::integer[]")}, names{QStringLiteral("book_id")};
  // Books 7 and 9 with discounts 0.6 and none give {7,9} and {0.6,NULL}, so book 9 keeps its
  // in_price.
  QVariantList params{u'{' + ids.join(u',') + u'}'};
  for (int i = 0; i < columns.size(); ++i) {
    const QString v = QStringLiteral("v%1").arg(i);
    sets << columns[i].bookColumn + QStringLiteral(" = coalesce(") + v + QStringLiteral(", b.") + columns[i].bookColumn +
                u')';
    unnest << QStringLiteral("?::numeric[]");
    names << v;
    params << u'{' + cols[i].join(u',') + u'}';
  }
  TbtAdoQuery q(db);
  return q.RunSQLMsg(QStringLiteral("update bas_bookinfo b set ") + sets.join(QStringLiteral(", ")) +
                         QStringLiteral(" from unnest(") + unnest.join(QStringLiteral(", ")) + QStringLiteral(") as v(") +
                         names.join(QStringLiteral(", ")) + QStringLiteral(") where b.book_id = v.book_id"),
                     params);
}

}  // namespace zandor::documents
