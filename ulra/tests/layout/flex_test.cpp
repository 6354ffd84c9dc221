// Flex items, lines, flexible lengths, the cross axis, alignment and the caches.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support.h"

namespace ulra {
namespace {

using testing::lay;
using testing::Nodes;
using testing::row;
using testing::sized;

// An undefined max or min means no limit. The minimum comes last with a default, so table rows
// that don't need it list four values.
struct Item {
  double basis, grow, shrink, max;
  double min{kUndefined};
};

// Builds a row of the given width with one child per item and answers the final widths in item
// order.
std::vector<double> row_widths(double width, const std::vector<Item>& items, double gap = 0) {
  Nodes t;
  LayoutNode& r = t.make(row);
  set_row_gap(r.style, points(gap));
  for (const Item& it : items) {
    LayoutNode& c = t.child(r);
    set_basis(c.style, points(it.basis));
    c.style.grow = it.grow;
    c.style.shrink = it.shrink;
    // The self-comparison is false for an undefined limit, which leaves the style's default in
    // place.
    if (it.max == it.max) set_max_width(c.style, points(it.max));
    if (it.min == it.min) set_min_width(c.style, points(it.min));
  }
  lay(r, width, 50);
  std::vector<double> out;
  for (LayoutNode* c : r.child_nodes) out.push_back(c->width);
  return out;
}

// Growing shares the free space by factor: with 40 free, factors 1 and 3 add 10 and 30. Shrinking
// weighs the factor by the basis: 60 too much at weights 80 and 240 takes off 15 and 45. Factors
// that sum to less than one hand out just that part, so 0.2 and 0.3 of 100 give 20 and 30.
TEST(FlexibleLengths, Table) {
  const double nan = kUndefined;
  struct Case {
    const char* name;
    double width;
    std::vector<Item> items;
    // In the case with both limits, 120 is first split into 40 each. The minimum adds 30 and the
    // maximum takes off 20, a total of +10, so the third item freezes at 70. The remaining 50
    // would give 25 each, the first is capped at 20, and the second gets 30.
    std::vector<double> want;
  } cases[] = {
      {"grow 1 and 3", 100, {{30, 1, 0, nan}, {30, 3, 0, nan}}, {40, 60}},
      {"equal shrink", 100, {{80, 0, 1, nan}, {80, 0, 1, nan}}, {50, 50}},
      {"shrink scaled by base", 100, {{80, 0, 1, nan}, {80, 0, 3, nan}}, {65, 35}},
      {"factors below one leave space free", 100, {{0, 0.2, 0, nan}, {0, 0.3, 0, nan}}, {20, 30}},
      {"a maximum freezes first", 100, {{0, 1, 0, 40}, {0, 1, 0, nan}}, {40, 60}},
      // Min and max in one freeze loop: the first pass raises the third to its minimum (a
      // positive total, so it freezes), the second caps the first, the last takes the rest.
      {"maximum then minimum",
       120,
       {{0, 1, 0, 20}, {0, 1, 0, nan}, {0, 1, 0, nan, 70}},
       {20, 30, 70}},
      {"minimum wins over shrinking", 100, {{80, 0, 1, nan, 70}, {80, 0, 1, nan}}, {70, 30}},
      // Factors that are negative or not numbers take no part.
      {"factors 1 and -1", 100, {{10, 1, 0, nan}, {10, -1, 0, nan}}, {90, 10}},
      {"a NaN factor", 100, {{10, nan, 0, nan}, {10, 1, 0, nan}}, {10, 90}},
      {"an infinite shrink factor", 100, {{80, 0, INFINITY, nan}, {80, 0, 1, nan}}, {80, 20}},
  };
  for (const Case& c : cases) {
    std::vector<double> got = row_widths(c.width, c.items);
    // The sizes must agree before the loop indexes both vectors, hence an assertion that stops the
    // test.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(std::isfinite(got[i])) << c.name;
      EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.name << " item " << i;
    }
  }
}

// Two items of 50 fill the width of 100 exactly, so the gap alone decides whether the second one
// breaks. An excess of 0.00005 is tolerated and 0.001 is not.
TEST(FlexLines, WrappingBreaksWithTolerance) {
  struct Case {
    double gap;
    int second_line, last_line;
  } cases[] = {{0, 0, 1}, {0.00005, 0, 1}, {0.001, 1, 1}};
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& r = t.make([](LayoutStyle& s) {
      s.direction = 1;
      s.wrap = 1;
    });
    set_row_gap(r.style, points(c.gap));
    sized(t, r, 50, 10);
    sized(t, r, 50, 10);
    LayoutNode& last = sized(t, r, 1, 10);
    lay(r, 100, 100);
    EXPECT_EQ(last.line, c.last_line) << "gap " << c.gap;
    EXPECT_EQ(r.child_nodes[1]->line, c.second_line) << "gap " << c.gap;
  }
}

