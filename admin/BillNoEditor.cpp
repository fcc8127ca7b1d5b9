/*
 * Shows the counters that bill numbers and record ids are drawn from in two grids and lets the
 * user change them. Each database function does its change in one transaction, compares with the
 * highest number in use and returns an empty text or the message of the refusal. In the form, a
 * changed value of a stored row is written as soon as its cell is committed, while an inserted row
 * stays pending until it is posted. After a stored row is changed or a new one posted, both grids
 * are read again, so they show what the database holds. loading_ keeps such reloads from being
 * taken for edits.
 */
#include "admin/BillNoEditor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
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
  // Negative values are refused before a transaction is opened, so this check costs no database
  // work and takes no lock.
  if (value < 0) return QStringLiteral("最大值不能为负数，请重新输入！");
  db::Transaction tx;
  TbtAdoQuery q;
  // The lock query comes first: with the row held by "for update", no other transaction can change
  // this counter between the comparison below and the update.
  if (!tx.isActive() || !q.OpenSQLMsg(lockSql, key)) return QStringLiteral("保存不成功！");
  if (q.eof()) return QStringLiteral("没有这个单号规则，请先打开！");
  // A floor query without a row counts as a failure, not as a floor of 0, so an unknown floor
  // never lets a value through.
  if (!q.OpenSQLMsg(floorSql, floorArgs) || q.eof()) return QStringLiteral("保存不成功！");
  const qlonglong used = q.value(0).toLongLong();
  // The floor itself is allowed: with 120 in use, 119 is refused and 120 is stored.
  if (value < used) return belowUsed(used);
  // The update has its "set max_id = ?" before the key's placeholders, so the value is bound first
  // and the key after it.
  QVariantList args{value};
  args += key;
  if (!q.RunSQLMsg(updateSql, args) || !tx.commit()) return QStringLiteral("保存不成功！");
  return {};
}
// Inserts a counter row after comparing with the highest number in use; an
// existing row of that key is refused, not overwritten.
QString addCounter(const QString& floorSql, const QVariantList& key, const QString& insertSql, qlonglong value) {
  if (value < 0) return QStringLiteral("最大值不能为负数，请重新输入！");
  db::Transaction tx;
  TbtAdoQuery q;
  // There is no row to lock yet; a row added meanwhile by someone else is caught by the insert's
  // conflict clause instead.
  if (!tx.isActive() || !q.OpenSQLMsg(floorSql, key) || q.eof()) return QStringLiteral("保存不成功！");
  const qlonglong used = q.value(0).toLongLong();
  if (value < used) return belowUsed(used);
  // The insert lists the key columns before max_id, so here the value goes last, the reverse of
  // setCounter.
  QVariantList args = key;
  args << value;
  // The insert is opened as a query because its "returning ctype" gives a row only when something
  // was inserted.
  if (!q.OpenSQLMsg(insertSql, args)) return QStringLiteral("保存不成功！");
  // No returned row means "on conflict do nothing" skipped the insert: the key exists already, and
  // its stored value stays untouched.
  if (q.eof()) return QStringLiteral("这个单号规则已经存在，请重新输入！");
  if (!tx.commit()) return QStringLiteral("保存不成功！");
  return {};
}

// Deletes a counter row under its lock. The floor is read after the row is held, and anything
// above 0 refuses the deletion: a floor of 57 gives the message naming 57, a floor of 0 lets the
// row go. The same key is bound to all three statements, so their placeholders must come in the
// same order.
QString deleteCounter(const QString& lockSql, const QString& floorSql, const QString& deleteSql, const QVariantList& key) {
  db::Transaction tx;
  TbtAdoQuery q;
  if (!tx.isActive() || !q.OpenSQLMsg(lockSql, key)) return QStringLiteral("删除不成功！");
  if (q.eof()) return QStringLiteral("没有这个单号规则，请先打开！");
  if (!q.OpenSQLMsg(floorSql, key) || q.eof()) return QStringLiteral("删除不成功！");
  const qlonglong used = q.value(0).toLongLong();
  if (used > 0) return QStringLiteral("这个单号规则已经用到%1号，不能删除！").arg(used);
  if (!q.RunSQLMsg(deleteSql, key) || !tx.commit()) return QStringLiteral("删除不成功！");
  return {};
}

