/*
 * Creates the registered area window by name, drives it through properties and a named method, so
 * its class need not be known here, and turns an accepted choice into an AreaPick.
 */
#include "foundation/AreaPicker.h"

#include <QDialog>
#include <QPointer>

#include "foundation/FormRegistry.h"

namespace zandor {

std::optional<AreaPick> PickArea(QWidget* parent) {
  // The pointer clears itself if the window is destroyed meanwhile, which makes the later delete
  // harmless.
  QPointer<QWidget> w = CreateForm(QStringLiteral("TF_tree"), parent);
  auto* dlg = qobject_cast<QDialog*>(w.data());
  if (!dlg) {
    delete w.data();
    return std::nullopt;
  }
  dlg->setProperty("TableName", QStringLiteral("bas_area"));
  QMetaObject::invokeMethod(dlg, "LoadTree",
                            Q_ARG(QString, QStringLiteral("select * from bas_area order by parent, areaname")));
  std::optional<AreaPick> pick;
  if (dlg->exec() == QDialog::Accepted) {
    AreaPick p{dlg->property("PickedName").toString().trimmed(), dlg->property("Cat").toString().trimmed()};
    // Accepting with a blank code counts as no pick.
    if (!p.code.isEmpty()) pick = p;
  }
  delete w.data();
  return pick;
}

}  // namespace zandor
