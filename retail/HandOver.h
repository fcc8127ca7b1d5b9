#pragma once
// The cashier hand-over slip (收款交接单): retail takings of a time range per
// operator and payment mode, and the receipt reprint (*重打小票) of a saved
// retail sale. Both print on the receipt printer: through the receipt-printer
// channel (wide 39 or narrow 32 columns) or as one raw job.
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <optional>

class QWidget;

#include "foundation/Db.h"
#include "retail/Receipt.h"

namespace zandor::retail {

// The conditions of the slip. Only retail sales (CTYPE 'T') count, in the
// totals and in the payment modes alike. `to` includes its whole second.
struct HandOverFilter {
  std::optional<QDateTime> from, to;
  QString operatorName;  // empty: every operator
  QString libNo;         // empty: every warehouse
};

struct HandOverRow {
  QString operatorName;
  int bills = 0;        // 单据总计
  long long quantity = 0;  // 数量总计
  Decimal moneyM;       // 总码洋
  Decimal moneyS;       // 总实洋
  Decimal moneySS;      // 总收款 (MONEY_S + OTHER_FEE)
  Decimal cash, unionPay, credit, memberCard;  // 现金, 银联卡, 信用卡, 会员充值卡
};

// The where clause of the conditions (its values appended to `params`);
// nullopt when the warehouse is not a number.
std::optional<QString> handOverWhere(const HandOverFilter& f, QVariantList* params);

// One row per operator (by name); nullopt when the query failed
// ("查询出错，请检查条件!" shown).
std::optional<QList<HandOverRow>> Qry_PrintSK(const HandOverFilter& f, QSqlDatabase db = zandor::db::main());

// How a slip goes out: raw (useusbprint "1") or narrow (papercol "33") or wide.
enum class SlipVariant { Wide, Narrow, Raw };
SlipVariant slipVariant();
// Blank lines after a slip on the receipt printer (SYS_CONFIG sella4tail);
// 20 after "请到系统设置--参数设置第3项进行设置！" when it is no whole number.
int slipTailLines();

struct HandOverSlip {
  QDateTime from, to;
  QList<HandOverRow> rows;
  QDateTime printedAt = QDateTime::currentDateTime();
};
QList<ReceiptRow> handOverSlipRows(const HandOverSlip& s, SlipVariant v);

// The totals under a reprint's lines, as texts.
struct ReprintTotals {
  QString titles, net, quantity, list;  // 品种, 总实洋, 数量, 总码洋
};

// A saved retail sale as the reprint shows it.
struct ReprintData {
  QString shopName, shopPhone, shopAddress;
  QString orderNo;
  QDateTime orderDate;
  QString memberId, memberName;
  QList<RetailLine> lines;
  QString footer;  // retailstr, or "提货后三天内数字如有出入,请与本公司联系."
  bool small = false;  // possmall: no phone and address
  // Totals given by the caller (a report prints its grid's footer, empty
  // when the footer is off); without them they follow the lines.
  std::optional<ReprintTotals> totals;
};
// The sale with that number, CTYPE 'T' only; nullopt when there is none.
std::optional<ReprintData> loadRetailSale(const QString& orderNo, QSqlDatabase db = zandor::db::main());
QList<ReceiptRow> reprintRows(const ReprintData& d, SlipVariant v);
ReprintTotals reprintTotals(const ReprintData& d);
// The shop's receipt footer (retailstr, or "提货后三天内数字如有出入,请与本公司联系.")
// and its possmall switch.
void fillReprintShop(ReprintData& d);
// Prints the reprint as the workstation says: on the receipt printer with
// postype "0" (wide, narrow or raw), else through the template
// 零售_重打小票 in a preview over `parent`. A failure is shown; false then.
bool printReprint(const ReprintData& d, QWidget* parent);

// Prints rows on the receipt printer as the variant says (the channel to
// prnport, or one raw job to UsbPrinterName), then `tailLines` empty lines.
// False with the reason in `error`.
bool printSlip(const QList<ReceiptRow>& rows, SlipVariant v, int tailLines, QString* error);

}  // namespace zandor::retail
