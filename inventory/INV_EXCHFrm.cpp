/*
 * Runs the transfer window on top of the base bill window, which holds the document and its
 * editing state. A change to the header comes back through headerChanged and is shown by
 * ShowWarehouses, while edits in the boxes go the other way into OUTLIB_NO, INLIB_NO and LIB_NO.
 * The lines are stamped with the header's warehouses only at saving. New lines can also come from
 * another bill through ConvertFrom or from an exchange file through btnInClick. The flag
 * stockWarning_ silences the stock check while such lines are filled in, and showing_ marks box
 * changes made by the code itself.
 */
#include "inventory/INV_EXCHFrm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillLineFiles.h"
#include "documents/BillLinePicker.h"
#include "documents/CatalogueWriteBack.h"
#include "documents/PubOrderSel.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "inventory/TransferRules.h"
#include "platform/ddt/DdtFile.h"
#include "platform/files/Files.h"

using namespace zandor::documents;
using namespace zandor::inventory;

namespace {
// Columns an operator without DISC_FIND never sees, on screen or in files.
const QStringList kDiscountColumns = {QStringLiteral("DISCOUNT"), QStringLiteral("MONEY_S"),
                                      QStringLiteral("IN_PRICE")};

// Reads a header field through its trimmed text. A null, blank or non-numeric field gives 0 with
// ok false, so callers look at ok before they use the number.
int headerInt(const BillRecord& h, const QString& field, bool* ok) {
  return h.str(field).trimmed().toInt(ok);
}
}  // namespace

// Serves twice: the constructor hands the list to SetLineFields, and btnOutClick puts the same
// names, in upper case, first in the exchange file. A field added here therefore also becomes a
// column of the exported files.
QStringList TINV_EXCHFrm::LineFields() {
  return {QStringLiteral("seq_no"),      QStringLiteral("number"),     QStringLiteral("order_dated"),
          QStringLiteral("discount"),    QStringLiteral("order_no"),   QStringLiteral("book_id"),
          QStringLiteral("DREMARK"),     QStringLiteral("lastuptime"), QStringLiteral("tranflag"),
          QStringLiteral("lib_position"), QStringLiteral("inlib_no"),  QStringLiteral("outlib_no"),
          QStringLiteral("fint1"),       QStringLiteral("fint4"),      QStringLiteral("price")};
}

