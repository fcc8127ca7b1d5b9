/*
 * Computes lending fees and deposits, checks members, prepares return bills and builds the desk's
 * queries and daily totals. Pure arithmetic sits apart from the database functions, which fetch
 * stored values and hand them to it. For a return, loadRentalForReturn reads the rental and the
 * copies still out, prices them through rentalDays and lineRentalFee, and applyReturnStart copies
 * the result into a bill document. The functions keep no state between calls beyond constant
 * tables and a compiled pattern. Several lookups answer a failed query exactly as they answer "not
 * found", so callers cannot tell the two apart from the result.
 */
#include "retail/HireRules.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

#include "documents/BillNumberMatch.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "retail/AddMoney.h"

namespace zandor::retail {

int rentalDays(const QDateTime& rentedAt, const QDateTime& returnedAt) {
  // Invalid times and a loan stamped later than the return also land here and count 1 day. The
  // comparison is with midnight of the return day, so a loan from late the evening before goes on
  // to the rounding below and can come out as 0.
  if (!rentedAt.isValid() || !returnedAt.isValid() || rentedAt >= returnedAt.date().startOfDay()) return 1;
  constexpr qint64 day = 24LL * 60 * 60 * 1000;
  const qint64 elapsed = rentedAt.msecsTo(returnedAt);
  qint64 days = elapsed / day;
  const qint64 rest = elapsed % day;
  // Doubling the remainder compares it with half a day in whole milliseconds, without fractions.
  // The odd test settles an exact half: 3.5 days has days = 3, which is odd, and becomes 4, while
  // 4.5 days has days = 4 and stays 4.
  if (2 * rest > day || (2 * rest == day && days % 2 == 1)) ++days;
  return static_cast<int>(days);
}

Decimal lineRentalFee(int days, Decimal listPrice, const RentalFeeSettings& s, Decimal memberDiscount) {
  // A period of 0 makes every counted day an extra day. A zero or negative result adds nothing, so
  // a short loan never reduces the base fee.
  const int extra = days - s.period;
  Decimal fee = s.baseFee * memberDiscount;
  if (extra > 0) {
    const Decimal e = Decimal(extra);
    fee += listPrice * s.renewalRate * e * memberDiscount + e * s.renewalFee * memberDiscount;
  }
  return storedFee(fee);
}

// lineRentalFee ends here too, so a computed fee and a typed one are rounded by the same rule.
// Changing the precision changes both.
Decimal storedFee(Decimal fee) { return fee.rounded(2); }

// The default is the balance, so an unknown flag is never taken for cash. The SQL in daySettlement
// splits fees on the same "2", and payWayFlag writes it; the three have to change together.
FeePayWay payWayOf(const QString& fstr2) {
  return fstr2.trimmed() == QStringLiteral("2") ? FeePayWay::Cash : FeePayWay::Balance;
}

QString payWayFlag(FeePayWay w) { return w == FeePayWay::Cash ? QStringLiteral("2") : QStringLiteral("1"); }

QString payWayText(FeePayWay w) {
  return w == FeePayWay::Cash ? QStringLiteral("现金支付") : QStringLiteral("余额支付");
}

// With a deposit of 100 and fees of 12.50, cash gives 87.50 and balance gives 100. There is no
// floor at 0: cash fees above the deposit give a negative result.
Decimal depositRefund(Decimal deposit, Decimal fees, FeePayWay way) {
  return way == FeePayWay::Cash ? deposit - fees : deposit;
}

// The comparison is strict, so exact cover is enough: 50 + 20 + 30 against a list value of 100 is
// not short.
bool coverIsShort(Decimal memberDeposit, Decimal memberBalance, Decimal deposit, Decimal listValue) {
  return memberDeposit + memberBalance + deposit < listValue;
}

// Returns no value for empty text, so callers that allow an empty box must test for it first. A
// minus sign is accepted here; refusing negative amounts is left to the caller.
std::optional<Decimal> parseAmount(const QString& text) {
  // Accepts "5", "5.", ".5" and "-3", and refuses "1e3", "1,000" and a lone point. Testing the
  // form first keeps the accepted input independent of what Decimal::fromString may allow beyond
  // it.
  static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
  const QString t = text.trimmed();
  if (!plain.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const Decimal d = Decimal::fromString(t, &ok);
  if (!ok) return std::nullopt;
  return d;
}

// The checks run in a fixed order and the first failure decides the message. The structure behind
// out is written only on success, so after a message it still holds whatever the caller had in it.
QString checkRentalPayment(const QString& depositText, const QString& tenderedText, RentalPayment* out) {
  if (depositText.trimmed().isEmpty()) return kMsgNoDeposit;
  const auto deposit = parseAmount(depositText);
  if (!deposit || deposit->isNegative()) return kMsgBoxesNotNumbers;
  // an empty tendered box means the deposit was handed over exactly
  const auto tendered = tenderedText.trimmed().isEmpty() ? deposit : parseAmount(tenderedText);
  if (!tendered) return kMsgBoxesNotNumbers;
  // The deposit is already known to be 0 or more, so this test also refuses a negative tendered
  // amount.
  if (*tendered < *deposit) return kMsgTenderedShort;
  // A caller that needs only the message may pass a null out. A deposit of 80 with 100 tendered
  // stores a change of 20.
  if (out) *out = {*deposit, *tendered, *tendered - *deposit};
  return {};
}

// Works in two steps: memberRecordCode turns the typed text into a stored code, then the query
// checks that this member is enabled. Use the returned code for later lookups, not the typed text,
// because the other functions here compare member_id directly.
QString enabledMember(const QString& typed, QSqlDatabase db) {
  if (typed.trimmed().isEmpty()) return {};
  const QString code = memberRecordCode(typed, db);
  if (code.isEmpty()) return {};
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select member_id from bas_member where member_id = ? and allowuse = 1"), {code}) ||
      q.eof())
    return {};
  return q.str(QStringLiteral("member_id"));
}

// False is also the answer for an unknown member or a failed query, so this does not prove that
// the member exists. enabledMember answers that question.
bool memberExpired(const QString& memberId, const QDateTime& now, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select effectivedate from bas_member where member_id = ?"), {memberId}) || q.eof())
    return false;
  const QDateTime until = q.value(QStringLiteral("effectivedate")).toDateTime();
  return until.isValid() && now > until;
}

QString booksOutWarning(const QString& memberId, QSqlDatabase db) {
  TbtAdoQuery q(db);
  // An aggregate without grouping yields a row even when nothing matches, so eof alone does not
  // reveal an empty result. The sum is null in that case, which is why s is tested. n counts
  // detail rows.
  if (!q.OpenSQL(QStringLiteral("select count(*) as n, sum(money_dm) as s from vwhire_detail1 "
                                "where member_id = ? and ctype = 'L' and sts = '0'"),
                 {memberId}) ||
      q.eof() || q.isNull(QStringLiteral("s")))
    return {};
  const Decimal s = q.dec(QStringLiteral("s"));
  if (s.isZero()) return {};
  return QStringLiteral("您还有'%1'本，总金额为'￥%2'的书未还！详情请到还书单查询！")
      .arg(q.toInt(QStringLiteral("n")))
      .arg(s.toString());
}

// The typed text is not trimmed, so a single blank counts as a typed password and goes to
// checkMemberPassword.
bool rentalPasswordMatches(const QString& memberId, const QString& typed, QSqlDatabase db) {
  if (typed.isEmpty()) {
    TbtAdoQuery q(db);
    // Null and empty stored passwords are treated alike. The query must find a row, so an unknown
    // member or a failed query does not match.
    return q.OpenSQL(QStringLiteral("select 1 from bas_member where member_id = ? and coalesce(pass, '') = ''"),
                     {memberId}) &&
           !q.eof();
  }
  return checkMemberPassword(memberId, typed, db, false);
}

bool bookOutWithMember(const QString& memberId, long long bookId, const QString& exceptOrderNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  // "is distinct from" treats null as an ordinary value. With a plain "<>", an excluded number
  // bound as null would make the comparison null for each row and hide every open loan. A line
  // without a status counts as still out. A failed query reads as "not out".
  return q.OpenSQL(QStringLiteral("select 1 from sal_hiredetail d join sal_hiremaster m on m.order_no = d.order_no "
                                  "where m.ctype = 'L' and m.member_id = ? and d.book_id = ? "
                                  "and coalesce(d.sts, '0') = '0' and m.order_no is distinct from ? limit 1"),
                   {memberId, bookId, exceptOrderNo}) &&
         !q.eof();
}

// One statement reads the member row together with two correlated sums. topups leaves out rows
// whose number equals the key derived from fstr1, since those record a return's fee and not money
// paid in; daySettlement makes the same exclusion for a5. Both sums are coalesced, so a member
// without such rows gets 0.
std::optional<MemberFigures> memberFigures(const QString& memberId, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral(
                     "select name, memberkind, remark, money1, buybookmoney, money, yajin, memberkeepmoney, "
                     "effectivedate, ffloat1, cardcost, build_time, "
                     "(select coalesce(sum(money_keep), 0) from sal_addmoney a where a.member_id = m.member_id "
                     "  and a.order_no <> zandor_hire_fee_key(coalesce(a.fstr1, ''))) as topups, "
                     "(select coalesce(sum(money_ss), 0) from vwhire_detailcnt c where c.member_id = m.member_id "
                     "  and c.ctype = 'R') as fees "
                     "from bas_member m where member_id = ?"),
                 {memberId}) ||
      q.eof())
    return std::nullopt;
  MemberFigures f;
  f.name = q.str(QStringLiteral("name"));
  f.kind = q.str(QStringLiteral("memberkind"));
  f.remark = q.str(QStringLiteral("remark"));
  f.points = q.dec(QStringLiteral("money1"));
  f.bought = q.dec(QStringLiteral("buybookmoney"));
  f.rented = q.dec(QStringLiteral("money"));
  f.deposit = q.dec(QStringLiteral("yajin"));
  f.balance = q.dec(QStringLiteral("memberkeepmoney"));
  // The discount is a factor, not a percentage taken off: 0.9 means paying 90 percent. A missing
  // value becomes 1, which leaves fees unchanged.
  f.discount = q.isNull(QStringLiteral("ffloat1")) ? Decimal(1) : q.dec(QStringLiteral("ffloat1"));
  f.validUntil = q.value(QStringLiteral("effectivedate")).toDateTime();
  // Left unset when the column is null, so the caller can tell "no value" from a stored 0.
  if (!q.isNull(QStringLiteral("cardcost"))) f.cardCost = q.dec(QStringLiteral("cardcost"));
  f.builtAt = q.value(QStringLiteral("build_time")).toDateTime();
  f.topUps = q.dec(QStringLiteral("topups"));
  f.feesPaid = q.dec(QStringLiteral("fees"));
  return f;
}

