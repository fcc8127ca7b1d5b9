#include "masterdata/PartnerRules.h"

#include <QMap>

#include "foundation/Conversions.h"
#include "foundation/DataModule.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace zandor::masterdata {

namespace {

bool exists(const QString& sql, const QString& value) {
  TbtAdoQuery q;
  return q.OpenSQLMsg(sql, {value}) && !q.eof();
}

// Runs `step` for every key inside one transaction.
bool eachInTransaction(const QStringList& keys, const std::function<bool(TbtAdoQuery&, const QString&)>& step) {
  db::Transaction t;
  if (!t.isActive()) return false;
  TbtAdoQuery q;
  for (const QString& k : keys)
    if (!step(q, k)) return false;
  return t.commit();
}

bool writeLog(TbtAdoQuery& q, const QString& opType, const QString& operatorName) {
  return q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) "
                                    "values (?, '', ?, getdate())"),
                     {opType, operatorName});
}

}  // namespace

QString partnerTableName(PartnerTable table) {
  return table == PartnerTable::Client ? QStringLiteral("bas_client") : QStringLiteral("bas_provide");
}

QString normalizeCode(const QString& code) { return code.trimmed().toUpper(); }

bool partnerCodeExists(PartnerTable table, const QString& code) {
  return exists(QStringLiteral("select client_no from %1 where upper(trim(client_no)) = ? limit 1")
                    .arg(partnerTableName(table)),
                normalizeCode(code));
}

bool partnerNameExists(PartnerTable table, const QString& name) {
  return exists(QStringLiteral("select name from %1 where trim(name) = ? limit 1").arg(partnerTableName(table)),
                name.trimmed());
}

bool memberIdExists(const QString& id) {
  return exists(QStringLiteral("select member_id from bas_member where upper(trim(member_id)) = ? limit 1"),
                normalizeCode(id));
}

bool memberNameExists(const QString& name) {
  return exists(QStringLiteral("select name from bas_member where trim(name) = ? limit 1"), name.trimmed());
}

QString memberBirthKey(const QDate& birthday) {
  return birthday.isValid() ? birthday.toString(QStringLiteral("MMdd")) : QString();
}

int memberAge(const QDate& birthday, const QDate& today) {
  if (!birthday.isValid() || birthday > today) return 0;
  int years = today.year() - birthday.year();
  if (today.month() < birthday.month() || (today.month() == birthday.month() && today.day() < birthday.day()))
    --years;
  return years;
}

QVariantMap memberInsertDefaults(const QDateTime& now) {
  return {{"allowuse", 1},
          {"birthday", QDateTime(now.date(), QTime(0, 0))},
          {"effectivedate", now.addDays(365)},
          {"memberkeepmoney", 0},
          {"yajin", 0},
          {"buybookmoney", 0},
          {"money1", 0},
          {"money", 0},
          {"memberkind", kDefaultMemberKind},
          {"ffloat2", 1},
          {"cardcost", 1}};
}

bool setClientCredit(const QStringList& codes, const QString& creditText, QString* error) {
  const QString text = creditText.trimmed();
  if (text.isEmpty()) return true;
  bool ok = false;
  const Decimal credit = Decimal::fromString(text, &ok);
  if (!ok) {
    if (error) *error = QStringLiteral("信用额度必须是数字！");
    return false;
  }
  return eachInTransaction(codes, [&](TbtAdoQuery& q, const QString& code) {
    return q.RunSQLMsg(QStringLiteral("update bas_client set ffloat2 = ?, lastuptime = getdate() where client_no = ?"),
                       {credit.toString(), code});
  });
}

