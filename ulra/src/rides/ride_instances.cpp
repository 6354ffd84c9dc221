/*
 * Stored instances are made usable at another place here: ride_moves works out at recording time
 * which slots belong to the content, and the put-out functions later copy the instances, shift
 * just those slots and cut the result by a clip. An instance of kind 13 is a reference to a
 * recorded group; it is looked up by id in rides().live_groups, so a group must stay listed there
 * for as long as a reference to it can be expanded. Putting out also hands out new glass capture
 * numbers through shared state in rides() and the window tree. The remaining functions answer the
 * tests that recording and reuse depend on: whether instances are unchanged, whether they may form
 * a group, and how a box lies to an entry of the clip stack. Broken bounds or a lost group stop
 * the program through ride_fault.
 */
#include "rides/ride_instances.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "window/window_tree.h"

namespace ulra {

namespace {
constexpr const char* kPlace = "src/ui/view_ride/ride_instances.cpp";

// Four zeros stand for "no rectangle" in clips and instances alike, so a real rectangle must have
// at least one side that is not zero.
bool all_zero(const double* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0; }

// Intersects the outer clip with the reference's own in slots 16 to 19, where four zeros on either
// side mean no limit. With outer {0, 0, 100, 50} and own {20, 10, 200, 40} the answer is {20, 10,
// 100, 40}.
Rect4 joined_clip(const Rect4& outer, const double* ref) {
  bool outer_none = outer[0] == 0 && outer[1] == 0 && outer[2] == 0 && outer[3] == 0;
  if (outer_none) return {ref[16], ref[17], ref[18], ref[19]};
  if (all_zero(ref + 16)) return outer;
  return {std::max(outer[0], ref[16]), std::max(outer[1], ref[17]), std::min(outer[2], ref[18]),
          std::min(outer[3], ref[19])};
}

// Places that stand for nothing drawable: a zero-sized, fully transparent box.
void fill_blank(std::vector<double>& instances, int32_t place, int32_t count) {
  // A count of zero or less is normal here: callers pass the room left over after a put-out, which
  // may be nothing.
  if (count <= 0) return;
  size_t at = static_cast<size_t>(place) * kInstanceSize;
  size_t n = static_cast<size_t>(count) * kInstanceSize;
  // The negative test is needed beside the size test, because a negative place turns into a huge
  // size_t above and the sum could wrap round.
  if (place < 0 || at + n > instances.size())
    ride_fault("ride_put_out: room past the frame", kPlace);
  std::fill(instances.begin() + static_cast<ptrdiff_t>(at),
            instances.begin() + static_cast<ptrdiff_t>(at + n), 0.0);
}

// The stored range a reference names, when it lies inside the ride it names.
bool range_inside(const Ride& target, double first, double count) {
  // The numbers come out of instance slots as doubles and are compared before any cast to an
  // index. Both the count and the mask list must cover the range, since put_out_run reads one mask
  // for each instance.
  return first >= 0 && count >= 0 && first + count <= target.count &&
         first + count <= static_cast<double>(target.moves.size());
}
}  // namespace

void ride_fault(const std::string& message, const char* place) {
  std::printf("%s\n  at %s\n", message.c_str(), place);
  // abort() need not flush stdio buffers, so without this flush the message on the standard output
  // could be lost.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// Tells content from surroundings by comparing an instance, still in its recorded place, with the
// clip entry it was painted under. A clip side equal to the entry's was taken over from outside
// and stays put; a side that differs was set by the content and moves with it. With entry sides
// {0, 0, 100, 50} and instance sides {0, 10, 100, 40}, bits 1 and 3 are set, which gives mask 10.
int32_t ride_moves(const std::vector<double>& instances, size_t q, const double* e,
                   size_t entry_length) {
  if (q + kInstanceSize > instances.size() || entry_length < 16)
    ride_fault("ride_moves: an instance past its frame", kPlace);
  const double* s = instances.data() + q;
  int32_t mask = 0;
  for (int i = 0; i < 4; ++i)
    if (!(s[16 + i] == e[i])) mask |= 1 << i;
  // An unused clip B gets no bits, as shifting its zeros would turn "no rectangle" into a real
  // one.
  if (!all_zero(s + 40)) {
    // A side of clip B may have been taken over from either rectangle of the entry, so it counts
    // as content only when it matches neither. The entry's second rectangle is left out of the
    // test while it is all zeros.
    bool entry_b = !all_zero(e + 12);
    for (int i = 0; i < 4; ++i)
      if (!(s[40 + i] == e[i]) && (!entry_b || !(s[40 + i] == e[12 + i]))) mask |= 1 << (4 + i);
  }
  // The pivot moves only for an instance that is turned, and each fade position only when the slot
  // after it is above zero; otherwise those slots stay as stored.
  if (s[32] != 0) mask |= 256;
  if (s[53] > 0) mask |= 512;
  if (s[55] > 0) mask |= 1024;
  if (s[57] > 0) mask |= 2048;
  if (s[59] > 0) mask |= 4096;
  return mask;
}

// Applies a mask from ride_moves. The origin in slots 0 and 1 moves whatever the mask says, so
// mask 0 shifts the box and leaves the clips alone.
void shift_by_moves(double* p, int32_t mask, double dx, double dy) {
  p[0] += dx;
  p[1] += dy;
  if (mask == 0) return;
  if (mask & 1) p[16] += dx;
  if (mask & 2) p[17] += dy;
  if (mask & 4) p[18] += dx;
  if (mask & 8) p[19] += dy;
  if (mask & 16) p[40] += dx;
  if (mask & 32) p[41] += dy;
  if (mask & 64) p[42] += dx;
  if (mask & 128) p[43] += dy;
  if (mask & 256) {
    p[33] += dx;
    p[34] += dy;
  }
  // The first two fades lie along y and the last two along x, so each takes one part of the
  // offset.
  if (mask & 512) p[52] += dy;
  if (mask & 1024) p[54] += dy;
  if (mask & 2048) p[56] += dx;
  if (mask & 4096) p[58] += dx;
}

// Cuts an instance by one more rectangle, given in the same coordinates as the instance after its
// shift.
void clip_into(double* p, double l, double t, double r, double b) {
  if (l == 0 && t == 0 && r == 0 && b == 0) return;
  bool a_round = p[24] != 0 || p[25] != 0 || p[26] != 0 || p[27] != 0;
  // Clip A takes the cut when it has square corners, or when clip B is unused. A rounded A beside
  // a B in use is left as it is, and the cut goes into B below.
  if (!a_round || all_zero(p + 40)) {
    double nl = std::max(p[16], l), nt = std::max(p[17], t);
    double nr = std::min(p[18], r), nb = std::min(p[19], b);
    bool lc = nl != p[16], tc = nt != p[17], rc = nr != p[18], bc = nb != p[19];
    p[16] = nl;
    p[17] = nt;
    p[18] = nr;
    p[19] = nb;
    // A corner touched by a side that moved inwards is now a straight cut, so its radius and the
    // number beside it go to zero. If only the left side moves, slots 24 and 27 are cleared and
    // the two right corners stay round.
    if (lc || tc) p[24] = p[28] = 0;
    if (rc || tc) p[25] = p[29] = 0;
    if (rc || bc) p[26] = p[30] = 0;
    if (lc || bc) p[27] = p[31] = 0;
    return;
  }
  p[40] = std::max(p[40], l);
  p[41] = std::max(p[41], t);
  p[42] = std::min(p[42], r);
  p[43] = std::min(p[43], b);
}

// The shift must come first: the new clip is in the coordinates of the destination, and a side it
// has cut must not move afterwards.
void move_and_clip(double* p, int32_t mask, double dx, double dy, double l, double t, double r,
                   double b) {
  shift_by_moves(p, mask, dx, dy);
  clip_into(p, l, t, r, b);
}

void put_out_run(const Ride& ride, int32_t first, int32_t count, std::vector<double>& instances,
                 int32_t place, double dx, double dy, double g, const Rect4& c) {
  if (count <= 0) return;
  size_t from = static_cast<size_t>(first) * kInstanceSize;
  size_t n = static_cast<size_t>(count) * kInstanceSize;
  size_t to = static_cast<size_t>(place) * kInstanceSize;
  // Source, destination and mask list are checked before the raw copy, because memcpy and the
  // pointer arithmetic below check nothing.
  if (first < 0 || place < 0 || from + n > ride.instances.size() || to + n > instances.size() ||
      static_cast<size_t>(first + count) > ride.moves.size()) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "put_out_run: copy of %zu numbers from %zu of %zu to %zu of %zu",
                  n, from, ride.instances.size(), to, instances.size());
    ride_fault(buf, kPlace);
  }
  std::memcpy(instances.data() + to, ride.instances.data() + from, n * sizeof(double));
  RideState& s = rides();
  GlassFrame& glass = window_tree().instances.glass;
  for (int32_t i = 0; i < count; ++i) {
    double* p = instances.data() + to + static_cast<size_t>(i) * kInstanceSize;
    double k = p[5];
    // Slot 12 of these kinds points into the pieces list, so it moves by the distance between the
    // recorded block and the one put for this frame.
    if (holds_pieces(k)) p[12] += g;
    // A negative slot 20 holds a capture number, which must be new for this put-out. If 7 captures
    // exist and -3 is stored, the slot becomes -8, and a later instance with -3 finds the same 8
    // in the map, so instances sharing a capture still share it.
    if ((k == 5 || k == 6) && p[20] < 0) {
      int32_t stored = static_cast<int32_t>(-p[20]);
      auto it = s.capture_renumbering.find(stored);
      int32_t now;
      if (it == s.capture_renumbering.end()) {
        now = ++glass.captures;
        s.capture_renumbering.emplace(stored, now);
      } else {
        now = it->second;
      }
      p[20] = -now;
      if (k == 5) glass.group_capture = now;
      // The run of glass instances being gathered ends here, so later glass does not join a run
      // begun before this capture.
      glass.run_start = -1;
      glass.run_length = 0;
    }
    move_and_clip(p, ride.moves[static_cast<size_t>(first + i)], dx, dy, c[0], c[1], c[2], c[3]);
  }
}

