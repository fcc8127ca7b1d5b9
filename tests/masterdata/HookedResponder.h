#pragma once
// A scripted responder that lets another desk act while the clerk reads
// the first question: what the member delete is tested against.
#include <functional>
#include <utility>

#include "tests/support/TestSupport.h"

namespace zandor::test {

// Answers as the scripted responder does, after running `hook` once at the
// first question: what another desk does while the clerk reads it.
class HookedResponder : public DialogResponder {
 public:
  HookedResponder(ScriptedResponder* inner, std::function<void()> hook) : inner_(inner), hook_(std::move(hook)) {
    setDialogResponder(this);
  }
  ~HookedResponder() override { setDialogResponder(inner_); }
  int message(const MessageRequest& r) override {
    if (hook_) std::exchange(hook_, {})();
    return inner_->message(r);
  }
  bool input(const InputRequest& r, QString& value) override { return inner_->input(r, value); }
  QString file(const FileRequest& r) override { return inner_->file(r); }

 private:
  ScriptedResponder* inner_;
  std::function<void()> hook_;
};

}  // namespace zandor::test