bool recalcClientTotals(const QStringList& codes) {
  // retail bills are on the members' accounts, not on a client's; what
  // the client carries from bills deleted by a cleanup stays
  db::Transaction t;
  if (!t.isActive()) return false;
  TbtAdoQuery q;
  // a bill save in progress ends before the sums are read (each is read by
  // a statement after the lock), one that comes later adds to what is written
  if (!q.OpenSQLMsg(QStringLiteral("select zandor_lock_clients(?::text[])"), {textArrayParam(codes)})) return false;
  for (const QString& code : codes) {
    const bool ok = q.RunSQLMsg(
        QStringLiteral("update bas_client c set ffloat3 = c.carriedturnover + coalesce(s.turnover, 0), "
                       "ffloat4 = c.carriedowed + coalesce(s.owed, 0), lastuptime = getdate() "
                       "from (select sum(money_s + other_fee) as turnover, sum(money_s + other_fee - paid) as owed "
                       "        from sal_sellmaster where client_id = ? and not zandor_is_retail(ctype)) s "
                       "where c.client_no = ?"),
        {code, code});
    if (!ok) return false;
  }
  return t.commit();
}

bool recalcPartnerInitials(PartnerTable table, const QStringList& codes) {
  const QString tab = partnerTableName(table);
  return eachInTransaction(codes, [&](TbtAdoQuery& q, const QString& code) {
    if (!q.OpenSQLMsg(QStringLiteral("select name from %1 where client_no = ?").arg(tab), {code})) return false;
    if (q.eof()) return true;
    const QString jp = GetPYInitials(q.str(QStringLiteral("name")).trimmed());
    return q.RunSQLMsg(QStringLiteral("update %1 set name_jp = ? where client_no = ?").arg(tab), {jp, code});
  });
}

bool setMemberDiscounts(const QStringList& ids, const MemberDiscounts& d) {
  return eachInTransaction(ids, [&](TbtAdoQuery& q, const QString& id) {
    if (d.discount && !q.RunSQLMsg(QStringLiteral("update bas_member set cardcost = ? where member_id = ?"),
                                   {d.discount->toString(), id}))
      return false;
    if (d.extra && !q.RunSQLMsg(QStringLiteral("update bas_member set ffloat2 = ? where member_id = ?"),
                                {d.extra->toString(), id}))
      return false;
    if (d.validUntil && !q.RunSQLMsg(QStringLiteral("update bas_member set effectivedate = ? where member_id = ?"),
                                     {QDateTime(*d.validUntil, QTime(0, 0)), id}))
      return false;
    return true;
  });
}


QString memberDeletionRefusal(const QString& id) {
  TbtAdoQuery q;
  if (q.OpenSQLMsg(QStringLiteral("select exists (select 1 from sal_addmoney where member_id = ?) "
                                  "or exists (select 1 from sal_sellmaster where member_id = ?) "
                                  "or exists (select 1 from sal_hiremaster where member_id = ?)"),
                   {id, id, id}) &&
      !q.eof() && !q.value(0).toBool())
    return {};
  return QStringLiteral("会员%1已有充值、零售或租书记录，不能删除，可将其停用。").arg(id.trimmed());
}

namespace {
// The listed members whose points this site may adjust. The adjustment (the
// points no row here explains) travels with the member row from his own
// site, so one made here to another site's member would not last; those
// are left as they are and named (the database refuses them as well).
std::optional<QStringList> ownMembers(TbtAdoQuery& q, const QStringList& listed) {
  if (!q.OpenSQLMsg(QStringLiteral("select member_id, zandor_stamp_shop(store_no1) as shop from bas_member "
                                   "where member_id = any(?::text[]) and zandor_other_site(store_no1) "
                                   "order by member_id"),
                    {textArrayParam(listed)}))
    return std::nullopt;
  QSet<QString> theirs;
  QString first, shop;
  for (; !q.eof(); q.next()) {
    if (theirs.isEmpty()) {
      first = q.str(QStringLiteral("member_id")).trimmed();
      shop = q.str(QStringLiteral("shop"));
    }
    theirs.insert(q.str(QStringLiteral("member_id")));
  }
  q.close();
  if (theirs.isEmpty()) return listed;
  QStringList own;
  for (const QString& id : listed)
    if (!theirs.contains(id)) own << id;
  ShowWarning(theirs.size() == 1
                  ? otherShopsMemberPoints(first, shop)
                  : QStringLiteral("查询出来的会员中有%1个是其他门店的资料（如会员%2是门店%3的资料），积分只能在其所属"
                                   "门店清零或调整，这%1个会员的积分没有改动。")
                        .arg(theirs.size())
                        .arg(first, shop));
  return own;
}
}  // namespace

