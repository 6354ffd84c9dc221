// Window geometry, the placed walk, the words box and the pointer.
#include <gtest/gtest.h>

#include <algorithm>

#include "view/binding.h"
#include "view/geometry.h"
#include "view/tree.h"

namespace ulra {
namespace {

// Writes the layout results straight into the node, so the geometry tests need no layout pass.
// Each box placed here is 50 by 20, and the painted record carries the slot as its tag, which is
// how the walk tests tell the nodes apart.
void place(Tree& t, View v, double x, double y, double scale = 1, double ox = 0, double oy = 0) {
  Node& n = t.node(v.slot);
  n.placed_x = x;
  n.placed_y = y;
  n.laid_scale = scale;
  n.laid_origin_x = ox;
  n.laid_origin_y = oy;
  n.placed_width = 50;
  n.placed_height = 20;
  n.painted = PaintedRecord{0, 0, 50, 20, v.slot};
}

// A root with two children, parent and other, and a child that hangs under parent through the
// structure node s. s gets no place and no painted record, so the tests can check that positions
// compose through it and that the walks never report it.
struct Fixture {
  Tree t;
  View root, parent, s, child, other;
  Fixture() {
    root = View::ref_at(t, 0);
    parent = root.child(nullptr);
    s = parent.structure_child();
    child = s.child(nullptr);
    other = root.child(nullptr);
    place(t, root, 0, 0);
    place(t, parent, 100, 50, 2);
    place(t, child, 7, 3, 0.5, 10, 20);
    place(t, other, 0, 300);
    // An alpha other than 1 gives the alpha comparison in the walk test a value that differs
    // between nodes.
    t.node(other.slot).placed_alpha = 0.5;
    // Has to follow the last node added, because the walks hand out positions in t.order.
    t.renumber();
  }
};

TEST(Geometry, WindowRectComposesScaleAboutTheOrigin) {
  Fixture f;
  // The child's scale of 0.5 about origin 10 shifts it by 10 * (1 - 0.5) = 5, so its x inside
  // parent is 12. Parent then doubles that and adds 100, giving 124. For y it is 50 + (3 + 10) * 2
  // = 76, and the scales multiply to 2 * 0.5 = 1.
  PlacedBox b = f.t.window_rect(f.child.slot, false);
  EXPECT_DOUBLE_EQ(b.x, 100 + (7 + 0.5 * 10) * 2);
  EXPECT_DOUBLE_EQ(b.y, 50 + (3 + 0.5 * 20) * 2);
  EXPECT_DOUBLE_EQ(b.scale, 1.0);
  auto vr = f.child.visible_rect();
  ASSERT_TRUE(vr.has_value());
  EXPECT_DOUBLE_EQ(vr->x, b.x);
  EXPECT_DOUBLE_EQ(vr->width, 50);
  EXPECT_DOUBLE_EQ(f.parent.visible_rect()->width, 100);  // 50 at scale 2
  // The drawn offset counts only when the second argument is true. It applies inside parent's
  // scale, so 1 unit moves the window x by 2, from 124 to 126.
  f.t.node(f.child.slot).paint.drawn_off = Point{1, 1};
  EXPECT_DOUBLE_EQ(f.t.window_rect(f.child.slot, true).x, 100 + (8 + 0.5 * 10) * 2);
  EXPECT_TRUE(f.t.words_rect(f.child.id()).has_value());
  // Only parent is flagged, yet the child's words lose their rect, since a hidden ancestor hides
  // what is below it.
  f.t.node(f.parent.slot).not_shown = true;
  EXPECT_FALSE(f.t.words_rect(f.child.id()).has_value());
}

TEST(Geometry, PlacedWalkGivesTheWindowRectOfEveryNode) {
  Fixture f;
  std::vector<int32_t> seen;
  f.t.walk_placed(
      [&](int32_t pos, const PaintedRecord& r, double x, double y, double alpha, double scale,
          double, double) {
        // pos is an index into t.order and not a slot, so it must be translated before asking for
        // the window rect.
        PlacedBox b = f.t.window_rect(f.t.order[static_cast<size_t>(pos)], false);
        EXPECT_DOUBLE_EQ(x, b.x) << r.tag;
        EXPECT_DOUBLE_EQ(y, b.y) << r.tag;
        EXPECT_DOUBLE_EQ(alpha, b.alpha);
        EXPECT_DOUBLE_EQ(scale, b.scale);
        seen.push_back(r.tag);
        // Returning false lets the walk go on; the list checked below is complete only because no
        // call stops it.
        return false;
      },
      nullptr, nullptr, -1, false);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, f.parent.slot, f.child.slot, f.other.slot}));
  // A subtree that is not shown is skipped in one step.
  f.t.node(f.parent.slot).not_shown = true;
  seen.clear();
  f.t.walk_placed(
      [&](int32_t, const PaintedRecord& r, double, double, double, double, double, double) {
        seen.push_back(r.tag);
        return false;
      },
      nullptr, nullptr, -1, false);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, f.other.slot}));
}

