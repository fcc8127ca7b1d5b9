/*
 * Runs the customer order window: entering, editing, saving and renumbering an order, and folding
 * repeated lines of one book into one. The base class carries the document and its states; the
 * overrides add rights, defaults and the merge. A merge changes the lines in memory at once and
 * fills mergeLog_ and mergedAway_, which Qry_BookinfoAfterPost turns into database rows during the
 * save. Both lists last until that save succeeds or a new order or edit starts. Two small dialogs
 * take the new order number and show what the operator's last merge removed.
 */
#include "sales/SAL_OrderFrm.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"
#include "sales/SellConversions.h"

using namespace zandor::documents;

// The columns of an order line itself. The book's title, ISBN, publisher and author are shown in
// the grid but are not among them, unlike on the sales bill, whose own list has those four.
QStringList TSAL_OrderFrm::LineFields() {
  return {QStringLiteral("seq_no"),  QStringLiteral("order_no"),    QStringLiteral("fint4"),
          QStringLiteral("book_id"), QStringLiteral("number"),      QStringLiteral("outqty"),
          QStringLiteral("inqty"),   QStringLiteral("purno"),       QStringLiteral("price"),
          QStringLiteral("discount"), QStringLiteral("dremark"),    QStringLiteral("order_dated"),
          QStringLiteral("lib_no"),  QStringLiteral("lastuptime"),  QStringLiteral("tranflag")};
}

TSAL_OrderFrm::TSAL_OrderFrm(QWidget* parent) : TTradeBillFrm(7, parent) {
  setObjectName(QStringLiteral("SAL_OrderFrm"));
  setWindowTitle(QStringLiteral("销售收订单"));
  lblTitleName->setText(QStringLiteral("收订单"));
  NoPartyEntryMsg = QStringLiteral("请选择客户！");
  NoSuchPartyMsg = QStringLiteral("--无此客户代码--");
  lblPaid->hide();
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("书号"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("版别"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("定价"), true},
                               {QStringLiteral("NUMBER"), QStringLiteral("订货数量"), true},
                               {QStringLiteral("DISCOUNT"), QStringLiteral("折扣"), true},
                               {QStringLiteral("MONEY_M"), QStringLiteral("码洋"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实洋"), false},
                               {QStringLiteral("OUTQTY"), QStringLiteral("已发数量"), false},
                               {QStringLiteral("INQTY"), QStringLiteral("已进货完成数"), false},
                               {QStringLiteral("PURNO"), QStringLiteral("进货参考单号"), false},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true},
                               {QStringLiteral("AUTHOR"), QStringLiteral("作者"), false}});

  ToolButton5 = new QAction(QStringLiteral("更改单号&C"), this);
  btnCalAll = new QAction(QStringLiteral("相同明细合并"), this);
  btnDetail = new QAction(QStringLiteral("明细"), this);
  btnDetail->setToolTip(QStringLiteral("显示合并的记录"));
  N1SalorderBook_id = new QAction(QStringLiteral("报纸期刊*预订录入"), this);
  for (QAction* a : {ToolButton5, btnCalAll, btnDetail}) ToolBar1->addAction(a);
  auto* tools = new QToolButton(this);
  tools->setText(QStringLiteral("工具"));
  tools->setPopupMode(QToolButton::InstantPopup);
  auto* toolMenu = new QMenu(tools);
  toolMenu->addAction(N1SalorderBook_id);
  tools->setMenu(toolMenu);
  ToolBar1->addWidget(tools);
  // Index count() - 1 puts the hint just before the last item already in the layout, so that item
  // stays at the end.
  HeadExtra->insertWidget(HeadExtra->count() - 1, new QLabel(QStringLiteral("保存后修改时再操作合并"), this));
  connectValidated(ToolButton5, &QAction::triggered, this, &TSAL_OrderFrm::ToolButton5Click);
  connectValidated(btnCalAll, &QAction::triggered, this, &TSAL_OrderFrm::btnCalAllClick);
  connect(btnDetail, &QAction::triggered, this, [this] { btnDetailClick(); });
  const QString registerClass = QStringLiteral("TFpubSal_orderBook_id");
  zandor::purchasing::GateAction(N1SalorderBook_id, [registerClass] { return zandor::isFormRegistered(registerClass); });
  // The register opens under this window's parent, not under this window, so it is not tied to the
  // order window as its child.
  connect(N1SalorderBook_id, &QAction::triggered, this,
          [this, registerClass] { zandor::ShowOrCreateForm(registerClass, parentWidget()); });

  // LocateBill has to come first: it picks the bill that OpenBill then loads.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

// Starts a new order for an operator holding SAL_ORDER_IN. The merge lists are emptied because an
// edit given up after a merge leaves its entries behind, and the new order's save would otherwise
// write them as its own.
void TSAL_OrderFrm::acInsertExecute() {
  if (Document()->isEditing() || !CheckRight(QStringLiteral("SAL_ORDER_IN"))) return;
  mergeLog_.clear();
  mergedAway_.clear();
  TTradeBillFrm::acInsertExecute();
  // The base class can decline to start a bill, which shows only in the state; the header defaults
  // below belong to a bill that really was started.
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), QStringLiteral("0"));
  wwDBProvide->setFocus();
}

