// The bill window's commands over many lines: exchange files and workbooks
// in and out, and the batch edits of the selected lines.
#include <QFileInfo>
#include <QSet>
#include <QToolButton>

#include "documents/BillLineFiles.h"
#include "documents/MDL_BillFrm.h"
#include "documents/PubBillFromExcel.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "platform/files/Files.h"

using namespace zandor::documents;

namespace {
const QString kPrompt = QStringLiteral("提示");
const QString kDone = QStringLiteral("操作已完成!");

// Field names are compared without regard to case. Callers ask this before writing a field that
// only some kinds of bill keep, such as DREMARK or LIB_POSITION.
bool storesField(const BillDocument& doc, const QString& field) {
  return doc.storedLineFields().contains(field, Qt::CaseInsensitive);
}

QAction* lineAction(QWidget* owner, const QString& text) {
  auto* a = new QAction(text, owner);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  return a;
}

// The date comes from the database through getdate(), not from this machine's clock. The result of
// the insert is not passed on, so a log entry that fails leaves the finished import or export as
// it is.
void logLineFile(const QString& opType, const QString& orderNo) {
  TbtAdoQuery q;
  q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
              {opType, orderNo, AppState().OperatorName});
}

// Matching and the new books, inside the caller's transaction: the books
// are kept only when the caller commits, after the bill took every line.
bool prepareFileLines(QList<FileLine>& lines, bool excel, QString* error) {
  // For a ddt file this is a second match: ImportLinesFromDdt has matched once to ask about
  // repeated books, and this one runs inside the transaction on the lines that were kept. A
  // workbook is matched here for the first time.
  if (!(excel ? matchExcelBooks(lines, error) : matchDdtBooks(lines, error))) return false;
  bool creates = false;
  for (const FileLine& l : lines) creates = creates || l.create;
  if (!creates) return true;
  // The counter is brought up to date before createFileBooks, which is handed VavIdizID as a
  // callback. A file whose books all exist returns above and leaves the counter alone.
  DM().ResyncBookIDCounter();
  NewBookStamp stamp{AppState().OperatorName, AppState().StoreNo};
  return createFileBooks(lines, stamp, [] { return DM().VavIdizID(); }, error);
}

// What a batch command over the selected lines did: "操作已完成!" only when
// every line took the value, else how many did not and why.
void reportBatch(int rows, const QStringList& reasons) {
  if (reasons.isEmpty()) {
    ShowInfo(kDone);
    return;
  }
  // Reasons holds one entry per refused line, so its size is the count shown, while each text is
  // printed once. With 5 lines selected and 3 refused, two of them for the same reason, the
  // message says 5 and 3 and lists two reasons.
  QStringList distinct;
  for (const QString& r : reasons)
    if (!distinct.contains(r)) distinct << r;
  // The reasons are filled in last, so a percent sign followed by a digit inside them is not taken
  // for a place marker.
  ShowWarning(QStringLiteral("选中的%1行中有%2行没有改成：\n%3").arg(rows).arg(reasons.size()).arg(distinct.join(u'\n')));
}
}  // namespace

