/*
 * Edits the values of one category list at a time, all of them rows of pub_dict told apart by
 * their NAME column. The chooser's current entry drives everything: it fills the filter of the
 * list query, names the list a saved row belongs to and selects the rules CheckData applies. The
 * insert, edit, delete and export actions test a right first and then hand over to the base form,
 * which runs the record cycle and calls back into CheckData, BeforePost and AfterPost.
 */
#include "masterdata/SelfDefineTypeFrm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/Action.h"
#include "foundation/DataModule.h"
#include "foundation/Rights.h"

using zandor::masterdata::CategoryDictionary;

TF_Bas_SelfDefineType::TF_Bas_SelfDefineType(QWidget* parent) : TMDL_BasFrm(parent) {
  SetDataKind(0);  // log rows read "新增" / "修改" alone
  setWindowTitle(QStringLiteral("自定义类别"));
  lblTitle->setText(QStringLiteral("自定义类别"));
  MasterTable = QStringLiteral("pub_dict");
  KeyField = QStringLiteral("zdrid");
  FieldLabels = {{QStringLiteral("key_word"), QStringLiteral("类别值")}};
  GridHiddenColumns = {QStringLiteral("zdrid"), QStringLiteral("key_id")};
  acSearch->setVisible(false);
  acPrint->setVisible(false);

  selfType = new QComboBox(this);
  // The caption is shown and the list name travels as item data for currentList(). Keep the order
  // of lists(), since CheckData passes the bare index to the dictionary.
  for (const auto& l : CategoryDictionary::lists()) selfType->addItem(l.caption, l.name);
  if (auto* root = qobject_cast<QVBoxLayout*>(layout())) root->insertWidget(1, selfType);

  edtKeyWord = new QLineEdit(pnlControl);
  edtKeyWord->setMaxLength(30);
  auto* form = new QFormLayout(pnlControl);
  form->addRow(QStringLiteral("*类别值："), edtKeyWord);
  auto* note = new QLabel(QStringLiteral("*注意：‘商品类别’中类别值‘图书’不可修改。‘开本’和‘装帧’已") +
                              QStringLiteral("有值不可修改。"),
                          pnlControl);
  note->setWordWrap(true);
  form->addRow(note);
  BindField(QStringLiteral("KEY_WORD"), edtKeyWord);

  SQL = QStringLiteral("select zdrid, key_word, key_id from pub_dict");
  Orderby = QStringLiteral(" order by key_id, zdrid");
  // The filter is set and the signal connected only after the box is filled, because adding the
  // first item already changes the current index.
  selectList();
  connect(selfType, &QComboBox::currentIndexChanged, this, &TF_Bas_SelfDefineType::selfTypeChange);
}

QString TF_Bas_SelfDefineType::currentList() const { return selfType->currentData().toString(); }

void TF_Bas_SelfDefineType::selectList() {
  Where = QStringLiteral(" where NAME = ?");
  WhereParams = {currentList()};
}

void TF_Bas_SelfDefineType::FormShow() {
  if (!ListOpened()) selectList();
  TMDL_BasFrm::FormShow();
}

void TF_Bas_SelfDefineType::selfTypeChange(int) {
  selectList();
  // Before the first opening only the filter is prepared; the list is queried again only if it is
  // already open.
  if (ListOpened()) runGuarded([this] { OpenData(); });
}

void TF_Bas_SelfDefineType::UpdateActionStates() {
  TMDL_BasFrm::UpdateActionStates();
  // a value is kept in the list it was started in
  if (selfType) selfType->setEnabled(!IsEditing());
}

void TF_Bas_SelfDefineType::acInsertExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_IN"))) return;
  if (!runGuarded([this] { TMDL_BasFrm::acInsertExecute(); }) || !IsEditing()) return;
  edtKeyWord->setFocus();
}

void TF_Bas_SelfDefineType::acEditExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_MODI"))) return;
  if (!runGuarded([this] { TMDL_BasFrm::acEditExecute(); }) || !IsEditing()) return;
  edtKeyWord->setFocus();
}

// Deleting asks for the same right as editing.
void TF_Bas_SelfDefineType::acDeleteExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_MODI"))) return;
  TMDL_BasFrm::acDeleteExecute();
}

void TF_Bas_SelfDefineType::acExcelExecute() {
  if (!CheckRight(QStringLiteral("BAS_SELFCLASS_XLS"))) return;
  TMDL_BasFrm::acExcelExecute();
}

bool TF_Bas_SelfDefineType::CheckData() {
  if (dict_.check(selfType->currentIndex(), FieldText(QStringLiteral("KEY_WORD")))) return true;
  edtKeyWord->setFocus();  // the entry stays for another try
  return false;
}

// The name column ties the row to the list shown; without it a new value would appear in no list.
// tranflag is set on insert only, so an edit leaves it alone.
bool TF_Bas_SelfDefineType::BeforePost(QVariantMap& record) {
  record.insert(QStringLiteral("key_word"), FieldText(QStringLiteral("KEY_WORD")));
  record.insert(QStringLiteral("name"), currentList());
  if (EditMode() == zandor::EditState::Insert) record.insert(QStringLiteral("tranflag"), QStringLiteral("0"));
  return true;
}

// Only a new row is placed at the end of its list; an edited one keeps its position.
bool TF_Bas_SelfDefineType::AfterPost(QSqlDatabase db, const QVariantMap& record) {
  if (EditMode() != zandor::EditState::Insert) return true;
  return CategoryDictionary::placeLast(db, record.value(QStringLiteral("zdrid")).toInt());
}

