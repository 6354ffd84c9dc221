// The window's list of running drives.
#include "motion/drives.h"

#include <limits>

#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {
// Each drive is kept under its motion's trace, so telling the same motion again replaces its drive
// instead of adding a second. A drive counts as running while its rest time lies past the frame
// time, and an infinite rest time means it has not started. Ticking does not remove finished
// drives; prune_drives does.
constexpr double kInf = std::numeric_limits<double>::infinity();
}

void note_drive(WindowTree& window, const std::shared_ptr<MotionTrace>& trace, Drive drive,
                String text, bool bump) {
  if (bump) trace->bump();
  for (DriveEntry& e : window.drives) {
    if (e.trace == trace) {
      e.drive = std::move(drive);
      e.text = std::move(text);
      return;
    }
  }
  window.drives.push_back(DriveEntry{trace, std::move(drive), std::move(text)});
}

void motion_trace_told(WindowTree& window, const std::shared_ptr<MotionTrace>& trace, Drive drive,
                       const String& what, const String& told_at) {
  trace->label(what, told_at);
  String text = (what.empty() ? String() : what + u", ") + u"told at " + told_at;
  note_drive(window, trace, std::move(drive), std::move(text), true);
}

double start_drive(WindowTree& window, const std::shared_ptr<MotionTrace>& trace, Drive drive,
                   const String& what, const String& told_at) {
  motion_trace_told(window, trace, std::move(drive), what, told_at);
  // Inside a frame the frame's own time is the start, so drives started in the same frame share
  // it. Outside one, a frame has to be asked for, or nothing would tick the drive.
  if (window.frame_running) return window.frame_ms;
  want_frame("a drive started outside a frame");
  return now_ms();
}

void tick_drives(WindowTree& window) {
  // A tick may tell another motion and so grow the list: walk it by index.
  for (size_t i = 0; i < window.drives.size(); ++i) {
    // Works on a copy: a tick that tells a motion can reallocate the list or replace this very
    // entry while its function is still running.
    Drive d = window.drives[i].drive;
    double t = window.frame_ms;
    if (d.reads_clock && d.reads_clock()) {
      ++window.drive_clock_reads;
      t = clock_read_by(window, window.drives[i].trace.get(), "a window's drive ticks");
    }
    if (d.tick) d.tick(t);
  }
}

bool drives_running(const WindowTree& window) {
  for (const DriveEntry& e : window.drives) {
    if (e.drive.rest_time(window.frame_ms, window.frame_count) > window.frame_ms) return true;
  }
  return false;
}

std::vector<String> drive_lines(const WindowTree& window) {
  std::vector<String> out;
  for (const DriveEntry& e : window.drives) {
    double r = e.drive.rest_time(window.frame_ms, window.frame_count);
    // Written as a negation so that a NaN rest time counts as at rest too, as it does in
    // drives_running.
    if (!(r > window.frame_ms)) continue;
    String s = r == kInf ? String(u"not started") : u"at rest at " + number_text(r) + u" ms";
    out.push_back(e.text + u" (" + s + u")");
  }
  return out;
}

bool prune_drives(WindowTree& window) {
  bool unstarted = false;
  size_t k = 0;
  for (size_t i = 0; i < window.drives.size(); ++i) {
    double r = window.drives[i].drive.rest_time(window.frame_ms, window.frame_count);
    if (!(r > window.frame_ms)) continue;
    if (r == kInf) unstarted = true;
    // Closes the gaps in place: running drives at 0, 2 and 3 end up at 0, 1 and 2.
    if (k != i) window.drives[k] = std::move(window.drives[i]);
    ++k;
  }
  window.drives.resize(k);
  return unstarted;
}

}  // namespace ulra
