/*
 * Runs a bulk step's work in a transaction inside the deadlock retry, and sorts out which failure
 * message reaches the caller.
 */
#include "foundation/BulkStep.h"

#include "foundation/Query.h"

namespace zandor::db {

QString bulkStepGaveUp(const QString& name) {
  return QStringLiteral("%1没有完成：与其他工作站正在保存的单据多次冲突，数据未作任何改动，请稍后再做一次。").arg(name);
}

bool runBulkStep(QSqlDatabase db, const BulkStep& step, const std::function<bool()>& work, QString* error) {
  QString failure;
  const bool ok = retryOnDeadlock(
      db, step.name,
      [&] {
        // Each attempt starts without the message of the one before.
        failure.clear();
        Transaction tx(db);
        if (!tx.isActive()) {
          failure = tx.errorString();
          return false;
        }
        TbtAdoQuery q(db);
        // The setting is local to the transaction (third argument true), so it ends with the
        // commit or rollback.
        if (!q.RunSQL(QStringLiteral("select zandor_bulk_begin(?)"), QVariantList{step.name}) ||
            (step.rulesOff && !q.RunSQL(QStringLiteral("select set_config('zandor.triggers_off', 'on', true)")))) {
          failure = q.lastError();
          return false;
        }
        if (!work()) return false;
        if (!tx.commit()) {
          // After a lost deadlock no text is set: either another attempt follows or the give-up
          // callback supplies it.
          if (!lostDeadlock(db)) failure = step.name + QStringLiteral("没有完成，数据未作任何改动：") + tx.errorString();
          return false;
        }
        return true;
      },
      [&] { failure = bulkStepGaveUp(step.name); });
  // An empty failure leaves *error alone, so a message written by the work survives.
  if (!ok && error && !failure.isEmpty()) *error = failure;
  return ok;
}

}  // namespace zandor::db
