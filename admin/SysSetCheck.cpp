/*
 * Undoes finished stocktakes in two worker steps with a confirmation between them. A click checks
 * the operator, the password and the number range, then a worker reads a plan, which planRead
 * turns into the list, the totals and the question. Only a yes starts the second step, which
 * receives the range together with the confirmed plan. running_ spans both steps and the question,
 * so during that time the window refuses a second start and refuses to close. The destructor sets
 * closing_ and handles events until the step under way has reported back.
 */
#include "admin/SysSetCheck.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

#include "admin/Maintenance.h"
#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "inventory/INVCheckAsk.h"

using namespace zandor::inventory;

namespace {
// The rows named in the confirmation, of each kind; the list shows them all.
constexpr int kRowsNamed = 20;
// Rows the list takes in at a time as it is scrolled.
constexpr int kListPage = 500;

QString rowText(const StocktakeUndoRow& r) {
  // A row with keptBy set stays as it is, so its present stock is shown with that text in
  // brackets. Otherwise delta is signed and added to now: now 10 and delta -3 reads as 10 → 7.
  if (!r.keptBy.isEmpty())
    return QStringLiteral("内部序号%1 仓库%2 部门%3：%4（%5）").arg(r.bookId).arg(r.libNo).arg(r.store).arg(r.now).arg(r.keptBy);
  return QStringLiteral("内部序号%1 仓库%2 部门%3：%4 → %5")
      .arg(r.bookId)
      .arg(r.libNo)
      .arg(r.store)
      .arg(r.now)
      .arg(r.now + r.delta);
}

// The plan's rows, kept ones first, shown a page at a time: a full end of
// a large catalogue moves a million rows, which are kept compactly in the
// plan and turned into cells only as they are looked at.
class UndoRowsModel : public QAbstractTableModel {
 public:
  explicit UndoRowsModel(QObject* parent) : QAbstractTableModel(parent) {}
  // The count starts again at zero inside the reset, and the first page is fetched after it
  // because rows must not be inserted while a reset is open. A null pointer empties the list,
  // since canFetchMore then answers false.
  void setRows(std::shared_ptr<const std::vector<StocktakeUndoRow>> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    shown_ = 0;
    endResetModel();
    if (canFetchMore({})) fetchMore({});
  }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 6; }
  bool canFetchMore(const QModelIndex& parent) const override {
    return !parent.isValid() && rows_ && static_cast<size_t>(shown_) < rows_->size();
  }
  // The view calls this as it nears the end of the rows it has. With 1200 rows shown_ goes 500,
  // 1000, 1200: the last call adds only the 200 left, and canFetchMore then turns false. The
  // insert range includes its last row, hence the - 1.
  void fetchMore(const QModelIndex& parent) override {
    if (!canFetchMore(parent)) return;
    const int more = static_cast<int>(std::min<size_t>(kListPage, rows_->size() - static_cast<size_t>(shown_)));
    beginInsertRows({}, shown_, shown_ + more - 1);
    shown_ += more;
    endInsertRows();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shown_) return {};
    const StocktakeUndoRow& r = rows_->at(static_cast<size_t>(index.row()));
    switch (index.column()) {
      case 0: return r.bookId;
      case 1: return r.libNo;
      case 2: return r.store;
      case 3: return r.now;
      // A kept row repeats its present stock as the stock after the undo, whatever delta holds.
      case 4: return r.keptBy.isEmpty() ? r.now + r.delta : r.now;
      default: return r.keptBy.isEmpty() ? QString() : QStringLiteral("保持不变：") + r.keptBy;
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    static const QStringList names{QStringLiteral("内部序号"), QStringLiteral("仓号"), QStringLiteral("部门"),
                                   QStringLiteral("现库存"), QStringLiteral("恢复后库存"), QStringLiteral("说明")};
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < names.size()) return names.at(section);
    return QAbstractTableModel::headerData(section, o, role);
  }

 private:
  std::shared_ptr<const std::vector<StocktakeUndoRow>> rows_;
  int shown_ = 0;
};
}  // namespace

