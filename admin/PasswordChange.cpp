/*
 * Changes the logged-in operator's password from a small dialog. The button passes the three boxes
 * to ChangePassword, which checks the new entries itself, leaves the old password to the database
 * and answers with the message to show.
 */
#include "admin/PasswordChange.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::admin {

QString ChangePassword(const QString& operatorId, const QString& oldPassword, const QString& newPassword,
                       const QString& repeatPassword) {
  static const QString refused =
      QStringLiteral("更换密码不成功！可能是:1.重复新密码不对 2.旧密码不对 3.新密码不能为空");
  // Blanks around the new password are not part of it: " abc " is stored as "abc". The old one is
  // trimmed the same way below, so both sides agree.
  const QString fresh = newPassword.trimmed();
  if (fresh.isEmpty() || fresh != repeatPassword.trimmed()) return refused;
  // One statement: the old password is checked and the new hash written
  // together, so nothing changes when the old one is wrong.
  const SecretResult r =
      RunSecretSQL(db::main(),
                   QStringLiteral("update sys_operator set pass = zandor_password_hash($1), lastuptime = getdate() "
                                  "where operator_id = $2 and zandor_check_password(operator_id, $3)"),
                   {fresh, operatorId, oldPassword.trimmed()});
  // An empty answer means that the statement itself failed; BtnChangeClick then shows no box.
  if (!r.ok) return {};
  // No row matches when the old password is wrong or the operator id is unknown. Both give the
  // same refusal, which does not tell which condition failed.
  return r.rows == 1 ? QStringLiteral("更改密码成功！") : refused;
}

}  // namespace zandor::admin

namespace {
QLineEdit* passwordBox(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setEchoMode(QLineEdit::Password);
  // Limits typing in all three boxes alike, so a new password set here can also be typed in full
  // as the old one later.
  e->setMaxLength(12);
  return e;
}
}  // namespace

TF_pubCahngePass::TF_pubCahngePass(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("更改密码"));
  EdtOldPass = passwordBox(this);
  EdtNewPass = passwordBox(this);
  EdtRepeatPass = passwordBox(this);
  BtnChange = new QPushButton(QStringLiteral("&C改密码"), this);
  BtnClose = new QPushButton(QStringLiteral("&Q关闭"), this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("旧密码："), EdtOldPass);
  form->addRow(QStringLiteral("新密码："), EdtNewPass);
  form->addRow(QStringLiteral("重复新密码："), EdtRepeatPass);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnChange);
  buttons->addWidget(BtnClose);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addLayout(buttons);
  connect(BtnChange, &QPushButton::clicked, this, &TF_pubCahngePass::BtnChangeClick);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_pubCahngePass::BtnChangeClick() {
  // The id comes from the login state and not from a box, so the dialog can change only the
  // current operator's password.
  const QString msg = zandor::admin::ChangePassword(AppState().OperatorID, EdtOldPass->text(), EdtNewPass->text(),
                                                    EdtRepeatPass->text());
  if (!msg.isEmpty()) ShowMsgBox(msg, zandor::appTitle(), 2);
}
