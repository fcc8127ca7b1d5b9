#pragma once
// Documents turned into a sales bill (customer orders, goods receipts,
// earlier sales and returns, warehouse transfers) and the customer-order
// rules around delivery: what an order still owes, that a quantity is
// delivered once, renumbering an order and merging its repeated lines.
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "documents/BillRecord.h"
#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::sales {

enum class SourceKind { Order, Receipt, Sale, Transfer };

struct SourceLine {
  long long bookId = 0;
  int seqNo = 0;
  long long number = 0;
  Decimal price;
  Decimal discount;
  QString orderNo;  // the customer order the line delivers (orders only)
  long long orderLine = 0;  // and its line (SELF_ADDID), the sales line's ORDER_LINE
};

struct SourceDocument {
  bool found = false;
  QString client;   // the client the bill is for; empty when it must be chosen
  QString purNo;    // the customer order number (orders only)
  QList<SourceLine> lines;
};

// The picker's tag and caption of a source kind.
int pickerTag(SourceKind kind);
QString pickerCaption(SourceKind kind);
// The message shown once the lines were copied (empty for none).
QString closingMessage(SourceKind kind);

// Reads a source document. An order gives only what it still owes: lines
// with nothing outstanding are left out, and an order owing nothing is not
// found. A goods receipt names a supplier, never a client: its client stays
// empty for the clerk to choose.
SourceDocument readSource(SourceKind kind, const QString& no, QSqlDatabase db = zandor::db::main());

// What a sales line delivers on: its order (FSTR1), book and order line
// (ORDER_LINE; 0 for a line that names none).
struct OrderDelivery {
  QString order;
  long long book = 0;
  long long line = 0;
  bool operator==(const OrderDelivery&) const = default;
};

// Inside a save: the order lines the sales lines deliver on, locked, must
// not have been delivered beyond what was ordered (a line without its order
// line: the book's lines of the order together). Returns the first order
// number over-delivered (empty when all is well).
QString overDeliveredOrder(QSqlDatabase db, const QList<OrderDelivery>& deliveries);

// Renumbers a customer order in one transaction: refused when the new
// number is empty or in use; sales bills naming the order follow it.
// Returns the message to show ("更改完成!" on success).
QString renumberOrder(const QString& oldNo, const QString& newNo, const QString& operatorName,
                      QSqlDatabase db = zandor::db::main());

}  // namespace zandor::sales
