#pragma once
// Small windows opened from many places: the calculator, the about window,
// the fixed-text windows, the please-wait window, the picture viewer and the
// calendar.
#include <QDialog>
#include <QPointer>

#include "foundation/Calculator.h"
#include "foundation/RootForms.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The calculator: non-modal, stays on top, frees itself when closed.
class TPubCalcFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TPubCalcFrm(QWidget* parent = nullptr);
  ~TPubCalcFrm() override;

  QString displayText() const;
  void copyValue();   // "&C复制" (F2)
  void pasteValue();  // "&P粘贴" (F3)
  CalcEngine& engine() { return engine_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void refresh();

  CalcEngine engine_;
  QLineEdit* display_ = nullptr;
};

// The calculator most recently opened (empty once it is closed).
extern QPointer<TPubCalcFrm> PubCalcFrm;
// Opens a new calculator (every call opens another one).
TPubCalcFrm* OpenCalculator(QWidget* owner = nullptr);

// "关于[<application title>]": name, version and date of the program file.
class TAboutFrm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutFrm(QWidget* parent = nullptr);
  QString versionText() const;
};

// Version of the program as major.minor.release.build ("0.0.0.0" when unknown).
QString ProgramVersionText();

// A window with one read-only text.
class TAboutTextFrm : public QDialog {
  Q_OBJECT

 public:
  TAboutTextFrm(const QString& caption, const QString& text, QWidget* parent = nullptr);
  QString text() const;

 private:
  QPlainTextEdit* memo_ = nullptr;
};

class TAbout1 : public TAboutTextFrm {  // 许可协议
  Q_OBJECT
 public:
  explicit TAbout1(QWidget* parent = nullptr);
};
class TAbout2 : public TAboutTextFrm {  // 操作法则及最新更新
  Q_OBJECT
 public:
  explicit TAbout2(QWidget* parent = nullptr);
};
class TAbout3 : public TAboutTextFrm {  // 历法常识(小知识)
  Q_OBJECT
 public:
  explicit TAbout3(QWidget* parent = nullptr);
};
class TAbout4 : public TAboutTextFrm {  // 常用维护方法
  Q_OBJECT
 public:
  explicit TAbout4(QWidget* parent = nullptr);
};

// "请稍候,正在处理....": shown non-modally around a long step; show() paints
// it at once.
class TF_PubWaitForm : public TRootNewFrm {
  Q_OBJECT

 public:
  explicit TF_PubWaitForm(QWidget* parent = nullptr);
  void showNow();
};

// "图片显示": a book's picture, sizeable; a double click toggles full size.
class TFpubImageFrm : public QDialog {
  Q_OBJECT

 public:
  TFpubImageFrm(const QByteArray& imageData, QWidget* parent = nullptr);
  bool hasImage() const { return !pixmap_.isNull(); }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void refresh();
  QPixmap pixmap_;
  QLabel* label_ = nullptr;
  bool fullSize_ = false;
};

// The calendar of the "日历(含农历)" command: a month calendar whose cells
// carry the lunar day (the month's name on its first day), and the selected
// day's full lunar date below it.
class CalendarDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CalendarDialog(QWidget* parent = nullptr);
  QCalendarWidget* calendar() const { return calendar_; }
  QString lunarText() const;

 private:
  QCalendarWidget* calendar_ = nullptr;
  QLabel* lunar_ = nullptr;
};
