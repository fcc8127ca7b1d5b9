#pragma once
// The sales bill reports: one window class per report over a shared base.
//   TFReport_Sal        销售日报    bills and lines with costs and margins
//   TFanalySellnumber   销售数量分析 the same reduced to quantities, plus a
//                                   per-book quantity summary
//   TFReoprt_Mem        会员分析    retail bills and lines of members
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>

#include "foundation/RootForms.h"
#include "reports/ReportGrid.h"
#include "reports/SalesReports.h"
#include "retail/HandOver.h"

class TSalesBillReportFrm : public TRootFrm {
  Q_OBJECT
  Q_PROPERTY(qlonglong SelBookId MEMBER SelBookId)
 public:
  TSalesBillReportFrm(zandor::reports::SalesVariant variant, QWidget* parent = nullptr);

  // filter panel
  QDateEdit *DatePicker1, *DatePicker2;
  QTimeEdit *DTime1, *DTime2;
  QCheckBox *FromDateCheck, *ToDateCheck, *cbxsum, *cbxMember;
  QLineEdit *wwDBDlgClient, *edtPos, *edtRemark, *EdtPosition, *EdtOrderno, *EdtResNo, *edtISBN, *edtbook_name,
      *edtmemcompany;
  QLabel* DBClientTxt;
  QPushButton *btnClientPick, *btnSelBook;
  QComboBox *cbxlibno, *cbxstore_no, *cbxjxcmode, *cbxOperator, *cbxSaleMan, *cbxgoodsclass, *cbxbusiclass, *cbxOrder;
  QList<QRadioButton*> RadioBillName;
  QTabWidget* PageControl1;
  zandor::reports::ReportGrid *gridList, *gridLines, *gridSummary;
  // the day report's hand-over tab (打印零售交接单)
  zandor::reports::ReportGrid* gridHandOver = nullptr;
  QPushButton *btnPrintSK2 = nullptr, *btnPrintSK1 = nullptr;
  // the day report's 重打小票
  QPushButton* btnPrintPort = nullptr;
  QList<zandor::retail::HandOverRow> HandOverRows;
  bool HandOverOpen = false;
  QPushButton *btnQry, *btnPrint, *btnExport, *btnClose, *btnHistoryQry, *btnClip;
  qlonglong SelBookId = 0;

  int Kind() const;
  zandor::reports::SalesReportFilter Filter() const;
  // The grid of the active tab (nullptr on the other tabs).
  zandor::reports::ReportGrid* ActiveGrid() const;

 public slots:
  bool btnQryClick();
  bool btnPrintClick();
  // The hand-over tab: its query, the slip on the receipt printer, and the
  // template 日交款报表 over its rows.
  bool QueryHandOver();
  void acPrintSK2();
  bool PrintHandOver();
  // 重打小票: the lines the bill-lines tab shows, again as a receipt marked
  // "*重打小票", under the bill number and time of the current line.
  bool btnPrintPortClick();
  bool btnExportClick();
  void btnSelBookClick();
  bool btnHistoryQryClick();
  void wwDBDlgClientCustomDlg();
  void PageControl1Change();
  // Opens the bill of a row (double-click).
  void OpenRowBill(zandor::reports::ReportGrid* grid, int row);

 protected:
  void FormShow() override;
  zandor::reports::SalesVariant variant_;

 private:
  bool runTab(zandor::reports::ReportGrid* grid, zandor::reports::SalesTab tab);
  bool shown_ = false;
};

class TFReport_Sal : public TSalesBillReportFrm {
  Q_OBJECT
 public:
  explicit TFReport_Sal(QWidget* parent = nullptr);
};

class TFanalySellnumber : public TSalesBillReportFrm {
  Q_OBJECT
 public:
  explicit TFanalySellnumber(QWidget* parent = nullptr);
 public slots:
  Q_INVOKABLE void acCopyToClipExecute();
  Q_INVOKABLE void acCopyToClipSingleExecute();
  void acClipNameShowExecute();
};

class TFReoprt_Mem : public TSalesBillReportFrm {
  Q_OBJECT
 public:
  explicit TFReoprt_Mem(QWidget* parent = nullptr);
};
