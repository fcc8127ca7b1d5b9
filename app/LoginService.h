#pragma once
// The login rules, without the window: operator lookup, the password check
// in the database, and filling the logged-in state. The state is replaced
// only when every step (last-login stamp, log row, trigger switch) went
// through; otherwise the previous state stays as it was.
#include <QDateTime>
#include <QString>
#include <optional>

#include "foundation/StoreInfo.h"

struct OperatorInfo {
  QString id;
  QString name;
  QDateTime lastLogin;  // STS_TIME, null when never logged in
};

// The operator with that id (the id is trimmed), or nullopt.
std::optional<OperatorInfo> FindOperator(const QString& id);


// "缺省仓号是：<no>*(<warehouse name>)".
QString DefaultLibCaption(const QString& libNo);

enum class LoginResult { Ok, UnknownOperator, WrongPassword, Failed };

struct LoginOutcome {
  LoginResult result = LoginResult::Failed;
  bool emptyPassword = false;  // logged in with an empty password: remind to set one
};

// Logs the operator in: checks the password in the database, fills the
// logged-in state, stamps the last login, writes "登录系统" and switches the
// triggers on (one transaction). Messages of failing steps are shown by the
// steps; the unknown-operator and wrong-password messages by the caller.
LoginOutcome PerformLogin(const QString& operatorId, const QString& password);
