#include "retail/AddMoney.h"

#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/RuleRefusal.h"
#include "platform/devices/Devices.h"
#include "retail/HireRules.h"

namespace zandor::retail {

QString memberRecordCode(const QString& typed, QSqlDatabase db) {
  const QString t = typed.trimmed();
  if (t.isEmpty()) return {};
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select member_id from bas_member where upper(trim(member_id)) = upper(?) "
                                "order by (member_id = ?) desc, member_id limit 1"),
                 {t, t}) ||
      q.eof())
    return {};
  return q.str(QStringLiteral("member_id"));
}

bool checkMemberPassword(const QString& memberId, const QString& password, QSqlDatabase db, bool showMsg) {
  const SecretResult r = RunSecretSQL(db, QStringLiteral("select zandor_check_member_password($1, $2)"),
                                      {memberId.trimmed(), password}, showMsg);
  return r.ok && r.value == QStringLiteral("t");
}

namespace {
const QString kTooFewPoints = QStringLiteral("会员积分不足!");
const QString kTooLittleDeposit = QStringLiteral("会员押金不足!");

// Whether a row whose part changes from `before` to `after` takes the
// member's total of it (`memberTotal` now) below 0: a row lowers its points
// only as far as the member still holds them, never taking back points he
// has exchanged or that were cleared; a deposit is handed back only as far
// as the member has one.
bool fallsBelowZero(const Decimal& memberTotal, const Decimal& before, const Decimal& after) {
  return after < before && (memberTotal - before + after).isNegative();
}

// The row keeps cents: the checks decide on the amounts as it will hold
// them. An amount beyond its column (12 digits before the point) is
// refused with a word rather than by the server.
std::optional<TopUp> stored(TopUp t) {
  const Decimal limit = Decimal::fromLongLong(1000000000000LL);
  for (Decimal* d : {&t.deposit, &t.balance, &t.points}) {
    *d = d->rounded(2);
    if (d->abs() >= limit) return std::nullopt;
  }
  return t;
}
const QString kTooLarge = QStringLiteral("金额太大!");

TopUpResult topUpOnce(const TopUp& typed, const QString& operatorName, const QString& storeNo,
                      const std::function<QString(const QString&, const QString&)>& drawNumber, QSqlDatabase db) {
  TopUpResult r;
  auto fail = [&](const QString& m) {
    r.message = m;
    // an attempt that lost a deadlock is retried; saveTopUp speaks if it gives up
    if (!zandor::db::lostDeadlock(db)) ShowError(m);
    return r;
  };
  const std::optional<TopUp> kept = stored(typed);
  if (!kept) return fail(kTooLarge);
  const TopUp& t = *kept;
  if (t.memberId.trimmed().isEmpty()) return fail(QStringLiteral("会员不可为空"));
  const QString member = memberRecordCode(t.memberId, db);
  TbtAdoQuery q(db);
  if (!q.OpenSQL(QStringLiteral("select 1 from bas_member where allowuse = 1 and member_id = ?"), {member}) || q.eof())
    return fail(QStringLiteral("--无此会员代码或帐号已停用--"));
  const bool consumption = t.balance.isNegative();
  if (consumption) {
    // the password is checked at the save, not only on Enter
    if (!checkMemberPassword(member, t.password.trimmed(), db))
      return fail(QStringLiteral("会员消费密码不对,请重新输入！"));
  }
  zandor::db::Transaction tx(db);
  if (!q.OpenSQL(QStringLiteral("select memberkeepmoney, money1, yajin from bas_member where member_id = ? for update"),
                 {member}))
    return fail(QStringLiteral("数据回滚！"));
  // renamed or deleted at another workstation since he was looked up
  if (q.eof()) return fail(QStringLiteral("--无此会员代码或帐号已停用--"));
  if (consumption && t.balance.abs() > q.dec(QStringLiteral("memberkeepmoney")))
    return fail(QStringLiteral("会员余额不足!"));
  if (t.points.isNegative() && (q.dec(QStringLiteral("money1")) + t.points).isNegative())
    return fail(kTooFewPoints);
  if (fallsBelowZero(q.dec(QStringLiteral("yajin")), Decimal(), t.deposit)) return fail(kTooLittleDeposit);
  const QString no = drawNumber ? drawNumber(QStringLiteral("AddMoney"), QString())
                                : DM().GetNewBillNo(QStringLiteral("AddMoney"), QString());
  if (no.isEmpty()) return fail(QStringLiteral("数据回滚！"));
  bool ok = true;
  if (t.validUntil)
    ok = q.RunSQL(QStringLiteral("update bas_member set effectivedate = ? where member_id = ?"),
                  {t.validUntil->startOfDay(), member});
  ok = ok && q.RunSQL(QStringLiteral("insert into sal_addmoney (order_no, member_id, order_date, money_yj, money_keep, "
                                     "ffloat1, remark, operator, store_no, lastuptime) values (?, ?, getdate(), ?, ?, ?, "
                                     "?, ?, ?, getdate())"),
                      {no, member, t.deposit.toVariant(), t.balance.toVariant(), t.points.toVariant(), t.remark,
                       operatorName, storeNo});
  ok = ok && q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values "
                                     "('新增会员充值单', ?, ?, getdate())"),
                      {no, operatorName});
  if (!ok || !tx.commit()) {
    // a refusal of a database rule (another shop's member keeps the expiry
    // his shop set) is said in the rule's words
    const QString refusal = zandor::db::ruleRefusal(q.query().lastError());
    tx.rollback();
    return fail(refusal.isEmpty() ? QStringLiteral("数据回滚！") : refusal);
  }
  r.ok = true;
  r.orderNo = no;
  r.memberId = member;
  return r;
}
}  // namespace

