#pragma once
// 从excel智能导入: a workbook's lines into the bill being entered, through
// the work table TEMP_FROMEXCEL in numbered steps (open, read, recognise,
// hand over the known books, create and hand over the new ones, see what is
// left). The rules live in documents/BillFromExcel.
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include "documents/BillFromExcel.h"
#include "foundation/RootForms.h"

class TMDL_BillFrm;
class TRecordNavigator;

class TFpubBillFromExcel : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TFpubBillFromExcel(QWidget* parent = nullptr);

  // The bill that takes the lines; without one, the bill window of the
  // caller key (BookClipCaller) is looked up.
  void setReceiver(TMDL_BillFrm* bill) { receiver_ = bill; }

  QPushButton *btnOpen, *btnRead, *btnShowAll, *btnRecognise, *btnImportKnown, *btnImportNew, *btnNotDone,
      *btnShowNotDone, *btnShowDone, *btnShowQuestion, *btnShowNew, *btnShowUnmarked, *btnImportSingle, *btnQuery,
      *btnTemplate, *btnExport, *btnClose;
  QCheckBox* cbxOnlyBooks;
  QTableWidget* gridSheet;  // the sheet as read
  QTableWidget* gridRows = nullptr;  // the work table's rows of the current filter
  QLabel* PanelDone;
  TRecordNavigator* Navigator = nullptr;  // the lower grid's

  // The steps; each returns what it did so callers (and tests) can check it.
  bool btnOpenClick();
  int btnReadClick();
  void ShowRows(zandor::documents::ExcelRowFilter f);
  // The rows with these keys (what a batch command changed).
  void ShowRowIds(const QList<int>& ids);
  bool btnRecogniseClick();
  int btnImportKnownClick();
  int btnImportNewClick();
  int btnNotDoneClick();
  bool btnImportSingleClick();
  bool btnExportClick();
  // ?问号查询,批量处理: the questionable-rows dialog on the current row.
  bool btnQueryClick();
  // A cell of the work-table grid was corrected: written back to its row.
  bool RowEdited(QTableWidgetItem* item);
  // The navigator's 增加: an empty row (not done, no mark) added to the work
  // table and opened for typing; its key, or 0 after the message.
  int InsertRow();
  // The navigator's 删除: the current row leaves the work table (asked first).
  bool DeleteRow();

  QString ExcelPath;
  long long LastBookId = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EndTyping(bool take);
  TMDL_BillFrm* receiver() const;
  int handOver(const QList<zandor::documents::ExcelImportRow>& rows);
  QList<int> shownRowIds() const;
  void fillRows(const QString& sql, const QVariantList& params);
  zandor::documents::ExcelRowFilter filter_ = zandor::documents::ExcelRowFilter::All;
  int refusedLast_ = 0;  // rows the bill refused in the last hand-over
  // "操作已完成！" after a step, only when the bill took every row
  void ShowStepDone();
  QPointer<TMDL_BillFrm> receiver_;
};
