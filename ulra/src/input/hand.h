#pragma once
// Move states (nodes that follow a drag along an axis), the drag hook (raw drags for views
// that ask for them), and the publishing of the window's input state to the `Hand`.
#include <cstdint>
#include <string>
#include <utility>

#include "input/input_window.h"
#include "window/pointer_kind.h"

namespace ulra {

bool move_state_press(int32_t node, double x, double y);
bool move_state_move(int32_t node, double x, double y);
void move_state_release(int32_t node, double x, double y, double vx, double vy, bool claimed);
void release_move_state(int32_t node);
// A delayed touch press that moved more than 10 px before the drag was decided lets go.
void move_state_touch_check(int32_t node, double x, double y);

void drag_begin(int32_t node, double x, double y);

// The frame watch's read labels: counted, the latest kept, collected only while switched on.
struct FrameWatchReads {
  int32_t count{0};
  std::string latest;
  bool collecting{false};
};
FrameWatchReads& frame_watch_reads();
void note_read_label(std::string text);
void pointer_grab_move(double x, double y);
void release_pointer_grab(double x, double y, bool cancelled);

// One batch: hover, press, click, focus sets, the pointer and the layer ids. `gesture_start`
// is the press gesture's start point (for `pointer_dragged`), `held` the node held over.
// Writes only what differs from what the signals hold.
void publish_hover(const WindowTree& w, std::pair<double, double> gesture_start, int32_t held);
// Where the press gesture began: its record's start, or the press point for a press the
// record has not stepped over yet.
std::pair<double, double> press_gesture_start();
// The focused id (only when it changed) and the ring set.
void publish_focus(const WindowTree& w);

}  // namespace ulra