TEST(Geometry, NestedWalkKeepsTheOuterResults) {
  Fixture f;
  for (int i = 0; i < 20; ++i)
    f.root.child(nullptr);  // more positions than the outer walk's first run
  f.t.renumber();
  int inner = 0;
  f.t.walk_placed(
      [&](int32_t pos, const PaintedRecord&, double x, double, double, double, double, double) {
        // Index 0 is the outer walk's result, which must keep both its storage and its values
        // while a second walk over the same tree runs inside the callback.
        const WalkResult& outer = walk_result_at(f.t, 0);
        const double* before = outer.x.data();
        f.t.walk_placed(
            [&](int32_t, const PaintedRecord&, double, double, double, double, double, double) {
              ++inner;
              return false;
            },
            nullptr, nullptr, -1, false);
        EXPECT_EQ(walk_result_at(f.t, 0).x.data(), before);
        EXPECT_DOUBLE_EQ(walk_result_at(f.t, 0).x[static_cast<size_t>(pos)], x);
        return false;
      },
      nullptr, nullptr, -1, false);
  EXPECT_GT(inner, 0);
}

TEST(Geometry, CutTableFollowsRepaints) {
  Fixture f;
  // Only subtrees below the root's children are cut; the filter passes the child once
  // it is painted anew.
  bool pass_child = false;
  // The filter reads pass_child by reference, so its answer can change without the tree noticing.
  // The mark_repaint call further down is what tells the tree.
  Tree::PaintFilter filter = [&](const PaintedRecord& r) {
    return r.tag == f.child.slot && pass_child;
  };
  auto visits = [&] {
    std::vector<int32_t> v;
    f.t.walk_placed(
        [&](int32_t, const PaintedRecord& r, double, double, double, double, double, double) {
          v.push_back(r.tag);
          return false;
        },
        &filter, nullptr, 7, false);
    return v;
  };
  // The filter turns down parent and other as well, but they are still visited because the cut
  // starts below them.
  EXPECT_EQ(visits(), (std::vector<int32_t>{0, f.parent.slot, f.other.slot}));
  pass_child = true;
  f.t.mark_repaint(f.child.slot);  // the structure did not move, the repaint count did
  EXPECT_EQ(visits(), (std::vector<int32_t>{0, f.parent.slot, f.child.slot, f.other.slot}));
}

