/*
 * Builds the program's small windows in code, each setting up its own widgets and layout as
 * children of the dialog, so Qt frees them with it. The calculator keeps its state in a
 * CalcEngine: buttons and keys both change the engine, and refresh() then copies its result to the
 * display. The fixed-text windows share one base and differ in caption, text and object name. The
 * picture viewer keeps the loaded picture unchanged and derives what it shows from the label's
 * size. The calendar paints its own cells and rewrites the line below whenever the selection
 * changes.
 */
#include "foundation/SmallDialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLocale>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "foundation/LunarCalendar.h"
#include "foundation/Messages.h"

// A QPointer turns null by itself when the dialog it points to is destroyed, so closing the
// calculator needs no code to reset it.
QPointer<TPubCalcFrm> PubCalcFrm;

// ---------------------------------------------------------------- calculator

TPubCalcFrm::TPubCalcFrm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("PubCalcFrm"));
  setWindowTitle(QStringLiteral("Zandor计算器"));
  // Closing deletes the object, so a calculator has to be created with new, as OpenCalculator()
  // does, and not on the stack.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setToolTip(QStringLiteral("按Esc键可清除输入框内容"));

  auto* grid = new QGridLayout(this);
  display_ = new QLineEdit(this);
  display_->setObjectName(QStringLiteral("EdtDisplay"));
  display_->setReadOnly(true);
  display_->setAlignment(Qt::AlignRight);
  // Neither the display nor the buttons take focus, so typed keys arrive at the dialog's
  // keyPressEvent() instead of being used up by a child widget.
  display_->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(display_, 0, 0, 1, 5);

  // Makes one button whose click runs fn and then refreshes the display, so the actions passed in
  // need only change the engine. The click handler holds its own copy of fn, because the one
  // passed in is gone once the constructor ends.
  auto add = [&](const QString& text, int row, int col, const std::function<void()>& fn, int colSpan = 1) {
    auto* b = new QPushButton(text, this);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, fn] {
      fn();
      refresh();
    });
    grid->addWidget(b, row, col, 1, colSpan);
    return b;
  };
  const char* digits[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"0", ".", "±"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      // The keys start one grid row down, as row 0 holds the display: "7" (r = 0, c = 0) lands in
      // row 1, column 0. "." and "±" are picked out before toInt(), which would turn either into
      // the digit 0.
      const QString t = QString::fromUtf8(digits[r][c]);
      std::function<void()> fn;
      if (t == u".") fn = [this] { engine_.point(); };
      else if (t == u"±") fn = [this] { engine_.negate(); };
      else fn = [this, d = t.toInt()] { engine_.digit(d); };
      add(t, r + 1, c, fn);
    }
  add(QStringLiteral("/"), 1, 3, [this] { engine_.op(u'/'); });
  add(QStringLiteral("*"), 2, 3, [this] { engine_.op(u'*'); });
  add(QStringLiteral("-"), 3, 3, [this] { engine_.op(u'-'); });
  add(QStringLiteral("+"), 4, 3, [this] { engine_.op(u'+'); });
  add(QStringLiteral("C"), 1, 4, [this] { engine_.clearAll(); });
  add(QStringLiteral("←"), 2, 4, [this] { engine_.backspace(); });
  add(QStringLiteral("%"), 3, 4, [this] { engine_.percent(); });
  add(QStringLiteral("="), 4, 4, [this] { engine_.equals(); });

  // Copy spans columns 0-1, paste columns 2-3 and close sits in column 4, which together match the
  // five columns of the display.
  auto* copy = add(QStringLiteral("&C复制"), 5, 0, [this] { copyValue(); }, 2);
  copy->setObjectName(QStringLiteral("BtnCopy"));
  copy->setToolTip(QStringLiteral("Ctrl+C"));
  auto* paste = add(QStringLiteral("&P粘贴"), 5, 2, [this] { pasteValue(); }, 2);
  paste->setObjectName(QStringLiteral("BtnPaste"));
  paste->setToolTip(QStringLiteral("Ctrl+P"));
  auto* close = new QPushButton(QStringLiteral("关闭&Q"), this);
  close->setObjectName(QStringLiteral("BtnClose"));
  close->setFocusPolicy(Qt::NoFocus);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  grid->addWidget(close, 5, 4);
  // Shows the engine's starting value; until this call the display is an empty line edit.
  refresh();
}

