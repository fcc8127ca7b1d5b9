#include "admin/PubDataTransNewFrm1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPointer>
#include <QScopedValueRollback>
#include <QtConcurrent/QtConcurrentRun>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "admin/SiteExchange.h"
#include "foundation/AppState.h"
#include "foundation/Busy.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "foundation/SmallDialogs.h"

using namespace zandor;
using namespace zandor::admin;

namespace {
// The automatic runs repeat every five minutes; the interval boxes only show it.
constexpr int kAutoInterval = 300000;
const QString kDefaultDatabase = QStringLiteral("durudid");
// The bounds of a run that takes every row not exchanged yet: wider than
// any stamp a site (or a peer whose clock is off) gives a row.
const QDateTime kEarliest(QDate(1900, 1, 1), QTime(0, 0, 0));
const QDateTime kLatest(QDate(2999, 12, 31), QTime(23, 59, 59));

void showDay(QDateEdit* d1, QTimeEdit* t1, QDateEdit* d2, QTimeEdit* t2) {
  const QDate today = QDate::currentDate();
  d1->setDate(today);
  t1->setTime(QTime(0, 0, 0));
  d2->setDate(today);
  t2->setTime(QTime(23, 59, 59));
}

QSpinBox* intervalBox(QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setRange(5, 5);
  s->setValue(5);
  s->setReadOnly(true);
  s->setButtonSymbols(QAbstractSpinBox::NoButtons);
  return s;
}
}  // namespace