// Needs ToolBar1, DBGridEh1 and cbxMultiSel to exist already, and is meant for one call per
// window: a second call would add another tool button and connect the grid's menu signal again.
void TMDL_BillFrm::buildLineCommands() {
  acBillOutMDL = lineAction(this, QStringLiteral("Zandor接口导出"));
  acBillInMDL = lineAction(this, QStringLiteral("Zandor接口导入"));
  acBillInExcel = lineAction(this, QStringLiteral("从Excel文件导入(自动新增图书资料)"));
  acBillOutExcel = lineAction(this, QStringLiteral("单据明细导出到Excel"));
  excel3 = lineAction(this, QStringLiteral("从Excel智能导入(自动识别类似书名)"));
  N2GetPosi = lineAction(this, QStringLiteral("重新获取货位号"));
  LineToolMenu = new QMenu(this);
  for (QAction* a : {acBillOutMDL, acBillInMDL, acBillInExcel, excel3, acBillOutExcel, N2GetPosi}) LineToolMenu->addAction(a);
  auto* tools = new QToolButton(this);
  tools->setText(QStringLiteral("明细工具"));
  tools->setMenu(LineToolMenu);
  tools->setPopupMode(QToolButton::InstantPopup);
  ToolBar1->addWidget(tools);

  N2AllNUM = lineAction(this, QStringLiteral("选中的统一数量(按住Ctrl键)"));
  N3AllDis = lineAction(this, QStringLiteral("选中的统一折扣(按住Ctrl键)"));
  N3AllAddDis = lineAction(this, QStringLiteral("选中的折扣统一加点(选中多选)"));
  N3AllRemark = lineAction(this, QStringLiteral("选中的统一备注(按住Ctrl键)"));
  N3AllPosition = lineAction(this, QStringLiteral("选中的统一货位(按住Ctrl键)"));
  N2delMemo = lineAction(this, QStringLiteral("选中的进行批量删除"));
  PopupMenuMulSel = new QMenu(this);
  for (QAction* a : {N2AllNUM, N3AllDis, N3AllAddDis, N3AllRemark, N3AllPosition, N2delMemo})
    PopupMenuMulSel->addAction(a);
  PopupMenuMulSel->addSeparator();
  // The same action object sits in both menus, so the single connection made below serves both.
  PopupMenuMulSel->addAction(acBillOutExcel);
  // the menu belongs to the multi-select mode only
  DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scrolling view the signal gives the point in viewport coordinates, so it is mapped
  // through the viewport and not through the grid itself. The mode is checked at each click, so
  // switching it needs no reconnecting.
  connect(DBGridEh1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    if (cbxMultiSel->isChecked()) PopupMenuMulSel->exec(DBGridEh1->viewport()->mapToGlobal(p));
  });

  // Takes member functions with either a bool or a void result and drops the result. Handlers
  // started from a menu go through runValidated; code that calls a handler directly does not.
  auto wire = [this](QAction* a, auto fn) {
    connect(a, &QAction::triggered, this, [this, fn] { runValidated([this, fn] { (this->*fn)(); }); });
  };
  wire(acBillOutMDL, &TMDL_BillFrm::acBillOutMDLExecute);
  wire(acBillInMDL, &TMDL_BillFrm::acBillInMDLExecute);
  wire(acBillInExcel, &TMDL_BillFrm::acBillInExcelExecute);
  wire(acBillOutExcel, &TMDL_BillFrm::acBillOutExcelExecute);
  wire(excel3, &TMDL_BillFrm::excel3Click);
  wire(N2GetPosi, &TMDL_BillFrm::N2GetPosiClick);
  wire(N2AllNUM, &TMDL_BillFrm::N2AllNUMClick);
  wire(N3AllDis, &TMDL_BillFrm::N3AllDisClick);
  wire(N3AllAddDis, &TMDL_BillFrm::N3AllAddDisClick);
  wire(N3AllRemark, &TMDL_BillFrm::N3AllRemarkClick);
  wire(N3AllPosition, &TMDL_BillFrm::N3AllPositionClick);
  wire(N2delMemo, &TMDL_BillFrm::N2delMemoClick);
}

// --- exchange files and workbooks ---------------------------------------------------

bool TMDL_BillFrm::acBillOutMDLExecute() {
  if (doc_->state() != EditState::Browse) {
    ShowWarning(QStringLiteral("单据只能在浏览状态下导出！"));
    return false;
  }
  const QString billNo = doc_->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (billNo.isEmpty()) return false;
  const QString name = lineFileName(Kind(), AppState().StoreNo, billNo);
  const QString folder = zandor::platform::exportFolderPath();
  // A folder that cannot be made does not stop the export here: the user still picks the final
  // path, and a failure to write there is reported by saveLinesToDdt.
  zandor::platform::ensureFolder(folder, nullptr);
  QString path = ChooseSaveFile(QStringLiteral("保存") + lblTitleName->text(), folder + u'/' + name,
                                QStringLiteral("Zandor接口文件 (*.ddt)"));
  if (path.isEmpty()) return false;
  // A name typed as A1 becomes A1.ddt, while A1.DDT is left alone because the test ignores case.
  if (!path.endsWith(QStringLiteral(".ddt"), Qt::CaseInsensitive)) path += QStringLiteral(".ddt");
  QString error;
  // the book's purchase price only for who may see it
  const QStringList withheld =
      HasRight(QStringLiteral("DISC_FIND")) ? QStringList() : QStringList{QStringLiteral("IN_PRICE")};
  if (!saveLinesToDdt(*doc_, path, &error, zandor::db::main(), withheld)) {
    zandor::db::logError(QStringLiteral("Zandor接口导出"), error);
    ShowWarning(QStringLiteral("导出失败!\n") + error);
    return false;
  }
  logLineFile(QStringLiteral("Zandor接口导出"), Kind().exchangeName);
  ShowInfo(QStringLiteral("恭喜您!数据导出成功!"));
  return true;
}

