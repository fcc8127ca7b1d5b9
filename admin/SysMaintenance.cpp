/*
 * Builds the administrator's maintenance screens: it adds an SQL tab, a repair tab and a
 * chain-code box to an existing tab widget, and implements the dialogs they open. A repair first
 * tests the operator, in several cases an execution password too, then calls a repair function and
 * shows its RepairResult. The two stock windows describe the work in a StockScope and give it to
 * StockRecalcRun, which works on another thread with its own database connection and posts
 * progress and the end back to the GUI thread. Those windows refuse to close during a run, and
 * their destructors cancel it and wait.
 */
#include "admin/SysMaintenance.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSqlError>
#include <QUuid>
#include <QtConcurrent>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "admin/Maintenance.h"
#include "admin/SysSetCheck.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

using namespace zandor::admin;

namespace {

// Auto-default is off so that Enter in a password or number box does not press a repair button by
// accident. The button belongs to `parent`; the pointer is returned for the connections.
QPushButton* button(QLayout* lay, QWidget* parent, const QString& text, const QString& hint = QString()) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  if (!hint.isEmpty()) b->setToolTip(hint);
  lay->addWidget(b);
  return b;
}

QLineEdit* passwordBox(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

QDateEdit* dateBox(QWidget* parent, const QDate& d) {
  auto* e = new QDateEdit(d, parent);
  e->setCalendarPopup(true);
  e->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  return e;
}

// Appends to what the box already holds, so an entry added beforehand stays first. A failed query
// adds nothing and says nothing. Values are trimmed because the text is later converted to a
// number or used as a code.
void fillList(QComboBox* box, const QString& sql) {
  TbtAdoQuery q;
  if (q.OpenSQL(sql))
    for (; !q.eof(); q.next()) box->addItem(q.value(0).toString().trimmed());
}

// Reads the operator afresh at every call and shows no message; adminAtPress is the variant that
// explains a refusal.
bool isAdministrator() { return AppState().OperatorID == QLatin1String("01"); }

// Every repair checks the operator when it is pressed, not only the menu
// that opened the window (a window left open outlives a change of operator).
bool adminAtPress() {
  if (isAdministrator()) return true;
  ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
  return false;
}

// "操作成功" only after the commit; otherwise the failure and why.
void report(const RepairResult& r, const QString& done, const QString& failed) {
  // Callers that have already dealt with success pass an empty `done`, since it is not used on the
  // failure branch.
  if (r.ok)
    ShowInfo(done);
  else
    ShowError(failed + (r.error.isEmpty() ? QString() : QStringLiteral("\n") + r.error));
}

// The operator is tested before the dialog is constructed, so the queries some constructors run to
// fill their lists do not happen for a refused press. exec returns when the dialog closes, which
// ends its life on the stack.
template <class Dialog>
void runModal(QWidget* parent) {
  if (!adminAtPress()) return;
  Dialog d(parent);
  d.exec();
}


// The recalculation windows' progress bar with its 取消 beside it; 取消
// stays off until a run starts.
void progressRow(QBoxLayout* lay, QWidget* parent, QProgressBar*& progress, QPushButton*& cancel) {
  auto* bar = new QHBoxLayout;
  progress = new QProgressBar(parent);
  // Range 0 to 1 with value 0 draws an empty bar; a range of 0 to 0 would show Qt's moving busy
  // indicator.
  progress->setRange(0, 1);
  progress->setValue(0);
  bar->addWidget(progress, 1);
  cancel = button(bar, parent, QStringLiteral("取消"));
  cancel->setEnabled(false);
  lay->addLayout(bar);
}
}  // namespace

namespace zandor::admin {

// The order of the two insertions matters, because the second position is computed from the count
// after the first. With 4 tabs at the start, the SQL page makes 5, `upgrade` becomes 4, and the
// maintenance page lands at index 4, just before the tab that was last and stays last.
void addMaintenanceTabs(QTabWidget* tabs, QWidget* chainPage, QComboBox* storeCode) {
  tabs->insertTab(1, new SqlExecutorPanel(tabs), QStringLiteral("2.SQL语句执行器"));
  // after "4.升级操作"
  const int upgrade = std::max(0, tabs->count() - 1);
  tabs->insertTab(upgrade, new MaintenancePanel(tabs), QStringLiteral("5.维护操作"));
  // Without a chain page, or when that page has no layout, the chain-code box is simply not
  // created.
  if (chainPage && chainPage->layout()) chainPage->layout()->addWidget(new ChainCodePanel(storeCode, chainPage));
}

// --- SQL tab ------------------------------------------------------------------------

SqlExecutorPanel::SqlExecutorPanel(QWidget* parent) : QWidget(parent) {
  // The panel merely collects the text. Password check, splitting and execution belong to
  // TF_SysSetPass, which receives the text when 执行 is pressed.
  setObjectName(QStringLiteral("SqlExecutorPanel"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(QStringLiteral("每行一条SQL语句，输入执行密码后逐条执行，每条语句单独提交并记入系统日志。"), this));
  SqlText = new QPlainTextEdit(this);
  lay->addWidget(SqlText, 1);
  auto* bar = new QHBoxLayout;
  BtnExec = button(bar, this, QStringLiteral("执行"));
  BtnChangePass = button(bar, this, QStringLiteral("修改执行密码"));
  bar->addStretch();
  lay->addLayout(bar);
  connect(BtnExec, &QPushButton::clicked, this, &SqlExecutorPanel::BtnExecClick);
  connect(BtnChangePass, &QPushButton::clicked, this, &SqlExecutorPanel::BtnChangePassClick);
}

void SqlExecutorPanel::BtnExecClick() {
  if (!isAdministrator()) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return;
  }
  TF_SysSetPass dlg(SqlText->toPlainText(), this);
  dlg.exec();
}

// Asks which password, then the current one, then the new one; cancelling at any prompt leaves
// everything unchanged. Whether the change is accepted is decided by ChangeExecPassword, which
// answers with a refusal text, or an empty string on success.
void SqlExecutorPanel::BtnChangePassClick() {
  if (!isAdministrator()) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return;
  }
  QString which = QStringLiteral("1");
  if (!InputQuery(QStringLiteral("修改执行密码"), QStringLiteral("修改哪个执行密码？1=短密码，2=长密码"), which)) return;
  // Only "2" selects the long password, blanks around it ignored. Any other answer, such as "1",
  // "7" or an empty box, goes to the short one.
  const QString key = which.trimmed() == QLatin1String("2") ? QString::fromLatin1(kExecPassLong)
                                                            : QString::fromLatin1(kExecPassShort);
  QString current, replacement;
  if (!InputQuery(QStringLiteral("修改执行密码"), QStringLiteral("请输入原执行密码"), current, true)) return;
  if (!InputQuery(QStringLiteral("修改执行密码"), QStringLiteral("请输入新执行密码"), replacement, true)) return;
  const QString refused = ChangeExecPassword(key, current, replacement);
  if (refused.isEmpty())
    ShowInfo(QStringLiteral("执行密码已修改!"));
  else
    ShowWarning(refused);
}

// --- maintenance tab -------------------------------------------------------------------

