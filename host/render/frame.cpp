// A window's frame: damage, the persistent canvas with partial redraws, the present with its
// dirty rectangles, and frame pacing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

constexpr int kNoGlassFrames = 180;

enum class PaceState { none, presented, occluded };
PaceState g_pace = PaceState::none;

}  // namespace

void window_lost() {
  RenderSlot& s = current_slot();
  s.damage_given = true;
  s.whole_damaged = true;
  s.canvas_exact = false;
  s.window_lost = true;
}

void add_damage(double x, double y, double w, double h) {
  RenderSlot& s = current_slot();
  s.damage_given = true;
  if (w < 0 || h < 0 || std::isnan(w) || std::isnan(h)) {
    s.whole_damaged = true;
    return;
  }
  if (!(w > 0) || !(h > 0)) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) {
    s.whole_damaged = true;
    return;
  }
  if (s.damage_count < 8) {
    s.damage[s.damage_count++] = DamageRect{x, y, w, h};
    return;
  }
  DamageRect& last = s.damage[7];
  double l = std::min(last.x, x), t = std::min(last.y, y);
  double r = std::max(last.x + last.w, x + w), b = std::max(last.y + last.h, y + h);
  last = DamageRect{l, t, r - l, b - t};
}

namespace {

int kind_at(const float* n) { return static_cast<int>(std::floor(n[5] + 0.5f)); }
// Shape bands, and placed pictures drawn from their group, draw the pieces their slots 12 and
// 13 name from the frame's piece list.
bool reads_pieces(const float* n) {
  const int k = kind_at(n);
  return k == 11 || k == 14;
}

// A picture's pixels change under the same instance, except where a layer shows it: there the
// canvas holds a hole that stays as it was.
bool changes_under(const float* n) {
  if (!(n[20] >= 1)) return false;
  const int32_t hole = R().hole_stream;
  return !(hole > 0 && static_cast<int64_t>(n[20]) == 0x400000LL + hole && kind_at(n) == 9);
}

bool same_instance(const float* a, const float* b) {
  return std::memcmp(a, b, kInstanceBytes) == 0;
}

// The start of the trailing run of path pieces, which paths address by their place in it.
int32_t pieces_start(const float* inst, int32_t count) {
  int32_t first = count;
  while (first > 0 && kind_at(inst + static_cast<size_t>(first - 1) * kInstanceFloats) == 12)
    --first;
  return first;
}

uint64_t instance_hash(const float* n) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(n);
  for (int i = 0; i < kInstanceBytes; i += 4) {
    uint32_t w;
    std::memcpy(&w, b + i, 4);
    h = (h ^ w) * 1099511628211ull;
  }
  return h;
}

// A given damaged rectangle in pixels: grown to whole pixels and one more, cut to the window.
PixelRect damage_pixels(const RenderSlot& s, const DamageRect& d) {
  PixelRect px;
  px.left = std::max(static_cast<int32_t>(std::floor(d.x * s.scale)) - 1, 0);
  px.top = std::max(static_cast<int32_t>(std::floor(d.y * s.scale)) - 1, 0);
  px.right =
      std::min<int64_t>(static_cast<int64_t>(std::ceil((d.x + d.w) * s.scale)) + 1, s.pixel_w);
  px.bottom =
      std::min<int64_t>(static_cast<int64_t>(std::ceil((d.y + d.h) * s.scale)) + 1, s.pixel_h);
  return px;
}

// Slots holding a place across that travel with an instance when only its place changes: x,
// the clips' left and right sides, the turn's pivot, the fades' left start and right end.
constexpr int kAcrossSlots[] = {0, 16, 18, 33, 40, 42, 56, 58};

bool across_slot(int k) {
  for (int a : kAcrossSlots)
    if (a == k) return true;
  return false;
}

// A shape band's pieces: `first` and `n` of its slots 12 and 13, cut as the shader cuts them
// to the pieces the list holds; none when not finite.
struct PieceSpan {
  const float* list = nullptr;  // the start of the trailing piece data instances
  int32_t first = 0, n = 0;
  const float* at(int32_t i) const {
    static constexpr int kSlot[6] = {0, 2, 3, 4, 6, 7};  // vec4 places of six pieces
    const int32_t p = first + i;
    return list + static_cast<size_t>(p / 6) * kInstanceFloats + kSlot[p % 6] * 4;
  }
};
PieceSpan pieces_of(const float* n, const float* list, int32_t piece_instances) {
  PieceSpan s;
  s.list = list;
  if (!std::isfinite(n[12]) || !std::isfinite(n[13])) return s;
  const int32_t count = piece_instances * 6;
  s.first = std::clamp(static_cast<int32_t>(std::floor(n[12] + 0.5f)), 0, count);
  s.n = std::clamp(static_cast<int32_t>(std::floor(n[13] + 0.5f)), 0, count - s.first);
  return s;
}

// The same pieces, wherever each list holds them. Where both lists hold the same pieces
// (`lists_same`), the same place in them is the same pieces without a look at them.
bool same_piece_data(const PieceSpan& a, const PieceSpan& b, bool lists_same) {
  if (a.n != b.n) return false;
  if (lists_same && a.first == b.first) return true;
  for (int32_t i = 0; i < a.n; ++i)
    if (std::memcmp(a.at(i), b.at(i), 16) != 0) return false;
  return true;
}

// Where a shape band's first piece is changes with the pieces before it; its pieces are drawn
// relative to its box, so the same pieces anywhere in the list draw the same.
bool across_or_piece_slot(const float* n, int k) {
  return across_slot(k) || (k == 12 && reads_pieces(n));
}

// An instance's hash with the slots `skip` names left out (each still steps the hash, so the
// same numbers in other slots hash apart), and a shape band's pieces after it.
template <class Skip>
uint64_t hash_with_pieces(const float* n, const PieceSpan& pieces, Skip skip) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const float* f) {
    uint32_t w = 0;
    std::memcpy(&w, f, 4);
    h = (h ^ w) * 1099511628211ull;
  };
  for (int i = 0; i < kInstanceFloats; ++i) {
    if (!skip(i))
      mix(n + i);
    else
      h *= 1099511628211ull;
  }
  if (reads_pieces(n))
    for (int32_t i = 0; i < pieces.n; ++i)
      for (int k = 0; k < 4; ++k) mix(pieces.at(i) + k);
  return h;
}

// The hash of an instance without its places across (a shape band's: with its pieces and not
// where they begin): an instance and the same moved across hash alike.
uint64_t hash_but_across(const float* n, const PieceSpan& pieces) {
  return hash_with_pieces(n, pieces, [n](int i) { return across_or_piece_slot(n, i); });
}

