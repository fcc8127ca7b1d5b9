#pragma once
// "零售挂单": park the till's sale, list parked sales (upper grid) with the
// selected one's lines (lower grid), take one back into the till, delete one.
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "foundation/RootForms.h"
#include "retail/SuspendedSales.h"

namespace zandor::retail {

class TSAL_RetailFrm;

class TFPubSal_RetailTempHang : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPubSal_RetailTempHang(TSAL_RetailFrm* till, QWidget* parent = nullptr);

  void btnHangClick();      // &A立即挂单
  void btnTakeBackClick();  // &Q取单到零售
  void btnShowAllClick();   // &X查看以前挂单
  void btnDeleteClick();    // &D删除明细

  // Shows a list and selects its first row.
  void showList(ParkedList which);
  // The parked sale of the selected upper row (0: none).
  int selectedId() const;
  void selectRow(int row);

  QTableView* gridMaster;
  QTableView* gridDetail;
  QStandardItemModel* Master;
  QStandardItemModel* Detail;
  QPushButton* btnHang;
  QPushButton* btnTakeBack;
  QPushButton* btnShowAll;
  QPushButton* btnDelete;
  QPushButton* btnClose;

 private:
  void showLines();
  void askBackToTill();
  TSAL_RetailFrm* till_;
  QList<ParkedSale> shown_;
};

}  // namespace zandor::retail

using zandor::retail::TFPubSal_RetailTempHang;
