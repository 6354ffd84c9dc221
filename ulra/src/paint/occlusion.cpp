// The occlusion cull of the frame output: instances wholly under a large opaque box are left
// out of the drawn array. Glass reads what lies under it, so it clears the occluders.
#include <algorithm>
#include <cstring>

#include "paint/frame_out.h"

namespace ulra {

namespace {

// Doubles per instance. The pointer steps and copies here rely on it, so it must match the stride
// of the arrays passed in.
constexpr size_t kN = 60;

const double* inst(const double* a, int32_t i) { return a + static_cast<size_t>(i) * kN; }

bool is_glass(double kind) { return kind == 5 || kind == 6 || kind == 7; }

// Grows but never shrinks, and leaves old values in place. Entries past the current frame's
// positions are therefore stale and must not be read.
template <class T>
void grow_to(std::vector<T>& v, size_t need, T fill) {
  if (v.size() < need) v.resize(need * 2, fill);
}

// Two overlapping rectangles that stand for a rounded box without its corners: wide runs from side
// to side between the corners, tall from top to bottom.
struct Cross {
  EdgeRect wide, tall;
};

// Radii come in the order top left, top right, bottom right, bottom left, and e is the margin
// taken off each side. A side on or beyond the frame's edge moves out to ±1e18 instead, so it
// needs no margin. With t 100, radius 10 and e 2, tall starts at 102 and wide at 100 + 20 + 2 =
// 122. Square corners need only one rectangle, and the other is left with no area.
Cross cross_of(double l, double t, double r, double b, const double* radii, double e, double width,
               double height) {
  double tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3];
  double L = l <= 0 ? -1e18 : l + e;
  double T = t <= 0 ? -1e18 : t + e;
  double R = r >= width ? 1e18 : r - e;
  double B = b >= height ? 1e18 : b - e;
  if (tl <= 0 && tr <= 0 && br <= 0 && bl <= 0) return {{L, T, R, B}, {0, 0, 0, 0}};
  Cross c;
  c.wide = {L, std::max(T, t + 2 * std::max(tl, tr) + e), R,
            std::min(B, b - 2 * std::max(bl, br) - e)};
  c.tall = {std::max(L, l + 2 * std::max(tl, bl) + e), T, std::min(R, r - 2 * std::max(tr, br) - e),
            B};
  return c;
}

double area_of(const EdgeRect& r) {
  return r.is_empty() ? 0 : (r.right - r.left) * (r.bottom - r.top);
}

// Two crosses overlap in up to four rectangles, of which the two largest are kept. The result may
// cover less than the true overlap but never more, so it can miss something hidden but not hide
// something visible. Afterwards wide and tall only mean larger and smaller.
Cross intersect_crosses(const Cross& a, const Cross& b) {
  std::array<EdgeRect, 4> all{intersect_edges(a.wide, b.wide), intersect_edges(a.wide, b.tall),
                              intersect_edges(a.tall, b.wide), intersect_edges(a.tall, b.tall)};
  std::stable_sort(all.begin(), all.end(),
                   [](const EdgeRect& x, const EdgeRect& y) { return area_of(x) > area_of(y); });
  return {all[0], all[1]};
}

bool any_positive(const double* p) { return p[0] > 0 || p[1] > 0 || p[2] > 0 || p[3] > 0; }

// A rectangle wholly outside the frame collapses to one without area. The frame's size must not be
// negative, as std::clamp needs ordered limits.
EdgeRect clamp_to(const EdgeRect& r, double width, double height) {
  return {std::clamp(r.left, 0.0, width), std::clamp(r.top, 0.0, height),
          std::clamp(r.right, 0.0, width), std::clamp(r.bottom, 0.0, height)};
}

}  // namespace

// Records what the cull needs to know of a group: its bounds, whether it holds glass itself, and
// which groups it refers to. Registering the same id again replaces both records. References stay
// as ids and are followed at query time, so a child may be registered or changed later.
void FrameOut::register_group(double group_id, const double* instances, int32_t count) {
  EdgeRect bounds = EdgeRect::empty();
  GroupGlass glass;
  for (int32_t i = 0; i < count; ++i) {
    const double* p = inst(instances, i);
    if (p[5] == 13) {
      bounds_with_clip(instances, i, bounds);
      glass.refers_to.push_back(saturate_int64(p[12]));
    } else {
      instance_bounds(instances, i, bounds, false);
      if (is_glass(p[5])) glass.own_glass = true;
    }
  }
  int64_t id = saturate_int64(group_id);
  group_bounds[id] = bounds;
  group_glass[id] = std::move(glass);
  // Hidden flags worked out from the old bounds no longer hold, so cull_rides refuses until the
  // next full cull.
  cull_valid = false;
}

