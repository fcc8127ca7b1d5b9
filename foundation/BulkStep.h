#pragma once
// The one way a bulk step runs: a step that rewrites stock, lines or master
// rows in bulk, mostly with the rules off (a merge, a cleanup, 系统初始化,
// 删除所有库存值, a book renumber, a table-file or dump load, a repair).
//  - One transaction whose first lock is the batch lock (zandor_bulk_begin
//    in the schema): two bulk steps, or one and a stocktake's begin or end,
//    never overlap; the second waits, then reads what the first left. The
//    gates of the clerks' saves (a count sheet) see it whether the rules are
//    on or off.
//  - The work locks what it will write before it reads it, in the order
//    the saves lock (members and clients, then books), so a clerk's save
//    under way is waited for, and one that comes later waits for the step.
//  - A lost deadlock is rolled back and the step made again, as a save is
//    (db::retryOnDeadlock); when it finally gives up the user hears why in
//    Chinese, never the server's text.
//  - What it deletes or renames is logged for the exchange by the schema
//    functions it calls (SYS_EXCHDEL, the new key in KEY2), and what it
//    moves is marked for sending.
#include <QSqlDatabase>
#include <QString>
#include <functional>

#include "foundation/Db.h"

namespace zandor::db {

struct BulkStep {
  QString name;          // the step as the user knows it (资料合并, 系统数据整理, ...)
  bool rulesOff = true;  // this transaction's rules switched off for the work
};

// Runs `work` as `step` on `db` in its own transaction (the batch lock
// first, the rules off when asked) and commits. `work` runs once per
// attempt and returns false when it failed; it has said why itself (or set
// `error`), and it is not tried again. After kDeadlockAttempts lost
// deadlocks, or when the commit fails, `error` holds the message to show.
// Called inside an open transaction it joins it (no retry of its own: the
// caller's transaction is the one to make again).
bool runBulkStep(QSqlDatabase db, const BulkStep& step, const std::function<bool()>& work, QString* error);

// What the user is told when a bulk step kept losing deadlocks.
QString bulkStepGaveUp(const QString& name);

}  // namespace zandor::db
