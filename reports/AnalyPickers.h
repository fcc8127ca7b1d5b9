#pragma once
// The analysis pickers a bill being edited opens modally: the book
// statistics for a purchase order (TFAnalyBook1) or a transfer
// (TFAnalyBook2), and the order statistics for a purchase order
// (TFAnalyOrder1). Each hands the chosen row to the bill as a new line.
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <functional>

#include "reports/AnalyBookFrm.h"
#include "reports/AnalyWindows.h"

// A line for the bill that opened the picker.
struct AnalyPickedLine {
  qlonglong bookId = 0;
  int number = 0;
  QString price;
  QString discount;
};
using AnalyPickSink = std::function<bool(const AnalyPickedLine&)>;

// What a picker asks and gives for the rows it hands over.
struct AnalyPickerMode {
  QString prompt;            // quantity prompt (caption and text)
  bool alwaysAsk = false;    // no 不弹选数量 box
  bool stockDiscount = false;  // the book's lowest stock discount (1 without stock rows), else 1
};

class TAnalyPicker : public QDialog {
  Q_OBJECT
 public:
  TAnalyPicker(QWidget* owner, TMDL_Analyse* analysis, AnalyPickerMode mode);
  TMDL_Analyse* Analysis;
  QCheckBox* cbxNoAsk;       // 不弹选数量
  QPushButton* btnChoose;    // 选书
  void setSink(AnalyPickSink sink) { sink_ = std::move(sink); }
  // The default sink: the owner bill's clipboard paste, which runs the
  // bill's own line rules.
  static AnalyPickSink billSink(QWidget* bill);
 public slots:
  // 选书: the current row to the bill; false when nothing was added.
  bool acChooseExecute();
  bool ChooseRow(int row);
 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
 private:
  AnalyPickerMode mode_;
  AnalyPickSink sink_;
};

// The book statistics inside a picker: a double-click takes the row.
class TFAnalyBookPick : public TFAnalyBook {
  Q_OBJECT
 public:
  explicit TFAnalyBookPick(QWidget* parent = nullptr) : TFAnalyBook(parent) {}
  std::function<void(int)> onRow;
 protected:
  void RowDoubleClicked(int row) override {
    if (onRow) onRow(row);
  }
};

void registerAnalysisPickers();