// Modifying needs its own right, SAL_ORDER_MODI. The merge lists start empty here too, so a merge
// from an abandoned edit does not reach this order's save.
void TSAL_OrderFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("SAL_ORDER_MODI"))) return;
  mergeLog_.clear();
  mergedAway_.clear();
  TTradeBillFrm::acEditExecute();
}

// Saves in a fixed order: close the cell editor, check the header, fill defaults, then let the
// base class store the bill. The result is false when there is nothing being edited or the base
// save fails.
bool TSAL_OrderFrm::acSaveExecute() {
  if (!Document()->isEditing()) return false;
  // A number still being typed in a cell is not yet in the document; committing the editor first
  // makes the save include it.
  DBGridEh1->commitOpenEditor();
  CheckSaveHeader();
  Document()->setHeaderValue(QStringLiteral("CLIENT_ID"), wwDBProvide->text().trimmed());
  // a new line has bought nothing in for the order yet
  for (int row = 0; row < Document()->lineCount(); ++row)
    if (Document()->line(row).isNew() && Document()->line(row).rec.isNull(QStringLiteral("INQTY")))
      Document()->setLineValue(row, QStringLiteral("INQTY"), 0);
  if (!TTradeBillFrm::acSaveExecute()) return false;
  // Cleared only after a successful save. After a failed one the merged lines are still on screen,
  // and the next attempt needs the same lists to write the log and move the sales lines.
  mergeLog_.clear();
  mergedAway_.clear();
  return true;
}

void TSAL_OrderFrm::acPrintExecute() { PrintTemplate(QStringLiteral("销售收订单")); }

void TSAL_OrderFrm::ToolButton5Click() {
  if (Document()->state() != EditState::Browse) return;
  const QString oldNo = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (oldNo.isEmpty()) return;
  TFpubordernoFrm dlg(oldNo, this);
  // The dialog does not wire its confirm button itself; it is found here by the object name its
  // constructor sets, so the two spellings must agree. A refused number leaves the dialog open for
  // another try, and dlg as the context object ends the connection together with the dialog.
  connect(dlg.findChild<QPushButton*>(QStringLiteral("btnReplace")), &QPushButton::clicked, &dlg, [this, &dlg] {
    if (RenumberTo(dlg.edtNewNo->text())) dlg.accept();
  });
  dlg.exec();
}

// Checks the state again because it is public and can be called without the button's own check.
bool TSAL_OrderFrm::RenumberTo(const QString& newNo) {
  if (Document()->state() != EditState::Browse) return false;
  const QString oldNo = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  const QString msg = zandor::sales::renumberOrder(oldNo, newNo, AppState().OperatorName);
  // Success is recognised by this exact text; whatever else renumberOrder returns is shown as the
  // reason for refusal. Rewording the message on one side alone would make a completed renumbering
  // look refused.
  if (msg != QStringLiteral("更改完成!")) {
    ShowWarning(msg);
    return false;
  }
  ShowInfo(msg);
  // The window still points at the old number, so the new one is set before OpenBill reloads the
  // order.
  CurBillNo = newNo.trimmed();
  OpenBill();
  return true;
}