// The runs of slots between the places across (slot 12 apart: a shape band's first piece).
struct SlotRun {
  int from, to;
};
constexpr SlotRun kButAcross[] = {{1, 12},  {13, 16}, {17, 18},
                                  {19, 33}, {34, 40}, {41, 42},
                                  {43, 56}, {57, 58}, {59, kInstanceFloats}};
// Every slot is in a run but the places across and slot 12, each once.
constexpr bool runs_leave_only_across() {
  for (int i = 0; i < kInstanceFloats; ++i) {
    int in = 0;
    for (const SlotRun& r : kButAcross) in += r.from <= i && i < r.to ? 1 : 0;
    bool across = i == 12;
    for (int a : kAcrossSlots) across = across || a == i;
    if (in != (across ? 0 : 1)) return false;
  }
  return true;
}
static_assert(runs_leave_only_across());

bool same_but_across(const float* a, const PieceSpan& pa, const float* b, const PieceSpan& pb,
                     bool lists_same) {
  for (const SlotRun& r : kButAcross)
    if (std::memcmp(a + r.from, b + r.from, static_cast<size_t>(r.to - r.from) * 4) != 0)
      return false;
  if (!reads_pieces(a)) return std::memcmp(a + 12, b + 12, 4) == 0;
  return same_piece_data(pa, pb, lists_same);
}

// The hash of what an instance draws: a shape band's with its pieces and not where they begin.
uint64_t drawn_hash(const float* n, const PieceSpan& pieces) {
  if (!reads_pieces(n)) return instance_hash(n);
  return hash_with_pieces(n, pieces, [](int i) { return i == 12; });
}

// Both draw the same pixels: equal, or shape bands equal but where their equal pieces begin.
bool drawn_alike(const float* a, const PieceSpan& pa, const float* b, const PieceSpan& pb,
                 bool lists_same) {
  if (!reads_pieces(a) || !reads_pieces(b)) return same_instance(a, b);
  if (std::memcmp(a, b, 12 * 4) != 0 ||
      std::memcmp(a + 13, b + 13, static_cast<size_t>(kInstanceFloats - 13) * 4) != 0)
    return false;
  return same_piece_data(pa, pb, lists_same);
}

// Equal in every place but where a shape band's pieces begin.
bool same_drawn(const float* a, const float* b) {
  if (!reads_pieces(a)) return same_instance(a, b);
  return std::memcmp(a, b, 12 * 4) == 0 &&
         std::memcmp(a + 13, b + 13, static_cast<size_t>(kInstanceFloats - 13) * 4) == 0;
}

// Equal numbers, and no shape band whose pieces elsewhere in the list may differ: alike by any
// of the comparisons below, with no hash made.
bool same_plain(const float* a, const float* b, bool pieces_same) {
  return std::memcmp(a, b, kInstanceBytes) == 0 && (pieces_same || !reads_pieces(a));
}

// Both lists end in the same path pieces: shape bands equal in their numbers draw alike.
bool same_pieces(const float* now_pieces, int32_t now_count, const float* was_pieces,
                 int32_t was_count) {
  return now_count == was_count &&
         std::memcmp(now_pieces, was_pieces, static_cast<size_t>(now_count) * kInstanceBytes) == 0;
}

// The hashes of a list's instances, each made when a comparison first needs it: most of a
// playing frame's instances are found equal to their old selves without one.
struct LazyHashes {
  std::vector<uint64_t> hash;
  std::vector<uint8_t> made;
  RoomKeeper hash_room, made_room;
  void reset(int32_t n) {
    keep_room(hash, hash_room, static_cast<size_t>(n), 0);
    keep_room(made, made_room, static_cast<size_t>(n), 0);
    hash.resize(static_cast<size_t>(n));
    made.assign(static_cast<size_t>(n), 0);
  }
  size_t bytes() const { return hash.capacity() * sizeof(uint64_t) + made.capacity(); }
  template <class Make>
  uint64_t at(int32_t i, Make make) {
    if (!made[i]) {
      hash[i] = make();
      made[i] = 1;
    }
    return hash[i];
  }
};

// The lists the comparison of a frame with the one before builds, kept from frame to frame.
thread_local LazyHashes g_shift_now, g_shift_was, g_own_now, g_own_was;
thread_local std::vector<std::pair<int32_t, int32_t>> g_pairs;
thread_local RoomKeeper g_pairs_room;

int64_t size_of(const PixelRect& p);
int64_t size_of_all(const std::vector<PixelRect>& rects) {
  int64_t a = 0;
  for (const PixelRect& p : rects) a += size_of(p);
  return a;
}

int64_t size_of(const PixelRect& p) {
  return p.right > p.left && p.bottom > p.top ? int64_t{p.right - p.left} * (p.bottom - p.top) : 0;
}

