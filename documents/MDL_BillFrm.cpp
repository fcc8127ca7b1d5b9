/*
 * Drives the window in which one bill is shown, entered, saved, audited and printed. The bill
 * itself lives in doc_: the header boxes, totals and current-line labels are copies, filled by the
 * Show methods when doc_ signals a change, while HeaderEdited carries typed header values back.
 * Moving between bills means setting CurBillNo and then calling OpenBill, and saving ends the same
 * way, so what is shown afterwards was read from the database. SwitchControls follows each change
 * between browsing and editing and must come after doc_ has changed state. showingHeader_ keeps
 * the filling of boxes from being taken for typing.
 */
#include "documents/MDL_BillFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTime>
#include <QDoubleValidator>
#include <QVBoxLayout>
#include <utility>

#include "documents/BillSlips.h"
#include "foundation/GridDisplay.h"
#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/CaptionKeys.h"
#include "foundation/DataModule.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/PartyPickers.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/StatusLine.h"
#include "foundation/SmallDialogs.h"
#include "foundation/StageTap.h"

using namespace zandor::documents;

namespace {
// The shortcut context limits a key to the window that holds the focus and its children, so two
// open bill windows can both own Ctrl+S without Qt treating the key as ambiguous. The owner is the
// action's parent and deletes it.
QAction* makeAction(QWidget* owner, const QString& text, const QKeySequence& key = {}) {
  auto* a = new QAction(text, owner);
  if (!key.isEmpty()) a->setShortcut(key);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  owner->addAction(a);
  return a;
}

// A date as a clerk types it into a date box: yyyy/M/d, yyyy-M-d or
// yyyyMMdd; invalid for anything else. The header is read with every line
// added while its boxes rarely change, so the last texts are kept with
// their dates (parsing by format is slow).
QDate typedDate(const QString& text) {
  // Two slots suffice for the two date boxes of a header, ORDER_DATE and TO_DATE. The statics are
  // shared by the bill windows and have no lock, so this belongs to the GUI thread.
  static QString lastText[2];
  static QDate lastDate[2];
  static int next = 0;
  // Qt counts a null and an empty string as equal, so the null test is what tells a slot never
  // filled from a remembered empty text.
  for (int i = 0; i < 2; ++i)
    if (!lastText[i].isNull() && lastText[i] == text) return lastDate[i];
  // The first format that parses wins: "2024-3-5" fails the slash form and is read by the second,
  // "20240305" by the third. A text that fits none is kept with its invalid date, so it is not
  // parsed again either.
  QDate d;
  for (const QString& f : {QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy-M-d"), QStringLiteral("yyyyMMdd")})
    if (!d.isValid()) d = QDate::fromString(text, f);
  // A null text is stored as an empty one, otherwise its slot would look unused.
  lastText[next] = text.isNull() ? QStringLiteral("") : text;
  lastDate[next] = d;
  // The slots are overwritten in turn, so a third text replaces the older of the two kept.
  next = 1 - next;
  return d;
}
}  // namespace

// Hidden flags by section for the horizontal header; a vertical one gets an empty list, so
// comparing it with shown_ in sizeHint never forces a new measurement there.
QList<bool> TBillHeader::shownSections() const {
  QList<bool> shown;
  // the rows' flags are not watched: the bill grid never hides a line
  if (orientation() == Qt::Horizontal)
    for (int i = 0; i < count(); ++i) shown << !isSectionHidden(i);
  return shown;
}

// Keeps the last size and extends it instead of measuring again for each line added. With 500 rows
// measured and one appended, the base class is not asked and just section 500 is measured. Between
// full measurements the size can grow but not shrink.
QSize TBillHeader::sizeHint() const {
  const int n = count();
  const int sort = isSortIndicatorShown() ? sortIndicatorSection() : -1;
  QList<bool> shown = shownSections();
  // A full measurement is due when none is held, sections went away, the sort mark moved or a
  // section was hidden or shown. A horizontal header is also measured anew whenever its count
  // changes, so the loop below has work only for rows.
  if (measured_ < 0 || n < measured_ || sort != sortSection_ || shown != shown_ ||
      (orientation() == Qt::Horizontal && n != measured_)) {
    hint_ = QHeaderView::sizeHint();
    measured_ = n;
    shown_ = std::move(shown);
    sortSection_ = sort;
  }
  // measured_ is both the loop counter and the kept state: it ends equal to n, and the next call
  // starts from there.
  for (; measured_ < n; ++measured_)
    if (!isSectionHidden(measured_)) hint_ = hint_.expandedTo(sectionSizeFromContents(measured_));
  return hint_;
}

// The old model's connections are cut before the base class takes the new model. Left in place, a
// change in the old model would still drop measurements made for the new one.
void TBillHeader::setModel(QAbstractItemModel* m) {
  if (model()) disconnect(model(), nullptr, this, nullptr);
  QHeaderView::setModel(m);
  forget();
  if (!m) return;
  if (orientation() == Qt::Vertical) {
    // rows put in before the last measured one, or taken out, renumber the rest
    connect(m, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int) {
      // Rows appended at the end arrive with first equal to measured_ and leave the kept size
      // alone; sizeHint then adds just those. With 10 rows measured, an insert at 4 starts over
      // and an insert at 10 does not. Child rows do not appear in this header and are ignored.
      if (!parent.isValid() && first < measured_) forget();
    });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { forget(); });
    connect(m, &QAbstractItemModel::rowsMoved, this, [this] { forget(); });
  } else {
    // Columns change rarely and their captions differ in width, so any change to them starts the
    // measurement over rather than extending it.
    connect(m, &QAbstractItemModel::columnsInserted, this, [this] { forget(); });
    connect(m, &QAbstractItemModel::columnsRemoved, this, [this] { forget(); });
    connect(m, &QAbstractItemModel::columnsMoved, this, [this] { forget(); });
  }
  connect(m, &QAbstractItemModel::modelReset, this, [this] { forget(); });
  connect(m, &QAbstractItemModel::layoutChanged, this, [this] { forget(); });
  connect(m, &QAbstractItemModel::headerDataChanged, this, [this] { forget(); });
}

// These events change how large a caption is drawn without any signal from the model. The event
// still goes on to the base class, which has its own work to do for it.
bool TBillHeader::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PolishRequest:
    case QEvent::LayoutDirectionChange:
      forget();
      break;
    default:
      break;
  }
  return QHeaderView::event(e);
}

namespace {
// Dynamic property that marks an editor as one to keep, and holds the key it is kept under.
const char* const kEditorKey = "zandorCellEditor";

// The stock delegate picks the editor widget by the type of the edit value, so the type belongs in
// the key with the column: a column holding a number in one row and text in another must not get
// the wrong kind of editor back.
QPair<int, int> editorKey(const QModelIndex& index) {
  return {index.column(), index.data(Qt::EditRole).userType()};
}
}  // namespace

// Hands out the editor kept for this column and value type, or has the base class make one. Works
// as a pair with destroyEditor, which puts editors back into kept_.
QWidget* TBillCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QPair<int, int> key = editorKey(index);
  // take() removes the entry, so an editor is either in use or in kept_, never both. The QPointer
  // reads as null when the widget was deleted in the meantime, for example along with its
  // viewport.
  const QPointer<QWidget> kept = kept_.take(key);
  if (kept && kept->parentWidget() == parent) return kept;
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  // Line edits alone get the mark; other editors, such as spin boxes, go through the normal
  // destruction in destroyEditor.
  if (qobject_cast<QLineEdit*>(editor)) editor->setProperty(kEditorKey, QVariant::fromValue(key));
  return editor;
}

// Called by the view when a cell editor closes. A marked editor is put away when its key has no
// kept one yet; a second editor of the same key is destroyed in the usual way, so at most one is
// held for each key.
void TBillCellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  const QVariant key = editor->property(kEditorKey);
  if (key.isValid() && !kept_.contains(key.value<QPair<int, int>>())) {
    // hidden by the view; its text is set anew when it opens again
    kept_.insert(key.value<QPair<int, int>>(), editor);
    return;
  }
  QStyledItemDelegate::destroyEditor(editor, index);
}

// A view does not take ownership of its delegate, so the grid is passed as parent to have it
// deleted with the grid.
TBillGrid::TBillGrid(QWidget* parent) : TLineGrid(parent) {
  setItemDelegate(new TBillCellDelegate(this));
  TBillHeader::installOn(this);
}

// Replaces both headers of the table. Call it before connecting to a header or setting its section
// sizes and modes, because whatever was done to the replaced headers is lost with them.
void TBillHeader::installOn(QTableView* table) {
  // as the table's own headers are set up
  for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    // A header made by hand starts neither clickable nor highlighting, unlike the ones a
    // QTableView makes for itself, hence the two settings that follow.
    auto* h = new TBillHeader(o, table);
    h->setSectionsClickable(true);
    h->setHighlightSections(true);
    o == Qt::Horizontal ? table->setHorizontalHeader(h) : table->setVerticalHeader(h);
  }
}

