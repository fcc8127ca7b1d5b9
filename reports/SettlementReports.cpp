/*
 * Turns report filters into SQL text plus a list of bound values, and runs the audit, the opening
 * balance, the password check and the member repairs against the database. The statement builders
 * start from a fixed select and let small helpers append a condition and its value together, so
 * the order of the calls is also the order of the placeholders; the sort clause goes on last.
 * ArpSide selects the supplier or client tables and views throughout. For the one-sheet statement,
 * the opening balance and the fetched rows meet in applyRunningBalance, which depends on the row
 * order set by oneSheetRows. The audit and the repairs each work inside one transaction and report
 * success only after its commit.
 */
#include "reports/SettlementReports.h"

#include <QSqlError>
#include <QSqlQuery>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace zandor::reports {

namespace {

// Follows a column name directly. The doubled backslash is C++ escaping, so SQL sees a single one
// as the escape character; the bound pattern must come from likeContains or likeEscape to match
// it.
const QString kLike = QStringLiteral(" like ? escape '\\'");

bool isSupplier(ArpSide s) { return s == ArpSide::Supplier; }

// Half-open date bounds on `column`.
void dateBounds(QString& sql, QVariantList& p, const QString& column, const DateRange& d) {
  // Each bound has its own switch, so a range may be open at either end; with both off, no
  // condition is added.
  if (d.useFrom) {
    sql += QStringLiteral(" and ") + column + QStringLiteral(" >= ?");
    p << QVariant(d.from.startOfDay());
  }
  if (d.useTo) {
    sql += QStringLiteral(" and ") + column + QStringLiteral(" < ?");
    // Comparing below the next midnight keeps the whole last day: a `to` of the 31st becomes "<
    // the 1st, 00:00", so a bill of 18:40 on the 31st is still found.
    p << QVariant(d.to.addDays(1).startOfDay());
  }
}

// A blank value means "no filter", not "equal to blank". The column name is pasted into the SQL as
// it is, so it must be a literal from the code; the value is trimmed and bound.
void equals(QString& sql, QVariantList& p, const QString& column, const QString& value) {
  if (value.trimmed().isEmpty()) return;
  sql += QStringLiteral(" and ") + column + QStringLiteral(" = ?");
  p << value.trimmed();
}

// Same blank rule as equals, but the value may stand anywhere in the column, and wildcards typed
// by the user count as plain characters.
void contains(QString& sql, QVariantList& p, const QString& column, const QString& value) {
  if (value.trimmed().isEmpty()) return;
  sql += QStringLiteral(" and ") + column + kLike;
  p << likeContains(value.trimmed());
}

// The sort number only selects one of the fixed clauses and never enters the SQL itself. Anything
// outside the list, such as the filters' default of -1, gives the fallback.
QString pick(const QStringList& orders, int i, const QString& fallback = {}) {
  return i >= 0 && i < orders.size() ? orders.at(i) : fallback;
}

// Binds by position, so params must be in the order of the question marks in sql. The query comes
// back prepared but not executed; the caller runs it and checks the result.
QSqlQuery prepared(const QString& sql, const QVariantList& params) {
  QSqlQuery q(db::main());
  // High precision makes the driver hand over numeric columns as text instead of doubles, so
  // amounts reach Decimal without binary rounding.
  q.setNumericalPrecisionPolicy(QSql::HighPrecision);
  q.prepare(sql);
  for (const QVariant& v : params) q.addBindValue(v);
  return q;
}

}  // namespace

QString arpPartyTable(ArpSide s) { return isSupplier(s) ? QStringLiteral("bas_provide") : QStringLiteral("bas_client"); }

// --- receipt and payment query -----------------------------------------------------