TPubCalcFrm::~TPubCalcFrm() = default;

QString TPubCalcFrm::displayText() const { return display_->text(); }

void TPubCalcFrm::refresh() { display_->setText(engine_.display()); }

void TPubCalcFrm::copyValue() {
  // While the engine reports an error the clipboard keeps what it held, so an error text is not
  // copied as if it were a number.
  if (!engine_.hasError()) QApplication::clipboard()->setText(engine_.display());
}

void TPubCalcFrm::pasteValue() {
  engine_.paste(QApplication::clipboard()->text());
  // Needed for callers other than the button, such as F3, since only the button's click handler
  // refreshes on its own.
  refresh();
}

void TPubCalcFrm::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // Qt numbers the digit keys in sequence, so Key_7 - Key_0 gives 7. Ctrl with a digit is left to
  // QDialog. Enter and Esc are handled in this chain before QDialog sees them, because there Enter
  // would press a default button and Esc would close the window; here they mean "equals" and
  // "clear the entry".
  if (k >= Qt::Key_0 && k <= Qt::Key_9 && !ctrl) engine_.digit(k - Qt::Key_0);
  else if (k == Qt::Key_Period || k == Qt::Key_Comma) engine_.point();
  else if (k == Qt::Key_Plus) engine_.op(u'+');
  else if (k == Qt::Key_Minus) engine_.op(u'-');
  else if (k == Qt::Key_Asterisk) engine_.op(u'*');
  else if (k == Qt::Key_Slash) engine_.op(u'/');
  else if (k == Qt::Key_Percent) engine_.percent();
  else if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Equal) engine_.equals();
  else if (k == Qt::Key_Backspace) engine_.backspace();
  else if (k == Qt::Key_Escape) engine_.clearEntry();
  else if (k == Qt::Key_F2 || (ctrl && k == Qt::Key_C)) copyValue();
  else if (k == Qt::Key_F3 || (ctrl && (k == Qt::Key_P || k == Qt::Key_V))) { pasteValue(); return; }
  else if (k == Qt::Key_F4) { close(); return; }
  else { QDialog::keyPressEvent(e); return; }
  // Reached by the branches that changed the engine or copied. Paste has already refreshed, F4 is
  // closing the window, and unknown keys have gone to QDialog.
  refresh();
}

TPubCalcFrm* OpenCalculator(QWidget* owner) {
  auto* c = new TPubCalcFrm(owner);
  // Moves the global to the newest calculator; older ones stay open but are no longer reachable
  // through it. The returned raw pointer is good only until the window closes, so a caller that
  // keeps it should hold a QPointer too.
  PubCalcFrm = c;
  c->show();
  c->raise();
  c->activateWindow();
  return c;
}

// ---------------------------------------------------------------- about

QString ProgramVersionText() {
  const QStringList parts = QCoreApplication::applicationVersion().split(u'.', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return QStringLiteral("0.0.0.0");
  QStringList four;
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int n = i < parts.size() ? parts[i].toInt(&ok) : 0;
    four << QString::number(i < parts.size() && !ok ? 0 : n);
  }
  return four.join(u'.');
}

