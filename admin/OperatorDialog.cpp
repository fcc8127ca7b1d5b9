/*
 * Keeps an operator's id and name in two read-only boxes, whose text is the only copy of both.
 */
#include "admin/OperatorDialog.h"

#include <QLineEdit>

TOperatorDialog::TOperatorDialog(QWidget* parent) : TRootNewFrm(parent) {
  EdtOperatorId = new QLineEdit(this);
  EdtOperatorName = new QLineEdit(this);
  EdtOperatorId->setReadOnly(true);
  EdtOperatorName->setReadOnly(true);
}

QString TOperatorDialog::operatorId() const { return EdtOperatorId->text(); }
void TOperatorDialog::setOperatorId(const QString& id) {
  EdtOperatorId->setText(id);
  // Comes after the box is filled, because an override may read operatorId().
  operatorChanged();
}
QString TOperatorDialog::operatorName() const { return EdtOperatorName->text(); }
void TOperatorDialog::setOperatorName(const QString& name) { EdtOperatorName->setText(name); }