void FrameOut::drop_group(double group_id) {
  int64_t id = saturate_int64(group_id);
  group_bounds.erase(id);
  group_glass.erase(id);
  cull_valid = false;
}

// Answers true when in doubt: for an unknown group or a chain of references more than 8 deep. The
// limit also ends the recursion when groups refer to each other in a circle. A wrong true only
// costs some culling, while a wrong false could remove what glass shows.
bool FrameOut::group_may_hold_glass(int64_t group_id, int32_t depth) const {
  auto it = group_glass.find(group_id);
  if (it == group_glass.end() || it->second.own_glass || depth > 8) return true;
  for (int64_t child : it->second.refers_to)
    if (group_may_hold_glass(child, depth + 1)) return true;
  return false;
}

namespace {

// Glass and kinds 9 and 12 are never hidden. A group reference can be hidden only once its group's
// bounds are known.
bool cullable(const FrameOut& f, const double* p) {
  double k = p[5];
  if (is_glass(k) || k == 9 || k == 12) return false;
  if (k == 4) return p[20] < 4194304;
  if (k == 13) return f.group_bounds.count(saturate_int64(p[12])) > 0;
  return true;
}

}  // namespace

void FrameOut::offer_occluder(const double* p, int32_t position, int32_t& n, double width,
                              double height) {
  // Any one of these slots off its plain value disqualifies the box. Writing the first test as a
  // negation also rejects NaN.
  if (!(p[11] == 1) || p[7] != 0 || p[32] != 0 || p[21] != 0 || p[22] != 0 || p[23] != 0 ||
      p[53] != 0 || p[55] != 0 || p[57] != 0 || p[59] != 0)
    return;
  // Only boxes of at least an eighth of the frame are worth keeping: 100000 square units in a
  // frame of 1000 by 800.
  if (!(p[2] * p[3] >= width * height * 0.125)) return;
  // A positive slot 6 shrinks the box by that much on each side, unless slot 15 is 1.
  double v = p[6] > 0 && p[15] != 1 ? p[6] : 0;
  Cross box =
      cross_of(p[0] + v, p[1] + v, p[0] + p[2] - v, p[1] + p[3] - v, p + 36, 2, width, height);
  Cross clip_a =
      cross_of(p[16], p[17], p[18], p[19], p + 24, any_positive(p + 24) ? 2 : 0, width, height);
  // An occluder covers only where its box is really drawn, so the box is cut by its clip, and
  // below by the second clip when that has rounded corners.
  Cross result = intersect_crosses(box, clip_a);
  if (any_positive(p + 44))
    result =
        intersect_crosses(result, cross_of(p[40], p[41], p[42], p[43], p + 44, 2, width, height));
  for (const EdgeRect& r : {result.wide, result.tall}) {
    if (r.is_empty()) continue;
    int32_t slot = -1;
    if (n < 16) {
      slot = n++;
    } else {
      int32_t smallest = 0;
      for (int32_t s = 1; s < 16; ++s)
        if (area_of(occluders[static_cast<size_t>(s)]) <
            area_of(occluders[static_cast<size_t>(smallest)]))
          smallest = s;
      // With all 16 slots taken, a new rectangle replaces the smallest one, and only if it is
      // larger. Dropping an occluder loses some culling but hides nothing wrongly.
      if (area_of(occluders[static_cast<size_t>(smallest)]) < area_of(r)) slot = smallest;
    }
    if (slot < 0) continue;
    occluders[static_cast<size_t>(slot)] = r;
    // Each log entry is six numbers: position, slot and the four edges. cull_rides replays them to
    // learn which occluders were in force at a given position, so each change to the occluders
    // must be logged.
    occluder_log.insert(occluder_log.end(),
                        {static_cast<double>(position), static_cast<double>(slot), r.left, r.top,
                         r.right, r.bottom});
  }
}

