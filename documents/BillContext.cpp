/*
 * Copies the logged-in state into one value, so a later change of AppState does not reach a
 * context already taken.
 */
#include "documents/BillContext.h"

#include "foundation/AppState.h"
#include "foundation/Settings.h"

namespace zandor::documents {

BillContext BillContext::fromAppState() {
  const TAppState& s = AppState();
  BillContext c;
  c.storeNo = s.StoreNo;
  c.storeNo1 = s.StoreNo1.isEmpty() ? QStringLiteral("0") : s.StoreNo1;
  c.operatorId = s.OperatorID;
  c.operatorName = s.OperatorName;
  c.stationBillCode = zandor::settings::settingText(zandor::settings::BillNo);
  // A blank code becomes "0", the value that means none.
  if (c.stationBillCode.trimmed().isEmpty()) c.stationBillCode = QStringLiteral("0");
  c.libNoFree = s.LibNoFree;
  c.defaultLibNo = s.DefaultLibNo;
  return c;
}

}  // namespace zandor::documents
