#pragma once
// 期刊报纸*预订录入(按品种): the subscription register of one issue.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>

#include "sales/SubscriptionRegister.h"

class TFpubSal_orderBook_id : public QDialog {
  Q_OBJECT
 public:
  explicit TFpubSal_orderBook_id(QWidget* parent = nullptr);

  void btnQueryClick();         // &Q查书
  void acInsertOrderExecute();  // &A产生记录表
  bool btnSaveClick();          // &S保存
  void btnEdtbook_nameClick();  // 修改名称
  bool btnHistoryClick();       // 历史查询 of the issue's sales
  // The navigator's 删除: the current row leaves the grid; a stored row is
  // deleted by the next &S保存.
  void DeleteRow();
  // The navigator's 插入: a new row whose client is typed in its first cell
  // (the rest of the row follows the client); stored by &S保存.
  void InsertRow();
  void EditRow();    // 修改: types into the current row's change
  void PostRow();    // 确认: the typing is taken (本期应发 recomputed)
  // 取消: the current row holds again what it held before its typing began,
  // whether or not the cell editor has closed; a row is posted (and no longer
  // cancelled) by 确认, by moving to another row and by every action that
  // works on the whole register.
  void CancelRow();
  // Leaving the window (&C关闭, Esc, the close box), or 查书 showing another
  // issue in their place, with rows typed, made or deleted and not saved
  // asks whether to save them first.
  void done(int r) override;

  QLineEdit *edtName, *edtISBN, *edtSelfNo, *edtPrice, *EdtJP, *edtGoodsClass;
  QDateEdit* dtpArrive;   // 到货时间
  QCheckBox* cbxNewsPaper;  // 报纸
  QComboBox* cbxMode;       // 经销模式 of the current row
  QTableWidget* DBGridEh1;
  QList<zandor::sales::SubscriptionRow> DeletedRows;  // stored rows the next save deletes
  zandor::sales::IssueBook Issue;
  QList<zandor::sales::SubscriptionRow> Rows;

 private:
  void ShowRows();
  void TakeEdits();
  void ShowIssue();
  void ShowCurrentMode();
  void TakeClient(int viewRow);
  void EndTyping(bool take);  // closes an open cell editor, taking its text or not
  // "是否保存数据？" when rows are typed, made or deleted and not saved;
  // true when the rows shown may be given up.
  bool MaySetRowsAside();
  // The register row a grid row shows (the grid may be sorted); -1 for none.
  int RowAt(int viewRow) const;
  int ViewRowOf(int row) const;
  bool eventFilter(QObject* o, QEvent* e) override;
  void NextRow();
  bool filling_ = false;
  // The row being typed in (an index of Rows) and what it held before; -1
  // when every row is posted.
  int editing_ = -1;
  zandor::sales::SubscriptionRow beforeEdit_;
  void BeginEdit(int row);
  void PostEdit() { editing_ = -1; }
};