// Writes a cell still being typed into the model. acSaveExecute needs this because saving by
// shortcut or toolbar need not take the focus out of the cell, and the last typed value would be
// missing from the saved bill.
void TBillGrid::commitOpenEditor() {
  if (!isEditingCell()) return;
  // The editor the view opened on the current cell; else the child of the
  // viewport that holds the focus. The focus widget itself may be a part of
  // the editor (a spin box's line edit) or outside the grid, and committing
  // a widget that is no editor of this view takes nothing.
  QWidget* editor = indexWidget(currentIndex());
  if (!editor) {
    editor = QApplication::focusWidget();
    while (editor && editor->parentWidget() != viewport()) editor = editor->parentWidget();
  }
  if (!editor) return;
  // The order matters: closing an editor does not write its value, so the commit comes first.
  // NoHint leaves the current cell where it is.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// SetBillKind comes first because Kind() supplies the tables, prefix and caption, and buildUi
// comes before the connections at the end because their slots write to the boxes it makes.
TMDL_BillFrm::TMDL_BillFrm(int kind, QWidget* parent) : TRootFrm(parent), doc_(new BillDocument(kind, this)) {
  SetBillKind(kind);
  ctx_ = BillContext::fromAppState();
  MasterTable = Kind().masterTable;
  BillNoPrefix = Kind().prefix;
  PartyTable = Kind().partyTable;
  setWindowTitle(Kind().caption);
  buildUi();
  TimerSave = new QTimer(this);
  // 300000 ms is five minutes. The timer runs for the life of the window; TimerSaveTimer decides
  // at each tick whether there is anything to save.
  TimerSave->setInterval(300000);
  connectValidated(TimerSave, &QTimer::timeout, this, &TMDL_BillFrm::TimerSaveTimer);
  TimerSave->start();
  connect(doc_, &BillDocument::totalsChanged, this, &TMDL_BillFrm::ShowTotals);
  connect(doc_, &BillDocument::headerChanged, this, &TMDL_BillFrm::ShowHeader);
  connect(doc_, &BillDocument::entryRefused, this, [](const QString& m) { ShowWarning(m); });
}

TMDL_BillFrm::~TMDL_BillFrm() = default;

void TMDL_BillFrm::SetBillKind(int kind) { BillKind = kind; }

// Makes a saver for one use (saving, the edit check or an audit). Its hooks call back into this
// window with the connection handed to them, so a kind's own statements belong on that db. The
// hooks capture this, so the saver must not outlive the window.
BillSaver TMDL_BillFrm::saver() {
  BillSaver s(*doc_, ctx_);
  s.confirmHook = [this](QSqlDatabase db) { return acConfirmExecute(db); };
  s.linesWrittenHook = [this](QSqlDatabase db, const QList<BillLine>& lines) { return Qry_BookinfoAfterPost(db, lines); };
  return s;
}

void TMDL_BillFrm::SetLineFields(const QStringList& stored, const QList<BillDocument::Column>& columns) {
  doc_->setStoredLineFields(stored);
  doc_->setColumns(columns);
}

// Runs once, from the constructor, when doc_ exists and the kind is known: the grid takes doc_ as
// its model and the signals of both are joined here. The widgets are children of the window and
// are deleted with it. It ends in the locked state of a window that is not editing.
void TMDL_BillFrm::buildUi() {
  auto* root = new QVBoxLayout(this);
  ToolBar1 = new QToolBar(this);
  root->addWidget(ToolBar1);
  acReturn = makeAction(this, QStringLiteral("关闭&C"), QKeySequence(Qt::ALT | Qt::Key_F4));
  acPrior = makeAction(this, QStringLiteral("前条&L"), QKeySequence(Qt::CTRL | Qt::Key_L));
  acNext = makeAction(this, QStringLiteral("后条&N"), QKeySequence(Qt::CTRL | Qt::Key_N));
  acSearch = makeAction(this, QStringLiteral("查询&F"), QKeySequence(Qt::CTRL | Qt::Key_F));
  acInsert = makeAction(this, QStringLiteral("增加&N"), QKeySequence(Qt::CTRL | Qt::Key_A));
  acEdit = makeAction(this, QStringLiteral("修改&E"), QKeySequence(Qt::CTRL | Qt::Key_M));
  acDelete = makeAction(this, QStringLiteral("删除&D"));
  acSave = makeAction(this, QStringLiteral("保存&S"), QKeySequence(Qt::CTRL | Qt::Key_S));
  acSave->setToolTip(QStringLiteral("系统会在第五分钟自动保存一次。以后再修改，新增新的记录会自动保存。"));
  asCancelDS = makeAction(this, QStringLiteral("取消&E"), QKeySequence(Qt::CTRL | Qt::Key_E));
  acConfirm = makeAction(this, QStringLiteral("提交"));
  acPrint = makeAction(this, QStringLiteral("打印&P"), QKeySequence(Qt::CTRL | Qt::Key_P));
  acRefresh = makeAction(this, QStringLiteral("刷新&R"), QKeySequence(Qt::CTRL | Qt::Key_R));
  N2Audit = makeAction(this, QStringLiteral("审核"));
  N3Audit = makeAction(this, QStringLiteral("批量审核"));
  // no bill is deleted from a bill window
  acDelete->setEnabled(false);
  acDelete->setVisible(false);
  for (QAction* a : {acInsert, acEdit, acSave, asCancelDS, acPrior, acNext, acRefresh, acSearch, acPrint, N2Audit,
                     N3Audit, acReturn})
    ToolBar1->addAction(a);
  // Joins an action to a void method through runValidated. Saving is connected apart from these
  // because acSaveExecute returns a bool, which this pointer type does not accept.
  auto guard = [this](QAction* a, void (TMDL_BillFrm::*fn)()) {
    connect(a, &QAction::triggered, this, [this, fn] { runValidated([this, fn] { (this->*fn)(); }); });
  };
  guard(acPrior, &TMDL_BillFrm::acPriorExecute);
  guard(acNext, &TMDL_BillFrm::acNextExecute);
  guard(acSearch, &TMDL_BillFrm::acSearchExecute);
  guard(acInsert, &TMDL_BillFrm::acInsertExecute);
  guard(acEdit, &TMDL_BillFrm::acEditExecute);
  guard(asCancelDS, &TMDL_BillFrm::asCancelDSExecute);
  guard(acPrint, &TMDL_BillFrm::acPrintExecute);
  guard(acRefresh, &TMDL_BillFrm::acRefreshExecute);
  guard(N2Audit, &TMDL_BillFrm::N2AuditClick);
  guard(N3Audit, &TMDL_BillFrm::N3AuditClick);
  connectValidated(acSave, &QAction::triggered, this, &TMDL_BillFrm::acSaveExecute);
  // Closing goes through closeEvent, so the question about unsaved entries is asked however the
  // window is closed.
  connect(acReturn, &QAction::triggered, this, &QWidget::close);

  auto* head = new QGridLayout;
  root->addLayout(head);
  lblTitleName = new QLabel(QStringLiteral("XX单"), this);
  wwDBProvide = new QLineEdit(this);
  dxDBEdtClientName = new QLabel(this);
  DBcbxLibno = new QComboBox(this);
  DBcbxModeId = new QComboBox(this);
  DBEdtBillNo = new QLineEdit(this);
  DBEdtBillNo->setReadOnly(true);
  DBBillDateEh = new QLineEdit(this);
  // Starts locked; SwitchControls opens it for an operator who holds the right to change bill
  // dates. TypedBillDate takes this lock to mean that no date was typed.
  DBBillDateEh->setReadOnly(true);
  DBEdtRemark = new QLineEdit(this);
  DBText3 = new QLabel(this);
  DBText3->setToolTip(QStringLiteral("打印预览次数"));
  DBText4Audit = new QLabel(this);
  DBText4Audit->setToolTip(QStringLiteral("单据审核次数, 双击显示审核人和审核时间"));
  head->addWidget(lblTitleName, 0, 0, 1, 6);
  head->addWidget(new QLabel(QStringLiteral("单号："), this), 1, 0);
  head->addWidget(DBEdtBillNo, 1, 1);
  head->addWidget(new QLabel(QStringLiteral("日期："), this), 1, 2);
  head->addWidget(DBBillDateEh, 1, 3);
  // the two counters beside the date, each with its meaning on screen
  auto* counters = new QHBoxLayout;
  counters->addWidget(new QLabel(QStringLiteral("打印次数："), this));
  counters->addWidget(DBText3);
  counters->addWidget(new QLabel(QStringLiteral("审核次数："), this));
  counters->addWidget(DBText4Audit);
  head->addLayout(counters, 1, 4, 1, 2);
  // The filter is there for double clicks: eventFilter answers them on this box and on the audit
  // counter by filling in a tooltip.
  DBEdtBillNo->installEventFilter(this);
  DBText4Audit->installEventFilter(this);
  head->addWidget(new QLabel(QStringLiteral("单位："), this), 2, 0);
  head->addWidget(wwDBProvide, 2, 1);
  head->addWidget(dxDBEdtClientName, 2, 2, 1, 2);
  cbxclient_id = new QComboBox(this);
  head->addWidget(cbxclient_id, 2, 4, 1, 2);
  DBNumAddPoint = new QLineEdit(this);
  DBNumAddPoint->setVisible(false);
  connectValidated(wwDBProvide, &QLineEdit::returnPressed, this, &TMDL_BillFrm::wwDBProvideKeyPress);
  // activated fires when the operator picks an entry and not when code sets the index, so filling
  // the list does not run the change handler.
  connect(cbxclient_id, &QComboBox::activated, this, [this] { cbxclient_idChange(); });
  head->addWidget(new QLabel(QStringLiteral("仓库："), this), 3, 0);
  dxDBEdtLibName = new QLabel(this);
  auto* lib = new QHBoxLayout;
  lib->addWidget(DBcbxLibno);
  lib->addWidget(dxDBEdtLibName, 1);
  head->addLayout(lib, 3, 1);
  head->addWidget(new QLabel(QStringLiteral("方式："), this), 3, 2);
  head->addWidget(DBcbxModeId, 3, 3);
  DBDateTimeInvoice = new QLineEdit(this);
  DBDateTimeInvoice->setPlaceholderText(QStringLiteral("年/月/日"));
  lblToDate = new QLabel(QStringLiteral("发货日期："), this);
  head->addWidget(lblToDate, 3, 4);
  head->addWidget(DBDateTimeInvoice, 3, 5);
  head->addWidget(new QLabel(QStringLiteral("备注："), this), 4, 0);
  head->addWidget(DBEdtRemark, 4, 1, 1, 5);
  PaelShowMessage = new QLabel(QStringLiteral("系统提示：新增明细后，尽量保存一下再修改备注,供应商等信息。"), this);
  PaelShowMessage->hide();
  root->addWidget(PaelShowMessage);

  auto* entry = new QHBoxLayout;
  root->addLayout(entry);
  EdtISBN = new QLineEdit(this);
  EdtISBN->setToolTip(QStringLiteral("可输入ISBN，书名，书名简拼，价格，自编码进行模糊查询。自编码前面加“/”。%可以代替任意字符进行查询。"));
  EdtJP = new QLineEdit(this);
  EdtJP->setToolTip(QStringLiteral("在上次查到的书目中按书名、简拼、条码等再次筛选"));
  EdtJP->setVisible(false);
  cbxbill = new QCheckBox(QStringLiteral("光标跳动"), this);
  cbxfast = new QCheckBox(QStringLiteral("加速"), this);
  cbxMultiSel = new QCheckBox(QStringLiteral("多选"), this);
  cbxMultiSel->setToolTip(QStringLiteral("多选后，可以批量统一数量，统一折扣"));
  cbxEdtPrice = new QCheckBox(QStringLiteral("修改价格"), this);
  btnISBNFind = new QPushButton(QStringLiteral("查书&Z"), this);
  btnHistoryQry = new QPushButton(QStringLiteral("历史查询&W"), this);
  btnBookClip = new QPushButton(QStringLiteral("粘贴板"), this);
  BtnDelMemo = new QPushButton(QStringLiteral("删除明细&B"), this);
  BtnCal = new QPushButton(QStringLiteral("计算器"), this);
  edtPubDiscount = new QLineEdit(this);
  // With a validator set, QLineEdit holds back returnPressed until the text is acceptable, so
  // Enter on 120 does not reach the handler that would put it on the lines.
  edtPubDiscount->setValidator(new QDoubleValidator(0, 100, 4, edtPubDiscount));
  edtPubDiscount->setMaximumWidth(70);
  edtPublicQty = new QLineEdit(this);
  edtPublicQty->setMaximumWidth(60);
  entry->addWidget(EdtISBN);
  entry->addWidget(EdtJP);
  entry->addWidget(cbxbill);
  entry->addWidget(btnISBNFind);
  entry->addWidget(BtnCal);
  entry->addWidget(btnHistoryQry);
  entry->addWidget(btnBookClip);
  entry->addWidget(BtnDelMemo);
  entry->addWidget(new QLabel(QStringLiteral("统一折扣"), this));
  entry->addWidget(edtPubDiscount);
  entry->addWidget(new QLabel(QStringLiteral("统一数量"), this));
  entry->addWidget(edtPublicQty);
  entry->addWidget(cbxfast);
  entry->addWidget(cbxMultiSel);
  entry->addWidget(cbxEdtPrice);
  // Ticking the box stops the stock lookup for the bill in hand. Unticking does not bring it back
  // by itself; acInsertExecute and acEditExecute set the flag again.
  connect(cbxfast, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ShowStockWhileEditing = false;
  });
  connect(cbxMultiSel, &QCheckBox::toggled, this, [this] { cbxMultiSelClick(); });
  connectValidated(EdtISBN, &QLineEdit::returnPressed, this, &TMDL_BillFrm::EdtISBNKeyPress);
  connectValidated(EdtJP, &QLineEdit::returnPressed, this, &TMDL_BillFrm::EdtJPKeyDown);
  connectValidated(btnISBNFind, &QPushButton::clicked, this, &TMDL_BillFrm::btnISBNFindClick);
  connectValidated(btnHistoryQry, &QPushButton::clicked, this, &TMDL_BillFrm::btnHistoryQryClick);
  connect(btnBookClip, &QPushButton::clicked, this, [this] { btnBookClipClick(); });
  connectValidated(BtnDelMemo, &QPushButton::clicked, this, &TMDL_BillFrm::BtnDelMemoClick);
  connect(BtnCal, &QPushButton::clicked, this, &TMDL_BillFrm::BtnCalClick);
  connectValidated(edtPublicQty, &QLineEdit::returnPressed, this, &TMDL_BillFrm::edtPublicQtyKeyPress);
  connect(edtPubDiscount, &QLineEdit::returnPressed, this,
          [this] { runValidated([this] { edtPubDiscountKeyPress(); }); });
  connect(DBNumAddPoint, &QLineEdit::returnPressed, this,
          [this] { runValidated([this] { edtPubDiscountKeyPress(); }); });

  DBGridEh1 = new TBillGrid(this);
  // Must come before the selectionModel() connections below: setModel gives the view a new
  // selection model, and connections made to an earlier one would be left behind.
  DBGridEh1->setModel(doc_);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  root->addWidget(DBGridEh1, 1);
  // Key presses go to the grid itself, where eventFilter turns Enter into a move to the next cell
  // or line.
  DBGridEh1->installEventFilter(this);
  DBGridEh1->viewport()->installEventFilter(this);
  buildLineCommands();
  // a price typed into the grid is taken when its cell editor closes
  connect(DBGridEh1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            const QModelIndex cur = DBGridEh1->currentIndex();
            if (PriceToDiscount && cur.isValid() && cur.column() == priceColumn()) {
              // The mark is cleared before PriceTyped runs, so that leaving the line afterwards
              // does not put back the catalogue price over what PriceTyped has just settled.
              PriceCellClicked = false;
              runValidated([this, row = cur.row()] { PriceTyped(row); });
            }
            // Enter in a cell editor moves on as Enter in the grid does
            if (hint == QAbstractItemDelegate::SubmitModelCache && cur.isValid()) {
              // cbxbill picks the direction: unticked goes to the next editable column of the
              // line, ticked goes down the same column. On the last line the downward move does
              // nothing.
              if (!cbxbill->isChecked())
                MoveToNextColumn();
              else if (cur.row() + 1 < doc_->lineCount())
                DBGridEh1->setCurrentIndex(cur.siblingAtRow(cur.row() + 1));
            }
          });
  // The view changes the current cell before it emits pressed, so a mark set here survives the
  // clearing done in the currentChanged handler below. The second test on priceColumn() covers
  // grids without a price column, where it is -1.
  connect(DBGridEh1, &QTableView::pressed, this, [this](const QModelIndex& i) {
    if (doc_->isEditing() && i.column() == priceColumn() && priceColumn() >= 0) PriceCellClicked = true;
  });
  connectValidated(DBGridEh1, &QTableView::doubleClicked, this, &TMDL_BillFrm::DBGridEh1DblClick);
  // Runs on a change of row, not of column, since the figure depends on the line's book. While
  // browsing it is always refreshed; while editing both flags must allow it, which spares a query
  // for each line during a save or in fast entry.
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    if (doc_->state() == EditState::Browse || (StockDisplayOn && ShowStockWhileEditing)) ShowBookStock();
  });
  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& cur, const QModelIndex& prev) {
            // a price cell entered by a click and left for another line without
            // entering another column first: the catalogue price comes back
            const bool clicked = PriceCellClicked && prev.isValid() && prev.column() == priceColumn();
            // entering any cell clears the mark; a click on a price cell sets it again
            PriceCellClicked = false;
            // Example: a press on the price of row 3 and then a move to row 5 restores row 3. A
            // move to another column of row 3 just drops the mark, and the later move to row 5
            // restores nothing.
            if (clicked && cur.isValid() && cur.row() != prev.row() && doc_->isEditing())
              runValidated([this, row = prev.row()] { RestoreCatalogPrice(row); });
            ShowCurrentLine();
          });
  // The labels of the current line are plain copies, so a changed, reset or shortened document has
  // to refresh them even when the current cell stays the same.
  connect(doc_, &QAbstractItemModel::dataChanged, this, [this] { ShowCurrentLine(); });
  connect(doc_, &QAbstractItemModel::modelReset, this, [this] { ShowCurrentLine(); });
  connect(doc_, &QAbstractItemModel::rowsRemoved, this, [this] { ShowCurrentLine(); });

  auto* foot = new QHBoxLayout;
  root->addLayout(foot);
  ST_Lib = new QLabel(this);
  edtMoney_m = new QLineEdit(this);
  edtMoney_s = new QLineEdit(this);
  edtSeqCount = new QLineEdit(this);
  edtTotalQty = new QLineEdit(this);
  // the current line
  auto* line = new QHBoxLayout;
  LinePanel = line;
  root->addLayout(line);
  DBTextIsbn = new QLabel(this);
  DBTextPublish = new QLabel(this);
  DBTextAuthor = new QLabel(this);
  DBTextMoneyM = new QLabel(this);
  DBTextMoneyS = new QLabel(this);
  for (auto [caption, label] : {std::pair{"书号：", DBTextIsbn}, std::pair{"出版社：", DBTextPublish},
                                std::pair{"作者：", DBTextAuthor}, std::pair{"码洋：", DBTextMoneyM},
                                std::pair{"实洋：", DBTextMoneyS}}) {
    line->addWidget(new QLabel(QString::fromUtf8(caption), this));
    line->addWidget(label);
  }
  line->addStretch(1);
  foot->addWidget(new QLabel(QStringLiteral("库存："), this));
  foot->addWidget(ST_Lib);
  FootLayout = foot;
  // Place in the footer where AddFootSum inserts a kind's own sums: after the stock caption and
  // its figure, so 2 here, and before the four totals added next.
  FootSumsAt = foot->count();
  for (auto [caption, edit] : {std::pair{"总码洋", edtMoney_m}, std::pair{"总实洋", edtMoney_s},
                               std::pair{"品种合计", edtSeqCount}, std::pair{"总数量", edtTotalQty}}) {
    edit->setReadOnly(true);
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setBuddy(edit);
    FootCaptions.insert(edit, label);
    foot->addWidget(label);
    foot->addWidget(edit);
  }

  // editingFinished also comes when the box merely loses the focus with its text unchanged, so
  // HeaderEdited compares before it does a costly lookup.
  connect(wwDBProvide, &QLineEdit::editingFinished, this, &TMDL_BillFrm::HeaderEdited);
  connect(DBEdtRemark, &QLineEdit::editingFinished, this, &TMDL_BillFrm::HeaderEdited);
  connect(DBBillDateEh, &QLineEdit::editingFinished, this, &TMDL_BillFrm::HeaderEdited);
  // currentTextChanged fires for changes made by code as well; HeaderEdited ignores those through
  // showingHeader_. The activated connection further down is for the operator's own choice.
  connect(DBcbxLibno, &QComboBox::currentTextChanged, this, &TMDL_BillFrm::HeaderEdited);
  connect(DBcbxLibno, &QComboBox::currentTextChanged, this, &TMDL_BillFrm::ShowLibName);
  connect(DBDateTimeInvoice, &QLineEdit::editingFinished, this, &TMDL_BillFrm::HeaderEdited);
  connect(DBcbxLibno, &QComboBox::activated, this, [this] { DBcbxLibnoChange(); });
  connect(DBcbxModeId, &QComboBox::currentTextChanged, this, &TMDL_BillFrm::HeaderEdited);
  SwitchControls(false);
}

