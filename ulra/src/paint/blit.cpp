/*
 * Replays a recording of paint instances into a window's instance array, moved to a place, faded
 * and put under the innermost clip. view_blit first puts the recording's piece numbers into the
 * window, then copies the instances in bulk and corrects each copy in place, and finally raises
 * the window's count and reports glass and owners. Piece lists go through one process-wide share,
 * which lets equal lists of a window use the same numbers. take_instance goes the other way: it
 * lifts one instance out and closes the gap in the array and in the caller's index lists.
 */
#include "paint/blit.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "paint/clip_stack.h"
#include "paint/glass.h"
#include "signals/fatal.h"

namespace ulra {

BlitOwnerHook& blit_owner_hook() {
  static BlitOwnerHook hook;
  return hook;
}

namespace {

// Where pieces were put this frame, by their key: the first number and how many.
struct PutPieces {
  size_t at{0}, length{0};
};
// Serves one window at a time. The pointer is only compared, to notice that the offsets in `put`
// belong to another window's list.
struct PieceShare {
  const InstanceArray* window{nullptr};
  std::unordered_map<uint64_t, PutPieces> put;
};
PieceShare& piece_share() {
  static PieceShare s;
  return s;
}

}  // namespace

uint64_t pieces_key_of(const std::vector<double>& pieces) {
  if (pieces.empty()) return 0;
  // A few numbers stand for the rest: two lists under one key only miss each other, since a
  // copy is taken only when its numbers are equal.
  const size_t n = pieces.size();
  // In a short list the subtractions wrap to huge values, which the `i < n` test below turns into
  // zero bits. With n = 2, n - 4 and n - 3 wrap, while n - 2 and n - 1 give 0 and 1.
  const size_t at[] = {0, 1, 2, 3, n / 2, n / 3, n - 4, n - 3, n - 2, n - 1};
  uint64_t h = 0xcbf29ce484222325ull ^ n;
  for (size_t i : at) {
    uint64_t b = 0;
    if (i < n) std::memcpy(&b, &pieces[i], sizeof b);
    h = (h ^ b) * 0x100000001b3ull;
    h ^= h >> 31;
  }
  // Zero is kept for "no key", which put_shared_pieces neither looks up nor stores.
  return h == 0 ? 1 : h;
}

void forget_shared_pieces() { piece_share().put.clear(); }

// Returns the list's start counted in groups of four numbers: a list put at number 24 gives 6.
double put_shared_pieces(InstanceArray& window, const std::vector<double>& numbers, uint64_t key,
                         const std::shared_ptr<PieceBlock>& block) {
  PieceShare& s = piece_share();
  if (s.window != &window) {
    s.put.clear();
    s.window = &window;
  }
  const size_t length = numbers.size();
  if (key != 0) {
    auto it = s.put.find(key);
    // An entry may be stale if the window's list was cut or rewritten since. The bounds test comes
    // before memcmp so that nothing past the end is read, and the compare is by bits.
    if (it != s.put.end() && it->second.length == length &&
        it->second.at + length <= window.pieces.size() &&
        std::memcmp(window.pieces.data() + it->second.at, numbers.data(),
                    length * sizeof(double)) == 0)
      return static_cast<double>(it->second.at / 4);
  }
  align_blocks(window);
  // Read after align_blocks, so that anything it adds to the list is counted in the start.
  const size_t at = window.pieces.size();
  if (block) {
    append_block(window, numbers, block);
  } else {
    window.pieces.insert(window.pieces.end(), numbers.begin(), numbers.end());
  }
  if (key != 0) {
    // Dropping the table loses no numbers; later lists are just appended again instead of shared.
    if (s.put.size() >= 4096) s.put.clear();
    s.put[key] = PutPieces{at, length};
  }
  return static_cast<double>(at / 4);
}

namespace {

// The recording's instance `i`, copied to `p`, put at (x, y) under the clip `entry`.
inline void place_copy(double* p, const PaintRecording& rec, int32_t i, double x, double y,
                       double opacity, double piece_base, const double* entry) {
  double k = p[5];
  p[0] += x;
  p[1] += y;
  if (k != 5 && k != 6) p[11] *= opacity;
  // The recording counts pieces from its own start, so index 3 with a base of 6 becomes 9 in the
  // window.
  if (holds_pieces(k)) p[12] += piece_base;
  if (k == 0 || k == 2 || k == 5 || k == 6) p[15] *= opacity;
  if (p[32] != 0) {
    p[33] += x;
    p[34] += y;
  }
  std::memcpy(p + 16, entry, 4 * sizeof(double));
  // Must follow the copy of the clip, which would overwrite it. Overflow instances are also cut to
  // the recording's box: a clip from 0 to 100 with x = 20 and width 50 leaves 20 to 70.
  if (i >= rec.overflow_start && i < rec.overflow_end) {
    p[16] = std::max(p[16], x);
    p[17] = std::max(p[17], y);
    p[18] = std::min(p[18], x + rec.width);
    p[19] = std::min(p[19], y + rec.height);
  }
  std::memcpy(p + 24, entry + 4, 8 * sizeof(double));
  std::memcpy(p + 40, entry + 12, 12 * sizeof(double));
}

inline void place_snap(double* p, const SnapEntry& e, double x, double y, double sx, double sy,
                       double scale) {
  // Rounding depends on sx alone and the exact difference is added after: with sx = 10 and x =
  // 10.3 the run is snapped for 10, then moved by 0.3. This assigns p[0] and p[1] outright, so it
  // has to run after place_copy.
  if (sx != x)
    p[0] = snap_run_x_free(sx + e.pen_x, e.bearing_x, scale, static_cast<int32_t>(e.divisor)) +
           (x - sx) + e.x_correction;
  else
    p[0] = snap_run_x_free(x + e.pen_x, e.bearing_x, scale, static_cast<int32_t>(e.divisor)) +
           e.x_correction;
  if (sy != y)
    p[1] = e.y_correction + snap_baseline_free(sy, e.baseline_y, e.bearing_y, scale) + (y - sy);
  else
    p[1] = e.y_correction + snap_baseline_free(y, e.baseline_y, e.bearing_y, scale);
}

}  // namespace

void blit_instance(const PaintRecording& rec, int32_t index, double x, double y, double opacity,
                   double scale, double* out) {
  const auto& clip = clip_stack().numbers;
  if (clip.size() < kClipEntry) fatal_error("blit_instance: no clip pushed");
  blit_instance_under(rec, index, x, y, opacity, scale, clip.data() + clip.size() - kClipEntry,
                      out);
}

void blit_instance_under(const PaintRecording& rec, int32_t index, double x, double y,
                         double opacity, double scale, const double* clip, double* out) {
  // An index out of range leaves `out` untouched.
  if (index < 0 || index >= rec.count()) return;
  std::memcpy(out, rec.instances.data() + static_cast<size_t>(index) * kInstanceSize,
              kInstanceSize * sizeof(double));
  // The piece base is 0, so piece indices still refer to the recording's own list.
  place_copy(out, rec, index, x, y, opacity, 0, clip);
  for (const SnapEntry& e : rec.snaps)
    if (e.index == index) place_snap(out, e, x, y, x, y, scale);
}

void view_blit(InstanceArray& window, int64_t node, const PaintRecording& rec, double x, double y,
               double opacity, double sx, double sy, const BoxShift& shift, double scale,
               int32_t upto) {
  // A negative `upto` takes the whole recording; a larger one than the count is cut to it.
  const int32_t n = upto >= 0 ? std::min(upto, rec.count()) : rec.count();
  const int32_t c = window.count;
  const auto& clip = clip_stack().numbers;
  if (clip.size() < kClipEntry) fatal_error("view_blit: no clip pushed");
  const double piece_base =
      rec.pieces.empty()
          ? 0
          : put_shared_pieces(window, rec.pieces, rec.pieces_key,
                              rec.piece_blocks ? rec.piece_blocks : std::make_shared<PieceBlock>());
  while (static_cast<size_t>(c + n) * kInstanceSize > window.numbers.size()) grow_instances(window);
  if (n > 0)
    std::memcpy(window.at(c), rec.instances.data(),
                static_cast<size_t>(n) * kInstanceSize * sizeof(double));
  const double* entry = clip.data() + clip.size() - kClipEntry;
  for (int32_t i = 0; i < n; ++i)
    place_copy(window.at(c + i), rec, i, x, y, opacity, piece_base, entry);
  for (const SnapEntry& e : rec.snaps) {
    // Snaps of instances past the cut are skipped, since their slots are not part of this copy.
    if (e.index < 0 || e.index >= n) continue;
    place_snap(window.at(c + e.index), e, x, y, sx, sy, scale);
  }
  if (shift.dx != 0 || shift.dy != 0 || shift.dw != 0 || shift.dh != 0 || shift.corners) {
    // Only the instances before box_end shift. It comes after the snaps, which would otherwise
    // overwrite dx and dy.
    for (int32_t i = 0; i < std::min(rec.box_end, n); ++i) {
      double* p = window.at(c + i);
      p[0] += shift.dx;
      p[1] += shift.dy;
      p[2] += shift.dw;
      p[3] += shift.dh;
      if (shift.corners)
        set_inst_corners(window, c + i, (*shift.corners)[0], (*shift.corners)[1],
                         (*shift.corners)[2], (*shift.corners)[3]);
    }
  }
  window.count = c + n;
  if (rec.glass_index >= 0 && rec.glass_index < n)
    glass_capture(window, c + rec.glass_index, window.at(c + rec.glass_index)[5] == 6,
                  rec.glass_group);
  // Instances without a recorded owner or class are reported with -1 and 0.
  if (const BlitOwnerHook& hook = blit_owner_hook())
    for (int32_t i = 0; i < n; ++i)
      hook(node, c + i, i < static_cast<int32_t>(rec.owners.size()) ? rec.owners[i] : -1,
           i < static_cast<int32_t>(rec.classes.size()) ? rec.classes[i] : 0);
}

// For an index out of range, returns a default TakenInstance and changes nothing.
TakenInstance take_instance(InstanceArray& window, int32_t index, const TakeBookkeeping& books) {
  TakenInstance taken;
  if (index < 0 || index >= window.count) return taken;
  std::copy_n(window.at(index), kInstanceSize, taken.numbers.begin());
  if (books.tracking && index < static_cast<int32_t>(books.tracking->size()))
    taken.tracking = (*books.tracking)[static_cast<size_t>(index)];
  // The ranges overlap, hence memmove; for the last instance the length is zero.
  std::memmove(window.at(index), window.at(index + 1),
               static_cast<size_t>(window.count - index - 1) * kInstanceSize * sizeof(double));
  // Only indices above the taken one move: when 3 is taken, 5 becomes 4 and 3 stays.
  auto lower = [index](int32_t& i) {
    if (i > index) --i;
  };
  if (books.group_ref_positions)
    std::for_each(books.group_ref_positions->begin(), books.group_ref_positions->end(), lower);
  if (books.placed_group_refs)
    std::for_each(books.placed_group_refs->begin(), books.placed_group_refs->end(), lower);
  if (books.row_ranges)
    for (auto& [first, last] : *books.row_ranges)
      if (first > index) --first, --last;
  if (books.tracking && index < static_cast<int32_t>(books.tracking->size()))
    books.tracking->erase(books.tracking->begin() + index);
  --window.count;
  return taken;
}

}  // namespace ulra
