/*
 * Declares the window as a specialisation of TAnalyBookRows, which calls back through BuildQuery,
 * ReportVariables and FormShow, while Kind and Filter expose the current choices.
 */
#pragma once
// 图书品种统计: the book statistics window on the analysis base.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "reports/AnalyBook.h"
#include "reports/AnalyForm.h"

class TFAnalyBook : public zandor::reports::TAnalyBookRows {
  Q_OBJECT
 public:
  explicit TFAnalyBook(QWidget* parent = nullptr);

  QComboBox *cbx_pub, *cbxbusiclass, *cbxDept, *cbx_goodsclass, *cbxISBNclass, *cbxJxc_libno, *cbxLibno;
  QLineEdit *edtISBN, *wwDBDlgClient, *wwMclient_id, *EdtPrice, *edtBookName;
  QLabel* DBClientTxt;
  QLabel *lblPub, *lblISBN, *lblBookName;  // the captions of the three book boxes
  QCheckBox *cbxlib_low, *cbxsum, *cbxCalc;
  // Indexed by AnalyBookKind, so the order of the buttons matters.
  QList<QRadioButton*> BillKinds;
  QToolButton *ToolBtnChart, *ToolBtnStock, *ToolBtnRank;

  int Kind() const;
  zandor::reports::AnalyBookFilter Filter() const;

 public slots:
  // True only when rows were present and their stock was updated.
  bool btnStockClick();
  void btnChartClick();
  void wwDBDlgClientCustomDlg();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QMap<QString, QString> ReportVariables() const override;
  void FormShow() override;

 private:
  // Set by the first FormShow, which does its setup once.
  bool shown_ = false;
};
