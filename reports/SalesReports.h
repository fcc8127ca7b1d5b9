#pragma once
// The statements of the sales bill reports: the sales day report, the sales
// quantity analysis and the member analysis. One statement per run: a base
// view, the kind condition, one condition per filled filter in a fixed
// order and the sort clause; every typed value is bound, texts compared by
// containment are escaped, and the time range is half-open (from the first
// second given up to, not including, the second after the last one).
#include <QDateTime>
#include <QString>

#include "foundation/Db.h"
#include "reports/ReportQuery.h"

namespace zandor::reports {

enum class SalesVariant { DayReport, Quantity, Member };
enum class SalesTab { List, Lines, Summary };

struct SalesReportFilter {
  SalesVariant variant = SalesVariant::DayReport;
  // DayReport/Quantity: 0 retail, 1 wholesale, 2 retail returns, 3 all sales.
  // Member: 0 retail, 1 retail returns.
  int kind = 0;
  bool useFrom = true, useTo = true;
  QDateTime from, to;  // `to` is the last second taken in
  QString party;       // member number (retail kinds) or client code
  QString libNo, storeNo, modeId, posNo, operatorName, salesman, remark;
  QString goodsClass, busiClass, position, orderNo, respNo, workCompany;
  QString isbn, bookName;
  long long bookId = 0;
  bool allMembers = false;
  int order = -1;     // item of the sort box, -1 none
  QString shopNo;     // the logged-in shop (till-number filter)
  // the period holds more sales lines than a footer summed beside the
  // first page may cost (salesLinesAreMany)
  bool manyLines = false;
};

// Whether the sales lines of the period (from the kept day sums) are too
// many for the lines' footer to be summed before the first page shows.
bool salesLinesAreMany(const SalesReportFilter& f, QSqlDatabase db = db::main());

// True for the kinds whose party is a member.
bool isRetailKind(const SalesReportFilter& f);
ReportStatement salesReportStatement(const SalesReportFilter& f, SalesTab tab);

// The day report's and member analysis's line statements carry their
// calculated fields (GainLY, PAIDD, liyun_ls) as columns, the bill lists'
// MoneySS comes from the view.
// The quantity summary: money_m = NUMBER x PRICE.
void addQuantityFields(ReportResult& r);

}  // namespace zandor::reports
