#pragma once
// Statements handed straight to libpq (streamed exports, report cursors)
// keep the query classes' "?" marks and QVariant values; these turn them
// into libpq's numbered marks and text parameters.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace zandor::pgparams {

// "?" marks outside quotes become $1, $2, ...
QByteArray numberedMarks(const QString& sql);

// A value as libpq's text form of a parameter (dates in ISO form, booleans t/f).
QByteArray paramText(const QVariant& v);

}  // namespace zandor::pgparams
