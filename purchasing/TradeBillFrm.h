#pragma once
// What the goods receipt and the wholesale sales bill add alike to the bill
// window: the other-fee box, the party box with its picker, the entry box
// that waits for a party, quantities from packs, the checks of the header
// before a save, and commands whose windows come with later work.
#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>

#include "documents/MDL_BillFrm.h"

class TTradeBillFrm : public TMDL_BillFrm {
  Q_OBJECT
 public:
  TTradeBillFrm(int kind, QWidget* parent = nullptr);

  QLineEdit* edtOtherFee;  // 其它费用
  QLabel* lblPaid;         // 已付款 / 已收款
  QLabel* lblAccountNo;    // 对帐单号

 protected:
  // A window's own rule for a new value of a line field (see BillDocument).
  virtual bool LineValueCheck(int row, const QString& field, const QVariant& value);
  // After a line field took its value (quantities from packs).
  virtual void LineValueChanged(int row, const QString& field);

  // The header checks of a save, in order: warehouse, other fee, a usable
  // party. Raises the first failure (the save stops).
  void CheckSaveHeader();
  // The quantity `packs` packs give for the line's book (fraction dropped;
  // a book without pack size counts packs of 1).
  long long PacksToQuantity(int row, const Decimal& packs) const;

  // A command waiting for the window `className` of later work: present,
  // and enabled only while that window is registered.
  QAction* WaitingCommand(const QString& caption, const QString& className);
  // A row of extra header controls below the bill window's header.
  QHBoxLayout* HeadExtra;

  QString NoPartyEntryMsg;   // 请选择供应商！ / 请选择客户！
  QString NoSuchPartyMsg;    // --无此供应商代码-- / --无此客户代码--
  // The party code is checked as soon as it is entered (the box left with
  // an unknown code shows NoSuchPartyMsg; the text stays for correcting).
  bool CheckPartyOnEntry = false;
  // An empty party box at save is named as such (the kind's "客户不可为空")
  // rather than as an unknown code.
  bool NameEmptyParty = false;
  // The box's code is not a usable party: the message box, and true.
  bool WarnUnknownParty();

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void FormShow() override;
  void RefreshWaitingCommands();

 private:
  void ShowHeaderExtras();
  QList<QAction*> waiting_;
};

namespace zandor::purchasing {
// Keeps `a` disabled while `enabled()` says no, also when the bill window
// switches its commands on.
void GateAction(QAction* a, std::function<bool()> enabled);
// The posting form of a typed number: empty stays empty; anything that is not
// a number is refused with "请输入数字！".
bool CheckNumberText(const QVariant& value);
}  // namespace zandor::purchasing
