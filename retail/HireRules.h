#pragma once
// The lending desk's rules: days a copy was out, its rental fee, the
// deposit boxes, the member checks of a rental, what a return starts with,
// the payment way of a return's fee and the day's settlement. The windows
// call these and show what they return.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "documents/BillDocument.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::retail {

// Days a copy was out: a copy lent the day it comes back counts 1; one lent
// before that day counts the time elapsed in days, rounded to the nearest
// whole number, halves to the even one (lent yesterday at 20:00 and back
// today at 07:00: 0 days; 2.5 days: 2; 1.5 days: 2).
int rentalDays(const QDateTime& rentedAt, const QDateTime& returnedAt);

// The book's rental settings (BAS_BOOKINFO FINT1, FFLOAT1..3; 0 when empty).
struct RentalFeeSettings {
  int period = 0;       // days covered by the base fee
  Decimal baseFee;      // per loan
  Decimal renewalRate;  // share of the list price per day beyond the period
  Decimal renewalFee;   // fixed charge per day beyond the period
};

// A copy's fee for `days`, the member's discount factor applied to the
// whole fee, rounded once to the cent as the line stores it; the return's
// total, the balance charge, the refund and the day's figures all add these.
Decimal lineRentalFee(int days, Decimal listPrice, const RentalFeeSettings& s, Decimal memberDiscount);
// A fee typed or set on a line, as the line stores it.
Decimal storedFee(Decimal fee);

// How a return's fee is paid: FSTR2 "2" in cash, anything else (the "1" a
// return starts with, or empty) from the member's balance.
enum class FeePayWay { Balance, Cash };
FeePayWay payWayOf(const QString& fstr2);
QString payWayFlag(FeePayWay w);  // "1" / "2"
QString payWayText(FeePayWay w);  // "余额支付" / "现金支付"

// The deposit handed back on a return: a fee paid in cash is kept out of
// it; a fee taken from the balance is not taken a second time.
Decimal depositRefund(Decimal deposit, Decimal fees, FeePayWay way);

// The member's deposit and balance with the deposit typed do not cover the
// list value of the copies lent.
bool coverIsShort(Decimal memberDeposit, Decimal memberBalance, Decimal deposit, Decimal listValue);

// A typed amount: a plain decimal number (blanks around it allowed).
std::optional<Decimal> parseAmount(const QString& text);

// The deposit and tendered boxes of a rental at save. An empty message when
// they hold a deposit of 0 or more and a tendered amount not below it;
// `change` is then tendered - deposit. A box that is not a number stops the
// save: a bill is never stored with part of its money.
struct RentalPayment {
  Decimal deposit, tendered, change;
};
QString checkRentalPayment(const QString& depositText, const QString& tenderedText, RentalPayment* out);

inline const QString kMsgNotNumber = QStringLiteral("请输入有效数字！");
// a fee typed below 0 would be credited to the member (the rules refuse it too)
inline const QString kMsgNegativeFee = QStringLiteral("租金不能小于0！");
inline const QString kMsgBoxesNotNumbers = QStringLiteral("请押金，实收，找零框输入数字");
inline const QString kMsgTenderedShort = QStringLiteral("实收不可小于押金");
inline const QString kMsgNoDeposit = QStringLiteral("请输入押金金额!");
inline const QString kMsgUnknownMember = QStringLiteral("--无此会员代码或帐号已停用--");
inline const QString kMsgExpired = QStringLiteral("会员有效期已过,请延长有效期!");
inline const QString kMsgWrongPassword = QStringLiteral("会员密码不对,请重新输入！");
inline const QString kMsgOneCopy = QStringLiteral("租书单一本书只能选一次！");
inline const QString kMsgRentalReturned = QStringLiteral("这张租借单已有书归还，不能修改！");
inline const QString kMsgCoverShort = QStringLiteral("请注意,租书金额大于'押金'+'可用余额'!是否继续出租?");
inline const QString kMsgBalanceShort = QStringLiteral("会员余额不足!");
inline const QString kMsgFeeInCash = QStringLiteral("会员余额不足!是否改用现金支付租金?");

// --- with the database ------------------------------------------------------

// The member's own code for a typed one when the member exists and is
// enabled; empty otherwise.
QString enabledMember(const QString& typed, QSqlDatabase db = zandor::db::main());
// Expired when `now` is later than EFFECTIVEDATE (a date without time
// expires at the start of its day); no date: never.
bool memberExpired(const QString& memberId, const QDateTime& now, QSqlDatabase db = zandor::db::main());
// The warning about copies the member still has out (their list value is
// not 0), or empty.
QString booksOutWarning(const QString& memberId, QSqlDatabase db = zandor::db::main());
// The rental password: an empty box matches a member without a password;
// a typed one is checked against the member's salted hash.
bool rentalPasswordMatches(const QString& memberId, const QString& typed, QSqlDatabase db = zandor::db::main());
// Copy `bookId` is out with the member on a rental other than `exceptOrderNo`.
bool bookOutWithMember(const QString& memberId, long long bookId, const QString& exceptOrderNo,
                       QSqlDatabase db = zandor::db::main());

struct MemberFigures {
  QString name, kind, remark;
  Decimal points, bought, rented, deposit, balance, discount;
  QDateTime validUntil;
  Decimal topUps;     // 总计余额充值: Σ MONEY_KEEP of the member's top-up rows
  Decimal feesPaid;   // 总计使用租金: Σ fees of the member's returns
  std::optional<Decimal> cardCost;  // CARDCOST 会员折扣
  QDateTime builtAt;                // BUILD_TIME 生成时间
};
std::optional<MemberFigures> memberFigures(const QString& memberId, QSqlDatabase db = zandor::db::main());

