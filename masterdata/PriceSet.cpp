/*
 * Shows a form for setting prices, classes and flags on many books at once and passes what was
 * filled in to the batch functions. The base class builds the shared fields and, on save, turns
 * them into one BookBatch, then applies it to the books that BookIds gives at that moment. The
 * catalogue form adds a row of commands that work on their own, outside the BookBatch. Handlers
 * return false when they were refused, cancelled or failed, and report completion only after
 * success.
 */
#include "masterdata/PriceSet.h"

#include <QLabel>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "masterdata/RecordMerge.h"

using namespace zandor::masterdata;

namespace {

// The blank entry goes in first, so a box nobody touches reads as empty text. If the query fails
// the box keeps just that entry and the form still opens.
void fillFromDict(QComboBox* box, const QString& sql) {
  box->addItem(QString());
  TbtAdoQuery q;
  if (!q.OpenSQL(sql)) return;
  for (; !q.eof(); q.next()) box->addItem(q.str(QStringLiteral("key_word")));
}

// For a command that has no count to report.
void showDone() { tellBatchDone(0); }

}  // namespace

TFPriceSetBase::TFPriceSetBase(Kind kind, QWidget* parent) : TRootNewFrm(parent), kind_(kind) {
  auto* main = new QVBoxLayout(this);
  Grid = new QGridLayout;
  main->addLayout(Grid);
  int row = 0, col = 0;
  // Lays caption and field pairs two to a row. `col` counts pairs, not grid columns, hence the
  // doubling: the fifth field placed gets row 2, grid columns 0 and 1.
  auto place = [&](const QString& caption, QWidget* w) {
    Grid->addWidget(new QLabel(caption, this), row, col * 2);
    Grid->addWidget(w, row, col * 2 + 1);
    if (++col == 2) {
      col = 0;
      ++row;
    }
  };
  auto edit = [&](const QString& caption, const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    place(caption, e);
    return e;
  };
  auto combo = [&](const QString& caption, const char* name, const QString& sql) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::fromLatin1(name));
    fillFromDict(c, sql);
    place(caption, c);
    return c;
  };
  // A check box carries its own caption, so it takes the label and field columns together but
  // advances the same row and col counters.
  auto check = [&](const QString& caption, const char* name) {
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(QString::fromLatin1(name));
    Grid->addWidget(c, row, col * 2, 1, 2);
    if (++col == 2) {
      col = 0;
      ++row;
    }
    return c;
  };
  edtMemDiscount = edit(QStringLiteral("会员折扣"), "edtMemDiscount");
  edtRetailDiscount = edit(QStringLiteral("零售折扣"), "edtRetailDiscount");
  edtSellDiscount = edit(QStringLiteral("批销折扣"), "edtSellDiscount");
  edtLibLow = edit(QStringLiteral("库存下限"), "edtLibLow");
  cbxBusiClass = combo(QStringLiteral("统计/商品分类"), "cbxBusiClass",
                       QStringLiteral("select KEY_WORD from pub_dict where name='BUSI_CLASS'"));
  cbxGoodsClass = combo(QStringLiteral("商品类别"), "cbxGoodsClass",
                        QStringLiteral("select KEY_WORD from pub_dict where name='GOODS_CLASS' order by key_id"));
  cbxIsbnClass = combo(QStringLiteral("ISBN分类"), "cbxIsbnClass",
                       QStringLiteral("select KEY_WORD from pub_dict where name='ISBN_CLASS'"));
  // Created for the slow-seller kind alone; ReadBatch tests the pointer before using it.
  if (kind_ != Kind::Catalogue) edtLibPosition = edit(QStringLiteral("新货位号"), "edtLibPosition");
  edtHireFee = edit(QStringLiteral("借阅租金"), "edtHireFee");
  edtRenewFee = edit(QStringLiteral("续阅租金"), "edtRenewFee");
  edtRenewFactor = edit(QStringLiteral("续阅系数"), "edtRenewFactor");
  edtHireDays = edit(QStringLiteral("租期天数"), "edtHireDays");
  // Check boxes start on a fresh row. The catalogue kind has placed 11 fields, which leaves col at
  // 1 and row at 5, so row moves to 6; the other kind has placed 12 and already stands at row 6,
  // column 0.
  if (col) {
    col = 0;
    ++row;
  }
  chkNoUse = check(QStringLiteral("批量停用"), "chkNoUse");
  chkUse = check(QStringLiteral("批量使用"), "chkUse");
  chkIsbnUpper = check(QStringLiteral("ISBN改小写为大写"), "chkIsbnUpper");
  chkIsbn13To10 = check(QStringLiteral("ISBN改13位为10位"), "chkIsbn13To10");
  chkIsbn10To13 = check(QStringLiteral("ISBN改10位为13位"), "chkIsbn10To13");
  if (kind_ == Kind::Catalogue) {
    chkRePublish = check(QStringLiteral("重算版别"), "chkRePublish");
    chkInPrice = check(QStringLiteral("更新进货折扣"), "chkInPrice");
    chkReJp = check(QStringLiteral("重算简拼"), "chkReJp");
  }
  auto* note = new QLabel(QStringLiteral("说明：只设定填写了的项目；折扣设为0即取消该折扣。"), this);
  main->addWidget(note);
  // Must exist before the first AddButton call, which appends to it.
  ButtonLayout = new QHBoxLayout;
  main->addLayout(ButtonLayout);
  btnSave = AddButton(QStringLiteral("&S保存设置"), "btnSave");
  btnClose = AddButton(QStringLiteral("&Q退出"), "btnClose");
  connectValidated(btnSave, &QPushButton::clicked, this, &TFPriceSetBase::btnSaveClick);
  connect(btnClose, &QPushButton::clicked, this, &TFPriceSetBase::btnCloseClick);
}

