#pragma once
// The busy animation of the main window, shown while long work runs in a
// window of any layer. The main window installs the handler; without one
// (tests, tools) the calls do nothing.
#include <functional>

namespace zandor {
void setBusyHandler(std::function<void(bool busy)> handler);
}  // namespace zandor

void ShowBusy();
void HideBusy();

// Shows the busy bar for the lifetime of the object.
class BusyScope {
 public:
  BusyScope() { ShowBusy(); }
  ~BusyScope() { HideBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};
