#pragma once
// The stock movement report windows, the period and group summaries and the
// movement counter refresh (手动更新进销存报表). Each window builds its
// statement with reports/MovementReports.h and shows the rows; none keeps
// figures in a table other workstations could see.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "reports/AnalyBookFrm.h"
#include "reports/MDL_ReportFrm.h"
#include "reports/MovementReports.h"

// 手动更新进销存报表: the book statistics with the movement counters of each
// book, and 进销存更新 that refreshes them.
class TFAnalyBookNew : public TFAnalyBook {
  Q_OBJECT
 public:
  explicit TFAnalyBookNew(QWidget* parent = nullptr);
  QCheckBox* cbxFifo;  // 使用先进先出法计算供应商销售情况
  // Books per transaction of 进销存更新 (0: the rule's own).
  void SetRefreshBatch(int books) { refreshBatch_ = books; }
 public slots:
  bool btnJxcUpdateClick();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void FormShow() override;

 private:
  zandor::reports::AnalyBookFilter queried_;
  zandor::reports::ReportStatement queriedStatement_;  // the statement of the rows shown
  int refreshBatch_ = 0;
};

// The date pair and the warehouse box the movement and summary windows share.
class TMovementReportBase : public TMDL_ReportFrm {
  Q_OBJECT
 public:
  explicit TMovementReportBase(QWidget* parent = nullptr);
  QDateEdit *dtBegin, *dtEnd;
  QComboBox* cbxLibno;

 protected:
  // Adds a labelled control to the filter grid.
  void AddFilter(const QString& caption, QWidget* w);
  QComboBox* AddCombo(const QString& caption, const char* name);
  QLineEdit* AddEdit(const QString& caption, const char* name);
  // A supplier code box with its picker button and name label.
  QLineEdit* AddSupplierBox(const QString& caption, const char* name, QLabel** nameLabel);
  QMap<QString, QString> ReportVariables() const override;
  // Print and history need a current row with a book.
  bool HasCurrentBook() const;
  void OpenBook(int row);
  void FillLists(QComboBox* publisher, QComboBox* busiClass);

 private:
  class QGridLayout* grid_;
  int cells_ = 0;
};

// The book boxes the three movement reports share (each window makes and
// lays them out in its own order) and the filter they give.
class TJxcBookReport : public TMovementReportBase {
  Q_OBJECT
 public:
  using TMovementReportBase::TMovementReportBase;
  QComboBox *cbx_pub = nullptr, *cbxbusiclass = nullptr;
  QLineEdit *wwMclient_id = nullptr, *edtBookName = nullptr, *edtISBN = nullptr;
  QLabel* lblClient = nullptr;
  QToolButton* ToolBtnHistory = nullptr;

 protected:
  // The period, the warehouse and the book boxes.
  zandor::reports::JxcFilter BookFilter() const;
};

// 进销存快速报表 (menu 进销存报表).
class TINVJXCNewAFrm : public TJxcBookReport {
  Q_OBJECT
 public:
  explicit TINVJXCNewAFrm(QWidget* parent = nullptr);
  QLineEdit* EdtPrice;
  zandor::reports::JxcFilter Filter() const;

 public slots:
  bool ToolBtnPrintClick() override;
  bool btnHistoryClick();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("进销存报表新"); }
  void FormShow() override;
};

// 进销存报表快速查询: per book of the filter, its counters of the period.
class TINVJXCNew : public TJxcBookReport {
  Q_OBJECT
 public:
  explicit TINVJXCNew(QWidget* parent = nullptr);
  QComboBox *cbxOrder, *cbxAfterOrder;
  QToolButton *ToolBtnRefresh, *ToolBtnAbout;
  // the books of the last 查询, left of the figures
  zandor::reports::ReportGrid* DBGridBooks;
  // In the purchase order's picker a double-click picks the book instead
  // of opening it.
  bool PickerMode = false;
  zandor::reports::JxcFilter Filter() const;

