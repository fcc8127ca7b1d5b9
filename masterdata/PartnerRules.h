#pragma once
// Rules of the partner, member and operator records, apart from the windows:
// duplicate tests, the defaults of a new record, the batch commands that
// work on the rows a window lists, and the operator's right rows. Each batch
// command writes in one transaction: it is done for every row or for none.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "foundation/Db.h"
#include "foundation/Decimal.h"

namespace zandor::masterdata {

enum class PartnerTable { Client, Supplier };

// "bas_client" or "bas_provide".
QString partnerTableName(PartnerTable table);

// Codes and ids are compared trimmed and without regard to case, names trimmed.
bool partnerCodeExists(PartnerTable table, const QString& code);
bool partnerNameExists(PartnerTable table, const QString& name);
bool memberIdExists(const QString& id);
bool memberNameExists(const QString& name);

// A partner code or member id as it is stored: trimmed, upper case.
QString normalizeCode(const QString& code);

// --- members -------------------------------------------------------------------
// Birthday key: month and day as four digits ("0201"); empty without a date.
QString memberBirthKey(const QDate& birthday);
// Whole years lived on `today`; 0 without a birthday or for a future one.
int memberAge(const QDate& birthday, const QDate& today);
// The values a new member starts with (type, extra discount, birthday,
// validity one year on, zero balances, in use).
QVariantMap memberInsertDefaults(const QDateTime& now);
inline const QString kDefaultMemberKind = QStringLiteral("普通会员");

// --- batch commands over listed rows ----------------------------------------------
// Credit limit of every listed client. An empty text changes nothing (true);
// a text that is not a number is refused with `error` set.
bool setClientCredit(const QStringList& codes, const QString& creditText, QString* error);
// Turnover (FFLOAT3) and amount owed (FFLOAT4) of every listed client taken
// again from its wholesale bills, as the database's sales rules count them,
// plus the part it carries from bills a cleanup or a system initialisation
// deleted (CARRIEDTURNOVER, CARRIEDOWED), which no bill records any more.
bool recalcClientTotals(const QStringList& codes);
// Pinyin initials of the names of the listed partners.
bool recalcPartnerInitials(PartnerTable table, const QStringList& codes);

struct MemberDiscounts {
  std::optional<Decimal> discount;   // CARDCOST
  std::optional<Decimal> extra;      // FFLOAT2 ("折上折")
  std::optional<QDate> validUntil;   // EFFECTIVEDATE
};
bool setMemberDiscounts(const QStringList& ids, const MemberDiscounts& d);
// Why member `id` is not deleted, empty when he may be: his balance, deposit
// and points are sums of his rows (top-ups, retail bills, rentals), which a
// rebuild would put on whoever is given his id next. He can be stopped.
QString memberDeletionRefusal(const QString& id);
// Another site's members among `ids` keep their points (said with
// `otherShopsMemberPoints`); so they do in 积分金额重算 from 0.
bool clearMemberPoints(const QStringList& ids, const QString& operatorName, QSqlDatabase db = db::main());
inline QString otherShopsMemberPoints(const QString& member, const QString& shop) {
  return QStringLiteral("会员%1是门店%2的资料，积分只能在其所属门店清零或调整。").arg(member, shop);
}
// Purchases (BUYBOOKMONEY) taken again from the member's retail bills, plus
// the part he carries (CARRIEDBUYMONEY: the import's 共买书金额, bills a
// cleanup deleted). Points (MONEY1): with `clearFirst` the purchases less
// the points rows took off (exchanges, negative points top-ups), never below
// 0; otherwise the points that did not come from purchases are kept and the
// purchases added once, never taking the points below 0.
bool recalcMemberPoints(const QStringList& ids, bool clearFirst, const QString& operatorName,
                        QSqlDatabase db = db::main());
bool recalcMemberBirthKeys(const QStringList& ids);
// What a batch top-up did: the rows it wrote (-1 when it wrote nothing
// because it failed or was cancelled) and each member it left out, as
// "member: reason".
struct BatchTopUpResult {
  int written = -1;
  QStringList leftOut;
};
// Asked for the consumption password of a member who has one, before a
// batch lowers his balance; nullopt when the clerk cancels (the whole batch
// stops, nothing written).
using MemberPasswordPrompt = std::function<std::optional<QString>(const QString& memberId, const QString& name)>;
// One top-up row of `amount` (to the cent) per listed member (numbers "CZ*"
// + a drawn bill number), then one log row, as safe as a single top-up in
// 会员充值: the members are locked while it decides, a member stopped or
// gone is left out, and a negative amount (a consumption) needs each
// member's password and is left out where it would take his balance below
// 0. A zero amount writes nothing (written 0).
BatchTopUpResult topUpMembers(const QStringList& ids, const Decimal& amount, const QString& operatorName,
                              const QString& storeNo, const MemberPasswordPrompt& askPassword = {});

// --- operators ----------------------------------------------------------------------
// The right codes a new operator gets, all denied, in the order they are written.
const QStringList& defaultOperatorRights();
// Writes the right rows of a new operator on `db` (inside the caller's transaction).
bool insertOperatorRights(QSqlDatabase db, const QString& operatorId, const QString& storeNo);

}  // namespace zandor::masterdata
