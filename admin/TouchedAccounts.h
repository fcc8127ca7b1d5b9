#pragma once
// Rows loaded from another database (the data dump, table files) bring
// that database's figures of the accounts they belong to, and the rows
// that move those accounts: a member's balance, a client's turnover and
// amount owed, a bill's PAID. The accounts a load touched are collected
// in the temporary table zd_touched (kind, key) of the loading transaction
// and rebuilt from the rows then there, as the repairs rebuild them, so
// that neither road counts a top-up or a receipt twice or not at all.
#include <QChar>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class TbtAdoQuery;

namespace zandor::admin {

// Makes zd_touched for the current transaction (dropped at its commit).
bool startTouchedAccounts(QSqlDatabase db, QString* error);

// The accounts a loaded row of `table` (staged as s) moves: M a member's
// balance and points, C a client's turnover and amount owed, S a sales
// bill's PAID, P a goods receipt's PAID; each with the key expression.
QList<QPair<QChar, QString>> accountsMoved(const QString& table);

// The kind under which an account a row of `table` left in this load (a
// row deleted, or one now naming another account) is noted: a member that
// lost top-ups (a) or retail bills (b), a client that lost bills (c), has
// that part rebuilt from the rows left here even when none is.
QChar accountLeft(const QString& table, QChar kind);

// The figures of the accounts a load touched, rebuilt from the rows now
// there as the repairs rebuild them: PAID from the settlement lines, a
// client's account from its bills, a member's balance and deposit from the
// top-up rows and its purchases from the retail bills (points kept above
// them). The rows came with the other database's figures (the dump's
// with the rules off, a table file's through this database's rules, which
// moved the accounts again); a top-up or receipt taken at either site is in
// the rows. An account without any such rows here keeps the figure it came
// with, unless a row of the load left it (`accountLeft`): then its rows
// were here and its figure held them.
bool rebuildTouchedAccounts(QSqlDatabase db, QString* error);

// Before the headers of `table` that `fromWhere` (" from <table> where …",
// bound by `params`) selects are deleted while their accounts stay (系统数据
// 整理): for sales bills, what they put on their members and clients moves
// into the accounts' carried part, so every later rebuild from the bills
// left keeps it; their till deductions stay as paid (see zandor_carry_sales).
// Any other table: nothing to do. Run on `q` inside the deletion's
// transaction, with the bills held.
bool carrySalesBeforeDeletion(TbtAdoQuery& q, const QString& table, const QString& fromWhere, const QVariantList& params);

}  // namespace zandor::admin
