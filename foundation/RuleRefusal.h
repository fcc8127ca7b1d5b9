#pragma once
// The message of a refusal raised by a database rule (RAISE EXCEPTION in
// PL/pgSQL: SQLSTATE class P0, the stock rules' own ZR001, or a context that
// ends "at RAISE"), in the rule's own words; empty for any other failure.
// The query classes show it instead of the statement; a saver that speaks
// for itself (the till's) reads it here from its failed query.
#include <QSqlError>
#include <QString>

namespace zandor::db {

QString ruleRefusal(const QSqlError& error);

}  // namespace zandor::db