TFpubDataTransNewFrm1::TFpubDataTransNewFrm1(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("远程数据交换平台"));
  DatePicker1 = new QDateEdit(this);
  DTime1 = new QTimeEdit(this);
  DatePicker2 = new QDateEdit(this);
  DTime2 = new QTimeEdit(this);
  showDay(DatePicker1, DTime1, DatePicker2, DTime2);
  cbxDateRange = new QCheckBox(QStringLiteral("只交换这段时间内改动的数据（不选时交换所有未交换的数据）"), this);
  for (auto* d : {DatePicker1, DatePicker2}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  }
  for (auto* t : {DTime1, DTime2}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  DB_ServerIP = new QLineEdit(this);
  DB_Port = new QSpinBox(this);
  DB_Port->setRange(1, 65535);
  DB_Port->setValue(5432);
  Db_SetupPath = new QLineEdit(kDefaultDatabase, this);
  DB_User = new QLineEdit(this);
  DB_Password = new QLineEdit(this);
  DB_Password->setEchoMode(QLineEdit::Password);
  BtnOpen = new QPushButton(QStringLiteral("…"), this);
  BtnOpen->setToolTip(QStringLiteral("选择对方服务器上的数据库"));
  SpeedButton1 = new QPushButton(QStringLiteral("↺"), this);
  SpeedButton1->setToolTip(QStringLiteral("恢复原始值"));
  Btn_connect = new QPushButton(QStringLiteral("连接&W"), this);
  LabState = new QLabel(this);
  btnSend = new QPushButton(QStringLiteral("发送数据"), this);
  btnSend->setToolTip(QStringLiteral("开始数据交换"));
  btnRec = new QPushButton(QStringLiteral("接收数据"), this);
  btnSendRec = new QPushButton(QStringLiteral("数据发送接收"), this);
  cbxAutoTrans = new QCheckBox(QStringLiteral("自动交换，间隔时间"), this);
  cbxAutoSend = new QCheckBox(QStringLiteral("自动发送，间隔时间"), this);
  cbxAutoRece = new QCheckBox(QStringLiteral("自动接收，间隔时间"), this);
  EdtTime1 = intervalBox(this);
  EdtTime2 = intervalBox(this);
  EdtTime3 = intervalBox(this);
  btncountSend = new QPushButton(QStringLiteral("查看要传送的数据总量"), this);
  BtnCountRecieve = new QPushButton(QStringLiteral("查看要接收的数据总量"), this);
  ListBoxTrans1 = new QListWidget(this);
  ListBoxTrans = new QListWidget(this);
  btninActive = new QPushButton(QStringLiteral("恢复本地数据库触发器(默认屏蔽)"), this);

  auto* site = new QGroupBox(this);
  auto* form = new QFormLayout(site);
  auto* dbRow = new QHBoxLayout;
  dbRow->addWidget(Db_SetupPath, 1);
  dbRow->addWidget(BtnOpen);
  dbRow->addWidget(SpeedButton1);
  form->addRow(QStringLiteral("对方机器名或IP："), DB_ServerIP);
  form->addRow(QStringLiteral("端口："), DB_Port);
  form->addRow(QStringLiteral("数据库位置："), dbRow);
  form->addRow(QStringLiteral("登录名："), DB_User);
  form->addRow(QStringLiteral("密码："), DB_Password);
  auto* range = new QGridLayout;
  range->addWidget(new QLabel(QStringLiteral("起始日期"), this), 0, 0);
  range->addWidget(DatePicker1, 0, 1);
  range->addWidget(DTime1, 0, 2);
  range->addWidget(new QLabel(QStringLiteral("终止日期"), this), 1, 0);
  range->addWidget(DatePicker2, 1, 1);
  range->addWidget(DTime2, 1, 2);
  range->addWidget(cbxDateRange, 2, 0, 1, 3);
  form->addRow(range);
  auto rangeOn = [this](bool on) {
    for (QWidget* w : {static_cast<QWidget*>(DatePicker1), static_cast<QWidget*>(DTime1),
                       static_cast<QWidget*>(DatePicker2), static_cast<QWidget*>(DTime2)})
      w->setEnabled(on);
  };
  rangeOn(false);
  connect(cbxDateRange, &QCheckBox::toggled, this, rangeOn);
  auto* conn = new QHBoxLayout;
  conn->addWidget(Btn_connect);
  conn->addWidget(LabState, 1);
  form->addRow(conn);

  auto* main = new QWidget(this);
  auto* mainLay = new QVBoxLayout(main);
  auto* cmds = new QHBoxLayout;
  cmds->addWidget(btnSend);
  cmds->addWidget(btnRec);
  cmds->addWidget(btnSendRec);
  mainLay->addLayout(cmds);
  auto autoRow = [&](QCheckBox* c, QSpinBox* s) {
    auto* h = new QHBoxLayout;
    h->addWidget(c);
    h->addWidget(s);
    h->addWidget(new QLabel(QStringLiteral("分钟"), main));
    h->addStretch();
    mainLay->addLayout(h);
  };
  autoRow(cbxAutoTrans, EdtTime1);
  autoRow(cbxAutoSend, EdtTime2);
  autoRow(cbxAutoRece, EdtTime3);
  auto* counts = new QHBoxLayout;
  counts->addWidget(btncountSend);
  counts->addWidget(BtnCountRecieve);
  mainLay->addLayout(counts);
  mainLay->addWidget(new QLabel(QStringLiteral("下面为数据交换提示"), main));
  // Each list takes the page's whole width, the counts above the progress,
  // and lays its lines out in columns: the line of every table of a full run
  // shows at once, the newest one scrolled to. A few lines each at least,
  // so that the window still fits a screen of 1024 lines.
  // Lines are not of one size ("图书资料ok!" beside "销售单明细:12"): each
  // column is as wide as its longest line, so none is cut.
  for (QListWidget* l : {ListBoxTrans1, ListBoxTrans}) {
    l->setFlow(QListView::TopToBottom);
    l->setWrapping(true);
    l->setResizeMode(QListView::Adjust);
    l->setUniformItemSizes(false);
    l->setTextElideMode(Qt::ElideNone);
    l->setMinimumHeight(l->fontMetrics().lineSpacing() * 4);
    mainLay->addWidget(l, 1);
  }

  Pages = new QTabWidget(this);
  Pages->addTab(main, QStringLiteral("1.数据交换"));
  auto* sendPage = new QWidget(this);
  auto* recPage = new QWidget(this);
  auto* sendLay = new QVBoxLayout(sendPage);
  auto* recLay = new QVBoxLayout(recPage);
  for (const auto& p : partialExchanges()) {
    auto* b = new QPushButton(p.caption, p.send ? sendPage : recPage);
    b->setObjectName(p.button);
    if (p.steps == QStringList{kStockStep})
      b->setToolTip(p.send ? QStringLiteral("传默认仓号的库存") : QStringLiteral("不是默认仓号的接收过来"));
    (p.send ? sendLay : recLay)->addWidget(b);
    const QString name = p.button;
    connect(b, &QPushButton::clicked, this, [this, name] { RunPartial(name); });
  }
  sendLay->addStretch();
  recLay->addStretch();
  Pages->addTab(sendPage, QStringLiteral("2.辅助发送"));
  Pages->addTab(recPage, QStringLiteral("3.辅助接收"));
  auto* tools = new QWidget(this);
  auto* toolsLay = new QVBoxLayout(tools);
  auto* note = new QHBoxLayout;
  note->addWidget(new QLabel(QStringLiteral("1.同一部门数据处理，后面输入框为1，"), tools));
  auto* one = new QLineEdit(QStringLiteral("1"), tools);
  one->setEnabled(false);
  note->addWidget(one);
  toolsLay->addLayout(note);
  toolsLay->addWidget(new QLabel(QStringLiteral("处理数据时会自动计算库存。"), tools));
  toolsLay->addWidget(btninActive);
  toolsLay->addStretch();
  Pages->addTab(tools, QStringLiteral("4.辅助工具"));

  auto* top = new QVBoxLayout(this);
  top->addWidget(site);
  top->addWidget(Pages, 1);

  // Settings of the last session.
  const PeerSite peer = loadPeerSite();
  if (!peer.host.isEmpty()) DB_ServerIP->setText(peer.host);
  if (!peer.database.isEmpty()) Db_SetupPath->setText(peer.database);
  DB_Port->setValue(peer.port);
  DB_User->setText(peer.user);
  DB_Password->setText(peer.password);
  SameStoreAllowed = zandor::settings::settingOn(zandor::settings::EnbSameStore);

  connect(SpeedButton1, &QPushButton::clicked, this, [this] { Db_SetupPath->setText(kDefaultDatabase); });
  connect(BtnOpen, &QPushButton::clicked, this, &TFpubDataTransNewFrm1::BtnOpenClick);
  connect(Btn_connect, &QPushButton::clicked, this, [this] { Btn_connectClick(); });
  connect(btnSend, &QPushButton::clicked, this, [this] { acAllExecExecute(); });
  connect(btnRec, &QPushButton::clicked, this, [this] { btnRecClick(); });
  connect(btnSendRec, &QPushButton::clicked, this, &TFpubDataTransNewFrm1::btnSendRecClick);
  connect(btncountSend, &QPushButton::clicked, this, &TFpubDataTransNewFrm1::btncountSendClick);
  connect(BtnCountRecieve, &QPushButton::clicked, this, &TFpubDataTransNewFrm1::BtnCountRecieveClick);
  // The receive hooks do nothing: this site's rules stay on for received
  // rows, so there is nothing to switch back.
  connect(btninActive, &QPushButton::clicked, this, [] { ShowInfo(QStringLiteral("操作成功!")); });

  Timer1 = new QTimer(this);
  Timer2 = new QTimer(this);
  Timer3 = new QTimer(this);
  for (auto* t : {Timer1, Timer2, Timer3}) {
    t->setInterval(kAutoInterval);
    t->start();
  }
  connect(Timer1, &QTimer::timeout, this, &TFpubDataTransNewFrm1::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TFpubDataTransNewFrm1::Timer2Timer);
  connect(Timer3, &QTimer::timeout, this, &TFpubDataTransNewFrm1::Timer3Timer);
  // Ticking a box starts its run at once.
  connect(cbxAutoTrans, &QCheckBox::clicked, this, &TFpubDataTransNewFrm1::Timer1Timer);
  connect(cbxAutoSend, &QCheckBox::clicked, this, &TFpubDataTransNewFrm1::Timer2Timer);
  connect(cbxAutoRece, &QCheckBox::clicked, this, &TFpubDataTransNewFrm1::Timer3Timer);
}

