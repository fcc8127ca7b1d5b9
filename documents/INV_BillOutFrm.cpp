/*
 * Adapts the shared bill window to other outbound bills and adds a salesman box, a button that
 * converts the bill to a wholesale one, and a grid menu that switches books in or out of use. The
 * document's header and state signals keep the box and the button in step with the bill. The
 * constructor connects them before it opens the first bill, then sets both once directly.
 */
#include "documents/INV_BillOutFrm.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "documents/INV_BillInFrm.h"
#include "documents/OutBillConversion.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

using namespace zandor::documents;

namespace {
// This must match the registered name exactly. registerDocumentForms does not register it, so
// conversion stays off until other code does.
const QString kSellWindow = QStringLiteral("TSAL_SellFrm");
}

// The same fields as on the inbound bill, except that cost takes the place of sell_discount.
QStringList TINV_BillOutFrm::LineFields() {
  return {QStringLiteral("seq_no"),     QStringLiteral("cost"),     QStringLiteral("number"),
          QStringLiteral("order_dated"), QStringLiteral("lastuptime"), QStringLiteral("tranflag"),
          QStringLiteral("fstr1"),      QStringLiteral("fint4"),    QStringLiteral("discount"),
          QStringLiteral("order_no"),   QStringLiteral("book_id"),  QStringLiteral("lib_position"),
          QStringLiteral("lib_no"),     QStringLiteral("dremark"),  QStringLiteral("price")};
}

TINV_BillOutFrm::TINV_BillOutFrm(QWidget* parent) : TMDL_BillFrm(13, parent) {
  setObjectName(QStringLiteral("INV_BillOutFrm"));
  setWindowTitle(QStringLiteral("其他出库单"));
  lblTitleName->setText(QStringLiteral("出库单"));
  SetLineFields(LineFields(), {{QStringLiteral("FINT4"), QStringLiteral("序号"), false},
                               {QStringLiteral("ISBN"), QStringLiteral("ISBN"), false},
                               {QStringLiteral("BOOK_NAME"), QStringLiteral("书名"), false},
                               {QStringLiteral("PUBLISH"), QStringLiteral("出版社"), false},
                               {QStringLiteral("PRICE"), QStringLiteral("定价"), true},
                               {QStringLiteral("NUMBER"), QStringLiteral("数量"), true},
                               {QStringLiteral("DISCOUNT"), QStringLiteral("折扣"), true},
                               {QStringLiteral("MONEY_M"), QStringLiteral("码洋"), false},
                               {QStringLiteral("MONEY_S"), QStringLiteral("实洋"), false},
                               {QStringLiteral("DISPRICE"), QStringLiteral("进货价"), false},
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true},
                               {QStringLiteral("LIB_POSITION"), QStringLiteral("库位"), false},
                               {QStringLiteral("CALPACK"), QStringLiteral("包数"), false},
                               {QStringLiteral("AUTHOR"), QStringLiteral("作者"), false},
                               {QStringLiteral("SEQ_NO"), QStringLiteral("行号"), false}});
  Document()->addUnitNetPriceField();

  // the out bill's own header row: client, salesman, mode label, conversion
  auto* row = new QHBoxLayout;
  DBEdtSalesman = new QLineEdit(this);
  btnConvert = new QPushButton(QStringLiteral("转为批销单"), this);
  row->addWidget(new QLabel(QStringLiteral("业务员："), this));
  row->addWidget(DBEdtSalesman);
  row->addWidget(new QLabel(QStringLiteral("出库方式："), this));
  row->addStretch(1);
  row->addWidget(btnConvert);
  // Index 2 makes the row the third item of the base window's layout. If that layout is not a
  // vertical box, the row is not inserted.
  if (auto* root = qobject_cast<QVBoxLayout*>(layout())) root->insertLayout(2, row);
  // The base window's label is found by its exact text, so changing that text there would leave
  // the old caption here.
  for (QLabel* l : findChildren<QLabel*>())
    if (l->text() == QStringLiteral("单位：")) l->setText(QStringLiteral("客户："));
  DBEdtSalesman->setReadOnly(true);
  // editingFinished can also fire when the box merely loses focus, so the header is written only
  // while the bill is being edited.
  connect(DBEdtSalesman, &QLineEdit::editingFinished, this, [this] {
    if (Document()->isEditing()) Document()->setHeaderValue(QStringLiteral("FSTR1"), DBEdtSalesman->text().trimmed());
  });
  connect(Document(), &BillDocument::headerChanged, this, [this] {
    // Setting the text from code does not raise editingFinished, so showing a header does not
    // write it back.
    DBEdtSalesman->setText(Document()->header().str(QStringLiteral("FSTR1")));
    UpdateConvertButton();
  });
  connect(Document(), &BillDocument::stateChanged, this, [this] {
    DBEdtSalesman->setReadOnly(!Document()->isEditing());
    UpdateConvertButton();
  });
  connectValidated(btnConvert, &QPushButton::clicked, this, &TINV_BillOutFrm::btnConvertClick);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(QStringLiteral("选中的批量停用"), this, [this] { SetSelectedBooksAllowUse(false); });
  PopupMenu1->addAction(QStringLiteral("选中的批量使用"), this, [this] { SetSelectedBooksAllowUse(true); });
  // Several lines can be picked with Ctrl or Shift, which the two menu actions depend on.
  DBGridEh1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scrolling view reports the position relative to its viewport, so the viewport has to map it
  // to the screen.
  connect(DBGridEh1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(DBGridEh1->viewport()->mapToGlobal(pos)); });

  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
  // Box and button are filled here as well, so they are right even if opening the bill raised no
  // signal.
  DBEdtSalesman->setText(Document()->header().str(QStringLiteral("FSTR1")));
  UpdateConvertButton();
}

