/*
 * Builds the navigation window: a row of page buttons, a stack of button sheets they switch
 * between, and a board of turnover figures for a date range. The sheets come from a static table
 * that names actions of the owner window; their buttons trigger those actions and do no work
 * themselves. The actions are looked up while the constructor runs, so the owner must have created
 * them first. Pages count from 1 in the button group and the public methods, but from 0 in the
 * stacked widget.
 */
#include "app/MainNagFrm.h"

#include <QAction>
#include <QButtonGroup>
#include <QCursor>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/TurnoverBoard.h"
#include "foundation/AppState.h"
#include "foundation/Rights.h"

// Set by the constructor; being a QPointer, it turns null again when the window is destroyed, so
// test it before use.
QPointer<TMainNagFrm> MainNagFrm;

namespace {
struct PageButton {
  const char* action;    // main-window action
  const char* caption;   // own caption, or nullptr for the action's
};
struct Page {
  const char* name;
  const char* caption;
  QStyle::StandardPixmap icon;
  std::vector<PageButton> buttons;
};

// The order fixes the page numbers: entry 0 is page 1. The constructor adds its extra pop-up
// button to entry 3, so a page inserted before that one would move the button to another sheet.
const std::vector<Page>& pages() {
  static const std::vector<Page> p = {
      {"BasBtn", "资料", QStyle::SP_FileDialogDetailedView,
       {{"Bas_BookInfo", nullptr}, {"acCalendar", nullptr}, {"BAS_Provide", nullptr}, {"BAS_Client", nullptr},
        {"Bas_Libno", nullptr}, {"BAS_Department", nullptr}, {"acCAL", nullptr}, {"acBas_Area", nullptr},
        {"acBas_Member", nullptr}, {"acBas_SelfType", nullptr}, {"acBillFind", nullptr}}},
      {"PurBtn", "采购", QStyle::SP_ArrowDown,
       {{"Pur_Loading", nullptr}, {"Pur_Reject", nullptr}, {"Pur_Order", nullptr}, {"Pur_Distribute", nullptr}}},
      {"SalBtn", "销售", QStyle::SP_ArrowUp,
       {{"SAL_Retail", nullptr}, {"Sal_Reject", nullptr}, {"Sal_Order", nullptr}, {"Sal_Sell", nullptr},
        {"acReport_Sal", nullptr}}},
      {"InvBtn", "库存", QStyle::SP_DriveHDIcon,
       {{"INV_LibList", nullptr}, {"acINVCheck", nullptr}, {"acINV_EXCH", nullptr}, {"acSAL_HireRe", nullptr},
        {"acSAL_Hire", nullptr}, {"acFindHire", nullptr}, {"acAddMoney", nullptr}, {"acINVEXCHFind", nullptr},
        {"acINVJXCNew", nullptr}, {"acDataTrans", nullptr}}},
      {"ArpBtn", "结算", QStyle::SP_DialogApplyButton,
       {{"acArpCount", nullptr}, {"acArpRec", nullptr}, {"acArpPay", nullptr}, {"acArpPayRece", nullptr},
        {"acArpPayReceNew", "打印一纸结算单\n(含预付款)"}}},
      {"AnalyBtn", "统计分析", QStyle::SP_FileDialogContentsView,
       {{"AnalyCust", nullptr}, {"acMember", nullptr}, {"acAnalyBookcount", nullptr}, {"AnalyArp", nullptr},
        {"AnalyOrder", nullptr}, {"acAnalysellnumber", nullptr}, {"acAnalyBusi", nullptr},
        {"acAnalyBook", "单品种/客户\n/供应商分析"}, {"AnalyINVCheck", nullptr}, {"acZXBook", nullptr},
        {"acAnalyExch", nullptr}, {"acAnalyBookNew", "手动更新\n进销存报表"}}},
      {"FileBtn", "系统", QStyle::SP_ComputerIcon,
       {{"acBas_Opertaor", nullptr}, {"acSysLog", nullptr}, {"acLogin", nullptr}, {"acSysSetup", nullptr},
        {"acSysStart", nullptr}, {"acBack", nullptr}, {"acRestore", nullptr}, {"acAbout", nullptr}}},
  };
  return p;
}

// Caption r stands beside the two board lines Labels[2r] and Labels[2r + 1].
const char* const kRowCaptions[7] = {"批销：", "零售：", "收订：", "进货：", "报订：", "批退：", "进退："};

QToolButton* pictureButton(QWidget* parent, const QIcon& icon) {
  auto* b = new QToolButton(parent);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setIcon(icon);
  b->setIconSize(QSize(32, 32));
  b->setMinimumSize(110, 72);
  b->setAutoRaise(true);
  return b;
}
}  // namespace