// The keys as the numbering procedures look them up: the table name in
// upper case, no blanks around any part.
QVariantList orderKey(const QString& ctype, const QString& types, const QString& month) {
  return {ctype.trimmed().toUpper(), types.trimmed(), month.trimmed()};
}
}  // namespace

// The key is normalised before the checks, so a name or month of blanks alone counts as empty. An
// empty types is accepted, as a rule may have none.
QString AddBillNoCounter(const QString& ctype, const QString& types, const QString& month, qlonglong value) {
  const QVariantList key = orderKey(ctype, types, month);
  if (key[0].toString().isEmpty()) return QStringLiteral("单据不能为空，请重新输入！");
  if (key[2].toString().isEmpty()) return QStringLiteral("年月不能为空，请重新输入！");
  return addCounter(QStringLiteral("select zandor_counter_floor(?, ?, ?)"), key,
                    QStringLiteral("insert into pub_ordermaxid (ctype, types, order_month, max_id, lastuptime) "
                                   "values (?, ?, ?, ?, getdate()) on conflict do nothing returning ctype"),
                    value);
}

// The trimmed, upper-case name is used for both the floor and the insert, so the number compared
// belongs to the row that is stored.
QString AddIdCounter(const QString& ctype, qlonglong value) {
  const QString c = ctype.trimmed().toUpper();
  if (c.isEmpty()) return QStringLiteral("类型不能为空，请重新输入！");
  return addCounter(QStringLiteral("select zandor_maxid_floor(?)"), {c},
                    QStringLiteral("insert into pub_maxid (ctype, max_id, lastuptime) values (?, ?, getdate()) "
                                   "on conflict do nothing returning ctype"),
                    value);
}

// The key is matched exactly as passed, without the trimming and upper-casing done when a row is
// added.
QString DeleteBillNoCounter(const QString& ctype, const QString& types, const QString& month) {
  return deleteCounter(
      QStringLiteral("select max_id from pub_ordermaxid where ctype = ? and types = ? and order_month = ? for update"),
      QStringLiteral("select zandor_counter_floor(?, ?, ?)"),
      QStringLiteral("delete from pub_ordermaxid where ctype = ? and types = ? and order_month = ?"), {ctype, types, month});
}

QString DeleteIdCounter(const QString& ctype) {
  return deleteCounter(QStringLiteral("select max_id from pub_maxid where ctype = ? for update"),
                       QStringLiteral("select zandor_maxid_floor(?)"),
                       QStringLiteral("delete from pub_maxid where ctype = ?"), {ctype});
}

