/*
 * Builds the main window from a table of actions: the menus and shortcuts come from its rows, and
 * the child windows live in an MDI area. A chosen action goes through run, which tests the row's
 * guards and then opens a child window, a modal window or calls the row's handler. Re-login,
 * backup and program end share CloseChildren, where a child may refuse to close. closingForGood_
 * tells closeEvent whether the exit dialog is still needed. The constructor must make the MDI area
 * first, then the actions, then the menus that look them up by name.
 */
#include "app/MainFrm.h"
#include "foundation/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTimer>
#include <QVariant>
#include <memory>

#include "admin/BackupRestore.h"
#include "app/Login.h"
#include "app/MainNagFrm.h"
#include "app/SysExit.h"
#include "app/SysShowDesktop.h"
#include "app/SystemInit.h"
#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Busy.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/RootForms.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"
#include "foundation/SmallDialogs.h"

// Set by the constructor. As a QPointer it turns null by itself when the window is destroyed,
// which happens after an accepted close.
QPointer<TMainFrm> MainFrm;

namespace {
// Bits that a table row combines: Hidden | Disabled is 48, W | Hidden is 17. New values must be
// powers of two. Hidden and Disabled are read once in buildActions; the others are tested by run
// at each trigger.
enum Flag : int {
  W = 1,            // stocktake warning first
  Admin = 2,        // operator "01" only, silently
  AdminMsg = 4,     // operator "01" only, with a message
  AdminFree = 8,    // the right is not asked of operator "01"
  Hidden = 16,      // no visible menu item
  Disabled = 32,    // never enabled
  Alone = 64,       // only while no child window but the navigation window is open
};
// Decides how run opens a row: Child goes to openChild, Modal to openModal, Special to the row's
// own function.
enum class Kind { Child, Modal, Special };

// A special action that shows a small dialog of its own.
template <class Dialog>
void execDialog(TMainFrm& main, const QString&) {
  // Lives on the stack, so it is destroyed as soon as exec returns. The unused second parameter
  // keeps the signature equal to Def::special, so an instance of this template can stand directly
  // in the table.
  Dialog dlg(&main);
  dlg.exec();
}

// A child window that keeps the function keys for itself while it is the
// active window (the till): the main window's F-key shortcuts step aside.
bool ownsFunctionKeys(const QWidget* w) {
  // A subwindow may hold no widget, so the caller's test of the subwindow alone is not enough.
  if (!w) return false;
  // A window can claim the keys through the property. The object name and the class name are
  // further ways to recognise the till, and neither needs its header here.
  if (w->property("zandorOwnsFunctionKeys").toBool()) return true;
  return w->objectName() == u"TSAL_RetailFrm" || w->inherits("TSAL_RetailFrm");
}

bool isFunctionKey(const QKeySequence& k) {
  if (k.isEmpty()) return false;
  // Only the first key of the sequence counts, and key() drops the modifiers. "Ctrl+F12" therefore
  // yields Key_F12 and is a function key too, so it is also taken away while the till is active.
  const int key = k[0].key();
  return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}
}  // namespace

// One row of the table. The strings are literals and live as long as the program, so plain
// pointers are enough. An empty key means no shortcut, an empty right means that run asks for
// none, and an empty cls keeps the action out of the registry test in refreshActionStates.
struct TMainFrm::Def {
  const char* name;
  const char* category;
  const char* caption;
  const char* key;
  int flags;
  const char* right;
  Kind kind;
  const char* cls;  // window class opened through the registry
  // The handler of a special action (Kind::Special); nullptr for the others.
  void (*special)(TMainFrm& main, const QString& cls);
};

