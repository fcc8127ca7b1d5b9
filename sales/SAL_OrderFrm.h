#pragma once
// The customer order: what a client ordered and has not received yet. It
// holds no stock and no money; sales bills whose lines name the order
// deliver it, and the database keeps each line's delivered quantity.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "purchasing/TradeBillFrm.h"

class TSAL_OrderFrm : public TTradeBillFrm {
  Q_OBJECT
 public:
  explicit TSAL_OrderFrm(QWidget* parent = nullptr);

  static QStringList LineFields();

  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;

  // 更改单号&C: the renumbering dialog (browsing only).
  void ToolButton5Click();
  // The renumbering itself; true when the order now has `newNo`.
  bool RenumberTo(const QString& newNo);
  // 相同明细合并: lines of one book become one line holding their summed
  // quantities, bought-in quantities and purchase reference (editing only).
  // The merge log is written by the save of the merged order. Returns the
  // number of lines removed.
  int btnCalAllClick();
  // 明细: the lines removed by this operator's last merge.
  void btnDetailClick();

  QAction* ToolButton5;           // 更改单号&C
  QAction* btnCalAll;             // 相同明细合并
  QAction* btnDetail;             // 明细
  QAction* N1SalorderBook_id;     // 报纸期刊*预订录入

 protected:
  void acPrintExecute() override;
  bool Qry_BookinfoAfterPost(QSqlDatabase db, const QList<zandor::documents::BillLine>& lines) override;

 private:
  QList<QVariantList> mergeLog_;  // rows of TEMP_SALORDERDEL waiting for the save
  // saved lines a merge removed (SELF_ADDID) and their book: the sales
  // lines that delivered on them move to the book's merged line at the save
  QList<QPair<long long, long long>> mergedAway_;
};

// 更改收订单号
class TFpubordernoFrm : public QDialog {
  Q_OBJECT
 public:
  TFpubordernoFrm(const QString& oldNo, QWidget* parent = nullptr);
  QLabel* lblOldNo;
  QLineEdit* edtNewNo;
};

// 明细合并记录
class TF_salOrderDelmemo : public QDialog {
  Q_OBJECT
 public:
  explicit TF_salOrderDelmemo(QWidget* parent = nullptr);
  void Query();  // 查看
 private:
  class QSqlQueryModel* model_;
};
