/*
 * Runs a dialog that carries book rows from an Excel sheet through the work table temp_fromexcel
 * into an open bill. The steps go in order: choose a file, read it into the work table, match rows
 * to book ids, hand over the known ones, create and hand over the new ones, then list what is
 * left. gridRows mirrors the work table: the steps take the ids shown there, work on the stored
 * rows and redraw through ShowRows. handOver passes rows to the bill found by receiver() and
 * leaves the refusal count in refusedLast_ for ShowStepDone.
 */
#include "documents/PubBillFromExcel.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include "documents/BillKinds.h"
#include "documents/MDL_BillFrm.h"
#include "documents/PubBillFromExcelQuybook.h"
#include "documents/PubBillFromexcelMode.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/GridExport.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/RecordNavigator.h"
#include "platform/files/Files.h"
#include "platform/spreadsheet/Spreadsheet.h"

using namespace zandor::documents;

namespace {
// A constant because btnNotDoneClick writes another text into the same label and ShowStepDone has
// to put this one back.
const QString kDonePanel = QStringLiteral("操作已完成！");
}

TFpubBillFromExcel::TFpubBillFromExcel(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FpubBillFromExcel"));
  setWindowTitle(QStringLiteral("从excel智能导入"));
  auto* root = new QVBoxLayout(this);
  auto* help = new QLabel(
      QStringLiteral("Excel格式：第一行为列标题，书号、书名、价格三列必须有，工作表名必须为sheet1。\n"
                     "标记说明：已有资料：书名，定价，书号三个都相同；?书名有疑问的：书号、定价相同，书名不同；"
                     "?ISBN有疑问的：书名、定价相同，书号不同；?价格有疑问的：书名、书号相同，定价不同；"
                     "新的：书名，定价，书号三个都没有类似的。"),
      this);
  help->setWordWrap(true);
  root->addWidget(help);
  auto* buttons = new QGridLayout;
  root->addLayout(buttons);
  // In a dialog an auto-default button reacts to Enter, the key that also ends typing in a grid
  // cell, so auto-default is turned off.
  auto button = [this, buttons](const QString& text, int row, int col) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    buttons->addWidget(b, row, col);
    return b;
  };
  btnOpen = button(QStringLiteral("第1步:选择Excel文件"), 0, 0);
  btnRead = button(QStringLiteral("第2步：导入到临时表并打开"), 0, 1);
  btnShowAll = button(QStringLiteral("查看已有临时表文件"), 0, 2);
  btnRecognise = button(QStringLiteral("第3步：获取内部序号及标记"), 0, 3);
  btnImportKnown = button(QStringLiteral("第4步：导入有内部序号的"), 0, 4);
  btnImportNew = button(QStringLiteral("第5步：导入新的图书资料到单据"), 0, 5);
  btnNotDone = button(QStringLiteral("第6步：查看导入未完成的"), 0, 6);
  btnShowNotDone = button(QStringLiteral("显示临时表未完成的"), 1, 0);
  btnShowDone = button(QStringLiteral("显示临时表已完成的"), 1, 1);
  btnShowQuestion = button(QStringLiteral("??显示临时表有问号的"), 1, 2);
  btnShowNew = button(QStringLiteral("显示临时表是新书的"), 1, 3);
  btnShowUnmarked = button(QStringLiteral("无标记的"), 1, 4);
  btnShowUnmarked->setToolTip(QStringLiteral("导入到一半，显示未标记的"));
  btnImportSingle = button(QStringLiteral("选中单条导入"), 1, 5);
  btnQuery = button(QStringLiteral("?问号查询,批量处理"), 1, 6);
  btnTemplate = button(QStringLiteral("导出Excel参考模版"), 2, 0);
  btnExport = button(QStringLiteral("输出Excel"), 2, 1);
  btnClose = button(QStringLiteral("完成回到单据"), 2, 2);
  cbxOnlyBooks = new QCheckBox(QStringLiteral("仅新增图书资料，不新增单据明细，"), this);
  buttons->addWidget(cbxOnlyBooks, 2, 3, 1, 3);

  // A read-only preview of the file. Step 2 reads the workbook again from ExcelPath and takes
  // nothing from this grid.
  gridSheet = new QTableWidget(this);
  gridSheet->setEditTriggers(QAbstractItemView::NoEditTriggers);
  root->addWidget(gridSheet, 1);
  PanelDone = new QLabel(kDonePanel, this);
  PanelDone->setAlignment(Qt::AlignCenter);
  PanelDone->hide();
  root->addWidget(PanelDone);
  gridRows = new QTableWidget(this);
  // the operator corrects a row here (a title, a price, a book id typed by
  // hand); each cell is written back to the work table when left
  gridRows->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
  // itemChanged also fires when code sets a cell, so fillRows and RowEdited block the grid's
  // signals while they do that; otherwise loading rows would write them back to the table.
  connect(gridRows, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { RowEdited(item); });
  gridRows->setSelectionBehavior(QAbstractItemView::SelectRows);
  root->addWidget(gridRows, 2);
  // rows are added, removed and corrected through the navigator too; post
  // and cancel act on the cell being typed (an editor open in the grid)
  Navigator = new TRecordNavigator(this);
  Navigator->setView(gridRows);
  Navigator->setMovesWhileEditing(true);
  Navigator->setEditingSource([this] { return gridRows->indexWidget(gridRows->currentIndex()) != nullptr; });
  Navigator->setHandler(TRecordNavigator::Insert, [this] { InsertRow(); });
  Navigator->setHandler(TRecordNavigator::Delete, [this] { DeleteRow(); });
  Navigator->setHandler(TRecordNavigator::Edit, [this] {
    if (QTableWidgetItem* item = gridRows->currentItem()) gridRows->editItem(item);
  });
  Navigator->setHandler(TRecordNavigator::Post, [this] { EndTyping(true); });
  Navigator->setHandler(TRecordNavigator::Cancel, [this] { EndTyping(false); });
  // an editor comes and goes as a child of the grid's viewport
  gridRows->viewport()->installEventFilter(this);
  root->addWidget(Navigator);
  resize(1000, 640);

  auto run = [this](QPushButton* b, auto fn) { connect(b, &QPushButton::clicked, this, fn); };
  run(btnOpen, [this] { btnOpenClick(); });
  run(btnRead, [this] { btnReadClick(); });
  run(btnShowAll, [this] { ShowRows(ExcelRowFilter::All); });
  run(btnRecognise, [this] { btnRecogniseClick(); });
  run(btnImportKnown, [this] { btnImportKnownClick(); });
  run(btnImportNew, [this] { btnImportNewClick(); });
  run(btnNotDone, [this] { btnNotDoneClick(); });
  run(btnShowNotDone, [this] { btnNotDoneClick(); });
  run(btnShowDone, [this] { ShowRows(ExcelRowFilter::Done); });
  run(btnShowQuestion, [this] { ShowRows(ExcelRowFilter::Questionable); });
  run(btnShowNew, [this] { ShowRows(ExcelRowFilter::New); });
  run(btnShowUnmarked, [this] { ShowRows(ExcelRowFilter::Unmarked); });
  run(btnImportSingle, [this] { btnImportSingleClick(); });
  run(btnQuery, [this] { btnQueryClick(); });
  run(btnTemplate, [this] {
    TFpubBillFromexcelMode mode(this);
    mode.exec();
  });
  run(btnExport, [this] { btnExportClick(); });
  run(btnClose, [this] { accept(); });
}

