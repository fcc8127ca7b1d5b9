#pragma once
// The settlement report windows (rules in SettlementReports.h):
//   TFReport_Arp        收付款单查询     bills or settled lines, batch audit
//   TFARPHistory        收付款历史       every line that settled one bill
//   TFAnanlyPayRece     打印收付款对帐单 statement of account, four layouts
//   TFAnanlyPayReceNew  打印一纸结算单   one sheet with the running balance
//   TFAnalyArp          结算统计         sums per partner
//   TFAnalyAddMoney     会员充值查询     top-up rows and balance repairs
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimeEdit>
#include <QTreeWidget>
#include <optional>

#include "documents/LineEntry.h"
#include "foundation/PartyPickers.h"
#include "reports/MDL_ReportFrm.h"
#include "reports/SettlementReports.h"

// Party box, its drop-down and the side buttons, shared by the windows.
class TSettleReportFrm : public TMDL_Analyse {
  Q_OBJECT
 public:
  TSettleReportFrm(const QString& clientCaption, const QString& supplierCaption, bool clientFirst, QWidget* parent);

  QRadioButton *RadioOut, *RadioIN;  // clients, suppliers
  QLineEdit* wwDBDlgClient;
  QPushButton* btnPickParty;
  QComboBox* cbxclient_id;
  QLabel* lblPartyName;  // the name of the partner the box names
  QString PartyTable;

  zandor::reports::ArpSide Side() const;
  zandor::reports::DateRange Dates() const;
  // Enter in the party box: code, name, initials, contact.
  bool wwDBDlgClientKeyDown();
  void RefillPartyList();
  // The partner code for the statements: the record's own spelling of the
  // typed code (statements match codes exactly), else the text as typed.
  QString PartyCode() const;
  void ShowPartyName();

 protected:
  virtual void SideChanged();
  // After the party picker (nothing when cancelled) and after the Enter
  // look-up (nothing when no partner was found).
  virtual void PartyPicked(const std::optional<zandor::PartyPick>&) {}
  virtual void PartyLookedUp(const std::optional<zandor::documents::PartyMatch>&) {}
  // Opens a row's document through the open-a-given-bill request.
  void OpenDocument(const QString& cls, const QString& right, const QString& billNo);
};

class TFReport_Arp : public TMDL_ReportFrm {
  Q_OBJECT
 public:
  explicit TFReport_Arp(QWidget* parent = nullptr);

  QRadioButton *RadioRece, *RadioPay;
  QTabBar* PageControl1;  // 单据列表, 单据明细
  QLineEdit *wwDBDlgClient, *EdtOrderno, *EdtINVOICENO, *edtPurSal, *wwDBComDlgArea;
  QComboBox *cbxMan, *cbxOperator, *cbxMoneyId, *DBcbxlibno, *cbxjxcmode, *cbxjxdate, *cbxOrder;
  QCheckBox *FromDateCheck, *ToDateCheck;
  QDateEdit *DatePicker1, *DatePicker2;
  QToolButton* btnAudit;
  QPushButton* btnPickParty;  // the party picker of the kind
  QComboBox* cbxclient_id;    // code-name of every partner of the kind
  QLineEdit* EdtLibName;      // the warehouse's name
  QString AreaCode;
  QString PartyTable;

  zandor::reports::ArpSide Side() const;
  zandor::reports::ArpFilter Filter() const;

 public slots:
  bool btnAuditClick();  // 批量审核&A
  void PageControl1Change();
  // Enter in the party box: the partner look-up; true when one was found.
  bool wwDBDlgClientKeyDown();
  void DBcbxlibnoChange();

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  void CalcFields(zandor::reports::ReportResult& r) override;
  QString TemplateName() const override;
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ARP_FIND_XLS"); }
  QString ExportName() const override { return QStringLiteral("单据统计"); }
  void RowDoubleClicked(int row) override;
};

class TFARPHistory : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString OutNo MEMBER HistoryOutNo)
  Q_PROPERTY(int Kind READ Kind WRITE SetKind)
 public:
  explicit TFARPHistory(QWidget* parent = nullptr);

  QRadioButton *RadioPay, *RadioRece;
  QCheckBox *FromDateCheck, *ToDateCheck;
  QDateEdit *FromDate, *ToDate;
  QLineEdit* EdtOrderno;
  zandor::reports::ReportGrid* DBGridEh1;
  QString HistoryOutNo;

  int Kind() const;             // 15 receipts, 16 payments
  void SetKind(int settleKind);

 public slots:
  bool btnQryClick();
  bool btnExportClick();

 protected:
  void showEvent(QShowEvent* e) override;
};

