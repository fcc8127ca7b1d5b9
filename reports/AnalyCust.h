#pragma once
// The partner statistics (trade per supplier or customer over a period) and
// the return-rate analysis. Rules without a window.
#include <QDate>
#include <QString>

#include "reports/AnalyCommon.h"

namespace zandor::reports {

// The six kinds of the partner statistics, in the window's order.
enum AnalyCustKind { kCustLoad = 0, kCustLoadReturn, kCustLoadNet, kCustSell, kCustSellReturn, kCustSellNet };
inline bool isSupplierKind(int kind) { return kind <= kCustLoadNet; }

struct AnalyCustFilter {
  int kind = kCustLoad;
  QString dept, busiClass, libNo, modeId, partnerClass, salesman, areaCode, codePart, isbn, price, bookName, namePart,
      bookId;
  bool hideContact = false;  // contact and phone read as empty
  bool useFrom = true, useTo = true;
  QDate from, to;
  QString order;  // 编码, 名称, 地区名称, 数量, 码洋, 实洋
};

// One row per partner: client_id, name, contact, areaname, phone, corder_no
// (lines), book_ssum, money_dm, money_ds, avdiscount (money_ds / money_dm,
// null when the list amount is 0).
ReportStatement analyCustStatement(const AnalyCustFilter& f, bool* ok = nullptr, QString* bad = nullptr);

struct AnalyJxcCustFilter {
  bool sales = false;  // 销售 (customers) or 进货 (suppliers)
  QDate from, to;      // whole days
  QString libNo, bookName, party, busiClass;
};

// One row per partner that bought/sold or returned in the period: client_no,
// name, lib_no, number_l, money_m_l, money_s_l, number_r, money_m_r,
// money_s_r, inv_libupn, number_all and numberrcal (|number_r / number_l|,
// 0 without purchases or sales).
ReportStatement analyJxcCustStatement(const AnalyJxcCustFilter& f, bool* ok = nullptr, QString* bad = nullptr);

}  // namespace zandor::reports
