#pragma once
// The window host's event run: every host callback of a window runs through it against the
// current view tree at the event's time, with the hover refreshed after it; an outermost
// event that took 24 ms or more writes one line to the performance log.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ulra {

using String = std::u16string;

struct Tree;

// What a slow event changed in its tree.
struct EventCounts {
  int64_t made{0}, gone{0}, bound{0}, laid{0};
  int64_t alive_before{0}, alive_after{0};
};

// Runs one event: the before-step, settling to the event time when asked, the after-step.
void log_frame_event(const std::function<void()>& before, const std::function<void()>& after,
                     const std::string& kind, bool settle);

// nearest(x): x for 0, NaN and magnitudes of 2^52 or more; halves round up; keeps the sign of
// values that round to zero.
double nearest_number(double x);
// The performance-log line of a slow event.
std::string slow_event_line(const std::string& kind, int32_t in_frame, double ms,
                            const EventCounts& counts, double mem_before_mb, double mem_after_mb);
// Live node slots of a tree (0 when it has been disposed).
int64_t tree_alive_count(const Tree& tree);

}  // namespace ulra
