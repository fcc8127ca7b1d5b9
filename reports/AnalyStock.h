#pragma once
// The stock and member analyses: slow sellers, booked stocktakes and the
// stock rows a full stocktake missed, transfers, stock per publisher,
// purchases or sales per statistics class, retail per member. Rules without
// a window; every figure the windows show is worked out by the statement.
#include <QDate>
#include <QDateTime>
#include <QString>

#include "reports/AnalyCommon.h"

namespace zandor::reports {

// 滞销书分析: stock rows of books not sold for `days` days.
struct AnalyZxFilter {
  QString days;  // 滞销 N 天
  QString isbn, bookName, isbnClass, goodsClass, busiClass, publish, mainSupplier, libNo;
  QString libFrom, libTo, priceFrom, priceTo;  // 库存数>= / 到<, 价格>= / <
  bool neverSold = false;                      // 显示没有销售记录的书
  QString order;
  QDateTime now;  // the moment the days count back from
};
// ok=false with *bad the caption: "滞销 N 天" when empty or no whole number.
ReportStatement analyZxStatement(const AnalyZxFilter& f, bool* ok = nullptr, QString* bad = nullptr);

// 盘存统计: booked stocktake lines per book.
struct AnalyCheckFilter {
  QString publish, busiClass, storeNo, goodsClass, isbnClass, libNo, isbn, price, bookName;
  bool useFrom = true, useTo = true;
  QDateTime from, to;  // inclusive, with times
  QString order;       // ISBN, 书名, 版别, 单价, 单据总计, 盘点数, 电脑库存数
};
ReportStatement analyCheckStatement(const AnalyCheckFilter& f, bool* ok = nullptr, QString* bad = nullptr);

// 盘存统计漏盘查询: stock rows whose last count lies outside the stocktake.
struct AnalyLeakFilter {
  bool allMissed = false;  // 包含所有漏盘品种: also rows whose stock did not change
  QDateTime from, to;      // the stocktake's start and end
  QString order;
};
ReportStatement analyLeakStatement(const AnalyLeakFilter& f);
// 校验时间: stock rows never counted take the book's creation time (or
// `now` - 100 days) as their count time. Returns the rows set, -1 on failure.
int fillMissingCountTimes(const QDateTime& now);

// 调拨统计: transfer lines per book with a stock row in warehouse 1 of `storeNo`.
struct AnalyExchFilter {
  QString storeNo;
  QString busiClass, goodsClass, price, isbn, bookName, mainSupplier, discFrom, discTo, outLib, inLib, modeId;
  bool useFrom = true, useTo = true;
  QDate from, to;
};
ReportStatement analyExchStatement(const AnalyExchFilter& f, bool* ok = nullptr, QString* bad = nullptr);

// 版别统计(库存): stock, list and net value per publisher.
ReportStatement analyGroupPubStatement(const QString& order);

// 图书统计分类分析: purchase or sales lines per statistics class (the nine
// kinds of the book statistics).
struct AnalyBusiFilter {
  int kind = 3;  // AnalyBookKind
  QString libNo;
  bool useFrom = true, useTo = true;
  QDate from, to;
  QString order;  // 统计分类, 数量, 码洋合计, 实洋合计
  bool hideMargin = false;  // 毛利润 reads as empty (operators without DISC_FIND)
};
ReportStatement analyBusiStatement(const AnalyBusiFilter& f, bool* ok = nullptr, QString* bad = nullptr);

// 会员统计: sales bills with a member, per member.
struct AnalyMemberFilter {
  QString memberId, memberKind, libNo;
  bool useFrom = true, useTo = true;
  QDate from, to;
  QString order;  // 会员号, 会员名称, 积分, 购书总额, 数量, 码洋, 实洋
};
ReportStatement analyMemberStatement(const AnalyMemberFilter& f, bool* ok = nullptr, QString* bad = nullptr);

}  // namespace zandor::reports
