// Pre-order tables: whole and partial renumbering, with explicit stacks so a tree as
// deep as it is long numbers without recursion.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "view/shared.h"
#include "view/tree.h"

namespace ulra {

namespace {

template <class T>
T& at(std::vector<T>& v, int32_t i) {
  return v[static_cast<size_t>(i)];
}

}  // namespace

// A slot counts as numbered when position and order point at each other and the generation matches
// the one stored at numbering, so a leftover position or a slot taken over by another generation
// reads as not numbered.
bool Tree::is_numbered(int32_t slot) const {
  if (slot < 0 || slot >= static_cast<int32_t>(position.size())) return false;
  int32_t p = position[static_cast<size_t>(slot)];
  return p >= 0 && p < static_cast<int32_t>(order.size()) &&
         order[static_cast<size_t>(p)] == slot &&
         numbered_generation[static_cast<size_t>(slot)] == node(slot).generation;
}

// The sign runs backwards: 1 when a stands before b, -1 when after. Sorting on a result below zero
// thus puts later positions first, which renumber relies on.
int32_t Tree::order_compare(int32_t a, int32_t b) const {
  int32_t pa = position[static_cast<size_t>(a)], pb = position[static_cast<size_t>(b)];
  return pa < pb ? 1 : (pa > pb ? -1 : 0);
}

// Walks the subtree at slot in pre-order and appends an entry per non-transparent node to the main
// or the scratch tables; position, row and generation go straight to the per-slot tables either
// way. Stored positions are final ones, so scratch entry k belongs at base + k. With reuse set,
// unchanged child subtrees are copied from the old range [base, old_end), which must still be
// intact in the main tables.
void Tree::number_into(int32_t slot, int32_t parent_pos, int32_t row_of, int32_t base,
                       int32_t old_end, bool reuse, bool into_scratch) {
  std::vector<int32_t>& O = into_scratch ? scratch_order : order;
  std::vector<int32_t>& P = into_scratch ? scratch_parent : parent_position;
  std::vector<int32_t>& E = into_scratch ? scratch_end : subtree_end;
  using NumberFrame = Tree::NumberFrame;
  std::vector<NumberFrame>& stack = number_stack;
  stack.clear();
  // Inlined into the walk: it runs once for every node numbered.
  auto visit = [&](int32_t s, int32_t p, int32_t r) __attribute__((always_inline)) {
    const Node& n = node(s);
    // A transparent node gets no position: its frame hands the parent position and row it received
    // on to its children, which number as if they hung from the numbered ancestor.
    if (n.transparent) {
      at(row, s) = r;
      stack.push_back(NumberFrame{s, -1, p, r, 0});
      return;
    }
    int32_t k = static_cast<int32_t>(O.size());
    O.push_back(s);
    P.push_back(p);
    E.push_back(-1);
    ++stats.numbered;
    int32_t q = base + k;
    at(position, s) = q;
    at(numbered_generation, s) = n.generation;
    // The root has row -1, a node below it starts a row with its own slot, and deeper nodes
    // inherit it. With 3 under root 0 and 5 under 3, both 3 and 5 get row 3.
    int32_t rr = (!into_scratch && s == 0) ? -1 : (r >= 0 ? r : s);
    at(row, s) = rr;
    stack.push_back(NumberFrame{s, q, q, rr, 0});
  };
  // Flying nodes are numbered under their paint parents instead of at their own places:
  // by {paint parent, child they follow (-1: the end)}, each taken in turn.
  struct Flying {
    std::vector<int32_t> slots;
    size_t next{0};
  };
  std::map<std::pair<int32_t, int32_t>, Flying> flying;
  std::vector<uint8_t> flying_mark;  // 1 moving node, 2 paint parent
  if (active_handovers > 0 && !into_scratch) {
    list_flying_nodes(*this, [&](int32_t parent, int32_t after, int32_t s, bool moving) {
      if (flying_mark.empty()) flying_mark.assign(static_cast<size_t>(size()), 0);
      const std::vector<int32_t>& kids = node(parent).children;
      if (after >= 0 && std::find(kids.begin(), kids.end(), after) == kids.end()) after = -1;
      flying[{parent, after}].slots.push_back(s);
      flying_mark[static_cast<size_t>(parent)] |= 2;
      if (moving) flying_mark[static_cast<size_t>(s)] |= 1;
    });
  }
  auto take_flying = [&](int32_t parent, int32_t after) {
    auto it = flying.find({parent, after});
    if (it == flying.end() || it->second.next >= it->second.slots.size()) return -1;
    return it->second.slots[it->second.next++];
  };
  visit(slot, parent_pos, row_of);
  while (!stack.empty()) {
    // A visit may reallocate the stack and end this reference, so nothing reads f after one.
    NumberFrame& f = stack.back();
    const Node& n = node(f.slot);
    // One flying node is taken per turn of the loop; when its subtree is done, this frame comes up
    // again and asks for the next before going on to another child.
    if (!flying.empty() && (flying_mark[static_cast<size_t>(f.slot)] & 2) != 0) {
      // After the child just numbered, or after the last: the flying nodes drawn there.
      int32_t s = f.next > 0 ? take_flying(f.slot, n.children[f.next - 1]) : -1;
      if (s < 0 && f.next >= n.children.size()) s = take_flying(f.slot, -1);
      if (s >= 0) {
        visit(s, f.child_p, f.child_r);
        continue;
      }
    }
    if (f.next >= n.children.size()) {
      if (f.q >= 0) at(E, f.q - base) = base + static_cast<int32_t>(O.size());
      stack.pop_back();
      continue;
    }
    int32_t c = n.children[f.next++];
    int32_t p = f.child_p, r = f.child_r;
    if (!flying.empty() && (flying_mark[static_cast<size_t>(c)] & 1) != 0) continue;
    const Node& cn = node(c);
    // An unstamped child has no queued slot at or below it, so its old entries can serve if it
    // still stands in the old range with the same generation and row. A different row would have
    // to reach its descendants, hence the walk.
    if (reuse && !cn.transparent && at(visit_stamp, c) != renumber_stamp) {
      int32_t old = at(old_position, c);
      int32_t expect_row = r >= 0 ? r : c;
      if (old >= base && old < old_end && at(order, old) == c &&
          at(numbered_generation, c) == cn.generation && at(row, c) == expect_row) {
        // An unchanged child subtree: its old range is copied whole, shifted into place.
        int32_t oe = at(subtree_end, old);
        // With base 10, 3 entries written and an old start of 15, shift is -2 and the child lands
        // at 13. Inner parents and ends shift alike, while the first entry takes its new parent p.
        int32_t shift = base + static_cast<int32_t>(O.size()) - old;
        for (int32_t i = old; i < oe; ++i) {
          int32_t s = at(order, i);
          O.push_back(s);
          P.push_back(i == old ? p : at(parent_position, i) + shift);
          E.push_back(at(subtree_end, i) + shift);
          at(position, s) = i + shift;
          ++stats.numbered;
        }
        continue;
      }
    }
    visit(c, p, r);
  }
}

void Tree::renumber_all(int32_t slot, int32_t parent_pos, int32_t row_of) {
  number_into(slot, parent_pos, row_of, 0, 0, false, false);
}

void Tree::number_subtree(int32_t slot, int32_t parent_pos, int32_t row_of, int32_t base,
                          int32_t old_end) {
  number_into(slot, parent_pos, row_of, base, old_end, true, true);
}

// Copies entries from first up to, but not including, stop, each to its index plus delta. The
// ranges may overlap, so step must be 1 when delta is negative and -1 when it is positive, or
// entries would be overwritten before they are read. A parent at or past old_end moves too; one
// before it stays put.
void Tree::move_numbered_range(int32_t first, int32_t stop, int32_t step, int32_t delta,
                               int32_t old_end) {
  for (int32_t i = first; i != stop; i += step) {
    int32_t to = i + delta;
    int32_t s = at(order, i);
    at(order, to) = s;
    at(subtree_end, to) = at(subtree_end, i) + delta;
    int32_t pp = at(parent_position, i);
    at(parent_position, to) = pp >= old_end ? pp + delta : pp;
    if (s >= 0 && at(position, s) == i) at(position, s) = to;
  }
}

// Numbers the subtree into scratch, shifts the tail by the change in length, then copies the
// result in. An unnumbered slot has no range to replace, so it stops the program.
void Tree::renumber_subtree(int32_t slot) {
  if (!is_numbered(slot)) {
    std::fprintf(stderr, "view: renumber_subtree: slot %d is not numbered\n", slot);
    std::abort();
  }
  int32_t q = at(position, slot);
  int32_t e = at(subtree_end, q);
  int32_t pp = at(parent_position, q);
  for (int32_t i = q; i < e; ++i) {
    int32_t s = at(order, i);
    // Nodes the new walk does not reach stay at -1. A slot that moved under a root handled earlier
    // in this round already has another position and keeps it.
    if (at(position, s) == i) at(position, s) = -1;
    at(old_position, s) = i;
  }
  scratch_order.clear();
  scratch_parent.clear();
  scratch_end.clear();
  number_subtree(slot, pp, at(row, slot), q, e);
  int32_t n = static_cast<int32_t>(scratch_order.size());
  // With q 10, e 14 and 6 new entries, delta is 2 and the tail from 14 moves to 16. Growing must
  // lengthen the tables before the move, shrinking cuts them after it.
  int32_t delta = q + n - e;
  int32_t len = static_cast<int32_t>(order.size());
  if (delta < 0) {
    move_numbered_range(e, len, 1, delta, e);
    order.resize(static_cast<size_t>(len + delta));
    parent_position.resize(static_cast<size_t>(len + delta));
    subtree_end.resize(static_cast<size_t>(len + delta));
  } else if (delta > 0) {
    order.resize(static_cast<size_t>(len + delta), -1);
    parent_position.resize(static_cast<size_t>(len + delta), -1);
    subtree_end.resize(static_cast<size_t>(len + delta), -1);
    move_numbered_range(len - 1, e - 1, -1, delta, e);
  }
  for (int32_t i = 0; i < n; ++i) {
    at(order, q + i) = at(scratch_order, i);
    at(parent_position, q + i) = at(scratch_parent, i);
    at(subtree_end, q + i) = at(scratch_end, i);
    at(position, at(scratch_order, i)) = q + i;
  }
  if (delta != 0) {
    // Ancestors stand before q and did not move, but their ranges changed length by delta.
    for (int32_t a = pp; a >= 0; a = at(parent_position, a)) at(subtree_end, a) += delta;
  }
}

// Finds the position for a new node v, paired with that of its numbered parent b. Climbing from v
// to b, it looks for the nearest earlier sibling that has a numbered end and returns that end.
// With b at 10 and such a sibling covering 11 to 13, the result is 14; with none, 11. Empty when b
// is the root, missing or not numbered.
std::optional<std::pair<int32_t, int32_t>> Tree::insert_position(int32_t v) {
  int32_t b = parent_skipping(v);
  if (b < 1 || !is_numbered(b)) return std::nullopt;
  int32_t pb = at(position, b);
  for (int32_t a = v;;) {
    int32_t q = node(a).parent;
    if (q < 0) return std::nullopt;
    const std::vector<int32_t>& kids = node(q).children;
    auto it = std::find(kids.begin(), kids.end(), a);
    if (it == kids.end()) return std::nullopt;
    for (auto j = it; j != kids.begin();) {
      --j;
      if (std::optional<int32_t> e = subtree_end_of(*j)) return std::make_pair(*e, pb);
    }
    if (q == b) return std::make_pair(pb + 1, pb);
    a = q;
  }
}

// Applies up to eight queued insertions and removals by moving table ranges in place. False means
// nothing was changed, since both checking loops run before the first edit. After true the caller
// must still look at full_renumber, which a failed insertion sets midway.
bool Tree::renumber_incremental() {
  if (pending_insertions.size() + pending_removals.size() > 8) return false;
  for (size_t i = 0; i < pending_insertions.size(); ++i) {
    int32_t s = pending_insertions[i].slot;
    const Node& n = node(s);
    if (!n.alive || n.transparent) continue;
    int32_t c = parent_skipping(s);
    bool earlier = false;
    for (size_t k = 0; k < i; ++k) earlier = earlier || pending_insertions[k].slot == c;
    if (c < 1 || !(is_numbered(c) || earlier)) return false;
  }
  int32_t np = static_cast<int32_t>(position.size());
  for (const PendingChange& r : pending_removals) {
    if (r.slot < 0 || r.slot >= np) return false;
    int32_t p = at(position, r.slot);
    if (p < 0 || p >= static_cast<int32_t>(order.size()) || at(order, p) != r.slot ||
        at(numbered_generation, r.slot) != r.generation)
      return false;
  }
  for (const PendingChange& r : pending_removals) {
    int32_t p = at(position, r.slot);
    // Inside a block taken out earlier in this loop.
    if (p < 0 || at(order, p) != r.slot) continue;
    int32_t e = at(subtree_end, p), pp = at(parent_position, p);
    for (int32_t j = p; j < e; ++j) {
      int32_t s = at(order, j);
      if (at(position, s) == j) at(position, s) = -1;
    }
    int32_t len = static_cast<int32_t>(order.size());
    // With p 5, e 8 and 12 entries, 8 to 11 move to 5 to 8, 9 entries remain, and the ancestors'
    // ends drop by 3.
    move_numbered_range(e, len, 1, p - e, e);
    size_t cut = static_cast<size_t>(len - (e - p));
    order.resize(cut);
    parent_position.resize(cut);
    subtree_end.resize(cut);
    for (int32_t a = pp; a >= 0; a = at(parent_position, a)) at(subtree_end, a) += p - e;
  }
  for (const PendingChange& r : pending_insertions) {
    int32_t s = r.slot;
    const Node& n = node(s);
    // An inserted ancestor may have numbered this node along with its own subtree.
    if (!n.alive || n.transparent || is_numbered(s)) continue;
    std::optional<std::pair<int32_t, int32_t>> at_pos = insert_position(s);
    if (!at_pos) {
      // Earlier edits are already in the tables, so the flag asks for a rebuild from the root.
      full_renumber = true;
      return true;
    }
    auto [b, p] = *at_pos;
    scratch_order.clear();
    scratch_parent.clear();
    scratch_end.clear();
    number_into(s, p, at(row, at(order, p)), b, b, false, true);
    int32_t k = static_cast<int32_t>(scratch_order.size());
    int32_t len = static_cast<int32_t>(order.size());
    order.resize(static_cast<size_t>(len + k), -1);
    parent_position.resize(static_cast<size_t>(len + k), -1);
    subtree_end.resize(static_cast<size_t>(len + k), -1);
    move_numbered_range(len - 1, b - 1, -1, k, b);
    for (int32_t i = 0; i < k; ++i) {
      at(order, b + i) = at(scratch_order, i);
      at(parent_position, b + i) = at(scratch_parent, i);
      at(subtree_end, b + i) = at(scratch_end, i);
      at(position, at(scratch_order, i)) = b + i;
    }
    for (int32_t a = p; a >= 0; a = at(parent_position, a)) at(subtree_end, a) += k;
  }
  return true;
}

// Brings the tables up to date by in-place edits, by renumbering up to four subtrees, or by
// numbering everything from the root. During handovers it is always the last, because number_into
// places flying nodes in the main tables alone.
void Tree::renumber() {
  ++structure_counter_a;
  ++structure_counter_b;
  ++placement_count;
  ++renumber_count;
  size_t n = static_cast<size_t>(size());
  if (position.size() < n) {
    position.resize(n, -1);
    row.resize(n, -2);
    numbered_generation.resize(n, -1);
    old_position.resize(n, -1);
    visit_stamp.resize(n, -1);
  }
  structure_changed = false;
  auto number_everything = [&] {
    renumber_queue.clear();
    full_renumber = false;
    order.clear();
    parent_position.clear();
    subtree_end.clear();
    std::fill(row.begin(), row.end(), -2);
    std::fill(position.begin(), position.end(), -1);
    renumber_all(0, -1, -1);
  };
  if (!pending_insertions.empty() || !pending_removals.empty()) {
    if (!full_renumber && !order.empty() && active_handovers == 0 && renumber_queue.empty() &&
        renumber_incremental() && !full_renumber) {
      pending_insertions.clear();
      pending_removals.clear();
      return;
    }
    // Changes not applied in place are queued instead: a removal by its parent, an insertion by
    // the new slot.
    for (const PendingChange& c : pending_removals) renumber_queue.push_back(c.parent);
    for (const PendingChange& c : pending_insertions) renumber_queue.push_back(c.slot);
    pending_insertions.clear();
    pending_removals.clear();
  }
  if (full_renumber || order.empty() || active_handovers > 0) {
    number_everything();
    return;
  }
  std::vector<int32_t> kept;
  for (int32_t s : renumber_queue) {
    if (s < 0 || s >= size() || !node(s).alive) continue;
    // Climbs to the nearest node with a range of its own to replace; a newly inserted node leads
    // to its numbered ancestor.
    int32_t a = s;
    while (a >= 0 && (node(a).transparent || !is_numbered(a))) a = node(a).parent;
    if (a < 0) continue;
    if (a == 0) {
      number_everything();
      return;
    }
    if (std::find(kept.begin(), kept.end(), a) == kept.end()) kept.push_back(a);
    if (kept.size() > 4) {
      number_everything();
      return;
    }
  }
  // Drop roots inside another kept root's subtree; the largest position goes first, so
  // moving its tail leaves the earlier roots' positions as they are.
  std::vector<int32_t> roots;
  for (int32_t a : kept) {
    int32_t pa = at(position, a);
    bool inside = false;
    for (int32_t b : kept) {
      if (b == a) continue;
      int32_t pb = at(position, b);
      if (pa > pb && pa < at(subtree_end, pb)) inside = true;
    }
    if (!inside) roots.push_back(a);
  }
  std::sort(roots.begin(), roots.end(),
            [&](int32_t a, int32_t b) { return order_compare(a, b) < 0; });
  // Stamping the queued slots and their ancestors lets number_into tell which child subtrees hold
  // no change. The climb stops at a slot stamped this round, as those above it are stamped too.
  ++renumber_stamp;
  for (int32_t s : renumber_queue) {
    if (s < 0 || s >= size()) continue;
    for (int32_t a = s; a >= 0; a = node(a).parent) {
      if (at(visit_stamp, a) == renumber_stamp) break;
      at(visit_stamp, a) = renumber_stamp;
    }
  }
  renumber_queue.clear();
  full_renumber = false;
  for (int32_t r : roots) renumber_subtree(r);
}

// While no structure change is waiting, b lies under a if its position falls in a's range: with a
// at 4 and its end at 9, positions 4 to 8 count, a itself included. A node without a position,
// such as a transparent one, is left to holds.
bool Tree::contains(NodeId a, NodeId b) const {
  int32_t np = static_cast<int32_t>(position.size());
  if (!structure_changed && is_live(a) && is_live(b) && a.slot < np && b.slot < np) {
    int32_t pa = position[static_cast<size_t>(a.slot)], pb = position[static_cast<size_t>(b.slot)];
    if (pa >= 0 && pb >= 0) return pb >= pa && pb < subtree_end[static_cast<size_t>(pa)];
  }
  return holds(a, b);
}

// A transparent node has no range of its own, so the last child that yields an end supplies it;
// the result is empty when nothing below is numbered.
std::optional<int32_t> Tree::subtree_end_of(int32_t slot) const {
  const Node& n = node(slot);
  if (n.transparent) {
    for (size_t i = n.children.size(); i-- > 0;) {
      if (auto e = subtree_end_of(n.children[i])) return e;
    }
    return std::nullopt;
  }
  if (is_numbered(slot))
    return subtree_end[static_cast<size_t>(position[static_cast<size_t>(slot)])];
  return std::nullopt;
}

// -- The painted-node list --

std::vector<Tree::PaintedEntry> Tree::painted_list(const std::function<bool(const void*)>& filter) {
  std::vector<PaintedEntry> out;
  const size_t n = order.size();
  // Marks nodes whose trace passes the filter, along with their numbered ancestors. The climb
  // stops at a marked position, whose ancestors are marked already.
  std::vector<char> listed(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const Node& nd = node(order[i]);
    if (!nd.trace || !filter(nd.trace.get())) continue;
    for (int32_t p = static_cast<int32_t>(i); p >= 0 && !listed[static_cast<size_t>(p)];
         p = parent_position[static_cast<size_t>(p)])
      listed[static_cast<size_t>(p)] = 1;
  }
  std::vector<int32_t> entry(n, -1);
  walk_placed(
      [&](int32_t pos, const PaintedRecord& rec, double, double, double, double, double ux,
          double uy) {
        size_t up = static_cast<size_t>(pos);
        bool marked = listed[up] != 0;
        int32_t pp = parent_position[up];
        if (!marked && (pp < 0 || entry[static_cast<size_t>(pp)] < 0)) return true;
        if (!marked) {
          // An unlisted node is kept only while it covers exactly its parent's box.
          const PaintedEntry& pe = out[static_cast<size_t>(entry[static_cast<size_t>(pp)])];
          if (std::fabs(ux - pe.x) > 0.5 || std::fabs(uy - pe.y) > 0.5 ||
              std::fabs(rec.width - pe.width) > 0.5 || std::fabs(rec.height - pe.height) > 0.5)
            return true;
        }
        // The direct parent may have no entry, so this one hangs from the nearest ancestor that
        // has, or gets parent -1.
        int32_t a = pp;
        while (a >= 0 && entry[static_cast<size_t>(a)] < 0)
          a = parent_position[static_cast<size_t>(a)];
        entry[up] = static_cast<int32_t>(out.size());
        const int32_t slot = order[up];
        const Node& nd = node(slot);
        PaintedEntry e;
        e.id = NodeId{slot, nd.generation};
        e.x = ux;
        e.y = uy;
        e.width = rec.width;
        e.height = rec.height;
        e.parent = a >= 0 ? entry[static_cast<size_t>(a)] : -1;
        e.pressable =
            static_cast<bool>(nd.cold_read().press_handler) && !nd.refuses_presses && !nd.press_off;
        out.push_back(e);
        return false;
      },
      nullptr, nullptr, -1, false);
  return out;
}

}  // namespace ulra