 public slots:
  bool ToolBtnFindClick() override;
  bool ToolBtnPrintClick() override;
  // 数据更新: the last run again, sorted by 更新后排序.
  bool btnRefreshClick();
  void btnAboutClick();
  bool btnHistoryClick();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("进销存报表新"); }
  void RowDoubleClicked(int row) override;
  void FormShow() override;

 private:
  zandor::reports::JxcFilter queried_;
  bool hasRun_ = false;
};

// The picker of the purchase order window (统计3): 进销存报表快速查询 whose
// 选书 appends the current book to the order with the quantity asked.
class TINVJXCNew_1 : public QDialog {
  Q_OBJECT
 public:
  explicit TINVJXCNew_1(QWidget* parent = nullptr);
  TINVJXCNew* Report;
  QAction* acSelect;
 public slots:
  // Appends the current row's book to the calling bill; false when there
  // is no book or no bill to take it.
  bool acSelectExecute();
};

// 进销存报表 (menu 进销存报表单品种).
class TINVJXCFrm : public TJxcBookReport {
  Q_OBJECT
 public:
  explicit TINVJXCFrm(QWidget* parent = nullptr);
  QComboBox *cbxDept, *cbx_goodsclass, *cbxISBNclass;
  QLineEdit* EdtPrice;
  zandor::reports::JxcFilter Filter() const;

 public slots:
  bool ToolBtnPrintClick() override;
  bool btnHistoryClick();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void CalcFields(zandor::reports::ReportResult& r) override;
  QString TemplateName() const override { return QStringLiteral("进销存报表"); }
  QString ExportRight() const override { return QStringLiteral("BILL_LIST_XLS"); }
  QString ExportName() const override { return QStringLiteral("进销存报表"); }
  QString QueryErrorText() const override { return QStringLiteral("查询有错误，请重新设置条件!"); }
  void RowDoubleClicked(int row) override;
  void FormShow() override;
};

// 经理日报 and 经理月报: the totals of each day of the period.
class TFAnaly_DateSum : public TMovementReportBase {
  Q_OBJECT
 public:
  explicit TFAnaly_DateSum(QWidget* parent = nullptr);
  QToolButton* ToolBtnRefresh;
  QAction *acPrintMonth, *acPrintSales, *acPrintPurchase;
 public slots:
  bool ToolBtnPrintClick() override;
  // 数据更新: the last result shown again.
  bool btnRefreshClick();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("经理月报"); }
  void FormShow() override;
  bool PrintTemplate(const QString& name);
  QDate queriedFrom_, queriedTo_;
};

class TFAnaly_MonthSum : public TFAnaly_DateSum {
  Q_OBJECT
 public:
  explicit TFAnaly_MonthSum(QWidget* parent = nullptr);
 public slots:
  bool ToolBtnPrintClick() override { return false; }

 protected:
  QString TemplateName() const override { return {}; }
  void FormShow() override {}
};

// The group summaries: 统计分类汇总查询, 版别汇总查询, 供应商汇总查询.
class TFAnaGroupBase : public TMovementReportBase {
  Q_OBJECT
 public:
  TFAnaGroupBase(zandor::reports::GroupKind kind, QWidget* parent);

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override;
  bool ToolBtnPrintClick() override;
  void FormShow() override;
  zandor::reports::GroupKind kind_;
};

class TFAnaGroupBusi : public TFAnaGroupBase {
  Q_OBJECT
 public:
  explicit TFAnaGroupBusi(QWidget* parent = nullptr) : TFAnaGroupBase(zandor::reports::GroupKind::BusiClass, parent) {}
};
class TFAnaGroupPub : public TFAnaGroupBase {
  Q_OBJECT
 public:
  explicit TFAnaGroupPub(QWidget* parent = nullptr) : TFAnaGroupBase(zandor::reports::GroupKind::Publisher, parent) {}
};
class TFAnaGroupProvide : public TFAnaGroupBase {
  Q_OBJECT
 public:
  explicit TFAnaGroupProvide(QWidget* parent = nullptr)
      : TFAnaGroupBase(zandor::reports::GroupKind::Provider, parent) {}
};

// Registers the windows above by class name.
void registerMovementReportForms();
