#pragma once
// For the benchmarks: named spans of a window's work (a scan's lookup, the
// line's values, its rules, the grid, the totals...), so a benchmark can say
// where a key's time goes. A span costs the test of one pointer when no one
// listens. Spans nest: a listener charges each moment to the innermost one
// open. The statements of the query classes are the span "statement".
namespace zandor {

class StageListener {
 public:
  virtual ~StageListener() = default;
  virtual void enter(const char* stage) = 0;
  virtual void leave() = 0;
};

// Sets the listener (nullptr: none). Only for the thread that runs the
// windows, and never while a span is open.
void setStageListener(StageListener* listener);

namespace detail {
extern StageListener* stageListener;
}

// The span of its own lifetime, named by a string literal.
class TimedStage {
 public:
  explicit TimedStage(const char* stage) : listener_(detail::stageListener) {
    if (listener_) listener_->enter(stage);
  }
  ~TimedStage() {
    if (listener_) listener_->leave();
  }
  TimedStage(const TimedStage&) = delete;
  TimedStage& operator=(const TimedStage&) = delete;

 private:
  StageListener* listener_;
};

}  // namespace zandor
