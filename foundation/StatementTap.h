#pragma once
// For the benchmarks: a tap that sees each statement the query classes send
// with its values (as given to the query), before it is sent. Kept apart
// from Query.h so the program's code does not depend on it.
#include <QString>
#include <QVariant>
#include <functional>

namespace zandor {
using StatementTap = std::function<void(const QString& sql, const QVariant& params)>;
// Sets the tap (an empty one: none). Only for the thread that runs the queries.
void setStatementTap(StatementTap tap);
}  // namespace zandor
