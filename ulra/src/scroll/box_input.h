#pragma once
// How the user moves a scroll box of the view tree: dragging its content, turning the wheel
// over it, and asking it to bring a part into view; the drag and wheel steps of an elastic
// box, and the snapping that keeps scrolled content on device pixels.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "scroll/fling_path.h"
#include "scroll/memory.h"
#include "scroll/scroll_state.h"
#include "view/tree.h"

namespace ulra {

// What the tree's window answers for its scroll boxes, and the boxes of the tree.
struct ScrollBoxHooks {
  // May a drag with this displacement go to a scroll box at all.
  std::function<bool(double dx, double dy)> drag_permission = [](double, double) { return true; };
  std::function<ScrollFeel()> scroll_feel = [] { return ScrollFeel{}; };
  std::function<double()> keyboard_height = [] { return 0.0; };
  // Boxes that keep a part in view until the user moves them.
  std::unordered_set<int32_t> keep_in_view;
  // Scroll states by the slot of their box.
  std::unordered_map<int32_t, std::weak_ptr<ScrollState>> states;
  // Boxes whose content moves at paint time (elastic vertical boxes), by the box's slot.
  std::unordered_map<int32_t, std::weak_ptr<ScrollState>> paint_shifted;
  // Scroll position memories by the slot of the node that remembers.
  ScrollMemories memories;
};
ScrollBoxHooks& scroll_box_hooks(Tree& tree);

// Files the box's state under its slot and installs its drag claim, drag and wheel handlers.
void install_box_input(View box, const std::shared_ptr<ScrollState>& state);

double drag_slop_of(int32_t kind);
double drag_slop(ScrollState& s, Tree& tree);
bool drag_claim(ScrollState& s, Tree& tree, double dx, double dy);
void box_drag(ScrollState& s, const View& box, const DragEvent& e);
bool box_wheel(ScrollState& s, const View& box, const WheelEvent& e);
// Brings [a, b] (box coordinates along its axis) into the visible band; answers how far the
// box moved, so an enclosing box can reveal what remains.
double box_reveal(ScrollState& s, const View& box, double a, double b);
double keyboard_overlap(const View& box);
// The nearest box around the view (itself included) along the asked axis.
std::shared_ptr<ScrollState> enclosing_scroll(const View& v, bool horizontal);

// Steps of an elastic box.
void drag_by(ScrollState& s, const View& box, double t, double d);
bool wheel_ease_by(ScrollState& s, const View& box, double t, double d);
double snapped_settle_time(ScrollState& s, double base, double d, double v, double tau = 42,
                           std::optional<double> maximum = std::nullopt);
std::function<double(double)> snap_of(ScrollState& s, Tree& tree, int32_t content);
double snap_shift(ScrollState& s, Tree& tree, int32_t content, double a, double b);
double ease_toward_opt(double d, double v, double t, std::optional<double> tau = std::nullopt);

}  // namespace ulra