// Runs two queries: the rental's header, then its open lines. Member, deposit and discount are
// already filled in when the second step fails or finds nothing, so callers must test message
// before using the result. The caller supplies now, so all lines are measured to the same moment.
ReturnStart loadRentalForReturn(const QString& rentalNo, const QDateTime& now, QSqlDatabase db) {
  ReturnStart r;
  TbtAdoQuery h(db);
  // The left join keeps a rental loadable when its member row is gone. The discount then stays at
  // its default of 1.
  if (!h.OpenSQL(QStringLiteral("select m.member_id, m.money_no, m.order_date, p.ffloat1 from sal_hiremaster m "
                                "left join bas_member p on p.member_id = m.member_id "
                                "where m.order_no = ? and m.ctype = 'L'"),
                 {rentalNo.trimmed()}) ||
      h.eof()) {
    r.message = QStringLiteral("单号输入错误");
    return r;
  }
  r.memberId = h.str(QStringLiteral("member_id"));
  r.deposit = h.dec(QStringLiteral("money_no"));
  if (!h.isNull(QStringLiteral("ffloat1"))) r.memberDiscount = h.dec(QStringLiteral("ffloat1"));
  const QDateTime rentedAt = h.value(QStringLiteral("order_date")).toDateTime();
  TbtAdoQuery q(db);
  // Only lines not yet returned are read, a null status counting as still out. A line whose book
  // record is missing is kept by the left join, so the copy can still be returned.
  if (!q.OpenSQL(QStringLiteral("select d.book_id, d.seq_no, d.number, d.lib_position, b.price, b.isbn, b.book_name, "
                                "b.publish, b.author, coalesce(b.fint1, 0) as fint1_1, "
                                "coalesce(b.ffloat1, 0) as ffloat1, coalesce(b.ffloat2, 0) as ffloat2, "
                                "coalesce(b.ffloat3, 0) as ffloat3 "
                                "from sal_hiredetail d left join bas_bookinfo b on b.book_id = d.book_id "
                                "where d.order_no = ? and coalesce(d.sts, '0') = '0' order by d.seq_no"),
                 {rentalNo.trimmed()})) {
    r.message = QStringLiteral("查询出错，请检查条件!");
    return r;
  }
  for (; !q.eof(); q.next()) {
    ReturnLine l;
    l.bookId = q.toLongLong(QStringLiteral("book_id"));
    l.seqNo = q.toInt(QStringLiteral("seq_no"));
    // A stored quantity of 0 or less is raised to 1, so no line starts with an empty quantity.
    l.number = std::max(1LL, q.toLongLong(QStringLiteral("number")));
    l.price = q.dec(QStringLiteral("price"));
    l.rentedAt = rentedAt;
    l.days = rentalDays(rentedAt, now);
    // The values are matched by position with RentalFeeSettings: period, base fee, renewal rate,
    // renewal fee. Reordering the structure without this list would silently mix up the prices.
    l.settings = {q.toInt(QStringLiteral("fint1_1")), q.dec(QStringLiteral("ffloat1")),
                  q.dec(QStringLiteral("ffloat2")), q.dec(QStringLiteral("ffloat3"))};
    // Needs l.days, l.price and l.settings, all set above, and the discount read from the header
    // query.
    l.fee = lineRentalFee(l.days, l.price, l.settings, r.memberDiscount);
    l.isbn = q.str(QStringLiteral("isbn"));
    l.bookName = q.str(QStringLiteral("book_name"));
    l.publish = q.str(QStringLiteral("publish"));
    l.author = q.str(QStringLiteral("author"));
    l.libPosition = q.str(QStringLiteral("lib_position"));
    r.lines << l;
  }
  // The header was found, so the rental exists but has no open line left. This message tells that
  // case from a wrong number.
  if (r.lines.isEmpty()) r.message = QStringLiteral("这张租借单的书已全部还清！");
  return r;
}

