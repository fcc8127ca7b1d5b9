/*
 * Drives the count sheet on top of the shared bill form: it sets up columns, calculated amounts
 * and totals, and keeps each line's DIFFQTY equal to the count minus the stock. Lines come from
 * the form's own entry or from a terminal workbook, whose counts pass through btnInClick to
 * AddCountedLines and are priced there from countStock. Workbook rows taken in are remembered in
 * importedRows_ until the sheet is saved; only then does acSaveExecute have them marked in the
 * file. Leaving the editing state by any other way forgets them. A sheet whose INVFLAG is 1 is
 * closed to editing.
 */
#include "inventory/F_check.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "documents/BillLineFiles.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "inventory/StocktakeRules.h"
#include "inventory/TerminalFiles.h"
#include "inventory/TerminalImportDialog.h"

using namespace zandor::documents;
using namespace zandor::inventory;

// The book's ISBN, PUBLISH and BOOK_NAME and the calculated MONEYDIFF, CSPACK, MONEY_M and MONEY_S
// appear as columns in the constructor but are deliberately absent here, as they are not among the
// line's own fields.
QStringList TF_check::LineFields() {
  return {QStringLiteral("order_no"),     QStringLiteral("seq_no"),      QStringLiteral("book_id"),
          QStringLiteral("invqty"),       QStringLiteral("NUMBER"),      QStringLiteral("discount"),
          QStringLiteral("rate"),         QStringLiteral("lib_position"), QStringLiteral("order_dated"),
          QStringLiteral("lastuptime"),   QStringLiteral("tranflag"),    QStringLiteral("idenc"),
          QStringLiteral("diffqty"),      QStringLiteral("fint4"),       QStringLiteral("invflag"),
          QStringLiteral("price")};
}