namespace {
// Kinds whose lines need the party chosen before a file is read in.
bool needsParty(int kind) { return QList<int>{0, 2, 3, 5, 6, 7, 13, 14}.contains(kind); }
}  // namespace

// The common gate of the three imports, passed before a file or dialog is opened. HeaderEdited
// runs before the party is tested, so CLIENT_ID is read as the header stands after that call.
bool TMDL_BillFrm::TakesImportedLines(const QString& notEditingMsg) {
  if (!doc_->isEditing()) {
    ShowWarning(notEditingMsg);
    return false;
  }
  HeaderEdited();
  if (needsParty(BillKind) && doc_->header().str(QStringLiteral("CLIENT_ID")).trimmed().isEmpty()) {
    ShowWarning(QStringLiteral("请选择对方单位!"));
    return false;
  }
  return true;
}

bool TMDL_BillFrm::acBillInMDLExecute() {
  if (!TakesImportedLines(QStringLiteral("此功能需在增加或修改状态操作！"))) return false;
  const QString file = ChooseOpenFile(QStringLiteral("Zandor接口导入"), zandor::platform::exportFolderPath(),
                                      QStringLiteral("Zandor接口文件 (*.ddt)"));
  if (file.isEmpty()) return false;
  // The remark and the log entry come after this point, so a failed import leaves the header's
  // remark untouched.
  if (!ImportLinesFromDdt(file)) return false;
  // the sender's shop and bill number, as the file name carries them
  QString base = QFileInfo(file).fileName();
  if (base.endsWith(QStringLiteral(".ddt"), Qt::CaseInsensitive)) base.chop(4);
  // Takes the last 11 characters of the name without its suffix: AB12345678901.ddt gives
  // 12345678901. A shorter name is used whole. The result replaces the remark that was there and
  // does not extend it.
  const QString tag = base.right(11);
  if (doc_->header().has(QStringLiteral("REMARK"))) {
    doc_->setHeaderValue(QStringLiteral("REMARK"), tag);
    DBEdtRemark->setText(tag);
  }
  logLineFile(QStringLiteral("Zandor接口导入"), tag);
  return true;
}

bool TMDL_BillFrm::acBillInExcelExecute() {
  if (!TakesImportedLines(QStringLiteral("此功能需在增加或修改状态操作！"))) return false;
  const QString file = ChooseOpenFile(QStringLiteral("从Excel文件导入"), zandor::platform::exportFolderPath(),
                                      QStringLiteral("Excel (*.xls *.xlsx)"));
  if (file.isEmpty()) return false;
  if (!ImportLinesFromExcel(file)) return false;
  logLineFile(QStringLiteral("从excel文件导入"), QString());
  return true;
}

bool TMDL_BillFrm::excel3Click() {
  if (!TakesImportedLines(QStringLiteral("此功能需在修改或新增状态下操作!"))) return false;
  // Set before the dialog is built, with the same key that btnBookClipClick uses for this kind of
  // bill. The true returned below means that the dialog was opened and closed, not that lines were
  // added.
  AppState().BookClipCaller = Kind().clipKey;
  TFpubBillFromExcel dlg(this);
  dlg.setReceiver(this);
  dlg.exec();
  return true;
}

