#pragma once
// Stocktaking without a window: the shop-wide mode, the begin (quantities
// copied aside) and the end (open count sheets booked into stock), each in
// one transaction, and the stock figures a count line starts from.
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace zandor::inventory {

enum class StocktakeMode { Idle, Running, Unknown };
// SYS_CONFIG "check": "check" running, "uncheck" idle, anything else unknown.
StocktakeMode stocktakeMode(QSqlDatabase db);

struct StocktakeResult {
  bool ok = false;
  QString message;  // why it was refused or failed; empty on success
};

// Copies every stock row's quantity into LIB_CHECK, switches the mode on
// and logs "开始盘点". Refused while a stocktake runs; a failed copy stops
// the begin with nothing changed.
StocktakeResult beginStocktake(QSqlDatabase db, const QString& operatorName);

struct StocktakeEnd {
  bool full = false;             // uncounted stock of the shop goes to 0
  std::optional<int> libNo;      // a full end limited to one warehouse
  QString shop;                  // the workstation's department
  QString operatorName;
};
// Books the open count sheets of the shop into stock, flags exactly those
// booked (with the end's count time as their INVDATE), switches the mode off
// and logs the end. Sheets of other departments stay open. Every counted
// (book, warehouse) row is set to its count; a partial end touches only
// those, a full end first sets the shop's rows (of the chosen warehouse) to
// 0, with a booked count line of 0 for each such row nobody counted, and
// keeps the pre-count quantities in FINT4. A counted book without a stock row gets one. Refused when no
// stocktake runs. While it runs, count sheets cannot be saved (the sheets'
// rule refuses them with a message).
StocktakeResult endStocktake(QSqlDatabase db, const StocktakeEnd& end);

// The log text cut to `bytes` as the log column counts them (two bytes for
// a Chinese character).
QString cutToGbkBytes(const QString& text, int bytes);

// What a count line reads from stock: the quantity and cost discount of the
// book in the warehouse of the shop (0 and 0.65 without a row), and the
// book's list price (0 without one).
struct CountStock {
  long long qty = 0;
  QString discount = QStringLiteral("0.65");
  QString price = QStringLiteral("0");
};
CountStock countStock(QSqlDatabase db, long long bookId, int libNo, const QString& shop);

}  // namespace zandor::inventory
