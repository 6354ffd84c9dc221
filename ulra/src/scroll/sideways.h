#pragma once
// Sideways boxes: boxes of the window tree whose content scrolls inside them along one axis,
// kept per window by the box's id. Text fields that may show several lines make one with the
// down axis; other boxes are registered by the layout each pass. Also the requests that
// bring a node into view inside registered boxes, and the text field's box layout.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "motion/motion.h"
#include "scroll/bars.h"
#include "signals/signal.h"
#include "window/drive.h"

namespace ulra {

struct WindowTree;
struct Theme;
struct TextField;
struct FieldBox;

struct SidewaysBox {
  int32_t axis{1};  // 0 across (left and right), otherwise down
  double offset{0};
  double max_offset{0};
  double velocity{0};  // release velocity of the last drag, px per ms
  double fling_from{0}, fling_velocity{0};
  double fling_start{0};  // +inf while a fling waits for its first step
  double fling_end{-1};   // negative: no fling
  double fling_to{0};
  std::shared_ptr<MotionTrace> trace;
  bool dragging{false};
  int32_t box_index{-1}, content_index{-1};
  int32_t layout_pass{-1};
  BarFade bar;
  // The window's theme when the box was last asked for; the bar takes its text colour.
  std::shared_ptr<const Theme> bar_look;
  double last_active{-1e9};
  int32_t registered_frame{-1};
  bool field_owned{false};
  Signal<int32_t> version{0};
  double edge_speed{0}, edge_since{0};  // text selection scrolling past the box's edge
  // The text field's caret (index, anchor, text length) as of its last box layout.
  std::array<int32_t, 3> caret_stamp{-1, -1, -1};

  static constexpr double kDecay = 0.996;  // speed kept per ms of a fling
  static constexpr double kStopSpeed = 0.02;

  void bump() { version.set(version.untracked() + 1); }
  bool fling_runs() const { return fling_end >= 0; }
  bool fling_pending() const;
  // The fling step at frame time now, sampled at t.
  void step(double now, double t);
  double active_until() const;
  double moving_until(double now, int32_t frame) const;
};

// The release of a box drag with the pointer's velocities (px per ms, already clamped): a
// release at 0.02 px per ms or faster flings at the box's next step, a slower one leaves the
// box where it is. With "ULRA_MOTION_LOG" at "1" each release writes a "MOTION" line.
void sideways_fling(WindowTree& w, int32_t id, double vx, double vy);

// A box's drive: at rest once `moving_until` has passed; ticks do nothing.
Drive sideways_box_drive(std::shared_ptr<SidewaysBox> box);

// The window's box of id, made with the axis when absent, then stepped for this frame.
SidewaysBox& sideways_box_for(WindowTree& w, int32_t id, int32_t axis);
// After the layout: boxes named by records take those records' indices for this pass.
void register_sideways_nodes(WindowTree& w);
// Per-frame upkeep: boxes no longer registered go (unless dragged); registered boxes take
// their reach from the laid records. `is_text_field` tells whether an id still is a field.
void update_sideways_boxes(WindowTree& w, const std::function<bool(int32_t id)>& is_text_field);
// Whether a record of this frame's node table carries the id; pooled records past the
// frame's count are not live.
bool sideways_id_is_live(WindowTree& w, int32_t id);
void want_in_view(WindowTree& w, int32_t id);
void bring_into_view_step(WindowTree& w);

// The text field's layout in its box: the text laid at the inner width and scrolled so that
// the caret shows, sideways for one line and down (through the box, when it has one) for
// several.
void layout_text_field(TextField& field, const FieldBox& box, SidewaysBox* down);

}  // namespace ulra
