/*
 * Merges a duplicate book, client or supplier into the record that is kept. The window stacks one
 * panel per kind, and all three start buttons go through join(), which checks the pair, asks,
 * merges and then refreshes the matching list window if it is open. The numbers can be typed or
 * fetched with a modal finder. The finders share a base that runs the query and handles the
 * choice; each derived finder builds its own SQL and, in Describe(), turns the chosen row into
 * SelectedKey and SelectedText, which the window reads after exec() returns.
 */
#include "masterdata/JoinBasBookinfo.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Conversions.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/TitleWord.h"
#include "foundation/Settings.h"

using namespace zandor::masterdata;

namespace {

QPushButton* button(QWidget* parent, const QString& caption, const char* name) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // Without this, Enter in an input box of the dialog could press one of the buttons, and one of
  // them starts a merge.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* box(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// The label stays hidden until a finder has supplied a text for it.
QLabel* beside(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setVisible(false);
  return l;
}

// One panel: old and kept inputs, each with 查找 and the text beside it.
QWidget* panel(QWidget* parent, const QString& oldCaption, const QString& newCaption, QLineEdit* oldBox,
               QLineEdit* newBox, QPushButton* findOld, QPushButton* findNew, QLabel* oldText, QLabel* newText,
               QPushButton* start) {
  auto* w = new QWidget(parent);
  auto* g = new QGridLayout(w);
  // The controls were created as children of the window; they move to the page so that the stack
  // shows and hides them together with it.
  for (QWidget* c : std::initializer_list<QWidget*>{oldBox, newBox, findOld, findNew, oldText, newText, start})
    c->setParent(w);
  g->addWidget(new QLabel(oldCaption, w), 0, 0);
  g->addWidget(oldBox, 0, 1);
  g->addWidget(findOld, 0, 2);
  g->addWidget(oldText, 1, 1, 1, 2);
  g->addWidget(new QLabel(newCaption, w), 2, 0);
  g->addWidget(newBox, 2, 1);
  g->addWidget(findNew, 2, 2);
  g->addWidget(newText, 3, 1, 1, 2);
  g->addWidget(start, 4, 0, 1, 3);
  return w;
}

// The refresh is called by its name, which avoids depending on the list windows' headers. The name
// must therefore stay invokable there: a renamed slot fails only at run time. When no such window
// is found nothing happens.
void refreshOpen(const char* windowClass) {
  if (QWidget* w = zandor::FindForm(QString::fromLatin1(windowClass)))
    QMetaObject::invokeMethod(w, "acRefreshExecute");
}

}  // namespace

TFpubJoinBasBookinfo::TFpubJoinBasBookinfo(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("资料合并"));
  auto* main = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  main->addWidget(pages_);

  edtOldBook = box(this, "edtOldBook");
  edtNewBook = box(this, "edtNewBook");
  lblOldBook = beside(this);
  lblNewBook = beside(this);
  btnFindold = button(this, QStringLiteral("查找"), "btnFindold");
  btnFindNew = button(this, QStringLiteral("查找"), "btnFindNew");
  btnJoinBookinfo = button(this, QStringLiteral("开始图书资料合并(同时删除老资料)"), "btnJoinBookinfo");
  // The order of the addWidget() calls on the stack fixes the numbers SetPanel() takes: 0 books, 1
  // clients, 2 suppliers.
  pages_->addWidget(panel(pages_, QStringLiteral("老资料内部序号"), QStringLiteral("新资料（合并之后）内部序号"),
                          edtOldBook, edtNewBook, btnFindold, btnFindNew, lblOldBook, lblNewBook, btnJoinBookinfo));

  edtOldClient = box(this, "edtOldClient");
  edtNewClient = box(this, "edtNewClient");
  lblOldClient = beside(this);
  lblNewClient = beside(this);
  btnFindClinetold = button(this, QStringLiteral("查找"), "btnFindClinetold");
  btnFindClinetNew = button(this, QStringLiteral("查找"), "btnFindClinetNew");
  BtnJoinClient = button(this, QStringLiteral("开始客户资料合并(同时删除老资料)"), "BtnJoinClient");
  pages_->addWidget(panel(pages_, QStringLiteral("老客户编码"), QStringLiteral("新客户编码"), edtOldClient,
                          edtNewClient, btnFindClinetold, btnFindClinetNew, lblOldClient, lblNewClient, BtnJoinClient));

  edtOldProvide = box(this, "edtOldProvide");
  edtNewProvide = box(this, "edtNewProvide");
  lblOldProvide = beside(this);
  lblNewProvide = beside(this);
  BitBtn2 = button(this, QStringLiteral("查找"), "BitBtn2");
  BitBtn3 = button(this, QStringLiteral("查找"), "BitBtn3");
  BtnJoinProvide = button(this, QStringLiteral("开始供应商资料合并(同时删除老资料)"), "BtnJoinProvide");
  pages_->addWidget(panel(pages_, QStringLiteral("老供应商编码"), QStringLiteral("新供应商编码"), edtOldProvide,
                          edtNewProvide, BitBtn2, BitBtn3, lblOldProvide, lblNewProvide, BtnJoinProvide));

  connectValidated(btnJoinBookinfo, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::btnJoinBookinfoClick);
  connectValidated(BtnJoinClient, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::BtnJoinClientClick);
  connectValidated(BtnJoinProvide, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::BtnJoinProvideClick);
  connect(btnFindold, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::btnFindoldClick);
  connect(btnFindNew, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::btnFindNewClick);
  connect(btnFindClinetold, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::btnFindClinetoldClick);
  connect(btnFindClinetNew, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::btnFindClinetNewClick);
  connect(BitBtn2, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TFpubJoinBasBookinfo::BitBtn3Click);
}

