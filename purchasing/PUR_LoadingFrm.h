#pragma once
// The goods receipt: books arriving from a supplier go into stock, and the
// discounts typed on the lines become the books' latest purchase, wholesale,
// retail and member discounts when the receipt is saved.
#include <QSet>

#include "purchasing/OrderWriteOff.h"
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
  // 报转进 and 批转进: a new receipt from a purchase order (its outstanding
  // lines, written off against the order at save) or from a sales bill.
  void acCopyBillExecute();
  // The conversion from purchase order `orderNo` (the picker's choice).
  bool ConvertFromOrder(const QString& orderNo);
  // A line for `book` written off against purchase order `orderNo` (the
  // receipt-status window), without the write-off offers.
  bool AddOrderLine(qlonglong book, long long qty, const QVariant& discount, const QString& orderNo);
  void acCopyRowExecute();
  bool BookLineAdded(int row) override;
  QList<zandor::documents::EntryProbe> EntryProbes() const override;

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
  QAction* acDistribute;   // 进货分发 of the receipt shown
  // 分发: the current line allots the open subscriptions of its title.
  void acOrderFFExecute();

 protected:
  void acPrintExecute() override;

 private:
  bool CheckConvertedOrders(QSqlDatabase db, const QList<zandor::documents::BillLine>& lines);
  // Order lines (order number, book) a conversion took as outstanding; the
  // save refuses them when another receipt took that quantity meanwhile.
  QSet<QPair<QString, qlonglong>> converted_;
  bool converting_ = false;
  // Customer-order write-offs made while the receipt is edited, written
  // with the save under the receipt's real number.
  QList<zandor::purchasing::PendingWriteOff> pendingSal_;
  void FormShow() override;
  void ShowCurrentLine() override;
  // A template of the bill shown, with the purchase footer text.
  void PrintWith(const QString& templateName);
  bool LineValueCheck(int row, const QString& field, const QVariant& value) override;
};
