/*
 * Opens a picker dialog over a bill, checking first that the bill is being edited and then the
 * operator's right, and destroys the form once the dialog closes.
 */
#include "documents/BillLinePicker.h"

#include <QDialog>
#include <memory>

#include "documents/MDL_BillFrm.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Rights.h"

namespace zandor::documents {

void OpenBillLinePicker(TMDL_BillFrm& bill, const QString& right, const QString& windowClass) {
  if (!bill.Document()->isEditing()) {
    ShowWarning(QStringLiteral("此功能需在编辑状态操作！"));
    return;
  }
  if (!CheckRight(right)) return;
  std::unique_ptr<QWidget> w(zandor::CreateForm(windowClass, &bill));
  if (auto* d = qobject_cast<QDialog*>(w.get())) d->exec();
}

}  // namespace zandor::documents
