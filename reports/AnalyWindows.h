#pragma once
// The order, partner, stock and member analyses on the analysis base: each
// window gathers its boxes into a filter, hands it to the rules of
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
#include "reports/GroupPanel.h"
#include "reports/MDL_ReportFrm.h"

// A book-row analysis: 历史查询 and the double-click on a row open the book.
class TAnalyBookRows : public TMDL_Analyse {
  Q_OBJECT
 public:
  explicit TAnalyBookRows(QWidget* parent = nullptr);
  QToolButton* ToolBtnHistory = nullptr;
 public slots:
  bool btnHistoryClick();
 protected:
  void RowDoubleClicked(int row) override;
  // A toolbar command before 关闭.
  QToolButton* AddCommand(const QString& caption, const char* name);
  // Time pickers beside the date pickers, following their check boxes.
  void AddTimePickers();
  QDateTime BeginAt() const;
  QDateTime EndAt() const;
  // Raises the "must be a number" error of a bad box.
  void CheckNumbers(bool ok, const QString& caption);
  QTimeEdit *DTime1 = nullptr, *DTime2 = nullptr;
};

class TFAnalyOrder : public TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyOrder(QWidget* parent = nullptr);
  QRadioButton *rbPur, *rbSal;  // 报订 / 收订
  QLineEdit *wwDBDlgClient, *wwDBComDlgArea, *edtISBN, *EdtPrice, *wwMclient_id, *edtBookName;
  QLabel* DBClientTxt;
  QComboBox *cbxDept, *cbxBookclass;
  QCheckBox* cbxAll;
  QToolButton *ToolBtnClip, *ToolBtnDetail;
  zandor::reports::OrderKind Kind() const;
  zandor::reports::AnalyOrderFilter Filter() const;
 public slots:
  void btnDetailClick();
  void wwDBDlgClientCustomDlg();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("订货统计报表"); }
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ANALY_ORDER_XLS"); }
  QString ExportName() const override { return QStringLiteral("订货统计"); }
  QString ClipKey() const override { return QStringLiteral("FANALYORDER"); }
  QString DdtBaseName() const override { return QStringLiteral("订货统计"); }
  void FormShow() override;
 private:
  void relabel();
  zandor::reports::OrderKind queriedKind_ = zandor::reports::OrderKind::Purchase;
};

class TFAnalyOrderDetailOUT : public TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyOrderDetailOUT(QWidget* parent = nullptr);
  QRadioButton *rbPur, *rbSal;
  QLineEdit *edtPublish, *wwDBDlgClient, *edtISBN, *EdtPrice, *edtBookName;
  QCheckBox* cbxAll;
  zandor::reports::ReportGroupPanel* GroupPanel;  // rows grouped by a column
  // The books of the order statistics' last run and their figures.
  void SetAnalysis(const QList<zandor::reports::AnalysedBook>& books, zandor::reports::OrderKind kind);
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString ExportName() const override { return QStringLiteral("订货详细导出"); }
 private:
  QList<zandor::reports::AnalysedBook> books_;
};

class TFAnalyCust : public TMDL_Analyse {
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
  QString TemplateName() const override { return QStringLiteral("往来单位统计报表"); }
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ANALY_CUST_XLS"); }
  QString ExportName() const override { return QStringLiteral("往来单位统计"); }
  void FormShow() override;
 private:
  void kindChanged();
  int queriedKind_ = zandor::reports::kCustLoad;
};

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
};

class TFAnalyZXBook : public TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyZXBook(QWidget* parent = nullptr);
  QLineEdit *edtZX, *edtISBN, *edtBookName, *wwMclient_id, *edtLibFrom, *edtLibTo, *edtPriceFrom, *edtPriceTo;
  QComboBox *cbxISBNclass, *cbxGoodsclass, *cbxbusiclass, *cbxPub, *cbxLibno;
  QCheckBox* cbxIsNull;
  QToolButton *ToolBtnClip, *ToolBtnBatch;
  zandor::reports::AnalyZxFilter Filter() const;
 public slots:
  // 批量设定&P: the slow-seller batch dialog over the books listed.
  bool btnBatchClick();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("滞销书统计报表"); }
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ANALY_ZXBOOK_XLS"); }
  QString ExportName() const override { return QStringLiteral("滞销书分析"); }
  QString ClipKey() const override { return QStringLiteral("FANALYZX"); }
  void FormShow() override;
 private:
  QString queriedLib_;  // the warehouse box as the list was made
};

