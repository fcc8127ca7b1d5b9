#pragma once
// The discount policy editor "折扣策略": lists, adds, copies, edits and saves
// the rows of SYS_DISCOUNT (type "0" retail, "1" member, "2" wholesale).
#include <QDataWidgetMapper>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlTableModel>
#include <QTableView>

#include "foundation/RecordNavigator.h"
#include "foundation/RootForms.h"

class QComboBox;
class QPushButton;

namespace zandor::retail {

class TF_sysSetDiscount : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TF_sysSetDiscount(QWidget* parent = nullptr);

  // Lists the rows matching `condition` (bound values in `params`); false
  // with "请检查网络连接！" when the list cannot be read.
  bool OpenPolicyQuery(const QString& condition, const QVariantList& params = {}, bool ordered = true);
  void btnOpenClick();
  void btnQueryClick();
  void btnCopyClick();
  bool btnSaveClick();
  void Append();
  void setType(const QString& ctype);  // the radio buttons
  // The navigator's delete and cancel: the current row taken out of the
  // table (after the question), the pending edits dropped.
  bool DeleteCurrent();
  void CancelEdits();
  bool editing() const { return editing_; }
  int currentRow() const;

  QSqlTableModel* btQry_Master;
  QTableView* DBGrid1;
  QDataWidgetMapper* Mapper;
  QLineEdit *edtMin, *edtMax, *edtDiscount, *edtAddDiscount, *edtRemark, *edtLessRetail, *edtLessMem;
  QComboBox *cbClass, *cbMemberClass1, *cbMemberClass2;
  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
  QPushButton *btnOpen, *btnQuery, *btnCopy, *btnSave, *btnClose;
  TRecordNavigator* Navigator;

 protected:
  // 关闭 (or Esc) with rows added or changed asks first: yes saves them, no
  // drops them.
  bool SaveModified() override;
  void DiscardModified() override;

 private:
  // Rows added or changed and not saved yet: the window's modified flag.
  void setEditing(bool on);
  bool editing_ = false;
  bool opened_ = false;
};

}  // namespace zandor::retail

using zandor::retail::TF_sysSetDiscount;
