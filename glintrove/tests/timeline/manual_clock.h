#pragma once
// A main-view clock the test moves by hand, with the main view's timer list over it.

#include "rovel/common/app_shell.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/segments.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace rovel::testing {

struct ManualClock {
  struct Timer {
    double at;
    int seq;
    std::function<void()> fn;
    std::shared_ptr<bool> live;
  };
  double now = 100000;
  std::vector<Timer> timers;
  int seq = 0;

  void install() {
    set_main_view_clock([this] { return now; });
    set_main_scheduler([this](double at, std::function<void()> fn) {
      auto live = std::make_shared<bool>(true);
      timers.push_back({at, seq++, std::move(fn), live});
      return TimerCancel([live] { *live = false; });
    });
  }
  void uninstall() {
    set_main_view_clock({});
    set_main_scheduler({});
    timers.clear();
  }
  // Runs every timer due up to t in time order, the clock standing at each one's time.
  void advance_to(double t) {
    for (;;) {
      auto best = timers.end();
      for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (!*it->live || it->at > t) continue;
        if (best == timers.end() || it->at < best->at ||
            (it->at == best->at && it->seq < best->seq))
          best = it;
      }
      if (best == timers.end()) break;
      Timer timer = std::move(*best);
      timers.erase(best);
      now = std::max(now, timer.at);
      timer.fn();
    }
    timers.erase(
        std::remove_if(timers.begin(), timers.end(), [](const Timer& x) { return !*x.live; }),
        timers.end());
    now = std::max(now, t);
  }
  void advance(double ms) { advance_to(now + ms); }
  std::size_t pending() const {
    return static_cast<std::size_t>(
        std::count_if(timers.begin(), timers.end(), [](const Timer& x) { return *x.live; }));
  }
};

// Segments of the given [start, end) ms after a buffer start of 1e12.
inline void set_buffer(const std::vector<std::pair<double, double>>& pieces) {
  auto& list = segment_list();
  list.clear();
  int n = 0;
  for (const auto& [a, b] : pieces) {
    Segment s;
    std::string name = "/buf/seg" + std::to_string(n++) + ".mp4";
    s.path = String(name.begin(), name.end());
    s.startMs = 1e12 + a;
    s.durationMs = b - a;
    s.fps = 30;
    list.push_back(s);
  }
  bump_buffer_version();
}

}  // namespace rovel::testing