TF_SysSetCheck::TF_SysSetCheck(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_SysSetCheck"));
  setWindowTitle(QStringLiteral("盘点恢复"));
  auto* root = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("把单号范围内已结束的盘点单恢复为未结束，库存退回这些盘点单记帐的数量；"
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
  Totals = new QLabel(this);
  Totals->setWordWrap(true);
  root->addWidget(Totals);
  Moves = new UndoRowsModel(this);
  GridMoves = new QTableView(this);
  GridMoves->setModel(Moves);
  GridMoves->setEditTriggers(QAbstractItemView::NoEditTriggers);
  root->addWidget(GridMoves, 1);
  resize(620, 480);
  connect(btnCheck, &QPushButton::clicked, this, &TF_SysSetCheck::btnCheckClick);
}

// closing_ is set before the wait, so a plan that arrives meanwhile ends the run instead of asking
// its question, and a finished undo shows no message. The wait itself is needed because the
// callbacks use this window and its widgets.
TF_SysSetCheck::~TF_SysSetCheck() {
  closing_ = true;
  WaitForRun();
}

void TF_SysSetCheck::WaitForRun() {
  while (running_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Refuses to close while a step runs or the question is open, because the callbacks still write to
// this window's widgets.
void TF_SysSetCheck::done(int r) {
  if (running_) {
    ShowWarning(QStringLiteral("正在盘点恢复，请等操作完成后再关闭这个窗口!"));
    return;
  }
  TRootNewFrm::done(r);
}

void TF_SysSetCheck::finished() {
  running_ = false;
  btnCheck->setEnabled(true);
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
  // A blank end number means just the one sheet in the first box. A blank first box is refused
  // below even when the end is filled in.
  const QString to = EdtToNo->text().trimmed().isEmpty() ? from : EdtToNo->text().trimmed();
  if (from.isEmpty()) {
    ShowWarning(QStringLiteral("请输入要恢复的盘点单单号范围！"));
    return;
  }
  static_cast<UndoRowsModel*>(Moves)->setRows({});
  Totals->clear();
  running_ = true;
  btnCheck->setEnabled(false);
  Progress->setRange(0, 0);  // busy until the plan says how much it reads
  // The plan is read on a worker with a connection of its own: at a large
  // shop's size it lists a million rows.
  auto plan = std::make_shared<StocktakeUndoPlan>();
  // The plan sits behind a shared pointer because the worker fills it and the last callback moves
  // it out. The step itself returns success even for a failed plan, whose message travels in
  // plan.error and is tested by planRead.
  runStocktakeStep(
      this,
      [plan, from, to](QSqlDatabase db, const StocktakeProgress& progress) {
        *plan = planStocktakeUndo(db, from, to, true, progress);
        return StocktakeResult{true, {}};
      },
      [this](int done, int total) {
        Progress->setRange(0, total);
        Progress->setValue(done);
      },
      [this, plan, from, to](const StocktakeResult&) {
        // running_ must be cleared on this path too, or the destructor's wait would not end.
        if (closing_) {
          running_ = false;
          return;
        }
        planRead(std::move(*plan), from, to);
      });
}

void TF_SysSetCheck::planRead(StocktakeUndoPlan plan, const QString& from, const QString& to) {
  if (!plan.error.isEmpty()) {
    finished();
    ShowWarning(plan.error);
    return;
  }
  // The rows are moved out of the plan and shared with the list, so a million of them are not
  // copied. From here on plan.rows must not be read; use rows.
  auto rows = std::make_shared<std::vector<StocktakeUndoRow>>(std::move(plan.rows));
  static_cast<UndoRowsModel*>(Moves)->setRows(rows);
  QStringList sheets;
  for (const StocktakeUndoSheet& s : plan.sheets)
    sheets << QStringLiteral("%1（仓库%2，%3行）").arg(s.orderNo).arg(s.libNo).arg(s.lines);
  Totals->setText(QStringLiteral("%1张盘点单，移动%2行库存（增加%3册，减少%4册），%5行保持不变。")
                      .arg(plan.sheets.size())
                      .arg(plan.moved)
                      .arg(plan.added)
                      .arg(plan.taken)
                      .arg(plan.kept));
  // the kept rows come first in the plan, the moves after them
  QStringList moved, kept;
  // Each list names at most 20 rows. Stopping at the twentieth move is right only because no kept
  // row follows a move: with 25 kept rows and 100 moves the loop reads 45 rows and names 20 of
  // each.
  for (const StocktakeUndoRow& r : *rows) {
    QStringList& list = r.keptBy.isEmpty() ? moved : kept;
    if (list.size() < kRowsNamed) list << rowText(r);
    if (moved.size() >= kRowsNamed) break;
  }
  if (plan.moved > kRowsNamed) moved << QStringLiteral("……（共%1行，见列表）").arg(plan.moved);
  if (plan.kept > kRowsNamed) kept << QStringLiteral("……（共%1行，见列表）").arg(plan.kept);
  QString text = QStringLiteral("将把以下%1张盘点单恢复为未结束：\n%2\n").arg(plan.sheets.size()).arg(sheets.join(QLatin1Char('\n')));
  text += plan.moved == 0 ? QStringLiteral("没有库存需要移动。\n")
                          : QStringLiteral("并移动以下%1行库存：\n%2\n").arg(plan.moved).arg(moved.join(QLatin1Char('\n')));
  if (plan.kept > 0)
    text += QStringLiteral("以下%1行库存在这次盘点以后又被重新设置过，保持现在的库存不变：\n%2\n")
                .arg(plan.kept)
                .arg(kept.join(QLatin1Char('\n')));
  text += QStringLiteral("是否继续？");
  if (!AskYesNo(text, QStringLiteral("盘点恢复"))) {
    finished();
    return;
  }

  StocktakeUndo undo;
  undo.fromNo = from;
  undo.toNo = to;
  undo.operatorName = AppState().OperatorName;
  undo.confirmed = std::move(plan);  // its rows are in the list; it is compared by its digest
  Progress->setRange(0, 1);
  Progress->setValue(0);
  const qsizetype sheetCount = undo.confirmed->sheets.size();
  const long long moveCount = undo.confirmed->moved;
  runStocktakeStep(
      this, [undo](QSqlDatabase db, const StocktakeProgress& progress) { return undoStocktake(db, undo, progress); },
      [this](int done, int total) {
        Progress->setRange(0, total);
        Progress->setValue(done);
      },
      [this, sheetCount, moveCount](const StocktakeResult& r) {
        // This comes before the closing_ test because the destructor waits for it, and before the
        // message so that the window is free again while the message is open.
        finished();
        if (closing_) return;
        if (r.ok)
          ShowInfo(QStringLiteral("盘点恢复完成！%1张盘点单已恢复为未结束，%2行库存已恢复。").arg(sheetCount).arg(moveCount));
        else
          ShowWarning(r.message);
      });
}
