/*
 * Runs the modal area window as a small state machine: browsing, inserting or modifying one area
 * at a time. Tree items carry only a name and a key; the rows themselves live in tree_, and
 * currentArea joins the two by key. Typing in a box or pressing an add button fills pending_ and
 * leaves Browse, which locks the tree until a save or cancel returns to it. After a save or delete
 * the last loaded statement runs again, so a narrowed tree stays narrowed. A pick puts its result
 * in cat_ and pickedName_ before the dialog is accepted.
 */
#include "masterdata/AreaTreeFrm.h"

#include <QFormLayout>
#include <functional>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/Messages.h"
#include "foundation/QueryDialog.h"

using zandor::masterdata::Area;
using zandor::masterdata::AreaTree;

namespace {
// Each tree item keeps its area's key under this role; currentArea and selectArea look rows up by
// it, not by the shown text.
constexpr int kKeyRole = Qt::UserRole + 1;
}

TF_tree::TF_tree(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("地区资料"));
  setModal(true);
  setFixedWidth(400);
  resize(400, 480);

  ToolButton1 = new QPushButton(QStringLiteral("新增上级"), this);
  ToolButton5 = new QPushButton(QStringLiteral("新增子级"), this);
  btnSave = new QPushButton(QStringLiteral("存盘&S"), this);
  btnCancel = new QPushButton(QStringLiteral("取消"), this);
  ToolButton3 = new QPushButton(QStringLiteral("删除"), this);
  btnPick = new QPushButton(QStringLiteral("选中&W"), this);
  btnPick->setToolTip(QStringLiteral("选中退出"));
  ToolButton4 = new QPushButton(QStringLiteral("退出&Q"), this);
  auto* tools = new QHBoxLayout;
  for (QPushButton* b : {ToolButton1, ToolButton5, btnSave, btnCancel, ToolButton3, btnPick, ToolButton4}) {
    // Buttons in a dialog are auto-default, so without this Enter in an edit box would click one
    // of them.
    b->setAutoDefault(false);
    tools->addWidget(b);
  }

  Tree = new QTreeWidget(this);
  Tree->setHeaderHidden(true);
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* popup = new QMenu(this);
  popup->addAction(QStringLiteral("查询"), this, &TF_tree::N1Click);
  connect(Tree, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& p) { popup->popup(Tree->viewport()->mapToGlobal(p)); });

  edtAreaName = new QLineEdit(this);
  edtAreaName->setMaxLength(20);
  edtParentName = new QLineEdit(this);
  edtParentName->setReadOnly(true);
  edtZip = new QLineEdit(this);
  edtZip->setMaxLength(10);
  edtTelQuhao = new QLineEdit(this);
  edtTelQuhao->setMaxLength(10);
  auto* panel = new QFormLayout;
  panel->addRow(QStringLiteral("地    区"), edtAreaName);
  panel->addRow(QStringLiteral("上级地区"), edtParentName);
  panel->addRow(QStringLiteral("邮政编码"), edtZip);
  panel->addRow(QStringLiteral("电话区号"), edtTelQuhao);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(Tree, 1);
  layout->addLayout(panel);

  connect(ToolButton1, &QPushButton::clicked, this, &TF_tree::ToolButton1Click);
  connect(ToolButton5, &QPushButton::clicked, this, &TF_tree::ToolButton5Click);
  connect(btnSave, &QPushButton::clicked, this, &TF_tree::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &TF_tree::btnCancelClick);
  connect(ToolButton3, &QPushButton::clicked, this, &TF_tree::ToolButton3Click);
  connect(btnPick, &QPushButton::clicked, this, &TF_tree::TreeDblClick);
  connect(ToolButton4, &QPushButton::clicked, this, &TF_tree::ToolButton4Click);
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { TreeDblClick(); });
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { TreeChange(); });
  // textEdited fires for typing only, so showArea can fill the boxes with setText without starting
  // an edit.
  for (QLineEdit* e : {edtAreaName, edtZip, edtTelQuhao})
    connect(e, &QLineEdit::textEdited, this, [this] { fieldEdited(); });
  // Nothing is loaded yet, so save, cancel and the edit boxes start disabled.
  DataSource1StateChange();
}