PixelRect meet(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

PixelRect moved_across(PixelRect p, int32_t by) {
  p.left += by;
  p.right += by;
  return p;
}

// Rectangles to draw, at most 8: one is joined to another when the join covers nothing the
// two did not, else kept apart while fewer than 8, else joined where the join grows least.
struct RectSet {
  std::vector<PixelRect>& rects;
  static PixelRect join(const PixelRect& a, const PixelRect& b) {
    return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
  }
  void add(const PixelRect& p) {
    if (p.right <= p.left || p.bottom <= p.top) return;
    for (PixelRect& q : rects) {
      if (size_of(join(p, q)) <= size_of(p) + size_of(q)) {
        q = join(p, q);
        return;
      }
    }
    if (rects.size() < 8) {
      rects.push_back(p);
      return;
    }
    PixelRect* best = &rects[0];
    for (PixelRect& q : rects)
      if (size_of(join(p, q)) - size_of(q) < size_of(join(p, *best)) - size_of(*best)) best = &q;
    *best = join(p, *best);
  }
  int64_t area() const {
    int64_t a = 0;
    for (const PixelRect& p : rects) a += size_of(p);
    return a;
  }
};

// A band of the window whose instances all moved across by the same whole number of pixels
// (a timeline following the end of a growing buffer): its pixels are moved in the canvas and
// only what came into view, what changed otherwise and what does not look the same moved is
// drawn.
struct BandShift {
  PixelRect band;  // where the moved pixels go; they come from band moved by `by`
  int32_t by = 0;  // pixels the band's content moved to the left (negative: to the right)
  std::vector<PixelRect> rects;  // drawn after the move
};

// Draws the same as a moved band anywhere in it: a plain box (no picture, notch, turn or
// fade across) whose sides, rounded corners, edge and clips' sides all lie outside `span`.
bool alike_across(const float* n, double scale, int32_t left, int32_t right) {
  if (kind_at(n) != 0 || n[20] != 0 || n[21] != 0 || n[22] != 0 || n[23] != 0 || n[32] != 0)
    return false;
  for (int i = 56; i < 60; ++i)
    if (n[i] != 0) return false;
  if (!(n[2] > 0)) return false;
  auto outside = [&](double lo, double hi, double in) {
    return std::floor((lo + in) * scale) + 1 <= left && std::ceil((hi - in) * scale) - 1 >= right;
  };
  double in = std::max({0.0f, n[4], n[6], n[36], n[37], n[38], n[39]}) + 2;
  if (!std::isfinite(in) || !outside(n[0], n[0] + n[2], in)) return false;
  double clip_in = std::max({0.0f, n[24], n[25], n[26], n[27]}) + 1;
  if (!outside(n[16], n[18], clip_in)) return false;
  bool clip_b = n[40] != 0 || n[41] != 0 || n[42] != 0 || n[43] != 0;
  double b_in = std::max({0.0f, n[44], n[45], n[46], n[47]}) + 1;
  return !clip_b || outside(n[40], n[42], b_in);
}

[[gnu::always_inline]] inline const float* instance_at(const float* list, int32_t i) {
  return list + static_cast<size_t>(i) * kInstanceFloats;
}

// The lists agree on all a move cannot carry: the scale, the ground, and no glass anywhere.
[[gnu::always_inline]] inline bool shift_may_apply(const RenderSlot& s, int32_t count) {
  const int32_t old_count = s.drawn_count;
  if (old_count < 0 || count <= 0 || s.drawn_scale != s.scale) return false;
  if (std::memcmp(s.drawn_ground, s.ground, sizeof s.ground) != 0) return false;
  const float* now = s.instance_copy.data();
  for (int32_t i = 0; i < count; ++i) {
    float key = instance_at(now, i)[20];
    if (!std::isfinite(key) || key < 0) return false;  // glass samples what lies under it
  }
  return true;
}

// The frame's and the last frame's instances, their path pieces, and how one of each is
// matched by all but the places across.
struct ShiftLists {
  const float* now;
  const float* was;
  int32_t now_body, was_body;
  const float* now_pieces;
  const float* was_pieces;
  int32_t now_piece_count, was_piece_count;
  bool pieces_same;
  LazyHashes& now_hash;
  LazyHashes& was_hash;

  ShiftLists(const RenderSlot& s, int32_t count)
      : now(s.instance_copy.data()),
        was(s.drawn_instances.data()),
        now_body(pieces_start(now, count)),
        was_body(pieces_start(was, s.drawn_count)),
        now_pieces(instance_at(now, now_body)),
        was_pieces(instance_at(was, was_body)),
        now_piece_count(count - now_body),
        was_piece_count(s.drawn_count - was_body),
        pieces_same(same_pieces(now_pieces, now_piece_count, was_pieces, was_piece_count)),
        now_hash(g_shift_now),
        was_hash(g_shift_was) {
    now_hash.reset(now_body);
    was_hash.reset(was_body);
  }
  [[gnu::always_inline]] PieceSpan now_span(int32_t i) const {
    return pieces_of(instance_at(now, i), now_pieces, now_piece_count);
  }
  [[gnu::always_inline]] PieceSpan was_span(int32_t i) const {
    return pieces_of(instance_at(was, i), was_pieces, was_piece_count);
  }
  [[gnu::always_inline]] bool matches(int32_t o, int32_t n) const {
    if (same_plain(instance_at(was, o), instance_at(now, n), pieces_same)) return true;
    return was_hash.at(o, [&] { return hash_but_across(instance_at(was, o), was_span(o)); }) ==
               now_hash.at(n, [&] { return hash_but_across(instance_at(now, n), now_span(n)); }) &&
           same_but_across(instance_at(was, o), was_span(o), instance_at(now, n), now_span(n),
                           pieces_same);
  }
  // Where the lists are in step, one comparison settles it: a hash only pays where a search
  // compares an instance with many (a band's pieces hashed on both sides, every frame, cost a
  // playing window more than drawing its playhead).
  [[gnu::always_inline]] bool matches_here(int32_t o, int32_t n) const {
    const float* w = instance_at(was, o);
    const float* nn = instance_at(now, n);
    if (same_plain(w, nn, pieces_same)) return true;
    if (same_drawn(w, nn))
      return !reads_pieces(w) || same_piece_data(was_span(o), now_span(n), pieces_same);
    return same_but_across(w, was_span(o), nn, now_span(n), pieces_same);
  }
};

// The two lists matched in order as in own_damage, by all but the places across: pairs
// (old, new), -1 on the side an instance is missing from.
[[gnu::always_inline]] inline void pair_in_order(const ShiftLists& l,
                                                 std::vector<std::pair<int32_t, int32_t>>& pairs) {
  const int32_t was_body = l.was_body, now_body = l.now_body;
  keep_room(pairs, g_pairs_room, static_cast<size_t>(was_body + now_body), 0);
  pairs.clear();
  constexpr int32_t kLookAhead = 64;
  const bool in_step = was_body == now_body;
  int32_t o = 0, n = 0;
  while (o < was_body || n < now_body) {
    if (o < was_body && n < now_body && l.matches_here(o, n)) {
      pairs.emplace_back(o++, n++);
      continue;
    }
    int32_t skip_o = was_body - o, skip_n = now_body - n;
    bool met = false;
    // Still in step, the same kind with the same picture: changed in place, as a search
    // that finds nothing would end.
    if (in_step && o == n && o < was_body &&
        kind_at(instance_at(l.was, o)) == kind_at(instance_at(l.now, n)) &&
        instance_at(l.was, o)[20] == instance_at(l.now, n)[20]) {
      skip_o = skip_n = 1;
      met = true;
    }
    for (int32_t k = 1; k <= kLookAhead && !met; ++k) {
      if (o + k < was_body && n + k < now_body && l.matches(o + k, n + k)) {
        skip_o = skip_n = k;
        met = true;
        break;
      }
      for (int32_t j = 0; j < k && !met; ++j) {
        if (o + j < was_body && n + k < now_body && l.matches(o + j, n + k)) {
          skip_o = j, skip_n = k, met = true;
        } else if (o + k < was_body && n + j < now_body && l.matches(o + k, n + j)) {
          skip_o = k, skip_n = j, met = true;
        }
      }
    }
    if (!met && skip_o > 0 && skip_n > 0) skip_o = skip_n = 1;
    for (int32_t k = 0; k < skip_o; ++k) pairs.emplace_back(o + k, -1);
    for (int32_t k = 0; k < skip_n; ++k) pairs.emplace_back(-1, n + k);
    o += skip_o;
    n += skip_n;
  }
}

// A move across and how many matched instances share it.
struct Vote {
  double by;
  int32_t count;
};

// The move most matched instances share; none when no matched instance moved.
[[gnu::always_inline]] inline std::optional<Vote> most_shared_move(
    const ShiftLists& l, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  std::vector<Vote> votes;
  for (const auto& [po, pn] : pairs) {
    if (po < 0 || pn < 0) continue;
    double d = static_cast<double>(instance_at(l.was, po)[0]) - instance_at(l.now, pn)[0];
    if (d == 0 || !std::isfinite(d)) continue;
    bool found = false;
    for (Vote& v : votes)
      if (std::fabs(v.by - d) <= 1e-3) {
        ++v.count;
        found = true;
        break;
      }
    if (!found && votes.size() < 16) votes.push_back({d, 1});
  }
  if (votes.empty()) return std::nullopt;
  return *std::max_element(votes.begin(), votes.end(),
                           [](const Vote& a, const Vote& b) { return a.count < b.count; });
}

// Moved by d in every place across that changed, and in x.
[[gnu::always_inline]] inline bool moved_by_d(const float* w, const float* nn, double d) {
  if (w[0] == nn[0]) return false;
  for (int a : kAcrossSlots)
    if (w[a] != nn[a] && std::fabs((static_cast<double>(w[a]) - nn[a]) - d) > 1e-3) return false;
  if (nn[32] != 0 && w[33] == nn[33]) return false;  // turned about a pivot left in place
  // A stream's pictures change under the same instance.
  return !(nn[20] >= static_cast<float>(4194304.0));
}

// The band: every moved instance's rows; across, inside every side of a clip or fade that
// stayed where it was, so that what it cuts is the same at a pixel and where it came from.
// Each pair's `kind` is set: 0 the same, 1 moved, 2 changed. False: no band moved.
[[gnu::always_inline]] inline bool moved_band(const RenderSlot& s, const ShiftLists& l,
                                              const std::vector<std::pair<int32_t, int32_t>>& pairs,
                                              double d, int32_t by, std::vector<uint8_t>& kind,
                                              PixelRect& band) {
  double lo = 0, hi = s.pixel_w;
  int32_t top = s.pixel_h, bottom = 0;
  int32_t moved = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto [po, pn] = pairs[i];
    if (po < 0 || pn < 0) {
      kind[i] = 2;
      continue;
    }
    const float* w = instance_at(l.was, po);
    const float* nn = instance_at(l.now, pn);
    if (same_drawn(w, nn)) continue;
    if (!moved_by_d(w, nn, d)) {
      kind[i] = 2;
      continue;
    }
    kind[i] = 1;
    ++moved;
    PixelRect pw, pnr;
    if (!instance_pixel_rect(w, s.scale, s.pixel_w, s.pixel_h, pw) ||
        !instance_pixel_rect(nn, s.scale, s.pixel_w, s.pixel_h, pnr))
      return false;
    top = std::min({top, pw.top, pnr.top});
    bottom = std::max({bottom, pw.bottom, pnr.bottom});
    auto stays = [&](int slot) { return w[slot] == nn[slot]; };
    double round_a = std::max({0.0f, nn[24], nn[25], nn[26], nn[27]});
    if (stays(16)) lo = std::max(lo, std::ceil((nn[16] + round_a) * s.scale) + 2);
    if (stays(18)) hi = std::min(hi, std::floor((nn[18] - round_a) * s.scale) - 2);
    if (nn[40] != 0 || nn[41] != 0 || nn[42] != 0 || nn[43] != 0) {
      double round_b = std::max({0.0f, nn[44], nn[45], nn[46], nn[47]});
      if (stays(40)) lo = std::max(lo, std::ceil((nn[40] + round_b) * s.scale) + 2);
      if (stays(42)) hi = std::min(hi, std::floor((nn[42] - round_b) * s.scale) - 2);
    }
    if (nn[57] > 0 && stays(56)) lo = std::max(lo, std::ceil((nn[56] + nn[57]) * s.scale) + 2);
    if (nn[59] > 0 && stays(58)) hi = std::min(hi, std::floor((nn[58] - nn[59]) * s.scale) - 2);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  }
  if (moved < 2 || bottom <= top || hi - lo <= std::abs(by)) return false;
  const int32_t left = static_cast<int32_t>(lo), right = static_cast<int32_t>(hi);
  band = PixelRect{left + std::max(0, -by), top, right - std::max(0, by), bottom};
  return size_of(band) > 0;
}

