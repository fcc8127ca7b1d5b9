/*
 * Puts the main connection and the trigger switch behind one replaceable object, which callers
 * reach through startupServices().
 */
#include "app/StartupServices.h"

#include "foundation/AppState.h"
#include "foundation/Db.h"
#include "foundation/Messages.h"
#include "foundation/Query.h"

namespace {
StartupServices g_default;
// Not owned: an installed object must outlive its use here, until another one or nullptr replaces
// it.
StartupServices* g_current = nullptr;

// The function name goes straight into the SQL text, so pass fixed names, as both callers do; the
// log values are bound as parameters. The log row is written after a successful select, and the
// insert's result is returned.
bool switchTriggers(const char* function, const QString& logText) {
  TbtAdoQuery q;
  if (!q.OpenSQL(QStringLiteral("select %1()").arg(QLatin1String(function)))) {
    ShowMsgBox(QStringLiteral("网络繁忙，请稍后再试"), zandor::appTitle(), 2);
    return false;
  }
  return q.RunSQL(QStringLiteral("insert into sys_lognew (op_type, order_no, op_name, op_date) values (?, ?, ?, getdate())"),
                  {logText, QStringLiteral("***") + logText + QStringLiteral("***"), AppState().OperatorName});
}
}  // namespace

std::optional<zandor::platform::DataSource> StartupServices::dataSource(const QString& name, QString* error) {
  return zandor::platform::readDataSource(name, error);
}

bool StartupServices::connectMain(const zandor::platform::DataSource& ds, QString* error) {
  return zandor::db::open(ds, error);
}

bool StartupServices::probeMain() {
  TbtAdoQuery q;
  return q.OpenSQL(QStringLiteral("select * from bas_department"));
}

bool StartupServices::enableTriggers() { return switchTriggers("en_tr", QStringLiteral("还原触发器")); }
bool StartupServices::disableTriggers() { return switchTriggers("dis_tr", QStringLiteral("屏蔽触发器")); }

StartupServices& startupServices() { return g_current ? *g_current : g_default; }
void setStartupServices(StartupServices* services) { g_current = services; }