TF_check::TF_check(QWidget* parent) : TMDL_BillFrm(11, parent) {
  setObjectName(QStringLiteral("F_check"));
  setWindowTitle(QStringLiteral("盘点单"));
  lblTitleName->setText(QStringLiteral("盘点单"));
  BillDocument* doc = Document();
  auto number = [](const BillDocument&, const BillLine& l) { return l.rec.toLongLong(QStringLiteral("NUMBER")); };
  // The sign of DIFFQTY carries through: a price of 25.00 with a difference of -2 gives -50.00.
  doc->addCalcField(QStringLiteral("MONEYDIFF"), [](const BillDocument&, const BillLine& l) {
    return (l.rec.dec(QStringLiteral("PRICE")) * Decimal(l.rec.toLongLong(QStringLiteral("DIFFQTY")))).toString(2);
  });
  // The count multiplied by LIB_HIGH: a NUMBER of 3 with a LIB_HIGH of 10 gives 30.
  doc->addCalcField(QStringLiteral("CSPACK"), [number](const BillDocument& d, const BillLine& l) {
    return static_cast<qlonglong>(number(d, l) * l.rec.toLongLong(QStringLiteral("LIB_HIGH")));
  });
  doc->addCalcField(QStringLiteral("MONEY_M"), [number](const BillDocument& d, const BillLine& l) {
    return (l.rec.dec(QStringLiteral("PRICE")) * Decimal(number(d, l))).toString(2);
  });
  // DISCOUNT is applied as a plain factor, so a price of 20.00, a count of 3 and a discount of 0.8
  // give 48.00, where MONEY_M shows 60.00.
  doc->addCalcField(QStringLiteral("MONEY_S"), [number](const BillDocument& d, const BillLine& l) {
    return (l.rec.dec(QStringLiteral("PRICE")) * Decimal(number(d, l)) * l.rec.dec(QStringLiteral("DISCOUNT")))
        .toString(2);
  });
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("ISBN"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("出版社"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                               {QStringLiteral("INVQTY"), QStringLiteral("库存数"), false},
                               {QStringLiteral("NUMBER"), QStringLiteral("盘点数"), true},
                               {QStringLiteral("DISCOUNT"), QStringLiteral("折扣"), true},
                               {QStringLiteral("LIB_POSITION"), QStringLiteral("货位号"), true},
                               {QStringLiteral("DIFFQTY"), QStringLiteral("盈亏数"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("定价"), false},
                               {QStringLiteral("MONEYDIFF"), QStringLiteral("盈亏金额"), false},
                               {QStringLiteral("CSPACK"), QStringLiteral("册数"), false},
                               {QStringLiteral("MONEY_M"), QStringLiteral("码洋"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实洋"), false},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("行号"), false}});
  // the foot: what was counted against what the stock said
  AddFootSum(QStringLiteral("总盈亏数"), QStringLiteral("DIFFQTY"));
  AddFootSum(QStringLiteral("总盈亏金额"), QStringLiteral("MONEYDIFF"), 2);
  AddFootSum(QStringLiteral("总册数"), QStringLiteral("CSPACK"));
  AddFootSum(QStringLiteral("总库存数"), QStringLiteral("INVQTY"));
  SetFootCaption(edtTotalQty, QStringLiteral("总盘点数"));

  // These labels are found by their exact caption, so a caption changed in the base form must be
  // changed here too, or the label stays visible beside its hidden field.
  for (QLabel* l : findChildren<QLabel*>()) {
    if (l->text() == QStringLiteral("单位：") || l->text() == QStringLiteral("发货日期：") ||
        l->text() == QStringLiteral("方式："))
      l->hide();
  }
  for (QWidget* w : {static_cast<QWidget*>(wwDBProvide), static_cast<QWidget*>(dxDBEdtClientName),
                     static_cast<QWidget*>(cbxclient_id), static_cast<QWidget*>(DBDateTimeInvoice),
                     static_cast<QWidget*>(DBcbxModeId)})
    w->hide();

  auto* row = new QHBoxLayout;
  cbxBiller = new QComboBox(this);
  cbxBiller->setEditable(true);
  edt_position = new QLineEdit(this);
  btnIn = new QPushButton(QStringLiteral("盘点机接口导入"), this);
  btnGetInv = new QPushButton(QStringLiteral("重新获取库存数和折扣&R"), this);
  btnGetInv->setToolTip(QStringLiteral("从DDT文件导入时没有库存数，点一下这个按钮重新获取。"));
  btnMachineSel = new QPushButton(QStringLiteral("常用盘点机接口选择"), this);
  row->addWidget(new QLabel(QStringLiteral("盘点人："), this));
  row->addWidget(cbxBiller);
  row->addWidget(new QLabel(QStringLiteral("货位"), this));
  row->addWidget(edt_position);
  row->addWidget(btnIn);
  row->addWidget(btnGetInv);
  row->addWidget(btnMachineSel);
  row->addStretch(1);
  // The row goes in at position 2 of the base form's vertical layout; with another kind of layout
  // it is not placed at all.
  if (auto* root = qobject_cast<QVBoxLayout*>(layout())) root->insertLayout(2, row);

  connect(btnIn, &QPushButton::clicked, this, [this] { runValidated([this] { btnInClick(); }); });
  connect(btnGetInv, &QPushButton::clicked, this, [this] { runValidated([this] { btnGetInvClick(); }); });
  connect(btnMachineSel, &QPushButton::clicked, this, [this] { runValidated([this] { btnMachineSelClick(); }); });
  connect(edt_position, &QLineEdit::returnPressed, this, [this] { runValidated([this] { edt_positionKeyPress(); }); });
  // This handler and the headerChanged one below keep the box and the BILLER header field in step.
  // Each compares before it writes, so that a change does not bounce back and forth between them.
  // Outside editing, text shown in the box never reaches the header.
  connect(cbxBiller, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    if (Document()->isEditing() && t != Document()->header().str(QStringLiteral("BILLER")))
      Document()->setHeaderValue(QStringLiteral("BILLER"), t.trimmed());
  });
  if (cbxBiller->lineEdit())
    connect(cbxBiller->lineEdit(), &QLineEdit::returnPressed, this, [this] { EdtISBN->setFocus(); });
  connect(doc, &BillDocument::headerChanged, this, [this] {
    const QString b = Document()->header().str(QStringLiteral("BILLER"));
    if (cbxBiller->currentText() != b) cbxBiller->setCurrentText(b);
  });
  connect(doc, &BillDocument::stateChanged, this, [this] {
    cbxBiller->setEnabled(Document()->isEditing());
    edt_position->setReadOnly(!Document()->isEditing());
    // a sheet cancelled or closed unsaved never took its imported counts:
    // the workbook keeps them open for the next import
    if (!Document()->isEditing()) importedRows_.clear();
  });
  // a line scanned, typed or imported shows its difference at once, not
  // only after its count is typed
  connect(doc, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    // Both ends of the range are included. A row without a BOOK_ID is still blank and gets no
    // difference yet.
    for (int r = first; r <= last; ++r)
      if (!Document()->lineValue(r, QStringLiteral("BOOK_ID")).isNull()) UpdateDiff(r);
  });
  // Only the two inputs of the difference are watched. UpdateDiff writes DIFFQTY, which is not one
  // of them, so its own write does not set off another round.
  connect(doc, &BillDocument::lineValueChanged, this, [this](int r, const QString& field) {
    if (field.compare(QStringLiteral("NUMBER"), Qt::CaseInsensitive) == 0 ||
        field.compare(QStringLiteral("INVQTY"), Qt::CaseInsensitive) == 0)
      UpdateDiff(r);
  });
  BindLookup(cbxBiller, DM().OperatorList(true), QStringLiteral("operator_name"), true);
  cbxBiller->setEnabled(false);
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// Text that is not a whole number gives 0, and a warehouse numbered 0 looks the same; callers take
// 0 to mean that no warehouse is chosen.
int TF_check::SheetLibNo() const {
  bool ok = false;
  const int lib = Document()->header().str(QStringLiteral("LIB_NO")).trimmed().toInt(&ok);
  return ok ? lib : 0;
}

// Count minus stock, so a shortage is negative: 8 counted against 10 in stock stores -2. The value
// is written only when it differs, which spares needless change signals. The null test is needed
// because null reads as 0: a line with 5 counted and 5 in stock would otherwise keep an empty
// DIFFQTY instead of a stored 0.
void TF_check::UpdateDiff(int row) {
  const long long diff = Document()->lineValue(row, QStringLiteral("NUMBER")).toLongLong() -
                         Document()->lineValue(row, QStringLiteral("INVQTY")).toLongLong();
  if (Document()->lineValue(row, QStringLiteral("DIFFQTY")).toLongLong() != diff ||
      Document()->lineValue(row, QStringLiteral("DIFFQTY")).isNull())
    Document()->setLineValue(row, QStringLiteral("DIFFQTY"), static_cast<qlonglong>(diff));
}

// The base form may end up not editing, in which case there is no new header to fill. The
// signed-in operator is put in both as OPERATOR and as the suggested BILLER, who can then be
// changed in the box.
void TF_check::acInsertExecute() {
  TMDL_BillFrm::acInsertExecute();
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("OPERATOR"), AppState().OperatorName);
  Document()->setHeaderValue(QStringLiteral("BILLER"), AppState().OperatorName);
  Document()->setHeaderValue(QStringLiteral("INVFLAG"), QStringLiteral("0"));
  cbxBiller->setFocus();
}

// INVFLAG 1 means the stocktake this sheet belongs to has ended, so editing is refused before the
// base form changes state.
void TF_check::acEditExecute() {
  if (Document()->header().str(QStringLiteral("INVFLAG")).trimmed() == QStringLiteral("1")) {
    ShowWarning(QStringLiteral("已结束当时盘点，不能修改！"));
    return;
  }
  TMDL_BillFrm::acEditExecute();
}

// Saves in a fixed order: check the warehouse, refresh every difference, collect the books on the
// sheet, save through the base form, then mark the workbook rows. Marking comes last because a row
// marked for a sheet that failed to save would be left out of later imports and its count lost.
bool TF_check::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  bool ok = false;
  DBcbxLibno->currentText().trimmed().toInt(&ok);
  if (!ok) {
    ShowWarning(QStringLiteral("仓库不可为空"));
    DBcbxLibno->setFocus();
    return false;
  }
  // the difference is stored with the line, as entered and as saved
  QSet<long long> books;
  for (int r = 0; r < Document()->lineCount(); ++r) {
    UpdateDiff(r);
    books.insert(Document()->lineValue(r, QStringLiteral("BOOK_ID")).toLongLong());
  }
  // taken aside first: the committed save leaves editing, which forgets them
  auto imported = std::exchange(importedRows_, {});
  // If the save fails with the sheet still open, the rows are put back so that a later attempt can
  // mark them. If editing has ended as well, they are dropped and stay open in the workbook.
  if (!TMDL_BillFrm::acSaveExecute()) {
    if (Document()->isEditing()) importedRows_ = std::move(imported);
    return false;
  }
  MarkImportedRows(imported, books);
  return true;
}

void TF_check::MarkImportedRows(const ImportedRows& imported, const QSet<long long>& savedBooks) {
  for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
    // a line deleted before the save took its count along: its row stays open
    QList<int> rows;
    // A row qualifies when its book is among the saved lines. Suppose rows 2 and 5 brought books
    // 10 and 11 and book 11 was deleted from the sheet: only row 2 is marked.
    for (const auto& [row, book] : it.value())
      if (savedBooks.contains(book)) rows << row;
    if (rows.isEmpty()) continue;
    std::sort(rows.begin(), rows.end());
    QString error;
    // The sheet is already saved by now, so a failed write to the file cannot undo it. The warning
    // therefore lists the row numbers for the user to mark by hand, and the loop goes on to the
    // next file.
    if (markCheckWorkbookRows(it.key(), rows, &error)) {
      ShowInfo(QStringLiteral("文件“%1”中导入的%2行已标记为已导入(sts=1)。%3")
                   .arg(QFileInfo(it.key()).fileName())
                   .arg(rows.size())
                   .arg(checkWorkbookWriteBackLoss()));
      continue;
    }
    QStringList numbers;
    for (int r : rows) numbers << QString::number(r);
    ShowWarning(QStringLiteral("盘点单已保存，但%1导入的第%2行没有标记为已导入(sts=1)，再次导入这个文件前，"
                               "请把这些行的sts改为1，否则会重复计数。")
                    .arg(error, numbers.join(QStringLiteral("、"))));
  }
}

void TF_check::acPrintExecute() { PrintTemplate(QStringLiteral("盘点单")); }

// Enter with a blank shelf or outside editing does nothing. After a yes, the shelf replaces
// whatever position each line already had.
void TF_check::edt_positionKeyPress() {
  const QString shelf = edt_position->text().trimmed();
  if (shelf.isEmpty() || !Document()->isEditing()) return;
  if (!AskYesNo(QStringLiteral("使用统一货位号？"), QStringLiteral("提示"))) return;
  for (int r = 0; r < Document()->lineCount(); ++r) Document()->setLineValue(r, QStringLiteral("LIB_POSITION"), shelf);
}

// Counts stay as entered; only stock, discount and price are read again for the sheet's warehouse.
// DIFFQTY is not written here but follows through the lineValueChanged handler, and acSaveExecute
// computes it once more in any case.
void TF_check::btnGetInvClick() {
  if (!Document()->isEditing() || SheetLibNo() == 0) {
    ShowWarning(QStringLiteral("此功能须在新增或修改状态下才行！"));
    return;
  }
  if (Document()->header().str(QStringLiteral("INVFLAG")).trimmed() == QStringLiteral("1")) {
    ShowWarning(QStringLiteral("盘点已结束，不能修改！"));
    return;
  }
  for (int r = 0; r < Document()->lineCount(); ++r) {
    const CountStock s = countStock(zandor::db::main(), Document()->lineValue(r, QStringLiteral("BOOK_ID")).toLongLong(),
                                    SheetLibNo(), ctx_.storeNo);
    Document()->setLineValue(r, QStringLiteral("INVQTY"), s.qty);
    Document()->setLineValue(r, QStringLiteral("DISCOUNT"), s.discount);
    Document()->setLineValue(r, QStringLiteral("PRICE"), s.price);
  }
}

bool TF_check::AddCountedLines(const QList<TerminalCount>& counts) {
  if (!Document()->isEditing() || SheetLibNo() == 0) return false;
  const int before = Document()->lineCount();
  for (const TerminalCount& c : counts) {
    const CountStock s = countStock(zandor::db::main(), c.bookId, SheetLibNo(), ctx_.storeNo);
    BillRecord values;
    values.setValue(QStringLiteral("NUMBER"), c.count);
    values.setValue(QStringLiteral("PRICE"), s.price);
    values.setValue(QStringLiteral("DISCOUNT"), s.discount);
    const bool added = AppendFileLine(c.bookId, values);
    if (!added) {
      while (Document()->lineCount() > before) Document()->removeLine(Document()->lineCount() - 1);
      ShowWarning(QStringLiteral("文件“%1”第%2行：内部序号%3的图书不存在，没有导入任何明细。")
                      .arg(c.file)
                      .arg(c.fileRow)
                      .arg(c.bookId));
      return false;
    }
    // The line just appended is taken to be the last one, so nothing may insert or sort lines
    // between the append and these writes.
    const int row = Document()->lineCount() - 1;
    Document()->setLineValue(row, QStringLiteral("INVQTY"), s.qty);
    // A count without a shelf stores null rather than an empty text.
    Document()->setLineValue(row, QStringLiteral("LIB_POSITION"), c.shelf.isEmpty() ? QVariant() : QVariant(c.shelf));
  }
  return true;
}

// Returns true once the file has been handled, even if every row was skipped. False means that the
// sheet is not editable, has no warehouse, the file could not be read or a line could not be
// added.
bool TF_check::btnInClick(const QString& fileIn) {
  if (!Document()->isEditing() || SheetLibNo() == 0) return false;
  const QString file = fileIn.isEmpty() ? QDir(AppState().AppPath).filePath(QStringLiteral("check.xls")) : fileIn;
  // The absolute path serves as key, so the same file given once by a relative and once by a full
  // path is recognised as one.
  const QString key = QFileInfo(file).absoluteFilePath();
  QString error;
  CheckWorkbookSkips skips;
  std::optional<QList<TerminalCount>> rows = readCheckWorkbook(zandor::db::main(), file, &error, &skips);
  if (!rows) {
    ShowWarning(error.isEmpty() ? QStringLiteral("连接错误，程序终止运行!请到Zandor图书软件安装盘下:\\同行书目导入\\从excel导入资料工具\\盘点机导入文件\\check.xls,查看说明!")
                                : error);
    return false;
  }
  // rows already on this unsaved sheet are not counted twice
  QSet<int> onSheet;
  for (const auto& p : importedRows_.value(key)) onSheet.insert(p.first);
  const qsizetype read = rows->size();
  // Rows are compared by their number in the workbook, not by book, so a second row for the same
  // book still counts.
  rows->removeIf([&onSheet](const TerminalCount& c) { return onSheet.contains(c.fileRow); });
  const int waiting = static_cast<int>(read - rows->size());
  ShowInfo(QStringLiteral("正在处理，请不要随意退出系统!"));
  // Leaving here on failure keeps importedRows_ unchanged, which matches the sheet after its lines
  // were taken back.
  if (!AddCountedLines(*rows)) return false;
  // marked taken in the workbook when the sheet is saved
  for (const TerminalCount& c : *rows) importedRows_[key].append({c.fileRow, c.bookId});
  QStringList why;
  if (skips.taken > 0) why << QStringLiteral("%1行已由保存过的盘点单导入(sts为1)").arg(skips.taken);
  if (waiting > 0) why << QStringLiteral("%1行已在本盘点单中，保存后标记为已导入").arg(waiting);
  if (skips.unknown > 0) why << QStringLiteral("%1行找不到图书").arg(skips.unknown);
  if (why.isEmpty())
    ShowInfo(QStringLiteral("处理完毕!"));
  else
    ShowInfo(QStringLiteral("处理完毕!导入%1行，跳过%2行：%3。")
                 .arg(rows->size())
                 .arg(skips.taken + waiting + skips.unknown)
                 .arg(why.join(QStringLiteral("；"))));
  return true;
}

// Does nothing unless the sheet is being edited and has a warehouse, the same condition
// AddCountedLines insists on. The call returns only when the dialog is closed.
void TF_check::btnMachineSelClick() {
  if (!Document()->isEditing() || SheetLibNo() == 0) return;
  TF_pubCheckMachineSel_in dialog(this, this);
  dialog.exec();
}
