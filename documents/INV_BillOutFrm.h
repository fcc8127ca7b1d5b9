#pragma once
// The other outbound bill: goods out of stock without a sale (samples,
// damage, goods handed to a client on approval). Stored in the sales tables
// with CTYPE 'O'; can be turned into a wholesale bill in place.
#include <QMenu>

#include "documents/MDL_BillFrm.h"

class TINV_BillOutFrm : public TMDL_BillFrm {
  Q_OBJECT
 public:
  explicit TINV_BillOutFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  void acPrintExecute() override;
  // "转为批销单"
  void btnConvertClick();
  // Sets ALLOWUSE of the books of the selected lines ("选中的批量停用/使用").
  void SetSelectedBooksAllowUse(bool allow);

  QLineEdit* DBEdtSalesman;
  QPushButton* btnConvert;
  QMenu* PopupMenu1;

 protected:
  void FormShow() override;

 private:
  void UpdateConvertButton();
};
