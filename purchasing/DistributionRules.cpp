/*
 * Hands received books on to customer orders and serves the lists around that work.
 * distributeReceiptLine moves a quantity from one receipt line to one order line by writing an out
 * bill with a single line, and mergeOutBills gathers lines of several out bills into one. Both
 * lock the rows they depend on, check them and then write in one transaction, reporting success
 * only after the commit. The query builders return SQL text together with its parameters and run
 * nothing themselves; markReceiptLineFinished sets the flag by which the receipt line list hides
 * finished lines.
 */
#include "purchasing/DistributionRules.h"

#include <QSet>

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Decimal.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "purchasing/StockCost.h"

namespace zandor::purchasing {

// Station code "3" gives "CK_3"; an empty code or "0" gives the bare "CK_".
QString distributionNumberTypes(const documents::BillContext& ctx) {
  const QString code = ctx.stationBillCode.trimmed();
  return QStringLiteral("CK_") + (code.isEmpty() || code == QStringLiteral("0") ? QString() : code);
}

namespace {

DistributionResult refused(const QString& message) { return {false, {}, message}; }

// A number source passed in by the caller takes precedence over the data module. An aborted draw
// comes back as an empty string, which distributeReceiptLine turns into a refusal.
QString drawNumber(const BillNumberSource& numbers, const QString& types) {
  const QString table = QStringLiteral("SAL_SELLMASTER");
  if (numbers) return numbers(table, types);
  try {
    return DM().GetNewBillNo(table, types);
  } catch (const ActionAborted&) {
    return {};
  }
}

}  // namespace

DistributionResult distributeReceiptLine(const DistributionRequest& req, const documents::BillContext& ctx,
                                         QSqlDatabase db, BillNumberSource numbers) {
  // Tested before the transaction starts, so a zero or negative quantity takes no lock.
  if (req.qty <= 0) return refused(QStringLiteral("分发数量必须是大于0的整数!"));
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return refused(QStringLiteral("数据回滚！"));
  TbtAdoQuery q(db);

  // The book is locked before either line, as every save locks books first;
  // the two lines are then locked in one order (receipt, order), so two
  // distributions of one line queue instead of deadlocking.
  if (!q.OpenSQL(QStringLiteral("select d.book_id from pur_loaddetail d join pur_loadmaster m on m.order_no = d.order_no "
                                "where d.order_no = ? and d.seq_no = ? and m.ctype = 'L'"),
                 {req.receiptNo, req.receiptSeq}) ||
      q.eof())
    return refused(QStringLiteral("找不到这条进货明细，请重新查询!"));
  // This first read takes no row lock and serves only to learn which book to lock. The quantities
  // are read afresh below, once the book lock is held.
  const qlonglong bookId = q.toLongLong(QStringLiteral("book_id"));
  if (!q.OpenSQL(QStringLiteral("select zandor_lock_books(array[?]::integer[])"), {bookId}))
    return refused(QStringLiteral("数据回滚！"));

  // Only the detail row is locked ("of d"), not the receipt header. The stock comes from the line
  // and falls back to the header's when the line names none.
  if (!q.OpenSQL(QStringLiteral("select d.number, coalesce(d.fint3, 0) as fint3, coalesce(d.lib_no, m.lib_no) as lib_no "
                                "from pur_loaddetail d join pur_loadmaster m on m.order_no = d.order_no "
                                "where d.order_no = ? and d.seq_no = ? and m.ctype = 'L' for update of d"),
                 {req.receiptNo, req.receiptSeq}) ||
      q.eof())
    return refused(QStringLiteral("找不到这条进货明细，请重新查询!"));
  // FINT3 counts what was already distributed from this line: 10 received and 4 distributed leave
  // 6, so a request for 7 is refused.
  const long long left = q.toLongLong(QStringLiteral("number")) - q.toLongLong(QStringLiteral("fint3"));
  const QVariant libNo = q.value(QStringLiteral("lib_no"));
  // The message shows 0 when more was distributed than received, rather than a negative rest.
  if (req.qty > left)
    return refused(QStringLiteral("分发数量%1大于这条进货明细未分发的数量%2，不能分发!")
                       .arg(req.qty)
                       .arg(std::max(left, 0LL)));

  if (!q.OpenSQL(QStringLiteral("select d.self_addid, d.book_id, d.number, d.inqty, d.discount, m.client_id "
                                "from sal_orderdetail d join sal_ordermaster m on m.order_no = d.order_no "
                                "where d.order_no = ? and d.seq_no = ? for update of d"),
                 {req.orderNo, req.orderSeq}) ||
      q.eof())
    return refused(QStringLiteral("找不到这条收订明细，请重新查询!"));
  // The book lock was taken for the receipt's book, so the order line must name that same book
  // before anything is written.
  if (q.toLongLong(QStringLiteral("book_id")) != bookId)
    return refused(QStringLiteral("收订明细与进货明细不是同一种书，不能分发!"));
  // INQTY is what already arrived for the customer: 5 ordered with 2 in leaves 3 to deliver. The
  // request must fit this as well as the rest of the receipt line.
  const long long owed = q.toLongLong(QStringLiteral("number")) - q.toLongLong(QStringLiteral("inqty"));
  if (req.qty > owed)
    return refused(QStringLiteral("分发数量%1大于这条收订明细未到的数量%2，不能分发!").arg(req.qty).arg(std::max(owed, 0LL)));
  const QString client = q.str(QStringLiteral("client_id")).trimmed();
  if (client.isEmpty()) return refused(QStringLiteral("这张收订单没有客户，不能分发!"));
  const qlonglong orderLine = q.toLongLong(QStringLiteral("self_addid"));
  // An order line without a discount is sold at the full price, factor 1.
  const Decimal discount = q.isNull(QStringLiteral("discount")) ? Decimal(1) : q.dec(QStringLiteral("discount"));

  if (!q.OpenSQL(QStringLiteral("select price from bas_bookinfo where book_id = ?"), {bookId}) || q.eof())
    return refused(QStringLiteral("找不到这本书的资料!"));
  // The price comes from the book's own record, not from the receipt or the order line, and it
  // feeds the amounts, the cost and the bill line alike.
  const Decimal price = q.dec(QStringLiteral("price"));

  // Drawn after the checks above, so a request they refuse uses up no bill number.
  const QString billNo = drawNumber(numbers, distributionNumberTypes(ctx));
  if (billNo.isEmpty()) return refused(QStringLiteral("网络繁忙，请稍后再试"));

  // the bill carries its totals, so the customer's account and every list
  // of bills agree with its line
  const Decimal qty = Decimal::fromLongLong(req.qty);
  // The net amount is rounded once, at the end, and not built on the rounded list amount: 3 copies
  // at 12.80 with discount 0.78 give 38.40 list and 29.952, kept as 29.95.
  const Decimal listAmount = (price * qty).rounded(2);
  const Decimal netAmount = (price * qty * discount).rounded(2);
  // Department "0" means none and is stored as null.
  const QVariant storeNo1 = ctx.storeNo1 == QStringLiteral("0") ? QVariant() : QVariant(ctx.storeNo1);
  // The header goes in before its line. With a single line the totals are simply that line's: the
  // quantity as BOOK_SUM and 1 as REC_NUM.
  bool ok = q.RunSQLMsg(
      QStringLiteral("insert into sal_sellmaster (order_no, ctype, client_id, lib_no, order_date, lastuptime, operator, "
                     "mode_id, remark, store_no, store_no1, money_m, money_s, book_sum, rec_num, paid, other_fee) "
                     "values (?, 'O', ?, ?, getdate(), getdate(), ?, '分发', '进货分发。', ?, ?, ?, ?, ?, 1, 0, 0)"),
      {billNo, client, libNo, ctx.operatorName, ctx.storeNo, storeNo1, listAmount.toVariant(), netAmount.toVariant(),
       req.qty});
  // FSTR1 and ORDER_LINE name the order line: the line rules count the
  // delivery on it (OUTQTY), and give it back if the line is ever deleted
  // the line takes stock out as a sales line does and carries its cost the
  // same way, or every margin report counts these copies as free
  const Decimal cost = (qty * price * costDiscounts({bookId}, libNo.toInt(), db).value(bookId)).rounded(4);
  // Skipped when the header insert failed. The cost stored here is for the whole line, not for one
  // copy: 3 copies at 20 with a cost discount of 0.6 cost 36, kept to four decimals. ORDER_LINE
  // takes the order line's SELF_ADDID, FSTR1 the order number.
  ok = ok && q.RunSQLMsg(QStringLiteral("insert into sal_selldetail (order_no, seq_no, fint4, book_id, number, discount, "
                                        "price, cost, lib_no, store_no, fstr1, order_line, order_dated, lastuptime) "
                                        "values (?, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, getdate(), getdate())"),
                         {billNo, bookId, req.qty, discount.toVariant(), price.toVariant(), cost.toVariant(), libNo,
                          ctx.storeNo, req.orderNo, orderLine});
  if (!ok) return refused(QStringLiteral("数据回滚！"));

  // conditional: a line that no longer holds the quantity is not raised
  if (!q.RunSQLMsg(QStringLiteral("update pur_loaddetail set fint3 = coalesce(fint3, 0) + ? "
                                  "where order_no = ? and seq_no = ? and coalesce(fint3, 0) + ? <= number"),
                   {req.qty, req.receiptNo, req.receiptSeq, req.qty}) ||
      q.rowsAffected() != 1) {
    // The update matches no row when the sum would pass the received number, as with 8 distributed
    // of 10 and 3 more asked for. The out bill has already been inserted by then, so the rollback
    // must take it away too.
    tx.rollback();
    return refused(QStringLiteral("这条进货明细已被别人分发，请重新查询!"));
  }
  // The same guard on the order side, found by the line's own key. PURNO is overwritten each time,
  // so it names the latest receipt that supplied the line, not all of them.
  if (!q.RunSQLMsg(QStringLiteral("update sal_orderdetail set inqty = inqty + ?, purno = ? "
                                  "where self_addid = ? and inqty + ? <= number"),
                   {req.qty, req.receiptNo, orderLine, req.qty}) ||
      q.rowsAffected() != 1) {
    // At this point the out bill and the raised FINT3 are both pending, and they are undone
    // together.
    tx.rollback();
    return refused(QStringLiteral("这条收订明细已被别人分发，请重新查询!"));
  }
  // The log entry belongs to the same transaction, so it exists only if the distribution does.
  // Success is returned after the commit and not before.
  if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                  "values ('新增出库单-分发', ?, ?, getdate())"),
                   {billNo, ctx.operatorName}) ||
      !tx.commit())
    return refused(QStringLiteral("数据回滚！"));
  return {true, billNo, QStringLiteral("新增出库单成功!出库单号") + billNo};
}

