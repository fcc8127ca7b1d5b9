/*
 * Carries chosen tables between the business database and a dump database, in either direction,
 * for a span of time. Ticking a box records the choice at once through DataDump::selectTable, and
 * a run uses the recorded choice, not the boxes. dump_ may first exist without a dump connection,
 * which is enough for recording; ensureDump opens the connection and replaces dump_ before
 * anything is cleared or transferred. Clearing and both transfers go through ensureDump, while
 * filling the line dates works on the business database alone.
 */
#include "admin/PubDataTrans.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include "admin/DataDump.h"
#include "admin/TableFiles.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "platform/files/Files.h"

using namespace zandor;
using namespace zandor::admin;

namespace {

// One tick box: its object name, its caption, its column counted from 1, and the tables it
// selects.
struct Box {
  const char* name;
  const char* caption;
  int column;
  std::initializer_list<const char*> tables;
};

// A bill's header and line tables share one box, so they are chosen together. The names must be
// unique, because box() and tablesOf() search by them.
const Box kBoxes[] = {
    {"cbxbas_bookinfo", "图书资料", 1, {"BAS_BOOKINFO"}},
    {"cbxbas_client", "客户资料", 1, {"BAS_CLIENT"}},
    {"cbxbas_provide", "供应商资料", 1, {"BAS_PROVIDE"}},
    {"cbxbas_member", "会员资料", 1, {"BAS_MEMBER"}},
    {"cbxpur_load", "进货退货单据", 2, {"PUR_LOADMASTER", "PUR_LOADDETAIL"}},
    {"cbxsal_sell", "销售销退单据", 2, {"SAL_SELLMASTER", "SAL_SELLDETAIL"}},
    {"cbxinv_check", "盘点单", 2, {"INV_CHECK", "INV_CHECKDETAIL1"}},
    {"cbxinv_exch", "调拨单", 2, {"INV_EXCHMASTER", "INV_EXCHDETAIL"}},
    {"cbxpur_order", "报订单", 2, {"PUR_ORDERMASTER", "PUR_ORDERDETAIL"}},
    {"cbxsal_order", "收订单", 2, {"SAL_ORDERMASTER", "SAL_ORDERDETAIL"}},
    {"cbxsal_addmoney", "充值单", 3, {"SAL_ADDMONEY"}},
    {"cbxsys_lognew", "系统日志", 3, {"SYS_LOGNEW"}},
    {"cbxarp_rece", "收款单", 3, {"ARP_RECE", "ARP_RECEDETAIL"}},
    {"cbxarp_pay", "付款单", 3, {"ARP_PAY", "ARP_PAYDETAIL"}},
    {"cbxInv_libup", "所有库存", 3, {"INV_LIBUP"}},
};

// the time boxes show whole seconds
QDateTime wholeSecond(const QDateTime& t) { return t.addMSecs(-t.time().msec()); }

}  // namespace

// An unknown name gives an empty list, so nothing would be selected for it.
QStringList TFPubDataTrans::tablesOf(const QString& box) {
  for (const Box& b : kBoxes)
    if (box == QLatin1String(b.name)) {
      QStringList out;
      for (const char* t : b.tables) out << QString::fromLatin1(t);
      return out;
    }
  return {};
}

