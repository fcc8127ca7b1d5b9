#pragma once
// "导航图": the picture navigation window, the first child window of the
// main window. Seven page buttons choose a page of buttons bound to the main
// window's actions; beside them the turnover board.
#include <QPointer>

#include "foundation/RootForms.h"

class QAction;
class QButtonGroup;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

class TMainNagFrm : public TRootFrm {
  Q_OBJECT

 public:
  explicit TMainNagFrm(QWidget* owner = nullptr);
  ~TMainNagFrm() override;

  QButtonGroup* fcButtonGroup1 = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QDateEdit* DTPicker1 = nullptr;
  QDateEdit* DTPicker2 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "经营牌"
  QLabel* Labels[14] = {};         // Label1..Label14

  int currentPage() const;  // 1..7
  void selectPage(int page);
  // The button of page `page` that runs `actionName` (nullptr when none).
  QToolButton* buttonFor(int page, const QString& actionName) const;
  void BitBtn1Click();

 protected:
  void FormShow() override;

 private:
  QAction* mainAction(const QString& name) const;
  QPointer<QWidget> owner_;
};

extern QPointer<TMainNagFrm> MainNagFrm;