// What is drawn after the band is moved: what moved out of or into it, what changed, came or
// went, and what does not look the same moved. False: an instance has no pixels to draw, or
// what is drawn reached `most` pixels (the set only grows: a move that saves nothing is left
// as soon as that is plain, not after every instance is looked at).
[[gnu::always_inline]] inline bool damage_about_band(
    const RenderSlot& s, const ShiftLists& l, const std::vector<std::pair<int32_t, int32_t>>& pairs,
    const std::vector<uint8_t>& kind, const PixelRect& band, int32_t by, bool given_partial,
    int64_t most, RectSet& set) {
  std::vector<PixelRect> given;
  if (given_partial)
    for (int32_t i = 0; i < s.damage_count; ++i) given.push_back(damage_pixels(s, s.damage[i]));
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto [po, pn] = pairs[i];
    const float* w = po >= 0 ? instance_at(l.was, po) : nullptr;
    const float* nn = pn >= 0 ? instance_at(l.now, pn) : nullptr;
    PixelRect pw, pnr;
    if (w && !instance_pixel_rect(w, s.scale, s.pixel_w, s.pixel_h, pw)) return false;
    if (nn && !instance_pixel_rect(nn, s.scale, s.pixel_w, s.pixel_h, pnr)) return false;
    if (kind[i] == 1) {
      // Moved: right inside the band; its old and new pixels outside it are drawn.
      for (const PixelRect& p : {pw, pnr}) {
        set.add(PixelRect{p.left, p.top, std::min(p.right, band.left), p.bottom});
        set.add(PixelRect{std::max(p.left, band.right), p.top, p.right, p.bottom});
      }
    } else if (kind[i] == 2) {
      // Changed, come or gone: its new pixels, its old ones, and the old ones the move
      // carried into the band.
      if (nn) set.add(pnr);
      if (w) {
        set.add(pw);
        set.add(meet(moved_across(pw, -by), band));
      }
    } else {
      // The same: a picture's pixels may change under it; elsewhere it must look the same
      // at a pixel of the band and where that pixel came from.
      if (changes_under(nn)) {
        if (!given_partial) set.add(pnr);
        for (const PixelRect& g : given) set.add(meet(pnr, g));
      }
      PixelRect here = meet(pnr, band), there = meet(moved_across(pnr, -by), band);
      if (size_of(here) == 0 && size_of(there) == 0) continue;
      if (alike_across(nn, s.scale, std::min(band.left, band.left + by),
                       std::max(band.right, band.right + by)))
        continue;
      set.add(here);
      set.add(there);
    }
    if (set.area() >= most) return false;
  }
  return true;
}

