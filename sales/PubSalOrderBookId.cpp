#include "sales/PubSalOrderBookId.h"
#include <optional>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlField>
#include <QSqlRecord>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/GridDisplay.h"
#include "foundation/MaybeSave.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/RootForms.h"
#include "documents/PubBillHistory.h"
#include "sales/OrderPickers.h"

using namespace zandor::sales;

namespace {
enum Col {
  kClientNo, kClientName, kN1, kN2, kN3, kN4, kMode, kFlag, kAddress, kOwed,
  kBookName, kIsbn, kBookId, kPrice, kDiscount, kNameJp, kGoodsClass, kCols
};
const int kSellHistory = 3;  // 批销 in the history window's list
}

TFpubSal_orderBook_id::TFpubSal_orderBook_id(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("期刊报纸*预订录入(按品种)"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 560);
  auto* lay = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  const auto edit = [this, boxes](const QString& caption, int r, int c) {
    return addCaptionedEdit(this, boxes, caption, r, c);
  };
  edtName = edit(QStringLiteral("书名部分字"), 0, 0);
  edtISBN = edit(QStringLiteral("书号"), 0, 1);
  edtSelfNo = edit(QStringLiteral("自编码"), 0, 2);
  edtPrice = edit(QStringLiteral("价格"), 1, 0);
  EdtJP = edit(QStringLiteral("简拼部分字"), 1, 1);
  edtGoodsClass = edit(QStringLiteral("商品类别"), 1, 2);
  edtGoodsClass->setReadOnly(true);
  boxes->addWidget(new QLabel(QStringLiteral("到货时间"), this), 2, 0);
  dtpArrive = new QDateEdit(QDate::currentDate(), this);
  dtpArrive->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  dtpArrive->setEnabled(false);
  boxes->addWidget(dtpArrive, 2, 1);
  cbxNewsPaper = new QCheckBox(QStringLiteral("报纸"), this);
  cbxNewsPaper->setToolTip(QStringLiteral("报纸商品类别是报纸总名"));
  boxes->addWidget(cbxNewsPaper, 2, 2);
  lay->addLayout(boxes);
  lay->addWidget(new QLabel(QStringLiteral("书号定位F2，选中报纸F3。报纸新增第一个品种时商品类别是报纸总名，书名不用加日期，方便自动新增。"), this));
  DBGridEh1 = new QTableWidget(0, kCols, this);
  DBGridEh1->setHorizontalHeaderLabels({"客户编码", "客户名称", "上期订数", "本期已订", "本期增减", "本期应发",
                                        "代销包销方式", "已配标记", "客户地址", "尚欠", "书名", "书号", "内码", "价格",
                                        "折扣", "简拼", "商品类别"});
  // each row's first cell keeps which register row it shows, so a click on
  // a column head may sort the rows
  // (rows stay in the register's order until a head is clicked)
  DBGridEh1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  DBGridEh1->setSortingEnabled(true);
  DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGridEh1->installEventFilter(this);
  DBGridEh1->viewport()->installEventFilter(this);
  lay->addWidget(DBGridEh1, 1);
  auto* nav = new QHBoxLayout;
  const auto navButton = [this, nav](const QString& text, auto slot) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    nav->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  navButton(QStringLiteral("首条"), [this] { DBGridEh1->setCurrentCell(0, std::max(0, DBGridEh1->currentColumn())); });
  navButton(QStringLiteral("上条"), [this] {
    DBGridEh1->setCurrentCell(std::max(0, DBGridEh1->currentRow() - 1), std::max(0, DBGridEh1->currentColumn()));
  });
  navButton(QStringLiteral("下条"), [this] { NextRow(); });
  navButton(QStringLiteral("末条"), [this] {
    DBGridEh1->setCurrentCell(DBGridEh1->rowCount() - 1, std::max(0, DBGridEh1->currentColumn()));
  });
  navButton(QStringLiteral("插入"), [this] { InsertRow(); });
  navButton(QStringLiteral("删除"), [this] { DeleteRow(); });
  navButton(QStringLiteral("修改"), [this] { EditRow(); });
  navButton(QStringLiteral("确认"), [this] { PostRow(); });
  navButton(QStringLiteral("取消"), [this] { CancelRow(); });
  nav->addSpacing(20);
  nav->addWidget(new QLabel(QStringLiteral("经销模式"), this));
  cbxMode = new QComboBox(this);
  cbxMode->addItems({QString(), QStringLiteral("代销"), QStringLiteral("包销")});
  nav->addWidget(cbxMode);
  nav->addStretch();
  lay->addLayout(nav);
  lay->addWidget(new QLabel(QStringLiteral("提示：按住头可进行排序。"), this));
  auto* buttons = new QHBoxLayout;
  auto* query = new QPushButton(QStringLiteral("&Q查书"), this);
  auto* make = new QPushButton(QStringLiteral("&A产生记录表"), this);
  auto* save = new QPushButton(QStringLiteral("&S保存"), this);
  auto* rename = new QPushButton(QStringLiteral("修改名称"), this);
  auto* history = new QPushButton(QStringLiteral("历史查询"), this);
  auto* close = new QPushButton(QStringLiteral("&C关闭"), this);
  buttons->addStretch();
  for (QPushButton* b : {query, make, save, rename, history, close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(history, &QPushButton::clicked, this, [this] { btnHistoryClick(); });
  lay->addLayout(buttons);
  connect(query, &QPushButton::clicked, this, &TFpubSal_orderBook_id::btnQueryClick);
  connect(make, &QPushButton::clicked, this, &TFpubSal_orderBook_id::acInsertOrderExecute);
  connect(save, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(rename, &QPushButton::clicked, this, &TFpubSal_orderBook_id::btnEdtbook_nameClick);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(cbxNewsPaper, &QCheckBox::toggled, dtpArrive, &QDateEdit::setEnabled);
  connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, edtISBN,
          [this] { edtISBN->setFocus(); });
  connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this, [this] {
    if (AskYesNo(QStringLiteral("是否选中报纸"), QStringLiteral("选中"))) cbxNewsPaper->setChecked(true);
  });
  connect(EdtJP, &QLineEdit::editingFinished, this, [this] {
    if (EdtJP->text().trimmed().isEmpty()) return;
    btnQueryClick();
    if (Issue.found() && Rows.isEmpty() && AskYesNo(QStringLiteral("是否马上产生记录表"), QStringLiteral("记录表")))
      acInsertOrderExecute();
  });
  connect(DBGridEh1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_) return;
    zandor::setModified(this, true);
    BeginEdit(RowAt(item->row()));
    if (item->column() == kClientNo)
      TakeClient(item->row());
    else
      TakeEdits();
  });
  connect(DBGridEh1, &QTableWidget::currentCellChanged, this, [this](int row) {
    // moving to another row posts the row typed in, as a data grid does
    if (!filling_ && RowAt(row) != editing_) PostEdit();
    ShowCurrentMode();
  });
  connect(cbxMode, &QComboBox::currentTextChanged, this, [this](const QString& mode) {
    const int r = DBGridEh1->currentRow();
    if (filling_ || mode.isEmpty() || RowAt(r) < 0) return;
    DBGridEh1->item(r, kMode)->setText(mode);  // taken as a typed mode
  });
  // Enter that ends typing in a cell goes on to the same column of the next
  // row, as Enter outside an editor does (see eventFilter); the grid's
  // delegate is given here, so the one it is shown with is the one heard
  DBGridEh1->setItemDelegate(new zandor::TGridDelegate(DBGridEh1));
  connect(DBGridEh1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache) NextRow();
          });
}