TFPubDataTrans::TFPubDataTrans(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("数据转存"));
  // Twelve hex digits of a fresh UUID give each window its own connection name. Qt replaces a
  // connection when the same name is added again, so two windows sharing one would disturb each
  // other.
  connection_ = QStringLiteral("ZDRBACK_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  const QDateTime now = wholeSecond(QDateTime::currentDateTime());
  // The span offered is the last ten days, from the same time of day: opened on the 20th at
  // 09:00:00, it starts on the 10th at 09:00:00.
  const QDateTime start = now.addDays(-10);
  DatePicker1 = new QDateEdit(start.date(), this);
  DTime1 = new QTimeEdit(now.time(), this);
  DatePicker2 = new QDateEdit(now.date(), this);
  DTime2 = new QTimeEdit(now.time(), this);
  // Remembers the end as first shown; transfer compares the boxes with it to tell whether the user
  // chose another end.
  shownEnd_ = now;
  for (auto* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  }
  for (auto* t : {DTime1, DTime2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  auto* columns = new QHBoxLayout;
  QVBoxLayout* col[3];
  cbxAll1 = new QCheckBox(QStringLiteral("本列全部选中"), this);
  cbxAll2 = new QCheckBox(QStringLiteral("本列全部选中"), this);
  cbxAll3 = new QCheckBox(QStringLiteral("本列全部选中"), this);
  QCheckBox* alls[3] = {cbxAll1, cbxAll2, cbxAll3};
  for (int i = 0; i < 3; ++i) {
    auto* g = new QGroupBox(this);
    col[i] = new QVBoxLayout(g);
    col[i]->addWidget(alls[i]);
    columns->addWidget(g);
  }
  for (const Box& b : kBoxes) {
    auto* c = new QCheckBox(QString::fromUtf8(b.caption), this);
    c->setObjectName(QLatin1String(b.name));
    TableBoxes << c;
    col[b.column - 1]->addWidget(c);
    const QStringList tables = tablesOf(c->objectName());
    // toggled also fires when the program sets a box, so the column boxes record their choices
    // through here too. Recording needs only the business database, hence the empty second
    // connection.
    connect(c, &QCheckBox::toggled, this, [this, tables](bool on) {
      if (!dump_) dump_ = std::make_unique<DataDump>(db::main(), QSqlDatabase());
      for (const QString& t : tables) dump_->selectTable(t, on);
    });
  }
  for (int i = 0; i < 3; ++i) {
    col[i]->addStretch();
    // clicked fires for the user only, so FormShow can untick the column boxes without setting
    // this off. setChecked emits toggled just for boxes whose state changes, so those already
    // right are not recorded again.
    connect(alls[i], &QCheckBox::clicked, this, [this, i](bool on) {
      for (const Box& b : kBoxes)
        if (b.column == i + 1) box(QLatin1String(b.name))->setChecked(on);
    });
  }

  btnDelAll = new QPushButton(QStringLiteral("第一步：删除临时表数据"), this);
  btnTransOut = new QPushButton(QStringLiteral("第二步：数据转出到临时表中"), this);
  btnTransIn = new QPushButton(QStringLiteral("数据转入：从临时表中转入到业务数据库中"), this);
  BitBtn2 = new QPushButton(QStringLiteral("明细表获取时间"), this);
  BitBtn1 = new QPushButton(QStringLiteral("浏览文件"), this);
  btnDelAll->setObjectName(QStringLiteral("btnDelAll"));
  btnTransOut->setObjectName(QStringLiteral("btnTransOut"));
  btnTransIn->setObjectName(QStringLiteral("btnTransIn"));
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  ListBoxTrans = new QListWidget(this);
  dumpName_ = dumpDatabaseName(db::main());
  LabDump = new QLabel(QStringLiteral("临时数据库：") + dumpName_, this);

  auto* range = new QGridLayout;
  range->addWidget(new QLabel(QStringLiteral("起始日期"), this), 0, 0);
  range->addWidget(DatePicker1, 0, 1);
  range->addWidget(DTime1, 0, 2);
  range->addWidget(new QLabel(QStringLiteral("终止日期"), this), 1, 0);
  range->addWidget(DatePicker2, 1, 1);
  range->addWidget(DTime2, 1, 2);
  auto* cmds = new QVBoxLayout;
  for (auto* b : {btnDelAll, btnTransOut, btnTransIn, BitBtn2, BitBtn1}) cmds->addWidget(b);
  cmds->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addLayout(columns, 1);
  middle->addLayout(cmds);
  // the dump is a database on the server, not a file: it travels as the
  // file pg_dump makes of it
  LabHelp = new QLabel(QStringLiteral("数据转出：先将数据转出到临时数据库中，转出时需要将临时数据库清空。\n"
                                      "转    移：用pg_dump将临时数据库%1存成文件，放在“浏览文件”打开的%2下，"
                                      "复制到U盘或用网络传到目标电脑上，用pg_restore恢复成那里的临时数据库，"
                                      "再进行数据转入。\n"
                                      "数据转入：将临时数据库的数据转入到业务数据库里。")
                           .arg(dumpName_, QDir::toNativeSeparators(platform::programFolderPath())),
                       this);
  LabHelp->setObjectName(QStringLiteral("LabHelp"));
  LabHelp->setWordWrap(true);
  auto* help = new QGroupBox(QStringLiteral("功能说明"), this);
  (new QVBoxLayout(help))->addWidget(LabHelp);
  auto* top = new QVBoxLayout(this);
  top->addLayout(range);
  top->addWidget(LabDump);
  top->addLayout(middle);
  top->addWidget(ListBoxTrans, 1);
  top->addWidget(help);

  connect(btnDelAll, &QPushButton::clicked, this, [this] { btnDelAllClick(); });
  connect(btnTransOut, &QPushButton::clicked, this, [this] { btnTransOutClick(); });
  connect(btnTransIn, &QPushButton::clicked, this, [this] { btnTransInClick(); });
  connect(BitBtn2, &QPushButton::clicked, this, &TFPubDataTrans::BitBtn2Click);
  connect(BitBtn1, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl::fromLocalFile(platform::programFolderPath())); });
}

