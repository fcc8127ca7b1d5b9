#pragma once
// The purchase order: books ordered from a supplier. It moves no stock;
// receipts written off against its lines raise their received quantity.
#include <QAction>
#include <QMenu>

#include "purchasing/TradeBillFrm.h"

class TPUR_OrderFrm : public TTradeBillFrm {
  Q_OBJECT
 public:
  explicit TPUR_OrderFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  // 收转报: a new order from a customer order, its client as supplier.
  void acCopyBillExecute();
  // The three statistics pickers work only on an order being edited.
  void StatisticsClick(const QString& right, const QString& windowClass);

  QAction* acCopyBill;  // 收转报
  QAction* acStat1;     // 图书品种统计
  QAction* acStat2;     // 订货统计
  QAction* acStat3;     // 进销存报表
  QAction* acPrintStandard;  // 标准单据预览
  QAction* acPrintSupplier;  // 含供应商格式(辅助退货)
  QMenu* PrintMenu;          // 打印格式: the two prints and the line exports

 protected:
  void acPrintExecute() override;
};