// With 3 copies out, returning 2 gives 0 and returning 3 gives the whole deposit. The test for
// copiesOut above 0 matters when nothing is out: without it, 0 returned of 0 would hand the
// deposit back again.
Decimal returnDeposit(Decimal rentalDeposit, int copiesOut, int copiesReturned) {
  return copiesOut > 0 && copiesReturned >= copiesOut ? rentalDeposit : Decimal();
}

// An unknown rental or a failed header query proposes 0. linesReturned is compared with a count of
// detail rows, so pass the number of lines and not the sum of their quantities.
Decimal proposedReturnDeposit(const QString& rentalNo, int linesReturned, QSqlDatabase db) {
  const auto s = rentalDepositState(rentalNo, db);
  return s ? returnDeposit(s->deposit, s->copiesOut, linesReturned) : Decimal();
}

std::optional<RentalDepositState> rentalDepositState(const QString& rentalNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select money_no from sal_hiremaster where order_no = ? and ctype = 'L'"),
                 {rentalNo.trimmed()}) ||
      q.eof())
    return std::nullopt;
  // The count comes from a second query, so the two figures are not one snapshot: a return saved
  // in between can change the count after the deposit was read.
  return RentalDepositState{q.dec(QStringLiteral("money_no")), copiesStillOut(rentalNo, db)};
}