bool TFpubSal_orderBook_id::eventFilter(QObject* o, QEvent* e) {
  // (from an open cell editor the key only ends the typing; see the
  // delegate's closeEditor above)
  if (zandor::isEditorEnter(DBGridEh1, o, e)) return true;
  if (o == DBGridEh1 && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      NextRow();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

namespace {
// A sorted grid sorts again after every cell written, so rows would scatter
// while they are filled: sorting waits until the cells are in.
class SortingPaused {
 public:
  explicit SortingPaused(QTableWidget* grid) : grid_(grid), was_(grid->isSortingEnabled()) {
    grid_->setSortingEnabled(false);
  }
  ~SortingPaused() {
    if (was_) grid_->setSortingEnabled(true);
  }
  SortingPaused(const SortingPaused&) = delete;
  SortingPaused& operator=(const SortingPaused&) = delete;

 private:
  QTableWidget* grid_;
  bool was_;
};
}  // namespace

int TFpubSal_orderBook_id::RowAt(int viewRow) const {
  if (viewRow < 0 || viewRow >= DBGridEh1->rowCount()) return -1;
  const QTableWidgetItem* first = DBGridEh1->item(viewRow, kClientNo);
  bool ok = false;
  const int r = first ? first->data(Qt::UserRole).toInt(&ok) : -1;
  return ok && r >= 0 && r < Rows.size() ? r : -1;
}

int TFpubSal_orderBook_id::ViewRowOf(int row) const {
  for (int v = 0; v < DBGridEh1->rowCount(); ++v)
    if (RowAt(v) == row) return v;
  return -1;
}

void TFpubSal_orderBook_id::BeginEdit(int row) {
  if (row < 0 || row == editing_) return;
  editing_ = row;
  beforeEdit_ = Rows[row];
}

void TFpubSal_orderBook_id::InsertRow() {
  if (!Issue.found()) return;
  TakeEdits();
  PostEdit();
  // a row for a client typed in its first cell; the rest follows the client
  SubscriptionRow r;
  r.bookId = Issue.bookId;
  r.bookName = edtName->text().trimmed();
  r.isbn = edtISBN->text().trimmed();
  r.nameJp = Issue.nameJp;
  r.goodsClass = Issue.goodsClass;
  r.price = Decimal::fromString(edtPrice->text().trimmed());
  r.changed = true;
  Rows << r;
  zandor::setModified(this, true);
  BeginEdit(static_cast<int>(Rows.size()) - 1);  // 取消 takes the new row away again
  ShowRows();
  const int v = ViewRowOf(static_cast<int>(Rows.size()) - 1);
  DBGridEh1->setCurrentCell(v, kClientNo);
  DBGridEh1->editItem(DBGridEh1->item(v, kClientNo));
}

void TFpubSal_orderBook_id::EditRow() {
  QTableWidgetItem* item = DBGridEh1->currentItem();
  if (!item || RowAt(item->row()) < 0) return;
  // the change (本期增减) is what a register row has to edit
  if (!(item->flags() & Qt::ItemIsEditable)) item = DBGridEh1->item(item->row(), kN3);
  DBGridEh1->setCurrentItem(item);
  DBGridEh1->editItem(item);
}

void TFpubSal_orderBook_id::EndTyping(bool take) {
  // the editor open on the current cell, else the viewport's child that
  // holds the focus (a spin box's line edit is the editor's, not the editor)
  QWidget* editor = DBGridEh1->indexWidget(DBGridEh1->currentIndex());
  if (!editor) {
    editor = QApplication::focusWidget();
    while (editor && editor->parentWidget() != DBGridEh1->viewport()) editor = editor->parentWidget();
  }
  if (!editor) return;
  if (take) Q_EMIT DBGridEh1->itemDelegate()->commitData(editor);
  Q_EMIT DBGridEh1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TFpubSal_orderBook_id::PostRow() {
  EndTyping(true);  // what is being typed in a cell is taken first
  TakeEdits();
  PostEdit();
}

void TFpubSal_orderBook_id::CancelRow() {
  EndTyping(false);
  const int v = DBGridEh1->currentRow();
  const int r = RowAt(v);
  if (r < 0) return;
  // a cell editor that has closed already took its typing into the row
  if (editing_ == r) Rows[r] = beforeEdit_;
  PostEdit();
  // a row inserted and given no client yet goes again; any other row shows
  // what it held before the typing
  if (Rows[r].id == 0 && Rows[r].clientNo.isEmpty()) {
    Rows.removeAt(r);
    ShowRows();
    return;
  }
  ShowRows();
  DBGridEh1->setCurrentCell(ViewRowOf(r), std::max(0, DBGridEh1->currentColumn()));
}

void TFpubSal_orderBook_id::TakeClient(int viewRow) {
  const int r = RowAt(viewRow);
  if (r < 0) return;
  const QString typed = DBGridEh1->item(viewRow, kClientNo)->text().trimmed();
  if (typed.compare(Rows[r].clientNo, Qt::CaseInsensitive) == 0) return;
  // a stored row or one whose client is known keeps its client
  if (Rows[r].id != 0 || !Rows[r].clientName.isEmpty()) {
    ShowRows();
    return;
  }
  for (int i = 0; i < Rows.size(); ++i)
    if (i != r && Rows[i].clientNo.compare(typed, Qt::CaseInsensitive) == 0 && Rows[i].flagUp.trimmed() == "0") {
      ShowWarning(QStringLiteral("此客户已有记录!"));
      ShowRows();
      return;
    }
  const std::optional<SubscriptionRow> made = registerRowFor(Issue, typed);
  if (!made) {
    ShowWarning(QStringLiteral("--无此客户代码--"));
    ShowRows();
    return;
  }
  SubscriptionRow row = *made;
  row.bookName = Rows[r].bookName;
  row.isbn = Rows[r].isbn;
  row.price = Rows[r].price;
  Rows[r] = row;
  // (the current cell stays: this runs while the cell's editor is taken)
  ShowRows();
}

void TFpubSal_orderBook_id::NextRow() {
  const int r = DBGridEh1->currentRow();
  if (r + 1 < DBGridEh1->rowCount()) DBGridEh1->setCurrentCell(r + 1, std::max(0, DBGridEh1->currentColumn()));
}

void TFpubSal_orderBook_id::ShowCurrentMode() {
  const int r = RowAt(DBGridEh1->currentRow());
  filling_ = true;
  cbxMode->setCurrentText(r >= 0 ? Rows[r].modeId.trimmed() : QString());
  filling_ = false;
}

void TFpubSal_orderBook_id::DeleteRow() {
  const int v = DBGridEh1->currentRow();
  const int r = RowAt(v);
  if (r < 0) return;
  TakeEdits();
  PostEdit();
  if (Rows[r].id != 0) DeletedRows << Rows[r];
  Rows.removeAt(r);
  zandor::setModified(this, true);
  ShowRows();
  if (DBGridEh1->rowCount() > 0) DBGridEh1->setCurrentCell(std::min(v, DBGridEh1->rowCount() - 1), 0);
}

bool TFpubSal_orderBook_id::btnHistoryClick() {
  QSqlRecord line;
  if (Issue.found()) {
    const auto field = [&line](const QString& name, const QVariant& v) {
      QSqlField f(name, v.metaType());
      f.setValue(v);
      line.append(f);
    };
    field(QStringLiteral("book_id"), Issue.bookId);
    field(QStringLiteral("book_name"), edtName->text().trimmed());
    field(QStringLiteral("isbn"), edtISBN->text().trimmed());
    TbtAdoQuery q;
    if (q.OpenSQL(QStringLiteral("select publish from bas_bookinfo where book_id = ?"), QVariantList{Issue.bookId}) &&
        !q.eof())
      field(QStringLiteral("publish"), q.str(QStringLiteral("publish")));
  }
  return ShowLineBookHistory(this, line, kSellHistory);
}

void TFpubSal_orderBook_id::ShowIssue() {
  edtISBN->setText(Issue.isbn);
  edtName->setText(Issue.title);
  edtSelfNo->setText(Issue.selfNo);
  edtPrice->setText(Issue.price.toString(2));
  EdtJP->setText(Issue.nameJp);
  edtGoodsClass->setText(Issue.goodsClass);
}

void TFpubSal_orderBook_id::btnQueryClick() {
  // the rows found take the place of these
  if (!MaySetRowsAside()) return;
  if (cbxNewsPaper->isChecked()) {
    const IssueBook issue = newspaperIssue(edtISBN->text(), dtpArrive->date(), AppState().OperatorName);
    if (!issue.found()) {
      ShowWarning(QStringLiteral("请先增加报纸资料!"));
      return;
    }
    Issue = issue;
  } else {
    const IssueBook issue =
        findIssue(edtName->text(), edtISBN->text(), edtSelfNo->text(), edtPrice->text(), EdtJP->text());
    if (!issue.found()) return;
    Issue = issue;
  }
  ShowIssue();
  PostEdit();
  Rows = registerRows(Issue.bookId);
  DeletedRows.clear();
  zandor::setModified(this, false);
  ShowRows();
  if (cbxNewsPaper->isChecked() && Rows.isEmpty() &&
      AskYesNo(QStringLiteral("是否马上产生记录表"), QStringLiteral("记录表")))
    acInsertOrderExecute();
}

void TFpubSal_orderBook_id::acInsertOrderExecute() {
  if (!Issue.found()) return;
  // rows made and not yet saved are open rows too: a second press makes
  // nothing more
  for (const SubscriptionRow& r : Rows)
    if (r.id == 0 || r.flagUp.trimmed() == QStringLiteral("0")) return;
  IssueBook shown = Issue;
  shown.title = edtName->text().trimmed();
  shown.isbn = edtISBN->text().trimmed();
  shown.price = Decimal::fromString(edtPrice->text().trimmed());
  const QList<SubscriptionRow> made = makeRegister(shown);
  PostEdit();
  Rows << made;
  if (!made.isEmpty()) zandor::setModified(this, true);
  ShowRows();
}

bool TFpubSal_orderBook_id::btnSaveClick() {
  // deleting every row of the grid is a change to store too
  if (Rows.isEmpty() && DeletedRows.isEmpty()) return false;
  TakeEdits();
  PostEdit();
  // a row inserted without a client is not stored
  for (int r = static_cast<int>(Rows.size()) - 1; r >= 0; --r)
    if (Rows[r].id == 0 && Rows[r].clientNo.isEmpty()) Rows.removeAt(r);
  if (!saveRegister(Rows, DeletedRows)) return false;
  DeletedRows.clear();
  zandor::setModified(this, false);
  ShowRows();
  return true;
}

bool TFpubSal_orderBook_id::MaySetRowsAside() {
  EndTyping(true);  // a figure still in its cell editor is typed too
  TakeEdits();
  // nothing left to store (every row typed was taken away again): nothing is saved
  const auto save = [this] { return (Rows.isEmpty() && DeletedRows.isEmpty()) || btnSaveClick(); };
  return zandor::maybeSave(this, save, {});
}

void TFpubSal_orderBook_id::done(int r) {
  if (r != QDialog::Accepted && !MaySetRowsAside()) return;
  QDialog::done(r);
}

void TFpubSal_orderBook_id::btnEdtbook_nameClick() {
  if (!Issue.found()) return;
  if (!Rows.isEmpty()) {
    ShowWarning(QStringLiteral("已产生记录表，请先关闭窗口，重新进入一下"));
    return;
  }
  const QString title = edtName->text().trimmed();
  zandor::db::Transaction tx;
  TbtAdoQuery q;
  const bool ok = tx.isActive() &&
                  q.RunSQLMsg(QStringLiteral("update bas_bookinfo set book_name = ?, name_jp = ? where book_id = ?"),
                              QVariantList{title, GetPYInitials(title), Issue.bookId}) &&
                  q.RunSQLMsg(QStringLiteral("update pub_salorder_bookid set book_name = ?, name_jp = ? where book_id = ?"),
                              QVariantList{title, GetPYInitials(title), Issue.bookId}) &&
                  tx.commit();
  if (ok) ShowInfo(QStringLiteral("操作已成功!"));
}

void TFpubSal_orderBook_id::ShowRows() {
  filling_ = true;
  std::optional<SortingPaused> paused(DBGridEh1);
  DBGridEh1->setRowCount(static_cast<int>(Rows.size()));
  for (int r = 0; r < Rows.size(); ++r) {
    const SubscriptionRow& s = Rows[r];
    const QStringList cells = {s.clientNo, s.clientName, QString::number(s.number1), QString::number(s.number2),
                               QString::number(s.number3), QString::number(s.number2 + s.number3), s.modeId,
                               s.flagUp, s.address, s.shangqian.toString(2), s.bookName, s.isbn,
                               QString::number(s.bookId), s.price.toString(2), s.discount.toString(2), s.nameJp,
                               s.goodsClass};
    for (int c = 0; c < kCols; ++c) {
      auto* item = new QTableWidgetItem;
      // quantities are numbers (they sort as numbers)
      if (c == kN1 || c == kN2 || c == kN3 || c == kN4 || c == kBookId)
        item->setData(Qt::DisplayRole, cells[c].toInt());
      else
        item->setText(cells[c]);
      // the client of a row added by hand is typed until it is known
      const bool clientTyped = c == kClientNo && s.id == 0 && s.clientName.isEmpty();
      if (c != kN3 && c != kMode && !clientTyped) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      if (c == kClientNo) item->setData(Qt::UserRole, r);
      DBGridEh1->setItem(r, c, item);
    }
  }
  paused.reset();
  filling_ = false;
  ShowCurrentMode();
}

void TFpubSal_orderBook_id::TakeEdits() {
  for (int v = 0; v < DBGridEh1->rowCount(); ++v) {
    const int r = RowAt(v);
    if (r < 0) continue;
    SubscriptionRow& s = Rows[r];
    bool ok = false;
    const long long n3 = DBGridEh1->item(v, kN3)->text().trimmed().toLongLong(&ok);
    QString mode = DBGridEh1->item(v, kMode)->text().trimmed();
    if (mode != QStringLiteral("代销") && mode != QStringLiteral("包销")) mode = s.modeId;
    if ((ok && n3 != s.number3) || mode != s.modeId) {
      if (ok) s.number3 = n3;
      s.modeId = mode;
      s.number4 = s.number2 + s.number3;
      s.changed = true;
    }
  }
  filling_ = true;
  {
    const SortingPaused paused(DBGridEh1);
    for (int v = 0; v < DBGridEh1->rowCount(); ++v)
      if (const int r = RowAt(v); r >= 0)
        DBGridEh1->item(v, kN4)->setData(Qt::DisplayRole, static_cast<int>(Rows[r].number2 + Rows[r].number3));
  }
  filling_ = false;
}