MaintenancePanel::MaintenancePanel(QWidget* parent) : QWidget(parent) {
  // Buttons kept in members have a handler of their own, while those held in local variables open
  // a dialog through runModal. Such a dialog is built anew at each press, so it starts with fresh
  // dates and lists.
  setObjectName(QStringLiteral("MaintenancePanel"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(QStringLiteral("* 维护操作前请先备份数据（系统管理-数据备份）。"), this));
  btnReSelf = button(lay, this, QStringLiteral("1.图书资料自动修复"));
  QPushButton* liyun = button(lay, this, QStringLiteral("2.毛利润重算"));
  btnSal_Detail = button(lay, this, QStringLiteral("3.零售单单号加1"));
  btnRedetail = button(lay, this, QStringLiteral("4.其它最大值修复"), QStringLiteral("自增值的最大值修复"));
  QPushButton* rece = button(lay, this, QStringLiteral("5.重算收款付款明细"));
  QPushButton* master = button(lay, this, QStringLiteral("6.更新各单单据列表"),
                               QStringLiteral("因为早期价格修改，更新主表与明细表金额一致"));
  btnLoadDate = button(lay, this, QStringLiteral("7.升级更新最后进货时间"));
  QPushButton* calLib = button(lay, this, QStringLiteral("8.库存校验"), QStringLiteral("多仓库不能进行这项操作"));
  btnReindex = button(lay, this, QStringLiteral("9.重建索引，提高速度"));
  QPushButton* repay = button(lay, this, QStringLiteral("10.重算收付款"));
  QPushButton* reCallib = button(lay, this, QStringLiteral("11.重算进销库存"));
  QPushButton* first = button(lay, this, QStringLiteral("12.设置库存期初时间"));
  btnExecAdd_SelfID = button(lay, this, QStringLiteral("13.逐条执行自增号新增"));
  btnRegMidas = button(lay, this, QStringLiteral("14.注册本机midas.dll"));
  QPushButton* undoCheck = button(lay, this, QStringLiteral("15.盘点恢复"), QStringLiteral("把已结束的盘点单恢复为未结束，库存退回盘点前"));
  connect(btnReSelf, &QPushButton::clicked, this, &MaintenancePanel::btnReSelfClick);
  connect(btnSal_Detail, &QPushButton::clicked, this, &MaintenancePanel::btnSal_DetailClick);
  connect(btnRedetail, &QPushButton::clicked, this, &MaintenancePanel::btnRedetailClick);
  connect(btnLoadDate, &QPushButton::clicked, this, &MaintenancePanel::btnLoadDateClick);
  connect(btnReindex, &QPushButton::clicked, this, &MaintenancePanel::btnReindexClick);
  connect(btnRegMidas, &QPushButton::clicked, this, &MaintenancePanel::btnRegMidasClick);
  connect(btnExecAdd_SelfID, &QPushButton::clicked, this, &MaintenancePanel::btnExecAdd_SelfIDClick);
  connect(liyun, &QPushButton::clicked, this, [this] { runModal<TF_SysSetReCalLiYun>(this); });
  connect(rece, &QPushButton::clicked, this, [this] { runModal<TF_SysReCalReceFrm>(this); });
  connect(master, &QPushButton::clicked, this, [this] { runModal<TF_SysSetUpMaster>(this); });
  connect(calLib, &QPushButton::clicked, this, [this] { runModal<TF_SysSetUpCalLib>(this); });
  connect(repay, &QPushButton::clicked, this, [this] { runModal<TF_syssetupRePayCAL>(this); });
  connect(reCallib, &QPushButton::clicked, this, [this] { runModal<TF_syssetupReCallib>(this); });
  connect(first, &QPushButton::clicked, this, [this] { runModal<TF_SysSetUpINVFirstTime>(this); });
  connect(undoCheck, &QPushButton::clicked, this, [this] { runModal<TF_SysSetCheck>(this); });
}

void MaintenancePanel::btnReSelfClick() {
  if (!adminAtPress()) return;
  report(RepairBookIdCounter(), QStringLiteral("图书资料自动修复成功!"), QStringLiteral("操作不成功!"));
}

void MaintenancePanel::btnSal_DetailClick() {
  // Another operator's press ends here without a message, unlike the handlers that use
  // adminAtPress.
  if (!isAdministrator()) return;
  // The result is the new bill number, or empty on failure; no reason comes with it, so the error
  // text is fixed.
  if (const auto next = AdvanceRetailBillNo())
    ShowInfo(QStringLiteral("零售新单号为：") + *next);
  else
    ShowError(QStringLiteral("操作不成功!"));
}

void MaintenancePanel::btnRedetailClick() {
  if (!adminAtPress()) return;
  report(RepairDetailCounters(), QStringLiteral("操作成功！"), QStringLiteral("操作不成功！"));
}

void MaintenancePanel::btnLoadDateClick() {
  if (!adminAtPress()) return;
  report(CopyLastReceiptDate(), QStringLiteral("操作成功！"), QStringLiteral("操作不成功！"));
}

void MaintenancePanel::btnReindexClick() {
  if (!adminAtPress()) return;
  // Said beforehand because the rebuild runs on the GUI thread, and the window does not react
  // until it returns.
  ShowInfo(QStringLiteral("需要重建索引，需要5-10分钟，请耐心等待!"));
  // The return value lists the statements that failed, so an empty list means success. One failure
  // does not turn the whole operation into an error: the message still says it is finished and
  // names what did not work.
  const QStringList failed = RebuildIndexes();
  if (failed.isEmpty())
    ShowInfo(QStringLiteral("操作已完成!"));
  else
    ShowWarning(QStringLiteral("操作已完成，以下语句未成功：\n") + failed.join(QLatin1Char('\n')));
}

void MaintenancePanel::btnExecAdd_SelfIDClick() {
  if (!adminAtPress()) return;
  ShowInfo(QStringLiteral("需要5-10分钟,共39步,请耐心等待!"));
  // a failing statement says so as it happens; nothing is said at the end
  AddIdentityColumnsOneByOne();
}

void MaintenancePanel::btnRegMidasClick() {
  // The exchange files are read and written by the program itself: there is
  // no library to register.
  ShowInfo(QStringLiteral("本系统读写交换文件不需要midas.dll，无需注册。"));
}

// --- chain tab --------------------------------------------------------------------

ChainCodePanel::ChainCodePanel(QComboBox* storeCode, QWidget* parent) : QWidget(parent), cbxStoreNo1(storeCode) {
  // The store code box belongs to the page around this panel and may be null, so it is tested
  // before each use.
  setObjectName(QStringLiteral("ChainCodePanel"));
  auto* lay = new QFormLayout(this);
  lay->addRow(new QLabel(QStringLiteral("1. 部门代码设置,部门1设为10000000,部门2设为20000000;设好后不能随便更改;"), this));
  if (cbxStoreNo1) cbxStoreNo1->setEnabled(true);  // saved only by its own command below
  EdtPass = passwordBox(this);
  btnExecRepair = new QPushButton(QStringLiteral("保存代码设置"), this);
  btnExecRepair->setAutoDefault(false);
  auto* row = new QHBoxLayout;
  row->addWidget(EdtPass);
  row->addWidget(btnExecRepair);
  lay->addRow(QStringLiteral("执行密码"), row);
  cbxEarlyStoreNo1 = new QComboBox(this);
  // Offers the codes 10000000 to 60000000, one for each i from 1 to 6.
  for (int i = 1; i <= 6; ++i) cbxEarlyStoreNo1->addItem(QString::number(i * 10000000));
  btnUpdate = new QPushButton(QStringLiteral("更新"), this);
  btnUpdate->setAutoDefault(false);
  auto* early = new QHBoxLayout;
  early->addWidget(cbxEarlyStoreNo1);
  early->addWidget(btnUpdate);
  lay->addRow(QStringLiteral("3.更新早期进货销售的连锁编码"), early);
  connect(btnExecRepair, &QPushButton::clicked, this, &ChainCodePanel::btnExecRepairClick);
  connect(btnUpdate, &QPushButton::clicked, this, &ChainCodePanel::btnUpdateClick);
}

// Saves the code selected in the outer store box. Operator and short password are tested before
// the code is read, and a missing box or an empty code ends the command quietly with nothing
// saved.
void ChainCodePanel::btnExecRepairClick() {
  if (!adminAtPress()) return;
  if (!ExecPasswordOk(QString::fromLatin1(kExecPassShort), EdtPass->text().trimmed())) {
    ShowWarning(QStringLiteral("执行密码不对,请重新输入!"));
    return;
  }
  const QString code = cbxStoreNo1 ? cbxStoreNo1->currentText().trimmed() : QString();
  if (code.isEmpty()) return;
  const RepairResult saved = SaveDepartmentCode(code);
  // Failure goes through report, which adds the reason. Success is worded below because it may
  // carry a note, which report does not show.
  if (!saved.ok) {
    report(saved, {}, QStringLiteral("操作不成功!"));
    return;
  }
  // The code sets the book counter of its band itself (past the books it
  // holds, which a new id never takes): one message says what was done.
  ShowInfo(saved.note.isEmpty() ? QStringLiteral("执行成功!") : QStringLiteral("执行成功!\n") + saved.note);
}

// Takes the code from its own list, cbxEarlyStoreNo1, and not from the store box that
// btnExecRepairClick saves. No execution password is asked here.
void ChainCodePanel::btnUpdateClick() {
  if (!adminAtPress()) return;
  report(UpdateEarlyBillsDepartment(cbxEarlyStoreNo1->currentText()), QStringLiteral("操作成功！"),
         QStringLiteral("操作不成功！"));
}

}  // namespace zandor::admin

