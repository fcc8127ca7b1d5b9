/*
 * Reads the order lines of a book that still have copies outstanding, shows them in two dialogs
 * where arriving copies are set against them, and takes write-offs back when a saved receipt line
 * goes. Each list query shares its condition with an exists probe, so the two agree on what counts
 * as open. The dialogs work on their own copies of the rows and touch no table: one yields an
 * order number and a quantity, the other a list of write-offs. Only giveBackCustomerWriteOffs
 * writes, on the connection it is given.
 */
#include "purchasing/OrderWriteOff.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::purchasing {

namespace {
// The open lines of a book's orders (a receipt may write them off).
QString openPurchaseOrdersWhere(const QString& bookIdExpr) {
  // The expression goes into the SQL as text, so it has to be a placeholder or a column name. The
  // supplier's placeholder follows it: with "?" the caller binds book, then supplier; with a
  // column such as m.book_id it binds the supplier alone.
  return QStringLiteral(" from vwpur_orderdetaild where number > inqty and book_id = ") + bookIdExpr +
         QStringLiteral(" and client_id = ?");
}
QString openCustomerOrdersWhere(const QString& bookIdExpr) {
  return QStringLiteral(" from vwsal_orderdetaild_pur where number > inqty and book_id = ") + bookIdExpr;
}
}  // namespace

QString hasOpenPurchaseOrdersSql(const QString& bookIdExpr) {
  return QStringLiteral("exists (select 1") + openPurchaseOrdersWhere(bookIdExpr) + u')';
}

QString hasOpenCustomerOrdersSql(const QString& bookIdExpr) {
  return QStringLiteral("exists (select 1") + openCustomerOrdersWhere(bookIdExpr) + u')';
}

QList<OpenOrderLine> openPurchaseOrderLines(qlonglong bookId, const QString& supplier) {
  QList<OpenOrderLine> rows;
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select book_id, order_no, seq_no, discount, number, inqty") +
                        openPurchaseOrdersWhere(QStringLiteral("?")) + QStringLiteral(" order by order_no, seq_no"),
                    {bookId, supplier.trimmed()}))
    return rows;
  // The values fill OpenOrderLine by position, the {} standing for the customer name, so a field
  // added in the middle of the struct would shift them.
  for (; !q.eof(); q.next())
    rows.append({q.str(QStringLiteral("order_no")), q.toInt(QStringLiteral("seq_no")), bookId, {},
                 q.str(QStringLiteral("discount")), q.toLongLong(QStringLiteral("number")),
                 q.toLongLong(QStringLiteral("inqty"))});
  return rows;
}

// Returns an empty list for a failed query as well as for a book without open lines; the caller
// cannot tell the two apart.
QList<OpenOrderLine> openCustomerOrderLines(qlonglong bookId) {
  QList<OpenOrderLine> rows;
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select book_id, order_no, seq_no, name, discount, number, inqty") +
                        openCustomerOrdersWhere(QStringLiteral("?")) + QStringLiteral(" order by order_no, seq_no"),
                    {bookId}))
    return rows;
  for (; !q.eof(); q.next())
    rows.append({q.str(QStringLiteral("order_no")), q.toInt(QStringLiteral("seq_no")), bookId,
                 q.str(QStringLiteral("name")), q.str(QStringLiteral("discount")),
                 q.toLongLong(QStringLiteral("number")), q.toLongLong(QStringLiteral("inqty"))});
  return rows;
}

// Finds the order lines by purno, the stamp that the receipt window's save sets together with the
// raised inqty.
bool giveBackCustomerWriteOffs(QSqlDatabase db, const QString& receiptNo, qlonglong bookId, long long qty) {
  TbtAdoQuery q(db);
  // A null counter counts as 0. With 5 to give back, an inqty of 7 becomes 2 and an inqty of 3
  // becomes 0.
  if (!q.RunSQLMsg(QStringLiteral("update sal_orderdetail set inqty = greatest(coalesce(inqty, 0) - ?, 0) "
                                  "where book_id = ? and purno = ?"),
                   {qty, bookId, receiptNo}))
    return false;
  if (!q.OpenSQLMsg(QStringLiteral("select min(client_id) as oldclient_id from vwpur_loaddetail where book_id = ?"),
                    {bookId}))
    return false;
  // min() without a group by yields one row even when no line of the book is left, holding null;
  // the null test catches that case. The book then keeps the supplier it has, and the step counts
  // as done.
  if (q.eof() || q.isNull(QStringLiteral("oldclient_id"))) return true;
  const QString supplier = q.str(QStringLiteral("oldclient_id"));
  return q.RunSQLMsg(QStringLiteral("update bas_bookinfo set client_id = ? where book_id = ?"), {supplier, bookId});
}

}  // namespace zandor::purchasing

