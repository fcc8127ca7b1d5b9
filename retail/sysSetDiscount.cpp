/*
 * Edits the discount rules of sys_discount in a grid and a panel of boxes that share one table
 * model. The mapper carries box text into the model, which holds changes until btnSaveClick writes
 * them with its own statements in one transaction. editing_ together with the model's dirty state
 * says whether something is unsaved, and setEditing passes that on to the form and the navigator.
 * The model is loaded again after opening, querying, saving and deleting, and a reload ends the
 * cached edits.
 */
#include "retail/sysSetDiscount.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/QueryDialog.h"

namespace zandor::retail {

namespace {
// Grid columns and captions.
const QList<QPair<const char*, const char*>>& columns() {
  // One list serves three uses: grid captions, the choice of visible columns and the labels in the
  // query dialog. A table column not named here stays hidden.
  static const QList<QPair<const char*, const char*>> c = {
      {"idenc", "自增号"},          {"ctype", "类型"},         {"discount", "折扣"},
      {"adddiscount", "加点折扣"},  {"minmoney", "进货折扣最小值"}, {"maxmoney", "进货折扣最大值"},
      {"class", "统计分类"},        {"memberclass", "会员类型"}, {"lessretaildiscount", "少于零售折扣点数"},
      {"lessmemdiscount", "少于会员折扣点数"}, {"remark", "备注"}, {"lastuptime", "最后更新时间"}};
  return c;
}
}  // namespace

TF_sysSetDiscount::TF_sysSetDiscount(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_sysSetDiscount"));
  setWindowTitle(QStringLiteral("折扣策略"));
  btQry_Master = new QSqlTableModel(this, zandor::db::main());
  btQry_Master->setTable(QStringLiteral("sys_discount"));
  // Edits stay in the model's cache until the save. With another strategy, moving to the next row
  // could write a half-finished rule.
  btQry_Master->setEditStrategy(QSqlTableModel::OnManualSubmit);
  // The starting filter; btnOpenClick removes it and btnQueryClick replaces it.
  btQry_Master->setFilter(QStringLiteral("idenc = 0"));
  btQry_Master->select();
  for (const auto& [name, caption] : columns()) {
    const int i = btQry_Master->fieldIndex(QString::fromLatin1(name));
    // A field the table lacks has index -1 and is skipped.
    if (i >= 0) btQry_Master->setHeaderData(i, Qt::Horizontal, QString::fromUtf8(caption));
  }

  auto* root = new QVBoxLayout(this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setModel(btQry_Master);
  DBGrid1->setToolTip(QStringLiteral("折扣设置"));
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  const QSqlRecord rec = btQry_Master->record();
  for (int i = 0; i < rec.count(); ++i) {
    bool shown = false;
    // Names are compared without regard to case, so the spelling the database reports does not
    // hide a column.
    for (const auto& c : columns()) shown = shown || rec.fieldName(i).compare(QString::fromLatin1(c.first), Qt::CaseInsensitive) == 0;
    DBGrid1->setColumnHidden(i, !shown);
  }
  DBGrid1->setMinimumSize(760, 220);
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu m;
    m.addAction(QStringLiteral("查询"), this, &TF_sysSetDiscount::btnQueryClick);
    // The position is relative to the grid's viewport, not to its frame or headers, so it must be
    // mapped from there.
    m.exec(DBGrid1->viewport()->mapToGlobal(p));
  });
  root->addWidget(DBGrid1);

