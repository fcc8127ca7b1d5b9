/*
 * Adapts the shared bill window to other inbound bills. The constructor sets the line fields and
 * grid columns before it opens a first bill, because loading relies on them. The overridden
 * actions add this bill's header values, modify right and print template around the base
 * behaviour, and the posting hook hands the lines to WriteBackToCatalogue.
 */
#include "documents/INV_BillInFrm.h"

#include <QDialog>

#include "documents/CatalogueWriteBack.h"
#include "foundation/AppState.h"
#include "foundation/FormRegistry.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Rights.h"

using namespace zandor::documents;

// ISBN, title, publisher and the money columns appear in the grid but not in this list.
QStringList TINV_BillInFrm::LineFields() {
  return {QStringLiteral("seq_no"),      QStringLiteral("order_no"),   QStringLiteral("fint4"),
          QStringLiteral("book_id"),     QStringLiteral("DREMARK"),    QStringLiteral("lib_no"),
          QStringLiteral("order_dated"), QStringLiteral("lastuptime"), QStringLiteral("tranflag"),
          QStringLiteral("fstr1"),       QStringLiteral("lib_position"), QStringLiteral("number"),
          QStringLiteral("discount"),    QStringLiteral("price"),      QStringLiteral("sell_discount")};
}

TINV_BillInFrm::TINV_BillInFrm(QWidget* parent) : TMDL_BillFrm(14, parent) {
  setObjectName(QStringLiteral("INV_BillInFrm"));
  setWindowTitle(QStringLiteral("其他入库单 "));
  lblTitleName->setText(QStringLiteral("入库单"));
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
                               {QStringLiteral("DREMARK"), QStringLiteral("备注"), true}});
  // Added before OpenBill, so that the first bill shown already has the field.
  Document()->addUnitNetPriceField();
  // No real bill carries this date, so "<>" rules none out.
  LocateBill(QStringLiteral("1800/01/01"), QStringLiteral("<>"));
  runValidated([this] { OpenBill(); });
}

void TINV_BillInFrm::acInsertExecute() {
  TMDL_BillFrm::acInsertExecute();
  // The base action may end without starting a bill; the header values below must then not be
  // written over the bill on display.
  if (!Document()->isEditing()) return;
  Document()->setHeaderValue(QStringLiteral("CTYPE"), QStringLiteral("O"));
  Document()->setHeaderValue(QStringLiteral("OTHER_FEE"), 0);
  wwDBProvide->setFocus();
}

// The right is checked before the base action, so a refusal leaves the bill in browse state.
void TINV_BillInFrm::acEditExecute() {
  // the inbound bill's own modify right
  if (!CheckRight(QStringLiteral("INV_BILL_IN_MODI"))) return;
  TMDL_BillFrm::acEditExecute();
}

void TINV_BillInFrm::acPrintExecute() { PrintTemplate(QStringLiteral("其他入库单")); }

// It must use the connection it is given, which belongs to the running save, and it passes the
// result back. A line whose discount goes from 0.6 to 0.55 sets in_price to 0.55; one where only
// the number changed writes nothing.
bool TINV_BillInFrm::Qry_BookinfoAfterPost(QSqlDatabase db, const QList<BillLine>& lines) {
  // the book's purchase discount follows the lines added or changed
  return WriteBackToCatalogue(db, lines, {{QStringLiteral("DISCOUNT"), QStringLiteral("in_price")}});
}
