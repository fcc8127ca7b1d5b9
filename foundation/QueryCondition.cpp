#include "foundation/QueryCondition.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlField>

#include "foundation/Query.h"

namespace zandor {

namespace {

bool isPlainIdentifier(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(name).hasMatch();
}

bool isNumberText(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
  return re.match(text).hasMatch();
}

}  // namespace

QueryFieldClass classifyQueryField(QMetaType type) {
  switch (type.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
      return QueryFieldClass::Numeric;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
      return QueryFieldClass::Date;
    case QMetaType::QString:
    case QMetaType::QChar:
      return QueryFieldClass::String;
    default:
      return QueryFieldClass::Error;
  }
}

QList<QueryField> queryFieldsFromRecord(const QSqlRecord& record, const QHash<QString, QString>& labels) {
  QHash<QString, QString> byUpper;
  for (auto it = labels.begin(); it != labels.end(); ++it) byUpper.insert(it.key().toUpper(), it.value());
  QList<QueryField> out;
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField f = record.field(i);
    QueryField q;
    q.name = f.name();
    q.label = byUpper.value(f.name().toUpper(), f.name());
    q.cls = classifyQueryField(f.metaType());
    out << q;
  }
  return out;
}

QueryConditionBuilder::QueryConditionBuilder(QList<QueryField> fields, QString positions)
    : fields_(std::move(fields)), positions_(std::move(positions)) {}

QList<QueryField> QueryConditionBuilder::offered() const {
  QList<QueryField> out;
  for (int i = 0; i < fields_.size(); ++i) {
    const QueryField& f = fields_[i];
    if (!positions_.contains(QStringLiteral(",%1,").arg(i))) continue;
    if (!f.dataField || f.cls == QueryFieldClass::Error || !isPlainIdentifier(f.name)) continue;
    out << f;
  }
  return out;
}

QStringList QueryConditionBuilder::comparisons() {
  return {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral("<"),
          QStringLiteral(">="), QStringLiteral("<="), containsWord()};
}

const QueryField* QueryConditionBuilder::fieldByLabel(const QString& label) const {
  if (label.isEmpty()) return nullptr;
  for (int i = 0; i < fields_.size(); ++i) {
    if (fields_[i].label != label) continue;
    if (!positions_.contains(QStringLiteral(",%1,").arg(i))) continue;
    const QueryField& f = fields_[i];
    if (!f.dataField || f.cls == QueryFieldClass::Error || !isPlainIdentifier(f.name)) continue;
    return &f;
  }
  return nullptr;
}

QueryConditionBuilder::DateInput QueryConditionBuilder::parseDate(const QString& text, QDate* date) {
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  if (!text.contains(digit)) return DateInput::Empty;
  static const QRegularExpression full(QStringLiteral("^\\s*([0-9]{4})\\s*[-/]\\s*([0-9]{1,2})\\s*[-/]\\s*([0-9]{1,2})\\s*$"));
  const auto m = full.match(text);
  if (!m.hasMatch()) return DateInput::Invalid;
  const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!d.isValid()) return DateInput::Invalid;
  if (date) *date = d;
  return DateInput::Valid;
}

bool QueryConditionBuilder::renderTerm(const QueryTerm& term, int panel, QString& sql, QVariantList& params,
                                       Result& r) const {
  const QueryField* f = fieldByLabel(term.label);
  if (!f) {
    r.message = QStringLiteral("请输入条件.");
    return false;
  }
  const QString op = term.comparison.isEmpty() ? QStringLiteral("=") : term.comparison;
  const bool contains = op == containsWord();
  if (!contains && !comparisons().contains(op)) {
    r.message = QStringLiteral("请输入条件.");
    return false;
  }
  const QString value = term.value.trimmed();
  switch (f->cls) {
    case QueryFieldClass::Date: {
      if (contains) {
        r.message = QStringLiteral("日期不能使用'包含'");
        return false;
      }
      QDate d;
      switch (parseDate(term.value, &d)) {
        case DateInput::Empty:
          r.message = QStringLiteral("日期不能为空");
          r.focusPanel = panel;
          return false;
        case DateInput::Invalid:
          r.message = QStringLiteral("请输入有效的日期！");
          r.focusPanel = panel;
          return false;
        case DateInput::Valid:
          break;
      }
      // A date means the whole day, so date-time columns compare by day.
      const QString& n = f->name;
      const QDate next = d.addDays(1);
      if (op == "=") {
        sql = QStringLiteral("(%1 >= ? and %1 < ?)").arg(n);
        params << d << next;
      } else if (op == "<>") {
        sql = QStringLiteral("(%1 < ? or %1 >= ?)").arg(n);
        params << d << next;
      } else if (op == ">") {
        sql = QStringLiteral("%1 >= ?").arg(n);
        params << next;
      } else if (op == "<") {
        sql = QStringLiteral("%1 < ?").arg(n);
        params << d;
      } else if (op == ">=") {
        sql = QStringLiteral("%1 >= ?").arg(n);
        params << d;
      } else {  // "<="
        sql = QStringLiteral("%1 < ?").arg(n);
        params << next;
      }
      return true;
    }
    case QueryFieldClass::Numeric:
      if (!isNumberText(value)) {
        r.message = QStringLiteral("请输入有效的数值！");
        r.focusPanel = panel;
        return false;
      }
      if (contains) {
        // the number's digits somewhere in the column's text
        sql = QStringLiteral("cast(%1 as text) like ?").arg(f->name);
        params << likeContains(value);
      } else {
        sql = QStringLiteral("%1 %2 cast(? as numeric)").arg(f->name, op);
        params << value;
      }
      return true;
    case QueryFieldClass::String:
      if (contains) {
        sql = QStringLiteral("%1 ilike ?").arg(f->name);
        params << likeContains(value);
      } else {
        // codes and names compare without regard to case (750x finds 750X)
        sql = QStringLiteral("upper(%1) %2 upper(?)").arg(f->name, op);
        params << value;
      }
      return true;
    case QueryFieldClass::Error:
      break;
  }
  r.message = QStringLiteral("请输入条件.");
  return false;
}

QueryConditionBuilder::Result QueryConditionBuilder::build(const QueryTerm& first, const QueryTerm& second,
                                                           bool joinOr) const {
  Result r;
  if (first.label.isEmpty()) {
    r.message = QStringLiteral("请输入条件.");
    return r;
  }
  QString sql1;
  QVariantList params;
  if (!renderTerm(first, 0, sql1, params, r)) return r;
  QString where = sql1;

  // The second term counts only with a field and a value; a date box
  // holding nothing but its separators is empty.
  const QueryField* f2 = fieldByLabel(second.label);
  const bool secondEmpty =
      second.value.trimmed().isEmpty() ||
      (f2 && f2->cls == QueryFieldClass::Date && parseDate(second.value, nullptr) == DateInput::Empty);
  if (!second.label.isEmpty() && !secondEmpty) {
    QString sql2;
    if (!renderTerm(second, 1, sql2, params, r)) return r;
    // bracketed, so a caller may add its own terms after it
    where = QStringLiteral("(%1%2%3)").arg(where, joinOr ? QStringLiteral(" or ") : QStringLiteral(" and "), sql2);
  }
  r.ok = true;
  r.condition.where = where;
  r.condition.params = params;
  return r;
}

}  // namespace zandor
