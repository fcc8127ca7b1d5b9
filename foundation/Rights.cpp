/*
 * Answers whether an operator may do something, by querying sys_operatordetail for single rights
 * and by comparing the operator number with "01" for the administrator, and shows the refusal or
 * stocktake message.
 */
#include "foundation/Rights.h"

#include "foundation/AppState.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/Settings.h"

namespace {
// -1: the query failed (its message was shown), 0: not held, 1: held.
int holds(const QString& code) {
  TbtAdoQuery q;
  if (!q.OpenSQLMsg(QStringLiteral("select 1 from sys_operatordetail where operator_id = ? and yourright = ? and cflag = 'Y'"),
                    {AppState().OperatorID, code}))
    return -1;
  // A code stored with a cflag other than 'Y' is filtered out by the query and counts as not held,
  // like a missing row.
  return q.eof() ? 0 : 1;
}
}  // namespace

// A failed query (-1) also gives false here.
bool HasRight(const QString& code) { return holds(code) == 1; }

bool CheckRight(const QString& code) {
  const int h = holds(code);
  if (h == 1) return true;
  // Only 0 gets this message, because after a failed query the operator has already seen one.
  if (h == 0) ShowMsgBox(QStringLiteral("对不起，您没有这个权限！"), zandor::appTitle(), 2);
  return false;
}

bool IsAdministrator() { return AppState().OperatorID == u"01"; }

bool CheckAdmin(const QString& operatorId) {
  if (operatorId == u"01") return true;
  ShowMsgBox(QStringLiteral("对不起，您不是管理员！"), zandor::appTitle(), 2);
  return false;
}

bool CheckAdminOnly() {
  if (IsAdministrator()) return true;
  ShowMsgBox(QStringLiteral("你不是管理员,不能执行这个操作,请与管理员联系!"), zandor::appTitle(), 2);
  return false;
}

bool WarnIfStocktaking() {
  if (zandor::settings::settingOn(zandor::settings::Stocktaking))
    ShowWarning(QStringLiteral("警告：系统正在盘点，请不要用正在盘点的仓号开单，如果不能确认，请与管理员联系!"));
  return false;
}