ReportStatement arpListStatement(ArpSide s, const ArpFilter& f) {
  ReportStatement st;
  // The "where true" lets every later condition start with " and ", whether or not one came before
  // it.
  st.sql = QStringLiteral("select * from ") +
           (isSupplier(s) ? QStringLiteral("VWARP_PAYMASTER_AU1") : QStringLiteral("VWARP_RECEMASTER_AU1")) +
           QStringLiteral(" where true");
  equals(st.sql, st.params, QStringLiteral("custno"), f.party);
  dateBounds(st.sql, st.params, QStringLiteral("insertdate"), f.dates);
  contains(st.sql, st.params, QStringLiteral("billno"), f.billNo);
  contains(st.sql, st.params, QStringLiteral("invoiceno"), f.invoiceNo);
  // Matches from the start of the code, so "01" finds "01" and "0102" but not "201".
  // arpLinesStatement differs: there the area text may stand anywhere.
  if (!f.areaCode.trimmed().isEmpty()) {
    st.sql += QStringLiteral(" and areacode") + kLike;
    st.params << likeEscape(f.areaCode.trimmed()) + QLatin1Char('%');
  }
  equals(st.sql, st.params, QStringLiteral("salesman"), f.salesman);
  equals(st.sql, st.params, QStringLiteral("operator"), f.operatorName);
  equals(st.sql, st.params, QStringLiteral("money_id"), f.moneyId);
  // An unset or blank warehouse adds no condition. The column is cast to text because the filter
  // value is bound as text, and the null branch keeps bills that carry no warehouse.
  if (f.libNo.isValid() && !f.libNo.toString().trimmed().isEmpty()) {
    st.sql += QStringLiteral(" and (lib_no is null or lib_no::text = ?)");
    st.params << f.libNo.toString().trimmed();
  }
  // The bill number settles ties in date, amount or operator, so equal rows keep the same order
  // from run to run.
  st.sql += pick({QStringLiteral(" order by insertdate, billno"), QStringLiteral(" order by billno"),
                  QStringLiteral(" order by amount desc, billno"), QStringLiteral(" order by operator, billno")},
                 f.order, QStringLiteral(" order by insertdate, billno"));
  return st;
}

ReportStatement arpLinesStatement(ArpSide s, const ArpFilter& f) {
  ReportStatement st;
  // Lines on which nothing was settled are left out from the start; negative amounts stay in.
  st.sql = QStringLiteral("select * from ") +
           (isSupplier(s) ? QStringLiteral("VWARP_PAYDETAIL2") : QStringLiteral("VWARP_RECEDETAIL2")) +
           QStringLiteral(" where paid <> 0");
  equals(st.sql, st.params, QStringLiteral("custno"), f.party);
  dateBounds(st.sql, st.params, QStringLiteral("insertdate"), f.dates);
  contains(st.sql, st.params, QStringLiteral("billno"), f.billNo);
  contains(st.sql, st.params, QStringLiteral("invoiceno"), f.invoiceNo);
  contains(st.sql, st.params, QStringLiteral("areacode"), f.areaCode);
  equals(st.sql, st.params, QStringLiteral("salesman"), f.salesman);
  equals(st.sql, st.params, QStringLiteral("money_id"), f.moneyId);
  equals(st.sql, st.params, QStringLiteral("fstr1"), f.jxcMode);
  // This tests ftime1, apart from the insertdate range above. It reads the end date even when
  // useTo is off, and takes today if no valid date is set. Values other than 1 and 2 add no
  // condition.
  if (f.jxDate == 1 || f.jxDate == 2) {
    // The end date's day: bills of that day and later, or of earlier days.
    const QDate end = f.dates.to.isValid() ? f.dates.to : QDate::currentDate();
    st.sql += f.jxDate == 1 ? QStringLiteral(" and ftime1 >= ?") : QStringLiteral(" and ftime1 < ?");
    st.params << QVariant(end.startOfDay());
  }
  contains(st.sql, st.params, QStringLiteral("outno"), f.purSalNo);
  // self_addid as the last key gives lines of the same bill or the same amount a fixed order.
  st.sql += pick({QStringLiteral(" order by insertdate, billno, self_addid"),
                  QStringLiteral(" order by billno, self_addid"), QStringLiteral(" order by paid desc, self_addid"),
                  QStringLiteral(" order by self_addid")},
                 f.order, QStringLiteral(" order by self_addid"));
  return st;
}

ReportStatement arpHistoryStatement(ArpSide s, const QString& outNo, const DateRange& dates) {
  ReportStatement st;
  // The amounts come from the detail line, while date, currency, invoice and operator come from
  // its header. The inner join drops a line whose header is absent.
  st.sql = QStringLiteral(
               "select a.billno, a.outno, a.totalamount, a.prepaid, a.outamount, a.paid, b.billdate, b.money_id, "
               "b.invoiceno, b.operator from ") +
           (isSupplier(s) ? QStringLiteral("arp_paydetail a join arp_pay b") : QStringLiteral("arp_recedetail a join arp_rece b")) +
           QStringLiteral(" on b.billno = a.billno where a.outno = ?");
  // Bound unconditionally rather than through equals, which would drop the condition for a blank
  // number and return the lines of every bill.
  st.params << outNo.trimmed();
  dateBounds(st.sql, st.params, QStringLiteral("b.billdate"), dates);
  st.sql += QStringLiteral(" order by b.billdate, a.billno, a.self_addid");
  return st;
}