// Builds the window in a fixed order: the base's own controls are adapted, the extra row and
// actions are added, the signals are connected, and only then is a bill located and opened.
// Opening the bill last lets the handlers for headerChanged and stateChanged see it.
TINV_EXCHFrm::TINV_EXCHFrm(QWidget* parent) : TMDL_BillFrm(12, parent) {
  setObjectName(QStringLiteral("INV_EXCHFrm"));
  setWindowTitle(QStringLiteral("调拨单"));
  lblTitleName->setText(QStringLiteral("调拨单"));
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("ISBN"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("出版社"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("零售价"), true},
                               {QStringLiteral("NUMBER"), QStringLiteral("数量"), true},
                               {QStringLiteral("DISCOUNT"), QStringLiteral("进货折扣"), true},
                               {QStringLiteral("OUTLIB_NO"), QStringLiteral("调出仓号"), false},
                               {QStringLiteral("INLIB_NO"), QStringLiteral("调入仓号"), false},
                               {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), false},
                               {QStringLiteral("MONEY_M"), QStringLiteral("码洋"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实洋"), false},
                               {QStringLiteral("CALPACK"), QStringLiteral("包数"), false},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true}});

  // a transfer has no party and no invoice date; the base's warehouse box
  // is the in-warehouse
  for (QLabel* l : findChildren<QLabel*>()) {
    // The base's labels are recognised by their caption, so a caption changed in the base must be
    // changed here too. The loop runs before this window adds labels of its own, so it meets only
    // those the base made.
    if (l->text() == QStringLiteral("单位：") || l->text() == QStringLiteral("发货日期：")) l->hide();
    if (l->text() == QStringLiteral("仓库：")) l->setText(QStringLiteral("调入仓号："));
    if (l->text() == QStringLiteral("方式：")) l->setText(QStringLiteral("调拨方式："));
  }
  for (QWidget* w : {static_cast<QWidget*>(wwDBProvide), static_cast<QWidget*>(dxDBEdtClientName),
                     static_cast<QWidget*>(cbxclient_id), static_cast<QWidget*>(DBDateTimeInvoice)})
    w->hide();

  auto* row = new QHBoxLayout;
  DBcbxOutlibno = new QComboBox(this);
  libnameout = new QLabel(this);
  DBEdtRespNo = new QLineEdit(this);
  DBEdtRespNo->setReadOnly(true);
  DBNumAddPoint->setVisible(true);
  // The markup may be negative: the field takes -10 to 10 with up to four decimals.
  DBNumAddPoint->setValidator(new QDoubleValidator(-10, 10, 4, DBNumAddPoint));
  btnOut = new QPushButton(QStringLiteral("导出"), this);
  btnIn = new QPushButton(QStringLiteral("导入"), this);
  row->addWidget(new QLabel(QStringLiteral("调出仓号："), this));
  row->addWidget(DBcbxOutlibno);
  row->addWidget(libnameout, 1);
  row->addWidget(new QLabel(QStringLiteral("对方单号："), this));
  row->addWidget(DBEdtRespNo);
  row->addWidget(new QLabel(QStringLiteral("统一加点"), this));
  row->addWidget(DBNumAddPoint);
  row->addWidget(btnOut);
  row->addWidget(btnIn);
  if (auto* root = qobject_cast<QVBoxLayout*>(layout())) root->insertLayout(2, row);

  acCopyBill = new QAction(QStringLiteral("调转调&B"), this);
  acPurLtoExch = new QAction(QStringLiteral("进转调&U"), this);
  acAualy1 = new QAction(QStringLiteral("统计1"), this);
  acAualy1->setToolTip(QStringLiteral("图书品种统计转调拨"));
  ToolBar1->addAction(acCopyBill);
  ToolBar1->addAction(acPurLtoExch);
  ToolBar1->addAction(acAualy1);
  connect(acAualy1, &QAction::triggered, this, [this] { acAualy1Execute(); });
  connect(acCopyBill, &QAction::triggered, this, [this] { runValidated([this] { acCopyBillExecute(); }); });
  connect(acPurLtoExch, &QAction::triggered, this, [this] { runValidated([this] { acPurLtoExchExecute(); }); });
  connect(btnOut, &QPushButton::clicked, this, [this] { runValidated([this] { btnOutClick(); }); });
  connect(btnIn, &QPushButton::clicked, this, [this] { runValidated([this] { btnInClick(); }); });

  // currentTextChanged also fires when code fills or moves a box, which is why both handlers look
  // at showing_ before they write to the bill.
  connect(DBcbxOutlibno, &QComboBox::currentTextChanged, this, &TINV_EXCHFrm::OutLibEdited);
  connect(DBcbxLibno, &QComboBox::currentTextChanged, this, &TINV_EXCHFrm::InLibEdited);
  connect(Document(), &BillDocument::headerChanged, this, &TINV_EXCHFrm::ShowWarehouses);
  // The out-warehouse and the other side's number can be changed only while the bill is edited.
  // The two conversions are the reverse: they start a new bill, so they are offered only when none
  // is being edited.
  connect(Document(), &BillDocument::stateChanged, this, [this] {
    const bool editing = Document()->isEditing();
    DBcbxOutlibno->setEnabled(editing);
    DBEdtRespNo->setReadOnly(!editing);
    acCopyBill->setEnabled(!editing);
    acPurLtoExch->setEnabled(!editing);
  });
  // Only a change of the quantity starts the stock check, and the field name is compared without
  // regard to case. Values set by code arrive here as well, so ConvertFrom and btnInClick switch
  // stockWarning_ off first.
  connect(Document(), &BillDocument::lineValueChanged, this, [this](int row, const QString& field) {
    if (field.compare(QStringLiteral("NUMBER"), Qt::CaseInsensitive) == 0) NumberTyped(row);
  });
  // Leaving the field can end here without a real change. Comparing with the header first keeps
  // the bill untouched then and does not repeat the duplicate warning. An emptied field is stored
  // as null, not as an empty text.
  connect(DBEdtRespNo, &QLineEdit::editingFinished, this, [this] {
    if (!Document()->isEditing()) return;
    const QString resp = DBEdtRespNo->text().trimmed();
    if (resp == Document()->header().str(QStringLiteral("RESP_NO")).trimmed()) return;
    Document()->setHeaderValue(QStringLiteral("RESP_NO"), resp.isEmpty() ? QVariant() : QVariant(resp));
    Qry_MasterRESP_NOValidate();
  });

  BindLookup(DBcbxOutlibno, DM().qryLib(), QStringLiteral("lib_no"));
  // stateChanged reports only changes, so the state before the first edit is set by hand.
  DBcbxOutlibno->setEnabled(false);
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
  ShowWarehouses();
}