// Two items of 60 cannot share a width of 100, so each gets its own line. The align_items of 1
// keeps them at their own heights.
TEST(FlexLines, WrappedLinesStackAndReverse) {
  for (int wrap : {1, 2}) {
    Nodes t;
    LayoutNode& r = t.make([wrap](LayoutStyle& s) {
      s.direction = 1;
      s.wrap = wrap;
      s.align_items = 1;
    });
    // The column gap separates the lines of a wrapping row, so the second line starts at 10 + 4 =
    // 14.
    set_column_gap(r.style, points(4));
    LayoutNode& a = sized(t, r, 60, 10);
    LayoutNode& b = sized(t, r, 60, 20);
    lay(r, 100, 100);
    if (wrap == 1) {
      EXPECT_EQ(a.y, 0);
      EXPECT_EQ(b.y, 14);
    } else {
      EXPECT_EQ(a.y, 90);  // the first line sits at the cross end
      EXPECT_EQ(b.y, 100 - 10 - 4 - 20);
    }
  }
}

// Four ways of filling a column: an empty box held open by its minimum height, a hidden child, a
// child whose own box is skipped, and a normal grandchild below them.
TEST(FlexItems, EmptyContainerAndHiddenChildren) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& box = t.child(root);
  set_min_height(box.style, points(7));
  // Display 1 hides the child: it takes no room in the column despite its 30 by 30 style, and the
  // next item starts right after the empty box.
  LayoutNode& hidden = sized(t, root, 30, 30, [](LayoutStyle& s) { s.display = 1; });
  LayoutNode& contents = t.child(root, [](LayoutStyle& s) { s.display = 2; });
  LayoutNode& inner = sized(t, contents, 10, 20);
  lay(root, 100, 100);
  EXPECT_EQ(box.height, 7);
  EXPECT_EQ(hidden.width, 0);
  EXPECT_EQ(hidden.line, -1);
  EXPECT_EQ(inner.y, 7);  // laid as if it were the root's own child
  EXPECT_EQ(inner.height, 20);
}

// The first layout clears a hidden child's results, and later ones leave it alone. Both the
// generation and a planted value show whether it was written again.
TEST(FlexItems, HiddenChildIsZeroedOnce) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& hidden = sized(t, root, 30, 30, [](LayoutStyle& s) { s.display = 1; });
  lay(root, 100, 100);
  uint32_t g = hidden.laid_generation;
  hidden.x = 5;  // a stale value a second pass must not touch
  // Without this mark the root could be reused as a whole, and the hidden child would stay
  // untouched for another reason than the one tested.
  root.mark_dirty();
  lay(root, 100, 100);
  EXPECT_EQ(hidden.laid_generation, g);
  EXPECT_EQ(hidden.x, 5);
}

