/*
 * Lists books for a chosen period or id range, writes that list to an exchange file, and reads
 * such a file back in. Export works on what the grid shows, so a query has to succeed before
 * btnexportClick does anything, and a finished export stores the end of the listed range as the
 * start of the next. Import runs on a worker thread with its own database connection and reaches
 * the window only through calls queued to the GUI thread. StartImport sets importing_ and
 * importFinished clears it; in between, a second import and closing the window are refused.
 */
#include "masterdata/Bas_Bookimp.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "foundation/AppState.h"
#include "foundation/DailyBackup.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"
#include "masterdata/BookCatalogue.h"
#include "platform/files/Files.h"

using namespace zandor;
using namespace zandor::masterdata;

TFBas_Bookimp::TFBas_Bookimp(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("Zandor书目导入和导出"));
  const QDate today = QDate::currentDate();
  dtFrom = new QDateEdit(today.addDays(-30), this);
  tmFrom = new QTimeEdit(QTime(0, 0, 0), this);
  cbxFrom = new QCheckBox(QStringLiteral("从"), this);
  dtTo = new QDateEdit(today, this);
  tmTo = new QTimeEdit(QTime::currentTime(), this);
  cbxTo = new QCheckBox(QStringLiteral("到"), this);
  for (auto* c : {cbxFrom, cbxTo}) c->setChecked(true);
  for (auto* d : {dtFrom, dtTo}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  }
  for (auto* t : {tmFrom, tmTo}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  // The next export starts where the last one ended.
  const QDate outDate = QDate::fromString(zandor::settings::settingText(zandor::settings::CatalogueOutDate), QStringLiteral("yyyy/MM/dd"));
  // Date and time are restored separately. A setting that does not parse leaves the default in
  // place: thirty days back for the date, midnight for the time.
  if (outDate.isValid()) dtFrom->setDate(outDate);
  const QTime outTime = QTime::fromString(zandor::settings::settingText(zandor::settings::CatalogueOutTime), QStringLiteral("HH:mm:ss"));
  if (outTime.isValid()) tmFrom->setTime(outTime);
  edtIdFrom = new QLineEdit(this);
  edtIdTo = new QLineEdit(this);
  btnQry = new QPushButton(QStringLiteral("查询"), this);
  DBGrid1 = new QTableView(this);
  DBGrid1->setToolTip(QStringLiteral("书目导出后不能浏览"));
  model_ = new QSqlQueryModel(this);
  DBGrid1->setModel(model_);
  LabCount = new QLabel(QStringLiteral("记录数："), this);
  btnexport = new QPushButton(QStringLiteral("书目导出"), this);
  cbxBookBip = new QCheckBox(QStringLiteral("将书目导入成参考书目"), this);
  btnimport = new QPushButton(QStringLiteral("书目导入"), this);
  btnStop = new QPushButton(QStringLiteral("停止"), this);
  btnStop->setEnabled(false);
  ListStatus = new QListWidget(this);
  btnClose = new QPushButton(QStringLiteral("&C关闭"), this);

  auto* exportPage = new QWidget(this);
  auto* ex = new QVBoxLayout(exportPage);
  auto* range = new QGridLayout;
  range->addWidget(new QLabel(QStringLiteral("书目新增时间段"), exportPage), 0, 0);
  range->addWidget(cbxFrom, 0, 1);
  range->addWidget(dtFrom, 0, 2);
  range->addWidget(tmFrom, 0, 3);
  range->addWidget(cbxTo, 1, 1);
  range->addWidget(dtTo, 1, 2);
  range->addWidget(tmTo, 1, 3);
  range->addWidget(new QLabel(QStringLiteral("内部序号>="), exportPage), 2, 1);
  range->addWidget(edtIdFrom, 2, 2);
  range->addWidget(new QLabel(QStringLiteral("<"), exportPage), 2, 3);
  range->addWidget(edtIdTo, 2, 4);
  range->addWidget(btnQry, 2, 5);
  ex->addLayout(range);
  ex->addWidget(DBGrid1, 1);
  auto* exBottom = new QHBoxLayout;
  exBottom->addWidget(LabCount, 1);
  exBottom->addWidget(btnexport);
  ex->addLayout(exBottom);
  auto* importPage = new QWidget(this);
  auto* im = new QVBoxLayout(importPage);
  im->addWidget(new QLabel(QStringLiteral("*以下功能只能适用Zandor图书软件,不适用于同行其它软件。"), importPage));
  im->addWidget(new QLabel(QStringLiteral("警告：导入不当可能会有重复书目。请不要随便导入"), importPage));
  im->addWidget(new QLabel(QStringLiteral("书目。请在提示“导入数据成功”时再关闭此窗口。"), importPage));
  auto* imRow = new QHBoxLayout;
  imRow->addWidget(cbxBookBip);
  imRow->addWidget(btnimport);
  imRow->addWidget(btnStop);
  im->addLayout(imRow);
  im->addWidget(ListStatus, 1);
  auto* tabs = new QTabWidget(this);
  tabs->addTab(exportPage, QStringLiteral("导出书目"));
  tabs->addTab(importPage, QStringLiteral("导入书目"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(tabs, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnClose);
  top->addLayout(bottom);

  connect(btnQry, &QPushButton::clicked, this, [this] { btnQryClick(); });
  connect(btnexport, &QPushButton::clicked, this, [this] { btnexportClick(); });
  connect(btnimport, &QPushButton::clicked, this, [this] { btnimportClick(); });
  connect(btnStop, &QPushButton::clicked, this, &TFBas_Bookimp::btnStopClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Asks a running import to stop, then waits until importFinished has run, so the window is not
// torn down while the worker still reports to it. cancel_ is null when no import was ever started.
TFBas_Bookimp::~TFBas_Bookimp() {
  if (cancel_) cancel_->store(true);
  WaitForImport();
  model_->clear();
}

// Keeps the event loop turning instead of blocking on worker_: importing_ is cleared by
// importFinished, which arrives as a queued call on this same thread, so a blocking wait would
// never see it happen.
void TFBas_Bookimp::WaitForImport() {
  while (importing_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// QDialog brings Esc and the title bar's close button here as well as btnClose, so disabling
// btnClose alone would not keep the window open during an import.
void TFBas_Bookimp::done(int r) {
  if (importing_) {
    ShowWarning(QStringLiteral("已开始导入书目状态,请耐心等待,不要随便关闭这个窗口,需要等操作完成后再关闭这个窗口!"));
    return;
  }
  TRootNewFrm::done(r);
}

namespace {
CatalogueQuery queryOf(const TFBas_Bookimp* w) {
  CatalogueQuery q;
  if (w->cbxFrom->isChecked()) q.from = QDateTime(w->dtFrom->date(), w->tmFrom->time());
  if (w->cbxTo->isChecked()) q.to = QDateTime(w->dtTo->date(), w->tmTo->time());
  q.idFrom = w->edtIdFrom->text();
  q.idTo = w->edtIdTo->text();
  return q;
}
}  // namespace

// Values are bound in the order catalogueListSql appended them to params. A failed query returns
// before the model is touched, so an earlier list, queried_ and listedTo_ stay together and can
// still be exported.
bool TFBas_Bookimp::btnQryClick() {
  QVariantList params;
  const CatalogueQuery asked = queryOf(this);
  const QString sql = catalogueListSql(asked, params);
  QSqlQuery q(db::main());
  q.prepare(sql);
  for (const QVariant& v : params) q.addBindValue(v);
  if (!q.exec()) {
    db::logError(QStringLiteral("catalogue export"), sql);
    ShowWarning(QStringLiteral("系统数据出错:") + db::redactSql(sql));
    return false;
  }
  // QSqlQueryModel may fetch only part of a large result at first. The rest is loaded here because
  // rowCount feeds both the count label and the list of ids that btnexportClick walks.
  model_->setQuery(std::move(q));
  while (model_->canFetchMore()) model_->fetchMore();
  for (int i = 0; i < catalogueGridColumns().size(); ++i)
    model_->setHeaderData(i, Qt::Horizontal, catalogueGridColumns()[i].second);
  LabCount->setText(QStringLiteral("记录数：") + QString::number(model_->rowCount()));
  queried_ = true;
  listedTo_ = QDateTime(dtTo->date(), tmTo->time());
  return true;
}

bool TFBas_Bookimp::btnexportClick() {
  if (!queried_) {
    ShowWarning(QStringLiteral("请先查询!"));
    return false;
  }
  const QString chosen = ChooseSaveFile(QStringLiteral("数据导出(文件名称为 书目导出.ddt )"),
                                        QDir(platform::exportFolderPath()).filePath(kCatalogueFileName),
                                        QStringLiteral("二进制格式 (*.ddt)"));
  if (chosen.isEmpty()) return false;
  const QString folder = QFileInfo(chosen).absolutePath();
  QString error;
  QList<long long> listed;
  // Column 0 of the listing holds the id by which the export knows a book. Reading the ids from
  // the model instead of querying again keeps out books added since the listing.
  for (int r = 0; r < model_->rowCount(); ++r) listed << model_->index(r, 0).data().toLongLong();
  if (exportCatalogueBooks(db::main(), listed, folder, &error) < 0) {
    db::logError(QStringLiteral("catalogue export"), error);
    ShowWarning(QStringLiteral("导出文件失败！"));
    return false;
  }
  // Only a file that is in place moves the start of the next export.
  zandor::settings::setSettingText(zandor::settings::CatalogueOutDate, listedTo_.date().toString(QStringLiteral("yyyy/MM/dd")));
  zandor::settings::setSettingText(zandor::settings::CatalogueOutTime, listedTo_.time().toString(QStringLiteral("HH:mm:ss")));
  TbtAdoQuery log;
  log.RunSQL(QStringLiteral("insert into sys_lognew(OP_TYPE,ORDER_NO,op_name,OP_DATE) values('书目导出','书目导出', ?, getdate())"),
             {AppState().OperatorName});
  ShowInfo(QStringLiteral("导出数据成功！"));
  return true;
}

// Goes through the conditions in order: no import running, not a branch shop unless the books go
// to the reference catalogue, a backup made today, a file chosen. Only then does StartImport run.
bool TFBas_Bookimp::btnimportClick() {
  if (importing_) return false;
  ShowInfo(QStringLiteral("已开始导入书目状态,请耐心等待,不要随便关闭这个窗口,需要等操作完成后再关闭这个窗口!"));
  if (zandor::settings::settingOn(zandor::settings::IsSub) && !cbxBookBip->isChecked()) {
    ShowWarning(QStringLiteral("您是连锁分部,为保持数据一致,不能导入图书资料,要通过导入总部调拨单新增！"));
    return false;
  }
  if (!TodayBackupExists()) {
    ShowWarning(QStringLiteral("Zandor软件提醒您，今天还没做备份，现进入备份窗口！"));
    // The backup window is modal and is deleted by this call. The click ends here even when a
    // backup was made, so the user presses import again and TodayBackupExists is asked afresh.
    if (QWidget* w = CreateForm(QStringLiteral("TFBackCab"), this)) {
      if (auto* d = qobject_cast<QDialog*>(w)) d->exec();
      delete w;
    }
    return false;
  }
  const QString file = ChooseOpenFile(QStringLiteral("书目导入"), platform::exportFolderPath(),
                                      QStringLiteral("二进制格式 (*.ddt)"));
  if (file.isEmpty()) return false;
  return StartImport(file);
}

bool TFBas_Bookimp::StartImport(const QString& file) {
  if (importing_) return false;
  if (cbxBookBip->isChecked()) {
    QString error;
    if (!DM().OpenBookBip(&error)) {
      db::logError(QStringLiteral("reference catalogue"), error);
      ShowWarning(QStringLiteral("连接书目库文件失败,请先安装参考书目库。请运行Zandor软件光碟里'同行书目导入'目录下的'Zandor书目库安装'安装程序进行安装!"));
      return false;
    }
  }
  importing_ = true;
  btnStop->setEnabled(true);
  btnimport->setEnabled(false);
  btnClose->setEnabled(false);
  // A fresh flag for each run, so a stop pressed in an earlier import cannot cancel this one.
  // Window and worker share ownership, which keeps it alive for whichever finishes last.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  const bool reference = cbxBookBip->isChecked();
  const QString shop = AppState().StoreNo;
  const auto band = BookIdBandStart();
  // The worker works on a connection of its own; what it tells the window
  // goes through queued calls that a closed window never receives.
  const QString conn = QStringLiteral("zandor_bookimp_") + QUuid::createUuid().toString(QUuid::Id128);
  // Only the name is handed to the worker: a QSqlDatabase may be used only in the thread that
  // created it, and cloning by name leaves this thread's object alone.
  const QString mainName = db::main().connectionName();
  QPointer<TFBas_Bookimp> self(this);
  auto cancel = cancel_;
  worker_ = QtConcurrent::run([=] {
    CatalogueImportResult r;
    {
      // made on the worker's own thread, the only one that uses it
      QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, conn);
      if (!db.open()) {
        r.error = QStringLiteral("导入失败!");
      } else {
        r = importCatalogue(db, file, reference, shop, band,
                            [self](const QString& line) {
                              QMetaObject::invokeMethod(
                                  qApp, [self, line] { if (self) self->addStatus(line); }, Qt::QueuedConnection);
                            },
                            cancel.get());
      }
      dropKeptStatements(db);
      db.close();
    }
    // Has to stay outside the inner block: Qt wants no QSqlDatabase object of a connection left
    // when it is removed, and db goes out of scope at the brace above.
    QSqlDatabase::removeDatabase(conn);
    // Queued last and to the same receiver as the progress lines, so the lines this thread queued
    // earlier are in the list before importFinished runs.
    QMetaObject::invokeMethod(
        qApp, [self, r] { if (self) self->importFinished(r.ok, r.cancelled, r.error); }, Qt::QueuedConnection);
  });
  return true;
}

void TFBas_Bookimp::addStatus(const QString& line) { ListStatus->addItem(line); }

// importing_ and the buttons are reset before any message box opens, because the box runs its own
// event loop and the window would still be locked meanwhile. A cancelled run is noted in the list
// and not shown as an error.
void TFBas_Bookimp::importFinished(bool ok, bool cancelled, const QString& error) {
  importing_ = false;
  btnStop->setEnabled(false);
  btnimport->setEnabled(true);
  btnClose->setEnabled(true);
  ListStatus->addItem(QStringLiteral(">>处理被终止或结束！<<"));
  if (ok) {
    ShowInfo(QStringLiteral("导入数据成功"));
  } else if (cancelled) {
    ListStatus->addItem(QStringLiteral("导入已停止，本次导入的书目都没有保存。"));
  } else {
    ShowWarning(error);
  }
}

void TFBas_Bookimp::btnStopClick() {
  // Only raises the flag: the import goes on until importCatalogue notices it, and importing_
  // stays true until importFinished.
  if (cancel_) cancel_->store(true);
  btnStop->setEnabled(false);
}