TAboutFrm::TAboutFrm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutFrm"));
  setWindowTitle(QStringLiteral("关于[") + zandor::appTitle() + u']');
  auto* lay = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  const QIcon appIcon = QApplication::windowIcon();
  // Without an application icon the label stays in the layout, but empty.
  if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(48, 48));
  lay->addWidget(icon);
  auto* name = new QLabel(QStringLiteral("软件名称：") + zandor::appTitle(), this);
  name->setObjectName(QStringLiteral("LabName"));
  lay->addWidget(name);
  auto* version = new QLabel(QStringLiteral("本：") + versionText(), this);
  version->setObjectName(QStringLiteral("LabVersion"));
  lay->addWidget(version);

  const QFileInfo program(QCoreApplication::applicationFilePath());
  auto* date = new QLabel(this);
  date->setObjectName(QStringLiteral("LabDate"));
  if (program.exists()) {
    // The date is the last-modified time of the program file on disk, not a value built into the
    // program. The label shows the day, the tooltip the time as well.
    const QDateTime written = program.lastModified();
    date->setText(QStringLiteral("版本时间：") + zandor::formatDate(written.date()));
    date->setToolTip(zandor::formatDateTime(written));
  } else {
    date->setText(QStringLiteral("版本时间："));
    // Runs inside the constructor, so the message comes before the about window itself is shown.
    ShowMsgBox(QStringLiteral("某些信息不能取得"), QStringLiteral("提示"), 2);
  }
  lay->addWidget(date);
  auto* close = new QPushButton(QStringLiteral("关闭&A"), this);
  close->setObjectName(QStringLiteral("BtnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(close, 0, Qt::AlignRight);
}

QString TAboutFrm::versionText() const { return ProgramVersionText() + QStringLiteral("(本机)"); }

// ---------------------------------------------------------------- fixed texts

TAboutTextFrm::TAboutTextFrm(const QString& caption, const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  resize(560, 420);
  auto* lay = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo1"));
  memo_->setReadOnly(true);
  // Set as plain text, so characters such as "<" or "&" in the text appear as they are and are not
  // read as markup.
  memo_->setPlainText(text);
  lay->addWidget(memo_);
}

QString TAboutTextFrm::text() const { return memo_->toPlainText(); }

TAbout1::TAbout1(QWidget* parent)
    : TAboutTextFrm(QStringLiteral("许可协议"),
                    QStringLiteral("Zandor图书业务系统 许可协议\n\n"
                                   "本软件供取得授权的书店及图书批发单位在其经营场所内使用。\n"
                                   "使用者可在本单位的多台工作站上安装本软件，并连接同一个数据库。\n"
                                   "数据库中的业务数据归使用单位所有，请定期备份。\n"
                                   "因未备份数据或擅自修改数据库造成的损失，由使用单位自行承担。"),
                    parent) {
  setObjectName(QStringLiteral("About1"));
}

TAbout2::TAbout2(QWidget* parent)
    : TAboutTextFrm(QStringLiteral("操作法则及最新更新"),
                    QStringLiteral("操作法则\n\n"
                                   "F2 商品资料   F3 供应商资料   F4 客户资料\n"
                                   "F5 采购进货单 F6 销售零售单   F7 销售批销单\n"
                                   "F8 单据查询   F9 库存查询     F10 调拨单\n"
                                   "F11 租借单    F12 还书单      Ctrl+F12 收款单\n\n"
                                   "在输入框中按回车键跳到下一个输入框，上下箭头键在输入框之间移动；\n"
                                   "勾选框获得焦点时按 Y 勾选，按 N 取消。\n\n"
                                   "最新更新\n\n"
                                   "数据库改用 PostgreSQL；操作员密码以加密形式保存。"),
                    parent) {
  // The key list above is fixed text that is not read from the real shortcuts, so a change of a
  // function key has to be repeated there by hand.
  setObjectName(QStringLiteral("About2"));
}

TAbout3::TAbout3(QWidget* parent)
    : TAboutTextFrm(QStringLiteral("历法常识(小知识)"),
                    QStringLiteral("历法常识\n\n"
                                   "公历平年 365 天，闰年 366 天：能被 4 整除而不能被 100 整除的年份，"
                                   "或能被 400 整除的年份为闰年。\n"
                                   "农历以月相定月，大月 30 天，小月 29 天；约每三年加一个闰月，"
                                   "使农历年与回归年大致相合。\n"
                                   "二十四节气按太阳在黄道上的位置划分，在公历中的日期每年大致相同。"),
                    parent) {
  setObjectName(QStringLiteral("About3"));
}

TAbout4::TAbout4(QWidget* parent)
    : TAboutTextFrm(QStringLiteral("常用维护方法"),
                    QStringLiteral("常用维护方法\n\n"
                                   "1. 每天营业结束后用“系统”-“数据备份退出”备份数据。\n"
                                   "2. 连接不上数据库时，在登录窗口用“网络设置”检查服务器地址，"
                                   "或用“数据库ODBC设置”重新写入数据源。\n"
                                   "3. 库存数量与单据不符时，请管理员在“系统设置”中重算库存。\n"
                                   "4. 更换电脑后，请把程序目录中的 vavidiz.ini 和 print 目录复制到新电脑。"),
                    parent) {
  // The menu, file and directory names in the text above are literals too and need the same care
  // when one of them is renamed.
  setObjectName(QStringLiteral("About4"));
}

// ---------------------------------------------------------------- please wait

TF_PubWaitForm::TF_PubWaitForm(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_PubWaitForm"));
  setWindowTitle(QStringLiteral("请稍候,正在处理...."));
  setModal(false);
  auto* lay = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("请稍候,正在处理..."), this);
  label->setObjectName(QStringLiteral("Label1"));
  lay->addWidget(label);
  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("Animate1"));
  bar->setRange(0, 0);  // runs by itself while events are processed
  bar->setTextVisible(false);
  lay->addWidget(bar);
}