// Works in three steps inside one transaction: lock the bills still open, mark each one and write
// its log row, then commit. A failure at any step rolls back the whole batch, so no bill is left
// marked without its log row.
AuditOutcome batchAuditArp(ArpSide s, const QStringList& billNos, const QString& operatorName) {
  AuditOutcome out;
  const QString table = isSupplier(s) ? QStringLiteral("arp_pay") : QStringLiteral("arp_rece");
  const QString label = isSupplier(s) ? QStringLiteral("付款单") : QStringLiteral("收款单");
  // An empty selection counts as success and opens no transaction.
  if (billNos.isEmpty()) {
    out.ok = true;
    return out;
  }
  db::Transaction tx;
  if (!tx.isActive()) {
    out.error = tx.errorString();
    return out;
  }
  // The bills still without an audit, locked; one held by another
  // workstation stops the run instead of waiting behind it.
  QSqlQuery lock = prepared(QStringLiteral("select billno from ") + table +
                                QStringLiteral(" where billno = any(?::text[]) and coalesce(faudit_flag, 0) = 0 "
                                               "order by billno for update nowait"),
                            {textArrayParam(billNos)});
  // 55P03 is PostgreSQL's "lock not available", which "nowait" raises as soon as one row is held
  // elsewhere. It gets a message asking the operator to try again later; other errors show the
  // database's own text.
  if (!lock.exec()) {
    out.error = lock.lastError().nativeErrorCode() == QStringLiteral("55P03")
                    ? QStringLiteral("单据正被其他操作员修改，请稍后再审核！")
                    : lock.lastError().text();
    tx.rollback();
    return out;
  }
  // Only the bills returned by the locking query are processed. Given A, B and C with B already
  // audited, this holds A and C; B is passed over without an error, as is an unknown number.
  QStringList todo;
  while (lock.next()) todo << lock.value(0).toString();
  // The numbers are read out completely before the updates begin, and the row locks stay in force
  // until the transaction ends.
  for (const QString& b : todo) {
    // The flag condition is repeated so that an audit already present cannot be overwritten with a
    // new name and time.
    QSqlQuery up = prepared(QStringLiteral("update ") + table +
                                QStringLiteral(" set faudit_flag = 1, faudit_time = getdate(), faudit_name = ? "
                                               "where billno = ? and coalesce(faudit_flag, 0) = 0"),
                            {operatorName, b});
    QSqlQuery log = prepared(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                            "values (?, ?, ?, getdate())"),
                             {QStringLiteral("审核") + label, b, operatorName});
    // The order of evaluation matters: the log row is written only after the update has succeeded
    // and touched exactly one row.
    if (!up.exec() || up.numRowsAffected() != 1 || !log.exec()) {
      out.error = up.lastError().isValid() ? up.lastError().text() : log.lastError().text();
      tx.rollback();
      return out;
    }
  }
  if (!tx.commit()) {
    out.error = tx.errorString();
    return out;
  }
  // Filled only after the commit, so a failed run never lists bills whose marks were rolled back.
  out.audited = todo;
  out.ok = true;
  return out;
}

// --- statement of account -------------------------------------------------------------

