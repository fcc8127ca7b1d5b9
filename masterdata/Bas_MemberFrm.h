#pragma once
// The member window (会员资料): members' personal data, discounts and till
// password; balances, deposit, purchases and points are shown and changed
// only by bills. A changed member id follows into the member's bills (the
// database's member-id rule). With the batch dialog (discounts, validity,
// points, birthday keys, batch top-up) and the member level window.
//
// Other windows open it on one member: SetRecordKey("TBas_MemberFrm", id).
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolButton>

#include "foundation/MDL_BasFrm.h"
#include "foundation/RootForms.h"

class TBas_MemberFrm : public TMDL_BasFrm {
  Q_OBJECT

 public:
  explicit TBas_MemberFrm(QWidget* parent = nullptr);
  QStringList ListedIds() const;

 public slots:
  void acInsertExecute() override;
  void acEditExecute() override;
  bool acSaveExecute() override;
  void acDeleteExecute() override;
  void acExcelExecute() override;
  void acPrintExecute() override;
  void N3Click();
  void cbxorderChange();
  void EdtMemIdFindKeyDown();
  void EdtBirthDayKeyDown();
  void ToolButton12Click();
  void ToolbtnLevelClick();
  void excel1inClick() override;
  void N1excelClick() override;

 public:
  QLineEdit* DBEdtMemberId;
  QLineEdit* DBEdtName;
  QComboBox* DBcbxKind;
  QLineEdit* DBEdtBirthday;
  QLineEdit* DBEdtValid;
  QLineEdit* EdtPass;
  QLineEdit* EdtPass2;
  QComboBox* cbxorder;
  QLineEdit* EdtMemIdFind;
  QLineEdit* EdtBirthDay;

 protected:
  void FormShow() override;
  bool CheckData() override;
  bool BeforePost(QVariantMap& record) override;
  bool AfterPost(QSqlDatabase db, const QVariantMap& record) override;
  QStringList ServerTimeFields(bool inserting) const override;

 private:
  void buildPanel();
  bool insertFlag_ = false;
  QString fullSql_;
};

// Batch dialog of the member window.
class TFPriceSetMem : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFPriceSetMem(TBas_MemberFrm* owner);
  QLineEdit* edtDiscount;
  QLineEdit* edtExtra;
  QLineEdit* edtValid;     // 有效期至 (yyyy/MM/dd), empty for unchanged
  QLineEdit* edtAmount;
  QRadioButton* rbAdd;
  QRadioButton* rbClear;
 public slots:
  void btnSaveClick();
  void btnClearPointsClick();
  void btnRecalcPointsClick();
  void btnBirthClick();
  void btnTopUpClick();
 protected:
  void done(int r) override;
 private:
  TBas_MemberFrm* owner_;
};

// Member levels (会员级别设置): a grid over BAS_MEMBERLEVEL with a record
// navigator. Like a data set, a row is written the moment it is posted: by
// 保存 on the navigator, or by leaving the row (navigator or grid).
class TFBas_MemberLevel : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFBas_MemberLevel(QWidget* parent = nullptr);
  QSqlTableModel* model() const { return model_; }
  QTableView* grid;
  // first, prior, next, last, insert, delete, edit, post, cancel
  enum NavButton { NavFirst, NavPrior, NavNext, NavLast, NavInsert, NavDelete, NavEdit, NavPost, NavCancel, NavCount };
  QToolButton* Nav[NavCount] = {};
  // The row whose edits are not yet written (-1: none).
  int pendingRow() const;
 public slots:
  void navigate(NavButton b);
  void btnInsertClick();
  void btnDeleteClick();
  // Writes the pending row; false (after the message) when it lacks a value.
  bool btnPostClick();
  void btnCancelClick();
 protected:
  void FormShow() override;
  bool SaveModified() override;
  void DiscardModified() override;
 private:
  void currentRowChanged(const QModelIndex& current, const QModelIndex& previous);
  void moveTo(int row);
  bool blankRow(int row) const;
  int rowOfLevel(const QVariant& id) const;
  void updateNavigator();
  QSqlTableModel* model_;
  bool moving_ = false;
};
