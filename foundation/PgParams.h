#pragma once
// Statements handed straight to libpq (streamed exports, report cursors)
// keep the query classes' "?" marks and QVariant values; these turn them
// into libpq's numbered marks and text parameters.
#include <QByteArray>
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

}  // namespace zandor::pgparams
