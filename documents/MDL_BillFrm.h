#pragma once
// The base window of every document window that edits a bill as a header
// plus lines. A descendant fixes the kind (constructor argument), the line
// columns and its own controls; the bill itself lives in a BillDocument,
// read by BillLoader and written by BillSaver.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <optional>
#include <QToolBar>

#include "documents/BillContext.h"
#include "documents/BillDocument.h"
#include "documents/BillLoader.h"
#include "documents/BillPrinting.h"
#include "documents/BillSaver.h"
#include "documents/LineEntry.h"
#include "foundation/LineGrid.h"
#include "foundation/RootForms.h"

namespace zandor::documents {
struct FileLine;
}

// The line grid's headers. The grid asks both for their size on every row
// added and every current cell moved, and QHeaderView measures the labels
// again each time its kept size was dropped (the column captions, or the
// row numbers of the first and last hundred rows). Here the size is kept
// while what it was measured from stays: the labels (the model's header
// signals), the font and style, the shown sections and the sort mark; a row
// added at the end is measured alone.
class TBillHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TBillHeader(Qt::Orientation o, QWidget* parent = nullptr) : QHeaderView(o, parent) {}
  // Gives `table` such headers both ways, set up as the table's own.
  static void installOn(QTableView* table);
  QSize sizeHint() const override;
  void setModel(QAbstractItemModel* model) override;

 protected:
  bool event(QEvent* e) override;

 private:
  void forget() { measured_ = -1; }
  // what the kept size depends on besides the labels and the font
  QList<bool> shownSections() const;
  mutable QSize hint_;
  mutable int measured_ = -1;  // sections the kept size covers; -1: none
  mutable QList<bool> shown_;  // the column captions' shown flags when measured
  mutable int sortSection_ = -1;
};

// The line grid's cell editors: the line box of a column is kept when it
// closes and opened again the next time the cursor enters that column, as
// such grids keep one in-place editor; making a new box was most of what
// opening the editor on a scanned line's quantity cost.
class TBillCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

 private:
  // by column and the type of the value edited
  mutable QHash<QPair<int, int>, QPointer<QWidget>> kept_;
};

// The line grid: tells whether a cell editor is open and commits it.
class TBillGrid : public TLineGrid {
  Q_OBJECT
 public:
  explicit TBillGrid(QWidget* parent = nullptr);
  bool isEditingCell() const { return state() == EditingState; }
  void commitOpenEditor();
};

class TMDL_BillFrm : public TRootFrm {
  Q_OBJECT
  Q_PROPERTY(int Li_BookID MEMBER Li_BookID)

 public:
  // The kind is fixed before anything of the window is built.
  explicit TMDL_BillFrm(int kind, QWidget* parent = nullptr);
  ~TMDL_BillFrm() override;

  zandor::documents::BillDocument* Document() const { return doc_; }
  const zandor::documents::BillKindInfo& Kind() const { return doc_->kindInfo(); }

  // --- fields -----------------------------------------------------------
  int BillKind = 0;
  QString CurBillNo;
  QString MasterTable;
  QString BillNoPrefix;
  QString StationBillCode = QStringLiteral("0");
  QString PartyTable;
  int Li_BookID = 0;
  int DefaultBillLibNo = 1;
  bool PriceToDiscount = false;
  bool UseSellDiscount = false;
  bool NoAutoSave = false;
  bool NoStockAlarm = false;
  bool RefuseBeyondStock = false;
  bool HistoryByIsbn = false;
  bool Saving = false;
  bool StockDisplayOn = true;
  bool ShowStockWhileEditing = true;
  zandor::EditState BillState() const { return doc_->state(); }
  bool LinesDeleted() const { return doc_->linesDeleted(); }
  int NextSeqNo() const { return doc_->nextSeqNo(); }

  // --- virtual operations -------------------------------------------------
  void SetBillKind(int kind);
  // The header's bill number, date and party are all there; the last missing
  // one is warned about. Nothing calls it yet; descendants may.
  virtual bool CheckBillHead();
  // Chooses the bill to show: op "<>" newest, "<" previous, ">" next (from
  // the bill shown). Sets CurBillNo.
  virtual void LocateBill(const QString& date, const QString& op);
  virtual void ShowBookStock();
  virtual void OpenBill();
  void NewBill();

  // --- actions -----------------------------------------------------------
  QAction* acReturn;
  QAction* acPrior;
  QAction* acNext;
  QAction* acSearch;
  QAction* acInsert;
  QAction* acEdit;
  QAction* acDelete;
  QAction* acSave;
  QAction* asCancelDS;
  QAction* acConfirm;
  QAction* acPrint;
  QAction* acRefresh;
  QAction* N2Audit;
  QAction* N3Audit;