// The action table: each row names its guard and either the window class it
// opens or, for the special actions, its own handler.
const TMainFrm::Def* TMainFrm::actionTable(int* count) {
  // Static, so the rows stay at one address and a row index keeps its meaning between calls. The
  // handlers capture nothing, which lets them convert to plain function pointers; written inside a
  // member function, they may use the class's members whatever their access. Names must be unique,
  // because the menus find the actions by them.
  static const Def kDefs[] = {
    {"Bas_BookInfo", "基础资料", "商品资料", "F2", 0, "BAS_BOOKINFO_IN", Kind::Child, "TBAS_Bookinfofrm", nullptr},
    {"acNavBtn", "导航按钮", "导航", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.openNavigation(); }},
    {"SAL_Retail", "销售管理", "销售零售单", "F6", W, "SAL_RETAIL_IN", Kind::Child, "TSAL_RetailFrm", nullptr},
    {"BAS_Provide", "基础资料", "供应商资料", "F3", 0, "BAS_PROVIDE_IN", Kind::Child, "TBAS_ProvideFrm", nullptr},
    {"BAS_Client", "基础资料", "客户资料", "F4", 0, "BAS_CLIENT_IN", Kind::Child, "TBAS_ClientFrm", nullptr},
    {"BAS_Department", "基础资料", "部门资料", "", 0, "BAS_DEPARTMENT_IN", Kind::Child, "TBAS_DepartmentFrm", nullptr},
    {"BAS_Publish", "基础资料", "出版社资料", "", 0, "BAS_PUBLISH_IN", Kind::Child, "TBAS_PublishFrm", nullptr},
    {"Pur_Loading", "采购管理", "采购进货单", "F5", W, "PUR_LOADING_IN", Kind::Child, "TPUR_LoadingFrm", nullptr},
    {"Pur_Reject", "采购管理", "采购退货单", "", W, "PUR_REJECT_IN", Kind::Child, "TPUR_RejectFrm", nullptr},
    {"Pur_Order", "采购管理", "采购报订单", "", W, "PUR_ORDER_IN", Kind::Child, "TPUR_OrderFrm", nullptr},
    {"Sal_Sell", "销售管理", "销售批销单", "F7", W, "SAL_SELL_IN", Kind::Child, "TSAL_SellFrm", nullptr},
    {"Sal_Reject", "销售管理", "销售退货单", "", W, "SAL_REJECT_IN", Kind::Child, "TSAL_RejectFrm", nullptr},
    {"Sal_Order", "销售管理", "销售收订单", "", W, "SAL_ORDER_IN", Kind::Child, "TSAL_OrderFrm", nullptr},
    {"INV_LibList", "调存管理", "库存查询", "F9", 0, "INV_LIST", Kind::Child, "TINV_LibListFrm", nullptr},
    {"Bas_Libno", "基础资料", "仓库资料", "", 0, "BAS_LIBINFO_IN", Kind::Child, "TBAS_LibNoFrm", nullptr},
    {"WindowCloseAll", "Window", "全部关闭", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.WindowCloseAll(); }},
    {"WindowCascade1", "Window", "窗口叠层", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.mdi_->cascadeSubWindows(); }},
    {"WindowTileHorizontal1", "Window", "水平平铺", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.tile(true); }},
    {"WindowTileVertical1", "Window", "垂直平铺", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.tile(false); }},
    {"WindowMinimizeAll1", "Window", "&Minimize All", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) {
       for (QMdiSubWindow* s : m.mdi_->subWindowList()) s->showMinimized();
     }},
    {"WindowArrange1", "Window", "&Arrange", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.mdi_->tileSubWindows(); }},
    {"acAbout", "帮助", "关于", "", 0, "", Kind::Special, "",
     &execDialog<TAboutFrm>},
    {"acBack", "系统管理", "数据备份退出", "", 0, "", Kind::Special, "TFBackCab",
     [](TMainFrm& m, const QString&) { m.openBackup(QStringLiteral("BACKUP")); }},
    {"acRestore", "系统管理", "数据恢复退出", "", 0, "", Kind::Special, "TFBackCab",
     [](TMainFrm& m, const QString&) {
       // Asked before openBackup, because that closes the child windows. A "no" here leaves them
       // as they are.
       if (AskYesNo(QStringLiteral("警告：恢复会破坏当前数据库中的数据！是否进行数据恢复?"), QStringLiteral("数据恢复询问")))
         m.openBackup(QStringLiteral("RESTORE"));
     }},
    {"acLogin", "系统管理", "重新登录", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.acLoginExecute(); }},
    {"acSysLog", "系统管理", "系统日志", "", 0, "", Kind::Modal, "TFsyslog", nullptr},
    {"acCAL", "系统管理", "计算器", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { OpenCalculator(&m); }},
    {"acBas_Area", "基础资料", "地区资料", "", 0, "BAS_AREA_IN", Kind::Special, "TF_tree",
     [](TMainFrm& m, const QString& cls) {
       // openModal runs this function between creating and showing the window, so the table name
       // is set and the tree requested before the user sees it. LoadTree is called by name and
       // must be known to the meta-object system with one QString parameter.
       m.openModal(cls, [](QWidget* w) {
         w->setProperty("TableName", QStringLiteral("bas_area"));
         QMetaObject::invokeMethod(w, "LoadTree", Q_ARG(QString, QStringLiteral("select * from bas_area order by parent, areaname")));
       });
     }},
    {"acCalendar", "系统管理", "日历(含农历)", "", 0, "", Kind::Special, "",
     &execDialog<CalendarDialog>},
    {"acBas_Member", "基础资料", "会员资料", "", 0, "BAS_MEMBER_IN", Kind::Special, "TBas_MemberFrm",
     [](TMainFrm& m, const QString& cls) {
       if (!zandor::ShowOrCreateForm(cls, &m))
         ShowMsgBox(QStringLiteral("你的数据未升级到2004-12-20,请与开发商联系！"), zandor::appTitle(), 1);
     }},
    {"acBas_Opertaor", "基础资料", "人员权限管理", "", 0, "BAS_OPERATOR", Kind::Child, "TBas_OperatorFrm", nullptr},
    {"acSysSetup", "系统管理", "系统设置", "", 0, "SYS_SETUP", Kind::Modal, "TF_SysSetup", nullptr},
    {"acExit", "系统管理", "退出系统", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) { m.close(); }},
    {"acArpRec", "结算管理", "收款单", "Ctrl+F12", 0, "ARP_RECEIVE_IN", Kind::Child, "TF_rece", nullptr},
    {"acBas_SelfType", "基础资料", "自定义类别", "", 0, "BAS_SELFCLASS_IN", Kind::Child, "TF_Bas_SelfDefineType", nullptr},
    {"acBillFind", "调存管理", "单据查询", "F8", 0, "BILL_LIST", Kind::Child, "TF_PubFindBill", nullptr},
    {"acINVCheck", "调存管理", "盘点", "", Alone, "INV_PD", Kind::Special, "TFINVCheckAsk",
     [](TMainFrm& m, const QString& cls) { m.openModal(cls); }},
    {"AnalyCust", "统计分析", "往来单位统计", "", 0, "ANALY_CUST", Kind::Child, "TFAnalyCust", nullptr},
    {"acArpPay", "结算管理", "付款单", "", 0, "ARP_PAYMENT_IN", Kind::Child, "TF_pay", nullptr},
    {"acArpCount", "结算管理", "收付款查询", "", 0, "ARP_FIND", Kind::Child, "TFReport_Arp", nullptr},
    {"AnalyOrder", "统计分析", "订货统计", "", 0, "ANALY_ORDER", Kind::Child, "TFAnalyOrder", nullptr},
    {"AnalyArp", "统计分析", "结算统计", "", 0, "ANALY_ARP", Kind::Child, "TFAnalyArp", nullptr},
    {"AnalyINVCheck", "统计分析", "盘存统计", "", W, "ANALY_CHECK", Kind::Child, "TFAnalyINVCheck", nullptr},
    {"acAnalyBookcount", "统计分析", "图书品种统计", "", 0, "ANALY_BOOK", Kind::Child, "TFAnalyBook", nullptr},
    {"acAnalyClient", "统计分析", "客户分析", "", 0, "BILL_LIST", Kind::Child, "TF_PubFindBill", nullptr},
    {"acImportBook", "基础资料", "导入参考书目", "", Hidden | Disabled, "", Kind::Modal, "TFImportBookBip", nullptr},
    {"acAnalyProvide", "统计分析", "供应商分析", "", 0, "BILL_LIST", Kind::Child, "TF_PubFindBill", nullptr},
    {"acAnalyBook", "统计分析", "单品种/客户/供应商分析", "", 0, "BILL_LIST", Kind::Special, "TF_PubFindBill",
     [](TMainFrm& m, const QString& cls) {
       // Other rows open the same class, so the mode is 1 only during the call that makes the
       // window and is 0 again afterwards. A finder that is already open is not made a second
       // time.
       if (!zandor::FindForm(cls)) {
         AppState().FindBillAnalysisMode = 1;
         zandor::ShowOrCreateForm(cls, &m);
       }
       AppState().FindBillAnalysisMode = 0;
     }},
    {"acMember", "统计分析", "会员统计", "", 0, "ANALY_MEMBER", Kind::Child, "TFAnaMember", nullptr},
    {"acReport_Sal", "销售管理", "销售日报", "", AdminFree, "SAL_DATESALE", Kind::Child, "TFReport_Sal", nullptr},
    {"acDataTrans", "调存管理", "数据转存", "", 0, "", Kind::Modal, "TFPubDataTrans", nullptr},
    {"acSysStart", "系统管理", "系统初始化", "", 0, "", Kind::Special, "",
     [](TMainFrm& m, const QString&) {
       // The initialisation gets the backup as a callback, so it can start one without knowing the
       // main window.
       RunSystemInitialisation([&m] { m.openBackup(QStringLiteral("BACKUP")); });
     }},
    {"acViewBookBip", "基础资料", "查看参考书目", "", 0, "", Kind::Modal, "TFPubViewBookBip", nullptr},
    {"acINVJXC", "调存管理", "进销存报表单品种", "", Hidden, "BILL_LIST", Kind::Child, "TINVJXCFrm", nullptr},
    {"acliense", "帮助", "许可协议", "", 0, "", Kind::Special, "",
     &execDialog<TAbout1>},
    {"acSysDel", "系统管理", "系统数据整理", "", Admin, "", Kind::Modal, "TFSysDel", nullptr},
    {"acSAL_Hire", "调存管理", "租借单", "F11", W, "SAL_HIRE_IN", Kind::Child, "TSAL_HireFrm", nullptr},
    {"acSAL_HireRe", "调存管理", "还书单", "F12", W, "SAL_HIRERE_IN", Kind::Child, "TSAL_HireReFrm", nullptr},
    {"acFindHire", "调存管理", "租书还书查询", "", 0, "SALHIRE_FIND", Kind::Child, "TF_PubFindHire", nullptr},
    {"acAddMoney", "调存管理", "会员充值", "", 0, "SAL_ADDMONEY_IN", Kind::Modal, "TSAL_AddMoneyFrm", nullptr},
    {"acINV_EXCH", "调存管理", "调拨单", "F10", W, "INV_EXCH_IN", Kind::Child, "TINV_EXCHFrm", nullptr},
    {"acReportMem", "统计分析", "会员分析", "", 0, "ANALY_MEMBERREP", Kind::Child, "TFReoprt_Mem", nullptr},
    {"acINVEXCHFind", "调存管理", "调拨单查询", "", 0, "INVEXCH_FIND", Kind::Child, "TF_PubFindExch", nullptr},
    {"acZXBook", "统计分析", "滞销书分析", "", 0, "ANALY_ZXBOOK", Kind::Child, "TFAnalyZXBook", nullptr},
    {"acArpPayRece", "结算管理", "打印对帐单", "", 0, "ARP_PRINT", Kind::Child, "TFAnanlyPayRece", nullptr},
    {"acPubDataOutFile", "系统管理", "数据单表导入导出", "", 0, "", Kind::Modal, "TFPubDataTransFile", nullptr},
    {"acAnalyExch", "统计分析", "调拨统计", "", 0, "", Kind::Child, "TFAnalyExch", nullptr},
    {"acSysEdtBillNo", "系统管理", "系统单号编辑", "", Admin, "", Kind::Modal, "TF_sysBillNo", nullptr},
    {"acINVJXCNew", "调存管理", "进销存报表", "", 0, "BILL_LIST", Kind::Child, "TINVJXCNewAFrm", nullptr},
    {"acAnalyDateSUM", "统计分析", "经理日报", "", AdminMsg, "", Kind::Child, "TFAnaly_DateSum", nullptr},
    {"acAnalyBusi", "统计分析", "统计分类分析", "", 0, "ANALY_BOOK", Kind::Child, "TFAnalyBusiClass", nullptr},
    {"acChangePass", "系统管理", "更改密码", "", 0, "", Kind::Modal, "TF_pubCahngePass", nullptr},
    {"acSelfHelp", "帮助", "常用维护方法", "", 0, "", Kind::Special, "",
     &execDialog<TAbout4>},
    {"acTransDB", "调存管理", "数据交换平台", "", 0, "", Kind::Modal, "TFpubDataTransNewFrm1", nullptr},
    {"acAnalyGroupPub", "统计分析", "版别统计(库存)", "", 0, "", Kind::Child, "TFAnalyGroupPub", nullptr},
    {"acAnalySumMonth", "统计分析", "经理月报", "", Hidden, "", Kind::Child, "TFAnaly_MonthSum", nullptr},
    {"acAnaGroupProvide", "统计分析", "供应商汇总查询", "", 0, "", Kind::Child, "TFAnaGroupProvide", nullptr},
    {"acAnaGroupPub", "统计分析", "版别汇总查询", "", 0, "", Kind::Child, "TFAnaGroupPub", nullptr},
    {"acAnaGroupBusi", "统计分析", "统计分类汇总查询", "", 0, "", Kind::Child, "TFAnaGroupBusi", nullptr},
    {"acAnaGroupTime", "统计分析", "销售时段汇总查询", "", Hidden, "", Kind::Child, "TFAnaGroupTime", nullptr},
    {"acAnalyJXCcust", "统计分析", "往来单位退货率分析", "", 0, "", Kind::Child, "TFAnalyJXCCust", nullptr},
    {"acArpPayReceNew", "结算管理", "打印一纸结算单", "", 0, "", Kind::Child, "TFAnanlyPayReceNew", nullptr},
    {"Pur_Distribute", "采购管理", "进货分发", "", W, "PUR_ORDER_IN", Kind::Child, "TF_PubpurDistribute", nullptr},
    {"acINV_otherIn", "调存管理", "其他入库单", "", W, "INV_BILL_IN_IN", Kind::Child, "TINV_BillInFrm", nullptr},
    {"acINV_otherOut", "调存管理", "其他出库单", "", W, "INV_BILL_OUT_IN", Kind::Child, "TINV_BillOutFrm", nullptr},
    // A query over bills: the bill finder, which lists other in and out bills.
    {"acINV_otherFind", "调存管理", "其他出入库查询", "", W | Hidden, "BILL_LIST", Kind::Child, "TF_PubFindBill", nullptr},
    {"acAnalyBookNew", "统计分析", "手动更新进销存报表", "", 0, "ANALY_BOOK", Kind::Child, "TFAnalyBookNew", nullptr},
    {"acSetDiscount", "系统管理", "折扣策略设置", "", 0, "", Kind::Modal, "TF_sysSetDiscount", nullptr},
    {"acDesktop", "系统管理", "显示远程桌面", "", Admin, "", Kind::Special, "", &execDialog<TFsysShowDesktop>},
    {"acAnalysellnumber", "统计分析", "销量分析表", "", 0, "", Kind::Child, "TFanalySellnumber", nullptr},
    {"N62", "帮助", "最新更新说明", "", 0, "", Kind::Special, "",
     &execDialog<TAbout2>},
    {"N88", "帮助", "历法常识(小知识)", "", 0, "", Kind::Special, "",
     &execDialog<TAbout3>},
};
  *count = static_cast<int>(std::size(kDefs));
  return kDefs;
}


TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
  MainFrm = this;
  setObjectName(QStringLiteral("MainFrm"));
  // An accepted close deletes the window, so it must be created with new and never on the stack.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(zandor::appTitle());
  resize(1024, 700);
  // Opens maximised; the size it returns to is this workstation's last one.
  zandor::restoreMainWindowGeometry(this, QStringLiteral("TMainFrm"));
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MdiArea"));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &TMainFrm::onSubWindowActivated);

  // The callback that places a form in the MDI area. It uses mdi_, so it is installed after the
  // area exists, and it holds this, so the destructor takes it out again.
  zandor::setMdiHost([this](QWidget* w) {
    QMdiSubWindow* sub = mdi_->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The form's own state decides: one that was set to maximised before it got here has its frame
    // maximised as well.
    if (w->windowState() & Qt::WindowMaximized)
      sub->showMaximized();
    else
      sub->show();
    // the new window takes the keyboard, so its command keys work at once
    mdi_->setActiveSubWindow(sub);
    // A form may have picked its first field already; that choice is kept. Otherwise the form
    // itself takes the focus, so that key presses do not go to the window used before.
    if (QWidget* f = w->focusWidget())
      f->setFocus(Qt::OtherFocusReason);
    else
      w->setFocus(Qt::OtherFocusReason);
    // The first child window makes the window commands usable.
    refreshActionStates();
  });
  zandor::setBusyHandler([this](bool on) { on ? ShowBusy() : HideBusy(); });

  buildActions();
  buildMenus();
  buildStatusBar();
  // Needs both the actions and the MDI area. Without it the actions whose window class is not
  // registered would stay enabled until the first menu opens.
  refreshActionStates();
}