TFpubDataTransNewFrm1::~TFpubDataTransNewFrm1() = default;

void TFpubDataTransNewFrm1::done(int r) {
  // A run is written whole or not at all at the other side; the window stays
  // until it has ended, so its outcome is seen.
  if (running_) {
    ShowWarning(kExchangeRunning);
    return;
  }
  saveSettings();
  TRootNewFrm::done(r);
}

void TFpubDataTransNewFrm1::saveSettings() {
  PeerSite p = peerFromBoxes();
  QString err;
  if (!savePeerSite(p, &err)) db::logError(QStringLiteral("site exchange settings"), err);
  settings::setSettingOn(settings::ExchangeAutoBoth, cbxAutoTrans->isChecked());
  settings::setSettingOn(settings::ExchangeAutoSend, cbxAutoSend->isChecked());
  settings::setSettingOn(settings::ExchangeAutoReceive, cbxAutoRece->isChecked());
}

PeerSite TFpubDataTransNewFrm1::peerFromBoxes() const {
  PeerSite p;
  p.host = DB_ServerIP->text().trimmed();
  p.port = DB_Port->value();
  p.database = Db_SetupPath->text().trimmed();
  p.user = DB_User->text().trimmed();
  p.password = DB_Password->text();
  if (const int t = settings::settingText(settings::PeerConnectTimeout).trimmed().toInt(); t > 0) p.connectTimeout = t;
  return p;
}