// The key goes in twice, once for the lock and the update and once for the floor, as setCounter
// takes the floor's arguments separately.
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
// A grid whose open cell editor can be handed to the row on a post.
class CounterGrid : public QTableView {
 public:
  using QTableView::QTableView;
  // Writes the text of an open cell editor to the model and closes the editor; does nothing when
  // no cell is being edited. state(), commitData() and closeEditor() are protected in the Qt view,
  // so this has to be a member of a subclass.
  void commitOpenEditor() {
    if (state() != EditingState) return;
    QWidget* editor = QApplication::focusWidget();
    // The focus may be outside this grid, for example on a button or in the other grid. Then the
    // last visible direct child of the viewport is taken as the editor.
    if (!editor || !viewport()->isAncestorOf(editor)) {
      editor = nullptr;
      for (QWidget* w : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible()) editor = w;
    }
    if (!editor) return;
    commitData(editor);
    // NoHint closes the editor without opening one in a neighbouring cell.
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
};

// Both grids must be made here: navigate() casts them back to CounterGrid without a check.
QTableView* grid(QWidget* parent, QStandardItemModel* model, const QString& hint) {
  auto* v = new CounterGrid(parent);
  v->setModel(model);
  v->setToolTip(hint);
  v->horizontalHeader()->setStretchLastSection(true);
  return v;
}

// Refills a model from a query. The entries of columns are in model order and are looked up by
// name, so the order in the select doesn't matter; editable is the index of the one column the
// user may change. The caller sets loading_ around the call.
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
  // The column order is relied on by index elsewhere: 0 table name, 1 month, 2 value, 3 types. In
  // the other model 0 is the name and 1 the value.
  OrderModel = new QStandardItemModel(0, 4, this);
  OrderModel->setHorizontalHeaderLabels({QStringLiteral("单据"), QStringLiteral("年月"), QStringLiteral("最大值"),
                                         QStringLiteral("主键识别")});
  MaxModel = new QStandardItemModel(0, 2, this);
  MaxModel->setHorizontalHeaderLabels({QStringLiteral("类型"), QStringLiteral("最大序号")});
  DBGridOrder = grid(this, OrderModel, QStringLiteral("各单号规则编辑"));
  DBGridMax = grid(this, MaxModel, QStringLiteral("图书资料等最大值规则编辑"));
  auto* top = new QVBoxLayout(this);
  // Builds one button bar and fills the form's button array. The texts must stay in the order of
  // NavButton, because the loop index is cast to it; it also gives the object name, so the delete
  // button of the second grid is Nav1_5.
  const auto navigator = [this](int g, QToolButton** buttons) {
    static const char* const texts[NavCount][2] = {
        {"|<", "第一条"}, {"<", "上一条"}, {">", "下一条"}, {">|", "最后一条"}, {"+", "插入"},
        {"-", "删除"},    {"^", "编辑"},   {"√", "保存"},   {"×", "取消"}};
    auto* bar = new QHBoxLayout;
    for (int b = 0; b < NavCount; ++b) {
      auto* button = new QToolButton(this);
      button->setText(QString::fromUtf8(texts[b][0]));
      button->setToolTip(QString::fromUtf8(texts[b][1]));
      button->setObjectName(QStringLiteral("Nav%1_%2").arg(g).arg(b));
      connect(button, &QToolButton::clicked, this, [this, g, b] { navigate(g, static_cast<NavButton>(b)); });
      buttons[b] = button;
      bar->addWidget(button);
    }
    bar->addStretch();
    return bar;
  };
  top->addLayout(navigator(0, OrderNav));
  top->addWidget(DBGridOrder, 2);
  top->addLayout(navigator(1, MaxNav));
  top->addWidget(DBGridMax, 1);
  auto* bar = new QHBoxLayout;
  BtnOpen = new QPushButton(QStringLiteral("打开"), this);
  BtnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  bar->addStretch();
  bar->addWidget(BtnOpen);
  bar->addWidget(BtnClose);
  top->addLayout(bar);
  connect(BtnOpen, &QPushButton::clicked, this, &TF_sysBillNo::BtnOpenClick);
  // reject() is virtual, so this reaches the form's own version with its question about unsaved
  // rows.
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The signal comes for any change of an item, so reloads are filtered out by loading_ and only a
  // committed edit of a stored row is written.
  connect(OrderModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* it) {
    // a typed new row waits for its post
    if (!loading_ && it->row() != pending_[0]) orderEdited(it->row());
  });
  connect(MaxModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* it) {
    if (!loading_ && it->row() != pending_[1]) maxEdited(it->row());
  });
  // This has to follow grid(), since setting a model gives the view a new selection model and a
  // connection to the earlier one would be lost.
  for (QTableView* v : {DBGridOrder, DBGridMax})
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, &TF_sysBillNo::updateNavigators);
  updateNavigators();
}

// Reads both grids again and drops the pending rows of both. Also serves as the refresh after a
// change, which is why it leaves opened_ set.
void TF_sysBillNo::BtnOpenClick() {
  loading_ = true;
  pending_[0] = pending_[1] = -1;
  load(OrderModel, QStringLiteral("select ctype, order_month, max_id, types from pub_ordermaxid order by order_month desc, ctype"),
       {QStringLiteral("ctype"), QStringLiteral("order_month"), QStringLiteral("max_id"), QStringLiteral("types")}, 2);
  load(MaxModel, QStringLiteral("select ctype, max_id from pub_maxid order by ctype"),
       {QStringLiteral("ctype"), QStringLiteral("max_id")}, 1);
  loading_ = false;
  opened_ = true;
  // A first row is selected only where the reload left no current cell, so that the navigator has
  // a row to work on.
  for (QTableView* v : {DBGridOrder, DBGridMax})
    if (v->model()->rowCount() > 0 && !v->currentIndex().isValid()) v->setCurrentIndex(v->model()->index(0, 0));
  updateNavigators();
}