// Reading, matching and all questions about repeated books come before the transaction is opened,
// so it is not held open while the user decides on them. After that the kept lines are added as a
// whole or not at all.
bool TMDL_BillFrm::ImportLinesFromDdt(const QString& file) {
  QList<FileLine> lines;
  QString error;
  if (!readDdtLines(file, lines, &error) || !matchDdtBooks(lines, &error)) {
    ShowWarning(error);
    return false;
  }
  // a book the bill already holds is asked about, every time it comes again
  QSet<long long> onBill;
  for (int r = 0; r < doc_->lineCount(); ++r) onBill.insert(doc_->lineValue(r, QStringLiteral("BOOK_ID")).toLongLong());
  QList<FileLine> take;
  for (const FileLine& l : lines) {
    if (!l.create && onBill.contains(l.bookId)) {
      // Yes is 0, no is 1 and cancel is 2. Cancel only asks again, so each repeated book gets a
      // clear yes or no.
      int answer = 2;
      while (answer == 2) answer = AskYesNoCancel(QStringLiteral("已选择了此种书目，再选吗？"), QStringLiteral("系统提示"));
      ShowInfo(QStringLiteral("提示：此书目已导入过,书名：") + l.values.str(QStringLiteral("BOOK_NAME")) +
               QStringLiteral(",ISBN：") + l.values.str(QStringLiteral("ISBN")) + QStringLiteral(",内部序号：") +
               QString::number(l.fileBookId));
      if (answer != 0) continue;
    }
    // Remembering the book makes a repeat inside the file count too: if book 7 comes twice and the
    // bill lacks it, the first line is taken without a question and the second is asked about. A
    // line marked create has no existing book to compare, so it is left out.
    if (!l.create) onBill.insert(l.bookId);
    take << l;
  }
  zandor::db::Transaction tx;
  if (!prepareFileLines(take, false, &error)) {
    ShowWarning(error.isEmpty() ? QStringLiteral("导入失败，没有导入任何明细。") : error);
    return false;
  }
  // The flag is raised only around the adding of the lines. Keep any early return out of this
  // stretch, or the flag would stay up after the import.
  AppState().ImportingLines = true;
  const bool ok = AppendFileLines(take, file, tx);
  AppState().ImportingLines = false;
  return ok;
}

bool TMDL_BillFrm::ImportLinesFromExcel(const QString& file) {
  QList<FileLine> lines;
  QString error;
  if (!readExcelLines(file, AppState().UseIsbn13Flag, lines, &error)) {
    ShowWarning(error.isEmpty() ? QStringLiteral("导入失败，没有导入任何明细。") : error);
    return false;
  }
  zandor::db::Transaction tx;
  // Books that the bill already holds are not asked about on this path; each line of the workbook
  // goes on to be added.
  if (!prepareFileLines(lines, true, &error)) {
    ShowWarning(error.isEmpty() ? QStringLiteral("导入失败，没有导入任何明细。") : error);
    return false;
  }
  return AppendFileLines(lines, file, tx);
}

// Adds all the lines or none. The caller has opened the transaction that holds the new books and
// must not have committed it; it is committed here after the last line, or rolled back.
bool TMDL_BillFrm::AppendFileLines(const QList<FileLine>& lines, const QString& file, zandor::db::Transaction& books) {
  const int before = doc_->lineCount();
  bool ok = true;
  for (const FileLine& l : lines)
    if (!(ok = AppendFileLine(l.bookId, l.values))) break;
  // the books made for the file stay only with its lines
  if (ok) ok = books.commit();
  if (!ok) {
    // A failed commit comes here as well as a refused line. New lines stand at the end, so
    // removing from the end restores the old bill: with 5 lines before and the third file line
    // refused, the two already added go and 5 remain. The loop relies on removeLine shortening the
    // document.
    books.rollback();
    while (doc_->lineCount() > before) doc_->removeLine(doc_->lineCount() - 1);
    ShowWarning(QStringLiteral("文件“%1”导入失败，没有导入任何明细。").arg(QFileInfo(file).fileName()));
    return false;
  }
  if (doc_->lineCount() > 0) DBGridEh1->setCurrentIndex(doc_->index(doc_->lineCount() - 1, 0));
  return true;
}