ReportStatement statementOfAccount(ArpSide s, const StatementFilter& f) {
  ReportStatement st;
  // Here prepaid is simply the paid column, and outamount is what remains: 100 in money_s plus 5
  // in other_fee less 80 paid gives 25. The left join keeps bills whose partner has no master
  // record.
  st.sql = QStringLiteral(
               "select m.order_no, m.order_date, m.to_date, m.accountno, m.mode_id, m.rec_num, m.book_sum, m.resp_no, "
               "m.client_id, m.money_m, m.money_s, m.other_fee, m.paid as prepaid, "
               "m.money_s + m.other_fee - m.paid as outamount, m.remark, m.ctype, m.operator, "
               "c.name, c.contact, c.phone, c.address, c.fax from ") +
           (isSupplier(s) ? QStringLiteral("pur_loadmaster m left join bas_provide c")
                          : QStringLiteral("sal_sellmaster m left join bas_client c")) +
           QStringLiteral(" on c.client_no = m.client_id where m.ctype in ('L', 'R')");
  // Client '1' is hidden from the client list unless a party is named; asking for '1' explicitly
  // still shows its bills.
  if (!isSupplier(s) && f.party.trimmed().isEmpty()) st.sql += QStringLiteral(" and m.client_id <> '1'");
  equals(st.sql, st.params, QStringLiteral("m.client_id"), f.party);
  dateBounds(st.sql, st.params, QStringLiteral("m.order_date"), f.dates);
  // SQL does not allow a select alias such as outamount in the where clause, so the expression is
  // written out again. It must stay equal to the one in the select, or the filter and the
  // displayed amount would disagree.
  const QString owed = QStringLiteral("(m.money_s + m.other_fee - m.paid)");
  // The sign of the open amount is read by bill type: for 'R' it is the mirror of 'L'. An 'L' bill
  // of 100 with 120 paid stands at -20 and falls under states 0 and 2; with 70 paid it stands at
  // 30 and falls under 0 and 4. State 3 reaches the default and filters nothing.
  switch (f.state) {
    case 0: st.sql += QStringLiteral(" and ") + owed + QStringLiteral(" <> 0"); break;
    case 1: st.sql += QStringLiteral(" and ") + owed + QStringLiteral(" = 0"); break;
    case 2:
      st.sql += QStringLiteral(" and ((") + owed + QStringLiteral(" < 0 and m.ctype = 'L') or (") + owed +
                QStringLiteral(" > 0 and m.ctype = 'R'))");
      break;
    case 4:
      st.sql += QStringLiteral(" and ((") + owed + QStringLiteral(" > 0 and m.ctype = 'L') or (") + owed +
                QStringLiteral(" < 0 and m.ctype = 'R'))");
      break;
    default: break;
  }
  equals(st.sql, st.params, QStringLiteral("m.mode_id"), f.mode);
  contains(st.sql, st.params, QStringLiteral("m.order_no"), f.billNo);
  contains(st.sql, st.params, QStringLiteral("m.remark"), f.remark);
  // Sorting by prepaid and outamount works through the select aliases, which PostgreSQL accepts in
  // "order by".
  st.sql += pick({QStringLiteral(" order by m.order_date, m.order_no"), QStringLiteral(" order by m.order_no"),
                  QStringLiteral(" order by m.accountno, m.order_no"), QStringLiteral(" order by m.client_id, m.order_date"),
                  QStringLiteral(" order by m.money_s, m.order_no"), QStringLiteral(" order by prepaid, m.order_no"),
                  QStringLiteral(" order by outamount, m.order_no")},
                 f.order, QStringLiteral(" order by m.order_date, m.order_no"));
  return st;
}

ReportStatement statementDetailLines(ArpSide s, const QStringList& orderNos, bool returnsAsTotals) {
  ReportStatement st;
  const QString head = isSupplier(s) ? QStringLiteral("pur_loadmaster") : QStringLiteral("sal_sellmaster");
  const QString lines = isSupplier(s) ? QStringLiteral("pur_loaddetail") : QStringLiteral("sal_selldetail");
  const QString party = isSupplier(s) ? QStringLiteral("bas_provide") : QStringLiteral("bas_client");
  // With returnsAsTotals, the test on ctype belongs to the join and not to the where clause. A
  // return then matches no line but keeps its header row, with empty line columns and the fixed
  // title; in the where clause the same test would remove the return altogether.
  st.sql = QStringLiteral(
               "select m.order_no, m.client_id, m.order_date, m.mode_id, m.other_fee, m.to_date, m.resp_no, m.remark, "
               "m.operator, m.accountno, m.ctype, c.name, m.money_m, m.money_s, m.paid, "
               "m.money_s + m.other_fee - m.paid as outamount, b.isbn, ") +
           (returnsAsTotals ? QStringLiteral("case when m.ctype = 'R' then '退货单' else b.book_name end as book_name")
                            : QStringLiteral("b.book_name")) +
           QStringLiteral(", b.publish, b.busi_class, d.price, b.publish_date, b.author, b.goods_class, d.book_id, "
                          "d.seq_no, d.number, d.discount, d.lib_position from ") +
           head + QStringLiteral(" m left join ") + lines + QStringLiteral(" d on d.order_no = m.order_no ") +
           (returnsAsTotals ? QStringLiteral("and m.ctype <> 'R' ") : QString()) +
           QStringLiteral("left join bas_bookinfo b on b.book_id = d.book_id left join ") + party +
           QStringLiteral(" c on c.client_no = m.client_id where m.order_no = any(?::text[]) order by m.order_no, d.seq_no");
  // The whole list travels as one array value, so the statement text does not change with the
  // number of bills. An empty list matches no bill.
  st.params << textArrayParam(orderNos);
  return st;
}