// Navigator is set after gridRows in the constructor, so testing it first keeps gridRows from
// being used too early. The refresh waits for the next turn of the event loop, when the editor has
// finished arriving or leaving, and is dropped if Navigator is gone by then.
bool TFpubBillFromExcel::eventFilter(QObject* watched, QEvent* event) {
  // (the base watches the whole application, from before the grid is made)
  if ((event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) && Navigator &&
      watched == gridRows->viewport())
    QTimer::singleShot(0, Navigator, &TRecordNavigator::refresh);
  return TRootNewFrm::eventFilter(watched, event);
}

// Ends typing by sending the delegate's own signals. commitData has to come before closeEditor,
// which does away with the editor and its text; with take false the text is dropped and the cell
// keeps its value.
void TFpubBillFromExcel::EndTyping(bool take) {
  // the editor open on the current cell, else the viewport's child that
  // holds the focus
  QWidget* editor = gridRows->indexWidget(gridRows->currentIndex());
  if (!editor) {
    editor = QApplication::focusWidget();
    while (editor && editor->parentWidget() != gridRows->viewport()) editor = editor->parentWidget();
  }
  if (!editor) return;
  if (take) Q_EMIT gridRows->itemDelegate()->commitData(editor);
  Q_EMIT gridRows->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  Navigator->refresh();
}

