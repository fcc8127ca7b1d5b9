/*
 * Runs the import of an outside book file from a dialog while the window stays responsive.
 * btn_OkClick() opens the file on the GUI thread, then hands the reader to a worker that has its
 * own database connection. The worker never touches a widget: it posts progress lines and the
 * final result back to the GUI thread, where finished() restores the buttons. Stopping goes the
 * other way, through a shared atomic flag. importing_ blocks a second start and closing until
 * finished() has run.
 */
#include "masterdata/ImportBookBip.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "masterdata/BookBipImport.h"

using namespace zandor;
using namespace zandor::masterdata;

TFImportBookBip::TFImportBookBip(QWidget* parent) : TRootNewFrm(parent) {
  setWindowTitle(QStringLiteral("导入参考书目"));
  PageControl1 = new QTabWidget(this);
  auto* page1 = new QWidget(this);
  auto* p1 = new QVBoxLayout(page1);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(new QLabel(QStringLiteral("外部书目库文件"), page1));
  edtDataFile = new QLineEdit(page1);
  edtDataFile->setPlaceholderText(QStringLiteral("*.mdb"));
  btnBrowse = new QPushButton(QStringLiteral("浏览"), page1);
  fileRow->addWidget(edtDataFile, 1);
  fileRow->addWidget(btnBrowse);
  p1->addLayout(fileRow);
  // The Access system database (workgroup file) of the outside program. The
  // reader opens the data file without it (it checks no workgroup rights);
  // the box is kept so the operator names both files as the outside program
  // ships them.
  auto* sysRow = new QHBoxLayout;
  sysRow->addWidget(new QLabel(QStringLiteral("系统数据库文件"), page1));
  edtSystemDb = new QLineEdit(page1);
  edtSystemDb->setPlaceholderText(QStringLiteral("*.mdw"));
  btnBrowseSystemDb = new QPushButton(QStringLiteral("浏览"), page1);
  sysRow->addWidget(edtSystemDb, 1);
  sysRow->addWidget(btnBrowseSystemDb);
  p1->addLayout(sysRow);
  ProgressBar1 = new QProgressBar(page1);
  ProgressBar1->setVisible(false);
  p1->addWidget(ProgressBar1);
  ListStatus = new QListWidget(page1);
  p1->addWidget(ListStatus, 1);
  PageControl1->addTab(page1, QStringLiteral("Access书目库"));
  auto* page2 = new QWidget(this);
  PageControl1->addTab(page2, QStringLiteral("SQL Server书目库"));
  PageControl1->setTabEnabled(1, false);

  btn_Ok = new QPushButton(QStringLiteral("开始&B"), this);
  btn_Stop = new QPushButton(QStringLiteral("停止&C"), this);
  btn_Close = new QPushButton(QStringLiteral("退出&E"), this);
  btn_Stop->setEnabled(false);
  auto* cmds = new QHBoxLayout;
  cmds->addStretch();
  cmds->addWidget(btn_Ok);
  cmds->addWidget(btn_Stop);
  cmds->addWidget(btn_Close);
  auto* top = new QVBoxLayout(this);
  top->addWidget(PageControl1, 1);
  top->addLayout(cmds);

  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    const QString f = ChooseOpenFile(QStringLiteral("外部书目库文件"), QDir::homePath(), QStringLiteral("*.mdb *.accdb"));
    if (!f.isEmpty()) edtDataFile->setText(f);
  });
  connect(btnBrowseSystemDb, &QPushButton::clicked, this, [this] {
    const QString f = ChooseOpenFile(QStringLiteral("系统数据库文件"), QDir::homePath(), QStringLiteral("*.mdw"));
    if (!f.isEmpty()) edtSystemDb->setText(f);
  });
  connect(btn_Ok, &QPushButton::clicked, this, [this] { btn_OkClick(); });
  connect(btn_Stop, &QPushButton::clicked, this, &TFImportBookBip::btn_StopClick);
  connect(btn_Close, &QPushButton::clicked, this, [this] { done(0); });
}

// The flag is raised first so the wait can be short. The wait has to happen here, while the window
// still exists, because finished() is reached through the QPointer and is what ends the loop.
TFImportBookBip::~TFImportBookBip() {
  if (stop_) stop_->store(true);
  WaitForImport();
}