// A number out of range is pulled to the nearest panel: -1 shows books, 7 shows suppliers.
void TFpubJoinBasBookinfo::SetPanel(int panel) { pages_->setCurrentIndex(qBound(0, panel, 2)); }

// Returns false at the first step that does not go through, and both boxes then keep their text
// for another try.
bool TFpubJoinBasBookinfo::join(MergeKind kind, QLineEdit* oldBox, QLineEdit* newBox, const char* ownerClass) {
  // the old record is deleted for good: asked only of a pair that may be merged
  const QString o = oldBox->text().trimmed(), n = newBox->text().trimmed();
  // mergeRefusal() gives the reason as text; an empty string means the pair may be merged. The
  // same trimmed values serve the check, the question and the merge, so the operator confirms
  // exactly what is carried out.
  if (const QString refusal = mergeRefusal(kind, o, n); !refusal.isEmpty()) {
    ShowWarning(refusal);
    return false;
  }
  // The two-argument arg() fills all places in one pass, so a code that itself contains %2 is not
  // expanded again.
  if (!AskYesNo(QStringLiteral("老资料%1的单据和库存将全部转到新资料%2，然后删除老资料%1，删除后不能恢复！是否继续合并？")
                    .arg(o, n),
                QStringLiteral("资料合并")))
    return false;
  // No message is shown here on failure, and the question is not repeated.
  if (!mergeRecords(kind, o, n, AppState().OperatorName)) return false;
  ShowMsgBox(QStringLiteral("操作已完成!"), zandor::appTitle(), 2);
  // the old record is gone: its number must not be merged a second time
  oldBox->clear();
  // The box of the kept record is left filled, so several old records can be merged into it one
  // after another.
  refreshOpen(ownerClass);
  return true;
}

// The three handlers differ only in the kind, the pair of boxes and the list window that is
// refreshed afterwards.
bool TFpubJoinBasBookinfo::btnJoinBookinfoClick() {
  return join(MergeKind::Book, edtOldBook, edtNewBook, "TBAS_Bookinfofrm");
}
bool TFpubJoinBasBookinfo::BtnJoinClientClick() {
  return join(MergeKind::Client, edtOldClient, edtNewClient, "TBAS_ClientFrm");
}
bool TFpubJoinBasBookinfo::BtnJoinProvideClick() {
  return join(MergeKind::Supplier, edtOldProvide, edtNewProvide, "TBAS_ProvideFrm");
}

// Cancelling the finder leaves the box and the text beside it untouched.
void TFpubJoinBasBookinfo::findBook(QLineEdit* target, QLabel* text) {
  TFpubJoinBook1 f(this);
  if (f.exec() != QDialog::Accepted) return;
  target->setText(f.SelectedKey);
  text->setText(f.SelectedText);
  text->setVisible(true);
}

// The flag decides which table the finder searches; it has to agree with the panel, since the code
// found is used for that kind of merge.
void TFpubJoinBasBookinfo::findPartner(bool supplier, QLineEdit* target, QLabel* text) {
  TFpubJoinClient f(supplier, this);
  if (f.exec() != QDialog::Accepted) return;
  target->setText(f.SelectedKey);
  text->setText(f.SelectedText);
  text->setVisible(true);
}

// --- finders ---------------------------------------------------------------------------