// Works in passes: find the last row of each book, add up the quantities on it, log the rows to
// go, write the sums, then remove. With rows 0 (book 7, 3 copies), 1 (book 9, 2 copies) and 2
// (book 7, 5 copies), row 2 ends with 8 copies and row 0 is removed, so 1 is returned.
int TSAL_OrderFrm::btnCalAllClick() {
  BillDocument* doc = Document();
  if (!doc->isEditing()) {
    ShowWarning(QStringLiteral("此功能需在编辑状态下操作！"));
    return 0;
  }
  // the last line of each book keeps the sum; the earlier ones go
  QHash<long long, int> last;
  // Rows are visited from the top and insert replaces an earlier entry, so the map ends with the
  // lowest row of each book. Lines without a book are left out of the merge and stay as they are.
  for (int row = 0; row < doc->lineCount(); ++row)
    if (!doc->line(row).rec.isNull(QStringLiteral("BOOK_ID")))
      last.insert(doc->line(row).rec.toLongLong(QStringLiteral("BOOK_ID")), row);
  QList<int> gone;
  // These maps are keyed by the row that stays, not by the book. The row numbers hold only while
  // no line has been removed.
  QHash<int, long long> sums;
  QHash<int, long long> delivered;
  QHash<int, long long> boughtIn;
  QHash<int, QString> purNo;
  for (int row = 0; row < doc->lineCount(); ++row) {
    const BillRecord& r = doc->line(row).rec;
    if (r.isNull(QStringLiteral("BOOK_ID"))) continue;
    const int keep = last.value(r.toLongLong(QStringLiteral("BOOK_ID")));
    sums[keep] += r.toLongLong(QStringLiteral("NUMBER"));
    // each line counts what was delivered on it
    delivered[keep] += r.toLongLong(QStringLiteral("OUTQTY"));
    // what purchasing bought in for each line is the merged line's
    boughtIn[keep] += r.toLongLong(QStringLiteral("INQTY"));
    // The first filled reference from the top wins. If the lines of a book hold an empty one, P1
    // and P2 in that order, the merged line gets P1.
    if (purNo.value(keep).isEmpty()) purNo[keep] = r.str(QStringLiteral("PURNO")).trimmed();
    if (row != keep) gone << row;
  }
  if (gone.isEmpty()) {
    ShowInfo(QStringLiteral("没有相同的明细，不用合并。"));
    return 0;
  }
  // the log of this merge, written by the save that keeps it
  for (int row : gone) {
    const BillLine& l = doc->line(row);
    // A line with no SELF_ADDID in its loaded values was added in this edit and is not stored yet,
    // so no sales line can point at it. It goes into the log but not into mergedAway_.
    if (!l.original.isNull(QStringLiteral("SELF_ADDID")))
      mergedAway_.append({l.original.toLongLong(QStringLiteral("SELF_ADDID")), l.rec.toLongLong(QStringLiteral("BOOK_ID"))});
    // The ten values stand in the column order of the insert in Qry_BookinfoAfterPost, which
    // appends the operator as the eleventh. Change both together.
    mergeLog_ << QVariantList{doc->header().value(QStringLiteral("ORDER_NO")),
                              l.rec.value(QStringLiteral("BOOK_ID")),
                              doc->lineValue(row, "BOOK_NAME"),
                              l.rec.value(QStringLiteral("NUMBER")),
                              l.rec.value(QStringLiteral("PRICE")),
                              l.rec.value(QStringLiteral("DISCOUNT")),
                              doc->lineValue(row, "ISBN"),
                              doc->lineValue(row, "PUBLISH"),
                              doc->lineValue(row, "AUTHOR"),
                              l.rec.value(QStringLiteral("SEQ_NO"))};
  }
  // A book that stands on one line has an entry here as well; its sums equal what the line already
  // holds.
  for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
    const int row = it.key();
    // only what changed: the save writes a changed column over what other
    // workstations wrote meanwhile
    auto setCount = [&](const QString& f, long long v) {
      if (doc->line(row).rec.toLongLong(f) != v) doc->setLineValue(row, f, static_cast<qlonglong>(v));
    };
    doc->setLineValue(row, QStringLiteral("NUMBER"), static_cast<qlonglong>(it.value()));
    setCount(QStringLiteral("OUTQTY"), delivered.value(row));
    setCount(QStringLiteral("INQTY"), boughtIn.value(row));
    const QString ref = purNo.value(row);
    if (!ref.isEmpty() && doc->line(row).rec.str(QStringLiteral("PURNO")).trimmed() != ref)
      doc->setLineValue(row, QStringLiteral("PURNO"), ref);
  }
  // The list is ascending, so removal runs from its end: taking out row 0 first would turn row 3
  // into row 2 and the next removal would hit the wrong line.
  for (int i = static_cast<int>(gone.size()) - 1; i >= 0; --i) doc->removeLine(gone[i]);
  ShowInfo(QStringLiteral("已合并%1条相同明细，数量并入同一本书的最后一条，保存后生效。").arg(gone.size()));
  return static_cast<int>(gone.size());
}

