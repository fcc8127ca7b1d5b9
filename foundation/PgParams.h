#pragma once
// Statements handed straight to libpq (streamed exports, report cursors)
// keep the query classes' "?" marks and QVariant values; these turn them
// into libpq's numbered marks and text parameters, and name the type ids
// of the columns libpq hands back.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <vector>

namespace zandor::pgparams {

// "?" marks outside quotes become $1, $2, ...
QByteArray numberedMarks(const QString& sql);

// A value as libpq's text form of a parameter (dates in ISO form, booleans t/f).
QByteArray paramText(const QVariant& v);

// A statement's values as libpq's parameter array (NULL stays a null
// pointer), kept alive as long as this object.
class ParamTexts {
 public:
  explicit ParamTexts(const QVariantList& params);
  int count() const { return int(ptrs_.size()); }
  const char* const* values() const { return ptrs_.data(); }

 private:
  std::vector<QByteArray> texts_;
  std::vector<const char*> ptrs_;
};

// PostgreSQL type ids of the built-in types the lists and reports show.
enum : unsigned int { kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kDate = 1082,
                      kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700 };

// The value type a column of that type id gives, as the query classes give
// it; a time of day and any other type come as text.
QMetaType metaTypeOf(unsigned int oid);

}  // namespace zandor::pgparams