TopUpResult saveTopUp(const TopUp& t, const QString& operatorName, const QString& storeNo,
                      std::function<QString(const QString&, const QString&)> drawNumber, QSqlDatabase db) {
  TopUpResult r;
  zandor::db::retryOnDeadlock(
      db, QStringLiteral("member top-up"),
      [&] {
        r = topUpOnce(t, operatorName, storeNo, drawNumber, db);
        return r.ok;
      },
      [&r] {
        r.message = QStringLiteral("数据回滚！");
        ShowError(r.message);
      });
  return r;
}

namespace {
TopUpResult modifyOnce(const QString& orderNo, const TopUp& typed, const QString& operatorName, QSqlDatabase db,
                       const std::optional<TopUp>& seen) {
  TopUpResult r;
  auto fail = [&](const QString& m) {
    r.message = m;
    if (!zandor::db::lostDeadlock(db)) ShowError(m);
    return r;
  };
  const std::optional<TopUp> kept = stored(typed);
  if (!kept) return fail(kTooLarge);
  const TopUp& t = *kept;
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  // the member row first, as every balance writer locks it, then the row
  if (!q.OpenSQL(QStringLiteral("select m.member_id, m.memberkeepmoney, m.money1, m.yajin from bas_member m where m.member_id = "
                                "(select member_id from sal_addmoney where order_no = ?) for update of m"),
                 {orderNo}) ||
      q.eof())
    return fail(QStringLiteral("数据回滚！"));
  const QString member = q.str(QStringLiteral("member_id"));
  const Decimal memberBalance = q.dec(QStringLiteral("memberkeepmoney"));
  const Decimal memberPoints = q.dec(QStringLiteral("money1"));
  const Decimal memberDeposit = q.dec(QStringLiteral("yajin"));
  if (!q.OpenSQL(QStringLiteral("select money_yj, money_keep, ffloat1, remark, "
                                "zandor_points_pair(order_no, remark) is not null as exchanged "
                                "from sal_addmoney where order_no = ? for update"),
                 {orderNo}) ||
      q.eof())
    return fail(QStringLiteral("数据回滚！"));
  const Decimal oldKeep = q.dec(QStringLiteral("money_keep"));
  const Decimal oldPoints = q.dec(QStringLiteral("ffloat1"));
  const Decimal oldDeposit = q.dec(QStringLiteral("money_yj"));
  if (seen && (oldDeposit != seen->deposit || oldKeep != seen->balance ||
               oldPoints != seen->points || q.str(QStringLiteral("remark")) != seen->remark))
    return fail(topUpChangedElsewhere());
  if (q.value(QStringLiteral("exchanged")).toBool()) return fail(pointsExchangeRefusal());
  // A top-up lowered after the member spent it would leave the balance
  // below 0 as surely as a consumption beyond it: both are refused. So
  // are points of a top-up lowered after they were exchanged or cleared.
  if ((memberBalance - oldKeep + t.balance).isNegative()) return fail(QStringLiteral("会员余额不足!"));
  if (fallsBelowZero(memberPoints, oldPoints, t.points)) return fail(kTooFewPoints);
  if (fallsBelowZero(memberDeposit, oldDeposit, t.deposit)) return fail(kTooLittleDeposit);
  // A consumption raised, or a top-up turned into one, spends the member's
  // money as a new consumption does: only with his password.
  if (t.balance.isNegative() && t.balance < oldKeep && !checkMemberPassword(member, t.password.trimmed(), db))
    return fail(QStringLiteral("会员消费密码不对,请重新输入！"));
  bool ok = true;
  if (t.validUntil)
    ok = q.RunSQL(QStringLiteral("update bas_member set effectivedate = ? where member_id = ?"),
                  {t.validUntil->startOfDay(), member});
  ok = ok && q.RunSQL(QStringLiteral("update sal_addmoney set money_yj = ?, money_keep = ?, ffloat1 = ?, remark = ?, "
                                     "operator = ?, lastuptime = getdate(), tranflag = '0' where order_no = ?"),
                      {t.deposit.toVariant(), t.balance.toVariant(), t.points.toVariant(), t.remark, operatorName,
                       orderNo});
  ok = ok && q.rowsAffected() == 1;
  ok = ok && q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values "
                                     "('修改会员充值单', ?, ?, getdate())"),
                      {orderNo, operatorName});
  if (!ok || !tx.commit()) {
    // a refusal of a database rule is said in the rule's words
    const QString refusal = zandor::db::ruleRefusal(q.query().lastError());
    tx.rollback();
    return fail(refusal.isEmpty() ? QStringLiteral("数据回滚！") : refusal);
  }
  r.ok = true;
  r.orderNo = orderNo;
  r.memberId = member;
  return r;
}
}  // namespace

