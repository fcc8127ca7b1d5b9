#pragma once
#include <QStringList>

// The 100 right codes in their fixed order. A new operator receives rows for
// the first kNewOperatorRightCount codes, each with "N".
const QStringList& RightCodes();
inline constexpr int kNewOperatorRightCount = 89;
// Codes whose holder is restricted rather than granted something.
const QStringList& RestrictingRightCodes();
