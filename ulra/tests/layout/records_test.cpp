// Styles resolved into boxes, tree edits and pixel rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support.h"

namespace ulra {
namespace {

using testing::Nodes;

// Covers the groundwork of layout: styles resolved into boxes, child lists and tree edits, and
// rounding to pixels. A LayoutStyle holds lengths with units, and resolve_box turns them into
// numbers against a width and a height, noting which of the two the result depends on. List edits
// are compared with a std::vector that takes the same steps. The one-argument round_to_pixels
// works at the scale of the latest lay call, so that call has to come first.
TEST(LayoutBox, NewStyleResolvesToEmptyBox) {
  LayoutBox b = LayoutStyle{}.resolve_box(kUndefined, kUndefined);
  EXPECT_EQ(b.horizontal_pb() + b.vertical_pb(), 0);
  EXPECT_EQ(b.margin_left + b.margin_top + b.margin_right + b.margin_bottom, 0);
  EXPECT_TRUE(std::isnan(b.width) && std::isnan(b.height));
  // Unset minimums resolve to 0, while unset sizes and maximums stay NaN, meaning no limit.
  EXPECT_EQ(b.min_width, 0);
  EXPECT_EQ(b.min_height, 0);
  EXPECT_TRUE(std::isnan(b.max_width) && std::isnan(b.max_height));
  EXPECT_EQ(b.width_depends, 0);
  EXPECT_EQ(b.height_depends, 0);
}

TEST(LayoutBox, ResolutionRules) {
  struct Case {
    const char* name;
    std::function<void(LayoutStyle&)> set;
    // The bases given to resolve_box. A percent padding on top reads w, so 10 percent of 300 is 30
    // although h is 50.
    double w, h;
    std::function<double(const LayoutBox&)> read;
    double want;
  } cases[] = {
      {"percent padding uses the width for top and bottom",
       [](LayoutStyle& s) { set_padding_top(s, percent(10)); }, 300, 50,
       [](const LayoutBox& b) { return b.padding_top; }, 30},
      {"percent padding of an undefined width is 0",
       [](LayoutStyle& s) { set_padding_bottom(s, percent(10)); }, kUndefined, 50,
       [](const LayoutBox& b) { return b.padding_bottom; }, 0},
      {"capped points take the inner width",
       [](LayoutStyle& s) { set_width(s, capped_points(500)); }, 300, kUndefined,
       [](const LayoutBox& b) { return b.width; }, 300},
      {"capped points stand without a width",
       [](LayoutStyle& s) { set_width(s, capped_points(500)); }, kUndefined, kUndefined,
       [](const LayoutBox& b) { return b.width; }, 500},
      {"content box adds paddings",
       [](LayoutStyle& s) {
         // The styled 100 is the content alone here, so the box is 100 + 10 + 10 = 120 wide.
         s.content_box = 1;
         set_width(s, points(100));
         set_padding_left(s, points(10));
         set_padding_right(s, points(10));
       },
       kUndefined, kUndefined, [](const LayoutBox& b) { return b.width; }, 120},
      {"minimum width is at least the paddings",
       [](LayoutStyle& s) {
         // A minimum of 5 gives way to the paddings, 4 + 4 = 8, since a box can't be narrower than
         // its own edges.
         set_min_width(s, points(5));
         set_padding_left(s, points(4));
         set_padding_right(s, points(4));
       },
       kUndefined, kUndefined, [](const LayoutBox& b) { return b.min_width; }, 8},
      {"a percent padding makes the width depend",
       [](LayoutStyle& s) { set_padding_top(s, percent(1)); }, 10, 10,
       [](const LayoutBox& b) { return double(b.width_depends); }, 1},
      {"a capped height makes the height depend",
       [](LayoutStyle& s) { set_max_height(s, capped_points(1)); }, 10, 10,
       [](const LayoutBox& b) { return double(b.height_depends); }, 1},
  };
  for (const Case& c : cases) {
    // A new style for each case keeps one case's lengths out of the next.
    LayoutStyle s;
    c.set(s);
    EXPECT_EQ(c.read(s.resolve_box(c.w, c.h)), c.want) << c.name;
  }
}

// What a box depends on, slot by slot and unit by unit: a percent edge or a percent or capped
// width limit makes it depend on the width, a percent or capped height limit on the height, and
// the style's own answer agrees with the box.
TEST(LayoutBox, EverySlotSaysWhatItDependsOn) {
  enum Axis { kEdge, kWidth, kHeight };
  struct Slot {
    void (*set)(LayoutStyle&, StyleLength);
    Axis axis;
  } slots[] = {
      {set_padding_left, kEdge},   {set_padding_top, kEdge},   {set_padding_right, kEdge},
      {set_padding_bottom, kEdge}, {set_margin_left, kEdge},   {set_margin_top, kEdge},
      {set_margin_right, kEdge},   {set_margin_bottom, kEdge}, {set_width, kWidth},
      {set_min_width, kWidth},     {set_max_width, kWidth},    {set_height, kHeight},
      {set_min_height, kHeight},   {set_max_height, kHeight},
  };
  for (size_t i = 0; i < std::size(slots); ++i) {
    // Units 1 and 2 are points and percent, 3 is capped points and 0 is undefined, so each slot is
    // tried with each unit.
    for (int32_t unit = 0; unit <= 3; ++unit) {
      LayoutStyle s;
      slots[i].set(s, StyleLength{30, unit});
      LayoutBox b = s.resolve_box(200, 100);
      // An edge counts for unit 2 alone, even the top and bottom ones, because percent edges are
      // taken from the width. Size limits count for 2 and 3, since a capped length also needs the
      // inner size.
      bool width = slots[i].axis == kEdge ? unit == 2 : slots[i].axis == kWidth && unit >= 2;
      bool height = slots[i].axis == kHeight && unit >= 2;
      EXPECT_EQ(b.width_depends, width ? 1 : 0) << "slot " << i << " unit " << unit;
      EXPECT_EQ(b.height_depends, height ? 1 : 0) << "slot " << i << " unit " << unit;
      EXPECT_EQ(s.box_depends_on_bases(), width || height) << "slot " << i << " unit " << unit;
    }
  }
  // Borders have no setter; written directly they count as the other edges.
  for (int32_t unit = 0; unit <= 3; ++unit) {
    // Goes through pointers to members so that one loop can write each border field in turn.
    for (StyleLength LayoutStyle::*edge :
         {&LayoutStyle::border_left, &LayoutStyle::border_top, &LayoutStyle::border_right,
          &LayoutStyle::border_bottom}) {
      LayoutStyle s;
      s.*edge = StyleLength{30, unit};
      LayoutBox b = s.resolve_box(200, 100);
      EXPECT_EQ(b.width_depends, unit == 2 ? 1 : 0) << "border unit " << unit;
      EXPECT_EQ(b.height_depends, 0) << "border unit " << unit;
      // Units 0 and 3 add no border at all: a capped length has no meaning on an edge and reads as
      // 0.
      const double edges = unit == 1 ? 30 : unit == 2 ? 60 : 0;  // 30 percent of 200
      EXPECT_EQ(b.border_left + b.border_top + b.border_right + b.border_bottom, edges)
          << "border unit " << unit;
    }
  }
}

// Each edge lands in its own place, a NaN point reads as 0, whether every edge is points or
// one of them is a percent of the width.
TEST(LayoutBox, EdgesKeepTheirPlaces) {
  // Unit 1 makes all twelve edges points; unit 2 turns the right margin into a percent, so 11
  // becomes 22 and the box starts to depend on the width.
  for (int32_t odd_unit : {1, 2}) {
    LayoutStyle s;
    set_padding_left(s, points(1));
    set_padding_top(s, points(2));
    set_padding_right(s, points(3));
    set_padding_bottom(s, points(kUndefined));
    s.border_left = points(5);
    s.border_top = points(6);
    s.border_right = points(7);
    s.border_bottom = points(8);
    set_margin_left(s, points(9));
    set_margin_top(s, points(-10));
    set_margin_right(s, StyleLength{11, odd_unit});
    set_margin_bottom(s, points(12));
    LayoutBox b = s.resolve_box(200, 100);
    const double right = odd_unit == 1 ? 11 : 22;  // 11 percent of 200
    // The values differ from each other, so two swapped edges would show up. The margin of -10 has
    // to keep its sign, and the NaN padding reads as 0.
    const double got[] = {b.padding_left, b.padding_top, b.padding_right, b.padding_bottom,
                          b.border_left,  b.border_top,  b.border_right,  b.border_bottom,
                          b.margin_left,  b.margin_top,  b.margin_right,  b.margin_bottom};
    const double want[] = {1, 2, 3, 0, 5, 6, 7, 8, 9, -10, right, 12};
    for (size_t i = 0; i < std::size(want); ++i)
      EXPECT_EQ(got[i], want[i]) << "edge " << i << " unit " << odd_unit;
    EXPECT_EQ(b.width_depends, odd_unit == 2 ? 1 : 0);
  }
}

// Undefined limits leave a value alone, a defined maximum caps it, and the minimum wins.
TEST(LayoutRules, ClampTable) {
  const double nan = kUndefined;
  struct Case {
    // With value 5, minimum 7 and maximum 3, the cap gives 3 and the minimum then lifts it to 7,
    // so the minimum must be applied last.
    double v, min, max, want;
  } cases[] = {{5, nan, nan, 5}, {5, 7, nan, 7}, {5, nan, 3, 3},
               {5, 1, 9, 5},     {5, 7, 3, 7},   {-0.0, nan, nan, -0.0}};
  for (const Case& c : cases)
    EXPECT_EQ(clamp_min_max(c.v, c.min, c.max), c.want) << c.v << " " << c.min << " " << c.max;
  // An undefined value stays undefined; limits don't turn it into a number.
  EXPECT_TRUE(std::isnan(clamp_min_max(nan, 1, 2)));
}

TEST(LayoutStyle, SettersCountChangesAndDropUnknownUnits) {
  LayoutStyle s;
  set_column_gap(s, points(8));
  // Unit 9 is unknown, so the gap is stored as undefined, yet the write still counts as a change.
  set_row_gap(s, StyleLength{7, 9});
  EXPECT_EQ(s.change_count, 2u);
  EXPECT_EQ(s.column_gap, points(8));
  EXPECT_EQ(s.row_gap, undefined_length());
  // With unit 0 the number is ignored, so 3 makes no difference. Points are compared by number, so
  // NaN points aren't equal even to themselves.
  EXPECT_TRUE(length_option_equals(undefined_length(), StyleLength{3, 0}));
  EXPECT_FALSE(length_option_equals(points(kUndefined), points(kUndefined)));
  // Different codes can mean the same alignment: 9 and 12 match, while 8 and 9 don't.
  EXPECT_TRUE(align_equals(9, 12));
  EXPECT_FALSE(align_equals(8, 9));
}

// A child list behaves as a vector of the same nodes through every edit the engine and the
// view tree make, in rooms below, at and above the largest shared class, and lists let go and
// taken again never share storage.
TEST(ChildList, EditsMatchAVectorOfTheSameNodes) {
  // The pool is never resized, so pointers into it stay valid. With 40 nodes and long lists the
  // same node appears many times, which the list must allow.
  std::vector<LayoutNode> pool(40);
  // A fixed seed replays the same edits on each run, so a failing step number can be reproduced.
  std::mt19937 rng(7);
  auto node = [&] { return &pool[rng() % pool.size()]; };
  auto same = [](const ChildList& l, const std::vector<LayoutNode*>& v) {
    return l.size() == v.size() && std::equal(v.begin(), v.end(), l.begin());
  };
  for (size_t target : {size_t(3), size_t(9), size_t(1030), size_t(2100)}) {
    SCOPED_TRACE(target);
    ChildList l, other;
    std::vector<LayoutNode*> v, ov;
    for (int step = 0; step < 6000; ++step) {
      const unsigned op = rng() % 10;
      // Below half the target a step pushes whatever op was drawn, which keeps the list near the
      // size under test. For 2100 the other edits start at 1050 nodes.
      if (op < 4 || v.size() < target / 2) {
        LayoutNode* n = node();
        l.push_back(n);
        v.push_back(n);
      } else if (op == 4 && !v.empty()) {
        // The position may equal the size, so inserting at the end is covered too.
        size_t at = rng() % (v.size() + 1);
        LayoutNode* n = node();
        EXPECT_EQ(*l.insert(l.begin() + at, n), n);
        v.insert(v.begin() + long(at), n);
      } else if (op == 5 && !v.empty()) {
        size_t at = rng() % v.size();
        l.erase(l.begin() + at);
        v.erase(v.begin() + long(at));
      } else if (op == 6 && v.size() > target) {
        // The branch needs more than target nodes and n is at most target, so resize only shrinks
        // here and never has to fill new places.
        size_t n = rng() % (target + 1);
        l.resize(n);
        v.resize(n);
      } else if (op == 7) {
        other = l;  // a copy of its own
        ov = v;
        if (!ov.empty()) {
          // Writing to the copy must leave l alone; if the two shared storage, the comparison of l
          // with v below would fail.
          other[0] = &pool[0];
          ov[0] = &pool[0];
        }
      } else if (op == 8) {
        // Both pairs swap together, so l still answers to v and other to ov.
        std::swap(l, other);
        std::swap(v, ov);
      } else if (op == 9 && rng() % 8 == 0) {
        // Moving out has to leave l empty, and moving back has to restore it. The vector isn't
        // touched, because the round trip changes nothing.
        ChildList moved = std::move(l);
        EXPECT_TRUE(l.empty());
        l = std::move(moved);
      }
      ASSERT_TRUE(same(l, v)) << "step " << step << " op " << op;
      // The other list is checked after each step as well, so an edit to l that leaks into it is
      // caught at once.
      ASSERT_TRUE(same(other, ov)) << "step " << step << " op " << op;
      ASSERT_TRUE(l.empty() || other.empty() || l.data() != other.data());
    }
    // Clearing l must not disturb the nodes that other still holds.
    l.clear();
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(same(other, ov));
  }
}

TEST(LayoutNode, TreeEdits) {
  Nodes t;
  LayoutNode& p = t.make();
  t.child(p);
  LayoutNode& c = t.child(p, [](LayoutStyle& s) { s.collapses_with_children = 1; });
  EXPECT_EQ(p.has_collapsing_children, 1);
  // Index 2 is past the last child, so the call changes nothing. Removing index 0 afterwards moves
  // c to the front.
  p.remove_child_at(2);
  EXPECT_EQ(p.child_nodes.size(), 2u);
  p.remove_child_at(0);
  ASSERT_EQ(p.child_nodes.size(), 1u);
  EXPECT_EQ(p.child_nodes[0], &c);
  // A length above the current count leaves the children as they are; truncating never adds any.
  p.truncate_children(5);
  EXPECT_EQ(p.child_nodes.size(), 1u);
  p.truncate_children(0);
  EXPECT_TRUE(p.child_nodes.empty());
}

TEST(PixelRounding, Functions) {
  LayoutNode root;
  testing::lay(root, 10, 10, 2);
  // At scale 2, 10.3 is 20.6 device pixels, which rounds to 21 and so to 10.5; 10.2 is 20.4 and
  // goes back to 10.0.
  EXPECT_EQ(round_to_pixels(10.3), 10.5);
  EXPECT_EQ(round_to_pixels(10.2), 10.0);
  testing::lay(root, 10, 10, 0);
  // A scale of 0 turns rounding off, and the value comes back as it is.
  EXPECT_EQ(round_to_pixels(10.3), 10.3);
  // A tiny excess, as floating point sums leave behind, doesn't cost a whole pixel: 20.0000002
  // counts as 20, while 20.02 goes up to 21.
  EXPECT_EQ(ceil_to_pixels(10.0000001, 2), 10.0);
  EXPECT_EQ(ceil_to_pixels(10.01, 2), 10.5);
  EXPECT_EQ(ceil_to_pixels(0, 2), 0);
  // Snapping follows the direction from the second argument to the third: rising, 5.15 becomes 6,
  // and falling, 3.2 becomes 3. The rising end 10.3 itself snaps to 11, which is the bound in the
  // loop.
  EXPECT_EQ(snap_between(5.15, 0, 10.3, 1), 6);
  EXPECT_EQ(snap_between(10.3, 0, 10.3, 1), 11);
  for (double v = 0; v <= 10.3; v += 0.1) EXPECT_LE(snap_between(v, 0, 10.3, 1), 11);
  EXPECT_EQ(snap_between(3.2, 10.3, 0, 1), 3);
  // Halves go up, so -0.5 becomes zero but keeps its minus sign, and -1.5 becomes -1.
  EXPECT_TRUE(std::signbit(round_half_up(-0.5)));
  EXPECT_EQ(round_half_up(-1.5), -1);
  EXPECT_EQ(round_half_up(2.5), 3);
  EXPECT_EQ(round_half_up(0.4), 0);
  EXPECT_EQ(round_half_up(0.49999999999999994), 0) << "floor(v + 0.5) would give 1";
  // Elapsed times are differences rounded to a millionth.
  EXPECT_EQ(round_to_micro(10.0000004, 10), 0);
  EXPECT_DOUBLE_EQ(round_to_micro(250.0000006, 0), 250.000001);
  // A negative difference smaller than a millionth also becomes negative zero.
  EXPECT_TRUE(std::signbit(round_to_micro(10, 10.0000004)));
}

TEST(PixelRounding, WholeUnitsKeepNeighboursAdjacent) {
  Nodes t;
  LayoutNode& p = t.make();
  LayoutNode& a = t.child(p);
  LayoutNode& b = t.child(p);
  a.x = 0.4, a.width = 10.2, b.x = 10.6, b.width = 10.2;
  // Edges are rounded and widths follow from them: a runs from 0.4 to 10.6, so 0 to 11, and b from
  // 10.6 to 20.8, so 11 to 21. Rounding the width 10.2 by itself would give 10 and open a gap.
  LayoutNode::round_to_pixels(p, 0, 0);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.width, 11);
  EXPECT_EQ(b.x, 11);
  EXPECT_EQ(b.width, 10);
}

// Positions snap to the device grid at each scale; sizes stay as laid.
TEST(PixelRounding, PositionsSnapAtEachScale) {
  for (double scale : {1.0, 1.25, 1.5, 2.0}) {
    Nodes t;
    LayoutNode& root = t.make(testing::row);
    for (int i = 0; i < 3; ++i) t.child(root, [](LayoutStyle& s) { s.grow = 1; });
    testing::lay(root, 100, 20, scale);
    for (int i = 0; i < 3; ++i) {
      const LayoutNode& c = *root.child_nodes[i];
      // At scale 1.25 the second child starts at 33.33, or 41.67 device pixels, which rounds to 42
      // and gives 33.6.
      double want = std::floor(i * (100.0 / 3) * scale + 0.5) / scale;
      EXPECT_DOUBLE_EQ(c.x, want) << "scale " << scale << " child " << i;
      EXPECT_DOUBLE_EQ(c.width, 100.0 / 3) << "scale " << scale;
      double px = c.x * scale;
      // Dividing by the scale and multiplying again can miss the whole number by a rounding error,
      // so the check allows a small tolerance.
      EXPECT_NEAR(px, std::round(px), 1e-9) << "scale " << scale;
    }
  }
}

}  // namespace
}  // namespace ulra