// The base class gets nullptr; the owner is kept just in the guarded owner_, where mainAction
// looks for actions.
TMainNagFrm::TMainNagFrm(QWidget* owner) : TRootFrm(nullptr), owner_(owner) {
  MainNagFrm = this;
  setObjectName(QStringLiteral("TMainNagFrm"));
  setWindowTitle(QStringLiteral("导航图"));
  setWindowState(Qt::WindowMaximized);

  auto* groupRow = new QHBoxLayout;
  fcButtonGroup1 = new QButtonGroup(this);
  fcButtonGroup1->setExclusive(true);
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  const auto& ps = pages();
  for (int i = 0; i < static_cast<int>(ps.size()); ++i) {
    const Page& p = ps[i];
    const QIcon icon = style()->standardIcon(p.icon);
    auto* pageButton = pictureButton(this, icon);
    pageButton->setObjectName(QLatin1String(p.name));
    pageButton->setText(QString::fromUtf8(p.caption));
    pageButton->setCheckable(true);
    // The id is the page number, which selectPage receives from idClicked.
    fcButtonGroup1->addButton(pageButton, i + 1);
    groupRow->addWidget(pageButton);

    auto* sheet = new QWidget(PageControl1);
    sheet->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
    auto* grid = new QGridLayout(sheet);
    int n = 0;
    for (const PageButton& pb : p.buttons) {
      auto* b = pictureButton(sheet, icon);
      const QString actionName = QLatin1String(pb.action);
      b->setObjectName(QStringLiteral("Btn_") + actionName);
      b->setProperty("actionName", actionName);
      // A name without a matching action still gets its button, disabled and showing the raw name
      // or own caption, so the grid keeps its layout.
      if (QAction* a = mainAction(actionName)) {
        if (pb.caption) {
          // Own caption; enabled and run like the action.
          b->setText(QString::fromUtf8(pb.caption));
          b->setEnabled(a->isEnabled());
          // setDefaultAction would replace the own caption with the action's text, so this case is
          // wired by hand: the line above copies the present state, and this signal keeps it in
          // step afterwards.
          connect(a, &QAction::enabledChanged, b, &QWidget::setEnabled);
          connect(b, &QToolButton::clicked, a, &QAction::trigger);
        } else {
          b->setDefaultAction(a);
          b->setIcon(icon);
          // the button takes the action's own (empty) icon again at each
          // change of the action; the page's picture stays
          connect(a, &QAction::changed, b, [b, icon] { b->setIcon(icon); });
        }
      } else {
        b->setText(QString::fromUtf8(pb.caption ? pb.caption : pb.action));
        b->setEnabled(false);
      }
      // Four buttons to a row: n = 5 lands in row 1, column 1.
      grid->addWidget(b, n / 4, n % 4);
      ++n;
    }
    // The ten table buttons of this sheet leave n at 10, so the extra one goes to row 2, column 2.
    if (i == 3) {  // "其它出入库": a pop-up at the mouse
      auto* b = pictureButton(sheet, icon);
      b->setObjectName(QStringLiteral("fcImageBtn56"));
      b->setText(QStringLiteral("其它出入库"));
      connect(b, &QToolButton::clicked, this, [this] {
        // Rebuilt at each click, so the entries show the actions' present text and state. It can
        // live on the stack because exec() returns only after the menu has closed.
        QMenu menu(this);
        for (const char* n : {"acINV_otherIn", "acINV_otherOut", "acINV_otherFind"}) {
          QAction* a = mainAction(QLatin1String(n));
          if (!a) continue;
          QAction* item = menu.addAction(a->text());
          item->setEnabled(a->isEnabled());
          connect(item, &QAction::triggered, a, &QAction::trigger);
        }
        menu.exec(QCursor::pos());
      });
      grid->addWidget(b, n / 4, n % 4);
    }
    // The stretch goes to the empty row below and the empty column to the right of columns 0 to 3,
    // which keeps the buttons packed at the top left.
    grid->setRowStretch(grid->rowCount(), 1);
    grid->setColumnStretch(4, 1);
    PageControl1->addWidget(sheet);
  }
  groupRow->addStretch();
  // idClicked comes from clicks, not from setChecked, so the setChecked in selectPage does not
  // call it again.
  connect(fcButtonGroup1, &QButtonGroup::idClicked, this, &TMainNagFrm::selectPage);

  // The turnover board.
  auto* board = new QGroupBox(QStringLiteral("指定日期段金额统计"), this);
  board->setObjectName(QStringLiteral("GroupBoard"));
  auto* bl = new QGridLayout(board);
  DTPicker1 = new QDateEdit(board);
  DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
  DTPicker1->setCalendarPopup(true);
  DTPicker2 = new QDateEdit(board);
  DTPicker2->setObjectName(QStringLiteral("DTPicker2"));
  DTPicker2->setCalendarPopup(true);
  BitBtn1 = new QPushButton(QStringLiteral("经营牌"), board);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  bl->addWidget(DTPicker1, 0, 0, 1, 2);
  bl->addWidget(DTPicker2, 1, 0, 1, 2);
  bl->addWidget(BitBtn1, 2, 0, 1, 2);
  for (int r = 0; r < 7; ++r) {
    // Each caption spans its two lines: for r = 1 it covers grid rows 5 and 6, where Labels[2] and
    // Labels[3] are placed.
    bl->addWidget(new QLabel(QString::fromUtf8(kRowCaptions[r]), board), 3 + 2 * r, 0, 2, 1);
    for (int k = 0; k < 2; ++k) {
      const int i = 2 * r + k;
      Labels[i] = new QLabel(board);
      Labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
      Labels[i]->setFont(QFont(QStringLiteral("monospace")));
      bl->addWidget(Labels[i], 3 + i, 1);
    }
  }
  bl->setRowStretch(3 + 14, 1);
  connect(BitBtn1, &QPushButton::clicked, this, &TMainNagFrm::BitBtn1Click);

  auto* body = new QHBoxLayout;
  body->addWidget(PageControl1, 1);
  body->addWidget(board);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(groupRow);
  lay->addLayout(body, 1);
  auto* legend = new QLabel(QStringLiteral("F2 商品资料  F3 供应商资料  F4 客户资料  F5 采购进货单  F6 销售零售单  "
                                           "F7 销售批销单  F8 单据查询  F9 库存查询  F10 调拨单  F11 租借单  F12 还书单"),
                            this);
  legend->setObjectName(QStringLiteral("LabKeys"));
  lay->addWidget(legend);

  fcButtonGroup1->button(1)->setChecked(true);
  // Needed although the stack already shows its first sheet: this gives the first page button its
  // red caption. It has to follow the loop that creates buttons and sheets.
  selectPage(1);
}

