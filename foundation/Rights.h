#pragma once
// Rights, administrator and stocktake checks. Each call asks the database
// again; nothing is cached.
#include <QString>

// True when the logged-in operator holds the right; otherwise shows
// "对不起，您没有这个权限！" and returns false.
bool CheckRight(const QString& code);
// The same test without a message.
bool HasRight(const QString& code);
// True when operatorId is "01"; otherwise "对不起，您不是管理员！".
bool CheckAdmin(const QString& operatorId);
// True when the logged-in operator is "01"; otherwise
// "你不是管理员,不能执行这个操作,请与管理员联系!".
bool CheckAdminOnly();
// Shows the stocktake warning while a stocktake runs; always returns false,
// so callers that go on when it returns false are never stopped.
bool WarnIfStocktaking();
bool IsAdministrator();
