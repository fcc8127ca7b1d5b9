#pragma once
// What a return adds alike to the bill window, to suppliers and from
// clients: a warning when more of a book is returned than the partner's
// bills delivered or bought, net of earlier returns.
#include <QMenu>

#include "purchasing/TradeBillFrm.h"

class TReturnBillFrm : public TTradeBillFrm {
  Q_OBJECT
 public:
  TReturnBillFrm(int kind, QWidget* parent = nullptr);
  bool BookLineAdded(int row) override;

  QAction* acPrintStandard;  // 标准单据预览
  QAction* acPrintSmall;     // 小打印机格式 (hidden, as shipped)
  QAction* acPrintSlip;      // 小票打印机打印
  QAction* acPrintHalf;      // A4一半打印格式
  QMenu* PrintMenu;          // the print formats and the line exports

 protected:
  bool LineValueCheck(int row, const QString& field, const QVariant& value) override;
  // Warns (the value stays) when `qty` of the line's book exceeds what the
  // partner's bills in the kind's line view hold of it.
  void CheckReturnedQty(int row, long long qty);

  // 打印: the slip on the receipt printer when the workstation prints
  // slips (posprint "yes"), else the template ReturnTemplate.
  void acPrintExecute() override;
  // The slip after the totals check; counted when the printer took it.
  bool PrintSlip();
  QString ReturnTemplate;  // 采购退货单 / 销售退货单
  QString SmallTemplate;   // 采购退货小票 / 销售退货小票
  QString HalfTemplate;    // A4一半右采购退货单 / A4一半右销售退货单

  QString NeverTradedMsg;  // 此供应商未有此书的进货记录… / 此客户未有此书的批销记录…
  QString TooManyMsg;      // 退货数量超出进货数量！ / 退货数量超出批销单数量！
  QString RemainLabel;     // 剩余进货: / 批销剩余:
};