QPushButton* TFPriceSetBase::AddButton(const QString& caption, const char* name) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(QString::fromLatin1(name));
  // In a QDialog an auto-default button would be pressed by Enter typed in a field, which here
  // could start a batch.
  b->setAutoDefault(false);
  ButtonLayout->addWidget(b);
  return b;
}

void TFPriceSetBase::SetBooks(const QList<long long>& ids, const QString& libNo) {
  ids_ = ids;
  LibNo = libNo;
}

// A source, when set, takes precedence over the stored ids and is asked again on each call, so a
// command works on the list as it is when clicked.
QList<long long> TFPriceSetBase::BookIds() const { return source_ ? source_() : ids_; }

QVariantList TFPriceSetBase::BookIdsProperty() const {
  QVariantList out;
  for (long long id : BookIds()) out << QVariant(id);
  return out;
}

void TFPriceSetBase::SetBookIdsProperty(const QVariantList& ids) {
  ids_.clear();
  for (const QVariant& v : ids) ids_ << v.toLongLong();
}

// Fields are parsed in a fixed order, and the first bad one is reported together with its widget.
// The disable and enable flags are not set here, because they depend on questions that
// btnSaveClick asks afterwards.
BookBatch TFPriceSetBase::ReadBatch() {
  BookBatch b;
  QString error;
  auto discount = [&](QLineEdit* e, std::optional<Decimal>* out) {
    if (!parseBatchDiscount(e->text(), out, &error)) RaiseError(error, e);
  };
  auto amount = [&](QLineEdit* e, std::optional<Decimal>* out) {
    if (!parseBatchAmount(e->text(), out, &error)) RaiseError(error, e);
  };
  auto count = [&](QLineEdit* e, std::optional<int>* out) {
    if (!parseBatchCount(e->text(), out, &error)) RaiseError(error, e);
  };
  discount(edtMemDiscount, &b.memberDiscount);
  discount(edtRetailDiscount, &b.retailDiscount);
  discount(edtSellDiscount, &b.sellDiscount);
  count(edtLibLow, &b.libLow);
  amount(edtHireFee, &b.hireFee);
  amount(edtRenewFee, &b.renewFee);
  amount(edtRenewFactor, &b.renewFactor);
  count(edtHireDays, &b.hireDays);
  b.busiClass = cbxBusiClass->currentText().trimmed();
  b.goodsClass = cbxGoodsClass->currentText().trimmed();
  b.isbnClass = cbxIsbnClass->currentText().trimmed();
  // A position made only of spaces counts as not filled in and leaves the shelf unset.
  if (edtLibPosition && !edtLibPosition->text().trimmed().isEmpty()) b.shelf = edtLibPosition->text().trimmed();
  b.isbnUpper = chkIsbnUpper->isChecked();
  b.isbn13To10 = chkIsbn13To10->isChecked();
  b.isbn10To13 = chkIsbn10To13->isChecked();
  // These three boxes exist only in the catalogue kind; a null pointer reads as not checked.
  b.recalcPublisher = chkRePublish && chkRePublish->isChecked();
  b.updateInPrice = chkInPrice && chkInPrice->isChecked();
  b.recalcInitials = chkReJp && chkReJp->isChecked();
  return b;
}

bool TFPriceSetBase::btnSaveClick() {
  BookBatch b = ReadBatch();  // every value checked before anything is asked or written
  if (chkNoUse->isChecked())
    b.disable = AskYesNo(QStringLiteral("要停用所查找出来的资料吗？停用以后开单时将找不到这些资料！是否继续？"),
                         QStringLiteral("停用警告"));
  if (chkUse->isChecked())
    b.enable = AskYesNo(QStringLiteral("要重新启用所查找出来的资料吗？是否继续？"), QStringLiteral("使用提示"));
  // Tested after the questions, so the answers count and not the ticks. Answering no drops only
  // that flag; other filled-in settings still go ahead.
  if (b.isEmpty()) return false;
  const QList<long long> ids = BookIds();
  if (ids.isEmpty()) {
    ShowWarning(QStringLiteral("请先查询数据!"));
    return false;
  }
  // The text must be a whole number: " 3 " gives 3, while an empty text or "A1" passes 0.
  bool libOk = false;
  const int lib = LibNo.trimmed().toInt(&libOk);
  int others = 0, otherStock = 0;
  if (!applyBookBatch(b, ids, libOk ? lib : 0, &others, &otherStock)) return false;
  tellBatchDone(others, otherStock);
  return true;
}