TFPubDataTrans::~TFPubDataTrans() {
  // dump_ may have been built on this connection, so it goes first: Qt wants no database object in
  // use when a named connection is removed.
  dump_.reset();
  if (QSqlDatabase::contains(connection_)) db::closeConnection(connection_);
}

QCheckBox* TFPubDataTrans::box(const QString& name) const {
  for (QCheckBox* b : TableBoxes)
    if (b->objectName() == name) return b;
  return nullptr;
}

void TFPubDataTrans::FormShow() {
  // Only the first showing resets the choice; hiding the window and showing it again keeps the
  // ticks.
  if (started_) return;
  started_ = true;
  // Every opening starts with nothing chosen, whatever was chosen before.
  for (QCheckBox* b : TableBoxes) {
    // With signals on, each unticked box would record its own change. deselectAll below clears the
    // recorded choice in one go.
    const QSignalBlocker quiet(b);
    b->setChecked(false);
  }
  for (QCheckBox* b : {cbxAll1, cbxAll2, cbxAll3}) b->setChecked(false);
  DataDump(db::main(), QSqlDatabase()).deselectAll();
}

bool TFPubDataTrans::ensureDump() {
  // The false keeps Qt from opening the connection by itself, so isOpen tells its present state. A
  // connection that was closed is opened anew below.
  if (QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen()) return true;
  QString message;
  if (!openDumpDatabase(db::main(), dumpName_, connection_, &message)) {
    ShowWarning(message);
    return false;
  }
  // Replaces the object that the tick boxes may have made without a dump connection. The chosen
  // tables are not lost with it, since the run reads them from SYS_TABLEDE.
  dump_ = std::make_unique<DataDump>(db::main(), QSqlDatabase::database(connection_, false));
  return true;
}

// False covers a declined question, a dump that could not be opened and a failed clearing; only
// the last two show a message.
bool TFPubDataTrans::btnDelAllClick() {
  if (!AskYesNo(QStringLiteral("确定要删除临时表的数据!"), QStringLiteral("临时表"))) return false;
  if (!ensureDump()) return false;
  const DumpResult r = dump_->clearDump();
  if (!r.ok) {
    ShowError(r.error);
    return false;
  }
  ShowInfo(QStringLiteral("删除临时表操作成功!"));
  return true;
}

bool TFPubDataTrans::transfer(bool out) {
  ListBoxTrans->clear();
  if (!ensureDump()) return false;
  // An end left as shown moves up to the present, so rows written while the window stood open are
  // included. Opened at 09:00:00 and started at 09:40:00, the run ends at 09:40:00; an end set to
  // 08:00:00 stays. shownEnd_ moves along, so the next run can do the same. The start is never
  // moved.
  if (QDateTime(DatePicker2->date(), DTime2->time()) == shownEnd_) {
    shownEnd_ = wholeSecond(QDateTime::currentDateTime());
    DatePicker2->setDate(shownEnd_.date());
    DTime2->setTime(shownEnd_.time());
  }
  // The tables chosen in SYS_TABLEDE, read once when the run starts.
  const DumpResult r = dump_->transfer(out ? DumpDirection::Out : DumpDirection::In,
                                       QDateTime(DatePicker1->date(), DTime1->time()),
                                       QDateTime(DatePicker2->date(), DTime2->time()));
  // Listed before the result is checked, so a failed run shows its lines as well.
  ListBoxTrans->addItems(r.lines);
  if (!r.ok) {
    ShowError(r.error);
    return false;
  }
  ShowInfo(QStringLiteral("所有指定表操作成功!"));
  return true;
}

bool TFPubDataTrans::btnTransOutClick() { return transfer(true); }
bool TFPubDataTrans::btnTransInClick() { return transfer(false); }

void TFPubDataTrans::BitBtn2Click() {
  ListBoxTrans->clear();
  // Each line of the result gets a message box of its own, and the operation is logged under the
  // current operator's name after the last one is closed.
  for (const QString& l : fillLineDates(db::main(), true)) ShowInfo(l);
  TbtAdoQuery log;
  log.RunSQL(QStringLiteral("insert into sys_lognew(OP_TYPE,ORDER_NO,op_name,OP_DATE) values('获取时间','获取明细时间操作', ?, getdate())"),
             {AppState().OperatorName});
  ShowInfo(QStringLiteral("明细表获取时间操作已全部完成!"));
}