// --- one-sheet statement ------------------------------------------------------------------

Decimal oneSheetOpening(ArpSide s, const QString& party, const QDate& begin, bool* ok) {
  // The database function does the summing. It gets the midnight that starts `begin`, the same
  // instant oneSheetRows passes as its start, so the opening and the rows share one boundary.
  QSqlQuery q = prepared(QStringLiteral("select zandor_wldz_opening(?, ?, ?)"),
                         {party.trimmed(), QVariant(begin.startOfDay()), isSupplier(s)});
  // A statement that runs but yields no row counts as a failure too. `ok` is what tells a failed
  // read from a real balance, since failure returns a default Decimal.
  const bool good = q.exec() && q.next();
  if (ok) *ok = good;
  if (!good) {
    qWarning("one-sheet opening balance: %s", qPrintable(q.lastError().text()));
    return {};
  }
  return Decimal::fromVariant(q.value(0));
}

ReportStatement oneSheetRows(ArpSide s, const QString& party, const QDate& begin, const QDate& end) {
  ReportStatement st;
  // yue is selected as a constant zero only to reserve the column; applyRunningBalance fills it
  // in. kind_rank takes part in the sort without being returned.
  st.sql = QStringLiteral(
      "select order_date, order_no, title, money_m, yishouzj, yishoujs, 0::numeric(14,2) as yue, remark "
      "from WLDZ(?, ?, ?, ?) order by order_date, kind_rank, order_no");
  // The end is passed as the midnight after the last day, in keeping with the half-open ranges
  // used elsewhere.
  st.params << party.trimmed() << QVariant(begin.startOfDay()) << QVariant(end.addDays(1).startOfDay()) << isSupplier(s);
  return st;
}

Decimal applyRunningBalance(ReportResult& r, const Decimal& opening) {
  int yue = r.fieldIndex(QStringLiteral("yue"));
  if (yue < 0) {
    // A result without the column gets it appended. Every row must grow by one cell along with the
    // field list, or the index used below would lie past the end of the row.
    r.fields << QStringLiteral("yue");
    for (QVariantList& row : r.rows) row << QVariant();
    yue = r.fields.size() - 1;
  }
  // Each row adds yishouzj and subtracts yishoujs. From an opening of 100, a row with 50 and 0
  // gives 150, and the next with 0 and 30 gives 120, which is also returned. The rows must already
  // be in statement order. With no rows, the opening comes back unchanged.
  Decimal balance = opening;
  for (int i = 0; i < r.rows.size(); ++i) {
    balance += decimalAt(r, i, QStringLiteral("yishouzj")) - decimalAt(r, i, QStringLiteral("yishoujs"));
    // Only the cell text is fixed at two decimals; the running sum carries on from the Decimal
    // itself, not from that text.
    r.rows[i][yue] = balance.toString(2);
  }
  return balance;
}

QString closingBalanceLabel(const Decimal& balance) {
  return QStringLiteral("最终累计欠款：￥") + balance.toString();
}

// --- settlement statistics -----------------------------------------------------------------

