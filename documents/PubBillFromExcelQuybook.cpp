/*
 * Settles questionable rows of the import's work table, singly or in a batch. The single-row
 * commands act on the key that SetRow stored, so it has to run first; btnQueryClick then lists
 * similar books, and the grid's current line is the book that take and correct use. Commands that
 * change data ask for a yes, leave the table work to shared functions, and report through
 * rowsChanged. The batch commands need neither the row nor the grid and hand back the changed keys
 * in BatchRows.
 */
#include "documents/PubBillFromExcelQuybook.h"

#include <QGridLayout>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "documents/BillFromExcel.h"
#include "documents/ExcelQuestionRows.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

using namespace zandor::documents;

TFpubBillFromExcelQuybook::TFpubBillFromExcelQuybook(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FpubBillFromExcelQuybook"));
  setWindowTitle(QStringLiteral("查询？号书名"));
  auto* root = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  edtIsbn = new QLineEdit(this);
  edtTitle = new QLineEdit(this);
  edtPrice = new QLineEdit(this);
  int c = 0;
  for (auto [label, edit] : {std::pair{QStringLiteral("ISBN"), edtIsbn}, std::pair{QStringLiteral("书名"), edtTitle},
                             std::pair{QStringLiteral("定价"), edtPrice}}) {
    // Read-only because these texts are the search values and also what btnCorrectBookClick writes
    // into the book; they stay as SetRow filled them.
    edit->setReadOnly(true);
    boxes->addWidget(new QLabel(label, this), 0, c++);
    boxes->addWidget(edit, 0, c++);
  }
  root->addLayout(boxes);
  auto* buttons = new QGridLayout;
  auto button = [this, buttons](const QString& text, int row, int col) {
    auto* b = new QPushButton(text, this);
    // Buttons in a dialog are auto-default otherwise, and Enter could then start a command.
    b->setAutoDefault(false);
    buttons->addWidget(b, row, col);
    return b;
  };
  btnQuery = button(QStringLiteral("1.查询图书资料与这本书类似的资料"), 0, 0);
  btnTake = button(QStringLiteral("2.1选中后，用此书目替换临时表书目"), 0, 1);
  btnMarkNew = button(QStringLiteral("2.2图书资料里没有这本书,标记为新书"), 0, 2);
  btnCorrectBook = button(QStringLiteral("0.用临时表书目替换图书资料的信息"), 0, 3);
  btnBatchNew = button(QStringLiteral("批处理为新书"), 1, 0);
  btnBatchKnown = button(QStringLiteral("批处理为已有资料"), 1, 1);
  btnBatchIsbn = button(QStringLiteral("批量获取书号"), 1, 2);
  btnClose = button(QStringLiteral("关闭"), 1, 3);
  root->addLayout(buttons);
  DBGrid1 = new QTableView(this);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One model serves every query, so the view stays attached to it and only its contents change.
  books_ = new QSqlQueryModel(this);
  DBGrid1->setModel(books_);
  root->addWidget(DBGrid1, 1);
  resize(900, 480);

  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnTake, &QPushButton::clicked, this, [this] { btnTakeClick(); });
  connect(btnCorrectBook, &QPushButton::clicked, this, [this] { btnCorrectBookClick(); });
  connect(btnMarkNew, &QPushButton::clicked, this, [this] { btnMarkNewClick(); });
  connect(btnBatchNew, &QPushButton::clicked, this, [this] { btnBatchNewClick(); });
  connect(btnBatchKnown, &QPushButton::clicked, this, [this] { btnBatchKnownClick(); });
  connect(btnBatchIsbn, &QPushButton::clicked, this, [this] { btnBatchIsbnClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Trims and uppercases the ISBN, so " 750000001x " is searched as "750000001X"; title and price
// are taken unchanged. It runs no query itself.
void TFpubBillFromExcelQuybook::SetRow(int rowId, long long bookId, const QString& isbn, const QString& title,
                                       const QString& price) {
  rowId_ = rowId;
  bookId_ = bookId;
  edtIsbn->setText(isbn.trimmed().toUpper());
  edtTitle->setText(title);
  edtPrice->setText(price);
}

// True means the query ran, even when it found nothing; false means the SQL failed and the message
// was shown.
bool TFpubBillFromExcelQuybook::btnQueryClick() {
  QSqlQuery q(zandor::db::main());
  q.prepare(similarBooksSql());
  q.bindValue(QStringLiteral(":isbn"), shopIsbn(edtIsbn->text(), AppState().UseIsbn13Flag));
  q.bindValue(QStringLiteral(":title"), edtTitle->text());
  if (!q.exec()) {
    zandor::db::logError(QStringLiteral("questionable rows"), q.lastError().text());
    // An emptied grid has no current line, so selectedBook gives 0 and no book from an earlier
    // search can be taken for this row.
    books_->clear();
    ShowWarning(QStringLiteral("系统数据出错:") + zandor::db::redactSql(similarBooksSql()));
    return false;
  }
  // The model reads its rows from the query later on, so it takes the query over; q must not be
  // used after this.
  books_->setQuery(std::move(q));
  // Captions go by position and have to follow the column order of similarBooksSql. The loop stops
  // at the shorter side: with 10 columns, the last three of the 13 captions are left out.
  static const QStringList captions{"内部序号", "ISBN", "书名", "价格", "版别", "建立时间", "作者",
                                    "自编码", "统计分类", "出版日期", "ISBN分类", "商品分类", "包装系数"};
  for (int i = 0; i < captions.size() && i < books_->columnCount(); ++i)
    books_->setHeaderData(i, Qt::Horizontal, captions[i]);
  // The first match becomes current, so take and correct use it unless another line is picked.
  if (books_->rowCount() > 0) DBGrid1->selectRow(0);
  return true;
}

// Finds the key by column name, so reordering the columns does no harm as long as book_id stays
// among them. No current line or a null key gives 0, which callers treat as no book.
long long TFpubBillFromExcelQuybook::selectedBook() const {
  const QModelIndex i = DBGrid1->currentIndex();
  if (!i.isValid()) return 0;
  return books_->record(i.row()).value(QStringLiteral("book_id")).toLongLong();
}

void TFpubBillFromExcelQuybook::changed(bool batch) {
  // Calling an empty std::function throws, so the window also works with no callback set.
  if (rowsChanged) rowsChanged(batch);
}

// The book is checked before the question, and rowsChanged is called only after a successful
// replacement. Nothing selected, a No and a failed replacement all give false.
bool TFpubBillFromExcelQuybook::btnTakeClick() {
  const long long book = selectedBook();
  if (book <= 0) {
    ShowWarning(QStringLiteral("请先查询并选中一本书!"));
    return false;
  }
  if (!AskYesNo(QStringLiteral("确认替换吗?"), QStringLiteral("替换"))) return false;
  if (!takeBookForRow(rowId_, book)) {
    ShowWarning(QStringLiteral("替换没有完成，请重新查询!"));
    return false;
  }
  ShowInfo(QStringLiteral("替换已完成！"));
  changed(false);
  return true;
}

bool TFpubBillFromExcelQuybook::btnCorrectBookClick() {
  const long long book = selectedBook();
  if (book <= 0) {
    ShowWarning(QStringLiteral("请先查询并选中一本书!"));
    return false;
  }
  // another site's book is refused before the question: its own site keeps it
  if (otherSitesBook(book)) {
    ShowWarning(kOtherSitesBook);
    return false;
  }
  if (!AskYesNo(QStringLiteral("确认替换图书资料中的信息吗?"), QStringLiteral("替换"))) return false;
  // Comes back true when the reason was already shown, so the general message below does not
  // follow as a second one.
  bool told = false;
  if (!correctBookFromRow(rowId_, book, edtIsbn->text(), edtTitle->text(), edtPrice->text(), zandor::db::main(),
                          &told)) {
    if (!told) ShowWarning(QStringLiteral("替换没有完成，请检查书名和定价!"));
    return false;
  }
  ShowInfo(QStringLiteral("替换已完成！"));
  // The model still holds the values read before the correction, so the search is repeated; this
  // also moves the selection back to the first line.
  btnQueryClick();
  changed(false);
  return true;
}

// Needs no line in the grid, only the row key from SetRow.
bool TFpubBillFromExcelQuybook::btnMarkNewClick() {
  if (!AskYesNo(QStringLiteral("确认是新书吗?"), QStringLiteral("新书"))) return false;
  if (!markRowNew(rowId_)) return false;
  ShowInfo(QStringLiteral("新书标记已完成！"));
  changed(false);
  return true;
}

// Gives the number of rows marked, or a negative value when the answer was No or the batch failed.
// With no questionable rows it reports 0.
int TFpubBillFromExcelQuybook::btnBatchNewClick() {
  if (!AskYesNo(QStringLiteral("确认将有疑问的图书批处理成新书吗？"), QStringLiteral("新书提示"))) return -1;
  // Cleared after the question, so a No keeps the keys of the previous batch, while a new batch
  // never mixes its keys with old ones.
  BatchRows.clear();
  const int n = batchMarkNew(zandor::db::main(), &BatchRows);
  if (n >= 0) ShowInfo(QStringLiteral("已完成!共%1条标记为新书。").arg(n));
  // Called for a negative count too, so the listener must cope with an empty BatchRows.
  changed(true);
  return n;
}

// Follows the steps of btnBatchNewClick, but passes on the same ISBN flag that btnQueryClick gives
// to shopIsbn.
int TFpubBillFromExcelQuybook::btnBatchKnownClick() {
  if (!AskYesNo(QStringLiteral("确认将有疑问的图书批处理成已有资料的吗？"), QStringLiteral("问号提示"))) return -1;
  BatchRows.clear();
  const int n = batchTakeBestMatch(AppState().UseIsbn13Flag, zandor::db::main(), &BatchRows);
  if (n >= 0) ShowInfo(QStringLiteral("已完成!共%1条处理为已有资料。").arg(n));
  changed(true);
  return n;
}

int TFpubBillFromExcelQuybook::btnBatchIsbnClick() {
  if (!AskYesNo(QStringLiteral("确认所有图书批量获取ISBN吗？"), QStringLiteral("问号提示"))) return -1;
  BatchRows.clear();
  const int n = batchFetchIsbn(zandor::db::main(), &BatchRows);
  // The message carries no count; callers get it from the return value.
  if (n >= 0) ShowInfo(QStringLiteral("已完成!"));
  changed(true);
  return n;
}
