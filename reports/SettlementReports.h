#pragma once
// The settlement reports' rules, callable without a window:
//   receipt and payment query (bills and settled lines), batch audit and a
//   bill's settlement history; the statement of account; the one-sheet
//   statement with its opening and running balance; settlement statistics
//   by partner; the member top-up query and its two balance repairs.
// Every value is bound; `like` patterns are escaped; date ranges are
// half-open (>= first day, < the day after the last).
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include "foundation/Decimal.h"
#include "reports/ReportQuery.h"

namespace zandor::reports {

// Clients (receipts, sales bills) or suppliers (payments, goods receipts).
enum class ArpSide { Client, Supplier };

QString arpPartyTable(ArpSide s);  // bas_client / bas_provide

struct DateRange {
  bool useFrom = false;
  QDate from;
  bool useTo = false;
  QDate to;
};

// --- receipt and payment query ---------------------------------------------------

struct ArpFilter {
  QString party, billNo, invoiceNo, areaCode, salesman, operatorName, moneyId;
  DateRange dates;
  QVariant libNo;       // list only: keeps bills of that warehouse and bills without one
  QString jxcMode;      // lines only: settlement mode of the settled bill
  int jxDate = 0;       // lines only: 0 all, 1 settled bill dated on/after the end date, 2 before it
  QString purSalNo;     // lines only: settled bill number (containment)
  int order = -1;       // 开单时间, 单号, 金额, 操作员
};

ReportStatement arpListStatement(ArpSide s, const ArpFilter& f);
ReportStatement arpLinesStatement(ArpSide s, const ArpFilter& f);
// Every settlement line that settled `outNo` (nothing when it is empty).
ReportStatement arpHistoryStatement(ArpSide s, const QString& outNo, const DateRange& dates);

struct AuditOutcome {
  bool ok = false;
  QStringList audited;  // the bills audited by this run
  QString error;        // why nothing was audited
};
// Audits the listed bills that carry no audit yet, with one log row each,
// in one transaction. A bill another workstation holds locked stops the
// run with nothing audited.
AuditOutcome batchAuditArp(ArpSide s, const QStringList& billNos, const QString& operatorName);

// --- statement of account ------------------------------------------------------------

struct StatementFilter {
  QString party, mode, billNo, remark;
  DateRange dates;
  int state = 0;   // 未付+预付款, 已付款, 预付款, 所有, 未付款
  int order = -1;  // 开单日期, 单号, 对帐单号, 对方单位, 实收金额, 已付款, 未付款
};
ReportStatement statementOfAccount(ArpSide s, const StatementFilter& f);
// The lines of the listed bills (the detail export), by bill and line.
// `returnsAsTotals`: a return gives one row of its header totals (marked
// "退货单" as its title) instead of its lines.
ReportStatement statementDetailLines(ArpSide s, const QStringList& orderNos, bool returnsAsTotals = false);

// --- one-sheet statement ---------------------------------------------------------------

// What the partner owed before `begin` (bills less receipts or payments).
Decimal oneSheetOpening(ArpSide s, const QString& party, const QDate& begin, bool* ok = nullptr);
// The rows of the range in date order (bills before documents of the same instant).
ReportStatement oneSheetRows(ArpSide s, const QString& party, const QDate& begin, const QDate& end);
// Writes YUE (the amount owed after each row) into the result, starting at
// `opening`; returns the closing balance.
Decimal applyRunningBalance(ReportResult& r, const Decimal& opening);
// "最终累计欠款：￥" + the balance in its shortest form.
QString closingBalanceLabel(const Decimal& balance);

// --- settlement statistics -------------------------------------------------------------

struct SettleStatsFilter {
  QString party;
  DateRange dates;
  bool hidePaid = false;  // 不显示已付清的单位: settled bills are left out
  int order = -1;         // 对方单位, 实洋, 其它费用, 已付款
};
ReportStatement settlementStats(ArpSide s, const SettleStatsFilter& f);

// --- member top-ups ----------------------------------------------------------------------

struct AddMoneyFilter {
  QString member, orderNo, remark, operatorName, keepFrom, keepTo;
  bool useFrom = false, useTo = false;
  QDate from, to;
  QTime fromTime = QTime(0, 0, 0), toTime = QTime(23, 59, 59);
  int order = -1;  // 开单时间, 单号, 会员号, 押金充值, 余额充值, 操作员, 备注
};
// Returns false with `error` for a bound that is not a number.
bool addMoneyStatement(const AddMoneyFilter& f, ReportStatement* st, QString* error);

// The execution passwords (SYS_CONFIG, salted hashes, checked in the database).
inline const char* kExecPassMemberCheck = "exec_pass_member_check";
inline const char* kExecPassMemberRecalc = "exec_pass_member_recalc";
bool checkExecPassword(const QString& key, const QString& typed);

struct RepairOutcome {
  bool ok = false;
  int changed = 0;  // rows or members changed
  QString error;
};
// 较验: every listed till deduction ('零售减余额', MONEY_KEEP < 0, its sale
// named in FSTR1) whose sale is missing is set to 0 and its amount given
// back to the member, in one transaction. Nothing else is touched: a
// consumption typed in 会员充值, a return's fee, a deduction whose sale a
// cleanup deleted on purpose (STS '1'), one of another shop of the chain.
// A row already repaired is no longer a deduction.
RepairOutcome repairDeductionsWithoutBill(const QStringList& orderNos);
// 充值重算: the balance and deposit of every listed member become the sums
// of that member's top-up rows, in one transaction; a second run finds
// nothing to change.
RepairOutcome recomputeMemberBalances(const QStringList& memberIds);

}  // namespace zandor::reports