  auto* panel = new QGroupBox(this);
  auto* form = new QFormLayout(panel);
  // These are plain boxes without a validator: what is typed goes on as text, and the save deals
  // with those left empty.
  auto num = [this] {
    auto* e = new QLineEdit(this);
    return e;
  };
  edtMin = num();
  edtMax = num();
  edtDiscount = num();
  edtAddDiscount = num();
  edtRemark = new QLineEdit(this);
  edtLessRetail = num();
  edtLessMem = num();
  cbClass = new QComboBox(this);
  cbMemberClass1 = new QComboBox(this);
  cbMemberClass2 = new QComboBox(this);
  for (QComboBox* c : {cbClass, cbMemberClass1, cbMemberClass2}) c->setEditable(true);
  form->addRow(QStringLiteral("进货折扣最小值："), edtMin);
  form->addRow(QStringLiteral("(包含等于)"), new QLabel(this));
  form->addRow(QStringLiteral("进货折扣最大值："), edtMax);
  form->addRow(QStringLiteral("(包含等于)"), new QLabel(this));
  form->addRow(QStringLiteral("折扣："), edtDiscount);
  form->addRow(QStringLiteral("进货折扣上加点折扣："), edtAddDiscount);
  form->addRow(QStringLiteral("此条折扣说明(可不填)："), edtRemark);
  form->addRow(QStringLiteral("统计分类："), cbClass);
  auto* m1 = new QHBoxLayout;
  m1->addWidget(cbMemberClass1);
  m1->addWidget(edtLessRetail);
  form->addRow(QStringLiteral("开单时会员类型少于零售折扣点数："), m1);
  auto* m2 = new QHBoxLayout;
  m2->addWidget(cbMemberClass2);
  m2->addWidget(edtLessMem);
  form->addRow(QStringLiteral("开单时会员类型少于会员折扣点数"), m2);
  auto* types = new QGroupBox(QStringLiteral("折扣类型"), this);
  auto* tl = new QHBoxLayout(types);
  RadioButton1 = new QRadioButton(QStringLiteral("零售,类型是0"), this);
  RadioButton2 = new QRadioButton(QStringLiteral("会员,类型是1"), this);
  RadioButton3 = new QRadioButton(QStringLiteral("批销,类型是2"), this);
  for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3}) tl->addWidget(r);
  form->addRow(types);
  form->addRow(new QLabel(QStringLiteral("说明：如果折扣和加点折扣都已设置，则系统只取加点折扣。"), this));
  form->addRow(new QLabel(QStringLiteral("所有项目可以都填。"), this));
  root->addWidget(panel);
  root->addWidget(new QLabel(QStringLiteral("说明：类型字段零售设置输入0，会员设置输入1。会员积分功能暂不能设置。\n"
                                            "如果设置的是零售折扣，是以进货折扣为基数的，最小值则是最小进货折扣，\n"
                                            "最大值则是最大进货折扣。系统默认进货最小值为0，进货最大值为1。"),
                             this));
  // The clicked signal comes from the user's action, not from a state set by code. setType then
  // ignores it unless a row is being edited.
  connect(RadioButton1, &QRadioButton::clicked, this, [this] { setType(QStringLiteral("0")); });
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { setType(QStringLiteral("1")); });
  connect(RadioButton3, &QRadioButton::clicked, this, [this] { setType(QStringLiteral("2")); });

  Mapper = new QDataWidgetMapper(this);
  Mapper->setModel(btQry_Master);
  // A box hands its text to the model when it loses focus or Enter is pressed. Because the model
  // submits manually, this reaches the cache and not the database.
  Mapper->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
  auto map = [this](QWidget* w, const char* field) {
    // Ties a box to a column by position in the table. cbMemberClass2 is left out, since its
    // column already belongs to cbMemberClass1; its text is written by a separate connection
    // below.
    Mapper->addMapping(w, btQry_Master->fieldIndex(QString::fromLatin1(field)));
  };
  map(edtMin, "minmoney");
  map(edtMax, "maxmoney");
  map(edtDiscount, "discount");
  map(edtAddDiscount, "adddiscount");
  map(edtRemark, "remark");
  map(cbClass, "class");
  map(cbMemberClass1, "memberclass");
  map(edtLessRetail, "lessretaildiscount");
  map(edtLessMem, "lessmemdiscount");
  // Must follow setModel, which gives the grid its selection model. From here on the boxes follow
  // the grid's current row.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, Mapper,
          &QDataWidgetMapper::setCurrentModelIndex);
  // Follows changes made through the model, including edits typed straight into the grid. It also
  // ends the editing state once nothing in the model differs any more.
  connect(btQry_Master, &QAbstractItemModel::dataChanged, this, [this] { setEditing(btQry_Master->isDirty()); });
  // typing counts before the box is left: 关闭 or Esc right after it asks
  for (QLineEdit* e : {edtMin, edtMax, edtDiscount, edtAddDiscount, edtRemark, edtLessRetail, edtLessMem})
    connect(e, &QLineEdit::textEdited, this, [this] { setEditing(true); });
  Navigator = new TRecordNavigator(this);
  Navigator->setView(DBGrid1);
  Navigator->setMovesWhileEditing(true);
  // Both conditions are needed: editing_ covers text still sitting in a box, and isDirty covers
  // changes already in the model.
  Navigator->setEditingSource([this] { return editing_ || btQry_Master->isDirty(); });
  Navigator->setHandler(TRecordNavigator::Insert, [this] { Append(); });
  Navigator->setHandler(TRecordNavigator::Delete, [this] { DeleteCurrent(); });
  Navigator->setHandler(TRecordNavigator::Post, [this] { btnSaveClick(); });
  Navigator->setHandler(TRecordNavigator::Cancel, [this] { CancelEdits(); });
  root->addWidget(Navigator);

  auto* buttons = new QHBoxLayout;
  btnOpen = new QPushButton(QStringLiteral("打开"), this);
  btnQuery = new QPushButton(QStringLiteral("查询"), this);
  auto* btnAdd = new QPushButton(QStringLiteral("增加"), this);
  btnCopy = new QPushButton(QStringLiteral("复制上一条"), this);
  btnSave = new QPushButton(QStringLiteral("保存"), this);
  btnClose = new QPushButton(QStringLiteral("关闭&Q"), this);
  for (QPushButton* b : {btnOpen, btnQuery, btnAdd, btnCopy, btnSave, btnClose}) buttons->addWidget(b);
  root->addLayout(buttons);
  connect(btnOpen, &QPushButton::clicked, this, &TF_sysSetDiscount::btnOpenClick);
  connect(btnQuery, &QPushButton::clicked, this, &TF_sysSetDiscount::btnQueryClick);
  connect(btnAdd, &QPushButton::clicked, this, &TF_sysSetDiscount::Append);
  connect(btnCopy, &QPushButton::clicked, this, &TF_sysSetDiscount::btnCopyClick);
  connect(btnSave, &QPushButton::clicked, this, &TF_sysSetDiscount::btnSaveClick);
  // Takes the same path as Esc, so both ways of leaving are treated alike.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

  // the lists are suggestions; any text may be typed
  BindLookup(cbClass, DM().DictList(QStringLiteral("BUSI_CLASS"), DictOrder::ByWord), QStringLiteral("key_word"));
  for (QComboBox* c : {cbMemberClass1, cbMemberClass2})
    BindLookup(c, DM().DictList(QStringLiteral("MEMBER_CLASS")), QStringLiteral("key_word"));
  for (QComboBox* c : {cbClass, cbMemberClass1, cbMemberClass2}) {
    // textEdited and activated come from the user only, not from text set by the mapper or by
    // code. Moving through the rows therefore does not start an edit.
    connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] { setEditing(true); });
    connect(c, &QComboBox::activated, this, [this] { setEditing(true); });
  }
  // Starts the lists blank, whatever entry the binding left selected.
  cbClass->setCurrentText(QString());
  cbMemberClass1->setCurrentText(QString());
  cbMemberClass2->setCurrentText(QString());
  // both member-kind lists edit the one column
  connect(cbMemberClass2, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    const int row = currentRow();
    // Without an edit in progress, a change in this list is not written to the row.
    if (row >= 0 && editing_) btQry_Master->setData(btQry_Master->index(row, btQry_Master->fieldIndex("memberclass")), t);
  });
}

