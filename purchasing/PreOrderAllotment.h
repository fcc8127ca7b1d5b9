#pragma once
// Pre-order allotment of subscribed titles (the register PUB_SALORDER_BOOKID,
// one row per title and customer): a goods receipt of a title allots its
// open rows ("0" → "1"), the list of open rows shows the stock on hand, and
// a customer's allotted rows become lines of a sales bill (at the register's
// price, else the book's list price). Saving that bill marks the rows
// delivered ("4"); taking its copies off again gives them back (the rule of
// the sales lines). The rules without a window.
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::purchasing {

struct AllotmentQuery {
  QString sql;
  QVariantList params;
};

// The subscriptions of a received book: open ones ("0"), or every state
// with `all`; rows that deliver nothing this period are left out.
AllotmentQuery bookSubscriptionsQuery(long long bookId, bool all);
// What a receipt leaves over after the listed subscriptions (never below 0).
long long undistributedQty(long long received, long long listedTotal);
// Allots the given register rows in one transaction. Rows already delivered
// ("4") are not allotted again, so a delivered title is never delivered a
// second time. Returns the rows allotted, -1 on failure.
int allotRows(const QList<long long>& rowIds, QSqlDatabase db = zandor::db::main());

// The open-subscription list of 显示未分发表, one row per register row with
// the stock of the book in the default warehouse (`lib`).
struct OpenListFilter {
  QString title;  // a leading Latin letter searches the pinyin initials
  QString client, goodsClass;
  std::optional<QDate> from, to;  // delivery time, half-open
  bool all = false;               // every state, and titles without stock too
  int defaultLib = 1;
};
AllotmentQuery openSubscriptionsQuery(const OpenListFilter& f);
// Copies of `bookId` received on goods receipts, all told.
long long receivedQty(long long bookId, QSqlDatabase db = zandor::db::main());

// The figures of a register row that two windows change (the subscription
// register and the delivery dialog), as a window read them.
struct RegisterFigures {
  long long number2 = 0, number3 = 0, number4 = 0;
  QString modeId, flagUp;
};
// Changes a register row by what its clerk changed since `loaded` was read:
// 本期已订 and 本期增减 move by the difference typed, the mode is set when it
// was changed, and 本期应发 follows from the stored row, so what another
// workstation changed meanwhile stays. Refused (registerRowRefusal) when a
// figure the clerk changed was changed meanwhile, the row was deleted, or
// it was delivered ("4") or given back since it was read. Returns the row's
// figures as stored; nothing when refused or failed.
// What a register change or deletion refused because the row no longer
// stands as `loadedFlag` says says: a row delivered by a sales bill since it
// was read, or given back since (its bill changed or deleted), is named with
// its client and book; any other change has the message of a bill saved
// elsewhere.
QString registerRowRefusal(long long rowId, const QString& loadedFlag, QSqlDatabase db = zandor::db::main());
std::optional<RegisterFigures> changeRegisterRow(long long rowId, const RegisterFigures& loaded,
                                                 const RegisterFigures& wanted,
                                                 QSqlDatabase db = zandor::db::main());

// A customer's allotted rows as sales lines.
struct AllottedRow {
  long long id = 0;
  long long bookId = 0;
  QString bookName, isbn, modeId;
  long long number1 = 0, number2 = 0, number3 = 0, number4 = 0;
  Decimal price;     // the register's price, else the book's list price
  Decimal discount;  // the register's discount (1 when empty)
  QString flagUp;
  RegisterFigures figures() const { return {number2, number3, number4, modeId, flagUp}; }
};
QList<AllottedRow> allottedRows(const QString& client, QSqlDatabase db = zandor::db::main());
// Changes 本期已订 and 本期增减 of an allotted row as it was listed
// (changeRegisterRow); the row takes the figures as stored.
bool updateOrdered(AllottedRow& row, long long number2, long long number3, QSqlDatabase db = zandor::db::main());

// A register row taken into a sales bill, with 本期应发 as the bill read it
// (the quantity of its line).
struct TakenAllotment {
  long long rowId = 0, bookId = 0, quantity = 0;
};
// Inside the save of the sales bill `billNo` that took `rows`, after its
// lines are written: each row, locked in row order, is marked delivered
// ("4", naming the bill, the copies and the state it had) only while it
// stands as the bill took it: not delivered by another bill, and 本期应发
// still the quantity taken (the register may have changed 本期增减 since).
// The bill then sends of each book exactly what its rows are to deliver
// (those taken now and those it delivered before): a row is delivered
// whole or not at all. `ok` when all were marked; otherwise `refusal` names
// the first row that changed, with its figure now in `changed` when its
// quantity changed, or the book whose quantity differs (empty when a
// statement failed and said so).
struct AllotmentDelivery {
  bool ok = false;
  QString refusal;
  std::optional<TakenAllotment> changed;  // the row, with 本期应发 as stored
};
AllotmentDelivery deliverTakenRows(const QString& billNo, const QList<TakenAllotment>& rows,
                                   QSqlDatabase db = zandor::db::main());
inline const QString kMsgAllotmentDelivered =
    QStringLiteral("期刊预订记录已由其他单据发货，不能保存！请删除该明细后重新插入。");

}  // namespace zandor::purchasing