TMainFrm::~TMainFrm() {
  // Done first, while the window is still whole. The child widgets, mdi_ among them, are deleted
  // only after this body, by the base class.
  zandor::saveMainWindowGeometry(this, QStringLiteral("TMainFrm"));
  // Child windows closing during destruction must not reach this half-destroyed window.
  disconnect(mdi_, nullptr, this, nullptr);
  // Both callbacks hold this. Left in place, the next form opened or busy signal would call into a
  // destroyed window.
  zandor::setMdiHost({});
  zandor::setBusyHandler({});
}

// Makes one QAction for each row and files it under its name. Captions and categories are decoded
// as UTF-8, but names, keys and classes as Latin-1, so those must stay plain ASCII in the table.
void TMainFrm::buildActions() {
  int n = 0;
  const Def* table = actionTable(&n);
  for (int i = 0; i < n; ++i) {
    const Def& d = table[i];
    auto* a = new QAction(QString::fromUtf8(d.caption), this);
    const QString name = QString::fromLatin1(d.name);
    a->setObjectName(name);
    a->setProperty("category", QString::fromUtf8(d.category));
    const QKeySequence key(QString::fromLatin1(d.key));
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WindowShortcut);
      // Remembers the key, because onSubWindowActivated clears the shortcut while the till is
      // active and has to put the same one back.
      if (isFunctionKey(key)) fkeyShortcut_.insert(a, key);
    }
    if (d.flags & Hidden) a->setVisible(false);
    if (d.flags & Disabled) a->setEnabled(false);
    const QString cls = QString::fromLatin1(d.cls);
    // Disabled rows are left out on purpose: refreshActionStates enables the actions in this map
    // as soon as their class is registered, which would undo the Disabled flag.
    if (!cls.isEmpty() && !(d.flags & Disabled)) windowClassOf_.insert(a, cls);
    addAction(a);  // shortcuts work while the main window (or a child of it) is active
    actions_.insert(name, a);
    actionOrder_ << name;
    // Captures the row index and fetches the row again when triggered. Capturing d by reference
    // would bind to a variable of this loop.
    connect(a, &QAction::triggered, this, [this, i] {
      int count = 0;
      run(actionTable(&count)[i]);
    });
  }
  // The row asks for ANALY_BOOK, the same right as acAnalyBookcount, and the tip says so. The
  // lookup is not tested for null, so a renamed row must be renamed here too.
  action(QStringLiteral("acAnalyBusi"))->setToolTip(QStringLiteral("需要图书品种统计权限"));
  action(QStringLiteral("acAnalyBusi"))->setStatusTip(QStringLiteral("需要图书品种统计权限"));
}