// Meant to be called just before a long step that does not return to the event loop. repaint()
// draws at once instead of queueing a paint, and processEvents() lets the pending window events
// through. User input is held back, not discarded, so a click or key cannot start another action
// from inside this call.
void TF_PubWaitForm::showNow() {
  show();
  raise();
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---------------------------------------------------------------- picture

TFpubImageFrm::TFpubImageFrm(const QByteArray& imageData, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FpubImageFrm"));
  setWindowTitle(QStringLiteral("图片显示"));
  setSizeGripEnabled(true);
  // Data that is empty or in no format Qt can read leaves pixmap_ null; hasImage() then returns
  // false and the label stays blank.
  pixmap_.loadFromData(imageData);
  auto* lay = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("DBImage1"));
  label_->setAlignment(Qt::AlignCenter);
  label_->setToolTip(QStringLiteral("双击放大"));
  // An explicit minimum replaces the label's own, which follows its pixmap; without it the window
  // could not be made smaller than the picture it shows.
  label_->setMinimumSize(64, 64);
  lay->addWidget(label_);
  // Each side is capped on its own, then 24 is added: 1600x1200 opens at 824x624 and 300x900 at
  // 324x624. Without a picture the window is 320x240.
  resize(pixmap_.isNull() ? QSize(320, 240) : pixmap_.size().boundedTo(QSize(800, 600)) + QSize(24, 24));
  refresh();
}

