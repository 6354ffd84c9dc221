#pragma once
// The frame watch: the frame body's bracket. Its frame start drains host events and polls
// streams (through the steps the runtime installs), then the window host's tree pass runs.
// It is also the place that will explain why a frame ran; for now it keeps the epoch of
// outside pokes, the per-tag message counts and the reason texts the next-frame rule reads,
// and checks nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostapi/host.h"

namespace ulra {

struct WindowTree;

struct FrameWatchSteps {
  // At the frame start, in order: publishing the window's metrics, taking host events,
  // polling streams.
  std::vector<std::function<void(double w, double h, double s)>> frame_start;
  // Before the tree pass builds: queued host events, stream presents.
  std::vector<std::function<void()>> before_tree;
  // After the paint: finished stream frames to their feeders.
  std::vector<std::function<void()>> after_paint;
};
FrameWatchSteps& frame_watch_steps();

struct FrameWatch {
  int64_t epoch{0};            // raised by every poke
  int64_t epoch_at_start{-1};  // the epoch the current frame started with
  std::string paint_reason;    // a value paint read changed while it painted
  std::string layout_reason;   // a value layout read changed while it laid out
  bool layout_again{false};    // layout asked for another pass
  bool in_layout{false};
  bool may_reuse{false};
  bool reuse_allowed{false};
  int32_t frames{0};
  struct TagCount {
    int32_t events{0};
    int64_t length{0};
  };
  std::map<String, TagCount> messages;  // per tag: events and text plus byte lengths
};
FrameWatch& frame_watch();

// Runs the frame body of the window; answers the frame clock (ms) at the start of its tree
// work.
double frame_watch_begin(WindowTree& window, double w, double h, double s, double now);
void frame_watch_end(WindowTree& window);

void frame_watch_poke();
// A poke that also asks for a frame.
void frame_watch_poke_request();
void frame_watch_count_message(const HostEvent& event);
// Runs body as one watched event of that kind.
void frame_watch_event(const std::string& kind, const std::function<void()>& body);
void frame_watch_reset();

}  // namespace ulra