// Builds the line directly and not through ActAddMemoExecute or ActAddDetailExecute, so neither
// the question about a repeated book nor BookLineAdded runs for it.
bool TMDL_BillFrm::AppendFileLine(long long bookId, const BillRecord& values) {
  if (!doc_->isEditing()) return false;
  int lib = doc_->header().value(QStringLiteral("LIB_NO")).toInt();
  // A missing, empty or non-numeric warehouse reads as 0 and falls back to warehouse 1, as in
  // AddBookLine.
  if (lib <= 0) lib = 1;
  // Selecting the book also drops the facts kept from the entry box, so SelectedBookLine reads the
  // party's discounts and the history afresh for this line.
  if (!SelectBook(bookId, lib)) return false;
  BillRecord line = SelectedBookLine();
  if (line.isEmpty()) return false;
  // descriptive values as the file has them; amounts through the posting rules
  for (const QString& f : {QStringLiteral("ISBN"), QStringLiteral("BOOK_NAME"), QStringLiteral("PUBLISH"),
                           QStringLiteral("AUTHOR"), QStringLiteral("PUBLISH_DATE")})
    if (values.has(f) && (line.has(f) || storesField(*doc_, f))) line.setValue(f, values.value(f));
  // The descriptive values are set on the record before this call, while the amounts need an
  // existing row because they are posted through setLineValue.
  const int row = doc_->appendLine(line);
  for (const QString& f : {QStringLiteral("PRICE"), QStringLiteral("NUMBER"), QStringLiteral("DISCOUNT")}) {
    // An amount that the file lacks or leaves null keeps the default worked out by
    // SelectedBookLine.
    if (!values.has(f) || values.isNull(f)) continue;
    QString error;
    if (!doc_->setLineValue(row, f, values.value(f), &error)) {
      // The half-filled row is taken back here; AppendFileLines then removes the earlier ones and
      // adds its own warning about the file.
      doc_->removeLine(row);
      if (!error.isEmpty()) ShowWarning(error);
      return false;
    }
  }
  return true;
}

bool TMDL_BillFrm::acBillOutExcelExecute() {
  return ExportGrid(DBGridEh1, Kind().logName + QStringLiteral("明细") +
                                   doc_->header().str(QStringLiteral("ORDER_NO")).trimmed());
}

// --- the selected lines ----------------------------------------------------------------

