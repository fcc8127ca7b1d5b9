#pragma once
// The logged-in operator changes the own password. The check of the old
// password and the new hash are done by the database, so no password or hash
// is ever read into the program.
#include <QString>

#include "foundation/RootForms.h"

class QLineEdit;
class QPushButton;

namespace zandor::admin {
// Changes `operatorId`'s password when `oldPassword` is right and the two new
// entries (blanks around them removed) are equal and not empty. Returns the
// message to show.
QString ChangePassword(const QString& operatorId, const QString& oldPassword, const QString& newPassword,
                       const QString& repeatPassword);
}  // namespace zandor::admin

class TF_pubCahngePass : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TF_pubCahngePass(QWidget* parent = nullptr);

  QLineEdit* EdtOldPass;
  QLineEdit* EdtNewPass;
  QLineEdit* EdtRepeatPass;
  QPushButton* BtnChange;
  QPushButton* BtnClose;

  void BtnChangeClick();
};

// Kept here for the callers that include this header.
#include "admin/AdminForms.h"