bool clearMemberPoints(const QStringList& ids, const QString& operatorName, QSqlDatabase db) {
  // Only the points: the purchase and top-up parts beside them are sums of
  // rows and stay, so the clearing is the member's adjustment (minus their
  // sum), which every rebuild of a part and every road between shops keeps.
  db::Transaction t(db);
  TbtAdoQuery q(db);
  const std::optional<QStringList> own = ownMembers(q, ids);
  if (!own) return false;
  if (own->isEmpty()) return false;
  for (const QString& id : *own)
    if (!q.RunSQLMsg(QStringLiteral("update bas_member set money1 = 0 where member_id = ?"), {id})) return false;
  return writeLog(q, QStringLiteral("积分清零"), operatorName) && t.commit();
}

bool recalcMemberPoints(const QStringList& ids, bool clearFirst, const QString& operatorName, QSqlDatabase db) {
  // Points rise with every purchase; what lies above the purchase total came
  // from elsewhere (top-ups) and is kept when adding to the current points.
  // The purchases are the bills plus what the member carries (imported, or
  // bills a cleanup deleted), which no bill here records.
  // Starting again from the purchases drops what lay above them, but not
  // the points rows took off (an exchange for money, a negative points
  // top-up): given back, the same points would buy money twice. Points
  // spent beyond the purchases (top-up points exchanged) leave 0, not a
  // debt: the points they came from are the ones dropped. Adding to the
  // points there are never takes them below 0 either (purchases fallen
  // since: a member already below 0 is not lowered further).
  const QString total = QStringLiteral("m.carriedbuymoney + s.total");
  const QString points = clearFirst ? QStringLiteral("greatest(") + total + QStringLiteral(" + s.spent, 0)")
                                    : QStringLiteral("greatest(m.money1 - m.buybookmoney + ") + total +
                                          QStringLiteral(", least(m.money1, 0))");
  db::Transaction t(db);
  TbtAdoQuery q(db);
  // starting again drops the adjustment, which is another site's member's own
  std::optional<QStringList> listed = ids;
  if (clearFirst) listed = ownMembers(q, ids);
  if (!listed) return false;
  if (listed->isEmpty()) return false;
  // a sale or top-up in progress ends before the sums are read
  if (!q.OpenSQLMsg(QStringLiteral("select zandor_lock_members(?::text[])"), {textArrayParam(*listed)})) return false;
  for (const QString& id : *listed) {
    if (!q.RunSQLMsg(QStringLiteral("update bas_member m set money1 = %1, buybookmoney = %2 "
                                    "from (select coalesce(sum(money_s), 0) as total, "
                                    "             (select coalesce(sum(a.ffloat1), 0) from sal_addmoney a "
                                    "               where a.member_id = ? and a.ffloat1 < 0) as spent "
                                    "        from sal_sellmaster where member_id = ? and zandor_is_retail(ctype)) s "
                                    "where m.member_id = ?")
                         .arg(points, total),
                     {id, id, id}))
      return false;
  }
  return writeLog(q, QStringLiteral("积分金额重算"), operatorName) && t.commit();
}

bool recalcMemberBirthKeys(const QStringList& ids) {
  return eachInTransaction(ids, [](TbtAdoQuery& q, const QString& id) {
    return q.RunSQLMsg(QStringLiteral("update bas_member set fstr1 = zandor_member_birth_key(birthday) "
                                      "where member_id = ?"),
                       {id});
  });
}

