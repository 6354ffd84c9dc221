/*
 * Finds which drawn item a point belongs to. The lists run in parallel, with 4 rectangle numbers
 * and 24 clip numbers per item, and later items lie on top, so the search for a hit goes from the
 * end. hit_index_at gives an index or -1, and refine_press_target may trade it for a small item
 * drawn above. For the window's own lists press_target_at runs both, and it returns an id, with 0
 * for none. A query borrows pointers to its lists and sets, so those must outlive it.
 */
#include "input/hit_lists.h"

#include <algorithm>

#include "input/input_window.h"
#include "paint/corners.h"
#include "paint/utilities.h"

namespace ulra {

// Must point at a set whenever hit_sets is called, since that dereferences it directly.
std::shared_ptr<HitSets> current_hit_sets = std::make_shared<HitSets>();
HitSets& hit_sets() { return *current_hit_sets; }

// The cursor is stored plus 1 so that 0 can mean none: flags of 130 give 130 >> 6 = 2, hence
// cursor 1, and flags below 64 give -1.
int32_t cursor_from_flags(int32_t flags) { return flags < 64 ? -1 : (flags >> 6) - 1; }

namespace {

// The drawn flags of item i: its own entry, else the topmost drawn item with the same id.
int32_t flags_of(const HitQuery& q, size_t i, const WindowTree* w) {
  if (q.flags != nullptr && i < q.flags->size()) return (*q.flags)[i];
  if (w == nullptr) return 0;
  int32_t id = (*q.ids)[i];
  for (size_t j = w->hit_ids.size(); j-- > 0;) {
    if (w->hit_ids[j] == id) return j < w->hit_flags.size() ? w->hit_flags[j] : 0;
  }
  return 0;
}

bool rect_holds(const std::vector<double>& rects, size_t i, double x, double y) {
  size_t k = i * hit_rect_size;
  if (k + 4 > rects.size()) return false;
  // The right and bottom edges are outside, so neighbours sharing an edge don't both hold a point:
  // at x 10, a box from 0 to 10 misses and one from 10 to 20 hits.
  return rects[k] <= x && x < rects[k + 2] && rects[k + 1] <= y && y < rects[k + 3];
}

bool usable(const HitQuery& q, int32_t id) {
  if (!q.main) return true;
  if (hit_sets().closing_layer_ids.count(id) != 0) return false;
  return hook_or(input().hooks.reachable, true, id);
}

bool in_rounded(const double* e, double x, double y) {
  // Twelve numbers describe a shape: the rectangle, four radii and four smoothing values. Without
  // a positive radius the plain rectangle test is enough.
  Corners4 radii{e[4], e[5], e[6], e[7]}, smooth{e[8], e[9], e[10], e[11]};
  bool round = false;
  for (double r : radii) round = round || r > 0;
  if (!round) return e[0] <= x && x < e[2] && e[1] <= y && y < e[3];
  return rounded_rect_distance(x, y, e[0], e[1], e[2], e[3], radii, smooth, 0) <= 0;
}

}  // namespace

bool hit_corners_contain(const std::vector<double>& clips, size_t index, double x, double y) {
  size_t k = index * hit_clip_size;
  // An item with no complete clip entry counts as unclipped, while rect_holds treats a missing
  // rectangle as a miss.
  if (k + hit_clip_size > clips.size()) return true;
  const double* e = clips.data() + k;
  if (!in_rounded(e, x, y)) return false;
  bool b_round = false;
  for (int i = 0; i < 4; ++i) b_round = b_round || e[16 + i] > 0;
  // The second shape of the entry, from number 12 on, counts just when one of its corners is
  // round.
  return !b_round || in_rounded(e + 12, x, y);
}

int32_t hit_index_at(const HitQuery& q, double x, double y) {
  const std::vector<int32_t>& ids = *q.ids;
  const WindowTree* w = q.main ? &window_tree() : nullptr;
  int32_t n = static_cast<int32_t>(ids.size());
  int32_t d = q.from - 1;
  for (int32_t i = n - 1; i >= q.from; --i) {
    // The rectangle test first: it is the cheap one and rejects almost every item.
    if (!rect_holds(*q.rects, static_cast<size_t>(i), x, y)) continue;
    int32_t id = ids[static_cast<size_t>(i)];
    if (q.use_pass_through && q.pass_through != nullptr && q.pass_through->count(id) != 0) continue;
    if (q.skip != nullptr && q.skip->count(id) != 0) continue;
    if (q.clips != nullptr && !hit_corners_contain(*q.clips, static_cast<size_t>(i), x, y))
      continue;
    if (!usable(q, id)) continue;
    d = i;
    break;
  }
  if (d < q.from) return -1;
  if (d == q.from) return d;
  if (!is_resize_cursor(flags_of(q, static_cast<size_t>(d), w))) return d;
  // A resize grip yields to a scroll box drawn beneath it.
  for (int32_t j = d - 1; j >= q.from; --j) {
    if (!rect_holds(*q.rects, static_cast<size_t>(j), x, y)) continue;
    int32_t id = ids[static_cast<size_t>(j)];
    bool scroller = false;
    if (q.scroll_entries != nullptr) {
      for (const WindowTree::ScrollBox& s : *q.scroll_entries) {
        if (s.box_id == id) {
          scroller = true;
          break;
        }
      }
    }
    if (!scroller) continue;
    if (q.clips != nullptr && !hit_corners_contain(*q.clips, static_cast<size_t>(j), x, y))
      continue;
    if (usable(q, id)) return j;
  }
  return d;
}

namespace {

HitQuery window_query(const WindowTree& w) {
  HitQuery q;
  q.ids = &w.hit_ids;
  q.rects = &w.hit_rects;
  q.clips = &w.hit_clips;
  // A flag list of another length can't be matched by index, so flags_of then looks the item up by
  // id.
  q.flags = w.hit_flags.size() == w.hit_ids.size() ? &w.hit_flags : nullptr;
  q.main = &w == &window_tree();
  q.pass_through = &hit_sets().pass_through;
  q.skip = &hit_sets().skip;
  q.scroll_entries = &w.scroll_boxes;
  return q;
}

}  // namespace

int32_t hit_test_point(const WindowTree& w, double x, double y) {
  return hit_index_at(window_query(w), x, y);
}

double min_target_size() {
  const InputHooks& h = input().hooks;
  if (h.desktop_form) return 36;
  if (h.target_width_floor && window_tree().width >= *h.target_width_floor) return 36;
  return 44;
}

int32_t refine_press_target(const WindowTree& w, const HitQuery& q, int32_t index, double x,
                            double y) {
  const std::vector<int32_t>& ids = *q.ids;
  const std::vector<double>& rects = *q.rects;
  if (index >= 0 && hook_or(input().hooks.takes_wheel_and_drag, false, ids[size_t(index)]))
    return index;
  double size = min_target_size();
  const double win[4] = {0, 0, w.width, w.height};
  int32_t kept = -1;
  double best = 1e18;
  // Starts just above the hit item, or at 0 after a miss, since the items drawn later are the
  // candidates.
  for (size_t i = static_cast<size_t>(index + 1); i < ids.size(); ++i) {
    // Geometry first (small, inside the hit item), then the sets and the id lookups.
    const double* r = rects.data() + i * hit_rect_size;
    double rw = r[2] - r[0], rh = r[3] - r[1];
    if (!(rw > 0 && rh > 0) || !(rw < size || rh < size)) continue;
    double bounds[4] = {win[0], win[1], win[2], win[3]};
    if (index >= 0) {
      const double* h = rects.data() + size_t(index) * hit_rect_size;
      // A candidate must lie wholly inside the hit item, whose rectangle then also limits how far
      // it may grow.
      if (!(h[0] <= r[0] && r[2] <= h[2] && h[1] <= r[1] && r[3] <= h[3])) continue;
      std::copy(h, h + 4, bounds);
    }
    int32_t id = ids[i];
    if (q.pass_through != nullptr && q.pass_through->count(id) != 0) continue;
    if (q.skip != nullptr && q.skip->count(id) != 0) continue;
    if (is_resize_cursor(flags_of(q, i, q.main ? &w : nullptr))) continue;
    if (!usable(q, id)) continue;
    double clip[4] = {win[0], win[1], win[2], win[3]};
    if (q.clips != nullptr && (i + 1) * hit_clip_size <= q.clips->size()) {
      const double* c = q.clips->data() + i * hit_clip_size;
      clip[0] = std::clamp(c[0], win[0], win[2]);
      clip[1] = std::clamp(c[1], win[1], win[3]);
      clip[2] = std::clamp(c[2], win[0], win[2]);
      clip[3] = std::clamp(c[3], win[1], win[3]);
    }
    // Grow each short side about its centre, shift back inside the clip, then clamp.
    double g[4] = {r[0], r[1], r[2], r[3]};
    for (int axis = 0; axis < 2; ++axis) {
      double lo = g[axis], hi = g[axis + 2];
      // For a size of 44, a side from 100 to 120 has its middle at 110 and grows to 88 to 132. If
      // the clip starts at 95 the side shifts to 95 to 139, and the clamp below may still cut it
      // to the hit item.
      if (hi - lo < size) {
        double mid = (lo + hi) / 2;
        lo = mid - size / 2;
        hi = mid + size / 2;
        if (lo < clip[axis]) {
          hi += clip[axis] - lo;
          lo = clip[axis];
        }
        if (hi > clip[axis + 2]) {
          lo -= hi - clip[axis + 2];
          hi = clip[axis + 2];
        }
      }
      lo = std::max({lo, bounds[axis], clip[axis]});
      hi = std::min({hi, bounds[axis + 2], clip[axis + 2]});
      g[axis] = lo;
      g[axis + 2] = hi;
    }
    if (!(g[0] <= x && x < g[2] && g[1] <= y && y < g[3])) continue;
    double dx = x < r[0] ? r[0] - x : (x >= r[2] ? x - r[2] : 0);
    double dy = y < r[1] ? r[1] - y : (y >= r[3] ? y - r[3] : 0);
    // Squared distance from the point to the drawn rectangle, 0 inside it. The nearest candidate
    // wins, and on a tie the one met first, which is the lower one.
    double score = dx * dx + dy * dy;
    if (score >= best) continue;
    // The grown area was limited by the clip's plain rectangle, so the point is still tested
    // against its rounded corners.
    if (q.clips != nullptr && !hit_corners_contain(*q.clips, i, x, y)) continue;
    best = score;
    kept = static_cast<int32_t>(i);
  }
  return kept >= 0 ? kept : index;
}

int32_t hit_test_press(const WindowTree& w, int32_t index, double x, double y) {
  return refine_press_target(w, window_query(w), index, x, y);
}

int32_t press_target_at(const WindowTree& w, const std::vector<int32_t>& ids,
                        const std::vector<double>& rects, double x, double y) {
  int32_t index;
  // The window's lists are recognised by address, so a copy of them would be scanned as a foreign
  // list, without clips or refinement.
  if (&rects == &w.hit_rects) {
    HitQuery q = window_query(w);
    q.use_pass_through = true;
    index = hit_index_at(q, x, y);
    index = refine_press_target(w, q, index, x, y);
  } else {
    HitQuery q;
    q.ids = &ids;
    q.rects = &rects;
    q.skip = &hit_sets().skip;
    q.scroll_entries = &w.scroll_boxes;
    index = hit_index_at(q, x, y);
  }
  return index < 0 ? 0 : ids[static_cast<size_t>(index)];
}

}  // namespace ulra
