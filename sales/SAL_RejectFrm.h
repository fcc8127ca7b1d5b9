#pragma once
// The sales return: books a client sends back. Quantities are typed
// positive and stored negative, so the save takes the books back into stock
// and the database lowers the client's turnover and amount owed.
#include <QCheckBox>
#include <QComboBox>

#include "purchasing/ReturnBillFrm.h"

class TSAL_RejectFrm : public TReturnBillFrm {
  Q_OBJECT
 public:
  explicit TSAL_RejectFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  // 批转批退&B: a sale or return chosen in the picker becomes this new return.
  void acCopyBillExecute();
  // The same for bill `no`; false when refused or nothing was started.
  bool ConvertFrom(const QString& no);

  QLineEdit* DBEdtRespNo;   // 原销售单号
  QLineEdit* DBEdtToDate;   // 收货日期 (the bill window's date box)
  QCheckBox* cbxIsRate;     // 不计退货率
  QComboBox* cbxSalesman;   // 业务员
  QAction* ToolButton5;     // 收款&Z
  QAction* acCopyBill;      // 批转批退&B
  QAction* acPrintTwo;      // 打印格式二

 protected:
  void FormShow() override;

 private:
  void ShowReturnHeader();
  void ReturnHeaderEdited();
};
