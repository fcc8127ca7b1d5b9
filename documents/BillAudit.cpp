/*
 * Lists, audits and archives bills in bulk, driven by one table of kinds. A kind is an index into
 * that table, and its entry supplies the view to list from, the tables to update and the condition
 * that marks its bills. The listing only builds a statement and leaves running it to the caller.
 * Auditing and archiving test the same condition again on the table and write bills and log in one
 * transaction.
 */
#include "documents/BillAudit.h"

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace zandor::documents {

// Built once on the first call and shared from then on, so the reference stays valid. Callers
// index it with QList::at, which needs a kind from 0 to 11.
const QList<AuditKind>& auditKinds() {
  static const QList<AuditKind> kinds = [] {
    auto k = [](const char* item, const char* source, const char* cond, const char* right, const char* table,
                const char* word, const char* archive, const char* win, const char* negWin, const char* openRight,
                bool supplier, bool hasLib) {
      // The values go in by position and must follow the member order of AuditKind. The eighth,
      // archiveTable, starts empty and is worked out below.
      AuditKind k{QString::fromUtf8(item),    QString::fromUtf8(source),  QString::fromUtf8(cond),
                  QString::fromUtf8(right),   QString::fromUtf8(table),   QString::fromUtf8(word),
                  QString::fromUtf8(archive), QString(),                  QString::fromUtf8(win),
                  QString::fromUtf8(negWin),  QString::fromUtf8(openRight), supplier,
                  hasLib};
      // Retail bills are archived though never audited: the table archiving
      // rewrites is the one the kind's view reads, not the audited one.
      if (!k.archiveCode.isEmpty())
        k.archiveTable = k.source.startsWith(QStringLiteral("vwsal_sellmaster")) ? QStringLiteral("sal_sellmaster")
                                                                                  : QStringLiteral("pur_loadmaster");
      return k;
    };
    // The position is the kind's number, so a new kind goes at the end. Each condition runs on the
    // view when listing and on a table in the batch updates, so it may name only columns that both
    // have.
    return QList<AuditKind>{
        k("进货", "vwpur_loadmaster_au", "ctype = 'L'", "PUR_LOADING_IN", "pur_loadmaster", "采购单", "0",
          "TPUR_LoadingFrm", "", "PUR_LOADING_IN", true, true),
        k("报订", "vwpur_ordermaster_au", "order_no <> ''", "PUR_ORDER_IN", "pur_ordermaster", "报订单", "",
          "TPUR_OrderFrm", "", "PUR_ORDER_IN", true, false),
        k("进退", "vwpur_loadmaster_au", "ctype = 'R'", "PUR_REJECT_IN", "pur_loadmaster", "采购单", "1",
          "TPUR_RejectFrm", "", "PUR_REJECT_IN", true, true),
        k("批销", "vwsal_sellmaster_au", "ctype = 'L'", "SAL_SELL_IN", "sal_sellmaster", "销售单", "2", "TSAL_SellFrm",
          "", "SAL_SELL_IN", false, true),
        k("收订", "vwsal_ordermaster_au", "order_no <> ''", "SAL_ORDER_IN", "sal_ordermaster", "收订单", "",
          "TSAL_OrderFrm", "", "SAL_ORDER_IN", false, false),
        k("批退", "vwsal_sellmaster_au", "ctype = 'R'", "SAL_REJECT_IN", "sal_sellmaster", "销售单", "3",
          "TSAL_RejectFrm", "", "SAL_REJECT_IN", false, true),
        k("盘点", "vwinv_checkmaster_au", "client_id <> 'a'", "INV_PD", "inv_check", "盘点单", "", "TF_check", "",
          "INV_PD", false, true),
        k("进,进退", "vwpur_loadmaster_au", "ctype in ('L', 'R')", "PUR_LOADING_IN", "pur_loadmaster", "采购单", "",
          "TPUR_LoadingFrm", "TPUR_RejectFrm", "PUR_LOADING_IN", true, true),
        k("批,批退", "vwsal_sellmaster_au", "ctype in ('L', 'R')", "SAL_SELL_IN", "sal_sellmaster", "销售单", "",
          "TSAL_SellFrm", "TSAL_RejectFrm", "SAL_SELL_IN", false, true),
        k("零售", "vwsal_sellmaster_au", "ctype = 'T'", "", "", "", "4", "", "", "", false, false),
        k("其他入库", "vwpur_loadmaster_au", "ctype = 'O'", "", "pur_loadmaster", "入库单", "", "TINV_BillInFrm", "",
          "", true, false),
        k("其他出库", "vwsal_sellmaster_au", "ctype = 'O'", "", "sal_sellmaster", "出库单", "", "TINV_BillOutFrm", "",
          "", false, false),
    };
  }();
  return kinds;
}


// Every ? added to the text needs its value appended to q.params in the same step, or later values
// bind to the wrong column. Party "12" and mode "3" give "and client_id = ? and mode_id = ?" with
// 12 and 3.
std::optional<SqlWithParams> auditListQuery(int kind, const AuditFilter& f) {
  const AuditKind& k = auditKinds().at(kind);
  SqlWithParams q;
  q.sql = QStringLiteral("select * from ") + k.source + QStringLiteral(" where ") + k.condition;
  auto eq = [&](const QString& col, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    q.sql += QStringLiteral(" and ") + col + QStringLiteral(" = ?");
    q.params << v.trimmed();
  };
  auto like = [&](const QString& col, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    q.sql += QStringLiteral(" and ") + col + QStringLiteral(" like ?");
    q.params << likeContains(v.trimmed());
  };
  bool numbersOk = true;
  // A bad number only lowers the flag, so several bad fields still bring a single message after
  // all four amounts.
  auto num = [&](const QString& col, const char* op, const QString& v) {
    if (v.trimmed().isEmpty()) return;
    bool ok = false;
    const Decimal d = Decimal::fromString(v.trimmed(), &ok);
    if (!ok) {
      numbersOk = false;
      return;
    }
    q.sql += QStringLiteral(" and ") + col + QLatin1Char(' ') + QString::fromLatin1(op) + QStringLiteral(" ?");
    q.params << d.toVariant();
  };
  eq(QStringLiteral("client_id"), f.party);
  if (k.hasLib && !f.lib.trimmed().isEmpty()) {
    q.sql += QStringLiteral(" and lib_no::text = ?");
    q.params << f.lib.trimmed();
  }
  eq(QStringLiteral("operator"), f.operatorName);
  like(QStringLiteral("remark"), f.remark);
  eq(QStringLiteral("mode_id"), f.mode);
  like(QStringLiteral("order_no"), f.orderNo);
  like(QStringLiteral("resp_no"), f.respNo);
  like(QStringLiteral("accountno"), f.accountNo);
  // From is included and To is not: 100 to 200 finds 100 and 199.99 but not 200.
  num(QStringLiteral("money_m"), ">=", f.moneyMFrom);
  num(QStringLiteral("money_m"), "<", f.moneyMTo);
  num(QStringLiteral("money_s"), ">=", f.moneySFrom);
  num(QStringLiteral("money_s"), "<", f.moneySTo);
  if (!numbersOk) {
    ShowWarning(QStringLiteral("请输入数字！"));
    return std::nullopt;
  }
  if (f.from) {
    q.sql += QStringLiteral(" and order_date >= ?");
    q.params << f.from->startOfDay();
  }
  // The end day counts in full: for 5 March the limit is before 6 March 00:00, so a bill of 23:59
  // is found.
  if (f.to) {
    q.sql += QStringLiteral(" and order_date < ?");
    q.params << f.to->addDays(1).startOfDay();
  }
  if (f.audited == 0) q.sql += QStringLiteral(" and coalesce(faudit_flag, 0) = 0");
  if (f.audited == 1) q.sql += QStringLiteral(" and faudit_flag = 1");
  static const char* orders[] = {" order by order_date", " order by order_no",     " order by book_sum desc",
                                 " order by money_m desc", " order by money_s desc", " order by remark desc",
                                 " order by operator",    " order by client_id"};
  // The number picks one of the fixed texts, and one outside 0 to 7 falls back to order_date. A
  // new sort order needs the 7 raised too.
  q.sql += QString::fromLatin1(orders[(f.order < 0 || f.order > 7) ? 0 : f.order]);
  return q;
}

int BatchAuditBills(int kind, const QStringList& billNos, const QString& operatorName) {
  const AuditKind& k = auditKinds().at(kind);
  // Retail, kind 9, has no audited table and ends here with 0.
  if (k.table.isEmpty()) return 0;
  zandor::db::Transaction tx;
  TbtAdoQuery q;
  int audited = 0;
  for (const QString& no : billNos) {
    // a bill audited already keeps its count: the batch audits what is waiting
    // the kind's own condition: a number listed under another kind is not
    // audited in this kind's name
    if (!q.RunSQLMsg(QStringLiteral("update ") + k.table +
                         QStringLiteral(" set faudit_flag = 1, faudit_time = getdate(), faudit_name = ? "
                                        "where order_no = ? and coalesce(faudit_flag, 0) = 0 and (") +
                         k.condition + QStringLiteral(")"),
                     {operatorName, no}))
      return -1;
    // No row changed: the bill is audited already, is of another kind or does not exist, and gets
    // no log row. A number listed twice counts once, as the second update finds the flag at 1.
    if (q.rowsAffected() == 0) continue;
    // In the same transaction as the update, so no flag is kept without its log row.
    if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                    "values (?, ?, ?, getdate())"),
                     {QStringLiteral("审核") + k.logWord, no, operatorName}))
      return -1;
    ++audited;
  }
  if (!tx.commit()) return -1;
  return audited;
}