// Each entry of lines is a bill number with the line's SEQ_NO. The return value is the text for
// the operator in every case, so the caller must look at ok to tell success from refusal; ok may
// be null.
QString mergeOutBills(const QString& target, const QList<QPair<QString, int>>& lines, const QString& operatorName,
                      bool* ok, QSqlDatabase db) {
  // Cleared first, so each early return below reports failure without touching it again.
  if (ok) *ok = false;
  if (lines.isEmpty()) return QStringLiteral("请选择要合并的出库单明细!");
  zandor::db::Transaction tx(db);
  if (!tx.isActive()) return QStringLiteral("数据回滚！");
  TbtAdoQuery q(db);

  // The target is in the list even when no chosen line belongs to it, so it is locked and checked
  // like the sources.
  QStringList bills{target};
  for (const auto& l : lines)
    if (!bills.contains(l.first)) bills.append(l.first);
  // locked in key order, then checked: nothing moves unless all may
  QStringList sorted = bills;
  // Two merges that share bills take their locks in the same order and wait for each other instead
  // of deadlocking.
  sorted.sort();
  QString targetClient;
  QHash<QString, QString> clients;
  for (const QString& no : sorted) {
    // A bill that does not exist and a bill of another type get the same refusal. The header stays
    // locked until the transaction ends, so its paid and audit state cannot change after the
    // check.
    if (!q.OpenSQL(QStringLiteral("select ctype, client_id, paid, faudit_flag from sal_sellmaster where order_no = ? "
                                  "for update"),
                   {no}) ||
        q.eof() || q.str(QStringLiteral("ctype")) != QStringLiteral("O"))
      return QStringLiteral("单据") + no + QStringLiteral("不是出库单，不能合并!");
    if (!q.dec(QStringLiteral("paid")).isZero()) return QStringLiteral("出库单") + no + QStringLiteral("已结算，不能合并!");
    if (q.toInt(QStringLiteral("faudit_flag")) > 0)
      return QStringLiteral("出库单") + no + QStringLiteral("已审核，不能合并!");
    clients.insert(no, q.str(QStringLiteral("client_id")).trimmed());
  }
  targetClient = clients.value(target);
  // Compared only after every header is locked and read, since the sorted order may put the target
  // anywhere.
  for (const QString& no : bills)
    if (clients.value(no) != targetClient) return QStringLiteral("有不相同的客户名称，此过程退出！");

  // New lines are numbered above both the key and the display number: with SEQ_NO up to 5 and
  // FINT4 up to 7 the first moved line becomes 8, so it clashes with neither. An empty target
  // starts at 1.
  if (!q.OpenSQL(QStringLiteral("select coalesce(greatest(max(seq_no), max(fint4)), 0) as m from sal_selldetail where order_no = ?"), {target}) ||
      q.eof())
    return QStringLiteral("数据回滚！");
  int next = q.toInt(QStringLiteral("m"));
  QSet<QString> sources;
  for (const auto& [bill, seq] : lines) {
    // Lines already on the target stay as they are and use no number.
    if (bill == target) continue;
    ++next;
    // The line is moved, not copied, so it keeps its other columns. A pair listed twice fails the
    // second time, because the line no longer stands under its old number, and the whole merge is
    // refused.
    if (!q.RunSQLMsg(QStringLiteral("update sal_selldetail set order_no = ?, seq_no = ?, fint4 = ? "
                                    "where order_no = ? and seq_no = ?"),
                     {target, next, next, bill, seq}) ||
        q.rowsAffected() != 1)
      return QStringLiteral("出库单明细已被别人修改，请重新查询!");
    // Logged under the source bill's number, once for each line moved, so the trace remains even
    // if that bill is deleted below.
    if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                    "values ('出库单已合并', ?, ?, getdate())"),
                     {bill, operatorName}))
      return QStringLiteral("数据回滚！");
    // A set, so a bill that gave several lines is recounted once.
    sources.insert(bill);
  }
  // totals follow the lines; the header rules move the customer's account
  // by the differences, which add up to nothing for one customer
  const QString recount = QStringLiteral(
      "update sal_sellmaster m set money_m = t.mm, money_s = t.ms, book_sum = t.qty, rec_num = t.n "
      "from (select coalesce(sum(round(price * number, 2)), 0) as mm, "
      "coalesce(sum(round(price * number * discount, 2)), 0) as ms, coalesce(sum(number), 0) as qty, count(*) as n "
      "from sal_selldetail where order_no = ?) t where m.order_no = ?");
  // Amounts are rounded line by line before they are summed, so three lines of 29.952 total 89.85
  // and not 89.86. Each bill is recounted before the delete, so an emptied source has its totals
  // brought to zero first. A source that still has lines keeps its header.
  for (const QString& no : QStringList{target} + QStringList(sources.begin(), sources.end())) {
    if (!q.RunSQLMsg(recount, {no, no})) return QStringLiteral("数据回滚！");
    if (no != target &&
        !q.RunSQLMsg(QStringLiteral("delete from sal_sellmaster where order_no = ? "
                                    "and not exists (select 1 from sal_selldetail d where d.order_no = ?)"),
                     {no, no}))
      return QStringLiteral("数据回滚！");
  }
  if (!tx.commit()) return QStringLiteral("数据回滚！");
  if (ok) *ok = true;
  return QStringLiteral("合并完成!");
}

