/*
 * Adds to the trade bill window what returns need: extra print formats and a warning when a line
 * returns more of a book than the partner's history holds. Edited quantities and newly added lines
 * both lead to CheckReturnedQty, which compares them with a sum from the kind's history view and
 * shows a message without refusing the line. Printing goes to a template or to the receipt slip,
 * which has checks of its own.
 */
#include "purchasing/ReturnBillFrm.h"

#include <QMenu>
#include <QToolButton>

#include "documents/BillPrinting.h"
#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

using namespace zandor::documents;

TReturnBillFrm::TReturnBillFrm(int kind, QWidget* parent) : TTradeBillFrm(kind, parent) {
  Document()->addUnitNetPriceField();
  acPrintStandard = new QAction(QStringLiteral("标准单据预览"), this);
  acPrintSmall = new QAction(QStringLiteral("小打印机格式"), this);
  acPrintSmall->setVisible(false);
  acPrintSlip = new QAction(QStringLiteral("小票打印机打印"), this);
  acPrintHalf = new QAction(QStringLiteral("A4一半打印格式"), this);
  PrintMenu = new QMenu(this);
  for (QAction* a : {acPrintStandard, acPrintSmall, acPrintSlip, acPrintHalf}) PrintMenu->addAction(a);
  PrintMenu->addSeparator();
  PrintMenu->addAction(acBillOutMDL);
  PrintMenu->addAction(acBillOutExcel);
  auto* button = new QToolButton(this);
  button->setText(QStringLiteral("打印格式"));
  button->setPopupMode(QToolButton::InstantPopup);
  button->setMenu(PrintMenu);
  ToolBar1->addWidget(button);
  // The template name is captured by pointer and read at the click, so a name assigned after this
  // constructor has run is the one printed.
  auto preview = [this](QAction* a, const QString* name) {
    connect(a, &QAction::triggered, this, [this, name] { runValidated([this, name] { PrintTemplate(*name); }); });
  };
  preview(acPrintStandard, &ReturnTemplate);
  preview(acPrintSmall, &SmallTemplate);
  preview(acPrintHalf, &HalfTemplate);
  connectValidated(acPrintSlip, &QAction::triggered, this, &TReturnBillFrm::PrintSlip);
}

void TReturnBillFrm::acPrintExecute() {
  if (zandor::settings::settingOn(zandor::settings::PosPrint))
    PrintSlip();
  else
    PrintTemplate(ReturnTemplate);
}

bool TReturnBillFrm::PrintSlip() {
  const BillDocument* doc = Document();
  if (doc->isEditing() || doc->header().str(QStringLiteral("ORDER_NO")).trimmed().isEmpty()) return false;
  if (!CheckPrintTotals(Decimal::fromString(edtMoney_s->text()), doc->header().dec(QStringLiteral("MONEY_S"))))
    return false;
  // UseUsbPrint decides first; PaperCol only chooses between the two port routines when it is off.
  const bool printed = AppState().UseUsbPrint ? PrintSlipDriver()
                       : zandor::settings::settingOn(zandor::settings::PaperCol)
                           ? PrintSlipPort33()
                           : PrintSlipPort();
  if (printed) IncPrintCount(Kind().masterTable);
  return printed;
}

bool TReturnBillFrm::LineValueCheck(int row, const QString& field, const QVariant& value) {
  if (field == QStringLiteral("NUMBER")) {
    bool ok = false;
    // Text that is no whole number skips the history check; the base class gives the verdict in
    // either case.
    const long long qty = value.toString().trimmed().toLongLong(&ok);
    if (ok) CheckReturnedQty(row, qty);
  }
  return TTradeBillFrm::LineValueCheck(row, field, value);
}

bool TReturnBillFrm::BookLineAdded(int row) {
  CheckReturnedQty(row, Document()->line(row).rec.toLongLong(QStringLiteral("NUMBER")));
  return true;
}

// Every kind of the partner's bills counts (returns negative), so a saved
// return's own negative lines are in the sum as well.
void TReturnBillFrm::CheckReturnedQty(int row, long long qty) {
  // An import would otherwise run a query, and perhaps show a warning, for each line.
  if (AppState().ImportingLines) return;
  const BillRecord& line = Document()->line(row).rec;
  if (line.isNull(QStringLiteral("BOOK_ID"))) return;
  TbtAdoQuery q;
  // the view comes from the fixed kind table
  if (!q.OpenSQL(QStringLiteral("select sum(number) as snumber from ") + Kind().historyView +
                     QStringLiteral(" where book_id = ? and client_id = ?"),
                 QVariantList{line.value(QStringLiteral("BOOK_ID")),
                              Document()->header().str(QStringLiteral("CLIENT_ID")).trimmed()}))
    return;
  // sum() over no rows gives null, which tells a book never traded with this partner from one
  // whose bills net to 0.
  if (q.isNull(QStringLiteral("snumber"))) {
    ShowWarning(NeverTradedMsg);
    return;
  }
  // Both signs are tested by size: with 5 left, a quantity of 8 or of -8 warns, while 5 or -5 does
  // not.
  const long long s = q.toLongLong(QStringLiteral("snumber"));
  if ((qty > 0 && s < qty) || (qty < 0 && s < -qty))
    ShowWarning(TooManyMsg + QStringLiteral(" 退货:") + QString::number(qty) + QStringLiteral(" ") + RemainLabel +
                QString::number(s) + QStringLiteral(" 请查看历史查询！"));
}
