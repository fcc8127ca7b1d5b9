#pragma once
// The client window (客户资料) and the supplier window (供应商资料): twins over
// tables of the same layout. The supplier window differs in its list, its
// rights and messages, its opening balance box and its smaller batch dialog.
//
// Other windows open either window on one partner by handing over its code:
// SetRecordKey("TBAS_ClientFrm", code), then ShowOrCreateForm.
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include "foundation/MDL_BasFrm.h"
#include "foundation/RootForms.h"
#include "masterdata/PartnerRules.h"

class TBAS_PartnerFrm : public TMDL_BasFrm {
  Q_OBJECT

 public:
  TBAS_PartnerFrm(zandor::masterdata::PartnerTable table, QWidget* parent);

  zandor::masterdata::PartnerTable Table() const { return table_; }
  // The codes of every partner the window lists (the batch dialog's rows).
  QStringList ListedCodes() const;
  // Set by an insert; the client window clears it at an edit.
  bool InsertFlag() const { return insertFlag_; }

 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
  void N2Click();   // address list
  void N3Click();   // envelopes
  void cbxorderChange();
  void ToolButton12Click();
  // 资料合并 (clients) or 供应商合并 (suppliers): the merge dialog's panel.
  void JoinClick();
  void excel1inClick() override;
  void N1excelClick() override;

 public:
  QLineEdit* DBEdtCode;
  QLineEdit* DBEdtName;
  QComboBox* DBcbxClass;
  QLineEdit* DBEdtArea;
  QLineEdit* DBEdtPhone;
  QLineEdit* DBEdtAddress;
  QComboBox* DBcbxSalesman;
  QLineEdit* DBEdtDiscount;
  QLineEdit* DBEdtCredit = nullptr;      // client: 信用额度
  QLineEdit* DBEdtAddPoints = nullptr;   // client: 批销折扣加扣点数
  QLineEdit* DBEdtTurnover = nullptr;    // client: 总实洋
  QLineEdit* DBEdtOwed = nullptr;        // client: 总尚欠
  QLineEdit* DBEdtFstMoney = nullptr;    // supplier: 初始余额
  QComboBox* cbxorder;

 protected:
  void FormShow() override;
  bool CheckData() override;
  bool BeforePost(QVariantMap& record) override;
  QStringList ServerTimeFields(bool inserting) const override;

  bool isClient() const { return table_ == zandor::masterdata::PartnerTable::Client; }
  QString rightCode(const char* suffix) const;
  QString windowClass() const;

 private:
  void buildPanel();
  zandor::masterdata::PartnerTable table_;
  bool insertFlag_ = false;
  bool masked_ = false;
};

class TBAS_ClientFrm : public TBAS_PartnerFrm {
  Q_OBJECT
 public:
  explicit TBAS_ClientFrm(QWidget* parent = nullptr);
 public slots:
  void acDeleteExecute() override;
};

class TBAS_ProvideFrm : public TBAS_PartnerFrm {
  Q_OBJECT
 public:
  explicit TBAS_ProvideFrm(QWidget* parent = nullptr);
};

// Batch dialog of the client window: credit limit, totals, initials.
class TFPriceSetClient : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPriceSetClient(TBAS_PartnerFrm* owner);
  QLineEdit* edtCredit;
 public slots:
  void btnSaveClick();
  void btnRecalcClick();
  void btnJpClick();
 protected:
  void done(int r) override;
 private:
  TBAS_PartnerFrm* owner_;
};

// Batch dialog of the supplier window: initials only.
class TFPriceSetProvide : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPriceSetProvide(TBAS_PartnerFrm* owner);
 public slots:
  void btnJpClick();
 private:
  TBAS_PartnerFrm* owner_;
};