  // Handlers; each returns normally after showing its own message.
  virtual void acPriorExecute();
  virtual void acNextExecute();
  virtual void acRefreshExecute();
  virtual void acSearchExecute();
  virtual void acInsertExecute();
  virtual void acEditExecute();
  // True when the bill was saved.
  virtual bool acSaveExecute();
  virtual void asCancelDSExecute();
  virtual void acPrintExecute() {}
  void BtnDelMemoClick();
  void BtnCalClick();
  // Enter in 统一数量: every line's quantity (returns negate a positive one).
  void edtPublicQtyKeyPress();
  // Enter in 统一折扣: every line's discount.
  void edtPubDiscountKeyPress();
  // The number menu's 统一数量 (all lines) and 统一折扣 (selected lines).
  virtual void NComNumberClick();
  virtual void NComDiscountClick();
  double CommonDiscount = 0;
  long long CommonQty = 0;
  // A PRICE cell was clicked and no column has been entered since.
  bool PriceCellClicked = false;
  void N2AuditClick();
  void N3AuditClick();
  void TimerSaveTimer();
  // Hook run inside the save transaction of a new bill (false rolls back).
  virtual bool acConfirmExecute(QSqlDatabase) { return true; }
  // Hook run inside every save transaction after the lines were written.
  virtual bool Qry_BookinfoAfterPost(QSqlDatabase, const QList<zandor::documents::BillLine>&) { return true; }

  // --- line entry -----------------------------------------------------------
  // What Enter in the entry box (or the narrowing box) led to.
  enum class EntryOutcome { Ignored, Added, Chooser, Narrowing, CreateOffered, NotFound };
  EntryOutcome EdtISBNKeyPress();
  EntryOutcome EdtJPKeyDown();
  // Whether the last entry needed the wide lookup.
  bool LastLookupWide = false;
  // The condition of the last lookup (narrowed by EdtJP).
  zandor::documents::BookQuery LookupWhere;

