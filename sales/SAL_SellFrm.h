#pragma once
// The wholesale sales bill: books sold on account to a trade client. The
// bill is the delivery note and the entry in the client's account at once;
// the database adds it to the client's turnover and amount owed and takes
// the books out of stock when it is saved.
#include <QComboBox>

#include "purchasing/PreOrderAllotment.h"
#include "purchasing/TradeBillFrm.h"
#include "sales/SellConversions.h"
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
  QList<zandor::documents::EntryProbe> EntryProbes() const override;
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

  // --- conversions into this bill -------------------------------------------
  // 收转批 / 进转批 / 批转批 / 调转批: the picker, then ConvertFrom.
  void ConvertWithPicker(zandor::sales::SourceKind kind);
  // Starts a new bill from source document `no`. True when the bill was
  // started (its lines copied as far as the stock rule allowed).
  bool ConvertFrom(zandor::sales::SourceKind kind, const QString& no);
  // An open customer-order line added by the order pickers: `qty` of the
  // book delivering order `orderNo` at its price and discount (the
  // client's cost-plus discount when it has one). False when the bill is
  // not being edited or the stock rule refused the quantity.
  bool AddOrderLine(long long bookId, const QString& orderNo, long long orderLine, long long qty, const Decimal& price,
                    const Decimal& discount);
  // 自动插入收订明细(有库存才插入): the client's open subscription rows.
  void acAutoinsertdetailExecute();
  // 单个开单(分发发货): the customer's allotted subscriptions into this bill.
  void acFFSellExecute();
  // One allotted subscription as a line (at its price); false when refused.
  bool AddAllottedRow(const zandor::purchasing::AllottedRow& r);

  // --- printing and export ----------------------------------------------------
  QAction* acExportExcelHaveHead;  // 单据导出excel(有抬头)
  QMenu* PrintMenu;
  // The template items of the print menu: caption and template name.
  static QList<QPair<QString, QString>> PrintMenuTemplates();
  // A template print with the total check; true when printed. `atOnce`
  // skips the preview and its dialog.
  bool PrintWithTemplate(const QString& templateName, bool atOnce = false);
  // The template a print loaded last (打印格式设计 opens it).
  QString LastTemplate() const { return lastTemplate_; }
  // The slip of the bill (with discount column); true when printed.
  bool PrintSlip();
  // Writes the bill with its header block to `path` (.xlsx); the message
  // for a failure, empty on success.
  QString ExportExcelWithHead(const QString& path);
  // Excel export into the export folder; returns the file written or empty.
  QString acExportExcelHaveHeadExecute();

 protected:
  void acPrintExecute() override;
  void FormShow() override;
  bool LineValueCheck(int row, const QString& field, const QVariant& value) override;
  bool Qry_BookinfoAfterPost(QSqlDatabase db, const QList<zandor::documents::BillLine>& lines) override;

 private:
  // The stock rule of a rising quantity; the stock and floor as the entry's
  // lookup read them when given, else read now.
  bool CheckQuantity(int row, long long oldQty, long long newQty, const std::optional<QVariant>& knownStock = {},
                     const std::optional<QVariant>& knownFloor = {});
  void CheckDiscount(int row, const Decimal& discount);
  void CheckCredit();
  void CheckStockOfBill();
  void SetLineCosts();
  void StepDiscounts(const Decimal& step, const QString& question);
  void ShowClient();
  int HeaderLibNo() const;
  void BuildDocumentCommands();
  bool PrintTotalsOk();
  zandor::sales::SellLineReads reads_;
  // lines copied from a document or register skip the close-out offer
  bool copyingLines_ = false;
  bool copyRefused_ = false;
  // subscription rows taken as lines of the bill in this edit, each with
  // the quantity it delivered when taken
  QList<zandor::purchasing::TakenAllotment> takenSubscriptions_;
  // Whether register row `rowId` is a line of the bill already; a row whose
  // line was deleted may be taken again.
  bool SubscriptionTaken(long long rowId);
  // a taken row the register changed before the save: shown as it stands
  std::optional<zandor::purchasing::TakenAllotment> changedAllotment_;
  QString lastTemplate_ = QStringLiteral("批销业务清单1");
};
