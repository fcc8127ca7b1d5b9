#include "masterdata/SelfDefineTypeFrm.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "foundation/DataModule.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

using zandor::masterdata::CategoryDictionary;

TF_Bas_SelfDefineType::TF_Bas_SelfDefineType(QWidget* parent) : TRootFrm(parent) {
  setWindowTitle(QStringLiteral("自定义类别"));

  auto* bar = new QToolBar(this);
  auto act = [&](const QString& text, const QKeySequence& key, void (TF_Bas_SelfDefineType::*slot)()) {
    auto* a = bar->addAction(text);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  acInsert = act(QStringLiteral("增加&A"), QKeySequence(QStringLiteral("Ctrl+A")), &TF_Bas_SelfDefineType::acInsertExecute);
  acEdit = act(QStringLiteral("修改&M"), QKeySequence(QStringLiteral("Ctrl+M")), &TF_Bas_SelfDefineType::acEditExecute);
  acDelete = act(QStringLiteral("删除&D"), QKeySequence(QStringLiteral("Ctrl+Alt+D")), &TF_Bas_SelfDefineType::acDeleteExecute);
  acSave = bar->addAction(QStringLiteral("保存&S"));
  acSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  acSave->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(acSave, &QAction::triggered, this, [this] { acSaveExecute(); });
  asCancelDS = act(QStringLiteral("取消&Z"), QKeySequence(QStringLiteral("Ctrl+E")), &TF_Bas_SelfDefineType::asCancelDSExecute);
  acRefresh = act(QStringLiteral("刷新&R"), QKeySequence(QStringLiteral("Ctrl+R")), &TF_Bas_SelfDefineType::acRefreshExecute);
  acExcel = act(QStringLiteral("输出&E"), QKeySequence(QStringLiteral("Ctrl+O")), &TF_Bas_SelfDefineType::acExcelExecute);
  acReturn = bar->addAction(QStringLiteral("关闭&C"));
  connect(acReturn, &QAction::triggered, this, &QWidget::close);

  selfType = new QComboBox(this);
  for (const auto& l : CategoryDictionary::lists()) selfType->addItem(l.caption, l.name);
  lblRecordCount = new QLabel(QStringLiteral("记录数(点击刷新)"), this);

  Qry_Master = new QSqlQueryModel(this);
  DBGridEh1 = new QTableView(this);
  DBGridEh1->setModel(Qry_Master);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGridEh1->horizontalHeader()->setStretchLastSection(true);

  pnlControl = new QWidget(this);
  edtKeyWord = new QLineEdit(pnlControl);
  edtKeyWord->setMaxLength(30);
  auto* form = new QFormLayout(pnlControl);
  form->addRow(QStringLiteral("*类别值："), edtKeyWord);
  auto* note = new QLabel(QStringLiteral("*注意：‘商品类别’中类别值‘图书’不可修改。‘开本’和‘装帧’已") +
                              QStringLiteral("有值不可修改。"),
                          pnlControl);
  note->setWordWrap(true);
  form->addRow(note);

  auto* left = new QVBoxLayout;
  left->addWidget(selfType);
  left->addWidget(DBGridEh1, 1);
  left->addWidget(lblRecordCount);
  auto* body = new QHBoxLayout;
  body->addLayout(left, 1);
  body->addWidget(pnlControl, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar);
  layout->addLayout(body, 1);

  connect(selfType, &QComboBox::currentIndexChanged, this, &TF_Bas_SelfDefineType::selfTypeChange);
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    if (!editing()) showCurrent();
  });
  EditMode = QStringLiteral("browse");
  UpdateActionStates();
}

QString TF_Bas_SelfDefineType::currentList() const { return selfType->currentData().toString(); }
int TF_Bas_SelfDefineType::rowCount() const { return Qry_Master->rowCount(); }
QString TF_Bas_SelfDefineType::valueAt(int row) const { return Qry_Master->index(row, 1).data().toString(); }

int TF_Bas_SelfDefineType::currentId() const {
  const QModelIndex cur = DBGridEh1->currentIndex();
  return cur.isValid() ? Qry_Master->index(cur.row(), 0).data().toInt() : 0;
}

void TF_Bas_SelfDefineType::FormShow() {
  if (shown_) return;
  shown_ = true;
  OpenData();
}