// Switches the stock warning on, lets the base show itself, and then applies what depends on the
// operator and the workstation: hidden discount columns, a freshly bound warehouse list and the
// stored markup.
void TINV_EXCHFrm::FormShow() {
  stockWarning_ = true;
  TMDL_BillFrm::FormShow();
  const bool seesDiscounts = HasRight(QStringLiteral("DISC_FIND"));
  const auto& cols = Document()->columns();
  // Position c in the document's column list is used as column c of the grid, so both must keep
  // the same order.
  for (int c = 0; c < cols.size(); ++c)
    if (kDiscountColumns.contains(cols[c].field, Qt::CaseInsensitive)) DBGridEh1->setColumnHidden(c, !seesDiscounts);
  showing_ = true;
  BindLookup(DBcbxOutlibno, DM().qryLib(), QStringLiteral("lib_no"));
  showing_ = false;
  ShowWarehouses();
  const QString markup = zandor::settings::settingText(zandor::settings::ExchAddPoint).trimmed();
  if (!markup.isEmpty()) DBNumAddPoint->setText(markup);
}

// The markup is stored only once the base has agreed to close; FormShow reads it back. A refused
// close leaves the stored setting as it was.
bool TINV_EXCHFrm::FormCloseQuery() {
  if (!TMDL_BillFrm::FormCloseQuery()) return false;
  zandor::settings::setSettingText(zandor::settings::ExchAddPoint, DBNumAddPoint->text().trimmed());
  return true;
}

// The two boxes show the bill's warehouses; the base shows LIB_NO, which a
// transfer keeps equal to its in-warehouse.
void TINV_EXCHFrm::ShowWarehouses() {
  const BillRecord& h = Document()->header();
  showing_ = true;
  for (auto [box, field] : {std::pair{DBcbxOutlibno, "OUTLIB_NO"}, std::pair{DBcbxLibno, "INLIB_NO"}}) {
    // while editing, the in-warehouse box is the base's own (LIB_NO follows it)
    if (box == DBcbxLibno && Document()->isEditing()) continue;
    const QString v = h.str(QString::fromLatin1(field)).trimmed();
    // A warehouse missing from the list is added so that the bill still shows its number. With "7"
    // on the bill and only "1" and "2" in the box, findText gives -1, "7" is appended and then
    // selected.
    if (!v.isEmpty() && box->findText(v) < 0) box->addItem(v);
    // The comparison also ends a loop: selecting an entry fires OutLibEdited, which calls
    // ShowWarehouses again, and that second pass finds the text already equal. An empty number
    // clears the selection with -1.
    if (box->currentText() != v) box->setCurrentIndex(v.isEmpty() ? -1 : box->findText(v));
  }
  showing_ = false;
  // While the operator is typing in the field its text is left alone, since a header change at
  // that moment would overwrite it.
  if (!DBEdtRespNo->hasFocus()) DBEdtRespNo->setText(h.str(QStringLiteral("RESP_NO")));
  QString name;
  bool ok = false;
  // The name is looked up for what the box shows, not for the header. If the text is no number or
  // the query finds nothing, name stays empty and the label is cleared, so no earlier name
  // remains.
  const int out = DBcbxOutlibno->currentText().toInt(&ok);
  TbtAdoQuery q;
  if (ok && q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), QVariantList{out}) && !q.eof())
    name = q.str(QStringLiteral("lib_name"));
  libnameout->setText(name);
}

