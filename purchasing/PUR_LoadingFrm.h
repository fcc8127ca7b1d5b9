#pragma once
// The goods receipt: books arriving from a supplier go into stock, and the
// discounts typed on the lines become the books' latest purchase, wholesale,
// retail and member discounts when the receipt is saved.
#include "purchasing/TradeBillFrm.h"

class TPUR_LoadingFrm : public TTradeBillFrm {
  Q_OBJECT
 public:
  explicit TPUR_LoadingFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  bool Qry_BookinfoAfterPost(QSqlDatabase db, const QList<zandor::documents::BillLine>& lines) override;
  // 折扣策略: the policy discounts for every line of a bill being edited.
  void btnSetDiscountClick();
  // The supplier's document number was entered.
  void RespNoEntered();

  QLineEdit* DBEdtRespNo;  // 对方单号
  QLabel* lblLastLoad = nullptr;  // 最后进货时间 of the current line's book
  QAction* acPrintStandard;  // 标准单据预览
  QAction* acPrintDetail;    // 详细单据预览
  QAction* acPrintA4Half;    // A4一半打印格式
  QAction* btnSetDiscount;
  QAction* acCopyBill;     // 报转进
  QAction* acCopyRow;      // 批转进
  QAction* acPay;          // 付款
  QAction* acReceiptStatus;  // 收货情况(根据采购报订单)
  QAction* acOrderFF;      // 分发

 protected:
  void acPrintExecute() override;
  void FormShow() override;
  void ShowCurrentLine() override;
  // A template of the bill shown, with the purchase footer text.
  void PrintWith(const QString& templateName);
  bool LineValueCheck(int row, const QString& field, const QVariant& value) override;
};
