#pragma once
// The condition of the query dialog, built without a window: at most two
// terms (field, comparison, value) joined by "and" or "or", rendered as a
// where-condition whose values are bound parameters. Column names come only
// from the field list the caller gives; the operator's text never becomes
// SQL.
#include <QList>
#include <QMetaType>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace zandor {

enum class QueryFieldClass { Numeric, Date, String, Error };

// How a column's values are compared, by its data type. Types outside the
// three classes (booleans, binary data, ...) are Error and never offered.
QueryFieldClass classifyQueryField(QMetaType type);

struct QueryField {
  QString name;    // column name, as the list's query returns it
  QString label;   // what the operator chooses
  QueryFieldClass cls = QueryFieldClass::String;
  bool dataField = true;  // false for values computed by the window
};

// The fields of a list's record, in record order; `labels` maps column
// names (any case) to display labels, a column without one shows its name.
QList<QueryField> queryFieldsFromRecord(const QSqlRecord& record, const QHash<QString, QString>& labels = {});

struct QueryTerm {
  QString label;       // chosen field label, empty when none
  QString comparison;  // "=", "<>", ">", "<", ">=", "<=", "包含"; empty means "="
  QString value;       // text as typed
};

// The result: empty (cancelled or nothing built), all records, or a
// condition with its parameters (put " where " in front of `where`).
struct QueryCondition {
  QString where;
  QVariantList params;
  bool all = false;
  bool isEmpty() const { return !all && where.isEmpty(); }
};

class QueryConditionBuilder {
 public:
  // positions: the allowed field positions as ",0,1,3,"; a position is
  // allowed when "," + position + "," occurs in it.
  QueryConditionBuilder(QList<QueryField> fields, QString positions);

  // The fields the operator may choose, in position order.
  QList<QueryField> offered() const;
  static QStringList comparisons();
  static QString containsWord() { return QStringLiteral("包含"); }
  // The value box's mask for date fields: yyyy-MM-dd, month and day digits
  // optional while typing.
  static QString dateInputMask() { return QStringLiteral("0000-90-90;_"); }
  // The offered field with this label, or nullptr.
  const QueryField* fieldByLabel(const QString& label) const;

  struct Result {
    bool ok = false;
    QString message;       // shown to the operator when !ok
    int focusPanel = -1;   // 0 or 1: the panel whose value box takes the focus
    QueryCondition condition;
  };
  Result build(const QueryTerm& first, const QueryTerm& second, bool joinOr) const;

  // A date as typed into the masked box: an empty box, a valid date, or
  // neither (half-filled or impossible).
  enum class DateInput { Empty, Valid, Invalid };
  static DateInput parseDate(const QString& text, QDate* date);

 private:
  bool renderTerm(const QueryTerm& term, int panel, QString& sql, QVariantList& params, Result& r) const;

  QList<QueryField> fields_;
  QString positions_;
};

}  // namespace zandor
