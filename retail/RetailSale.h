#pragma once
// The sale the till rings up: lines in memory until the payment dialog saves
// them. Line amounts and sums are not rounded.
#include <QDateTime>
#include <QList>
#include <QString>

#include "foundation/Decimal.h"

namespace zandor::retail {

struct RetailLine {
  long long bookId = 0;
  QString isbn, publish, bookName, author, libPosition;
  Decimal price;
  int number = 1;
  Decimal discount = Decimal(1);
  int libNo = 1;
  QDateTime orderDated = QDateTime::currentDateTime();

  Decimal moneyM() const { return Decimal(number) * price; }
  Decimal moneyS() const { return Decimal(number) * price * discount; }
  Decimal moneyDisc() const { return price * discount; }
};

struct RetailSale {
  QList<RetailLine> lines;
  QString memberId;
  QString remark;

  Decimal sumM() const {
    Decimal s;
    for (const auto& l : lines) s += l.moneyM();
    return s;
  }
  Decimal sumS() const {
    Decimal s;
    for (const auto& l : lines) s += l.moneyS();
    return s;
  }
  int bookSum() const {
    int n = 0;
    for (const auto& l : lines) n += l.number;
    return n;
  }
  int recNum() const {
    int n = 0;
    for (const auto& l : lines) n += l.bookId != 0 ? 1 : 0;
    return n;
  }
  bool hasReturns() const {
    for (const auto& l : lines)
      if (l.number < 0) return true;
    return false;
  }
};

}  // namespace zandor::retail
