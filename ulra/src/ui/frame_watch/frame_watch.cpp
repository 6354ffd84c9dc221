/*
 * Brackets one frame: the start steps, the steps before the tree, the window's tree pass and the
 * steps after the paint, in that order. Pokes raise one epoch counter, and a frame keeps the value
 * it started with, so a later poke shows as a difference between the two.
 */
#include "ui/frame_watch/frame_watch.h"

#include <chrono>

#include "paint/upkeep.h"
#include "ui/app/frame_state.h"
#include "ui/app/window_tree.h"
#include "ui/view_host/window_host.h"

namespace ulra {

namespace {

// A steady clock does not jump with the wall clock, but only differences between its readings mean
// anything.
double clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Installed once: outside events and frame requests between frames poke the watch.
bool g_hooked = [] {
  frame_watch_poke_hook() = [] { ++frame_watch().epoch; };
  return true;
}();

}  // namespace

FrameWatchSteps& frame_watch_steps() {
  static FrameWatchSteps s;
  return s;
}

FrameWatch& frame_watch() {
  static FrameWatch w;
  return w;
}

double frame_watch_begin(WindowTree& window, double w, double h, double s, double now) {
  (void)g_hooked;
  FrameWatch& fw = frame_watch();
  // Taken before the steps run, so a poke made by one of them counts as coming during this frame.
  fw.epoch_at_start = fw.epoch;
  fw.paint_reason.clear();
  fw.layout_reason.clear();
  fw.layout_again = false;
  ++fw.frames;
  FrameWatchSteps& steps = frame_watch_steps();
  for (auto& step : steps.frame_start) step(w, h, s);
  // Read after the frame_start steps, so their time is not part of the tree work.
  double start = clock_ms();
  for (auto& step : steps.before_tree) step();
  window_frame(w, h, s, now);
  for (auto& step : steps.after_paint) step();
  (void)window;
  return start;
}

void frame_watch_end(WindowTree& /*window*/) { frame_watch().in_layout = false; }

void frame_watch_poke() { ++frame_watch().epoch; }

void frame_watch_poke_request() {
  frame_watch_poke();
  request_frame();
}

void frame_watch_count_message(const HostEvent& e) {
  // A tag's first message creates its entry with zero counts.
  FrameWatch::TagCount& c = frame_watch().messages[e.tag];
  ++c.events;
  c.length += static_cast<int64_t>(e.text.size() + e.bytes.size());
}

void frame_watch_event(const std::string& /*kind*/, const std::function<void()>& body) { body(); }

void frame_watch_reset() {
  FrameWatch& fw = frame_watch();
  // The epoch outlives the reset, so the count never steps back.
  int64_t epoch = fw.epoch;
  fw = FrameWatch{};
  fw.epoch = epoch;
}

}  // namespace ulra
