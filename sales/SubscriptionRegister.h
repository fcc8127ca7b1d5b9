#pragma once
// Periodical subscriptions: for one issue (a book of the catalogue) one
// register row per client with last period's, ordered and changed
// quantities; the sales bill delivers the rows (自动插入收订明细).
#include <QDate>
#include <QList>
#include <optional>
#include <QString>

#include "foundation/Decimal.h"
#include "purchasing/PreOrderAllotment.h"

namespace zandor::sales {

struct SubscriptionRow {
  long long id = 0;  // 0 = not stored yet
  long long bookId = 0;
  QString bookName, isbn, clientNo, clientName, address, modeId, flagUp = QStringLiteral("0");
  QString nameJp, goodsClass;
  long long number1 = 0, number2 = 0, number3 = 0, number4 = 0;
  Decimal shangqian, price, discount = Decimal::fromLongLong(1);
  bool changed = false;
  // the row as it was read or last stored: a save moves only what was typed
  // since (purchasing's delivery dialog changes the same rows)
  zandor::purchasing::RegisterFigures stored;
  zandor::purchasing::RegisterFigures figures() const { return {number2, number3, number4, modeId, flagUp}; }
};

struct IssueBook {
  long long bookId = 0;
  QString isbn, title, selfNo, nameJp, goodsClass;
  Decimal price;
  bool found() const { return bookId != 0; }
};

// The newest usable book matching the boxes (pinyin initials first).
IssueBook findIssue(const QString& title, const QString& isbn, const QString& selfNo, const QString& price,
                    const QString& initials);
// Newspaper mode: the master title "报纸总名" of the ISBN; the dated issue
// title + yyyyMMdd is found or added to the catalogue. Empty (not found)
// when the master title is missing.
IssueBook newspaperIssue(const QString& isbn, const QDate& date, const QString& operatorName);
// The stored rows of an issue.
QList<SubscriptionRow> registerRows(long long bookId);
// New rows for every client but "1" unless the issue still has open rows:
// ordered = the client's customer-order quantity of the issue; last period
// = the same of the previous issue of the ISBN, else its register quantity.
QList<SubscriptionRow> makeRegister(const IssueBook& issue);
// One new row of the issue for the client `clientNo` (a row the operator
// adds to the register by hand), filled as the made rows are; none when
// there is no such client (or it is client "1").
std::optional<SubscriptionRow> registerRowFor(const IssueBook& issue, const QString& clientNo);
// Stores new and changed rows and deletes the stored rows `deleted` in one
// transaction. A changed row moves by what was typed since it was read
// (purchasing::changeRegisterRow) and takes the figures as stored; a row
// deleted, or one changed or delivered elsewhere meanwhile, refuses the whole
// save with the message of a bill saved elsewhere. False after the message;
// nothing is stored then.
bool saveRegister(QList<SubscriptionRow>& rows, const QList<SubscriptionRow>& deleted = {},
                  QSqlDatabase db = zandor::db::main());

}  // namespace zandor::sales