void TMDL_BillFrm::showEvent(QShowEvent* e) {
  TRootFrm::showEvent(e);
}

// Reads the settings anew whenever the form is shown, fills the two lists and brings the boxes in
// line with the document. Settings changed while the window stays open take effect here, not at
// once.
void TMDL_BillFrm::FormShow() {
  TRootFrm::FormShow();
  StationBillCode = zandor::settings::settingText(zandor::settings::BillNo);
  ctx_.stationBillCode = StationBillCode;
  HistoryByIsbn = zandor::settings::settingOn(zandor::settings::IsbnDisc);
  // title order is switched on here, never off; the narrowing box follows the file
  if (zandor::settings::settingOn(zandor::settings::AddBill)) AppState().AddBillFlag = true;
  AppState().UseJPFlag = zandor::settings::settingOn(zandor::settings::UseJp);
  // a warehouse that is not a number falls back to warehouse 1
  bool ok = false;
  DefaultBillLibNo = zandor::settings::settingText(zandor::settings::RetailLib).trimmed().toInt(&ok);
  // Zero and negative numbers are turned down too: "0", "-3" and an empty setting all give
  // warehouse 1.
  if (!ok || DefaultBillLibNo <= 0) DefaultBillLibNo = 1;
  PriceToDiscount = zandor::settings::settingOn(zandor::settings::EdtPrice);
  NoStockAlarm = zandor::settings::settingOn(zandor::settings::LibNoAlarm);
  RefuseBeyondStock = zandor::settings::settingOn(zandor::settings::LibDisEnb);
  UseSellDiscount = zandor::settings::settingOn(zandor::settings::UseSellDis);
  // Both conditions are needed: for a kind other than 11 the setting has no effect.
  OpeningStockQty = BillKind == 11 && zandor::settings::settingOn(zandor::settings::FstLib);
  // The setting switched on stops the five-minute save, since TimerSaveTimer returns at once while
  // NoAutoSave is set.
  NoAutoSave = zandor::settings::settingOn(zandor::settings::BillAutoSave);
  StockDisplayOn = true;
  // Set before cbxfast is restored below: ticking that box fires its toggled handler, which
  // switches the display off again. In the other order the fast mode remembered from last time
  // would be lost.
  ShowStockWhileEditing = true;
  Saving = false;
  cbxbill->setChecked(zandor::settings::settingOn(zandor::settings::BillSet));
  cbxfast->setChecked(zandor::settings::settingOn(zandor::settings::BillFast));
  cbxEdtPrice->setChecked(zandor::settings::settingOn(zandor::settings::BillEdtPrice));
  AppState().CurBillLibNo = 1;

  // Filling the lists changes the current text of both boxes, and HeaderEdited would write that
  // into an open bill as its warehouse and mode. The flag has to be down again before ShowHeader,
  // which returns at once while it is set.
  showingHeader_ = true;
  BindLookup(DBcbxLibno, DM().qryLib(), QStringLiteral("lib_no"));
  BindLookup(DBcbxModeId, DM().DictList(Kind().modeDictName, DictOrder::ById, QStringLiteral("POS零售")),
             QStringLiteral("key_word"));
  showingHeader_ = false;
  ShowHeader();
  SwitchControls(doc_->isEditing());
}