using namespace zandor::purchasing;

namespace {
// Model row r always shows rows[r]; both dialogs rely on this to get from the selected row to its
// order line. The name column exists for customers only, which puts arrived and outstanding in
// columns 4 and 5 there.
QStandardItemModel* orderModel(QObject* parent, const QList<OpenOrderLine>& rows, bool customer) {
  auto* m = new QStandardItemModel(parent);
  m->setHorizontalHeaderLabels(customer ? QStringList{QStringLiteral("收订单号"), QStringLiteral("客户名称"),
                                                      QStringLiteral("收订数量"), QStringLiteral("折扣"),
                                                      QStringLiteral("已到数"), QStringLiteral("未到数")}
                                        : QStringList{QStringLiteral("报订单号"), QStringLiteral("报订数量"),
                                                      QStringLiteral("折扣"), QStringLiteral("已到数"),
                                                      QStringLiteral("未到数")});
  for (const OpenOrderLine& r : rows) {
    QList<QStandardItem*> items{new QStandardItem(r.orderNo)};
    if (customer) items << new QStandardItem(r.name);
    items << new QStandardItem(QString::number(r.number)) << new QStandardItem(r.discount)
          << new QStandardItem(QString::number(r.inqty)) << new QStandardItem(QString::number(r.number - r.inqty));
    m->appendRow(items);
  }
  return m;
}

QTableView* orderGrid(QWidget* parent, QStandardItemModel* m) {
  auto* v = new QTableView(parent);
  v->setModel(m);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Preselecting the first row means that confirming without a click still names an order.
  if (m->rowCount() > 0) v->setCurrentIndex(m->index(0, 0));
  return v;
}

void bookInfo(QFormLayout* f, QWidget* parent, const QString& publish, const QString& title, const QString& price) {
  f->addRow(QStringLiteral("版别"), new QLabel(publish, parent));
  f->addRow(QStringLiteral("名称"), new QLabel(title, parent));
  f->addRow(QStringLiteral("定价"), new QLabel(price, parent));
}
}  // namespace