bool find_band_shift(const RenderSlot& s, int32_t count, bool given_partial, BandShift& out) {
  out.rects.clear();
  if (!shift_may_apply(s, count)) return false;
  const ShiftLists l(s, count);
  std::vector<std::pair<int32_t, int32_t>>& pairs = g_pairs;
  pair_in_order(l, pairs);
  const std::optional<Vote> best = most_shared_move(l, pairs);
  if (!best) return false;
  const double d = best->by;
  const double d_px = d * s.scale;
  const int32_t by = static_cast<int32_t>(std::lround(d_px));
  if (best->count < 2 || by == 0 || std::fabs(d_px - by) > 1e-3 || std::abs(by) >= s.pixel_w)
    return false;
  std::vector<uint8_t> kind(pairs.size(), 0);  // 0 the same, 1 moved, 2 changed
  PixelRect band;
  if (!moved_band(s, l, pairs, d, by, kind, band)) return false;
  RectSet set{out.rects};
  const int64_t whole = int64_t{s.pixel_w} * s.pixel_h;
  const int64_t most = std::min(size_of(band), whole * 9 / 10);
  if (!damage_about_band(s, l, pairs, kind, band, by, given_partial, most, set)) return false;
  if (set.area() >= most) return false;
  out.band = band;
  out.by = by;
  return true;
}

// A frame given as wholly damaged (the framework gives the whole window once its change covers
// more than half of it, as a playing picture does) often changed only a few instances: the
// picture, a playhead, a clock's words. Their old and new boxes, drawn into the canvas that
// holds the last frame, give the same pixels as drawing everything, and spare a software
// rasteriser every unchanged path and word elsewhere. The two lists are matched in order, so
// an instance put in or taken out (a clock's "9" becoming "10") changes only its own box and
// not every instance after it. Instances with a texture count as changed when
// `textured_change` is set (a stream's or an image's pixels change under the same instance);
// glass or changed path pieces draw whole. False: draw the whole window.
bool own_damage(const RenderSlot& s, int32_t count, std::vector<PixelRect>& rects,
                bool textured_change = true) {
  rects.clear();
  const int32_t old_count = s.drawn_count;
  if (!s.canvas_exact || old_count < 0 || count <= 0 || s.drawn_scale != s.scale) return false;
  if (std::memcmp(s.drawn_ground, s.ground, sizeof s.ground) != 0) return false;
  const float* now = s.instance_copy.data();
  const float* was = s.drawn_instances.data();
  auto at = [](const float* list, int32_t i) {
    return list + static_cast<size_t>(i) * kInstanceFloats;
  };
  for (int32_t i = 0; i < count; ++i) {
    float key = at(now, i)[20];
    if (!std::isfinite(key) || key < 0) return false;  // glass samples what lies under it
  }
  // Paths address their pieces by place: a shape band is the same where its own pieces are,
  // wherever they begin in the list (an icon changed before it moves them all along).
  const int32_t now_body = pieces_start(now, count), was_body = pieces_start(was, old_count);
  const float* now_pieces = at(now, now_body);
  const float* was_pieces = at(was, was_body);
  const int32_t now_piece_count = count - now_body, was_piece_count = old_count - was_body;
  auto now_span = [&](int32_t i) { return pieces_of(at(now, i), now_pieces, now_piece_count); };
  auto was_span = [&](int32_t i) { return pieces_of(at(was, i), was_pieces, was_piece_count); };
  const int64_t whole = int64_t{s.pixel_w} * s.pixel_h;
  auto size_of = [](const PixelRect& p) { return int64_t{p.right - p.left} * (p.bottom - p.top); };
  auto join = [](const PixelRect& a, const PixelRect& b) {
    return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
  };
  auto add_rect = [&](PixelRect p) {
    if (p.right <= p.left || p.bottom <= p.top) return;
    // Joined to a rectangle when the join covers nothing the two did not (the picture and a
    // strip below it stay two), else kept apart while fewer than 8, else joined where the
    // join grows least.
    for (PixelRect& q : rects) {
      if (size_of(join(p, q)) <= size_of(p) + size_of(q)) {
        q = join(p, q);
        return;
      }
    }
    if (rects.size() < 8) {
      rects.push_back(p);
      return;
    }
    PixelRect* best = &rects[0];
    for (PixelRect& q : rects)
      if (size_of(join(p, q)) - size_of(q) < size_of(join(p, *best)) - size_of(*best)) best = &q;
    *best = join(p, *best);
  };
  auto add = [&](const float* n) {
    if (kind_at(n) == 12) return false;  // path pieces have no box of their own
    PixelRect p;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, p)) return false;
    add_rect(p);
    return true;
  };
  // The same list as drawn (a frame for a new picture alone): only the pictures changed.
  if (old_count == count &&
      std::memcmp(now, was, static_cast<size_t>(count) * kInstanceBytes) == 0) {
    if (textured_change)
      for (int32_t i = 0; i < now_body; ++i)
        if (changes_under(at(now, i)) && !add(at(now, i))) return false;
    return size_of_all(rects) < whole * 9 / 10;
  }
  const bool pieces_same = same_pieces(now_pieces, now_piece_count, was_pieces, was_piece_count);
  // Only the clip's straight sides moved (a played part cut at a moving playhead): what
  // changed lies between each side's old and new place, across the instance's box.
  auto add_clip_moves = [&](const float* n, const float* o) {
    if (n[20] >= 1 || kind_at(n) == 12) return false;
    for (int k = 0; k < kInstanceFloats; ++k)
      if (n[k] != o[k] && (k < 16 || k > 19)) return false;
    // A shape band's pieces lie apart from its numbers: when they changed, it draws anew.
    if (reads_pieces(n) && !same_piece_data(pieces_of(n, now_pieces, now_piece_count),
                                            pieces_of(o, was_pieces, was_piece_count), pieces_same))
      return false;
    PixelRect box;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, box)) return false;
    // A rounded clip's corners move with its side.
    double round = std::max({0.0f, n[24], n[25], n[26], n[27]});
    if (!std::isfinite(round)) return false;
    auto px = [&](double v, int32_t hi) {
      return static_cast<int32_t>(std::clamp(v * s.scale, 0.0, static_cast<double>(hi)));
    };
    for (int k = 16; k < 20; ++k) {
      if (n[k] == o[k]) continue;
      double a = std::min(n[k], o[k]), b = std::max(n[k], o[k]);
      bool across = k == 16 || k == 18;  // left or right: a column band
      int32_t lo = px(std::floor(a - round) - 2, across ? s.pixel_w : s.pixel_h);
      int32_t hi = px(std::ceil(b + round) + 2, across ? s.pixel_w : s.pixel_h);
      PixelRect band = box;
      if (across) {
        band.left = std::max(band.left, lo);
        band.right = std::min(band.right, hi);
      } else {
        band.top = std::max(band.top, lo);
        band.bottom = std::min(band.bottom, hi);
      }
      add_rect(band);
    }
    return true;
  };
  LazyHashes& now_hash = g_own_now;
  LazyHashes& was_hash = g_own_was;
  now_hash.reset(now_body);
  was_hash.reset(was_body);
  auto matches = [&](int32_t o, int32_t n) {
    if (same_plain(at(was, o), at(now, n), pieces_same)) return true;
    return was_hash.at(o, [&] { return drawn_hash(at(was, o), was_span(o)); }) ==
               now_hash.at(n, [&] { return drawn_hash(at(now, n), now_span(n)); }) &&
           drawn_alike(at(was, o), was_span(o), at(now, n), now_span(n), pieces_same);
  };
  auto matches_here = [&](int32_t o, int32_t n) {
    return same_plain(at(was, o), at(now, n), pieces_same) ||
           drawn_alike(at(was, o), was_span(o), at(now, n), now_span(n), pieces_same);
  };
  // Walks both lists; where they part, the nearest place they meet again (fewest instances
  // passed over on the farther side, the same number on both first) ends the changed run.
  constexpr int32_t kLookAhead = 48;
  const bool in_step = was_body == now_body;
  int32_t o = 0, n = 0;
  auto area_now = [&] {
    int64_t a = 0;
    for (const PixelRect& p : rects) a += size_of(p);
    return a;
  };
  while (o < was_body || n < now_body) {
    if (o < was_body && n < now_body && matches_here(o, n)) {
      if (textured_change && changes_under(at(now, n)) && !add(at(now, n))) return false;
      ++o;
      ++n;
      continue;
    }
    int32_t skip_o = was_body - o, skip_n = now_body - n;
    bool met = false;
    // Lists of one length still in step, and the same kind of instance with the same picture
    // here: changed in place (a moving playhead, a clip following it). Both boxes are drawn,
    // as after a search, without the search that finds nothing for each of them.
    if (in_step && o == n && o < was_body && n < now_body &&
        kind_at(at(was, o)) == kind_at(at(now, n)) && at(was, o)[20] == at(now, n)[20]) {
      skip_o = skip_n = 1;
      met = true;
    }
    for (int32_t k = 1; k <= kLookAhead && !met; ++k) {
      if (o + k < was_body && n + k < now_body && matches(o + k, n + k)) {
        skip_o = skip_n = k;
        met = true;
        break;
      }
      for (int32_t j = 0; j < k && !met; ++j) {
        if (o + j < was_body && n + k < now_body && matches(o + j, n + k)) {
          skip_o = j, skip_n = k, met = true;
        } else if (o + k < was_body && n + j < now_body && matches(o + k, n + j)) {
          skip_o = k, skip_n = j, met = true;
        }
      }
    }
    if (!met && skip_o > 0 && skip_n > 0) skip_o = skip_n = 1;  // changed in place; look again
    for (int32_t k = 0; k < std::max(skip_o, skip_n); ++k) {
      const float* nn = k < skip_n ? at(now, n + k) : nullptr;
      const float* oo = k < skip_o ? at(was, o + k) : nullptr;
      if (nn && oo && add_clip_moves(nn, oo)) continue;
      if (nn && !add(nn)) return false;
      if (oo && !add(oo)) return false;
    }
    o += skip_o;
    n += skip_n;
    if (area_now() >= whole * 9 / 10) return false;
  }
  return area_now() < whole * 9 / 10;
}

