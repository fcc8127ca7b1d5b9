#pragma once
// One row of a bill (header or line) as field name → value. Field names are
// compared without regard to case, as the database does with unquoted names.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "foundation/Decimal.h"

namespace zandor::documents {

class BillRecord {
 public:
  BillRecord() = default;

  bool has(const QString& field) const { return values_.contains(field.toUpper()); }
  QVariant value(const QString& field) const { return values_.value(field.toUpper()); }
  void setValue(const QString& field, const QVariant& v) { values_.insert(field.toUpper(), v); }
  void remove(const QString& field) { values_.remove(field.toUpper()); }
  // Sets the field only where the record declares it.
  void setIfHas(const QString& field, const QVariant& v) {
    if (has(field)) setValue(field, v);
  }

  bool isNull(const QString& field) const { return value(field).isNull(); }
  QString str(const QString& field) const { return value(field).toString(); }
  Decimal dec(const QString& field) const { return Decimal::fromVariant(value(field)); }
  long long toLongLong(const QString& field) const { return value(field).toLongLong(); }
  int toInt(const QString& field) const { return value(field).toInt(); }

  QStringList fields() const { return values_.keys(); }
  const QVariantMap& map() const { return values_; }
  bool isEmpty() const { return values_.isEmpty(); }
  bool operator==(const BillRecord& o) const { return values_ == o.values_; }

 private:
  QVariantMap values_;
};

}  // namespace zandor::documents
