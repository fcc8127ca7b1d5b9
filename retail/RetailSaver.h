#pragma once
// Saving a retail sale: header ('T'), lines, the log row and, when the
// member pays from the balance, the balance rows, in one transaction.
//
// The balance is read under a row lock inside that transaction and the one
// amount read there is used for the check and for the deduction, so two
// tills paying from one balance take each payment exactly once and never
// take the balance below what the shortfall agreed with the customer
// covers. Nothing is written before save(); a failure rolls everything back.
#include <QSqlDatabase>
#include <QString>
#include <functional>

#include "foundation/Db.h"
#include "retail/RetailSale.h"

namespace zandor::retail {

struct RetailPayment {
  Decimal due;       // 应收 (as shown, possibly rounded)
  Decimal tendered;  // 支付
  Decimal received;  // 实收
  Decimal change;    // 找零
  QString modeId;    // payment method; empty gives "POS零售"
  bool useBalance = false;
  QString memberPassword;
  // Cash the customer was asked for because the balance fell short (0: none).
  Decimal agreedShortfall;
};

struct RetailSaveContext {
  QString operatorId;  // whose rights the save asks, on the save's own connection
  QString storeNo;
  QString operatorName;
  QString posNo;  // the till code every retail bill number carries
  // False when the till stopped reading its settings at opening (its code,
  // operator and warehouse were then not read).
  bool settingsRead = true;
  int libNo = 1;  // the till's warehouse
  // Returns and payments all from the balance need the right to reverse
  // sales (SAL_RETAIL_MODI), asked again at the save.
  bool paysAllFromBalance = false;
};

struct RetailSaveResult {
  bool ok = false;
  QString billNo;
  QString message;        // why it failed (already shown unless silent)
  Decimal deducted;       // the balance change written (negative: taken)
  Decimal memberBalance;  // the balance read under the lock (balance payments)
};

// Why a till may not sell, naming what is missing; empty when it may. A
// bill number without the till code would share its series with every other
// till without one.
QString tillNotReady(const RetailSaveContext& ctx);

// The shortfall a balance leaves for an amount: what the customer must add
// in cash (0 when the balance covers it or the amount is a refund).
Decimal balanceShortfall(const Decimal& balance, const Decimal& amount);

class RetailSaver {
 public:
  explicit RetailSaver(QSqlDatabase db = zandor::db::main());

  // Draws a number (SPBILLNO); defaults to the data module's draw. Tests
  // that save from several threads give each its own.
  std::function<QString(const QString& table, const QString& types)> drawNumber;
  // Off for saves without a user (several tills in one test).
  bool showMessages = true;

  // Saves; on failure the message is shown ("数据回滚！" for a database
  // failure) and nothing of the sale is stored.
  RetailSaveResult save(const RetailSale& sale, const RetailPayment& pay, const RetailSaveContext& ctx);

 private:
  // One attempt of save(), which tries again after a lost deadlock.
  RetailSaveResult saveOnce(const RetailSale& sale, const RetailPayment& pay, const RetailSaveContext& ctx);
  RetailSaveResult fail(const QString& message, bool show = true);
  bool holdsRight(const QString& operatorId, const QString& code) const;
  QSqlDatabase db_;
};

}  // namespace zandor::retail
