/*
 * Finds the operator, checks the password, fills the application state and records the login in
 * the database. PerformLogin leads: the row from FindOperator goes to the password check, then
 * AppState() is filled from the store data, the workstation settings and the operator's rights,
 * and stampAndLog writes last. A copy of the earlier state is kept until that last step has
 * succeeded. DefaultLibCaption stands apart and only reads.
 */
#include "app/LoginService.h"

#include "foundation/Action.h"
#include "foundation/AppState.h"
#include "foundation/DataModule.h"
#include "foundation/Db.h"
#include "foundation/Query.h"
#include "foundation/RootForms.h"
#include "foundation/Rights.h"
#include "foundation/Settings.h"

// A failed query and a query without rows both give nullopt, so PerformLogin answers
// UnknownOperator in either case.
std::optional<OperatorInfo> FindOperator(const QString& id) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select operator_id, operator_name, sts_time from sys_operator where operator_id = ?"),
                 {id.trimmed()}) ||
      q.eof())
    return std::nullopt;
  return OperatorInfo{q.str(QStringLiteral("operator_id")), q.str(QStringLiteral("operator_name")),
                      q.value(QStringLiteral("sts_time")).toDateTime()};
}

QString DefaultLibCaption(const QString& libNo) {
  TbtAdoQuery q;
  QString name;
  // Without a row the name stays empty: "3" then gives "缺省仓号是：3*()".
  if (q.OpenSQL(QStringLiteral("select lib_name from bas_libinfo where cast(lib_no as varchar) = ?"), {libNo}) && !q.eof())
    name = q.str(QStringLiteral("lib_name"));
  return QStringLiteral("缺省仓号是：") + libNo + QStringLiteral("*(") + name + u')';
}

namespace {
bool passwordMatches(const QString& id, const QString& password) {
  // A check that gives no answer counts as a wrong password.
  return zandor::CheckOperatorPassword(id, password, false).value_or(false);
}

// The workstation keys of section [sysset] that login reads.
void readWorkstationKeys(TAppState& s) {
  using namespace zandor::settings;
  s.DefaultLibNo = settingText(RetailLib);
  s.FindFast = settingOn(FindFast);
  s.UseUsbPrint = settingOn(UseUsbPrint);
  const QString usb = settingText(UsbPrinter);
  // The text "0" leaves the printer name as it was; the port file below follows the same rule.
  if (usb != u"0") s.UsbPrinterName = usb;
  const QString com = settingText(ComPortFile);
  if (com != u"0") s.ComPortFile = com;
  if (settingOn(UseLocalCom)) s.UseLocalCom = true;
  if (settingOn(UseLocalDiscount)) s.UseLocalDiscount = true;
}

bool stampAndLog(const OperatorInfo& op) {
  // Commit is reached only when both statements and the trigger switch succeeded; an earlier
  // return leaves the transaction uncommitted.
  zandor::db::Transaction tx;
  if (!tx.isActive()) return false;
  TbtAdoQuery q;
  if (!q.RunSQLMsg(QStringLiteral("update sys_operator set sts_time = ? where operator_id = ?"),
                   {QDateTime::currentDateTime(), op.id}))
    return false;
  if (!q.RunSQLMsg(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                   {QStringLiteral("登录系统"), QStringLiteral("登录系统"), op.name}))
    return false;
  // Triggers that write log rows name the operator of the session.
  DM().SetSessionOperator(op.name);
  if (!runGuarded([] { DM().EnableTriggers(); })) return false;
  return tx.commit();
}
}  // namespace

LoginOutcome PerformLogin(const QString& operatorId, const QString& password) {
  LoginOutcome out;
  const auto op = FindOperator(operatorId);
  if (!op) {
    out.result = LoginResult::UnknownOperator;
    return out;
  }
  // Judged trimmed, so a password of blanks only counts as empty, here and in emptyPassword.
  const QString typed = password.trimmed();
  if (!passwordMatches(op->id, typed)) {
    out.result = LoginResult::WrongPassword;
    return out;
  }

  // The new state is put in place first because the steps below (rights,
  // log rows) read it; it is taken back when a step fails.
  const TAppState previous = AppState();
  TAppState& s = AppState();
  s.OperatorName = op->name;
  s.OperatorID = op->id;
  s.LoginDate = zandor::formatDate(QDate::currentDate());
  s.CurBillLibNo = 1;
  const StoreInfo store = ReadStoreInfo();
  s.StoreNo = store.storeNo;
  s.StoreName = store.storeName;
  s.ShopAddress = GetShopAddress();
  s.ShopPhone = GetShopPhone();
  const QString storeNo1 = zandor::settings::settingText(zandor::settings::StoreNo1);
  s.StoreNo1 = storeNo1.isEmpty() ? QStringLiteral("0") : storeNo1;
  readWorkstationKeys(s);
  s.LibNoFree = !HasRight(QStringLiteral("SYS_LIBNO_EDIT"));
  s.UseIsbn13Flag = UseIsbn13();

  if (!stampAndLog(*op)) {
    AppState() = previous;
    out.result = LoginResult::Failed;
    return out;
  }
  // Set last, so LoginOK keeps its earlier value while the steps above run.
  AppState().LoginOK = true;
  out.result = LoginResult::Ok;
  out.emptyPassword = typed.isEmpty();
  return out;
}