// Finds the neighbour of the bill shown, in the direction given by op, and leaves its number in
// CurBillNo for OpenBill. The date argument counts just when the header has no valid ORDER_DATE,
// as in a window that shows no bill yet; the search then starts at midnight of that day.
void TMDL_BillFrm::LocateBill(const QString& date, const QString& op) {
  QDateTime at = doc_->header().value(QStringLiteral("ORDER_DATE")).toDateTime();
  if (!at.isValid()) at = QDateTime(QDate::fromString(date, QStringLiteral("yyyy/MM/dd")), QTime(0, 0));
  CurBillNo = loader().locate(op, at, doc_->header().str(QStringLiteral("ORDER_NO")), metaObject()->className());
}

// Reads the bill named by CurBillNo into the document and shows it. The wait cursor is restored
// before the result is tested, so a failed read does not leave it on.
void TMDL_BillFrm::OpenBill() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = loader().open(CurBillNo);
  QApplication::restoreOverrideCursor();
  if (!ok) Abort();
  ShowHeader();
  ShowTotals();
}

// Shows the stock of the current line's book, from the figures the entry lookup already read when
// they still fit, else by a query of its own.
void TMDL_BillFrm::ShowBookStock() {
  zandor::TimedStage stage("stock shown");
  const QModelIndex cur = DBGridEh1->currentIndex();
  const int row = cur.isValid() ? cur.row() : -1;
  if (row < 0 || row >= doc_->lineCount()) {
    ST_Lib->clear();  // no line: no figure of a line shown before
    return;
  }
  bool ok = false;
  const long long bookId = doc_->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong(&ok);
  // A line whose BOOK_ID is not a number has no stock to look up; clearing the label keeps the
  // previous line's figure from standing beside it.
  if (!ok) {
    ST_Lib->clear();
    return;
  }
  const int lib = stockShownLibNo();
  // a book just added by the entry box: its lookup read the figures already
  if (stockFromFacts_ && selectedFacts_ && selectedFacts_->book.toLongLong(QStringLiteral("BOOK_ID")) == bookId &&
      selectedFacts_->stockLibNo == lib && selectedFacts_->storeNo == ctx_.storeNo) {
    // Reached when book, warehouse and shop all agree with the facts. Figures read for warehouse 1
    // are passed over once the header says 2, and the query below is used instead.
    const QVariantMap& f = selectedFacts_->stock;
    ST_Lib->setText(zandor::documents::stockShownText(f.value(QStringLiteral("stock_lib")),
                                                      f.value(QStringLiteral("stock_countlib")),
                                                      f.value(QStringLiteral("stock_libs"))));
    return;
  }
  QVariantList params;
  // stockShownSql fills params in the order in which its placeholders occur, so pass the list on
  // as it is and put nothing in front of it.
  const QString cols = zandor::documents::stockShownSql(QStringLiteral("?"), bookId, lib, ctx_.storeNo, params);
  TbtAdoQuery q;
  // A failure is written into the label instead of a dialog, because this runs while the operator
  // walks through the lines and a dialog would stop each step.
  if (!q.OpenSQL(QStringLiteral("select ") + cols, params) || q.eof()) {
    ST_Lib->setText(QStringLiteral("请检查网络!"));
    return;
  }
  ST_Lib->setText(zandor::documents::stockShownText(q.value(QStringLiteral("stock_lib")),
                                                    q.value(QStringLiteral("stock_countlib")),
                                                    q.value(QStringLiteral("stock_libs"))));
}

