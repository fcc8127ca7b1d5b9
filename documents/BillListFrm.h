#pragma once
// The frame the bill list windows share (单据查找, 进货分发, 单据批量审核):
// the kinds as radio buttons on top and the period boxes. TBillFinderFrm
// adds what 单据查找 and 进货分发 share: the conditions both offer and the
// lists behind them, the sort choices, the bill and line pages' export, the
// line's book history and the print of a page. Each window still makes its
// boxes in its own order (that order is the tab order) with these pieces.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariant>

#include "foundation/RootForms.h"

// 起始日期 and 终止日期, both ticked, on today: the period of the bill lists
// (and of the archive's restore, a dialog).
void makePeriodBoxes(QWidget* owner, QCheckBox*& fromCheck, QCheckBox*& toCheck, QDateEdit*& from, QDateEdit*& to);

class TBillListFrm : public TRootFrm {
  Q_OBJECT
 public:
  using TRootFrm::TRootFrm;
  QCheckBox* FromDateCheck = nullptr;
  QCheckBox* ToDateCheck = nullptr;
  QDateEdit* DatePicker1 = nullptr;
  QDateEdit* DatePicker2 = nullptr;

 protected:
  // Names the window (deleted when closed) and puts a radio button per
  // kind on top, the first ticked; returns the window's layout.
  QVBoxLayout* MakeFrame(const char* name, const QString& title, QButtonGroup*& kinds, const QStringList& captions,
                         bool stretch = false);
  // 起始日期 and 终止日期, both ticked, on today.
  void MakePeriod();
  // The period on row `row` of `g`, in its first four columns.
  void PlacePeriod(QGridLayout* g, int row);
  // A caption and its box in column pair `col` of row `row`; the label.
  QLabel* Place(QGridLayout* g, int row, int col, const QString& caption, QWidget* box);
  // The ticked ends of the period into a filter.
  template <class F>
  void PeriodInto(F& f) const {
    if (FromDateCheck->isChecked()) f.from = DatePicker1->date();
    if (ToDateCheck->isChecked()) f.to = DatePicker2->date();
  }
  // The period as the print templates' variables bdate and edate.
  QVariantMap PeriodVars() const;
};

class TBillFinderFrm : public TBillListFrm {
  Q_OBJECT
 public:
  using TBillListFrm::TBillListFrm;
  void btnExportClick();
  void btnHistoryClick();

  QLineEdit* wwDBDlgClient = nullptr;
  QPushButton* btnClient = nullptr;
  QComboBox* cbxclient_id = nullptr;
  QComboBox* cbxlibno = nullptr;
  QComboBox* cbxjxcmode = nullptr;
  QComboBox* cbxOperator = nullptr;
  QLineEdit* EdtRemark = nullptr;
  QLineEdit* EdtOrderno = nullptr;
  QLineEdit* EdtResNo = nullptr;
  QLineEdit* EdtAccNo = nullptr;
  QLineEdit* edtISBN = nullptr;
  QLineEdit* edtbook_name = nullptr;
  QComboBox* cbxOrder = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QTableView* gridBills = nullptr;
  QTableView* gridLines = nullptr;
  QLabel* lblFooter = nullptr;

 protected:
  // The partner's code (typed or picked), its picker button and the list
  // whose choice puts its code into the box.
  void MakePartyBoxes();
  // The partner's boxes in the first two column pairs of row `row`.
  void PlaceParty(QGridLayout* g, int row);
  // A box whose value is chosen from its list or typed.
  QComboBox* MakeChoice();
  // 备注, 单号, 对方单号, 对帐单号, 条码 and 书名.
  void MakeTextBoxes();
  // The sort choices: none, then the columns.
  void MakeOrderBox();
  // The 单据列表 and 单据明细 pages over their models (whole rows selected,
  // nothing edited).
  void MakePages(QAbstractItemModel* bills, QAbstractItemModel* lines);
  // Two widgets side by side in one cell.
  QWidget* SideBySide(QWidget* a, QWidget* b);
  // Fills the settlement, warehouse and operator lists: the first two empty
  // for "any", the warehouse the workstation's (fixed without the right).
  void FillLists();
  // The conditions both windows offer into their filter.
  template <class F>
  void FinderFilter(F& f) const {
    f.party = wwDBDlgClient->text();
    PeriodInto(f);
    f.lib = cbxlibno->currentText();
    f.operatorName = cbxOperator->currentText();
    f.remark = EdtRemark->text();
    f.mode = cbxjxcmode->currentText();
    f.orderNo = EdtOrderno->text();
    f.respNo = EdtResNo->text();
    f.accountNo = EdtAccNo->text();
    // a book picked in the finder holds while both book boxes are filled
    f.bookId = property("SelBookId").toLongLong();
    f.isbn = edtISBN->text();
    f.bookName = edtbook_name->text();
    f.order = cbxOrder->currentIndex() - 1;
  }
  // The line `row` of the line page with its values.
  virtual QSqlRecord LineRecord(int row) const = 0;
  // The rows through print/单据查询明细报表.rmf (the line page) or
  // print/单据查询主报表.rmf; `cname` the partner's name for the heading.
  // False after the message when nothing could be shown; `what` names
  // the window in the log.
  bool PrintPage(const QStringList& fields, const QVector<QVariantList>& rows, const QString& cname,
                 const char* what);
};
