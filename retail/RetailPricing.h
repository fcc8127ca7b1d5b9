#pragma once
// Prices and discounts of the till: the discount a new line starts with
// (walk-in, member, member-kind rules of the discount policy, per-warehouse
// discounts), the checks on every later discount (operator's lowest retail
// discount, purchase-discount warning), and the rounding of the amounts the
// payment dialog proposes. Plain code over a connection.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::retail {

// A member's discount rules for one book, as one row (RetailPricing::
// memberRulesSql): the member's own discount (cardcost) and, of the
// member's kind, the first general rule and the first rule of the book's
// class (their two columns; `*Found` null when there is none).
struct MemberRules {
  QVariant cardcost;
  QVariant generalRetail, generalMember, generalFound;
  QVariant classRetail, classMember, classFound;
  // from a row holding the columns memberRulesSql gives
  static MemberRules from(const std::function<QVariant(const QString& field)>& field);
};

// What the till knows of the book being added (a row of the book lookup).
struct RetailBook {
  long long bookId = 0;
  QVariant sellPrice;    // BAS_BOOKINFO.SELL_PRICE: retail discount, factor or percentage
  QVariant retailPrice;  // BAS_BOOKINFO.RETAIL_PRICE: member discount, factor or percentage
  // the rules of member `rulesMember`, when read with the book
  std::optional<MemberRules> memberRules;
  QString rulesMember;
};

struct RetailPricingSettings {
  bool useLocalDiscount = false;   // vavidiz.ini uselocaldiscount = "1"
  bool operatorMinimumOn = false;  // SYS_CONFIG op_discount = "1"
  bool lowCost = false;            // vavidiz.ini lowcost = "1"
  int libNo = 1;                   // warehouse of the per-warehouse discounts
  QString operatorId;
};

// A book column that holds a factor (10 or less) or a percentage (above 10);
// empty or 0 gives 1.
Decimal bookDiscountColumn(const QVariant& v);

// Discounts typed at the till (grid, unified box, "*" entry): the rule of
// every discount typed in this system, above 10 a percentage (85 → 0.85),
// 10 or less a factor (9.5 stays 9.5). Refused (nullopt) when not a number,
// negative or above 1000 %; tillDiscountRefusal() says so.
std::optional<Decimal> parseTillDiscount(const QString& text);
QString tillDiscountRefusal();

class RetailPricing {
 public:
  explicit RetailPricing(RetailPricingSettings s, QSqlDatabase db = zandor::db::main())
      : s_(std::move(s)), db_(std::move(db)) {}

  const RetailPricingSettings& settings() const { return s_; }

  Decimal RetailDiscount(const RetailBook& b) const;
  Decimal BookMemberDiscount(const RetailBook& b) const;
  // The member's own discount, else the member-kind rules (rows taken in
  // the order they were made), else the book's member discount.
  Decimal MemberDiscountRule(const QString& memberId, const RetailBook& b) const;
  // The rules of member `memberId` for the book `bookIdExpr` ("?" binds
  // `bookId`) as a statement of one row (cardcost, g_retail, g_mem, g_found,
  // c_retail, c_mem, c_found); its values are appended to `params`.
  static QString memberRulesSql(const QString& memberId, const QString& bookIdExpr, const QVariant& bookId,
                                QVariantList& params);
  // The discount of a member's new line: the rule, where 1 or nothing
  // (0 or below) gives 1; the per-warehouse member discount wins when set.
  Decimal MemberLineDiscount(const QString& memberId, const RetailBook& b) const;
  // A new line's discount: the unified discount, the member's, or the walk-in one.
  Decimal NewLineDiscount(const RetailBook& b, const QString& memberId, const std::optional<Decimal>& unified) const;

  // The operator's lowest retail discount (0: none).
  Decimal OperatorMinimum() const;
  // Empty when the discount may be given; else the refusal text (the line's
  // discount then becomes 1).
  QString CheckOperatorMinimum(const Decimal& d) const;
  // The warning when the discount lies below the book's purchase discount
  // (only with lowcost); empty otherwise. Never refuses.
  QString PurchaseDiscountWarning(long long bookId, const Decimal& d) const;
  // The book's purchase discount the warning compares with, as a select
  // item over the book id `bookIdExpr` (null without a stock row).
  static QString purchaseDiscountSql(const QString& bookIdExpr);
  // Whether `d` lies below that purchase discount (never below none).
  static bool belowPurchaseDiscount(const Decimal& d, const QVariant& purchaseDiscount);

 private:
  Decimal stockDiscount(const char* column, const RetailBook& b) const;
  RetailPricingSettings s_;
  QSqlDatabase db_;
};

// The amounts the payment dialog starts with.
struct PaymentPreset {
  Decimal due;
  Decimal received;
};
enum class TillRounding { None, WholeYuan, HalfYuan };
PaymentPreset presetPayment(const Decimal& total, TillRounding r);

}  // namespace zandor::retail