// The warehouse of the bill's header, or the program's current one when the header holds no
// number. The same number decides whether figures already read may be shown again.
int TMDL_BillFrm::stockShownLibNo() const {
  bool libOk = false;
  const int lib = doc_->header().value(QStringLiteral("LIB_NO")).toInt(&libOk);
  return libOk ? lib : AppState().CurLibNo.toInt();
}

// Copies the document's header into the boxes. The flag does two jobs: it stops a second run from
// inside this one, and it makes HeaderEdited ignore the signals that the combo boxes send while
// being filled.
void TMDL_BillFrm::ShowHeader() {
  if (showingHeader_) return;
  showingHeader_ = true;
  const BillRecord& h = doc_->header();
  DBEdtBillNo->setText(h.str(QStringLiteral("ORDER_NO")));
  DBBillDateEh->setText(h.value(QStringLiteral("ORDER_DATE")).toDateTime().toString(QStringLiteral("yyyy/MM/dd")));
  wwDBProvide->setText(h.str(QStringLiteral("CLIENT_ID")));
  DBEdtRemark->setText(h.str(QStringLiteral("REMARK")));
  // the boxes show the bill's value even when their list lacks it
  for (auto [box, field] : {std::pair{DBcbxLibno, "LIB_NO"}, std::pair{DBcbxModeId, "MODE_ID"}}) {
    const QString v = h.str(QString::fromLatin1(field));
    if (!v.isEmpty() && box->findText(v) < 0) box->addItem(v);
    box->setCurrentIndex(v.isEmpty() ? -1 : box->findText(v));
  }
  // Not every header carries TO_DATE; without the field the box is disabled and emptied. A null
  // date formats as an empty text, so nothing special is needed for it.
  const bool hasToDate = h.has(QStringLiteral("TO_DATE"));
  DBDateTimeInvoice->setEnabled(hasToDate);
  DBDateTimeInvoice->setText(
      hasToDate ? h.value(QStringLiteral("TO_DATE")).toDateTime().toString(QStringLiteral("yyyy/MM/dd")) : QString());
  ShowLibName();
  DBText3->setText(h.str(QStringLiteral("PRINT_NUM")));
  DBText4Audit->setText(h.str(QStringLiteral("FAUDIT_FLAG")));
  QString partyName;
  // A table name cannot be bound as a parameter, so PartyTable from the kind is joined into the
  // statement, while the party code is bound. A code that is not found leaves the name label
  // empty.
  if (!PartyTable.isEmpty() && !h.str(QStringLiteral("CLIENT_ID")).isEmpty()) {
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select name from ") + PartyTable + QStringLiteral(" where client_no = ?"),
                  QVariantList{h.str(QStringLiteral("CLIENT_ID")).trimmed()}) &&
        !q.eof())
      partyName = q.str(QStringLiteral("name"));
  }
  dxDBEdtClientName->setText(partyName);
  showingHeader_ = false;
}

// Carries the typed header boxes into the document. It does nothing while ShowHeader is filling
// them or when no bill is being edited, so browsing cannot change a header.
void TMDL_BillFrm::HeaderEdited() {
  if (showingHeader_ || !doc_->isEditing()) return;
  // A party typed in other letters ("c1") is taken as its record spells it:
  // the checks and the account rules match codes exactly.
  QString party = wwDBProvide->text().trimmed();
  // (looked up only when the box was changed, not on every header edit)
  if (!party.isEmpty() && party != doc_->header().str(QStringLiteral("CLIENT_ID")).trimmed() &&
      !PartyTable.isEmpty() && Kind().hasPartyTable()) {
    // The record's own spelling replaces the typed one in the box and, below, in the header. A
    // code that is not found is kept as typed. setText sends no editingFinished, so this does not
    // call the method again.
    const QString code = DM().RecordCode(PartyTable, QStringLiteral("client_no"), party);
    if (!code.isEmpty() && code != party) {
      party = code;
      wwDBProvide->setText(code);
    }
  }
  // every box is read before the first value is set: setting one shows the
  // header again, which would put the boxes not yet read back to the old values
  const QString remark = DBEdtRemark->text();
  bool ok = false;
  const int lib = DBcbxLibno->currentText().toInt(&ok);
  const QString mode = DBcbxModeId->currentText();
  doc_->setHeaderValue(QStringLiteral("CLIENT_ID"), party);
  doc_->setHeaderValue(QStringLiteral("REMARK"), remark);
  // Text that is no number leaves the stored warehouse as it is, and an empty mode box likewise
  // keeps the stored mode.
  if (ok) doc_->setHeaderValue(QStringLiteral("LIB_NO"), lib);
  if (!mode.isEmpty()) doc_->setHeaderValue(QStringLiteral("MODE_ID"), mode);
  // a typed bill date keeps the time of day the bill was started at
  const QDate typed = TypedBillDate();
  // Example: a bill started on 2024/03/05 at 14:20 and redated to 2024/3/6 is stored as 2024/03/06
  // 14:20. When the typed day equals the stored one nothing is set.
  const QDateTime at = doc_->header().value(QStringLiteral("ORDER_DATE")).toDateTime();
  if (typed.isValid() && typed != at.date())
    doc_->setHeaderValue(QStringLiteral("ORDER_DATE"), QDateTime(typed, at.isValid() ? at.time() : QTime(0, 0)));
  if (doc_->header().has(QStringLiteral("TO_DATE"))) {
    const QString t = DBDateTimeInvoice->text().trimmed();
    const QDate d = typedDate(t);
    // Three outcomes: an empty box clears the date, a readable new day is stored at midnight, and
    // unreadable text changes nothing here. acSaveExecute refuses that last case, so it cannot
    // slip past unnoticed.
    if (t.isEmpty())
      doc_->setHeaderValue(QStringLiteral("TO_DATE"), QVariant());
    else if (d.isValid() && d != doc_->header().value(QStringLiteral("TO_DATE")).toDate())
      doc_->setHeaderValue(QStringLiteral("TO_DATE"), QDateTime(d, QTime(0, 0)));
  }
}

// The date in the bill-date box, invalid when the box is locked. HeaderEdited therefore leaves
// ORDER_DATE alone for an operator without the right, and acSaveExecute has to test for the lock
// before it calls an invalid date a typing error.
QDate TMDL_BillFrm::TypedBillDate() const {
  if (DBBillDateEh->isReadOnly()) return {};
  return typedDate(DBBillDateEh->text().trimmed());
}

// Fills the footer from the document's totals. For kinds with a fee the net box shows the fee sum
// instead; PrintTemplate later reads its amount from that same box.
void TMDL_BillFrm::ShowTotals() {
  zandor::TimedStage stage("totals");
  const BillTotals t = doc_->totals();
  // a box is laid out again on every text set; most changes to a line leave
  // some totals as they were
  auto show = [](QLineEdit* box, const QString& text) {
    if (box->text() == text) return;
    box->setText(text);
    // a squeezed box scrolls to its end: 6000.00 would read as 000.00, so the
    // box grows to hold its figure whole and the footer row grows with it
    const int whole = box->fontMetrics().horizontalAdvance(text + QStringLiteral("00")) +
                      2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The width only grows: after a large total the box stays wide, so the footer does not jump
    // back and forth while lines are entered.
    if (box->minimumWidth() < whole) box->setMinimumWidth(whole);
    box->setCursorPosition(0);
  };
  show(edtMoney_m, t.listSum.toString(2));
  show(edtMoney_s, (Kind().hasFee ? t.feeSum : t.netSum).toString(2));
  show(edtSeqCount, QString::number(t.lineCount));
  show(edtTotalQty, QString::number(t.qty));
  // The sums a kind added through AddFootSum; each has its own field and number of decimals.
  for (const FootSum& f : FootSums) show(f.box, doc_->fieldSum(f.field).toString(f.decimals));
}