TEST(Geometry, TextAnchorX) {
  struct Case {
    double left, right, width;
    int32_t align;
    double want;
  };
  // The smaller gap to the box's edge wins: 0 to 40 in 100 leaves 0 on the left and 60 on the
  // right, so the anchor is the left edge. With 30 to 70 both gaps are 30, and align decides: 1
  // gives the left edge, 3 the right and 2 the middle, 50.
  const Case cases[] = {
      {0, 40, 100, 2, 0},      // nearer the left edge
      {60, 100, 100, 2, 100},  // nearer the right edge
      {30, 70, 100, 1, 30},    // centred box, start alignment
      {30, 70, 100, 3, 70},   {30, 70, 100, 2, 50},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(text_anchor_x(c.left, c.right, c.width, c.align), c.want);
}

TEST(Geometry, WordsBoundsKinds) {
  Tree t;
  View root = View::ref_at(t, 0);
  View box = root.child(nullptr);
  View line = box.child(nullptr);
  Node& b = t.node(box.slot);
  b.placed_width = 200;
  b.placed_height = 40;
  Node& l = t.node(line.slot);
  l.placed_width = 200;
  l.placed_height = 20;
  l.paint.words = u"hello";
  l.layout.measure = [](double, int32_t, double, int32_t) { return MeasuredSize{80, 20}; };
  int32_t kind = -1;
  WordsBox wb = t.lay_words_bounds(box.slot, true, kind);
  EXPECT_EQ(kind, 1);
  EXPECT_DOUBLE_EQ(wb.min_x, 0);
  EXPECT_DOUBLE_EQ(wb.max_x, 80);
  t.node(line.slot).paint.words_centered = 1;
  wb = t.lay_words_bounds(box.slot, true, kind);
  EXPECT_EQ(kind, 2);
  EXPECT_DOUBLE_EQ(wb.min_x, 60);
  // Nothing drawn: an empty box, and the content origin is the box's centre.
  Tree e;
  View n = View::ref_at(e, 0).child(nullptr);
  e.node(n.slot).paint.scale_origin.kind = 2;
  EXPECT_TRUE(e.lay_words_bounds(n.slot, false, kind).empty());
  Point a = e.scale_anchor(n.slot, 40, 10);
  EXPECT_DOUBLE_EQ(a.x, 20);
  EXPECT_DOUBLE_EQ(a.y, 5);
}

TEST(Geometry, ANewScaleOriginWorksTheTextAnchorOutAgain) {
  struct Words {
    Tree t;
    View box;
    Words() {
      box = View::ref_at(t, 0).child(nullptr);
      View line = box.child(nullptr);
      t.node(box.slot).placed_width = 200;
      t.node(box.slot).placed_height = 40;
      Node& l = t.node(line.slot);
      l.placed_width = 200;
      l.placed_height = 20;
      l.paint.words = u"hello";
      l.layout.measure = [](double, int32_t, double, int32_t) { return MeasuredSize{80, 20}; };
    }
  };
  // Both trees end with the same origin, but only moved has worked out an anchor for an earlier
  // one. An anchor left over from that origin would show up as a difference from fresh.
  Words moved, fresh;
  set_scale_at(moved.box, 1.5, ScaleOrigin{2, 0.5, 0.5});
  moved.t.scale_anchor(moved.box.slot, 200, 40);  // kept for the first origin
  set_scale_at(moved.box, 1.5, ScaleOrigin{3, 0.5, 0.0});
  set_scale_at(fresh.box, 1.5, ScaleOrigin{3, 0.5, 0.0});
  Point a = moved.t.scale_anchor(moved.box.slot, 200, 40);
  Point b = fresh.t.scale_anchor(fresh.box.slot, 200, 40);
  EXPECT_DOUBLE_EQ(a.x, b.x);
  EXPECT_DOUBLE_EQ(a.y, b.y);
}

TEST(Geometry, ChildrenExtentLooksThroughTransparentNodes) {
  Tree t;
  View p = View::ref_at(t, 0).child(nullptr);
  View s = p.structure_child();
  View a = s.child(nullptr);
  View b = p.child(nullptr);
  t.node(p.slot).placed_height = 50;
  t.node(a.slot).placed_y = -10;
  t.node(a.slot).placed_height = 20;
  t.node(b.slot).placed_y = 40;
  t.node(b.slot).placed_height = 30;
  // The range starts as p's own box, 0 to 50. Node a, reached through s, covers -10 to 10 and b
  // covers 40 to 70, so both ends move outwards.
  double lo = 0, hi = 50;
  t.children_extent(p.slot, 0, lo, hi);
  EXPECT_DOUBLE_EQ(lo, -10);
  EXPECT_DOUBLE_EQ(hi, 70);
}

TEST(Upkeep, PointerPastTheTopLeftEdgeStaysAPosition) {
  Tree t;
  EXPECT_FALSE(t.pointer_known);
  // Negative coordinates are valid positions, so whether the pointer is known has to be read from
  // pointer_known and not from the sign.
  t.set_pointer(-5, -7);
  EXPECT_TRUE(t.pointer_known);
  EXPECT_DOUBLE_EQ(t.pointer_x, -5);
  // Setting the same position again is not counted as an update.
  t.set_pointer(-5, -7);
  EXPECT_EQ(t.pointer_updates, 1);
  t.clear_pointer();
  EXPECT_FALSE(t.pointer_known);
}

TEST(Upkeep, MarkLayoutDirtiesEveryAncestorAndAsksOneFrame) {
  Tree t;
  int frames = 0;
  t.frame_request = [&] { ++frames; };
  View a = View::ref_at(t, 0).child(nullptr);
  View b = a.child(nullptr);
  View c = b.child(nullptr);
  // Building the nodes may already have set these flags and asked for a frame. They are reset so
  // that the checks below can only be met by mark_layout.
  for (int32_t s : {0, a.slot, b.slot, c.slot}) t.node(s).layout.dirty = false;
  t.frame_wanted = false;
  frames = 0;
  t.mark_layout(c.slot);
  t.mark_layout(c.slot);
  for (int32_t s : {0, a.slot, b.slot, c.slot}) EXPECT_TRUE(t.node(s).layout.dirty);
  EXPECT_EQ(frames, 1);
  // With by_room_slot at c, marking its parent b leaves layout_needed unset.
  t.by_room_slot = c.slot;
  t.layout_needed = false;
  t.mark_layout(b.slot);
  EXPECT_FALSE(t.layout_needed);
}

// A node marked again while its listing waits is listed once; once the candidates are taken,
// a new mark lists it again and its change is laid out.
TEST(Upkeep, ANodeMarkedAgainWhileListedIsListedOnceAndAgainAfterTheLayout) {
  Tree t;
  t.set_size(400, 300, 0.0);
  View a = View::ref_at(t, 0).child(nullptr);
  View b = a.child([](View v) { set_width(v, std::optional<double>(40)); });
  // The first frame empties the candidate list, so the counts below come from the marks in the
  // loop alone.
  t.frame(0);
  ASSERT_TRUE(t.layout_candidates.empty());
  for (int i = 0; i < 5; ++i) {
    t.mark_layout(b.slot);
    t.mark_layout(a.slot);
  }
  EXPECT_EQ(std::count(t.layout_candidates.begin(), t.layout_candidates.end(), b.slot), 1);
  EXPECT_EQ(std::count(t.layout_candidates.begin(), t.layout_candidates.end(), a.slot), 1);
  // Takes the waiting candidates. Without this frame the count after set_width could not tell a
  // new listing from the old one.
  t.frame(16);
  set_width(b, std::optional<double>(70));
  EXPECT_EQ(std::count(t.layout_candidates.begin(), t.layout_candidates.end(), b.slot), 1);
  t.frame(32);
  EXPECT_EQ(t.node(b.slot).layout.width, 70);
}

TEST(Upkeep, OnlyTheLastWakeOfABurstPasses) {
  Tree t;
  t.schedule_at(10);
  // The later call replaces the wake at 10, so that wake passes without setting the flag and only
  // the one at 20 counts.
  t.schedule_at(20);
  t.wake_passed(10);
  EXPECT_FALSE(t.wake_passed_flag);
  t.wake_passed(20);
  EXPECT_TRUE(t.wake_passed_flag);
  EXPECT_DOUBLE_EQ(t.wake_passed_time, 20);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(Geometry, StickyHeaderStaysInItsSection) {
  Tree t;
  View root = View::ref_at(t, 0);
  View scroller = root.child(nullptr);
  View section = scroller.child(nullptr);
  View header = section.child(nullptr);
  double scrolled = 0;
  // Captures scrolled by reference, so each case below moves the scroller just by assigning the
  // variable.
  t.node(scroller.slot).cold().moved_by = [&] { return Point{0, -scrolled}; };
  t.node(section.slot).placed_height = 100;
  t.node(header.slot).placed_height = 20;
  t.sticky_map[header.slot] = Tree::SlotValue{t.node(header.slot).generation, 0};
  struct Case {
    double scrolled, header_y;
  };
  // Not moved before the scroll, pinned at the top while the section passes, then
  // carried off with the section's bottom edge; never above its own place.
  const Case cases[] = {{0, 0}, {30, 0}, {80, 0}, {90, -10}, {150, -70}};
  for (const Case& c : cases) {
    scrolled = c.scrolled;
    EXPECT_DOUBLE_EQ(t.window_rect(header.slot, false).y, c.header_y) << c.scrolled;
  }
}

}  // namespace
}  // namespace ulra