// Deletes the current row at once by its key, apart from the model's cached changes. It refuses
// while something is unsaved, because the reload afterwards would throw those edits away.
bool TF_sysSetDiscount::DeleteCurrent() {
  const int row = currentRow();
  if (row < 0 || editing_ || btQry_Master->isDirty()) return false;
  const QVariant key = btQry_Master->record(row).value(QStringLiteral("self_addid"));
  // A null key means the row has not been stored yet, so there is nothing to delete in the table.
  if (key.isNull()) return false;
  if (!AskYesNo(QStringLiteral("是否删除当前记录？"), QStringLiteral("提示"))) return false;
  TbtAdoQuery q;
  if (!q.RunSQLMsg(QStringLiteral("delete from sys_discount where self_addid = ?"), {key})) return false;
  btQry_Master->select();
  const int rows = btQry_Master->rowCount();
  // Stays at the same position, or moves to the new last row. Deleting row 4 of rows 0 to 4 leaves
  // 4 rows, and qMin(4, 3) selects row 3.
  if (rows > 0) DBGrid1->setCurrentIndex(btQry_Master->index(qMin(row, rows - 1), 0));
  Navigator->refresh();
  return true;
}

void TF_sysSetDiscount::CancelEdits() {
  // Also removes a row that was inserted but not saved, not just changed values.
  btQry_Master->revertAll();
  setEditing(false);
}