// Puts the finished actions into menus by name. One action can stand in several menus, as
// acBillFind does, and shares its enabled state among them.
void TMainFrm::buildMenus() {
  QMenuBar* bar = menuBar();
  // "-" gives a separator. A name that finds no action is skipped without a message, so a misspelt
  // entry is simply absent from the menu.
  auto fill = [this](QMenu* m, const QStringList& items) {
    for (const QString& n : items) {
      if (n == u"-")
        m->addSeparator();
      else if (QAction* a = action(n))
        m->addAction(a);
    }
  };
  auto menu = [&](const QString& title, const char* name, const QStringList& items) {
    QMenu* m = bar->addMenu(title);
    m->setObjectName(QLatin1String(name));
    fill(m, items);
    // Windows may have been opened or closed since the last look, so the states are brought up to
    // date just before the menu appears.
    connect(m, &QMenu::aboutToShow, this, &TMainFrm::refreshActionStates);
    return m;
  };
  bar->addAction(action(QStringLiteral("acNavBtn")));
  menu(QStringLiteral("资料&2"), "MenuBas",
       {"Bas_BookInfo", "BAS_Provide", "BAS_Client", "acBas_Member", "-", "BAS_Publish", "BAS_Department", "Bas_Libno",
        "acBas_Area", "-", "acBas_SelfType", "acImportBook", "acViewBookBip"});
  menu(QStringLiteral("采购&3"), "MenuPur", {"Pur_Loading", "Pur_Order", "Pur_Reject", "-", "Pur_Distribute", "acBillFind"});
  menu(QStringLiteral("销售&4"), "MenuSal",
       {"SAL_Retail", "Sal_Sell", "Sal_Order", "Sal_Reject", "-", "acReport_Sal", "acBillFind"});
  menu(QStringLiteral("库存&5"), "MenuInv",
       {"INV_LibList", "acINVJXC", "acINVJXCNew", "acBillFind", "-", "acINV_EXCH", "acINVEXCHFind", "-", "acINVCheck",
        "acINV_otherIn", "acINV_otherOut", "acINV_otherFind", "acTransDB", "acDataTrans", "-", "acAddMoney", "acSAL_Hire",
        "acSAL_HireRe", "acFindHire"});
  menu(QStringLiteral("结算&6"), "MenuArp",
       {"acArpRec", "acArpPay", "-", "acArpCount", "acArpPayRece", "acArpPayReceNew"});

  // The list ends after the separator because the next entry is no table action; the rest is
  // appended by the fill calls below.
  QMenu* analy = menu(QStringLiteral("统计&7"), "MenuAnaly", {"AnalyCust", "AnalyOrder", "AnalyArp", "-"});
  // The book statistics appear here under the name the shop uses for goods.
  auto* bookCount = analy->addAction(QStringLiteral("商品品种统计"));
  // A QAction has a single text, so a second caption needs an action of its own. It only triggers
  // the real one, which keeps the guards in run in force.
  bookCount->setObjectName(QStringLiteral("MenuAnalyBookcount"));
  QAction* real = action(QStringLiteral("acAnalyBookcount"));
  connect(bookCount, &QAction::triggered, real, &QAction::trigger);
  connect(real, &QAction::enabledChanged, bookCount, &QAction::setEnabled);
  // enabledChanged reports later changes only, so the state at this moment is copied by hand.
  bookCount->setEnabled(real->isEnabled());
  fill(analy, {"acAnalyBookNew", "acMember", "-", "acZXBook", "acReportMem", "AnalyINVCheck", "acAnalyExch", "-"});
  // Made without the menu helper, hence without a refresh of its own. The parent menu has to open
  // first and its refresh covers these entries.
  QMenu* manager = analy->addMenu(QStringLiteral("经理查询"));
  manager->setObjectName(QStringLiteral("MenuManager"));
  fill(manager, {"acAnalyDateSUM", "acAnalySumMonth", "acAnaGroupProvide", "acAnaGroupPub", "acAnaGroupBusi",
                 "acAnaGroupTime", "acAnalyJXCcust"});
  fill(analy, {"acAnalyBusi", "acAnalyGroupPub", "acAnalysellnumber"});

  menu(QStringLiteral("系统&8"), "MenuSys",
       {"acLogin", "acBas_Opertaor", "acCAL", "acCalendar", "acSysSetup", "acSysLog", "-", "acPubDataOutFile", "acBack",
        "acRestore", "-", "acSysStart", "acSysDel", "acSysEdtBillNo", "acSetDiscount", "acDesktop", "-", "acChangePass"});
  windowMenu_ = menu(QStringLiteral("窗口&9"), "MenuWindow",
                     {"WindowTileHorizontal1", "WindowTileVertical1", "WindowCascade1", "-", "WindowCloseAll"});
  // Rebuilds the window list at each opening. Entries from the last time are known by the
  // zandorWindowItem property and removed first; the fixed commands do not carry it and stay. This
  // runs after the refresh connected in the menu helper, as Qt calls slots in the order of
  // connection.
  connect(windowMenu_, &QMenu::aboutToShow, this, [this] {
    // The open child windows, after a separator.
    for (QAction* a : windowMenu_->actions())
      if (a->property("zandorWindowItem").toBool()) windowMenu_->removeAction(a), a->deleteLater();
    const auto subs = mdi_->subWindowList();
    if (subs.isEmpty()) return;
    QAction* sep = windowMenu_->addSeparator();
    // The separator is marked as well, or one more would be left behind at each opening.
    sep->setProperty("zandorWindowItem", true);
    int i = 1;
    for (QMdiSubWindow* s : subs) {
      QString title = s->windowTitle();
      // The title holds Qt's "[*]" placeholder, which a menu would show literally. "Bill[*]"
      // becomes "Bill*" with unsaved changes and "Bill" without.
      title.replace(QLatin1String("[*]"), s->isWindowModified() ? QStringLiteral("*") : QString());
      // The number serves as the access key: the first window is "&1 ...". From the tenth on,
      // "&10" again answers to the key 1. The title is inserted last, so a "%1" inside it is not
      // taken for a place marker.
      QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(i++).arg(title));
      a->setProperty("zandorWindowItem", true);
      a->setCheckable(true);
      a->setChecked(s == mdi_->activeSubWindow());
      // The window can be gone by the time the entry is chosen; the QPointer is then null and
      // nothing happens.
      connect(a, &QAction::triggered, this, [this, s = QPointer<QMdiSubWindow>(s)] {
        if (s) mdi_->setActiveSubWindow(s);
      });
    }
  });
  menu(QStringLiteral("帮助"), "MenuHelp", {"acliense", "acAbout", "-", "N62", "N88", "acSelfHelp"});
  QMenu* exitMenu = menu(QStringLiteral("退出系统"), "MenuExit", {"acExit"});
  Q_UNUSED(exitMenu);
}

