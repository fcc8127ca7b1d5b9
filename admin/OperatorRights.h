#pragma once
// "权限设置": the rights of one operator, as six lists of ticks. Showing
// creates the missing rows of the codes added in later versions; saving
// writes every tick in one transaction (a ticked code without a row gets its
// row) and logs each right granted or withdrawn.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "admin/OperatorDialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace zandor::admin {

struct RightList {
  QString name;   // Bas_InputBox, Bas_ModifyBox, Bill_InputBox, Bill_ModifyBox, OtherBox, XLSBox
  QString group;  // the group's caption
  QStringList captions;
  QStringList codes;  // same positions as the captions
};
const QList<RightList>& RightLists();
// The codes whose rows showing the editor creates when missing.
const QStringList& EnsuredRightCodes();

// Creates the missing rows of the ensured codes ('N', this shop) and returns
// the codes the operator holds.
QSet<QString> LoadOperatorRights(const QString& operatorId);
// Writes every code of the lists; "01" always keeps BAS_OPERATOR. One
// transaction; false (after its message) when it failed and nothing changed.
bool SaveOperatorRights(const QString& operatorId, QSet<QString> granted);

enum class RightsPreset { Administrator, Manager, Supervisor, Operator };
QSet<QString> PresetRights(RightsPreset preset);

}  // namespace zandor::admin

class TF_SysOperatorMeMoFrm : public TOperatorDialog {
  Q_OBJECT

 public:
  explicit TF_SysOperatorMeMoFrm(QWidget* parent = nullptr);

  QList<QListWidget*> Lists;  // in the order of RightLists()
  QPushButton* BtnSave;
  QPushButton* BtnQuit;
  QPushButton* BtnDiscount;
  QList<QPushButton*> PresetButtons;  // 管理员, 经理, 主管, 操作员

  // Ticks the item of `code`; false when no list holds it.
  bool setTicked(const QString& code, bool on);
  bool isTicked(const QString& code) const;
  QSet<QString> tickedCodes() const;

  void LoadRights();
  void BtnSaveClick();
  void ApplyPreset(zandor::admin::RightsPreset p);
  void BtnDiscountClick();

 protected:
  void FormShow() override;
};