// --- SQL executor dialog -----------------------------------------------------------------

TF_SysSetPass::TF_SysSetPass(const QString& statements, QWidget* parent)
    : TRootNewFrm(parent), statements_(statements) {
  // The statements are handed over at construction; this dialog asks for the password, runs them
  // and shows selected rows in its grid. It stays open afterwards, so pressing 确定 again runs the
  // same statements once more.
  setWindowTitle(QStringLiteral("输入密码"));
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("输入密码："), this));
  EdtPass = passwordBox(this);
  row->addWidget(EdtPass);
  BitBtn1 = button(row, this, QStringLiteral("确定"));
  BitBtn2 = button(row, this, QStringLiteral("关闭"));
  lay->addLayout(row);
  Result = new QStandardItemModel(this);
  Grid = new QTableView(this);
  Grid->setModel(Result);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lay->addWidget(Grid, 1);
  resize(640, 400);
  connect(BitBtn1, &QPushButton::clicked, this, &TF_SysSetPass::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// The operator is tested again although the opening panel did so, which keeps the rule in the
// place that executes. The connection is opened after the password is accepted, so a refused
// attempt opens none.
void TF_SysSetPass::BitBtn1Click() {
  if (AppState().OperatorID != QLatin1String("01")) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return;
  }
  if (!ExecPasswordOk(QString::fromLatin1(kExecPassShort), EdtPass->text().trimmed())) {
    ShowWarning(QStringLiteral("密码不对,请重新输入！"));
    EdtPass->setFocus();
    return;
  }
  // one statement at a time, each committed or rolled back on its own, on a
  // connection of this run alone (closed at the end of the run)
  OwnConnection own;
  if (!own.isOpen()) {
    ShowError(QStringLiteral("操作不成功!\n") + own.db().lastError().text());
    return;
  }
  for (const QString& sql : SplitStatements(statements_)) {
    const SqlRun r = RunMaintenanceStatement(sql, 1000, own.db());
    // A failed statement is reported and the loop goes on: with three lines of which the second is
    // wrong, the first stays committed and the third still runs. Both texts go into one arg call,
    // so a percent sign followed by a digit in the SQL is not taken for a placeholder.
    if (!r.ok) {
      ShowWarning(QStringLiteral("SQL语句不正确，请重新输入！\n%1\n%2").arg(r.statement, r.error));
      continue;
    }
    if (r.select) {
      // clear also drops the old headers, so they are set again. With several selects in the text
      // the grid ends up showing the last one, and the earlier ones can be read while their
      // message box is open.
      Result->clear();
      Result->setHorizontalHeaderLabels(r.columns);
      for (const QVariantList& row : r.data) {
        QList<QStandardItem*> items;
        // NULL and an empty string look the same in the grid.
        for (const QVariant& v : row) items << new QStandardItem(v.isNull() ? QString() : v.toString());
        Result->appendRow(items);
      }
    }
    // The row count is filled in before the statement, so that a placeholder-like text inside the
    // SQL is not replaced.
    ShowInfo(QStringLiteral("执行语句成功！(%1行)\n%2").arg(r.rows).arg(r.statement));
  }
}

// --- stock recalculation ------------------------------------------------------------------

