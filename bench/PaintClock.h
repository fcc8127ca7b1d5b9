#pragma once
// Where the repaint after a key goes: between begin() and end() (the
// window's pending events processed, as between a clerk's keys) each moment
// is charged to the widget last sent a paint event, by its class (a scroll
// area's parts by the area's class and the part: "TBillGrid viewport"); the
// time before the first paint to "(events and layout)", the time after the
// last paint began to "(last paint and flush)", as the last widget's own
// paint and the copy to the screen cannot be told apart from outside. The
// parts of one round add up to its total.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zandor::bench {

class PaintClock : public QObject {
 public:
  PaintClock() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintClock() override { QCoreApplication::instance()->removeEventFilter(this); }

  void begin() {
    round_.clear();
    part_ = "(events and layout)";
    painted_ = false;
    running_ = true;
    t_.start();
    last_ = 0;
  }
  void end() {
    if (!running_) return;
    if (painted_) part_ = "(last paint and flush)";
    charge();
    running_ = false;
    for (const auto& [name, p] : round_) {
      Part& part = parts_[name];
      part.ns += p.ns;
      part.paints += p.paints;
    }
    ++rounds_;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (running_ && e->type() == QEvent::Paint && o->isWidgetType()) {
      charge();
      part_ = keyOf(static_cast<QWidget*>(o));
      ++round_[part_].paints;
      painted_ = true;
    }
    return false;
  }
  // One line: the parts of 0.01 ms and more a round, largest first, each
  // with its paint events a round; the smaller ones together.
  void print(int labelWidth) const {
    if (rounds_ == 0) return;
    std::vector<std::pair<std::string, Part>> sorted(parts_.begin(), parts_.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
    std::printf("%-*s painted after a key, mean ms:", labelWidth, "");
    double total = 0, small = 0;
    for (const auto& [name, p] : sorted) {
      const double ms = p.ns / 1e6 / rounds_;
      total += ms;
      if (ms < 0.01) {
        small += ms;
        continue;
      }
      std::printf(" %s %.3f", name.c_str(), ms);
      if (p.paints > 0) std::printf(" x%.1f", double(p.paints) / rounds_);
      std::printf(";");
    }
    std::printf(" others %.3f; = %.3f over %d rounds\n", small, total, rounds_);
    std::fflush(stdout);
  }

 private:
  struct Part {
    qint64 ns = 0;
    long long paints = 0;
  };
  static std::string keyOf(const QWidget* w) {
    const QString name = w->objectName();
    if (name.startsWith(QLatin1String("qt_scrollarea_")) && w->parentWidget())
      return std::string(w->parentWidget()->metaObject()->className()) + " " + name.mid(14).toStdString();
    return w->metaObject()->className();
  }
  void charge() {
    const qint64 now = t_.nsecsElapsed();
    round_[part_].ns += now - last_;
    last_ = now;
  }
  QElapsedTimer t_;
  qint64 last_ = 0;
  bool running_ = false, painted_ = false;
  std::string part_;
  std::map<std::string, Part> round_, parts_;
  int rounds_ = 0;
};

}  // namespace zandor::bench
