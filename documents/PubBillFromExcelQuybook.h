#pragma once
// 查询？号书名: settles one questionable row of the smart import's work
// table (take a catalogue book, correct a book from the row, or mark the row
// new), or all questionable rows at once. Rules in ExcelQuestionRows.
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <functional>

#include "foundation/RootForms.h"

class TFpubBillFromExcelQuybook : public TRootNewFrm {
  Q_OBJECT
 public:
  explicit TFpubBillFromExcelQuybook(QWidget* parent = nullptr);

  // The row to settle: its key and values as the import window shows them.
  void SetRow(int rowId, long long bookId, const QString& isbn, const QString& title, const QString& price);
  // Asked after each command so the import window shows the rows again
  // (`batch`: the rows the batch changed, in BatchRows).
  std::function<void(bool batch)> rowsChanged;
  QList<int> BatchRows;  // the keys of the rows the last batch command changed

  bool btnQueryClick();         // 1.查询图书资料与这本书类似的资料
  bool btnTakeClick();          // 2.1选中后，用此书目替换临时表书目
  bool btnCorrectBookClick();   // 0.用临时表书目替换图书资料的信息
  bool btnMarkNewClick();       // 2.2图书资料里没有这本书,标记为新书
  int btnBatchNewClick();       // 批处理为新书
  int btnBatchKnownClick();     // 批处理为已有资料
  int btnBatchIsbnClick();      // 批量获取书号

  QLineEdit* edtIsbn;
  QLineEdit* edtTitle;
  QLineEdit* edtPrice;
  QTableView* DBGrid1;
  QSqlQueryModel* Books() const { return books_; }
  QPushButton *btnQuery, *btnTake, *btnCorrectBook, *btnMarkNew, *btnBatchNew, *btnBatchKnown, *btnBatchIsbn,
      *btnClose;

 private:
  long long selectedBook() const;
  void changed(bool batch);
  QSqlQueryModel* books_;
  int rowId_ = 0;
  long long bookId_ = 0;
};
