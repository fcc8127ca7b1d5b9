/*
 * Merges duplicate master records, either one pair given by key or the duplicates found for a list
 * of books. Each public merge runs its statements in one db::runBulkStep on the main connection,
 * and a false from the body is passed back as failure. mergeRefusal screens a pair before that
 * step starts; the automatic walk picks its pairs by query, which already leaves out a book paired
 * with itself. The database functions move the data, while the code here orders the calls and
 * writes log rows around them.
 */
#include "masterdata/RecordMerge.h"

#include "foundation/BulkStep.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::masterdata {

namespace {

bool log(TbtAdoQuery& q, const QString& opType, const QString& orderNo, const QString& op) {
  return q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                    "values (?, ?, ?, getdate())"),
                     QVariantList{opType, orderNo, op});
}

// Book ids are bound as numbers and partner codes as text. The supplier table, too, keeps its code
// in a column called client_no.
bool exists(MergeKind kind, const QString& key) {
  TbtAdoQuery q;
  if (kind == MergeKind::Book)
    q.OpenSQLMsg(QStringLiteral("select 1 from bas_bookinfo where book_id = ?"), QVariantList{key.toLongLong()});
  else
    q.OpenSQLMsg(kind == MergeKind::Client ? QStringLiteral("select 1 from bas_client where client_no = ?")
                                           : QStringLiteral("select 1 from bas_provide where client_no = ?"),
                 QVariantList{key});
  return !q.isEmpty();
}

QString recordName(MergeKind kind) {
  switch (kind) {
    case MergeKind::Book: return QStringLiteral("图书资料内部序号");
    case MergeKind::Client: return QStringLiteral("客户编码");
    case MergeKind::Supplier: return QStringLiteral("供应商编码");
  }
  return {};
}

// The merge proper with its log lines, inside the caller's transaction.
bool mergeIn(TbtAdoQuery& q, MergeKind kind, const QString& o, const QString& n, const QString& op) {
  // The && chain fixes the order and stops at the first statement that fails, so the closing log
  // row is written only after a successful merge. The key given up goes first and the kept one
  // second; swapping them would delete the wrong record.
  if (kind == MergeKind::Book)
    return log(q, QStringLiteral("屏蔽触发器"), QStringLiteral("资料合并"), op) &&
           q.RunSQLMsg(QStringLiteral("select zandor_merge_book(?, ?)"), QVariantList{o.toLongLong(), n.toLongLong()}) &&
           log(q, QStringLiteral("图书资料"), QStringLiteral("合并相同图书资料"), op) &&
           log(q, QStringLiteral("还原触发器"), QStringLiteral("资料合并"), op);
  const bool client = kind == MergeKind::Client;
  return log(q, QStringLiteral("屏蔽触发器"), QStringLiteral("资料合并"), op) &&
         q.RunSQLMsg(QStringLiteral("select zandor_merge_partner(?, ?, ?)"),
                     QVariantList{client ? QStringLiteral("BAS_CLIENT") : QStringLiteral("BAS_PROVIDE"), o, n}) &&
         log(q, client ? QStringLiteral("客户资料合并") : QStringLiteral("供应商资料合并"),
             QStringLiteral("编码：新") + n + QStringLiteral(",旧") + o, op) &&
         log(q, QStringLiteral("还原触发器"), QStringLiteral("资料合并"), op);
}

}  // namespace

// Checks run from cheap to costly, so the database is asked only about a well-formed pair, and the
// first objection found is the one returned.
QString mergeRefusal(MergeKind kind, const QString& oldKey, const QString& keepKey) {
  const QString o = oldKey.trimmed();
  const QString n = keepKey.trimmed();
  if (kind == MergeKind::Book) {
    bool ok1 = false, ok2 = false;
    (void)o.toInt(&ok1);
    (void)n.toInt(&ok2);
    if (!ok1 || !ok2) return QStringLiteral("输入类型错误，请输入数字！");
  } else if (o.isEmpty() || n.isEmpty()) {
    return QStringLiteral("请输入老编码和新编码！");
  }
  if (o == n) return QStringLiteral("老资料和新资料是同一条，不能合并！");
  // Only the old key is tested: merging client 205 into 1 passes this check, merging 1 into 205
  // does not.
  if (kind == MergeKind::Client && o == QLatin1String("1"))
    return QStringLiteral("客户编码1是零售散客，不能被合并！");
  if (!exists(kind, o)) return recordName(kind) + o + QStringLiteral("不存在，不能合并！");
  if (!exists(kind, n)) return recordName(kind) + n + QStringLiteral("不存在，不能合并！");
  return {};
}

