/*
 * Keeps a window right between full paints: it moves already painted instances along with their
 * nodes, decides whether a momentary mark is on screen, and folds a layout into one number for
 * comparison. move_riding_instances starts from the numbers saved for each rider, writes moved
 * copies into the window and collects the touched indices in frame_watch().listed_instances. It
 * then asks for later frames, once for the rides and once for the marks if tree_marks_visible says
 * so. That answer is remembered in g_marks, while fingerprints are compared through the single
 * LayoutCheck.
 */
#include "frame_watch/riders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "frame_watch/frame_watch.h"
#include "paint/instances.h"
#include "rides/retained_rows.h"
#include "rides/rides.h"
#include "rides/riding.h"
#include "view/tree.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// The labels the wishes below carry, made once: a steady frame makes no text.
const std::string& ride_label() {
  // The string is allocated and never freed, so the reference stays valid even while statics are
  // destroyed at exit.
  static const std::string& s = *new std::string("a riding instance's motion");
  return s;
}
const std::string& mark_label() {
  static const std::string& s = *new std::string("a shown mark of the view tree");
  return s;
}

// Keeps the list sorted and free of duplicates, which its binary search relies on: adding 7 to {2,
// 5, 9} gives {2, 5, 7, 9}, adding 5 changes nothing.
void list_changed(std::vector<int32_t>& list, int32_t index) {
  auto at = std::lower_bound(list.begin(), list.end(), index);
  if (at == list.end() || *at != index) list.insert(at, index);
}

}  // namespace

bool move_riding_instances(WindowTree& window) {
  RidingState& r = riding();
  r.wait = RideWait{};
  // Stays set through the whole walk and is cleared just before the single return, so an early
  // return added in between would leave it set.
  r.moving = true;
  bool wrote = false;
  Tree* tree = current_view_tree.get();
  if (r.count > 0 && tree != nullptr) {
    std::vector<int32_t>& changed = frame_watch().listed_instances;
    for (int32_t k = 0; k < r.count; ++k) {
      RidingEntry& e = r.list[static_cast<size_t>(k)];
      if (e.index >= window.instances.count) continue;
      const std::optional<Point> offset = tree->moved_by_at(e.node, window.frame_ms);
      if (!offset) continue;
      double* inst = window.instances.at(e.index);
      // Starting from the painted numbers each time keeps offsets from adding up over frames. With
      // an x offset of 10, a scale of 1.5 and dx of 40, inst[0] becomes 55.
      std::copy_n(e.painted.begin(), kInstanceSize, inst);
      inst[0] = offset->x * e.scale + e.dx;
      inst[1] = offset->y * e.scale + e.dy;
      list_changed(changed, e.index);
      wrote = true;
      // Frames keep coming until the ride ends, and one comes at its end.
      const std::optional<double> end = tree->ride_end_at(tree->ride_slot_of(e.node));
      if (end && *end > window.frame_ms) {
        window.wants_frame = true;
        r.wait.wants_frame = true;
        // A negative wait_until means no end is noted yet; after that the earliest wins, so ends
        // at 350 and 200 leave 200.
        if (r.wait.wait_until < 0 || *end < r.wait.wait_until) r.wait.wait_until = *end;
      }
    }
    if (r.wait.wait_until >= 0) want_frame_at(r.wait.wait_until, true, ride_label());
  }
  // The moving rows' references go where their rows are now.
  if (tree != nullptr &&
      refresh_row_refs(
          window, window.frame_ms, [&](NodeId n) { return tree->moved_by_at(n, window.frame_ms); },
          &frame_watch().listed_instances))
    wrote = true;
  if (tree != nullptr && tree_marks_visible())
    want_frame_at(next_mark_frame(tree->coarse_time.untracked()), true, mark_label());
  r.moving = false;
  return wrote;
}

bool tree_marks_visible_at(Tree& tree, double t) {
  // 1. Marks of nodes gone or of another time go.
  for (auto it = tree.clock_readers.begin(); it != tree.clock_readers.end();) {
    // The negated equality also drops a mark whose time is NaN.
    if (!tree.is_live(NodeId{it->first, it->second.generation}) || !(it->second.time == t)) {
      it = tree.clock_readers.erase(it);
    } else {
      ++it;
    }
  }
  if (tree.clock_readers.empty()) return false;
  // 2. Through the placing order, when every marked node holds a place in it.
  const std::vector<int32_t>& order = tree.order;
  const int32_t placed = static_cast<int32_t>(order.size());
  // Both side arrays are indexed by position in the order, so they must reach at least as far;
  // otherwise the walk is skipped and step 3 answers.
  const bool ordered = static_cast<int32_t>(tree.subtree_end.size()) >= placed &&
                       static_cast<int32_t>(tree.parent_position.size()) >= placed;
  bool whole = ordered;
  bool shown = false;
  for (const auto& [slot, mark] : tree.clock_readers) {
    if (!whole || shown) break;
    int32_t pos = -1;
    for (int32_t p = 0; p < placed; ++p)
      if (order[static_cast<size_t>(p)] == slot) {
        pos = p;
        break;
      }
    if (pos < 0) {
      whole = false;
      break;
    }
    bool hidden = false;
    // The climb starts at the node itself and ends at a parent position out of range. A hidden
    // node on the way rules out this mark only.
    for (int32_t p = pos; p >= 0 && p < placed; p = tree.parent_position[static_cast<size_t>(p)])
      if (tree.hidden_from_layout(order[static_cast<size_t>(p)])) {
        hidden = true;
        break;
      }
    if (hidden) continue;
    // The end is exclusive: a node at position 4 with subtree_end 7 has positions 4, 5 and 6
    // looked at.
    const int32_t end = std::min(tree.subtree_end[static_cast<size_t>(pos)], placed);
    for (int32_t p = pos; p < end && !shown; ++p) {
      const int32_t s = order[static_cast<size_t>(p)];
      if (s < 0 || s >= tree.size()) continue;
      const Node& n = tree.node(s);
      if (n.alive && n.painted && !tree.hidden_from_layout(s) &&
          n.paint.draws_anything(n.paint.ring, false))
        shown = true;
    }
  }
  // No positive answer is lost by going on to step 3: the loop stops at the first shown mark, so
  // shown is still false whenever whole is.
  if (whole) return shown;
  // 3. Otherwise every placed node's way up, each node walked once.
  return tree.readers_shown_at(t);
}

