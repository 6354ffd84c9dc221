#pragma once
// The window's `Hand`: the signals through which reactive view code sees what the pointer and
// the focus are doing (published once per frame, in one batch), the epoch counters that move
// with every input, and the pointing-kind mirror that keeps "hovers like a mouse" in step
// with the pointer kinds the host reports.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "signals/keyed_set.h"
#include "signals/signal.h"

namespace ulra {

// One per window (a registered cell, swapped with the window's state). Id sets are
// published whole, as sorted-free lists in the order the window holds them.
struct Hand {
  using Ids = std::vector<int32_t>;
  Signal<Ids> hovered{Ids{}};
  Signal<Ids> hover_chain{Ids{}};
  Signal<Ids> pressed_ids{Ids{}};
  Signal<Ids> pressed_chain{Ids{}};
  Signal<Ids> clicked_ids{Ids{}};
  Signal<Ids> double_clicked_ids{Ids{}};
  Signal<Ids> held_ids{Ids{}};
  Signal<Ids> focused_ids{Ids{}};
  Signal<int32_t> focused{0};
  Signal<Ids> focus_visible_ids{Ids{}};
  Signal<std::pair<double, double>> pointer{std::pair<double, double>{-1.0, -1.0}};
  Signal<bool> pointer_down{false};
  Signal<bool> pointer_dragged{false};
  Signal<bool> pointing_mouse{true};
  Signal<Ids> layer_ids{Ids{}};
  // The hovered, focused and focus-shown ids as keyed sets: a reader asks about its own id,
  // so a move of the hover or the focus runs again only the readers of the ids that came
  // or went.
  KeyedSet hover_keys;
  KeyedSet focus_keys;
  KeyedSet focus_visible_keys;
  Signal<int32_t> key_epoch{0};
  Signal<int32_t> pointer_epoch{0};
  // Moves with every input that belongs to an old view hosted in the tree.
  Signal<int32_t> old_view_epoch{0};
  // The pointing-kind mirror: 1 while the pointer hovers like a mouse, else 0. Written at
  // once when the host reports a new kind; `pointing_mouse` follows it at the next publish.
  Signal<int32_t> pointing_kind{1};
};
// The older name of the record, kept for the window-state registry.
using PointingKind = Hand;
extern std::shared_ptr<Hand> current_pointing;
inline Hand& hand() { return *current_pointing; }

// None until the host has reported a pointer kind; then whether the last kind was not touch.
extern std::optional<bool> reported_pointer_is_mouse;
// A developer override of the answer; none when not set.
extern std::optional<bool> pointer_is_mouse_override;

// Reads the pointing-kind signal (tracked), then answers the override, else the reported
// kind, else the host's hover answer, else by the platform kind.
bool pointer_is_mouse();

// Called with the pointer kind of each pointer event (-1 none, 1 touch).
void host_read_update(int32_t kind);

// The epochs: a tracked read, then a write of the value plus 1.
void hand_key_epoch();
void hand_pointer_epoch();
void hand_old_view_epoch();
// The epoch of an input that belongs to an old view's entry number: a negative number (no old
// view) moves the key epoch, any other the old views' input epoch.
void bump_input_epoch(int32_t number);
// A tracked read of the key and pointer epochs: the reader runs again after such input.
void hand_track_epochs();

}  // namespace ulra