// Stores the operator's choice in the header, as null when the text is no number. The warehouse
// name is refreshed in either case, also when the box was moved by code.
void TINV_EXCHFrm::OutLibEdited() {
  if (!showing_ && Document()->isEditing()) {
    bool ok = false;
    const int lib = DBcbxOutlibno->currentText().trimmed().toInt(&ok);
    Document()->setHeaderValue(QStringLiteral("OUTLIB_NO"), ok ? QVariant(lib) : QVariant());
  }
  ShowWarehouses();
}

// Keeps LIB_NO equal to INLIB_NO by writing both from the one box, each only when it differs.
// acSaveExecute calls it too, so the number shown at saving is the one that is checked and stored.
void TINV_EXCHFrm::InLibEdited() {
  if (showing_ || !Document()->isEditing()) return;
  bool ok = false;
  const int lib = DBcbxLibno->currentText().trimmed().toInt(&ok);
  const QVariant v = ok ? QVariant(lib) : QVariant();
  if (Document()->header().value(QStringLiteral("INLIB_NO")) != v) Document()->setHeaderValue(QStringLiteral("INLIB_NO"), v);
  if (Document()->header().value(QStringLiteral("LIB_NO")) != v) Document()->setHeaderValue(QStringLiteral("LIB_NO"), v);
}

// Checks the typed quantity against the stock of the out-warehouse. It only warns: the quantity
// stays in the line and saving is not blocked here. A header without an out-warehouse number is
// checked as warehouse 0.
void TINV_EXCHFrm::NumberTyped(int row) {
  if (!stockWarning_ || row < 0 || row >= Document()->lineCount()) return;
  bool ok = false;
  long long bookId = Document()->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong(&ok);
  if (!ok) bookId = 1;
  bool outOk = false;
  const int out = headerInt(Document()->header(), QStringLiteral("OUTLIB_NO"), &outOk);
  const long long qty = Document()->lineValue(row, QStringLiteral("NUMBER")).toLongLong();
  if (transferStockShort(zandor::db::main(), bookId, outOk ? out : 0, qty))
    ShowWarning(QStringLiteral("库存不足,请注意!"));
}

// Used both for a typed number and for one taken from an imported file's name. It gives a warning
// and nothing else; the number stays in the header. The bill's own ORDER_NO is passed along so
// that the check can tell it from other transfers.
void TINV_EXCHFrm::Qry_MasterRESP_NOValidate() {
  const BillRecord& h = Document()->header();
  if (respNoTaken(zandor::db::main(), h.str(QStringLiteral("RESP_NO")), h.str(QStringLiteral("ORDER_NO"))))
    ShowWarning(QStringLiteral("请注意，此对方单号已存在，请留意此单据已录入过!"));
}

void TINV_EXCHFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("INV_EXCH_IN"))) return;
  TMDL_BillFrm::acInsertExecute();
  // The base may return without having started a bill, and without this test the warehouses would
  // be written into the bill shown before.
  if (!Document()->isEditing()) return;
  bool ok = false;
  const int lib = ctx_.defaultLibNo.trimmed().toInt(&ok);
  // Both sides start at the workstation's own warehouse: a default of " 3 " sets all three fields
  // to 3, while a blank or non-numeric default sets them to 1. The operator then changes the side
  // that differs.
  const QVariant v = ok ? QVariant(lib) : QVariant(1);
  for (const QString& f : {QStringLiteral("INLIB_NO"), QStringLiteral("OUTLIB_NO"), QStringLiteral("LIB_NO")})
    Document()->setHeaderValue(f, v);
  ShowWarehouses();
}

// A bill without a number is ignored silently. After the right comes the ownership test: operator
// id 01 may edit every transfer, others only those whose OPERATOR equals their own name once both
// are trimmed.
void TINV_EXCHFrm::acEditExecute() {
  if (Document()->isEditing() || Document()->header().str(QStringLiteral("ORDER_NO")).isEmpty()) return;
  if (!CheckRight(QStringLiteral("INV_EXCH_MODI"))) return;
  if (ctx_.operatorId != QStringLiteral("01") &&
      Document()->header().str(QStringLiteral("OPERATOR")).trimmed() != ctx_.operatorName.trimmed()) {
    ShowWarning(QStringLiteral("只有开单人本人和管理员才能修改此调拨单！"));
    return;
  }
  TMDL_BillFrm::acEditExecute();
}