ReportStatement settlementStats(ArpSide s, const SettleStatsFilter& f) {
  ReportStatement st;
  // Built apart from the main text because these conditions belong inside the grouped subquery.
  // The values still line up, since the surrounding SQL has no placeholders of its own.
  QString where = QStringLiteral(" where true");
  // Without a named party, client_id '1' is left out on both sides here, whereas
  // statementOfAccount does so for clients only.
  if (f.party.trimmed().isEmpty())
    where += QStringLiteral(" and m.client_id <> '1'");
  else
    equals(where, st.params, QStringLiteral("m.client_id"), f.party);
  dateBounds(where, st.params, QStringLiteral("m.order_date"), f.dates);
  // Works on bills before they are grouped, so it changes the totals as well. A partner with one
  // bill of 100 fully paid and one of 50 with 20 paid shows 50, 20 paid and 30 open; a partner
  // with only settled bills disappears.
  if (f.hidePaid) where += QStringLiteral(" and m.paid <> (m.money_s + m.other_fee)");
  // In this result prepaid means the amount due, money_s plus other_fee, not the paid column as in
  // statementOfAccount. Despite their names, order_no and accountno are counts, and accountno
  // counts only bills where it is filled.
  st.sql = QStringLiteral(
               "select g.*, g.money_s + g.other_fee as prepaid, g.money_s + g.other_fee - g.paid as outpaid, "
               "c.name, c.contact, c.phone from (select m.client_id, count(m.order_no) as order_no, "
               "count(m.accountno) as accountno, coalesce(sum(m.money_s), 0) as money_s, "
               "coalesce(sum(m.other_fee), 0) as other_fee, coalesce(sum(m.paid), 0) as paid from ") +
           (isSupplier(s) ? QStringLiteral("pur_loadmaster") : QStringLiteral("sal_sellmaster")) + QStringLiteral(" m") +
           where + QStringLiteral(" group by m.client_id) g left join ") + arpPartyTable(s) +
           QStringLiteral(" c on c.client_no = g.client_id");
  st.sql += pick({QStringLiteral(" order by g.client_id"), QStringLiteral(" order by g.money_s, g.client_id"),
                  QStringLiteral(" order by g.other_fee, g.client_id"), QStringLiteral(" order by g.paid, g.client_id")},
                 f.order, QStringLiteral(" order by g.client_id"));
  return st;
}

// --- member top-ups ------------------------------------------------------------------------------

bool addMoneyStatement(const AddMoneyFilter& f, ReportStatement* st, QString* error) {
  // The caller's object may hold an earlier query; values left over from it would shift every
  // placeholder.
  st->params.clear();
  st->sql = QStringLiteral(
      "select a.*, m.name, m.memberkeepmoney, m.yajin, m.money1, m.memberkind, m.effectivedate, m.cardcost, "
      "m.remark as mremark, m.buybookmoney, m.build_time, m.money from sal_addmoney a "
      "left join bas_member m on m.member_id = a.member_id where true");
  equals(st->sql, st->params, QStringLiteral("a.member_id"), f.member);
  contains(st->sql, st->params, QStringLiteral("a.order_no"), f.orderNo);
  contains(st->sql, st->params, QStringLiteral("a.remark"), f.remark);
  // The lower bound is included and the upper one is not: from 0 to 100 finds 0 and 99.99 but not
  // 100.
  for (const auto& [text, op] : {std::pair{f.keepFrom, QStringLiteral(" >= ?")}, std::pair{f.keepTo, QStringLiteral(" < ?")}}) {
    if (text.trimmed().isEmpty()) continue;
    bool ok = false;
    const Decimal v = Decimal::fromString(text.trimmed(), &ok);
    // On this exit the statement is only half built, without its later conditions and its sort, so
    // the caller must not run it after false.
    if (!ok) {
      if (error) *error = QStringLiteral("请输入有效数字！");
      return false;
    }
    st->sql += QStringLiteral(" and a.money_keep") + op;
    st->params << v.toString();
  }
  equals(st->sql, st->params, QStringLiteral("a.operator"), f.operatorName);
  if (f.useFrom) {
    st->sql += QStringLiteral(" and a.order_date >= ?");
    st->params << QVariant(QDateTime(f.from, f.fromTime));
  }
  if (f.useTo) {
    // The "to" second is taken in whole.
    st->sql += QStringLiteral(" and a.order_date < ?");
    // With the default time of 23:59:59 the limit becomes the next midnight, so a row stamped
    // 23:59:59.6 is still included.
    st->params << QVariant(QDateTime(f.to, f.toTime).addSecs(1));
  }
  st->sql += pick({QStringLiteral(" order by a.order_date, a.order_no"), QStringLiteral(" order by a.order_no"),
                   QStringLiteral(" order by a.member_id, a.order_date"), QStringLiteral(" order by a.money_yj, a.order_no"),
                   QStringLiteral(" order by a.money_keep, a.order_no"), QStringLiteral(" order by a.operator, a.order_no"),
                   QStringLiteral(" order by a.remark, a.order_no")},
                  f.order, QStringLiteral(" order by a.order_date, a.order_no"));
  return true;
}

