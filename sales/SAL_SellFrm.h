#pragma once
// The wholesale sales bill: books sold on account to a trade client. The
// bill is the delivery note and the entry in the client's account at once;
// the database adds it to the client's turnover and amount owed and takes
// the books out of stock when it is saved.
#include <QComboBox>

#include "purchasing/TradeBillFrm.h"
#include "sales/SellRules.h"

class TSAL_SellFrm : public TTradeBillFrm {
  Q_OBJECT
 public:
  explicit TSAL_SellFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  bool BookLineAdded(int row) override;
  // 统一加折扣0.01 / 统一减折扣0.01, each after the engine's own step
  void NComDiscountClick() override;
  void NComNumberClick() override;
  // 转为出库单 (operator "01" only)
  void acINVToSalExecute();

  QLabel* lblCredit;   // 信用
  QLabel* lblOwed;     // 尚欠
  QComboBox* cbxSalesman;  // 业务员
  QAction* NComDiscount;
  QAction* NComNumber;
  QAction* acINVToSal;
  // commands whose windows come with later work
  QAction* ToolButton7;         // 收款&Z
  QAction* NYDFH;               // 发货情况(根据销售收订单)
  QAction* acFFSell;            // 单个开单(分发发货)
  QAction* acShowwFF;           // 显示未分发表
  QAction* acAutoinsertdetail;  // 自动插入收订明细(有库存才插入)
  QAction* acCopyBill;          // 收转批
  QAction* acCopyRow;           // 进转批
  QAction* acPack;              // 批转批
  QAction* acCopyBill1;         // 调转批

 protected:
  void acPrintExecute() override;
  void FormShow() override;
  bool LineValueCheck(int row, const QString& field, const QVariant& value) override;

 private:
  bool CheckQuantity(int row, long long oldQty, long long newQty);
  void CheckDiscount(int row, const Decimal& discount);
  void CheckCredit();
  void CheckStockOfBill();
  void SetLineCosts();
  void StepDiscounts(const Decimal& step, const QString& question);
  void ShowClient();
  int HeaderLibNo() const;
  zandor::sales::SellLineReads reads_;
};
