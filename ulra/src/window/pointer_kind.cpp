/*
 * Decides whether the pointer hovers like a mouse and mirrors the answer into a signal, so that
 * observers run again when it changes. Host reports update the stored kind first and then the
 * signal; the epoch functions below bump counters on the current window's hand.
 */
#include "window/pointer_kind.h"

#include "hostapi/host.h"
#include "signals/graph.h"

namespace ulra {

std::shared_ptr<Hand> current_pointing = std::make_shared<Hand>();
std::optional<bool> reported_pointer_is_mouse;
std::optional<bool> pointer_is_mouse_override;

bool pointer_is_mouse() {
  // Read before any return, so an observer subscribes whichever source gives the answer.
  current_pointing->pointing_kind.get();
  if (pointer_is_mouse_override) return *pointer_is_mouse_override;
  if (reported_pointer_is_mouse) return *reported_pointer_is_mouse;
  int32_t hover = host_call([](Host& h) { return h.hover_pointer(); });
  if (hover == 0) return true;
  if (hover == 1) return false;
  int32_t platform = host_call([](Host& h) { return h.platform(); });
  return platform != 1 && platform != 2;
}

void host_read_update(int32_t kind) {
  if (kind < 0) return;
  reported_pointer_is_mouse = kind != 1;
  // Untracked, so an observer calling this does not subscribe to the signal written below.
  bool mouse = untracked([] { return pointer_is_mouse(); });
  const Signal<int32_t>& sig = current_pointing->pointing_kind;
  int32_t want = mouse ? 1 : 0;
  if (sig.untracked() != want) sig.set(want);
}

namespace {
void bump(const Signal<int32_t>& s) { s.set(s.get() + 1); }
}  // namespace

void hand_key_epoch() { bump(hand().key_epoch); }
void hand_pointer_epoch() { bump(hand().pointer_epoch); }
void hand_old_view_epoch() { bump(hand().old_view_epoch); }
void bump_input_epoch(int32_t number) {
  if (number < 0)
    hand_key_epoch();
  else
    hand_old_view_epoch();
}
void hand_track_epochs() {
  hand().key_epoch.get();
  hand().pointer_epoch.get();
}

}  // namespace ulra