// In a row without a given width, a growing item is as wide as the larger of its basis and its
// content: a basis of 200 wins over content of 50 and loses to 300.
TEST(FlexItems, GrowingBasisIsAFloorInAnOpenRow) {
  struct Case {
    double content, want;
  } cases[] = {{50, 200}, {300, 300}};
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& root = t.make();
    LayoutNode& r = t.child(root, [](LayoutStyle& s) {
      s.direction = 1;
      // This keeps the row at its content width, so the item's width can be read from the row as
      // well.
      s.align_self = 1;
    });
    LayoutNode& a = t.leaf(r, c.content, 10, [](LayoutStyle& s) { s.grow = 1; });
    set_basis(a.style, points(200));
    // Both sizes are undefined, so there is no free space for the growing item to take.
    LayoutNode::layout(root, kUndefined, kUndefined, false, true, 0);
    EXPECT_EQ(r.width, c.want) << c.content;
    EXPECT_EQ(a.width, c.want) << c.content;
  }
}

// Every case leaves 100 free or, with three items, 50. Value 8 puts half a share at each end: 100
// / 2 = 50 per item, so x is 25 and then 25 + 50 + 50 = 125. Value 9 makes all gaps equal at 100 /
// 3. Value 7 puts everything between the items, and a single item stays at the start.
TEST(Alignment, JustifyTable) {
  struct Case {
    int32_t justify;
    int n;
    std::vector<double> xs;
  } cases[] = {
      {7, 1, {0}},          {8, 2, {25, 125}},  {9, 2, {100.0 / 3, 100.0 / 3 * 2 + 50}},
      {2, 2, {50, 100}},    {3, 2, {100, 150}}, {7, 2, {0, 150}},
      {7, 3, {0, 75, 150}},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& r = t.make([&](LayoutStyle& s) {
      s.direction = 1;
      s.justify = c.justify;
    });
    for (int i = 0; i < c.n; ++i) sized(t, r, c.n == 1 ? 100 : 50, 10);
    lay(r, 200, 10);
    for (int i = 0; i < c.n; ++i)
      EXPECT_NEAR(r.child_nodes[i]->x, c.xs[i], 1e-9) << "justify " << c.justify << " item " << i;
    // "between" ends flush with the last item.
    if (c.justify == 7 && c.n > 1) {
      EXPECT_NEAR(r.child_nodes.back()->x + r.child_nodes.back()->width, 200, 1e-9) << c.n;
    }
  }
}

// Centring also works with negative free space: an item of 140 in a row of 100 starts at (100 -
// 140) / 2 = -20 and sticks out equally on both sides.
TEST(Alignment, NegativeFreeSpaceCentresAndAutoMargins) {
  Nodes t;
  LayoutNode& r = t.make([](LayoutStyle& s) {
    s.direction = 1;
    s.justify = 2;
  });
  LayoutNode& wide = sized(t, r, 140, 10);
  lay(r, 100, 10);
  EXPECT_EQ(wide.x, -20);

  Nodes u;
  LayoutNode& r2 = u.make([](LayoutStyle& s) {
    s.direction = 1;
    s.justify = 3;
  });
  LayoutNode& m = sized(u, r2, 40, 10);
  // An undefined margin acts as an automatic one and takes a share of the free space. The 60 left
  // over is split into 30 on each side, before justify 3 could move the item to x = 60.
  set_margin_left(m.style, undefined_length());
  set_margin_right(m.style, undefined_length());
  lay(r2, 100, 10);
  EXPECT_EQ(m.x, 30);
  set_width(m.style, points(140));
  // The same tree is laid again, so the item and its row are both marked after the width changed.
  m.mark_dirty();
  r2.mark_dirty();
  lay(r2, 100, 10);
  EXPECT_EQ(m.x, 0);  // no share of negative space, and justify is not applied
}

// The child has no height and would stretch to the row's 50. Its maximum stops it at 20, unless
// size_overrides_max lets the stretched size win.
TEST(Alignment, StretchRespectsMaximumUnlessOverridden) {
  for (int over : {0, 1}) {
    Nodes t;
    LayoutNode& r = t.make(row);
    LayoutNode& c = t.child(r, [over](LayoutStyle& s) { s.size_overrides_max = over; });
    set_width(c.style, points(10));
    set_max_height(c.style, points(20));
    lay(r, 100, 50);
    EXPECT_EQ(c.height, over ? 50 : 20);
  }
}

