#pragma once
// The trade history of one book: every line of one kind of bill that
// concerns it, optionally for one party, one warehouse and a date range,
// with the book's stock.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

#include "foundation/RootForms.h"

namespace zandor::documents {

// The kinds of history, in the order of the window's list.
QStringList billHistoryNames();
// The right each kind needs (empty: none).
QString billHistoryRight(int entry);

struct BillHistoryFilter {
  int entry = 0;
  long long bookId = 0;
  QString party;          // client or supplier code
  bool allParties = false;
  QDate from, to;         // null: open
  QString libNo;          // empty: every warehouse
};

struct BillHistorySql {
  QString sql;
  QVariantList params;
};

// The statement of one history query; values bound, dates half-open.
BillHistorySql billHistoryQuery(const BillHistoryFilter& f);

}  // namespace zandor::documents

class TFPubBillHistory : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPubBillHistory(QWidget* parent = nullptr);
  ~TFPubBillHistory() override;

  Q_INVOKABLE void SetBook(qlonglong bookId, const QString& publish, const QString& bookName, const QString& isbn);
  Q_INVOKABLE void SetParty(const QString& party, bool allParties);
  Q_INVOKABLE void SetBillType(int entry);
  Q_INVOKABLE bool btnQueryClick();
  bool btnExportClick();
  bool btnPrintClick();
  // Shows the book's stock (of the chosen warehouse, or of all).
  void ShowStock();

  long long BookId = 0;
  QString Party;
  QList<QRadioButton*> RadioBillName;
  QLabel *ST_BookName, *ST_ISBN, *St_Publish, *ST_Lib;
  QCheckBox *FromDateCheck, *ToDateCheck, *cbx_client;
  QDateTimeEdit *FromDate, *ToDate;
  QComboBox* cbxLibno;
  QPushButton *btnQuery, *btnExport, *btnPrint, *btnClose;
  QTableView* DBGridEh1;
  QSqlQueryModel* Qry_History;
  QString LastSql;

 protected:
  void FormShow() override;

 private:
  int entry() const;
};

void registerBillHistory();

// 历史查询 of a list's line: the history of the line's book with every party
// ("请选择书目！" when `line` is empty or names no book), of the kind at
// `entry` of billHistoryNames() (-1: the window's first). False when nothing
// was shown.
bool ShowLineBookHistory(QWidget* parent, const QSqlRecord& line, int entry = -1);
