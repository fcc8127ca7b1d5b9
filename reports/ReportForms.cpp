#include "reports/ReportForms.h"

#include "foundation/FormRegistry.h"

void registerReportForms() {}