// The merge's part of the save, done on the save's own connection after the order's lines are
// stored, since the update below looks the merged line up in sal_orderdetail. Returning false
// reports the failure to the save. Without a merge it does nothing.
bool TSAL_OrderFrm::Qry_BookinfoAfterPost(QSqlDatabase db, const QList<BillLine>&) {
  if (mergeLog_.isEmpty()) return true;
  TbtAdoQuery q(db);
  // The sales lines of removed lines now deliver on the merged line, which
  // took over their delivered quantity: the delivery rule stays quiet.
  const QString order = Document()->header().str(QStringLiteral("ORDER_NO")).trimmed();
  if (!mergedAway_.isEmpty() &&
      !q.RunSQLMsg(QStringLiteral("select set_config('zandor.off.tr_selldetail_upd', 'on', true)")))
    return false;
  // Each sales line that named a removed order line is pointed at the book's line with the highest
  // seq_no, the one the merge kept.
  for (const auto& [gone, book] : mergedAway_)
    if (!q.RunSQLMsg(QStringLiteral("update sal_selldetail set order_line = (select d.self_addid from sal_orderdetail d "
                                    "where d.order_no = ? and d.book_id = ? order by d.seq_no desc limit 1) "
                                    "where order_line = ?"),
                     QVariantList{order, book, gone}))
      return false;
  // The setting is local to the transaction, but more statements may follow in it, so the rule is
  // switched on again as soon as the sales lines have moved.
  if (!mergedAway_.isEmpty() &&
      !q.RunSQLMsg(QStringLiteral("select set_config('zandor.off.tr_selldetail_upd', 'off', true)")))
    return false;
  const QString op = AppState().OperatorName;
  // The operator's former log goes first, so the table holds one merge save per operator, which is
  // what the 明细 window shows.
  if (!q.RunSQLMsg(QStringLiteral("delete from temp_salorderdel where op_name = ?"), QVariantList{op})) return false;
  // The row is copied on purpose: appending the operator to the stored list would leave twelve
  // values for eleven columns when a failed save is tried again.
  for (QVariantList row : mergeLog_) {
    row << op;
    if (!q.RunSQLMsg(QStringLiteral("insert into temp_salorderdel (order_no, book_id, book_name, number, price, "
                                    "discount, isbn, publish, author, seq_no, op_name) "
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     row))
      return false;
  }
  return true;
}

void TSAL_OrderFrm::btnDetailClick() {
  TF_salOrderDelmemo dlg(this);
  dlg.exec();
}

// Shows the old number and takes the new one. It changes nothing itself: the caller connects the
// confirm button and accepts the dialog once the renumbering has worked.
TFpubordernoFrm::TFpubordernoFrm(const QString& oldNo, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("更改收订单号"));
  auto* lay = new QVBoxLayout(this);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(new QLabel(QStringLiteral("老单号："), this));
  lblOldNo = new QLabel(oldNo, this);
  row1->addWidget(lblOldNo);
  lay->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(new QLabel(QStringLiteral("新单号："), this));
  edtNewNo = new QLineEdit(this);
  row2->addWidget(edtNewNo);
  lay->addLayout(row2);
  lay->addWidget(new QLabel(QStringLiteral("此功能主要解决收订单号想输入客户订单号。"), this));
  lay->addWidget(new QLabel(QStringLiteral("改完单号后关闭收订窗口，重新打开才能增加明细。"), this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* replace = new QPushButton(QStringLiteral("确认更改"), this);
  replace->setObjectName(QStringLiteral("btnReplace"));
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  buttons->addWidget(replace);
  buttons->addWidget(close);
  lay->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Opens with an empty, read-only grid; the rows are read when 查看 is pressed.
TF_salOrderDelmemo::TF_salOrderDelmemo(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("明细合并记录"));
  resize(720, 400);
  auto* lay = new QVBoxLayout(this);
  model_ = new QSqlQueryModel(this);
  auto* grid = new QTableView(this);
  grid->setModel(model_);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->setStretchLastSection(true);
  lay->addWidget(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* view = new QPushButton(QStringLiteral("查看"), this);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  buttons->addWidget(view);
  buttons->addWidget(close);
  lay->addLayout(buttons);
  connect(view, &QPushButton::clicked, this, &TF_salOrderDelmemo::Query);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the log by operator name. The column aliases become the grid's captions, because the model
// takes its headers from the field names. When the query fails, the grid keeps what it showed
// before.
void TF_salOrderDelmemo::Query() {
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select seq_no as 明细号, isbn as 书号, book_name as 书名, number as 数量, "
                                   "price as 价格, discount as 折扣, publish as 版别, author as 作者, "
                                   "book_id as 内部序号, order_no as 单号 from temp_salorderdel where op_name = ? "
                                   "order by order_no, seq_no"),
                    QVariantList{AppState().OperatorName}))
    return;
  model_->setQuery(q.takeQuery());
}
