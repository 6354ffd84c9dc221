/*
 * Small helpers for painting that mostly work alone: corner radii, hashes, clip entries, key
 * names, comparisons and timed wakes. The clip functions read the shared clip stack, and the text
 * hash and the wakes keep their state in an object the caller passes.
 */
#include "paint/utilities.h"

#include <algorithm>
#include <cmath>

#include "hostapi/plain_facades.h"
#include "paint/clip_stack.h"

namespace ulra {

namespace {

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

// Unsigned, so that overflow wraps; in signed arithmetic it would be undefined.
uint32_t mul(uint32_t a, uint32_t b) { return a * b; }

// The shifts work on signed values and copy the sign bit down, so unsigned shifts would change the
// hash whenever the top bit is set. The result is never 0.
int32_t finish(uint32_t x) {
  int32_t s = static_cast<int32_t>(x);
  s ^= s >> 15;
  uint32_t y = mul(static_cast<uint32_t>(s), 668265261u);
  int32_t t = static_cast<int32_t>(y);
  int32_t h = t ^ (t >> 13);
  return h == 0 ? 1 : h;
}

}  // namespace

double BoxCorners::corner_radius(int32_t corner) const {
  if (corners && corner >= 0 && corner < 4) return (*corners)[corner];
  return radius;
}

// radius keeps the largest value even when corners is set: {8, 8, 8, 4} stores 8 and the four
// radii, while equal radii store only the one.
void BoxCorners::set_corner_radii(const Corners4& radii) {
  double hi = *std::max_element(radii.begin(), radii.end());
  double lo = *std::min_element(radii.begin(), radii.end());
  radius = hi;
  if (hi - lo >= 1e-6)
    corners = radii;
  else
    corners.reset();
}

int32_t hash_mix(int32_t x) {
  uint32_t v = mul(static_cast<uint32_t>(x) + 1u, 1540483477u) ^ 0x6974656du;
  return finish(v);
}

int32_t hash_combine(int32_t a, int32_t b) {
  uint32_t v = static_cast<uint32_t>(a) ^ mul(static_cast<uint32_t>(b), 1540483477u);
  return finish(v);
}

// The cursor sits from bit 6 up as its number plus one, so below 64 there is none. Flags of 256
// give 4 - 1 = 3, a match.
bool is_resize_cursor(int32_t flags) {
  if (flags < 64) return false;
  int32_t cursor = (flags >> 6) - 1;
  return cursor == 3 || cursor == 4 || cursor == 9 || cursor == 10;
}

// Both rectangles grow by margin, so a gap counts as near while it is less than twice the margin:
// with margin 4, a gap of 7 does and a gap of 8 does not.
bool instances_near(int32_t a, int32_t b, const double* n, double margin) {
  const double* p = n + static_cast<size_t>(a) * 60;
  const double* q = n + static_cast<size_t>(b) * 60;
  return p[0] - margin < q[0] + q[2] + margin && p[0] + p[2] + margin > q[0] - margin &&
         p[1] - margin < q[1] + q[3] + margin && p[1] + p[3] + margin > q[1] - margin;
}

// An entry is two groups of 12 numbers, each a rectangle, four radii and four smoothings. The
// first group becomes the intersection with the entry at position; the second can hold just one
// more rounded clip, so the one that reaches furthest into the result is kept. A position without
// a full entry returns e unchanged.
ClipEntry clip_entry_intersect(int32_t position, const ClipEntry& e) {
  const auto& stack = clip_stack().numbers;
  if (position < 0 || static_cast<size_t>(position) + 24 > stack.size()) return e;
  ClipEntry cur;
  std::copy_n(stack.begin() + position, 24, cur.begin());
  bool contains = e[0] <= cur[0] && e[1] <= cur[1] && e[2] >= cur[2] && e[3] >= cur[3];
  bool rounded = false;
  for (int i = 0; i < 4; ++i) rounded |= e[4 + i] > 0 || e[16 + i] > 0;
  // A square clip around the current one takes nothing away, so the current entry stands as it is.
  if (contains && !rounded) return cur;
  ClipEntry out = e;
  out[0] = std::max(e[0], cur[0]);
  out[1] = std::max(e[1], cur[1]);
  out[2] = std::min(e[2], cur[2]);
  out[3] = std::min(e[3], cur[3]);
  // The corners go clockwise from the top left, matching the order of the radii.
  const double xs[4] = {out[0], out[2], out[2], out[0]};
  const double ys[4] = {out[1], out[1], out[3], out[3]};
  const double ex[4] = {e[0], e[2], e[2], e[0]};
  const double ey[4] = {e[1], e[1], e[3], e[3]};
  for (int i = 0; i < 4; ++i) {
    // A corner keeps e's own radius only where it is still e's corner and at least as round as
    // what the stack gives at that point; otherwise the inherited radius and smoothing replace it.
    InheritedCorner inherited = inherited_corner(position, i, xs[i], ys[i]);
    bool own =
        near(xs[i], ex[i]) && near(ys[i], ey[i]) && e[4 + i] > 0 && e[4 + i] >= inherited.radius;
    if (!own) {
      out[4 + i] = inherited.radius;
      out[8 + i] = inherited.smoothing;
    }
  }
  Corners4 radii{out[4], out[5], out[6], out[7]}, smoothing{out[8], out[9], out[10], out[11]};
  auto reach = [&](const double* group) {
    return corner_reach_in_array(group, 0, out[0], out[1], out[2], out[3], radii, smoothing);
  };
  bool own_rounded = e[16] > 0 || e[17] > 0 || e[18] > 0 || e[19] > 0;
  // Without rounding the entry's own second group gets a value that cannot win, and the threshold
  // below ignores reaches of 0.01 or less.
  double own_reach = own_rounded ? reach(e.data() + 12) : -1e9;
  bool carries = clip_keeps_outer_at(position);
  double threshold = std::max(own_reach, 0.01);
  const double* best = nullptr;
  double best_reach = threshold;
  double a_reach = reach(cur.data());
  if (a_reach > best_reach) {
    best = cur.data();
    best_reach = a_reach;
  }
  if (carries) {
    double b_reach = reach(cur.data() + 12);
    if (b_reach > best_reach) best = cur.data() + 12;
  }
  // The candidates had to exceed the entry's own reach, so a tie leaves its group in place. If
  // nothing reaches in, a group the current entry carries is still passed on, as a later, smaller
  // clip may need it.
  if (best) {
    std::copy_n(best, 12, out.begin() + 12);
  } else if (own_reach > 0.01) {
    // keeps its own clip B
  } else if (carries) {
    std::copy_n(cur.begin() + 12, 12, out.begin() + 12);
  } else {
    std::fill(out.begin() + 12, out.end(), 0.0);
  }
  return out;
}

ClipRects current_clip_rects() {
  const auto& n = clip_stack().numbers;
  ClipRects r;
  if (n.size() < 24) return r;
  const double* top = n.data() + n.size() - 24;
  std::copy_n(top, 4, r.rect.begin());
  std::copy_n(top + 4, 4, r.radii.begin());
  return r;
}

// The two names differ only for the space key. The views point at string literals and so stay
// valid. Codes 5 and 6 are also what scroll_as_arrow_key sends.
std::optional<std::pair<std::string_view, std::string_view>> key_names_of(int32_t code) {
  switch (code) {
    case 1:
      return std::pair{"Backspace", "Backspace"};
    case 2:
      return std::pair{"Delete", "Delete"};
    case 3:
      return std::pair{"ArrowLeft", "ArrowLeft"};
    case 4:
      return std::pair{"ArrowRight", "ArrowRight"};
    case 5:
      return std::pair{"ArrowUp", "ArrowUp"};
    case 6:
      return std::pair{"ArrowDown", "ArrowDown"};
    case 7:
      return std::pair{"Enter", "Enter"};
    case 8:
      return std::pair{"Home", "Home"};
    case 9:
      return std::pair{"End", "End"};
    case 15:
      return std::pair{"PageUp", "PageUp"};
    case 16:
      return std::pair{"PageDown", "PageDown"};
    case 17:
      return std::pair{"Escape", "Escape"};
    case 18:
      return std::pair{"Tab", "Tab"};
    case 1032:
      return std::pair{" ", "Space"};
    default:
      return std::nullopt;
  }
}

// Capped at 24 and never negative.
double fade_length(double a, double b) {
  double m = std::min({a, b, 24.0});
  return m > 0 ? m : 0;
}

// For a 100 and b 130 this is the lesser of 15 and 50, so 15; it is 0 when b does not exceed a.
double half_fade(double a, double b) { return fade_length((b - a) / 2, a / 2); }

namespace {
bool selection_menu_on = false;
}

void set_selection_menu_feature(bool on) { selection_menu_on = on; }

void set_selection_menu(int32_t kind) {
  // A kind outside 0 to 5 is dropped without calling the host, as is any kind while the feature is
  // off.
  if (selection_menu_on && kind >= 0 && kind <= 5) host_set_selection_menu(kind);
}

// Order counts: the same shadows in another order compare as different.
bool shadow_lists_equal(const std::vector<ShadowEntry>& a, const std::vector<ShadowEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const ShadowEntry& x = a[i];
    const ShadowEntry& y = b[i];
    if (x.colour != y.colour) return false;
    // A missing blur and a blur of 0 or less count as the same.
    bool xb = x.blur && *x.blur > 0, yb = y.blur && *y.blur > 0;
    if (xb != yb || (xb && *x.blur != *y.blur)) return false;
    if (x.offset_kind != y.offset_kind) return false;
    if (x.points == y.points) continue;
    if (!x.points || !y.points || *x.points != *y.points) return false;
  }
  return true;
}

