/*
 * Lets the till park its current sale, lists parked sales and puts one back into the till. The
 * upper grid is filled from shown_ in the same order, so a row number in the grid is also the
 * index of its sale in shown_. A change of the current row loads that sale's lines into the lower
 * grid. Parking and taking back read the whole list again, while a delete removes one entry from
 * shown_ and from the model.
 */
#include "retail/PubSal_RetailTempHang.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "retail/ReadOnlyGrid.h"
#include "retail/SAL_RetailFrm.h"

namespace zandor::retail {

TFPubSal_RetailTempHang::TFPubSal_RetailTempHang(TSAL_RetailFrm* till, QWidget* parent)
    : TRootNewFrm(parent), till_(till) {
  setObjectName(QStringLiteral("FPubSal_RetailTempHang"));
  setWindowTitle(QStringLiteral("零售挂单"));
  auto* root = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  btnHang = new QPushButton(QStringLiteral("&A立即挂单"), this);
  btnTakeBack = new QPushButton(QStringLiteral("&Q取单到零售"), this);
  btnShowAll = new QPushButton(QStringLiteral("&X查看以前挂单"), this);
  btnDelete = new QPushButton(QStringLiteral("&D删除明细"), this);
  btnClose = new QPushButton(QStringLiteral("&Z关闭"), this);
  for (QPushButton* b : {btnHang, btnTakeBack, btnShowAll, btnDelete, btnClose}) buttons->addWidget(b);
  root->addLayout(buttons);

  Master = new QStandardItemModel(0, 7, this);
  Master->setHorizontalHeaderLabels({QStringLiteral("单号"), QStringLiteral("开单时间"), QStringLiteral("会员号"),
                                     QStringLiteral("自增码"), QStringLiteral("仓号"), QStringLiteral("备注"),
                                     QStringLiteral("标记")});
  Detail = new QStandardItemModel(0, 7, this);
  Detail->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("条码"), QStringLiteral("商品名称"),
                                     QStringLiteral("单位"), QStringLiteral("零售价"), QStringLiteral("数量"),
                                     QStringLiteral("折扣")});
  gridMaster = readOnlyGrid(this, Master);
  gridDetail = readOnlyGrid(this, Detail);
  root->addWidget(gridMaster, 1);
  root->addWidget(new QLabel(QStringLiteral("主表单号↑   单据明细↓"), this));
  root->addWidget(gridDetail, 1);

  connect(btnHang, &QPushButton::clicked, this, &TFPubSal_RetailTempHang::btnHangClick);
  connect(btnTakeBack, &QPushButton::clicked, this, &TFPubSal_RetailTempHang::btnTakeBackClick);
  connect(btnShowAll, &QPushButton::clicked, this, &TFPubSal_RetailTempHang::btnShowAllClick);
  connect(btnDelete, &QPushButton::clicked, this, &TFPubSal_RetailTempHang::btnDeleteClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The view makes its selection model when readOnlyGrid sets the model, so this connection must
  // come after that; another setModel on the grid would leave it tied to the old one. The indexes
  // are dropped because showLines asks the grid itself.
  connect(gridMaster->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { showLines(); });
  showList(ParkedList::OwnOpen);
}

void TFPubSal_RetailTempHang::showList(ParkedList which) {
  shown_ = listParkedSales(which, AppState().OperatorID);
  Master->removeRows(0, Master->rowCount());
  for (const ParkedSale& p : shown_) {
    appendTextRow(Master, {p.orderNo, p.orderDate.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), p.header.memberId,
                           QString::number(p.id), QString::number(p.header.libNo), p.header.remark, p.operatorId});
  }
  selectRow(0);
  // Called directly so that the lower grid also matches an empty list, where selectRow finds no
  // row to make current.
  showLines();
}

// Rows out of range are ignored, so callers may pass 0 for an empty list or the -1 that is left
// after the last row is deleted.
void TFPubSal_RetailTempHang::selectRow(int row) {
  if (row >= 0 && row < Master->rowCount()) gridMaster->setCurrentIndex(Master->index(row, 0));
}

// With no current row the index gives -1 and the result is 0. The upper bound matters while shown_
// is already shorter than the grid, in the middle of a delete.
int TFPubSal_RetailTempHang::selectedId() const {
  const int row = gridMaster->currentIndex().row();
  return row >= 0 && row < shown_.size() ? shown_.at(row).id : 0;
}

void TFPubSal_RetailTempHang::showLines() {
  Detail->removeRows(0, Detail->rowCount());
  const int id = selectedId();
  if (id == 0) return;
  int seq = 0;
  for (const RetailLine& l : parkedLines(id)) {
    appendTextRow(Detail, {QString::number(++seq), l.isbn, l.bookName, l.publish, l.price.toString(2),
                           QString::number(l.number), l.discount.toString()});
  }
}

void TFPubSal_RetailTempHang::askBackToTill() {
  if (AskYesNo(QStringLiteral("是否马上回到零售界面？"), QStringLiteral("是否回到零售"))) accept();
}

// The new bill is started only after parkSale has succeeded, so a failed parking returns before
// NewBill. The list then switches to all open sales, not just the operator's own.
void TFPubSal_RetailTempHang::btnHangClick() {
  if (!till_) return;
  if (!parkSale(till_->acCopyMasterExecute(), till_->acCopyExecute(), AppState().PosNo, AppState().OperatorID)) return;
  ShowInfo(QStringLiteral("挂单成功!"));
  till_->NewBill();
  showList(ParkedList::AllOpen);
  askBackToTill();
}

void TFPubSal_RetailTempHang::btnTakeBackClick() {
  const int id = selectedId();
  if (!till_ || id == 0) return;
  const auto taken = takeBackParkedSale(id);
  if (taken) {
    // The lines enter the till one by one, each with the sale's header. The list below is read
    // again even when nothing was taken.
    for (const RetailLine& l : taken->lines) till_->acCopyFromHangExecute(l, taken->header);
  }
  showList(ParkedList::AllOpen);
  if (taken) askBackToTill();
}

void TFPubSal_RetailTempHang::btnShowAllClick() { showList(ParkedList::All); }

void TFPubSal_RetailTempHang::btnDeleteClick() {
  const int id = selectedId();
  if (id == 0) return;
  if (!AskYesNo(QStringLiteral("确实要删除这条记录?"), QStringLiteral("删除确认"))) return;
  const int row = gridMaster->currentIndex().row();
  if (deleteParkedSale(id)) {
    shown_.removeAt(row);
    Master->removeRow(row);
    // The row that moved up becomes current, or the new last one. With three sales and row 2
    // deleted, two rows remain and qMin(2, 1) selects row 1; after the only sale, qMin(0, -1)
    // selects nothing.
    selectRow(qMin(row, Master->rowCount() - 1));
    // After the removal the wanted row may already be current, and then selectRow signals no
    // change; this call loads the right lines in any case.
    showLines();
  }
}

}  // namespace zandor::retail