// Saves in three steps: the in-warehouse is taken from its box, the header's two warehouses are
// checked, and the lines are stamped before the base writes the bill. Stamping must come before
// the base's save, or the lines would be stored with old warehouses.
bool TINV_EXCHFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  // Set before the checks, so the warning that an import switched off is on again even when the
  // save is refused.
  stockWarning_ = true;
  InLibEdited();
  BillDocument* doc = Document();
  const BillRecord& h = doc->header();
  const QString refusal =
      transferHeaderRefusal(zandor::db::main(), h.value(QStringLiteral("OUTLIB_NO")), h.value(QStringLiteral("INLIB_NO")));
  // A refusal leaves the bill in editing with nothing stamped yet, and the cursor goes to the
  // out-warehouse.
  if (!refusal.isEmpty()) {
    ShowWarning(refusal);
    DBcbxOutlibno->setFocus();
    return false;
  }
  // every line carries the header's warehouses as saved now, and the
  // workstation's own warehouse it was saved at
  bool defOk = false;
  // A default warehouse that is no number is stored in FINT1 as null, not as 0.
  const int def = ctx_.defaultLibNo.trimmed().toInt(&defOk);
  const QList<QPair<QString, QVariant>> values = {{QStringLiteral("OUTLIB_NO"), h.value(QStringLiteral("OUTLIB_NO"))},
                                                  {QStringLiteral("INLIB_NO"), h.value(QStringLiteral("INLIB_NO"))},
                                                  {QStringLiteral("FINT1"), defOk ? QVariant(def) : QVariant()}};
  // A value is written only where it differs, so lines already right are not touched. The extra
  // isNull comparison separates an empty value from a filled one even where sameValue would take
  // them as equal. With the header's out-warehouse at 2, a converted line whose OUTLIB_NO is null
  // gets 2.
  for (int r = 0; r < doc->lineCount(); ++r)
    for (const auto& [f, v] : values)
      if (!sameValue(doc->lineValue(r, f), v) || doc->lineValue(r, f).isNull() != v.isNull()) doc->setLineValue(r, f, v);
  return TMDL_BillFrm::acSaveExecute();
}

// Cancelling ends whatever import switched the stock warning off, so it is on again for the next
// edit.
void TINV_EXCHFrm::asCancelDSExecute() {
  stockWarning_ = true;
  TMDL_BillFrm::asCancelDSExecute();
}

void TINV_EXCHFrm::acAualy1Execute() {
  OpenBillLinePicker(*this, QStringLiteral("ANALY_BOOK"), QStringLiteral("TFAnalyBook2"));
}

void TINV_EXCHFrm::acPrintExecute() { PrintTemplate(QStringLiteral("调拨单1")); }

void TINV_EXCHFrm::acSearchExecute() {
  zandor::ShowOrCreateForm(QStringLiteral("TF_PubFindExch"), parentWidget());
}

bool TINV_EXCHFrm::Qry_BookinfoAfterPost(QSqlDatabase db, const QList<BillLine>& lines) {
  // goods arriving in the workstation's own warehouse set the book's
  // purchase discount, as a receipt would
  bool ok = false;
  const int in = headerInt(Document()->header(), QStringLiteral("INLIB_NO"), &ok);
  // The numbers are compared as text, 3 becoming "3". With another in-warehouse, or none, the
  // answer is true without any write to the catalogue, so true does not mean that a discount was
  // changed.
  if (!ok || QString::number(in) != ctx_.defaultLibNo.trimmed()) return true;
  return WriteBackToCatalogue(db, lines, {{QStringLiteral("DISCOUNT"), QStringLiteral("in_price")}});
}

// --- conversions ---------------------------------------------------------------

bool TINV_EXCHFrm::acCopyBillExecute(const QString& sourceNo) {
  // The message comes before the picker opens, since a conversion starts a new bill and cannot do
  // so over one being edited. An empty choice in the picker ends the conversion without touching
  // the window.
  if (Document()->isEditing()) RaiseError(QStringLiteral("请先将当前单据存盘或取消"), DBEdtRemark);
  const QString no = sourceNo.isEmpty() ? ChooseSourceBill(5, QStringLiteral("调拨单转调拨单"), this) : sourceNo;
  if (no.trimmed().isEmpty()) return false;
  // The warehouse the source transfer went into is used for the new one, as the goods now lie
  // there.
  return ConvertFrom(no.trimmed(), QStringLiteral("select inlib_no from inv_exchmaster where order_no = ?"),
                     QStringLiteral("select book_id, number, price, discount from vwinv_exchdetail "
                                    "where order_no = ? order by seq_no"),
                     false);
}