// The stored balance is already reduced by alreadyTaken, so that amount is credited before
// comparing. Fees of 15 with 10 already taken and a balance of 3 lack 2; with a balance of 8 the
// difference is -3 and the result 0. For a new return pass 0.
Decimal feeBalanceShortfall(const QString& memberId, Decimal fees, Decimal alreadyTaken, QSqlDatabase db) {
  TbtAdoQuery q(db);
  // Keeps its default when the member is not found or the query fails. The fees not yet taken are
  // then reported as lacking, so the failure does not pass for sufficient cover.
  Decimal balance;
  if (q.OpenSQL(QStringLiteral("select coalesce(memberkeepmoney, 0) as b from bas_member where member_id = ?"),
                {memberId.trimmed()}) &&
      !q.eof())
    balance = q.dec(QStringLiteral("b"));
  const Decimal lacking = fees - alreadyTaken - balance;
  return lacking.isNegative() ? Decimal() : lacking;
}

// Counts rows, not quantities, with a null status taken as out. A failed query gives 0, and
// returnDeposit then proposes no deposit.
int copiesStillOut(const QString& rentalNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select count(*) as n from sal_hiredetail where order_no = ? and coalesce(sts, '0') = '0'"),
                 {rentalNo.trimmed()}) ||
      q.eof())
    return 0;
  return q.toInt(QStringLiteral("n"));
}

// Only status '1' counts as returned. A null status is not counted here but in copiesStillOut, so
// no line falls into both counts.
int copiesReturned(const QString& rentalNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select count(*) as n from sal_hiredetail d join sal_hiremaster m "
                                "on m.order_no = d.order_no where m.order_no = ? and m.ctype = 'L' and d.sts = '1'"),
                 {rentalNo.trimmed()}) ||
      q.eof())
    return 0;
  return q.toInt(QStringLiteral("n"));
}

