/*
 * Runs the window over named lists of book lines kept in the database. The text of DBCbxClipName,
 * read through CurrentName, says which list is current; cbxClipName only picks a name and passes
 * it there. Lines come in and go out through slots invoked by name on the window that
 * BookClipCaller leads to, so that window must still be open. Deletes and copies run first and
 * ReloadLines then reads the grid again, while acFindExecute puts search results into the same
 * grid until the next reload.
 */
#include "reports/PubBookClipFrm.h"
#include "reports/HeaderSort.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Settings.h"
#include "reports/BookClip.h"
#include "reports/ReportOutput.h"

using namespace zandor::reports;

namespace zandor::reports {
// The key is upper-cased because the table lookups are case-sensitive. The bill table is asked
// first; a key in neither table gives an empty class name and false in *isBill, which the callers
// treat as no window. For example "pur_load" gives TPUR_LoadingFrm and true, "FANALYZX" gives
// TFAnalyZXBook and false.
QString clipCallerClass(const QString& key, bool* isBill) {
  static const QHash<QString, QString> bills = {
      {"SAL_ORDER", "TSAL_OrderFrm"},   {"SAL_SELL", "TSAL_SellFrm"},       {"SAL_REJECT", "TSAL_RejectFrm"},
      {"SAL_HIRE", "TSAL_HireFrm"},     {"SAL_HIRERE", "TSAL_HireReFrm"},   {"PUR_LOAD", "TPUR_LoadingFrm"},
      {"PUR_ORDER", "TPUR_OrderFrm"},   {"PUR_REJECT", "TPUR_RejectFrm"},   {"INV_CHECK", "TF_check"},
      {"INV_BILLIN", "TINV_BillInFrm"}, {"INV_BILLOUT", "TINV_BillOutFrm"}, {"INV_EXCH", "TINV_EXCHFrm"}};
  static const QHash<QString, QString> others = {
      {"FANALYBOOK", "TFAnalyBook"},       {"FANALYORDER", "TFAnalyOrder"},     {"FANALYEXCH", "TFAnalyExch"},
      {"FANALYZX", "TFAnalyZXBook"},       {"FANALYINVLEAK", "TFAnalyINVLeak"}, {"FANALYINVCHECK", "TFAnalyINVCheck"},
      {"INVLIBUP", "TINV_LibListFrm"},     {"SELLNUMBER", "TFanalySellnumber"}};
  const QString k = key.toUpper();
  if (isBill) *isBill = bills.contains(k);
  return bills.contains(k) ? bills.value(k) : others.value(k);
}
}  // namespace zandor::reports