namespace {

// The conditions both lists share; the remark is the header's on the bill
// list and the line's on the line list.
void addCommon(const DistributionFilter& f, bool lines, QString& where, QVariantList& params) {
  // Appends a condition and its value together, so the placeholders and the parameters stay in the
  // same order. Each condition starts with " and", so the text must follow an existing where
  // clause.
  auto add = [&](const QString& cond, const QVariant& v) {
    where += cond;
    params << v;
  };
  if (!f.party.trimmed().isEmpty()) add(QStringLiteral(" and client_id = ?"), f.party.trimmed());
  if (f.from) add(QStringLiteral(" and order_date >= ?"), QDateTime(*f.from, QTime(0, 0)));
  // The end date is included in full: 31 March becomes "before 1 April 00:00", which also catches
  // bills entered late that day.
  if (f.to) add(QStringLiteral(" and order_date < ?"), QDateTime(f.to->addDays(1), QTime(0, 0)));
  // The stock filter applies to receipts only. Text that is no number is compared as -1 instead of
  // dropping the condition, which would list every stock.
  if (!f.outBills && !f.lib.trimmed().isEmpty()) {
    bool ok = false;
    const int lib = f.lib.trimmed().toInt(&ok);
    add(QStringLiteral(" and lib_no = ?"), ok ? lib : -1);
  }
  if (!f.operatorName.trimmed().isEmpty()) add(QStringLiteral(" and operator = ?"), f.operatorName.trimmed());
  if (!f.remark.trimmed().isEmpty())
    add(lines ? QStringLiteral(" and dremark like ?") : QStringLiteral(" and remark like ?"),
        zandor::likeContains(f.remark.trimmed()));
  if (!f.mode.trimmed().isEmpty()) add(QStringLiteral(" and mode_id = ?"), f.mode.trimmed());
  if (!f.orderNo.trimmed().isEmpty()) add(QStringLiteral(" and order_no like ?"), zandor::likeContains(f.orderNo.trimmed()));
}

}  // namespace

