/*
 * Lets the user pick one document number from a list fetched by SQL. The tag given at construction
 * fixes which statement runs, and each search reruns it with the text of the number box as filter.
 * The rows go into a read-only model behind the grid. Confirming stores a number in SelOrderNo and
 * accepts the dialog, so the caller reads that field afterwards.
 */
#include "sales/PubOrderSel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QVBoxLayout>

#include "foundation/Db.h"
#include "foundation/Query.h"

namespace {
// Every statement here has a single placeholder, the number pattern bound by Query, and puts
// order_no first because Choose reads column 0. A tag without a case, such as 2, gets an empty
// text.
QString listSql(int tag) {
  switch (tag) {
    case 1:
      // The exists test lists an order once however many lines are owing: number 10 with outqty 4
      // qualifies, 10 with 10 does not.
      return QStringLiteral(
          "select m.order_no as 单号, m.order_date as 日期, m.client_id as 客户, c.name as 名称, m.book_sum as 数量 "
          "from sal_ordermaster m left join bas_client c on c.client_no = m.client_id "
          "where exists (select 1 from sal_orderdetail d where d.order_no = m.order_no and d.number > d.outqty) "
          "and m.order_no ilike ? order by m.order_date desc limit 500");
    case 3:
      return QStringLiteral(
          "select m.order_no as 单号, m.order_date as 日期, m.client_id as 供应商, m.book_sum as 数量, m.money_s as 实洋 "
          "from pur_loadmaster m where m.ctype = 'L' and m.order_no ilike ? order by m.order_date desc limit 500");
    case 4:
      // The left join keeps bills whose client has no bas_client row; their name is just blank.
      return QStringLiteral(
          "select m.order_no as 单号, m.order_date as 日期, m.client_id as 客户, c.name as 名称, m.money_s as 实洋 "
          "from sal_sellmaster m left join bas_client c on c.client_no = m.client_id "
          "where m.ctype in ('L', 'R') and m.client_id <> '1' and m.order_no ilike ? "
          "order by m.order_date desc limit 500");
    case 5:
      return QStringLiteral(
          "select m.order_no as 单号, m.order_date as 日期, m.book_sum as 数量, m.money_s as 实洋 "
          "from inv_exchmaster m where m.order_no ilike ? order by m.order_date desc limit 500");
  }
  return {};
}
}  // namespace

TFSalOrderSel::TFSalOrderSel(int tag, const QString& caption, QWidget* parent) : QDialog(parent), tag_(tag) {
  setObjectName(QStringLiteral("FPubOrderSel"));
  setWindowTitle(caption.isEmpty() ? QStringLiteral("单据转换") : caption);
  resize(640, 420);
  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("单号："), this));
  edtOrderNo = new QLineEdit(this);
  top->addWidget(edtOrderNo);
  auto* find = new QPushButton(QStringLiteral("查询"), this);
  top->addWidget(find);
  lay->addLayout(top);
  model_ = new QSqlQueryModel(this);
  grid = new QTableView(this);
  grid->setModel(model_);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->setStretchLastSection(true);
  lay->addWidget(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  connect(find, &QPushButton::clicked, this, &TFSalOrderSel::Query);
  connect(edtOrderNo, &QLineEdit::returnPressed, this, &TFSalOrderSel::Query);
  connect(ok, &QPushButton::clicked, this, &TFSalOrderSel::Choose);
  connect(grid, &QTableView::doubleClicked, this, &TFSalOrderSel::Choose);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because it reads edtOrderNo and fills model_.
  Query();
}

void TFSalOrderSel::Query() {
  TbtAdoQuery q;
  // On failure the rows of the previous search stay in the grid.
  if (!q.OpenSQLMsg(listSql(tag_), QVariantList{zandor::likeContains(edtOrderNo->text().trimmed())})) return;
  // Resetting the model clears the grid's current row.
  model_->setQuery(q.takeQuery());
}

void TFSalOrderSel::Choose() {
  const QModelIndex i = grid->currentIndex();
  // Column 0 is read whichever cell is current, and a current row wins over typed text.
  if (i.isValid()) SelOrderNo = model_->data(model_->index(i.row(), 0)).toString().trimmed();
  else SelOrderNo = edtOrderNo->text().trimmed();
  // With neither a row nor typed text the dialog stays open.
  if (SelOrderNo.isEmpty()) return;
  accept();
}
