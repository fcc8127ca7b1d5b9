#pragma once
// The close question every window asks, declared apart from the base
// windows so that rules and services can hand it on without a widget header.
#include <functional>

class QWidget;

// The close question of a window with a modified flag: nothing to ask
// while the flag is clear; otherwise "是否保存数据？" — Yes runs `save`
// (the window stays when it fails), No runs `discard`, Cancel stays.
// True when the window may close.
namespace zandor {
bool maybeSave(QWidget* window, const std::function<bool()>& save, const std::function<void()>& discard);
}  // namespace zandor