// Builds one select for either kind of bill; both views give the same columns, so the caller reads
// the result the same way. Filter values travel as parameters, and only fixed text is joined into
// the SQL.
std::optional<DistributionQuery> distributionBillQuery(const DistributionFilter& f) {
  DistributionQuery q;
  QString where;
  addCommon(f, false, where, q.params);
  if (!f.respNo.trimmed().isEmpty()) {
    where += QStringLiteral(" and resp_no like ?");
    q.params << zandor::likeContains(f.respNo.trimmed());
  }
  if (!f.accountNo.trimmed().isEmpty()) {
    where += QStringLiteral(" and accountno like ?");
    q.params << zandor::likeContains(f.accountNo.trimmed());
  }
  // The position in this list is the meaning of f.order, so an entry must not be removed or moved
  // even where it repeats another.
  static const QStringList sorts{QStringLiteral(" order by order_date"), QStringLiteral(" order by order_no"),
                                 QStringLiteral(" order by book_sum desc"), QStringLiteral(" order by money_m desc"),
                                 QStringLiteral(" order by money_s desc"), QStringLiteral(" order by order_date"),
                                 QStringLiteral(" order by remark desc"), QStringLiteral(" order by operator"),
                                 QStringLiteral(" order by client_id"), QStringLiteral(" order by name")};
  // An order outside the list falls back to the date. ORDER_NO is added behind the sort below, so
  // bills with equal keys keep a fixed sequence.
  const QString sort = f.order >= 0 && f.order < sorts.size() ? sorts.at(f.order) : QStringLiteral(" order by order_date");
  q.sql = QStringLiteral("select order_date, order_no, client_id, name, book_sum, rec_num, money_m, money_s, remark, "
                         "operator, lib_no, mode_id, resp_no, accountno from ") +
          (f.outBills ? QStringLiteral("vwsal_sellmaster where ctype = 'O'") : QStringLiteral("vwpur_loadmaster where ctype = 'L'")) +
          where + sort + QStringLiteral(", order_no");
  return q;
}

