#pragma once
// 图书品种统计: the book statistics window on the analysis base.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "reports/AnalyBook.h"
#include "reports/MDL_ReportFrm.h"

class TFAnalyBook : public TMDL_Analyse {
  Q_OBJECT
 public:
  explicit TFAnalyBook(QWidget* parent = nullptr);

  QComboBox *cbx_pub, *cbxbusiclass, *cbxDept, *cbx_goodsclass, *cbxISBNclass, *cbxJxc_libno, *cbxLibno;
  QLineEdit *edtISBN, *wwDBDlgClient, *wwMclient_id, *EdtPrice, *edtBookName;
  QLabel* DBClientTxt;
  QLabel *lblPub, *lblISBN, *lblBookName;  // the captions of the three book boxes
  QCheckBox *cbxlib_low, *cbxsum, *cbxCalc;
  QList<QRadioButton*> BillKinds;
  QToolButton *ToolBtnChart, *ToolBtnHistory, *ToolBtnStock, *ToolBtnRank, *ToolBtnClip;

  int Kind() const;
  zandor::reports::AnalyBookFilter Filter() const;

 public slots:
  bool btnStockClick();
  bool btnHistoryClick();
  void btnChartClick();
  void wwDBDlgClientCustomDlg();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("图书品种统计报表"); }
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ANALY_BOOK_XLS"); }
  QString ExportName() const override { return QStringLiteral("图书品种统计"); }
  QString ClipKey() const override { return QStringLiteral("FANALYBOOK"); }
  QString DdtBaseName() const override { return QStringLiteral("图书品种统计"); }
  void RowDoubleClicked(int row) override;
  void FormShow() override;

 private:
  bool shown_ = false;
};