// A relative child is shifted by whichever single inset it has; a static one is not.
TEST(Alignment, RelativeInsetsShiftAnItem) {
  struct Case {
    // The table stores the setter itself, so one loop can try any side.
    void (*set)(LayoutStyle&, StyleLength);
    StyleLength inset;
    int32_t position;
    // Right and bottom insets push the opposite way, hence the negative values. Percentages refer
    // to the parent: 10 percent of the width 200 is 20, and of the height 100 is 10.
    double x, y;
  } cases[] = {
      {set_inset_left, points(7), 0, 7, 0},    {set_inset_top, points(7), 0, 0, 7},
      {set_inset_right, points(7), 0, -7, 0},  {set_inset_bottom, points(7), 0, 0, -7},
      {set_inset_left, percent(10), 0, 20, 0}, {set_inset_bottom, percent(10), 0, 0, -10},
      {set_inset_left, points(7), 2, 0, 0},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& col = t.make();
    LayoutNode& k = sized(t, col, 10, 10, [&](LayoutStyle& s) { s.position = c.position; });
    c.set(k.style, c.inset);
    lay(col, 200, 100);
    EXPECT_EQ(k.x, c.x) << "inset " << c.inset.value << " unit " << c.inset.unit;
    EXPECT_EQ(k.y, c.y) << "inset " << c.inset.value << " unit " << c.inset.unit;
  }
}

// An item of 10 in a row 50 high leaves 40, which puts it at 0, 20 or 40 for start, centre and
// end.
TEST(Alignment, CrossAlignmentTable) {
  struct Case {
    int32_t align;
    double y;
  } cases[] = {{1, 0}, {2, 20}, {3, 40}};
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& r = t.make(row);
    LayoutNode& k = sized(t, r, 10, 10, [&](LayoutStyle& s) { s.align_self = c.align; });
    lay(r, 100, 50);
    EXPECT_EQ(k.y, c.y) << "align " << c.align;
  }
}

// Makes a leaf that is 10 wide and aligned by baseline, whose first baseline lies the given
// distance below its top.
LayoutNode& baseline_leaf(Nodes& t, LayoutNode& parent, double h, double first) {
  LayoutNode& n = t.child(parent, [](LayoutStyle& s) { s.align_self = 5; });
  set_width(n.style, points(10));
  // The values are captured by copy because the closure runs during layout, after this function
  // has returned. The baselines are reported by a separate call, since the returned size has no
  // place for them.
  n.measure = [h, first](double, int32_t, double, int32_t) {
    report_baselines(first, h / 2);
    return MeasuredSize{10, h};
  };
  return n;
}

// The baselines lie at 10 and 14, so the first item moves down by 4 to meet the second. Its bottom
// is then at 4 + 20 = 24, which becomes the row's height.
TEST(Baselines, RowItemsLineUpTheirFirstBaselines) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& r = t.child(root, [](LayoutStyle& s) {
    s.direction = 1;
    s.align_self = 1;
  });
  LayoutNode& a = baseline_leaf(t, r, 20, 10);
  LayoutNode& b = baseline_leaf(t, r, 20, 14);
  lay(root, 200, 200);
  EXPECT_EQ(r.height, 24);
  EXPECT_EQ(a.y, 4);
  EXPECT_EQ(b.y, 0);
}

// A container has no baseline of its own and answers that of its first item, offset by where the
// item sits inside it. The column answers 6 + 10 = 16, so the leaf with its baseline at 12 moves
// down by 4.
TEST(Baselines, NestedContainerAnswersItsFirstItemsBaseline) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& r = t.child(root, [](LayoutStyle& s) {
    s.direction = 1;
    s.align_self = 1;
  });
  LayoutNode& col = t.child(r, [](LayoutStyle& s) { s.align_self = 5; });
  set_padding_top(col.style, points(6));
  baseline_leaf(t, col, 20, 10);  // baseline 16 from the column's top
  LayoutNode& b = baseline_leaf(t, r, 20, 12);
  lay(root, 200, 200);
  EXPECT_EQ(col.y, 0);
  EXPECT_EQ(b.y, 4);
}