namespace {

// An answer with the state it was computed from. The tree pointer is only compared, never
// followed, and the null default cannot match because the caller returns early without a tree.
struct MarksMemo {
  const Tree* tree{nullptr};
  uint32_t structure{0};
  int32_t changes{-1};
  double time{-1};
  size_t marks{0};
  bool answer{false};
};
MarksMemo g_marks;

}  // namespace

bool tree_marks_visible() {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr || tree->clock_readers.empty()) return false;
  // Hidden and in the back: nothing shows, so no mark asks for frames.
  if (const std::function<int32_t()>& app = frame_watch_steps().app_state;
      app && untracked(app) == 0)
    return false;
  const double t = tree->coarse_time.untracked();
  MarksMemo& m = g_marks;
  if (m.tree == tree && m.structure == tree->structure_counter_a &&
      m.changes == tree->change_counter && m.time == t && m.marks == tree->clock_readers.size() &&
      !tree->structure_changed)
    return m.answer;
  const bool answer = tree_marks_visible_at(*tree, t);
  // The marks are counted after the call above has erased stale ones: with three marks, one of
  // them stale, 2 is stored, which is what the next call finds.
  m = MarksMemo{tree, tree->structure_counter_a,  tree->change_counter,
                t,    tree->clock_readers.size(), answer};
  return m.answer;
}

LayoutCheck& layout_check() {
  static LayoutCheck& c = *new LayoutCheck;
  return c;
}

namespace {

// The 64-bit FNV offset basis and prime. Fnv folds whole 64-bit words rather than bytes, so its
// sums differ from those of a bytewise FNV-1a.
constexpr uint64_t kBasis = 0xcbf29ce484222325ull, kPrime = 0x100000001b3ull;

// -0 and +0, and every NaN, give the same bits.
uint64_t number_bits(double v) {
  if (v == 0) v = 0;
  if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
  return std::bit_cast<uint64_t>(v);
}

struct Fnv {
  uint64_t h{kBasis};
  void word(uint64_t w) { h = (h ^ w) * kPrime; }
  void number(double v) { word(number_bits(v)); }
  void integer(int64_t v) { word(static_cast<uint64_t>(v)); }
  void text(const String& s) {
    // The length goes in first, so "ab" then "c" does not fold the same sequence as "a" then "bc".
    integer(static_cast<int64_t>(s.size()));
    for (char16_t c : s) word(c);
  }
};

}  // namespace

uint64_t layout_fingerprint(const WindowTree& window) {
  Fnv f;
  // The same step as Fnv::word on a fresh sum, so the node count is folded first.
  f.h = (static_cast<uint64_t>(window.node_count) ^ kBasis) * kPrime;
  for (int32_t i = 0; i < window.node_count && i < static_cast<int32_t>(window.nodes.size()); ++i) {
    if (!window.nodes[static_cast<size_t>(i)]) continue;
    const UiNode& n = *window.nodes[static_cast<size_t>(i)];
    f.integer(n.kind);
    f.integer(n.key_id);
    f.integer(n.parent);
    f.number(n.x);
    f.number(n.y);
    f.number(n.laid_width);
    f.number(n.laid_height);
    f.number(n.offset_x);
    f.number(n.offset_y);
    f.integer(n.row_index);
    f.text(n.text);
  }
  // The view tree's painted boxes and words: the tree keeps their sum as it repaints and
  // releases nodes, so that a whole frame folds no node its change did not touch.
  if (const Tree* tree = current_view_tree.get()) f.word(tree->painted_fingerprint);
  return f.h;
}

void layout_check_reset() { layout_check() = LayoutCheck{}; }

void note_layout_fingerprint(const WindowTree& window, int32_t paint_root) {
  LayoutCheck& c = layout_check();
  const uint64_t f = layout_fingerprint(window);
  // Must run before the new values are stored. The first layout after a reset never counts as the
  // same: fingerprints A, A, B give false, true, false.
  c.same_as_before = c.has_fingerprint && f == c.fingerprint;
  c.has_fingerprint = true;
  c.fingerprint = f;
  c.paint_root = paint_root;
}

}  // namespace ulra