// Returns the new row's id, or 0 when the insert failed. The cursor goes to column 1, the title,
// with its editor open.
int TFpubBillFromExcel::InsertRow() {
  QString error;
  const int id = insertWorkRow(&error);
  if (id == 0) {
    ShowWarning(error);
    return 0;
  }
  ShowRows(filter_);
  // a filter the new row does not pass shows every row
  if (!shownRowIds().contains(id)) ShowRows(ExcelRowFilter::All);
  const int r = static_cast<int>(shownRowIds().indexOf(id));
  if (r >= 0) {
    gridRows->setCurrentCell(r, 1);
    gridRows->editItem(gridRows->item(r, 1));
  }
  return id;
}

bool TFpubBillFromExcel::DeleteRow() {
  const int r = gridRows->currentRow();
  if (r < 0 || !gridRows->item(r, 0)) return false;
  if (!AskYesNo(QStringLiteral("是否删除当前记录？"))) return false;
  QString error;
  if (!deleteWorkRow(gridRows->item(r, 0)->text().toInt(), &error)) {
    ShowWarning(error);
    return false;
  }
  ShowRows(filter_);
  // The cursor stays at the same position or moves to the new last row: deleting index 4 of five
  // rows leaves four, and min(4, 3) selects index 3.
  if (gridRows->rowCount() > 0) gridRows->setCurrentCell(std::min(r, gridRows->rowCount() - 1), 0);
  return true;
}

// A receiver_ that is set wins. Otherwise the bill kind whose clipKey equals BookClipCaller,
// ignoring case, names the window to find. The result is null when no kind matches or the form
// found is not a TMDL_BillFrm, and handOver then refuses the rows.
TMDL_BillFrm* TFpubBillFromExcel::receiver() const {
  if (receiver_) return receiver_;
  for (int k : billKinds()) {
    const BillKindInfo& info = billKind(k);
    if (info.clipKey.compare(AppState().BookClipCaller, Qt::CaseInsensitive) == 0)
      return qobject_cast<TMDL_BillFrm*>(zandor::FindForm(info.windowClass));
  }
  return nullptr;
}

bool TFpubBillFromExcel::btnOpenClick() {
  const QString path = ChooseOpenFile(QStringLiteral("第1步:选择Excel文件"), zandor::platform::exportFolderPath(),
                                      QStringLiteral("Excel (*.xls *.xlsx)"));
  if (path.isEmpty()) return false;
  // The path is stored before the workbook is opened, so step 2 has one even if the preview fails.
  ExcelPath = path;
  gridSheet->clear();
  gridSheet->setRowCount(0);
  gridSheet->setColumnCount(0);
  // a workbook that cannot be read leaves the sheet grid empty
  QStringList sheets;
  QString error;
  if (!zandor::platform::workbookSheetNames(path, sheets, &error)) return false;
  QString sheet;
  for (const QString& s : sheets)
    if (s.compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) == 0) sheet = s;
  zandor::platform::SheetData data;
  if (!zandor::platform::readWorkbookSheet(path, sheet, data, &error)) return false;
  int cols = 0;
  // Rows can differ in length; with rows of 3, 5 and 4 cells the grid gets 5 columns.
  for (int r = 0; r < data.rows.size(); ++r) cols = std::max(cols, static_cast<int>(data.rows[r].size()));
  gridSheet->setColumnCount(cols);
  gridSheet->setRowCount(data.rowCount());
  for (int r = 0; r < data.rowCount(); ++r)
    for (int c = 0; c < cols; ++c)
      gridSheet->setItem(r, c, new QTableWidgetItem(zandor::platform::cellText(data.cell(r, c))));
  ShowInfo(QStringLiteral("打开文件成功!"));
  return true;
}