// Adds a read-only sum of one line field to the footer, ahead of the standard totals. The first
// call inserts its caption at 2 and its box at 3, and the next one starts at 4, so the sums stand
// in the order of the calls. Needs the footer from buildUi; the window owns the box returned.
QLineEdit* TMDL_BillFrm::AddFootSum(const QString& caption, const QString& field, int decimals) {
  auto* box = new QLineEdit(this);
  box->setReadOnly(true);
  auto* label = new QLabel(caption, this);
  label->setBuddy(box);
  FootLayout->insertWidget(FootSumsAt++, label);
  FootLayout->insertWidget(FootSumsAt++, box);
  FootCaptions.insert(box, label);
  FootSums.append({box, field, decimals});
  // Registered before ShowTotals runs, because ShowTotals asks the document for the sum of this
  // field straight away.
  doc_->addSumField(field);
  ShowTotals();
  return box;
}

// A box that has no caption on record is ignored.
void TMDL_BillFrm::SetFootCaption(QLineEdit* box, const QString& caption) {
  if (QLabel* label = FootCaptions.value(box)) label->setText(caption);
}

// Sets what may be used while browsing and while editing. The argument covers the controls, but
// the multi-select step at the end asks doc_ for its state, so change the document first and call
// this after.
void TMDL_BillFrm::SwitchControls(bool editing) {
  for (QAction* a : {acInsert, acEdit, acReturn, acPrint, acRefresh, acPrior, acNext, N2Audit})
    a->setEnabled(!editing);
  acSave->setEnabled(editing);
  asCancelDS->setEnabled(editing);
  BtnDelMemo->setEnabled(editing);
  edtPubDiscount->setEnabled(editing);
  edtPublicQty->setEnabled(editing);
  DBDateTimeInvoice->setReadOnly(!editing);
  // the finder and the batch audit wait for their windows
  acSearch->setEnabled(!editing && zandor::isFormRegistered(QStringLiteral("TF_PubFindBill")));
  N3Audit->setEnabled(zandor::isFormRegistered(QStringLiteral("TF_PubAuditBill")));
  wwDBProvide->setReadOnly(!editing);
  DBEdtRemark->setReadOnly(!editing);
  // the date only with its own right; without it the server's date stays
  DBBillDateEh->setReadOnly(!editing || !HasRight(QStringLiteral("ALLOWEDIT_ORDERDATE")));
  EdtISBN->setReadOnly(!editing);
  EdtJP->setReadOnly(!editing);
  DBcbxModeId->setEnabled(editing);
  // a fixed warehouse stays fixed
  DBcbxLibno->setEnabled(editing && (ctx_.libNoFree || Kind().hasLibPair));
  // The tick that lets a typed price stand can be changed by operator 01 alone; for the others the
  // saved state of the box still applies.
  cbxEdtPrice->setEnabled(AppState().OperatorID == QStringLiteral("01"));
  // Called last to renew the grid's edit triggers, which depend on editing as well as on the tick;
  // without it the cells would stay locked after an edit begins.
  cbxMultiSelClick();
}

// The price of the line's book in the catalogue. Nothing is returned when there is no such line,
// no numeric book id or no row, which callers must keep apart from a real price of 0.
std::optional<Decimal> TMDL_BillFrm::CatalogPrice(int row) const {
  if (row < 0 || row >= doc_->lineCount()) return std::nullopt;
  bool ok = false;
  const long long bookId = doc_->lineValue(row, QStringLiteral("BOOK_ID")).toLongLong(&ok);
  if (!ok) return std::nullopt;
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select price from bas_bookinfo where book_id = ?"), QVariantList{bookId}) || q.eof())
    return std::nullopt;
  return q.dec(QStringLiteral("price"));
}

// Settles a price typed into the grid when typed prices are meant as discounts. It does nothing
// when that setting is off or cbxEdtPrice is ticked; in the latter case the typed price stands.
void TMDL_BillFrm::PriceTyped(int row) {
  if (!PriceToDiscount || cbxEdtPrice->isChecked() || !doc_->isEditing()) return;
  const std::optional<Decimal> found = CatalogPrice(row);
  if (!found) return;
  const Decimal catalog = *found;
  const Decimal typed = Decimal::fromVariant(doc_->lineValue(row, QStringLiteral("PRICE")));
  if (typed == catalog) return;
  // A catalogue price of 0 gives nothing to relate the typed price to, so applyTypedPrice is not
  // asked. That case and a refusal both end at the line that puts the catalogue price back.
  if (!catalog.isZero() && doc_->applyTypedPrice(row, typed, catalog)) return;
  // a typed price never stays
  doc_->setLineValue(row, QStringLiteral("PRICE"), catalog.toString());
}

// Selecting several lines and editing cells exclude each other: with all edit triggers on, the
// clicks that pick lines would open editors. Without the tick, cells can be edited just while the
// bill is.
void TMDL_BillFrm::cbxMultiSelClick() {
  const bool multi = cbxMultiSel->isChecked();
  DBGridEh1->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  DBGridEh1->setEditTriggers(doc_->isEditing() && !multi ? QAbstractItemView::AllEditTriggers
                                                          : QAbstractItemView::NoEditTriggers);
}

void TMDL_BillFrm::acPriorExecute() {
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<"));
  OpenBill();
}

void TMDL_BillFrm::acNextExecute() {
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral(">"));
  OpenBill();
}

void TMDL_BillFrm::acRefreshExecute() { OpenBill(); }

void TMDL_BillFrm::acSearchExecute() {
  if (CheckRight(QStringLiteral("BILL_LIST"))) zandor::ShowOrCreateForm(QStringLiteral("TF_PubFindBill"), parentWidget());
}

void TMDL_BillFrm::acInsertExecute() {
  if (doc_->isEditing()) return;
  ShowStockWhileEditing = true;
  // Emptied so that a discount or quantity typed for the previous bill is not applied to this one
  // by mistake.
  edtPubDiscount->clear();
  edtPublicQty->clear();
  NewBill();
  SwitchControls(true);
}

// Starts an empty bill in the document at the default warehouse. As in OpenBill, the wait cursor
// is restored before a failure is acted on.
void TMDL_BillFrm::NewBill() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = loader().startNew(DefaultBillLibNo);
  QApplication::restoreOverrideCursor();
  if (!ok) Abort();
}

// Takes a saved bill from browsing into editing. Each check comes before beginModify, so a refusal
// or a failed read leaves the document and the controls as they were.
void TMDL_BillFrm::acEditExecute() {
  if (doc_->isEditing() || doc_->header().str(QStringLiteral("ORDER_NO")).isEmpty()) return;
  const QString refusal = saver().editRefusal();
  if (!refusal.isEmpty()) {
    ShowWarning(refusal);
    return;
  }
  const int maxSeq = loader().maxSeqNo(doc_->header().str(QStringLiteral("ORDER_NO")).trimmed());
  // A negative number means the highest line number could not be read; without it beginModify has
  // no starting point for added lines.
  if (maxSeq < 0) return;
  doc_->beginModify(maxSeq);
  // Taken from the tick each time, because unticking cbxfast does not switch the display back on
  // by itself.
  ShowStockWhileEditing = !cbxfast->isChecked();
  SwitchControls(true);
  PaelShowMessage->hide();
}

// Saves the bill and shows it again as read from the database. True means it was committed;
// FormCloseQuery lets the window close on that answer and TimerSaveTimer reports it. On every
// false return the document is still being edited and its entries are kept.
bool TMDL_BillFrm::acSaveExecute() {
  if (!doc_->isEditing()) return false;
  // A locked box was not typed into, and TypedBillDate gives an invalid date for it, so the lock
  // is tested first; otherwise operators without the date right could not save.
  if (!DBBillDateEh->isReadOnly() && !TypedBillDate().isValid()) {
    // never save a date other than the one the operator sees
    ShowWarning(QStringLiteral("日期格式不对，请按“年/月/日”输入！"));
    DBBillDateEh->setFocus();
    return false;
  }
  // a date the box cannot read is never dropped in silence for the one stored before
  if (doc_->header().has(QStringLiteral("TO_DATE")) && !DBDateTimeInvoice->isReadOnly() &&
      !DBDateTimeInvoice->text().trimmed().isEmpty() && !typedDate(DBDateTimeInvoice->text().trimmed()).isValid()) {
    ShowWarning(QStringLiteral("日期格式不对，请按“年/月/日”输入！"));
    DBDateTimeInvoice->setFocus();
    return false;
  }
  // Called directly because Ctrl+S does not move the focus: the box being typed in has not sent
  // editingFinished, and its text would not be in the document yet.
  HeaderEdited();
  DBGridEh1->commitOpenEditor();
  // While the saver works, StockDisplayOn is off, so a change of the current row does not start a
  // stock query. Both flags are put back before the result is looked at, which covers the failing
  // path too.
  Saving = true;
  StockDisplayOn = false;
  // Kept in a variable because the number of the saved bill is asked from this same saver after
  // the save.
  BillSaver s = saver();
  const bool ok = s.save();
  Saving = false;
  StockDisplayOn = true;
  if (!ok) {
    // entries stay; the party box gets the focus when it was the reason
    if (!PartyTable.isEmpty() && wwDBProvide->text().trimmed().isEmpty()) wwDBProvide->setFocus();
    return false;
  }
  // Committed: the entries are a saved bill now and are never offered for
  // another insert, even when reading the bill back fails (a refresh shows it).
  CurBillNo = s.savedBillNo();
  doc_->clear();
  SwitchControls(false);
  EdtISBN->clear();
  PaelShowMessage->hide();
  OpenBill();
  // the saved lines moved the stock: the figure under the grid is read again
  if (!DBGridEh1->currentIndex().isValid() && doc_->lineCount() > 0) DBGridEh1->setCurrentIndex(doc_->index(0, 0));
  ShowBookStock();
  return true;
}