TF_puborder_logoffpur::TF_puborder_logoffpur(const QList<OpenOrderLine>& rows, const QString& publish,
                                             const QString& title, const QString& price, long long arriving,
                                             QWidget* parent)
    : QDialog(parent), rows_(rows) {
  setWindowTitle(QStringLiteral("报订单注销"));
  auto* root = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  bookInfo(f, this, publish, title, price);
  // the line's own quantity, so 确定 keeps what was typed unless changed
  edtQty = new QLineEdit(QString::number(arriving), this);
  f->addRow(QStringLiteral("当前到货数"), edtQty);
  root->addLayout(f);
  DBGrid1 = orderGrid(this, orderModel(this, rows, false));
  root->addWidget(DBGrid1);
  root->addWidget(new QLabel(QStringLiteral("*有多条记录时，选中那一条那一条就生效。"), this));
  auto* b = new QHBoxLayout;
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  b->addStretch();
  b->addWidget(btnOK);
  b->addWidget(btnCancel);
  root->addLayout(b);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TF_puborder_logoffpur::SelectedOrder() const {
  const QModelIndex i = DBGrid1->currentIndex();
  return i.isValid() && i.row() < rows_.size() ? rows_.at(i.row()).orderNo : QString();
}

TF_puborder_logoffpur_sal::TF_puborder_logoffpur_sal(const QList<OpenOrderLine>& rows, const QString& publish,
                                                     const QString& title, const QString& price, long long arriving,
                                                     QWidget* parent)
    : QDialog(parent), rows_(rows) {
  setWindowTitle(QStringLiteral("销售收订单转进货注销"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(
      QStringLiteral("说明：使用此功能在收订单时尽可能一个品种在一张单中只出现一次，方便进行注销。"), this));
  auto* f = new QFormLayout;
  bookInfo(f, this, publish, title, price);
  edtQty = new QLineEdit(QString::number(arriving), this);
  f->addRow(QStringLiteral("当前进货数"), edtQty);
  root->addLayout(f);
  model_ = orderModel(this, rows, true);
  DBGrid1 = orderGrid(this, model_);
  root->addWidget(DBGrid1);
  auto* b = new QHBoxLayout;
  btnWriteOff = new QPushButton(QStringLiteral("&A本次注销收订数量(选中一条收订记录)"), this);
  btnOK = new QPushButton(QStringLiteral("确定"), this);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  b->addWidget(btnWriteOff);
  b->addStretch();
  b->addWidget(btnOK);
  b->addWidget(btnCancel);
  root->addLayout(b);
  connect(btnWriteOff, &QPushButton::clicked, this, [this] { btnWriteOffClick(); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Cancel writes nothing: the write-offs of this dialog are dropped
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    pending_.clear();
    reject();
  });
}

// Changes the two counter columns in place, so the grid keeps its current row, from which
// btnWriteOffClick then moves on. The numbers 4 and 5 fit the customer layout of orderModel only.
void TF_puborder_logoffpur_sal::ShowRows() {
  for (int r = 0; r < rows_.size(); ++r) {
    model_->item(r, 4)->setText(QString::number(rows_[r].inqty));
    model_->item(r, 5)->setText(QString::number(rows_[r].number - rows_[r].inqty));
  }
}

bool TF_puborder_logoffpur_sal::btnWriteOffClick() {
  const QModelIndex cur = DBGrid1->currentIndex();
  if (!cur.isValid() || cur.row() >= rows_.size()) {
    btnOK->setFocus();
    return false;
  }
  OpenOrderLine& line = rows_[cur.row()];
  const long long arriving = Quantity();
  // Quantity() is read again at each click, so raising the number in the box lets the clerk go on.
  // Text that is no number reads as 0 and is refused here too.
  if (writtenOff_ >= arriving) {
    ShowWarning(QStringLiteral("请注意：已注销数大于或等于进货数了，请修改进货数!"));
    return false;
  }
  // the proposal comes from the selected line, which is also the one written off
  long long proposal = std::min(line.number - line.inqty, arriving);
  // After one refusal the proposal is what remains of the arrival. Example: 10 arrive, 5 are
  // written off, and the next line has 8 open. The first proposal is 8, and 5 + 8 = 13 is refused;
  // the next click proposes 10 - 5 = 5.
  if (overLimit_) proposal = arriving - writtenOff_;
  QString answer = QString::number(proposal);
  if (!InputQuery(QStringLiteral("请输入本次收订注销数量"), QStringLiteral("选中的记录进行注销"), answer)) return false;
  bool ok = true;
  const long long qty = answer.trimmed().isEmpty() ? 0 : answer.trimmed().toLongLong(&ok);
  if (!ok || qty < 0) {
    ShowWarning(QStringLiteral("请输入数字！"));
    return false;
  }
  // The total may reach the arriving quantity exactly: with 10 arriving and 5 written off, 5 more
  // pass and 6 do not.
  if (qty + writtenOff_ > arriving) {
    ShowWarning(QStringLiteral("请注意：要注销数大于或等于进货数了，请修改进货数!"));
    overLimit_ = true;
    return false;
  }
  // The pending entry, the dialog's total and the row's inqty have to change together. line refers
  // into rows_, so ShowRows and the next proposal for this row see the raised counter.
  pending_.append({line.orderNo, line.seqNo, line.bookId, qty});
  writtenOff_ += qty;
  line.inqty += qty;
  ShowRows();
  if (rows_.size() > 1 && cur.row() < rows_.size() - 1) {
    if (AskYesNo(QStringLiteral("是否继续注销?"), QStringLiteral("注销客户收订单"))) {
      DBGrid1->setCurrentIndex(model_->index(cur.row() + 1, 0));
      DBGrid1->setFocus();
    } else {
      btnOK->setFocus();
    }
  } else {
    btnOK->setFocus();
  }
  return true;
}
