#include "retail/PointsExchange.h"

#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace zandor::retail {

namespace {
QString rateSetting(QSqlDatabase db) {
  return settings::settingText(settings::JifenToMoney, db).trimmed();
}

// The points `yuan` is worth, to the cent of a point and rounded up: the
// money is cut to whole fen and the points taken for it are never fewer
// than it is worth, so no part of a point or of a fen is credited that was
// not paid for.
Decimal pointsFor(const Decimal& yuan, const Decimal& rate) {
  const Decimal exact = yuan * rate;
  const Decimal cut = exact.truncated(2);
  return cut < exact ? cut + Decimal::fromString(QStringLiteral("0.01")) : cut;
}
}  // namespace

std::optional<Decimal> pointsRate(QSqlDatabase db) {
  bool ok = false;
  // kept to 4 places: a rate that rounds to 0 there is no rate (the points
  // are divided by it)
  const Decimal r = Decimal::fromString(rateSetting(db), &ok).rounded(4);
  if (!ok || r <= Decimal(0)) return std::nullopt;
  return r;
}

QString pointsRateText(QSqlDatabase db) {
  bool ok = false;
  const Decimal r = Decimal::fromString(rateSetting(db), &ok);
  return ok ? r.toString() : QStringLiteral("0");
}

Decimal MemberPoints(const QString& memberId, QSqlDatabase db) {
  TbtAdoQuery q(db);
  if (q.OpenSQL(QStringLiteral("select money1 from bas_member where member_id = ?"), {memberId.trimmed()}) && !q.eof())
    return q.dec(QStringLiteral("money1"));
  return Decimal();
}

PointsExchange exchangePoints(const QString& memberId, ExchangeKind kind, const Decimal& points, const Decimal& yuan,
                              const PointsExchangeContext& ctx, QSqlDatabase db) {
  PointsExchange r;
  auto refuse = [&](const QString& m) {
    r.message = m;
    if (ctx.showMessages) ShowWarning(m);
    return r;
  };
  const QString member = memberId.trimmed();
  if (member.isEmpty() || member == QStringLiteral("无")) return refuse(QStringLiteral("请到零售单选择会员"));
  const auto rate = pointsRate(db);
  if (!rate) return refuse(QStringLiteral("积分兑换比例设置错误，请到系统设置处进行设置！"));
  const QString tooFew = QStringLiteral("会员积分不足兑换,请重新输入!");

  zandor::db::Transaction tx(db);
  TbtAdoQuery q(db);
  if (!tx.isActive() ||
      !q.OpenSQLMsg(QStringLiteral("select money1 from bas_member where member_id = ? for update"), {member}))
    return refuse(QStringLiteral("数据回滚！"));
  if (q.eof()) return refuse(QStringLiteral("--无此会员代码或帐号已停用--"));
  const Decimal available = q.dec(QStringLiteral("money1"));
  switch (kind) {
    case ExchangeKind::Typed:
      if (points <= Decimal(0) || points > available) return refuse(tooFew);
      // what the points buy in whole fen; the rest of them stays the member's
      r.yuan = (points / *rate).truncated(2);
      r.points = pointsFor(r.yuan, *rate);
      break;
    case ExchangeKind::Whole:
      if (available < *rate) {
        r.ok = true;  // nothing to exchange yet
        return r;
      }
      r.yuan = (available / *rate).truncated(0);
      r.points = pointsFor(r.yuan, *rate);
      break;
    case ExchangeKind::Amount:
      r.yuan = yuan.truncated(2);
      r.points = pointsFor(r.yuan, *rate);
      if (yuan <= Decimal(0) || r.points > available) return refuse(tooFew);
      break;
  }
  if (r.yuan.isZero()) return refuse(tooFew);  // points too few for one fen
  const QString n = ctx.drawNumber ? ctx.drawNumber(QStringLiteral("AddMoney"), QString())
                                   : DM().GetNewBillNo(QStringLiteral("AddMoney"), QString());
  if (n.isEmpty()) return refuse(QStringLiteral("数据回滚！"));
  const bool ok =
      q.RunSQLMsg(QStringLiteral("insert into sal_addmoney (order_no, member_id, order_date, remark, operator, store_no, "
                                 "ffloat1) values (?, ?, getdate(), '积分兑换', ?, ?, ?)"),
                  {QStringLiteral("JF*") + n, member, ctx.operatorName, ctx.storeNo, (-r.points).toVariant()}) &&
      q.RunSQLMsg(QStringLiteral("insert into sal_addmoney (order_no, member_id, order_date, remark, operator, store_no, "
                                 "money_keep) values (?, ?, getdate(), '积分变余额', ?, ?, ?)"),
                  {QStringLiteral("CZ*") + n, member, ctx.operatorName, ctx.storeNo, r.yuan.toVariant()});
  if (!ok || !tx.commit()) {
    tx.rollback();
    return refuse(QStringLiteral("数据回滚！"));
  }
  r.ok = true;
  return r;
}

}  // namespace zandor::retail
