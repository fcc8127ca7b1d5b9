#pragma once
// The analysis pickers a bill opens to choose books for its lines (统计1-3
// of the purchase order, 统计1 of the transfer). They hand each chosen book
// to the bill's own line entry, so they make sense only while the bill is
// being written.
#include <QString>

class TMDL_BillFrm;

namespace zandor::documents {

// Shows the picker `windowClass` modally for `bill` when the bill is being
// inserted or edited and the operator holds `right`; frees it afterwards.
// A picker class that is not registered opens nothing.
void OpenBillLinePicker(TMDL_BillFrm& bill, const QString& right, const QString& windowClass);

}  // namespace zandor::documents
