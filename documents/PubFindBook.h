#pragma once
// The book finder: searches the catalogue with up to fifteen filters and a
// sort order, and hands the chosen book to the window that opened it: a line
// on a bill (or the till), or the book filter of a query window.
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <functional>

#include "foundation/EditState.h"
#include "foundation/RootForms.h"

namespace zandor::documents {

struct FindBookFilter {
  QString libNo, storeNo, isbn, nameOrInitials, busiClass, price, idFrom, idTo, publish, goodsClass, stockFrom,
      stockTo, author, position, selfNo;
  QString order;  // an entry of sortEntries()
  // The stock row's cost discount is read only for an operator who may see it.
  bool showCost = true;
};

struct FindBookSql {
  QString sql;
  QVariantList params;
  QString error;  // a filter that is not a number where one is needed
};

// The sort entries of the finder.
QStringList findBookSortEntries();
// The statement of one search. Every value is bound; text filters match by
// containment with "%" and "_" meaning themselves. A warehouse or department
// limits the joined stock row, so a book without one is still listed.
FindBookSql findBookQuery(const FindBookFilter& f, int limit);

// The finder window class of a bill kind (empty: none).
QString finderClassForKind(int kind);
// The query window that asked for a book, by caller name (empty: not one).
QString queryWindowForCaller(const QString& caller);

// The finder's grid columns in the order shown: result field, caption.
const QList<QPair<QString, QString>>& findBookColumns();

}  // namespace zandor::documents

class TF_PubFindBook : public TRootNewFrm {
  Q_OBJECT
  Q_PROPERTY(int Tag MEMBER Tag)

 public:
  explicit TF_PubFindBook(QWidget* parent = nullptr);
  ~TF_PubFindBook() override;

  // The calling window's state (Browse: search only) and its caller name.
  zandor::EditState types = zandor::EditState::Insert;
  QString Caller;
  // What a pick does for the window that opened the finder to add books (a
  // bill, the till): given the book and the warehouse of the search, true
  // when the book was added. The finder knows no such window; the window
  // hands this over when it opens the finder. Query windows need none.
  std::function<bool(long long bookId, int libNo)> pickHook;
  int Tag = 0;
  // A search lists at most this many books.
  static constexpr int kMaxRows = 5000;

  QLineEdit *edtBookName, *edtISBN, *EdtPrice, *EdtMaxLib, *EdtMinLib, *EdtSelfNo, *EdtAuthor, *EdtMaxLib1,
      *EdtMinLib1, *edt_position, *DBEdtNum;
  QComboBox *cbxPub, *cbxBusiClass, *cbxorder, *cbxLibno, *cbxstore_no, *cbxgoodsClass;
  QCheckBox *cbxCount, *cbxMulSel;
  QPushButton *btnQuery, *btnSelect, *btnClose, *btnAll;
  QTableView* DBGridEh1;
  // Footer: the number of books found, and with 显示合计 the stock sum.
  QLabel* lblFooter;
  void ShowFooter();
  QSqlQueryModel* btQry_findbook;
  // Captions, order and visibility of the grid's columns after a query.
  void ShowColumns();

  zandor::documents::FindBookFilter Filter() const;
  bool btnQueryClick();
  // Hands the book of `row` (the current row when -1) to the caller. True
  // when it was handed over.
  bool btnSelectClick(int row = -1);
  int btnAllClick();
  int PickSelected();

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool handToQueryWindow(const QString& windowClass, long long id, const QString& isbn, const QString& name);
};

// One finder per bill kind, each beside its own bill.
class TF_PubFindBook1 : public TF_PubFindBook {
  Q_OBJECT
 public:
  explicit TF_PubFindBook1(QWidget* parent = nullptr);
};
#define ZANDOR_BILL_FINDER(N)                         \
  class TF_PubFindBook##N : public TF_PubFindBook1 {  \
   public:                                            \
    explicit TF_PubFindBook##N(QWidget* parent = nullptr); \
  };
ZANDOR_BILL_FINDER(2)
ZANDOR_BILL_FINDER(3)
ZANDOR_BILL_FINDER(4)
ZANDOR_BILL_FINDER(5)
ZANDOR_BILL_FINDER(6)
ZANDOR_BILL_FINDER(7)
ZANDOR_BILL_FINDER(8)
ZANDOR_BILL_FINDER(9)
ZANDOR_BILL_FINDER(10)
ZANDOR_BILL_FINDER(11)
#undef ZANDOR_BILL_FINDER

// Registers the finders with the window registry.
void registerBookFinders();