void TMainFrm::buildStatusBar() {
  QStatusBar* sb = statusBar();
  sb->setObjectName(QStringLiteral("fcStatusBar1"));
  // The shop first: two shops of a chain run the same program on databases
  // of the same name, and only this tells their screens apart.
  shopPanel_ = new QLabel(this);
  shopPanel_->setObjectName(QStringLiteral("PanelShop"));
  shopPanel_->setMinimumWidth(120);
  shopPanel_->setFrameShape(QFrame::StyledPanel);
  sb->addWidget(shopPanel_);
  // a join renumbers the departments, 部门资料 may rename this shop
  connect(&DM(), &TBAS_DMFrm::listsRefreshed, this, [this](const QString& table) {
    if (table.compare(QLatin1String("bas_department"), Qt::CaseInsensitive) == 0) showShop();
  });
  // The order fixes what the indexes mean: 0 operator, 1 account set, 2 database, 3 clock.
  // updatePanels and the timer below rely on it.
  const int widths[4] = {100, 120, 400, 150};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    panels_[i]->setMinimumWidth(widths[i]);
    panels_[i]->setFrameShape(QFrame::StyledPanel);
    sb->addWidget(panels_[i]);
  }
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("ProgressBar1"));
  // Equal minimum and maximum make Qt draw a moving bar without a percentage, since the length of
  // the work is not known.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setMaximumHeight(16);
  sb->addWidget(busy_, 1);
  busy_->hide();
  // what a window did without a dialog (ShowStatusLine)
  auto* line = new QLabel(this);
  // No member keeps this label; its object name is the way to find it.
  line->setObjectName(QStringLiteral("StatusLine"));
  sb->addWidget(line, 1);
  // Writes into the shop panel and the first three panels, so it must come after all of them
  // exist.
  updatePanels();
  clock_ = new QTimer(this);
  clock_->setObjectName(QStringLiteral("Timer1"));
  connect(clock_, &QTimer::timeout, this,
          [this] { panels_[3]->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))); });
  clock_->start(1000);
  // The first tick comes after a second, so the clock is filled once by hand.
  panels_[3]->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
}

void TMainFrm::updatePanels(bool afterRelogin) {
  showShop();
  panels_[0]->setText(QStringLiteral("操作员:") + AppState().OperatorName);
  panels_[1]->setText(QStringLiteral("帐套:") + AppState().AccountSetName);
  // With DSN "shop" and database "book" the panel reads "帐套名*数据库名:[shop*book]" at the start and
  // "数据库路径:[shop]" after a re-login, where the database name is not asked for.
  if (afterRelogin)
    panels_[2]->setText(QStringLiteral("数据库路径:[") + AppState().DSNName + u']');
  else
    panels_[2]->setText(QStringLiteral("帐套名*数据库名:[") + AppState().DSNName + u'*' + GetDSNDatabase() + u']');
}

