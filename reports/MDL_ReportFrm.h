#pragma once
// The report and analysis window bases.
//
//   TMDL_ReportFrm     toolbar 查询 / 打印预览 / 输出 / 关闭 over a read-only
//                      result grid with a footer row; print preview through
//                      the report templates, export of the whole grid.
//   TMDL_Analyse       adds the date range with its check boxes, the sort
//                      box, copying result rows to a book clipboard and the
//                      .ddt interface file that bills import as lines.
//   TMDL_ReportFrmNew  the report base whose export always writes a workbook.
//
// A descendant sets its columns (`DBGridEh1->model()->setColumns`), builds
// its statement in BuildQuery() and adds computed fields in CalcFields().
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/RootForms.h"
#include "reports/ReportGrid.h"
#include "reports/ReportQuery.h"

class TMDL_ReportFrm : public TRootFrm {
  Q_OBJECT
 public:
  explicit TMDL_ReportFrm(QWidget* parent = nullptr);

  zandor::reports::ReportGrid* DBGridEh1;
  QToolBar* ToolBar;
  QToolButton *ToolBtnFind, *ToolBtnPrint, *ToolBtnExport, *ToolBtnHelp, *ToolBtnClose;
  QWidget* FilterPanel;          // descendants put their filter controls here
  QHBoxLayout* FilterLayout;

  zandor::reports::ReportTableModel* Model() const { return DBGridEh1->model(); }
  // Every row of the result (a paged one is read to its end first).
  const zandor::reports::ReportResult& Result() const { return DBGridEh1->model()->result(); }
  QString LastSql() const { return lastSql_; }

  // Runs the statement (worker connection, progress, cancel) and shows the
  // rows; a failure shows QueryErrorText() and leaves the grid empty.
  // A paged window (SetPaged) shows the first page at once and reads on as
  // the grid scrolls; its statement carries its computed columns itself
  // (CalcFields is not asked) so that the footer sums them on the server.
  bool OpenQuery(const zandor::reports::ReportStatement& st);
  void SetPaged(bool paged) { paged_ = paged; }
  bool IsPaged() const { return paged_; }
  // A text button appended to a toolbar (the windows' own commands).
  static QToolButton* AddToolButton(QToolBar* bar, const QString& caption, const char* name);

 public slots:
  virtual bool ToolBtnFindClick();
  virtual bool ToolBtnPrintClick();
  virtual bool ToolBtnExportClick();
  void ToolBtnCloseClick() { close(); }

 protected:
  // The statement of the query command (empty sql: nothing to run).
  virtual zandor::reports::ReportStatement BuildQuery() { return {}; }
  virtual void CalcFields(zandor::reports::ReportResult&) {}
  // What a failing query tells the user.
  virtual QString QueryErrorText() const { return QStringLiteral("查询出错，请检查条件!"); }
  // Print: the template of the print folder (empty: print does nothing) and
  // the report variables (dataset "vars", one row).
  virtual QString TemplateName() const { return {}; }
  virtual QMap<QString, QString> ReportVariables() const { return {}; }
  // Export: the right checked first (empty: none) and the proposed name.
  virtual QString ExportRight() const { return {}; }
  virtual QString ExportName() const { return QStringLiteral("资料保存"); }
  virtual void RowDoubleClicked(int) {}

  // Prints `templateName` over the result (dataset "master"), the shop row
  // ("company") and the variables ("vars").
  bool PrintResult(const QString& templateName, const QMap<QString, QString>& vars);
  // Exports the grid's visible columns, all rows, typed values.
  bool ExportResult(const QString& proposedName);

  QVBoxLayout* MainLayout;

 private:
  QString lastSql_;
  bool running_ = false;
  bool paged_ = false;
};

class TMDL_Analyse : public TMDL_ReportFrm {
  Q_OBJECT
 public:
  explicit TMDL_Analyse(QWidget* parent = nullptr);

  QCheckBox *FromDateCheck, *ToDateCheck;
  QDateEdit *dtBegin, *dtEnd;
  QComboBox* cbxOrder;
  QLabel* lblOrder;
  // a window without sort orders shows neither the box nor its caption
  void HideOrder();
  QAction *acCopyToClip, *acCopyToClipSingle, *acClipNameShow, *acExportDdt;
  QString SQLWhere, AreaCode, AreaName;

  // Half-open date bounds on `column`: >= begin, < the day after end.
  void AppendDateBounds(QString& sql, QVariantList& params, const QString& column) const;

  // Writes BOOK_ID, ISBN, BOOK_NAME, PUBLISH, NUMBER, PRICE of every row (the
  // fields the result has) to a .ddt file; no rows, no file.
  bool ExportLinesToDdt(const QString& fileName, QString* error = nullptr);

 public slots:
  Q_INVOKABLE void acCopyToClipExecute();
  Q_INVOKABLE void acCopyToClipSingleExecute();
  void acClipNameShowExecute();
  // The export menu's "输出为Zandor接口文件".
  bool acExportDdtExecute();

 protected:
  // Key under which this window opens the clipboard window, and the base
  // name of its interface file (empty: the command is hidden).
  virtual QString ClipKey() const { return {}; }
  virtual QString DdtBaseName() const { return {}; }
  QHBoxLayout* DateLayout;
};

class TMDL_ReportFrmNew : public TMDL_ReportFrm {
  Q_OBJECT
 public:
  explicit TMDL_ReportFrmNew(QWidget* parent = nullptr);
 public slots:
  bool ToolBtnExportClick() override;
 protected:
  QString ExportName() const override { return QStringLiteral("往来单位退货率.xlsx"); }
};
