/*
 * Sets up the sales time summary window with its title and grid columns, and registers it under
 * its class name so that it can be opened by that name.
 */
#include "reports/AnaGroupTime.h"

#include "foundation/FormRegistry.h"

using namespace zandor::reports;

TFAnaGroupTime::TFAnaGroupTime(QWidget* parent) : TMovementReportBase(parent) {
  setObjectName(QStringLiteral("FAnaGroupTime"));
  setWindowTitle(QStringLiteral("销售时段汇总查询"));
  // the warehouse box stays without items: nothing is computed per warehouse
  Model()->setColumns({{"SAL_TIME", "销售时段", Fmt::Text, Footer::Label, QStringLiteral("合计：")},
                       {"PUR_ALLM", "采购总码洋", Fmt::Money, Footer::Sum},
                       {"PUR_ALLS", "采购总实洋", Fmt::Money, Footer::Sum},
                       {"SAL_ALLM", "销售总码洋", Fmt::Money, Footer::Sum},
                       {"SAL_ALLS", "销售总实洋", Fmt::Money, Footer::Sum},
                       {"INV_ALLM", "库存总码洋", Fmt::Money, Footer::Sum},
                       {"INV_ALLS", "库存实洋", Fmt::Money, Footer::Sum}});
}

// Must run before the form is looked up by name; the registered name has the leading T, the object
// name does not.
void registerGroupTimeForm() {
  zandor::registerForm(QStringLiteral("TFAnaGroupTime"), [](QWidget* o) { return new TFAnaGroupTime(o); });
}
