#pragma once
// Gestures made with the right or the middle mouse button on nodes of the view tree: a node
// with a handler for a button gets a begin when that button goes down over it, moves while
// any of its buttons is held, and an end per button when it comes up. The node that took the
// begin holds a capture, so moves and ends reach it wherever the pointer goes.
#include <cstdint>
#include <functional>

#include "view/tree.h"

namespace ulra {

struct ButtonEvent {
  int32_t phase{0};               // 0 begin, 1 move, 2 end
  int32_t button{0};              // 2 right, 3 middle; 0 for moves
  int32_t mask{0};                // the capture's buttons after the event: 2 right, 4 middle
  double local_x{0}, local_y{0};  // relative to the node's rectangle, in its own units
  double x{0}, y{0};              // window point
  double time{0};
};
using ButtonHandler = std::function<void(const ButtonEvent&)>;

// Gives the node a handler for the buttons in `mask` (2 right, 4 middle); the entry goes with
// the node. A gone view is answered unchanged.
View on_button_gesture(View v, int32_t mask, ButtonHandler handler);

struct ButtonGestures {
  static bool begin(Tree& tree, double x, double y, double time, int32_t button);
  static void move(Tree& tree, double x, double y, double time);
  static bool end(Tree& tree, double x, double y, double time, int32_t button);
  static void cancel(Tree& tree, double x, double y, double time);
  static void set_pointer_locked(Tree& tree, bool locked);
  static bool pointer_locked(Tree& tree);
  // A capture whose node still lives.
  static bool has_live_capture(Tree& tree);
  static void forget(Tree& tree, int32_t slot);
};

// The window's pointer route for the right and middle buttons: press (kind 0), move (1),
// release (2), cancel (3). True when the event was handled here; the middle button's press
// and release always are, also without a view tree.
bool route_button_gesture(Tree* tree, int32_t kind, double x, double y, int32_t button,
                          double time);

}  // namespace ulra