bool checkExecPassword(const QString& key, const QString& typed) {
  // the typed password travels apart from the statement text
  const SecretResult r =
      RunSecretSQL(db::main(), QStringLiteral("select zandor_exec_password_ok($1, $2)"), {key, typed}, false);
  // PostgreSQL writes a true boolean as "t" in text form. A failed query gives the same false as a
  // wrong password, so the check refuses when in doubt.
  return r.ok && r.value == QStringLiteral("t");
}

namespace {
// One repair statement in its own transaction; `changed` is the rows it
// wrote. `hold`, when given, runs first with the same keys and locks the
// rows the repair writes, so that the repair's own statement reads sums
// that hold every writer it waited for.
RepairOutcome runRepair(const QString& sql, const QStringList& keys, const QString& hold = {}) {
  // ok stays false on every early return, and error then carries the text of the step that failed.
  RepairOutcome out;
  db::Transaction tx;
  if (!tx.isActive()) {
    out.error = tx.errorString();
    return out;
  }
  // The lock must be a statement of its own. Under PostgreSQL's default isolation, each statement
  // sees the data as committed when it starts, so a sum taken in the statement that also waits
  // could miss what the other writer just committed.
  if (!hold.isEmpty()) {
    QSqlQuery h = prepared(hold, {textArrayParam(keys)});
    if (!h.exec()) {
      out.error = h.lastError().text();
      tx.rollback();
      return out;
    }
  }
  QSqlQuery q = prepared(sql, {textArrayParam(keys)});
  if (!q.exec()) {
    out.error = q.lastError().text();
    tx.rollback();
    return out;
  }
  // Taken before the commit, so it can be set even when the commit then fails; it counts only
  // together with ok.
  out.changed = q.numRowsAffected();
  if (!tx.commit()) {
    out.error = tx.errorString();
    return out;
  }
  out.ok = true;
  return out;
}
}  // namespace

// All the tests sit in the update's own where clause, so a listed number that does not qualify is
// passed over without an error, and changed counts only the rows that were zeroed.
RepairOutcome repairDeductionsWithoutBill(const QStringList& orderNos) {
  // Zeroing the row runs the top-up rule, which gives the amount back to
  // the member once; a row already zeroed is no longer selected. Only rows
  // the till wrote are its business: each names its sale in FSTR1, and the
  // deduction is missing its sale only when no sale of that number is here.
  // A consumption typed in 会员充值 has no sale by nature, a return's fee
  // is keyed by its return, and a sale a cleanup deleted left its deduction
  // paid (marked); the repair gives none of them back.
  return runRepair(QStringLiteral("update sal_addmoney a set money_keep = 0, lastuptime = getdate() "
                                  "where a.order_no = any(?::text[]) and a.money_keep < 0 "
                                  "and a.remark = '零售减余额' and coalesce(a.fstr1, '') <> '' "
                                  "and a.sts is distinct from '1' "
                                  "and not exists (select 1 from sal_sellmaster s where s.order_no = a.fstr1) "
                                  // another shop's sale is checked at that shop
                                  "and not zandor_other_site(a.store_no1)"),
                   orderNos);
}

// Adds up each member's top-up rows, deductions being negative: 100 and -30 leave a balance of 70.
// "is distinct from" also treats a null balance as different from a number, and it keeps members
// whose figures already agree out of the update and out of the count.
RepairOutcome recomputeMemberBalances(const QStringList& memberIds) {
  return runRepair(QStringLiteral("with s as (select member_id, coalesce(sum(money_keep), 0) as keep, "
                                  "coalesce(sum(money_yj), 0) as yj from sal_addmoney where member_id = any(?::text[]) "
                                  "group by member_id) "
                                  "update bas_member m set memberkeepmoney = s.keep, yajin = s.yj from s "
                                  "where m.member_id = s.member_id "
                                  "and (m.memberkeepmoney is distinct from s.keep or m.yajin is distinct from s.yj)"),
                   memberIds,
                   // a top-up or till sale in progress ends before the sums
                   // are read, or its money would be written over
                   QStringLiteral("select zandor_lock_members(?::text[])"));
}

}  // namespace zandor::reports