  // The selected book: a row of the data module's book list.
  zandor::documents::BillRecord SelectedBook;
  // Takes row `row` of the book list as the selected book.
  bool SelectBookRow(int row);
  // Makes `bookId` (with its stock row of warehouse `libNo`) the selected book.
  bool SelectBook(long long bookId, int libNo);
  // Adds the selected book after the line-count and duplicate checks. True
  // when a line was added. Q_INVOKABLE so the book finder reaches it.
  Q_INVOKABLE bool ActAddMemoExecute();
  // Appends the selected book as a line with the kind's starting values.
  virtual bool ActAddDetailExecute();
  // Adds a book as a new line without the questions (imports, tests).
  bool AddBookLine(long long bookId, long long qty);
  // Book clipboards (the clipboard window calls these by name): paste one
  // line while the bill is edited (false otherwise), copy all lines or the
  // current one into the clipboard named by DefaultClipName.
  // Appends a clipboard row as a line; the line remark, the two spare
  // texts and the row's sequence number are taken where this kind of bill
  // keeps them (the number only on a new bill, while no other line has it).
  Q_INVOKABLE bool acCopyFromClip(qlonglong bookId, int qty, const QString& discount, const QString& price,
                                  const QString& fstr2 = QString(), const QString& fstr3 = QString(),
                                  const QString& remark = QString(), int seqNo = 0);
  Q_INVOKABLE void acCopyToClipExecute();
  Q_INVOKABLE void acCopyToClipSingleExecute();
  // Opens the clipboard window for this bill.
  void btnBookClipClick();
  // --- lines and files -------------------------------------------------------
  // Zandor接口导出: the bill shown to an exchange file (browsing only).
  bool acBillOutMDLExecute();
  // Zandor接口导入 / 从Excel文件导入: lines read from a file into the bill
  // being edited; the whole file or nothing.
  bool acBillInMDLExecute();
  bool acBillInExcelExecute();
  // 从Excel智能导入: the import dialog, modal, on this bill.
  bool excel3Click();
  // Lines may come in from outside: the bill is being edited (else
  // `notEditingMsg`) and has its party where the kind needs one.
  bool TakesImportedLines(const QString& notEditingMsg);
  // 单据明细导出到Excel: the line grid as a workbook, text or CSV.
  bool acBillOutExcelExecute();
  bool ImportLinesFromDdt(const QString& file);
  bool ImportLinesFromExcel(const QString& file);
  // Appends a line for `bookId` with the kind's starting values and then the
  // file's values; no questions (imports).
  bool AppendFileLine(long long bookId, const zandor::documents::BillRecord& values);
  // Appends every line of `file`, or none: a refused line takes the earlier
  // ones back off. `books` holds the books made
  // for the file: committed with the lines, rolled back when one is refused.
  bool AppendFileLines(const QList<zandor::documents::FileLine>& lines, const QString& file,
                       zandor::db::Transaction& books);
  // The multi-select menu: one value for the selected lines, each after its
  // question and its input box; the batch delete of quantity-0 lines.
  // Sets `field` of every selected line to value(row), then reports: done,
  // or how many lines refused it and why.
  void SetSelectedLines(const QString& field, const std::function<QVariant(int)>& value);
  void N2AllNUMClick();
  void N3AllDisClick();
  void N3AllAddDisClick();
  void N3AllRemarkClick();
  void N3AllPositionClick();
  void N2delMemoClick();
  // 重新获取货位号: every line's stock position from its warehouse.
  void N2GetPosiClick();
  // The grid rows selected (the current one when none is), ascending.
  QList<int> SelectedLineRows() const;
  QAction* acBillOutMDL;
  QAction* acBillInMDL;
  QAction* acBillInExcel;
  QAction* excel3;
  QAction* acBillOutExcel;
  QAction* N2GetPosi;
  QAction* N2AllNUM;
  QAction* N3AllDis;
  QAction* N3AllAddDis;
  QAction* N3AllRemark;
  QAction* N3AllPosition;
  QAction* N2delMemo;
  QMenu* PopupMenuMulSel;
  QMenu* LineToolMenu;  // 明细工具 of the toolbar
  // Runs after a book was added as line `row`; false withdraws the line.
  virtual bool BookLineAdded(int) { return true; }
  // What BookLineAdded asks of each book, asked beforehand with the entry's
  // lookup (see EntryProbe).
  virtual QList<zandor::documents::EntryProbe> EntryProbes() const { return {}; }
  // The answer of probe `name` for `bookId` when the entry's lookup asked it
  // for the book being added; nothing when it was not asked.
  std::optional<QVariant> SelectedBookFact(const QString& name, long long bookId) const;
  // The same for a yes/no probe.
  std::optional<bool> SelectedBookProbe(const QString& name, long long bookId) const;
  // The discount rules' history lookup for the selected book.
  Decimal GetHistoryDiscount(const QString& view, const QString& ctype);
  // The party box, Enter: the lookup cascade. True when a party was taken.
  bool wwDBProvideKeyDown();
  // Enter in the party box: an empty box opens the picker; a filled one is
  // looked up and, once known, the entry box takes over.
  void wwDBProvideKeyPress();
  // The picker of the kind's party (suppliers, clients or members) while the
  // bill is edited; the picked code becomes the bill's party. True when a
  // party was picked.
  bool wwDBProvideCustomDlg();
  void cbxclient_idChange();
  void DBcbxLibnoChange();
  void btnISBNFindClick();
  void btnHistoryQryClick();
  void DBGridEh1DblClick();
  void cbxMultiSelClick();
  // A price typed into line `row`: with PriceToDiscount and 修改价格 unticked
  // it becomes a discount of the catalogue price (or the catalogue price
  // comes back when there is none to divide by).
  void PriceTyped(int row);
  // Settings read at show time.
  bool OpeningStockQty = false;
  // The book chooser for the matches now in the book list.
  virtual void ShowBookChooser();

  // --- printing -------------------------------------------------------------
  // The template print of the bill shown: the totals check, print/<name>.rmf
  // in the preview, and the print counter after a real print.
  zandor::platform::PrintResult PrintTemplate(const QString& templateName,
                                              const zandor::documents::BillReportOptions& options = {});
  // The slips of the bill shown; true when the printer took the job.
  virtual bool PrintSlipPort();
  virtual bool PrintSlipPort33();
  virtual bool PrintSlipPortNoDisc();
  virtual bool PrintSlipPortNoDisc33();
  virtual bool PrintSlipDriver();
  virtual bool PrintSlipDriverNoDisc();
  virtual bool PrintA4ListPort();
  // One more print of the bill shown on `table`.
  void IncPrintCount(const QString& table);