// An index outside 0 to 3 gives an empty string instead of reading past the array.
QString TMainFrm::panelText(int i) const { return i >= 0 && i < 4 ? panels_[i]->text() : QString(); }

QString TMainFrm::shopPanelText() const { return shopPanel_->text(); }

void TMainFrm::showShop() {
  const TAppState& s = AppState();
  // A name of blanks counts as missing: name "  " with number "02" shows "门店:02".
  shopPanel_->setText(QStringLiteral("门店:") + (s.StoreName.trimmed().isEmpty() ? s.StoreNo : s.StoreName));
}

void TMainFrm::ShowBusy() {
  busy_->show();
  busy_->setValue(1);
}

void TMainFrm::HideBusy() { busy_->hide(); }

// isVisible also depends on the main window: while that is hidden the answer is false even after
// ShowBusy.
bool TMainFrm::isBusyShown() const { return busy_->isVisible(); }

// Enables an action when its window class is registered, and the window commands when a child
// exists. Rights play no part here; run asks for them when the action is triggered, so an enabled
// entry can still be refused.
void TMainFrm::refreshActionStates() {
  for (auto it = windowClassOf_.cbegin(); it != windowClassOf_.cend(); ++it)
    it.key()->setEnabled(zandor::isFormRegistered(it.value()));
  const bool children = !mdi_->subWindowList().isEmpty();
  for (const char* n : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1", "WindowMinimizeAll1",
                        "WindowArrange1", "WindowCloseAll"})
    action(QLatin1String(n))->setEnabled(children);
}

// Called with null when no child is active, which counts as "no till" and gives the shortcuts
// back. While the till is active the sequences are emptied, so that F6, for instance, reaches the
// till instead of triggering SAL_Retail.
void TMainFrm::onSubWindowActivated(QMdiSubWindow* w) {
  const bool tillActive = w && ownsFunctionKeys(w->widget());
  for (auto it = fkeyShortcut_.cbegin(); it != fkeyShortcut_.cend(); ++it)
    it.key()->setShortcut(tillActive ? QKeySequence() : it.value());
  refreshActionStates();
}

void TMainFrm::openChild(const QString& cls) { zandor::ShowOrCreateForm(cls, this); }

// Creates a window, lets prepare set it up and shows it modally. A class that cannot be created
// ends the call silently. For a QDialog the call returns after the dialog was left; for another
// widget it returns at once with the window still open, so callers must not take the return as the
// end of the work.
void TMainFrm::openModal(const QString& cls, const std::function<void(QWidget*)>& prepare) {
  QPointer<QWidget> w = zandor::CreateForm(cls, this);
  if (!w) return;
  if (prepare) prepare(w);
  if (auto* dlg = qobject_cast<QDialog*>(w.data())) {
    dlg->exec();
    // The QPointer is null if the dialog has already been destroyed during exec, and deleting null
    // does nothing.
    delete w.data();
  } else {
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
  }
}

void TMainFrm::openBackup(const QString& mode) {
  // One backup window at a time: a second request while it is open is dropped, before any child is
  // asked to close.
  if (zandor::FindForm(QStringLiteral("TFBackCab"))) return;
  // The open windows are asked about their unsaved work before anything is
  // copied: a bill saved after the backup would be missing from it, and one
  // saved after a restore would land in the restored database. A window that
  // stays open stops the backup or restore.
  if (!CloseChildren()) return;
  // Shared rather than a local variable, because openModal may return while the window is still
  // open and the signal may then come after this function has ended.
  const auto done = std::make_shared<bool>(false);
  openModal(QStringLiteral("TFBackCab"), [this, &mode, done](QWidget* w) {
    // mode is captured by reference, which holds only because openModal calls this function before
    // it returns.
    w->setProperty("FormType", mode);
    QMetaObject::invokeMethod(w, "InitMode", Q_ARG(QString, mode));
    // A finished backup or restore ends the program; the user starts it again.
    if (auto* cab = qobject_cast<TFBackCab*>(w)) {
      // Queued, so the main window does not start closing while the backup window is still inside
      // its own signal. The flag on the next line is set directly and is therefore already true
      // when control comes back from a dialog.
      connect(cab, &TFBackCab::programEndRequested, this, &TMainFrm::endProgram, Qt::QueuedConnection);
      connect(cab, &TFBackCab::programEndRequested, this, [done] { *done = true; });
    }
  });
  // Left without a backup or restore: the program goes on, with its
  // navigation window back.
  if (!*done && mdi_->subWindowList().isEmpty()) QTimer::singleShot(0, this, &TMainFrm::openNavigation);
}

// Shares the visible area among the open windows; hidden and minimised ones are left out and keep
// their place.
void TMainFrm::tile(bool horizontal) {
  QList<QMdiSubWindow*> subs;
  for (QMdiSubWindow* s : mdi_->subWindowList())
    if (s->isVisible() && !s->isMinimized()) subs << s;
  if (subs.isEmpty()) return;
  const QRect r = mdi_->viewport()->rect();
  const int n = static_cast<int>(subs.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* s = subs[i];
    // A maximised window has to become normal first, or the geometry below would not show.
    if (s->isMaximized()) s->showNormal();
    if (horizontal) {  // one above the other, each the full width
      // Whole-number division leaves a rest, which the last window takes. With a height of 700 and
      // 3 windows h is 233; the third starts at 466 and gets 234. The side-by-side branch does the
      // same with widths.
      const int h = r.height() / n;
      s->setGeometry(0, i * h, r.width(), i == n - 1 ? r.height() - i * h : h);
    } else {  // side by side, each the full height
      const int w = r.width() / n;
      s->setGeometry(i * w, 0, i == n - 1 ? r.width() - i * w : w, r.height());
    }
  }
}