std::optional<ExchangeJobResult> TFpubDataTransNewFrm1::runJob(ExchangeJob job) {
  // A timer tick while a run (or its message) is still open waits for the next tick.
  if (running_) return std::nullopt;
  const QScopedValueRollback<bool> running(running_, true);
  BusyScope busy;
  // Every command connects again from what the window shows now.
  job.mainConnection = db::main().connectionName();
  job.localCode = AppState().StoreNo1;
  job.sameCodeAllowed = SameStoreAllowed;
  job.peer = peerFromBoxes();
  // Rows travel by their flag: a date window would leave behind what was
  // saved after the last run of a day, or stamped by a server whose clock
  // is behind, with no word. Only a run by hand narrowed on purpose reads
  // the dates.
  const bool narrowed = cbxDateRange->isChecked() && !autoRunning_;
  job.from = narrowed ? QDateTime(DatePicker1->date(), DTime1->time()) : kEarliest;
  job.to = narrowed ? QDateTime(DatePicker2->date(), DTime2->time()) : kLatest;
  job.sendLib = AppState().CurBillLibNo;

  // The work runs on a worker over connections of its own while this
  // window keeps painting; the please-wait dialog names the table in hand
  // and the rows carried, told through queued calls it receives only while
  // it exists.
  TF_PubWaitForm wait(this);
  wait.setWindowModality(Qt::WindowModal);
  QPointer<QLabel> label = wait.findChild<QLabel*>(QStringLiteral("Label1"));
  QPointer<QProgressBar> bar = wait.findChild<QProgressBar*>(QStringLiteral("Animate1"));
  const int total = int(job.steps.size());
  if (bar && total > 0) bar->setRange(0, total);
  auto show = [label, bar](const QString& table, qint64 rows, int done) {
    if (label) label->setText(QStringLiteral("请稍候,正在处理....\n") + table + QString::number(rows));
    if (bar && done >= 0) bar->setValue(done);
  };
  QObject* to = &wait;
  auto stepStarted = [to, show](const QString& table, int done, int) {
    const ExchangeTable* t = exchangeTable(table);
    const QString caption = t && !t->countLabel.isEmpty() ? t->countLabel : table;
    QMetaObject::invokeMethod(to, [show, caption, done] { show(caption, 0, done); }, Qt::QueuedConnection);
  };
  auto afterBatch = [to, show](const QString& table, qint64 rows) {
    const ExchangeTable* t = exchangeTable(table);
    const QString caption = t && !t->countLabel.isEmpty() ? t->countLabel : table;
    QMetaObject::invokeMethod(to, [show, caption, rows] { show(caption, rows, -1); }, Qt::QueuedConnection);
  };
  wait.showNow();
  QFutureWatcher<ExchangeJobResult> watcher;
  QEventLoop loop;
  connect(&watcher, &QFutureWatcher<ExchangeJobResult>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(QtConcurrent::run([job, stepStarted, afterBatch] { return runExchangeJob(job, stepStarted, afterBatch); }));
  loop.exec();
  // The program ending ends every event loop at once: the run still
  // finishes (or rolls back) as a whole before anything goes.
  watcher.waitForFinished();
  wait.hide();
  return watcher.result();
}

bool TFpubDataTransNewFrm1::Btn_connectClick() {
  ExchangeJob job;
  job.kind = ExchangeJob::Kind::Connect;
  const auto r = runJob(job);
  if (!r) return false;
  if (!r->connected) {
    warn(r->message);
    return false;
  }
  LabState->setText(QStringLiteral("连接成功！"));
  return true;
}

bool TFpubDataTransNewFrm1::runCommand(bool send, const QStringList& steps, const QString& logText) {
  ExchangeJob job;
  job.kind = ExchangeJob::Kind::Run;
  job.dir = send ? ExchangeDirection::Send : ExchangeDirection::Receive;
  job.steps = steps;
  const auto out = runJob(job);
  if (!out) return false;
  if (!out->connected) {
    warn(out->message);
    return false;
  }
  const ExchangeResult& r = out->run;
  for (const QString& line : r.progress) ListBoxTrans->addItem(line);
  if (r.ok && !r.markWarning.isEmpty()) ListBoxTrans->addItem(r.markWarning);
  if (ListBoxTrans->count() > 0) ListBoxTrans->scrollToItem(ListBoxTrans->item(ListBoxTrans->count() - 1));
  if (!r.ok) {
    warn(r.error);
    return false;
  }
  TbtAdoQuery log;
  log.RunSQL(QStringLiteral("insert into sys_lognew(OP_TYPE,ORDER_NO,op_name,OP_DATE) values('数据交换', ?, ?, getdate())"),
             {logText, AppState().OperatorName});
  return true;
}

bool TFpubDataTransNewFrm1::acAllExecExecute() {
  return runCommand(true, fullExchangeSteps(), QStringLiteral("发送数据"));
}

bool TFpubDataTransNewFrm1::btnRecClick() {
  return runCommand(false, fullExchangeSteps(), QStringLiteral("接收数据"));
}

void TFpubDataTransNewFrm1::btnSendRecClick() {
  btnSend->click();
  btnRec->click();
}

bool TFpubDataTransNewFrm1::RunPartial(const QString& button) {
  for (const auto& p : partialExchanges())
    if (p.button == button) return runCommand(p.send, p.steps, p.logText);
  return false;
}

void TFpubDataTransNewFrm1::countSide(bool send) {
  ExchangeJob job;
  job.kind = ExchangeJob::Kind::Count;
  job.dir = send ? ExchangeDirection::Send : ExchangeDirection::Receive;
  const auto r = runJob(job);
  if (!r) return;
  if (!r->connected || !r->counted) {
    warn(r->message);
    return;
  }
  for (const auto& c : r->counts) ListBoxTrans1->addItem(c.first + QString::number(c.second));
  if (ListBoxTrans1->count() > 0) ListBoxTrans1->scrollToItem(ListBoxTrans1->item(ListBoxTrans1->count() - 1));
}

void TFpubDataTransNewFrm1::btncountSendClick() { countSide(true); }
void TFpubDataTransNewFrm1::BtnCountRecieveClick() { countSide(false); }

// A tick while a run or a message of the last one is still open waits for
// the next: an unattended window would otherwise stack a message every
// five minutes.
void TFpubDataTransNewFrm1::Timer1Timer() {
  if (cbxAutoTrans->isChecked() && canAutoRun()) autoRun(btnSend, btnRec);
}

void TFpubDataTransNewFrm1::Timer2Timer() {
  if (cbxAutoSend->isChecked() && canAutoRun()) autoRun(btnSend);
}

void TFpubDataTransNewFrm1::Timer3Timer() {
  if (cbxAutoRece->isChecked() && canAutoRun()) autoRun(btnRec);
}

void TFpubDataTransNewFrm1::autoRun(QPushButton* first, QPushButton* second) {
  showDay(DatePicker1, DTime1, DatePicker2, DTime2);
  const QScopedValueRollback<bool> automatic(autoRunning_, true);
  first->click();
  if (second) second->click();
}

void TFpubDataTransNewFrm1::warn(const QString& text) {
  const QScopedValueRollback<bool> open(messageOpen_, true);
  ShowWarning(text);
}

// The databases of the other site's server, to pick the one to exchange
// with. Asking goes through the worker like every command: a server that
// does not answer holds up the worker until the connect time-out, never
// the window.
void TFpubDataTransNewFrm1::BtnOpenClick() {
  ExchangeJob job;
  job.kind = ExchangeJob::Kind::Databases;
  const auto r = runJob(job);
  if (!r) return;
  if (!r->connected) {
    warn(r->message);
    return;
  }
  QString chosen = Db_SetupPath->text().trimmed();
  if (ChooseItem(QStringLiteral("选择数据库"), QStringLiteral("对方服务器上的数据库："), r->databases, chosen) &&
      !chosen.isEmpty())
    Db_SetupPath->setText(chosen);
}
