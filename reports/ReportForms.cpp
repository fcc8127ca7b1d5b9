/*
 * Fills the window registry with the report and analysis windows, each under a string key with a
 * factory that builds it for a given owner, some directly and others through the register
 * functions of the included headers. It also hands the list queries a runner, so their SQL goes
 * through runReport with its progress box.
 */
#include "reports/ReportForms.h"

#include "foundation/FormRegistry.h"
#include "foundation/ListQuery.h"
#include "reports/AnaGroupTime.h"
#include "reports/AnalyBookFrm.h"
#include "reports/MovementReportFrm.h"
#include "reports/AnalyPickers.h"
#include "reports/AnalyWindows.h"
#include "reports/INV_LibListFrm.h"
#include "reports/PubBookClipFrm.h"
#include "reports/PubFindExch.h"
#include "reports/SalesReportFrm.h"
#include "reports/SettlementReportFrm.h"

void registerReportForms() {
  using zandor::registerForm;
  registerForm(QStringLiteral("TFReport_Sal"), [](QWidget* o) { return new TFReport_Sal(o); });
  registerForm(QStringLiteral("TFanalySellnumber"), [](QWidget* o) { return new TFanalySellnumber(o); });
  registerForm(QStringLiteral("TFReoprt_Mem"), [](QWidget* o) { return new TFReoprt_Mem(o); });
  registerForm(QStringLiteral("TFAnalyBook"), [](QWidget* o) { return new TFAnalyBook(o); });
  registerBookClipForm();
  registerFindExchForm();
  registerSettlementReportForms();
  registerMovementReportForms();
  registerGroupTimeForm();
  registerAnalysisForms();
  registerAnalysisPickers();
  // the list windows below the reports stop their long lists with the same box
  zandor::setListRunner([](const QString& sql, const QVariantList& params, QWidget* parent) {
    zandor::reports::ReportResult r = zandor::reports::runReport({sql, params}, parent);
    // The rows are moved, not copied. A cancelled run and a failed one stay apart, since both
    // flags and the error text are passed on.
    return zandor::ListRows{r.fields, std::move(r.rows), r.ok, r.cancelled, r.error};
  });
  registerStockListForms();
}