class TFAnanlyPayRece : public TSettleReportFrm {
  Q_OBJECT
 public:
  explicit TFAnanlyPayRece(QWidget* parent = nullptr);

  QComboBox *cbxstate, *cbxjxcmode;
  QLineEdit *EdtOrderno, *EdtRemark, *EdtReceRemark, *EdtPayRemark;
  QToolButton *btnDetailOut, *btnSaveRemark, *btnDelRow;

  // Layout 0..3: 无明细, 含明细, 不含退货明细, 销售(进货)列表.
  bool PrintLayout(int layout);
  void btnSaveRemarkClick();
  bool btnDelRowClick();
  bool ToolButton1Click();  // 导出对帐明细

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override;
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ARP_PRINT_XLS"); }
  QString ExportName() const override { return QStringLiteral("对帐单"); }
  void RowDoubleClicked(int row) override;
};

class TFAnanlyPayReceDetailOut : public TMDL_ReportFrm {
  Q_OBJECT
 public:
  explicit TFAnanlyPayReceDetailOut(QWidget* parent = nullptr);
  zandor::reports::ArpSide side = zandor::reports::ArpSide::Client;
  QStringList orderNos;
  // The side the statement listed; the buttons only show it.
  QRadioButton *RadioOut, *RadioIN;
  // The lines grouped by bill: one node per bill with its totals, its lines below.
  QTreeWidget* tlGroups;
  void SetSide(zandor::reports::ArpSide s);

 public slots:
  bool ToolBtnFindClick() override;

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString ExportName() const override { return QStringLiteral("对帐明细导出"); }
};

class TFAnanlyPayReceNew : public TSettleReportFrm {
  Q_OBJECT
 public:
  explicit TFAnanlyPayReceNew(QWidget* parent = nullptr);

  QLineEdit *EdtoldYUE, *ClientPhone, *EdtReceRemark, *EdtPayRemark;
  QCheckBox *cbxYUE, *cbxYUESelf;
  QLabel *LabEndYUE, *lblYUE;
  QToolButton *btnDel, *btnRecal, *btnSaveRemark, *btnPrintRemark;
  Decimal RunningBalance;

 public slots:
  bool ToolBtnFindClick() override;
  bool btnDelClick();
  void btnRecalClick();
  bool PrintLayout(bool withRemarks);
  // The opening balance box as a number; false (with the message) if it is none.
  bool TypedOpening(Decimal* out);

 protected:
  QString TemplateName() const override;
  QMap<QString, QString> ReportVariables() const override;
  void RowDoubleClicked(int row) override;
  void SideChanged() override;
  void PartyPicked(const std::optional<zandor::PartyPick>& p) override;
  void PartyLookedUp(const std::optional<zandor::documents::PartyMatch>& m) override;

 private:
  void ShowPartyPhone();
};

class TFAnalyArp : public TSettleReportFrm {
  Q_OBJECT
 public:
  explicit TFAnalyArp(QWidget* parent = nullptr);
  QCheckBox* cbxISallPaid;

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString TemplateName() const override { return QStringLiteral("应收应付统计报表"); }
  QMap<QString, QString> ReportVariables() const override;
  QString ExportRight() const override { return QStringLiteral("ANALY_ARP_XLS"); }
  QString ExportName() const override { return QStringLiteral("结算统计"); }
};

class TFAnalyAddMoney : public TMDL_Analyse {
  Q_OBJECT
 public:
  explicit TFAnalyAddMoney(QWidget* parent = nullptr);

  QLineEdit *wwDBMember, *EdtOrderNo, *edtRemark, *EdtKeepFrom, *EdtKeepTo, *EdtPass;
  QComboBox* cbxOperator;
  QTimeEdit *DTime1, *DTime2;
  QToolButton *btnCheck, *btnRecalc;

 public slots:
  bool btnCheckClick();   // 较验&H
  bool btnRecalcClick();  // 充值重算

 protected:
  zandor::reports::ReportStatement BuildQuery() override;
  QString ExportName() const override { return QStringLiteral("会员充值"); }
};

void registerSettlementReportForms();