// Works in two passes. The first splits the array into positions, a group reference counting as
// one position with its whole span, and finds the topmost large opaque box. The second walks down
// from that box, collecting occluders and hiding what lies under them. The answer points either to
// the input or to culled_out, so it holds only until that storage changes.
DrawnArray FrameOut::cull(const double* instances, int32_t count, double width, double height) {
  count = std::max(count, 0);
  cull_count = count;
  cull_width = width;
  cull_height = height;
  cull_valid = false;
  hidden_count = 0;
  top_box = -1;
  occluder_log.clear();
  const double threshold = width * height * 0.125;
  grow_to(starts, static_cast<size_t>(count), 0);
  grow_to(hidden, static_cast<size_t>(count), uint8_t{0});
  grow_to(out_index, static_cast<size_t>(count), -1);
  int32_t pos = 0, i = 0;
  while (i < count) {
    const double* p = inst(instances, i);
    // The walk ends at the first instance of kind 12. From there on nothing is hidden, and compact
    // copies the rest unchanged.
    if (p[5] == 12) break;
    starts[static_cast<size_t>(pos)] = i;
    hidden[static_cast<size_t>(pos)] = 0;
    // These tests are also part of offer_occluder's, so no position above top_box could become an
    // occluder and the second pass may start there.
    if (p[5] == 0 && p[11] == 1 && p[2] * p[3] >= threshold) top_box = pos;
    // A span of 0 or less counts as 1, so the walk always moves on.
    int64_t step = p[5] == 13 ? std::max<int64_t>(1, saturate_int64(p[14])) : 1;
    i += static_cast<int32_t>(std::min<int64_t>(count - i, step));  // a span ends with the frame
    ++pos;
  }
  positions = pos;
  cull_end = i;
  // Without such a box, or with it at the very bottom, nothing can lie beneath an occluder, so the
  // input is returned as it is.
  if (top_box <= 0) {
    cull_valid = true;
    return {instances, count};
  }
  int32_t n = 0;
  EdgeRect u = EdgeRect::empty();
  for (int32_t q = top_box; q >= 0; --q) {
    scan_at = q;
    const double* p = inst(instances, starts[static_cast<size_t>(q)]);
    double k = p[5];
    if (n > 0) {
      // A cheap first test against the rectangle around all occluders, before the costlier bounds.
      // A group reference skips it and goes by its recorded bounds.
      bool candidate =
          k == 13 ? group_bounds.count(saturate_int64(p[12])) > 0
                  : cullable(*this, p) && u.contains({p[0], p[1], p[0] + p[2], p[1] + p[3]});
      if (candidate) {
        EdgeRect b = EdgeRect::empty();
        bounds_with_clip(instances, starts[static_cast<size_t>(q)], b);
        b = clamp_to(b, width, height);
        bool under = false;
        if (!b.is_empty())
          for (int32_t s = 0; s < n && !under; ++s)
            under = occluders[static_cast<size_t>(s)].contains(b);
        if (under) {
          // A hidden position is finished: it is not offered as an occluder, and a hidden group
          // with glass does not clear the occluders, since it is not drawn.
          hidden[static_cast<size_t>(q)] = 1;
          ++hidden_count;
          continue;
        }
      }
    }
    if (k == 0) {
      size_t log_before = occluder_log.size();
      offer_occluder(p, q, n, width, height);
      // The log's size tells whether an occluder was taken; n would not, because replacing a slot
      // leaves it at 16.
      if (occluder_log.size() != log_before) {
        u = EdgeRect::empty();
        for (int32_t s = 0; s < n; ++s) u.union_in(occluders[static_cast<size_t>(s)]);
      }
    } else if (is_glass(k) || (k == 13 && group_may_hold_glass(saturate_int64(p[12])))) {
      // Whatever lies below this glass may show through it, so the occluders found above it must
      // not hide anything further down. The entry with slot -1 lets the replay repeat this
      // clearing.
      if (n > 0) {
        n = 0;
        u = EdgeRect::empty();
        occluder_log.insert(occluder_log.end(), {static_cast<double>(q), -1, 0, 0, 0, 0});
      }
    }
  }
  cull_valid = true;
  if (hidden_count == 0) return {instances, count};
  return compact(instances, count);
}

// Copies the kept spans together in their old order, then the tail from cull_end. With starts 0,
// 1, 4, 5, cull_end 6 and count 8, hiding position 1 drops instances 1 to 3 and leaves 5.
// out_index notes where each kept position landed, which cull_rides needs to patch it in place.
DrawnArray FrameOut::compact(const double* instances, int32_t count) {
  grow_to(culled_out, static_cast<size_t>(count) * kN, 0.0);
  int32_t out = 0, hidden_instances = 0;
  for (int32_t q = 0; q < positions; ++q) {
    int32_t from = starts[static_cast<size_t>(q)];
    int32_t to = q + 1 < positions ? starts[static_cast<size_t>(q + 1)] : cull_end;
    if (hidden[static_cast<size_t>(q)]) {
      hidden_instances += to - from;
      continue;
    }
    out_index[static_cast<size_t>(q)] = out;
    std::memcpy(culled_out.data() + static_cast<size_t>(out) * kN, inst(instances, from),
                static_cast<size_t>(to - from) * kN * sizeof(double));
    out += to - from;
  }
  if (count > cull_end)
    std::memcpy(culled_out.data() + static_cast<size_t>(out) * kN, inst(instances, cull_end),
                static_cast<size_t>(count - cull_end) * kN * sizeof(double));
  out_count = count - hidden_instances;
  return {culled_out.data(), out_count};
}

