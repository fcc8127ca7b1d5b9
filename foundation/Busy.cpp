/*
 * Passes busy on and off straight to one installed handler, keeping no count of nested calls.
 */
#include "foundation/Busy.h"

namespace {
std::function<void(bool)>& handler() {
  static std::function<void(bool)> h;
  return h;
}
}  // namespace

void zandor::setBusyHandler(std::function<void(bool)> h) { handler() = std::move(h); }

void ShowBusy() {
  if (handler()) handler()(true);
}

void HideBusy() {
  if (handler()) handler()(false);
}