bool TF_Bas_SelfDefineType::OpenData() {
  const int keep = currentId();
  TbtAdoQuery q;
  if (!q.OpenSQL(CategoryDictionary::listSql(), {currentList()})) {
    Qry_Master->clear();
    ShowWarning(QStringLiteral("打开不成功!") + zandor::db::redactSql(CategoryDictionary::listSql()));
    return false;
  }
  Qry_Master->setQuery(q.takeQuery());
  while (Qry_Master->canFetchMore()) Qry_Master->fetchMore();
  Qry_Master->setHeaderData(1, Qt::Horizontal, QStringLiteral("类别值"));
  DBGridEh1->setColumnHidden(0, true);
  DBGridEh1->setColumnHidden(2, true);
  lblRecordCount->setText(QStringLiteral("记录数量:") + QString::number(Qry_Master->rowCount()));
  selectId(keep);
  showCurrent();
  return true;
}

void TF_Bas_SelfDefineType::selectId(int zdrid) {
  for (int r = 0; r < Qry_Master->rowCount(); ++r) {
    if (Qry_Master->index(r, 0).data().toInt() == zdrid) {
      DBGridEh1->setCurrentIndex(Qry_Master->index(r, 1));
      return;
    }
  }
  if (Qry_Master->rowCount() > 0) DBGridEh1->setCurrentIndex(Qry_Master->index(0, 1));
}

void TF_Bas_SelfDefineType::showCurrent() {
  const QModelIndex cur = DBGridEh1->currentIndex();
  edtKeyWord->setText(cur.isValid() ? valueAt(cur.row()) : QString());
}

void TF_Bas_SelfDefineType::UpdateActionStates() {
  const bool on = editing();
  acSave->setEnabled(on);
  asCancelDS->setEnabled(on);
  for (QAction* a : {acInsert, acEdit, acDelete, acRefresh, acExcel, acReturn}) a->setEnabled(!on);
  DBGridEh1->setEnabled(!on);
  selfType->setEnabled(!on);
  pnlControl->setEnabled(on);
}

void TF_Bas_SelfDefineType::selfTypeChange(int) {
  if (!shown_) return;
  OpenData();
}

void TF_Bas_SelfDefineType::acInsertExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_IN"))) return;
  if (editing()) {
    const int answer = AskYesNoCancel(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"));
    if (answer == 2) return;
    if (answer == 0) {
      if (!acSaveExecute()) return;
    } else {
      asCancelDSExecute();
    }
  }
  EditMode = QStringLiteral("insert");
  edtKeyWord->clear();
  UpdateActionStates();
  edtKeyWord->setFocus();
}

void TF_Bas_SelfDefineType::acEditExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_MODI"))) return;
  if (editing() || currentId() == 0) return;
  EditMode = QStringLiteral("edit");
  UpdateActionStates();
  edtKeyWord->setFocus();
}

void TF_Bas_SelfDefineType::asCancelDSExecute() {
  EditMode = QStringLiteral("browse");
  UpdateActionStates();
  showCurrent();
}

bool TF_Bas_SelfDefineType::acSaveExecute() {
  if (!editing()) return false;
  const int id = dict_.save(selfType->currentIndex(), EditMode == u"insert" ? 0 : currentId(), edtKeyWord->text());
  if (id == 0) {
    // The entries stay for another try.
    edtKeyWord->setFocus();
    return false;
  }
  EditMode = QStringLiteral("browse");
  UpdateActionStates();
  OpenData();
  selectId(id);
  showCurrent();
  return true;
}

void TF_Bas_SelfDefineType::acDeleteExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_MODI"))) return;
  if (editing()) return;
  const int row = DBGridEh1->currentIndex().row();
  if (!dict_.remove(currentId())) return;
  OpenData();
  if (rowCount() > 0) DBGridEh1->setCurrentIndex(Qry_Master->index(std::min(row, rowCount() - 1), 1));
  showCurrent();
}

void TF_Bas_SelfDefineType::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_XLS"))) return;
  ExportGrid(DBGridEh1);
}

void TF_Bas_SelfDefineType::acRefreshExecute() {
  if (editing()) {
    if (AskYesNo(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"))) {
      if (!acSaveExecute()) return;
    } else {
      asCancelDSExecute();
    }
  }
  OpenData();
}

void TF_Bas_SelfDefineType::closeEvent(QCloseEvent* e) {
  if (editing() && !AskYesNo(QStringLiteral("数据没有保存，确定要本子窗口关闭吗?"))) {
    e->ignore();
    return;
  }
  // Payment and settlement boxes opened from now on offer the lists as they are now.
  DM().qryMoneyClass()->reopen();
  DM().qryJxcMode()->reopen();
  TRootFrm::closeEvent(e);
}