TFpubJoinFind::TFpubJoinFind(QWidget* parent) : TRootNewFrm(parent) {
  auto* main = new QVBoxLayout(this);
  // Still empty at this point: the derived constructors add their rows later through AddBox(), and
  // these appear above the buttons because the form layout was placed first.
  Boxes = new QFormLayout;
  main->addLayout(Boxes);
  auto* buttons = new QHBoxLayout;
  btnQuery = button(this, QStringLiteral("查询"), "btnQuery");
  btnSelbook = button(this, QStringLiteral("选中返回"), "btnSelbook");
  btnClose = button(this, QStringLiteral("取消返回"), "btnClose");
  buttons->addWidget(btnQuery);
  buttons->addWidget(btnSelbook);
  buttons->addWidget(btnClose);
  main->addLayout(buttons);
  model = new QSqlQueryModel(this);
  grid = new QTableView(this);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  main->addWidget(grid, 1);
  // The click reaches the query of the derived finder, since each one builds its own statement.
  connect(btnQuery, &QPushButton::clicked, this, [this] { btnQueryClick(); });
  connect(btnSelbook, &QPushButton::clicked, this, &TFpubJoinFind::btnSelbookClick);
  connect(grid, &QTableView::doubleClicked, this, &TFpubJoinFind::btnSelbookClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* TFpubJoinFind::AddBox(const QString& caption, const char* name) {
  QLineEdit* e = box(this, name);
  Boxes->addRow(caption, e);
  return e;
}

// Shared by the finders: shows the result, or empties the grid on an error so that no row of an
// earlier search can be picked.
bool TFpubJoinFind::RunQuery(const QString& sql, const QVariantList& params) {
  TbtAdoQuery q;
  if (!q.OpenSQL(sql, params)) {
    model->clear();
    ShowWarning(QStringLiteral("查询有错误，请重新查询!"));
    return false;
  }
  // The model takes over the open query, because q itself ends with this function.
  model->setQuery(q.takeQuery());
  // Selecting the first row lets the operator return it without clicking in the grid.
  if (model->rowCount() > 0) grid->selectRow(0);
  return true;
}

// Serves both the button and a double click. With no rows the dialog stays open.
bool TFpubJoinFind::btnSelbookClick() {
  if (model->rowCount() == 0) return false;
  const QModelIndex cur = grid->currentIndex();
  // Describe() must run before accept(), as the caller reads the key and the text as soon as
  // exec() returns. Without a current cell the first row is taken.
  Describe(cur.isValid() ? cur.row() : 0);
  accept();
  return true;
}

TFpubJoinBook1::TFpubJoinBook1(QWidget* parent) : TFpubJoinFind(parent) {
  setWindowTitle(QStringLiteral("图书资料合并查找"));
  edtClient = AddBox(QStringLiteral("主要供应商"), "edtClient");
  edtClient->setToolTip(QStringLiteral("此功能只能作参考"));
  edtISBN = AddBox(QStringLiteral("ISBN"), "edtISBN");
  edtBookName = AddBox(QStringLiteral("书名或书名简拼"), "edtBookName");
  edtPrice = AddBox(QStringLiteral("价格"), "edtPrice");
  edtAuthor = AddBox(QStringLiteral("作者"), "edtAuthor");
  edtPublish = AddBox(QStringLiteral("出版社"), "edtPublish");
  edtSelfNo = AddBox(QStringLiteral("自编码"), "edtSelfNo");
}

// Each filled box adds one condition, and the values are collected in the order of their
// placeholders; a new condition must extend sql and p together.
bool TFpubJoinBook1::btnQueryClick() {
  // Describe() reads columns 0 to 3 by position, so the start of this column list must not be
  // reordered. The fixed condition on book_id also lets every later one begin with "and".
  QString sql = QStringLiteral("select BOOK_ID, ISBN, BOOK_NAME, PRICE, PUBLISH, AUTHOR, BUSI_CLASS, PUBLISH_DATE, "
                               "BUILD_TIME, CLIENT_ID, SELF_NO, ALLOWUSE from bas_bookinfo where book_id <> -1");
  QVariantList p;
  const QString name = edtBookName->text().trimmed();
  if (!name.isEmpty()) {
    // The first character decides how the box is understood: "hlm" searches the initials, "红楼梦"
    // the title. "1984" also searches the title, because digits lie below 'A'.
    const ushort c = name.at(0).unicode();
    sql += QStringLiteral(" and ") +
           zandor::bookTextContains(c >= u'A' && c <= u'z' ? zandor::BookText::Initials : zandor::BookText::Title, name, &p);
  }
  QString isbn = edtISBN->text().trimmed();
  if (!isbn.isEmpty()) {
    // With the 13-digit setting off, a 13-character ISBN is converted before the search, and the
    // box is updated so the operator sees what was really looked for.
    if (!zandor::settings::settingOn(zandor::settings::Isbn13) && isbn.size() == 13) {
      isbn = Ean13ToIsbn10(isbn);
      edtISBN->setText(isbn);
    }
    sql += QStringLiteral(" and isbn ilike ?");
    p << zandor::likeContains(isbn);
  }
  if (!edtAuthor->text().trimmed().isEmpty()) {
    sql += QStringLiteral(" and author ilike ?");
    p << zandor::likeContains(edtAuthor->text().trimmed());
  }
  if (!edtPrice->text().trimmed().isEmpty()) {
    bool ok = false;
    const Decimal price = Decimal::fromString(edtPrice->text().trimmed(), &ok);
    // A price that is not a number ends the search before any SQL is run; the grid keeps its
    // earlier rows.
    if (!ok) {
      ShowWarning(QStringLiteral("查询有错误，请重新查询!"));
      return false;
    }
    // The cast makes the comparison numeric, so 25 also finds a price stored as 25.00.
    sql += QStringLiteral(" and price = ?::numeric");
    p << price.toString();
  }
  // Publisher and main supplier must match in full, unlike the partial matches on ISBN, author and
  // own number. Only these fixed column names are put into the text; what was typed is bound.
  for (auto [e, col] : {std::pair{edtPublish, "publish"}, std::pair{edtClient, "client_id"}}) {
    if (e->text().trimmed().isEmpty()) continue;
    sql += QStringLiteral(" and %1 = ?").arg(QLatin1String(col));
    p << e->text().trimmed();
  }
  if (!edtSelfNo->text().trimmed().isEmpty()) {
    sql += QStringLiteral(" and self_no ilike ?");
    p << zandor::likeContains(edtSelfNo->text().trimmed());
  }
  // At most the 100 matches with the lowest book_id are listed; a book beyond them needs a
  // narrower search.
  return RunQuery(sql + QStringLiteral(" order by book_id limit 100"), p);
}

// The key is the BOOK_ID that goes into the merge box. The text joins ISBN, title and price with
// asterisks, so the operator can recognise the book.
void TFpubJoinBook1::Describe(int row) {
  auto at = [&](int col) { return model->data(model->index(row, col)).toString(); };
  SelectedKey = at(0);
  SelectedText = at(1) + u'*' + at(2) + u'*' + Decimal::fromVariant(model->data(model->index(row, 3))).toString();
}

TFpubJoinClient::TFpubJoinClient(bool supplier, QWidget* parent) : TFpubJoinFind(parent), supplier_(supplier) {
  setWindowTitle(QStringLiteral("查找客户供应商"));
  edtCode = AddBox(QStringLiteral("编码"), "edtCode");
  edtName = AddBox(QStringLiteral("名称"), "edtName");
  edtJp = AddBox(QStringLiteral("简拼"), "edtJp");
  edtPhone = AddBox(QStringLiteral("电话"), "edtPhone");
}

bool TFpubJoinClient::btnQueryClick() {
  // The table name is one of two literals. The condition on client_no leaves out a row with an
  // empty code, which could not serve as a key.
  QString sql = QStringLiteral("select CLIENT_NO, NAME, BUILD_DATE, PHONE, ADDRESS, CONTACT from %1 where client_no <> ''")
                    .arg(supplier_ ? QStringLiteral("bas_provide") : QStringLiteral("bas_client"));
  QVariantList p;
  // An empty box adds nothing; otherwise the text may stand anywhere in the column, in either
  // case.
  auto like = [&](QLineEdit* e, const char* col) {
    if (e->text().trimmed().isEmpty()) return;
    sql += QStringLiteral(" and %1 ilike ?").arg(QLatin1String(col));
    p << zandor::likeContains(e->text().trimmed());
  };
  like(edtName, "name");
  like(edtJp, "name_jp");
  // The code is compared in full and with regard to case, unlike name, initials and phone.
  if (!edtCode->text().trimmed().isEmpty()) {
    sql += QStringLiteral(" and client_no = ?");
    p << edtCode->text().trimmed();
  }
  like(edtPhone, "phone");
  return RunQuery(sql + QStringLiteral(" order by client_no limit 100"), p);
}

// Relies on code and name being the first two columns of the query.
void TFpubJoinClient::Describe(int row) {
  const QString code = model->data(model->index(row, 0)).toString();
  SelectedKey = code;
  SelectedText = code + u'*' + model->data(model->index(row, 1)).toString();
}

// Only the merge window is registered under its name; the finders are created directly in
// findBook() and findPartner().
void registerJoinForms() {
  zandor::registerForm(QStringLiteral("TFpubJoinBasBookinfo"),
                       [](QWidget* o) -> QWidget* { return new TFpubJoinBasBookinfo(o); });
}