void TF_tree::setTableName(const QString& name) {
  if (name.trimmed().compare(QStringLiteral("bas_area"), Qt::CaseInsensitive) == 0) tableName_ = QStringLiteral("bas_area");
}

bool TF_tree::LoadTree(const QString& sql) { return LoadTree(sql, {}); }

bool TF_tree::LoadTree(const QString& sql, const QVariantList& params) {
  // Set before the outcome is known, so FormShow does not follow a caller's statement with the
  // default one, even if that statement failed.
  loaded_ = true;
  // The key is copied before the load, because the load replaces the rows currentArea points to.
  const int keep = currentArea() ? currentArea()->key : 0;
  if (!tree_.load(sql, params)) return false;
  loadedSql_ = sql;
  loadedParams_ = params;
  redraw(keep);
  return true;
}

void TF_tree::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TF_tree::FormShow() {
  if (!loaded_) LoadTree(AreaTree::defaultSql());
  Tree->setFocus();
}

void TF_tree::redraw(int selectKey) {
  // Clearing and selecting would each trigger TreeChange on a half-built tree; the call at the end
  // does it once.
  const QSignalBlocker block(Tree);
  Tree->clear();
  std::function<void(QTreeWidgetItem*, int)> addChildren = [&](QTreeWidgetItem* under, int parent) {
    for (const Area& a : tree_.children(parent)) {
      auto* item = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(Tree);
      item->setText(0, a.name);
      item->setData(0, kKeyRole, a.key);
      // Guard against a cycle in stored parents.
      if (a.key != parent) addChildren(item, a.key);
    }
  };
  addChildren(nullptr, 0);
  // With key 0, or an area no longer in the tree, the first top-level item becomes current.
  if (!selectArea(selectKey) && Tree->topLevelItemCount() > 0) Tree->setCurrentItem(Tree->topLevelItem(0));
  TreeChange();
}

bool TF_tree::selectArea(int key) {
  if (key == 0) return false;
  QTreeWidgetItemIterator it(Tree);
  for (; *it; ++it) {
    if ((*it)->data(0, kKeyRole).toInt() == key) {
      Tree->setCurrentItem(*it);
      return true;
    }
  }
  return false;
}

const Area* TF_tree::currentArea() const {
  const QTreeWidgetItem* item = Tree->currentItem();
  return item ? tree_.find(item->data(0, kKeyRole).toInt()) : nullptr;
}

void TF_tree::showArea(const Area* a) {
  edtAreaName->setText(a ? a->name : QString());
  edtZip->setText(a ? a->zip : QString());
  edtTelQuhao->setText(a ? a->telQuhao : QString());
  // In a narrowed tree the parent may not be loaded; its name then stays blank.
  const Area* parent = a && a->parent != 0 ? tree_.find(a->parent) : nullptr;
  edtParentName->setText(parent ? parent->name : QString());
}

void TF_tree::TreeChange() {
  // Typed text must survive a change of the current item, so callers that end an edit set Browse
  // before they call this.
  if (state_ != zandor::EditState::Browse) return;
  showArea(currentArea());
  DataSource1StateChange();
}

void TF_tree::DataSource1StateChange() {
  const bool editing = state_ != zandor::EditState::Browse;
  btnSave->setEnabled(editing);
  btnCancel->setEnabled(editing);
  // The row being edited stays the current one until it is saved or cancelled.
  Tree->setEnabled(!editing);
  const bool hasRow = editing || currentArea() != nullptr;
  for (QLineEdit* e : {edtAreaName, edtZip, edtTelQuhao}) e->setEnabled(hasRow);
}