// What a return of rental `rentalNo` starts with: its member, deposit and
// the copies still out, each with its days to `now` and its fee.
struct ReturnLine {
  long long bookId = 0;
  int seqNo = 0;
  long long number = 1;
  Decimal price;
  QDateTime rentedAt;
  int days = 1;
  RentalFeeSettings settings;
  Decimal fee;
  QString isbn, bookName, publish, author, libPosition;
};
struct ReturnStart {
  QString message;  // empty when it may start
  QString memberId;
  Decimal deposit;
  Decimal memberDiscount = Decimal(1);
  QList<ReturnLine> lines;
};
ReturnStart loadRentalForReturn(const QString& rentalNo, const QDateTime& now, QSqlDatabase db = zandor::db::main());

// The deposit a return hands back: the rental's whole deposit when the
// return takes back every copy still out, nothing on a partial return, so
// the deposit goes back once and only when the last copy is in.
Decimal returnDeposit(Decimal rentalDeposit, int copiesOut, int copiesReturned);
// The deposit a return of `linesReturned` copies of `rentalNo` proposes:
// returnDeposit over what is stored now. The database settles the deposit
// itself when the return is saved (the last copy in, with the rental
// locked); this is what the desk shows before.
Decimal proposedReturnDeposit(const QString& rentalNo, int linesReturned, QSqlDatabase db = zandor::db::main());
// The rental's deposit and the copies it has out, as stored now (what
// proposedReturnDeposit works on); nothing when the rental is not found.
struct RentalDepositState {
  Decimal deposit;
  int copiesOut = 0;
};
std::optional<RentalDepositState> rentalDepositState(const QString& rentalNo, QSqlDatabase db = zandor::db::main());
// What the member's balance lacks to pay `fees` of a return from it (0 when
// it covers them); `alreadyTaken` is what the return being modified took
// from it at its last save.
Decimal feeBalanceShortfall(const QString& memberId, Decimal fees, Decimal alreadyTaken,
                            QSqlDatabase db = zandor::db::main());
// Copies of rental `rentalNo` still out, and those already returned.
int copiesStillOut(const QString& rentalNo, QSqlDatabase db = zandor::db::main());
int copiesReturned(const QString& rentalNo, QSqlDatabase db = zandor::db::main());

// The stored line columns of rentals and returns.
QStringList rentalLineFields();
QStringList returnLineFields();
// Fills a new return bill (kind 9, started by the engine) from `s`.
void applyReturnStart(zandor::documents::BillDocument& doc, const QString& rentalNo, const ReturnStart& s);

// The return whose fee row `topUpOrderNo` is (a SAL_ADDMONEY row the rental
// rules keep), or empty for a top-up of the member's own. Such a row is
// changed only through its return.
QString returnOfFeeRow(const QString& topUpOrderNo, QSqlDatabase db = zandor::db::main());
inline QString feeRowRefusal(const QString& returnNo) {
  return QStringLiteral("这是还书单%1的租金，只能在还书单中修改！").arg(returnNo);
}
// The fee row of a return a cleanup (or a system initialisation) deleted:
// the member paid it, and it stays so.
inline QString cleanedFeeRowRefusal(const QString& returnNo) {
  return QStringLiteral("这是还书单%1的租金，还书单已整理删除，租金不能再修改或删除！").arg(returnNo);
}

// Switches a saved return's fee to the balance or to cash: one statement,
// the database moves the member's balance by the difference, so a second
// press of the same button changes nothing. False (message shown) when it
// failed or the return is gone.
bool setReturnPayWay(const QString& orderNo, FeePayWay way, QSqlDatabase db = zandor::db::main());

// The lending desk's takings of one day at this shop (bills from the start
// of the day to the start of the next; the other shops' rows the site
// exchange brought in are left out).
struct DaySettlement {
  Decimal rentalDeposits;   // a1
  Decimal returnedDeposits; // a2
  Decimal fees;             // a3, split into the two below
  Decimal cashFees;
  Decimal balanceFees;
  Decimal depositTopUps;    // a4
  Decimal balanceTopUps;    // a5 (fees taken from balances are not top-ups)
  Decimal retailSales;      // a6
  // a7: the money of the day. Fees taken from a balance came in as its
  // top-up, so only cash fees count here.
  Decimal total() const {
    return rentalDeposits - returnedDeposits + cashFees + depositTopUps + balanceTopUps + retailSales;
  }
};
// The filters of the rental query (empty or unticked: not applied).
struct HireFilter {
  bool returns = false;  // 还书单 instead of 租借单
  QString member;
  std::optional<QDate> from, to;  // inclusive days
  QString areaCode, libNo, operatorName, mode, storeNo, orderNo;
  std::optional<long long> bookId;
  QString busiClass, goodsClass, supplier;
  QString order;  // 开单时间, 单号, 数量, 码洋, 实洋, 折扣, 备注, 操作员
};
// The statement of tab `tab` (0 bills, 1 lines, 2 ranking, 3 classes, 4
// member balances): text with "?" marks and the values to bind.
struct HireStatement {
  QString sql;
  QVariantList params;
};
HireStatement hireListStatement(int tab, const HireFilter& f);

std::optional<DaySettlement> daySettlement(const QDate& day, QSqlDatabase db = zandor::db::main());
// "￥" and the figure in general decimal text.
QString settlementFigure(Decimal d);

}  // namespace zandor::retail