// Returns the result of readSheetToWorkTable, or -1 when the operator declines or no file is
// chosen. The question comes first because this step replaces what the work table holds. The grid
// is refreshed even after a failed read, to show the table as it then is.
int TFpubBillFromExcel::btnReadClick() {
  if (!AskYesNo(QStringLiteral("选中此项会将临时表的数据清空，是否继续？"), QStringLiteral("清空数据"))) return -1;
  if (ExcelPath.isEmpty()) {
    ShowWarning(QStringLiteral("请先选择Excel文件！"));
    return -1;
  }
  QString error;
  const int n = readSheetToWorkTable(ExcelPath, &error);
  if (n < 0) ShowWarning(error);
  ShowRows(ExcelRowFilter::All);
  return n;
}

namespace {
// The order is relied on elsewhere: column 0 is the row key that other methods read back, 1 the
// title and 2 the isbn that btnQueryClick passes on. The captions in fillRows must keep the same
// order and length.
const QStringList& rowColumns() {
  static const QStringList cols{"self_addid", "book_name", "isbn",      "price",     "number", "discount",
                                "book_id",    "tempflag",  "tempflag1", "publish",   "author", "dremark"};
  return cols;
}
}  // namespace

void TFpubBillFromExcel::ShowRows(ExcelRowFilter f) {
  filter_ = f;
  fillRows(excelRowsSql(f), {});
}

// Shows chosen rows without touching filter_, so the next ShowRows(filter_) returns to the earlier
// view. The ids travel as one PostgreSQL array text: 3, 7 and 12 become {3,7,12}, and an empty
// list becomes {}, which matches no row.
void TFpubBillFromExcel::ShowRowIds(const QList<int>& ids) {
  QStringList keys;
  for (int id : ids) keys << QString::number(id);
  fillRows(QStringLiteral("select * from temp_fromexcel where self_addid = any(?::integer[]) order by self_addid"),
           {QLatin1Char('{') + keys.join(QLatin1Char(',')) + QLatin1Char('}')});
}

// The grid is emptied before the query, so a failed one leaves headings and no rows.
// useOwnWorkTable has to succeed before temp_fromexcel is read.
void TFpubBillFromExcel::fillRows(const QString& sql, const QVariantList& params) {
  const QStringList& cols = rowColumns();
  static const QStringList captions{"行号", "书名", "书号", "价格", "数量", "折扣",
                                    "内部序号", "标记", "完成", "版别", "作者", "备注"};
  const QSignalBlocker quiet(gridRows);
  gridRows->clear();
  gridRows->setColumnCount(static_cast<int>(cols.size()));
  gridRows->setHorizontalHeaderLabels(captions);
  gridRows->setRowCount(0);
  TbtAdoQuery q;
  if (!useOwnWorkTable() || !q.OpenSQLMsg(sql, params)) return;
  for (int r = 0; !q.eof(); q.next(), ++r) {
    gridRows->insertRow(r);
    for (int c = 0; c < cols.size(); ++c) {
      const QVariant v = q.value(cols[c]);
      auto* item = new QTableWidgetItem(v.isNull() ? QString() : zandor::platform::cellText(v));
      if (!isEditableWorkColumn(cols[c])) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      gridRows->setItem(r, c, item);
    }
  }
}

// These ids are the scope of the steps that call this: a row the current filter leaves out is not
// recognised or handed over.
QList<int> TFpubBillFromExcel::shownRowIds() const {
  QList<int> ids;
  for (int r = 0; r < gridRows->rowCount(); ++r)
    if (gridRows->item(r, 0)) ids << gridRows->item(r, 0)->text().toInt();
  return ids;
}