// Both sources are wrapped as a subquery v with the same column names, so the shared conditions
// can name columns without a table prefix and work for receipts and out bills alike.
std::optional<DistributionQuery> distributionLineQuery(const DistributionFilter& f) {
  DistributionQuery q;
  QString where;
  addCommon(f, true, where, q.params);
  // The book id counts only while both the ISBN and the name are filled in. With one of them empty
  // the id is ignored and the remaining text searches: the ISBN exactly but without regard to
  // case, the name by any part.
  if (f.bookId > 0 && !f.isbn.trimmed().isEmpty() && !f.bookName.trimmed().isEmpty()) {
    where += QStringLiteral(" and book_id = ?");
    q.params << f.bookId;
  } else if (!f.isbn.trimmed().isEmpty()) {
    where += QStringLiteral(" and upper(isbn) = ?");
    q.params << f.isbn.trimmed().toUpper();
  } else if (!f.bookName.trimmed().isEmpty()) {
    where += QStringLiteral(" and book_name like ?");
    q.params << zandor::likeContains(f.bookName.trimmed());
  }
  // Hides the receipt lines that markReceiptLineFinished has flagged, unless the finished ones are
  // asked for.
  if (!f.outBills && !f.showFinished) where += QStringLiteral(" and fint2 = 0");
  // The positions run parallel to those of the bill list. Where that one sorts by amounts or
  // remark, this one has no such sort and uses the date or the discount, so both accept the same
  // f.order.
  static const QStringList sorts{QStringLiteral(" order by order_date"), QStringLiteral(" order by order_no"),
                                 QStringLiteral(" order by number desc"), QStringLiteral(" order by order_date"),
                                 QStringLiteral(" order by order_date"), QStringLiteral(" order by discount"),
                                 QStringLiteral(" order by order_date"), QStringLiteral(" order by order_date"),
                                 QStringLiteral(" order by client_id"), QStringLiteral(" order by name")};
  const QString sort = f.order >= 0 && f.order < sorts.size() ? sorts.at(f.order) : QStringLiteral(" order by order_date");
  // line_seq is the line's own key (SEQ_NO, which a modify keeps); the out
  // bills' view shows the display number FINT4 as its seq_no, which a modify
  // renumbers, so an action on a listed line names it by line_seq
  q.sql = QStringLiteral("select order_date, order_no, client_id, name, isbn, book_name, book_id, publish, price, seq_no, "
                         "number, discount, dremark, fint3, fint2, line_seq from ") +
          (f.outBills ? QStringLiteral("(select m.order_date, m.order_no, m.client_id, c.name, b.isbn, b.book_name, "
                                       "d.book_id, b.publish, b.price, d.fint4 as seq_no, d.number, d.discount, "
                                       "d.dremark, d.fint3, d.fint2, d.lib_no, m.operator, m.mode_id, m.remark, "
                                       "m.ctype, d.seq_no as line_seq from sal_selldetail d "
                                       "join sal_sellmaster m on m.order_no = d.order_no "
                                       "left join bas_bookinfo b on b.book_id = d.book_id "
                                       "left join bas_client c on c.client_no = m.client_id) v where ctype = 'O'")
                      : QStringLiteral("(select *, seq_no as line_seq from vwpur_loaddetaild_ff) v where ctype = 'L'")) +
          where + sort + QStringLiteral(", order_no, seq_no");
  return q;
}

