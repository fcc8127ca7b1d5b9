/*
 * Builds two modal batch dialogs over a list of book ids and registers both under their class
 * names. The batch buttons check their input here, hand the ids to a batch function, return false
 * when it fails, and otherwise report through tellBatchDone. The first dialog extends the
 * catalogue batch and reads its ids with BookIds(); the second keeps its own list and also needs a
 * warehouse, which chosenLib demands before any write.
 */
#include "purchasing/PriceSetInv.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "masterdata/BookBatch.h"

using namespace zandor::masterdata;

namespace {
void showDone() { tellBatchDone(0); }
}  // namespace

TFPriceSetInv_libup::TFPriceSetInv_libup(QWidget* parent) : TFPriceSetBase(Kind::Stock, parent) {
  setWindowTitle(QStringLiteral("批量设定(库存)"));
  // Each button goes in front of the layout's last two items, so the three keep the order of the
  // calls: with 5 items the first lands at index 3, the next at 4. The base constructor must have
  // filled ButtonLayout by then.
  auto add = [&](const QString& caption, const char* name, bool (TFPriceSetInv_libup::*fn)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    ButtonLayout->insertWidget(ButtonLayout->count() - 2, b);
    connectValidated(b, &QPushButton::clicked, this, fn);
  };
  add(QStringLiteral("&C出版日期格式重设"), "btnRePubDate", &TFPriceSetBase::btnRePubDateClick);
  add(QStringLiteral("&I增加库存值"), "btnINS_LIB", &TFPriceSetInv_libup::btnINS_LIBClick);
  add(QStringLiteral("获取折扣策略折扣"), "btnGetDiscount", &TFPriceSetInv_libup::btnGetDiscountClick);
}

bool TFPriceSetInv_libup::btnINS_LIBClick() {
  int others = 0;
  if (!addStockRows(BookIds(), false, &others)) return false;
  // The count goes in second place here but in first place in btnGetDiscountClick; the position
  // decides how it is reported, so the two calls are not interchangeable.
  tellBatchDone(0, others);
  return true;
}

bool TFPriceSetInv_libup::btnGetDiscountClick() {
  int others = 0;
  if (!applyPolicyDiscounts(BookIds(), &others)) return false;
  tellBatchDone(others);
  return true;
}

TFPriceSetInv_libup1::TFPriceSetInv_libup1(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("单店折扣设置"));
  auto* main = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  main->addLayout(form);
  cbxLib = new QComboBox(this);
  cbxLib->setObjectName(QStringLiteral("cbxLib"));
  // The blank entry at index 0 stands for "no warehouse": chosenLib refuses it, and SetLib falls
  // back to it.
  cbxLib->addItem(QString());
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select LIB_NO from bas_libinfo order by LIB_NO")))
    for (; !q.eof(); q.next()) cbxLib->addItem(q.str(QStringLiteral("lib_no")));
  lblLibName = new QLabel(this);
  auto* libRow = new QHBoxLayout;
  libRow->addWidget(cbxLib);
  libRow->addWidget(lblLibName, 1);
  form->addRow(QStringLiteral("仓库"), libRow);
  auto edit = [&](const QString& caption, const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    form->addRow(caption, e);
    return e;
  };
  edtMemDiscount = edit(QStringLiteral("会员折扣"), "edtMemDiscount");
  edtRetailDiscount = edit(QStringLiteral("零售折扣"), "edtRetailDiscount");
  edtSellDiscount = edit(QStringLiteral("批销折扣"), "edtSellDiscount");
  main->addWidget(new QLabel(QStringLiteral("批销折扣只作参考，开单时不使用。"), this));
  main->addWidget(new QLabel(QStringLiteral("新进的书在本仓库没有库存记录时，请先点\"增加本仓库存值\"，再设置折扣。"), this));
  cbxUseLocalDiscount = new QCheckBox(QStringLiteral("优先使用每个分店不同的折扣(此选项选中后会自动保存)"), this);
  cbxUseLocalDiscount->setObjectName(QStringLiteral("cbxUseLocalDiscount"));
  cbxUseLocalDiscount->setChecked(zandor::settings::settingOn(zandor::settings::UseLocalDiscount));
  main->addWidget(cbxUseLocalDiscount);
  auto* buttons = new QHBoxLayout;
  main->addLayout(buttons);
  auto button = [&](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // Without this, Enter in a discount field could press one of the buttons.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnINS_LIB = button(QStringLiteral("&I增加本仓库存值"), "btnINS_LIB");
  btnok = button(QStringLiteral("保存设置"), "btnok");
  btncancel = button(QStringLiteral("退出"), "btncancel");
  connectValidated(btnok, &QPushButton::clicked, this, &TFPriceSetInv_libup1::btnokClick);
  connectValidated(btnINS_LIB, &QPushButton::clicked, this, &TFPriceSetInv_libup1::btnINS_LIBClick);
  connect(btncancel, &QPushButton::clicked, this, &TFPriceSetInv_libup1::btncancelClick);
  // Connected only after the box is filled: the first addItem already changes the index, and
  // cbxLibChange would then use lblLibName before it exists.
  connect(cbxLib, &QComboBox::currentIndexChanged, this, &TFPriceSetInv_libup1::cbxLibChange);
  // Listens to clicked, which setChecked does not emit, so only the user's own click writes the
  // setting.
  connect(cbxUseLocalDiscount, &QCheckBox::clicked, this, &TFPriceSetInv_libup1::cbxUseLocalDiscountClick);
}