TF_SysSetUpCalLib::TF_SysSetUpCalLib(QWidget* parent) : TRootNewFrm(parent), run_(new StockRecalcRun(this)) {
  // The recalculation buttons differ in the StockScope they build: which books, and whether a full
  // stocktake window applies. They meet in start, except button 4, which calls its repair
  // directly.
  setWindowTitle(QStringLiteral("重算库存"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cbxLibNo = new QComboBox(this);
  fillList(cbxLibNo, QStringLiteral("select lib_no from bas_libinfo order by lib_no"));
  cbxStoreNo = new QComboBox(this);
  fillList(cbxStoreNo, QStringLiteral("select store_no from bas_department order by store_no"));
  EdtPass = passwordBox(this);
  EdtBookFrom = new QLineEdit(this);
  EdtBookTo = new QLineEdit(this);
  form->addRow(QStringLiteral("仓号"), cbxLibNo);
  form->addRow(QStringLiteral("部门"), cbxStoreNo);
  form->addRow(QStringLiteral("执行密码"), EdtPass);
  form->addRow(QStringLiteral("内部序号>="), EdtBookFrom);
  form->addRow(QStringLiteral("<="), EdtBookTo);
  // the full stocktake's window: both dates today when shown
  dtFullBegin = dateBox(this, QDate::currentDate());
  tmFullBegin = new QTimeEdit(QTime(0, 0), this);
  tmFullBegin->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  dtFullEnd = dateBox(this, QDate::currentDate());
  tmFullEnd = new QTimeEdit(QTime(0, 0), this);
  tmFullEnd->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto* begin = new QHBoxLayout;
  begin->addWidget(dtFullBegin);
  begin->addWidget(tmFullBegin);
  auto* end = new QHBoxLayout;
  end->addWidget(dtFullEnd);
  end->addWidget(tmFullEnd);
  form->addRow(QStringLiteral("全部盘点开始日期"), begin);
  form->addRow(QStringLiteral("全部盘点结束日期"), end);
  cbxFull = new QCheckBox(QStringLiteral("全部盘点(最近一次全部盘点)"), this);
  form->addRow(cbxFull);
  lay->addLayout(form);
  cbxA = new QCheckBox(QStringLiteral("A.用源代码计算，不用存储过程，一般不用，维护人员跟进时用。"), this);
  cbxB = new QCheckBox(QStringLiteral("B.用源代码计算，已现有库存，以结束盘点时间为准进行计算。1、2项都起作用"), this);
  cbxB->setToolTip(QStringLiteral("盘点开始时间和盘点结束时间写成一样即可"));
  cbxC = new QCheckBox(QStringLiteral("C.库存相同值有几个时，选中此项会进行自动删除"), this);
  cbxC->setToolTip(QStringLiteral("部门，仓号，内部序号相同"));
  for (QCheckBox* c : {cbxA, cbxB, cbxC}) lay->addWidget(c);
  btnCalLib = button(lay, this, QStringLiteral("开始重算所有书目的库存(全部盘点)"));
  btnJXCRelib = button(lay, this, QStringLiteral("1.已有库存，以结束盘点时间为准再算进销。"));
  btn11 = button(lay, this, QStringLiteral("1.1.库存先清0，以结束盘点时间为准再算进销。"));
  btnPartCheck = button(lay, this, QStringLiteral("2.1.开始用源代码重算的库存(部分盘点)"));
  btnRecalNew = button(lay, this, QStringLiteral("3.根据内部序号条件重算库存，速度快"));
  btnReclientID = button(lay, this, QStringLiteral("4.重算主要供应商和折扣"));
  progressRow(lay, this, Progress, btnCancel);
  // One row per reported batch. finished counts these rows to say how many batches were kept after
  // a cancel, so nothing else may be added to this model.
  Books = new QStandardItemModel(0, 3, this);
  Books->setHorizontalHeaderLabels({QStringLiteral("内部序号从"), QStringLiteral("内部序号到"), QStringLiteral("改动行数")});
  GridBooks = new QTableView(this);
  GridBooks->setModel(Books);
  GridBooks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lay->addWidget(GridBooks, 1);
  auto* note = new QPlainTextEdit(this);
  note->setReadOnly(true);
  note->setPlainText(QStringLiteral(
      "操作原理：(不管全部盘点还是部分盘点都是处理全部书，并且都先清0)\n"
      "所选仓库和部门的库存 = 最近一次已记帐盘点（或合并图书、数据整理、删除所有库存值、系统初始化、导入库存表文件时记下的库存）的数量 "
      "+ 在它之后保存的进货 - 销售 - 租书 + 调入 - 调出（按保存的先后，不按单据日期）；"
      "没有任何单据的库存记录清为0。勾选“全部盘点”时，所选仓库和部门的每本书都以全部盘点结束时间为准："
      "盘点期间没有盘到的书按0计。\n"
      "重算按内部序号分批进行，每批是一个很短的事务：只有正在重算的那一批书开单时要稍等，其它书照常开单；"
      "取消后已重算的批次保持重算后的库存。可以重复执行，结果相同。\n"
      "A、B两项都从单据重算（库存由单据实时维护，在现有库存上再累加进销会重复计算）；"
      "同一部门、仓号、内部序号的库存只能有一条，C项没有可删除的重复记录。"));
  note->setMaximumHeight(130);
  lay->addWidget(note);
  connect(btnCalLib, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btnCalLibClick);
  connect(btnJXCRelib, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btnJXCRelibClick);
  connect(btn11, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btn11Click);
  connect(btnPartCheck, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btnPartCheckClick);
  connect(btnRecalNew, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btnRecalNewClick);
  connect(btnReclientID, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btnReclientIDClick);
  connect(btnCancel, &QPushButton::clicked, this, &TF_SysSetUpCalLib::btnCancelClick);
  // the latest full stocktake the log knows fills the window when ticked
  connect(cbxFull, &QCheckBox::toggled, this, [this](bool on) {
    // Unticking leaves the four boxes as they are, and so does ticking when no full stocktake is
    // found; the dates then have to be set by hand.
    if (!on) return;
    if (const auto last = LastFullStocktake()) {
      dtFullBegin->setDate(last->first.date());
      tmFullBegin->setTime(last->first.time());
      dtFullEnd->setDate(last->second.date());
      tmFullEnd->setTime(last->second.time());
    }
  });
  connect(run_, &StockRecalcRun::batchDone, this, &TF_SysSetUpCalLib::batchDone);
  connect(run_, &StockRecalcRun::finished, this, &TF_SysSetUpCalLib::finished);
  resize(720, 760);
}

TF_SysSetUpCalLib::~TF_SysSetUpCalLib() {
  // the batches done stay done; the window says nothing more while it goes
  closing_ = true;
  // wait handles events, so the end of the run can still be delivered to finished during this
  // call. closing_ therefore has to be set first, or a message box would open from a window being
  // destroyed.
  run_->cancel();
  run_->wait();
}

bool TF_SysSetUpCalLib::isRunning() const { return run_->isRunning(); }

// Returns once the end of the run has been delivered; events are handled meanwhile.
void TF_SysSetUpCalLib::WaitForRun() { run_->wait(); }

// Accepting, rejecting, Escape and the window's close button come through done in a QDialog, so
// this one test covers them.
void TF_SysSetUpCalLib::done(int r) {
  if (run_->isRunning()) {
    ShowWarning(QStringLiteral("正在重算库存，请先按“取消”或等重算完成后再关闭这个窗口!"));
    return;
  }
  TRootNewFrm::done(r);
}

// Reads the two book number boxes. An empty box leaves its bound unset, which means open on that
// side: "100" and "" give from = 100 and no upper end. With `required` an empty box fails the
// conversion like any other text that is not a number. After false one bound may already be filled
// in, so callers give up at once.
bool TF_SysSetUpCalLib::bounds(std::optional<int>& from, std::optional<int>& to, bool required) {
  for (auto [edit, out] : {std::pair{EdtBookFrom, &from}, std::pair{EdtBookTo, &to}}) {
    const QString t = edit->text().trimmed();
    if (t.isEmpty() && !required) continue;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok) {
      ShowWarning(QStringLiteral("内部序号必须是数字!"));
      return false;
    }
    *out = v;
  }
  return true;
}

// The gate of every command in this window. A press during a run is dropped without a message;
// after that come the operator and the short password, which is compared as typed, without
// trimming.
bool TF_SysSetUpCalLib::allowed() {
  if (run_->isRunning()) return false;
  if (!isAdministrator()) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return false;
  }
  if (!ExecPasswordOk(QString::fromLatin1(kExecPassShort), EdtPass->text())) {
    // an empty box asks for the password; a typed one that differs says so
    ShowWarning(EdtPass->text().isEmpty() ? QStringLiteral("请输入执行密码") : QStringLiteral("执行密码不对!"));
    return false;
  }
  return true;
}

QDateTime TF_SysSetUpCalLib::fullBegin() const { return QDateTime(dtFullBegin->date(), tmFullBegin->time()); }
QDateTime TF_SysSetUpCalLib::fullEnd() const { return QDateTime(dtFullEnd->date(), tmFullEnd->time()); }

void TF_SysSetUpCalLib::scopeOf(StockScope& s) const {
  bool ok = false;
  const int lib = cbxLibNo->currentText().toInt(&ok);
  if (ok) s.lib = lib;
  s.store = cbxStoreNo->currentText();
  if (cbxFull->isChecked()) {
    s.fullFrom = fullBegin();
    s.fullTo = fullEnd();
  }
}

// Brings the window into its running state before the work starts: commands off, cancel on, list
// and bar emptied. finished switches the buttons back. The list must be emptied because its row
// count is read as the number of batches of this run.
void TF_SysSetUpCalLib::start(const StockScope& s, const QString& logNo) {
  for (QPushButton* b : {btnCalLib, btnJXCRelib, btn11, btnPartCheck, btnRecalNew, btnReclientID}) b->setEnabled(false);
  btnCancel->setEnabled(true);
  Books->removeRows(0, Books->rowCount());
  Progress->setRange(0, 1);
  Progress->setValue(0);
  run_->start(s, logNo, batchBooks_);
}