// Lists the order lines for one book, with the quantity still to come as NOTARRIVED: 10 ordered
// and 4 in gives 6. Unless all is set, lines that have fully arrived are left out.
DistributionQuery openOrderLinesQuery(qlonglong bookId, bool all) {
  return {QStringLiteral("select order_no, discount, number, number - inqty as notarrived, name, inqty, seq_no, "
                         "client_id, price, remark, dremark, book_id from vwsal_orderdetaild_pur where book_id = ?") +
              (all ? QString() : QStringLiteral(" and number > inqty")) + QStringLiteral(" order by order_no, seq_no"),
          {bookId}};
}

// Opens no transaction of its own. The join to the header keeps it to receipts of type 'L', and
// the result is false when no such line exists. PostgreSQL counts matched rows, so flagging a
// finished line again still succeeds.
bool markReceiptLineFinished(const QString& receiptNo, int seqNo, QSqlDatabase db) {
  TbtAdoQuery q(db);
  return q.RunSQLMsg(QStringLiteral("update pur_loaddetail d set fint2 = 1 from pur_loadmaster m "
                                    "where m.order_no = d.order_no and m.ctype = 'L' and d.order_no = ? and d.seq_no = ?"),
                     {receiptNo, seqNo}) &&
         q.rowsAffected() == 1;
}

}  // namespace zandor::purchasing