TopUpResult modifyTopUp(const QString& orderNo, const TopUp& t, const QString& operatorName, QSqlDatabase db,
                        const std::optional<TopUp>& seen) {
  TopUpResult r;
  zandor::db::retryOnDeadlock(
      db, QStringLiteral("member top-up change"),
      [&] {
        r = modifyOnce(orderNo, t, operatorName, db, seen);
        return r.ok;
      },
      [&r] {
        r.message = QStringLiteral("数据回滚！");
        ShowError(r.message);
      });
  return r;
}

QString billOwnedRowRefusal(const QString& orderNo, QSqlDatabase db) {
  if (const QString ret = returnOfFeeRow(orderNo, db); !ret.isEmpty()) return feeRowRefusal(ret);
  TbtAdoQuery q(db);
  // a fee row whose return is gone was paid all the same
  if (q.OpenSQL(QStringLiteral("select fstr1 from sal_addmoney where order_no = ? "
                               "and order_no = zandor_hire_fee_key(coalesce(fstr1, ''))"),
                {orderNo.trimmed()}) &&
      !q.eof())
    return cleanedFeeRowRefusal(q.str(QStringLiteral("fstr1")));
  if (q.OpenSQL(QStringLiteral("select 1 from sal_addmoney where order_no = ? and zandor_other_site(store_no1)"),
                {orderNo.trimmed()}) &&
      !q.eof())
    return QStringLiteral("这条充值单是其他门店的资料，只能在其所属门店修改。");
  // the till's rows stay the till's, whether or not a cleanup has deleted the sale since
  if (q.OpenSQL(QStringLiteral("select a.fstr1 from sal_addmoney a "
                               "where a.order_no = ? and a.remark = '零售减余额' and coalesce(a.fstr1, '') <> ''"),
                {orderNo.trimmed()}) &&
      !q.eof())
    return tillDeductionRefusal(q.str(QStringLiteral("fstr1")));
  return {};
}

QString pointsExchangePartner(const QString& orderNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (q.OpenSQL(QStringLiteral("select zandor_points_pair(order_no, remark) as partner from sal_addmoney where order_no = ?"),
                {orderNo.trimmed()}) &&
      !q.eof())
    return q.str(QStringLiteral("partner"));
  return {};
}

