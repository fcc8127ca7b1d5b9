#pragma once
// Batch audit and archiving of bills: the twelve kinds of the batch audit
// window, the statement that lists them, and the two batch operations, each
// in one transaction.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "documents/PubOrderSel.h"

namespace zandor::documents {

struct AuditKind {
  QString item;          // caption of the radio item
  QString source;        // view
  QString condition;     // the kind's own condition (SQL text without values)
  QString right;         // right of 查询; empty: none
  QString table;         // audited table; empty: not audited
  QString logWord;       // 审核 + this in the log
  QString archiveCode;   // CTYPE after archiving; empty: not archived
  QString archiveTable;  // the table whose CTYPE archiving rewrites
  QString windowClass;   // window that opens a bill; empty: none
  QString negativeWindowClass;  // for a bill with MONEY_S < 0 (kinds 7, 8)
  QString openRight;     // right of opening; empty: none
  bool supplier = true;  // partner picker: suppliers, else clients
  bool hasLib = false;   // the warehouse condition applies
};
const QList<AuditKind>& auditKinds();

struct AuditFilter {
  QString party, lib, operatorName, remark, mode, orderNo, respNo, accountNo;
  QString moneyMFrom, moneyMTo, moneySFrom, moneySTo;  // typed numbers; blank: none
  std::optional<QDate> from, to;
  int audited = 2;  // 0 未审, 1 已审, 2 全部
  int order = 0;    // 开单时间, 单号, 数量, 码洋, 实洋, 备注, 操作员, 对方单位
};
// The list statement; nullopt (after "请输入数字！") when a typed amount is
// not a number.
std::optional<SqlWithParams> auditListQuery(int kind, const AuditFilter& f);

// Audits the listed bills that are not audited yet (FAUDIT_FLAG 0 or null),
// one log row each, all in one transaction. Only bills that are of `kind`
// are touched: a number of another kind is passed over. The number audited,
// or -1 when the transaction failed (nothing written then).
int BatchAuditBills(int kind, const QStringList& billNos, const QString& operatorName);

// The operator name that, with operator "01", may archive (SYS_CONFIG
// archive_operator_name; "raz" when unset).
QString ArchiveOperatorName();
bool MayArchive(const QString& operatorId, const QString& operatorName);
// Archives the listed bills of an archivable kind by rewriting their CTYPE,
// one log row, one transaction; a number that is not a bill of `kind` (any
// more) is passed over. The number archived, or -1 on failure.
int ArchiveBills(int kind, const QStringList& billNos, const QString& operatorName, int* otherSites = nullptr);

}  // namespace zandor::documents