// Sets the buttons from the current row and the pending state. With 3 rows and row 0 current,
// first and prior are off, next and last on (0 < 2). While a row is pending, moving, inserting and
// editing are off; delete, post and cancel stay available. Before the first open everything is
// off.
void TF_sysBillNo::updateNavigators() {
  for (int g = 0; g < 2; ++g) {
    QToolButton* const* nav = g == 0 ? OrderNav : MaxNav;
    const QTableView* v = gridView(g);
    const int rows = v->model()->rowCount();
    const int row = v->currentIndex().isValid() ? v->currentIndex().row() : -1;
    const bool pending = pending_[g] >= 0;
    nav[NavFirst]->setEnabled(opened_ && !pending && row > 0);
    nav[NavPrior]->setEnabled(opened_ && !pending && row > 0);
    nav[NavNext]->setEnabled(opened_ && !pending && row >= 0 && row < rows - 1);
    nav[NavLast]->setEnabled(opened_ && !pending && row >= 0 && row < rows - 1);
    nav[NavInsert]->setEnabled(opened_ && !pending);
    nav[NavDelete]->setEnabled(opened_ && row >= 0);
    nav[NavEdit]->setEnabled(opened_ && !pending && row >= 0);
    nav[NavPost]->setEnabled(opened_ && row >= 0);
    nav[NavCancel]->setEnabled(opened_ && row >= 0);
  }
}

void TF_sysBillNo::navigate(int g, NavButton b) {
  QTableView* v = gridView(g);
  QStandardItemModel* m = gridModel(g);
  const int rows = m->rowCount();
  const int row = v->currentIndex().isValid() ? v->currentIndex().row() : -1;
  // Without a current cell the column is -1, which is raised to 0 so that moving still gives a
  // valid index.
  const int col = qMax(0, v->currentIndex().column());
  // the value column: the one a stored row may change
  const int valueColumn = g == 0 ? 2 : 1;
  switch (b) {
    case NavFirst: if (rows > 0) v->setCurrentIndex(m->index(0, col)); break;
    case NavPrior: if (row > 0) v->setCurrentIndex(m->index(row - 1, col)); break;
    case NavNext: if (row + 1 < rows) v->setCurrentIndex(m->index(row + 1, col)); break;
    case NavLast: if (rows > 0) v->setCurrentIndex(m->index(rows - 1, col)); break;
    case NavInsert: {
      if (pending_[g] >= 0) break;
      QList<QStandardItem*> items;
      // The value starts as "0", so it parses as a number even if the user leaves it; the floor
      // check still decides whether 0 may be stored.
      for (int c = 0; c < m->columnCount(); ++c) items << new QStandardItem(c == valueColumn ? QStringLiteral("0") : QString());
      loading_ = true;
      m->appendRow(items);
      loading_ = false;
      // pending_ is set before the current cell moves, because that move calls updateNavigators(),
      // and before editing starts, so that the typed cells are not written as changes of a stored
      // row.
      pending_[g] = m->rowCount() - 1;
      v->setCurrentIndex(m->index(pending_[g], 0));
      v->edit(v->currentIndex());
      break;
    }
    case NavDelete: deleteRow(g); break;
    case NavEdit:
      if (row >= 0) {
        v->setCurrentIndex(m->index(row, pending_[g] == row ? col : valueColumn));
        v->edit(v->currentIndex());
      }
      break;
    case NavPost:
      // an open cell editor hands its text to the row first (a stored row
      // is written by that)
      static_cast<CounterGrid*>(v)->commitOpenEditor();
      // For a stored row the commit above has already saved the value and nothing is pending, so
      // only a new row is posted here.
      if (pending_[g] >= 0) postNew(g);
      break;
    case NavCancel:
      if (pending_[g] >= 0) {
        loading_ = true;
        m->removeRow(pending_[g]);
        loading_ = false;
        pending_[g] = -1;
      } else {
        BtnOpenClick();  // what is stored
      }
      break;
    case NavCount: break;
  }
  // pending_ can change without the current cell moving, so the buttons are set again after each
  // action.
  updateNavigators();
}