void TF_tree::fieldEdited() {
  if (state_ != zandor::EditState::Browse) return;
  const Area* a = currentArea();
  if (!a) return;
  // The whole area is copied at the first keystroke, because the boxes do not hold its key, parent
  // or allowUse; btnSaveClick overwrites just the three typed fields. Later keystrokes stop at the
  // state test above.
  pending_ = *a;
  state_ = zandor::EditState::Modify;
  DataSource1StateChange();
}

bool TF_tree::refuseWhileEditing() {
  if (state_ == zandor::EditState::Browse) return false;
  ShowMsgBox(QStringLiteral("请保存当前内容"), QStringLiteral("提示"), 2);
  return true;
}

void TF_tree::beginInsert(int parent, const QString& parentName) {
  // A fresh Area has key 0, which makes AreaTree::save treat it as new.
  pending_ = Area{};
  pending_.parent = parent;
  state_ = zandor::EditState::Insert;
  showArea(nullptr);
  // Comes after showArea, which has just emptied the parent box.
  edtParentName->setText(parentName);
  DataSource1StateChange();
  // A disabled box cannot take focus, and with an empty tree the boxes are enabled only by the
  // state change above.
  edtAreaName->setFocus();
}

void TF_tree::ToolButton1Click() {
  if (refuseWhileEditing()) return;
  beginInsert(0, QString());
}

void TF_tree::ToolButton5Click() {
  if (refuseWhileEditing()) return;
  const Area* a = currentArea();
  if (!a) {
    ShowMsgBox(QStringLiteral("当前没有父类"), QStringLiteral("提示"), 2);
    return;
  }
  beginInsert(a->key, a->name);
}

// Returns true once the area is written, even if the reload after it fails.
bool TF_tree::btnSaveClick() {
  if (state_ == zandor::EditState::Browse) return false;
  pending_.name = edtAreaName->text();
  pending_.zip = edtZip->text();
  pending_.telQuhao = edtTelQuhao->text();
  // A refused or failed save keeps the entries for another try.
  if (!tree_.save(pending_)) return false;
  state_ = zandor::EditState::Browse;
  // For a new area, save has stored the generated key here, so the new node can be selected after
  // the reload.
  const int key = pending_.key;
  if (!LoadTree(loadedSql_.isEmpty() ? AreaTree::defaultSql() : loadedSql_, loadedParams_)) return true;
  selectArea(key);
  TreeChange();
  return true;
}

void TF_tree::btnCancelClick() {
  if (state_ == zandor::EditState::Browse) return;
  state_ = zandor::EditState::Browse;
  TreeChange();
}

void TF_tree::ToolButton3Click() {
  if (refuseWhileEditing()) return;
  const Area* a = currentArea();
  if (!a) return;
  // Read before remove and the reload, while the pointer still holds.
  const int parent = a->parent;
  int neighbour = 0;
  if (!tree_.remove(a->key, &neighbour)) return;
  LoadTree(loadedSql_.isEmpty() ? AreaTree::defaultSql() : loadedSql_, loadedParams_);
  // When no sibling is left, neighbour is 0, selectArea refuses it and the parent is selected
  // instead.
  if (!selectArea(neighbour)) selectArea(parent);
  TreeChange();
}

void TF_tree::TreeDblClick() {
  const Area* a = currentArea();
  if (!a) {
    // Nothing picked: the caller keeps what it had.
    ToolButton4Click();
    return;
  }
  pickedName_ = AreaTree::pickedName(*a);
  cat_ = AreaTree::code(*a);
  accept();
}

void TF_tree::ToolButton4Click() {
  // Emptied so that a pick from an earlier showing of the same window is not reported again.
  cat_.clear();
  pickedName_.clear();
  reject();
}

void TF_tree::N1Click() {
  if (refuseWhileEditing()) return;
  const zandor::QueryCondition c = ShowQueryDialog(this, AreaTree::queryFields(), AreaTree::queryPositions());
  if (c.isEmpty()) return;
  // The narrowed statement becomes the one that saves and deletes reload.
  LoadTree(AreaTree::matchingSql(c), c.all ? QVariantList{} : c.params);
}