TMainNagFrm::~TMainNagFrm() = default;

// Matches the object name among the owner's direct children. Null when the owner is absent or
// destroyed, or has no such action; callers must handle that.
QAction* TMainNagFrm::mainAction(const QString& name) const {
  return owner_ ? owner_->findChild<QAction*>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

int TMainNagFrm::currentPage() const { return PageControl1->currentIndex() + 1; }

// Serves both clicks and calls from code, hence the explicit setChecked. A number without a page,
// such as 0 or 8, leaves the shown sheet in place and merely turns the captions black.
void TMainNagFrm::selectPage(int page) {
  for (QAbstractButton* b : fcButtonGroup1->buttons()) {
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, fcButtonGroup1->id(b) == page ? QColor(255, 0, 0) : QColor(0, 0, 0));
    b->setPalette(pal);
  }
  if (QAbstractButton* b = fcButtonGroup1->button(page)) b->setChecked(true);
  PageControl1->setCurrentIndex(page - 1);
}

// Relies on the "Btn_" names given in the constructor, so both places must change together. The
// pop-up button has another name and is not found here.
QToolButton* TMainNagFrm::buttonFor(int page, const QString& actionName) const {
  QWidget* sheet = PageControl1->widget(page - 1);
  return sheet ? sheet->findChild<QToolButton*>(QStringLiteral("Btn_") + actionName) : nullptr;
}

// Both ends of the range become today, so the board starts with a one-day period.
void TMainNagFrm::FormShow() {
  DTPicker1->setDate(QDate::currentDate());
  DTPicker2->setDate(QDate::currentDate());
}

void TMainNagFrm::BitBtn1Click() {
  // Without the right the method stops here and the labels keep their earlier texts.
  if (!CheckRight(QStringLiteral("ANALY_JYP"))) return;
  std::optional<QString> lib;
  if (HasRight(QStringLiteral("SYS_LIBNO_EDIT"))) lib = AppState().DefaultLibNo;
  const TurnoverBoard b = TurnoverBoard::compute(DTPicker1->date(), DTPicker2->date(), lib);
  // Same numbering as in the constructor: texts 6 and 7 appear beside the fourth caption.
  for (int i = 0; i < 14; ++i) Labels[i]->setText(b.labelText(i));
}