// A rectangle mostly inside a picture's core is drawn as that core, where what lies under the
// picture is left out, and the bands around it, where everything is drawn.
std::vector<PixelRect> split_at_pictures(const PixelRect& p, const std::vector<PixelRect>& cores) {
  auto size = [](const PixelRect& q) { return int64_t{q.right - q.left} * (q.bottom - q.top); };
  for (const PixelRect& core : cores) {
    PixelRect c{std::max(p.left, core.left), std::max(p.top, core.top),
                std::min(p.right, core.right), std::min(p.bottom, core.bottom)};
    if (c.right <= c.left || c.bottom <= c.top || size(c) < 1024 || size(c) * 2 < size(p)) continue;
    std::vector<PixelRect> out{c};
    PixelRect bands[4] = {{p.left, p.top, p.right, c.top},
                          {p.left, c.bottom, p.right, p.bottom},
                          {p.left, c.top, c.left, c.bottom},
                          {c.right, c.top, p.right, c.bottom}};
    for (const PixelRect& b : bands)
      if (b.right > b.left && b.bottom > b.top) out.push_back(b);
    return out;
  }
  return {p};
}

// A picture's core less the edges that later instances reach (a bar over the picture's lower
// rows): drawn alone, the core is the picture's texels and nothing else. An instance reaching
// into the middle stays in the core and is drawn there with it.
PixelRect clear_core(const RenderSlot& s, const float* inst, int32_t picture, int32_t count,
                     PixelRect core) {
  const int64_t whole = size_of(core);
  for (int32_t j = picture + 1; j < count; ++j) {
    const float* n = inst + static_cast<size_t>(j) * kInstanceFloats;
    if (kind_at(n) == 12) continue;  // piece data, drawn by the paths that name them
    PixelRect box;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, box)) return core;
    // The draw pass lets an instance reach a pixel further on every side.
    box = PixelRect{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
    const PixelRect o = meet(core, box);
    if (size_of(o) == 0) continue;
    const int32_t w = core.right - core.left, h = core.bottom - core.top;
    struct Cut {
      int64_t loss;
      PixelRect left;
    } cuts[4] = {{int64_t{o.bottom - core.top} * w, {core.left, o.bottom, core.right, core.bottom}},
                 {int64_t{core.bottom - o.top} * w, {core.left, core.top, core.right, o.top}},
                 {int64_t{o.right - core.left} * h, {o.right, core.top, core.right, core.bottom}},
                 {int64_t{core.right - o.left} * h, {core.left, core.top, o.left, core.bottom}}};
    const Cut* best = &cuts[0];
    for (const Cut& c : cuts)
      if (c.loss < best->loss) best = &c;
    if (size_of(best->left) * 4 >= whole * 3) core = best->left;
  }
  return core;
}

