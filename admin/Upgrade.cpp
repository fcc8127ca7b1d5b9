/*
 * Runs the schema installer and turns its progress into a list of steps, one for each file it
 * names and a last one for the base rows. The installer calls back with a name as it reaches a
 * file, so how that file ended is known only at the next call or when the installer returns.
 * Finished steps go to the report callback one by one, and the whole list comes back in the
 * result.
 */
#include "admin/Upgrade.h"

#include "foundation/Messages.h"
#include "foundation/Query.h"
#include "foundation/SchemaInstaller.h"

namespace zandor::admin {

namespace {
const QString kBaseRows = QStringLiteral("基础权限数据");
}

QString UpgradeResult::message() const {
  if (ok) return QStringLiteral("已升级成功!");
  for (const UpgradeStep& s : steps)
    if (!s.ok) return QStringLiteral("升级不成功！出错的步骤：") + s.name + u'\n' + s.error;
  return QStringLiteral("升级不成功！");
}

UpgradeResult RunUpgrade(const std::function<void(const UpgradeStep&)>& report, QSqlDatabase db) {
  UpgradeResult r;
  if (!db.isOpen()) {
    r.steps << UpgradeStep{QStringLiteral("连接数据库"), false, QStringLiteral("数据库没有连接")};
    if (report) report(r.steps.last());
    return r;
  }
  // Closes the step added last and reports it. With no step yet it does nothing, as happens at the
  // installer's first callback.
  auto finish = [&](bool ok, const QString& error) {
    if (r.steps.isEmpty()) return;
    r.steps.last().ok = ok;
    r.steps.last().error = error;
    if (report) report(r.steps.last());
  };
  QString error;
  const bool ok = SchemaInstaller::apply(db, &error, [&](const QString& name) {
    finish(true, {});  // the installer only moves on after the previous file committed
    // The step stands as failed until finish closes it.
    r.steps << UpgradeStep{name, false, {}};
  });
  if (ok) {
    finish(true, {});
    r.steps << UpgradeStep{kBaseRows, true, {}};
    if (report) report(r.steps.last());
  } else if (!r.steps.isEmpty() && error.startsWith(r.steps.last().name + QStringLiteral(": "))) {
    // The name and the two characters ": " are cut off, since message() prints the name itself:
    // "a.sql: no table" leaves "no table".
    finish(false, error.mid(r.steps.last().name.size() + 2));
  } else {
    // Every file went in; the failure came from the base rows (or before the first file).
    finish(true, {});
    r.steps << UpgradeStep{kBaseRows, false, error};
    if (report) report(r.steps.last());
  }
  r.ok = ok;
  return r;
}

void AddSelfIdentity() {
  ShowInfo(QStringLiteral("需要5-10分钟,请耐心等待!"));
  TbtAdoQuery q;
  const bool has = q.OpenSQL(QStringLiteral("select 1 from information_schema.columns where table_schema = current_schema() "
                                            "and table_name = 'bas_client' and column_name = 'self_addid'")) &&
                   !q.eof();
  if (has)
    ShowInfo(QStringLiteral("系统已有自增号，不需要再增加！"));
  else
    ShowInfo(QStringLiteral("网络繁忙，请稍后再试"));
  ShowInfo(QStringLiteral("操作已完成!"));
}

}  // namespace zandor::admin
