/*
 * Lets the user begin a stocktake, open the count sheet and end the stocktake, offering just the
 * buttons that fit the mode stored in the database. Beginning and ending run on a worker thread
 * with its own connection, while progress and result come back to the window as queued calls. The
 * flag running_ spans such a run: it blocks a second one and keeps the window from closing. When
 * the run is over, ShowMode reads the mode again and sets the buttons. Ending first asks, through
 * a dialog of its own, whether the count was partial or full.
 */
#include "inventory/INVCheckAsk.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSqlError>
#include <QUuid>
#include <QtConcurrent>
#include <QVBoxLayout>

#include "documents/MDL_BillFrm.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/LookupCombo.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "inventory/StocktakeRules.h"

using namespace zandor::inventory;

TFINVEndCheck::TFINVEndCheck(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FINVEndCheck"));
  setWindowTitle(QStringLiteral("盘点结束"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(new QLabel(QStringLiteral("* 建议：请在“确定”盘点结束前，进行数据备份。"), this));
  rbPartial = new QRadioButton(QStringLiteral("部分盘点"), this);
  rbFull = new QRadioButton(QStringLiteral("警告：全部盘点,库存将会进行清零操作,不熟悉"), this);
  // The partial count is preselected, because the full one sets the stock of every book not
  // counted to zero.
  rbPartial->setChecked(true);
  root->addWidget(rbPartial);
  auto* partialText = new QLabel(
      QStringLiteral("如果选中此项，则盘点结束时只更新所盘点过商品的库存，其它商品库存不变,一般选择此项。"), this);
  partialText->setWordWrap(true);
  root->addWidget(partialText);
  root->addWidget(rbFull);
  auto* fullText = new QLabel(QStringLiteral("警告！如果选中此项，盘点结束时，库存则以本次盘点数为准，所有漏盘商品的库存清零。"
                                             "选中此项要认真确认！如有疑问，请在确定前咨询本公司。"),
                              this);
  fullText->setWordWrap(true);
  root->addWidget(fullText);
  root->addWidget(new QLabel(QStringLiteral("请不要随意选择此项，否则数据将很难恢复。"), this));
  root->addWidget(new QLabel(QStringLiteral("请选择全部盘点的仓库，不选为所有仓库："), this));
  cbxLibNo = new QComboBox(this);
  BindLookup(cbxLibNo, DM().qryLib(), QStringLiteral("lib_no"), true);
  cbxLibNo->setCurrentIndex(0);
  root->addWidget(cbxLibNo);
  auto* buttons = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("确定&Y"), this);
  btnCancel = new QPushButton(QStringLiteral("取消&N"), this);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, &TFINVEndCheck::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Empty or non-numeric text gives no value, which stands for all warehouses.
std::optional<int> TFINVEndCheck::ChosenLibNo() const {
  bool ok = false;
  const int lib = cbxLibNo->currentText().trimmed().toInt(&ok);
  return ok ? std::optional<int>(lib) : std::nullopt;
}

// The choice is returned as the dialog's result code. A full count needs a second confirmation;
// answering no leaves the dialog open, so the user can still switch to partial or cancel.
void TFINVEndCheck::btnOkClick() {
  if (rbPartial->isChecked()) {
    done(kPartial);
    return;
  }
  if (AskYesNo(QStringLiteral("警告：你选择的是全部盘点，其它没有输入盘点单的图书库存将变为0！请确认做好了数据备份！"
                              "没做数据备份库存清0后果自负！是否继续？"),
               QStringLiteral("盘点结束")))
    done(kFull);
}

TFINVCheckAsk::TFINVCheckAsk(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("FINVCheckAsk"));
  setWindowTitle(QStringLiteral("盘点对话框"));
  auto* root = new QVBoxLayout(this);
  auto* note = new QLabel(
      QStringLiteral("*开始盘点后请不要开盘点仓所有进货，销售，调拨，租借单！否则会影响盘点的库存！"), this);
  note->setWordWrap(true);
  root->addWidget(note);
  // the begin copies the quantities of this department's rows of the chosen
  // warehouse only: the tills of the others go on meanwhile
  root->addWidget(new QLabel(QStringLiteral("请选择盘点的仓库，不选为所有仓库："), this));
  cbxLibNo = new QComboBox(this);
  BindLookup(cbxLibNo, DM().qryLib(), QStringLiteral("lib_no"), true);
  cbxLibNo->setCurrentIndex(0);
  root->addWidget(cbxLibNo);
  lblRunning = new QLabel(this);
  root->addWidget(lblRunning);
  auto* buttons = new QHBoxLayout;
  btnBeginCheck = new QPushButton(QStringLiteral("开始盘点"), this);
  btnCheck = new QPushButton(QStringLiteral("盘点单"), this);
  btnEndCheck = new QPushButton(QStringLiteral("结束盘点"), this);
  for (QPushButton* b : {btnBeginCheck, btnCheck, btnEndCheck}) buttons->addWidget(b);
  root->addLayout(buttons);
  Progress = new QProgressBar(this);
  // A range of 0 to 1 at value 0 shows an empty bar; a range of 0 to 0 would make Qt show a moving
  // busy indicator instead.
  Progress->setRange(0, 1);
  Progress->setValue(0);
  root->addWidget(Progress);
  connect(btnBeginCheck, &QPushButton::clicked, this, &TFINVCheckAsk::btnBeginCheckClick);
  connect(btnEndCheck, &QPushButton::clicked, this, &TFINVCheckAsk::btnEndCheckClick);
  connect(btnCheck, &QPushButton::clicked, this, &TFINVCheckAsk::btnCheckClick);
  ShowMode();
}

TFINVCheckAsk::~TFINVCheckAsk() {
  // a begin or end under way finishes (each is all or nothing per
  // transaction); the window says nothing more while it goes
  closing_ = true;
  // closing_ has to be set before this wait, because the result is delivered during it and its
  // handler would otherwise update the window and open messages.
  WaitForRun();
}

// running_ is cleared by a call queued to this same thread, so the loop must keep processing
// events; simply blocking here would wait forever.
void TFINVCheckAsk::WaitForRun() {
  while (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Accepting, rejecting and the close button all arrive here in Qt, so this one check keeps the
// window open during a run.
void TFINVCheckAsk::done(int r) {
  if (running_) {
    ShowWarning(QStringLiteral("正在开始或结束盘点，请等操作完成后再关闭这个窗口!"));
    return;
  }
  TRootNewFrm::done(r);
}

// Idle allows only the begin and the choice of warehouse, Running allows the count sheet and the
// end, and Ending allows nothing but the end. The mode is read from the database each time, so a
// stocktake begun earlier is recognised when the window opens.
void TFINVCheckAsk::ShowMode() {
  const StocktakeMode m = stocktakeMode(zandor::db::main());
  const bool ending = m == StocktakeMode::Ending;
  btnBeginCheck->setEnabled(m != StocktakeMode::Running && !ending);
  cbxLibNo->setEnabled(m != StocktakeMode::Running && !ending);
  // a stocktake under way shows the warehouse its begin copied; an end
  // stopped between its batches is finished by 结束盘点
  lblRunning->setVisible(m == StocktakeMode::Running || ending);
  if (ending) lblRunning->setText(QStringLiteral("上次结束盘点还没有完成，请点击'结束盘点'把它做完。"));
  if (m == StocktakeMode::Running) {
    const std::optional<StocktakeScope> scope = begunScope(zandor::db::main());
    // A warehouse that is not in the list falls back to the first entry, but the text below still
    // names its number.
    const int at = scope && scope->libNo ? cbxLibNo->findText(QString::number(*scope->libNo)) : 0;
    cbxLibNo->setCurrentIndex(at < 0 ? 0 : at);
    QString text = QStringLiteral("正在盘点：所有仓库");
    if (!scope) {
      text = QStringLiteral("正在盘点，盘点的仓库无法读取，请检查网络!");
    } else if (scope->libNo) {
      // The name is only an addition: if the query fails or finds no row, the number is shown
      // alone and trimmed() removes the gap left behind it.
      TbtAdoQuery q;
      const QString name = q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where lib_no = ?"), {*scope->libNo}) &&
                                   !q.eof()
                               ? q.str(QStringLiteral("lib_name")).trimmed()
                               : QString();
      text = QStringLiteral("正在盘点的仓库：%1 %2").arg(*scope->libNo).arg(name).trimmed();
    }
    lblRunning->setText(text);
  }
  btnEndCheck->setEnabled(m != StocktakeMode::Idle);
  btnCheck->setEnabled(m != StocktakeMode::Idle && !ending);
}

// Runs one step on a pool thread and returns at once. The step gets a fresh clone of the main
// connection, since Qt allows a connection to be used only in the thread that created it; the UUID
// keeps its name unique. Progress and result are posted to the application object and so run on
// its thread, where the QPointer shows whether the owner still exists. A connection that fails to
// open is reported through the same result, with the driver's text.
void runStocktakeStep(QObject* owner,
                      const std::function<StocktakeResult(QSqlDatabase, const StocktakeProgress&)>& step,
                      const StocktakeProgress& progress, const std::function<void(const StocktakeResult&)>& after) {
  const QString conn = QStringLiteral("zandor_stocktake_") + QUuid::createUuid().toString(QUuid::Id128);
  const QString mainName = zandor::db::main().connectionName();
  QPointer<QObject> self(owner);
  // The worker has a connection of its own; what it tells the window goes
  // through queued calls that a closed window never receives.
  (void)QtConcurrent::run([=] {
    StocktakeResult r;
    {
      QSqlDatabase db = QSqlDatabase::cloneDatabase(mainName, conn);
      if (!db.open()) {
        r = {false, db.lastError().text()};
      } else {
        r = step(db, [self, progress](int done, int total) {
          QMetaObject::invokeMethod(
              qApp,
              [=] {
                if (self && progress) progress(done, total);
              },
              Qt::QueuedConnection);
        });
      }
      zandor::dropKeptStatements(db);
      db.close();
    }
    // The inner block must have ended before this call, because db is a handle to the connection
    // and Qt requires such handles to be gone when it is removed.
    QSqlDatabase::removeDatabase(conn);
    // Posted after the progress calls and to the same receiver, so the result arrives behind the
    // last of them.
    QMetaObject::invokeMethod(
        qApp,
        [self, r, after] {
          if (self) after(r);
        },
        Qt::QueuedConnection);
  });
}

void TFINVCheckAsk::run(const std::function<StocktakeResult(QSqlDatabase, const std::function<void(int, int)>&)>& step,
                        const std::function<void(const StocktakeResult&)>& after) {
  // Nothing here enables the controls again; that is left to the callback, so each one passed in
  // has to call ShowMode, also after a failure.
  running_ = true;
  for (QWidget* w : std::initializer_list<QWidget*>{btnBeginCheck, btnCheck, btnEndCheck, cbxLibNo}) w->setEnabled(false);
  Progress->setRange(0, 1);
  Progress->setValue(0);
  runStocktakeStep(
      this, step,
      [this](int done, int total) {
        Progress->setRange(0, total);
        Progress->setValue(done);
      },
      [this, after](const StocktakeResult& r) {
        // Cleared before the callback runs, since that may close the window through accept(),
        // which done() refuses as long as running_ is set.
        running_ = false;
        if (!closing_) after(r);
      });
}

void TFINVCheckAsk::btnBeginCheckClick() {
  if (running_) return;
  StocktakeBegin begin;
  begin.shop = AppState().StoreNo;
  bool ok = false;
  const int lib = cbxLibNo->currentText().trimmed().toInt(&ok);
  // Without a number in the box libNo stays unset, which means all warehouses.
  if (ok) begin.libNo = lib;
  begin.operatorName = AppState().OperatorName;
  // The settings are captured by value because this function returns while the worker is still
  // using them.
  run([begin](QSqlDatabase db, const StocktakeProgress& progress) { return beginStocktake(db, begin, progress); },
      [this](const StocktakeResult& r) {
        ShowMode();
        if (!r.ok) ShowWarning(r.message);
      });
}

void TFINVCheckAsk::btnEndCheckClick() {
  if (running_) return;
  // counts still being typed would be left out of the booking
  if (auto* sheet = qobject_cast<TMDL_BillFrm*>(zandor::FindForm(QStringLiteral("TF_check")));
      sheet && sheet->Document()->isEditing()) {
    ShowWarning(QStringLiteral("盘点单还没有保存，请先保存或取消盘点单，再结束盘点！"));
    return;
  }
  TFINVEndCheck ask(this);
  const int answer = ask.exec();
  // Cancelling or closing the dialog gives some other code and starts nothing.
  if (answer != TFINVEndCheck::kPartial && answer != TFINVEndCheck::kFull) return;
  StocktakeEnd end;
  end.full = answer == TFINVEndCheck::kFull;
  // The warehouse box belongs to the full count alone, so for a partial one its content is
  // ignored. It is read while the dialog object still exists.
  if (end.full) end.libNo = ask.ChosenLibNo();
  end.shop = AppState().StoreNo;
  end.operatorName = AppState().OperatorName;
  run([end](QSqlDatabase db, const StocktakeProgress& progress) { return endStocktake(db, end, progress); },
      [this, full = end.full](const StocktakeResult& r) { endFinished(full, r); });
}

// The buttons are refreshed first, on failure too, because an end that stopped between batches
// leaves the Ending mode and must be offered again.
void TFINVCheckAsk::endFinished(bool full, const StocktakeResult& r) {
  ShowMode();
  if (!r.ok) {
    ShowWarning(r.message);
    return;
  }
  // a full end goes on to its question about the missed books, which says
  // that the count is over
  if (!full) ShowInfo(QStringLiteral("部分盘点已结束，盘点单的数量已记入库存。"));
  if (full &&
      AskYesNo(QStringLiteral("是否打印漏盘报表?建议您马上打印！漏盘报表必须在下一次点击'开始盘点'前打印或输出，否则到时看不到！"),
               QStringLiteral("确认")) &&
      zandor::isFormRegistered(QStringLiteral("TFAnalyINVLeak"))) {
    // the missed books: stock rows the count left at 0 against their
    // quantity at the begin
    accept();
    zandor::ShowOrCreateForm(QStringLiteral("TFAnalyINVLeak"), parentWidget());
  }
}

// This window is closed first, so the sheet is given its parent rather than this dialog. The
// button is disabled during a run, so done() does not refuse the accept().
void TFINVCheckAsk::btnCheckClick() {
  accept();
  zandor::ShowOrCreateForm(QStringLiteral("TF_check"), parentWidget());
}