// A setting that is blank or only spaces counts as unset and gives the default from its
// definition.
QString ArchiveOperatorName() {
  const QString v = zandor::settings::settingText(zandor::settings::ArchiveOperatorName).trimmed();
  return v.isEmpty() ? QString::fromUtf8(zandor::settings::ArchiveOperatorName.def) : v;
}

bool MayArchive(const QString& operatorId, const QString& operatorName) {
  return operatorId == QStringLiteral("01") && operatorName.trimmed() == ArchiveOperatorName();
}

// Rewriting ctype also takes the bill out of its kind: a 批销 bill goes from 'L' to '2', no longer
// meets ctype = 'L', and is passed over if it is sent again.
int ArchiveBills(int kind, const QStringList& billNos, const QString& operatorName, int* otherSites) {
  // Set first, so the caller reads 0 even when the kind cannot be archived.
  if (otherSites) *otherSites = 0;
  const AuditKind& k = auditKinds().at(kind);
  if (k.archiveCode.isEmpty()) return 0;
  zandor::db::Transaction tx;
  TbtAdoQuery q;
  int archived = 0;
  for (const QString& no : billNos) {
    // only a bill still of this kind: a sale is never archived as a return;
    // and only this site's: another site's bill is archived or live as its
    // site decides, and a change of it made here never travels back
    if (!q.RunSQLMsg(QStringLiteral("update ") + k.archiveTable +
                         QStringLiteral(" set ctype = ? where order_no = ? and not zandor_other_site(store_no1) and (") +
                         k.condition + QStringLiteral(")"),
                     {k.archiveCode, no}))
      return -1;
    archived += q.rowsAffected();
  }
  // Counted only on request, in one query over the whole list. It goes by number and site alone,
  // without the kind's condition.
  if (otherSites) {
    if (!q.OpenSQLMsg(QStringLiteral("select count(*) from ") + k.archiveTable +
                          QStringLiteral(" where order_no = any(?::text[]) and zandor_other_site(store_no1)"),
                      {zandor::textArrayParam(billNos)}))
      return -1;
    *otherSites = q.value(0).toInt();
  }
  // One row stands for the whole batch and is written even when no bill matched.
  if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                  "values ('数据压缩屏蔽', '批量', ?, getdate())"),
                   {operatorName}))
    return -1;
  if (!tx.commit()) return -1;
  return archived;
}

}  // namespace zandor::documents
