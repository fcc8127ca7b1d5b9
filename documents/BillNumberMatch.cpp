#include "documents/BillNumberMatch.h"

#include "foundation/Query.h"

namespace zandor::documents {

void appendNumberContains(SqlWithParams& q, const QString& col, const QString& fragment) {
  const QString v = fragment.trimmed();
  if (v.isEmpty()) return;
  q.sql += QStringLiteral(" and (") + col + QStringLiteral(" like ? or ") + col +
           QStringLiteral(" in (select zandor_renumbered_like(?, ?)))");
  // (the number's kind is the column's name, without the table's alias)
  q.params << likeContains(v) << col.section(QLatin1Char('.'), -1) << v;
}

}  // namespace zandor::documents
