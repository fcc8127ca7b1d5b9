#include "admin/SysSetCheck.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "admin/Maintenance.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "inventory/INVCheckAsk.h"
#include "inventory/StocktakeUndo.h"

using namespace zandor::inventory;

namespace {
// The rows named in the confirmation; the list below shows them all.
constexpr int kRowsNamed = 20;

QString moveText(const StocktakeUndoMove& m) {
  return QStringLiteral("内部序号%1 仓库%2 部门%3：%4 → %5")
      .arg(m.bookId)
      .arg(m.libNo)
      .arg(m.store)
      .arg(m.now)
      .arg(m.now + m.delta);
}
}  // namespace

TF_SysSetCheck::TF_SysSetCheck(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_SysSetCheck"));
  setWindowTitle(QStringLiteral("盘点恢复"));
  auto* root = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("把单号范围内已结束的盘点单恢复为未结束，库存退回这次盘点结束时记帐的盈亏数；"
                                         "盘点结束以后的进货、销售、调拨照样保留。"),
                          this);
  note->setWordWrap(true);
  root->addWidget(note);
  auto* form = new QFormLayout;
  EdtFromNo = new QLineEdit(this);
  EdtToNo = new QLineEdit(this);
  EdtPass = new QLineEdit(this);
  EdtPass->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("起始盘点单号"), EdtFromNo);
  form->addRow(QStringLiteral("终止盘点单号"), EdtToNo);
  form->addRow(QStringLiteral("执行密码"), EdtPass);
  root->addLayout(form);
  btnCheck = new QPushButton(QStringLiteral("盘点恢复"), this);
  btnCheck->setAutoDefault(false);
  root->addWidget(btnCheck);
  Progress = new QProgressBar(this);
  Progress->setRange(0, 1);
  Progress->setValue(0);
  root->addWidget(Progress);
  Moves = new QStandardItemModel(0, 5, this);
  Moves->setHorizontalHeaderLabels({QStringLiteral("内部序号"), QStringLiteral("仓号"), QStringLiteral("部门"),
                                    QStringLiteral("现库存"), QStringLiteral("恢复后库存")});
  GridMoves = new QTableView(this);
  GridMoves->setModel(Moves);
  GridMoves->setEditTriggers(QAbstractItemView::NoEditTriggers);
  root->addWidget(GridMoves, 1);
  resize(560, 460);
  connect(btnCheck, &QPushButton::clicked, this, &TF_SysSetCheck::btnCheckClick);
}

TF_SysSetCheck::~TF_SysSetCheck() {
  closing_ = true;
  WaitForRun();
}

void TF_SysSetCheck::WaitForRun() {
  while (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void TF_SysSetCheck::done(int r) {
  if (running_) {
    ShowWarning(QStringLiteral("正在盘点恢复，请等操作完成后再关闭这个窗口!"));
    return;
  }
  TRootNewFrm::done(r);
}

void TF_SysSetCheck::btnCheckClick() {
  if (running_) return;
  if (AppState().OperatorID != QLatin1String("01")) {
    ShowWarning(QStringLiteral("只有管理员才能执行这个操作!"));
    return;
  }
  if (!zandor::admin::ExecPasswordOk(QString::fromLatin1(zandor::admin::kExecPassShort), EdtPass->text().trimmed())) {
    ShowWarning(QStringLiteral("执行密码不对,请重新输入!"));
    return;
  }
  const QString from = EdtFromNo->text().trimmed();
  const QString to = EdtToNo->text().trimmed().isEmpty() ? from : EdtToNo->text().trimmed();
  if (from.isEmpty()) {
    ShowWarning(QStringLiteral("请输入要恢复的盘点单单号范围！"));
    return;
  }
  const StocktakeUndoPlan plan = planStocktakeUndo(zandor::db::main(), from, to);
  Moves->removeRows(0, Moves->rowCount());
  if (!plan.error.isEmpty()) {
    ShowWarning(plan.error);
    return;
  }
  for (const StocktakeUndoMove& m : plan.moves)
    Moves->appendRow({new QStandardItem(QString::number(m.bookId)), new QStandardItem(QString::number(m.libNo)),
                      new QStandardItem(m.store), new QStandardItem(QString::number(m.now)),
                      new QStandardItem(QString::number(m.now + m.delta))});
  QStringList sheets, rows;
  for (const StocktakeUndoSheet& s : plan.sheets)
    sheets << QStringLiteral("%1（仓库%2，%3行）").arg(s.orderNo).arg(s.libNo).arg(s.lines);
  for (qsizetype i = 0; i < plan.moves.size() && i < kRowsNamed; ++i) rows << moveText(plan.moves.at(i));
  if (plan.moves.size() > kRowsNamed) rows << QStringLiteral("……（共%1行，见列表）").arg(plan.moves.size());
  QString text = QStringLiteral("将把以下%1张盘点单恢复为未结束：\n%2\n").arg(plan.sheets.size()).arg(sheets.join(QLatin1Char('\n')));
  text += plan.moves.isEmpty() ? QStringLiteral("没有库存需要移动。\n")
                               : QStringLiteral("并移动以下%1行库存：\n%2\n").arg(plan.moves.size()).arg(rows.join(QLatin1Char('\n')));
  if (plan.keptLater > 0)
    text += QStringLiteral("另有%1行库存在这次盘点以后又被盘点、合并或整理过，保持不变。\n").arg(plan.keptLater);
  text += QStringLiteral("是否继续？");
  if (!AskYesNo(text, QStringLiteral("盘点恢复"))) return;

  StocktakeUndo undo;
  undo.fromNo = from;
  undo.toNo = to;
  undo.operatorName = AppState().OperatorName;
  undo.confirmed = plan;
  running_ = true;
  btnCheck->setEnabled(false);
  Progress->setRange(0, 1);
  Progress->setValue(0);
  const qsizetype sheetCount = plan.sheets.size(), moveCount = plan.moves.size();
  runStocktakeStep(
      this, [undo](QSqlDatabase db, const StocktakeProgress& progress) { return undoStocktake(db, undo, progress); },
      [this](int done, int total) {
        Progress->setRange(0, total);
        Progress->setValue(done);
      },
      [this, sheetCount, moveCount](const StocktakeResult& r) {
        running_ = false;
        btnCheck->setEnabled(true);
        if (closing_) return;
        if (r.ok)
          ShowInfo(QStringLiteral("盘点恢复完成！%1张盘点单已恢复为未结束，%2行库存已恢复。").arg(sheetCount).arg(moveCount));
        else
          ShowWarning(r.message);
      });
}