// The closure counts its calls, and the layout counter must agree with that count.
TEST(Caches, MeasureClosureRunsOncePerRequest) {
  Nodes t;
  LayoutNode& root = t.make();
  int calls = 0;
  LayoutNode& text = t.child(root);
  text.measure = [&](double w, int32_t mode, double, int32_t) {
    ++calls;
    return MeasuredSize{mode == 0 ? 80 : std::min(w, 80.0), 10};
  };
  lay(root, 500, 500);
  LayoutCounters before = layout_counters();
  calls = 0;
  // Same generation: two measurements at the same available width.
  text.layout_cached(kUndefined, kUndefined, 100, kUndefined, 500, 500, false);
  text.layout_cached(kUndefined, kUndefined, 100, kUndefined, 500, 500, false);
  EXPECT_EQ(layout_counters().flex_measured - before.flex_measured, calls);
  // Zero is allowed too, since the layout before may already have stored an answer that fits.
  EXPECT_LE(calls, 1);
}

// A stored result serves again if it was measured with at least as much room and still fits the
// new room. So 80 without a limit answers for 100 but not for 60, and 70 from a room of 150
// answers for 100. A result from a smaller room can't serve a larger one, where the content might
// spread out.
TEST(Caches, EntryMatching) {
  struct Case {
    const char* name;
    // The first pair describes the request that fills the cache, the second pair the exact width
    // and the room of the next request.
    double first_avail, first_result, asked, avail;
    bool hit;
  } cases[] = {
      {"unconstrained result fits a larger room", kUndefined, 80, kUndefined, 100, true},
      {"unconstrained result does not fit a smaller room", kUndefined, 80, kUndefined, 60, false},
      {"a smaller room says nothing of a larger", 100, 70, kUndefined, 150, false},
      {"a larger room whose result fits", 150, 70, kUndefined, 100, true},
      {"an exact size close to a result", kUndefined, 70.00005, 70, kUndefined, true},
  };
  for (const Case& c : cases) {
    Nodes t;
    LayoutNode& root = t.make();
    int calls = 0;
    double result = c.first_result;
    LayoutNode& leaf = t.child(root);
    leaf.measure = [&](double, int32_t, double, int32_t) {
      ++calls;
      return MeasuredSize{result, 10};
    };
    leaf.layout_cached(kUndefined, kUndefined, c.first_avail, kUndefined, 9, 9, false);
    leaf.layout_cached(c.asked, kUndefined, c.avail, kUndefined, 9, 9, false);
    // The first request always measures, as the node is new; a second call therefore means a miss.
    EXPECT_EQ(calls, c.hit ? 1 : 2) << c.name;
  }
}

// The cache holds sixteen entries. One more empties it and is stored first, so the length falls
// back to a single entry of 8 values, led by the last width asked, 100 + 16.
TEST(Caches, SeventeenthEntryRestartsTheCache) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& leaf = t.leaf(root, 5, 5);
  for (int i = 0; i < 17; ++i)
    leaf.layout_cached(100 + i, kUndefined, kUndefined, kUndefined, 9, 9, false);
  EXPECT_EQ(leaf.measure_cache_len, 8);
  EXPECT_EQ(leaf.measure_cache[0], 116);
}