// Rectangles close together (a playhead's line, knob and the played part's edge beside it)
// drawn as one: each pass looks through every instance for those reaching its rectangle, which
// costs far more than a few thousand more pixels drawn, a small share of the window.
void join_near(std::vector<PixelRect>& rects, int64_t window_area) {
  const int64_t kSpare = std::min<int64_t>(64 * 64, window_area / 64);
  for (bool joined = true; joined && rects.size() > 1;) {
    joined = false;
    for (size_t i = 0; i < rects.size() && !joined; ++i)
      for (size_t j = i + 1; j < rects.size() && !joined; ++j) {
        const PixelRect& a = rects[i];
        const PixelRect& b = rects[j];
        const PixelRect u{std::min(a.left, b.left), std::min(a.top, b.top),
                          std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
        if (size_of(u) > size_of(a) + size_of(b) + kSpare) continue;
        rects[i] = u;
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
  }
}

// Moves the band's pixels across within the canvas, through a held copy (a framebuffer cannot
// be blitted onto itself where source and target overlap).
bool move_band(RenderSlot& s, const BandShift& shift) {
  Renderer& r = R();
  const PixelRect& b = shift.band;
  const int32_t w = b.right - b.left, h = b.bottom - b.top;
  RenderTarget& hold = r.shift_scratch;
  if (!hold.fbo || hold.width < w || hold.height < h) {
    if (!hold.make(std::max(w, hold.width), std::max(h, hold.height), GL_RGBA8)) return false;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.canvas.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hold.fbo);
  glBlitFramebuffer(b.left + shift.by, b.top, b.right + shift.by, b.bottom, 0, 0, w, h,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, hold.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.canvas.fbo);
  glBlitFramebuffer(0, 0, w, h, b.left, b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  r.stats.pixels_shifted += int64_t{w} * h;
  ++r.stats.shifts;
  s.shift_pending = true;
  s.shifted = b;
  s.shift_by = shift.by;
  return true;
}

}  // namespace

bool draw_instances(std::span<const double> instances, int32_t count, double red, double green,
                    double blue, int32_t* damage_count, std::vector<PixelRect>* drawn) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  auto clear_damage = [&] {
    s.damage_count = 0;
    s.whole_damaged = false;
    s.damage_given = false;
  };
  if (!s.back_buffer || !has_device() || count < 0) return false;
  if (!upload_frame(instances, count, static_cast<float>(red), static_cast<float>(green),
                    static_cast<float>(blue)))
    return false;
  ++r.stats.frames;
  count = s.instance_count;
  const float* inst = s.instance_copy.data();
  if (drawn) drawn->clear();
  // A layer started, moved or ended: the hole, or the picture where it was, is drawn anew.
  if (r.windowed && place_layer(r.current, inst, count, s.scale, s.pixel_w, s.pixel_h))
    s.canvas_filled = false;
  r.hole_stream = r.windowed ? layer_stream(r.current) : 0;
  struct HoleEnd {
    ~HoleEnd() { R().hole_stream = 0; }
  } hole_end;
  if (!s.canvas.fbo || s.canvas.width != s.pixel_w || s.canvas.height != s.pixel_h) {
    s.canvas_filled = false;
    if (!s.canvas.make(s.pixel_w, s.pixel_h, GL_RGBA8)) {
      if (r.windowed && s.surface != EGL_NO_SURFACE) {
        draw_pass(0, s.pixel_w, s.pixel_h, count, s.ground, inst, nullptr);
        s.texture_missed = r.pass.texture_missed;
        s.straight = true;
      }
      if (damage_count) *damage_count = -1;
      clear_damage();
      return true;
    }
  }
  s.straight = false;
  s.shift_pending = false;
  // Nothing damaged and the same instances as the canvas holds: a frame that draws nothing
  // need not look for what changed.
  if (s.damage_given && !s.whole_damaged && s.damage_count == 0 && s.canvas_filled &&
      s.canvas_exact && !s.texture_missed && !s.window_lost && count == s.drawn_count &&
      s.drawn_scale == s.scale && std::memcmp(s.drawn_ground, s.ground, sizeof s.ground) == 0 &&
      std::memcmp(inst, s.drawn_instances.data(), static_cast<size_t>(count) * kInstanceBytes) ==
          0) {
    clear_damage();
    if (damage_count) *damage_count = 0;
    return true;
  }
  int32_t kept = -1;
  bool whole = !s.damage_given || s.whole_damaged || !s.canvas_filled || s.texture_missed;
  std::vector<PixelRect> own;
  BandShift shift;
  if (s.damage_given && s.canvas_filled && !s.texture_missed && !s.window_lost &&
      find_band_shift(s, count, !s.whole_damaged, shift) && move_band(s, shift)) {
    whole = false;
    own = std::move(shift.rects);
    s.damage_count = 0;
  } else if (whole && s.damage_given && s.whole_damaged && s.canvas_filled && !s.texture_missed &&
             own_damage(s, count, own)) {
    whole = false;
    s.damage_count = 0;
  } else if (!whole && s.canvas_exact) {
    // The canvas keeps matching its instances only while what is drawn holds every change.
    // What changed is often far less than the damage given (a played part cut at a moving
    // playhead damages its whole box where only a band of it changed): then the changed
    // boxes are drawn, and of the given damage only where it meets a picture, whose pixels
    // change under the same instance.
    std::vector<PixelRect> changed;
    if (own_damage(s, count, changed, false)) {
      auto size = [](const PixelRect& p) { return int64_t{p.right - p.left} * (p.bottom - p.top); };
      std::vector<PixelRect> given;
      int64_t given_area = 0;
      for (int32_t i = 0; i < s.damage_count; ++i) {
        PixelRect g = damage_pixels(s, s.damage[i]);
        given.push_back(g);
        given_area += size(g);
      }
      std::vector<PixelRect> mine = changed;
      for (int32_t i = 0; i < count; ++i) {
        const float* n = inst + static_cast<size_t>(i) * kInstanceFloats;
        PixelRect box;
        if (!changes_under(n) || !instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, box))
          continue;
        for (const PixelRect& g : given) {
          PixelRect c{std::max(box.left, g.left), std::max(box.top, g.top),
                      std::min(box.right, g.right), std::min(box.bottom, g.bottom)};
          if (c.right > c.left && c.bottom > c.top) mine.push_back(c);
        }
      }
      int64_t mine_area = 0;
      for (const PixelRect& p : mine) mine_area += size(p);
      if (mine.size() <= 16 && mine_area < given_area) {
        own = std::move(mine);
        s.damage_count = 0;
      } else {
        for (const PixelRect& c : changed) {
          bool in = false;
          for (const PixelRect& g : given)
            in = in || (c.left >= g.left - 2 && c.top >= g.top - 2 && c.right <= g.right + 2 &&
                        c.bottom <= g.bottom + 2);
          if (!in) s.canvas_exact = false;
        }
      }
    } else {
      s.canvas_exact = false;
    }
  }
  if (whole) {
    draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, nullptr);
    s.texture_missed = r.pass.texture_missed;
    s.canvas_exact = true;
  } else {
    kept = 0;
    bool missed = false;
    std::vector<PixelRect> cores;
    for (int32_t i = 0; i < count; ++i) {
      PixelRect c;
      if (picture_core(inst + static_cast<size_t>(i) * kInstanceFloats, s.scale, c))
        cores.push_back(clear_core(s, inst, i, count, c));
    }
    auto draw_rect = [&](const PixelRect& px) {
      for (const PixelRect& part : split_at_pictures(px, cores)) {
        draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, &part);
        missed = missed || r.pass.texture_missed;
      }
      if (drawn) drawn->push_back(px);
      ++kept;
    };
    join_near(own, int64_t{s.pixel_w} * s.pixel_h);
    for (const PixelRect& px : own) draw_rect(px);
    for (int32_t i = 0; i < s.damage_count; ++i) {
      PixelRect px = damage_pixels(s, s.damage[i]);
      if (px.right <= px.left || px.bottom <= px.top) continue;
      draw_rect(px);
    }
    s.texture_missed = missed;
  }
  clear_damage();
  s.canvas_filled = true;
  s.window_lost = false;
  s.drawn_instances.assign(inst, inst + static_cast<size_t>(count) * kInstanceFloats);
  keep_room(s.drawn_instances, s.drawn_room, s.drawn_instances.size(), s.drawn_instances.size());
  s.drawn_count = count;
  s.drawn_scale = s.scale;
  std::memcpy(s.drawn_ground, s.ground, sizeof s.ground);
  if (damage_count) *damage_count = kept;
  if (whole && drawn) drawn->push_back(PixelRect{0, 0, s.pixel_w, s.pixel_h});
  return true;
}