// Updates the last full cull after only the instances listed in moved have changed. An empty
// answer means the shortcut does not apply and cull must run: some hidden flags may already have
// been altered by then.
std::optional<DrawnArray> FrameOut::cull_rides(const double* instances, int32_t count, double width,
                                               double height, std::span<const int32_t> moved) {
  if (!cull_valid || count != cull_count || !(width == cull_width) || !(height == cull_height))
    return std::nullopt;
  bool changed = false;
  std::vector<int32_t> moved_positions;
  for (int32_t j : moved) {
    if (j < 0 || j >= count) return std::nullopt;
    if (const double* p = inst(instances, j); p[5] != 13) {
      // A plain instance painted again in place: while no large opaque box stands above the
      // first position and this one does not become one, nothing is hidden now either.
      if (top_box > 0 || hidden_count != 0 || p[5] == 12) return std::nullopt;
      if (j > 0 && p[5] == 0 && p[11] == 1 && p[2] * p[3] >= width * height * 0.125)
        return std::nullopt;
      continue;
    }
    auto end = starts.begin() + positions;
    // Starts ascend, so a binary search works, but only up to positions, as older frames may have
    // left entries behind. An index inside a span, or past the cull's end, is not found and needs
    // a full cull.
    auto it = std::lower_bound(starts.begin(), end, j);
    if (it == end || *it != j) return std::nullopt;
    int32_t q = static_cast<int32_t>(it - starts.begin());
    moved_positions.push_back(q);
    const double* p = inst(instances, j);
    int64_t group = saturate_int64(p[12]);
    uint8_t h = 0;
    if (q <= top_box && group_bounds.count(group)) {
      // The occluders in force just above this position, from the log of the full cull.
      int32_t n = 0;
      for (size_t e = 0; e + 6 <= occluder_log.size(); e += 6) {
        // Entries run from the top down, so the replay stops at the first one not above q. With
        // slot 0 set at 9, a clearing at 7 and slot 0 set at 5, position 6 has no occluder in
        // force.
        if (!(occluder_log[e] > q)) break;
        int32_t slot = static_cast<int32_t>(occluder_log[e + 1]);
        if (slot < 0) {
          n = 0;
        } else {
          occluders_then[static_cast<size_t>(slot)] = {occluder_log[e + 2], occluder_log[e + 3],
                                                       occluder_log[e + 4], occluder_log[e + 5]};
          n = std::max(n, slot + 1);
        }
      }
      if (n > 0) {
        EdgeRect b = EdgeRect::empty();
        bounds_with_clip(instances, j, b);
        b = clamp_to(b, width, height);
        if (!b.is_empty())
          for (int32_t s = 0; s < n && !h; ++s)
            h = occluders_then[static_cast<size_t>(s)].contains(b) ? 1 : 0;
      }
    }
    if (h == hidden[static_cast<size_t>(q)]) continue;
    // Showing or hiding a group with glass changes which occluders reach the positions below it,
    // so one flag is not enough. A group without glass affects no position but its own.
    if (group_may_hold_glass(group)) return std::nullopt;
    hidden[static_cast<size_t>(q)] = h;
    hidden_count += h ? 1 : -1;
    changed = true;
  }
  if (hidden_count == 0) return DrawnArray{instances, count};
  if (changed) return compact(instances, count);
  // Both lists match one to one here: with something hidden, a plain instance in moved has already
  // led to an empty answer. Only the reference instance itself is rewritten, so the rest of its
  // span must be unchanged.
  for (size_t m = 0; m < moved.size(); ++m) {
    int32_t q = moved_positions[m];
    if (hidden[static_cast<size_t>(q)]) continue;
    std::memcpy(culled_out.data() + static_cast<size_t>(out_index[static_cast<size_t>(q)]) * kN,
                inst(instances, moved[m]), kN * sizeof(double));
  }
  return DrawnArray{culled_out.data(), out_count};
}

}  // namespace ulra