bool TINV_EXCHFrm::acPurLtoExchExecute(const QString& sourceNo) {
  if (Document()->isEditing()) RaiseError(QStringLiteral("请先将当前单据存盘或取消"), DBEdtRemark);
  const QString no = sourceNo.isEmpty() ? ChooseSourceBill(7, QStringLiteral("进货单转调拨单"), this) : sourceNo;
  if (no.trimmed().isEmpty()) return false;
  // The receipt's header supplies no warehouse: the query returns the constant 1 under the name
  // ConvertFrom expects. It still gives no row for an unknown receipt number, which stops the
  // conversion.
  return ConvertFrom(no.trimmed(), QStringLiteral("select 1 as inlib_no from pur_loadmaster where order_no = ?"),
                     QStringLiteral("select book_id, number, price, discount from vwpur_loaddetail "
                                    "where order_no = ? order by seq_no"),
                     true);
}

// Shared by both conversions. The header query must yield inlib_no, and the lines query book_id,
// number, price and discount. The source header is read before acInsertExecute, so an unknown
// number returns false with the window unchanged.
bool TINV_EXCHFrm::ConvertFrom(const QString& sourceNo, const QString& headerSql, const QString& linesSql,
                               bool fromReceipt) {
  TbtAdoQuery lib;
  // min() gives one row even for an empty table, with null in it, so the isNull test is what
  // notices that there are no warehouses.
  if (!lib.OpenSQLMsg(QStringLiteral("select min(lib_no) as lib from bas_libinfo")) || lib.eof() ||
      lib.isNull(QStringLiteral("lib")))
    RaiseError(QStringLiteral("无法取得仓库资料"), DBcbxLibno);
  AppState().CurBillLibNo = lib.value(QStringLiteral("lib")).toInt();
  TbtAdoQuery head;
  if (!head.OpenSQLMsg(headerSql, {sourceNo}) || head.eof()) return false;
  const QVariant side = head.value(QStringLiteral("inlib_no"));
  acInsertExecute();
  // acInsertExecute returns nothing, and it leaves early when the right is missing, so the editing
  // state tells whether there is a new bill.
  if (!Document()->isEditing()) return false;
  // Replaces the defaults from acInsertExecute. All three fields get the same number: a source
  // that went into warehouse 4 gives a transfer from 4 to 4, and the message at the end asks the
  // operator to change the warehouse.
  for (const QString& f : {QStringLiteral("INLIB_NO"), QStringLiteral("OUTLIB_NO"), QStringLiteral("LIB_NO")})
    Document()->setHeaderValue(f, side);
  if (fromReceipt) Document()->setHeaderValue(QStringLiteral("MODE_ID"), QStringLiteral("进货调拨"));
  ShowWarehouses();
  TbtAdoQuery lines;
  if (!lines.OpenSQLMsg(linesSql, {sourceNo})) return false;
  // the source's quantities are known: no stock warning for each of them
  stockWarning_ = false;
  // Only quantity, price and discount are taken over from the source line. If AppendFileLine
  // refuses a line, copying stops there; the lines before it stay in the bill.
  for (; !lines.eof(); lines.next()) {
    BillRecord values;
    for (const QString& f : {QStringLiteral("NUMBER"), QStringLiteral("PRICE"), QStringLiteral("DISCOUNT")})
      values.setValue(f, lines.value(f.toLower()));
    if (!AppendFileLine(lines.value(QStringLiteral("book_id")).toLongLong(), values)) break;
  }
  stockWarning_ = true;
  ShowInfo(fromReceipt ? QStringLiteral("请注意更换仓库!") : QStringLiteral("请更换仓库!"));
  return true;
}

// --- exchange files ------------------------------------------------------------