// Walks the ride in order, copying stretches of plain instances at once and expanding each
// reference into the room it reserves. Offsets and glyph shifts add up on the way down, while
// clips are intersected.
int32_t ride_put_out(const Ride& ride, std::vector<double>& instances, int32_t place, double dx,
                     double dy, double g, const Rect4& clip, int32_t depth) {
  int32_t w = place;
  const int32_t n = std::min<int32_t>(ride.count, static_cast<int32_t>(ride.moves.size()));
  int32_t i = 0;
  while (i < n) {
    const double* s = ride.instances.data() + static_cast<size_t>(i) * kInstanceSize;
    if (s[5] != 13) {
      int32_t j = i;
      while (j < n && ride.instances[static_cast<size_t>(j) * kInstanceSize + 5] != 13) ++j;
      put_out_run(ride, i, j - i, instances, w, dx, dy, g, clip);
      w += j - i;
      i = j;
      continue;
    }
    int32_t id = static_cast<int32_t>(s[12]);
    auto it = rides().live_groups.find(id);
    if (it == rides().live_groups.end()) ride_fault("ride_put_out: group let go", kPlace);
    const Ride& nested = *it->second;
    // A reference takes up at least one place, its own, even when its count is zero.
    int32_t count = std::max<int32_t>(1, static_cast<int32_t>(s[14]));
    Rect4 c = joined_clip(clip, s);
    if (!range_inside(nested, s[13], s[14]) || (nested.has_refs && depth >= 1)) {
      // A range outside its group, or a third level of nesting (a ride naming itself gets
      // here too): the places draw nothing.
      fill_blank(instances, w, count);
    } else if (nested.has_refs) {
      // The nested ride is put out whole here, and the places it does not fill are blanked so that
      // no old numbers are drawn.
      int32_t written =
          ride_put_out(nested, instances, w, dx + s[0], dy + s[1], g + s[15], c, depth + 1);
      fill_blank(instances, w + written, count - written);
    } else {
      put_out_run(nested, static_cast<int32_t>(s[13]), static_cast<int32_t>(s[14]), instances, w,
                  dx + s[0], dy + s[1], g + s[15], c);
      fill_blank(instances, w + static_cast<int32_t>(s[14]), count - static_cast<int32_t>(s[14]));
    }
    // The step is the reserved room and not what was written, which keeps what follows in the
    // places it had when recorded.
    w += count;
    ++i;
  }
  return w - place;
}