  // --- controls -----------------------------------------------------------
  QToolBar* ToolBar1;
  QLabel* lblTitleName;
  QLineEdit* wwDBProvide;
  QLabel* dxDBEdtClientName;
  QComboBox* DBcbxLibno;
  QLabel* dxDBEdtLibName;       // the warehouse's name
  QLineEdit* DBDateTimeInvoice; // 发货日期 (TO_DATE, where the header has it)
  QLabel* lblToDate;            // its caption; a kind may name the date its own way
  QComboBox* DBcbxModeId;
  QLineEdit* DBEdtBillNo;
  QLineEdit* DBBillDateEh;
  QLineEdit* DBEdtRemark;
  QLabel* DBText3;
  QLabel* DBText4Audit;
  QLabel* PaelShowMessage;
  QLineEdit* EdtISBN;
  QLineEdit* EdtJP;
  QCheckBox* cbxbill;      // 光标跳动: the cursor goes back to the entry box, Enter in the grid goes down
  QCheckBox* cbxfast;      // 加速: no stock display while scrolling during a modify
  QCheckBox* cbxMultiSel;  // 多选: whole-row, multi-row selection without editing
  QCheckBox* cbxEdtPrice;  // 修改价格: a typed price stays (operator "01" only)
  QPushButton* btnISBNFind;
  QPushButton* btnBookClip;
  QPushButton* btnHistoryQry;
  QComboBox* cbxclient_id;
  QLineEdit* DBNumAddPoint;  // kind 12's "统一加点" (hidden elsewhere)
  QPushButton* BtnDelMemo;
  QPushButton* BtnCal;
  QLineEdit* edtPubDiscount;  // 统一折扣
  QLineEdit* edtPublicQty;    // 统一数量
  TBillGrid* DBGridEh1;
  QLabel* ST_Lib;
  // the current line: ISBN, publisher, author, list and net amount
  QLabel* DBTextIsbn;
  QLabel* DBTextPublish;
  QLabel* DBTextAuthor;
  QLabel* DBTextMoneyM;
  QLabel* DBTextMoneyS;
  // Fills the bottom panel from the current line.
  virtual void ShowCurrentLine();
  // The row of the bottom panel (descendants add their own line values).
  QHBoxLayout* LinePanel;
  QLineEdit* edtMoney_m;
  QLineEdit* edtMoney_s;
  QLineEdit* edtSeqCount;
  QLineEdit* edtTotalQty;
  QTimer* TimerSave;

 protected:
  void FormShow() override;
  // The tool bar's captions answer to the Alt letters they name (set at the
  // first show, after the descendant made its own buttons and keys).
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // False keeps the window open.
  virtual bool FormCloseQuery();
  // Builds the loader/saver for the current logged-in state.
  zandor::documents::BillLoader loader() { return zandor::documents::BillLoader(*doc_, ctx_); }
  zandor::documents::BillSaver saver();
  // The line columns a descendant stores and shows.
  void SetLineFields(const QStringList& stored, const QList<zandor::documents::BillDocument::Column>& columns);
  // A read-only foot box with the sum of one line field over the bill,
  // placed before 总码洋 and kept as the totals are.
  QLineEdit* AddFootSum(const QString& caption, const QString& field, int decimals = 0);
  // Another caption for one of the foot's boxes.
  void SetFootCaption(QLineEdit* box, const QString& caption);
  zandor::documents::BillContext ctx_;

 private:
  void buildUi();
  void buildLineCommands();
  // The selected book's line values as a new line would start (empty when
  // the kind adds nothing).
  zandor::documents::BillRecord SelectedBookLine();
  void SwitchControls(bool editing);
  void ShowHeader();
  void ShowTotals();
  struct FootSum {
    QLineEdit* box;
    QString field;
    int decimals;
  };
  QList<FootSum> FootSums;
  QHash<QLineEdit*, QLabel*> FootCaptions;
  QHBoxLayout* FootLayout = nullptr;
  int FootSumsAt = 0;  // where the next added foot sum goes
  void HeaderEdited();
  // The date typed into the date box; invalid when the box is read-only or
  // holds no date.
  QDate TypedBillDate() const;
  void CursorAfterAdd();
  int lookupLibNo() const;
  bool openBookList(const zandor::documents::BookQuery& q);
  // The exact lookup of `k` with everything its line needs, in one statement.
  zandor::documents::EntryLookup lookupExact(const zandor::documents::EntryKey& k, int libNo, bool byTitle,
                                             const QString& barcode, bool askIsbn13);
  // The 13-digit ISBN switch as the entry's lookup last read it.
  std::optional<bool> isbn13Seen_;
  // The warehouse whose stock the display under the grid shows.
  int stockShownLibNo() const;
  // The facts the entry's lookup read with SelectedBook (none when the book
  // came another way); the stock display takes its figures from them while
  // `stockFromFacts_` is set.
  std::optional<zandor::documents::EntryFacts> selectedFacts_;
  bool stockFromFacts_ = false;
  void offerNewBook(const QString& key);
  // Enter in the grid with 光标跳动 unticked: the next visible writable column.
  void MoveToNextColumn();
  void ShowLibName();
  int priceColumn() const;
  // A line posted after its price cell was entered by a click gets the
  // catalogue price back.
  void RestoreCatalogPrice(int row);
  // The catalogue price of the line's book (none without a readable book).
  std::optional<Decimal> CatalogPrice(int row) const;
  QModelIndex lastCell_;
  zandor::documents::BillDocument* doc_;
  bool showingHeader_ = false;
};