bool TINV_EXCHFrm::btnOutClick(const QString& folderIn) {
  // Only a bill that is not being edited is exported, so unsaved changes do not get into a file.
  if (Document()->isEditing()) {
    ShowWarning(QStringLiteral("调拨单只能在浏览状态下导出！"));
    return false;
  }
  const QString billNo = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (billNo.isEmpty()) return false;
  QString folder = folderIn;
  if (folder.isEmpty()) {
    const QString proposed = exchangeFileName(zandor::platform::exportFolderPath(), ctx_.storeNo, billNo);
    const QString chosen = ChooseSaveFile(QStringLiteral("保存调拨单"), proposed, QStringLiteral("*.ddt"));
    if (chosen.isEmpty()) return false;
    // Of the chosen path only the folder is kept. The file name is built again from store and bill
    // number, because btnInClick reads the other side's number out of the name.
    folder = QFileInfo(chosen).absolutePath();
  }
  const QString path = exchangeFileName(folder, ctx_.storeNo, billNo);
  if (path.isEmpty()) return false;

  // the line fields first, then the book columns the lines lack
  const bool seesDiscounts = HasRight(QStringLiteral("DISC_FIND"));
  // All names are kept in upper case, so the contains tests below find duplicates and discount
  // columns whatever case the database reports.
  QStringList fields;
  for (const QString& f : LineFields()) fields << f.toUpper();
  for (const char* f : {"ISBN", "BOOK_NAME", "PUBLISH", "AUTHOR", "PACK"}) fields << QString::fromLatin1(f);
  const QSqlRecord book = zandor::db::main().record(QStringLiteral("bas_bookinfo"));
  for (int i = 0; i < book.count(); ++i)
    if (!fields.contains(book.fieldName(i).toUpper())) fields << book.fieldName(i).toUpper();
  // Filtering comes after both sources are collected, so a discount column is dropped whether it
  // came from the line fields or from the catalogue.
  if (!seesDiscounts) fields.removeIf([](const QString& f) { return kDiscountColumns.contains(f); });

  QVector<zandor::platform::DdtField> ddtFields;
  // Every column is written as text; btnInClick accordingly parses the book id back from text.
  for (const QString& f : fields) ddtFields.push_back({f, zandor::platform::DdtType::Text, 0, false});
  zandor::platform::DdtWriter out;
  if (!out.open(path, QStringLiteral("INV_EXCHDETAIL"), ddtFields)) {
    ShowWarning(out.errorString());
    return false;
  }
  for (int r = 0; r < Document()->lineCount(); ++r) {
    const long long bookId = Document()->lineValue(r, QStringLiteral("BOOK_ID")).toLongLong();
    TbtAdoQuery q;
    if (!q.OpenSQLMsg(QStringLiteral("select * from bas_bookinfo where book_id = ?"), {bookId})) return false;
    QVariantList row;
    for (const QString& f : fields) {
      // the line's own value wins where line and book share a name
      QVariant v = Document()->line(r).rec.has(f) ? Document()->lineValue(r, f)
                                                  : (q.eof() ? QVariant() : q.value(f.toLower()));
      // Null is passed on as null, since toString would turn it into an empty text and the
      // difference would be lost.
      row << (v.isNull() ? QVariant() : QVariant(v.toString()));
    }
    if (!out.writeRow(row)) {
      ShowWarning(out.errorString());
      return false;
    }
  }
  if (!out.finish()) {
    ShowWarning(out.errorString());
    return false;
  }
  ShowInfo(QStringLiteral("导出成功！"));
  return true;
}

