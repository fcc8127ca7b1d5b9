/*
 * Appends conditions to a growing statement, adding the text and its bound value together so that
 * placeholders and params stay in the same order. Blank input adds nothing. Column names and
 * operators are put into the text directly, so they must come from code and never from a box.
 */
#include "reports/AnalyCommon.h"

#include "foundation/Decimal.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"

namespace zandor::reports {

void AnalySql::eq(const QString& col, const QString& v) {
  if (v.trimmed().isEmpty()) return;
  add(QStringLiteral(" and %1 = ?").arg(col), v.trimmed());
}

void AnalySql::contains(const QString& col, const QString& v) {
  if (v.trimmed().isEmpty()) return;
  add(QStringLiteral(" and %1 ilike ?").arg(col), likeContains(v.trimmed()));
}

void AnalySql::titleContains(const QString& alias, const QString& v) {
  if (v.trimmed().isEmpty()) return;
  sql += QStringLiteral(" and ") + bookTextContains(BookText::Title, v.trimmed(), &params, alias);
}

void AnalySql::startsWith(const QString& col, const QString& v) {
  if (v.trimmed().isEmpty()) return;
  add(QStringLiteral(" and %1 ilike ?").arg(col), likeEscape(v.trimmed()) + u'%');
}

void AnalySql::num(const QString& col, const QString& op, const QString& v, const QString& caption) {
  if (v.trimmed().isEmpty()) return;
  bool numOk = false;
  const Decimal d = Decimal::fromString(v.trimmed(), &numOk);
  if (!numOk) {
    // Only the first bad box is named: ok is still true then, and later failures leave badField
    // alone.
    if (ok) badField = caption;
    ok = false;
    return;
  }
  add(QStringLiteral(" and %1 %2 ?::numeric").arg(col, op), d.toVariant());
}

QString orderClause(const QHash<QString, QString>& choices, const QString& caption) {
  const QString o = choices.value(caption.trimmed());
  return o.isEmpty() ? QString() : QStringLiteral(" order by ") + o;
}

}  // namespace zandor::reports
