#include "retail/RetailSaver.h"

#include <algorithm>

#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/RuleRefusal.h"
#include "retail/AddMoney.h"

namespace zandor::retail {

namespace {
const QString kRollback = QStringLiteral("数据回滚！");
const QString kDefaultMode = QStringLiteral("POS零售");
}  // namespace

QString tillNotReady(const RetailSaveContext& ctx) {
  if (!ctx.settingsRead)
    return QStringLiteral("本机的收银设置未读入(统一折扣设置不是数字),收银员、收银台和仓号都未读入,不能收银:"
                          "请关闭收银窗口后重新打开!");
  const QString code = ctx.posNo.trimmed();
  // "error" is what the workstation file gives for a missing key
  if (code.isEmpty() || code == QStringLiteral("error"))
    return QStringLiteral("本机未设置POS机代码:请在系统设置的“1.零售参数”页设置“本POS机代码”后再收银!");
  return {};
}

Decimal balanceShortfall(const Decimal& balance, const Decimal& amount) {
  if (amount <= Decimal(0) || balance >= amount) return Decimal(0);
  return amount - balance;
}

RetailSaver::RetailSaver(QSqlDatabase db) : db_(std::move(db)) {
  drawNumber = [](const QString& table, const QString& types) { return DM().GetNewBillNo(table, types); };
}

bool RetailSaver::holdsRight(const QString& operatorId, const QString& code) const {
  // asked on the save's connection, so a till saving from another thread
  // reads the rights rows of its own clerk
  TbtAdoQuery q(db_);
  return q.OpenSQL(QStringLiteral("select 1 from sys_operatordetail where operator_id = ? and yourright = ? and "
                                  "cflag = 'Y'"),
                   {operatorId, code}) &&
         !q.eof();
}

RetailSaveResult RetailSaver::fail(const QString& message, bool show) {
  RetailSaveResult r;
  r.message = message;
  // an attempt that lost a deadlock is retried; save() speaks if it gives up
  if (show && showMessages && !message.isEmpty() && !zandor::db::lostDeadlock(db_)) ShowError(message);
  return r;
}

RetailSaveResult RetailSaver::save(const RetailSale& sale, const RetailPayment& pay, const RetailSaveContext& ctx) {
  RetailSaveResult r;
  zandor::db::retryOnDeadlock(
      db_, QStringLiteral("retail save"),
      [&] {
        r = saveOnce(sale, pay, ctx);
        return r.ok;
      },
      [&] {
        r = fail(kRollback, false);
        if (showMessages) ShowError(kRollback);
      });
  return r;
}

RetailSaveResult RetailSaver::saveOnce(const RetailSale& sale, const RetailPayment& pay, const RetailSaveContext& ctx) {
  if (const QString why = tillNotReady(ctx); !why.isEmpty()) return fail(why);
  if (sale.lines.isEmpty() || sale.lines.last().bookId == 0) return fail(QStringLiteral("没有明细不能保存!"));
  for (const auto& l : sale.lines)
    if (l.bookId == 0) return fail(QStringLiteral("记录不能为空,请删除空明细后再收银!"));
  if ((sale.hasReturns() || ctx.paysAllFromBalance) && !holdsRight(ctx.operatorId, QStringLiteral("SAL_RETAIL_MODI")))
    return fail(sale.hasReturns() ? QStringLiteral("对不起,数据输入负数必须要有零售冲单权限才行!")
                                  : QStringLiteral("对不起，您没有这个权限！"));

  const QString member = sale.memberId.trimmed();
  const bool balance = pay.useBalance && !member.isEmpty();
  TbtAdoQuery q(db_);
  if (balance) {
    if (!checkMemberPassword(member, pay.memberPassword, db_, showMessages))
      return fail(QStringLiteral("会员密码不对,请重新输入密码！"));
  }

  const Decimal due = pay.due.rounded(2);
  const Decimal received = pay.received.rounded(2);
  const Decimal otherFee = received - due;
  RetailSaveResult r;

  zandor::db::Transaction tx(db_);
  if (!tx.isActive()) return fail(kRollback);

  if (balance) {
    // The lock holds until the commit: a second till waits here and then
    // sees this sale's deduction.
    if (!q.OpenSQL(QStringLiteral("select memberkeepmoney from bas_member where member_id = ? for update"), {member}) ||
        q.eof())
      return fail(kRollback);
    r.memberBalance = q.dec(QStringLiteral("memberkeepmoney"));
    if (balanceShortfall(r.memberBalance, received) != pay.agreedShortfall) {
      RetailSaveResult f = fail(QStringLiteral("会员余额已变动(现有余额%1元),请重新收款！").arg(r.memberBalance.toString(2)));
      f.memberBalance = r.memberBalance;
      return f;
    }
  }

  const QString billNo = drawNumber(QStringLiteral("SAL_SELLMASTER"), QStringLiteral("L") + ctx.posNo);
  if (billNo.isEmpty()) return fail(kRollback);

  bool ok = q.RunSQL(
      QStringLiteral("insert into sal_sellmaster (order_no, money_m, money_s, book_sum, rec_num, pos_pay, pos_change, "
                     "order_date, other_fee, member_id, client_id, store_no, operator, mode_id, lib_no, ctype, remark) "
                     "values (?, ?, ?, ?, ?, ?, ?, getdate(), ?, ?, '1', ?, ?, ?, ?, 'T', ?)"),
      {billNo, sale.sumM().rounded(2).toVariant(), due.toVariant(), sale.bookSum(), sale.recNum(),
       pay.tendered.toVariant(), pay.change.toVariant(), otherFee.toVariant(),
       member.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(member), ctx.storeNo, ctx.operatorName,
       pay.modeId.trimmed().isEmpty() ? kDefaultMode : pay.modeId.trimmed(), ctx.libNo,
       sale.remark.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(sale.remark)});

  // Lines go to the database in book order, so two tills selling the same
  // books lock the stock rows in the same order and cannot deadlock; each
  // keeps its place in the sale as its SEQ_NO.
  QList<int> order;
  for (int i = 0; i < sale.lines.size(); ++i) order << i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return sale.lines.at(a).bookId < sale.lines.at(b).bookId; });
  for (const int seq : order) {
    const RetailLine& l = sale.lines.at(seq);
    if (!ok) break;
    // The line's cost: its purchase discount in the till's warehouse, else
    // in warehouse 1, else 0.65.
    Decimal purchase = Decimal::fromString(QStringLiteral("0.65"));
    TbtAdoQuery c(db_);
    if (c.OpenSQL(QStringLiteral("select coalesce((select discount from inv_libup where book_id = ? and lib_no = ? "
                                 "and discount is not null order by store_no limit 1), (select discount from "
                                 "inv_libup where book_id = ? and lib_no = 1 and discount is not null order by "
                                 "store_no limit 1))"),
                  {l.bookId, ctx.libNo, l.bookId}) &&
        !c.eof() && !c.value(0).isNull())
      purchase = Decimal::fromVariant(c.value(0));
    const Decimal cost = l.price * Decimal(l.number) * purchase;
    ok = q.RunSQL(QStringLiteral("insert into sal_selldetail (order_no, seq_no, fint4, book_id, number, price, "
                                 "discount, cost, order_dated, lib_position, lib_no, isbn, publish, book_name, author, "
                                 "store_no) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {billNo, seq + 1, seq + 1, l.bookId, l.number, l.price.toVariant(), l.discount.toVariant(),
                   cost.rounded(4).toVariant(), l.orderDated, l.libPosition, l.libNo, l.isbn, l.publish, l.bookName,
                   l.author, ctx.storeNo});
  }
  ok = ok && q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                     "values ('新增零售单', ?, ?, getdate())"),
                      {billNo, ctx.operatorName});

  if (ok && balance) {
    // Each row names its sale (FSTR1): its own number comes from another
    // counter, so only this tells 较验 that the deduction has its bill.
    auto addMoney = [&](const Decimal& amount) {
      const QString no = drawNumber(QStringLiteral("AddMoney"), QStringLiteral("L") + ctx.posNo);
      return !no.isEmpty() &&
             q.RunSQL(QStringLiteral("insert into sal_addmoney (order_no, member_id, order_date, remark, operator, "
                                     "store_no, money_keep, fstr1) values (?, ?, getdate(), '零售减余额', ?, ?, ?, ?)"),
                      {no, member, ctx.operatorName, ctx.storeNo, amount.toVariant(), billNo});
    };
    if (!pay.agreedShortfall.isZero()) ok = addMoney(pay.agreedShortfall);
    r.deducted = -received;
    ok = ok && addMoney(r.deducted);
  }

  if (!ok || !tx.commit()) {
    // a refusal of a database rule (a book or member gone meanwhile) is
    // said in the rule's words: the clerk can act on it
    const QString refusal = zandor::db::ruleRefusal(q.query().lastError());
    tx.rollback();
    return fail(refusal.isEmpty() ? kRollback : refusal);
  }
  r.ok = true;
  r.billNo = billNo;
  return r;
}

}  // namespace zandor::retail