// The one place that changes editing_, so the form's modified mark and the navigator's buttons
// stay in step with it. The navigator must exist before this is called.
void TF_sysSetDiscount::setEditing(bool on) {
  editing_ = on;
  SetModified(on);
  Navigator->refresh();
}

// Passes on the result, so a refused save is not taken for a finished one.
bool TF_sysSetDiscount::SaveModified() { return btnSaveClick(); }

void TF_sysSetDiscount::DiscardModified() { CancelEdits(); }

// Prefers the grid's current row and falls back to the mapper's when the grid has none. An empty
// table gives -1, which callers must test before using it as a row.
int TF_sysSetDiscount::currentRow() const {
  const int r = DBGrid1->currentIndex().row();
  return r >= 0 ? r : (btQry_Master->rowCount() > 0 ? Mapper->currentIndex() : -1);
}

// Loads the rules matching a condition, or the whole table when the condition is empty. Values are
// bound through params, while the condition itself becomes part of the statement. Returns false
// after showing a message when either the key query or the reload fails.
bool TF_sysSetDiscount::OpenPolicyQuery(const QString& condition, const QVariantList& params, bool ordered) {
  // QSqlTableModel takes no bound values in its filter: the list is read
  // through a bound query of the keys, then filtered on them.
  QString keys = QStringLiteral("idenc = 0");
  if (condition.isEmpty()) {
    // An empty filter means no where clause, so every rule is listed.
    keys.clear();
  } else {
    TbtAdoQuery q;
    if (!q.OpenSQL(QStringLiteral("select self_addid from sys_discount where ") + condition, params)) {
      ShowMsgBox(QStringLiteral("请检查网络连接！"), QStringLiteral("提示"), 2);
      return false;
    }
    QStringList ids;
    // Each key passes through a number, so the filter text is built from digits alone.
    for (; !q.eof(); q.next()) ids << QString::number(q.value(0).toLongLong());
    // Keys 3 and 8 give "self_addid in (3,8)". An empty "in ()" is not valid SQL, so no match
    // becomes a filter on key 0.
    keys = ids.isEmpty() ? QStringLiteral("self_addid = 0") : QStringLiteral("self_addid in (") + ids.join(u',') + u')';
  }
  btQry_Master->setFilter(keys);
  // Sort column -1 switches sorting off, so the select carries no order by.
  if (ordered)
    btQry_Master->setSort(btQry_Master->fieldIndex(QStringLiteral("idenc")), Qt::AscendingOrder);
  else
    btQry_Master->setSort(-1, Qt::AscendingOrder);
  if (!btQry_Master->select()) {
    zandor::db::logError(QStringLiteral("sys_discount"), btQry_Master->lastError().text());
    ShowMsgBox(QStringLiteral("请检查网络连接！"), QStringLiteral("提示"), 2);
    return false;
  }
  // The reload has dropped the cached changes, so the editing state must go with them.
  setEditing(false);
  if (btQry_Master->rowCount() > 0) DBGrid1->setCurrentIndex(btQry_Master->index(0, 0));
  return true;
}

void TF_sysSetDiscount::btnOpenClick() {
  // btnQueryClick refuses to run until this is set.
  opened_ = true;
  OpenPolicyQuery(QString());
}

void TF_sysSetDiscount::btnQueryClick() {
  if (!opened_) {
    ShowMsgBox(QStringLiteral("请检查网络连接！"), QStringLiteral("提示"), 2);
    return;
  }
  QHash<QString, QString> labels;
  // Gives the query dialog the same captions as the grid, looked up by field name.
  for (const auto& c : columns()) labels.insert(QString::fromLatin1(c.first), QString::fromUtf8(c.second));
  const auto fields = zandor::queryFieldsFromRecord(btQry_Master->record(), labels);
  const zandor::QueryCondition c = ShowQueryDialog(this, fields, QStringLiteral(",0,1,2,3,4,5,6,7,8,9,10,11,12,13"));
  if (c.isEmpty()) return;
  // Choosing everything arrives as a flag and not as a condition; it loads the full table
  // unsorted. A cancelled or empty choice has already returned above.
  if (c.all)
    OpenPolicyQuery(QString(), {}, false);
  else
    OpenPolicyQuery(c.where, c.params);
}