QStringList rentalLineFields() {
  return {QStringLiteral("SEQ_NO"),   QStringLiteral("NUMBER"),       QStringLiteral("COST"),
          QStringLiteral("LASTUPTIME"), QStringLiteral("TRANFLAG"),   QStringLiteral("DISCOUNT"),
          QStringLiteral("ORDER_NO"), QStringLiteral("BOOK_ID"),      QStringLiteral("ORDER_DATED"),
          QStringLiteral("FINT4"),    QStringLiteral("PRICE"),        QStringLiteral("LIB_POSITION"),
          QStringLiteral("LIB_NO")};
}

QStringList returnLineFields() {
  // Builds on the rental list, so a column added there is stored for returns as well. Those added
  // here are the fee, the days out and the time of lending.
  return rentalLineFields() << QStringLiteral("MONEY_SS") << QStringLiteral("FINT1") << QStringLiteral("FTIME1");
}

// Does not look at s.message, so call it only for a start without one. Lines are appended to those
// the document already has, and a second call would duplicate them.
void applyReturnStart(zandor::documents::BillDocument& doc, const QString& rentalNo, const ReturnStart& s) {
  doc.setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("R"));
  doc.setHeaderValue(QStringLiteral("OTHER_FEE"), 0);
  doc.setHeaderValue(QStringLiteral("MEMBER_ID"), s.memberId);
  // the engine's party box and its checks read CLIENT_ID
  doc.setHeaderValue(QStringLiteral("CLIENT_ID"), s.memberId);
  doc.setHeaderValue(QStringLiteral("PURNO"), rentalNo.trimmed());
  // The whole deposit fits here because s.lines holds every copy still out. If lines are removed
  // later, proposedReturnDeposit gives the figure for the smaller return.
  doc.setHeaderValue(QStringLiteral("MONEY_NO"), s.deposit.toVariant());
  // The text and the flag describe the same choice in two fields and must be set as a pair;
  // setReturnPayWay does the same for a saved return.
  doc.setHeaderValue(QStringLiteral("FSTR1"), payWayText(FeePayWay::Balance));
  doc.setHeaderValue(QStringLiteral("FSTR2"), payWayFlag(FeePayWay::Balance));
  // Read once before the loop, so the lines carry an identical time. It is not the moment used for
  // l.days, which was fixed when the rental was loaded.
  const QDateTime now = QDateTime::currentDateTime();
  for (const ReturnLine& l : s.lines) {
    zandor::documents::BillRecord r;
    r.setValue(QStringLiteral("BOOK_ID"), l.bookId);
    r.setValue(QStringLiteral("SEQ_NO"), l.seqNo);
    r.setValue(QStringLiteral("NUMBER"), l.number);
    r.setValue(QStringLiteral("PRICE"), l.price.toVariant());
    // The member's discount is already contained in MONEY_SS. The line itself therefore carries a
    // neutral factor.
    r.setValue(QStringLiteral("DISCOUNT"), QStringLiteral("1"));
    r.setValue(QStringLiteral("FINT1"), l.days);
    r.setValue(QStringLiteral("FTIME1"), l.rentedAt);
    r.setValue(QStringLiteral("ORDER_DATED"), now);
    r.setValue(QStringLiteral("MONEY_SS"), l.fee.toVariant());
    r.setValue(QStringLiteral("LIB_POSITION"), l.libPosition);
    // From here on the values are book details and rental settings that returnLineFields does not
    // list as stored columns.
    r.setValue(QStringLiteral("ISBN"), l.isbn);
    r.setValue(QStringLiteral("BOOK_NAME"), l.bookName);
    r.setValue(QStringLiteral("PUBLISH"), l.publish);
    r.setValue(QStringLiteral("AUTHOR"), l.author);
    // The period goes under FINT1_1 because FINT1 on a return line already holds the days out. The
    // two must not be swapped: one is what the book allows, the other what the member used.
    r.setValue(QStringLiteral("FINT1_1"), l.settings.period);
    r.setValue(QStringLiteral("FFLOAT1"), l.settings.baseFee.toVariant());
    r.setValue(QStringLiteral("FFLOAT2"), l.settings.renewalRate.toVariant());
    r.setValue(QStringLiteral("FFLOAT3"), l.settings.renewalFee.toVariant());
    doc.appendLine(r);
  }
}