// Drops the entries after a question and reads the bill named by CurBillNo again. The document has
// to leave editing before SwitchControls and OpenBill run.
void TMDL_BillFrm::asCancelDSExecute() {
  if (!doc_->isEditing()) return;
  if (!AskYesNo(QStringLiteral("取消操作将丢失现有录入的数据，是否取消?"), QStringLiteral("确认取消"))) return;
  EdtISBN->clear();
  doc_->cancel();
  SwitchControls(false);
  PaelShowMessage->hide();
  OpenBill();
}

// Removes the current line after a question. The last remaining line cannot be removed, so
// deleting never leaves a bill without lines.
void TMDL_BillFrm::BtnDelMemoClick() {
  if (!doc_->isEditing() || doc_->lineCount() == 0) return;
  if (!AskYesNo(QStringLiteral("真的要删除这条书目信息吗"), QStringLiteral("确认"))) return;
  if (doc_->lineCount() == 1) {
    ShowWarning(QStringLiteral("必须保留一条记录!"));
    return;
  }
  // Without a current cell row() is -1, and the first line is taken.
  const int row = std::max(0, DBGridEh1->currentIndex().row());
  doc_->removeLine(row);
  // The cursor stays at the same row or steps back at the end: removing row 4 of rows 0 to 4
  // leaves four lines, and min(4, 3) selects row 3.
  DBGridEh1->setCurrentIndex(doc_->index(std::min(row, doc_->lineCount() - 1), 0));
  DBGridEh1->setFocus();
}

// A bill being edited cannot be audited. After a successful audit the bill is read again so that
// the audit counter in the header is current.
void TMDL_BillFrm::N2AuditClick() {
  if (doc_->state() != EditState::Browse) return;
  if (saver().audit()) OpenBill();
}

void TMDL_BillFrm::N3AuditClick() { zandor::ShowOrCreateForm(QStringLiteral("TF_PubAuditBill"), parentWidget()); }

// Saves a new bill on the timer. Changes to a bill that was saved before are not in state Insert
// and wait for the operator. After such a save the window is browsing the saved bill, as after a
// save by hand.
void TMDL_BillFrm::TimerSaveTimer() {
  if (NoAutoSave || doc_->state() != EditState::Insert || doc_->lineCount() == 0) return;
  // never behind a dialog or under an open cell editor
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
  // acSaveExecute commits the open editor, which would store a half-typed value; the next tick
  // tries again.
  if (DBGridEh1->isEditingCell()) return;
  if (acSaveExecute())
    ShowStatusLine(this, QStringLiteral("已自动保存%1：%2（%3）")
                             .arg(windowTitle().remove(QStringLiteral("[*]")).trimmed(), CurBillNo,
                                  QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}

// Says whether the window may close. With nothing being edited no question is asked.
bool TMDL_BillFrm::FormCloseQuery() {
  if (!doc_->isEditing()) return true;
  switch (AskYesNoCancel(QStringLiteral("是否保存数据？"), QStringLiteral("请选择"))) {
    case 0:
      // A save that fails answers false, so the window stays open with its entries instead of
      // losing them.
      return acSaveExecute();
    case 1:
      doc_->cancel();
      return true;
    default:
      return false;
  }
}

void TMDL_BillFrm::closeEvent(QCloseEvent* e) {
  // Starts as false so that the window stays open if the check ends without giving an answer.
  bool mayClose = false;
  runValidated([&] { mayClose = FormCloseQuery(); });
  if (!mayClose) {
    e->ignore();
    return;
  }
  // The three ticks are remembered once it is certain that the window closes; FormShow reads them
  // back.
  zandor::settings::setSettingOn(zandor::settings::BillSet, cbxbill->isChecked());
  zandor::settings::setSettingOn(zandor::settings::BillFast, cbxfast->isChecked());
  zandor::settings::setSettingOn(zandor::settings::BillEdtPrice, cbxEdtPrice->isChecked());
  TRootFrm::closeEvent(e);
}

// Enter in the party, entry and narrowing boxes does their own work (which
// also decides where the cursor goes) instead of moving to the next control.
bool TMDL_BillFrm::eventFilter(QObject* watched, QEvent* event) {
  if (zandor::isEditorEnter(DBGridEh1, watched, event)) return true;
  if (event->type() == QEvent::KeyPress && (watched == wwDBProvide || watched == EdtISBN || watched == EdtJP)) {
    // Returning false lets the key reach the box, which then emits returnPressed and starts its
    // handler. The keypad modifier is masked out because Enter on the number pad carries it; with
    // Ctrl, Shift or Alt the key is not handled here.
    const auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
      return false;
  }
  if (event->type() == QEvent::KeyPress && watched == DBGridEh1) {
    const auto* k = static_cast<QKeyEvent*>(event);
    const QModelIndex cur = DBGridEh1->currentIndex();
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && cur.isValid()) {
      if (!cbxbill->isChecked())
        MoveToNextColumn();
      else if (cur.row() + 1 < doc_->lineCount())
        DBGridEh1->setCurrentIndex(cur.siblingAtRow(cur.row() + 1));
      // The key is used up, so the grid does not also act on Enter by its own rules.
      return true;
    }
  }
  // The tooltip is filled at the double click, so it tells of the bill shown at that moment.
  if (event->type() == QEvent::MouseButtonDblClick && watched == DBEdtBillNo)
    DBEdtBillNo->setToolTip(doc_->header().str(QStringLiteral("STORE_NO1")));
  if (event->type() == QEvent::MouseButtonDblClick && watched == DBText4Audit)
    DBText4Audit->setToolTip(doc_->header().str(QStringLiteral("FAUDIT_NAME")) + QStringLiteral(":") +
                             doc_->header().value(QStringLiteral("FAUDIT_TIME")).toDateTime().toString(
                                 QStringLiteral("yyyy/MM/dd hh:mm:ss")));
  return TRootFrm::eventFilter(watched, event);
}

// Prints the bill through a template. The amount handed over is the text of the net box, so it is
// the fee sum or the net sum as the kind shows it, at two decimals. After a real print the bill is
// read again to show what is now stored; a cancelled or failed one leaves the window as it is.
zandor::platform::PrintResult TMDL_BillFrm::PrintTemplate(const QString& templateName, const BillReportOptions& options) {
  const auto result = PrintBillTemplate(*doc_, Decimal::fromString(edtMoney_s->text()), templateName, this, options);
  if (result == zandor::platform::PrintResult::Printed) OpenBill();
  return result;
}

namespace {
// A slip of the bill shown; nothing to print without a saved bill.
bool printShownBill(const BillDocument& doc, bool (*slip)(const SlipData&)) {
  // While a bill is being edited the document may hold entries that are not in the database, so no
  // slip is made from it.
  if (doc.header().str(QStringLiteral("ORDER_NO")).trimmed().isEmpty() || doc.isEditing()) return false;
  return slip(slipDataFor(doc));
}
}  // namespace

// These wrappers differ just in the slip they pass, so the test in printShownBill holds for all of
// them. The qualified name is needed: inside the member, the plain one would find the member
// itself.
bool TMDL_BillFrm::PrintSlipPort() { return printShownBill(*doc_, &zandor::documents::PrintSlipPort); }
bool TMDL_BillFrm::PrintSlipPort33() { return printShownBill(*doc_, &zandor::documents::PrintSlipPort33); }
bool TMDL_BillFrm::PrintSlipPortNoDisc() { return printShownBill(*doc_, &zandor::documents::PrintSlipPortNoDisc); }
bool TMDL_BillFrm::PrintSlipPortNoDisc33() { return printShownBill(*doc_, &zandor::documents::PrintSlipPortNoDisc33); }
bool TMDL_BillFrm::PrintSlipDriver() { return printShownBill(*doc_, &zandor::documents::PrintSlipDriver); }
bool TMDL_BillFrm::PrintSlipDriverNoDisc() { return printShownBill(*doc_, &zandor::documents::PrintSlipDriverNoDisc); }
bool TMDL_BillFrm::PrintA4ListPort() { return printShownBill(*doc_, &zandor::documents::PrintA4ListPort); }

// Counts a print in the given table and raises the figure on screen without reading the bill
// again: "3" becomes 4, and an empty label becomes 1. When the update fails the label stays.
void TMDL_BillFrm::IncPrintCount(const QString& table) {
  if (zandor::documents::IncPrintCount(table, DBEdtBillNo->text()))
    DBText3->setText(QString::number(DBText3->text().toInt() + 1));
}

// Lets the operator pick the party from a list, starting from the text in the box. True means a
// party was taken; a cancelled list or an empty code changes nothing.
bool TMDL_BillFrm::wwDBProvideCustomDlg() {
  if (!doc_->isEditing()) return false;
  if (Kind().party == PartyKind::None) return false;
  const auto pick = zandor::PickParty(Kind().party, wwDBProvide->text().trimmed(), this);
  if (!pick || pick->code.isEmpty()) return false;
  wwDBProvide->setText(pick->code);
  // Set directly, because putting the code into the box from here sends no editingFinished and
  // HeaderEdited would not run.
  doc_->setHeaderValue(QStringLiteral("CLIENT_ID"), pick->code);
  dxDBEdtClientName->setText(pick->name);
  return true;
}

void TMDL_BillFrm::wwDBProvideKeyPress() {
  // Enter in an empty box opens the list and ends there, without passing on to the ISBN box.
  if (wwDBProvide->text().trimmed().isEmpty()) {
    wwDBProvideCustomDlg();
    return;
  }
  // member codes are taken as typed; the other parties must be found first
  if (wwDBProvideKeyDown() || PartyTable.isEmpty()) EdtISBN->setFocus();
}

// Searched on each call, as the columns are set by SetLineFields and differ between kinds. Gives
// -1 when the grid has no price column, so callers must allow for that.
int TMDL_BillFrm::priceColumn() const {
  for (int c = 0; c < doc_->columns().size(); ++c)
    if (doc_->columns()[c].field.compare(QStringLiteral("PRICE"), Qt::CaseInsensitive) == 0) return c;
  return -1;
}

// Puts the catalogue price back on a line whose price cell was clicked and then left for another
// line. Unlike PriceTyped it does not try to turn the price into a discount. When the catalogue
// price cannot be read, the line keeps what it has.
void TMDL_BillFrm::RestoreCatalogPrice(int row) {
  if (!doc_->isEditing()) return;
  const std::optional<Decimal> catalog = CatalogPrice(row);
  if (catalog && Decimal::fromVariant(doc_->lineValue(row, QStringLiteral("PRICE"))) != *catalog)
    doc_->setLineValue(row, QStringLiteral("PRICE"), catalog->toString());
}

// Goes to the next cell of the line that is visible and may be edited, passing over the others.
// With editable columns 2 and 5, Enter in 2 lands in 5, and Enter in 5 stays.
void TMDL_BillFrm::MoveToNextColumn() {
  const QModelIndex cur = DBGridEh1->currentIndex();
  if (!cur.isValid()) return;
  for (int c = cur.column() + 1; c < doc_->columnCount(); ++c) {
    const QModelIndex i = cur.siblingAtColumn(c);
    if (!DBGridEh1->isColumnHidden(c) && (doc_->flags(i) & Qt::ItemIsEditable)) {
      DBGridEh1->setCurrentIndex(i);
      return;
    }
  }
  // at the row's end nothing more happens
}

// Fills the labels for the current line and empties them when there is none, so that figures of a
// removed line do not stay on screen.
void TMDL_BillFrm::ShowCurrentLine() {
  zandor::TimedStage stage("current line");
  const QModelIndex cur = DBGridEh1->currentIndex();
  const int row = cur.isValid() ? cur.row() : -1;
  const bool have = row >= 0 && row < doc_->lineCount();
  auto text = [&](const char* field) {
    return have ? doc_->lineValue(row, QString::fromLatin1(field)).toString() : QString();
  };
  DBTextIsbn->setText(text("ISBN"));
  DBTextPublish->setText(text("PUBLISH"));
  DBTextAuthor->setText(text("AUTHOR"));
  DBTextMoneyM->setText(have ? doc_->lineListAmount(doc_->line(row)).toString(2) : QString());
  DBTextMoneyS->setText(have ? doc_->lineNetAmount(doc_->line(row)).toString(2) : QString());
}

// Called by ShowHeader as well as on a change of the box, since a box set to the text it already
// has sends no signal. A warehouse that is no number or is not found shows an empty name.
void TMDL_BillFrm::ShowLibName() {
  bool ok = false;
  const int lib = DBcbxLibno->currentText().toInt(&ok);
  QString name;
  TbtAdoQuery q;
  if (ok && q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), QVariantList{lib}) && !q.eof())
    name = q.str(QStringLiteral("lib_name"));
  dxDBEdtLibName->setText(name);
}

