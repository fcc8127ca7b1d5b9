/*
 * Works out the discount a till line starts with, checks later discounts against the operator's
 * minimum and the purchase discount, and proposes the amounts to pay. A starting discount is
 * looked for in a fixed order: unified, then member, then walk-in. The member path reads its
 * policy rules as one row, carried by the book or fetched here, and subtracts a rule from a base
 * discount. A failed read counts as no value, so pricing falls back to the next source.
 */
#include "retail/RetailPricing.h"

#include "documents/BillPricing.h"
#include "foundation/Query.h"

namespace zandor::retail {

Decimal bookDiscountColumn(const QVariant& v) {
  if (v.isNull()) return Decimal(1);
  const Decimal d = Decimal::fromVariant(v);
  if (d.isZero()) return Decimal(1);
  if (d > Decimal(10)) return d * Decimal::fromString(QStringLiteral("0.01"));
  return d;
}

std::optional<Decimal> parseTillDiscount(const QString& text) {
  bool ok = false;
  const Decimal d = Decimal::fromString(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  // the bills' rule, so a discount means the same wherever it is typed
  const documents::DiscountInput r = documents::normalizeDiscount(d);
  if (!r.ok) return std::nullopt;
  return r.value;
}

QString tillDiscountRefusal() { return QString::fromUtf8(documents::kDiscountRangeMsg); }

// Takes the lowest non-zero value among the book's stock rows in the till's warehouse: rows of 0,
// 0.9 and 0.85 give 0.85. Zero rows are filtered out because min would otherwise pick them. A
// result of 0 tells the callers to keep the discount they have.
Decimal RetailPricing::stockDiscount(const char* column, const RetailBook& b) const {
  TbtAdoQuery q(db_);
  // column comes from the two fixed names below
  if (q.OpenSQL(QStringLiteral("select min(%1) from inv_libup where book_id = ? and lib_no = ? and %1 <> 0")
                    .arg(QString::fromLatin1(column)),
                {b.bookId, s_.libNo}) &&
      !q.eof() && !q.value(0).isNull())
    return Decimal::fromVariant(q.value(0));
  return Decimal(0);
}

Decimal RetailPricing::RetailDiscount(const RetailBook& b) const {
  Decimal d = bookDiscountColumn(b.sellPrice);
  if (s_.useLocalDiscount) {
    const Decimal local = stockDiscount("ffloat2", b);
    // The warehouse figure replaces the book's and is not multiplied with it: 0.9 on the book and
    // 0.8 in stock give 0.8.
    if (!local.isZero()) d = local;
  }
  return d;
}

Decimal RetailPricing::BookMemberDiscount(const RetailBook& b) const {
  Decimal d = bookDiscountColumn(b.retailPrice);
  if (s_.useLocalDiscount) {
    const Decimal local = stockDiscount("ffloat3", b);
    if (!local.isZero()) d = local;
  }
  return d;
}

MemberRules MemberRules::from(const std::function<QVariant(const QString& field)>& field) {
  MemberRules r;
  r.cardcost = field(QStringLiteral("cardcost"));
  r.generalRetail = field(QStringLiteral("g_retail"));
  r.generalMember = field(QStringLiteral("g_mem"));
  r.generalFound = field(QStringLiteral("g_found"));
  r.classRetail = field(QStringLiteral("c_retail"));
  r.classMember = field(QStringLiteral("c_mem"));
  r.classFound = field(QStringLiteral("c_found"));
  return r;
}

// Values are appended in the order their question marks stand in the text, so a placeholder added
// there needs its value at the same place here. For a column expression nothing is bound and the
// expression itself goes into the text.
QString RetailPricing::memberRulesSql(const QString& memberId, const QString& bookIdExpr, const QVariant& bookId,
                                      QVariantList& params) {
  // the member's kind is "1不区分" without a member row or kind
  params << memberId << QStringLiteral("1不区分");
  if (bookIdExpr == QStringLiteral("?")) params << bookId;
  // The select starts from a one-row subquery and left joins the member and the rules, so an
  // unknown member still gets a row, with the rules of the default kind. The constant found tells
  // a missing rule from one whose two discounts are null.
  return QStringLiteral(
             "select m.cardcost, g.lessretaildiscount as g_retail, g.lessmemdiscount as g_mem, g.found as g_found, "
             "c.lessretaildiscount as c_retail, c.lessmemdiscount as c_mem, c.found as c_found "
             "from (select cast(? as varchar) as member_id) x left join bas_member m on m.member_id = x.member_id "
             "cross join lateral (select coalesce(m.memberkind, cast(? as varchar)) as kind) k "
             "left join lateral (select lessretaildiscount, lessmemdiscount, 1 as found from sys_discount "
             "where ctype = '1' and memberclass = k.kind order by self_addid limit 1) g on true "
             "left join lateral (select d.lessretaildiscount, d.lessmemdiscount, 1 as found from bas_bookinfo bk "
             "join sys_discount d on d.ctype = '1' and d.memberclass = k.kind and d.class = bk.busi_class "
             "where bk.book_id = ") +
         bookIdExpr + QStringLiteral(" and bk.busi_class <> '' order by d.self_addid limit 1) c on true");
}

Decimal RetailPricing::MemberDiscountRule(const QString& memberId, const RetailBook& b) const {
  // In one statement, unless read with the book: the member's own discount
  // and kind, the first rule of that kind by the order the rows were made,
  // and the first rule of that kind for the book's class. A failed read
  // counts as no member row and no rule.
  MemberRules m;
  // Rules read along with the book count only for the member they were read for; for another
  // member they are fetched again.
  if (b.memberRules && b.rulesMember == memberId) {
    m = *b.memberRules;
  } else {
    QVariantList params;
    const QString sql = memberRulesSql(memberId, QStringLiteral("?"), b.bookId, params);
    TbtAdoQuery q(db_);
    if (q.OpenSQL(sql, params) && !q.eof()) m = MemberRules::from([&q](const QString& f) { return q.value(f); });
  }
  // 1 is the column's "no discount of its own"
  if (!m.cardcost.isNull() && Decimal::fromVariant(m.cardcost) != Decimal(1)) return Decimal::fromVariant(m.cardcost);
  const Decimal r9 = RetailDiscount(b);
  const Decimal r11 = BookMemberDiscount(b);
  // A class rule alone has no effect: unless the kind has a general rule with a value, the book's
  // member discount stands.
  if (m.generalFound.isNull()) return r11;
  Decimal e;
  if (!m.generalRetail.isNull())
    e = Decimal::fromVariant(m.generalRetail);
  else if (!m.generalMember.isNull())
    e = Decimal::fromVariant(m.generalMember);
  else
    return r11;

  bool memberRule = false;
  if (!m.classFound.isNull()) {
    if (!m.classRetail.isNull()) e = Decimal::fromVariant(m.classRetail);
    // The class's member value beats its retail value and also switches the base to the member
    // discount. With 0.9 retail, 0.8 member and a class member value of 0.1 the result is 0.7; a
    // class retail value of 0.1 alone gives 0.8.
    if (!m.classMember.isNull()) {
      e = Decimal::fromVariant(m.classMember);
      memberRule = true;
    }
  }
  if (memberRule && !r11.isZero()) return r11 - e;
  return r9 - e;
}

Decimal RetailPricing::MemberLineDiscount(const QString& memberId, const RetailBook& b) const {
  Decimal r = MemberDiscountRule(memberId, b);
  // a rule that takes the discount to nothing or below gives no discount
  if (r == Decimal(1) || r <= Decimal(0)) r = Decimal(1);
  if (s_.useLocalDiscount) {
    // Read again although the rule may have used it as its base, because the stored figure has to
    // win unreduced: with 0.8 in stock and a class member value of 0.1 the rule gives 0.7, yet the
    // line gets 0.8.
    const Decimal local = stockDiscount("ffloat3", b);
    if (!local.isZero()) r = local;
  }
  return r;
}

Decimal RetailPricing::NewLineDiscount(const RetailBook& b, const QString& memberId,
                                       const std::optional<Decimal>& unified) const {
  if (unified) return *unified;
  if (!memberId.trimmed().isEmpty()) return MemberLineDiscount(memberId.trimmed(), b);
  return RetailDiscount(b);
}

Decimal RetailPricing::OperatorMinimum() const {
  TbtAdoQuery q(db_);
  if (q.OpenSQL(QStringLiteral("select retail_discount from pub_operatordiscount where operator_id = ?"),
                {s_.operatorId}) &&
      !q.eof() && !q.value(0).isNull())
    return q.dec(QStringLiteral("retail_discount"));
  return Decimal(0);
}

QString RetailPricing::CheckOperatorMinimum(const Decimal& d) const {
  if (!s_.operatorMinimumOn) return {};
  const Decimal m = OperatorMinimum();
  if (d >= m) return {};
  return QStringLiteral("零售折扣低于你的权限折扣") + m.toString() + QStringLiteral("，请重新输入折扣！");
}

// Takes the first stock row by warehouse and store number, whatever the till's warehouse is. If
// that row holds no discount the result is null and no warning follows.
QString RetailPricing::purchaseDiscountSql(const QString& bookIdExpr) {
  return QStringLiteral("(select p.discount from inv_libup p where p.book_id = ") + bookIdExpr +
         QStringLiteral(" order by p.lib_no, p.store_no limit 1)");
}

bool RetailPricing::belowPurchaseDiscount(const Decimal& d, const QVariant& purchaseDiscount) {
  return !purchaseDiscount.isNull() && d < Decimal::fromVariant(purchaseDiscount);
}

QString RetailPricing::PurchaseDiscountWarning(long long bookId, const Decimal& d) const {
  if (!s_.lowCost) return {};
  TbtAdoQuery q(db_);
  if (q.OpenSQL(QStringLiteral("select ") + purchaseDiscountSql(QStringLiteral("?")), {bookId}) && !q.eof() &&
      belowPurchaseDiscount(d, q.value(0)))
    return QStringLiteral("折扣低于进货折扣,请留意历史查询!");
  return {};
}

PaymentPreset presetPayment(const Decimal& total, TillRounding r) {
  PaymentPreset p;
  switch (r) {
    case TillRounding::WholeYuan:
      p.due = p.received = total.rounded(0);
      break;
    case TillRounding::HalfYuan: {
      // by the first decimal: 0-2 down, 3-6 to .5, 7-9 up
      const Decimal a = total.abs();
      // Working on the absolute value makes refunds mirror sales. Digits after the first decimal
      // are cut, not rounded: 12.69 has tenth 6 and gives 12.5, 12.7 gives 13 and -12.7 gives -13.
      const Decimal whole = a.truncated(0);
      const int tenth = static_cast<int>(((a - whole) * Decimal(10)).toLongLong());
      Decimal v = whole;
      if (tenth >= 7) v = whole + Decimal(1);
      else if (tenth >= 3) v = whole + Decimal::fromString(QStringLiteral("0.5"));
      p.due = p.received = total.isNegative() ? -v : v;
      break;
    }
    case TillRounding::None:
      p.due = total;
      // Due keeps the exact total while received is proposed to one decimal: 12.34 gives 12.34 and
      // 12.3. A sale saved with these amounts books the difference, -0.04, as other_fee.
      p.received = total.rounded(1);
      break;
  }
  return p;
}

}  // namespace zandor::retail