QList<int> TMDL_BillFrm::SelectedLineRows() const {
  QList<int> rows;
  // selectedRows gives only rows selected across all their columns. With none of those, the line
  // under the cursor stands in for the selection.
  for (const QModelIndex& i : DBGridEh1->selectionModel()->selectedRows()) rows << i.row();
  if (rows.isEmpty() && DBGridEh1->currentIndex().isValid()) rows << DBGridEh1->currentIndex().row();
  // Ascending order without repeats is part of the contract: N2delMemoClick walks the list
  // backwards to delete. Rows 7, 2, 7 come out as 2, 7.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Value is called once per line with its row, so it can depend on what the line holds. A refused
// line does not stop the others, and lines already changed stay changed.
void TMDL_BillFrm::SetSelectedLines(const QString& field, const std::function<QVariant(int)>& value) {
  const QList<int> rows = SelectedLineRows();
  QStringList refused;
  for (int row : rows) {
    QString error;
    if (!doc_->setLineValue(row, field, value(row), &error))
      refused << (error.isEmpty() ? QStringLiteral("第%1行不能修改").arg(row + 1) : error);
  }
  reportBatch(static_cast<int>(rows.size()), refused);
}

namespace {
// The question, then the value; false when either was declined.
bool askValue(const QString& question, const QString& caption, const QString& prompt, QString& value) {
  if (!AskYesNo(question, kPrompt)) return false;
  value.clear();
  return InputQuery(caption, prompt, value);
}
}  // namespace

void TMDL_BillFrm::N2AllNUMClick() {
  if (!doc_->isEditing()) return;
  QString text;
  if (!askValue(QStringLiteral("是否统一数量？"), QStringLiteral("请输入统一数量"), QStringLiteral("请输入统一数量"), text))
    return;
  bool ok = false;
  // Whole numbers only: 3.5 or an empty box is turned away before any line is touched.
  long long qty = text.trimmed().toLongLong(&ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入数字！"));
    return;
  }
  // These two kinds take the quantity as negative: 5 becomes -5, while -5 and 0 stay as typed.
  // Zero has to get through, since N2delMemoClick removes only lines whose quantity is 0.
  if ((BillKind == 2 || BillKind == 6) && qty > 0) qty = -qty;
  SetSelectedLines(QStringLiteral("NUMBER"), [qty](int) { return QVariant(qty); });
}

void TMDL_BillFrm::N3AllDisClick() {
  if (!doc_->isEditing()) return;
  QString text;
  if (!askValue(QStringLiteral("是否统一折扣？"), QStringLiteral("请输入统一折扣"), QStringLiteral("请输入统一折扣"), text))
    return;
  bool ok = false;
  const Decimal d = Decimal::fromString(text.trimmed(), &ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入数字！"));
    return;
  }
  // The discount is passed on as decimal text, without a detour through a floating-point number.
  // Capturing by reference is sound because SetSelectedLines has finished with the function when
  // it returns.
  SetSelectedLines(QStringLiteral("DISCOUNT"), [&d](int) { return QVariant(d.toString()); });
}

void TMDL_BillFrm::N3AllAddDisClick() {
  if (!doc_->isEditing()) return;
  QString text;
  if (!askValue(QStringLiteral("是否统一增加折扣？"), QStringLiteral("请输入增加折扣"), QStringLiteral("请输入统一增加折扣"),
                text))
    return;
  bool ok = false;
  const Decimal d = Decimal::fromString(text.trimmed(), &ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入数字！"));
    return;
  }
  // The amount is added to each line's own discount, read at the moment that line is set: adding 5
  // turns 60 into 65 and 72 into 77. A negative amount lowers it.
  SetSelectedLines(QStringLiteral("DISCOUNT"), [this, &d](int row) {
    return QVariant((Decimal::fromVariant(doc_->lineValue(row, QStringLiteral("DISCOUNT"))) + d).toString());
  });
}

void TMDL_BillFrm::N3AllRemarkClick() {
  if (!doc_->isEditing()) return;
  QString text;
  if (!askValue(QStringLiteral("是否统一备注？"), QStringLiteral("请输入统一备注"), QStringLiteral("请输入统一备注"), text))
    return;
  if (storesField(*doc_, QStringLiteral("DREMARK")))
    SetSelectedLines(QStringLiteral("DREMARK"), [&text](int) { return QVariant(text); });
  else
    ShowInfo(kDone);
}

void TMDL_BillFrm::N3AllPositionClick() {
  if (!doc_->isEditing()) return;
  QString text;
  if (!askValue(QStringLiteral("是否统一货位号？"), QStringLiteral("请输入统一货位号"), QStringLiteral("请输入统一货位号"),
                text))
    return;
  if (storesField(*doc_, QStringLiteral("LIB_POSITION")))
    SetSelectedLines(QStringLiteral("LIB_POSITION"), [&text](int) { return QVariant(text); });
  else
    ShowInfo(kDone);
}

void TMDL_BillFrm::N2delMemoClick() {
  // The operator number is compared as text, so 1 does not pass for 01. This is tested before the
  // editing state.
  if (AppState().OperatorID != QStringLiteral("01")) {
    ShowWarning(QStringLiteral("01帐号才能用这项功能!"));
    return;
  }
  if (!doc_->isEditing()) return;
  if (!AskYesNo(QStringLiteral("是否批量删除明细？"), kPrompt)) return;
  const QList<int> rows = SelectedLineRows();
  QStringList refused;
  // from the last row, so the rows still to come keep their numbers
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    // Each line is judged by itself: with 4 selected and one still holding 3 copies, the other
    // three are removed and the report says 1 of 4 was refused. The shared text is listed once
    // however many lines it applies to.
    if (doc_->lineValue(*it, QStringLiteral("NUMBER")).toLongLong() != 0) {
      refused << QStringLiteral("批量删除要将数量先改为0,删除不成功!");
      continue;
    }
    doc_->removeLine(*it);
  }
  reportBatch(static_cast<int>(rows.size()), refused);
}

void TMDL_BillFrm::N2GetPosiClick() {
  const QString lib = doc_->header().str(QStringLiteral("LIB_NO")).trimmed();
  if (doc_->state() == EditState::Browse || lib.isEmpty()) {
    ShowWarning(QStringLiteral("此功能须在新增或修改状态下才行！"));
    return;
  }
  TbtAdoQuery q;
  for (int row = 0; row < doc_->lineCount(); ++row) {
    // The answer is the same for every row, so a kind of bill without this field leaves at the
    // first one, before any query is run.
    if (!storesField(*doc_, QStringLiteral("LIB_POSITION"))) break;
    // One query per line, by book, header warehouse and shop. If a query fails the command ends
    // there, and the lines before it keep their new positions.
    if (!q.OpenSQLMsg(QStringLiteral("select lib_position from inv_libup where book_id = ? and lib_no = ? and store_no = ?"),
                      QVariantList{doc_->lineValue(row, QStringLiteral("BOOK_ID")), lib.toInt(), AppState().StoreNo}))
      return;
    // A book with no record for this warehouse gets an empty text, which replaces whatever
    // position the line had.
    doc_->setLineValue(row, QStringLiteral("LIB_POSITION"), q.eof() ? QString() : q.str(QStringLiteral("lib_position")));
  }
}