// The wholesale window may have been registered since construction, so the button is worked out
// again.
void TINV_BillOutFrm::FormShow() {
  TMDL_BillFrm::FormShow();
  UpdateConvertButton();
}

// The conversion makes a wholesale bill, so it waits for the wholesale
// window; only a saved outbound bill shown for browsing converts.
void TINV_BillOutFrm::UpdateConvertButton() {
  // An empty ORDER_NO means that no saved bill is on display, for example when none was found.
  btnConvert->setEnabled(zandor::isFormRegistered(kSellWindow) && BillState() == EditState::Browse &&
                         !Document()->header().str(QStringLiteral("ORDER_NO")).isEmpty());
}

void TINV_BillOutFrm::acInsertExecute() {
  TMDL_BillFrm::acInsertExecute();
  // Without this check, a new bill that did not start would have its values set on the bill still
  // shown.
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("O"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), 0);
  Document()->setHeaderValue(QStringLiteral("PAID"), 0);
  wwDBProvide->setFocus();
}

void TINV_BillOutFrm::acEditExecute() {
  if (!CheckRight(QStringLiteral("INV_BILL_OUT_MODI"))) return;
  TMDL_BillFrm::acEditExecute();
}

void TINV_BillOutFrm::acPrintExecute() { PrintTemplate(QStringLiteral("其他出库单")); }

void TINV_BillOutFrm::btnConvertClick() {
  // The button's conditions are tested again, since this method is public and can be called
  // without the button.
  if (BillState() != EditState::Browse || !zandor::isFormRegistered(kSellWindow)) return;
  // An empty result means nothing was converted, so the current bill stays on display.
  if (ConvertOutBillToSale(DBEdtBillNo->text(), ctx_).isEmpty()) return;
  // the converted bill is a wholesale bill now: show the newest outbound one
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  // No runValidated is needed here, unlike in the constructor, because connectValidated already
  // wraps the click.
  OpenBill();
}

// Works on the books behind the lines, not on the bill, so it needs no edit state. selectedRows()
// returns only rows selected across all columns.
void TINV_BillOutFrm::SetSelectedBooksAllowUse(bool allow) {
  const QModelIndexList rows = DBGridEh1->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  if (!AskYesNo(allow ? QStringLiteral("是否批量使用明细？") : QStringLiteral("是否批量停用明细？"), QStringLiteral("提示")))
    return;
  // No transaction is opened here: when an update fails the loop stops, and books already switched
  // keep their new state.
  TbtAdoQuery q;
  for (const QModelIndex& i : rows) {
    bool ok = false;
    const long long bookId = Document()->lineValue(i.row(), QStringLiteral("BOOK_ID")).toLongLong(&ok);
    // A line whose BOOK_ID cannot be read as a number is passed over, and the rest still go
    // through. A book on two lines is simply set twice to the same value.
    if (!ok) continue;
    if (!q.RunSQLMsg(QStringLiteral("update bas_bookinfo set allowuse = ? where book_id = ?"),
                     QVariantList{allow ? 1 : 0, bookId}))
      return;
  }
  // Reached only when no update failed; skipped lines do not hold the message back.
  ShowInfo(QStringLiteral("操作已完成!"));
}