void TFPriceSetInv_libup1::SetLib(const QString& libNo, const QString& libName) {
  // findText gives -1 for a number not in the list, which qMax turns into 0, the blank entry. A
  // changed index runs cbxLibChange at once, so the caller's name must be set afterwards or it
  // would be overwritten.
  cbxLib->setCurrentIndex(qMax(0, cbxLib->findText(libNo.trimmed())));
  if (!libName.isEmpty()) lblLibName->setText(libName);
}

void TFPriceSetInv_libup1::cbxLibChange() {
  bool ok = false;
  const int lib = cbxLib->currentText().toInt(&ok);
  // Cleared before the number is checked, so a blank choice or a failed lookup does not keep the
  // previous warehouse's name.
  lblLibName->clear();
  if (!ok) return;
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), QVariantList{lib}) && !q.eof())
    lblLibName->setText(q.str(QStringLiteral("lib_name")));
}

void TFPriceSetInv_libup1::cbxUseLocalDiscountClick() {
  // Stored at once, apart from the save button; leaving with btncancel does not undo it.
  zandor::settings::setSettingOn(zandor::settings::UseLocalDiscount, cbxUseLocalDiscount->isChecked());
}

int TFPriceSetInv_libup1::chosenLib() {
  bool ok = false;
  const int lib = cbxLib->currentText().trimmed().toInt(&ok);
  // Callers count on RaiseError not returning: a failed toInt yields 0, which would otherwise go
  // on as a warehouse number.
  if (!ok) RaiseError(QStringLiteral("请先选择仓库！"), cbxLib);
  return lib;
}

bool TFPriceSetInv_libup1::btnokClick() {
  const int lib = chosenLib();
  std::optional<Decimal> member, retail, wholesale;
  QString error;
  // All three fields are parsed before anything is written, so an error in the last one leaves the
  // stock rows untouched.
  if (!parseBatchDiscount(edtMemDiscount->text(), &member, &error)) RaiseError(error, edtMemDiscount);
  if (!parseBatchDiscount(edtRetailDiscount->text(), &retail, &error)) RaiseError(error, edtRetailDiscount);
  if (!parseBatchDiscount(edtSellDiscount->text(), &wholesale, &error)) RaiseError(error, edtSellDiscount);
  // One discount is enough to go on; with none there is nothing to apply, and the dialog reports
  // no success.
  if (!member && !retail && !wholesale) return false;
  int otherStock = 0, noRow = 0;
  if (!applyLocalDiscounts(member, retail, wholesale, ids_, lib, &otherStock, &noRow)) return false;
  tellBatchDone(0, otherStock, noRow);
  return true;
}

bool TFPriceSetInv_libup1::btnINS_LIBClick() {
  const int lib = chosenLib();
  if (!addStockRowsInWarehouse(ids_, AppState().StoreNo, lib)) return false;
  // This batch call hands back no counts, so the plain message is shown.
  showDone();
  return true;
}

// Must run before either dialog is requested by name. The single-warehouse dialog starts with an
// empty id list, so its opener still has to call SetBooks.
void registerPriceSetInvForms() {
  zandor::registerForm(QStringLiteral("TFPriceSetInv_libup"),
                       [](QWidget* o) -> QWidget* { return new TFPriceSetInv_libup(o); });
  zandor::registerForm(QStringLiteral("TFPriceSetInv_libup1"),
                       [](QWidget* o) -> QWidget* { return new TFPriceSetInv_libup1(o); });
}
