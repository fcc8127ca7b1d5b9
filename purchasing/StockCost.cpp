/*
 * Finds the cost discount of each asked book in one query, with a fallback already in place for
 * books whose stock rows give none.
 */
#include "purchasing/StockCost.h"

#include <QStringList>

#include "foundation/Query.h"

namespace zandor::purchasing {

QHash<long long, Decimal> costDiscounts(const QList<long long>& bookIds, int libNo, QSqlDatabase db) {
  QHash<long long, Decimal> out;
  const Decimal fallback = Decimal::fromString(QString::fromLatin1(kDefaultCostDiscount));
  // Filled first, so a null discount or a failed query still leaves an entry for each id.
  for (long long id : bookIds) out.insert(id, fallback);
  if (bookIds.isEmpty()) return out;
  QStringList ids;
  ids.reserve(bookIds.size());
  for (long long id : bookIds) ids << QString::number(id);
  TbtAdoQuery q(db);
  // unnest gives a row even for a book without stock rows. Discounts of 0.60 and 0.55 in the asked
  // warehouse give 0.55, even if another warehouse has a lower one.
  if (!q.OpenSQL(QStringLiteral("select b.id as book_id, coalesce("
                                "(select min(s.discount) from inv_libup s where s.book_id = b.id and s.lib_no = ?), "
                                "(select min(s.discount) from inv_libup s where s.book_id = b.id)) as discount "
                                "from unnest(?::integer[]) as b(id)"),
                 QVariantList{libNo, QStringLiteral("{") + ids.join(u',') + u'}'}))
    return out;
  for (; !q.eof(); q.next())
    if (!q.isNull(QStringLiteral("discount")))
      out.insert(q.toLongLong(QStringLiteral("book_id")), q.dec(QStringLiteral("discount")));
  return out;
}

}  // namespace zandor::purchasing