TF_pubBookClipFrm::TF_pubBookClipFrm(QWidget* parent) : TRootNewFrm(parent) {
  setObjectName(QStringLiteral("F_pubBookClipFrm"));
  setWindowTitle(QStringLiteral("粘贴板(按ctrl键多选)"));
  // Modeless and on top, so a bill can be edited while the lists stay in view. Closing destroys
  // the window, so a pointer to it must not be kept past a close.
  setModal(false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setAttribute(Qt::WA_DeleteOnClose, true);
  auto* root = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  root->addLayout(g);
  DBCbxClipName = new QComboBox(this);
  DBCbxClipName->setObjectName(QStringLiteral("DBCbxClipName"));
  DBCbxClipName->setEditable(true);
  // Disabled so that the current name is not typed over by accident; btnNewClipClick opens it and
  // btnSaveItemClick locks it again. Setting the text from code works while it is disabled.
  DBCbxClipName->setEnabled(false);
  cbxClipName = new QComboBox(this);
  cbxClipName->setObjectName(QStringLiteral("cbxClipName"));
  edtISBN = new QLineEdit(this);
  edtBookName = new QLineEdit(this);
  EdtPrice = new QLineEdit(this);
  EdtClipName = new QLineEdit(this);
  cbxMultiSel = new QCheckBox(QStringLiteral("多选"), this);
  g->addWidget(new QLabel(QStringLiteral("当前书目夹"), this), 0, 0);
  g->addWidget(DBCbxClipName, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("书目夹名称"), this), 0, 2);
  g->addWidget(cbxClipName, 0, 3);
  g->addWidget(new QLabel(QStringLiteral("条码"), this), 1, 0);
  g->addWidget(edtISBN, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("商品名称"), this), 1, 2);
  g->addWidget(edtBookName, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("定价"), this), 2, 0);
  g->addWidget(EdtPrice, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("粘贴板名"), this), 2, 2);
  g->addWidget(EdtClipName, 2, 3);
  g->addWidget(new QLabel(QStringLiteral("增加到明细时"), this), 3, 0);
  g->addWidget(cbxMultiSel, 3, 1);
  for (QLineEdit* e : {edtISBN, edtBookName})
    connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      // textEdited fires for typing only, not for setText, so this does not call itself. The text
      // is set only when it differs, because setText moves the cursor to the end.
      if (t != t.toUpper()) e->setText(t.toUpper());
    });

  DBGridEh1 = new ReportGrid(this);
  DBGridEh1->model()->setColumns({{"SEQ_NO", "序号", Fmt::Int},
                                  {"NUMBER", "数量", Fmt::Int, Footer::Sum},
                                  {"BOOK_NAME", "商品名称", Fmt::Text, Footer::Count},
                                  {"PUBLISH", "版别"},
                                  {"PRICE", "定价", Fmt::Price},
                                  {"DISCOUNT", "折扣", Fmt::Discount},
                                  {"ISBN", "条码"},
                                  {"ITEM_NAME", "粘贴板名称"},
                                  {"BOOK_ID", "内部序号", Fmt::Int},
                                  {"SELF_ADDID", "自增序号", Fmt::Int}});
  // The order comes from the statement, not from the view, so the view's own sorting stays off.
  DBGridEh1->view()->setSortingEnabled(false);
  // a click on a column head lists the same rows again in its order
  sort_ = new HeaderSort(DBGridEh1, [this](const ReportStatement& st) {
    // When the sorted statement fails, the rows already shown stay in the grid.
    ReportResult r = runReportStatement(zandor::db::main(), st);
    if (r.ok) DBGridEh1->model()->setResult(std::move(r));
  });
  root->addWidget(DBGridEh1, 1);
  root->addWidget(new QLabel(QStringLiteral("说明:如果书目夹不能到单据明细，点下当前单据的粘贴版即可。"), this));

  auto* b1 = new QHBoxLayout;
  auto* b2 = new QHBoxLayout;
  root->addLayout(b1);
  root->addLayout(b2);
  auto button = [this](QHBoxLayout* lay, const QString& text) {
    auto* b = new QPushButton(text, this);
    // In a dialog, Enter in a search field would otherwise press one of these buttons.
    b->setAutoDefault(false);
    lay->addWidget(b);
    return b;
  };
  BtnCopy = button(b1, QStringLiteral("单据明细-->粘贴板"));
  btnCopy1 = button(b1, QStringLiteral("粘贴板-->单据明细"));
  btnDelete = button(b1, QStringLiteral("删除选中的记录"));
  btnDelAll = button(b1, QStringLiteral("删除当前夹所有记录"));
  btnFind = button(b1, QStringLiteral("查询"));
  btnFind->setToolTip(QStringLiteral("默认出来所有夹"));
  btnExcel = button(b1, QStringLiteral("输出"));
  btnClose = button(b1, QStringLiteral("关闭"));
  btnNewClip = button(b2, QStringLiteral("新增书目夹"));
  btnSaveItem = button(b2, QStringLiteral("保存书夹(可写入记录了)"));
  btnShowClipAll = button(b2, QStringLiteral("显示所有书目夹名称"));
  btndelClipName = button(b2, QStringLiteral("删除书目夹名称"));
  btndelClipName->setToolTip(QStringLiteral("删除当前单个书目夹名称"));
  // A button with a menu opens it when pressed, so BtnCopy has no clicked connection below; its
  // two actions do the copying.
  auto* copyMenu = new QMenu(BtnCopy);
  copyMenu->addAction(QStringLiteral("当前单笔记录"), this, [this] { acCopySingleExecute(); });
  copyMenu->addAction(QStringLiteral("所有记录"), this, [this] { acCopyExecute(); });
  BtnCopy->setMenu(copyMenu);

  connect(btnCopy1, &QPushButton::clicked, this, [this] { btnCopy1Click(); });
  // The row number is dropped because btnCopy1Click works out the rows itself from the selection
  // or the current row.
  connect(DBGridEh1, &ReportGrid::rowDoubleClicked, this, [this](int) { btnCopy1Click(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { acDeleteExecute(); });
  connect(btnDelAll, &QPushButton::clicked, this, [this] { btnDelAllClick(); });
  connect(btnFind, &QPushButton::clicked, this, [this] { acFindExecute(); });
  connect(btnExcel, &QPushButton::clicked, this, [this] { acExcelExecute(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnNewClip, &QPushButton::clicked, this, [this] { btnNewClipClick(); });
  connect(btnSaveItem, &QPushButton::clicked, this, [this] { btnSaveItemClick(); });
  connect(btnShowClipAll, &QPushButton::clicked, this, [this] { btnShowClipAllClick(); });
  connect(btndelClipName, &QPushButton::clicked, this, [this] { btndelClipNameClick(); });
  // textActivated reports the user's choice only, so refilling the box in btnShowClipAllClick does
  // not switch the current list.
  connect(cbxClipName, &QComboBox::textActivated, this, [this](const QString& n) { cbxClipNameChange(n); });
  connect(cbxMultiSel, &QCheckBox::toggled, this, [this](bool on) {
    DBGridEh1->view()->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  });
  // toggled does not fire for the initial unchecked state, so the matching mode is set by hand.
  DBGridEh1->view()->setSelectionMode(QAbstractItemView::SingleSelection);
}

// Picks the starting list once per window; shown_ keeps a later show from replacing the list the
// user has chosen since. The saved setting wins, then DefaultClipName, then "A": a setting of
// blanks only is trimmed to empty and falls through to the next.
void TF_pubBookClipFrm::FormShow() {
  if (shown_) return;
  shown_ = true;
  QString name = zandor::settings::settingText(zandor::settings::ClipName).trimmed();
  if (name.isEmpty()) name = AppState().DefaultClipName.isEmpty() ? QStringLiteral("A") : AppState().DefaultClipName;
  btnShowClipAllClick();
  DBCbxClipName->setCurrentText(name);
  ensureClipName(name);
  ReloadLines();
}

// Saves the name that FormShow reads when the window is next created. An empty name, as after
// 新增书目夹 without typing, leaves the earlier setting in place.
void TF_pubBookClipFrm::closeEvent(QCloseEvent* e) {
  if (!CurrentName().isEmpty()) zandor::settings::setSettingText(zandor::settings::ClipName, CurrentName());
  TRootNewFrm::closeEvent(e);
}

bool TF_pubBookClipFrm::ReloadLines() {
  ReportResult r =
      runReportStatement(zandor::db::main(), sort_->apply(clipLinesStatement(CurrentName()), QStringLiteral("self_addid")));
  if (!r.ok) {
    ShowMsgBox(QStringLiteral("系统数据出错:") + zandor::db::redactSql(clipLinesStatement(CurrentName()).sql),
               zandor::appTitle(), 1);
    // Cleared so that the lines of the previous list are not left standing under the new name.
    DBGridEh1->model()->clearResult();
    return false;
  }
  DBGridEh1->model()->setResult(std::move(r));
  return true;
}

// Shared path of the two copy actions. It gives false when no list is named, the caller key is
// unknown, its window is not open or that window lacks the slot. True means that the slot was
// invoked and the grid reloaded, not that lines were added, since the slot's own result is not
// read.
bool TF_pubBookClipFrm::copyFromCaller(const char* method) {
  const QString name = CurrentName();
  if (name.isEmpty()) return false;
  // The slot is invoked without arguments, so the name of the target list has to be in AppState
  // before the call.
  AppState().DefaultClipName = name;
  const QString cls = clipCallerClass(AppState().BookClipCaller);
  QWidget* w = cls.isEmpty() ? nullptr : zandor::FindForm(cls);
  if (!w) return false;
  // Within one thread the slot runs to its end before this returns, so the reload below comes
  // after its work.
  if (!QMetaObject::invokeMethod(w, method)) return false;
  ensureClipName(name);
  btnShowClipAllClick();
  DBCbxClipName->setCurrentText(name);
  return ReloadLines();
}

// These strings are slot names looked up at run time; a slot renamed in a caller window makes the
// copy return false instead of failing to compile.
bool TF_pubBookClipFrm::acCopyExecute() { return copyFromCaller("acCopyToClipExecute"); }
bool TF_pubBookClipFrm::acCopySingleExecute() { return copyFromCaller("acCopyToClipSingleExecute"); }

// Returns how many lines the bill took, and stops at the first one refused: with three rows
// selected and the second refused, the result is 1 and the third is not offered. A caller that is
// no bill gives 0.
int TF_pubBookClipFrm::btnCopy1Click() {
  // A reference into the model, so nothing in the loop may give this grid a new result.
  const ReportResult& r = DBGridEh1->model()->result();
  if (r.rows.isEmpty()) return 0;
  bool isBill = false;
  const QString cls = clipCallerClass(AppState().BookClipCaller, &isBill);
  QWidget* w = isBill ? zandor::FindForm(cls) : nullptr;
  if (!w) return 0;
  QVector<int> rows;
  if (cbxMultiSel->isChecked()) rows = DBGridEh1->selectedRows();
  // Covers both single selection and 多选 with nothing selected.
  if (rows.isEmpty() && DBGridEh1->currentRow() >= 0) rows << DBGridEh1->currentRow();
  int pasted = 0;
  for (int row : rows) {
    // The slot is matched by its argument types and their order, so this list and the slot's
    // signature in the bill windows must change together. Without a match the invocation fails and
    // the loop ends.
    bool ok = false;
    // the bill decides whether it takes lines now (not while browsing)
    if (!QMetaObject::invokeMethod(w, "acCopyFromClip", Q_RETURN_ARG(bool, ok),
                                   Q_ARG(qlonglong, r.value(row, QStringLiteral("book_id")).toLongLong()),
                                   Q_ARG(int, r.value(row, QStringLiteral("number")).toInt()),
                                   Q_ARG(QString, r.value(row, QStringLiteral("discount")).toString()),
                                   Q_ARG(QString, r.value(row, QStringLiteral("price")).toString()),
                                   Q_ARG(QString, r.value(row, QStringLiteral("fstr2")).toString()),
                                   Q_ARG(QString, r.value(row, QStringLiteral("fstr3")).toString()),
                                   Q_ARG(QString, r.value(row, QStringLiteral("dremark")).toString()),
                                   Q_ARG(int, r.value(row, QStringLiteral("seq_no")).toInt())))
      break;
    if (!ok) break;
    ++pasted;
  }
  return pasted;
}

// Deletes by line id, not by list name, so it also works on search results that belong to other
// lists. The reload then replaces those results with the current list.
void TF_pubBookClipFrm::acDeleteExecute() {
  const ReportResult& r = DBGridEh1->model()->result();
  if (r.rows.isEmpty()) return;
  QVector<int> rows = cbxMultiSel->isChecked() ? DBGridEh1->selectedRows() : QVector<int>{};
  if (rows.isEmpty() && DBGridEh1->currentRow() >= 0) rows << DBGridEh1->currentRow();
  QVector<int> ids;
  for (int row : rows) ids << r.value(row, QStringLiteral("self_addid")).toInt();
  deleteClipLines(ids);
  ReloadLines();
}

// Empties the current list and leaves its name. It goes by CurrentName and not by the grid, which
// may be showing search results at that moment.
void TF_pubBookClipFrm::btnDelAllClick() {
  if (!AskYesNo(QStringLiteral("确认要删除当前书目夹所有记录吗?"), QStringLiteral("删除确认"))) return;
  deleteClipContents(CurrentName());
  ReloadLines();
}

// Works on the name chosen in cbxClipName, which need not be the current list.
void TF_pubBookClipFrm::btndelClipNameClick() {
  const QString name = cbxClipName->currentText().trimmed();
  if (name.isEmpty()) return;
  if (!AskYesNo(QStringLiteral("确认要删除当前书目夹名称吗?"), QStringLiteral("删除确认"))) return;
  // a name goes with its lines, so no orphaned lines stay behind
  deleteClip(name);
  btnShowClipAllClick();
  // Refilling the box selects its first name; with nothing selected, a second press ends at the
  // empty check instead of offering that name for deletion.
  cbxClipName->setCurrentIndex(-1);
  ReloadLines();
}

bool TF_pubBookClipFrm::acFindExecute() {
  // Filled by position, so the two empty entries hold the places of conditions this window does
  // not offer.
  ClipSearch s{edtISBN->text(), edtBookName->text(), EdtPrice->text(), {}, {}, EdtClipName->text(), CurrentName()};
  bool ok = true;
  const ReportStatement st = clipSearchStatement(s, &ok);
  if (!ok) {
    ShowMsgBox(QStringLiteral("定价必须是数字！"), zandor::appTitle(), 0);
    return false;
  }
  ReportResult r = runReportStatement(zandor::db::main(), sort_->apply(st, QStringLiteral("self_addid")));
  // A failed search, like a refused price, keeps the rows already shown.
  if (!r.ok) return false;
  DBGridEh1->model()->setResult(std::move(r));
  return true;
}

bool TF_pubBookClipFrm::acExcelExecute() { return exportReportWorkbook(DBGridEh1, QStringLiteral("粘贴板"), false); }

// Only opens the name box for typing; nothing is stored until btnSaveItemClick. Until a name is
// typed, CurrentName is empty and copying is refused.
void TF_pubBookClipFrm::btnNewClipClick() {
  DBCbxClipName->setEnabled(true);
  DBCbxClipName->setCurrentText(QString());
  DBCbxClipName->setFocus();
}

void TF_pubBookClipFrm::btnSaveItemClick() {
  const QString name = CurrentName();
  if (name.isEmpty()) return;
  // Stored before the refill, so that the new name is among the names read back.
  ensureClipName(name);
  DBCbxClipName->setEnabled(false);
  btnShowClipAllClick();
  // The refill puts back the text as typed; this replaces it with the trimmed name, so " B "
  // becomes "B".
  DBCbxClipName->setCurrentText(name);
  ReloadLines();
}

void TF_pubBookClipFrm::btnShowClipAllClick() {
  const QStringList names = clipNames();
  cbxClipName->clear();
  cbxClipName->addItems(names);
  // Clearing an editable box also wipes its text, and filling it selects the first name. Without
  // saving and restoring the text, a refill would switch the current list.
  const QString cur = DBCbxClipName->currentText();
  DBCbxClipName->clear();
  DBCbxClipName->addItems(names);
  DBCbxClipName->setCurrentText(cur);
}

void TF_pubBookClipFrm::cbxClipNameChange(const QString& name) {
  if (name.trimmed().isEmpty()) return;
  DBCbxClipName->setCurrentText(name.trimmed());
  // Also kept in AppState, where FormShow looks when no name is saved in the settings.
  AppState().DefaultClipName = name.trimmed();
  ReloadLines();
}

void registerBookClipForm() {
  zandor::registerForm(QStringLiteral("TF_pubBookClipFrm"), [](QWidget* o) { return new TF_pubBookClipFrm(o); });
}

// Created without a parent, so it does not close along with the window that opened it. Gives null
// when the form cannot be created, for example before registerBookClipForm has run.
QWidget* ShowBookClipWindow() {
  QWidget* w = zandor::FindForm(QStringLiteral("TF_pubBookClipFrm"));
  if (!w) w = zandor::CreateForm(QStringLiteral("TF_pubBookClipFrm"), nullptr);
  if (!w) return nullptr;
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}
