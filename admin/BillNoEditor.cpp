#include "admin/BillNoEditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::admin {

namespace {
QString belowUsed(qlonglong used) {
  return QStringLiteral("最大值不能小于已经用过的号码%1，请重新输入！").arg(used);
}

// Locks the counter row, compares with the highest number in use and stores.
QString setCounter(const QString& lockSql, const QVariantList& key, const QString& floorSql, const QVariantList& floorArgs,
                   const QString& updateSql, qlonglong value) {
  if (value < 0) return QStringLiteral("最大值不能为负数，请重新输入！");
  db::Transaction tx;
  TbtAdoQuery q;
  if (!tx.isActive() || !q.OpenSQLMsg(lockSql, key)) return QStringLiteral("保存不成功！");
  if (q.eof()) return QStringLiteral("没有这个单号规则，请先打开！");
  if (!q.OpenSQLMsg(floorSql, floorArgs) || q.eof()) return QStringLiteral("保存不成功！");
  const qlonglong used = q.value(0).toLongLong();
  if (value < used) return belowUsed(used);
  QVariantList args{value};
  args += key;
  if (!q.RunSQLMsg(updateSql, args) || !tx.commit()) return QStringLiteral("保存不成功！");
  return {};
}
}  // namespace

QString SetBillNoCounter(const QString& ctype, const QString& types, const QString& month, qlonglong value) {
  const QVariantList key{ctype, types, month};
  return setCounter(
      QStringLiteral("select max_id from pub_ordermaxid where ctype = ? and types = ? and order_month = ? for update"), key,
      QStringLiteral("select zandor_counter_floor(?, ?, ?)"), key,
      QStringLiteral("update pub_ordermaxid set max_id = ?, lastuptime = getdate() where ctype = ? and types = ? and order_month = ?"),
      value);
}

QString SetIdCounter(const QString& ctype, qlonglong value) {
  return setCounter(QStringLiteral("select max_id from pub_maxid where ctype = ? for update"), {ctype},
                    QStringLiteral("select zandor_maxid_floor(?)"), {ctype},
                    QStringLiteral("update pub_maxid set max_id = ?, lastuptime = getdate() where ctype = ?"), value);
}

}  // namespace zandor::admin

namespace {
QTableView* grid(QWidget* parent, QStandardItemModel* model, const QString& hint) {
  auto* v = new QTableView(parent);
  v->setModel(model);
  v->setToolTip(hint);
  v->horizontalHeader()->setStretchLastSection(true);
  return v;
}

void load(QStandardItemModel* model, const QString& sql, const QStringList& columns, int editable) {
  model->removeRows(0, model->rowCount());
  TbtAdoQuery q;
  if (!q.OpenSQL(sql)) return;  // an empty grid, as before
  for (; !q.eof(); q.next()) {
    QList<QStandardItem*> row;
    for (int c = 0; c < columns.size(); ++c) {
      auto* item = new QStandardItem(q.str(columns[c]).trimmed());
      if (c != editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      row << item;
    }
    model->appendRow(row);
  }
}
}  // namespace

TF_sysBillNo::TF_sysBillNo(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_sysBillNo"));
  setWindowTitle(QStringLiteral("系统单号编辑"));
  resize(640, 560);
  OrderModel = new QStandardItemModel(0, 4, this);
  OrderModel->setHorizontalHeaderLabels({QStringLiteral("单据"), QStringLiteral("年月"), QStringLiteral("最大值"),
                                         QStringLiteral("主键识别")});
  MaxModel = new QStandardItemModel(0, 2, this);
  MaxModel->setHorizontalHeaderLabels({QStringLiteral("类型"), QStringLiteral("最大序号")});
  DBGridOrder = grid(this, OrderModel, QStringLiteral("各单号规则编辑"));
  DBGridMax = grid(this, MaxModel, QStringLiteral("图书资料等最大值规则编辑"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(DBGridOrder, 2);
  top->addWidget(DBGridMax, 1);
  auto* bar = new QHBoxLayout;
  BtnOpen = new QPushButton(QStringLiteral("打开"), this);
  BtnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  bar->addStretch();
  bar->addWidget(BtnOpen);
  bar->addWidget(BtnClose);
  top->addLayout(bar);
  connect(BtnOpen, &QPushButton::clicked, this, &TF_sysBillNo::BtnOpenClick);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(OrderModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* it) {
    if (!loading_) orderEdited(it->row());
  });
  connect(MaxModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* it) {
    if (!loading_) maxEdited(it->row());
  });
}

void TF_sysBillNo::BtnOpenClick() {
  loading_ = true;
  load(OrderModel, QStringLiteral("select ctype, order_month, max_id, types from pub_ordermaxid order by order_month desc, ctype"),
       {QStringLiteral("ctype"), QStringLiteral("order_month"), QStringLiteral("max_id"), QStringLiteral("types")}, 2);
  load(MaxModel, QStringLiteral("select ctype, max_id from pub_maxid order by ctype"),
       {QStringLiteral("ctype"), QStringLiteral("max_id")}, 1);
  loading_ = false;
}

void TF_sysBillNo::orderEdited(int row) {
  auto text = [&](int c) { return OrderModel->item(row, c)->text(); };
  bool ok = false;
  const qlonglong v = text(2).trimmed().toLongLong(&ok);
  const QString refused = ok ? zandor::admin::SetBillNoCounter(text(0), text(3), text(1), v)
                             : QStringLiteral("最大值必须是整数，请重新输入！");
  if (!refused.isEmpty()) ShowMsgBox(refused, zandor::appTitle(), 0);
  BtnOpenClick();  // shows what is stored
}

void TF_sysBillNo::maxEdited(int row) {
  bool ok = false;
  const qlonglong v = MaxModel->item(row, 1)->text().trimmed().toLongLong(&ok);
  const QString refused = ok ? zandor::admin::SetIdCounter(MaxModel->item(row, 0)->text(), v)
                             : QStringLiteral("最大值必须是整数，请重新输入！");
  if (!refused.isEmpty()) ShowMsgBox(refused, zandor::appTitle(), 0);
  BtnOpenClick();
}