void TFpubImageFrm::refresh() {
  if (pixmap_.isNull()) {
    label_->clear();
    return;
  }
  // Scales from the untouched pixmap_ each time, not from what the label shows, so repeated
  // resizing does not add up losses. The proportions are kept: 1600x1200 in a 400x400 label
  // becomes 400x300. Small pictures are enlarged to fit in the same way.
  label_->setPixmap(fullSize_ ? pixmap_ : pixmap_.scaled(label_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TFpubImageFrm::mouseDoubleClickEvent(QMouseEvent* e) {
  // Flipped before the window changes size, because the resize event that follows calls refresh(),
  // which reads this flag.
  fullSize_ = !fullSize_;
  if (fullSize_) showMaximized(); else showNormal();
  refresh();
  QDialog::mouseDoubleClickEvent(e);
}

void TFpubImageFrm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // Refits the picture to the label's new size; in full size it sets the same unscaled picture
  // again.
  refresh();
}

// ---------------------------------------------------------------- calendar

namespace {
// Each day's cell holds its number above its lunar day.
class LunarCalendarWidget : public QCalendarWidget {
 public:
  using QCalendarWidget::QCalendarWidget;

 protected:
  void paintCell(QPainter* p, const QRect& rect, QDate date) const override {
    // Paired with restore() at the end, so the pen and the smaller font set here do not carry over
    // into the next cell drawn with the same painter.
    p->save();
    const bool selected = date == selectedDate();
    // The grid also shows days of the neighbouring months; these are the ones greyed below.
    const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
    if (selected) p->fillRect(rect, palette().color(QPalette::Highlight));
    QColor fg = palette().color(QPalette::Text);
    QTextCharFormat fmt = weekdayTextFormat(static_cast<Qt::DayOfWeek>(date.dayOfWeek()));
    // Merged over the weekday's format, so a colour set for a single date wins over its weekday's.
    // The later assignments to fg win in turn: grey for days outside the month, then the
    // highlight's text colour for the selected day.
    fmt.merge(dateTextFormat(date));
    if (fmt.foreground().style() != Qt::NoBrush) fg = fmt.foreground().color();
    if (!inMonth) fg = palette().color(QPalette::Disabled, QPalette::Text);
    if (selected) fg = palette().color(QPalette::HighlightedText);
    p->setPen(fg);
    // The number gets the upper three fifths. For a cell with top 100 and height 40, split is 124:
    // 24 pixels above and 139 - 124 + 1 = 16 below. The + 1 is there because QRect::bottom() is
    // the last row inside the rectangle.
    const int split = rect.top() + rect.height() * 3 / 5;
    const QRect top(rect.left(), rect.top(), rect.width(), split - rect.top());
    const QRect bottom(rect.left(), split, rect.width(), rect.bottom() - split + 1);
    p->drawText(top, Qt::AlignHCenter | Qt::AlignBottom, QString::number(date.day()));
    QFont small = p->font();
    // A font sized in pixels reports a point size of -1 and is left as it is; a 12 point font
    // becomes 9 point.
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.75);
    p->setFont(small);
    p->drawText(bottom, Qt::AlignHCenter | Qt::AlignTop, zandor::lunarDate(date).cellText());
    if (date == QDate::currentDate()) {
      p->setPen(palette().color(QPalette::Highlight));
      // The outline drawn by drawRect() reaches one pixel beyond the width and height, so the
      // rectangle is shrunk by one to keep today's frame inside its cell.
      p->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }
};
}  // namespace

CalendarDialog::CalendarDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CalendarDialog"));
  setWindowTitle(QStringLiteral("日历(含农历)"));
  resize(560, 440);
  auto* lay = new QVBoxLayout(this);
  calendar_ = new LunarCalendarWidget(this);
  // month and weekday names in Chinese whatever the machine's locale
  calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
  calendar_->setObjectName(QStringLiteral("Calendar"));
  calendar_->setGridVisible(true);
  calendar_->setFirstDayOfWeek(Qt::Monday);
  lay->addWidget(calendar_, 1);
  lunar_ = new QLabel(this);
  lunar_->setObjectName(QStringLiteral("LunarDate"));
  lay->addWidget(lunar_);
  // Captures only this, so it stays valid as a slot after the constructor returns. It reads
  // calendar_ and lunar_, which must both exist before its first call.
  const auto showLunar = [this] {
    const QDate d = calendar_->selectedDate();
    const zandor::LunarDate l = zandor::lunarDate(d);
    lunar_->setText(d.toString(QStringLiteral("yyyy年M月d日")) + QStringLiteral("  农历") + l.text());
  };
  connect(calendar_, &QCalendarWidget::selectionChanged, this, showLunar);
  // The date selected at the start sends no selectionChanged, so the line is filled once by hand.
  showLunar();
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(close, 0, Qt::AlignRight);
}

QString CalendarDialog::lunarText() const { return lunar_->text(); }