void flat_from(std::vector<double>& instances, int32_t place) {
  size_t q = static_cast<size_t>(place) * kInstanceSize;
  if (place < 0 || q + 20 > instances.size())
    ride_fault("flat_from: a reference past the frame", kPlace);
  const double* s = instances.data() + q;
  int32_t id = static_cast<int32_t>(s[12]);
  auto it = rides().live_groups.find(id);
  if (it == rides().live_groups.end())
    ride_fault("flat_from: group " + std::to_string(id) + " let go", kPlace);
  // Holding the ride by a shared pointer keeps it alive for the whole expansion.
  std::shared_ptr<Ride> ride = it->second;
  // These numbers must be read out first: the expansion starts at this same place and overwrites
  // the reference that s points to.
  double dx = s[0], dy = s[1], g = s[15], first = s[13], count = s[14];
  Rect4 clip{s[16], s[17], s[18], s[19]};
  if (ride->has_refs) {
    int32_t places = std::max<int32_t>(1, static_cast<int32_t>(count));
    // Depth starts at 1 because the reference being replaced already counts as one level.
    int32_t written = ride_put_out(*ride, instances, place, dx, dy, g, clip, 1);
    fill_blank(instances, place + written, places - written);
  } else if (range_inside(*ride, first, count)) {
    put_out_run(*ride, static_cast<int32_t>(first), static_cast<int32_t>(count), instances, place,
                dx, dy, g, clip);
  } else {
    fill_blank(instances, place, std::max<int32_t>(1, static_cast<int32_t>(count)));
  }
}