// The first entries live in the node, later ones on the heap: every entry stored answers
// again after the move, and none answers for a node made afresh in its slot.
TEST(Caches, EntriesKeptInTheNodeAndPastItAnswerAlike) {
  // The counts run from a single entry up to 16, the most the cache holds before it starts over.
  for (int stored : {1, 2, 3, 9, 16}) {
    SCOPED_TRACE(stored);
    Nodes t;
    LayoutNode& root = t.make();
    LayoutNode& leaf = t.child(root);
    int calls = 0;
    leaf.measure = [&](double w, int32_t, double, int32_t) {
      ++calls;
      // Each width gives a different height, so an answer taken from the wrong entry would show.
      return MeasuredSize{w, w / 2};
    };
    for (int i = 0; i < stored; ++i)
      leaf.layout_cached(100 + i, kUndefined, kUndefined, kUndefined, 9, 9, false);
    EXPECT_EQ(calls, stored);
    for (int i = 0; i < stored; ++i) {
      FlexSize r = leaf.layout_cached(100 + i, kUndefined, kUndefined, kUndefined, 9, 9, false);
      EXPECT_EQ(r.height, (100 + i) / 2.0) << i;
    }
    EXPECT_EQ(calls, stored);
    // Width 99 was not asked before, so it has to be measured; this proves that the hits above
    // were real matches.
    leaf.layout_cached(99, kUndefined, kUndefined, kUndefined, 9, 9, false);
    EXPECT_EQ(calls, stored + 1);
    // After the reset the node must have forgotten its entries. The old one for width 100 would
    // answer 50, the new closure answers 1.
    leaf.reset();
    leaf.measure = [&](double w, int32_t, double, int32_t) {
      ++calls;
      return MeasuredSize{w, 1};
    };
    EXPECT_EQ(leaf.layout_cached(100, kUndefined, kUndefined, kUndefined, 9, 9, false).height, 1);
    EXPECT_EQ(calls, stored + 2);
  }
}

// Laying out twice at one size adds nothing to flex_sized and raises the count of cached answers.
TEST(Caches, RelayoutReusesAndFullModeMeasuresAfresh) {
  Nodes t;
  LayoutNode& root = t.make(row);
  for (int i = 0; i < 3; ++i) t.leaf(root, 20, 10, [](LayoutStyle& s) { s.shrink = 1; });
  lay(root, 300, 100);
  LayoutCounters a = layout_counters();
  lay(root, 300, 100);
  LayoutCounters b = layout_counters();
  EXPECT_EQ(b.flex_sized, a.flex_sized);
  EXPECT_GT(b.flex_cached, a.flex_cached);
  // The fifth argument is false here, which turns reuse off: each of the three leaves is measured
  // once more although nothing changed.
  LayoutNode::layout(root, 300, 100, false, false, 0);
  LayoutCounters c = layout_counters();
  EXPECT_EQ(c.flex_measured - b.flex_measured, 3);
  // A changed scale makes the next layout a full one.
  lay(root, 300, 100, 0);
  LayoutCounters d = layout_counters();
  lay(root, 300, 100, 2);
  EXPECT_GT(layout_counters().flex_sized, d.flex_sized);
}

// A percentage depends on its parent's size, so a stored result holds only for the base it was
// computed from.
TEST(Caches, PercentWidthReusedOnlyAtTheSameBase) {
  Nodes t;
  LayoutNode& root = t.make();
  LayoutNode& holder = t.child(root);
  set_height(holder.style, points(10));
  LayoutNode& half = t.child(holder);
  set_width(half.style, percent(50));
  set_height(half.style, points(10));
  lay(root, 200, 100);
  EXPECT_EQ(half.width, 100);
  // The first pair is the size in question, the second the base. Half of 200 is the stored 100,
  // while half of 300 would be 150, so the next check must fail.
  EXPECT_TRUE(half.percent_bases_compatible(100, 10, 200, 10));
  EXPECT_FALSE(half.percent_bases_compatible(100, 10, 300, 10));
  // No node is marked: the new width alone has to bring the percentage up to date.
  lay(root, 300, 100);
  EXPECT_EQ(half.width, 150);
}

// The second item is not marked itself, yet it has to move from 10 to 30 because its neighbour
// grew.
TEST(Caches, ChangedLeafIsLaidAgainAfterMarking) {
  Nodes t;
  LayoutNode& root = t.make(row);
  LayoutNode& a = sized(t, root, 10, 10);
  LayoutNode& b = sized(t, root, 10, 10);
  lay(root, 100, 10);
  set_width(a.style, points(30));
  a.mark_dirty();
  root.mark_dirty();
  lay(root, 100, 10);
  EXPECT_EQ(a.width, 30);
  EXPECT_EQ(b.x, 30);
}

}  // namespace
}  // namespace ulra