bool TFPriceSetBase::btnRePubDateClick() {
  int others = 0;
  if (!resetPublishDates(BookIds(), &others)) return false;
  tellBatchDone(others);
  return true;
}

// --- TFPriceSet ------------------------------------------------------------------------

TFPriceSet::TFPriceSet(QWidget* parent) : TFPriceSetBase(Kind::Catalogue, parent) {
  setWindowTitle(QStringLiteral("批量设定"));
  auto* more = new QHBoxLayout;
  // The base has put the grid at 0, the note at 1 and the save and close buttons at 2, so this row
  // lands between note and buttons. A change to the base's layout order moves it.
  static_cast<QVBoxLayout*>(layout())->insertLayout(2, more);
  // A handler inherited from the base, such as btnRePubDateClick, fits this pointer type too,
  // since a base member pointer converts to a derived one.
  auto add = [&](const QString& caption, const char* name, bool (TFPriceSet::*fn)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    more->addWidget(b);
    connectValidated(b, &QPushButton::clicked, this, fn);
    return b;
  };
  add(QStringLiteral("&C出版日期格式重设"), "btnRePubDate", &TFPriceSet::btnRePubDateClick);
  add(QStringLiteral("&I增加库存值"), "btnINS_LIB", &TFPriceSet::btnINS_LIBClick);
  add(QStringLiteral("更新id-10000000"), "BitBtn1", &TFPriceSet::BitBtn1Click);
  add(QStringLiteral("重算供应商"), "btnGetClient", &TFPriceSet::btnGetClientClick);
  add(QStringLiteral("获取折扣策略折扣"), "btnGetDiscount", &TFPriceSet::btnGetDiscountClick);
  add(QStringLiteral("改书号“-”为空格"), "btnchangeISBN", &TFPriceSet::btnchangeISBNClick);
  add(QStringLiteral("相同资料自动合并"), "btnJoin", &TFPriceSet::btnJoinClick);
  cbxJoinByNamePrice = new QCheckBox(QStringLiteral("书名和价格相同就合并"), this);
  cbxJoinByNamePrice->setObjectName(QStringLiteral("cbxJoinByNamePrice"));
  more->addWidget(cbxJoinByNamePrice);
}

bool TFPriceSet::btnINS_LIBClick() {
  int others = 0;
  if (!addStockRows(BookIds(), true, &others)) return false;
  // The count goes in the second argument, where btnSaveClick passes its stock count, not in the
  // first.
  tellBatchDone(0, others);
  return true;
}

bool TFPriceSet::BitBtn1Click() {
  QString error;
  if (!renumberBooks(BookIds(), &error)) {
    // A failure can come without a text, and then no warning is added here.
    if (!error.isEmpty()) ShowWarning(error);
    return false;
  }
  showDone();
  return true;
}

bool TFPriceSet::btnGetClientClick() {
  int others = 0;
  if (!recalcMainSuppliers(BookIds(), &others)) return false;
  tellBatchDone(others);
  return true;
}

bool TFPriceSet::btnGetDiscountClick() {
  int others = 0;
  if (!applyPolicyDiscounts(BookIds(), &others)) return false;
  tellBatchDone(others);
  return true;
}

bool TFPriceSet::btnchangeISBNClick() {
  int others = 0;
  // Takes no ids, unlike the commands beside it, so the listed books do not limit it.
  if (!removeIsbnHyphens(&others)) return false;
  tellBatchDone(others);
  return true;
}

bool TFPriceSet::btnJoinClick() {
  if (!AskYesNo(QStringLiteral("需要其他用退出Zandor系统，操作完成后再进入Zandor，是否继续进行合并?"),
                QStringLiteral("资料合并")))
    return false;
  // A negative result means failure; 0 counts as success and still shows the closing message.
  if (autoMergeBooks(BookIds(), cbxJoinByNamePrice->isChecked(), AppState().OperatorName) < 0) return false;
  ShowMsgBox(QStringLiteral("操作已完成!"), zandor::appTitle(), 2);
  return true;
}

// --- TFpricesetZXbook ------------------------------------------------------------------

TFpricesetZXbook::TFpricesetZXbook(QWidget* parent) : TFPriceSetBase(Kind::SlowSeller, parent) {
  // The kind passed to the base is what gives this form the shelf field and leaves out the three
  // catalogue check boxes.
  setWindowTitle(QStringLiteral("批量停用(滞销书)"));
  // the slow-seller list has no publication date to reset
}

// Each form is built only when its factory is called, with the given widget as parent, which then
// deletes it by Qt's ownership rules.
void registerPriceSetForms() {
  zandor::registerForm(QStringLiteral("TFPriceSet"), [](QWidget* o) -> QWidget* { return new TFPriceSet(o); });
  zandor::registerForm(QStringLiteral("TFpricesetZXbook"),
                       [](QWidget* o) -> QWidget* { return new TFpricesetZXbook(o); });
}