// Runs on the GUI thread, since StockRecalcRun posts its signal there. With done 3 of total 12 the
// bar stands at a quarter.
void TF_SysSetUpCalLib::batchDone(int done, int total, int firstBook, int lastBook, int changed) {
  Progress->setRange(0, total);
  Progress->setValue(done);
  // A negative book number is shown as an empty cell.
  const auto id = [](int v) { return v < 0 ? QString() : QString::number(v); };
  Books->appendRow({new QStandardItem(id(firstBook)), new QStandardItem(id(lastBook)),
                    new QStandardItem(QString::number(changed))});
  GridBooks->scrollToBottom();
}

void TF_SysSetUpCalLib::finished(const RepairResult& r) {
  // Set by the destructor: no button is touched and no box opened after that point.
  if (closing_) return;
  for (QPushButton* b : {btnCalLib, btnJXCRelib, btn11, btnPartCheck, btnRecalNew, btnReclientID}) b->setEnabled(true);
  btnCancel->setEnabled(false);
  if (r.ok)
    ShowInfo(QStringLiteral("操作已完成!"));
  else if (r.cancelled)
    ShowInfo(QStringLiteral("重算已取消，已重算的%1批保持重算后的库存。").arg(Books->rowCount()));
  else
    report(r, {}, QStringLiteral("操作不成功!"));
}

// Only asks the run to stop. The commands stay disabled until finished arrives, so no new run can
// begin while the old one is still ending.
void TF_SysSetUpCalLib::btnCancelClick() {
  run_->cancel();
  btnCancel->setEnabled(false);
}

// Recalculates by the form alone: with both number boxes empty no book bound is set, and a full
// stocktake applies if ticked.
void TF_SysSetUpCalLib::btnCalLibClick() {
  if (!allowed()) return;
  StockScope s;
  if (!bounds(s.bookFrom, s.bookTo, false)) return;
  scopeOf(s);
  start(s, QStringLiteral("结束重算库存"));
}