bool TFpubBillFromExcel::btnRecogniseClick() {
  PanelDone->hide();
  QString error;
  const bool ok = recogniseRows(shownRowIds(), AppState().UseIsbn13Flag, &error);
  if (!ok) ShowWarning(error);
  ShowRows(filter_);
  return ok;
}

// Returns how many rows were taken. The callback refuses a row when there is no bill or the bill
// is in Browse state, and otherwise answers with the result of acCopyFromClip. Refused rows are
// listed to the operator.
int TFpubBillFromExcel::handOver(const QList<ExcelImportRow>& rows) {
  TMDL_BillFrm* bill = receiver();
  // Only a PUR_LOAD caller gets fstr2, fstr3, the remark and the sequence number; other bills get
  // empty texts and 0.
  const bool receipt = AppState().BookClipCaller.compare(QStringLiteral("PUR_LOAD"), Qt::CaseInsensitive) == 0;
  QStringList refused;
  const int taken = handOverRows(
      rows,
      [bill, receipt](const ExcelImportRow& r) {
        if (!bill || bill->BillState() == zandor::EditState::Browse) return false;
        return bill->acCopyFromClip(r.bookId, static_cast<int>(r.number), r.discount, r.price,
                                    receipt ? r.fstr2 : QString(), receipt ? r.fstr3 : QString(),
                                    receipt ? r.remark : QString(), receipt ? r.seqNo : 0);
      },
      &refused);
  refusedLast_ = static_cast<int>(refused.size());
  if (!refused.isEmpty())
    ShowWarning(QStringLiteral("以下%1行没有导入到单据（单据已关闭或不在新增、修改状态），仍标为未完成：\n%2")
                    .arg(refused.size())
                    .arg(refused.join(u'\n')));
  return taken;
}

// Each import step sets refusedLast_ to 0 before it calls this, because a step that skips handOver
// would otherwise be judged by the refusals of an earlier one.
void TFpubBillFromExcel::ShowStepDone() {
  PanelDone->setText(kDonePanel);
  PanelDone->setVisible(refusedLast_ == 0);
}

int TFpubBillFromExcel::btnImportKnownClick() {
  refusedLast_ = 0;
  QList<ExcelImportRow> rows;
  for (const ExcelImportRow& r : loadImportRows(shownRowIds()))
    if (r.bookId > 0 && !r.done) rows << r;
  const int taken = handOver(rows);
  ShowRows(filter_);
  ShowStepDone();
  return taken;
}

// Switches the filter first, so it works on the undone rows whatever was shown before. Returns -1
// if declined or if the books could not be created, else the number the bill took, which is 0 with
// cbxOnlyBooks ticked.
int TFpubBillFromExcel::btnImportNewClick() {
  refusedLast_ = 0;
  ShowRows(ExcelRowFilter::NotDone);
  if (!AskYesNo(QStringLiteral("此操作将会增加新的图书资料，是否继续？"), QStringLiteral("先插入图书资料，再插入单据")))
    return -1;
  QList<ExcelImportRow> rows;
  for (const ExcelImportRow& r : loadImportRows(shownRowIds()))
    if (r.flag == QStringLiteral("新") && !r.done && !r.bookName.trimmed().isEmpty()) rows << r;
  QString error;
  DM().ResyncBookIDCounter();
  {
    // The inner block ends the transaction before the hand-over, so bill lines refer to books
    // already committed. A failure in creating the books or in the commit returns before any row
    // is marked or handed over.
    zandor::db::Transaction tx;
    const NewBookStamp stamp{AppState().OperatorName, AppState().StoreNo};
    if (!createImportBooks(rows, AppState().UseIsbn13Flag, stamp, [] { return DM().VavIdizID(); }, &error) ||
        !tx.commit()) {
      // With no text in error the message comes from the transaction, which covers a failed
      // commit.
      ShowWarning(error.isEmpty() ? tx.errorString() : error);
      return -1;
    }
  }
  // Keeps the highest id: with LastBookId at 500 and new books 501 and 502 it becomes 502, and
  // with no rows it stays at 500.
  for (const ExcelImportRow& r : rows) LastBookId = std::max(LastBookId, r.bookId);
  int taken = 0;
  // With books only, the rows are marked done though the bill gets nothing, so they no longer
  // count as left over.
  if (cbxOnlyBooks->isChecked()) {
    QList<int> ids;
    for (const ExcelImportRow& r : rows) ids << r.id;
    markRowsDone(ids);
  } else {
    taken = handOver(rows);
  }
  ShowRows(filter_);
  ShowStepDone();
  return taken;
}