QString returnOfFeeRow(const QString& topUpOrderNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  // Both conditions are needed. fstr1 must name an existing return, and the row's own number must
  // be the key derived from it, so an ordinary top-up that merely mentions a return number is not
  // taken for a fee row. A deleted return also gives an empty result, as does a failed query.
  if (!q.OpenSQL(QStringLiteral("select h.order_no from sal_addmoney a join sal_hiremaster h "
                                "on h.order_no = a.fstr1 and h.ctype = 'R' "
                                "where a.order_no = ? and a.order_no = zandor_hire_fee_key(a.fstr1)"),
                 {topUpOrderNo.trimmed()}) ||
      q.eof())
    return {};
  return q.str(QStringLiteral("order_no"));
}

// orderNo is compared as given, without trimming, so pass the stored number.
bool setReturnPayWay(const QString& orderNo, FeePayWay way, QSqlDatabase db) {
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  if (!tx.isActive() ||
      !q.RunSQLMsg(QStringLiteral("update sal_hiremaster set fstr1 = ?, fstr2 = ?, lastuptime = getdate(), "
                                  "tranflag = '0' where order_no = ? and ctype = 'R'"),
                   {payWayText(way), payWayFlag(way), orderNo}))
    return false;
  // No matching row means the number is gone or is not a return. The rollback comes before the
  // message, so the transaction is not held open while the message is shown.
  if (q.rowsAffected() != 1) {
    tx.rollback();
    ShowError(QStringLiteral("单据已被删除！"));
    return false;
  }
  return tx.commit();
}

std::optional<DaySettlement> daySettlement(const QDate& day, QSqlDatabase db) {
  TbtAdoQuery q(db);
  // The range is half open: for the 5th it runs from the start of the 5th up to, but not
  // including, the start of the 6th. A bill from the last second of the day counts, and one
  // stamped exactly at midnight belongs to the next day only.
  const QDateTime from = day.startOfDay(), to = day.addDays(1).startOfDay();
  // The cashier counts this shop's drawer: rows the site exchange brought in
  // from another shop of the chain carry that shop's number and stay out. A
  // row without a shop number was written here.
  const QString range = QStringLiteral(" order_date >= ? and order_date < ? "
                                       "and coalesce(store_no, zandor_shop_no()) = zandor_shop_no() ");
  // One statement fetches the figures together. The cash and balance sums use opposite tests on a
  // coalesced fstr2, so a return without a flag falls under balance and none is left out. Those
  // two add up bill headers, while a3 adds up lines from a view.
  const QString sql =
      QStringLiteral("select "
                     "(select coalesce(sum(money_no), 0) from sal_hiremaster where ctype = 'L' and") + range +
      QStringLiteral(") as a1, (select coalesce(sum(money_no), 0) from sal_hiremaster where ctype = 'R' and") + range +
      QStringLiteral(") as a2, (select coalesce(sum(money_ss), 0) from vwhire_detail where") + range +
      QStringLiteral(") as a3, (select coalesce(sum(money_ss), 0) from sal_hiremaster where ctype = 'R' "
                     "and coalesce(fstr2, '') = '2' and") + range +
      QStringLiteral(") as cash, (select coalesce(sum(money_ss), 0) from sal_hiremaster where ctype = 'R' "
                     "and coalesce(fstr2, '') <> '2' and") + range +
      QStringLiteral(") as bal, (select coalesce(sum(money_yj), 0) from sal_addmoney where") + range +
      QStringLiteral(") as a4, (select coalesce(sum(money_keep), 0) from sal_addmoney "
                     "where order_no <> zandor_hire_fee_key(coalesce(fstr1, '')) and") + range +
      QStringLiteral(") as a5, (select coalesce(sum(money_s), 0) from sal_sellmaster where ctype = 'T' and") + range +
      QStringLiteral(") as a6");
  QVariantList params;
  // The range text occurs eight times above with two marks each, so 16 values are bound. A
  // subquery added or removed up there needs the same change in this count.
  for (int i = 0; i < 8; ++i) params << from << to;
  if (!q.OpenSQLMsg(sql, params) || q.eof()) return std::nullopt;
  DaySettlement s;
  s.rentalDeposits = q.dec(QStringLiteral("a1"));
  s.returnedDeposits = q.dec(QStringLiteral("a2"));
  s.fees = q.dec(QStringLiteral("a3"));
  s.cashFees = q.dec(QStringLiteral("cash"));
  s.balanceFees = q.dec(QStringLiteral("bal"));
  s.depositTopUps = q.dec(QStringLiteral("a4"));
  s.balanceTopUps = q.dec(QStringLiteral("a5"));
  s.retailSales = q.dec(QStringLiteral("a6"));
  return s;
}

