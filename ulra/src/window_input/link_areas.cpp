/*
 * Turns link runs into hit rectangles. Live painting, through a callback, and the replay of kept
 * areas both end in one function, which cuts the area and records it under the link's id.
 */
#include "window_input/link_areas.h"

#include <algorithm>

#include "paint/clip_stack.h"
#include "window/window_tree.h"
#include "window_input/hit_regions.h"

namespace ulra {

void register_link_area(WindowTree& w, const RunWords& words, int32_t base_id, int32_t flags,
                        int32_t run, double l, double t, double r, double b) {
  if (run < 0 || static_cast<size_t>(run) >= words.runs.size()) return;
  // The last kClipEntry numbers are the clip in force, read as left, top, right and bottom; with
  // no entry the area stays uncut.
  const std::vector<double>& cs = clip_stack().numbers;
  if (cs.size() >= static_cast<size_t>(kClipEntry)) {
    const double* c = cs.data() + cs.size() - kClipEntry;
    l = std::max(l, c[0]);
    t = std::max(t, c[1]);
    r = std::min(r, c[2]);
    b = std::min(b, c[3]);
  }
  record_hit_rect(w, link_area_id(words, base_id, run), l, t, r, b, flags);
}

// The callback holds the window and the words by reference, so both must outlive it.
LinkArea link_area_recorder(WindowTree& w, const RunWords& words, int32_t base_id, int32_t flags) {
  return [&w, &words, base_id, flags](int32_t run, double l, double t, double r, double b) {
    register_link_area(w, words, base_id, flags, run, l, t, r, b);
  };
}

void register_kept_links(WindowTree& w, const KeptLinks& links, int32_t base_id, int32_t flags,
                         double x, double y, double scale) {
  if (!links.words) return;
  for (const KeptLinkArea& a : links.areas)
    register_link_area(w, *links.words, base_id, flags, a.run, x + a.left * scale,
                       y + a.top * scale, x + a.right * scale, y + a.bottom * scale);
}

}  // namespace ulra
