#pragma once
// Test support shared by every test executable:
//  - TestDatabase: a fresh database cloned from the prepared template, opened
//    as the program's main connection; dropped when the object goes away.
//  - ScriptedResponder: answers every dialog from a script and records the
//    exact texts shown.
#include <QApplication>
#include <QSqlDatabase>
#include <QTimer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QFuture>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "foundation/Messages.h"
#include "platform/datasource/DataSource.h"

namespace zandor::test {

// The logged-in state of a test. resetAppState() gives the state of a fresh
// program (nobody logged in); with an operator it then sets what a login
// sets and the tests rely on. Every test resets through it, so no state of
// one case leaks into the next.
struct TestOperator {
  QString id = QStringLiteral("01");
  QString name = QStringLiteral("管理员");
  QString storeNo = QStringLiteral("01");
  QString loginDate;     // empty: left as a fresh program has it
  bool libNoFree = false;
  QString appPath;       // program folder (with trailing separator); empty: the default
};
void resetAppState();
void resetAppState(const TestOperator& op);

// The test server (loopback, the port of this build folder).
platform::DataSource testServer(const QString& database = QString());

class TestDatabase {
 public:
  // Clones the template into a new database and opens it as the main
  // connection "VavIdiz" (or as `connectionName`).
  explicit TestDatabase(const QString& connectionName = QString());
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool ok() const { return ok_; }
  QString error() const { return error_; }
  const QString& name() const { return name_; }
  QSqlDatabase db() const;
  platform::DataSource dataSource() const { return testServer(name_); }
  // A further connection to the same database (another "workstation").
  QSqlDatabase openExtra(const QString& connectionName) const;

  // Runs a statement and returns the first column of the first row.
  QVariant scalar(const QString& sql, const QVariantList& params = {}) const;
  // Runs a statement; QFAIL-style failures are reported by the caller.
  bool exec(const QString& sql, const QVariantList& params = {}) const;

 private:
  QString name_;
  QString connection_;
  QStringList extras_;
  bool ok_ = false;
  QString error_;
};

// A workstation racing the test: runs statements, one after another in one
// transaction on its own connection in another thread, then commits. The
// test waits until that workstation is stuck behind a lock it holds itself
// (waitUntilBlocked), then releases the lock and reads the outcome
// (finish: the first error text, empty when everything committed).
class RacingSession {
 public:
  RacingSession(const TestDatabase& db, QStringList statements, QList<QVariantList> params = {});
  ~RacingSession();
  // True once the other session waits for a lock; false if it finished
  // (or could not start) without ever waiting.
  bool waitUntilBlocked();
  // True once the other session holds the advisory lock `key` (a statement
  // takes it with pg_advisory_xact_lock to say "I hold what I need").
  bool waitUntilHolding(int key);
  QString finish();

 private:
  struct State;
  std::shared_ptr<State> state_;
  QFuture<QString> future_;
  QString observer_;
};

struct Answer {
  int button = BtnOk;     // for message boxes
  bool accept = true;     // for input/file dialogs
  QString text;           // input text or file name
};

// Runs `fn` on the next modal window of type T once it is shown (the test
// then drives a dialog that exec() keeps open).
template <class T>
void whenModal(std::function<void(T*)> fn) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      fn(w);
    }
  });
  timer->start();
}

class ScriptedResponder : public DialogResponder {
 public:
  ScriptedResponder();   // installs itself
  ~ScriptedResponder() override;  // restores the interactive responder

  // Queue answers; when the queue is empty a message box gets its default
  // button and an input/file dialog is cancelled.
  void push(Answer a) { answers_.push_back(std::move(a)); }
  void pushButton(int button) { push({button, true, {}}); }
  void pushText(const QString& text) { push({BtnOk, true, text}); }
  void pushCancel() { push({BtnCancel, false, {}}); }

  QStringList texts;      // every message/prompt text, in order
  QStringList captions;
  int count() const { return static_cast<int>(texts.size()); }
  QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
  void clear() { texts.clear(); captions.clear(); answers_.clear(); }

  int message(const MessageRequest& r) override;
  bool input(const InputRequest& r, QString& value) override;
  QString file(const FileRequest& r) override;

 private:
  std::deque<Answer> answers_;
};

}  // namespace zandor::test
