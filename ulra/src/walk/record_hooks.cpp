/*
 * Swaps a layer record's instance hook and ink into the shared paint state and hands back what
 * they replaced, for restore_record_hooks to put back once the record has painted. Two flags tell
 * which halves were swapped, so the other half is left as it is.
 */
#include "walk/record_hooks.h"

#include <utility>

#include "paint/utilities.h"
#include "window_host/layer_paint.h"

namespace ulra {

HeldRecordHooks install_record_hooks(const WindowTree& w, int32_t index) {
  HeldRecordHooks held;
  if (layer_paint_state().mode == 1) return held;
  const LayerRecord* layer = paint_record(w, index);
  if (layer == nullptr) return held;
  PaintState& ps = paint_state();
  if (layer->instance_hook) {
    held.hook = true;
    // Moved rather than copied, as the slot is overwritten below; restoring moves it out again, so
    // held serves for one restore.
    held.instance_hook = std::move(ps.instance_hook);
    held.hook_index = ps.hook_index;
    held.band_top = ps.hook_band_top;
    held.band_bottom = ps.hook_band_bottom;
    const ClipRects clip = current_clip_rects();
    ps.instance_hook = layer->instance_hook;
    ps.hook_index = 0;
    ps.hook_band_top = clip.rect[1];
    ps.hook_band_bottom = clip.rect[3];
  }
  if (layer->ink_by) {
    held.ink = true;
    held.ink_override = ps.ink_override;
    ps.ink_override = layer->ink_by();
  }
  return held;
}

void restore_record_hooks(HeldRecordHooks& held) {
  PaintState& ps = paint_state();
  if (held.hook) {
    ps.instance_hook = std::move(held.instance_hook);
    ps.hook_index = held.hook_index;
    ps.hook_band_top = held.band_top;
    ps.hook_band_bottom = held.band_bottom;
  }
  if (held.ink) ps.ink_override = held.ink_override;
}

}  // namespace ulra
