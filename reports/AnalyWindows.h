/*
 * Declares a family of report windows that follow one path: Filter() gathers the boxes of a window
 * into a plain struct, and BuildQuery() hands the base class the statement to run. The detail
 * window is the exception, since it has no Filter() and works from books handed to it through
 * SetAnalysis(). Some windows also keep a value from the moment of the query, so that later clicks
 * on the boxes need not change what a listed result means. The box pointers have no initialiser
 * here, so the constructor has to set them before Filter() or BuildQuery() reads them.
 */
#pragma once
// The order, partner, stock and member analyses on the analysis skeleton
// (AnalyForm.h): each window is its table (AnalysisSpec, filter boxes
// included); it reads the boxes into a filter, hands it to the rules of
// AnalyOrder.h, AnalyCust.h or AnalyStock.h and shows the statement's rows.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>

#include "reports/AnalyCust.h"
#include "reports/AnalyOrder.h"
#include "reports/AnalyStock.h"
#include "reports/AnalyForm.h"
#include "reports/GroupPanel.h"

// Kind() and Filter() are const, so reading the boxes leaves the window unchanged. queriedKind_ is
// a separate member, because the radio buttons can be switched while an earlier result is still
// listed.
class TFAnalyOrder : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyOrder(QWidget* parent = nullptr);
  // Qt makes radio buttons exclude each other only among the children of one parent, or within one
  // QButtonGroup, so this pair has to share one of the two.
  QRadioButton *rbPur, *rbSal;  // 报订 / 收订
  QLineEdit *wwDBDlgClient, *wwDBComDlgArea, *edtISBN, *EdtPrice, *wwMclient_id, *edtBookName;
  QLabel* DBClientTxt;
  QComboBox *cbxDept, *cbxBookclass;
  QCheckBox* cbxAll;
  QToolButton* ToolBtnDetail;
  zandor::reports::OrderKind Kind() const;
  zandor::reports::AnalyOrderFilter Filter() const;
 public slots:
  void btnDetailClick();
  void wwDBDlgClientCustomDlg();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QMap<QString, QString> ReportVariables() const override;
 private:
  void relabel();
  // The start value keeps the member defined before a first query has run.
  zandor::reports::OrderKind queriedKind_ = zandor::reports::OrderKind::Purchase;
};

// Gets its books from outside and not from a filter: SetAnalysis() has to be called before a query
// can have any books to work on.
class TFAnalyOrderDetailOUT : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyOrderDetailOUT(QWidget* parent = nullptr);
  QRadioButton *rbPur, *rbSal;
  QLineEdit *edtPublish, *wwDBDlgClient, *edtISBN, *EdtPrice, *edtBookName;
  QCheckBox* cbxAll;
  // Create this after the grid's columns are set: the panel's constructor copies the column list
  // into its combo once, and columns set later would not be offered for grouping.
  zandor::reports::ReportGroupPanel* GroupPanel;  // rows grouped by a column
  // The books of the order statistics' last run and their figures.
  void SetAnalysis(const QList<zandor::reports::AnalysedBook>& books, zandor::reports::OrderKind kind);
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
 private:
  // Held by value, so the window keeps its books whatever happens to the list the caller passed
  // in.
  QList<zandor::reports::AnalysedBook> books_;
};

class TFAnalyCust : public zandor::reports::TAnalysisWindow {
  Q_OBJECT
 public:
  explicit TFAnalyCust(QWidget* parent = nullptr);
  QList<QRadioButton*> Kinds;
  QComboBox *cbxDept, *cbxbusiclass, *cbxLibno, *cbxJxcmode, *cbxProvider, *cbxCust, *cbxMan;
  QLineEdit *edtArea, *edtid, *edtISBN, *EdtPrice, *edtBookName, *edtname, *Edtbookid;
  QLabel *lblProvider, *lblCust;
  QToolButton* ToolBtnChart;
  int Kind() const;
  zandor::reports::AnalyCustFilter Filter() const;
 public slots:
  void btnChartClick();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void RowDoubleClicked(int row) override;
  void FormShow() override;
 private:
  QWidget* partnerClassCell();
  void kindChanged();
  // An int like the result of Kind(), and started at a valid kind so that it can be read before
  // the first query.
  int queriedKind_ = zandor::reports::kCustLoad;
};

