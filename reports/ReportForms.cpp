#include "reports/ReportForms.h"

#include "foundation/FormRegistry.h"
#include "reports/AnalyBookFrm.h"
#include "reports/MovementReportFrm.h"
#include "reports/AnalyPickers.h"
#include "reports/AnalyWindows.h"
#include "reports/INV_LibListFrm.h"
#include "reports/PubBookClipFrm.h"
#include "reports/SalesReportFrm.h"
#include "reports/SettlementReportFrm.h"

void registerReportForms() {
  using zandor::registerForm;
  registerForm(QStringLiteral("TFReport_Sal"), [](QWidget* o) { return new TFReport_Sal(o); });
  registerForm(QStringLiteral("TFanalySellnumber"), [](QWidget* o) { return new TFanalySellnumber(o); });
  registerForm(QStringLiteral("TFReoprt_Mem"), [](QWidget* o) { return new TFReoprt_Mem(o); });
  registerForm(QStringLiteral("TFAnalyBook"), [](QWidget* o) { return new TFAnalyBook(o); });
  registerBookClipForm();
  registerSettlementReportForms();
  registerMovementReportForms();
  registerAnalysisForms();
  registerAnalysisPickers();
  registerStockListForms();
}
