#pragma once
// The build and layout watches of the frame watch: the whole frame's tree pass runs inside the
// build watch and its layout inside the layout watch, so a value either of them read directly
// (not through a binding or part of its own) makes the next frame whole and says why. Their
// callbacks ask for a frame between frames, and note a reason for the next frame when the
// value changed while this one ran. The clock reads of the frame are listed here too.
#include <cstdint>
#include <string>
#include <vector>

#include "signals/watch.h"

namespace ulra {

struct WindowTree;

// A read of the clock as the frame watch notes it: the time read and where it came from
// ("tree": the time of the event the view tree handles; "frame": the frame's start; "between":
// the host clock).
struct ClockRead {
  double time{0};
  std::string source;
};

struct FrameWatches {
  Watch build, layout;  // made on first use
  // From the moment the frame's reasons are worked out until the frame ends: a change a
  // callback sees then is noted for the next frame.
  bool reasons_taken{false};
  std::vector<ClockRead> clock_reads;
  uint32_t writes_at_read{0};  // the write count at the last noted read
};
FrameWatches& frame_watches();

// The watches, each made when absent. A new watch is owed, so it makes a whole frame.
Watch build_watch();
Watch layout_watch();
// Owed: something the watch read changed since it last ran (or it never ran).
bool build_watch_owed();
bool layout_watch_owed();

// The whole frame's tree pass, run inside the build watch with the frame's metrics.
double frame_tree_pass(WindowTree& window, double w, double h, double s, double now);
// Has the tree pass run its layout inside the layout watch.
void install_layout_watch();

// The frame's reasons are worked out: what the callbacks see from here on is for the next
// frame, and the frame's clock reads are listed afresh.
void mark_reasons_taken();
// The frame ended: callbacks see changes between frames again.
void frame_watches_frame_end();
void frame_watches_drop();

// Notes a read of the clock for the frame watch.
void note_clock_read();

// The reason a whole frame gives for an owed build watch (empty when not owed) and for an owed
// layout watch; `build_site` and `layout_site` are the phases' first clock readers in words.
std::string build_watch_reason(const std::string& build_site, const std::string& set_at);
std::string layout_watch_reason(const std::string& layout_site);

}  // namespace ulra