BatchTopUpResult topUpMembers(const QStringList& ids, const Decimal& typed, const QString& operatorName,
                              const QString& storeNo, const MemberPasswordPrompt& askPassword) {
  BatchTopUpResult r;
  // the row keeps cents: the checks decide on the amount it will hold
  const Decimal amount = typed.rounded(2);
  if (amount.isZero() || ids.isEmpty()) {
    r.written = 0;
    return r;
  }
  // (the column holds 12 digits before the point)
  if (amount.abs() >= Decimal::fromLongLong(1000000000000LL)) {
    ShowWarning(QStringLiteral("金额太大!"));
    return r;
  }
  const bool lowering = amount.isNegative();
  TbtAdoQuery q;
  // A consumption spends the members' money, as one typed in 会员充值
  // does: only with each member's password. They are asked before the
  // members are locked, so no clerk's typing holds a till.
  QMap<QString, QString> passwords;
  if (lowering) {
    if (!q.OpenSQLMsg(QStringLiteral("select member_id, name from bas_member where member_id = any(?::text[]) "
                                     "and coalesce(pass, '') <> '' order by member_id"),
                      {textArrayParam(ids)}))
      return r;
    QList<std::pair<QString, QString>> guarded;
    for (; !q.eof(); q.next()) guarded.append({q.str(QStringLiteral("member_id")), q.str(QStringLiteral("name"))});
    q.close();
    for (const auto& [id, name] : guarded) {
      const std::optional<QString> typedPassword = askPassword ? askPassword(id, name) : std::nullopt;
      if (!typedPassword) return r;
      passwords.insert(id, *typedPassword);
    }
  }
  db::Transaction t;
  if (!t.isActive()) return r;
  // the members in key order, as every balance writer takes them: a till
  // sale or top-up under way ends first, and what it left is decided on
  if (!q.OpenSQLMsg(QStringLiteral("select zandor_lock_members(?::text[])"), {textArrayParam(ids)})) return r;
  int written = 0;
  for (const QString& id : ids) {
    if (!q.OpenSQLMsg(QStringLiteral("select memberkeepmoney, allowuse = 1 as usable from bas_member where member_id = ?"),
                      {id}))
      return r;
    QString why;
    if (q.eof() || !q.value(QStringLiteral("usable")).toBool())
      why = QStringLiteral("--无此会员代码或帐号已停用--");
    else if (lowering && (q.dec(QStringLiteral("memberkeepmoney")) + amount).isNegative())
      why = QStringLiteral("会员余额不足!");
    q.close();
    if (why.isEmpty() && lowering) {
      const SecretResult ok = RunSecretSQL(db::main(), QStringLiteral("select zandor_check_member_password($1, $2)"),
                                           {id, passwords.value(id)}, false);
      if (!ok.ok) return r;
      if (ok.value != QStringLiteral("t")) why = QStringLiteral("会员消费密码不对");
    }
    if (!why.isEmpty()) {
      r.leftOut << id.trimmed() + QStringLiteral("：") + why;
      continue;
    }
    const QString no = DM().GetNewBillNo(QStringLiteral("AddMoney"), QString());
    if (no.isEmpty()) return r;
    if (!q.RunSQLMsg(QStringLiteral("insert into sal_addmoney (order_no, member_id, order_date, remark, operator, "
                                    "store_no, money_keep) values (?, ?, getdate(), '批量充值', ?, ?, ?)"),
                     {QStringLiteral("CZ*") + no, id, operatorName, storeNo, amount.toString()}))
      return r;
    ++written;
  }
  if (!writeLog(q, QStringLiteral("批量充值"), operatorName) || !t.commit()) {
    r.leftOut.clear();
    return r;
  }
  r.written = written;
  return r;
}

