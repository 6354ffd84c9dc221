/*
 * Keeps hit regions in parallel lists on the window tree, one slot per region and one end index
 * that tells where its enclosed regions stop.
 */
#include "window_host/hit_record.h"

#include "paint/clip_stack.h"
#include "window/window_tree.h"

namespace ulra {

bool hit_recording_off = false;

namespace {

constexpr double kOpenClip[24] = {-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip};

}  // namespace

bool record_hit_rect(WindowTree& w, int32_t id, double x0, double y0, double x1, double y1,
                     int32_t flags, const double* clip) {
  if (x0 > x1 || y0 > y1) return false;
  if (hit_recording_off) return true;
  w.hit_ids_next.push_back(id);
  w.hit_flags_next.push_back(flags);
  if (w.hit_mark_depth > 0) w.hit_marked_next.push_back(id);
  // The end starts just past the region itself, so it encloses nothing until close_hit_region
  // moves it.
  w.hit_ends_next.push_back(static_cast<int32_t>(w.hit_ids_next.size()));
  w.hit_rects_next.insert(w.hit_rects_next.end(), {x0, y0, x1, y1});
  if (clip == nullptr) {
    const ClipStack& cs = clip_stack();
    clip = cs.numbers.size() >= 24 ? cs.numbers.data() + cs.numbers.size() - 24 : kOpenClip;
  }
  w.hit_clips_next.insert(w.hit_clips_next.end(), clip, clip + 24);
  return true;
}

void close_hit_region(WindowTree& w, int32_t index, int32_t id) {
  if (index < 0 || static_cast<size_t>(index) >= w.hit_ends_next.size()) return;
  if (w.hit_ids_next[size_t(index)] != id) return;
  // With index 2 and six regions recorded, the end becomes 6, so regions 3 to 5 count as enclosed.
  int32_t n = static_cast<int32_t>(w.hit_ids_next.size());
  if (n > index + 1) w.hit_ends_next[size_t(index)] = n;
}

}  // namespace ulra