// Compares fresh instances at positions P with a stored copy S and its masks M. Masks are worked
// out anew from E, since equal numbers under another clip entry can still move differently.
bool same_ride_instances(const std::vector<double>& instances, const std::vector<int32_t>& P,
                         const std::vector<double>& S, const std::vector<int32_t>& M,
                         const ClipEntry& E) {
  if (P.size() != M.size() || S.size() != M.size() * kInstanceSize) return false;
  auto same = [&](size_t k) {
    int32_t q = P[k];
    if (q < 0 || static_cast<size_t>(q) + kInstanceSize > instances.size()) return false;
    const double* a = instances.data() + q;
    const double* b = S.data() + k * kInstanceSize;
    // Written as "not equal" so that a NaN on either side counts as a difference.
    for (int i = 0; i < kInstanceSize; ++i)
      if (!(a[i] == b[i])) return false;
    int32_t mask = a[5] == 13 ? 0 : ride_moves(instances, static_cast<size_t>(q), E.data(), 24);
    return mask == M[k];
  };
  if (P.empty()) return true;
  if (!same(0)) return false;
  // Counting down to 1 and not to 0 keeps the unsigned index from wrapping; entry 0 was tested
  // just before.
  for (size_t k = P.size() - 1; k >= 1; --k)
    if (!same(k)) return false;
  return true;
}