// Events are pumped instead of blocking on worker_: importing_ is cleared by finished(), which
// arrives as a queued call on this very thread, so a blocking wait would return with the flag
// still set.
void TFImportBookBip::WaitForImport() {
  while (importing_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Every way of closing that ends in done() is ignored during an import.
void TFImportBookBip::done(int r) {
  if (importing_) return;  // 退出 waits for the worker
  TRootNewFrm::done(r);
}

bool TFImportBookBip::btn_OkClick() {
  if (importing_) return false;
  ListStatus->clear();
  ListStatus->addItem(QStringLiteral("正在准备连接外部书目库..."));
  QString message;
  // Opened here so a file that cannot be read is refused before anything starts.
  std::shared_ptr<OutsideCatalogueReader> reader = openAccessCatalogue(edtDataFile->text().trimmed(), &message);
  if (!reader) {
    ShowWarning(message);
    return false;
  }
  ProgressBar1->setVisible(true);
  // The progress bar counts in int while the reader counts in qint64, so a larger count is capped
  // at INT_MAX instead of wrapping round.
  ProgressBar1->setRange(0, static_cast<int>(qMin<qint64>(reader->rowCount(), INT_MAX)));
  ProgressBar1->setValue(0);
  ListStatus->addItem(QStringLiteral("共要处理:") + QString::number(reader->rowCount()) + QStringLiteral("条书目."));
  ListStatus->addItem(QString());
  // Set before the worker starts and cleared in finished(), both on the GUI thread, so a plain
  // bool is enough.
  importing_ = true;
  btn_Ok->setEnabled(false);
  btn_Stop->setEnabled(true);
  btn_Close->setEnabled(false);
  ListStatus->addItem(QStringLiteral("开始处理..."));
  // Each run gets a new flag, so an earlier stop cannot end it. The worker holds its own shared
  // pointer, which keeps the flag alive independently of the window.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  // Qt replaces a connection that is added under an existing name, hence a unique name for each
  // run.
  const QString conn = QStringLiteral("zandor_bookbipimp_") + QUuid::createUuid().toString(QUuid::Id128);
  // The name is fetched here on the GUI thread; the worker clones by name and so never handles the
  // main connection object.
  const QString mainName = db::main().connectionName();
  QPointer<TFImportBookBip> self(this);
  auto stop = stop_;
  worker_ = QtConcurrent::run([=] {
    OutsideImportResult r;
    {
      // made on the worker's own thread, the only one that uses it
      QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, conn);
      if (!db.open()) {
        r.error = QStringLiteral("导出数据失败！");
      } else {
        r = importOutsideCatalogue(db, *reader,
                                   [self](const QString& line) {
                                     // The line callback runs on the worker thread, where widgets
                                     // may not be used. The call is posted to qApp, which outlives
                                     // the window, and self is tested only when the call is
                                     // executed.
                                     QMetaObject::invokeMethod(
                                         qApp,
                                         [self, line] {
                                           if (!self) return;
                                           // The bar moves one step per reported line, so its
                                           // range fits only as long as the import reports one
                                           // line per row.
                                           self->ProgressBar1->setValue(self->ProgressBar1->value() + 1);
                                           self->ListStatus->addItem(line);
                                         },
                                         Qt::QueuedConnection);
                                   },
                                   stop.get());
      }
      dropKeptStatements(db);
      db.close();
    }
    // The inner block has ended by now, so its QSqlDatabase is gone; Qt wants no copy of a
    // connection left when it is removed.
    QSqlDatabase::removeDatabase(conn);
    // Posted from the same thread to the same receiver as the progress lines, so it is handled
    // after all of them.
    QMetaObject::invokeMethod(
        qApp, [self, r] { if (self) self->finished(r.ok, r.stopped, r.added, r.skipped, r.error); },
        Qt::QueuedConnection);
  });
  return true;
}

void TFImportBookBip::finished(bool ok, bool stopped, qint64 added, qint64 skipped, const QString& error) {
  importing_ = false;
  btn_Stop->setEnabled(false);
  btn_Close->setEnabled(true);
  // After a stopped run the start button stays disabled, and another import needs a newly opened
  // window.
  btn_Ok->setEnabled(!stopped);
  if (ok) {
    ListStatus->addItem(QStringLiteral("加入参考书目") + QString::number(added) + QStringLiteral("条，已有的") +
                        QString::number(skipped) + QStringLiteral("条未重复加入。"));
  } else {
    ListStatus->addItem(error);
    ShowWarning(error);
  }
  ListStatus->addItem(QStringLiteral(">>处理被终止或结束！<<"));
}

void TFImportBookBip::btn_StopClick() {
  // This only asks for the stop; the run is over when finished() arrives. Until then done() still
  // ignores the re-enabled close button.
  if (stop_) stop_->store(true);
  btn_Close->setEnabled(true);
  btn_Stop->setEnabled(false);
  btn_Ok->setEnabled(false);
}
