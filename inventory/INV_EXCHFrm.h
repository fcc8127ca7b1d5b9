#pragma once
// The warehouse transfer: lines of books moved from the out-warehouse to
// the in-warehouse. The database moves the stock when the lines are saved;
// the window adds the two warehouses, the stock warning of a line, the
// conversions into a transfer and the exchange of transfers as files.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "documents/MDL_BillFrm.h"

class TINV_EXCHFrm : public TMDL_BillFrm {
  Q_OBJECT
 public:
  explicit TINV_EXCHFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void asCancelDSExecute() override;
  void acPrintExecute() override;
  void acSearchExecute() override;
  bool Qry_BookinfoAfterPost(QSqlDatabase db, const QList<zandor::documents::BillLine>& lines) override;

  // 调转调: a new transfer with the lines of transfer `sourceNo` (the
  // picker when empty). True when the new transfer is in the window.
  bool acCopyBillExecute(const QString& sourceNo = QString());
  // 进转调: the same from goods receipt `sourceNo`.
  bool acPurLtoExchExecute(const QString& sourceNo = QString());
  // 统计1: the book statistics picker appends the books chosen there.
  void acAualy1Execute();
  // 导出 / 导入: the transfer with its books as an exchange file.
  bool btnOutClick(const QString& folder = QString());
  bool btnInClick(const QString& file = QString());
  // The other side's number typed: warns when another transfer has it.
  void Qry_MasterRESP_NOValidate();

  bool StockWarningOn() const { return stockWarning_; }

  QComboBox* DBcbxOutlibno;
  QLabel* libnameout;
  QLineEdit* DBEdtRespNo;
  QPushButton* btnOut;
  QPushButton* btnIn;
  QAction* acCopyBill;
  QAction* acPurLtoExch;
  QAction* acAualy1;

 protected:
  void FormShow() override;
  bool FormCloseQuery() override;

 private:
  void ShowWarehouses();
  void OutLibEdited();
  void InLibEdited();
  void NumberTyped(int row);
  bool ConvertFrom(const QString& sourceNo, const QString& headerSql, const QString& linesSql, bool fromReceipt);
  bool stockWarning_ = true;
  bool showing_ = false;
};