// Turns ranges of frame places into ranges of entries in P, which holds number positions in rising
// order. If P stands for places 10, 11 and 15, the range 11 to 12 becomes 1 to 2, while 11 to 13
// has no answer because place 12 has no entry of its own.
std::optional<std::vector<PlaceRange>> rebase_ranges(const std::vector<PlaceRange>& ranges,
                                                     const std::vector<int32_t>& P) {
  std::vector<PlaceRange> out;
  out.reserve(ranges.size());
  for (const PlaceRange& r : ranges) {
    // An empty range has no entry to look for, so it becomes 0 to 0 and does not make the whole
    // call fail.
    if (r.end <= r.first) {
      out.push_back({0, 0});
      continue;
    }
    int64_t want = static_cast<int64_t>(r.first) * kInstanceSize;
    size_t lo = static_cast<size_t>(
        std::lower_bound(P.begin(), P.end(), want, [](int32_t p, int64_t v) { return p < v; }) -
        P.begin());
    int32_t n = r.end - r.first;
    if (lo + static_cast<size_t>(n) > P.size()) return std::nullopt;
    for (int32_t j = 0; j < n; ++j)
      if (P[lo + static_cast<size_t>(j)] != (static_cast<int64_t>(r.first) + j) * kInstanceSize)
        return std::nullopt;
    out.push_back({static_cast<int32_t>(lo), static_cast<int32_t>(lo) + n});
  }
  return out;
}

// Rules out kind 9 and any instance whose slot 20 is negative, as captures are, or reaches
// kStreamPictureBase. The negated test also turns down a NaN.
bool instances_groupable(const std::vector<double>& instances, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const double* p = instances.data() + static_cast<size_t>(i) * kInstanceSize;
    if (!(p[20] >= 0 && p[20] < kStreamPictureBase) || p[5] == 9) return false;
  }
  return true;
}

bool is_whole_multiple(double a, double b) {
  double v = a * b;
  double n = std::floor(v + 0.5);
  return std::fabs(v - n) < 1e-6;
}

// An empty stack also answers 0; clip_entry_copy then finds no complete entry there and gives back
// zeros.
size_t top_clip_position() {
  const std::vector<double>& n = clip_stack().numbers;
  return n.size() >= kClipEntry ? n.size() - kClipEntry : 0;
}

ClipEntry clip_entry_copy(size_t p) {
  ClipEntry e{};
  const std::vector<double>& n = clip_stack().numbers;
  if (p + kClipEntry <= n.size())
    std::copy_n(n.begin() + static_cast<ptrdiff_t>(p), kClipEntry, e.begin());
  return e;
}

ClipEntry top_clip_entry() { return clip_entry_copy(top_clip_position()); }

// Slots 4 to 23 cover the corners and the second rectangle, so a plain entry is a single
// square-cornered rectangle.
bool clip_is_plain(size_t p) {
  ClipEntry e = clip_entry_copy(p);
  for (int i = 4; i < 24; ++i)
    if (e[static_cast<size_t>(i)] != 0) return false;
  return true;
}

bool rect_outside_clip(size_t p, double l, double t, double r, double b) {
  static const ClipEntry none{};
  const std::vector<double>& n = clip_stack().numbers;
  const double* e = p + kClipEntry <= n.size() ? n.data() + p : none.data();
  // Strict comparisons: a box that just touches an edge of the clip is not outside it.
  return l > e[2] || t > e[3] || r < e[0] || b < e[1];
}

bool box_inside_top_clip_on_an_axis(double width, double height, double x, double y) {
  const double* e = top_clip_numbers();
  // Radii and smoothing of both rectangles must be zero: a plain clip.
  for (size_t i = 4; i < 12; ++i)
    if (e[i] != 0 || e[i + 12] != 0) return false;
  // One axis is enough, and touching an edge does not count as inside.
  return (x > e[0] && x + width < e[2]) || (y > e[1] && y + height < e[3]);
}

// Adds half the clip's own size on every side: {0, 0, 100, 40} becomes {-50, -20, 150, 60}.
Rect4 clip_rect_grown(size_t p) {
  ClipEntry e = clip_entry_copy(p);
  double w = e[2] - e[0], h = e[3] - e[1];
  return {e[0] - w / 2, e[1] - h / 2, e[2] + w / 2, e[3] + h / 2};
}

ClipEntry clip_entry_with_rect(const ClipEntry& entry, const Rect4& r) {
  ClipEntry out = entry;
  std::copy(r.begin(), r.end(), out.begin());
  return out;
}

}  // namespace ulra