bool deleteTopUp(const QString& orderNo, const QString& operatorName, QSqlDatabase db) {
  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  auto fail = [&](const QString& m) {
    tx.rollback();
    ShowError(m);
    return false;
  };
  // The member row first, as every balance writer locks it: a top-up the
  // member has spent meanwhile (or whose points he has exchanged) is not
  // taken back below 0.
  if (!q.OpenSQL(QStringLiteral("select 1 from bas_member m where m.member_id = "
                                "(select member_id from sal_addmoney where order_no = ?) for update of m"),
                 {orderNo}))
    return fail(QStringLiteral("数据回滚！"));
  // the row and, for a points exchange, its partner: they go together
  const QString partner = pointsExchangePartner(orderNo, db);
  const QStringList rows = partner.isEmpty() ? QStringList{orderNo} : QStringList{orderNo, partner};
  if (!q.OpenSQL(QStringLiteral("select m.memberkeepmoney - sum(a.money_keep) as rest, m.money1 as points, "
                                "sum(a.ffloat1) as added, m.yajin as deposit, sum(a.money_yj) as deposited "
                                "from sal_addmoney a join bas_member m on m.member_id = a.member_id "
                                "where a.order_no = any(?::text[]) group by m.member_id, m.memberkeepmoney, m.money1, m.yajin"),
                 {textArrayParam(rows)}))
    return fail(QStringLiteral("数据回滚！"));
  if (!q.eof() && q.dec(QStringLiteral("rest")).isNegative()) return fail(QStringLiteral("会员余额不足!"));
  if (!q.eof() && fallsBelowZero(q.dec(QStringLiteral("points")), q.dec(QStringLiteral("added")), Decimal()))
    return fail(kTooFewPoints);
  if (!q.eof() && fallsBelowZero(q.dec(QStringLiteral("deposit")), q.dec(QStringLiteral("deposited")), Decimal()))
    return fail(kTooLittleDeposit);
  // A row's deletion gives back what it added (or takes back what a
  // consumption spent); zeroing it first does so already at this site, the
  // deletion's own rule then moves nothing here and does the same at a site
  // the deletion is sent to. The exchange's pair keeps its amounts to the
  // end and goes in one statement, its deletion giving back both halves.
  bool ok = partner.isEmpty() ? q.RunSQL(QStringLiteral("update sal_addmoney set money_keep = 0, money_yj = 0, ffloat1 = 0 "
                                                        "where order_no = ?"),
                                         {orderNo})
                              : true;
  ok = ok && q.RunSQL(QStringLiteral("delete from sal_addmoney where order_no = any(?::text[])"), {textArrayParam(rows)});
  for (const QString& no : rows)
    ok = ok && q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values "
                                       "('删除会员充值单', ?, ?, getdate())"),
                        {no, operatorName});
  if (!ok || !tx.commit()) {
    // a refusal of a database rule is said in the rule's words
    const QString refusal = zandor::db::ruleRefusal(q.query().lastError());
    return fail(refusal.isEmpty() ? QStringLiteral("数据回滚！") : refusal);
  }
  return true;
}

QList<ReceiptRow> topUpSlip(const TopUpSlip& s, bool narrow, bool raw) {
  const int w = narrow ? 14 : 19;
  const QString gap(narrow ? 2 : 6, QLatin1Char(' '));
  const QString pad(20, QLatin1Char(' '));
  auto F = [](const Decimal& d) { return d.toString(2).rightJustified(6); };
  QList<ReceiptRow> rows;
  rows << ReceiptRow{QStringLiteral("   ") + s.shopName + QStringLiteral("充值单")};
  rows << ReceiptRow{QStringLiteral("电话:") + zandor::platform::gbkLeft(s.shopPhone, raw ? 40 : 30)};
  rows << ReceiptRow{QStringLiteral("地址:") + zandor::platform::gbkLeft(s.shopAddress, 60)};
  rows << ReceiptRow{QStringLiteral("时间:") + s.orderDate.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))};
  rows << ReceiptRow{QStringLiteral("单号:") + s.orderNo};
  rows << ReceiptRow{QStringLiteral("会员号:") + s.memberId, QStringLiteral("会员名称:") + s.memberName};
  const bool topUp = raw || !s.balance.isNegative();
  rows << ReceiptRow{fitGbk(QStringLiteral("押金充值:") + F(s.deposit) + pad, w),
                     gap + (topUp ? QStringLiteral("余额充值:") : QStringLiteral("余额消费:")), F(s.balance)};
  rows << ReceiptRow{fitGbk(QStringLiteral("押金总计:") + F(s.memberDeposit) + pad, w), gap + QStringLiteral("余额总计:"),
                     F(s.memberBalance)};
  rows << ReceiptRow{fitGbk(QStringLiteral("累计积分:") + s.memberPoints + pad, w),
                     gap + QStringLiteral("操作员:") + s.operatorId};
  rows << ReceiptRow{QStringLiteral("备注:") + s.remark};
  for (int i = 0; i < 6; ++i) rows << ReceiptRow{QString()};
  return rows;
}

}  // namespace zandor::retail
