#pragma once
// Logging in through the real login window, as a user does at start.
#include <QString>

#include "app/Login.h"

namespace zandor::test {

// True when the login window accepts `id` with `password`.
inline bool loginAs(const QString& id, const QString& password = QString()) {
  TLoginFrm f;
  f.show();
  f.EdtUser->setText(id);
  f.EdtPass->setText(password);
  f.BtnOkClick();
  return f.result() == QDialog::Accepted;
}

}  // namespace zandor::test