class TFAnalyINVCheck : public TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyINVCheck(QWidget* parent = nullptr);
  QComboBox *cbxPub, *cbxbusiclass, *cbxDept, *cbxGoodsclass, *cbxISBNclass, *cbxLibno;
  QLineEdit *edtISBN, *EdtPrice, *edtBookName;
  QToolButton *ToolBtnClip, *ToolBtnLeak;
  zandor::reports::AnalyCheckFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("盘存统计报表"); }
  QString ExportRight() const override { return QStringLiteral("ANALY_CHECK_XLS"); }
  QString ExportName() const override { return QStringLiteral("盘存统计"); }
  QString ClipKey() const override { return QStringLiteral("FANALYINVCHECK"); }
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;
};

class TFAnalyINVLeak : public TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyINVLeak(QWidget* parent = nullptr);
  QCheckBox* cbxAllLeak;  // 包含所有漏盘品种
  QComboBox* cbxLibno;
  QToolButton *ToolBtnClip, *ToolBtnCheckTime;
  zandor::reports::AnalyLeakFilter Filter() const;
 public slots:
  bool btnCheckTimeClick();
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("全部盘点漏盘报表"); }
  QString ExportName() const override { return QStringLiteral("盘存统计漏盘查询"); }
  QString ClipKey() const override { return QStringLiteral("FANALYINVLEAK"); }
  void FormShow() override;
};

class TFAnalyExch : public TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyExch(QWidget* parent = nullptr);
  QComboBox *cbxbusiclass, *cbxGoodsclass, *cbxOutLib, *cbxInLib, *cbxMode;
  QLineEdit *EdtPrice, *edtISBN, *edtBookName, *wwMclient_id, *edtDiscFrom, *edtDiscTo;
  QToolButton* ToolBtnClip;
  zandor::reports::AnalyExchFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("调拨统计报表"); }
  QString ExportName() const override { return QStringLiteral("调拨统计"); }
  QString ClipKey() const override { return QStringLiteral("FANALYEXCH"); }
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;
};

class TFAnalyGroupPub : public TMDL_Analyse {
  Q_OBJECT
 public:
  explicit TFAnalyGroupPub(QWidget* parent = nullptr);
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("统计分析版别库存"); }
  QString ExportName() const override { return QStringLiteral("版别统计"); }
  QMap<QString, QString> ReportVariables() const override;
};

class TFAnalyBusiClass : public TMDL_Analyse {
  Q_OBJECT
 public:
  explicit TFAnalyBusiClass(QWidget* parent = nullptr);
  QList<QRadioButton*> Kinds;
  QComboBox* cbxLibno;
  int Kind() const;
  zandor::reports::AnalyBusiFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("统计分析统计分类"); }
  QString ExportName() const override { return QStringLiteral("统计分类分析"); }
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;
};

class TFAnaMember : public TMDL_Analyse {
  Q_OBJECT
 public:
  explicit TFAnaMember(QWidget* parent = nullptr);
  QLineEdit* edtMember;
  QComboBox *cbxKind, *cbxLibno;
  zandor::reports::AnalyMemberFilter Filter() const;
 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void RowDoubleClicked(int row) override;
  QString TemplateName() const override { return QStringLiteral("会员统计报表"); }
  QString ExportRight() const override { return QStringLiteral("ANALY_MEMBER_XLS"); }
  QString ExportName() const override { return QStringLiteral("会员统计"); }
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;
};

void registerAnalysisForms();
