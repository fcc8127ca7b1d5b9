#pragma once
// The bill finder's rules: the twelve kinds it searches, and the statements
// of its two pages (bills, lines) built from the conditions with every value
// bound.
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "documents/PubOrderSel.h"

namespace zandor::documents {

enum class FindParty { Unchanged, Supplier, Client, Member };

struct FindBillKind {
  QString item;
  QString headerSource;  // "(select …) h" with the party's name, area and class
  QString lineSource;
  QString condition;     // the kind's condition on both sources
  QString right;         // empty: none
  FindParty party = FindParty::Unchanged;
  QString windowClass;   // empty: not opened (retail)
  QString negativeWindowClass;  // kinds 8, 9: by the sign of the quantity
  bool retail = false;
};
const QList<FindBillKind>& findBillKinds();

struct FindBillFilter {
  QString party;
  std::optional<QDate> from, to;
  QString areaCode;    // prefix of the party's area code
  QString lib, operatorName, remark, mode, klass, orderNo, respNo, accountNo;
  qlonglong bookId = 0;  // a book chosen in the book finder
  QString isbn, bookName;
  int order = -1;  // 开单时间 单号 数量 码洋 实洋 折扣 备注 操作员 单位编码 对方单位; -1 none
};

// Bill list page; nullopt after a message when a typed number is not one.
std::optional<SqlWithParams> findBillQuery(int kind, const FindBillFilter& f);
// Lines page.
std::optional<SqlWithParams> findLineQuery(int kind, const FindBillFilter& f);

// The window class that opens a listed bill with quantity `qty` (bill
// total or line quantity), or empty.
QString findBillWindow(int kind, long long qty);

}  // namespace zandor::documents