bool TINV_EXCHFrm::btnInClick(const QString& fileIn) {
  // Keeps the imported quantities from each raising the stock warning. Saving or cancelling the
  // bill switches it on again.
  stockWarning_ = false;
  if (!Document()->isEditing()) {
    ShowWarning(QStringLiteral("调拨单只能在新增,修改状态下导入！"));
    return false;
  }
  const QString file =
      fileIn.isEmpty() ? ChooseOpenFile(QStringLiteral("导入调拨单"), zandor::platform::exportFolderPath(),
                                        QStringLiteral("*.ddt"))
                       : fileIn;
  if (file.isEmpty()) return false;
  // The file's name, not its content, gives the other side's bill number. A name that yields none
  // clears RESP_NO.
  const QString resp = respNoFromPath(file, ctx_.storeNo);
  Document()->setHeaderValue(QStringLiteral("RESP_NO"), resp.isEmpty() ? QVariant() : QVariant(resp));
  ShowWarehouses();
  // This catches a file that was imported before, but only as a warning; the import goes on.
  Qry_MasterRESP_NOValidate();

  zandor::platform::DdtReader in;
  if (!in.open(file)) {
    ShowWarning(in.errorString());
    return false;
  }
  const QSqlRecord book = zandor::db::main().record(QStringLiteral("bas_bookinfo"));
  // The whole file is read before anything is written, so a read error in the middle leaves
  // catalogue and lines as they were.
  QList<QVariantList> rows;
  for (QVariantList row; in.readRow(row);) rows << row;
  if (in.hasError()) {
    ShowWarning(in.errorString());
    return false;
  }
  // A column the file lacks, or a row shorter than its columns, gives null instead of an access
  // out of range.
  auto value = [&in](const QVariantList& row, const QString& f) {
    const int i = in.fieldIndex(f);
    return i < 0 || i >= row.size() ? QVariant() : row.at(i);
  };
  // books made for the file are kept only with its lines
  zandor::db::Transaction books;
  QList<FileLine> lines;
  for (const QVariantList& row : rows) {
    bool ok = false;
    // A row needs a numeric book id. At the first row without one the books already added are
    // rolled back and no line is appended, as lines are only collected here. The message counts
    // from the collected lines: after two good rows, size is 2 and row 3 is named.
    const long long bookId = value(row, QStringLiteral("BOOK_ID")).toString().toLongLong(&ok);
    if (!ok) {
      ShowWarning(QStringLiteral("文件“%1”第%2行没有内部序号，没有导入任何明细。")
                      .arg(QFileInfo(file).fileName())
                      .arg(lines.size() + 1));
      books.rollback();
      return false;
    }
    const QString isbn = value(row, QStringLiteral("ISBN")).toString().trimmed();
    const QString name = value(row, QStringLiteral("BOOK_NAME")).toString().trimmed();
    TbtAdoQuery q;
    // One query answers two questions: a tells whether the id exists, b whether ISBN and title
    // agree as well. Counting without grouping always returns one row, so eof needs no test. For a
    // known id with another title, a is 1 and b is 0, which brings the warning below while the
    // line is still imported under that id.
    if (!q.OpenSQLMsg(QStringLiteral("select count(*) as a, count(*) filter (where trim(isbn) = ? and trim(book_name) = ?) "
                                     "as b from bas_bookinfo where book_id = ?"),
                      {isbn, name, bookId})) {
      books.rollback();
      return false;
    }
    const long long a = q.value(QStringLiteral("a")).toLongLong();
    const long long b = q.value(QStringLiteral("b")).toLongLong();
    if (a == 0) {
      // the sender's book, under the sender's id: every catalogue column the file has
      QStringList cols;
      QVariantList params;
      for (int i = 0; i < book.count(); ++i) {
        const QString c = book.fieldName(i).toUpper();
        // SELF_ADDID is not taken from the file, and columns the file lacks are left out of the
        // insert, so the database fills them. The names come from the table's own record, not from
        // the file, and the values are bound as parameters.
        if (c == QStringLiteral("SELF_ADDID") || in.fieldIndex(c) < 0) continue;
        cols << c;
        params << value(row, c);
      }
      QStringList marks;
      for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
      TbtAdoQuery ins;
      if (!ins.RunSQLMsg(QStringLiteral("insert into bas_bookinfo (") + cols.join(QLatin1Char(',')) +
                             QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                         params)) {
        books.rollback();
        return false;
      }
    } else if (b == 0) {
      ShowWarning(QStringLiteral("请注意图书:") + name + QStringLiteral(",内部序号:") + QString::number(bookId) +
                  QStringLiteral("有改变"));
    }
    FileLine l;
    l.bookId = bookId;
    l.fileBookId = bookId;
    // A column missing from the file is not set at all, which AppendFileLines can tell apart from
    // one present but empty.
    for (const QString& f : {QStringLiteral("NUMBER"), QStringLiteral("PRICE"), QStringLiteral("DISCOUNT")})
      if (in.fieldIndex(f) >= 0) l.values.setValue(f, value(row, f));
    lines << l;
  }
  // The open transaction is handed over together with the lines, so new books and lines stand or
  // fall together; nothing is committed in this method.
  return AppendFileLines(lines, file, books);
}
