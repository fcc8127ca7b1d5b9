#pragma once
// Member stored value: top-ups of balance, deposit and points and
// consumption from the balance, one SAL_ADDMONEY row each (the database
// applies the row to the member), and the top-up slip.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "retail/Receipt.h"

namespace zandor::retail {

// The member record's own code for a code typed in other letters or with
// blanks around it (an exact match wins); empty when no member has it. The
// rules that credit a member match codes exactly, so only this code is stored.
QString memberRecordCode(const QString& typed, QSqlDatabase db = zandor::db::main());

// The member's till password checked against its salted hash; the password
// travels apart from the statement text, so a failing statement never shows
// or logs it. A hash of a lower cost than new hashes get is replaced after a
// successful check. True when it matches.
bool checkMemberPassword(const QString& memberId, const QString& password, QSqlDatabase db = zandor::db::main(),
                         bool showMsg = true);

struct TopUp {
  QString memberId;
  Decimal deposit;  // MONEY_YJ
  Decimal balance;  // MONEY_KEEP: positive top-up, negative consumption
  Decimal points;   // FFLOAT1
  QString remark;
  std::optional<QDate> validUntil;  // 充值有效期至: the member's new expiry
  QString password;                 // the member's, for a consumption
};

struct TopUpResult {
  bool ok = false;
  QString orderNo;
  QString memberId;  // the member record's own code
  QString message;
};

// Saves a new row: member known and enabled, a consumption only with the
// member's password and within the balance read under a row lock, a
// deposit handed back (a negative deposit) only within the member's deposit
// ("会员押金不足!"); the
// expiry, the row and the log row in one transaction. Messages are shown.
TopUpResult saveTopUp(const TopUp& t, const QString& operatorName, const QString& storeNo,
                      std::function<QString(const QString& table, const QString& types)> drawNumber = {},
                      QSqlDatabase db = zandor::db::main());

// Changes a saved row's amounts and remark: the row and its member locked,
// a consumption raised (or a top-up made one) only with the member's
// password ("会员消费密码不对,请重新输入！"),
// refused ("会员余额不足!") when the member's balance would fall below 0 (a
// consumption beyond it, or a top-up lowered after it was spent), and
// ("会员积分不足!") when a lowered points figure would take the member's
// points below 0 (points exchanged or cleared since), and ("会员押金不足!")
// when a lowered deposit would take the member's deposit below 0 (handed
// back since); a row of a points
// exchange is not changed (`pointsExchangeRefusal`). Then the expiry, the
// row (the database moves the member's totals by the difference) and the
// log row '修改会员充值单' in one transaction. The member and the number
// stay. Messages are shown. `seen` is the row as the window read it: a row
// another workstation changed since is refused.
TopUpResult modifyTopUp(const QString& orderNo, const TopUp& t, const QString& operatorName,
                        QSqlDatabase db = zandor::db::main(), const std::optional<TopUp>& seen = std::nullopt);
inline QString topUpChangedElsewhere() {
  return QStringLiteral("这张充值单已被其他人修改，不能保存修改！请刷新后重新修改。");
}

// Why the row `orderNo` cannot be changed or deleted here: a return's fee
// or a till's deduction belongs to its bill, which keeps it; a row of
// another site of the chain belongs to that site. Empty for a member's own
// top-up or consumption.
QString billOwnedRowRefusal(const QString& orderNo, QSqlDatabase db = zandor::db::main());
inline QString tillDeductionRefusal(const QString& saleNo) {
  return QStringLiteral("这是零售单%1的余额付款，不能在会员充值中修改或删除！").arg(saleNo);
}

// The points exchange's two rows ('积分兑换' and '积分变余额') are one event:
// neither is changed, and deleting one deletes both (the database refuses
// any other writer the same).
inline QString pointsExchangeRefusal() {
  return QStringLiteral("这是积分兑换的记录，积分和余额两条记录只能一起删除，不能修改或单独删除！");
}
// The other row of the points exchange `orderNo` belongs to; empty for
// every other row.
QString pointsExchangePartner(const QString& orderNo, QSqlDatabase db = zandor::db::main());

// Deletes a row (with its partner, for a row of a points exchange) and
// writes the log row '删除会员充值单'; the database gives back what the rows
// added (or what a consumption spent). Refused when it would take the
// member's balance ("会员余额不足!", a top-up already spent) or his points
// ("会员积分不足!", points of a top-up exchanged or cleared since) or his
// deposit ("会员押金不足!", handed back since) below 0.
bool deleteTopUp(const QString& orderNo, const QString& operatorName, QSqlDatabase db = zandor::db::main());

struct TopUpSlip {
  QString shopName, shopPhone, shopAddress;
  QDateTime orderDate;
  QString orderNo, memberId, memberName;
  Decimal deposit, balance;                    // this row
  Decimal memberDeposit, memberBalance;        // the member's totals after it
  QString memberPoints;                        // JIFEN
  QString operatorId, remark;
};
// The wide (19/6) and narrow (14/2) forms; the raw form is the narrow one
// with a 40-byte phone and always "余额充值:".
QList<ReceiptRow> topUpSlip(const TopUpSlip& s, bool narrow, bool raw = false);

}  // namespace zandor::retail
