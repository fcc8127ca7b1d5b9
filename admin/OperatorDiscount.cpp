/*
 * Reads and stores one operator's lowest retail discount and runs the dialog that edits it.
 * Setting the operator id on the dialog loads the stored value through operatorChanged. The save
 * button hands the typed text and the tick to SaveOperatorDiscount and shows the message it
 * returns.
 */
#include "admin/OperatorDiscount.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Db.h"
#include "foundation/Decimal.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace zandor::admin {

// A failed query, a missing row and a null value all give an empty string, so a stored 0 stays
// distinct from no floor at all.
QString OperatorRetailDiscount(const QString& operatorId) {
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select retail_discount from pub_operatordiscount where operator_id = ?"),
                    {operatorId.trimmed()}) ||
      q.eof() || q.isNull(QStringLiteral("retail_discount")))
    return {};
  return q.str(QStringLiteral("retail_discount"));
}

QString SaveOperatorDiscount(const QString& operatorId, const QString& discountText, bool useFloors) {
  bool isNumber = false;
  const double discount = discountText.trimmed().toDouble(&isNumber);  // bound as the typed text: exact
  if (!isNumber || discount < 0) return QStringLiteral("折扣必须是数字，请重新输入！");
  db::Transaction tx;
  TbtAdoQuery q;
  bool ok = tx.isActive() &&
            q.RunSQLMsg(QStringLiteral("insert into pub_operatordiscount (operator_id, retail_discount, lastuptime) values (?, ?, getdate()) "
                                       "on conflict (operator_id) do update set retail_discount = excluded.retail_discount, "
                                       "lastuptime = getdate()"),
                        {operatorId.trimmed(), discountText.trimmed()});
  if (ok) settings::setSettingOn(settings::OpDiscount, useFloors);
  if (!ok || !tx.commit()) return QStringLiteral("保存不成功，折扣未作改动！");
  return QStringLiteral("已操作成功!");
}

}  // namespace zandor::admin

TF_sysOperatorDiscount::TF_sysOperatorDiscount(QWidget* parent) : TOperatorDialog(parent) {
  setObjectName(QStringLiteral("F_sysOperatorDiscount"));
  setWindowTitle(QStringLiteral("操作员个人折扣设置"));
  EdtDiscount = new QLineEdit(this);
  auto* validator = new QDoubleValidator(0, 10, 4, EdtDiscount);
  validator->setNotation(QDoubleValidator::StandardNotation);
  validator->setLocale(QLocale::c());
  EdtDiscount->setValidator(validator);
  cbxUse = new QCheckBox(QStringLiteral("使用这个设置"), this);
  BtnSave = new QPushButton(QStringLiteral("保存设置"), this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("帐号："), EdtOperatorId);
  form->addRow(QStringLiteral("姓名："), EdtOperatorName);
  form->addRow(QStringLiteral("个人开单时最低零售折扣设置"), EdtDiscount);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(cbxUse);
  for (const char* t : {"说明：使用这个设置选中后其他操作员也会对这个选项生效，",
                        "去掉这个选项后，别的操作员即使设了折扣也全部不起作用了。"}) {
    auto* l = new QLabel(QString::fromUtf8(t), this);
    l->setStyleSheet(QStringLiteral("color: blue"));
    top->addWidget(l);
  }
  top->addWidget(BtnSave);
  // Read once when the dialog is built: the switch belongs to the whole shop and does not depend
  // on the operator id, which is set later.
  cbxUse->setChecked(zandor::settings::settingOn(zandor::settings::OpDiscount));
  connect(BtnSave, &QPushButton::clicked, this, &TF_sysOperatorDiscount::BtnSaveClick);
}

void TF_sysOperatorDiscount::operatorChanged() {
  const QString d = zandor::admin::OperatorRetailDiscount(operatorId());
  if (!d.isEmpty()) EdtDiscount->setText(d);
}

void TF_sysOperatorDiscount::BtnSaveClick() {
  ShowMsgBox(zandor::admin::SaveOperatorDiscount(operatorId(), EdtDiscount->text(), cbxUse->isChecked()),
             zandor::appTitle(), 2);
}