// Each later test overwrites the message of an earlier one, so one warning appears, for the last
// thing missing: without both a date and a party the operator is told about the party.
bool TMDL_BillFrm::CheckBillHead() {
  const BillRecord& h = doc_->header();
  QString failed;
  if (h.str(QStringLiteral("ORDER_NO")).trimmed().isEmpty()) failed = QStringLiteral("单据号为空，不能存盘！");
  if (h.isNull(QStringLiteral("ORDER_DATE"))) failed = QStringLiteral("开单日期为空，不能存盘！");
  if (!PartyTable.isEmpty() && h.str(QStringLiteral("CLIENT_ID")).trimmed().isEmpty())
    failed = QStringLiteral("供应商/客户为空，不能存盘！");
  if (failed.isEmpty()) return true;
  ShowWarning(failed);
  return false;
}

void TMDL_BillFrm::BtnCalClick() { OpenCalculator(this); }

// Puts one quantity on all lines of the bill, whatever is selected. Called by Enter in the box and
// by NComNumberClick.
void TMDL_BillFrm::edtPublicQtyKeyPress() {
  if (!doc_->isEditing() || edtPublicQty->text().trimmed().isEmpty()) return;
  if (!AskYesNo(QStringLiteral("是否统一数量？"), QStringLiteral("提示"))) return;
  bool ok = false;
  // Whole numbers are accepted and nothing else: "12.5" fails here and the lines stay untouched.
  long long qty = edtPublicQty->text().trimmed().toLongLong(&ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入整数！"));
    edtPublicQty->setFocus();
    return;
  }
  // returns keep their quantities negative
  if ((BillKind == 2 || BillKind == 6) && qty > 0) qty = -qty;
  // For kinds 2 and 6 a typed 5 arrives here as -5, while a typed -5 is kept, so both ways of
  // typing a return give the same lines.
  CommonQty = qty;
  for (int row = 0; row < doc_->lineCount(); ++row) doc_->setLineValue(row, QStringLiteral("NUMBER"), qty);
}

namespace {
// The discount box as a number; false (with the message) when it is none.
bool discountOf(QLineEdit* box, Decimal& out) {
  // out is written even when the text is no number, so use it just when the result is true.
  bool ok = false;
  out = Decimal::fromString(box->text().trimmed(), &ok);
  if (!ok) {
    ShowWarning(QStringLiteral("请输入数字！"));
    box->setFocus();
  }
  return ok;
}
}  // namespace

// Puts one discount on all lines, after a question. NComDiscountClick does the same for the
// selected lines alone.
void TMDL_BillFrm::edtPubDiscountKeyPress() {
  if (!doc_->isEditing() || edtPubDiscount->text().trimmed().isEmpty()) return;
  if (!AskYesNo(QStringLiteral("使用统一折扣？"), QStringLiteral("提示"))) return;
  Decimal d;
  if (!discountOf(edtPubDiscount, d)) return;
  // The double is for CommonDiscount; the lines get the text of the Decimal, so no binary rounding
  // reaches the bill.
  CommonDiscount = d.toDouble();
  for (int row = 0; row < doc_->lineCount(); ++row) doc_->setLineValue(row, QStringLiteral("DISCOUNT"), d.toString());
}

void TMDL_BillFrm::NComNumberClick() {
  if (doc_->state() == EditState::Browse) return;
  edtPublicQtyKeyPress();
}

void TMDL_BillFrm::NComDiscountClick() {
  if (doc_->state() == EditState::Browse || edtPubDiscount->text().trimmed().isEmpty()) return;
  if (!AskYesNo(QStringLiteral("使用统一折扣？"), QStringLiteral("提示"))) return;
  Decimal d;
  if (!discountOf(edtPubDiscount, d)) return;
  CommonDiscount = d.toDouble();
  // Row numbers are collected before the first line is changed, so a selection that changes with
  // the updates cannot disturb the loop.
  QList<int> rows;
  for (const QModelIndex& i : DBGridEh1->selectionModel()->selectedRows()) rows << i.row();
  // With nothing selected, the line the cursor is on is taken. If there is no current line either,
  // the loop below has nothing to do.
  if (rows.isEmpty() && DBGridEh1->currentIndex().isValid()) rows << DBGridEh1->currentIndex().row();
  for (int row : rows) doc_->setLineValue(row, QStringLiteral("DISCOUNT"), d.toString());
}
