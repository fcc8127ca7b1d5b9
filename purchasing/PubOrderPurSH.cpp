#include "purchasing/PubOrderPurSH.h"

#include <QHBoxLayout>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "purchasing/PUR_LoadingFrm.h"

using namespace zandor::documents;

TF_PubOrder_PurSH::TF_PubOrder_PurSH(QWidget* parent) : TRootFrm(parent) {
  setObjectName(QStringLiteral("F_PubOrder_PurSH"));
  setWindowTitle(QStringLiteral("收货情况(根据报订单)按住CTRL键多选"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  cbxAll = new QCheckBox(QStringLiteral("显示所有本客户所有收订记录(包含已完成的)"), this);
  cbxMulti = new QCheckBox(QStringLiteral("多选"), this);
  btnQuery = new QPushButton(QStringLiteral("查询"), this);
  btnSelect = new QPushButton(QStringLiteral("选中"), this);
  btnAuto = new QPushButton(QStringLiteral("自动"), this);
  for (QWidget* w : {static_cast<QWidget*>(cbxAll), static_cast<QWidget*>(cbxMulti), static_cast<QWidget*>(btnQuery),
                     static_cast<QWidget*>(btnSelect), static_cast<QWidget*>(btnAuto)})
    bar->addWidget(w);
  bar->addStretch();
  root->addLayout(bar);
  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  model_ = new QSqlQueryModel(this);
  DBGrid1->setModel(model_);
  root->addWidget(DBGrid1, 1);
  connect(cbxMulti, &QCheckBox::toggled, this, [this](bool on) {
    DBGrid1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(btnQuery, &QPushButton::clicked, this, [this] { Query(supplier_); });
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnAuto, &QPushButton::clicked, this, [this] { btnAutoClick(); });
  connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { AddRows({i.row()}); });
}

TPUR_LoadingFrm* TF_PubOrder_PurSH::Receipt() const {
  if (receipt_) return receipt_;
  return qobject_cast<TPUR_LoadingFrm*>(zandor::FindForm(QStringLiteral("TPUR_LoadingFrm")));
}

void TF_PubOrder_PurSH::FormShow() {
  TRootFrm::FormShow();
  if (TPUR_LoadingFrm* r = Receipt()) Query(r->wwDBProvide->text().trimmed());
}

bool TF_PubOrder_PurSH::Query(const QString& supplier) {
  supplier_ = supplier;
  const int lib = Receipt() ? Receipt()->Document()->header().value(QStringLiteral("LIB_NO")).toInt() : 1;
  QSqlQuery q(zandor::db::main());
  q.prepare(QStringLiteral(
                "select o.order_date, o.order_no, o.book_name, o.publish, o.author, o.price, o.number, o.inqty, "
                "o.number - o.inqty as diffqty, (select coalesce(sum(l.lib), 0) from inv_libup l "
                "where l.book_id = o.book_id and l.lib_no = ?) as lib, o.isbn, o.discount, o.seq_no, o.remark, "
                "o.dremark, o.book_id from vwpur_orderdetaild o where o.client_id = ?") +
            (cbxAll->isChecked() ? QString() : QStringLiteral(" and o.number > o.inqty")) +
            QStringLiteral(" order by o.order_date, o.order_no, o.seq_no"));
  q.addBindValue(lib);
  q.addBindValue(supplier);
  if (!q.exec()) {
    qWarning("receipt status: %s", qPrintable(q.lastError().text()));
    ShowWarning(QStringLiteral("查询出错，请检查条件!"));
    return false;
  }
  model_->setQuery(std::move(q));
  while (model_->canFetchMore()) model_->fetchMore();
  const QStringList captions{QStringLiteral("报订日期"), QStringLiteral("报订单号"), QStringLiteral("书名"),
                             QStringLiteral("版别"),     QStringLiteral("作者"),     QStringLiteral("定价"),
                             QStringLiteral("报订数"),   QStringLiteral("已收货数"), QStringLiteral("未收货数"),
                             QStringLiteral("当前仓库存"), QStringLiteral("书号"),   QStringLiteral("报订折扣"),
                             QStringLiteral("明细号"),   QStringLiteral("整单备注"), QStringLiteral("明细备注")};
  for (int i = 0; i < captions.size(); ++i) model_->setHeaderData(i, Qt::Horizontal, captions[i]);
  DBGrid1->setColumnHidden(captions.size(), true);
  return true;
}

int TF_PubOrder_PurSH::btnSelectClick() {
  QList<int> rows;
  if (cbxMulti->isChecked()) {
    for (const QModelIndex& i : DBGrid1->selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
  } else if (DBGrid1->currentIndex().isValid()) {
    rows << DBGrid1->currentIndex().row();
  }
  return AddRows(rows);
}

int TF_PubOrder_PurSH::btnAutoClick() {
  QList<int> rows;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const QSqlRecord rec = model_->record(r);
    if (rec.value(QStringLiteral("lib")).toLongLong() <= rec.value(QStringLiteral("diffqty")).toLongLong()) rows << r;
  }
  return AddRows(rows);
}

int TF_PubOrder_PurSH::AddRows(const QList<int>& rows) {
  TPUR_LoadingFrm* r = Receipt();
  if (!r || r->BillState() == EditState::Browse || model_->rowCount() == 0) return 0;
  int added = 0;
  for (int row : rows) {
    const QSqlRecord rec = model_->record(row);
    // the ordered quantity, as the order was placed
    if (r->AddOrderLine(rec.value(QStringLiteral("book_id")).toLongLong(), rec.value(QStringLiteral("number")).toLongLong(),
                        rec.value(QStringLiteral("discount")), rec.value(QStringLiteral("order_no")).toString()))
      ++added;
  }
  return added;
}
