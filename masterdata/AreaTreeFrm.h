#pragma once
// The area window "地区资料": edits the area tree and is the modal area
// picker of every window with an area box (see foundation/AreaPicker.h).
// A pick ("选中&W" or a double-click) closes it accepted with PickedName and
// Cat set; "退出&Q", Escape and the close box close it rejected with both
// empty.
#include <QDialog>

#include "foundation/EditState.h"
#include "masterdata/AreaTree.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TF_tree : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString TableName READ TableName WRITE setTableName)
  Q_PROPERTY(QString Cat READ Cat)
  Q_PROPERTY(QString PickedName READ PickedName)

 public:
  explicit TF_tree(QWidget* parent = nullptr);

  // Only the area table can be shown; any other name is ignored.
  QString TableName() const { return tableName_; }
  void setTableName(const QString& name);
  QString Cat() const { return cat_; }
  QString PickedName() const { return pickedName_; }

  Q_INVOKABLE bool LoadTree(const QString& sql);
  bool LoadTree(const QString& sql, const QVariantList& params);

  zandor::EditState state() const { return state_; }
  // The area of the current tree node (nullptr when the tree is empty).
  const zandor::masterdata::Area* currentArea() const;
  bool selectArea(int key);
  const zandor::masterdata::AreaTree& tree() const { return tree_; }

  QTreeWidget* Tree = nullptr;
  QLineEdit* edtAreaName = nullptr;   // "地    区"
  QLineEdit* edtParentName = nullptr; // "上级地区", read-only
  QLineEdit* edtZip = nullptr;        // "邮政编码"
  QLineEdit* edtTelQuhao = nullptr;   // "电话区号"
  QPushButton* ToolButton1 = nullptr; // "新增上级"
  QPushButton* ToolButton5 = nullptr; // "新增子级"
  QPushButton* btnSave = nullptr;     // "存盘&S"
  QPushButton* btnCancel = nullptr;   // "取消"
  QPushButton* ToolButton3 = nullptr; // "删除"
  QPushButton* btnPick = nullptr;     // "选中&W"
  QPushButton* ToolButton4 = nullptr; // "退出&Q"

  void ToolButton1Click();
  void ToolButton5Click();
  bool btnSaveClick();
  void btnCancelClick();
  void ToolButton3Click();
  void TreeDblClick();
  void ToolButton4Click();
  void N1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void TreeChange();
  void DataSource1StateChange();
  void beginInsert(int parent, const QString& parentName);
  void fieldEdited();
  void showArea(const zandor::masterdata::Area* a);
  void redraw(int selectKey);
  bool refuseWhileEditing();

  zandor::masterdata::AreaTree tree_;
  QString tableName_ = QStringLiteral("bas_area");
  QString loadedSql_;
  QVariantList loadedParams_;
  bool loaded_ = false;
  zandor::EditState state_ = zandor::EditState::Browse;
  zandor::masterdata::Area pending_;
  QString cat_;
  QString pickedName_;
};