namespace {
// Escapes the LIKE wildcards so that typed text is searched literally: A_1% becomes A\_1\%. This
// relies on the backslash being the escape character of LIKE.
QString likeLiteral(const QString& t) {
  QString r = t;
  // The backslash has to be replaced first. Done later, it would double the backslashes that the
  // other replacements insert.
  r.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%"));
  return r.replace(QLatin1Char('_'), QStringLiteral("\\_"));
}
}  // namespace

// Builds the text and its values side by side without running anything. Typed filter values are
// bound to marks, and only fixed SQL text is joined. An unknown tab gives an empty statement,
// which the caller must expect.
HireStatement hireListStatement(int tab, const HireFilter& f) {
  HireStatement st;
  // Adds a condition and its value in one step, which keeps the marks and the parameters in the
  // same order. A condition appended without its value would shift all the later ones.
  auto cond = [&st](const QString& sql, const QVariant& v) {
    st.sql += sql;
    st.params << v;
  };
  const QString type = f.returns ? QStringLiteral("R") : QStringLiteral("L");
  const QString member = f.member.trimmed();
  auto dates = [&](const QString& col) {
    if (f.from) cond(QStringLiteral(" and ") + col + QStringLiteral(" >= ?"), f.from->startOfDay());
    // The end day is inclusive, so the limit is the start of the following day. An end date of the
    // 31st includes everything stamped on the 31st.
    if (f.to) cond(QStringLiteral(" and ") + col + QStringLiteral(" < ?"), f.to->addDays(1).startOfDay());
  };
  switch (tab) {
    case 0:
    case 1: {
      const bool lines = tab == 1;
      // The line list joins several tables that share column names such as order_no, so its
      // conditions need the prefix. The bill list reads a single view and has no such alias.
      const QString m = lines ? QStringLiteral("m.") : QString();
      st.sql = lines ? QStringLiteral(
                           "select m.order_no, m.member_id, m.order_date, m.mode_id, m.other_fee, m.rate, m.remark, "
                           "m.money_no, m.operator, m.store_no, m.lib_no, m.ctype, p.name, p.areacode, p.areaname, "
                           "p.memberkind, p.allowuse, b.isbn, b.book_name, b.publish, b.pack, b.busi_class, b.price, "
                           "b.publish_date, b.author, b.client_id as bclient_id, b.self_no, b.paper_count, b.lib_low, "
                           "b.lib_high, b.isbn_class, b.goods_class, d.book_id, d.seq_no, d.number, d.discount, "
                           "d.lib_position, d.money_ss, d.fint1, d.ftime1, b.price * d.number as money_dm "
                           "from sal_hiremaster m join sal_hiredetail d on d.order_no = m.order_no "
                           "left join bas_bookinfo b on b.book_id = d.book_id "
                           "left join bas_member p on p.member_id = m.member_id where m.ctype = ?")
                     : QStringLiteral("select * from vwhire_master where ctype = ?");
      st.params << type;
      if (!member.isEmpty()) cond(QStringLiteral(" and ") + m + QStringLiteral("member_id = ?"), member);
      dates(m + QStringLiteral("order_date"));
      if (!f.areaCode.isEmpty())
        cond(lines ? QStringLiteral(" and p.areacode like ?") : QStringLiteral(" and areacode like ?"),
             (lines ? QString() : QStringLiteral("%")) + likeLiteral(f.areaCode) + QStringLiteral("%"));
      bool ok = false;
      const int lib = f.libNo.trimmed().toInt(&ok);
      // Text that is not a number is bound as -1, so the filter stays in force and is not silently
      // dropped. Using lib alone would search for 0, the value toInt returns on failure.
      if (!f.libNo.trimmed().isEmpty()) cond(QStringLiteral(" and ") + m + QStringLiteral("lib_no = ?"), ok ? lib : -1);
      if (!f.operatorName.isEmpty()) cond(QStringLiteral(" and ") + m + QStringLiteral("operator = ?"), f.operatorName);
      if (!f.mode.isEmpty()) cond(QStringLiteral(" and ") + m + QStringLiteral("mode_id = ?"), f.mode);
      if (!f.storeNo.isEmpty()) cond(QStringLiteral(" and ") + m + QStringLiteral("store_no = ?"), f.storeNo);
      if (lines && f.bookId) cond(QStringLiteral(" and d.book_id = ?"), *f.bookId);
      {
        // the number on the slip finds the bill after its shop joined a chain too
        documents::SqlWithParams no;
        documents::appendNumberContains(no, m + QStringLiteral("order_no"), f.orderNo);
        st.sql += no.sql;
        // The helper may add several marks, so its values must join the list right after its text
        // and before any further condition.
        st.params << no.params;
      }
      if (lines) {
        if (!f.busiClass.isEmpty()) cond(QStringLiteral(" and b.busi_class = ?"), f.busiClass);
        if (!f.goodsClass.isEmpty()) cond(QStringLiteral(" and b.goods_class = ?"), f.goodsClass);
        if (!f.supplier.isEmpty()) cond(QStringLiteral(" and b.client_id = ?"), f.supplier);
      }
      // The sort label only selects a fixed clause and never enters the SQL itself. A label
      // missing from the table yields an empty string, which leaves the list without an order.
      static const QHash<QString, QString> bills = {{QStringLiteral("开单时间"), QStringLiteral(" order by order_date")},
                                                    {QStringLiteral("单号"), QStringLiteral(" order by order_no")},
                                                    {QStringLiteral("数量"), QStringLiteral(" order by book_sum desc")},
                                                    {QStringLiteral("码洋"), QStringLiteral(" order by money_m desc")},
                                                    {QStringLiteral("操作员"), QStringLiteral(" order by operator")}};
      // The line list has its own, shorter table because its columns need the table aliases. A
      // label known only to the bill list gives no order here.
      static const QHash<QString, QString> lineOrders = {
          {QStringLiteral("开单时间"), QStringLiteral(" order by m.order_date")},
          {QStringLiteral("单号"), QStringLiteral(" order by m.order_no")},
          {QStringLiteral("数量"), QStringLiteral(" order by d.number desc")}};
      st.sql += (lines ? lineOrders : bills).value(f.order);
      break;
    }
    case 2:
    case 3: {
      // Both rankings group the same view, by book or by class. corder_no counts detail rows, so
      // an order with two rows in a group adds 2 to it.
      st.sql = tab == 2 ? QStringLiteral("select book_id, isbn, book_name, publish, price, count(order_no) as corder_no, "
                                         "sum(number) as number from vwhire_detailcnt where ctype = ?")
                        : QStringLiteral("select busi_class, count(order_no) as corder_no, sum(number) as number "
                                         "from vwhire_detailcnt where ctype = ?");
      st.params << type;
      if (!member.isEmpty()) cond(QStringLiteral(" and member_id = ?"), member);
      dates(QStringLiteral("order_date"));
      // The lib and operator filters apply to the book ranking only; the class totals ignore them.
      if (tab == 2) {
        bool ok = false;
        const int lib = f.libNo.trimmed().toInt(&ok);
        if (!f.libNo.trimmed().isEmpty()) cond(QStringLiteral(" and lib_no = ?"), ok ? lib : -1);
        if (!f.operatorName.isEmpty()) cond(QStringLiteral(" and operator = ?"), f.operatorName);
      }
      if (!f.mode.isEmpty()) cond(QStringLiteral(" and mode_id = ?"), f.mode);
      // The numbers are positions in the select list: 6 and 7 are corder_no and number for books,
      // and 3 is number for classes. Inserting a column before them changes the sorting without
      // any error.
      st.sql += tab == 2 ? QStringLiteral(" group by book_id, isbn, book_name, publish, price order by 6 desc, 7 desc")
                         : QStringLiteral(" group by busi_class order by 3 desc");
      break;
    }
    case 4:
      // Lists enabled members only and takes no bill type. Of the filters just the member code is
      // used here, so without one the parameter list stays empty.
      st.sql = QStringLiteral("select member_id, name, address, tel, remark, money, money1, memberkeepmoney, "
                              "buybookmoney, effectivedate, ffloat1, yajin from bas_member where allowuse = 1");
      if (!member.isEmpty()) cond(QStringLiteral(" and member_id = ?"), member);
      st.sql += QStringLiteral(" order by member_id");
      break;
    default:
      break;
  }
  return st;
}

QString settlementFigure(Decimal d) { return QStringLiteral("￥") + d.toString(); }

}  // namespace zandor::retail