int TFpubBillFromExcel::btnNotDoneClick() {
  ShowRows(ExcelRowFilter::NotDone);
  const int left = gridRows->rowCount();
  if (left > 0) {
    PanelDone->hide();
    ShowInfo(QStringLiteral("您还有") + QString::number(left) +
             QStringLiteral("条记录未导完，您可以对有问号的单条进行处理或批量处理。"));
  } else {
    PanelDone->setText(QStringLiteral("恭喜你，所有数据已导完!"));
    PanelDone->show();
  }
  return left;
}

// The row is read again from the work table by its id, so the checks use stored values and not the
// cell texts.
bool TFpubBillFromExcel::btnImportSingleClick() {
  const int r = gridRows->currentRow();
  if (r < 0 || !gridRows->item(r, 0)) return false;
  QList<ExcelImportRow> rows = loadImportRows({gridRows->item(r, 0)->text().toInt()});
  if (rows.isEmpty()) return false;
  // a row hands over its own book only: one without a book id (not yet
  // recognised, questionable, or new and not created) is refused
  if (rows[0].done) {
    ShowWarning(QStringLiteral("此行已导入到单据。"));
    return false;
  }
  if (rows[0].bookId <= 0) {
    ShowWarning(QStringLiteral("此行还没有内部序号，请先获取内部序号或导入新的图书资料。"));
    return false;
  }
  const bool ok = handOver(rows) == 1;
  ShowRows(filter_);
  return ok;
}

// Writes one edited cell back, found by the id in column 0 and the field name at the cell's
// position. The stored value is then put in the cell with signals blocked, or setText would call
// this method again.
bool TFpubBillFromExcel::RowEdited(QTableWidgetItem* item) {
  if (!item || !gridRows->item(item->row(), 0)) return false;
  const int id = gridRows->item(item->row(), 0)->text().toInt();
  const QString column = rowColumns().value(item->column());
  QString error;
  const bool ok = updateWorkRow(id, column, item->text(), &error);
  if (!ok) ShowWarning(error);
  // the row as stored (a refused value shows the old one again)
  const QSignalBlocker quiet(gridRows);
  TbtAdoQuery q;
  if (q.OpenSQL(QStringLiteral("select * from temp_fromexcel where self_addid = ?"), {id}) && !q.eof()) {
    const QVariant v = q.value(column);
    item->setText(v.isNull() ? QString() : zandor::platform::cellText(v));
  }
  return ok;
}

bool TFpubBillFromExcel::btnQueryClick() {
  const int r = gridRows->currentRow();
  if (r < 0 || !gridRows->item(r, 0) || !gridRows->item(r, 1) || gridRows->item(r, 1)->text().isEmpty()) return false;
  const QList<ExcelImportRow> rows = loadImportRows({gridRows->item(r, 0)->text().toInt()});
  if (rows.isEmpty()) return false;
  TFpubBillFromExcelQuybook dialog(this);
  const ExcelImportRow& row = rows.first();
  dialog.SetRow(row.id, row.bookId, gridRows->item(r, 2) ? gridRows->item(r, 2)->text() : QString(), row.bookName,
                row.price);
  // a batch command lists the rows it changed; a single one the list as it was
  dialog.rowsChanged = [this, &dialog](bool batch) {
    if (batch)
      ShowRowIds(dialog.BatchRows);
    else
      ShowRows(filter_);
  };
  // The first search runs before the dialog is shown and needs the values given to SetRow above.
  dialog.btnQueryClick();
  dialog.exec();
  return true;
}

// Exports the grid as displayed, so the current view decides which rows are written.
bool TFpubBillFromExcel::btnExportClick() { return ExportGrid(gridRows, QStringLiteral("导出Excel")); }