void TF_SysSetUpCalLib::btnJXCRelibClick() {
  if (!allowed()) return;
  StockScope s;
  if (!bounds(s.bookFrom, s.bookTo, false)) return;
  scopeOf(s);
  // the books moved since the stocktake's end, from the documents (adding
  // their movements on top of the stock the rules keep would count them twice)
  ShowInfo(QStringLiteral("进销开始时间:\"%1\"\n进销结束时间:\"%2\"")
               .arg(fullEnd().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
  // Keeps the moved books that also lie within the typed bounds. With a lower bound of 100, no
  // upper bound and moved books 50, 100 and 230, the list becomes 100 and 230. The end boxes are
  // read for this whether or not the full stocktake is ticked.
  QList<int> books;
  for (int b : BooksMovedSince(fullEnd(), s.lib))
    if ((!s.bookFrom || b >= *s.bookFrom) && (!s.bookTo || b <= *s.bookTo)) books << b;
  // Assigned even when empty, so "nothing moved" stays distinct from "no list given".
  s.books = books;
  start(s, QStringLiteral("结束重算库存"));
}

void TF_SysSetUpCalLib::btn11Click() {
  if (!allowed()) return;
  StockScope s;
  if (!bounds(s.bookFrom, s.bookTo, false)) return;
  scopeOf(s);
  // zeroing first and adding what moved since the end is a full stocktake
  // at the end with nothing counted outside the window
  s.fullFrom = fullBegin();
  // Both ends are set whether or not the box is ticked; this is what separates this command from
  // button 0, which follows the tick.
  s.fullTo = fullEnd();
  start(s, QStringLiteral("结束重算库存"));
}

// Works on the books counted within the window. scopeOf may have copied that window as a full
// stocktake, so both ends are reset again: here the times pick the books and nothing more. The
// book number boxes are not read.
void TF_SysSetUpCalLib::btnPartCheckClick() {
  if (!allowed()) return;
  StockScope s;
  scopeOf(s);
  s.fullFrom.reset();
  s.fullTo.reset();
  s.books = BooksCountedIn(fullBegin(), fullEnd());
  start(s, QStringLiteral("部分盘点重算库存"));
}

// Both book numbers must be given here, as the last argument of bounds demands, so this command
// cannot start on an open range by leaving a box empty.
void TF_SysSetUpCalLib::btnRecalNewClick() {
  if (!allowed()) return;
  StockScope s;
  if (!bounds(s.bookFrom, s.bookTo, true)) return;
  scopeOf(s);
  start(s, QStringLiteral("结束重算库存"));
}

// Does not use the background run: it works on the GUI thread and reports when it returns.
// Warehouse, department and stocktake window play no part, just the optional book bounds.
void TF_SysSetUpCalLib::btnReclientIDClick() {
  if (!allowed()) return;
  std::optional<int> from, to;
  if (!bounds(from, to, false)) return;
  report(RecalcSupplierAndDiscount(from, to), QStringLiteral("操作已完成!"), QStringLiteral("操作不成功!"));
}

StockRecalcRun::StockRecalcRun(QObject* parent) : QObject(parent) {}

// Cancel comes before wait, otherwise the destructor would sit through the whole remaining
// recalculation.
StockRecalcRun::~StockRecalcRun() {
  cancel();
  wait();
}

// Sets a flag the worker reads and returns at once; the run ends later. Before the first start
// there is no flag yet, so the call does nothing.
void StockRecalcRun::cancel() {
  if (cancel_) cancel_->store(true);
}

// Must be called on the GUI thread and has to handle events instead of blocking: running_ is
// cleared by a call posted to that thread, which a blocked thread would never carry out. Other
// handlers can run during this loop.
void StockRecalcRun::wait() {
  while (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Collects on the GUI thread what the worker needs (connection name, operator, flag) and passes it
// by value, so the worker reads neither AppState nor members of this object. There is no guard
// against a second start; both windows test isRunning before they call.
void StockRecalcRun::start(const StockScope& scope, const QString& logNo, int batchBooks) {
  // Set before the task is queued, so isRunning is true as soon as start returns, even if no
  // thread has picked the work up yet.
  running_ = true;
  // A new flag for each run, so an earlier cancel does not stop this one. The task captures the
  // local copy of the shared pointer, which keeps the flag alive even if this object is destroyed
  // first.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  auto cancel = cancel_;
  // Connections are registered by name for the whole program, so each run needs a name no other
  // connection has.
  const QString conn = QStringLiteral("zandor_recalc_") + QUuid::createUuid().toString(QUuid::Id128);
  // The name is passed on instead of the connection, because a QSqlDatabase may be used only in
  // the thread that created it. The worker clones it by name and opens the copy there.
  const QString mainName = zandor::db::main().connectionName();
  const QString op = AppState().OperatorName;
  QPointer<StockRecalcRun> self(this);
  (void)QtConcurrent::run([=] {
    RepairResult r;
    {
      // The inner block is needed: db and the copy held in run must be gone before removeDatabase
      // below, which otherwise complains that the connection is still in use and leaves their
      // queries unusable.
      QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, conn);
      if (!db.open()) {
        // A failed open skips the recalculation but still reaches the posted end below, so wait
        // returns and the window shows the reason.
        r.error = db.lastError().text();
      } else {
        StockRun run;
        run.db = db;
        run.batchBooks = batchBooks;
        run.cancel = cancel.get();
        run.operatorName = op;
        run.logNo = logNo;
        // Called on the worker thread, so it posts the values to the GUI thread instead of
        // emitting there. The pointer is tested inside the posted call, in the thread where the
        // object is deleted, so it cannot vanish between the test and the signal.
        run.progress = [self](int done, int total, int first, int last, int changed) {
          QMetaObject::invokeMethod(
              qApp, [=] { if (self) Q_EMIT self->batchDone(done, total, first, last, changed); },
              Qt::QueuedConnection);
        };
        r = RecalcStock(scope, run);
      }
      zandor::dropKeptStatements(db);
      db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    // Posted to the same receiver as the progress calls and after them, so the queue delivers the
    // end last and a window has seen each reported batch by then.
    QMetaObject::invokeMethod(
        qApp,
        [self, r] {
          if (!self) return;
          // Cleared before the signal, so a slot that asks isRunning, closes the window or starts
          // another run already finds this one over.
          self->running_ = false;
          Q_EMIT self->finished(r);
        },
        Qt::QueuedConnection);
  });
}

TF_syssetupReCallib::TF_syssetupReCallib(QWidget* parent) : TRootNewFrm(parent), run_(new StockRecalcRun(this)) {
  // Picks books by the lines they had in a period and recalculates their stock through the same
  // StockRecalcRun as TF_SysSetUpCalLib. Deleting the stock and updating line dates are direct
  // calls without a background run.
  setWindowTitle(QStringLiteral("重新计算进销明细表库存(用存储过程实现)"));
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cbxLibNo = new QComboBox(this);
  cbxLibNo->addItem(QString());  // every warehouse
  fillList(cbxLibNo, QStringLiteral("select lib_no from bas_libinfo order by lib_no"));
  EdtPass = passwordBox(this);
  // a period of whole days unless times are given
  dtBegin = dateBox(this, QDate::currentDate());
  tmBegin = new QTimeEdit(QTime(0, 0), this);
  dtEnd = dateBox(this, QDate::currentDate());
  tmEnd = new QTimeEdit(QTime(23, 59, 59), this);
  for (QTimeEdit* t : {tmBegin, tmEnd}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto dateAndTime = [](QDateEdit* d, QTimeEdit* t) {
    auto* row = new QHBoxLayout;
    row->addWidget(d);
    row->addWidget(t);
    return row;
  };
  form->addRow(QStringLiteral("仓号"), cbxLibNo);
  form->addRow(QStringLiteral("输入执行密码："), EdtPass);
  form->addRow(QStringLiteral("起始时间"), dateAndTime(dtBegin, tmBegin));
  form->addRow(QStringLiteral("终止时间"), dateAndTime(dtEnd, tmEnd));
  lay->addLayout(form);
  btncalPur = button(lay, this, QStringLiteral("重算所有采购"));
  btncalSal = button(lay, this, QStringLiteral("重算所有销售"));
  btnRecalINVEXCH = button(lay, this, QStringLiteral("重算所有调拨"));
  progressRow(lay, this, Progress, btnCancel);
  btnLibTO0 = button(lay, this, QStringLiteral("删除所有库存值"));
  btnUpdate = button(lay, this, QStringLiteral("更新单据明细时间"));
  auto* hint = new QLabel(QStringLiteral("“重算所有采购/销售/调拨”找出起始时间到终止时间（按明细时间）有采购/销售/调拨明细的书，"
                                         "按全部单据重新计算这些书在所选仓库的库存，不是在现有库存上累加，重复执行结果相同。"
                                         "重算按内部序号分批进行，取消后已重算的批次保持重算后的库存。"),
                          this);
  hint->setWordWrap(true);
  lay->addWidget(hint);
  lblDone = new QLabel(QStringLiteral("已成功完成。"), this);
  lblDone->hide();
  lay->addWidget(lblDone);
  // The three buttons share one slot, which tells them apart by the sender.
  for (QPushButton* b : {btncalPur, btncalSal, btnRecalINVEXCH})
    connect(b, &QPushButton::clicked, this, &TF_syssetupReCallib::recalcByLines);
  connect(btnLibTO0, &QPushButton::clicked, this, &TF_syssetupReCallib::btnLibTO0Click);
  connect(btnUpdate, &QPushButton::clicked, this, &TF_syssetupReCallib::btnUpdateClick);
  connect(btnCancel, &QPushButton::clicked, this, &TF_syssetupReCallib::btnCancelClick);
  // Moves the bar alone, as there is no batch list here; finished later reads the bar's value as
  // the number of batches done.
  connect(run_, &StockRecalcRun::batchDone, this, [this](int done, int total, int, int, int) {
    Progress->setRange(0, total);
    Progress->setValue(done);
  });
  connect(run_, &StockRecalcRun::finished, this, &TF_syssetupReCallib::finished);
}

TF_syssetupReCallib::~TF_syssetupReCallib() {
  // the batches done stay done; the window says nothing more while it goes
  closing_ = true;
  // The posted end can arrive while wait handles events, so closing_ must already be set here for
  // finished to stay silent.
  run_->cancel();
  run_->wait();
}

void TF_syssetupReCallib::done(int r) {
  if (run_->isRunning()) {
    ShowWarning(QStringLiteral("正在重算库存，请先按“取消”或等重算完成后再关闭这个窗口!"));
    return;
  }
  TRootNewFrm::done(r);
}

// Checks in order: no run active, operator, long password. TF_SysSetUpCalLib asks for the short
// password instead, so the two are not interchangeable.
void TF_syssetupReCallib::recalcByLines() {
  if (run_->isRunning() || !adminAtPress()) return;
  if (!ExecPasswordOk(QString::fromLatin1(kExecPassLong), EdtPass->text().trimmed())) {
    ShowWarning(EdtPass->text().trimmed().isEmpty() ? QStringLiteral("请输入执行密码！") : QStringLiteral("执行密码不对!"));
    return;
  }
  // each command the books its own kind of lines moved in the period; their
  // stock is rebuilt from the documents (adding the lines again on top of
  // the stock the rules keep would count them twice)
  const QObject* from = sender();
  // sender is set while a signal calls this slot. A plain call would give null and fall through to
  // Purchase, which is also the branch of btncalPur.
  const LineKind kind = from == btncalSal ? LineKind::Sale : from == btnRecalINVEXCH ? LineKind::Transfer
                                                                                       : LineKind::Purchase;
  StockScope s;
  bool ok = false;
  // The blank entry does not convert to a number, so ok stays false and s.lib stays unset, which
  // stands for every warehouse.
  const int lib = cbxLibNo->currentText().toInt(&ok);
  if (ok) s.lib = lib;
  // the end second counts whole: a line at 23:59:59.5 is inside 23:59:59
  QString error;
  s.books = BooksWithLines(kind, QDateTime(dtBegin->date(), tmBegin->time()),
                           QDateTime(dtEnd->date(), tmEnd->time()).addSecs(1), s.lib, error);
  // without the list of books nothing can be recalculated
  if (!s.books) {
    // Reached when the list could not be read, with the reason in `error`. A list that was read
    // but holds no book passes the test and goes on to the run.
    report({.error = error}, {}, QStringLiteral("操作不成功!"));
    return;
  }
  // Deleting the stock and updating the line dates are locked as well, so neither can be started
  // from this window while a run is writing stock.
  for (QPushButton* b : {btncalPur, btncalSal, btnRecalINVEXCH, btnLibTO0, btnUpdate}) b->setEnabled(false);
  btnCancel->setEnabled(true);
  lblDone->hide();
  Progress->setRange(0, 1);
  Progress->setValue(0);
  run_->start(s, QStringLiteral("结束重算库存"), batchBooks_);
}

void TF_syssetupReCallib::btnCancelClick() {
  run_->cancel();
  btnCancel->setEnabled(false);
}

void TF_syssetupReCallib::finished(const RepairResult& r) {
  if (closing_) return;
  for (QPushButton* b : {btncalPur, btncalSal, btnRecalINVEXCH, btnLibTO0, btnUpdate}) b->setEnabled(true);
  btnCancel->setEnabled(false);
  if (r.ok) {
    // If no batch was reported, the bar still stands at 0 of 1; it is filled here so that a
    // successful run does not end with an empty bar.
    if (Progress->value() < Progress->maximum()) Progress->setValue(Progress->maximum());
    ShowInfo(QStringLiteral("已操作完成!"));
  } else if (r.cancelled) {
    // The bar holds the `done` of the last reported batch: after 4 of 10 the message says 4, and
    // before the first batch it says 0.
    ShowInfo(QStringLiteral("重算已取消，已重算的%1批保持重算后的库存。").arg(Progress->value()));
  } else {
    report(r, {}, QStringLiteral("操作不成功!"));
  }
}

// Order of the steps: operator, short password typed into a prompt (not the box of the window),
// warning, deletion. Cancelling the prompt is answered like a wrong password. The old "done" label
// is hidden first, so it cannot be taken for the result of this press.
void TF_syssetupReCallib::btnLibTO0Click() {
  lblDone->hide();
  if (!adminAtPress()) return;
  QString typed;
  if (!InputQuery(QStringLiteral("密码确认框"), QStringLiteral("请输入执行密码"), typed, true) ||
      !ExecPasswordOk(QString::fromLatin1(kExecPassShort), typed)) {
    ShowWarning(QStringLiteral("执行密码不对!"));
    return;
  }
  if (!AskYesNo(QStringLiteral("将删除所有仓库、所有部门的库存记录（库存数、货架、成本折扣、盘点数），删除后不能恢复！"
                               "是否继续？"),
                QStringLiteral("警告")))
    return;
  const RepairResult r = DeleteAllStock();
  if (!r.ok) {
    report(r, {}, QStringLiteral("操作不成功!"));
    return;
  }
  lblDone->show();
  ShowInfo(QStringLiteral("已成功完成。"));
}

// Uses the dates of the period but not the two time boxes. No password is asked: operator and
// confirmation are the two conditions before the line dates are overwritten.
void TF_syssetupReCallib::btnUpdateClick() {
  lblDone->hide();
  if (!adminAtPress()) return;
  if (!AskYesNo(QStringLiteral("所选期间销售单和进货单的明细时间将改为单据时间，改后不能恢复！是否继续？"),
                QStringLiteral("警告")))
    return;
  const RepairResult r = SetLineDatesFromBills(dtBegin->date(), dtEnd->date());
  if (!r.ok) {
    report(r, {}, QStringLiteral("操作不成功!"));
    return;
  }
  lblDone->show();
  ShowInfo(QStringLiteral("已成功完成。"));
}

TF_SysSetUpINVFirstTime::TF_SysSetUpINVFirstTime(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("设置库存期初时间"));
  auto* lay = new QFormLayout(this);
  dtFirst = dateBox(this, QDate::currentDate());
  tmFirst = new QTimeEdit(this);
  auto* when = new QHBoxLayout;
  when->addWidget(dtFirst);
  when->addWidget(tmFirst);
  lay->addRow(QStringLiteral("设置库存期初库存为"), when);
  EdtLibNo = new QLineEdit(this);
  lay->addRow(QStringLiteral("输入仓号，不输入为所有"), EdtLibNo);
  EdtPass = passwordBox(this);
  lay->addRow(QStringLiteral("执行密码"), EdtPass);
  btnFirstLib = new QPushButton(QStringLiteral("开始进行库存期初设置"), this);
  btnFirstLib->setAutoDefault(false);
  lay->addRow(btnFirstLib);
  connect(btnFirstLib, &QPushButton::clicked, this, &TF_SysSetUpINVFirstTime::btnFirstLibClick);
}

// The message is reached after the same operator and password checks as a real repair, but no data
// is changed.
void TF_SysSetUpINVFirstTime::btnFirstLibClick() {
  if (!adminAtPress()) return;
  if (!ExecPasswordOk(QString::fromLatin1(kExecPassShort), EdtPass->text())) {
    ShowWarning(QStringLiteral("执行密码不对！"));
    return;
  }
  // The opening stock is the booked count a stocktake leaves: there is
  // nothing to store here, and saying "done" would claim work not done.
  ShowInfo(QStringLiteral("期初库存请用盘点单录入并记帐，库存重算以最近一次记帐的盘点为准。"));
}

// --- settlement and totals ------------------------------------------------------------------

TF_syssetupRePayCAL::TF_syssetupRePayCAL(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("收付款单重算"));
  auto* lay = new QVBoxLayout(this);
  btnReceAuto = button(lay, this, QStringLiteral("A.收款有很长尾数的自动平帐,例如1元以内的"));
  btnPryAuto = button(lay, this, QStringLiteral("B.付款有很长尾数的自动平帐,例如1元以内的"));
  lay->addWidget(new QLabel(QStringLiteral("已付金额与应付金额相差不超过0.01元的单据记为全部付清。"), this));
  // Both buttons share settle; true stands for the receipts side and false for the payments side.
  connect(btnReceAuto, &QPushButton::clicked, this, [this] { settle(true); });
  connect(btnPryAuto, &QPushButton::clicked, this, [this] { settle(false); });
}

void TF_syssetupRePayCAL::settle(bool sales) {
  if (!adminAtPress()) return;
  const RepairResult r = SettleRoundingRests(sales);
  // r.changed is the number of bills settled. Zero is still a success and is reported as 0 bills.
  if (r.ok)
    ShowInfo(QStringLiteral("已平帐%1张单据。").arg(r.changed));
  else
    report(r, {}, QStringLiteral("操作不成功!"));
}

TF_SysReCalReceFrm::TF_SysReCalReceFrm(QWidget* parent) : TRootNewFrm(parent) {
  // Offers two ways to choose what is rebuilt, by settlement line numbers or by bill date and
  // number. Both end in RebuildPaid; the four buttons differ in the method they call and in the
  // flag for receipts or payments.
  setWindowTitle(QStringLiteral("重算收付款"));
  auto* lay = new QVBoxLayout(this);
  auto* byLine = new QGroupBox(QStringLiteral("通过收付款单计算"), this);
  auto* g1 = new QFormLayout(byLine);
  EdtFirst = new QLineEdit(byLine);
  EdtEnd = new QLineEdit(byLine);
  g1->addRow(QStringLiteral("序号>"), EdtFirst);
  g1->addRow(QStringLiteral("序号<"), EdtEnd);
  auto* b1 = new QHBoxLayout;
  btnCalRece = button(b1, byLine, QStringLiteral("收款重算"));
  btncalPay = button(b1, byLine, QStringLiteral("付款重算"));
  g1->addRow(b1);
  lblProgress = new QLabel(QStringLiteral("显示进程数："), byLine);
  g1->addRow(lblProgress);
  lay->addWidget(byLine);

  auto* byBill = new QGroupBox(QStringLiteral("通过进批单据重算"), this);
  auto* g2 = new QFormLayout(byBill);
  cbxFrom = new QCheckBox(QStringLiteral("起始日期"), byBill);
  cbxFrom->setChecked(true);
  dtFrom = dateBox(byBill, QDate::currentDate());
  cbxTo = new QCheckBox(QStringLiteral("终止日期"), byBill);
  cbxTo->setChecked(true);
  dtTo = dateBox(byBill, QDate::currentDate());
  EdtOrderNo = new QLineEdit(byBill);
  g2->addRow(cbxFrom, dtFrom);
  g2->addRow(cbxTo, dtTo);
  g2->addRow(QStringLiteral("单号"), EdtOrderNo);
  auto* b2 = new QHBoxLayout;
  btnBillRece = button(b2, byBill, QStringLiteral("收款重算"));
  btnBillPay = button(b2, byBill, QStringLiteral("付款重算"));
  g2->addRow(b2);
  ProgressBills = new QProgressBar(byBill);
  ProgressBills->setRange(0, 1);
  ProgressBills->setValue(0);
  g2->addRow(ProgressBills);
  g2->addRow(new QLabel(QStringLiteral("这个方法通过时间条件对进批单据重算收付款单。"), byBill));
  g2->addRow(new QLabel(QStringLiteral("此操作要屏蔽触发器，其它电脑暂不用开单。"), byBill));
  lay->addWidget(byBill);
  lay->addWidget(new QLabel(QStringLiteral("已付金额按收付款明细重新合计，不在原金额上累加，重复执行结果相同。"), this));
  connect(btnCalRece, &QPushButton::clicked, this, [this] { byLines(true); });
  connect(btncalPay, &QPushButton::clicked, this, [this] { byLines(false); });
  connect(btnBillRece, &QPushButton::clicked, this, [this] { byBills(true); });
  connect(btnBillPay, &QPushButton::clicked, this, [this] { byBills(false); });
}

// Both numbers are needed, since an empty box fails the conversion as well. Each result flag is
// tested after both conversions, so one message covers either box.
void TF_SysReCalReceFrm::byLines(bool receipts) {
  if (!adminAtPress()) return;
  bool ok1 = false, ok2 = false;
  PaidScope s;
  s.first = EdtFirst->text().trimmed().toInt(&ok1);
  s.end = EdtEnd->text().trimmed().toInt(&ok2);
  if (!ok1 || !ok2) {
    ShowWarning(QStringLiteral("序号必须是数字!"));
    return;
  }
  const RepairResult r = RebuildPaid(receipts, s);
  // Written before the report and in either case, so the count can be read behind the message box
  // even after a failure.
  lblProgress->setText(QStringLiteral("显示进程数：") + QString::number(r.changed));
  report(r, QStringLiteral("已操作完成!"), QStringLiteral("操作不成功!"));
}

void TF_SysReCalReceFrm::byBills(bool receipts) {
  if (!adminAtPress()) return;
  PaidScope s;
  // An unticked date leaves its end of the range unset; the bill number is handed over as typed,
  // empty when none was given.
  if (cbxFrom->isChecked()) s.from = dtFrom->date();
  if (cbxTo->isChecked()) s.to = dtTo->date();
  s.orderNo = EdtOrderNo->text();
  ProgressBills->setRange(0, 1);
  ProgressBills->setValue(0);
  // RebuildPaid runs on the GUI thread, so the callback has to handle events for the bar to
  // repaint. User input is excluded: a click could otherwise start a second rebuild or close the
  // window in the middle of this one. Such input is kept and delivered later.
  const RepairResult r = RebuildPaid(receipts, s, [this](int done, int total, const QStringList&) {
    ProgressBills->setRange(0, total);
    ProgressBills->setValue(done);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  // Range 1 with value 0 means the callback never ran, as when there was nothing to do. The bar is
  // filled so that success does not look unfinished.
  if (r.ok && ProgressBills->maximum() == 1 && ProgressBills->value() == 0) ProgressBills->setValue(1);
  lblProgress->setText(QStringLiteral("显示进程数：") + QString::number(r.changed));
  report(r, QStringLiteral("已操作完成!"), QStringLiteral("操作不成功!"));
}

TF_SysSetUpMaster::TF_SysSetUpMaster(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("更新各单单据列表"));
  auto* lay = new QFormLayout(this);
  // Starts with the period from 30 days ago up to tomorrow: opened on the 31st, it runs from the
  // 1st to the first day of the next month.
  dtBegin = dateBox(this, QDate::currentDate().addDays(-30));
  dtEnd = dateBox(this, QDate::currentDate().addDays(1));
  lay->addRow(QStringLiteral("起始时间"), dtBegin);
  lay->addRow(QStringLiteral("终止时间"), dtEnd);
  btnUpMaster = new QPushButton(QStringLiteral("更新"), this);
  btnUpMaster->setAutoDefault(false);
  lay->addRow(btnUpMaster);
  Bills = new QStandardItemModel(0, 1, this);
  Bills->setHorizontalHeaderLabels({QStringLiteral("单号")});
  GridBills = new QTableView(this);
  GridBills->setModel(Bills);
  GridBills->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lay->addRow(GridBills);
  connect(btnUpMaster, &QPushButton::clicked, this, &TF_SysSetUpMaster::btnUpMasterClick);
}

// Works on the GUI thread and lists bill numbers as their batches are done. The list is emptied
// first, so it shows this run's bills, and after a failure it still shows the batches that went
// through.
void TF_SysSetUpMaster::btnUpMasterClick() {
  if (!adminAtPress()) return;
  Bills->removeRows(0, Bills->rowCount());
  btnUpMaster->setEnabled(false);
  // the bills of each committed batch, as they are done
  const RepairResult r = RebuildBillTotals(dtBegin->date(), dtEnd->date(), [this](int, int, const QStringList& bills) {
    for (const QString& b : bills) Bills->appendRow(new QStandardItem(b));
    GridBills->scrollToBottom();
    // Lets the list repaint between batches. User input waits until the rebuild is over, so the
    // window cannot be closed while the callback still uses its widgets.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  btnUpMaster->setEnabled(true);
  report(r, QStringLiteral("所有操作已完成!"), QStringLiteral("操作不成功!"));
}

TF_SysSetReCalLiYun::TF_SysSetReCalLiYun(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("利润重算"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(QStringLiteral("重算毛利润时i不能修改销售单！重算时会屏蔽修改销售单触发器！"), this));
  auto* method = new QGroupBox(QStringLiteral("毛利润计算方法"), this);
  auto* m = new QVBoxLayout(method);
  auto* lifo = new QRadioButton(QStringLiteral("后进先出法，取最后进货折扣（系统默认计算方法）"), method);
  // As the sole button of its group it cannot be unticked; it tells the user the method, and
  // RecalcSalesCost takes no argument for it.
  lifo->setChecked(true);
  m->addWidget(lifo);
  lay->addWidget(method);
  btnReCalNew = button(lay, this, QStringLiteral("新技术重算所有，速度快"));
  connect(btnReCalNew, &QPushButton::clicked, this, &TF_SysSetReCalLiYun::btnReCalNewClick);
}

// The question comes before the work because the recalculation blocks the window until it returns
// and offers no cancel.
void TF_SysSetReCalLiYun::btnReCalNewClick() {
  if (!adminAtPress()) return;
  if (!AskYesNo(QStringLiteral("请其它站点不要修改销售，是否继续,数据多的话需要5-10分钟？"), QStringLiteral("退出询问")))
    return;
  report(RecalcSalesCost(), QStringLiteral("操作已完成！"), QStringLiteral("操作不成功！"));
}