bool mergeRecords(MergeKind kind, const QString& oldKey, const QString& keepKey, const QString& operatorName) {
  const QString refusal = mergeRefusal(kind, oldKey, keepKey);
  if (!refusal.isEmpty()) {
    ShowWarning(refusal);
    return false;
  }
  QString error;
  if (!db::runBulkStep(
          db::main(), {QStringLiteral("资料合并"), false},
          [&] {
            TbtAdoQuery q;
            // The keys are trimmed again because mergeRefusal judged the trimmed text and the raw
            // arguments may still carry blanks.
            return mergeIn(q, kind, oldKey.trimmed(), keepKey.trimmed(), operatorName);
          },
          &error)) {
    if (!error.isEmpty()) ShowError(error);
    return false;
  }
  return true;
}

namespace {
// Example: the list is 5, 9 and book 20 is unlisted, all three alike. Book 5 takes in 9 and 20,
// then 9 finds no row of its own and yields nothing, so merged ends at 2. SQL equality does not
// match nulls, so a book without a price has no duplicates here.
bool autoMergeIn(const QList<long long>& listedIds, bool titleAndPriceOnly, const QString& operatorName, int& merged) {
  TbtAdoQuery q;
  if (!log(q, QStringLiteral("屏蔽触发器"), QStringLiteral("图书资料合并"), operatorName)) return false;
  TbtAdoQuery dup;
  for (long long keep : listedIds) {
    // a book merged away earlier in the walk has no duplicates of its own any more
    const QString sql = titleAndPriceOnly
                            ? QStringLiteral("select d.book_id from bas_bookinfo k join bas_bookinfo d "
                                             "on d.book_name = k.book_name and d.price = k.price "
                                             "where k.book_id = ? and d.book_id <> k.book_id order by d.book_id")
                            : QStringLiteral("select d.book_id from bas_bookinfo k join bas_bookinfo d "
                                             "on d.book_name = k.book_name and d.price = k.price and d.isbn = k.isbn "
                                             "where k.book_id = ? and d.book_id <> k.book_id order by d.book_id");
    if (!dup.OpenSQLMsg(sql, QVariantList{keep})) return false;
    // The ids are collected and the query closed before the first merge, because zandor_merge_book
    // changes the table this query reads.
    QList<long long> olds;
    for (; !dup.eof(); dup.next()) olds << dup.toLongLong(QStringLiteral("book_id"));
    dup.close();
    for (long long o : olds) {
      if (!q.RunSQLMsg(QStringLiteral("select zandor_merge_book(?, ?)"), QVariantList{o, keep})) return false;
      ++merged;
    }
  }
  return log(q, QStringLiteral("图书资料"), QStringLiteral("自动合并相同资料"), operatorName) &&
         log(q, QStringLiteral("还原触发器"), QStringLiteral("图书资料合并"), operatorName);
}
}  // namespace

int autoMergeBooks(const QList<long long>& listedIds, bool titleAndPriceOnly, const QString& operatorName) {
  int merged = 0;
  QString error;
  const bool ok = db::runBulkStep(
      db::main(), {QStringLiteral("相同资料自动合并"), false},
      [&] {
        // Counting restarts with the body, so the total covers just the run that succeeded.
        merged = 0;
        return autoMergeIn(listedIds, titleAndPriceOnly, operatorName, merged);
      },
      &error);
  if (!ok && !error.isEmpty()) ShowError(error);
  // 0 means there was nothing to merge; -1 keeps a failure apart from that.
  return ok ? merged : -1;
}

}  // namespace zandor::masterdata