// Derives from TMDL_ReportFrmNew and not from the analysis window base, so it declares its own
// date boxes and its own table of filter boxes. That table is const with no initialiser here, so
// its content can only come from the constructor's initialiser list and stays fixed for the life
// of the window.
class TFAnalyJXCCust : public TMDL_ReportFrmNew {
  Q_OBJECT
 public:
  explicit TFAnalyJXCCust(QWidget* parent = nullptr);
  QRadioButton *rbPur, *rbSal;  // 进货 / 销售
  QDateEdit *dtBegin, *dtEnd;
  QComboBox *cbxLibno, *cbxbusiclass;
  QLineEdit *edtBookName, *wwDBDlgClient;
  QLabel* DBClientTxt;
  zandor::reports::AnalyJxcCustFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("往来单位退货率分析报表"); }
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;
 private:
  // its filter boxes, as an analysis window's table names them
  const QVector<zandor::reports::form::FilterBox> boxes_;
};

class TFAnalyZXBook : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyZXBook(QWidget* parent = nullptr);
  QLineEdit *edtZX, *edtISBN, *edtBookName, *wwMclient_id, *edtLibFrom, *edtLibTo, *edtPriceFrom, *edtPriceTo;
  QComboBox *cbxISBNclass, *cbxGoodsclass, *cbxbusiclass, *cbxPub, *cbxLibno;
  QCheckBox* cbxIsNull;
  QToolButton* ToolBtnBatch;
  zandor::reports::AnalyZxFilter Filter() const;
 public slots:
  // 批量设定&P: the slow-seller batch dialog over the books listed.
  bool btnBatchClick();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;
 private:
  // Kept as text and apart from cbxLibno, which may show another warehouse by the time a command
  // works on the listed books.
  QString queriedLib_;  // the warehouse box as the list was made
};

class TFAnalyINVCheck : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyINVCheck(QWidget* parent = nullptr);
  QComboBox *cbxPub, *cbxbusiclass, *cbxDept, *cbxGoodsclass, *cbxISBNclass, *cbxLibno;
  QLineEdit *edtISBN, *EdtPrice, *edtBookName;
  QToolButton* ToolBtnLeak;
  zandor::reports::AnalyCheckFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void FormShow() override;
};

class TFAnalyINVLeak : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyINVLeak(QWidget* parent = nullptr);
  QCheckBox* cbxAllLeak;  // 包含所有漏盘品种
  QComboBox* cbxLibno;
  QToolButton* ToolBtnCheckTime;
  zandor::reports::AnalyLeakFilter Filter() const;
 public slots:
  bool btnCheckTimeClick();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  // the stocktake's report takes no period variables
  QMap<QString, QString> ReportVariables() const override { return {}; }
  void FormShow() override;
};

class TFAnalyExch : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyExch(QWidget* parent = nullptr);
  QComboBox *cbxbusiclass, *cbxGoodsclass, *cbxOutLib, *cbxInLib, *cbxMode;
  QLineEdit *EdtPrice, *edtISBN, *edtBookName, *wwMclient_id, *edtDiscFrom, *edtDiscTo;
  zandor::reports::AnalyExchFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void FormShow() override;
};

// Declares no boxes and no Filter() of its own, so BuildQuery() has to take its conditions from
// what the base class offers.
class TFAnalyGroupPub : public zandor::reports::TAnalysisWindow {
  Q_OBJECT
 public:
  explicit TFAnalyGroupPub(QWidget* parent = nullptr);
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QMap<QString, QString> ReportVariables() const override;
};

class TFAnalyBusiClass : public zandor::reports::TAnalysisWindow {
  Q_OBJECT
 public:
  explicit TFAnalyBusiClass(QWidget* parent = nullptr);
  QList<QRadioButton*> Kinds;
  QComboBox* cbxLibno;
  int Kind() const;
  zandor::reports::AnalyBusiFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void FormShow() override;
};

class TFAnaMember : public zandor::reports::TAnalysisWindow {
  Q_OBJECT
 public:
  explicit TFAnaMember(QWidget* parent = nullptr);
  QLineEdit* edtMember;
  QComboBox *cbxKind, *cbxLibno;
  zandor::reports::AnalyMemberFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void RowDoubleClicked(int row) override;
};

void registerAnalysisForms();
