#pragma once
// Who saves a bill where: the logged-in state the bill engine reads. Taken
// from AppState() by default; tests and the benchmark fill it directly.
#include <QString>

namespace zandor::documents {

struct BillContext {
  QString storeNo;          // shop number of the workstation
  QString storeNo1;         // department code ("0": none)
  QString operatorId;
  QString operatorName;
  QString stationBillCode = QStringLiteral("0");  // vavidiz.ini billno; "0" = none
  bool libNoFree = true;    // false: the operator's warehouse is fixed
  QString defaultLibNo = QStringLiteral("1");

  static BillContext fromAppState();
  bool isAdministrator() const { return operatorId == QStringLiteral("01"); }
};

}  // namespace zandor::documents