const QStringList& defaultOperatorRights() {
  static const QStringList codes = {
      "BAS_BOOKINFO_IN",   "BAS_CLIENT_IN",      "BAS_PROVIDE_IN",     "BAS_PUBLISH_IN",     "BAS_AREA_IN",
      "BAS_LIBINFO_IN",    "BAS_DEPARTMENT_IN",  "BAS_MEMBER_IN",      "BAS_SELFCLASS_IN",   "BAS_BOOKINFO_MODI",
      "BAS_CLIENT_MODI",   "BAS_PROVIDE_MODI",   "BAS_PUBLISH_MODI",   "BAS_AREA_MODI",      "BAS_LIBINFO_MODI",
      "BAS_DEPARTMENT_MODI", "BAS_MEMBER_MODI",  "BAS_SELFCLASS_MODI", "PUR_ORDER_IN",       "PUR_LOADING_IN",
      "PUR_REJECT_IN",     "SAL_ORDER_IN",       "SAL_RETAIL_IN",      "SAL_SELL_IN",        "SAL_REJECT_IN",
      "ARP_RECEIVE_IN",    "ARP_PAYMENT_IN",     "PUR_ORDER_MODI",     "PUR_LOADING_MODI",   "PUR_REJECT_MODI",
      "SAL_ORDER_MODI",    "SAL_RETAIL_MODI",    "SAL_SELL_MODI",      "SAL_REJECT_MODI",    "ARP_RECEIVE_MODI",
      "ARP_PAYMENT_MODI",  "BAS_OPERATOR",       "SYS_SETUP",          "INV_PD",             "INV_LIST",
      "BILL_LIST",         "ANALY_CUST",         "ANALY_BOOK",         "ANALY_ORDER",        "ANALY_ARP",
      "ANALY_MEMBER",      "SAL_DATESALE",       "INV_EXCH_IN",        "SAL_HIRE_IN",        "SAL_HIRERE_IN",
      "SAL_ADDMONEY_IN",   "INV_EXCH_MODI",      "SAL_HIRE_MODI",      "SAL_HIRERE_MODI",    "SAL_ADDMONEY_MODI",
      "ANALY_MEMBERREP",   "ANALY_ZXBOOK",       "ANALY_CHECK",        "ARP_PRINT",          "INVEXCH_FIND",
      "SALHIRE_FIND",      "BAS_BOOKINFO_XLS",   "BAS_CLIENT_XLS",     "BAS_PROVIDE_XLS",    "BAS_PUBLISH_XLS",
      "BAS_LIBINFO_XLS",   "BAS_DEPARTMENT_XLS", "BAS_MEMBER_XLS",     "BAS_SELFCLASS_XLS",  "BAS_OPERATOR_XLS",
      "INV_LIST_XLS",      "SAL_ADDMONEY_XLS",   "BILL_LIST_XLS",      "ANALY_CUST_XLS",     "ANALY_BOOK_XLS",
      "ANALY_ORDER_XLS",   "ANALY_ARP_XLS",      "ANALY_MEMBER_XLS",   "SAL_DATESALE_XLS",   "ANALY_MEM_XLS",
      "ANALY_ZXBOOK_XLS",  "ANALY_CHECK_XLS",    "ARP_PRINT_XLS",      "INVEXCH_FIND_XLS",   "SALHIRE_FIND_XLS",
      "ARP_FIND",          "ARP_FIND_XLS",       "DISC_FIND",          "RETAIL_DISC_EDIT"};
  return codes;
}

bool insertOperatorRights(QSqlDatabase db, const QString& operatorId, const QString& storeNo) {
  TbtAdoQuery q(db);
  // one statement for all rows; the order of the list is kept in SELF_ADDID
  return q.RunSQLMsg(QStringLiteral("insert into sys_operatordetail (operator_id, yourright, cflag, store_no) "
                                    "select ?, r.code, 'N', ? from unnest(string_to_array(?, ',')) "
                                    "with ordinality as r(code, n) order by r.n "
                                    "on conflict (operator_id, yourright) do nothing"),
                     {operatorId, storeNo, defaultOperatorRights().join(u',')});
}

}  // namespace zandor::masterdata
