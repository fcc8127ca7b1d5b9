#pragma once
// The settlement document window shared by the receipt window TF_rece
// (收款单) and the payment window TF_pay (付款单): a party's open bills
// listed, an amount spread over them, prepayments and opening balances,
// save, audit, browse, delete. The rules are SettlementDocument's; this
// window holds the controls and wires them to it.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

#include "documents/BillContext.h"
#include "foundation/RootForms.h"
#include "sales/SettlementDocument.h"

class TF_multi : public TRootFrm {
  Q_OBJECT
 public:
  TF_multi(zandor::settlement::SettleKind kind, QWidget* parent = nullptr);

  zandor::settlement::SettlementDocument* Document() const { return doc_; }
  zandor::EditState State() const { return doc_->state(); }

  // --- the three operations of the window base ---------------------------------
  virtual void OpenBill();
  virtual void EnterBrowse();
  virtual void UpdateButtons();
  // Positions on the document next to the one shown (see SettlementDocument).
  void LocateBillByInsertDate(const QString& op);

  // --- handlers ---------------------------------------------------------------------
  void acInsertExecute();
  void acEditExecute();
  bool acSaveExecute();
  void btnCancelClick();
  void acDeleteExecute();
  void acPriorExecute();
  void acNextExecute();
  void acRefreshExecute();
  void acSearchExecute();
  // 打印&P: the document with its settlement lines (无明细打印格式).
  void acPrintExecute();
  // 含明细打印格式 / 有进货明细打印格式: besides, the book lines of the bill
  // the current settlement line settles.
  void acPrintDetailExecute();
  void acExcelExecute();
  void N2AuditClick();
  void btnQryClick();
  void btnDelClick();
  void btnHistoryQryClick();
  void DBGridEh1DblClick();
  // Enter in the total-entry box: spreads it over the lines.
  void EdtTotalEnter();
  void cbxYFKClick();
  void cbxFirstMoneyClick();
  void cbxYFKAutoClick();
  void CheckBox1Click();
  // Enter in the party box: the look-up cascade. True when a party was taken.
  bool PartyBoxEnter();
  void PartyPickerClick();

  QToolBar* ToolBar1;
  QAction* acInsert;
  QAction* acEdit;
  QAction* acSave;
  QAction* btnCancel;
  QAction* acDelete;
  QAction* acPrior;
  QAction* acNext;
  QAction* acRefresh;
  QAction* acSearch;
  QAction* acPrint;
  QAction* acExcel;
  QAction* acClose;
  QAction* N2Audit;           // on the tool bar's pop-up menu
  QAction* acPrintPlain;      // 无明细打印格式
  QAction* acPrintDetail;     // 含明细打印格式 / 有进货明细打印格式
  QMenu* PrintMenu;           // the drop-down of 打印&P

  QLineEdit* EdtParty;       // 客户代码 / 供应商代码
  QPushButton* btnParty;
  QComboBox* cbxParty;       // code-name
  QLabel* lblPartyInfo;      // address, phone, contact
  QLineEdit* DBEdtBillNo;    // 收款单号 / 付款单号
  QDateTimeEdit* DBBillDate; // 收款日期 / 付款日期
  QLineEdit* DBEdtInvoice;   // 票据号码
  QLineEdit* DBEdtRemark;    // 备注
  QComboBox* DBcbxMoneyId;   // 收款方式 / 付款方式
  QDateTimeEdit* DBInsertDate;  // 开单日期
  QComboBox* DBcbxLibno;     // 仓号
  QLabel* lblLibName;
  QLineEdit* DBEdtAmount;    // 本单总金额
  QCheckBox* cbxStart;       // 起始时间
  QDateEdit* dtpStart;
  QCheckBox* cbxEnd;
  QDateEdit* dtpEnd;
  QComboBox* cbxState;       // 款项状态
  QComboBox* cbxMode;        // 结算方式
  QCheckBox* cbxUseLib;      // 查询结果时使用仓号条件
  QCheckBox* cbxMultiSel;    // 多选
  QPushButton* btnQry;       // 查询结果&L
  QPushButton* btnCalc;      // 计算器&C
  QPushButton* btnHistoryQry;  // 历史查询&W
  QPushButton* btnDel;       // 删除明细&X
  QTableView* DBGridEh1;
  QLabel* lblFooter;
  QLineEdit* EdtTotal;       // total-entry box
  QCheckBox* cbxYFK;         // 预付款
  QCheckBox* cbxFirstMoney;  // 期初余额
  QCheckBox* cbxYFKAuto;     // 预付款自动冲减
  QCheckBox* CheckBox1;      // 自动收款 / 自动付款

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QString ClassName() const;

 private:
  // The kind's template `name` over the header, the lines and the shop row
  // (and, with `books`, the settled bill's book lines); counted when printed.
  void PrintDocument(const QString& name, bool books);
  // Enter in the grid: the next row, same column.
  void MoveToNextRow();
  void ShowHeader();
  void ShowFooter();
  void HeaderToDocument();
  bool TakeParty(const QString& code, const QString& name);
  void FillPartyCombo(const QString& sql, const QVariantList& params);
  zandor::documents::BillContext Context() const;
  zandor::settlement::SettleKind kind_;
  zandor::settlement::SettlementDocument* doc_;
  QString stationCode_ = QStringLiteral("0");
  bool showing_ = false;
};

// 收款单: receipts from clients.
class TF_rece : public TF_multi {
  Q_OBJECT
 public:
  explicit TF_rece(QWidget* parent = nullptr) : TF_multi(zandor::settlement::SettleKind::Receipt, parent) {}
};

// 付款单: payments to suppliers.
class TF_pay : public TF_multi {
  Q_OBJECT
 public:
  explicit TF_pay(QWidget* parent = nullptr) : TF_multi(zandor::settlement::SettleKind::Payment, parent) {}
};