namespace {

// The window's own framebuffer gets the whole canvas, turned to run from the bottom.
void blit_canvas(const RenderSlot& s) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.canvas.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, s.pixel_w, s.pixel_h, 0, s.pixel_h, s.pixel_w, 0, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  R().stats.pixels_presented += int64_t{s.pixel_w} * s.pixel_h;
}

void count_frame(bool drew) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point since = Clock::now();
  static int64_t frames = 0, drawing = 0;
  ++frames;
  drawing += drew ? 1 : 0;
  const double secs = std::chrono::duration<double>(Clock::now() - since).count();
  if (secs < 1) return;
  std::fprintf(stderr, "RENDER_FRAMES frames_per_second=%.1f drew_per_second=%.1f\n",
               static_cast<double>(frames) / secs, static_cast<double>(drawing) / secs);
  since = Clock::now();
  frames = drawing = 0;
}

int64_t area(const std::vector<PixelRect>& rects) {
  int64_t a = 0;
  for (const PixelRect& p : rects) a += int64_t{p.right - p.left} * (p.bottom - p.top);
  return a;
}

}  // namespace

bool present_window(std::span<const double> instances, int32_t count, double red, double green,
                    double blue) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  r.glass_drawn = false;
  int32_t damage = -1;
  std::vector<PixelRect> rects;
  // "ULRA_RENDER_TRACE=1": a line a frame of what was drawn and how long it took (finished).
  // "=count": a line a second of the frames made and of those that drew anything, unfinished,
  // for a benchmark that reads the window thread's time from outside.
  static const int trace_kind = [] {
    const char* v = std::getenv("ULRA_RENDER_TRACE");
    if (v && std::strcmp(v, "1") == 0) return 1;
    if (v && std::strcmp(v, "count") == 0) return 2;
    return 0;
  }();
  const bool trace = trace_kind == 1;
  int32_t was_count = s.drawn_count;
  auto start = std::chrono::steady_clock::now();
  bool ok = draw_instances(instances, count, red, green, blue, &damage, &rects);
  if (trace) {
    finish();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "RENDER_TRACE count=%d was=%d rects=%d area=%lld draw=%.1fms", count,
                 was_count, damage, static_cast<long long>(area(rects)), ms);
    if (s.shift_pending)
      std::fprintf(stderr, " moved=[%d,%d %dx%d] by=%d", s.shifted.left, s.shifted.top,
                   s.shifted.right - s.shifted.left, s.shifted.bottom - s.shifted.top, s.shift_by);
    for (const PixelRect& p : rects)
      std::fprintf(stderr, " [%d,%d %dx%d]", p.left, p.top, p.right - p.left, p.bottom - p.top);
    std::fprintf(stderr, "\n");
  }
  if (trace_kind == 2) count_frame(damage != 0 || s.shift_pending);
  if (r.glass_drawn) {
    r.no_glass_frames = 0;
  } else if (r.no_glass_frames < kNoGlassFrames && ++r.no_glass_frames == kNoGlassFrames) {
    if (r.levels[0].target.fbo) free_blur_targets();
  }
  if (!ok || !r.windowed || s.surface == EGL_NO_SURFACE) return false;
  if (damage == 0 && !s.shift_pending) return true;
  WindowShift moved{s.shifted, s.shift_by};
  const bool shifting = s.shift_pending;
  s.shift_pending = false;
  bool presented = false, put = false;
  if (!s.straight && direct_present_ready(r.current)) {
    put = direct_present(r.current, s.canvas.fbo, s.pixel_w, s.pixel_h, rects,
                         shifting ? &moved : nullptr);
    if (put) {
      r.stats.pixels_presented += area(rects);
      presented = true;
    }
  }
  if (!put) {
    if (!s.straight) blit_canvas(s);
    if (r.damage_present && damage >= 0) {
      std::vector<EGLint> boxes;
      if (shifting) rects.push_back(moved.shifted);
      if (rects.empty()) rects.push_back(PixelRect{0, 0, 1, 1});
      for (const PixelRect& p : rects) {
        // EGL counts rows from the bottom.
        boxes.insert(boxes.end(),
                     {p.left, s.pixel_h - p.bottom, p.right - p.left, p.bottom - p.top});
      }
      presented = eglSwapBuffersWithDamageKHR(r.display, s.surface, boxes.data(),
                                              static_cast<EGLint>(rects.size()));
    } else {
      presented = eglSwapBuffers(r.display, s.surface);
    }
  }
  if (g_pace == PaceState::none || presented) g_pace = PaceState::presented;
  if (presented) start_variants();
  if (presented && stream_hooks().frame_presented) stream_hooks().frame_presented();
  return presented;
}

int32_t frame_budget() {
  // Without a compositor clock the present's swap interval paces every frame.
  return 1;
}

void frame_pacing() {
  PaceState state = g_pace;
  g_pace = PaceState::none;
  if (state == PaceState::occluded) std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

size_t frame_compare_bytes() {
  return g_shift_now.bytes() + g_shift_was.bytes() + g_own_now.bytes() + g_own_was.bytes() +
         g_pairs.capacity() * sizeof(g_pairs[0]);
}

}  // namespace ulra::os::render
