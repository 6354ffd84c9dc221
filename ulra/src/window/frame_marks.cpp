/*
 * Turns layout marks, timed wishes and clock reads into state on the current window tree and,
 * where needed, a request to the host for a frame. Marks made during a build attempt or its layout
 * set the repass fields instead, so the pass builds again. Timed wishes keep the earliest moment,
 * and the wakes of kept parts feed the same wished times. Clock readers subscribe through the
 * frame clock signal but return the window's own frame time.
 */
#include "window/frame_marks.h"

#include "paint/kept_part.h"
#include "signals/graph.h"
#include "window/frame_state.h"
#include "window/side_tables.h"
#include "window/window_tree.h"

namespace ulra {

bool building_frame = false;
bool in_build = false;
bool in_layout = false;
bool frame_body_running = false;
int32_t paint_phase = 0;
std::shared_ptr<Signal<double>> frame_clock_signal = std::make_shared<Signal<double>>(0.0);

std::string place_of(const char* file, int line, int column) {
  return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// A kept part that marks the layout as it is built must be built again every frame, or the
// mark is lost when it is reused.
void mark_layout_dirty() {
  kept_clock_each_frame();
  window_tree().layout_dirty = true;
  request_frame_if_idle();
}

// While the frame body runs, the mark is set without asking for a frame. The first place to mark
// stays as the reason until it is cleared.
void mark_layout_dirty_at(const std::string& place) {
  kept_clock_each_frame();
  WindowTree& w = window_tree();
  w.layout_dirty = true;
  if (!frame_body_running && (frame_time_now < 0 || in_frame)) request_frame_if_idle();
  if (!w.layout_reason) w.layout_reason = place;
}

void mark_layout_dirty_for(const std::string& reason, const std::string& place) {
  // Any time in a build attempt, not only its layout: old views made or moved while the
  // records are built must make the pass build again.
  if (building_frame || in_layout) {
    kept_clock_each_frame();
    WindowTree& w = window_tree();
    // This branch leaves layout_dirty alone and asks for no frame; a later mark in the same pass
    // overwrites the reason.
    w.repass_wanted = true;
    w.layout_marked_in_pass = true;
    w.repass_reason = reason;
    return;
  }
  mark_layout_dirty_at(place);
}

int64_t frame_wishes_asked = 0;

void want_frame_at(double t, bool idle, const std::string& label) {
  WindowTree& w = window_tree();
  ++frame_wishes_asked;
  // A kept part reused without its build would not ask again: it waits on the clock instead.
  kept_clock_wait(w.frame_ms, t, idle);
  // A negative wished time means none. With an idle wish for 500 and then a non-idle one for 700,
  // wished_frame_ms stays 500 and wished_frame_ms_2 becomes 700.
  if (w.wished_frame_ms < 0 || t < w.wished_frame_ms) {
    w.wished_frame_ms = t;
    w.wished_frame_label = label;
  }
  if (!idle && (w.wished_frame_ms_2 < 0 || t < w.wished_frame_ms_2)) w.wished_frame_ms_2 = t;
}

void want_frame_after(double delay, bool idle, const std::string& label) {
  WindowTree& w = window_tree();
  if (!idle && !w.frame_reason) w.frame_reason = label;
  double t = w.frame_ms + delay;
  // The negated test also catches NaN: at frame time 1000 a delay of 0, -5 or NaN gives 1001, so
  // the wish lies after the current frame.
  if (!(t > w.frame_ms)) t = w.frame_ms + 1;
  want_frame_at(t, idle, label);
}

void record_clock_reader(const std::string& label, const void* owner) {
  ClockReaderSlots& s = window_tree().clock_readers;
  ++s.reads;
  if (paint_phase == 1) {
    if (s.paint.empty()) {
      s.paint = label;
      s.paint_owner = owner;
    }
  } else if (in_layout) {
    if (s.layout.empty()) {
      s.layout = label;
      s.layout_owner = owner;
    }
  } else if (s.general.empty()) {
    s.general = label;
    s.general_owner = owner;
  }
}

double clock_read(const std::string& label) {
  if (has_observer()) {
    record_clock_reader(label, nullptr);
    frame_clock_signal->get();
  }
  return window_tree().frame_ms;
}

double clock_read_until(double deadline, const std::string& label) {
  WindowTree& w = window_tree();
  // Once the frame time reaches the deadline the reader no longer subscribes, so new frame times
  // stop running it again.
  if (deadline > w.frame_ms && has_observer()) {
    record_clock_reader(label, nullptr);
    frame_clock_signal->get();
  }
  return w.frame_ms;
}

double clock_read_by(WindowTree& window, const void* owner, const std::string& label) {
  if (has_observer()) {
    record_clock_reader(label, owner);
    frame_clock_signal->get();
  }
  return window.frame_ms;
}

void set_clear_rgb(int32_t rgb) {
  uint32_t c = static_cast<uint32_t>(rgb);
  window_tree().clear_rgb = {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                             (c & 255) / 255.0};
}

void drop_side_object(NodeId node) {
  std::shared_ptr<SideObject>* entry = side_objects.get(node);
  if (entry == nullptr) return;
  if (*entry && (*entry)->watch) (*entry)->watch.dispose();
  side_objects.remove(node);
}

void release_binding(Watch& slot) {
  if (slot) slot.dispose();
  slot = Watch();
}

void kept_clock_prune(WindowTree& window) {
  KeptClock& c = kept_clock();
  // Wakes without subscribers must go first, or the next call would wish frames for them.
  std::erase_if(c.wakes, [](const ClockWake& w) { return !w.fired.node()->subs; });
  kept_clock_wished_times(window);
}

void kept_clock_wished_times(WindowTree& window) {
  for (const ClockWake& w : kept_clock().wakes) {
    // Wakes at or before the current frame time are skipped; idle ones can lower only the first
    // wished time.
    if (!(w.at > window.frame_ms)) continue;
    if (window.wished_frame_ms < 0 || window.wished_frame_ms > w.at) {
      window.wished_frame_ms = w.at;
      window.wished_frame_label = "a kept part";
    }
    if (!w.idle && (window.wished_frame_ms_2 < 0 || window.wished_frame_ms_2 > w.at))
      window.wished_frame_ms_2 = w.at;
  }
}

}  // namespace ulra
