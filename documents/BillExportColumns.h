#pragma once
// What a bill line field holds in an exported file, for the grid export of
// the bill lines and the sales bill's workbook with header alike.
#include <QString>

#include "platform/export/GridExport.h"

namespace zandor::documents {

// Amounts and prices are numbers with two decimals, discounts numbers as
// typed, quantities whole numbers, the publication date a date; any other
// field is text (an ISBN keeps its leading zeros).
platform::GridColumn billExportColumn(const QString& field);

}  // namespace zandor::documents
