#pragma once
// The turnover board of the navigation window: list and net amounts of the
// bills of a period, per kind of bill. The period is half-open (from the
// first day 00:00 to before the day after the last), so a bill at midnight
// is counted in exactly one period.
#include <QDate>
#include <QString>
#include <array>
#include <optional>

#include "foundation/Decimal.h"

struct TurnoverBoard {
  // Label1..Label14 in order: wholesale, retail, customer orders, goods
  // receipts, purchase orders, sales returns, returns to suppliers; each as
  // list amount (码洋) then net amount (实洋). Empty when there is no bill
  // (or the table cannot be read).
  std::array<std::optional<Decimal>, 14> sums;

  // `libNo`: count only that warehouse in the sales and receipt tables.
  static TurnoverBoard compute(const QDate& from, const QDate& to, const std::optional<QString>& libNo);
  // "码洋：" / "实洋：" followed by the sum as "%8.2f", or "0".
  QString labelText(int i) const;
};
