#pragma once
// The member top-up and consumption window "会员充值消费".
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>

#include "foundation/RecordNavigator.h"
#include "foundation/RootForms.h"
#include "retail/AddMoney.h"

namespace zandor::retail {

class TSAL_AddMoneyFrm : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TSAL_AddMoneyFrm(QWidget* parent = nullptr);
  ~TSAL_AddMoneyFrm() override;

  bool acAddExecute();
  bool acModifyExecute();
  bool acSaveExecute();
  void acCancelExecute();
  void acRefreshExecute();
  void acFindExecute();
  bool acExportExecute();
  bool acDeleteExecute();  // the hidden delete
  bool acPrintExecute();
  void acSavePrintExecute();
  // Lists the rows of `where` (empty: every row) with its bound values.
  void OpenList(const QString& where, const QVariantList& params = {});
  // The order number of the list's current row (empty when none).
  QString CurrentOrderNo() const;
  void ConsPassEnter();
  void ShowMember(const QString& id);
  bool editing() const { return editing_; }

  QTableView* DBGrid1;
  QSqlQueryModel* List;
  QLineEdit *edtOrderNo, *edtMember, *edtDeposit, *edtBalance, *edtPoints, *edtRemark, *edtValid;
  QLineEdit *edtConsMember, *edtConsMoney, *edtConsPass;
  QCheckBox* cbxConsFirst;
  QLabel* lblMember;
  QLabel* lblFooter;  // the list's count and sums
  TRecordNavigator* Navigator;
  QPushButton *btnAdd, *btnModify, *btnSave, *btnCancel, *btnRefresh, *btnFind, *btnPrint, *btnSavePrint, *btnExport,
      *btnClose, *btnDayReport, *btnDelete;
  void acDayReportExecute();
  QString LastOrderNo;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Leaving with a row typed but not saved asks first (关闭 is off while
  // editing, but Esc and the close box are not).
  bool SaveModified() override { return acSaveExecute(); }
  void DiscardModified() override { acCancelExecute(); }

 private:
  enum class Mode { Browse, Add, Modify };
  void setMode(Mode m);
  void reload();
  // Fills the boxes with row `no` as stored (and *row with its amounts);
  // false when it is not there.
  bool showStored(const QString& no, TopUp* row = nullptr);
  bool printTemplate(const QString& orderNo);
  bool printSlip(const QString& orderNo);
  Mode mode_ = Mode::Browse;
  bool editing_ = false;
  QString modifying_;  // the number of the row being changed
  TopUp seen_;         // that row as it was read
  QString where_;
  QVariantList params_;
};

}  // namespace zandor::retail

using zandor::retail::TSAL_AddMoneyFrm;