// Adds a new rule at the end and puts the user on it. An edit in progress is saved first, and when
// that save is refused no row is added, so the faulty one stays current.
void TF_sysSetDiscount::Append() {
  if (editing_ && !btnSaveClick()) return;
  // Counted after the save, whose reload can change the number of rows.
  const int row = btQry_Master->rowCount();
  QSqlRecord r = btQry_Master->record();
  r.setValue(QStringLiteral("ctype"), QStringLiteral("0"));
  // A new rule starts with the full range from 0 to 1; the save uses the same two values for a
  // range box left empty.
  r.setValue(QStringLiteral("minmoney"), 0);
  r.setValue(QStringLiteral("maxmoney"), 1);
  r.setValue(QStringLiteral("tranflag"), QStringLiteral("="));
  r.setValue(QStringLiteral("remark"), QStringLiteral("在此输入详细说明"));
  // Marks the columns not supplied here. The insert in btnSaveClick takes only columns marked as
  // generated; lastuptime joins them when the save stamps it.
  for (const char* generated : {"self_addid", "idenc", "lastuptime"}) r.setGenerated(QString::fromLatin1(generated), false);
  btQry_Master->insertRecord(row, r);
  DBGrid1->setCurrentIndex(btQry_Master->index(row, btQry_Master->fieldIndex(QStringLiteral("ctype"))));
  // Points the boxes at the new row explicitly, so they edit the same row as the grid.
  Mapper->setCurrentIndex(row);
  setEditing(true);
}

void TF_sysSetDiscount::setType(const QString& ctype) {
  const int row = currentRow();
  if (!editing_ || row < 0) return;  // only while a row is edited or inserted
  // The change is reported through dataChanged, which keeps the editing state up to date.
  btQry_Master->setData(btQry_Master->index(row, btQry_Master->fieldIndex(QStringLiteral("ctype"))), ctype);
}

// Fills a new rule from the stored one with the highest key, which need not be the row above in
// the grid. A new row already being entered is reused; otherwise Append makes one.
void TF_sysSetDiscount::btnCopyClick() {
  const bool inserting = editing_ && btQry_Master->isDirty() && currentRow() >= 0 &&
                         btQry_Master->record(currentRow()).value(QStringLiteral("self_addid")).isNull();
  if (!inserting) Append();
  const int row = currentRow();
  TbtAdoQuery q;
  // With no stored rule, or a failed query, the new row keeps the defaults from Append.
  if (!q.OpenSQL(QStringLiteral("select * from sys_discount order by self_addid desc limit 1")) || q.eof()) return;
  for (const char* f : {"discount", "adddiscount", "minmoney", "maxmoney", "class", "ctype", "remark"}) {
    const QVariant v = q.value(QString::fromLatin1(f));
    // Nulls are skipped so that defaults survive: a source without maxmoney leaves the new row's 1
    // in place. The member kind and its two point columns are not in the list and are not copied.
    if (!v.isNull()) btQry_Master->setData(btQry_Master->index(row, btQry_Master->fieldIndex(QString::fromLatin1(f))), v);
  }
  // Makes the boxes show the row that has just been filled.
  Mapper->setCurrentIndex(row);
}

