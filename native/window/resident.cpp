/*
 * Turns a close into a delayed hide and switches full screen, both through injected operations
 * that are tested before use. A close cloaks the window and starts a timer; a show or activation
 * before it fires cancels the put-away. The window glue's counters record both outcomes.
 */
#include "native/window/resident.h"

#include "native/window/window_glue.h"

namespace rovel::native {

int32_t FullscreenToggle::toggle(int32_t on) {
  if (on < 0) return on_;
  if (!ops_.main_exists || !ops_.main_exists()) return on_;
  int32_t want = on != 0 ? 1 : 0;
  if (want == on_) return on_;
  if (!ops_.apply || !ops_.apply(want == 1)) return on_;
  on_ = want;
  return on_;
}

bool ResidentWindow::close() {
  if (pending_) return true;
  pending_ = true;
  // Ties the timer to this close: after close (1), cancel (2) and close again (3), the first timer
  // still holds 1 and does nothing.
  uint64_t gen = ++generation_;
  if (ops_.cloak) ops_.cloak(true);
  if (ops_.after)
    ops_.after(kPutAwayDelayMs, [this, gen] {
      if (gen == generation_) end_put_away();
    });
  count_put_away();
  if (ops_.release_media) ops_.release_media();
  if (ops_.post_wake) ops_.post_wake();
  return true;
}

void ResidentWindow::cancel_put_away() {
  pending_ = false;
  ++generation_;
  if (ops_.cloak) ops_.cloak(false);
  count_wake();
  if (ops_.post_wake) ops_.post_wake();
}

void ResidentWindow::shown() {
  if (pending_) {
    cancel_put_away();
    return;
  }
  count_wake();
  if (ops_.post_wake) ops_.post_wake();
}

void ResidentWindow::activated() {
  if (pending_) cancel_put_away();
}

void ResidentWindow::end_put_away() {
  if (!pending_) return;
  pending_ = false;
  ++generation_;
  // Hidden before uncloaking, or the window would flash back into view.
  if (ops_.hide) ops_.hide();
  if (ops_.cloak) ops_.cloak(false);
}

}  // namespace rovel::native
