#pragma once
// 单据批量审核: bills of one of twelve kinds listed by conditions, opened in
// their windows, audited all at once and, for the archiving administrator,
// archived. The rules are in BillAudit.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "documents/BillListFrm.h"
#include "foundation/ListQuery.h"

class TF_PubAuditBill : public TBillListFrm {
  Q_OBJECT
 public:
  explicit TF_PubAuditBill(QWidget* parent = nullptr);

  int Kind() const;
  void SetKind(int kind);
  // 查询; false when refused or failed.
  bool btnQueryClick();
  // 批量审核 and 数据cab act on the listed bills in the kind they were listed
  // with (changing the kind clears the list): the number done, -1 on failure.
  int btnAuditClick();
  int btnCabClick();
  // Double-click on row `row`.
  void OpenRow(int row);
  QStringList ListedBills() const;

  QButtonGroup* RadioGroup;
  QLineEdit* edtClient;
  QPushButton* btnClient;
  QLineEdit* cbxMode;
  QLineEdit* cbxLibNo;
  QLineEdit* cbxOperator;
  QLineEdit* edtRemark;
  QComboBox* cbxAudited;
  QLineEdit* edtMoneyMFrom;
  QLineEdit* edtMoneyMTo;
  QLineEdit* edtMoneySFrom;
  QLineEdit* edtMoneySTo;
  QLineEdit* edtRespNo;
  QLineEdit* edtAccNo;
  QLineEdit* edtOrderNo;
  QComboBox* cbxOrder;
  QPushButton* btnQuery;
  QPushButton* btnAudit;
  QPushButton* btnCab;
  QPushButton* btnUnCab;
  QPushButton* btnClose;
  QTableView* DBGrid1;
  QLabel* lblFooter;

 protected:
  void FormShow() override;

 private:
  void ShowFooter();
  void ClearList();
  zandor::ListRowsModel* model_;
  int listedKind_ = -1;  // the kind the list was made with; -1: nothing listed
};

void registerAuditBillForm();