// Stores the pending row; call it only while one is pending. Success reloads the grids, which
// clears the pending state and puts the row in its sorted place.
bool TF_sysBillNo::postNew(int g) {
  QStandardItemModel* m = gridModel(g);
  const int row = pending_[g];
  auto text = [&](int c) { return m->item(row, c)->text(); };
  const int valueColumn = g == 0 ? 2 : 1;
  bool ok = false;
  const qlonglong v = text(valueColumn).trimmed().toLongLong(&ok);
  // Text that is no whole number, such as "12a" or an empty cell, is refused without asking the
  // database. The arguments follow the function, not the grid: types is column 3 and the month
  // column 1.
  const QString refused = !ok           ? QStringLiteral("最大值必须是整数，请重新输入！")
                          : g == 0      ? zandor::admin::AddBillNoCounter(text(0), text(3), text(1), v)
                                        : zandor::admin::AddIdCounter(text(0), v);
  if (!refused.isEmpty()) {
    ShowMsgBox(refused, zandor::appTitle(), 0);
    return false;  // the typed row stays for a correction
  }
  BtnOpenClick();
  return true;
}

void TF_sysBillNo::deleteRow(int g) {
  QTableView* v = gridView(g);
  QStandardItemModel* m = gridModel(g);
  if (!v->currentIndex().isValid()) return;
  const int row = v->currentIndex().row();
  // A pending row is not in the database, so deleting it is the same as cancelling it, without a
  // question.
  if (row == pending_[g]) {
    navigate(g, NavCancel);
    return;
  }
  if (!AskYesNo(QStringLiteral("确定要删除这条记录吗？"))) return;
  auto text = [&](int c) { return m->item(row, c)->text(); };
  const QString refused = g == 0 ? zandor::admin::DeleteBillNoCounter(text(0), text(3), text(1))
                                 : zandor::admin::DeleteIdCounter(text(0));
  if (!refused.isEmpty()) ShowMsgBox(refused, zandor::appTitle(), 0);
  // The grids are read again after a refusal too, since the row may have been changed or removed
  // by someone else.
  BtnOpenClick();
}

// Asks before closing while either grid has a pending row; answering no keeps the form open with
// the typed row intact.
void TF_sysBillNo::reject() {
  if ((pending_[0] >= 0 || pending_[1] >= 0) &&
      !AskYesNo(QStringLiteral("新增的单号规则还没有保存，确定要关闭吗？")))
    return;
  TRootNewFrm::reject();
}

// Writes the changed value of a stored row. After a refusal the reload replaces the typed value
// with the stored one, unlike a refused new row, which stays for correction.
void TF_sysBillNo::orderEdited(int row) {
  auto text = [&](int c) { return OrderModel->item(row, c)->text(); };
  bool ok = false;
  const qlonglong v = text(2).trimmed().toLongLong(&ok);
  const QString refused = ok ? zandor::admin::SetBillNoCounter(text(0), text(3), text(1), v)
                             : QStringLiteral("最大值必须是整数，请重新输入！");
  if (!refused.isEmpty()) ShowMsgBox(refused, zandor::appTitle(), 0);
  BtnOpenClick();  // shows what is stored
}

// Does the same for the id counters, whose key is the name in column 0 alone.
void TF_sysBillNo::maxEdited(int row) {
  bool ok = false;
  const qlonglong v = MaxModel->item(row, 1)->text().trimmed().toLongLong(&ok);
  const QString refused = ok ? zandor::admin::SetIdCounter(MaxModel->item(row, 0)->text(), v)
                             : QStringLiteral("最大值必须是整数，请重新输入！");
  if (!refused.isEmpty()) ShowMsgBox(refused, zandor::appTitle(), 0);
  BtnOpenClick();
}
