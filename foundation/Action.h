#pragma once
// A guarded action that failed (after its message was shown) throws
// ActionAborted; the slot where the user's action began catches it with
// runGuarded(), so the abort never crosses the event loop.
#include <exception>
#include <functional>

class ActionAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "action aborted"; }
};

// Runs `action`; returns false when it was aborted.
inline bool runGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const ActionAborted&) {
    return false;
  }
}

[[noreturn]] inline void Abort() { throw ActionAborted(); }