// Saves in two passes: the first tidies the values of changed rows in the model, the second writes
// them in one transaction. Having nothing to save counts as success, so callers may go on.
bool TF_sysSetDiscount::btnSaveClick() {
  if (!editing_ && !btQry_Master->isDirty()) return true;
  // Fetches text still in a box that has kept the focus; without this the last typed value would
  // be missed.
  Mapper->submit();
  // One stamp for the whole save, so rows saved together carry the same time.
  const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
  for (int r = 0; r < btQry_Master->rowCount(); ++r) {
    const QSqlRecord rec = btQry_Master->record(r);
    // Decides whether the row needs work. A row without a key is new and is always prepared; a
    // stored one is skipped when no column has changed, so its lastuptime stays as it was.
    if (!btQry_Master->isDirty(btQry_Master->index(r, 0)) && !rec.value("self_addid").isNull()) {
      bool dirty = false;
      for (int c = 0; c < rec.count() && !dirty; ++c) dirty = btQry_Master->isDirty(btQry_Master->index(r, c));
      if (!dirty) continue;
    }
    // an emptied number box stores nothing (the range: its default)
    for (const char* f : {"discount", "adddiscount", "lessretaildiscount", "lessmemdiscount", "minmoney", "maxmoney"}) {
      const int c = btQry_Master->fieldIndex(QString::fromLatin1(f));
      if (btQry_Master->data(btQry_Master->index(r, c)).toString().trimmed().isEmpty()) {
        const bool range = qstrcmp(f, "minmoney") == 0 || qstrcmp(f, "maxmoney") == 0;
        // An empty text is no number for these columns. An emptied minmoney becomes 0 and maxmoney
        // 1, while an emptied discount becomes a null of type double.
        btQry_Master->setData(btQry_Master->index(r, c),
                              range ? QVariant(qstrcmp(f, "minmoney") == 0 ? 0 : 1) : QVariant(QMetaType(QMetaType::Double)));
      }
    }
    for (const char* f : {"class", "memberclass"}) {
      const int c = btQry_Master->fieldIndex(QString::fromLatin1(f));
      // Blank classes are stored as NULL, so '' and NULL do not both stand for no class.
      if (btQry_Master->data(btQry_Master->index(r, c)).toString().trimmed().isEmpty())
        btQry_Master->setData(btQry_Master->index(r, c), QVariant(QMetaType(QMetaType::QString)));
    }
    // Also makes the column dirty, which is how it gets into the update below.
    btQry_Master->setData(btQry_Master->index(r, btQry_Master->fieldIndex(QStringLiteral("lastuptime"))), stamp);
  }
  // The rows are written by statements of this save rather than by the
  // model's own submit, which marks each row done before the commit: after a
  // refused save the window still holds every edit and the next save writes
  // them all.
  zandor::db::Transaction tx;
  bool ok = tx.isActive();
  QString error;
  // Stops at the first refused row; the rows written before it are undone with the transaction.
  for (int r = 0; ok && r < btQry_Master->rowCount(); ++r) {
    const QSqlRecord rec = btQry_Master->record(r);
    const bool inserting = rec.value(QStringLiteral("self_addid")).isNull();
    QStringList columns;
    QVariantList values;
    for (int c = 0; c < rec.count(); ++c) {
      const QString name = rec.fieldName(c).toLower();
      if (name == QStringLiteral("self_addid") || name == QStringLiteral("idenc")) continue;
      // A new row sends the columns marked as generated, a stored one only those changed. Editing
      // just the discount sends discount and lastuptime, so other columns are not overwritten with
      // the values read earlier.
      if (inserting ? rec.isGenerated(c) : btQry_Master->isDirty(btQry_Master->index(r, c))) {
        columns << name;
        values << rec.value(c);
      }
    }
    if (columns.isEmpty()) continue;
    TbtAdoQuery q;
    if (inserting) {
      // Two columns give "(a,b) values (?,?)". Only names from the table's own record enter the
      // text, and the values are bound.
      ok = q.RunSQL(QStringLiteral("insert into sys_discount (%1) values (%2)")
                        .arg(columns.join(u','), QStringList(columns.size(), QStringLiteral("?")).join(u',')),
                    values);
    } else {
      // The key goes last, matching the final placeholder after the set list.
      values << rec.value(QStringLiteral("self_addid"));
      // The join puts " = ?, " between names and the pattern supplies the last " = ?", so a single
      // column works as well.
      ok = q.RunSQL(QStringLiteral("update sys_discount set %1 = ? where self_addid = ?")
                        .arg(columns.join(QStringLiteral(" = ?, "))),
                    values);
    }
    if (!ok) error = q.lastError();
  }
  if (!ok || !tx.commit()) {
    tx.rollback();
    zandor::db::logError(QStringLiteral("sys_discount"), error);
    ShowError(QStringLiteral("保存失败：") + error);
    return false;
  }
  // Reloads only after the commit: this fetches the generated keys and clears the dirty marks.
  // Without it a new row would still have a null key and be inserted again by the next save.
  btQry_Master->select();
  setEditing(false);
  return true;
}

}  // namespace zandor::retail
