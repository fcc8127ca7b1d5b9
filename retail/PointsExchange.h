#pragma once
// Members' points (BAS_MEMBER.MONEY1) turned into stored value at the till,
// at the shop's rate (SYS_CONFIG jifentomoney, points per yuan). Every
// exchange writes a points row ("积分兑换", FFLOAT1 < 0) and a money row
// ("积分变余额", MONEY_KEEP > 0) to SAL_ADDMONEY in one transaction, with the
// member's points read under a row lock, so an exchange happens exactly once
// and never takes more points than the member has.
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::retail {

// The rate; nullopt when it is not a number or is 0 or less.
std::optional<Decimal> pointsRate(QSqlDatabase db = zandor::db::main());
// Points per yuan as text for the window (0 when not a number).
QString pointsRateText(QSqlDatabase db = zandor::db::main());
// The member's points (0 when null or unknown).
Decimal MemberPoints(const QString& memberId, QSqlDatabase db = zandor::db::main());

struct PointsExchange {
  bool ok = false;
  Decimal points;  // taken off
  Decimal yuan;    // credited
  QString message; // why it was refused (shown unless empty)
};

struct PointsExchangeContext {
  QString operatorName;
  QString storeNo;
  // Draws the "AddMoney" number (SPBILLNO); defaults to the data module's.
  std::function<QString(const QString& table, const QString& types)> drawNumber;
  bool showMessages = true;
};

enum class ExchangeKind {
  Typed,    // the typed points: what they buy in whole fen, taking the points that is worth
  Whole,    // as many whole yuan as the member's points give (automatic)
  Amount,   // exactly `yuan`, taking yuan x rate points (points pay the sale)
};

// Exchanges points of a member. `points` is the typed number for Typed,
// `yuan` the amount for Amount; Whole uses neither. Refusals: no member
// "请到零售单选择会员"; too few points "会员积分不足兑换,请重新输入!"; a bad
// rate "积分兑换比例设置错误，请到系统设置处进行设置！"; nothing is written then.
// Whole with fewer points than the rate does nothing (ok, points 0).
PointsExchange exchangePoints(const QString& memberId, ExchangeKind kind, const Decimal& points, const Decimal& yuan,
                              const PointsExchangeContext& ctx, QSqlDatabase db = zandor::db::main());

}  // namespace zandor::retail
