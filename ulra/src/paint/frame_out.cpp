#include "paint/frame_out.h"
#include "paint/instances.h"
#include "paint/stream_pictures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

namespace ulra {

namespace {

constexpr size_t kN = 60;
constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr int32_t kEditLimit = 512;
constexpr int32_t kReportLimit = 400;

const double* inst(const double* a, int32_t i) { return a + static_cast<size_t>(i) * kN; }

bool is_glass(double kind) { return kind == 5 || kind == 6 || kind == 7; }

template <class T>
void grow_to(std::vector<T>& v, size_t need, T fill) {
  // Room for twice as much, but only what is used is written: zeroed room would stay resident.
  if (v.size() >= need) return;
  if (v.capacity() < need) v.reserve(need * 2);
  v.resize(need, fill);
}

// Piece p of a shape band lies in data instance drawn + p / 6, in one of the six compared
// slot groups.

bool pieces_equal(const double* a, int32_t a_count, int32_t a_drawn, const double* b,
                  int32_t b_count, int32_t b_drawn, int64_t first, int64_t count) {
  for (int64_t p = first; p < first + count; ++p) {
    if (p < 0) return false;
    int64_t ia = a_drawn + p / 6, ib = b_drawn + p / 6;
    if (ia >= a_count || ib >= b_count) return false;
    size_t off = static_cast<size_t>(compared_slot_groups[static_cast<size_t>(p % 6)]) * 4;
    const double* pa = inst(a, static_cast<int32_t>(ia)) + off;
    const double* pb = inst(b, static_cast<int32_t>(ib)) + off;
    for (int k = 0; k < 4; ++k)
      if (!(pa[k] == pb[k])) return false;
  }
  return true;
}

// Old instance a of frame (la, lc, ld) against new instance b of frame (na, nc, nd).
bool same_instance(const double* la, int32_t lc, int32_t ld, int32_t a, const double* na,
                   int32_t nc, int32_t nd, int32_t b) {
  const double* o = inst(la, a);
  const double* c = inst(na, b);
  if (is_stream_picture(c[20]) && !stream_picture_unchanged(c[20])) return false;
  // Equal bytes are equal numbers (a NaN counts as itself, as the hashes count it); only
  // instances whose bytes differ are compared number by number, where -0 equals +0.
  if (std::memcmp(o, c, kN * sizeof(double)) != 0)
    for (size_t s = 0; s < kN; ++s)
      if (!(o[s] == c[s])) return false;
  if (holds_pieces(c[5]) && c[13] > 0)
    return pieces_equal(la, lc, ld, na, nc, nd, saturate_int64(c[12]), saturate_int64(c[13]));
  return true;
}

EdgeRect cut(const EdgeRect& r, const EdgeRect& w) {
  return r.is_empty() ? r : intersect_edges(r, w);
}

// The slot classes of the small-change measure: 0 a length, 1 a tint, 2 measured apart,
// 3 not a small change.
int slot_class(int s, double kind) {
  if ((s >= 0 && s <= 3) || s == 32) return 2;
  if (s == 5 || s == 20 || s == 35) return 3;
  if (s == 4 || s == 7) return 0;
  if (s == 6) return kind == 11 ? 3 : 0;
  if (s >= 8 && s <= 11) return 1;
  if (s >= 12 && s <= 15) {
    if (kind == 0) return 1;
    if (kind == 2) return 0;
    if (kind == 10) return 2;
    return 3;
  }
  if (s >= 16 && s <= 19) return 0;
  if (s >= 21 && s <= 23) {
    if (kind == 0 || kind == 5 || kind == 6) return 0;
    if (kind == 4) return s == 22 ? 3 : 1;
    return 3;
  }
  if ((s >= 28 && s <= 31) || (s >= 48 && s <= 51)) return 1;
  return 0;
}

// Myers' greedy diff of x and y within the edit limit; the steps come from the end backwards:
// (i, j) kept, (i, -1) deleted, (-1, j) inserted. False when refused.
bool diff_hashes(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y,
                 std::vector<uint64_t>& scratch, std::vector<std::vector<int32_t>>& tables,
                 std::vector<std::pair<int32_t, int32_t>>& steps) {
  const int32_t p = static_cast<int32_t>(x.size()), q = static_cast<int32_t>(y.size());
  steps.clear();
  scratch.assign(x.begin(), x.end());
  std::vector<uint64_t> ys(y.begin(), y.end());
  std::sort(scratch.begin(), scratch.end());
  std::sort(ys.begin(), ys.end());
  int64_t common = 0;
  for (size_t i = 0, j = 0; i < scratch.size() && j < ys.size();) {
    if (scratch[i] == ys[j]) {
      ++common, ++i, ++j;
    } else if (scratch[i] < ys[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  if (p + q - 2 * common > kEditLimit) return false;
  const int32_t limit = std::min(p + q, kEditLimit);
  const int32_t off = limit + 1;
  std::vector<int32_t> v(static_cast<size_t>(2 * off + 1), 0);
  tables.clear();
  int32_t found = -1;
  for (int32_t t = 0; t <= limit && found < 0; ++t) {
    for (int32_t k = -t; k <= t; k += 2) {
      int32_t xi;
      if (k == -t || (k != t && v[k - 1 + off] < v[k + 1 + off]))
        xi = v[k + 1 + off];
      else
        xi = v[k - 1 + off] + 1;
      int32_t yi = xi - k;
      while (xi < p && yi < q && x[xi] == y[yi]) ++xi, ++yi;
      v[k + off] = xi;
      if (xi >= p && yi >= q) {
        found = t;
        break;
      }
    }
    tables.push_back(v);
  }
  if (found < 0) return false;
  int32_t xi = p, yi = q;
  for (int32_t t = found; t >= 0; --t) {
    int32_t k = xi - yi;
    if (t == 0) {
      while (xi > 0 && yi > 0) steps.emplace_back(--xi, --yi);
      break;
    }
    const std::vector<int32_t>& prev = tables[static_cast<size_t>(t - 1)];
    bool down = k == -t || (k != t && prev[k - 1 + off] < prev[k + 1 + off]);
    int32_t pk = down ? k + 1 : k - 1;
    int32_t px = prev[pk + off];
    int32_t py = px - pk;
    int32_t sx = down ? px : px + 1;  // where the snake began
    while (xi > sx) steps.emplace_back(--xi, --yi);
    if (down)
      steps.emplace_back(-1, --yi);
    else
      steps.emplace_back(--xi, -1);
    xi = px, yi = py;
  }
  return true;
}

}  // namespace

int32_t saturate_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t saturate_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

std::string log_number(double v) {
  if (v == 0) return "0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e21) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

uint64_t damage(const double* instances, int32_t length, int32_t index) {
  if (index < 0 || index >= length) {
    std::fprintf(stderr, "damage: an instance past its frame\n");
    std::abort();
  }
  const double* p = inst(instances, index);
  uint64_t h = kFnvBasis;
  for (size_t s = 0; s < kN; ++s) {
    double v = p[s];
    if (v == 0) v = 0;  // −0 and +0 compare equal, so they hash alike
    uint64_t bits;
    if (std::isnan(v))
      bits = 0x7ff8000000000000ull;
    else
      std::memcpy(&bits, &v, sizeof bits);
    h = (h ^ bits) * kFnvPrime;
  }
  return h;
}

bool is_stream_picture(double id) { return id >= 4194304 && id < 8388608; }

int32_t drawn_count(const double* instances, int32_t n) {
  int32_t d = n;
  while (d > 0 && inst(instances, d - 1)[5] == 12) --d;
  return d;
}

uint64_t FrameOut::this_hash(const double* a, int32_t n, int32_t i) {
  if (static_cast<size_t>(i) >= this_hashes.size()) {
    size_t need = static_cast<size_t>(i) * 2 + 2;
    this_hashes.resize(need, 0);
    this_stamps.resize(need, -1);
  }
  if (this_stamps[static_cast<size_t>(i)] == this_stamp) return this_hashes[static_cast<size_t>(i)];
  uint64_t h = damage(a, n, i);
  this_hashes[static_cast<size_t>(i)] = h;
  this_stamps[static_cast<size_t>(i)] = this_stamp;
  return h;
}

uint64_t FrameOut::last_hash(int32_t i) {
  if (static_cast<size_t>(i) >= last_hashes.size()) {
    size_t need = static_cast<size_t>(i) * 2 + 2;
    last_hashes.resize(need, 0);
    last_stamps.resize(need, -1);
  }
  if (last_stamps[static_cast<size_t>(i)] == last_stamp) return last_hashes[static_cast<size_t>(i)];
  uint64_t h = damage(last_instances.data(), last_count, i);
  last_hashes[static_cast<size_t>(i)] = h;
  last_stamps[static_cast<size_t>(i)] = last_stamp;
  return h;
}

void FrameOut::keep_frame(const double* a, int32_t n, const FrameParams& params,
                          const std::vector<int32_t>* changed, int32_t tail) {
  size_t len = static_cast<size_t>(n) * kN;
  if (changed && n == last_count && len <= last_instances.size()) {
    // Only the changed instances and the piece data after the drawn ones differ from what is
    // kept: the rest of the frame is equal number for number.
    for (int32_t i : *changed)
      std::memcpy(last_instances.data() + static_cast<size_t>(i) * kN, inst(a, i),
                  kN * sizeof(double));
    if (tail < n)
      std::memcpy(last_instances.data() + static_cast<size_t>(tail) * kN, inst(a, tail),
                  static_cast<size_t>(n - tail) * kN * sizeof(double));
  } else {
    grow_to(last_instances, len, 0.0);
    if (len) std::memmove(last_instances.data(), a, len * sizeof(double));
  }
  std::swap(this_hashes, last_hashes);
  std::swap(this_stamps, last_stamps);
  last_stamp = this_stamp;
  last_drawn = drawn;
  last_params = {params.width, params.height, params.scale, params.red, params.green, params.blue};
  glass_known = false;
  last_count = n;
  has_last = true;
}

void FrameOut::measure_pair(const double* o, const double* c) {
  const double kind = c[5];
  double length = 0, tint = 0;
  bool any = false;
  for (int s = 0; s < static_cast<int>(kN); ++s) {
    double a = o[s], b = c[s];
    if (a == b) continue;
    any = true;
    switch (slot_class(s, kind)) {
      case 0:
        if (std::fabs(a) > 1e6 || std::fabs(b) > 1e6 || std::isnan(a) || std::isnan(b)) {
          small_only = false;
          return;
        }
        length = std::max(length, std::fabs(a - b));
        break;
      case 1:
        if (std::isnan(a) || std::isnan(b)) {
          small_only = false;
          return;
        }
        tint = std::max(tint, std::fabs(a - b));
        break;
      case 2:
        break;
      default:
        small_only = false;
        return;
    }
  }
  if (!any) {
    small_only = false;  // only the pieces of a shape band differed
    return;
  }
  double corner = std::max({std::fabs(c[0] - o[0]), std::fabs(c[1] - o[1]),
                            std::fabs((c[0] + c[2]) - (o[0] + o[2])),
                            std::fabs((c[1] + c[3]) - (o[1] + o[3]))});
  double move = std::max(length, corner);
  if (kind == 10)
    move = std::max({move, std::fabs(c[12] - o[12]) * c[2], std::fabs(c[13] - o[13]) * c[3],
                     std::fabs(c[14] - o[14]) * c[2], std::fabs(c[15] - o[15]) * c[3]});
  double turn = std::fabs(c[32] - o[32]);
  if (turn > 0) {
    // How far the turn carries the farthest point from its pivot; a tint alone never asks.
    const double px = c[33], py = c[34];
    double reach;
    if (kind == 10) {
      double sx = c[0] + c[12] * c[2], sy = c[1] + c[13] * c[3];
      double ex = c[0] + c[14] * c[2], ey = c[1] + c[15] * c[3];
      reach = std::max(std::hypot(sx - px, sy - py), std::hypot(ex - px, ey - py)) + c[4];
    } else {
      double dx = std::max(std::fabs(c[0] - px), std::fabs(c[0] + c[2] - px));
      double dy = std::max(std::fabs(c[1] - py), std::fabs(c[1] + c[3] - py));
      reach = std::hypot(dx, dy);
    }
    double rest = std::fmod(turn, 2 * std::numbers::pi);
    move = std::max(move, std::min(rest, 2 * std::numbers::pi - rest) * reach);
  }
  if (std::isnan(move)) {
    small_only = false;
    return;
  }
  largest_move = std::max(largest_move, move);
  largest_tint = std::max(largest_tint, tint);
}

namespace {

// The slot classes of each whole kind below 16, read once instead of worked out per number.
struct SlotClasses {
  std::array<std::array<uint8_t, kN>, 16> of{};
  SlotClasses() {
    for (int k = 0; k < 16; ++k)
      for (int s = 0; s < static_cast<int>(kN); ++s)
        of[static_cast<size_t>(k)][static_cast<size_t>(s)] =
            static_cast<uint8_t>(slot_class(s, static_cast<double>(k)));
  }
};
const SlotClasses slot_classes;

}  // namespace

bool FrameOut::measure_listed(const double* o, const double* c, int first, int end,
                              bool rest_same) {
  const double kind = c[5];
  const bool whole_kind = kind >= 0 && kind < 16 && kind == std::floor(kind);
  const uint8_t* classes = whole_kind ? slot_classes.of[static_cast<size_t>(kind)].data() : nullptr;
  bool any = false, measured = small_only;
  double length = 0, tint = 0;
  if (end < 0) end = static_cast<int>(kN);
  for (int s = first; s < end; ++s) {
    const double a = o[s], b = c[s];
    if (a == b) continue;
    any = true;
    if (!measured) break;
    switch (classes != nullptr ? classes[s] : slot_class(s, kind)) {
      case 0:
        if (std::fabs(a) > 1e6 || std::fabs(b) > 1e6 || std::isnan(a) || std::isnan(b))
          measured = small_only = false;
        else
          length = std::max(length, std::fabs(a - b));
        break;
      case 1:
        if (std::isnan(a) || std::isnan(b))
          measured = small_only = false;
        else
          tint = std::max(tint, std::fabs(a - b));
        break;
      case 2:
        break;
      default:
        measured = small_only = false;
        break;
    }
  }
  if (!any) return false;
  if (!measured) return true;
  // Only a tint changed: nothing moved, nothing turned.
  if (length == 0 && rest_same) {
    largest_tint = std::max(largest_tint, tint);
    return true;
  }
  if (length == 0 && o[0] == c[0] && o[1] == c[1] && o[2] == c[2] && o[3] == c[3] &&
      o[32] == c[32] &&
      (kind != 10 || (o[12] == c[12] && o[13] == c[13] && o[14] == c[14] && o[15] == c[15]))) {
    largest_tint = std::max(largest_tint, tint);
    return true;
  }
  measure_pair(o, c);
  return true;
}

bool FrameOut::measure_box_colours(const double* o, const double* c) {
  // A box's colour words are all tints: the measure is the largest step among them, as
  // measure_listed finds it, without its per-number class lookups.
  bool any = false, nan = false;
  double tint = 0;
  for (int s = 8; s < 16; ++s) {
    const double a = o[s], b = c[s];
    // Equal bytes are equal too: the same NaN again is no change.
    if (a == b || std::memcmp(&a, &b, sizeof a) == 0) continue;
    any = true;
    if (std::isnan(a) || std::isnan(b))
      nan = true;
    else
      tint = std::max(tint, std::fabs(a - b));
  }
  if (!any) return false;
  if (!small_only) return true;
  if (nan) {
    small_only = false;
    return true;
  }
  largest_tint = std::max(largest_tint, tint);
  return true;
}

// What one comparison of a frame against the kept one works on.
struct FrameOut::DamageWalk {
  const double* a;     // the frame's instances, group references expanded
  int32_t n, d, e;     // its instances, drawn ones, and the kept frame's drawn ones
  const double* last;  // the kept frame's instances
  EdgeRect window;
  double half;  // past this much damage the whole window is drawn
  DamageList list;
  bool stop{false};
};

// Group references expanded in place into one flat array, with where each reference went.
const double* FrameOut::flatten_group_refs(const double* instances, int32_t count, int32_t& n,
                                           std::vector<std::pair<int32_t, int32_t>>& positions) {
  grow_to(flat_buffer, static_cast<size_t>(count) * kN, 0.0);
  int32_t out = 0, i = 0;
  while (i < count) {
    int32_t j = i;
    while (j < count && inst(instances, j)[5] != 13) ++j;
    int32_t run = std::min(j + 1, count) - i;
    std::memcpy(flat_buffer.data() + static_cast<size_t>(out) * kN, inst(instances, i),
                static_cast<size_t>(run) * kN * sizeof(double));
    out += run;
    if (j >= count) break;
    positions.emplace_back(j, out - 1);
    // The span is the reference's own word: past the frame's end it is cut there.
    int64_t span = std::max<int64_t>(1, saturate_int64(inst(instances, j)[14]));
    i = j + static_cast<int32_t>(std::min<int64_t>(count - j, span));
  }
  n = out;
  return flat_buffer.data();
}

// An instance gone (new_index -1), come (old_index -1) or changed damages where it was and is.
void FrameOut::damage_pair(DamageWalk& walk, int32_t oa, int32_t nb) {
  if (report_on && nb >= 0 && static_cast<int32_t>(report.size()) < kReportLimit) {
    const double* c = inst(walk.a, nb);
    report.push_back("#" + std::to_string(nb) + " kind " + log_number(c[5]) + " at " +
                     log_number(c[0]) + "," + log_number(c[1]));
  }
  if (oa < 0 || nb < 0)
    small_only = false;
  else if (small_only)
    measure_pair(inst(walk.last, oa), inst(walk.a, nb));
  EdgeRect ob = EdgeRect::empty(), nbr = EdgeRect::empty();
  if (oa >= 0) bounds_with_clip(walk.last, oa, ob);
  if (nb >= 0) bounds_with_clip(walk.a, nb, nbr);
  ob = cut(ob, walk.window);
  nbr = cut(nbr, walk.window);
  bool took;
  if (!ob.is_empty() && !nbr.is_empty() && ob.near(nbr)) {
    EdgeRect u = ob;
    u.union_in(nbr);
    took = walk.list.add(u);
  } else {
    took = walk.list.add(ob);
    took = walk.list.add(nbr) || took;
  }
  if (took && walk.list.total_area() > walk.half) walk.stop = true;
}

// As many drawn instances as the kept frame: each compared with the one in its place. Answers
// whether every differing instance is listed in changed_.
bool FrameOut::damage_in_order(DamageWalk& walk) {
  changed_.clear();
  for (int32_t i = 0; i < walk.d && !walk.stop; ++i)
    if (!same_instance(walk.last, last_count, walk.e, i, walk.a, walk.n, walk.d, i)) {
      changed_.push_back(i);
      damage_pair(walk, i, i);
    }
  return !walk.stop && walk.n == last_count;
}

// A different count: past the common head and tail, instances found in neither frame are
// damaged, and those in both are matched in order by their hashes.
void FrameOut::damage_by_hashes(DamageWalk& walk) {
  const double* a = walk.a;
  const int32_t d = walk.d, e = walk.e, n = walk.n;
  auto same = [&](int32_t i, int32_t j) {
    return same_instance(walk.last, last_count, e, i, a, n, d, j);
  };
  const int32_t lo = std::min(d, e);
  int32_t p = 0;
  while (p < lo && same(p, p)) ++p;
  int32_t s = 0;
  while (s < lo - p && same(e - 1 - s, d - 1 - s)) ++s;
  f_hashes_.clear();
  g_hashes_.clear();
  for (int32_t i = p; i < e - s; ++i) f_hashes_.push_back(last_hash(i));
  for (int32_t j = p; j < d - s; ++j) g_hashes_.push_back(this_hash(a, n, j));
  auto presence = [](const std::vector<uint64_t>& from, const std::vector<uint64_t>& in,
                     std::vector<uint64_t>& sorted, std::vector<int32_t>& kept) {
    sorted.assign(in.begin(), in.end());
    std::sort(sorted.begin(), sorted.end());
    kept.clear();
    for (size_t i = 0; i < from.size(); ++i)
      if (std::binary_search(sorted.begin(), sorted.end(), from[i]))
        kept.push_back(static_cast<int32_t>(i));
  };
  presence(f_hashes_, g_hashes_, sorted_, k_);
  presence(g_hashes_, f_hashes_, sorted_, l_);
  for (size_t i = 0, ki = 0; i < f_hashes_.size() && !walk.stop; ++i) {
    if (ki < k_.size() && k_[ki] == static_cast<int32_t>(i)) {
      ++ki;
      continue;
    }
    damage_pair(walk, p + static_cast<int32_t>(i), -1);
  }
  for (size_t j = 0, li = 0; j < g_hashes_.size() && !walk.stop; ++j) {
    if (li < l_.size() && l_[li] == static_cast<int32_t>(j)) {
      ++li;
      continue;
    }
    damage_pair(walk, -1, p + static_cast<int32_t>(j));
  }
  if (walk.stop) return;
  fk_.clear();
  gl_.clear();
  for (int32_t i : k_) fk_.push_back(f_hashes_[static_cast<size_t>(i)]);
  for (int32_t j : l_) gl_.push_back(g_hashes_[static_cast<size_t>(j)]);
  if (diff_hashes(fk_, gl_, sorted_, diff_tables_, diff_steps_)) {
    for (auto [i, j] : diff_steps_) {
      if (walk.stop) break;
      if (i >= 0 && j >= 0) {
        int32_t oi = p + k_[static_cast<size_t>(i)], nj = p + l_[static_cast<size_t>(j)];
        if (!same(oi, nj)) damage_pair(walk, oi, nj);
      } else if (i >= 0) {
        damage_pair(walk, p + k_[static_cast<size_t>(i)], -1);
      } else {
        damage_pair(walk, -1, p + l_[static_cast<size_t>(j)]);
      }
    }
  } else {
    for (size_t i = 0; i < k_.size() && !walk.stop; ++i) damage_pair(walk, p + k_[i], -1);
    for (size_t j = 0; j < l_.size() && !walk.stop; ++j) damage_pair(walk, -1, p + l_[j]);
  }
}

// Damage that meets glass grows over the glass region; answers whether it now passes half the
// window.
bool FrameOut::grow_damage_over_glass(DamageWalk& walk) {
  std::vector<EdgeRect> regions = find_glass_regions(walk.a, walk.d);
  GlassReport grow_report;
  if (report_on)
    grow_report = [this](const EdgeRect& g, const EdgeRect& r) {
      report.push_back("glass " + log_number(g.left) + "," + log_number(g.top) + " to " +
                       log_number(g.right) + "," + log_number(g.bottom) + " met by " +
                       log_number(r.left) + "," + log_number(r.top) + " to " + log_number(r.right) +
                       "," + log_number(r.bottom));
    };
  grow_over_glass(walk.list, regions, walk.window, grow_report);
  return walk.list.total_area() > walk.half;
}

DamageRects FrameOut::damage_frame(const double* instances, int32_t count,
                                   const FrameParams& params, bool groups_present,
                                   const std::vector<EdgeRect>& forced) {
  count = std::max(count, 0);
  compared = count;
  // Group positions are kept only with the frame: an unkept frame leaves the last ones, which
  // still index the instances the ride path patches.
  std::vector<std::pair<int32_t, int32_t>> positions_now;
  const double* a = instances;
  int32_t n = count;
  if (groups_present) a = flatten_group_refs(instances, count, n, positions_now);
  ++this_stamp;
  report.clear();
  const EdgeRect window{0, 0, params.width, params.height};
  std::array<double, 6> now{params.width, params.height, params.scale,
                            params.red,   params.green,  params.blue};
  bool comparable = has_last;
  for (size_t k = 0; k < 6 && comparable; ++k) comparable = now[k] == last_params[k];

  bool patch = false;  // every differing instance is listed in changed_
  auto keep = [&] {
    keep_frame(a, n, params, patch ? &changed_ : nullptr, drawn);
    group_positions = std::move(positions_now);
    frame_count = count;
  };

  if (!comparable) {
    outcome = has_last ? 3 : 1;
    drawn = -1;
    largest_move = largest_tint = 0;
    small_only = false;
    keep();
    ++frames_kept;
    return {kWholeWindow};
  }
  outcome = 0;
  drawn = -1;
  largest_move = largest_tint = 0;
  small_only = forced.empty();

  DamageWalk walk{a, n, 0, 0, last_instances.data(), window, params.width * 0.5 * params.height,
                  {}};
  auto whole = [&] {
    outcome = 5;
    small_only = false;
    return DamageRects{kWholeWindow};
  };
  for (const EdgeRect& f : forced)
    if (walk.list.add(cut(f, window)) && walk.list.total_area() > walk.half) {
      keep();
      ++frames_kept;
      return whole();
    }

  const int32_t d = drawn_count(a, n);
  if (last_drawn < 0) last_drawn = drawn_count(last_instances.data(), last_count);
  const int32_t e = last_drawn;
  drawn = d;
  walk.d = d;
  walk.e = e;
  if (d == e)
    patch = damage_in_order(walk);
  else
    damage_by_hashes(walk);

  DamageRects result;
  if (walk.stop) {
    result = whole();
  } else if (!walk.list.rects.empty()) {
    if (grow_damage_over_glass(walk)) {
      result = whole();
    } else {
      for (const EdgeRect& r : walk.list.rects)
        result.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
  }
  // A change that damages nothing (outside the window) is kept too: the kept frame holds every
  // drawn number of the frame it compared.
  if (!result.empty() || n != last_count || d != e || !changed_.empty()) keep();
  ++frames_kept;
  return result;
}

// Flattened: its per-instance helpers are small, and in this large unit they stay calls.
[[gnu::flatten]] std::optional<DamageRects> FrameOut::damage_rides(
    const double* instances, int32_t count, const FrameParams& params,
    std::span<const int32_t> moved, const std::vector<EdgeRect>& forced) {
  if (!has_last || count != frame_count) return std::nullopt;
  std::array<double, 6> now{params.width, params.height, params.scale,
                            params.red,   params.green,  params.blue};
  for (size_t k = 0; k < 6; ++k)
    if (!(now[k] == last_params[k])) return std::nullopt;
  if (last_drawn < 0) last_drawn = drawn_count(last_instances.data(), last_count);
  if (!glass_known) {
    has_stream = has_glass = false;
    for (int32_t i = 0; i < last_drawn; ++i) {
      const double* p = inst(last_instances.data(), i);
      has_stream = has_stream || is_stream_picture(p[20]);
      has_glass = has_glass || (p[20] < 0 && is_glass(p[5]));
    }
    glass_regions = find_glass_regions(last_instances.data(), last_drawn);
    glass_known = true;
  }
  if (has_stream) return std::nullopt;
  std::vector<int32_t>& flat = flat_;
  flat.resize(moved.size());
  // Which listed instances are boxes recoloured alone. Both lists are in order as a rule, so
  // the place in the recoloured list is carried from one listed instance to the next.
  std::vector<uint8_t>& listed_colours = colour_listed_;
  listed_colours.assign(moved.size(), 0);
  size_t at = 0;
  auto recoloured = [&, last = std::numeric_limits<int32_t>::min()](int32_t j) mutable {
    if (colour_only.empty()) return false;
    if (j < last) at = 0;
    last = j;
    for (int step = 0; at < colour_only.size() && colour_only[at] < j; ++step, ++at)
      if (step == 8) {
        at = static_cast<size_t>(
            std::lower_bound(colour_only.begin() + static_cast<std::ptrdiff_t>(at),
                             colour_only.end(), j) -
            colour_only.begin());
        break;
      }
    return at < colour_only.size() && colour_only[at] == j;
  };
  // The listed instances lie far apart in two large arrays: each is asked for some steps
  // before it is read.
  constexpr size_t kAhead = 8;
  for (size_t m = 0; m < moved.size(); ++m) {
    int32_t j = moved[m];
    if (m + kAhead < moved.size()) {
      const int32_t a = moved[m + kAhead];
      if (a >= 0 && a < count) {
        __builtin_prefetch(inst(instances, a) + 5);
        __builtin_prefetch(inst(instances, a) + 20);
      }
    }
    const double* c = j >= 0 && j < count ? inst(instances, j) : nullptr;
    if (c != nullptr && c[5] != 13) {
      // A plain instance repainted in place: it keeps its flat place while no group reference
      // comes before it. Glass and stream pictures change more than their own rectangle.
      if (!group_positions.empty() && group_positions.front().first < j) return std::nullopt;
      if (j >= last_drawn) return std::nullopt;
      // A box whose colour words alone were written keeps the kept frame's kind and picture,
      // and the kept frame holds no stream.
      const bool colours = c[5] == 0 && recoloured(j);
      listed_colours[m] = colours ? 1 : 0;
      if (!colours && ((c[20] < 0 && is_glass(c[5])) || is_stream_picture(c[20])))
        return std::nullopt;
      if (has_glass) {
        const double* o = inst(last_instances.data(), j);
        if (o[20] < 0 && is_glass(o[5])) return std::nullopt;
      }
      flat[m] = j;
      continue;
    }
    auto it = std::lower_bound(group_positions.begin(), group_positions.end(),
                               std::make_pair(j, std::numeric_limits<int32_t>::min()));
    if (it == group_positions.end() || it->first != j) return std::nullopt;
    if (it->second < 0 || it->second >= last_count) return std::nullopt;
    if (j < 0 || j >= count || inst(instances, j)[5] != 13) return std::nullopt;
    flat[m] = it->second;
  }
  ++this_stamp;
  report.clear();
  outcome = 0;
  largest_move = largest_tint = 0;
  small_only = forced.empty();
  compared = static_cast<int32_t>(moved.size());
  const EdgeRect window{0, 0, params.width, params.height};
  // The list keeps its storage from frame to frame: a steady frame allocates nothing here.
  DamageList& d_list = rides_damage_;
  d_list.rects.clear();
  for (const EdgeRect& f : forced) d_list.add(cut(f, window));
  for (size_t m = 0; m < moved.size(); ++m) {
    if (m + kAhead < moved.size()) {
      const double* c = inst(instances, moved[m + kAhead]);
      const double* o = inst(last_instances.data(), flat[m + kAhead]);
      // Kind, colour words, clip and turn.
      __builtin_prefetch(c + 5);
      __builtin_prefetch(c + 8);
      __builtin_prefetch(c + 15);
      __builtin_prefetch(o + 5);
      __builtin_prefetch(o + 8);
      __builtin_prefetch(o + 15);
      __builtin_prefetch(o + 19);
      __builtin_prefetch(o + 32);
    }
    const double* c = inst(instances, moved[m]);
    double* o = last_instances.data() + static_cast<size_t>(flat[m]) * kN;
    // A box whose colours alone were written: the rest of it is what the kept frame holds, so
    // only the colour words are compared and kept (a second listing of it compares it whole).
    constexpr int kColours = 8, kColoursEnd = 16;
    const bool colours = listed_colours[m] && o[5] == 0;
    if (colours) {
      if (!measure_box_colours(o, c)) continue;
    } else if (std::memcmp(c, o, kN * sizeof(double)) == 0 || !measure_listed(o, c)) {
      // Equal bytes first, as the whole compare counts them: most listed instances are
      // unchanged. Otherwise one walk over the numbers both finds whether any differs and
      // measures it.
      continue;
    }
    EdgeRect ob = EdgeRect::empty(), nb = EdgeRect::empty();
    // A plain instance has no group bounds to look up.
    auto bounds = [&](EdgeRect& r) {
      if (o[5] == 13)
        bounds_with_clip(last_instances.data(), flat[m], r);
      else
        instance_bounds(last_instances.data(), flat[m], r, true);
    };
    bounds(ob);
    ob = cut(ob, window);
    if (colours)
      std::memcpy(o + kColours, c + kColours, (kColoursEnd - kColours) * sizeof(double));
    else
      std::memcpy(o, c, kN * sizeof(double));
    if (static_cast<size_t>(flat[m]) < last_stamps.size())
      last_stamps[static_cast<size_t>(flat[m])] = -1;
    // A box's colour words do not reach its bounds: its damage is where it lies.
    if (colours) {
      d_list.add(ob);
      continue;
    }
    bounds(nb);
    nb = cut(nb, window);
    if (!ob.is_empty() && !nb.is_empty() && ob.near(nb)) {
      EdgeRect u = ob;
      u.union_in(nb);
      d_list.add(u);
    } else {
      d_list.add(ob);
      d_list.add(nb);
    }
  }
  // Every listed instance that differed is in the kept frame now.
  ++frames_kept;
  if (d_list.rects.empty()) return DamageRects{};
  grow_over_glass(d_list, glass_regions, window);
  if (d_list.total_area() > params.width * 0.5 * params.height) {
    outcome = 5;
    small_only = false;
    return DamageRects{kWholeWindow};
  }
  DamageRects result;
  result.reserve(d_list.rects.size());
  for (const EdgeRect& r : d_list.rects)
    result.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
  return result;
}

std::string FrameOut::change_report() const {
  std::string out = std::to_string(report.size()) + " changed; the first: ";
  for (size_t i = 0; i < report.size() && i < 6; ++i) {
    if (i) out += "; ";
    out += report[i];
  }
  return out;
}

std::optional<std::pair<double, double>> FrameOut::small_change() const {
  if (!small_only) return std::nullopt;
  return std::make_pair(largest_move, largest_tint);
}

std::function<void()> FrameOut::snapshot() {
  auto saved = std::make_shared<FrameOut>(*this);
  return [this, saved] { *this = *saved; };
}

void FrameOut::bounds_with_clip(const double* instances, int32_t index, EdgeRect& rect) const {
  ulra::bounds_with_clip(instances, index, rect, [this](double id) -> std::optional<EdgeRect> {
    auto it = group_bounds.find(saturate_int64(id));
    if (it == group_bounds.end()) return std::nullopt;
    return it->second;
  });
}

FrameOut& frame_out() {
  static FrameOut cell;
  return cell;
}

std::vector<EdgeRect>& forced_damage() {
  static std::vector<EdgeRect> cell;
  return cell;
}

}  // namespace ulra