// The FNV-1a hash over 16-bit units is computed again only when the text differs; equal text at
// another address just updates seen. That pointer is compared and never followed, so the string it
// named may be gone.
int32_t cached_text_hash(TextHashCache& cache, const String& text) {
  if (cache.known && cache.seen == &text && cache.text == text) return cache.hash;
  if (!cache.known || cache.text != text) {
    uint32_t h = 2166136261u;
    for (char16_t c : text) h = (h ^ c) * 16777619u;
    cache.hash = static_cast<int32_t>(h);
    cache.text = text;
  }
  cache.seen = &text;
  cache.known = true;
  return cache.hash;
}

// Ids rise and are not reused, so an id that run_due_wakes has gathered cannot come to mean a
// newer wake.
int64_t TimedWakes::add(double at, std::string label, std::function<void()> run) {
  int64_t id = next_id++;
  wakes.push_back({id, at, std::move(label), std::move(run)});
  return id;
}

bool TimedWakes::remove(int64_t id) {
  auto it =
      std::find_if(wakes.begin(), wakes.end(), [id](const TimedWake& w) { return w.id == id; });
  if (it == wakes.end()) return false;
  wakes.erase(it);
  return true;
}

void run_due_wakes(TimedWakes& wakes, double frame_clock,
                   const std::function<void(double, const std::string&)>& want_frame_at) {
  // Ids are gathered first because a wake may add or remove others while it runs. One added during
  // the run waits for a later call even if already due.
  std::vector<std::pair<double, int64_t>> due;
  for (const TimedWake& w : wakes.wakes)
    if (w.at <= frame_clock) due.emplace_back(w.at, w.id);
  // Stable, so wakes set for the same time run in the order they were added.
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [at, id] : due) {
    auto it = std::find_if(wakes.wakes.begin(), wakes.wakes.end(),
                           [id = id](const TimedWake& w) { return w.id == id; });
    if (it == wakes.wakes.end()) continue;  // removed by an earlier wake
    // Moved out and erased before the call, since run may change the vector and leave the iterator
    // invalid.
    std::function<void()> run = std::move(it->run);
    wakes.wakes.erase(it);
    if (run) run();
  }
  if (want_frame_at)
    for (const TimedWake& w : wakes.wakes) want_frame_at(w.at, w.label);
}

}  // namespace ulra
