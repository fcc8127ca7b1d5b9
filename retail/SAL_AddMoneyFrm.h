#pragma once
// The member top-up and consumption window "会员充值消费".
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>

#include "foundation/RootForms.h"

namespace zandor::retail {

class TSAL_AddMoneyFrm : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TSAL_AddMoneyFrm(QWidget* parent = nullptr);
  ~TSAL_AddMoneyFrm() override;

  bool acAddExecute();
  bool acSaveExecute();
  void acCancelExecute();
  bool acPrintExecute();
  void acSavePrintExecute();
  void ConsPassEnter();
  void ShowMember(const QString& id);
  bool editing() const { return editing_; }

  QTableView* DBGrid1;
  QSqlQueryModel* List;
  QLineEdit *edtMember, *edtDeposit, *edtBalance, *edtPoints, *edtRemark, *edtValid;
  QLineEdit *edtConsMember, *edtConsMoney, *edtConsPass;
  QCheckBox* cbxConsFirst;
  QLabel* lblMember;
  QPushButton *btnAdd, *btnSave, *btnCancel, *btnPrint, *btnSavePrint, *btnClose, *btnDayReport;
  void acDayReportExecute();
  QString LastOrderNo;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setEditing(bool on);
  void reload();
  bool editing_ = false;
};

}  // namespace zandor::retail

using zandor::retail::TSAL_AddMoneyFrm;