void TMainFrm::WindowCloseAll() { CloseChildren(true); }

// Closes from the newest window to the oldest and returns false as soon as one refuses. With A, B
// and C opened in that order, C may close, B may refuse, and A is then not asked at all. Windows
// already closed stay closed.
bool TMainFrm::CloseChildren(bool keepNavigation) {
  // each child asks its own close question; one that stays stops the rest
  bool all = true;
  // Works on a copy of the list, since closing a window changes the area's own list during the
  // loop.
  const auto subs = mdi_->subWindowList();
  for (auto it = subs.crbegin(); it != subs.crend() && all; ++it) {
    if (keepNavigation && qobject_cast<TMainNagFrm*>((*it)->widget())) continue;
    // Hidden windows are passed over and do not affect the result.
    if ((*it)->isVisible() && !(*it)->close()) all = false;
  }
  refreshActionStates();
  return all;
}

void TMainFrm::openNavigation() { zandor::ShowOrCreateForm(QStringLiteral("TMainNagFrm"), this); }

void TMainFrm::acLoginExecute() {
  // Only EndProgram is treated apart. A login and a window left by its close box both continue
  // below, with the panels rewritten and the children asked to close.
  const int r = RunLoginWindow(this);
  if (r == TLoginFrm::EndProgram) {
    endProgram();
    return;
  }
  updatePanels(true);
  // the navigation board goes too: the new operator's is made afresh
  CloseChildren();
  // Once the closed windows are gone, so a fresh navigation window is made.
  QTimer::singleShot(0, this, &TMainFrm::openNavigation);
}

// The single way from a triggered action to its window. The guards run from administrator tests
// over open windows and the stocktake warning to the right, so an action refused early shows none
// of the later messages.
void TMainFrm::run(const Def& d) {
  const QString cls = QString::fromLatin1(d.cls);
  const QString right = QString::fromLatin1(d.right);
  // A return inside the function leaves only the function, so the refresh at the end still follows
  // a refused action.
  runGuarded([&] {
    if ((d.flags & Admin) && !IsAdministrator()) return;
    if ((d.flags & AdminMsg) && !IsAdministrator()) {
      ShowMsgBox(QStringLiteral("对不起，01管理员才有这个权限！"), zandor::appTitle(), 2);
      return;
    }
    // The limit is a count: one open child passes, two do not.
    if ((d.flags & Alone) && mdi_->subWindowList().size() > 1) {
      ShowMsgBox(QStringLiteral("请先到'菜单'上'窗口9'下,关闭除'导航图'的其它窗口！"), zandor::appTitle(), 2);
      return;
    }
    // Only warns; the action goes on whatever the user was told.
    if (d.flags & W) WarnIfStocktaking();
    // False for a row without a right, and for operator "01" on a row with AdminFree. acReport_Sal
    // thus opens for "01" without asking for SAL_DATESALE, while the others need it.
    const bool rightNeeded = !right.isEmpty() && !((d.flags & AdminFree) && IsAdministrator());
    if (rightNeeded && !CheckRight(right)) return;

    switch (d.kind) {
      case Kind::Child: openChild(cls); return;
      case Kind::Modal: openModal(cls); return;
      case Kind::Special:
        if (d.special) d.special(*this, cls);
        return;
    }
  });
  refreshActionStates();
}

// Closes without the exit dialog: the flag makes closeEvent skip it. A child can still refuse, and
// the flag must then be cleared, or the next click on the close box would end the program without
// asking.
void TMainFrm::endProgram() {
  closingForGood_ = true;
  if (!close()) {
    closingForGood_ = false;
    return;
  }
  QCoreApplication::quit();
}

// Decides whether the window may close. Unless the end is already settled, the exit dialog picks
// the way; Backup, LoginAgain and BackToMenu refuse this close event and return, and only Exit
// goes on to the children and the connection.
void TMainFrm::closeEvent(QCloseEvent* e) {
  if (!closingForGood_) {
    TFSysExit dlg(this);
    dlg.exec();
    switch (dlg.choice()) {
      case TFSysExit::Exit:
        closingForGood_ = true;
        break;
      case TFSysExit::Backup:
        // Refused first, because the backup window runs next. When the backup has finished, its
        // signal brings the program to endProgram, which closes again without this dialog.
        e->ignore();
        openBackup(QStringLiteral("BACKUP"));
        return;
      case TFSysExit::LoginAgain:
        e->ignore();
        // After the close has been refused, so the login window does not run inside it.
        QTimer::singleShot(0, this, &TMainFrm::acLoginExecute);
        return;
      case TFSysExit::BackToMenu:
        e->ignore();
        return;
    }
  }
  // Unsaved work in the children is asked about before the connection goes;
  // "stay" in any of them keeps the program open.
  if (!CloseChildren()) {
    // The program stays open, so the next attempt has to show the exit dialog again.
    closingForGood_ = false;
    e->ignore();
    return;
  }
  HideBusy();
  // No tick should touch the panels once the shutdown has begun.
  clock_->stop();
  // The shared lists let go of their results before the connection goes
  // (its close hooks), while the database driver is still there.
  zandor::db::closeConnection(zandor::db::kMainConnection);
  e->accept();
}

// Must run before openNavigation is used, which asks the registry for exactly this name. The owner
// handed in becomes the parent of the new window.
void registerAppForms() {
  zandor::registerForm(QStringLiteral("TMainNagFrm"), [](QWidget* owner) -> QWidget* { return new TMainNagFrm(owner); });
}
